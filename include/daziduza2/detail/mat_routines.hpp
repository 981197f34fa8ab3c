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
DAZIDUZA2_HOST_DEVICE inline void mat2_transpose(S* m)
{
    const S t = m[1];
    m[1] = m[2];
    m[2] = t;
}

// No zero test: a singular matrix gives infinities or NaN.
template <class S>
DAZIDUZA2_HOST_DEVICE inline void mat2_inverse(S* m)
{
    const S m0 = m[0], m1 = m[1], m2 = m[2], m3 = m[3];
    const S d = m0 * m3 - m2 * m1;
    m[0] = m3 / d;
    m[1] = (-m1) / d;
    m[2] = (-m2) / d;
    m[3] = m0 / d;
}

// (c, s, -s, c): read row-major it turns vectors by -angle.
template <class S>
DAZIDUZA2_HOST_DEVICE inline void mat2_rot_from_angle(S angle, S* m)
{
    S s, c;
    real_sincos(angle, &s, &c);
    m[0] = c;
    m[1] = s;
    m[2] = -s;
    m[3] = c;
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
DAZIDUZA2_HOST_DEVICE inline vect<S, 2> mat2_mult(const S* m, vect<S, 2> v)
{
    return vect<S, 2>(m[0] * v.x + m[1] * v.y, m[2] * v.x + m[3] * v.y);
}

template <class S>
DAZIDUZA2_HOST_DEVICE inline void mat3_copy(S* dst, const S* src)
{
    if (dst == nullptr || src == nullptr) return;
    for (int k = 0; k < 9; ++k) dst[k] = src[k];
}

template <class S>
DAZIDUZA2_HOST_DEVICE inline void mat3_transpose(S* m)
{
    S t = m[1];
    m[1] = m[3];
    m[3] = t;
    t = m[2];
    m[2] = m[6];
    m[6] = t;
    t = m[5];
    m[5] = m[7];
    m[7] = t;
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
DAZIDUZA2_HOST_DEVICE DAZIDUZA2_FORCEINLINE void mat3_inverse(S* m)
{
    const S d = mat3_det(m);
    S t[9];
    for (int k = 0; k < 9; ++k) t[k] = m[k];
    m[0] = (t[4] * t[8] - t[7] * t[5]) / d;
    m[1] = (-(t[8] * t[3] - t[5] * t[6])) / d;
    m[2] = (t[7] * t[3] - t[4] * t[6]) / d;
    m[3] = (-(t[8] * t[1] - t[7] * t[2])) / d;
    m[4] = (t[8] * t[0] - t[2] * t[6]) / d;
    m[5] = (-(t[7] * t[0] - t[6] * t[1])) / d;
    m[6] = (t[5] * t[1] - t[4] * t[2]) / d;
    m[7] = (-(t[5] * t[0] - t[2] * t[3])) / d;
    m[8] = (t[4] * t[0] - t[1] * t[3]) / d;
    mat3_transpose(m);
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
DAZIDUZA2_HOST_DEVICE inline void mat3_hodgedual(vect<S, 3> v, S* m)
{
    m[0] = 0;
    m[1] = -v.z;
    m[2] = v.y;
    m[3] = v.z;
    m[4] = 0;
    m[5] = -v.x;
    m[6] = -v.y;
    m[7] = v.x;
    m[8] = 0;
}

template <class S>
DAZIDUZA2_HOST_DEVICE inline void mat3_hodgedual(const S* m, vect<S, 3>& v)
{
    v.x = (m[7] - m[5]) * S(0.5);
    v.y = (m[2] - m[6]) * S(0.5);
    v.z = (m[3] - m[1]) * S(0.5);
}

// Rodrigues' formula, I + K^2 + s K - c K^2 with K the dual of the unit axis:
// row-major the right-handed rotation by angle; a zero axis gives I.
template <class S>
DAZIDUZA2_HOST_DEVICE inline void mat3_rot_from_axisangle(vect<S, 3> axis, S angle, S* m)
{
    const vect<S, 3> u = normalize(axis);
    S k[9], k2[9];
    mat3_hodgedual(u, k);
    mat3_mult(k, k, k2);
    S s, c;
    real_sincos(angle, &s, &c);
    for (int i = 0; i < 9; ++i) {
        const S identity = (i == 0 || i == 4 || i == 8) ? S(1) : S(0);
        m[i] = ((identity + k2[i]) + s * k[i]) - c * k2[i];
    }
}

}  // namespace detail
}  // namespace davorav

// The named array routines of one precision: P is the prefix (mat2, mat2f,
// mat3, mat3f), S the element type and V the vector type.
#define DAZIDUZA2_MAT2_ROUTINES(P, S, V)                                                                     \
    DAZIDUZA2_HOST_DEVICE inline void P##_copy(S* dst, const S* src) { detail::mat2_copy(dst, src); }          \
    DAZIDUZA2_HOST_DEVICE inline void P##_transpose(S* m) { detail::mat2_transpose(m); }                   \
    DAZIDUZA2_HOST_DEVICE inline void P##_inverse(S* m) { detail::mat2_inverse(m); }                       \
    DAZIDUZA2_HOST_DEVICE inline void P##_rot_from_angle(S angle, S* m) { detail::mat2_rot_from_angle(angle, m); } \
    DAZIDUZA2_HOST_DEVICE inline void P##_mult(S* ma, S* mb, S* mc) { detail::mat2_mult(ma, mb, mc); }         \
    DAZIDUZA2_HOST_DEVICE inline V P##_mult(S* m, V v) { return detail::mat2_mult(m, v); }

#define DAZIDUZA2_MAT3_ROUTINES(P, S, V)                                                                     \
    DAZIDUZA2_HOST_DEVICE inline void P##_copy(S* dst, const S* src) { detail::mat3_copy(dst, src); }          \
    DAZIDUZA2_HOST_DEVICE inline void P##_transpose(S* m) { detail::mat3_transpose(m); }                   \
    DAZIDUZA2_HOST_DEVICE inline S P##_det(S* m) { return detail::mat3_det(m); }                           \
    DAZIDUZA2_HOST_DEVICE inline void P##_inverse(S* m) { detail::mat3_inverse(m); }                       \
    DAZIDUZA2_HOST_DEVICE inline V P##_mult(S* m, V v) { return detail::mat3_mult(m, v); }                 \
    DAZIDUZA2_HOST_DEVICE inline void P##_mult(S* ma, S* mb, S* mc) { detail::mat3_mult(ma, mb, mc); }         \
    DAZIDUZA2_HOST_DEVICE inline void P##_hodgedual(V v, S* m) { detail::mat3_hodgedual(v, m); }           \
    DAZIDUZA2_HOST_DEVICE inline void P##_hodgedual(S* m, V& v) { detail::mat3_hodgedual(m, v); }          \
    DAZIDUZA2_HOST_DEVICE inline void P##_rot_from_axisangle(V axis, S angle, S* m)                          \
    {                                                                                                        \
        detail::mat3_rot_from_axisangle(axis, angle, m);                                                   \
    }
