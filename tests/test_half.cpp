// The 16-bit floats in kernels, half (<cuda_fp16.h>) and bfloat16
// (<cuda_bf16.h>): a kernel's results against bits worked out by hand, on both
// backends; on the cpu backend also every conversion against an independent
// reference (the processor's F16C for half), and the arithmetic against exact
// references.
#include "directed_rounding_cases.hpp"
#include "half_division_cases.hpp"
#include "test_support.hpp"

#include <daziduza2/launch.hpp>

#include <cuda_bf16.h>
#include <cuda_fp16.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#if defined(DAZIDUZA2_BACKEND_CPU) && defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

constexpr int kHalfCases = 12;

__global__ void half_ops_kf(unsigned short* out)
{
    const __half one = __float2half(1.0f), tiny = __ushort_as_half(0x1000u);  // 2^-11, half an ulp of 1
    int k = 0;
    out[k++] = __half_as_ushort(__float2half(1.0f / 3.0f));
    out[k++] = __half_as_ushort(__hadd(one, tiny));  // 1 + 2^-11: a tie, to even (down)
    out[k++] = __half_as_ushort(__hadd(one, __hmul(tiny, __float2half(3.0f))));  // 1 + 3 * 2^-11: a tie, up
    out[k++] = __half_as_ushort(__hmul(__float2half(300.0f), __float2half(300.0f)));  // overflows
    out[k++] = __half_as_ushort(__hdiv(one, __float2half(3.0f)));
    out[k++] = __half_as_ushort(__hfma(__float2half(1.0009765625f), __float2half(1.0009765625f), __float2half(-1.0f)));
    out[k++] = __half_as_ushort(__float2half(5.960464477539063e-8f));  // 2^-24, the least subnormal
    out[k++] = __half_as_ushort(__float2half(2.9802322387695312e-8f));  // 2^-25: ties to zero
    out[k++] = __half_as_ushort(__hneg(__habs(__float2half(-2.5f))));
    out[k++] = __hlt(one, __float2half(1.001f)) + 2 * __heq(one, one) + 4 * __hisnan(__hdiv(__float2half(0.0f), __float2half(0.0f)));
    const __half2 pair = __floats2half2_rn(1.5f, -2.0f);
    out[k++] = __half_as_ushort(__high2half(__hmul2(pair, pair)));
    out[k++] = __half_as_ushort(__low2half(__hadd2(pair, __half2half2(__float2half(0.25f)))));
}

TEST(Half, KernelResultsAreTheRoundedValues)
{
    DZ_REQUIRE_DEVICE();
    dztest::device_buffer<unsigned short> out(std::vector<unsigned short>(kHalfCases, 0xffffu));
    davorav::launch(half_ops_kf, dim3(1), dim3(1), out.ptr);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    std::vector<unsigned short> got;
    out.read(got);
    const std::vector<unsigned short> want = {
        0x3555u,  // 0.33325
        0x3c00u,  // 1
        0x3c02u,  // 1 + 2^-9, the even neighbour
        0x7c00u,  // +inf
        0x3555u,
        0x1800u,  // (1 + 2^-10)^2 - 1 = 2^-9 + 2^-20, a tie between 2^-9 and its neighbour: 2^-9
        0x0001u,
        0x0000u,
        0xc100u,  // -2.5
        7u,       // 1 < 1.001, 1 == 1, 0/0 is NaN
        0x4400u,  // (-2)^2 = 4
        0x3f00u,  // 1.5 + 0.25 = 1.75
    };
    for (int k = 0; k < kHalfCases; ++k) EXPECT_EQ(got[std::size_t(k)], want[std::size_t(k)]) << "case " << k;
}

constexpr int kBfloatCases = 8;

__global__ void bfloat16_ops_kf(unsigned short* out)
{
    const __nv_bfloat16 one = __float2bfloat16(1.0f), tiny = __ushort_as_bfloat16(0x3b80u);  // 2^-8, half an ulp of 1
    int k = 0;
    out[k++] = __bfloat16_as_ushort(__float2bfloat16(1.0f / 3.0f));
    out[k++] = __bfloat16_as_ushort(__hadd(one, tiny));  // a tie, to even (down)
    out[k++] = __bfloat16_as_ushort(__hadd(one, __hmul(tiny, __float2bfloat16(3.0f))));  // a tie, up
    out[k++] = __bfloat16_as_ushort(__hmul(__float2bfloat16(1e38f), __float2bfloat16(10.0f)));  // overflows
    out[k++] = __hlt(one, tiny) + 2 * __heq(one, one) + 4 * __hisnan(__hdiv(__float2bfloat16(0.0f), __float2bfloat16(0.0f)));
    const __nv_bfloat162 pair = __floats2bfloat162_rn(1.5f, -2.0f);
    out[k++] = __bfloat16_as_ushort(__high2bfloat16(__hmul2(pair, pair)));
    out[k++] = __bfloat16_as_ushort(__low2bfloat16(__hadd2(pair, __bfloat162bfloat162(__float2bfloat16(0.25f)))));
    out[k++] = __bfloat16_as_ushort(__float2bfloat16(1e-40f));  // a subnormal
}

TEST(Bfloat16, KernelResultsAreTheRoundedValues)
{
    DZ_REQUIRE_DEVICE();
    dztest::device_buffer<unsigned short> out(std::vector<unsigned short>(kBfloatCases, 0xffffu));
    davorav::launch(bfloat16_ops_kf, dim3(1), dim3(1), out.ptr);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    std::vector<unsigned short> got;
    out.read(got);
    const std::vector<unsigned short> want = {
        0x3eabu,  // 1/3 rounded up
        0x3f80u,  // 1
        0x3f82u,  // 1 + 2^-6, the even neighbour
        0x7f80u,  // +inf
        6u,       // 1 < 2^-8 is false, 1 == 1, 0/0 is NaN
        0x4080u,  // (-2)^2 = 4
        0x3fe0u,  // 1.75
        0x0001u,  // 1e-40 is float 0x000116c2: the top half, rounded down
    };
    for (int k = 0; k < kBfloatCases; ++k) EXPECT_EQ(got[std::size_t(k)], want[std::size_t(k)]) << "case " << k;
}

// Conversions rounded in a chosen direction, in a kernel; the bits worked by hand.
__global__ void directed_conversions_kf(float third, float one, unsigned long long* out)
{
    reduced_float_conversion_results(out, third, one);
}

TEST(ReducedFloats, DirectedConversionsInAKernel)
{
    DZ_REQUIRE_DEVICE();
    dztest::device_buffer<unsigned long long> out(std::vector<unsigned long long>(kReducedFloatConversionCount, 0xdead));
    davorav::launch(directed_conversions_kf, dztest::launch_config(1, 1), 1.0f / 3.0f, 1.0f, out.ptr);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    std::vector<unsigned long long> got;
    out.read(got);
    for (int k = 0; k < kReducedFloatConversionCount; ++k)
        EXPECT_EQ(got[std::size_t(k)], kReducedFloatConversionCases[k].bits)
            << kReducedFloatConversionCases[k].what << std::hex << ": 0x" << got[std::size_t(k)];
}

// Quotients of the pairs nearest to a rounding midpoint, in a kernel, one
// pair a thread: each the nearest half. (nvcc's code divides through an
// approximate reciprocal; the device replay shows for which of these pairs a
// GPU's bits depend on how good that reciprocal is.)
__global__ void half_division_kf(const unsigned short* pairs, unsigned short* out, int n)
{
    const int i = int(blockIdx.x * blockDim.x + threadIdx.x);
    if (i < n) out[i] = __half_as_ushort(__hdiv(__ushort_as_half(pairs[2 * i]), __ushort_as_half(pairs[2 * i + 1])));
}

TEST(Half, QuotientsNearestToAMidpointInAKernel)
{
    DZ_REQUIRE_DEVICE();
    std::vector<unsigned short> pairs;
    for (const auto& c : kHalfDivisionCases) pairs.insert(pairs.end(), {c[0], c[1]});
    dztest::device_buffer<unsigned short> in(pairs), out(std::vector<unsigned short>(kHalfDivisionCaseCount, 0x1234));
    davorav::launch(half_division_kf, dim3(1), dim3(64), in.ptr, out.ptr, kHalfDivisionCaseCount);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    const std::vector<unsigned short> got = dztest::read_back(out);
    for (int k = 0; k < kHalfDivisionCaseCount; ++k) {
        const unsigned short want = nearest_half(half_value(kHalfDivisionCases[k][0]) / half_value(kHalfDivisionCases[k][1]));
        const bool both_nan = (want & 0x7fff) > 0x7c00 && (got[std::size_t(k)] & 0x7fff) > 0x7c00;
        if (!both_nan) EXPECT_EQ(got[std::size_t(k)], want) << std::hex << kHalfDivisionCases[k][0] << " / " << kHalfDivisionCases[k][1];
    }
    EXPECT_EQ(nearest_half(1.0 + 0x1p-11), 0x3c00) << "the reference ties to even";
    EXPECT_EQ(nearest_half(1.0 + 3 * 0x1p-11), 0x3c02);
    EXPECT_EQ(nearest_half(65519.0), 0x7bff);
    EXPECT_EQ(nearest_half(-0x1p-25), 0x8000);
}

#if defined(DAZIDUZA2_BACKEND_CPU) && defined(__x86_64__)
__attribute__((target("f16c"))) unsigned short f16c_from_float(float f)
{
    return (unsigned short)_cvtss_sh(f, _MM_FROUND_TO_NEAREST_INT);
}
__attribute__((target("f16c"))) float f16c_to_float(unsigned short h) { return _cvtsh_ss(h); }

// From cpuid itself: not every compiler's __builtin_cpu_supports knows "f16c".
bool has_f16c()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_F16C) != 0;
}

float float_of(std::uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Every half to float and back; and, around every half, the floats that
// decide its rounding (the midpoints to its neighbours and the floats next
// to them), plus a million random floats, all against F16C.
TEST(Half, ConversionsMatchTheProcessor)
{
    if (!has_f16c()) GTEST_SKIP() << "this processor has no F16C to compare with";
    for (std::uint32_t h = 0; h < 0x10000u; ++h) {
        const float f = __half2float(__ushort_as_half((unsigned short)h));
        const float want = f16c_to_float((unsigned short)h);
        ASSERT_EQ(dztest::bits_of(f), dztest::bits_of(want)) << std::hex << h;
        ASSERT_EQ(__half_as_ushort(__float2half(f)), f16c_from_float(f)) << std::hex << h;
        if ((h & 0x7fffu) >= 0x7c00u) continue;
        const float next = __half2float(__ushort_as_half((unsigned short)(h + 1)));
        if (std::isnan(next) || (h & 0x7fffu) == 0x7bffu) continue;
        const float mid = float((double(f) + double(next)) / 2);  // exact: halves have few bits
        for (const float x : {mid, std::nextafter(mid, -INFINITY), std::nextafter(mid, INFINITY)})
            ASSERT_EQ(__half_as_ushort(__float2half(x)), f16c_from_float(x)) << x;
    }
    std::mt19937 rng(17);
    for (int i = 0; i < 1000000; ++i) {
        const float x = float_of(rng());
        ASSERT_EQ(__half_as_ushort(__float2half(x)), f16c_from_float(x)) << std::hex << dztest::bits_of(x);
    }
    for (const float x : {65504.0f, 65519.99f, 65520.0f, -65520.0f, 1e-8f, 2.98023224e-08f, 2.98023259e-08f})
        EXPECT_EQ(__half_as_ushort(__float2half(x)), f16c_from_float(x)) << x;
}

// The correctly rounded half of n * 2^-48, by integer arithmetic alone: the
// unit of the result is 2^-24 below 2^-14 (subnormals), else 2^(e - 10) for
// 2^e <= |value| < 2^(e + 1).
unsigned short half_of_units(__int128 n)
{
    const bool negative = n < 0;
    const unsigned __int128 m = negative ? (unsigned __int128)(-n) : (unsigned __int128)n;
    int length = 0;
    while (length < 128 && (m >> length) != 0) ++length;
    const int e = length - 1 - 48;
    const int shift = e < -14 ? 24 : e + 38;
    const unsigned __int128 unit = (unsigned __int128)1 << shift;
    unsigned __int128 q = m / unit;
    const unsigned __int128 r = m % unit;
    if (r * 2 > unit || (r * 2 == unit && (q & 1) != 0)) ++q;
    const double value = std::ldexp(double((unsigned long long)q), shift - 48);  // exact: q has 11 bits
    const unsigned short bits = value > 65504.0 ? 0x7c00u : daziduza2_cpu::detail::reduced::from_double<daziduza2_cpu::detail::reduced::half_format>(value);
    return (unsigned short)(bits | (negative ? 0x8000u : 0u));
}

__int128 units_of(__half h)  // h as a multiple of 2^-48 (exact for every finite half)
{
    return (__int128)std::llround(std::ldexp(double(__half2float(h)), 24)) * ((__int128)1 << 24);
}

// Sums, products and fused multiply-adds of random finite halves (and
// quotients, checked by their remainder) against exact references.
TEST(Half, ArithmeticRoundsOnce)
{
    std::mt19937 rng(5);
    const auto random_half = [&] {
        for (;;) {
            const __half h = __ushort_as_half((unsigned short)rng());
            if ((__half_as_ushort(h) & 0x7fffu) < 0x7c00u) return h;
        }
    };
    for (int i = 0; i < 300000; ++i) {
        const __half a = random_half(), b = random_half(), c = random_half();
        const __int128 ua = units_of(a), ub = units_of(b), uc = units_of(c);
        const auto is_zero = [](unsigned short h) { return (h & 0x7fffu) == 0; };
        const unsigned short sum = __half_as_ushort(__hadd(a, b)), want_sum = half_of_units(ua + ub);
        if (!(is_zero(sum) && is_zero(want_sum))) ASSERT_EQ(sum, want_sum) << float(a) << " + " << float(b);
        // a * b * 2^-48 in units of 2^-48 is ua * ub / 2^48.
        const __int128 product = (ua >> 24) * (ub >> 24);  // in units of 2^-48
        const unsigned short mul = __half_as_ushort(__hmul(a, b)), want_mul = half_of_units(product);
        if (!(is_zero(mul) && is_zero(want_mul))) ASSERT_EQ(mul, want_mul) << float(a) << " * " << float(b);
        const unsigned short fma = __half_as_ushort(__hfma(a, b, c)), want_fma = half_of_units(product + uc);
        if (!(is_zero(fma) && is_zero(want_fma)))
            ASSERT_EQ(fma, want_fma) << float(a) << " * " << float(b) << " + " << float(c);
        if (float(b) != 0) {  // the exact quotient lies within half an ulp on either side
            const unsigned short qb = __half_as_ushort(__hdiv(a, b));
            const double q = std::fabs(double(__half2float(__ushort_as_half(qb))));
            const double exact = std::fabs(double(float(a)) / double(float(b)));
            const double below = std::fabs(double(__half2float(__ushort_as_half((unsigned short)(qb - ((qb & 0x7fffu) != 0))))));
            const double above = std::fabs(double(__half2float(__ushort_as_half((unsigned short)(qb + 1)))));
            if (std::isfinite(q) && std::isfinite(above))
                ASSERT_TRUE(exact >= (below + q) / 2 && exact <= (q + above) / 2) << float(a) << " / " << float(b);
        }
    }
}

// Minima and maxima with NaN operands and signed zeros, and the unordered and
// two-lane comparisons, over every pair of edge values, against their rules.
// (For bfloat16 the _nan forms give the first operand of equal values, zeros
// of either sign included, as nvcc's code does.)
template <class T, class T2>
void check_extrema_and_comparisons(const std::vector<unsigned short>& edges, unsigned short canonical_nan,
                                   bool nan_forms_order_zeros)
{
    const auto as = [](unsigned short bits) {
        T h;
        std::memcpy(&h, &bits, sizeof h);
        return h;
    };
    const auto bits = [](T h) {
        unsigned short b;
        std::memcpy(&b, &h, sizeof b);
        return b;
    };
    for (unsigned short ub : edges)
        for (unsigned short vb : edges) {
            const T a = as(ub), b = as(vb);
            const float x = float(a), y = float(b);
            const bool nan = std::isnan(x) || std::isnan(y);
            // The smaller: -0 below +0; a NaN gives the other operand, or with _nan the canonical NaN.
            const unsigned short lesser = x < y || (x == y && (ub & 0x8000)) ? ub : vb;
            const unsigned short greater = x > y || (x == y && !(ub & 0x8000)) ? ub : vb;
            const unsigned short other = std::isnan(x) && std::isnan(y) ? canonical_nan : std::isnan(x) ? vb : ub;
            SCOPED_TRACE(testing::Message() << std::hex << ub << ", " << vb);
            EXPECT_EQ(bits(__hmin(a, b)), nan ? other : lesser);
            EXPECT_EQ(bits(__hmax(a, b)), nan ? other : greater);
            const bool first_of_equal = x == y && !nan_forms_order_zeros;
            EXPECT_EQ(bits(__hmin_nan(a, b)), nan ? canonical_nan : first_of_equal ? ub : lesser);
            EXPECT_EQ(bits(__hmax_nan(a, b)), nan ? canonical_nan : first_of_equal ? ub : greater);
            EXPECT_EQ(__hequ(a, b), nan || x == y);
            EXPECT_EQ(__hneu(a, b), nan || x != y);
            EXPECT_EQ(__hltu(a, b), nan || x < y);
            EXPECT_EQ(__hleu(a, b), nan || x <= y);
            EXPECT_EQ(__hgtu(a, b), nan || x > y);
            EXPECT_EQ(__hgeu(a, b), nan || x >= y);
            // Two lanes: (a, b) against (b, a).
            const T2 p(a, b), q(b, a);
            const T2 lt = __hlt2(p, q), gtu = __hgtu2(p, q);
            EXPECT_EQ(float(lt.x), x < y ? 1.0f : 0.0f);
            EXPECT_EQ(float(lt.y), y < x ? 1.0f : 0.0f);
            EXPECT_EQ(float(gtu.x), nan || x > y ? 1.0f : 0.0f);
            EXPECT_EQ(__hbeq2(p, q), x == y);
            EXPECT_EQ(__hbneu2(p, q), nan || x != y);
            EXPECT_EQ(float(__hisnan2(p).y), std::isnan(y) ? 1.0f : 0.0f);
            EXPECT_EQ(bits(__hmin2_nan(p, q).y), nan ? canonical_nan : first_of_equal ? vb : lesser);
            EXPECT_EQ(bits(__hmax2(p, q).x), nan ? other : greater);
        }
}

TEST(Half, ExtremaAndComparisonsWithNaNsAndSignedZeros)
{
    check_extrema_and_comparisons<__half, __half2>({0x0000, 0x8000, 0x0001, 0x8001, 0x3c00, 0xbc00, 0x7bff, 0x7c00, 0xfc00,
                                                    0x7e00, 0xfe00, 0x7c01},
                                                   0x7fff, true);
    check_extrema_and_comparisons<__nv_bfloat16, __nv_bfloat162>({0x0000, 0x8000, 0x0001, 0x3f80, 0xbf80, 0x7f80, 0xff80,
                                                                  0x7fc0, 0xffc0},
                                                                 0x7fff, false);
}

// Saturated and complex forms, the lane selections, and each lane's
// elementary function under its two-lane name (h2sqrt, h2exp10, ...).
TEST(Half, SaturatedComplexAndLaneForms)
{
    const auto h = [](float f) { return __float2half(f); };
    const auto bits = [](__half v) { return __half_as_ushort(v); };
    EXPECT_EQ(bits(__hadd_sat(h(0.75f), h(0.5f))), 0x3c00);  // 1.25 to 1
    EXPECT_EQ(bits(__hsub_sat(h(0.25f), h(0.5f))), 0x0000);  // -0.25 to +0
    EXPECT_EQ(bits(__hmul_sat(__ushort_as_half(0x7e00), h(1.0f))), 0x0000);  // a NaN to +0
    EXPECT_EQ(bits(__hfma_sat(h(0.5f), h(0.5f), h(0.25f))), bits(h(0.5f)));
    EXPECT_EQ(bits(__hadd_sat(h(-0.0f), h(0.0f))), 0x0000);
    const __half2 sat = __hfma2_sat(__half2(h(2.0f), h(-2.0f)), __half2(h(1.0f), h(1.0f)), __half2(h(0.0f), h(0.0f)));
    EXPECT_EQ(bits(sat.x), 0x3c00);
    EXPECT_EQ(bits(sat.y), 0x0000);
    EXPECT_EQ(bits(__hadd_rn(h(1.0f), h(2.0f))), bits(h(3.0f)));
    // (1 + 2i)(3 + 4i) + (5 + 6i) = 0 + 16i.
    const __half2 c = __hcmadd(__half2(h(1.0f), h(2.0f)), __half2(h(3.0f), h(4.0f)), __half2(h(5.0f), h(6.0f)));
    EXPECT_EQ(float(c.x), 0.0f);
    EXPECT_EQ(float(c.y), 16.0f);
    const __half2 p(h(1.0f), h(2.0f)), q(h(3.0f), h(4.0f));
    EXPECT_EQ(float(__low2half2(p).y), 1.0f);
    EXPECT_EQ(float(__high2half2(p).x), 2.0f);
    EXPECT_EQ(float(__lows2half2(p, q).y), 3.0f);
    EXPECT_EQ(float(__highs2half2(p, q).x), 2.0f);
    EXPECT_EQ(float(h2sqrt(__half2(h(4.0f), h(9.0f))).y), 3.0f);
    EXPECT_EQ(float(h2exp10(p).y), 100.0f);
    EXPECT_EQ(float(h2rcp(__half2(h(2.0f), h(4.0f))).y), 0.25f);
    EXPECT_EQ(float(h2floor(__half2(h(1.5f), h(-1.5f))).y), -2.0f);
    EXPECT_EQ(float(hexp2(h(3.0f))), 8.0f);  // 2^x of one value; h2exp2 of two
    EXPECT_EQ(float(h2exp2(p).y), 4.0f);
    const __nv_bfloat162 b(__float2bfloat16(1.0f), __float2bfloat16(4.0f));
    EXPECT_EQ(float(__high2bfloat162(b).x), 4.0f);
    EXPECT_EQ(float(__lows2bfloat162(b, b).y), 1.0f);
    EXPECT_EQ(float(h2sqrt(b).y), 2.0f);
}

// atomicAdd on halves from many blocks at once, where each sum is exact.
__global__ void half_atomics_kf(__half* total, __half2* pair)
{
    atomicAdd(total, __float2half(1.0f));
    atomicAdd(pair, __floats2half2_rn(0.5f, -1.0f));
}

TEST(Half, AtomicAddsFromParallelBlocks)
{
    dztest::device_buffer<__half> total(std::vector<__half>{__float2half(0.0f)});
    dztest::device_buffer<__half2> pair(std::vector<__half2>{__floats2half2_rn(0.0f, 0.0f)});
    davorav::launch(half_atomics_kf, dim3(64), dim3(16), total.ptr, pair.ptr);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    std::vector<__half> t;
    std::vector<__half2> p;
    total.read(t);
    pair.read(p);
    EXPECT_EQ(__half2float(t[0]), 1024.0f);
    EXPECT_EQ(__low2float(p[0]), 512.0f);
    EXPECT_EQ(__high2float(p[0]), -1024.0f);
}
// The bfloat16 nearest to d (ties to an even last bit), by search over the
// values themselves: independent of the bit arithmetic of the conversion.
unsigned short nearest_bfloat16(double d)
{
    const double a = std::fabs(d);
    const unsigned short sign = std::signbit(d) ? 0x8000u : 0u;
    const auto value = [](unsigned b) { return b >= 0x7f80u ? std::ldexp(1.0, 128) : double(__bfloat162float(__ushort_as_bfloat16((unsigned short)b))); };
    unsigned lo = 0, hi = 0x7f80u;  // value(lo) <= a < value(hi)
    if (a >= value(hi)) return (unsigned short)(sign | 0x7f80u);
    while (hi - lo > 1) {
        const unsigned mid = (lo + hi) / 2;
        (value(mid) <= a ? lo : hi) = mid;
    }
    const long double below = (long double)a - value(lo), above = value(hi) - (long double)a;
    const unsigned pick = below < above ? lo : above < below ? hi : (lo % 2 == 0 ? lo : hi);
    return (unsigned short)(sign | (pick >= 0x7f80u ? 0x7f80u : pick));
}

// Every bfloat16 to float and back, the floats around every midpoint, and a
// million random floats, against the search.
TEST(Bfloat16, ConversionsAreTheNearestValues)
{
    for (std::uint32_t b = 0; b < 0x10000u; ++b) {
        const float f = __bfloat162float(__ushort_as_bfloat16((unsigned short)b));
        if ((b & 0x7fffu) > 0x7f80u) {
            ASSERT_TRUE(std::isnan(f)) << std::hex << b;
            continue;
        }
        ASSERT_EQ(dztest::bits_of(f), b << 16) << std::hex << b;
        ASSERT_EQ(__bfloat16_as_ushort(__float2bfloat16(f)), b) << std::hex << b;
        if ((b & 0x7fffu) >= 0x7f7fu) continue;
        const float next = __bfloat162float(__ushort_as_bfloat16((unsigned short)(b + 1)));
        const float mid = float((double(f) + double(next)) / 2);
        for (const float x : {mid, std::nextafter(mid, -INFINITY), std::nextafter(mid, INFINITY)})
            ASSERT_EQ(__bfloat16_as_ushort(__float2bfloat16(x)), nearest_bfloat16(x)) << x;
    }
    std::mt19937 rng(23);
    for (int i = 0; i < 1000000; ++i) {
        const float x = float_of(rng());
        if (std::isnan(x)) continue;
        ASSERT_EQ(__bfloat16_as_ushort(__float2bfloat16(x)), nearest_bfloat16(x)) << std::hex << dztest::bits_of(x);
        const double d = double(x) * (1 + 1e-12);  // a double between floats
        ASSERT_EQ(__bfloat16_as_ushort(__double2bfloat16(d)), nearest_bfloat16(d)) << d;
    }
    const __nv_bfloat16 nan = __float2bfloat16(std::nanf(""));
    EXPECT_TRUE(__hisnan(nan));
    EXPECT_EQ(__hisinf(__float2bfloat16(-INFINITY)), -1);
}

// Sums, products and fused multiply-adds of random finite bfloat16s: exact
// in double unless the exponents lie too far apart, when the larger operand
// is the nearest value.
TEST(Bfloat16, ArithmeticRoundsOnce)
{
    std::mt19937 rng(29);
    const auto random_bfloat = [&] {
        for (;;) {
            const __nv_bfloat16 b = __ushort_as_bfloat16((unsigned short)rng());
            if ((__bfloat16_as_ushort(b) & 0x7fffu) < 0x7f80u) return b;
        }
    };
    const auto sum_of = [](double x, double y) {  // the nearest bfloat16 of x + y
        if (x == 0 || y == 0 || std::fabs(std::ilogb(x) - std::ilogb(y)) <= 36) return nearest_bfloat16(x + y);
        // The smaller one only decides a tie of the larger: a double's ulp
        // towards it does the same.
        const double large = std::fabs(x) > std::fabs(y) ? x : y, small = large == x ? y : x;
        return nearest_bfloat16(std::nextafter(large, small > 0 ? INFINITY : -INFINITY));
    };
    const auto same = [](unsigned short a, unsigned short b) { return a == b || ((a | b) & 0x7fffu) == 0; };
    for (int i = 0; i < 300000; ++i) {
        const __nv_bfloat16 a = random_bfloat(), b = random_bfloat(), c = random_bfloat();
        const double x = __bfloat162float(a), y = __bfloat162float(b), z = __bfloat162float(c);
        ASSERT_TRUE(same(__bfloat16_as_ushort(__hadd(a, b)), sum_of(x, y))) << x << " + " << y;
        ASSERT_TRUE(same(__bfloat16_as_ushort(__hmul(a, b)), nearest_bfloat16(x * y))) << x << " * " << y;
        ASSERT_TRUE(same(__bfloat16_as_ushort(__hfma(a, b, c)), sum_of(x * y, z))) << x << " * " << y << " + " << z;
    }
}

__attribute__((target("f16c"))) unsigned short f16c_from_float(float f, int rounding)
{
    switch (rounding) {
    case 1: return (unsigned short)_cvtss_sh(f, _MM_FROUND_TO_ZERO);
    case 2: return (unsigned short)_cvtss_sh(f, _MM_FROUND_TO_NEG_INF);
    default: return (unsigned short)_cvtss_sh(f, _MM_FROUND_TO_POS_INF);
    }
}

// Floats to half toward zero, down and up: the floats around every half and
// its midpoints, and a million random floats, against F16C.
TEST(Half, DirectedConversionsMatchTheProcessor)
{
    if (!has_f16c()) GTEST_SKIP() << "this processor has no F16C to compare with";
    const auto check = [](float x) {
        ASSERT_EQ(__half_as_ushort(__float2half_rz(x)), f16c_from_float(x, 1)) << std::hexfloat << x;
        ASSERT_EQ(__half_as_ushort(__float2half_rd(x)), f16c_from_float(x, 2)) << std::hexfloat << x;
        ASSERT_EQ(__half_as_ushort(__float2half_ru(x)), f16c_from_float(x, 3)) << std::hexfloat << x;
    };
    for (std::uint32_t h = 0; h < 0x10000u; ++h) {
        const float f = __half2float(__ushort_as_half((unsigned short)h));
        for (const float x : {f, std::nextafter(f, -INFINITY), std::nextafter(f, INFINITY)}) check(x);
        if ((h & 0x7fffu) >= 0x7bffu) continue;
        const float next = __half2float(__ushort_as_half((unsigned short)(h + 1)));
        check(float((double(f) + double(next)) / 2));
    }
    std::mt19937 rng(31);
    for (int i = 0; i < 1000000; ++i) check(float_of(rng()));
}

// A 16-bit format's value of its bits, with the bits of infinity standing for
// the value one unit past the largest finite one (where rounding to nearest
// overflows).
long double value_of(unsigned short bits, int mantissa_bits, int bias)
{
    const int e = (bits & 0x7fff) >> mantissa_bits, m = bits & ((1 << mantissa_bits) - 1);
    const long double v = e == 0 ? std::ldexp((long double)m, 1 - bias - mantissa_bits)
                                 : std::ldexp((long double)(m | (1 << mantissa_bits)), e - bias - mantissa_bits);
    return (bits & 0x8000) ? -v : v;
}
unsigned short next_up_bits(unsigned short b)
{
    if ((b & 0x7fff) == 0) return 1;
    return (unsigned short)((b & 0x8000) ? b - 1 : b + 1);
}

// r is x rounded in mode m (0 nearest even, 1 toward zero, 2 down, 3 up)?
// Decided from the values alone: r's neighbour up and its own value bracket x.
bool rounds_to(long double x, unsigned short r, int m, int mantissa_bits, int bias)
{
    const unsigned short inf = (unsigned short)(((1 << (15 - mantissa_bits)) - 1) << mantissa_bits);
    // The largest value at most x, as bits: a binary search over the finite
    // values in order (index 1 is -max, 2 inf - 1 is +max), or -inf below them.
    const auto bits_of_index = [&](unsigned k) {
        return k <= inf ? (unsigned short)(0x8000 | (inf - k)) : (unsigned short)(k - inf);
    };
    const auto below = [&](long double v) {
        if (v < value_of(bits_of_index(1), mantissa_bits, bias)) return (unsigned short)(0x8000 | inf);
        unsigned lo = 1, hi = 2u * inf - 1;
        while (lo < hi) {
            const unsigned mid = (lo + hi + 1) / 2;
            if (value_of(bits_of_index(mid), mantissa_bits, bias) <= v) lo = mid;
            else hi = mid - 1;
        }
        return bits_of_index(lo);
    };
    const unsigned short down = below(x);
    const bool exact = value_of(down, mantissa_bits, bias) == x;
    const unsigned short up = exact ? down : next_up_bits(down);
    unsigned short want;
    if (m == 2) want = down;
    else if (m == 3) want = up;
    else if (m == 1) want = x >= 0 ? down : up;
    else {
        const long double d_down = x - value_of(down, mantissa_bits, bias), d_up = value_of(up, mantissa_bits, bias) - x;
        want = d_down < d_up ? down : d_up < d_down ? up : ((down & 1) == 0 ? down : up);
    }
    if ((want & 0x7fff) == 0 && (r & 0x7fff) == 0) return true;  // a zero of either sign
    return r == want;
}

// Each value in each mode (0 nearest even, 1 toward zero, 2 down, 3 up)
// through the given conversions to half and to bfloat16, against the bracket.
template <class I>
void check_integer_conversions(const std::vector<I>& values, const std::array<__half (*)(I), 4>& to_half,
                               const std::array<__nv_bfloat16 (*)(I), 4>& to_bfloat16)
{
    for (const I v : values)
        for (int m = 0; m < 4; ++m) {
            ASSERT_TRUE(rounds_to((long double)v, __half_as_ushort(to_half[std::size_t(m)](v)), m, 10, 15))
                << "to half, mode " << m << ", of " << v;
            ASSERT_TRUE(rounds_to((long double)v, __bfloat16_as_ushort(to_bfloat16[std::size_t(m)](v)), m, 7, 127))
                << "to bfloat16, mode " << m << ", of " << v;
        }
}

// Integers of every length to half and bfloat16 in every mode, against the
// bracket of the format's values around each.
TEST(ReducedFloats, IntegersConvertInEachMode)
{
    std::mt19937_64 rng(37);
    std::vector<long long> signed_values = {0, 1, -1, 2049, 65504, 65519, 65520, 65536, -65520, 16777217, LLONG_MAX, LLONG_MIN,
                                            (1LL << 54) + (1LL << 46) + 1};
    for (int k = -70000; k <= 70000; k += 7) signed_values.push_back(k);
    for (int k = 0; k < 20000; ++k) {
        const std::uint64_t magnitude = rng() >> (rng() % 64);
        signed_values.push_back((long long)((rng() & 1) ? magnitude : 0 - magnitude));  // modular: no signed overflow
    }
    std::vector<unsigned long long> unsigned_values = {0, 1, 65535, ULLONG_MAX, (1ULL << 63) + 1};
    for (int k = 0; k < 20000; ++k) unsigned_values.push_back(rng() >> (rng() % 64));
    check_integer_conversions<long long>(signed_values, {__ll2half_rn, __ll2half_rz, __ll2half_rd, __ll2half_ru},
                                         {__ll2bfloat16_rn, __ll2bfloat16_rz, __ll2bfloat16_rd, __ll2bfloat16_ru});
    check_integer_conversions<unsigned long long>(unsigned_values, {__ull2half_rn, __ull2half_rz, __ull2half_rd, __ull2half_ru},
                                                  {__ull2bfloat16_rn, __ull2bfloat16_rz, __ull2bfloat16_rd, __ull2bfloat16_ru});
    std::vector<int> ints;
    for (long long v : signed_values)
        if (v >= INT_MIN && v <= INT_MAX) ints.push_back(int(v));
    check_integer_conversions<int>(ints, {__int2half_rn, __int2half_rz, __int2half_rd, __int2half_ru},
                                   {__int2bfloat16_rn, __int2bfloat16_rz, __int2bfloat16_rd, __int2bfloat16_ru});
    std::vector<unsigned short> shorts;
    for (unsigned v = 0; v < 0x10000u; ++v) shorts.push_back((unsigned short)v);
    check_integer_conversions<unsigned short>(shorts, {__ushort2half_rn, __ushort2half_rz, __ushort2half_rd, __ushort2half_ru},
                                              {__ushort2bfloat16_rn, __ushort2bfloat16_rz, __ushort2bfloat16_rd, __ushort2bfloat16_ru});
    // Floats to bfloat16 in each direction, by the same bracket.
    std::mt19937 frng(41);
    for (int k = 0; k < 200000; ++k) {
        const float f = float_of(frng());
        if (std::isnan(f)) continue;
        const long double x = f;
        ASSERT_TRUE(rounds_to(x, __bfloat16_as_ushort(__float2bfloat16_rz(f)), 1, 7, 127)) << std::hexfloat << f;
        ASSERT_TRUE(rounds_to(x, __bfloat16_as_ushort(__float2bfloat16_rd(f)), 2, 7, 127)) << std::hexfloat << f;
        ASSERT_TRUE(rounds_to(x, __bfloat16_as_ushort(__float2bfloat16_ru(f)), 3, 7, 127)) << std::hexfloat << f;
    }
    // To integers: rounded, then saturated; NaN gives 0.
    EXPECT_EQ(__half2int_rd(__float2half(-2.5f)), -3);
    EXPECT_EQ(__half2int_rn(__float2half(-2.5f)), -2);
    EXPECT_EQ(__half2short_ru(__float2half(40000.0f)), 32767);
    EXPECT_EQ(__half2ushort_rz(__float2half(-1.5f)), 0);
    EXPECT_EQ(__half2ull_ru(__float2half(INFINITY)), ULLONG_MAX);
    EXPECT_EQ(__bfloat162ll_rz(__float2bfloat16(-1e30f)), LLONG_MIN);
    EXPECT_EQ(__bfloat162int_ru(__float2bfloat16(std::nanf(""))), 0);
}
#endif

}  // namespace
