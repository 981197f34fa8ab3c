// Device buffer drivers and random fills on 25,000,000 floats, against a plain
// single-threaded loop doing the same job and the machine's all-core memory
// bandwidth bound (a streaming write or read of the same buffer).
#include "bench_common.hpp"

#include <daziduza2/qelcuarray_dops.hpp>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace davorav;

namespace {

constexpr int kN = 25000000;

// One device buffer for every benchmark, filled with reproducible values.
float* device_buffer()
{
    static float* buffer = [] {
        float* p = nullptr;
        cudaMalloc(&p, std::size_t(kN) * sizeof(float));
        const std::vector<float> v = bench::values<float>(kN, 11);
        cudaMemcpy(p, v.data(), std::size_t(kN) * sizeof(float), cudaMemcpyHostToDevice);
        return p;
    }();
    return buffer;
}

std::vector<float>& host_buffer()
{
    static std::vector<float> v = bench::values<float>(kN, 11);
    return v;
}

// Runs body(begin, end) on every core over disjoint slices of [0, kN).
template <class Body>
void all_cores(Body body)
{
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> pool;
    const std::size_t slice = (std::size_t(kN) + threads - 1) / threads;
    for (unsigned t = 0; t < threads; ++t) {
        const std::size_t begin = std::min(std::size_t(kN), t * slice);
        const std::size_t end = std::min(std::size_t(kN), begin + slice);
        pool.emplace_back([=] { body(begin, end); });
    }
    for (auto& t : pool) t.join();
}

void bytes(benchmark::State& state)
{
    state.SetBytesProcessed(state.iterations() * std::int64_t(kN) * std::int64_t(sizeof(float)));
}

// ---- bounds
void WriteBound_AllCores(benchmark::State& state)
{
    float* p = host_buffer().data();
    for (auto _ : state) {
        all_cores([p](std::size_t b, std::size_t e) { std::fill(p + b, p + e, 1.5f); });
        benchmark::ClobberMemory();
    }
    bytes(state);
}

void ReadBound_AllCores(benchmark::State& state)
{
    const float* p = host_buffer().data();
    for (auto _ : state) {
        std::vector<float> partial(std::thread::hardware_concurrency() + 1);
        std::atomic<unsigned> next{0};
        all_cores([&](std::size_t b, std::size_t e) {
            float acc = 0;
            for (std::size_t i = b; i < e; ++i) acc += p[i];
            partial[next++] = acc;
        });
        benchmark::DoNotOptimize(partial.data());
    }
    bytes(state);
}

// ---- setall
void Setall_daziduza2(benchmark::State& state)
{
    float* p = device_buffer();
    for (auto _ : state) dbuff_setall(p, kN, 1.5f, revov_defnblocks, revov_defnthreads);
    bytes(state);
}

void Setall_SingleThread(benchmark::State& state)
{
    float* p = host_buffer().data();
    for (auto _ : state) {
        for (int i = 0; i < kN; ++i) p[i] = 1.5f;
        benchmark::ClobberMemory();
    }
    bytes(state);
}

// ---- sum, in the driver's slot order for the single-threaded reference
float slot_order_sum(const float* p, int n, int slots)
{
    std::vector<float> acc(std::size_t(slots), 0.0f);
    for (int row = 0; row < n; row += slots)
        for (int j = 0; j < slots && row + j < n; ++j) acc[std::size_t(j)] += p[row + j];
    float total = 0;
    for (float a : acc) total += a;
    return total;
}

void Sum_daziduza2(benchmark::State& state)
{
    float* p = device_buffer();
    const float expected = slot_order_sum(host_buffer().data(), kN, 5120);
    float got = 0;
    for (auto _ : state) benchmark::DoNotOptimize(got = dbuff_sum(p, kN));
    if (got != expected) state.SkipWithError("sum differs from the reference order");
    bytes(state);
}

void Sum_SingleThread(benchmark::State& state)
{
    const float* p = host_buffer().data();
    for (auto _ : state) {
        float total = 0;
        for (int i = 0; i < kN; ++i) total += p[i];
        benchmark::DoNotOptimize(total);
    }
    bytes(state);
}

void Sum_SingleThreadSlotOrder(benchmark::State& state)
{
    const float* p = host_buffer().data();
    for (auto _ : state) benchmark::DoNotOptimize(slot_order_sum(p, kN, 5120));
    bytes(state);
}

// ---- minmax
void Minmax_daziduza2(benchmark::State& state)
{
    float* p = device_buffer();
    const std::vector<float>& h = host_buffer();
    const auto [lo, hi] = std::minmax_element(h.begin(), h.end());
    float mn = 0, mx = 0;
    for (auto _ : state) {
        dbuff_minmax(p, kN, &mn, &mx);
        benchmark::DoNotOptimize(mn);
    }
    if (mn != *lo || mx != *hi) state.SkipWithError("bounds differ from the reference");
    bytes(state);
}

void Minmax_SingleThread(benchmark::State& state)
{
    const float* p = host_buffer().data();
    for (auto _ : state) {
        float mn = p[0], mx = p[0];
        for (int i = 1; i < kN; ++i) {
            if (p[i] > mx) mx = p[i];
            if (p[i] < mn) mn = p[i];
        }
        benchmark::DoNotOptimize(mn);
        benchmark::DoNotOptimize(mx);
    }
    bytes(state);
}

// ---- random fills, 256 x 512 threads
void RandUniform_daziduza2(benchmark::State& state)
{
    float* p = device_buffer();
    int seed = 15;
    for (auto _ : state) dbuff_rand_dpr32(p, kN, &seed, 256, 512);
    bytes(state);
}

void RandNormal_daziduza2(benchmark::State& state)
{
    float* p = device_buffer();
    int seed = 15;
    for (auto _ : state) dbuff_rand_dpr32n(p, kN, &seed, 256, 512);
    bytes(state);
}

// The same generator drawn into a host array by one thread.
template <float (*Draw)(int*)>
void Rand_SingleThread(benchmark::State& state)
{
    float* p = host_buffer().data();
    int seed = 15;
    for (auto _ : state) {
        for (int i = 0; i < kN; ++i) p[i] = Draw(&seed);
        benchmark::ClobberMemory();
    }
    bytes(state);
}

void RandUniform_SingleThread(benchmark::State& state) { Rand_SingleThread<dpr32_randf>(state); }
void RandNormal_SingleThread(benchmark::State& state) { Rand_SingleThread<dpr32_randnf>(state); }

}  // namespace

BENCHMARK(WriteBound_AllCores)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadBound_AllCores)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Setall_daziduza2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Setall_SingleThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Sum_daziduza2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Sum_SingleThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Sum_SingleThreadSlotOrder)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Minmax_daziduza2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Minmax_SingleThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RandUniform_daziduza2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RandUniform_SingleThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RandNormal_daziduza2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RandNormal_SingleThread)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
