#include <daziduza2/daziduza2.hpp>
#include <cstdio>
// Fills a device buffer in a kernel and sums it with the library: 499500.
using namespace davorav;
__global__ void fill_kf(float* p, int n) { for (int i = int(blockIdx.x * blockDim.x + threadIdx.x); i < n; i += int(blockDim.x * gridDim.x)) p[i] = float(i); }
int main() {
    float* d = nullptr; cudaMalloc(&d, 1000 * sizeof(float));
    launch(fill_kf, dim3(4), dim3(64), d, 1000);
    std::printf("sum %g\n", double(dbuff_sum(d, 1000)));
    cudaFree(d);
    return dbuff_sum(d, 0) == 0.0f ? 0 : 1;
}
