/// @file
/// One design for the six small vector types: vect<S, N> with S double or float
/// and N = 2, 3, 4. Each dimension fixes its fields and index mapping; the
/// arithmetic is written once over the components, in the order x, y, z, w.
#pragma once

#include <daziduza2/detail/precision.hpp>

#include <utility>

namespace davorav {

template <class S, int N>
struct vect;

namespace detail {

template <int K, class S, int N>
DAZIDUZA2_HOST_DEVICE inline S& component(vect<S, N>& v)
{
    static_assert(K >= 0 && K < N, "component out of range");
    if constexpr (K == 0) return v.x;
    else if constexpr (K == 1) return v.y;
    else if constexpr (K == 2) return v.z;
    else return v.w;
}
template <int K, class S, int N>
DAZIDUZA2_HOST_DEVICE inline const S& component(const vect<S, N>& v)
{
    return component<K>(const_cast<vect<S, N>&>(v));
}

template <class S, int N, int... K>
DAZIDUZA2_HOST_DEVICE inline vect<S, N> vadd(const vect<S, N>& a, const vect<S, N>& b, std::integer_sequence<int, K...>)
{
    return vect<S, N>((component<K>(a) + component<K>(b))...);
}
template <class S, int N, int... K>
DAZIDUZA2_HOST_DEVICE inline vect<S, N> vsub(const vect<S, N>& a, const vect<S, N>& b, std::integer_sequence<int, K...>)
{
    return vect<S, N>((component<K>(a) - component<K>(b))...);
}
template <class S, int N, int... K>
DAZIDUZA2_HOST_DEVICE inline vect<S, N> vscale(const vect<S, N>& a, S s, std::integer_sequence<int, K...>)
{
    return vect<S, N>((component<K>(a) * s)...);
}
/// A true division per component, not a multiplication by 1/s.
template <class S, int N, int... K>
DAZIDUZA2_HOST_DEVICE inline vect<S, N> vdiv(const vect<S, N>& a, S s, std::integer_sequence<int, K...>)
{
    return vect<S, N>((component<K>(a) / s)...);
}
template <class S, int N, int... K>
DAZIDUZA2_HOST_DEVICE inline vect<S, N> vneg(const vect<S, N>& a, std::integer_sequence<int, K...>)
{
    return vect<S, N>((-component<K>(a))...);
}
/// ((a.x*b.x + a.y*b.y) + a.z*b.z) + a.w*b.w, left to right.
template <class S, int N, int... K>
DAZIDUZA2_HOST_DEVICE inline S vdot(const vect<S, N>& a, const vect<S, N>& b, std::integer_sequence<int, K...>)
{
    return (... + (component<K>(a) * component<K>(b)));
}

template <int N>
using components = std::make_integer_sequence<int, N>;

}  // namespace detail

// Members shared by the three dimensions; each specialisation adds its fields,
// constructors and index mapping.
/// Members shared by the three dimensions.
#define DAZIDUZA2_VECT_MEMBERS(N)                                                                    \
    DAZIDUZA2_HOST_DEVICE vect operator+(vect b) const { return detail::vadd(*this, b, detail::components<N>{}); } \
    DAZIDUZA2_HOST_DEVICE vect operator-(vect b) const { return detail::vsub(*this, b, detail::components<N>{}); } \
    DAZIDUZA2_HOST_DEVICE vect operator*(S s) const { return detail::vscale(*this, s, detail::components<N>{}); }  \
    DAZIDUZA2_HOST_DEVICE vect operator/(S s) const { return detail::vdiv(*this, s, detail::components<N>{}); }    \
    ~vect() = default;  // trivial, so vectors travel in registers

/// A vector of two S.
template <class S>
struct vect<S, 2> {
    S x;  ///< The first component.
    S y;  ///< The second component.
    /// The zero vector.
    DAZIDUZA2_HOST_DEVICE vect() : x(0), y(0) {}
    /// The vector of these components.
    DAZIDUZA2_HOST_DEVICE vect(S vx, S vy) : x(vx), y(vy) {}
    /// 1 reads y; every other index reads x.
    DAZIDUZA2_HOST_DEVICE S& operator[](int i) { return i == 1 ? y : x; }
    /// The component index i selects, as the non-const form.
    DAZIDUZA2_HOST_DEVICE const S& operator[](int i) const { return i == 1 ? y : x; }
    DAZIDUZA2_VECT_MEMBERS(2)
};

/// A vector of three S.
template <class S>
struct vect<S, 3> {
    S x;  ///< The first component.
    S y;  ///< The second component.
    S z;  ///< The third component.
    /// The zero vector.
    DAZIDUZA2_HOST_DEVICE vect() : x(0), y(0), z(0) {}
    /// The vector of these components.
    DAZIDUZA2_HOST_DEVICE vect(S vx, S vy, S vz) : x(vx), y(vy), z(vz) {}
    /// 0, 1, 2 read x, y, z; every other index reads x.
    DAZIDUZA2_HOST_DEVICE S& operator[](int i) { return i == 1 ? y : i == 2 ? z : x; }
    /// The component index i selects, as the non-const form.
    DAZIDUZA2_HOST_DEVICE const S& operator[](int i) const { return i == 1 ? y : i == 2 ? z : x; }
    DAZIDUZA2_VECT_MEMBERS(3)
};

/// A vector of four S.
template <class S>
struct vect<S, 4> {
    S x;  ///< The first component.
    S y;  ///< The second component.
    S z;  ///< The third component.
    S w;  ///< The fourth component.
    /// The zero vector.
    DAZIDUZA2_HOST_DEVICE vect() : x(0), y(0), z(0), w(0) {}
    /// The vector of these components.
    DAZIDUZA2_HOST_DEVICE vect(S vx, S vy, S vz, S vw) : x(vx), y(vy), z(vz), w(vw) {}
    /// 0 to 3 read x, y, z, w; every other index reads x.
    DAZIDUZA2_HOST_DEVICE S& operator[](int i) { return i == 1 ? y : i == 2 ? z : i == 3 ? w : x; }
    /// The component index i selects, as the non-const form.
    DAZIDUZA2_HOST_DEVICE const S& operator[](int i) const { return i == 1 ? y : i == 2 ? z : i == 3 ? w : x; }
    DAZIDUZA2_VECT_MEMBERS(4)
};

#undef DAZIDUZA2_VECT_MEMBERS

/// Every component negated.
template <class S, int N>
DAZIDUZA2_HOST_DEVICE inline vect<S, N> operator-(const vect<S, N>& a)
{
    return detail::vneg(a, detail::components<N>{});
}

namespace detail {

template <class S, int N>
DAZIDUZA2_HOST_DEVICE inline S dot(const vect<S, N>& a, const vect<S, N>& b)
{
    return vdot(a, b, components<N>{});
}

template <class S, int N>
DAZIDUZA2_HOST_DEVICE inline S norm(const vect<S, N>& a)
{
    return real_sqrt(dot(a, a));
}

/// Each component divided by the norm when it compares > 0, else the zero vector.
template <class S, int N>
DAZIDUZA2_HOST_DEVICE inline vect<S, N> normalize(const vect<S, N>& a)
{
    const S n = norm(a);
    if (n > 0) return a / n;
    return vect<S, N>();
}

/// u * (a . u) with u the normalised b.
template <class S, int N>
DAZIDUZA2_HOST_DEVICE inline vect<S, N> proj(const vect<S, N>& a, const vect<S, N>& b)
{
    const vect<S, N> u = normalize(b);
    const S d = dot(a, u);
    return u * d;
}

template <class S>
DAZIDUZA2_HOST_DEVICE inline S cross(const vect<S, 2>& a, const vect<S, 2>& b)
{
    return a.x * b.y - a.y * b.x;
}

template <class S>
DAZIDUZA2_HOST_DEVICE inline vect<S, 3> cross(const vect<S, 3>& a, const vect<S, 3>& b)
{
    return vect<S, 3>(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

}  // namespace detail
}  // namespace davorav

// The free functions of one vector family, named after its type.
/// The free functions of one vector family, named after its type.
#define DAZIDUZA2_VECT_FUNCTIONS(V)                                                              \
    DAZIDUZA2_HOST_DEVICE inline auto V##_dot(V a, V b) { return detail::dot(a, b); }             \
    DAZIDUZA2_HOST_DEVICE inline auto V##_norm(V a) { return detail::norm(a); }                   \
    DAZIDUZA2_HOST_DEVICE inline V V##_normalize(V a) { return detail::normalize(a); }            \
    DAZIDUZA2_HOST_DEVICE inline V V##_proj(V a, V b) { return detail::proj(a, b); }
