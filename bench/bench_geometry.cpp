// Small vectors and matrices against a hand-written inline version of the
// same formula, GLM and Eigen, over about a million operands each.
#include "bench_common.hpp"

#include <daziduza2/qelcugeom.hpp>

#include <benchmark/benchmark.h>

#include <cmath>

#if defined(DAZIDUZA2_BENCH_GLM)
#include <glm/glm.hpp>
#endif
#if defined(DAZIDUZA2_BENCH_EIGEN)
#include <Eigen/Dense>
#endif

using namespace davorav;

namespace {

// Three bare scalars in an aggregate, so make_vector3 can brace-initialise it exactly as it does
// the library vectors.
template <class S>
struct plain3 {
    S x, y, z;
};

// Element i of the inputs, as the given type built from three or N*N values.
template <class S>
const std::vector<S>& raw(std::size_t per_operand)
{
    // The three tables are statics of one function, so the first call for an S fills all of them,
    // whichever size it asks for: 3 + 9 + 16 = 28 scalars per operand, which is 224 MiB for double
    // and 112 MiB for float. They stay allocated until exit, next to the typed copies made by
    // operands().
    static std::vector<S> v3 = bench::values<S>(std::size_t(bench::kOperands) * 3, 3);
    static std::vector<S> v9 = [] {
        std::vector<S> v = bench::values<S>(std::size_t(bench::kOperands) * 9, 9);
        for (std::size_t i = 0; i < v.size(); i += 10) v[i] += S(2);  // keep the matrices well conditioned
        return v;
    }();
    static std::vector<S> v16 = [] {
        std::vector<S> v = bench::values<S>(std::size_t(bench::kOperands) * 16, 16);
        for (std::size_t i = 0; i < v.size(); i += 17) v[i] += S(3);
        return v;
    }();
    // Any size other than 3 or 9 falls through to the 16-value table, so a new operand size needs
    // its own table and its own case here.
    return per_operand == 3 ? v3 : per_operand == 9 ? v9 : v16;
}

// The operands of one type, built once and shared by all its benchmarks.
template <class T, std::size_t K, class S, T (*Make)(const S*)>
const std::vector<T>& operands()
{
    // Make is a template argument, so there is one vector for each combination of T, K, S and
    // Make. Mat3ArrayInverse_daziduza2 and Mat3Inverse_hand name the same combination and
    // therefore read the same vector. Nothing may modify it, since later benchmarks reuse it.
    static const std::vector<T> in = [] {
        const std::vector<S>& r = raw<S>(K);
        std::vector<T> out;
        out.reserve(bench::kOperands);
        // Operand i takes the K scalars from K * i on; with K = 9, operand 2 reads r[18] to r[26].
        // Types with the same K and S thus start from the same numbers.
        for (std::size_t i = 0; i < std::size_t(bench::kOperands); ++i) out.push_back(Make(&r[K * i]));
        return out;
    }();
    return in;
}

template <class V, class S>
V make_vector3(const S* p)
{
    // Braces reject narrowing, so V must hold the scalar type S itself. Each V used here accepts
    // three scalars this way.
    return V{p[0], p[1], p[2]};
}

template <class V, class S>
const std::vector<V>& vectors3()
{
    // K and the maker are fixed here, so the dot, cross and normalize benchmarks of one vector
    // type share a single operand vector.
    return operands<V, 3, S, make_vector3<V, S>>();
}

// ---- hand-written inline versions of the library's formulas

template <class S>
inline S hand_dot(const plain3<S>& a, const plain3<S>& b)
{
    // Floating-point addition is not associative: regrouping these terms can change the last bits
    // of the result. (1,2,3) with (4,5,6) gives (4 + 10) + 18 = 32.
    return (a.x * b.x + a.y * b.y) + a.z * b.z;
}
template <class S>
inline plain3<S> hand_cross(const plain3<S>& a, const plain3<S>& b)
{
    // The order of the operands sets the sign: (1,0,0) with (0,1,0) gives (0,0,1), and swapping
    // them gives the z component -1.
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
template <class S>
inline plain3<S> hand_normalize(const plain3<S>& a)
{
    const S n = std::sqrt((a.x * a.x + a.y * a.y) + a.z * a.z);
    // A zero length would divide by zero, so it returns the zero vector instead; a NaN length
    // fails the test too and also ends there. (3,0,4) has n = 5 and becomes (0.6, 0, 0.8).
    if (n > 0) return {a.x / n, a.y / n, a.z / n};
    return {0, 0, 0};
}

// Nine scalars in storage order. Read as columns, element (row, col) is m[row + 3 * col]; the
// inverse below holds for either reading, because transposing a matrix transposes its inverse.
template <class S>
struct plain9 {
    S m[9];
};
template <class S>
struct plain16 {
    S m[16];
};

// The class inverse: cofactors over the determinant, transposed.
template <class S>
inline plain9<S> hand_inverse3(const plain9<S>& in)
{
    const S* t = in.m;
    // Three products are added and three subtracted, strictly in the order the parentheses give.
    // Changing the grouping can change the rounding, and with it whether d comes out as exactly
    // zero below.
    const S d = ((((((S(0) + (t[0] * t[4]) * t[8]) + (t[3] * t[7]) * t[2]) + (t[6] * t[1]) * t[5]) -
                   (t[0] * t[7]) * t[5]) - (t[3] * t[1]) * t[8]) - (t[6] * t[4]) * t[2]);
    plain9<S> r;
    // Only an exact zero counts as singular and fills all nine elements with infinity. A tiny
    // determinant is still divided by, and a NaN one passes on into the elements.
    if (d == 0) {
        for (S& x : r.m) x = S(INFINITY);
        return r;
    }
    // Each element is a 2x2 minor with its sign, divided by d. For a diagonal of 2, 4, 5, d is 40
    // and the diagonal becomes 20/40 = 0.5, 10/40 = 0.25 and 8/40 = 0.2.
    r.m[0] = (t[4] * t[8] - t[7] * t[5]) / d;
    r.m[3] = (-(t[3] * t[8] - t[6] * t[5])) / d;
    r.m[6] = (t[3] * t[7] - t[4] * t[6]) / d;
    r.m[1] = (-(t[1] * t[8] - t[7] * t[2])) / d;
    r.m[4] = (t[0] * t[8] - t[6] * t[2]) / d;
    r.m[7] = (-(t[0] * t[7] - t[1] * t[6])) / d;
    r.m[2] = (t[1] * t[5] - t[4] * t[2]) / d;
    r.m[5] = (-(t[0] * t[5] - t[3] * t[2])) / d;
    r.m[8] = (t[0] * t[4] - t[3] * t[1]) / d;
    return r;
}

template <class S>
inline plain16<S> hand_inverse4(const plain16<S>& in)
{
    const S* a = in.m;
    // All 24 signed products, grouped by a[3], a[7], a[11] and a[15]. The six terms beside each of
    // these are the numerators of r.m[12], r.m[13], r.m[14] and r.m[15] below, so a sign changed
    // here must agree with those lines.
    const S d = ((a[12] * a[9]) * a[6]) * a[3] - ((a[8] * a[13]) * a[6]) * a[3] - ((a[12] * a[5]) * a[10]) * a[3]
            + ((a[4] * a[13]) * a[10]) * a[3] + ((a[8] * a[5]) * a[14]) * a[3] - ((a[4] * a[9]) * a[14]) * a[3]
            - ((a[12] * a[9]) * a[2]) * a[7] + ((a[8] * a[13]) * a[2]) * a[7] + ((a[12] * a[1]) * a[10]) * a[7]
            - ((a[0] * a[13]) * a[10]) * a[7] - ((a[8] * a[1]) * a[14]) * a[7] + ((a[0] * a[9]) * a[14]) * a[7]
            + ((a[12] * a[5]) * a[2]) * a[11] - ((a[4] * a[13]) * a[2]) * a[11] - ((a[12] * a[1]) * a[6]) * a[11]
            + ((a[0] * a[13]) * a[6]) * a[11] + ((a[4] * a[1]) * a[14]) * a[11] - ((a[0] * a[5]) * a[14]) * a[11]
            - ((a[8] * a[5]) * a[2]) * a[15] + ((a[4] * a[9]) * a[2]) * a[15] + ((a[8] * a[1]) * a[6]) * a[15]
            - ((a[0] * a[9]) * a[6]) * a[15] - ((a[4] * a[1]) * a[10]) * a[15] + ((a[0] * a[5]) * a[10]) * a[15];
    // Value-initialised because the branch below may be skipped: a determinant that is too small,
    // or NaN, returns this zero matrix, where hand_inverse3 returns infinities for its singular
    // case.
    plain16<S> r{};
    // Squaring drops the sign, so the test amounts to |d| > 1e-15. The square is taken in S and
    // only then widened: d = 1e-16 squares to about 1e-32 and is rejected.
    if (double(S(d * d)) > 1e-30) {
        // Each numerator is a signed 3x3 minor. For twice the identity, d is 16 and only (a[5] *
        // a[10]) * a[15] = 8 survives here, giving 0.5.
        r.m[0] = ((a[9] * a[14]) * a[7] - (a[13] * a[10]) * a[7] + (a[13] * a[6]) * a[11] - (a[5] * a[14]) * a[11] - (a[9] * a[6]) * a[15] + (a[5] * a[10]) * a[15]) / d;
        r.m[4] = ((a[12] * a[10]) * a[7] - (a[8] * a[14]) * a[7] - (a[12] * a[6]) * a[11] + (a[4] * a[14]) * a[11] + (a[8] * a[6]) * a[15] - (a[4] * a[10]) * a[15]) / d;
        r.m[8] = ((a[8] * a[13]) * a[7] - (a[12] * a[9]) * a[7] + (a[12] * a[5]) * a[11] - (a[4] * a[13]) * a[11] - (a[8] * a[5]) * a[15] + (a[4] * a[9]) * a[15]) / d;
        r.m[12] = ((a[12] * a[9]) * a[6] - (a[8] * a[13]) * a[6] - (a[12] * a[5]) * a[10] + (a[4] * a[13]) * a[10] + (a[8] * a[5]) * a[14] - (a[4] * a[9]) * a[14]) / d;
        r.m[1] = ((a[13] * a[10]) * a[3] - (a[9] * a[14]) * a[3] - (a[13] * a[2]) * a[11] + (a[1] * a[14]) * a[11] + (a[9] * a[2]) * a[15] - (a[1] * a[10]) * a[15]) / d;
        r.m[5] = ((a[8] * a[14]) * a[3] - (a[12] * a[10]) * a[3] + (a[12] * a[2]) * a[11] - (a[0] * a[14]) * a[11] - (a[8] * a[2]) * a[15] + (a[0] * a[10]) * a[15]) / d;
        r.m[9] = ((a[12] * a[9]) * a[3] - (a[8] * a[13]) * a[3] - (a[12] * a[1]) * a[11] + (a[0] * a[13]) * a[11] + (a[8] * a[1]) * a[15] - (a[0] * a[9]) * a[15]) / d;
        r.m[13] = ((a[8] * a[13]) * a[2] - (a[12] * a[9]) * a[2] + (a[12] * a[1]) * a[10] - (a[0] * a[13]) * a[10] - (a[8] * a[1]) * a[14] + (a[0] * a[9]) * a[14]) / d;
        r.m[2] = ((a[5] * a[14]) * a[3] - (a[13] * a[6]) * a[3] + (a[13] * a[2]) * a[7] - (a[1] * a[14]) * a[7] - (a[5] * a[2]) * a[15] + (a[1] * a[6]) * a[15]) / d;
        r.m[6] = ((a[12] * a[6]) * a[3] - (a[4] * a[14]) * a[3] - (a[12] * a[2]) * a[7] + (a[0] * a[14]) * a[7] + (a[4] * a[2]) * a[15] - (a[0] * a[6]) * a[15]) / d;
        r.m[10] = ((a[4] * a[13]) * a[3] - (a[12] * a[5]) * a[3] + (a[12] * a[1]) * a[7] - (a[0] * a[13]) * a[7] - (a[4] * a[1]) * a[15] + (a[0] * a[5]) * a[15]) / d;
        r.m[14] = ((a[12] * a[5]) * a[2] - (a[4] * a[13]) * a[2] - (a[12] * a[1]) * a[6] + (a[0] * a[13]) * a[6] + (a[4] * a[1]) * a[14] - (a[0] * a[5]) * a[14]) / d;
        r.m[3] = ((a[9] * a[6]) * a[3] - (a[5] * a[10]) * a[3] - (a[9] * a[2]) * a[7] + (a[1] * a[10]) * a[7] + (a[5] * a[2]) * a[11] - (a[1] * a[6]) * a[11]) / d;
        r.m[7] = ((a[4] * a[10]) * a[3] - (a[8] * a[6]) * a[3] + (a[8] * a[2]) * a[7] - (a[0] * a[10]) * a[7] - (a[4] * a[2]) * a[11] + (a[0] * a[6]) * a[11]) / d;
        r.m[11] = ((a[8] * a[5]) * a[3] - (a[4] * a[9]) * a[3] - (a[8] * a[1]) * a[7] + (a[0] * a[9]) * a[7] + (a[4] * a[1]) * a[11] - (a[0] * a[5]) * a[11]) / d;
        r.m[15] = ((a[4] * a[9]) * a[2] - (a[8] * a[5]) * a[2] + (a[8] * a[1]) * a[6] - (a[0] * a[9]) * a[6] - (a[4] * a[1]) * a[10] + (a[0] * a[5]) * a[10]) / d;
    }
    return r;
}

// ---- benchmarks

template <class S>
void Dot_daziduza2(benchmark::State& s)
{
    bench::binary(s, vectors3<vect<S, 3>, S>(), [](const vect<S, 3>& a, const vect<S, 3>& b) { return detail::dot(a, b); });
}
template <class S>
void Dot_hand(benchmark::State& s)
{
    // The result type is the scalar S, so this loop stores one value per pair where the cross
    // product stores three.
    bench::binary(s, vectors3<plain3<S>, S>(), [](const plain3<S>& a, const plain3<S>& b) { return hand_dot(a, b); });
}
template <class S>
void Cross_daziduza2(benchmark::State& s)
{
    bench::binary(s, vectors3<vect<S, 3>, S>(), [](const vect<S, 3>& a, const vect<S, 3>& b) { return detail::cross(a, b); });
}
template <class S>
void Cross_hand(benchmark::State& s)
{
    bench::binary(s, vectors3<plain3<S>, S>(), [](const plain3<S>& a, const plain3<S>& b) { return hand_cross(a, b); });
}
template <class S>
void Normalize_daziduza2(benchmark::State& s)
{
    bench::unary(s, vectors3<vect<S, 3>, S>(), [](const vect<S, 3>& a) { return detail::normalize(a); });
}
template <class S>
void Normalize_hand(benchmark::State& s)
{
    bench::unary(s, vectors3<plain3<S>, S>(), [](const plain3<S>& a) { return hand_normalize(a); });
}

template <class S, int N>
mat<S, N> make_mat(const S* p)
{
    mat<S, N> m;
    // Copies in storage order, as make_plain does, so m[k] holds the same number in the library's
    // matrix and in the plain one.
    for (int k = 0; k < N * N; ++k) m.m[k] = p[k];
    return m;
}
template <class P, int K, class S>
P make_plain(const S* p)
{
    // The elements are indeterminate until the loop has run, so K must equal the length of P's
    // array: a smaller K leaves some unset, a larger one writes past the end.
    P m;
    for (int k = 0; k < K; ++k) m.m[k] = p[k];
    return m;
}

template <class S>
void Mat3Inverse_daziduza2(benchmark::State& s)
{
    const auto& in = operands<mat<S, 3>, 9, S, make_mat<S, 3>>();
    bench::unary(s, in, [](const mat<S, 3>& a) { return a.inverse(); });
}
template <class S>
void Mat3ArrayInverse_daziduza2(benchmark::State& s)
{
    const auto& in = operands<plain9<S>, 9, S, make_plain<plain9<S>, 9, S>>();
    // The operand is taken by value because mat3_inverse gets the array itself and the result is
    // read back from it. The copy keeps the shared operands unchanged and is part of the measured
    // time.
    bench::unary(s, in, [](plain9<S> a) {
        detail::mat3_inverse(a.m);
        return a;
    });
}
template <class S>
void Mat3Inverse_hand(benchmark::State& s)
{
    const auto& in = operands<plain9<S>, 9, S, make_plain<plain9<S>, 9, S>>();
    bench::unary(s, in, [](const plain9<S>& a) { return hand_inverse3(a); });
}
template <class S>
void Mat4Inverse_daziduza2(benchmark::State& s)
{
    const auto& in = operands<mat<S, 4>, 16, S, make_mat<S, 4>>();
    bench::unary(s, in, [](const mat<S, 4>& a) { return minverse(a); });
}
template <class S>
void Mat4Inverse_hand(benchmark::State& s)
{
    const auto& in = operands<plain16<S>, 16, S, make_plain<plain16<S>, 16, S>>();
    bench::unary(s, in, [](const plain16<S>& a) { return hand_inverse4(a); });
}

#if defined(DAZIDUZA2_BENCH_GLM)
template <class S>
using glm3 = glm::vec<3, S, glm::defaultp>;
template <class S>
void Dot_glm(benchmark::State& s)
{
    bench::binary(s, vectors3<glm3<S>, S>(), [](const glm3<S>& a, const glm3<S>& b) { return glm::dot(a, b); });
}
template <class S>
void Cross_glm(benchmark::State& s)
{
    bench::binary(s, vectors3<glm3<S>, S>(), [](const glm3<S>& a, const glm3<S>& b) { return glm::cross(a, b); });
}
template <class S>
void Normalize_glm(benchmark::State& s)
{
    bench::unary(s, vectors3<glm3<S>, S>(), [](const glm3<S>& a) { return glm::normalize(a); });
}
template <class S, int N>
glm::mat<N, N, S, glm::defaultp> make_glm(const S* p)
{
    glm::mat<N, N, S, glm::defaultp> m;
    // GLM's first index selects the column, so p is read column by column: for N = 3, m[2][1] is
    // p[7].
    for (int j = 0; j < N; ++j)
        for (int i = 0; i < N; ++i) m[j][i] = p[i + N * j];
    return m;
}
template <class S>
void Mat3Inverse_glm(benchmark::State& s)
{
    const auto& in = operands<glm::mat<3, 3, S, glm::defaultp>, 9, S, make_glm<S, 3>>();
    bench::unary(s, in, [](const glm::mat<3, 3, S, glm::defaultp>& a) { return glm::inverse(a); });
}
template <class S>
void Mat4Inverse_glm(benchmark::State& s)
{
    const auto& in = operands<glm::mat<4, 4, S, glm::defaultp>, 16, S, make_glm<S, 4>>();
    bench::unary(s, in, [](const glm::mat<4, 4, S, glm::defaultp>& a) { return glm::inverse(a); });
}
#endif

#if defined(DAZIDUZA2_BENCH_EIGEN)
template <class S>
using eigen3 = Eigen::Matrix<S, 3, 1>;
template <class S>
void Dot_eigen(benchmark::State& s)
{
    bench::binary(s, vectors3<eigen3<S>, S>(), [](const eigen3<S>& a, const eigen3<S>& b) { return a.dot(b); });
}
template <class S>
void Cross_eigen(benchmark::State& s)
{
    // The stated return type makes binary's output a vector of plain Eigen vectors, whatever type
    // the library call itself returns.
    bench::binary(s, vectors3<eigen3<S>, S>(), [](const eigen3<S>& a, const eigen3<S>& b) -> eigen3<S> { return a.cross(b); });
}
template <class S>
void Normalize_eigen(benchmark::State& s)
{
    bench::unary(s, vectors3<eigen3<S>, S>(), [](const eigen3<S>& a) -> eigen3<S> { return a.normalized(); });
}
template <class S, int N>
Eigen::Matrix<S, N, N> make_eigen(const S* p)
{
    // Map views p without copying and by default assumes no alignment, which matters as p can
    // point at any scalar of the table. Converting to the return type makes the copy that
    // operands() stores.
    return Eigen::Map<const Eigen::Matrix<S, N, N>>(p);  // column-major, as daziduza2
}
template <class S>
void Mat3Inverse_eigen(benchmark::State& s)
{
    const auto& in = operands<Eigen::Matrix<S, 3, 3>, 9, S, make_eigen<S, 3>>();
    // Eigen's inverse() returns a lazy expression that refers to its matrix. Without the stated
    // return type, that expression would become the element type of unary's output; with it, the
    // inverse is computed inside the timed call.
    bench::unary(s, in, [](const Eigen::Matrix<S, 3, 3>& a) -> Eigen::Matrix<S, 3, 3> { return a.inverse(); });
}
template <class S>
void Mat4Inverse_eigen(benchmark::State& s)
{
    const auto& in = operands<Eigen::Matrix<S, 4, 4>, 16, S, make_eigen<S, 4>>();
    bench::unary(s, in, [](const Eigen::Matrix<S, 4, 4>& a) -> Eigen::Matrix<S, 4, 4> { return a.inverse(); });
}
#endif

}  // namespace

// Takes only the function name; the scalar type is the sole template parameter of every benchmark
// here. The closing semicolon comes from the place of use.
#define DAZIDUZA2_BOTH(fn)            \
    BENCHMARK_TEMPLATE(fn, double);   \
    BENCHMARK_TEMPLATE(fn, float)

// Benchmarks run in order of registration by default, so the variants of one operation are
// reported next to each other.
DAZIDUZA2_BOTH(Dot_daziduza2);
DAZIDUZA2_BOTH(Dot_hand);
DAZIDUZA2_BOTH(Cross_daziduza2);
DAZIDUZA2_BOTH(Cross_hand);
DAZIDUZA2_BOTH(Normalize_daziduza2);
DAZIDUZA2_BOTH(Normalize_hand);
DAZIDUZA2_BOTH(Mat3Inverse_daziduza2);
DAZIDUZA2_BOTH(Mat3ArrayInverse_daziduza2);
DAZIDUZA2_BOTH(Mat3Inverse_hand);
DAZIDUZA2_BOTH(Mat4Inverse_daziduza2);
DAZIDUZA2_BOTH(Mat4Inverse_hand);
#if defined(DAZIDUZA2_BENCH_GLM)
// The guard must match the one around the definitions, as these functions exist only when GLM is
// enabled.
DAZIDUZA2_BOTH(Dot_glm);
DAZIDUZA2_BOTH(Cross_glm);
DAZIDUZA2_BOTH(Normalize_glm);
DAZIDUZA2_BOTH(Mat3Inverse_glm);
DAZIDUZA2_BOTH(Mat4Inverse_glm);
#endif
#if defined(DAZIDUZA2_BENCH_EIGEN)
DAZIDUZA2_BOTH(Dot_eigen);
DAZIDUZA2_BOTH(Cross_eigen);
DAZIDUZA2_BOTH(Normalize_eigen);
DAZIDUZA2_BOTH(Mat3Inverse_eigen);
DAZIDUZA2_BOTH(Mat4Inverse_eigen);
#endif

// Supplies main and its command-line options. Operands are built only when a benchmark first asks
// for them, so a filtered run skips the types it does not use.
BENCHMARK_MAIN();
