// Scalar helpers, callable on the host and in kernels.
#pragma once

#include <daziduza2/common.hpp>
#include <daziduza2/detail/rounding.hpp>

#include <math.h>

namespace davorav {

// |x| by a sign test: -0.0 and NaN come back unchanged.
__host__ __device__ inline double dabs(double x) { return x < 0 ? -x : x; }
__host__ __device__ inline float fabs(float x) { return x < 0 ? -x : x; }

namespace detail {
template <class T>
__host__ __device__ inline T mod_from_remainder(T r, T m)
{
    return r < 0 ? r + m : r;
}
}  // namespace detail

// Remainder of x by m, made non-negative by adding m when it is negative.
__host__ __device__ inline double mod(double x, double m) { return detail::mod_from_remainder(::fmod(x, m), m); }
__host__ __device__ inline float mod(float x, float m) { return detail::mod_from_remainder(::fmodf(x, m), m); }
__host__ __device__ inline int mod(int x, int m) { return detail::mod_from_remainder(x % m, m); }
__host__ __device__ inline long mod(long x, long m) { return detail::mod_from_remainder(x % m, m); }

namespace detail {
// Floor division; exact multiples of opposite sign give the exact quotient.
template <class I>
__host__ __device__ inline I truediv(I x, I y)
{
    if (x >= 0 && y > 0) return x / y;
    if (x < 0 && y > 0) return -((-(x + 1)) / y) - 1;
    if (x >= 0 && y < 0) return x == 0 ? I(0) : -((x - 1) / (-y)) - 1;
    if (x < 0 && y < 0) return x / y;
    return 0;
}
}  // namespace detail

// x / y rounded towards minus infinity; 0 when y is 0.
__host__ __device__ inline int truediv(int x, int y) { return detail::truediv(x, y); }
__host__ __device__ inline long truediv(long x, long y) { return detail::truediv(x, y); }

// The smaller (larger) operand; a NaN operand is passed over. Between equal
// operands min keeps its first and max its second.
template <class T>
__host__ __device__ inline T min(T a, T b)
{
    if (a != a) return b;
    if (b != b) return a;
    return a > b ? b : a;
}
template <class T>
__host__ __device__ inline T max(T a, T b)
{
    if (a != a) return b;
    if (b != b) return a;
    return a > b ? a : b;
}

namespace detail {

// The formulas, with the rounding a policy of detail/rounding.hpp gives: the
// device fuses x*x into the rounded y*y (and z*z into that sum).
template <class Rounding>
__host__ __device__ inline double arg_formula(double x, double y)
{
    using Ro = Rounding;
    const double r = ::sqrt(Ro::fused(x, x, Ro::mul(y, y)));
    if (!(r > 0)) return 0;
    double angle;
    if (y <= x && -x <= y) {
        angle = ::asin(Ro::div(y, r));
    } else if (y >= x && -x <= y) {
        angle = ::acos(Ro::div(x, r));
    } else if (y >= x && -x >= y) {
        angle = Ro::sub(pi, ::asin(Ro::div(y, r)));
    } else {
        angle = Ro::sub(twopi, ::acos(Ro::div(x, r)));
    }
    if (angle < 0) angle = Ro::add(angle, twopi);
    return angle;
}

template <class Rounding>
__host__ __device__ inline void get_azel_formula(double x, double y, double z, double* az, double* el)
{
    using Ro = Rounding;
    const double rho2 = Ro::fused(x, x, Ro::mul(y, y));
    const double rr = ::sqrt(Ro::fused(z, z, rho2));
    if (!(rr > 0)) {
        *az = 0;
        *el = 0;
        return;
    }
    const double rho = ::sqrt(rho2);
    if (rho > 0) {
        *az = arg_formula<Rounding>(x, y);
        *el = ::atan(Ro::div(z, rho));
    } else {
        *az = 0;
        *el = z > 0 ? halfpi : -halfpi;
    }
}

// Host forms, compiled once in the library with every operation rounded
// separately, whatever the caller's contraction settings.
double arg_host(double x, double y);
void get_azel_host(double x, double y, double z, double* az, double* el);

}  // namespace detail

// Angle of (x, y) counter-clockwise from the positive x axis, in [0, 2*pi];
// 0 when sqrt(x*x + y*y) is not > 0.
__host__ __device__ inline double arg(double x, double y)
{
#if DAZIDUZA2_DEVICE_PASS
    return detail::arg_formula<detail::device_rounding>(x, y);
#else
    return detail::arg_host(x, y);
#endif
}

// Azimuth in [0, 2*pi] and elevation in [-pi/2, pi/2] of (x, y, z); both 0 at
// the origin or for a NaN coordinate. Neither pointer may be null.
__host__ __device__ inline void get_azel(double x, double y, double z, double* az, double* el)
{
#if DAZIDUZA2_DEVICE_PASS
    detail::get_azel_formula<detail::device_rounding>(x, y, z, az, el);
#else
    detail::get_azel_host(x, y, z, az, el);
#endif
}

// Prints pi with 16 decimals.
void test_qelcumath1();

}  // namespace davorav
