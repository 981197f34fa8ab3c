// Prints the replay cases: for each kernel of replay_kernels.cu, its buffers
// before the launch and what they must hold after it, as the host predicts:
//   <kernel> <exact|ulps=N> <type>:<before,...>:<after,...|*> ...
// with every value a hexadecimal bit pattern.
#include <daziduza2/daziduza2.hpp>

#include "../directed_rounding_cases.hpp"
#include "../fp8_cases.hpp"
#include "../half_division_cases.hpp"
#include "../integer_cases.hpp"
#include "../reciprocal_root_cases.hpp"
#include "../simd_cases.hpp"

#include <cfenv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using davorav::cmp::cucomp128;
using davorav::cmp::cucomp64;
namespace predict = davorav::device_results;

template <class T>
std::string hex_list(const std::vector<T>& values)
{
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &values[i], sizeof(T));
        char word[24];
        std::snprintf(word, sizeof word, "%s%" PRIx64, i ? "," : "", bits);
        out += word;
    }
    return out;
}

template <class T>
const char* type_name()
{
    if (std::is_same_v<T, float>) return "f32";
    if (std::is_same_v<T, double>) return "f64";
    if (sizeof(T) == 2) return "f16";  // a half's bits
    return sizeof(T) == 4 ? "b32" : "b64";
}

template <class T>
std::string buffer(const std::vector<T>& before, const std::vector<T>& after)
{
    return std::string(type_name<T>()) + ":" + hex_list(before) + ":" + (after.empty() ? "*" : hex_list(after));
}

void line(const char* kernel, const char* tolerance, const std::string& a, const std::string& b, const std::string& c = "")
{
    std::printf("%s %s %s %s%s%s\n", kernel, tolerance, a.c_str(), b.c_str(), c.empty() ? "" : " ", c.c_str());
}

// One thread's place in a launch of blocks of `threads` threads, as the
// replay's special registers.
std::string place(unsigned block, unsigned thread, unsigned threads, unsigned blocks)
{
    char text[96];
    std::snprintf(text, sizeof text, "@%%tid.x=%u,%%ctaid.x=%u,%%ntid.x=%u,%%nctaid.x=%u", thread, block, threads, blocks);
    return text;
}

// The buffer drivers' per-thread loops: for chosen threads of a launch of 4
// blocks of 32 over 1000 elements, what that thread writes and nothing else.
void driver_cases(std::mt19937_64& rng)
{
    constexpr unsigned kThreads = 32, kBlocks = 4, kStride = kThreads * kBlocks;
    constexpr int kN = 1000;
    const unsigned places[][2] = {{0, 0}, {0, 5}, {1, 31}, {3, 17}, {3, 31}};
    std::vector<float> data(kN);
    std::vector<double> data_d(kN);
    std::uniform_real_distribution<double> unit(-1, 1);
    for (int i = 0; i < kN; ++i) {
        data_d[std::size_t(i)] = std::ldexp(unit(rng), int(rng() % 40) - 20);  // sums that round at every step
        data[std::size_t(i)] = float(data_d[std::size_t(i)]);
    }
    // Bounds meet NaNs first and later, and signed zeros.
    std::vector<float> bounded = data;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    bounded[5] = nan;
    bounded[5 + 2 * kStride] = nan;
    bounded[49 + kStride] = nan;
    bounded[113] = -0.0f;
    bounded[113 + kStride] = 0.0f;
    std::vector<int> seeds32(kStride);
    std::vector<long> seeds64(kStride);
    for (unsigned g = 0; g < kStride; ++g) seeds32[g] = int(rng() & 0x7fffffff), seeds64[g] = long(rng() % 4294967294u);
    const std::vector<int> n = {kN};
    const float poison = -7.0f;
    for (const auto& at : places) {
        const std::string where = place(at[0], at[1], kThreads, kBlocks);
        const unsigned gid = at[0] * kThreads + at[1];
        std::vector<int> mine;  // the thread's elements, in its order
        for (unsigned i = gid; i < unsigned(kN); i += kStride) mine.push_back(int(i));
        const auto row = [&](const std::string& tail) { return where + " " + tail; };

        std::vector<float> filled(kN, poison);
        for (int i : mine) filled[std::size_t(i)] = 2.5f;
        std::printf("replay_dbuff_setall exact %s\n", row(buffer<float>(std::vector<float>(kN, poison), filled) + " " +
                                                          buffer<int>(n, {}) + " " + buffer<float>({2.5f}, {})).c_str());

        float sum = 0;
        double sum_d = 0;
        for (int i : mine) sum = sum + data[std::size_t(i)], sum_d = sum_d + data_d[std::size_t(i)];
        std::vector<float> slots(kStride, poison);
        std::vector<double> slots_d(kStride, double(poison));
        std::vector<float> want = slots;
        std::vector<double> want_d = slots_d;
        want[gid] = sum;
        want_d[gid] = sum_d;
        std::printf("replay_dbuff_sum exact %s\n",
                    row(buffer<float>(data, {}) + " " + buffer<int>(n, {}) + " " + buffer<float>(slots, want)).c_str());
        std::printf("replay_dbuff_sum_double exact %s\n",
                    row(buffer<double>(data_d, {}) + " " + buffer<int>(n, {}) + " " + buffer<double>(slots_d, want_d)).c_str());

        float mx = bounded[std::size_t(mine[0])], mn = mx;
        for (int i : mine) {
            const float x = bounded[std::size_t(i)];
            mx = x > mx ? x : mx;
            mn = x < mn ? x : mn;
        }
        std::vector<float> maxima = slots, minima = slots;
        maxima[gid] = mx;
        minima[gid] = mn;
        std::printf("replay_dbuff_minmax exact %s\n", row(buffer<float>(bounded, {}) + " " + buffer<int>(n, {}) + " " +
                                                         buffer<float>(slots, maxima) + " " + buffer<float>(slots, minima)).c_str());

        // The fills' documented draws: the thread's seed drawn from in turn.
        std::vector<float> drawn32(kN, poison), drawn64(kN, poison);
        int s32 = seeds32[gid];
        long s64 = seeds64[gid];
        for (int i : mine) drawn32[std::size_t(i)] = davorav::dpr32_randf(&s32), drawn64[std::size_t(i)] = davorav::dpr64_randf(&s64);
        std::printf("replay_dbuff_rand_dpr32 exact %s\n", row(buffer<float>(std::vector<float>(kN, poison), drawn32) + " " +
                                                             buffer<int>(n, {}) + " " + buffer<int>(seeds32, {})).c_str());
        std::printf("replay_dbuff_rand_dpr64 exact %s\n", row(buffer<float>(std::vector<float>(kN, poison), drawn64) + " " +
                                                             buffer<int>(n, {}) + " " + buffer<long>(seeds64, {})).c_str());
    }
}


// The seven operations of directed_arithmetic_results in one precision,
// rounded in the processor's current mode: the operands and results are
// volatile, so each operation stays between the mode changes around it.
template <class T>
void operations_in_current_mode(T x, T y, T z, std::vector<T>& out)
{
    volatile T a = x, b = y, c = z, r;
    r = a + b, out.push_back(T(r));
    r = a - b, out.push_back(T(r));
    r = a * b, out.push_back(T(r));
    r = a / b, out.push_back(T(r));
    r = T(1) / a, out.push_back(T(r));
    r = std::sqrt(T(a)), out.push_back(T(r));
    r = std::fma(T(a), T(b), T(c)), out.push_back(T(r));
}

// Each arithmetic intrinsic computed by the processor in the intrinsic's
// rounding mode, in the kernel's order: by operation, then mode.
template <class T>
std::vector<T> predict_directed(T a, T b, T c)
{
    const int modes[] = {FE_TONEAREST, FE_TOWARDZERO, FE_DOWNWARD, FE_UPWARD};
    std::vector<T> by_mode[4];
    for (int m = 0; m < 4; ++m) {
        std::fesetround(modes[m]);
        operations_in_current_mode(a, b, c, by_mode[m]);
    }
    std::fesetround(FE_TONEAREST);
    std::vector<T> out;
    for (std::size_t op = 0; op < by_mode[0].size(); ++op)
        for (int m = 0; m < 4; ++m) out.push_back(by_mode[m][op]);
    return out;
}
}  // namespace

int main(int argc, char** argv)
{
    const int random_cases = argc > 1 ? std::atoi(argv[1]) : 300;
    std::mt19937_64 rng(20261222);
    const float fnan = std::numeric_limits<float>::quiet_NaN(), finf = std::numeric_limits<float>::infinity();
    const double dnan = std::numeric_limits<double>::quiet_NaN(), dinf = std::numeric_limits<double>::infinity();

    // Floats over many magnitudes, with the special values first.
    std::vector<float> specials_f = {0.0f, -0.0f, 1.0f, 2.0f, 2345.0f, 12345.0f, 1e9f, 9999.999f, 10000.0f, 0.5f,
                                     -3.25f, 1e-40f, 3.4028235e38f, finf, -finf, fnan};
    auto random_float = [&]() {
        std::uniform_int_distribution<int> exponent(-20, 40);
        std::uniform_real_distribution<float> mantissa(-1, 1);
        return std::ldexp(mantissa(rng), exponent(rng));
    };
    std::vector<float> floats = specials_f;
    for (int k = 0; k < random_cases; ++k) floats.push_back(random_float());
    for (std::size_t k = 0; k < floats.size(); ++k) {
        const float x = floats[k], y = floats[(k * 7 + 3) % floats.size()], z = floats[(k * 13 + 5) % floats.size()];
        const float w = floats[(k * 5 + 1) % floats.size()];
        line("replay_fhash1d_su", "exact", buffer<float>({x}, {}), buffer<float>({0}, {predict::fhash1d_su(x)}));
        line("replay_fhash3d_su", "exact", buffer<float>({x, y, z}, {}),
             buffer<float>({0}, {predict::fhash3d_su(x, y, z)}));
        line("replay_fhash4d_su", "exact", buffer<float>({x, y, z, w}, {}),
             buffer<float>({0}, {predict::fhash4d_su(x, y, z, w)}));
    }
    line("replay_fhash3d_su", "exact", buffer<float>({0, 0, 0}, {}), buffer<float>({0}, {predict::fhash3d_su(0, 0, 0)}));
    for (std::size_t k = 0; k < floats.size(); k += 4)
        line("replay_fhash3d_su_called", "exact", buffer<float>({floats[k], floats[k / 2]}, {}),
             buffer<float>({0}, {predict::fhash3d_su(floats[k], floats[k / 2], floats[k])}));

    // Complex operands, including a zero divisor and the worked quotient.
    std::vector<std::vector<double>> complex_cases = {{0.1, 0.2, 0.3, 0.7}, {1, 1, 0, 0}, {1, -1, -0.0, 0.0},
                                                      {3, 4, 3, 4},       {1e300, 1e300, 1e-300, 1e300},
                                                      {dinf, 1, 2, 3},    {dnan, 0, 1, 1}, {-0.0, 0.0, 2, -2}};
    std::uniform_real_distribution<double> part(-1e3, 1e3);
    for (int k = 0; k < random_cases; ++k) complex_cases.push_back({part(rng), part(rng), part(rng), part(rng)});
    for (const auto& c : complex_cases) {
        const cucomp128 a = davorav::cmp::dtocomp(c[0], c[1]), b = davorav::cmp::dtocomp(c[2], c[3]);
        const cucomp128 p = predict::product(a, b), q = predict::quotient(a, b);
        line("replay_product128", "exact", buffer<double>(c, {}), buffer<double>({0, 0}, {p.re, p.im}));
        line("replay_quotient128", "exact", buffer<double>(c, {}), buffer<double>({0, 0}, {q.re, q.im}));
        line("replay_mag128", "exact", buffer<double>(c, {}), buffer<double>({0}, {predict::mag(a)}));
        const std::vector<float> cf = {float(c[0]), float(c[1]), float(c[2]), float(c[3])};
        const cucomp64 af = davorav::cmp::dtocomp64(cf[0], cf[1]), bf = davorav::cmp::dtocomp64(cf[2], cf[3]);
        const cucomp64 pf = predict::product(af, bf), qf = predict::quotient(af, bf);
        line("replay_product64", "exact", buffer<float>(cf, {}), buffer<float>({0, 0}, {pf.re, pf.im}));
        line("replay_quotient64", "exact", buffer<float>(cf, {}), buffer<float>({0, 0}, {qf.re, qf.im}));
        line("replay_mag64", "exact", buffer<float>(cf, {}), buffer<float>({0}, {predict::mag(af)}));
        // The angles go through the device's asin, acos and atan: a few ulps.
        double az = 0, el = 0;
        predict::get_azel(c[0], c[1], c[2], &az, &el);
        line("replay_arg", "ulps=4", buffer<double>({c[0], c[1]}, {}),
             buffer<double>({0}, {predict::arg(c[0], c[1])}));
        line("replay_get_azel", "ulps=4", buffer<double>({c[0], c[1], c[2]}, {}), buffer<double>({0, 0}, {az, el}));
    }
    for (const auto& [x, y] : std::vector<std::pair<double, double>>{{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, 1}, {-1, -1}, {0, 0}})
        line("replay_arg", "ulps=4", buffer<double>({x, y}, {}), buffer<double>({0}, {predict::arg(x, y)}));

    // The generators: the host functions are the device's, seed and draw.
    std::vector<int> seeds32 = {0, 1, -1, 133, 536870911, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()};
    std::vector<long> seeds64 = {0, 1, -1, 133, 4294967294L, 4294967295L, std::numeric_limits<long>::max(),
                                 std::numeric_limits<long>::min()};
    for (int k = 0; k < random_cases; ++k) {
        seeds32.push_back(int(rng()));
        seeds64.push_back(long(rng()));
    }
    for (int s : seeds32) {
        int next = s;
        const float draw = davorav::dpr32_randf(&next);
        line("replay_dpr32_randf", "exact", buffer<int>({s}, {next}), buffer<float>({0}, {draw}));
    }
    for (long s : seeds64) {
        long next = s;
        const double d = davorav::dpr64_randd(&next);
        line("replay_dpr64_randd", "exact", buffer<long>({s}, {next}), buffer<double>({0}, {d}));
        next = s;
        const float f = davorav::dpr64_randf(&next);
        line("replay_dpr64_randf", "exact", buffer<long>({s}, {next}), buffer<float>({0}, {f}));
    }
    // The fill's 32-bit step: where the +1 carries (1480282591), where the
    // halves sum to the modulus (3447778238), the ends, and random states.
    std::vector<unsigned> states = {0u, 1u, 1480282591u, 3447778238u, 4294967293u, 4294967294u};
    for (int k = 0; k < random_cases; ++k) states.push_back(unsigned(rng() % 4294967295u));
    for (unsigned s : states) {
        long next = long(s);
        const float f = davorav::dpr64_randf(&next);
        line("replay_dpr64_next_state", "exact", buffer<unsigned>({s}, {unsigned(next)}), buffer<float>({0}, {f}));
    }

    // The directed-rounding intrinsics: every result's bits as worked by hand.
    std::vector<unsigned long long> directed;
    for (const directed_rounding_case& c : kDirectedRoundingCases) directed.push_back(c.bits);
    line("replay_directed_rounding", "exact", buffer<float>({1.0f / 3.0f}, {}), buffer<double>({1.0 / 3.0}, {}),
         buffer<unsigned long long>(std::vector<unsigned long long>(directed.size(), 0), directed));
    // The rounded arithmetic: operands near 1, near overflow and the
    // subnormals, cancelling sums and fused terms, against the processor's
    // rounding modes. NaN results compare as NaN, whatever the payload.
    {
        const float fspecial[] = {1.0f, -1.0f, 0x1p-30f, 3.0f, 1e38f, 1e-42f, 0.0f, -0.0f, 65504.0f, 0.1f};
        const double dspecial[] = {1.0, -1.0, 0x1p-60, 3.0, 1e308, 5e-324, 0.0, -0.0, 1e-310, 0.1};
        std::uniform_int_distribution<int> fexp(-140, 127), dexp(-1070, 1023);
        std::uniform_real_distribution<double> mant(1.0, 2.0);
        for (int k = 0; k < random_cases / 3 + 20; ++k) {
            const auto pick_f = [&](int i) {
                return (k + i) % 3 == 0 ? fspecial[std::size_t(rng() % 10)] : float(std::ldexp(mant(rng), fexp(rng)) * ((rng() & 1) ? 1 : -1));
            };
            const auto pick_d = [&](int i) {
                return (k + i) % 3 == 0 ? dspecial[std::size_t(rng() % 10)] : std::ldexp(mant(rng), dexp(rng)) * ((rng() & 1) ? 1 : -1);
            };
            float fa = pick_f(0), fb = pick_f(1), fc = pick_f(2);
            double da = pick_d(0), db = pick_d(1), dc = pick_d(2);
            if (k % 4 == 1) fb = -fa * (1 + 0x1p-23f), db = -da * (1 + 0x1p-52);  // near cancellation
            if (k % 4 == 2) fc = -(fa * fb), dc = -(da * db);                      // the fused term cancels
            const std::vector<float> fwant = predict_directed(fa, fb, fc);
            const std::vector<double> dwant = predict_directed(da, db, dc);
            line("replay_directed_arithmetic", "exact", buffer<float>({fa, fb, fc}, {}), buffer<double>({da, db, dc}, {}),
                 buffer<float>(std::vector<float>(fwant.size(), 0), fwant) + " " +
                     buffer<double>(std::vector<double>(dwant.size(), 0), dwant));
        }
    }

    // The integer intrinsics at their edge cases, as their definitions give them.
    const std::vector<unsigned> integer_results(std::begin(kIntegerIntrinsicResults), std::end(kIntegerIntrinsicResults));
    line("replay_integer_intrinsics", "exact", buffer<unsigned>({0u}, {}),
         buffer<unsigned>(std::vector<unsigned>(integer_results.size(), 0), integer_results));

    // The SIMD intrinsics: the lanes' edges against each other, and random words.
    std::vector<unsigned> words = {0u, 1u, 0x7f7f7f7fu, 0x80808080u, 0xffffffffu, 0x7fff8000u, 0x80007fffu, 0x01ff807fu};
    const std::size_t edge_words = words.size();
    for (int k = 0; k < random_cases / 3; ++k) words.push_back(unsigned(rng()));
    for (std::size_t i = 0; i < words.size(); ++i)
        for (std::size_t j = 0; j < (i < edge_words ? edge_words : 2); ++j) {
            const unsigned a = words[i], b = i < edge_words ? words[j] : unsigned(rng()) ^ (j == 0 ? 0u : a);
            std::vector<unsigned> want;
            for (int f = 0; f < kSimdCount; ++f) want.push_back(simd_reference(f, a, b));
            line("replay_simd", "exact", buffer<unsigned>({a, b}, {}), buffer<unsigned>(std::vector<unsigned>(want.size(), 0), want));
        }

    // The reciprocal square root, correctly rounded (so for floats, the
    // double root and quotient rounded to float): the floats nearest to a
    // rounding boundary, the edges, and random floats.
    std::vector<float> radicands;
    for (unsigned bits : kReciprocalRootCases) {
        float x;
        std::memcpy(&x, &bits, sizeof x);
        radicands.push_back(x);
    }
    for (int k = 0; k < random_cases / 3; ++k) radicands.push_back(std::fabs(random_float()) * (k % 2 ? 1e-30f : 1e30f));
    for (float x : radicands)
        line("replay_frsqrt_rn", "exact", buffer<float>({x}, {}), buffer<float>({0}, {float(1.0 / std::sqrt(double(x)))}));

    // Half quotients, correctly rounded: the pairs nearest to a midpoint, also
    // scaled to other binades (the rounding depends on the significands
    // while the quotient is normal), and the edges.
    for (const auto& c : kHalfDivisionCases) {
        std::vector<std::pair<unsigned short, unsigned short>> pairs = {{c[0], c[1]}};
        if (c[0] >= 0x3c00 && c[0] < 0x4000 && c[1] >= 0x3c00 && c[1] < 0x4000)  // both in [1, 2)
            pairs.insert(pairs.end(), {{(unsigned short)(c[0] + (5 << 10)), (unsigned short)(c[1] - (4 << 10))},
                                       {(unsigned short)(c[0] - (7 << 10)), (unsigned short)(c[1] + (6 << 10))}});
        for (const auto& [x, y] : pairs)
            line("replay_hdiv", "exact", buffer<unsigned short>({x, y}, {}),
                 buffer<unsigned short>({0}, {nearest_half(half_value(x) / half_value(y))}));
    }

    // The 8-bit float conversions: the formats' values, midpoints and values
    // either side, the edges, and every byte.
    for (const double d : fp8_encoding_inputs())
        line("replay_fp8_encodings", "exact", buffer<double>({d}, {}),
             buffer<unsigned>(std::vector<unsigned>(kFp8EncodingCount, 0), fp8_expected_encodings(d)));
    for (unsigned byte = 0; byte < 256; ++byte)
        line("replay_fp8_decodings", "exact", buffer<unsigned>({byte}, {}),
             buffer<unsigned>(std::vector<unsigned>(kFp8DecodingCount, 0), fp8_expected_decodings(byte)));

    driver_cases(rng);

    std::vector<unsigned long long> reduced;
    for (const directed_rounding_case& c : kReducedFloatConversionCases) reduced.push_back(c.bits);
    line("replay_reduced_float_conversions", "exact", buffer<float>({1.0f / 3.0f, 1.0f}, {}),
         buffer<unsigned long long>(std::vector<unsigned long long>(reduced.size(), 0), reduced));
    return 0;
}
