/// @file
/// Three-component float vectors, 3x3 float matrices and their array routines.
#pragma once

#include <daziduza2/detail/mat.hpp>
#include <daziduza2/detail/mat_routines.hpp>

#include <type_traits>

namespace davorav {

/// A vector of 3 floats: fields x, y, z, or v[0] ... v[2].
using cuvect3f = vect<float, 3>;
/// A 3x3 matrix of floats in column-major order: element (i, j) is m[i + 3 * j].
using cumat3f = mat<float, 3>;
static_assert(std::is_trivially_copyable_v<cuvect3f> && sizeof(cuvect3f) == 3 * sizeof(float), "cuvect3f is 3 packed floats");
static_assert(std::is_trivially_copyable_v<cumat3f> && sizeof(cumat3f) == 9 * sizeof(float), "cumat3f is 9 packed floats");

/// Generates cuvect3f_dot, cuvect3f_norm, cuvect3f_normalize and cuvect3f_proj (detail/vect.hpp).
DAZIDUZA2_VECT_FUNCTIONS(cuvect3f)
DAZIDUZA2_HOST_DEVICE inline cuvect3f cuvect3f_cross(cuvect3f a, cuvect3f b) { return detail::cross(a, b); }

/// Generates mat3f_copy, mat3f_transpose, mat3f_det, mat3f_inverse, the two mat3f_mult, the two
/// mat3f_hodgedual and mat3f_rot_from_axisangle (detail/mat_routines.hpp).
DAZIDUZA2_MAT3_ROUTINES(mat3f, float, cuvect3f)

void test_cudavectf_logic1();

}  // namespace davorav
