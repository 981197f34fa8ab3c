// The polar angle and the azimuth/elevation formulas behind arg and get_azel.
#pragma once

#include <daziduza2/detail/constants.hpp>
#include <daziduza2/detail/rounding.hpp>

#include <math.h>

namespace davorav {
namespace detail {

// The formulas, with the rounding a policy of detail/rounding.hpp gives: the
// device fuses x*x into the rounded y*y (and z*z into that sum).
template <class Rounding>
DAZIDUZA2_HOST_DEVICE inline double arg_formula(double x, double y)
{
    using Ro = Rounding;
    const double r = ::sqrt(Ro::fused(x, x, Ro::mul(y, y)));
    if (!(r > 0)) return 0;
    double angle;
    if (y <= x && -x <= y) {
        angle = ::asin(Ro::div(y, r));
    } else if (y >= x && -x <= y) {
        angle = ::acos(Ro::div(x, r));
    } else if (y >= x && -x >= y) {
        angle = Ro::sub(pi, ::asin(Ro::div(y, r)));
    } else {
        angle = Ro::sub(twopi, ::acos(Ro::div(x, r)));
    }
    if (angle < 0) angle = Ro::add(angle, twopi);
    return angle;
}

template <class Rounding>
DAZIDUZA2_HOST_DEVICE inline void get_azel_formula(double x, double y, double z, double* az, double* el)
{
    using Ro = Rounding;
    const double rho2 = Ro::fused(x, x, Ro::mul(y, y));
    const double rr = ::sqrt(Ro::fused(z, z, rho2));
    if (!(rr > 0)) {
        *az = 0;
        *el = 0;
        return;
    }
    const double rho = ::sqrt(rho2);
    if (rho > 0) {
        *az = arg_formula<Rounding>(x, y);
        *el = ::atan(Ro::div(z, rho));
    } else {
        *az = 0;
        *el = z > 0 ? halfpi : -halfpi;
    }
}

// Host forms, compiled once in the library with every operation rounded
// separately, whatever the caller's contraction settings.
double arg_host(double x, double y);
void get_azel_host(double x, double y, double z, double* az, double* el);

// The form of the code being compiled: the pinned device form in a device
// pass, the library's host form otherwise.
DAZIDUZA2_HOST_DEVICE inline double arg_native(double x, double y)
{
#if DAZIDUZA2_DEVICE_PASS
    return arg_formula<device_rounding>(x, y);
#else
    return arg_host(x, y);
#endif
}

DAZIDUZA2_HOST_DEVICE inline void get_azel_native(double x, double y, double z, double* az, double* el)
{
#if DAZIDUZA2_DEVICE_PASS
    get_azel_formula<device_rounding>(x, y, z, az, el);
#else
    get_azel_host(x, y, z, az, el);
#endif
}

}  // namespace detail

}  // namespace davorav
