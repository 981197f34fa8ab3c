// <thrust/iterator/iterator_categories.h> on the cpu backend: with the rest of the stand-in's Thrust.
#pragma once
#include <daziduza2_cpu/thrust.hpp>
