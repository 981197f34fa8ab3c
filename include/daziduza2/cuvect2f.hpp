/// @file
/// Two-component float vectors, 2x2 float matrices and their array routines.
#pragma once

#include <daziduza2/detail/mat.hpp>
#include <daziduza2/detail/mat_routines.hpp>

#include <type_traits>

namespace davorav {

/// A vector of 2 floats: fields x, y, or v[0] ... v[1].
using cuvect2f = vect<float, 2>;
/// A 2x2 matrix of floats in column-major order: element (i, j) is m[i + 2 * j].
using cumat2f = mat<float, 2>;
static_assert(std::is_trivially_copyable_v<cuvect2f> && sizeof(cuvect2f) == 2 * sizeof(float), "cuvect2f is 2 packed floats");
static_assert(std::is_trivially_copyable_v<cumat2f> && sizeof(cumat2f) == 4 * sizeof(float), "cumat2f is 4 packed floats");

/// Generates cuvect2f_dot, cuvect2f_norm, cuvect2f_normalize and cuvect2f_proj (detail/vect.hpp).
DAZIDUZA2_VECT_FUNCTIONS(cuvect2f)
/// The z component of the cross product of two vectors of the x-y plane.
DAZIDUZA2_HOST_DEVICE inline float cuvect2f_cross(cuvect2f a, cuvect2f b) { return detail::cross(a, b); }

/// Generates mat2f_copy, mat2f_transpose, mat2f_inverse, mat2f_rot_from_angle and the two mat2f_mult
/// (detail/mat_routines.hpp).
DAZIDUZA2_MAT2_ROUTINES(mat2f, float, cuvect2f)

void test_cuvect2f_1();

}  // namespace davorav
