/*
 * Gives the arg and azel formula templates plain double entry points using separate_rounding, and
 * instantiates min and max for float and double so that other sources can link to them.
 */
#include <daziduza2/qelcumath.hpp>

#include <cstdio>

namespace davorav {
namespace detail {

double arg_host(double x, double y) { return arg_formula<separate_rounding>(x, y); }

void get_azel_host(double x, double y, double z, double* az, double* el)
{
    get_azel_formula<separate_rounding>(x, y, z, az, el);
}

}  // namespace detail

template double min<double>(double, double);
template float min<float>(float, float);
template double max<double>(double, double);
template float max<float>(float, float);

void test_qelcumath1() { std::printf("pi = %1.16f\n", pi); }

}  // namespace davorav
