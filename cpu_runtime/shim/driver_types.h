// <driver_types.h> on the cpu backend: the stand-in runtime, which declares all of it.
#pragma once
#include <daziduza2_cpu/cuda_api.hpp>
