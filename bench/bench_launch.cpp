// Launch cost: a trivial kernel launched and synchronised, for several launch
// shapes, against the two ways of handing work to another host thread and
// waiting for it (a sleeping thread woken through a condition variable, and a
// spinning thread), measured in the same run. Each launch benchmark reports its
// time as a multiple of both hand-offs and, per launched thread.
#include <daziduza2/launch.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

// Round trips to a thread that sleeps on a condition variable between tasks.
double condvar_handoff_ns(int rounds)
{
    std::mutex m;
    std::condition_variable to_worker, to_host;
    int posted = 0, done = 0;
    bool stop = false;
    std::thread worker([&] {
        std::unique_lock<std::mutex> lock(m);
        for (;;) {
            to_worker.wait(lock, [&] { return stop || posted > done; });
            if (stop) return;
            ++done;
            to_host.notify_one();
        }
    });
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));  // let it fall asleep
        const auto t0 = clock_type::now();
        std::unique_lock<std::mutex> lock(m);
        ++posted;
        to_worker.notify_one();
        to_host.wait(lock, [&] { return done == posted; });
        times.push_back(std::chrono::duration<double, std::nano>(clock_type::now() - t0).count());
    }
    {
        std::lock_guard<std::mutex> lock(m);
        stop = true;
    }
    to_worker.notify_one();
    worker.join();
    std::nth_element(times.begin(), times.begin() + long(times.size() / 2), times.end());
    return times[times.size() / 2];
}

// Round trips to a thread that spins on an atomic.
double spin_handoff_ns(int rounds)
{
    std::atomic<int> posted{0}, done{0};
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        int seen = 0;
        while (!stop.load()) {
            if (posted.load() != seen) {
                seen = posted.load();
                done.store(seen);
            }
        }
    });
    std::vector<double> times;
    for (int r = 1; r <= rounds; ++r) {
        const auto t0 = clock_type::now();
        posted.store(r);
        while (done.load() != r) {
        }
        times.push_back(std::chrono::duration<double, std::nano>(clock_type::now() - t0).count());
    }
    stop = true;
    worker.join();
    std::nth_element(times.begin(), times.begin() + long(times.size() / 2), times.end());
    return times[times.size() / 2];
}

struct Handoffs {
    double condvar_ns, spin_ns;
};

const Handoffs& handoffs()
{
    static const Handoffs h{condvar_handoff_ns(201), spin_handoff_ns(20001)};
    return h;
}

void Handoff_CondVarToSleepingThread(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(condvar_handoff_ns(21));
    state.counters["handoff_ns"] = handoffs().condvar_ns;
}

void Handoff_SpinningThread(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(spin_handoff_ns(2001));
    state.counters["handoff_ns"] = handoffs().spin_ns;
}

__global__ void trivial_kf(int* out)
{
    if (blockIdx.x == 0 && threadIdx.x == 0) *out = 1;
}

// One launch of blocks x threads and a cudaDeviceSynchronize per iteration.
void Launch(benchmark::State& state)
{
    const unsigned blocks = unsigned(state.range(0)), threads = unsigned(state.range(1));
    int* out = nullptr;
    cudaMalloc(&out, sizeof(int));
    const Handoffs& h = handoffs();
    const auto t0 = clock_type::now();
    for (auto _ : state) {
        davorav::launch(trivial_kf, dim3(blocks), dim3(threads), out);
        cudaDeviceSynchronize();
    }
    const double ns = std::chrono::duration<double, std::nano>(clock_type::now() - t0).count() /
                      double(std::max<benchmark::IterationCount>(1, state.iterations()));
    cudaFree(out);
    state.counters["launch_ns"] = ns;
    state.counters["per_thread_ns"] = ns / (double(blocks) * threads);
    state.counters["x_condvar_handoff"] = ns / h.condvar_ns;
    state.counters["x_spin_handoff"] = ns / h.spin_ns;
    if (cudaGetLastError() != cudaSuccess) state.SkipWithError("launch failed");
}

// What an allocation costs: cudaMalloc and cudaFree of one buffer.
void MallocFree(benchmark::State& state)
{
    const std::size_t bytes = std::size_t(state.range(0));
    for (auto _ : state) {
        void* p = nullptr;
        cudaMalloc(&p, bytes);
        benchmark::DoNotOptimize(p);
        cudaFree(p);
    }
}

}  // namespace

BENCHMARK(MallocFree)->Arg(64)->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(Handoff_CondVarToSleepingThread)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(3);
BENCHMARK(Handoff_SpinningThread)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(3);
BENCHMARK(Launch)
    ->Args({1, 1})
    ->Args({1, 256})
    ->Args({8, 1})
    ->Args({8, 256})
    ->Args({256, 512})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

BENCHMARK_MAIN();
