// An ordinary CUDA program: a 256-bin histogram with per-block bins in shared
// memory. daziduza2_kernel_sources builds it unchanged on either backend; on
// the cpu backend its kernel runs on host threads.
#include <cuda_runtime.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#define CHECK(call)                                                                        \
    do {                                                                                   \
        const cudaError_t status_ = (call);                                                \
        if (status_ != cudaSuccess) {                                                      \
            std::fprintf(stderr, "%s:%d: %s: %s\n", __FILE__, __LINE__, #call, cudaGetErrorString(status_)); \
            std::exit(EXIT_FAILURE);                                                       \
        }                                                                                  \
    } while (0)

__global__ void histogram256(const unsigned char* data, int n, unsigned int* bins)
{
    extern __shared__ unsigned int local[];
    for (int b = threadIdx.x; b < 256; b += blockDim.x) local[b] = 0;
    __syncthreads();
    for (int i = blockIdx.x * blockDim.x + threadIdx.x; i < n; i += blockDim.x * gridDim.x) atomicAdd(&local[data[i]], 1u);
    __syncthreads();
    for (int b = threadIdx.x; b < 256; b += blockDim.x) atomicAdd(&bins[b], local[b]);
}

// histogram [bytes]: the histogram of that many bytes (2^20 by default).
int main(int argc, char** argv)
{
    int n = 1 << 20;
    if (argc > 1) {
        char* end = nullptr;
        const long bytes = std::strtol(argv[1], &end, 10);
        if (*argv[1] == '\0' || *end != '\0' || bytes < 1 || bytes > (1L << 30)) {
            std::fprintf(stderr, "usage: %s [bytes, 1 to 2^30]\n", argv[0]);
            return EXIT_FAILURE;
        }
        n = int(bytes);
    }
    int devices = 0;
    if (cudaGetDeviceCount(&devices) != cudaSuccess || devices == 0) {
        std::printf("no CUDA device: skipped\n");
        return 77;
    }
    std::vector<unsigned char> data(n);
    std::vector<unsigned int> expected(256, 0);
    for (int i = 0; i < n; ++i) ++expected[data[i] = (unsigned char)((i * 2654435761u) >> 24)];

    unsigned char* d_data = nullptr;
    unsigned int* d_bins = nullptr;
    CHECK(cudaMalloc(&d_data, n));
    CHECK(cudaMalloc(&d_bins, 256 * sizeof(unsigned int)));
    CHECK(cudaMemcpy(d_data, data.data(), n, cudaMemcpyHostToDevice));
    CHECK(cudaMemset(d_bins, 0, 256 * sizeof(unsigned int)));
    histogram256<<<64, 256, 256 * sizeof(unsigned int)>>>(d_data, n, d_bins);
    CHECK(cudaGetLastError());
    std::vector<unsigned int> bins(256);
    CHECK(cudaMemcpy(bins.data(), d_bins, 256 * sizeof(unsigned int), cudaMemcpyDeviceToHost));
    CHECK(cudaFree(d_data));
    CHECK(cudaFree(d_bins));
    if (bins != expected) {
        std::printf("histogram: FAILED\n");
        return EXIT_FAILURE;
    }
    std::printf("histogram of %d bytes: PASSED\n", n);
    return EXIT_SUCCESS;
}
