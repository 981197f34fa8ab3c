// The device forms evaluated on the host: compiled with contraction off, so
// every operation the device rounds on its own is rounded on its own here, and
// each fused site is the C library's correctly rounded fma.
#include <daziduza2/device_results.hpp>
#include <daziduza2/qelcumath.hpp>
#include <daziduza2/revov_random.hpp>

namespace davorav {
namespace device_results {

using detail::device_rounding;

float fhash1d_su(float x) { return detail::fhash1d_formula<device_rounding>(x); }
float fhash3d_su(float x, float y, float z) { return detail::fhash3d_formula<device_rounding>(x, y, z); }
float fhash4d_su(float x, float y, float z, float w) { return detail::fhash4d_formula<device_rounding>(x, y, z, w); }

double arg(double x, double y) { return detail::arg_formula<device_rounding>(x, y); }
void get_azel(double x, double y, double z, double* az, double* el)
{
    detail::get_azel_formula<device_rounding>(x, y, z, az, el);
}

cmp::cucomp128 product(cmp::cucomp128 a, cmp::cucomp128 b) { return detail::complex_product<device_rounding>(a, b); }
cmp::cucomp128 quotient(cmp::cucomp128 a, cmp::cucomp128 b) { return detail::complex_quotient<device_rounding>(a, b); }
double mag(cmp::cucomp128 z) { return detail::complex_mag<device_rounding>(z); }
double arg(cmp::cucomp128 z) { return arg(z.re, z.im); }

cmp::cucomp64 product(cmp::cucomp64 a, cmp::cucomp64 b) { return detail::complex_product<device_rounding>(a, b); }
cmp::cucomp64 quotient(cmp::cucomp64 a, cmp::cucomp64 b) { return detail::complex_quotient<device_rounding>(a, b); }
float mag(cmp::cucomp64 z) { return detail::complex_mag<device_rounding>(z); }
// As the device's: the angle of the widened parts, rounded back to float.
float arg(cmp::cucomp64 z) { return float(arg(double(z.re), double(z.im))); }

}  // namespace device_results
}  // namespace davorav
