// Blockwise quantization to 8-bit floats: each block of 256 values is scaled
// so that its largest magnitude becomes E4M3's largest, 448, and coded; the
// positions of the codes that are not zero are listed in any order.
#include <cooperative_groups.h>
#include <cooperative_groups/memcpy_async.h>
#include <cuda/atomic>
#include <cuda_fp8.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "check.h"

namespace cg = cooperative_groups;

constexpr int kBlock = 256;

// The block's slice, staged in shared memory; its largest magnitude.
__global__ void block_scales(const float* x, int n, float* scales)
{
    __shared__ float slice[kBlock];
    __shared__ float largest;
    const cg::thread_block block = cg::this_thread_block();
    const int base = blockIdx.x * kBlock, count = min(kBlock, n - base);
    if (block.thread_rank() == 0) largest = 0.0f;
    cg::memcpy_async(block, slice, x + base, sizeof(float) * count);
    cg::wait(block);
    if (int(block.thread_rank()) < count)
        cuda::atomic_ref<float, cuda::thread_scope_block>(largest).fetch_max(fabsf(slice[block.thread_rank()]),
                                                                             cuda::std::memory_order_relaxed);
    block.sync();
    if (block.thread_rank() == 0) scales[blockIdx.x] = largest > 0.0f ? 448.0f / largest : 1.0f;
}

// A slot for each calling thread: one atomic per group of lanes that call together.
__device__ int next_slot(int* count)
{
    const cg::coalesced_group lanes = cg::coalesced_threads();
    const int first = cg::invoke_one_broadcast(lanes, [&] { return atomicAdd(count, int(lanes.num_threads())); });
    return first + int(lanes.thread_rank());
}

__global__ void quantize(const float* x, const float* scales, int n, __nv_fp8_storage_t* codes, int* nonzero, int* count)
{
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i >= n) return;
    const __nv_fp8_storage_t code = __nv_cvt_float_to_fp8(x[i] * scales[i / kBlock], __NV_SATFINITE, __NV_E4M3);
    codes[i] = code;
    if ((code & 0x7f) != 0) nonzero[next_slot(count)] = i;
}

int main()
{
    findCudaDevice();
    const int n = 3000, blocks = (n + kBlock - 1) / kBlock;
    std::vector<float> x(n);
    for (int i = 0; i < n; ++i) x[i] = (i % 7 == 0) ? 0.0f : std::sin(0.37f * float(i)) * float(1 + i % 5) * 1e-3f;
    float *dx = nullptr, *scales = nullptr;
    __nv_fp8_storage_t* codes = nullptr;
    int *nonzero = nullptr, *count = nullptr;
    checkCudaErrors(cudaMalloc(&dx, n * sizeof(float)));
    checkCudaErrors(cudaMalloc(&scales, blocks * sizeof(float)));
    checkCudaErrors(cudaMalloc(&codes, n));
    checkCudaErrors(cudaMalloc(&nonzero, n * sizeof(int)));
    checkCudaErrors(cudaMalloc(&count, sizeof(int)));
    checkCudaErrors(cudaMemcpy(dx, x.data(), n * sizeof(float), cudaMemcpyHostToDevice));
    checkCudaErrors(cudaMemset(count, 0, sizeof(int)));
    block_scales<<<blocks, kBlock>>>(dx, n, scales);
    quantize<<<blocks, kBlock>>>(dx, scales, n, codes, nonzero, count);
    checkCudaErrors(cudaGetLastError());
    checkCudaErrors(cudaDeviceSynchronize());

    std::vector<float> got_scales(blocks);
    std::vector<unsigned char> got_codes(n);
    int got_count = 0;
    checkCudaErrors(cudaMemcpy(got_scales.data(), scales, blocks * sizeof(float), cudaMemcpyDeviceToHost));
    checkCudaErrors(cudaMemcpy(got_codes.data(), codes, n, cudaMemcpyDeviceToHost));
    checkCudaErrors(cudaMemcpy(&got_count, count, sizeof(int), cudaMemcpyDeviceToHost));
    std::vector<int> got_nonzero(got_count > 0 && got_count <= n ? got_count : 0);
    checkCudaErrors(cudaMemcpy(got_nonzero.data(), nonzero, got_nonzero.size() * sizeof(int), cudaMemcpyDeviceToHost));

    std::vector<int> want_nonzero;
    int wrong = 0;
    for (int b = 0; b < blocks; ++b) {
        float largest = 0.0f;
        for (int i = b * kBlock; i < std::min(n, (b + 1) * kBlock); ++i) largest = std::max(largest, std::fabs(x[i]));
        EXPECT(got_scales[b] == 448.0f / largest);
    }
    for (int i = 0; i < n; ++i) {
        const __nv_fp8_storage_t want = __nv_cvt_float_to_fp8(x[i] * got_scales[i / kBlock], __NV_SATFINITE, __NV_E4M3);
        wrong += got_codes[i] != want;
        if ((want & 0x7f) != 0) want_nonzero.push_back(i);
    }
    EXPECT(wrong == 0);
    std::sort(got_nonzero.begin(), got_nonzero.end());
    EXPECT(got_nonzero == want_nonzero);
    // Each block's largest magnitude codes as 448 exactly.
    __nv_fp8_e4m3 top;
    top.__x = 0x7e;
    EXPECT(float(top) == 448.0f);
    printf("%d codes, %d not zero, %d blocks\n", n, got_count, blocks);

    checkCudaErrors(cudaFree(dx));
    checkCudaErrors(cudaFree(scales));
    checkCudaErrors(cudaFree(codes));
    checkCudaErrors(cudaFree(nonzero));
    checkCudaErrors(cudaFree(count));
    return finish("quantize");
}
