// cuRAND's device API on the cpu backend (see curand.hpp): seeding, the
// jumps and the distributions, compiled once with contraction off so that a
// stream's numbers do not depend on the consumer's flags.
#include <daziduza2_cpu/curand.hpp>

#include <array>
#include <cmath>
#include <cstring>

#include <math.h>  // lgamma_r

namespace daziduza2_cpu::curand_detail {
namespace {

// XORWOW's xorshift part is linear over GF(2) on its 160 bits (v[0..4]): a
// jump of n draws is the n-th power of one draw's matrix. A matrix is kept
// as the images of the 160 unit vectors.
using bits160 = std::array<std::uint32_t, 5>;
using matrix160 = std::array<bits160, 160>;

// Computes the vector v after one draw: four words move down one place and a new word enters at
// v[4]. It uses nothing but shifts and XOR, which keeps it linear over GF(2). An integer addition
// here would make the jump matrices wrong, so the additive word d is handled in xorwow_skip
// instead.
bits160 step(bits160 v)
{
    const std::uint32_t t = v[0] ^ (v[0] >> 2);
    return {v[1], v[2], v[3], v[4], (v[4] ^ (v[4] << 4)) ^ (t ^ (t << 1))};
}

// Matrix times vector over GF(2): the images of the bits set in v are XORed together. With bits 0
// and 33 set (word 0 bit 0, word 1 bit 1) the result is m[0] ^ m[33]; a zero vector gives zero.
bits160 image(const matrix160& m, const bits160& v)
{
    bits160 r{};
    for (int i = 0; i < 160; ++i)
        if ((v[std::size_t(i / 32)] >> (i % 32)) & 1u)
            for (int w = 0; w < 5; ++w) r[std::size_t(w)] ^= m[std::size_t(i)][std::size_t(w)];
    return r;
}

// The image of unit vector i under M twice is M applied to m[i], so 160 calls of image give the
// squared matrix. The result goes into a separate r because m is read until the last column.
matrix160 square(const matrix160& m)
{
    matrix160 r;
    for (std::size_t i = 0; i < 160; ++i) r[i] = image(m, m[i]);
    return r;
}

// powers[j] = M^(2^j) for j < 64 (offsets), and M^(2^(67 + j)) from 64 on
// (subsequences), made once, at the first jump.
struct jump_tables {
    // Each matrix takes 160 x 20 = 3200 bytes, so the table is 409600 bytes; tables() keeps it in
    // static storage rather than on a stack.
    std::array<matrix160, 128> powers;
    jump_tables()
    {
        matrix160 m;
        for (std::size_t i = 0; i < 160; ++i) {
            bits160 unit{};
            // Bit i lies in word i / 32 at position i % 32, the same numbering that image reads;
            // the two must agree.
            unit[i / 32] = 1u << (i % 32);
            m[i] = step(unit);
        }
        // m holds M^(2^j) at the top of each pass. Exponents 64 to 66 are passed through by
        // squaring but stored in neither half; j = 67 lands at index 64 and j = 130 at index 127.
        for (int j = 0; j < 67 + 64; ++j) {
            if (j < 64) powers[std::size_t(j)] = m;
            if (j >= 67) powers[std::size_t(64 + j - 67)] = m;
            if (j + 1 < 67 + 64) m = square(m);
        }
    }
};

const jump_tables& tables()
{
    // A function-local static is built once even when several threads make their first jump
    // together; afterwards it is read without a lock.
    static const jump_tables t;
    return t;
}

// Splits n into powers of two and applies the stored matrix for each set bit: n = 5 uses entries
// first_table + 0 and first_table + 2. Powers of one matrix commute, so the order of the bits does
// not matter. first_table is 0 to count draws and 64 to count subsequences. With n = 0 the state
// is unchanged and the tables are not built.
void jump(curandStateXORWOW* state, unsigned long long n, int first_table)
{
    bits160 v;
    std::memcpy(v.data(), state->v, sizeof state->v);
    for (int j = 0; j < 64; ++j)
        if ((n >> j) & 1u) v = image(tables().powers[std::size_t(first_table + j)], v);
    std::memcpy(state->v, v.data(), sizeof state->v);
}

// MRG32k3a's components are linear modulo their primes: a jump of n draws
// is the n-th power of a component's 3 x 3 matrix.
using matrix3 = std::array<std::array<std::uint64_t, 3>, 3>;

// The 3 x 3 product a * b modulo m. Entries are below 2^32, so one product fits 64 bits but the
// sum of three may not; the 128-bit sum lets the reduction wait until the end.
matrix3 times(const matrix3& a, const matrix3& b, std::uint64_t m)
{
    matrix3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            unsigned __int128 sum = 0;
            for (int k = 0; k < 3; ++k) sum += (unsigned __int128)a[std::size_t(i)][std::size_t(k)] * b[std::size_t(k)][std::size_t(j)];
            r[std::size_t(i)][std::size_t(j)] = std::uint64_t(sum % m);
        }
    return r;
}

// powers[c][j]: component c's matrix to the 2^j (offsets, j < 64) and to
// the 2^(76 + j - 64) (subsequences, from 64 on).
struct mrg_tables {
    std::array<std::array<matrix3, 128>, 2> powers;
    mrg_tables()
    {
        // The two components have different moduli, so each needs powers of its own.
        const std::uint64_t moduli[2] = {kMrgM1, kMrgM2};
        // The first two rows move the older values down and the third forms the new one. The
        // negative coefficients of the recurrence are written as modulus minus coefficient, which
        // keeps the arithmetic unsigned.
        const matrix3 steps[2] = {matrix3{{{0, 1, 0}, {0, 0, 1}, {kMrgM1 - 810728, 1403580, 0}}},
                                  matrix3{{{0, 1, 0}, {0, 0, 1}, {kMrgM2 - 1370589, 0, 527612}}}};
        for (int c = 0; c < 2; ++c) {
            matrix3 m = steps[c];
            // Exponents 64 to 75 are computed on the way but not stored; j = 76 goes to index 64
            // and j = 139 to index 127.
            for (int j = 0; j < 76 + 64; ++j) {
                if (j < 64) powers[std::size_t(c)][std::size_t(j)] = m;
                if (j >= 76) powers[std::size_t(c)][std::size_t(64 + j - 76)] = m;
                m = times(m, m, moduli[c]);
            }
        }
    }
};

// The same walk over the bits of n as for XORWOW, done once for s1 and once for s2. first_table
// selects draws (0) or subsequences (64).
void jump(curandStateMRG32k3a* state, unsigned long long n, int first_table)
{
    static const mrg_tables t;
    unsigned* components[2] = {state->s1, state->s2};
    const std::uint64_t moduli[2] = {kMrgM1, kMrgM2};
    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < 64; ++j)
            if ((n >> j) & 1u) {
                const matrix3& m = t.powers[std::size_t(c)][std::size_t(first_table + j)];
                // All three new values are formed before any is written back, because each row
                // reads the whole old component.
                std::uint64_t v[3];
                for (int i = 0; i < 3; ++i) {
                    unsigned __int128 sum = 0;
                    for (int k = 0; k < 3; ++k) sum += (unsigned __int128)m[std::size_t(i)][std::size_t(k)] * components[c][k];
                    v[i] = std::uint64_t(sum % moduli[c]);
                }
                for (int i = 0; i < 3; ++i) components[c][i] = unsigned(v[i]);
            }
}

// Moves x on by a fixed step and returns a scrambled copy of it. x is taken by reference, so
// repeated calls with the same variable give a sequence of different words from one seed, zero
// included.
std::uint64_t splitmix64(std::uint64_t& x)
{
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

constexpr double kTwoPi = 6.283185307179586476925286766559;

template <class State>
float uniform(State* s)
{
    // The middle of the draw's cell, x + 1/2, over 2^32: never 0, and 1
    // where the largest draws round up.
    const float scaled = float(curand(s)) * 0x1p-32f;
    // Draw 0 gives 2^-33. Draw 2^32 - 1 becomes 2^32 as a float, so scaled is 1 and the sum rounds
    // back to 1. The logarithm in normal_pair therefore stays finite.
    return scaled + 0x1p-33f;
}
template <class State>
double uniform_double(State* s)
{
    // Declarators are evaluated from left to right, so the first draw is the high half. One double
    // costs two draws, a cost that draws_per_number in the host code counts on.
    const std::uint64_t hi = curand(s), lo = curand(s);
    // The upper 53 bits plus one, over 2^53: two zero draws give 2^-53 and two full ones give
    // exactly 1. The integer never exceeds 2^53, so its conversion to double is exact.
    return double(((hi << 32 | lo) >> 11) + 1) * 0x1p-53;
}
template <class State>
float2 normal_pair(State* s)
{
    // Box-Muller: u1 sets the radius and u2 the angle, so their order is part of the stream's
    // result. Two draws make two normals; u1 = 1 gives radius zero and both normals zero.
    const float u1 = uniform(s), u2 = uniform(s);
    const float r = std::sqrt(-2.0f * std::log(u1)), a = float(kTwoPi) * u2;
    return make_float2(r * std::cos(a), r * std::sin(a));
}
template <class State>
double2 normal_pair_double(State* s)
{
    // As the float pair, but with four draws for two numbers.
    const double u1 = uniform_double(s), u2 = uniform_double(s);
    const double r = std::sqrt(-2.0 * std::log(u1)), a = kTwoPi * u2;
    return make_double2(r * std::cos(a), r * std::sin(a));
}
// One normal of a Box-Muller pair, the other kept in the state for the next
// call.
template <class State, class Real, class Pair>
Real kept_normal(State* s, int& flag, Real& extra, Pair (*pair)(State*))
{
    // A kept half is handed out without touching the generator. The skips in this file leave flag
    // and extra alone, so a half kept before a jump is still returned after it.
    if (flag) {
        flag = 0;
        return extra;
    }
    const Pair p = pair(s);
    extra = p.y, flag = 1;
    return p.x;
}
template <class State>
float normal(State* s)
{
    // Float and double keep their spare halves in separate fields, so calls of the two kinds can
    // be mixed without one consuming the other's.
    return kept_normal(s, s->boxmuller_flag, s->boxmuller_extra, normal_pair<State>);
}
template <class State>
double normal_double(State* s)
{
    return kept_normal(s, s->boxmuller_flag_double, s->boxmuller_extra_double, normal_pair_double<State>);
}

// exp(mean + stddev * z): a log-normal number from a normal one.
template <class Real>
Real from_normal(Real mean, Real stddev, Real z)
{
    return std::exp(mean + stddev * z);
}
template <class State>
float2 log_normal_pair(State* s, float mean, float stddev)
{
    // Takes a fresh pair and leaves any half kept by normal where it is.
    const float2 p = normal_pair(s);
    return make_float2(from_normal(mean, stddev, p.x), from_normal(mean, stddev, p.y));
}

// ln k!, without lgamma's shared sign variable (threads draw at once).
double log_factorial(double k)
{
    // lgamma_r insists on somewhere to store the sign of gamma; for k >= 0 gamma(k + 1) is
    // positive, so it is not read.
    int sign;
    return ::lgamma_r(k + 1, &sign);
}

// Knuth's method below 10 (the product of uniforms falls below e^-lambda
// after k + 1 of them); Hormann's PTRS, a transformed rejection with
// squeeze, from 10.
template <class State>
unsigned int poisson(State* s, double lambda)
{
    // Written as a negation so that NaN, like zero and negative values, gives 0.
    if (!(lambda > 0)) return 0;
    if (lambda < 10) {
        // With lambda = 1 the limit is about 0.368. Uniforms 0.7, 0.6 and 0.8 give products 0.7,
        // 0.42 and 0.336, so the third one ends the loop and the result is 2.
        const double limit = std::exp(-lambda);
        double product = uniform_double(s);
        unsigned int k = 0;
        while (product > limit) product *= uniform_double(s), ++k;
        return k;
    }
    // These depend on lambda alone and are computed once, ahead of the rejection loop.
    const double slam = std::sqrt(lambda), loglam = std::log(lambda);
    const double b = 0.931 + 2.53 * slam, a = -0.059 + 0.02483 * b;
    const double invalpha = 1.1239 + 1.1328 / (b - 3.4), vr = 0.9277 - 3.6224 / (b - 2);
    for (;;) {
        // Each attempt takes four 32-bit draws and the number of attempts varies, so a Poisson
        // number has no fixed cost in draws.
        const double u = uniform_double(s) - 0.5, v = uniform_double(s);
        // The distance of u from the edge of its interval. At u = 0.5 it is 0 and k becomes
        // infinite; since v is never 0, the tail test below rejects that attempt.
        const double us = 0.5 - std::fabs(u);
        const double k = std::floor((2 * a / us + b) * u + lambda + 0.43);
        // The squeeze: well inside the interval a small v is accepted without computing any
        // logarithm.
        if (us >= 0.07 && v <= vr) return unsigned(k);
        if (k < 0 || (us < 0.013 && v > us)) continue;
        // The exact test, in logarithms: the right side is the log of the Poisson probability of
        // k, -lambda + k ln(lambda) - ln(k!).
        if (std::log(v) + std::log(invalpha) - std::log(a / (us * us) + b) <= -lambda + k * loglam - log_factorial(k))
            return unsigned(k);
    }
}

}  // namespace

void xorwow_skip(unsigned long long n, curandStateXORWOW* state)
{
    jump(state, n, 0);
    // d grows by 362437 a draw modulo 2^32, so the low 32 bits of n suffice: n = 2^32 + 3 moves it
    // as far as n = 3.
    state->d += unsigned(n) * 362437u;
}
void xorwow_skip_sequences(unsigned long long n, curandStateXORWOW* state)
{
    jump(state, n, 64);
    // 2^67 draws move the Weyl word by a multiple of 2^32: not at all.
}

}  // namespace daziduza2_cpu::curand_detail

using namespace daziduza2_cpu::curand_detail;

void curand_init(unsigned long long seed, unsigned long long subsequence, unsigned long long offset, curandStateXORWOW* state)
{
    std::uint64_t x = seed;
    // Three 64-bit words supply the 192 bits needed: 160 for v and the last 32 for d.
    const std::uint64_t a = splitmix64(x), b = splitmix64(x), c = splitmix64(x);
    state->v[0] = unsigned(a), state->v[1] = unsigned(a >> 32), state->v[2] = unsigned(b), state->v[3] = unsigned(b >> 32);
    state->v[4] = unsigned(c);
    if ((state->v[0] | state->v[1] | state->v[2] | state->v[3] | state->v[4]) == 0) state->v[4] = 1;  // never all zero
    state->d = unsigned(c >> 32);
    // Clears halves left from earlier use of the state, which would otherwise come out as the
    // first normals of the new stream.
    state->boxmuller_flag = state->boxmuller_flag_double = 0;
    state->boxmuller_extra = 0, state->boxmuller_extra_double = 0;
    // The jumps start from the seeded v and d, so they come after both are set.
    xorwow_skip_sequences(subsequence, state);
    xorwow_skip(offset, state);
}

void curand_init(unsigned long long seed, unsigned long long subsequence, unsigned long long offset, curandStatePhilox4_32_10* state)
{
    // The seed becomes the key, while the subsequence fills the upper half of the counter. Streams
    // of one seed thus differ in their counters alone, and no jump tables are needed.
    state->key = make_uint2(unsigned(seed), unsigned(seed >> 32));
    state->ctr = make_uint4(0, 0, unsigned(subsequence), unsigned(subsequence >> 32));
    state->STATE = 0;
    state->boxmuller_flag = state->boxmuller_flag_double = 0;
    state->boxmuller_extra = 0, state->boxmuller_extra_double = 0;
    state->output = philox4x32_10(state->ctr, state->key);
    // Starts from the key, ctr and STATE set above, and computes output again for the block the
    // offset falls in.
    skipahead(offset, state);
}

void curand_init(unsigned long long seed, unsigned long long subsequence, unsigned long long offset, curandStateMRG32k3a* state)
{
    std::uint64_t x = seed;
    for (int i = 0; i < 3; ++i) {
        // s1 and s2 take alternate words of one splitmix sequence, each reduced below its
        // component's modulus. Changing the order would change the numbers of every seed.
        state->s1[i] = unsigned(splitmix64(x) % kMrgM1);
        state->s2[i] = unsigned(splitmix64(x) % kMrgM2);
    }
    if ((state->s1[0] | state->s1[1] | state->s1[2]) == 0) state->s1[0] = 1;  // neither component may be all zero
    if ((state->s2[0] | state->s2[1] | state->s2[2]) == 0) state->s2[0] = 1;
    state->boxmuller_flag = state->boxmuller_flag_double = 0;
    state->boxmuller_extra = 0, state->boxmuller_extra_double = 0;
    // Both jumps multiply by powers of the same matrices, so their order does not affect the
    // state.
    jump(state, subsequence, 64);
    jump(state, offset, 0);
}
void skipahead(unsigned long long n, curandStateMRG32k3a* state) { jump(state, n, 0); }
// One step here is 2^76 draws of the stream.
void skipahead_sequence(unsigned long long n, curandStateMRG32k3a* state) { jump(state, n, 64); }

void skipahead(unsigned long long n, curandStateXORWOW* state) { xorwow_skip(n, state); }
void skipahead_sequence(unsigned long long n, curandStateXORWOW* state) { xorwow_skip_sequences(n, state); }

void skipahead(unsigned long long n, curandStatePhilox4_32_10* state)
{
    // The counter is 128 bits; a draw is a quarter of a block.
    using u128 = unsigned __int128;
    // STATE counts the draws used in the current block. With STATE = 3 and n = 6 the position is
    // 9: the counter moves on by 2 and STATE becomes 1. The 128-bit type keeps the sum from
    // wrapping when n is close to 2^64.
    const u128 position = u128(n) + state->STATE;
    const u128 ctr = (u128(state->ctr.w) << 96 | u128(state->ctr.z) << 64 | u128(state->ctr.y) << 32 | state->ctr.x) + position / 4;
    state->STATE = unsigned(position % 4);
    state->ctr = make_uint4(unsigned(ctr), unsigned(ctr >> 32), unsigned(ctr >> 64), unsigned(ctr >> 96));
    // output caches the block for ctr, so it has to be computed again whenever the counter moves.
    state->output = philox4x32_10(state->ctr, state->key);
}
void skipahead_sequence(unsigned long long n, curandStatePhilox4_32_10* state)
{
    // Adds to the upper 64 bits only, so the place within the subsequence and STATE stay as they
    // were. The sum wraps at 2^64.
    const std::uint64_t high = (std::uint64_t(state->ctr.w) << 32 | state->ctr.z) + n;
    state->ctr.z = unsigned(high), state->ctr.w = unsigned(high >> 32);
    state->output = philox4x32_10(state->ctr, state->key);
}

float curand_uniform(curandStateXORWOW* state) { return uniform(state); }
float curand_uniform(curandStatePhilox4_32_10* state) { return uniform(state); }
double curand_uniform_double(curandStateXORWOW* state) { return uniform_double(state); }
double curand_uniform_double(curandStatePhilox4_32_10* state) { return uniform_double(state); }
float4 curand_uniform4(curandStatePhilox4_32_10* state)
{
    // The first three draws get named variables because C++ does not fix the order in which
    // function arguments are evaluated; with four calls in the argument list, the components could
    // swap.
    const float x = uniform(state), y = uniform(state), z = uniform(state);
    return make_float4(x, y, z, uniform(state));
}
double2 curand_uniform2_double(curandStatePhilox4_32_10* state)
{
    const double x = uniform_double(state);
    // One call may stay in the argument list, since x has been drawn by then.
    return make_double2(x, uniform_double(state));
}

float curand_normal(curandStateXORWOW* state) { return normal(state); }
float curand_normal(curandStatePhilox4_32_10* state) { return normal(state); }
double curand_normal_double(curandStateXORWOW* state) { return normal_double(state); }
double curand_normal_double(curandStatePhilox4_32_10* state) { return normal_double(state); }
// The pair forms skip the kept half, so they always take new draws and leave a half saved by
// curand_normal for its next call.
float2 curand_normal2(curandStateXORWOW* state) { return normal_pair(state); }
float2 curand_normal2(curandStatePhilox4_32_10* state) { return normal_pair(state); }
double2 curand_normal2_double(curandStateXORWOW* state) { return normal_pair_double(state); }
double2 curand_normal2_double(curandStatePhilox4_32_10* state) { return normal_pair_double(state); }
float4 curand_normal4(curandStatePhilox4_32_10* state)
{
    // a is drawn before b, which fixes the components to four consecutive draws.
    const float2 a = normal_pair(state), b = normal_pair(state);
    return make_float4(a.x, a.y, b.x, b.y);
}

float curand_log_normal(curandStateXORWOW* state, float mean, float stddev) { return from_normal(mean, stddev, normal(state)); }
float curand_log_normal(curandStatePhilox4_32_10* state, float mean, float stddev) { return from_normal(mean, stddev, normal(state)); }
double curand_log_normal_double(curandStateXORWOW* state, double mean, double stddev) { return from_normal(mean, stddev, normal_double(state)); }
double curand_log_normal_double(curandStatePhilox4_32_10* state, double mean, double stddev)
{
    return from_normal(mean, stddev, normal_double(state));
}
float2 curand_log_normal2(curandStateXORWOW* state, float mean, float stddev) { return log_normal_pair(state, mean, stddev); }
float2 curand_log_normal2(curandStatePhilox4_32_10* state, float mean, float stddev) { return log_normal_pair(state, mean, stddev); }
float4 curand_log_normal4(curandStatePhilox4_32_10* state, float mean, float stddev)
{
    const float2 a = log_normal_pair(state, mean, stddev), b = log_normal_pair(state, mean, stddev);
    return make_float4(a.x, a.y, b.x, b.y);
}

unsigned int curand_poisson(curandStateXORWOW* state, double lambda) { return poisson(state, lambda); }
unsigned int curand_poisson(curandStatePhilox4_32_10* state, double lambda) { return poisson(state, lambda); }

// MRG32k3a has the single and pair forms; the four-wide ones above are defined for Philox alone.
float curand_uniform(curandStateMRG32k3a* state) { return uniform(state); }
double curand_uniform_double(curandStateMRG32k3a* state) { return uniform_double(state); }
float curand_normal(curandStateMRG32k3a* state) { return normal(state); }
double curand_normal_double(curandStateMRG32k3a* state) { return normal_double(state); }
float2 curand_normal2(curandStateMRG32k3a* state) { return normal_pair(state); }
double2 curand_normal2_double(curandStateMRG32k3a* state) { return normal_pair_double(state); }
float curand_log_normal(curandStateMRG32k3a* state, float mean, float stddev) { return from_normal(mean, stddev, normal(state)); }
double curand_log_normal_double(curandStateMRG32k3a* state, double mean, double stddev) { return from_normal(mean, stddev, normal_double(state)); }
float2 curand_log_normal2(curandStateMRG32k3a* state, float mean, float stddev) { return log_normal_pair(state, mean, stddev); }
unsigned int curand_poisson(curandStateMRG32k3a* state, double lambda) { return poisson(state, lambda); }
