// Kernels of coalesced groups and __activemask(), shared by the coalesced-
// group tests, which check them against the host, and by the block replay,
// which runs nvcc's code for them and compares its bytes with the cpu
// backend's.
#pragma once

#include <daziduza2/runtime.hpp>

#include <cooperative_groups.h>
#include <cooperative_groups/reduce.h>
#include <cooperative_groups/scan.h>

#include <cstddef>

// In a named namespace, not an anonymous one: the replay finds the kernels
// by their symbols. Each program includes this header from one source file.
namespace dztest {

namespace cg = cooperative_groups;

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
    // Past the last rank only a whole warp (modulo 32) is defined.
    const int wrapped = t < 32 ? warp.shfl(t, 33) : 0;
    if (t % 3 != 1) {
        const cg::coalesced_group g = cg::coalesced_threads();
        o[1] = int(g.num_threads());
        o[2] = int(g.thread_rank());
        o[3] = int(g.meta_group_rank()) + 10 * int(g.meta_group_size());
        o[4] = int(g.ballot(t % 2 == 0));
        o[5] = g.shfl(t, 2);
        o[6] = g.shfl(t, unsigned(g.num_threads()) - 1) + 1000 * wrapped;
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
        o[21] = staged[g.shfl(t, (unsigned(g.thread_rank()) + 1) % unsigned(g.num_threads()))];
        const cg::coalesced_group halves = cg::binary_partition(g, t % 32 < 16);
        o[22] = int(halves.num_threads()) + 100 * int(halves.meta_group_rank());
        o[23] = int(tile.ballot(t % 2 == 1)) + 100 * tile.shfl_down(1, 1);
        o[24] = -1;
        sums[2 * t + 1] = cg::reduce(g, v, cg::plus<float>());
    } else if (others_coalesce) {
        // Past its last rank a smaller group reads lane 31, here its last.
        const cg::coalesced_group rest = cg::coalesced_threads();
        o[24] = int(rest.num_threads()) + (t < 32 ? 100 * rest.shfl(t, unsigned(rest.num_threads()) + 1) : 0);
    }
    __syncthreads();
    o[25] = t;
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

// __activemask() in converged code and after a branch whose other lanes
// wait at the block's barrier, its mask then naming a shuffle's lanes.
__global__ void active_mask_kf(unsigned* masks, int* shuffled)
{
    const int t = int(threadIdx.x);
    masks[2 * t] = __activemask();
    if (t % 2 == 0) {
        const unsigned m = __activemask();
        masks[2 * t + 1] = m;
        shuffled[t] = __shfl_down_sync(m, t * 10, 2, 8);  // never from a lane past the block
    }
    __syncthreads();
}

}  // namespace dztest
