// The 8-bit float types of the cpu backend, as <cuda_fp8.h> declares them:
// E4M3 (4 exponent bits, 3 fraction bits, no infinities, S.1111.111 the only
// NaN, largest 448) and E5M2 (IEEE-like, largest 57344), the conversion
// functions __nv_cvt_*, and the classes __nv_fp8_e4m3, __nv_fp8_e5m2 and
// their x2 and x4 forms, with CUDA's names. Included by the stand-in's
// <cuda_fp8.h>. One design for both formats.
//
// A conversion to 8 bits rounds once to nearest even, as if the format's
// exponent had no top: a value that rounds above the largest finite one
// (for E4M3 from 464 up, the tie going to 448; for E5M2 from 61440) gives,
// with __NV_SATFINITE, the largest finite value of its sign and, with
// __NV_NOSAT, E4M3's NaN or E5M2's infinity. Infinities go the same way. The
// classes' constructors saturate. Zeros and underflows keep their sign.
// NaNs come out as nvcc's code for devices without 8-bit conversion
// instructions gives them: 0x7f from a float, half or bfloat16; from a
// double, E4M3's NaN with the double's sign and E5M2's 0x7e with it.
//
// A conversion from 8 bits is exact; NaNs come out as the canonical NaN of
// half, bfloat16 or float. To integers: toward zero, saturated, NaN to 0;
// to bool: whether it is not zero (so a NaN is true).
//
// Not provided: __nv_fp8_e8m0 and the 6- and 4-bit formats.
#pragma once

#include <daziduza2_cpu/bfloat16.hpp>
#include <daziduza2_cpu/half.hpp>

#include <cmath>
#include <cstdint>
#include <limits>

// NVIDIA's header of the same name adds nothing after this one.
#define __CUDA_FP8_H__
#define __CUDA_FP8_HPP__

typedef unsigned char __nv_fp8_storage_t;
typedef unsigned short int __nv_fp8x2_storage_t;
typedef unsigned int __nv_fp8x4_storage_t;

enum __nv_saturation_t { __NV_NOSAT, __NV_SATFINITE };
enum __nv_fp8_interpretation_t { __NV_E4M3, __NV_E5M2 };

namespace daziduza2_cpu::detail::fp8 {

struct format {
    int fraction_bits, bias;
    unsigned largest;  // the largest finite magnitude's bits
    unsigned overflow_nosat;  // what a value beyond it gives without saturation
};
inline constexpr format e4m3{3, 7, 0x7eu, 0x7fu};
inline constexpr format e5m2{2, 15, 0x7bu, 0x7cu};
inline const format& format_of(__nv_fp8_interpretation_t i) { return i == __NV_E5M2 ? e5m2 : e4m3; }

// A finite, non-negative magnitude rounded to nearest even on the format's
// grid, with no top: its bits, which may pass the largest finite value's.
// Below the smallest normal exponent the grid is the subnormals', and there
// the same sum gives the subnormal's bits (1 << fraction_bits is the
// exponent field 1 that a rounded-up subnormal carries into).
inline unsigned round_magnitude(double ax, const format& f)
{
    if (ax == 0) return 0;
    int e = 0;
    std::frexp(ax, &e);
    const int lowest = 1 - f.bias;  // the smallest normal exponent
    const int top = e - 1 < lowest ? lowest : e - 1;
    if (top - lowest > 64) return 0xffu;  // far beyond the largest
    const double scaled = std::ldexp(ax, f.fraction_bits - top);  // exact: a power of two
    double whole = std::floor(scaled);
    const double rest = scaled - whole;
    if (rest > 0.5 || (rest == 0.5 && std::fmod(whole, 2.0) != 0)) whole += 1;
    return unsigned((top - lowest) << f.fraction_bits) + unsigned(whole);
}

// NaNs from a double keep its sign; from the narrower types they come out
// as 0x7f.
enum class nan_source { narrow, wide };

inline __nv_fp8_storage_t from_double(double x, __nv_saturation_t saturate, __nv_fp8_interpretation_t interpretation,
                                      nan_source source)
{
    const format& f = format_of(interpretation);
    const unsigned sign = std::signbit(x) ? 0x80u : 0u;
    if (std::isnan(x)) {
        if (source == nan_source::narrow) return 0x7fu;
        return __nv_fp8_storage_t(sign | (interpretation == __NV_E5M2 ? 0x7eu : 0x7fu));
    }
    const unsigned magnitude = std::isinf(x) ? 0xffu : round_magnitude(std::fabs(x), f);
    if (magnitude > f.largest) return __nv_fp8_storage_t(sign | (saturate == __NV_SATFINITE ? f.largest : f.overflow_nosat));
    return __nv_fp8_storage_t(sign | magnitude);
}

inline bool is_nan(__nv_fp8_storage_t b, __nv_fp8_interpretation_t interpretation)
{
    return interpretation == __NV_E5M2 ? (b & 0x7fu) > 0x7cu : (b & 0x7fu) == 0x7fu;
}

// The value, exactly (a NaN as float's quiet NaN).
inline float to_float(__nv_fp8_storage_t b, __nv_fp8_interpretation_t interpretation)
{
    if (is_nan(b, interpretation)) return std::numeric_limits<float>::quiet_NaN();
    const format& f = format_of(interpretation);
    const int exponent = (b & 0x7f) >> f.fraction_bits, fraction = b & ((1 << f.fraction_bits) - 1);
    if (interpretation == __NV_E5M2 && exponent == 31) return (b & 0x80u) != 0 ? -INFINITY : INFINITY;
    const float magnitude = exponent == 0 ? std::ldexp(float(fraction), 1 - f.bias - f.fraction_bits)
                                          : std::ldexp(float(fraction + (1 << f.fraction_bits)), exponent - f.bias - f.fraction_bits);
    return (b & 0x80u) != 0 ? -magnitude : magnitude;
}

// The canonical NaNs nvcc's code gives: every bit of the fraction set.
inline unsigned short to_half_bits(__nv_fp8_storage_t b, __nv_fp8_interpretation_t interpretation)
{
    if (is_nan(b, interpretation)) return 0x7fffu;
    return reduced::half_format::from_float(to_float(b, interpretation));  // exact
}

inline float canonical(float x) { return x != x ? reduced::float_of(0x7fffffffu) : x; }

template <class I>
I to_integer(__nv_fp8_storage_t b, __nv_fp8_interpretation_t interpretation)
{
    return saturate_to<I>(double(to_float(b, interpretation)), toward_zero);
}

}  // namespace daziduza2_cpu::detail::fp8

inline __nv_fp8_storage_t __nv_cvt_double_to_fp8(double x, __nv_saturation_t saturate,
                                                 __nv_fp8_interpretation_t fp8_interpretation)
{
    return __dz::fp8::from_double(x, saturate, fp8_interpretation, __dz::fp8::nan_source::wide);
}
inline __nv_fp8_storage_t __nv_cvt_float_to_fp8(float x, __nv_saturation_t saturate,
                                                __nv_fp8_interpretation_t fp8_interpretation)
{
    return __dz::fp8::from_double(double(x), saturate, fp8_interpretation, __dz::fp8::nan_source::narrow);
}
inline __nv_fp8_storage_t __nv_cvt_halfraw_to_fp8(__half_raw x, __nv_saturation_t saturate,
                                                  __nv_fp8_interpretation_t fp8_interpretation)
{
    return __nv_cvt_float_to_fp8(float(__half(x)), saturate, fp8_interpretation);
}
inline __nv_fp8_storage_t __nv_cvt_bfloat16raw_to_fp8(__nv_bfloat16_raw x, __nv_saturation_t saturate,
                                                      __nv_fp8_interpretation_t fp8_interpretation)
{
    return __nv_cvt_float_to_fp8(float(__nv_bfloat16(x)), saturate, fp8_interpretation);
}
// Pairs: the first value in the low byte.
inline __nv_fp8x2_storage_t __nv_cvt_double2_to_fp8x2(double2 x, __nv_saturation_t saturate,
                                                      __nv_fp8_interpretation_t fp8_interpretation)
{
    return __nv_fp8x2_storage_t(__nv_cvt_double_to_fp8(x.x, saturate, fp8_interpretation) |
                                __nv_cvt_double_to_fp8(x.y, saturate, fp8_interpretation) << 8);
}
inline __nv_fp8x2_storage_t __nv_cvt_float2_to_fp8x2(float2 x, __nv_saturation_t saturate,
                                                     __nv_fp8_interpretation_t fp8_interpretation)
{
    return __nv_fp8x2_storage_t(__nv_cvt_float_to_fp8(x.x, saturate, fp8_interpretation) |
                                __nv_cvt_float_to_fp8(x.y, saturate, fp8_interpretation) << 8);
}
inline __nv_fp8x2_storage_t __nv_cvt_halfraw2_to_fp8x2(__half2_raw x, __nv_saturation_t saturate,
                                                       __nv_fp8_interpretation_t fp8_interpretation)
{
    return __nv_fp8x2_storage_t(__nv_cvt_halfraw_to_fp8(__half_raw{x.x}, saturate, fp8_interpretation) |
                                __nv_cvt_halfraw_to_fp8(__half_raw{x.y}, saturate, fp8_interpretation) << 8);
}
inline __nv_fp8x2_storage_t __nv_cvt_bfloat16raw2_to_fp8x2(__nv_bfloat162_raw x, __nv_saturation_t saturate,
                                                           __nv_fp8_interpretation_t fp8_interpretation)
{
    return __nv_fp8x2_storage_t(__nv_cvt_bfloat16raw_to_fp8(__nv_bfloat16_raw{x.x}, saturate, fp8_interpretation) |
                                __nv_cvt_bfloat16raw_to_fp8(__nv_bfloat16_raw{x.y}, saturate, fp8_interpretation) << 8);
}
inline __half_raw __nv_cvt_fp8_to_halfraw(__nv_fp8_storage_t x, __nv_fp8_interpretation_t fp8_interpretation)
{
    return __half_raw{__dz::fp8::to_half_bits(x, fp8_interpretation)};
}
inline __half2_raw __nv_cvt_fp8x2_to_halfraw2(__nv_fp8x2_storage_t x, __nv_fp8_interpretation_t fp8_interpretation)
{
    return __half2_raw{__dz::fp8::to_half_bits(__nv_fp8_storage_t(x & 0xffu), fp8_interpretation),
                       __dz::fp8::to_half_bits(__nv_fp8_storage_t(x >> 8), fp8_interpretation)};
}

// The classes of one format: every constructor and conversion explicit, as
// CUDA declares them; constructors saturate.
#define DAZIDUZA2_CPU_FP8_TYPES(T, T2, T4, I)                                                                    \
    struct T {                                                                                                   \
        T() = default;                                                                                           \
        explicit T(const __half f) : __x(__nv_cvt_halfraw_to_fp8(__half_raw(f), __NV_SATFINITE, I)) {}           \
        explicit T(const __nv_bfloat16 f) : __x(__nv_cvt_bfloat16raw_to_fp8(__nv_bfloat16_raw(f), __NV_SATFINITE, I)) {} \
        explicit T(const float f) : __x(__nv_cvt_float_to_fp8(f, __NV_SATFINITE, I)) {}                          \
        explicit T(const double f) : __x(__nv_cvt_double_to_fp8(f, __NV_SATFINITE, I)) {}                        \
        explicit T(const unsigned short v) : T(float(v)) {}                                                      \
        explicit T(const unsigned int v) : T(float(v)) {}                                                        \
        explicit T(const unsigned long v) : T(float(v)) {}                                                       \
        explicit T(const unsigned long long v) : T(float(v)) {}                                                  \
        explicit T(const short v) : T(float(v)) {}                                                               \
        explicit T(const int v) : T(float(v)) {}                                                                 \
        explicit T(const long v) : T(float(v)) {}                                                                \
        explicit T(const long long v) : T(float(v)) {}                                                           \
        explicit operator __half() const { return __half(__nv_cvt_fp8_to_halfraw(__x, I)); }                     \
        explicit operator __nv_bfloat16() const                                                                  \
        {                                                                                                        \
            return __dz::fp8::is_nan(__x, I) ? __nv_bfloat16(__nv_bfloat16_raw{0x7fffu})                         \
                                             : __nv_bfloat16(__dz::fp8::to_float(__x, I));                       \
        }                                                                                                        \
        explicit operator float() const { return __dz::fp8::canonical(__dz::fp8::to_float(__x, I)); }           \
        explicit operator double() const { return double(float(*this)); }                                        \
        explicit operator bool() const { return !(__dz::fp8::to_float(__x, I) == 0.0f); }                        \
        explicit operator char() const { return __dz::fp8::to_integer<char>(__x, I); }                           \
        explicit operator signed char() const { return __dz::fp8::to_integer<signed char>(__x, I); }             \
        explicit operator unsigned char() const { return __dz::fp8::to_integer<unsigned char>(__x, I); }         \
        explicit operator short() const { return __dz::fp8::to_integer<short>(__x, I); }                         \
        explicit operator unsigned short() const { return __dz::fp8::to_integer<unsigned short>(__x, I); }       \
        explicit operator int() const { return __dz::fp8::to_integer<int>(__x, I); }                             \
        explicit operator unsigned int() const { return __dz::fp8::to_integer<unsigned int>(__x, I); }           \
        explicit operator long() const { return __dz::fp8::to_integer<long>(__x, I); }                           \
        explicit operator unsigned long() const { return __dz::fp8::to_integer<unsigned long>(__x, I); }         \
        explicit operator long long() const { return __dz::fp8::to_integer<long long>(__x, I); }                 \
        explicit operator unsigned long long() const { return __dz::fp8::to_integer<unsigned long long>(__x, I); } \
        __nv_fp8_storage_t __x;                                                                                  \
    };                                                                                                           \
    struct T2 {                                                                                                  \
        T2() = default;                                                                                          \
        explicit T2(const __half2 f) : __x(__nv_cvt_halfraw2_to_fp8x2(__half2_raw(f), __NV_SATFINITE, I)) {}     \
        explicit T2(const __nv_bfloat162 f)                                                                      \
            : __x(__nv_cvt_bfloat16raw2_to_fp8x2(__nv_bfloat162_raw(f), __NV_SATFINITE, I)) {}                   \
        explicit T2(const float2 f) : __x(__nv_cvt_float2_to_fp8x2(f, __NV_SATFINITE, I)) {}                     \
        explicit T2(const double2 f) : __x(__nv_cvt_double2_to_fp8x2(f, __NV_SATFINITE, I)) {}                   \
        explicit operator __half2() const { return __half2(__nv_cvt_fp8x2_to_halfraw2(__x, I)); }                \
        explicit operator float2() const                                                                         \
        {                                                                                                        \
            return make_float2(__dz::fp8::canonical(__dz::fp8::to_float(__nv_fp8_storage_t(__x & 0xffu), I)),    \
                               __dz::fp8::canonical(__dz::fp8::to_float(__nv_fp8_storage_t(__x >> 8), I)));      \
        }                                                                                                        \
        __nv_fp8x2_storage_t __x;                                                                                \
    };                                                                                                           \
    struct T4 {                                                                                                  \
        T4() = default;                                                                                          \
        explicit T4(const __half2 lo, const __half2 hi)                                                          \
            : __x(unsigned(__nv_cvt_halfraw2_to_fp8x2(__half2_raw(lo), __NV_SATFINITE, I)) |                     \
                  unsigned(__nv_cvt_halfraw2_to_fp8x2(__half2_raw(hi), __NV_SATFINITE, I)) << 16) {}             \
        explicit T4(const __nv_bfloat162 lo, const __nv_bfloat162 hi)                                            \
            : __x(unsigned(__nv_cvt_bfloat16raw2_to_fp8x2(__nv_bfloat162_raw(lo), __NV_SATFINITE, I)) |          \
                  unsigned(__nv_cvt_bfloat16raw2_to_fp8x2(__nv_bfloat162_raw(hi), __NV_SATFINITE, I)) << 16) {}  \
        explicit T4(const float4 f)                                                                              \
            : __x(unsigned(__nv_cvt_float2_to_fp8x2(make_float2(f.x, f.y), __NV_SATFINITE, I)) |                 \
                  unsigned(__nv_cvt_float2_to_fp8x2(make_float2(f.z, f.w), __NV_SATFINITE, I)) << 16) {}         \
        explicit T4(const double4 f)                                                                             \
            : __x(unsigned(__nv_cvt_double2_to_fp8x2(make_double2(f.x, f.y), __NV_SATFINITE, I)) |              \
                  unsigned(__nv_cvt_double2_to_fp8x2(make_double2(f.z, f.w), __NV_SATFINITE, I)) << 16) {}       \
        explicit operator float4() const                                                                         \
        {                                                                                                        \
            const auto at = [this](int k) {                                                                      \
                return __dz::fp8::canonical(__dz::fp8::to_float(__nv_fp8_storage_t(__x >> (8 * k)), I));         \
            };                                                                                                   \
            return make_float4(at(0), at(1), at(2), at(3));                                                      \
        }                                                                                                        \
        __nv_fp8x4_storage_t __x;                                                                                \
    };                                                                                                           \
    static_assert(sizeof(T) == 1 && sizeof(T2) == 2 && sizeof(T4) == 4, #T " and its pairs and quads are CUDA's sizes");

DAZIDUZA2_CPU_FP8_TYPES(__nv_fp8_e4m3, __nv_fp8x2_e4m3, __nv_fp8x4_e4m3, __NV_E4M3)
DAZIDUZA2_CPU_FP8_TYPES(__nv_fp8_e5m2, __nv_fp8x2_e5m2, __nv_fp8x4_e5m2, __NV_E5M2)
#undef DAZIDUZA2_CPU_FP8_TYPES
