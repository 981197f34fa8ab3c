// <cusparse.h> on the cpu backend: the stand-in's cuSPARSE.
#pragma once
#include <daziduza2_cpu/cusparse.hpp>
