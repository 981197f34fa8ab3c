// Half precision on the cpu backend, as <cuda_fp16.h> declares it: __half and
// __half2 with their conversions, and (reduced_float.hpp) the arithmetic,
// comparison and elementary functions, operators and atomicAdd. Included by
// the stand-in's <cuda_fp16.h>.
#pragma once

// NVIDIA's header of the same name adds nothing after this one.
#define __CUDA_FP16_H__
#define __CUDA_FP16_HPP__

#include <daziduza2_cpu/reduced_float.hpp>

// Declares the scalar and pair types of half precision from one shared macro, then builds the
// named conversions on them and ends with the arithmetic from a second macro. The conversions are
// thin: those without a direction use the types' own constructors and casts, while those with a
// direction hand a rounding mode to shared helpers. Values leave for integers by way of float,
// which holds every half exactly, so rounding happens in one place only. Nothing here keeps state;
// the order matters only in that the types must be declared before the functions that take and
// return them.
DAZIDUZA2_CPU_REDUCED_FLOAT_TYPES(__half, __half_raw, __half2, __half2_raw, daziduza2_cpu::detail::reduced::half_format)

typedef __half half;
typedef __half2 half2;

// Same result as the _rn form below: both go through the constructor from float, so a change to
// that constructor's rounding changes both.
inline __half __float2half(float f) { return __half(f); }
inline __half __float2half_rn(float f) { return __half(f); }
// The double reaches the constructor without being narrowed first. Going through float would round
// twice: 1 + 2^-11 + 2^-40 would become the tie 1 + 2^-11 and then 1, though the nearest half is 1
// + 2^-10.
inline __half __double2half(double d) { return __half(d); }
// Exact, since float has more fraction and exponent bits than half; the integer conversions below
// depend on this.
inline float __half2float(__half h) { return float(h); }
// Conversions rounded as the suffix says (_rn to nearest even, _rz toward zero,
// _rd down, _ru up); to integers, NaN gives 0 and values out of range the
// nearest limit, as on a GPU.
inline __half __float2half_rz(float f) { return __dz::reduced::from_float_in<__half>(f, __dz::toward_zero); }
// Down means toward negative infinity, not toward zero. Halves just above 1 are 2^-10 apart, so
// 1.0001 gives 1, but -1.0001 gives -1.0009765625.
inline __half __float2half_rd(float f) { return __dz::reduced::from_float_in<__half>(f, __dz::downward); }
inline __half __float2half_ru(float f) { return __dz::reduced::from_float_in<__half>(f, __dz::upward); }
inline int __half2int_rn(__half h) { return __dz::saturate_to<int>(float(h), __dz::to_nearest); }
inline int __half2int_rz(__half h) { return __dz::saturate_to<int>(float(h), __dz::toward_zero); }
inline int __half2int_rd(__half h) { return __dz::saturate_to<int>(float(h), __dz::downward); }
inline int __half2int_ru(__half h) { return __dz::saturate_to<int>(float(h), __dz::upward); }
// Negative values that do not round to zero are out of range here and give 0, so -3 gives 0 in all
// four modes.
inline unsigned int __half2uint_rn(__half h) { return __dz::saturate_to<unsigned int>(float(h), __dz::to_nearest); }
inline unsigned int __half2uint_rz(__half h) { return __dz::saturate_to<unsigned int>(float(h), __dz::toward_zero); }
inline unsigned int __half2uint_rd(__half h) { return __dz::saturate_to<unsigned int>(float(h), __dz::downward); }
inline unsigned int __half2uint_ru(__half h) { return __dz::saturate_to<unsigned int>(float(h), __dz::upward); }
inline long long __half2ll_rn(__half h) { return __dz::saturate_to<long long>(float(h), __dz::to_nearest); }
inline long long __half2ll_rz(__half h) { return __dz::saturate_to<long long>(float(h), __dz::toward_zero); }
inline long long __half2ll_rd(__half h) { return __dz::saturate_to<long long>(float(h), __dz::downward); }
inline long long __half2ll_ru(__half h) { return __dz::saturate_to<long long>(float(h), __dz::upward); }
inline unsigned long long __half2ull_rn(__half h) { return __dz::saturate_to<unsigned long long>(float(h), __dz::to_nearest); }
inline unsigned long long __half2ull_rz(__half h) { return __dz::saturate_to<unsigned long long>(float(h), __dz::toward_zero); }
inline unsigned long long __half2ull_rd(__half h) { return __dz::saturate_to<unsigned long long>(float(h), __dz::downward); }
inline unsigned long long __half2ull_ru(__half h) { return __dz::saturate_to<unsigned long long>(float(h), __dz::upward); }
// Unlike int, short is narrower than half's range: finite values from 32768 up give 32767.
inline short __half2short_rn(__half h) { return __dz::saturate_to<short>(float(h), __dz::to_nearest); }
inline short __half2short_rz(__half h) { return __dz::saturate_to<short>(float(h), __dz::toward_zero); }
inline short __half2short_rd(__half h) { return __dz::saturate_to<short>(float(h), __dz::downward); }
inline short __half2short_ru(__half h) { return __dz::saturate_to<short>(float(h), __dz::upward); }
// All finite non-negative halves fit, 65504 being below 65535; negatives end at 0 and positive
// infinity at 65535.
inline unsigned short __half2ushort_rn(__half h) { return __dz::saturate_to<unsigned short>(float(h), __dz::to_nearest); }
inline unsigned short __half2ushort_rz(__half h) { return __dz::saturate_to<unsigned short>(float(h), __dz::toward_zero); }
inline unsigned short __half2ushort_rd(__half h) { return __dz::saturate_to<unsigned short>(float(h), __dz::downward); }
inline unsigned short __half2ushort_ru(__half h) { return __dz::saturate_to<unsigned short>(float(h), __dz::upward); }
// A half has 11 significant bits, so integers beyond 2048 in magnitude may be inexact. 2049 lies
// midway between 2048 and 2050: rn takes the even 2048, rz and rd also give 2048, and ru gives
// 2050. For -2049, rd gives -2050 and the others -2048.
inline __half __int2half_rn(int i) { return __dz::reduced::from_integer_in<__half>(i, __dz::to_nearest); }
inline __half __int2half_rz(int i) { return __dz::reduced::from_integer_in<__half>(i, __dz::toward_zero); }
inline __half __int2half_rd(int i) { return __dz::reduced::from_integer_in<__half>(i, __dz::downward); }
inline __half __int2half_ru(int i) { return __dz::reduced::from_integer_in<__half>(i, __dz::upward); }
inline __half __uint2half_rn(unsigned int i) { return __dz::reduced::from_integer_in<__half>(i, __dz::to_nearest); }
inline __half __uint2half_rz(unsigned int i) { return __dz::reduced::from_integer_in<__half>(i, __dz::toward_zero); }
inline __half __uint2half_rd(unsigned int i) { return __dz::reduced::from_integer_in<__half>(i, __dz::downward); }
inline __half __uint2half_ru(unsigned int i) { return __dz::reduced::from_integer_in<__half>(i, __dz::upward); }
inline __half __ll2half_rn(long long i) { return __dz::reduced::from_integer_in<__half>(i, __dz::to_nearest); }
inline __half __ll2half_rz(long long i) { return __dz::reduced::from_integer_in<__half>(i, __dz::toward_zero); }
inline __half __ll2half_rd(long long i) { return __dz::reduced::from_integer_in<__half>(i, __dz::downward); }
inline __half __ll2half_ru(long long i) { return __dz::reduced::from_integer_in<__half>(i, __dz::upward); }
inline __half __ull2half_rn(unsigned long long i) { return __dz::reduced::from_integer_in<__half>(i, __dz::to_nearest); }
inline __half __ull2half_rz(unsigned long long i) { return __dz::reduced::from_integer_in<__half>(i, __dz::toward_zero); }
inline __half __ull2half_rd(unsigned long long i) { return __dz::reduced::from_integer_in<__half>(i, __dz::downward); }
inline __half __ull2half_ru(unsigned long long i) { return __dz::reduced::from_integer_in<__half>(i, __dz::upward); }
// A short's magnitude is at most 32768, so these can round but not overflow.
inline __half __short2half_rn(short i) { return __dz::reduced::from_integer_in<__half>(i, __dz::to_nearest); }
inline __half __short2half_rz(short i) { return __dz::reduced::from_integer_in<__half>(i, __dz::toward_zero); }
inline __half __short2half_rd(short i) { return __dz::reduced::from_integer_in<__half>(i, __dz::downward); }
inline __half __short2half_ru(short i) { return __dz::reduced::from_integer_in<__half>(i, __dz::upward); }
// Values above 65504 exceed the largest finite half, so here, unlike for short, the top of the
// range can overflow.
inline __half __ushort2half_rn(unsigned short i) { return __dz::reduced::from_integer_in<__half>(i, __dz::to_nearest); }
inline __half __ushort2half_rz(unsigned short i) { return __dz::reduced::from_integer_in<__half>(i, __dz::toward_zero); }
inline __half __ushort2half_rd(unsigned short i) { return __dz::reduced::from_integer_in<__half>(i, __dz::downward); }
inline __half __ushort2half_ru(unsigned short i) { return __dz::reduced::from_integer_in<__half>(i, __dz::upward); }
// Copies the bits and converts no value: 1.0 gives 0x3c00, which is 15360.
inline unsigned short __half_as_ushort(__half h) { return h.__x; }
// Half's sign bit becomes the short's sign, so -0.0 gives -32768.
inline short __half_as_short(__half h) { return short(h.__x); }
// Wrapping in __half_raw marks the number as bits: 0x3c00 gives 1.0, not 15360.
inline __half __ushort_as_half(unsigned short u) { return __half(__half_raw{u}); }
// The cast keeps all 16 bits and is needed because braces reject a narrowing from short to
// unsigned short.
inline __half __short_as_half(short s) { return __half(__half_raw{(unsigned short)s}); }

inline __half2 __float2half2_rn(float f) { return __half2(__half(f), __half(f)); }
inline __half2 __floats2half2_rn(float a, float b) { return __half2(__half(a), __half(b)); }
inline __half2 __float22half2_rn(float2 f) { return __half2(__half(f.x), __half(f.y)); }
inline float2 __half22float2(__half2 h) { return make_float2(float(h.x), float(h.y)); }
// x is the low element and y the high one throughout the pair functions.
inline float __low2float(__half2 h) { return float(h.x); }
inline float __high2float(__half2 h) { return float(h.y); }
inline __half __low2half(__half2 h) { return h.x; }
inline __half __high2half(__half2 h) { return h.y; }
inline __half2 __halves2half2(__half a, __half b) { return __half2(a, b); }
inline __half2 __half2half2(__half a) { return __half2(a, a); }
inline __half2 __lowhigh2highlow(__half2 h) { return __half2(h.y, h.x); }
inline __half2 __low2half2(__half2 h) { return __half2(h.x, h.x); }
inline __half2 __high2half2(__half2 h) { return __half2(h.y, h.y); }
// Takes one element from each pair, a's first: with a = (1, 2) and b = (3, 4) this gives (1, 3),
// and __highs2half2 gives (2, 4).
inline __half2 __lows2half2(__half2 a, __half2 b) { return __half2(a.x, b.x); }
inline __half2 __highs2half2(__half2 a, __half2 b) { return __half2(a.y, b.y); }

// Must follow the type macro, whose types it takes, and must be given the same format, or the
// functions would read the bits differently from the conversions.
DAZIDUZA2_CPU_REDUCED_FLOAT_FUNCTIONS(__half, __half2, daziduza2_cpu::detail::reduced::half_format)
