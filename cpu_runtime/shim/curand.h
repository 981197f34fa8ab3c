// <curand.h> on the cpu backend: cuRAND's host API over the stand-in's generators.
#pragma once
#include <daziduza2_cpu/curand_host.hpp>
