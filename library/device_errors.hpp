// The one place that formats the library's device-error messages.
#pragma once

#include <daziduza2/runtime.hpp>

namespace davorav {
namespace detail {

// "revov::<driver> error: <runtime's text>"
void print_driver_error(const char* driver, cudaError_t error);
// Waits for the device and prints the pending error of a launch, if any.
void report_launch(const char* driver);
// Prints the pending error of a failed allocation (out of memory when none is
// pending).
void report_allocation_failure(const char* driver);
// Takes the pending error; prints "<msg> :<runtime's text>" and returns 1 if
// there was one, returns 0 otherwise.
int trap_pending_error(const char* msg);
// "no CUDA driver or device found: <runtime's text>", for the error of a
// device query (cudaSuccess: the runtime found no device).
void report_no_device(cudaError_t error);

}  // namespace detail
}  // namespace davorav
