// Rounding in a chosen direction: the helpers behind CUDA's _rn, _rz, _rd and
// _ru arithmetic and conversion intrinsics (math_functions.hpp names them).
//
// The host computes in round-to-nearest. An operation here takes that result
// and where the exact value lies relative to it, found exactly (a sum's error
// by two-sum; a product, quotient or square root by comparing the inputs with
// the result through a product that is exact in double, or a fused
// multiply-add that is exact there), and steps to the neighbour the mode
// asks for. Where that error is not representable (double products,
// quotients and square roots near the subnormals, and the double fused
// multiply-add), the operation instead runs once with the processor's
// rounding mode set, which costs about ten nanoseconds. Either
// way each result is the IEEE one for its mode, zeros' signs and overflow to
// the largest finite value included. All of it assumes the host's own
// rounding mode is the default, to nearest.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#if !defined(__x86_64__)
#include <cfenv>
#endif

namespace daziduza2_cpu::detail {

enum rounding : int { to_nearest, toward_zero, downward, upward };

// v forced out of the expression into a register, so that no compiler setting
// fuses it with the operation that uses it or reassociates across it.
template <class T>
inline T rounded(T v)
{
#if defined(__x86_64__)
    __asm__("" : "+x"(v));
#else
    __asm__("" : "+m"(v));
#endif
    return v;
}

template <class T>
using same_size_unsigned = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;

// The bits of the result in `mode` of an operation whose round-to-nearest
// result has the bits `nearest`, in a sign-magnitude format whose sign bit is
// `sign` (so float, double and the 16-bit formats alike), and whose exact
// value lies above it (side > 0), below it (side < 0) or on it. The step is
// one unit of the bits, up or down as the sign says; from a zero it is the
// smallest subnormal of the exact value's sign; an overflow to infinity lies
// below +inf (above -inf), so it steps back to the largest finite value where
// the mode says. No branch depends on `side`, which random operands make
// unpredictable.
template <class U>
inline U round_bits_from_nearest(U nearest, U sign, int side, rounding mode)
{
    if (mode == to_nearest) return nearest;
    const bool zero = (nearest & U(~sign)) == 0;
    const bool negative = zero ? side < 0 : (nearest & sign) != 0;
    const bool up = mode == upward || (mode == toward_zero && negative);
    const int step = up ? int(side > 0) : -int(side < 0);  // +1 toward +infinity, -1 toward -infinity
    if (zero) return step == 0 ? nearest : U((step < 0 ? sign : U(0)) | U(1));
    return U(nearest + U(negative ? -step : step));
}

template <class T>
inline T round_from_nearest(T nearest, int side, rounding mode)
{
    using U = same_size_unsigned<T>;
    U bits;
    std::memcpy(&bits, &nearest, sizeof bits);
    bits = round_bits_from_nearest<U>(bits, U(U(1) << (8 * sizeof(U) - 1)), side, mode);
    std::memcpy(&nearest, &bits, sizeof bits);
    return nearest;
}

template <class T>
inline int sign_of(T v)
{
    return (v > 0) - (v < 0);
}

// The sign of a * b + c - p, exactly, for p the rounded a * b + c, where c is
// 0 or within a factor of 2 of -p (so that c + p is exact): by a fused
// multiply-add where the build has one, otherwise by Dekker's product (each
// factor split into halves whose products are exact). Valid where no step
// underflows or overflows: |a b| from 2^-969 up (below 2^1020 for Dekker's
// halves), and |a|, |b| below 2^995.
inline int product_side(double a, double b, double c, double p)
{
#if defined(__FMA__)
    return sign_of(std::fma(a, b, c - p));
#else
    const auto split = [](double x, double& high, double& low) {
        const double scaled = rounded(x * 134217729.0);  // 2^27 + 1
        high = rounded(scaled - rounded(scaled - x));
        low = rounded(x - high);
    };
    double ah, al, bh, bl;
    split(a, ah, al);
    split(b, bh, bl);
    const double product = rounded(a * b);
    const double error = rounded(rounded(rounded(rounded(ah * bh) - product) + rounded(ah * bl)) + rounded(al * bh)) +
                         rounded(al * bl);
    // a b + c - p = (product + c - p) + error, the bracket exact.
    const double rest = rounded(rounded(product + c) - p);
    return (rest > -error) - (rest < -error);
#endif
}

// Where product_side holds for a, b and the product p of their size.
inline bool product_side_holds(double a, double b, double p)
{
#if defined(__FMA__)
    (void)a, (void)b;
    return std::fabs(p) >= 0x1p-969;
#else
    return std::fabs(p) >= 0x1p-969 && std::fabs(p) < 0x1p1020 && std::fabs(a) < 0x1p995 && std::fabs(b) < 0x1p995;
#endif
}

// The processor's rounding mode, for the operations whose error the steps
// above cannot find.
template <class T>
inline void pin(T& v)
{
#if defined(__x86_64__)
    if constexpr (std::is_floating_point_v<T>)
        __asm__ volatile("" : "+x"(v));
    else
        __asm__ volatile("" : "+r"(v));
#else
    __asm__ volatile("" : "+m"(v) : : "memory");
#endif
}

// op(x...) computed with the processor's rounding mode set to `mode`. The
// operands pass through an instruction after the one that sets the mode and
// the result through one before the restore (all volatile, so in order), so
// the compiler can neither move the operation out nor reuse a result it
// computed before under the default mode.
template <class Op, class... A>
inline auto under_rounding(rounding mode, Op op, A... x)
{
#if defined(__x86_64__)
    // MXCSR's rounding control: 00 nearest, 01 down, 10 up, 11 toward zero.
    const unsigned control = mode == toward_zero ? 3u : mode == downward ? 1u : mode == upward ? 2u : 0u;
    unsigned saved;
    __asm__ volatile("stmxcsr %0" : "=m"(saved));
    const unsigned changed = (saved & ~0x6000u) | control << 13;
    __asm__ volatile("ldmxcsr %0" : : "m"(changed) : "memory");
    (pin(x), ...);
    auto r = op(x...);
    pin(r);
    __asm__ volatile("ldmxcsr %0" : : "m"(saved) : "memory");
    return r;
#else
    const int saved = std::fegetround();
    std::fesetround(mode == toward_zero ? FE_TOWARDZERO : mode == downward ? FE_DOWNWARD : mode == upward ? FE_UPWARD : FE_TONEAREST);
    (pin(x), ...);
    auto r = op(x...);
    pin(r);
    std::fesetround(saved);
    return r;
#endif
}

// --- arithmetic ------------------------------------------------------------------

template <class T>
inline T add_rounded(T a, T b, rounding mode)
{
    const T s = rounded(a + b);
    if (mode == to_nearest || s != s) return s;
    // An exact zero: -0 downward unless both are +0, otherwise the nearest's.
    if (s == 0) return mode == downward && !(a == 0 && b == 0 && !std::signbit(a) && !std::signbit(b)) ? -T(0) : s;
    if (std::isinf(s)) return std::isinf(a) || std::isinf(b) ? s : round_from_nearest(s, -sign_of(s), mode);
    // The rounding error of s, exactly (two-sum; no step can overflow).
    const T b_part = rounded(s - a);
    const T a_part = rounded(s - b_part);
    const T error = rounded(rounded(a - a_part) + rounded(b - b_part));
    return round_from_nearest(s, sign_of(error), mode);
}

template <class T>
inline T mul_rounded(T a, T b, rounding mode)
{
    const T p = rounded(a * b);
    // Infinite and zero operands give exact results (or NaN).
    if (mode == to_nearest || p != p || !std::isfinite(a) || !std::isfinite(b) || a == 0 || b == 0) return p;
    if constexpr (sizeof(T) == 4) {
        const double exact = double(a) * double(b);  // 48 bits at most
        return round_from_nearest(p, sign_of(exact - double(p)), mode);
    } else {
        if (std::isinf(p)) return round_from_nearest(p, -sign_of(p), mode);
        if (product_side_holds(a, b, p)) return round_from_nearest(p, product_side(a, b, 0.0, p), mode);
        return under_rounding(mode, [](T x, T y) { return x * y; }, a, b);
    }
}

template <class T>
inline T div_rounded(T a, T b, rounding mode)
{
    const T q = rounded(a / b);
    // Infinities, zeros and division by zero give exact results (or NaN).
    if (mode == to_nearest || q != q || !std::isfinite(a) || !std::isfinite(b) || a == 0 || b == 0) return q;
    if (std::isinf(q)) return round_from_nearest(q, -sign_of(q), mode);
    int side;  // the sign of a - q b, whose sign is that of (a / b - q) times b's
    if constexpr (sizeof(T) == 4) {
        const double back = double(q) * double(b);  // exact
        side = sign_of(double(a) - back);           // exact: within 48 bits of each other
    } else {
        // a - q b = -(q b - a), the sign of which product_side finds.
        if (!product_side_holds(q, b, a) || std::fabs(q) < 0x1p-969)
            return under_rounding(mode, [](T x, T y) { return x / y; }, a, b);
        side = -product_side(q, b, -a, 0.0);
    }
    return round_from_nearest(q, b > 0 ? side : -side, mode);
}

template <class T>
inline T sqrt_rounded(T x, rounding mode)
{
    const T s = rounded(std::sqrt(x));
    // Zeros, infinity, negatives and NaN give exact results (or NaN).
    if (mode == to_nearest || !(x > 0) || std::isinf(x)) return s;
    int side;
    if constexpr (sizeof(T) == 4) {
        const double square = double(s) * double(s);  // exact
        side = sign_of(double(x) - square);
    } else {
        if (!product_side_holds(s, s, x)) return under_rounding(mode, [](T y) { return std::sqrt(y); }, x);
        side = -product_side(s, s, -x, 0.0);  // the sign of x - s^2
    }
    return round_from_nearest(s, side, mode);
}

template <class T>
inline T fma_rounded(T a, T b, T c, rounding mode)
{
    const T r = rounded(std::fma(a, b, c));
    if (mode == to_nearest || r != r || !std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c)) return r;
    if constexpr (sizeof(T) == 4) {
        // In double, a b is exact and two-sum gives a b + c as t + error exactly.
        const double product = double(a) * double(b), addend = c;
        const double t = rounded(product + addend);
        const double addend_part = rounded(t - product), product_part = rounded(t - addend_part);
        const double error = rounded(rounded(product - product_part) + rounded(addend - addend_part));
        if (t == 0 && error == 0)  // an exact zero: -0 downward unless both terms are +0
            return mode == downward && !(product == 0 && addend == 0 && !std::signbit(product) && !std::signbit(addend)) ? -0.0f : r;
        // t and r lie within a factor of 2 of each other (or r is 0 or infinite), so t - r is exact.
        const double above = rounded(t - double(r));
        return round_from_nearest(r, (above > -error) - (above < -error), mode);
    } else {
        // A double's fused error is not one double: the processor rounds it.
        return under_rounding(mode, [](T x, T y, T z) { return std::fma(x, y, z); }, a, b, c);
    }
}

// --- conversions -----------------------------------------------------------------

// An integer as float or double, rounded in `mode`.
template <class T, class I>
inline T from_integer(I x, rounding mode)
{
    const T nearest = T(x);
    if (mode == to_nearest) return nearest;
    // The nearest is an integer; it leaves I's range only where x rounded up to 2^digits.
    if (nearest >= std::ldexp(T(1), std::numeric_limits<I>::digits)) return round_from_nearest(nearest, -1, mode);
    const I back = I(nearest);
    return round_from_nearest(nearest, (x > back) - (x < back), mode);
}

inline float narrowed(double x, rounding mode)
{
    const float nearest = float(x);
    return round_from_nearest(nearest, sign_of(x - double(nearest)), mode);  // NaN: no step
}

// x rounded to an integer by `mode`, then converted with the GPU's
// saturation: NaN gives 0, out-of-range values the nearest limit.
template <class To>
inline To saturate_to(double x, rounding mode)
{
    if (x != x) return To(0);
    x = mode == to_nearest ? std::nearbyint(x) : mode == toward_zero ? std::trunc(x) : mode == downward ? std::floor(x) : std::ceil(x);
    if (x <= double(std::numeric_limits<To>::min())) return std::numeric_limits<To>::min();
    // 2^bits is exact as a double; anything at or above it saturates.
    if (x >= 2.0 * double(std::numeric_limits<To>::max() / 2 + 1)) return std::numeric_limits<To>::max();
    return To(x);
}

}  // namespace daziduza2_cpu::detail
