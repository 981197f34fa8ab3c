/// @file
/// Four-component double vectors and 4x4 double matrices. The 4x4 determinant,
/// inverse and minverse are the shared templates of detail/mat.hpp.
#pragma once

#include <daziduza2/detail/mat.hpp>

#include <type_traits>

namespace davorav {

/// A vector of 4 doubles: fields x, y, z, w, or v[0] ... v[3].
using cuvect4 = vect<double, 4>;
/// A 4x4 matrix of doubles in column-major order: element (i, j) is m[i + 4 * j].
using cumat4 = mat<double, 4>;
static_assert(std::is_trivially_copyable_v<cuvect4> && sizeof(cuvect4) == 4 * sizeof(double), "cuvect4 is 4 packed doubles");
static_assert(std::is_trivially_copyable_v<cumat4> && sizeof(cumat4) == 16 * sizeof(double), "cumat4 is 16 packed doubles");

/// Generates cuvect4_dot, cuvect4_norm, cuvect4_normalize and cuvect4_proj (detail/vect.hpp).
DAZIDUZA2_VECT_FUNCTIONS(cuvect4)

}  // namespace davorav
