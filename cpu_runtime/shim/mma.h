// <mma.h> on the cpu backend: nvcuda::wmma's fragments and warp matrix operations.
#pragma once
#include <daziduza2_cpu/wmma.hpp>
