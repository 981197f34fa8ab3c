// CUDA's intrinsics rounded toward zero, down, up and to nearest, and the
// 16-bit formats' conversions, at hand-worked operands: the results' bits (exact rational arithmetic agrees
// with each) and the device code that computes them. The test runs that code
// in a kernel on either backend; the device replay runs nvcc's own code for it
// from the PTX.
#pragma once

#include <cfloat>
#include <climits>

#if defined(__CUDACC__) || defined(DAZIDUZA2_BACKEND_CPU)
#include <cuda_bf16.h>
#include <cuda_fp16.h>
#endif

// Holds expected result bits for rounded arithmetic and conversions next to the device functions
// that produce them. A table entry and the result it checks are tied by position alone: the n-th
// word a results function writes belongs to the n-th entry of its table, so the two must be
// extended and reordered together. The tables compile for any includer, while the functions need a
// CUDA compiler or the cpu backend. directed_arithmetic_results has no table, since it takes
// arbitrary operands; replay_cases.cpp predicts its values with the processor's own rounding
// modes.
struct directed_rounding_case {
    // A label for the reader; results are matched by index, so changing this text cannot change
    // which result an entry checks.
    const char* what;
    unsigned long long bits;
};
// Float and unsigned 32-bit results are zero-extended to 64 bits and signed integers are
// sign-extended, hence the casts from negative long long values. Neighbouring entries often
// bracket one exact value: 1 + 2^-30 lies between 1 (0x3f800000) and the next float, 1 + 2^-23
// (0x3f800001), so only rounding up reaches the second.
inline constexpr directed_rounding_case kDirectedRoundingCases[] = {
    {"__fadd_rn(1, 2^-30)", 0x3f800000},
    {"__fadd_rz(1, 2^-30)", 0x3f800000},
    {"__fadd_rd(1, 2^-30)", 0x3f800000},
    {"__fadd_ru(1, 2^-30)", 0x3f800001},
    {"__fsub_rd(1, 2^-30)", 0x3f7fffff},
    {"__fsub_ru(-1, 2^-30)", 0xbf800000},
    {"__fadd_rd(1, -1)", 0x80000000},
    {"__fadd_ru(1, -1)", 0x00000000},
    {"__dsub_rd(1, 1)", 0x8000000000000000},
    {"__dsub_rz(1, 1)", 0x0000000000000000},
    {"__fmul_rz(FLT_MAX, 2)", 0x7f7fffff},
    {"__fmul_rd(FLT_MAX, 2)", 0x7f7fffff},
    {"__fmul_ru(FLT_MAX, 2)", 0x7f800000},
    {"__fmul_rd(-FLT_MAX, 2)", 0xff800000},
    {"__fmul_ru(-FLT_MAX, 2)", 0xff7fffff},
    {"__dadd_rz(DBL_MAX, DBL_MAX)", 0x7fefffffffffffff},
    {"__fdiv_rd(1, float(1/3))", 0x403fffff},
    {"__fdiv_rz(1, 3)", 0x3eaaaaaa},
    {"__fdiv_ru(1, 3)", 0x3eaaaaab},
    {"__fdiv_rd(-1, 3)", 0xbeaaaaab},
    {"__frcp_ru(3)", 0x3eaaaaab},
    {"__fsqrt_rd(2)", 0x3fb504f3},
    {"__fsqrt_ru(2)", 0x3fb504f4},
    {"__ddiv_rz(-1, 3)", 0xbfd5555555555555},
    {"__ddiv_rd(-1, 3)", 0xbfd5555555555556},
    {"__drcp_ru(3)", 0x3fd5555555555556},
    {"__dsqrt_ru(2)", 0x3ff6a09e667f3bcd},
    {"__dsqrt_rz(2)", 0x3ff6a09e667f3bcc},
    {"__dadd_ru(1, 2^-60)", 0x3ff0000000000001},
    {"__dmul_rd(double(1/3), 3)", 0x3fefffffffffffff},
    {"__dmul_ru(double(1/3), 3)", 0x3ff0000000000000},
    {"__dmul_rn(2^-1074, 0.5)", 0x0000000000000000},
    {"__dmul_ru(2^-1074, 0.5)", 0x0000000000000001},
    {"__dmul_rz(-2^-1074, 0.75)", 0x8000000000000000},
    {"__dmul_rd(-2^-1074, 0.75)", 0x8000000000000001},
    {"__ddiv_ru(2^-1074, 3)", 0x0000000000000001},
    {"__ddiv_rd(2^-1074, 3)", 0x0000000000000000},
    {"__dsqrt_rd(3 * 2^-1074)", 0x1e6bb67ae8584caa},
    {"__dsqrt_ru(3 * 2^-1074)", 0x1e6bb67ae8584cab},
    {"__fmaf_rz(1, 1, 2^-30)", 0x3f800000},
    {"__fmaf_ru(1, 1, 2^-30)", 0x3f800001},
    {"__fmaf_rd(1, -1, 2^-30)", 0xbf800000},
    {"__fma_ru(2^-1074, 0.5, 0)", 0x0000000000000001},
    {"__fma_rd(1, 1, -2^-60)", 0x3fefffffffffffff},
    {"__fma_rn(1 + 2^-52, 1 - 2^-52, -1)", 0xb970000000000000},
    {"__int2float_rd(2^24 + 1)", 0x4b800000},
    {"__int2float_ru(2^24 + 1)", 0x4b800001},
    {"__uint2float_rz(2^32 - 1)", 0x4f7fffff},
    {"__ll2float_ru(LLONG_MAX)", 0x5f000000},
    {"__ll2float_rz(LLONG_MAX)", 0x5effffff},
    {"__ll2float_rd(LLONG_MIN + 1)", 0xdf000000},
    {"__ull2float_rd(ULLONG_MAX)", 0x5f7fffff},
    {"__ull2float_ru(ULLONG_MAX)", 0x5f800000},
    {"__ll2double_rd(-2^53 - 1)", 0xc340000000000001},
    {"__ll2double_ru(-2^53 - 1)", 0xc340000000000000},
    {"__ull2double_rn(ULLONG_MAX)", 0x43f0000000000000},
    {"__ull2double_rz(ULLONG_MAX)", 0x43efffffffffffff},
    {"__int2double_rn(-7)", 0xc01c000000000000},
    {"__uint2double_rn(4e9)", 0x41edcd6500000000},
    {"__double2float_rz(1e300)", 0x7f7fffff},
    {"__double2float_ru(1e300)", 0x7f800000},
    {"__double2float_rd(-1e-50)", 0x80000001},
    {"__double2float_ru(-1e-50)", 0x80000000},
    {"__double2float_rd(double(1/3))", 0x3eaaaaaa},
    {"__double2float_ru(double(1/3))", 0x3eaaaaab},
    {"__float2ll_rd(-1.5)", (unsigned long long)-2LL},
    {"__float2ll_ru(-1.5)", (unsigned long long)-1LL},
    {"__float2ull_rn(2.5)", 2},
    {"__float2ull_ru(-0.5)", 0},
    {"__float2uint_rd(-0.5)", 0},
    {"__float2uint_ru(1e10)", 0xffffffff},
    {"__double2ull_ru(1e30)", 0xffffffffffffffff},
    {"__double2ll_rz(-1e300)", 0x8000000000000000},
    {"__double2ll_rn(-2.5)", (unsigned long long)-2LL},
    {"__double2int_ru(2.25)", 3},
    {"__double2int_rd(-2.25)", (unsigned long long)-3LL},
    {"__double2uint_rz(2^32 - 0.25)", 0xffffffff},
    {"__float2int_ru(NaN)", 0},
};
// Taken from the array's size, so it follows added entries; it is also the number of words
// directed_rounding_results needs room for in its output.
inline constexpr int kDirectedRoundingCount = int(sizeof(kDirectedRoundingCases) / sizeof(kDirectedRoundingCases[0]));

// The same for the 16-bit formats' conversions.
inline constexpr directed_rounding_case kReducedFloatConversionCases[] = {
    {"__float2half_rd(float(1/3))", 0x3555},
    {"__float2half_ru(float(1/3))", 0x3556},
    {"__ll2half_ru(65505)", 0x7c00},
    {"__ll2half_rz(65505)", 0x7bff},
    {"__half2int_rd(-2.5)", (unsigned long long)-3LL},
    {"__int2bfloat16_rz(257)", 0x4380},
    {"__int2bfloat16_ru(257)", 0x4381},
    {"__float2bfloat16_ru(1 + 2^-20)", 0x3f81},
    {"__float2bfloat16_rd(1 + 2^-20)", 0x3f80},
    {"__bfloat162ll_rz(-1e30)", 0x8000000000000000ull},
    {"__ushort2half_rd(65535)", 0x7bff},
    {"__uint2bfloat16_rn(2^24 + 2^16 + 1)", 0x4b81},
};
// The number of words reduced_float_conversion_results writes, as long as each table entry keeps
// its matching statement there.
inline constexpr int kReducedFloatConversionCount =
    int(sizeof(kReducedFloatConversionCases) / sizeof(kReducedFloatConversionCases[0]));

#if defined(__CUDACC__) || defined(DAZIDUZA2_BACKEND_CPU)
// Bits of each result, widened, in the order of kDirectedRoundingCases.
__device__ inline unsigned long long bits64(double x) { return (unsigned long long)__double_as_longlong(x); }
// The overload keeps a float's own 32 bits. Without it a float would convert to double first, and
// -0.0f would give 0x8000000000000000 instead of the table's 0x80000000.
__device__ inline unsigned long long bits64(float x) { return __float_as_uint(x); }

// The thirds must be 1/3 rounded to nearest in each format, because the expected bits depend on
// their errors. third_f is slightly above 1/3, so 1 / third_f is just under 3 and rounds down to
// 0x403fffff. third_d is slightly below it, so third_d * 3 is exactly 1 - 2^-54, which rounds down
// to 1 - 2^-53 and up to 1.
__device__ inline void directed_rounding_results(unsigned long long* out, float third_f, double third_d)
{
    // The running index ties each statement to its table entry; one inserted or removed here
    // shifts every later result against the table.
    int k = 0;
    const float f1 = 1.0f, tiny_f = 0x1p-30f, fmax = FLT_MAX;
    // sub is the smallest positive subnormal double, so a nonzero result below it can only become
    // zero or sub itself.
    const double d1 = 1.0, tiny_d = 0x1p-60, sub = 0x1p-1074;
    // A sum below the last bit of 1.
    out[k++] = bits64(__fadd_rn(f1, tiny_f));
    out[k++] = bits64(__fadd_rz(f1, tiny_f));
    out[k++] = bits64(__fadd_rd(f1, tiny_f));
    out[k++] = bits64(__fadd_ru(f1, tiny_f));
    // Floats just below 1 are 2^-24 apart, so rounding 1 - 2^-30 down moves one step, to
    // 0x3f7fffff.
    out[k++] = bits64(__fsub_rd(f1, tiny_f));
    out[k++] = bits64(__fsub_ru(-f1, tiny_f));
    // Exact zeros: -0 only downward.
    out[k++] = bits64(__fadd_rd(f1, -f1));
    out[k++] = bits64(__fadd_ru(f1, -f1));
    out[k++] = bits64(__dsub_rd(d1, d1));
    out[k++] = bits64(__dsub_rz(d1, d1));
    // Overflow goes to the largest finite value where the mode points inward.
    out[k++] = bits64(__fmul_rz(fmax, 2.0f));
    out[k++] = bits64(__fmul_rd(fmax, 2.0f));
    out[k++] = bits64(__fmul_ru(fmax, 2.0f));
    // For a negative overflow the modes swap roles: down gives -infinity, and up stops at
    // -FLT_MAX.
    out[k++] = bits64(__fmul_rd(-fmax, 2.0f));
    out[k++] = bits64(__fmul_ru(-fmax, 2.0f));
    out[k++] = bits64(__dadd_rz(DBL_MAX, DBL_MAX));
    // Quotients, reciprocals and roots.
    out[k++] = bits64(__fdiv_rd(f1, third_f));
    out[k++] = bits64(__fdiv_rz(f1, 3.0f));
    out[k++] = bits64(__fdiv_ru(f1, 3.0f));
    // Down means toward -infinity, so a negative quotient grows in magnitude: 0xbeaaaaab here,
    // where rounding toward zero would end in aa.
    out[k++] = bits64(__fdiv_rd(-f1, 3.0f));
    out[k++] = bits64(__frcp_ru(3.0f));
    out[k++] = bits64(__fsqrt_rd(2.0f));
    out[k++] = bits64(__fsqrt_ru(2.0f));
    out[k++] = bits64(__ddiv_rz(-d1, 3.0));
    out[k++] = bits64(__ddiv_rd(-d1, 3.0));
    out[k++] = bits64(__drcp_ru(3.0));
    out[k++] = bits64(__dsqrt_ru(2.0));
    out[k++] = bits64(__dsqrt_rz(2.0));
    out[k++] = bits64(__dadd_ru(d1, tiny_d));
    out[k++] = bits64(__dmul_rd(third_d, 3.0));
    out[k++] = bits64(__dmul_ru(third_d, 3.0));
    // Near the subnormals, where a product's error is not a double.
    out[k++] = bits64(__dmul_rn(sub, 0.5));
    // Half of sub is a tie that the nearest mode sends to even, hence zero; rounding up must give
    // sub, bit pattern 1.
    out[k++] = bits64(__dmul_ru(sub, 0.5));
    out[k++] = bits64(__dmul_rz(-sub, 0.75));
    out[k++] = bits64(__dmul_rd(-sub, 0.75));
    out[k++] = bits64(__ddiv_ru(sub, 3.0));
    out[k++] = bits64(__ddiv_rd(sub, 3.0));
    // 3 * sub is exact, and its root, sqrt(3) * 2^-537, is a normal number, so a subnormal operand
    // has to yield a full 53-bit result.
    out[k++] = bits64(__dsqrt_rd(3.0 * sub));
    out[k++] = bits64(__dsqrt_ru(3.0 * sub));
    // Fused multiply-adds round once.
    out[k++] = bits64(__fmaf_rz(f1, f1, tiny_f));
    out[k++] = bits64(__fmaf_ru(f1, f1, tiny_f));
    out[k++] = bits64(__fmaf_rd(f1, -f1, tiny_f));
    out[k++] = bits64(__fma_ru(sub, 0.5, 0.0));
    out[k++] = bits64(__fma_rd(d1, d1, -tiny_d));
    // The exact value is -2^-104. A separately rounded product would be 1 and the sum 0, so this
    // entry tells a fused operation from two rounded ones.
    out[k++] = bits64(__fma_rn(d1 + 0x1p-52, d1 - 0x1p-52, -d1));
    // Integers to floating point.
    out[k++] = bits64(__int2float_rd(16777217));
    // Above 2^24 floats are 2 apart, so 16777217 falls midway: down gives 2^24 and up gives 2^24 +
    // 2.
    out[k++] = bits64(__int2float_ru(16777217));
    out[k++] = bits64(__uint2float_rz(0xffffffffu));
    out[k++] = bits64(__ll2float_ru(LLONG_MAX));
    out[k++] = bits64(__ll2float_rz(LLONG_MAX));
    out[k++] = bits64(__ll2float_rd(LLONG_MIN + 1));
    out[k++] = bits64(__ull2float_rd(ULLONG_MAX));
    out[k++] = bits64(__ull2float_ru(ULLONG_MAX));
    // Doubles are also 2 apart just beyond 2^53, so -2^53 - 1 goes to -2^53 - 2 downward and to
    // -2^53 upward.
    out[k++] = bits64(__ll2double_rd(-(1LL << 53) - 1));
    out[k++] = bits64(__ll2double_ru(-(1LL << 53) - 1));
    out[k++] = bits64(__ull2double_rn(ULLONG_MAX));
    out[k++] = bits64(__ull2double_rz(ULLONG_MAX));
    out[k++] = bits64(__int2double_rn(-7));
    out[k++] = bits64(__uint2double_rn(4000000000u));
    // Double to float.
    out[k++] = bits64(__double2float_rz(1e300));
    out[k++] = bits64(__double2float_ru(1e300));
    // 1e-50 is below the smallest float subnormal, about 1.4e-45: down gives that subnormal
    // negated, up gives -0.
    out[k++] = bits64(__double2float_rd(-1e-50));
    out[k++] = bits64(__double2float_ru(-1e-50));
    out[k++] = bits64(__double2float_rd(third_d));
    out[k++] = bits64(__double2float_ru(third_d));
    // Floating point to integers, saturating.
    out[k++] = (unsigned long long)__float2ll_rd(-1.5f);
    out[k++] = (unsigned long long)__float2ll_ru(-1.5f);
    out[k++] = (unsigned long long)__float2ull_rn(2.5f);
    out[k++] = (unsigned long long)__float2ull_ru(-0.5f);
    // Rounds to -1 first and is then clamped to 0, whereas the case above reaches zero by rounding
    // alone.
    out[k++] = (unsigned long long)__float2uint_rd(-0.5f);
    out[k++] = (unsigned long long)__float2uint_ru(1e10f);
    out[k++] = (unsigned long long)__double2ull_ru(1e30);
    out[k++] = (unsigned long long)__double2ll_rz(-1e300);
    out[k++] = (unsigned long long)__double2ll_rn(-2.5);
    out[k++] = (unsigned long long)__double2int_ru(2.25);
    out[k++] = (unsigned long long)__double2int_rd(-2.25);
    // Truncation gives 4294967295, the largest unsigned value, so this result is reached without
    // saturating.
    out[k++] = (unsigned long long)__double2uint_rz(4294967295.75);
    // The NaN is built from its bits; the 32-bit conversion turns it into 0 rather than a
    // saturated bound.
    out[k++] = (unsigned long long)__float2int_ru(__int_as_float(0x7fc00000));
}

// Every arithmetic intrinsic in every mode, for operands a, b, c: f gets the
// float ones (28: add, sub, mul, div, rcp, sqrt, fma, each _rn _rz _rd _ru),
// d the double ones in the same order.
inline constexpr int kDirectedArithmeticCount = 28;
// Each result sits at 4 * operation + mode, so f[14] is operation 3 (div) in mode 2 (down).
// predict_directed in replay_cases.cpp lists its values in the same nesting, and both must change
// together. f and d each need room for kDirectedArithmeticCount values.
__device__ inline void directed_arithmetic_results(float fa, float fb, float fc, double da, double db, double dc, float* f, double* d)
{
    {
        // The inner scope lets the float and double halves use the same operand names.
        const float a = fa, b = fb, c = fc;
        f[0] = __fadd_rn(a, b);
        f[1] = __fadd_rz(a, b);
        f[2] = __fadd_rd(a, b);
        f[3] = __fadd_ru(a, b);
        f[4] = __fsub_rn(a, b);
        f[5] = __fsub_rz(a, b);
        f[6] = __fsub_rd(a, b);
        f[7] = __fsub_ru(a, b);
        f[8] = __fmul_rn(a, b);
        f[9] = __fmul_rz(a, b);
        f[10] = __fmul_rd(a, b);
        f[11] = __fmul_ru(a, b);
        f[12] = __fdiv_rn(a, b);
        f[13] = __fdiv_rz(a, b);
        f[14] = __fdiv_rd(a, b);
        f[15] = __fdiv_ru(a, b);
        // Reciprocals and roots read only a; c is used by the fused operations alone.
        f[16] = __frcp_rn(a);
        f[17] = __frcp_rz(a);
        f[18] = __frcp_rd(a);
        f[19] = __frcp_ru(a);
        f[20] = __fsqrt_rn(a);
        f[21] = __fsqrt_rz(a);
        f[22] = __fsqrt_rd(a);
        f[23] = __fsqrt_ru(a);
        f[24] = __fmaf_rn(a, b, c);
        f[25] = __fmaf_rz(a, b, c);
        f[26] = __fmaf_rd(a, b, c);
        f[27] = __fmaf_ru(a, b, c);
    }
    const double a = da, b = db, c = dc;
    d[0] = __dadd_rn(a, b);
    d[1] = __dadd_rz(a, b);
    d[2] = __dadd_rd(a, b);
    d[3] = __dadd_ru(a, b);
    d[4] = __dsub_rn(a, b);
    d[5] = __dsub_rz(a, b);
    d[6] = __dsub_rd(a, b);
    d[7] = __dsub_ru(a, b);
    d[8] = __dmul_rn(a, b);
    d[9] = __dmul_rz(a, b);
    d[10] = __dmul_rd(a, b);
    d[11] = __dmul_ru(a, b);
    d[12] = __ddiv_rn(a, b);
    d[13] = __ddiv_rz(a, b);
    d[14] = __ddiv_rd(a, b);
    d[15] = __ddiv_ru(a, b);
    d[16] = __drcp_rn(a);
    d[17] = __drcp_rz(a);
    d[18] = __drcp_rd(a);
    d[19] = __drcp_ru(a);
    d[20] = __dsqrt_rn(a);
    d[21] = __dsqrt_rz(a);
    d[22] = __dsqrt_rd(a);
    d[23] = __dsqrt_ru(a);
    d[24] = __fma_rn(a, b, c);
    d[25] = __fma_rz(a, b, c);
    d[26] = __fma_rd(a, b, c);
    d[27] = __fma_ru(a, b, c);
}

// `one` is 1, from memory, so that no compiler folds the conversions.
__device__ inline void reduced_float_conversion_results(unsigned long long* out, float third, float one)
{
    // Indexes the output in the order of kReducedFloatConversionCases, one word per entry.
    int k = 0;
    out[k++] = __half_as_ushort(__float2half_rd(third));
    out[k++] = __half_as_ushort(__float2half_ru(third));
    // 65504 is the largest finite half, so 65505 becomes infinity (0x7c00) upward and 0x7bff
    // toward zero.
    out[k++] = __half_as_ushort(__ll2half_ru(65504 + (long long)one));
    out[k++] = __half_as_ushort(__ll2half_rz(65504 + (long long)one));
    out[k++] = (unsigned long long)__half2int_rd(__float2half(-2.5f * one));
    // bfloat16 keeps 8 significant bits, so its values are 2 apart from 256 on, and 257 lies
    // between 0x4380 (256) and 0x4381 (258).
    out[k++] = __bfloat16_as_ushort(__int2bfloat16_rz(256 + (int)one));
    out[k++] = __bfloat16_as_ushort(__int2bfloat16_ru(256 + (int)one));
    out[k++] = __bfloat16_as_ushort(__float2bfloat16_ru(1.0f + 0x1p-20f * one));
    out[k++] = __bfloat16_as_ushort(__float2bfloat16_rd(1.0f + 0x1p-20f * one));
    out[k++] = (unsigned long long)__bfloat162ll_rz(__float2bfloat16(-1e30f * one));
    // Rounds down to 65504; rounding to nearest would overflow to infinity.
    out[k++] = __half_as_ushort(__ushort2half_rd((unsigned short)(65534 + (int)one)));
    // The operand is 2^24 + 2^16 + 1, just above the midpoint of two bfloat16 values 2^17 apart,
    // so it rounds up to 0x4b81. Going through float would lose the final 1, leave an exact tie
    // and round to even, 0x4b80; the conversion must round once.
    out[k++] = __bfloat16_as_ushort(__uint2bfloat16_rn(16842752u + (unsigned)one));
}
#endif
