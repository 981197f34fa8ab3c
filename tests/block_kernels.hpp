// Kernels whose threads cooperate, shared by the tests, which check them
// against host loops, and by bench_block_kernels, which times them against
// plain all-core loops.
#pragma once

#include <daziduza2/runtime.hpp>

// In a named namespace, not an anonymous one: nvcc's stubs cannot tell two
// anonymous namespaces apart when a using-directive brings this one in.
// Each program includes this header from one source file.
namespace dztest {

// Sums cache[0, blockDim.x) into cache[0], halving the stride each step
// (blockDim.x a power of two); every thread of the block calls it.
template <class T>
__device__ inline void block_tree_sum(T* cache, unsigned t)
{
    for (unsigned s = blockDim.x / 2; s > 0; s >>= 1) {
        if (t < s) cache[t] += cache[t + s];
        __syncthreads();
    }
}

constexpr int kTile = 32;

// A 32 x 33 tile (padded against bank conflicts on a GPU), blocks of 32 x 8.
__global__ void transpose_kf(const float* in, float* out, int rows, int cols)
{
    __shared__ float tile[kTile][kTile + 1];
    const int x = int(blockIdx.x) * kTile + int(threadIdx.x);
    const int y0 = int(blockIdx.y) * kTile;
    for (int j = int(threadIdx.y); j < kTile; j += int(blockDim.y))
        if (x < cols && y0 + j < rows) tile[j][threadIdx.x] = in[(y0 + j) * cols + x];
    __syncthreads();
    const int tx = int(blockIdx.y) * kTile + int(threadIdx.x);
    const int ty0 = int(blockIdx.x) * kTile;
    for (int j = int(threadIdx.y); j < kTile; j += int(blockDim.y))
        if (tx < rows && ty0 + j < cols) out[(ty0 + j) * rows + tx] = tile[threadIdx.x][j];
}

constexpr int kMatTile = 16;

__global__ void matmul_kf(const double* a, const double* b, double* c, int n)
{
    __shared__ double as[kMatTile][kMatTile];
    __shared__ double bs[kMatTile][kMatTile];
    const int row = int(blockIdx.y) * kMatTile + int(threadIdx.y);
    const int col = int(blockIdx.x) * kMatTile + int(threadIdx.x);
    double acc = 0;
    for (int k0 = 0; k0 < n; k0 += kMatTile) {
        as[threadIdx.y][threadIdx.x] = row < n && k0 + int(threadIdx.x) < n ? a[row * n + k0 + int(threadIdx.x)] : 0.0;
        bs[threadIdx.y][threadIdx.x] = col < n && k0 + int(threadIdx.y) < n ? b[(k0 + int(threadIdx.y)) * n + col] : 0.0;
        __syncthreads();
        for (int k = 0; k < kMatTile; ++k) acc += as[threadIdx.y][k] * bs[k][threadIdx.x];
        __syncthreads();
    }
    if (row < n && col < n) c[row * n + col] = acc;
}

// Lanes add pairwise with shuffles; lane 0 of each warp adds to the total.
template <class Total>
__global__ void warp_sum_kf(const int* in, int n, Total* total)
{
    const int i = int(blockIdx.x * blockDim.x + threadIdx.x);
    int v = i < n ? in[i] : 0;
    for (int offset = warpSize / 2; offset > 0; offset /= 2) v += __shfl_down_sync(0xffffffffu, v, unsigned(offset));
    if (threadIdx.x % warpSize == 0) atomicAdd(total, Total(v));
}

constexpr unsigned kCompactThreads = 256;  // the compaction's block size

// Keeps the elements above `above`: each block counts them with
// __syncthreads_count, takes its place in the output with one global atomic,
// and its threads find theirs with a shared-memory scan.
__global__ void compact_kf(const int* in, int n, int* out, int* count, int above)
{
    __shared__ int scan[kCompactThreads];
    __shared__ int base;
    const unsigned t = threadIdx.x;
    const int i = int(blockIdx.x * blockDim.x + t);
    const int keep = i < n && in[i] > above;
    const int kept = __syncthreads_count(keep);
    if (t == 0) base = atomicAdd(count, kept);
    scan[t] = keep;
    __syncthreads();
    for (unsigned d = 1; d < blockDim.x; d *= 2) {
        const int add = t >= d ? scan[t - d] : 0;
        __syncthreads();
        scan[t] += add;
        __syncthreads();
    }
    if (keep) out[base + scan[t] - 1] = in[i];
}

}  // namespace dztest
