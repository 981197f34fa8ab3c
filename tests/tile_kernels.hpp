// Kernels of barriers, shared memory, warp functions and cooperative-group
// tiles, shared by the block-kernel tests, which check them against the
// host, and by the block replay, which runs nvcc's code for them and
// compares its bytes with the cpu backend's.
#pragma once

#include "block_kernels.hpp"

#include <daziduza2/runtime.hpp>

#include <cooperative_groups.h>
#include <cooperative_groups/memcpy_async.h>
#include <cooperative_groups/reduce.h>
#include <cooperative_groups/scan.h>
#include <cuda/atomic>

#include <cstddef>

// In a named namespace, not an anonymous one: the replay finds the kernels
// by their symbols. Each program includes this header from one source file.
namespace dztest {

namespace cg = cooperative_groups;

// One element per thread, a tree in dynamic shared memory.
__global__ void tree_sum_kf(const int* in, int* out, int n)
{
    DAZIDUZA2_DYNAMIC_SHARED(int, cache);
    const unsigned t = threadIdx.x;
    const int i = int(blockIdx.x * blockDim.x + t);
    cache[t] = i < n ? in[i] : 0;
    __syncthreads();
    block_tree_sum(cache, t);
    if (t == 0) out[blockIdx.x] = cache[0];
}

// Bins counted in shared memory, then added to the global histogram.
__global__ void histogram_kf(const unsigned char* in, int n, unsigned* bins)
{
    __shared__ unsigned local[256];
    for (unsigned b = threadIdx.x; b < 256; b += blockDim.x) local[b] = 0;
    __syncthreads();
    const int stride = int(blockDim.x * gridDim.x);
    for (int i = int(blockIdx.x * blockDim.x + threadIdx.x); i < n; i += stride) atomicAdd(&local[in[i]], 1u);
    __syncthreads();
    for (unsigned b = threadIdx.x; b < 256; b += blockDim.x) atomicAdd(&bins[b], local[b]);
}

// Barrier results and warp votes, block by block.
__global__ void votes_kf(int* out)
{
    const unsigned t = threadIdx.x;
    int* o = out + blockIdx.x * 8;
    const int c = __syncthreads_count(t % 3 == 0);
    const int all = __syncthreads_and(t < 1000);
    const int any = __syncthreads_or(t == 5);
    const unsigned ballot = __ballot_sync(0xffffffffu, t % 2 == 0);
    const int warp_any = __any_sync(0xffffffffu, t == 33);
    const int warp_all = __all_sync(0xffffffffu, t < 48);
    const int xored = __shfl_xor_sync(0xffffffffu, int(t), 1);
    const int up = __shfl_up_sync(0xffffffffu, int(t), 1);
    if (t == 0) {
        o[0] = c;
        o[1] = all;
        o[2] = any;
        o[3] = int(ballot);
    }
    if (t == 33) {
        o[4] = warp_any;
        o[5] = warp_all;
        o[6] = xored;
        o[7] = up;
    }
}

// Every thread writes, after each barrier and after each warp barrier, the
// linear index its threadIdx gives; some threads return before the third
// round.
__global__ void indices_across_barriers_kf(unsigned* out, unsigned rounds)
{
    const unsigned n = blockDim.x * blockDim.y * blockDim.z;
    const unsigned t = threadIdx.x + blockDim.x * (threadIdx.y + blockDim.y * threadIdx.z);
    for (unsigned r = 0; r < rounds; ++r) {
        if (t % 7 == 3 && r == 2) return;
        __syncthreads();
        out[((blockIdx.x * rounds + r) * 2) * n + t] = threadIdx.x + blockDim.x * (threadIdx.y + blockDim.y * threadIdx.z) + 1;
        __syncwarp();
        __syncwarp();  // lanes resume here from the exchange before, not from the barrier
        out[((blockIdx.x * rounds + r) * 2 + 1) * n + t] = threadIdx.x + blockDim.x * (threadIdx.y + blockDim.y * threadIdx.z) + 1;
    }
}

constexpr int kTileOutputs = 18;

// Every member function and collective of a static tile, one output each.
template <unsigned Size>
__global__ void tile_collectives_kf(int* out)
{
    __shared__ int staged[1024];
    const cg::thread_block block = cg::this_thread_block();
    const cg::thread_block_tile<Size> tile = cg::tiled_partition<Size>(block);
    const int t = int(block.thread_rank());
    const int v = (t * 7) % 23 - 5;  // both signs, repeated values
    int* o = out + (std::size_t(blockIdx.x) * block.num_threads() + unsigned(t)) * kTileOutputs;
    o[0] = int(tile.thread_rank());
    o[1] = int(tile.meta_group_rank());
    o[2] = int(tile.meta_group_size());
    o[3] = cg::reduce(tile, v, cg::plus<int>());
    o[4] = cg::reduce(tile, v, cg::less<int>());
    o[5] = cg::reduce(tile, v, cg::greater<int>());
    o[6] = cg::inclusive_scan(tile, v);
    o[7] = cg::exclusive_scan(tile, v, cg::plus<int>());
    o[8] = int(tile.ballot(v > 0));
    o[9] = tile.any(v == 11) + 2 * tile.all(v > -3);
    o[10] = tile.shfl(v, Size - 1);
    o[11] = tile.shfl_down(v, 1);
    o[12] = tile.shfl_up(v, 1);
    o[13] = tile.shfl_xor(v, Size / 2);
    o[14] = int(tile.match_any(v & 3));
    int pred = -1;
    o[15] = int(tile.match_all(t / int(Size), pred));
    o[16] = pred;
    staged[t] = v;  // a neighbour's value, visible once the tile has synced
    tile.sync();
    o[17] = staged[t - int(tile.thread_rank()) + int((tile.thread_rank() + 1) % Size)];
}

// Neighbouring tiles of one warp run different collectives at the same
// time, so the warp's lanes exchange under different masks.
__global__ void divergent_tiles_kf(int* out)
{
    const cg::thread_block_tile<8> tile = cg::tiled_partition<8>(cg::this_thread_block());
    const int t = int(threadIdx.x);
    int r;
    if (tile.meta_group_rank() % 2 == 0) r = cg::reduce(tile, t, cg::plus<int>());
    else r = int(tile.ballot(t % 3 == 0)) + 1000 * tile.shfl(t, 5);
    if (tile.meta_group_rank() % 3 == 0) r += 100000 * cg::reduce(tile, 1, cg::plus<int>());
    out[blockIdx.x * blockDim.x + threadIdx.x] = r;
}

// Tiles that run different numbers of their own collectives, then the
// whole warp's: each lane's warp shuffle reads the warp shuffle's values,
// not a value another lane gave its tile.
__global__ void tiles_then_warp_kf(int* out)
{
    const cg::thread_block_tile<8> tile = cg::tiled_partition<8>(cg::this_thread_block());
    const int t = int(threadIdx.x);
    int a = 0;
    for (unsigned k = 0; k < tile.meta_group_rank() % 4; ++k) a += tile.shfl(t * 10 + int(k), 0);
    const int b = __shfl_sync(0xffffffffu, t + 1000, 31);
    const unsigned votes = __ballot_sync(0xffffffffu, t % 5 == 0);
    out[t] = a + b + int(votes % 997);
}

// A block copies its slice of the input to shared memory, a tile copies an
// odd run of bytes at an odd offset over it, and every thread reads a
// value another thread copied. (Not at offsets that differ by 2 modulo 4:
// nvcc 13.0's code for sm_75, replayed, then copies in 2-byte units with no
// head or tail, so it reads misaligned when both are odd and drops the last
// byte of an odd count when both are even.)
__global__ void copies_kf(const int* in, int* out)
{
    __shared__ int staged[96];
    const cg::thread_block block = cg::this_thread_block();
    cg::memcpy_async(block, staged, in + blockIdx.x * 96, sizeof(int) * 96);
    cg::wait(block);
    const cg::thread_block_tile<32> tile = cg::tiled_partition<32>(block);
    if (tile.meta_group_rank() == 1)
        cg::memcpy_async(tile, reinterpret_cast<char*>(staged) + 5, reinterpret_cast<const char*>(in) + 1, 37);
    cg::wait_prior<0>(tile);
    block.sync();
    out[blockIdx.x * 96 + threadIdx.x] = staged[95 - threadIdx.x];
}

// A float sum over a tile of 32 combines in a butterfly, offsets 16 down to
// 1, as nvcc's code does: with values of very different sizes each order
// rounds differently, and every lane gets the same bits.
__global__ void float_tile_sum_kf(const float* in, float* out)
{
    const cg::thread_block_tile<32> tile = cg::tiled_partition<32>(cg::this_thread_block());
    out[threadIdx.x] = cg::reduce(tile, in[threadIdx.x], cg::plus<float>());
}

// A dynamic tile of 16: its ranks and sync. (CUDA 13's headers declare
// thread_group::num_threads without defining it.)
__global__ void dynamic_tile_kf(int* out)
{
    __shared__ int staged[64];
    const cg::thread_group tile = cg::tiled_partition(cg::this_thread_block(), 16);
    const int t = int(threadIdx.x);
    staged[t] = t * 3;
    tile.sync();
    out[2 * t] = int(tile.thread_rank());
    out[2 * t + 1] = staged[t ^ 15];
}

// Values of more than 8 bytes through a tile's shuffles.
struct trio {
    double a, b;
    int c;
};

__global__ void wide_tile_shuffles_kf(trio* out)
{
    const cg::thread_block_tile<8> tile = cg::tiled_partition<8>(cg::this_thread_block());
    const unsigned t = threadIdx.x;
    const trio mine{double(t), -0.5 * t, int(t) * 3};
    out[2 * t] = tile.shfl_down(mine, 2);
    out[2 * t + 1] = tile.shfl(mine, 7 - tile.thread_rank());
}

// Every atomic, many blocks at once on one global word each, and in shared
// memory within a block.
__global__ void atomics_kf(int* i, unsigned* u, unsigned long long* ull, float* f, double* d, int* shared_out)
{
    atomicAdd(&i[0], 2);
    atomicSub(&i[1], 1);
    atomicMax(&i[2], int(blockIdx.x * blockDim.x + threadIdx.x));
    atomicMin(&i[3], -int(threadIdx.x));
    atomicOr(&i[4], 1 << (threadIdx.x % 31));
    atomicAnd(&i[5], ~(1 << (threadIdx.x % 8)));
    atomicXor(&i[6], 1);
    atomicInc(&u[0], 9u);
    atomicDec(&u[1], 9u);
    atomicAdd(&u[2], 3u);
    atomicCAS(&u[3], 0u, blockIdx.x + 1);  // the first block to come sets it
    atomicAdd(&ull[0], 1ull << 33);
    atomicExch(&ull[1], 7ull);
    atomicAdd(f, 0.5f);
    atomicAdd(d, 0.25);
    __shared__ int s;
    if (threadIdx.x == 0) s = 0;
    __syncthreads();
    atomicAdd(&s, int(threadIdx.x));
    __syncthreads();
    if (threadIdx.x == 0) shared_out[blockIdx.x] = s;
}

// Each thread adds its pair (a, b) once, in global memory, in shared memory
// and by a libcu++ subtraction of -b, so no result depends on an order: a
// 32-bit atomic sum in global memory flushes subnormal inputs and results to
// zero, one in shared memory does not.
constexpr int kAtomicPairOutputs = 6;

__global__ void atomic_pairs_kf(const float* a, const float* b, float* out, int n)
{
    __shared__ float staged[256];
    const int t = int(threadIdx.x);
    if (t >= n) return;
    float* o = out + t * kAtomicPairOutputs;
    o[0] = a[t];
    staged[t] = a[t];
    o[2] = a[t];
    o[1] = atomicAdd(&o[0], b[t]);
    o[3] = atomicAdd(&staged[t], b[t]);
    o[4] = cuda::atomic_ref<float, cuda::thread_scope_device>(o[2]).fetch_sub(-b[t]);
    o[5] = staged[t];
}

// The groups' own descriptions: a block's, its tiles', tiles of tiles' and a
// dynamic group's ranks, sizes and indices, and collectives with bitwise
// operations over tiles of tiles.
constexpr int kGroupApiOutputs = 20;

__global__ void group_api_kf(int* out)
{
    const cg::thread_block block = cg::this_thread_block();
    const cg::thread_block_tile<16> tile16 = cg::tiled_partition<16>(block);
    const cg::thread_block_tile<4> tile4 = cg::tiled_partition<4>(tile16);
    const cg::thread_group dynamic = cg::tiled_partition(block, 8);
    const int t = int(block.thread_rank());
    int* o = out + (std::size_t(blockIdx.x) * block.num_threads() + unsigned(t)) * kGroupApiOutputs;
    o[0] = int(block.group_index().x) + 100 * int(block.thread_index().y);
    o[1] = int(block.dim_threads().x) + 100 * int(block.dim_threads().y) + 10000 * int(block.size());
    o[2] = int(tile16.meta_group_rank()) + 100 * int(tile16.meta_group_size());
    o[3] = int(tile4.thread_rank()) + 100 * int(tile4.num_threads());
    o[4] = int(tile4.meta_group_rank());
    o[5] = int(tile4.meta_group_size());
    o[6] = int(dynamic.thread_rank()) + 100 * int(dynamic.size());
    o[7] = cg::reduce(tile4, t * 37, cg::bit_xor<int>());
    o[8] = cg::reduce(tile4, t * 5 + 1, cg::bit_and<int>());
    o[9] = cg::reduce(tile16, 1 << (t % 16), cg::bit_or<int>());
    o[10] = cg::inclusive_scan(tile4, t, cg::bit_xor<int>());
    o[11] = cg::exclusive_scan(tile16, t % 7, cg::greater<int>());
    o[12] = cg::exclusive_scan(tile4, t, cg::bit_or<int>());
    o[13] = int(tile4.ballot(t % 3 == 0));
    o[14] = tile4.shfl(t, 5);  // rank 5 of a tile of 4: 5 modulo 4
    o[15] = tile16.shfl_xor(t, 5);
    o[16] = int(tile16.match_any(t % 3));
    o[17] = int(cg::this_grid().block_rank()) + 100 * int(cg::this_grid().num_blocks());
    o[18] = int(cg::this_grid().thread_rank());
    o[19] = int(cg::this_grid().dim_blocks().x) + 100 * int(cg::this_grid().block_index().x);
}

}  // namespace dztest
