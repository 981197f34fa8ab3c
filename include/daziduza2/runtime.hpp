/// @file
/// The one runtime header of daziduza2: the CUDA runtime API, the
/// __host__/__device__/__global__ qualifiers, dim3 and the thread indices.
/// With the cuda backend it is NVIDIA's runtime; with the cpu backend it is the
/// library's own stand-in, whose kernels run on host threads.
///
/// A build that cannot work stops at the first message that says why: the
/// missing `#include` that follows each `#error` is fatal, so no flood of
/// follow-up errors hides it.
#pragma once

#include <daziduza2/detail/config.hpp>

#if defined(DAZIDUZA2_BACKEND_CUDA)
#include <cuda_runtime.h>
// The launch's dynamic shared memory, written the same way on both backends.
#define DAZIDUZA2_DYNAMIC_SHARED(type, name) extern __shared__ type name[]
#if !defined(__CUDACC__)
/// Kernel code in a source that nvcc does not compile: the thread indices name
/// the fix in the error they cause.
struct daziduza2_kernels_need_nvcc_call_daziduza2_kernel_sources_for_this_target_in_cmake {};
extern const daziduza2_kernels_need_nvcc_call_daziduza2_kernel_sources_for_this_target_in_cmake threadIdx, blockIdx,
    blockDim, gridDim;
#endif
#elif defined(DAZIDUZA2_BACKEND_CPU)
#include <daziduza2_cpu/cuda_api.hpp>
#else
#error "daziduza2: link the daziduza2::daziduza2 target, which selects the backend (or define DAZIDUZA2_BACKEND_CPU and link libdaziduza2_cpu, see pkg-config daziduza2-cpu)"
#include "daziduza2: stopped here, see the error above"
#endif
