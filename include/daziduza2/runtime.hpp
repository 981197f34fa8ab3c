// The one runtime header of daziduza2: the CUDA runtime API, the
// __host__/__device__/__global__ qualifiers, dim3 and the thread indices.
// With the cuda backend it is NVIDIA's runtime; with the cpu backend it is the
// library's own stand-in, whose kernels run on host threads.
#pragma once

#if defined(DAZIDUZA2_BACKEND_CUDA)
#include <cuda_runtime.h>
#elif defined(DAZIDUZA2_BACKEND_CPU)
#include <daziduza2_cpu/runtime.hpp>
#else
#error "daziduza2: link the daziduza2::daziduza2 target, which selects the backend"
#endif

// True in code that is being compiled for a GPU.
#if defined(__CUDA_ARCH__)
#define DAZIDUZA2_DEVICE_PASS 1
#else
#define DAZIDUZA2_DEVICE_PASS 0
#endif
