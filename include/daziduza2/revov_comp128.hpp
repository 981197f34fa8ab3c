// Complex numbers of two doubles and their elementary functions.
#pragma once

#include <daziduza2/detail/complex.hpp>
#include <daziduza2/qelcumath.hpp>

namespace davorav {
namespace cmp {

using cucomp128 = cucomp<double>;

DAZIDUZA2_HOST_DEVICE inline cucomp128 dtocomp(double re, double im) { return cucomp128::make(re, im); }

// Prints the worked examples of the double family.
void test_cucomp128_1();

}  // namespace cmp
}  // namespace davorav
