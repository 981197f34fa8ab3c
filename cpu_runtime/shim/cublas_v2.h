// <cublas_v2.h> on the cpu backend: the stand-in's cuBLAS.
#pragma once
#include <daziduza2_cpu/cublas.hpp>
