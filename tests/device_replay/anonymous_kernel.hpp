// A kernel in an anonymous namespace, which the host compiler and nvcc name
// differently (nvcc after the file): the recorded-launch check pairs them.
#pragma once

#include <daziduza2/runtime.hpp>

namespace dztest {
namespace {
__global__ void scale_in_place_kf(int* values, int factor) { values[blockIdx.x * blockDim.x + threadIdx.x] *= factor; }
}  // namespace
}  // namespace dztest
