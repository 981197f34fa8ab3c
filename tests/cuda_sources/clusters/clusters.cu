// Thread block clusters, as the programming guide's distributed shared
// memory examples use them: a histogram whose bins are spread over the
// shared memory of a cluster's blocks, and a ring in which each block reads
// its neighbour's shared memory. The histogram's clusters are given at the
// launch (cudaLaunchKernelEx with cudaLaunchAttributeClusterDimension), the
// ring's in its declaration (__cluster_dims__).
#include <cooperative_groups.h>

#include <vector>

#include "check.h"

namespace cg = cooperative_groups;

#define MAX_BINS_PER_BLOCK 256

// Bin b lives in block b / bins_per_block of the cluster; the cluster's
// blocks count into each other's shared memory, then add their share to
// the cluster's row of the global histogram.
__global__ void cluster_histogram(int* bins, int nbins, int bins_per_block, const int* input, int n)
{
    __shared__ int smem[MAX_BINS_PER_BLOCK];
    cg::cluster_group cluster = cg::this_cluster();
    for (int i = threadIdx.x; i < bins_per_block; i += blockDim.x) smem[i] = 0;
    cluster.sync();  // every block's bins are zero before any block counts
    for (int i = blockIdx.x * blockDim.x + threadIdx.x; i < n; i += blockDim.x * gridDim.x) {
        int b = input[i];
        if (b < 0) b = 0;
        if (b >= nbins) b = nbins - 1;
        int* dst = cluster.map_shared_rank(smem, b / bins_per_block);
        atomicAdd(dst + b % bins_per_block, 1);
    }
    cluster.sync();  // every count has landed before the bins are read
    int* share = bins + cluster.block_rank() * bins_per_block;
    for (int i = threadIdx.x; i < bins_per_block; i += blockDim.x) atomicAdd(&share[i], smem[i]);
}

// Each block puts a value in its shared memory; after the cluster syncs,
// thread 0 reads the next block's, and says where it found it.
__global__ void __cluster_dims__(4, 1, 1) ring(int* out)
{
    __shared__ int mine;
    cg::cluster_group cluster = cg::this_cluster();
    const unsigned rank = cluster.block_rank();
    if (threadIdx.x == 0) mine = 100 * blockIdx.x + 7;
    cluster.sync();
    if (threadIdx.x == 0) {
        const unsigned next = (rank + 1) % cluster.num_blocks();
        int* theirs = cluster.map_shared_rank(&mine, next);
        out[4 * blockIdx.x + 0] = *theirs;
        out[4 * blockIdx.x + 1] = int(cluster.query_shared_rank(theirs));
        out[4 * blockIdx.x + 2] = int(rank);
        out[4 * blockIdx.x + 3] = int(cluster.dim_blocks().x * 1000 + cluster.block_index().x);
    }
    cluster.sync();  // no block leaves while another may still read its memory
}

// The ring again in inline PTX, as Hopper code writes it: the cluster's
// special registers, mapa to the next block's variable, getctarank of what
// it mapped, and the cluster barrier's arrive and wait.
__global__ void __cluster_dims__(4, 1, 1) ring_in_ptx(int* out)
{
    __shared__ int mine;
    unsigned rank, blocks, relative;
    asm("mov.u32 %0, %%cluster_ctarank;" : "=r"(rank));
    asm("mov.u32 %0, %%cluster_nctarank;" : "=r"(blocks));
    asm("mov.u32 %0, %%cluster_ctaid.x;" : "=r"(relative));
    if (threadIdx.x == 0) mine = 100 * blockIdx.x + 9;
    asm volatile("barrier.cluster.arrive;\n\tbarrier.cluster.wait;" ::: "memory");
    if (threadIdx.x == 0) {
        const unsigned next = (rank + 1) % blocks;
        unsigned long long theirs;
        asm("mapa.u64 %0, %1, %2;" : "=l"(theirs) : "l"(&mine), "r"(next));
        int value;
        unsigned owner;
        asm volatile("ld.u32 %0, [%1];" : "=r"(value) : "l"(theirs));
        asm("getctarank.u64 %0, %1;" : "=r"(owner) : "l"(theirs));
        out[4 * blockIdx.x + 0] = value;
        out[4 * blockIdx.x + 1] = int(owner);
        out[4 * blockIdx.x + 2] = int(rank);
        out[4 * blockIdx.x + 3] = int(blocks * 1000 + relative);
    }
    asm volatile("barrier.cluster.arrive;\n\tbarrier.cluster.wait;" ::: "memory");
}

static cudaError_t launch_in_clusters(void (*kernel)(int*, int, int, const int*, int), unsigned blocks, unsigned cluster,
                                      int* bins, int nbins, int per_block, const int* input, int n)
{
    cudaLaunchConfig_t config = {0};
    config.gridDim = dim3(blocks);
    config.blockDim = dim3(128);
    cudaLaunchAttribute attribute[1];
    attribute[0].id = cudaLaunchAttributeClusterDimension;
    attribute[0].val.clusterDim.x = cluster;
    attribute[0].val.clusterDim.y = 1;
    attribute[0].val.clusterDim.z = 1;
    config.attrs = attribute;
    config.numAttrs = 1;
    return cudaLaunchKernelEx(&config, kernel, bins, nbins, per_block, input, n);
}

// What each block of a ring of 8 blocks in clusters of 4 found: its
// neighbour's value (100 * block + mark), the neighbour's rank, its own
// rank, and the cluster's size and its place in it.
static void check_ring(const int* d_out, int mark)
{
    int out[32];
    checkCudaErrors(cudaMemcpy(out, d_out, sizeof(out), cudaMemcpyDeviceToHost));
    for (int b = 0; b < 8; ++b) {
        const int rank = b % 4, next_block = b - rank + (rank + 1) % 4;
        EXPECT(out[4 * b + 0] == 100 * next_block + mark);
        EXPECT(out[4 * b + 1] == (rank + 1) % 4);
        EXPECT(out[4 * b + 2] == rank);
        EXPECT(out[4 * b + 3] == 4000 + rank);
    }
}

int main()
{
    findCudaDevice();
    int supported = 0;
    checkCudaErrors(cudaDeviceGetAttribute(&supported, cudaDevAttrClusterLaunch, 0));
    if (!supported) {
        printf("no cluster launch on this device: skipped\n");
        return 77;
    }

    const int n = 20000, nbins = 512;
    std::vector<int> input(n);
    for (int i = 0; i < n; ++i) input[i] = (i * 37 + i / 7) % (nbins + 20) - 10;  // some below 0 and past the last bin
    std::vector<int> expected(nbins, 0);
    for (int v : input) ++expected[v < 0 ? 0 : v >= nbins ? nbins - 1 : v];
    int *d_input, *d_bins;
    checkCudaErrors(cudaMalloc(&d_input, n * sizeof(int)));
    checkCudaErrors(cudaMalloc(&d_bins, nbins * sizeof(int)));
    checkCudaErrors(cudaMemcpy(d_input, input.data(), n * sizeof(int), cudaMemcpyHostToDevice));
    // Clusters of 2 and of 4 blocks, the bins spread over each cluster.
    const unsigned sizes[2] = {2, 4};
    for (unsigned cluster : sizes) {
        checkCudaErrors(cudaMemset(d_bins, 0, nbins * sizeof(int)));
        checkCudaErrors(launch_in_clusters(cluster_histogram, 8, cluster, d_bins, nbins, nbins / cluster, d_input, n));
        std::vector<int> got(nbins);
        checkCudaErrors(cudaMemcpy(got.data(), d_bins, nbins * sizeof(int), cudaMemcpyDeviceToHost));
        // Each of the 8 / cluster clusters counted its own part of the input into the same bins.
        EXPECT(got == expected);
    }

    // The ring, in its declared clusters of 4, of a grid of 8.
    int* d_out;
    checkCudaErrors(cudaMalloc(&d_out, 8 * 4 * sizeof(int)));
    ring<<<8, 64>>>(d_out);
    getLastCudaError("ring");
    cudaFuncAttributes ring_attributes;
    checkCudaErrors(cudaFuncGetAttributes(&ring_attributes, ring));
    EXPECT(ring_attributes.requiredClusterWidth == 4);
    check_ring(d_out, 7);

    ring_in_ptx<<<8, 64>>>(d_out);
    getLastCudaError("ring_in_ptx");
    check_ring(d_out, 9);

    // A cluster that does not divide the grid, and one past the portable size.
    EXPECT(launch_in_clusters(cluster_histogram, 8, 3, d_bins, nbins, nbins / 4, d_input, n) == cudaErrorInvalidClusterSize);
    EXPECT(launch_in_clusters(cluster_histogram, 32, 16, d_bins, nbins, nbins / 16, d_input, n) ==
           cudaErrorInvalidClusterSize);
    cudaGetLastError();
    cudaLaunchConfig_t config = {0};
    config.gridDim = dim3(8);
    config.blockDim = dim3(128);
    int largest = 0;
    checkCudaErrors(cudaOccupancyMaxPotentialClusterSize(&largest, (void*)cluster_histogram, &config));
    EXPECT(largest >= 8);

    checkCudaErrors(cudaFree(d_input));
    checkCudaErrors(cudaFree(d_bins));
    checkCudaErrors(cudaFree(d_out));
    return finish("clusters");
}
