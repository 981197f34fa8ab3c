// Kernels with inline PTX, run as a program: every instruction of the
// test's table, the special registers, the warp and block collectives and
// the shared-window addresses, a pipeline of mbarriers and bulk copies, and
// the warp's matrix instructions (the
// tensor-core products and the fragment moves). Its launches are replayed from nvcc's PTX,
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
    int* piped;
    checkCudaErrors(cudaMalloc(&piped, 3 * 64 * sizeof(int)));
    ptx_kernels::bulk_copy_pipeline<<<1, 96>>>(tiles_in, piped, 3, nullptr);
    getLastCudaError("bulk_copy_pipeline");
    int* forms;
    checkCudaErrors(cudaMalloc(&forms, 128 * sizeof(int)));
    ptx_kernels::mbarrier_forms<<<1, 64>>>(tiles_in, forms);
    getLastCudaError("mbarrier_forms");

    // The warp's matrix products on small integers, whose sums are exact,
    // and the moves of a fragment.
    unsigned short *halves_a, *halves_b, *halves_c, *halves_d;
    float *floats_a, *floats_b, *floats_c, *floats_d;
    double *doubles;
    signed char* bytes;
    int* ints;
    checkCudaErrors(cudaMalloc(&halves_a, 256 * sizeof(unsigned short)));
    checkCudaErrors(cudaMalloc(&halves_b, 128 * sizeof(unsigned short)));
    checkCudaErrors(cudaMalloc(&halves_c, 128 * sizeof(unsigned short)));
    checkCudaErrors(cudaMalloc(&halves_d, 3 * 64 * sizeof(unsigned short)));
    checkCudaErrors(cudaMalloc(&floats_a, 128 * sizeof(float)));
    checkCudaErrors(cudaMalloc(&floats_b, 64 * sizeof(float)));
    checkCudaErrors(cudaMalloc(&floats_c, 128 * sizeof(float)));
    checkCudaErrors(cudaMalloc(&floats_d, 32 * 32 * sizeof(float)));
    checkCudaErrors(cudaMalloc(&doubles, 4 * 64 * sizeof(double)));
    checkCudaErrors(cudaMalloc(&bytes, (512 + 256) * sizeof(signed char)));
    checkCudaErrors(cudaMalloc(&ints, 2 * 128 * sizeof(int)));
    std::vector<unsigned short> hb(256);
    std::vector<float> fb(128);
    std::vector<double> db(64);
    std::vector<signed char> bb(512 + 256);
    std::vector<int> ib(128);
    // f16 and bf16 bits of small multiples of 1/4 (both formats' 1.0 and
    // steps fit), tf32 values with low bits the product must not read.
    for (int i = 0; i < 256; ++i) hb[i] = static_cast<unsigned short>(i % 2 ? 0x3c00 + 0x100 * (i % 5) : 0xb800 + 0x40 * (i % 3));
    checkCudaErrors(cudaMemcpy(halves_a, hb.data(), 256 * sizeof(unsigned short), cudaMemcpyHostToDevice));
    checkCudaErrors(cudaMemcpy(halves_b, hb.data() + 64, 128 * sizeof(unsigned short), cudaMemcpyHostToDevice));
    checkCudaErrors(cudaMemcpy(halves_c, hb.data() + 32, 128 * sizeof(unsigned short), cudaMemcpyHostToDevice));
    for (int i = 0; i < 128; ++i) fb[i] = float(i % 7 - 3) * 0.5f + (i % 3 ? 0x1p-20f : 0.0f);
    checkCudaErrors(cudaMemcpy(floats_a, fb.data(), 128 * sizeof(float), cudaMemcpyHostToDevice));
    checkCudaErrors(cudaMemcpy(floats_b, fb.data() + 32, 64 * sizeof(float), cudaMemcpyHostToDevice));
    checkCudaErrors(cudaMemcpy(floats_c, fb.data(), 128 * sizeof(float), cudaMemcpyHostToDevice));
    for (int i = 0; i < 64; ++i) db[i] = 1.0 / (i + 3) - 0.1 * (i % 5);
    for (int k = 0; k < 3; ++k) checkCudaErrors(cudaMemcpy(doubles + 64 * k, db.data(), 64 * sizeof(double), cudaMemcpyHostToDevice));
    for (int i = 0; i < 512 + 256; ++i) bb[i] = static_cast<signed char>((i * 37 + 11) % 256 - 128);
    checkCudaErrors(cudaMemcpy(bytes, bb.data(), bb.size(), cudaMemcpyHostToDevice));
    for (int i = 0; i < 128; ++i) ib[i] = i % 3 == 0 ? 2147483647 - 1000 : i % 3 == 1 ? -2147483647 + 1000 : i - 64;
    checkCudaErrors(cudaMemcpy(ints, ib.data(), 128 * sizeof(int), cudaMemcpyHostToDevice));
    ptx_kernels::mma_f16_through_ldmatrix<<<1, 32>>>(halves_a, halves_b, floats_c, floats_d);
    ptx_kernels::mma_16_and_32_bit<<<1, 32>>>(0, halves_a, halves_b, floats_c, floats_d);
    ptx_kernels::mma_16_and_32_bit<<<1, 32>>>(1, floats_a, floats_b, floats_c, floats_d);
    ptx_kernels::mma_16_and_32_bit<<<1, 32>>>(2, halves_a, halves_b, halves_c, halves_d);
    ptx_kernels::mma_f64<<<1, 32>>>(doubles, doubles + 64, doubles + 128, doubles + 192);
    ptx_kernels::mma_s8<<<1, 32>>>(false, bytes, bytes + 512, ints, ints + 128);
    ptx_kernels::mma_s8<<<1, 32>>>(true, bytes, bytes + 512, ints, ints + 128);
    {
        // e4m3 and e5m2 bits of small values with a few of their sign and
        // fraction bits set, whose sums round.
        std::vector<unsigned char> fp8(512 + 256);
        for (int i = 0; i < 512 + 256; ++i) fp8[i] = static_cast<unsigned char>((i * 5) % 16 + (i % 3 ? 0x30 : 0xb0));
        unsigned char* d_fp8;
        checkCudaErrors(cudaMalloc(&d_fp8, fp8.size()));
        checkCudaErrors(cudaMemcpy(d_fp8, fp8.data(), fp8.size(), cudaMemcpyHostToDevice));
        ptx_kernels::mma_fp8<<<1, 32>>>(d_fp8, d_fp8 + 512, floats_c, floats_d);
        checkCudaErrors(cudaFree(d_fp8));
    }
    ptx_kernels::matrix_moves<<<1, 32>>>(halves_a, halves_d);
    // A tiled GEMM of 32 x 64 by 64 x 32 halves: one block of four warps,
    // four steps of cp.async staging.
    unsigned short* gemm_halves;
    checkCudaErrors(cudaMalloc(&gemm_halves, 2 * 32 * 64 * sizeof(unsigned short)));
    std::vector<unsigned short> gemm(2 * 32 * 64);
    for (int i = 0; i < int(gemm.size()); ++i) gemm[i] = hb[(7 * i) % 256];
    checkCudaErrors(cudaMemcpy(gemm_halves, gemm.data(), gemm.size() * sizeof(unsigned short), cudaMemcpyHostToDevice));
    ptx_kernels::tensor_core_gemm<<<1, 128>>>(gemm_halves, gemm_halves + 32 * 64, floats_d, 32, 32, 64);
    checkCudaErrors(cudaFree(gemm_halves));
    getLastCudaError("matrix instructions");
    for (void* p : {(void*)halves_a, (void*)halves_b, (void*)halves_c, (void*)halves_d, (void*)floats_a, (void*)floats_b,
                    (void*)floats_c, (void*)floats_d, (void*)doubles, (void*)bytes, (void*)ints})
        cudaFree(p);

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
    checkCudaErrors(cudaMemcpy(handed.data(), piped, handed.size() * sizeof(int), cudaMemcpyDeviceToHost));
    for (int i = 0; i < 3 * 64; ++i) failures += handed[i] != tiles[i] * 3 + i / 64;
    cudaFree(piped);
    std::vector<int> formed(128);
    checkCudaErrors(cudaMemcpy(formed.data(), forms, formed.size() * sizeof(int), cudaMemcpyDeviceToHost));
    for (int i = 0; i < 64; ++i) failures += (formed[i] != tiles[63 - i]) + (formed[64 + i] != 2 * tiles[i]);
    cudaFree(forms);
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
