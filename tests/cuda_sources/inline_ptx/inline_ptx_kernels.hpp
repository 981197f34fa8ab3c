// Kernels with inline PTX, as hand-tuned CUDA code writes it: compiled by
// nvcc on the cuda backend, rewritten and run by the stand-in on the cpu one.
#pragma once

#include <cuda_fp8.h>
#include <cuda_runtime.h>

#include <climits>
#include <cstdint>

namespace ptx_kernels {

// One instruction per slot of out, in the order of single_instruction_cases
// in the test.
__global__ void single_instructions(unsigned long long* out)
{
    int k = 0;
    unsigned r = 0;
    unsigned long long l = 0;
    float f = 0;
    double d = 0;
    unsigned short h = 0;
    const float one = 1.0f, tiny = 0x1p-30f, third = 1.0f / 3.0f, nan = __int_as_float(0x7fc00000);
    const float above_one = __int_as_float(0x3f800001);
    // Integers.
    asm("add.s32 %0, %1, %2;" : "=r"(r) : "r"(0x7fffffff), "r"(1)); out[k++] = r;
    asm("add.sat.s32 %0, %1, %2;" : "=r"(r) : "r"(0x7fffffff), "r"(1)); out[k++] = r;
    asm("sub.sat.s32 %0, %1, %2;" : "=r"(r) : "r"(int(0x80000000)), "r"(1)); out[k++] = r;
    asm("mul.hi.u32 %0, %1, %2;" : "=r"(r) : "r"(0xffffffffu), "r"(0xffffffffu)); out[k++] = r;
    asm("mul.wide.s32 %0, %1, %2;" : "=l"(l) : "r"(-3), "r"(5)); out[k++] = l;
    asm("mad.lo.u32 %0, %1, %2, %3;" : "=r"(r) : "r"(7u), "r"(6u), "r"(1u)); out[k++] = r;
    asm("div.s32 %0, %1, %2;" : "=r"(r) : "r"(-7), "r"(2)); out[k++] = r;
    asm("rem.s32 %0, %1, %2;" : "=r"(r) : "r"(-7), "r"(2)); out[k++] = r;
    asm("div.s64 %0, %1, %2;" : "=l"(l) : "l"(0x8000000000000000ull), "l"(-1ll)); out[k++] = l;
    asm("abs.s64 %0, %1;" : "=l"(l) : "l"(0x8000000000000000ull)); out[k++] = l;
    asm("neg.s32 %0, %1;" : "=r"(r) : "r"(int(0x80000000))); out[k++] = r;
    asm("min.s32 %0, %1, %2;" : "=r"(r) : "r"(-1), "r"(1)); out[k++] = r;
    asm("min.u32 %0, %1, %2;" : "=r"(r) : "r"(0xffffffffu), "r"(1u)); out[k++] = r;
    asm("popc.b32 %0, %1;" : "=r"(r) : "r"(0xf0f0u)); out[k++] = r;
    asm("clz.b64 %0, %1;" : "=r"(r) : "l"(1ull)); out[k++] = r;
    asm("bfind.u32 %0, %1;" : "=r"(r) : "r"(0x10000u)); out[k++] = r;
    asm("bfind.shiftamt.u32 %0, %1;" : "=r"(r) : "r"(0x10000u)); out[k++] = r;
    asm("bfind.s32 %0, %1;" : "=r"(r) : "r"(-1)); out[k++] = r;
    asm("brev.b32 %0, %1;" : "=r"(r) : "r"(1u)); out[k++] = r;
    asm("fns.b32 %0, %1, %2, %3;" : "=r"(r) : "r"(0xf0f0u), "r"(2u), "r"(3)); out[k++] = r;
    asm("bfe.s32 %0, %1, 8, 4;" : "=r"(r) : "r"(0xf00)); out[k++] = r;
    asm("bfe.u32 %0, %1, 8, 4;" : "=r"(r) : "r"(0xf00u)); out[k++] = r;
    asm("bfi.b32 %0, %1, %2, 8, 8;" : "=r"(r) : "r"(0xabu), "r"(0xffffffffu)); out[k++] = r;
    asm("prmt.b32 %0, %1, %2, 0xf840;" : "=r"(r) : "r"(0x44332211u), "r"(0x88776655u)); out[k++] = r;
    // The modes read the selector's low two bits (5 and 0xfff1 are 1, 6 is 2, 7 is 3).
    asm("prmt.b32.f4e %0, %1, %2, 5;" : "=r"(r) : "r"(0x44332211u), "r"(0x88776655u)); out[k++] = r;
    asm("prmt.b32.b4e %0, %1, %2, 0xfff1;" : "=r"(r) : "r"(0x44332211u), "r"(0x88776655u)); out[k++] = r;
    asm("prmt.b32.rc8 %0, %1, %2, 6;" : "=r"(r) : "r"(0x44332211u), "r"(0x88776655u)); out[k++] = r;
    asm("prmt.b32.ecl %0, %1, %2, 6;" : "=r"(r) : "r"(0x44332211u), "r"(0x88776655u)); out[k++] = r;
    asm("prmt.b32.ecr %0, %1, %2, 5;" : "=r"(r) : "r"(0x44332211u), "r"(0x88776655u)); out[k++] = r;
    asm("prmt.b32.rc16 %0, %1, %2, 7;" : "=r"(r) : "r"(0x44332211u), "r"(0x88776655u)); out[k++] = r;
    asm("lop3.b32 %0, %1, %2, %3, 0x96;" : "=r"(r) : "r"(0xf0u), "r"(0xccu), "r"(0xaau)); out[k++] = r;
    asm("shf.l.wrap.b32 %0, %1, %2, %3;" : "=r"(r) : "r"(0x80000000u), "r"(1u), "r"(33u)); out[k++] = r;
    asm("shf.r.clamp.b32 %0, %1, %2, %3;" : "=r"(r) : "r"(0u), "r"(0xffffffffu), "r"(40u)); out[k++] = r;
    asm("shl.b32 %0, %1, %2;" : "=r"(r) : "r"(1u), "r"(40u)); out[k++] = r;
    asm("shr.s32 %0, %1, %2;" : "=r"(r) : "r"(int(0x80000000)), "r"(40u)); out[k++] = r;
    {  // a 64-bit sum and difference in 32-bit halves, through the carry flag
        unsigned lo, hi;
        asm("add.cc.u32 %0, %2, %4;\n\taddc.u32 %1, %3, %5;" : "=r"(lo), "=r"(hi)
            : "r"(0xffffffffu), "r"(1u), "r"(1u), "r"(2u));
        out[k++] = (unsigned long long)hi << 32 | lo;
        asm("sub.cc.u32 %0, %2, %4;\n\tsubc.u32 %1, %3, %5;" : "=r"(lo), "=r"(hi) : "r"(0u), "r"(5u), "r"(1u), "r"(2u));
        out[k++] = (unsigned long long)hi << 32 | lo;
        asm("mad.lo.cc.u32 %0, %2, %3, %4;\n\tmadc.hi.u32 %1, %2, %3, 0;" : "=r"(lo), "=r"(hi)
            : "r"(0x10001u), "r"(0x10001u), "r"(0xffffffffu));
        out[k++] = (unsigned long long)hi << 32 | lo;
    }
    // Comparisons and selection; the loop sums 1 to 10.
    asm("{\n\t.reg .pred p, q, c;\n\tsetp.ne.u32 c, %3, 0;\n\tsetp.lt.and.s32 p|q, %1, %2, c;\n\t"
        "selp.u32 %0, 2, 0, p;\n\t@q add.u32 %0, %0, 1;\n\t}" : "=r"(r) : "r"(3), "r"(2), "r"(1)); out[k++] = r;
    asm("set.lt.u32.f32 %0, %1, %2;" : "=r"(r) : "f"(1.0f), "f"(2.0f)); out[k++] = r;
    asm("set.lt.f32.f32 %0, %1, %2;" : "=f"(f) : "f"(1.0f), "f"(2.0f)); out[k++] = __float_as_uint(f);
    asm("slct.u32.s32 %0, %1, %2, %3;" : "=r"(r) : "r"(5u), "r"(9u), "r"(-1)); out[k++] = r;
    asm("{ .reg .pred p; testp.subnormal.f32 p, %1; selp.u32 %0, 1, 0, p; }" : "=r"(r) : "f"(__int_as_float(1)));
    out[k++] = r;
    asm("{\n\t.reg .pred p;\n\t.reg .u32 i;\n\tmov.u32 i, 0;\n\tmov.u32 %0, 0;\n"
        "LOOP:\n\tadd.u32 i, i, 1;\n\tadd.u32 %0, %0, i;\n\tsetp.lt.u32 p, i, %1;\n\t@p bra LOOP;\n\t}"
        : "=r"(r) : "r"(10u)); out[k++] = r;
    // Floating point, each rounded once in its mode.
    asm("add.rz.f32 %0, %1, %2;" : "=f"(f) : "f"(one), "f"(tiny)); out[k++] = __float_as_uint(f);
    asm("add.rp.f32 %0, %1, %2;" : "=f"(f) : "f"(one), "f"(tiny)); out[k++] = __float_as_uint(f);
    asm("mul.rp.f32 %0, %1, %1;" : "=f"(f) : "f"(above_one)); out[k++] = __float_as_uint(f);
    asm("mul.rn.f32 %0, %1, %1;" : "=f"(f) : "f"(above_one)); out[k++] = __float_as_uint(f);
    asm("fma.rn.f32 %0, %1, %1, %2;" : "=f"(f) : "f"(above_one), "f"(__int_as_float(0xbf800002))); out[k++] = __float_as_uint(f);
    asm("div.rn.f32 %0, %1, %2;" : "=f"(f) : "f"(1.0f), "f"(3.0f)); out[k++] = __float_as_uint(f);
    asm("div.rz.f32 %0, %1, %2;" : "=f"(f) : "f"(1.0f), "f"(3.0f)); out[k++] = __float_as_uint(f);
    asm("rcp.rn.f64 %0, %1;" : "=d"(d) : "d"(3.0)); out[k++] = __double_as_longlong(d);
    asm("sqrt.rp.f32 %0, %1;" : "=f"(f) : "f"(2.0f)); out[k++] = __float_as_uint(f);
    asm("sqrt.rn.f32 %0, %1;" : "=f"(f) : "f"(2.0f)); out[k++] = __float_as_uint(f);
    asm("min.f32 %0, %1, %2;" : "=f"(f) : "f"(nan), "f"(1.0f)); out[k++] = __float_as_uint(f);
#if !defined(__CUDA_ARCH__) || __CUDA_ARCH__ >= 800
    asm("min.NaN.f32 %0, %1, %2;" : "=f"(f) : "f"(nan), "f"(1.0f)); out[k++] = __float_as_uint(f);
#else  // older devices lack .NaN
    out[k++] = 0x7fffffffu;
#endif
    asm("min.f32 %0, %1, %2;" : "=f"(f) : "f"(-0.0f), "f"(0.0f)); out[k++] = __float_as_uint(f);
    asm("max.f32 %0, %1, %2;" : "=f"(f) : "f"(-0.0f), "f"(0.0f)); out[k++] = __float_as_uint(f);
    asm("mul.rn.f32 %0, %1, %2;" : "=f"(f) : "f"(0.0f), "f"(__int_as_float(0x7f800000))); out[k++] = __float_as_uint(f);
    asm("add.sat.f32 %0, %1, %2;" : "=f"(f) : "f"(0.75f), "f"(0.5f)); out[k++] = __float_as_uint(f);
    asm("add.ftz.f32 %0, %1, %2;" : "=f"(f) : "f"(__int_as_float(1)), "f"(0.0f)); out[k++] = __float_as_uint(f);
    asm("add.f32 %0, %1, %2;" : "=f"(f) : "f"(__int_as_float(1)), "f"(0.0f)); out[k++] = __float_as_uint(f);
    asm("abs.f32 %0, %1;" : "=f"(f) : "f"(-1.0f)); out[k++] = __float_as_uint(f);
    asm("neg.f64 %0, %1;" : "=d"(d) : "d"(2.0)); out[k++] = __double_as_longlong(d);
    asm("copysign.f32 %0, %1, %2;" : "=f"(f) : "f"(-1.0f), "f"(2.0f)); out[k++] = __float_as_uint(f);
    // Conversions.
    asm("cvt.rni.s32.f32 %0, %1;" : "=r"(r) : "f"(2.5f)); out[k++] = r;
    asm("cvt.rni.s32.f32 %0, %1;" : "=r"(r) : "f"(3.5f)); out[k++] = r;
    asm("cvt.rmi.s32.f32 %0, %1;" : "=r"(r) : "f"(-0.5f)); out[k++] = r;
    asm("cvt.rpi.s32.f32 %0, %1;" : "=r"(r) : "f"(0.1f)); out[k++] = r;
    asm("cvt.rzi.s32.f32 %0, %1;" : "=r"(r) : "f"(nan)); out[k++] = r;
    asm("cvt.rzi.s32.f32 %0, %1;" : "=r"(r) : "f"(3e9f)); out[k++] = r;
    asm("cvt.rzi.u32.f32 %0, %1;" : "=r"(r) : "f"(-5.0f)); out[k++] = r;
    asm("cvt.rn.f32.f64 %0, %1;" : "=f"(f) : "d"(0.1)); out[k++] = __float_as_uint(f);
    asm("cvt.rz.f32.f64 %0, %1;" : "=f"(f) : "d"(0.1)); out[k++] = __float_as_uint(f);
    asm("cvt.rz.f32.s64 %0, %1;" : "=f"(f) : "l"(16777217ll)); out[k++] = __float_as_uint(f);
    asm("cvt.rp.f32.s64 %0, %1;" : "=f"(f) : "l"(16777217ll)); out[k++] = __float_as_uint(f);
    asm("cvt.rn.f16.f32 %0, %1;" : "=h"(h) : "f"(one)); out[k++] = h;
    asm("cvt.f32.f16 %0, %1;" : "=f"(f) : "h"((unsigned short)0x3c00)); out[k++] = __float_as_uint(f);
    asm("cvt.rni.f32.f32 %0, %1;" : "=f"(f) : "f"(2.5f)); out[k++] = __float_as_uint(f);
    asm("cvt.rn.f16.s32 %0, %1;" : "=h"(h) : "r"(2049)); out[k++] = h;
    asm("cvt.rp.f16.s32 %0, %1;" : "=h"(h) : "r"(2049)); out[k++] = h;
    asm("cvt.rp.f16.f32 %0, %1;" : "=h"(h) : "f"(__int_as_float(0x3f800008))); out[k++] = h;
    asm("cvt.rz.f16.f32 %0, %1;" : "=h"(h) : "f"(__int_as_float(0x3f800008))); out[k++] = h;
    asm("cvt.rzi.s32.f16 %0, %1;" : "=r"(r) : "h"((unsigned short)0xc0a0)); out[k++] = r;
#if !defined(__CUDA_ARCH__) || __CUDA_ARCH__ >= 900
    asm("cvt.rn.bf16.s64 %0, %1;" : "=h"(h) : "l"((1ll << 56) + (1ll << 48) + 1)); out[k++] = h;
#else  // devices before sm_90 lack bf16 conversions from integers
    out[k++] = 0x5b81;
#endif
    asm("cvt.sat.u8.s32 %0, %1;" : "=r"(r) : "r"(300)); out[k++] = r;
    asm("cvt.sat.u8.s32 %0, %1;" : "=r"(r) : "r"(-5)); out[k++] = r;
    asm("cvt.s64.s32 %0, %1;" : "=l"(l) : "r"(-1)); out[k++] = l;
    asm("cvt.u16.u32 %0, %1;" : "=h"(h) : "r"(0x12345u)); out[k++] = h;
#if !defined(__CUDA_ARCH__) || __CUDA_ARCH__ >= 800
    asm("cvt.rna.tf32.f32 %0, %1;" : "=r"(r) : "f"(__int_as_float(0x3f801000))); out[k++] = r;
#else  // older devices lack tf32
    out[k++] = (0x3f801000u + 0x1000u) & 0xffffe000u;
#endif
    // Halves, each lane rounded once to nearest.
    asm("add.f16 %0, %1, %2;" : "=h"(h) : "h"((unsigned short)0x3c00), "h"((unsigned short)0x1001)); out[k++] = h;
    asm("fma.rn.f16 %0, %1, %1, %2;" : "=h"(h) : "h"((unsigned short)0x3c01), "h"((unsigned short)0xbc02)); out[k++] = h;
    asm("add.sat.f16 %0, %1, %1;" : "=h"(h) : "h"((unsigned short)0x3c00)); out[k++] = h;
    asm("mul.f16x2 %0, %1, %2;" : "=r"(r) : "r"(0x42004000u), "r"(0x38003800u)); out[k++] = r;
#if !defined(__CUDA_ARCH__) || __CUDA_ARCH__ >= 800
    asm("min.f16x2 %0, %1, %2;" : "=r"(r) : "r"(0x40007e00u), "r"(0xc0003c00u)); out[k++] = r;
#else  // older devices lack f16 min
    out[k++] = 0xc0003c00u;
#endif
    asm("neg.f16x2 %0, %1;" : "=r"(r) : "r"(0x3c00bc00u)); out[k++] = r;
    asm("{\n\t.reg .pred p, q;\n\tsetp.lt.f16x2 p|q, %1, %2;\n\tselp.u32 %0, 2, 0, p;\n\t@q add.u32 %0, %0, 1;\n\t}"
        : "=r"(r) : "r"(0x42003c00u), "r"(0x40004000u)); out[k++] = r;
#if !defined(__CUDA_ARCH__) || __CUDA_ARCH__ >= 800
    asm("fma.rn.bf16 %0, %1, %1, %2;" : "=h"(h) : "h"((unsigned short)0x3f81), "h"((unsigned short)0xbf82)); out[k++] = h;
#else  // older devices lack bf16 arithmetic
    out[k++] = 0x3880;
#endif
    // The approximate functions of halves, rounded once to nearest here.
    asm("ex2.approx.f16 %0, %1;" : "=h"(h) : "h"((unsigned short)0x4200)); out[k++] = h;
    asm("ex2.approx.f16x2 %0, %1;" : "=r"(r) : "r"(0x3800bc00u)); out[k++] = r;
    asm("tanh.approx.f16 %0, %1;" : "=h"(h) : "h"((unsigned short)0x3800)); out[k++] = h;
#if !defined(__CUDA_ARCH__) || __CUDA_ARCH__ >= 900
    asm("ex2.approx.ftz.bf16 %0, %1;" : "=h"(h) : "h"((unsigned short)0x3f80)); out[k++] = h;
#else  // bf16 functions need sm_90
    out[k++] = 0x4000;
#endif
    // 8-bit floats: a pair from two f32 (the first to the high byte, -896
    // saturated to -448, 1e6 to 57344) and a pair of e4m3 to halves.
#if !defined(__CUDA_ARCH__) || __CUDA_ARCH__ >= 800
    asm("cvt.rn.f16x2.f32 %0, %1, %2;" : "=r"(r) : "f"(1.0f), "f"(-2.0f)); out[k++] = r;
#else
    out[k++] = 0x3c00c000u;
#endif
#if !defined(__CUDA_ARCH__) || __CUDA_ARCH__ >= 890
    asm("cvt.rn.satfinite.e4m3x2.f32 %0, %1, %2;" : "=h"(h) : "f"(1.0f), "f"(-896.0f)); out[k++] = h;
    asm("cvt.rn.satfinite.e5m2x2.f32 %0, %1, %2;" : "=h"(h) : "f"(3.0f), "f"(1e6f)); out[k++] = h;
    asm("cvt.rn.f16x2.e4m3x2 %0, %1;" : "=r"(r) : "h"((unsigned short)0x38fe)); out[k++] = r;
#else  // 8-bit float conversions need sm_89
    out[k++] = 0x38fe;
    out[k++] = 0x427b;
    out[k++] = 0x3c00df00u;
#endif
    // Moves and literals.
    asm("mov.b64 %0, {%1, %2};" : "=l"(l) : "r"(1u), "r"(2u)); out[k++] = l;
    {
        unsigned lo, hi;
        asm("mov.b64 {%0, %1}, %2;" : "=r"(lo), "=r"(hi) : "l"(0x0000000300000004ull));
        out[k++] = lo * 10u + hi;
    }
    asm("mov.f32 %0, 0f3F800000;" : "=f"(f)); out[k++] = __float_as_uint(f);
    asm("mov.f64 %0, 0d4000000000000000;" : "=d"(d)); out[k++] = __double_as_longlong(d);
    asm("add.s32 %0, %1, -0x10;" : "=r"(r) : "r"(0x20)); out[k++] = r;
    asm("add.s32 %0, %0, %1;" : "+r"(r) : "n"(100)); out[k++] = r;
#define PTX_KERNELS_TYPE "u32"
    asm("add." PTX_KERNELS_TYPE " %0, %1, %2;" : "=r"(r) : "r"(5u), "r"(6u)); out[k++] = r;
#undef PTX_KERNELS_TYPE
    (void)third;
    (void)d;
}

// Each thread's lane, warp, thread index, block size and lanes below it.
__global__ void special_registers(unsigned* out)
{
    unsigned lane, warp, tid, ntid, below;
    asm volatile("mov.u32 %0, %%laneid;" : "=r"(lane));
    asm volatile("mov.u32 %0, %%warpid;" : "=r"(warp));
    asm("mov.u32 %0, %%tid.x;" : "=r"(tid));
    asm("mov.u32 %0, %%ntid.x;" : "=r"(ntid));
    asm("mov.u32 %0, %%lanemask_lt;" : "=r"(below));
    unsigned* o = out + 5 * threadIdx.x;
    o[0] = lane;
    o[1] = warp;
    o[2] = tid;
    o[3] = ntid;
    o[4] = below;
}

// Warp and block collectives of one block of 64 threads: a butterfly sum, a
// shift up with its validity, a ballot, a warp reduction, a barrier count
// and a reversal through shared memory behind bar.sync.
__global__ void collectives(unsigned* out)
{
    __shared__ unsigned staged[64];
    const unsigned t = threadIdx.x;
    unsigned sum = t, up, valid, ballot, reduced, count, reversed;
    for (int offset = 16; offset > 0; offset /= 2) {
        unsigned other;
        asm volatile("shfl.sync.bfly.b32 %0, %1, %2, 0x1f, 0xffffffff;" : "=r"(other) : "r"(sum), "r"(offset));
        sum += other;
    }
    asm volatile("{\n\t.reg .pred p;\n\tshfl.sync.up.b32 %0|p, %2, 1, 0, 0xffffffff;\n\tselp.u32 %1, 1, 0, p;\n\t}"
                 : "=r"(up), "=r"(valid) : "r"(t));
    asm volatile("{\n\t.reg .pred p;\n\tsetp.ne.u32 p, %1, 0;\n\tvote.sync.ballot.b32 %0, p, 0xffffffff;\n\t}"
                 : "=r"(ballot) : "r"(t & 1));
#if !defined(__CUDA_ARCH__) || __CUDA_ARCH__ >= 800
    asm volatile("redux.sync.add.u32 %0, %1, 0xffffffff;" : "=r"(reduced) : "r"(t));
#else
    reduced = t;
    for (int offset = 16; offset > 0; offset /= 2) reduced += __shfl_xor_sync(0xffffffffu, reduced, offset);
#endif
    asm volatile("{\n\t.reg .pred p;\n\tsetp.eq.u32 p, %1, 0;\n\tbar.red.popc.u32 %0, 0, p;\n\t}"
                 : "=r"(count) : "r"(t % 3));
    staged[t] = t * 10;
    asm volatile("bar.sync 0;" ::: "memory");
    reversed = staged[63 - t];
    unsigned* o = out + 7 * t;
    o[0] = sum;
    o[1] = up;
    o[2] = valid;
    o[3] = ballot;
    o[4] = reduced;
    o[5] = count;
    o[6] = reversed;
}

// Shared memory through 32-bit shared-window addresses: a cp.async copy of
// 16 bytes per thread into a tile, a store and a load with st.shared and
// ld.shared, and a vector load from global memory under a cache policy.
__global__ void shared_window(const float* in, float* out)
{
    __shared__ __align__(16) float tile[4 * 32];
    const unsigned t = threadIdx.x;
    const unsigned slot = static_cast<unsigned>(__cvta_generic_to_shared(&tile[4 * t]));
#if !defined(__CUDA_ARCH__) || __CUDA_ARCH__ >= 800
    asm volatile("cp.async.ca.shared.global [%0], [%1], 16;\n\tcp.async.commit_group;\n\tcp.async.wait_group 0;"
                 :: "r"(slot), "l"(in + 4 * t) : "memory");
#else
    for (int i = 0; i < 4; ++i) tile[4 * t + i] = in[4 * t + i];
#endif
    __syncthreads();
    unsigned mine;
    asm volatile("{\n\t.reg .u64 a;\n\tcvta.to.shared.u64 a, %1;\n\tcvt.u32.u64 %0, a;\n\t}" : "=r"(mine) : "l"(&tile[4 * (31 - t)]));
    float x;
    asm volatile("ld.shared.f32 %0, [%1+4];" : "=f"(x) : "r"(mine));
    __syncthreads();
    asm volatile("st.shared.f32 [%0], %1;" :: "r"(slot), "f"(x * 2.0f) : "memory");
    __syncthreads();
    float4 v;
#if !defined(__CUDA_ARCH__) || __CUDA_ARCH__ >= 800
    // Read with a cache policy, as streaming kernels keep a tile in L2.
    unsigned long long policy;
    asm volatile("createpolicy.fractional.L2::evict_last.b64 %0, 1.0;" : "=l"(policy));
    asm volatile("ld.global.nc.L1::no_allocate.L2::cache_hint.v4.f32 {%0, %1, %2, %3}, [%4], %5;"
                 : "=f"(v.x), "=f"(v.y), "=f"(v.z), "=f"(v.w) : "l"(in + 4 * t), "l"(policy));
    asm volatile("applypriority.global.L2::evict_normal [%0], 128;" :: "l"(in) : "memory");
#else
    asm volatile("ld.global.nc.v4.f32 {%0, %1, %2, %3}, [%4];" : "=f"(v.x), "=f"(v.y), "=f"(v.z), "=f"(v.w) : "l"(in + 4 * t));
#endif
    out[2 * t] = tile[4 * t];
    out[2 * t + 1] = v.x + v.y + v.z + v.w;
}

// Atomics from every thread of several blocks: a counter's old values, a
// float total and a maximum, and a compare-and-swap that one thread wins.
__global__ void atomics(unsigned* counter, unsigned* olds, float* total, int* largest, unsigned* winner, unsigned* wins)
{
    const unsigned id = blockIdx.x * blockDim.x + threadIdx.x;
    unsigned old;
    asm volatile("atom.global.add.u32 %0, [%1], 1;" : "=r"(old) : "l"(counter) : "memory");
    olds[id] = old;
    asm volatile("red.global.add.f32 [%0], %1;" :: "l"(total), "f"(0.5f) : "memory");
    asm volatile("red.global.max.s32 [%0], %1;" :: "l"(largest), "r"(int(id) - 100) : "memory");
    unsigned previous;
    asm volatile("atom.global.cas.b32 %0, [%1], %2, %3;" : "=r"(previous) : "l"(winner), "r"(0xffffffffu), "r"(id) : "memory");
    if (previous == 0xffffffffu) atomicAdd(wins, 1u);
}

// Warp specialisation, as producer-consumer kernels write it: warp 0 loads
// tiles and the two warps after it consume them, the tile handed over
// through named barriers 1 (full) and 2 (free), each side arriving at one
// and waiting at the other; then the consumers alone count their odd lanes
// at a counted bar.red. Blocks of 96 threads, each with its own output.
__global__ void producer_consumer(const int* in, int* out, int rounds, unsigned* odd_lanes)
{
    __shared__ int tile[64];
    out += 64 * rounds * blockIdx.x;
    odd_lanes += 64 * blockIdx.x;
    const unsigned warp = threadIdx.x / 32, lane = threadIdx.x % 32;
    for (int r = 0; r < rounds; ++r) {
        if (warp == 0) {
            if (r > 0) asm volatile("bar.sync 2, 96;" ::: "memory");
            tile[lane] = in[64 * r + lane];
            tile[lane + 32] = in[64 * r + lane + 32];
            asm volatile("bar.arrive 1, 96;" ::: "memory");
        } else {
            asm volatile("bar.sync 1, 96;" ::: "memory");
            const unsigned t = threadIdx.x - 32;
            out[64 * r + t] = tile[t] * 2 + r;
            asm volatile("bar.arrive 2, 96;" ::: "memory");
        }
    }
    if (warp > 0) {
        unsigned odd;
        asm volatile("{\n\t.reg .pred p;\n\tsetp.ne.u32 p, %1, 0;\n\tbar.red.popc.u32 %0, 3, 64, p;\n\t}"
                     : "=r"(odd) : "r"(lane & 1));
        odd_lanes[threadIdx.x - 32] = odd;
    }
}

// Tensor-core products of one warp, as GEMM kernels write them: D = A B + C
// with each lane's fragments in the registers PTX lays out. g = lane / 4
// picks rows of A, C and D and a column of B; t = lane % 4 the columns of
// A, C and D and the rows of B. Matrices are row-major arrays of their
// elements (16-bit ones as bits): A m x k, B k x n, C and D m x n.
__device__ inline unsigned pack_16(unsigned short lo, unsigned short hi) { return unsigned(lo) | unsigned(hi) << 16; }
__device__ inline unsigned pack_8(const signed char* p, int stride)
{
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) v |= unsigned(static_cast<unsigned char>(p[i * stride])) << (8 * i);
    return v;
}
// Element i of an m16n8 accumulator fragment: c0 and c1 in row g, columns
// 2t and 2t + 1; c2 and c3 eight rows down.
__device__ inline unsigned accumulator_at(unsigned lane, int i) { return (lane / 4 + 8 * (i / 2)) * 8 + 2 * (lane % 4) + i % 2; }

// f16 inputs, f32 accumulators, m16n8k16: A and B staged in shared memory
// and loaded with ldmatrix, A with .x4 (lanes 0-15 name its rows' left
// halves, lanes 16-31 their right halves), B (row-major, k x n) with
// .x2.trans. Devices before sm_80 take the two m16n8k8 halves of k.
__global__ void mma_f16_through_ldmatrix(const unsigned short* a, const unsigned short* b, const float* c, float* d)
{
    __shared__ __align__(16) unsigned short as[16 * 16];
    __shared__ __align__(16) unsigned short bs[16 * 8];
    const unsigned lane = threadIdx.x;
    for (unsigned i = lane; i < 256; i += 32) as[i] = a[i];
    for (unsigned i = lane; i < 128; i += 32) bs[i] = b[i];
    __syncwarp();
    float acc[4];
    for (int i = 0; i < 4; ++i) acc[i] = c[accumulator_at(lane, i)];
    unsigned fa[4], fb[2];
    const unsigned a_row = static_cast<unsigned>(__cvta_generic_to_shared(&as[(lane % 16) * 16 + (lane / 16) * 8]));
    const unsigned b_row = static_cast<unsigned>(__cvta_generic_to_shared(&bs[(lane % 16) * 8]));
    asm volatile("ldmatrix.sync.aligned.m8n8.x4.shared.b16 {%0, %1, %2, %3}, [%4];"
                 : "=r"(fa[0]), "=r"(fa[1]), "=r"(fa[2]), "=r"(fa[3]) : "r"(a_row));
    asm volatile("ldmatrix.sync.aligned.m8n8.x2.trans.shared.b16 {%0, %1}, [%2];" : "=r"(fb[0]), "=r"(fb[1]) : "r"(b_row));
#if !defined(__CUDA_ARCH__) || __CUDA_ARCH__ >= 800
    asm volatile("mma.sync.aligned.m16n8k16.row.col.f32.f16.f16.f32 {%0, %1, %2, %3}, {%4, %5, %6, %7}, {%8, %9}, {%0, %1, %2, %3};"
                 : "+f"(acc[0]), "+f"(acc[1]), "+f"(acc[2]), "+f"(acc[3])
                 : "r"(fa[0]), "r"(fa[1]), "r"(fa[2]), "r"(fa[3]), "r"(fb[0]), "r"(fb[1]));
#else
    for (int half = 0; half < 2; ++half)
        asm volatile("mma.sync.aligned.m16n8k8.row.col.f32.f16.f16.f32 {%0, %1, %2, %3}, {%4, %5}, {%6}, {%0, %1, %2, %3};"
                     : "+f"(acc[0]), "+f"(acc[1]), "+f"(acc[2]), "+f"(acc[3])
                     : "r"(fa[2 * half]), "r"(fa[2 * half + 1]), "r"(fb[half]));
#endif
    for (int i = 0; i < 4; ++i) d[accumulator_at(lane, i)] = acc[i];
}

// The forms whose fragments come straight from global memory, by `form`:
// 0 bf16 m16n8k16, 1 tf32 m16n8k8, 2 f16 m16n8k8 with f16 accumulators.
// (Before sm_80 the first two are plain code with the same sums.)
__global__ void mma_16_and_32_bit(int form, const void* a, const void* b, const void* c, void* d)
{
    const unsigned lane = threadIdx.x, g = lane / 4, t = lane % 4;
    const unsigned short* ah = static_cast<const unsigned short*>(a);
    const unsigned short* bh = static_cast<const unsigned short*>(b);
    if (form == 0) {  // a0-a7: rows g, g + 8, g, g + 8 by register, columns 2t, 2t + 1 and 8 more for registers 2, 3
        float acc[4];
        for (int i = 0; i < 4; ++i) acc[i] = static_cast<const float*>(c)[accumulator_at(lane, i)];
#if !defined(__CUDA_ARCH__) || __CUDA_ARCH__ >= 800
        unsigned fa[4], fb[2];
        for (int r = 0; r < 4; ++r) {
            const unsigned row = g + 8 * (r % 2), col = 2 * t + 8 * (r / 2);
            fa[r] = pack_16(ah[row * 16 + col], ah[row * 16 + col + 1]);
        }
        for (int r = 0; r < 2; ++r) fb[r] = pack_16(bh[(2 * t + 8 * r) * 8 + g], bh[(2 * t + 8 * r + 1) * 8 + g]);
        asm volatile("mma.sync.aligned.m16n8k16.row.col.f32.bf16.bf16.f32 {%0, %1, %2, %3}, {%4, %5, %6, %7}, {%8, %9}, {%0, %1, %2, %3};"
                     : "+f"(acc[0]), "+f"(acc[1]), "+f"(acc[2]), "+f"(acc[3])
                     : "r"(fa[0]), "r"(fa[1]), "r"(fa[2]), "r"(fa[3]), "r"(fb[0]), "r"(fb[1]));
#else
        for (int i = 0; i < 4; ++i) {
            const unsigned e = accumulator_at(lane, i);
            for (int k = 0; k < 16; ++k)
                acc[i] = fmaf(__uint_as_float(unsigned(ah[e / 8 * 16 + k]) << 16), __uint_as_float(unsigned(bh[k * 8 + e % 8]) << 16), acc[i]);
        }
#endif
        for (int i = 0; i < 4; ++i) static_cast<float*>(d)[accumulator_at(lane, i)] = acc[i];
    } else if (form == 1) {  // a0 (g, t), a1 (g + 8, t), a2 (g, t + 4), a3 (g + 8, t + 4); b0 (t, g), b1 (t + 4, g)
        const float* af = static_cast<const float*>(a);
        const float* bf = static_cast<const float*>(b);
        float acc[4];
        for (int i = 0; i < 4; ++i) acc[i] = static_cast<const float*>(c)[accumulator_at(lane, i)];
#if !defined(__CUDA_ARCH__) || __CUDA_ARCH__ >= 800
        unsigned fa[4], fb[2];
        for (int r = 0; r < 4; ++r) fa[r] = __float_as_uint(af[(g + 8 * (r % 2)) * 8 + t + 4 * (r / 2)]);
        for (int r = 0; r < 2; ++r) fb[r] = __float_as_uint(bf[(t + 4 * r) * 8 + g]);
        asm volatile("mma.sync.aligned.m16n8k8.row.col.f32.tf32.tf32.f32 {%0, %1, %2, %3}, {%4, %5, %6, %7}, {%8, %9}, {%0, %1, %2, %3};"
                     : "+f"(acc[0]), "+f"(acc[1]), "+f"(acc[2]), "+f"(acc[3])
                     : "r"(fa[0]), "r"(fa[1]), "r"(fa[2]), "r"(fa[3]), "r"(fb[0]), "r"(fb[1]));
#else
        for (int i = 0; i < 4; ++i) {
            const unsigned e = accumulator_at(lane, i);
            for (int k = 0; k < 8; ++k)
                acc[i] = fmaf(__uint_as_float(__float_as_uint(af[e / 8 * 8 + k]) & 0xffffe000u),
                              __uint_as_float(__float_as_uint(bf[k * 8 + e % 8]) & 0xffffe000u), acc[i]);
        }
#endif
        for (int i = 0; i < 4; ++i) static_cast<float*>(d)[accumulator_at(lane, i)] = acc[i];
    } else {  // a0, a1 row g, a2, a3 row g + 8, columns 2t, 2t + 1; b0, b1 rows 2t, 2t + 1; C and D packed in pairs
        const unsigned short* ch = static_cast<const unsigned short*>(c);
        unsigned fa[2], fb, acc[2];
        for (int r = 0; r < 2; ++r) fa[r] = pack_16(ah[(g + 8 * r) * 8 + 2 * t], ah[(g + 8 * r) * 8 + 2 * t + 1]);
        fb = pack_16(bh[2 * t * 8 + g], bh[(2 * t + 1) * 8 + g]);
        for (int r = 0; r < 2; ++r) acc[r] = pack_16(ch[accumulator_at(lane, 2 * r)], ch[accumulator_at(lane, 2 * r + 1)]);
        asm volatile("mma.sync.aligned.m16n8k8.row.col.f16.f16.f16.f16 {%0, %1}, {%2, %3}, {%4}, {%0, %1};"
                     : "+r"(acc[0]), "+r"(acc[1]) : "r"(fa[0]), "r"(fa[1]), "r"(fb));
        for (int i = 0; i < 4; ++i) static_cast<unsigned short*>(d)[accumulator_at(lane, i)] = (acc[i / 2] >> (16 * (i % 2))) & 0xffffu;
    }
}

// f64 m8n8k4: a0 (g, t), b0 (t, g), c0 and c1 in row g, columns 2t and 2t + 1.
__global__ void mma_f64(const double* a, const double* b, const double* c, double* d)
{
    const unsigned lane = threadIdx.x, g = lane / 4, t = lane % 4;
    double acc[2] = {c[g * 8 + 2 * t], c[g * 8 + 2 * t + 1]};
#if !defined(__CUDA_ARCH__) || __CUDA_ARCH__ >= 800
    asm volatile("mma.sync.aligned.m8n8k4.row.col.f64.f64.f64.f64 {%0, %1}, {%2}, {%3}, {%0, %1};"
                 : "+d"(acc[0]), "+d"(acc[1]) : "d"(a[g * 4 + t]), "d"(b[t * 8 + g]));
#else
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 4; ++k) acc[i] = fma(a[g * 4 + k], b[k * 8 + 2 * t + i], acc[i]);
#endif
    d[g * 8 + 2 * t] = acc[0];
    d[g * 8 + 2 * t + 1] = acc[1];
}

// 8-bit integers, m16n8k32, s8 by s8 wrapping, or u8 by s8 with
// .satfinite: A's registers hold rows g, g + 8, g, g + 8, four columns from
// 4t (16 more for registers 2 and 3); B's rows 4t to 4t + 3 (16 more for
// register 1) of column g. (Before sm_80, plain code with the same sums.)
__global__ void mma_s8(bool saturate, const signed char* a, const signed char* b, const int* c, int* d)
{
    const unsigned lane = threadIdx.x;
    int acc[4];
    for (int i = 0; i < 4; ++i) acc[i] = c[accumulator_at(lane, i)];
#if !defined(__CUDA_ARCH__) || __CUDA_ARCH__ >= 800
    const unsigned g = lane / 4, t = lane % 4;
    unsigned fa[4], fb[2];
    for (int r = 0; r < 4; ++r) fa[r] = pack_8(a + (g + 8 * (r % 2)) * 32 + 4 * t + 16 * (r / 2), 1);
    for (int r = 0; r < 2; ++r) fb[r] = pack_8(b + (4 * t + 16 * r) * 8 + g, 8);
    if (saturate)
        asm volatile("mma.sync.aligned.m16n8k32.row.col.satfinite.s32.u8.s8.s32 {%0, %1, %2, %3}, {%4, %5, %6, %7}, {%8, %9}, {%0, %1, %2, %3};"
                     : "+r"(acc[0]), "+r"(acc[1]), "+r"(acc[2]), "+r"(acc[3])
                     : "r"(fa[0]), "r"(fa[1]), "r"(fa[2]), "r"(fa[3]), "r"(fb[0]), "r"(fb[1]));
    else
        asm volatile("mma.sync.aligned.m16n8k32.row.col.s32.s8.s8.s32 {%0, %1, %2, %3}, {%4, %5, %6, %7}, {%8, %9}, {%0, %1, %2, %3};"
                     : "+r"(acc[0]), "+r"(acc[1]), "+r"(acc[2]), "+r"(acc[3])
                     : "r"(fa[0]), "r"(fa[1]), "r"(fa[2]), "r"(fa[3]), "r"(fb[0]), "r"(fb[1]));
#else
    for (int i = 0; i < 4; ++i) {
        const unsigned e = accumulator_at(lane, i);
        long long sum = acc[i];
        for (int k = 0; k < 32; ++k)
            sum += (saturate ? (long long)static_cast<unsigned char>(a[e / 8 * 32 + k]) : a[e / 8 * 32 + k]) * b[k * 8 + e % 8];
        acc[i] = saturate ? int(sum < INT_MIN ? INT_MIN : sum > INT_MAX ? INT_MAX : sum) : int(static_cast<unsigned>(sum));
    }
#endif
    for (int i = 0; i < 4; ++i) d[accumulator_at(lane, i)] = acc[i];
}

// 8-bit floats, m16n8k32: e4m3 by e5m2 into f32, the fragments laid out as
// the 8-bit integers' (mma_s8). (Before sm_89, plain code with the same sums.)
__global__ void mma_fp8(const unsigned char* a, const unsigned char* b, const float* c, float* d)
{
    const unsigned lane = threadIdx.x;
    float acc[4];
    for (int i = 0; i < 4; ++i) acc[i] = c[accumulator_at(lane, i)];
#if !defined(__CUDA_ARCH__) || __CUDA_ARCH__ >= 890
    const unsigned g = lane / 4, t = lane % 4;
    const signed char* as = reinterpret_cast<const signed char*>(a);
    const signed char* bs = reinterpret_cast<const signed char*>(b);
    unsigned fa[4], fb[2];
    for (int r = 0; r < 4; ++r) fa[r] = pack_8(as + (g + 8 * (r % 2)) * 32 + 4 * t + 16 * (r / 2), 1);
    for (int r = 0; r < 2; ++r) fb[r] = pack_8(bs + (4 * t + 16 * r) * 8 + g, 8);
    asm volatile("mma.sync.aligned.m16n8k32.row.col.f32.e4m3.e5m2.f32 {%0, %1, %2, %3}, {%4, %5, %6, %7}, {%8, %9}, {%0, %1, %2, %3};"
                 : "+f"(acc[0]), "+f"(acc[1]), "+f"(acc[2]), "+f"(acc[3])
                 : "r"(fa[0]), "r"(fa[1]), "r"(fa[2]), "r"(fa[3]), "r"(fb[0]), "r"(fb[1]));
#else
    for (int i = 0; i < 4; ++i) {
        const unsigned e = accumulator_at(lane, i);
        for (int k = 0; k < 32; ++k)
            acc[i] = fmaf(__half2float(__half(__nv_cvt_fp8_to_halfraw(a[e / 8 * 32 + k], __NV_E4M3))),
                          __half2float(__half(__nv_cvt_fp8_to_halfraw(b[k * 8 + e % 8], __NV_E5M2))), acc[i]);
    }
#endif
    for (int i = 0; i < 4; ++i) d[accumulator_at(lane, i)] = acc[i];
}

// An 8 x 8 matrix of 16-bit elements as a fragment (lane l holds row l / 4,
// columns 2 (l % 4) and the next), transposed across the warp by movmatrix,
// and stored from the fragment by stmatrix as it is and transposed. out
// gets the three 8 x 8 results one after another. (Before sm_90 the stores
// are plain.)
__global__ void matrix_moves(const unsigned short* m, unsigned short* out)
{
    __shared__ __align__(16) unsigned short plain[64];
    __shared__ __align__(16) unsigned short transposed[64];
    const unsigned lane = threadIdx.x, r = lane / 4, c = 2 * (lane % 4);
    const unsigned fragment = pack_16(m[r * 8 + c], m[r * 8 + c + 1]);
    unsigned moved;
    asm volatile("movmatrix.sync.aligned.m8n8.trans.b16 %0, %1;" : "=r"(moved) : "r"(fragment));
    out[r * 8 + c] = moved & 0xffffu;
    out[r * 8 + c + 1] = moved >> 16;
#if !defined(__CUDA_ARCH__) || __CUDA_ARCH__ >= 900
    const unsigned plain_row = static_cast<unsigned>(__cvta_generic_to_shared(&plain[(lane % 8) * 8]));
    const unsigned transposed_row = static_cast<unsigned>(__cvta_generic_to_shared(&transposed[(lane % 8) * 8]));
    asm volatile("stmatrix.sync.aligned.m8n8.x1.shared.b16 [%0], {%1};" :: "r"(plain_row), "r"(fragment) : "memory");
    asm volatile("stmatrix.sync.aligned.m8n8.x1.trans.shared.b16 [%0], {%1};" :: "r"(transposed_row), "r"(fragment) : "memory");
#else
    for (int h = 0; h < 2; ++h) {
        plain[r * 8 + c + h] = m[r * 8 + c + h];
        transposed[(c + h) * 8 + r] = m[r * 8 + c + h];
    }
#endif
    __syncwarp();
    for (unsigned i = lane; i < 64; i += 32) {
        out[64 + i] = plain[i];
        out[128 + i] = transposed[i];
    }
}

// A tiled tensor-core GEMM as sm_80 kernels write it: C (m x n, f32) = A
// (m x k) B (k x n), both f16 and row-major, m, n multiples of 32 and k of
// 16. A block of four warps computes a 32 x 32 tile of C, each warp 16 x 16
// of it as two m16n8 products. Every step of 16 along k stages the block's
// slices of A and B in shared memory with cp.async (16 bytes a thread), and
// each warp loads its fragments with ldmatrix: A with .x4, B's two 16 x 8
// halves with one .x4.trans. The rows are padded by 8 halves, as such
// kernels pad them to spread the rows over shared memory's banks. (Before
// sm_80, plain copies and two m16n8k8 products per half.)
__global__ void tensor_core_gemm(const unsigned short* a, const unsigned short* b, float* c, int m, int n, int k)
{
    __shared__ __align__(16) unsigned short as[32][16 + 8];
    __shared__ __align__(16) unsigned short bs[16][32 + 8];
    const unsigned tid = threadIdx.x, lane = tid % 32, warp = tid / 32;
    const int row0 = int(blockIdx.y) * 32, col0 = int(blockIdx.x) * 32;
    const int warp_row = 16 * int(warp / 2), warp_col = 16 * int(warp % 2);
    float acc[2][4] = {};
    for (int k0 = 0; k0 < k; k0 += 16) {
        // Threads 0-63 copy A's 32 x 16 slice, 64-127 B's 16 x 32, 8 halves each.
        const unsigned short* from;
        unsigned short* to;
        if (tid < 64) {
            from = a + (row0 + int(tid / 2)) * k + k0 + 8 * int(tid % 2);
            to = &as[tid / 2][8 * (tid % 2)];
        } else {
            const unsigned i = tid - 64;
            from = b + (k0 + int(i / 4)) * n + col0 + 8 * int(i % 4);
            to = &bs[i / 4][8 * (i % 4)];
        }
#if !defined(__CUDA_ARCH__) || __CUDA_ARCH__ >= 800
        asm volatile("cp.async.cg.shared.global [%0], [%1], 16;\n\tcp.async.commit_group;\n\tcp.async.wait_group 0;"
                     :: "r"(static_cast<unsigned>(__cvta_generic_to_shared(to))), "l"(from) : "memory");
#else
        for (int i = 0; i < 8; ++i) to[i] = from[i];
#endif
        __syncthreads();
        unsigned fa[4], fb[4];
        const unsigned a_row = static_cast<unsigned>(__cvta_generic_to_shared(&as[warp_row + int(lane % 16)][8 * (lane / 16)]));
        const unsigned b_row = static_cast<unsigned>(__cvta_generic_to_shared(&bs[lane % 16][warp_col + 8 * int(lane / 16)]));
        asm volatile("ldmatrix.sync.aligned.m8n8.x4.shared.b16 {%0, %1, %2, %3}, [%4];"
                     : "=r"(fa[0]), "=r"(fa[1]), "=r"(fa[2]), "=r"(fa[3]) : "r"(a_row));
        asm volatile("ldmatrix.sync.aligned.m8n8.x4.trans.shared.b16 {%0, %1, %2, %3}, [%4];"
                     : "=r"(fb[0]), "=r"(fb[1]), "=r"(fb[2]), "=r"(fb[3]) : "r"(b_row));
        for (int half = 0; half < 2; ++half) {
            float* d = acc[half];
#if !defined(__CUDA_ARCH__) || __CUDA_ARCH__ >= 800
            asm volatile("mma.sync.aligned.m16n8k16.row.col.f32.f16.f16.f32 {%0, %1, %2, %3}, {%4, %5, %6, %7}, {%8, %9}, {%0, %1, %2, %3};"
                         : "+f"(d[0]), "+f"(d[1]), "+f"(d[2]), "+f"(d[3])
                         : "r"(fa[0]), "r"(fa[1]), "r"(fa[2]), "r"(fa[3]), "r"(fb[2 * half]), "r"(fb[2 * half + 1]));
#else
            for (int kh = 0; kh < 2; ++kh)
                asm volatile("mma.sync.aligned.m16n8k8.row.col.f32.f16.f16.f32 {%0, %1, %2, %3}, {%4, %5}, {%6}, {%0, %1, %2, %3};"
                             : "+f"(d[0]), "+f"(d[1]), "+f"(d[2]), "+f"(d[3])
                             : "r"(fa[2 * kh]), "r"(fa[2 * kh + 1]), "r"(fb[2 * half + kh]));
#endif
        }
        __syncthreads();
    }
    for (int half = 0; half < 2; ++half)
        for (int i = 0; i < 4; ++i) {
            const unsigned e = accumulator_at(lane, i);
            c[(row0 + warp_row + int(e / 8)) * n + col0 + warp_col + 8 * half + int(e % 8)] = acc[half][i];
        }
}

// Waits for the phase of the mbarrier at `at` with parity `parity` to
// complete, as sm_90 kernels spin on try_wait.
__device__ inline void wait_for_phase(unsigned at, unsigned parity)
{
#if !defined(__CUDA_ARCH__) || __CUDA_ARCH__ >= 900
    asm volatile("{\n\t.reg .pred done;\n\tWAIT:\n\t"
                 "mbarrier.try_wait.parity.shared::cta.b64 done, [%0], %1;\n\t"
                 "@!done bra WAIT;\n\t}" :: "r"(at), "r"(parity) : "memory");
#endif
}

// A pipeline of mbarriers and bulk copies as sm_90 kernels write it, in
// blocks of 96 threads. Thread 0 produces: it copies each tile of 64 ints
// into one of two shared buffers with cp.async.bulk, which completes the
// buffer's "full" barrier with the bytes that barrier was told to expect.
// Warps 1 and 2 consume: they wait for a full buffer by its phase's parity,
// use the tile and arrive at the buffer's "empty" barrier, which the
// producer waits on before it refills the buffer. At the end the consumers
// meet at a third barrier through the state their arrival returned, and
// `arrivals` gets what each arrival left pending. (Before sm_90, plain
// copies behind __syncthreads.)
__global__ void bulk_copy_pipeline(const int* in, int* out, int tiles, unsigned* arrivals)
{
    __shared__ __align__(128) int buffer[2][64];
    const unsigned tid = threadIdx.x;
#if !defined(__CUDA_ARCH__) || __CUDA_ARCH__ >= 900
    __shared__ __align__(8) unsigned long long full[2], empty[2], done;
    unsigned full_at[2], empty_at[2], buffer_at[2];
    for (int b = 0; b < 2; ++b) {
        full_at[b] = static_cast<unsigned>(__cvta_generic_to_shared(&full[b]));
        empty_at[b] = static_cast<unsigned>(__cvta_generic_to_shared(&empty[b]));
        buffer_at[b] = static_cast<unsigned>(__cvta_generic_to_shared(buffer[b]));
    }
    const unsigned done_at = static_cast<unsigned>(__cvta_generic_to_shared(&done));
    if (tid == 0) {
        for (int b = 0; b < 2; ++b) {
            asm volatile("mbarrier.init.shared::cta.b64 [%0], 1;" :: "r"(full_at[b]) : "memory");
            asm volatile("mbarrier.init.shared::cta.b64 [%0], %1;" :: "r"(empty_at[b]), "r"(64) : "memory");
        }
        asm volatile("mbarrier.init.shared::cta.b64 [%0], %1;" :: "r"(done_at), "r"(64) : "memory");
        asm volatile("fence.mbarrier_init.release.cluster;" ::: "memory");
    }
    __syncthreads();
    // The producer warp gives registers up, the consumers take them (sm_90a).
#if !defined(__CUDA_ARCH__) || defined(__CUDA_ARCH_FEAT_SM90_ALL)
    if (tid < 32) asm volatile("setmaxnreg.dec.sync.aligned.u32 40;");
    else asm volatile("setmaxnreg.inc.sync.aligned.u32 232;");
#endif
    if (tid == 0) {
        for (int t = 0; t < tiles; ++t) {
            const int b = t % 2;
            if (t >= 2) wait_for_phase(empty_at[b], unsigned(t / 2 - 1) & 1);
            asm volatile("mbarrier.arrive.expect_tx.shared::cta.b64 _, [%0], %1;" :: "r"(full_at[b]), "r"(64 * 4) : "memory");
            asm volatile("cp.async.bulk.shared::cluster.global.mbarrier::complete_tx::bytes [%0], [%1], %2, [%3];"
                         :: "r"(buffer_at[b]), "l"(in + 64 * t), "r"(64 * 4), "r"(full_at[b]) : "memory");
        }
    } else if (tid >= 32) {
        const unsigned i = tid - 32;
        for (int t = 0; t < tiles; ++t) {
            const int b = t % 2;
            wait_for_phase(full_at[b], unsigned(t / 2) & 1);
            out[64 * t + i] = buffer[b][i] * 3 + t;
            asm volatile("mbarrier.arrive.shared::cta.b64 _, [%0];" :: "r"(empty_at[b]) : "memory");
        }
        unsigned long long state;
        asm volatile("mbarrier.arrive.shared::cta.b64 %0, [%1];" : "=l"(state) : "r"(done_at) : "memory");
        unsigned left;
        asm volatile("mbarrier.pending_count.b64 %0, %1;" : "=r"(left) : "l"(state));
        asm volatile("{\n\t.reg .pred met;\n\tAGAIN:\n\tmbarrier.test_wait.shared::cta.b64 met, [%0], %1;\n\t@!met bra AGAIN;\n\t}"
                     :: "r"(done_at), "l"(state) : "memory");
        if (arrivals) arrivals[i] = left;
    }
#else
    for (int t = 0; t < tiles; ++t) {
        if (tid < 64) buffer[t % 2][tid] = in[64 * t + tid];
        __syncthreads();
        if (tid >= 32) out[64 * t + tid - 32] = buffer[t % 2][tid - 32] * 3 + t;
        __syncthreads();
    }
    if (arrivals && tid >= 32) arrivals[tid - 32] = 95 - tid;
#endif
}

// The rest of mbarrier's forms in one block of 64 threads. Phase 0: every
// thread copies its element with cp.async and arrives through
// cp.async.mbarrier.arrive.noinc, thread 0 expects 128 bytes that thread 63
// completes by hand. Phase 1: threads 32-63 arrive and drop out, so phase 2
// completes with threads 0-31 alone. Then thread 0 writes the tile, doubled,
// to global memory with a bulk copy in a bulk group and invalidates the
// barrier. out gets the tile reversed, then doubled. (Before sm_90, plain
// copies behind __syncthreads.)
__global__ void mbarrier_forms(const int* in, int* out)
{
    __shared__ __align__(16) int tile[64];
    const unsigned tid = threadIdx.x;
#if !defined(__CUDA_ARCH__) || __CUDA_ARCH__ >= 900
    __shared__ __align__(8) unsigned long long bar;
    const unsigned at = static_cast<unsigned>(__cvta_generic_to_shared(&bar));
    if (tid == 0) asm volatile("mbarrier.init.shared.b64 [%0], 64;" :: "r"(at) : "memory");
    __syncthreads();
    if (tid == 0) asm volatile("mbarrier.expect_tx.relaxed.cta.shared::cta.b64 [%0], 128;" :: "r"(at) : "memory");
    asm volatile("cp.async.ca.shared.global [%0], [%1], 4;" :: "r"(static_cast<unsigned>(__cvta_generic_to_shared(&tile[tid]))),
                 "l"(in + tid) : "memory");
    asm volatile("cp.async.mbarrier.arrive.noinc.shared::cta.b64 [%0];" :: "r"(at) : "memory");
    if (tid == 63) asm volatile("mbarrier.complete_tx.relaxed.cta.shared::cta.b64 [%0], 128;" :: "r"(at) : "memory");
    wait_for_phase(at, 0);
    out[tid] = tile[63 - tid];
    // The threads that drop out do not wait: a wait by parity must not fall
    // two phases behind, and phase 2 does not wait for them.
    if (tid >= 32) {
        asm volatile("mbarrier.arrive_drop.shared::cta.b64 _, [%0];" :: "r"(at) : "memory");
    } else {
        asm volatile("mbarrier.arrive.shared::cta.b64 _, [%0];" :: "r"(at) : "memory");
        wait_for_phase(at, 1);
        asm volatile("mbarrier.arrive.shared::cta.b64 _, [%0];" :: "r"(at) : "memory");
        wait_for_phase(at, 0);
    }
    __syncthreads();  // every thread has read the tile
    tile[tid] *= 2;
    __syncthreads();
    if (tid == 0) {
        asm volatile("fence.proxy.async.shared::cta;" ::: "memory");
        asm volatile("cp.async.bulk.global.shared::cta.bulk_group [%0], [%1], 256;\n\t"
                     "cp.async.bulk.commit_group;\n\tcp.async.bulk.wait_group.read 0;"
                     :: "l"(out + 64), "r"(static_cast<unsigned>(__cvta_generic_to_shared(tile))) : "memory");
        asm volatile("cp.async.bulk.wait_group 0;" ::: "memory");
        asm volatile("mbarrier.inval.shared::cta.b64 [%0];" :: "r"(at) : "memory");
    }
#else
    tile[tid] = in[tid];
    __syncthreads();
    out[tid] = tile[63 - tid];
    __syncthreads();
    out[64 + tid] = 2 * tile[tid];
#endif
}

// A warp's matrix instruction in a block of 16 threads: a warp short of
// lanes, which mma needs all of (run on the cpu backend only).
__global__ void mma_in_a_short_warp(double* d)
{
    double acc[2] = {0.0, 0.0};
#if !defined(__CUDA_ARCH__) || __CUDA_ARCH__ >= 800
    asm volatile("mma.sync.aligned.m8n8k4.row.col.f64.f64.f64.f64 {%0, %1}, {%2}, {%3}, {%0, %1};"
                 : "+d"(acc[0]), "+d"(acc[1]) : "d"(1.0), "d"(1.0));
#endif
    d[threadIdx.x] = acc[0];
}

// An unaligned load, which faults on a GPU.
__global__ void misaligned_load(const char* p, unsigned* out)
{
    unsigned v;
    asm volatile("ld.global.u32 %0, [%1];" : "=r"(v) : "l"(p + 1));
    *out = v;
}

// A barrier for more threads than the block has.
__global__ void oversized_barrier()
{
    asm volatile("bar.sync 1, 64;");
}

// Half a block at a barrier for the whole block: a GPU hangs.
__global__ void barrier_never_complete()
{
    if (threadIdx.x < 32) asm volatile("bar.sync 1, 64;");
}

#if defined(DAZIDUZA2_BACKEND_CPU)
// A text built with a macro is read when it first runs: one the stand-in
// cannot read fails that launch (nvcc would refuse it at build time).
#define PTX_KERNELS_OPERATION "frobnicate"
__global__ void macro_built_unknown()
{
    asm volatile("bar." PTX_KERNELS_OPERATION ".sync 0;");
}
#undef PTX_KERNELS_OPERATION
#endif

}  // namespace ptx_kernels
