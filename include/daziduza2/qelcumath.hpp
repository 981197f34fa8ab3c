/// @file
/// Scalar helpers, callable on the host and in kernels.
#pragma once

#include <daziduza2/common.hpp>
#include <daziduza2/detail/angles.hpp>

#include <math.h>

namespace davorav {

/// |x| by a sign test: -0.0 and NaN come back unchanged.
DAZIDUZA2_HOST_DEVICE inline double dabs(double x) { return x < 0 ? -x : x; }
/// |x| by a sign test, for float.
DAZIDUZA2_HOST_DEVICE inline float fabs(float x) { return x < 0 ? -x : x; }

namespace detail {
template <class T>
DAZIDUZA2_HOST_DEVICE inline T mod_from_remainder(T r, T m)
{
    return r < 0 ? r + m : r;
}
}  // namespace detail

/// Remainder of x by m, made non-negative by adding m when it is negative.
DAZIDUZA2_HOST_DEVICE inline double mod(double x, double m) { return detail::mod_from_remainder(::fmod(x, m), m); }
/// mod for float.
DAZIDUZA2_HOST_DEVICE inline float mod(float x, float m) { return detail::mod_from_remainder(::fmodf(x, m), m); }
/// mod for int.
DAZIDUZA2_HOST_DEVICE inline int mod(int x, int m) { return detail::mod_from_remainder(x % m, m); }
/// mod for long.
DAZIDUZA2_HOST_DEVICE inline long mod(long x, long m) { return detail::mod_from_remainder(x % m, m); }

namespace detail {
/// Floor division; exact multiples of opposite sign give the exact quotient.
template <class I>
DAZIDUZA2_HOST_DEVICE inline I truediv(I x, I y)
{
    if (x >= 0 && y > 0) return x / y;
    if (x < 0 && y > 0) return -((-(x + 1)) / y) - 1;
    if (x >= 0 && y < 0) return x == 0 ? I(0) : -((x - 1) / (-y)) - 1;
    if (x < 0 && y < 0) return x / y;
    return 0;
}
}  // namespace detail

/// x / y rounded towards minus infinity; 0 when y is 0.
DAZIDUZA2_HOST_DEVICE inline int truediv(int x, int y) { return detail::truediv(x, y); }
/// truediv for long.
DAZIDUZA2_HOST_DEVICE inline long truediv(long x, long y) { return detail::truediv(x, y); }

/// The smaller (larger) operand; a NaN operand is passed over. Between equal
/// operands min keeps its first and max its second.
template <class T>
DAZIDUZA2_HOST_DEVICE inline T min(T a, T b)
{
    if (a != a) return b;
    if (b != b) return a;
    return a > b ? b : a;
}
/// The larger operand; see min.
template <class T>
DAZIDUZA2_HOST_DEVICE inline T max(T a, T b)
{
    if (a != a) return b;
    if (b != b) return a;
    return a > b ? a : b;
}

/// Angle of (x, y) counter-clockwise from the positive x axis, in [0, 2*pi];
/// 0 when sqrt(x*x + y*y) is not > 0.
DAZIDUZA2_HOST_DEVICE inline double arg(double x, double y)
{
    return detail::arg_native(x, y);
}

/// Azimuth in [0, 2*pi] and elevation in [-pi/2, pi/2] of (x, y, z); both 0 at
/// the origin or for a NaN coordinate. Neither pointer may be null.
DAZIDUZA2_HOST_DEVICE inline void get_azel(double x, double y, double z, double* az, double* el)
{
    detail::get_azel_native(x, y, z, az, el);
}

/// Prints pi with 16 decimals.
void test_qelcumath1();

}  // namespace davorav
