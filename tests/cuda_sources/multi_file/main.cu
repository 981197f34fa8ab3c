// Two .cu sources in one program: the kernel is defined in the other one.
#include <cuda_runtime.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "device_math.cu"

__global__ void saxpy(float a, const float* x, float* y, int n);

#define checkCudaErrors(call)                                                          \
    do {                                                                               \
        cudaError_t e = (call);                                                        \
        if (e != cudaSuccess) {                                                        \
            std::printf("%s:%d: %s\n", __FILE__, __LINE__, cudaGetErrorString(e));     \
            return 1;                                                                  \
        }                                                                              \
    } while (0)

int main()
{
    int count = 0;
    if (cudaGetDeviceCount(&count) != cudaSuccess || count == 0) {
        std::printf("no CUDA device: skipped\n");
        return 77;
    }
    const int n = 100000;
    std::vector<float> x(n), y(n);
    for (int i = 0; i < n; ++i) {
        x[i] = float(i % 13);
        y[i] = float(i % 7) - 3.0f;
    }
    float *dx = nullptr, *dy = nullptr;
    checkCudaErrors(cudaMalloc(&dx, n * sizeof(float)));
    checkCudaErrors(cudaMalloc(&dy, n * sizeof(float)));
    checkCudaErrors(cudaMemcpy(dx, x.data(), n * sizeof(float), cudaMemcpyHostToDevice));
    checkCudaErrors(cudaMemcpy(dy, y.data(), n * sizeof(float), cudaMemcpyHostToDevice));
    saxpy<<<40, 256>>>(2.5f, dx, dy, n);
    checkCudaErrors(cudaGetLastError());
    std::vector<float> out(n);
    checkCudaErrors(cudaMemcpy(out.data(), dy, n * sizeof(float), cudaMemcpyDeviceToHost));
    int wrong = 0;
    // Small integers and halves: exact whether or not the device fuses a * x + y.
    for (int i = 0; i < n; ++i) wrong += out[i] != axpy(2.5f, x[i], y[i]);
    checkCudaErrors(cudaFree(dx));
    checkCudaErrors(cudaFree(dy));
    std::printf("multi_file: %s\n", wrong == 0 ? "PASSED" : "FAILED");
    return wrong == 0 ? 0 : 1;
}
