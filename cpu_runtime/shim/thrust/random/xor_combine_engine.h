// <thrust/random/xor_combine_engine.h> on the cpu backend: the stand-in's engines and distributions.
#pragma once
#include <daziduza2_cpu/thrust_random.hpp>
