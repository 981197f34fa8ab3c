// cuBLAS and cuFFT against plain host loops doing the same job: a 512 x 512
// single-precision gemm and a dot product of 25,000,000 floats against
// all-core loops with the same sums, and complex FFTs (one of 2^20 points,
// and 1024 of 1024 points) against an iterative radix-2 transform, on one
// thread and over all cores. On the cpu backend device memory is host
// memory, so the ratio is what the stand-in costs over writing the loop.
#include "bench_common.hpp"

#include <cublas_v2.h>
#include <cufft.h>

#include <cmath>
#include <complex>
#include <vector>

// The plain loops' fused multiply-adds get the instruction where the CPU has
// it, as the stand-in's do; else each would be a call into the C library.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define BENCH_FMA_CLONE __attribute__((target_clones("fma", "default")))
#else
#define BENCH_FMA_CLONE
#endif

namespace {

constexpr int kGemm = 512;
constexpr std::size_t kDot = 25000000;
constexpr std::size_t kPiece = 65536;

template <class T>
T* device_copy(const std::vector<T>& h)
{
    T* d = nullptr;
    cudaMalloc(&d, h.size() * sizeof(T));
    cudaMemcpy(d, h.data(), h.size() * sizeof(T), cudaMemcpyHostToDevice);
    return d;
}

void Sgemm_Cublas(benchmark::State& state)
{
    const std::vector<float> a = bench::values<float>(kGemm * kGemm, 1), b = bench::values<float>(kGemm * kGemm, 2);
    float *da = device_copy(a), *db = device_copy(b), *dc = device_copy(std::vector<float>(kGemm * kGemm, 0.0f));
    cublasHandle_t h;
    cublasCreate(&h);
    const float alpha = 1.0f, beta = 0.5f;
    for (auto _ : state) {
        cublasSgemm(h, CUBLAS_OP_N, CUBLAS_OP_N, kGemm, kGemm, kGemm, &alpha, da, kGemm, db, kGemm, &beta, dc, kGemm);
        cudaDeviceSynchronize();
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(2) * kGemm * kGemm * kGemm);
    cublasDestroy(h);
    cudaFree(da), cudaFree(db), cudaFree(dc);
}

// The same sums: each output a chain over k, down A's columns.
BENCH_FMA_CLONE void gemm_columns(const float* a, const float* b, float* c, std::size_t first, std::size_t last)
{
    std::vector<float> t(kGemm);
    for (std::size_t j = first; j < last; ++j) {
        std::fill(t.begin(), t.end(), 0.0f);
        for (int p = 0; p < kGemm; ++p) {
            const float bpj = b[p + j * kGemm];
            const float* column = a + std::size_t(p) * kGemm;
            for (int i = 0; i < kGemm; ++i) t[i] = std::fma(column[i], bpj, t[i]);
        }
        for (int i = 0; i < kGemm; ++i) c[i + j * kGemm] = std::fma(1.0f, t[i], 0.5f * c[i + j * kGemm]);
    }
}

void Sgemm_PlainLoop(benchmark::State& state)
{
    const std::vector<float> a = bench::values<float>(kGemm * kGemm, 1), b = bench::values<float>(kGemm * kGemm, 2);
    std::vector<float> c(kGemm * kGemm, 0.0f);
    for (auto _ : state) {
        bench::all_cores_in_chunks(kGemm, 8, [&](std::size_t first, std::size_t last, unsigned) {
            gemm_columns(a.data(), b.data(), c.data(), first, last);
        });
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(2) * kGemm * kGemm * kGemm);
}

void Sdot_Cublas(benchmark::State& state)
{
    const std::vector<float> x = bench::values<float>(kDot, 3), y = bench::values<float>(kDot, 4);
    float *dx = device_copy(x), *dy = device_copy(y);
    cublasHandle_t h;
    cublasCreate(&h);
    float result = 0;
    for (auto _ : state) {
        cublasSdot(h, int(kDot), dx, 1, dy, 1, &result);
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(2 * kDot * sizeof(float)));
    cublasDestroy(h);
    cudaFree(dx), cudaFree(dy);
}

BENCH_FMA_CLONE float dot_piece(const float* x, const float* y, std::size_t first, std::size_t last)
{
    float s = 0;
    for (std::size_t i = first; i < last; ++i) s = std::fma(x[i], y[i], s);
    return s;
}

// One fma chain per piece of 65,536, as the stand-in sums.
void Sdot_PlainLoop(benchmark::State& state)
{
    const std::vector<float> x = bench::values<float>(kDot, 3), y = bench::values<float>(kDot, 4);
    for (auto _ : state) {
        std::vector<float> partial(bench::pool_threads(), 0.0f);
        bench::all_cores_in_chunks(kDot, kPiece, [&](std::size_t first, std::size_t last, unsigned w) {
            partial[w] += dot_piece(x.data(), y.data(), first, last);
        });
        benchmark::DoNotOptimize(partial.data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(2 * kDot * sizeof(float)));
}

// An iterative radix-2 transform in place, its twiddles tabled.
void radix2(std::complex<float>* x, std::size_t n, const std::complex<float>* w)
{
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::size_t step = n / len;
        for (std::size_t i = 0; i < n; i += len)
            for (std::size_t k = 0; k < len / 2; ++k) {
                const std::complex<float> u = x[i + k], v = x[i + k + len / 2] * w[k * step];
                x[i + k] = u + v, x[i + k + len / 2] = u - v;
            }
    }
}

std::vector<std::complex<float>> twiddles(std::size_t n)
{
    std::vector<std::complex<float>> w(n / 2);
    for (std::size_t k = 0; k < n / 2; ++k) w[k] = std::polar(1.0f, float(-2 * M_PI * double(k) / double(n)));
    return w;
}

void Fft_Cufft(benchmark::State& state)
{
    const int n = int(state.range(0)), batch = int(state.range(1));
    std::vector<std::complex<float>> h(std::size_t(n) * batch);
    const std::vector<float> v = bench::values<float>(h.size() * 2, 5);
    for (std::size_t i = 0; i < h.size(); ++i) h[i] = {v[2 * i], v[2 * i + 1]};
    auto* d = reinterpret_cast<cufftComplex*>(device_copy(h));
    cufftHandle plan;
    cufftPlan1d(&plan, n, CUFFT_C2C, batch);
    for (auto _ : state) {
        cufftExecC2C(plan, d, d, CUFFT_FORWARD);
        cudaDeviceSynchronize();
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(n) * batch);
    cufftDestroy(plan);
    cudaFree(d);
}

// One transform on one thread, or the batch's rows over all cores.
void Fft_PlainLoop(benchmark::State& state)
{
    const std::size_t n = std::size_t(state.range(0)), batch = std::size_t(state.range(1));
    std::vector<std::complex<float>> x(n * batch);
    const std::vector<float> v = bench::values<float>(x.size() * 2, 5);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = {v[2 * i], v[2 * i + 1]};
    const std::vector<std::complex<float>> w = twiddles(n);
    for (auto _ : state) {
        if (batch == 1)
            radix2(x.data(), n, w.data());
        else
            bench::all_cores_in_chunks(batch, 1, [&](std::size_t first, std::size_t last, unsigned) {
                for (std::size_t b = first; b < last; ++b) radix2(x.data() + b * n, n, w.data());
            });
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(n * batch));
}

}  // namespace

BENCHMARK(Sgemm_Cublas)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Sgemm_PlainLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Sdot_Cublas)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Sdot_PlainLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Fft_Cufft)->Args({1 << 20, 1})->Args({1024, 1024})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Fft_PlainLoop)->Args({1 << 20, 1})->Args({1024, 1024})->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
