// Launches a few of the block tests' kernels on the cpu backend, to be run
// with DAZIDUZA2_CPU_RECORD set: test_recorded_launches.py then replays the
// recorded launches from nvcc's code with daziduza2_ptx.check. Built without
// exported symbols, so the check finds the kernels by their addresses.
#include "barrier_kernels.hpp"
#include "block_kernels.hpp"
#include "device_replay/anonymous_kernel.hpp"
#include "tile_kernels.hpp"

#include <daziduza2/launch.hpp>
#include <daziduza2/runtime.hpp>

#include <cstdio>
#include <vector>

namespace {

template <class T>
T* device_copy(const std::vector<T>& host)
{
    T* p = nullptr;
    cudaMalloc(&p, host.size() * sizeof(T));
    cudaMemcpy(p, host.data(), host.size() * sizeof(T), cudaMemcpyHostToDevice);
    return p;
}

}  // namespace

int main()
{
    using namespace dztest;
    std::vector<int> values(300);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = int(i * 37 % 101) - 50;
    int* in = device_copy(values);
    int* partial = device_copy(std::vector<int>(10, -1));
    cudaLaunchConfig_t config{};
    config.gridDim = dim3(10);
    config.blockDim = dim3(32);
    config.dynamicSmemBytes = 32 * sizeof(int);
    davorav::launch(tree_sum_kf, config, in, partial, 300);

    std::vector<float> matrix(40 * 70);
    for (std::size_t i = 0; i < matrix.size(); ++i) matrix[i] = float(i) * 0.25f;
    float* a = device_copy(matrix);
    float* t = device_copy(std::vector<float>(matrix.size(), 0.0f));
    davorav::launch(transpose_kf, dim3(3, 2), dim3(kTile, 8), a, t, 40, 70);

    // Two pointers into one allocation: one region, at two offsets.
    int* phases = device_copy(std::vector<int>(2 * kBarrierThreads + 2, 0));
    davorav::launch(barrier_phases_kf, dim3(2), dim3(kBarrierThreads), in, phases, phases + 2 * kBarrierThreads);

    // A kernel in an anonymous namespace: nvcc names it after its file.
    davorav::launch(scale_in_place_kf, dim3(2), dim3(150), in, -3);

    if (cudaDeviceSynchronize() != cudaSuccess) {
        std::fprintf(stderr, "record_launches: a launch failed\n");
        return 1;
    }
    for (void* p : {static_cast<void*>(in), static_cast<void*>(partial), static_cast<void*>(a), static_cast<void*>(t),
                    static_cast<void*>(phases)})
        cudaFree(p);
    return 0;
}
