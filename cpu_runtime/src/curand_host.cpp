// cuRAND's host API on the cpu backend (see curand_host.hpp).
#include <daziduza2_cpu/curand_host.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

// Fills arrays with random numbers whose values depend on the seed and on a position in one long
// stream. The generate calls go through fill, which checks the arguments, to fill_as, which either
// loops at once for a host generator or queues kernels for a device one. On the device the array
// is cut into pieces that each jump to their own place in the stream, and a last kernel moves the
// position on. A restart of zero or more decides where the next fill begins; -1 means the recorded
// position does. Device fills rely on a stream's kernels running in order.
struct curandGenerator_st {
    curandRngType_t type;
    bool host;  // fills host memory, at the call
    cudaStream_t stream = nullptr;
    unsigned long long seed = 0;
    long long offset = 0;
    long long restart = 0;                   // the position the next fill starts from; -1: where the last ended
    unsigned long long* position = nullptr;  // device generators: where the last fill ended, in device memory
    unsigned long long host_position = 0;
};

namespace daziduza2_cpu::curand_detail {
namespace {

enum fill_kind { raw, uniform, uniform_double, normal, normal_double, log_normal, log_normal_double, poisson };

// How many of the stream's draws one number takes (Poisson numbers take a
// position each, and their draws from a subsequence of its own).
constexpr unsigned long long draws_per_number(fill_kind kind)
{
    // A float pair takes two draws for two numbers, so one each; a double pair takes four, so two
    // each. fill_range uses this to find the start of a piece, so it must match what the
    // generators really consume.
    return kind == uniform_double || kind == normal_double || kind == log_normal_double ? 2 : 1;
}

// Must stay even: the normal kinds write two numbers at a time, and a pair may not straddle two
// blocks.
constexpr long long kPiece = 65536;  // numbers a kernel's block fills, from its own skip ahead

struct fill_args {
    fill_kind kind;
    double mean, stddev, lambda;
};

// Numbers [begin, end) of a fill that starts at draw `start` of the stream.
template <class State, class Out>
void fill_range(unsigned long long seed, unsigned long long start, Out* out, long long begin, long long end, const fill_args& a)
{
    State s;
    if (a.kind == poisson) {
        for (long long i = begin; i < end; ++i) {
            // Subsequence 0 belongs to the other kinds, hence the 1. Number i is seeded by its own
            // position, so neither the varying cost of a Poisson number nor the split into pieces
            // affects the result.
            curand_init(seed, 1 + start + (unsigned long long)i, 0, &s);
            out[i] = Out(curand_poisson(&s, a.lambda));
        }
        return;
    }
    // Jumps straight to the first number of the range: with begin = 65536 and uniform_double that
    // is 131072 draws past start.
    curand_init(seed, 0, start + (unsigned long long)begin * draws_per_number(a.kind), &s);
    for (long long i = begin; i < end; ++i) {
        switch (a.kind) {
        case raw: out[i] = Out(curand(&s)); break;
        case uniform: out[i] = Out(curand_uniform(&s)); break;
        case uniform_double: out[i] = Out(curand_uniform_double(&s)); break;
        case normal: {
            const float2 p = curand_normal2(&s);
            const float m = float(a.mean), d = float(a.stddev);
            // Writes two numbers and moves i on inside the body, so the range must have an even
            // length; fill refuses odd sizes for these kinds.
            out[i] = Out(m + d * p.x), out[++i] = Out(m + d * p.y);
            break;
        }
        case log_normal: {
            const float2 p = curand_log_normal2(&s, float(a.mean), float(a.stddev));
            out[i] = Out(p.x), out[++i] = Out(p.y);
            break;
        }
        // Takes both double normals, which share the pair and differ in the exponential applied
        // afterwards.
        default: {
            const double2 p = curand_normal2_double(&s);
            double x = a.mean + a.stddev * p.x, y = a.mean + a.stddev * p.y;
            if (a.kind == log_normal_double) x = std::exp(x), y = std::exp(y);
            out[i] = Out(x), out[++i] = Out(y);
            break;
        }
        }
    }
}

template <class State, class Out>
__global__ void fill_pieces(unsigned long long seed, long long restart, const unsigned long long* position, Out* out, long long n,
                            fill_args a)
{
    // The position is read when the kernel runs. It may still be waiting for an earlier queued
    // fill, so the host cannot supply it at the time of the call.
    const unsigned long long start = restart >= 0 ? (unsigned long long)restart : *position;
    const long long begin = (long long)blockIdx.x * kPiece;
    // The last block stops at n, so it may be shorter than the others.
    fill_range<State>(seed, start, out, begin, std::min(n, begin + kPiece), a);
}

// Runs as a kernel of its own after fill_pieces: if a piece updated the position itself, blocks
// running later would start from the wrong draw.
__global__ void advance(long long restart, unsigned long long* position, unsigned long long draws)
{
    *position = (restart >= 0 ? (unsigned long long)restart : *position) + draws;
}

template <class State, class Out>
curandStatus_t fill_as(curandGenerator_t g, Out* out, std::size_t n, const fill_args& a)
{
    const unsigned long long draws = (unsigned long long)n * draws_per_number(a.kind);
    if (g->host) {
        // A host fill is finished on return, so its position is an ordinary field.
        const unsigned long long start = g->restart >= 0 ? (unsigned long long)g->restart : g->host_position;
        fill_range<State>(g->seed, start, out, 0, (long long)n, a);
        g->host_position = start + draws;
        g->restart = -1;
        return CURAND_STATUS_SUCCESS;
    }
    // Returns before restart is cleared, so a new seed or offset still applies to the next fill
    // that has something to write.
    if (n == 0) return CURAND_STATUS_SUCCESS;
    cudaLaunchConfig_t config{};
    // Rounds up: n = 100000 gives 165535 / 65536 = 2 blocks, the second covering 65536 to 99999.
    config.gridDim = dim3(unsigned(((long long)n + kPiece - 1) / kPiece));
    config.blockDim = dim3(1);
    config.stream = g->stream;
    if (daziduza2_cpu::launch_kernel(fill_pieces<State, Out>, config, g->seed, g->restart, static_cast<const unsigned long long*>(g->position),
                                     out, (long long)n, a) != cudaSuccess)
        return CURAND_STATUS_LAUNCH_FAILURE;
    config.gridDim = dim3(1);
    if (daziduza2_cpu::launch_kernel(advance, config, g->restart, g->position, draws) != cudaSuccess) return CURAND_STATUS_LAUNCH_FAILURE;
    // Cleared once both kernels are queued. After a failed launch restart keeps its value.
    g->restart = -1;
    return CURAND_STATUS_SUCCESS;
}

template <class Out>
curandStatus_t fill(curandGenerator_t g, Out* out, std::size_t n, const fill_args& a)
{
    if (g == nullptr) return CURAND_STATUS_NOT_INITIALIZED;
    // A null output is accepted when there is nothing to write.
    if (out == nullptr && n > 0) return CURAND_STATUS_OUT_OF_RANGE;
    const bool pairs = a.kind == normal || a.kind == normal_double || a.kind == log_normal || a.kind == log_normal_double;
    if (pairs && n % 2 != 0) return CURAND_STATUS_LENGTH_NOT_MULTIPLE;  // Box-Muller makes them in pairs
    switch (g->type) {
    case CURAND_RNG_PSEUDO_PHILOX4_32_10: return fill_as<curandStatePhilox4_32_10_t>(g, out, n, a);
    case CURAND_RNG_PSEUDO_MRG32K3A: return fill_as<curandStateMRG32k3a_t>(g, out, n, a);
    // Serves both the default type and XORWOW; create has already refused types outside the four
    // it knows.
    default: return fill_as<curandStateXORWOW_t>(g, out, n, a);
    }
}

curandStatus_t create(curandGenerator_t* generator, curandRngType_t type, bool host)
{
    if (generator == nullptr) return CURAND_STATUS_NOT_INITIALIZED;
    if (type != CURAND_RNG_PSEUDO_DEFAULT && type != CURAND_RNG_PSEUDO_XORWOW && type != CURAND_RNG_PSEUDO_PHILOX4_32_10 &&
        type != CURAND_RNG_PSEUDO_MRG32K3A)
        return CURAND_STATUS_TYPE_ERROR;
    // The members not listed take their defaults, so restart is 0 and the first fill does not read
    // the device position, which has no value until advance writes it.
    curandGenerator_t g = new (std::nothrow) curandGenerator_st{type, host};
    if (g == nullptr) return CURAND_STATUS_ALLOCATION_FAILED;
    // Host generators keep position null, and the destroy call relies on that.
    if (!host && cudaMalloc(&g->position, sizeof *g->position) != cudaSuccess) {
        delete g;
        return CURAND_STATUS_ALLOCATION_FAILED;
    }
    *generator = g;
    return CURAND_STATUS_SUCCESS;
}

}  // namespace
}  // namespace daziduza2_cpu::curand_detail

using namespace daziduza2_cpu::curand_detail;

extern "C" {

curandStatus_t curandCreateGenerator(curandGenerator_t* generator, curandRngType_t rng_type) { return create(generator, rng_type, false); }
curandStatus_t curandCreateGeneratorHost(curandGenerator_t* generator, curandRngType_t rng_type) { return create(generator, rng_type, true); }

curandStatus_t curandDestroyGenerator(curandGenerator_t generator)
{
    if (generator == nullptr) return CURAND_STATUS_NOT_INITIALIZED;
    if (generator->position != nullptr) cudaFree(generator->position);  // waits for the generator's queued fills
    delete generator;
    return CURAND_STATUS_SUCCESS;
}

curandStatus_t curandGetVersion(int* version)
{
    if (version == nullptr) return CURAND_STATUS_OUT_OF_RANGE;
    *version = 10000;
    return CURAND_STATUS_SUCCESS;
}

curandStatus_t curandSetStream(curandGenerator_t generator, cudaStream_t stream)
{
    if (generator == nullptr) return CURAND_STATUS_NOT_INITIALIZED;
    // Applies to fills queued from here on.
    generator->stream = stream;
    return CURAND_STATUS_SUCCESS;
}

// A new seed or offset takes effect at the next fill, which starts from
// the offset.
curandStatus_t curandSetPseudoRandomGeneratorSeed(curandGenerator_t generator, unsigned long long seed)
{
    if (generator == nullptr) return CURAND_STATUS_NOT_INITIALIZED;
    generator->seed = seed;
    // Goes back to the stored offset rather than to zero, so a seed set after an offset does not
    // lose it.
    generator->restart = generator->offset;
    return CURAND_STATUS_SUCCESS;
}
curandStatus_t curandSetGeneratorOffset(curandGenerator_t generator, unsigned long long offset)
{
    if (generator == nullptr) return CURAND_STATUS_NOT_INITIALIZED;
    // restart is signed and uses -1 as a marker, so an offset beyond the signed range cannot be
    // represented.
    if (offset > (unsigned long long)std::numeric_limits<long long>::max()) return CURAND_STATUS_OUT_OF_RANGE;
    generator->offset = generator->restart = (long long)offset;
    return CURAND_STATUS_SUCCESS;
}
curandStatus_t curandSetGeneratorOrdering(curandGenerator_t generator, curandOrdering_t order)
{
    if (generator == nullptr) return CURAND_STATUS_NOT_INITIALIZED;
    // The ordering is checked but not stored; the numbers are the same for each accepted value.
    return order >= CURAND_ORDERING_PSEUDO_BEST && order <= CURAND_ORDERING_PSEUDO_DYNAMIC ? CURAND_STATUS_SUCCESS : CURAND_STATUS_OUT_OF_RANGE;
}

curandStatus_t curandGenerate(curandGenerator_t generator, unsigned int* output, std::size_t n) { return fill(generator, output, n, {raw, 0, 0, 0}); }
curandStatus_t curandGenerateUniform(curandGenerator_t generator, float* output, std::size_t n)
{
    return fill(generator, output, n, {uniform, 0, 0, 0});
}
curandStatus_t curandGenerateUniformDouble(curandGenerator_t generator, double* output, std::size_t n)
{
    return fill(generator, output, n, {uniform_double, 0, 0, 0});
}
curandStatus_t curandGenerateNormal(curandGenerator_t generator, float* output, std::size_t n, float mean, float stddev)
{
    // mean and stddev travel as double and are turned back to float in fill_range, which is exact
    // for values that began as float.
    return fill(generator, output, n, {normal, mean, stddev, 0});
}
curandStatus_t curandGenerateNormalDouble(curandGenerator_t generator, double* output, std::size_t n, double mean, double stddev)
{
    return fill(generator, output, n, {normal_double, mean, stddev, 0});
}
curandStatus_t curandGenerateLogNormal(curandGenerator_t generator, float* output, std::size_t n, float mean, float stddev)
{
    return fill(generator, output, n, {log_normal, mean, stddev, 0});
}
curandStatus_t curandGenerateLogNormalDouble(curandGenerator_t generator, double* output, std::size_t n, double mean, double stddev)
{
    return fill(generator, output, n, {log_normal_double, mean, stddev, 0});
}
curandStatus_t curandGeneratePoisson(curandGenerator_t generator, unsigned int* output, std::size_t n, double lambda)
{
    // Refuses NaN as well as zero and negative rates, ahead of the generator check in fill.
    if (!(lambda > 0)) return CURAND_STATUS_OUT_OF_RANGE;
    return fill(generator, output, n, {poisson, 0, 0, lambda});
}

}  // extern "C"
