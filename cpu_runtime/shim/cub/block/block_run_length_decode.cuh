// <cub/block/block_run_length_decode.cuh> on the cpu backend: with the rest of the stand-in's CUB.
#pragma once
#include <daziduza2_cpu/cub.hpp>
