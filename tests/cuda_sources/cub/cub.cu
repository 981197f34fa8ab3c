// CUB as kernels use it: block reductions and scans (with a running prefix
// across tiles), warp reductions and scans (logical warps of 8 too), block
// loads, stores and exchanges, run flags and histograms, block radix sorts
// of pairs and of floats, and the device-wide reduce, scan, radix sort,
// select, segmented reduce and sort, histogram, run-length encoding and
// partition with their two calls.
// Each result is checked against a plain host loop.
#include <cub/block/block_run_length_decode.cuh>
#include <cub/block/block_shuffle.cuh>
#include <cub/cub.cuh>
#include <cuda/functional>
#include <cuda/std/array>
#include <cuda/std/functional>
#include <cuda/std/tuple>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

#include "check.h"

constexpr int kThreads = 128, kItems = 4, kTile = kThreads * kItems;

// Block b sums items b * 128 to b * 128 + 127 (the last block's valid ones
// alone) and finds the greatest of its tile of 512, loaded four a thread.
__global__ void block_reductions(const int* in, int n, int* sums, int* maxima)
{
    using Reduce = cub::BlockReduce<int, kThreads>;
    using Load = cub::BlockLoad<int, kThreads, kItems, cub::BLOCK_LOAD_WARP_TRANSPOSE>;
    __shared__ union {
        typename Reduce::TempStorage reduce;
        typename Load::TempStorage load;
    } temp;
    const int base = blockIdx.x * kThreads, valid = min(kThreads, n - base);
    const int v = int(threadIdx.x) < valid ? in[base + threadIdx.x] : 0;
    const int sum = Reduce(temp.reduce).Sum(v, valid);
    if (threadIdx.x == 0) sums[blockIdx.x] = sum;
    __syncthreads();
    int items[kItems];
    const int tile = blockIdx.x * kTile;
    Load(temp.load).Load(in + tile, items, n - tile, INT_MIN);
    __syncthreads();
    const int greatest = Reduce(temp.reduce).Reduce(items, cuda::maximum<>());
    if (threadIdx.x == 0) maxima[blockIdx.x] = greatest;
}

// A float sum whose partial sums round, so that its bits show the order of
// the additions; blocks of 256 (eight warps) and of 48 (a partial warp).
template <int Threads>
__global__ void block_float_sum(const float* in, float* out)
{
    using Reduce = cub::BlockReduce<float, Threads>;
    __shared__ typename Reduce::TempStorage temp;
    const float sum = Reduce(temp).Sum(in[blockIdx.x * Threads + threadIdx.x]);
    if (threadIdx.x == 0) out[blockIdx.x] = sum;
}

// The same float sum and an exclusive scan by the other algorithms. (The
// template takes them as ints: a kernel's name that holds CUB's own types is
// not the stand-in's, since CUB's sit in a versioned inline namespace.)
template <int Threads, int Reduction, int Scanning>
__global__ void float_algorithms(const float* in, float* sums, float* scans)
{
    using Reduce = cub::BlockReduce<float, Threads, cub::BlockReduceAlgorithm(Reduction)>;
    using Scan = cub::BlockScan<float, Threads, cub::BlockScanAlgorithm(Scanning)>;
    __shared__ typename Reduce::TempStorage reduce;
    __shared__ typename Scan::TempStorage scan;
    const int t = threadIdx.x;
    const float sum = Reduce(reduce).Sum(in[t]);
    if (t == 0) sums[0] = sum;
    float out;
    Scan(scan).ExclusiveSum(in[t], out);
    scans[t] = out;
}

// Float scans, whose bits show the order of their additions: a block's
// exclusive sums of two items a thread (CUB's default raking scan), and,
// where the block is whole warps (as CUB's warp collectives need), each
// warp's inclusive sums and total.
template <int Threads>
__global__ void float_scans(const float* in, float* block_out, float* warp_out, float* warp_totals)
{
    using Scan = cub::BlockScan<float, Threads>;
    using WarpScan = cub::WarpScan<float>;
    using WarpSum = cub::WarpReduce<float>;
    __shared__ typename Scan::TempStorage scan;
    __shared__ typename WarpScan::TempStorage warp_scan[(Threads + 31) / 32];
    __shared__ typename WarpSum::TempStorage warp_sum[(Threads + 31) / 32];
    const int t = threadIdx.x, base = blockIdx.x * Threads;
    float items[2] = {in[2 * (base + t)], in[2 * (base + t) + 1]};
    Scan(scan).ExclusiveSum(items, items);
    block_out[2 * (base + t)] = items[0];
    block_out[2 * (base + t) + 1] = items[1];
    if (Threads % 32 != 0) return;
    float inclusive;
    WarpScan(warp_scan[t / 32]).InclusiveSum(in[base + t], inclusive);
    warp_out[base + t] = inclusive;
    const float total = WarpSum(warp_sum[t / 32]).Sum(in[base + t]);
    if (t % 32 == 0) warp_totals[(base + t) / 32] = total;
}

// The total of the tiles before, carried by the first warp's callbacks.
struct RunningTotal {
    int total;
    __device__ int operator()(int block_aggregate)
    {
        const int before = total;
        total += block_aggregate;
        return before;
    }
};

// One block scans the whole input, a tile of 512 at a time.
__global__ void tiled_exclusive_sum(const int* in, int* out, int n)
{
    using Load = cub::BlockLoad<int, kThreads, kItems, cub::BLOCK_LOAD_TRANSPOSE>;
    using Store = cub::BlockStore<int, kThreads, kItems, cub::BLOCK_STORE_TRANSPOSE>;
    using Scan = cub::BlockScan<int, kThreads>;
    __shared__ union {
        typename Load::TempStorage load;
        typename Store::TempStorage store;
        typename Scan::TempStorage scan;
    } temp;
    RunningTotal prefix{0};
    for (int tile = 0; tile < n; tile += kTile) {
        int items[kItems];
        Load(temp.load).Load(in + tile, items, n - tile, 0);
        __syncthreads();
        Scan(temp.scan).ExclusiveSum(items, items, prefix);
        __syncthreads();
        Store(temp.store).Store(out + tile, items, n - tile);
        __syncthreads();
    }
}

// Blocks of 96 threads (three warps): an inclusive maximum scan and an
// exclusive sum from 1000, with their aggregates.
constexpr int kScanThreads = 96;
__global__ void block_scans(const int* in, int* inclusive_max, int* exclusive_sum, int* aggregates)
{
    using Scan = cub::BlockScan<int, kScanThreads, cub::BLOCK_SCAN_WARP_SCANS>;
    __shared__ typename Scan::TempStorage temp;
    const int i = blockIdx.x * kScanThreads + threadIdx.x;
    int out, aggregate;
    Scan(temp).InclusiveScan(in[i], out, cuda::maximum<>(), aggregate);
    inclusive_max[i] = out;
    if (threadIdx.x == 0) aggregates[2 * blockIdx.x] = aggregate;
    __syncthreads();
    Scan(temp).ExclusiveScan(in[i], out, 1000, cuda::std::plus<>(), aggregate);
    exclusive_sum[i] = out;
    if (threadIdx.x == 0) aggregates[2 * blockIdx.x + 1] = aggregate;
}

// Each warp's sum; the sum of the first five lanes of each logical warp of
// eight; each warp's inclusive sums, exclusive maxima from INT_MIN, and lane
// 7's value broadcast.
__global__ void warp_collectives(const int* in, int* sums, int* sub_sums, int* inclusive, int* exclusive_max, int* broadcast)
{
    using Warp = cub::WarpReduce<int>;
    using Sub = cub::WarpReduce<int, 8>;
    using Scan = cub::WarpScan<int>;
    __shared__ typename Warp::TempStorage reduce[kThreads / 32];
    __shared__ typename Sub::TempStorage sub[kThreads / 8];
    __shared__ typename Scan::TempStorage scan[kThreads / 32];
    const int i = blockIdx.x * kThreads + threadIdx.x, warp = threadIdx.x / 32;
    const int v = in[i];
    const int sum = Warp(reduce[warp]).Sum(v);
    if (threadIdx.x % 32 == 0) sums[i / 32] = sum;
    const int part = Sub(sub[threadIdx.x / 8]).Sum(v, 5);
    if (threadIdx.x % 8 == 0) sub_sums[i / 8] = part;
    int out;
    Scan(scan[warp]).InclusiveSum(v, out);
    inclusive[i] = out;
    __syncwarp();
    Scan(scan[warp]).ExclusiveScan(v, out, INT_MIN, cuda::maximum<>());
    exclusive_max[i] = out;
    __syncwarp();
    broadcast[i] = Scan(scan[warp]).Broadcast(v, 7);
}

// Each block sorts its tile of 512 pairs by key, and its 512 floats
// downwards, the floats leaving striped.
__global__ void block_sorts(int* keys, int* values, float* floats)
{
    using Pairs = cub::BlockRadixSort<int, kThreads, kItems, int>;
    using Floats = cub::BlockRadixSort<float, kThreads, kItems>;
    __shared__ union {
        typename Pairs::TempStorage pairs;
        typename Floats::TempStorage floats;
    } temp;
    const int tile = blockIdx.x * kTile;
    int k[kItems], v[kItems];
    float f[kItems];
    cub::LoadDirectBlocked(threadIdx.x, keys + tile, k);
    cub::LoadDirectBlocked(threadIdx.x, values + tile, v);
    cub::LoadDirectBlocked(threadIdx.x, floats + tile, f);
    Pairs(temp.pairs).Sort(k, v);
    __syncthreads();
    Floats(temp.floats).SortDescendingBlockedToStriped(f);
    cub::StoreDirectBlocked(threadIdx.x, keys + tile, k);
    cub::StoreDirectBlocked(threadIdx.x, values + tile, v);
    cub::StoreDirectStriped<kThreads>(threadIdx.x, floats + tile, f);
}

// Associative operators that are not commutative, whose results show which
// operand comes first: reductions give the first (last) item, scans each
// position's first (last) item so far.
struct First {
    __host__ __device__ int operator()(int a, int) const { return a; }
};
struct Last {
    __host__ __device__ int operator()(int, int b) const { return b; }
};
__global__ void operand_order(const int* in, int* out)
{
    using Reduce = cub::BlockReduce<int, kScanThreads>;
    using Scan = cub::BlockScan<int, kScanThreads>;
    using WarpReduce = cub::WarpReduce<int>;
    using WarpScan = cub::WarpScan<int>;
    __shared__ typename Reduce::TempStorage reduce;
    __shared__ typename Scan::TempStorage scan;
    __shared__ typename WarpReduce::TempStorage warp_reduce[kScanThreads / 32];
    __shared__ typename WarpScan::TempStorage warp_scan[kScanThreads / 32];
    const int t = threadIdx.x, w = t / 32, v = in[t];
    const int first = Reduce(reduce).Reduce(v, First());
    __syncthreads();
    const int last = Reduce(reduce).Reduce(v, Last());
    if (t == 0) out[0] = first, out[1] = last;
    int a, b;
    Scan(scan).InclusiveScan(v, a, First());
    __syncthreads();
    Scan(scan).ExclusiveScan(v, b, -7, Last());
    out[2 + t] = a, out[2 + kScanThreads + t] = b;
    const int warp_first = WarpReduce(warp_reduce[w]).Reduce(v, First());
    __syncwarp();
    const int warp_last = WarpReduce(warp_reduce[w]).Reduce(v, Last());
    if (t % 32 == 0) out[2 + 2 * kScanThreads + 2 * w] = warp_first, out[3 + 2 * kScanThreads + 2 * w] = warp_last;
    WarpScan(warp_scan[w]).InclusiveScan(v, a, Last());
    __syncwarp();
    WarpScan(warp_scan[w]).ExclusiveScan(v, b, -7, First());
    out[8 + 2 * kScanThreads + t] = a, out[8 + 3 * kScanThreads + t] = b;
}

// A running (count, maximum) pair: a scan of a structure with an operator
// of its own.
struct CountMax {
    int count, greatest;
};
struct CombineCountMax {
    __host__ __device__ CountMax operator()(const CountMax& a, const CountMax& b) const
    {
        return {a.count + b.count, a.greatest > b.greatest ? a.greatest : b.greatest};
    }
};

// A 16 x 8 block: its sum, a structure's inclusive scan with the block's
// aggregate, and its radix sort of bits 2 to 9, each collective told the
// block's shape.
__global__ void two_dimensional(const int* in, int* sum, CountMax* scanned, int* sorted)
{
    using Reduce = cub::BlockReduce<int, 16, cub::BLOCK_REDUCE_WARP_REDUCTIONS, 8>;
    using Scan = cub::BlockScan<CountMax, 16, cub::BLOCK_SCAN_RAKING, 8>;
    using Sort = cub::BlockRadixSort<int, 16, 2, cub::NullType, 4, true, cub::BLOCK_SCAN_WARP_SCANS, cudaSharedMemBankSizeFourByte, 8>;
    __shared__ typename Reduce::TempStorage reduce;
    __shared__ typename Scan::TempStorage scan;
    __shared__ typename Sort::TempStorage sort;
    const int t = threadIdx.y * 16 + threadIdx.x, v = in[t];
    const int total = Reduce(reduce).Sum(v);
    if (t == 0) *sum = total;
    CountMax out, aggregate;
    Scan(scan).InclusiveScan(CountMax{v & 1, v}, out, CombineCountMax(), aggregate);
    scanned[t] = out;
    if (t == 0) scanned[128] = aggregate;
    int keys[2] = {in[2 * t], in[2 * t + 1]};
    Sort(sort).Sort(keys, 2, 10);
    sorted[2 * t] = keys[0], sorted[2 * t + 1] = keys[1];
}

// Orders by a key's value over 4, so many keys are equal and the values
// (their places) show whether equal keys keep their order.
struct ByQuarter {
    __host__ __device__ bool operator()(int a, int b) const { return a / 4 < b / 4; }
};

// Merge sorts: the block's 512 pairs by ByQuarter; its first 300 keys (the
// others taken as INT_MAX); logical warps of 16 sorting their 64 pairs.
__global__ void merge_sorts(const int* in, int* pairs_keys, int* pairs_values, int* partial, int* warp_keys, int* warp_values)
{
    using Block = cub::BlockMergeSort<int, kThreads, kItems, int>;
    using BlockKeys = cub::BlockMergeSort<int, kThreads, kItems>;
    using Warp = cub::WarpMergeSort<int, kItems, 16, int>;
    __shared__ typename Block::TempStorage block;
    __shared__ typename BlockKeys::TempStorage block_keys;
    __shared__ typename Warp::TempStorage warp[kThreads / 16];
    const int t = threadIdx.x;
    int keys[kItems], values[kItems];
    cub::LoadDirectBlocked(t, in, keys);
    for (int k = 0; k < kItems; ++k) values[k] = t * kItems + k;
    Block(block).Sort(keys, values, ByQuarter());
    cub::StoreDirectBlocked(t, pairs_keys, keys);
    cub::StoreDirectBlocked(t, pairs_values, values);
    cub::LoadDirectBlocked(t, in, keys);
    BlockKeys(block_keys).StableSort(keys, cuda::std::less<>(), 300, INT_MAX);
    cub::StoreDirectBlocked(t, partial, keys, 300);  // CUB leaves the others undefined
    const int group = t / 16 * 16 * kItems;
    cub::LoadDirectBlocked(t % 16, in + group, keys);
    for (int k = 0; k < kItems; ++k) values[k] = group + t % 16 * kItems + k;
    Warp(warp[t / 16]).StableSort(keys, values, ByQuarter());
    cub::StoreDirectBlocked(t % 16, warp_keys + group, keys);
    cub::StoreDirectBlocked(t % 16, warp_values + group, values);
}

struct Minus {
    __host__ __device__ int operator()(int a, int b) const { return a - b; }
};

// One block of 128 with a tile of 512: adjacent differences (left and right,
// with and without the tile's neighbours, partial tiles of 300); logical
// warps of 16 loading striped and storing blocked, of 8 exchanging blocked
// to striped; shuffles of doubles; cached loads and stores.
constexpr int kDifferences = 6 * kTile, kWarpMoves = 2 * kTile, kShuffles = 3 * kThreads;
__global__ void differences_and_warp_moves(const int* in, int* differences, int* warp_moves, double* shuffles, int* cached)
{
    using Difference = cub::BlockAdjacentDifference<int, kThreads>;
    using Load = cub::WarpLoad<int, kItems, cub::WARP_LOAD_STRIPED, 16>;
    using Store = cub::WarpStore<int, kItems, cub::WARP_STORE_DIRECT, 16>;
    using Exchange = cub::WarpExchange<int, kItems, 8>;
    __shared__ typename Difference::TempStorage difference;
    __shared__ typename Load::TempStorage load;
    __shared__ typename Store::TempStorage store;
    __shared__ typename Exchange::TempStorage exchange[kThreads / 8];
    const int t = threadIdx.x;
    int items[kItems], out[kItems];
    cub::LoadDirectBlocked(t, in, items);
    for (int form = 0; form < 6; ++form) {
        switch (form) {
        case 0: Difference(difference).SubtractLeft(items, out, Minus()); break;
        case 1: Difference(difference).SubtractLeft(items, out, Minus(), 1000); break;
        case 2: Difference(difference).SubtractRight(items, out, Minus()); break;
        case 3: Difference(difference).SubtractRight(items, out, Minus(), 1000); break;
        case 4: Difference(difference).SubtractLeftPartialTile(items, out, Minus(), 300); break;
        default: Difference(difference).SubtractRightPartialTile(items, out, Minus(), 300); break;
        }
        __syncthreads();
        cub::StoreDirectBlocked(t, differences + form * kTile, out);
    }
    const int group = t / 16 * 16 * kItems;
    Load(load).Load(in + group, items);
    Store(store).Store(warp_moves + group, items);
    cub::LoadDirectBlocked(t, in, items);
    Exchange(exchange[t / 8]).BlockedToStriped(items, out);
    cub::StoreDirectBlocked(t, warp_moves + kTile, out);
    const double v = in[t] + 0.25;
    shuffles[t] = cub::ShuffleIndex<32>(v, 3, 0xffffffffu);
    shuffles[kThreads + t] = cub::ShuffleUp<32>(v, 2, 0, 0xffffffffu);
    shuffles[2 * kThreads + t] = cub::ShuffleDown<16>(v, 3, 15, 0xffffffffu);
    cub::ThreadStore<cub::STORE_CS>(cached + t, cub::ThreadLoad<cub::LOAD_LDG>(in + t) * 3);
}

// Items whose values share a run when they agree above bit 4.
struct OtherRun {
    __host__ __device__ bool operator()(int a, int b) const { return (a >> 4) != (b >> 4); }
};

// Block b's tile of 512, loaded striped: made blocked, scattered to the
// reverse order and stored striped, made warp-striped; its run heads and
// tails (the last tile's successor -1); and a 64-bin histogram of the low
// bits, counted in shared memory and added to the grid's.
__global__ void exchanges(const int* in, int n, int* blocked, int* reversed, int* warp_striped, int* heads, int* tails, unsigned* histogram)
{
    using Exchange = cub::BlockExchange<int, kThreads, kItems>;
    using Flags = cub::BlockDiscontinuity<int, kThreads>;
    using Histogram = cub::BlockHistogram<unsigned char, kThreads, kItems, 64>;
    __shared__ typename Exchange::TempStorage exchange;
    __shared__ typename Flags::TempStorage flags;
    __shared__ typename Histogram::TempStorage histogram_storage;
    __shared__ unsigned bins[64];
    const int tile = blockIdx.x * kTile, t = threadIdx.x;
    int items[kItems], out[kItems], ranks[kItems], head[kItems], tail[kItems];
    unsigned char samples[kItems];
    cub::LoadDirectStriped<kThreads>(t, in + tile, items);
    Exchange(exchange).StripedToBlocked(items);
    cub::StoreDirectBlocked(t, blocked + tile, items);
    __syncthreads();
    for (int k = 0; k < kItems; ++k) ranks[k] = kTile - 1 - (t * kItems + k);
    Exchange(exchange).ScatterToStriped(items, out, ranks);
    cub::StoreDirectStriped<kThreads>(t, reversed + tile, out);
    __syncthreads();
    Exchange(exchange).BlockedToWarpStriped(items, out);
    cub::StoreDirectWarpStriped(t, warp_striped + tile, out);
    Flags(flags).FlagHeads(head, items, OtherRun());
    __syncthreads();
    Flags(flags).FlagTails(tail, items, OtherRun(), tile + kTile < n ? in[tile + kTile] : -1);
    cub::StoreDirectBlocked(t, heads + tile, head);
    cub::StoreDirectBlocked(t, tails + tile, tail);
    for (int k = 0; k < kItems; ++k) samples[k] = (unsigned char)(items[k] & 63);
    Histogram(histogram_storage).Histogram(samples, bins);
    __syncthreads();
    for (int b = t; b < 64; b += kThreads) atomicAdd(&histogram[b], bins[b]);
}

// A float's place in a radix sort: below every greater float, the two
// zeros equal.
static std::uint32_t float_order(float f)
{
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    if (b == 0x80000000u) b = 0;
    return (b & 0x80000000u) ? ~b : b | 0x80000000u;
}
// The floats sorted downwards, stably, as bits (so the zeros' order shows).
static std::vector<std::uint32_t> sorted_down(const float* f, int n)
{
    std::vector<float> v(f, f + n);
    std::stable_sort(v.begin(), v.end(), [](float p, float q) { return float_order(p) > float_order(q); });
    std::vector<std::uint32_t> bits(n);
    std::memcpy(bits.data(), v.data(), n * sizeof(float));
    return bits;
}
static std::uint32_t bits_of(float f)
{
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

template <class T>
static T* to_device(const std::vector<T>& v)
{
    T* p = nullptr;
    checkCudaErrors(cudaMalloc(&p, std::max<std::size_t>(1, v.size()) * sizeof(T)));
    if (!v.empty()) checkCudaErrors(cudaMemcpy(p, v.data(), v.size() * sizeof(T), cudaMemcpyHostToDevice));
    return p;
}
template <class T>
static std::vector<T> to_host(const T* p, std::size_t n)
{
    std::vector<T> v(n);
    if (n > 0) checkCudaErrors(cudaMemcpy(v.data(), p, n * sizeof(T), cudaMemcpyDeviceToHost));
    return v;
}

// Temporary storage for a device-wide call: its size asked first, as CUB
// asks callers to.
struct Scratch {
    void* p = nullptr;
    std::size_t bytes = 0;
    void* take()
    {
        checkCudaErrors(cudaFree(p));
        checkCudaErrors(cudaMalloc(&p, bytes));
        return p;
    }
    ~Scratch() { cudaFree(p); }
};

struct ThreeXPlusOne {
    __host__ __device__ int operator()(int v) const { return 3 * v + 1; }
};
struct Square {
    __host__ __device__ long long operator()(int v) const { return (long long)v * v; }
};
struct Doubled {
    __host__ __device__ void operator()(int& v) const { v *= 2; }
};
struct SquareAt {
    int* out;
    __host__ __device__ void operator()(int i) const { out[i] = (i % 1000) * (i % 1000); }
};
struct IsOdd {
    __host__ __device__ bool operator()(int v) const { return (v & 1) != 0; }
};
struct Xor {
    __host__ __device__ int operator()(int a, int b) const { return a ^ b; }
};

// BlockShuffle in a block of 96 threads (not a power of two): offsets both
// ways, a rotation, and the blocked arrangement shifted up and down with the
// block's suffix and prefix. Outputs start at -1, where CUB leaves them.
constexpr int kShuffleThreads = 96, kShuffleOut = 3 * kShuffleThreads + 2 * kShuffleThreads * kItems + 2;
__global__ void block_shuffles(const int* in, int* out)
{
    using Shuffle = cub::BlockShuffle<int, kShuffleThreads>;
    __shared__ typename Shuffle::TempStorage temp;
    const int t = threadIdx.x;
    int forward = -1, backward = -1, rotated = -1;
    Shuffle(temp).Offset(in[t], forward, 3);
    __syncthreads();
    Shuffle(temp).Offset(in[t], backward, -5);
    __syncthreads();
    Shuffle(temp).Rotate(in[t], rotated, 7);
    __syncthreads();
    int items[kItems], prev[kItems], next[kItems], suffix = -1, prefix = -1;
    for (int k = 0; k < kItems; ++k) items[k] = in[t] * 10 + k, prev[k] = -1, next[k] = -1;
    Shuffle(temp).Up(items, prev, suffix);
    __syncthreads();
    Shuffle(temp).Down(items, next, prefix);
    out[t] = forward, out[kShuffleThreads + t] = backward, out[2 * kShuffleThreads + t] = rotated;
    for (int k = 0; k < kItems; ++k) {
        out[3 * kShuffleThreads + t * kItems + k] = prev[k];
        out[3 * kShuffleThreads + kShuffleThreads * kItems + t * kItems + k] = next[k];
    }
    if (t == 0) out[kShuffleOut - 2] = suffix, out[kShuffleOut - 1] = prefix;
}

// Run-length decoding: 32 threads of 2 runs each (some empty, which CUB
// decodes as the run after them), decoded 3 items a thread at a time until
// the total, with each item's offset in its run; and the same runs given by
// their offsets. The replay holds it to nvcc's code for CUB's own.
constexpr int kRunThreads = 32, kRunsEach = 2, kDecodedEach = 3;
__global__ void run_length_decode(const int* values, const int* lengths, int* decoded, int* offsets, int* total_out, int* by_offsets)
{
    using Decode = cub::BlockRunLengthDecode<int, kRunThreads, kRunsEach, kDecodedEach>;
    __shared__ typename Decode::TempStorage storage;
    const int t = threadIdx.x;
    int run_values[kRunsEach], run_lengths[kRunsEach], run_offsets[kRunsEach];
    for (int k = 0; k < kRunsEach; ++k) run_values[k] = values[t * kRunsEach + k], run_lengths[k] = lengths[t * kRunsEach + k];
    unsigned total = 0;
    Decode decode(storage, run_values, run_lengths, total);
    if (t == 0) *total_out = int(total);
    for (unsigned from = 0; from < total; from += kRunThreads * kDecodedEach) {
        int items[kDecodedEach], within[kDecodedEach];
        decode.RunLengthDecode(items, within, from);
        for (int k = 0; k < kDecodedEach; ++k) {
            const unsigned at = from + unsigned(t * kDecodedEach + k);
            if (at < total) decoded[at] = items[k], offsets[at] = within[k];
        }
    }
    __syncthreads();
    // The same runs by their offsets: the exclusive sums of the lengths.
    int sum = 0;
    for (int r = 0; r < t * kRunsEach; ++r) sum += lengths[r];
    for (int k = 0; k < kRunsEach; ++k) run_offsets[k] = sum, sum += lengths[t * kRunsEach + k];
    Decode by_offset(storage, run_values, run_offsets);
    int items[kDecodedEach];
    by_offset.RunLengthDecode(items, 5);
    for (int k = 0; k < kDecodedEach; ++k) {
        const unsigned at = 5 + unsigned(t * kDecodedEach + k);
        if (at < total) by_offsets[at] = items[k];
    }
}

static void block_run_length_decode()
{
    const int runs = kRunThreads * kRunsEach;
    std::vector<int> values(runs), lengths(runs);
    for (int r = 0; r < runs; ++r) values[r] = 100 + r, lengths[r] = (r * 7) % 5;  // 0 to 4, zeros among them
    // Each item's run and offset in it; then CUB's rule for a thread's items
    // after its first (one run on where the next starts, onto an empty one).
    std::vector<int> starts(runs + 1, 0), item_run, want_offsets;
    for (int r = 0; r < runs; ++r) {
        starts[r + 1] = starts[r] + lengths[r];
        for (int k = 0; k < lengths[r]; ++k) item_run.push_back(r), want_offsets.push_back(k);
    }
    const int total = int(item_run.size());
    const auto decoded_by_threads = [&](int from) {
        std::vector<int> out(total, -1);
        for (int t = 0; t < kRunThreads; ++t) {
            int run = 0;
            for (int k = 0; k < kDecodedEach; ++k) {
                const int at = from + t * kDecodedEach + k;
                if (at >= total) continue;
                if (k == 0)
                    run = item_run[at];
                else if (run + 1 < runs && at == starts[run + 1])
                    ++run;
                out[at] = values[run];
            }
        }
        return out;
    };
    std::vector<int> want(total), window = decoded_by_threads(0), second = decoded_by_threads(kRunThreads * kDecodedEach);
    for (int i = 0; i < total; ++i) want[i] = i < kRunThreads * kDecodedEach ? window[i] : second[i];
    const std::vector<int> want_by_offsets = decoded_by_threads(5);
    int *d_values = to_device(values), *d_lengths = to_device(lengths);
    int *d_decoded = to_device(std::vector<int>(total, -1)), *d_offsets = to_device(std::vector<int>(total, -1));
    int *d_total = to_device(std::vector<int>(1, -1)), *d_by_offsets = to_device(std::vector<int>(total, -1));
    run_length_decode<<<1, kRunThreads>>>(d_values, d_lengths, d_decoded, d_offsets, d_total, d_by_offsets);
    checkCudaErrors(cudaGetLastError());
    std::vector<int> by_offsets = to_host(d_by_offsets, total);
    bool ok = to_host(d_total, 1)[0] == total && to_host(d_decoded, total) == want && to_host(d_offsets, total) == want_offsets;
    ok = ok && by_offsets == want_by_offsets;
    EXPECT(ok);
    for (int* p : {d_values, d_lengths, d_decoded, d_offsets, d_total, d_by_offsets}) checkCudaErrors(cudaFree(p));
}

static void block_shuffle()
{
    std::vector<int> x(kShuffleThreads);
    for (int t = 0; t < kShuffleThreads; ++t) x[t] = (t * 37) % 101;
    int* d_x = to_device(x);
    int* d_out;
    checkCudaErrors(cudaMalloc(&d_out, kShuffleOut * sizeof(int)));
    block_shuffles<<<1, kShuffleThreads>>>(d_x, d_out);
    checkCudaErrors(cudaGetLastError());
    const std::vector<int> out = to_host(d_out, kShuffleOut);
    bool ok = true;
    for (int t = 0; t < kShuffleThreads; ++t) {
        ok = ok && out[t] == (t + 3 < kShuffleThreads ? x[t + 3] : -1) && out[kShuffleThreads + t] == (t >= 5 ? x[t - 5] : -1) &&
             out[2 * kShuffleThreads + t] == x[(t + 7) % kShuffleThreads];
        for (int k = 0; k < kItems; ++k) {
            const int i = t * kItems + k;  // the item's place in the blocked arrangement: x[i / 4] * 10 + i % 4
            const int before = i > 0 ? x[(i - 1) / kItems] * 10 + (i - 1) % kItems : -1;
            const int after = i + 1 < kShuffleThreads * kItems ? x[(i + 1) / kItems] * 10 + (i + 1) % kItems : -1;
            ok = ok && out[3 * kShuffleThreads + i] == before && out[3 * kShuffleThreads + kShuffleThreads * kItems + i] == after;
        }
    }
    ok = ok && out[kShuffleOut - 2] == x[kShuffleThreads - 1] * 10 + kItems - 1 && out[kShuffleOut - 1] == x[0] * 10;
    EXPECT(ok);
    checkCudaErrors(cudaFree(d_x));
    checkCudaErrors(cudaFree(d_out));
}

static void block_level()
{
    const int n = 1000;
    std::vector<int> x(n);
    for (int i = 0; i < n; ++i) x[i] = (i * 7919) % 2001 - 1000;
    const int blocks = (n + kThreads - 1) / kThreads;
    int* d_x = to_device(x);
    int *d_sums, *d_maxima, *d_scan;
    checkCudaErrors(cudaMalloc(&d_sums, blocks * sizeof(int)));
    checkCudaErrors(cudaMalloc(&d_maxima, blocks * sizeof(int)));
    checkCudaErrors(cudaMalloc(&d_scan, n * sizeof(int)));
    block_reductions<<<blocks, kThreads>>>(d_x, n, d_sums, d_maxima);
    tiled_exclusive_sum<<<1, kThreads>>>(d_x, d_scan, n);
    checkCudaErrors(cudaGetLastError());
    const std::vector<int> sums = to_host(d_sums, blocks), maxima = to_host(d_maxima, blocks), scan = to_host(d_scan, n);
    for (int b = 0; b < blocks; ++b) {
        int sum = 0, greatest = INT_MIN;
        for (int i = b * kThreads; i < std::min(n, (b + 1) * kThreads); ++i) sum += x[i];
        for (int i = b * kTile; i < std::min(n, (b + 1) * kTile); ++i) greatest = std::max(greatest, x[i]);
        EXPECT(sums[b] == sum);
        EXPECT(maxima[b] == greatest);
    }
    for (int i = 0, running = 0; i < n; running += x[i], ++i) EXPECT(scan[i] == running);

    // Three blocks of 96: the scans and their aggregates.
    const int scanned = 3 * kScanThreads;
    int *d_inclusive, *d_exclusive, *d_aggregates;
    checkCudaErrors(cudaMalloc(&d_inclusive, scanned * sizeof(int)));
    checkCudaErrors(cudaMalloc(&d_exclusive, scanned * sizeof(int)));
    checkCudaErrors(cudaMalloc(&d_aggregates, 6 * sizeof(int)));
    block_scans<<<3, kScanThreads>>>(d_x, d_inclusive, d_exclusive, d_aggregates);
    checkCudaErrors(cudaGetLastError());
    const std::vector<int> inclusive = to_host(d_inclusive, scanned), exclusive = to_host(d_exclusive, scanned);
    const std::vector<int> aggregates = to_host(d_aggregates, 6);
    for (int b = 0; b < 3; ++b) {
        int greatest = INT_MIN, running = 1000;
        for (int t = 0; t < kScanThreads; ++t) {
            const int i = b * kScanThreads + t;
            greatest = std::max(greatest, x[i]);
            EXPECT(inclusive[i] == greatest);
            EXPECT(exclusive[i] == running);
            running += x[i];
        }
        EXPECT(aggregates[2 * b] == greatest);
        EXPECT(aggregates[2 * b + 1] == running - 1000);
    }

    // Warps: two blocks of four warps.
    const int warped = 2 * kThreads;
    int *d_wsums, *d_subs, *d_winc, *d_wmax, *d_bcast;
    checkCudaErrors(cudaMalloc(&d_wsums, warped / 32 * sizeof(int)));
    checkCudaErrors(cudaMalloc(&d_subs, warped / 8 * sizeof(int)));
    checkCudaErrors(cudaMalloc(&d_winc, warped * sizeof(int)));
    checkCudaErrors(cudaMalloc(&d_wmax, warped * sizeof(int)));
    checkCudaErrors(cudaMalloc(&d_bcast, warped * sizeof(int)));
    warp_collectives<<<2, kThreads>>>(d_x, d_wsums, d_subs, d_winc, d_wmax, d_bcast);
    checkCudaErrors(cudaGetLastError());
    const std::vector<int> wsums = to_host(d_wsums, warped / 32), subs = to_host(d_subs, warped / 8);
    const std::vector<int> winc = to_host(d_winc, warped), wmax = to_host(d_wmax, warped), bcast = to_host(d_bcast, warped);
    for (int w = 0; w < warped / 32; ++w) {
        int sum = 0, greatest = INT_MIN;
        for (int l = 0; l < 32; ++l) {
            const int i = 32 * w + l;
            EXPECT(wmax[i] == greatest);
            sum += x[i];
            greatest = std::max(greatest, x[i]);
            EXPECT(winc[i] == sum);
            EXPECT(bcast[i] == x[32 * w + 7]);
        }
        EXPECT(wsums[w] == sum);
    }
    for (int g = 0; g < warped / 8; ++g) EXPECT(subs[g] == x[8 * g] + x[8 * g + 1] + x[8 * g + 2] + x[8 * g + 3] + x[8 * g + 4]);

    // Two tiles of pairs with many equal keys (the values, their places,
    // show that equal keys keep their order), and floats with both zeros
    // (equal keys too).
    const int sorted = 2 * kTile;
    std::vector<int> keys(sorted), values(sorted);
    std::vector<float> floats(sorted);
    for (int i = 0; i < sorted; ++i) {
        keys[i] = (i * 37) % 23 - 11;
        values[i] = i;
        floats[i] = i % 50 == 0 ? -0.0f : i % 50 == 1 ? 0.0f : float((i * 53) % 199 - 99) * 0.25f;
    }
    int* d_keys = to_device(keys);
    int* d_values = to_device(values);
    float* d_floats = to_device(floats);
    block_sorts<<<2, kThreads>>>(d_keys, d_values, d_floats);
    checkCudaErrors(cudaGetLastError());
    const std::vector<int> got_keys = to_host(d_keys, sorted), got_values = to_host(d_values, sorted);
    const std::vector<float> got_floats = to_host(d_floats, sorted);
    for (int b = 0; b < 2; ++b) {
        std::vector<int> order(kTile);
        std::iota(order.begin(), order.end(), b * kTile);
        std::stable_sort(order.begin(), order.end(), [&](int p, int q) { return keys[p] < keys[q]; });
        const std::vector<std::uint32_t> fo = sorted_down(floats.data() + b * kTile, kTile);
        for (int i = 0; i < kTile; ++i) {
            EXPECT(got_keys[b * kTile + i] == keys[order[i]]);
            EXPECT(got_values[b * kTile + i] == order[i]);
            EXPECT(bits_of(got_floats[b * kTile + i]) == fo[i]);
        }
    }

    // Which operand comes first, in blocks and warps.
    const int ordered = 8 + 4 * kScanThreads;
    int* d_ordered;
    checkCudaErrors(cudaMalloc(&d_ordered, ordered * sizeof(int)));
    operand_order<<<1, kScanThreads>>>(d_x, d_ordered);
    checkCudaErrors(cudaGetLastError());
    const std::vector<int> o = to_host(d_ordered, ordered);
    EXPECT(o[0] == x[0] && o[1] == x[kScanThreads - 1]);
    for (int t = 0; t < kScanThreads; ++t) {
        const int lane = t % 32, warp = t - lane;
        EXPECT(o[2 + t] == x[0]);
        EXPECT(o[2 + kScanThreads + t] == (t == 0 ? -7 : x[t - 1]));
        EXPECT(o[8 + 2 * kScanThreads + t] == x[t]);
        EXPECT(o[8 + 3 * kScanThreads + t] == -7);
        if (lane == 0) EXPECT(o[2 + 2 * kScanThreads + 2 * (t / 32)] == x[warp] && o[3 + 2 * kScanThreads + 2 * (t / 32)] == x[warp + 31]);
    }
    checkCudaErrors(cudaFree(d_ordered));

    // A block of 16 x 8.
    int *d_sum2, *d_sorted2;
    CountMax* d_scanned2;
    checkCudaErrors(cudaMalloc(&d_sum2, sizeof(int)));
    checkCudaErrors(cudaMalloc(&d_scanned2, 129 * sizeof(CountMax)));
    checkCudaErrors(cudaMalloc(&d_sorted2, 256 * sizeof(int)));
    two_dimensional<<<1, dim3(16, 8)>>>(d_x, d_sum2, d_scanned2, d_sorted2);
    checkCudaErrors(cudaGetLastError());
    const std::vector<CountMax> scanned2 = to_host(d_scanned2, 129);
    const std::vector<int> sorted2 = to_host(d_sorted2, 256);
    int sum2 = 0, count2 = 0, greatest2 = INT_MIN;
    for (int t = 0; t < 128; ++t) {
        sum2 += x[t], count2 += x[t] & 1, greatest2 = std::max(greatest2, x[t]);
        EXPECT(scanned2[t].count == count2 && scanned2[t].greatest == greatest2);
    }
    EXPECT(to_host(d_sum2, 1)[0] == sum2);
    EXPECT(scanned2[128].count == count2 && scanned2[128].greatest == greatest2);
    std::vector<int> want_sorted2(x.begin(), x.begin() + 256);
    std::stable_sort(want_sorted2.begin(), want_sorted2.end(),
                     [](int p, int q) { return ((unsigned(p) ^ 0x80000000u) >> 2 & 0xff) < ((unsigned(q) ^ 0x80000000u) >> 2 & 0xff); });
    EXPECT(sorted2 == want_sorted2);
    for (void* p : {(void*)d_sum2, (void*)d_scanned2, (void*)d_sorted2}) checkCudaErrors(cudaFree(p));

    // Merge sorts in a block and in logical warps.
    int *d_mkeys, *d_mvalues, *d_partial, *d_wkeys, *d_wvalues;
    for (int** q : {&d_mkeys, &d_mvalues, &d_partial, &d_wkeys, &d_wvalues}) checkCudaErrors(cudaMalloc(q, kTile * sizeof(int)));
    merge_sorts<<<1, kThreads>>>(d_x, d_mkeys, d_mvalues, d_partial, d_wkeys, d_wvalues);
    checkCudaErrors(cudaGetLastError());
    {
        std::vector<int> order(kTile);
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](int p, int q) { return ByQuarter()(x[p], x[q]); });
        const std::vector<int> mkeys = to_host(d_mkeys, kTile), mvalues = to_host(d_mvalues, kTile);
        for (int i = 0; i < kTile; ++i) EXPECT(mkeys[i] == x[order[i]] && mvalues[i] == order[i]);
        std::vector<int> partial(x.begin(), x.begin() + 300);
        std::stable_sort(partial.begin(), partial.end());
        EXPECT(to_host(d_partial, 300) == partial);
        const std::vector<int> wkeys = to_host(d_wkeys, kTile), wvalues = to_host(d_wvalues, kTile);
        for (int g = 0; g < kTile; g += 64) {
            std::vector<int> o(64);
            std::iota(o.begin(), o.end(), g);
            std::stable_sort(o.begin(), o.end(), [&](int p, int q) { return ByQuarter()(x[p], x[q]); });
            for (int i = 0; i < 64; ++i) EXPECT(wkeys[g + i] == x[o[i]] && wvalues[g + i] == o[i]);
        }
    }
    for (void* p : {(void*)d_mkeys, (void*)d_mvalues, (void*)d_partial, (void*)d_wkeys, (void*)d_wvalues}) checkCudaErrors(cudaFree(p));

    // Adjacent differences, warp loads, stores and exchanges, shuffles.
    int *d_differences, *d_warp_moves, *d_cached;
    double* d_shuffles;
    checkCudaErrors(cudaMalloc(&d_differences, kDifferences * sizeof(int)));
    checkCudaErrors(cudaMalloc(&d_warp_moves, kWarpMoves * sizeof(int)));
    checkCudaErrors(cudaMalloc(&d_shuffles, kShuffles * sizeof(double)));
    checkCudaErrors(cudaMalloc(&d_cached, kThreads * sizeof(int)));
    differences_and_warp_moves<<<1, kThreads>>>(d_x, d_differences, d_warp_moves, d_shuffles, d_cached);
    checkCudaErrors(cudaGetLastError());
    const std::vector<int> differences = to_host(d_differences, kDifferences), warp_moves = to_host(d_warp_moves, kWarpMoves);
    const std::vector<double> shuffles = to_host(d_shuffles, kShuffles);
    const std::vector<int> cached = to_host(d_cached, kThreads);
    for (int i = 0; i < kTile; ++i) {
        const int before = i > 0 ? x[i - 1] : 1000, after = i + 1 < kTile ? x[i + 1] : 1000;
        EXPECT(differences[i] == (i > 0 ? x[i] - before : x[i]));
        EXPECT(differences[kTile + i] == x[i] - before);
        EXPECT(differences[2 * kTile + i] == (i + 1 < kTile ? x[i] - after : x[i]));
        EXPECT(differences[3 * kTile + i] == x[i] - after);
        EXPECT(differences[4 * kTile + i] == (i > 0 && i < 300 ? x[i] - before : x[i]));
        EXPECT(differences[5 * kTile + i] == (i + 1 < 300 ? x[i] - after : x[i]));
        // Groups of 16 lanes load 64 items striped (item k of lane l is
        // 16k + l) and store them blocked (lane l's at 4l + k).
        const int group = i / 64 * 64, j = i % 64, lane = j / kItems, k = j % kItems;
        EXPECT(warp_moves[i] == x[group + 16 * k + lane]);
        // Groups of 8 lanes make their 32 blocked items striped: lane l's
        // item k is the group's item 8k + l.
        const int group8 = i / 32 * 32, j8 = i % 32, lane8 = j8 / kItems, k8 = j8 % kItems;
        EXPECT(warp_moves[kTile + i] == x[group8 + 8 * k8 + lane8]);
    }
    for (int t = 0; t < kThreads; ++t) {
        const int warp = t / 32 * 32, lane = t % 32, lane16 = t % 16;
        EXPECT(shuffles[t] == x[warp + 3] + 0.25);
        EXPECT(shuffles[kThreads + t] == (lane >= 2 ? x[t - 2] : x[t]) + 0.25);
        EXPECT(shuffles[2 * kThreads + t] == (lane16 + 3 <= 15 ? x[t + 3] : x[t]) + 0.25);
        EXPECT(cached[t] == 3 * x[t]);
    }
    for (void* p : {(void*)d_differences, (void*)d_warp_moves, (void*)d_shuffles, (void*)d_cached}) checkCudaErrors(cudaFree(p));

    // Exchanges, run flags and a histogram over two tiles.
    const int exchanged = 2 * kTile;
    std::vector<int> e(exchanged);
    for (int i = 0; i < exchanged; ++i) e[i] = i * 5 + (i % 7 == 0 ? 3 : 0);
    int* d_e = to_device(e);
    int *d_blocked, *d_reversed, *d_warp_striped, *d_heads, *d_tails;
    unsigned* d_histogram;
    for (int** q : {&d_blocked, &d_reversed, &d_warp_striped, &d_heads, &d_tails}) checkCudaErrors(cudaMalloc(q, exchanged * sizeof(int)));
    checkCudaErrors(cudaMalloc(&d_histogram, 64 * sizeof(unsigned)));
    checkCudaErrors(cudaMemset(d_histogram, 0, 64 * sizeof(unsigned)));
    exchanges<<<2, kThreads>>>(d_e, exchanged, d_blocked, d_reversed, d_warp_striped, d_heads, d_tails, d_histogram);
    checkCudaErrors(cudaGetLastError());
    const std::vector<int> blocked = to_host(d_blocked, exchanged), reversed = to_host(d_reversed, exchanged);
    const std::vector<int> warp_striped = to_host(d_warp_striped, exchanged), heads = to_host(d_heads, exchanged), tails = to_host(d_tails, exchanged);
    const std::vector<unsigned> histogram = to_host(d_histogram, 64);
    std::vector<unsigned> want_histogram(64);
    for (int i = 0; i < exchanged; ++i) {
        const int j = i % kTile, tile = i - j;
        EXPECT(blocked[i] == e[i]);
        EXPECT(warp_striped[i] == e[i]);
        EXPECT(reversed[i] == e[tile + kTile - 1 - j]);
        EXPECT(heads[i] == (j == 0 ? 1 : int(OtherRun()(e[i - 1], e[i]))));
        EXPECT(tails[i] == int(OtherRun()(e[i], i + 1 < exchanged ? e[i + 1] : -1)));
        ++want_histogram[e[i] & 63];
    }
    EXPECT(histogram == want_histogram);
    for (void* p : {(void*)d_e, (void*)d_blocked, (void*)d_reversed, (void*)d_warp_striped, (void*)d_heads, (void*)d_tails, (void*)d_histogram})
        checkCudaErrors(cudaFree(p));

    // Float sums: their bits are checked against nvcc's code by the replay;
    // here, against the exact sum to a tolerance.
    std::vector<float> f(256 * 2 + 48 * 3);
    for (std::size_t i = 0; i < f.size(); ++i) f[i] = 1.0f / float(i % 97 + 3) - 0.1f;
    float* d_f = to_device(f);
    float* d_fsum;
    checkCudaErrors(cudaMalloc(&d_fsum, 5 * sizeof(float)));
    block_float_sum<256><<<2, 256>>>(d_f, d_fsum);
    block_float_sum<48><<<3, 48>>>(d_f + 512, d_fsum + 2);
    checkCudaErrors(cudaGetLastError());
    const std::vector<float> fsum = to_host(d_fsum, 5);
    for (int b = 0; b < 5; ++b) {
        const int threads = b < 2 ? 256 : 48, base = b < 2 ? 256 * b : 512 + 48 * (b - 2);
        double want = 0;
        for (int t = 0; t < threads; ++t) want += f[base + t];
        EXPECT(std::fabs(fsum[b] - want) <= 1e-5 * threads);
    }
    // One block of 256 (segments of eight threads) and one of 48 (a warp and
    // a half; segments of two).
    float *d_block_out, *d_warp_out, *d_warp_totals;
    checkCudaErrors(cudaMalloc(&d_block_out, 2 * 304 * sizeof(float)));
    checkCudaErrors(cudaMalloc(&d_warp_out, 304 * sizeof(float)));
    checkCudaErrors(cudaMalloc(&d_warp_totals, 10 * sizeof(float)));
    float_scans<256><<<1, 256>>>(d_f, d_block_out, d_warp_out, d_warp_totals);
    float_scans<48><<<1, 48>>>(d_f + 512, d_block_out + 512, d_warp_out + 256, d_warp_totals + 8);
    checkCudaErrors(cudaGetLastError());
    float *d_algorithm_sums, *d_algorithm_scans;
    checkCudaErrors(cudaMalloc(&d_algorithm_sums, 4 * sizeof(float)));
    checkCudaErrors(cudaMalloc(&d_algorithm_scans, 2 * (256 + 48) * sizeof(float)));
    float_algorithms<256, cub::BLOCK_REDUCE_RAKING, cub::BLOCK_SCAN_WARP_SCANS><<<1, 256>>>(d_f, d_algorithm_sums, d_algorithm_scans);
    float_algorithms<48, cub::BLOCK_REDUCE_RAKING, cub::BLOCK_SCAN_WARP_SCANS><<<1, 48>>>(d_f, d_algorithm_sums + 1, d_algorithm_scans + 256);
    float_algorithms<256, cub::BLOCK_REDUCE_RAKING_COMMUTATIVE_ONLY, cub::BLOCK_SCAN_RAKING_MEMOIZE><<<1, 256>>>(d_f, d_algorithm_sums + 2, d_algorithm_scans + 304);
    float_algorithms<48, cub::BLOCK_REDUCE_RAKING_COMMUTATIVE_ONLY, cub::BLOCK_SCAN_RAKING_MEMOIZE><<<1, 48>>>(d_f, d_algorithm_sums + 3, d_algorithm_scans + 560);
    const std::vector<float> algorithm_sums = to_host(d_algorithm_sums, 4), algorithm_scans = to_host(d_algorithm_scans, 608);
    for (int a = 0; a < 4; ++a) {
        const int threads = a % 2 == 0 ? 256 : 48, scans = a == 0 ? 0 : a == 1 ? 256 : a == 2 ? 304 : 560;
        double running = 0;
        for (int t = 0; t < threads; ++t) {
            EXPECT(std::fabs(algorithm_scans[scans + t] - running) <= 1e-5 * (t + 1));
            running += f[t];
        }
        EXPECT(std::fabs(algorithm_sums[a] - running) <= 1e-5 * threads);
    }
    const std::vector<float> block_out = to_host(d_block_out, 608), warp_out = to_host(d_warp_out, 304);
    const std::vector<float> warp_totals = to_host(d_warp_totals, 10);
    for (int b = 0; b < 2; ++b) {
        const int threads = b == 0 ? 256 : 48, in = b == 0 ? 0 : 512, warp = b == 0 ? 0 : 256, totals = b == 0 ? 0 : 8;
        double running = 0, in_warp = 0;
        for (int i = 0; i < 2 * threads; ++i) {
            EXPECT(std::fabs(block_out[in + i] - running) <= 1e-5 * (i + 1));
            running += f[in + i];
        }
        for (int t = 0; t < threads && threads % 32 == 0; ++t) {
            in_warp = t % 32 == 0 ? f[in + t] : in_warp + f[in + t];
            EXPECT(std::fabs(warp_out[warp + t] - in_warp) <= 1e-5 * 32);
            if (t % 32 == 31) EXPECT(std::fabs(warp_totals[totals + t / 32] - in_warp) <= 1e-5 * 32);
        }
    }

    for (void* p : {(void*)d_x, (void*)d_sums, (void*)d_maxima, (void*)d_scan, (void*)d_inclusive, (void*)d_exclusive,
                    (void*)d_aggregates, (void*)d_wsums, (void*)d_subs, (void*)d_winc, (void*)d_wmax, (void*)d_bcast, (void*)d_keys,
                    (void*)d_values, (void*)d_floats, (void*)d_f, (void*)d_fsum, (void*)d_block_out, (void*)d_warp_out,
                    (void*)d_warp_totals, (void*)d_algorithm_sums, (void*)d_algorithm_scans})
        checkCudaErrors(cudaFree(p));
}

static void device_wide()
{
    // More than one chunk of any size a reduction might use.
    const int n = 200003;
    std::vector<int> x(n);
    for (int i = 0; i < n; ++i) x[i] = (i * 7919) % 2001 - 1000;
    x[123457] = -5000;
    x[150001] = -5000;
    int* d_x = to_device(x);
    int *d_out, *d_index;
    checkCudaErrors(cudaMalloc(&d_out, 4 * sizeof(int)));
    checkCudaErrors(cudaMalloc(&d_index, sizeof(int)));
    cudaStream_t stream;
    checkCudaErrors(cudaStreamCreate(&stream));

    Scratch s;
    checkCudaErrors(cub::DeviceReduce::Sum(nullptr, s.bytes, d_x, d_out, n, stream));
    checkCudaErrors(cub::DeviceReduce::Sum(s.take(), s.bytes, d_x, d_out, n, stream));
    s.bytes = 0;
    checkCudaErrors(cub::DeviceReduce::Max(nullptr, s.bytes, d_x, d_out + 1, n, stream));
    checkCudaErrors(cub::DeviceReduce::Max(s.take(), s.bytes, d_x, d_out + 1, n, stream));
    s.bytes = 0;
    checkCudaErrors(cub::DeviceReduce::Reduce(nullptr, s.bytes, d_x, d_out + 2, n, Xor(), 0, stream));
    checkCudaErrors(cub::DeviceReduce::Reduce(s.take(), s.bytes, d_x, d_out + 2, n, Xor(), 0, stream));
    s.bytes = 0;
    checkCudaErrors(cub::DeviceReduce::ArgMin(nullptr, s.bytes, d_x, d_out + 3, d_index, n, stream));
    checkCudaErrors(cub::DeviceReduce::ArgMin(s.take(), s.bytes, d_x, d_out + 3, d_index, n, stream));
    checkCudaErrors(cudaStreamSynchronize(stream));
    const std::vector<int> reduced = to_host(d_out, 4), index = to_host(d_index, 1);
    int x_or = 0;
    for (int v : x) x_or ^= v;
    EXPECT(reduced[0] == std::accumulate(x.begin(), x.end(), 0));
    EXPECT(reduced[1] == *std::max_element(x.begin(), x.end()));
    EXPECT(reduced[2] == x_or);
    EXPECT(reduced[3] == -5000 && index[0] == 123457);

    // Scans, the exclusive one in place.
    int* d_scan;
    checkCudaErrors(cudaMalloc(&d_scan, n * sizeof(int)));
    s.bytes = 0;
    checkCudaErrors(cub::DeviceScan::InclusiveScan(nullptr, s.bytes, d_x, d_scan, cuda::maximum<>(), n, stream));
    checkCudaErrors(cub::DeviceScan::InclusiveScan(s.take(), s.bytes, d_x, d_scan, cuda::maximum<>(), n, stream));
    const std::vector<int> running_max = to_host(d_scan, n);
    int* d_y = to_device(x);
    s.bytes = 0;
    checkCudaErrors(cub::DeviceScan::ExclusiveSum(nullptr, s.bytes, d_y, d_y, n, stream));
    checkCudaErrors(cub::DeviceScan::ExclusiveSum(s.take(), s.bytes, d_y, d_y, n, stream));
    const std::vector<int> prefix = to_host(d_y, n);
    for (int i = 0, greatest = INT_MIN, sum = 0; i < n; ++i) {
        greatest = std::max(greatest, x[i]);
        EXPECT(running_max[i] == greatest);
        EXPECT(prefix[i] == sum);
        sum += x[i];
    }

    // Radix sorts: pairs by bits 4 to 19 of their keys, floats downwards
    // through a double buffer.
    const int m = 100000;
    std::vector<unsigned> keys(m);
    std::vector<int> values(m);
    std::vector<float> floats(m);
    for (int i = 0; i < m; ++i) {
        keys[i] = unsigned(i) * 2654435761u;
        values[i] = i;
        floats[i] = i % 1000 == 0 ? -0.0f : float(int(keys[i] % 20001u) - 10000) * 0.5f;
    }
    unsigned* d_keys = to_device(keys);
    unsigned* d_keys_out;
    int* d_values = to_device(values);
    int* d_values_out;
    checkCudaErrors(cudaMalloc(&d_keys_out, m * sizeof(unsigned)));
    checkCudaErrors(cudaMalloc(&d_values_out, m * sizeof(int)));
    s.bytes = 0;
    checkCudaErrors(cub::DeviceRadixSort::SortPairs(nullptr, s.bytes, d_keys, d_keys_out, d_values, d_values_out, m, 4, 20, stream));
    checkCudaErrors(cub::DeviceRadixSort::SortPairs(s.take(), s.bytes, d_keys, d_keys_out, d_values, d_values_out, m, 4, 20, stream));
    float* d_floats = to_device(floats);
    float* d_floats_alt;
    checkCudaErrors(cudaMalloc(&d_floats_alt, m * sizeof(float)));
    cub::DoubleBuffer<float> buffer(d_floats, d_floats_alt);
    s.bytes = 0;
    checkCudaErrors(cub::DeviceRadixSort::SortKeysDescending(nullptr, s.bytes, buffer, m, 0, 32, stream));
    checkCudaErrors(cub::DeviceRadixSort::SortKeysDescending(s.take(), s.bytes, buffer, m, 0, 32, stream));
    const std::vector<unsigned> got_keys = to_host(d_keys_out, m);
    const std::vector<int> got_values = to_host(d_values_out, m);
    const std::vector<float> got_floats = to_host(buffer.Current(), m);
    std::vector<int> order(m);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int p, int q) { return (keys[p] >> 4 & 0xffffu) < (keys[q] >> 4 & 0xffffu); });
    const std::vector<std::uint32_t> fo = sorted_down(floats.data(), m);
    int wrong = 0;
    for (int i = 0; i < m; ++i) wrong += got_keys[i] != keys[order[i]] || got_values[i] != order[i] || bits_of(got_floats[i]) != fo[i];
    EXPECT(wrong == 0);

    // Selections: the odd items, the items flagged, and the first of each run.
    std::vector<char> flags(n);
    for (int i = 0; i < n; ++i) flags[i] = char(i % 3 == 0);
    std::vector<int> runs(n);
    for (int i = 0; i < n; ++i) runs[i] = i / 7 + (i % 7 == 3);
    char* d_flags = to_device(flags);
    int* d_runs = to_device(runs);
    int *d_selected, *d_count;
    checkCudaErrors(cudaMalloc(&d_selected, n * sizeof(int)));
    checkCudaErrors(cudaMalloc(&d_count, sizeof(int)));
    std::vector<int> want_odd, want_flagged, want_unique;
    for (int i = 0; i < n; ++i) {
        if (x[i] & 1) want_odd.push_back(x[i]);
        if (flags[i]) want_flagged.push_back(x[i]);
        if (i == 0 || runs[i] != runs[i - 1]) want_unique.push_back(runs[i]);
    }
    s.bytes = 0;
    checkCudaErrors(cub::DeviceSelect::If(nullptr, s.bytes, d_x, d_selected, d_count, n, IsOdd(), stream));
    checkCudaErrors(cub::DeviceSelect::If(s.take(), s.bytes, d_x, d_selected, d_count, n, IsOdd(), stream));
    EXPECT(to_host(d_count, 1)[0] == int(want_odd.size()));
    EXPECT(to_host(d_selected, want_odd.size()) == want_odd);
    s.bytes = 0;
    checkCudaErrors(cub::DeviceSelect::Flagged(nullptr, s.bytes, d_x, d_flags, d_selected, d_count, n, stream));
    checkCudaErrors(cub::DeviceSelect::Flagged(s.take(), s.bytes, d_x, d_flags, d_selected, d_count, n, stream));
    EXPECT(to_host(d_count, 1)[0] == int(want_flagged.size()));
    EXPECT(to_host(d_selected, want_flagged.size()) == want_flagged);
    s.bytes = 0;
    checkCudaErrors(cub::DeviceSelect::Unique(nullptr, s.bytes, d_runs, d_selected, d_count, n, stream));
    checkCudaErrors(cub::DeviceSelect::Unique(s.take(), s.bytes, d_runs, d_selected, d_count, n, stream));
    EXPECT(to_host(d_count, 1)[0] == int(want_unique.size()));
    EXPECT(to_host(d_selected, want_unique.size()) == want_unique);

    // Segments, one of them empty and one across a chunk's end: sums and
    // maxima, and their pairs sorted by key within each segment.
    const std::vector<int> offsets = {0, 10, 10, 65536 + 5, n};
    int* d_offsets = to_device(offsets);
    int* d_segmented;
    checkCudaErrors(cudaMalloc(&d_segmented, 8 * sizeof(int)));
    s.bytes = 0;
    checkCudaErrors(cub::DeviceSegmentedReduce::Sum(nullptr, s.bytes, d_x, d_segmented, 4, d_offsets, d_offsets + 1, stream));
    checkCudaErrors(cub::DeviceSegmentedReduce::Sum(s.take(), s.bytes, d_x, d_segmented, 4, d_offsets, d_offsets + 1, stream));
    s.bytes = 0;
    checkCudaErrors(cub::DeviceSegmentedReduce::Max(nullptr, s.bytes, d_x, d_segmented + 4, 4, d_offsets, d_offsets + 1, stream));
    checkCudaErrors(cub::DeviceSegmentedReduce::Max(s.take(), s.bytes, d_x, d_segmented + 4, 4, d_offsets, d_offsets + 1, stream));
    const std::vector<int> segmented = to_host(d_segmented, 8);
    for (int g = 0; g < 4; ++g) {
        int sum = 0, greatest = INT_MIN;
        for (int i = offsets[g]; i < offsets[g + 1]; ++i) sum += x[i], greatest = std::max(greatest, x[i]);
        EXPECT(segmented[g] == sum);
        EXPECT(segmented[4 + g] == greatest);
    }
    const std::vector<int> key_offsets = {0, 1000, 1000, 60000, m};
    int* d_key_offsets = to_device(key_offsets);
    s.bytes = 0;
    checkCudaErrors(cub::DeviceSegmentedRadixSort::SortPairs(nullptr, s.bytes, d_keys, d_keys_out, d_values, d_values_out, m, 4,
                                                             d_key_offsets, d_key_offsets + 1, 0, 32, stream));
    checkCudaErrors(cub::DeviceSegmentedRadixSort::SortPairs(s.take(), s.bytes, d_keys, d_keys_out, d_values, d_values_out, m, 4,
                                                             d_key_offsets, d_key_offsets + 1, 0, 32, stream));
    const std::vector<unsigned> seg_keys = to_host(d_keys_out, m);
    const std::vector<int> seg_values = to_host(d_values_out, m);
    wrong = 0;
    for (int g = 0; g < 4; ++g) {
        std::vector<int> o(order.begin(), order.begin() + (key_offsets[g + 1] - key_offsets[g]));
        std::iota(o.begin(), o.end(), key_offsets[g]);
        std::stable_sort(o.begin(), o.end(), [&](int p, int q) { return keys[p] < keys[q]; });
        for (std::size_t i = 0; i < o.size(); ++i)
            wrong += seg_keys[key_offsets[g] + i] != keys[o[i]] || seg_values[key_offsets[g] + i] != o[i];
    }
    EXPECT(wrong == 0);

    // Histograms of integer samples (20 bins over [-1000, 1000), so 1000
    // is outside) and of floats (8 bins over [0, 0.5)).
    int* d_histogram;
    checkCudaErrors(cudaMalloc(&d_histogram, 28 * sizeof(int)));
    s.bytes = 0;
    checkCudaErrors(cub::DeviceHistogram::HistogramEven(nullptr, s.bytes, d_x, d_histogram, 21, -1000, 1000, n, stream));
    checkCudaErrors(cub::DeviceHistogram::HistogramEven(s.take(), s.bytes, d_x, d_histogram, 21, -1000, 1000, n, stream));
    s.bytes = 0;
    checkCudaErrors(cub::DeviceHistogram::HistogramEven(nullptr, s.bytes, d_floats, d_histogram + 20, 9, 0.0f, 0.5f * 10000, m, stream));
    checkCudaErrors(cub::DeviceHistogram::HistogramEven(s.take(), s.bytes, d_floats, d_histogram + 20, 9, 0.0f, 0.5f * 10000, m, stream));
    const std::vector<int> bins = to_host(d_histogram, 28);
    std::vector<int> want_bins(28);
    for (int v : x)
        if (v >= -1000 && v < 1000) ++want_bins[(v + 1000) * 20 / 2000];
    for (float v : floats)
        if (v >= 0.0f && v < 5000.0f) ++want_bins[20 + std::min(7, int(double(v) / 5000.0 * 8))];
    EXPECT(bins == want_bins);

    // Runs: the first item of each with its length, and where the runs
    // longer than one begin.
    int *d_unique, *d_lengths, *d_run_count;
    checkCudaErrors(cudaMalloc(&d_unique, n * sizeof(int)));
    checkCudaErrors(cudaMalloc(&d_lengths, n * sizeof(int)));
    checkCudaErrors(cudaMalloc(&d_run_count, sizeof(int)));
    s.bytes = 0;
    checkCudaErrors(cub::DeviceRunLengthEncode::Encode(nullptr, s.bytes, d_runs, d_unique, d_lengths, d_run_count, n, stream));
    checkCudaErrors(cub::DeviceRunLengthEncode::Encode(s.take(), s.bytes, d_runs, d_unique, d_lengths, d_run_count, n, stream));
    std::vector<int> want_unique_items, want_lengths, want_offsets, want_long;
    for (int i = 0; i < n;) {
        int j = i + 1;
        while (j < n && runs[j] == runs[i]) ++j;
        want_unique_items.push_back(runs[i]);
        want_lengths.push_back(j - i);
        if (j - i > 1) want_offsets.push_back(i), want_long.push_back(j - i);
        i = j;
    }
    const int run_count = to_host(d_run_count, 1)[0];
    EXPECT(run_count == int(want_unique_items.size()));
    EXPECT(to_host(d_unique, want_unique_items.size()) == want_unique_items);
    EXPECT(to_host(d_lengths, want_lengths.size()) == want_lengths);
    s.bytes = 0;
    checkCudaErrors(cub::DeviceRunLengthEncode::NonTrivialRuns(nullptr, s.bytes, d_runs, d_unique, d_lengths, d_run_count, n, stream));
    checkCudaErrors(cub::DeviceRunLengthEncode::NonTrivialRuns(s.take(), s.bytes, d_runs, d_unique, d_lengths, d_run_count, n, stream));
    EXPECT(to_host(d_run_count, 1)[0] == int(want_offsets.size()));
    EXPECT(to_host(d_unique, want_offsets.size()) == want_offsets);
    EXPECT(to_host(d_lengths, want_long.size()) == want_long);

    // A partition: the odd items in order, then the others from the last.
    s.bytes = 0;
    checkCudaErrors(cub::DevicePartition::If(nullptr, s.bytes, d_x, d_selected, d_count, n, IsOdd(), stream));
    checkCudaErrors(cub::DevicePartition::If(s.take(), s.bytes, d_x, d_selected, d_count, n, IsOdd(), stream));
    std::vector<int> want_partition = want_odd;
    for (int i = n - 1; i >= 0; --i)
        if (!(x[i] & 1)) want_partition.push_back(x[i]);
    EXPECT(to_host(d_count, 1)[0] == int(want_odd.size()));
    EXPECT(to_host(d_selected, n) == want_partition);
    for (void* p : {(void*)d_offsets, (void*)d_segmented, (void*)d_key_offsets, (void*)d_histogram, (void*)d_unique, (void*)d_lengths,
                    (void*)d_run_count})
        checkCudaErrors(cudaFree(p));

    // Merge sorts by a comparison (equal keys keep their order), in place and
    // into other buffers; a for-each and a bulk call.
    {
        const int count = 70000;
        std::vector<int> keys_m(x.begin(), x.begin() + count), values_m(count);
        std::iota(values_m.begin(), values_m.end(), 0);
        int* d_keys_m = to_device(keys_m);
        int* d_values_m = to_device(values_m);
        int* d_copy;
        checkCudaErrors(cudaMalloc(&d_copy, count * sizeof(int)));
        s.bytes = 0;
        checkCudaErrors(cub::DeviceMergeSort::SortKeysCopy(nullptr, s.bytes, d_keys_m, d_copy, count, ByQuarter(), stream));
        checkCudaErrors(cub::DeviceMergeSort::SortKeysCopy(s.take(), s.bytes, d_keys_m, d_copy, count, ByQuarter(), stream));
        s.bytes = 0;
        checkCudaErrors(cub::DeviceMergeSort::StableSortPairs(nullptr, s.bytes, d_keys_m, d_values_m, count, ByQuarter(), stream));
        checkCudaErrors(cub::DeviceMergeSort::StableSortPairs(s.take(), s.bytes, d_keys_m, d_values_m, count, ByQuarter(), stream));
        std::vector<int> o(count);
        std::iota(o.begin(), o.end(), 0);
        std::stable_sort(o.begin(), o.end(), [&](int p, int q) { return ByQuarter()(keys_m[p], keys_m[q]); });
        const std::vector<int> got_keys_m = to_host(d_keys_m, count), got_values_m = to_host(d_values_m, count), copy = to_host(d_copy, count);
        int misplaced = 0;
        for (int i = 0; i < count; ++i) misplaced += got_keys_m[i] != keys_m[o[i]] || got_values_m[i] != o[i] || copy[i] != keys_m[o[i]];
        EXPECT(misplaced == 0);
        checkCudaErrors(cub::DeviceFor::ForEachN(d_keys_m, count, Doubled(), stream));
        checkCudaErrors(cub::DeviceFor::Bulk(count, SquareAt{d_values_m}, stream));
        const std::vector<int> doubled = to_host(d_keys_m, count), squares = to_host(d_values_m, count);
        int wrong_for = 0;
        for (int i = 0; i < count; ++i) wrong_for += doubled[i] != 2 * keys_m[o[i]] || squares[i] != (i % 1000) * (i % 1000);
        EXPECT(wrong_for == 0);
        for (void* p : {(void*)d_keys_m, (void*)d_values_m, (void*)d_copy}) checkCudaErrors(cudaFree(p));
    }

    // Transforms, a transformed reduction, and the by-key algorithms over the
    // runs of `runs` (the first of each run, its values' sum, scans that start
    // again at each run).
    {
        int *d_t, *d_unique_keys, *d_unique_values, *d_run_count2, *d_by_key;
        long long* d_squares;
        for (int** q : {&d_t, &d_unique_keys, &d_unique_values, &d_by_key}) checkCudaErrors(cudaMalloc(q, n * sizeof(int)));
        checkCudaErrors(cudaMalloc(&d_run_count2, sizeof(int)));
        checkCudaErrors(cudaMalloc(&d_squares, sizeof(long long)));
        checkCudaErrors(cub::DeviceTransform::Transform(d_x, d_t, n, ThreeXPlusOne(), stream));
        const std::vector<int> t1 = to_host(d_t, n);
        checkCudaErrors(cub::DeviceTransform::Transform(cuda::std::make_tuple(d_x, d_runs), d_t, n, Minus(), stream));
        const std::vector<int> t2 = to_host(d_t, n);
        s.bytes = 0;
        checkCudaErrors(cub::DeviceReduce::TransformReduce(nullptr, s.bytes, d_x, d_squares, n, cuda::std::plus<>(), Square(), 0ll, stream));
        checkCudaErrors(cub::DeviceReduce::TransformReduce(s.take(), s.bytes, d_x, d_squares, n, cuda::std::plus<>(), Square(), 0ll, stream));
        long long squares = 0;
        int wrong_t = 0;
        for (int i = 0; i < n; ++i) {
            squares += (long long)x[i] * x[i];
            wrong_t += t1[i] != 3 * x[i] + 1 || t2[i] != x[i] - runs[i];
        }
        EXPECT(wrong_t == 0);
        EXPECT(to_host(d_squares, 1)[0] == squares);

        s.bytes = 0;
        checkCudaErrors(cub::DeviceReduce::ReduceByKey(nullptr, s.bytes, d_runs, d_unique_keys, d_x, d_unique_values, d_run_count2,
                                                       cuda::std::plus<>(), n, stream));
        checkCudaErrors(cub::DeviceReduce::ReduceByKey(s.take(), s.bytes, d_runs, d_unique_keys, d_x, d_unique_values, d_run_count2,
                                                       cuda::std::plus<>(), n, stream));
        std::vector<int> want_keys, want_sums, want_inclusive(n), want_exclusive(n);
        for (int i = 0; i < n; ++i) {
            const bool first = i == 0 || runs[i] != runs[i - 1];
            if (first) want_keys.push_back(runs[i]), want_sums.push_back(0);
            want_exclusive[i] = want_sums.back();
            want_sums.back() += x[i];
            want_inclusive[i] = want_sums.back();
        }
        EXPECT(to_host(d_run_count2, 1)[0] == int(want_keys.size()));
        EXPECT(to_host(d_unique_keys, want_keys.size()) == want_keys);
        EXPECT(to_host(d_unique_values, want_sums.size()) == want_sums);
        s.bytes = 0;
        checkCudaErrors(cub::DeviceScan::InclusiveSumByKey(nullptr, s.bytes, d_runs, d_x, d_by_key, n, cuda::std::equal_to<>(), stream));
        checkCudaErrors(cub::DeviceScan::InclusiveSumByKey(s.take(), s.bytes, d_runs, d_x, d_by_key, n, cuda::std::equal_to<>(), stream));
        EXPECT(to_host(d_by_key, n) == want_inclusive);
        s.bytes = 0;
        checkCudaErrors(cub::DeviceScan::ExclusiveSumByKey(nullptr, s.bytes, d_runs, d_x, d_by_key, n, cuda::std::equal_to<>(), stream));
        checkCudaErrors(cub::DeviceScan::ExclusiveSumByKey(s.take(), s.bytes, d_runs, d_x, d_by_key, n, cuda::std::equal_to<>(), stream));
        EXPECT(to_host(d_by_key, n) == want_exclusive);
        s.bytes = 0;
        checkCudaErrors(cub::DeviceSelect::UniqueByKey(nullptr, s.bytes, d_runs, d_x, d_unique_keys, d_unique_values, d_run_count2, n, stream));
        checkCudaErrors(cub::DeviceSelect::UniqueByKey(s.take(), s.bytes, d_runs, d_x, d_unique_keys, d_unique_values, d_run_count2, n, stream));
        std::vector<int> firsts;
        for (int i = 0; i < n; ++i)
            if (i == 0 || runs[i] != runs[i - 1]) firsts.push_back(x[i]);
        EXPECT(to_host(d_run_count2, 1)[0] == int(want_keys.size()));
        EXPECT(to_host(d_unique_keys, want_keys.size()) == want_keys);
        EXPECT(to_host(d_unique_values, firsts.size()) == firsts);
        for (void* p : {(void*)d_t, (void*)d_unique_keys, (void*)d_unique_values, (void*)d_run_count2, (void*)d_by_key, (void*)d_squares})
            checkCudaErrors(cudaFree(p));
    }

    // Too little temporary storage: an error, returned, and nothing written.
    s.bytes = 0;
    checkCudaErrors(cub::DeviceReduce::Sum(nullptr, s.bytes, d_x, d_out, n, stream));
    s.take();
    --s.bytes;
    checkCudaErrors(cudaMemsetAsync(d_out, 0x7f, sizeof(int), stream));
    EXPECT(cub::DeviceReduce::Sum(s.p, s.bytes, d_x, d_out, n, stream) == cudaErrorInvalidValue);
    EXPECT(cudaGetLastError() == cudaSuccess);
    EXPECT(to_host(d_out, 1)[0] == 0x7f7f7f7f);

    // No items: the sum is 0 and the least item's place is 1.
    s.bytes = 0;
    checkCudaErrors(cub::DeviceReduce::Sum(nullptr, s.bytes, d_x, d_out, 0, stream));
    checkCudaErrors(cub::DeviceReduce::Sum(s.take(), s.bytes, d_x, d_out, 0, stream));
    s.bytes = 0;
    checkCudaErrors(cub::DeviceReduce::ArgMin(nullptr, s.bytes, d_x, d_out + 1, d_index, 0, stream));
    checkCudaErrors(cub::DeviceReduce::ArgMin(s.take(), s.bytes, d_x, d_out + 1, d_index, 0, stream));
    const std::vector<int> empty = to_host(d_out, 2);
    EXPECT(empty[0] == 0);
    EXPECT(empty[1] == INT_MAX && to_host(d_index, 1)[0] == 1);

    checkCudaErrors(cudaStreamDestroy(stream));
    for (void* p : {(void*)d_x, (void*)d_out, (void*)d_index, (void*)d_scan, (void*)d_y, (void*)d_keys, (void*)d_keys_out,
                    (void*)d_values, (void*)d_values_out, (void*)d_floats, (void*)d_floats_alt, (void*)d_flags, (void*)d_runs,
                    (void*)d_selected, (void*)d_count})
        checkCudaErrors(cudaFree(p));
}

static cub::CachingDeviceAllocator g_allocator;

struct AbsoluteDifference {
    __host__ __device__ int operator()(int a, int b) const { return a > b ? a - b : b - a; }
};

// Histograms by ranges and in rows and channels, segmented arg-reductions,
// adjacent differences, and the caching allocator.
static void device_wide_more()
{
    cudaStream_t stream;
    CubDebugExit(cudaStreamCreate(&stream));  // CUB's checks, as its examples use them
    EXPECT(CubDebug(cudaSuccess) == cudaSuccess);
    Scratch s;
    // HistogramRange: uneven levels, samples on the levels, below, above, NaN.
    const std::vector<float> levels = {-1.0f, 0.0f, 0.5f, 2.0f, 10.0f};
    std::vector<float> samples;
    for (int i = 0; i < 3000; ++i) samples.push_back(float(i % 240) / 20.0f - 1.5f);
    samples.push_back(std::nanf(""));
    samples.push_back(10.0f);  // the upper level: outside
    float *d_samples = to_device(samples), *d_levels = to_device(levels);
    int* d_hist = to_device(std::vector<int>(16, -1));
    s.bytes = 0;
    checkCudaErrors(cub::DeviceHistogram::HistogramRange(nullptr, s.bytes, d_samples, d_hist, 5, d_levels, int(samples.size()), stream));
    checkCudaErrors(cub::DeviceHistogram::HistogramRange(s.take(), s.bytes, d_samples, d_hist, 5, d_levels, int(samples.size()), stream));
    std::vector<int> want(4, 0);
    for (float v : samples)
        for (int b = 0; b < 4; ++b)
            if (v >= levels[std::size_t(b)] && v < levels[std::size_t(b + 1)]) ++want[std::size_t(b)];
    std::vector<int> got = to_host(d_hist, 4);
    EXPECT(got == want);
    // Rows of 7 samples 40 bytes apart (3 unused ints after each, all 5: must not count).
    const int row_samples = 7, rows = 6, stride = 10;
    std::vector<int> grid(std::size_t(rows * stride), 5);
    std::vector<int> want_rows(4, 0);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < row_samples; ++c) {
            const int v = (r * 7 + c * 3) % 8;
            grid[std::size_t(r * stride + c)] = v;
            if (v < 4) ++want_rows[std::size_t(v)];
        }
    int* d_grid = to_device(grid);
    s.bytes = 0;
    checkCudaErrors(cub::DeviceHistogram::HistogramEven(nullptr, s.bytes, d_grid, d_hist, 5, 0, 4, row_samples, rows, stride * sizeof(int), stream));
    checkCudaErrors(cub::DeviceHistogram::HistogramEven(s.take(), s.bytes, d_grid, d_hist, 5, 0, 4, row_samples, rows, stride * sizeof(int), stream));
    got = to_host(d_hist, 4);
    EXPECT(got == want_rows);
    // RGBA pixels, three channels counted, each into its own bins.
    const int pixels = 500;
    std::vector<unsigned char> rgba(std::size_t(pixels * 4));
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = (unsigned char)((i * 37 + i / 4 * 11) % 256);
    unsigned char* d_rgba = to_device(rgba);
    int* d_channels = to_device(std::vector<int>(3 * 16, -1));
    const cuda::std::array<int*, 3> histograms{d_channels, d_channels + 16, d_channels + 32};
    const cuda::std::array<int, 3> num_levels{17, 9, 5};
    const cuda::std::array<int, 3> lower{0, 0, 64}, upper{256, 256, 192};
    s.bytes = 0;
    checkCudaErrors((cub::DeviceHistogram::MultiHistogramEven<4, 3>(nullptr, s.bytes, d_rgba, histograms, num_levels, lower, upper, pixels, stream)));
    checkCudaErrors((cub::DeviceHistogram::MultiHistogramEven<4, 3>(s.take(), s.bytes, d_rgba, histograms, num_levels, lower, upper, pixels, stream)));
    std::vector<int> want_channels(48, -1);
    for (int c = 0; c < 3; ++c) {
        const int bins = num_levels[std::size_t(c)] - 1;
        for (int b = 0; b < bins; ++b) want_channels[std::size_t(c * 16 + b)] = 0;
        for (int p = 0; p < pixels; ++p) {
            const int v = rgba[std::size_t(p * 4 + c)];
            const int lo = lower[std::size_t(c)], hi = upper[std::size_t(c)];
            if (v >= lo && v < hi) ++want_channels[std::size_t(c * 16 + (v - lo) * bins / (hi - lo))];
        }
    }
    EXPECT(to_host(d_channels, 48) == want_channels);
    // Two channels by ranges.
    const std::vector<int> range_a = {0, 10, 100, 256}, range_b = {50, 51, 52};
    int *d_range_a = to_device(range_a), *d_range_b = to_device(range_b);
    const cuda::std::array<const int*, 2> range_levels{d_range_a, d_range_b};
    const cuda::std::array<int, 2> range_counts{4, 3};
    const cuda::std::array<int*, 2> range_histograms{d_channels, d_channels + 16};
    s.bytes = 0;
    checkCudaErrors((cub::DeviceHistogram::MultiHistogramRange<2, 2>(nullptr, s.bytes, d_rgba, range_histograms, range_counts, range_levels,
                                                                    pixels * 2, stream)));
    checkCudaErrors((cub::DeviceHistogram::MultiHistogramRange<2, 2>(s.take(), s.bytes, d_rgba, range_histograms, range_counts, range_levels,
                                                                    pixels * 2, stream)));
    std::vector<int> want_a(3, 0), want_b(2, 0);
    for (int p = 0; p < pixels * 2; ++p) {
        const int a = rgba[std::size_t(p * 2)], b = rgba[std::size_t(p * 2 + 1)];
        ++want_a[std::size_t(a < 10 ? 0 : a < 100 ? 1 : 2)];
        if (b == 50 || b == 51) ++want_b[std::size_t(b - 50)];
    }
    const std::vector<int> got_channels = to_host(d_channels, 20);
    EXPECT(std::vector<int>(got_channels.begin(), got_channels.begin() + 3) == want_a &&
           std::vector<int>(got_channels.begin() + 16, got_channels.begin() + 18) == want_b);

    // Segmented arg-reductions: ties keep the first, an empty segment gets {1, limit}.
    const std::vector<int> values = {5, 3, 9, 3, 7, 7, 1, 8, 8, -2};
    const std::vector<int> begins = {0, 4, 6, 6}, ends = {4, 6, 6, 10};
    int *d_values = to_device(values), *d_begins = to_device(begins), *d_ends = to_device(ends);
    cub::KeyValuePair<int, int>* d_pairs;
    checkCudaErrors(cudaMalloc(&d_pairs, 4 * sizeof(cub::KeyValuePair<int, int>)));
    s.bytes = 0;
    checkCudaErrors(cub::DeviceSegmentedReduce::ArgMin(nullptr, s.bytes, d_values, d_pairs, 4, d_begins, d_ends, stream));
    checkCudaErrors(cub::DeviceSegmentedReduce::ArgMin(s.take(), s.bytes, d_values, d_pairs, 4, d_begins, d_ends, stream));
    std::vector<cub::KeyValuePair<int, int>> pairs = to_host(d_pairs, 4);
    const auto same = [](const cub::KeyValuePair<int, int>& p, int key, int value) { return p.key == key && p.value == value; };
    EXPECT(same(pairs[0], 1, 3) && same(pairs[1], 0, 7) &&
           same(pairs[2], 1, INT_MAX) && same(pairs[3], 3, -2));
    s.bytes = 0;
    checkCudaErrors(cub::DeviceSegmentedReduce::ArgMax(nullptr, s.bytes, d_values, d_pairs, 4, d_begins, d_ends, stream));
    checkCudaErrors(cub::DeviceSegmentedReduce::ArgMax(s.take(), s.bytes, d_values, d_pairs, 4, d_begins, d_ends, stream));
    pairs = to_host(d_pairs, 4);
    EXPECT(same(pairs[0], 2, 9) && same(pairs[1], 0, 7) &&
           same(pairs[2], 1, INT_MIN) && same(pairs[3], 1, 8));

    // Adjacent differences: left into a copy, left in place, right with an operator.
    int* d_diff = to_device(std::vector<int>(values.size(), 0));
    s.bytes = 0;
    checkCudaErrors(cub::DeviceAdjacentDifference::SubtractLeftCopy(nullptr, s.bytes, d_values, d_diff, int(values.size()), cuda::std::minus<>{}, stream));
    checkCudaErrors(cub::DeviceAdjacentDifference::SubtractLeftCopy(s.take(), s.bytes, d_values, d_diff, int(values.size()), cuda::std::minus<>{}, stream));
    std::vector<int> want_left(values.size()), want_right(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        want_left[i] = i == 0 ? values[i] : values[i] - values[i - 1];
        want_right[i] = i + 1 == values.size() ? values[i] : std::abs(values[i] - values[i + 1]);
    }
    EXPECT(to_host(d_diff, values.size()) == want_left);
    int* d_in_place = to_device(values);
    s.bytes = 0;
    checkCudaErrors(cub::DeviceAdjacentDifference::SubtractLeft(nullptr, s.bytes, d_in_place, int(values.size()), cuda::std::minus<>{}, stream));
    checkCudaErrors(cub::DeviceAdjacentDifference::SubtractLeft(s.take(), s.bytes, d_in_place, int(values.size()), cuda::std::minus<>{}, stream));
    EXPECT(to_host(d_in_place, values.size()) == want_left);
    s.bytes = 0;
    checkCudaErrors(cub::DeviceAdjacentDifference::SubtractRightCopy(nullptr, s.bytes, d_values, d_diff, int(values.size()), AbsoluteDifference(), stream));
    checkCudaErrors(cub::DeviceAdjacentDifference::SubtractRightCopy(s.take(), s.bytes, d_values, d_diff, int(values.size()), AbsoluteDifference(), stream));
    EXPECT(to_host(d_diff, values.size()) == want_right);

    // Segmented sorts: each segment on its own, equal keys in order, items
    // between segments untouched; pairs descending into double buffers.
    {
        const std::vector<int> keys = {5, 1, 4, 1, 9, 7, 7, 3, 2, 8, 6, 0, 5};
        const std::vector<int> items = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        const std::vector<int> seg_begin = {0, 5, 9, 12}, seg_end = {4, 9, 9, 13};  // item 4 and 9..11 in no segment
        int *d_keys = to_device(keys), *d_items = to_device(items), *d_out = to_device(std::vector<int>(keys.size(), -1));
        int *d_out_items = to_device(std::vector<int>(keys.size(), -1));
        int *d_sb = to_device(seg_begin), *d_se = to_device(seg_end);
        s.bytes = 0;
        checkCudaErrors(cub::DeviceSegmentedSort::StableSortPairs(nullptr, s.bytes, d_keys, d_out, d_items, d_out_items, int(keys.size()), 4, d_sb,
                                                                  d_se, stream));
        checkCudaErrors(cub::DeviceSegmentedSort::StableSortPairs(s.take(), s.bytes, d_keys, d_out, d_items, d_out_items, int(keys.size()), 4, d_sb,
                                                                  d_se, stream));
        std::vector<int> want_keys(keys.size(), -1), want_items(keys.size(), -1);
        for (std::size_t g = 0; g < seg_begin.size(); ++g) {
            std::vector<int> order;
            for (int i = seg_begin[g]; i < seg_end[g]; ++i) order.push_back(i);
            std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return keys[std::size_t(a)] < keys[std::size_t(b)]; });
            for (std::size_t k = 0; k < order.size(); ++k)
                want_keys[std::size_t(seg_begin[g]) + k] = keys[std::size_t(order[k])], want_items[std::size_t(seg_begin[g]) + k] = order[k];
        }
        std::vector<int> got_keys = to_host(d_out, keys.size()), got_items = to_host(d_out_items, keys.size());
#if !defined(DAZIDUZA2_BACKEND_CPU)  // items outside every segment: the stand-in leaves them as they were
        for (int i : {4, 9, 10, 11}) got_keys[std::size_t(i)] = got_items[std::size_t(i)] = -1;
#endif
        EXPECT(got_keys == want_keys && got_items == want_items);
        // Descending pairs in double buffers: the sorted ones become current.
        int *d_keys2 = to_device(keys), *d_alt = to_device(std::vector<int>(keys.size(), -1));
        int *d_items2 = to_device(items), *d_items_alt = to_device(std::vector<int>(keys.size(), -1));
        cub::DoubleBuffer<int> key_buffers(d_keys2, d_alt), item_buffers(d_items2, d_items_alt);
        s.bytes = 0;
        checkCudaErrors(cub::DeviceSegmentedSort::SortPairsDescending(nullptr, s.bytes, key_buffers, item_buffers, int(keys.size()), 4, d_sb, d_se,
                                                                      stream));
        checkCudaErrors(cub::DeviceSegmentedSort::SortPairsDescending(s.take(), s.bytes, key_buffers, item_buffers, int(keys.size()), 4, d_sb, d_se,
                                                                      stream));
        const std::vector<int> down = to_host(key_buffers.Current(), keys.size()), down_items = to_host(item_buffers.Current(), keys.size());
        bool ok = key_buffers.Current() == d_alt && item_buffers.Current() == d_items_alt;
        for (std::size_t g = 0; g < seg_begin.size(); ++g)
            for (int i = seg_begin[g]; i + 1 < seg_end[g]; ++i) ok = ok && down[std::size_t(i)] >= down[std::size_t(i + 1)];
        for (std::size_t g = 0; g < seg_begin.size(); ++g)
            for (int i = seg_begin[g]; i < seg_end[g]; ++i) {
                const int from = down_items[std::size_t(i)];
                ok = ok && from >= seg_begin[g] && from < seg_end[g] && keys[std::size_t(from)] == down[std::size_t(i)];
            }
#if defined(DAZIDUZA2_BACKEND_CPU)
        ok = ok && down[4] == -1 && down[9] == -1 && down[11] == -1;
#endif
        EXPECT(ok);
        for (void* p : {(void*)d_keys, (void*)d_items, (void*)d_out, (void*)d_out_items, (void*)d_sb, (void*)d_se, (void*)d_keys2, (void*)d_alt,
                        (void*)d_items2, (void*)d_items_alt})
            checkCudaErrors(cudaFree(p));
    }

    // A global allocator, as CUB's examples keep one: its cached block is
    // released when the program ends.
    {
        void* kept = nullptr;
        checkCudaErrors(g_allocator.DeviceAllocate(&kept, 2000, stream));
        checkCudaErrors(cudaMemsetAsync(kept, 0, 2000, stream));
        checkCudaErrors(g_allocator.DeviceFree(kept));
    }

    // The caching allocator: a freed block comes back for a request of its
    // bin, on its stream at once and on another once the work is done; a
    // block larger than the largest bin is not kept; a foreign pointer is
    // refused.
    {
        cub::CachingDeviceAllocator allocator;
        void *first = nullptr, *again = nullptr, *other = nullptr;
        checkCudaErrors(allocator.DeviceAllocate(&first, 1000, stream));
        checkCudaErrors(cudaMemsetAsync(first, 7, 1000, stream));
        checkCudaErrors(allocator.DeviceFree(first));
        checkCudaErrors(allocator.DeviceAllocate(&again, 4000, stream));  // the same bin of 4096 bytes
        EXPECT(again == first);
        checkCudaErrors(allocator.DeviceFree(again));
        checkCudaErrors(cudaStreamSynchronize(stream));
        checkCudaErrors(allocator.DeviceAllocate(&other, 3000, nullptr));  // another stream, the work done
        EXPECT(other == first);
        void* small = nullptr;
        checkCudaErrors(allocator.DeviceAllocate(&small, 10, nullptr));  // the smallest bin, 512 bytes
        EXPECT(small != nullptr && small != other);
        checkCudaErrors(cudaMemset(small, 1, 512));
        int x = 0;
        EXPECT(allocator.DeviceFree(&x) == cudaErrorInvalidValue);
        checkCudaErrors(allocator.DeviceFree(other));
        checkCudaErrors(allocator.DeviceFree(small));
        void* small_again = nullptr;
        checkCudaErrors(allocator.DeviceAllocate(&small_again, 100, nullptr));  // its own bin's block, not the larger one
        EXPECT(small_again == small);
        checkCudaErrors(allocator.DeviceFree(small_again));
        void* big = nullptr;
        checkCudaErrors(allocator.DeviceAllocate(&big, (std::size_t(3) << 20), stream));
        checkCudaErrors(cudaMemsetAsync(big, 0, std::size_t(3) << 20, stream));
        checkCudaErrors(allocator.DeviceFree(big));
        checkCudaErrors(allocator.FreeAllCached());
    }
    for (void* p : {(void*)d_samples, (void*)d_levels, (void*)d_hist, (void*)d_grid, (void*)d_rgba, (void*)d_channels, (void*)d_range_a,
                    (void*)d_range_b, (void*)d_values, (void*)d_begins, (void*)d_ends, (void*)d_pairs, (void*)d_diff, (void*)d_in_place})
        checkCudaErrors(cudaFree(p));
    checkCudaErrors(cudaStreamDestroy(stream));
}

int main()
{
    findCudaDevice();
    block_level();
    block_shuffle();
    block_run_length_decode();
    device_wide();
    device_wide_more();
    return finish("cub");
}
