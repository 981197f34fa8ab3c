// Jacobi sweeps for -u'' = f on [0, 1] with u(0) = u(1) = 0, in one
// cooperative kernel whose grid waits for each sweep before the next; f is
// read from a texture's lookup table; the sweeps are captured into a graph
// and launched several times; the residual's sum of squares is bracketed by
// sums rounded down and up.
#include <cooperative_groups.h>

#include <cmath>
#include <vector>

#include "check.h"

namespace cg = cooperative_groups;

// f at the interior points, from a 16-entry table at normalized coordinates.
__global__ void load_source(cudaTextureObject_t table, float* f, int n)
{
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n) f[i] = tex1D<float>(table, (float(i % 16) + 0.5f) / 16.0f);
}

__global__ void jacobi(float* u, float* scratch, const float* f, int n, float h2, int sweeps)
{
    cg::grid_group grid = cg::this_grid();
    for (int s = 0; s < sweeps; ++s) {
        const float* from = s % 2 == 0 ? u : scratch;
        float* to = s % 2 == 0 ? scratch : u;
        for (int i = int(grid.thread_rank()); i < n; i += int(grid.size())) {
            const float left = i > 0 ? from[i - 1] : 0.0f, right = i + 1 < n ? from[i + 1] : 0.0f;
            to[i] = 0.5f * (left + right + h2 * f[i]);
        }
        grid.sync();
    }
}

// Bounds of sum((u[i-1] - 2 u[i] + u[i+1]) / h2 + f[i])^2, one thread.
__global__ void residual_bounds(const float* u, const float* f, int n, float h2, float* bounds)
{
    float low = 0.0f, high = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float left = i > 0 ? u[i - 1] : 0.0f, right = i + 1 < n ? u[i + 1] : 0.0f;
        // Each side's residual, rounded both ways.
        const float lap_lo = __fdiv_rd(__fadd_rd(__fsub_rd(left, __fmul_ru(2.0f, u[i])), right), h2);
        const float lap_hi = __fdiv_ru(__fadd_ru(__fsub_ru(left, __fmul_rd(2.0f, u[i])), right), h2);
        const float r_lo = __fadd_rd(lap_lo, f[i]), r_hi = __fadd_ru(lap_hi, f[i]);
        const float sq_hi = fmaxf(__fmul_ru(r_lo, r_lo), __fmul_ru(r_hi, r_hi));
        const float sq_lo = (r_lo <= 0.0f && r_hi >= 0.0f) ? 0.0f : fminf(__fmul_rd(r_lo, r_lo), __fmul_rd(r_hi, r_hi));
        low = __fadd_rd(low, sq_lo);
        high = __fadd_ru(high, sq_hi);
    }
    bounds[0] = low;
    bounds[1] = high;
}

int main()
{
    findCudaDevice();
    const int n = 200, sweeps = 40, launches = 3;
    const float h = 1.0f / float(n + 1), h2 = h * h;

    // The table, sampled at its texels' centres: exactly its entries.
    std::vector<float> table(16);
    for (int k = 0; k < 16; ++k) table[k] = 1.0f + 0.125f * float(k);
    cudaChannelFormatDesc desc = cudaCreateChannelDesc<float>();
    cudaArray_t array = nullptr;
    checkCudaErrors(cudaMallocArray(&array, &desc, 16));
    checkCudaErrors(cudaMemcpy2DToArray(array, 0, 0, table.data(), sizeof(float) * 16, sizeof(float) * 16, 1, cudaMemcpyHostToDevice));
    cudaResourceDesc resource = {};
    resource.resType = cudaResourceTypeArray;
    resource.res.array.array = array;
    cudaTextureDesc sampling = {};
    sampling.addressMode[0] = cudaAddressModeClamp;
    sampling.filterMode = cudaFilterModeLinear;
    sampling.readMode = cudaReadModeElementType;
    sampling.normalizedCoords = 1;
    cudaTextureObject_t texture = 0;
    checkCudaErrors(cudaCreateTextureObject(&texture, &resource, &sampling, nullptr));

    float *u = nullptr, *scratch = nullptr, *f = nullptr, *bounds = nullptr;
    checkCudaErrors(cudaMalloc(&u, n * sizeof(float)));
    checkCudaErrors(cudaMalloc(&scratch, n * sizeof(float)));
    checkCudaErrors(cudaMalloc(&f, n * sizeof(float)));
    checkCudaErrors(cudaMalloc(&bounds, 2 * sizeof(float)));
    checkCudaErrors(cudaMemset(u, 0, n * sizeof(float)));
    load_source<<<(n + 127) / 128, 128>>>(texture, f, n);
    getLastCudaError("load_source");
    std::vector<float> source(n);
    checkCudaErrors(cudaMemcpy(source.data(), f, n * sizeof(float), cudaMemcpyDeviceToHost));
    for (int i = 0; i < n; ++i) EXPECT(source[i] == table[i % 16]);

    // The sweeps as a graph, launched several times.
    int per_multiprocessor = 0;
    cudaDeviceProp prop;
    checkCudaErrors(cudaGetDeviceProperties(&prop, 0));
    checkCudaErrors(cudaOccupancyMaxActiveBlocksPerMultiprocessor(&per_multiprocessor, jacobi, 64, 0));
    const int blocks = per_multiprocessor * prop.multiProcessorCount < 4 ? per_multiprocessor * prop.multiProcessorCount : 4;
    cudaStream_t stream;
    checkCudaErrors(cudaStreamCreate(&stream));
    int count = n, steps = sweeps;
    float step = h2;
    void* args[] = {&u, &scratch, &f, &count, &step, &steps};
    checkCudaErrors(cudaStreamBeginCapture(stream, cudaStreamCaptureModeGlobal));
    checkCudaErrors(cudaLaunchCooperativeKernel(jacobi, dim3(blocks), dim3(64), args, 0, stream));
    cudaGraph_t graph;
    checkCudaErrors(cudaStreamEndCapture(stream, &graph));
    cudaGraphExec_t exec;
    checkCudaErrors(cudaGraphInstantiate(&exec, graph, 0));
    for (int k = 0; k < launches; ++k) checkCudaErrors(cudaGraphLaunch(exec, stream));
    checkCudaErrors(cudaStreamSynchronize(stream));

    // The host's sweeps, and the device's bounds around the host's residual.
    std::vector<float> want(n, 0.0f), next(n);
    for (int s = 0; s < sweeps * launches; ++s) {
        for (int i = 0; i < n; ++i) {
            const float left = i > 0 ? want[i - 1] : 0.0f, right = i + 1 < n ? want[i + 1] : 0.0f;
            next[i] = 0.5f * (left + right + h2 * source[i]);
        }
        want.swap(next);
    }
    std::vector<float> got(n);
    checkCudaErrors(cudaMemcpy(got.data(), u, n * sizeof(float), cudaMemcpyDeviceToHost));
    for (int i = 0; i < n; ++i) EXPECT(std::fabs(got[i] - want[i]) <= 1e-6f * (1.0f + std::fabs(want[i])));
    residual_bounds<<<1, 1>>>(u, f, n, h2, bounds);
    float b[2];
    checkCudaErrors(cudaMemcpy(b, bounds, sizeof b, cudaMemcpyDeviceToHost));
    double exact = 0;
    for (int i = 0; i < n; ++i) {
        const double left = i > 0 ? got[i - 1] : 0.0, right = i + 1 < n ? got[i + 1] : 0.0;
        const double r = (left - 2.0 * got[i] + right) / double(h2) + double(source[i]);
        exact += r * r;
    }
    EXPECT(double(b[0]) <= exact && exact <= double(b[1]));
    EXPECT(b[1] - b[0] <= 1e-3 * b[1]);
    printf("residual^2 in [%.9g, %.9g], %.9g in double\n", b[0], b[1], exact);

    checkCudaErrors(cudaGraphExecDestroy(exec));
    checkCudaErrors(cudaGraphDestroy(graph));
    checkCudaErrors(cudaStreamDestroy(stream));
    checkCudaErrors(cudaDestroyTextureObject(texture));
    checkCudaErrors(cudaFreeArray(array));
    checkCudaErrors(cudaFree(u));
    checkCudaErrors(cudaFree(scratch));
    checkCudaErrors(cudaFree(f));
    checkCudaErrors(cudaFree(bounds));
    return finish("solver");
}
