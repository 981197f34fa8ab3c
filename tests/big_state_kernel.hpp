// A grid-stride kernel whose per-thread state is 16 KiB: a GPU thread keeps
// it in local memory, and 1024 of them are far more than a host thread's stack
// holds. Element i gets the global index of the thread that wrote it.
#pragma once

#include <daziduza2/launch.hpp>

namespace dztest {

struct big_state {
    float* out;
    float scratch[4096];
    __device__ void init(int gid) { scratch[4095] = float(gid); }
    __device__ void step(int i) { out[i] = scratch[4095]; }
    __device__ void finish(int) {}
};

__global__ void big_state_kf(float* out, int n)
{
    davorav::grid_stride(n, big_state{out, {}});
}

}  // namespace dztest
