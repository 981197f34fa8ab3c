// A kernel that names its cluster in its declaration: on the cpu backend the
// build stops at that declaration, whose cluster would not be read.
#include <daziduza2/runtime.hpp>

__global__ void __cluster_dims__(2, 1, 1) paired(int* out) { out[blockIdx.x] = 1; }
