// The buffer drivers: each checks its arguments, chooses the launch shape,
// makes its scratch storage, launches one kernel of buffers/kernels.hpp and
// reports its errors; the host finishes the reductions in slot order.
#include <daziduza2/launch.hpp>
#include <daziduza2/qelcuarray_dops.hpp>

#include "buffers/kernels.hpp"
#include "device_errors.hpp"
#include "device_memory.hpp"

#include <cmath>
#include <ctime>
#include <limits>
#include <new>
#include <vector>

namespace davorav {

namespace {

using detail::device_array;
using detail::host_array;
using detail::print_driver_error;
using detail::report_allocation_failure;
using detail::report_launch;

// Threads per block for the reductions: sqrt(n / per_slot) in float, 1 .. 512.
int reduction_threads(int n, int per_slot)
{
    const int b = int(std::sqrt(float(n / per_slot)));
    return b < 1 ? 1 : (b > 512 ? 512 : b);
}

}  // namespace

template <class T>
void dbuff_setall(T* buff, int n, T value, int nblocks, int nthreads)
{
    if (buff == nullptr || n <= 0) return;
    launch(dbuff_setall_kf<T>, dim3(unsigned(nblocks)), dim3(unsigned(nthreads)), buff, n, value);
    report_launch("dbuff_setall");
}

template <class T>
T dbuff_sum(T* buff, int n)
{
    if (buff == nullptr || n <= 0) return T(0);
    const int blocks = n > 100 ? 10 : 1;
    const int threads = n > 100 ? reduction_threads(n, 10) : 1;
    const int slots = blocks * threads;
    std::vector<T> host(slots);
    device_array<T> device(slots);
    if (!device.ok()) {
        report_allocation_failure("dbuff_sum");
        return T(0);
    }
    launch(dbuff_sum_kf<T>, dim3(blocks), dim3(threads), buff, n, device.get());
    report_launch("dbuff_sum");
    cudaMemcpy(host.data(), device.get(), slots * sizeof(T), cudaMemcpyDeviceToHost);
    T total = 0;
    for (int j = 0; j < slots; ++j) total = total + host[j];
    return total;
}

template <class T>
void dbuff_minmax(T* buff, int n, T* pmin, T* pmax)
{
    const auto neutral = [&] {
        if (pmin != nullptr) *pmin = T(0);
        if (pmax != nullptr) *pmax = T(0);
    };
    if (buff == nullptr || n <= 0) return neutral();
    const int blocks = n > 25 ? 25 : 1;
    const int threads = n > 25 ? reduction_threads(n, 25) : 1;
    const int slots = blocks * threads;
    std::vector<T> maxima(slots), minima(slots);
    device_array<T> device_maxima(slots), device_minima(slots);
    if (!device_maxima.ok() || !device_minima.ok()) {
        report_allocation_failure("dbuff_minmax");
        return neutral();
    }
    launch(dbuff_minmax_kf<T>, dim3(blocks), dim3(threads), buff, n, device_maxima.get(), device_minima.get());
    report_launch("dbuff_minmax");
    cudaMemcpy(maxima.data(), device_maxima.get(), slots * sizeof(T), cudaMemcpyDeviceToHost);
    cudaMemcpy(minima.data(), device_minima.get(), slots * sizeof(T), cudaMemcpyDeviceToHost);
    T mx = maxima[0], mn = minima[0];
    for (int j = 1; j < slots; ++j) {
        if (maxima[j] > mx) mx = maxima[j];
        if (minima[j] < mn) mn = minima[j];
    }
    if (pmax != nullptr) *pmax = mx;
    if (pmin != nullptr) *pmin = mn;
}

template void dbuff_setall<float>(float*, int, float, int, int);
template float dbuff_sum<float>(float*, int);
template void dbuff_minmax<float>(float*, int, float*, float*);
template void dbuff_setall<double>(double*, int, double, int, int);
template double dbuff_sum<double>(double*, int);
template void dbuff_minmax<double>(double*, int, double*, double*);

namespace {

// The seed tables: thread j's seed is the step of the previous seed plus
// j + 1 (wrapping), starting from the caller's seed; each returns the last.
// One chain of 131,072 dependent steps cost a fill a quarter of a
// millisecond, so both run eight chains side by side: eight steps compose to
//   y[j + 8] = M^8 y[j] + alpha j + beta
// in the arithmetic where the step is affine.

constexpr int kSeedLanes = 8;

// next(k, j) for j = first .. threads - 1, lane k = (j - first) % kSeedLanes,
// a whole pass of the lanes at a time, so their chains overlap.
template <class Next>
void step_seed_lanes(int first, int threads, Next next)
{
    int base = first;
    for (; base + kSeedLanes <= threads; base += kSeedLanes)
        for (int k = 0; k < kSeedLanes; ++k) next(k, base + k);
    for (int k = 0; base + k < threads; ++k) next(k, base + k);
}

// The 64-bit generator's step is affine modulo m = 2^32 - 1 from the second
// seed on: every seed then lies in [0, m) and the sum it steps is below 2^34,
// so the product neither wraps nor turns negative. The first seed, from the
// caller's, takes the general step.
long derive_seeds(long s, long* table, int threads)
{
    constexpr int kLanes = kSeedLanes;
    const int head = threads < kLanes + 1 ? threads : kLanes + 1;
    for (int j = 0; j < head; ++j) {
        s = long((unsigned long)s + (unsigned long)j + 1ul);
        dpr64_nextseed(&s);
        table[j] = s;
    }
    if (threads <= head) return s;
    constexpr unsigned long m = (unsigned long)random_dpr64_mod, mult = (unsigned long)random_dpr64_mult;
    // x modulo m, as 2^32 = 1 modulo m.
    const auto fold = [](unsigned long x) {
        unsigned long r = (x >> 32) + (x & 0xfffffffful);
        r = (r >> 32) + (r & 0xfffffffful);
        return r >= m ? r - m : r;
    };
    const auto step = [&](unsigned long y, unsigned long j) { return fold(mult * fold(y + j + 1ul) + 1ul); };
    unsigned long m8 = 1, c0 = 0, c1 = 0;
    for (int i = 1; i <= kLanes; ++i) {
        m8 = fold(m8 * mult);
        c0 = step(c0, (unsigned long)i);
        c1 = step(c1, (unsigned long)i + 1ul);
    }
    const unsigned long alpha = fold(c1 + m - c0), beta = c0;
    unsigned long lanes[kLanes];
    for (int k = 0; k < kLanes; ++k) lanes[k] = (unsigned long)table[1 + k];
    const auto next = [&](int k, int j) {
        lanes[k] = fold(fold(m8 * lanes[k]) + fold(alpha * (unsigned long)(j - kLanes)) + beta);
        table[j] = long(lanes[k]);
    };
    step_seed_lanes(kLanes + 1, threads, next);
    return table[threads - 1];
}

// The 32-bit generator's step is affine modulo 2^32 and keeps the low 29
// bits, so its table is exact in wrapping 32-bit arithmetic with the mask
// applied when stored.
int derive_seeds(int seed, int* table, int threads)
{
    constexpr unsigned kMask = unsigned(dpr32_mod - 1);
    constexpr int kLanes = kSeedLanes;
    const auto step = [](unsigned y, unsigned j) { return (y + j + 1u) * unsigned(dpr32_mult) + 1u; };
    static_assert(((unsigned(dpr32_mod) - 1u) & unsigned(dpr32_mod)) == 0, "the mask is a power of two less one");
    unsigned lanes[kLanes];
    unsigned y = unsigned(seed);
    const int head = threads < kLanes ? threads : kLanes;
    for (int j = 0; j < head; ++j) {
        y = step(y, unsigned(j));
        lanes[j] = y;
        table[j] = int(y & kMask);
    }
    if (threads <= kLanes) return head > 0 ? table[head - 1] : seed;
    // The eight steps after y[j] applied to 0 give alpha j + beta.
    unsigned m8 = 1, c0 = 0, c1 = 0;
    for (int i = 1; i <= kLanes; ++i) {
        m8 *= unsigned(dpr32_mult);
        c0 = step(c0, unsigned(i));
        c1 = step(c1, unsigned(i + 1));
    }
    const unsigned alpha = c1 - c0, beta = c0;
    const auto next = [&](int k, int j) {
        lanes[k] = m8 * lanes[k] + alpha * unsigned(j - kLanes) + beta;
        table[j] = int(lanes[k] & kMask);
    };
    step_seed_lanes(kLanes, threads, next);
    return table[threads - 1];
}

// The random fills' shared driver: derive one seed per thread on the host,
// send the table, launch, report, release.
template <class Seed>
void random_fill(const char* driver, void (*kernel)(float*, int, Seed*), float* buff, int n, Seed* seed,
                 Seed default_seed, int nblocks, int nthreads)
{
    if (buff == nullptr || n <= 0) return;
    // The table has one seed per grid thread, counted in 64 bits: a legal grid
    // of 4M blocks of 1024 threads would wrap a 32-bit count to a short table.
    const long long grid_threads = (long long)nblocks * (long long)nthreads;
    if (grid_threads < 0) throw std::bad_array_new_length();
    if (grid_threads > std::numeric_limits<int>::max()) {
        // Thread indices are 32-bit: refuse like any other bad shape, before
        // anything is allocated, derived or launched.
        print_driver_error(driver, cudaErrorInvalidConfiguration);
        return;
    }
    const int threads = int(grid_threads);
    host_array<Seed> table{std::size_t(threads)};
    if (!table.ok()) {
        print_driver_error(driver, cudaErrorMemoryAllocation);
        return;
    }
    device_array<Seed> device_table{std::size_t(threads)};
    if (!device_table.ok()) {
        report_allocation_failure(driver);
        return;
    }
    const Seed s = derive_seeds(seed != nullptr ? *seed : default_seed, table.get(), threads);
    cudaMemcpy(device_table.get(), table.get(), std::size_t(threads) * sizeof(Seed), cudaMemcpyHostToDevice);
    if (seed != nullptr) *seed = s;
    launch(kernel, dim3(unsigned(nblocks)), dim3(unsigned(nthreads)), buff, n, device_table.get());
    report_launch(driver);
}

}  // namespace

void dbuff_rand_dpr32(float* buff, int n, int* seed, int nblocks, int nthreads)
{
    random_fill("dbuff_rand_dpr32", dbuff_rand_dpr32_kf, buff, n, seed, 1, nblocks, nthreads);
}

void dbuff_rand_dpr32n(float* buff, int n, int* seed, int nblocks, int nthreads)
{
    random_fill("dbuff_rand_dpr32n", dbuff_rand_dpr32n_kf, buff, n, seed, 1, nblocks, nthreads);
}

void dbuff_rand_dpr64(float* buff, int n, long* seed, int nblocks, int nthreads)
{
    random_fill("dbuff_rand_dpr64", dbuff_rand_dpr64_kf, buff, n, seed, 0L, nblocks, nthreads);
}

void test_dbuff_rand_dpr32()
{
    constexpr int kSide = 5000;
    constexpr int kCount = kSide * kSide;
    const char* path = "./test_scripts/test_dbuff_rand_dpr32.bin";
    int seed = 15;
    std::printf("Tests of dbuff_rand_dpr32...\n");
    std::FILE* fp = std::fopen(path, "w+");
    if (fp == nullptr) {
        std::printf("Error: Could not open %s for writing.\n", path);
        return;
    }
    cuarray<float> values;
    values.resize(kCount);
    cuarray<int> shape;
    shape.resize(2);
    shape.data[0] = kSide;
    shape.data[1] = kSide;
    float* device = nullptr;
    cudaMalloc(&device, std::size_t(kCount) * sizeof(float));

    // Each fill is timed apart from its copy back, in processor-clock ms.
    const auto msec = [](std::clock_t from, std::clock_t to) { return double(to - from) / 1000000.0 * 1000.0; };
    const auto fill_copy_write = [&](const char* name, void (*fill)(float*, int, int*, int, int)) {
        const std::clock_t t0 = std::clock();
        fill(device, kCount, &seed, revov_defnblocks, revov_defnthreads);
        const std::clock_t t1 = std::clock();
        cudaMemcpy(values.data, device, std::size_t(kCount) * sizeof(float), cudaMemcpyDeviceToHost);
        const std::clock_t t2 = std::clock();
        std::printf("%s exec time: %1.3f msec\n", name, msec(t0, t1));
        std::printf("copy (%d,%d) to host time: %1.3f msec\n", kSide, kSide, msec(t1, t2));
        fwrite_ndarray(fp, &shape, &values);
    };
    fill_copy_write("dbuff_rand_dpr32", dbuff_rand_dpr32);
    fill_copy_write("dbuff_rand_dpr32n", dbuff_rand_dpr32n);  // from the seed the first fill left

    std::fclose(fp);
    cudaFree(device);
}

}  // namespace davorav
