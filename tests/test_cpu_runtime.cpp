// The CPU stand-in behaves as the library relies on: per-thread error slot and
// current device, rejected launch shapes, tracked allocations, parallel blocks.
#include "test_support.hpp"

#include <cooperative_groups.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// A refused cudaSetDevice leaves its error in the calling thread's slot. Peeking keeps it there,
// and cudaGetLastError returns it once and then reports success.
TEST(CpuRuntime, ErrorSlotIsPerThreadAndResetByGetLastError)
{
    cudaGetLastError();
    EXPECT_EQ(cudaSetDevice(99), cudaErrorInvalidDevice);
    // Starts as an error, so the success checked below must have been read by the other thread.
    cudaError_t other_thread = cudaErrorInvalidValue;
    std::thread([&] { other_thread = cudaGetLastError(); }).join();
    EXPECT_EQ(other_thread, cudaSuccess);
    EXPECT_EQ(cudaPeekAtLastError(), cudaErrorInvalidDevice);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDevice);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

// Counts the kernel threads that ran. It is atomic because blocks run on several pool threads at
// once.
std::atomic<int> g_runs{0};
__global__ void count_kf() { g_runs.fetch_add(1); }

TEST(CpuRuntime, InvalidConfigurationsRunNothing)
{
    // Pairs of grid and block shape. Besides zero extents they pass one limit each: 1025 threads
    // in x, 32 * 33 = 1056 threads in total though each side is small, and 65 in z where 64 is the
    // most.
    const dim3 bad[][2] = {
        {dim3(0), dim3(1)}, {dim3(1), dim3(0)}, {dim3(1), dim3(1025)}, {dim3(1), dim3(32, 33)},
        {dim3(1), dim3(1, 1, 65)}, {dim3(1, 0), dim3(1)},
    };
    for (const auto& shape : bad) {
        g_runs = 0;
        davorav::launch(count_kf, shape[0], shape[1]);
        EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidConfiguration);
        EXPECT_EQ(g_runs.load(), 0);
    }
    g_runs = 0;
    davorav::launch(count_kf, dim3(3, 2), dim3(1024));
    // A launch may return before its kernel has run, so the counter is final only after this wait:
    // 3 * 2 blocks of 1024 threads give 6144.
    cudaDeviceSynchronize();
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    EXPECT_EQ(g_runs.load(), 6 * 1024);
}

// The given direction is checked against where the pointers really lie, and the byte range against
// the allocation's size: 9 bytes from offset 8 end at 17, one past the 16 allocated.
TEST(CpuRuntime, CopiesAndFreesCheckTheDeviceRange)
{
    cudaGetLastError();
    char* device = nullptr;
    ASSERT_EQ(cudaMalloc(&device, 16), cudaSuccess);
    char host[32] = "abcdefghijklmnopqrstuvwxyz";
    EXPECT_EQ(cudaMemcpy(device, host, 16, cudaMemcpyHostToDevice), cudaSuccess);
    EXPECT_EQ(cudaMemcpy(device + 8, host, 9, cudaMemcpyHostToDevice), cudaErrorInvalidValue);  // past the end
    EXPECT_EQ(cudaMemcpy(host, host + 16, 4, cudaMemcpyDeviceToHost), cudaErrorInvalidValue);   // not device memory
    EXPECT_EQ(cudaMemcpy(host, host + 16, 4, cudaMemcpyHostToDevice), cudaErrorInvalidValue);
    char back[16] = {};
    EXPECT_EQ(cudaMemcpy(back, device, 16, cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(std::string(back, 16), std::string(host, 16));
    char* second = nullptr;
    ASSERT_EQ(cudaMalloc(&second, 16), cudaSuccess);
    EXPECT_EQ(cudaMemcpy(second, device, 16, cudaMemcpyDeviceToDevice), cudaSuccess);
    EXPECT_EQ(cudaFree(host), cudaErrorInvalidValue);
    EXPECT_EQ(cudaFree(device + 1), cudaErrorInvalidValue);  // not the start of an allocation
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
    EXPECT_EQ(cudaFree(device), cudaSuccess);
    EXPECT_EQ(cudaFree(device), cudaErrorInvalidValue);  // double free is refused
    // Once freed, the range is no longer device memory. No allocation happens in between that
    // could take the address over.
    EXPECT_EQ(cudaMemcpy(back, device, 16, cudaMemcpyDeviceToHost), cudaErrorInvalidValue);
    EXPECT_EQ(cudaFree(second), cudaSuccess);
    EXPECT_EQ(cudaFree(nullptr), cudaSuccess);
    cudaGetLastError();
}

TEST(CpuRuntime, InjectedAllocationFailure)
{
    cudaGetLastError();
    daziduza2_cpu::inject_malloc_failures(1, 1);
    void* a = nullptr;
    // Not null beforehand, so the check below proves that a failed cudaMalloc writes null.
    void* b = reinterpret_cast<void*>(1);
    EXPECT_EQ(cudaMalloc(&a, 8), cudaSuccess);
    EXPECT_EQ(cudaMalloc(&b, 8), cudaErrorMemoryAllocation);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(cudaGetLastError(), cudaErrorMemoryAllocation);
    cudaFree(a);
}

// More than the device's memory fails, of every kind, and the program goes
// on (a host allocator asked for it could abort instead).
TEST(CpuRuntime, AllocationBeyondTheDeviceFails)
{
    std::size_t free_bytes = 0, total = 0;
    ASSERT_EQ(cudaMemGetInfo(&free_bytes, &total), cudaSuccess);
    // One byte too many, a huge power of two, and the largest size_t, where rounding up to an
    // alignment would wrap round to a small size.
    for (std::size_t size : {total + 1, std::size_t(1) << 62, ~std::size_t(0)}) {
        void* p = reinterpret_cast<void*>(1);
        EXPECT_EQ(cudaMalloc(&p, size), cudaErrorMemoryAllocation) << size;
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(cudaMallocManaged(&p, size), cudaErrorMemoryAllocation) << size;
        EXPECT_EQ(cudaMallocHost(&p, size), cudaErrorMemoryAllocation) << size;
    }
    // Nine failed calls leave one pending error, and a single read clears it.
    EXPECT_EQ(cudaGetLastError(), cudaErrorMemoryAllocation);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

TEST(CpuRuntime, CurrentDeviceIsPerThread)
{
    int count = 0;
    EXPECT_EQ(cudaGetDeviceCount(&count), cudaSuccess);
    // The tests switch to device 1, so they need at least two devices.
    EXPECT_GE(count, 2);
    EXPECT_EQ(cudaSetDevice(1), cudaSuccess);
    int seen_elsewhere = -1;
    // A new thread starts on device 0 whatever its creator has selected.
    std::thread([&] { cudaGetDevice(&seen_elsewhere); }).join();
    EXPECT_EQ(seen_elsewhere, 0);
    int here = -1;
    cudaGetDevice(&here);
    EXPECT_EQ(here, 1);
    void* p = nullptr;
    cudaMalloc(&p, 4);
    // The allocation belongs to the device that was current when cudaMalloc ran.
    EXPECT_EQ(daziduza2_cpu::device_of(p), 1);
    cudaFree(p);
    // Valid ids run from 0 to count - 1. A refused id leaves the current device as it was, which
    // the next check confirms.
    EXPECT_EQ(cudaSetDevice(count), cudaErrorInvalidDevice);
    EXPECT_EQ(cudaSetDevice(-1), cudaErrorInvalidDevice);
    cudaGetDevice(&here);
    EXPECT_EQ(here, 1);
    // The test thread's device outlives the test, so without this later tests would run and
    // allocate on device 1.
    cudaSetDevice(0);
    cudaGetLastError();
}

// Guards g_threads and g_order, which kernel threads of different blocks change at the same time.
std::mutex g_mutex;
std::set<std::thread::id> g_threads;
// Filled by block 0 alone, since the order between blocks is not fixed.
std::vector<unsigned> g_order;
__global__ void where_kf(unsigned* out)
{
    // Long enough blocks that the pool's other threads take some of them.
    if (threadIdx.x == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::lock_guard<std::mutex> lock(g_mutex);
    g_threads.insert(std::this_thread::get_id());
    if (blockIdx.x == 0) g_order.push_back(threadIdx.x);
    // The value names its writer: thread 5 of block 3 stores 3005 at index 3 * 8 + 5 = 29, so a
    // misplaced or missing write shows.
    out[blockIdx.x * blockDim.x + threadIdx.x] = blockIdx.x * 1000 + threadIdx.x;
}

TEST(CpuRuntime, BlocksRunInParallelThreadsOfABlockInOrder)
{
    unsigned* out = nullptr;
    cudaMalloc(&out, 64 * 8 * sizeof(unsigned));
    // The globals keep their contents between runs, and a repeated test would otherwise find the
    // old order in front of the new one.
    g_threads.clear();
    g_order.clear();
    davorav::launch(where_kf, dim3(64), dim3(8), out);
    cudaDeviceSynchronize();
    std::vector<unsigned> back(64 * 8);
    cudaMemcpy(back.data(), out, back.size() * sizeof(unsigned), cudaMemcpyDeviceToHost);
    cudaFree(out);
    for (unsigned b = 0; b < 64; ++b)
        for (unsigned t = 0; t < 8; ++t) EXPECT_EQ(back[b * 8 + t], b * 1000 + t);
    // The kernel has no barrier, so the threads of a block run one after the other by index.
    EXPECT_EQ(g_order, (std::vector<unsigned>{0, 1, 2, 3, 4, 5, 6, 7}));
    // A pool of one thread has no parallelism to observe, so the check is skipped there.
    if (daziduza2_cpu::pool_size() > 1) EXPECT_GT(g_threads.size(), 1u);
}

__global__ void write_kf(int* p) { *p = 1; }

// A host address is accepted at the launch and reported as an illegal address at the next
// synchronize. The device then has to be reset before it is used again.
TEST(CpuRuntime, HostPointerArgumentFaultsTheLaunchAndTheDevice)
{
    cudaGetLastError();
    int host = 0;
    cudaLaunchConfig_t one{};
    one.gridDim = dim3(1);
    one.blockDim = dim3(1);
    // The launch itself is fine, as on a GPU. (Its pending error may already be
    // the fault when the pool ran the kernel first, as a GPU's may be, so the
    // launch's own result is what is checked.)
    EXPECT_EQ(daziduza2_cpu::launch_kernel(write_kf, one, &host), cudaSuccess);
    EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorIllegalAddress);
    // The kernel's store of 1 did not reach the host variable.
    EXPECT_EQ(host, 0);
    EXPECT_EQ(cudaDeviceReset(), cudaSuccess);
    int* device = nullptr;
    ASSERT_EQ(cudaMalloc(&device, sizeof(int)), cudaSuccess);
    davorav::launch(write_kf, dim3(1), dim3(1), device);
    davorav::launch(write_kf, dim3(1), dim3(0), static_cast<int*>(nullptr));  // null stays allowed
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidConfiguration);              // shapes fail at once
    int back = 0;
    // No synchronize is needed before this: a blocking copy waits for the launch that came before
    // it on the default stream.
    EXPECT_EQ(cudaMemcpy(&back, device, sizeof(int), cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(back, 1);
    cudaFree(device);
}

}  // namespace

// What example programs call around their kernels: device attributes, flags,
// limits, pitched memory, occupancy and function attributes, with the
// runtime's errors for bad arguments.
namespace {
// Has no work because it is never launched; the occupancy and attribute calls just need a kernel
// to ask about.
__global__ void occupancy_probe_kf(int*) {}
namespace cg = cooperative_groups;

// Builds a launch configuration with one cluster attribute. The configuration points at the
// caller's attribute and doesn't own it, so the attribute must outlive the launch. A second call
// with the same attribute also changes the cluster size an earlier configuration sees, so each one
// is launched before the next is built.
cudaLaunchConfig_t cluster_config(dim3 grid, dim3 block, dim3 cluster, std::size_t shared, cudaLaunchAttribute* attribute)
{
    attribute->id = cudaLaunchAttributeClusterDimension;
    attribute->val.clusterDim.x = cluster.x;
    attribute->val.clusterDim.y = cluster.y;
    attribute->val.clusterDim.z = cluster.z;
    cudaLaunchConfig_t config = dztest::launch_config(grid, block, shared);
    config.attrs = attribute;
    config.numAttrs = 1;
    return config;
}

// Per block: what it read of each rank's static and dynamic shared memory,
// the ranks query_shared_rank gave for them, and its cluster's place.
struct ClusterView {
    // Indexed by rank, with room for the four blocks of a 2 x 2 cluster. The kernel loops up to
    // num_blocks(), so a larger cluster would write past the ends.
    int statics[4], dynamics[4], static_ranks[4], dynamic_ranks[4];
    unsigned rank, cluster_x, cluster_y, clusters_x, specified;
};

// Works in phases parted by two cluster barriers: thread 0 of each block fills its shared memory,
// then all threads count into rank 0's counter while each thread 0 records what it reads from the
// other blocks, then rank 0 stores the total.
__global__ void cluster_view_kf(ClusterView* views, int* total_of_rank0)
{
    // Each block has its own copy. map_shared_rank turns the local address into that of the same
    // variable in another block of the cluster.
    __shared__ int value;
    __shared__ int counter;
    // The launch must ask for at least sizeof(int) bytes of dynamic shared memory, or dynamic[0]
    // has nothing behind it.
    int* dynamic = static_cast<int*>(daziduza2_cpu::detail::dynamic_shared_memory());
    cg::cluster_group cluster = cg::this_cluster();
    const unsigned rank = cluster.block_rank();
    if (threadIdx.x == 0) {
        // Encodes the grid position: block (3, 2) stores 1000 + 20 + 3 = 1023.
        value = int(1000 + 10 * blockIdx.y + blockIdx.x);
        // Minus one keeps rank 0's value away from 0, so memory that was just zero can't pass for
        // it.
        dynamic[0] = -int(rank) - 1;
        // Shared variables can't have an initializer, so one thread zeroes the counter before the
        // barrier lets anyone add to it.
        counter = 0;
    }
    // This has to be the cluster's barrier. One for the block alone would not wait for the other
    // blocks, and their values or rank 0's zeroed counter might not be there yet.
    cluster.sync();
    // Every thread of the cluster counts into rank 0's shared memory.
    atomicAdd(cluster.map_shared_rank(&counter, 0), 1);
    ClusterView& view = views[blockIdx.y * gridDim.x + blockIdx.x];
    if (threadIdx.x == 0) {
        for (unsigned r = 0; r < cluster.num_blocks(); ++r) {
            int* s = cluster.map_shared_rank(&value, int(r));
            int* d = cluster.map_shared_rank(dynamic, int(r));
            view.statics[r] = *s;
            view.dynamics[r] = *d;
            // query_shared_rank is the inverse of map_shared_rank, so it should give r back for
            // static and dynamic memory alike.
            view.static_ranks[r] = int(cluster.query_shared_rank(s));
            view.dynamic_ranks[r] = int(cluster.query_shared_rank(d));
        }
        view.rank = rank;
        view.cluster_x = __clusterIdx().x;
        view.cluster_y = __clusterIdx().y;
        view.clusters_x = __clusterGridDimInClusters().x;
        view.specified = __clusterDimIsSpecified() ? 1 : 0;
    }
    // Waits for every thread's addition; without it rank 0 could store a partial count.
    cluster.sync();
    // The other ranks leave their entry alone, and it keeps the -1 the test put there.
    if (rank == 0 && threadIdx.x == 0) total_of_rank0[blockIdx.y * gridDim.x + blockIdx.x] = counter;
}

// Clusters of 2 x 2 blocks in a 4 x 4 grid, with fibers (a cluster barrier
// in every thread): each block reads the others' static and dynamic shared
// memory, and every thread's atomic sum into rank 0's memory lands.
TEST(Clusters, BlocksOfAClusterRunTogetherAndReachEachOthersSharedMemory)
{
    dztest::device_buffer<ClusterView> views(16);
    dztest::device_buffer<int> totals(std::vector<int>(16, -1));
    cudaLaunchAttribute attribute{};
    // Clusters of 2 x 2 divide the 4 x 4 grid into 2 x 2 clusters. The shared size of one int is
    // what the kernel's dynamic[0] uses.
    const cudaLaunchConfig_t config = cluster_config(dim3(4, 4), dim3(96), dim3(2, 2, 1), sizeof(int), &attribute);
    ASSERT_EQ(cudaLaunchKernelEx(&config, cluster_view_kf, views.ptr, totals.ptr), cudaSuccess);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    const std::vector<ClusterView> got = dztest::read_back(views);
    const std::vector<int> total = dztest::read_back(totals);
    for (unsigned by = 0; by < 4; ++by)
        for (unsigned bx = 0; bx < 4; ++bx) {
            const ClusterView& v = got[by * 4 + bx];
            SCOPED_TRACE(testing::Message() << "block " << bx << ", " << by);
            // Ranks run along x first within the cluster: block (3, 2) has rank 0 * 2 + 1 = 1 in
            // cluster (1, 1).
            EXPECT_EQ(v.rank, (by % 2) * 2 + bx % 2);
            EXPECT_EQ(v.cluster_x, bx / 2);
            EXPECT_EQ(v.cluster_y, by / 2);
            EXPECT_EQ(v.clusters_x, 2u);
            EXPECT_EQ(v.specified, 1u);
            for (int r = 0; r < 4; ++r) {
                // Turns rank r back into a grid position. For block (3, 2) and r = 3 the cluster
                // starts at (2, 2), so the block is (3, 3) and its static value 1033.
                const unsigned rx = (bx / 2) * 2 + unsigned(r) % 2, ry = (by / 2) * 2 + unsigned(r) / 2;
                EXPECT_EQ(v.statics[r], int(1000 + 10 * ry + rx)) << r;
                EXPECT_EQ(v.dynamics[r], -r - 1) << r;
                EXPECT_EQ(v.static_ranks[r], r);
                EXPECT_EQ(v.dynamic_ranks[r], r);
            }
            // Four blocks of 96 threads add one each, so rank 0 stores 384.
            EXPECT_EQ(total[by * 4 + bx], v.rank == 0 ? 4 * 96 : -1);
        }
}

// Each block has four ints of output and fills the first three. The fourth keeps its start value,
// which shows that blocks stay within their own part.
__global__ void lone_cluster_kf(int* out)
{
    __shared__ int value;
    cg::cluster_group cluster = cg::this_cluster();
    if (threadIdx.x == 0) {
        value = 5;
        out[blockIdx.x * 4 + 0] = int(cluster.num_blocks());
        // In a cluster of one, rank 0 is the block itself, so mapping must return the same
        // address.
        out[blockIdx.x * 4 + 1] = cluster.map_shared_rank(&value, 0) == &value ? 1 : 0;
        out[blockIdx.x * 4 + 2] = __clusterDimIsSpecified() ? 1 : 0;
    }
    cluster.sync();
}

__global__ void leave_early_kf(int* out)
{
    __shared__ int value;
    if (blockIdx.x == 1) return;  // never reaches the cluster barrier
    cg::this_cluster().sync();
    out[0] = value;
}

__global__ void map_past_the_cluster_kf(int* out)
{
    __shared__ int value;
    cg::cluster_group cluster = cg::this_cluster();
    cluster.sync();
    // Rank 9 is far outside the two-block cluster it is launched with, where the ranks are 0 and
    // 1.
    out[0] = *cluster.map_shared_rank(&value, 9);
}

// Outside a cluster launch a block is a cluster of one; a cluster's limits.
TEST(Clusters, ClustersOfOneAndLimits)
{
    dztest::device_buffer<int> out(std::vector<int>(8, -1));
    davorav::launch(lone_cluster_kf, dim3(2), dim3(32), out.ptr);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    // For each of the two blocks: one block in the cluster, same address, no cluster size given,
    // untouched.
    EXPECT_EQ(dztest::read_back(out), (std::vector<int>{1, 1, 0, -1, 1, 1, 0, -1}));
    cudaLaunchAttribute attribute{};
    // The size equals the default, but it is given explicitly, so the third value changes to 1.
    cudaLaunchConfig_t one = cluster_config(dim3(2), dim3(32), dim3(1, 1, 1), 0, &attribute);
    ASSERT_EQ(cudaLaunchKernelEx(&one, lone_cluster_kf, out.ptr), cudaSuccess);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    EXPECT_EQ(dztest::read_back(out)[2], 1) << "a cluster of one, given";

    // Four blocks are an allowed cluster, but 6 is not a multiple of 4, so the grid can't be
    // divided.
    cudaLaunchConfig_t odd = cluster_config(dim3(6, 2), dim3(32), dim3(4, 1, 1), 0, &attribute);
    EXPECT_EQ(cudaLaunchKernelEx(&odd, lone_cluster_kf, out.ptr), cudaErrorInvalidClusterSize);
    // Here the grid divides evenly, and the cluster of 16 blocks itself is too large.
    cudaLaunchConfig_t big = cluster_config(dim3(16), dim3(32), dim3(16, 1, 1), 0, &attribute);
    EXPECT_EQ(cudaLaunchKernelEx(&big, lone_cluster_kf, out.ptr), cudaErrorInvalidClusterSize);
    cudaGetLastError();
}

// Where a GPU would hang or fault, the launch fails.
TEST(Clusters, ABarrierThatCannotCompleteAndARankPastTheClusterFailTheLaunch)
{
    cudaLaunchAttribute attribute{};

    struct Case {
        const char* what;
        void (*kernel)(int*);
        cudaError_t expected;
    };
    const Case cases[] = {
        {"a block leaves before the cluster barrier", leave_early_kf, cudaErrorLaunchFailure},
        {"a rank past the cluster", map_past_the_cluster_kf, cudaErrorIllegalAddress},
    };
    for (const Case& c : cases) {
        int* p = nullptr;
        ASSERT_EQ(cudaMalloc(&p, sizeof(int)), cudaSuccess);
        // Two blocks form one cluster, so in the first case block 0 is left waiting for block 1,
        // which has already returned.
        cudaLaunchConfig_t pair = cluster_config(dim3(2), dim3(32), dim3(2, 1, 1), 0, &attribute);
        // Both launches are accepted, as the failure arises while the kernel runs, and synchronize
        // reports it.
        ASSERT_EQ(cudaLaunchKernelEx(&pair, c.kernel, p), cudaSuccess) << c.what;
        EXPECT_EQ(cudaDeviceSynchronize(), c.expected) << c.what;
        // Takes the device out of its failed state; otherwise the next case's allocation and
        // launch would meet the old error.
        EXPECT_EQ(cudaDeviceReset(), cudaSuccess);
        cudaGetLastError();
    }
}

}  // namespace

TEST(CpuRuntime, DeviceQueriesAndTheCallsAroundKernels)
{
    int value = 0;
    cudaDeviceProp prop;
    ASSERT_EQ(cudaGetDeviceProperties(&prop, 0), cudaSuccess);
    struct Attribute {
        cudaDeviceAttr attr;
        int expected;
    };
    // The limits are checked against fixed numbers, the rest against cudaGetDeviceProperties, so
    // that both ways of asking agree. 49152 bytes are 48 KiB.
    for (const Attribute& a : {Attribute{cudaDevAttrWarpSize, 32}, Attribute{cudaDevAttrMaxThreadsPerBlock, 1024},
                               Attribute{cudaDevAttrMaxBlockDimZ, 64}, Attribute{cudaDevAttrMaxSharedMemoryPerBlock, 49152},
                               Attribute{cudaDevAttrMultiProcessorCount, prop.multiProcessorCount},
                               Attribute{cudaDevAttrComputeCapabilityMajor, prop.major},
                               Attribute{cudaDevAttrClockRate, prop.clockRate}}) {
        ASSERT_EQ(cudaDeviceGetAttribute(&value, a.attr, 0), cudaSuccess);
        EXPECT_EQ(value, a.expected) << int(a.attr);
    }
    EXPECT_EQ(cudaDeviceGetAttribute(&value, cudaDevAttrWarpSize, 7), cudaErrorInvalidDevice);
    EXPECT_EQ(cudaDeviceGetAttribute(&value, cudaDeviceAttr(9999), 0), cudaErrorInvalidValue);
    EXPECT_EQ(cudaDeviceGetAttribute(nullptr, cudaDevAttrWarpSize, 0), cudaErrorInvalidValue);
    int version = 0;
    EXPECT_EQ(cudaRuntimeGetVersion(&version), cudaSuccess);
    EXPECT_EQ(version, CUDART_VERSION);
    EXPECT_EQ(cudaProfilerStart(), cudaSuccess);
    EXPECT_EQ(cudaProfilerStop(), cudaSuccess);

    // A scheduling mode may be combined with other flags, but two modes exclude each other, and
    // unknown bits are refused.
    EXPECT_EQ(cudaSetDeviceFlags(cudaDeviceScheduleBlockingSync | cudaDeviceMapHost), cudaSuccess);
    EXPECT_EQ(cudaSetDeviceFlags(cudaDeviceScheduleSpin | cudaDeviceScheduleYield), cudaErrorInvalidValue);
    EXPECT_EQ(cudaSetDeviceFlags(0x100), cudaErrorInvalidValue);
    unsigned flags = 0;
    EXPECT_EQ(cudaGetDeviceFlags(&flags), cudaSuccess);
    // Masked, because the returned flags may hold other bits as well.
    EXPECT_EQ(flags & cudaDeviceScheduleBlockingSync, unsigned(cudaDeviceScheduleBlockingSync));
    // The flags stay with the device after the test, so the default is put back.
    EXPECT_EQ(cudaSetDeviceFlags(cudaDeviceScheduleAuto), cudaSuccess);
    std::size_t limit = 0;
    EXPECT_EQ(cudaDeviceSetLimit(cudaLimitPrintfFifoSize, 1 << 22), cudaSuccess);
    EXPECT_EQ(cudaDeviceGetLimit(&limit, cudaLimitPrintfFifoSize), cudaSuccess);
    EXPECT_EQ(limit, std::size_t(1) << 22);
    EXPECT_EQ(cudaDeviceSetLimit(cudaLimit(7), 1), cudaErrorInvalidValue);
    cudaGetLastError();

    // A pitched 2D round trip of a 5 x 3 block of shorts with ragged rows.
    short* pitched = nullptr;
    std::size_t pitch = 0;
    // A row needs 10 bytes, and the pitch is rounded up to a multiple of 256. Device code has to
    // step rows by the returned pitch, not by the width.
    ASSERT_EQ(cudaMallocPitch(&pitched, &pitch, 5 * sizeof(short), 3), cudaSuccess);
    EXPECT_EQ(pitch % 256, 0u);
    EXPECT_GE(pitch, 5 * sizeof(short));
    // Host rows are 7 shorts wide (a pitch of 14 bytes) and only 5 are copied, so columns 5 and 6
    // of back must remain 0. A copy that ignored the width or mixed up the pitches would fill them
    // or shift the rows.
    short host[3][7], back[3][7] = {};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 7; ++c) host[r][c] = short(10 * r + c);
    ASSERT_EQ(cudaMemcpy2D(pitched, pitch, host, sizeof host[0], 5 * sizeof(short), 3, cudaMemcpyHostToDevice), cudaSuccess);
    ASSERT_EQ(cudaMemcpy2D(back, sizeof back[0], pitched, pitch, 5 * sizeof(short), 3, cudaMemcpyDeviceToHost), cudaSuccess);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 7; ++c) EXPECT_EQ(back[r][c], c < 5 ? host[r][c] : 0) << r << "," << c;
    // A pitch of 4 bytes is less than the row width of 10, so the rows would overlap.
    EXPECT_EQ(cudaMemcpy2D(back, 4, pitched, pitch, 5 * sizeof(short), 3, cudaMemcpyDeviceToHost),
              cudaErrorInvalidPitchValue);
    // Rows past the allocation: the copy of the row outside it fails.
    EXPECT_NE(cudaMemcpy2D(back, sizeof back[0], pitched, pitch, 5 * sizeof(short), 4, cudaMemcpyDeviceToHost),
              cudaSuccess);
    EXPECT_EQ(cudaMemPrefetchAsync(pitched, pitch, 0, nullptr), cudaSuccess);
    // An ordinary host array can't be prefetched to a device, unlike the allocation above.
    EXPECT_EQ(cudaMemPrefetchAsync(host, sizeof host, 0, nullptr), cudaErrorInvalidValue);
    cudaGetLastError();
    cudaFree(pitched);

    int min_grid = 0, block = 0, blocks_per_sm = 0;
    ASSERT_EQ(cudaOccupancyMaxPotentialBlockSize(&min_grid, &block, occupancy_probe_kf), cudaSuccess);
    EXPECT_EQ(block, 256);
    // Four blocks of 256 threads fill the 1024 threads of a multiprocessor, and each pool thread
    // counts as one multiprocessor.
    EXPECT_EQ(min_grid, daziduza2_cpu::pool_size() * 4);
    // The last two arguments are the dynamic shared memory and an upper limit for the block, which
    // lowers 256 to 96.
    ASSERT_EQ(cudaOccupancyMaxPotentialBlockSize(&min_grid, &block, occupancy_probe_kf, 0, 96), cudaSuccess);
    EXPECT_EQ(block, 96);
    // 1024 resident threads divided by 512 give two blocks. With 32 threads the division would
    // give 32, and the cap of 16 decides.
    ASSERT_EQ(cudaOccupancyMaxActiveBlocksPerMultiprocessor(&blocks_per_sm, occupancy_probe_kf, 512, 0), cudaSuccess);
    EXPECT_EQ(blocks_per_sm, 2);
    ASSERT_EQ(cudaOccupancyMaxActiveBlocksPerMultiprocessor(&blocks_per_sm, occupancy_probe_kf, 32, 0), cudaSuccess);
    EXPECT_EQ(blocks_per_sm, 16);  // a multiprocessor holds at most 16 blocks
    // 2048 threads exceed the largest block of 1024, which is an error and not an answer of zero
    // blocks.
    EXPECT_EQ(cudaOccupancyMaxActiveBlocksPerMultiprocessor(&blocks_per_sm, occupancy_probe_kf, 2048, 0),
              cudaErrorInvalidValue);
    // Shared memory that grows with the block: 200 bytes a thread fits 224
    // threads (44800 bytes) but not 256; 1 KiB a thread fits none.
    ASSERT_EQ(cudaOccupancyMaxPotentialBlockSizeVariableSMem(&min_grid, &block, occupancy_probe_kf,
                                                             [](int threads) { return std::size_t(threads) * 200; }),
              cudaSuccess);
    // One step of 32 further, 256 threads would need 51200 bytes, more than the 49152 a block may
    // have.
    EXPECT_EQ(block, 224);
    EXPECT_EQ(min_grid, daziduza2_cpu::pool_size() * 4);
    // At 100 threads the 20000 bytes fit easily, so the limit decides, and the result need not be
    // a multiple of 32.
    ASSERT_EQ(cudaOccupancyMaxPotentialBlockSizeVariableSMem(&min_grid, &block, occupancy_probe_kf,
                                                             [](int threads) { return std::size_t(threads) * 200; }, 100),
              cudaSuccess);
    EXPECT_EQ(block, 100);
    // Even one thread asks for 65536 bytes, more than a block may have. The call still succeeds,
    // so a caller has to look for a block size of 0.
    ASSERT_EQ(cudaOccupancyMaxPotentialBlockSizeVariableSMem(&min_grid, &block, occupancy_probe_kf,
                                                             [](int threads) { return std::size_t(threads) * 65536; }),
              cudaSuccess);
    EXPECT_EQ(block, 0);
    EXPECT_EQ(min_grid, 0);
    std::size_t available = 1;
    // Two blocks of 512 threads just fill the 1024 available, and each may use the full 48 KiB.
    ASSERT_EQ(cudaOccupancyAvailableDynamicSMemPerBlock(&available, occupancy_probe_kf, 2, 512), cudaSuccess);
    EXPECT_EQ(available, 48u * 1024);
    ASSERT_EQ(cudaOccupancyAvailableDynamicSMemPerBlock(&available, occupancy_probe_kf, 3, 512), cudaSuccess);
    EXPECT_EQ(available, 0u);  // three blocks of 512 are never resident together
    // 48 KiB is the largest dynamic size accepted; 64 KiB is beyond what a block can have.
    EXPECT_EQ(cudaFuncSetAttribute(occupancy_probe_kf, cudaFuncAttributeMaxDynamicSharedMemorySize, 48 * 1024),
              cudaSuccess);
    EXPECT_EQ(cudaFuncSetAttribute(occupancy_probe_kf, cudaFuncAttributeMaxDynamicSharedMemorySize, 64 * 1024),
              cudaErrorInvalidValue);
    cudaGetLastError();
}

// The calls that tell about devices and streams: ids, bus ids, peer
// attributes, and the checks of their arguments.
TEST(CpuRuntime, DeviceAndStreamQueries)
{
    cudaStream_t a = nullptr, b = nullptr;
    ASSERT_EQ(cudaStreamCreate(&a), cudaSuccess);
    ASSERT_EQ(cudaStreamCreate(&b), cudaSuccess);
    // legacy starts at 9, so the 0 checked below must have been written. A null stream stands for
    // the default stream, whose id is 0.
    unsigned long long ida = 0, idb = 0, legacy = 9;
    ASSERT_EQ(cudaStreamGetId(a, &ida), cudaSuccess);
    ASSERT_EQ(cudaStreamGetId(b, &idb), cudaSuccess);
    ASSERT_EQ(cudaStreamGetId(nullptr, &legacy), cudaSuccess);
    EXPECT_NE(ida, idb);
    EXPECT_EQ(legacy, 0u);
    int device = -1;
    ASSERT_EQ(cudaStreamGetDevice(a, &device), cudaSuccess);
    // A stream belongs to the device that was current at its creation, here 0, which relies on
    // earlier tests having switched back.
    EXPECT_EQ(device, 0);
    cudaEvent_t event = nullptr;
    ASSERT_EQ(cudaEventCreate(&event), cudaSuccess);
    EXPECT_EQ(cudaEventRecordWithFlags(event, a, cudaEventRecordExternal), cudaSuccess);
    EXPECT_EQ(cudaEventSynchronize(event), cudaSuccess);
    EXPECT_EQ(cudaEventRecordWithFlags(event, a, 7), cudaErrorInvalidValue);
    cudaEventDestroy(event);
    cudaStreamDestroy(a);
    cudaStreamDestroy(b);

    char bus[32];
    // The id of each device must lead back to the same index.
    for (int d = 0; d < 2; ++d) {
        ASSERT_EQ(cudaDeviceGetPCIBusId(bus, sizeof bus, d), cudaSuccess);
        int back = -1;
        ASSERT_EQ(cudaDeviceGetByPCIBusId(&back, bus), cudaSuccess) << bus;
        EXPECT_EQ(back, d) << bus;
    }
    // After the loop the buffer still holds the id of device 1.
    EXPECT_STREQ(bus, "0000:01:00.0");
    int back = -1;
    // The domain may be left out, and it then counts as 0000.
    EXPECT_EQ(cudaDeviceGetByPCIBusId(&back, "01:00.0"), cudaSuccess);
    EXPECT_EQ(back, 1);
    // Well formed, but no device has this bus number.
    EXPECT_EQ(cudaDeviceGetByPCIBusId(&back, "0000:07:00.0"), cudaErrorInvalidDevice);
    int value = -1;
    ASSERT_EQ(cudaDeviceGetP2PAttribute(&value, cudaDevP2PAttrAccessSupported, 0, 1), cudaSuccess);
    EXPECT_EQ(value, 1);
    // Peer attributes describe a pair of different devices, so a device paired with itself is
    // refused.
    EXPECT_EQ(cudaDeviceGetP2PAttribute(&value, cudaDevP2PAttrAccessSupported, 0, 0), cudaErrorInvalidDevice);
    // All fields are zero and so ask for nothing in particular, and device 0 is chosen.
    cudaDeviceProp prop{};
    ASSERT_EQ(cudaChooseDevice(&device, &prop), cudaSuccess);
    EXPECT_EQ(device, 0);
    int devices[] = {1, 0};
    EXPECT_EQ(cudaSetValidDevices(devices, 2), cudaSuccess);
    // One bad entry is enough to fail the whole list, though the other is still valid.
    devices[0] = 4;
    EXPECT_EQ(cudaSetValidDevices(devices, 2), cudaErrorInvalidDevice);
    EXPECT_EQ(cudaInitDevice(0, 0, 0), cudaSuccess);
    // With devices 0 and 1 present, 2 is the first index out of range.
    EXPECT_EQ(cudaInitDevice(2, 0, 0), cudaErrorInvalidDevice);
    cudaGetLastError();
}
