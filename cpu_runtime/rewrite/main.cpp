// daziduza2-cu-rewrite <input> <output> <original-path> [--cuda-source]
//
// Writes the rewritten <input> to <output> (creating its directory), naming
// <original-path> in its #line directive; --cuda-source starts it with
// #include <cuda_runtime.h>, as nvcc does for a .cu file. An unchanged output
// is not touched, so files that include it are not rebuilt.
//
// A launch that cannot be parsed is reported as <original-path>:<line>. In a
// --cuda-source file it is an error (exit status 1). In any other file (a
// header, which the target may never include) it is a warning: the launch is
// left as it was, and a compile that includes the file fails at that line.
#include "cuda_source_rewrite.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

bool read_file(const std::filesystem::path& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    out = text.str();
    return !in.bad();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4 || argc > 5 || (argc == 5 && std::strcmp(argv[4], "--cuda-source") != 0)) {
        std::cerr << "usage: daziduza2-cu-rewrite <input> <output> <original-path> [--cuda-source]\n";
        return 2;
    }
    const std::filesystem::path input = argv[1], output = argv[2];
    std::string source;
    if (!read_file(input, source)) {
        std::cerr << "daziduza2-cu-rewrite: cannot read " << input.string() << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    daziduza2_cpu::rewrite::options opts;
    opts.original_path = argv[3];
    opts.include_runtime = argc == 5;
    const auto r = daziduza2_cpu::rewrite::rewrite_cuda_source(source, opts);
    const bool fatal = opts.include_runtime;
    for (const auto& e : r.errors)
        std::cerr << opts.original_path << ":" << e.line << (fatal ? ": error: " : ": warning: ") << "daziduza2: "
                  << e.message << "\n";
    if (fatal && !r.errors.empty()) return 1;

    std::string existing;
    if (read_file(output, existing) && existing == r.text) return 0;
    std::error_code ec;
    if (output.has_parent_path()) std::filesystem::create_directories(output.parent_path(), ec);
    // Write beside the output and rename, so a failed write never leaves half a file.
    const std::filesystem::path temporary = output.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << r.text;
        if (!out.flush()) {
            std::cerr << "daziduza2-cu-rewrite: cannot write " << temporary.string() << "\n";
            return 1;
        }
    }
    std::filesystem::rename(temporary, output, ec);
    if (ec) {
        std::cerr << "daziduza2-cu-rewrite: cannot write " << output.string() << ": " << ec.message() << "\n";
        std::filesystem::remove(temporary, ec);
        return 1;
    }
    return 0;
}
