// An ordinary CUDA program whose launches are all kernel<<<...>>>(args), in
// the forms users write them, to be run on the cpu backend with
// DAZIDUZA2_CPU_RECORD set: test_recorded_launches.py then replays the
// launches the backend could name from nvcc's code for this file. It prints
// how many launches it made and how many of those the recorder should write.
#include <cuda_runtime.h>

#include <cstddef>
#include <cstdio>

// Arguments that convert: float* to const float*, int to std::size_t.
__global__ void axpy(float a, const float* x, float* y, std::size_t n)
{
    const std::size_t i = blockIdx.x * std::size_t(blockDim.x) + threadIdx.x;
    if (i < n) y[i] = a * x[i] + y[i];
}

// Explicit and deduced template arguments.
template <int Unroll, class T>
__global__ void add_offsets(T* data, int n, T offset)
{
    for (int k = 0; k < Unroll; ++k) {
        const int i = (blockIdx.x * blockDim.x + threadIdx.x) * Unroll + k;
        if (i < n) data[i] += offset * T(k + 1);
    }
}

template <class T>
__global__ void square(T* data, int n)
{
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n) data[i] *= data[i];
}

// Deduced from pointers that convert to pointers to const.
template <class T>
__global__ void scale_into(const T* in, T* out, int n, T factor)
{
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n) out[i] = in[n - 1 - i] * factor;
}

// Device pointers inside a structure passed by value.
struct Scaling {
    const float* in;
    float* out;
    int n;
    float factor;
};
__global__ void scale_by(Scaling s)
{
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < s.n) s.out[i] = s.in[i] * s.factor;
}

// Rows reached through an array of device pointers in device memory.
__global__ void sum_rows(float* const* rows, int width, float* sums)
{
    const int r = blockIdx.x;
    float sum = 0.0f;
    for (int i = 0; i < width; ++i) sum += rows[r][i];
    if (threadIdx.x == 0) sums[r] = sum;
}

// A surface: each thread writes its texel, then reads a neighbour's past
// the edge (clamped) and one outside (zero).
__global__ void surface_rows(cudaSurfaceObject_t surface, int width, float2* out)
{
    const int x = threadIdx.x, y = blockIdx.x;
    surf2Dwrite(make_float2(float(x), float(10 * y)), surface, x * int(sizeof(float2)), y);
    __syncthreads();
    const float2 right = surf2Dread<float2>(surface, (x + 2) * int(sizeof(float2)), y, cudaBoundaryModeClamp);
    const float2 above = surf2Dread<float2>(surface, x * int(sizeof(float2)), -1, cudaBoundaryModeZero);
    out[y * width + x] = make_float2(right.x + above.x, right.y + above.y);
}

// Shared memory given at the launch, shared and global atomics.
__global__ void histogram64(const unsigned char* data, int n, unsigned int* bins)
{
    extern __shared__ unsigned int local[];
    for (int b = threadIdx.x; b < 64; b += blockDim.x) local[b] = 0;
    __syncthreads();
    for (int i = blockIdx.x * blockDim.x + threadIdx.x; i < n; i += blockDim.x * gridDim.x)
        atomicAdd(&local[data[i] & 63], 1u);
    __syncthreads();
    for (int b = threadIdx.x; b < 64; b += blockDim.x) atomicAdd(&bins[b], local[b]);
}

// Overloads that only a conversion tells apart, and a default argument:
// these launches run, but which function they reach is left to the call.
__global__ void fill(int* data, int value) { data[blockIdx.x * blockDim.x + threadIdx.x] = value; }
__global__ void fill(float* data, float value) { data[blockIdx.x * blockDim.x + threadIdx.x] = value; }
__global__ void negate(int* data, int count = 64)
{
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < count) data[i] = -data[i];
}

// Managed memory, which the host fills and reads in place.
template <class T>
static T* managed(std::size_t count, T value)
{
    T* p = nullptr;
    cudaMallocManaged(&p, count * sizeof(T));
    for (std::size_t i = 0; i < count; ++i) p[i] = value;
    return p;
}

int main()
{
    const int n = 1000;
    float* x = managed(n, 0.0f);
    float* y = managed(n, 0.0f);
    for (int i = 0; i < n; ++i) {
        x[i] = 0.5f * float(i) - 3.0f;
        y[i] = 1.0f / float(i + 1);
    }
    int launches = 0, named = 0;

    axpy<<<(n + 127) / 128, 128>>>(2.5f, x, y, n);
    ++launches, ++named;
    add_offsets<4><<<2, 128>>>(y, n, 0.125f);
    ++launches, ++named;
    square<<<8, 128>>>(x, n);
    ++launches, ++named;
    scale_into<<<8, 128>>>(y, x, n, -0.75f);
    ++launches, ++named;
    float* scaled = managed(n, 0.0f);
    scale_by<<<8, 128>>>(Scaling{x, scaled, n, 1.5f});
    ++launches, ++named;
    float** rows = managed(3, (float*)nullptr);
    rows[0] = x, rows[1] = y + 100, rows[2] = scaled + 7;
    float* sums = managed(3, 0.0f);
    sum_rows<<<3, 32>>>(rows, 50, sums);
    ++launches, ++named;

    // Through a pointer, on a stream of its own, with the bytes of shared memory.
    void (*const counting)(const unsigned char*, int, unsigned int*) = histogram64;
    const int count = 3000;
    unsigned char* data = managed(count, (unsigned char)0);
    for (int i = 0; i < count; ++i) data[i] = (unsigned char)((i * 2654435761u) >> 24);
    unsigned int* bins = managed(64, 0u);
    cudaStream_t stream = nullptr;
    cudaStreamCreate(&stream);
    counting<<<3, 96, 64 * sizeof(unsigned int), stream>>>(data, count, bins);
    ++launches, ++named;
    cudaStreamSynchronize(stream);
    cudaStreamDestroy(stream);

    const int width = 8, height = 3;
    cudaChannelFormatDesc texel = cudaCreateChannelDesc<float2>();
    cudaArray_t array = nullptr;
    cudaMallocArray(&array, &texel, width, height, cudaArraySurfaceLoadStore);
    cudaResourceDesc resource = {};
    resource.resType = cudaResourceTypeArray;
    resource.res.array.array = array;
    cudaSurfaceObject_t surface = 0;
    cudaCreateSurfaceObject(&surface, &resource);
    float2* read_back = managed(width * height, make_float2(0.0f, 0.0f));
    surface_rows<<<height, width>>>(surface, width, read_back);
    ++launches, ++named;

    int* ints = managed(64, 1);
    fill<<<1, 64>>>(ints, 7);  // an overload by its arguments' own types
    ++launches, ++named;
    fill<<<1, 64>>>(y, 3);  // fill(float*, float) by converting 3
    ++launches;
    negate<<<1, 64>>>(ints);
    ++launches;

    if (cudaDeviceSynchronize() != cudaSuccess || cudaGetLastError() != cudaSuccess) {
        std::fprintf(stderr, "chevron_launches: a launch failed\n");
        return 1;
    }
    for (int i = 0; i < 64; ++i)
        if (ints[i] != -7) {
            std::fprintf(stderr, "chevron_launches: fill and negate gave %d, not -7\n", ints[i]);
            return 1;
        }
    cudaDestroySurfaceObject(surface);
    cudaFreeArray(array);
    for (void* p : {static_cast<void*>(x), static_cast<void*>(y), static_cast<void*>(scaled), static_cast<void*>(rows),
                    static_cast<void*>(sums), static_cast<void*>(read_back), static_cast<void*>(data), static_cast<void*>(bins),
                    static_cast<void*>(ints)})
        cudaFree(p);
    std::printf("launches: %d, named: %d\n", launches, named);
    return 0;
}
