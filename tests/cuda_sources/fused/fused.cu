// Kernels whose arithmetic nvcc fuses into multiply-adds: a heat equation's
// explicit steps, a polynomial by Horner's rule and a dot product of pairs.
// Built with daziduza2_kernel_sources(... FUSED_MULTIPLY_ADD), the cpu
// backend's results are the bits of nvcc's code (the launch replay checks).
#include <cmath>
#include <vector>

#include "check.h"

__global__ void heat_step(const float* u, float* next, int n, float r)
{
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i > 0 && i < n - 1) next[i] = u[i] + r * (u[i - 1] - 2.0f * u[i] + u[i + 1]);
    else if (i == 0 || i == n - 1) next[i] = u[i];
}

__global__ void horner(const double* x, double* y, int n)
{
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n) {
        const double t = x[i];
        y[i] = ((0.125 * t - 0.5) * t + 1.0 / 3.0) * t - 2.0;
    }
}

__global__ void pair_dots(const float2* a, const float2* b, float* out, int n)
{
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n) out[i] = a[i].x * b[i].x + a[i].y * b[i].y;
}

int main()
{
    findCudaDevice();
    const int n = 1000;
    std::vector<float> u(n);
    std::vector<double> x(n);
    std::vector<float2> a(n), b(n);
    for (int i = 0; i < n; ++i) {
        u[i] = std::sin(0.01f * float(i)) + 0.3f * std::cos(0.17f * float(i));
        x[i] = 0.01 * i - 3.7;
        a[i] = make_float2(0.1f * float(i % 17) + 0.3f, std::sqrt(float(i) + 0.5f));
        b[i] = make_float2(std::cos(float(i)), 1.0f / (float(i) + 1.5f));
    }
    float *d_u, *d_next, *d_out;
    double *d_x, *d_y;
    float2 *d_a, *d_b;
    checkCudaErrors(cudaMalloc(&d_u, n * sizeof(float)));
    checkCudaErrors(cudaMalloc(&d_next, n * sizeof(float)));
    checkCudaErrors(cudaMalloc(&d_out, n * sizeof(float)));
    checkCudaErrors(cudaMalloc(&d_x, n * sizeof(double)));
    checkCudaErrors(cudaMalloc(&d_y, n * sizeof(double)));
    checkCudaErrors(cudaMalloc(&d_a, n * sizeof(float2)));
    checkCudaErrors(cudaMalloc(&d_b, n * sizeof(float2)));
    checkCudaErrors(cudaMemcpy(d_u, u.data(), n * sizeof(float), cudaMemcpyHostToDevice));
    checkCudaErrors(cudaMemcpy(d_x, x.data(), n * sizeof(double), cudaMemcpyHostToDevice));
    checkCudaErrors(cudaMemcpy(d_a, a.data(), n * sizeof(float2), cudaMemcpyHostToDevice));
    checkCudaErrors(cudaMemcpy(d_b, b.data(), n * sizeof(float2), cudaMemcpyHostToDevice));
    for (int step = 0; step < 4; ++step) {
        heat_step<<<(n + 127) / 128, 128>>>(d_u, d_next, n, 0.3f);
        float* t = d_u;
        d_u = d_next;
        d_next = t;
    }
    horner<<<(n + 255) / 256, 256>>>(d_x, d_y, n);
    pair_dots<<<(n + 255) / 256, 256>>>(d_a, d_b, d_out, n);
    checkCudaErrors(cudaDeviceSynchronize());

    // Against the unfused arithmetic on the host: close, not always equal.
    std::vector<double> y(n);
    checkCudaErrors(cudaMemcpy(y.data(), d_y, n * sizeof(double), cudaMemcpyDeviceToHost));
    for (int i = 0; i < n; ++i) {
        const double t = x[i], want = ((0.125 * t - 0.5) * t + 1.0 / 3.0) * t - 2.0;
        EXPECT(std::fabs(y[i] - want) <= 1e-14 * (1.0 + std::fabs(want)));
    }
    for (void* p : {(void*)d_u, (void*)d_next, (void*)d_out, (void*)d_x, (void*)d_y, (void*)d_a, (void*)d_b})
        checkCudaErrors(cudaFree(p));
    return finish("fused");
}
