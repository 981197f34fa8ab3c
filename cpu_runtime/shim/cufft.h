// <cufft.h> on the cpu backend: the stand-in's cuFFT.
#pragma once
#include <daziduza2_cpu/cufft.hpp>
