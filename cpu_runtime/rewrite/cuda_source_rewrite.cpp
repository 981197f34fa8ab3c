#include "cuda_source_rewrite.hpp"

#include "ptx_program.hpp"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <utility>

namespace daziduza2_cpu::rewrite {
namespace {

enum class kind { identifier, number, literal, punct };

// A significant token; comments and white space are the gaps between them.
struct token {
    kind k;
    std::size_t begin, end;
};

bool is_ident_start(unsigned char c) { return c == '_' || c == '$' || (c | 0x20) - 'a' < 26u || c >= 0x80; }
bool is_ident_char(unsigned char c) { return is_ident_start(c) || c - '0' < 10u; }

class lexer {
public:
    explicit lexer(std::string_view s) : s_(s) {}

    std::vector<token> run()
    {
        std::vector<token> out;
        while (skip_gap(), p_ < s_.size()) out.push_back(next());
        return out;
    }

private:
    bool at(std::size_t i, char c) const { return i < s_.size() && s_[i] == c; }

    // A backslash that ends a physical line, with its newline; 0 if none.
    std::size_t splice_at(std::size_t i) const
    {
        if (!at(i, '\\')) return 0;
        if (at(i + 1, '\n')) return 2;
        if (at(i + 1, '\r') && at(i + 2, '\n')) return 3;
        return 0;
    }

    void skip_gap()
    {
        while (p_ < s_.size()) {
            const char c = s_[p_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++p_;
            } else if (std::size_t n = splice_at(p_)) {
                p_ += n;
            } else if (c == '/' && at(p_ + 1, '/')) {
                // To the end of the line; a spliced line continues the comment.
                while (p_ < s_.size() && s_[p_] != '\n') p_ += std::max<std::size_t>(splice_at(p_), 1);
            } else if (c == '/' && at(p_ + 1, '*')) {
                const std::size_t close = s_.find("*/", p_ + 2);
                p_ = close == std::string_view::npos ? s_.size() : close + 2;
            } else {
                return;
            }
        }
    }

    token next()
    {
        const std::size_t b = p_;
        const unsigned char c = s_[p_];
        if (is_ident_start(c)) {
            while (p_ < s_.size() && is_ident_char(s_[p_])) ++p_;
            const std::string_view word = s_.substr(b, p_ - b);
            const bool prefix = word == "L" || word == "u" || word == "U" || word == "u8";
            const bool raw_prefix = word == "R" || word == "LR" || word == "uR" || word == "UR" || word == "u8R";
            if (raw_prefix && at(p_, '"')) return raw_string(b);
            if (prefix && (at(p_, '"') || at(p_, '\''))) return quoted(b, s_[p_]);
            return {kind::identifier, b, p_};
        }
        if (c - '0' < 10u || (c == '.' && p_ + 1 < s_.size() && (unsigned char)s_[p_ + 1] - '0' < 10u)) {
            // A preprocessing number, digit separators and exponent signs included.
            ++p_;
            while (p_ < s_.size()) {
                const unsigned char d = s_[p_];
                if ((d == '+' || d == '-') && (s_[p_ - 1] | 0x20) != 'e' && (s_[p_ - 1] | 0x20) != 'p') break;
                if (d == '\'' && p_ + 1 < s_.size() && is_ident_char(s_[p_ + 1])) {
                    p_ += 2;
                    continue;
                }
                if (!(is_ident_char(d) || d == '.' || d == '+' || d == '-')) break;
                ++p_;
            }
            return {kind::number, b, p_};
        }
        if (c == '"' || c == '\'') return quoted(b, char(c));
        if ((c == ':' && at(p_ + 1, ':')) || (c == '-' && at(p_ + 1, '>'))) {
            p_ += 2;
            return {kind::punct, b, p_};
        }
        ++p_;
        return {kind::punct, b, p_};
    }

    // "..." or '...' from the quote at p_; an unterminated one ends at its line.
    token quoted(std::size_t b, char q)
    {
        ++p_;
        while (p_ < s_.size() && s_[p_] != q && s_[p_] != '\n') p_ += s_[p_] == '\\' ? 2 : 1;
        if (p_ < s_.size() && s_[p_] == q) ++p_;
        p_ = std::min(p_, s_.size());
        return {kind::literal, b, p_};
    }

    // R"delimiter( ... )delimiter" from the quote at p_.
    token raw_string(std::size_t b)
    {
        const std::size_t open = s_.find('(', p_);
        if (open == std::string_view::npos) return quoted(b, '"');
        const std::string close = ")" + std::string(s_.substr(p_ + 1, open - p_ - 1)) + "\"";
        const std::size_t end = s_.find(close, open + 1);
        p_ = end == std::string_view::npos ? s_.size() : end + close.size();
        return {kind::literal, b, p_};
    }

    std::string_view s_;
    std::size_t p_ = 0;
};

class rewriter {
public:
    rewriter(std::string_view s, const options& o) : s_(s), opts_(o), t_(lexer(s).run()) {}

    result run()
    {
        result r;
        if (opts_.include_runtime) r.text += "#include <cuda_runtime.h>\n";
        r.text += "#line 1 \"" + escaped(opts_.original_path) + "\"\n";
        std::size_t copied = 0;  // offset of the first source byte not yet copied
        for (std::size_t i = 0; i < t_.size(); ++i) {
            track_scope(i);
            // A cluster kernel's registration follows its definition (or declaration).
            if (!after_kernel_.empty() && after_kernel_.front().first == i) {
                r.text.append(s_.substr(copied, t_[i].end - copied));
                r.text += after_kernel_.front().second;
                copied = t_[i].end;
                after_kernel_.erase(after_kernel_.begin());
                continue;
            }
            std::size_t last = i;
            std::string replacement;
            std::string error;
            if (is_launch(i))
                error = launch(i, last, replacement);
            else if (is(i, "#") && is(i + 1, "pragma") && is(i + 2, "unroll"))
                error = unroll_pragma(i, last, replacement);
            else if (is(i, "extern") && is(i + 1, "__shared__"))
                error = dynamic_shared(i, last, replacement);
            else if (kernel_cast_length(i) > 0)
                error = uncast_kernel(i, last, replacement);
            else if (is_kernel_function_assignment(i))
                error = kernel_handle(i, last, replacement);
            else if (is(i, "__cluster_dims__") && is(i + 1, "("))
                error = cluster_dims(i, last, replacement);
            else if (is_asm(i))
                error = inline_ptx(i, last, replacement);
            else if (is(i, "__noinline__") && !in_attribute(i))
                replacement = noinline(i, last);
            else
                continue;
            if (error.empty() && replacement.empty()) continue;  // nothing to rewrite
            if (!error.empty()) {
                r.errors.push_back({line_of(t_[i].begin), error});
                continue;
            }
            const std::size_t first = replaced_from_;
            r.text.append(s_.substr(copied, t_[first].begin - copied));
            r.text += replacement;
            copied = t_[last].end;
            i = last;
        }
        r.text.append(s_.substr(copied));
        return r;
    }

private:
    std::string_view text(std::size_t i) const { return s_.substr(t_[i].begin, t_[i].end - t_[i].begin); }
    bool is(std::size_t i, std::string_view w) const { return i < t_.size() && text(i) == w; }
    bool adjacent(std::size_t i) const { return i + 1 < t_.size() && t_[i].end == t_[i + 1].begin; }
    std::string_view span(std::size_t from, std::size_t to) const { return s_.substr(from, to - from); }

    // No line break (spliced ones aside) between tokens a and b.
    bool same_line(std::size_t a, std::size_t b) const
    {
        const std::string_view gap = span(t_[a].end, t_[b].begin);
        for (std::size_t k = gap.find('\n'); k != std::string_view::npos; k = gap.find('\n', k + 1))
            if (!(k > 0 && (gap[k - 1] == '\\' || (gap[k - 1] == '\r' && k > 1 && gap[k - 2] == '\\')))) return false;
        return true;
    }

    int line_of(std::size_t offset) const
    {
        return 1 + int(std::count(s_.begin(), s_.begin() + std::ptrdiff_t(offset), '\n'));
    }

    // The line breaks of `text` appended to `out`: spliced ones (a backslash
    // before the newline) as splices, so that a directive stays one line.
    static void append_line_breaks(std::string_view text, std::string& out)
    {
        for (std::size_t k = 0; k < text.size(); ++k)
            if (text[k] == '\n')
                out += (k > 0 && text[k - 1] == '\\') || (k > 1 && text[k - 2] == '\\' && text[k - 1] == '\r') ? "\\\n" : "\n";
    }

    // The body of a string literal holding `text`: quotes and backslashes
    // escaped, control characters in octal, so that it stays on its line.
    static std::string escaped(const std::string& text)
    {
        std::string out;
        for (char c : text) {
            if (c == '\\' || c == '"') out += '\\';
            if ((unsigned char)c < 0x20 || c == 0x7f) {
                const char octal[] = {'\\', char('0' + ((unsigned char)c >> 6)), char('0' + (((unsigned char)c >> 3) & 7)),
                                      char('0' + ((unsigned char)c & 7)), '\0'};
                out += octal;
                continue;
            }
            out += c;
        }
        return out;
    }

    // Exactly three adjacent '<' after an expression, not after `operator`.
    bool is_launch(std::size_t i) const
    {
        if (!(is(i, "<") && is(i + 1, "<") && is(i + 2, "<") && adjacent(i) && adjacent(i + 1))) return false;
        if (adjacent(i + 2) && is(i + 3, "<")) return false;
        return i == 0 || !((is(i - 1, "<") && adjacent(i - 1)) || is(i - 1, "operator"));
    }

    static bool is_keyword(std::string_view w)
    {
        static const std::string_view words[] = {"return", "else", "case", "do", "throw", "co_return", "co_await",
                                                 "new", "delete", "sizeof", "typeid", "not", "and", "or"};
        return std::find(std::begin(words), std::end(words), w) != std::end(words);
    }

    // Index of the bracket that opens the group closed at `close`, or npos.
    std::size_t open_of(std::size_t close) const
    {
        int depth = 0;
        for (std::size_t j = close + 1; j-- > 0;) {
            const std::string_view w = text(j);
            if (w == ")" || w == "]" || w == "}") ++depth;
            if (w == "(" || w == "[" || w == "{") {
                if (--depth == 0) return j;
                if (depth < 0) break;
            }
        }
        return std::string_view::npos;
    }

    // Index of the '<' that opens the template arguments closed at `close`.
    std::size_t template_open_of(std::size_t close) const
    {
        int depth = 0;
        for (std::size_t j = close + 1; j-- > 0;) {
            const std::string_view w = text(j);
            if (w == ")" || w == "]") {
                j = open_of(j);
                if (j == std::string_view::npos) break;
                continue;
            }
            if (w == ";" || w == "{" || w == "}") break;
            if (w == ">") ++depth;
            if (w == "<" && --depth == 0) return j;
        }
        return std::string_view::npos;
    }

    // First token of the kernel expression that ends at `end`: a (qualified)
    // name with template arguments, subscripts, member access or a
    // parenthesised expression such as (*fp).
    std::size_t kernel_start(std::size_t end) const
    {
        constexpr std::size_t none = std::string_view::npos;
        std::size_t j = end;
        for (;;) {
            const std::string_view w = text(j);
            if (w == ">") {
                j = template_open_of(j);
                if (j == none || j == 0 || t_[j - 1].k != kind::identifier) return none;
                --j;
            } else if (w == "]" || w == ")") {
                const std::size_t open = open_of(j);
                if (open == none) return none;
                j = open;
                // A subscript or call applies to what precedes it.
                const bool postfix = j > 0 && (w == "]" || ((t_[j - 1].k == kind::identifier && !is_keyword(text(j - 1))) ||
                                                             is(j - 1, ")") || is(j - 1, "]") || is(j - 1, ">")));
                if (postfix) {
                    --j;
                    continue;
                }
            } else if (t_[j].k != kind::identifier || is_keyword(w)) {
                return none;
            }
            // j is the first token of a primary; go on over a connector
            // (with the `template` of a dependent name).
            if (j >= 3 && is(j - 1, "template") && (is(j - 2, "::") || is(j - 2, ".") || is(j - 2, "->"))) {
                j -= 3;
                continue;
            }
            if (j >= 2 && (is(j - 1, "::") || is(j - 1, ".") || is(j - 1, "->"))) {
                j -= 2;
                continue;
            }
            if (j >= 1 && is(j - 1, "::")) return j - 1;  // a leading ::
            return j;
        }
    }

    std::string launch(std::size_t i, std::size_t& last, std::string& out)
    {
        const std::size_t first = i == 0 ? std::string_view::npos : kernel_start(i - 1);
        if (first == std::string_view::npos || first < next_free_)
            return "cannot find the kernel before <<<";
        // The configuration ends at the last three of a run of adjacent '>'
        // (at bracket depth 0) that an argument list follows.
        int depth = 0;
        std::size_t close = 0;
        for (std::size_t j = i + 3; j < t_.size(); ++j) {
            const std::string_view w = text(j);
            if (w == "(" || w == "[" || w == "{") ++depth;
            if (w == ")" || w == "]" || w == "}") {
                if (--depth < 0) break;
            }
            if (depth != 0) continue;
            if (w == ";") break;
            if (w == ">") {
                std::size_t run = 1;
                while (adjacent(j + run - 1) && is(j + run, ">")) ++run;
                if (run >= 3 && is(j + run, "(")) {
                    close = j + run - 3;
                    break;
                }
                j += run - 1;
            }
        }
        if (close == 0) return "cannot find the >>> and argument list of this launch";
        const std::size_t paren = close + 3;
        std::size_t args_close = paren;
        for (int d = 0; args_close < t_.size(); ++args_close) {
            if (is(args_close, "(") || is(args_close, "[") || is(args_close, "{")) ++d;
            if ((is(args_close, ")") || is(args_close, "]") || is(args_close, "}")) && --d == 0) break;
        }
        if (args_close == t_.size() || !is(args_close, ")")) return "unbalanced argument list of this launch";

        const std::string_view kernel = span(t_[first].begin, t_[i - 1].end);
        const std::string_view before_chevrons = span(t_[i - 1].end, t_[i].begin);
        const std::string_view config = span(t_[i + 2].end, t_[close].begin);
        const std::string_view before_args = span(t_[close + 2].end, t_[paren].begin);
        const std::string_view args = span(t_[paren].end, t_[args_close].begin);
        const bool no_args = args_close == paren + 1;

        out = "::daziduza2_cpu::detail::chevron_launch([=](auto&... daziduza2_args_) { ";
        out += kernel;
        out += "(daziduza2_args_...); }, ";
        // The kernel expression again, to name the function the call reaches;
        // one with a line break or a comment inside is not repeated, as that
        // would move the lines after it.
        const bool repeatable = kernel.find_first_of("\r\n") == std::string_view::npos &&
                                kernel.find("//") == std::string_view::npos &&
                                kernel.find("/*") == std::string_view::npos;
        if (repeatable) {
            const std::string of = "::daziduza2_cpu::detail::kernel_of(::daziduza2_cpu::detail::best_match{}, "
                                   "daziduza2_types_, " + std::string(kernel) + ")";
            out += "[=](auto daziduza2_types_) -> decltype(" + of + ") { return " + of + "; }";
        } else {
            out += "::daziduza2_cpu::detail::unnamed_kernel{}";
        }
        out += before_chevrons;
        out += ", ::daziduza2_cpu::detail::chevron_config(";
        out += config;
        out += ")";
        out += before_args;
        if (!no_args) out += ", ";
        out += args;
        out += ")";
        replaced_from_ = first;
        last = args_close;
        next_free_ = args_close + 1;
        return {};
    }

    // #pragma unroll [n] becomes GCC's spelling, which needs a literal count:
    // a bare one (unroll fully where the trip count is known) or one with a
    // named count gets 32.
    std::string unroll_pragma(std::size_t i, std::size_t& last, std::string& out)
    {
        last = i + 2;
        while (last + 1 < t_.size() && same_line(last, last + 1)) ++last;
        const bool literal = last == i + 3 && t_[last].k == kind::number;
        out = "#pragma GCC unroll " + std::string(literal ? text(last) : "32");
        replaced_from_ = i;
        next_free_ = last + 1;
        return {};
    }

    // CUDA's __noinline__ qualifier is GCC's noinline attribute. It cannot be
    // a macro: libstdc++ spells that attribute __attribute__((__noinline__)),
    // which is left as it is in the user's code too.
    std::string noinline(std::size_t i, std::size_t& last)
    {
        last = i;
        replaced_from_ = i;
        next_free_ = i + 1;
        return "__attribute__((noinline))";
    }

    // Token i lies inside the parentheses of an __attribute__((...)), or
    // follows a scope ([[gnu::__noinline__]]).
    bool in_attribute(std::size_t i) const
    {
        if (i > 0 && (is(i - 1, "::") || is(i - 1, ":"))) return true;
        int open = 0;  // unmatched '(' met so far, walking back
        for (std::size_t j = i; j-- > 0 && i - j < 256;) {
            if (is(j, ")")) --open;
            else if (is(j, "(") && ++open >= 2 && is(j + 1, "(") && j > 0 &&
                     (is(j - 1, "__attribute__") || is(j - 1, "__attribute")))
                return true;
            else if (is(j, ";") || is(j, "{") || is(j, "}")) return false;
        }
        return false;
    }

    // cudaLaunchKernel((void*)k, ...) and cudaLaunchCooperativeKernel: the
    // cast to void* (or const void*, C-style or as reinterpret_cast or
    // static_cast) goes, so that the stand-in's typed form takes the kernel
    // and knows how to read the argument array. The cast's tokens after
    // `name (`, or 0 when there is none.
    // The tokens of a cast to void* (or const void*) that starts at j: C-style
    // up to its ')', or reinterpret_cast/static_cast up to its '('; 0 if none.
    std::size_t void_cast_length(std::size_t j) const
    {
        const std::size_t start = j;
        const bool c_style = is(j, "(");
        const bool named = is(j, "reinterpret_cast") || is(j, "static_cast");
        if (!c_style && !named) return 0;
        if (named && !is(j + 1, "<")) return 0;
        j += c_style ? 1 : 2;
        if (is(j, "const")) ++j;
        if (!is(j, "void")) return 0;
        ++j;
        if (is(j, "const")) ++j;
        if (!is(j, "*")) return 0;
        ++j;
        if (c_style) return is(j, ")") ? j + 1 - start : 0;
        return is(j, ">") && is(j + 1, "(") ? j + 2 - start : 0;
    }

    std::size_t kernel_cast_length(std::size_t i) const
    {
        if (!(is(i, "cudaLaunchKernel") || is(i, "cudaLaunchCooperativeKernel")) || !is(i + 1, "(")) return 0;
        if (i > 0 && (is(i - 1, ".") || is(i - 1, "->"))) return 0;
        return void_cast_length(i + 2);
    }

    // params.func = (void*)kernel; (or ->func, or reinterpret_cast<void*>):
    // a graph kernel node's function, which the stand-in must know by type.
    bool is_kernel_function_assignment(std::size_t i) const
    {
        return is(i, "func") && i > 0 && (is(i - 1, ".") || is(i - 1, "->")) && is(i + 1, "=") &&
               void_cast_length(i + 2) > 0;
    }

    // The cast becomes daziduza2_cpu::kernel_handle(kernel), which registers
    // the kernel's type; an operand that is more than a kernel's name (or a
    // pointer to one) is left alone.
    std::string kernel_handle(std::size_t i, std::size_t& last, std::string& out)
    {
        const std::size_t cast = i + 2;
        const std::size_t operand = cast + void_cast_length(cast);
        std::size_t end = operand;  // one past the operand's last token
        if (is(cast, "(")) {
            while (end < t_.size() && !is(end, ";")) ++end;
            const std::size_t name = is(operand, "&") ? operand + 1 : operand;  // (void*)&kernel
            if (end == t_.size() || end <= name || kernel_start(end - 1) != name) return {};
            last = end - 1;
        } else {
            for (int d = 1; end < t_.size(); ++end) {
                if (is(end, "(")) ++d;
                if (is(end, ")") && --d == 0) break;
            }
            if (end == t_.size() || end == operand) return {};
            last = end;
        }
        // The cast's line breaks stay, so that no line moves.
        std::string breaks;
        append_line_breaks(span(t_[cast].begin, t_[operand].begin), breaks);
        if (last == end) append_line_breaks(span(t_[end - 1].end, t_[end].begin), breaks);
        out = breaks + "::daziduza2_cpu::kernel_handle(" + std::string(span(t_[operand].begin, t_[end - 1].end)) + ")";
        replaced_from_ = cast;
        next_free_ = last + 1;
        return {};
    }

    std::string uncast_kernel(std::size_t i, std::size_t& last, std::string& out)
    {
        const std::size_t cast_end = i + 2 + kernel_cast_length(i);  // the kernel's first token
        out = std::string(text(i)) + std::string(span(t_[i].end, t_[i + 2].begin));
        // What goes keeps its line breaks, so that no line moves.
        if (is(i + 2, "(")) {  // (void*)k: the cast's tokens go
            append_line_breaks(span(t_[i + 2].begin, t_[cast_end - 1].end), out);
            replaced_from_ = i;
            last = cast_end - 1;
            next_free_ = cast_end;
            return {};
        }
        // reinterpret_cast<void*>(k): k stays, the cast and its parentheses go.
        std::size_t close = cast_end;
        for (int d = 1; close < t_.size(); ++close) {
            if (is(close, "(")) ++d;
            if (is(close, ")") && --d == 0) break;
        }
        if (close == t_.size()) return "unbalanced cast of this launch's kernel";
        append_line_breaks(span(t_[i + 2].begin, t_[cast_end].begin), out);
        out += span(t_[cast_end].begin, t_[close - 1].end);
        append_line_breaks(span(t_[close - 1].end, t_[close].end), out);
        replaced_from_ = i;
        last = close;
        next_free_ = close + 1;
        return {};
    }

    // __global__ void __cluster_dims__(x, y, z) name(params) {...}: the
    // attribute goes, and after the definition's closing brace (or the
    // declaration's semicolon) a static registration gives the stand-in the
    // kernel's cluster by its address. A template kernel, or one inside a
    // class, keeps the attribute, whose macro stops the build with a message.
    std::string cluster_dims(std::size_t i, std::size_t& last, std::string& out)
    {
        if (!at_namespace_scope()) return {};
        for (std::size_t j = i; j-- > 0 && !is(j, ";") && !is(j, "}") && !is(j, "{");)
            if (is(j, "template") || is(j, ">")) return {};
        std::size_t close = i + 1;
        for (int d = 0; close < t_.size(); ++close) {
            if (is(close, "(")) ++d;
            if (is(close, ")") && --d == 0) break;
        }
        std::size_t name = close + 1;
        while (name + 1 < t_.size() && !(t_[name].k == kind::identifier && is(name + 1, "("))) {
            if (is(name, ";") || is(name, "{")) return {};
            ++name;
        }
        std::size_t end = name + 1;  // the parameter list's ')'
        for (int d = 0; end < t_.size(); ++end) {
            if (is(end, "(")) ++d;
            if (is(end, ")") && --d == 0) break;
        }
        std::size_t after = end + 1;  // the body's '{' or the declaration's ';'
        while (after < t_.size() && !is(after, "{") && !is(after, ";")) ++after;
        if (close >= t_.size() || name + 1 >= t_.size() || after >= t_.size())
            return "cannot read this __cluster_dims__ kernel's declaration";
        if (is(after, "{")) {
            for (int d = 0; after < t_.size(); ++after) {
                if (is(after, "{")) ++d;
                if (is(after, "}") && --d == 0) break;
            }
            if (after >= t_.size()) return "unbalanced braces in this __cluster_dims__ kernel";
        }
        std::string dims(span(t_[i + 2].begin, t_[close - 1].end));
        std::replace(dims.begin(), dims.end(), '\n', ' ');  // the registration adds no line
        after_kernel_.emplace_back(after, " static const bool daziduza2_cluster_dims_" + std::to_string(clusters_++) +
                                              "_ = ::daziduza2_cpu::detail::register_cluster_dims(reinterpret_cast<const void*>(&" +
                                              std::string(text(name)) + "), dim3(" + dims + "));");
        // The attribute's text becomes spaces (and its line breaks stay).
        for (char c : span(t_[i].begin, t_[close].end)) out += c == '\n' ? '\n' : ' ';
        replaced_from_ = i;
        last = close;
        next_free_ = close + 1;
        return {};
    }

    // Whether offset lies in a preprocessing directive (its logical line,
    // spliced lines joined, starts with '#').
    bool in_directive(std::size_t offset) const
    {
        std::size_t b = offset;
        while (b > 0) {
            const std::size_t nl = s_.rfind('\n', b - 1);
            if (nl == std::string_view::npos) {
                b = 0;
                break;
            }
            const bool spliced = (nl > 0 && s_[nl - 1] == '\\') || (nl > 1 && s_[nl - 1] == '\r' && s_[nl - 2] == '\\');
            b = nl;
            if (!spliced) {
                ++b;
                break;
            }
        }
        while (b < offset && (s_[b] == ' ' || s_[b] == '\t')) ++b;
        return b < s_.size() && s_[b] == '#';
    }

    // asm [volatile] ( — GCC's spellings.
    bool is_asm(std::size_t i) const
    {
        if (!(is(i, "asm") || is(i, "__asm__") || is(i, "__asm"))) return false;
        if (i > 0 && (is(i - 1, ".") || is(i - 1, "->") || is(i - 1, "::"))) return false;
        std::size_t j = i + 1;
        while (is(j, "volatile") || is(j, "__volatile__") || is(j, "__volatile") || is(j, "inline")) ++j;
        return is(j, "(");
    }

    // The value of a plain or raw string literal token; false for others
    // (a prefixed one, or a macro).
    bool literal_value(std::size_t i, std::string& out) const
    {
        const std::string_view w = text(i);
        if (t_[i].k != kind::literal || w.empty()) return false;
        if (w[0] == 'R' && w.size() >= 3 && w[1] == '"') {
            const std::size_t open = w.find('(');
            if (open == std::string_view::npos) return false;
            const std::size_t delimiter = open - 2;
            out.append(w.substr(open + 1, w.size() - open - 3 - delimiter));
            return true;
        }
        if (w[0] != '"' || w.size() < 2) return false;
        for (std::size_t k = 1; k + 1 < w.size(); ++k) {
            char c = w[k];
            if (c != '\\') {
                out += c;
                continue;
            }
            c = w[++k];
            switch (c) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'v': out += '\v'; break;
            case 'f': out += '\f'; break;
            case 'a': out += '\a'; break;
            case 'b': out += '\b'; break;
            case 'x': {
                int v = 0;
                while (k + 1 < w.size() - 1 && std::isxdigit((unsigned char)w[k + 1]))
                    v = v * 16 + (std::isdigit((unsigned char)w[k + 1]) ? w[k + 1] - '0' : (w[k + 1] | 0x20) - 'a' + 10), ++k;
                out += char(v);
                break;
            }
            default:
                if (c >= '0' && c <= '7') {
                    int v = c - '0';
                    for (int n = 0; n < 2 && k + 1 < w.size() - 1 && w[k + 1] >= '0' && w[k + 1] <= '7'; ++n) v = v * 8 + (w[++k] - '0');
                    out += char(v);
                } else {
                    out += c;  // \\ \" \' \?
                }
            }
        }
        return true;
    }

    // Tokens first..last joined by single spaces, and the line breaks of the
    // gaps between them (spliced ones as such) added to `breaks`.
    std::string joined(std::size_t first, std::size_t last, std::string& breaks) const
    {
        std::string out;
        for (std::size_t j = first; j <= last; ++j) {
            if (j > first) {
                const std::string_view gap = span(t_[j - 1].end, t_[j].begin);
                append_line_breaks(gap, breaks);
                if (!gap.empty()) out += ' ';
            }
            out += text(j);
        }
        return out;
    }

    // asm("PTX" : outputs : inputs : clobbers) in device code becomes a
    // static inline_ptx that runs the text over the operands' values; host
    // assembly (a text that does not read as PTX) is left alone. A text the
    // stand-in cannot run stops the build at its line, if that line is
    // compiled.
    std::string inline_ptx(std::size_t i, std::size_t& last, std::string& out)
    {
        // A top-level asm declaration is the assembler's; a macro's body is
        // a statement wherever the macro is used.
        if (at_namespace_scope() && !in_directive(t_[i].begin)) return {};
        std::size_t open = i + 1;
        while (!is(open, "(")) ++open;
        std::size_t close = open;
        for (int d = 0; close < t_.size(); ++close) {
            if (is(close, "(") || is(close, "[") || is(close, "{")) ++d;
            if ((is(close, ")") || is(close, "]") || is(close, "}")) && --d == 0) break;
        }
        if (close >= t_.size()) return "unbalanced parentheses in this asm statement";
        // The sections, split at ':' (a '::' is two) outside brackets.
        std::vector<std::pair<std::size_t, std::size_t>> sections;  // token ranges [from, to)
        std::size_t from = open + 1;
        for (std::size_t j = open + 1, d = 0; j < close; ++j) {
            if (is(j, "(") || is(j, "[") || is(j, "{")) ++d;
            if (is(j, ")") || is(j, "]") || is(j, "}")) --d;
            if (d != 0) continue;
            if (is(j, ":")) {
                sections.emplace_back(from, j);
                from = j + 1;
            } else if (is(j, "::")) {
                sections.emplace_back(from, j);
                sections.emplace_back(j, j);
                from = j + 1;
            }
        }
        sections.emplace_back(from, close);
        const auto [template_from, template_to] = sections[0];
        // The text: literals, or (built with macros) known by its first
        // literal only, and then checked when it first runs.
        std::string first_piece;
        if (template_from == template_to || !literal_value(template_from, first_piece)) return {};
        std::string ptx_text;
        bool known = true;
        for (std::size_t j = template_from; j < template_to; ++j) known = literal_value(j, ptx_text) && known;
        if (!ptx::looks_like_ptx(known ? ptx_text : first_piece)) return {};

        struct operand_ref {
            std::string constraint;
            std::size_t from, to;  // the expression's tokens, inside its parentheses
        };
        std::vector<operand_ref> operands;
        for (std::size_t section = 1; section < 3 && section < sections.size(); ++section) {
            auto [j, end] = sections[section];
            while (j < end) {
                if (is(j, "[")) return "named asm operands are not supported on the cpu backend";
                std::string constraint;
                if (!(t_[j].k == kind::literal && literal_value(j, constraint)) || !is(j + 1, "("))
                    return "cannot read this asm statement's operands";
                std::size_t e = j + 1;
                for (int d = 0; e < end; ++e) {
                    if (is(e, "(")) ++d;
                    if (is(e, ")") && --d == 0) break;
                }
                if (e >= end || e == j + 2) return "cannot read this asm statement's operands";
                operands.push_back({constraint, j + 2, e - 1});
                j = e + 1;
                if (j < end && is(j, ",")) ++j;
            }
        }
        std::string constraints;
        for (const auto& o : operands) constraints += (constraints.empty() ? "" : ",") + o.constraint;
        const ptx::program_code parsed = ptx::parse(ptx_text, constraints);

        std::string breaks;
        const std::string prefix = "daziduza2_ptx_";
        out = "do { ";
        if (known && !parsed.error.empty()) {
            std::string message = "inline PTX: " + parsed.error;
            std::string escaped_message;
            for (char c : message) {
                if ((unsigned char)c < 0x20) c = ' ';
                if (c == '"' || c == '\\') escaped_message += "\\\\\\";
                escaped_message += c;
            }
            out += "_Pragma(\"GCC error \\\"" + escaped_message + "\\\"\") ";
        }
        out += "static const ::daziduza2_cpu::inline_ptx " + prefix + "(" + joined(template_from, template_to - 1, breaks) +
               ", \"" + escaped(constraints) + "\", __FILE__, __LINE__); ";
        std::string values, writes;
        for (std::size_t k = 0; k < operands.size(); ++k) {
            const operand_ref& o = operands[k];
            const std::string expression = joined(o.from, o.to, breaks);
            const char letter = o.constraint.empty() ? 'r' : o.constraint.back();
            const std::string bound = prefix + "o" + std::to_string(k) + "_";
            const std::string l = std::string("'") + letter + "'";
            if (!values.empty()) values += ", ";
            if (k < parsed.writes.size() && parsed.writes[k]) {
                out += "auto&& " + bound + " = (" + expression + "); ";
                values += parsed.reads[k] ? "::daziduza2_cpu::ptx_in<" + l + ">(" + bound + ")" : std::string("0u");
                writes += "::daziduza2_cpu::ptx_out<" + l + ">(" + bound + ", " + prefix + "v_[" + std::to_string(k) + "]); ";
            } else if (letter == 'n') {
                values += "::daziduza2_cpu::ptx_constant<(" + expression + ")>()";
            } else {
                values += "::daziduza2_cpu::ptx_in<" + l + ">(" + expression + ")";
            }
        }
        out += "::std::uint64_t " + prefix + "v_[" + std::to_string(std::max<std::size_t>(operands.size(), 1)) + "] = {" +
               values + "}; " + prefix + ".run(" + prefix + "v_); " + writes + "} while (0)";
        // The statement's other line breaks (those of its clobbers and
        // gaps), spliced where the statement's are (in a macro).
        const std::string_view whole = span(t_[i].begin, t_[close].end);
        const auto lines = [](std::string_view text) { return std::size_t(std::count(text.begin(), text.end(), '\n')); };
        const bool spliced = whole.find("\\\n") != std::string_view::npos || whole.find("\\\r\n") != std::string_view::npos;
        std::string rest;
        for (std::size_t k = lines(out) + lines(breaks); k < lines(whole); ++k) rest += spliced ? "\\\n" : "\n";
        out += breaks + rest;
        replaced_from_ = i;
        last = close;
        next_free_ = close + 1;
        return {};
    }

    // extern __shared__ [__align__(n)] T name[];
    std::string dynamic_shared(std::size_t i, std::size_t& last, std::string& out)
    {
        std::size_t semi = i + 2;
        while (semi < t_.size() && !is(semi, ";") && !is(semi, "{") && !is(semi, "}")) ++semi;
        if (semi >= t_.size() || !is(semi, ";") || semi < i + 6 || !is(semi - 1, "]") || !is(semi - 2, "[") ||
            t_[semi - 3].k != kind::identifier)
            return "cannot rewrite this extern __shared__ declaration: expected `extern __shared__ T name[];`";
        std::string type;
        for (std::size_t j = i + 2; j < semi - 3; ++j) {
            if (is(j, "__align__") || is(j, "alignas") || is(j, "__attribute__")) {
                if (!is(j + 1, "(")) break;
                const std::size_t open = j + 1;
                int d = 0;
                for (j = open; j < semi; ++j) {
                    if (is(j, "(")) ++d;
                    if (is(j, ")") && --d == 0) break;
                }
                continue;
            }
            if (!type.empty() && (t_[j].k == kind::identifier || t_[j].k == kind::number) &&
                (t_[j - 1].k == kind::identifier || t_[j - 1].k == kind::number))
                type += ' ';
            type += text(j);
        }
        if (type.empty()) return "cannot rewrite this extern __shared__ declaration: no element type";
        const std::string_view name = text(semi - 3);
        if (at_namespace_scope()) {
            out = "static ::daziduza2_cpu::dynamic_shared_array<" + type + "> " + std::string(name) + ";";
        } else {
            out = type + "* const " + std::string(name) + " = static_cast<" + type +
                  "*>(::daziduza2_cpu::detail::dynamic_shared_memory());";
        }
        // Keep the declaration's line breaks, spliced ones included.
        append_line_breaks(span(t_[i].begin, t_[semi].end), out);
        replaced_from_ = i;
        last = semi;
        next_free_ = semi + 1;
        return {};
    }

    // Braces opened by `namespace ... {` or `extern "C" {` keep namespace
    // scope; any other brace starts a class, a function or an initialiser.
    void track_scope(std::size_t i)
    {
        if (is(i, "}")) {
            if (!scopes_.empty()) scopes_.pop_back();
            return;
        }
        if (!is(i, "{")) return;
        bool ns = i >= 2 && t_[i - 1].k == kind::literal && is(i - 2, "extern");
        for (std::size_t j = i; !ns && j-- > 0;) {
            if (is(j, "namespace")) ns = true;
            else if (!(t_[j].k == kind::identifier || is(j, "::"))) break;
        }
        scopes_.push_back(ns);
    }

    bool at_namespace_scope() const
    {
        return std::all_of(scopes_.begin(), scopes_.end(), [](bool ns) { return ns; });
    }

    std::string_view s_;
    const options& opts_;
    std::vector<token> t_;
    std::vector<bool> scopes_;
    // Text to append after a token: cluster kernels' registrations, in order.
    std::vector<std::pair<std::size_t, std::string>> after_kernel_;
    std::size_t clusters_ = 0;
    std::size_t replaced_from_ = 0;
    std::size_t next_free_ = 0;  // tokens before this were consumed by a rewrite
};

}  // namespace

result rewrite_cuda_source(std::string_view source, const options& opts)
{
    if (source.substr(0, 3) == "\xEF\xBB\xBF") source.remove_prefix(3);
    return rewriter(source, opts).run();
}

}  // namespace daziduza2_cpu::rewrite
