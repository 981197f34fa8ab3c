// Kernels whose threads wait for each other other than at __syncthreads
// (cuda::barrier, memcpy_async, pipelines, latches, semaphores, atomic wait,
// __nanosleep), shared
// by the tests, which check them against host loops, and by the block
// replay, which compares their bytes with nvcc's code.
#pragma once

#include <daziduza2/runtime.hpp>

#include <cooperative_groups.h>
#include <cuda/atomic>
#include <cuda/barrier>
#include <cuda/latch>
#include <cuda/pipeline>
#include <cuda/semaphore>

#include <new>

#ifdef __CUDACC__
#pragma nv_diag_suppress static_var_with_dynamic_init  // a __shared__ barrier is set by init
#endif

// In a named namespace: see block_kernels.hpp.
namespace dztest {

namespace barrier_cg = cooperative_groups;

constexpr int kBarrierThreads = 96;
constexpr int kBarrierPhases = 4;

// Counts the phases it completes; run by each phase's last arrival.
struct count_phases {
    int* phases;
    __device__ void operator()() noexcept { ++*phases; }
};

// Every phase, each thread writes its slot and reads its neighbour's after
// the barrier; the odd phases split arrive from wait with work between.
// In the last phase the upper half arrives and drops out; the lower half
// then completes one phase more on its own.
__global__ void barrier_phases_kf(const int* in, int* out, int* phases_seen)
{
    using block_barrier = cuda::barrier<cuda::thread_scope_block, count_phases>;
    __shared__ block_barrier bar;
    __shared__ int slots[2][kBarrierThreads];
    __shared__ int phases;
    const int t = int(threadIdx.x), n = int(blockDim.x);
    if (t == 0) {
        phases = 0;
        init(&bar, n, count_phases{&phases});
    }
    __syncthreads();
    int acc = in[blockIdx.x * blockDim.x + t];
    for (int p = 0; p < kBarrierPhases; ++p) {
        slots[p % 2][t] = acc;
        if (p % 2 == 0) {
            bar.arrive_and_wait();
        } else {
            block_barrier::arrival_token token = bar.arrive();
            acc *= 3;  // work of its own while the others arrive
            bar.wait(cuda::std::move(token));
            acc /= 3;
        }
        acc += slots[p % 2][(t + 1) % n];
    }
    if (t >= n / 2) {
        bar.arrive_and_drop();
    } else {
        bar.arrive_and_wait();  // the phase the upper half dropped out of
        slots[0][t] = acc;
        bar.arrive_and_wait();  // completed by the lower half alone
        acc += slots[0][(t + 1) % (n / 2)];
    }
    out[blockIdx.x * blockDim.x + t] = acc;
    if (t == 0) phases_seen[blockIdx.x] = phases;
}

// A block copies its tile into shared memory with memcpy_async bound to a
// barrier, and each thread reads another's element after the wait.
__global__ void barrier_copy_kf(const float* in, float* out)
{
    __shared__ cuda::barrier<cuda::thread_scope_block> bar;
    __shared__ float tile[kBarrierThreads];
    const barrier_cg::thread_block block = barrier_cg::this_thread_block();
    if (block.thread_rank() == 0) init(&bar, block.size());
    block.sync();
    cuda::memcpy_async(block, tile, in + blockIdx.x * kBarrierThreads, cuda::aligned_size_t<16>(sizeof tile), bar);
    bar.arrive_and_wait();
    const unsigned t = block.thread_rank();
    out[blockIdx.x * kBarrierThreads + t] = tile[kBarrierThreads - 1 - t] * 2.0f;
}

// Each thread streams its column through a two-stage pipeline of its own:
// the next row's copy is committed before the current row is used.
__global__ void thread_pipeline_kf(const int* in, int rows, int* out)
{
    __shared__ int stage[2][kBarrierThreads];
    const int t = int(threadIdx.x);
    cuda::pipeline<cuda::thread_scope_thread> pipe = cuda::make_pipeline();
    int sum = 0;
    pipe.producer_acquire();
    cuda::memcpy_async(&stage[0][t], &in[t], sizeof(int), pipe);
    pipe.producer_commit();
    for (int r = 0; r < rows; ++r) {
        if (r + 1 < rows) {
            pipe.producer_acquire();
            cuda::memcpy_async(&stage[(r + 1) % 2][t], &in[(r + 1) * kBarrierThreads + t], sizeof(int), pipe);
            pipe.producer_commit();
        }
        if (r + 1 < rows) cuda::pipeline_consumer_wait_prior<1>(pipe);
        else cuda::pipeline_consumer_wait_prior<0>(pipe);
        sum = sum * 3 + stage[r % 2][t];
        pipe.consumer_release();
    }
    out[t] = sum;
}

// The first warp produces rows into a two-stage block pipeline; the other
// threads consume them, each summing its column of every row.
__global__ void block_pipeline_kf(const int* in, int rows, int* out)
{
    constexpr int kStages = 2, kProducers = 32, kConsumers = kBarrierThreads - kProducers;
    __shared__ cuda::pipeline_shared_state<cuda::thread_scope_block, kStages> state;
    __shared__ int stage[kStages][kConsumers];
    const barrier_cg::thread_block block = barrier_cg::this_thread_block();
    const int t = int(block.thread_rank());
    const bool producer = t < kProducers;
    cuda::pipeline<cuda::thread_scope_block> pipe = cuda::make_pipeline(block, &state, size_t(kProducers));
    int sum = 0;
    for (int r = 0; r < rows; ++r) {
        if (producer) {
            pipe.producer_acquire();
            for (int c = t; c < kConsumers; c += kProducers)
                cuda::memcpy_async(&stage[r % kStages][c], &in[r * kConsumers + c], sizeof(int), pipe);
            pipe.producer_commit();
        } else {
            pipe.consumer_wait();
            sum = sum * 3 + stage[r % kStages][t - kProducers];
            pipe.consumer_release();
        }
    }
    if (!producer) out[t - kProducers] = sum;
}

// Thread 0 waits for the block's last thread twice: through an atomic's
// wait, then in a spin loop with __nanosleep; the last thread sets each flag
// only after thread 0 has written what it reads.
__global__ void block_waits_kf(int* out)
{
    __shared__ int flags[2];
    __shared__ int handoff;
    const int t = int(threadIdx.x), last = int(blockDim.x) - 1;
    if (t == 0) flags[0] = flags[1] = 0, handoff = 0;
    __syncthreads();
    if (t == 0) {
        cuda::atomic_ref<int, cuda::thread_scope_block> first(flags[0]);
        first.wait(0, cuda::std::memory_order_acquire);
        handoff += first.load(cuda::std::memory_order_relaxed);
        cuda::atomic_ref<int, cuda::thread_scope_block>(flags[1]).store(handoff, cuda::std::memory_order_release);
    } else if (t == last) {
        cuda::atomic_ref<int, cuda::thread_scope_block> first(flags[0]);
        handoff = 40;
        first.store(2, cuda::std::memory_order_release);
        first.notify_all();
        while (cuda::atomic_ref<int, cuda::thread_scope_block>(flags[1]).load(cuda::std::memory_order_acquire) == 0)
            __nanosleep(100);
        out[blockIdx.x] = handoff + cuda::atomic_ref<int, cuda::thread_scope_block>(flags[1]).load();
    }
}

// A latch that the block counts down before any thread reads another's
// value; a semaphore of 3 permits around a count of the threads holding
// one; a binary semaphore as the lock of a plain sum. They have no default
// constructors, so thread 0 makes them in shared storage. out[n] is the sum,
// out[n + 1] whether at most 3 threads ever held a permit at once.
__global__ void latch_and_semaphores_kf(const int* in, int* out)
{
    using block_latch = cuda::latch<cuda::thread_scope_block>;
    using permits_semaphore = cuda::counting_semaphore<cuda::thread_scope_block, 3>;
    using lock_semaphore = cuda::binary_semaphore<cuda::thread_scope_block>;
    __shared__ __align__(16) unsigned char latch_bytes[sizeof(block_latch)];
    __shared__ __align__(16) unsigned char permits_bytes[sizeof(permits_semaphore)];
    __shared__ __align__(16) unsigned char lock_bytes[sizeof(lock_semaphore)];
    __shared__ int values[kBarrierThreads];
    __shared__ int holders, most_holders, sum;
    auto* written = reinterpret_cast<block_latch*>(latch_bytes);
    auto* permits = reinterpret_cast<permits_semaphore*>(permits_bytes);
    auto* lock = reinterpret_cast<lock_semaphore*>(lock_bytes);
    const int t = int(threadIdx.x), n = int(blockDim.x);
    if (t == 0) {
        new (written) block_latch(n);
        new (permits) permits_semaphore(3);
        new (lock) lock_semaphore(1);
        holders = most_holders = sum = 0;
    }
    __syncthreads();
    const int v = in[blockIdx.x * blockDim.x + t];
    values[t] = v;
    written->count_down();
    permits->acquire();
    atomicMax(&most_holders, atomicAdd(&holders, 1) + 1);
    atomicSub(&holders, 1);
    permits->release();
    lock->acquire();
    sum += v;
    lock->release();
    written->wait();
    out[blockIdx.x * (blockDim.x + 2) + t] = values[(t + 1) % n];
    __syncthreads();
    if (t == 0) {
        out[blockIdx.x * (blockDim.x + 2) + n] = sum;
        out[blockIdx.x * (blockDim.x + 2) + n + 1] = most_holders <= 3;
    }
}

// Thread 0 of each block of a cooperative grid writes its slot, and after a
// device-scope barrier in global memory reads the next block's, three
// times; a second arrival per phase keeps the slots from being overwritten
// while a block still reads. `bar` points at zeroed memory of 64 bytes.
// With C linkage: the barrier's type is each library's own, and so would be
// the mangled names.
extern "C" __global__ void grid_barrier_phases_kf(cuda::barrier<cuda::thread_scope_device>* bar, int* slots, int* out)
{
    barrier_cg::grid_group grid = barrier_cg::this_grid();
    if (grid.thread_rank() == 0) init(bar, gridDim.x);
    grid.sync();
    for (int p = 0; p < 3; ++p) {
        if (threadIdx.x == 0) {
            slots[blockIdx.x] = int(blockIdx.x) * 10 + p;
            bar->arrive_and_wait();
            out[p * gridDim.x + blockIdx.x] = slots[(blockIdx.x + 1) % gridDim.x];
            bar->arrive_and_wait();
        }
        __syncthreads();
    }
}

}  // namespace dztest
