// Graphs made by capturing streams: the captured work does not run while it
// is captured, runs in its order at each launch of the graph, and capture
// refuses the calls that would wait for it. The same source builds for a
// GPU; without one the tests skip.
#include "test_support.hpp"

#include <daziduza2/launch.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>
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
__global__ void negate_kf(int* v, int n)
{
    const int i = int(blockIdx.x * blockDim.x + threadIdx.x);
    if (i < n) v[i] = -v[i];
}

// A graph of one scaling and one copy, captured with the given launch.
template <class Launches>
cudaGraph_t captured(cudaStream_t stream, Launches launches)
{
    cudaGraph_t graph = nullptr;
    EXPECT_EQ(cudaStreamBeginCapture(stream, cudaStreamCaptureModeGlobal), cudaSuccess);
    launches();
    EXPECT_EQ(cudaStreamEndCapture(stream, &graph), cudaSuccess);
    return graph;
}

// An instantiated graph takes a recaptured graph's new arguments, refuses a
// graph with a node of another kind or another shape (keeping its own), and
// a clone runs as the original.
TEST(Graphs, InstantiatedGraphsTakeNewArgumentsOfTheSameShape)
{
    DZ_REQUIRE_DEVICE();
    const int n = 300;
    dztest::device_buffer<int> v(std::vector<int>(n, 1)), copy(std::vector<int>(n, 0));
    cudaStream_t stream = nullptr;
    ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
    const auto scale_then_copy = [&](int scale, int add) {
        return [&, scale, add] {
            launch(scale_add_kf, dztest::launch_config(2, 256, 0, stream), v.ptr, n, scale, add);
            EXPECT_EQ(cudaMemcpyAsync(copy.ptr, v.ptr, n * sizeof(int), cudaMemcpyDeviceToDevice, stream), cudaSuccess);
        };
    };
    cudaGraph_t first = captured(stream, scale_then_copy(2, 1));
    cudaGraphExec_t exec = nullptr;
    ASSERT_EQ(cudaGraphInstantiate(&exec, first, 0), cudaSuccess);
    cudaGraph_t second = captured(stream, scale_then_copy(3, 4));
    cudaGraphExecUpdateResultInfo info{};
    ASSERT_EQ(cudaGraphExecUpdate(exec, second, &info), cudaSuccess);
    EXPECT_EQ(info.result, cudaGraphExecUpdateSuccess);
    ASSERT_EQ(cudaGraphLaunch(exec, stream), cudaSuccess);  // 1 * 3 + 4
    ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
    std::vector<int> got;
    copy.read(got);
    EXPECT_EQ(got, std::vector<int>(n, 7));

    cudaGraph_t memset_first = captured(stream, [&] {
        EXPECT_EQ(cudaMemsetAsync(v.ptr, 0, n * sizeof(int), stream), cudaSuccess);
        EXPECT_EQ(cudaMemcpyAsync(copy.ptr, v.ptr, n * sizeof(int), cudaMemcpyDeviceToDevice, stream), cudaSuccess);
    });
    EXPECT_EQ(cudaGraphExecUpdate(exec, memset_first, &info), cudaErrorGraphExecUpdateFailure);
    EXPECT_EQ(info.result, cudaGraphExecUpdateErrorNodeTypeChanged);
    cudaGraphNode_t nodes[2] = {};
    std::size_t count = 2;
    ASSERT_EQ(cudaGraphGetNodes(memset_first, nodes, &count), cudaSuccess);
    EXPECT_EQ(info.errorNode, nodes[0]);
    cudaGraph_t longer = captured(stream, [&] {
        scale_then_copy(1, 0)();
        launch(negate_kf, dztest::launch_config(2, 256, 0, stream), v.ptr, n);
    });
    EXPECT_EQ(cudaGraphExecUpdate(exec, longer, &info), cudaErrorGraphExecUpdateFailure);
    EXPECT_EQ(info.result, cudaGraphExecUpdateErrorTopologyChanged);
    cudaGetLastError();

    // The refusals left the second graph's arguments: 7 * 3 + 4.
    ASSERT_EQ(cudaGraphLaunch(exec, stream), cudaSuccess);
    // A clone of the first graph: 25 * 2 + 1.
    cudaGraph_t clone = nullptr;
    ASSERT_EQ(cudaGraphClone(&clone, first), cudaSuccess);
    ASSERT_EQ(cudaGraphDestroy(first), cudaSuccess);  // the clone is its own
    cudaGraphExec_t clone_exec = nullptr;
    ASSERT_EQ(cudaGraphInstantiate(&clone_exec, clone, 0), cudaSuccess);
    ASSERT_EQ(cudaGraphLaunch(clone_exec, stream), cudaSuccess);
    ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
    copy.read(got);
    EXPECT_EQ(got, std::vector<int>(n, 51));

    // A kernel node may run another kernel: -51.
    cudaGraph_t negating = captured(stream, [&] {
        launch(negate_kf, dztest::launch_config(2, 256, 0, stream), v.ptr, n);
        EXPECT_EQ(cudaMemcpyAsync(copy.ptr, v.ptr, n * sizeof(int), cudaMemcpyDeviceToDevice, stream), cudaSuccess);
    });
    ASSERT_EQ(cudaGraphExecUpdate(exec, negating, &info), cudaSuccess);
    ASSERT_EQ(cudaGraphLaunch(exec, stream), cudaSuccess);
    ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
    copy.read(got);
    EXPECT_EQ(got, std::vector<int>(n, -51));

    // The graph as DOT.
    const std::string path = testing::TempDir() + "daziduza2_graph.dot";
    ASSERT_EQ(cudaGraphDebugDotPrint(clone, path.c_str(), 0), cudaSuccess);
    std::ifstream dot(path);
    std::stringstream text;
    text << dot.rdbuf();
    EXPECT_NE(text.str().find("digraph"), std::string::npos);
    std::remove(path.c_str());

    for (cudaGraphExec_t e : {exec, clone_exec}) cudaGraphExecDestroy(e);
    for (cudaGraph_t g : {second, memset_first, longer, clone, negating}) cudaGraphDestroy(g);
    cudaStreamDestroy(stream);
}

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

// The pattern libraries use around calls that must not be captured: swap in
// the relaxed mode, then swap the caller's back.
TEST(Graphs, ThreadCaptureModeSwapsAndRestores)
{
    DZ_REQUIRE_DEVICE();
    cudaStreamCaptureMode mode = cudaStreamCaptureModeRelaxed;
    ASSERT_EQ(cudaThreadExchangeStreamCaptureMode(&mode), cudaSuccess);
    EXPECT_EQ(mode, cudaStreamCaptureModeGlobal);  // the thread's default
    ASSERT_EQ(cudaThreadExchangeStreamCaptureMode(&mode), cudaSuccess);
    EXPECT_EQ(mode, cudaStreamCaptureModeRelaxed);
    EXPECT_EQ(cudaThreadExchangeStreamCaptureMode(nullptr), cudaErrorInvalidValue);
    cudaGetLastError();
}

}  // namespace
