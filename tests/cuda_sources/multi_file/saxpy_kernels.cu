// Kernels in one translation unit, launched from another (relocatable device
// code on the cuda backend). It includes a .cu file of shared device code.
#include "device_math.cu"

__global__ void saxpy(float a, const float* x, float* y, int n)
{
    for (int i = blockIdx.x * blockDim.x + threadIdx.x; i < n; i += blockDim.x * gridDim.x) y[i] = axpy(a, x[i], y[i]);
}
