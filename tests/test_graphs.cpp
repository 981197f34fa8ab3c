// Graphs made by capturing streams: the captured work does not run while it
// is captured, runs in its order at each launch of the graph, and capture
// refuses the calls that would wait for it. The same source builds for a
// GPU; without one the tests skip.
#include "test_support.hpp"

#include <daziduza2/launch.hpp>

#include <vector>

namespace {

using davorav::launch;

__global__ void scale_add_kf(int* v, int n, int scale, int add)
{
    const int i = int(blockIdx.x * blockDim.x + threadIdx.x);
    if (i < n) v[i] = v[i] * scale + add;
}

void host_note(void* count) { ++*static_cast<int*>(count); }

TEST(Graphs, CapturedWorkRunsInItsOrderAtEachLaunch)
{
    DZ_REQUIRE_DEVICE();
    const int n = 1000;
    dztest::device_buffer<int> a(std::vector<int>(n, 5)), b(std::vector<int>(n, 0));
    cudaStream_t stream = nullptr;
    ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
    int notes = 0;

    ASSERT_EQ(cudaStreamBeginCapture(stream, cudaStreamCaptureModeGlobal), cudaSuccess);
    cudaStreamCaptureStatus status = cudaStreamCaptureStatusNone;
    ASSERT_EQ(cudaStreamIsCapturing(stream, &status), cudaSuccess);
    EXPECT_EQ(status, cudaStreamCaptureStatusActive);
    // b = (a * 2 + 1) * 3, then a = b: the order matters at every step.
    ASSERT_EQ(cudaMemcpyAsync(b.ptr, a.ptr, n * sizeof(int), cudaMemcpyDeviceToDevice, stream), cudaSuccess);
    launch(scale_add_kf, dztest::launch_config(4, 256, 0, stream), b.ptr, n, 2, 1);
    launch(scale_add_kf, dztest::launch_config(4, 256, 0, stream), b.ptr, n, 3, 0);
    ASSERT_EQ(cudaMemcpyAsync(a.ptr, b.ptr, n * sizeof(int), cudaMemcpyDeviceToDevice, stream), cudaSuccess);
    ASSERT_EQ(cudaLaunchHostFunc(stream, host_note, &notes), cudaSuccess);
    cudaGraph_t graph = nullptr;
    ASSERT_EQ(cudaStreamEndCapture(stream, &graph), cudaSuccess);
    ASSERT_NE(graph, nullptr);
    ASSERT_EQ(cudaStreamIsCapturing(stream, &status), cudaSuccess);
    EXPECT_EQ(status, cudaStreamCaptureStatusNone);
    std::size_t nodes = 0;
    ASSERT_EQ(cudaGraphGetNodes(graph, nullptr, &nodes), cudaSuccess);
    EXPECT_EQ(nodes, 5u);

    // Nothing ran while it was captured.
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    std::vector<int> got;
    a.read(got);
    EXPECT_EQ(got, std::vector<int>(n, 5));
    EXPECT_EQ(notes, 0);

    cudaGraphExec_t exec = nullptr;
    ASSERT_EQ(cudaGraphInstantiate(&exec, graph, 0), cudaSuccess);
    int want = 5;
    for (int launch_count = 0; launch_count < 3; ++launch_count) {
        ASSERT_EQ(cudaGraphLaunch(exec, stream), cudaSuccess);
        want = (want * 2 + 1) * 3;
    }
    ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
    a.read(got);
    EXPECT_EQ(got, std::vector<int>(n, want));
    EXPECT_EQ(notes, 3);
    EXPECT_EQ(cudaGraphExecDestroy(exec), cudaSuccess);
    EXPECT_EQ(cudaGraphDestroy(graph), cudaSuccess);
    EXPECT_EQ(cudaStreamDestroy(stream), cudaSuccess);
}

// A second stream that waits for an event recorded in the capture joins it;
// the origin waits for its work before the capture ends.
TEST(Graphs, StreamsForkAndJoinThroughEvents)
{
    DZ_REQUIRE_DEVICE();
    const int n = 300;
    dztest::device_buffer<int> a(std::vector<int>(n, 1)), b(std::vector<int>(n, 10));
    cudaStream_t origin = nullptr, side = nullptr;
    cudaEvent_t fork = nullptr, join = nullptr;
    ASSERT_EQ(cudaStreamCreate(&origin), cudaSuccess);
    ASSERT_EQ(cudaStreamCreate(&side), cudaSuccess);
    ASSERT_EQ(cudaEventCreateWithFlags(&fork, cudaEventDisableTiming), cudaSuccess);
    ASSERT_EQ(cudaEventCreateWithFlags(&join, cudaEventDisableTiming), cudaSuccess);

    ASSERT_EQ(cudaStreamBeginCapture(origin, cudaStreamCaptureModeGlobal), cudaSuccess);
    ASSERT_EQ(cudaEventRecord(fork, origin), cudaSuccess);
    ASSERT_EQ(cudaStreamWaitEvent(side, fork, 0), cudaSuccess);
    cudaStreamCaptureStatus status = cudaStreamCaptureStatusNone;
    unsigned long long origin_id = 0, side_id = 0;
    ASSERT_EQ(cudaStreamGetCaptureInfo(origin, &status, &origin_id), cudaSuccess);
    ASSERT_EQ(cudaStreamGetCaptureInfo(side, &status, &side_id), cudaSuccess);
    EXPECT_EQ(status, cudaStreamCaptureStatusActive);
    EXPECT_EQ(side_id, origin_id);
    launch(scale_add_kf, dztest::launch_config(2, 256, 0, origin), a.ptr, n, 7, 0);
    launch(scale_add_kf, dztest::launch_config(2, 256, 0, side), b.ptr, n, 1, 5);
    ASSERT_EQ(cudaEventRecord(join, side), cudaSuccess);
    ASSERT_EQ(cudaStreamWaitEvent(origin, join, 0), cudaSuccess);
    cudaGraph_t graph = nullptr;
    ASSERT_EQ(cudaStreamEndCapture(origin, &graph), cudaSuccess);
    ASSERT_EQ(cudaStreamIsCapturing(side, &status), cudaSuccess);
    EXPECT_EQ(status, cudaStreamCaptureStatusNone);

    cudaGraphExec_t exec = nullptr;
    ASSERT_EQ(cudaGraphInstantiate(&exec, graph, 0), cudaSuccess);
    ASSERT_EQ(cudaGraphLaunch(exec, origin), cudaSuccess);
    ASSERT_EQ(cudaGraphLaunch(exec, origin), cudaSuccess);
    ASSERT_EQ(cudaStreamSynchronize(origin), cudaSuccess);
    std::vector<int> got;
    a.read(got);
    EXPECT_EQ(got, std::vector<int>(n, 49));
    b.read(got);
    EXPECT_EQ(got, std::vector<int>(n, 20));
    cudaGraphExecDestroy(exec);
    cudaGraphDestroy(graph);
    cudaEventDestroy(fork);
    cudaEventDestroy(join);
    cudaStreamDestroy(side);
    cudaStreamDestroy(origin);
}

// The legacy stream is never captured; waiting for a capturing stream is
// refused and invalidates its capture, which then ends without a graph.
TEST(Graphs, CaptureRefusesWaitingForItself)
{
    DZ_REQUIRE_DEVICE();
    EXPECT_EQ(cudaStreamBeginCapture(nullptr, cudaStreamCaptureModeGlobal), cudaErrorStreamCaptureUnsupported);
    cudaGetLastError();
    cudaStream_t stream = nullptr;
    ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
    dztest::device_buffer<int> a(std::vector<int>(64, 3));
    ASSERT_EQ(cudaStreamBeginCapture(stream, cudaStreamCaptureModeGlobal), cudaSuccess);
    launch(scale_add_kf, dztest::launch_config(1, 64, 0, stream), a.ptr, 64, 2, 0);
    EXPECT_EQ(cudaStreamSynchronize(stream), cudaErrorStreamCaptureUnsupported);
    cudaStreamCaptureStatus status = cudaStreamCaptureStatusNone;
    ASSERT_EQ(cudaStreamIsCapturing(stream, &status), cudaSuccess);
    EXPECT_EQ(status, cudaStreamCaptureStatusInvalidated);
    cudaGraph_t graph = reinterpret_cast<cudaGraph_t>(&status);
    EXPECT_EQ(cudaStreamEndCapture(stream, &graph), cudaErrorStreamCaptureInvalidated);
    EXPECT_EQ(graph, nullptr);
    cudaGetLastError();
    // Nothing of the invalidated capture ran, and the stream works again.
    ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
    std::vector<int> got;
    a.read(got);
    EXPECT_EQ(got, std::vector<int>(64, 3));
    EXPECT_EQ(cudaStreamDestroy(stream), cudaSuccess);
}

}  // namespace
