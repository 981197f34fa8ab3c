// Coalesced groups: the lanes that reach coalesced_threads() together, and
// the partitions and collectives over them. The same source builds for a
// GPU; without one the tests skip. Which lanes a GPU's warp holds together
// after a branch is its own affair, so the exact shapes are checked on the
// cpu backend only; the aggregated atomics hold for any shape.
#include "test_support.hpp"

#include <cooperative_groups.h>
#include <cooperative_groups/reduce.h>
#include <cooperative_groups/scan.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

namespace cg = cooperative_groups;
using davorav::launch;
using dztest::read_back;

// One atomic per group for the group's slots: its first rank takes them
// and hands them out by shuffle.
__device__ int aggregated_increment(int* counter, int* groups)
{
    const cg::coalesced_group g = cg::coalesced_threads();
    int first = 0;
    if (g.thread_rank() == 0) {
        first = atomicAdd(counter, int(g.num_threads()));
        atomicAdd(groups, 1);
    }
    return g.shfl(first, 0) + int(g.thread_rank());
}

// The same with CUDA 12's invoke_one_broadcast; the block's first thread
// alone (invoke_one) counts the block, and each thread alone is a group of one.
__device__ int aggregated_increment_broadcast(int* counter, int* groups)
{
    const cg::coalesced_group g = cg::coalesced_threads();
    const int first = cg::invoke_one_broadcast(g, [&] {
        atomicAdd(groups, 1);
        return atomicAdd(counter, int(g.num_threads()));
    });
    return first + int(g.thread_rank());
}

template <bool Broadcast>
__global__ void keep_non_multiples_of_three_kf(const int* in, int n, int* out, int* counters)
{
    const int i = int(blockIdx.x * blockDim.x + threadIdx.x);
    cg::invoke_one(cg::this_thread_block(), [&] { atomicAdd(&counters[2], int(cg::this_thread().num_threads())); });
    if (i < n && in[i] % 3 != 0)
        out[Broadcast ? aggregated_increment_broadcast(&counters[0], &counters[1])
                      : aggregated_increment(&counters[0], &counters[1])] = in[i];
}

TEST(CoalescedGroups, AggregatedAtomicsCompactAStream)
{
    DZ_REQUIRE_DEVICE();
    constexpr int kN = 1000;  // the last block's last warp is partial
    std::vector<int> values(kN);
    for (int i = 0; i < kN; ++i) values[std::size_t(i)] = (i * 37 + 11) % 101;
    std::vector<int> want;
    for (int v : values)
        if (v % 3 != 0) want.push_back(v);
    std::sort(want.begin(), want.end());
    const unsigned blocks = (kN + 127) / 128;
    for (auto kernel : {keep_non_multiples_of_three_kf<false>, keep_non_multiples_of_three_kf<true>}) {
        dztest::device_buffer<int> in(values), out(std::vector<int>(kN, -1)), counters(std::vector<int>(3, 0));
        launch(kernel, dztest::launch_config(blocks, dim3(128)), in.ptr, kN, out.ptr, counters.ptr);
        ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
        const std::vector<int> c = read_back(counters);
        ASSERT_EQ(c[0], int(want.size()));
        std::vector<int> got = read_back(out);
        got.resize(want.size());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, want);
#if defined(DAZIDUZA2_BACKEND_CPU)
        // The branch's lanes of each warp form one group: one atomic per warp.
        EXPECT_EQ(c[1], (kN + 31) / 32);
#else
        EXPECT_GE(c[1], 1);
#endif
        EXPECT_EQ(c[2], int(blocks));  // one call per block, by a group of one
    }
}

constexpr int kShapeOutputs = 27;

// Every member and collective of a group made after a branch, one output
// each; the lanes that do not take it either call coalesced_threads() at
// another place or go straight to the block's barrier.
__global__ void branch_group_kf(int* out, float* sums, bool others_coalesce)
{
    __shared__ int staged[64];
    const int t = int(threadIdx.x);
    int* o = out + (std::size_t(blockIdx.x) * blockDim.x + unsigned(t)) * kShapeOutputs;
    const float v = (t % 5 == 0 ? 1.0e8f : 1.0f) * float(t % 3 - 1) + 0.37f * float(t);
    const cg::coalesced_group warp = cg::coalesced_threads();
    o[0] = int(warp.num_threads());
    sums[2 * t] = cg::reduce(warp, v, cg::plus<float>());
    if (t % 3 != 1) {
        const cg::coalesced_group g = cg::coalesced_threads();
        o[1] = int(g.num_threads());
        o[2] = int(g.thread_rank());
        o[3] = int(g.meta_group_rank()) + 10 * int(g.meta_group_size());
        o[4] = int(g.ballot(t % 2 == 0));
        o[5] = g.shfl(t, 2);
        o[6] = g.shfl(t, unsigned(g.num_threads()) + 1);
        o[7] = g.shfl_up(t, 1);
        o[8] = g.shfl_down(t, 2);
        o[9] = g.any(t == 6) + 2 * g.all(t % 3 != 1);
        o[10] = int(g.match_any(t % 4 / 2));
        const cg::coalesced_group labeled = cg::labeled_partition(g, t % 5);
        o[11] = int(labeled.num_threads());
        o[12] = int(labeled.thread_rank());
        o[13] = int(labeled.meta_group_rank()) + 100 * int(labeled.meta_group_size());
        const cg::coalesced_group tile = cg::tiled_partition(g, 4);
        o[14] = int(tile.num_threads()) + 100 * int(tile.thread_rank());
        o[15] = int(tile.meta_group_rank()) + 100 * int(tile.meta_group_size());
        o[16] = cg::reduce(g, t, cg::plus<int>());
        o[17] = cg::inclusive_scan(g, t);
        o[18] = cg::exclusive_scan(g, t);
        o[19] = cg::reduce(g, t, cg::greater<int>());
        const cg::thread_group dynamic = g;
        o[20] = int(dynamic.size()) * 100 + int(dynamic.thread_rank());  // CUDA 13 declares num_threads only
        const cg::thread_group dynamic_tile = cg::tiled_partition(dynamic, 4);
        dynamic_tile.sync();
        o[26] = int(dynamic_tile.size()) * 100 + int(dynamic_tile.thread_rank());
        staged[t] = t * 3;
        g.sync();
        o[21] = staged[g.shfl(t, unsigned(g.thread_rank()) + 1)];
        const cg::coalesced_group halves = cg::binary_partition(g, t % 32 < 16);
        o[22] = int(halves.num_threads()) + 100 * int(halves.meta_group_rank());
        o[23] = int(tile.ballot(t % 2 == 1)) + 100 * tile.shfl_down(1, 1);
        o[24] = -1;
        sums[2 * t + 1] = cg::reduce(g, v, cg::plus<float>());
    } else if (others_coalesce) {
        o[24] = int(cg::coalesced_threads().num_threads());
    }
    __syncthreads();
    o[25] = t;
}

struct branch_expectation {
    std::vector<int> ints;
    std::vector<float> sums;
};

// Hillis-Steele steps over the values by rank; the last rank holds the sum.
float hillis_steele_sum(std::vector<float> x)
{
    for (std::size_t offset = 1; offset < x.size(); offset *= 2) {
        std::vector<float> next = x;
        for (std::size_t r = offset; r < x.size(); ++r) next[r] = x[r] + x[r - offset];
        x = next;
    }
    return x.back();
}

// A butterfly, offsets 16 down to 1, over a whole warp.
float butterfly_sum(std::vector<float> x)
{
    for (std::size_t offset = 16; offset > 0; offset /= 2) {
        std::vector<float> next(32);
        for (std::size_t l = 0; l < 32; ++l) next[l] = x[l] + x[l ^ offset];
        x = next;
    }
    return x[0];
}

branch_expectation expected_branch_outputs(int threads, bool others_coalesce)
{
    branch_expectation want{std::vector<int>(std::size_t(threads) * kShapeOutputs, -7),
                            std::vector<float>(std::size_t(2 * threads), 0.0f)};
    const auto value = [](int t) { return (t % 5 == 0 ? 1.0e8f : 1.0f) * float(t % 3 - 1) + 0.37f * float(t); };
    for (int t = 0; t < threads; ++t) {
        int* o = want.ints.data() + std::size_t(t) * kShapeOutputs;
        const int base = t / 32 * 32, lanes = std::min(32, threads - base);
        std::vector<float> warp_values;
        for (int u = base; u < base + lanes; ++u) warp_values.push_back(value(u));
        o[0] = lanes;
        want.sums[std::size_t(2 * t)] = lanes == 32 ? butterfly_sum(warp_values) : hillis_steele_sum(warp_values);
        o[25] = t;
        std::vector<int> m;  // the branch's group, by rank
        for (int u = base; u < base + lanes; ++u)
            if (u % 3 != 1) m.push_back(u);
        const int size = int(m.size());
        if (t % 3 == 1) {
            o[24] = others_coalesce ? lanes - size : -7;
            continue;
        }
        const int rank = int(std::find(m.begin(), m.end(), t) - m.begin());
        const auto by_rank = [&](auto pred) {
            int bits = 0;
            for (int r = 0; r < size; ++r) bits |= int(pred(m[std::size_t(r)])) << r;
            return bits;
        };
        const auto at = [&](int r) { return m[std::size_t(r)]; };
        o[1] = size;
        o[2] = rank;
        o[3] = 10;
        o[4] = by_rank([](int u) { return u % 2 == 0; });
        o[5] = at(2 % size);
        o[6] = at(1);
        o[7] = rank >= 1 ? at(rank - 1) : t;
        o[8] = rank + 2 < size ? at(rank + 2) : t;
        o[9] = int(std::find(m.begin(), m.end(), 6) != m.end()) + 2;
        o[10] = by_rank([t](int u) { return u % 4 / 2 == t % 4 / 2; });
        std::vector<int> leaders;  // the lowest member of each label, in lane order
        int labeled_size = 0, labeled_rank = 0;
        for (int u : m) {
            if (u % 5 == t % 5) labeled_rank += u < t, ++labeled_size;
            if (std::find_if(m.begin(), m.end(), [u](int x) { return x % 5 == u % 5; }) == std::find(m.begin(), m.end(), u))
                leaders.push_back(u);
        }
        const int my_leader = *std::find_if(m.begin(), m.end(), [t](int x) { return x % 5 == t % 5; });
        o[11] = labeled_size;
        o[12] = labeled_rank;
        o[13] = int(std::find(leaders.begin(), leaders.end(), my_leader) - leaders.begin()) + 100 * int(leaders.size());
        const int tile_first = rank / 4 * 4, tile_size = std::min(4, size - tile_first);
        o[14] = tile_size + 100 * (rank - tile_first);
        o[15] = rank / 4 + 100 * ((size + 3) / 4);
        int prefix = 0;
        for (int r = 0; r < rank; ++r) prefix += at(r);
        o[16] = std::accumulate(m.begin(), m.end(), 0);
        o[17] = prefix + t;
        o[18] = prefix;
        o[19] = m.back();
        o[20] = size * 100 + rank;
        o[26] = tile_size * 100 + rank - tile_first;
        o[21] = at((rank + 1) % size) * 3;
        const int half = int(std::count_if(m.begin(), m.end(), [t](int u) { return (u % 32 < 16) == (t % 32 < 16); }));
        o[22] = half + 100 * int(t % 32 >= 16 && m.front() % 32 < 16);
        int tile_bits = 0;
        for (int r = 0; r < tile_size; ++r) tile_bits |= int(at(tile_first + r) % 2 == 1) << r;
        o[23] = tile_bits + 100 * 1;
        o[24] = -1;
        std::vector<float> member_values;
        for (int u : m) member_values.push_back(value(u));
        want.sums[std::size_t(2 * t + 1)] = hillis_steele_sum(member_values);
    }
    return want;
}

// Blocks of 48 threads: a whole warp and one of 16 lanes. Without the other
// lanes' call, the group forms once the block waits at its barrier.
TEST(CoalescedGroups, TheLanesOfABranchFormTheGroup)
{
#if !defined(DAZIDUZA2_BACKEND_CPU)
    (void)branch_group_kf, (void)expected_branch_outputs;  // built, so CUDA's groups must have every name used
    GTEST_SKIP() << "which lanes a GPU's warp holds together after a branch is its own affair";
#else
    constexpr int kThreads = 48;
    for (const bool others_coalesce : {false, true}) {
        dztest::device_buffer<int> out(std::vector<int>(kThreads * kShapeOutputs, -7));
        dztest::device_buffer<float> sums(std::vector<float>(2 * kThreads, 0.0f));
        launch(branch_group_kf, dztest::launch_config(1, dim3(kThreads)), out.ptr, sums.ptr, others_coalesce);
        ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
        const branch_expectation want = expected_branch_outputs(kThreads, others_coalesce);
        const std::vector<int> got = read_back(out);
        for (std::size_t i = 0; i < want.ints.size(); ++i)
            ASSERT_EQ(got[i], want.ints[i]) << "others coalesce: " << others_coalesce << ", thread "
                                            << i / kShapeOutputs << ", output " << i % kShapeOutputs;
        const std::vector<float> got_sums = read_back(sums);
        for (std::size_t i = 0; i < want.sums.size(); ++i)
            ASSERT_EQ(dztest::bits_of(got_sums[i]), dztest::bits_of(want.sums[i])) << "sum " << i;
    }
    // The values tell the orders apart: summed in rank order, the first
    // group's floats round otherwise.
    std::vector<float> first;
    for (int u = 0; u < 32; ++u)
        if (u % 3 != 1) first.push_back((u % 5 == 0 ? 1.0e8f : 1.0f) * float(u % 3 - 1) + 0.37f * float(u));
    EXPECT_NE(dztest::bits_of(hillis_steele_sum(first)), dztest::bits_of(std::accumulate(first.begin(), first.end(), 0.0f)));
#endif
}

// A group of one warp's lanes, formed in a loop whose trip count differs by
// lane: each round's group is the lanes still in the loop.
__global__ void shrinking_groups_kf(int* out)
{
    const int lane = int(threadIdx.x % 32);
    int sizes = 0;
    for (int round = 0; round <= lane % 4; ++round) sizes = sizes * 100 + int(cg::coalesced_threads().num_threads());
    out[threadIdx.x] = sizes;
}

TEST(CoalescedGroups, LanesThatLeaveALoopLeaveItsGroups)
{
#if !defined(DAZIDUZA2_BACKEND_CPU)
    (void)shrinking_groups_kf;
    GTEST_SKIP() << "which lanes a GPU's warp holds together in a loop is its own affair";
#else
    dztest::device_buffer<int> out(std::vector<int>(64, -1));
    launch(shrinking_groups_kf, dztest::launch_config(1, dim3(64)), out.ptr);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    const std::vector<int> got = read_back(out);
    for (int t = 0; t < 64; ++t) {
        int want = 0;
        for (int round = 0; round <= t % 4; ++round) want = want * 100 + 8 * (4 - round);
        EXPECT_EQ(got[std::size_t(t)], want) << "thread " << t;
    }
#endif
}

// __activemask() in converged code and after a branch whose other lanes
// wait at the block's barrier, its mask then naming a shuffle's lanes.
__global__ void active_mask_kf(unsigned* masks, int* shuffled)
{
    const int t = int(threadIdx.x);
    masks[2 * t] = __activemask();
    if (t % 2 == 0) {
        const unsigned m = __activemask();
        masks[2 * t + 1] = m;
        shuffled[t] = __shfl_down_sync(m, t * 10, 2);
    }
    __syncthreads();
}

TEST(CoalescedGroups, ActiveMaskNamesTheLanesOfABranch)
{
#if !defined(DAZIDUZA2_BACKEND_CPU)
    (void)active_mask_kf;
    GTEST_SKIP() << "which lanes a GPU's warp holds together after a branch is its own affair";
#else
    constexpr int kThreads = 40;  // a whole warp and one of 8 lanes
    dztest::device_buffer<unsigned> masks(std::vector<unsigned>(2 * kThreads, 7u));
    dztest::device_buffer<int> shuffled(std::vector<int>(kThreads, -1));
    launch(active_mask_kf, dztest::launch_config(1, dim3(kThreads)), masks.ptr, shuffled.ptr);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    const std::vector<unsigned> m = read_back(masks);
    const std::vector<int> got = read_back(shuffled);
    for (int t = 0; t < kThreads; ++t) {
        const bool whole = t < 32;
        EXPECT_EQ(m[std::size_t(2 * t)], whole ? 0xffffffffu : 0xffu) << t;
        if (t % 2 != 0) {
            EXPECT_EQ(m[std::size_t(2 * t + 1)], 7u) << t;
            EXPECT_EQ(got[std::size_t(t)], -1) << t;
            continue;
        }
        EXPECT_EQ(m[std::size_t(2 * t + 1)], whole ? 0x55555555u : 0x55u) << t;
        const int lane = t % 32, lanes = whole ? 32 : 8;
        EXPECT_EQ(got[std::size_t(t)], lane + 2 < lanes ? (t + 2) * 10 : t * 10) << t;
    }
#endif
}

}  // namespace
