// The bottom layer of the library: its qualifier and inline macros and the
// test for a device compilation pass. It includes nothing, so the value types
// built on it compile in any C++17 file, with or without a CUDA runtime.
#pragma once

#if !defined(__cplusplus) || __cplusplus < 201703L
#error "daziduza2 needs C++17 or later: compile with -std=c++17 (the daziduza2::daziduza2 CMake target asks for it)"
#include "daziduza2: stopped here, see the error above"
#endif

// Callable from host code and from kernels: __host__ __device__ under a CUDA
// compiler, nothing for a plain host compiler.
#if defined(__CUDACC__)
#define DAZIDUZA2_HOST_DEVICE __host__ __device__
#define DAZIDUZA2_DEVICE __device__
#else
#define DAZIDUZA2_HOST_DEVICE
#define DAZIDUZA2_DEVICE
#endif

// Inlined at every call, on the host and in kernels.
#if defined(__CUDACC__)
#define DAZIDUZA2_FORCEINLINE __forceinline__
#elif defined(__GNUC__)
#define DAZIDUZA2_FORCEINLINE inline __attribute__((always_inline))
#else
#define DAZIDUZA2_FORCEINLINE inline
#endif

// True in code that is being compiled for a GPU.
#if defined(__CUDA_ARCH__)
#define DAZIDUZA2_DEVICE_PASS 1
#else
#define DAZIDUZA2_DEVICE_PASS 0
#endif
