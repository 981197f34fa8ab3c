/// @file
/// Two-component double vectors, 2x2 double matrices and their array routines.
#pragma once

#include <daziduza2/detail/mat.hpp>
#include <daziduza2/detail/mat_routines.hpp>

#include <type_traits>

namespace davorav {

/// A vector of 2 doubles: fields x, y, or v[0] ... v[1].
using cuvect2 = vect<double, 2>;
/// A 2x2 matrix of doubles in column-major order: element (i, j) is m[i + 2 * j].
using cumat2 = mat<double, 2>;
static_assert(std::is_trivially_copyable_v<cuvect2> && sizeof(cuvect2) == 2 * sizeof(double), "cuvect2 is 2 packed doubles");
static_assert(std::is_trivially_copyable_v<cumat2> && sizeof(cumat2) == 4 * sizeof(double), "cumat2 is 4 packed doubles");

/// Generates cuvect2_dot, cuvect2_norm, cuvect2_normalize and cuvect2_proj (detail/vect.hpp).
DAZIDUZA2_VECT_FUNCTIONS(cuvect2)
/// The z component of the cross product of two vectors of the x-y plane.
DAZIDUZA2_HOST_DEVICE inline double cuvect2_cross(cuvect2 a, cuvect2 b) { return detail::cross(a, b); }

/// Generates mat2_copy, mat2_transpose, mat2_inverse, mat2_rot_from_angle and the two mat2_mult
/// (detail/mat_routines.hpp).
DAZIDUZA2_MAT2_ROUTINES(mat2, double, cuvect2)

void test_cuvect2_1();

}  // namespace davorav
