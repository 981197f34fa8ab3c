// Kernels of cooperative launches, shared by the cooperative-grid tests,
// which check them against the host, and by the block replay, which runs
// nvcc's code for them, every block at once, and compares its bytes with the
// cpu backend's.
#pragma once

#include <daziduza2/runtime.hpp>

#include <cooperative_groups.h>

// In a named namespace, not an anonymous one: the replay finds the kernels
// by their symbols. Each program includes this header from one source file.
namespace dztest {

namespace cg = cooperative_groups;

// Each block sums its grid-stride share into partial[its rank]; after the
// grid barrier, block 0 adds the partial sums in rank order. The first
// thread of each block also reports what the grid group says of itself.
__global__ void grid_sum_kf(const int* in, int n, long long* partial, long long* total, unsigned long long* info)
{
    __shared__ long long block_sum;
    const cg::grid_group grid = cg::this_grid();
    if (threadIdx.x == 0) block_sum = 0;
    __syncthreads();
    long long mine = 0;
    for (unsigned long long i = grid.thread_rank(); i < (unsigned long long)n; i += grid.size()) mine += in[i];
    atomicAdd(reinterpret_cast<unsigned long long*>(&block_sum), (unsigned long long)mine);
    __syncthreads();
    if (threadIdx.x == 0) {
        partial[grid.block_rank()] = block_sum;
        info[grid.block_rank() * 4 + 0] = grid.is_valid() ? 1 : 0;
        info[grid.block_rank() * 4 + 1] = grid.num_blocks();
        info[grid.block_rank() * 4 + 2] = grid.size();
        info[grid.block_rank() * 4 + 3] = grid.thread_rank();
    }
    grid.sync();
    if (grid.block_rank() == 0 && threadIdx.x == 0) {
        long long sum = 0;
        for (unsigned long long b = 0; b < grid.num_blocks(); ++b) sum += partial[b];
        *total = sum;
    }
}

__global__ void grid_validity_kf(unsigned long long* out)
{
    if (threadIdx.x == 0) out[0] = cg::this_grid().is_valid() ? 1 : 0;
}

// Steps of a three-point stencil in modular arithmetic (so the host loop
// gives the same numbers bit for bit), the whole grid waiting between steps
// for the step before; the result ends in `a` after an even count.
__global__ void stencil_steps_kf(long long* a, long long* b, int n, int steps)
{
    const cg::grid_group grid = cg::this_grid();
    for (int s = 0; s < steps; ++s) {
        const long long* from = s % 2 == 0 ? a : b;
        long long* to = s % 2 == 0 ? b : a;
        for (unsigned long long i = grid.thread_rank(); i < (unsigned long long)n; i += grid.size()) {
            const long long left = i > 0 ? from[i - 1] : 0, right = i + 1 < (unsigned long long)n ? from[i + 1] : 0;
            to[i] = (left + 2 * from[i] + 3 * right + s) % 1000003;
        }
        cg::sync(grid);
    }
}

}  // namespace dztest
