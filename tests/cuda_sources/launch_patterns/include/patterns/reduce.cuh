// A block reduction in the style of the classic CUDA samples, in a header
// reached through the include path: a template block size, dynamic shared
// memory through a typed accessor, and warp shuffles for the last 32 values.
#pragma once

template <class T>
struct dynamic_shared {
    __device__ operator T*()
    {
        extern __shared__ __align__(sizeof(double)) unsigned char shared_bytes[];
        return reinterpret_cast<T*>(shared_bytes);
    }
};

template <class T, unsigned int blockSize, bool nIsPow2>
__global__ void reduce6(const T* in, T* out, unsigned int n)
{
    T* sdata = dynamic_shared<T>();
    const unsigned int tid = threadIdx.x;
    const unsigned int gridSize = blockSize * 2 * gridDim.x;
    T sum = 0;
    // Each thread first adds up a grid-stride share of the input.
    for (unsigned int i = blockIdx.x * blockSize * 2 + threadIdx.x; i < n; i += gridSize) {
        sum += in[i];
        if (nIsPow2 || i + blockSize < n) sum += in[i + blockSize];
    }
    sdata[tid] = sum;
    __syncthreads();
    for (unsigned int s = blockSize / 2; s >= 32; s >>= 1) {
        if (tid < s) sdata[tid] = sum = sum + sdata[tid + s];
        __syncthreads();
    }
    if (tid < 32) {
        if (blockSize >= 64) sum = sdata[tid];
#pragma unroll
        for (int offset = 16; offset > 0; offset /= 2) sum += __shfl_down_sync(0xffffffffu, sum, offset);
    }
    if (tid == 0) out[blockIdx.x] = sum;
}

// Launches through a plan, as library code often does.
struct reduce_plan {
    unsigned int gridSize;
    unsigned int blockSize;
};

template <class T>
void reduce_on_device(const reduce_plan* plan, const T* in, T* partial, unsigned int n)
{
    const bool pow2 = (n & (n - 1)) == 0;
    if (pow2)
        reduce6<T, 256, true><<<plan->gridSize, plan->blockSize, plan->blockSize * sizeof(T)>>>(in, partial, n);
    else
        reduce6<T, 256, false><<<plan->gridSize, plan->blockSize, plan->blockSize * sizeof(T)>>>(in, partial, n);
}
