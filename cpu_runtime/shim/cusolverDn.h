// <cusolverDn.h> on the cpu backend: the stand-in's dense cuSOLVER.
#pragma once
#include <daziduza2_cpu/cusolver.hpp>
