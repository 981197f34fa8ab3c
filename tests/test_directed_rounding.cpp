// CUDA's arithmetic and conversion intrinsics rounded toward zero, down and
// up (_rz, _rd, _ru) and to nearest (_rn): hand-worked cases in a kernel on
// both backends, and on the cpu backend random and edge operands against the
// processor's own rounding modes.
#include "test_support.hpp"
#include "directed_rounding_cases.hpp"
#include "reciprocal_root_cases.hpp"

#include <daziduza2/launch.hpp>

#include <array>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace {

__global__ void rounding_cases_kf(unsigned long long* out, float third_f, double third_d)
{
    directed_rounding_results(out, third_f, third_d);
}

TEST(DirectedRounding, HandWorkedCasesInAKernel)
{
    DZ_REQUIRE_DEVICE();
    dztest::device_buffer<unsigned long long> out(std::vector<unsigned long long>(kDirectedRoundingCount, 0xdeadull));
    // 1/3 comes in as an operand, so that no compiler folds the cases that use it.
    davorav::launch(rounding_cases_kf, dim3(1), dim3(1), out.ptr, 1.0f / 3.0f, 1.0 / 3.0);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    std::vector<unsigned long long> got;
    out.read(got);
    for (int k = 0; k < kDirectedRoundingCount; ++k) {
        const directed_rounding_case& c = kDirectedRoundingCases[k];
        EXPECT_EQ(got[std::size_t(k)], c.bits) << c.what << std::hex << ": 0x" << got[std::size_t(k)] << " against 0x" << c.bits;
    }
}

// Whether a float y is 1/sqrt(x) rounded to nearest, by exact integer
// arithmetic: the exact value lies strictly between the midpoints of y and
// its neighbours, that is m_hi^2 x > 1 > m_lo^2 x (no midpoint is ever hit:
// it would make m^2 x = 1 for an m with more than one significant bit).
int compare_square_times_with_one(double m, double x)  // sign of m^2 x - 1
{
    int em = 0, ex = 0;
    const double fm = std::frexp(m, &em), fx = std::frexp(x, &ex);
    const auto mi = static_cast<unsigned __int128>(fm * 0x1p26), xi = static_cast<unsigned __int128>(fx * 0x1p24);
    const int k = -(2 * (em - 26) + (ex - 24));  // m^2 x = mi^2 xi 2^-k
    if (k < 0) return 1;
    if (k >= 127) return -1;
    const unsigned __int128 p = mi * mi * xi, one = static_cast<unsigned __int128>(1) << k;
    return p > one ? 1 : p < one ? -1 : 0;
}

bool is_reciprocal_root_rounded(float x, float y)
{
    const double hi = (double(y) + double(std::nextafter(y, INFINITY))) / 2;
    const double lo = (double(y) + double(std::nextafter(y, 0.0f))) / 2;
    return compare_square_times_with_one(hi, double(x)) > 0 && compare_square_times_with_one(lo, double(x)) < 0;
}

__global__ void reciprocal_roots_kf(const float* in, float* out, int n)
{
    const int i = int(blockIdx.x * blockDim.x + threadIdx.x);
    if (i < n) out[i] = __frsqrt_rn(in[i]);
}

TEST(DirectedRounding, ReciprocalRootIsCorrectlyRounded)
{
    DZ_REQUIRE_DEVICE();
    std::vector<float> x;
    for (unsigned bits : kReciprocalRootCases) {
        float v;
        std::memcpy(&v, &bits, sizeof v);
        x.push_back(v);
    }
    const int n = int(x.size());
    dztest::device_buffer<float> in(x), out(std::vector<float>(x.size(), 0.0f));
    davorav::launch(reciprocal_roots_kf, dim3(1), dim3(64), in.ptr, out.ptr, n);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    std::vector<float> y;
    out.read(y);
    for (int i = 0; i < n; ++i) {
        const float v = x[std::size_t(i)], r = y[std::size_t(i)];
        if (std::isnan(v) || v < 0) EXPECT_TRUE(std::isnan(r)) << v;
        else if (v == 0) EXPECT_EQ(r, std::copysign(INFINITY, v)) << v;  // rsqrt(-0) is -inf
        else if (std::isinf(v)) EXPECT_EQ(dztest::bits_of(r), 0u);
        else EXPECT_TRUE(is_reciprocal_root_rounded(v, r)) << std::hexfloat << v << " gave " << r;
    }
#if defined(DAZIDUZA2_BACKEND_CPU)
    // Every third float of [1, 4): the two binades that scaling by 4
    // repeats, since a double root and quotient scale exactly.
    int wrong = 0;
    for (float v = 1.0f; v < 4.0f; v = std::nextafter(std::nextafter(std::nextafter(v, 8.0f), 8.0f), 8.0f))
        wrong += !is_reciprocal_root_rounded(v, __frsqrt_rn(v));
    EXPECT_EQ(wrong, 0);
    // The check itself tells a float root apart.
    EXPECT_FALSE(is_reciprocal_root_rounded(0x1.fffffcp+1f, 0.5f));
#endif
}

#if defined(DAZIDUZA2_BACKEND_CPU)

// The processor's own rounding, set through the C library: the operands and
// the result are volatile, so the operation stays between the mode changes.
struct hardware_mode {
    explicit hardware_mode(int mode) { std::fesetround(mode); }
    ~hardware_mode() { std::fesetround(FE_TONEAREST); }
};

const int kModes[] = {FE_TONEAREST, FE_TOWARDZERO, FE_DOWNWARD, FE_UPWARD};
const char* const kModeNames[] = {"_rn", "_rz", "_rd", "_ru"};

template <class T>
bool same_result(T a, T b)
{
    return (a != a && b != b) || dztest::bits_of(a) == dztest::bits_of(b);  // NaN payloads are not promised
}

template <class T>
T from_bits(unsigned long long u)
{
    T x;
    if constexpr (sizeof(T) == 4) {
        const unsigned v = unsigned(u);
        std::memcpy(&x, &v, 4);
    } else {
        std::memcpy(&x, &u, 8);
    }
    return x;
}

// Operands of every kind: random bits (every exponent, subnormals,
// infinities, NaNs), values near 1, near overflow and near the subnormals,
// the special values, and pairs chosen to cancel or to fall on ties.
template <class T>
std::vector<T> operands(std::mt19937_64& g, std::size_t count)
{
    using limits = std::numeric_limits<T>;
    const T special[] = {T(0), -T(0), T(1), -T(1), T(3), limits::infinity(), -limits::infinity(), limits::quiet_NaN(),
                         limits::max(), -limits::max(), limits::min(), -limits::min(), limits::denorm_min(),
                         -limits::denorm_min(), T(0.5), limits::epsilon()};
    std::vector<T> v(std::begin(special), std::end(special));
    std::uniform_int_distribution<int> kind(0, 5);
    std::uniform_real_distribution<double> unit(1.0, 2.0);
    const int digits = limits::digits, emax = limits::max_exponent, emin = limits::min_exponent;
    std::uniform_int_distribution<int> near_one(-digits - 4, digits + 4), anywhere(emin - digits, emax);
    while (v.size() < count) {
        const T m = T(unit(g));
        const T sign = (g() & 1) ? T(1) : T(-1);
        switch (kind(g)) {
        case 0: v.push_back(from_bits<T>(g())); break;
        case 1: v.push_back(sign * std::ldexp(m, near_one(g))); break;
        case 2: v.push_back(sign * std::ldexp(m, emax - 1 - int(g() % 4))); break;
        case 3: v.push_back(sign * std::ldexp(m, emin - int(g() % (digits + 8)))); break;
        case 4: v.push_back(sign * std::ldexp(m, anywhere(g))); break;
        default: v.push_back(sign * std::ldexp(T(1 + g() % 64), near_one(g))); break;  // few significant bits
        }
    }
    return v;
}

// Each case's operands in every mode: ours(mode number, x, y, z) against
// theirs(x, y, z) computed under the processor's rounding mode.
template <class T>
using operand_triples = std::vector<std::array<T, 3>>;

template <class T, class Ours, class Theirs>
void sweep(const char* name, const operand_triples<T>& cases, Ours ours, Theirs theirs)
{
    for (int m = 0; m < 4; ++m) {
        std::vector<T> want(cases.size());
        {
            hardware_mode mode(kModes[m]);
            for (std::size_t i = 0; i < cases.size(); ++i) {
                volatile T x = cases[i][0], y = cases[i][1], z = cases[i][2];
                volatile T r = theirs(x, y, z);
                want[i] = r;
            }
        }
        int failures = 0;
        for (std::size_t i = 0; i < cases.size() && failures < 5; ++i) {
            const T got = ours(m, cases[i][0], cases[i][1], cases[i][2]);
            if (!same_result(got, want[i])) {
                ++failures;
                ADD_FAILURE() << name << kModeNames[m] << std::hexfloat << " of " << cases[i][0] << ", " << cases[i][1] << ", "
                              << cases[i][2] << " gave " << got << " against " << want[i];
            }
        }
    }
}

// Pairs of operands, every fourth one cancelling or nearly (b near -a), and
// for the fused forms a third operand that nearly cancels every other product.
template <class T>
operand_triples<T> triples(std::size_t count)
{
    std::mt19937_64 g(count + sizeof(T));
    const std::vector<T> a = operands<T>(g, count), b = operands<T>(g, count), c = operands<T>(g, count);
    const T eps = std::numeric_limits<T>::epsilon();
    operand_triples<T> cases(count);
    for (std::size_t i = 0; i < count; ++i) {
        cases[i] = {a[i], b[i], c[i]};
        if (i % 4 == 0) cases[i][1] = -a[i] * (T(1) + T(int(g() % 9) - 4) * eps);
        if (i % 2 == 1) cases[i][2] = -(a[i] * b[i]) * (T(1) + T(int(g() % 9) - 4) * eps);
    }
    return cases;
}

// An intrinsic of each mode under one call, by mode number.
#define DZ_BY_MODE(T, name, args)                                                             \
    [](int m, T x, T y, T z) {                                                                \
        (void)y, (void)z;                                                                     \
        return m == 0 ? name##_rn args : m == 1 ? name##_rz args : m == 2 ? name##_rd args : name##_ru args; \
    }

template <class T>
void sweep_arithmetic(const operand_triples<T>& cases)
{
    constexpr bool is_float = sizeof(T) == 4;
    if constexpr (is_float) {
        sweep("__fadd", cases, DZ_BY_MODE(float, __fadd, (x, y)), [](float x, float y, float) { return x + y; });
        sweep("__fsub", cases, DZ_BY_MODE(float, __fsub, (x, y)), [](float x, float y, float) { return x - y; });
        sweep("__fmul", cases, DZ_BY_MODE(float, __fmul, (x, y)), [](float x, float y, float) { return x * y; });
        sweep("__fdiv", cases, DZ_BY_MODE(float, __fdiv, (x, y)), [](float x, float y, float) { return x / y; });
        sweep("__frcp", cases, DZ_BY_MODE(float, __frcp, (x)), [](float x, float, float) { return 1.0f / x; });
        sweep("__fsqrt", cases, DZ_BY_MODE(float, __fsqrt, (x)), [](float x, float, float) { return std::sqrt(x); });
        sweep("__fmaf", cases, DZ_BY_MODE(float, __fmaf, (x, y, z)), [](float x, float y, float z) { return std::fma(x, y, z); });
    } else {
        sweep("__dadd", cases, DZ_BY_MODE(double, __dadd, (x, y)), [](double x, double y, double) { return x + y; });
        sweep("__dsub", cases, DZ_BY_MODE(double, __dsub, (x, y)), [](double x, double y, double) { return x - y; });
        sweep("__dmul", cases, DZ_BY_MODE(double, __dmul, (x, y)), [](double x, double y, double) { return x * y; });
        sweep("__ddiv", cases, DZ_BY_MODE(double, __ddiv, (x, y)), [](double x, double y, double) { return x / y; });
        sweep("__drcp", cases, DZ_BY_MODE(double, __drcp, (x)), [](double x, double, double) { return 1.0 / x; });
        sweep("__dsqrt", cases, DZ_BY_MODE(double, __dsqrt, (x)), [](double x, double, double) { return std::sqrt(x); });
        sweep("__fma", cases, DZ_BY_MODE(double, __fma, (x, y, z)), [](double x, double y, double z) { return std::fma(x, y, z); });
    }
}

TEST(DirectedRounding, ArithmeticMatchesTheProcessorsRoundingModes)
{
    sweep_arithmetic(triples<float>(100000));
    sweep_arithmetic(triples<double>(100000));
}

// Integers of every length to float and double, and doubles to float, in
// every mode, against the processor's conversions.
template <class To, class From, class Ours>
void sweep_conversion(const char* name, const std::vector<From>& values, Ours ours)
{
    for (int m = 0; m < 4; ++m) {
        std::vector<To> want(values.size());
        {
            hardware_mode mode(kModes[m]);
            for (std::size_t i = 0; i < values.size(); ++i) {
                volatile From x = values[i];
                volatile To r = To(x);
                want[i] = r;
                // x86-64 converts unsigned 64-bit integers by a subtraction
                // where a compiler chooses to, which rounding down turns
                // into -0; an integer 0 is +0 in every mode.
                if (std::is_integral_v<From> && want[i] == 0) want[i] = To(0);
            }
        }
        int failures = 0;
        for (std::size_t i = 0; i < values.size() && failures < 5; ++i) {
            const To got = ours(m, values[i]);
            if (!same_result(got, want[i])) {
                ++failures;
                ADD_FAILURE() << name << kModeNames[m] << "(" << std::hexfloat << values[i] << ") gave " << got << " against "
                              << want[i];
            }
        }
    }
}

template <class I>
std::vector<I> integers(std::mt19937_64& g, std::size_t count)
{
    std::vector<I> v = {std::numeric_limits<I>::min(), std::numeric_limits<I>::max(), I(0), I(1), I(16777217)};
    while (v.size() < count) {
        const std::uint64_t magnitude = g() >> (g() % 64);
        v.push_back(I((g() & 1) ? magnitude : 0 - magnitude));  // modular, so no signed overflow
    }
    return v;
}

#define DZ_CONVERSION_BY_MODE(From, name) \
    [](int m, From x) { return m == 0 ? name##_rn(x) : m == 1 ? name##_rz(x) : m == 2 ? name##_rd(x) : name##_ru(x); }

TEST(DirectedRounding, ConversionsMatchTheProcessorsRoundingModes)
{
    std::mt19937_64 g(7);
    const std::size_t n = 100000;
    const auto ints = integers<int>(g, n);
    const auto uints = integers<unsigned int>(g, n);
    const auto lls = integers<long long>(g, n);
    const auto ulls = integers<unsigned long long>(g, n);
    sweep_conversion<float>("__int2float", ints, DZ_CONVERSION_BY_MODE(int, __int2float));
    sweep_conversion<float>("__uint2float", uints, DZ_CONVERSION_BY_MODE(unsigned int, __uint2float));
    sweep_conversion<float>("__ll2float", lls, DZ_CONVERSION_BY_MODE(long long, __ll2float));
    sweep_conversion<float>("__ull2float", ulls, DZ_CONVERSION_BY_MODE(unsigned long long, __ull2float));
    sweep_conversion<double>("__ll2double", lls, DZ_CONVERSION_BY_MODE(long long, __ll2double));
    sweep_conversion<double>("__ull2double", ulls, DZ_CONVERSION_BY_MODE(unsigned long long, __ull2double));
    // Doubles anywhere, and across float's overflow and subnormal ranges.
    std::vector<double> doubles = operands<double>(g, n);
    std::uniform_real_distribution<double> unit(1.0, 2.0);
    for (int e = -160; e <= 130; ++e)
        for (int k = 0; k < 40; ++k) doubles.push_back(((k & 1) ? -1 : 1) * std::ldexp(unit(g), e));
    sweep_conversion<float>("__double2float", doubles, DZ_CONVERSION_BY_MODE(double, __double2float));
}

#endif  // DAZIDUZA2_BACKEND_CPU

}  // namespace
