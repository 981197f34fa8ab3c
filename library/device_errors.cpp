/*
 * Turns runtime error codes into printed messages. The launch, allocation and trap reports take
 * the pending error with cudaGetLastError, which normally resets it, so a later call does not
 * report it again.
 */
#include "device_errors.hpp"

#include <cstdio>

namespace davorav {
namespace detail {

void print_driver_error(const char* driver, cudaError_t error)
{
    std::printf("revov::%s error: %s\n", driver, cudaGetErrorString(error));
}

void report_launch(const char* driver)
{
    // Kernels run asynchronously, so without this wait their errors might not be pending yet.
    cudaDeviceSynchronize();
    const cudaError_t error = cudaGetLastError();
    if (error != cudaSuccess) print_driver_error(driver, error);
}

void report_allocation_failure(const char* driver)
{
    const cudaError_t error = cudaGetLastError();
    print_driver_error(driver, error != cudaSuccess ? error : cudaErrorMemoryAllocation);
}

int trap_pending_error(const char* msg)
{
    const cudaError_t error = cudaGetLastError();
    if (error == cudaSuccess) return 0;
    std::printf("%s :%s\n", msg, cudaGetErrorString(error));
    return 1;
}

void report_no_device(cudaError_t error)
{
    // The runtime's text for cudaSuccess would not explain the failure.
    std::printf("no CUDA driver or device found: %s\n",
                error != cudaSuccess ? cudaGetErrorString(error) : "the runtime reports 0 devices");
}

}  // namespace detail
}  // namespace davorav
