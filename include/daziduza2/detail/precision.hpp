// Real functions of the element precision: double calls the double functions,
// float the single-precision ones, on the host and on the device alike.
#pragma once

#include <daziduza2/common.hpp>

#include <math.h>

namespace davorav {
namespace detail {

__host__ __device__ inline double real_sqrt(double x) { return ::sqrt(x); }
__host__ __device__ inline float real_sqrt(float x) { return ::sqrtf(x); }
__host__ __device__ inline double real_exp(double x) { return ::exp(x); }
__host__ __device__ inline float real_exp(float x) { return ::expf(x); }
__host__ __device__ inline double real_log(double x) { return ::log(x); }
__host__ __device__ inline float real_log(float x) { return ::logf(x); }
__host__ __device__ inline void real_sincos(double x, double* s, double* c) { ::sincos(x, s, c); }
__host__ __device__ inline void real_sincos(float x, float* s, float* c) { ::sincosf(x, s, c); }

template <class S>
__host__ __device__ constexpr S positive_infinity();
template <>
__host__ __device__ constexpr double positive_infinity<double>() { return inf; }
template <>
__host__ __device__ constexpr float positive_infinity<float>() { return finf; }

}  // namespace detail
}  // namespace davorav
