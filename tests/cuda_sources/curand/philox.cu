// Philox4_32_10's draws, whose every bit the replay compares with nvcc's
// code for cuRAND's own: raw draws after seeds, subsequences (one past
// 2^40), offsets, skipahead, skipahead_sequence and curand4, and
// curand_uniform and curand_uniform4.
#include <curand_kernel.h>

#include "check.h"

constexpr int kThreads = 64, kEach = 12;

__global__ void philox_raw(unsigned* out)
{
    const int t = threadIdx.x;
    curandStatePhilox4_32_10_t s;
    curand_init(1234ull + 977ull * t, t * 12345ull + (t % 3 ? 0 : 1ull << 40), t * 7, &s);
    if (t % 5 == 0) skipahead(1000003ull * t, &s);
    if (t % 7 == 0) skipahead_sequence(99, &s);
    unsigned* o = out + t * kEach;
    for (int k = 0; k < 6; ++k) o[k] = curand(&s);
    const uint4 four = curand4(&s);
    o[6] = four.x, o[7] = four.y, o[8] = four.z, o[9] = four.w;
    for (int k = 10; k < kEach; ++k) o[k] = curand(&s);
}

__global__ void philox_uniform(float* out)
{
    const int t = threadIdx.x;
    curandStatePhilox4_32_10_t s;
    curand_init(99, t, t, &s);
    float* o = out + t * kEach;
    for (int k = 0; k < 8; ++k) o[k] = curand_uniform(&s);
    const float4 four = curand_uniform4(&s);
    o[8] = four.x, o[9] = four.y, o[10] = four.z, o[11] = four.w;
}

int main()
{
    findCudaDevice();
    unsigned* raw;
    float* uniform;
    checkCudaErrors(cudaMalloc(&raw, kThreads * kEach * sizeof(unsigned)));
    checkCudaErrors(cudaMalloc(&uniform, kThreads * kEach * sizeof(float)));
    philox_raw<<<1, kThreads>>>(raw);
    philox_uniform<<<1, kThreads>>>(uniform);
    checkCudaErrors(cudaGetLastError());
    float h[kThreads * kEach];
    checkCudaErrors(cudaMemcpy(h, uniform, sizeof h, cudaMemcpyDeviceToHost));
    for (float u : h) EXPECT(u > 0.0f && u <= 1.0f);
    checkCudaErrors(cudaFree(raw));
    checkCudaErrors(cudaFree(uniform));
    return finish("philox");
}
