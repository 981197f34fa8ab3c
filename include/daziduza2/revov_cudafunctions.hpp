// Report of the calling thread's pending device error.
#pragma once

#include <daziduza2/common.hpp>

namespace davorav {

// Takes and clears the calling thread's pending CUDA error. Prints
// "<msg> :<error text>" and returns 1 if there was one; returns 0 otherwise.
// `msg` must not be null.
int cuda_errortrap(const char* msg);

}  // namespace davorav
