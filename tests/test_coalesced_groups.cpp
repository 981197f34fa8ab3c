// Coalesced groups: the lanes that reach coalesced_threads() together, and
// the partitions and collectives over them. The same source builds for a
// GPU; without one the tests skip. Which lanes a GPU's warp holds together
// after a branch is its own affair, so the exact shapes are checked on the
// cpu backend only; the aggregated atomics hold for any shape.
#include "coalesced_kernels.hpp"
#include "test_support.hpp"

#include <cooperative_groups.h>
#include <cooperative_groups/reduce.h>
#include <cooperative_groups/scan.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

using namespace dztest;
using davorav::launch;
using dztest::read_back;

TEST(CoalescedGroups, AggregatedAtomicsCompactAStream)
{
    // The counters are read as three totals: values kept, atomics issued for them, and calls made
    // once per block. Only the number of atomics depends on how lanes are grouped, so it is the
    // only one checked differently per backend.
    DZ_REQUIRE_DEVICE();
    constexpr int kN = 1000;  // the last block's last warp is partial
    std::vector<int> values(kN);
    for (int i = 0; i < kN; ++i) values[std::size_t(i)] = (i * 37 + 11) % 101;
    std::vector<int> want;
    for (int v : values)
        if (v % 3 != 0) want.push_back(v);
    // The order in which groups reserve output space is not fixed, so expected and actual values
    // are compared as sorted lists.
    std::sort(want.begin(), want.end());
    // Rounds up: 1000 values need 1127 / 128 = 8 blocks, and the last one has 104 values, three
    // whole warps and 8 lanes.
    const unsigned blocks = (kN + 127) / 128;
    for (auto kernel : {keep_non_multiples_of_three_kf<false>, keep_non_multiples_of_three_kf<true>}) {
        // Fresh buffers for each instantiation let the counters start from zero. The wanted values
        // lie in 0..100, so a slot still holding -1 can't pass for a result.
        dztest::device_buffer<int> in(values), out(std::vector<int>(kN, -1)), counters(std::vector<int>(3, 0));
        launch(kernel, dztest::launch_config(blocks, dim3(128)), in.ptr, kN, out.ptr, counters.ptr);
        ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
        const std::vector<int> c = read_back(counters);
        ASSERT_EQ(c[0], int(want.size()));
        std::vector<int> got = read_back(out);
        // Drops the unused tail. A hole among the first want.size() slots would still show up as
        // -1 after sorting.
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

// Expected contents of both output buffers: kShapeOutputs ints per thread, and two sums per
// thread, at 2t for its whole warp and at 2t + 1 for its branch group.
struct branch_expectation {
    std::vector<int> ints;
    std::vector<float> sums;
};

// Hillis-Steele steps over the values by rank; the last rank holds the sum.
float hillis_steele_sum(std::vector<float> x)
{
    for (std::size_t offset = 1; offset < x.size(); offset *= 2) {
        // Each round reads only the previous round's values, hence the copy; updating in place
        // would add some values twice. For {a, b, c} the last rank becomes c + b, then (c + b) +
        // a. A single value passes through unchanged, but the input must not be empty.
        std::vector<float> next = x;
        for (std::size_t r = offset; r < x.size(); ++r) next[r] = x[r] + x[r - offset];
        x = next;
    }
    return x.back();
}

// A butterfly, offsets 16 down to 1, over a whole warp.
float butterfly_sum(std::vector<float> x)
{
    // The input must hold exactly 32 values. Both lanes of a pair add the same two numbers, so
    // after five rounds all lanes hold the same sum and lane 0 can stand for the warp.
    for (std::size_t offset = 16; offset > 0; offset /= 2) {
        std::vector<float> next(32);
        for (std::size_t l = 0; l < 32; ++l) next[l] = x[l] + x[l ^ offset];
        x = next;
    }
    return x[0];
}

branch_expectation expected_branch_outputs(int threads, bool others_coalesce)
{
    // Starts from the same fill values as the device buffers, so an output that a thread leaves
    // alone is checked as well.
    branch_expectation want{std::vector<int>(std::size_t(threads) * kShapeOutputs, -7),
                            std::vector<float>(std::size_t(2 * threads), 0.0f)};
    // Mixes terms near 1e8 of both signs with small ones: thread 0 gives -1e8, thread 5 about
    // +1e8. Floats of that size are 8 apart, so small terms are lost or kept depending on the
    // order of additions.
    const auto value = [](int t) { return (t % 5 == 0 ? 1.0e8f : 1.0f) * float(t % 3 - 1) + 0.37f * float(t); };
    for (int t = 0; t < threads; ++t) {
        int* o = want.ints.data() + std::size_t(t) * kShapeOutputs;
        // The last warp may be partial: with 48 threads, thread 40 has base 32 and 16 lanes.
        const int base = t / 32 * 32, lanes = std::min(32, threads - base);
        std::vector<float> warp_values;
        for (int u = base; u < base + lanes; ++u) warp_values.push_back(value(u));
        o[0] = lanes;
        // The order of additions depends on the warp: a full one uses the butterfly, a partial one
        // the rank-ordered steps.
        want.sums[std::size_t(2 * t)] = lanes == 32 ? butterfly_sum(warp_values) : hillis_steele_sum(warp_values);
        o[25] = t;
        std::vector<int> m;  // the branch's group, by rank
        for (int u = base; u < base + lanes; ++u)
            if (u % 3 != 1) m.push_back(u);
        const int size = int(m.size());
        if (t % 3 == 1) {
            // Lanes outside the branch expect no further ints. With 48 threads their group has 32
            // - 21 = 11 lanes in the first warp, giving 3111, and 16 - 11 = 5 in the second,
            // giving 5.
            o[24] = others_coalesce ? lanes - size + (t < 32 ? 100 * 31 : 0) : -7;
            continue;
        }
        const int rank = int(std::find(m.begin(), m.end(), t) - m.begin());
        // Bit r describes the member of rank r, not lane r. In the first warp the members start 0,
        // 2, 3, 5, 6, so the even ones set bits 0, 1 and 4.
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
        // The modulo keeps the chosen rank inside groups of fewer than three members.
        o[5] = at(2 % size);
        o[6] = at(size - 1) + 1000 * (t < 32 ? base + 1 : 0);
        // A shift by rank that would leave the group returns the thread's own value: rank 0 here,
        // and the last two ranks in the next output.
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
        // New groups are numbered by their lowest member, not by label. In the first warp the
        // leaders are 0, 2, 3, 6 and 9, so thread 11 with label 1 follows leader 6 and expects 3 +
        // 100 * 5 = 503.
        const int my_leader = *std::find_if(m.begin(), m.end(), [t](int x) { return x % 5 == t % 5; });
        o[11] = labeled_size;
        o[12] = labeled_rank;
        o[13] = int(std::find(leaders.begin(), leaders.end(), my_leader) - leaders.begin()) + 100 * int(leaders.size());
        // Tiles take four consecutive ranks and the last takes what is left: 11 members split into
        // 4, 4 and 3, so rank 10 expects 3 + 100 * 2 = 203.
        const int tile_first = rank / 4 * 4, tile_size = std::min(4, size - tile_first);
        o[14] = tile_size + 100 * (rank - tile_first);
        o[15] = rank / 4 + 100 * ((size + 3) / 4);
        // Sum over the lower ranks only, so rank 0 has an exclusive scan of 0; adding the thread's
        // own index gives the inclusive one.
        int prefix = 0;
        for (int r = 0; r < rank; ++r) prefix += at(r);
        o[16] = std::accumulate(m.begin(), m.end(), 0);
        o[17] = prefix + t;
        o[18] = prefix;
        o[19] = m.back();
        o[20] = size * 100 + rank;
        o[26] = tile_size * 100 + rank - tile_first;
        // The last rank wraps round to the first member: thread 47 reads 32 and expects 96.
        o[21] = at((rank + 1) % size) * 3;
        const int half = int(std::count_if(m.begin(), m.end(), [t](int u) { return (u % 32 < 16) == (t % 32 < 16); }));
        // A half is numbered 1 only if the other half has members too. In the first warp the lower
        // half expects 11 + 100 = 111 and the upper 10; the 16-lane warp has a single group,
        // numbered 0, and expects 11.
        const bool both_halves = m.front() % 32 < 16 && m.back() % 32 >= 16;
        o[22] = half + 100 * int(t % 32 < 16 && both_halves);  // false first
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
        // Compared bit for bit, because the order of additions is part of what is tested.
        for (std::size_t i = 0; i < want.sums.size(); ++i)
            ASSERT_EQ(dztest::bits_of(got_sums[i]), dztest::bits_of(want.sums[i])) << "sum " << i;
    }
    // The values tell the orders apart: summed in rank order, the first
    // group's floats round otherwise.
    std::vector<float> first;
    // Repeats the value formula for the first warp's branch members; it must stay in step with the
    // one in expected_branch_outputs.
    for (int u = 0; u < 32; ++u)
        if (u % 3 != 1) first.push_back((u % 5 == 0 ? 1.0e8f : 1.0f) * float(u % 3 - 1) + 0.37f * float(u));
    EXPECT_NE(dztest::bits_of(hillis_steele_sum(first)), dztest::bits_of(std::accumulate(first.begin(), first.end(), 0.0f)));
#endif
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
        // Two decimal digits per round: lanes with t % 4 == round drop out after it, so the group
        // shrinks 32, 24, 16, 8. A thread with t % 4 == 1 expects 3224, one with t % 4 == 3
        // expects 32241608, which still fits an int.
        for (int round = 0; round <= t % 4; ++round) want = want * 100 + 8 * (4 - round);
        EXPECT_EQ(got[std::size_t(t)], want) << "thread " << t;
    }
#endif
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
        // Odd threads stay out of the branch, so their second mask and their shuffled value must
        // keep the fill.
        if (t % 2 != 0) {
            EXPECT_EQ(m[std::size_t(2 * t + 1)], 7u) << t;
            EXPECT_EQ(got[std::size_t(t)], -1) << t;
            continue;
        }
        EXPECT_EQ(m[std::size_t(2 * t + 1)], whole ? 0x55555555u : 0x55u) << t;
        const int lane = t % 32;
        // Reads two lanes up within groups of eight, else keeps its own value: thread 4 gets 60
        // from thread 6, and thread 6 keeps 60. Two up from an even lane is even again, so the
        // source is in the branch too.
        EXPECT_EQ(got[std::size_t(t)], lane % 8 + 2 < 8 ? (t + 2) * 10 : t * 10) << t;
    }
#endif
}

}  // namespace
