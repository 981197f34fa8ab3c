#include <daziduza2/launch.hpp>
#include <daziduza2/qelcuarray_dops.hpp>
#include <daziduza2/revov_random.hpp>

#include <cmath>
#include <cstdint>
#include <ctime>
#include <limits>
#include <new>
#include <vector>

namespace davorav {

namespace {

// Synchronises and prints the pending error, if any, in the driver's format.
void report_launch(const char* driver)
{
    cudaDeviceSynchronize();
    const cudaError_t error = cudaGetLastError();
    if (error != cudaSuccess) std::printf("revov::%s error: %s\n", driver, cudaGetErrorString(error));
}

// Reports a failed scratch allocation with the runtime's text.
void report_allocation_failure(const char* driver)
{
    cudaError_t error = cudaGetLastError();
    if (error == cudaSuccess) error = cudaErrorMemoryAllocation;
    std::printf("revov::%s error: %s\n", driver, cudaGetErrorString(error));
}

// Threads per block for the reductions: sqrt(n / per_slot) in float, 1 .. 512.
int reduction_threads(int n, int per_slot)
{
    const int b = int(std::sqrt(float(n / per_slot)));
    return b < 1 ? 1 : (b > 512 ? 512 : b);
}

// A device scratch buffer that is released when the driver returns.
template <class T>
struct device_scratch {
    T* ptr = nullptr;
    bool ok = false;
    explicit device_scratch(std::size_t count) { ok = cudaMalloc(&ptr, count * sizeof(T)) == cudaSuccess; }
    ~device_scratch() { cudaFree(ptr); }
    device_scratch(const device_scratch&) = delete;
    device_scratch& operator=(const device_scratch&) = delete;
};

template <class T>
struct setall_state {
    T* buff;
    T value;
    __device__ void init(int) {}
    __device__ void step(int i) { buff[i] = value; }
    __device__ void finish(int) {}
};

template <class T>
struct sum_state {
    const T* buff;
    T* slots;
    T acc;
    __device__ void init(int) { acc = 0; }
    __device__ void step(int i) { acc = acc + buff[i]; }
    __device__ void finish(int gid) { slots[gid] = acc; }
};

template <class T>
struct minmax_state {
    const T* buff;
    T* maxima;
    T* minima;
    T mx, mn;
    bool started;
    __device__ void init(int) { started = false; }
    __device__ void step(int i)
    {
        const T x = buff[i];
        if (!started) {
            mx = x;
            mn = x;
            started = true;
            return;
        }
        if (x > mx) mx = x;
        if (x < mn) mn = x;
    }
    __device__ void finish(int gid)
    {
        if (!started) return;
        maxima[gid] = mx;
        minima[gid] = mn;
    }
};

// Each thread draws from its own seed of the table.
template <class Seed, class Draw>
struct random_state {
    float* buff;
    const Seed* seeds;
    Seed seed;
    __device__ void init(int gid) { seed = seeds[gid]; }
    __device__ void step(int i) { buff[i] = Draw()(&seed); }
    __device__ void finish(int) {}
};

struct draw_dpr32_uniform {
    __device__ float operator()(int* s) const { return dpr32_randf(s); }
};
struct draw_dpr32_normal {
    __device__ float operator()(int* s) const { return dpr32_randnf(s); }
};
struct draw_dpr64_uniform {
    __device__ float operator()(long* s) const { return dpr64_randf(s); }
};

}  // namespace

template <class T>
__global__ void dbuff_setall_kf(T* buff, int n, T value)
{
    grid_stride(n, setall_state<T>{buff, value});
}

template <class T>
__global__ void dbuff_sum_kf(T* buff, int n, T* slots)
{
    grid_stride(n, sum_state<T>{buff, slots, T(0)});
}

template <class T>
__global__ void dbuff_minmax_kf(T* buff, int n, T* maxima, T* minima)
{
    grid_stride(n, minmax_state<T>{buff, maxima, minima, T(0), T(0), false});
}

__global__ void dbuff_rand_dpr32_kf(float* buff, int n, int* seeds)
{
    grid_stride(n, random_state<int, draw_dpr32_uniform>{buff, seeds, 0});
}

__global__ void dbuff_rand_dpr32n_kf(float* buff, int n, int* seeds)
{
    grid_stride(n, random_state<int, draw_dpr32_normal>{buff, seeds, 0});
}

__global__ void dbuff_rand_dpr64_kf(float* buff, int n, long* seeds)
{
    grid_stride(n, random_state<long, draw_dpr64_uniform>{buff, seeds, 0});
}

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
    device_scratch<T> device(slots);
    if (!device.ok) {
        report_allocation_failure("dbuff_sum");
        return T(0);
    }
    launch(dbuff_sum_kf<T>, dim3(blocks), dim3(threads), buff, n, device.ptr);
    report_launch("dbuff_sum");
    cudaMemcpy(host.data(), device.ptr, slots * sizeof(T), cudaMemcpyDeviceToHost);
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
    device_scratch<T> device_maxima(slots), device_minima(slots);
    if (!device_maxima.ok || !device_minima.ok) {
        report_allocation_failure("dbuff_minmax");
        return neutral();
    }
    launch(dbuff_minmax_kf<T>, dim3(blocks), dim3(threads), buff, n, device_maxima.ptr, device_minima.ptr);
    report_launch("dbuff_minmax");
    cudaMemcpy(maxima.data(), device_maxima.ptr, slots * sizeof(T), cudaMemcpyDeviceToHost);
    cudaMemcpy(minima.data(), device_minima.ptr, slots * sizeof(T), cudaMemcpyDeviceToHost);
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
        std::printf("revov::%s error: %s\n", driver, cudaGetErrorString(cudaErrorInvalidConfiguration));
        return;
    }
    const int threads = int(grid_threads);
    Seed* table = new (std::nothrow) Seed[threads];
    if (table == nullptr) {
        std::printf("revov::%s error: %s\n", driver, cudaGetErrorString(cudaErrorMemoryAllocation));
        return;
    }
    Seed* device_table = nullptr;
    if (cudaMalloc(&device_table, std::size_t(threads) * sizeof(Seed)) != cudaSuccess) {
        report_allocation_failure(driver);
        delete[] table;
        return;
    }
    Seed s = seed != nullptr ? *seed : default_seed;
    for (int j = 0; j < threads; ++j) {
        s = wrapping_sum(s, j);
        step_seed(&s);
        table[j] = s;
    }
    cudaMemcpy(device_table, table, std::size_t(threads) * sizeof(Seed), cudaMemcpyHostToDevice);
    if (seed != nullptr) *seed = s;
    launch(kernel, dim3(unsigned(nblocks)), dim3(unsigned(nthreads)), buff, n, device_table);
    report_launch(driver);
    cudaFree(device_table);
    delete[] table;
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

namespace {

// Element count of a shape: the product of its dimensions, 0 if any is <= 0,
// 1 for rank 0. Returns false when the product overflows 64 bits.
bool shape_count(const int* dims, int ndim, std::int64_t* count)
{
    std::int64_t c = 1;
    for (int k = 0; k < ndim; ++k) {
        if (dims[k] <= 0) {
            c = 0;
        } else if (c != 0) {
            if (c > std::numeric_limits<std::int64_t>::max() / dims[k]) return false;
            c *= dims[k];
        }
    }
    *count = c;
    return true;
}

}  // namespace

template <class T>
int fwrite_ndarray(std::FILE* fp, cuarray<int>* shape, cuarray<T>* elements)
{
    if (fp == nullptr) {
        std::printf("fwrite_ndarray: fp=NULL\n");
        return -1;
    }
    if (shape == nullptr || elements == nullptr) return -2;
    // Null data is an empty array whatever its length says; every check is
    // made before the first byte is written.
    const int ndim = shape->data != nullptr && shape->length > 0 ? shape->length : 0;
    const int element_count = elements->data != nullptr ? elements->length : 0;
    std::int64_t count = 0;
    if (!shape_count(shape->data, ndim, &count)) count = -1;
    if (std::int64_t(element_count) != count) {
        std::printf("fwrite_ndarray: buffer is size %ld, while shape is size %ld\n", long(element_count),
                    long(count));
        return -2;
    }
    bool complete = std::fwrite(&ndim, sizeof(int), 1, fp) == 1;
    if (ndim > 0) complete = complete && std::fwrite(shape->data, sizeof(int), std::size_t(ndim), fp) == std::size_t(ndim);
    if (count != 0) {
        const std::size_t n = std::size_t(count);
        complete = complete && std::fwrite(elements->data, sizeof(T), n, fp) == n;
    }
    return complete ? 0 : -3;
}

template <class T>
int fread_ndarray(std::FILE* fp, cuarray<int>* shape, cuarray<T>* elements)
{
    if (fp == nullptr || shape == nullptr || elements == nullptr) return -1;
    int ndim = 0;
    const std::size_t got = std::fread(&ndim, 1, sizeof(int), fp);
    if (got == 0 && std::feof(fp)) return 0;
    if (got != sizeof(int)) return -2;
    if (ndim < 0) return -3;
    // Dimensions and elements are read in bounded chunks, so a record that
    // claims more than the file holds fails at its end instead of allocating.
    constexpr std::size_t kChunkBytes = std::size_t(1) << 20;
    std::vector<int> dims;
    for (int k = 0; k < ndim; ++k) {
        int d;
        if (std::fread(&d, sizeof(int), 1, fp) != 1) return -2;
        dims.push_back(d);
    }
    std::int64_t count = 0;
    if (!shape_count(dims.data(), ndim, &count)) return -3;
    if (count > std::numeric_limits<int>::max()) return -3;
    std::vector<T> values;
    const std::size_t per_chunk = kChunkBytes / sizeof(T);
    while (values.size() < std::size_t(count)) {
        const std::size_t want = std::min(per_chunk, std::size_t(count) - values.size());
        const std::size_t old = values.size();
        values.resize(old + want);
        if (std::fread(values.data() + old, sizeof(T), want, fp) != want) return -2;
    }
    cuarray<int> new_shape;
    cuarray<T> new_elements;
    if (ndim > 0) {
        new_shape.resize(ndim);
        for (int k = 0; k < ndim; ++k) new_shape.data[k] = dims[k];
    }
    if (count > 0) {
        new_elements.resize(int(count));
        for (std::int64_t i = 0; i < count; ++i) new_elements.data[i] = values[std::size_t(i)];
    }
    *shape = std::move(new_shape);
    *elements = std::move(new_elements);
    return 1;
}

template int fwrite_ndarray<float>(std::FILE*, cuarray<int>*, cuarray<float>*);
template int fwrite_ndarray<double>(std::FILE*, cuarray<int>*, cuarray<double>*);
template int fwrite_ndarray<int>(std::FILE*, cuarray<int>*, cuarray<int>*);
template int fread_ndarray<float>(std::FILE*, cuarray<int>*, cuarray<float>*);
template int fread_ndarray<double>(std::FILE*, cuarray<int>*, cuarray<double>*);
template int fread_ndarray<int>(std::FILE*, cuarray<int>*, cuarray<int>*);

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
