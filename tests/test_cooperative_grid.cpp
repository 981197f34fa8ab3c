// Cooperative launches: every block resident at once, so a kernel can wait
// for the whole grid with cooperative_groups::this_grid().sync(). Each
// kernel is checked against a plain host loop; the same source builds for a
// GPU, where without one the tests skip.
#include "grid_kernels.hpp"
#include "test_support.hpp"

#include <daziduza2/launch.hpp>

#include <cooperative_groups.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

using davorav::launch;
using namespace dztest;

std::vector<long long> host_stencil(std::vector<long long> a, int steps)
{
    std::vector<long long> b(a.size());
    const std::size_t n = a.size();
    for (int s = 0; s < steps; ++s) {
        for (std::size_t i = 0; i < n; ++i) {
            const long long left = i > 0 ? a[i - 1] : 0, right = i + 1 < n ? a[i + 1] : 0;
            b[i] = (left + 2 * a[i] + 3 * right + s) % 1000003;
        }
        a.swap(b);
    }
    return a;
}

// The largest cooperative grid of `block` threads, as a program sizes it.
int largest_cooperative_grid(void (*kernel)(long long*, long long*, int, int), int block)
{
    int per_multiprocessor = 0, device = 0;
    cudaDeviceProp prop{};
    EXPECT_EQ(cudaOccupancyMaxActiveBlocksPerMultiprocessor(&per_multiprocessor, kernel, block, 0), cudaSuccess);
    EXPECT_EQ(cudaGetDevice(&device), cudaSuccess);
    EXPECT_EQ(cudaGetDeviceProperties(&prop, device), cudaSuccess);
    return per_multiprocessor * prop.multiProcessorCount;
}

TEST(CooperativeGrid, ReductionAcrossBlocksThroughTheArgumentArray)
{
    DZ_REQUIRE_DEVICE();
    int cooperative = 0;
    ASSERT_EQ(cudaDeviceGetAttribute(&cooperative, cudaDevAttrCooperativeLaunch, 0), cudaSuccess);
    ASSERT_EQ(cooperative, 1);
    const int n = 100003, blocks = 6, threads = 96;
    std::vector<int> values(n);
    for (int i = 0; i < n; ++i) values[std::size_t(i)] = (i * 7919) % 1009 - 500;
    dztest::device_buffer<int> in(values);
    dztest::device_buffer<long long> partial(std::vector<long long>(blocks, -1)), total(std::vector<long long>(1, -1));
    dztest::device_buffer<unsigned long long> info(std::vector<unsigned long long>(blocks * 4, 99));
    int count = n;
    void* args[] = {&in.ptr, &count, &partial.ptr, &total.ptr, &info.ptr};
    ASSERT_EQ(cudaLaunchCooperativeKernel(grid_sum_kf, dim3(blocks), dim3(threads), args, 0, nullptr), cudaSuccess);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    std::vector<long long> got;
    total.read(got);
    EXPECT_EQ(got[0], std::accumulate(values.begin(), values.end(), 0LL));
    std::vector<unsigned long long> facts;
    info.read(facts);
    for (unsigned b = 0; b < unsigned(blocks); ++b) {
        EXPECT_EQ(facts[b * 4 + 0], 1u) << "is_valid, block " << b;
        EXPECT_EQ(facts[b * 4 + 1], unsigned(blocks));
        EXPECT_EQ(facts[b * 4 + 2], unsigned(blocks * threads));
        EXPECT_EQ(facts[b * 4 + 3], b * unsigned(threads)) << "thread_rank of the block's first thread";
    }

    // Not a cooperative launch: the grid group says it is not valid.
    launch(grid_validity_kf, dztest::launch_config(1, dim3(32)), info.ptr);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    info.read(facts);
    EXPECT_EQ(facts[0], 0u);
}

TEST(CooperativeGrid, StepsSeparatedByGridBarriersInALargeGrid)
{
    DZ_REQUIRE_DEVICE();
    const int n = 5000, steps = 24, threads = 64;
    std::vector<long long> start(n);
    for (int i = 0; i < n; ++i) start[std::size_t(i)] = (i * 104729LL) % 1000003;
    const std::vector<long long> want = host_stencil(start, steps);
    const int largest = largest_cooperative_grid(stencil_steps_kf, threads);
    ASSERT_GT(largest, 0);
    // Every thread of the grid keeps a stack (two memory mappings on the cpu
    // backend, and a megabyte of trace under ThreadSanitizer), so on a
    // machine with many cores the grid stays below the system's limits.
#if defined(__SANITIZE_THREAD__)
    const int blocks = std::min(largest, 8);
#else
    const int blocks = std::min(largest, 16384 / threads);
#endif

    // Through the launch attribute, in a grid as large as the device holds
    // (on this machine).
    dztest::device_buffer<long long> a(start), b(std::vector<long long>(n, 0));
    cudaLaunchAttribute attribute{};
    attribute.id = cudaLaunchAttributeCooperative;
    attribute.val.cooperative = 1;
    cudaLaunchConfig_t config = dztest::launch_config(unsigned(blocks), dim3(threads));
    config.attrs = &attribute;
    config.numAttrs = 1;
    ASSERT_EQ(cudaLaunchKernelEx(&config, stencil_steps_kf, a.ptr, b.ptr, n, steps), cudaSuccess);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    std::vector<long long> got;
    a.read(got);
    EXPECT_EQ(got, want);

    // One block more does not fit: the launch fails at once, runs nothing,
    // and leaves no error behind.
    dztest::device_buffer<long long> untouched(start);
    config.gridDim = dim3(unsigned(largest) + 1);
    EXPECT_EQ(cudaLaunchKernelEx(&config, stencil_steps_kf, untouched.ptr, b.ptr, n, steps), cudaErrorCooperativeLaunchTooLarge);
    EXPECT_EQ(cudaGetLastError(), cudaErrorCooperativeLaunchTooLarge);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    untouched.read(got);
    EXPECT_EQ(got, start);
}

__global__ void add_kf(int* out, int value, const int* addend) { out[threadIdx.x] = value + addend[threadIdx.x]; }

// cudaLaunchKernel reads its arguments from the array, typed by the kernel.
TEST(CooperativeGrid, LaunchKernelWithAnArgumentArray)
{
    DZ_REQUIRE_DEVICE();
    dztest::device_buffer<int> out(std::vector<int>(8, 0)), addend(std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8});
    int value = 100;
    void* args[] = {&out.ptr, &value, &addend.ptr};
    ASSERT_EQ(cudaLaunchKernel(add_kf, dim3(1), dim3(8), args, 0, nullptr), cudaSuccess);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    std::vector<int> got;
    out.read(got);
    EXPECT_EQ(got, (std::vector<int>{101, 102, 103, 104, 105, 106, 107, 108}));
}

#if defined(DAZIDUZA2_BACKEND_CPU)
// Block 1 returns before the barrier the others wait at.
__global__ void early_return_kf(int* out)
{
    if (blockIdx.x == 1) return;
    cg::this_grid().sync();
    out[blockIdx.x] = 1;
}
// Block 2 traps while the others wait at the barrier.
__global__ void trap_while_others_wait_kf(int* out)
{
    if (blockIdx.x == 2 && threadIdx.x == 5) __trap();
    cg::this_grid().sync();
    out[blockIdx.x] = 1;
}
#endif

// Where a GPU would hang (a block that never reaches the barrier, or a grid
// barrier in a launch that is not cooperative) or fault, the launch fails
// with cudaErrorLaunchFailure, which stays until a device reset.
TEST(CooperativeGrid, BarriersThatCannotCompleteFailTheLaunch)
{
#if !defined(DAZIDUZA2_BACKEND_CPU)
    GTEST_SKIP() << "a grid barrier that cannot complete hangs a GPU";
#else
    struct Case {
        const char* what;
        void (*kernel)(int*);
        bool cooperative;
    };
    const Case cases[] = {{"a block returns early", early_return_kf, true},
                          {"a block traps", trap_while_others_wait_kf, true},
                          {"not a cooperative launch", early_return_kf, false}};
    for (const Case& c : cases) {
        {
            dztest::device_buffer<int> out(std::vector<int>(4, 0));
            void* args[] = {&out.ptr};
            if (c.cooperative)
                ASSERT_EQ(cudaLaunchCooperativeKernel(c.kernel, dim3(4), dim3(32), args), cudaSuccess) << c.what;
            else
                ASSERT_EQ(cudaLaunchKernel(c.kernel, dim3(4), dim3(32), args), cudaSuccess) << c.what;
            EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorLaunchFailure) << c.what;
            EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorLaunchFailure) << c.what;
        }
        cudaDeviceReset();
        cudaGetLastError();
    }
    EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
#endif
}

}  // namespace
