// Graph nodes of any kind through one call (cudaGraphAddNode and the
// parameters it takes), and conditional nodes: a body graph that a graph
// launch runs once, or while, or by case, as kernels set the condition.
#pragma once

#include <daziduza2_cpu/cuda_api.hpp>

// A condition of a graph: a value kernels of that graph set with
// cudaGraphSetConditional. It starts at its default; with
// cudaGraphCondAssignDefault each launch of the graph resets it to the
// default, otherwise it keeps what the last launch left.
typedef unsigned long long cudaGraphConditionalHandle;
enum { cudaGraphCondAssignDefault = 1 };
// If: the first body runs when the value is not 0 (a second body, when given,
// when it is 0). While: the body runs again and again while the value is not
// 0, tested before each run. Switch: body n runs when the value is n (none
// when it is size or more).
enum cudaGraphConditionalNodeType {
    cudaGraphCondTypeIf = 0,
    cudaGraphCondTypeWhile = 1,
    cudaGraphCondTypeSwitch = 2,
};
struct cudaConditionalNodeParams {
    cudaGraphConditionalHandle handle;
    cudaGraphConditionalNodeType type;
    unsigned int size;            // bodies: 1 (while), 1 or 2 (if), any (switch)
    cudaGraph_t* phGraph_out;     // set by cudaGraphAddNode: the bodies, empty, owned by the node
};

// The parameters of each kind of node, as cudaGraphAddNode takes them; the
// V2 forms have the fields of the older ones.
typedef cudaKernelNodeParams cudaKernelNodeParamsV2;
typedef cudaMemsetParams cudaMemsetParamsV2;
typedef cudaHostNodeParams cudaHostNodeParamsV2;
struct cudaMemcpyNodeParams {
    int flags;
    int reserved[3];
    cudaMemcpy3DParms copyParams;
};
struct cudaChildGraphNodeParams {
    cudaGraph_t graph;
};
struct cudaEventWaitNodeParams {
    cudaEvent_t event;
};
struct cudaEventRecordNodeParams {
    cudaEvent_t event;
};
struct cudaMemFreeNodeParams {
    void* dptr;
};
typedef cudaMemAllocNodeParams cudaMemAllocNodeParamsV2;
struct cudaGraphNodeParams {
    cudaGraphNodeType type;
    int reserved0[3];
    union {
        long long reserved1[29];
        cudaKernelNodeParamsV2 kernel;
        cudaMemcpyNodeParams memcpy;
        cudaMemsetParamsV2 memset;
        cudaHostNodeParamsV2 host;
        cudaChildGraphNodeParams graph;
        cudaEventWaitNodeParams eventWait;
        cudaEventRecordNodeParams eventRecord;
        cudaMemAllocNodeParamsV2 alloc;
        cudaMemFreeNodeParams free;
        cudaConditionalNodeParams conditional;
    };
    long long reserved2;
};
static_assert(sizeof(cudaGraphNodeParams) == 256, "cudaGraphNodeParams has CUDA's size");

extern "C" {
// A condition of `graph` (and of the graphs its conditional nodes hold).
cudaError_t cudaGraphConditionalHandleCreate(cudaGraphConditionalHandle* pHandle_out, cudaGraph_t graph,
                                             unsigned int defaultLaunchValue, unsigned int flags);
// A node of any kind but the external semaphores'. A conditional node's
// bodies are made empty here (nodeParams->conditional.phGraph_out), to be
// filled with nodes; they may hold conditional nodes in turn, but no memory
// nodes (cudaErrorNotSupported). Edge data other than zeros is
// cudaErrorNotSupported, as for the other calls.
cudaError_t cudaGraphAddNode(cudaGraphNode_t* pGraphNode, cudaGraph_t graph, const cudaGraphNode_t* pDependencies,
                             const cudaGraphEdgeData* dependencyData, std::size_t numDependencies,
                             cudaGraphNodeParams* nodeParams);
// Sets the condition from a kernel of the graph that is running.
void cudaGraphSetConditional(cudaGraphConditionalHandle handle, unsigned int value);
}
