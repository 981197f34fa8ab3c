// How a formula rounds, as a policy its template takes, so that one formula
// gives both the host form and the device form:
//
//  - separate_rounding rounds every operation on its own (the host forms; the
//    library compiles them with contraction off).
//  - device_rounding is what the device computes: each multiply-add that the
//    formula marks with fused() is one fma, rounded once; every other multiply,
//    add, subtract and divide goes through a round-to-nearest intrinsic, which
//    no compiler may fuse, so the device result is the formula's on every
//    toolkit and architecture. On the host the same policy predicts those
//    bits (fma from the C library, the rest rounded separately).
#pragma once

#include <daziduza2/detail/config.hpp>

#include <math.h>

namespace davorav {
namespace detail {

struct separate_rounding {
    template <class S>
    DAZIDUZA2_HOST_DEVICE static S mul(S a, S b)
    {
        return a * b;
    }
    template <class S>
    DAZIDUZA2_HOST_DEVICE static S add(S a, S b)
    {
        return a + b;
    }
    template <class S>
    DAZIDUZA2_HOST_DEVICE static S sub(S a, S b)
    {
        return a - b;
    }
    template <class S>
    DAZIDUZA2_HOST_DEVICE static S div(S a, S b)
    {
        return a / b;
    }
    // a * b + c, the product and the sum rounded separately.
    template <class S>
    DAZIDUZA2_HOST_DEVICE static S fused(S a, S b, S c)
    {
        return a * b + c;
    }
};

#if DAZIDUZA2_DEVICE_PASS
struct device_rounding {
    DAZIDUZA2_DEVICE static float mul(float a, float b) { return __fmul_rn(a, b); }
    DAZIDUZA2_DEVICE static double mul(double a, double b) { return __dmul_rn(a, b); }
    DAZIDUZA2_DEVICE static float add(float a, float b) { return __fadd_rn(a, b); }
    DAZIDUZA2_DEVICE static double add(double a, double b) { return __dadd_rn(a, b); }
    DAZIDUZA2_DEVICE static float sub(float a, float b) { return __fsub_rn(a, b); }
    DAZIDUZA2_DEVICE static double sub(double a, double b) { return __dsub_rn(a, b); }
    DAZIDUZA2_DEVICE static float div(float a, float b) { return __fdiv_rn(a, b); }
    DAZIDUZA2_DEVICE static double div(double a, double b) { return __ddiv_rn(a, b); }
    DAZIDUZA2_DEVICE static float fused(float a, float b, float c) { return __fmaf_rn(a, b, c); }
    DAZIDUZA2_DEVICE static double fused(double a, double b, double c) { return __fma_rn(a, b, c); }
};
#else
// The host's prediction of the device bits: separate rounding, except that each
// fused site is the C library's correctly rounded fma. Only the library's
// predictors (compiled with contraction off) instantiate it.
struct device_rounding : separate_rounding {
    static float fused(float a, float b, float c) { return ::fmaf(a, b, c); }
    static double fused(double a, double b, double c) { return ::fma(a, b, c); }
};
#endif

// The rounding of the code being compiled: the device's in a device pass,
// separate rounding on the host.
#if DAZIDUZA2_DEVICE_PASS
using native_rounding = device_rounding;
#else
using native_rounding = separate_rounding;
#endif

}  // namespace detail
}  // namespace davorav
