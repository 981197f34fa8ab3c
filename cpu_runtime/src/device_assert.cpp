// assert() and __trap() inside kernels: the failed assertion is printed as a
// GPU prints it and the launch fails (cudaErrorAssert, cudaErrorLaunchFailure)
// instead of ending the process.
//
// The C library's assert macro calls __assert_fail; a definition here is
// linked ahead of the C library's, so it also sees asserts in code compiled
// before the runtime header was included. Outside kernels it does what the C
// library does.
#include "internal.hpp"

#include <assert.h>
#include <errno.h>

#include <cstdio>
#include <cstdlib>

extern "C" void __assert_fail(const char* assertion, const char* file, unsigned int line,
                              const char* function) noexcept
{
    using daziduza2_cpu::internal::kernel_escape;
    if (kernel_escape != nullptr) {
        std::fprintf(stderr, "%s:%u: %s: block: [%u,%u,%u], thread: [%u,%u,%u] Assertion `%s` failed.\n", file, line,
                     function, blockIdx.x, blockIdx.y, blockIdx.z, threadIdx.x, threadIdx.y, threadIdx.z, assertion);
        daziduza2_cpu::internal::escape_kernel(cudaErrorAssert);
    }
    std::fprintf(stderr, "%s: %s:%u: %s: Assertion `%s' failed.\n", program_invocation_short_name, file, line,
                 function, assertion);
    std::fflush(stderr);
    std::abort();
}

void daziduza2_cpu::detail::trap()
{
    using daziduza2_cpu::internal::kernel_escape;
    if (kernel_escape != nullptr) {
        std::fprintf(stderr, "__trap() in block: [%u,%u,%u], thread: [%u,%u,%u]\n", blockIdx.x, blockIdx.y, blockIdx.z,
                     threadIdx.x, threadIdx.y, threadIdx.z);
        daziduza2_cpu::internal::escape_kernel(cudaErrorLaunchFailure);
    }
    std::abort();
}
