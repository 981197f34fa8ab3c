// Inline PTX on the cpu backend, where each statement is interpreted: one
// thread loops over a statement of one instruction, over one of four (a
// carry chain's add and three bit operations on a declared register), and
// over the same arithmetic in plain C++, in one run. Each reports ns per
// statement; the PTX ones also as a multiple of the plain loop's.
#include <daziduza2/launch.hpp>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

constexpr int kStatements = 1 << 20;

__global__ void one_instruction(unsigned* out, int n)
{
    unsigned x = threadIdx.x;
    for (int i = 0; i < n; ++i) asm volatile("add.u32 %0, %0, %1;" : "+r"(x) : "r"(i));
    *out = x;
}

__global__ void four_instructions(unsigned* out, int n)
{
    unsigned x = threadIdx.x;
    for (int i = 0; i < n; ++i)
        asm volatile("{\n\t.reg .u32 t;\n\tadd.u32 t, %0, %1;\n\txor.b32 t, t, 0x55;\n\tshl.b32 t, t, 1;\n\tadd.u32 %0, t, 1;\n\t}"
                     : "+r"(x) : "r"(i));
    *out = x;
}

// The same arithmetic as the four-instruction statement; volatile, so that
// the compiler keeps one iteration per statement.
__global__ void plain(unsigned* out, int n)
{
    volatile unsigned x = threadIdx.x;
    for (int i = 0; i < n; ++i) x = (((x + unsigned(i)) ^ 0x55u) << 1) + 1u;
    *out = x;
}

double plain_ns = 0;  // the plain loop's last time per statement, for the ratios

template <void (*Kernel)(unsigned*, int)>
void statements(benchmark::State& state, bool is_plain)
{
    unsigned* out = nullptr;
    if (cudaMalloc(&out, sizeof *out) != cudaSuccess) {
        state.SkipWithError("no device");
        return;
    }
    double total_ns = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        davorav::launch(Kernel, dim3(1), dim3(1), out, kStatements);
        cudaDeviceSynchronize();
        total_ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    }
    const double per_statement = total_ns / double(state.iterations()) / kStatements;
    state.counters["ns_per_statement"] = per_statement;
    if (is_plain) plain_ns = per_statement;
    else if (plain_ns > 0) state.counters["x_plain_loop"] = per_statement / plain_ns;
    cudaFree(out);
}

void BM_PlainLoop(benchmark::State& state) { statements<plain>(state, true); }
void BM_InlinePtxOneInstruction(benchmark::State& state) { statements<one_instruction>(state, false); }
void BM_InlinePtxFourInstructions(benchmark::State& state) { statements<four_instructions>(state, false); }

}  // namespace

BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InlinePtxOneInstruction)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InlinePtxFourInstructions)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
