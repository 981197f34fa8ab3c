// <cuComplex.h> on the cpu backend: the stand-in's cuComplex.
#pragma once
#include <daziduza2_cpu/cu_complex.hpp>
