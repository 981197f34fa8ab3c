// <library_types.h> on the cpu backend.
#pragma once
#include <daziduza2_cpu/library_types.hpp>
