/// @file
/// Four-component float vectors and 4x4 float matrices. The 4x4 determinant,
/// inverse and minverse are the shared templates of detail/mat.hpp.
#pragma once

#include <daziduza2/detail/mat.hpp>

#include <type_traits>

namespace davorav {

/// A vector of 4 floats: fields x, y, z, w, or v[0] ... v[3].
using cuvect4f = vect<float, 4>;
/// A 4x4 matrix of floats in column-major order: element (i, j) is m[i + 4 * j].
using cumat4f = mat<float, 4>;
static_assert(std::is_trivially_copyable_v<cuvect4f> && sizeof(cuvect4f) == 4 * sizeof(float), "cuvect4f is 4 packed floats");
static_assert(std::is_trivially_copyable_v<cumat4f> && sizeof(cumat4f) == 16 * sizeof(float), "cumat4f is 16 packed floats");

/// Generates cuvect4f_dot, cuvect4f_norm, cuvect4f_normalize and cuvect4f_proj (detail/vect.hpp).
DAZIDUZA2_VECT_FUNCTIONS(cuvect4f)

}  // namespace davorav
