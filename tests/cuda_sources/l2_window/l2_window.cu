// A gather through a lookup table that every block reads often: the table is
// named in the stream's access policy window, so that a GPU keeps it in the
// part of its L2 set aside for persisting lines, while the streamed indices
// and outputs pass through. The results are a plain gather's.
#include <algorithm>
#include <vector>

#include "check.h"

__global__ void gather(const float* table, int table_size, const int* index, float* out, int n)
{
    for (int i = blockIdx.x * blockDim.x + threadIdx.x; i < n; i += blockDim.x * gridDim.x)
        out[i] = 2.0f * table[index[i] % table_size] + 1.0f;
}

int main()
{
    const int device = findCudaDevice();
    cudaDeviceProp prop;
    checkCudaErrors(cudaGetDeviceProperties(&prop, device));
    const int table_size = 4096, n = 100000;
    std::vector<float> table(table_size);
    std::vector<int> index(n);
    for (int i = 0; i < table_size; ++i) table[i] = float(i % 97) * 0.5f;
    for (int i = 0; i < n; ++i) index[i] = (i * 7919) % 100003;
    float *d_table = nullptr, *d_out = nullptr;
    int* d_index = nullptr;
    checkCudaErrors(cudaMalloc(&d_table, table_size * sizeof(float)));
    checkCudaErrors(cudaMalloc(&d_index, n * sizeof(int)));
    checkCudaErrors(cudaMalloc(&d_out, n * sizeof(float)));
    checkCudaErrors(cudaMemcpy(d_table, table.data(), table_size * sizeof(float), cudaMemcpyHostToDevice));
    checkCudaErrors(cudaMemcpy(d_index, index.data(), n * sizeof(int), cudaMemcpyHostToDevice));

    // Set aside up to three quarters of the L2 for persisting accesses.
    const size_t set_aside = std::min(size_t(prop.l2CacheSize) * 3 / 4, size_t(prop.persistingL2CacheMaxSize));
    checkCudaErrors(cudaDeviceSetLimit(cudaLimitPersistingL2CacheSize, set_aside));
    size_t limit = 0;
    checkCudaErrors(cudaDeviceGetLimit(&limit, cudaLimitPersistingL2CacheSize));
    EXPECT(limit <= size_t(prop.persistingL2CacheMaxSize));

    cudaStream_t stream;
    checkCudaErrors(cudaStreamCreate(&stream));
    cudaStreamAttrValue stream_attribute = {};
    stream_attribute.accessPolicyWindow.base_ptr = d_table;
    stream_attribute.accessPolicyWindow.num_bytes = std::min(size_t(table_size) * sizeof(float), size_t(prop.accessPolicyMaxWindowSize));
    stream_attribute.accessPolicyWindow.hitRatio = 0.6f;
    stream_attribute.accessPolicyWindow.hitProp = cudaAccessPropertyPersisting;
    stream_attribute.accessPolicyWindow.missProp = cudaAccessPropertyStreaming;
    checkCudaErrors(cudaStreamSetAttribute(stream, cudaStreamAttributeAccessPolicyWindow, &stream_attribute));
    cudaStreamAttrValue read_back = {};
    checkCudaErrors(cudaStreamGetAttribute(stream, cudaStreamAttributeAccessPolicyWindow, &read_back));
    EXPECT(read_back.accessPolicyWindow.base_ptr == d_table && read_back.accessPolicyWindow.hitRatio == 0.6f);

    gather<<<64, 256, 0, stream>>>(d_table, table_size, d_index, d_out, n);
    getLastCudaError("gather");

    // The same through a launch of its own window.
    cudaLaunchAttribute attribute;
    attribute.id = cudaLaunchAttributeAccessPolicyWindow;
    attribute.val.accessPolicyWindow = stream_attribute.accessPolicyWindow;
    attribute.val.accessPolicyWindow.hitRatio = 1.0f;
    cudaLaunchConfig_t config = {};
    config.gridDim = dim3(32);
    config.blockDim = dim3(128);
    config.stream = stream;
    config.attrs = &attribute;
    config.numAttrs = 1;
    float* d_again = nullptr;
    checkCudaErrors(cudaMalloc(&d_again, n * sizeof(float)));
    checkCudaErrors(cudaLaunchKernelEx(&config, gather, (const float*)d_table, table_size, (const int*)d_index, d_again, n));

    // Reset: no window, and the persisting lines back to normal.
    stream_attribute.accessPolicyWindow.num_bytes = 0;
    checkCudaErrors(cudaStreamSetAttribute(stream, cudaStreamAttributeAccessPolicyWindow, &stream_attribute));
    checkCudaErrors(cudaCtxResetPersistingL2Cache());
    checkCudaErrors(cudaStreamSynchronize(stream));

    std::vector<float> out(n), again(n);
    checkCudaErrors(cudaMemcpy(out.data(), d_out, n * sizeof(float), cudaMemcpyDeviceToHost));
    checkCudaErrors(cudaMemcpy(again.data(), d_again, n * sizeof(float), cudaMemcpyDeviceToHost));
    int wrong = 0;
    for (int i = 0; i < n; ++i) {
        const float want = 2.0f * table[index[i] % table_size] + 1.0f;
        wrong += out[i] != want || again[i] != want;
    }
    EXPECT(wrong == 0);
    printf("%d gathered through a window of %zu bytes, %zu bytes set aside\n", n,
           size_t(stream_attribute.accessPolicyWindow.hitRatio > 0 ? table_size * sizeof(float) : 0), limit);

    checkCudaErrors(cudaStreamDestroy(stream));
    checkCudaErrors(cudaFree(d_table));
    checkCudaErrors(cudaFree(d_index));
    checkCudaErrors(cudaFree(d_out));
    checkCudaErrors(cudaFree(d_again));
    return finish("l2_window");
}
