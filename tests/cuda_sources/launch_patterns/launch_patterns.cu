// One CUDA program that uses every launch pattern real code has, built
// unchanged on both backends. Each result is checked against the host.
#include <cooperative_groups.h>
#include <cuda_profiler_api.h>
#include <cuda_runtime.h>

#include <patterns/reduce.cuh>

#include <vector>

#include "check.h"
#include "launches.cuh"

namespace cg = cooperative_groups;

// Chevrons that are no launch: k<<<1, 1>>>(p) in a comment.
static const char* const kNotALaunch = "k<<<1, 1>>>(p)";

__constant__ float coefficients[4];

__global__ void polynomial(const float* x, float* y, int n)
{
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n) y[i] = coefficients[0] + x[i] * (coefficients[1] + x[i] * (coefficients[2] + x[i] * coefficients[3]));
}

// Default arguments and a deduced template parameter.
template <class T>
__global__ void scale(T* data, int n, T factor = T(2), int offset = 0)
{
    const int i = blockIdx.x * blockDim.x + threadIdx.x + offset;
    if (i < n) data[i] *= factor;
}

__global__ void negate(float* data, int n)
{
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n) data[i] = -data[i];
}
__global__ void halve(float* data, int n)
{
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n) data[i] *= 0.5f;
}

// Dynamic shared memory declared at namespace scope, as in CUDA's guide.
extern __shared__ float staged[];

__global__ void reverse_block(const float* in, float* out)
{
    cg::thread_block block = cg::this_thread_block();
    const unsigned t = threadIdx.x, base = blockIdx.x * blockDim.x;
    staged[t] = in[base + t];
    block.sync();
    out[base + t] = staged[blockDim.x - 1 - t];
}

// Vector types, min/max on both sides, clock64 and device printf.
// Counts the grid's threads into *total once every block has arrived.
__global__ void grid_total(int* counter, int* total)
{
    cg::grid_group grid = cg::this_grid();
    atomicAdd(counter, 1);
    grid.sync();
    if (grid.thread_rank() == 0) *total = *counter;
}

__global__ void vectors(const float4* in, float4* out, int2* extent, long long* ticks)
{
    const long long start = clock64();
    const unsigned i = threadIdx.x;
    const float4 v = in[i];
    out[i] = make_float4(min(v.x, v.y), max(v.z, v.w), v.x + v.y, float(min(int(i), 3)));
    if (i == 0) {
        *extent = make_int2(int(blockDim.x), max(-4, int(gridDim.x)));
        printf("device printf from block %d thread %d\n", int(blockIdx.x), int(threadIdx.x));
    }
    ticks[i] = clock64() - start;
}

// The launch of a kernel whose name is on the line before the chevrons and
// whose arguments span lines.
static void run_polynomial(const float* x, float* y, int n)
{
    polynomial
        <<<(n + 63) / 64,
           64>>>
        (x,
         y,  // output
         n);
}

int main()
{
    findCudaDevice();
    checkCudaErrors(cudaProfilerStart());
    int value = 0;
    checkCudaErrors(cudaDeviceGetAttribute(&value, cudaDevAttrWarpSize, 0));
    EXPECT(value == 32);
    checkCudaErrors(cudaDeviceGetAttribute(&value, cudaDevAttrMaxThreadsPerBlock, 0));
    EXPECT(value >= 512);
    EXPECT(kNotALaunch[1] == '<');

    const int n = 1000;
    std::vector<float> host(n);
    for (int i = 0; i < n; ++i) host[i] = 0.25f * float(i % 17) - 1.0f;
    float *x = nullptr, *y = nullptr;
    checkCudaErrors(cudaMalloc(&x, n * sizeof(float)));
    checkCudaErrors(cudaMalloc(&y, n * sizeof(float)));
    checkCudaErrors(cudaMemcpy(x, host.data(), n * sizeof(float), cudaMemcpyDefault));

    // __constant__ memory, and a launch over several lines.
    const float c[4] = {1.0f, -2.0f, 0.5f, 0.25f};
    checkCudaErrors(cudaMemcpyToSymbol(coefficients, c, sizeof c));
    run_polynomial(x, y, n);
    getLastCudaError("polynomial");
    std::vector<float> out(n);
    checkCudaErrors(cudaMemcpy(out.data(), y, n * sizeof(float), cudaMemcpyDeviceToHost));
    for (int i = 0; i < n; ++i) {
        const float v = host[i];
        EXPECT(out[i] == c[0] + v * (c[1] + v * (c[2] + v * c[3])));
    }

    // Defaults and deduction: scale<float> with factor 2, then 3 from 500 on.
    scale<<<(n + 255) / 256, 256>>>(x, n);
    scale<<<2, 256>>>(x, n, 3.0f, 500);
    checkCudaErrors(cudaMemcpy(out.data(), x, n * sizeof(float), cudaMemcpyDeviceToHost));
    for (int i = 0; i < n; ++i) EXPECT(out[i] == host[i] * (i >= 500 ? 6.0f : 2.0f));

    // Launches through a function-pointer variable and a table of them.
    void (*step)(float*, int) = negate;
    step<<<(n + 127) / 128, 128>>>(x, n);
    void (*const table[2])(float*, int) = {negate, halve};
    for (int k = 0; k < 2; ++k) table[k]<<<(n + 127) / 128, 128>>>(x, n);
    checkCudaErrors(cudaMemcpy(out.data(), x, n * sizeof(float), cudaMemcpyDeviceToHost));
    for (int i = 0; i < n; ++i) EXPECT(out[i] == host[i] * (i >= 500 ? 3.0f : 1.0f));

    // A launch in a header, on a stream, with the 4-part configuration.
    std::vector<int> counts(n, 7);
    int* d_counts = nullptr;
    cudaStream_t stream;
    checkCudaErrors(cudaStreamCreate(&stream));
    checkCudaErrors(cudaMalloc(&d_counts, n * sizeof(int)));
    checkCudaErrors(cudaMemcpyAsync(d_counts, counts.data(), n * sizeof(int), cudaMemcpyHostToDevice, stream));
    add_one_on_device(d_counts, n, stream);
    checkCudaErrors(cudaMemcpyAsync(counts.data(), d_counts, n * sizeof(int), cudaMemcpyDeviceToHost, stream));
    checkCudaErrors(cudaStreamSynchronize(stream));
    for (int i = 0; i < n; ++i) EXPECT(counts[i] == 8);

    // Namespace-scope dynamic shared memory sized by the launch.
    const int blocks = 4, threads = 250;
    reverse_block<<<blocks, threads, threads * sizeof(float)>>>(x, y);
    checkCudaErrors(cudaMemcpy(out.data(), y, n * sizeof(float), cudaMemcpyDeviceToHost));
    std::vector<float> scaled(n);
    checkCudaErrors(cudaMemcpy(scaled.data(), x, n * sizeof(float), cudaMemcpyDeviceToHost));
    for (int b = 0; b < blocks; ++b)
        for (int t = 0; t < threads; ++t) EXPECT(out[b * threads + t] == scaled[b * threads + threads - 1 - t]);

    // A template reduction launched from a header through a plan: '->' and
    // '>>' in the configuration.
    for (unsigned count : {1u << 14, 12345u}) {
        std::vector<double> values(count);
        double expected = 0;
        for (unsigned i = 0; i < count; ++i) expected += values[i] = double(i % 101) * 0.5;
        double *d_values = nullptr, *d_partial = nullptr;
        const reduce_plan plan = {static_cast<unsigned>(count >> 10) + 1, 256};
        checkCudaErrors(cudaMalloc(&d_values, count * sizeof(double)));
        checkCudaErrors(cudaMalloc(&d_partial, plan.gridSize * sizeof(double)));
        checkCudaErrors(cudaMemcpy(d_values, values.data(), count * sizeof(double), cudaMemcpyHostToDevice));
        reduce_on_device(&plan, d_values, d_partial, count);
        getLastCudaError("reduce6");
        std::vector<double> partial(plan.gridSize);
        checkCudaErrors(cudaMemcpy(partial.data(), d_partial, plan.gridSize * sizeof(double), cudaMemcpyDeviceToHost));
        double total = 0;
        for (double p : partial) total += p;
        EXPECT(total == expected);  // every partial sum is exact
        checkCudaErrors(cudaFree(d_values));
        checkCudaErrors(cudaFree(d_partial));
    }

    // Vector types.
    float4 vin[8];
    for (int i = 0; i < 8; ++i) vin[i] = make_float4(float(i), float(-i), float(2 * i), 1.5f);
    float4 *d_vin = nullptr, *d_vout = nullptr;
    int2* d_extent = nullptr;
    long long* d_ticks = nullptr;
    checkCudaErrors(cudaMalloc(&d_vin, sizeof vin));
    checkCudaErrors(cudaMalloc(&d_vout, sizeof vin));
    checkCudaErrors(cudaMalloc(&d_extent, sizeof(int2)));
    checkCudaErrors(cudaMalloc(&d_ticks, 8 * sizeof(long long)));
    checkCudaErrors(cudaMemcpy(d_vin, vin, sizeof vin, cudaMemcpyHostToDevice));
    vectors<<<1, 8>>>(d_vin, d_vout, d_extent, d_ticks);
    checkCudaErrors(cudaDeviceSynchronize());
    float4 vout[8];
    int2 extent;
    long long ticks[8];
    checkCudaErrors(cudaMemcpy(vout, d_vout, sizeof vout, cudaMemcpyDeviceToHost));
    checkCudaErrors(cudaMemcpy(&extent, d_extent, sizeof extent, cudaMemcpyDeviceToHost));
    checkCudaErrors(cudaMemcpy(ticks, d_ticks, sizeof ticks, cudaMemcpyDeviceToHost));
    for (int i = 0; i < 8; ++i) {
        EXPECT(vout[i].x == float(-i) && vout[i].y == max(float(2 * i), 1.5f) && vout[i].z == 0.0f);
        EXPECT(vout[i].w == float(min(i, 3)));
        EXPECT(ticks[i] >= 0);
    }
    EXPECT(extent.x == 8 && extent.y == 1);
    EXPECT(sizeof(float4) == 16 && alignof(float4) == 16 && sizeof(float3) == 12);

    // Occupancy-chosen block size, and a pitched 2D round trip through a kernel.
    int min_grid = 0, block = 0;
    checkCudaErrors(cudaOccupancyMaxPotentialBlockSize(&min_grid, &block, add_one));
    EXPECT(block > 0 && block <= 1024 && min_grid > 0);
    const int width = 37, height = 5;
    int* pitched = nullptr;
    size_t pitch = 0;
    checkCudaErrors(cudaMallocPitch(&pitched, &pitch, width * sizeof(int), height));
    std::vector<int> grid(width * height), grid_back(width * height);
    for (int k = 0; k < width * height; ++k) grid[k] = k;
    checkCudaErrors(cudaMemcpy2D(pitched, pitch, grid.data(), width * sizeof(int), width * sizeof(int), height,
                                 cudaMemcpyHostToDevice));
    for (int row = 0; row < height; ++row)
        add_one<<<(width + block - 1) / block, block>>>(reinterpret_cast<int*>(reinterpret_cast<char*>(pitched) + row * pitch), width);
    checkCudaErrors(cudaMemcpy2D(grid_back.data(), width * sizeof(int), pitched, pitch, width * sizeof(int), height,
                                 cudaMemcpyDeviceToHost));
    for (int k = 0; k < width * height; ++k) EXPECT(grid_back[k] == k + 1);
    checkCudaErrors(cudaFree(pitched));

    // The argument-array launches with the kernel cast to void*, as CUDA's
    // samples write them.
    {
        int* d_ints = nullptr;
        checkCudaErrors(cudaMalloc(&d_ints, 2 * sizeof(int)));
        checkCudaErrors(cudaMemset(d_ints, 0, 2 * sizeof(int)));
        int count = 1;  // add_one adds to data[0, count)
        void* add_args[] = {&d_ints, &count};
        checkCudaErrors(cudaLaunchKernel((void*)add_one, dim3(1), dim3(64), add_args, 0, stream));
        int* total = d_ints + 1;
        void* grid_args[] = {&d_ints, &total};
        int cooperative = 0;
        checkCudaErrors(cudaDeviceGetAttribute(&cooperative, cudaDevAttrCooperativeLaunch, 0));
        if (cooperative) checkCudaErrors(cudaLaunchCooperativeKernel(reinterpret_cast<void*>(grid_total), dim3(3), dim3(32), grid_args, 0, stream));
        int back[2];
        checkCudaErrors(cudaMemcpy(back, d_ints, sizeof back, cudaMemcpyDeviceToHost));
        EXPECT(back[0] == (cooperative ? 1 + 96 : 1));
        EXPECT(!cooperative || back[1] == 1 + 96);
        checkCudaErrors(cudaFree(d_ints));
    }

    checkCudaErrors(cudaStreamDestroy(stream));
    checkCudaErrors(cudaFree(d_counts));
    checkCudaErrors(cudaFree(d_vin));
    checkCudaErrors(cudaFree(d_vout));
    checkCudaErrors(cudaFree(d_extent));
    checkCudaErrors(cudaFree(d_ticks));
    checkCudaErrors(cudaFree(x));
    checkCudaErrors(cudaFree(y));
    checkCudaErrors(cudaProfilerStop());
    return finish("launch_patterns");
}
