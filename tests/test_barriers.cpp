// Threads of a block that wait for each other other than at __syncthreads:
// cuda::barrier (phases, split arrive and wait, drops, a completion
// function), memcpy_async into shared memory, pipelines of thread and block
// scope, atomic wait, and a spin loop with __nanosleep. Each is checked
// against a host loop; the same source builds for a GPU, where the tests
// skip without one.
#include "test_support.hpp"

#include <cooperative_groups.h>
#include <cuda/atomic>
#include <cuda/barrier>
#include <cuda/pipeline>

#include <numeric>
#include <vector>

#ifdef __CUDACC__
#pragma nv_diag_suppress static_var_with_dynamic_init  // a __shared__ barrier is set by init
#endif

namespace {

namespace cg = cooperative_groups;
using davorav::launch;
using dztest::read_back;

constexpr int kThreads = 96;
constexpr int kPhases = 4;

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
    __shared__ int slots[2][kThreads];
    __shared__ int phases;
    const int t = int(threadIdx.x), n = int(blockDim.x);
    if (t == 0) {
        phases = 0;
        init(&bar, n, count_phases{&phases});
    }
    __syncthreads();
    int acc = in[blockIdx.x * blockDim.x + t];
    for (int p = 0; p < kPhases; ++p) {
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

TEST(Barriers, PhasesSplitArrivalsDropsAndCompletion)
{
    DZ_REQUIRE_DEVICE();
    constexpr int blocks = 3;
    std::vector<int> in(blocks * kThreads);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = int(i * 37 % 101) - 50;
    dztest::device_buffer<int> d_in(in), out(blocks * kThreads), phases(blocks);
    launch(barrier_phases_kf, dztest::launch_config(blocks, dim3(kThreads)), d_in.ptr, out.ptr, phases.ptr);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    std::vector<int> want(in.size());
    for (int b = 0; b < blocks; ++b) {
        std::vector<int> acc(in.begin() + b * kThreads, in.begin() + (b + 1) * kThreads), next(kThreads);
        for (int p = 0; p < kPhases; ++p) {
            for (int t = 0; t < kThreads; ++t) next[t] = acc[t] + acc[(t + 1) % kThreads];
            acc.swap(next);
        }
        for (int t = 0; t < kThreads / 2; ++t) next[t] = acc[t] + acc[(t + 1) % (kThreads / 2)];
        for (int t = 0; t < kThreads; ++t) want[b * kThreads + t] = t < kThreads / 2 ? next[t] : acc[t];
    }
    EXPECT_EQ(read_back(out), want);
    EXPECT_EQ(read_back(phases), std::vector<int>(blocks, kPhases + 2));
}

// A block copies its tile into shared memory with memcpy_async bound to a
// barrier, and each thread reads another's element after the wait.
__global__ void barrier_copy_kf(const float* in, float* out)
{
    __shared__ cuda::barrier<cuda::thread_scope_block> bar;
    __shared__ float tile[kThreads];
    const cg::thread_block block = cg::this_thread_block();
    if (block.thread_rank() == 0) init(&bar, block.size());
    block.sync();
    cuda::memcpy_async(block, tile, in + blockIdx.x * kThreads, cuda::aligned_size_t<16>(sizeof tile), bar);
    bar.arrive_and_wait();
    const unsigned t = block.thread_rank();
    out[blockIdx.x * kThreads + t] = tile[kThreads - 1 - t] * 2.0f;
}

// Each thread streams its column through a two-stage pipeline of its own:
// the next row's copy is committed before the current row is used.
__global__ void thread_pipeline_kf(const int* in, int rows, int* out)
{
    __shared__ int stage[2][kThreads];
    const int t = int(threadIdx.x);
    cuda::pipeline<cuda::thread_scope_thread> pipe = cuda::make_pipeline();
    int sum = 0;
    pipe.producer_acquire();
    cuda::memcpy_async(&stage[0][t], &in[t], sizeof(int), pipe);
    pipe.producer_commit();
    for (int r = 0; r < rows; ++r) {
        if (r + 1 < rows) {
            pipe.producer_acquire();
            cuda::memcpy_async(&stage[(r + 1) % 2][t], &in[(r + 1) * kThreads + t], sizeof(int), pipe);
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
    constexpr int kStages = 2, kProducers = 32, kConsumers = kThreads - kProducers;
    __shared__ cuda::pipeline_shared_state<cuda::thread_scope_block, kStages> state;
    __shared__ int stage[kStages][kConsumers];
    const cg::thread_block block = cg::this_thread_block();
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

TEST(Barriers, CopiesThroughBarriersAndPipelines)
{
    DZ_REQUIRE_DEVICE();
    {
        constexpr int blocks = 4;
        std::vector<float> in(blocks * kThreads);
        for (std::size_t i = 0; i < in.size(); ++i) in[i] = float(i) * 0.25f - 7.0f;
        dztest::device_buffer<float> d_in(in), out(blocks * kThreads);
        launch(barrier_copy_kf, dztest::launch_config(blocks, dim3(kThreads)), d_in.ptr, out.ptr);
        ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
        std::vector<float> want(in.size());
        for (int b = 0; b < blocks; ++b)
            for (int t = 0; t < kThreads; ++t) want[b * kThreads + t] = in[b * kThreads + kThreads - 1 - t] * 2.0f;
        EXPECT_EQ(read_back(out), want);
    }
    const int rows = 7;
    for (const bool block_scope : {false, true}) {
        const int columns = block_scope ? kThreads - 32 : kThreads;
        std::vector<int> in(rows * columns);
        for (std::size_t i = 0; i < in.size(); ++i) in[i] = int(i * 13 % 17) - 8;
        dztest::device_buffer<int> d_in(in), out(columns);
        launch(block_scope ? block_pipeline_kf : thread_pipeline_kf, dztest::launch_config(1, dim3(kThreads)), d_in.ptr,
               rows, out.ptr);
        ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess) << block_scope;
        std::vector<int> want(columns, 0);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) want[c] = want[c] * 3 + in[r * columns + c];
        EXPECT_EQ(read_back(out), want) << block_scope;
    }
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

TEST(Barriers, ThreadsWaitForBlockMatesThroughAtomicsAndSleep)
{
    DZ_REQUIRE_DEVICE();
    for (const unsigned threads : {2u, 33u, 256u}) {
        dztest::device_buffer<int> out(std::vector<int>(5, 0));
        launch(block_waits_kf, dztest::launch_config(5, dim3(threads)), out.ptr);
        ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess) << threads;
        EXPECT_EQ(read_back(out), std::vector<int>(5, 84)) << threads;
    }
}

#if defined(DAZIDUZA2_BACKEND_CPU)
// A block-scope barrier that waits for one arrival more than the block has,
// and an atomic wait that no thread ends while the others sit at
// __syncthreads.
__global__ void barrier_never_completes_kf(int* out)
{
    __shared__ cuda::barrier<cuda::thread_scope_block> bar;
    if (threadIdx.x == 0) init(&bar, blockDim.x + 1);
    __syncthreads();
    bar.arrive_and_wait();
    out[threadIdx.x] = 1;
}

__global__ void wait_never_ends_kf(int* out)
{
    __shared__ int flag;
    if (threadIdx.x == 0) flag = 0;
    __syncthreads();
    if (threadIdx.x == 0) cuda::atomic_ref<int, cuda::thread_scope_block>(flag).wait(0);
    else __syncthreads();
    out[threadIdx.x] = 1;
}
#endif

// On a GPU these hang; here the launch fails with cudaErrorLaunchFailure.
TEST(Barriers, WaitsThatCanNeverEndFailTheLaunch)
{
#if !defined(DAZIDUZA2_BACKEND_CPU)
    GTEST_SKIP() << "a wait that never ends hangs a GPU";
#else
    for (void (*kernel)(int*) : {barrier_never_completes_kf, wait_never_ends_kf}) {
        dztest::device_buffer<int> out(64);
        launch(kernel, dztest::launch_config(2, dim3(64)), out.ptr);
        EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorLaunchFailure);
        cudaDeviceReset();
        cudaGetLastError();
    }
#endif
}

}  // namespace
