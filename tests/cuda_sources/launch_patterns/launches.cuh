// Kernels and a launch that live in a header the program includes with quotes.
#pragma once

__global__ void add_one(int* data, int n)
{
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n) data[i] += 1;
}

inline void add_one_on_device(int* data, int n, cudaStream_t stream)
{
    add_one<<<(n + 127) / 128, 128, 0, stream>>>(data, n);
}
