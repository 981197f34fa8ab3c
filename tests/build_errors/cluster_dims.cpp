// A kernel that names its cluster in its declaration, in a source the .cu
// rewrite does not read: on the cpu backend the build stops there, since the
// cluster would not be known.
#include <daziduza2/runtime.hpp>

__global__ void __cluster_dims__(2, 1, 1) paired(int* out) { out[blockIdx.x] = 1; }
