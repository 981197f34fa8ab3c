// The fuzz target of the .cu rewrite and its inline PTX parser, which read
// the user's sources at build time: any text must rewrite without a crash or
// a sanitizer report, and keep every line where it was. The input's first
// line is also taken as a statement's operand constraints and the rest as
// its PTX text.
#include <cuda_source_rewrite.hpp>
#include <ptx_program.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto rewritten =
        daziduza2_cpu::rewrite::rewrite_cuda_source(text, daziduza2_cpu::rewrite::options{"fuzz.cu", false});
    // The prologue's #line adds one line; nothing else may add or remove one.
    const auto lines = [](std::string_view s) { return std::count(s.begin(), s.end(), '\n'); };
    if (lines(rewritten.text) != lines(text) + 1) {
        std::fprintf(stderr, "the rewrite moved lines: %zd in, %zd out\n", std::size_t(lines(text)), std::size_t(lines(rewritten.text)));
        std::abort();
    }
    const std::size_t first = std::min(text.find('\n'), text.size());
    const auto parsed = daziduza2_cpu::ptx::parse(text.substr(first == text.size() ? first : first + 1), text.substr(0, first));
    // Every register an instruction names is in the register file.
    for (const auto& in : parsed.code)
        for (const auto& o : in.ops)
            if (o.index >= 0 && std::size_t(o.index) >= parsed.register_types.size() && o.kind != daziduza2_cpu::ptx::operand::label &&
                o.kind != daziduza2_cpu::ptx::operand::special)
                std::abort();
    return 0;
}
