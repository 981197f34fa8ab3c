// Idioms of hand-tuned CUDA code in one program: a tiled matrix product
// with a templated tile, __launch_bounds__, __restrict__ and unrolled loops;
// float4 loads through reinterpret_cast; a warp-shuffle sum with a double
// atomicAdd; coefficients in __constant__ memory and a __device__ counter
// set from the host; two streams joined by an event, pinned memory and
// asynchronous copies; the occupancy calculator choosing a block size; a
// __noinline__ device function beside GCC's own spelling of the attribute.
#include <cmath>
#include <vector>

#include "check.h"

__constant__ float weights[4];
__device__ unsigned int blocks_done;

template <int Tile>
__global__ void __launch_bounds__(Tile * Tile) matmul(const float* __restrict__ a, const float* __restrict__ b,
                                                      float* __restrict__ c, int n)
{
    __shared__ float as[Tile][Tile];
    __shared__ float bs[Tile][Tile + 1];
    const int row = blockIdx.y * Tile + threadIdx.y, col = blockIdx.x * Tile + threadIdx.x;
    float sum = 0.0f;
    for (int t = 0; t < n; t += Tile) {
        as[threadIdx.y][threadIdx.x] = row < n && t + threadIdx.x < n ? a[row * n + t + threadIdx.x] : 0.0f;
        bs[threadIdx.y][threadIdx.x] = col < n && t + threadIdx.y < n ? b[(t + threadIdx.y) * n + col] : 0.0f;
        __syncthreads();
#pragma unroll
        for (int k = 0; k < Tile; ++k) sum += as[threadIdx.y][k] * bs[k][threadIdx.x];
        __syncthreads();
    }
    if (row < n && col < n) c[row * n + col] = sum;
}

__device__ __noinline__ float weighted(float4 v)
{
    return weights[0] * v.x + weights[1] * v.y + weights[2] * v.z + weights[3] * v.w;
}

__attribute__((__noinline__)) static float host_weight(int i) { return 1.0f / float(i % 97 + 1); }

__global__ void weighted_sum(const float* __restrict__ x, int n4, double* total)
{
    double sum = 0.0;
    for (int i = blockIdx.x * blockDim.x + threadIdx.x; i < n4; i += blockDim.x * gridDim.x) {
        const float4 v = reinterpret_cast<const float4*>(x)[i];
        sum += weighted(v);
    }
    for (int offset = warpSize / 2; offset > 0; offset /= 2) sum += __shfl_down_sync(0xffffffffu, sum, offset);
    if ((threadIdx.x & (warpSize - 1)) == 0) atomicAdd(total, sum);
    __syncthreads();
    if (threadIdx.x == 0) atomicAdd(&blocks_done, 1u);
}

int main()
{
    findCudaDevice();
    const int n = 40, n4 = 1000;
    std::vector<float> a(n * n), b(n * n), x(4 * n4);
    for (int i = 0; i < n * n; ++i) {
        a[i] = std::sin(0.1f * float(i));
        b[i] = std::cos(0.07f * float(i)) * 0.5f;
    }
    for (int i = 0; i < 4 * n4; ++i) x[i] = host_weight(i);
    const float w[4] = {0.5f, -1.25f, 2.0f, 0.125f};
    checkCudaErrors(cudaMemcpyToSymbol(weights, w, sizeof w));
    const unsigned int zero = 0;
    checkCudaErrors(cudaMemcpyToSymbol(blocks_done, &zero, sizeof zero));

    float *h_c = nullptr, *d_a, *d_b, *d_c, *d_x;
    double *d_total, total = 0.0;
    checkCudaErrors(cudaMallocHost(&h_c, n * n * sizeof(float)));
    checkCudaErrors(cudaMalloc(&d_a, n * n * sizeof(float)));
    checkCudaErrors(cudaMalloc(&d_b, n * n * sizeof(float)));
    checkCudaErrors(cudaMalloc(&d_c, n * n * sizeof(float)));
    checkCudaErrors(cudaMalloc(&d_x, 4 * n4 * sizeof(float)));
    checkCudaErrors(cudaMalloc(&d_total, sizeof(double)));
    cudaStream_t copies, work;
    checkCudaErrors(cudaStreamCreateWithFlags(&copies, cudaStreamNonBlocking));
    checkCudaErrors(cudaStreamCreate(&work));
    cudaEvent_t copied;
    checkCudaErrors(cudaEventCreateWithFlags(&copied, cudaEventDisableTiming));
    checkCudaErrors(cudaMemcpyAsync(d_a, a.data(), n * n * sizeof(float), cudaMemcpyHostToDevice, copies));
    checkCudaErrors(cudaMemcpyAsync(d_b, b.data(), n * n * sizeof(float), cudaMemcpyHostToDevice, copies));
    checkCudaErrors(cudaMemcpyAsync(d_x, x.data(), 4 * n4 * sizeof(float), cudaMemcpyHostToDevice, copies));
    checkCudaErrors(cudaMemsetAsync(d_total, 0, sizeof(double), copies));
    checkCudaErrors(cudaEventRecord(copied, copies));
    checkCudaErrors(cudaStreamWaitEvent(work, copied, 0));

    constexpr int kTile = 16;
    const dim3 tiles((n + kTile - 1) / kTile, (n + kTile - 1) / kTile);
    matmul<kTile><<<tiles, dim3(kTile, kTile), 0, work>>>(d_a, d_b, d_c, n);
    int min_grid = 0, block = 0;
    checkCudaErrors(cudaOccupancyMaxPotentialBlockSize(&min_grid, &block, weighted_sum, 0, 256));
    weighted_sum<<<1, block, 0, work>>>(d_x, n4, d_total);
    checkCudaErrors(cudaGetLastError());
    checkCudaErrors(cudaMemcpyAsync(h_c, d_c, n * n * sizeof(float), cudaMemcpyDeviceToHost, work));
    checkCudaErrors(cudaMemcpyAsync(&total, d_total, sizeof(double), cudaMemcpyDeviceToHost, work));
    checkCudaErrors(cudaStreamSynchronize(work));
    unsigned int done = 0;
    checkCudaErrors(cudaMemcpyFromSymbol(&done, blocks_done, sizeof done));

    // Against plain host loops, to a tolerance: the sums' orders differ.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double want = 0;
            for (int k = 0; k < n; ++k) want += double(a[i * n + k]) * b[k * n + j];
            EXPECT(std::fabs(h_c[i * n + j] - want) <= 1e-4);
        }
    double want = 0;
    for (int i = 0; i < n4; ++i)
        for (int k = 0; k < 4; ++k) want += double(w[k]) * x[4 * i + k];
    EXPECT(std::fabs(total - want) <= 1e-4 * std::fabs(want));
    EXPECT(done == 1);
    checkCudaErrors(cudaEventDestroy(copied));
    checkCudaErrors(cudaStreamDestroy(copies));
    checkCudaErrors(cudaStreamDestroy(work));
    for (void* p : {(void*)d_a, (void*)d_b, (void*)d_c, (void*)d_x, (void*)d_total}) checkCudaErrors(cudaFree(p));
    checkCudaErrors(cudaFreeHost(h_c));
    return finish("idioms");
}
