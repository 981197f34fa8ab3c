// Every constant of the library, in one place.
#pragma once

#include <daziduza2/detail/config.hpp>

#include <type_traits>

namespace davorav {

// One unit in the last place above the double nearest to pi (0x400921FB54442D19).
constexpr double pi = 0x1.921fb54442d19p+1;
constexpr float pif = 0x1.921fb6p+1f;  // nearest float to pi, 0x40490FDB
constexpr double nan = __builtin_nan("");
constexpr float fnan = __builtin_nanf("");
constexpr double inf = __builtin_huge_val();
constexpr float finf = __builtin_huge_valf();

// Launch defaults of the drivers.
constexpr int revov_defnblocks = 256;
constexpr int revov_defnthreads = 512;
constexpr int revov_defcputhreads = 8;  // read by nothing in the library

namespace detail {
constexpr double twopi = 2.0 * pi;   // 0x401921FB54442D19
constexpr double halfpi = 0.5 * pi;  // 0x3FF921FB54442D19

template <class S>
DAZIDUZA2_HOST_DEVICE constexpr S positive_infinity();
template <>
DAZIDUZA2_HOST_DEVICE constexpr double positive_infinity<double>() { return inf; }
template <>
DAZIDUZA2_HOST_DEVICE constexpr float positive_infinity<float>() { return finf; }

template <class S>
DAZIDUZA2_HOST_DEVICE constexpr S largest_finite();
template <>
DAZIDUZA2_HOST_DEVICE constexpr double largest_finite<double>() { return 1.7976931348623157e308; }
template <>
DAZIDUZA2_HOST_DEVICE constexpr float largest_finite<float>() { return 3.4028235e38f; }
// The element types the containers' transfer members are compiled for.
template <class T>
inline constexpr bool is_container_element =
    std::is_same_v<T, int> || std::is_same_v<T, float> || std::is_same_v<T, double>;
}  // namespace detail

}  // namespace davorav
