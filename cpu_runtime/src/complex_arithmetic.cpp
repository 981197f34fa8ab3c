// Complex arithmetic as nvcc compiles it for a GPU (see
// complex_arithmetic.hpp). Compiled with contraction off: every rounding
// below is the one written, and the fused ones are std::fma.
#include <daziduza2_cpu/complex_arithmetic.hpp>

#include <cmath>
#include <limits>

namespace daziduza2_cpu::complex_arithmetic {
namespace {

// Multiplies, divides, multiply-adds and takes the magnitude of complex numbers held as two
// adjacent reals, real part first. One template per operation serves the float and double
// overloads at the end. The three that give a complex number finish both parts in locals before
// writing out, so out may be the same array as an operand.
template <class T>
void multiply_parts(const T* x, const T* y, T* out)
{
    const T re = x[0] * y[0] - x[1] * y[1];
    const T im = std::fma(x[0], y[1], x[1] * y[0]);
    out[0] = re, out[1] = im;
}

template <class T>
void divide_parts(const T* x, const T* y, T* out)
{
    // Dividing both operands by |re| + |im| of y keeps the squares below from overflowing: y = 3 +
    // 4i gives s = 1/7 and a norm of 25/49.
    const T s = T(1) / (std::fabs(y[0]) + std::fabs(y[1]));
    const T ar = x[0] * s, ai = x[1] * s, br = y[0] * s, bi = y[1] * s;
    const T inverse_norm = T(1) / std::fma(br, br, bi * bi);
    const T re = std::fma(ar, br, ai * bi) * inverse_norm;
    const T im = (ai * br - ar * bi) * inverse_norm;
    out[0] = re, out[1] = im;
}

template <class T>
void multiply_add_parts(const T* x, const T* y, const T* d, T* out)
{
    const T re = std::fma(x[0], y[0], d[0]) - x[1] * y[1];
    const T im = std::fma(x[1], y[0], std::fma(x[0], y[1], d[1]));
    out[0] = re, out[1] = im;
}

template <class T>
T ratio_abs_parts(const T* z)
{
    const T a = std::fabs(z[0]), b = std::fabs(z[1]);
    const bool a_greater = a > b;
    const T v = a_greater ? a : b, w = a_greater ? b : a;
    const T q = w / v;
    const T r = std::sqrt(std::fma(q, q, T(1))) * v;
    const T most = std::numeric_limits<T>::max();
    // A zero v would make q 0/0 and two infinite parts inf/inf, so those cases return the plain
    // sum. Otherwise 3 and 4 give q = 0.75 and 4 * 1.25 = 5.
    return v == T(0) || v > most || w > most ? v + w : r;
}

}  // namespace

void multiply(const float* x, const float* y, float* out) { multiply_parts(x, y, out); }
void multiply(const double* x, const double* y, double* out) { multiply_parts(x, y, out); }
void divide(const float* x, const float* y, float* out) { divide_parts(x, y, out); }
void divide(const double* x, const double* y, double* out) { divide_parts(x, y, out); }
void multiply_add(const float* x, const float* y, const float* d, float* out) { multiply_add_parts(x, y, d, out); }
void multiply_add(const double* x, const double* y, const double* d, double* out) { multiply_add_parts(x, y, d, out); }
float ratio_abs(const float* z) { return ratio_abs_parts(z); }
double ratio_abs(const double* z) { return ratio_abs_parts(z); }

}  // namespace daziduza2_cpu::complex_arithmetic
