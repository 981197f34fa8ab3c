// CPU stand-in for the CUDA runtime and toolchain. Kernels are ordinary C++
// functions run on a pool of host threads.
//
// Execution model:
//  - Launches, cudaMemset, the ...Async calls and event records are queued
//    and run in submission order by the pool while the host goes on; the
//    calls that synchronise on a GPU synchronise here (cudaMemcpy,
//    cudaMemcpyAsync and cudaMemsetAsync with pageable host memory,
//    cudaDeviceSynchronize, cudaStreamSynchronize, cudaEventSynchronize,
//    cudaFree, cudaDeviceReset). Work of different streams is kept in one
//    queue, so it never overlaps: an order CUDA permits, and every stream and
//    event dependency holds.
//  - Blocks of one launch run in parallel on the pool; the threads of one
//    block run one after another, in order of (z, y, x), on the host thread
//    that owns the block, until one reaches a barrier or a warp function;
//    then the rest run as fibers that switch at each barrier
//    (device_functions.hpp). A kernel body may call skip_rest_of_block() once
//    it has done its whole block's work; the block's remaining threads are
//    then not invoked.
//  - threadIdx, blockIdx, blockDim and gridDim are thread-local to the host
//    thread that runs the kernel body.
//  - Work a kernel queues itself (dynamic parallelism: <<<...>>> launches,
//    cudaMemcpyAsync and cudaMemsetAsync inside a kernel) runs once every
//    block of the launching grid has ended, in the order it was queued, tail
//    launches (cudaStreamTailLaunch) last; each child grid's own work runs
//    before the next item. The launching grid completes with all of it, as
//    on a GPU, whose children may start earlier but cannot be waited for:
//    a kernel cannot wait for the device, and a synchronising call inside
//    one fails the launch. Grids nest at most 24 deep.
//  - A fault inside a kernel (a non-null pointer argument that is no device
//    memory, a wild access that raises SIGSEGV, a throw, a failed assert)
//    fails the launch: the next synchronising call returns the error, and, as
//    on a GPU, every later call of that device returns it too until
//    cudaDeviceReset. Launch-configuration errors are returned at once.
//  - Every error a call returns is also recorded in the calling host thread's
//    pending-error slot, which cudaGetLastError returns and resets.
//  - Device allocations have exactly the requested size and start on 256
//    bytes. In builds without AddressSanitizer each ends within 255 bytes of
//    an inaccessible guard page; with it, they are plain heap blocks that it
//    checks byte for byte.
//  - kDeviceCount emulated devices; the current device belongs to the calling
//    host thread.
//
// Environment, read once at start:
//  - DAZIDUZA2_CPU_THREADS: worker threads of the pool (default: the hardware
//    threads).
//  - DAZIDUZA2_CPU_STRICT=1: device memory is inaccessible to host code
//    whenever no queued work runs, so a host dereference of a device pointer
//    crashes with a message naming the allocation.
#pragma once

#if defined(__CUDA_RUNTIME_H__) || defined(__CUDA_RUNTIME_API_H__) || defined(__DRIVER_TYPES_H__) || \
    defined(__VECTOR_TYPES_H__)
#error "daziduza2 cpu backend: NVIDIA's <cuda_runtime.h> (or a header of it) came first; include <daziduza2/runtime.hpp> in its place, it provides the runtime API on the cpu backend"
#include "daziduza2: stopped here, see the error above"
#endif
// The stand-in provides what these headers declare: including one of them
// after this header adds nothing and cannot clash.
#define __CUDA_RUNTIME_H__
#define __CUDA_RUNTIME_API_H__
#define __DRIVER_TYPES_H__
#define __VECTOR_TYPES_H__
#define __DEVICE_LAUNCH_PARAMETERS_H__
#define __CUDA_PROFILER_API_H__

// What nvcc's implicit <cuda_runtime.h> brings: device printf and the C
// library's math, memory and time functions.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Under the sanitizers streamed output is written with ordinary stores,
// which they see.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define DAZIDUZA2_CPU_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define DAZIDUZA2_CPU_SANITIZED 1
#endif
#endif
// Under ThreadSanitizer every kernel thread of a block runs as a fiber of
// its own, which the sanitizer sees as a thread synchronised only by the
// block's barriers and warp functions: it reports the races between the
// threads of a block, such as a missing __syncthreads.
#if defined(__SANITIZE_THREAD__)
#define DAZIDUZA2_CPU_RACE_CHECK 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define DAZIDUZA2_CPU_RACE_CHECK 1
#endif
#endif

#define __host__
#define __device__
#define __global__
#define __constant__
#define __managed__
#define __forceinline__ inline __attribute__((always_inline))
#define __align__(n) __attribute__((aligned(n)))
#define __launch_bounds__(...)
// A kernel's cluster in its declaration is read by the .cu rewrite (for a
// kernel at namespace scope that is no template, see
// detail::register_cluster_dims); anywhere else the declaration fails to
// build rather than run in clusters of one block: give the cluster at the
// launch (cudaLaunchKernelEx with cudaLaunchAttributeClusterDimension).
#define __cluster_dims__(...)                                                                              \
    _Pragma("GCC error \"daziduza2 cpu backend: __cluster_dims__ is not read; give the cluster at the launch (cudaLaunchKernelEx with cudaLaunchAttributeClusterDimension)\"")
#define __grid_constant__
#define __device_builtin__
#define __cudart_builtin__

// The runtime API level the stand-in follows (CUDA 12.0).
#define CUDART_VERSION 12000

#include <daziduza2_cpu/vector_types.hpp>

struct dim3 {
    unsigned int x, y, z;
    constexpr dim3(unsigned int vx = 1, unsigned int vy = 1, unsigned int vz = 1) : x(vx), y(vy), z(vz) {}
    constexpr dim3(uint3 v) : x(v.x), y(v.y), z(v.z) {}
    constexpr operator uint3() const { return uint3{x, y, z}; }
};

// Constant-initialised inline variables: every translation unit reads them
// directly, without a TLS wrapper call.
inline thread_local uint3 threadIdx = {0, 0, 0};
inline thread_local uint3 blockIdx = {0, 0, 0};
inline thread_local dim3 blockDim = {1, 1, 1};
inline thread_local dim3 gridDim = {1, 1, 1};
inline constexpr int warpSize = 32;

enum cudaError_t {
    cudaSuccess = 0,
    cudaErrorInvalidValue = 1,
    cudaErrorMemoryAllocation = 2,
    cudaErrorInitializationError = 3,
    cudaErrorInvalidConfiguration = 9,
    cudaErrorInvalidSymbol = 13,
    cudaErrorInvalidDeviceFunction = 98,
    cudaErrorInvalidHostPointer = 16,
    cudaErrorInvalidDevicePointer = 17,
    cudaErrorInvalidPitchValue = 12,
    cudaErrorInvalidChannelDescriptor = 20,
    cudaErrorInvalidMemcpyDirection = 21,
    cudaErrorNoDevice = 100,
    cudaErrorInvalidDevice = 101,
    cudaErrorLaunchMaxDepthExceeded = 65,
    cudaErrorLaunchPendingCountExceeded = 69,
    cudaErrorInvalidResourceHandle = 400,
    cudaErrorIllegalState = 401,
    cudaErrorNotReady = 600,
    cudaErrorIllegalAddress = 700,
    cudaErrorLaunchOutOfResources = 701,
    cudaErrorPeerAccessAlreadyEnabled = 704,
    cudaErrorPeerAccessNotEnabled = 705,
    cudaErrorAssert = 710,
    cudaErrorHostMemoryAlreadyRegistered = 712,
    cudaErrorHostMemoryNotRegistered = 713,
    cudaErrorIllegalInstruction = 715,
    cudaErrorMisalignedAddress = 716,
    cudaErrorLaunchFailure = 719,
    cudaErrorCooperativeLaunchTooLarge = 720,
    cudaErrorNotSupported = 801,
    cudaErrorStreamCaptureUnsupported = 900,
    cudaErrorStreamCaptureInvalidated = 901,
    cudaErrorStreamCaptureUnmatched = 903,
    cudaErrorStreamCaptureWrongThread = 908,
    cudaErrorGraphExecUpdateFailure = 910,
    cudaErrorInvalidClusterSize = 912,
    cudaErrorUnknown = 999,
};
typedef cudaError_t cudaError;

enum cudaMemcpyKind {
    cudaMemcpyHostToHost = 0,
    cudaMemcpyHostToDevice = 1,
    cudaMemcpyDeviceToHost = 2,
    cudaMemcpyDeviceToDevice = 3,
    cudaMemcpyDefault = 4,
};

struct CUstream_st;
typedef CUstream_st* cudaStream_t;
struct CUevent_st;
typedef CUevent_st* cudaEvent_t;

#define cudaStreamLegacy ((cudaStream_t)0x1)
#define cudaStreamPerThread ((cudaStream_t)0x2)
// Streams of launches from inside a kernel: a tail launch runs once the
// launching grid and all its other work are done; a fire-and-forget launch
// runs on its own, as part of the launching grid's work.
#define cudaStreamTailLaunch ((cudaStream_t)0x3)
#define cudaStreamFireAndForget ((cudaStream_t)0x4)
#define cudaStreamDefault 0x00
#define cudaStreamNonBlocking 0x01
#define cudaEventDefault 0x00
#define cudaEventBlockingSync 0x01
#define cudaEventDisableTiming 0x02
#define cudaHostAllocDefault 0x00
#define cudaDeviceScheduleAuto 0x00
#define cudaDeviceScheduleSpin 0x01
#define cudaDeviceScheduleYield 0x02
#define cudaDeviceScheduleBlockingSync 0x04
#define cudaDeviceMapHost 0x08
#define cudaDeviceLmemResizeToMax 0x10
#define cudaMemAttachGlobal 0x01
#define cudaHostRegisterDefault 0x00
#define cudaHostRegisterPortable 0x01
#define cudaHostRegisterMapped 0x02
#define cudaHostRegisterIoMemory 0x04
#define cudaHostRegisterReadOnly 0x08

// Host work queued on a stream.
typedef void (*cudaHostFn_t)(void* userData);

enum cudaDeviceP2PAttr {
    cudaDevP2PAttrPerformanceRank = 1,
    cudaDevP2PAttrAccessSupported = 2,
    cudaDevP2PAttrNativeAtomicSupported = 3,
    cudaDevP2PAttrCudaArrayAccessSupported = 4,
};
#define cudaEventRecordDefault 0x00
#define cudaEventRecordExternal 0x01
#define cudaCpuDeviceId (-1)
#define cudaInvalidDeviceId (-2)
enum cudaMemoryAdvise {
    cudaMemAdviseSetReadMostly = 1,
    cudaMemAdviseUnsetReadMostly = 2,
    cudaMemAdviseSetPreferredLocation = 3,
    cudaMemAdviseUnsetPreferredLocation = 4,
    cudaMemAdviseSetAccessedBy = 5,
    cudaMemAdviseUnsetAccessedBy = 6,
};
struct CUmemPoolHandle_st;
typedef CUmemPoolHandle_st* cudaMemPool_t;
enum cudaMemPoolAttr {
    cudaMemPoolReuseFollowEventDependencies = 1,
    cudaMemPoolReuseAllowOpportunistic = 2,
    cudaMemPoolReuseAllowInternalDependencies = 3,
    cudaMemPoolAttrReleaseThreshold = 4,
    cudaMemPoolAttrReservedMemCurrent = 5,
    cudaMemPoolAttrReservedMemHigh = 6,
    cudaMemPoolAttrUsedMemCurrent = 7,
    cudaMemPoolAttrUsedMemHigh = 8,
};

// Graphs, made by capturing a stream's work.
struct CUgraph_st;
typedef CUgraph_st* cudaGraph_t;
struct CUgraphExec_st;
typedef CUgraphExec_st* cudaGraphExec_t;
struct CUgraphNode_st;
typedef CUgraphNode_st* cudaGraphNode_t;
enum cudaStreamCaptureMode {
    cudaStreamCaptureModeGlobal = 0,
    cudaStreamCaptureModeThreadLocal = 1,
    cudaStreamCaptureModeRelaxed = 2,
};
enum cudaStreamCaptureStatus {
    cudaStreamCaptureStatusNone = 0,
    cudaStreamCaptureStatusActive = 1,
    cudaStreamCaptureStatusInvalidated = 2,
};
typedef void (*cudaStreamCallback_t)(cudaStream_t stream, cudaError_t status, void* userData);

enum cudaMemoryType {
    cudaMemoryTypeUnregistered = 0,
    cudaMemoryTypeHost = 1,
    cudaMemoryTypeDevice = 2,
    cudaMemoryTypeManaged = 3,
};

struct cudaPointerAttributes {
    cudaMemoryType type;
    int device;
    void* devicePointer;
    void* hostPointer;
};

enum cudaFuncCache {
    cudaFuncCachePreferNone = 0,
    cudaFuncCachePreferShared = 1,
    cudaFuncCachePreferL1 = 2,
    cudaFuncCachePreferEqual = 3,
};

struct cudaFuncAttributes {
    std::size_t sharedSizeBytes;
    std::size_t constSizeBytes;
    std::size_t localSizeBytes;
    int maxThreadsPerBlock;
    int numRegs;
    int ptxVersion;
    int binaryVersion;
    int cacheModeCA;
    int maxDynamicSharedSizeBytes;
    int preferredShmemCarveout;
    int clusterDimMustBeSet;
    int requiredClusterWidth;  // 0: the launch gives the cluster
    int requiredClusterHeight;
    int requiredClusterDepth;
    int clusterSchedulingPolicyPreference;
    int nonPortableClusterSizeAllowed;
    int reserved[16];
};

enum cudaComputeMode {
    cudaComputeModeDefault = 0,
    cudaComputeModeExclusive = 1,
    cudaComputeModeProhibited = 2,
    cudaComputeModeExclusiveProcess = 3,
};

// What cudaDeviceGetAttribute reads; the values are the runtime's.
enum cudaDeviceAttr {
    cudaDevAttrMaxThreadsPerBlock = 1,
    cudaDevAttrMaxBlockDimX = 2,
    cudaDevAttrMaxBlockDimY = 3,
    cudaDevAttrMaxBlockDimZ = 4,
    cudaDevAttrMaxGridDimX = 5,
    cudaDevAttrMaxGridDimY = 6,
    cudaDevAttrMaxGridDimZ = 7,
    cudaDevAttrMaxSharedMemoryPerBlock = 8,
    cudaDevAttrTotalConstantMemory = 9,
    cudaDevAttrWarpSize = 10,
    cudaDevAttrMaxPitch = 11,
    cudaDevAttrMaxRegistersPerBlock = 12,
    cudaDevAttrClockRate = 13,
    cudaDevAttrTextureAlignment = 14,
    cudaDevAttrGpuOverlap = 15,
    cudaDevAttrMultiProcessorCount = 16,
    cudaDevAttrKernelExecTimeout = 17,
    cudaDevAttrIntegrated = 18,
    cudaDevAttrCanMapHostMemory = 19,
    cudaDevAttrComputeMode = 20,
    cudaDevAttrConcurrentKernels = 31,
    cudaDevAttrEccEnabled = 32,
    cudaDevAttrPciBusId = 33,
    cudaDevAttrPciDeviceId = 34,
    cudaDevAttrMemoryClockRate = 36,
    cudaDevAttrGlobalMemoryBusWidth = 37,
    cudaDevAttrL2CacheSize = 38,
    cudaDevAttrMaxThreadsPerMultiProcessor = 39,
    cudaDevAttrAsyncEngineCount = 40,
    cudaDevAttrUnifiedAddressing = 41,
    cudaDevAttrPciDomainId = 50,
    cudaDevAttrComputeCapabilityMajor = 75,
    cudaDevAttrComputeCapabilityMinor = 76,
    cudaDevAttrMaxSharedMemoryPerMultiprocessor = 81,
    cudaDevAttrMaxRegistersPerMultiprocessor = 82,
    cudaDevAttrManagedMemory = 83,
    cudaDevAttrIsMultiGpuBoard = 84,
    cudaDevAttrConcurrentManagedAccess = 89,
    cudaDevAttrCooperativeLaunch = 95,
    cudaDevAttrMaxSharedMemoryPerBlockOptin = 97,
    cudaDevAttrMaxPersistingL2CacheSize = 108,
    cudaDevAttrMaxAccessPolicyWindowSize = 109,
    cudaDevAttrClusterLaunch = 120,
};

// The emulated device, as cudaGetDeviceProperties describes it.
struct cudaDeviceProp {
    char name[256];
    std::size_t totalGlobalMem;
    std::size_t sharedMemPerBlock;
    int regsPerBlock;
    int warpSize;
    std::size_t memPitch;
    int maxThreadsPerBlock;
    int maxThreadsDim[3];
    int maxGridSize[3];
    int clockRate;  // kHz
    std::size_t totalConstMem;
    int major;
    int minor;
    std::size_t textureAlignment;
    int deviceOverlap;
    int multiProcessorCount;  // the pool size
    int kernelExecTimeoutEnabled;
    int integrated;
    int canMapHostMemory;
    int computeMode;
    int concurrentKernels;
    int cooperativeLaunch;
    int ECCEnabled;
    int pciBusID;
    int pciDeviceID;
    int pciDomainID;
    int asyncEngineCount;
    int unifiedAddressing;
    int memoryClockRate;
    int memoryBusWidth;
    int l2CacheSize;
    int maxThreadsPerMultiProcessor;
    int managedMemory;
    int isMultiGpuBoard;
    int concurrentManagedAccess;
    std::size_t sharedMemPerMultiprocessor;
    int regsPerMultiprocessor;
    std::size_t sharedMemPerBlockOptin;
    int persistingL2CacheMaxSize;   // bytes of the L2 that may be set aside for persisting accesses
    int accessPolicyMaxWindowSize;  // the largest access policy window, in bytes
};

enum cudaLimit {
    cudaLimitStackSize = 0x00,
    cudaLimitPrintfFifoSize = 0x01,
    cudaLimitMallocHeapSize = 0x02,
    cudaLimitDevRuntimeSyncDepth = 0x03,
    cudaLimitDevRuntimePendingLaunchCount = 0x04,
    cudaLimitPersistingL2CacheSize = 0x06,
};

enum cudaFuncAttribute {
    cudaFuncAttributeMaxDynamicSharedMemorySize = 8,
    cudaFuncAttributePreferredSharedMemoryCarveout = 9,
    cudaFuncAttributeClusterDimMustBeSet = 10,
    cudaFuncAttributeRequiredClusterWidth = 11,
    cudaFuncAttributeRequiredClusterHeight = 12,
    cudaFuncAttributeRequiredClusterDepth = 13,
    cudaFuncAttributeNonPortableClusterSizeAllowed = 14,
    cudaFuncAttributeClusterSchedulingPolicyPreference = 15,
};

// An access policy window: a hint of how the L2 should keep accesses to
// [base_ptr, base_ptr + num_bytes), hitRatio of them with hitProp and the rest
// with missProp. The stand-in checks a window and keeps it; caching is the
// host's, so it changes no timing.
enum cudaAccessProperty {
    cudaAccessPropertyNormal = 0,
    cudaAccessPropertyStreaming = 1,
    cudaAccessPropertyPersisting = 2,
};
struct cudaAccessPolicyWindow {
    void* base_ptr;
    std::size_t num_bytes;
    float hitRatio;
    cudaAccessProperty hitProp;
    cudaAccessProperty missProp;
};
enum cudaSynchronizationPolicy {
    cudaSyncPolicyAuto = 1,
    cudaSyncPolicySpin = 2,
    cudaSyncPolicyYield = 3,
    cudaSyncPolicyBlockingSync = 4,
};

// Launch attributes, which are also streams' attributes: the stand-in acts
// on cooperative launches (every block resident at once, so
// this_grid().sync() can work) and on clusters (see kMaxClusterBlocks),
// checks access policy windows, records a
// launch's programmatic and completion events when the kernel has run, and
// keeps the rest as hints. Programmatic dependent launch is allowed and
// changes nothing: work runs in one queue, so a kernel starts once the one
// before it has ended, which is what cudaGridDependencySynchronize waits for.
enum cudaLaunchAttributeID {
    cudaLaunchAttributeIgnore = 0,
    cudaLaunchAttributeAccessPolicyWindow = 1,
    cudaLaunchAttributeCooperative = 2,
    cudaLaunchAttributeSynchronizationPolicy = 3,
    cudaLaunchAttributeClusterDimension = 4,
    cudaLaunchAttributeClusterSchedulingPolicyPreference = 5,
    cudaLaunchAttributeProgrammaticStreamSerialization = 6,
    cudaLaunchAttributeProgrammaticEvent = 7,
    cudaLaunchAttributePriority = 8,
    cudaLaunchAttributeLaunchCompletionEvent = 12,
};
enum cudaClusterSchedulingPolicy {
    cudaClusterSchedulingPolicyDefault = 0,
    cudaClusterSchedulingPolicySpread = 1,
    cudaClusterSchedulingPolicyLoadBalancing = 2,
};
union cudaLaunchAttributeValue {
    char pad[64];
    cudaAccessPolicyWindow accessPolicyWindow;
    int cooperative;
    cudaSynchronizationPolicy syncPolicy;
    struct {
        unsigned int x;
        unsigned int y;
        unsigned int z;
    } clusterDim;
    cudaClusterSchedulingPolicy clusterSchedulingPolicyPreference;
    int programmaticStreamSerializationAllowed;
    struct {
        cudaEvent_t event;
        int flags;
        int triggerAtBlockStart;
    } programmaticEvent;
    int priority;
    struct {
        cudaEvent_t event;
        int flags;
    } launchCompletionEvent;
};
using cudaStreamAttrID = cudaLaunchAttributeID;
using cudaStreamAttrValue = cudaLaunchAttributeValue;
using cudaKernelNodeAttrID = cudaLaunchAttributeID;
using cudaKernelNodeAttrValue = cudaLaunchAttributeValue;
constexpr cudaLaunchAttributeID cudaStreamAttributeAccessPolicyWindow = cudaLaunchAttributeAccessPolicyWindow;
constexpr cudaLaunchAttributeID cudaStreamAttributeSynchronizationPolicy = cudaLaunchAttributeSynchronizationPolicy;
constexpr cudaLaunchAttributeID cudaStreamAttributePriority = cudaLaunchAttributePriority;
constexpr cudaLaunchAttributeID cudaKernelNodeAttributeAccessPolicyWindow = cudaLaunchAttributeAccessPolicyWindow;
constexpr cudaLaunchAttributeID cudaKernelNodeAttributeCooperative = cudaLaunchAttributeCooperative;
constexpr cudaLaunchAttributeID cudaKernelNodeAttributePriority = cudaLaunchAttributePriority;
struct cudaLaunchAttribute {
    cudaLaunchAttributeID id;
    char pad[8 - sizeof(cudaLaunchAttributeID)];
    cudaLaunchAttributeValue val;
};
// What <<<gridDim, blockDim, dynamicSmemBytes, stream>>> takes, and attributes.
// Shared-memory bank sizes (only named here: the stand-in has no banks).
enum cudaSharedMemConfig { cudaSharedMemBankSizeDefault = 0, cudaSharedMemBankSizeFourByte = 1, cudaSharedMemBankSizeEightByte = 2 };

struct cudaLaunchConfig_t {
    dim3 gridDim;
    dim3 blockDim;
    std::size_t dynamicSmemBytes;
    cudaStream_t stream;
    cudaLaunchAttribute* attrs;
    unsigned int numAttrs;
};

extern "C" {
cudaError_t cudaMalloc(void** devPtr, std::size_t size);
cudaError_t cudaMallocManaged(void** devPtr, std::size_t size, unsigned int flags);
cudaError_t cudaMallocHost(void** ptr, std::size_t size);
cudaError_t cudaHostAlloc(void** ptr, std::size_t size, unsigned int flags);
cudaError_t cudaFree(void* devPtr);
cudaError_t cudaFreeHost(void* ptr);
cudaError_t cudaMemGetInfo(std::size_t* free, std::size_t* total);
cudaError_t cudaMemcpy(void* dst, const void* src, std::size_t count, cudaMemcpyKind kind);
cudaError_t cudaMemcpyAsync(void* dst, const void* src, std::size_t count, cudaMemcpyKind kind, cudaStream_t stream);
cudaError_t cudaMemset(void* devPtr, int value, std::size_t count);
cudaError_t cudaMemsetAsync(void* devPtr, int value, std::size_t count, cudaStream_t stream);
// height rows of width bytes, pitch bytes apart.
cudaError_t cudaMemset2D(void* devPtr, std::size_t pitch, int value, std::size_t width, std::size_t height);
cudaError_t cudaMemset2DAsync(void* devPtr, std::size_t pitch, int value, std::size_t width, std::size_t height,
                              cudaStream_t stream);
cudaError_t cudaDeviceSynchronize(void);
cudaError_t cudaDeviceReset(void);
cudaError_t cudaGetLastError(void);
cudaError_t cudaPeekAtLastError(void);
const char* cudaGetErrorString(cudaError_t error);
const char* cudaGetErrorName(cudaError_t error);
cudaError_t cudaGetDevice(int* device);
cudaError_t cudaSetDevice(int device);
cudaError_t cudaGetDeviceCount(int* count);
cudaError_t cudaGetDeviceProperties(cudaDeviceProp* prop, int device);
cudaError_t cudaDeviceGetAttribute(int* value, cudaDeviceAttr attr, int device);
// The scheduling flags are accepted and change nothing: the stand-in's host
// threads spin briefly, then sleep, whatever they say.
cudaError_t cudaSetDeviceFlags(unsigned int flags);
cudaError_t cudaGetDeviceFlags(unsigned int* flags);
// The limits are remembered per process and change nothing: fibers have fixed
// stacks, device printf is the host's, device malloc is not provided, and a
// kernel's own launches are not counted (they wait until its grid is done).
cudaError_t cudaDeviceSetLimit(cudaLimit limit, std::size_t value);
cudaError_t cudaDeviceGetLimit(std::size_t* value, cudaLimit limit);
// Rows of `width` bytes start `*pitch` (a multiple of 256) bytes apart.
cudaError_t cudaMallocPitch(void** devPtr, std::size_t* pitch, std::size_t width, std::size_t height);
cudaError_t cudaMemcpy2D(void* dst, std::size_t dpitch, const void* src, std::size_t spitch, std::size_t width,
                         std::size_t height, cudaMemcpyKind kind);
// Managed memory is host memory: a prefetch checks its range and does nothing.
cudaError_t cudaMemPrefetchAsync(const void* devPtr, std::size_t count, int dstDevice, cudaStream_t stream);
// Advice on managed memory: accepted and checked, with nothing to act on,
// since host and kernels share one memory.
cudaError_t cudaMemAdvise(const void* devPtr, std::size_t count, cudaMemoryAdvise advice, int device);
cudaError_t cudaMemcpy2DAsync(void* dst, std::size_t dpitch, const void* src, std::size_t spitch, std::size_t width,
                              std::size_t height, cudaMemcpyKind kind, cudaStream_t stream);
// The emulated devices share the host's memory, so each reaches the other's:
// peer access can always be enabled (and is remembered), and peer copies
// check that each side lies in its device's memory.
cudaError_t cudaMemcpyPeer(void* dst, int dstDevice, const void* src, int srcDevice, std::size_t count);
cudaError_t cudaMemcpyPeerAsync(void* dst, int dstDevice, const void* src, int srcDevice, std::size_t count,
                                cudaStream_t stream);
cudaError_t cudaDeviceCanAccessPeer(int* canAccessPeer, int device, int peerDevice);
cudaError_t cudaDeviceEnablePeerAccess(int peerDevice, unsigned int flags);
cudaError_t cudaDeviceDisablePeerAccess(int peerDevice);
cudaError_t cudaRuntimeGetVersion(int* runtimeVersion);
cudaError_t cudaDriverGetVersion(int* driverVersion);
// No profiler runs on the host: both succeed and do nothing.
cudaError_t cudaProfilerStart(void);
cudaError_t cudaProfilerStop(void);
cudaError_t cudaStreamCreate(cudaStream_t* stream);
cudaError_t cudaStreamCreateWithFlags(cudaStream_t* stream, unsigned int flags);
cudaError_t cudaStreamDestroy(cudaStream_t stream);
// One queue serves every stream, so priorities change nothing: the range is
// [0, 0] and every priority is clamped into it, as CUDA clamps.
cudaError_t cudaStreamCreateWithPriority(cudaStream_t* stream, unsigned int flags, int priority);
cudaError_t cudaDeviceGetStreamPriorityRange(int* leastPriority, int* greatestPriority);
cudaError_t cudaStreamGetPriority(cudaStream_t stream, int* priority);
cudaError_t cudaStreamGetFlags(cudaStream_t stream, unsigned int* flags);
// A stream's access policy window, synchronization policy and priority (the
// one priority there is, 0). The null, legacy and per-thread streams of a
// device share one set.
cudaError_t cudaStreamSetAttribute(cudaStream_t stream, cudaStreamAttrID attr, const cudaStreamAttrValue* value);
cudaError_t cudaStreamGetAttribute(cudaStream_t stream, cudaStreamAttrID attr, cudaStreamAttrValue* value);
cudaError_t cudaStreamCopyAttributes(cudaStream_t dst, cudaStream_t src);
// Ends every persisting line's persistence: nothing to do on the host.
cudaError_t cudaCtxResetPersistingL2Cache(void);
// A number no other stream of the process has (the legacy stream's is 0, the
// per-thread stream's 1), and the stream's device.
cudaError_t cudaStreamGetId(cudaStream_t hStream, unsigned long long* streamId);
cudaError_t cudaStreamGetDevice(cudaStream_t hStream, int* device);
cudaError_t cudaEventRecordWithFlags(cudaEvent_t event, cudaStream_t stream, unsigned int flags);
// Device 0 matches any properties as well as device 1 does.
cudaError_t cudaChooseDevice(int* device, const cudaDeviceProp* prop);
// A device's bus id is "0000:BB:00.0", BB its number in hexadecimal.
cudaError_t cudaDeviceGetPCIBusId(char* pciBusId, int len, int device);
cudaError_t cudaDeviceGetByPCIBusId(int* device, const char* pciBusId);
cudaError_t cudaDeviceGetP2PAttribute(int* value, cudaDeviceP2PAttr attr, int srcDevice, int dstDevice);
cudaError_t cudaSetValidDevices(int* device_arr, int len);
cudaError_t cudaInitDevice(int device, unsigned int deviceFlags, unsigned int flags);
cudaError_t cudaStreamSynchronize(cudaStream_t stream);
cudaError_t cudaStreamQuery(cudaStream_t stream);
cudaError_t cudaStreamWaitEvent(cudaStream_t stream, cudaEvent_t event, unsigned int flags);
cudaError_t cudaEventCreate(cudaEvent_t* event);
cudaError_t cudaEventCreateWithFlags(cudaEvent_t* event, unsigned int flags);
cudaError_t cudaEventRecord(cudaEvent_t event, cudaStream_t stream);
cudaError_t cudaEventSynchronize(cudaEvent_t event);
cudaError_t cudaEventQuery(cudaEvent_t event);
cudaError_t cudaEventElapsedTime(float* ms, cudaEvent_t start, cudaEvent_t end);
cudaError_t cudaEventDestroy(cudaEvent_t event);
// Host work in stream order: fn runs after the stream's earlier work, on a
// pool thread, and must not call the runtime. A host function is skipped
// once the device has faulted; a callback runs with the fault as status.
cudaError_t cudaLaunchHostFunc(cudaStream_t stream, cudaHostFn_t fn, void* userData);
// Between cudaStreamBeginCapture and cudaStreamEndCapture the stream's work
// (and that of streams which wait for events recorded in it) is recorded,
// not run; cudaGraphLaunch queues the recorded work, in the recorded order.
cudaError_t cudaStreamBeginCapture(cudaStream_t stream, cudaStreamCaptureMode mode);
// Swaps the calling thread's capture mode with *mode (kept: the stand-in
// enforces no mode).
cudaError_t cudaThreadExchangeStreamCaptureMode(cudaStreamCaptureMode* mode);
cudaError_t cudaStreamEndCapture(cudaStream_t stream, cudaGraph_t* pGraph);
// A capture whose work joins `graph` (which cudaStreamEndCapture gives back),
// its first node after `dependencies` (nodes of that graph).
struct cudaGraphEdgeData;
cudaError_t cudaStreamBeginCaptureToGraph(cudaStream_t stream, cudaGraph_t graph, const cudaGraphNode_t* dependencies,
                                          const cudaGraphEdgeData* dependencyData, std::size_t numDependencies,
                                          cudaStreamCaptureMode mode);
cudaError_t cudaStreamIsCapturing(cudaStream_t stream, cudaStreamCaptureStatus* pCaptureStatus);
// Of the flags, cudaGraphInstantiateFlagAutoFreeOnLaunch acts (see the
// graph allocations below); the others are accepted.
enum cudaGraphInstantiateFlags {
    cudaGraphInstantiateFlagAutoFreeOnLaunch = 1,
    cudaGraphInstantiateFlagUpload = 2,
    cudaGraphInstantiateFlagDeviceLaunch = 4,
    cudaGraphInstantiateFlagUseNodePriority = 8,
};
cudaError_t cudaGraphInstantiateWithFlags(cudaGraphExec_t* pGraphExec, cudaGraph_t graph, unsigned long long flags);
cudaError_t cudaGraphLaunch(cudaGraphExec_t graphExec, cudaStream_t stream);
cudaError_t cudaGraphUpload(cudaGraphExec_t graphExec, cudaStream_t stream);
cudaError_t cudaGraphGetNodes(cudaGraph_t graph, cudaGraphNode_t* nodes, std::size_t* numNodes);
cudaError_t cudaGraphExecDestroy(cudaGraphExec_t graphExec);
cudaError_t cudaGraphDestroy(cudaGraph_t graph);
cudaError_t cudaGraphClone(cudaGraph_t* pGraphClone, cudaGraph_t originalGraph);
// An instantiated graph takes the parameters of a graph of the same shape
// (the same nodes, added in the same order, of the same kinds, with the same
// dependencies, child graphs alike; a kernel node may run another kernel);
// otherwise it fails with cudaErrorGraphExecUpdateFailure, says why, and
// keeps its own.
enum cudaGraphExecUpdateResult {
    cudaGraphExecUpdateSuccess = 0x0,
    cudaGraphExecUpdateError = 0x1,
    cudaGraphExecUpdateErrorTopologyChanged = 0x2,
    cudaGraphExecUpdateErrorNodeTypeChanged = 0x3,
    cudaGraphExecUpdateErrorFunctionChanged = 0x4,
    cudaGraphExecUpdateErrorParametersChanged = 0x5,
    cudaGraphExecUpdateErrorNotSupported = 0x6,
    cudaGraphExecUpdateErrorUnsupportedFunctionChange = 0x7,
    cudaGraphExecUpdateErrorAttributesChanged = 0x8,
};
struct cudaGraphExecUpdateResultInfo {
    cudaGraphExecUpdateResult result;
    cudaGraphNode_t errorNode;
    cudaGraphNode_t errorFromNode;
};
cudaError_t cudaGraphExecUpdate(cudaGraphExec_t hGraphExec, cudaGraph_t hGraph, cudaGraphExecUpdateResultInfo* resultInfo);
// The graph as Graphviz's DOT: its nodes and their dependencies.
cudaError_t cudaGraphDebugDotPrint(cudaGraph_t graph, const char* path, unsigned int flags);

// Graphs built node by node. A node runs after the nodes it depends on; an
// instantiated graph queues its nodes in an order that keeps every
// dependency (of the nodes that are ready, the one added first), so a
// launch of it runs them one after another. A captured graph's nodes each
// depend on the one before.
enum cudaGraphNodeType {
    cudaGraphNodeTypeKernel = 0x00,
    cudaGraphNodeTypeMemcpy = 0x01,
    cudaGraphNodeTypeMemset = 0x02,
    cudaGraphNodeTypeHost = 0x03,
    cudaGraphNodeTypeGraph = 0x04,
    cudaGraphNodeTypeEmpty = 0x05,
    cudaGraphNodeTypeWaitEvent = 0x06,
    cudaGraphNodeTypeEventRecord = 0x07,
    cudaGraphNodeTypeExtSemaphoreSignal = 0x08,
    cudaGraphNodeTypeExtSemaphoreWait = 0x09,
    cudaGraphNodeTypeMemAlloc = 0x0a,
    cudaGraphNodeTypeMemFree = 0x0b,
    cudaGraphNodeTypeConditional = 0x0d,
    cudaGraphNodeTypeCount
};
// A kernel node's function: on the cpu backend, one that
// daziduza2_cpu::kernel_handle gave (the .cu rewrite turns
// `params.func = (void*)kernel;` into that), since a void* alone does not
// say how to read kernelParams; any other is cudaErrorInvalidDeviceFunction.
// `extra` is not supported (cudaErrorNotSupported).
struct cudaKernelNodeParams {
    void* func;
    dim3 gridDim;
    dim3 blockDim;
    unsigned int sharedMemBytes;
    void** kernelParams;
    void** extra;
};
struct cudaMemsetParams {
    void* dst;
    std::size_t pitch;
    unsigned int value;
    unsigned int elementSize;  // 1, 2 or 4
    std::size_t width;         // elements per row
    std::size_t height;        // rows, pitch bytes apart
};
struct cudaHostNodeParams {
    cudaHostFn_t fn;
    void* userData;
};
enum cudaGraphDependencyType { cudaGraphDependencyTypeDefault = 0, cudaGraphDependencyTypeProgrammatic = 1 };
// Edge data other than all zeros (ports, programmatic dependencies) is not
// supported: cudaErrorNotSupported.
struct cudaGraphEdgeData {
    unsigned char from_port;
    unsigned char to_port;
    unsigned char type;
    unsigned char reserved[5];
};
cudaError_t cudaGraphCreate(cudaGraph_t* pGraph, unsigned int flags);
cudaError_t cudaGraphAddKernelNode(cudaGraphNode_t* pGraphNode, cudaGraph_t graph, const cudaGraphNode_t* pDependencies,
                                   std::size_t numDependencies, const cudaKernelNodeParams* pNodeParams);
cudaError_t cudaGraphAddMemcpyNode1D(cudaGraphNode_t* pGraphNode, cudaGraph_t graph, const cudaGraphNode_t* pDependencies,
                                     std::size_t numDependencies, void* dst, const void* src, std::size_t count,
                                     cudaMemcpyKind kind);
struct cudaMemcpy3DParms;
// A copy of pitched memory or arrays, as cudaMemcpy3D takes it (a 1D node's
// parameters read back in that form).
cudaError_t cudaGraphAddMemcpyNode(cudaGraphNode_t* pGraphNode, cudaGraph_t graph, const cudaGraphNode_t* pDependencies,
                                   std::size_t numDependencies, const cudaMemcpy3DParms* pCopyParams);
cudaError_t cudaGraphMemcpyNodeGetParams(cudaGraphNode_t node, cudaMemcpy3DParms* pNodeParams);
cudaError_t cudaGraphMemcpyNodeSetParams(cudaGraphNode_t node, const cudaMemcpy3DParms* pNodeParams);
cudaError_t cudaGraphExecMemcpyNodeSetParams(cudaGraphExec_t hGraphExec, cudaGraphNode_t node,
                                             const cudaMemcpy3DParms* pNodeParams);
cudaError_t cudaGraphAddMemsetNode(cudaGraphNode_t* pGraphNode, cudaGraph_t graph, const cudaGraphNode_t* pDependencies,
                                   std::size_t numDependencies, const cudaMemsetParams* pMemsetParams);
cudaError_t cudaGraphAddHostNode(cudaGraphNode_t* pGraphNode, cudaGraph_t graph, const cudaGraphNode_t* pDependencies,
                                 std::size_t numDependencies, const cudaHostNodeParams* pNodeParams);
cudaError_t cudaGraphAddEmptyNode(cudaGraphNode_t* pGraphNode, cudaGraph_t graph, const cudaGraphNode_t* pDependencies,
                                  std::size_t numDependencies);
// The node holds a copy of childGraph, made now.
cudaError_t cudaGraphAddChildGraphNode(cudaGraphNode_t* pGraphNode, cudaGraph_t graph, const cudaGraphNode_t* pDependencies,
                                       std::size_t numDependencies, cudaGraph_t childGraph);
cudaError_t cudaGraphAddEventRecordNode(cudaGraphNode_t* pGraphNode, cudaGraph_t graph,
                                        const cudaGraphNode_t* pDependencies, std::size_t numDependencies,
                                        cudaEvent_t event);
// Work runs in one queue in the order it was queued, so a wait has nothing
// left to wait for: the node only orders its graph's nodes.
cudaError_t cudaGraphAddEventWaitNode(cudaGraphNode_t* pGraphNode, cudaGraph_t graph, const cudaGraphNode_t* pDependencies,
                                      std::size_t numDependencies, cudaEvent_t event);
// to[i] comes to depend on from[i]. An edge that is there already, joins
// two graphs or a node to itself, or closes a cycle is cudaErrorInvalidValue,
// and no edge of the call is added.
cudaError_t cudaGraphAddDependencies(cudaGraph_t graph, const cudaGraphNode_t* from, const cudaGraphNode_t* to,
                                     const cudaGraphEdgeData* edgeData, std::size_t numDependencies);
cudaError_t cudaGraphRemoveDependencies(cudaGraph_t graph, const cudaGraphNode_t* from, const cudaGraphNode_t* to,
                                        const cudaGraphEdgeData* edgeData, std::size_t numDependencies);
// As cudaGraphGetNodes: with null arrays the count; otherwise up to
// *numEdges entries (edgeData, where given, all zeros), and the count written.
cudaError_t cudaGraphGetEdges(cudaGraph_t graph, cudaGraphNode_t* from, cudaGraphNode_t* to, cudaGraphEdgeData* edgeData,
                              std::size_t* numEdges);
cudaError_t cudaGraphGetRootNodes(cudaGraph_t graph, cudaGraphNode_t* pRootNodes, std::size_t* pNumRootNodes);
cudaError_t cudaGraphNodeGetDependencies(cudaGraphNode_t node, cudaGraphNode_t* pDependencies,
                                         cudaGraphEdgeData* edgeData, std::size_t* pNumDependencies);
cudaError_t cudaGraphNodeGetDependentNodes(cudaGraphNode_t node, cudaGraphNode_t* pDependentNodes,
                                           cudaGraphEdgeData* edgeData, std::size_t* pNumDependentNodes);
cudaError_t cudaGraphNodeGetType(cudaGraphNode_t node, cudaGraphNodeType* pType);
// Removes the node and its edges from its graph.
cudaError_t cudaGraphDestroyNode(cudaGraphNode_t node);
// kernelParams of the parameters given back point into the node's own copy
// of the arguments, valid while the node is unchanged.
cudaError_t cudaGraphKernelNodeGetParams(cudaGraphNode_t node, cudaKernelNodeParams* pNodeParams);
cudaError_t cudaGraphKernelNodeSetParams(cudaGraphNode_t node, const cudaKernelNodeParams* pNodeParams);
cudaError_t cudaGraphHostNodeGetParams(cudaGraphNode_t node, cudaHostNodeParams* pNodeParams);
cudaError_t cudaGraphHostNodeSetParams(cudaGraphNode_t node, const cudaHostNodeParams* pNodeParams);
cudaError_t cudaGraphMemsetNodeGetParams(cudaGraphNode_t node, cudaMemsetParams* pNodeParams);
cudaError_t cudaGraphChildGraphNodeGetGraph(cudaGraphNode_t node, cudaGraph_t* pGraph);
// An instantiated graph's copy of a node takes new parameters; the graph's
// own node keeps its own.
cudaError_t cudaGraphExecKernelNodeSetParams(cudaGraphExec_t hGraphExec, cudaGraphNode_t node,
                                             const cudaKernelNodeParams* pNodeParams);
cudaError_t cudaGraphExecMemcpyNodeSetParams1D(cudaGraphExec_t hGraphExec, cudaGraphNode_t node, void* dst,
                                               const void* src, std::size_t count, cudaMemcpyKind kind);
cudaError_t cudaGraphExecHostNodeSetParams(cudaGraphExec_t hGraphExec, cudaGraphNode_t node,
                                           const cudaHostNodeParams* pNodeParams);
cudaError_t cudaStreamAddCallback(cudaStream_t stream, cudaStreamCallback_t callback, void* userData,
                                  unsigned int flags);

// Memory nodes, and what their parameters take: pinned device memory of one
// device (the access descriptors are accepted and change nothing).
enum cudaMemAllocationType {
    cudaMemAllocationTypeInvalid = 0,
    cudaMemAllocationTypePinned = 1,
};
enum cudaMemAllocationHandleType {
    cudaMemHandleTypeNone = 0,
    cudaMemHandleTypePosixFileDescriptor = 1,
};
enum cudaMemLocationType {
    cudaMemLocationTypeInvalid = 0,
    cudaMemLocationTypeDevice = 1,
};
struct cudaMemLocation {
    cudaMemLocationType type;
    int id;
};
enum cudaMemAccessFlags {
    cudaMemAccessFlagsProtNone = 0,
    cudaMemAccessFlagsProtRead = 1,
    cudaMemAccessFlagsProtReadWrite = 3,
};
struct cudaMemAccessDesc {
    cudaMemLocation location;
    cudaMemAccessFlags flags;
};
struct cudaMemPoolProps {
    cudaMemAllocationType allocType;
    cudaMemAllocationHandleType handleTypes;
    cudaMemLocation location;
    void* win32SecurityAttributes;
    std::size_t maxSize;
    unsigned short usage;
    unsigned char reserved[54];
};
struct cudaMemAllocNodeParams {
    cudaMemPoolProps poolProps;
    const cudaMemAccessDesc* accessDescs;
    std::size_t accessDescCount;
    std::size_t bytesize;
    void* dptr;  // set by cudaGraphAddMemAllocNode
};
cudaError_t cudaGraphAddMemAllocNode(cudaGraphNode_t* pGraphNode, cudaGraph_t graph, const cudaGraphNode_t* pDependencies,
                                     std::size_t numDependencies, cudaMemAllocNodeParams* nodeParams);
cudaError_t cudaGraphMemAllocNodeGetParams(cudaGraphNode_t node, cudaMemAllocNodeParams* params_out);
cudaError_t cudaGraphAddMemFreeNode(cudaGraphNode_t* pGraphNode, cudaGraph_t graph, const cudaGraphNode_t* pDependencies,
                                    std::size_t numDependencies, void* dptr);
cudaError_t cudaGraphMemFreeNodeGetParams(cudaGraphNode_t node, void* dptr_out);
// The bytes graph allocations hold: now (used and reserved alike) and the
// most since the last reset (setting a high mark to 0 resets it).
enum cudaGraphMemAttributeType {
    cudaGraphMemAttrUsedMemCurrent = 0,
    cudaGraphMemAttrUsedMemHigh = 1,
    cudaGraphMemAttrReservedMemCurrent = 2,
    cudaGraphMemAttrReservedMemHigh = 3,
};
cudaError_t cudaDeviceGetGraphMemAttribute(int device, cudaGraphMemAttributeType attr, void* value);
cudaError_t cudaDeviceSetGraphMemAttribute(int device, cudaGraphMemAttributeType attr, void* value);
// Releases nothing: graph allocations are released as their graphs go.
cudaError_t cudaDeviceGraphMemTrim(int device);
// Stream-ordered allocation: the memory exists at once (so for the stream's
// later work too), and cudaFreeAsync releases it once the stream's earlier
// work has run.
//
// In a capture, cudaMallocAsync makes a graph allocation (a memory
// allocation node) and cudaFreeAsync of one a free node. A graph
// allocation's address is fixed when the node is made and its memory is
// kept while a graph or an instantiated graph holds the node, so each
// launch finds it there. A launch makes it live and a free ends that: the
// graph's free node, or the program's cudaFree or cudaFreeAsync (which then
// release nothing while graphs hold it). Launching again while it is live
// is cudaErrorInvalidValue, unless the graph was instantiated with
// cudaGraphInstantiateFlagAutoFreeOnLaunch. When its last holder goes, a
// graph allocation that is not live is released; a live one is the
// program's from then on, to free as any other. A graph with memory nodes
// cannot be a child graph (cudaErrorNotSupported).
cudaError_t cudaMallocAsync(void** devPtr, std::size_t size, cudaStream_t stream);
// Each device's one memory pool, which cudaMallocAsync draws from: its
// attributes are kept (and reported back), trimming releases nothing, since
// freed memory returns to the system at once.
cudaError_t cudaDeviceGetDefaultMemPool(cudaMemPool_t* memPool, int device);
cudaError_t cudaDeviceGetMemPool(cudaMemPool_t* memPool, int device);
cudaError_t cudaMemPoolSetAttribute(cudaMemPool_t memPool, cudaMemPoolAttr attr, void* value);
cudaError_t cudaMemPoolGetAttribute(cudaMemPool_t memPool, cudaMemPoolAttr attr, void* value);
cudaError_t cudaMemPoolTrimTo(cudaMemPool_t memPool, std::size_t minBytesToKeep);
cudaError_t cudaMallocFromPoolAsync(void** ptr, std::size_t size, cudaMemPool_t memPool, cudaStream_t stream);
cudaError_t cudaFreeAsync(void* devPtr, cudaStream_t stream);
// Page-locks nothing (host memory is the device's here) but makes the range
// device memory to the runtime: kernels and asynchronous copies may use it.
cudaError_t cudaHostRegister(void* ptr, std::size_t size, unsigned int flags);
cudaError_t cudaHostUnregister(void* ptr);
cudaError_t cudaHostGetDevicePointer(void** pDevice, void* pHost, unsigned int flags);
cudaError_t cudaPointerGetAttributes(cudaPointerAttributes* attributes, const void* ptr);
// Cache preferences are accepted and change nothing.
cudaError_t cudaDeviceSetCacheConfig(cudaFuncCache cacheConfig);
cudaError_t cudaDeviceGetCacheConfig(cudaFuncCache* cacheConfig);
}

namespace daziduza2_cpu {

inline constexpr int kDeviceCount = 2;
inline constexpr unsigned int kMaxThreadsPerBlock = 1024;
inline constexpr std::size_t kSharedMemoryPerBlock = 48 * 1024;
// Grids launched from kernels nest this deep below the host's launch.
inline constexpr int kMaxGridDepth = 24;
// Thread block clusters (cudaLaunchAttributeClusterDimension): at most this
// many blocks, the portable size, whose dimensions divide the grid's; larger
// ones are cudaErrorInvalidClusterSize. The blocks of a cluster run at once,
// each on a host thread of its own, one cluster after another, so
// this_cluster().sync() can work and map_shared_rank reaches a block's
// shared memory in another's: its __shared__ variables in that host thread's
// thread-local storage (of the program and the libraries it started with;
// not of a library loaded later with dlopen) and its dynamic shared memory.
inline constexpr unsigned kMaxClusterBlocks = 8;
// The L2 the emulated device reports (1 MiB), three quarters of it may be set
// aside for persisting accesses, and windows of up to 128 MiB, as a compute
// capability 8.0 device takes them.
inline constexpr int kPersistingL2CacheMaxSize = 768 * 1024;
inline constexpr int kAccessPolicyMaxWindowSize = 128 << 20;
// Blocks of `threads` threads that each pool thread ("multiprocessor") holds
// at once: 1024 threads' worth, at most 16 blocks, as a compute capability
// 7.5 multiprocessor. A cooperative launch may have this many blocks per pool
// thread (each then runs on a host thread of its own).
inline constexpr unsigned kThreadsPerMultiprocessor = 1024;
inline int resident_blocks_per_multiprocessor(unsigned threads)
{
    const unsigned by_threads = threads == 0 ? 0u : kThreadsPerMultiprocessor / threads;
    return int(by_threads < 16u ? by_threads : 16u);
}

// Test hooks: the next `count` device allocations after `skip` successful ones
// fail with cudaErrorMemoryAllocation.
void inject_malloc_failures(int skip, int count = 1);
// The same for cudaMemcpy, which then fails with cudaErrorInvalidValue.
void inject_memcpy_failures(int skip, int count = 1);
// Number of live device allocations (all devices, all kinds).
std::size_t live_allocations();
// True when [p, p + bytes) lies inside one live allocation the device can
// reach (device, managed or pinned host memory, or a registered symbol).
bool is_device_range(const void* p, std::size_t bytes);
// Device that holds the allocation containing p, or -1.
int device_of(const void* p);
// Worker threads of the pool (DAZIDUZA2_CPU_THREADS or the hardware threads).
int pool_size();
// True when allocations end against a guard page (builds without
// AddressSanitizer).
bool guards_allocations();
// True when DAZIDUZA2_CPU_STRICT=1 was set at start.
bool strict_mode();
// True while the calling host thread runs a kernel's block: code called now
// is device code (the libraries' algorithms then run on the calling thread).
bool running_device_code();

namespace detail {

// Set by a kernel whose thread (0, 0, 0) has done the whole block's work; the
// launcher then does not invoke the block's other threads.
inline thread_local bool block_done = false;
// Set once a thread of the running block has reached a barrier (with
// block_done, which the loop tests anyway): the block's later threads then run
// as fibers, and the loop hands over to them.
inline thread_local bool block_has_fibers = false;
// Runs the block's fibers to the end, once the loop's own thread returned.
void finish_block_fibers();
// Runs the running block with every thread on a fiber from the start, each
// a thread of its own to ThreadSanitizer (see DAZIDUZA2_CPU_RACE_CHECK).
void run_block_checking_races();

// A queued launch: the kernel with its own copy of the arguments.
class kernel_task {
public:
    virtual ~kernel_task() = default;
    // Runs the threads of the block given by the thread-local indices.
    virtual void run_block(dim3 block) = 0;
    // Runs the thread of that block whose indices threadIdx holds, as a
    // fiber does.
    virtual void run_thread() = 0;
    // The pointer arguments, which must be null or reach device memory.
    virtual std::size_t pointer_arguments(const void* const** first) const = 0;
    // The same launch again, with its own copy of the arguments (a graph's
    // kernel, launched once per cudaGraphLaunch).
    virtual kernel_task* clone() const = 0;
    // The kernel function, for DAZIDUZA2_CPU_RECORD; null when a rewritten
    // <<<...>>> calls it by a name that does not tell which (see kernel_of).
    virtual const void* kernel_address() const = 0;
    // Gives each parameter's bytes, as the kernel receives them, in order.
    using parameter_sink = void (*)(void* context, const void* bytes, std::size_t size, bool pointer);
    virtual void each_parameter(parameter_sink sink, void* context) const = 0;
};

template <class T>
inline constexpr bool is_pointer_argument = std::is_pointer_v<T>;

// The kernel function a launch through a lambda calls, when it is known.
struct called_kernel {
    const void* address;
};

template <class Kernel, class... Params>
class bound_kernel final : public kernel_task {
public:
    template <class... Args>
    explicit bound_kernel(Kernel kernel, Args&&... args)
        : kernel_(kernel), args_(static_cast<Params>(std::forward<Args>(args))...)
    {
        std::size_t k = 0;
        std::apply([&](const auto&... a) { ((collect(a, k)), ...); }, args_);
    }
    template <class... Args>
    bound_kernel(called_kernel called, Kernel kernel, Args&&... args)
        : bound_kernel(kernel, std::forward<Args>(args)...)
    {
        called_ = called.address;
    }

    void run_block(dim3 block) override
    {
#ifdef DAZIDUZA2_CPU_RACE_CHECK
        (void)block;
        run_block_checking_races();
#else
        for (unsigned z = 0; z < block.z; ++z)
            for (unsigned y = 0; y < block.y; ++y)
                for (unsigned x = 0; x < block.x; ++x) {
                    threadIdx = {x, y, z};
                    // Each thread gets its own copy of the arguments, as on a device.
                    std::tuple<Params...> copy = args_;
                    std::apply(kernel_, copy);
                    if (block_done) goto done;
                }
    done:
        if (block_has_fibers) finish_block_fibers();
#endif
    }

    void run_thread() override
    {
        std::tuple<Params...> copy = args_;
        std::apply(kernel_, copy);
    }

    std::size_t pointer_arguments(const void* const** first) const override
    {
        *first = pointers_.data();
        return kPointerCount;
    }

    kernel_task* clone() const override { return new bound_kernel(*this); }

    const void* kernel_address() const override
    {
        if constexpr (std::is_pointer_v<Kernel> && std::is_function_v<std::remove_pointer_t<Kernel>>)
            return reinterpret_cast<const void*>(kernel_);
        return called_;
    }

    void each_parameter(parameter_sink sink, void* context) const override
    {
        std::apply([&](const auto&... a) { (sink(context, &a, sizeof(a), is_pointer_argument<std::decay_t<decltype(a)>>), ...); },
                   args_);
    }

private:
    static constexpr std::size_t kPointerCount = (std::size_t(0) + ... + (is_pointer_argument<Params> ? 1 : 0));

    template <class T>
    void collect(const T& arg, std::size_t& k)
    {
        if constexpr (is_pointer_argument<T>) pointers_[k++] = static_cast<const void*>(arg);
    }

    Kernel kernel_;
    std::tuple<Params...> args_;
    std::array<const void*, kPointerCount> pointers_{};
    const void* called_ = nullptr;
};

// Kernels by address, for the launches that name a kernel by void* (a
// graph's kernel nodes): how to make a launch of it from CUDA's argument
// array, where args[i] points to the i-th argument.
using array_task_maker = kernel_task* (*)(const void* kernel, void** args);
void register_kernel(const void* kernel, array_task_maker make);
array_task_maker registered_kernel(const void* kernel);  // null if unknown

template <class... Params, std::size_t... I>
kernel_task* task_from_array(void (*kernel)(Params...), void** args, std::index_sequence<I...>)
{
    using Task = bound_kernel<void (*)(Params...), std::decay_t<Params>...>;
    return new Task(kernel, *static_cast<std::decay_t<Params>*>(args[I])...);
}
// Null when a kernel with parameters gets no array.
template <class... Params>
kernel_task* make_task_from_array(const void* kernel, void** args)
{
    if (args == nullptr && sizeof...(Params) > 0) return nullptr;
    const auto typed = reinterpret_cast<void (*)(Params...)>(const_cast<void*>(kernel));
    return task_from_array(typed, args, std::index_sequence_for<Params...>());
}

// Checks the configuration, then queues `task` (taking ownership) on
// `stream`. Records and returns an immediate error.
cudaError_t submit_kernel(const cudaLaunchConfig_t& config, kernel_task* task);
// The error a launch with this configuration gives before it is queued
// (cudaSuccess if none), whether it asks to be cooperative, and its cluster
// ({0, 0, 0} when none is given): the configuration's, or else the kernel's
// declared one (declared_cluster, {0, 0, 0} for none), which a given one
// must equal.
cudaError_t check_launch_config(const cudaLaunchConfig_t& config, bool* cooperative, dim3* cluster = nullptr,
                                dim3 declared_cluster = dim3(0, 0, 0));
// Records `error` as the pending error of the calling thread.
cudaError_t record(cudaError_t error);
// Queues a copy into or out of a symbol of `size` bytes on `stream`, and
// waits for it unless `async`.
cudaError_t copy_symbol(void* symbol, std::size_t size, void* dst, const void* src, std::size_t count,
                        std::size_t offset, cudaMemcpyKind kind, bool to_symbol, cudaStream_t stream = nullptr,
                        bool async = false);
// Makes a symbol reachable from kernels through pointers; returns its address.
void* register_symbol(void* symbol, std::size_t size);
// A kernel's cluster from its declaration (__cluster_dims__, as the .cu
// rewrite registers it): its launches run in clusters of `dims` unless they
// give their own, which must be the same (else cudaErrorInvalidClusterSize).
// Known only where the launch names its kernel (see chevron_launch).
bool register_cluster_dims(const void* kernel, dim3 dims);
bool registered_cluster_dims(const void* kernel, dim3* dims);

// The configuration of <<<grid, block, bytes, stream>>>.
inline cudaLaunchConfig_t chevron_config(dim3 grid, dim3 block, std::size_t bytes = 0, cudaStream_t stream = nullptr)
{
    cudaLaunchConfig_t config{};
    config.gridDim = grid;
    config.blockDim = block;
    config.dynamicSmemBytes = bytes;
    config.stream = stream;
    return config;
}

// Which function a rewritten kernel<<<...>>>(args) launches, where the name
// alone tells: kernel_of(best_match{}, launch_arguments<decayed args...>{},
// name) is the kernel when the name is one function (or pointer) with as
// many parameters as there are arguments, or else the one that takes the
// arguments' own types (an overload, or a template's deduced specialization).
// Where neither holds (default arguments, a deduction that needs a
// conversion), it is no function and the launch calls the kernel by name.
template <class... Args>
struct launch_arguments {};
template <int N>
struct match_rank : match_rank<N - 1> {};
template <>
struct match_rank<0> {};
using best_match = match_rank<1>;
template <class T>
struct not_deduced {
    using type = T;
};

template <class... Args, class... Params>
auto kernel_of(match_rank<1>, launch_arguments<Args...>, void (*kernel)(Params...))
    -> std::enable_if_t<sizeof...(Args) == sizeof...(Params), void (*)(Params...)>
{
    return kernel;
}
template <class... Args>
auto kernel_of(match_rank<0>, launch_arguments<Args...>, typename not_deduced<void (*)(Args...)>::type kernel)
    -> void (*)(Args...)
{
    return kernel;
}

template <class Call, class... Params, class... Args>
inline kernel_task* named_launch(Call call, void (*kernel)(Params...), Args&&... args)
{
    using Task = bound_kernel<Call, std::decay_t<Params>...>;
    return new Task(called_kernel{reinterpret_cast<const void*>(kernel)}, call, std::forward<Args>(args)...);
}

// The resolver of a launch whose kernel expression cannot be repeated.
struct unnamed_kernel {};

// A template such as k(const T* in, T* out) is not deduced from the pointers
// a launch passes (float*, float*). Its arguments' types with the pointees of
// some pointer arguments made const: variant `Mask` has the j-th pointer
// argument's pointee const where bit j is set. The bytes are the same.
template <class T, bool Const>
struct maybe_const_pointee {
    using type = T;
};
template <class T>
struct maybe_const_pointee<T*, true> {
    using type = const T*;
};
template <class... A>
inline constexpr std::size_t pointer_argument_count = (std::size_t(0) + ... + (std::is_pointer_v<A> ? 1 : 0));
// The number of pointer arguments before argument i.
template <class... A>
constexpr std::size_t pointers_before(std::size_t i)
{
    constexpr bool pointer[] = {std::is_pointer_v<A>..., false};
    std::size_t n = 0;
    for (std::size_t k = 0; k < i; ++k) n += pointer[k] ? 1 : 0;
    return n;
}
template <std::size_t Mask, class... A, std::size_t... I>
auto const_pointee_variant(std::index_sequence<I...>)
    -> launch_arguments<typename maybe_const_pointee<A, ((Mask >> pointers_before<A...>(I)) & 1) != 0>::type...>;

// The kernel the first variant names (the fewest pointees made const first),
// or null; variants of the first five pointer arguments are tried.
template <std::size_t Mask, class Resolve, class... A>
const void* kernel_of_const_variants(Resolve& resolve)
{
    constexpr std::size_t pointers = pointer_argument_count<A...> < 5 ? pointer_argument_count<A...> : 5;
    if constexpr (Mask >= (std::size_t(1) << pointers)) {
        (void)resolve;
        return nullptr;
    } else {
        using Variant = decltype(const_pointee_variant<Mask, A...>(std::index_sequence_for<A...>{}));
        if constexpr (std::is_invocable_v<Resolve&, Variant>) return reinterpret_cast<const void*>(resolve(Variant{}));
        else return kernel_of_const_variants<Mask + 1, Resolve, A...>(resolve);
    }
}

// What a rewritten kernel<<<...>>>(args) calls. `call` invokes the kernel by
// its name, so overloads, default arguments and deduced template parameters
// resolve as at the original call; `resolve` names the function that call
// reaches, where it can (kernel_of). A launch whose kernel is named takes
// copies of the arguments as the kernel's parameter types, converted at the
// launch as a GPU launch converts them; the others keep the arguments' own
// types. DAZIDUZA2_CPU_RECORD writes the named ones, and those whose kernel
// a variant with const pointees names (their bytes are the kernel's). Like
// <<<...>>>, it reports errors through cudaGetLastError.
template <class Call, class Resolve, class... Args>
inline void chevron_launch(Call call, Resolve resolve, const cudaLaunchConfig_t& config, Args&&... args)
{
    using Arguments = launch_arguments<std::decay_t<Args>...>;
    if constexpr (std::is_invocable_v<Resolve&, Arguments>) {
        submit_kernel(config, named_launch(call, resolve(Arguments{}), std::forward<Args>(args)...));
    } else {
        using Task = bound_kernel<Call, std::decay_t<Args>...>;
        const void* const kernel = kernel_of_const_variants<1, Resolve, std::decay_t<Args>...>(resolve);
        submit_kernel(config, new Task(called_kernel{kernel}, call, std::forward<Args>(args)...));
    }
}

}  // namespace detail

// The launch's dynamic shared memory for a namespace-scope
// extern __shared__ T name[]: converts to T* (and, by a cast, to any other
// pointer) for the block that is running.
template <class T>
struct dynamic_shared_array {
    operator T*() const;
    template <class U>
    explicit operator U*() const
    {
        return static_cast<U*>(static_cast<void*>(static_cast<T*>(*this)));
    }
};

// Called from a kernel body: the calling block's remaining threads are not
// run. A kernel whose thread (0, 0, 0) has done its whole block's work (as
// davorav::grid_stride does) saves the other threads' invocations.
inline void skip_rest_of_block() { detail::block_done = true; }

// Writing past the caches, for output too large to stay cached (the rows
// davorav::grid_stride's producing states write): the size from which a
// buffer counts as too large (the last-level cache's), a copy with
// non-temporal stores, and the fence that orders them before the calling
// thread's later stores (they are weakly ordered), due before the block ends.
std::size_t streaming_threshold_bytes();
// For tests: sets the threshold (0: the cache's size again), returns the
// previous setting.
std::size_t set_streaming_threshold_bytes(std::size_t bytes);
void stream_store(void* dst, const void* src, std::size_t bytes);
void stream_fence();
// Writes the 64 bytes at `line` to dst, on a 16-byte boundary, past the
// caches. Inlined, so a line the caller has just made is stored from the
// registers that hold it.
inline void stream_line(void* dst, const void* line)
{
#if defined(__SSE2__) && !defined(DAZIDUZA2_CPU_SANITIZED)
    for (int k = 0; k < 4; ++k)
        _mm_stream_si128(static_cast<__m128i*>(dst) + k, _mm_loadu_si128(static_cast<const __m128i*>(line) + k));
#else
    memcpy(dst, line, 64);
#endif
}

// `kernel` as the void* that CUDA's untyped calls take (a graph kernel
// node's func), registered so that the stand-in can read its argument array.
template <class... Params>
inline void* kernel_handle(void (*kernel)(Params...))
{
    void* const address = reinterpret_cast<void*>(kernel);
    detail::register_kernel(address, &detail::make_task_from_array<Params...>);
    return address;
}
// Anything else that a rewritten `params.func = (void*)p;` names passes as
// it is.
inline void* kernel_handle(const void* pointer) { return const_cast<void*>(pointer); }

// Launches `kernel` as <<<config.gridDim, config.blockDim,
// config.dynamicSmemBytes, config.stream>>> would, with `args` converted to
// the kernel's parameter types.
template <class... Params, class... Args>
inline cudaError_t launch_kernel(void (*kernel)(Params...), const cudaLaunchConfig_t& config, Args&&... args)
{
    static_assert(sizeof...(Params) == sizeof...(Args), "wrong number of kernel arguments");
    using Task = detail::bound_kernel<void (*)(Params...), std::decay_t<Params>...>;
    return detail::submit_kernel(config, new Task(kernel, std::forward<Args>(args)...));
}

}  // namespace daziduza2_cpu

#include <daziduza2_cpu/device_functions.hpp>
#include <daziduza2_cpu/math_functions.hpp>
#include <daziduza2_cpu/texture.hpp>
#include <daziduza2_cpu/graph_nodes.hpp>
#include <daziduza2_cpu/inline_ptx.hpp>

template <class T>
inline daziduza2_cpu::dynamic_shared_array<T>::operator T*() const
{
    return static_cast<T*>(daziduza2_cpu::detail::dynamic_shared_memory());
}

// The runtime's C++ forms.
inline cudaError_t cudaGraphInstantiate(cudaGraphExec_t* pGraphExec, cudaGraph_t graph, unsigned long long flags = 0)
{
    return cudaGraphInstantiateWithFlags(pGraphExec, graph, flags);
}
// The capture's status and id (the id of a capture no other capture shares).
cudaError_t cudaStreamGetCaptureInfo(cudaStream_t stream, cudaStreamCaptureStatus* captureStatus_out,
                                     unsigned long long* id_out = nullptr);

template <class T>
inline cudaError_t cudaMalloc(T** devPtr, std::size_t size)
{
    return cudaMalloc(reinterpret_cast<void**>(devPtr), size);
}
template <class T>
inline cudaError_t cudaMallocManaged(T** devPtr, std::size_t size, unsigned int flags = cudaMemAttachGlobal)
{
    return cudaMallocManaged(reinterpret_cast<void**>(devPtr), size, flags);
}
template <class T>
inline cudaError_t cudaMallocFromPoolAsync(T** ptr, std::size_t size, cudaMemPool_t memPool, cudaStream_t stream)
{
    return cudaMallocFromPoolAsync(reinterpret_cast<void**>(ptr), size, memPool, stream);
}
template <class T>
inline cudaError_t cudaMallocAsync(T** devPtr, std::size_t size, cudaStream_t stream)
{
    return cudaMallocAsync(reinterpret_cast<void**>(devPtr), size, stream);
}
template <class T>
inline cudaError_t cudaMallocHost(T** ptr, std::size_t size)
{
    return cudaMallocHost(reinterpret_cast<void**>(ptr), size);
}
inline cudaError_t cudaStreamWaitEvent(cudaStream_t stream, cudaEvent_t event)
{
    return cudaStreamWaitEvent(stream, event, 0);
}
inline cudaError_t cudaEventRecord(cudaEvent_t event) { return cudaEventRecord(event, nullptr); }
inline cudaError_t cudaMemcpyAsync(void* dst, const void* src, std::size_t count, cudaMemcpyKind kind)
{
    return cudaMemcpyAsync(dst, src, count, kind, nullptr);
}
inline cudaError_t cudaMemset2DAsync(void* devPtr, std::size_t pitch, int value, std::size_t width, std::size_t height)
{
    return cudaMemset2DAsync(devPtr, pitch, value, width, height, nullptr);
}
inline cudaError_t cudaMemsetAsync(void* devPtr, int value, std::size_t count)
{
    return cudaMemsetAsync(devPtr, value, count, nullptr);
}

// __device__ and __constant__ variables are host globals here; the copies
// check the range and order themselves with the queued work.
template <class T>
inline cudaError_t cudaMemcpyToSymbol(const T& symbol, const void* src, std::size_t count, std::size_t offset = 0,
                                      cudaMemcpyKind kind = cudaMemcpyHostToDevice)
{
    return daziduza2_cpu::detail::copy_symbol(const_cast<void*>(static_cast<const void*>(&symbol)), sizeof(T), nullptr,
                                              src, count, offset, kind, true);
}
template <class T>
inline cudaError_t cudaMemcpyFromSymbol(void* dst, const T& symbol, std::size_t count, std::size_t offset = 0,
                                        cudaMemcpyKind kind = cudaMemcpyDeviceToHost)
{
    return daziduza2_cpu::detail::copy_symbol(const_cast<void*>(static_cast<const void*>(&symbol)), sizeof(T), dst,
                                              nullptr, count, offset, kind, false);
}
template <class T>
inline cudaError_t cudaMemcpyToSymbolAsync(const T& symbol, const void* src, std::size_t count, std::size_t offset = 0,
                                           cudaMemcpyKind kind = cudaMemcpyHostToDevice, cudaStream_t stream = nullptr)
{
    return daziduza2_cpu::detail::copy_symbol(const_cast<void*>(static_cast<const void*>(&symbol)), sizeof(T), nullptr,
                                              src, count, offset, kind, true, stream, true);
}
template <class T>
inline cudaError_t cudaMemcpyFromSymbolAsync(void* dst, const T& symbol, std::size_t count, std::size_t offset = 0,
                                             cudaMemcpyKind kind = cudaMemcpyDeviceToHost, cudaStream_t stream = nullptr)
{
    return daziduza2_cpu::detail::copy_symbol(const_cast<void*>(static_cast<const void*>(&symbol)), sizeof(T), dst,
                                              nullptr, count, offset, kind, false, stream, true);
}
template <class T>
inline cudaError_t cudaGetSymbolAddress(void** devPtr, const T& symbol)
{
    if (devPtr == nullptr) return daziduza2_cpu::detail::record(cudaErrorInvalidValue);
    *devPtr = daziduza2_cpu::detail::register_symbol(const_cast<void*>(static_cast<const void*>(&symbol)), sizeof(T));
    return cudaSuccess;
}
template <class T>
inline cudaError_t cudaGetSymbolSize(std::size_t* size, const T&)
{
    if (size == nullptr) return daziduza2_cpu::detail::record(cudaErrorInvalidValue);
    *size = sizeof(T);
    return cudaSuccess;
}

template <class T>
inline cudaError_t cudaMallocPitch(T** devPtr, std::size_t* pitch, std::size_t width, std::size_t height)
{
    return cudaMallocPitch(reinterpret_cast<void**>(devPtr), pitch, width, height);
}

// What a GPU's compiler records of a kernel, as the stand-in sees it: no
// registers or static sizes are known, and every kernel may use whole blocks
// and the whole 48 KiB of dynamic shared memory.
template <class T>
inline cudaError_t cudaFuncGetAttributes(cudaFuncAttributes* attributes, T* func)
{
    if (attributes == nullptr) return daziduza2_cpu::detail::record(cudaErrorInvalidValue);
    if (func == nullptr) return daziduza2_cpu::detail::record(cudaErrorInvalidDeviceFunction);
    *attributes = cudaFuncAttributes{};
    dim3 cluster;
    if (daziduza2_cpu::detail::registered_cluster_dims(reinterpret_cast<const void*>(func), &cluster)) {
        attributes->requiredClusterWidth = int(cluster.x);
        attributes->requiredClusterHeight = int(cluster.y);
        attributes->requiredClusterDepth = int(cluster.z);
    }
    attributes->maxThreadsPerBlock = int(daziduza2_cpu::kMaxThreadsPerBlock);
    attributes->ptxVersion = 52;
    attributes->binaryVersion = 52;
    attributes->maxDynamicSharedSizeBytes = int(daziduza2_cpu::kSharedMemoryPerBlock);
    attributes->preferredShmemCarveout = -1;
    return cudaSuccess;
}
template <class T>
inline cudaError_t cudaFuncSetCacheConfig(T* func, cudaFuncCache)
{
    return func == nullptr ? daziduza2_cpu::detail::record(cudaErrorInvalidDeviceFunction) : cudaSuccess;
}

// Every kernel may use the whole 48 KiB of dynamic shared memory: asking for
// more fails as on a device without a larger opt-in.
template <class T>
inline cudaError_t cudaFuncSetAttribute(T* func, cudaFuncAttribute attr, int value)
{
    if (func == nullptr) return daziduza2_cpu::detail::record(cudaErrorInvalidDeviceFunction);
    if (attr == cudaFuncAttributeMaxDynamicSharedMemorySize) {
        if (value < 0 || std::size_t(value) > daziduza2_cpu::kSharedMemoryPerBlock)
            return daziduza2_cpu::detail::record(cudaErrorInvalidValue);
        return cudaSuccess;
    }
    if (attr == cudaFuncAttributePreferredSharedMemoryCarveout)
        return value >= -1 && value <= 100 ? cudaSuccess : daziduza2_cpu::detail::record(cudaErrorInvalidValue);
    // Accepted and kept to the portable cluster size.
    if (attr == cudaFuncAttributeNonPortableClusterSizeAllowed)
        return value == 0 || value == 1 ? cudaSuccess : daziduza2_cpu::detail::record(cudaErrorInvalidValue);
    if (attr == cudaFuncAttributeClusterSchedulingPolicyPreference)
        return value >= 0 && value <= 2 ? cudaSuccess : daziduza2_cpu::detail::record(cudaErrorInvalidValue);
    return daziduza2_cpu::detail::record(cudaErrorInvalidValue);
}

// Clusters: the largest is the portable size; one cluster runs at a time.
template <class T>
inline cudaError_t cudaOccupancyMaxPotentialClusterSize(int* clusterSize, T func, const cudaLaunchConfig_t* config)
{
    if (clusterSize == nullptr || config == nullptr) return daziduza2_cpu::detail::record(cudaErrorInvalidValue);
    (void)func;
    *clusterSize = int(daziduza2_cpu::kMaxClusterBlocks);
    return cudaSuccess;
}
template <class T>
inline cudaError_t cudaOccupancyMaxActiveClusters(int* numClusters, T func, const cudaLaunchConfig_t* config)
{
    if (numClusters == nullptr || config == nullptr) return daziduza2_cpu::detail::record(cudaErrorInvalidValue);
    (void)func;
    bool cooperative = false;
    dim3 cluster;
    const cudaError_t error = daziduza2_cpu::detail::check_launch_config(*config, &cooperative, &cluster);
    if (error != cudaSuccess) return daziduza2_cpu::detail::record(error);
    *numClusters = 1;
    return cudaSuccess;
}

// The stand-in's occupancy: each pool thread ("multiprocessor") holds
// resident_blocks_per_multiprocessor blocks; the suggested block is 256
// threads (or the limit), a size whose fibers stay cheap when a kernel
// reaches a barrier.
template <class T>
inline cudaError_t cudaOccupancyMaxActiveBlocksPerMultiprocessor(int* numBlocks, T func, int blockSize,
                                                                 std::size_t dynamicSMemSize)
{
    if (numBlocks == nullptr || blockSize <= 0 || unsigned(blockSize) > daziduza2_cpu::kMaxThreadsPerBlock ||
        dynamicSMemSize > daziduza2_cpu::kSharedMemoryPerBlock)
        return daziduza2_cpu::detail::record(cudaErrorInvalidValue);
    (void)func;
    *numBlocks = daziduza2_cpu::resident_blocks_per_multiprocessor(unsigned(blockSize));
    return cudaSuccess;
}

template <class T>
inline cudaError_t cudaOccupancyMaxPotentialBlockSize(int* minGridSize, int* blockSize, T func,
                                                      std::size_t dynamicSMemSize = 0, int blockSizeLimit = 0)
{
    if (minGridSize == nullptr || blockSize == nullptr || blockSizeLimit < 0 ||
        dynamicSMemSize > daziduza2_cpu::kSharedMemoryPerBlock)
        return daziduza2_cpu::detail::record(cudaErrorInvalidValue);
    (void)func;
    *blockSize = blockSizeLimit > 0 && blockSizeLimit < 256 ? blockSizeLimit : 256;
    *minGridSize = daziduza2_cpu::pool_size() * daziduza2_cpu::resident_blocks_per_multiprocessor(unsigned(*blockSize));
    return cudaSuccess;
}

// The largest block of at most 256 threads (or the limit), a whole number
// of warps, whose dynamic shared memory (as the function gives it for that
// block size) fits a block; 0 and 0 when none does.
template <class T, class BlockSizeToSMem>
inline cudaError_t cudaOccupancyMaxPotentialBlockSizeVariableSMem(int* minGridSize, int* blockSize, T func,
                                                                  BlockSizeToSMem blockSizeToDynamicSMemSize,
                                                                  int blockSizeLimit = 0, unsigned int flags = 0)
{
    if (minGridSize == nullptr || blockSize == nullptr || blockSizeLimit < 0)
        return daziduza2_cpu::detail::record(cudaErrorInvalidValue);
    (void)func, (void)flags;
    int size = blockSizeLimit > 0 && blockSizeLimit < 256 ? blockSizeLimit : 256;
    while (size > 0 && std::size_t(blockSizeToDynamicSMemSize(size)) > daziduza2_cpu::kSharedMemoryPerBlock)
        size = size % 32 != 0 ? size / 32 * 32 : size - 32;
    *blockSize = size;  // whole warps stepping down end at 0
    *minGridSize = size > 0 ? daziduza2_cpu::pool_size() * daziduza2_cpu::resident_blocks_per_multiprocessor(unsigned(size)) : 0;
    return cudaSuccess;
}

// The dynamic shared memory each of numBlocks blocks of blockSize threads
// may have when they share a multiprocessor: a block's whole 48 KiB when
// that many are resident at once (the stand-in's shared memory is its host
// threads'), else 0.
template <class T>
inline cudaError_t cudaOccupancyAvailableDynamicSMemPerBlock(std::size_t* dynamicSmemSize, T func, int numBlocks,
                                                             int blockSize)
{
    if (dynamicSmemSize == nullptr || numBlocks <= 0 || blockSize <= 0 ||
        unsigned(blockSize) > daziduza2_cpu::kMaxThreadsPerBlock)
        return daziduza2_cpu::detail::record(cudaErrorInvalidValue);
    (void)func;
    const bool resident = unsigned(numBlocks) <= daziduza2_cpu::resident_blocks_per_multiprocessor(unsigned(blockSize));
    *dynamicSmemSize = resident ? daziduza2_cpu::kSharedMemoryPerBlock : 0;
    return cudaSuccess;
}

template <class... ExpTypes, class... ActTypes>
inline cudaError_t cudaLaunchKernelEx(const cudaLaunchConfig_t* config, void (*kernel)(ExpTypes...), ActTypes&&... args)
{
    if (config == nullptr) return daziduza2_cpu::detail::record(cudaErrorInvalidValue);
    return daziduza2_cpu::launch_kernel(kernel, *config, std::forward<ActTypes>(args)...);
}

namespace daziduza2_cpu::detail {
// A launch whose arguments come as CUDA's array: args[i] points to the i-th
// argument, of the kernel's i-th parameter type, which the kernel's own type
// tells.
template <class... Params, std::size_t... I>
inline cudaError_t launch_from_array(void (*kernel)(Params...), const cudaLaunchConfig_t& config, void** args,
                                     std::index_sequence<I...>)
{
    if (args == nullptr && sizeof...(Params) > 0) return record(cudaErrorInvalidValue);
    return launch_kernel(kernel, config, *static_cast<std::decay_t<Params>*>(args[I])...);
}
template <class T>
inline constexpr bool needs_kernel_type = false;
}  // namespace daziduza2_cpu::detail

template <class... Params>
inline cudaError_t cudaLaunchKernel(void (*func)(Params...), dim3 gridDim, dim3 blockDim, void** args,
                                    std::size_t sharedMem = 0, cudaStream_t stream = nullptr)
{
    const cudaLaunchConfig_t config = daziduza2_cpu::detail::chevron_config(gridDim, blockDim, sharedMem, stream);
    return daziduza2_cpu::detail::launch_from_array(func, config, args, std::index_sequence_for<Params...>());
}

// A cooperative launch: every block is resident at once (at most
// resident_blocks_per_multiprocessor per pool thread, else
// cudaErrorCooperativeLaunchTooLarge), so the kernel may synchronise the
// whole grid with cooperative_groups::this_grid().sync().
template <class... Params>
inline cudaError_t cudaLaunchCooperativeKernel(void (*func)(Params...), dim3 gridDim, dim3 blockDim, void** args,
                                               std::size_t sharedMem = 0, cudaStream_t stream = nullptr)
{
    cudaLaunchAttribute cooperative{};
    cooperative.id = cudaLaunchAttributeCooperative;
    cooperative.val.cooperative = 1;
    cudaLaunchConfig_t config = daziduza2_cpu::detail::chevron_config(gridDim, blockDim, sharedMem, stream);
    config.attrs = &cooperative;
    config.numAttrs = 1;
    return daziduza2_cpu::detail::launch_from_array(func, config, args, std::index_sequence_for<Params...>());
}

// A kernel cast to void* has lost the parameter types the stand-in needs to
// read the argument array.
template <class T = void>
inline cudaError_t cudaLaunchKernel(const void*, dim3, dim3, void**, std::size_t = 0, cudaStream_t = nullptr)
{
    static_assert(daziduza2_cpu::detail::needs_kernel_type<T>,
                  "on the cpu backend, pass the kernel itself to cudaLaunchKernel, not (void*)kernel");
    return cudaErrorInvalidDeviceFunction;
}
template <class T = void>
inline cudaError_t cudaLaunchCooperativeKernel(const void*, dim3, dim3, void**, std::size_t = 0, cudaStream_t = nullptr)
{
    static_assert(daziduza2_cpu::detail::needs_kernel_type<T>,
                  "on the cpu backend, pass the kernel itself to cudaLaunchCooperativeKernel, not (void*)kernel");
    return cudaErrorInvalidDeviceFunction;
}
