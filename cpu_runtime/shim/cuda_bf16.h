// <cuda_bf16.h> on the cpu backend: __nv_bfloat16, __nv_bfloat162 and their functions.
#pragma once
#include <daziduza2_cpu/bfloat16.hpp>
