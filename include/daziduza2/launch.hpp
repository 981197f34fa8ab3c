// Kernel launch and the grid-stride loop, the two places where the backends
// differ in how kernels execute.
#pragma once

#include <daziduza2/runtime.hpp>

#include <new>
#include <utility>

namespace davorav {

// Launches `kernel` on a grid of `grid` blocks of `block` threads, no dynamic
// shared memory, default stream. Like <<<...>>> it does not report errors
// itself: they are pending for the next cudaGetLastError.
template <class... Params, class... Args>
inline void launch(void (*kernel)(Params...), dim3 grid, dim3 block, Args&&... args)
{
#if defined(DAZIDUZA2_BACKEND_CUDA)
#if defined(__CUDACC__)
    kernel<<<grid, block>>>(std::forward<Args>(args)...);
#else
    static_assert(sizeof(kernel) == 0, "davorav::launch must be called from a CUDA source file");
#endif
#else
    daziduza2_cpu::launch(kernel, grid, block, std::forward<Args>(args)...);
#endif
}

// Runs the grid-stride loop of the calling thread over [0, n): a per-thread
// copy of `state` gets init(gid) with the thread's global index, step(i) for
// i = gid, gid + stride, ... while i < n (stride = blockDim.x * gridDim.x), then
// finish(gid). Index arithmetic is 32-bit signed, so n plus the number of
// launched threads must stay below 2^31.
//
// On a GPU this is each thread's own loop. On the cpu backend the call made by
// the thread with threadIdx.x == 0 runs the loops of the whole block, row by
// row: each row visits consecutive elements, one per thread, and every thread
// still sees its own indices in increasing order; the calls of the other
// threads return at once. Each thread's results are the same as a GPU's, and
// memory is walked in order. A state must therefore touch only what belongs
// to its own thread.
template <class State>
__device__ inline void grid_stride(int n, const State& state)
{
#if defined(DAZIDUZA2_BACKEND_CUDA)
    const int gid = int(blockIdx.x * blockDim.x + threadIdx.x);
    const int stride = int(blockDim.x * gridDim.x);
    State s = state;
    s.init(gid);
    for (int i = gid; i < n; i += stride) s.step(i);
    s.finish(gid);
#else
    if (threadIdx.x != 0) return;
    constexpr int kRowBlock = 1024;
    const int threads = int(blockDim.x);
    const int base = int(blockIdx.x * blockDim.x);
    const long long stride = (long long)blockDim.x * gridDim.x;
    alignas(State) unsigned char storage[sizeof(State) * kRowBlock];
    State* s = reinterpret_cast<State*>(storage);
    for (int t = 0; t < threads; ++t) {
        new (s + t) State(state);
        s[t].init(base + t);
    }
    for (long long row = base; row < n; row += stride) {
        const int count = n - row < threads ? int(n - row) : threads;
        for (int t = 0; t < count; ++t) s[t].step(int(row) + t);
    }
    for (int t = 0; t < threads; ++t) {
        s[t].finish(base + t);
        s[t].~State();
    }
#endif
}

}  // namespace davorav
