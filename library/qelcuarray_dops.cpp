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

inline void step_seed(int* s) { dpr32_nextseed(s); }
inline void step_seed(long* s) { dpr64_nextseed(s); }
inline int wrapping_sum(int s, int j) { return int(unsigned(s) + unsigned(j) + 1u); }
inline long wrapping_sum(long s, int j) { return long((unsigned long)s + (unsigned long)j + 1ul); }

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
    Seed s = seed != nullptr ? *seed : default_seed;
    for (int j = 0; j < threads; ++j) {
        s = wrapping_sum(s, j);
        step_seed(&s);
        table[std::size_t(j)] = s;
    }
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
