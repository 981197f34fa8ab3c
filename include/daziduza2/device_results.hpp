/// @file
/// What the device computes, computed on the host.
///
/// Where the device rounds a formula differently from the host (a multiply and
/// an add fused into one multiply-add), the device forms are pinned: each fused
/// site is an explicit fma and every other operation a round-to-nearest
/// intrinsic, so a GPU returns the formula's bits on every toolkit and
/// architecture. The functions here return those bits on the host, for
/// checking GPU output in a CPU-side test:
///
///   EXPECT_EQ(gpu_value, davorav::device_results::fhash3d_su(x, y, z));
///
/// Exact: the hashes, and the complex product, quotient and magnitude. Exact
/// apart from the device's math library: arg and get_azel (and the complex
/// arg), whose asin, acos and atan are the host's here, so those results can
/// differ from a GPU's in the last bits.
///
/// No predictor is needed for the generators: their steps and uniform draws
/// are the same on host and device, so the host functions give the device's
/// bits. dpr32_randnf goes through each side's logf and cosf.
#pragma once

#include <daziduza2/revov_comp128.hpp>
#include <daziduza2/revov_comp64.hpp>

namespace davorav {
namespace device_results {

/// The device's fhash1d_su, fhash3d_su and fhash4d_su, bit for bit.
float fhash1d_su(float x);
float fhash3d_su(float x, float y, float z);           ///< the device's fhash3d_su
float fhash4d_su(float x, float y, float z, float w);  ///< the device's fhash4d_su

/// The device's arg and get_azel, apart from its asin, acos and atan.
double arg(double x, double y);
void get_azel(double x, double y, double z, double* az, double* el);  ///< the device's get_azel

/// The device's complex a * b, a / b and z.mag(), bit for bit; its z.arg()
/// apart from the device's asin and acos.
cmp::cucomp128 product(cmp::cucomp128 a, cmp::cucomp128 b);
cmp::cucomp128 quotient(cmp::cucomp128 a, cmp::cucomp128 b);  ///< the device's a / b
double mag(cmp::cucomp128 z);                                 ///< the device's z.mag()
double arg(cmp::cucomp128 z);                                 ///< the device's z.arg()
cmp::cucomp64 product(cmp::cucomp64 a, cmp::cucomp64 b);      ///< the device's a * b
cmp::cucomp64 quotient(cmp::cucomp64 a, cmp::cucomp64 b);     ///< the device's a / b
float mag(cmp::cucomp64 z);                                   ///< the device's z.mag()
float arg(cmp::cucomp64 z);                                   ///< the device's z.arg()

}  // namespace device_results
}  // namespace davorav
