/*
 * Includes the library before cuda_runtime.h, then exits 0 only if cudaMalloc succeeds.
 */
#include <daziduza2/daziduza2.hpp>
#include <cuda_runtime.h>
int main() { float* p; return cudaMalloc(&p, 4) == cudaSuccess ? 0 : 1; }
