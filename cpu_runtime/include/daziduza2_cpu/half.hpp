// Half precision on the cpu backend, as <cuda_fp16.h> declares it: __half and
// __half2, the conversions, the arithmetic and comparison functions, their
// operators, the elementary functions and atomicAdd. Included by the
// stand-in's <cuda_fp16.h>.
//
// Every operation rounds as the IEEE operation would, once, to nearest even:
// sums, products, quotients and square roots go through float, which holds
// enough bits that rounding twice is the same as once; fused multiply-adds
// and conversions from double round to odd first. The elementary functions
// (hexp, hsin, ...) are the float functions rounded to half, where a GPU
// uses approximations, so a result may differ from a GPU's by an ulp. A NaN
// converted either way keeps its sign and its payload's leading bits, quieted.
#pragma once

// NVIDIA's header of the same name adds nothing after this one.
#define __CUDA_FP16_H__
#define __CUDA_FP16_HPP__

#include <daziduza2_cpu/cuda_api.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>

struct __half_raw {
    unsigned short x;
};
struct __half2_raw {
    unsigned short x, y;
};

namespace daziduza2_cpu::detail::half {

inline std::uint32_t float_bits(float f)
{
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// float to half, to nearest even.
inline unsigned short from_float(float f)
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

// double to float, rounded to odd: a later rounding to half then rounds as
// one rounding of the double would.
inline float to_odd_float(double d)
{
    float f = float(d);
    if (double(f) != d && !std::isnan(d) && (float_bits(f) & 1u) == 0)
        f = std::nextafter(f, d > double(f) ? INFINITY : -INFINITY);
    return f;
}

inline unsigned short from_double(double d) { return from_float(to_odd_float(d)); }

// half to float, exactly.
inline float to_float(unsigned short h)
{
    const std::uint32_t sign = std::uint32_t(h & 0x8000u) << 16, e = (h >> 10) & 0x1fu, m = h & 0x3ffu;
    if (e == 0) {
        const float v = float(m) * 0x1p-24f;
        return sign != 0 ? -v : v;
    }
    // A NaN stays a NaN with its payload, quieted.
    const std::uint32_t bits = sign | (e == 31 ? 0x7f800000u | (m << 13) | (m != 0 ? 0x400000u : 0u)
                                               : ((e + 112) << 23) | (m << 13));
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// a * b + c rounded once: the product is exact in double, the sum's error
// is found exactly and rounds the double to odd.
inline unsigned short fma(unsigned short a, unsigned short b, unsigned short c)
{
    const double p = double(to_float(a)) * double(to_float(b)), q = double(to_float(c));
    double s = p + q;
    if (std::isfinite(s)) {
        const double back = s - p;
        const double error = (p - (s - back)) + (q - back);
        std::uint64_t bits;
        std::memcpy(&bits, &s, sizeof bits);
        if (error != 0 && (bits & 1u) == 0) s = std::nextafter(s, error > 0 ? INFINITY : -INFINITY);
    }
    return from_double(s);
}

}  // namespace daziduza2_cpu::detail::half

struct __half {
    __half() = default;
    __half(const __half_raw& raw) : __x(raw.x) {}
    __half(float f) : __x(daziduza2_cpu::detail::half::from_float(f)) {}
    __half(double d) : __x(daziduza2_cpu::detail::half::from_double(d)) {}
    __half(int i) : __x(daziduza2_cpu::detail::half::from_double(double(i))) {}
    __half(unsigned i) : __x(daziduza2_cpu::detail::half::from_double(double(i))) {}
    __half(short i) : __x(daziduza2_cpu::detail::half::from_float(float(i))) {}
    __half(unsigned short i) : __x(daziduza2_cpu::detail::half::from_float(float(i))) {}
    __half(long long i) : __x(daziduza2_cpu::detail::half::from_double(double(i))) {}
    __half(unsigned long long i) : __x(daziduza2_cpu::detail::half::from_double(double(i))) {}
    __half& operator=(const __half_raw& raw)
    {
        __x = raw.x;
        return *this;
    }
    operator __half_raw() const { return __half_raw{__x}; }
    operator float() const { return daziduza2_cpu::detail::half::to_float(__x); }

    unsigned short __x;
};

struct __half2 {
    __half2() = default;
    __half2(const __half& a, const __half& b) : x(a), y(b) {}
    __half2(const __half2_raw& raw) : x(__half_raw{raw.x}), y(__half_raw{raw.y}) {}
    operator __half2_raw() const { return __half2_raw{x.__x, y.__x}; }

    __half x, y;
};

static_assert(sizeof(__half) == 2 && alignof(__half) == 2, "__half is CUDA's two bytes");
static_assert(sizeof(__half2) == 4, "__half2 is CUDA's four bytes");

typedef __half half;
typedef __half2 half2;

// --- conversions --------------------------------------------------------------

inline __half __float2half(float f) { return __half(f); }
inline __half __float2half_rn(float f) { return __half(f); }
inline __half __double2half(double d) { return __half(d); }
inline float __half2float(__half h) { return float(h); }
inline __half __int2half_rn(int i) { return __half(i); }
inline __half __uint2half_rn(unsigned i) { return __half(i); }
// Toward zero; NaN gives 0, as a GPU's conversion does.
inline int __half2int_rz(__half h)
{
    const float f = float(h);
    if (std::isnan(f)) return 0;
    if (std::isinf(f)) return f > 0 ? 2147483647 : -2147483647 - 1;
    return int(f);
}
inline unsigned short __half_as_ushort(__half h) { return h.__x; }
inline short __half_as_short(__half h) { return short(h.__x); }
inline __half __ushort_as_half(unsigned short u) { return __half(__half_raw{u}); }
inline __half __short_as_half(short s) { return __half(__half_raw{(unsigned short)s}); }

inline __half2 __float2half2_rn(float f) { return __half2(__half(f), __half(f)); }
inline __half2 __floats2half2_rn(float a, float b) { return __half2(__half(a), __half(b)); }
inline __half2 __float22half2_rn(float2 f) { return __half2(__half(f.x), __half(f.y)); }
inline float2 __half22float2(__half2 h) { return make_float2(float(h.x), float(h.y)); }
inline float __low2float(__half2 h) { return float(h.x); }
inline float __high2float(__half2 h) { return float(h.y); }
inline __half __low2half(__half2 h) { return h.x; }
inline __half __high2half(__half2 h) { return h.y; }
inline __half2 __halves2half2(__half a, __half b) { return __half2(a, b); }
inline __half2 __half2half2(__half a) { return __half2(a, a); }
inline __half2 __lowhigh2highlow(__half2 h) { return __half2(h.y, h.x); }

// --- arithmetic ----------------------------------------------------------------

inline __half __hadd(__half a, __half b) { return __half(float(a) + float(b)); }
inline __half __hsub(__half a, __half b) { return __half(float(a) - float(b)); }
inline __half __hmul(__half a, __half b) { return __half(float(a) * float(b)); }
inline __half __hdiv(__half a, __half b) { return __half(float(a) / float(b)); }
inline __half __hfma(__half a, __half b, __half c)
{
    return __ushort_as_half(daziduza2_cpu::detail::half::fma(a.__x, b.__x, c.__x));
}
inline __half __hneg(__half a) { return __ushort_as_half((unsigned short)(a.__x ^ 0x8000u)); }
inline __half __habs(__half a) { return __ushort_as_half((unsigned short)(a.__x & 0x7fffu)); }
// A NaN operand gives the other one.
inline __half __hmin(__half a, __half b) { return __half(std::fmin(float(a), float(b))); }
inline __half __hmax(__half a, __half b) { return __half(std::fmax(float(a), float(b))); }

inline __half2 __hadd2(__half2 a, __half2 b) { return __half2(__hadd(a.x, b.x), __hadd(a.y, b.y)); }
inline __half2 __hsub2(__half2 a, __half2 b) { return __half2(__hsub(a.x, b.x), __hsub(a.y, b.y)); }
inline __half2 __hmul2(__half2 a, __half2 b) { return __half2(__hmul(a.x, b.x), __hmul(a.y, b.y)); }
inline __half2 __h2div(__half2 a, __half2 b) { return __half2(__hdiv(a.x, b.x), __hdiv(a.y, b.y)); }
inline __half2 __hfma2(__half2 a, __half2 b, __half2 c) { return __half2(__hfma(a.x, b.x, c.x), __hfma(a.y, b.y, c.y)); }
inline __half2 __hneg2(__half2 a) { return __half2(__hneg(a.x), __hneg(a.y)); }
inline __half2 __habs2(__half2 a) { return __half2(__habs(a.x), __habs(a.y)); }

// --- comparisons (ordered: false with a NaN, except __hne's unordered __hneu) ---

inline bool __heq(__half a, __half b) { return float(a) == float(b); }
inline bool __hne(__half a, __half b) { return float(a) < float(b) || float(a) > float(b); }
inline bool __hneu(__half a, __half b) { return !(float(a) == float(b)); }
inline bool __hlt(__half a, __half b) { return float(a) < float(b); }
inline bool __hle(__half a, __half b) { return float(a) <= float(b); }
inline bool __hgt(__half a, __half b) { return float(a) > float(b); }
inline bool __hge(__half a, __half b) { return float(a) >= float(b); }
inline bool __hisnan(__half a) { return (a.__x & 0x7fffu) > 0x7c00u; }
// -1 for minus infinity, 1 for plus infinity, else 0.
inline int __hisinf(__half a) { return (a.__x & 0x7fffu) == 0x7c00u ? ((a.__x & 0x8000u) != 0 ? -1 : 1) : 0; }

// --- elementary functions --------------------------------------------------------

#define DAZIDUZA2_CPU_HALF_FUNCTION(name, f)                          \
    inline __half name(__half a) { return __half(f(float(a))); }      \
    inline __half2 name##2(__half2 a) { return __half2(name(a.x), name(a.y)); }
DAZIDUZA2_CPU_HALF_FUNCTION(hsqrt, std::sqrt)
DAZIDUZA2_CPU_HALF_FUNCTION(hexp, std::exp)
DAZIDUZA2_CPU_HALF_FUNCTION(hexp2, std::exp2)
DAZIDUZA2_CPU_HALF_FUNCTION(hlog, std::log)
DAZIDUZA2_CPU_HALF_FUNCTION(hlog2, std::log2)
DAZIDUZA2_CPU_HALF_FUNCTION(hlog10, std::log10)
DAZIDUZA2_CPU_HALF_FUNCTION(hsin, std::sin)
DAZIDUZA2_CPU_HALF_FUNCTION(hcos, std::cos)
DAZIDUZA2_CPU_HALF_FUNCTION(hfloor, std::floor)
DAZIDUZA2_CPU_HALF_FUNCTION(hceil, std::ceil)
DAZIDUZA2_CPU_HALF_FUNCTION(htrunc, std::trunc)
DAZIDUZA2_CPU_HALF_FUNCTION(hrint, std::nearbyint)
#undef DAZIDUZA2_CPU_HALF_FUNCTION
inline __half hrsqrt(__half a) { return __half(1.0 / std::sqrt(double(float(a)))); }
inline __half hrcp(__half a) { return __half(1.0f / float(a)); }

// --- operators ---------------------------------------------------------------------

inline __half operator+(__half a, __half b) { return __hadd(a, b); }
inline __half operator-(__half a, __half b) { return __hsub(a, b); }
inline __half operator*(__half a, __half b) { return __hmul(a, b); }
inline __half operator/(__half a, __half b) { return __hdiv(a, b); }
inline __half& operator+=(__half& a, __half b) { return a = __hadd(a, b); }
inline __half& operator-=(__half& a, __half b) { return a = __hsub(a, b); }
inline __half& operator*=(__half& a, __half b) { return a = __hmul(a, b); }
inline __half& operator/=(__half& a, __half b) { return a = __hdiv(a, b); }
inline __half operator+(__half a) { return a; }
inline __half operator-(__half a) { return __hneg(a); }
inline bool operator==(__half a, __half b) { return __heq(a, b); }
inline bool operator!=(__half a, __half b) { return __hneu(a, b); }
inline bool operator<(__half a, __half b) { return __hlt(a, b); }
inline bool operator<=(__half a, __half b) { return __hle(a, b); }
inline bool operator>(__half a, __half b) { return __hgt(a, b); }
inline bool operator>=(__half a, __half b) { return __hge(a, b); }

inline __half2 operator+(__half2 a, __half2 b) { return __hadd2(a, b); }
inline __half2 operator-(__half2 a, __half2 b) { return __hsub2(a, b); }
inline __half2 operator*(__half2 a, __half2 b) { return __hmul2(a, b); }
inline __half2 operator/(__half2 a, __half2 b) { return __h2div(a, b); }
inline __half2& operator+=(__half2& a, __half2 b) { return a = __hadd2(a, b); }
inline __half2& operator*=(__half2& a, __half2 b) { return a = __hmul2(a, b); }
inline __half2 operator-(__half2 a) { return __hneg2(a); }

// --- atomics ----------------------------------------------------------------------

inline __half atomicAdd(__half* address, __half val)
{
    return daziduza2_cpu::detail::atomic_update(address, [val](__half x) { return __hadd(x, val); });
}
inline __half2 atomicAdd(__half2* address, __half2 val)
{
    return daziduza2_cpu::detail::atomic_update(address, [val](__half2 x) { return __hadd2(x, val); });
}
