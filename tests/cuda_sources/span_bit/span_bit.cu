// libcu++'s C++20 headers in a C++17 build, as CUDA code uses them:
// cuda::std::span views of device memory (subspans, first, last, bytes),
// the bit functions on each thread's word, and the constants of
// <cuda/std/numbers>; checked against plain host loops, and replayed
// against nvcc's code for libcu++'s own.
#include <cuda/std/array>
#include <cuda/std/bit>
#include <cuda/std/numbers>
#include <cuda/std/span>

#include <bitset>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "check.h"

constexpr int kWords = 256;
constexpr int kResults = 10;

__global__ void bit_functions(const unsigned* words, unsigned* out)
{
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i >= kWords) return;
    const unsigned x = words[i];
    cuda::std::span<unsigned, kResults> r(out + kResults * i, kResults);
    r[0] = unsigned(cuda::std::popcount(x));
    r[1] = unsigned(cuda::std::countl_zero(x));
    r[2] = unsigned(cuda::std::countr_zero(x));
    r[3] = unsigned(cuda::std::countl_one(x));
    r[4] = unsigned(cuda::std::bit_width(x));
    r[5] = cuda::std::bit_floor(x);
    r[6] = cuda::std::bit_ceil(x & 0x7FFFFFFFu);
    r[7] = cuda::std::rotl(x, i % 37 - 5);
    r[8] = cuda::std::rotr(x, i % 13);
    r[9] = cuda::std::has_single_bit(x) ? 1u : 0u;
}

// Each block scales its slice of a span by pi and adds sqrt(2): the slice
// as a subspan; thread 0 then counts its bytes and pieces, and keeps the
// bits of the first element it scaled itself.
__global__ void scale_slices(float* data, int n, int slice, unsigned* byte_counts)
{
    cuda::std::span<float> all(data, n);
    cuda::std::span<float> mine = all.subspan(blockIdx.x * slice, slice);
    for (unsigned k = threadIdx.x; k < mine.size(); k += blockDim.x)
        mine[k] = mine[k] * cuda::std::numbers::pi_v<float> + float(cuda::std::numbers::sqrt2);
    if (threadIdx.x == 0) {
        byte_counts[2 * blockIdx.x] = unsigned(cuda::std::as_bytes(mine).size() + mine.first(3).size() + mine.last<2>().size() +
                                               (mine.last(1).data() - mine.data()));
        byte_counts[2 * blockIdx.x + 1] = cuda::std::bit_cast<unsigned>(mine.front());
    }
}

static unsigned rotate_left(unsigned x, int s)
{
    s = ((s % 32) + 32) % 32;
    return s == 0 ? x : (x << s) | (x >> (32 - s));
}

int main()
{
    findCudaDevice();

    std::vector<unsigned> words(kWords);
    unsigned seed = 99;
    for (int i = 0; i < kWords; ++i) words[i] = (seed = seed * 1664525u + 1013904223u) >> (i % 31);
    words[0] = 0, words[1] = 1, words[2] = 0x80000000u, words[3] = 0xFFFFFFFFu, words[4] = 64;
    unsigned *d_words, *d_out;
    checkCudaErrors(cudaMalloc(&d_words, kWords * sizeof(unsigned)));
    checkCudaErrors(cudaMalloc(&d_out, kWords * kResults * sizeof(unsigned)));
    checkCudaErrors(cudaMemcpy(d_words, words.data(), kWords * sizeof(unsigned), cudaMemcpyHostToDevice));
    bit_functions<<<2, 128>>>(d_words, d_out);
    std::vector<unsigned> out(kWords * kResults);
    checkCudaErrors(cudaMemcpy(out.data(), d_out, out.size() * sizeof(unsigned), cudaMemcpyDeviceToHost));
    bool ok = true;
    for (int i = 0; i < kWords; ++i) {
        const unsigned x = words[i];
        int lz = 0, tz = 0, lo = 0;
        while (lz < 32 && !(x >> (31 - lz) & 1u)) ++lz;
        while (tz < 32 && !(x >> tz & 1u)) ++tz;
        while (lo < 32 && (x >> (31 - lo) & 1u)) ++lo;
        const unsigned width = 32u - unsigned(lz);
        const unsigned low = x & 0x7FFFFFFFu;
        unsigned ceil = 1;
        while (ceil < low) ceil <<= 1;
        const unsigned want[kResults] = {unsigned(std::bitset<32>(x).count()), unsigned(lz), unsigned(tz), unsigned(lo), width,
                                         width == 0 ? 0u : 1u << (width - 1), ceil, rotate_left(x, i % 37 - 5), rotate_left(x, -(i % 13)),
                                         x != 0 && (x & (x - 1)) == 0 ? 1u : 0u};
        for (int k = 0; k < kResults; ++k) ok = ok && out[kResults * i + k] == want[k];
    }
    EXPECT(ok);

    const int n = 1000, slice = 250, blocks = n / slice;
    std::vector<float> data(n);
    for (int i = 0; i < n; ++i) data[i] = 0.001f * float(i) - 0.3f;
    float* d_data;
    unsigned* d_counts;
    checkCudaErrors(cudaMalloc(&d_data, n * sizeof(float)));
    checkCudaErrors(cudaMalloc(&d_counts, 2 * blocks * sizeof(unsigned)));
    checkCudaErrors(cudaMemcpy(d_data, data.data(), n * sizeof(float), cudaMemcpyHostToDevice));
    scale_slices<<<blocks, 64>>>(d_data, n, slice, d_counts);
    std::vector<float> got(n);
    std::vector<unsigned> counts(2 * blocks);
    checkCudaErrors(cudaMemcpy(got.data(), d_data, n * sizeof(float), cudaMemcpyDeviceToHost));
    checkCudaErrors(cudaMemcpy(counts.data(), d_counts, counts.size() * sizeof(unsigned), cudaMemcpyDeviceToHost));
    ok = true;
    for (int b = 0; b < blocks; ++b) {
        ok = ok && counts[2 * b] == unsigned(slice * sizeof(float) + 3 + 2 + (slice - 1));
        unsigned first_bits;
        std::memcpy(&first_bits, &got[b * slice], sizeof first_bits);
        ok = ok && counts[2 * b + 1] == first_bits;
        for (int k = 0; k < slice; ++k) {
            const int i = b * slice + k;
            ok = ok && std::fabs(got[i] - (data[i] * 3.14159265f + 1.41421356f)) <= 1e-6f;
        }
    }
    EXPECT(ok);

    checkCudaErrors(cudaFree(d_words));
    checkCudaErrors(cudaFree(d_out));
    checkCudaErrors(cudaFree(d_data));
    checkCudaErrors(cudaFree(d_counts));
    return finish("span_bit");
}
