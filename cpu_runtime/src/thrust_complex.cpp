// thrust::complex's norm and abs on float and double parts, as nvcc compiles
// Thrust's for a GPU (see thrust_complex.hpp; its products and quotients are
// complex_arithmetic.cpp's). Compiled with contraction
// off: every rounding below is the one written, and the fused ones are
// std::fma.
#include <daziduza2_cpu/thrust_complex.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace thrust::stand_in {
namespace {

// Parts below 2^-63 (float) or 2^-511 (double) are scaled by 4 first, so
// that their squares do not vanish.
template <class T>
T norm(const T* z)
{
    const T tiny = std::is_same_v<T, float> ? T(0x1p-63) : T(0x1p-511);
    const T x = z[0], y = z[1];
    if (std::fabs(x) < tiny && std::fabs(y) < tiny) {
        const T x4 = x * T(4), y4 = y * T(4);
        return std::fma(x4, x4, y4 * y4) * T(0.0625);
    }
    return std::fma(x, x, y * y);
}

float bits_to_float(std::uint32_t b)
{
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

}  // namespace

float complex_norm(const float* z) { return norm(z); }
double complex_norm(const double* z) { return norm(z); }

// The GPU's hypotf: both parts scaled by the power of two that brings the
// greater near 1, one rounding through sqrt, the scale put back; a zero
// lesser part gives the greater, an infinite one infinity.
float complex_abs(const float* z)
{
    const float ax = std::fabs(z[0]), ay = std::fabs(z[1]);
    std::uint32_t a, b;
    std::memcpy(&a, &ax, sizeof a);
    std::memcpy(&b, &ay, sizeof b);
    const std::uint32_t low_bits = std::min(a, b), high_bits = std::max(a, b);
    const float low = bits_to_float(low_bits), high = bits_to_float(high_bits);
    const std::uint32_t exponent = high_bits & 0xFE000000u;
    const float scale = bits_to_float(0x7E800000u - exponent), unscale = bits_to_float(exponent | 0x00800000u);
    const float l = low * scale, h = high * scale;
    const float r = std::sqrt(std::fma(h, h, l * l)) * unscale;
    if (low == std::numeric_limits<float>::infinity()) return low;
    return low == 0.0f ? high : r;
}

// The GPU's goes through an approximate reciprocal square root; the host's
// hypot is within an ulp of it.
double complex_abs(const double* z) { return std::hypot(z[0], z[1]); }

}  // namespace thrust::stand_in
