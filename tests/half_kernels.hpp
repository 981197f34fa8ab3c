// Kernels of every half and bfloat16 operation on a pair of values a thread,
// shared by the half tests and by the block replay, which runs nvcc's code
// for them and compares their bytes with the cpu backend's.
#pragma once

#include <daziduza2/runtime.hpp>

#include <cuda_bf16.h>
#include <cuda_fp16.h>

// In a named namespace, not an anonymous one: the replay finds the kernels
// by their symbols. Each program includes this header from one source file.
namespace dztest {

constexpr int kHalfPairOutputs = 22;

// For the pair (x, y): the arithmetic, the minima and maxima (with and
// without NaN propagation), negation and magnitude, the twelve comparisons
// and two classifications as bits, the pair as a half2 through its
// arithmetic, and saturated, complex and rounded-to-integer forms.
__global__ void half_pairs_kf(const unsigned short* a, const unsigned short* b, unsigned short* out, int n)
{
    const int t = int(blockIdx.x * blockDim.x + threadIdx.x);
    if (t >= n) return;
    const __half x = __ushort_as_half(a[t]), y = __ushort_as_half(b[t]);
    unsigned short* o = out + t * kHalfPairOutputs;
    o[0] = __half_as_ushort(__hadd(x, y));
    o[1] = __half_as_ushort(__hsub(x, y));
    o[2] = __half_as_ushort(__hmul(x, y));
    o[3] = __half_as_ushort(__hfma(x, y, x));
    o[4] = __half_as_ushort(__hdiv(x, y));
    o[5] = __half_as_ushort(__hmin(x, y));
    o[6] = __half_as_ushort(__hmax(x, y));
    o[7] = __half_as_ushort(__hmin_nan(x, y));
    o[8] = __half_as_ushort(__hmax_nan(x, y));
    o[9] = __half_as_ushort(__hneg(x));
    o[10] = __half_as_ushort(__habs(x));
    o[11] = (unsigned short)(__heq(x, y) | __hne(x, y) << 1 | __hlt(x, y) << 2 | __hle(x, y) << 3 | __hgt(x, y) << 4 |
                             __hge(x, y) << 5 | __hequ(x, y) << 6 | __hneu(x, y) << 7 | __hltu(x, y) << 8 |
                             __hleu(x, y) << 9 | __hgtu(x, y) << 10 | __hgeu(x, y) << 11 | __hisnan(x) << 12 |
                             (__hisinf(x) != 0) << 13 | (__hisinf(x) < 0) << 14);
    const __half2 p = __halves2half2(x, y), q = __halves2half2(y, x);
    const __half2 sum = __hadd2(p, q), product = __hmul2(p, q), fused = __hfma2(p, q, p);
    o[12] = __half_as_ushort(__low2half(sum));
    o[13] = __half_as_ushort(__high2half(product));
    o[14] = __half_as_ushort(__low2half(fused));
    o[15] = __half_as_ushort(__high2half(__hsub2(p, q)));
    // Saturated, complex and rounded-to-integer forms.
    o[16] = __half_as_ushort(__hfma_sat(x, y, x));
    o[17] = __half_as_ushort(__hadd_sat(x, y));
    const __half2 complex = __hcmadd(p, q, __lows2half2(p, q));
    o[18] = __half_as_ushort(__low2half(complex));
    o[19] = __half_as_ushort(__high2half(complex));
    o[20] = __half_as_ushort(__low2half(h2floor(p)));
    o[21] = __half_as_ushort(__high2half(h2rint(__hmul2_sat(p, q))));
}

// The same for bfloat16 (its first 16 outputs), but for the fused
// multiply-add, which nvcc provides for devices of compute capability 8.0
// and later only.
__global__ void bfloat16_pairs_kf(const unsigned short* a, const unsigned short* b, unsigned short* out, int n)
{
    const int t = int(blockIdx.x * blockDim.x + threadIdx.x);
    if (t >= n) return;
    const __nv_bfloat16 x = __ushort_as_bfloat16(a[t]), y = __ushort_as_bfloat16(b[t]);
    unsigned short* o = out + t * kHalfPairOutputs;
    o[0] = __bfloat16_as_ushort(__hadd(x, y));
    o[1] = __bfloat16_as_ushort(__hsub(x, y));
    o[2] = __bfloat16_as_ushort(__hmul(x, y));
    o[3] = __bfloat16_as_ushort(__hdiv(x, y));
    o[4] = __bfloat16_as_ushort(__hmin(x, y));
    o[5] = __bfloat16_as_ushort(__hmax(x, y));
    o[6] = __bfloat16_as_ushort(__hmin_nan(x, y));
    o[7] = __bfloat16_as_ushort(__hmax_nan(x, y));
    o[8] = __bfloat16_as_ushort(__hneg(x));
    o[9] = __bfloat16_as_ushort(__habs(x));
    o[10] = (unsigned short)(__heq(x, y) | __hne(x, y) << 1 | __hlt(x, y) << 2 | __hle(x, y) << 3 | __hgt(x, y) << 4 |
                             __hge(x, y) << 5 | __hequ(x, y) << 6 | __hneu(x, y) << 7 | __hltu(x, y) << 8 |
                             __hleu(x, y) << 9 | __hgtu(x, y) << 10 | __hgeu(x, y) << 11 | __hisnan(x) << 12 |
                             (__hisinf(x) != 0) << 13 | (__hisinf(x) < 0) << 14);
    const __nv_bfloat162 p = __halves2bfloat162(x, y), q = __halves2bfloat162(y, x);
    o[11] = __bfloat16_as_ushort(__low2bfloat16(__hadd2(p, q)));
    o[12] = __bfloat16_as_ushort(__high2bfloat16(__hmul2(p, q)));
    o[13] = __bfloat16_as_ushort(__low2bfloat16(__hmax2_nan(p, q)));
    o[14] = __bfloat16_as_ushort(__high2bfloat16(__hle2(p, q)));
    o[15] = (unsigned short)(__hbgtu2(p, q) | __hblt2(p, q) << 1);
}

}  // namespace dztest
