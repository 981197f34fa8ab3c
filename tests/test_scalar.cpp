// Scalar helpers: sign tests, remainders, floor division, NaN-avoiding bounds,
// polar angle, azimuth and elevation.
#include "test_support.hpp"

#include <daziduza2/qelcumath.hpp>

#include <climits>
#include <cmath>
#include <limits>

namespace {

using davorav::pi;
using dztest::same_bits;
// Pins the edge behaviour of the davorav scalar helpers against small tables of inputs with
// hand-worked results. The remainder and division tables run each row at two widths, with exact
// equality; angles get a tolerance. Signed zeros go through same_bits, since == treats 0.0 and
// -0.0 as equal. The last test evaluates several helpers on the host and again inside a kernel,
// then compares the two sums.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// One unit in the last place above the double nearest to pi/2, whose last hex digit is 8; kTwoPi
// is shifted likewise. The bit pattern checked at the end of GetAzel is this same value.
constexpr double kHalfPi = 0x1.921fb54442d19p+0;
constexpr double kTwoPi = 0x1.921fb54442d19p+2;

// Negating just when x < 0 leaves -0.0 and a negative NaN as they came, since neither compares
// less than zero. The results keep their sign bit, unlike those of std::fabs.
TEST(Dabs, SignTestKeepsNegativeZeroAndNaN)
{
    EXPECT_TRUE(same_bits(davorav::dabs(-0.0), -0.0));
    EXPECT_EQ(davorav::dabs(-2.5), 2.5);
    EXPECT_EQ(davorav::dabs(3.0), 3.0);
    const float negative_nan = -std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(same_bits(davorav::fabs(negative_nan), negative_nan));
    EXPECT_TRUE(same_bits(davorav::fabs(-0.0f), -0.0f));
    EXPECT_EQ(davorav::fabs(-1.5f), 1.5f);
}

// The C remainder, with m added once when it is negative: -7 % 3 = -1 becomes 2. With a negative m
// the sum moves further down, so -7 mod -3 is -1 - 3 = -4.
TEST(Mod, IntegerTable)
{
    struct Case { long x, m, expected; };
    const Case cases[] = {{7, 3, 1}, {-7, 3, 2}, {7, -3, 1}, {-7, -3, -4}, {-6, 3, 0}, {-1, -3, -4}, {0, 5, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(davorav::mod(int(c.x), int(c.m)), int(c.expected)) << c.x << " mod " << c.m;
        EXPECT_EQ(davorav::mod(c.x, c.m), c.expected) << c.x << " mod " << c.m;
    }
    EXPECT_EQ(davorav::mod(-7000000000L, 3000000000L), 2000000000L);
}

TEST(Mod, FloatingTable)
{
    struct Case { double x, m, expected; };
    const Case cases[] = {
        {5.5, 2.0, 1.5}, {-0.5, 2.0, 1.5}, {-1e-20, 1.0, 1.0},  // r + m rounds up to m
        {7.0, -3.0, 1.0}, {-7.0, -3.0, -4.0}, {-5.0, kInf, kInf},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(davorav::mod(c.x, c.m), c.expected) << c.x << " mod " << c.m;
        EXPECT_EQ(davorav::mod(float(c.x), float(c.m)), float(c.expected)) << c.x << " mod " << c.m;
    }
    // A zero remainder takes the sign of x and is not below zero, so m is not added and -0.0
    // survives.
    EXPECT_TRUE(same_bits(davorav::mod(-0.0, 2.0), -0.0));
    EXPECT_TRUE(same_bits(davorav::mod(-6.0, 3.0), -0.0));
    EXPECT_TRUE(std::isnan(davorav::mod(1.0, 0.0)));
    EXPECT_TRUE(std::isnan(davorav::mod(kInf, 2.0)));
    EXPECT_TRUE(std::isnan(davorav::mod(kNaN, 2.0)));
    EXPECT_TRUE(std::isnan(davorav::mod(1.0f, 0.0f)));
}

// The quotient is floored, so -7 / 2 gives -4 where C++ truncates to -3, while exact multiples
// such as -6 / 3 stay at -2. A zero divisor yields 0.
TEST(Truediv, RoundsTowardsMinusInfinityIncludingExactMultiples)
{
    struct Case { long x, y, expected; };
    const Case cases[] = {
        {7, 2, 3}, {-7, 2, -4}, {7, -2, -4}, {-7, -2, 3}, {5, 0, 0}, {-5, 0, 0},
        {-6, 3, -2}, {6, -3, -2}, {0, -3, 0}, {0, 3, 0}, {-1, 3, -1}, {1, -3, -1}, {-6, -3, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(davorav::truediv(int(c.x), int(c.y)), int(c.expected)) << c.x << " / " << c.y;
        EXPECT_EQ(davorav::truediv(c.x, c.y), c.expected) << c.x << " / " << c.y;
    }
    EXPECT_EQ(davorav::truediv(6000000000L, 2L), 3000000000L);
    EXPECT_EQ(davorav::truediv(-6000000001L, 2L), -3000000001L);
    EXPECT_EQ(davorav::truediv(INT_MIN, 2), INT_MIN / 2);
    // Half of -2147483647 is -1073741823.5, which floors to -1073741824, the same as INT_MIN / 2.
    EXPECT_EQ(davorav::truediv(INT_MIN + 1, 2), INT_MIN / 2);
}

TEST(MinMax, NaNIsPassedOverAndEqualOperandsPickASide)
{
    EXPECT_EQ(davorav::min(kNaN, 1.0), 1.0);
    EXPECT_EQ(davorav::min(1.0, kNaN), 1.0);
    EXPECT_EQ(davorav::max(kNaN, 1.0), 1.0);
    EXPECT_TRUE(std::isnan(davorav::max(kNaN, kNaN)));
    EXPECT_EQ(davorav::min(2.0, 1.0), 1.0);
    EXPECT_EQ(davorav::max(2.0, 1.0), 2.0);
    EXPECT_EQ(davorav::min(2.0f, 1.0f), 1.0f);
    // On a tie min returns its first operand and max its second, which shows just in the sign bit
    // of the zeros.
    EXPECT_TRUE(same_bits(davorav::min(0.0, -0.0), 0.0));
    EXPECT_TRUE(same_bits(davorav::min(-0.0, 0.0), -0.0));
    EXPECT_TRUE(same_bits(davorav::max(0.0, -0.0), -0.0));
    EXPECT_TRUE(same_bits(davorav::max(-0.0f, 0.0f), 0.0f));
}

// Angles run from 0 to 2 pi, so (0, -1) is 3 pi / 2 and not -pi / 2. Coordinates of 1e-200 square
// to zero, which makes the radius 0 and the result 0.
TEST(Arg, SectorsAxesAndDiagonals)
{
    struct Case { double x, y, expected; };
    const Case cases[] = {
        {0, 0, 0}, {kNaN, 1, 0}, {1e-200, 1e-200, 0},  // r is not > 0
        {1, 0, 0}, {0, 1, kHalfPi}, {-1, 0, pi}, {0, -1, 3 * kHalfPi},
        {1, 1, pi / 4}, {-1, 1, 3 * pi / 4}, {-1, -1, 5 * pi / 4}, {1, -1, 7 * pi / 4},
        {kInf, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(davorav::arg(c.x, c.y), c.expected, 4e-16 * (1 + c.expected)) << c.x << ", " << c.y;
    EXPECT_EQ(davorav::arg(-1, 0), pi);          // exactly the library's pi
    EXPECT_TRUE(same_bits(davorav::arg(1, -0.0), -0.0));
    EXPECT_TRUE(std::isnan(davorav::arg(kInf, kInf)));
    for (double t = -3.0; t <= 3.0; t += 0.37) {
        const double a = davorav::arg(std::cos(t), std::sin(t));
        EXPECT_GE(a, 0.0);
        EXPECT_LE(a, kTwoPi);
        // Negative t comes back 2 pi higher, hence the comparison through cosine and sine.
        EXPECT_NEAR(std::cos(a), std::cos(t), 1e-12);
        EXPECT_NEAR(std::sin(a), std::sin(t), 1e-12);
    }
}

TEST(GetAzel, TableOfPoints)
{
    struct Case { double x, y, z, az, el; };
    const Case cases[] = {
        {0, 0, 0, 0, 0}, {0, 0, 5, 0, kHalfPi}, {0, 0, -5, 0, -kHalfPi},
        {1, 0, 1, 0, pi / 4}, {0, -2, 0, 3 * kHalfPi, 0}, {kNaN, 1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        // -9 is no expected angle, so an output left unwritten fails the row.
        double az = -9, el = -9;
        davorav::get_azel(c.x, c.y, c.z, &az, &el);
        EXPECT_NEAR(az, c.az, 1e-15) << c.x << ", " << c.y << ", " << c.z;
        EXPECT_NEAR(el, c.el, 1e-15) << c.x << ", " << c.y << ", " << c.z;
    }
    double az, el;
    davorav::get_azel(0, 0, 5, &az, &el);
    EXPECT_EQ(dztest::bits_of(el), 0x3FF921FB54442D19ull);
}

struct ScalarsInKernel {
    __host__ __device__ double operator()() const
    {
        double az = 0, el = 0;
        davorav::get_azel(1.0, 2.0, 3.0, &az, &el);
        // The weights 10 and 100 make a swap of az and el change the sum, which equal weights
        // would hide.
        return davorav::arg(-0.3, 0.7) + 10 * az + 100 * el + davorav::mod(-7.5, 2.0) + davorav::truediv(-7, 2) +
               davorav::min(kNaN, 4.0);
    }
};

TEST(ScalarsInKernel, MatchTheHost)
{
    DZ_REQUIRE_DEVICE();
    const double host = ScalarsInKernel{}();
    EXPECT_NEAR(dztest::run_in_kernel(ScalarsInKernel{}), host, 1e-12);
}

}  // namespace
