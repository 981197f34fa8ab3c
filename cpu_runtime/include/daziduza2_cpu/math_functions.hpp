// Host forms of what CUDA offers device code besides the C math library:
// its special functions (special_functions.hpp), min/max overloads, integer
// and bit intrinsics, type punning, saturating conversions, the
// round-to-nearest arithmetic intrinsics, __ldg and clock64. Included by
// cuda_api.hpp.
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

// x rounded by `mode` (0 nearest-even, 1 toward zero, 2 down, 3 up), then
// converted with the GPU's saturation: NaN gives 0, out-of-range values the
// nearest limit.
template <class To>
inline To saturate_to(double x, int mode)
{
    if (x != x) return To(0);
    x = mode == 0 ? nearbyint(x) : mode == 1 ? trunc(x) : mode == 2 ? floor(x) : ceil(x);
    if (x <= double(std::numeric_limits<To>::min())) return std::numeric_limits<To>::min();
    // 2^bits is exact as a double; anything at or above it saturates.
    if (x >= 2.0 * double(std::numeric_limits<To>::max() / 2 + 1)) return std::numeric_limits<To>::max();
    return To(x);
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

// --- conversions ---------------------------------------------------------------

inline int __float2int_rn(float x) { return daziduza2_cpu::detail::saturate_to<int>(x, 0); }
inline int __float2int_rz(float x) { return daziduza2_cpu::detail::saturate_to<int>(x, 1); }
inline int __float2int_rd(float x) { return daziduza2_cpu::detail::saturate_to<int>(x, 2); }
inline int __float2int_ru(float x) { return daziduza2_cpu::detail::saturate_to<int>(x, 3); }
inline unsigned int __float2uint_rn(float x) { return daziduza2_cpu::detail::saturate_to<unsigned int>(x, 0); }
inline unsigned int __float2uint_rz(float x) { return daziduza2_cpu::detail::saturate_to<unsigned int>(x, 1); }
inline long long __float2ll_rn(float x) { return daziduza2_cpu::detail::saturate_to<long long>(x, 0); }
inline int __double2int_rn(double x) { return daziduza2_cpu::detail::saturate_to<int>(x, 0); }
inline int __double2int_rz(double x) { return daziduza2_cpu::detail::saturate_to<int>(x, 1); }
inline float __int2float_rn(int x) { return float(x); }
inline float __uint2float_rn(unsigned int x) { return float(x); }
inline float __double2float_rn(double x) { return float(x); }

// --- round-to-nearest arithmetic -------------------------------------------------
// Each result is forced out of the expression, so no compiler setting can fuse
// it with the operation that uses it.

namespace daziduza2_cpu::detail {
template <class T>
inline T rounded(T v)
{
#if defined(__x86_64__)
    __asm__("" : "+x"(v));
#else
    __asm__("" : "+m"(v));
#endif
    return v;
}
}  // namespace daziduza2_cpu::detail

inline float __fadd_rn(float a, float b) { return daziduza2_cpu::detail::rounded(a + b); }
inline float __fsub_rn(float a, float b) { return daziduza2_cpu::detail::rounded(a - b); }
inline float __fmul_rn(float a, float b) { return daziduza2_cpu::detail::rounded(a * b); }
inline float __fdiv_rn(float a, float b) { return daziduza2_cpu::detail::rounded(a / b); }
inline float __frcp_rn(float a) { return daziduza2_cpu::detail::rounded(1.0f / a); }
inline float __fsqrt_rn(float a) { return sqrtf(a); }
inline float __fmaf_rn(float a, float b, float c) { return fmaf(a, b, c); }
inline double __dadd_rn(double a, double b) { return daziduza2_cpu::detail::rounded(a + b); }
inline double __dsub_rn(double a, double b) { return daziduza2_cpu::detail::rounded(a - b); }
inline double __dmul_rn(double a, double b) { return daziduza2_cpu::detail::rounded(a * b); }
inline double __ddiv_rn(double a, double b) { return daziduza2_cpu::detail::rounded(a / b); }
inline double __drcp_rn(double a) { return daziduza2_cpu::detail::rounded(1.0 / a); }
inline double __dsqrt_rn(double a) { return sqrt(a); }
inline double __fma_rn(double a, double b, double c) { return fma(a, b, c); }

// --- single-precision functions without a C library name, and fast forms ---------

inline float rsqrtf(float x) { return 1.0f / sqrtf(x); }
inline double rsqrt(double x) { return 1.0 / sqrt(x); }
inline float rcbrtf(float x) { return 1.0f / cbrtf(x); }
inline double rcbrt(double x) { return 1.0 / cbrt(x); }
inline float __saturatef(float x) { return x >= 1.0f ? 1.0f : x > 0.0f ? x : 0.0f; }
inline float __fdividef(float a, float b) { return a / b; }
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

// A read through the read-only cache is a plain read here.
template <class T>
inline T __ldg(const T* p)
{
    return *p;
}

inline long long clock64()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

inline void __nanosleep(unsigned int ns)
{
    const timespec pause{0, long(ns < 1000000u ? ns : 1000000u)};  // the GPU caps it near a millisecond
    nanosleep(&pause, nullptr);
}
