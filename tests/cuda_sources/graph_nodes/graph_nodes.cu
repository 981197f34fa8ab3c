// A block-sum reduction as a hand-built graph: the input is copied in (a 3D
// copy's parameters, as CUDA's graph samples give them),
// reduce and a final sum run as kernel nodes, the total is copied out, and a
// host node checks it. The kernel nodes' functions are set the way CUDA's
// samples set them, by casting the kernel to void*.
#include <vector>

#include "check.h"

__global__ void reduce(const double* in, double* partial, size_t n)
{
    __shared__ double sums[256];
    double sum = 0;
    for (size_t i = blockIdx.x * size_t(blockDim.x) + threadIdx.x; i < n; i += size_t(blockDim.x) * gridDim.x)
        sum += in[i];
    sums[threadIdx.x] = sum;
    __syncthreads();
    for (unsigned half = blockDim.x / 2; half > 0; half /= 2) {
        if (threadIdx.x < half) sums[threadIdx.x] += sums[threadIdx.x + half];
        __syncthreads();
    }
    if (threadIdx.x == 0) partial[blockIdx.x] = sums[0];
}

template <int Blocks>
__global__ void final_sum(double* partial, double* total)
{
    if (threadIdx.x == 0 && blockIdx.x == 0) {
        double sum = 0;
        for (int b = 0; b < Blocks; ++b) sum += partial[b];
        *total = sum;
    }
}

struct Check {
    const double* total;
    double expected;
    int checked;
};

static void check_total(void* data)
{
    Check* total = static_cast<Check*>(data);
    EXPECT(*total->total == total->expected);
    ++total->checked;
}

int main()
{
    findCudaDevice();
    const int blocks = 32;
    size_t n = 1 << 16;
    std::vector<double> input(n);
    for (size_t i = 0; i < n; ++i) input[i] = double(i % 1000) * 0.25;
    double *d_in = nullptr, *d_partial = nullptr, *d_total = nullptr, *total = nullptr;
    checkCudaErrors(cudaMalloc(&d_in, n * sizeof(double)));
    checkCudaErrors(cudaMalloc(&d_partial, blocks * sizeof(double)));
    checkCudaErrors(cudaMalloc(&d_total, sizeof(double)));
    checkCudaErrors(cudaMallocHost(&total, sizeof(double)));

    cudaGraph_t graph;
    checkCudaErrors(cudaGraphCreate(&graph, 0));
    cudaGraphNode_t copy_in, reduce_node, sum_node, copy_out, host_node;
    cudaMemcpy3DParms memcpyParams = {0};
    memcpyParams.srcArray = NULL;
    memcpyParams.srcPos = make_cudaPos(0, 0, 0);
    memcpyParams.srcPtr = make_cudaPitchedPtr(input.data(), sizeof(double) * n, n, 1);
    memcpyParams.dstArray = NULL;
    memcpyParams.dstPos = make_cudaPos(0, 0, 0);
    memcpyParams.dstPtr = make_cudaPitchedPtr(d_in, sizeof(double) * n, n, 1);
    memcpyParams.extent = make_cudaExtent(sizeof(double) * n, 1, 1);
    memcpyParams.kind = cudaMemcpyHostToDevice;
    checkCudaErrors(cudaGraphAddMemcpyNode(&copy_in, graph, NULL, 0, &memcpyParams));

    cudaKernelNodeParams kernelNodeParams = {0};
    void* reduceArgs[3] = {(void*)&d_in, (void*)&d_partial, &n};
    kernelNodeParams.func = (void *)reduce;
    kernelNodeParams.gridDim = dim3(blocks, 1, 1);
    kernelNodeParams.blockDim = dim3(256, 1, 1);
    kernelNodeParams.sharedMemBytes = 0;
    kernelNodeParams.kernelParams = (void**)reduceArgs;
    kernelNodeParams.extra = NULL;
    checkCudaErrors(cudaGraphAddKernelNode(&reduce_node, graph, &copy_in, 1, &kernelNodeParams));

    cudaKernelNodeParams* sumParams = new cudaKernelNodeParams();
    void* sumArgs[2] = {&d_partial, &d_total};
    sumParams->func = reinterpret_cast<void*>(&final_sum<blocks>);
    sumParams->gridDim = dim3(1);
    sumParams->blockDim = dim3(32);
    sumParams->kernelParams = sumArgs;
    checkCudaErrors(cudaGraphAddKernelNode(&sum_node, graph, &reduce_node, 1, sumParams));
    delete sumParams;

    checkCudaErrors(cudaGraphAddMemcpyNode1D(&copy_out, graph, &sum_node, 1, total, d_total, sizeof(double),
                                             cudaMemcpyDeviceToHost));
    double expected = 0;
    for (size_t i = 0; i < n; ++i) expected += input[i];  // exact: quarters of small integers
    Check checked_total = {total, expected, 0};
    cudaHostNodeParams hostParams = {check_total, &checked_total};
    checkCudaErrors(cudaGraphAddHostNode(&host_node, graph, &copy_out, 1, &hostParams));

    cudaGraphExec_t exec;
    checkCudaErrors(cudaGraphInstantiate(&exec, graph, 0));
    cudaStream_t stream;
    checkCudaErrors(cudaStreamCreateWithFlags(&stream, cudaStreamNonBlocking));
    checkCudaErrors(cudaGraphLaunch(exec, stream));
    checkCudaErrors(cudaStreamSynchronize(stream));

    // Half the input, through the instantiated graph's reduce node.
    size_t half = n / 2;
    void* halfArgs[3] = {(void*)&d_in, (void*)&d_partial, &half};
    kernelNodeParams.kernelParams = halfArgs;
    checkCudaErrors(cudaGraphExecKernelNodeSetParams(exec, reduce_node, &kernelNodeParams));
    checked_total.expected = 0;
    for (size_t i = 0; i < half; ++i) checked_total.expected += input[i];
    checkCudaErrors(cudaGraphLaunch(exec, stream));
    checkCudaErrors(cudaStreamSynchronize(stream));
    EXPECT(checked_total.checked == 2);

    size_t numNodes = 0;
    checkCudaErrors(cudaGraphGetNodes(graph, NULL, &numNodes));
    EXPECT(numNodes == 5);
    checkCudaErrors(cudaGraphExecDestroy(exec));
    checkCudaErrors(cudaGraphDestroy(graph));
    checkCudaErrors(cudaStreamDestroy(stream));
    checkCudaErrors(cudaFree(d_in));
    checkCudaErrors(cudaFree(d_partial));
    checkCudaErrors(cudaFree(d_total));
    checkCudaErrors(cudaFreeHost(total));
    return finish("graph nodes");
}
