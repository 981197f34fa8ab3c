// Four-component float vectors and 4x4 float matrices.
#pragma once

#include <daziduza2/detail/mat.hpp>

namespace davorav {

using cuvect4f = vect<float, 4>;
using cumat4f = mat<float, 4>;

DAZIDUZA2_VECT_FUNCTIONS(cuvect4f)

}  // namespace davorav
