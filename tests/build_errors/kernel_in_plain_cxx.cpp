/*
 * Defines a kernel in a .cpp source; each block writes its own element.
 */
#include <daziduza2/daziduza2.hpp>
__global__ void k(float* p) { p[blockIdx.x] = 1; }
int main() { return 0; }
