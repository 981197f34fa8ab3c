// The buffer drivers' per-thread loops, as their kernels run them: the
// device replay runs single threads of them (set through the special
// registers) against the predictors, and the block replay whole launches
// against the cpu backend's bytes. Counts and values come in memory. Each
// program includes this header from one source file.
#pragma once

#include <daziduza2/daziduza2.hpp>

#include "../library/buffers/agents.hpp"

extern "C" {

__global__ void replay_dbuff_setall(float* buff, const int* n, const float* value)
{
    davorav::grid_stride(n[0], davorav::detail::setall_state<float>{buff, value[0]});
}
__global__ void replay_dbuff_sum(const float* buff, const int* n, float* slots)
{
    davorav::grid_stride(n[0], davorav::detail::sum_state<float>{buff, slots});
}
__global__ void replay_dbuff_sum_double(const double* buff, const int* n, double* slots)
{
    davorav::grid_stride(n[0], davorav::detail::sum_state<double>{buff, slots});
}
__global__ void replay_dbuff_minmax(const float* buff, const int* n, float* maxima, float* minima)
{
    davorav::grid_stride(n[0], davorav::detail::minmax_state<float>{buff, maxima, minima, n[0]});
}
__global__ void replay_dbuff_rand_dpr32(float* buff, const int* n, const int* seeds)
{
    davorav::grid_stride(n[0], davorav::detail::dpr32_uniform_state{buff, seeds});
}
__global__ void replay_dbuff_rand_dpr64(float* buff, const int* n, const long* seeds)
{
    davorav::grid_stride(n[0], davorav::detail::dpr64_uniform_state{buff, seeds});
}

}  // extern "C"
