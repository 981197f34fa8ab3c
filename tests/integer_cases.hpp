// CUDA's integer intrinsics at cases that reach each one's edges (shifts past
// 31, sums that overflow 32 bits, selectors of every byte, packed dot
// products): the results as their definitions give them, and the device code
// that computes them. The test runs that code in a kernel on either backend;
// the device replay runs nvcc's own code for it from the PTX.
#pragma once

inline constexpr unsigned kIntegerIntrinsicResults[] = {
    0x33221100u, 0x77665544u, 0x00552277u, 0x77665544u,  // byte permutes
    0x00000038u, 0x00000038u, 0x80000001u, 0x38000000u, 0xc0000000u, 0x00000003u,  // funnel shifts
    0x7fffffffu, 0xfffffffeu, 0xffffffffu, 0xfffffffeu, 0xffffffffu,  // halving adds
    0x00000004u, 0x00000008u,  // sums of absolute differences
    // dot products of packed bytes: 4*8 + 3*7 + 2*6 + 1*5 + 10, signed
    // 127 - 1 + 16384 - 127, unsigned 127 + 255 + 16384 + 32385 + 1,
    // halves 3, -2 by bytes 5, -1 (+ 1) and by -128, 127
    0x00000050u, 0x00003fffu, 0x0000c000u, 0x00000012u, 0xfffffd82u,
    0x00fefe12u,  // unsigned halves 3, 65534 by bytes 5, 255, + 1
    // the named minima and maxima: unsigned, and 64-bit with the high word
    0x00000001u, 0xfffffffeu, 0x00000000u, 0x80000000u, 0x00000001u, 0xffffffffu,
    // the n-th set bit of 0x8000a0b2 (bits 1, 4, 5, 7, 13, 15, 31) from a base:
    // upward, downward, at the base, past the last, from the top
    0x00000004u, 0x0000000du, 0x00000005u, 0x00000001u, 0x00000005u, 0xffffffffu, 0x0000001fu, 0xffffffffu,
    0xffffffffu, 0x0000001fu, 0x0000000fu, 0xffffffffu,
};
inline constexpr int kIntegerIntrinsicCount = int(sizeof(kIntegerIntrinsicResults) / sizeof(kIntegerIntrinsicResults[0]));

#if defined(__CUDACC__) || defined(DAZIDUZA2_BACKEND_CPU)
// `zero` is 0, from memory, so that no compiler folds the cases.
__device__ inline void integer_intrinsic_results(unsigned* out, unsigned zero)
{
    int k = 0;
    out[k++] = __byte_perm(0x33221100u + zero, 0x77665544u, 0x3210u);
    out[k++] = __byte_perm(0x33221100u + zero, 0x77665544u, 0x7654u);
    out[k++] = __byte_perm(0x33221100u + zero, 0x77665544u, 0x0527u);
    out[k++] = __byte_perm(0x33221100u + zero, 0x77665544u, 0xfedcu);  // the low 3 bits of each selector
    out[k++] = __funnelshift_l(0x80000001u + zero, 0x00000003u, 4u);
    out[k++] = __funnelshift_l(0x80000001u + zero, 0x00000003u, 36u);  // shift & 31
    out[k++] = __funnelshift_lc(0x80000001u + zero, 0x00000003u, 36u);  // clamped to 32
    out[k++] = __funnelshift_r(0x80000001u + zero, 0x00000003u, 4u);
    out[k++] = __funnelshift_r(0x80000001u + zero, 0x00000003u, 33u);
    out[k++] = __funnelshift_rc(0x80000001u + zero, 0x00000003u, 33u);
    out[k++] = unsigned(__hadd(2147483647 + int(zero), 2147483647));
    out[k++] = unsigned(__hadd(-3 + int(zero), 0));
    out[k++] = unsigned(__rhadd(-3 + int(zero), 0));
    out[k++] = __uhadd(0xffffffffu + zero, 0xfffffffdu);
    out[k++] = __urhadd(0xffffffffu + zero, 0xfffffffeu);
    out[k++] = __sad(-2147483647 - 1 + int(zero), 2147483647, 5u);
    out[k++] = __usad(3u + zero, 10u, 1u);
    __builtin_assume(k == 17);  // a promise, compiled on every backend
    out[k++] = unsigned(__dp4a(0x01020304 + int(zero), 0x05060708, 10));
    out[k++] = unsigned(__dp4a(int(0xff80017fu) + int(zero), int(0x7f80ff01u), 0));
    out[k++] = __dp4a(0xff80017fu + zero, 0x7f80ff01u, 1u);
    out[k++] = unsigned(__dp2a_lo(int(0xfffe0003u) + int(zero), int(0x0000ff05u), 1));
    out[k++] = unsigned(__dp2a_hi(int(0xfffe0003u) + int(zero), int(0x7f800000u), 0));
    out[k++] = __dp2a_lo(0xfffe0003u + zero, 0x0000ff05u, 1u);
    out[k++] = umin(1u + zero, 0xfffffffeu);
    out[k++] = umax(1u + zero, 0xfffffffeu);
    out[k++] = unsigned(llmin(-0x7fffffffffffffffll - 1 + zero, 5ll));                   // the low word of -2^63
    out[k++] = unsigned((unsigned long long)llmin(-0x7fffffffffffffffll - 1 + zero, 5ll) >> 32);
    out[k++] = unsigned(llmax(-1ll + zero, 1ll) + ullmin(0x100000000ull + zero, 0x100000002ull) - 0x100000000ull);
    out[k++] = unsigned(ullmax(0xffffffffull + zero, 3ull));
    const unsigned bits = 0x8000a0b2u + zero;
    out[k++] = __fns(bits, 2u, 1);
    out[k++] = __fns(bits, 0u, 5);
    out[k++] = __fns(bits, 12u, -2);
    out[k++] = __fns(bits, 4u, -2);
    out[k++] = __fns(bits, 5u, 0);
    out[k++] = __fns(bits, 6u, 0);
    out[k++] = __fns(bits, 16u, 1);
    out[k++] = __fns(bits, 0u, 8);
    out[k++] = __fns(bits, 3u, -3);
    out[k++] = __fns(bits, 31u, -1);
    out[k++] = __fns(bits, 31u, -2);
    out[k++] = __fns(0u + zero, 9u, -1);
}
#endif
