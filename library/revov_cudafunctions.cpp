/*
 * Tells callers whether a CUDA error is pending and whether at least one device can be counted.
 */
#include <daziduza2/revov_cudafunctions.hpp>

#include "device_errors.hpp"

namespace davorav {

int cuda_errortrap(const char* msg) { return detail::trap_pending_error(msg); }

bool cuda_device_found()
{
    int count = 0;
    const cudaError_t error = cudaGetDeviceCount(&count);
    if (error == cudaSuccess && count > 0) return true;
    // Reading the last error resets it, so a failed count does not resurface in a later check.
    cudaGetLastError();
    detail::report_no_device(error);
    return false;
}

}  // namespace davorav
