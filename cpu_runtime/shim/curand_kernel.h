// <curand_kernel.h> on the cpu backend: cuRAND's device API (XORWOW and Philox4_32_10).
#pragma once
#include <daziduza2_cpu/curand.hpp>
