/*
 * Includes cuda_runtime.h ahead of the library, with nothing else to compile.
 */
#include <cuda_runtime.h>
#include <daziduza2/daziduza2.hpp>
int main() { return 0; }
