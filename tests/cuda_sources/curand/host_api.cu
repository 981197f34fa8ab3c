// cuRAND's host API as programs use it: device generators of each type
// filling device buffers on a stream (uniform, double, normal, log-normal,
// Poisson, raw), a host generator filling host memory, and the errors a
// caller can meet; the fills are checked for their moments, and a seed and
// an offset give the same numbers again.
#include <curand.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "check.h"

#define CHECK_CURAND(call) EXPECT((call) == CURAND_STATUS_SUCCESS)

static bool moments_near(const std::vector<double>& v, double mean, double variance)
{
    double sum = 0;
    for (double x : v) sum += x;
    const double m = sum / double(v.size());
    double squares = 0;
    for (double x : v) squares += (x - m) * (x - m);
    const double var = squares / double(v.size() - 1);
    const bool ok = std::fabs(m - mean) <= 5 * std::sqrt(variance / double(v.size())) && std::fabs(var - variance) <= 0.03 * variance;
    if (!ok) fprintf(stderr, "mean %.6g (want %.6g), variance %.6g (want %.6g)\n", m, mean, var, variance);
    return ok;
}

template <class T>
static std::vector<double> read(const T* d, std::size_t n)
{
    std::vector<T> h(n);
    checkCudaErrors(cudaMemcpy(h.data(), d, n * sizeof(T), cudaMemcpyDeviceToHost));
    return std::vector<double>(h.begin(), h.end());
}

int main()
{
    findCudaDevice();
    const std::size_t n = 400000;
    float* d_f;
    double* d_d;
    unsigned* d_u;
    checkCudaErrors(cudaMalloc(&d_f, n * sizeof(float)));
    checkCudaErrors(cudaMalloc(&d_d, n * sizeof(double)));
    checkCudaErrors(cudaMalloc(&d_u, n * sizeof(unsigned)));
    cudaStream_t stream;
    checkCudaErrors(cudaStreamCreate(&stream));
    for (curandRngType_t type : {CURAND_RNG_PSEUDO_DEFAULT, CURAND_RNG_PSEUDO_PHILOX4_32_10, CURAND_RNG_PSEUDO_MRG32K3A}) {
        curandGenerator_t g;
        CHECK_CURAND(curandCreateGenerator(&g, type));
        CHECK_CURAND(curandSetStream(g, stream));
        CHECK_CURAND(curandSetPseudoRandomGeneratorSeed(g, 1234ull));
        CHECK_CURAND(curandGenerateUniform(g, d_f, n));
        checkCudaErrors(cudaStreamSynchronize(stream));
        std::vector<double> v = read(d_f, n);
        EXPECT(moments_near(v, 0.5, 1.0 / 12));
        bool in_range = true;
        for (double x : v) in_range = in_range && x > 0 && x <= 1;
        EXPECT(in_range);
        const std::vector<double> first = v;
        CHECK_CURAND(curandGenerateUniformDouble(g, d_d, n));
        checkCudaErrors(cudaStreamSynchronize(stream));
        EXPECT(moments_near(read(d_d, n), 0.5, 1.0 / 12));
        CHECK_CURAND(curandGenerateNormal(g, d_f, n, 2.0f, 3.0f));
        checkCudaErrors(cudaStreamSynchronize(stream));
        EXPECT(moments_near(read(d_f, n), 2.0, 9.0));
        CHECK_CURAND(curandGenerateNormalDouble(g, d_d, n, -1.0, 0.5));
        checkCudaErrors(cudaStreamSynchronize(stream));
        EXPECT(moments_near(read(d_d, n), -1.0, 0.25));
        CHECK_CURAND(curandGenerateLogNormal(g, d_f, n, 0.0f, 0.5f));
        checkCudaErrors(cudaStreamSynchronize(stream));
        EXPECT(moments_near(read(d_f, n), std::exp(0.125), (std::exp(0.25) - 1) * std::exp(0.25)));
        CHECK_CURAND(curandGeneratePoisson(g, d_u, n, 7.5));
        checkCudaErrors(cudaStreamSynchronize(stream));
        EXPECT(moments_near(read(d_u, n), 7.5, 7.5));
        CHECK_CURAND(curandGenerate(g, d_u, n));
        checkCudaErrors(cudaStreamSynchronize(stream));
        EXPECT(moments_near(read(d_u, n), 2147483647.5, 0x1p64 / 12));
        // The same seed again gives the same numbers.
        CHECK_CURAND(curandSetPseudoRandomGeneratorSeed(g, 1234ull));
        CHECK_CURAND(curandSetGeneratorOffset(g, 0));
        CHECK_CURAND(curandGenerateUniform(g, d_f, n));
        checkCudaErrors(cudaStreamSynchronize(stream));
        EXPECT(read(d_f, n) == first);
        // A normal fill takes an even count.
        EXPECT(curandGenerateNormal(g, d_f, 3, 0.0f, 1.0f) == CURAND_STATUS_LENGTH_NOT_MULTIPLE);
        CHECK_CURAND(curandDestroyGenerator(g));
    }

    // A host generator fills host memory at the call.
    curandGenerator_t h;
    CHECK_CURAND(curandCreateGeneratorHost(&h, CURAND_RNG_PSEUDO_PHILOX4_32_10));
    CHECK_CURAND(curandSetPseudoRandomGeneratorSeed(h, 99ull));
    std::vector<float> host(n);
    CHECK_CURAND(curandGenerateNormal(h, host.data(), n, 0.0f, 1.0f));
    EXPECT(moments_near(std::vector<double>(host.begin(), host.end()), 0.0, 1.0));
    CHECK_CURAND(curandDestroyGenerator(h));

#if defined(DAZIDUZA2_BACKEND_CPU)
    // The stand-in's generator is one stream: two fills of n / 2 are one
    // fill of n, and an offset skips ahead (a GPU's cuRAND lays its parallel
    // streams out in an order of its own).
    curandGenerator_t a, b;
    CHECK_CURAND(curandCreateGenerator(&a, CURAND_RNG_PSEUDO_XORWOW));
    CHECK_CURAND(curandCreateGenerator(&b, CURAND_RNG_PSEUDO_XORWOW));
    CHECK_CURAND(curandGenerate(a, d_u, n));
    CHECK_CURAND(curandGenerate(b, d_u + n / 2, n / 2));
    CHECK_CURAND(curandGenerate(b, d_u + n / 2, n / 2));
    std::vector<double> whole = read(d_u, n), halves = read(d_u + n / 2, n / 2);
    EXPECT(std::vector<double>(whole.begin() + n / 2, whole.end()) == halves);
    CHECK_CURAND(curandSetGeneratorOffset(b, n / 4));
    CHECK_CURAND(curandGenerate(b, d_u, 10));
    const std::vector<double> skipped = read(d_u, 10);
    EXPECT(std::vector<double>(whole.begin() + n / 4, whole.begin() + n / 4 + 10) == skipped);
    EXPECT(curandCreateGenerator(&a, CURAND_RNG_QUASI_SOBOL32) == CURAND_STATUS_TYPE_ERROR);
    CHECK_CURAND(curandDestroyGenerator(a));
    CHECK_CURAND(curandDestroyGenerator(b));
#endif

    checkCudaErrors(cudaStreamDestroy(stream));
    checkCudaErrors(cudaFree(d_f));
    checkCudaErrors(cudaFree(d_d));
    checkCudaErrors(cudaFree(d_u));
    return finish("curand host api");
}
