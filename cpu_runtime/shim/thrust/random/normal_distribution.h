// <thrust/random/normal_distribution.h> on the cpu backend: the stand-in's engines and distributions.
#pragma once
#include <daziduza2_cpu/thrust_random.hpp>
