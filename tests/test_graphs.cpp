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

// Each thread takes the element at its global index. Launches are rounded up to whole blocks, so
// the bound check idles the surplus: 4 blocks of 256 make 1024 threads, and for n = 1000 the last
// 24 do nothing. Scaling comes before adding, so two launches in the wrong order give a different
// result.
__global__ void scale_add_kf(int* v, int n, int scale, int add)
{
    const int i = int(blockIdx.x * blockDim.x + threadIdx.x);
    if (i < n) v[i] = v[i] * scale + add;
}

// Runs on the host when the stream or graph reaches it. The counter is a plain int, so the tests
// read it only after synchronizing.
void host_note(void* count) { ++*static_cast<int*>(count); }

// Captures five operations on one stream, checks that none of them has run, then launches the
// graph three times. Each launch reads what the one before left in `a`, so a lost, repeated or
// reordered step changes the final value.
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
    // Two copies, two kernels and the host function make one node each.
    EXPECT_EQ(nodes, 5u);

    // Nothing ran while it was captured.
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    std::vector<int> got;
    // `a` still holding 5 and no notes prove that capturing only recorded the calls; the
    // synchronize before it rules out work that was merely late.
    a.read(got);
    EXPECT_EQ(got, std::vector<int>(n, 5));
    EXPECT_EQ(notes, 0);

    cudaGraphExec_t exec = nullptr;
    ASSERT_EQ(cudaGraphInstantiate(&exec, graph, 0), cudaSuccess);
    // The expected value is carried along with the launches: 5 becomes 33, then 201, then 1209.
    int want = 5;
    for (int launch_count = 0; launch_count < 3; ++launch_count) {
        // The launches need no wait between them, because work given to the same stream runs in
        // the order it was given.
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
    // The same indexing as in scale_add_kf: threads past n leave the memory alone.
    const int i = int(blockIdx.x * blockDim.x + threadIdx.x);
    if (i < n) v[i] = -v[i];
}

// A graph of one scaling and one copy, captured with the given launch.
template <class Launches>
cudaGraph_t captured(cudaStream_t stream, Launches launches)
{
    // Uses EXPECT because the ASSERT macros return without a value and so cannot stand in a
    // function that returns one. The graph starts as null for the same reason: a capture that
    // fails to end still gives the caller a defined result. The callable must put its work on this
    // same stream, and the caller destroys the graph it gets.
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
    // Returns a callable and runs nothing yet; `captured` calls it between the begin and the end
    // of a capture. `scale` and `add` are copied into the inner lambda because the outer call's
    // parameters are gone by the time it runs, while the buffers and the stream outlive both.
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
    // The update replaces the arguments held by `exec` with those of `second`, matching node to
    // node: a kernel followed by a copy in both graphs.
    ASSERT_EQ(cudaGraphExecUpdate(exec, second, &info), cudaSuccess);
    EXPECT_EQ(info.result, cudaGraphExecUpdateSuccess);
    ASSERT_EQ(cudaGraphLaunch(exec, stream), cudaSuccess);  // 1 * 3 + 4
    ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
    std::vector<int> got;
    copy.read(got);
    EXPECT_EQ(got, std::vector<int>(n, 7));

    // Also two nodes in a chain, so the shape matches and only the kind of the first node, a
    // memset in place of a kernel, can cause the refusal.
    cudaGraph_t memset_first = captured(stream, [&] {
        EXPECT_EQ(cudaMemsetAsync(v.ptr, 0, n * sizeof(int), stream), cudaSuccess);
        EXPECT_EQ(cudaMemcpyAsync(copy.ptr, v.ptr, n * sizeof(int), cudaMemcpyDeviceToDevice, stream), cudaSuccess);
    });
    EXPECT_EQ(cudaGraphExecUpdate(exec, memset_first, &info), cudaErrorGraphExecUpdateFailure);
    EXPECT_EQ(info.result, cudaGraphExecUpdateErrorNodeTypeChanged);
    cudaGraphNode_t nodes[2] = {};
    // The count goes in as the capacity of `nodes` and comes back as the number written.
    std::size_t count = 2;
    ASSERT_EQ(cudaGraphGetNodes(memset_first, nodes, &count), cudaSuccess);
    // The node reported is one of the graph offered for the update, not one of the graph that
    // `exec` was made from.
    EXPECT_EQ(info.errorNode, nodes[0]);
    // The same kernel and copy with a third node behind them, so this time the number of nodes
    // differs.
    cudaGraph_t longer = captured(stream, [&] {
        scale_then_copy(1, 0)();
        launch(negate_kf, dztest::launch_config(2, 256, 0, stream), v.ptr, n);
    });
    EXPECT_EQ(cudaGraphExecUpdate(exec, longer, &info), cudaErrorGraphExecUpdateFailure);
    EXPECT_EQ(info.result, cudaGraphExecUpdateErrorTopologyChanged);
    // The refused updates leave an error pending, which is cleared so that it does not reach a
    // later check.
    cudaGetLastError();

    // The refusals left the second graph's arguments: 7 * 3 + 4.
    ASSERT_EQ(cudaGraphLaunch(exec, stream), cudaSuccess);
    // A clone of the first graph: 25 * 2 + 1.
    cudaGraph_t clone = nullptr;
    ASSERT_EQ(cudaGraphClone(&clone, first), cudaSuccess);
    // Destroyed before the clone is instantiated, so the clone could not work if it still leaned
    // on the original's nodes.
    ASSERT_EQ(cudaGraphDestroy(first), cudaSuccess);  // the clone is its own
    cudaGraphExec_t clone_exec = nullptr;
    ASSERT_EQ(cudaGraphInstantiate(&clone_exec, clone, 0), cudaSuccess);
    // Follows the launch of `exec` on the same stream, so it starts from the 25 which that launch
    // leaves in `v`. Both results are covered by the one synchronize below.
    ASSERT_EQ(cudaGraphLaunch(clone_exec, stream), cudaSuccess);
    ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
    copy.read(got);
    EXPECT_EQ(got, std::vector<int>(n, 51));

    // A kernel node may run another kernel: -51.
    cudaGraph_t negating = captured(stream, [&] {
        launch(negate_kf, dztest::launch_config(2, 256, 0, stream), v.ptr, n);
        EXPECT_EQ(cudaMemcpyAsync(copy.ptr, v.ptr, n * sizeof(int), cudaMemcpyDeviceToDevice, stream), cudaSuccess);
    });
    // Accepted although the function differs, since the node is a kernel in both graphs and the
    // copy after it is unchanged.
    ASSERT_EQ(cudaGraphExecUpdate(exec, negating, &info), cudaSuccess);
    ASSERT_EQ(cudaGraphLaunch(exec, stream), cudaSuccess);
    ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
    copy.read(got);
    EXPECT_EQ(got, std::vector<int>(n, -51));

    // The graph as DOT.
    const std::string path = testing::TempDir() + "daziduza2_graph.dot";
    // Prints the clone because `first` has been destroyed by now.
    ASSERT_EQ(cudaGraphDebugDotPrint(clone, path.c_str(), 0), cudaSuccess);
    std::ifstream dot(path);
    std::stringstream text;
    text << dot.rdbuf();
    EXPECT_NE(text.str().find("digraph"), std::string::npos);
    std::remove(path.c_str());

    for (cudaGraphExec_t e : {exec, clone_exec}) cudaGraphExecDestroy(e);
    // `first` is missing from this list because it was destroyed right after it was cloned.
    for (cudaGraph_t g : {second, memset_first, longer, clone, negating}) cudaGraphDestroy(g);
    cudaStreamDestroy(stream);
}

// Forks a capture from one stream to another and joins it again through two events, then launches
// the graph twice. The branches work on separate buffers, so either may run first without changing
// the result.
TEST(Graphs, StreamsForkAndJoinThroughEvents)
{
    DZ_REQUIRE_DEVICE();
    const int n = 300;
    dztest::device_buffer<int> a(std::vector<int>(n, 1)), b(std::vector<int>(n, 10));
    cudaStream_t origin = nullptr, side = nullptr;
    cudaEvent_t fork = nullptr, join = nullptr;
    ASSERT_EQ(cudaStreamCreate(&origin), cudaSuccess);
    ASSERT_EQ(cudaStreamCreate(&side), cudaSuccess);
    // The events serve only to order work, so timing is switched off.
    ASSERT_EQ(cudaEventCreateWithFlags(&fork, cudaEventDisableTiming), cudaSuccess);
    ASSERT_EQ(cudaEventCreateWithFlags(&join, cudaEventDisableTiming), cudaSuccess);

    ASSERT_EQ(cudaStreamBeginCapture(origin, cudaStreamCaptureModeGlobal), cudaSuccess);
    // Recorded inside the capture, the event marks a point in the graph being built. The wait on
    // the next line ties `side` to that point, which is what brings it into the capture without a
    // begin call of its own.
    ASSERT_EQ(cudaEventRecord(fork, origin), cudaSuccess);
    ASSERT_EQ(cudaStreamWaitEvent(side, fork, 0), cudaSuccess);
    cudaStreamCaptureStatus status = cudaStreamCaptureStatusNone;
    unsigned long long origin_id = 0, side_id = 0;
    ASSERT_EQ(cudaStreamGetCaptureInfo(origin, &status, &origin_id), cudaSuccess);
    ASSERT_EQ(cudaStreamGetCaptureInfo(side, &status, &side_id), cudaSuccess);
    EXPECT_EQ(status, cudaStreamCaptureStatusActive);
    // Equal ids show that both streams feed one capture and not two that happen to be active
    // together.
    EXPECT_EQ(side_id, origin_id);
    launch(scale_add_kf, dztest::launch_config(2, 256, 0, origin), a.ptr, n, 7, 0);
    launch(scale_add_kf, dztest::launch_config(2, 256, 0, side), b.ptr, n, 1, 5);
    // The way back: `origin` waits for the work of `side`, so that branch is joined before the
    // capture ends. Ending it with `side` still unjoined would be an error.
    ASSERT_EQ(cudaEventRecord(join, side), cudaSuccess);
    ASSERT_EQ(cudaStreamWaitEvent(origin, join, 0), cudaSuccess);
    cudaGraph_t graph = nullptr;
    ASSERT_EQ(cudaStreamEndCapture(origin, &graph), cudaSuccess);
    // Ending the capture on `origin` ends it for `side` too, which never gets an end call.
    ASSERT_EQ(cudaStreamIsCapturing(side, &status), cudaSuccess);
    EXPECT_EQ(status, cudaStreamCaptureStatusNone);

    cudaGraphExec_t exec = nullptr;
    ASSERT_EQ(cudaGraphInstantiate(&exec, graph, 0), cudaSuccess);
    ASSERT_EQ(cudaGraphLaunch(exec, origin), cudaSuccess);
    // Two launches apply each branch twice: 1 * 7 * 7 is 49, and 10 + 5 + 5 is 20.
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
    // Refused before any capture starts, so there is nothing to end here, only an error to clear.
    EXPECT_EQ(cudaStreamBeginCapture(nullptr, cudaStreamCaptureModeGlobal), cudaErrorStreamCaptureUnsupported);
    cudaGetLastError();
    cudaStream_t stream = nullptr;
    ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
    dztest::device_buffer<int> a(std::vector<int>(64, 3));
    ASSERT_EQ(cudaStreamBeginCapture(stream, cudaStreamCaptureModeGlobal), cudaSuccess);
    launch(scale_add_kf, dztest::launch_config(1, 64, 0, stream), a.ptr, 64, 2, 0);
    // Waiting could not finish, as the captured work does not run until a graph is launched. The
    // refusal also spoils the capture, which the status below shows.
    EXPECT_EQ(cudaStreamSynchronize(stream), cudaErrorStreamCaptureUnsupported);
    cudaStreamCaptureStatus status = cudaStreamCaptureStatusNone;
    ASSERT_EQ(cudaStreamIsCapturing(stream, &status), cudaSuccess);
    EXPECT_EQ(status, cudaStreamCaptureStatusInvalidated);
    // Starts as a non-null value that is no graph, so the null found below must have been written
    // by cudaStreamEndCapture. The value is never used as a graph.
    cudaGraph_t graph = reinterpret_cast<cudaGraph_t>(&status);
    // An invalidated capture must still be ended; that returns the stream to normal use.
    EXPECT_EQ(cudaStreamEndCapture(stream, &graph), cudaErrorStreamCaptureInvalidated);
    EXPECT_EQ(graph, nullptr);
    cudaGetLastError();
    // Nothing of the invalidated capture ran, and the stream works again.
    ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
    std::vector<int> got;
    a.read(got);
    // A launch that had run would have left 6, from 3 * 2.
    EXPECT_EQ(got, std::vector<int>(64, 3));
    EXPECT_EQ(cudaStreamDestroy(stream), cudaSuccess);
}

// The pattern libraries use around calls that must not be captured: swap in
// the relaxed mode, then swap the caller's back.
TEST(Graphs, ThreadCaptureModeSwapsAndRestores)
{
    DZ_REQUIRE_DEVICE();
    // The variable works both ways: it passes in the mode to set and comes back holding the mode
    // that was replaced.
    cudaStreamCaptureMode mode = cudaStreamCaptureModeRelaxed;
    ASSERT_EQ(cudaThreadExchangeStreamCaptureMode(&mode), cudaSuccess);
    EXPECT_EQ(mode, cudaStreamCaptureModeGlobal);  // the thread's default
    // `mode` now holds the thread's earlier mode, so this second exchange restores it. Getting
    // Relaxed back proves that the first exchange took effect. Without the restore, later tests on
    // this thread would run in the relaxed mode.
    ASSERT_EQ(cudaThreadExchangeStreamCaptureMode(&mode), cudaSuccess);
    EXPECT_EQ(mode, cudaStreamCaptureModeRelaxed);
    EXPECT_EQ(cudaThreadExchangeStreamCaptureMode(nullptr), cudaErrorInvalidValue);
    cudaGetLastError();
}

// A kernel as a kernel node's function: CUDA takes its address as void*;
// the cpu backend must also learn its parameter types, which kernel_handle
// records (a rewritten .cu gets it from `params.func = (void*)kernel;`).
template <class... Params>
void* node_function(void (*kernel)(Params...))
{
#if defined(DAZIDUZA2_BACKEND_CUDA)
    return reinterpret_cast<void*>(kernel);
#else
    return daziduza2_cpu::kernel_handle(kernel);
#endif
}

// Holds the arguments of scale_add_kf together with the pointer array that a kernel node wants, in
// the kernel's parameter order. `args` points at this object's own members, so use the object
// where it was made: the pointers in a copy would still lead to the first object. It has to stay
// alive until the call that takes its params has returned.
struct ScaleAdd {
    int* v;
    int n, scale, add;
    void* args[4] = {&v, &n, &scale, &add};
    cudaKernelNodeParams params()
    {
        cudaKernelNodeParams p{};
        p.func = node_function(scale_add_kf);
        // 2 blocks of 128 threads reach 256 elements, the largest n these tests use; the kernel's
        // own bound check covers smaller ones.
        p.gridDim = dim3(2);
        p.blockDim = dim3(128);
        // Only the address of the array is stored, so a member changed before the params are used
        // changes what the node receives.
        p.kernelParams = args;
        return p;
    }
};

// Asks twice: with a null array for the number of nodes, then with a vector of that size for the
// nodes themselves.
std::vector<cudaGraphNode_t> all_nodes(cudaGraph_t graph)
{
    std::size_t count = 0;
    EXPECT_EQ(cudaGraphGetNodes(graph, nullptr, &count), cudaSuccess);
    std::vector<cudaGraphNode_t> nodes(count);
    EXPECT_EQ(cudaGraphGetNodes(graph, nodes.data(), &count), cudaSuccess);
    return nodes;
}

std::size_t edge_count(cudaGraph_t graph)
{
    std::size_t count = 0;
    // With null arrays the call only reports how many edges there are.
    EXPECT_EQ(cudaGraphGetEdges(graph, nullptr, nullptr, nullptr, &count), cudaSuccess);
    return count;
}

// fill, then scale, then add, although add was added before scale and
// only a later edge puts it after: (2 * 3) + 1, where the order of adding
// would give (2 + 1) * 3. A child graph copies the result; a host node and
// an empty node join the branches.
TEST(GraphNodes, RunInAnOrderThatKeepsEveryDependency)
{
    DZ_REQUIRE_DEVICE();
    const int n = 256;
    dztest::device_buffer<int> v(n), w(std::vector<int>(n, 0));
    cudaGraph_t graph = nullptr, child = nullptr;
    ASSERT_EQ(cudaGraphCreate(&graph, 0), cudaSuccess);
    ASSERT_EQ(cudaGraphCreate(&child, 0), cudaSuccess);

    cudaGraphNode_t fill = nullptr, add = nullptr, scale = nullptr, note = nullptr, copy = nullptr, join = nullptr;
    // Destination, pitch, value, element size, width and height: one row of n four-byte elements
    // set to 2. A single row needs no pitch.
    const cudaMemsetParams twos{v.ptr, 0, 2, 4, std::size_t(n), 1};
    ASSERT_EQ(cudaGraphAddMemsetNode(&fill, graph, nullptr, 0, &twos), cudaSuccess);
    ScaleAdd plus_one{v.ptr, n, 1, 1}, times_three{v.ptr, n, 3, 0};
    const cudaKernelNodeParams plus_one_params = plus_one.params(), times_three_params = times_three.params();
    // At this point add depends on fill alone; the edge that puts it behind scale comes two lines
    // later.
    ASSERT_EQ(cudaGraphAddKernelNode(&add, graph, &fill, 1, &plus_one_params), cudaSuccess);
    ASSERT_EQ(cudaGraphAddKernelNode(&scale, graph, &fill, 1, &times_three_params), cudaSuccess);
    ASSERT_EQ(cudaGraphAddDependencies(graph, &scale, &add, nullptr, 1), cudaSuccess);
    int notes = 0;
    const cudaHostNodeParams noting{host_note, &notes};
    ASSERT_EQ(cudaGraphAddHostNode(&note, graph, &add, 1, &noting), cudaSuccess);
    cudaGraphNode_t inner = nullptr;
    // The child holds a single copy from `v` to `w`. In the parent it stands as one node, which
    // runs only after add.
    ASSERT_EQ(cudaGraphAddMemcpyNode1D(&inner, child, nullptr, 0, w.ptr, v.ptr, n * sizeof(int), cudaMemcpyDeviceToDevice),
              cudaSuccess);
    ASSERT_EQ(cudaGraphAddChildGraphNode(&copy, graph, &add, 1, child), cudaSuccess);
    const cudaGraphNode_t branches[] = {note, copy};
    ASSERT_EQ(cudaGraphAddEmptyNode(&join, graph, branches, 2), cudaSuccess);

    // The graph's shape.
    std::size_t count = 0;
    ASSERT_EQ(cudaGraphGetRootNodes(graph, nullptr, &count), cudaSuccess);
    EXPECT_EQ(count, 1u);
    // fill to add, fill to scale, scale to add, add to note, add to copy, note to join and copy to
    // join.
    EXPECT_EQ(edge_count(graph), 7u);
    cudaGraphNode_t found[4] = {};
    // Set again before each query, because the call overwrites the capacity with the number of
    // nodes it found.
    count = 4;
    ASSERT_EQ(cudaGraphNodeGetDependencies(add, found, nullptr, &count), cudaSuccess);
    EXPECT_EQ(count, 2u);
    // The dependencies come back in the order their edges were added: fill with the node itself,
    // scale later.
    EXPECT_EQ(found[0], fill);
    EXPECT_EQ(found[1], scale);
    count = 4;
    ASSERT_EQ(cudaGraphNodeGetDependentNodes(add, found, nullptr, &count), cudaSuccess);
    EXPECT_EQ(count, 2u);
    cudaGraphNodeType type = cudaGraphNodeTypeEmpty;
    ASSERT_EQ(cudaGraphNodeGetType(copy, &type), cudaSuccess);
    EXPECT_EQ(type, cudaGraphNodeTypeGraph);
    // The node keeps its own copy of the arguments.
    times_three.scale = 100;
    // Changing `times_three` after its node was added must not reach the node. Index 2 of the
    // arguments is the scale, and it still reads 3.
    cudaKernelNodeParams kept{};
    ASSERT_EQ(cudaGraphKernelNodeGetParams(scale, &kept), cudaSuccess);
    EXPECT_EQ(kept.func, times_three_params.func);
    EXPECT_EQ(*static_cast<int*>(kept.kernelParams[2]), 3);

    cudaGraphExec_t exec = nullptr;
    ASSERT_EQ(cudaGraphInstantiate(&exec, graph, 0), cudaSuccess);
    // The fill runs first in each launch, so both give 2 * 3 + 1 = 7. If `v` were not refilled,
    // the second launch would give 7 * 3 + 1 = 22.
    for (int launch_number = 0; launch_number < 2; ++launch_number) {
        ASSERT_EQ(cudaGraphLaunch(exec, nullptr), cudaSuccess);
        ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
        EXPECT_EQ(dztest::read_back(w), std::vector<int>(n, 7));
    }
    EXPECT_EQ(notes, 2);

    // The instantiated graph's scale takes 5; the graph's own node keeps 3.
    ScaleAdd times_five{v.ptr, n, 5, 0};
    const cudaKernelNodeParams times_five_params = times_five.params();
    // The node is named by its handle in the graph, although the change applies only to `exec`.
    // With it a launch gives 2 * 5 + 1 = 11.
    ASSERT_EQ(cudaGraphExecKernelNodeSetParams(exec, scale, &times_five_params), cudaSuccess);
    ASSERT_EQ(cudaGraphLaunch(exec, nullptr), cudaSuccess);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    EXPECT_EQ(dztest::read_back(w), std::vector<int>(n, 11));
    ASSERT_EQ(cudaGraphKernelNodeGetParams(scale, &kept), cudaSuccess);
    EXPECT_EQ(*static_cast<int*>(kept.kernelParams[2]), 3);

    // Removing the later edge and the node gives the order of adding back.
    ASSERT_EQ(cudaGraphRemoveDependencies(graph, &scale, &add, nullptr, 1), cudaSuccess);
    EXPECT_EQ(edge_count(graph), 6u);
    ASSERT_EQ(cudaGraphDestroyNode(scale), cudaSuccess);
    // Destroying a node takes its remaining edges with it, here the one from fill to scale.
    EXPECT_EQ(edge_count(graph), 5u);

    cudaGraphExecDestroy(exec);
    cudaGraphDestroy(child);
    cudaGraphDestroy(graph);
}

// Elements of 2 bytes in rows of 5, 16 bytes apart: each row's last 6 bytes
// keep their value.
TEST(GraphNodes, MemsetNodesFillRowsOfElements)
{
    DZ_REQUIRE_DEVICE();
    // 24 elements of 2 bytes are 3 rows of 16 bytes, so a row starts at each eighth element.
    dztest::device_buffer<unsigned short> rows(std::vector<unsigned short>(24, 7));
    cudaGraph_t graph = nullptr;
    ASSERT_EQ(cudaGraphCreate(&graph, 0), cudaSuccess);
    cudaGraphNode_t node = nullptr;
    // The pitch of 16 is in bytes, while the width of 5 counts elements: 10 bytes are written in
    // each row and 6 are left.
    const cudaMemsetParams params{rows.ptr, 16, 0xabcd, 2, 5, 3};
    ASSERT_EQ(cudaGraphAddMemsetNode(&node, graph, nullptr, 0, &params), cudaSuccess);
    cudaGraphExec_t exec = nullptr;
    ASSERT_EQ(cudaGraphInstantiate(&exec, graph, 0), cudaSuccess);
    ASSERT_EQ(cudaGraphLaunch(exec, nullptr), cudaSuccess);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    // Built on the host with the same step of 8 elements per row; the last 3 of each row stay 7,
    // which shows that the fill respects the gap.
    std::vector<unsigned short> expected(24, 7);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 5; ++c) expected[std::size_t(r * 8 + c)] = 0xabcd;
    EXPECT_EQ(dztest::read_back(rows), expected);
    cudaMemsetParams kept{};
    ASSERT_EQ(cudaGraphMemsetNodeGetParams(node, &kept), cudaSuccess);
    EXPECT_EQ(kept.pitch, 16u);
    EXPECT_EQ(kept.height, 3u);
    cudaGraphExecDestroy(exec);
    cudaGraphDestroy(graph);
}

// A box of 3 rows of 4 ints from a host array into pitched device memory
// (rows 64 bytes apart, at row 1, byte 8), and the device rows back into a
// packed host array; the instantiated graph then takes a box at row 0.
TEST(GraphNodes, CopyNodesTakePitchedBoxes)
{
    DZ_REQUIRE_DEVICE();
    // Numbered from 100 in 4 rows of 5, so each value tells its place: row r, column c holds 100 +
    // 5 * r + c.
    std::vector<int> source(20);
    for (int i = 0; i < 20; ++i) source[std::size_t(i)] = 100 + i;
    void* pitched = nullptr;
    std::size_t pitch = 0;
    // The pitch is chosen by the runtime and may exceed the 64 bytes asked for, so the code below
    // uses the returned value.
    ASSERT_EQ(cudaMallocPitch(&pitched, &pitch, 64, 5), cudaSuccess);
    ASSERT_EQ(cudaMemset(pitched, 0, pitch * 5), cudaSuccess);
    std::vector<int> back(12, -1);

    cudaMemcpy3DParms in{};
    in.srcPtr = make_cudaPitchedPtr(source.data(), 5 * sizeof(int), 5, 4);  // rows of 5 ints
    in.dstPtr = make_cudaPitchedPtr(pitched, pitch, 64, 5);
    // The x position is in bytes, so 8 skips two ints, and y = 1 skips the first row.
    in.dstPos = make_cudaPos(8, 1, 0);
    // Width is in bytes too, as plain memory and no array is involved. The depth must be 1: a zero
    // in any direction would make the box empty.
    in.extent = make_cudaExtent(4 * sizeof(int), 3, 1);
    in.kind = cudaMemcpyHostToDevice;
    cudaMemcpy3DParms out{};
    // Reads back exactly the box that `in` writes, so the result shows both copies and any mistake
    // in position shows up in `back`.
    out.srcPtr = in.dstPtr;
    out.srcPos = in.dstPos;
    out.dstPtr = make_cudaPitchedPtr(back.data(), 4 * sizeof(int), 4, 3);
    out.extent = in.extent;
    out.kind = cudaMemcpyDeviceToHost;

    cudaGraph_t graph = nullptr;
    ASSERT_EQ(cudaGraphCreate(&graph, 0), cudaSuccess);
    cudaGraphNode_t copy_in = nullptr, copy_out = nullptr;
    ASSERT_EQ(cudaGraphAddMemcpyNode(&copy_in, graph, nullptr, 0, &in), cudaSuccess);
    // Without the dependency on copy_in the read could run before the write.
    ASSERT_EQ(cudaGraphAddMemcpyNode(&copy_out, graph, &copy_in, 1, &out), cudaSuccess);
    cudaMemcpy3DParms kept{};
    ASSERT_EQ(cudaGraphMemcpyNodeGetParams(copy_in, &kept), cudaSuccess);
    EXPECT_EQ(kept.dstPos.y, 1u);
    EXPECT_EQ(kept.extent.height, 3u);
    cudaGraphExec_t exec = nullptr;
    ASSERT_EQ(cudaGraphInstantiate(&exec, graph, 0), cudaSuccess);
    ASSERT_EQ(cudaGraphLaunch(exec, nullptr), cudaSuccess);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    // The fifth int of each source row, 104 and 109 for the first two, lies outside the 4-int box
    // and is skipped.
    EXPECT_EQ(back, std::vector<int>({100, 101, 102, 103, 105, 106, 107, 108, 110, 111, 112, 113}));
    // Starts at -1, so the zeros must come from the device. 16 ints are the first 64 bytes of row
    // 0.
    std::vector<int> row0(16, -1);
    ASSERT_EQ(cudaMemcpy(row0.data(), pitched, 64, cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(row0, std::vector<int>(16, 0));  // row 0 untouched

    // The instantiated graph copies the source's rows 1 to 3 instead.
    cudaMemcpy3DParms later = in;
    later.srcPos = make_cudaPos(0, 1, 0);
    ASSERT_EQ(cudaGraphExecMemcpyNodeSetParams(exec, copy_in, &later), cudaSuccess);
    ASSERT_EQ(cudaGraphLaunch(exec, nullptr), cudaSuccess);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    EXPECT_EQ(back, std::vector<int>({105, 106, 107, 108, 110, 111, 112, 113, 115, 116, 117, 118}));

    // A box past the pitch, and a 1D node's parameters in the 3D form.
    cudaMemcpy3DParms wide = in;
    // The box is 16 bytes wide, so starting 8 bytes before the end of a row it would run 8 bytes
    // past the pitch.
    wide.dstPos = make_cudaPos(pitch - 8, 0, 0);
    cudaGraphNode_t refused = nullptr, linear = nullptr;
    EXPECT_EQ(cudaGraphAddMemcpyNode(&refused, graph, nullptr, 0, &wide), cudaErrorInvalidValue);
    cudaGetLastError();
    // Added after `exec` was instantiated, so it belongs to the graph alone and is never launched
    // here.
    ASSERT_EQ(cudaGraphAddMemcpyNode1D(&linear, graph, nullptr, 0, pitched, source.data(), 12, cudaMemcpyHostToDevice),
              cudaSuccess);
    ASSERT_EQ(cudaGraphMemcpyNodeGetParams(linear, &kept), cudaSuccess);
    // A linear copy reads back as a box whose width is its byte count.
    EXPECT_EQ(kept.extent.width, 12u);
    EXPECT_EQ(kept.dstPtr.ptr, pitched);
    cudaGraphExecDestroy(exec);
    cudaGraphDestroy(graph);
    cudaFree(pitched);
}

// An instantiated graph takes the parameters of a graph with the same nodes
// and edges; after that its nodes still answer to the first graph's handles.
// One edge less is another topology, though the work is the same.
TEST(GraphNodes, UpdatesNeedTheSameNodesAndEdges)
{
    DZ_REQUIRE_DEVICE();
    const int n = 256;
    dztest::device_buffer<int> v(std::vector<int>(n, 1));
    // Builds an empty node and a kernel node, with an edge between them only when `chained` is
    // set. `scaling` dies when the lambda returns, which works because the kernel node keeps its
    // own copy of the arguments.
    const auto build = [&](int scale, bool chained, cudaGraphNode_t* kernel) {
        cudaGraph_t graph = nullptr;
        EXPECT_EQ(cudaGraphCreate(&graph, 0), cudaSuccess);
        cudaGraphNode_t first = nullptr;
        EXPECT_EQ(cudaGraphAddEmptyNode(&first, graph, nullptr, 0), cudaSuccess);
        ScaleAdd scaling{v.ptr, n, scale, 0};
        const cudaKernelNodeParams params = scaling.params();
        EXPECT_EQ(cudaGraphAddKernelNode(kernel, graph, chained ? &first : nullptr, chained ? 1 : 0, &params), cudaSuccess);
        return graph;
    };
    cudaGraphNode_t first_kernel = nullptr, second_kernel = nullptr, loose_kernel = nullptr;
    cudaGraph_t first = build(2, true, &first_kernel), second = build(3, true, &second_kernel),
                loose = build(5, false, &loose_kernel);
    cudaGraphExec_t exec = nullptr;
    ASSERT_EQ(cudaGraphInstantiate(&exec, first, 0), cudaSuccess);
    cudaGraphExecUpdateResultInfo info{};
    // Both graphs have two nodes of the same kinds, but `loose` has no edge where `first` has one.
    EXPECT_EQ(cudaGraphExecUpdate(exec, loose, &info), cudaErrorGraphExecUpdateFailure);
    EXPECT_EQ(info.result, cudaGraphExecUpdateErrorTopologyChanged);
    EXPECT_EQ(info.errorNode, loose_kernel);
    // The refused update changed nothing, so `exec` is still fit to take this one. `v` has not
    // been touched so far.
    ASSERT_EQ(cudaGraphExecUpdate(exec, second, &info), cudaSuccess);
    ASSERT_EQ(cudaGraphLaunch(exec, nullptr), cudaSuccess);  // 1 * 3
    ScaleAdd by_seven{v.ptr, n, 7, 0};
    const cudaKernelNodeParams seven = by_seven.params();
    // `exec` now has the arguments of `second`, yet the handle that reaches its kernel is
    // first_kernel, from the graph it was instantiated from.
    ASSERT_EQ(cudaGraphExecKernelNodeSetParams(exec, first_kernel, &seven), cudaSuccess);
    ASSERT_EQ(cudaGraphLaunch(exec, nullptr), cudaSuccess);  // 3 * 7
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    EXPECT_EQ(dztest::read_back(v), std::vector<int>(n, 21));
    cudaGetLastError();
    cudaGraphExecDestroy(exec);
    for (cudaGraph_t g : {first, second, loose}) cudaGraphDestroy(g);
}

// Offers nodes and edges that must be turned down and checks that the graph and the output handle
// stay unchanged. `graph` starts with one edge, from `a` to `b`, and `elsewhere` belongs to
// another graph.
TEST(GraphNodes, RefuseNodesAndEdgesTheyCannotTake)
{
    DZ_REQUIRE_DEVICE();
    dztest::device_buffer<int> v(64);
    cudaGraph_t graph = nullptr, other = nullptr;
    ASSERT_EQ(cudaGraphCreate(&graph, 0), cudaSuccess);
    ASSERT_EQ(cudaGraphCreate(&other, 0), cudaSuccess);
    cudaGraphNode_t a = nullptr, b = nullptr, elsewhere = nullptr, refused = nullptr;
    ASSERT_EQ(cudaGraphAddEmptyNode(&a, graph, nullptr, 0), cudaSuccess);
    ASSERT_EQ(cudaGraphAddEmptyNode(&b, graph, &a, 1), cudaSuccess);
    ASSERT_EQ(cudaGraphAddEmptyNode(&elsewhere, other, nullptr, 0), cudaSuccess);

    // A function that is not a kernel; an element of 3 bytes; a dependency
    // on another graph's node.
    ScaleAdd kernel{v.ptr, 64, 1, 0};
    cudaKernelNodeParams params = kernel.params();
    // Everything else in the params is valid, so the host function's address is the only reason
    // for the refusal.
    params.func = reinterpret_cast<void*>(&host_note);
    EXPECT_EQ(cudaGraphAddKernelNode(&refused, graph, nullptr, 0, &params), cudaErrorInvalidDeviceFunction);
    // The fourth value is the element size; a memset node takes 1, 2 or 4 bytes.
    const cudaMemsetParams threes{v.ptr, 0, 1, 3, 4, 1};
    EXPECT_EQ(cudaGraphAddMemsetNode(&refused, graph, nullptr, 0, &threes), cudaErrorInvalidValue);
    EXPECT_EQ(cudaGraphAddEmptyNode(&refused, graph, &elsewhere, 1), cudaErrorInvalidValue);
    // A single check covers the three calls above, since any one of them writing the handle would
    // have left it non-null.
    EXPECT_EQ(refused, nullptr);
#if !defined(DAZIDUZA2_BACKEND_CUDA)
    // The stand-in's choices: an edge that closes a cycle or is there
    // already adds nothing; edge data and `extra` are not supported.
    EXPECT_EQ(cudaGraphAddDependencies(graph, &b, &a, nullptr, 1), cudaErrorInvalidValue);
    // The edge from `a` to `b` has been there since `b` was added.
    EXPECT_EQ(cudaGraphAddDependencies(graph, &a, &b, nullptr, 1), cudaErrorInvalidValue);
    // Two pairs in one call: `a` to a node of the other graph, and `b` to `a`, which would close a
    // cycle. The edge count of 1 below confirms that neither was added.
    const cudaGraphNode_t from[] = {a, b}, to[] = {elsewhere, a};
    EXPECT_EQ(cudaGraphAddDependencies(graph, from, to, nullptr, 2), cudaErrorInvalidValue);
    EXPECT_EQ(edge_count(graph), 1u);
    cudaGraphEdgeData programmatic{};
    programmatic.type = cudaGraphDependencyTypeProgrammatic;
    cudaGraphNode_t c = nullptr;
    ASSERT_EQ(cudaGraphAddEmptyNode(&c, graph, nullptr, 0), cudaSuccess);
    // `c` is new and unconnected, so the edge itself would be allowed; only the edge data stands
    // in the way.
    EXPECT_EQ(cudaGraphAddDependencies(graph, &b, &c, &programmatic, 1), cudaErrorNotSupported);
    // The params are rebuilt before each case so that the defect of the one before does not carry
    // over.
    params = kernel.params();
    void* extra[] = {nullptr};
    params.extra = extra;
    EXPECT_EQ(cudaGraphAddKernelNode(&refused, graph, nullptr, 0, &params), cudaErrorNotSupported);
    params = kernel.params();
    params.blockDim = dim3(2048);
    EXPECT_EQ(cudaGraphAddKernelNode(&refused, graph, nullptr, 0, &params), cudaErrorInvalidConfiguration);
#endif
    cudaGetLastError();
    cudaGraphDestroy(other);
    cudaGraphDestroy(graph);
}

// Adds to what `to` already holds, so the total records how many launches have contributed.
__global__ void add_into_kf(const int* from, int* to, int n)
{
    const int i = int(blockIdx.x * blockDim.x + threadIdx.x);
    if (i < n) to[i] += from[i];
}

unsigned long long graph_bytes_held()
{
    // Starts with all bits set, so a failed query cannot pass for zero bytes held.
    unsigned long long bytes = ~0ull;
    EXPECT_EQ(cudaDeviceGetGraphMemAttribute(0, cudaGraphMemAttrUsedMemCurrent, &bytes), cudaSuccess);
    return bytes;
}

// cudaMallocAsync and cudaFreeAsync in a capture: the scratch buffer keeps
// its address for every launch, and goes with the graph.
TEST(GraphAllocations, ACapturedScratchBufferServesEveryLaunch)
{
    DZ_REQUIRE_DEVICE();
    const int n = 500;
    dztest::device_buffer<int> total(std::vector<int>(n, 0));
    cudaStream_t stream = nullptr;
    ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
    // The later checks compare with this figure, so graph memory held from before the test does
    // not matter.
    const unsigned long long before = graph_bytes_held();
    int* scratch = nullptr;
    cudaGraph_t graph = captured(stream, [&] {
        // The address is handed out during the capture, though nothing has been allocated by a
        // launch yet; the calls below need it to record their arguments. An ASSERT in here leaves
        // only the lambda, so `scratch` is checked again after the capture.
        ASSERT_EQ(cudaMallocAsync(reinterpret_cast<void**>(&scratch), n * sizeof(int), stream), cudaSuccess);
        ASSERT_EQ(cudaMemsetAsync(scratch, 0, n * sizeof(int), stream), cudaSuccess);
        // After the memset this leaves 3 in each element: 0 * 1 + 3.
        launch(scale_add_kf, dztest::launch_config(2, 256, 0, stream), scratch, n, 1, 3);
        launch(add_into_kf, dztest::launch_config(2, 256, 0, stream), static_cast<const int*>(scratch), total.ptr, n);
        // Captured as a node as well. Because the graph frees its own allocation, it can be
        // launched again without the program doing anything in between.
        ASSERT_EQ(cudaFreeAsync(scratch, stream), cudaSuccess);
    });
    ASSERT_NE(graph, nullptr);
    ASSERT_NE(scratch, nullptr);
    // 500 ints, 2000 bytes with 4-byte ints, are counted as soon as the graph exists, before it is
    // launched.
    EXPECT_EQ(graph_bytes_held(), before + n * sizeof(int));
    std::vector<cudaGraphNodeType> types;
    for (cudaGraphNode_t node : all_nodes(graph)) {
        cudaGraphNodeType type{};
        ASSERT_EQ(cudaGraphNodeGetType(node, &type), cudaSuccess);
        types.push_back(type);
    }
    const std::vector<cudaGraphNodeType> expected_types = {cudaGraphNodeTypeMemAlloc, cudaGraphNodeTypeMemset,
        cudaGraphNodeTypeKernel, cudaGraphNodeTypeKernel, cudaGraphNodeTypeMemFree};
    EXPECT_EQ(types, expected_types);
    cudaMemAllocNodeParams params{};
    ASSERT_EQ(cudaGraphMemAllocNodeGetParams(all_nodes(graph)[0], &params), cudaSuccess);
    // The allocation node reports the same address the captured call returned.
    EXPECT_EQ(params.dptr, scratch);
    EXPECT_EQ(params.bytesize, n * sizeof(int));

    cudaGraphExec_t exec = nullptr;
    ASSERT_EQ(cudaGraphInstantiate(&exec, graph, 0), cudaSuccess);
    for (int k = 0; k < 3; ++k) ASSERT_EQ(cudaGraphLaunch(exec, stream), cudaSuccess) << k;
    ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
    // Three launches add 3 each. The memset in the graph matters here: without it the scratch
    // values left by one launch could grow in the next.
    EXPECT_EQ(dztest::read_back(total), std::vector<int>(n, 9));

    // A graph with memory nodes cannot be a child graph.
    cudaGraph_t parent = nullptr;
    cudaGraphNode_t child = nullptr;
    ASSERT_EQ(cudaGraphCreate(&parent, 0), cudaSuccess);
    EXPECT_EQ(cudaGraphAddChildGraphNode(&child, parent, nullptr, 0, graph), cudaErrorNotSupported);
    cudaGetLastError();
    cudaGraphDestroy(parent);

    ASSERT_EQ(cudaGraphExecDestroy(exec), cudaSuccess);
    ASSERT_EQ(cudaGraphDestroy(graph), cudaSuccess);
    // The instantiated graph and the graph both hold the memory, so the count returns to its start
    // only when the two are gone.
    EXPECT_EQ(graph_bytes_held(), before);
#if !defined(DAZIDUZA2_BACKEND_CUDA)
    EXPECT_FALSE(daziduza2_cpu::is_device_range(scratch, 4)) << "released with its last graph";
#endif
    cudaStreamDestroy(stream);
}

// An allocation the graph does not free is live after a launch: the
// program reads and frees it, a launch before that is refused unless the
// graph frees on launch, and once its graphs are gone it is the program's.
TEST(GraphAllocations, AnUnfreedAllocationIsLiveUntilTheProgramFreesIt)
{
    DZ_REQUIRE_DEVICE();
    const int n = 64;
    cudaStream_t stream = nullptr;
    ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
    int* out = nullptr;
    // No free is captured, so the allocation outlives the launch that makes it.
    cudaGraph_t graph = captured(stream, [&] {
        ASSERT_EQ(cudaMallocAsync(reinterpret_cast<void**>(&out), n * sizeof(int), stream), cudaSuccess);
        ASSERT_EQ(cudaMemsetAsync(out, 0, n * sizeof(int), stream), cudaSuccess);
        launch(scale_add_kf, dztest::launch_config(1, 64, 0, stream), out, n, 1, 7);
    });
    cudaGraphExec_t exec = nullptr, auto_free = nullptr;
    ASSERT_EQ(cudaGraphInstantiate(&exec, graph, 0), cudaSuccess);
    // Made from the same graph, so both instantiated graphs allocate at the address in `out`.
    ASSERT_EQ(cudaGraphInstantiate(&auto_free, graph, cudaGraphInstantiateFlagAutoFreeOnLaunch), cudaSuccess);
    std::vector<int> got(n, -1);
    ASSERT_EQ(cudaGraphLaunch(exec, stream), cudaSuccess);
    // Given to the same stream as the launch, the copy runs after the allocation has been made and
    // filled.
    ASSERT_EQ(cudaMemcpyAsync(got.data(), out, n * sizeof(int), cudaMemcpyDeviceToHost, stream), cudaSuccess);
    ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
    EXPECT_EQ(got, std::vector<int>(n, 7));
    EXPECT_EQ(cudaGraphLaunch(exec, stream), cudaErrorInvalidValue) << "its allocation is still live";
    // Reading the error also clears it, so the checks that follow start clean of it.
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
    // `out` is still live from the first launch. This instantiation frees it and allocates again,
    // where `exec` was refused.
    EXPECT_EQ(cudaGraphLaunch(auto_free, stream), cudaSuccess);
    // The program's own free ends the live allocation, so the free after it has nothing to release
    // and the next launch of `exec` is accepted.
    EXPECT_EQ(cudaFreeAsync(out, stream), cudaSuccess);
    EXPECT_EQ(cudaFree(out), cudaErrorInvalidValue) << "freed twice";
    cudaGetLastError();
    ASSERT_EQ(cudaGraphLaunch(exec, stream), cudaSuccess);
    ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);

    // Its graphs go while it is live: the memory stays the program's.
    ASSERT_EQ(cudaGraphExecDestroy(exec), cudaSuccess);
    ASSERT_EQ(cudaGraphExecDestroy(auto_free), cudaSuccess);
    ASSERT_EQ(cudaGraphDestroy(graph), cudaSuccess);
    // Refilled with -1, so the 7s below must have been read after the graphs were destroyed.
    got.assign(n, -1);
    ASSERT_EQ(cudaMemcpy(got.data(), out, n * sizeof(int), cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(got, std::vector<int>(n, 7));
    EXPECT_EQ(cudaFree(out), cudaSuccess);
    cudaStreamDestroy(stream);
}

// Memory nodes built by hand: an allocation, a fill and a copy out that
// depend on it, and its free.
TEST(GraphAllocations, MemoryNodesBuiltByHand)
{
    DZ_REQUIRE_DEVICE();
    const int n = 40;
    cudaGraph_t graph = nullptr;
    ASSERT_EQ(cudaGraphCreate(&graph, 0), cudaSuccess);
    cudaMemAllocNodeParams params{};
    // Pinned memory on device 0 is the kind asked for; the cases at the end change one field at a
    // time.
    params.poolProps.allocType = cudaMemAllocationTypePinned;
    params.poolProps.location.type = cudaMemLocationTypeDevice;
    params.poolProps.location.id = 0;
    params.bytesize = n * sizeof(int);
    cudaGraphNode_t alloc = nullptr, fill = nullptr, out = nullptr, free_node = nullptr;
    // `params` is not const because the call writes the new address into `dptr`, which the nodes
    // below need for their own parameters.
    ASSERT_EQ(cudaGraphAddMemAllocNode(&alloc, graph, nullptr, 0, &params), cudaSuccess);
    ASSERT_NE(params.dptr, nullptr);
    const cudaMemsetParams sevens{params.dptr, 0, 0x07070707u, 4, std::size_t(n), 1};
    ASSERT_EQ(cudaGraphAddMemsetNode(&fill, graph, &alloc, 1, &sevens), cudaSuccess);
    std::vector<int> host(n, 0);
    // `host` is written at each launch, so it has to exist until the last one has finished.
    ASSERT_EQ(cudaGraphAddMemcpyNode1D(&out, graph, &fill, 1, host.data(), params.dptr, n * sizeof(int),
                                       cudaMemcpyDeviceToHost),
              cudaSuccess);
    // Depends on the copy out, so the memory is not released while it is still being read.
    ASSERT_EQ(cudaGraphAddMemFreeNode(&free_node, graph, &out, 1, params.dptr), cudaSuccess);
    void* freed = nullptr;
    ASSERT_EQ(cudaGraphMemFreeNodeGetParams(free_node, &freed), cudaSuccess);
    EXPECT_EQ(freed, params.dptr);

    cudaGraphExec_t exec = nullptr;
    ASSERT_EQ(cudaGraphInstantiate(&exec, graph, 0), cudaSuccess);
    // The second launch is accepted because the first one frees its allocation at the end.
    for (int k = 0; k < 2; ++k) ASSERT_EQ(cudaGraphLaunch(exec, nullptr), cudaSuccess);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    EXPECT_EQ(host, std::vector<int>(n, 0x07070707));

    // Refused: no size, another kind of memory, a pointer no graph allocated.
    cudaGraphNode_t refused = nullptr;
    cudaMemAllocNodeParams empty = params;
    empty.bytesize = 0;
    EXPECT_EQ(cudaGraphAddMemAllocNode(&refused, graph, nullptr, 0, &empty), cudaErrorInvalidValue);
    cudaMemAllocNodeParams unpinned = params;
    unpinned.poolProps.allocType = cudaMemAllocationTypeInvalid;
    EXPECT_EQ(cudaGraphAddMemAllocNode(&refused, graph, nullptr, 0, &unpinned), cudaErrorInvalidValue);
    // Ordinary device memory: a valid pointer, but not one that came from an allocation node.
    dztest::device_buffer<int> plain(4);
    EXPECT_EQ(cudaGraphAddMemFreeNode(&refused, graph, nullptr, 0, plain.ptr), cudaErrorInvalidValue);
    EXPECT_EQ(refused, nullptr);
    cudaGetLastError();
    cudaGraphExecDestroy(exec);
    cudaGraphDestroy(graph);
}

// One thread counts; the loop's condition clears once the count reaches
// `limit`, and the if's condition says whether the count is even.
__global__ void count_step_kf(cudaGraphConditionalHandle loop, cudaGraphConditionalHandle even, int* count, int limit)
{
    // Needs no atomic because the test launches it with a single thread.
    const int c = ++*count;
    // Clearing the condition does not cut the pass short: the if behind this kernel still runs, so
    // the count that reaches the limit is added to the sum too. Until then the loop's condition
    // keeps its value of 1.
    if (c >= limit) cudaGraphSetConditional(loop, 0);
    // Written on each pass, either way, so the branch never follows the parity of an earlier
    // count.
    cudaGraphSetConditional(even, c % 2 == 0 ? 1 : 0);
}

__global__ void add_kf(int* v, int add) { *v += add; }

// The value itself becomes the condition, which a switch node takes as the number of the case to
// run.
__global__ void choose_kf(cudaGraphConditionalHandle which, const int* v) { cudaGraphSetConditional(which, unsigned(*v)); }

cudaGraphNodeParams conditional_params(cudaGraphConditionalHandle handle, cudaGraphConditionalNodeType type,
                                       unsigned bodies)
{
    // `size` is the number of body graphs wanted. cudaGraphAddNode creates them and returns them
    // through `phGraph_out` of this same struct, so callers keep the struct after adding the node.
    cudaGraphNodeParams p{};
    p.type = cudaGraphNodeTypeConditional;
    p.conditional.handle = handle;
    p.conditional.type = type;
    p.conditional.size = bodies;
    return p;
}

cudaGraphNode_t add_kernel_node(cudaGraph_t graph, const cudaGraphNode_t* deps, std::size_t n, void* func, void** args)
{
    // One block of one thread, as these kernels update a single int without atomics. `args` holds
    // the addresses of the arguments and is read during the call.
    cudaGraphNodeParams p{};
    p.type = cudaGraphNodeTypeKernel;
    p.kernel.func = func;
    p.kernel.gridDim = dim3(1);
    p.kernel.blockDim = dim3(1);
    p.kernel.kernelParams = args;
    cudaGraphNode_t node = nullptr;
    EXPECT_EQ(cudaGraphAddNode(&node, graph, deps, nullptr, n, &p), cudaSuccess);
    return node;
}

// A while loop whose body holds an if with an else: count to 5, adding 10
// at each even count and 1 at each odd one; then a switch on the sum. The
// conditions are reset at each launch.
TEST(GraphConditionals, LoopsBranchesAndCasesFollowTheirKernels)
{
    DZ_REQUIRE_DEVICE();
    // The three kernels share this one buffer through pointers to its slots.
    dztest::device_buffer<int> values(std::vector<int>(3, 0));  // count, sum, case
    int* count = values.ptr;
    int* sum = values.ptr + 1;
    int* chosen = values.ptr + 2;
    cudaGraph_t graph = nullptr;
    ASSERT_EQ(cudaGraphCreate(&graph, 0), cudaSuccess);
    cudaGraphConditionalHandle loop = 0, which = 0;
    // The loop starts from 1 so that its body runs at all. cudaGraphCondAssignDefault puts the
    // default back at each launch; without it the second launch would find the 0 left by the first
    // and skip the loop.
    ASSERT_EQ(cudaGraphConditionalHandleCreate(&loop, graph, 1, cudaGraphCondAssignDefault), cudaSuccess);
    ASSERT_EQ(cudaGraphConditionalHandleCreate(&which, graph, 0, cudaGraphCondAssignDefault), cudaSuccess);

    cudaGraphNodeParams zero{};
    zero.type = cudaGraphNodeTypeMemset;
    // Clears the three slots at the start of each launch, so that a second launch counts from 0
    // again.
    zero.memset = cudaMemsetParamsV2{values.ptr, 0, 0, 4, 3, 1};
    cudaGraphNode_t cleared = nullptr;
    ASSERT_EQ(cudaGraphAddNode(&cleared, graph, nullptr, nullptr, 0, &zero), cudaSuccess);

    cudaGraphNodeParams while_params = conditional_params(loop, cudaGraphCondTypeWhile, 1);
    cudaGraphNode_t looping = nullptr;
    ASSERT_EQ(cudaGraphAddNode(&looping, graph, &cleared, nullptr, 1, &while_params), cudaSuccess);
    // The body belongs to the conditional node, so it is filled here but never destroyed
    // separately.
    cudaGraph_t body = while_params.conditional.phGraph_out[0];
    ASSERT_NE(body, nullptr);
    cudaGraphConditionalHandle even = 0;
    ASSERT_EQ(cudaGraphConditionalHandleCreate(&even, body, 0, cudaGraphCondAssignDefault), cudaSuccess);
    int limit = 5;
    // The addresses of the local variables, in the parameter order of count_step_kf. `count` is
    // itself a pointer, so its entry is a pointer to a pointer.
    void* step_args[] = {&loop, &even, &count, &limit};
    const cudaGraphNode_t step = add_kernel_node(body, nullptr, 0, node_function(count_step_kf), step_args);
    // Two bodies make an if with an else: the first runs when the condition is not zero, the
    // second when it is.
    cudaGraphNodeParams if_params = conditional_params(even, cudaGraphCondTypeIf, 2);
    cudaGraphNode_t branch = nullptr;
    ASSERT_EQ(cudaGraphAddNode(&branch, body, &step, nullptr, 1, &if_params), cudaSuccess);
    int ten = 10, one = 1;
    void* add_ten[] = {&sum, &ten};
    void* add_one[] = {&sum, &one};
    add_kernel_node(if_params.conditional.phGraph_out[0], nullptr, 0, node_function(add_kf), add_ten);
    add_kernel_node(if_params.conditional.phGraph_out[1], nullptr, 0, node_function(add_kf), add_one);

    // The switch's case is the sum, set by a kernel; case n adds 100 * (n + 1)
    // to the case slot.
    void* choose_args[] = {&which, &sum};
    // Depends on the loop node, so it reads the sum only after the last pass.
    const cudaGraphNode_t chosen_by = add_kernel_node(graph, &looping, 1, node_function(choose_kf), choose_args);
    cudaGraphNodeParams switch_params = conditional_params(which, cudaGraphCondTypeSwitch, 3);
    cudaGraphNode_t cases = nullptr;
    ASSERT_EQ(cudaGraphAddNode(&cases, graph, &chosen_by, nullptr, 1, &switch_params), cudaSuccess);
    int adds[3] = {100, 200, 300};
    // Each case has its own argument pair, both pointing to the same slot, so that slot shows
    // which case ran.
    void* case_args[3][2] = {{&chosen, &adds[0]}, {&chosen, &adds[1]}, {&chosen, &adds[2]}};
    for (int k = 0; k < 3; ++k)
        add_kernel_node(switch_params.conditional.phGraph_out[k], nullptr, 0, node_function(add_kf), case_args[k]);
    cudaGraphNodeType type{};
    ASSERT_EQ(cudaGraphNodeGetType(cases, &type), cudaSuccess);
    EXPECT_EQ(type, cudaGraphNodeTypeConditional);

    // The sum is 23 (10 for counts 2 and 4, 1 for 1, 3 and 5), past the cases: none runs.
    // A second launch resets the loop's condition and runs alike.
    cudaGraphExec_t exec = nullptr;
    ASSERT_EQ(cudaGraphInstantiate(&exec, graph, 0), cudaSuccess);
    for (int launch_count = 0; launch_count < 2; ++launch_count) {
        ASSERT_EQ(cudaGraphLaunch(exec, nullptr), cudaSuccess);
        ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
        // The sum goes 1, 11, 12, 22, 23. The case slot stays 0, because the switch has cases 0 to
        // 2 only.
        EXPECT_EQ(dztest::read_back(values), (std::vector<int>{5, 23, 0})) << launch_count;
    }
    // A limit of 1 leaves the sum 1, so case 1 adds 200: the body's kernel
    // node takes new arguments, which a new instantiation runs.
    cudaKernelNodeParams step_now{};
    // Fetches the node's function and dimensions, so that only the arguments have to be replaced.
    ASSERT_EQ(cudaGraphKernelNodeGetParams(step, &step_now), cudaSuccess);
    // The node still holds its copied 5. The new value reaches it through step_args, whose last
    // entry points at this variable, when the params are set below.
    limit = 1;
    step_now.kernelParams = step_args;
    ASSERT_EQ(cudaGraphKernelNodeSetParams(step, &step_now), cudaSuccess);
    cudaGraphExec_t again = nullptr;
    ASSERT_EQ(cudaGraphInstantiate(&again, graph, 0), cudaSuccess);
    ASSERT_EQ(cudaGraphLaunch(again, nullptr), cudaSuccess);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    // One pass gives count 1 and sum 1; 1 is odd, so the else branch ran.
    EXPECT_EQ(dztest::read_back(values), (std::vector<int>{1, 1, 200}));

    // Refused: another graph's condition, a loop of two bodies, and memory
    // nodes in a body.
    cudaGraph_t other = nullptr;
    ASSERT_EQ(cudaGraphCreate(&other, 0), cudaSuccess);
    cudaGraphNode_t refused = nullptr;
    // The copied condition handle belongs to `graph`, so the node cannot be added to `other`. The
    // next case uses the right graph, leaving the number of bodies as the only reason.
    cudaGraphNodeParams bad = while_params;
    EXPECT_EQ(cudaGraphAddNode(&refused, other, nullptr, nullptr, 0, &bad), cudaErrorInvalidValue);
    bad.conditional.size = 2;
    EXPECT_EQ(cudaGraphAddNode(&refused, graph, nullptr, nullptr, 0, &bad), cudaErrorInvalidValue);
    cudaGraphConditionalHandle other_loop = 0;
    ASSERT_EQ(cudaGraphConditionalHandleCreate(&other_loop, other, 0, 0), cudaSuccess);
    cudaGraphNodeParams other_while = while_params;
    other_while.conditional.handle = other_loop;
    // This addition succeeds, despite the variable's name: it makes the loop whose body takes the
    // allocation below.
    ASSERT_EQ(cudaGraphAddNode(&refused, other, nullptr, nullptr, 0, &other_while), cudaSuccess);
    cudaMemAllocNodeParams alloc{};
    alloc.poolProps.allocType = cudaMemAllocationTypePinned;
    alloc.poolProps.location.type = cudaMemLocationTypeDevice;
    alloc.bytesize = 64;
    cudaGraphNode_t allocation = nullptr;
    // Adding the memory node to the body is accepted; the refusal comes only when the whole graph
    // is instantiated.
    ASSERT_EQ(cudaGraphAddMemAllocNode(&allocation, other_while.conditional.phGraph_out[0], nullptr, 0, &alloc), cudaSuccess);
    cudaGraphExec_t refused_exec = nullptr;
    EXPECT_EQ(cudaGraphInstantiate(&refused_exec, other, 0), cudaErrorNotSupported);
    cudaGetLastError();

    cudaGraphExecDestroy(exec);
    cudaGraphExecDestroy(again);
    cudaGraphDestroy(other);
    cudaGraphDestroy(graph);
}

// A capture into a graph that has nodes already: the captured work follows
// the nodes it was given, and the capture gives back the same graph.
TEST(Graphs, CaptureIntoAGraphFollowsTheNodesItIsGiven)
{
    DZ_REQUIRE_DEVICE();
    const int n = 256;
    dztest::device_buffer<int> v(n), copy(n);
    cudaGraph_t graph = nullptr;
    ASSERT_EQ(cudaGraphCreate(&graph, 0), cudaSuccess);
    const cudaMemsetParams twos{v.ptr, 0, 2, 4, std::size_t(n), 1};
    cudaGraphNode_t filled = nullptr;
    ASSERT_EQ(cudaGraphAddMemsetNode(&filled, graph, nullptr, 0, &twos), cudaSuccess);
    cudaStream_t stream = nullptr;
    ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
    // The captured work starts behind `filled`. Without that dependency the kernel could run
    // before `v` has been set to 2.
    ASSERT_EQ(cudaStreamBeginCaptureToGraph(stream, graph, &filled, nullptr, 1, cudaStreamCaptureModeGlobal), cudaSuccess);
    launch(scale_add_kf, dztest::launch_config(1, 256, 0, stream), v.ptr, n, 3, 1);
    ASSERT_EQ(cudaMemcpyAsync(copy.ptr, v.ptr, n * sizeof(int), cudaMemcpyDeviceToDevice, stream), cudaSuccess);
    cudaGraph_t captured_graph = nullptr;
    ASSERT_EQ(cudaStreamEndCapture(stream, &captured_graph), cudaSuccess);
    EXPECT_EQ(captured_graph, graph);
    const std::vector<cudaGraphNode_t> nodes = all_nodes(graph);
    // The fill added by hand, then the captured kernel and copy. The next check relies on this
    // order to find the kernel at index 1.
    ASSERT_EQ(nodes.size(), 3u);
    cudaGraphNode_t first_dependency = nullptr;
    // Room for one dependency is enough, as the kernel follows only the fill.
    std::size_t count = 1;
    ASSERT_EQ(cudaGraphNodeGetDependencies(nodes[1], &first_dependency, nullptr, &count), cudaSuccess);
    EXPECT_EQ(first_dependency, filled);
    cudaGraphExec_t exec = nullptr;
    ASSERT_EQ(cudaGraphInstantiate(&exec, graph, 0), cudaSuccess);
    ASSERT_EQ(cudaGraphLaunch(exec, stream), cudaSuccess);
    ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
    // The fill gives 2, and 2 * 3 + 1 is 7.
    EXPECT_EQ(dztest::read_back(copy), std::vector<int>(n, 7));

    // Dependencies of another graph are refused.
    cudaGraph_t other = nullptr;
    ASSERT_EQ(cudaGraphCreate(&other, 0), cudaSuccess);
    // `filled` is a node of `graph`, not of `other`. The call fails before a capture begins, so
    // the stream needs no end call.
    EXPECT_EQ(cudaStreamBeginCaptureToGraph(stream, other, &filled, nullptr, 1, cudaStreamCaptureModeGlobal),
              cudaErrorInvalidValue);
    cudaGetLastError();
    cudaGraphExecDestroy(exec);
    cudaGraphDestroy(other);
    cudaGraphDestroy(graph);
    cudaStreamDestroy(stream);
}

}  // namespace
