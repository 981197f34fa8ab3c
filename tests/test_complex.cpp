// Complex numbers of both precisions and their elementary functions.
#include "test_support.hpp"

#include <daziduza2/revov_comp128.hpp>
#include <daziduza2/revov_comp64.hpp>

#include <cmath>
#include <complex>
#include <limits>

namespace {

using namespace davorav::cmp;
using dztest::same_bits;

// An empty fixture that only carries the type parameter; each TYPED_TEST below runs once for
// double and once for float.
template <class R>
class Complex : public ::testing::Test {};
using Precisions = ::testing::Types<double, float>;
TYPED_TEST_SUITE(Complex, Precisions);

// With R given explicitly, plain int and double literals convert to the right precision.
template <class R>
cucomp<R> z(R re, R im)
{
    return cucomp<R>::make(re, im);
}

// Compares bits, so +0 and -0 differ, while any NaN matches any other. R is deduced from all three
// arguments, which is why callers wrap literals as R(0).
template <class R>
void expect_parts(const cucomp<R>& c, R re, R im)
{
    EXPECT_TRUE(same_bits(c.re, re) || (std::isnan(c.re) && std::isnan(re))) << c.re << " vs " << re;
    EXPECT_TRUE(same_bits(c.im, im) || (std::isnan(c.im) && std::isnan(im))) << c.im << " vs " << im;
}

TYPED_TEST(Complex, MembersAndIndexMapping)
{
    using R = TypeParam;
    cucomp<R> a = z<R>(3, 4);
    // Index 0 is the real part; the other indices tried, even a negative one, give the imaginary
    // part.
    for (int i : {1, 2, -1}) EXPECT_EQ(a[i], 4) << i;
    int zero = 0;
    // The write must reach the object itself: a is (7, 4) from here on, which the later copy into
    // b relies on.
    a[zero] = 7;
    EXPECT_EQ(a.re, 7);
    EXPECT_EQ(a[0], 7);  // a literal selects the const overload
    cucomp<R> b(R(2));
    expect_parts(b, R(2), R(0));
    const R five = 5;
    b = five;
    expect_parts(b, R(5), R(0));
    b = a;
    expect_parts(b, R(7), R(4));
    expect_parts(cucomp<R>(), R(0), R(0));
    static_assert(sizeof(cucomp<R>) == 2 * sizeof(R), "two parts only");
}

TYPED_TEST(Complex, ArithmeticAndQuotients)
{
    using R = TypeParam;
    const R inf = std::numeric_limits<R>::infinity();
    const R nan = std::numeric_limits<R>::quiet_NaN();
    // (1 + i) / (1 - i) = 2i / 2 = i, with exact intermediate values in both precisions.
    expect_parts(z<R>(1, 1) / z<R>(1, -1), R(0), R(1));
    expect_parts(z<R>(1, 1) * z<R>(1, -1), R(2), R(0));
    expect_parts(z<R>(1, 2) + R(3), R(4), R(2));
    expect_parts(z<R>(1, 2) - R(3), R(-2), R(2));
    expect_parts(z<R>(1, 2) * R(3), R(3), R(6));
    expect_parts(z<R>(1, 2) / R(2), R(0.5), R(1));
    // Chosen so that the square underflows to zero: 1e-340 in double and 1e-46 in float are below
    // the smallest subnormal. A nonzero divisor then acts like zero.
    const R tiny = std::is_same_v<R, double> ? R(1e-170) : R(1e-23f);
    // The square overflows to infinity in the precision under test.
    const R big = std::is_same_v<R, double> ? R(1e200) : R(1e30f);
    struct Case { cucomp<R> a, b; };
    // Every complex divisor whose squared magnitude is zero or NaN gives (+inf, +inf).
    const Case to_infinity[] = {
        {z<R>(1, 2), z<R>(0, 0)}, {z<R>(0, 0), z<R>(0, 0)}, {z<R>(1, 2), z<R>(nan, 0)},
        {z<R>(1, 0), z<R>(tiny, 0)}, {z<R>(-1, 0), z<R>(0, -0.0)},
    };
    for (const Case& c : to_infinity) expect_parts(c.a / c.b, inf, inf);
    for (R zero : {R(0), R(-0.0)}) {
        // The numerator's signs and the sign of the zero don't matter: both parts come out as
        // +inf.
        expect_parts(z<R>(1, 2) / zero, inf, inf);
        expect_parts(z<R>(-1, 0) / zero, inf, inf);
    }
    // Unlike a complex divisor with a NaN part, a real NaN divisor passes NaN on to both parts.
    expect_parts(z<R>(1, 2) / nan, nan, nan);
    // d overflows: (+inf numerator) / inf = NaN, 0 / inf = 0.
    const cucomp<R> q = z<R>(big, 0) / z<R>(big, 0);
    EXPECT_TRUE(std::isnan(q.re));
    EXPECT_EQ(q.im, 0);
}

TYPED_TEST(Complex, EqualityAndOrdering)
{
    using R = TypeParam;
    const R nan = std::numeric_limits<R>::quiet_NaN();
    // Real parts are compared first; imaginary parts count only when the real parts are equal, as
    // in the (1, 4) and (1, 5) case.
    EXPECT_TRUE(z<R>(1, 5) < z<R>(2, 0));
    EXPECT_TRUE(z<R>(2, 0) > z<R>(1, 5));
    EXPECT_TRUE(z<R>(1, 4) < z<R>(1, 5));
    EXPECT_TRUE(z<R>(1, 5) <= z<R>(1, 5));
    EXPECT_TRUE(z<R>(1, 5) >= z<R>(1, 5));
    EXPECT_TRUE(z<R>(1, nan) < z<R>(2, 0));  // the real parts decide
    // Equal real parts leave the decision to the NaN, so all ordered comparisons and == are false
    // and only != holds. Neither <= nor >= may be written as the negation of the opposite
    // comparison.
    const cucomp<R> n = z<R>(1, nan), one = z<R>(1, 0);
    EXPECT_FALSE(n < one);
    EXPECT_FALSE(n > one);
    EXPECT_FALSE(n <= one);
    EXPECT_FALSE(n >= one);
    EXPECT_FALSE(n == one);
    EXPECT_TRUE(n != one);
    const cucomp<R> self = z<R>(nan, 0);
    EXPECT_FALSE(self == self);
    EXPECT_TRUE(self != self);
    EXPECT_FALSE(z<R>(nan, 0) < z<R>(1, 0));
    EXPECT_TRUE(z<R>(0, -0.0) == z<R>(0, 0));
}

TYPED_TEST(Complex, PredicatesConjugateAndMagnitude)
{
    using R = TypeParam;
    const R nan = std::numeric_limits<R>::quiet_NaN();
    const R inf = std::numeric_limits<R>::infinity();
    const cucomp<R> zero = z<R>(-0.0, -0.0);
    EXPECT_TRUE(zero.iszero() && zero.isreal() && zero.isimag());
    // Each predicate looks at both parts separately, so one value can be infinite and NaN at once.
    EXPECT_TRUE(z<R>(inf, nan).isinf() && z<R>(inf, nan).isnan());
    EXPECT_TRUE(z<R>(nan, 0).isnan());
    EXPECT_FALSE(z<R>(nan, 0).isinf());
    EXPECT_TRUE(z<R>(0, -inf).isinf());
    // The largest finite value would overflow when squared, so isinf can't be derived from the
    // magnitude.
    EXPECT_FALSE(z<R>(std::numeric_limits<R>::max(), 0).isinf());
    EXPECT_FALSE(z<R>(std::numeric_limits<R>::max(), 0).isnan());
    expect_parts(z<R>(1, 0).conj(), R(1), R(-0.0));
    expect_parts(conj(z<R>(1, 2)), R(1), R(-2));
    // Negation must flip the sign bits: computing 0 - x would give +0 here, and the check would
    // fail.
    expect_parts(-z<R>(0, 0), R(-0.0), R(-0.0));
    EXPECT_TRUE(std::signbit((-z<R>(nan, 0)).re) != std::signbit(nan));
    EXPECT_EQ(z<R>(3, 4).mag(), 5);
    EXPECT_EQ(abs(z<R>(3, 4)), 5);
    EXPECT_EQ(real(z<R>(3, 4)), 3);
    EXPECT_EQ(imag(z<R>(3, 4)), 4);
    const R big = std::is_same_v<R, double> ? R(1e200) : R(1e20f);
    const R tiny = std::is_same_v<R, double> ? R(1e-170) : R(1e-23f);
    // The magnitude squares the parts without scaling, so a finite input can give infinity and a
    // nonzero one can give 0. Replacing it with std::hypot would return the input's size and break
    // both checks.
    EXPECT_EQ(z<R>(big, 0).mag(), inf);
    EXPECT_EQ(z<R>(tiny, 0).mag(), 0);
}

TYPED_TEST(Complex, ArgumentOnTheAxes)
{
    using R = TypeParam;
    const double half = 0x1.921fb54442d19p+0;
    struct Case { R re, im; double expected; };
    // Angles run counterclockwise from 0, so the negative imaginary axis is at 3pi/2 rather than
    // -pi/2, and the origin has angle 0.
    const Case cases[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, half}, {-1, 0, davorav::pi}, {0, -1, 3 * half}};
    for (const Case& c : cases) {
        // The member must equal the scalar function exactly after rounding to R; the free function
        // is held to the known angle within a tolerance wide enough for float.
        EXPECT_EQ(z<R>(c.re, c.im).arg(), R(davorav::arg(c.re, c.im)));
        EXPECT_NEAR(double(arg(z<R>(c.re, c.im))), c.expected, 1e-6);
    }
    EXPECT_EQ(z<double>(-1, 0).arg(), davorav::pi);
    EXPECT_EQ(z<float>(1, 1).arg(), float(davorav::arg(1.0, 1.0)));  // computed in double, rounded
}

struct Reference {
    std::complex<double> argument;
    std::complex<double> expected;
};

template <class R>
void expect_close(const cucomp<R>& got, std::complex<double> expected, double rel)
{
    // The error is relative for results larger than 1 and absolute below that. Both parts share
    // the scale, so a part that should be 0 is judged against the size of the whole result.
    const double scale = std::max(1.0, std::abs(expected));
    EXPECT_NEAR(double(got.re), expected.real(), rel * scale) << "re";
    EXPECT_NEAR(double(got.im), expected.imag(), rel * scale) << "im";
}

TYPED_TEST(Complex, ElementaryFunctionsAgainstIndependentValues)
{
    using R = TypeParam;
    using F = cucomp<R> (*)(cucomp<R>);
    const double rel = std::is_same_v<R, double> ? 1e-14 : 2e-6;
    struct Case { const char* name; F f; std::complex<double> (*reference)(const std::complex<double>&); };
    const Case functions[] = {
        {"exp", exp<R>, std::exp}, {"sin", sin<R>, std::sin}, {"cos", cos<R>, std::cos},
        {"tan", tan<R>, std::tan}, {"sinh", sinh<R>, std::sinh}, {"cosh", cosh<R>, std::cosh},
        {"tanh", tanh<R>, std::tanh},
    };
    // Every coordinate is exactly representable in float, so both precisions and the double
    // reference get the same argument.
    const std::complex<double> points[] = {{1, 1}, {0.5, -2}, {-1.25, 0.75}, {0, 0}, {2, 0}};
    for (const Case& fn : functions)
        for (std::complex<double> p : points) {
            SCOPED_TRACE(std::string(fn.name) + " at (" + std::to_string(p.real()) + ", " + std::to_string(p.imag()) + ")");
            expect_close(fn.f(z<R>(R(p.real()), R(p.imag()))), fn.reference(p), rel);
        }
    // Values quoted for (1, 1).
    expect_close(sin(z<R>(1, 1)), {1.29845758, 0.63496391}, 1e-7);
    expect_close(tanh(z<R>(1, 1)), {1.08392333, 0.27175259}, 1e-7);
    expect_close(exp(z<R>(0, R(davorav::pi))), {-1, 0}, rel);
    // Real arguments give exactly real results.
    expect_parts(sin(z<R>(R(0.5), 0)), R(std::sin(R(0.5))), R(0));
    // The zero must be positive: a plain negated product of zeros would give -0 and fail.
    expect_parts(cos(z<R>(0, 0)), R(1), R(0));
}

TYPED_TEST(Complex, LogarithmBranchAndPower)
{
    using R = TypeParam;
    const double rel = std::is_same_v<R, double> ? 1e-14 : 2e-6;
    const R inf = std::numeric_limits<R>::infinity();
    expect_close(log(z<R>(1, 1)), {0.34657359027997264, 0.78539816339744831}, rel);
    // On the negative real axis the angle is +pi, and the logarithm of the magnitude 1 is exactly
    // 0.
    const cucomp<R> minus_one = log(z<R>(-1, 0));
    EXPECT_EQ(minus_one.re, 0);
    EXPECT_EQ(minus_one.im, R(davorav::pi));
    expect_close(log(z<R>(0, -1)), {0, 4.71238898038469}, rel);  // 3pi/2, not -pi/2
    expect_parts(log(z<R>(0, 0)), -inf, R(0));
    // Only the real part turns NaN; the angle for a NaN real part and a zero imaginary part is 0.
    const cucomp<R> lnan = log(z<R>(std::numeric_limits<R>::quiet_NaN(), 0));
    EXPECT_TRUE(std::isnan(lnan.re));
    EXPECT_EQ(lnan.im, 0);
    // A zero base gives 0 for every exponent tried, so 0^0 is 0 rather than the 1 of std::pow. A
    // NaN base gives 0 as well instead of spreading.
    for (const cucomp<R>& w : {z<R>(1, 0), z<R>(0, 0), z<R>(-1, 0)}) expect_parts(pow(z<R>(0, 0), w), R(0), R(0));
    expect_parts(pow(z<R>(std::numeric_limits<R>::quiet_NaN(), 0), z<R>(1, 0)), R(0), R(0));
    // i^i = exp(i * log i) = exp(-pi/2), about 0.2079, a purely real result.
    expect_close(pow(z<R>(0, 1), z<R>(0, 1)), {std::exp(-davorav::pi / 2), 0}, rel);
    expect_close(pow(z<R>(2, 0), z<R>(3, 0)), {8, 0}, 10 * rel);
    // The angle 3pi/2 halves to 3pi/4, so the root lies in the upper left; an angle of -pi/2 would
    // give the opposite root.
    expect_close(pow(z<R>(0, -1), z<R>(0.5, 0)), {-0.70710678118654752, 0.70710678118654752}, rel);
}

TEST(ComplexOverflow, DoubleFamily)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // e^800 overflows, and the imaginary part is then infinity times sin(0) = 0, which is NaN.
    expect_parts(exp(dtocomp(800, 0)), inf, nan);
    expect_parts(exp(dtocomp(inf, 0)), inf, nan);
    expect_parts(exp(dtocomp(-inf, 1)), 0.0, 0.0);
    expect_parts(sin(dtocomp(0.3, 800)), nan, nan);
    // These results agree with dividing sinh by cosh. e^400 is finite but its square is not, so
    // the real part is inf / inf = NaN and the imaginary part 0 / inf = 0. At 800 cosh itself has
    // a NaN part, and the quotient follows the (+inf, +inf) rule.
    expect_parts(tanh(dtocomp(400, 0)), nan, 0.0);
    expect_parts(tan(dtocomp(0, 400)), 0.0, nan);
    expect_parts(tanh(dtocomp(800, 0)), inf, inf);
    expect_parts(tan(dtocomp(0, 800)), inf, inf);
    // The double nearest pi/2 falls short of it by about 6.1e-17, so the tangent is large, about
    // 1.63e16, but finite.
    const cucomp128 pole = tan(dtocomp(1.5707963267948966, 0));
    EXPECT_GT(pole.re, 1e16);
    EXPECT_LT(pole.re, 2e16);
    EXPECT_TRUE(std::isfinite(pole.re));
}

TEST(ComplexOverflow, FloatFamily)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The same cases at float's limits: e^100 exceeds the float range, while e^50 fits and its
    // square does not. Working in double internally would change these results.
    expect_parts(exp(dtocomp64(100, 0)), inf, nan);
    expect_parts(tanh(dtocomp64(50, 0)), nan, 0.0f);
    expect_parts(tanh(dtocomp64(100, 0)), inf, inf);
    expect_parts(tan(dtocomp64(0, 50)), 0.0f, nan);
    expect_parts(tan(dtocomp64(0, 100)), inf, inf);
}

struct ComplexInKernel {
    __host__ __device__ cucomp128 operator()() const
    {
        // Operands with finite results throughout, since one NaN would spread through the sum and
        // fail the comparison.
        const cucomp128 a = dtocomp(0.75, -1.5), b = dtocomp(-2, 0.25);
        cucomp128 r = a * b + a / b;
        r = r + exp(a) + log(b) + pow(a, b) + tanh(b) * sin(a);
        // Adds a single-precision angle to the real part, so the float type is exercised in the
        // kernel too.
        return r + dtocomp(double(cucomp64(dtocomp64(1.5f, 2)).arg()), 0);
    }
};

TEST(ComplexInKernel, MatchesTheHost)
{
    DZ_REQUIRE_DEVICE();
    const cucomp128 host = ComplexInKernel{}();
    const cucomp128 device = dztest::run_in_kernel(ComplexInKernel{});
    // A tolerance instead of equal bits, as host and device math libraries may round differently.
    EXPECT_NEAR(device.re, host.re, 1e-12);
    EXPECT_NEAR(device.im, host.im, 1e-12);
}

}  // namespace
