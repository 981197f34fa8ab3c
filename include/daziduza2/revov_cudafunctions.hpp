/// @file
/// Report of the calling thread's pending device error.
#pragma once

#include <daziduza2/common.hpp>
#include <daziduza2/runtime.hpp>

namespace davorav {

/// Takes and clears the calling thread's pending CUDA error. Prints
/// "<msg> :<error text>" and returns 1 if there was one; returns 0 otherwise.
/// `msg` must not be null.
int cuda_errortrap(const char* msg);

/// True when the runtime has a device to run kernels on (always on the cpu
/// backend). Otherwise prints "no CUDA driver or device found: <runtime's
/// text>" on standard output and returns false, so a program without a GPU
/// says so in plain words before anything else fails. (Without a driver the
/// runtime's error stays pending: CUDA keeps initialisation errors.)
bool cuda_device_found();

}  // namespace davorav
