// The host predictors of device bits: the device values the formulas state,
// the sites that fuse and those that must not, and (with a GPU) the device
// itself compared with them bit for bit.
#include <daziduza2/daziduza2.hpp>

#include "test_support.hpp"

#include <cmath>
#include <random>
#include <vector>

namespace {

using davorav::cmp::cucomp128;
using davorav::cmp::cucomp64;
namespace predict = davorav::device_results;

// A product rounded on its own, whatever the contraction setting of this file
// (the native preset builds the tests with -march=native).
template <class T>
T rounded(T v)
{
    volatile T kept = v;
    return kept;
}

TEST(DeviceResults, HashesGiveTheStatedDeviceValues)
{
    // The device fuses step 3 of the third link: 373510.84375 where the host
    // rounds to 373510.8125, so the chain ends elsewhere.
    EXPECT_NEAR(predict::fhash3d_su(0, 0, 0), 0.9528f, 5e-5f);
    EXPECT_NEAR(davorav::fhash3d_su(0, 0, 0), 0.0656f, 5e-5f);
    EXPECT_NEAR(predict::fhash4d_su(0, 0, 0, 0), 0.7786f, 5e-5f);
    EXPECT_NEAR(davorav::fhash4d_su(0, 0, 0, 0), 0.9590f, 5e-5f);

    // What the fusion cannot change: signs, periodicity, NaN.
    for (float x : {0.0f, 1.0f, 2345.0f, 12345.0f, 1e9f, 0.5f})
        EXPECT_TRUE(dztest::same_bits(predict::fhash1d_su(x), predict::fhash1d_su(-x))) << x;
    EXPECT_TRUE(dztest::same_bits(predict::fhash1d_su(12345.0f), predict::fhash1d_su(2345.0f)));
    EXPECT_TRUE(std::isnan(predict::fhash1d_su(INFINITY)));
    EXPECT_TRUE(std::isnan(predict::fhash3d_su(0, NAN, 0)));
}

TEST(DeviceResults, HashFusionSitesAreExactlyTheStatedOnes)
{
    // Step 3 with one rounding for a*(3678.453+a)+7890.453, steps 4 and 5
    // rounded separately, the chain as fma(h, 1000h, coordinate).
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coordinate(-5e4f, 5e4f);
    auto stated = [](float x) {
        const float a = std::fmod(std::fabs(x), 10000.0f);
        const float b = std::fmod(std::fmaf(3678.453f + a, a, 7890.453f), 10000.0f);
        const float c = std::fmod(rounded((8927.214f + b) * b), 10000.0f);
        const float d = std::fmod(rounded((3656.234f + c) * c), 10000.0f);
        return d / 10000.0f;
    };
    auto link = [&](float h, float x) { return stated(std::fmaf(h, 1000.0f * h, x)); };
    int differ_from_host = 0;
    for (int k = 0; k < 3000; ++k) {
        const float x = coordinate(rng), y = coordinate(rng), z = coordinate(rng);
        ASSERT_TRUE(dztest::same_bits(predict::fhash1d_su(x), stated(x))) << x;
        ASSERT_TRUE(dztest::same_bits(predict::fhash3d_su(x, y, z), link(link(stated(z), y), x))) << x << y << z;
        differ_from_host += !dztest::same_bits(predict::fhash3d_su(x, y, z), davorav::fhash3d_su(x, y, z));
    }
    EXPECT_GT(differ_from_host, 300);  // the fusion matters for many inputs
}

TEST(DeviceResults, ComplexProductAndQuotientFuseOnlyTheStatedSites)
{
    // The quotient's imaginary numerator is a.im*b.re - b.im*a.re with both
    // products rounded: a compiler that fused it would give ...92 here.
    const cucomp128 q = predict::quotient(davorav::cmp::dtocomp(0.1, 0.2), davorav::cmp::dtocomp(0.3, 0.7));
    EXPECT_EQ(dztest::bits_of(q.im), 0xbf91a7b9611a7b94ull);

    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> part(-4, 4);
    int fused_differs = 0;
    for (int k = 0; k < 5000; ++k) {
        const cucomp128 a = davorav::cmp::dtocomp(part(rng), part(rng)), b = davorav::cmp::dtocomp(part(rng), part(rng));
        const cucomp128 p = predict::product(a, b), d = predict::quotient(a, b);
        const double dd = std::fma(b.re, b.re, b.im * b.im);
        ASSERT_TRUE(dztest::same_bits(p.re, rounded(a.re * b.re) - rounded(a.im * b.im)));
        ASSERT_TRUE(dztest::same_bits(p.im, std::fma(a.im, b.re, a.re * b.im)));
        ASSERT_TRUE(dztest::same_bits(d.re, std::fma(a.re, b.re, a.im * b.im) / dd));
        ASSERT_TRUE(dztest::same_bits(d.im, (rounded(a.im * b.re) - rounded(a.re * b.im)) / dd));
        ASSERT_TRUE(dztest::same_bits(predict::mag(a), std::sqrt(std::fma(a.re, a.re, a.im * a.im))));
        fused_differs += !dztest::same_bits(p.im, rounded(a.im * b.re) + rounded(a.re * b.im)) ||
                         !dztest::same_bits(d.re, (rounded(a.re * b.re) + rounded(a.im * b.im)) / dd);
        const cucomp64 af = davorav::cmp::dtocomp64(float(a.re), float(a.im));
        const cucomp64 bf = davorav::cmp::dtocomp64(float(b.re), float(b.im));
        ASSERT_TRUE(dztest::same_bits(predict::product(af, bf).im, std::fmaf(af.im, bf.re, af.re * bf.im)));
        ASSERT_TRUE(dztest::same_bits(predict::product(af, bf).re, rounded(af.re * bf.re) - rounded(af.im * bf.im)));
    }
    EXPECT_GT(fused_differs, 500);

    // A zero divisor gives (+inf, +inf) on both sides.
    const cucomp128 z = predict::quotient(davorav::cmp::dtocomp(1, 1), davorav::cmp::dtocomp(0, 0));
    EXPECT_TRUE(std::isinf(z.re) && z.re > 0 && std::isinf(z.im) && z.im > 0);
}

TEST(DeviceResults, ArgAndAzElFuseTheSquaredRadius)
{
    // Sector choice is the host's; only the radius rounds differently.
    for (const auto& [x, y] : std::vector<std::pair<double, double>>{{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {3, 4}, {-1e-300, 1e-300}, {0, 0}})
        EXPECT_NEAR(predict::arg(x, y), davorav::arg(x, y), 1e-15) << x << " " << y;
    EXPECT_EQ(predict::arg(0, 0), 0.0);
    double az = 1, el = 1;
    predict::get_azel(0, 0, 0, &az, &el);
    EXPECT_EQ(az, 0.0);
    EXPECT_EQ(el, 0.0);
    predict::get_azel(0, 0, -2, &az, &el);
    EXPECT_EQ(el, -davorav::detail::halfpi);
    predict::get_azel(1, 1, 1, &az, &el);
    EXPECT_NEAR(az, davorav::pi / 4, 1e-15);
    EXPECT_NEAR(el, std::atan(1 / std::sqrt(2.0)), 1e-15);
    EXPECT_EQ(predict::arg(davorav::cmp::dtocomp64(0.0f, 2.0f)), float(davorav::detail::halfpi));
}

// With a GPU: the device equals the predictors bit for bit (arg and get_azel
// up to the device's asin, acos and atan).
struct device_forms {
    float x, y, z, w;
    cucomp128 a, b;
    cucomp64 af, bf;
};
struct device_values {
    float h1, h3, h4;
    cucomp128 p, q;
    double mag, arg;
    cucomp64 pf, qf;
    float magf;
};
__global__ void device_forms_kf(const device_forms* in, device_values* out, int n)
{
    const int i = int(blockIdx.x * blockDim.x + threadIdx.x);
    if (i >= n) return;
    const device_forms f = in[i];
    device_values v;
    v.h1 = davorav::fhash1d_su(f.x);
    v.h3 = davorav::fhash3d_su(f.x, f.y, f.z);
    v.h4 = davorav::fhash4d_su(f.x, f.y, f.z, f.w);
    v.p = f.a * f.b;
    v.q = f.a / f.b;
    v.mag = f.a.mag();
    v.arg = davorav::arg(f.a.re, f.a.im);
    v.pf = f.af * f.bf;
    v.qf = f.af / f.bf;
    v.magf = f.af.mag();
    out[i] = v;
}

TEST(DeviceResults, TheDeviceReturnsThePredictedBits)
{
#if !defined(DAZIDUZA2_BACKEND_CUDA)
    GTEST_SKIP() << "the cpu backend runs the host forms; this compares a GPU with the predictors";
#else
    DZ_REQUIRE_DEVICE();
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> part(-1e4, 1e4);
    std::vector<device_forms> in(4096);
    for (auto& f : in) {
        f = {float(part(rng)), float(part(rng)), float(part(rng)), float(part(rng)),
             davorav::cmp::dtocomp(part(rng), part(rng)), davorav::cmp::dtocomp(part(rng), part(rng)),
             davorav::cmp::dtocomp64(float(part(rng)), float(part(rng))),
             davorav::cmp::dtocomp64(float(part(rng)), float(part(rng)))};
    }
    in[0] = {0, 0, 0, 0, davorav::cmp::dtocomp(0.1, 0.2), davorav::cmp::dtocomp(0.3, 0.7),
             davorav::cmp::dtocomp64(0.1f, 0.2f), davorav::cmp::dtocomp64(0.3f, 0.7f)};
    dztest::device_buffer<device_forms> d_in(in);
    dztest::device_buffer<device_values> d_out(int(in.size()));
    davorav::launch(device_forms_kf, dim3(16), dim3(256), d_in.ptr, d_out.ptr, int(in.size()));
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    std::vector<device_values> out;
    d_out.read(out);
    for (std::size_t i = 0; i < in.size(); ++i) {
        const device_forms& f = in[i];
        const device_values& v = out[i];
        ASSERT_TRUE(dztest::same_bits(v.h1, predict::fhash1d_su(f.x))) << i;
        ASSERT_TRUE(dztest::same_bits(v.h3, predict::fhash3d_su(f.x, f.y, f.z))) << i;
        ASSERT_TRUE(dztest::same_bits(v.h4, predict::fhash4d_su(f.x, f.y, f.z, f.w))) << i;
        ASSERT_TRUE(dztest::same_bits(v.p, predict::product(f.a, f.b))) << i;
        ASSERT_TRUE(dztest::same_bits(v.q, predict::quotient(f.a, f.b))) << i;
        ASSERT_TRUE(dztest::same_bits(v.mag, predict::mag(f.a))) << i;
        ASSERT_NEAR(v.arg, predict::arg(f.a.re, f.a.im), 4e-15) << i;
        ASSERT_TRUE(dztest::same_bits(v.pf, predict::product(f.af, f.bf))) << i;
        ASSERT_TRUE(dztest::same_bits(v.qf, predict::quotient(f.af, f.bf))) << i;
        ASSERT_TRUE(dztest::same_bits(v.magf, predict::mag(f.af))) << i;
    }
    EXPECT_NEAR(out[0].h3, 0.9528f, 5e-5f);
#endif
}

}  // namespace
