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

}  // namespace davorav
