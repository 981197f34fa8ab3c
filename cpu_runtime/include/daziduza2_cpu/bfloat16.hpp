// bfloat16 on the cpu backend, as <cuda_bf16.h> declares it: __nv_bfloat16
// and __nv_bfloat162 with their conversions, and (reduced_float.hpp) the
// arithmetic, comparison and elementary functions, operators and atomicAdd,
// under the names CUDA shares with __half. Included by the stand-in's
// <cuda_bf16.h>.
#pragma once

// NVIDIA's header of the same name adds nothing after this one.
#define __CUDA_BF16_H__
#define __CUDA_BF16_HPP__

#include <daziduza2_cpu/reduced_float.hpp>

// Builds the bfloat16 scalar and pair types by expanding a shared macro, then wraps them in thin
// inline functions that keep no state. Conversions to integers widen to float first and leave both
// rounding and clamping to saturate_to. Conversions from integers hand the integer straight to
// from_integer_in with a rounding mode. The pair functions work part by part, with x as the low
// half and y as the high one. This expansion has to come first, because the signatures below name
// its types.
DAZIDUZA2_CPU_REDUCED_FLOAT_TYPES(__nv_bfloat16, __nv_bfloat16_raw, __nv_bfloat162, __nv_bfloat162_raw,
                                  daziduza2_cpu::detail::reduced::bfloat16_format)

typedef __nv_bfloat16 nv_bfloat16;
typedef __nv_bfloat162 nv_bfloat162;

inline __nv_bfloat16 __float2bfloat16(float f) { return __nv_bfloat16(f); }
// No mode is passed, so this relies on the constructor rounding to nearest even, as does the
// unsuffixed form. The step just above 1 is 2^-7, so 1.00390625 (1 + 2^-8) is a tie and goes to
// 1.0, while 1.01171875 (1 + 3 * 2^-8) goes up to 1.015625.
inline __nv_bfloat16 __float2bfloat16_rn(float f) { return __nv_bfloat16(f); }
// The double is handed over unnarrowed. A cast to float first would round twice: 1 + 2^-8 + 2^-30
// would become 1 + 2^-8, a tie that then falls to 1.0, though 1 + 2^-7 is nearer.
inline __nv_bfloat16 __double2bfloat16(double d) { return __nv_bfloat16(d); }
// Exact for finite values: float has the same exponent range and more significand bits.
inline float __bfloat162float(__nv_bfloat16 b) { return float(b); }
// Conversions rounded as the suffix says (_rn to nearest even, _rz toward zero,
// _rd down, _ru up); to integers, NaN gives 0 and values out of range the
// nearest limit, as on a GPU.
inline __nv_bfloat16 __float2bfloat16_rz(float f) { return __dz::reduced::from_float_in<__nv_bfloat16>(f, __dz::toward_zero); }
// Down means toward minus infinity, not toward zero: -1.00390625 gives -1.0078125, where _rz gives
// -1.0.
inline __nv_bfloat16 __float2bfloat16_rd(float f) { return __dz::reduced::from_float_in<__nv_bfloat16>(f, __dz::downward); }
inline __nv_bfloat16 __float2bfloat16_ru(float f) { return __dz::reduced::from_float_in<__nv_bfloat16>(f, __dz::upward); }
// Widening to float loses nothing, so the only rounding is the one to an integer. Ties go to the
// even integer: 2.5 gives 2 and 3.5 gives 4. The mode matters only below 128 in magnitude, since
// with 8 significant bits larger finite values are already whole.
inline int __bfloat162int_rn(__nv_bfloat16 h) { return __dz::saturate_to<int>(float(h), __dz::to_nearest); }
inline int __bfloat162int_rz(__nv_bfloat16 h) { return __dz::saturate_to<int>(float(h), __dz::toward_zero); }
// For -2.5 this gives -3, while the other three modes give -2.
inline int __bfloat162int_rd(__nv_bfloat16 h) { return __dz::saturate_to<int>(float(h), __dz::downward); }
inline int __bfloat162int_ru(__nv_bfloat16 h) { return __dz::saturate_to<int>(float(h), __dz::upward); }
// Negative values of -1 or less lie below the range and give 0; 2^32 gives 4294967295.
inline unsigned int __bfloat162uint_rn(__nv_bfloat16 h) { return __dz::saturate_to<unsigned int>(float(h), __dz::to_nearest); }
inline unsigned int __bfloat162uint_rz(__nv_bfloat16 h) { return __dz::saturate_to<unsigned int>(float(h), __dz::toward_zero); }
inline unsigned int __bfloat162uint_rd(__nv_bfloat16 h) { return __dz::saturate_to<unsigned int>(float(h), __dz::downward); }
inline unsigned int __bfloat162uint_ru(__nv_bfloat16 h) { return __dz::saturate_to<unsigned int>(float(h), __dz::upward); }
// 2^63 is one past the largest long long and gives 9223372036854775807, while -2^63 is in range
// and converts exactly.
inline long long __bfloat162ll_rn(__nv_bfloat16 h) { return __dz::saturate_to<long long>(float(h), __dz::to_nearest); }
inline long long __bfloat162ll_rz(__nv_bfloat16 h) { return __dz::saturate_to<long long>(float(h), __dz::toward_zero); }
inline long long __bfloat162ll_rd(__nv_bfloat16 h) { return __dz::saturate_to<long long>(float(h), __dz::downward); }
inline long long __bfloat162ll_ru(__nv_bfloat16 h) { return __dz::saturate_to<long long>(float(h), __dz::upward); }
inline unsigned long long __bfloat162ull_rn(__nv_bfloat16 h) { return __dz::saturate_to<unsigned long long>(float(h), __dz::to_nearest); }
inline unsigned long long __bfloat162ull_rz(__nv_bfloat16 h) { return __dz::saturate_to<unsigned long long>(float(h), __dz::toward_zero); }
inline unsigned long long __bfloat162ull_rd(__nv_bfloat16 h) { return __dz::saturate_to<unsigned long long>(float(h), __dz::downward); }
inline unsigned long long __bfloat162ull_ru(__nv_bfloat16 h) { return __dz::saturate_to<unsigned long long>(float(h), __dz::upward); }
// The limits are those of short itself, with no stop at int: 32768.0 gives 32767, where a cast
// through int could wrap to a negative number.
inline short __bfloat162short_rn(__nv_bfloat16 h) { return __dz::saturate_to<short>(float(h), __dz::to_nearest); }
inline short __bfloat162short_rz(__nv_bfloat16 h) { return __dz::saturate_to<short>(float(h), __dz::toward_zero); }
inline short __bfloat162short_rd(__nv_bfloat16 h) { return __dz::saturate_to<short>(float(h), __dz::downward); }
inline short __bfloat162short_ru(__nv_bfloat16 h) { return __dz::saturate_to<short>(float(h), __dz::upward); }
inline unsigned short __bfloat162ushort_rn(__nv_bfloat16 h) { return __dz::saturate_to<unsigned short>(float(h), __dz::to_nearest); }
inline unsigned short __bfloat162ushort_rz(__nv_bfloat16 h) { return __dz::saturate_to<unsigned short>(float(h), __dz::toward_zero); }
inline unsigned short __bfloat162ushort_rd(__nv_bfloat16 h) { return __dz::saturate_to<unsigned short>(float(h), __dz::downward); }
inline unsigned short __bfloat162ushort_ru(__nv_bfloat16 h) { return __dz::saturate_to<unsigned short>(float(h), __dz::upward); }
// From 256 to 512 the representable values are 2 apart, so 257 is a tie and gives 256, and 259
// gives 260. The integer is passed as it is, because going through float would round twice:
// 16842753 would become 16842752, a tie that falls to 16777216, though 16908288 is nearer.
inline __nv_bfloat16 __int2bfloat16_rn(int i) { return __dz::reduced::from_integer_in<__nv_bfloat16>(i, __dz::to_nearest); }
inline __nv_bfloat16 __int2bfloat16_rz(int i) { return __dz::reduced::from_integer_in<__nv_bfloat16>(i, __dz::toward_zero); }
// -257 gives -258 here, and -256 with _rz or _ru.
inline __nv_bfloat16 __int2bfloat16_rd(int i) { return __dz::reduced::from_integer_in<__nv_bfloat16>(i, __dz::downward); }
inline __nv_bfloat16 __int2bfloat16_ru(int i) { return __dz::reduced::from_integer_in<__nv_bfloat16>(i, __dz::upward); }
// The result can exceed the source type's range: 4294967295 rounds to 2^32, and only the clamp in
// __bfloat162uint_rn brings it back to 4294967295.
inline __nv_bfloat16 __uint2bfloat16_rn(unsigned int i) { return __dz::reduced::from_integer_in<__nv_bfloat16>(i, __dz::to_nearest); }
inline __nv_bfloat16 __uint2bfloat16_rz(unsigned int i) { return __dz::reduced::from_integer_in<__nv_bfloat16>(i, __dz::toward_zero); }
inline __nv_bfloat16 __uint2bfloat16_rd(unsigned int i) { return __dz::reduced::from_integer_in<__nv_bfloat16>(i, __dz::downward); }
inline __nv_bfloat16 __uint2bfloat16_ru(unsigned int i) { return __dz::reduced::from_integer_in<__nv_bfloat16>(i, __dz::upward); }
inline __nv_bfloat16 __ll2bfloat16_rn(long long i) { return __dz::reduced::from_integer_in<__nv_bfloat16>(i, __dz::to_nearest); }
inline __nv_bfloat16 __ll2bfloat16_rz(long long i) { return __dz::reduced::from_integer_in<__nv_bfloat16>(i, __dz::toward_zero); }
inline __nv_bfloat16 __ll2bfloat16_rd(long long i) { return __dz::reduced::from_integer_in<__nv_bfloat16>(i, __dz::downward); }
inline __nv_bfloat16 __ll2bfloat16_ru(long long i) { return __dz::reduced::from_integer_in<__nv_bfloat16>(i, __dz::upward); }
inline __nv_bfloat16 __ull2bfloat16_rn(unsigned long long i) { return __dz::reduced::from_integer_in<__nv_bfloat16>(i, __dz::to_nearest); }
// Values near the top are 2^56 apart, so the largest input, 2^64 - 1, gives 2^64 - 2^56.
inline __nv_bfloat16 __ull2bfloat16_rz(unsigned long long i) { return __dz::reduced::from_integer_in<__nv_bfloat16>(i, __dz::toward_zero); }
inline __nv_bfloat16 __ull2bfloat16_rd(unsigned long long i) { return __dz::reduced::from_integer_in<__nv_bfloat16>(i, __dz::downward); }
inline __nv_bfloat16 __ull2bfloat16_ru(unsigned long long i) { return __dz::reduced::from_integer_in<__nv_bfloat16>(i, __dz::upward); }
// Even 16-bit integers need rounding, as only 8 significant bits are kept: 32767 gives 32768 here
// and 32640 with _rz.
inline __nv_bfloat16 __short2bfloat16_rn(short i) { return __dz::reduced::from_integer_in<__nv_bfloat16>(i, __dz::to_nearest); }
inline __nv_bfloat16 __short2bfloat16_rz(short i) { return __dz::reduced::from_integer_in<__nv_bfloat16>(i, __dz::toward_zero); }
inline __nv_bfloat16 __short2bfloat16_rd(short i) { return __dz::reduced::from_integer_in<__nv_bfloat16>(i, __dz::downward); }
inline __nv_bfloat16 __short2bfloat16_ru(short i) { return __dz::reduced::from_integer_in<__nv_bfloat16>(i, __dz::upward); }
inline __nv_bfloat16 __ushort2bfloat16_rn(unsigned short i) { return __dz::reduced::from_integer_in<__nv_bfloat16>(i, __dz::to_nearest); }
inline __nv_bfloat16 __ushort2bfloat16_rz(unsigned short i) { return __dz::reduced::from_integer_in<__nv_bfloat16>(i, __dz::toward_zero); }
inline __nv_bfloat16 __ushort2bfloat16_rd(unsigned short i) { return __dz::reduced::from_integer_in<__nv_bfloat16>(i, __dz::downward); }
inline __nv_bfloat16 __ushort2bfloat16_ru(unsigned short i) { return __dz::reduced::from_integer_in<__nv_bfloat16>(i, __dz::upward); }
// Gives the stored bits, not the numeric value: 1.0 gives 0x3F80, which is 16256.
inline unsigned short __bfloat16_as_ushort(__nv_bfloat16 b) { return b.__x; }
// The same 16 bits read as signed, so a set sign bit makes the result negative: -1.0 is 0xBF80 and
// gives -16512.
inline short __bfloat16_as_short(__nv_bfloat16 b) { return short(b.__x); }
// The raw wrapper marks u as bits rather than a number to convert: 0x3F80 gives 1.0, not 16256.0.
inline __nv_bfloat16 __ushort_as_bfloat16(unsigned short u) { return __nv_bfloat16(__nv_bfloat16_raw{u}); }
// The cast keeps the bit pattern of a negative s, and the braces need it, since they reject a
// narrowing conversion from short.
inline __nv_bfloat16 __short_as_bfloat16(short s) { return __nv_bfloat16(__nv_bfloat16_raw{(unsigned short)s}); }

// One value fills both halves.
inline __nv_bfloat162 __float2bfloat162_rn(float f) { return __nv_bfloat162(__nv_bfloat16(f), __nv_bfloat16(f)); }
inline __nv_bfloat162 __floats2bfloat162_rn(float a, float b) { return __nv_bfloat162(__nv_bfloat16(a), __nv_bfloat16(b)); }
inline __nv_bfloat162 __float22bfloat162_rn(float2 f) { return __nv_bfloat162(__nv_bfloat16(f.x), __nv_bfloat16(f.y)); }
// Each half widens exactly, so __float22bfloat162_rn takes non-NaN results back to the same pair.
inline float2 __bfloat1622float2(__nv_bfloat162 b) { return make_float2(float(b.x), float(b.y)); }
inline float __low2float(__nv_bfloat162 b) { return float(b.x); }
inline float __high2float(__nv_bfloat162 b) { return float(b.y); }
inline __nv_bfloat16 __low2bfloat16(__nv_bfloat162 b) { return b.x; }
inline __nv_bfloat16 __high2bfloat16(__nv_bfloat162 b) { return b.y; }
inline __nv_bfloat162 __halves2bfloat162(__nv_bfloat16 a, __nv_bfloat16 b) { return __nv_bfloat162(a, b); }
inline __nv_bfloat162 __bfloat162bfloat162(__nv_bfloat16 a) { return __nv_bfloat162(a, a); }
// Swaps the halves: (1, 2) becomes (2, 1).
inline __nv_bfloat162 __lowhigh2highlow(__nv_bfloat162 b) { return __nv_bfloat162(b.y, b.x); }
inline __nv_bfloat162 __low2bfloat162(__nv_bfloat162 b) { return __nv_bfloat162(b.x, b.x); }
inline __nv_bfloat162 __high2bfloat162(__nv_bfloat162 b) { return __nv_bfloat162(b.y, b.y); }
// The half from a lands in the low place and the one from b in the high place, so argument order
// matters: (1, 2) and (3, 4) give (1, 3), and __highs2bfloat162 gives (2, 4).
inline __nv_bfloat162 __lows2bfloat162(__nv_bfloat162 a, __nv_bfloat162 b) { return __nv_bfloat162(a.x, b.x); }
inline __nv_bfloat162 __highs2bfloat162(__nv_bfloat162 a, __nv_bfloat162 b) { return __nv_bfloat162(a.y, b.y); }

// Must follow the type expansion above, whose types it takes as arguments, and must name the same
// format, so that the functions and the stored values agree on the bit layout.
DAZIDUZA2_CPU_REDUCED_FLOAT_FUNCTIONS(__nv_bfloat16, __nv_bfloat162, daziduza2_cpu::detail::reduced::bfloat16_format)
