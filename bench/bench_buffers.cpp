// Device buffer drivers and random fills on 25,000,000 floats, against a plain
// single-threaded loop doing the same job and the memory-bandwidth bound of the
// same number of threads as the pool (a streaming read, and the faster of a
// plain and a non-temporal fill). After the runs it prints each driver's
// fraction of its bound's speed; see bench/README.md.
#include "bench_common.hpp"

#include <daziduza2/launch.hpp>
#include <daziduza2/qelcuarray_dops.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <thread>

#if defined(__SSE__)
#include <immintrin.h>
#endif

using namespace davorav;

namespace {

constexpr int kN = 25000000;

// The read jobs share buffers that nothing writes, so a result is checked
// against its reference whatever order the benchmarks run in
// (--benchmark_enable_random_interleaving); the write jobs, whose output is
// not checked, all fill one buffer. On the cpu backend the bounds read and
// write the drivers' own device buffers: two buffers of the same size landed
// on memory whose streaming speed differed by up to 2x here, which made a
// bound slower than the driver it bounds.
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

const bench::huge_page_buffer<float>& host_values()
{
    static bench::huge_page_buffer<float> v(kN);
    static const bool filled = [] {
        const std::vector<float> values = bench::values<float>(kN, 11);
        std::copy(values.begin(), values.end(), v.data());
        return true;
    }();
    (void)filled;
    return v;
}

// A device or host buffer of kN floats owned by one benchmark.
struct DeviceScratch {
    float* p = nullptr;
    DeviceScratch() { cudaMalloc(&p, std::size_t(kN) * sizeof(float)); }
    ~DeviceScratch() { cudaFree(p); }
};
struct HostScratch {
    bench::huge_page_buffer<float> v{std::size_t(kN)};
    float* data() { return v.data(); }
};

// What every write driver fills.
float* write_buffer()
{
    static DeviceScratch scratch;  // touched once, not per run
    return scratch.p;
}

// What the bounds and the single-threaded loops read and fill: the drivers'
// own buffers where the host can reach device memory.
#if defined(DAZIDUZA2_BACKEND_CPU)
float* host_write_buffer() { return write_buffer(); }
const float* host_read_buffer() { return device_values(); }
#else
float* host_write_buffer()
{
    static HostScratch scratch;
    return scratch.data();
}
const float* host_read_buffer() { return host_values().data(); }
#endif

void bytes(benchmark::State& state)
{
    state.SetBytesProcessed(state.iterations() * std::int64_t(kN) * std::int64_t(sizeof(float)));
}

// The value a fill writes in its k-th run. It changes from run to run:
// rewriting a buffer with the value it already holds ran up to 1.7x faster
// here than writing new data, which no driver that fills fresh data gets.
float fill_value(std::int64_t run) { return run % 2 == 0 ? 1.5f : 2.5f; }

// ---- bounds: what the pool's threads can do at best with the same bytes

// The bounds' pieces of work: 1 MiB, which the pool's threads claim in turn.
constexpr std::size_t kBoundChunk = std::size_t(1) << 18;  // floats

// Each run, the pool's threads fill the buffer a chunk [begin, end) at a
// time with fill(begin, end, value).
template <class Fill>
void write_bound(benchmark::State& state, Fill fill)
{
    float* p = host_write_buffer();
    std::int64_t run = 0;
    for (auto _ : state) {
        const float value = fill_value(run++);
        bench::all_cores_in_chunks(kN, kBoundChunk, [&](std::size_t b, std::size_t e, unsigned) { fill(p + b, p + e, value); });
        benchmark::ClobberMemory();
    }
    bytes(state);
}

// Streaming stores that bypass the caches (no read for ownership of each
// line), plain ones up to the first 16-byte boundary and after the last; the
// caller fences.
void stream_fill(float* begin, float* end, float value)
{
#if defined(__SSE__)
    for (; begin < end && (reinterpret_cast<std::uintptr_t>(begin) & 15) != 0; ++begin) *begin = value;
    const __m128 v = _mm_set1_ps(value);
    for (; begin + 4 <= end; begin += 4) _mm_stream_ps(begin, v);
#endif
    std::fill(begin, end, value);
}

void stream_fence()
{
#if defined(__SSE__)
    _mm_sfence();
#endif
}

void WriteBound_Plain(benchmark::State& state)
{
    write_bound(state, [](float* b, float* e, float v) { std::fill(b, e, v); });
}

void WriteBound_NonTemporal(benchmark::State& state)
{
    write_bound(state, [](float* b, float* e, float v) {
        stream_fill(b, e, v);
        stream_fence();
    });
}

// Eight streams per thread, 1 KiB from each in turn: on this machine several
// streams per core write faster than one. A chunk that starts off a 16-byte
// boundary is written with plain stores.
void WriteBound_NonTemporalStreams(benchmark::State& state)
{
    write_bound(state, [](float* b, float* e, float v) {
        constexpr std::size_t kStreams = 8, kChunk = 256;  // floats
        const std::size_t part = std::size_t(e - b) / kStreams / kChunk * kChunk;  // within the chunk
        const bool aligned = (reinterpret_cast<std::uintptr_t>(b) & 15) == 0;
        for (std::size_t offset = 0; offset < part; offset += kChunk)
            for (std::size_t s = 0; s < kStreams; ++s) {
                float* chunk = b + s * part + offset;
                if (aligned) stream_fill(chunk, chunk + kChunk, v);
                else std::fill(chunk, chunk + kChunk, v);
            }
        std::fill(b + kStreams * part, e, v);  // the rest
        stream_fence();
    });
}

// Eight independent sums per thread, so the read is limited by bandwidth,
// not by the latency of one chain of additions.
void ReadBound(benchmark::State& state)
{
    const float* p = host_read_buffer();
    for (auto _ : state) {
        std::vector<float> partial(bench::pool_threads(), 0.0f);
        bench::all_cores_in_chunks(kN, kBoundChunk, [&](std::size_t b, std::size_t e, unsigned w) {
            float acc[8] = {};
            std::size_t i = b;
            for (; i + 8 <= e; i += 8)
                for (int k = 0; k < 8; ++k) acc[k] += p[i + std::size_t(k)];
            for (; i < e; ++i) acc[0] += p[i];
            float total = 0;
            for (float a : acc) total += a;
            partial[w] += total;
        });
        benchmark::DoNotOptimize(partial.data());
    }
    bytes(state);
}

// ---- setall
void Setall_daziduza2(benchmark::State& state)
{
    float* p = write_buffer();
    std::int64_t run = 0;
    for (auto _ : state) dbuff_setall(p, kN, fill_value(run++), revov_defnblocks, revov_defnthreads);
    bytes(state);
}

void Setall_SingleThread(benchmark::State& state)
{
    float* p = host_write_buffer();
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
    const float* p = host_read_buffer();
    for (auto _ : state) {
        float total = 0;
        for (int i = 0; i < kN; ++i) total += p[i];
        benchmark::DoNotOptimize(total);
    }
    bytes(state);
}

void Sum_SingleThreadSlotOrder(benchmark::State& state)
{
    const float* p = host_read_buffer();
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
    float* p = write_buffer();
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
    const float* h = host_values().data();
    const auto [lo, hi] = std::minmax_element(h, h + kN);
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
    const float* p = host_read_buffer();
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
    float* p = write_buffer();
    int seed = 15;
    for (auto _ : state) Fill(p, kN, &seed, 256, 512);
    bytes(state);
}

void RandUniform_daziduza2(benchmark::State& state) { Rand_daziduza2<dbuff_rand_dpr32>(state); }
void RandNormal_daziduza2(benchmark::State& state) { Rand_daziduza2<dbuff_rand_dpr32n>(state); }

void RandUniform64_daziduza2(benchmark::State& state)
{
    float* p = write_buffer();
    long seed = 15;
    for (auto _ : state) dbuff_rand_dpr64(p, kN, &seed, 256, 512);
    bytes(state);
}

// The same generator drawn into a host array by one thread.
template <float (*Draw)(int*)>
void Rand_SingleThread(benchmark::State& state)
{
    float* p = host_write_buffer();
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

BENCHMARK(WriteBound_Plain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WriteBound_NonTemporal)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WriteBound_NonTemporalStreams)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadBound)->Unit(benchmark::kMillisecond)->UseRealTime();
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
BENCHMARK(RandUniform64_daziduza2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RandUniform_SingleThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RandNormal_daziduza2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RandNormal_SingleThread)->Unit(benchmark::kMillisecond)->UseRealTime();

namespace {

// Keeps the real time of each benchmark (the median when repeated) for the
// ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            const bool aggregate = r.run_type == Run::RT_Aggregate;
            if (aggregate && r.aggregate_name != "median") continue;
            if (!aggregate && medians_.count(r.run_name.function_name)) continue;  // a median wins
            (aggregate ? medians_ : times_)[r.run_name.function_name] = r.GetAdjustedRealTime();
        }
    }
    double time(const std::string& name) const
    {
        const auto m = medians_.find(name);
        if (m != medians_.end()) return m->second;
        const auto t = times_.find(name);
        return t != times_.end() ? t->second : 0.0;
    }

private:
    std::map<std::string, double> medians_, times_;
};

void print_ratios(const RatioReporter& r)
{
    const double write = std::min({r.time("WriteBound_Plain"), r.time("WriteBound_NonTemporal"),
                                   r.time("WriteBound_NonTemporalStreams")});
    const double read = r.time("ReadBound");
    struct Job {
        const char* name;
        const char* benchmark;
        double bound;
        const char* bound_name;
    };
    const Job jobs[] = {
        {"dbuff_setall", "Setall_daziduza2", write, "write"},
        {"dbuff_sum", "Sum_daziduza2", read, "read"},
        {"dbuff_minmax", "Minmax_daziduza2", read, "read"},
        {"dbuff_rand_dpr32", "RandUniform_daziduza2", write, "write"},
        {"dbuff_rand_dpr64", "RandUniform64_daziduza2", write, "write"},
    };
    const unsigned threads = bench::pool_threads();
    std::printf("\nRatios at %u pool threads (times in ms; fraction = bound time / driver time):\n", threads);
    std::printf("| job | driver | bound | fraction of the bound's speed |\n|---|---|---|---|\n");
    for (const Job& j : jobs) {
        const double t = r.time(j.benchmark);
        if (t > 0 && j.bound > 0)
            std::printf("| `%s` | %.2f | %s %.2f | %.2f |\n", j.name, t, j.bound_name, j.bound, j.bound / t);
    }
    const double normal = r.time("RandNormal_daziduza2"), loop = r.time("RandNormal_SingleThread");
    if (normal > 0 && loop > 0)
        std::printf("| `dbuff_rand_dpr32n` | %.2f | single-threaded loop %.2f | %.2f of %u x the loop |\n", normal,
                    loop, loop / normal / threads, threads);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_ratios(reporter);
    benchmark::Shutdown();
    return 0;
}
