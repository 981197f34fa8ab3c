// <thrust/iterator/iterator_adaptor.h> on the cpu backend: with the rest of the stand-in's Thrust.
#pragma once
#include <daziduza2_cpu/thrust.hpp>
