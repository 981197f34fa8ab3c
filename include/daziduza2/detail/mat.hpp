/// @file
/// One design for the six matrix types: mat<S, N>, column-major, element (i, j)
/// at m[i + N*j]. Products, transpose and arithmetic are written once; the
/// determinant and inverse are chosen by N.
#pragma once

#include <daziduza2/detail/vect.hpp>

#include <type_traits>

namespace davorav {

template <class S, int N>
struct mat;

namespace detail {
template <class S>
DAZIDUZA2_HOST_DEVICE S det(const mat<S, 2>& a);
template <class S>
DAZIDUZA2_HOST_DEVICE S det(const mat<S, 3>& a);
template <class S>
DAZIDUZA2_HOST_DEVICE DAZIDUZA2_FORCEINLINE S det(const mat<S, 4>& a);
template <class S>
DAZIDUZA2_HOST_DEVICE mat<S, 2> inverse(const mat<S, 2>& a);
template <class S>
DAZIDUZA2_HOST_DEVICE DAZIDUZA2_FORCEINLINE mat<S, 3> inverse(const mat<S, 3>& a);
template <class S>
DAZIDUZA2_HOST_DEVICE mat<S, 4> inverse(const mat<S, 4>& a);
}  // namespace detail

/// An N x N matrix of S in column-major order: cumat2 ... cumat4f.
template <class S, int N>
struct mat {
    /// The elements; (i, j) is m[i + N * j].
    S m[N * N];

    DAZIDUZA2_HOST_DEVICE mat()
    {
        for (int k = 0; k < N * N; ++k) m[k] = 0;
    }
    ~mat() = default;  // trivial: matrices are plain values

    /// Element k of the flat array.
    DAZIDUZA2_HOST_DEVICE S& operator[](int k) { return m[k]; }
    /// Element k of the flat array.
    DAZIDUZA2_HOST_DEVICE const S& operator[](int k) const { return m[k]; }
    /// Element (i, j).
    DAZIDUZA2_HOST_DEVICE S& operator()(int i, int j) { return m[i + N * j]; }
    /// Element (i, j).
    DAZIDUZA2_HOST_DEVICE const S& operator()(int i, int j) const { return m[i + N * j]; }
    /// Element (i, j).
    DAZIDUZA2_HOST_DEVICE S& at(int i, int j) { return m[i + N * j]; }
    /// Element (i, j).
    DAZIDUZA2_HOST_DEVICE const S& at(int i, int j) const { return m[i + N * j]; }

    /// The elementwise sum.
    DAZIDUZA2_HOST_DEVICE mat operator+(const mat& b) const
    {
        mat c;
        for (int k = 0; k < N * N; ++k) c.m[k] = m[k] + b.m[k];
        return c;
    }
    /// The elementwise difference.
    DAZIDUZA2_HOST_DEVICE mat operator-(const mat& b) const
    {
        mat c;
        for (int k = 0; k < N * N; ++k) c.m[k] = m[k] - b.m[k];
        return c;
    }
    /// Every element times s.
    DAZIDUZA2_HOST_DEVICE mat operator*(S s) const
    {
        mat c;
        for (int k = 0; k < N * N; ++k) c.m[k] = m[k] * s;
        return c;
    }
    /// A true division per element.
    DAZIDUZA2_HOST_DEVICE mat operator/(S s) const
    {
        mat c;
        for (int k = 0; k < N * N; ++k) c.m[k] = m[k] / s;
        return c;
    }
    /// r[i] = ((0 + a(i,0)*v[0]) + a(i,1)*v[1]) + ...
    DAZIDUZA2_HOST_DEVICE vect<S, N> operator*(const vect<S, N>& v) const
    {
        vect<S, N> r;
        for (int i = 0; i < N; ++i) {
            S acc = 0;
            for (int j = 0; j < N; ++j) acc = acc + at(i, j) * v[j];
            r[i] = acc;
        }
        return r;
    }
    /// c(i,j) = ((0 + a(i,0)*b(0,j)) + a(i,1)*b(1,j)) + ...
    DAZIDUZA2_HOST_DEVICE mat operator*(const mat& b) const
    {
        mat c;
        for (int i = 0; i < N; ++i)
            for (int j = 0; j < N; ++j) {
                S acc = 0;
                for (int k = 0; k < N; ++k) acc = acc + at(i, k) * b.at(k, j);
                c.at(i, j) = acc;
            }
        return c;
    }
    /// The transpose.
    DAZIDUZA2_HOST_DEVICE mat transpose() const
    {
        mat t;
        for (int i = 0; i < N; ++i)
            for (int j = 0; j < N; ++j) t.at(i, j) = at(j, i);
        return t;
    }
    /// The determinant.
    DAZIDUZA2_HOST_DEVICE S det() const { return detail::det(*this); }
    /// The inverse (see the dimension's inverse for singular matrices).
    DAZIDUZA2_HOST_DEVICE mat inverse() const { return detail::inverse(*this); }
};

namespace detail {
/// The adjugate formula, each operation rounded as written: the device's
/// minverse, and on the host the reference of the compiled vector path.
template <class S>
DAZIDUZA2_HOST_DEVICE DAZIDUZA2_FORCEINLINE mat<S, 4> minverse_formula(const mat<S, 4>& a)
{
    mat<S, 4> r;
    const S a00 = a.at(0, 0), a01 = a.at(0, 1), a02 = a.at(0, 2), a03 = a.at(0, 3);
    const S a10 = a.at(1, 0), a11 = a.at(1, 1), a12 = a.at(1, 2), a13 = a.at(1, 3);
    const S a20 = a.at(2, 0), a21 = a.at(2, 1), a22 = a.at(2, 2), a23 = a.at(2, 3);
    const S a30 = a.at(3, 0), a31 = a.at(3, 1), a32 = a.at(3, 2), a33 = a.at(3, 3);
    const S d = detail::det(a);
    const S d2 = d * d;
    if (double(d2) > 1e-30) {
        r.at(0, 0) = ((a12 * a23) * a31 - (a13 * a22) * a31 + (a13 * a21) * a32 - (a11 * a23) * a32 - (a12 * a21) * a33 + (a11 * a22) * a33) / d;
        r.at(0, 1) = ((a03 * a22) * a31 - (a02 * a23) * a31 - (a03 * a21) * a32 + (a01 * a23) * a32 + (a02 * a21) * a33 - (a01 * a22) * a33) / d;
        r.at(0, 2) = ((a02 * a13) * a31 - (a03 * a12) * a31 + (a03 * a11) * a32 - (a01 * a13) * a32 - (a02 * a11) * a33 + (a01 * a12) * a33) / d;
        r.at(0, 3) = ((a03 * a12) * a21 - (a02 * a13) * a21 - (a03 * a11) * a22 + (a01 * a13) * a22 + (a02 * a11) * a23 - (a01 * a12) * a23) / d;
        r.at(1, 0) = ((a13 * a22) * a30 - (a12 * a23) * a30 - (a13 * a20) * a32 + (a10 * a23) * a32 + (a12 * a20) * a33 - (a10 * a22) * a33) / d;
        r.at(1, 1) = ((a02 * a23) * a30 - (a03 * a22) * a30 + (a03 * a20) * a32 - (a00 * a23) * a32 - (a02 * a20) * a33 + (a00 * a22) * a33) / d;
        r.at(1, 2) = ((a03 * a12) * a30 - (a02 * a13) * a30 - (a03 * a10) * a32 + (a00 * a13) * a32 + (a02 * a10) * a33 - (a00 * a12) * a33) / d;
        r.at(1, 3) = ((a02 * a13) * a20 - (a03 * a12) * a20 + (a03 * a10) * a22 - (a00 * a13) * a22 - (a02 * a10) * a23 + (a00 * a12) * a23) / d;
        r.at(2, 0) = ((a11 * a23) * a30 - (a13 * a21) * a30 + (a13 * a20) * a31 - (a10 * a23) * a31 - (a11 * a20) * a33 + (a10 * a21) * a33) / d;
        r.at(2, 1) = ((a03 * a21) * a30 - (a01 * a23) * a30 - (a03 * a20) * a31 + (a00 * a23) * a31 + (a01 * a20) * a33 - (a00 * a21) * a33) / d;
        r.at(2, 2) = ((a01 * a13) * a30 - (a03 * a11) * a30 + (a03 * a10) * a31 - (a00 * a13) * a31 - (a01 * a10) * a33 + (a00 * a11) * a33) / d;
        r.at(2, 3) = ((a03 * a11) * a20 - (a01 * a13) * a20 - (a03 * a10) * a21 + (a00 * a13) * a21 + (a01 * a10) * a23 - (a00 * a11) * a23) / d;
        r.at(3, 0) = ((a12 * a21) * a30 - (a11 * a22) * a30 - (a12 * a20) * a31 + (a10 * a22) * a31 + (a11 * a20) * a32 - (a10 * a21) * a32) / d;
        r.at(3, 1) = ((a01 * a22) * a30 - (a02 * a21) * a30 + (a02 * a20) * a31 - (a00 * a22) * a31 - (a01 * a20) * a32 + (a00 * a21) * a32) / d;
        r.at(3, 2) = ((a02 * a11) * a30 - (a01 * a12) * a30 - (a02 * a10) * a31 + (a00 * a12) * a31 + (a01 * a10) * a32 - (a00 * a11) * a32) / d;
        r.at(3, 3) = ((a01 * a12) * a20 - (a02 * a11) * a20 + (a02 * a10) * a21 - (a00 * a12) * a21 - (a01 * a10) * a22 + (a00 * a11) * a22) / d;
    }
    return r;
}

// Compiled into the library with contraction off: the formula in vector lanes,
// AVX2 when the CPU has it and SSE2 otherwise.
mat<double, 4> minverse_compiled(const mat<double, 4>& a);
mat<float, 4> minverse_compiled(const mat<float, 4>& a);
// Each compiled form by name, so tests can hold every one to the scalar formula.
enum class inverse_path { scalar, sse2, avx2 };
mat<double, 4> minverse_on(inverse_path path, const mat<double, 4>& a);
mat<float, 4> minverse_on(inverse_path path, const mat<float, 4>& a);
bool inverse_path_available(inverse_path path);
}  // namespace detail

/// Inverse of a 4x4 matrix by the adjugate formula, or the zero matrix when the
/// squared determinant is not above 1e-30 (an absolute guard; the float family
/// squares in float and compares in double). Every output is its six products
/// summed left to right, then divided by the determinant, each operation
/// rounded separately. On the host the float and double forms are compiled into
/// the library, so the bits do not depend on the caller's flags; the compiled
/// form computes the sixteen outputs in vector lanes with the same order of
/// operations (a NaN's sign and payload are not promised).
template <class S>
DAZIDUZA2_HOST_DEVICE DAZIDUZA2_FORCEINLINE mat<S, 4> minverse(const mat<S, 4>& a)
{
#if !defined(__CUDA_ARCH__)
    if constexpr (std::is_same<S, double>::value || std::is_same<S, float>::value) return detail::minverse_compiled(a);
#endif
    return detail::minverse_formula(a);
}

namespace detail {

template <class S>
DAZIDUZA2_HOST_DEVICE inline S det(const mat<S, 2>& a)
{
    return (S(0) + a.at(0, 0) * a.at(1, 1)) - a.at(1, 0) * a.at(0, 1);
}

template <class S>
DAZIDUZA2_HOST_DEVICE inline S det(const mat<S, 3>& a)
{
    S d = 0;
    d = d + (a.at(0, 0) * a.at(1, 1)) * a.at(2, 2);
    d = d + (a.at(0, 1) * a.at(1, 2)) * a.at(2, 0);
    d = d + (a.at(0, 2) * a.at(1, 0)) * a.at(2, 1);
    d = d - (a.at(0, 0) * a.at(1, 2)) * a.at(2, 1);
    d = d - (a.at(0, 1) * a.at(1, 0)) * a.at(2, 2);
    d = d - (a.at(0, 2) * a.at(1, 1)) * a.at(2, 0);
    return d;
}

/// The 24 signed products, summed left to right from the first.
template <class S>
DAZIDUZA2_HOST_DEVICE DAZIDUZA2_FORCEINLINE S det(const mat<S, 4>& a)
{
    const S a00 = a.at(0, 0), a01 = a.at(0, 1), a02 = a.at(0, 2), a03 = a.at(0, 3);
    const S a10 = a.at(1, 0), a11 = a.at(1, 1), a12 = a.at(1, 2), a13 = a.at(1, 3);
    const S a20 = a.at(2, 0), a21 = a.at(2, 1), a22 = a.at(2, 2), a23 = a.at(2, 3);
    const S a30 = a.at(3, 0), a31 = a.at(3, 1), a32 = a.at(3, 2), a33 = a.at(3, 3);
    return ((a03 * a12) * a21) * a30 - ((a02 * a13) * a21) * a30 - ((a03 * a11) * a22) * a30
           + ((a01 * a13) * a22) * a30 + ((a02 * a11) * a23) * a30 - ((a01 * a12) * a23) * a30
           - ((a03 * a12) * a20) * a31 + ((a02 * a13) * a20) * a31 + ((a03 * a10) * a22) * a31
           - ((a00 * a13) * a22) * a31 - ((a02 * a10) * a23) * a31 + ((a00 * a12) * a23) * a31
           + ((a03 * a11) * a20) * a32 - ((a01 * a13) * a20) * a32 - ((a03 * a10) * a21) * a32
           + ((a00 * a13) * a21) * a32 + ((a01 * a10) * a23) * a32 - ((a00 * a11) * a23) * a32
           - ((a02 * a11) * a20) * a33 + ((a01 * a12) * a20) * a33 + ((a02 * a10) * a21) * a33
           - ((a00 * a12) * a21) * a33 - ((a01 * a10) * a22) * a33 + ((a00 * a11) * a22) * a33;
}

/// All +inf when the determinant is exactly zero; a NaN determinant divides.
template <class S>
DAZIDUZA2_HOST_DEVICE inline mat<S, 2> inverse(const mat<S, 2>& a)
{
    mat<S, 2> r;
    const S d = det(a);
    if (d == 0) {
        for (int k = 0; k < 4; ++k) r.m[k] = positive_infinity<S>();
        return r;
    }
    r.at(0, 0) = a.at(1, 1) / d;
    r.at(0, 1) = (-a.at(0, 1)) / d;
    r.at(1, 0) = (-a.at(1, 0)) / d;
    r.at(1, 1) = a.at(0, 0) / d;
    return r;
}

/// Signed cofactors over the determinant, transposed; all +inf when the
/// determinant is exactly zero.
template <class S>
DAZIDUZA2_HOST_DEVICE DAZIDUZA2_FORCEINLINE mat<S, 3> inverse(const mat<S, 3>& a)
{
    mat<S, 3> q;
    const S d = det(a);
    if (d == 0) {
        for (int k = 0; k < 9; ++k) q.m[k] = positive_infinity<S>();
        return q;
    }
    q.at(0, 0) = (a.at(1, 1) * a.at(2, 2) - a.at(1, 2) * a.at(2, 1)) / d;
    q.at(0, 1) = (-(a.at(1, 0) * a.at(2, 2) - a.at(1, 2) * a.at(2, 0))) / d;
    q.at(0, 2) = (a.at(1, 0) * a.at(2, 1) - a.at(1, 1) * a.at(2, 0)) / d;
    q.at(1, 0) = (-(a.at(0, 1) * a.at(2, 2) - a.at(0, 2) * a.at(2, 1))) / d;
    q.at(1, 1) = (a.at(0, 0) * a.at(2, 2) - a.at(0, 2) * a.at(2, 0)) / d;
    q.at(1, 2) = (-(a.at(0, 0) * a.at(2, 1) - a.at(0, 1) * a.at(2, 0))) / d;
    q.at(2, 0) = (a.at(0, 1) * a.at(1, 2) - a.at(0, 2) * a.at(1, 1)) / d;
    q.at(2, 1) = (-(a.at(0, 0) * a.at(1, 2) - a.at(0, 2) * a.at(1, 0))) / d;
    q.at(2, 2) = (a.at(0, 0) * a.at(1, 1) - a.at(0, 1) * a.at(1, 0)) / d;
    return q.transpose();
}

template <class S>
DAZIDUZA2_HOST_DEVICE inline mat<S, 4> inverse(const mat<S, 4>& a)
{
    return minverse(a);
}

}  // namespace detail
}  // namespace davorav
