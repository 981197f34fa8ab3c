// <cub/util_allocator.cuh> on the cpu backend: CUB's caching allocator.
#pragma once
#include <daziduza2_cpu/cub_allocator.hpp>
