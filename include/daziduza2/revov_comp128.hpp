/// @file
/// Complex numbers of two doubles and their elementary functions.
#pragma once

#include <daziduza2/detail/complex.hpp>
#include <daziduza2/qelcumath.hpp>

#include <type_traits>

namespace davorav {
namespace cmp {

/// A complex number of two doubles, re and im.
using cucomp128 = cucomp<double>;
static_assert(std::is_trivially_copyable_v<cucomp128> && sizeof(cucomp128) == 2 * sizeof(double), "cucomp128 is two packed doubles");

/// The complex number re + i im.
DAZIDUZA2_HOST_DEVICE inline cucomp128 dtocomp(double re, double im) { return cucomp128::make(re, im); }

/// Prints the worked examples of the double family.
void test_cucomp128_1();

}  // namespace cmp
}  // namespace davorav
