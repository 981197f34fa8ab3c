// Report of the calling thread's pending device error.
#pragma once

#include <daziduza2/common.hpp>

namespace davorav {

// Takes and clears the calling thread's pending CUDA error. Prints
// "<msg> :<error text>" and returns 1 if there was one; returns 0 otherwise.
// `msg` must not be null.
int cuda_errortrap(const char* msg);

// True when the runtime has a device to run kernels on (always on the cpu
// backend). Otherwise prints "no CUDA driver or device found: <runtime's
// text>" on standard output, clears the pending error and returns false, so a
// program without a GPU says so in plain words before anything else fails.
bool cuda_device_found();

}  // namespace davorav
