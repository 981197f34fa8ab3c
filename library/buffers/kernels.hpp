// The buffer drivers' kernels: each runs one agent over the buffer. Included
// by the one source that launches them, so each is compiled once.
#pragma once

#include "agents.hpp"

// On the cpu backend the uniform fills, whose 32-bit multiplies SSE2 lacks,
// are also compiled for AVX2 and picked when the CPU has it; integer steps and
// exact conversions give the same bits either way.
// Not under ThreadSanitizer: the clones' resolver runs while the loader
// relocates the program, before the sanitizer's runtime is up, and its
// instrumented entry crashes there.
#if defined(DAZIDUZA2_BACKEND_CPU) && defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && \
    !defined(__SANITIZE_THREAD__)
#define DAZIDUZA2_AVX2_CLONE __attribute__((target_clones("avx2", "default")))
#else
#define DAZIDUZA2_AVX2_CLONE
#endif

namespace davorav {

template <class T>
__global__ void dbuff_setall_kf(T* buff, int n, T value)
{
    grid_stride(n, detail::setall_state<T>{buff, value});
}

template <class T>
__global__ void dbuff_sum_kf(T* buff, int n, T* slots)
{
    grid_stride(n, detail::sum_state<T>{buff, slots});
}

template <class T>
__global__ void dbuff_minmax_kf(T* buff, int n, T* maxima, T* minima)
{
    grid_stride(n, detail::minmax_state<T>{buff, maxima, minima, n});
}

DAZIDUZA2_AVX2_CLONE __global__ void dbuff_rand_dpr32_kf(float* buff, int n, int* seeds)
{
    grid_stride(n, detail::dpr32_uniform_state{buff, seeds});
}

__global__ void dbuff_rand_dpr32n_kf(float* buff, int n, int* seeds)
{
    grid_stride(n, detail::normal_random_state{buff, seeds, 0});
}

DAZIDUZA2_AVX2_CLONE __global__ void dbuff_rand_dpr64_kf(float* buff, int n, long* seeds)
{
    grid_stride(n, detail::dpr64_uniform_state{buff, seeds});
}

}  // namespace davorav
