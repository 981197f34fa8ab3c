// thrust::random as kernels and Thrust's Monte Carlo examples use it: each
// thread seeds its own engine and draws; the draws' moments and the engines'
// jumps are checked here, and the replay compares every uniform draw with
// nvcc's code for Thrust's own distributions.
#include <thrust/device_vector.h>
#include <thrust/host_vector.h>
#include <thrust/iterator/counting_iterator.h>
#include <thrust/random.h>
#include <thrust/transform_reduce.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "check.h"

constexpr int kThreads = 64;
constexpr int kDraws = 8;

// Raw draws of each engine, then uniform reals and integers.
__global__ void engine_draws(unsigned long long* raw, float* reals, double* wide_reals, int* ints)
{
    const int t = blockIdx.x * blockDim.x + threadIdx.x;
    thrust::default_random_engine minstd(t);
    thrust::random::minstd_rand0 minstd0(t + 1000);
    thrust::random::ranlux24 ranlux24(t);
    thrust::random::ranlux48 ranlux48(t);
    thrust::random::taus88 taus(t * 7919u + 1);
    minstd.discard(1000ull * t);
    unsigned long long* r = raw + 5 * kDraws * t;
    for (int i = 0; i < kDraws; ++i) {
        r[i] = minstd();
        r[kDraws + i] = minstd0();
        r[2 * kDraws + i] = ranlux24();
        r[3 * kDraws + i] = ranlux48();
        r[4 * kDraws + i] = taus();
    }
    thrust::uniform_real_distribution<float> unit;
    thrust::uniform_real_distribution<float> span(-1.25f, 2.5f);
    thrust::uniform_real_distribution<double> wide(-3.0, 1e6);
    thrust::uniform_int_distribution<int> die(1, 6);
    thrust::uniform_int_distribution<int> big(-1000, 1000000);
    for (int i = 0; i < kDraws; ++i) {
        reals[2 * kDraws * t + i] = unit(minstd);
        reals[2 * kDraws * t + kDraws + i] = span(taus);
        wide_reals[kDraws * t + i] = wide(ranlux48);
        ints[2 * kDraws * t + i] = die(minstd0);
        ints[2 * kDraws * t + kDraws + i] = big(ranlux24);
    }
}

// Normal draws: erfcinv is the stand-in's, so these may differ from a GPU's
// in the last bits.
__global__ void normal_draws(float* out, int per_thread)
{
    const int t = blockIdx.x * blockDim.x + threadIdx.x;
    thrust::default_random_engine rng(12345);
    rng.discard(static_cast<unsigned long long>(per_thread) * t);
    thrust::normal_distribution<float> normal(2.0f, 3.0f);
    for (int i = 0; i < per_thread; ++i) out[per_thread * t + i] = normal(rng);
}

// Thrust's Monte Carlo example: the share of points in the quarter circle.
struct in_circle {
    __host__ __device__ unsigned operator()(unsigned i) const
    {
        thrust::default_random_engine rng(2024);
        rng.discard(2ull * i);
        thrust::uniform_real_distribution<float> u;
        const float x = u(rng), y = u(rng);
        return x * x + y * y <= 1.0f ? 1u : 0u;
    }
};

int main()
{
    findCudaDevice();

    thrust::device_vector<unsigned long long> raw(5 * kDraws * kThreads);
    thrust::device_vector<float> reals(2 * kDraws * kThreads);
    thrust::device_vector<double> wide_reals(kDraws * kThreads);
    thrust::device_vector<int> ints(2 * kDraws * kThreads);
    engine_draws<<<2, kThreads / 2>>>(thrust::raw_pointer_cast(raw.data()), thrust::raw_pointer_cast(reals.data()),
                                      thrust::raw_pointer_cast(wide_reals.data()), thrust::raw_pointer_cast(ints.data()));
    checkCudaErrors(cudaGetLastError());
    thrust::host_vector<unsigned long long> hr = raw;
    thrust::host_vector<float> hf = reals;
    thrust::host_vector<double> hd = wide_reals;
    thrust::host_vector<int> hi = ints;

    // The host's engines draw what the device's drew.
    bool same = true;
    for (int t = 0; t < kThreads; ++t) {
        thrust::default_random_engine minstd(t);
        for (unsigned long long k = 0; k < 1000ull * t; ++k) minstd();
        thrust::random::taus88 taus(t * 7919u + 1);
        for (int i = 0; i < kDraws; ++i) same = same && hr[5 * kDraws * t + i] == minstd() && hr[5 * kDraws * t + 4 * kDraws + i] == taus();
    }
    EXPECT(same);
    bool in_range = true;
    for (std::size_t i = 0; i < hr.size(); ++i) {
        const int engine = int(i / kDraws) % 5;
        const unsigned long long limit = engine < 2 ? 2147483646ull : engine == 2 ? 0xFFFFFFull : engine == 3 ? 0xFFFFFFFFFFFFull : 0xFFFFFFFFull;
        in_range = in_range && hr[i] <= limit && (engine >= 2 || hr[i] >= 1);
    }
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kDraws; ++i) {
            const float u = hf[2 * kDraws * t + i], s = hf[2 * kDraws * t + kDraws + i];
            const int d = hi[2 * kDraws * t + i], b = hi[2 * kDraws * t + kDraws + i];
            in_range = in_range && u >= 0.0f && u < 1.0f && s >= -1.25f && s <= 2.5f && d >= 1 && d <= 6 && b >= -1000 && b <= 1000000 &&
                       hd[kDraws * t + i] >= -3.0 && hd[kDraws * t + i] < 1e6;
        }
    EXPECT(in_range);

    // A jump is as many draws; equal engines compare equal.
    thrust::default_random_engine jumped(77), stepped(77);
    jumped.discard(123457);
    for (int k = 0; k < 123457; ++k) stepped();
    EXPECT(jumped == stepped && jumped() == stepped());
    thrust::random::ranlux24 a(5), b(5);
    a.discard(1000);
    for (int k = 0; k < 1000; ++k) b();
    EXPECT(a == b && a() == b());

    // Normal draws: their moments.
    const int per_thread = 200;
    thrust::device_vector<float> normals(per_thread * kThreads);
    normal_draws<<<1, kThreads>>>(thrust::raw_pointer_cast(normals.data()), per_thread);
    thrust::host_vector<float> hn = normals;
    double sum = 0, squares = 0;
    for (float v : hn) sum += v;
    const double mean = sum / hn.size();
    for (float v : hn) squares += (v - mean) * (v - mean);
    const double variance = squares / (hn.size() - 1);
    EXPECT(std::fabs(mean - 2.0) < 5 * 3.0 / std::sqrt(double(hn.size())) && std::fabs(variance - 9.0) < 0.05 * 9.0);

    // pi from a million points, through transform_reduce on the device.
    const unsigned n = 1000000;
    const unsigned inside = thrust::transform_reduce(thrust::counting_iterator<unsigned>(0), thrust::counting_iterator<unsigned>(n),
                                                     in_circle(), 0u, thrust::plus<unsigned>());
    const double pi = 4.0 * inside / n;
    printf("pi is about %.4f\n", pi);
    EXPECT(std::fabs(pi - 3.14159265) < 0.01);
    return finish("thrust_random");
}
