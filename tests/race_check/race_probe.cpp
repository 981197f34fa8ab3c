// Kernels with and without the synchronisation their threads need, one per
// run: `race_probe <case>`. Under ThreadSanitizer the racy ones must be
// reported at their kernel's line and the others must run clean, with the
// results a GPU gives them.
#include <daziduza2/launch.hpp>
#include <daziduza2/runtime.hpp>

#include <cooperative_groups.h>
#include <cuda/barrier>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr unsigned kThreads = 128;

// Reverses each block's slice through shared memory.
__global__ void reverse_kf(const int* in, int* out, bool sync)
{
    __shared__ int s[kThreads];
    const unsigned t = threadIdx.x, i = blockIdx.x * blockDim.x + t;
    s[t] = in[i];
    if (sync) __syncthreads();
    out[i] = s[blockDim.x - 1 - t];
}

// A warp's sum through shared memory, warp-synchronously: with independent
// thread scheduling each step needs __syncwarp.
__global__ void warp_sum_kf(const int* in, int* out, bool sync)
{
    __shared__ int s[32];
    const unsigned lane = threadIdx.x;
    s[lane] = in[blockIdx.x * 32 + lane];
    if (sync) __syncwarp();
    for (unsigned offset = 16; offset > 0; offset /= 2) {
        if (lane < offset) s[lane] += s[lane + offset];
        if (sync) __syncwarp();
    }
    if (lane == 0) out[blockIdx.x] = s[0];
}

// A shared-memory histogram, by atomics or by a plain increment.
__global__ void histogram_kf(const int* in, int* out, bool atomic)
{
    __shared__ int bins[8];
    const unsigned t = threadIdx.x;
    if (t < 8) bins[t] = 0;
    __syncthreads();
    const int bin = in[blockIdx.x * blockDim.x + t] & 7;
    if (atomic) atomicAdd(&bins[bin], 1);
    else ++bins[bin];
    __syncthreads();
    if (t < 8) out[blockIdx.x * 8 + t] = bins[t];
}

// The upper half writes and returns; the lower half reads after a barrier,
// which counts the returned threads as arrived.
__global__ void early_return_kf(int* out)
{
    __shared__ int s[kThreads];
    const unsigned t = threadIdx.x;
    s[t] = int(t) * 3;
    if (t >= kThreads / 2) return;
    __syncthreads();
    out[blockIdx.x * kThreads / 2 + t] = s[t + kThreads / 2];
}

// A ballot orders the lanes' writes before their reads, as warp functions do.
__global__ void ballot_kf(int* out)
{
    __shared__ int s[32];
    const unsigned lane = threadIdx.x;
    s[lane] = int(lane) + 1;
    const unsigned all = __ballot_sync(0xffffffffu, s[lane] > 0);
    out[blockIdx.x * 32 + lane] = s[31 - lane] + int(all == 0xffffffffu);
}

// A barrier's split arrival: a neighbour's slot may be read only after the wait.
__global__ void barrier_kf(int* out, bool read_before_wait)
{
    __shared__ cuda::barrier<cuda::thread_scope_block> bar;
    __shared__ int s[kThreads];
    const unsigned t = threadIdx.x;
    if (t == 0) init(&bar, blockDim.x);
    __syncthreads();
    s[t] = int(t);
    auto token = bar.arrive();
    if (read_before_wait) (void)*static_cast<volatile int*>(&s[(t + 1) % blockDim.x]);
    bar.wait(cuda::std::move(token));
    out[blockIdx.x * blockDim.x + t] = s[(t + 1) % blockDim.x];
}

// A tile of 16 reads its neighbour's slot, after the tile's sync or without;
// then the block counts its odd threads with __syncthreads_count and reads
// the slot of the thread half a block on, which that barrier orders.
__global__ void tile_kf(int* out, bool sync)
{
    __shared__ int s[kThreads];
    namespace cg = cooperative_groups;
    const cg::thread_block_tile<16> tile = cg::tiled_partition<16>(cg::this_thread_block());
    const unsigned t = threadIdx.x, base = tile.meta_group_rank() * 16;
    s[t] = int(t);
    if (sync) tile.sync();
    const int next = s[base + (tile.thread_rank() + 1) % 16];
    tile.sync();
    s[t] = next;
    const int odd = __syncthreads_count(t % 2);
    out[blockIdx.x * kThreads + t] = s[(t + kThreads / 2) % kThreads] + odd;
}

__global__ void fill_kf(int* out) { out[blockIdx.x * blockDim.x + threadIdx.x] = int(threadIdx.x); }

int fail(const char* what)
{
    std::fprintf(stderr, "race_probe: %s\n", what);
    return 1;
}

template <class T>
struct DeviceArray {
    T* ptr = nullptr;
    std::size_t n;
    explicit DeviceArray(const std::vector<T>& host) : n(host.size())
    {
        cudaMalloc(&ptr, n * sizeof(T));
        cudaMemcpy(ptr, host.data(), n * sizeof(T), cudaMemcpyHostToDevice);
    }
    explicit DeviceArray(std::size_t count) : n(count) { cudaMalloc(&ptr, n * sizeof(T)); }
    ~DeviceArray() { cudaFree(ptr); }
    std::vector<T> read() const
    {
        std::vector<T> host(n);
        cudaMemcpy(host.data(), ptr, n * sizeof(T), cudaMemcpyDeviceToHost);
        return host;
    }
};

int run_reverse(bool sync)
{
    const unsigned blocks = 4;
    std::vector<int> in(blocks * kThreads);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = int(i * 7 % 1000);
    DeviceArray<int> d_in(in), d_out(in.size());
    davorav::launch(reverse_kf, dim3(blocks), dim3(kThreads), d_in.ptr, d_out.ptr, sync);
    if (cudaDeviceSynchronize() != cudaSuccess) return fail("launch failed");
    const std::vector<int> out = d_out.read();
    for (unsigned b = 0; b < blocks; ++b)
        for (unsigned t = 0; t < kThreads; ++t)
            if (out[b * kThreads + t] != in[b * kThreads + kThreads - 1 - t]) return fail("wrong reversal");
    return 0;
}

int run_warp_sum(bool sync)
{
    const unsigned blocks = 3;
    std::vector<int> in(blocks * 32);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = int(i % 13) - 6;
    DeviceArray<int> d_in(in), d_out(blocks);
    davorav::launch(warp_sum_kf, dim3(blocks), dim3(32), d_in.ptr, d_out.ptr, sync);
    if (cudaDeviceSynchronize() != cudaSuccess) return fail("launch failed");
    const std::vector<int> out = d_out.read();
    for (unsigned b = 0; b < blocks; ++b) {
        int sum = 0;
        for (unsigned l = 0; l < 32; ++l) sum += in[b * 32 + l];
        if (out[b] != sum) return fail("wrong warp sum");
    }
    return 0;
}

int run_histogram(bool atomic)
{
    const unsigned blocks = 2;
    std::vector<int> in(blocks * kThreads);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = int(i * 5 % 11);
    DeviceArray<int> d_in(in), d_out(blocks * 8);
    davorav::launch(histogram_kf, dim3(blocks), dim3(kThreads), d_in.ptr, d_out.ptr, atomic);
    if (cudaDeviceSynchronize() != cudaSuccess) return fail("launch failed");
    const std::vector<int> out = d_out.read();
    for (unsigned b = 0; b < blocks; ++b)
        for (int bin = 0; bin < 8; ++bin) {
            int count = 0;
            for (unsigned t = 0; t < kThreads; ++t) count += (in[b * kThreads + t] & 7) == bin;
            if (out[b * 8 + unsigned(bin)] != count) return fail("wrong histogram");
        }
    return 0;
}

// Launches `kernel`, whose first parameter is an output of n ints, and
// checks element i against want(i) (anything where it gives nothing).
template <class Want, class... Params, class... Args>
int run_checked(void (*kernel)(int*, Params...), dim3 grid, dim3 block, std::size_t n, Want want, const char* what,
                Args... args)
{
    DeviceArray<int> d_out(n);
    davorav::launch(kernel, grid, block, d_out.ptr, args...);
    if (cudaDeviceSynchronize() != cudaSuccess) return fail("launch failed");
    const std::vector<int> out = d_out.read();
    for (std::size_t i = 0; i < n; ++i)
        if (const std::optional<int> w = want(i); w && out[i] != *w) return fail(what);
    return 0;
}

int run_early_return()
{
    return run_checked(early_return_kf, dim3(2), dim3(kThreads), 2 * kThreads / 2,
                       [](std::size_t i) { return std::optional<int>(int(i % (kThreads / 2) + kThreads / 2) * 3); },
                       "wrong value after the barrier");
}

int run_ballot()
{
    return run_checked(ballot_kf, dim3(2), dim3(32), 2 * 32, [](std::size_t i) { return std::optional<int>(int(31 - i % 32) + 2); },
                       "wrong value after the ballot");
}

int run_barrier(bool read_before_wait)
{
    return run_checked(barrier_kf, dim3(2), dim3(kThreads), 2 * kThreads,
                       [](std::size_t i) { return std::optional<int>(int((i + 1) % kThreads)); }, "wrong value after the barrier",
                       read_before_wait);
}

// Without the tile's sync the values are not promised.
int run_tile(bool sync)
{
    const auto want = [sync](std::size_t i) -> std::optional<int> {
        const unsigned t = unsigned((i % kThreads + kThreads / 2) % kThreads), base = t / 16 * 16;
        if (!sync) return std::nullopt;
        return int(base + (t % 16 + 1) % 16) + int(kThreads / 2);
    };
    return run_checked(tile_kf, dim3(2), dim3(kThreads), 2 * kThreads, want, "wrong value after the tile's sync", sync);
}

// The host reads managed memory that a kernel writes, after waiting for the
// kernel or while polling for its result, which does not order the two.
int run_host_read(bool synchronise)
{
    int* managed = nullptr;
    cudaMallocManaged(&managed, 4 * kThreads * sizeof(int));
    managed[3 * kThreads + 5] = -1;
    davorav::launch(fill_kf, dim3(4), dim3(kThreads), managed);
    if (synchronise && cudaDeviceSynchronize() != cudaSuccess) return fail("launch failed");
    const volatile int* polled = &managed[3 * kThreads + 5];
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (*polled != 5 && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
    const bool seen = *polled == 5;
    if (cudaDeviceSynchronize() != cudaSuccess) return fail("launch failed");
    cudaFree(managed);
    return seen ? 0 : fail("the kernel's value never arrived");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) return fail("usage: race_probe <case>");
    const std::string name = argv[1];
    int status = 1;
    if (name == "reverse_without_barrier") status = run_reverse(false);
    else if (name == "reverse_with_barrier") status = run_reverse(true);
    else if (name == "warp_sum_without_syncwarp") status = run_warp_sum(false);
    else if (name == "warp_sum_with_syncwarp") status = run_warp_sum(true);
    else if (name == "histogram_by_increment") status = run_histogram(false);
    else if (name == "histogram_by_atomics") status = run_histogram(true);
    else if (name == "barrier_after_early_return") status = run_early_return();
    else if (name == "ballot_orders_lanes") status = run_ballot();
    else if (name == "tile_without_sync") status = run_tile(false);
    else if (name == "tile_sync_and_syncthreads_count") status = run_tile(true);
    else if (name == "read_between_arrive_and_wait") status = run_barrier(true);
    else if (name == "read_after_barrier_wait") status = run_barrier(false);
    else if (name == "host_polls_without_synchronise") status = run_host_read(false);
    else if (name == "host_reads_after_synchronise") status = run_host_read(true);
    else return fail("unknown case");
    if (status == 0) std::printf("race_probe %s: results as a GPU gives them\n", name.c_str());
    return status;
}
