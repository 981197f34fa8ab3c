// Operands shared by the benchmarks: reproducible values in (-1, 1).
#pragma once

#include <daziduza2/revov_random.hpp>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace bench {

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
