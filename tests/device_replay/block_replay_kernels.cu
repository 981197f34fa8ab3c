// The block-kernel tests' kernels, for nvcc's PTX: the block replay runs
// them whole blocks at a time and compares their bytes with the cpu
// backend's (block_replay_cases.cpp names the launches).
#include "atomic_kernels.hpp"
#include "barrier_kernels.hpp"
#include "block_kernels.hpp"
#include "buffer_kernels.hpp"
#include "coalesced_kernels.hpp"
#include "grid_kernels.hpp"
#include "half_kernels.hpp"
#include "tile_kernels.hpp"
#include "device_replay/anonymous_kernel.hpp"

namespace dztest {
template __global__ void tile_collectives_kf<2>(int*);
template __global__ void tile_collectives_kf<4>(int*);
template __global__ void tile_collectives_kf<8>(int*);
template __global__ void tile_collectives_kf<16>(int*);
template __global__ void tile_collectives_kf<32>(int*);
template __global__ void keep_non_multiples_of_three_kf<false>(const int*, int, int*, int*);
template __global__ void keep_non_multiples_of_three_kf<true>(const int*, int, int*, int*);
template __global__ void warp_sum_kf<int>(const int*, int, int*);
template __global__ void pairs_kf<__half, __half2>(const unsigned short*, const unsigned short*, unsigned short*, int);
template __global__ void pairs_kf<__nv_bfloat16, __nv_bfloat162>(const unsigned short*, const unsigned short*, unsigned short*,
                                                                 int);
}  // namespace dztest

// Referenced, so that nvcc keeps the anonymous namespace's kernel without a warning.
void* dztest_anonymous_kernel_for_the_ptx() { return reinterpret_cast<void*>(&dztest::scale_in_place_kf); }
