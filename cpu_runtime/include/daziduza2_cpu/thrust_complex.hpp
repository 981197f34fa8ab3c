// thrust::complex on the cpu backend: Thrust's complex number with its
// operators and functions. Included by the stand-in's <thrust/complex.h>.
//
// The arithmetic is a GPU's, operation for operation, as nvcc compiles
// Thrust's (separate roundings where nvcc keeps them, fused multiply-adds
// where it fuses):
// - x * y and x *= y: real x.r y.r - x.i y.i with both products rounded,
//   imaginary fma(x.r, y.i, x.i y.r).
// - x / y: scaled by s = 1 / (|y.r| + |y.i|): with a = x s, b = y s, the
//   real part fma(a.r, b.r, a.i b.i) / |b|^2 and the imaginary part
//   (a.i b.r - a.r b.i) / |b|^2, each divided as a product with the
//   correctly rounded reciprocal of fma(b.r, b.r, b.i b.i). A scalar
//   divided by x is (s, 0) / x.
// - With a scalar, each part on its own.
// - norm: fma(r, r, i i), through a scaling by 4 where both parts are below
//   2^-63 (float) or 2^-511 (double), so that tiny numbers keep their bits.
// - abs of a float: the GPU's hypotf, scaled by a power of two and rounded
//   once through sqrt; of a double, std::hypot (the GPU's goes through an
//   approximate reciprocal square root, so its last bit may differ).
// The other functions (arg, exp, log, log10, pow, sqrt, the trigonometric
// and hyperbolic functions and their inverses, polar, proj) are the host's
// std::complex's, so they may differ from a GPU's in the last bits.
#pragma once

#include <daziduza2_cpu/complex_arithmetic.hpp>
#include <daziduza2_cpu/cuda_api.hpp>

#include <cmath>
#include <complex>
#include <istream>
#include <limits>
#include <ostream>
#include <sstream>
#include <type_traits>

namespace thrust {

namespace stand_in {
// norm and abs of float and double parts, compiled once with contraction
// off (src/thrust_complex.cpp), so that their bits do not depend on the
// consumer's flags; products and quotients are complex_arithmetic's.
float complex_norm(const float* z);
double complex_norm(const double* z);
float complex_abs(const float* z);
double complex_abs(const double* z);
}  // namespace stand_in

template <class T>
struct alignas(2 * sizeof(T)) complex {
public:
    using value_type = T;

    static_assert(std::is_same_v<T, float> || std::is_same_v<T, double>, "thrust::complex of float or double");

    complex(const T& re = T(), const T& im = T()) : parts_{re, im} {}
    template <class U>
    complex(const complex<U>& z) : parts_{T(z.real()), T(z.imag())}
    {
    }
    template <class U>
    complex(const std::complex<U>& z) : parts_{T(z.real()), T(z.imag())}
    {
    }
    operator std::complex<T>() const { return std::complex<T>(parts_[0], parts_[1]); }

    T real() const { return parts_[0]; }
    T imag() const { return parts_[1]; }
    void real(T re) { parts_[0] = re; }
    void imag(T im) { parts_[1] = im; }
    // The two parts, real first (the stand-in's arithmetic takes them so).
    const T* parts() const { return parts_; }

    complex& operator=(const T& re)
    {
        parts_[0] = re, parts_[1] = T();
        return *this;
    }
    template <class U>
    complex& operator=(const complex<U>& z)
    {
        parts_[0] = T(z.real()), parts_[1] = T(z.imag());
        return *this;
    }
    complex& operator+=(const complex& z)
    {
        parts_[0] += z.parts_[0], parts_[1] += z.parts_[1];
        return *this;
    }
    complex& operator-=(const complex& z)
    {
        parts_[0] -= z.parts_[0], parts_[1] -= z.parts_[1];
        return *this;
    }
    complex& operator*=(const complex& z)
    {
        daziduza2_cpu::complex_arithmetic::multiply(parts_, z.parts_, parts_);
        return *this;
    }
    complex& operator/=(const complex& z)
    {
        daziduza2_cpu::complex_arithmetic::divide(parts_, z.parts_, parts_);
        return *this;
    }
    complex& operator+=(const T& s)
    {
        parts_[0] += s;
        return *this;
    }
    complex& operator-=(const T& s)
    {
        parts_[0] -= s;
        return *this;
    }
    complex& operator*=(const T& s)
    {
        parts_[0] *= s, parts_[1] *= s;
        return *this;
    }
    complex& operator/=(const T& s)
    {
        parts_[0] /= s, parts_[1] /= s;
        return *this;
    }

private:
    T parts_[2];
};

template <class T>
complex<T> operator+(const complex<T>& x, const complex<T>& y)
{
    return complex<T>(x.real() + y.real(), x.imag() + y.imag());
}
template <class T>
complex<T> operator-(const complex<T>& x, const complex<T>& y)
{
    return complex<T>(x.real() - y.real(), x.imag() - y.imag());
}
template <class T>
complex<T> operator*(const complex<T>& x, const complex<T>& y)
{
    T out[2];
    daziduza2_cpu::complex_arithmetic::multiply(x.parts(), y.parts(), out);
    return complex<T>(out[0], out[1]);
}
template <class T>
complex<T> operator/(const complex<T>& x, const complex<T>& y)
{
    T out[2];
    daziduza2_cpu::complex_arithmetic::divide(x.parts(), y.parts(), out);
    return complex<T>(out[0], out[1]);
}
template <class T>
complex<T> operator+(const complex<T>& x, const T& s)
{
    return complex<T>(x.real() + s, x.imag());
}
template <class T>
complex<T> operator+(const T& s, const complex<T>& x)
{
    return complex<T>(s + x.real(), x.imag());
}
template <class T>
complex<T> operator-(const complex<T>& x, const T& s)
{
    return complex<T>(x.real() - s, x.imag());
}
template <class T>
complex<T> operator-(const T& s, const complex<T>& x)
{
    return complex<T>(s - x.real(), -x.imag());
}
template <class T>
complex<T> operator*(const complex<T>& x, const T& s)
{
    return complex<T>(x.real() * s, x.imag() * s);
}
template <class T>
complex<T> operator*(const T& s, const complex<T>& x)
{
    return complex<T>(s * x.real(), s * x.imag());
}
template <class T>
complex<T> operator/(const complex<T>& x, const T& s)
{
    return complex<T>(x.real() / s, x.imag() / s);
}
template <class T>
complex<T> operator/(const T& s, const complex<T>& x)
{
    return complex<T>(s, T(0)) / x;
}
template <class T>
complex<T> operator+(const complex<T>& x)
{
    return x;
}
template <class T>
complex<T> operator-(const complex<T>& x)
{
    return complex<T>(-x.real(), -x.imag());
}
template <class T>
bool operator==(const complex<T>& x, const complex<T>& y)
{
    return x.real() == y.real() && x.imag() == y.imag();
}
template <class T>
bool operator==(const complex<T>& x, const T& s)
{
    return x.real() == s && x.imag() == T(0);
}
template <class T>
bool operator==(const T& s, const complex<T>& x)
{
    return x == s;
}
template <class T>
bool operator!=(const complex<T>& x, const complex<T>& y)
{
    return !(x == y);
}
template <class T>
bool operator!=(const complex<T>& x, const T& s)
{
    return !(x == s);
}
template <class T>
bool operator!=(const T& s, const complex<T>& x)
{
    return !(x == s);
}

template <class T>
T real(const complex<T>& z)
{
    return z.real();
}
template <class T>
T imag(const complex<T>& z)
{
    return z.imag();
}
template <class T>
complex<T> conj(const complex<T>& z)
{
    return complex<T>(z.real(), -z.imag());
}

template <class T>
T abs(const complex<T>& z)
{
    return stand_in::complex_abs(z.parts());
}
template <class T>
T norm(const complex<T>& z)
{
    return stand_in::complex_norm(z.parts());
}

namespace stand_in {
template <class T, class F>
complex<T> through_std(const complex<T>& z, F f)
{
    return complex<T>(f(std::complex<T>(z.real(), z.imag())));
}
}  // namespace stand_in

template <class T>
T arg(const complex<T>& z)
{
    return std::atan2(z.imag(), z.real());
}
template <class T>
complex<T> polar(const T& magnitude, const T& angle = T())
{
    return complex<T>(std::polar(magnitude, angle));
}
template <class T>
complex<T> proj(const complex<T>& z)
{
    return stand_in::through_std(z, [](const std::complex<T>& c) { return std::proj(c); });
}
template <class T>
complex<T> exp(const complex<T>& z)
{
    return stand_in::through_std(z, [](const std::complex<T>& c) { return std::exp(c); });
}
template <class T>
complex<T> log(const complex<T>& z)
{
    return stand_in::through_std(z, [](const std::complex<T>& c) { return std::log(c); });
}
template <class T>
complex<T> log10(const complex<T>& z)
{
    return stand_in::through_std(z, [](const std::complex<T>& c) { return std::log10(c); });
}
template <class T>
complex<T> sqrt(const complex<T>& z)
{
    return stand_in::through_std(z, [](const std::complex<T>& c) { return std::sqrt(c); });
}
template <class T>
complex<T> sin(const complex<T>& z)
{
    return stand_in::through_std(z, [](const std::complex<T>& c) { return std::sin(c); });
}
template <class T>
complex<T> cos(const complex<T>& z)
{
    return stand_in::through_std(z, [](const std::complex<T>& c) { return std::cos(c); });
}
template <class T>
complex<T> tan(const complex<T>& z)
{
    return stand_in::through_std(z, [](const std::complex<T>& c) { return std::tan(c); });
}
template <class T>
complex<T> asin(const complex<T>& z)
{
    return stand_in::through_std(z, [](const std::complex<T>& c) { return std::asin(c); });
}
template <class T>
complex<T> acos(const complex<T>& z)
{
    return stand_in::through_std(z, [](const std::complex<T>& c) { return std::acos(c); });
}
template <class T>
complex<T> atan(const complex<T>& z)
{
    return stand_in::through_std(z, [](const std::complex<T>& c) { return std::atan(c); });
}
template <class T>
complex<T> sinh(const complex<T>& z)
{
    return stand_in::through_std(z, [](const std::complex<T>& c) { return std::sinh(c); });
}
template <class T>
complex<T> cosh(const complex<T>& z)
{
    return stand_in::through_std(z, [](const std::complex<T>& c) { return std::cosh(c); });
}
template <class T>
complex<T> tanh(const complex<T>& z)
{
    return stand_in::through_std(z, [](const std::complex<T>& c) { return std::tanh(c); });
}
template <class T>
complex<T> asinh(const complex<T>& z)
{
    return stand_in::through_std(z, [](const std::complex<T>& c) { return std::asinh(c); });
}
template <class T>
complex<T> acosh(const complex<T>& z)
{
    return stand_in::through_std(z, [](const std::complex<T>& c) { return std::acosh(c); });
}
template <class T>
complex<T> atanh(const complex<T>& z)
{
    return stand_in::through_std(z, [](const std::complex<T>& c) { return std::atanh(c); });
}
template <class T>
complex<T> pow(const complex<T>& x, const complex<T>& y)
{
    return complex<T>(std::pow(std::complex<T>(x), std::complex<T>(y)));
}
template <class T>
complex<T> pow(const complex<T>& x, const T& y)
{
    return complex<T>(std::pow(std::complex<T>(x), y));
}
template <class T>
complex<T> pow(const T& x, const complex<T>& y)
{
    return complex<T>(std::pow(x, std::complex<T>(y)));
}

template <class T, class C, class Tr>
std::basic_ostream<C, Tr>& operator<<(std::basic_ostream<C, Tr>& os, const complex<T>& z)
{
    std::basic_ostringstream<C, Tr> s;
    s.flags(os.flags());
    s.imbue(os.getloc());
    s.precision(os.precision());
    s << '(' << z.real() << ',' << z.imag() << ')';
    return os << s.str();
}
template <class T, class C, class Tr>
std::basic_istream<C, Tr>& operator>>(std::basic_istream<C, Tr>& is, complex<T>& z)
{
    std::complex<T> c;
    is >> c;
    if (is) z = complex<T>(c);
    return is;
}

}  // namespace thrust
