// One design for the array-form 2x2 and 3x3 routines on the caller's arrays,
// in double and in float. 3x3 arrays are column-major; the 2x2 products read
// their arrays row-major.
#pragma once

#include <daziduza2/detail/vect.hpp>

namespace davorav {
namespace detail {

template <class S>
DAZIDUZA2_HOST_DEVICE inline void mat2_copy(S* dst, const S* src)
{
    for (int k = 0; k < 4; ++k) dst[k] = src[k];
}

template <class S>
DAZIDUZA2_HOST_DEVICE inline void mat2_transpose(S* mat)
{
    const S t = mat[1];
    mat[1] = mat[2];
    mat[2] = t;
}

// No zero test: a singular matrix gives infinities or NaN.
template <class S>
DAZIDUZA2_HOST_DEVICE inline void mat2_inverse(S* mat)
{
    const S m0 = mat[0], m1 = mat[1], m2 = mat[2], m3 = mat[3];
    const S d = m0 * m3 - m2 * m1;
    mat[0] = m3 / d;
    mat[1] = (-m1) / d;
    mat[2] = (-m2) / d;
    mat[3] = m0 / d;
}

// (c, s, -s, c): read row-major it turns vectors by -angle.
template <class S>
DAZIDUZA2_HOST_DEVICE inline void mat2_rot_from_angle(S angle, S* mat)
{
    S s, c;
    real_sincos(angle, &s, &c);
    mat[0] = c;
    mat[1] = s;
    mat[2] = -s;
    mat[3] = c;
}

// ma * mb in the row-major reading; mc may alias an input; nothing happens if
// any pointer is null.
template <class S>
DAZIDUZA2_HOST_DEVICE inline void mat2_mult(const S* ma, const S* mb, S* mc)
{
    if (ma == nullptr || mb == nullptr || mc == nullptr) return;
    const S a0 = ma[0], a1 = ma[1], a2 = ma[2], a3 = ma[3];
    const S b0 = mb[0], b1 = mb[1], b2 = mb[2], b3 = mb[3];
    mc[0] = a0 * b0 + a1 * b2;
    mc[1] = a0 * b1 + a1 * b3;
    mc[2] = a2 * b0 + a3 * b2;
    mc[3] = a2 * b1 + a3 * b3;
}

template <class S>
DAZIDUZA2_HOST_DEVICE inline vect<S, 2> mat2_mult(const S* mat, vect<S, 2> v)
{
    return vect<S, 2>(mat[0] * v.x + mat[1] * v.y, mat[2] * v.x + mat[3] * v.y);
}

template <class S>
DAZIDUZA2_HOST_DEVICE inline void mat3_copy(S* dst, const S* src)
{
    if (dst == nullptr || src == nullptr) return;
    for (int k = 0; k < 9; ++k) dst[k] = src[k];
}

template <class S>
DAZIDUZA2_HOST_DEVICE inline void mat3_transpose(S* mat)
{
    S t = mat[1];
    mat[1] = mat[3];
    mat[3] = t;
    t = mat[2];
    mat[2] = mat[6];
    mat[6] = t;
    t = mat[5];
    mat[5] = mat[7];
    mat[7] = t;
}

template <class S>
DAZIDUZA2_HOST_DEVICE inline S mat3_det(const S* m)
{
    S d = 0;
    d = d + (m[0] * m[4]) * m[8];
    d = d + (m[3] * m[7]) * m[2];
    d = d + (m[6] * m[1]) * m[5];
    d = d - (m[0] * m[7]) * m[5];
    d = d - (m[3] * m[1]) * m[8];
    d = d - (m[4] * m[6]) * m[2];
    return d;
}

// Adjugate over the determinant, without a zero test.
template <class S>
DAZIDUZA2_HOST_DEVICE DAZIDUZA2_FORCEINLINE void mat3_inverse(S* mat)
{
    const S d = mat3_det(mat);
    S t[9];
    for (int k = 0; k < 9; ++k) t[k] = mat[k];
    mat[0] = (t[4] * t[8] - t[7] * t[5]) / d;
    mat[1] = (-(t[8] * t[3] - t[5] * t[6])) / d;
    mat[2] = (t[7] * t[3] - t[4] * t[6]) / d;
    mat[3] = (-(t[8] * t[1] - t[7] * t[2])) / d;
    mat[4] = (t[8] * t[0] - t[2] * t[6]) / d;
    mat[5] = (-(t[7] * t[0] - t[6] * t[1])) / d;
    mat[6] = (t[5] * t[1] - t[4] * t[2]) / d;
    mat[7] = (-(t[5] * t[0] - t[2] * t[3])) / d;
    mat[8] = (t[4] * t[0] - t[1] * t[3]) / d;
    mat3_transpose(mat);
}

template <class S>
DAZIDUZA2_HOST_DEVICE inline vect<S, 3> mat3_mult(const S* m, vect<S, 3> v)
{
    vect<S, 3> r;
    for (int i = 0; i < 3; ++i) r[i] = ((S(0) + m[i] * v.x) + m[i + 3] * v.y) + m[i + 6] * v.z;
    return r;
}

// ma * mb in the column-major reading; every result is formed before any is
// stored, so mc may alias an input.
template <class S>
DAZIDUZA2_HOST_DEVICE inline void mat3_mult(const S* ma, const S* mb, S* mc)
{
    S c[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            c[i + 3 * j] = ((S(0) + ma[i] * mb[3 * j]) + ma[i + 3] * mb[3 * j + 1]) + ma[i + 6] * mb[3 * j + 2];
    for (int k = 0; k < 9; ++k) mc[k] = c[k];
}

// Row-major this is the cross-product matrix of v (K w = v x w).
template <class S>
DAZIDUZA2_HOST_DEVICE inline void mat3_hodgedual(vect<S, 3> v, S* mat)
{
    mat[0] = 0;
    mat[1] = -v.z;
    mat[2] = v.y;
    mat[3] = v.z;
    mat[4] = 0;
    mat[5] = -v.x;
    mat[6] = -v.y;
    mat[7] = v.x;
    mat[8] = 0;
}

template <class S>
DAZIDUZA2_HOST_DEVICE inline void mat3_hodgedual(const S* mat, vect<S, 3>& v)
{
    v.x = (mat[7] - mat[5]) * S(0.5);
    v.y = (mat[2] - mat[6]) * S(0.5);
    v.z = (mat[3] - mat[1]) * S(0.5);
}

// Rodrigues' formula, I + K^2 + s K - c K^2 with K the dual of the unit axis:
// row-major the right-handed rotation by angle; a zero axis gives I.
template <class S>
DAZIDUZA2_HOST_DEVICE inline void mat3_rot_from_axisangle(vect<S, 3> axis, S angle, S* mat)
{
    const vect<S, 3> u = normalize(axis);
    S k[9], k2[9];
    mat3_hodgedual(u, k);
    mat3_mult(k, k, k2);
    S s, c;
    real_sincos(angle, &s, &c);
    for (int i = 0; i < 9; ++i) {
        const S identity = (i == 0 || i == 4 || i == 8) ? S(1) : S(0);
        mat[i] = ((identity + k2[i]) + s * k[i]) - c * k2[i];
    }
}

}  // namespace detail
}  // namespace davorav

// The named array routines of one precision: P is the prefix (mat2, mat2f,
// mat3, mat3f), S the element type and V the vector type.
#define DAZIDUZA2_MAT2_ROUTINES(P, S, V)                                                                     \
    DAZIDUZA2_HOST_DEVICE inline void P##_copy(S* dst, const S* src) { detail::mat2_copy(dst, src); }          \
    DAZIDUZA2_HOST_DEVICE inline void P##_transpose(S* mat) { detail::mat2_transpose(mat); }                   \
    DAZIDUZA2_HOST_DEVICE inline void P##_inverse(S* mat) { detail::mat2_inverse(mat); }                       \
    DAZIDUZA2_HOST_DEVICE inline void P##_rot_from_angle(S angle, S* mat) { detail::mat2_rot_from_angle(angle, mat); } \
    DAZIDUZA2_HOST_DEVICE inline void P##_mult(S* ma, S* mb, S* mc) { detail::mat2_mult(ma, mb, mc); }         \
    DAZIDUZA2_HOST_DEVICE inline V P##_mult(S* mat, V v) { return detail::mat2_mult(mat, v); }

#define DAZIDUZA2_MAT3_ROUTINES(P, S, V)                                                                     \
    DAZIDUZA2_HOST_DEVICE inline void P##_copy(S* dst, const S* src) { detail::mat3_copy(dst, src); }          \
    DAZIDUZA2_HOST_DEVICE inline void P##_transpose(S* mat) { detail::mat3_transpose(mat); }                   \
    DAZIDUZA2_HOST_DEVICE inline S P##_det(S* mat) { return detail::mat3_det(mat); }                           \
    DAZIDUZA2_HOST_DEVICE inline void P##_inverse(S* mat) { detail::mat3_inverse(mat); }                       \
    DAZIDUZA2_HOST_DEVICE inline V P##_mult(S* mat, V v) { return detail::mat3_mult(mat, v); }                 \
    DAZIDUZA2_HOST_DEVICE inline void P##_mult(S* ma, S* mb, S* mc) { detail::mat3_mult(ma, mb, mc); }         \
    DAZIDUZA2_HOST_DEVICE inline void P##_hodgedual(V v, S* mat) { detail::mat3_hodgedual(v, mat); }           \
    DAZIDUZA2_HOST_DEVICE inline void P##_hodgedual(S* mat, V& v) { detail::mat3_hodgedual(mat, v); }          \
    DAZIDUZA2_HOST_DEVICE inline void P##_rot_from_axisangle(V axis, S angle, S* mat)                          \
    {                                                                                                        \
        detail::mat3_rot_from_axisangle(axis, angle, mat);                                                   \
    }
