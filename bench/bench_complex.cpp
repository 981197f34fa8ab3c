// Complex product, quotient, exp and log against std::complex and a
// hand-written inline version of the same formula, over a million operands.
#include "bench_common.hpp"

#include <daziduza2/revov_comp128.hpp>
#include <daziduza2/revov_comp64.hpp>

#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>

using namespace davorav;

namespace {

// An aggregate without constructors: the braces in hand() and in the formulas below fill re and im
// directly, and a vector of results starts out zeroed.
template <class R>
struct plain {
    R re, im;
};

template <class T, class R, class Make>
const std::vector<T>& operands(Make make)
{
    // Built on the first call for each combination of T, R and Make and kept until exit; a later
    // call returns the same vector and ignores its make. The benchmarks pass it as an argument, so
    // filling it is over before the timed loop starts.
    static const std::vector<T> in = [&] {
        // The fixed seed gives all three number types of one R the same values. Scalars 2i and
        // 2i+1 become the real and imaginary parts of operand i: operand 3 is made from v[6] and
        // v[7].
        const std::vector<R> v = bench::values<R>(2 * std::size_t(bench::kOperands), 5);
        std::vector<T> out;
        out.reserve(bench::kOperands);
        for (std::size_t i = 0; i < std::size_t(bench::kOperands); ++i) out.push_back(make(v[2 * i], v[2 * i + 1]));
        return out;
    }();
    return in;
}

template <class R>
const std::vector<cmp::cucomp<R>>& ours()
{
    return operands<cmp::cucomp<R>, R>([](R a, R b) { return cmp::cucomp<R>::make(a, b); });
}
template <class R>
const std::vector<std::complex<R>>& standard()
{
    return operands<std::complex<R>, R>([](R a, R b) { return std::complex<R>(a, b); });
}
template <class R>
const std::vector<plain<R>>& hand()
{
    return operands<plain<R>, R>([](R a, R b) { return plain<R>{a, b}; });
}

// ---- hand-written: the library's formulas on a plain struct
template <class R>
inline plain<R> hand_mul(const plain<R>& a, const plain<R>& b)
{
    // For (1+2i)(3+4i) this gives 3 - 8 = -5 and 6 + 4 = 10.
    return {a.re * b.re - a.im * b.im, a.im * b.re + b.im * a.re};
}
template <class R>
inline plain<R> hand_div(const plain<R>& a, const plain<R>& b)
{
    const R d = b.re * b.re + b.im * b.im;
    // A zero divisor, or a NaN in d, fails this comparison and yields infinity in both parts. For
    // (1+2i)/(3+4i), d is 25 and the result is 11/25 = 0.44 and 2/25 = 0.08.
    if (d > 0) return {(b.re * a.re + b.im * a.im) / d, (a.im * b.re - b.im * a.re) / d};
    return {R(INFINITY), R(INFINITY)};
}
template <class R>
inline plain<R> hand_exp(const plain<R>& z)
{
    R s, c;
    detail::real_sincos(z.im, &s, &c);
    const R e = detail::real_exp(z.re);
    return {e * c, e * s};
}
template <class R>
inline plain<R> hand_log(const plain<R>& z)
{
    const R m = detail::real_sqrt(z.re * z.re + z.im * z.im);
    // The real part goes first, unlike in atan2. The arguments are doubles even when R is float,
    // so the float benchmark also pays for the conversions.
    return {detail::real_log(m), R(davorav::arg(double(z.re), double(z.im)))};
}

template <class R>
void Mul_daziduza2(benchmark::State& s) { bench::binary(s, ours<R>(), [](const auto& a, const auto& b) { return a * b; }); }
template <class R>
void Mul_std(benchmark::State& s) { bench::binary(s, standard<R>(), [](const auto& a, const auto& b) { return a * b; }); }
template <class R>
void Mul_hand(benchmark::State& s) { bench::binary(s, hand<R>(), [](const auto& a, const auto& b) { return hand_mul(a, b); }); }
// binary pairs element i with i ^ 1, so neighbours are divided both ways: operand 0 by operand 1,
// then 1 by 0.
template <class R>
void Div_daziduza2(benchmark::State& s) { bench::binary(s, ours<R>(), [](const auto& a, const auto& b) { return a / b; }); }
template <class R>
void Div_std(benchmark::State& s) { bench::binary(s, standard<R>(), [](const auto& a, const auto& b) { return a / b; }); }
template <class R>
void Div_hand(benchmark::State& s) { bench::binary(s, hand<R>(), [](const auto& a, const auto& b) { return hand_div(a, b); }); }
template <class R>
void Exp_daziduza2(benchmark::State& s) { bench::unary(s, ours<R>(), [](const auto& a) { return cmp::exp(a); }); }
template <class R>
void Exp_std(benchmark::State& s) { bench::unary(s, standard<R>(), [](const auto& a) { return std::exp(a); }); }
template <class R>
void Exp_hand(benchmark::State& s) { bench::unary(s, hand<R>(), [](const auto& a) { return hand_exp(a); }); }
template <class R>
void Log_daziduza2(benchmark::State& s) { bench::unary(s, ours<R>(), [](const auto& a) { return cmp::log(a); }); }
template <class R>
void Log_std(benchmark::State& s) { bench::unary(s, standard<R>(), [](const auto& a) { return std::log(a); }); }
template <class R>
void Log_hand(benchmark::State& s) { bench::unary(s, hand<R>(), [](const auto& a) { return hand_log(a); }); }

}  // namespace

// Registers the double version, then the float one. The last line has no semicolon because the
// place of use supplies it.
#define DAZIDUZA2_BOTH(fn)          \
    BENCHMARK_TEMPLATE(fn, double); \
    BENCHMARK_TEMPLATE(fn, float)

DAZIDUZA2_BOTH(Mul_daziduza2);
DAZIDUZA2_BOTH(Mul_hand);
DAZIDUZA2_BOTH(Mul_std);
DAZIDUZA2_BOTH(Div_daziduza2);
DAZIDUZA2_BOTH(Div_hand);
DAZIDUZA2_BOTH(Div_std);
DAZIDUZA2_BOTH(Exp_daziduza2);
DAZIDUZA2_BOTH(Exp_hand);
DAZIDUZA2_BOTH(Exp_std);
DAZIDUZA2_BOTH(Log_daziduza2);
DAZIDUZA2_BOTH(Log_hand);
DAZIDUZA2_BOTH(Log_std);

BENCHMARK_MAIN();
