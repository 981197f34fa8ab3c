// <cooperative_groups/memcpy_async.h> on the cpu backend: with the groups themselves.
#pragma once
#include <daziduza2_cpu/cooperative_groups.hpp>
