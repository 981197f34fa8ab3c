// cuda::std::mdspan as kernels use it: a heat step over a row-major grid
// viewed with dynamic extents, a transpose into a column-major view, a
// strided view of every other column with static extents; each checked
// against a plain host loop, and the views' own arithmetic on the host.
#include <cuda/std/array>
#include <cuda/std/mdspan>

#include <cmath>
#include <cstdio>
#include <vector>

#include "check.h"

using grid = cuda::std::mdspan<float, cuda::std::dextents<int, 2>>;
using column_major = cuda::std::mdspan<float, cuda::std::dextents<int, 2>, cuda::std::layout_left>;

// One step of the heat equation: each inner cell moves toward its
// neighbours' mean; the border stays.
__global__ void heat_step(const float* in_data, float* out_data, int height, int width)
{
    cuda::std::mdspan in(in_data, height, width);
    grid out(out_data, height, width);
    const int column = blockIdx.x * blockDim.x + threadIdx.x, row = blockIdx.y * blockDim.y + threadIdx.y;
    if (row >= height || column >= width) return;
    if (row == 0 || column == 0 || row == height - 1 || column == width - 1) {
        out(row, column) = in(row, column);
        return;
    }
    const float neighbours = in(row - 1, column) + in(row + 1, column) + in(row, column - 1) + in(row, column + 1);
    out(row, column) = in(row, column) + 0.2f * (neighbours - 4.0f * in(row, column));
}

__global__ void transpose(const float* in_data, float* out_data, int height, int width)
{
    cuda::std::mdspan<const float, cuda::std::dextents<int, 2>> in(in_data, height, width);
    column_major out(out_data, height, width);  // out(r, c) lies at r + c * height
    const int column = blockIdx.x * blockDim.x + threadIdx.x, row = blockIdx.y * blockDim.y + threadIdx.y;
    if (row < height && column < width) out(row, column) = in(row, column);
}

// Every other column of an 8 x 16 row-major block, read through strides,
// written to a compact 8 x 8 block indexed by arrays.
__global__ void even_columns(const int* in_data, int* out_data)
{
    using extents = cuda::std::extents<int, 8, 8>;
    cuda::std::layout_stride::mapping<extents> every_other(extents{}, cuda::std::array<int, 2>{16, 2});
    cuda::std::mdspan<const int, extents, cuda::std::layout_stride> in(in_data, every_other);
    cuda::std::mdspan<int, extents> out(out_data);
    const int r = threadIdx.y, c = threadIdx.x;
    out[cuda::std::array<int, 2>{r, c}] = in(r, c) * 10;
}

static void views_on_the_host()
{
    std::vector<float> buffer(4 * 6);
    cuda::std::mdspan m(buffer.data(), 4, 6);
    EXPECT(m.rank() == 2 && m.rank_dynamic() == 2 && m.extent(0) == 4 && m.extent(1) == 6 && m.size() == 24);
    EXPECT(&m(1, 2) == buffer.data() + 8 && m.stride(0) == 6 && m.stride(1) == 1 && m.is_exhaustive());

    cuda::std::mdspan<float, cuda::std::extents<int, 4, cuda::std::dynamic_extent>> s(buffer.data(), 6);
    EXPECT(s.rank_dynamic() == 1 && s.static_extent(0) == 4 && s.static_extent(1) == cuda::std::dynamic_extent && s.extent(1) == 6);
    const cuda::std::array<int, 2> last{3, 5};
    EXPECT(&s[last] == buffer.data() + 23);
    EXPECT(s.extents() == m.extents());

    column_major l(buffer.data(), 4, 6);
    EXPECT(&l(1, 2) == buffer.data() + 9 && l.stride(1) == 4 && l.mapping().required_span_size() == 24);

    // Strides (1, 8) over 3 x 2: a span of 11 elements with gaps.
    using dyn = cuda::std::dextents<int, 2>;
    const cuda::std::array<int, 2> strides{1, 8};
    cuda::std::layout_stride::mapping<dyn> strided(dyn(3, 2), strides);
    EXPECT(strided.required_span_size() == 11 && strided(2, 1) == 10 && !strided.is_exhaustive());

    // An empty extent spans nothing.
    cuda::std::mdspan<float, dyn> empty(buffer.data(), 0, 5);
    EXPECT(empty.empty() && empty.mapping().required_span_size() == 0);
}

int main()
{
    findCudaDevice();
    views_on_the_host();

    const int height = 37, width = 53;
    std::vector<float> h(height * width);
    unsigned seed = 7;
    for (float& x : h) x = float((seed = seed * 1664525u + 1013904223u) >> 8) * 0x1p-20f;
    float *d_in, *d_out;
    checkCudaErrors(cudaMalloc(&d_in, h.size() * sizeof(float)));
    checkCudaErrors(cudaMalloc(&d_out, h.size() * sizeof(float)));
    checkCudaErrors(cudaMemcpy(d_in, h.data(), h.size() * sizeof(float), cudaMemcpyHostToDevice));
    const dim3 block(16, 8), blocks((width + 15) / 16, (height + 7) / 8);

    heat_step<<<blocks, block>>>(d_in, d_out, height, width);
    std::vector<float> got(h.size());
    checkCudaErrors(cudaMemcpy(got.data(), d_out, got.size() * sizeof(float), cudaMemcpyDeviceToHost));
    bool ok = true;
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            const float x = h[r * width + c];
            float want = x;
            if (r > 0 && c > 0 && r < height - 1 && c < width - 1) {
                const float neighbours = h[(r - 1) * width + c] + h[(r + 1) * width + c] + h[r * width + c - 1] + h[r * width + c + 1];
                want = x + 0.2f * (neighbours - 4.0f * x);
            }
            ok = ok && std::fabs(got[r * width + c] - want) <= 1e-5f * (1.0f + std::fabs(want));
        }
    EXPECT(ok);

    transpose<<<blocks, block>>>(d_in, d_out, height, width);
    checkCudaErrors(cudaMemcpy(got.data(), d_out, got.size() * sizeof(float), cudaMemcpyDeviceToHost));
    ok = true;
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) ok = ok && got[r + c * height] == h[r * width + c];
    EXPECT(ok);

    std::vector<int> block_in(8 * 16);
    for (int i = 0; i < 8 * 16; ++i) block_in[i] = i;
    int *d_block_in, *d_block_out;
    checkCudaErrors(cudaMalloc(&d_block_in, block_in.size() * sizeof(int)));
    checkCudaErrors(cudaMalloc(&d_block_out, 64 * sizeof(int)));
    checkCudaErrors(cudaMemcpy(d_block_in, block_in.data(), block_in.size() * sizeof(int), cudaMemcpyHostToDevice));
    even_columns<<<1, dim3(8, 8)>>>(d_block_in, d_block_out);
    std::vector<int> block_out(64);
    checkCudaErrors(cudaMemcpy(block_out.data(), d_block_out, 64 * sizeof(int), cudaMemcpyDeviceToHost));
    ok = true;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) ok = ok && block_out[r * 8 + c] == block_in[r * 16 + 2 * c] * 10;
    EXPECT(ok);

    checkCudaErrors(cudaFree(d_in));
    checkCudaErrors(cudaFree(d_out));
    checkCudaErrors(cudaFree(d_block_in));
    checkCudaErrors(cudaFree(d_block_out));
    return finish("mdspan");
}
