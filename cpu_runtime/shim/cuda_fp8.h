// <cuda_fp8.h> on the cpu backend: the 8-bit float types and their conversions.
#pragma once
#include <daziduza2_cpu/fp8.hpp>
