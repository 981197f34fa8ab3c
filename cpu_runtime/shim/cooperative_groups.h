// <cooperative_groups.h> on the cpu backend: the block, its tiles, reduce and scans.
#pragma once
#include <daziduza2_cpu/cooperative_groups.hpp>
