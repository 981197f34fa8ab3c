// Real functions of the element precision: double calls the double functions,
// float the single-precision ones, on the host and on the device alike.
#pragma once

#include <daziduza2/detail/constants.hpp>

#include <math.h>

namespace davorav {
namespace detail {

DAZIDUZA2_HOST_DEVICE inline double real_sqrt(double x) { return ::sqrt(x); }
DAZIDUZA2_HOST_DEVICE inline float real_sqrt(float x) { return ::sqrtf(x); }
DAZIDUZA2_HOST_DEVICE inline double real_exp(double x) { return ::exp(x); }
DAZIDUZA2_HOST_DEVICE inline float real_exp(float x) { return ::expf(x); }
DAZIDUZA2_HOST_DEVICE inline double real_log(double x) { return ::log(x); }
DAZIDUZA2_HOST_DEVICE inline float real_log(float x) { return ::logf(x); }
DAZIDUZA2_HOST_DEVICE inline void real_sincos(double x, double* s, double* c) { ::sincos(x, s, c); }
DAZIDUZA2_HOST_DEVICE inline void real_sincos(float x, float* s, float* c) { ::sincosf(x, s, c); }

}  // namespace detail
}  // namespace davorav
