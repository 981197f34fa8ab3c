// Half precision in kernels (<cuda_fp16.h>): a kernel's results against bits
// worked out by hand, on both backends; on the cpu backend also every
// conversion against the processor's own (F16C), and the arithmetic against
// exact integer references.
#include "test_support.hpp"

#include <daziduza2/launch.hpp>

#include <cuda_fp16.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#if defined(DAZIDUZA2_BACKEND_CPU) && defined(__x86_64__)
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

#if defined(DAZIDUZA2_BACKEND_CPU) && defined(__x86_64__)
__attribute__((target("f16c"))) unsigned short f16c_from_float(float f)
{
    return (unsigned short)_cvtss_sh(f, _MM_FROUND_TO_NEAREST_INT);
}
__attribute__((target("f16c"))) float f16c_to_float(unsigned short h) { return _cvtsh_ss(h); }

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
    if (!__builtin_cpu_supports("f16c")) GTEST_SKIP() << "this processor has no F16C to compare with";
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
    const unsigned short bits = value > 65504.0 ? 0x7c00u : daziduza2_cpu::detail::half::from_double(value);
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
#endif

}  // namespace
