// Kernels whose threads cooperate (barriers, shared memory, atomics), each
// against a plain all-core host loop doing the same job in the same run, and
// the cost of one __syncthreads per thread for blocks of 2 to 1024 threads.
// Each kernel benchmark reports x_plain_loop: its time over the loop's.
#include "bench_common.hpp"
#include "block_kernels.hpp"

#include <daziduza2/launch.hpp>
#include <daziduza2/revov_random.hpp>

#include <benchmark/benchmark.h>
#include <cub/block/block_reduce.cuh>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace dztest;
using clock_type = std::chrono::steady_clock;
// 2^24 = 16,777,216 elements, far enough below the int limit that the grid-stride kernels can add
// a stride to an index without overflow.
constexpr int kN = 1 << 24;

// Built on the first call and then kept, so a kernel and its plain loop work on the same numbers.
// A draw of 0.5 becomes int(127.995) = 127. Values must stay in 0..255, because the histograms use
// them as bin indices without a check.
const std::vector<int>& host_values()
{
    static const std::vector<int> v = [] {
        std::vector<int> out(kN);
        int seed = 3;
        for (int& x : out) x = int(davorav::dpr32_randf(&seed) * 255.99f);
        return out;
    }();
    return v;
}

// Uploads host_values() on the first call; later calls return the same pointer. Several benchmarks
// share this buffer, so a kernel must not write to it.
int* device_values()
{
    static int* p = [] {
        int* d = nullptr;
        cudaMalloc(&d, sizeof(int) * std::size_t(kN));
        cudaMemcpy(d, host_values().data(), sizeof(int) * std::size_t(kN), cudaMemcpyHostToDevice);
        return d;
    }();
    return p;
}

// Median time of a job, for the ratios.
template <class Job>
double median_ns(Job job, int runs = 7)
{
    std::vector<double> t;
    for (int r = 0; r < runs; ++r) {
        const auto t0 = clock_type::now();
        job();
        t.push_back(std::chrono::duration<double, std::nano>(clock_type::now() - t0).count());
    }
    // The default 7 runs give t[3], so up to three slow runs cannot pull the figure up. An even
    // count gives the upper of the two middle times, and runs must be at least 1.
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// Each worker adds into a local and stores it in its own slot once, which keeps shared cache lines
// out of the inner loop.
void plain_sum()
{
    std::vector<long long> partial(bench::pool_threads());
    const int* p = host_values().data();
    bench::all_cores(kN, [&](std::size_t b, std::size_t e, unsigned w) {
        // 64 bits, because a single worker may get the whole array: 16,777,216 * 255 =
        // 4,278,190,080 is more than an int holds.
        long long acc = 0;
        for (std::size_t i = b; i < e; ++i) acc += p[i];
        partial[w] = acc;
    });
    benchmark::DoNotOptimize(partial.data());
}

// Private bins per worker let the increments go without atomics; the price is the merge of 256
// counts per worker at the end.
void plain_histogram()
{
    std::vector<std::vector<unsigned>> local(bench::pool_threads(), std::vector<unsigned>(256, 0));
    const int* p = host_values().data();
    bench::all_cores(kN, [&](std::size_t b, std::size_t e, unsigned w) {
        unsigned* h = local[w].data();
        for (std::size_t i = b; i < e; ++i) ++h[p[i]];
    });
    std::vector<unsigned> bins(256, 0);
    for (const auto& h : local)
        for (int k = 0; k < 256; ++k) bins[std::size_t(k)] += h[std::size_t(k)];
    benchmark::DoNotOptimize(bins.data());
}

constexpr int kSide = 4096;  // the transposed matrix: kSide x kSide floats
constexpr int kMatN = 512;   // the matrix product: kMatN x kMatN doubles

// Row-major and filled once (64 MiB); plain_transpose reads it directly and TiledTranspose uploads
// a copy, so both move the same data.
const std::vector<float>& host_matrix()
{
    static const std::vector<float> m = [] {
        std::vector<float> out(std::size_t(kSide) * kSide);
        int seed = 7;
        for (float& x : out) x = davorav::dpr32_randf(&seed);
        return out;
    }();
    return m;
}

// which must be 0 (left factor) or 1 (right factor). Both are built on the first call, from
// different seeds so that they differ.
const std::vector<double>& host_factor(int which)
{
    static const std::vector<double> f[2] = {[] {
                                                 std::vector<double> out(std::size_t(kMatN) * kMatN);
                                                 int seed = 11;
                                                 for (double& x : out) x = davorav::dpr32_randf(&seed);
                                                 return out;
                                             }(),
                                             [] {
                                                 std::vector<double> out(std::size_t(kMatN) * kMatN);
                                                 int seed = 13;
                                                 for (double& x : out) x = davorav::dpr32_randf(&seed);
                                                 return out;
                                             }()};
    return f[which];
}

// Allocates exactly v.size() elements and fills them. The caller owns the result; the benchmarks
// here keep it in a static, so the upload happens once and outside the timed loops.
template <class T>
T* device_copy(const std::vector<T>& v)
{
    T* d = nullptr;
    cudaMalloc(&d, sizeof(T) * v.size());
    cudaMemcpy(d, v.data(), sizeof(T) * v.size(), cudaMemcpyHostToDevice);
    return d;
}

// The contents are undefined until a kernel writes them.
template <class T>
T* device_scratch(std::size_t n)
{
    T* d = nullptr;
    cudaMalloc(&d, sizeof(T) * n);
    return d;
}

// Rows of 32 x 32 tiles per core.
void plain_transpose()
{
    static std::vector<float> out(std::size_t(kSide) * kSide);
    const float* in = host_matrix().data();
    float* o = out.data();
    // The unit of work is a row of tiles, 4096 / 32 = 128 in all. A worker's input rows are its
    // output columns, so no two workers write the same element.
    bench::all_cores(kSide / 32, [&](std::size_t b, std::size_t e, unsigned) {
        for (std::size_t tr = b; tr < e; ++tr)
            for (std::size_t tc = 0; tc < kSide / 32; ++tc)
                for (std::size_t r = tr * 32; r < tr * 32 + 32; ++r)
                    for (std::size_t c = tc * 32; c < tc * 32 + 32; ++c) o[c * kSide + r] = in[r * kSide + c];
    });
    benchmark::DoNotOptimize(o);
}

// Rows per core, in i-k-j order.
void plain_product()
{
    // Static, so that allocating the result is not timed again on each run.
    static std::vector<double> c(std::size_t(kMatN) * kMatN);
    const double *a = host_factor(0).data(), *b = host_factor(1).data();
    double* out = c.data();
    bench::all_cores(kMatN, [&](std::size_t lo, std::size_t hi, unsigned) {
        for (std::size_t i = lo; i < hi; ++i) {
            double* row = out + i * kMatN;
            // The row is accumulated in place, so it must be cleared first or the previous run's
            // product would be added in.
            std::fill(row, row + kMatN, 0.0);
            for (std::size_t k = 0; k < kMatN; ++k) {
                const double aik = a[i * kMatN + k];
                const double* brow = b + k * kMatN;
                // Both row and brow are walked along consecutive elements, which suits the cache
                // and vectorisation better than stepping down a column of b.
                for (std::size_t j = 0; j < kMatN; ++j) row[j] += aik * brow[j];
            }
        }
    });
    benchmark::DoNotOptimize(out);
}

// Count per slice, then each slice copies its kept elements to its offset.
void plain_compaction()
{
    static std::vector<int> out(kN);
    const int* p = host_values().data();
    const unsigned workers = bench::pool_threads();
    std::vector<std::size_t> kept(workers + 1, 0);
    bench::all_cores(kN, [&](std::size_t b, std::size_t e, unsigned w) {
        std::size_t k = 0;
        for (std::size_t i = b; i < e; ++i) k += p[i] > 127;
        // Stored one place up, so that kept[0] stays 0 as the first worker's offset.
        kept[w + 1] = k;
    });
    // Running sum: counts of 3, 5 and 2 turn kept into 0, 3, 8, 10, so worker 1 writes from index
    // 3 and the last entry is the total.
    for (unsigned w = 0; w < workers; ++w) kept[w + 1] += kept[w];
    // This pass relies on all_cores giving worker w the same range as in the first pass; otherwise
    // the offsets would not match the counts and slices would overwrite each other.
    bench::all_cores(kN, [&](std::size_t b, std::size_t e, unsigned w) {
        int* o = out.data() + kept[w];
        for (std::size_t i = b; i < e; ++i)
            if (p[i] > 127) *o++ = p[i];
    });
    benchmark::DoNotOptimize(out.data());
}

// ---- kernels

constexpr unsigned kBlockThreads = 256;

// One block per 256 elements. The block's threads fold their values together in shared memory, so
// the global total sees one atomic per block instead of one per element.
__global__ void sum_one_per_thread_kf(const int* in, int n, unsigned long long* total)
{
    __shared__ int cache[kBlockThreads];
    const unsigned t = threadIdx.x;
    const int i = int(blockIdx.x * blockDim.x + t);
    // Threads past the end of the input contribute 0, so a partly filled last block still sums
    // correctly.
    cache[t] = i < n ? in[i] : 0;
    // Each slot must be written before block_tree_sum lets threads read one another's slots.
    __syncthreads();
    block_tree_sum(cache, t);
    if (t == 0) atomicAdd(total, (unsigned long long)cache[0]);
}

// The same sum through CUB's BlockReduce: on the cpu backend one barrier a
// block where the tree takes eight.
__global__ void sum_one_per_thread_cub_kf(const int* in, int n, unsigned long long* total)
{
    using Reduce = cub::BlockReduce<int, kBlockThreads>;
    __shared__ typename Reduce::TempStorage temp;
    const int i = int(blockIdx.x * blockDim.x + threadIdx.x);
    // CUB defines the result of Sum only in thread 0, which is why only that thread adds it to the
    // total. All threads must still make the call.
    const int sum = Reduce(temp).Sum(i < n ? in[i] : 0);
    if (threadIdx.x == 0) atomicAdd(total, (unsigned long long)sum);
}

// Uses a fixed number of blocks whatever n is, and each thread sums many elements before the
// single tree reduction, so barriers are few compared with the one-element kernel.
__global__ void sum_grid_stride_kf(const int* in, int n, unsigned long long* total)
{
    __shared__ long long cache[kBlockThreads];
    const unsigned t = threadIdx.x;
    long long acc = 0;
    const int stride = int(blockDim.x * gridDim.x);
    // With 4 blocks of 256 the stride is 1024, and thread 3 of block 1 visits 259, 1283, 2307 and
    // so on. Each index belongs to exactly one thread.
    for (int i = int(blockIdx.x * blockDim.x + t); i < n; i += stride) acc += in[i];
    cache[t] = acc;
    __syncthreads();
    block_tree_sum(cache, t);
    if (t == 0) atomicAdd(total, (unsigned long long)cache[0]);
}

// With Shared, a block counts in its own shared bins and adds them to the global ones at the end;
// without it, each element costs an atomic on the global bins.
template <bool Shared>
__global__ void histogram_kf(const int* in, int n, unsigned* bins)
{
    __shared__ unsigned local[256];
    if (Shared) {
        // Stepping by the block size clears all 256 bins even when the block has fewer threads
        // than bins.
        for (unsigned b = threadIdx.x; b < 256; b += blockDim.x) local[b] = 0;
        // Without this barrier a slow thread could clear a bin that another has already counted
        // into.
        __syncthreads();
    }
    const int stride = int(blockDim.x * gridDim.x);
    for (int i = int(blockIdx.x * blockDim.x + threadIdx.x); i < n; i += stride)
        atomicAdd(Shared ? &local[in[i]] : &bins[in[i]], 1u);
    if (Shared) {
        // The shared counts are final only once all threads have left the counting loop. After
        // that each bin is read by one thread, but other blocks add to the same global bin, so the
        // add stays atomic.
        __syncthreads();
        for (unsigned b = threadIdx.x; b < 256; b += blockDim.x) atomicAdd(&bins[b], local[b]);
    }
}

// Thread 0 of each block notes when the block began and when it passed its
// last barrier, so the benchmark can tell the barriers' cost from the time a
// block waits for a pool thread.
__global__ void barriers_kf(int rounds, int* out, long long* began, long long* ended)
{
    if (threadIdx.x == 0) began[blockIdx.x] = clock64();
    int x = int(threadIdx.x);
    for (int r = 0; r < rounds; ++r) {
        x = x * 3 + 1;
        __syncthreads();
    }
    if (threadIdx.x == 0) ended[blockIdx.x] = clock64();
    // The store makes x matter to the result, so the compiler cannot drop the loop's arithmetic.
    if (x == 42) *out = x;
}

// hardware_concurrency() may return 0, hence the floor of 1: the result is at least 4 blocks, and
// 32 on a machine with 8 hardware threads.
unsigned grid_stride_blocks() { return 4 * std::max(1u, std::thread::hardware_concurrency()); }

// Runs the kernel under the benchmark library's own timing, then times kernel and loop again with
// median_ns, so that the ratio compares two figures taken the same way. run receives a scratch
// buffer for its result.
template <class Launch>
void kernel_against_loop(benchmark::State& state, Launch run, void (*loop)())
{
    unsigned long long* scratch = nullptr;
    // 1024 bytes serve each caller: 256 unsigned bins, one 64-bit total or one int count.
    cudaMalloc(&scratch, 256 * sizeof(unsigned));
    for (auto _ : state) {
        run(scratch);
        cudaDeviceSynchronize();
    }
    const double kernel = median_ns([&] {
        run(scratch);
        // A launch may return before the kernel has finished, so the job has to wait or only the
        // launch would be timed.
        cudaDeviceSynchronize();
    });
    const double plain = median_ns(loop);
    state.counters["kernel_ms"] = kernel * 1e-6;
    state.counters["plain_loop_ms"] = plain * 1e-6;
    // Above 1 the kernel is slower: 12 ms against 6 ms gives 2.
    state.counters["x_plain_loop"] = kernel / plain;
    if (cudaGetLastError() != cudaSuccess) state.SkipWithError("kernel failed");
    cudaFree(scratch);
}

// The block count is rounded up so that a remainder gets its own block; here 16,777,216 / 256 is
// exactly 65,536.
void Reduce_OneElementPerThread(benchmark::State& state)
{
    const int* in = device_values();
    kernel_against_loop(
        state,
        [in](unsigned long long* total) {
            davorav::launch(sum_one_per_thread_kf, dim3((kN + kBlockThreads - 1) / kBlockThreads), dim3(kBlockThreads),
                            in, kN, total);
        },
        plain_sum);
}

void Reduce_OneElementPerThreadCub(benchmark::State& state)
{
    const int* in = device_values();
    kernel_against_loop(
        state,
        [in](unsigned long long* total) {
            davorav::launch(sum_one_per_thread_cub_kf, dim3((kN + kBlockThreads - 1) / kBlockThreads), dim3(kBlockThreads),
                            in, kN, total);
        },
        plain_sum);
}

void Reduce_GridStride(benchmark::State& state)
{
    const int* in = device_values();
    kernel_against_loop(
        state,
        [in](unsigned long long* total) {
            davorav::launch(sum_grid_stride_kf, dim3(grid_stride_blocks()), dim3(kBlockThreads), in, kN, total);
        },
        plain_sum);
}

// The scratch buffer is passed on as 256 unsigned bins, the type histogram_kf counts in.
void Histogram_SharedAtomics(benchmark::State& state)
{
    const int* in = device_values();
    kernel_against_loop(
        state,
        [in](unsigned long long* bins) {
            davorav::launch(histogram_kf<true>, dim3(grid_stride_blocks()), dim3(kBlockThreads), in, kN,
                            reinterpret_cast<unsigned*>(bins));
        },
        plain_histogram);
}

void Histogram_GlobalAtomics(benchmark::State& state)
{
    const int* in = device_values();
    kernel_against_loop(
        state,
        [in](unsigned long long* bins) {
            davorav::launch(histogram_kf<false>, dim3(grid_stride_blocks()), dim3(kBlockThreads), in, kN,
                            reinterpret_cast<unsigned*>(bins));
        },
        plain_histogram);
}

void TiledTranspose(benchmark::State& state)
{
    // Statics can be used in the lambda without a capture, and they survive the repeated calls the
    // library makes while it settles on an iteration count.
    static const float* in = device_copy(host_matrix());
    static float* out = device_scratch<float>(std::size_t(kSide) * kSide);
    kernel_against_loop(
        state,
        [](unsigned long long*) {
            // The division does not round up, so kSide has to be a multiple of kTile for the grid
            // to cover the matrix.
            davorav::launch(transpose_kf, dim3(kSide / kTile, kSide / kTile), dim3(kTile, 8), in, out, kSide, kSide);
        },
        plain_transpose);
}

void TiledMatrixProduct(benchmark::State& state)
{
    static const double* a = device_copy(host_factor(0));
    static const double* b = device_copy(host_factor(1));
    static double* c = device_scratch<double>(std::size_t(kMatN) * kMatN);
    kernel_against_loop(
        state,
        [](unsigned long long*) {
            // As in the transpose, kMatN has to be a multiple of kMatTile.
            davorav::launch(matmul_kf, dim3(kMatN / kMatTile, kMatN / kMatTile), dim3(kMatTile, kMatTile), a, b, c, kMatN);
        },
        plain_product);
}

// Launched with the same blocks, threads and input as Reduce_OneElementPerThread, so the two
// ratios can be compared directly.
void WarpShuffleReduction(benchmark::State& state)
{
    const int* in = device_values();
    kernel_against_loop(
        state,
        [in](unsigned long long* total) {
            davorav::launch(warp_sum_kf<unsigned long long>, dim3((kN + kBlockThreads - 1) / kBlockThreads),
                            dim3(kBlockThreads), in, kN, total);
        },
        plain_sum);
}

void StreamCompaction(benchmark::State& state)
{
    const int* in = device_values();
    static int* out = device_scratch<int>(kN);
    kernel_against_loop(
        state,
        [in](unsigned long long* scratch) {
            int* count = reinterpret_cast<int*>(scratch);
            // The reset is part of the timed job, so its cost counts towards the kernel.
            cudaMemsetAsync(count, 0, sizeof(int));
            // 127 is also the threshold in plain_compaction; change both together or the two sides
            // do different work.
            davorav::launch(compact_kf, dim3((kN + kCompactThreads - 1) / kCompactThreads), dim3(kCompactThreads), in,
                            kN, out, count, 127);
        },
        plain_compaction);
}

// ns per thread per barrier: one block per pool thread, each passing about
// 200,000 barrier-threads (at least 200 barriers), so the launch and the
// fibers' start are a small part of the time. The main figure is the wall
// time over the barrier-threads of one block (the blocks run in parallel);
// block_median_ns is the median block's own time, which leaves out a block
// that waited for a pool thread the machine did not give it at once.
void Syncthreads(benchmark::State& state)
{
    const unsigned threads = unsigned(state.range(0));
    const unsigned blocks = bench::pool_threads();
    // 2 threads give 100,000 rounds; 1024 threads would give 195, so the minimum of 200 applies.
    const int rounds = std::max(200, int(200000 / threads));
    int* out = nullptr;
    long long *began = nullptr, *ended = nullptr;
    cudaMalloc(&out, sizeof(int));
    // Managed memory, because the kernel writes the timestamps and the host reads them directly
    // after the synchronize.
    cudaMallocManaged(&began, sizeof(long long) * blocks);
    cudaMallocManaged(&ended, sizeof(long long) * blocks);
    std::vector<double> per_block;
    const auto t0 = clock_type::now();
    for (auto _ : state) {
        davorav::launch(barriers_kf, dim3(blocks), dim3(threads), rounds, out, began, ended);
        cudaDeviceSynchronize();
        for (unsigned b = 0; b < blocks; ++b) per_block.push_back(double(ended[b] - began[b]));
    }
    const double ns = std::chrono::duration<double, std::nano>(clock_type::now() - t0).count();
    const double barrier_threads = double(threads) * rounds;
    // Wall time per iteration over one block's barrier-threads: 20 ms for 2 threads and 100,000
    // rounds is 20,000,000 / 200,000 = 100 ns. The floor of 1 avoids dividing by zero iterations.
    state.counters["ns_per_thread_per_barrier"] =
        ns / double(std::max<benchmark::IterationCount>(1, state.iterations())) / barrier_threads;
    if (!per_block.empty()) {
        // Puts only the median in place, which is cheaper than a full sort; the other entries stay
        // unordered.
        std::nth_element(per_block.begin(), per_block.begin() + per_block.size() / 2, per_block.end());
        // clock64() counts at clockRate (kHz) on either backend.
        int khz = 0;
        cudaDeviceGetAttribute(&khz, cudaDevAttrClockRate, 0);
        // khz * 1e-6 is ticks per nanosecond, so at 2,000,000 kHz a block of 400,000 ticks took
        // 200,000 ns. If no clock rate is reported, ticks are taken as nanoseconds.
        state.counters["block_median_ns"] = per_block[per_block.size() / 2] / (khz > 0 ? khz * 1e-6 : 1.0) / barrier_threads;
    }
    cudaFree(out);
    cudaFree(began);
    cudaFree(ended);
}

}  // namespace

// Real time is used throughout because the work runs on other threads or on the device, which the
// calling thread's CPU time would not show.
BENCHMARK(Reduce_OneElementPerThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Reduce_OneElementPerThreadCub)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Reduce_GridStride)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Histogram_SharedAtomics)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Histogram_GlobalAtomics)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TiledTranspose)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TiledMatrixProduct)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WarpShuffleReduction)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StreamCompaction)->Unit(benchmark::kMillisecond)->UseRealTime();
// Doubles the block size from 2 to 1024, ten sizes in all; each arrives in the benchmark as
// state.range(0).
BENCHMARK(Syncthreads)->RangeMultiplier(2)->Range(2, 1024)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
