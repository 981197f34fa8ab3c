// Source rewrite that lets CUDA sources build as C++ on the cpu backend.
//
//  - kernel<<<grid, block, bytes, stream>>>(args) becomes a call of
//    daziduza2_cpu::detail::chevron_launch with the launch's
//    cudaLaunchConfig_t. The kernel is called through its name inside a
//    generic lambda, so default arguments, deduced template parameters and
//    overloads resolve as they do at the original call; a second lambda
//    names the function, where the name and the arguments' types tell it.
//  - extern __shared__ T name[]; becomes a pointer to the launch's dynamic
//    shared memory (inside a function), or an object that converts to one
//    (at namespace scope).
//  - asm("PTX" : outputs : inputs) in a function becomes a static
//    daziduza2_cpu::inline_ptx run over the operands' values; a text the
//    stand-in cannot run becomes a GCC error pragma at the statement.
//
// Chevrons inside comments, strings and character literals are left alone,
// and so is operator<<<...> (a specialisation of operator<<). The rewrite
// never adds or removes a line: the output starts with a #line directive that
// names the original file, so diagnostics, __FILE__ and __LINE__ are the
// original's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace daziduza2_cpu::rewrite {

struct diagnostic {
    int line;  // 1-based, in the original file
    std::string message;
};

struct result {
    std::string text;
    std::vector<diagnostic> errors;  // launches the rewrite could not parse
};

struct options {
    std::string original_path;  // named by the #line directive
    // Begin with #include <cuda_runtime.h>, as nvcc does for a .cu file.
    bool include_runtime = false;
};

result rewrite_cuda_source(std::string_view source, const options& opts);

}  // namespace daziduza2_cpu::rewrite
