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

// A loop's body: halves every value, and ends the loop once the largest is
// below 1.
__global__ void halve_until_small(float* v, int n, cudaGraphConditionalHandle loop, int* rounds)
{
    __shared__ float largest[256];
    float m = 0;
    for (int i = threadIdx.x; i < n; i += blockDim.x) {
        v[i] *= 0.5f;
        m = fmaxf(m, v[i]);
    }
    largest[threadIdx.x] = m;
    __syncthreads();
    for (unsigned half = blockDim.x / 2; half > 0; half /= 2) {
        if (threadIdx.x < half) largest[threadIdx.x] = fmaxf(largest[threadIdx.x], largest[threadIdx.x + half]);
        __syncthreads();
    }
    if (threadIdx.x == 0) {
        ++*rounds;
        if (largest[0] < 1.0f) cudaGraphSetConditional(loop, 0);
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

    // A loop in a graph, as the conditional-node samples build one: a while
    // node whose body halves the values until the largest is below 1.
    int m = 1000;
    std::vector<float> values(m);
    for (int i = 0; i < m; ++i) values[i] = float(i % 101);  // the largest, 100, takes 7 halvings
    float* d_values = nullptr;
    int* d_rounds = nullptr;
    checkCudaErrors(cudaMalloc(&d_values, m * sizeof(float)));
    checkCudaErrors(cudaMalloc(&d_rounds, sizeof(int)));
    checkCudaErrors(cudaMemcpy(d_values, values.data(), m * sizeof(float), cudaMemcpyHostToDevice));
    checkCudaErrors(cudaMemset(d_rounds, 0, sizeof(int)));
    cudaGraph_t loopGraph;
    checkCudaErrors(cudaGraphCreate(&loopGraph, 0));
    cudaGraphConditionalHandle handle;
    checkCudaErrors(cudaGraphConditionalHandleCreate(&handle, loopGraph, 1, cudaGraphCondAssignDefault));
    cudaGraphNodeParams cParams = {cudaGraphNodeTypeConditional};
    cParams.conditional.handle = handle;
    cParams.conditional.type = cudaGraphCondTypeWhile;
    cParams.conditional.size = 1;
    cudaGraphNode_t loopNode, halveNode;
    checkCudaErrors(cudaGraphAddNode(&loopNode, loopGraph, NULL, NULL, 0, &cParams));
    cudaGraph_t bodyGraph = cParams.conditional.phGraph_out[0];
    cudaGraphNodeParams kParams = {cudaGraphNodeTypeKernel};
    void* halveArgs[4] = {(void*)&d_values, (void*)&m, (void*)&handle, (void*)&d_rounds};
    kParams.kernel.func = (void*)halve_until_small;
    kParams.kernel.gridDim = dim3(1, 1, 1);
    kParams.kernel.blockDim = dim3(256, 1, 1);
    kParams.kernel.kernelParams = halveArgs;
    checkCudaErrors(cudaGraphAddNode(&halveNode, bodyGraph, NULL, NULL, 0, &kParams));
    cudaGraphExec_t loopExec;
    checkCudaErrors(cudaGraphInstantiate(&loopExec, loopGraph, 0));
    checkCudaErrors(cudaGraphLaunch(loopExec, stream));
    int rounds = 0;
    checkCudaErrors(cudaMemcpyAsync(&rounds, d_rounds, sizeof(int), cudaMemcpyDeviceToHost, stream));
    std::vector<float> halved(m);
    checkCudaErrors(cudaMemcpyAsync(halved.data(), d_values, m * sizeof(float), cudaMemcpyDeviceToHost, stream));
    checkCudaErrors(cudaStreamSynchronize(stream));
    EXPECT(rounds == 7);
    bool halved_right = true;
    for (int i = 0; i < m; ++i) halved_right = halved_right && halved[i] == values[i] / 128.0f;
    EXPECT(halved_right);
    checkCudaErrors(cudaGraphExecDestroy(loopExec));
    checkCudaErrors(cudaGraphDestroy(loopGraph));
    checkCudaErrors(cudaFree(d_values));
    checkCudaErrors(cudaFree(d_rounds));
    checkCudaErrors(cudaGraphExecDestroy(exec));
    checkCudaErrors(cudaGraphDestroy(graph));
    checkCudaErrors(cudaStreamDestroy(stream));
    checkCudaErrors(cudaFree(d_in));
    checkCudaErrors(cudaFree(d_partial));
    checkCudaErrors(cudaFree(d_total));
    checkCudaErrors(cudaFreeHost(total));
    return finish("graph nodes");
}
