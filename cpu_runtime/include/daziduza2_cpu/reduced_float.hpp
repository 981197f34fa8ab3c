// The 16-bit float types of the cpu backend, __half (<cuda_fp16.h>) and
// __nv_bfloat16 (<cuda_bf16.h>): one design for both. A format gives the
// conversions from and to float; from it come each type's conversions from
// double, its fused multiply-add, and its functions, operators and atomics,
// with the names CUDA gives both types.
//
// Every operation rounds as the IEEE operation would, once, to nearest even:
// sums, products, quotients and square roots go through float, which holds
// enough bits that rounding twice is the same as once (24 >= 2 x 11 + 2);
// fused multiply-adds and conversions from double round to odd first. The
// elementary functions (hexp, hsin, ...) are the float functions rounded to
// the format, where a GPU uses approximations, so a result may differ from a
// GPU's by an ulp. A NaN converted either way keeps its sign and its
// payload's leading bits, quieted.
#pragma once

#include <daziduza2_cpu/cuda_api.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace daziduza2_cpu::detail::reduced {

inline std::uint32_t float_bits(float f)
{
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

inline float float_of(std::uint32_t b)
{
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

// IEEE binary16: 5 exponent bits, 10 fraction bits.
struct half_format {
    static constexpr unsigned short kInfinity = 0x7c00u;
    // __hmin_nan and __hmax_nan take -0 below +0.
    static constexpr bool kNanExtremaOrderZeros = true;

    // To nearest even.
    static unsigned short from_float(float f)
    {
        const std::uint32_t x = float_bits(f);
        const std::uint32_t sign = (x >> 16) & 0x8000u, ax = x & 0x7fffffffu;
        if (ax >= 0x7f800000u)  // infinity, or NaN kept quiet with its leading payload bits
            return (unsigned short)(sign | (ax > 0x7f800000u ? 0x7e00u | ((ax >> 13) & 0x3ffu) : 0x7c00u));
        if (ax >= 0x477ff000u) return (unsigned short)(sign | 0x7c00u);  // 65520 and up round to infinity
        std::uint32_t r, rem, halfway;
        if (ax < 0x38800000u) {  // below 2^-14: a subnormal half, in units of 2^-24
            const std::uint32_t e = ax >> 23;
            if (e < 102) return (unsigned short)sign;  // at most 2^-25, which ties to zero
            const std::uint32_t m = (ax & 0x7fffffu) | 0x800000u, shift = 126 - e;
            r = m >> shift;
            rem = m & ((1u << shift) - 1);
            halfway = 1u << (shift - 1);
        } else {
            r = (ax - 0x38000000u) >> 13;  // rebias the exponent by 127 - 15
            rem = ax & 0x1fffu;
            halfway = 0x1000u;
        }
        if (rem > halfway || (rem == halfway && (r & 1u) != 0)) ++r;  // a carry moves into the exponent
        return (unsigned short)(sign | r);
    }

    // Exactly; a NaN stays a NaN with its payload, quieted.
    static float to_float(unsigned short h)
    {
        const std::uint32_t sign = std::uint32_t(h & 0x8000u) << 16, e = (h >> 10) & 0x1fu, m = h & 0x3ffu;
        if (e == 0) {
            const float v = float(m) * 0x1p-24f;
            return sign != 0 ? -v : v;
        }
        return float_of(sign | (e == 31 ? 0x7f800000u | (m << 13) | (m != 0 ? 0x400000u : 0u)
                                        : ((e + 112) << 23) | (m << 13)));
    }
};

// bfloat16: float's 8 exponent bits, 7 fraction bits, so a float's upper half.
struct bfloat16_format {
    static constexpr unsigned short kInfinity = 0x7f80u;
    // __hmin_nan and __hmax_nan compare with <= and >=, so zeros of either
    // sign give the first operand, as nvcc's code for devices without
    // bfloat16 instructions does (unlike __hmin and __hmax).
    static constexpr bool kNanExtremaOrderZeros = false;

    static unsigned short from_float(float f)
    {
        const std::uint32_t x = float_bits(f);
        if ((x & 0x7fffffffu) > 0x7f800000u) return (unsigned short)((x >> 16) | 0x40u);  // NaN, quieted
        return (unsigned short)((x + 0x7fffu + ((x >> 16) & 1u)) >> 16);  // to nearest even; overflow gives infinity
    }
    static float to_float(unsigned short b)
    {
        const std::uint32_t x = std::uint32_t(b) << 16;
        return float_of((x & 0x7fffffffu) > 0x7f800000u ? x | 0x400000u : x);
    }
};

// double to float, rounded to odd: a later rounding to the format then
// rounds as one rounding of the double would.
inline float to_odd_float(double d)
{
    float f = float(d);
    if (double(f) != d && !std::isnan(d) && (float_bits(f) & 1u) == 0)
        f = std::nextafter(f, d > double(f) ? INFINITY : -INFINITY);
    return f;
}

template <class Format>
unsigned short from_double(double d)
{
    return Format::from_float(to_odd_float(d));
}

// a * b + c rounded once: the product is exact in double, the sum's error
// is found exactly and rounds the double to odd.
template <class Format>
unsigned short fma(unsigned short a, unsigned short b, unsigned short c)
{
    const double p = double(Format::to_float(a)) * double(Format::to_float(b)), q = double(Format::to_float(c));
    double s = p + q;
    if (std::isfinite(s)) {
        const double back = s - p;
        const double error = (p - (s - back)) + (q - back);
        std::uint64_t bits;
        std::memcpy(&bits, &s, sizeof bits);
        if (error != 0 && (bits & 1u) == 0) s = std::nextafter(s, error > 0 ? INFINITY : -INFINITY);
    }
    return from_double<Format>(s);
}

// An integer as a double rounded to odd (exact up to 53 bits), from which a
// second rounding to a 16-bit format is the correct one.
template <class I>
inline double to_odd_double(I x)
{
    using daziduza2_cpu::detail::from_integer;
    double d = from_integer<double>(x, daziduza2_cpu::detail::toward_zero);
    if (I(d) != x) {  // inexact: the truncation's odd neighbour, setting the last bit
        std::uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        bits |= 1u;
        std::memcpy(&d, &bits, sizeof bits);
    }
    return d;
}

template <class Format, class I>
unsigned short from_integer_nearest(I x)
{
    return from_double<Format>(to_odd_double(x));
}

// x in the format, rounded in `mode`: the nearest, then its neighbour on the
// exact value's side (the format's values are floats, so x compares exactly).
template <class Format>
unsigned short from_float_rounded(float x, daziduza2_cpu::detail::rounding mode)
{
    const unsigned short nearest = Format::from_float(x);
    const float back = Format::to_float(nearest);
    return daziduza2_cpu::detail::round_bits_from_nearest<unsigned short>(nearest, 0x8000u, (x > back) - (x < back), mode);
}

// An integer in the format, rounded in `mode`; a directed rounding may go
// through float first, whose values include the format's.
template <class Format, class I>
unsigned short from_integer_rounded(I x, daziduza2_cpu::detail::rounding mode)
{
    if (mode == daziduza2_cpu::detail::to_nearest) return from_integer_nearest<Format>(x);
    return from_float_rounded<Format>(daziduza2_cpu::detail::from_integer<float>(x, mode), mode);
}

// The value of a type of this file with the given bits.
template <class T>
T with_bits(unsigned short bits)
{
    T t;
    t.__x = bits;
    return t;
}

// The directed conversions of a type of this file.
template <class T>
T from_float_in(float x, daziduza2_cpu::detail::rounding mode)
{
    return with_bits<T>(from_float_rounded<typename T::format>(x, mode));
}
template <class T, class I>
T from_integer_in(I x, daziduza2_cpu::detail::rounding mode)
{
    return with_bits<T>(from_integer_rounded<typename T::format>(x, mode));
}

inline float exp10(float x) { return float(std::pow(10.0, double(x))); }
inline float rsqrt(float x) { return float(1.0 / std::sqrt(double(x))); }
inline float rcp(float x) { return 1.0f / x; }

// A result clamped to [0, 1], a NaN to +0.
template <class T>
inline T saturate(T r)
{
    const float x = float(r);
    if (!(x > 0.0f)) return with_bits<T>(0);  // NaN, zeros and below
    return x > 1.0f ? T(1.0f) : r;
}

// The smaller or larger of a and b, with -0 below +0 (for the NaN-winning
// forms, as the format says). A NaN operand gives the other one, unless
// nan_wins; two NaNs, or one that wins, give the canonical NaN (0x7fff).
template <class T, class F>
inline T extremum(T a, T b, bool larger, bool nan_wins)
{
    const bool a_nan = (a.__x & 0x7fffu) > F::kInfinity, b_nan = (b.__x & 0x7fffu) > F::kInfinity;
    if (a_nan || b_nan) return nan_wins || (a_nan && b_nan) ? with_bits<T>(0x7fffu) : a_nan ? b : a;
    const float x = float(a), y = float(b);
    if (x == y && nan_wins && !F::kNanExtremaOrderZeros) return a;
    if (x == y) return ((a.__x & 0x8000u) != 0) != larger ? a : b;  // zeros: the negative one is the smaller
    return (x < y) != larger ? a : b;
}

}  // namespace daziduza2_cpu::detail::reduced

// A 16-bit float type T (raw form RAW) of format F, and its pair T2.
#define DAZIDUZA2_CPU_REDUCED_FLOAT_TYPES(T, RAW, T2, RAW2, F)                                  \
    struct RAW {                                                                                \
        unsigned short x;                                                                       \
    };                                                                                          \
    struct RAW2 {                                                                               \
        unsigned short x, y;                                                                    \
    };                                                                                          \
    struct T {                                                                                  \
        using format = F;                                                                       \
        T() = default;                                                                          \
        T(const RAW& raw) : __x(raw.x) {}                                                       \
        T(float f) : __x(F::from_float(f)) {}                                                   \
        T(double d) : __x(daziduza2_cpu::detail::reduced::from_double<F>(d)) {}                  \
        T(int i) : T(double(i)) {}                                                              \
        T(unsigned i) : T(double(i)) {}                                                         \
        T(short i) : T(float(i)) {}                                                             \
        T(unsigned short i) : T(float(i)) {}                                                    \
        T(long long i) : __x(daziduza2_cpu::detail::reduced::from_integer_nearest<F>(i)) {}     \
        T(unsigned long long i) : __x(daziduza2_cpu::detail::reduced::from_integer_nearest<F>(i)) {} \
        T& operator=(const RAW& raw)                                                            \
        {                                                                                       \
            __x = raw.x;                                                                        \
            return *this;                                                                       \
        }                                                                                       \
        operator RAW() const { return RAW{__x}; }                                               \
        operator float() const { return F::to_float(__x); }                                     \
        unsigned short __x;                                                                     \
    };                                                                                          \
    struct alignas(4) T2 {                                                                      \
        T2() = default;                                                                         \
        T2(const T& a, const T& b) : x(a), y(b) {}                                              \
        T2(const RAW2& raw) : x(RAW{raw.x}), y(RAW{raw.y}) {}                                   \
        operator RAW2() const { return RAW2{x.__x, y.__x}; }                                    \
        T x, y;                                                                                 \
    };                                                                                          \
    static_assert(sizeof(T) == 2 && alignof(T) == 2, #T " is CUDA's two bytes");               \
    static_assert(sizeof(T2) == 4 && alignof(T2) == 4, #T2 " is CUDA's four bytes, aligned on four");

// The functions CUDA names alike for both types, the operators and atomicAdd.
#define DAZIDUZA2_CPU_REDUCED_FLOAT_FUNCTIONS(T, T2, F)                                                              \
    inline T __hadd(T a, T b) { return T(float(a) + float(b)); }                                                     \
    inline T __hsub(T a, T b) { return T(float(a) - float(b)); }                                                     \
    inline T __hmul(T a, T b) { return T(float(a) * float(b)); }                                                     \
    inline T __hdiv(T a, T b) { return T(float(a) / float(b)); }                                                     \
    inline T __hfma(T a, T b, T c)                                                                                   \
    {                                                                                                                \
        return daziduza2_cpu::detail::reduced::with_bits<T>(daziduza2_cpu::detail::reduced::fma<F>(a.__x, b.__x, c.__x)); \
    }                                                                                                                \
    inline T __hneg(T a) { return daziduza2_cpu::detail::reduced::with_bits<T>((unsigned short)(a.__x ^ 0x8000u)); } \
    inline T __habs(T a) { return daziduza2_cpu::detail::reduced::with_bits<T>((unsigned short)(a.__x & 0x7fffu)); } \
    /* A NaN operand gives the other one (__hmin, __hmax) or the canonical NaN (the _nan forms); -0 < +0. */       \
    inline T __hmin(T a, T b) { return daziduza2_cpu::detail::reduced::extremum<T, F>(a, b, false, false); }       \
    inline T __hmax(T a, T b) { return daziduza2_cpu::detail::reduced::extremum<T, F>(a, b, true, false); }        \
    inline T __hmin_nan(T a, T b) { return daziduza2_cpu::detail::reduced::extremum<T, F>(a, b, false, true); }    \
    inline T __hmax_nan(T a, T b) { return daziduza2_cpu::detail::reduced::extremum<T, F>(a, b, true, true); }     \
    inline T2 __hmin2(T2 a, T2 b) { return T2(__hmin(a.x, b.x), __hmin(a.y, b.y)); }                                 \
    inline T2 __hmax2(T2 a, T2 b) { return T2(__hmax(a.x, b.x), __hmax(a.y, b.y)); }                                 \
    inline T2 __hmin2_nan(T2 a, T2 b) { return T2(__hmin_nan(a.x, b.x), __hmin_nan(a.y, b.y)); }                     \
    inline T2 __hmax2_nan(T2 a, T2 b) { return T2(__hmax_nan(a.x, b.x), __hmax_nan(a.y, b.y)); }                     \
    inline T2 __hadd2(T2 a, T2 b) { return T2(__hadd(a.x, b.x), __hadd(a.y, b.y)); }                                 \
    inline T2 __hsub2(T2 a, T2 b) { return T2(__hsub(a.x, b.x), __hsub(a.y, b.y)); }                                 \
    inline T2 __hmul2(T2 a, T2 b) { return T2(__hmul(a.x, b.x), __hmul(a.y, b.y)); }                                 \
    inline T2 __h2div(T2 a, T2 b) { return T2(__hdiv(a.x, b.x), __hdiv(a.y, b.y)); }                                 \
    inline T2 __hfma2(T2 a, T2 b, T2 c) { return T2(__hfma(a.x, b.x, c.x), __hfma(a.y, b.y, c.y)); }                 \
    inline T2 __hneg2(T2 a) { return T2(__hneg(a.x), __hneg(a.y)); }                                                 \
    inline T2 __habs2(T2 a) { return T2(__habs(a.x), __habs(a.y)); }                                                 \
    /* Ordered comparisons (false with a NaN) and unordered ones (true with a NaN); the two-lane forms give 1 or  \
       0 a lane, and the __hb ones whether both lanes hold. */                                                      \
    inline bool __heq(T a, T b) { return float(a) == float(b); }                                                     \
    inline bool __hne(T a, T b) { return float(a) < float(b) || float(a) > float(b); }                               \
    inline bool __hlt(T a, T b) { return float(a) < float(b); }                                                      \
    inline bool __hle(T a, T b) { return float(a) <= float(b); }                                                     \
    inline bool __hgt(T a, T b) { return float(a) > float(b); }                                                      \
    inline bool __hge(T a, T b) { return float(a) >= float(b); }                                                     \
    inline bool __hequ(T a, T b) { return !__hne(a, b); }                                                            \
    inline bool __hneu(T a, T b) { return !__heq(a, b); }                                                            \
    inline bool __hltu(T a, T b) { return !__hge(a, b); }                                                            \
    inline bool __hleu(T a, T b) { return !__hgt(a, b); }                                                            \
    inline bool __hgtu(T a, T b) { return !__hle(a, b); }                                                            \
    inline bool __hgeu(T a, T b) { return !__hlt(a, b); }                                                            \
    DAZIDUZA2_CPU_REDUCED_FLOAT_COMPARISON2(T, T2, eq)                                                               \
    DAZIDUZA2_CPU_REDUCED_FLOAT_COMPARISON2(T, T2, ne)                                                               \
    DAZIDUZA2_CPU_REDUCED_FLOAT_COMPARISON2(T, T2, lt)                                                               \
    DAZIDUZA2_CPU_REDUCED_FLOAT_COMPARISON2(T, T2, le)                                                               \
    DAZIDUZA2_CPU_REDUCED_FLOAT_COMPARISON2(T, T2, gt)                                                               \
    DAZIDUZA2_CPU_REDUCED_FLOAT_COMPARISON2(T, T2, ge)                                                               \
    DAZIDUZA2_CPU_REDUCED_FLOAT_COMPARISON2(T, T2, equ)                                                              \
    DAZIDUZA2_CPU_REDUCED_FLOAT_COMPARISON2(T, T2, neu)                                                              \
    DAZIDUZA2_CPU_REDUCED_FLOAT_COMPARISON2(T, T2, ltu)                                                              \
    DAZIDUZA2_CPU_REDUCED_FLOAT_COMPARISON2(T, T2, leu)                                                              \
    DAZIDUZA2_CPU_REDUCED_FLOAT_COMPARISON2(T, T2, gtu)                                                              \
    DAZIDUZA2_CPU_REDUCED_FLOAT_COMPARISON2(T, T2, geu)                                                              \
    inline bool __hisnan(T a) { return (a.__x & 0x7fffu) > F::kInfinity; }                                           \
    /* -1 for minus infinity, 1 for plus infinity, else 0. */                                                        \
    inline int __hisinf(T a) { return (a.__x & 0x7fffu) == F::kInfinity ? ((a.__x & 0x8000u) != 0 ? -1 : 1) : 0; }   \
    inline T2 __hisnan2(T2 a) { return T2(T(__hisnan(a.x) ? 1.0f : 0.0f), T(__hisnan(a.y) ? 1.0f : 0.0f)); }       \
    /* h<name> of one value, h2<name> of each lane, as CUDA names them. */                                          \
    DAZIDUZA2_CPU_REDUCED_FLOAT_FUNCTION(T, T2, sqrt, std::sqrt)                                                     \
    DAZIDUZA2_CPU_REDUCED_FLOAT_FUNCTION(T, T2, exp, std::exp)                                                       \
    DAZIDUZA2_CPU_REDUCED_FLOAT_FUNCTION(T, T2, exp2, std::exp2)                                                     \
    DAZIDUZA2_CPU_REDUCED_FLOAT_FUNCTION(T, T2, exp10, daziduza2_cpu::detail::reduced::exp10)                       \
    DAZIDUZA2_CPU_REDUCED_FLOAT_FUNCTION(T, T2, log, std::log)                                                       \
    DAZIDUZA2_CPU_REDUCED_FLOAT_FUNCTION(T, T2, log2, std::log2)                                                     \
    DAZIDUZA2_CPU_REDUCED_FLOAT_FUNCTION(T, T2, log10, std::log10)                                                   \
    DAZIDUZA2_CPU_REDUCED_FLOAT_FUNCTION(T, T2, sin, std::sin)                                                       \
    DAZIDUZA2_CPU_REDUCED_FLOAT_FUNCTION(T, T2, cos, std::cos)                                                       \
    DAZIDUZA2_CPU_REDUCED_FLOAT_FUNCTION(T, T2, tanh_approx, std::tanh)                                              \
    DAZIDUZA2_CPU_REDUCED_FLOAT_FUNCTION(T, T2, floor, std::floor)                                                   \
    DAZIDUZA2_CPU_REDUCED_FLOAT_FUNCTION(T, T2, ceil, std::ceil)                                                     \
    DAZIDUZA2_CPU_REDUCED_FLOAT_FUNCTION(T, T2, trunc, std::trunc)                                                   \
    DAZIDUZA2_CPU_REDUCED_FLOAT_FUNCTION(T, T2, rint, std::nearbyint)                                                \
    DAZIDUZA2_CPU_REDUCED_FLOAT_FUNCTION(T, T2, rsqrt, daziduza2_cpu::detail::reduced::rsqrt)                       \
    DAZIDUZA2_CPU_REDUCED_FLOAT_FUNCTION(T, T2, rcp, daziduza2_cpu::detail::reduced::rcp)                           \
    /* Results clamped to [0, 1], a NaN to +0 (the _sat forms); the _rn forms, which nvcc keeps from contracting   \
       into fused multiply-adds, are the plain ones here, where nothing contracts. */                                 \
    inline T __hadd_sat(T a, T b) { return daziduza2_cpu::detail::reduced::saturate(__hadd(a, b)); }               \
    inline T __hsub_sat(T a, T b) { return daziduza2_cpu::detail::reduced::saturate(__hsub(a, b)); }               \
    inline T __hmul_sat(T a, T b) { return daziduza2_cpu::detail::reduced::saturate(__hmul(a, b)); }               \
    inline T __hfma_sat(T a, T b, T c) { return daziduza2_cpu::detail::reduced::saturate(__hfma(a, b, c)); }       \
    inline T2 __hadd2_sat(T2 a, T2 b) { return T2(__hadd_sat(a.x, b.x), __hadd_sat(a.y, b.y)); }                     \
    inline T2 __hsub2_sat(T2 a, T2 b) { return T2(__hsub_sat(a.x, b.x), __hsub_sat(a.y, b.y)); }                     \
    inline T2 __hmul2_sat(T2 a, T2 b) { return T2(__hmul_sat(a.x, b.x), __hmul_sat(a.y, b.y)); }                     \
    inline T2 __hfma2_sat(T2 a, T2 b, T2 c) { return T2(__hfma_sat(a.x, b.x, c.x), __hfma_sat(a.y, b.y, c.y)); }     \
    inline T __hadd_rn(T a, T b) { return __hadd(a, b); }                                                            \
    inline T __hsub_rn(T a, T b) { return __hsub(a, b); }                                                            \
    inline T __hmul_rn(T a, T b) { return __hmul(a, b); }                                                            \
    inline T2 __hadd2_rn(T2 a, T2 b) { return __hadd2(a, b); }                                                       \
    inline T2 __hsub2_rn(T2 a, T2 b) { return __hsub2(a, b); }                                                       \
    inline T2 __hmul2_rn(T2 a, T2 b) { return __hmul2(a, b); }                                                       \
    /* (a.x + i a.y)(b.x + i b.y) + (c.x + i c.y) by four fused multiply-adds, in nvcc's order. */                  \
    inline T2 __hcmadd(T2 a, T2 b, T2 c)                                                                             \
    {                                                                                                                \
        return T2(__hfma(__hneg(a.y), b.y, __hfma(a.x, b.x, c.x)), __hfma(a.y, b.x, __hfma(a.x, b.y, c.y)));         \
    }                                                                                                                \
    inline T operator+(T a, T b) { return __hadd(a, b); }                                                            \
    inline T operator-(T a, T b) { return __hsub(a, b); }                                                            \
    inline T operator*(T a, T b) { return __hmul(a, b); }                                                            \
    inline T operator/(T a, T b) { return __hdiv(a, b); }                                                            \
    inline T& operator+=(T& a, T b) { return a = __hadd(a, b); }                                                     \
    inline T& operator-=(T& a, T b) { return a = __hsub(a, b); }                                                     \
    inline T& operator*=(T& a, T b) { return a = __hmul(a, b); }                                                     \
    inline T& operator/=(T& a, T b) { return a = __hdiv(a, b); }                                                     \
    inline T operator+(T a) { return a; }                                                                            \
    inline T operator-(T a) { return __hneg(a); }                                                                    \
    inline bool operator==(T a, T b) { return __heq(a, b); }                                                         \
    inline bool operator!=(T a, T b) { return __hneu(a, b); }                                                        \
    inline bool operator<(T a, T b) { return __hlt(a, b); }                                                          \
    inline bool operator<=(T a, T b) { return __hle(a, b); }                                                         \
    inline bool operator>(T a, T b) { return __hgt(a, b); }                                                          \
    inline bool operator>=(T a, T b) { return __hge(a, b); }                                                         \
    inline T2 operator+(T2 a, T2 b) { return __hadd2(a, b); }                                                        \
    inline T2 operator-(T2 a, T2 b) { return __hsub2(a, b); }                                                        \
    inline T2 operator*(T2 a, T2 b) { return __hmul2(a, b); }                                                        \
    inline T2 operator/(T2 a, T2 b) { return __h2div(a, b); }                                                        \
    inline T2& operator+=(T2& a, T2 b) { return a = __hadd2(a, b); }                                                 \
    inline T2& operator*=(T2& a, T2 b) { return a = __hmul2(a, b); }                                                 \
    inline T2 operator-(T2 a) { return __hneg2(a); }                                                                 \
    inline T atomicAdd(T* address, T val)                                                                            \
    {                                                                                                                \
        return daziduza2_cpu::detail::atomic_update(address, [val](T x) { return __hadd(x, val); });               \
    }                                                                                                                \
    inline T2 atomicAdd(T2* address, T2 val)                                                                         \
    {                                                                                                                \
        return daziduza2_cpu::detail::atomic_update(address, [val](T2 x) { return __hadd2(x, val); });             \
    }

// __h<name>2, a lane's 1 or 0, and __hb<name>2, both lanes, of __h<name>.
#define DAZIDUZA2_CPU_REDUCED_FLOAT_COMPARISON2(T, T2, name)                                                          \
    inline T2 __h##name##2(T2 a, T2 b)                                                                               \
    {                                                                                                                \
        return T2(T(__h##name(a.x, b.x) ? 1.0f : 0.0f), T(__h##name(a.y, b.y) ? 1.0f : 0.0f));                         \
    }                                                                                                                \
    inline bool __hb##name##2(T2 a, T2 b) { return __h##name(a.x, b.x) && __h##name(a.y, b.y); }

#define DAZIDUZA2_CPU_REDUCED_FLOAT_FUNCTION(T, T2, name, f)        \
    inline T h##name(T a) { return T(f(float(a))); }                \
    inline T2 h2##name(T2 a) { return T2(h##name(a.x), h##name(a.y)); }
