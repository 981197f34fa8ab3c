// Host forms of the functions of CUDA's math library that the C library
// lacks: sinpi, cospi, sincospi, erfinv, erfcinv, erfcx, normcdf, normcdfinv,
// rhypot, norm3d, rnorm3d, norm4d, rnorm4d, norm, rnorm, cyl_bessel_i0 and
// cyl_bessel_i1, each with its float form (suffix f). Included by
// math_functions.hpp.
//
// Each float form computes in double and each double form in long double,
// then rounds once, so results are within an ulp or so of the exact value
// (the GPU's own are within the few ulps CUDA documents, so bits may differ).
// Special values follow the C library's conventions for the nearest C
// function: sinpi(+n) = +0, sinpi(-n) = -0, cospi(n + 1/2) = +0, erfinv(+-1)
// = +-inf, erfcinv(0) = +inf, erfcinv(2) = -inf, NaN outside the domains; a
// norm with an infinite argument is +inf even when another is NaN.
#pragma once

#include <math.h>

#include <cmath>
#include <limits>
#include <type_traits>

namespace daziduza2_cpu::detail::special {

// The precision each form computes in.
template <class T>
using wide = std::conditional_t<std::is_same_v<T, float>, double, long double>;

constexpr long double kPi = 3.141592653589793238462643383279502884L;

// sin(pi r) for r in [0, 1/2], the nearer of sin and cos taken.
template <class W>
W sin_pi_reduced(W r)
{
    return r <= W(0.25) ? std::sin(W(kPi) * r) : std::cos(W(kPi) * (W(0.5) - r));
}

// sinpi and cospi of |x| reduced exactly to [0, 1/2] with the sign of the result.
template <class T>
T sinpi(T x)
{
    if (!std::isfinite(x)) return x - x;  // NaN
    T r = std::fmod(std::fabs(x), T(2));  // exact
    bool negative = std::signbit(x);
    if (r >= T(1)) r -= T(1), negative = !negative;
    if (r > T(0.5)) r = T(1) - r;
    const T s = T(sin_pi_reduced(wide<T>(r)));
    if (s == T(0)) return std::copysign(T(0), x);
    return negative ? -s : s;
}

template <class T>
T cospi(T x)
{
    if (!std::isfinite(x)) return x - x;
    T r = std::fmod(std::fabs(x), T(2));
    if (r > T(1)) r = T(2) - r;  // cos(pi r) = cos(pi (2 - r)), exact
    // cos(pi r) = sin(pi (1/2 - r)); both differences are exact.
    if (r <= T(0.5)) return T(sin_pi_reduced(wide<T>(T(0.5) - r)));
    return -T(sin_pi_reduced(wide<T>(r - T(0.5))));
}

// Giles' single-precision approximation of erfinv(y) / y, in w = -log(1 - y^2):
// the starting point that Halley steps below refine.
template <class W>
W giles_ratio(W w)
{
    W p;
    if (w < W(5)) {
        w -= W(2.5);
        p = W(2.81022636e-08);
        p = W(3.43273939e-07) + p * w;
        p = W(-3.5233877e-06) + p * w;
        p = W(-4.39150654e-06) + p * w;
        p = W(0.00021858087) + p * w;
        p = W(-0.00125372503) + p * w;
        p = W(-0.00417768164) + p * w;
        p = W(0.246640727) + p * w;
        p = W(1.50140941) + p * w;
    } else {
        w = std::sqrt(w) - W(3);
        p = W(-0.000200214257);
        p = W(0.000100950558) + p * w;
        p = W(0.00134934322) + p * w;
        p = W(-0.00367342844) + p * w;
        p = W(0.00573950773) + p * w;
        p = W(-0.0076224613) + p * w;
        p = W(0.00943887047) + p * w;
        p = W(1.00167406) + p * w;
        p = W(2.83297682) + p * w;
    }
    return p;
}

// Halley steps x - u / (1 + x u) on f(x) = 0, u = f / f', where f is
// erf(x) - y (central) or erfc(x) - z (tail), f' = -+2/sqrt(pi) exp(-x^2).
template <class W, class Residual>
W halley_refine(W x, Residual residual)
{
    const W two_over_sqrt_pi = W(1.128379167095512573896158903121545172L);
    for (int step = 0; step < 20; ++step) {
        const W slope = two_over_sqrt_pi * std::exp(-x * x);
        if (slope == W(0)) break;
        const W u = residual(x) / slope;
        const W next = x - u / (W(1) + x * u);
        if (next == x) break;
        x = next;
    }
    return x;
}

// The x with erf(x) = y, for |y| <= 1/2.
template <class W>
W erf_inverse_central(W y)
{
    const W x = giles_ratio(-std::log1p(-y * y)) * y;
    return halley_refine(x, [y](W v) { return std::erf(v) - y; });
}

// The x > 0 with erfc(x) = z, for 0 < z <= 1/2.
template <class W>
W erfc_inverse_tail(W z)
{
    const W w = -std::log(z * (W(2) - z));
    W x;
    if (w < W(16)) {  // the range the approximation was fitted to
        x = giles_ratio(w);
    } else {  // erfc(x) ~ exp(-x^2) / (x sqrt(pi)) far out
        const W t = -std::log(z);
        x = std::sqrt(t - std::log(std::sqrt(W(kPi) * t)));
    }
    return halley_refine(x, [z](W v) { return -(std::erfc(v) - z); });
}

// The x with erfc(x) = z, for 0 < z < 2: erf's inverse at 1 - z within
// [1/2, 3/2], where 1 - z is exact; the tail beyond, reflected by
// erfcinv(2 - z) = -erfcinv(z) above 3/2, where 2 - z is exact.
template <class W>
W erfc_inverse(W z)
{
    if (z >= W(0.5) && z <= W(1.5)) return erf_inverse_central(W(1) - z);
    if (z > W(1.5)) return -erfc_inverse_tail(W(2) - z);
    return erfc_inverse_tail(z);
}

template <class T>
T erfinv(T y)
{
    using W = wide<T>;
    if (std::isnan(y) || y < T(-1) || y > T(1)) return std::numeric_limits<T>::quiet_NaN();
    if (y == T(1)) return std::numeric_limits<T>::infinity();
    if (y == T(-1)) return -std::numeric_limits<T>::infinity();
    if (y == T(0)) return y;  // keeps the sign of zero
    const T a = std::fabs(y);
    // erfinv is odd; beyond 1/2, 1 - |y| is exact.
    const W x = a <= T(0.5) ? erf_inverse_central(W(a)) : erfc_inverse_tail(W(T(1) - a));
    return T(std::signbit(y) ? -x : x);
}

template <class T>
T erfcinv(T z)
{
    using W = wide<T>;
    if (std::isnan(z) || z < T(0) || z > T(2)) return std::numeric_limits<T>::quiet_NaN();
    if (z == T(0)) return std::numeric_limits<T>::infinity();
    if (z == T(2)) return -std::numeric_limits<T>::infinity();
    return T(erfc_inverse(W(z)));
}

// exp(x^2) erfc(x) for x >= 0: directly while exp(x^2) stays finite in the
// wider type and erfc(x) normal, then by the asymptotic series, whose next
// term is below the result's last ulp.
template <class T>
wide<T> erfcx_nonnegative(wide<T> v)
{
    using W = wide<T>;
    const W limit = std::is_same_v<T, float> ? W(20) : W(100);
    if (v < limit) return std::exp(v * v) * std::erfc(v);
    const W s = W(1) / (W(2) * v * v);
    const W series = W(1) - s * (W(1) - W(3) * s * (W(1) - W(5) * s * (W(1) - W(7) * s * (W(1) - W(9) * s))));
    return series / (v * std::sqrt(W(kPi)));
}

template <class T>
T erfcx(T x)
{
    using W = wide<T>;
    if (std::isnan(x)) return x;
    const W v = W(x);
    if (v >= W(0)) return T(erfcx_nonnegative<T>(v));
    // erfcx(x) = 2 exp(x^2) - erfcx(-x).
    return T(W(2) * std::exp(v * v) - erfcx_nonnegative<T>(-v));
}

template <class T>
T normcdf(T x)
{
    using W = wide<T>;
    return T(W(0.5) * std::erfc(-W(x) / std::sqrt(W(2))));
}

template <class T>
T normcdfinv(T p)
{
    using W = wide<T>;
    if (std::isnan(p) || p < T(0) || p > T(1)) return std::numeric_limits<T>::quiet_NaN();
    if (p == T(0)) return -std::numeric_limits<T>::infinity();
    if (p == T(1)) return std::numeric_limits<T>::infinity();
    // -sqrt(2) erfcinv(2p), with 2p exact in the wider type.
    const W x = erfc_inverse(W(2) * W(p));
    return x == W(0) ? T(0) : T(-std::sqrt(W(2)) * x);
}

// Euclidean norms: squares summed in the wider type, which neither
// overflows nor underflows for any finite argument.
template <class T>
T norm_of(int dim, const T* a, bool reciprocal)
{
    using W = wide<T>;
    bool has_inf = false, has_nan = false;
    W sum = 0;
    for (int i = 0; i < dim; ++i) {
        has_inf |= std::isinf(a[i]);
        has_nan |= std::isnan(a[i]);
        sum += W(a[i]) * W(a[i]);
    }
    if (has_inf) return reciprocal ? T(0) : std::numeric_limits<T>::infinity();
    if (has_nan) return std::numeric_limits<T>::quiet_NaN();
    const W n = std::sqrt(sum);
    return T(reciprocal ? W(1) / n : n);
}

// The modified Bessel functions of the first kind, orders 0 (even) and 1 (odd).
template <class T>
T bessel_i(int order, T x)
{
    using W = wide<T>;
    if (std::isnan(x)) return x;
    const W v = std::cyl_bessel_i(W(order), W(std::fabs(x)));
    return T(order == 1 && std::signbit(x) ? -v : v);
}

}  // namespace daziduza2_cpu::detail::special

#define DAZIDUZA2_CPU_SPECIAL_1(name, impl)                                               \
    inline float name##f(float x) { return daziduza2_cpu::detail::special::impl(x); }    \
    inline double name(double x) { return daziduza2_cpu::detail::special::impl(x); }
DAZIDUZA2_CPU_SPECIAL_1(sinpi, sinpi)
DAZIDUZA2_CPU_SPECIAL_1(cospi, cospi)
DAZIDUZA2_CPU_SPECIAL_1(erfinv, erfinv)
DAZIDUZA2_CPU_SPECIAL_1(erfcinv, erfcinv)
DAZIDUZA2_CPU_SPECIAL_1(erfcx, erfcx)
DAZIDUZA2_CPU_SPECIAL_1(normcdf, normcdf)
DAZIDUZA2_CPU_SPECIAL_1(normcdfinv, normcdfinv)
#undef DAZIDUZA2_CPU_SPECIAL_1

inline void sincospif(float x, float* s, float* c) { *s = sinpif(x), *c = cospif(x); }
inline void sincospi(double x, double* s, double* c) { *s = sinpi(x), *c = cospi(x); }

inline float cyl_bessel_i0f(float x) { return daziduza2_cpu::detail::special::bessel_i(0, x); }
inline double cyl_bessel_i0(double x) { return daziduza2_cpu::detail::special::bessel_i(0, x); }
inline float cyl_bessel_i1f(float x) { return daziduza2_cpu::detail::special::bessel_i(1, x); }
inline double cyl_bessel_i1(double x) { return daziduza2_cpu::detail::special::bessel_i(1, x); }

inline float normf(int dim, const float* a) { return daziduza2_cpu::detail::special::norm_of(dim, a, false); }
inline double norm(int dim, const double* a) { return daziduza2_cpu::detail::special::norm_of(dim, a, false); }
inline float rnormf(int dim, const float* a) { return daziduza2_cpu::detail::special::norm_of(dim, a, true); }
inline double rnorm(int dim, const double* a) { return daziduza2_cpu::detail::special::norm_of(dim, a, true); }

#define DAZIDUZA2_CPU_NORMS(T, suffix)                                                          \
    inline T rhypot##suffix(T a, T b)                                                           \
    {                                                                                           \
        const T v[] = {a, b};                                                                   \
        return daziduza2_cpu::detail::special::norm_of(2, v, true);                             \
    }                                                                                           \
    inline T norm3d##suffix(T a, T b, T c)                                                      \
    {                                                                                           \
        const T v[] = {a, b, c};                                                                \
        return daziduza2_cpu::detail::special::norm_of(3, v, false);                            \
    }                                                                                           \
    inline T rnorm3d##suffix(T a, T b, T c)                                                     \
    {                                                                                           \
        const T v[] = {a, b, c};                                                                \
        return daziduza2_cpu::detail::special::norm_of(3, v, true);                             \
    }                                                                                           \
    inline T norm4d##suffix(T a, T b, T c, T d)                                                 \
    {                                                                                           \
        const T v[] = {a, b, c, d};                                                             \
        return daziduza2_cpu::detail::special::norm_of(4, v, false);                           \
    }                                                                                           \
    inline T rnorm4d##suffix(T a, T b, T c, T d)                                                \
    {                                                                                           \
        const T v[] = {a, b, c, d};                                                             \
        return daziduza2_cpu::detail::special::norm_of(4, v, true);                             \
    }
DAZIDUZA2_CPU_NORMS(float, f)
DAZIDUZA2_CPU_NORMS(double, )
#undef DAZIDUZA2_CPU_NORMS
