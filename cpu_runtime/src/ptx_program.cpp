/*
 * Turns PTX text and the constraint string of its operands into a program_code, a flat list of
 * instructions whose registers are indices and whose branch targets are instruction positions.
 * parse() gives the operands the first registers, then a parser walks the text once with a single
 * cursor. An instruction has its mnemonic and operands read, then passes check() before
 * fast_form_of() looks at it and it is appended. Branches are filled in at the end, once the
 * labels are known, and fail() keeps the first error message in the program. looks_like_ptx()
 * stands apart and judges text by how it starts.
 */
#include "ptx_program.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

namespace daziduza2_cpu::ptx {

namespace {

// Names as they stand after the dot, so .u32 is looked up as "u32". The table serves both the
// modifiers of a mnemonic and the type of a .reg.
const std::pair<std::string_view, type> kTypes[] = {
    {"pred", type::pred}, {"b8", type::b8}, {"b16", type::b16}, {"b32", type::b32}, {"b64", type::b64},
    {"b128", type::b128}, {"u8", type::u8}, {"u16", type::u16}, {"u32", type::u32}, {"u64", type::u64},
    {"s8", type::s8}, {"s16", type::s16}, {"s32", type::s32}, {"s64", type::s64}, {"f16", type::f16},
    {"f16x2", type::f16x2}, {"bf16", type::bf16}, {"bf16x2", type::bf16x2}, {"e4m3", type::e4m3},
    {"e5m2", type::e5m2}, {"e4m3x2", type::e4m3x2}, {"e5m2x2", type::e5m2x2}, {"tf32", type::tf32},
    {"f32", type::f32}, {"f64", type::f64},
};

// Keyed by the part of a mnemonic before its first dot. Spellings can share an opcode, as
// prefetchu does with prefetch, and "cp" covers the cp.async family, whose members are told apart
// by modifier bits. An opcode added here without a case in check() gets that switch's default: a
// type and exactly three operands.
const std::pair<std::string_view, opcode> kOpcodes[] = {
    {"mov", opcode::mov}, {"ld", opcode::ld}, {"ldu", opcode::ldu}, {"st", opcode::st}, {"cvta", opcode::cvta},
    {"cvt", opcode::cvt}, {"isspacep", opcode::isspacep}, {"prefetch", opcode::prefetch},
    {"prefetchu", opcode::prefetch}, {"add", opcode::add}, {"sub", opcode::sub}, {"mul", opcode::mul},
    {"mad", opcode::mad}, {"mul24", opcode::mul24}, {"mad24", opcode::mad24}, {"addc", opcode::addc},
    {"subc", opcode::subc}, {"madc", opcode::madc}, {"div", opcode::div}, {"rem", opcode::rem},
    {"abs", opcode::abs}, {"neg", opcode::neg}, {"min", opcode::min}, {"max", opcode::max},
    {"popc", opcode::popc}, {"clz", opcode::clz}, {"bfind", opcode::bfind}, {"fns", opcode::fns}, {"brev", opcode::brev}, {"bmsk", opcode::bmsk},
    {"bfe", opcode::bfe}, {"bfi", opcode::bfi}, {"prmt", opcode::prmt}, {"lop3", opcode::lop3},
    {"shf", opcode::shf}, {"shl", opcode::shl}, {"shr", opcode::shr}, {"and", opcode::and_},
    {"or", opcode::or_}, {"xor", opcode::xor_}, {"not", opcode::not_}, {"cnot", opcode::cnot},
    {"setp", opcode::setp}, {"set", opcode::set}, {"selp", opcode::selp}, {"slct", opcode::slct},
    {"fma", opcode::fma}, {"rcp", opcode::rcp}, {"sqrt", opcode::sqrt}, {"rsqrt", opcode::rsqrt},
    {"ex2", opcode::ex2}, {"lg2", opcode::lg2}, {"sin", opcode::sin}, {"cos", opcode::cos},
    {"tanh", opcode::tanh}, {"copysign", opcode::copysign}, {"testp", opcode::testp}, {"dp4a", opcode::dp4a},
    {"dp2a", opcode::dp2a}, {"shfl", opcode::shfl}, {"vote", opcode::vote}, {"match", opcode::match},
    {"redux", opcode::redux}, {"activemask", opcode::activemask}, {"elect", opcode::elect},
    {"bar", opcode::bar}, {"barrier", opcode::barrier}, {"membar", opcode::membar}, {"fence", opcode::fence},
    {"atom", opcode::atom}, {"red", opcode::red}, {"mapa", opcode::mapa}, {"getctarank", opcode::getctarank}, {"cp", opcode::cp_async}, {"bra", opcode::bra},
    {"nanosleep", opcode::nanosleep}, {"trap", opcode::trap}, {"griddepcontrol", opcode::griddepcontrol},
    {"pmevent", opcode::pmevent}, {"mma", opcode::mma}, {"ldmatrix", opcode::ldmatrix},
    {"stmatrix", opcode::stmatrix}, {"movmatrix", opcode::movmatrix}, {"mbarrier", opcode::mbarrier},
    {"createpolicy", opcode::createpolicy}, {"applypriority", opcode::applypriority}, {"discard", opcode::discard},
    {"setmaxnreg", opcode::setmaxnreg},
};

// Words that only set bits in instruction::mods. A value of 0 means the word is accepted and
// dropped, which is not the same as being absent: find() returns a pointer, so a 0 still counts as
// found. Two names may share a bit, as gl and gpu do.
const std::pair<std::string_view, std::uint64_t> kModifiers[] = {
    {"rn", m_rn}, {"rz", m_rz}, {"rm", m_rm}, {"rp", m_rp}, {"rni", m_rni}, {"rzi", m_rzi}, {"rmi", m_rmi},
    {"rpi", m_rpi}, {"rna", m_rna}, {"ftz", m_ftz}, {"sat", m_sat}, {"approx", m_approx}, {"full", m_full},
    {"wide", m_wide}, {"cc", m_cc}, {"sync", m_sync}, {"aligned", m_aligned}, {"uni", m_uni}, {"to", m_to},
    {"volatile", m_volatile}, {"relaxed", m_relaxed}, {"acquire", m_acquire}, {"release", m_release},
    {"acq_rel", m_acq_rel}, {"sc", m_sc}, {"weak", m_weak}, {"nc", m_nc}, {"cta", m_cta}, {"gpu", m_gpu},
    {"gl", m_gpu}, {"sys", m_sys}, {"cluster", m_cluster}, {"wrap", m_wrap}, {"clamp", m_clamp},
    {"shiftamt", m_shiftamt}, {"NaN", m_nan}, {"arrive", m_arrive}, {"commit_group", m_commit_group},
    {"wait_group", m_wait_group}, {"wait_all", m_wait_all}, {"ca", m_ca}, {"cg", m_cg}, {"wait", m_wait},
    {"launch_dependents", m_launch_dependents}, {"relu", m_relu}, {"proxy", m_proxy},
    {"mbarrier_init", 0},  // fence.mbarrier_init: a fence like any other here
    {"satfinite", m_satfinite},
    // Cache operators and hints change nothing on the host.
    {"cs", 0}, {"lu", 0}, {"cv", 0}, {"wb", 0}, {"wt", 0}, {"warp", m_warp}, {"async", 0}, {"global", 0},
};

// Kept apart from kOperations because setp and set can carry a word from each table: in
// setp.lt.and, lt goes to word and and goes to word2. "lo" is a comparison here, while
// parse_mnemonic() turns the "lo" of a multiplication into m_lo.
const std::pair<std::string_view, op_word> kCompare[] = {
    {"eq", op_word::eq}, {"ne", op_word::ne}, {"lt", op_word::lt}, {"le", op_word::le}, {"gt", op_word::gt},
    {"ge", op_word::ge}, {"lo", op_word::lo}, {"ls", op_word::ls}, {"hi", op_word::hi}, {"hs", op_word::hs},
    {"equ", op_word::equ}, {"neu", op_word::neu}, {"ltu", op_word::ltu}, {"leu", op_word::leu},
    {"gtu", op_word::gtu}, {"geu", op_word::geu}, {"num", op_word::num}, {"nan", op_word::nan},
};
// Read only for the opcodes that takes_word() accepts. "uni" is in kModifiers too; this table is
// tried first, so vote.uni gets an operation and not the m_uni bit.
const std::pair<std::string_view, op_word> kOperations[] = {
    {"and", op_word::and_}, {"or", op_word::or_}, {"xor", op_word::xor_}, {"add", op_word::add},
    {"min", op_word::min}, {"max", op_word::max}, {"inc", op_word::inc}, {"dec", op_word::dec},
    {"cas", op_word::cas}, {"exch", op_word::exch}, {"popc", op_word::popc}, {"all", op_word::all},
    {"any", op_word::any}, {"uni", op_word::uni}, {"ballot", op_word::ballot}, {"up", op_word::up},
    {"down", op_word::down}, {"bfly", op_word::bfly}, {"idx", op_word::idx}, {"finite", op_word::finite},
    {"infinite", op_word::infinite}, {"number", op_word::number}, {"notanumber", op_word::notanumber},
    {"normal", op_word::normal}, {"subnormal", op_word::subnormal},
};

// Keys carry a single '%', since register_name() has already cut "%%tid" to "%tid". A component
// such as .x is not part of the key; named() reads it afterwards.
const std::pair<std::string_view, special_register> kSpecial[] = {
    {"%tid", special_register::tid}, {"%ntid", special_register::ntid}, {"%ctaid", special_register::ctaid},
    {"%nctaid", special_register::nctaid}, {"%laneid", special_register::laneid},
    {"%warpid", special_register::warpid}, {"%nwarpid", special_register::nwarpid},
    {"%smid", special_register::smid}, {"%nsmid", special_register::nsmid},
    {"%lanemask_eq", special_register::lanemask_eq}, {"%lanemask_le", special_register::lanemask_le},
    {"%lanemask_lt", special_register::lanemask_lt}, {"%lanemask_ge", special_register::lanemask_ge},
    {"%lanemask_gt", special_register::lanemask_gt}, {"%clock", special_register::clock},
    {"%clock_hi", special_register::clock_hi}, {"%clock64", special_register::clock64},
    {"%globaltimer", special_register::globaltimer}, {"%globaltimer_lo", special_register::globaltimer_lo},
    {"%globaltimer_hi", special_register::globaltimer_hi},
    {"%dynamic_smem_size", special_register::dynamic_smem_size},
    {"%cluster_ctarank", special_register::cluster_ctarank}, {"%cluster_nctarank", special_register::cluster_nctarank},
    {"%cluster_ctaid", special_register::cluster_ctaid}, {"%cluster_nctaid", special_register::cluster_nctaid},
    {"%clusterid", special_register::clusterid}, {"%nclusterid", special_register::nclusterid},
    {"%is_explicit_cluster", special_register::is_explicit_cluster},
};

// Linear search; the table's length is deduced from the array. The result points into the table
// itself, which works because the tables passed here have static lifetime. Null means there is no
// such name.
template <class T, std::size_t N>
const T* find(const std::pair<std::string_view, T> (&table)[N], std::string_view name)
{
    for (const auto& [k, v] : table)
        if (k == name) return &v;
    return nullptr;
}

// Gates the matrix-only branch of parse_mnemonic(). On another opcode a shape or .x4 falls through
// to the end of the modifier loop and is refused.
bool is_matrix(opcode op)
{
    return op == opcode::mma || op == opcode::ldmatrix || op == opcode::stmatrix || op == opcode::movmatrix;
}

// .m16n8k16 or .m8n8: the shape's sizes, false for anything else.
bool parse_shape(std::string_view part, std::uint8_t (&shape)[3])
{
    // Expects the letters m, n and k in that order, each followed by a number from 1 to 64.
    // "m16n8k16" gives 16, 8, 16. "m8n8" ends before the third axis and leaves shape[2] as it came
    // in, which check() wants to be 0 for the matrix moves. On false, sizes read so far may
    // already be written.
    std::size_t p = 0;
    for (int axis = 0; axis < 3; ++axis) {
        if (p == part.size() && axis == 2) return true;
        if (p >= part.size() || part[p] != "mnk"[axis]) return false;
        ++p;
        unsigned v = 0;
        // Marks where the number starts, so a letter without digits is caught below. The loop
        // takes no more digits once v reaches 256, so a long run of them cannot overflow v before
        // the range test refuses it.
        const std::size_t digits = p;
        while (p < part.size() && (unsigned char)(part[p] - '0') < 10 && v < 256) v = v * 10 + unsigned(part[p++] - '0');
        if (p == digits || v == 0 || v > 64) return false;
        shape[axis] = std::uint8_t(v);
    }
    // Anything left after the third size, as in "m8n8k4x", means this is not a shape.
    return p == part.size();
}

// c | 0x20 folds upper case onto lower case, and the cast to unsigned char turns characters below
// 'a' into large numbers, so one comparison tests both ends of the range. '%' counts because
// registers begin with it.
bool is_name_start(char c) { return c == '_' || c == '$' || c == '%' || (unsigned char)((c | 0x20) - 'a') < 26; }
bool is_name_char(char c) { return is_name_start(c) || (unsigned char)(c - '0') < 10; }

// Which instructions name an operation or comparison among their modifiers.
bool takes_word(opcode op)
{
    // For an opcode outside this list, a word such as "add" is not looked up in kOperations and
    // ends up refused as an unknown modifier. bar is listed for forms like bar.red.popc, where
    // popc is the reduction to compute.
    switch (op) {
    case opcode::setp: case opcode::set: case opcode::atom: case opcode::red: case opcode::redux:
    case opcode::vote: case opcode::shfl: case opcode::match: case opcode::testp: case opcode::bar:
    case opcode::barrier:
        return true;
    default:
        return false;
    }
}

// Registers of one statement, operands included: its register file lives on
// the running thread's stack.
constexpr std::size_t kMaxRegisters = 1024;

// Reads one text into one program_code. The constraints and their register types must be in out
// beforehand, because %N is checked against them and registers declared in the text are numbered
// after them. The methods share the cursor p_, and one that reads something leaves p_ just past
// it.
class parser {
public:
    parser(std::string_view text, program_code& out) : s_(text), out_(out) {}

    // Dispatches on the first character of each piece of text, then resolves the branches. A
    // failing piece ends the loop at once, with out_ holding what had been read so far.
    bool run()
    {
        // The outermost scope, for names declared outside braces. The test on '}' below keeps it
        // from being popped, so declare() can rely on scopes_.back().
        scopes_.emplace_back();
        // The comma operator skips the gap before the end test, so trailing blanks and comments
        // end the loop instead of being taken for a statement.
        while (skip_gap(), p_ < s_.size()) {
            const char c = s_[p_];
            if (c == '{') {
                ++p_;
                // A block scopes names only. Its registers keep their slots in register_types
                // after the '}', so a %r declared in each of two blocks gets two different
                // indices.
                scopes_.emplace_back();
            } else if (c == '}') {
                ++p_;
                if (scopes_.size() == 1) return fail("a '}' without its '{'");
                scopes_.pop_back();
            } else if (c == ';') {
                ++p_;
            } else if (c == '.') {
                if (!declaration()) return false;
            } else if (!statement()) {
                return false;
            }
        }
        if (scopes_.size() != 1) return fail("a '{' without its '}'");
        // Resolved here and not when a bra is read, since a forward branch names a label that
        // comes later. Unlike registers, labels are not scoped by braces: one map serves the whole
        // text.
        for (auto& [name, uses] : pending_labels_) {
            const auto it = labels_.find(name);
            if (it == labels_.end()) return fail("no label " + name);
            // The value becomes the index in code of the instruction that follows the label. A
            // label at the very end gives code.size(), one past the last instruction, so whoever
            // follows the branch must accept that position as the end.
            for (auto [i, k] : uses) out_.code[i].ops[k].value = it->second;
        }
        return true;
    }

private:
    // Stores the message only if none is there yet, so the first cause survives later failures.
    // The constant false lets callers write return fail(...) or condition || fail(...).
    bool fail(std::string message)
    {
        if (out_.error.empty()) out_.error = std::move(message);
        return false;
    }

    // Passes blanks, line ends and both kinds of comment. A // comment stops at its newline, which
    // the next round then takes as a blank.
    void skip_gap()
    {
        while (p_ < s_.size()) {
            const char c = s_[p_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++p_;
            } else if (c == '/' && p_ + 1 < s_.size() && s_[p_ + 1] == '/') {
                while (p_ < s_.size() && s_[p_] != '\n') ++p_;
            } else if (c == '/' && p_ + 1 < s_.size() && s_[p_ + 1] == '*') {
                const std::size_t close = s_.find("*/", p_ + 2);
                p_ = close == std::string_view::npos ? s_.size() : close + 2;
            } else {
                return;
            }
        }
    }
    // Consumes c if it comes next.
    bool take(char c)
    {
        if (p_ >= s_.size() || s_[p_] != c) return false;
        ++p_;
        return true;
    }
    // Unlike skip_gap(), this stops at a newline or a comment.
    void skip_blanks()
    {
        while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\t')) ++p_;
    }

    // A name, where %N (an operand) is "%N" too; "%%x" reads as "%x".
    std::string_view name()
    {
        // The result is a view into the text. It is empty, with p_ unmoved, when no name starts
        // here.
        const std::size_t b = p_;
        if (p_ < s_.size() && s_[p_] == '%') {
            ++p_;
            if (p_ < s_.size() && s_[p_] == '%') ++p_;
        }
        while (p_ < s_.size() && is_name_char(s_[p_])) ++p_;
        return s_.substr(b, p_ - b);
    }
    static std::string register_name(std::string_view n)
    {
        // "%%r" (the text's spelling of a register %r) and "%r" name the same.
        if (n.size() >= 2 && n[0] == '%' && n[1] == '%') n.remove_prefix(1);
        return std::string(n);
    }

    // .reg .type a, b<4>;
    bool declaration()
    {
        const std::size_t b = p_;
        ++p_;
        const std::string_view what = name();
        if (what != "reg") return fail("the declaration ." + std::string(what) + " is not supported");
        skip_blanks();
        if (p_ >= s_.size() || s_[p_] != '.') return fail("a .reg without its type");
        ++p_;
        const std::string_view tname = name();
        const type* t = find(kTypes, tname);
        if (!t) return fail("unknown register type ." + std::string(tname));
        // One type serves the whole list. Each round reads a name with an optional <count>, then
        // needs ',' for another round or ';' for the end.
        for (;;) {
            skip_gap();
            const std::string n = register_name(name());
            if (n.empty()) return fail("a .reg without a name: " + std::string(s_.substr(b, p_ - b)));
            skip_blanks();
            if (p_ < s_.size() && s_[p_] == '<') {
                char* end = nullptr;
                const long count = std::strtol(s_.data() + p_ + 1, &end, 10);
                // strtol leaves end just past the digits, so moving the cursor there makes the
                // next test look for the '>' right behind the number.
                p_ = std::size_t(end - s_.data());
                if (p_ >= s_.size() || s_[p_] != '>' || count <= 0 || count > 4096)
                    return fail("a bad register count in " + n);
                ++p_;
                // r<4> declares r0, r1, r2 and r3; plain r is not declared.
                for (long k = 0; k < count; ++k) declare(n + std::to_string(k), *t);
            } else {
                declare(n, *t);
            }
            skip_gap();
            if (take(',')) continue;
            if (take(';')) return true;
            return fail("a .reg declaration must end with ';'");
        }
    }
    // A register's index is its position in register_types, so the size must be taken before the
    // push. With two operands in place, the first declared register gets index 2.
    void declare(const std::string& n, type t)
    {
        // Operands were pushed first, so they count towards the limit. Past it the name stays
        // undeclared and the declaration is still read to its end; since fail() keeps the first
        // message, this one is what gets reported.
        if (out_.register_types.size() >= kMaxRegisters) {
            fail("more than " + std::to_string(kMaxRegisters) + " registers");
            return;
        }
        scopes_.back()[n] = std::int32_t(out_.register_types.size());
        out_.register_types.push_back(t);
    }
    // Goes from the innermost scope outwards, so a name declared in a block hides the same name
    // outside it. -1 means undeclared, which named() takes as a sign of a label or an error.
    std::int32_t lookup(const std::string& n) const
    {
        for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
            const auto found = it->find(n);
            if (found != it->end()) return found->second;
        }
        return -1;
    }

    // Reads either a label or one instruction with its optional guard. run() calls it with p_
    // inside the text, which is why the first character is read without a bounds test.
    bool statement()
    {
        const std::size_t begin = p_;
        instruction in{};
        if (s_[p_] == '@') {
            ++p_;
            if (p_ < s_.size() && s_[p_] == '!') {
                in.guard_negated = true;
                ++p_;
            }
            // The guard is looked up among declared names only, so its .reg must come earlier in
            // the text. Operands such as %0 are not entered in the scopes.
            const std::string g = register_name(name());
            in.guard = lookup(g);
            if (in.guard < 0) return fail("an unknown guard predicate " + g);
            skip_blanks();
        }
        // The mnemonic, or a label.
        const std::size_t mb = p_;
        while (p_ < s_.size() && (is_name_char(s_[p_]) || s_[p_] == '.' || s_[p_] == ':')) ++p_;
        // The token takes in ':' as well as '.', so a part like mbarrier::complete_tx::bytes stays
        // whole, and a label keeps the ':' that sets it apart from a mnemonic.
        std::string_view mnemonic = s_.substr(mb, p_ - mb);
        if (mnemonic.size() > 1 && mnemonic.back() == ':' && mnemonic.find('.') == std::string_view::npos) {
            // A label adds nothing to code; it records the index the next instruction will get.
            // After two instructions that is 2. run() then carries on with whatever follows the
            // ':'.
            labels_[std::string(mnemonic.substr(0, mnemonic.size() - 1))] = std::int64_t(out_.code.size());
            return true;
        }
        if (mnemonic.empty()) return fail("cannot read the instruction at: " + std::string(s_.substr(p_, 20)));
        if (!parse_mnemonic(mnemonic, in)) return false;
        // Operands up to ';'.
        skip_blanks();
        while (p_ < s_.size() && s_[p_] != ';') {
            skip_gap();
            operand o;
            if (!parse_operand(o, in)) return false;
            in.ops.push_back(std::move(o));
            skip_gap();
            if (take(',')) continue;
            if (p_ >= s_.size() || s_[p_] != ';')
                return fail("expected ',' or ';' in: " + std::string(s_.substr(begin, p_ - begin)));
        }
        if (p_ >= s_.size()) return fail("an instruction must end with ';': " + std::string(s_.substr(begin)));
        ++p_;
        // Covers the guard through the ';'. It has to be set before the label test and check(),
        // which quote it in their messages.
        in.text = std::string(s_.substr(begin, p_ - begin));
        for (std::size_t k = 0; k < in.ops.size(); ++k) {
            // named() cannot tell a label from an undeclared register and reports both as a label.
            // Only bra may keep one. For other opcodes it is reported here, ahead of check(), so
            // that the message names the unknown register and not a wrong kind of operand.
            if (in.ops[k].kind != operand::label) continue;
            if (in.op != opcode::bra) return fail("unknown register " + label_names_[k] + " in: " + in.text);
            // code.size() is the index this instruction gets when it is pushed below, so nothing
            // may be appended to code in between.
            pending_labels_[label_names_[k]].emplace_back(out_.code.size(), k);
        }
        // Operand positions start again at 0 with the next instruction, so the names kept under
        // them must go.
        label_names_.clear();
        if (!check(in)) return false;
        // Has to follow check(): float_fast_form_of() takes ops[0] before it looks at the number
        // of operands, relying on the count having been verified.
        in.fast = fast_form_of(in);
        out_.code.push_back(std::move(in));
        return true;
    }

    // Splits the mnemonic at its dots and sorts each part into types, where, shape, vector, word,
    // word2 or mods. The order of the tests matters, because one word can mean different things to
    // different opcodes: tests tied to an opcode come before the shared tables they overlap with.
    // A part that no test claims is an error.
    bool parse_mnemonic(std::string_view m, instruction& in)
    {
        std::vector<std::string_view> parts;
        // "add.rn.f32" gives add, rn and f32. The <= lets a trailing dot yield an empty last part,
        // which no table holds, so "mov." is refused.
        for (std::size_t b = 0; b <= m.size();) {
            std::size_t e = m.find('.', b);
            if (e == std::string_view::npos) e = m.size();
            parts.push_back(m.substr(b, e - b));
            b = e + 1;
        }
        const opcode* op = find(kOpcodes, parts[0]);
        if (!op) return fail("the instruction " + std::string(m) + " is not supported");
        in.op = *op;
        const std::string whole(m);
        std::size_t types = 0;
        bool compared = false;
        bool spaced = false;  // a bulk copy's first state space is its destination's
        std::size_t first = 1;
        // The second part is the operation and is taken out before the loop, because expect_tx can
        // be an operation or a modifier. In mbarrier.arrive.expect_tx, word is arrive and
        // expect_tx sets m_expect_tx.
        if (in.op == opcode::mbarrier) {
            static const std::pair<std::string_view, op_word> operations[] = {
                {"init", op_word::init}, {"inval", op_word::inval}, {"arrive", op_word::arrive},
                {"arrive_drop", op_word::arrive_drop}, {"expect_tx", op_word::expect_tx},
                {"complete_tx", op_word::complete_tx}, {"test_wait", op_word::test_wait},
                {"try_wait", op_word::try_wait}, {"pending_count", op_word::pending_count}};
            const op_word* w = parts.size() > 1 ? find(operations, parts[1]) : nullptr;
            if (!w) return fail("the mbarrier operation of " + whole + " is not supported");
            in.word = *w;
            first = 2;
        }
        for (std::size_t k = first; k < parts.size(); ++k) {
            std::string_view part = parts[k];
            // These must come before the general "::" test further down, which would refuse
            // mbarrier::complete_tx::bytes.
            if (in.op == opcode::cp_async) {
                if (part == "bulk") { in.mods |= m_bulk; continue; }
                if (part == "mbarrier::complete_tx::bytes" || part == "mbarrier") { in.mods |= m_mbarrier; continue; }
                if (part == "noinc") { in.mods |= m_noinc; continue; }
                if (part == "bulk_group" || part == "read" || part == "level::cache_hint") continue;
                // From here on the opcode is prefetch, so later parts skip this block, a following
                // .global is stored in where, and check() applies the operand count of a prefetch.
                if (part == "prefetch") { in.op = opcode::prefetch; continue; }
                // In cp.async.bulk.global.shared::cta the first space is global and sets
                // m_to_global; in cp.async.bulk.shared::cluster.global it is shared and the bit
                // stays clear. The part is not consumed: the tests below still record shared in
                // where and the cluster bit.
                if (in.has(m_bulk) && !spaced && (part == "global" || part.substr(0, 6) == "shared")) {
                    spaced = true;
                    if (part == "global") in.mods |= m_to_global;
                }
            }
            if (in.op == opcode::mbarrier) {
                if (part == "expect_tx") { in.mods |= m_expect_tx; continue; }
                if (part == "parity") { in.mods |= m_parity; continue; }
                if (part == "noComplete") { in.mods |= m_no_complete; continue; }
            }
            // Tested before the general skip of "L2::" because this hint brings an operand with
            // it: with m_cache_hint set, check() wants three operands for ld and st instead of
            // two.
            if (part == "L2::cache_hint") {
                in.mods |= m_cache_hint;
                continue;
            }
            if (part.substr(0, 4) == "L1::" || part.substr(0, 4) == "L2::" || part == "L2" || part == "L1") continue;
            // A cache policy's kind: the policy itself means nothing here.
            if (in.op == opcode::createpolicy && (part == "fractional" || part == "range" || part == "cvt")) continue;
            if (in.op == opcode::setmaxnreg && (part == "inc" || part == "dec")) continue;
            const std::size_t colons = part.find("::");
            if (colons != std::string_view::npos) {
                const std::string_view head = part.substr(0, colons);
                // Cut down to "shared" so that the space test below handles it like the plain
                // word. Only the cluster form leaves a trace, in m_cluster; shared::cta means the
                // same as shared here.
                if (head == "shared" && (part == "shared::cta" || part == "shared::cluster")) {
                    if (part == "shared::cluster") in.mods |= m_cluster;
                    part = "shared";
                }
                else if (head == "global" || head == "async") continue;  // e.g. fence.proxy.async::generic
                else return fail("the modifier ." + std::string(part) + " of " + whole + " is not supported");
            }
            // Types fill their slots in the order written: in cvt.f32.s32, types[0] is the
            // result's f32 and types[1] the source's s32. mma may name four, for d, a, b and c;
            // other opcodes at most two.
            if (const type* t = find(kTypes, part)) {
                if (types == (in.op == opcode::mma ? 4u : 2u)) return fail("too many types in " + whole);
                in.types[types++] = *t;
                continue;
            }
            if (in.op == opcode::cp_async && part == "async") continue;
            if (part == "global" && in.op != opcode::cp_async && in.op != opcode::cvta) {
                in.where = space::global;
                continue;
            }
            if (part == "shared") { in.where = space::shared; continue; }
            if (part == "local") { in.where = space::local; continue; }
            if (part == "const") { in.where = space::constant; continue; }
            if (part == "param") { in.where = space::param; continue; }
            // Left for this test are cvta, where global is the space being converted to or from,
            // and cp.async, where it is passed over so that where keeps the shared side of the
            // copy.
            if (part == "global") {
                if (in.op == opcode::cvta) in.where = space::global;
                continue;
            }
            if (is_matrix(in.op)) {
                if (parse_shape(part, in.shape)) continue;
                // x4 puts 4 in vector, which check() compares with the length of the register list
                // of ldmatrix and stmatrix.
                if (in.op != opcode::mma && (part == "x1" || part == "x2" || part == "x4")) {
                    in.vector = std::uint8_t(part[1] - '0');
                    continue;
                }
                if (in.op != opcode::mma && part == "trans") {
                    in.mods |= m_trans;
                    continue;
                }
                // A is row-major and B column-major: the only layouts of
                // the shapes that run here.
                if (in.op == opcode::mma && part == "row" && k + 1 < parts.size() && parts[k + 1] == "col") {
                    in.mods |= m_row_col;
                    // Takes "col" together with "row". Either word alone finds no match and is
                    // refused.
                    ++k;
                    continue;
                }
                if (in.op == opcode::mma && part == "satfinite") {
                    in.mods |= m_satfinite;
                    continue;
                }
            }
            if (part == "v2" || part == "v4") {
                in.vector = std::uint8_t(part[1] - '0');
                continue;
            }
            // Only for these opcodes are lo and hi bits in mods. For setp and set, "lo" has to
            // travel on to kCompare.
            const bool lohi = in.op == opcode::mul || in.op == opcode::mad || in.op == opcode::madc ||
                              in.op == opcode::mul24 || in.op == opcode::mad24 || in.op == opcode::dp2a;
            if (lohi && (part == "lo" || part == "hi")) {
                in.mods |= part == "lo" ? m_lo : m_hi;
                continue;
            }
            if (in.op == opcode::shf && (part == "l" || part == "r")) {
                in.mods |= part == "l" ? m_l : m_r;
                continue;
            }
            if (in.op == opcode::bar && part == "red") {
                in.mods |= m_red;
                continue;
            }
            if (in.op == opcode::bra && part == "uni") {
                in.mods |= m_uni;
                continue;
            }
            // Only the first comparison is accepted. Once compared is set, later parts go to
            // kOperations, so setp.lt.and works while setp.lt.gt is refused.
            if ((in.op == opcode::setp || in.op == opcode::set) && !compared) {
                if (const op_word* w = find(kCompare, part)) {
                    in.word = *w;
                    compared = true;
                    continue;
                }
            }
            if (takes_word(in.op)) {
                if (const op_word* w = find(kOperations, part)) {
                    if (in.op == opcode::setp || in.op == opcode::set) in.word2 = *w;
                    else in.word = *w;
                    continue;
                }
            }
            if (const std::uint64_t* bit = find(kModifiers, part)) {
                in.mods |= *bit;
                continue;
            }
            if (in.op == opcode::prmt) {
                static const std::pair<std::string_view, op_word> modes[] = {
                    {"f4e", op_word::f4e}, {"b4e", op_word::b4e}, {"rc8", op_word::rc8},
                    {"ecl", op_word::ecl}, {"ecr", op_word::ecr}, {"rc16", op_word::rc16}};
                if (const op_word* w = find(modes, part)) {
                    in.word = *w;
                    continue;
                }
            }
            return fail("the modifier ." + std::string(part) + " of " + whole + " is not supported");
        }
        return true;
    }

    // Accepts a float given by its bits (0f or 0d), a decimal real, or an integer. p_ moves only
    // on success. Bits and integers go to value, reals to real_value, and kind says which.
    bool parse_number(operand& o)
    {
        const char* b = s_.data() + p_;
        bool negative = false;
        const char* q = b;
        if (*q == '-' || *q == '+') negative = *q++ == '-';
        // Tested before the general scan, because f and d are hex digits and that scan would take
        // them as part of an integer.
        if (q[0] == '0' && (q[1] == 'f' || q[1] == 'F' || q[1] == 'd' || q[1] == 'D')) {
            const bool single = (q[1] | 0x20) == 'f';
            char* end = nullptr;
            const unsigned long long bits = std::strtoull(q + 2, &end, 16);
            // 0f needs exactly 8 hex digits and 0d exactly 16, so a shortened literal is an error
            // and is not padded.
            if (end - (q + 2) != (single ? 8 : 16)) return fail("a bad float literal " + std::string(b, 12));
            o.kind = single ? operand::f32_bits : operand::f64_bits;
            // The value is a raw bit pattern, so the sign is applied by flipping the top bit of
            // the width: 0f3F800000 is 1.0, and with a minus it becomes 0xBF800000, which is -1.0.
            o.value = std::int64_t(bits ^ (negative ? (single ? 0x80000000ull : 0x8000000000000000ull) : 0));
            p_ += std::size_t(end - b);
            return true;
        }
        const char* e = q;
        const bool hex = e[0] == '0' && (e[1] == 'x' || e[1] == 'X');
        if (hex) e += 2;
        // Hex digits are taken even in a decimal number, and strtoull's end test below then
        // refuses something like "12ab". In a decimal an e draws in the sign behind it, so 1e-5 is
        // read as one number.
        while (std::isxdigit((unsigned char)*e) || (!hex && (*e == '.' || *e == 'e' || *e == 'E'))) {
            if (!hex && (*e == 'e' || *e == 'E') && (e[1] == '-' || e[1] == '+')) ++e;
            ++e;
        }
        const std::string digits(q, std::size_t(e - q));
        // Hex is left out because e is one of its digits: 0x1E is the integer 30, not a real.
        if (!hex && digits.find_first_of(".eE") != std::string::npos) {
            o.kind = operand::real;
            o.real_value = std::strtod(digits.c_str(), nullptr) * (negative ? -1 : 1);
        } else {
            char* end = nullptr;
            // The base follows C: 0x10 is 16, 010 is 8 and 10 is ten. "08" is refused, as reading
            // in base 8 stops before the 8.
            const unsigned long long v = std::strtoull(digits.c_str(), &end, hex ? 16 : (digits.size() > 1 && digits[0] == '0' ? 8 : 10));
            if (end != digits.c_str() + digits.size() || digits.empty()) return fail("a bad number " + digits);
            o.kind = operand::integer;
            // Values above the signed range keep their 64 bits: 0xFFFFFFFFFFFFFFFF is stored as
            // -1.
            o.value = negative ? -std::int64_t(v) : std::int64_t(v);
        }
        // A U suffix is passed over and changes nothing in the value.
        if (*e == 'U' || *e == 'u') ++e;
        p_ += std::size_t(e - b);
        return true;
    }

    // A register, operand or special register by name.
    bool named(operand& o)
    {
        // The meanings are tried in a fixed order: numbered operand, WARP_SZ, special register,
        // declared register, and last a label. A declared name equal to a special register's is
        // therefore never reached.
        std::string n = register_name(name());
        if (n.empty()) return fail("cannot read the operand at: " + std::string(s_.substr(p_, 20)));
        if (n.size() > 1 && n[0] == '%' && (unsigned char)(n[1] - '0') < 10) {
            // N is used directly as the register index, because parse() gives constraint N
            // register N before the text is read.
            const long k = std::strtol(n.c_str() + 1, nullptr, 10);
            if (k >= long(out_.constraints.size())) return fail("the operand " + n + " does not exist");
            o.kind = operand::reg;
            o.index = std::int32_t(k);
            return true;
        }
        if (n == "WARP_SZ") {
            o.kind = operand::integer;
            o.value = 32;
            return true;
        }
        if (const special_register* sr = find(kSpecial, n)) {
            o.kind = operand::special;
            o.index = std::int32_t(*sr);
            // x, y and z become components 0, 1 and 2. name() stopped at the dot, which is not a
            // name character, so the suffix is still ahead.
            if (p_ + 1 < s_.size() && s_[p_] == '.' && (s_[p_ + 1] == 'x' || s_[p_ + 1] == 'y' || s_[p_ + 1] == 'z')) {
                o.component = std::uint8_t(s_[p_ + 1] - 'x');
                p_ += 2;
            }
            return true;
        }
        // A name with '%' is never taken for a label, so an unresolved one is refused at once with
        // a message of its own.
        if (n[0] == '%' && lookup(n) < 0)
            return fail("the special register " + n + " is not supported");
        o.kind = operand::reg;
        o.index = lookup(n);
        if (o.index < 0) {
            // A label (for bra), resolved once all of them are known.
            o.kind = operand::label;
            // Kept under the operand's position until statement() either queues it for run() or
            // reports it as an unknown register.
            label_names_[current_] = n;
        }
        return true;
    }

    bool parse_operand(operand& o, instruction& in)
    {
        // Set before anything is read, because named() files a label under this position. The
        // operand is pushed only after it has been read, so the size is its own index.
        current_ = in.ops.size();
        if (p_ >= s_.size()) return fail("an operand is missing");
        const char c = s_[p_];
        if (c == '[') {
            ++p_;
            o.kind = operand::address;
            skip_gap();
            // The pieces may come in either order, and offsets add up: [a+16-4] gives a with 12,
            // [8+a] gives a with 8, and [a+-4] gives a with -4. first lets the leading piece stand
            // without a '+' or '-'.
            bool first = true;
            while (p_ < s_.size() && s_[p_] != ']') {
                bool minus = false;
                if (!first) {
                    if (s_[p_] != '+' && s_[p_] != '-') return fail("a bad address in " + std::string(s_.substr(p_, 20)));
                    minus = s_[p_++] == '-';
                    skip_gap();
                }
                first = false;
                if (p_ < s_.size() && (std::isdigit((unsigned char)s_[p_]) || s_[p_] == '-')) {
                    operand n;
                    if (!parse_number(n)) return false;
                    if (n.kind != operand::integer) return fail("an address offset must be an integer");
                    o.value += minus ? -n.value : n.value;
                } else {
                    operand r;
                    if (!named(r)) return false;
                    // An index that is already set means a second register. An undeclared name
                    // comes back as a label and a special register as special, so both are refused
                    // here, as is subtracting a register.
                    if (r.kind != operand::reg || o.index >= 0 || minus)
                        return fail("an address holds one register and an offset");
                    o.index = r.index;
                }
                skip_gap();
            }
            if (p_ >= s_.size()) return fail("an address without its ']'");
            ++p_;
            return true;
        }
        if (c == '{') {
            ++p_;
            o.kind = operand::vector;
            for (;;) {
                skip_gap();
                // A discarded element is stored as -1. check() refuses it for mma, ldmatrix and
                // stmatrix, which need a real register in every place.
                if (p_ < s_.size() && s_[p_] == '_') {
                    ++p_;
                    o.elements.push_back(-1);
                } else {
                    operand r;
                    if (!named(r)) return false;
                    if (r.kind != operand::reg) return fail("a vector holds registers");
                    o.elements.push_back(r.index);
                }
                skip_gap();
                if (take(',')) continue;
                if (take('}')) return true;
                return fail("a vector without its '}'");
            }
        }
        if (c == '!') {
            ++p_;
            if (!named(o) || o.kind != operand::reg) return fail("'!' must precede a predicate");
            // A negated operand also keeps its instruction out of the fast forms, which test this
            // flag.
            o.negate = true;
            return true;
        }
        // Looks one character ahead: a lone "_" discards a result, while "_tmp" is an ordinary
        // name.
        if (c == '_' && (p_ + 1 >= s_.size() || !is_name_char(s_[p_ + 1]))) {
            ++p_;
            o.kind = operand::sink;
            return true;
        }
        if (std::isdigit((unsigned char)c) || c == '-' || c == '+') return parse_number(o);
        if (!named(o)) return false;
        skip_blanks();
        // p|q is a single operand with two destinations, so it counts once in check(): setp.lt.u32
        // p|q, a, b has three operands.
        if (o.kind == operand::reg && p_ < s_.size() && s_[p_] == '|') {
            ++p_;
            skip_blanks();
            operand second;
            if (!named(second) || second.kind != operand::reg) return fail("a bad pair of destinations");
            o.kind = operand::pair;
            o.second = second.index;
        }
        return true;
    }

    // The pre-read form of in, where it is one of the simplest.
    // f32 and f64 add, sub, mul and fma to nearest, with no other modifier,
    // on registers and float literals of their width.
    fast_form float_fast_form_of(const instruction& in) const
    {
        fast_form f;
        const type t = in.types[0];
        // .rn is the one modifier let through. ftz, sat, another rounding or a second type returns
        // with kind still none.
        if ((t != type::f32 && t != type::f64) || (in.mods & ~m_rn) != 0 || in.types[1] != type::none) return f;
        std::size_t sources = 2;
        switch (in.op) {
        case opcode::add: f.kind = fast_form::fadd; break;
        case opcode::sub: f.kind = fast_form::fsub; break;
        case opcode::mul: f.kind = fast_form::fmul; break;
        case opcode::fma: f.kind = fast_form::ffma, sources = 3; break;
        default: return f;
        }
        const operand& d = in.ops[0];
        // Returns an empty form rather than f, because the switch has already set f.kind and f
        // would claim a form whose operands were never filled in.
        if (in.ops.size() != sources + 1 || d.kind != operand::reg || d.negate) return {};
        // A literal has to match the width of the type: with add.f32, a 0d literal or a plain
        // integer gives no fast form.
        const operand::kind_t literal = t == type::f32 ? operand::f32_bits : operand::f64_bits;
        for (std::size_t k = 0; k < sources; ++k) {
            const operand& o = in.ops[k + 1];
            if (o.kind == operand::reg && !o.negate && out_.register_types[std::size_t(o.index)] != type::pred)
                f.src[k] = o.index;
            else if (o.kind == literal)
                f.literal[k] = std::uint64_t(o.value);
            else
                return {};
        }
        f.wide = t == type::f64;
        f.d = d.index;
        return f;
    }

    // Covers 32- and 64-bit integer and bit types and hands f32 and f64 to float_fast_form_of().
    // f.kind is assigned only after the tests have passed, so an early return of f means no fast
    // form, even if some of src or literal has been written.
    fast_form fast_form_of(const instruction& in) const
    {
        fast_form f;
        const type t = in.types[0];
        if (t == type::f32 || t == type::f64) return float_fast_form_of(in);
        const bool integer32 = t == type::b32 || t == type::u32 || t == type::s32;
        const bool integer64 = t == type::b64 || t == type::u64 || t == type::s64;
        if (!integer32 && !integer64) return f;
        // A setp that combines its comparison with a further predicate has word2 set, so it stops
        // here.
        if (in.types[1] != type::none || in.word2 != op_word::none || in.vector != 1) return f;
        std::size_t sources = 2;
        fast_form::kind_t kind = fast_form::none;
        switch (in.op) {
        case opcode::add: kind = fast_form::add; break;
        case opcode::sub: kind = fast_form::sub; break;
        case opcode::and_: kind = fast_form::and_; break;
        case opcode::or_: kind = fast_form::or_; break;
        case opcode::xor_: kind = fast_form::xor_; break;
        case opcode::shl: kind = fast_form::shl; break;
        case opcode::shr: kind = fast_form::shr; break;
        case opcode::mov: kind = fast_form::mov, sources = 1; break;
        // mods must be m_lo and nothing else: mul.wide, mul.hi or an added .sat leaves kind at
        // none.
        case opcode::mul: if (in.mods == m_lo) kind = fast_form::mul_lo; break;
        case opcode::mad: if (in.mods == m_lo) kind = fast_form::mad_lo, sources = 3; break;
        case opcode::setp: kind = fast_form::setp; break;
        case opcode::selp: kind = fast_form::selp, sources = 3; break;
        default: break;
        }
        // m_lo has been accounted for in the two multiplications. For the other kinds one modifier
        // bit, such as m_cc, is enough to rule the form out.
        const bool plain = in.mods == 0 || kind == fast_form::mul_lo || kind == fast_form::mad_lo;
        if (kind == fast_form::none || !plain || in.ops.size() != sources + 1) return f;
        const operand& d = in.ops[0];
        if (d.kind != operand::reg || d.negate) return f;
        const bool predicate_out = out_.register_types[std::size_t(d.index)] == type::pred;
        // Refuses a mismatch both ways: setp must write a predicate register, and the other kinds
        // must not.
        if (predicate_out != (kind == fast_form::setp)) return f;
        for (std::size_t k = 0; k < sources; ++k) {
            const operand& o = in.ops[k + 1];
            // In selp d, a, b, p the third source must be a predicate register, and a literal is
            // not accepted there. Other sources must not be predicates.
            const bool predicate = kind == fast_form::selp && k == 2;
            if (o.kind == operand::reg && !o.negate &&
                (out_.register_types[std::size_t(o.index)] == type::pred) == predicate) {
                f.src[k] = o.index;
            } else if (o.kind == operand::integer && !predicate) {
                f.literal[k] = std::uint64_t(o.value);
            } else {
                return f;
            }
        }
        if (kind == fast_form::setp) {
            // Comparisons outside this list, such as equ or num, return with kind still none.
            switch (in.word) {
            case op_word::eq: case op_word::ne: case op_word::lt: case op_word::le: case op_word::gt:
            case op_word::ge: case op_word::lo: case op_word::ls: case op_word::hi: case op_word::hs: break;
            default: return f;
            }
            f.compare = in.word;
        }
        f.kind = kind;
        f.wide = integer64;
        // b32 and b64 count as unsigned, like u32 and u64.
        f.is_signed = t == type::s32 || t == type::s64;
        f.d = d.index;
        return f;
    }

    // What the operands must be, instruction by instruction.
    bool check(const instruction& in)
    {
        // The helpers report through fail(), so a case can chain them with && and ||. count()
        // comes first in such a chain because it guarantees that the operands examined after it
        // exist.
        const std::size_t n = in.ops.size();
        auto count = [&](std::size_t lo, std::size_t hi) {
            if (n < lo || n > hi)
                return fail("wrong number of operands (" + std::to_string(n) + ") in: " + in.text);
            return true;
        };
        auto typed = [&]() {
            if (in.types[0] == type::none) return fail("a type is missing in: " + in.text);
            return true;
        };
        switch (in.op) {
        case opcode::trap: case opcode::pmevent: case opcode::griddepcontrol: return count(0, 1);
        case opcode::membar: case opcode::fence: return count(0, 0);
        case opcode::bra: return count(1, 1) && (in.ops[0].kind == operand::label || fail("bra needs a label"));
        case opcode::nanosleep: return count(1, 1);
        case opcode::activemask: return count(1, 1);
        case opcode::elect: return count(2, 2);
        case opcode::prefetch: return count(1, 2);  // prefetch [a]; cp.async.bulk.prefetch [a], size
        case opcode::mbarrier: {
            // An empty list is turned into an error by asking count() for one operand.
            // pending_count is settled next because it takes no address, so it must not reach the
            // address test.
            if (in.ops.empty()) return count(1, 1);
            if (in.word == op_word::pending_count) return count(2, 2);
            const std::size_t at = mbarrier_address_operand(in.word);
            if (in.ops.size() <= at || in.ops[at].kind != operand::address)
                return fail("mbarrier takes its [address]: " + in.text);
            switch (in.word) {
            case op_word::init: case op_word::expect_tx: case op_word::complete_tx: return count(2, 2);
            case op_word::inval: return count(1, 1);
            case op_word::arrive: case op_word::arrive_drop:
                // With expect_tx or noComplete the third operand is required; a plain arrive may
                // leave it out.
                return in.has(m_expect_tx) || in.has(m_no_complete) ? count(3, 3) : count(2, 3);
            default: return count(3, 4);  // test_wait, try_wait {, suspend time hint}
            }
        }
        case opcode::cp_async:
            // The forms are told apart by their bits, those that copy nothing first. m_mbarrier
            // without m_bulk is the arrive form; together with m_bulk it means that the copy
            // completes an mbarrier.
            if (in.has(m_commit_group) || in.has(m_wait_all)) return count(0, 0);
            if (in.has(m_wait_group)) return count(1, 1);
            if (in.has(m_mbarrier) && !in.has(m_bulk))  // cp.async.mbarrier.arrive [mbar]
                return count(1, 1) && (in.ops[0].kind == operand::address || fail("cp.async.mbarrier.arrive takes [mbarrier]"));
            if (in.has(m_bulk)) {
                // [destination], [source], size{, [mbarrier]}{, cache policy}
                if (!(in.ops.size() >= 3 && in.ops[0].kind == operand::address && in.ops[1].kind == operand::address))
                    return fail("cp.async.bulk takes [destination], [source], size: " + in.text);
                if (in.has(m_mbarrier) && (in.ops.size() < 4 || in.ops[3].kind != operand::address))
                    return fail("cp.async.bulk with mbarrier::complete_tx names its [mbarrier]: " + in.text);
                // Exactly one of the two bits must be set. shared::cluster.global with an mbarrier
                // has m_mbarrier alone, and global.shared::cta without one has m_to_global alone;
                // both or neither is refused.
                if (in.has(m_to_global) == in.has(m_mbarrier))
                    return fail("this cp.async.bulk is not supported (global to shared memory completing an mbarrier, or shared to global memory in a bulk group): " + in.text);
                return count(3, 5);
            }
            if (!(in.ops.size() >= 3 && in.ops[0].kind == operand::address && in.ops[1].kind == operand::address))
                return fail("cp.async takes [shared], [global], size: " + in.text);
            return count(3, 5);
        case opcode::bar: case opcode::barrier: return count(0, 4);
        case opcode::mma: {
            // mma_form() answers two questions at once: whether the form is supported, with d at 0
            // meaning no, and how many registers each operand holds.
            const mma_registers f = mma_form(in);
            if (f.d == 0)
                return fail("this mma form is not supported (the shapes m16n8k16, m16n8k8 of f16 or bf16, m16n8k8 and "
                            "m16n8k4 of tf32, m8n8k4 of f64, m16n8k32 of e4m3 or e5m2, m16n8k32, m16n8k16 and m8n8k16 of "
                            "s8 or u8; .sync.aligned.row.col): " + in.text);
            if (!count(4, 4)) return false;
            // Follows the order in which the operands are written. Each vector must have exactly
            // this length and no discarded element.
            const int regs[4] = {f.d, f.a, f.b, f.c};
            for (std::size_t k = 0; k < 4; ++k)
                if (in.ops[k].kind != operand::vector || int(in.ops[k].elements.size()) != regs[k] ||
                    std::find(in.ops[k].elements.begin(), in.ops[k].elements.end(), -1) != in.ops[k].elements.end())
                    return fail("mma operand " + std::to_string(k + 1) + " must be a vector of " + std::to_string(regs[k]) + " registers in: " + in.text);
            return true;
        }
        case opcode::ldmatrix: case opcode::stmatrix: case opcode::movmatrix: {
            // m8n8 names no third size, so the last entry must still be 0; m8n8k4 is refused.
            const bool shape = in.shape[0] == 8 && in.shape[1] == 8 && in.shape[2] == 0;
            if (!in.has(m_sync) || !in.has(m_aligned) || !shape || in.types[0] != type::b16 || in.types[1] != type::none)
                return fail("this form is not supported (.sync.aligned.m8n8 of .b16): " + in.text);
            if (in.op == opcode::movmatrix) {
                if (!in.has(m_trans)) return fail("movmatrix is .trans: " + in.text);
                return count(2, 2);
            }
            if (in.where != space::shared) return fail("ldmatrix and stmatrix address shared memory: " + in.text);
            if (!count(2, 2)) return false;
            // ldmatrix writes registers and names them first, while stmatrix names its address
            // first, so the two positions swap.
            const operand& regs = in.ops[in.op == opcode::ldmatrix ? 0 : 1];
            const operand& at = in.ops[in.op == opcode::ldmatrix ? 1 : 0];
            if (at.kind != operand::address) return fail("ldmatrix and stmatrix take an [address]: " + in.text);
            if (regs.kind != operand::vector || regs.elements.size() != in.vector ||
                std::find(regs.elements.begin(), regs.elements.end(), -1) != regs.elements.end())
                return fail("a vector of " + std::to_string(in.vector) + " registers is expected in: " + in.text);
            return true;
        }
        case opcode::vote: case opcode::redux: case opcode::match:
            return typed() && count(3, 3);
        case opcode::shfl: return typed() && count(5, 5);
        case opcode::atom: return typed() && count(3, 4) && in.ops[1].kind == operand::address;
        case opcode::red: return typed() && count(2, 2) && in.ops[0].kind == operand::address;
        case opcode::ld: case opcode::ldu: {
            const std::size_t k = in.has(m_cache_hint) ? 3 : 2;  // then a cache policy
            return typed() && count(k, k) && (in.ops[1].kind == operand::address || fail("ld reads from [address]"));
        }
        case opcode::st: {
            const std::size_t k = in.has(m_cache_hint) ? 3 : 2;
            return typed() && count(k, k) && (in.ops[0].kind == operand::address || fail("st writes to [address]"));
        }
        case opcode::createpolicy: return typed() && count(2, 4);
        case opcode::setmaxnreg: return count(1, 1);
        case opcode::applypriority: case opcode::discard:
            return count(2, 2) && (in.ops[0].kind == operand::address || fail("this instruction takes [address], size"));
        case opcode::getctarank: return typed() && count(2, 2);
        case opcode::mad: case opcode::madc: case opcode::mad24: case opcode::fma: case opcode::bfe: case opcode::fns:
        case opcode::selp: case opcode::slct: case opcode::prmt: case opcode::shf: case opcode::dp4a:
        case opcode::dp2a:
            return typed() && count(4, 4);
        case opcode::bfi: case opcode::lop3: return typed() && count(5, 5);
        case opcode::bmsk:
            return typed() && count(3, 3) && (in.has(m_clamp) || in.has(m_wrap) || fail("bmsk takes .clamp or .wrap"));
        case opcode::setp: case opcode::set:
            if (in.word == op_word::none) return fail("a comparison is missing in: " + in.text);
            // A second operation word, as in setp.lt.and.s32 p, a, b, c, calls for a fourth
            // operand to combine with the comparison.
            return typed() && count(in.word2 == op_word::none ? 3 : 4, in.word2 == op_word::none ? 3 : 4);
        case opcode::cvt: {
            // A pair from two f32 (cvt.rn.f16x2.f32 d, hi, lo) takes three.
            const type d = in.types[0];
            const bool pair = d == type::f16x2 || d == type::bf16x2 || d == type::e4m3x2 || d == type::e5m2x2;
            return typed() && count(2, pair && in.types[1] == type::f32 ? 3 : 2);
        }
        case opcode::mov: case opcode::cvta: case opcode::isspacep: case opcode::abs:
        case opcode::neg: case opcode::popc: case opcode::clz: case opcode::bfind: case opcode::brev:
        case opcode::not_: case opcode::cnot: case opcode::rcp: case opcode::sqrt: case opcode::rsqrt:
        case opcode::ex2: case opcode::lg2: case opcode::sin: case opcode::cos: case opcode::tanh:
        case opcode::testp:
            return typed() && count(2, 2);
        // Two-source instructions such as add, min and shl end up here: a type, a destination and
        // two sources.
        default:
            return typed() && count(3, 3);
        }
    }

    // A view and not a copy, so the text must outlive the parser.
    std::string_view s_;
    std::size_t p_ = 0;
    program_code& out_;
    // The innermost scope is last. Each maps a name, with at most one leading '%' of its doubled
    // spelling, to an index in register_types.
    std::vector<std::map<std::string, std::int32_t>> scopes_;
    std::map<std::string, std::int64_t> labels_;
    // Label name to the places that wait for its target, each an index in code and an operand
    // position. run() fills them in.
    std::map<std::string, std::vector<std::pair<std::size_t, std::size_t>>> pending_labels_;
    std::map<std::size_t, std::string> label_names_;  // the current instruction's label operands, by position
    std::size_t current_ = 0;  // the position of the operand being read
};

}  // namespace

// Matches the types and shape against the supported combinations and works out the register counts
// from them. A refused form gives an empty result.
mma_registers mma_form(const instruction& in)
{
    if (in.op != opcode::mma || !in.has(m_sync) || !in.has(m_aligned) || !in.has(m_row_col)) return {};
    const int m = in.shape[0], n = in.shape[1], k = in.shape[2];
    const type d = in.types[0], a = in.types[1], b = in.types[2], c = in.types[3];
    // The two 16-bit formats cannot be mixed within one mma, whereas s8 with u8, and e4m3 with
    // e5m2, can be.
    const bool halves = (a == type::f16 && b == type::f16) || (a == type::bf16 && b == type::bf16);
    const bool bytes = (a == type::s8 || a == type::u8) && (b == type::s8 || b == type::u8);
    const bool fp8 = (a == type::e4m3 || a == type::e5m2) && (b == type::e4m3 || b == type::e5m2);
    // The accumulators: f32, or f16 for f16 inputs; s32 for bytes.
    const bool float_accumulators = (d == type::f32 || (d == type::f16 && a == type::f16)) && c == d;
    bool shaped = false;
    int element_bits = 0;
    if (halves && float_accumulators) shaped = m == 16 && n == 8 && (k == 8 || k == 16), element_bits = 16;
    else if (a == type::tf32 && b == type::tf32 && d == type::f32 && c == type::f32)
        shaped = m == 16 && n == 8 && (k == 4 || k == 8), element_bits = 32;
    else if (a == type::f64 && b == type::f64 && d == type::f64 && c == type::f64)
        shaped = m == 8 && n == 8 && k == 4, element_bits = 64;
    else if (fp8 && d == type::f32 && c == type::f32)
        shaped = m == 16 && n == 8 && k == 32, element_bits = 8;
    else if (bytes && d == type::s32 && c == type::s32)
        shaped = (m == 16 && n == 8 && (k == 16 || k == 32)) || (m == 8 && n == 8 && k == 16), element_bits = 8;
    // satfinite is accepted for the byte forms alone. Rounding by rz, rm or rp is refused, while
    // rn passes.
    if (!shaped || (in.has(m_satfinite) && !bytes) || (in.mods & (m_rz | m_rm | m_rp))) return {};
    // Each thread holds a 32nd of each matrix, in registers of 32 bits (64 for f64).
    const int register_bits = element_bits == 64 ? 64 : 32;
    const int accumulator_bits = d == type::f16 ? 16 : element_bits == 64 ? 64 : 32;
    mma_registers r;
    // Evaluated left to right, with divisions that come out even for the shapes accepted above.
    // m16n8k16 of bf16 with f32 accumulators gives a = 8 * 16 / 32 = 4, b = 4 * 16 / 32 = 2 and c
    // = d = 4. m8n8k4 of f64 gives 1, 1 and 2. f16 accumulators sit two to a register, so 4
    // becomes 2.
    r.a = m * k / 32 * element_bits / register_bits;
    r.b = k * n / 32 * element_bits / register_bits;
    r.c = r.d = m * n / 32 * accumulator_bits / register_bits;
    return r;
}

// Operands take registers 0 upwards in the order of their constraints, and the parser numbers the
// text's own registers after them. An unsupported constraint returns at once, before the text is
// looked at.
program_code parse(std::string_view text, std::string_view constraints)
{
    program_code out;
    // The constraints: [=+][&]letter, comma-separated.
    for (std::size_t b = 0; b < constraints.size();) {
        std::size_t e = constraints.find(',', b);
        if (e == std::string_view::npos) e = constraints.size();
        std::string_view c = constraints.substr(b, e - b);
        b = e + 1;
        // A bare letter is read only, '=' makes it write only and '+' both. '&' is skipped without
        // effect on either flag, so "=&r" is write only.
        bool write = false, read = true;
        while (!c.empty() && (c[0] == '=' || c[0] == '+' || c[0] == '&')) {
            if (c[0] == '=') write = true, read = false;
            if (c[0] == '+') write = true, read = true;
            c.remove_prefix(1);
        }
        static const std::pair<std::string_view, type> letters[] = {
            {"h", type::b16}, {"r", type::b32}, {"l", type::b64}, {"f", type::f32}, {"d", type::f64}, {"n", type::b64}};
        // The whole rest must be one letter of the table, so a choice such as "rn" is refused. An
        // n operand gets a 64-bit register like l.
        const type* t = find(letters, c);
        if (!t) {
            out.error = "the operand constraint \"" + std::string(c) + "\" is not supported (h, r, l, f, d or n)";
            return out;
        }
        // These lists grow together, so entry N of each describes operand %N. Only register_types
        // goes on growing, with the registers declared in the text.
        out.constraints.push_back(c[0]);
        out.writes.push_back(write);
        out.reads.push_back(read);
        out.register_types.push_back(*t);
    }
    // The parser works on out through a reference, so its code, registers and error message are in
    // place once run() returns.
    parser(text, out).run();
    return out;
}

// Looks at the first token only and parses nothing, so true does not mean that parse() will accept
// the text.
bool looks_like_ptx(std::string_view text)
{
    std::size_t p = 0;
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t' || text[p] == '\n' || text[p] == '\r')) ++p;
    // Text that is empty or holds only blanks is not PTX.
    if (p == text.size()) return false;
    if (text[p] == '{' || text[p] == '@' || text.substr(p, 4) == ".reg") return true;
    std::size_t e = p;
    while (e < text.size() && (is_name_char(text[e]) || text[e] == '.' || text[e] == ':')) ++e;
    const std::string_view mnemonic = text.substr(p, e - p);
    const std::size_t dot = mnemonic.find('.');
    // With no dot this is the whole word. A directive such as ".text" has its dot at 0, so head is
    // empty, the dotted test below passes it over and the answer is false.
    const std::string_view head = mnemonic.substr(0, dot);
    // x86 mnemonics have no dots, so any other dotted one is PTX (which an
    // unknown one is reported as, rather than passed to the assembler).
    if (dot != std::string_view::npos && dot > 0) return true;
    // The instructions that take no modifier (exit, ret and brkpt to be
    // refused by name rather than handed to the host's assembler).
    return head == "trap" || head == "nanosleep" || head == "pmevent" || head == "exit" || head == "ret" ||
           head == "brkpt";
}

}  // namespace daziduza2_cpu::ptx
