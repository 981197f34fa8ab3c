// <cuda_fp16.h> on the cpu backend: __half, __half2 and their functions.
#pragma once
#include <daziduza2_cpu/half.hpp>
