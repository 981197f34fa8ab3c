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
// The second copy assignment (from a modifiable reference) makes some compilers
// call the type not trivially copyable; what values need to travel in registers
// and be copied byte for byte between host and device is checked one by one.
static_assert(std::is_trivially_copy_constructible_v<cucomp128> && std::is_trivially_copy_assignable_v<cucomp128> &&
                  std::is_trivially_destructible_v<cucomp128> && std::is_standard_layout_v<cucomp128> &&
                  sizeof(cucomp128) == 2 * sizeof(double),
              "cucomp128 is two packed doubles, copied and destroyed trivially");

/// The complex number re + i im.
DAZIDUZA2_HOST_DEVICE inline cucomp128 dtocomp(double re, double im) { return cucomp128::make(re, im); }

/// Prints the worked examples of the double family.
void test_cucomp128_1();

}  // namespace cmp
}  // namespace davorav
