// Kernels whose threads cooperate: barriers, shared memory, atomics and warp
// functions, each checked against a plain host loop. The same source builds
// for a GPU; without one the tests skip.
#include "block_kernels.hpp"
#include "tile_kernels.hpp"
#include "integer_cases.hpp"
#include "simd_cases.hpp"
#include "test_support.hpp"

#include <daziduza2/revov_random.hpp>

#include <cooperative_groups.h>
#include <cooperative_groups/memcpy_async.h>
#include <cooperative_groups/reduce.h>
#include <cooperative_groups/scan.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>
#include <cmath>
#include <vector>

namespace {

using davorav::launch;
using namespace dztest;

// Each block must leave the sum of its own slice of the input, so one launch yields as many
// partial sums as blocks. With 5000 values the four thread counts give 5000, 157, 20 and 5 blocks,
// from a block of a single thread up to 1024 threads.
TEST(BlockKernels, SharedMemoryTreeReduction)
{
    DZ_REQUIRE_DEVICE();
    for (const unsigned threads : {1u, 32u, 256u, 1024u}) {
        const int n = 5000;
        std::vector<int> values(n);
        // Values run from -50 to 50, so sums have mixed signs and stay far from the int range.
        for (int i = 0; i < n; ++i) values[std::size_t(i)] = (i * 37) % 101 - 50;
        // Rounds up so that the tail gets a block of its own: with 1024 threads, 5000 values need
        // 5 blocks, and the last one holds only 904.
        const unsigned blocks = (unsigned(n) + threads - 1) / threads;
        dztest::device_buffer<int> in(values), out(static_cast<int>(blocks));
        // The third launch_config argument is the size of the dynamic shared memory in bytes, here
        // one int per thread. It has to grow with the thread count, to 4096 bytes for 1024
        // threads.
        launch(tree_sum_kf, dztest::launch_config(blocks, dim3(threads), threads * sizeof(int)), in.ptr, out.ptr, n);
        ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess) << threads;
        const std::vector<int> partial = read_back(out);
        for (unsigned b = 0; b < blocks; ++b) {
            int want = 0;
            // The second condition stops the last block at the end of the input, where the slice
            // may be shorter than the thread count.
            for (unsigned k = 0; k < threads && b * threads + k < unsigned(n); ++k) want += values[b * threads + k];
            EXPECT_EQ(partial[b], want) << threads << " threads, block " << b;
        }
    }
}

// The matrix is neither square nor symmetric, so swapped dimensions or a wrong stride put elements
// in the wrong place. The entries are the numbers 0 to 6999, all distinct and exact in float,
// which makes a misplaced element visible.
TEST(BlockKernels, TiledTranspose)
{
    DZ_REQUIRE_DEVICE();
    const int rows = 100, cols = 70;
    std::vector<float> m(std::size_t(rows * cols));
    std::iota(m.begin(), m.end(), 0.0f);
    dztest::device_buffer<float> in(m), out(rows * cols);
    // The grid size of 0 is a placeholder; the next statement sets the real two-dimensional grid
    // before the launch.
    cudaLaunchConfig_t c = dztest::launch_config(0, dim3(kTile, 8));
    // Columns of the source give the grid's x and rows its y, both rounded up so that partial
    // tiles at the right and bottom edges are covered too.
    c.gridDim = dim3((cols + kTile - 1) / kTile, (rows + kTile - 1) / kTile);
    launch(transpose_kf, c, in.ptr, out.ptr, rows, cols);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    const std::vector<float> t = read_back(out);
    // The output has 70 rows of 100 elements, so its stride is rows, not cols. Element (2, 3) sits
    // at 2 * 70 + 3 = 143 in the source and at 3 * 100 + 2 = 302 in the result.
    for (int r = 0; r < rows; ++r)
        for (int k = 0; k < cols; ++k) ASSERT_EQ(t[std::size_t(k * rows + r)], m[std::size_t(r * cols + k)]) << r << "," << k;
}

// Multiplies two 45 x 45 matrices of small integers held in doubles and compares with the plain
// triple loop.
TEST(BlockKernels, TiledMatrixProduct)
{
    DZ_REQUIRE_DEVICE();
    const int n = 45;  // not a multiple of the tile
    std::vector<double> a(std::size_t(n * n)), b(std::size_t(n * n));
    // Entries lie in -5..5 and -6..6, so a sum of 45 products is at most 45 * 30 = 1350 in size.
    // Doubles hold such integers exactly, which lets the check demand equality whatever order the
    // kernel adds in.
    for (int i = 0; i < n * n; ++i) {
        a[std::size_t(i)] = double((i * 7) % 11 - 5);
        b[std::size_t(i)] = double((i * 5) % 13 - 6);
    }
    dztest::device_buffer<double> da(a), db(b), dc(n * n);
    cudaLaunchConfig_t c = dztest::launch_config(0, dim3(kMatTile, kMatTile));
    // Rounding up gives the leftover rows and columns their own blocks, so the kernel must cope
    // with tiles that reach past the matrix.
    c.gridDim = dim3((n + kMatTile - 1) / kMatTile, (n + kMatTile - 1) / kMatTile);
    launch(matmul_kf, c, da.ptr, db.ptr, dc.ptr, n);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    const std::vector<double> got = read_back(dc);
    for (int r = 0; r < n; ++r)
        for (int k = 0; k < n; ++k) {
            double want = 0;
            for (int j = 0; j < n; ++j) want += a[std::size_t(r * n + j)] * b[std::size_t(j * n + k)];
            ASSERT_EQ(got[std::size_t(r * n + k)], want) << r << "," << k;  // integers: exact
        }
}

TEST(BlockKernels, HistogramWithSharedAndGlobalAtomics)
{
    DZ_REQUIRE_DEVICE();
    const int n = 200000;
    std::vector<unsigned char> data(static_cast<std::size_t>(n));
    int seed = 5;
    // The factor 255.99 rather than 256 keeps a draw of exactly 1 inside a byte: it becomes 255
    // instead of 256, which would not fit.
    for (auto& d : data) d = (unsigned char)(davorav::dpr32_randf(&seed) * 255.99f);
    dztest::device_buffer<unsigned char> in(data);
    // The bins start at zero because the result is compared with a count made from nothing.
    dztest::device_buffer<unsigned> bins(std::vector<unsigned>(256, 0u));
    // The grid has 64 * 128 = 8192 threads for 200000 bytes, about 24 bytes for each thread, so
    // the work cannot be done with one element per thread.
    launch(histogram_kf, dztest::launch_config(64, dim3(128)), in.ptr, n, bins.ptr);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    std::vector<unsigned> want(256, 0u);
    for (unsigned char d : data) ++want[d];
    EXPECT_EQ(read_back(bins), want);
}

// Sums 10000 ints into a single total that blocks and warps must combine without losing an update.
TEST(BlockKernels, WarpShuffleReduction)
{
    DZ_REQUIRE_DEVICE();
    const int n = 10000;
    std::vector<int> values(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) values[std::size_t(i)] = i % 17 - 8;
    dztest::device_buffer<int> in(values);
    dztest::device_buffer<int> total(std::vector<int>{0});
    // The block count rounds up to 40. The last block starts at element 9984 and has only 16 left,
    // half a warp, so lanes past the end must contribute nothing.
    launch(warp_sum_kf<int>, dztest::launch_config((n + 255) / 256, dim3(256)), in.ptr, n, total.ptr);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    EXPECT_EQ(read_back(total)[0], std::accumulate(values.begin(), values.end(), 0));
}

// Copies the elements above the threshold to the front of the output and counts them. The count is
// deterministic but the order is not, so both sides are sorted before they are compared.
TEST(BlockKernels, StreamCompactionWithSyncthreadsCount)
{
    DZ_REQUIRE_DEVICE();
    const int n = 3000;
    std::vector<int> values(static_cast<std::size_t>(n));
    // Values run from -10 to 18 and include 0, which must be dropped because the test is strictly
    // greater than the threshold.
    for (int i = 0; i < n; ++i) values[std::size_t(i)] = (i * 13) % 29 - 10;
    // The output has room for all n elements, the worst case if none were dropped.
    dztest::device_buffer<int> in(values), out(n);
    dztest::device_buffer<int> count(std::vector<int>{0});
    // Keeps the positive elements.
    launch(compact_kf, dztest::launch_config((n + kCompactThreads - 1) / kCompactThreads, dim3(kCompactThreads)), in.ptr, n, out.ptr,
           count.ptr, 0);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    std::vector<int> want;
    for (int v : values)
        if (v > 0) want.push_back(v);
    const int kept = read_back(count)[0];
    // This has to be an ASSERT: the count is used as a vector size just below, and a wrong one,
    // above all a negative one, must stop the test first.
    ASSERT_EQ(kept, int(want.size()));
    std::vector<int> got = read_back(out);
    // Entries past the count are not part of the result, so they are cut off before sorting;
    // otherwise they would mix with the kept ones.
    got.resize(std::size_t(kept));
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);  // blocks land in any order
}

// Two blocks of 64 threads, two warps each, write eight results per block. Both blocks must give
// the same eight numbers, since these depend on the thread index within the block and not on the
// block.
TEST(BlockKernels, BarrierResultsAndWarpVotes)
{
    DZ_REQUIRE_DEVICE();
    dztest::device_buffer<int> out(std::vector<int>(16, -1));
    launch(votes_kf, dztest::launch_config(2, dim3(64)), out.ptr);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    const std::vector<int> got = read_back(out);
    for (int b = 0; b < 2; ++b) {
        const int* o = got.data() + 8 * b;
        EXPECT_EQ(o[0], 22);                    // 0, 3, ..., 63
        EXPECT_EQ(o[1], 1);
        EXPECT_EQ(o[2], 1);
        EXPECT_EQ(unsigned(o[3]), 0x55555555u);  // even lanes of warp 0
        EXPECT_EQ(o[4], 1);                     // lane 1 of warp 1 is thread 33
        EXPECT_EQ(o[5], 0);                     // threads 48..63 fail it
        EXPECT_EQ(o[6], 32);                    // 33 ^ 1
        EXPECT_EQ(o[7], 32);
    }
}

// Many threads update the same few cells at once, and the final values are fixed by the thread
// counts: 40 blocks of 64 threads make kAll = 2560. A lost update shows up as a smaller total.
TEST(BlockKernels, AtomicsOnGlobalAndSharedMemory)
{
    DZ_REQUIRE_DEVICE();
    constexpr unsigned kBlocks = 40, kThreads = 64, kAll = kBlocks * kThreads;
    // The starting values are part of the checks below: slot 2 starts at -5 and must rise to the
    // largest index, and slot 5 starts with every bit set and must end with the low eight clear.
    dztest::device_buffer<int> i(std::vector<int>{0, 0, -5, 0, 0, -1, 0});
    dztest::device_buffer<unsigned> u(std::vector<unsigned>{0, 0, 0, 0});
    dztest::device_buffer<unsigned long long> ull(std::vector<unsigned long long>{0, 0});
    dztest::device_buffer<float> f(std::vector<float>{0});
    dztest::device_buffer<double> d(std::vector<double>{0});
    dztest::device_buffer<int> shared_out(static_cast<int>(kBlocks));
    launch(atomics_kf, dztest::launch_config(kBlocks, dim3(kThreads)), i.ptr, u.ptr, ull.ptr, f.ptr, d.ptr, shared_out.ptr);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    const std::vector<int> gi = read_back(i);
    // With 2560 threads the first three slots end at 5120, -2560 and 2559.
    EXPECT_EQ(gi[0], int(2 * kAll));
    EXPECT_EQ(gi[1], -int(kAll));
    EXPECT_EQ(gi[2], int(kAll - 1));
    EXPECT_EQ(gi[3], -int(kThreads - 1));
    EXPECT_EQ(gi[4], 0x7fffffff);
    EXPECT_EQ(gi[5], ~0xff);
    // An even number of threads brings this slot back to 0.
    EXPECT_EQ(gi[6], int(kAll % 2));
    const std::vector<unsigned> gu = read_back(u);
    // The counters cycle through the ten values 0 to 9. As 2560 is a multiple of 10, both this one
    // and the next finish where they started, at 0; a different kBlocks or kThreads would move
    // them, and the formulas follow.
    EXPECT_EQ(gu[0], kAll % 10);            // wraps from 9 to 0
    EXPECT_EQ(gu[1], (10 - kAll % 10) % 10);  // from 0 to 9, then down
    EXPECT_EQ(gu[2], 3 * kAll);
    // This result depends on how the threads interleave, so only its bounds are checked: at least
    // 1 and at most one per block.
    EXPECT_GE(gu[3], 1u);
    EXPECT_LE(gu[3], kBlocks);
    const std::vector<unsigned long long> gull = read_back(ull);
    // The total, 2560 shifted left by 33, lies wholly above the low 32 bits, so an addition done
    // in 32 bits would give 0.
    EXPECT_EQ(gull[0], (unsigned long long)kAll << 33);
    EXPECT_EQ(gull[1], 7ull);
    EXPECT_EQ(read_back(f)[0], 0.5f * kAll);  // exact: small multiples of 1/2
    EXPECT_EQ(read_back(d)[0], 0.25 * kAll);
    // Each block adds up its thread indices in shared memory: 64 * 63 / 2 = 2016, without anything
    // leaking from one block to another.
    for (int s : read_back(shared_out)) EXPECT_EQ(s, int(kThreads * (kThreads - 1) / 2));
}

// The edges of a 32-bit atomic sum, every ordered pair of them.
std::vector<float> atomic_edge_values()
{
    // The smallest normal float is about 1.175e-38, so 1.0e-38 in the list is subnormal. The
    // entries 1.5 and -1.25 times the smallest are both normal, yet their sum, a quarter of it, is
    // subnormal; that pair tests flushing of the result rather than of the operands.
    const float tiny = std::numeric_limits<float>::denorm_min(), smallest = std::numeric_limits<float>::min();
    return {0.0f, -0.0f, tiny, -tiny, smallest, -smallest, 1.0e-38f, smallest * 1.5f, -smallest * 1.25f, 1.0f, -1.0f,
            3.0e38f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
            std::numeric_limits<float>::quiet_NaN(), 0.1f};
}

// Adds pairs atomically in global and in shared memory and compares bit patterns. Global sums
// treat subnormals as zeros, both going in and coming out, while shared sums keep them, so the two
// need different expected values.
TEST(BlockKernels, FloatAtomicSumsFlushSubnormalsInGlobalMemory)
{
    DZ_REQUIRE_DEVICE();
    const std::vector<float> edges = atomic_edge_values();
    std::vector<float> a, b;
    for (float x : edges)
        for (float y : edges) a.push_back(x), b.push_back(y);
    // Sixteen edge values give 256 ordered pairs, which one block of 256 threads covers. Adding
    // values to the list means the launch below has to grow as well.
    const int n = int(a.size());
    dztest::device_buffer<float> da(a), db(b), out(std::vector<float>(std::size_t(n * kAtomicPairOutputs), 7.0f));
    launch(atomic_pairs_kf, dztest::launch_config(1, dim3(256)), da.ptr, db.ptr, out.ptr, n);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    const std::vector<float> got = read_back(out);
    // A flushed subnormal keeps its sign: -denorm_min becomes -0, not +0, and the bit comparison
    // tells them apart.
    const auto flush = [](float f) { return std::fpclassify(f) == FP_SUBNORMAL ? std::copysign(0.0f, f) : f; };
    // NaNs match whatever their payload, for example from infinity minus infinity. Everything else
    // must agree bit for bit, since == would accept -0 for +0.
    const auto same = [](float x, float y) { return std::isnan(x) ? std::isnan(y) : dztest::bits_of(x) == dztest::bits_of(y); };
    for (int t = 0; t < n; ++t) {
        // Flushing happens twice, on the operands and then on their sum. For 1.5 and -1.25 times
        // the smallest normal, the inner flushes change nothing and the outer one turns the
        // quarter into 0.
        const float x = a[std::size_t(t)], y = b[std::size_t(t)], flushed = flush(flush(x) + flush(y));
        const float* o = got.data() + t * kAtomicPairOutputs;
        for (int k : {0, 2}) EXPECT_TRUE(same(o[k], flushed)) << x << " + " << y << " in global memory: output " << k << " " << o[k];
        // Output 5 is the sum made in shared memory, expected to be the plain IEEE sum with
        // subnormals kept.
        EXPECT_TRUE(same(o[5], x + y)) << x << " + " << y << " in shared memory: " << o[5];
        // These outputs are the values read before the addition. A subnormal must come back
        // unflushed, so they are compared with the operand itself.
        for (int k : {1, 3, 4}) EXPECT_TRUE(same(o[k], a[std::size_t(t)])) << "the old value, as it was: output " << k;
    }
    // Two subnormals whose plain sum is normal: flushed first, they add to 0.
    EXPECT_NE(dztest::bits_of(flush(flush(1.0e-38f) + flush(1.0e-38f))), dztest::bits_of(1.0e-38f + 1.0e-38f));
}

#if defined(DAZIDUZA2_BACKEND_CPU)
// Kernels that would hang a GPU: only the cpu backend runs them.
__global__ void half_warp_shuffles_kf(int* out)
{
    int v = int(threadIdx.x);
    // The shuffle's mask names all 32 lanes, so lanes 16 to 31 cannot go on without lanes 0 to 15,
    // which in turn sit at the block's barrier.
    if (threadIdx.x % 32 < 16) __syncthreads();     // waits for the other half ...
    else v = __shfl_sync(0xffffffffu, v, 0);       // ... which waits for lane 0
    out[blockIdx.x * blockDim.x + threadIdx.x] = v;
}

__global__ void never_completes_kf(int* out)
{
    // The mask 0x3 names lanes 0 and 1. Thread 1 needs thread 0 at the warp barrier while thread 0
    // needs thread 1 at the block barrier, so neither wait can end.
    if (threadIdx.x == 0) __syncthreads();  // waits for thread 1 ...
    else __syncwarp(0x3u);                  // ... which waits for thread 0
    out[blockIdx.x * blockDim.x + threadIdx.x] = 1;
}

__global__ void early_exit_kf(int* out, int n)
{
    const int i = int(threadIdx.x);
    // With n = 40 in a block of 64, 24 threads leave here and the barrier has to release the other
    // 40 without them.
    if (i >= n) return;  // returned threads count as arrived
    __syncthreads();
    out[i] = 1;
}
#endif

// On a GPU a barrier that some threads never reach hangs (until a watchdog
// ends the kernel); here the launch fails with cudaErrorLaunchFailure.
// Threads that return count as arrived, as they do on a GPU.
TEST(BlockKernels, DivergentBarriersFailTheLaunch)
{
#if !defined(DAZIDUZA2_BACKEND_CPU)
    GTEST_SKIP() << "a divergent barrier hangs a GPU";
#else
    // Pairs a kernel that deadlocks with the words that name it in a failure message.
    // early_exit_kf takes another argument and is meant to succeed, so it is launched separately
    // below.
    struct Case {
        const char* what;
        void (*kernel)(int*);
    };
    for (const Case& c : {Case{"a barrier and a shuffle", half_warp_shuffles_kf}, Case{"a barrier and a warp", never_completes_kf}}) {
        {
            dztest::device_buffer<int> out(128);
            launch(c.kernel, dztest::launch_config(2, dim3(64)), out.ptr);
            // The launch itself does not report the deadlock here; the error is collected when the
            // host waits for the kernel.
            EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorLaunchFailure) << c.what;
        }  // freed before the reset, which would leave its free an error
        // The failure sticks to the device until it is reset, so without this the next case would
        // see the error of the previous one.
        cudaDeviceReset();
        // Reads and thereby clears the last recorded error, which would otherwise be taken for one
        // from a later call.
        cudaGetLastError();
    }
    // A normal launch after two failed ones also shows that the reset left the device usable.
    dztest::device_buffer<int> out(std::vector<int>(64, 0));
    launch(early_exit_kf, dztest::launch_config(1, dim3(64)), out.ptr, 40);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    const std::vector<int> got = read_back(out);
    // The 40 threads that pass the barrier write 1 and the 24 that returned leave their 0, so the
    // sum counts the threads that were released.
    EXPECT_EQ(std::accumulate(got.begin(), got.end(), 0), 40);
#endif
}

// Threads resumed at a barrier or in a warp exchange have their own indices,
// in blocks whose x and y wrap between neighbouring threads, also after
// others returned early.
TEST(BlockKernels, ThreadsKeepTheirIndicesAcrossBarriers)
{
    DZ_REQUIRE_DEVICE();
    constexpr unsigned kBlocks = 2, kRounds = 4;
    // The shapes hold 30, 32, 128, 3, 15 and 1024 threads: partial warps, a whole one and several,
    // with x or y of 1 in some so that the wrap from one thread to the next happens in a different
    // dimension.
    for (const dim3 block : {dim3(5, 3, 2), dim3(32), dim3(8, 4, 4), dim3(1, 1, 3), dim3(3, 1, 5), dim3(1024)}) {
        const unsigned n = block.x * block.y * block.z;
        // Room for two steps per round, eight in all, for each thread of each block. The zeros
        // stand for steps a thread did not take.
        dztest::device_buffer<unsigned> out(std::vector<unsigned>(kBlocks * kRounds * 2 * n, 0));
        launch(indices_across_barriers_kf, dztest::launch_config(kBlocks, block), out.ptr, kRounds);
        ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
        const std::vector<unsigned> got = read_back(out);
        for (unsigned b = 0; b < kBlocks; ++b)
            for (unsigned r = 0; r < kRounds * 2; ++r)
                for (unsigned t = 0; t < n; ++t) {
                    // Threads with t % 7 == 3 stop after four steps: thread 10 leaves 11 in steps
                    // 0 to 3 and the initial 0 from step 4 on. The others write t + 1 in all
                    // eight; the added 1 keeps thread 0's entry apart from an unwritten one.
                    const unsigned expected = t % 7 == 3 && r >= 4 ? 0 : t + 1;
                    // Results are ordered by block, then step, then thread. With 30 threads, block
                    // 1, step 2, thread 4 is at (8 + 2) * 30 + 4 = 304.
                    ASSERT_EQ(got[(b * kRounds * 2 + r) * n + t], expected) << "block " << block.x << "x" << block.y << "x"
                                                                            << block.z << ", step " << r << ", thread " << t;
                }
    }
}

// 200 KB of local memory per thread, kept across a barrier: a GPU thread
// keeps it in local memory, and a fiber on its stack.
__global__ void large_local_array_kf(int* out)
{
    constexpr int kWords = 50000;
    // Being volatile, the array must really be written and read back, so its contents have to
    // survive the barrier in memory instead of being recomputed afterwards.
    volatile int local[kWords];
    // Mixing in the thread index gives each thread of a block different contents, so arrays that
    // overlapped between threads would change the sums.
    for (int i = 0; i < kWords; ++i) local[i] = i ^ int(threadIdx.x);
    __syncthreads();
    int sum = 0;
    // A stride of 97 samples 516 words spread over the whole array, up to word 49955. The sum
    // stays near 13 million, well inside an int.
    for (int i = 0; i < kWords; i += 97) sum += local[i];
    out[blockIdx.x * blockDim.x + threadIdx.x] = sum;
}

TEST(BlockKernels, LargeLocalArraysAcrossBarriers)
{
    DZ_REQUIRE_DEVICE();
    dztest::device_buffer<int> out(std::vector<int>(128, -1));
    launch(large_local_array_kf, dztest::launch_config(2, dim3(64)), out.ptr);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    const std::vector<int> got = read_back(out);
    for (int i = 0; i < 128; ++i) {
        int want = 0;
        // Must use the same length and stride as the kernel. The output spans two blocks of 64
        // threads, so i % 64 recovers the index the kernel mixed in.
        for (int k = 0; k < 50000; k += 97) want += k ^ (i % 64);
        ASSERT_EQ(got[std::size_t(i)], want) << "thread " << i;
    }
}

// A launch that asks for more dynamic shared memory than a block may have must be refused as a
// whole, leaving its output untouched.
TEST(BlockKernels, TooMuchDynamicSharedMemoryRunsNothing)
{
    DZ_REQUIRE_DEVICE();
    dztest::device_buffer<int> in(std::vector<int>(32, 1)), out(std::vector<int>{-1});
    // Asks for 65536 bytes, although 32 threads at one int each would need just 128. Had the
    // kernel run, the 32 ones would have given 32.
    launch(tree_sum_kf, dztest::launch_config(1, dim3(32), 64 * 1024), in.ptr, out.ptr, 32);
    // The refusal is an error of the launch call, so it is read before synchronizing; reading it
    // also clears it for the tests that follow.
    EXPECT_NE(cudaGetLastError(), cudaSuccess);
    // Waits first, so that a kernel that did start would have written its sum before the output is
    // read back.
    cudaDeviceSynchronize();
    EXPECT_EQ(read_back(out)[0], -1);
}

// --- cooperative groups ---------------------------------------------------

// What each output above must be, from the tile's members' values.
std::vector<int> expected_tile_outputs(unsigned size, unsigned threads, unsigned blocks)
{
    // Results are appended in the order block, thread, output, and the order inside the list at
    // the end has to match the slots that tile_collectives_kf writes. The values depend on the
    // thread index in the block, so the blocks repeat the same numbers.
    std::vector<int> want;
    for (unsigned b = 0; b < blocks; ++b)
        for (unsigned t = 0; t < threads; ++t) {
            // Gives values from -5 to 17, so sums, votes and minima see both signs. Thread 0 has
            // -5, and thread 22 has 154 % 23 - 5 = 11, the value the "any" vote looks for. The
            // kernel must use the same formula.
            const auto value = [](unsigned u) { return int(u * 7) % 23 - 5; };
            // For thread 13 in tiles of 8 the rank is 5 and the tile starts at thread 8.
            const unsigned rank = t % size, base = t - rank;
            std::vector<int> m;  // the tile's values by rank
            for (unsigned r = 0; r < size; ++r) m.push_back(value(base + r));
            const int v = m[rank];
            int sum = 0, prefix = 0, ballot = 0, any = 0, all = 1, match = 0;
            for (unsigned r = 0; r < size; ++r) {
                sum += m[r];
                // Leaves out the thread's own value, which makes this the exclusive scan; the
                // inclusive one is formed below as prefix + v. Rank 0 gets 0.
                if (r < rank) prefix += m[r];
                // Bit r stands for the member of rank r, not for its lane in the warp, so a tile's
                // ballot starts at bit 0 wherever the tile lies.
                ballot |= int(m[r] > 0) << r;
                any |= int(m[r] == 11);
                all &= int(m[r] > -3);
                // Marks the members whose two low bits equal this thread's. Its own bit is
                // therefore set, and negative values take part through their two's complement
                // bits.
                match |= int((m[r] & 3) == (v & 3)) << r;
            }
            // Shifting a 32-bit value by 32 is undefined, so the full warp gets its mask of all
            // ones separately. A tile of 8 gives 255.
            const int tile_bits = size == 32 ? -1 : int((1u << size) - 1);
            // At the ends of a tile the two shifts return the thread's own value, while the
            // rotation in the last slot wraps round to rank 0. The exchange with rank ^ (size / 2)
            // swaps the halves: in a tile of 8, rank 5 reads rank 1. The two votes share a slot as
            // any + 2 * all.
            want.insert(want.end(), {int(rank), int(t / size), int((threads + size - 1) / size), sum,
                                     *std::min_element(m.begin(), m.end()), *std::max_element(m.begin(), m.end()),
                                     prefix + v, prefix, ballot, any + 2 * all, m[size - 1],
                                     rank + 1 < size ? m[rank + 1] : v, rank >= 1 ? m[rank - 1] : v, m[rank ^ (size / 2)],
                                     match, tile_bits, 1, m[(rank + 1) % size]});
        }
    return want;
}

template <unsigned Size>
void check_tile_collectives(dim3 block)
{
    // The block may have up to three dimensions, but tiles are formed over the linear thread
    // index, so the expected values need just the product.
    const unsigned threads = block.x * block.y * block.z, blocks = 3;
    dztest::device_buffer<int> out(std::vector<int>(std::size_t(blocks * threads * kTileOutputs), -7));
    launch(tile_collectives_kf<Size>, dztest::launch_config(blocks, block), out.ptr);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    const std::vector<int> got = read_back(out), want = expected_tile_outputs(Size, threads, blocks);
    for (std::size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(got[i], want[i]) << "tiles of " << Size << " in blocks of " << block.x << "x" << block.y << ": thread "
                                   << i / kTileOutputs % threads << ", output " << i % kTileOutputs;
}

// Tiles of every size, in blocks of whole warps and (for tiles that still
// fill their part of the warp) in a block whose last warp is partial.
TEST(CooperativeGroups, TileCollectivesAgreeWithTheHost)
{
    DZ_REQUIRE_DEVICE();
    check_tile_collectives<2>(dim3(16, 6));
    check_tile_collectives<4>(dim3(16, 6));
    check_tile_collectives<8>(dim3(16, 6));
    check_tile_collectives<16>(dim3(16, 6));
    check_tile_collectives<32>(dim3(16, 6));
    // These 44 threads are one full warp and 12 more, which tiles of 4 divide evenly. Tiles of 16
    // would not fit there, and the host formulas assume full tiles.
    check_tile_collectives<4>(dim3(4, 11));
    // Here the second warp holds 8 threads, exactly one tile.
    check_tile_collectives<8>(dim3(8, 5));
}

// A block's, its tiles', tiles of tiles' and a dynamic tile's descriptions,
// and bitwise collectives: a tile of a tile is ranked among its parent's
// tiles (as nvcc's code ranks it), and every value is the host's.
TEST(CooperativeGroups, GroupsDescribeThemselves)
{
    DZ_REQUIRE_DEVICE();
    constexpr unsigned kThreads = 96, kBlocks = 2;
    dztest::device_buffer<int> out(std::vector<int>(kBlocks * kThreads * kGroupApiOutputs, -7));
    launch(group_api_kf, dztest::launch_config(kBlocks, dim3(16, 6)), out.ptr);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    const std::vector<int> got = read_back(out);
    for (unsigned b = 0; b < kBlocks; ++b)
        for (int t = 0; t < int(kThreads); ++t) {
            // First thread of the tile of 4 and of the tile of 16 that contain t; for thread 37
            // these are 36 and 32.
            const int base4 = t / 4 * 4, base16 = t / 16 * 16;
            int xors = 0, ands = -1, scan_xor = 0, scan_or = 0, scan_max = 0, ballot = 0, match = 0;
            for (int r = 0; r < 4; ++r) {
                const int m = base4 + r;
                xors ^= m * 37;
                ands &= m * 5 + 1;
                // The xor scan includes the thread itself and the or scan below stops before it.
                // Thread 37 gets 36 ^ 37 = 1 from the first and 36 from the second.
                if (m <= t) scan_xor ^= m;
                if (m < t) scan_or |= m;
                ballot |= int(m % 3 == 0) << r;
            }
            for (int r = 0; r < 16; ++r) {
                const int m = base16 + r;
                // An exclusive maximum over the tile of 16, seeded with the first member's value
                // and left at 0 for rank 0. For thread 37 it covers threads 32 to 36, whose
                // remainders are 4, 5, 6, 0 and 1, giving 6.
                if (m < t) scan_max = r == 0 || m % 7 > scan_max ? m % 7 : scan_max;
                match |= int(m % 3 == t % 3) << r;
            }
            // Several entries pack two or three numbers in decimal, so one slot checks them
            // together: 16 + 600 + 960000 holds a tile size of 16, 6 tiles and 96 threads. Thread
            // 37 expects 602 in the third slot and 401 in the fourth, and as a tile of 4 inside
            // its tile of 16 it has number 5 / 4 = 1. The order must follow group_api_kf.
            const int want[kGroupApiOutputs] = {int(b) + 100 * (t / 16), 16 + 600 + 960000, t / 16 + 600, t % 4 + 400,
                                                t % 16 / 4, 4, t % 8 + 800, xors, ands, 0xffff, scan_xor, scan_max, scan_or,
                                                ballot, base4 + 1, base16 + ((t % 16) ^ 5), match, int(b) + 200,
                                                int(b * kThreads) + t, 2 + 100 * int(b)};
            for (int k = 0; k < kGroupApiOutputs; ++k)
                ASSERT_EQ(got[(b * kThreads + unsigned(t)) * kGroupApiOutputs + unsigned(k)], want[k])
                    << "block " << b << ", thread " << t << ", output " << k;
        }
}

// Tiles of 8 within one warp take different branches and run different collectives at the same
// time. A collective must wait for its own tile alone, or the branches would mix or block each
// other.
TEST(CooperativeGroups, DivergentTilesOfOneWarp)
{
    DZ_REQUIRE_DEVICE();
    constexpr int kThreads = 128;
    dztest::device_buffer<int> out(std::vector<int>(2 * kThreads, -1));
    launch(divergent_tiles_kf, dztest::launch_config(2, dim3(kThreads)), out.ptr);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    const std::vector<int> got = read_back(out);
    for (int i = 0; i < 2 * kThreads; ++i) {
        const int t = i % kThreads, tile = t / 8, base = tile * 8;
        int want = 0;
        if (tile % 2 == 0) {
            // The sum of the tile's eight thread indices, 8 * base + (0 + ... + 7). Tile 2 starts
            // at 16 and gives 156.
            want = 8 * base + 28;
        } else {
            // Odd tiles combine a ballot with a value from rank 5. Tile 1 holds threads 8 to 15,
            // of which 9, 12 and 15 divide by 3: bits 1, 4 and 7 make 146, and 1000 * 13 brings it
            // to 13146.
            for (int r = 0; r < 8; ++r) want |= int((base + r) % 3 == 0) << r;
            want += 1000 * (base + 5);
        }
        // Some tiles of both branches take a further step, so the paths split a second time after
        // the first.
        if (tile % 3 == 0) want += 800000;
        ASSERT_EQ(got[std::size_t(i)], want) << "thread " << t;
    }
}

// Tiles of one warp go through different numbers of tile operations and then meet in operations of
// the whole warp, which must not be matched with a tile's.
TEST(CooperativeGroups, TilesThenTheWholeWarp)
{
    DZ_REQUIRE_DEVICE();
    dztest::device_buffer<int> out(std::vector<int>(64, -1));
    launch(tiles_then_warp_kf, dztest::launch_config(1, dim3(64)), out.ptr);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    const std::vector<int> got = read_back(out);
    for (int t = 0; t < 64; ++t) {
        const int warp = t / 32 * 32, base = t / 8 * 8;
        int a = 0;
        // The tile's position in its warp sets the number of rounds, from none to three. Threads
        // 24 to 31 do three: 240 + 241 + 242 = 723.
        for (int k = 0; k < t / 8 % 4; ++k) a += base * 10 + k;
        unsigned votes = 0;
        for (int l = 0; l < 32; ++l) votes |= unsigned((warp + l) % 5 == 0) << l;
        // Adds the last lane's index and the warp's votes, reduced modulo 997 to keep the sum
        // small. For thread 30 the votes leave 796, so it expects 723 + 31 + 1000 + 796 = 2550.
        EXPECT_EQ(got[std::size_t(t)], a + warp + 31 + 1000 + int(votes % 997)) << "thread " << t;
    }
}

TEST(CooperativeGroups, CopiesIntoSharedMemory)
{
    DZ_REQUIRE_DEVICE();
    std::vector<int> values(2 * 96);
    // Multiplying by a large odd constant fills all four bytes of the words with varied bits, so a
    // copy that is off by a byte changes the result.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = int(i * 2654435761u);
    dztest::device_buffer<int> in(values), out(std::vector<int>(values.size(), 0));
    launch(copies_kf, dztest::launch_config(2, dim3(96)), in.ptr, out.ptr);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    const std::vector<int> got = read_back(out);
    for (std::size_t b = 0; b < 2; ++b) {
        std::vector<int> staged(values.begin() + std::ptrdiff_t(b * 96), values.begin() + std::ptrdiff_t(b * 96 + 96));
        // The second copy starts at odd addresses and has an odd length: 37 bytes from byte 1 land
        // on bytes 5 to 41, touching words 1 to 10 and some of them only in part. Its source is
        // the start of the whole input for both blocks, not the block's own slice.
        std::memcpy(reinterpret_cast<char*>(staged.data()) + 5, reinterpret_cast<const char*>(values.data()) + 1, 37);
        // Threads read the staged words in reverse. As 95 - t differs from t throughout, a thread
        // depends on a word from elsewhere in the block, and the copies have to be complete before
        // it reads.
        for (std::size_t t = 0; t < 96; ++t) EXPECT_EQ(got[b * 96 + t], staged[95 - t]) << "block " << b << ", thread " << t;
    }
}

TEST(CooperativeGroups, FloatTileSumAndDynamicTiles)
{
    DZ_REQUIRE_DEVICE();
    std::vector<float> values(32);
    // Large terms near 1.0e8, where neighbouring floats are 8 apart, are mixed with small ones.
    // The small ones are rounded away or kept according to what they are added to, so the sum
    // reveals the order of the additions.
    for (int l = 0; l < 32; ++l) values[std::size_t(l)] = (l % 5 == 0 ? 1.0e8f : 1.0f) * float(l % 3 - 1) + 0.37f * float(l);
    dztest::device_buffer<float> in(values), sums(32);
    launch(float_tile_sum_kf, dztest::launch_config(1, dim3(32)), in.ptr, sums.ptr);
    dztest::device_buffer<int> tiles(std::vector<int>(2 * 64, -1));
    launch(dynamic_tile_kf, dztest::launch_config(1, dim3(64)), tiles.ptr);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    std::vector<float> butterfly = values;
    // Rebuilds the order in which the tile is expected to add: lanes add their partner's running
    // sum at distances 16, 8, 4, 2 and 1. After the five rounds the lanes hold the same bits, so
    // lane 0 stands for them.
    for (int offset = 16; offset > 0; offset /= 2) {
        std::vector<float> next(32);
        // Reads from the previous round's array and writes to a new one; updating in place would
        // let later lanes see partners that were already added up.
        for (int l = 0; l < 32; ++l) next[std::size_t(l)] = butterfly[std::size_t(l)] + butterfly[std::size_t(l ^ offset)];
        butterfly = next;
    }
    const float in_order = std::accumulate(values.begin(), values.end(), 0.0f);
    // Guards the test itself: if adding from left to right gave the same bits, the comparison
    // below could not tell which order the kernel used.
    EXPECT_NE(dztest::bits_of(butterfly[0]), dztest::bits_of(in_order)) << "the values tell no order apart";
    for (float s : read_back(sums)) EXPECT_EQ(dztest::bits_of(s), dztest::bits_of(butterfly[0]));
    const std::vector<int> got = read_back(tiles);
    for (int t = 0; t < 64; ++t) {
        EXPECT_EQ(got[std::size_t(2 * t)], t % 16);
        // Flipping the low four bits mirrors a thread within its tile of 16: thread 18 reads from
        // thread 29 and expects 87.
        EXPECT_EQ(got[std::size_t(2 * t + 1)], (t ^ 15) * 3);
    }
}

// A trio is larger than the 32-bit word a warp shuffle moves, so its fields have to arrive
// together from the same source thread.
TEST(CooperativeGroups, TilesShuffleValuesWiderThanAWord)
{
    DZ_REQUIRE_DEVICE();
    dztest::device_buffer<trio> out(2 * 64);
    launch(wide_tile_shuffles_kf, dztest::launch_config(1, dim3(64)), out.ptr);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    const std::vector<trio> got = read_back(out);
    for (unsigned t = 0; t < 64; ++t) {
        const unsigned rank = t % 8;
        // A shift past the end of the tile returns the thread's own value. Thread 13, of rank 5,
        // reads thread 15; thread 14, of rank 6, keeps its own. Mirrored, thread 13 reads thread
        // 10.
        const unsigned down = rank + 2 < 8 ? t + 2 : t, mirrored = t - rank + (7 - rank);
        EXPECT_EQ(got[2 * t].a, double(down)) << t;
        EXPECT_EQ(got[2 * t].b, -0.5 * down) << t;
        EXPECT_EQ(got[2 * t].c, int(down) * 3) << t;
        EXPECT_EQ(got[2 * t + 1].a, double(mirrored)) << t;
        EXPECT_EQ(got[2 * t + 1].c, int(mirrored) * 3) << t;
    }
}

__global__ void integer_intrinsics_kf(unsigned* out, unsigned zero) { integer_intrinsic_results(out, zero); }

TEST(BlockKernels, IntegerIntrinsics)
{
    DZ_REQUIRE_DEVICE();
    // The fill pattern makes a case that the kernel skipped stand out from a computed result.
    dztest::device_buffer<unsigned> out(std::vector<unsigned>(kIntegerIntrinsicCount, 0xdeadbeefu));
    launch(integer_intrinsics_kf, dztest::launch_config(1, dim3(1)), out.ptr, 0u);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    const std::vector<unsigned> got = read_back(out);
    for (int i = 0; i < kIntegerIntrinsicCount; ++i) EXPECT_EQ(got[std::size_t(i)], kIntegerIntrinsicResults[i]) << "case " << i;
}

#if defined(DAZIDUZA2_BACKEND_CPU)
// The warp reductions of compute capability 8.0 (the cuda build targets
// 7.5, which lacks them): whole warps, and half warps under their own mask.
__global__ void warp_reductions_kf(int* out, unsigned* ties)
{
    const unsigned lane = threadIdx.x % 32;
    const int v = int(threadIdx.x * 37 % 101) - 50;
    int* o = out + threadIdx.x * 9;
    // Lanes 0 to 15 pass the low mask and lanes 16 to 31 the high one. A thread has to be named in
    // the mask it passes.
    const unsigned half = lane < 16 ? 0x0000ffffu : 0xffff0000u;
    o[0] = __reduce_add_sync(0xffffffffu, v);
    o[1] = __reduce_min_sync(0xffffffffu, v);
    o[2] = __reduce_max_sync(0xffffffffu, v);
    // Reinterpreted as unsigned, negative values rank above the positive ones: -13 becomes
    // 4294967283. The signed and unsigned results therefore differ.
    o[3] = int(__reduce_min_sync(0xffffffffu, unsigned(v)));
    o[4] = int(__reduce_max_sync(0xffffffffu, unsigned(v)));
    o[5] = int(__reduce_and_sync(half, unsigned(v)));
    o[6] = int(__reduce_or_sync(half, unsigned(v)));
    o[7] = int(__reduce_xor_sync(half, unsigned(v)));
    // The two halves of the warp run different reductions at the same time, kept apart by their
    // masks.
    o[8] = lane < 16 ? __reduce_add_sync(0x0000ffffu, v) : __reduce_max_sync(0xffff0000u, v);
    // One lane per warp takes part, so threads 0 and 32 leave a count of 2 and a maximum of 32.
    if (lane == 0) atomicAdd_block(&ties[0], 1u), atomicMax_system(&ties[1], threadIdx.x);
}

TEST(BlockKernels, WarpReductions)
{
    constexpr unsigned kThreads = 64;
    dztest::device_buffer<int> out(std::vector<int>(kThreads * 9, 0));
    dztest::device_buffer<unsigned> ties(std::vector<unsigned>{0, 0});
    launch(warp_reductions_kf, dztest::launch_config(1, dim3(kThreads)), out.ptr, ties.ptr);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    const std::vector<int> got = read_back(out);
    const auto value = [](unsigned t) { return int(t * 37 % 101) - 50; };
    for (unsigned t = 0; t < kThreads; ++t) {
        const unsigned warp = t / 32 * 32, half = t / 16 * 16;
        // The starting bounds lie far outside the values' range of -50 to 50, so the first value
        // replaces them.
        int sum = 0, mn = 1 << 30, mx = -(1 << 30), half_sum = 0, half_max = -(1 << 30);
        // Starting points that change nothing: all ones for the minimum and the and, zero for the
        // maximum, the or and the xor.
        unsigned umin = ~0u, umax = 0, all = ~0u, any = 0, odd = 0;
        for (unsigned l = warp; l < warp + 32; ++l) {
            const int x = value(l);
            sum += x, mn = std::min(mn, x), mx = std::max(mx, x);
            umin = std::min(umin, unsigned(x)), umax = std::max(umax, unsigned(x));
        }
        for (unsigned l = half; l < half + 16; ++l) {
            const int x = value(l);
            all &= unsigned(x), any |= unsigned(x), odd ^= unsigned(x);
            half_sum += x, half_max = std::max(half_max, x);
        }
        const std::vector<int> want = {sum, mn, mx, int(umin), int(umax), int(all), int(any), int(odd),
                                       t % 32 < 16 ? half_sum : half_max};
        for (unsigned j = 0; j < 9; ++j) ASSERT_EQ(got[t * 9 + j], want[j]) << "thread " << t << ", output " << j;
    }
    EXPECT_EQ(read_back(ties), (std::vector<unsigned>{2, 32}));
}
#endif

#if defined(DAZIDUZA2_BACKEND_CPU)
__global__ void bad_dynamic_tile_kf(int* out)
{
    // Makes sure that all threads of the block have started and been held once before the bad size
    // is met.
    __syncthreads();
    // Threads below 32 ask for a valid 16 and the second warp for 12, which is no power of two.
    // One bad warp has to be enough to fail the launch.
    const cg::thread_group tile = cg::tiled_partition(cg::this_thread_block(), threadIdx.x < 32 ? 16 : 12);
    out[blockIdx.x * blockDim.x + threadIdx.x] = int(tile.thread_rank());
}
__global__ void trap_kf(int* out)
{
    __syncthreads();
    // One thread in the second warp of a block traps, while the others would go on to write their
    // results.
    if (threadIdx.x == 40) __trap();
    out[blockIdx.x * blockDim.x + threadIdx.x] = 1;
}
#endif

// Reads and writes with cache hints are reads and writes; shared memory (a
// __shared__ variable, the dynamic part), global memory and a thread's local
// memory (thread 0's, which runs on the host thread's stack, and a later
// thread's, on a fiber's) know themselves, and addresses convert to their
// windows and back.
__global__ void hints_and_spaces_kf(const int* in, int* out, unsigned* spaces)
{
    __shared__ int staged[64];
    DAZIDUZA2_DYNAMIC_SHARED(int, extra);
    const int t = int(threadIdx.x);
    // The five hinted loads read the same element, so the sum is 5 * in[t] if the hints change
    // nothing but caching.
    staged[t] = __ldcs(in + t) + __ldcg(in + t) + __ldca(in + t) + __ldlu(in + t) + __ldcv(in + t);
    extra[t] = __ldg(in + t);
    // The next line reads the entry written by thread 63 - t. Without the barrier that entry might
    // not be written yet.
    __syncthreads();
    __stcs(out + t, staged[63 - t]);
    __stwt(out + 64 + t, extra[t]);
    __stcg(out + 128 + t, 1);
    __stwb(out + 192 + t, 2);
    volatile int mine = t;  // in the thread's local memory, as its address is taken
    if (t == 0) {
        spaces[0] = __isShared(staged);
        spaces[1] = __isShared(extra);
        spaces[2] = __isGlobal(staged);
        spaces[3] = __isGlobal(out);
        spaces[4] = __isShared(out);
        // Gives the three answers separate bits: 1 for the thread's own variable, 2 for shared and
        // 4 for global memory. The expected 1 means that only the first counts as local.
        spaces[5] = __isLocal(const_cast<int*>(&mine)) + 2 * __isLocal(staged) + 4 * __isLocal(out);
        // The address in the shared window may differ from the generic one, so the check is that
        // converting there and back returns the same pointer.
        spaces[6] = __cvta_shared_to_generic(__cvta_generic_to_shared(staged)) == static_cast<void*>(staged);
        spaces[7] = __cvta_global_to_generic(__cvta_generic_to_global(out)) == static_cast<void*>(out);
    }
    if (t == 37) spaces[8] = __isLocal(const_cast<int*>(&mine)) + 2 * __isGlobal(const_cast<int*>(&mine));
}

TEST(BlockKernels, CacheHintsAndAddressSpaces)
{
    DZ_REQUIRE_DEVICE();
    std::vector<int> values(64);
    std::iota(values.begin(), values.end(), 10);
    // The output is four runs of 64 ints, one for each hinted store.
    dztest::device_buffer<int> in(values), out(std::vector<int>(256, 0));
    // Filled with 9, which none of the expected answers equals, so a slot left unwritten is
    // noticed.
    dztest::device_buffer<unsigned> spaces(std::vector<unsigned>(9, 9));
    // The dynamic shared memory must hold the kernel's second array, one int for each of the 64
    // threads.
    launch(hints_and_spaces_kf, dztest::launch_config(1, 64, 64 * sizeof(int)), in.ptr, out.ptr, spaces.ptr);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    const std::vector<int> got = read_back(out);
    for (int t = 0; t < 64; ++t) {
        // For thread 0 this is 5 * 73 = 365, as the input counts from 10 to 73.
        EXPECT_EQ(got[std::size_t(t)], 5 * values[std::size_t(63 - t)]);
        EXPECT_EQ(got[std::size_t(64 + t)], values[std::size_t(t)]);
        EXPECT_EQ(got[std::size_t(128 + t)], 1);
        EXPECT_EQ(got[std::size_t(192 + t)], 2);
    }
    EXPECT_EQ(read_back(spaces), (std::vector<unsigned>{1, 1, 0, 1, 0, 1, 1, 1, 1}));
}

// Every SIMD intrinsic for each thread's pair of words.
__global__ void simd_kf(const unsigned* pairs, int count, unsigned* out)
{
    const int t = int(blockIdx.x * blockDim.x + threadIdx.x);
    // The grid is rounded up to whole blocks, so threads beyond the last pair must do nothing or
    // they would run past both buffers. Here 1081 pairs occupy 9 blocks, and 71 of their 1152
    // threads stay idle.
    if (t < count) simd_results(pairs[2 * t], pairs[2 * t + 1], out + std::size_t(t) * kSimdCount);
}

// The lanes' edges (0, 1, the largest and smallest signed and unsigned
// values, equal lanes) and random words, against the documented results.
TEST(BlockKernels, SimdIntrinsics)
{
    DZ_REQUIRE_DEVICE();
    std::vector<unsigned> pairs;
    const unsigned edges[] = {0u, 1u, 0x7f7f7f7fu, 0x80808080u, 0xffffffffu, 0x7fff8000u, 0x80007fffu, 0x01ff807fu, 0xfe0280ffu};
    for (unsigned a : edges)
        for (unsigned b : edges) pairs.insert(pairs.end(), {a, b});
    unsigned state = 12345u;
    for (int k = 0; k < 1000; ++k) {
        // A linear congruential step that relies on unsigned arithmetic wrapping at 32 bits. The
        // fixed seed makes the pairs the same in each run.
        state = state * 1664525u + 1013904223u;
        const unsigned a = state;
        state = state * 1664525u + 1013904223u;
        // Every fourth pair differs in one byte alone, so the other three byte lanes and the low
        // half are equal. Independent random words would rarely give equal lanes, which the
        // comparing intrinsics need.
        pairs.insert(pairs.end(), {a, (k % 4 == 0) ? a ^ 0x00ff0000u : state});
    }
    const int count = int(pairs.size() / 2);
    dztest::device_buffer<unsigned> in(pairs), out(std::vector<unsigned>(std::size_t(count) * kSimdCount, 0xdeadbeefu));
    launch(simd_kf, dztest::launch_config(unsigned((count + 127) / 128), 128), in.ptr, count, out.ptr);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    const std::vector<unsigned> got = read_back(out);
    int failures = 0;
    // Stops after about ten mismatches to keep the log readable. The limit is tested between
    // pairs, so the intrinsics of the current pair are still all reported.
    for (int t = 0; t < count && failures < 10; ++t)
        for (int f = 0; f < kSimdCount; ++f) {
            const unsigned want = simd_reference(f, pairs[std::size_t(2 * t)], pairs[std::size_t(2 * t + 1)]);
            if (got[std::size_t(t) * kSimdCount + std::size_t(f)] != want) {
                ++failures;
                ADD_FAILURE() << kSimdIntrinsics[f].name << std::hex << "(0x" << pairs[std::size_t(2 * t)] << ", 0x"
                              << pairs[std::size_t(2 * t + 1)] << ") gave 0x" << got[std::size_t(t) * kSimdCount + std::size_t(f)]
                              << " against 0x" << want;
            }
        }
}

// A tile size that is no power of two, and __trap(), end the launch with
// an error as a trap does on a GPU; the error stays until a device reset.
TEST(CooperativeGroups, BadTileSizeAndTrapFailTheLaunch)
{
#if !defined(DAZIDUZA2_BACKEND_CPU)
    GTEST_SKIP() << "the error a GPU reports for a trap depends on its driver";
#else
    // Both kernels take a single int pointer, so one loop can launch them in turn.
    for (auto kernel : {bad_dynamic_tile_kf, trap_kf}) {
        {
            dztest::device_buffer<int> out(128);
            launch(kernel, dztest::launch_config(2, dim3(64)), out.ptr);
            EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorLaunchFailure);
            // The second wait checks that the error persists and is not used up by being reported
            // once.
            EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorLaunchFailure);
        }
        cudaDeviceReset();
        cudaGetLastError();
    }
    // After the last reset the device has to report success again, so the failures do not reach
    // the tests that come later.
    EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
#endif
}

}  // namespace
