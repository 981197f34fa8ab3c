/// @file
/// One design for both complex families: cmp::cucomp<S> with S double
/// (cucomp128) or float (cucomp64). Plain textbook formulas without scaling, so
/// overflow, underflow and NaN behave as IEEE arithmetic on those formulas.
#pragma once

#include <daziduza2/detail/angles.hpp>
#include <daziduza2/detail/precision.hpp>
#include <daziduza2/detail/rounding.hpp>

namespace davorav {
namespace detail {
/// The polar angle of the scalar helpers; the float family widens to double and
/// rounds the angle back to float.
DAZIDUZA2_HOST_DEVICE inline double complex_arg(double re, double im) { return arg_native(re, im); }
DAZIDUZA2_HOST_DEVICE inline float complex_arg(float re, float im) { return float(arg_native(double(re), double(im))); }
}  // namespace detail

namespace cmp {
template <class S>
struct cucomp;
}  // namespace cmp

namespace detail {
/// The product, quotient and magnitude, with the rounding a policy of
/// detail/rounding.hpp gives. The device fuses the product's imaginary part,
/// the divisor's squared magnitude, the quotient's real numerator and the
/// squared magnitude; everything else rounds on its own.
template <class Rounding, class S>
DAZIDUZA2_HOST_DEVICE cmp::cucomp<S> complex_product(const cmp::cucomp<S>& a, const cmp::cucomp<S>& b);
template <class Rounding, class S>
DAZIDUZA2_HOST_DEVICE cmp::cucomp<S> complex_quotient(const cmp::cucomp<S>& a, const cmp::cucomp<S>& b);
template <class Rounding, class S>
DAZIDUZA2_HOST_DEVICE S complex_mag(const cmp::cucomp<S>& z);
}  // namespace detail

namespace cmp {

/// A complex number of two S, re and im: cucomp128 (double) and cucomp64 (float).
template <class S>
struct cucomp {
    S re;  ///< The real part.
    S im;  ///< The imaginary part.

    /// Zero.
    DAZIDUZA2_HOST_DEVICE cucomp() : re(0), im(0) {}
    /// Copies, assignments and the destructor are trivial, so values travel in
    /// registers and can be memcpy'd between host and device.
    cucomp(const cucomp& b) = default;
    /// The real number r.
    DAZIDUZA2_HOST_DEVICE cucomp(const S& r) : re(r), im(0) {}
    ~cucomp() = default;

    /// Copies b.
    cucomp& operator=(cucomp& b) = default;
    /// Copies b.
    cucomp& operator=(const cucomp& b) = default;
    /// Becomes the real number r.
    DAZIDUZA2_HOST_DEVICE cucomp& operator=(S& r)
    {
        re = r;
        im = 0;
        return *this;
    }
    /// Becomes the real number r.
    DAZIDUZA2_HOST_DEVICE cucomp& operator=(const S& r)
    {
        re = r;
        im = 0;
        return *this;
    }

    /// 0 selects the real part, every other index the imaginary part.
    DAZIDUZA2_HOST_DEVICE S& operator[](int& i) { return i == 0 ? re : im; }
    /// The part index i selects, as the non-const form.
    DAZIDUZA2_HOST_DEVICE const S& operator[](const int& i) const { return i == 0 ? re : im; }

    /// The sum, part by part.
    DAZIDUZA2_HOST_DEVICE cucomp operator+(const cucomp& b) const { return make(re + b.re, im + b.im); }
    /// The difference, part by part.
    DAZIDUZA2_HOST_DEVICE cucomp operator-(const cucomp& b) const { return make(re - b.re, im - b.im); }
    /// The product (re b.re - im b.im, im b.re + b.im re).
    DAZIDUZA2_HOST_DEVICE cucomp operator*(const cucomp& b) const
    {
        return detail::complex_product<detail::native_rounding>(*this, b);
    }
    /// (+inf, +inf) unless the divisor's squared magnitude compares > 0.
    DAZIDUZA2_HOST_DEVICE cucomp operator/(const cucomp& b) const
    {
        return detail::complex_quotient<detail::native_rounding>(*this, b);
    }
    /// Adds r to the real part.
    DAZIDUZA2_HOST_DEVICE cucomp operator+(const S& r) const { return make(re + r, im); }
    /// Subtracts r from the real part.
    DAZIDUZA2_HOST_DEVICE cucomp operator-(const S& r) const { return make(re - r, im); }
    /// Both parts times r.
    DAZIDUZA2_HOST_DEVICE cucomp operator*(const S& r) const { return make(re * r, im * r); }
    /// (+inf, +inf) for a zero divisor of either sign; a NaN divisor divides.
    DAZIDUZA2_HOST_DEVICE cucomp operator/(const S& r) const
    {
        if (r == 0) return make(detail::positive_infinity<S>(), detail::positive_infinity<S>());
        return make(re / r, im / r);
    }

    /// Both parts equal (so a NaN part is never equal).
    DAZIDUZA2_HOST_DEVICE bool operator==(const cucomp& b) const { return re == b.re && im == b.im; }
    /// Not ==.
    DAZIDUZA2_HOST_DEVICE bool operator!=(const cucomp& b) const { return !(*this == b); }
    /// Lexicographic on (re, im); unequal or unordered real parts decide.
    DAZIDUZA2_HOST_DEVICE bool operator>(const cucomp& b) const
    {
        if (re > b.re) return true;
        if (!(re == b.re)) return false;
        return im > b.im;
    }
    /// Lexicographic on (re, im), as >.
    DAZIDUZA2_HOST_DEVICE bool operator<(const cucomp& b) const
    {
        if (re < b.re) return true;
        if (!(re == b.re)) return false;
        return im < b.im;
    }
    /// == or >.
    DAZIDUZA2_HOST_DEVICE bool operator>=(const cucomp& b) const { return *this == b || *this > b; }
    /// == or <.
    DAZIDUZA2_HOST_DEVICE bool operator<=(const cucomp& b) const { return *this == b || *this < b; }

    /// A part is NaN.
    DAZIDUZA2_HOST_DEVICE bool isnan() const { return re != re || im != im; }
    /// A part is infinite.
    DAZIDUZA2_HOST_DEVICE bool isinf() const
    {
        const S are = re < 0 ? -re : re;
        const S aim = im < 0 ? -im : im;
        return are > detail::largest_finite<S>() || aim > detail::largest_finite<S>();
    }
    /// The imaginary part is zero.
    DAZIDUZA2_HOST_DEVICE bool isreal() const { return im == 0; }
    /// The real part is zero.
    DAZIDUZA2_HOST_DEVICE bool isimag() const { return re == 0; }
    /// Both parts are zero.
    DAZIDUZA2_HOST_DEVICE bool iszero() const { return re == 0 && im == 0; }
    /// sqrt(re re + im im), without scaling.
    DAZIDUZA2_HOST_DEVICE S mag() const { return detail::complex_mag<detail::native_rounding>(*this); }
    /// The polar angle in [0, 2 pi] (davorav::arg of the parts; float widens to double).
    DAZIDUZA2_HOST_DEVICE S arg() const { return detail::complex_arg(re, im); }
    /// (re, -im).
    DAZIDUZA2_HOST_DEVICE cucomp conj() const { return make(re, -im); }

    /// The number r + i i.
    DAZIDUZA2_HOST_DEVICE static cucomp make(S r, S i)
    {
        cucomp z;
        z.re = r;
        z.im = i;
        return z;
    }
};

}  // namespace cmp

namespace detail {
template <class Rounding, class S>
DAZIDUZA2_HOST_DEVICE inline cmp::cucomp<S> complex_product(const cmp::cucomp<S>& a, const cmp::cucomp<S>& b)
{
    using Ro = Rounding;
    return cmp::cucomp<S>::make(Ro::sub(Ro::mul(a.re, b.re), Ro::mul(a.im, b.im)),
                                Ro::fused(a.im, b.re, Ro::mul(b.im, a.re)));
}

template <class Rounding, class S>
DAZIDUZA2_HOST_DEVICE inline cmp::cucomp<S> complex_quotient(const cmp::cucomp<S>& a, const cmp::cucomp<S>& b)
{
    using Ro = Rounding;
    const S d = Ro::fused(b.re, b.re, Ro::mul(b.im, b.im));
    if (d > 0)
        return cmp::cucomp<S>::make(Ro::div(Ro::fused(b.re, a.re, Ro::mul(b.im, a.im)), d),
                                    Ro::div(Ro::sub(Ro::mul(a.im, b.re), Ro::mul(b.im, a.re)), d));
    return cmp::cucomp<S>::make(positive_infinity<S>(), positive_infinity<S>());
}

template <class Rounding, class S>
DAZIDUZA2_HOST_DEVICE inline S complex_mag(const cmp::cucomp<S>& z)
{
    using Ro = Rounding;
    return real_sqrt(Ro::fused(z.re, z.re, Ro::mul(z.im, z.im)));
}
}  // namespace detail

namespace cmp {

/// (-re, -im).
template <class S>
DAZIDUZA2_HOST_DEVICE inline cucomp<S> operator-(const cucomp<S>& z)
{
    return cucomp<S>::make(-z.re, -z.im);
}
/// z.re.
template <class S>
DAZIDUZA2_HOST_DEVICE inline S real(cucomp<S> z) { return z.re; }
/// z.im.
template <class S>
DAZIDUZA2_HOST_DEVICE inline S imag(cucomp<S> z) { return z.im; }
/// z.mag().
template <class S>
DAZIDUZA2_HOST_DEVICE inline S abs(cucomp<S> z) { return z.mag(); }
/// z.arg().
template <class S>
DAZIDUZA2_HOST_DEVICE inline S arg(cucomp<S> z) { return z.arg(); }
/// z.conj().
template <class S>
DAZIDUZA2_HOST_DEVICE inline cucomp<S> conj(cucomp<S> z) { return z.conj(); }

/// exp(re) * (cos im, sin im); an infinite exp(re) times a zero gives NaN.
template <class S>
DAZIDUZA2_HOST_DEVICE inline cucomp<S> exp(cucomp<S> z)
{
    S s, c;
    detail::real_sincos(z.im, &s, &c);
    const S e = detail::real_exp(z.re);
    return cucomp<S>::make(e * c, e * s);
}

/// Imaginary part in [0, 2*pi]: the cut lies along the positive real axis.
template <class S>
DAZIDUZA2_HOST_DEVICE inline cucomp<S> log(cucomp<S> z)
{
    return cucomp<S>::make(detail::real_log(z.mag()), z.arg());
}

/// exp(w * log(z)); (0, 0) whenever |z| is not > 0.
template <class S>
DAZIDUZA2_HOST_DEVICE inline cucomp<S> pow(cucomp<S> z, cucomp<S> w)
{
    const S m = z.mag();
    if (m > 0) return exp(w * log(z));
    return cucomp<S>();
}

namespace detail {
/// The two exponentials of the circular functions, exp(-iz) and exp(iz), or of
/// the hyperbolic ones, exp(-z) and exp(z).
template <class S>
struct exponential_pair {
    cucomp<S> e1, e2;
};
template <class S>
DAZIDUZA2_HOST_DEVICE inline exponential_pair<S> circular_exponentials(const cucomp<S>& z)
{
    const cucomp<S> i = cucomp<S>::make(0, 1);
    return {exp((-i) * z), exp(i * z)};
}
template <class S>
DAZIDUZA2_HOST_DEVICE inline exponential_pair<S> hyperbolic_exponentials(const cucomp<S>& z)
{
    return {exp(-z), exp(z)};
}
}  // namespace detail

/// (exp(iz) - exp(-iz)) / 2i, divided by the general quotient.
template <class S>
DAZIDUZA2_HOST_DEVICE inline cucomp<S> sin(cucomp<S> z)
{
    const detail::exponential_pair<S> p = detail::circular_exponentials(z);
    return (p.e2 - p.e1) / cucomp<S>::make(0, 2);
}

/// (exp(iz) + exp(-iz)) / 2.
template <class S>
DAZIDUZA2_HOST_DEVICE inline cucomp<S> cos(cucomp<S> z)
{
    const detail::exponential_pair<S> p = detail::circular_exponentials(z);
    return (p.e2 + p.e1) / cucomp<S>::make(2, 0);
}

/// sin(z) / cos(z).
template <class S>
DAZIDUZA2_HOST_DEVICE inline cucomp<S> tan(cucomp<S> z)
{
    const cucomp<S> c = cos(z);
    const cucomp<S> s = sin(z);
    return s / c;
}

/// (exp(z) - exp(-z)) / 2.
template <class S>
DAZIDUZA2_HOST_DEVICE inline cucomp<S> sinh(cucomp<S> z)
{
    const detail::exponential_pair<S> p = detail::hyperbolic_exponentials(z);
    return (p.e2 - p.e1) / cucomp<S>::make(2, 0);
}

/// (exp(z) + exp(-z)) / 2.
template <class S>
DAZIDUZA2_HOST_DEVICE inline cucomp<S> cosh(cucomp<S> z)
{
    const detail::exponential_pair<S> p = detail::hyperbolic_exponentials(z);
    return (p.e2 + p.e1) / cucomp<S>::make(2, 0);
}

/// sinh(z) / cosh(z).
template <class S>
DAZIDUZA2_HOST_DEVICE inline cucomp<S> tanh(cucomp<S> z)
{
    const cucomp<S> c = cosh(z);
    const cucomp<S> s = sinh(z);
    return s / c;
}

}  // namespace cmp
}  // namespace davorav
