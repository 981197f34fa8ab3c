// Kernels that launch kernels, copy and fill: the work a grid queues runs
// after the grid's blocks and before anything the host queued after the
// grid, in the order it was queued with tail launches last; limits and
// faults are a GPU's; a kernel cannot wait for the device.
#include "test_support.hpp"

#include <daziduza2/launch.hpp>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace {

using davorav::launch;
using dztest::launch_config;

struct ResetDeviceAfter {
    ~ResetDeviceAfter()
    {
        cudaDeviceReset();
        cudaGetLastError();
    }
};

// What each grid saw when it ran, in the order the grids ran.
struct Trace {
    std::atomic<int> parent_threads_done{0};
    std::atomic<int> children_done{0};
    int next = 0;            // the grids' turns, as they ran
    int child_saw[8] = {};   // parent threads done, as child b saw it
    int tail_saw[2] = {};    // children done, as each tail saw it
    int order[10] = {};      // each grid's turn: child b's at b, the tails' at 8 and 9
    int error = -1;
};

__global__ void child_kf(Trace* t, int* out, int b)
{
    out[b * 32 + int(threadIdx.x)] += b + 1;
    __syncthreads();
    if (threadIdx.x == 0) {
        t->child_saw[b] = t->parent_threads_done.load();
        t->order[b] = t->next++;
        t->children_done.fetch_add(1);
    }
}

__global__ void tail_kf(Trace* t, int* out, int k)
{
    out[256 + k] = t->children_done.load() * 10 + k;
    if (threadIdx.x == 0) {
        t->tail_saw[k] = t->children_done.load();
        t->order[8 + k] = t->next++;
    }
}

// Block b's thread 0 launches child b; block 0 also queues two tail
// launches, the first before any child, and a copy of child 0's row.
__global__ void parent_kf(Trace* t, int* out, int* copy)
{
    const int b = int(blockIdx.x);
    if (b == 0 && threadIdx.x == 0) launch(tail_kf, launch_config(1, 1, 0, cudaStreamTailLaunch), t, out, 0);
    if (threadIdx.x == 0) launch(child_kf, launch_config(1, 32), t, out, b);
    if (b == 0 && threadIdx.x == 0) {
        cudaMemcpyAsync(copy, out, 32 * sizeof(int), cudaMemcpyDeviceToDevice, nullptr);
        launch(tail_kf, launch_config(1, 1, 0, cudaStreamTailLaunch), t, out, 1);
        t->error = cudaGetLastError();
    }
    t->parent_threads_done.fetch_add(1);
}

TEST(DeviceLaunches, RunAfterTheGridInTheirOrderTailsLastAndBeforeLaterWork)
{
    ResetDeviceAfter reset;
    Trace* trace = nullptr;
    ASSERT_EQ(cudaMallocManaged(&trace, sizeof(Trace)), cudaSuccess);
    new (trace) Trace;
    dztest::device_buffer<int> out(std::vector<int>(258, 0)), copy(std::vector<int>(32, -1));
    launch(parent_kf, dim3(8), dim3(64), trace, out.ptr, copy.ptr);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    // Queued after the parent: must see every child's and tail's writes.
    std::vector<int> host(258, -1);
    ASSERT_EQ(cudaMemcpyAsync(host.data(), out.ptr, host.size() * sizeof(int), cudaMemcpyDeviceToHost), cudaSuccess);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    for (int b = 0; b < 8; ++b)
        for (int i = 0; i < 32; ++i) ASSERT_EQ(host[b * 32 + i], b + 1) << b << ", " << i;
    EXPECT_EQ(host[256], 80);
    EXPECT_EQ(host[257], 81);

    const Trace& t = *trace;
    EXPECT_EQ(t.error, cudaSuccess);
    for (int b = 0; b < 8; ++b) EXPECT_EQ(t.child_saw[b], 8 * 64) << "child " << b << " ran before its grid ended";
    EXPECT_EQ(t.tail_saw[0], 8) << "a tail launch ran before the children";
    EXPECT_EQ(t.tail_saw[1], 8);
    EXPECT_EQ(t.order[8], 8) << "tail launches run in the order they were queued, after the rest";
    EXPECT_EQ(t.order[9], 9);
    // The copy was queued after child 0 by the same block, so it follows it.
    std::vector<int> copied;
    copy.read(copied);
    EXPECT_EQ(copied, std::vector<int>(32, 1));
    trace->~Trace();
    EXPECT_EQ(cudaFree(trace), cudaSuccess);
}

// Each level launches the next until a launch fails; records how deep the
// deepest grid was and what its launch returned.
__global__ void descend_kf(int* deepest, int* error, int depth)
{
    *deepest = depth;
    launch(descend_kf, launch_config(1, 1), deepest, error, depth + 1);
    const cudaError_t e = cudaGetLastError();
    if (e != cudaSuccess) *error = e;
}

__global__ void mark_kf(int* p) { p[threadIdx.x] = 1; }

// A child of a wrong shape is refused at its launch; a kernel's own stream
// must not block on the null stream.
__global__ void refused_launches_kf(int* errors)
{
    launch(mark_kf, launch_config(1, 2048), errors);
    errors[0] = cudaGetLastError();
    cudaStream_t blocking = nullptr;
    errors[1] = cudaStreamCreateWithFlags(&blocking, cudaStreamDefault);
    cudaStream_t own = nullptr;
    errors[2] = cudaStreamCreateWithFlags(&own, cudaStreamNonBlocking);
    launch(mark_kf, launch_config(1, 1, 0, own), errors + 5);
    errors[3] = cudaStreamDestroy(own);
    errors[4] = cudaGetLastError();
}

TEST(DeviceLaunches, NestAtMost24DeepAndReturnLaunchErrorsToTheKernel)
{
    ResetDeviceAfter reset;
    dztest::device_buffer<int> deepest(std::vector<int>(1, -1)), error(std::vector<int>(1, 0));
    launch(descend_kf, dim3(1), dim3(1), deepest.ptr, error.ptr, 0);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess) << "a refused launch does not fail its grid";
    EXPECT_EQ(dztest::read_back(deepest)[0], daziduza2_cpu::kMaxGridDepth);
    EXPECT_EQ(dztest::read_back(error)[0], cudaErrorLaunchMaxDepthExceeded);

    dztest::device_buffer<int> errors(std::vector<int>(6, -1));
    launch(refused_launches_kf, dim3(1), dim3(1), errors.ptr);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    // The refused stream's error stays in the kernel's error slot until read.
    const std::vector<int> expected = {cudaErrorInvalidConfiguration, cudaErrorInvalidValue, cudaSuccess, cudaSuccess,
                                       cudaErrorInvalidValue, 1};
    EXPECT_EQ(dztest::read_back(errors), expected);

    // The kernel launch streams are a kernel's only.
    launch(descend_kf, launch_config(1, 1, 0, cudaStreamTailLaunch), deepest.ptr, error.ptr, 0);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidResourceHandle);
    launch(descend_kf, launch_config(1, 1, 0, cudaStreamFireAndForget), deepest.ptr, error.ptr, 0);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidResourceHandle);
}

// The wild pointer goes to the child only, so the parent itself runs.
__global__ void launch_faulting_child_kf(int* out, std::uintptr_t wild)
{
    launch(mark_kf, launch_config(1, 1), reinterpret_cast<int*>(wild));
    launch(mark_kf, launch_config(1, 4), out);  // after the fault: never runs
    out[0] = 2;
}

__global__ void synchronise_inside_kf(int* out, std::uintptr_t)
{
    out[0] = 2;
    cudaDeviceSynchronize();
    out[1] = 2;
}

TEST(DeviceLaunches, AChildsFaultAndAWaitInsideAKernelFailTheLaunch)
{
    ResetDeviceAfter reset;
    struct Case {
        const char* what;
        void (*kernel)(int*, std::uintptr_t);
        cudaError_t expected;
        std::vector<int> left;  // what the launch left in the buffer
    };
    // Host memory, away from the ends of any registered region (one past a
    // region's end would count as in it).
    static int host_values[64] = {};
    const Case cases[] = {
        {"a child's host pointer", launch_faulting_child_kf, cudaErrorIllegalAddress, {2, 0, 0, 0}},
        {"cudaDeviceSynchronize inside a kernel", synchronise_inside_kf, cudaErrorLaunchFailure, {2, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        int* out = nullptr;
        // Managed, so the host reads it after the fault (and in strict mode).
        ASSERT_EQ(cudaMallocManaged(&out, 4 * sizeof(int)), cudaSuccess);
        std::memset(out, 0, 4 * sizeof(int));
        // The launch itself succeeds; its fault may already be the device's.
        launch(c.kernel, dim3(1), dim3(1), out, reinterpret_cast<std::uintptr_t>(&host_values[32]));
        EXPECT_EQ(cudaDeviceSynchronize(), c.expected) << c.what;
        EXPECT_EQ(std::vector<int>(out, out + 4), c.left) << c.what;
        EXPECT_EQ(cudaDeviceReset(), cudaSuccess);
        cudaGetLastError();
    }
}

}  // namespace
