/// @file
/// Reproducible random numbers from a caller-owned seed, and stateless float
/// coordinate hashes. Seed steps and uniform draws are bit-identical on the
/// host and in kernels.
#pragma once

#include <daziduza2/common.hpp>
#include <daziduza2/detail/rounding.hpp>

#include <math.h>
#include <string.h>

namespace davorav {

constexpr int dpr32_mult = 25137;               ///< multiplier of the 32-bit generator
constexpr int dpr32_mod = 536870912;            ///< modulus of the 32-bit generator, 2^29
constexpr long random_dpr64_mult = 1201633;     ///< multiplier of the 64-bit generator
constexpr long random_dpr64_mod = 4294967295;   ///< modulus of the 64-bit generator, 2^32 - 1

/// seed = (25137 * seed + 1) mod 2^29, the product wrapping in 32 bits; a null
/// pointer does nothing. The truncating remainder by 2^29 made non-negative by
/// adding 2^29 is exactly the low 29 bits of the wrapped value, which is what
/// is computed: one multiply, one add and one mask on the dependency chain.
DAZIDUZA2_HOST_DEVICE inline void dpr32_nextseed(int* seed)
{
    if (seed == nullptr) return;
    const unsigned t = unsigned(*seed) * unsigned(dpr32_mult) + 1u;
    *seed = int(t & unsigned(dpr32_mod - 1));
}

/// Uniform in [0, 1]: the next state times 2^-29. A null seed draws from 1.
DAZIDUZA2_HOST_DEVICE inline float dpr32_randf(int* seed)
{
    int s = seed == nullptr ? 1 : *seed;
    dpr32_nextseed(&s);
    if (seed != nullptr) *seed = s;
    return float(s) * 0x1p-29f;
}

/// Standard normal by the cosine branch of Box-Muller; advances the seed by two
/// steps. A zero first draw gives an infinity. A null seed draws from 1.
DAZIDUZA2_HOST_DEVICE inline float dpr32_randnf(int* seed)
{
    int s = seed == nullptr ? 1 : *seed;
    const float u1 = dpr32_randf(&s);
    const float u2 = dpr32_randf(&s);
    const float radius = ::sqrtf(::logf(u1) * -2.0f);
    const float angle = u2 * 6.2831855f;
    if (seed != nullptr) *seed = s;
    return ::cosf(angle) * radius;
}

/// seed = (1201633 * seed + 1) mod (2^32 - 1), the product wrapping in 64 bits
/// and read as signed, the remainder made non-negative; a null pointer does
/// nothing. Computed without a division: 2^32 = 1 modulo 2^32 - 1, so the
/// unsigned product u is congruent to its high half plus its low half, and the
/// signed value is u - 2^64, one less, when u's top bit is set. Only adds,
/// shifts and compares, so a loop of independent seeds vectorises.
DAZIDUZA2_HOST_DEVICE inline void dpr64_nextseed(long* seed)
{
    if (seed == nullptr) return;
    constexpr unsigned long m = (unsigned long)random_dpr64_mod;
    const unsigned long u = (unsigned long)(*seed) * (unsigned long)random_dpr64_mult + 1ul;
    unsigned long r = (u >> 32) + (u & 0xfffffffful);  // at most 2m
    r -= m & (0ul - (r >= m));
    r -= m & (0ul - (r >= m));
    const unsigned long negative = u >> 63;  // then one less, m - 1 for 0
    r = r - negative + (m & (0ul - (negative & (r == 0))));
    *seed = long(r);
}

namespace detail {
/// A state (below 2^32) rounded to float, times 2^-32. The state as the low
/// bits of the double 2^52 is exactly 2^52 + state, so subtracting 2^52 gives
/// the state in double, and rounding that to float rounds the state itself:
/// no 64-bit integer conversion, which vector units lack.
DAZIDUZA2_HOST_DEVICE inline float dpr64_state_to_float(long state)
{
    const unsigned long bits = 0x4330000000000000ul | (unsigned long)state;
    double biased;
    memcpy(&biased, &bits, sizeof biased);
    return float(biased - 0x1p52) * 0x1p-32f;
}

/// The step of a state in [0, 2^32 - 1), where every seed lies after one
/// step, in 32-bit arithmetic: the product then has no 64-bit wrap and its
/// halves sum to less than 2m, so the fold needs no second subtraction and
/// no sign correction, and a vector unit steps eight states at once.
/// The product is hi * 2^32 + lo + 1; w = hi + lo + 1 modulo 2^32; the sum
/// reached m when it wrapped (w < the addend) or when w is 2^32 - 1, and
/// then the remainder is w + 1 (2^32 = 1 modulo m).
DAZIDUZA2_HOST_DEVICE inline unsigned dpr64_next_state(unsigned state)
{
    constexpr unsigned mult = unsigned(random_dpr64_mult);
    const unsigned hi = unsigned((unsigned long long)state * mult >> 32);
    const unsigned lo = state * mult + 1u;  // 0 when the +1 carried into hi
    const unsigned high = hi + unsigned(lo == 0u);
    const unsigned w = high + lo;
    return w + unsigned((w < lo) | (w == 0xffffffffu));
}
}  // namespace detail

/// Uniform in [0, 1]: the next state over 4294967294, the largest state. A null
/// seed draws from 0.
DAZIDUZA2_HOST_DEVICE inline double dpr64_randd(long* seed)
{
    long s = seed == nullptr ? 0 : *seed;
    dpr64_nextseed(&s);
    if (seed != nullptr) *seed = s;
    return double(s) / 4294967294.0;
}

/// Uniform in [0, 1]: the next state, rounded to float, times 2^-32. A null seed
/// draws from 0.
DAZIDUZA2_HOST_DEVICE inline float dpr64_randf(long* seed)
{
    long s = seed == nullptr ? 0 : *seed;
    dpr64_nextseed(&s);
    if (seed != nullptr) *seed = s;
    return detail::dpr64_state_to_float(s);
}

namespace detail {

/// The formulas, with the rounding a policy of detail/rounding.hpp gives: the
/// device fuses the first mixing step's product with its second sum, and the
/// chain value's second product with the coordinate.
template <class Rounding>
DAZIDUZA2_HOST_DEVICE inline float fhash1d_formula(float x)
{
    using Ro = Rounding;
    const float m = ::fabsf(x);
    const float a = ::fmodf(m, 10000.0f);
    const float b = ::fmodf(Ro::fused(Ro::add(3678.453f, a), a, 7890.453f), 10000.0f);
    const float c = ::fmodf(Ro::mul(Ro::add(8927.214f, b), b), 10000.0f);
    const float d = ::fmodf(Ro::mul(Ro::add(3656.234f, c), c), 10000.0f);
    return Ro::div(d, 10000.0f);
}

template <class Rounding>
DAZIDUZA2_HOST_DEVICE inline float fhash_link(float h, float coordinate)
{
    using Ro = Rounding;
    return fhash1d_formula<Rounding>(Ro::fused(Ro::mul(1000.0f, h), h, coordinate));
}

template <class Rounding>
DAZIDUZA2_HOST_DEVICE inline float fhash3d_formula(float x, float y, float z)
{
    return fhash_link<Rounding>(fhash_link<Rounding>(fhash1d_formula<Rounding>(z), y), x);
}

template <class Rounding>
DAZIDUZA2_HOST_DEVICE inline float fhash4d_formula(float x, float y, float z, float w)
{
    return fhash_link<Rounding>(fhash_link<Rounding>(fhash_link<Rounding>(fhash1d_formula<Rounding>(w), z), y), x);
}

/// Host forms, compiled once in the library with every operation rounded
/// separately; the device forms fuse where the formulas have a multiply-add.
float fhash1d_su_host(float x);
float fhash3d_su_host(float x, float y, float z);
float fhash4d_su_host(float x, float y, float z, float w);

}  // namespace detail

/// Repeatable values in [0, 1) from coordinates; the sign of a coordinate does
/// not matter, NaN and infinities give NaN. The chains hash the last coordinate
/// first.
DAZIDUZA2_HOST_DEVICE inline float fhash1d_su(float x)
{
#if DAZIDUZA2_DEVICE_PASS
    return detail::fhash1d_formula<detail::device_rounding>(x);
#else
    return detail::fhash1d_su_host(x);
#endif
}

/// fhash1d_su chained over three coordinates, z first: h = fhash1d_su(z), then
/// h = fhash1d_su(1000 h h + y), then fhash1d_su(1000 h h + x).
DAZIDUZA2_HOST_DEVICE inline float fhash3d_su(float x, float y, float z)
{
#if DAZIDUZA2_DEVICE_PASS
    return detail::fhash3d_formula<detail::device_rounding>(x, y, z);
#else
    return detail::fhash3d_su_host(x, y, z);
#endif
}

/// fhash1d_su chained over four coordinates, w first, as fhash3d_su does.
DAZIDUZA2_HOST_DEVICE inline float fhash4d_su(float x, float y, float z, float w)
{
#if DAZIDUZA2_DEVICE_PASS
    return detail::fhash4d_formula<detail::device_rounding>(x, y, z, w);
#else
    return detail::fhash4d_su_host(x, y, z, w);
#endif
}

/// Print the first ten draws of each generator from seed 133.
void test_dprg32();
/// The same for the 64-bit generator.
void test_dprg64();

}  // namespace davorav
