// Warp matrix operations on the cpu backend, as <mma.h> declares them in
// nvcuda::wmma: fragments of matrix_a (m x k), matrix_b (k x n) and
// accumulator (m x n) tiles, fill_fragment, load_matrix_sync,
// store_matrix_sync and mma_sync, for any of CUDA's shapes (16 x 16 x 16,
// 32 x 8 x 16, 8 x 32 x 16, ...) and element types (__half, __nv_bfloat16,
// signed and unsigned char with int accumulators, float and __half
// accumulators). Included by the stand-in's <mma.h>.
//
// CUDA leaves unspecified which thread of the warp holds which element of a
// fragment; here every thread holds the whole tile (x[] has all of its
// elements, row by row), so each thread's loads and products are its own and
// need no exchange. An element-wise loop over x[0, num_elements), the only
// access CUDA defines, works the same. A store writes each element once, as
// on a GPU: the warp's lanes take the elements in turn. mma_sync computes each element
// as c + a(i, 0) b(0, j) + ... + a(i, k - 1) b(k - 1, j), the products exact
// (in float, or int for 8-bit integers) and the sums rounded to float one by
// one in increasing k, then to the accumulator's type; a GPU's tensor cores
// add in an order and precision of their own, so float results may differ
// from a GPU's in their last bits unless the sums are exact.
#pragma once

#include <daziduza2_cpu/bfloat16.hpp>
#include <daziduza2_cpu/half.hpp>

#include <cfloat>
#include <type_traits>

namespace nvcuda {
namespace wmma {

struct matrix_a {};
struct matrix_b {};
struct accumulator {};
struct row_major {};
struct col_major {};
enum layout_t { mem_row_major, mem_col_major };

namespace stand_in {
// Rows and columns of a fragment of use U in an m x n x k operation.
template <class U, int M, int N, int K>
struct tile;
template <int M, int N, int K>
struct tile<matrix_a, M, N, K> {
    static constexpr int rows = M, cols = K;
};
template <int M, int N, int K>
struct tile<matrix_b, M, N, K> {
    static constexpr int rows = K, cols = N;
};
template <int M, int N, int K>
struct tile<accumulator, M, N, K> {
    static constexpr int rows = M, cols = N;
};

// The type products and sums are computed in.
template <class T>
using product_type = std::conditional_t<std::is_integral_v<T>, int, float>;

// The largest finite value of an accumulator type, for satf.
template <class T>
inline T largest()
{
    if constexpr (std::is_same_v<T, __half>) return __ushort_as_half(0x7bffu);
    else if constexpr (std::is_same_v<T, __nv_bfloat16>) return __ushort_as_bfloat16(0x7f7fu);
    else return T(FLT_MAX);
}
}  // namespace stand_in

template <class Use, int M, int N, int K, class T, class Layout = void>
class fragment {
public:
    using element_type = T;
    static constexpr int num_rows = stand_in::tile<Use, M, N, K>::rows;
    static constexpr int num_cols = stand_in::tile<Use, M, N, K>::cols;
    static constexpr int num_elements = num_rows * num_cols;
    T x[num_elements];
};

template <class Use, int M, int N, int K, class T, class Layout, class V>
inline void fill_fragment(fragment<Use, M, N, K, T, Layout>& f, const V& value)
{
    for (int e = 0; e < f.num_elements; ++e) f.x[e] = T(value);
}

namespace stand_in {
// Element (r, c) of a tile stored with leading dimension ldm.
template <class P>
inline P& at(P* base, int r, int c, unsigned ldm, bool row_major_memory)
{
    return row_major_memory ? base[std::size_t(r) * ldm + std::size_t(c)] : base[std::size_t(c) * ldm + std::size_t(r)];
}
template <class F, class P>
inline void load(F& f, const P* base, unsigned ldm, bool row_major_memory)
{
    for (int r = 0; r < F::num_rows; ++r)
        for (int c = 0; c < F::num_cols; ++c) f.x[r * F::num_cols + c] = at(base, r, c, ldm, row_major_memory);
}
}  // namespace stand_in

// matrix_a and matrix_b tiles: the fragment's layout says how memory holds them.
template <class Use, int M, int N, int K, class T, class Layout, class P>
inline void load_matrix_sync(fragment<Use, M, N, K, T, Layout>& f, const P* base, unsigned ldm)
{
    static_assert(!std::is_same_v<Use, accumulator>, "an accumulator's load takes the memory's layout");
    stand_in::load(f, base, ldm, std::is_same_v<Layout, row_major>);
}
template <int M, int N, int K, class T, class P>
inline void load_matrix_sync(fragment<accumulator, M, N, K, T>& f, const P* base, unsigned ldm, layout_t layout)
{
    stand_in::load(f, base, ldm, layout == mem_row_major);
}

template <int M, int N, int K, class T, class P>
inline void store_matrix_sync(P* base, const fragment<accumulator, M, N, K, T>& f, unsigned ldm, layout_t layout)
{
    using F = fragment<accumulator, M, N, K, T>;
    const unsigned thread = threadIdx.x + blockDim.x * (threadIdx.y + blockDim.y * threadIdx.z);
    const unsigned threads = blockDim.x * blockDim.y * blockDim.z;
    const unsigned first_lane = thread / 32 * 32, lanes = threads - first_lane < 32 ? threads - first_lane : 32;
    for (int e = int(thread - first_lane); e < F::num_elements; e += int(lanes))
        stand_in::at(base, e / F::num_cols, e % F::num_cols, ldm, layout == mem_row_major) = f.x[e];
}

// d = a b + c; with satf, infinities become the largest finite values and NaN 0.
template <int M, int N, int K, class Ta, class La, class Tb, class Lb, class Tc>
inline void mma_sync(fragment<accumulator, M, N, K, Tc>& d, const fragment<matrix_a, M, N, K, Ta, La>& a,
                     const fragment<matrix_b, M, N, K, Tb, Lb>& b, const fragment<accumulator, M, N, K, Tc>& c,
                     bool satf = false)
{
    using S = stand_in::product_type<Ta>;
    fragment<accumulator, M, N, K, Tc> result;
    for (int i = 0; i < M; ++i)
        for (int j = 0; j < N; ++j) {
            S sum = S(c.x[i * N + j]);
            for (int k = 0; k < K; ++k) sum = sum + S(a.x[i * K + k]) * S(b.x[k * N + j]);
            Tc r = Tc(sum);
            if constexpr (std::is_floating_point_v<S>) {
                const float back = float(r);
                if (satf && back != back) r = Tc(0.0f);
                else if (satf && (back > FLT_MAX || back < -FLT_MAX)) r = back > 0 ? stand_in::largest<Tc>() : Tc(-float(stand_in::largest<Tc>()));
            }
            result.x[i * N + j] = r;
        }
    d = result;
}

}  // namespace wmma
}  // namespace nvcuda
