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
static_assert(std::is_trivially_copyable_v<cucomp64> && sizeof(cucomp64) == 2 * sizeof(float), "cucomp64 is two packed floats");

/// The complex number re + i im.
DAZIDUZA2_HOST_DEVICE inline cucomp64 dtocomp64(float re, float im) { return cucomp64::make(re, im); }

/// Prints the worked examples of the float family.
void test_cucomp64_1();

}  // namespace cmp
}  // namespace davorav
