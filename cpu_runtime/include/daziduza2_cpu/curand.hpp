// cuRAND's device API on the cpu backend: the XORWOW generator (curandState,
// the default), Philox4_32_10 and MRG32k3a, with curand_init, curand, skipahead and
// skipahead_sequence, and the uniform, normal, log-normal and Poisson
// distributions, with cuRAND's names and signatures. Included by the
// stand-in's <curand_kernel.h>.
//
// The generators are the published ones: XORWOW is Marsaglia's xorshift of
// five words with a Weyl sequence (d += 362437, output d + v), subsequences
// 2^67 draws apart as cuRAND's; Philox4_32_10 is Salmon et al.'s counter
// generator, keyed by the seed, its counter's high 64 bits the subsequence
// and its low 64 bits the offset / 4 (subsequences 2^66 draws apart);
// MRG32k3a is L'Ecuyer's combined recursive generator, its subsequences 2^76
// draws apart as cuRAND's, its curand() floor(z * 2^32 / m1) of the
// output z. Philox's draws and curand_uniform's are
// cuRAND's bit for bit (a replay of nvcc's code for cuRAND's own agrees).
// How a seed becomes an XORWOW or MRG32k3a state (splitmix64 of it) and the other
// distributions' formulas (below) are the stand-in's own: there a GPU's
// cuRAND draws other numbers from the same seeds, with the same
// distributions. Every stream is reproducible and does not depend on the
// pool's size or on the compiler's flags.
//
// - curand_uniform: x * 2^-32 + 2^-33 in float of one draw x (the middle of
//   its cell), in (0, 1];
//   curand_uniform_double: (v + 1) * 2^-53 of the 53 high bits v of two
//   draws (the first the high half), in (0, 1].
// - curand_normal: Box-Muller of two uniforms u1, u2: sqrt(-2 ln u1) times
//   cos(2 pi u2), then times sin(2 pi u2) at the next call (each state keeps
//   the second, as cuRAND's does); the double forms alike, from uniform
//   doubles; curand_normal2 and 4 return fresh pairs.
// - curand_log_normal: exp(mean + stddev * normal).
// - curand_poisson: Knuth's product of uniforms below lambda 10, Hormann's
//   transformed rejection (PTRS) from 10.
// Not provided: the Sobol and MTGP generators, the discrete
// distributions (the host API is in curand_host.hpp).
#pragma once

#include <daziduza2_cpu/cuda_api.hpp>

#include <cstdint>

struct curandStateXORWOW {
    unsigned int d, v[5];
    int boxmuller_flag, boxmuller_flag_double;
    float boxmuller_extra;
    double boxmuller_extra_double;
};
typedef struct curandStateXORWOW curandStateXORWOW_t;
typedef struct curandStateXORWOW curandState_t;
typedef struct curandStateXORWOW curandState;

struct curandStatePhilox4_32_10 {
    uint4 ctr;
    uint4 output;
    uint2 key;
    unsigned int STATE;
    int boxmuller_flag, boxmuller_flag_double;
    float boxmuller_extra;
    double boxmuller_extra_double;
};
typedef struct curandStatePhilox4_32_10 curandStatePhilox4_32_10_t;

struct curandStateMRG32k3a {
    unsigned int s1[3], s2[3];
    int boxmuller_flag, boxmuller_flag_double;
    float boxmuller_extra;
    double boxmuller_extra_double;
};
typedef struct curandStateMRG32k3a curandStateMRG32k3a_t;

namespace daziduza2_cpu::curand_detail {

// The Philox4x32-10 block of a counter under a key.
inline uint4 philox4x32_10(uint4 c, uint2 k)
{
    for (int round = 0; round < 10; ++round) {
        const std::uint64_t p0 = std::uint64_t(0xD2511F53u) * c.x, p1 = std::uint64_t(0xCD9E8D57u) * c.z;
        c = make_uint4(unsigned(p1 >> 32) ^ c.y ^ k.x, unsigned(p1), unsigned(p0 >> 32) ^ c.w ^ k.y, unsigned(p0));
        k.x += 0x9E3779B9u, k.y += 0xBB67AE85u;
    }
    return c;
}

// MRG32k3a's moduli and one step: each component a linear recurrence of
// order 3 modulo its prime, the output their difference modulo m1, in
// [0, m1).
constexpr std::uint64_t kMrgM1 = 4294967087u, kMrgM2 = 4294944443u;
inline std::uint32_t mrg32k3a_step(curandStateMRG32k3a* s)
{
    const std::int64_t p1 = (1403580 * std::int64_t(s->s1[1]) - 810728 * std::int64_t(s->s1[0])) % std::int64_t(kMrgM1);
    const std::int64_t p2 = (527612 * std::int64_t(s->s2[2]) - 1370589 * std::int64_t(s->s2[0])) % std::int64_t(kMrgM2);
    const std::uint32_t q1 = std::uint32_t(p1 < 0 ? p1 + std::int64_t(kMrgM1) : p1), q2 = std::uint32_t(p2 < 0 ? p2 + std::int64_t(kMrgM2) : p2);
    s->s1[0] = s->s1[1], s->s1[1] = s->s1[2], s->s1[2] = q1;
    s->s2[0] = s->s2[1], s->s2[1] = s->s2[2], s->s2[2] = q2;
    return q1 > q2 ? q1 - q2 : std::uint32_t(q1 + kMrgM1 - q2);
}

// The XORWOW state n draws on (the Weyl word too); n * 2^67 draws on.
void xorwow_skip(unsigned long long n, curandStateXORWOW* state);
void xorwow_skip_sequences(unsigned long long n, curandStateXORWOW* state);

}  // namespace daziduza2_cpu::curand_detail

void curand_init(unsigned long long seed, unsigned long long subsequence, unsigned long long offset, curandStateXORWOW* state);
void curand_init(unsigned long long seed, unsigned long long subsequence, unsigned long long offset, curandStatePhilox4_32_10* state);
void curand_init(unsigned long long seed, unsigned long long subsequence, unsigned long long offset, curandStateMRG32k3a* state);

inline unsigned int curand(curandStateXORWOW* state)
{
    unsigned int* v = state->v;
    const unsigned int t = v[0] ^ (v[0] >> 2);
    v[0] = v[1], v[1] = v[2], v[2] = v[3], v[3] = v[4];
    v[4] = (v[4] ^ (v[4] << 4)) ^ (t ^ (t << 1));
    state->d += 362437u;
    return state->d + v[4];
}
inline unsigned int curand(curandStatePhilox4_32_10* state)
{
    const unsigned int words[4] = {state->output.x, state->output.y, state->output.z, state->output.w};
    const unsigned int r = words[state->STATE];
    if (++state->STATE == 4) {
        state->STATE = 0;
        if (++state->ctr.x == 0 && ++state->ctr.y == 0 && ++state->ctr.z == 0) ++state->ctr.w;
        state->output = daziduza2_cpu::curand_detail::philox4x32_10(state->ctr, state->key);
    }
    return r;
}
// A draw of MRG32k3a: its output z in [0, m1) scaled to 32 bits,
// floor(z * 2^32 / m1).
inline unsigned int curand(curandStateMRG32k3a* state)
{
    using namespace daziduza2_cpu::curand_detail;
    return unsigned((std::uint64_t(mrg32k3a_step(state)) << 32) / kMrgM1);
}
// The next four draws.
inline uint4 curand4(curandStatePhilox4_32_10* state)
{
    const unsigned int x = curand(state), y = curand(state), z = curand(state);
    return make_uint4(x, y, z, curand(state));
}

void skipahead(unsigned long long n, curandStateXORWOW* state);
void skipahead(unsigned long long n, curandStatePhilox4_32_10* state);
void skipahead_sequence(unsigned long long n, curandStateXORWOW* state);
void skipahead_sequence(unsigned long long n, curandStatePhilox4_32_10* state);
void skipahead(unsigned long long n, curandStateMRG32k3a* state);
void skipahead_sequence(unsigned long long n, curandStateMRG32k3a* state);

float curand_uniform(curandStateXORWOW* state);
float curand_uniform(curandStatePhilox4_32_10* state);
float curand_uniform(curandStateMRG32k3a* state);
double curand_uniform_double(curandStateXORWOW* state);
double curand_uniform_double(curandStatePhilox4_32_10* state);
double curand_uniform_double(curandStateMRG32k3a* state);
float4 curand_uniform4(curandStatePhilox4_32_10* state);
double2 curand_uniform2_double(curandStatePhilox4_32_10* state);

float curand_normal(curandStateXORWOW* state);
float curand_normal(curandStatePhilox4_32_10* state);
float curand_normal(curandStateMRG32k3a* state);
double curand_normal_double(curandStateXORWOW* state);
double curand_normal_double(curandStatePhilox4_32_10* state);
double curand_normal_double(curandStateMRG32k3a* state);
float2 curand_normal2(curandStateXORWOW* state);
float2 curand_normal2(curandStatePhilox4_32_10* state);
float2 curand_normal2(curandStateMRG32k3a* state);
double2 curand_normal2_double(curandStateXORWOW* state);
double2 curand_normal2_double(curandStatePhilox4_32_10* state);
double2 curand_normal2_double(curandStateMRG32k3a* state);
float4 curand_normal4(curandStatePhilox4_32_10* state);

float curand_log_normal(curandStateXORWOW* state, float mean, float stddev);
float curand_log_normal(curandStatePhilox4_32_10* state, float mean, float stddev);
float curand_log_normal(curandStateMRG32k3a* state, float mean, float stddev);
double curand_log_normal_double(curandStateXORWOW* state, double mean, double stddev);
double curand_log_normal_double(curandStatePhilox4_32_10* state, double mean, double stddev);
double curand_log_normal_double(curandStateMRG32k3a* state, double mean, double stddev);
float2 curand_log_normal2(curandStateXORWOW* state, float mean, float stddev);
float2 curand_log_normal2(curandStatePhilox4_32_10* state, float mean, float stddev);
float2 curand_log_normal2(curandStateMRG32k3a* state, float mean, float stddev);
float4 curand_log_normal4(curandStatePhilox4_32_10* state, float mean, float stddev);

unsigned int curand_poisson(curandStateXORWOW* state, double lambda);
unsigned int curand_poisson(curandStatePhilox4_32_10* state, double lambda);
unsigned int curand_poisson(curandStateMRG32k3a* state, double lambda);
