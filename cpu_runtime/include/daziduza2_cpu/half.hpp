// Half precision on the cpu backend, as <cuda_fp16.h> declares it: __half and
// __half2 with their conversions, and (reduced_float.hpp) the arithmetic,
// comparison and elementary functions, operators and atomicAdd. Included by
// the stand-in's <cuda_fp16.h>.
#pragma once

// NVIDIA's header of the same name adds nothing after this one.
#define __CUDA_FP16_H__
#define __CUDA_FP16_HPP__

#include <daziduza2_cpu/reduced_float.hpp>

DAZIDUZA2_CPU_REDUCED_FLOAT_TYPES(__half, __half_raw, __half2, __half2_raw, daziduza2_cpu::detail::reduced::half_format)

typedef __half half;
typedef __half2 half2;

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

DAZIDUZA2_CPU_REDUCED_FLOAT_FUNCTIONS(__half, __half2, daziduza2_cpu::detail::reduced::half_format)
