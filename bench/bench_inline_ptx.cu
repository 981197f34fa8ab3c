// Inline PTX on the cpu backend, where each statement is interpreted: one
// thread loops over a statement of one instruction, over one of four (a
// carry chain's add and three bit operations on a declared register), and
// over the same arithmetic in plain C++, in one run. Each reports ns per
// statement; the PTX ones also as a multiple of the plain loop's; then the
// same for four float instructions. Then a
// warp of 32 threads loops over a tensor-core product (mma m16n8k8 of f16
// into f32, which sm_75 has), against one thread making the same 16 x 8 x 8
// product in plain C++: ns per product.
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

// Four float instructions, each rounded to nearest.
__global__ void four_float_instructions(float* out, int n)
{
    float x = float(threadIdx.x) + 0.5f;
    for (int i = 0; i < n; ++i)
        asm volatile("{\n\t.reg .f32 t;\n\tadd.f32 t, %0, %1;\n\tmul.f32 t, t, 0f3F000000;\n\t"
                     "fma.rn.f32 t, t, 0f3F000000, %1;\n\tsub.f32 %0, t, 0f3F800000;\n\t}"
                     : "+f"(x) : "f"(float(i & 7)));
    *out = x;
}

// The same arithmetic in plain C++, on a volatile.
__global__ void plain_float(float* out, int n)
{
    volatile float x = float(threadIdx.x) + 0.5f;
    for (int i = 0; i < n; ++i) {
        const float y = float(i & 7);
        x = fmaf((x + y) * 0.5f, 0.5f, y) - 1.0f;
    }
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

constexpr int kProducts = 1 << 12;

__global__ void warp_products(float* out, int n)
{
    float d[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const unsigned a = 0x3c003c00u ^ threadIdx.x, b = 0x38003c00u;
    for (int i = 0; i < n; ++i)
        asm volatile("mma.sync.aligned.m16n8k8.row.col.f32.f16.f16.f32 {%0, %1, %2, %3}, {%4, %4}, {%5}, {%0, %1, %2, %3};"
                     : "+f"(d[0]), "+f"(d[1]), "+f"(d[2]), "+f"(d[3]) : "r"(a), "r"(b));
    out[threadIdx.x] = d[0] + d[1] + d[2] + d[3];
}

// The same product in one thread: D += A B with A 16 x 8, B 8 x 8.
__global__ void plain_products(float* out, int n)
{
    float a[16][8], b[8][8], d[16][8] = {};
    for (int i = 0; i < 16; ++i)
        for (int k = 0; k < 8; ++k) a[i][k] = float((i + k) % 3) - 1.0f;
    for (int k = 0; k < 8; ++k)
        for (int j = 0; j < 8; ++j) b[k][j] = 0.5f * float((k * j) % 5);
    for (int r = 0; r < n; ++r)
        for (int i = 0; i < 16; ++i)
            for (int j = 0; j < 8; ++j) {
                float sum = d[i][j];
                for (int k = 0; k < 8; ++k) sum = fmaf(a[i][k], b[k][j], sum);
                d[i][j] = sum;
            }
    float total = 0.0f;
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 8; ++j) total += d[i][j];
    *out = total;
}

double plain_ns = 0;  // the plain loop's last time per statement, for the ratios
double plain_float_ns = 0;
double plain_product_ns = 0;

// Times `count` statements of Kernel in `threads` threads of one block per
// iteration, and reports ns per statement under `name`; `plain` is the
// baseline's figure, which a plain run sets and the others divide by.
template <class T>
void per_statement(benchmark::State& state, void (*kernel)(T*, int), unsigned threads, int count, const char* name,
                   double& plain, bool is_plain)
{
    T* out = nullptr;
    if (cudaMalloc(&out, 32 * sizeof *out) != cudaSuccess) {
        state.SkipWithError("no device");
        return;
    }
    double total_ns = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        davorav::launch(kernel, dim3(1), dim3(threads), out, count);
        cudaDeviceSynchronize();
        total_ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    }
    const double ns = total_ns / double(state.iterations()) / count;
    state.counters[name] = ns;
    if (is_plain) plain = ns;
    else if (plain > 0) state.counters["x_plain_loop"] = ns / plain;
    cudaFree(out);
}

template <void (*Kernel)(unsigned*, int)>
void statements(benchmark::State& state, bool is_plain)
{
    per_statement(state, Kernel, 1, kStatements, "ns_per_statement", plain_ns, is_plain);
}

template <void (*Kernel)(float*, int)>
void products(benchmark::State& state, unsigned threads, bool is_plain)
{
    per_statement(state, Kernel, threads, kProducts, "ns_per_product", plain_product_ns, is_plain);
}

void BM_PlainLoop(benchmark::State& state) { statements<plain>(state, true); }
void BM_PlainFloatLoop(benchmark::State& state)
{
    per_statement(state, plain_float, 1, kStatements, "ns_per_statement", plain_float_ns, true);
}
void BM_InlinePtxFourFloatInstructions(benchmark::State& state)
{
    per_statement(state, four_float_instructions, 1, kStatements, "ns_per_statement", plain_float_ns, false);
}
void BM_PlainProduct(benchmark::State& state) { products<plain_products>(state, 1, true); }
void BM_InlinePtxWarpMma(benchmark::State& state) { products<warp_products>(state, 32, false); }
void BM_InlinePtxOneInstruction(benchmark::State& state) { statements<one_instruction>(state, false); }
void BM_InlinePtxFourInstructions(benchmark::State& state) { statements<four_instructions>(state, false); }

}  // namespace

BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InlinePtxOneInstruction)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InlinePtxFourInstructions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFloatLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InlinePtxFourFloatInstructions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainProduct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InlinePtxWarpMma)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
