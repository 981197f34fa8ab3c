// cuRAND's device API as simulations use it: states set up by one kernel,
// kept in device memory and drawn from by the next; uniform, normal,
// log-normal and Poisson draws checked for their moments; and the
// properties of the streams that hold for any cuRAND: an offset, a skipahead
// and continued draws agree, so do a subsequence and skipahead_sequence, and
// a state stored between kernels goes on where it stopped. The three
// generators: XORWOW (curandState), Philox4_32_10 and MRG32k3a.
#include <curand_kernel.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "check.h"

constexpr int kThreads = 128, kBlocks = 2, kStreams = kThreads * kBlocks, kDraws = 1000;

template <class State>
__global__ void setup(State* states, unsigned long long seed)
{
    const int id = blockIdx.x * blockDim.x + threadIdx.x;
    curand_init(seed, id, 0, &states[id]);
}

// Each stream's draws of one kind, kDraws / 2 in each of two launches (the
// state kept between them); kind 0 raw, 1 uniform, 2 uniform double,
// 3 normal, 4 normal double, 5 log-normal (0, 0.5), 6 Poisson 4,
// 7 Poisson 250.
template <class State>
__global__ void draw(State* states, int kind, double* out)
{
    const int id = blockIdx.x * blockDim.x + threadIdx.x;
    State s = states[id];
    for (int k = 0; k < kDraws / 2; ++k) {
        double v = 0;
        switch (kind) {
        case 0: v = curand(&s); break;
        case 1: v = curand_uniform(&s); break;
        case 2: v = curand_uniform_double(&s); break;
        case 3: v = curand_normal(&s); break;
        case 4: v = curand_normal_double(&s); break;
        case 5: v = curand_log_normal(&s, 0.0f, 0.5f); break;
        case 6: v = curand_poisson(&s, 4.0); break;
        default: v = curand_poisson(&s, 250.0); break;
        }
        out[id * (kDraws / 2) + k] = v;
    }
    states[id] = s;
}

// Ten draws after `skip` others, four ways: drawn past, the offset of
// curand_init, skipahead, and (subsequence `sequence`) skipahead_sequence
// from subsequence 0. Each way writes its ten to out[10 * way ...].
template <class State>
__global__ void jumps(unsigned long long seed, unsigned long long sequence, int skip, unsigned* out)
{
    State a, b, c, d;
    curand_init(seed, sequence, 0, &a);
    for (int k = 0; k < skip; ++k) curand(&a);
    curand_init(seed, sequence, skip, &b);
    curand_init(seed, sequence, 0, &c);
    skipahead((unsigned long long)skip, &c);
    curand_init(seed, 0, skip, &d);
    skipahead_sequence(sequence, &d);
    for (int k = 0; k < 10; ++k) {
        out[k] = curand(&a);
        out[10 + k] = curand(&b);
        out[20 + k] = curand(&c);
        out[30 + k] = curand(&d);
    }
}

// XORWOW's subsequences are 2^67 draws apart: sixteen skips of 2^63 reach
// the next one.
__global__ void xorwow_sequence_apart(unsigned long long seed, unsigned* out)
{
    curandState a, b;
    curand_init(seed, 0, 0, &a);
    for (int k = 0; k < 16; ++k) skipahead(1ull << 63, &a);
    curand_init(seed, 1, 0, &b);
    for (int k = 0; k < 4; ++k) out[k] = curand(&a), out[4 + k] = curand(&b);
}

__global__ void philox_fours(unsigned long long seed, unsigned* out)
{
    curandStatePhilox4_32_10_t a, b;
    curand_init(seed, 3, 1, &a);
    curand_init(seed, 3, 1, &b);
    const uint4 four = curand4(&a);
    out[0] = four.x, out[1] = four.y, out[2] = four.z, out[3] = four.w;
    for (int k = 0; k < 4; ++k) out[4 + k] = curand(&b);
}

struct Moments {
    double mean, variance, low, high;
};
static Moments moments(const std::vector<double>& v)
{
    double sum = 0, low = v[0], high = v[0];
    for (double x : v) sum += x, low = std::fmin(low, x), high = std::fmax(high, x);
    const double mean = sum / double(v.size());
    double squares = 0;
    for (double x : v) squares += (x - mean) * (x - mean);
    return {mean, squares / double(v.size() - 1), low, high};
}

template <class State>
static void check_generator(const char* name)
{
    const unsigned long long seed = 20261223ull;
    State* states;
    double* d_out;
    checkCudaErrors(cudaMalloc(&states, kStreams * sizeof(State)));
    checkCudaErrors(cudaMalloc(&d_out, kStreams * kDraws * sizeof(double)));
    const int n = kStreams * kDraws;
    for (int kind = 0; kind < 8; ++kind) {
        setup<<<kBlocks, kThreads>>>(states, seed);
        draw<<<kBlocks, kThreads>>>(states, kind, d_out);
        draw<<<kBlocks, kThreads>>>(states, kind, d_out + n / 2);
        checkCudaErrors(cudaGetLastError());
        std::vector<double> v(n);
        checkCudaErrors(cudaMemcpy(v.data(), d_out, n * sizeof(double), cudaMemcpyDeviceToHost));
        const Moments m = moments(v);
        // Five standard errors of the mean.
        const auto near = [&](double want, double variance) { return std::fabs(m.mean - want) <= 5 * std::sqrt(variance / n); };
        bool ok = true;
        switch (kind) {
        case 0: ok = near(2147483647.5, 0x1p64 / 12) && m.variance > 0.98 * 0x1p64 / 12 && m.variance < 1.02 * 0x1p64 / 12; break;
        case 1:
        case 2: ok = near(0.5, 1.0 / 12) && m.low > 0 && m.high <= 1 && std::fabs(m.variance - 1.0 / 12) < 0.002; break;
        case 3:
        case 4: ok = near(0, 1) && std::fabs(m.variance - 1) < 0.02; break;
        case 5: ok = near(std::exp(0.125), (std::exp(0.25) - 1) * std::exp(0.25)); break;
        case 6: ok = near(4, 4) && std::fabs(m.variance - 4) < 0.1 && m.low == 0; break;
        default: ok = near(250, 250) && std::fabs(m.variance - 250) < 6; break;
        }
        if (!ok) fprintf(stderr, "%s, kind %d: mean %.6g, variance %.6g, in [%.6g, %.6g]\n", name, kind, m.mean, m.variance, m.low, m.high);
        EXPECT(ok);
        if (kind == 0) {
            // The streams differ from each other (the first draws of the
            // first 256 streams all differ).
            int equal = 0;
            for (int a = 0; a < kStreams; ++a)
                for (int b = a + 1; b < kStreams; ++b) equal += v[a * (kDraws / 2)] == v[b * (kDraws / 2)];
            EXPECT(equal == 0);
        }
    }
    // The second launch went on where the first stopped: the same streams in
    // one launch of all kDraws.
    setup<<<kBlocks, kThreads>>>(states, seed);
    draw<<<kBlocks, kThreads>>>(states, 0, d_out);
    draw<<<kBlocks, kThreads>>>(states, 0, d_out + n / 2);
    std::vector<double> two(n);
    checkCudaErrors(cudaMemcpy(two.data(), d_out, n * sizeof(double), cudaMemcpyDeviceToHost));
    unsigned* d_jumps;
    checkCudaErrors(cudaMalloc(&d_jumps, 40 * sizeof(unsigned)));
    jumps<State><<<1, 1>>>(seed, 5, kDraws / 2, d_jumps);
    std::vector<unsigned> j(40);
    checkCudaErrors(cudaMemcpy(j.data(), d_jumps, 40 * sizeof(unsigned), cudaMemcpyDeviceToHost));
    for (int k = 0; k < 10; ++k) {
        EXPECT(j[10 + k] == j[k]);
        EXPECT(j[20 + k] == j[k]);
        EXPECT(j[30 + k] == j[k]);
        EXPECT(double(j[k]) == two[n / 2 + 5 * (kDraws / 2) + k]);  // stream 5 after its first launch
    }
    // A long skip, across many of Philox's blocks and XORWOW's jump tables.
    jumps<State><<<1, 1>>>(seed, 1ull << 40, 123457, d_jumps);
    checkCudaErrors(cudaMemcpy(j.data(), d_jumps, 40 * sizeof(unsigned), cudaMemcpyDeviceToHost));
    for (int k = 0; k < 10; ++k) EXPECT(j[10 + k] == j[k] && j[20 + k] == j[k] && j[30 + k] == j[k]);
    checkCudaErrors(cudaFree(states));
    checkCudaErrors(cudaFree(d_out));
    checkCudaErrors(cudaFree(d_jumps));
}

int main()
{
    findCudaDevice();
    check_generator<curandState>("XORWOW");
    check_generator<curandStatePhilox4_32_10_t>("Philox4_32_10");
    check_generator<curandStateMRG32k3a_t>("MRG32k3a");
    unsigned* d_four;
    checkCudaErrors(cudaMalloc(&d_four, 8 * sizeof(unsigned)));
    philox_fours<<<1, 1>>>(7, d_four);
    std::vector<unsigned> four(8);
    checkCudaErrors(cudaMemcpy(four.data(), d_four, 8 * sizeof(unsigned), cudaMemcpyDeviceToHost));
    for (int k = 0; k < 4; ++k) EXPECT(four[k] == four[4 + k]);
    xorwow_sequence_apart<<<1, 1>>>(7, d_four);
    checkCudaErrors(cudaMemcpy(four.data(), d_four, 8 * sizeof(unsigned), cudaMemcpyDeviceToHost));
    for (int k = 0; k < 4; ++k) EXPECT(four[k] == four[4 + k]);
    checkCudaErrors(cudaFree(d_four));
    return finish("curand");
}
