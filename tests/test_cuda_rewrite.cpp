// The source rewrite that lets .cu files build on the cpu backend: what it
// turns into launches, what it must leave alone, and that no line moves.
#include <cuda_source_rewrite.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

namespace {

using daziduza2_cpu::rewrite::options;
using daziduza2_cpu::rewrite::rewrite_cuda_source;

// The text is cut off inside the first lambda's body: call() appends the kernel's name, the
// forwarded arguments and the closing brace. Comparisons are exact, so the blank after the brace
// is part of the expected output.
const std::string kLaunch = "::daziduza2_cpu::detail::chevron_launch([=](auto&... daziduza2_args_) { ";
// Starts with a comma because it follows call()'s second lambda, and ends with an open
// parenthesis, which the caller must close after the configuration text, as launch() does.
const std::string kConfig = ", ::daziduza2_cpu::detail::chevron_config(";

// The call by name, and the lambda that names the function it reaches.
std::string call(const std::string& kernel)
{
    // The kernel's text goes in here once, and the result is used twice below, in the decltype and
    // in the return. With the direct call in the first lambda, one launch therefore spells its
    // kernel three times, which matters for a kernel name that spans lines.
    const std::string of =
        "::daziduza2_cpu::detail::kernel_of(::daziduza2_cpu::detail::best_match{}, daziduza2_types_, " + kernel + ")";
    return kLaunch + kernel + "(daziduza2_args_...); }, [=](auto daziduza2_types_) -> decltype(" + of +
           ") { return " + of + "; }";
}

// The rewritten text without its #line prologue.
std::string body(const std::string& source)
{
    // With false as the second option the text starts directly at the #line directive. With true
    // an #include of the runtime would come first and the prologue check below would fail, so the
    // test of that form calls the rewriter itself.
    const auto r = rewrite_cuda_source(source, options{"x.cu", false});
    // A non-fatal check, since gtest's ASSERT macros can't be used in a function that returns a
    // value. Sources that are meant to be rejected must not go through this helper.
    EXPECT_TRUE(r.errors.empty()) << source;
    const std::string prologue = "#line 1 \"x.cu\"\n";
    EXPECT_EQ(r.text.substr(0, prologue.size()), prologue);
    // The prologue is cut by length and not by search, so the check above is what proves that the
    // right text was removed.
    return r.text.substr(prologue.size());
}

// The kernel's arguments follow the configuration in the same call, so rest must bring its own
// comma and the final parenthesis: k<<<1, 1>>>(p); needs ", p);" while k<<<1, 1>>>(); needs just
// ");".
std::string launch(const std::string& kernel, const std::string& config, const std::string& rest)
{
    return call(kernel) + kConfig + config + ")" + rest;
}

TEST(CudaRewrite, LeavesChevronsOutsideLaunchesAlone)
{
    // Each entry must come back byte for byte. The raw string with delimiter x holds )" before its
    // real end, so a scan that stops there would see the remainder as code. In the last entry the
    // apostrophe of "it's" has no partner, and taking it for a character literal would swallow
    // what follows. The digit separators in 1'000'000 test the same confusion.
    const char* const untouched[] = {
        "// k<<<1, 1>>>(p);\n",
        "/* k<<<1, 1>>>(p);\n   still a comment */\n",
        "// a spliced comment \\\n k<<<1, 1>>>(p);\n",
        "const char* s = \"k<<<1, 1>>>(p)\";\n",
        "const char* s = \"escaped \\\" k<<<1, 1>>>(p)\";\n",
        "const char* r = R\"x(k<<<1, 1>>>(p) )\" still raw)x\";\n",
        "const char* u = u8R\"(k<<<1, 1>>>(p))\";\n",
        "char c = '<'; char d = '\"'; int n = 1'000'000;\n",
        "template <class T> std::ostream& operator<<<>(std::ostream&, const box<T>&);\n",
        "friend std::ostream& operator<<<T>(std::ostream&, const box<T>&);\n",
        "int shifted = a << b >> c;\n",
        "#include <vector>\n#if 0\nit's k<<<1, 1>>>(p) in an #if 0 with an apostrophe\n#endif\n",
    };
    // body() also expects an empty error list, so an entry that is left unchanged but reported as
    // unparsable still fails.
    for (const char* source : untouched) EXPECT_EQ(body(source), source);
}

TEST(CudaRewrite, TurnsLaunchesIntoCallsByName)
{
    // The expected text is a std::string because launch() assembles it at run time; the source can
    // stay a literal.
    struct Case {
        const char* source;
        std::string expected;
    };
    const Case cases[] = {
        {"k<<<g, b>>>(p, n);", launch("k", "g, b", ", p, n);")},
        {"k<<<1, 1>>>();", launch("k", "1, 1", ");")},
        {"k<<<1, 1>>>( /* none */ );", launch("k", "1, 1", " /* none */ );")},
        {"k<<<g, b, bytes, stream>>>(p);", launch("k", "g, b, bytes, stream", ", p);")},
        // Template kernels, and '>>' and '->' inside the configuration.
        {"reduce6<T, 512, true><<<plan->gridSize, std::min<int>(n, 512), smem>>>(in, out);",
         launch("reduce6<T, 512, true>", "plan->gridSize, std::min<int>(n, 512), smem", ", in, out);")},
        {"k<<<1, std::vector<std::vector<int>>::size_type(4)>>>(p);",
         launch("k", "1, std::vector<std::vector<int>>::size_type(4)", ", p);")},
        {"k<<<n, tile<tile<int>>>>>(p);", launch("k", "n, tile<tile<int>>", ", p);")},
        {"k<<<grid_for(n >> 8), 256>>>(p);", launch("k", "grid_for(n >> 8), 256", ", p);")},
        {"k<<<n >> 8, 256>>>(p);", launch("k", "n >> 8, 256", ", p);")},
        // Kernel expressions: qualified, global, subscripted, pointers, members.
        {"ns::detail::k<<<1, 1>>>(p);", launch("ns::detail::k", "1, 1", ", p);")},
        {"::k<<<1, 1>>>(p);", launch("::k", "1, 1", ", p);")},
        {"(*fp)<<<1, 1>>>(p);", launch("(*fp)", "1, 1", ", p);")},
        {"table[i + 1]<<<1, 1>>>(p);", launch("table[i + 1]", "1, 1", ", p);")},
        {"plan->kernel<<<1, 1>>>(p);", launch("plan->kernel", "1, 1", ", p);")},
        {"Ops<T>::template apply<T, 4><<<1, 1>>>(p);", launch("Ops<T>::template apply<T, 4>", "1, 1", ", p);")},
        {"if (ok) k<<<1, 1>>>(p); else return k<<<2, 2>>>(q);",
         "if (ok) " + launch("k", "1, 1", ", p);") + " else return " + launch("k", "2, 2", ", q);")},
        // Arguments that hold brackets, lambdas and literals with chevrons.
        {"k<<<1, 1>>>(f(a, b), v[2], [](int x) { return x; }(3), \">>>(\");",
         launch("k", "1, 1", ", f(a, b), v[2], [](int x) { return x; }(3), \">>>(\");")},
    };
    // The source is streamed into the failure message, as the cases share this one line and
    // couldn't be told apart by its number.
    for (const Case& c : cases) EXPECT_EQ(body(c.source), c.expected) << c.source;
}

// The argument-array launches get the kernel itself, whose type says how to
// read the arguments; other casts and calls stay as they are.
TEST(CudaRewrite, KernelsCastToVoidPointersForArrayLaunchesLoseTheCast)
{
    // Both sides are plain literals here, as these calls keep their names and no chevron call text
    // has to be assembled.
    struct Case {
        const char* source;
        const char* expected;
    };
    // Just the cast is deleted, not the blanks around it: "( (void *) k<float>" keeps the blank
    // before the cast and the one after it, hence the two blanks in the expected text. The last
    // four entries mark the limits: no cast at all, another function, a member that shares the
    // name, and a cast to void**, which is a different type.
    const Case cases[] = {
        {"cudaLaunchKernel((void*)k, g, b, args);", "cudaLaunchKernel(k, g, b, args);"},
        {"cudaLaunchKernel( (void *) k<float>, g, b, args, 0, s);", "cudaLaunchKernel(  k<float>, g, b, args, 0, s);"},
        {"cudaLaunchCooperativeKernel((const void*)ns::k, g, b, args);", "cudaLaunchCooperativeKernel(ns::k, g, b, args);"},
        {"cudaLaunchKernel(reinterpret_cast<void*>(&k), g, b, args);", "cudaLaunchKernel(&k, g, b, args);"},
        {"::cudaLaunchCooperativeKernel(static_cast<const void*>(f(x)), g, b, a);",
         "::cudaLaunchCooperativeKernel(f(x), g, b, a);"},
        {"cudaLaunchKernel(k, g, b, args);", "cudaLaunchKernel(k, g, b, args);"},
        {"cudaFuncGetAttributes(&attr, (void*)k);", "cudaFuncGetAttributes(&attr, (void*)k);"},
        {"launcher.cudaLaunchKernel((void*)k, g);", "launcher.cudaLaunchKernel((void*)k, g);"},
        {"cudaLaunchKernel((void**)k, g);", "cudaLaunchKernel((void**)k, g);"},
    };
    for (const Case& c : cases) EXPECT_EQ(body(c.source), c.expected) << c.source;
}

// A graph kernel node's function, cast to void*, is registered with its
// type; other assignments and casts stay as they are.
TEST(CudaRewrite, KernelNodeFunctionsCastToVoidPointersAreNamedByType)
{
    struct Case {
        const char* source;
        const char* expected;
    };
    // The handle call wraps the whole operand after the cast, including a leading & , template
    // arguments or a subscript. In (void*)k + 1 the cast is not the whole right-hand side, so
    // nothing changes. A bare func without '.' or '->', a comparison, and a cast to void** are
    // left alone as well.
    const Case cases[] = {
        {"p.func = (void *)reduce;", "p.func = ::daziduza2_cpu::kernel_handle(reduce);"},
        {"p->func = (void*)ns::k<float, 4>;", "p->func = ::daziduza2_cpu::kernel_handle(ns::k<float, 4>);"},
        {"p.func = (void*)&k;", "p.func = ::daziduza2_cpu::kernel_handle(&k);"},
        {"p.func = reinterpret_cast<void*>(&k<8>);", "p.func = ::daziduza2_cpu::kernel_handle(&k<8>);"},
        {"p.func = (const void*)table[i];", "p.func = ::daziduza2_cpu::kernel_handle(table[i]);"},
        {"p.func = (void*)k + 1;", "p.func = (void*)k + 1;"},
        {"p.func = f;", "p.func = f;"},
        {"func = (void*)k;", "func = (void*)k;"},
        {"p.func == (void*)k;", "p.func == (void*)k;"},
        {"p.func = (void**)k;", "p.func = (void**)k;"},
    };
    for (const Case& c : cases) EXPECT_EQ(body(c.source), c.expected) << c.source;
}

// A kernel's __cluster_dims__ goes, and a registration of the kernel's
// cluster follows its definition or declaration; a template kernel, or one
// in a class, keeps the attribute (whose macro stops the build).
TEST(CudaRewrite, ClusterDimsBecomeARegistrationAfterTheKernel)
{
    // Builds the expected registration. The number n makes the variable's name unique, so two
    // kernels in one source give ..._0_ and ..._1_. The leading blank is expected because the text
    // lands on the same line as the kernel's closing brace or semicolon, which keeps later lines
    // in place.
    const auto registration = [](int n, const char* kernel, const char* dims) {
        return " static const bool daziduza2_cluster_dims_" + std::to_string(n) +
               "_ = ::daziduza2_cpu::detail::register_cluster_dims(reinterpret_cast<const void*>(&" + kernel +
               "), dim3(" + dims + "));";
    };
    struct Case {
        std::string source;
        std::string expected;
    };
    // The attribute's text turns into as many spaces.
    const auto blank = [](const std::string& attribute) { return std::string(attribute.size(), ' '); };
    // The registration goes after the brace that ends the kernel, not after the first closing
    // brace: in the namespace case the inner if has its own pair. It also stays inside the
    // namespace, where the unqualified &k still names the kernel. A declaration is registered
    // after its semicolon.
    const Case cases[] = {
        {"__global__ void __cluster_dims__(2, 1, 1) k(int* p) { p[0] = 1; }",
         "__global__ void " + blank("__cluster_dims__(2, 1, 1)") + " k(int* p) { p[0] = 1; }" + registration(0, "k", "2, 1, 1")},
        {"__global__ void __cluster_dims__(W, 2) k(int* p);",
         "__global__ void " + blank("__cluster_dims__(W, 2)") + " k(int* p);" + registration(0, "k", "W, 2")},
        {"namespace a { __global__ void __cluster_dims__(2) k() { if (1) { } } }",
         "namespace a { __global__ void " + blank("__cluster_dims__(2)") + " k() { if (1) { } }" + registration(0, "k", "2") + " }"},
        {"__global__ void __cluster_dims__(2) k() {}\n__global__ void __cluster_dims__(4) m() {}",
         "__global__ void " + blank("__cluster_dims__(2)") + " k() {}" + registration(0, "k", "2") + "\n__global__ void " +
             blank("__cluster_dims__(4)") + " m() {}" + registration(1, "m", "4")},
        {"template <int N> __global__ void __cluster_dims__(2) k() {}",
         "template <int N> __global__ void __cluster_dims__(2) k() {}"},
        {"struct S { static __global__ void __cluster_dims__(2) k() {} };",
         "struct S { static __global__ void __cluster_dims__(2) k() {} };"},
    };
    for (const Case& c : cases) EXPECT_EQ(body(c.source), c.expected) << c.source;

    // The kernel's body is still rewritten, and no line moves.
    const std::string kernel = "__global__ void __cluster_dims__(2,\n 1, 1) k(int* p) {\n  child<<<1, 1>>>(p);\n}\n";
    // The attribute itself is split over two lines here, so blanking it has to leave its line
    // break behind.
    const std::string out = body(kernel);
    // This is the same text launch("child", "1, 1", ", p);") would give, searched for inside the
    // larger output.
    EXPECT_NE(out.find(call("child") + kConfig + "1, 1), p);"), std::string::npos) << out;
    // Both counts must be 4: one break within the attribute, one after the opening brace, one
    // after the launch and one at the end.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), std::count(kernel.begin(), kernel.end(), '\n'));
    // The dimensions read "2,", a line break, a blank and "1, 1" in the source. In the
    // registration the break becomes a blank, which gives two blanks in a row and keeps the
    // statement on the brace's line.
    EXPECT_NE(out.find("}" + registration(0, "k", "2,  1, 1")), std::string::npos) << out;
}

// The #line directive sets the numbering just once, at the top. After it, compiler messages and
// __LINE__ match the .cu file only as long as the rewrite neither adds nor drops a line break,
// which is what these cases pin down.
TEST(CudaRewrite, KeepsEveryLineWhereItWas)
{
    // Name on the line before <<<, configuration and arguments over lines,
    // comments in the gaps, and a launch in a macro with spliced lines.
    const std::string source =
        "void run(float* p)\n"
        "{\n"
        "    kernel /* name */\n"
        "        <<<blocks,\n"
        "           threads>>>\n"
        "        (p,\n"
        "         // the count\n"
        "         n);\n"
        "}\n"
        "#define LAUNCH(k, p) k<<<1, \\\n"
        "                         1>>>(p)\n"
        "int after = __LINE__;\n";
    const std::string out = body(source);
    // Checked apart from the exact comparison below, so that a failure shows at once whether lines
    // moved or merely the wording differs.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), std::count(source.begin(), source.end(), '\n'));
    // The name, "<<<", ">>>" and "(" are replaced each at its own place, and the comments and
    // breaks between them stay. That is why the configuration's comma starts the line on which
    // "<<<" stood, and a second comma stands in for the parenthesis before p. In the macro the
    // backslash must survive too, or the definition would end early.
    EXPECT_EQ(out,
              "void run(float* p)\n"
              "{\n    " +
                  call("kernel") + " /* name */\n" +
                  "        , ::daziduza2_cpu::detail::chevron_config(blocks,\n"
                  "           threads)\n"
                  "        , p,\n"
                  "         // the count\n"
                  "         n);\n"
                  "}\n"
                  "#define LAUNCH(k, p) " +
                  call("k") + kConfig + "1, \\\n" + "                         1), p)\n" +
                  "int after = __LINE__;\n");

    // A kernel's cast to void* over lines goes and its line breaks stay: in a
    // launch, in a macro, in a kernel node's function, and where an
    // unterminated quote pushes the closing parenthesis lines down.
    const std::pair<std::string, std::string> casts[] = {
        {"cudaLaunchKernel((void\n*)k, g, b, a);\n", "cudaLaunchKernel(\nk, g, b, a);\n"},
        {"cudaLaunchKernel(reinterpret_cast<void*>(\n  k\n), g, b, a);\n", "cudaLaunchKernel(\nk\n, g, b, a);\n"},
        {"#define L cudaLaunchKernel(reinterpret_cast<void*>( \\\n k), g, b, a)\nint x;\n",
         "#define L cudaLaunchKernel(\\\nk, g, b, a)\nint x;\n"},
        {"cudaLaunchKernel(reinterpret_cast<void*>('k), g);\n  x;\n)rest\n", "cudaLaunchKernel('k), g);\n  x;\nrest\n"},
        {"p.func = (void*)\n  k;\n", "p.func = \n::daziduza2_cpu::kernel_handle(k);\n"},
        {"p.func = reinterpret_cast<void*>(\n&k\n);\n", "p.func = \n\n::daziduza2_cpu::kernel_handle(&k);\n"},
    };
    // Blanks next to a removed cast may go, but breaks may not: "(\n  k\n)" becomes "\nk\n". For a
    // node's function the breaks move ahead of the wrapper instead, so "(\n&k\n)" gives two breaks
    // and then the handle call. In the entry with the lone quote the matching parenthesis is found
    // two lines further down, and just that character is removed there.
    for (const auto& [cast, expected] : casts) EXPECT_EQ(body(cast), expected) << cast;

    // A kernel expression over two lines is not repeated: the launch is
    // called by name only.
    const std::string split = "ns::\n  k<<<1, 1>>>(p);\n";
    // Spelling this name in the decltype and in the return as well would add two more line breaks
    // and push the following lines down. The placeholder type takes the place of the naming
    // lambda, and the output has the two breaks of the source.
    EXPECT_EQ(body(split), kLaunch + "ns::\n  k(daziduza2_args_...); }, ::daziduza2_cpu::detail::unnamed_kernel{}" +
                               kConfig + "1, 1), p);\n");
}

// The scope of the declaration chooses the form: in a function body it becomes a pointer to the
// launch's memory, outside one a static object that stands for the array.
TEST(CudaRewrite, DynamicSharedArraysBecomeTheLaunchsMemory)
{
    // The pointer itself is const, so the name can't be reassigned, much like the array it
    // replaces, while the elements remain writable.
    EXPECT_EQ(body("__global__ void k() {\n    extern __shared__ float cache[];\n}\n"),
              "__global__ void k() {\n    float* const cache = "
              "static_cast<float*>(::daziduza2_cpu::detail::dynamic_shared_memory());\n}\n");
    // The alignment specifier is dropped, with the nested parentheses of sizeof(T). The break
    // between the type and the name moves behind the finished declaration, which explains the
    // empty line in the expected text.
    EXPECT_EQ(body("template <class T> __global__ void k() {\n"
                   "    extern __shared__ __align__(sizeof(T)) unsigned char\n        raw[];\n}\n"),
              "template <class T> __global__ void k() {\n    unsigned char* const raw = "
              "static_cast<unsigned char*>(::daziduza2_cpu::detail::dynamic_shared_memory());\n\n}\n");
    // At namespace scope, also inside namespaces and extern "C" blocks.
    EXPECT_EQ(body("extern __shared__ float array[];\n"),
              "static ::daziduza2_cpu::dynamic_shared_array<float> array;\n");
    // Counting braces is not enough to recognise a function body: this declaration is two braces
    // deep and still at namespace scope.
    EXPECT_EQ(body("namespace a::b { extern \"C\" { extern __shared__ int s[]; } }\n"),
              "namespace a::b { extern \"C\" { static ::daziduza2_cpu::dynamic_shared_array<int> s; } }\n");
    // A sized extern __shared__ array is not the dynamic one.
    const auto r = rewrite_cuda_source("extern __shared__ float fixed[4];\n", options{"x.cu", false});
    // The rewriter is called directly because body() would fail on any error. The message is left
    // open; what counts is that the sized form is reported once.
    ASSERT_EQ(r.errors.size(), 1u);
}

TEST(CudaRewrite, UnrollPragmasTakeGccsSpelling)
{
    EXPECT_EQ(body("#pragma unroll\nfor (;;) {}\n"), "#pragma GCC unroll 32\nfor (;;) {}\n");
    // A literal count is carried over, and so is the indentation before the directive.
    EXPECT_EQ(body("  #pragma unroll 4\n"), "  #pragma GCC unroll 4\n");
    // A name in place of a number is not passed on; it gets the same 32 as the bare form.
    EXPECT_EQ(body("#pragma unroll kTile\n"), "#pragma GCC unroll 32\n");
    EXPECT_EQ(body("#pragma once\n"), "#pragma once\n");
}

// Replacing the word inside an existing attribute list would nest one __attribute__ in another,
// which does not compile. The kept cases therefore include a list with a blank before its
// parentheses, one where aligned(8) adds another level, and the [[gnu::...]] form.
TEST(CudaRewrite, NoinlineBecomesGccsAttributeUnlessItIsInsideOne)
{
    EXPECT_EQ(body("__device__ __noinline__ float f(float x);\n"),
              "__device__ __attribute__((noinline)) float f(float x);\n");
    // The macro's body is rewritten at its definition, so uses of NOINLINE need no treatment of
    // their own.
    EXPECT_EQ(body("#define NOINLINE __noinline__\n"), "#define NOINLINE __attribute__((noinline))\n");
    // GCC's own spelling, as libstdc++ writes it, stays.
    for (const char* kept : {"__attribute__((__noinline__)) void g();\n",
                             "__attribute__ ((always_inline, __noinline__)) void g();\n",
                             "__attribute__((aligned(8), __noinline__)) int x;\n",
                             "[[gnu::__noinline__]] void g();\n", "const char* s = \"__noinline__\";\n"})
        EXPECT_EQ(body(kept), kept);
}

TEST(CudaRewrite, ReportsWhatItCannotParseAtTheOriginalLine)
{
    struct Case {
        const char* source;
        int line;
    };
    // The four faults are a launch without an argument list, one without a kernel name, an
    // argument list that is never closed and a configuration without ">>>". In the unclosed ones
    // the scan can run on towards the end of the text, yet the line expected is the one where the
    // launch stands.
    const Case cases[] = {
        {"void f() {\n  k<<<1, 1>>>;\n}\n", 2},
        {"\n\n<<<1, 1>>>(p);\n", 3},
        {"void f() {\n\n  k<<<1, 1>>>(p;\n}\n", 3},
        {"void f() {\n  k<<<1, 1(p);\n}\n", 2},
    };
    for (const Case& c : cases) {
        const auto r = rewrite_cuda_source(c.source, options{"x.cu", false});
        // Exactly one error is wanted, so a single fault must not set off follow-up reports. It is
        // an ASSERT because the next line indexes the first element.
        ASSERT_EQ(r.errors.size(), 1u) << c.source;
        EXPECT_EQ(r.errors[0].line, c.line) << c.source;
    }
}

// In the first case %0 is a[i] and %1 the constant 4, so the value array has two slots and the
// constraints are joined as "+r,n". The reference o0_ lets a[i] be evaluated once although it is
// read before the run and written after it from slot 0. The do ... while (0) keeps the expansion a
// single statement that still takes the semicolon after the asm.
TEST(CudaRewrite, InlinePtxBecomesAProgramOverItsOperands)
{
    // Outputs are bound once, "+" ones read too, inputs converted, "n" ones
    // constant; the clobbers go.
    EXPECT_EQ(body("{ asm volatile(\"add.s32 %0, %0, %1;\" : \"+r\"(a[i]) : \"n\"(4) : \"memory\"); }\n"),
              "{ do { static const ::daziduza2_cpu::inline_ptx daziduza2_ptx_(\"add.s32 %0, %0, %1;\", \"+r,n\", "
              "__FILE__, __LINE__); auto&& daziduza2_ptx_o0_ = (a[i]); ::std::uint64_t daziduza2_ptx_v_[2] = "
              "{::daziduza2_cpu::ptx_in<'r'>(daziduza2_ptx_o0_), ::daziduza2_cpu::ptx_constant<(4)>()}; "
              "daziduza2_ptx_.run(daziduza2_ptx_v_); ::daziduza2_cpu::ptx_out<'r'>(daziduza2_ptx_o0_, "
              "daziduza2_ptx_v_[0]); } while (0); }\n");
    // A statement with no outputs, "::" for its empty output list.
    EXPECT_EQ(body("{ __asm__ __volatile__(\"st.global.u32 [%0], %1;\" :: \"l\"(p), \"r\"(v)); }\n"),
              "{ do { static const ::daziduza2_cpu::inline_ptx daziduza2_ptx_(\"st.global.u32 [%0], %1;\", \"l,r\", "
              "__FILE__, __LINE__); ::std::uint64_t daziduza2_ptx_v_[2] = {::daziduza2_cpu::ptx_in<'l'>(p), "
              "::daziduza2_cpu::ptx_in<'r'>(v)}; daziduza2_ptx_.run(daziduza2_ptx_v_); } while (0); }\n");
    // A text built with a macro is taken by its first literal, and checked
    // when it runs.
    const std::string built = body("{ asm(\"ld.global.nc.v4.\" KIND \" {%0, %1, %2, %3}, [%4];\" : \"=r\"(a), \"=r\"(b), "
                                   "\"=r\"(c), \"=r\"(d) : \"l\"(p)); }\n");
    // KIND is copied between the literals as it stands, for the preprocessor to expand later. The
    // operands give five constraints, the four outputs first.
    EXPECT_NE(built.find("daziduza2_ptx_(\"ld.global.nc.v4.\" KIND \" {%0, %1, %2, %3}, [%4];\", \"=r,=r,=r,=r,l\""),
              std::string::npos) << built;
    // A _Pragma in the output is how an unsupported instruction is reported. It must be absent
    // here, since the full text isn't known until the macro is expanded.
    EXPECT_EQ(built.find("_Pragma"), std::string::npos) << built;
    // Host assembly, a compiler barrier and a member named asm stay.
    const char* const untouched[] = {
        "void f() { asm volatile(\"pause\"); }\n",
        "void f() { asm volatile(\"\" ::: \"memory\"); }\n",
        "void f() { __asm__(\"rdtsc\" : \"=a\"(lo), \"=d\"(hi)); }\n",
        "asm(\"add.u32 x, x, 1;\");  // at namespace scope, the assembler's\n",
    };
    // The last entry reads like PTX but stands outside any function, where the generated do ...
    // while statement would not be valid.
    for (const char* source : untouched) EXPECT_EQ(body(source), source);
}

TEST(CudaRewrite, InlinePtxKeepsItsLinesAndReportsWhatCannotRun)
{
    // A template over lines, operands over lines, and a statement in a macro.
    const std::string source =
        "void f() { asm(\"{ .reg .pred p;\\n\\t\"\n"
        "    \"setp.ne.u32 p, %1, 0;\\n\\t\"\n"
        "    \"selp.u32 %0, 1, 0, p; }\"\n"
        "    : \"=r\"(r)\n"
        "    : \"r\"(x)); }\n"
        "#define LANE(r) asm(\"mov.u32 %0, %%laneid;\" \\\n"
        "                    : \"=r\"(r))\n"
        "int after = __LINE__;\n";
    const std::string out = body(source);
    // The template's breaks can't stay between its literals, which the next check expects on one
    // line, so this count proves that they come back elsewhere in the output.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), std::count(source.begin(), source.end(), '\n'));
    EXPECT_NE(out.find("daziduza2_ptx_(\"{ .reg .pred p;\\n\\t\" \"setp.ne.u32 p, %1, 0;\\n\\t\" \"selp.u32 %0, 1, 0, p; }\", \"=r,r\""),
              std::string::npos) << out;
    // Without the backslash the #define would end here and the lines after it would become
    // ordinary code.
    EXPECT_NE(out.find("} while (0)\\\n"), std::string::npos) << "the macro's splice is kept:\n" << out;
    EXPECT_NE(out.find("int after = __LINE__;"), std::string::npos);

    // What the stand-in cannot run becomes an error of the compiler at the
    // statement, where it is compiled.
    struct Case {
        // The message is looked for in the rewritten source, so it is written as it appears there.
        // A quote in it sits in a literal within the _Pragma's literal and is escaped twice,
        // giving three backslashes before the quote around q.
        const char* statement;
        const char* message;
    };
    const Case cases[] = {
        {"asm(\"tex.1d.v4.f32.s32 {%0, %0, %0, %0}, [%1, {%2}];\" : \"=f\"(a) : \"l\"(t), \"r\"(x));",
         "the instruction tex.1d.v4.f32.s32 is not supported"},
        {"asm(\"mbarrier.arrive.shared.b64 [%0];\" :: \"r\"(s));", "mbarrier takes its [address]"},
        {"asm(\"cp.async.bulk.shared::cluster.global.mbarrier::complete_tx::bytes [%0], [%1], 64;\" :: \"r\"(s), \"l\"(p));",
         "names its [mbarrier]"},
        {"asm(\"ldmatrix.sync.aligned.m8n8.x2.shared.b16 {%0}, [%1];\" : \"=r\"(a) : \"r\"(s));",
         "a vector of 2 registers is expected in: ldmatrix"},
        {"asm(\"ldmatrix.sync.aligned.m16n16.x1.trans.shared.b8 {%0}, [%1];\" : \"=r\"(a) : \"r\"(s));",
         "this form is not supported (.sync.aligned.m8n8 of .b16)"},
        // Volta's m8n8k4 of halves, and a column-major A.
        {"asm(\"mma.sync.aligned.m8n8k4.row.col.f32.f16.f16.f32 {%0,%0,%0,%0,%0,%0,%0,%0}, {%1,%1}, {%1,%1}, "
         "{%0,%0,%0,%0,%0,%0,%0,%0};\" : \"+f\"(x) : \"r\"(a));",
         "this mma form is not supported"},
        {"asm(\"mma.sync.aligned.m16n8k8.col.col.f32.f16.f16.f32 {%0,%0,%0,%0}, {%1,%1}, {%1}, {%0,%0,%0,%0};\" "
         ": \"+f\"(x) : \"r\"(a));",
         "the modifier .col of"},
        {"asm(\"mma.sync.aligned.m16n8k16.row.col.f32.bf16.bf16.f32 {%0,%0,%0,%0}, {%1,%1}, {%1,%1}, {%0,%0,%0,%0};\" "
         ": \"+f\"(x) : \"r\"(a));",
         "mma operand 2 must be a vector of 4 registers"},
        {"asm(\"add.s32 %0, %1;\" : \"=r\"(a) : \"r\"(b));", "wrong number of operands (2) in: add.s32 %0, %1;"},
        {"asm(\"add.s32 %0, %1, %2;\" : \"=r\"(a) : \"r\"(b));", "the operand %2 does not exist"},
        {"asm(\"mov.u32 %0, %%envreg3;\" : \"=r\"(a));", "the special register %envreg3 is not supported"},
        {"asm(\"add.s32 %0, %1, x;\" : \"=r\"(a) : \"r\"(b));", "unknown register x in: add.s32 %0, %1, x;"},
        {"asm(\"@p bra DONE;\");", "an unknown guard predicate p"},
        {"asm(\"{ .reg .pred p; @p bra DONE; }\");", "no label DONE"},
        {"asm(\"{ add.s32 %0, %0, 1;\" : \"+r\"(a));", "a '{' without its '}'"},
        {"asm(\"add.s32 %0, %0, 1;\" : \"+q\"(a));", "the operand constraint \\\\\\\"q\\\\\\\" is not supported"},
        {"asm(\"ld.global.nc.L1::no_allocate.v8.f32 %0, [%1];\" : \"=f\"(a) : \"l\"(p));", "the modifier .v8"},
        {"asm(\"prmt.b32.f5e %0, %1, %2, %3;\" : \"=r\"(a) : \"r\"(b), \"r\"(c), \"r\"(d));", "the modifier .f5e"},
        {"asm volatile(\"exit;\");", "the instruction exit is not supported"},
    };
    for (const Case& c : cases) {
        const std::string rewritten = body("{ " + std::string(c.statement) + " }\n");
        // rfind with position 0 can match only at the start, so this tests that the error opens
        // the block, ahead of any other generated text.
        EXPECT_EQ(rewritten.rfind("{ do { _Pragma(\"GCC error \\\"inline PTX: ", 0), 0u) << rewritten;
        EXPECT_NE(rewritten.find(c.message), std::string::npos) << c.statement << "\n" << rewritten;
    }
    // A constraint spelt with escapes goes back into a literal escaped, on
    // its line.
    const std::string odd = body("{ asm(\"add.s32 %0, %0, 1;\" : \"\\n+\\\"r\"(a)); }\n");
    // The constraint's value contains a real line feed. Written out raw it would break the literal
    // and make the count 2; written as \012 it leaves just the final one.
    EXPECT_EQ(std::count(odd.begin(), odd.end(), '\n'), 1) << odd;
    EXPECT_NE(odd.find("\"\\012+\\\"r\", __FILE__"), std::string::npos) << odd;
    // Named operands are GCC's, not nvcc's.
    const auto named = rewrite_cuda_source("{ asm(\"mov.u32 %0, 1;\" : [out] \"=r\"(a)); }\n", options{"x.cu", false});
    ASSERT_EQ(named.errors.size(), 1u);
    EXPECT_EQ(named.errors[0].message, "named asm operands are not supported on the cpu backend");
}

TEST(CudaRewrite, PrologueNamesTheOriginalAndIncludesTheRuntimeForCudaSources)
{
    // The three leading bytes are a UTF-8 byte order mark, which has to go because the prologue is
    // put in front of it. The path is written into a string literal, so its backslashes are
    // doubled and its quotes escaped. The #include comes before #line and therefore doesn't shift
    // the first source line from 1.
    const auto r = rewrite_cuda_source("\xEF\xBB\xBFint x;\n", options{"C:\\dir\\\"q\".cu", true});
    EXPECT_EQ(r.text, "#include <cuda_runtime.h>\n#line 1 \"C:\\\\dir\\\\\\\"q\\\".cu\"\nint x;\n");
}

}  // namespace
