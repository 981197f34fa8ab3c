// Operands shared by the benchmarks: reproducible values in (-1, 1).
#pragma once

#include <daziduza2/revov_random.hpp>
#include <daziduza2/runtime.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

namespace bench {

// The threads a baseline may use: as many as the cpu backend's pool (which
// DAZIDUZA2_CPU_THREADS sets), so a driver and its baseline share the cores.
inline unsigned pool_threads()
{
#if defined(DAZIDUZA2_BACKEND_CPU)
    return unsigned(daziduza2_cpu::pool_size());
#else
    return std::max(1u, std::thread::hardware_concurrency());
#endif
}

// The plain all-core baseline: body(begin, end, worker) on pool_threads() host
// threads, over disjoint slices of [0, n).
template <class Body>
void all_cores(std::size_t n, Body body)
{
    const unsigned threads = pool_threads();
    std::vector<std::thread> pool;
    const std::size_t slice = (n + threads - 1) / threads;
    for (unsigned t = 0; t < threads; ++t) {
        const std::size_t begin = std::min(n, t * slice), end = std::min(n, begin + slice);
        pool.emplace_back([=] { body(begin, end, t); });
    }
    for (auto& t : pool) t.join();
}

inline constexpr int kOperands = 1 << 20;

template <class S>
std::vector<S> values(std::size_t n, int seed = 7)
{
    std::vector<S> v(n);
    for (auto& x : v) x = S(2.0 * davorav::dpr32_randf(&seed) - 1.0);
    return v;
}

// out[i] = f(in[i]) over the whole array, per iteration.
template <class In, class F>
void unary(benchmark::State& state, const std::vector<In>& in, F f)
{
    using Out = decltype(f(in[0]));
    std::vector<Out> out(in.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < in.size(); ++i) out[i] = f(in[i]);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(out.data());
    state.SetItemsProcessed(state.iterations() * std::int64_t(in.size()));
}

// out[i] = f(in[i], in[i ^ 1]): neighbouring operands in pairs.
template <class In, class F>
void binary(benchmark::State& state, const std::vector<In>& in, F f)
{
    using Out = decltype(f(in[0], in[1]));
    std::vector<Out> out(in.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < in.size(); ++i) out[i] = f(in[i], in[i ^ 1]);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(out.data());
    state.SetItemsProcessed(state.iterations() * std::int64_t(in.size()));
}

}  // namespace bench
