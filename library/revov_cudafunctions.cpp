#include <daziduza2/revov_cudafunctions.hpp>

#include <cstdio>

namespace davorav {

int cuda_errortrap(const char* msg)
{
    const cudaError_t error = cudaGetLastError();
    if (error == cudaSuccess) return 0;
    std::printf("%s :%s\n", msg, cudaGetErrorString(error));
    return 1;
}

bool cuda_device_found()
{
    int count = 0;
    const cudaError_t error = cudaGetDeviceCount(&count);
    if (error == cudaSuccess && count > 0) return true;
    cudaGetLastError();
    std::printf("no CUDA driver or device found: %s\n",
                error != cudaSuccess ? cudaGetErrorString(error) : "the runtime reports 0 devices");
    return false;
}

}  // namespace davorav
