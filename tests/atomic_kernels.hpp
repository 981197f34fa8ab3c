// Kernels of libcu++'s atomics, shared by the cuda::std tests, which check
// them against the host, and by the block replay, which runs nvcc's code for
// them and compares its bytes with the cpu backend's.
#pragma once

#include <daziduza2/runtime.hpp>

#include <cuda/atomic>
#include <cuda/std/atomic>

// In a named namespace, not an anonymous one: the replay finds the kernels
// by their symbols. Each program includes this header from one source file.
namespace dztest {

// A histogram in shared memory by block-scope references, added to the
// global one by device-scope references; and the extremes and sums of
// every value, of each type.
struct extremes {
    int min_int, max_int;
    float min_float, max_float;
    double sum;
    unsigned bits;
    long long count;
};

__global__ void atomic_refs_kf(const int* in, int n, unsigned* bins, extremes* e)
{
    __shared__ unsigned local[256];
    for (int b = int(threadIdx.x); b < 256; b += int(blockDim.x)) local[b] = 0;
    __syncthreads();
    const int stride = int(blockDim.x * gridDim.x);
    for (int i = int(blockIdx.x * blockDim.x + threadIdx.x); i < n; i += stride) {
        const int v = in[i];
        cuda::atomic_ref<unsigned, cuda::thread_scope_block>(local[v]).fetch_add(1u, cuda::std::memory_order_relaxed);
        cuda::atomic_ref<int, cuda::thread_scope_device>(e->min_int).fetch_min(v - 100);
        cuda::atomic_ref<int, cuda::thread_scope_device>(e->max_int).fetch_max(v - 100);
        cuda::atomic_ref<float, cuda::thread_scope_device>(e->min_float).fetch_min(float(v) * -0.5f);
        cuda::atomic_ref<float, cuda::thread_scope_device>(e->max_float).fetch_max(float(v) * 0.25f);
        cuda::atomic_ref<double, cuda::thread_scope_device>(e->sum).fetch_add(double(v));
        cuda::std::atomic_ref<unsigned>(e->bits) |= 1u << (v % 32);
        ++cuda::atomic_ref<long long, cuda::thread_scope_system>(e->count);
    }
    __syncthreads();
    for (int b = int(threadIdx.x); b < 256; b += int(blockDim.x))
        cuda::atomic_ref<unsigned, cuda::thread_scope_device>(bins[b]).fetch_add(local[b], cuda::memory_order_relaxed);
}

}  // namespace dztest
