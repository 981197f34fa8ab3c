// CPU stand-in for the part of the CUDA runtime and toolchain that daziduza2
// relies on. Kernels are ordinary C++ functions run on a pool of host threads.
//
// Execution model:
//  - Blocks of one launch run in parallel on the pool; the threads of one block
//    run one after another, in order of (z, y, x), on the host thread that owns
//    the block. A launch returns when every block has finished, so it is complete
//    by the next synchronising call. A kernel body
//    may call skip_rest_of_block() once it has done its whole block's work;
//    the block's remaining threads are then not invoked (davorav::grid_stride
//    does this).
//  - threadIdx, blockIdx, blockDim and gridDim are thread-local to the host
//    thread that runs the kernel body.
//  - __syncthreads, shared memory, streams, events and atomics are not provided:
//    a kernel that needs them does not compile here.
//  - Every error a call returns is also recorded in the calling host thread's
//    pending-error slot, which cudaGetLastError returns and resets.
//  - Device memory is host memory tracked by the stand-in: copies and frees of
//    addresses that are not live device allocations fail and touch nothing, and
//    a launch given a non-null pointer argument that is not device memory fails
//    with cudaErrorIllegalAddress and runs nothing.
//  - kDeviceCount emulated devices; the current device belongs to the calling
//    host thread.
#pragma once

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#define __host__
#define __device__
#define __global__
#define __forceinline__ inline __attribute__((always_inline))

struct uint3 {
    unsigned int x, y, z;
};

struct dim3 {
    unsigned int x, y, z;
    constexpr dim3(unsigned int vx = 1, unsigned int vy = 1, unsigned int vz = 1) : x(vx), y(vy), z(vz) {}
};

// Constant-initialised inline variables: every translation unit reads them
// directly, without a TLS wrapper call.
inline thread_local uint3 threadIdx = {0, 0, 0};
inline thread_local uint3 blockIdx = {0, 0, 0};
inline thread_local dim3 blockDim = {1, 1, 1};
inline thread_local dim3 gridDim = {1, 1, 1};

enum cudaError_t {
    cudaSuccess = 0,
    cudaErrorInvalidValue = 1,
    cudaErrorMemoryAllocation = 2,
    cudaErrorInvalidConfiguration = 9,
    cudaErrorInvalidDevicePointer = 17,
    cudaErrorInvalidMemcpyDirection = 21,
    cudaErrorNoDevice = 100,
    cudaErrorInvalidDevice = 101,
    cudaErrorIllegalAddress = 700,
};
typedef cudaError_t cudaError;

enum cudaMemcpyKind {
    cudaMemcpyHostToHost = 0,
    cudaMemcpyHostToDevice = 1,
    cudaMemcpyDeviceToHost = 2,
    cudaMemcpyDeviceToDevice = 3,
};

cudaError_t cudaMalloc(void** devPtr, std::size_t size);
template <class T>
inline cudaError_t cudaMalloc(T** devPtr, std::size_t size)
{
    return cudaMalloc(reinterpret_cast<void**>(devPtr), size);
}
cudaError_t cudaFree(void* devPtr);
cudaError_t cudaMemcpy(void* dst, const void* src, std::size_t count, cudaMemcpyKind kind);
cudaError_t cudaDeviceSynchronize();
cudaError_t cudaGetLastError();
cudaError_t cudaPeekAtLastError();
const char* cudaGetErrorString(cudaError_t error);
const char* cudaGetErrorName(cudaError_t error);
cudaError_t cudaGetDevice(int* device);
cudaError_t cudaSetDevice(int device);
cudaError_t cudaGetDeviceCount(int* count);

namespace daziduza2_cpu {

inline constexpr int kDeviceCount = 2;
inline constexpr unsigned int kMaxThreadsPerBlock = 1024;

// Test hooks: the next `count` device allocations after `skip` successful ones
// fail with cudaErrorMemoryAllocation.
void inject_malloc_failures(int skip, int count = 1);
// The same for cudaMemcpy, which then fails with cudaErrorInvalidValue.
void inject_memcpy_failures(int skip, int count = 1);
// Number of live device allocations (all devices).
std::size_t live_allocations();
// True when [p, p + bytes) lies inside one live device allocation.
bool is_device_range(const void* p, std::size_t bytes);
// Device that holds the allocation containing p, or -1.
int device_of(const void* p);

namespace detail {

// Set by a kernel whose thread (0, 0, 0) has done the whole block's work; the
// launcher then does not invoke the block's other threads.
inline thread_local bool block_done = false;

using block_body = void (*)(const void* context);

// Validates the configuration, then runs `body` once per thread of the grid on
// the device pool. Records and returns the launch error.
cudaError_t run_grid(dim3 grid, dim3 block, block_body body, const void* context);
// Records `error` as the pending error of the calling thread.
cudaError_t record(cudaError_t error);

template <class T>
inline bool pointer_argument_ok(const T& arg)
{
    if constexpr (std::is_pointer_v<T>) {
        return arg == nullptr || is_device_range(static_cast<const void*>(arg), 1);
    } else {
        return true;
    }
}

}  // namespace detail

// Called from a kernel body: the calling block's remaining threads are not run.
inline void skip_rest_of_block() { detail::block_done = true; }

// Launches `kernel` on grid x block with `args` converted to the kernel's
// parameter types, as a <<<grid, block>>> launch would.
template <class... Params, class... Args>
inline void launch(void (*kernel)(Params...), dim3 grid, dim3 block, Args&&... args)
{
    static_assert(sizeof...(Params) == sizeof...(Args), "wrong number of kernel arguments");
    using Bound = std::tuple<void (*)(Params...), std::decay_t<Params>...>;
    const Bound bound(kernel, static_cast<std::decay_t<Params>>(std::forward<Args>(args))...);
    const bool pointers_ok = std::apply(
        [](auto, const auto&... a) { return (detail::pointer_argument_ok(a) && ...); }, bound);
    if (!pointers_ok) {
        detail::record(cudaErrorIllegalAddress);
        return;
    }
    detail::run_grid(
        grid, block,
        [](const void* ctx) {
            // Each thread gets its own copy of the arguments, as on a device.
            Bound copy = *static_cast<const Bound*>(ctx);
            std::apply([](auto k, auto&... a) { k(a...); }, copy);
        },
        &bound);
}

}  // namespace daziduza2_cpu
