// Thrust's common algorithms against plain host loops doing the same job:
// saxpy and a float sum over 25,000,000 items against all-core loops, and a
// sort of 4,000,000 ints against std::sort and std::stable_sort on one
// thread. On the cpu backend a device vector is host memory, so the ratio is
// what running Thrust on the stand-in costs over writing the loop.
#include "bench_common.hpp"

#include <thrust/device_vector.h>
#include <thrust/functional.h>
#include <thrust/reduce.h>
#include <thrust/sort.h>
#include <thrust/transform.h>

#include <algorithm>
#include <vector>

namespace {

constexpr std::size_t kN = 25000000;
constexpr std::size_t kSortN = 4000000;
constexpr std::size_t kChunk = 1 << 16;

struct saxpy {
    float a;
    __host__ __device__ float operator()(float x, float y) const { return a * x + y; }
};

std::vector<float> operands(std::size_t n, int seed) { return bench::values<float>(n, seed); }

void Saxpy_Thrust(benchmark::State& state)
{
    const std::vector<float> hx = operands(kN, 1), hy = operands(kN, 2);
    thrust::device_vector<float> x(hx.begin(), hx.end()), y(hy.begin(), hy.end());
    for (auto _ : state) thrust::transform(x.begin(), x.end(), y.begin(), y.begin(), saxpy{1e-7f});
    state.SetBytesProcessed(state.iterations() * std::int64_t(3 * kN * sizeof(float)));
}

void Saxpy_PlainLoop(benchmark::State& state)
{
    std::vector<float> x = operands(kN, 1), y = operands(kN, 2);
    for (auto _ : state) {
        bench::all_cores_in_chunks(kN, kChunk, [&](std::size_t b, std::size_t e, unsigned) {
            for (std::size_t i = b; i < e; ++i) y[i] = 1e-7f * x[i] + y[i];
        });
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(3 * kN * sizeof(float)));
}

void Sum_Thrust(benchmark::State& state)
{
    const std::vector<float> hx = operands(kN, 3);
    thrust::device_vector<float> x(hx.begin(), hx.end());
    for (auto _ : state) benchmark::DoNotOptimize(thrust::reduce(x.begin(), x.end(), 0.0f));
    state.SetBytesProcessed(state.iterations() * std::int64_t(kN * sizeof(float)));
}

// One chain of additions per chunk, as the stand-in's reduce adds.
void Sum_PlainLoop(benchmark::State& state)
{
    const std::vector<float> x = operands(kN, 3);
    for (auto _ : state) {
        std::vector<float> partial(bench::pool_threads(), 0.0f);
        bench::all_cores_in_chunks(kN, kChunk, [&](std::size_t b, std::size_t e, unsigned w) {
            float total = 0;
            for (std::size_t i = b; i < e; ++i) total += x[i];
            partial[w] += total;
        });
        benchmark::DoNotOptimize(partial.data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(kN * sizeof(float)));
}

std::vector<int> sort_keys()
{
    std::vector<int> v(kSortN);
    unsigned s = 12345;
    for (int& k : v) k = int((s = s * 1664525u + 1013904223u) >> 1);
    return v;
}

void Sort_Thrust(benchmark::State& state)
{
    const std::vector<int> keys = sort_keys();
    thrust::device_vector<int> d(kSortN);
    for (auto _ : state) {
        state.PauseTiming();
        thrust::copy(keys.begin(), keys.end(), d.begin());
        state.ResumeTiming();
        thrust::sort(d.begin(), d.end());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(kSortN));
}

template <bool Stable>
void Sort_PlainLoop(benchmark::State& state)
{
    const std::vector<int> keys = sort_keys();
    std::vector<int> v(kSortN);
    for (auto _ : state) {
        state.PauseTiming();
        v = keys;
        state.ResumeTiming();
        if (Stable)
            std::stable_sort(v.begin(), v.end());
        else
            std::sort(v.begin(), v.end());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(kSortN));
}

}  // namespace

BENCHMARK(Saxpy_Thrust)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Saxpy_PlainLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Sum_Thrust)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Sum_PlainLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Sort_Thrust)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Sort_PlainLoop<false>)->Name("Sort_StdSortOneThread")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Sort_PlainLoop<true>)->Name("Sort_StdStableSortOneThread")->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
