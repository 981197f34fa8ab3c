// <thrust/complex.h> on the cpu backend: the stand-in's thrust::complex.
#pragma once
#include <daziduza2_cpu/thrust_complex.hpp>
