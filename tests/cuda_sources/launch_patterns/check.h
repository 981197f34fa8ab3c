// The helper-header idiom of CUDA example programs: checked runtime calls, a
// device query at start, and a pass/fail tally.
#ifndef CUDA_SOURCES_CHECK_H
#define CUDA_SOURCES_CHECK_H

#include <cuda_runtime.h>
#include <stdio.h>
#include <stdlib.h>

// Helper headers test the runtime's include guards to know what they may use.
#ifdef __DRIVER_TYPES_H__
static const char* error_text(cudaError_t error) { return cudaGetErrorName(error); }
#else
#error "cuda_runtime.h did not define __DRIVER_TYPES_H__"
#endif
#ifndef __CUDA_RUNTIME_H__
#error "cuda_runtime.h did not define __CUDA_RUNTIME_H__"
#endif

template <typename T>
void check(T result, const char* call, const char* file, int line)
{
    if (result) {
        fprintf(stderr, "CUDA error at %s:%d code=%d(%s) \"%s\"\n", file, line, (int)result, error_text(result), call);
        exit(EXIT_FAILURE);
    }
}
#define checkCudaErrors(val) check((val), #val, __FILE__, __LINE__)
#define getLastCudaError(msg) check(cudaGetLastError(), msg, __FILE__, __LINE__)

// Exits with 77 (a skipped test) where no device is present.
static int findCudaDevice()
{
    int count = 0;
    if (cudaGetDeviceCount(&count) != cudaSuccess || count == 0) {
        printf("no CUDA device: skipped\n");
        exit(77);
    }
    int device = 0;
    cudaDeviceProp prop;
    checkCudaErrors(cudaGetDeviceProperties(&prop, device));
    printf("Device %d: \"%s\", compute capability %d.%d, %d multiprocessors, %d threads per block, warp %d\n", device,
           prop.name, prop.major, prop.minor, prop.multiProcessorCount, prop.maxThreadsPerBlock, prop.warpSize);
    checkCudaErrors(cudaSetDevice(device));
    return device;
}

static int failures = 0;
#define EXPECT(condition)                                                      \
    do {                                                                       \
        if (!(condition)) {                                                    \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                        \
        }                                                                      \
    } while (0)

static int finish(const char* name)
{
    printf("%s: %s\n", name, failures == 0 ? "PASSED" : "FAILED");
    return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}

#endif
