// Threads of a block that wait for each other other than at __syncthreads:
// cuda::barrier (phases, split arrive and wait, drops, a completion
// function), memcpy_async into shared memory, pipelines of thread and block
// scope, a latch and semaphores, atomic wait, and a spin loop with
// __nanosleep. Each is checked
// against a host loop; the same source builds for a GPU, where the tests
// skip without one.
#include "barrier_kernels.hpp"
#include "test_support.hpp"

#include <vector>

namespace {

using davorav::launch;
using dztest::read_back;
using namespace dztest;
// The sizes come from the kernels' header, so the host loops below use the same thread and phase
// counts as the device code.
constexpr int kThreads = kBarrierThreads;
constexpr int kPhases = kBarrierPhases;

TEST(Barriers, PhasesSplitArrivalsDropsAndCompletion)
{
    DZ_REQUIRE_DEVICE();
    constexpr int blocks = 3;
    std::vector<int> in(blocks * kThreads);
    // Spreads the inputs over -50 to 50, so neighbouring threads hold different values and a read
    // of the wrong slot changes the result.
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = int(i * 37 % 101) - 50;
    dztest::device_buffer<int> d_in(in), out(blocks * kThreads), phases(blocks);
    launch(barrier_phases_kf, dztest::launch_config(blocks, dim3(kThreads)), d_in.ptr, out.ptr, phases.ptr);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    std::vector<int> want(in.size());
    for (int b = 0; b < blocks; ++b) {
        // Two buffers are needed because a phase reads only values of the phase before. Updated in
        // place, the last thread would add thread 0's new value: from 1, 2, 3 a phase must give 3,
        // 5, 4.
        std::vector<int> acc(in.begin() + b * kThreads, in.begin() + (b + 1) * kThreads), next(kThreads);
        for (int p = 0; p < kPhases; ++p) {
            for (int t = 0; t < kThreads; ++t) next[t] = acc[t] + acc[(t + 1) % kThreads];
            acc.swap(next);
        }
        // One more round for the lower half alone, whose neighbours now wrap at kThreads / 2. The
        // upper half of next still holds an older phase, which is why the next line takes those
        // threads from acc.
        for (int t = 0; t < kThreads / 2; ++t) next[t] = acc[t] + acc[(t + 1) % (kThreads / 2)];
        for (int t = 0; t < kThreads; ++t) want[b * kThreads + t] = t < kThreads / 2 ? next[t] : acc[t];
    }
    EXPECT_EQ(read_back(out), want);
    // Each block must report two phases more than the kPhases rounds of the loop above.
    EXPECT_EQ(read_back(phases), std::vector<int>(blocks, kPhases + 2));
}

TEST(Barriers, CopiesThroughBarriersAndPipelines)
{
    DZ_REQUIRE_DEVICE();
    {
        constexpr int blocks = 4;
        std::vector<float> in(blocks * kThreads);
        // Multiples of a quarter, and their doubles, are exact floats at this size, so the results
        // can be compared for equality.
        for (std::size_t i = 0; i < in.size(); ++i) in[i] = float(i) * 0.25f - 7.0f;
        dztest::device_buffer<float> d_in(in), out(blocks * kThreads);
        launch(barrier_copy_kf, dztest::launch_config(blocks, dim3(kThreads)), d_in.ptr, out.ptr);
        ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
        // Each block's slice comes back reversed and doubled.
        std::vector<float> want(in.size());
        for (int b = 0; b < blocks; ++b)
            for (int t = 0; t < kThreads; ++t) want[b * kThreads + t] = in[b * kThreads + kThreads - 1 - t] * 2.0f;
        EXPECT_EQ(read_back(out), want);
    }
    const int rows = 7;
    for (const bool block_scope : {false, true}) {
        // The block-scope case has 32 columns fewer than the block has threads; both buffers and
        // the host loop follow this width, while the launch keeps all kThreads.
        const int columns = block_scope ? kThreads - 32 : kThreads;
        std::vector<int> in(rows * columns);
        for (std::size_t i = 0; i < in.size(); ++i) in[i] = int(i * 13 % 17) - 8;
        dztest::device_buffer<int> d_in(in), out(columns);
        launch(block_scope ? block_pipeline_kf : thread_pipeline_kf, dztest::launch_config(1, dim3(kThreads)), d_in.ptr,
               rows, out.ptr);
        ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess) << block_scope;
        // The fold depends on the order of the rows: 1 then 2 gives 5, but 2 then 1 gives 7, so
        // rows taken out of turn show up. With inputs from -8 to 8 and seven rows, it stays within
        // 8744 either way.
        std::vector<int> want(columns, 0);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) want[c] = want[c] * 3 + in[r * columns + c];
        EXPECT_EQ(read_back(out), want) << block_scope;
    }
}

TEST(Barriers, ThreadsWaitForBlockMatesThroughAtomicsAndSleep)
{
    DZ_REQUIRE_DEVICE();
    // Part of a warp, one thread more than a warp of 32, and eight full warps. The expected 84 is
    // the same for all three.
    for (const unsigned threads : {2u, 33u, 256u}) {
        dztest::device_buffer<int> out(std::vector<int>(5, 0));
        launch(block_waits_kf, dztest::launch_config(5, dim3(threads)), out.ptr);
        ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess) << threads;
        EXPECT_EQ(read_back(out), std::vector<int>(5, 84)) << threads;
    }
}

TEST(Barriers, LatchAndSemaphores)
{
    DZ_REQUIRE_DEVICE();
    constexpr int blocks = 3;
    std::vector<int> in(blocks * kThreads);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = int(i * 29 % 113) - 56;
    dztest::device_buffer<int> d_in(in), out(blocks * (kThreads + 2));
    launch(latch_and_semaphores_kf, dztest::launch_config(blocks, dim3(kThreads)), d_in.ptr, out.ptr);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    // The layout per block is kThreads values, each the input of the next thread round the block,
    // then the sum of the block's inputs, then a 1.
    std::vector<int> want;
    for (int b = 0; b < blocks; ++b) {
        int sum = 0;
        for (int t = 0; t < kThreads; ++t) want.push_back(in[b * kThreads + (t + 1) % kThreads]), sum += in[b * kThreads + t];
        want.push_back(sum);
        want.push_back(1);
    }
    EXPECT_EQ(read_back(out), want);
}

TEST(Barriers, DeviceScopeBarrierAcrossACooperativeGrid)
{
    DZ_REQUIRE_DEVICE();
    int cooperative = 0;
    ASSERT_EQ(cudaDeviceGetAttribute(&cooperative, cudaDevAttrCooperativeLaunch, 0), cudaSuccess);
    if (!cooperative) GTEST_SKIP() << "the device has no cooperative launches";
    constexpr unsigned blocks = 4;
    static_assert(sizeof(cuda::barrier<cuda::thread_scope_device>) <= 64, "the barrier fits its buffer");
    // Raw device memory for the barrier, which must be visible to all blocks and so cannot sit in
    // shared memory. It starts zeroed and is passed to the kernel as a barrier pointer.
    dztest::device_buffer<unsigned char> bar(std::vector<unsigned char>(64, 0));
    // No expected value is negative, so a slot of out that was never written shows as -1.
    dztest::device_buffer<int> slots(std::vector<int>(blocks, -1)), out(std::vector<int>(3 * blocks, -1));
    // A barrier across the grid needs all blocks resident at once, which only a cooperative launch
    // promises; otherwise running blocks could wait for ones not yet started. The config holds
    // only a pointer to the attribute, so the attribute must live until the launch call.
    cudaLaunchAttribute attribute{};
    attribute.id = cudaLaunchAttributeCooperative;
    attribute.val.cooperative = 1;
    cudaLaunchConfig_t config = dztest::launch_config(blocks, dim3(64));
    config.attrs = &attribute;
    config.numAttrs = 1;
    launch(grid_barrier_phases_kf, config, reinterpret_cast<cuda::barrier<cuda::thread_scope_device>*>(bar.ptr), slots.ptr,
           out.ptr);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    // One row per phase, in which block b expects its right neighbour's number times 10 plus the
    // phase: block 0 in phase 1 gets 11, and block 3 in phase 2 wraps to block 0 and gets 2.
    std::vector<int> want;
    for (int p = 0; p < 3; ++p)
        for (unsigned b = 0; b < blocks; ++b) want.push_back(int((b + 1) % blocks) * 10 + p);
    EXPECT_EQ(read_back(out), want);
}

#if defined(DAZIDUZA2_BACKEND_CPU)
// A block-scope barrier that waits for one arrival more than the block has,
// and an atomic wait that no thread ends while the others sit at
// __syncthreads.
__global__ void barrier_never_completes_kf(int* out)
{
    __shared__ cuda::barrier<cuda::thread_scope_block> bar;
    if (threadIdx.x == 0) init(&bar, blockDim.x + 1);
    // Keeps the other threads from arriving before thread 0 has set the barrier up, so the missing
    // arrival is the only reason for the hang: 64 threads arrive where 65 are expected.
    __syncthreads();
    bar.arrive_and_wait();
    out[threadIdx.x] = 1;
}

__global__ void wait_never_ends_kf(int* out)
{
    __shared__ int flag;
    if (threadIdx.x == 0) flag = 0;
    __syncthreads();
    // wait(0) returns only once flag differs from 0, and no thread changes it. The others need
    // thread 0 at their __syncthreads, so neither side can go on.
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
        {
            dztest::device_buffer<int> out(64);
            launch(kernel, dztest::launch_config(2, dim3(64)), out.ptr);
            // The launch itself returns no verdict here; the failure is read when the host
            // synchronises.
            EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorLaunchFailure);
        }  // freed before the reset, which would leave its free an error
        // Resets the device after the failed launch, before the next kernel or a later test uses
        // it.
        cudaDeviceReset();
        // Reading the last error also clears it, so this expected failure is not left for later
        // calls to find.
        cudaGetLastError();
    }
#endif
}

}  // namespace
