/// @file
/// Complex numbers of two floats and their elementary functions.
#pragma once

#include <daziduza2/detail/complex.hpp>
#include <daziduza2/qelcumath.hpp>

#include <type_traits>

namespace davorav {
namespace cmp {

/// A complex number of two floats, re and im.
using cucomp64 = cucomp<float>;
// The second copy assignment (from a modifiable reference) makes some compilers
// call the type not trivially copyable; what values need to travel in registers
// and be copied byte for byte between host and device is checked one by one.
static_assert(std::is_trivially_copy_constructible_v<cucomp64> && std::is_trivially_copy_assignable_v<cucomp64> &&
                  std::is_trivially_destructible_v<cucomp64> && std::is_standard_layout_v<cucomp64> &&
                  sizeof(cucomp64) == 2 * sizeof(float),
              "cucomp64 is two packed floats, copied and destroyed trivially");

/// The complex number re + i im.
DAZIDUZA2_HOST_DEVICE inline cucomp64 dtocomp64(float re, float im) { return cucomp64::make(re, im); }

/// Prints the worked examples of the float family.
void test_cucomp64_1();

}  // namespace cmp
}  // namespace davorav
