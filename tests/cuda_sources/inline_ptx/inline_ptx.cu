// Kernels with inline PTX, run as a program: every instruction of the
// test's table, the special registers, the warp and block collectives and
// the shared-window addresses. Its launches are replayed from nvcc's PTX,
// whose inline asm is the same text, so the stand-in's reading of each
// instruction is checked against the replay's.
#include <vector>

#include "check.h"
#include "inline_ptx_kernels.hpp"

int main()
{
    findCudaDevice();
    unsigned long long* slots;
    unsigned* words;
    float *in, *out;
    checkCudaErrors(cudaMalloc(&slots, 128 * sizeof(unsigned long long)));
    checkCudaErrors(cudaMalloc(&words, 64 * 7 * sizeof(unsigned)));
    checkCudaErrors(cudaMalloc(&in, 128 * sizeof(float)));
    checkCudaErrors(cudaMalloc(&out, 64 * sizeof(float)));
    checkCudaErrors(cudaMemset(slots, 0, 128 * sizeof(unsigned long long)));
    checkCudaErrors(cudaMemset(words, 0, 64 * 7 * sizeof(unsigned)));
    std::vector<float> values(128);
    for (int i = 0; i < 128; ++i) values[i] = 0.25f * float(i) - 3.0f;
    checkCudaErrors(cudaMemcpy(in, values.data(), 128 * sizeof(float), cudaMemcpyHostToDevice));

    ptx_kernels::single_instructions<<<1, 1>>>(slots);
    getLastCudaError("single_instructions");
    ptx_kernels::special_registers<<<1, 64>>>(words);
    ptx_kernels::collectives<<<1, 64>>>(words);
    ptx_kernels::shared_window<<<1, 32>>>(in, out);
    getLastCudaError("shared_window");
    int *tiles_in, *tiles_out;
    unsigned* odd_lanes;
    checkCudaErrors(cudaMalloc(&tiles_in, 3 * 64 * sizeof(int)));
    checkCudaErrors(cudaMalloc(&tiles_out, 3 * 64 * sizeof(int)));
    checkCudaErrors(cudaMalloc(&odd_lanes, 64 * sizeof(unsigned)));
    std::vector<int> tiles(3 * 64);
    for (int i = 0; i < 3 * 64; ++i) tiles[i] = 7 * i - 50;
    checkCudaErrors(cudaMemcpy(tiles_in, tiles.data(), tiles.size() * sizeof(int), cudaMemcpyHostToDevice));
    ptx_kernels::producer_consumer<<<1, 96>>>(tiles_in, tiles_out, 3, odd_lanes);
    getLastCudaError("producer_consumer");

    std::vector<unsigned> collected(64 * 7);
    std::vector<float> shared(64);
    checkCudaErrors(cudaMemcpy(collected.data(), words, collected.size() * sizeof(unsigned), cudaMemcpyDeviceToHost));
    checkCudaErrors(cudaMemcpy(shared.data(), out, shared.size() * sizeof(float), cudaMemcpyDeviceToHost));
    int failures = 0;
    for (unsigned t = 0; t < 64; ++t) {
        failures += collected[7 * t] != (t < 32 ? 496u : 1520u);
        failures += collected[7 * t + 6] != (63 - t) * 10;
    }
    for (int t = 0; t < 32; ++t) failures += shared[2 * t + 1] != values[4 * t] + values[4 * t + 1] + values[4 * t + 2] + values[4 * t + 3];
    std::vector<int> handed(3 * 64);
    checkCudaErrors(cudaMemcpy(handed.data(), tiles_out, handed.size() * sizeof(int), cudaMemcpyDeviceToHost));
    for (int i = 0; i < 3 * 64; ++i) failures += handed[i] != tiles[i] * 2 + i / 64;
    cudaFree(tiles_in);
    cudaFree(tiles_out);
    cudaFree(odd_lanes);
    printf("inline PTX: %d failures\n", failures);
    cudaFree(slots);
    cudaFree(words);
    cudaFree(in);
    cudaFree(out);
    return failures == 0 ? 0 : 1;
}
