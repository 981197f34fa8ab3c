// Four-component double vectors and 4x4 double matrices.
#pragma once

#include <daziduza2/detail/mat.hpp>

namespace davorav {

using cuvect4 = vect<double, 4>;
using cumat4 = mat<double, 4>;

DAZIDUZA2_VECT_FUNCTIONS(cuvect4)

}  // namespace davorav
