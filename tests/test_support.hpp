// Shared helpers of the tests: device detection, stdout capture, bit checks
// and running one functor on the host and inside a kernel.
#pragma once

#include <daziduza2/launch.hpp>
#include <daziduza2/revov_cudafunctions.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace dztest {

// Asks the runtime once; without a device the reason is printed first, in
// plain words.
inline bool device_available()
{
    static const bool found = davorav::cuda_device_found();
    return found;
}

// Skips the test, visibly, when the runtime reports no device.
#define DZ_REQUIRE_DEVICE()                                                         \
    do {                                                                            \
        if (!::dztest::device_available())                                          \
            GTEST_SKIP() << "needs a CUDA device, and the runtime reports none";    \
    } while (0)

template <class F>
std::string capture_stdout(F&& f)
{
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    f();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

template <class T>
bool same_bits(T a, T b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

inline unsigned long long bits_of(double x)
{
    unsigned long long b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

inline unsigned bits_of(float x)
{
    unsigned b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

template <class F, class R>
__global__ void run_functor_kf(F f, R* out)
{
    *out = f();
}

// Evaluates f() in a one-thread kernel and copies the result back.
template <class F>
auto run_in_kernel(F f)
{
    using R = decltype(f());
    cudaGetLastError();  // an error an earlier test left is not this launch's
    R* device = nullptr;
    cudaMalloc(&device, sizeof(R));
    davorav::launch(run_functor_kf<F, R>, dim3(1), dim3(1), f, device);
    cudaDeviceSynchronize();
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    R result;
    cudaMemcpy(&result, device, sizeof(R), cudaMemcpyDeviceToHost);
    cudaFree(device);
    return result;
}

// The configuration of <<<grid, block, shared, stream>>>.
inline cudaLaunchConfig_t launch_config(dim3 grid, dim3 block, std::size_t shared = 0, cudaStream_t stream = nullptr)
{
    cudaLaunchConfig_t c{};
    c.gridDim = grid;
    c.blockDim = block;
    c.dynamicSmemBytes = shared;
    c.stream = stream;
    return c;
}

// A device buffer filled from host values, released at scope end.
template <class T>
struct device_buffer {
    T* ptr = nullptr;
    int n = 0;
    explicit device_buffer(int count) : n(count) { cudaMalloc(&ptr, sizeof(T) * std::size_t(count)); }
    template <class Container>
    explicit device_buffer(const Container& values) : device_buffer(int(values.size()))
    {
        cudaMemcpy(ptr, values.data(), sizeof(T) * values.size(), cudaMemcpyHostToDevice);
    }
    ~device_buffer() { cudaFree(ptr); }
    device_buffer(const device_buffer&) = delete;
    device_buffer& operator=(const device_buffer&) = delete;
    template <class Container>
    void read(Container& values) const
    {
        values.resize(std::size_t(n));
        cudaMemcpy(values.data(), ptr, sizeof(T) * std::size_t(n), cudaMemcpyDeviceToHost);
    }
};

// The buffer's contents, as a vector.
template <class T>
std::vector<T> read_back(const device_buffer<T>& b)
{
    std::vector<T> v;
    b.read(v);
    return v;
}

}  // namespace dztest
