// Kernels that launch kernels, in the styles of CUDA's dynamic-parallelism
// samples: a merge sort that splits itself into child grids and merges each
// pair of halves in a tail launch; a grid whose threads launch a grid each,
// then scale their row in a tail launch; work a kernel queues on a stream of
// its own, fire-and-forget, and copies and fills it queues in its null stream.
#include <algorithm>
#include <vector>

#include "check.h"

// Sorted pieces of at most this many elements are sorted by one thread.
#define LEAF 16

__global__ void merge(int* data, int* scratch, int lo, int mid, int hi)
{
    int i = lo, j = mid, k = lo;
    while (i < mid && j < hi) scratch[k++] = data[j] < data[i] ? data[j++] : data[i++];
    while (i < mid) scratch[k++] = data[i++];
    while (j < hi) scratch[k++] = data[j++];
    for (k = lo; k < hi; ++k) data[k] = scratch[k];
}

// Sorts data[lo, hi): the halves in child grids, one after the other in this
// grid's null stream, then their merge, which as a tail launch runs once both
// halves (and their own merges) are done.
__global__ void merge_sort(int* data, int* scratch, int lo, int hi, int depth, int* deepest)
{
    if (hi - lo <= LEAF) {
        for (int i = lo + 1; i < hi; ++i)
            for (int j = i; j > lo && data[j] < data[j - 1]; --j) {
                const int t = data[j];
                data[j] = data[j - 1];
                data[j - 1] = t;
            }
        atomicMax(deepest, depth);
        return;
    }
    const int mid = lo + (hi - lo) / 2;
    merge_sort<<<1, 1>>>(data, scratch, lo, mid, depth + 1, deepest);
    merge_sort<<<1, 1>>>(data, scratch, mid, hi, depth + 1, deepest);
    merge<<<1, 1, 0, cudaStreamTailLaunch>>>(data, scratch, lo, mid, hi);
    if (cudaGetLastError() != cudaSuccess) atomicAdd(deepest + 1, 1);
}

__global__ void add_to_row(float* row, int cols, float value)
{
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < cols) row[i] += value;
}

__global__ void scale_row(float* row, int cols, float factor)
{
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < cols) row[i] *= factor;
}

// Thread r adds r to row r in a child grid, then doubles it in a tail launch:
// (x + r) * 2, where the other order would give x * 2 + r.
__global__ void per_row(float* m, int rows, int cols)
{
    const int r = blockIdx.x * blockDim.x + threadIdx.x;
    if (r >= rows) return;
    const int blocks = (cols + 63) / 64;
    add_to_row<<<blocks, 64>>>(m + r * cols, cols, float(r));
    scale_row<<<blocks, 64, 0, cudaStreamTailLaunch>>>(m + r * cols, cols, 2.0f);
}

__global__ void mark(int* marks, int i, int value) { marks[i] = value; }

// marks[0] and [1] from a stream of the kernel's own and a fire-and-forget
// launch; marks[2] from the null stream, then copied to marks[3] and filled
// over by what the null stream runs next; marks[5..] the launches' errors.
__global__ void queued_work(int* marks)
{
    if (blockIdx.x != 0 || threadIdx.x != 0) return;
    cudaStream_t own;
    marks[5] = cudaStreamCreateWithFlags(&own, cudaStreamNonBlocking);
    mark<<<1, 1, 0, own>>>(marks, 0, 10);
    marks[6] = cudaStreamDestroy(own);
    mark<<<1, 1, 0, cudaStreamFireAndForget>>>(marks, 1, 11);
    mark<<<1, 1>>>(marks, 2, 12);
    cudaMemcpyAsync(marks + 3, marks + 2, sizeof(int), cudaMemcpyDeviceToDevice, 0);
    cudaMemsetAsync(marks + 2, 0, sizeof(int), 0);
    marks[7] = cudaGetLastError();
}

int main()
{
    findCudaDevice();

    // Merge sort of a scrambled sequence whose length is no power of two.
    const int n = 300;
    std::vector<int> values(n);
    for (int i = 0; i < n; ++i) values[i] = (i * 7919 + 13) % 1009 - 500;
    int *d_data, *d_scratch, *d_deepest;
    checkCudaErrors(cudaMalloc(&d_data, n * sizeof(int)));
    checkCudaErrors(cudaMalloc(&d_scratch, n * sizeof(int)));
    checkCudaErrors(cudaMalloc(&d_deepest, 2 * sizeof(int)));
    checkCudaErrors(cudaMemcpy(d_data, values.data(), n * sizeof(int), cudaMemcpyHostToDevice));
    checkCudaErrors(cudaMemset(d_deepest, 0, 2 * sizeof(int)));
    merge_sort<<<1, 1>>>(d_data, d_scratch, 0, n, 0, d_deepest);
    getLastCudaError("merge_sort");
    std::vector<int> sorted(n);
    int deepest[2];
    checkCudaErrors(cudaMemcpy(sorted.data(), d_data, n * sizeof(int), cudaMemcpyDeviceToHost));
    checkCudaErrors(cudaMemcpy(deepest, d_deepest, sizeof(deepest), cudaMemcpyDeviceToHost));
    std::sort(values.begin(), values.end());
    EXPECT(sorted == values);
    EXPECT(deepest[0] == 5);  // 300 / 2^5 < 16 <= 300 / 2^4
    EXPECT(deepest[1] == 0);

    // A child grid per row, then a tail launch per row.
    const int rows = 40, cols = 100;
    std::vector<float> m(rows * cols);
    for (int i = 0; i < rows * cols; ++i) m[i] = float(i % 17) * 0.5f;
    float* d_m;
    checkCudaErrors(cudaMalloc(&d_m, m.size() * sizeof(float)));
    checkCudaErrors(cudaMemcpy(d_m, m.data(), m.size() * sizeof(float), cudaMemcpyHostToDevice));
    per_row<<<2, 32>>>(d_m, rows, cols);
    getLastCudaError("per_row");
    std::vector<float> got(m.size());
    checkCudaErrors(cudaMemcpy(got.data(), d_m, got.size() * sizeof(float), cudaMemcpyDeviceToHost));
    bool rows_right = true;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) rows_right = rows_right && got[r * cols + c] == (m[r * cols + c] + float(r)) * 2.0f;
    EXPECT(rows_right);

    // Queued work of every kind; the host's copy after the launch waits for all of it.
    int* d_marks;
    checkCudaErrors(cudaMalloc(&d_marks, 8 * sizeof(int)));
    checkCudaErrors(cudaMemset(d_marks, 0xff, 8 * sizeof(int)));
    queued_work<<<2, 32>>>(d_marks);
    getLastCudaError("queued_work");
    int marks[8];
    checkCudaErrors(cudaMemcpy(marks, d_marks, sizeof(marks), cudaMemcpyDeviceToHost));
    EXPECT(marks[0] == 10 && marks[1] == 11);
    EXPECT(marks[2] == 0 && marks[3] == 12);
    EXPECT(marks[4] == -1);
    EXPECT(marks[5] == cudaSuccess && marks[6] == cudaSuccess && marks[7] == cudaSuccess);

    checkCudaErrors(cudaFree(d_data));
    checkCudaErrors(cudaFree(d_scratch));
    checkCudaErrors(cudaFree(d_deepest));
    checkCudaErrors(cudaFree(d_m));
    checkCudaErrors(cudaFree(d_marks));
    return finish("dynamic_parallelism");
}
