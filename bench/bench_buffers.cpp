// Device buffer drivers and random fills on 25,000,000 floats, against a plain
// single-threaded loop doing the same job and the machine's all-core memory
// bandwidth bound (a streaming write or read of the same buffer).
#include "bench_common.hpp"

#include <daziduza2/launch.hpp>
#include <daziduza2/qelcuarray_dops.hpp>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace davorav;

namespace {

constexpr int kN = 25000000;

// Each job has its own buffers, so a result is checked against its reference
// whatever order the benchmarks run in (--benchmark_enable_random_interleaving):
// the read jobs share buffers that nothing writes, the write jobs each have
// their own.
float* device_values()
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

const std::vector<float>& host_values()
{
    static const std::vector<float> v = bench::values<float>(kN, 11);
    return v;
}

// A device or host buffer of kN floats owned by one benchmark.
struct DeviceScratch {
    float* p = nullptr;
    DeviceScratch() { cudaMalloc(&p, std::size_t(kN) * sizeof(float)); }
    ~DeviceScratch() { cudaFree(p); }
};
struct HostScratch {
    std::vector<float> v = std::vector<float>(std::size_t(kN), 0.0f);
    float* data() { return v.data(); }
};

void bytes(benchmark::State& state)
{
    state.SetBytesProcessed(state.iterations() * std::int64_t(kN) * std::int64_t(sizeof(float)));
}

// ---- bounds
void WriteBound_AllCores(benchmark::State& state)
{
    static HostScratch scratch;
    float* p = scratch.data();
    for (auto _ : state) {
        bench::all_cores(kN, [p](std::size_t b, std::size_t e, unsigned) { std::fill(p + b, p + e, 1.5f); });
        benchmark::ClobberMemory();
    }
    bytes(state);
}

void ReadBound_AllCores(benchmark::State& state)
{
    const float* p = host_values().data();
    for (auto _ : state) {
        std::vector<float> partial(std::thread::hardware_concurrency() + 1);
        std::atomic<unsigned> next{0};
        bench::all_cores(kN, [&](std::size_t b, std::size_t e, unsigned) {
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
    static DeviceScratch scratch;  // touched once, not per run
    float* p = scratch.p;
    for (auto _ : state) dbuff_setall(p, kN, 1.5f, revov_defnblocks, revov_defnthreads);
    bytes(state);
}

void Setall_SingleThread(benchmark::State& state)
{
    static HostScratch scratch;
    float* p = scratch.data();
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
    float* p = device_values();
    const float expected = slot_order_sum(host_values().data(), kN, 5120);
    float got = 0;
    for (auto _ : state) benchmark::DoNotOptimize(got = dbuff_sum(p, kN));
    if (got != expected) state.SkipWithError("sum differs from the reference order");
    bytes(state);
}

void Sum_SingleThread(benchmark::State& state)
{
    const float* p = host_values().data();
    for (auto _ : state) {
        float total = 0;
        for (int i = 0; i < kN; ++i) total += p[i];
        benchmark::DoNotOptimize(total);
    }
    bytes(state);
}

void Sum_SingleThreadSlotOrder(benchmark::State& state)
{
    const float* p = host_values().data();
    for (auto _ : state) benchmark::DoNotOptimize(slot_order_sum(p, kN, 5120));
    bytes(state);
}

// ---- the same jobs as plain per-thread grid-stride kernels, without the
// block-at-once walk of davorav::grid_stride on the cpu backend
__global__ void setall_per_thread_kf(float* p, int n, float value)
{
    const int stride = int(blockDim.x * gridDim.x);
    for (int i = int(blockIdx.x * blockDim.x + threadIdx.x); i < n; i += stride) p[i] = value;
}

__global__ void sum_per_thread_kf(const float* p, int n, float* slots)
{
    const int stride = int(blockDim.x * gridDim.x);
    const int gid = int(blockIdx.x * blockDim.x + threadIdx.x);
    float acc = 0;
    for (int i = gid; i < n; i += stride) acc = acc + p[i];
    slots[gid] = acc;
}

void Setall_PerThreadKernel(benchmark::State& state)
{
    static DeviceScratch scratch;  // touched once, not per run
    float* p = scratch.p;
    for (auto _ : state) {
        launch(setall_per_thread_kf, dim3(revov_defnblocks), dim3(revov_defnthreads), p, kN, 1.5f);
        cudaDeviceSynchronize();
    }
    bytes(state);
}

void Sum_PerThreadKernel(benchmark::State& state)
{
    const float* p = device_values();
    float* slots = nullptr;
    cudaMalloc(&slots, 5120 * sizeof(float));
    std::vector<float> host(5120);
    for (auto _ : state) {
        launch(sum_per_thread_kf, dim3(10), dim3(512), p, kN, slots);
        cudaMemcpy(host.data(), slots, host.size() * sizeof(float), cudaMemcpyDeviceToHost);
        float total = 0;
        for (float x : host) total = total + x;
        benchmark::DoNotOptimize(total);
    }
    cudaFree(slots);
    bytes(state);
}

// ---- minmax
void Minmax_daziduza2(benchmark::State& state)
{
    float* p = device_values();
    const std::vector<float>& h = host_values();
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
    const float* p = host_values().data();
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
template <void (*Fill)(float*, int, int*, int, int)>
void Rand_daziduza2(benchmark::State& state)
{
    static DeviceScratch scratch;  // one per fill, touched once, not per run
    float* p = scratch.p;
    int seed = 15;
    for (auto _ : state) Fill(p, kN, &seed, 256, 512);
    bytes(state);
}

void RandUniform_daziduza2(benchmark::State& state) { Rand_daziduza2<dbuff_rand_dpr32>(state); }
void RandNormal_daziduza2(benchmark::State& state) { Rand_daziduza2<dbuff_rand_dpr32n>(state); }

// The same generator drawn into a host array by one thread.
template <float (*Draw)(int*)>
void Rand_SingleThread(benchmark::State& state)
{
    static HostScratch scratch;
    float* p = scratch.data();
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
BENCHMARK(Setall_PerThreadKernel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Sum_PerThreadKernel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Sum_SingleThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Sum_SingleThreadSlotOrder)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Minmax_daziduza2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Minmax_SingleThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RandUniform_daziduza2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RandUniform_SingleThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RandNormal_daziduza2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RandNormal_SingleThread)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
