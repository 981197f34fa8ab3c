// A kernel of every half or bfloat16 operation on a pair of values a thread,
// shared by the block replay, which runs nvcc's code for it and compares its
// bytes with the cpu backend's.
#pragma once

#include <daziduza2/runtime.hpp>

#include <cuda_bf16.h>
#include <cuda_fp16.h>

#include <type_traits>

// In a named namespace, not an anonymous one: the replay finds the kernels
// by their symbols. Each program includes this header from one source file.
namespace dztest {

constexpr int kHalfPairOutputs = 22;

__device__ inline unsigned short bits_of(__half h) { return __half_as_ushort(h); }
__device__ inline unsigned short bits_of(__nv_bfloat16 h) { return __bfloat16_as_ushort(h); }
template <class T>
__device__ inline T from_bits(unsigned short b)
{
    if constexpr (std::is_same_v<T, __half>) return __ushort_as_half(b);
    else return __ushort_as_bfloat16(b);
}

// For the pair (x, y): the arithmetic, the minima and maxima (with and
// without NaN propagation), negation and magnitude, the twelve comparisons
// and two classifications as bits, the pair as a two-lane value through its
// arithmetic; for halves also fused, saturated, complex and
// rounded-to-integer forms (for bfloat16, nvcc provides the fused ones for
// devices of compute capability 8.0 and later only; those outputs keep their
// values).
template <class T, class T2>
__global__ void pairs_kf(const unsigned short* a, const unsigned short* b, unsigned short* out, int n)
{
    const int t = int(blockIdx.x * blockDim.x + threadIdx.x);
    if (t >= n) return;
    const T x = from_bits<T>(a[t]), y = from_bits<T>(b[t]);
    unsigned short* o = out + t * kHalfPairOutputs;
    o[0] = bits_of(__hadd(x, y));
    o[1] = bits_of(__hsub(x, y));
    o[2] = bits_of(__hmul(x, y));
    o[3] = bits_of(__hdiv(x, y));
    o[4] = bits_of(__hmin(x, y));
    o[5] = bits_of(__hmax(x, y));
    o[6] = bits_of(__hmin_nan(x, y));
    o[7] = bits_of(__hmax_nan(x, y));
    o[8] = bits_of(__hneg(x));
    o[9] = bits_of(__habs(x));
    o[10] = (unsigned short)(__heq(x, y) | __hne(x, y) << 1 | __hlt(x, y) << 2 | __hle(x, y) << 3 | __hgt(x, y) << 4 |
                             __hge(x, y) << 5 | __hequ(x, y) << 6 | __hneu(x, y) << 7 | __hltu(x, y) << 8 |
                             __hleu(x, y) << 9 | __hgtu(x, y) << 10 | __hgeu(x, y) << 11 | __hisnan(x) << 12 |
                             (__hisinf(x) != 0) << 13 | (__hisinf(x) < 0) << 14);
    const T2 p(x, y), q(y, x);
    o[11] = bits_of(__hadd2(p, q).x);
    o[12] = bits_of(__hmul2(p, q).y);
    o[13] = bits_of(__hmax2_nan(p, q).x);
    o[14] = bits_of(__hle2(p, q).y);
    o[15] = (unsigned short)(__hbgtu2(p, q) | __hblt2(p, q) << 1);
    if constexpr (std::is_same_v<T, __half>) {
        o[16] = bits_of(__hfma(x, y, x));
        o[17] = bits_of(__hfma_sat(x, y, x));
        o[18] = bits_of(__hadd_sat(x, y));
        const T2 complex = __hcmadd(p, q, __lows2half2(p, q));
        o[19] = bits_of(complex.x);
        o[20] = bits_of(complex.y);
        o[21] = bits_of(h2rint(__hmul2_sat(p, q)).y) ^ bits_of(h2floor(p).x);
    }
}

}  // namespace dztest
