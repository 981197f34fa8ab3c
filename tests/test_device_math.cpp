// CUDA's math functions beyond the C library (sinpi, erfinv, normcdfinv, the
// norms, ...), evaluated in a kernel and checked against values known to
// more digits than a double holds; on the cpu backend also swept on the host
// against long-double references and the special values.
#include "test_support.hpp"

#include <daziduza2/launch.hpp>

#include <cfloat>
#include <cmath>
#include <vector>

namespace {

// How many representable values lie between a and b.
long long ulps_apart(double a, double b)
{
    // Turns the bit pattern into a position on one number line. Negative values have the sign bit
    // set and grow in the wrong direction, so they are mirrored: -0.0 becomes 0, the same as +0.0,
    // and the negative value next to it becomes -1. The subtraction is unsigned to avoid signed
    // overflow.
    const auto ordered = [](double x) {
        const long long bits = (long long)dztest::bits_of(x);
        return bits < 0 ? (long long)(0x8000000000000000ull - (unsigned long long)bits) : bits;
    };
    return std::llabs(ordered(a) - ordered(b));
}
long long ulps_apart(float a, float b)
{
    const auto ordered = [](float x) {
        const int bits = int(dztest::bits_of(x));
        return bits < 0 ? (long long)(0x80000000u - unsigned(bits)) : (long long)bits;
    };
    return std::llabs(ordered(a) - ordered(b));
}

// Shared by the output buffer, both branches of the kernel and the table of known values. A new
// case has to be added to all of them at the same position.
constexpr int kCases = 24;

// The size of T selects the f-suffixed functions or the plain ones. Slots are matched to the table
// by index alone, so the order of the calls is part of the test.
template <class T>
__global__ void special_values_kf(T* out)
{
    int k = 0;
    if constexpr (sizeof(T) == 4) {
        out[k++] = sinpif(0.25f);
        out[k++] = cospif(1.0f / 3.0f);
        // 1000000.5 is exact in a float, and the whole part is even, so the true result is 1.
        // Multiplying by a rounded pi first would lose the fraction's accuracy.
        out[k++] = sinpif(1e6f + 0.5f);
        out[k++] = erfinvf(0.5f);
        out[k++] = erfinvf(-0.999f);
        out[k++] = erfcinvf(1e-30f);
        out[k++] = erfcinvf(1.5f);
        out[k++] = erfcxf(1.0f);
        // erfcx is exp(x*x) * erfc(x). At 30 the first factor, exp(900), overflows and the second
        // underflows, so the product can't be formed directly.
        out[k++] = erfcxf(30.0f);
        out[k++] = erfcxf(-2.0f);
        out[k++] = normcdff(1.96f);
        out[k++] = normcdff(-1.0f);
        out[k++] = normcdfinvf(0.975f);
        out[k++] = normcdfinvf(1e-10f);
        out[k++] = rhypotf(3.0f, 4.0f);
        // The squares are 1e60, beyond a float's range, though the norm itself, about 1.73e30, is
        // not. This needs scaling or a wider type.
        out[k++] = norm3df(1e30f, 1e30f, 1e30f);
        out[k++] = rnorm3df(3.0f, 4.0f, 12.0f);
        out[k++] = norm4df(1.0f, 2.0f, 2.0f, 4.0f);
        // The opposite end: 1e-60 underflows to zero in a float, and a plain reciprocal would give
        // infinity in place of about 1e30.
        out[k++] = rnorm4df(1e-30f, 0.0f, 0.0f, 0.0f);
        out[k++] = cyl_bessel_i0f(1.0f);
        out[k++] = cyl_bessel_i1f(-1.0f);
        out[k++] = cyl_bessel_i0f(20.0f);
        const float v[] = {1.0f, 2.0f, 4.0f, 10.0f};
        // 1 + 4 + 16 + 100 = 121, so the norm is 11 and its reciprocal 1/11.
        out[k++] = normf(4, v);
        out[k++] = rnormf(4, v);
    } else {
        out[k++] = sinpi(0.25);
        out[k++] = cospi(1.0 / 3.0);
        out[k++] = sinpi(1e15 + 0.5);
        out[k++] = erfinv(0.5);
        out[k++] = erfinv(-0.999);
        out[k++] = erfcinv(1e-300);
        out[k++] = erfcinv(1.5);
        out[k++] = erfcx(1.0);
        out[k++] = erfcx(1000.0);
        out[k++] = erfcx(-2.0);
        out[k++] = normcdf(1.96);
        out[k++] = normcdf(-1.0);
        out[k++] = normcdfinv(0.975);
        out[k++] = normcdfinv(1e-10);
        out[k++] = rhypot(3.0, 4.0);
        // The double branch needs its own magnitudes: 1e300 squared leaves the range of a double,
        // whereas 1e30 squared would not.
        out[k++] = norm3d(1e300, 1e300, 1e300);
        out[k++] = rnorm3d(3.0, 4.0, 12.0);
        out[k++] = norm4d(1.0, 2.0, 2.0, 4.0);
        out[k++] = rnorm4d(1e-300, 0.0, 0.0, 0.0);
        out[k++] = cyl_bessel_i0(1.0);
        out[k++] = cyl_bessel_i1(-1.0);
        out[k++] = cyl_bessel_i0(20.0);
        const double v[] = {1.0, 2.0, 4.0, 10.0};
        out[k++] = norm(4, v);
        out[k++] = rnorm(4, v);
    }
}

// The exact values at the arguments as rounded to float and to double, to
// 21 digits (from a 400-digit evaluation).
struct known {
    const char* what;
    // Two columns, because an argument such as 1/3 rounds differently in each type. The float
    // nearest 1/3 is slightly too large, so its cosine is 0.49999997, and that is the right answer
    // for the argument the function really received.
    long double f, d;
};
// Row k belongs to out[k] of the kernel. Where a label names two arguments, the first is the float
// one and the second the double one.
const known kKnown[kCases] = {
    {"sinpi(1/4)", 0.707106781186547524401L, 0.707106781186547524401L},
    {"cospi(1/3)", 0.499999972972283056748L, 0.500000000000000050343L},
    {"sinpi(big + 1/2)", 1.0L, 1.0L},
    {"erfinv(0.5)", 0.476936276204469873381L, 0.476936276204469873381L},
    {"erfinv(-0.999)", -2.32675632679615475016L, -2.32675376551352449387L},
    {"erfcinv(1e-30, 1e-300)", 8.14861622297672025807L, 26.2094699605161238855L},
    {"erfcinv(1.5)", -0.476936276204469873381L, -0.476936276204469873381L},
    {"erfcx(1)", 0.427583576155807004411L, 0.427583576155807004411L},
    {"erfcx(30, 1000)", 0.0187958888614167514971L, 0.000564189301453387654200L},
    {"erfcx(-2)", 108.940904389977972412L, 108.940904389977972412L},
    {"normcdf(1.96)", 0.975002107081124588015L, 0.975002104851779563787L},
    {"normcdf(-1)", 0.158655253931457051415L, 0.158655253931457051415L},
    {"normcdfinv(0.975)", 1.95996439247638694857L, 1.95996398454005385560L},
    {"normcdfinv(1e-10)", -6.36134090035364517148L, -6.36134090240405619910L},
    {"rhypot(3, 4)", 0.2L, 0.2L},
    {"norm3d(big, big, big)", 1.73205083363185331153e30L, 1.73205080756887738447e300L},
    {"rnorm3d(3, 4, 12)", 0.0769230769230769230769L, 0.0769230769230769230769L},
    {"norm4d(1, 2, 2, 4)", 5.0L, 5.0L},
    {"rnorm4d(tiny, 0, 0, 0)", 9.99999996828923159085e29L, 9.99999999999999974941e299L},
    {"cyl_bessel_i0(1)", 1.26606587775200833560L, 1.26606587775200833560L},
    {"cyl_bessel_i1(-1)", -0.565159103992485027208L, -0.565159103992485027208L},
    {"cyl_bessel_i0(20)", 43558282.5595535332721L, 43558282.5595535332721L},
    {"norm(1, 2, 4, 10)", 11.0L, 11.0L},
    {"rnorm(1, 2, 4, 10)", 0.0909090909090909090909L, 0.0909090909090909090909L},
};

// The tolerance is in representable values, so it scales with each result, from 1e-2 up to 1e299.
// A tolerance of 0 accepts just the table's value as rounded to T.
template <class T>
void check_special_values(long long tolerance)
{
    // No known value is -1, so a slot the kernel leaves unwritten is noticed.
    dztest::device_buffer<T> out(std::vector<T>(kCases, T(-1)));
    davorav::launch(special_values_kf<T>, dim3(1), dim3(1), out.ptr);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    std::vector<T> got;
    out.read(got);
    for (int k = 0; k < kCases; ++k) {
        // The reference is rounded to T before comparing, as the result can't be closer to the
        // exact value than T allows.
        const T want = T(sizeof(T) == 4 ? kKnown[k].f : kKnown[k].d);
        EXPECT_LE(ulps_apart(got[std::size_t(k)], want), tolerance)
            << kKnown[k].what << " (" << (sizeof(T) == 4 ? "float" : "double") << "): " << got[std::size_t(k)]
            << " against " << want;
    }
}

// Within the few ulps CUDA documents for its own forms (the stand-in's are
// within one).
TEST(DeviceMath, SpecialFunctionsAtKnownValues)
{
    DZ_REQUIRE_DEVICE();
    check_special_values<double>(0);
    check_special_values<float>(0);
}


#if defined(DAZIDUZA2_BACKEND_CPU)
// The float and double forms under one name each.
#define DZ_BOTH_FORMS(name)                           \
    float name##_of(float x) { return name##f(x); } \
    double name##_of(double x) { return name(x); }
// Each use defines a float and a double overload, so the templates below can call sinpi_of(x) and
// have the type of x pick between sinpif and sinpi.
DZ_BOTH_FORMS(sinpi)
DZ_BOTH_FORMS(cospi)
DZ_BOTH_FORMS(erfinv)
DZ_BOTH_FORMS(erfcinv)
DZ_BOTH_FORMS(normcdfinv)
#undef DZ_BOTH_FORMS

// Whether x is within one ulp of the root of f: f changes sign (or vanishes)
// between x's neighbours.
template <class T, class F>
bool brackets_root(T x, F f)
{
    // The neighbours are exact once widened, and f is evaluated in long double so that its own
    // rounding stays small against the step between them.
    const long double below = f((long double)std::nextafter(x, -std::numeric_limits<T>::infinity()));
    const long double above = f((long double)std::nextafter(x, std::numeric_limits<T>::infinity()));
    // Both directions are accepted, so f may rise or fall through its root. A NaN on either side
    // makes the comparisons false and the check fail.
    return (below <= 0 && above >= 0) || (below >= 0 && above <= 0);
}

// Arguments across (0, 1): a uniform sweep, and powers of two towards 0 and 1
// (down to the subnormals).
template <class T>
std::vector<T> unit_interval_arguments()
{
    std::vector<T> v;
    for (int i = 1; i < 1000; ++i) v.push_back(T(i) / T(1000));
    // The loop ends when halving underflows to zero, so p passes through the subnormals. For small
    // p, 1 - p rounds to exactly 1, which the caller has to filter out.
    for (T p = T(0.5); p > T(0); p /= T(2)) v.push_back(p), v.push_back(T(1) - p);
    v.push_back(std::numeric_limits<T>::denorm_min());
    return v;
}

// The ASSERTs leave this function at the first bad argument; the calling test still goes on to the
// other type.
template <class T>
void check_inverses_bracket_their_roots()
{
    for (const T y : unit_interval_arguments<T>()) {
        // At 1 erfinv is infinite and there is no finite root to bracket.
        if (y >= T(1)) continue;
        for (const T s : {y, -y}) {
            const T x = erfinv_of(s);
            // erf(v) - s, as erfc where erf is near 1.
            ASSERT_TRUE(brackets_root(x, [s](long double v) {
                // Near 1, erf(v) - s would cancel nearly all its digits. The same difference
                // written as (1 - s) - erfc(v) subtracts two small numbers that are each known
                // accurately. For negative s the mirrored form erfc(-v) - (1 + s) does the same.
                return std::fabs(s) > T(0.5) ? (s > 0 ? (1 - (long double)s) - std::erfc(v) : std::erfc(-v) - (1 + (long double)s))
                                             : std::erf(v) - s;
            })) << "erfinv(" << s << ") = " << x;
        }
        // Doubling maps (0, 1) onto erfcinv's domain: tiny y test the far positive tail and y near
        // 1 the negative side.
        const T z = T(2) * y;  // erfcinv over (0, 2)
        const T x = erfcinv_of(z);
        ASSERT_TRUE(brackets_root(x, [z](long double v) { return (long double)z - std::erfc(v); }))
            << "erfcinv(" << z << ") = " << x;
        const T q = normcdfinv_of(y);
        // The normal distribution function is 0.5 * erfc(-v / sqrt(2)), a form that keeps its
        // accuracy in the lower tail, where y is tiny.
        ASSERT_TRUE(brackets_root(q, [y](long double v) { return (long double)y - 0.5L * std::erfc(-v / std::sqrt(2.0L)); }))
            << "normcdfinv(" << y << ") = " << q;
    }
}

// Against sin and cos of pi x in long double, whose product rounds far below
// a double's ulp for |x| <= 10; and, since the reduction is exact, periodic
// bit for bit far out (a plain sin(pi * x) is not).
template <class T>
void check_sinpi_cospi()
{
    for (int i = -400; i <= 400; ++i) {
        // The steps of 1/64 are exact in binary and most of those of 1/40 are not, so both exact
        // and rounded arguments are tried, up to 10 in size.
        for (const T x : {T(i) / T(40), T(i) / T(64)}) {
            const long double sl = std::sin(3.141592653589793238462643383279502884L * x);
            const long double cl = std::cos(3.141592653589793238462643383279502884L * x);
            // Near a zero the rounding of pi dominates the reference: at x = 1 it yields a tiny
            // nonzero number where the true value is 0, so an ulp distance would mean nothing
            // there.
            if (std::fabs(sl) > 1e-6L) ASSERT_LE(ulps_apart(sinpi_of(x), T(sl)), 1) << "sinpi(" << x << ")";
            if (std::fabs(cl) > 1e-6L) ASSERT_LE(ulps_apart(cospi_of(x), T(cl)), 1) << "cospi(" << x << ")";
        }
        const T x = T(i) / T(64);  // x + 2048 and x - 4096 are exact
        // Both shifts are multiples of the period 2, so the true values are the same as at x.
        for (const T far : {x + T(2048), x - T(4096)}) {
            // At x = -1, for example, x + 2048 is positive, so the two zeros can differ in sign.
            // They compare equal as numbers but not as bits.
            if (sinpi_of(x) == 0)  // a zero takes its argument's sign
                ASSERT_EQ(sinpi_of(far), T(0)) << "sinpi(" << far << ")";
            else
                ASSERT_EQ(dztest::bits_of(sinpi_of(far)), dztest::bits_of(sinpi_of(x))) << "sinpi(" << far << ")";
            ASSERT_EQ(dztest::bits_of(cospi_of(far)), dztest::bits_of(cospi_of(x))) << "cospi(" << far << ")";
        }
    }
}

TEST(DeviceMath, InversesAreWithinAnUlpOfTheirRoots)
{
    check_inverses_bracket_their_roots<float>();
    check_inverses_bracket_their_roots<double>();
}

TEST(DeviceMath, SinpiAndCospiAgainstLongDouble)
{
    check_sinpi_cospi<float>();
    check_sinpi_cospi<double>();
}

// The edges: exact zeros with their signs, poles, NaN outside the domains,
// and norms of infinite and NaN arguments.
TEST(DeviceMath, SpecialFunctionsAtTheEdges)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    struct Case {
        const char* what;
        double got, want;
    };
    // The signs of the zeros are part of the expectation. For the norms an infinite argument wins
    // over a NaN, giving inf or a reciprocal of 0, while a NaN without an infinity gives NaN.
    // 1e300 is an even integer, hence the cosine of 1, and erfcx(-30) is about 2 * exp(900), which
    // overflows.
    const Case cases[] = {
        {"sinpi(3)", sinpi(3.0), 0.0},          {"sinpi(-3)", sinpi(-3.0), -0.0},
        {"sinpi(-0)", sinpi(-0.0), -0.0},       {"sinpi(1.5)", sinpi(1.5), -1.0},
        {"sinpi(-2.5)", sinpi(-2.5), -1.0},     {"cospi(0.5)", cospi(0.5), 0.0},
        {"cospi(-1.5)", cospi(-1.5), 0.0},      {"cospi(3)", cospi(3.0), -1.0},
        {"cospi(1e300)", cospi(1e300), 1.0},    {"sinpi(inf)", sinpi(inf), nan},
        {"erfinv(1)", erfinv(1.0), inf},        {"erfinv(-1)", erfinv(-1.0), -inf},
        {"erfinv(-0)", erfinv(-0.0), -0.0},     {"erfinv(1.5)", erfinv(1.5), nan},
        {"erfcinv(0)", erfcinv(0.0), inf},      {"erfcinv(2)", erfcinv(2.0), -inf},
        {"erfcinv(1)", erfcinv(1.0), 0.0},      {"erfcinv(-1)", erfcinv(-1.0), nan},
        {"normcdfinv(0)", normcdfinv(0.0), -inf}, {"normcdfinv(1)", normcdfinv(1.0), inf},
        {"normcdfinv(0.5)", normcdfinv(0.5), 0.0}, {"normcdf(-inf)", normcdf(-inf), 0.0},
        {"erfcx(inf)", erfcx(inf), 0.0},        {"erfcx(-inf)", erfcx(-inf), inf},
        {"erfcx(-30)", erfcx(-30.0), inf},      {"norm3d(inf, nan, 1)", norm3d(inf, nan, 1.0), inf},
        {"rnorm3d(1, -inf, nan)", rnorm3d(1.0, -inf, nan), 0.0}, {"norm4d(nan, 1, 1, 1)", norm4d(nan, 1.0, 1.0, 1.0), nan},
        {"rhypot(0, 0)", rhypot(0.0, 0.0), inf}, {"cyl_bessel_i1(-0)", cyl_bessel_i1(-0.0), -0.0},
        {"cyl_bessel_i0(800)", cyl_bessel_i0(800.0), inf},
    };
    for (const Case& c : cases) {
        // A NaN equals nothing and can have many bit patterns, so it is tested by kind.
        if (std::isnan(c.want)) {
            EXPECT_TRUE(std::isnan(c.got)) << c.what << " = " << c.got;
        } else {
            // Comparing bits tells -0.0 from 0.0, which == does not.
            EXPECT_EQ(dztest::bits_of(c.got), dztest::bits_of(c.want)) << c.what << " = " << c.got;
        }
    }
    // The table above calls the double functions; these lines give the float forms a few edges of
    // their own.
    EXPECT_EQ(dztest::bits_of(sinpif(-4.0f)), dztest::bits_of(-0.0f));
    EXPECT_EQ(erfinvf(1.0f), std::numeric_limits<float>::infinity());
    EXPECT_EQ(normcdfinvf(0.0f), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(erfcxf(100.0f), float(0.005641613782989433L));  // the series' region
}
#endif

}  // namespace
