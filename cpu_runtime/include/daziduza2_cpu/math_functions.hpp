// Host forms of what CUDA offers device code besides the C math library:
// its special functions (special_functions.hpp), min/max overloads, integer
// and bit intrinsics, type punning, conversions and arithmetic rounded to
// nearest or in a chosen direction (directed_rounding.hpp), __ldg and
// clock64. Included by cuda_api.hpp.
//
// Differences from a GPU, by design:
//  - The fast-math intrinsics (__expf, __sinf, __fdividef, ...) and rsqrtf
//    return the C library's correctly rounded (or nearly) results, not the
//    GPU's approximations.
//  - clock64() counts nanoseconds of the host's monotonic clock, matching the
//    clockRate of 1 GHz that cudaGetDeviceProperties reports. clock() in a
//    kernel is the C library's (CLOCKS_PER_SEC ticks of process CPU time).
#pragma once

#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <cstdint>
#include <cstring>
#include <limits>

#include <daziduza2_cpu/directed_rounding.hpp>
#include <daziduza2_cpu/special_functions.hpp>

// --- min and max, as CUDA declares them for host and device code ------------

#define DAZIDUZA2_CPU_MIN_MAX(A, B, R)                                        \
    inline R min(A a, B b)                                                    \
    {                                                                         \
        return static_cast<R>(a) < static_cast<R>(b) ? static_cast<R>(a) : static_cast<R>(b); \
    }                                                                         \
    inline R max(A a, B b)                                                    \
    {                                                                         \
        return static_cast<R>(a) > static_cast<R>(b) ? static_cast<R>(a) : static_cast<R>(b); \
    }
DAZIDUZA2_CPU_MIN_MAX(int, int, int)
DAZIDUZA2_CPU_MIN_MAX(unsigned int, unsigned int, unsigned int)
DAZIDUZA2_CPU_MIN_MAX(int, unsigned int, unsigned int)
DAZIDUZA2_CPU_MIN_MAX(unsigned int, int, unsigned int)
DAZIDUZA2_CPU_MIN_MAX(long, long, long)
DAZIDUZA2_CPU_MIN_MAX(unsigned long, unsigned long, unsigned long)
DAZIDUZA2_CPU_MIN_MAX(long long, long long, long long)
DAZIDUZA2_CPU_MIN_MAX(unsigned long long, unsigned long long, unsigned long long)
#undef DAZIDUZA2_CPU_MIN_MAX
// The floating-point forms are fminf/fmin and fmaxf/fmax: a NaN operand
// gives the other operand.
inline float min(float a, float b) { return fminf(a, b); }
inline float max(float a, float b) { return fmaxf(a, b); }
inline double min(double a, double b) { return fmin(a, b); }
inline double max(double a, double b) { return fmax(a, b); }
inline double min(float a, double b) { return fmin(a, b); }
inline double max(float a, double b) { return fmax(a, b); }
inline double min(double a, float b) { return fmin(a, b); }
inline double max(double a, float b) { return fmax(a, b); }
// The integer forms under their own names.
inline unsigned int umin(unsigned int a, unsigned int b) { return min(a, b); }
inline unsigned int umax(unsigned int a, unsigned int b) { return max(a, b); }
inline long long llmin(long long a, long long b) { return min(a, b); }
inline long long llmax(long long a, long long b) { return max(a, b); }
inline unsigned long long ullmin(unsigned long long a, unsigned long long b) { return min(a, b); }
inline unsigned long long ullmax(unsigned long long a, unsigned long long b) { return max(a, b); }

// --- integer and bit intrinsics ------------------------------------------------

inline int __popc(unsigned int x) { return __builtin_popcount(x); }
inline int __popcll(unsigned long long x) { return __builtin_popcountll(x); }
inline int __clz(int x) { return x == 0 ? 32 : __builtin_clz(unsigned(x)); }
inline int __clzll(long long x) { return x == 0 ? 64 : __builtin_clzll((unsigned long long)x); }
inline int __ffs(int x) { return __builtin_ffs(x); }
inline int __ffsll(long long x) { return __builtin_ffsll(x); }
inline unsigned int __brev(unsigned int x)
{
    x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
    x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
    x = ((x >> 4) & 0x0f0f0f0fu) | ((x & 0x0f0f0f0fu) << 4);
    return __builtin_bswap32(x);
}
inline unsigned long long __brevll(unsigned long long x)
{
    return ((unsigned long long)__brev(unsigned(x)) << 32) | __brev(unsigned(x >> 32));
}
// The position of the offset-th set bit of mask counting from bit base (0 to
// 31): upward for a positive offset, downward for a negative one, the base
// bit itself for offset 0; 0xffffffff when there is none (and for a base
// past 31), as PTX's fns defines it.
inline unsigned int __fns(unsigned int mask, unsigned int base, int offset)
{
    if (base > 31) return 0xffffffffu;
    if (offset == 0) return (mask >> base & 1u) ? base : 0xffffffffu;
    unsigned left = offset > 0 ? unsigned(offset) : 0u - unsigned(offset);
    if (offset > 0) {
        for (unsigned bits = mask >> base << base; bits != 0; bits &= bits - 1)
            if (--left == 0) return unsigned(__builtin_ctz(bits));
    } else {
        for (unsigned bits = base == 31 ? mask : mask & ((2u << base) - 1u); bits != 0; bits &= ~(0x80000000u >> __builtin_clz(bits)))
            if (--left == 0) return 31u - unsigned(__builtin_clz(bits));
    }
    return 0xffffffffu;
}
// The low 24 bits of each operand, multiplied; the low 32 bits of the product.
inline int __mul24(int x, int y)
{
    const auto low24 = [](int v) { return (long long)(std::int32_t(std::uint32_t(v) << 8) >> 8); };
    return int(std::uint32_t(low24(x) * low24(y)));
}
inline unsigned int __umul24(unsigned int x, unsigned int y) { return (x & 0xffffffu) * (y & 0xffffffu); }
inline int __mulhi(int x, int y) { return int(((long long)x * y) >> 32); }
inline unsigned int __umulhi(unsigned int x, unsigned int y) { return unsigned(((unsigned long long)x * y) >> 32); }
// Byte selection: byte n of the result is byte (s >> 4n) & 7 of y:x, x the
// low four bytes.
inline unsigned __byte_perm(unsigned x, unsigned y, unsigned s)
{
    const unsigned long long bytes = (unsigned long long)y << 32 | x;
    unsigned r = 0;
    for (unsigned n = 0; n < 4; ++n) r |= unsigned(bytes >> (8 * (s >> (4 * n) & 7)) & 0xff) << (8 * n);
    return r;
}
// hi:lo shifted by shift & 31 (or, _lc/_rc, by shift clamped to 32): the
// high word of a left shift, the low word of a right shift.
inline unsigned __funnelshift_l(unsigned lo, unsigned hi, unsigned shift)
{
    return unsigned(((unsigned long long)hi << 32 | lo) << (shift & 31) >> 32);
}
inline unsigned __funnelshift_lc(unsigned lo, unsigned hi, unsigned shift)
{
    return unsigned(((unsigned long long)hi << 32 | lo) << (shift < 32 ? shift : 32) >> 32);
}
inline unsigned __funnelshift_r(unsigned lo, unsigned hi, unsigned shift)
{
    return unsigned(((unsigned long long)hi << 32 | lo) >> (shift & 31));
}
inline unsigned __funnelshift_rc(unsigned lo, unsigned hi, unsigned shift)
{
    return unsigned(((unsigned long long)hi << 32 | lo) >> (shift < 32 ? shift : 32));
}
// Halving adds without overflow (rounding down, or up for the r forms) and
// sums of absolute differences.
inline int __hadd(int x, int y) { return int(((long long)x + y) >> 1); }
inline int __rhadd(int x, int y) { return int(((long long)x + y + 1) >> 1); }
inline unsigned __uhadd(unsigned x, unsigned y) { return unsigned(((unsigned long long)x + y) >> 1); }
inline unsigned __urhadd(unsigned x, unsigned y) { return unsigned(((unsigned long long)x + y + 1) >> 1); }
inline unsigned __sad(int x, int y, unsigned z) { return unsigned(x > y ? (long long)x - y : (long long)y - x) + z; }
inline unsigned __usad(unsigned x, unsigned y, unsigned z) { return (x > y ? x - y : y - x) + z; }

// Dot products of packed bytes (four of each, or two 16-bit halves of a with
// the low or high two bytes of b), added to c modulo 2^32.
namespace daziduza2_cpu::detail {
template <class Lane, int Shift>
inline int packed_lane(unsigned v, int k)
{
    return int(Lane(v >> (Shift * k)));
}
}  // namespace daziduza2_cpu::detail
inline int __dp4a(int a, int b, int c)
{
    using daziduza2_cpu::detail::packed_lane;
    unsigned sum = unsigned(c);
    for (int k = 0; k < 4; ++k) sum += unsigned(packed_lane<signed char, 8>(unsigned(a), k) * packed_lane<signed char, 8>(unsigned(b), k));
    return int(sum);
}
inline unsigned __dp4a(unsigned a, unsigned b, unsigned c)
{
    using daziduza2_cpu::detail::packed_lane;
    for (int k = 0; k < 4; ++k) c += unsigned(packed_lane<unsigned char, 8>(a, k) * packed_lane<unsigned char, 8>(b, k));
    return c;
}
inline int __dp2a_lo(int a, int b, int c)
{
    using daziduza2_cpu::detail::packed_lane;
    unsigned sum = unsigned(c);
    for (int k = 0; k < 2; ++k) sum += unsigned(packed_lane<short, 16>(unsigned(a), k) * packed_lane<signed char, 8>(unsigned(b), k));
    return int(sum);
}
inline int __dp2a_hi(int a, int b, int c)
{
    using daziduza2_cpu::detail::packed_lane;
    unsigned sum = unsigned(c);
    for (int k = 0; k < 2; ++k) sum += unsigned(packed_lane<short, 16>(unsigned(a), k) * packed_lane<signed char, 8>(unsigned(b), k + 2));
    return int(sum);
}
inline unsigned __dp2a_lo(unsigned a, unsigned b, unsigned c)
{
    using daziduza2_cpu::detail::packed_lane;
    for (int k = 0; k < 2; ++k) c += unsigned(packed_lane<unsigned short, 16>(a, k) * packed_lane<unsigned char, 8>(b, k));
    return c;
}
inline unsigned __dp2a_hi(unsigned a, unsigned b, unsigned c)
{
    using daziduza2_cpu::detail::packed_lane;
    for (int k = 0; k < 2; ++k) c += unsigned(packed_lane<unsigned short, 16>(a, k) * packed_lane<unsigned char, 8>(b, k + 2));
    return c;
}

inline long long __mul64hi(long long x, long long y) { return (long long)(((__int128)x * y) >> 64); }
inline unsigned long long __umul64hi(unsigned long long x, unsigned long long y)
{
    return (unsigned long long)(((unsigned __int128)x * y) >> 64);
}

// --- reinterpretation ------------------------------------------------------------

namespace daziduza2_cpu::detail {
template <class To, class From>
inline To bits_as(From v)
{
    static_assert(sizeof(To) == sizeof(From), "same size");
    To out;
    std::memcpy(&out, &v, sizeof out);
    return out;
}
}  // namespace daziduza2_cpu::detail

inline float __int_as_float(int x) { return daziduza2_cpu::detail::bits_as<float>(x); }
inline int __float_as_int(float x) { return daziduza2_cpu::detail::bits_as<int>(x); }
inline float __uint_as_float(unsigned int x) { return daziduza2_cpu::detail::bits_as<float>(x); }
inline unsigned int __float_as_uint(float x) { return daziduza2_cpu::detail::bits_as<unsigned int>(x); }
inline double __longlong_as_double(long long x) { return daziduza2_cpu::detail::bits_as<double>(x); }
inline long long __double_as_longlong(double x) { return daziduza2_cpu::detail::bits_as<long long>(x); }
inline int __double2hiint(double x) { return int(__double_as_longlong(x) >> 32); }
inline int __double2loint(double x) { return int(__double_as_longlong(x)); }
inline double __hiloint2double(int hi, int lo)
{
    return __longlong_as_double((long long)(((unsigned long long)(unsigned)hi << 32) | (unsigned)lo));
}

// --- conversions and arithmetic, rounded as the suffix says -------------------
// _rn to nearest even, _rz toward zero, _rd down, _ru up. To integers, NaN
// gives 0 and values out of range the nearest limit, as on a GPU. The _rn
// arithmetic is forced out of the expression, so no compiler setting can fuse
// it with the operation that uses it.

namespace __dz = daziduza2_cpu::detail;  // a reserved name, as the ones below

inline int __float2int_rn(float x) { return __dz::saturate_to<int>(x, __dz::to_nearest); }
inline int __float2int_rz(float x) { return __dz::saturate_to<int>(x, __dz::toward_zero); }
inline int __float2int_rd(float x) { return __dz::saturate_to<int>(x, __dz::downward); }
inline int __float2int_ru(float x) { return __dz::saturate_to<int>(x, __dz::upward); }
inline unsigned int __float2uint_rn(float x) { return __dz::saturate_to<unsigned int>(x, __dz::to_nearest); }
inline unsigned int __float2uint_rz(float x) { return __dz::saturate_to<unsigned int>(x, __dz::toward_zero); }
inline unsigned int __float2uint_rd(float x) { return __dz::saturate_to<unsigned int>(x, __dz::downward); }
inline unsigned int __float2uint_ru(float x) { return __dz::saturate_to<unsigned int>(x, __dz::upward); }
inline long long __float2ll_rn(float x) { return __dz::saturate_to<long long>(x, __dz::to_nearest); }
inline long long __float2ll_rz(float x) { return __dz::saturate_to<long long>(x, __dz::toward_zero); }
inline long long __float2ll_rd(float x) { return __dz::saturate_to<long long>(x, __dz::downward); }
inline long long __float2ll_ru(float x) { return __dz::saturate_to<long long>(x, __dz::upward); }
inline unsigned long long __float2ull_rn(float x) { return __dz::saturate_to<unsigned long long>(x, __dz::to_nearest); }
inline unsigned long long __float2ull_rz(float x) { return __dz::saturate_to<unsigned long long>(x, __dz::toward_zero); }
inline unsigned long long __float2ull_rd(float x) { return __dz::saturate_to<unsigned long long>(x, __dz::downward); }
inline unsigned long long __float2ull_ru(float x) { return __dz::saturate_to<unsigned long long>(x, __dz::upward); }

inline int __double2int_rn(double x) { return __dz::saturate_to<int>(x, __dz::to_nearest); }
inline int __double2int_rz(double x) { return __dz::saturate_to<int>(x, __dz::toward_zero); }
inline int __double2int_rd(double x) { return __dz::saturate_to<int>(x, __dz::downward); }
inline int __double2int_ru(double x) { return __dz::saturate_to<int>(x, __dz::upward); }
inline unsigned int __double2uint_rn(double x) { return __dz::saturate_to<unsigned int>(x, __dz::to_nearest); }
inline unsigned int __double2uint_rz(double x) { return __dz::saturate_to<unsigned int>(x, __dz::toward_zero); }
inline unsigned int __double2uint_rd(double x) { return __dz::saturate_to<unsigned int>(x, __dz::downward); }
inline unsigned int __double2uint_ru(double x) { return __dz::saturate_to<unsigned int>(x, __dz::upward); }
inline long long __double2ll_rn(double x) { return __dz::saturate_to<long long>(x, __dz::to_nearest); }
inline long long __double2ll_rz(double x) { return __dz::saturate_to<long long>(x, __dz::toward_zero); }
inline long long __double2ll_rd(double x) { return __dz::saturate_to<long long>(x, __dz::downward); }
inline long long __double2ll_ru(double x) { return __dz::saturate_to<long long>(x, __dz::upward); }
inline unsigned long long __double2ull_rn(double x) { return __dz::saturate_to<unsigned long long>(x, __dz::to_nearest); }
inline unsigned long long __double2ull_rz(double x) { return __dz::saturate_to<unsigned long long>(x, __dz::toward_zero); }
inline unsigned long long __double2ull_rd(double x) { return __dz::saturate_to<unsigned long long>(x, __dz::downward); }
inline unsigned long long __double2ull_ru(double x) { return __dz::saturate_to<unsigned long long>(x, __dz::upward); }

inline float __int2float_rn(int x) { return float(x); }
inline float __int2float_rz(int x) { return __dz::from_integer<float>(x, __dz::toward_zero); }
inline float __int2float_rd(int x) { return __dz::from_integer<float>(x, __dz::downward); }
inline float __int2float_ru(int x) { return __dz::from_integer<float>(x, __dz::upward); }
inline float __uint2float_rn(unsigned int x) { return float(x); }
inline float __uint2float_rz(unsigned int x) { return __dz::from_integer<float>(x, __dz::toward_zero); }
inline float __uint2float_rd(unsigned int x) { return __dz::from_integer<float>(x, __dz::downward); }
inline float __uint2float_ru(unsigned int x) { return __dz::from_integer<float>(x, __dz::upward); }
inline float __ll2float_rn(long long x) { return __dz::from_integer<float>(x, __dz::to_nearest); }
inline float __ll2float_rz(long long x) { return __dz::from_integer<float>(x, __dz::toward_zero); }
inline float __ll2float_rd(long long x) { return __dz::from_integer<float>(x, __dz::downward); }
inline float __ll2float_ru(long long x) { return __dz::from_integer<float>(x, __dz::upward); }
inline float __ull2float_rn(unsigned long long x) { return __dz::from_integer<float>(x, __dz::to_nearest); }
inline float __ull2float_rz(unsigned long long x) { return __dz::from_integer<float>(x, __dz::toward_zero); }
inline float __ull2float_rd(unsigned long long x) { return __dz::from_integer<float>(x, __dz::downward); }
inline float __ull2float_ru(unsigned long long x) { return __dz::from_integer<float>(x, __dz::upward); }

inline double __int2double_rn(int x) { return double(x); }
inline double __uint2double_rn(unsigned int x) { return double(x); }
inline double __ll2double_rn(long long x) { return __dz::from_integer<double>(x, __dz::to_nearest); }
inline double __ll2double_rz(long long x) { return __dz::from_integer<double>(x, __dz::toward_zero); }
inline double __ll2double_rd(long long x) { return __dz::from_integer<double>(x, __dz::downward); }
inline double __ll2double_ru(long long x) { return __dz::from_integer<double>(x, __dz::upward); }
inline double __ull2double_rn(unsigned long long x) { return __dz::from_integer<double>(x, __dz::to_nearest); }
inline double __ull2double_rz(unsigned long long x) { return __dz::from_integer<double>(x, __dz::toward_zero); }
inline double __ull2double_rd(unsigned long long x) { return __dz::from_integer<double>(x, __dz::downward); }
inline double __ull2double_ru(unsigned long long x) { return __dz::from_integer<double>(x, __dz::upward); }

inline float __double2float_rn(double x) { return float(x); }
inline float __double2float_rz(double x) { return __dz::narrowed(x, __dz::toward_zero); }
inline float __double2float_rd(double x) { return __dz::narrowed(x, __dz::downward); }
inline float __double2float_ru(double x) { return __dz::narrowed(x, __dz::upward); }

inline float __fadd_rn(float a, float b) { return __dz::rounded(a + b); }
inline float __fsub_rn(float a, float b) { return __dz::rounded(a - b); }
inline float __fmul_rn(float a, float b) { return __dz::rounded(a * b); }
inline float __fdiv_rn(float a, float b) { return __dz::rounded(a / b); }
inline float __frcp_rn(float a) { return __dz::rounded(1.0f / a); }
inline float __fsqrt_rn(float a) { return sqrtf(a); }
// Correctly rounded for every float: a double root and quotient round so
// close that no float's reciprocal root is near enough to a midpoint to
// round otherwise (checked over [1, 4), which scaling by 4 repeats).
// rsqrt(-0) is -inf, as IEEE's rSqrt.
inline float __frsqrt_rn(float a) { return float(__dz::rounded(1.0 / sqrt(double(a)))); }
inline float __fmaf_rn(float a, float b, float c) { return fmaf(a, b, c); }
// The _ieee forms keep subnormals whatever the build's flush-to-zero; so
// does every form here.
inline float __fmaf_ieee_rn(float a, float b, float c) { return fmaf(a, b, c); }
inline float __fadd_rz(float a, float b) { return __dz::add_rounded(a, b, __dz::toward_zero); }
inline float __fsub_rz(float a, float b) { return __dz::add_rounded(a, -b, __dz::toward_zero); }
inline float __fmul_rz(float a, float b) { return __dz::mul_rounded(a, b, __dz::toward_zero); }
inline float __fdiv_rz(float a, float b) { return __dz::div_rounded(a, b, __dz::toward_zero); }
inline float __frcp_rz(float a) { return __dz::div_rounded(1.0f, a, __dz::toward_zero); }
inline float __fsqrt_rz(float a) { return __dz::sqrt_rounded(a, __dz::toward_zero); }
inline float __fmaf_rz(float a, float b, float c) { return __dz::fma_rounded(a, b, c, __dz::toward_zero); }
inline float __fmaf_ieee_rz(float a, float b, float c) { return __fmaf_rz(a, b, c); }
inline float __fadd_rd(float a, float b) { return __dz::add_rounded(a, b, __dz::downward); }
inline float __fsub_rd(float a, float b) { return __dz::add_rounded(a, -b, __dz::downward); }
inline float __fmul_rd(float a, float b) { return __dz::mul_rounded(a, b, __dz::downward); }
inline float __fdiv_rd(float a, float b) { return __dz::div_rounded(a, b, __dz::downward); }
inline float __frcp_rd(float a) { return __dz::div_rounded(1.0f, a, __dz::downward); }
inline float __fsqrt_rd(float a) { return __dz::sqrt_rounded(a, __dz::downward); }
inline float __fmaf_rd(float a, float b, float c) { return __dz::fma_rounded(a, b, c, __dz::downward); }
inline float __fmaf_ieee_rd(float a, float b, float c) { return __fmaf_rd(a, b, c); }
inline float __fadd_ru(float a, float b) { return __dz::add_rounded(a, b, __dz::upward); }
inline float __fsub_ru(float a, float b) { return __dz::add_rounded(a, -b, __dz::upward); }
inline float __fmul_ru(float a, float b) { return __dz::mul_rounded(a, b, __dz::upward); }
inline float __fdiv_ru(float a, float b) { return __dz::div_rounded(a, b, __dz::upward); }
inline float __frcp_ru(float a) { return __dz::div_rounded(1.0f, a, __dz::upward); }
inline float __fsqrt_ru(float a) { return __dz::sqrt_rounded(a, __dz::upward); }
inline float __fmaf_ru(float a, float b, float c) { return __dz::fma_rounded(a, b, c, __dz::upward); }
inline float __fmaf_ieee_ru(float a, float b, float c) { return __fmaf_ru(a, b, c); }

inline double __dadd_rn(double a, double b) { return __dz::rounded(a + b); }
inline double __dsub_rn(double a, double b) { return __dz::rounded(a - b); }
inline double __dmul_rn(double a, double b) { return __dz::rounded(a * b); }
inline double __ddiv_rn(double a, double b) { return __dz::rounded(a / b); }
inline double __drcp_rn(double a) { return __dz::rounded(1.0 / a); }
inline double __dsqrt_rn(double a) { return sqrt(a); }
inline double __fma_rn(double a, double b, double c) { return fma(a, b, c); }
inline double __dadd_rz(double a, double b) { return __dz::add_rounded(a, b, __dz::toward_zero); }
inline double __dsub_rz(double a, double b) { return __dz::add_rounded(a, -b, __dz::toward_zero); }
inline double __dmul_rz(double a, double b) { return __dz::mul_rounded(a, b, __dz::toward_zero); }
inline double __ddiv_rz(double a, double b) { return __dz::div_rounded(a, b, __dz::toward_zero); }
inline double __drcp_rz(double a) { return __dz::div_rounded(1.0, a, __dz::toward_zero); }
inline double __dsqrt_rz(double a) { return __dz::sqrt_rounded(a, __dz::toward_zero); }
inline double __fma_rz(double a, double b, double c) { return __dz::fma_rounded(a, b, c, __dz::toward_zero); }
inline double __dadd_rd(double a, double b) { return __dz::add_rounded(a, b, __dz::downward); }
inline double __dsub_rd(double a, double b) { return __dz::add_rounded(a, -b, __dz::downward); }
inline double __dmul_rd(double a, double b) { return __dz::mul_rounded(a, b, __dz::downward); }
inline double __ddiv_rd(double a, double b) { return __dz::div_rounded(a, b, __dz::downward); }
inline double __drcp_rd(double a) { return __dz::div_rounded(1.0, a, __dz::downward); }
inline double __dsqrt_rd(double a) { return __dz::sqrt_rounded(a, __dz::downward); }
inline double __fma_rd(double a, double b, double c) { return __dz::fma_rounded(a, b, c, __dz::downward); }
inline double __dadd_ru(double a, double b) { return __dz::add_rounded(a, b, __dz::upward); }
inline double __dsub_ru(double a, double b) { return __dz::add_rounded(a, -b, __dz::upward); }
inline double __dmul_ru(double a, double b) { return __dz::mul_rounded(a, b, __dz::upward); }
inline double __ddiv_ru(double a, double b) { return __dz::div_rounded(a, b, __dz::upward); }
inline double __drcp_ru(double a) { return __dz::div_rounded(1.0, a, __dz::upward); }
inline double __dsqrt_ru(double a) { return __dz::sqrt_rounded(a, __dz::upward); }
inline double __fma_ru(double a, double b, double c) { return __dz::fma_rounded(a, b, c, __dz::upward); }

// --- single-precision functions without a C library name, and fast forms ---------

inline float rsqrtf(float x) { return 1.0f / sqrtf(x); }
inline double rsqrt(double x) { return 1.0 / sqrt(x); }
inline float rcbrtf(float x) { return 1.0f / cbrtf(x); }
inline double rcbrt(double x) { return 1.0 / cbrt(x); }
inline float __saturatef(float x) { return x >= 1.0f ? 1.0f : x > 0.0f ? x : 0.0f; }
inline float __fdividef(float a, float b) { return a / b; }
inline float fdividef(float a, float b) { return a / b; }
inline float __expf(float x) { return expf(x); }
inline float __exp10f(float x) { return powf(10.0f, x); }
inline float __logf(float x) { return logf(x); }
inline float __log2f(float x) { return log2f(x); }
inline float __log10f(float x) { return log10f(x); }
inline float __sinf(float x) { return sinf(x); }
inline float __cosf(float x) { return cosf(x); }
inline float __tanf(float x) { return tanf(x); }
inline float __powf(float x, float y) { return powf(x, y); }
inline void __sincosf(float x, float* s, float* c)
{
    *s = sinf(x);
    *c = cosf(x);
}

// --- memory and time -----------------------------------------------------------

// Reads and writes with cache hints (the read-only cache, or which caches a
// line may stay in) are plain reads and writes here: the host's caches take
// no such hints.
template <class T>
inline T __ldg(const T* p)
{
    return *p;
}
template <class T>
inline T __ldca(const T* p)
{
    return *p;
}
template <class T>
inline T __ldcg(const T* p)
{
    return *p;
}
template <class T>
inline T __ldcs(const T* p)
{
    return *p;
}
template <class T>
inline T __ldlu(const T* p)
{
    return *p;
}
template <class T>
inline T __ldcv(const T* p)
{
    return *p;
}
template <class T>
inline void __stwb(T* p, T value)
{
    *p = value;
}
template <class T>
inline void __stcg(T* p, T value)
{
    *p = value;
}
template <class T>
inline void __stcs(T* p, T value)
{
    *p = value;
}
template <class T>
inline void __stwt(T* p, T value)
{
    *p = value;
}

// Address spaces: shared memory is the running block's (its __shared__
// variables and dynamic shared memory), global memory the device's
// allocations and registered symbols, local memory the running thread's
// stack. __constant__ variables are device memory here, so no address is
// constant's.
inline unsigned int __isShared(const void* p) { return daziduza2_cpu::detail::is_block_local(p) ? 1u : 0u; }
inline unsigned int __isGlobal(const void* p)
{
    return !daziduza2_cpu::detail::is_block_local(p) && daziduza2_cpu::is_device_range(p, 0) ? 1u : 0u;
}
// (A host thread's static thread-local storage, where its blocks' __shared__
// variables are, lies within its stack's mapping.)
inline unsigned int __isLocal(const void* p)
{
    return !daziduza2_cpu::detail::is_block_local(p) && daziduza2_cpu::detail::is_thread_stack(p) ? 1u : 0u;
}
inline unsigned int __isConstant(const void*) { return 0u; }
// One address space here: a window's address is the generic one.
inline std::size_t __cvta_generic_to_shared(const void* p) { return reinterpret_cast<std::size_t>(p); }
inline std::size_t __cvta_generic_to_global(const void* p) { return reinterpret_cast<std::size_t>(p); }
inline std::size_t __cvta_generic_to_constant(const void* p) { return reinterpret_cast<std::size_t>(p); }
inline std::size_t __cvta_generic_to_local(const void* p) { return reinterpret_cast<std::size_t>(p); }
inline void* __cvta_shared_to_generic(std::size_t a) { return reinterpret_cast<void*>(a); }
inline void* __cvta_global_to_generic(std::size_t a) { return reinterpret_cast<void*>(a); }
inline void* __cvta_constant_to_generic(std::size_t a) { return reinterpret_cast<void*>(a); }
inline void* __cvta_local_to_generic(std::size_t a) { return reinterpret_cast<void*>(a); }

#include <daziduza2_cpu/simd_functions.hpp>

// A profiler trigger has no profiler to reach.
inline void __prof_trigger(int) {}

// nvcc's assumptions, which GCC does not know: an expression the program
// promises true (without side effects), not evaluated.
#if defined(__GNUC__) && !defined(__clang__)
#define __builtin_assume(expression) ((void)sizeof(expression))
#define __assume(expression) ((void)sizeof(expression))
#endif

inline long long clock64()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

// A kernel thread that sleeps lets its block's other threads run first (a
// block's threads take turns on one host thread, so a spin loop waiting for a
// block-mate would otherwise never end); only when none could run does it
// sleep, for other blocks or the host.
inline void __nanosleep(unsigned int ns)
{
    if (daziduza2_cpu::detail::block_yield()) return;
    const timespec pause{0, long(ns < 1000000u ? ns : 1000000u)};  // the GPU caps it near a millisecond
    nanosleep(&pause, nullptr);
}
