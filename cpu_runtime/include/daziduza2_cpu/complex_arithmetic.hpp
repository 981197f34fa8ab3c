// Complex arithmetic as nvcc compiles it for a GPU, shared by the stand-in's
// thrust::complex and cuComplex, whose device code nvcc compiles to the same
// instructions. Compiled once with contraction off (src/complex_arithmetic.cpp),
// so that the bits do not depend on the consumer's flags. Each number is its
// two parts, real first; out may be an operand.
// - multiply: real x.r y.r - x.i y.i with both products rounded, imaginary
//   fma(x.r, y.i, x.i y.r).
// - divide: scaled by s = 1 / (|y.r| + |y.i|): with a = x s, b = y s, the
//   real part fma(a.r, b.r, a.i b.i) / |b|^2 and the imaginary part
//   (a.i b.r - a.r b.i) / |b|^2, each a product with the correctly rounded
//   reciprocal of fma(b.r, b.r, b.i b.i).
// - multiply_add (x y + d): real fma(x.r, y.r, d.r) - x.i y.i, imaginary
//   fma(x.i, y.r, fma(x.r, y.i, d.i)).
// - ratio_abs: with v the greater magnitude and w the lesser,
//   v sqrt(fma(w / v, w / v, 1)); v + w where v is zero or either is
//   infinite (a NaN part compares as the lesser).
#pragma once

namespace daziduza2_cpu::complex_arithmetic {

void multiply(const float* x, const float* y, float* out);
void multiply(const double* x, const double* y, double* out);
void divide(const float* x, const float* y, float* out);
void divide(const double* x, const double* y, double* out);
void multiply_add(const float* x, const float* y, const float* d, float* out);
void multiply_add(const double* x, const double* y, const double* d, double* out);
float ratio_abs(const float* z);
double ratio_abs(const double* z);

}  // namespace daziduza2_cpu::complex_arithmetic
