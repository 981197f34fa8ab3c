/// @file
/// Three-component double vectors, 3x3 double matrices and their array routines.
#pragma once

#include <daziduza2/detail/mat.hpp>
#include <daziduza2/detail/mat_routines.hpp>

#include <type_traits>

namespace davorav {

/// A vector of 3 doubles: fields x, y, z, or v[0] ... v[2].
using cuvect3 = vect<double, 3>;
/// A 3x3 matrix of doubles in column-major order: element (i, j) is m[i + 3 * j].
using cumat3 = mat<double, 3>;
static_assert(std::is_trivially_copyable_v<cuvect3> && sizeof(cuvect3) == 3 * sizeof(double), "cuvect3 is 3 packed doubles");
static_assert(std::is_trivially_copyable_v<cumat3> && sizeof(cumat3) == 9 * sizeof(double), "cumat3 is 9 packed doubles");

/// Generates cuvect3_dot, cuvect3_norm, cuvect3_normalize and cuvect3_proj (detail/vect.hpp).
DAZIDUZA2_VECT_FUNCTIONS(cuvect3)
DAZIDUZA2_HOST_DEVICE inline cuvect3 cuvect3_cross(cuvect3 a, cuvect3 b) { return detail::cross(a, b); }

/// Generates mat3_copy, mat3_transpose, mat3_det, mat3_inverse, the two mat3_mult, the two
/// mat3_hodgedual and mat3_rot_from_axisangle (detail/mat_routines.hpp).
DAZIDUZA2_MAT3_ROUTINES(mat3, double, cuvect3)

void test_cudavect_logic1();

}  // namespace davorav
