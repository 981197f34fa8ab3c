// The 4x4 inverse on the host, compiled once with contraction off.
//
// Output column j of the adjugate formula takes its factors from the three
// rows other than j, in increasing order (r1, r2, r3), and its four outputs
// (lane i = row i) use the same five permutations of a row's columns:
//   t0 = (r1[P1] * r2[P2]) * r3[P3]     t1 = (r1[P2] * r2[P1]) * r3[P3]
//   t2 = (r1[P4] * r2[P3]) * r3[P5]     t3 = (r1[P3] * r2[P4]) * r3[P5]
//   t4 = (r1[P5] * r2[P3]) * r3[P4]     t5 = (r1[P3] * r2[P5]) * r3[P4]
// with P1 = 2312, P2 = 3231, P3 = 1000, P4 = 3332, P5 = 2211, and
//   out = (((((t0 - t1) +- t2) +- t3) +- t4) +- t5) / det,
// the signs of t2..t5 alternating over the lanes; odd columns begin with
// t1 - t0 and alternate the other way. So the sixteen outputs are
// four vectors of four lanes, each lane doing exactly the scalar formula's
// operations in its order; adding a negated term is the subtraction itself
// (only a NaN's sign can differ). The determinant's 24 terms are column 3's
// triple products times row 3, summed one by one in the scalar order.
#include <daziduza2/detail/mat.hpp>

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace davorav {
namespace detail {

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))

// The helpers pass vectors only inside the functions they are inlined into,
// and never by value: a 256-bit vector passed or returned by value needs the
// caller's target to be the callee's, which clang checks before inlining.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

template <class S>
struct lanes;
template <>
struct lanes<double> {
    typedef double vec __attribute__((vector_size(32)));
    typedef long long bits __attribute__((vector_size(32)));
};
template <>
struct lanes<float> {
    typedef float vec __attribute__((vector_size(16)));
    typedef int bits __attribute__((vector_size(16)));
};

// The five column permutations of one row.
template <class V>
struct permuted {
    V p1, p2, p3, p4, p5;
};

template <class V>
[[gnu::always_inline]] inline permuted<V> permute(V r)
{
    return {__builtin_shufflevector(r, r, 2, 3, 1, 2), __builtin_shufflevector(r, r, 3, 2, 3, 1),
            __builtin_shufflevector(r, r, 1, 0, 0, 0), __builtin_shufflevector(r, r, 3, 3, 3, 2),
            __builtin_shufflevector(r, r, 2, 2, 1, 1)};
}

// The products r1[.] * r2[.] of the six terms of a column.
template <class V>
struct pair_products {
    V m[6];
};

template <class V>
[[gnu::always_inline]] inline pair_products<V> pairs(const permuted<V>& r1, const permuted<V>& r2)
{
    return {{r1.p1 * r2.p2, r1.p2 * r2.p1, r1.p4 * r2.p3, r1.p3 * r2.p4, r1.p5 * r2.p3, r1.p3 * r2.p5}};
}

// A column's triples from its pair products and its third row.
template <class V>
struct triples {
    V t[6];
};

template <class V>
[[gnu::always_inline]] inline triples<V> times_third(const pair_products<V>& m, const permuted<V>& r3)
{
    return {{m.m[0] * r3.p3, m.m[1] * r3.p3, m.m[2] * r3.p5, m.m[3] * r3.p5, m.m[4] * r3.p4, m.m[5] * r3.p4}};
}

// A column's signed sum: t0 - t1 (t1 - t0 in odd columns), then t2..t5 with
// signs alternating over the lanes, the other way in odd columns.
template <class V, class B>
[[gnu::always_inline]] inline void signed_sum(const triples<V>& c, bool odd_column, V& s)
{
    const int sign_bit = 8 * sizeof(c.t[0][0]) - 1;
    const B flip = odd_column ? B{1, 0, 1, 0} << sign_bit : B{0, 1, 0, 1} << sign_bit;
    s = odd_column ? c.t[1] - c.t[0] : c.t[0] - c.t[1];
    s = s + V(B(c.t[2]) ^ flip);
    s = s - V(B(c.t[3]) ^ flip);
    s = s - V(B(c.t[4]) ^ flip);
    s = s + V(B(c.t[5]) ^ flip);
}

// The determinant's 24 terms from column 3's triples times a30..a33.
template <class V>
[[gnu::always_inline]] inline void determinant_terms(const triples<V>& column3, const V& row3, V (&q)[6])
{
    // The scalar formula's column 3 begins with t1, so its order is t1 t0 t2..t5.
    for (int k = 0; k < 6; ++k) q[k ^ (k < 2)] = column3.t[k] * row3;
}

// The determinant, its terms summed in the scalar formula's order: lane by
// lane, lanes 1 and 3 starting with their second term.
template <class Q>
[[gnu::always_inline]] inline auto determinant_sum(const Q (&q)[6])
{
    auto d = q[0][0];
    d = d - q[1][0], d = d - q[2][0], d = d + q[3][0], d = d + q[4][0], d = d - q[5][0];
    d = d - q[1][1], d = d + q[0][1], d = d + q[2][1], d = d - q[3][1], d = d - q[4][1], d = d + q[5][1];
    d = d + q[0][2], d = d - q[1][2], d = d - q[2][2], d = d + q[3][2], d = d + q[4][2], d = d - q[5][2];
    d = d - q[1][3], d = d + q[0][3], d = d + q[2][3], d = d - q[3][3], d = d - q[4][3], d = d + q[5][3];
    return d;
}

// Four lanes of S in generic vectors: the float form (SSE2, or AVX2 encoding).
template <class S>
[[gnu::always_inline]] inline mat<S, 4> inverse_lanes(const mat<S, 4>& a)
{
    using V = typename lanes<S>::vec;
    using B = typename lanes<S>::bits;
    V c0, c1, c2, c3;
    std::memcpy(&c0, a.m, sizeof(V));
    std::memcpy(&c1, a.m + 4, sizeof(V));
    std::memcpy(&c2, a.m + 8, sizeof(V));
    std::memcpy(&c3, a.m + 12, sizeof(V));
    const V lo01 = __builtin_shufflevector(c0, c1, 0, 4, 1, 5), lo23 = __builtin_shufflevector(c2, c3, 0, 4, 1, 5);
    const V hi01 = __builtin_shufflevector(c0, c1, 2, 6, 3, 7), hi23 = __builtin_shufflevector(c2, c3, 2, 6, 3, 7);
    const V row3 = __builtin_shufflevector(hi01, hi23, 2, 3, 6, 7);
    const permuted<V> r0 = permute(__builtin_shufflevector(lo01, lo23, 0, 1, 4, 5));
    const permuted<V> r1 = permute(__builtin_shufflevector(lo01, lo23, 2, 3, 6, 7));
    const permuted<V> r2 = permute(__builtin_shufflevector(hi01, hi23, 0, 1, 4, 5));
    const permuted<V> r3 = permute(row3);

    const pair_products<V> m01 = pairs(r0, r1);  // columns 2 and 3 share rows 0 and 1
    const triples<V> column3 = times_third(m01, r2);
    V q[6];
    determinant_terms(column3, row3, q);
    const S d = determinant_sum(q);
    V col0, col1, col2, col3;
    signed_sum<V, B>(times_third(pairs(r1, r2), r3), false, col0);
    signed_sum<V, B>(times_third(pairs(r0, r2), r3), true, col1);
    signed_sum<V, B>(times_third(m01, r3), false, col2);
    signed_sum<V, B>(column3, true, col3);

    // Without a branch, the constructor's zeros are dead stores.
    const V kept = (double(d * d) > 1e-30) ? V(B{} - 1) : V{};
    const V dv = V{} + d;
    const V out[4] = {V(B(col0 / dv) & B(kept)), V(B(col1 / dv) & B(kept)), V(B(col2 / dv) & B(kept)), V(B(col3 / dv) & B(kept))};
    mat<S, 4> r;
    std::memcpy(r.m, out, sizeof(out));
    return r;
}

// Our own vector type: templates on __m256d would drop its may_alias.
using vec4d = lanes<double>::vec;

// The five permutations of a row from its halves: L = a0 a1 a0 a1,
// H = a2 a3 a2 a3, X = a2 a3 a0 a1. Only in-lane shuffles, which are cheap
// where a lane-crossing permute is not.
[[gnu::target("avx2")]] inline permuted<vec4d> permute_halves(vec4d l, vec4d h, vec4d x)
{
    return {_mm256_shuffle_pd(x, h, 6), _mm256_shuffle_pd(h, x, 13), _mm256_shuffle_pd(l, l, 1),
            _mm256_shuffle_pd(h, h, 7), _mm256_shuffle_pd(x, x, 12)};
}

// Row i's halves a(i,0) a(i,1) and a(i,2) a(i,3) are in lo_pair and hi_pair,
// in their low 128 bits for rows 0 and 1, high for rows 2 and 3.
[[gnu::target("avx2")]] inline permuted<vec4d> permute_row(vec4d lo_pair, vec4d hi_pair, bool upper)
{
    const vec4d l = upper ? _mm256_permute2f128_pd(lo_pair, lo_pair, 0x11) : _mm256_permute2f128_pd(lo_pair, lo_pair, 0x00);
    const vec4d h = upper ? _mm256_permute2f128_pd(hi_pair, hi_pair, 0x11) : _mm256_permute2f128_pd(hi_pair, hi_pair, 0x00);
    const vec4d x = upper ? _mm256_permute2f128_pd(hi_pair, lo_pair, 0x31) : _mm256_permute2f128_pd(hi_pair, lo_pair, 0x20);
    return permute_halves(l, h, x);
}

[[gnu::target("avx2")]] mat<double, 4> inverse_avx2(const mat<double, 4>& a)
{
    using V = vec4d;
    using B = lanes<double>::bits;
    const V c0 = _mm256_loadu_pd(a.m), c1 = _mm256_loadu_pd(a.m + 4);
    const V c2 = _mm256_loadu_pd(a.m + 8), c3 = _mm256_loadu_pd(a.m + 12);
    const V t0 = _mm256_unpacklo_pd(c0, c1);  // a00 a01 | a20 a21
    const V t1 = _mm256_unpackhi_pd(c0, c1);  // a10 a11 | a30 a31
    const V t2 = _mm256_unpacklo_pd(c2, c3);  // a02 a03 | a22 a23
    const V t3 = _mm256_unpackhi_pd(c2, c3);  // a12 a13 | a32 a33

    // Columns 3 and 2 and the determinant share the products of rows 0 and 1.
    const pair_products<V> m01 = pairs(permute_row(t0, t2, false), permute_row(t1, t3, false));
    const triples<V> column3 = times_third(m01, permute_row(t0, t2, true));
    V q[6];
    const V row3 = _mm256_permute2f128_pd(t1, t3, 0x31);
    determinant_terms(column3, row3, q);
    V col0, col1, col2, col3;
    signed_sum<V, B>(column3, true, col3);
    const permuted<V> r3 = permute_row(t1, t3, true);
    signed_sum<V, B>(times_third(m01, r3), false, col2);
    const double d = determinant_sum(q);
    // Permutations are cheaper to make again than to keep in spilled registers.
    signed_sum<V, B>(times_third(pairs(permute_row(t1, t3, false), permute_row(t0, t2, true)), r3), false, col0);
    signed_sum<V, B>(times_third(pairs(permute_row(t0, t2, false), permute_row(t0, t2, true)), r3), true, col1);

    // Without a branch, the constructor's zeros are dead stores.
    const V kept = (d * d > 1e-30) ? V(B{} - 1) : V{};
    const V dv = _mm256_set1_pd(d);
    mat<double, 4> r;
    _mm256_storeu_pd(r.m, _mm256_and_pd(col0 / dv, kept));
    _mm256_storeu_pd(r.m + 4, _mm256_and_pd(col1 / dv, kept));
    _mm256_storeu_pd(r.m + 8, _mm256_and_pd(col2 / dv, kept));
    _mm256_storeu_pd(r.m + 12, _mm256_and_pd(col3 / dv, kept));
    return r;
}

[[gnu::target("avx2")]] mat<float, 4> inverse_avx2(const mat<float, 4>& a) { return inverse_lanes(a); }
// Four doubles in SSE2 registers cost more shuffles than the scalar formula.
mat<double, 4> inverse_sse2(const mat<double, 4>& a) { return minverse_formula(a); }
mat<float, 4> inverse_sse2(const mat<float, 4>& a) { return inverse_lanes(a); }

}  // namespace

template <class S>
static mat<S, 4> minverse_dispatch(const mat<S, 4>& a)
{
    return __builtin_cpu_supports("avx2") ? inverse_avx2(a) : inverse_sse2(a);
}

template <class S>
static mat<S, 4> minverse_path(inverse_path path, const mat<S, 4>& a)
{
    switch (path) {
    case inverse_path::sse2: return inverse_sse2(a);
    case inverse_path::avx2: return __builtin_cpu_supports("avx2") ? inverse_avx2(a) : minverse_formula(a);
    default: return minverse_formula(a);
    }
}

mat<double, 4> minverse_compiled(const mat<double, 4>& a) { return minverse_dispatch(a); }
mat<float, 4> minverse_compiled(const mat<float, 4>& a) { return minverse_dispatch(a); }
mat<double, 4> minverse_on(inverse_path path, const mat<double, 4>& a) { return minverse_path(path, a); }
mat<float, 4> minverse_on(inverse_path path, const mat<float, 4>& a) { return minverse_path(path, a); }
bool inverse_path_available(inverse_path path) { return path != inverse_path::avx2 || __builtin_cpu_supports("avx2"); }

#else

mat<double, 4> minverse_compiled(const mat<double, 4>& a) { return minverse_formula(a); }
mat<float, 4> minverse_compiled(const mat<float, 4>& a) { return minverse_formula(a); }
mat<double, 4> minverse_on(inverse_path, const mat<double, 4>& a) { return minverse_formula(a); }
mat<float, 4> minverse_on(inverse_path, const mat<float, 4>& a) { return minverse_formula(a); }
bool inverse_path_available(inverse_path path) { return path == inverse_path::scalar; }

#endif

}  // namespace detail
}  // namespace davorav
