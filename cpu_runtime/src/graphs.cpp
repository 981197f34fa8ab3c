// Stream capture and graphs. A capture records the ops its streams would
// queue; since the stand-in runs all work in one queue in submission order,
// the recorded order is an order that keeps every dependency, and a graph is
// that list of ops, queued again (fresh copies, kernels with their own
// arguments) by each cudaGraphLaunch.
#include "internal.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace daziduza2_cpu::internal {

// One recording in progress, made by cudaStreamBeginCaptureToGraph and deleted by
// cudaStreamEndCapture. Streams and events point at it through their capture fields, and
// g_capture_mutex guards both those pointers and its contents. It owns the ops in its list until
// the end call either hands them to graph nodes or deletes them.
struct Capture {
    // The stream the capture began on. cudaStreamEndCapture compares against it, so a stream that
    // merely joined cannot end the capture.
    cudaStream_t origin = nullptr;
    // cudaStreamBeginCaptureToGraph: the graph the work joins, and the nodes
    // its first node depends on.
    CUgraph_st* target = nullptr;
    // Becomes the dependencies of the first captured op's node; empty when the capture makes a
    // graph of its own, so that node is then a root.
    std::vector<CUgraphNode_st*> after;
    // Kept so that the end of the capture can clear the capture pointer of each stream before the
    // capture is deleted.
    std::vector<cudaStream_t> streams;  // the origin and the streams that joined it
    // The same event may appear more than once, or may since have been recorded elsewhere; the end
    // of the capture checks each event's pointer before clearing it.
    std::vector<cudaEvent_t> events;    // events recorded in the capture
    // Owned, in the order they were recorded across the capture's streams; graph_of_captured turns
    // that order into a chain of dependencies.
    std::vector<Op*> ops;
    unsigned long long id = 0;
    // Set by refuse_in_capture. The capture stays open and still takes ops, but ending it deletes
    // them and gives a null graph.
    bool invalidated = false;
};

// What a conditional op runs: its node's bodies, each an instantiated
// graph's ops in order, under its condition; or, with no bodies, the resets
// of a launch's conditions to their defaults.
struct ConditionalWork {
    // Looked up when the op runs, not when it is built, so bodies are skipped if the condition has
    // gone by then. Not used by a reset op, which has no bodies.
    cudaGraphConditionalHandle handle = 0;
    cudaGraphConditionalNodeType type = cudaGraphCondTypeIf;
    // The ops are owned and freed by the destructor. An Op holds this work through a shared
    // pointer, so the copies queued by launches share one set of bodies, which outlives the
    // instantiated graph while a queued copy remains.
    std::vector<std::vector<Op*>> bodies;
    // Pairs of a handle and the value to store in its condition.
    std::vector<std::pair<cudaGraphConditionalHandle, unsigned>> resets;
    // Frees the bodies' ops, so it runs once the last op sharing the work is gone.
    ~ConditionalWork();
};

}  // namespace daziduza2_cpu::internal

// A node queues its ops when its graph is launched; a child graph node
// queues its own graph's.
struct CUgraphNode_st {
    cudaGraphNodeType type = cudaGraphNodeTypeEmpty;
    // The graph that holds the node. Calls taking nodes compare it with their graph argument to
    // refuse nodes of another graph.
    CUgraph_st* graph = nullptr;
    // Owned templates: instantiating or cloning copies them, and launching never queues these very
    // objects. The list may be empty, as for an empty node, an event wait or a copy of zero bytes.
    std::vector<daziduza2_cpu::internal::Op*> ops;
    // Owned, and a clone of the graph the caller passed, so later changes to the caller's graph do
    // not reach it.
    CUgraph_st* child = nullptr;
    // Set for event record and event wait nodes; the node does not own it.
    cudaEvent_t event = nullptr;
    // Nodes of the same graph that must come earlier. Functions that index them with at() rely on
    // each one still being in the graph's node list, which is why cudaGraphDestroyNode removes the
    // node from these lists.
    std::vector<CUgraphNode_st*> dependencies;
    // The parameter structs here and below are what the Get calls give back. Launches work from
    // ops, so code that changes a node has to update both.
    cudaHostNodeParams host{};
    cudaMemsetParams memset{};
    cudaMemcpy3DParms copy{};
    // A kernel node's function and a copy of its arguments, which
    // cudaGraphKernelNodeGetParams points to.
    cudaKernelNodeParams kernel{};
    // One buffer of bytes for each kernel parameter, in parameter order.
    std::vector<std::vector<unsigned char>> arguments;
    // One pointer into each buffer above. kernel.kernelParams points at this vector's storage, so
    // after a change to either vector point_at_arguments must run again.
    std::vector<void*> argument_pointers;
    // A conditional node's condition and bodies, which it owns.
    cudaConditionalNodeParams conditional{};
    // conditional.phGraph_out, and the pointer given to the caller, point at this vector's
    // storage, so it must not grow once the node has been handed out.
    std::vector<CUgraph_st*> bodies;
    ~CUgraphNode_st();
};
// Owns its nodes. The order of the list matters: dependency_order breaks ties by it, and flatten
// compares graphs by it.
struct CUgraph_st {
    std::vector<CUgraphNode_st*> nodes;  // in the order they were added
    ~CUgraph_st();
};
// A graph's nodes in the order they were added, each child graph's after
// its node: the shape an instantiated graph keeps of the graph it came from.
struct ShapeEntry {
    cudaGraphNodeType type;
    std::vector<std::size_t> dependencies;  // indices among its own graph's nodes
    // Counts nested child graphs' entries too, so adding this number to an entry's index reaches
    // the last entry beneath it.
    std::size_t children = 0;               // entries of its child graph, which follow it
    // Reported as the error node of a failed update, and used by a successful one to map new nodes
    // to those the instantiated graph came from.
    const CUgraphNode_st* node;
};

// What cudaGraphLaunch works from. The lists ops and origins run in parallel, entry k of one
// belonging to entry k of the other, so an edit must change both alike. It has no destructor that
// frees ops: cudaGraphExecDestroy does that, and local instances must have their ops moved out
// before they go.
struct CUgraphExec_st {
    bool auto_free = false;                         // cudaGraphInstantiateFlagAutoFreeOnLaunch
    daziduza2_cpu::internal::Op* resets = nullptr;  // of the conditions each launch resets, if any
    std::vector<daziduza2_cpu::internal::Op*> ops;  // in the order a launch queues them
    std::vector<const CUgraphNode_st*> origins;     // the node each op comes from
    std::vector<ShapeEntry> shape;
};

namespace daziduza2_cpu::internal {
namespace {

// The conditions, by handle: kernels set them while graphs run.
struct Condition {
    // The graph the condition was created for. Its destructor erases the condition, and a
    // conditional node must be added to this same graph.
    const CUgraph_st* graph;
    unsigned default_value;
    // Whether a launch stores default_value again; otherwise the value left by the previous run
    // carries over into the next.
    bool assign_default;
    // Atomic because it is set through cudaGraphSetConditional and read by run_conditional without
    // holding the mutex.
    std::atomic<unsigned> value;
};
std::mutex g_conditions_mutex;
// The conditions are held by pointer, so a condition keeps its address while other handles are
// added and the map rehashes.
std::unordered_map<cudaGraphConditionalHandle, std::unique_ptr<Condition>> g_conditions;
// Guarded by g_conditions_mutex and raised before use, so the first handle is 1 and 0 is not given
// out.
cudaGraphConditionalHandle g_last_condition = 0;

// The lock covers the lookup alone. The returned pointer is used after it is released and stays
// valid until the condition's graph is destroyed. Null for an unknown handle.
Condition* find_condition(cudaGraphConditionalHandle handle)
{
    std::lock_guard<std::mutex> lock(g_conditions_mutex);
    const auto it = g_conditions.find(handle);
    return it == g_conditions.end() ? nullptr : it->second.get();
}

// Guards the capture pointers of streams and events, the contents of open captures, and the id
// counter below.
std::mutex g_capture_mutex;
unsigned long long g_capture_ids = 0;
// Captures begun and not ended: while there are none, queuing work takes no lock.
std::atomic<int> g_open_captures{0};

// Tells real stream objects from the special handles, which must be ruled out before
// stream->capture is read. The special handles are tested first, so valid_stream sees only the
// others.
bool is_created_stream(cudaStream_t stream)
{
    return !is_default_stream(stream) && !is_kernel_launch_stream(stream) && valid_stream(stream);
}

// Undoes what copy_of does: gives up the hold on a graph allocation and frees the kernel task.
// Plain delete on an Op would leave both behind.
void delete_op(Op* op)
{
    if (op->kind == Op::Kind::allocate) hold_graph_allocation(op->dst, -1);
    delete op->task;
    delete op;
}

// A copy of `op` that owns a copy of its kernel's arguments (and holds its
// graph allocation).
Op* copy_of(const Op& op)
{
    // The copy constructor copies the task pointer as it is, so the next line must replace it with
    // a clone; otherwise two ops would delete one task. A conditional op's work is shared instead,
    // through its shared pointer.
    Op* copy = new Op(op);
    if (op.task != nullptr) copy->task = op.task->clone();
    // Balances the release in delete_op. The allocation's count thus follows the number of ops
    // that name it, in the graph and in its instantiated copies.
    if (op.kind == Op::Kind::allocate) hold_graph_allocation(op.dst, 1);
    return copy;
}

// Calls visit(g, in_body) for `graph` and each graph it holds: its child
// graphs, and its conditional nodes' bodies, which are in_body with all
// they hold in turn.
template <class Visit>
void each_graph(const CUgraph_st& graph, const Visit& visit, bool in_body = false)
{
    // A graph is visited before the graphs it holds. Once in_body is true it stays true further
    // down, even for a child graph inside a body.
    visit(graph, in_body);
    for (const CUgraphNode_st* node : graph.nodes) {
        if (node->child != nullptr) each_graph(*node->child, visit, in_body);
        for (const CUgraph_st* body : node->bodies) each_graph(*body, visit, true);
    }
}

// Looks at this graph's own node list and no deeper; the two functions below add the walk through
// held graphs.
bool has_own_memory_nodes(const CUgraph_st& graph)
{
    return std::any_of(graph.nodes.begin(), graph.nodes.end(), [](const CUgraphNode_st* node) {
        return node->type == cudaGraphNodeTypeMemAlloc || node->type == cudaGraphNodeTypeMemFree;
    });
}

// Whether a graph, or a graph it holds, has memory nodes.
bool has_memory_nodes(const CUgraph_st& graph)
{
    bool found = false;
    each_graph(graph, [&](const CUgraph_st& g, bool) { found = found || has_own_memory_nodes(g); });
    return found;
}

// Whether a conditional node's body somewhere in the graph has memory nodes.
bool has_memory_nodes_in_bodies(const CUgraph_st& graph)
{
    bool found = false;
    each_graph(graph, [&](const CUgraph_st& g, bool in_body) { found = found || (in_body && has_own_memory_nodes(g)); });
    return found;
}

// The op that resets, at each launch, the conditions of `graph` that ask for it.
Op* reset_op(const CUgraph_st& graph)
{
    // Its own conditions and those of the graphs it holds.
    std::vector<const CUgraph_st*> graphs;
    // Pointers are gathered first because a condition records only its graph, so the test below is
    // whether that graph is in this list.
    each_graph(graph, [&](const CUgraph_st& g, bool) { graphs.push_back(&g); });
    auto work = std::make_shared<ConditionalWork>();
    {
        // Taken after the walk and held while the conditions are read, since other threads may
        // create or erase them.
        std::lock_guard<std::mutex> lock(g_conditions_mutex);
        for (const auto& [handle, condition] : g_conditions)
            if (condition->assign_default && std::find(graphs.begin(), graphs.end(), condition->graph) != graphs.end())
                work->resets.emplace_back(handle, condition->default_value);
    }
    // Null spares launches a needless op; cudaGraphLaunch and cudaGraphExecDestroy both test for
    // it.
    if (work->resets.empty()) return nullptr;
    // A conditional op with resets and no bodies: run_conditional stores the values and then
    // returns.
    Op* op = new Op;
    op->kind = Op::Kind::conditional;
    op->conditional = std::move(work);
    return op;
}

}  // namespace

// Whether work queued to the stream would now be recorded. The counter is read first, so while no
// capture is open the answer costs neither a lock nor a stream check.
bool is_capturing(cudaStream_t stream)
{
    if (g_open_captures.load() == 0 || !is_created_stream(stream)) return false;
    std::lock_guard<std::mutex> lock(g_capture_mutex);
    return stream->capture != nullptr;
}

// For calls that cannot be part of a capture. It marks the stream's capture as invalidated, so
// ending it fails later too, and returns the error whether or not the stream was capturing.
cudaError_t refuse_in_capture(cudaStream_t stream)
{
    std::lock_guard<std::mutex> lock(g_capture_mutex);
    if (is_created_stream(stream) && stream->capture != nullptr) stream->capture->invalidated = true;
    return detail::record(cudaErrorStreamCaptureUnsupported);
}

// True means the op now belongs to the capture and must not be queued or deleted by the caller;
// false leaves it with the caller.
bool record_if_capturing(Op* op, cudaStream_t stream)
{
    if (g_open_captures.load() == 0 || !is_created_stream(stream)) return false;
    // The pointer is read again under the lock, because the counter above only says that some
    // stream has a capture open, not that this one does.
    std::lock_guard<std::mutex> lock(g_capture_mutex);
    if (stream->capture == nullptr) return false;
    stream->capture->ops.push_back(op);
    return true;
}

// Ties the event to the capture of the stream it is recorded on. On a stream that is not capturing
// this clears the link, so a wait on the event no longer draws a stream into an earlier capture.
void note_event_record(cudaEvent_t event, cudaStream_t stream)
{
    std::lock_guard<std::mutex> lock(g_capture_mutex);
    Capture* capture = is_created_stream(stream) ? stream->capture : nullptr;
    event->capture = capture;
    if (capture != nullptr) capture->events.push_back(event);
}

// How a second stream joins a capture: it waits on an event recorded in it. For example, if stream
// A is capturing, records event e, and stream B waits on e, later ops of B go into A's capture
// until A ends it.
void note_event_wait(cudaStream_t stream, cudaEvent_t event)
{
    std::lock_guard<std::mutex> lock(g_capture_mutex);
    Capture* capture = event->capture;
    // Nothing to do for an event recorded outside a capture, a special stream handle, or a stream
    // already in this capture. A stream that belongs to a different capture stays there, by the
    // test that follows.
    if (capture == nullptr || !is_created_stream(stream) || stream->capture == capture) return;
    if (stream->capture == nullptr) {
        stream->capture = capture;
        // Listed so that cudaStreamEndCapture also clears this stream's pointer; without that it
        // would point at a deleted capture.
        capture->streams.push_back(stream);
    }
}

namespace {

std::mutex g_kernels_mutex;
std::unordered_map<const void*, detail::array_task_maker>& kernels()
{
    // A static inside a function is built at first use, so a kernel registered while other static
    // objects are being built finds the map ready. Callers hold g_kernels_mutex.
    static std::unordered_map<const void*, detail::array_task_maker> registered;
    return registered;
}

// Makes a node and appends it to the graph, which owns it from then on. The caller must still fill
// in dependencies, ops and parameters.
CUgraphNode_st* new_node(cudaGraph_t graph, cudaGraphNodeType type)
{
    auto* node = new CUgraphNode_st;
    node->type = type;
    node->graph = graph;
    graph->nodes.push_back(node);
    return node;
}

// A kernel node's kernelParams: pointers into its own copy of the arguments.
void point_at_arguments(CUgraphNode_st* node)
{
    node->argument_pointers.clear();
    // The pointer list must be complete before its data() is taken below, because adding to it can
    // move its storage.
    for (auto& a : node->arguments) node->argument_pointers.push_back(a.data());
    node->kernel.kernelParams = node->argument_pointers.data();
}

// Keeps a copy of the launch's arguments, which GetParams gives back.
void keep_arguments(CUgraphNode_st* node, const detail::kernel_task& task, const cudaLaunchConfig_t& config)
{
    // Cleared first because a kernel node can be given new parameters, perhaps for a kernel with a
    // different number of them.
    node->arguments.clear();
    // The task hands over each parameter's bytes and size, and the callback, which captures
    // nothing, reaches the node through the context pointer. The copies come from the task, so the
    // caller's own argument array is no longer needed.
    task.each_parameter(
        [](void* context, const void* bytes, std::size_t size, bool) {
            const auto* b = static_cast<const unsigned char*>(bytes);
            static_cast<CUgraphNode_st*>(context)->arguments.emplace_back(b, b + size);
        },
        node);
    node->kernel.func = const_cast<void*>(task.kernel_address());
    node->kernel.gridDim = config.gridDim;
    node->kernel.blockDim = config.blockDim;
    node->kernel.sharedMemBytes = unsigned(config.dynamicSmemBytes);
    node->kernel.extra = nullptr;
    // Last, since it takes the addresses of the buffers just filled.
    point_at_arguments(node);
}

// The op of a kernel node with these parameters.
cudaError_t kernel_op(const cudaKernelNodeParams& params, Op** out)
{
    // Kernels are found by the address they were registered under. This function returns its
    // errors without recording them, so callers pass them through record().
    const detail::array_task_maker make = detail::registered_kernel(params.func);
    if (make == nullptr) return cudaErrorInvalidDeviceFunction;
    if (params.extra != nullptr) return cudaErrorNotSupported;
    const cudaLaunchConfig_t config =
        detail::chevron_config(params.gridDim, params.blockDim, params.sharedMemBytes, nullptr);
    bool cooperative = false;
    // Checked before the task is made, so a bad grid or block shape leaves nothing to free.
    if (const cudaError_t error = detail::check_launch_config(config, &cooperative)) return error;
    detail::kernel_task* task = make(params.func, params.kernelParams);
    if (task == nullptr) return cudaErrorInvalidValue;  // no argument array for a kernel with parameters
    Op* op = new Op;
    op->kind = Op::Kind::kernel;
    op->task = task;
    op->config = config;
    *out = op;
    return cudaSuccess;
}

// The op of a copy node (none for an empty copy).
cudaError_t copy_op(void* dst, const void* src, std::size_t count, cudaMemcpyKind kind, Op** out)
{
    *out = nullptr;
    if (kind < cudaMemcpyHostToHost || kind > cudaMemcpyDefault) return cudaErrorInvalidMemcpyDirection;
    // Runs before the test for an empty copy, so the ends are checked even for zero bytes. It gets
    // the address of the local kind, so a change to it does not reach the caller.
    if (const cudaError_t error = check_copy_ends(dst, src, count, &kind)) return error;
    // Success with a null op: callers must test the op before adding it to a list or deleting it.
    if (count == 0) return cudaSuccess;
    Op* op = new Op;
    op->kind = Op::Kind::copy;
    op->dst = dst;
    op->src = src;
    op->count = count;
    *out = op;
    return cudaSuccess;
}

// The copies of a 3D copy's box: one for each row, or one for each slice
// (or the whole box) where its rows (and slices) lie back to back on both sides.
cudaError_t box_ops(const cudaMemcpy3DParms& p, std::vector<Op*>* ops)
{
    // Works out the fewest plain copies that cover the box. With 16-byte rows, 4 rows and 2
    // slices, rows and slices packed on both sides give one copy of 128 bytes; packed rows with
    // gaps between slices give 2 copies of 64; rows 32 bytes apart on one side give 8 copies of
    // 16.
    CopyBox box{};
    if (!copy_3d_box(p, &box)) return cudaErrorInvalidValue;
    const bool rows_joined = box.dst_row == box.width && box.src_row == box.width;
    // Slices can only be joined if rows are, since a gap inside a slice would also be inside the
    // joined run.
    const bool slices_joined = rows_joined && box.dst_slice == box.width * box.height && box.src_slice == box.dst_slice;
    const std::size_t slices = slices_joined ? 1 : box.depth, rows = rows_joined ? 1 : box.height;
    // The size of one run: a row, times the row count if rows are joined, times the depth if
    // slices are joined too. It matches the loop counts, which drop to 1 for whatever was joined.
    const std::size_t bytes = box.width * (rows_joined ? box.height : 1) * (slices_joined ? box.depth : 1);
    std::vector<Op*> made;
    for (std::size_t z = 0; z < slices; ++z)
        for (std::size_t y = 0; y < rows; ++y) {
            Op* op = nullptr;
            const cudaError_t error = copy_op(box.dst + z * box.dst_slice + y * box.dst_row,
                                              box.src + z * box.src_slice + y * box.src_row, bytes, p.kind, &op);
            if (error != cudaSuccess) {
                // Copies already made are freed, and *ops is left as it was, so a caller can keep
                // its old ops when this fails.
                for (Op* o : made) delete_op(o);
                return error;
            }
            // Null for an empty run, so an empty box succeeds with no ops at all.
            if (op != nullptr) made.push_back(op);
        }
    *ops = std::move(made);
    return cudaSuccess;
}

// A 1D copy as the 3D copy's parameters describe it.
cudaMemcpy3DParms linear_copy(void* dst, const void* src, std::size_t count, cudaMemcpyKind kind)
{
    cudaMemcpy3DParms p{};
    // The pitch equals the width and there is one row in one slice, so box_ops makes a single op
    // from it, or none when count is 0.
    p.srcPtr = make_cudaPitchedPtr(const_cast<void*>(src), count, count, 1);
    p.dstPtr = make_cudaPitchedPtr(dst, count, count, 1);
    p.extent = make_cudaExtent(count, 1, 1);
    p.kind = kind;
    return p;
}

Op* host_op(const cudaHostNodeParams& params)
{
    Op* op = new Op;
    op->kind = Op::Kind::host_function;
    op->host_fn = params.fn;
    op->user_data = params.userData;
    return op;
}

void replace_ops(CUgraphNode_st* node, std::vector<Op*> ops)
{
    // Frees the node's old templates. Instantiated graphs hold their own copies and are not
    // changed by this.
    for (Op* op : node->ops) delete_op(op);
    node->ops = std::move(ops);
}

// Whether the graph's nodes can be put in an order that keeps every
// dependency; the order takes, of the nodes that are ready, the first added.
bool dependency_order(const CUgraph_st& graph, std::vector<const CUgraphNode_st*>* order)
{
    const std::size_t n = graph.nodes.size();
    std::unordered_map<const CUgraphNode_st*, std::size_t> index;
    // Position in the order added, which serves both as the key for counting and as the tie-break.
    for (std::size_t k = 0; k < n; ++k) index[graph.nodes[k]] = k;
    // waiting[k] is the number of dependencies of node k not yet placed; the node is ready when it
    // reaches 0.
    std::vector<std::size_t> waiting(n);
    std::vector<std::vector<std::size_t>> dependents(n);
    for (std::size_t k = 0; k < n; ++k)
        for (const CUgraphNode_st* d : graph.nodes[k]->dependencies) {
            ++waiting[k];
            dependents[index.at(d)].push_back(k);
        }
    std::vector<bool> done(n, false);
    std::size_t placed = 0;
    while (placed < n) {
        // The scan starts again from the first node each time, which gives the tie-break. For
        // nodes A, B, C with A depending on C, A is passed over and B placed, then C, which frees
        // A: the order is B, C, A.
        std::size_t next = 0;
        while (next < n && (done[next] || waiting[next] != 0)) ++next;
        if (next == n) return false;  // a cycle
        done[next] = true;
        ++placed;
        // A null order asks just whether the dependencies have a cycle, as
        // cudaGraphAddDependencies does. When false is returned, order may already hold some of
        // the nodes.
        if (order != nullptr) order->push_back(graph.nodes[next]);
        for (std::size_t d : dependents[next]) --waiting[d];
    }
    return true;
}

// Declared ahead because expand and conditional_op call each other for conditional nodes nested in
// bodies.
void expand(const CUgraph_st& graph, CUgraphExec_st* exec);

// A conditional node's op: its bodies instantiated.
Op* conditional_op(const CUgraphNode_st& node)
{
    // The condition is named by handle and its value is not read here, so each launch decides
    // afresh which bodies run.
    auto work = std::make_shared<ConditionalWork>();
    work->handle = node.conditional.handle;
    work->type = node.conditional.type;
    for (const CUgraph_st* body : node.bodies) {
        // A temporary used for its ops alone. They are moved into the work, and the origins are
        // dropped, so an op inside a body cannot be found by the Exec...SetParams calls, which
        // look through the outer origins.
        CUgraphExec_st instantiated;
        expand(*body, &instantiated);
        work->bodies.push_back(std::move(instantiated.ops));
    }
    Op* op = new Op;
    op->kind = Op::Kind::conditional;
    op->conditional = std::move(work);
    return op;
}

// Appends copies of the graph's ops, child graphs' in place of their nodes.
void expand(const CUgraph_st& graph, CUgraphExec_st* exec)
{
    std::vector<const CUgraphNode_st*> order;
    // The result is ignored because cudaGraphAddDependencies refuses cycles, and nodes added any
    // other way depend on nodes already there.
    dependency_order(graph, &order);
    for (const CUgraphNode_st* node : order) {
        if (node->child != nullptr) {
            // The child's ops go straight into the same list, so nothing of the next node in order
            // comes between them. The child graph node itself gets no entry in origins; its inner
            // nodes do.
            expand(*node->child, exec);
            continue;
        }
        if (node->type == cudaGraphNodeTypeConditional) {
            // One op stands for the whole conditional node, however many ops its bodies hold. Its
            // stored node->ops are not consulted.
            exec->ops.push_back(conditional_op(*node));
            exec->origins.push_back(node);
            continue;
        }
        for (const Op* op : node->ops) {
            // Copies, so the graph can be edited or destroyed without changing what the
            // instantiated graph launches.
            exec->ops.push_back(copy_of(*op));
            exec->origins.push_back(node);
        }
    }
}

// Lists a graph's nodes depth first, for comparison by cudaGraphExecUpdate. Bodies of conditional
// nodes are not entered.
void flatten(const CUgraph_st& graph, std::vector<ShapeEntry>* out)
{
    // Dependencies are stored as indices within their own graph so that two separately built
    // graphs compare equal; pointers would differ.
    std::unordered_map<const CUgraphNode_st*, std::size_t> index;
    for (std::size_t k = 0; k < graph.nodes.size(); ++k) index[graph.nodes[k]] = k;
    for (const CUgraphNode_st* node : graph.nodes) {
        ShapeEntry entry{node->type, {}, 0, node};
        for (const CUgraphNode_st* d : node->dependencies) entry.dependencies.push_back(index.at(d));
        out->push_back(std::move(entry));
        // Kept as an index, since the recursion below grows the vector and could leave a reference
        // dangling. For nodes A, B, C with B holding a child of X and Y, the entries are A, B, X,
        // Y, C: B is at 1, the size after its child is 4, and children is 4 - 1 - 1 = 2.
        const std::size_t at = out->size() - 1;
        if (node->child != nullptr) {
            flatten(*node->child, out);
            (*out)[at].children = out->size() - at - 1;
        }
    }
}

CUgraph_st* clone_graph(const CUgraph_st& original)
{
    auto* clone = new CUgraph_st;
    // From each original node to its copy, for rewriting the dependencies in the second pass.
    std::unordered_map<const CUgraphNode_st*, CUgraphNode_st*> copies;
    for (const CUgraphNode_st* node : original.nodes) {
        CUgraphNode_st* copy = new_node(clone, node->type);
        copies[node] = copy;
        for (const Op* op : node->ops) copy->ops.push_back(copy_of(*op));
        if (node->child != nullptr) copy->child = clone_graph(*node->child);
        copy->event = node->event;
        copy->host = node->host;
        copy->memset = node->memset;
        copy->copy = node->copy;
        // A plain copy of the struct still points at the original's argument pointers until
        // point_at_arguments redirects it to this node's buffers below.
        copy->kernel = node->kernel;
        copy->arguments = node->arguments;
        copy->conditional = node->conditional;
        for (const CUgraph_st* body : node->bodies) copy->bodies.push_back(clone_graph(*body));
        // Redirected for the same reason: the copied struct points at the original's bodies. It is
        // taken after the bodies have been added, when their storage no longer moves.
        copy->conditional.phGraph_out = copy->bodies.empty() ? nullptr : copy->bodies.data();
        if (node->type == cudaGraphNodeTypeKernel) point_at_arguments(copy);
    }
    // A second pass, because a dependency can be on a node later in the list, added through
    // cudaGraphAddDependencies, whose copy does not exist during the first.
    for (const CUgraphNode_st* node : original.nodes)
        for (const CUgraphNode_st* d : node->dependencies) copies[node]->dependencies.push_back(copies[d]);
    return clone;
}

// Gives a captured op the node type that the same work would have if added by hand. Host functions
// and stream callbacks both count as host nodes.
cudaGraphNodeType node_type_of(const Op& op)
{
    switch (op.kind) {
    case Op::Kind::kernel: return cudaGraphNodeTypeKernel;
    case Op::Kind::copy: return cudaGraphNodeTypeMemcpy;
    case Op::Kind::memset: return cudaGraphNodeTypeMemset;
    case Op::Kind::event_record: return cudaGraphNodeTypeEventRecord;
    case Op::Kind::host_function:
    case Op::Kind::stream_callback: return cudaGraphNodeTypeHost;
    case Op::Kind::free: return cudaGraphNodeTypeMemFree;
    case Op::Kind::allocate: return cudaGraphNodeTypeMemAlloc;
    case Op::Kind::conditional: return cudaGraphNodeTypeConditional;
    }
    return cudaGraphNodeTypeEmpty;
}

// Text for cudaGraphDebugDotPrint. Types without a case of their own get the plain word "node".
const char* node_label(cudaGraphNodeType type)
{
    switch (type) {
    case cudaGraphNodeTypeKernel: return "kernel";
    case cudaGraphNodeTypeMemcpy: return "memcpy";
    case cudaGraphNodeTypeMemset: return "memset";
    case cudaGraphNodeTypeHost: return "host function";
    case cudaGraphNodeTypeGraph: return "child graph";
    case cudaGraphNodeTypeEmpty: return "empty";
    case cudaGraphNodeTypeWaitEvent: return "event wait";
    case cudaGraphNodeTypeEventRecord: return "event record";
    case cudaGraphNodeTypeMemFree: return "free";
    case cudaGraphNodeTypeMemAlloc: return "allocation";
    case cudaGraphNodeTypeConditional: return "conditional";
    default: return "node";
    }
}

// A captured graph: its ops, each a node that depends on the one before.
// Adds captured ops to `graph`, each a node that depends on the one before,
// the first on `after`.
CUgraph_st* graph_of_captured(std::vector<Op*> ops, CUgraph_st* graph = nullptr, std::vector<CUgraphNode_st*> after = {})
{
    // A null graph means the capture makes its own, which then belongs to the caller of
    // cudaStreamEndCapture; otherwise the nodes are added to the target.
    if (graph == nullptr) graph = new CUgraph_st;
    for (Op* op : ops) {
        CUgraphNode_st* node = new_node(graph, node_type_of(*op));
        // Ownership of the op passes from the capture to the node; it is not copied.
        node->ops.push_back(op);
        // For captured ops a, b, c with after = {N}, a depends on N, b on a and c on b. Work from
        // several captured streams is therefore put in one chain, even where the streams were
        // independent.
        node->dependencies = after;
        after = {node};
        switch (op->kind) {
        // The kinds here also fill in the node's parameters, so that the Get calls can answer for
        // captured nodes as for added ones.
        case Op::Kind::kernel: keep_arguments(node, *op->task, op->config); break;
        case Op::Kind::host_function: node->host = cudaHostNodeParams{op->host_fn, op->user_data}; break;
        case Op::Kind::memset: node->memset = cudaMemsetParams{op->dst, 0, unsigned(op->value), 1, op->count, 1}; break;
        case Op::Kind::event_record: node->event = op->event; break;
        default: break;
        }
    }
    return graph;
}

}  // namespace

}  // namespace daziduza2_cpu::internal

namespace daziduza2_cpu::detail {

void register_kernel(const void* kernel, array_task_maker make)
{
    // Registering the same address again replaces the earlier maker.
    std::lock_guard<std::mutex> lock(internal::g_kernels_mutex);
    internal::kernels()[kernel] = make;
}

// Null if the address was not registered, which kernel_op reports as an invalid device function.
array_task_maker registered_kernel(const void* kernel)
{
    std::lock_guard<std::mutex> lock(internal::g_kernels_mutex);
    const auto found = internal::kernels().find(kernel);
    return found == internal::kernels().end() ? nullptr : found->second;
}

}  // namespace daziduza2_cpu::detail

CUgraphNode_st::~CUgraphNode_st()
{
    // Through delete_op, so graph allocations held by the ops are let go as well.
    for (daziduza2_cpu::internal::Op* op : ops) daziduza2_cpu::internal::delete_op(op);
    // Deleting a graph deletes its nodes, so this and the loop below free everything nested in the
    // node.
    delete child;
    for (CUgraph_st* body : bodies) delete body;
}

CUgraph_st::~CUgraph_st()
{
    // Must come before the lock: a node's destructor may delete a child graph or a body, which
    // runs this destructor again and takes the same mutex, and a std::mutex cannot be locked twice
    // by one thread.
    for (CUgraphNode_st* node : nodes) delete node;
    // Its conditions go with it.
    using namespace daziduza2_cpu::internal;
    std::lock_guard<std::mutex> lock(g_conditions_mutex);
    // Erasing returns the next entry, so the loop steps forward itself only when it keeps one.
    for (auto it = g_conditions.begin(); it != g_conditions.end();)
        it = it->second->graph == this ? g_conditions.erase(it) : std::next(it);
}

namespace daziduza2_cpu::internal {

ConditionalWork::~ConditionalWork()
{
    // The ops here belong to the work alone, as conditional_op moved them in from its temporary.
    for (std::vector<Op*>& body : bodies)
        for (Op* op : body) delete_op(op);
}

// Runs a conditional op when its turn comes in the queue. It does not know how to run an op
// itself: each op of a body is handed to the caller's run, which may lead back here for a
// conditional nested in a body.
void run_conditional(const Op& op, const std::function<void(Op&)>& run)
{
    const ConditionalWork& work = *op.conditional;
    // A handle whose condition has gone is passed over.
    for (const auto& [handle, value] : work.resets)
        if (Condition* c = find_condition(handle)) c->value.store(value);
    // A reset op ends here; what follows needs a condition and at least one body.
    if (work.bodies.empty()) return;
    Condition* const condition = find_condition(work.handle);
    if (condition == nullptr) return;  // its graph is gone
    // Runs the shared ops in place, without copying them, which lets a while loop run the same
    // body many times.
    const auto run_body = [&](const std::vector<Op*>& body) {
        for (Op* op : body) run(*op);
    };
    switch (work.type) {
    case cudaGraphCondTypeIf:
        // Non-zero picks the first body. On zero the second runs if there is one, and otherwise
        // nothing does.
        if (condition->value.load() != 0) run_body(work.bodies[0]);
        else if (work.bodies.size() > 1) run_body(work.bodies[1]);
        break;
    case cudaGraphCondTypeWhile:
        // A fault stops the loop: every later op of the device is skipped.
        while (condition->value.load() != 0 && sticky_error(op.device).load() == cudaSuccess) run_body(work.bodies[0]);
        break;
    case cudaGraphCondTypeSwitch: {
        const unsigned value = condition->value.load();
        // The value is the index of the body. With 3 bodies, values 0 to 2 pick one, and 3 or more
        // runs nothing.
        if (value < work.bodies.size()) run_body(work.bodies[value]);
        break;
    }
    }
}

}  // namespace daziduza2_cpu::internal

using daziduza2_cpu::detail::record;
using namespace daziduza2_cpu::internal;

cudaError_t cudaThreadExchangeStreamCaptureMode(cudaStreamCaptureMode* mode)
{
    // The cast to unsigned turns a negative mode into a large number, so one comparison refuses
    // both ends of the range.
    if (mode == nullptr || unsigned(*mode) > unsigned(cudaStreamCaptureModeRelaxed)) return record(cudaErrorInvalidValue);
    // One value for each thread, beginning as global. The swap stores the caller's mode and leaves
    // the previous one in *mode, so a second call with the same variable restores it.
    thread_local cudaStreamCaptureMode current = cudaStreamCaptureModeGlobal;
    std::swap(current, *mode);
    return cudaSuccess;
}

namespace {
// Declared ahead, since the capture calls below need it before its definition.
bool default_edges(const cudaGraphEdgeData* edges, std::size_t count);
}

cudaError_t cudaStreamBeginCapture(cudaStream_t stream, cudaStreamCaptureMode mode)
{
    // A capture with no target graph; ending it makes a new one.
    return cudaStreamBeginCaptureToGraph(stream, nullptr, nullptr, nullptr, 0, mode);
}

cudaError_t cudaStreamBeginCaptureToGraph(cudaStream_t stream, cudaGraph_t graph, const cudaGraphNode_t* dependencies,
                                          const cudaGraphEdgeData* dependencyData, std::size_t numDependencies,
                                          cudaStreamCaptureMode mode)
{
    // The mode is checked but not stored in the capture.
    if (mode != cudaStreamCaptureModeGlobal && mode != cudaStreamCaptureModeThreadLocal && mode != cudaStreamCaptureModeRelaxed)
        return record(cudaErrorInvalidValue);
    if ((dependencies == nullptr && numDependencies != 0) || (graph == nullptr && numDependencies != 0))
        return record(cudaErrorInvalidValue);
    // Dependencies must be nodes of the target graph, because captured nodes are added to that
    // graph.
    for (std::size_t k = 0; k < numDependencies; ++k)
        if (dependencies[k] == nullptr || dependencies[k]->graph != graph) return record(cudaErrorInvalidValue);
    if (!default_edges(dependencyData, numDependencies)) return record(cudaErrorNotSupported);
    if (is_default_stream(stream))
        return record(cudaErrorStreamCaptureUnsupported);  // the legacy stream is never captured
    if (!valid_stream(stream)) return record(cudaErrorInvalidResourceHandle);
    std::lock_guard<std::mutex> lock(g_capture_mutex);
    // A stream can be in one capture at a time, whether it began that capture or joined it.
    if (stream->capture != nullptr) return record(cudaErrorIllegalState);
    auto* capture = new Capture;
    capture->origin = stream;
    capture->streams.push_back(stream);
    // Raised first, so ids start at 1 and differ between captures.
    capture->id = ++g_capture_ids;
    capture->target = graph;
    if (numDependencies != 0) capture->after.assign(dependencies, dependencies + numDependencies);
    stream->capture = capture;
    // Counted only when the capture is in place, and still under the lock. From here on, queuing
    // calls stop taking their early exit and look at the stream.
    g_open_captures.fetch_add(1);
    return cudaSuccess;
}

// Detaches the capture from its streams and events under the lock, then builds the graph from its
// ops with the lock released. The streams go back to queuing their work.
cudaError_t cudaStreamEndCapture(cudaStream_t stream, cudaGraph_t* pGraph)
{
    if (pGraph == nullptr) return record(cudaErrorInvalidValue);
    if (!valid_stream(stream)) return record(cudaErrorInvalidResourceHandle);
    Capture* capture = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_capture_mutex);
        capture = stream->capture;
        if (capture == nullptr) return record(cudaErrorIllegalState);
        // The capture stays open, so the origin stream can still end it.
        if (capture->origin != stream) return record(cudaErrorStreamCaptureUnmatched);
        for (cudaStream_t s : capture->streams) s->capture = nullptr;
        // An event recorded again elsewhere points at another capture or at none, and that link
        // has to stay.
        for (cudaEvent_t e : capture->events)
            if (e->capture == capture) e->capture = nullptr;
        g_open_captures.fetch_sub(1);
    }
    const bool invalidated = capture->invalidated;
    // From here no stream or event points at the capture, so its contents can be taken without the
    // lock.
    std::vector<Op*> ops = std::move(capture->ops);
    CUgraph_st* const target = capture->target;
    std::vector<CUgraphNode_st*> after = std::move(capture->after);
    delete capture;
    if (invalidated) {
        // The ops go, but a target graph given at the start keeps its earlier nodes, as nothing
        // has been added to it yet.
        for (Op* op : ops) delete_op(op);
        *pGraph = nullptr;
        return record(cudaErrorStreamCaptureInvalidated);
    }
    *pGraph = graph_of_captured(std::move(ops), target, std::move(after));
    return cudaSuccess;
}

cudaError_t cudaStreamIsCapturing(cudaStream_t stream, cudaStreamCaptureStatus* pCaptureStatus)
{
    // The status without the id.
    return cudaStreamGetCaptureInfo(stream, pCaptureStatus, nullptr);
}

cudaError_t cudaStreamGetCaptureInfo(cudaStream_t stream, cudaStreamCaptureStatus* captureStatus_out,
                                     unsigned long long* id_out)
{
    if (captureStatus_out == nullptr) return record(cudaErrorInvalidValue);
    if (!valid_stream(stream)) return record(cudaErrorInvalidResourceHandle);
    std::lock_guard<std::mutex> lock(g_capture_mutex);
    // Special stream handles report no capture without being dereferenced.
    const Capture* capture = is_created_stream(stream) ? stream->capture : nullptr;
    *captureStatus_out = capture == nullptr   ? cudaStreamCaptureStatusNone
                         : capture->invalidated ? cudaStreamCaptureStatusInvalidated
                                                : cudaStreamCaptureStatusActive;
    // Written only during a capture; otherwise the caller's variable keeps its old value.
    if (id_out != nullptr && capture != nullptr) *id_out = capture->id;
    return cudaSuccess;
}

// Makes an empty graph, which the caller owns until cudaGraphDestroy. No flags are accepted.
cudaError_t cudaGraphCreate(cudaGraph_t* pGraph, unsigned int flags)
{
    if (pGraph == nullptr || flags != 0) return record(cudaErrorInvalidValue);
    *pGraph = new CUgraph_st;
    return cudaSuccess;
}

// Turns a graph into a list of ops ready to launch. The ops are copies, so later edits to the
// graph do not reach it except through cudaGraphExecUpdate or the Exec...SetParams calls, which
// find their place by the node pointers kept in origins and shape.
cudaError_t cudaGraphInstantiateWithFlags(cudaGraphExec_t* pGraphExec, cudaGraph_t graph, unsigned long long flags)
{
    if (pGraphExec == nullptr || graph == nullptr || flags > 15) return record(cudaErrorInvalidValue);
    // A conditional node's bodies have no memory nodes.
    if (has_memory_nodes_in_bodies(*graph)) return record(cudaErrorNotSupported);
    auto* exec = new CUgraphExec_st;
    exec->auto_free = (flags & cudaGraphInstantiateFlagAutoFreeOnLaunch) != 0;
    // The set of conditions to reset is fixed now: handles created for the graph after this call
    // are not among them.
    exec->resets = reset_op(*graph);
    expand(*graph, exec);
    // Kept so that cudaGraphExecUpdate can compare shapes without the graph this came from.
    flatten(*graph, &exec->shape);
    *pGraphExec = exec;
    return cudaSuccess;
}

// Queues fresh copies of the instantiated ops on the stream. The recorded ops stay as they are, so
// the same graph can be launched again, also while an earlier launch is still queued.
cudaError_t cudaGraphLaunch(cudaGraphExec_t graphExec, cudaStream_t stream)
{
    if (graphExec == nullptr) return record(cudaErrorInvalidValue);
    if (!valid_stream(stream)) return record(cudaErrorInvalidResourceHandle);
    // An earlier device fault refuses the launch before anything is started or queued.
    if (const cudaError_t sticky = check_sticky()) return sticky;
    // Its allocations' memory is there already (held by the graph): a launch
    // makes them live, and its free nodes end that.
    std::vector<void*> allocations;
    // Gathered in a pass of its own because all the allocations must be made live before the first
    // op is queued.
    for (const Op* recorded : graphExec->ops)
        if (recorded->kind == Op::Kind::allocate) allocations.push_back(recorded->dst);
    // The whole launch is refused if this fails, with nothing queued. The auto_free flag is passed
    // along for allocations still live from an earlier launch.
    if (!start_graph_allocations(allocations, graphExec->auto_free)) return record(cudaErrorInvalidValue);
    // Queued ahead of the graph's ops, so conditions are back at their defaults before a
    // conditional op reads them.
    if (graphExec->resets != nullptr) {
        Op* op = copy_of(*graphExec->resets);
        op->device = stream_device(stream);
        submit(op, stream);
    }
    for (const Op* recorded : graphExec->ops) {
        // Already dealt with by start_graph_allocations above, so there is nothing to queue.
        if (recorded->kind == Op::Kind::allocate) continue;
        // A free of an allocation no graph holds any more releases it, in stream order.
        if (recorded->kind == Op::Kind::free && end_graph_allocation(recorded->dst) >= 0) continue;
        Op* op = copy_of(*recorded);
        // The device and stream are filled in on the copy, since a graph may be launched on a
        // different stream each time.
        op->device = stream_device(stream);
        op->config.stream = stream;
        if (op->kind == Op::Kind::stream_callback) op->stream = stream;
        if (op->kind == Op::Kind::event_record) {
            // Done as for a record outside a graph: the event takes on the capture of the launch
            // stream, or loses an old link if there is none.
            note_event_record(op->event, stream);
            // Read out before the op is submitted, as the op is not touched again after that.
            cudaEvent_t event = op->event;
            const std::uint64_t seq = submit(op, stream);
            // The sequence number marks the event's latest record; a result of 0 leaves the
            // earlier one in place.
            if (seq != 0) event->record_seq.store(seq);
        } else {
            submit(op, stream);
        }
    }
    return cudaSuccess;
}

// A launch needs no preparation here, so this checks its arguments and does nothing more.
cudaError_t cudaGraphUpload(cudaGraphExec_t graphExec, cudaStream_t stream)
{
    if (graphExec == nullptr) return record(cudaErrorInvalidValue);
    return valid_stream(stream) ? cudaSuccess : record(cudaErrorInvalidResourceHandle);
}

namespace {

// Fills a caller's array of nodes (and edge data) as cudaGraphGetNodes does:
// with null nodes, the count; otherwise up to *count entries, the rest null,
// and *count the number written.
cudaError_t give_nodes(const std::vector<CUgraphNode_st*>& found, cudaGraphNode_t* nodes, cudaGraphEdgeData* edges,
                       std::size_t* count)
{
    if (count == nullptr) return record(cudaErrorInvalidValue);
    if (nodes == nullptr) {
        *count = found.size();
        return cudaSuccess;
    }
    // With 3 nodes found and *count at 5, three are written, two entries become null and *count
    // becomes 3. With *count at 2, two are written and it stays 2.
    for (std::size_t k = 0; k < *count; ++k) {
        nodes[k] = k < found.size() ? found[k] : nullptr;
        if (edges != nullptr) edges[k] = cudaGraphEdgeData{};
    }
    if (*count > found.size()) *count = found.size();
    return cudaSuccess;
}

// Whether edge data asks for nothing special. A null array passes, as does one whose bytes are all
// zero; callers answer other data with a not-supported error, since dependencies here carry no
// data.
bool default_edges(const cudaGraphEdgeData* edges, std::size_t count)
{
    for (std::size_t k = 0; edges != nullptr && k < count; ++k) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&edges[k]);
        for (std::size_t b = 0; b < sizeof(cudaGraphEdgeData); ++b)
            if (bytes[b] != 0) return false;
    }
    return true;
}

// Checks a new node's graph and dependencies; adds the node, depending on them.
cudaError_t add_node(cudaGraphNode_t* pGraphNode, cudaGraph_t graph, const cudaGraphNode_t* dependencies,
                     std::size_t count, cudaGraphNodeType type, CUgraphNode_st** added)
{
    *added = nullptr;
    if (pGraphNode == nullptr || graph == nullptr || (dependencies == nullptr && count != 0))
        return record(cudaErrorInvalidValue);
    // Each dependency must be in this graph and named once. The checks come before new_node, so a
    // refused call leaves the graph as it was.
    for (std::size_t k = 0; k < count; ++k) {
        if (dependencies[k] == nullptr || dependencies[k]->graph != graph) return record(cudaErrorInvalidValue);
        for (std::size_t j = 0; j < k; ++j)
            if (dependencies[j] == dependencies[k]) return record(cudaErrorInvalidValue);
    }
    // Errors from this function are already recorded, so callers return them as they are, while
    // those from kernel_op, copy_op and box_ops still need record().
    CUgraphNode_st* node = new_node(graph, type);
    node->dependencies.assign(dependencies, dependencies + count);
    *pGraphNode = node;
    *added = node;
    return cudaSuccess;
}

// Gives the node back only if it is not null and of the wanted type, so the typed calls can refuse
// the wrong kind of node with one test.
CUgraphNode_st* checked_node(cudaGraphNode_t node, cudaGraphNodeType type)
{
    return node != nullptr && node->type == type ? node : nullptr;
}

// A node's parameters of the kind `type` as the Get calls give them.
template <class Params>
cudaError_t give_params(cudaGraphNode_t node, cudaGraphNodeType type, Params CUgraphNode_st::*field, Params* out)
{
    if (checked_node(node, type) == nullptr || out == nullptr) return record(cudaErrorInvalidValue);
    *out = node->*field;
    return cudaSuccess;
}

// The ops of an instantiated graph that come from `node`.
std::vector<std::size_t> ops_from(const CUgraphExec_st& exec, const CUgraphNode_st* node)
{
    std::vector<std::size_t> found;
    for (std::size_t k = 0; k < exec.origins.size(); ++k)
        if (exec.origins[k] == node) found.push_back(k);
    return found;
}

}  // namespace

cudaError_t cudaGraphAddKernelNode(cudaGraphNode_t* pGraphNode, cudaGraph_t graph, const cudaGraphNode_t* pDependencies,
                                   std::size_t numDependencies, const cudaKernelNodeParams* pNodeParams)
{
    if (pNodeParams == nullptr) return record(cudaErrorInvalidValue);
    Op* op = nullptr;
    // The op is built before the node is added, so bad parameters leave the graph unchanged; if
    // adding the node fails, the op has to be freed here.
    if (const cudaError_t error = kernel_op(*pNodeParams, &op)) return record(error);
    CUgraphNode_st* node = nullptr;
    if (const cudaError_t error = add_node(pGraphNode, graph, pDependencies, numDependencies, cudaGraphNodeTypeKernel, &node)) {
        delete_op(op);
        return error;
    }
    node->ops.push_back(op);
    // Taken from the op's own task rather than from the caller's array, so the node does not
    // depend on the caller's memory.
    keep_arguments(node, *op->task, op->config);
    return cudaSuccess;
}

// Stores the copy also in its 3D form, so cudaGraphMemcpyNodeGetParams answers alike for both ways
// of adding a copy node.
cudaError_t cudaGraphAddMemcpyNode1D(cudaGraphNode_t* pGraphNode, cudaGraph_t graph, const cudaGraphNode_t* pDependencies,
                                     std::size_t numDependencies, void* dst, const void* src, std::size_t count,
                                     cudaMemcpyKind kind)
{
    Op* op = nullptr;
    if (const cudaError_t error = copy_op(dst, src, count, kind, &op)) return record(error);
    CUgraphNode_st* node = nullptr;
    if (const cudaError_t error = add_node(pGraphNode, graph, pDependencies, numDependencies, cudaGraphNodeTypeMemcpy, &node)) {
        if (op != nullptr) delete_op(op);
        return error;
    }
    // An empty copy still gets a node, with its dependencies but no op.
    if (op != nullptr) node->ops.push_back(op);
    node->copy = linear_copy(dst, src, count, kind);
    return cudaSuccess;
}

cudaError_t cudaGraphAddMemcpyNode(cudaGraphNode_t* pGraphNode, cudaGraph_t graph, const cudaGraphNode_t* pDependencies,
                                   std::size_t numDependencies, const cudaMemcpy3DParms* pCopyParams)
{
    if (pCopyParams == nullptr) return record(cudaErrorInvalidValue);
    std::vector<Op*> ops;
    // Built first for the same reason as a kernel node's op: nothing is added to the graph if the
    // box is refused.
    if (const cudaError_t error = box_ops(*pCopyParams, &ops)) return record(error);
    CUgraphNode_st* node = nullptr;
    if (const cudaError_t error = add_node(pGraphNode, graph, pDependencies, numDependencies, cudaGraphNodeTypeMemcpy, &node)) {
        for (Op* op : ops) delete_op(op);
        return error;
    }
    node->ops = std::move(ops);
    node->copy = *pCopyParams;
    return cudaSuccess;
}

cudaError_t cudaGraphMemcpyNodeGetParams(cudaGraphNode_t node, cudaMemcpy3DParms* pNodeParams)
{
    return give_params(node, cudaGraphNodeTypeMemcpy, &CUgraphNode_st::copy, pNodeParams);
}

cudaError_t cudaGraphMemcpyNodeSetParams(cudaGraphNode_t node, const cudaMemcpy3DParms* pNodeParams)
{
    if (checked_node(node, cudaGraphNodeTypeMemcpy) == nullptr || pNodeParams == nullptr)
        return record(cudaErrorInvalidValue);
    std::vector<Op*> ops;
    // The old ops and parameters are replaced only after the new ones have been made, so a refused
    // call leaves the node as it was.
    if (const cudaError_t error = box_ops(*pNodeParams, &ops)) return record(error);
    replace_ops(node, std::move(ops));
    node->copy = *pNodeParams;
    return cudaSuccess;
}

cudaError_t cudaGraphAddMemsetNode(cudaGraphNode_t* pGraphNode, cudaGraph_t graph, const cudaGraphNode_t* pDependencies,
                                   std::size_t numDependencies, const cudaMemsetParams* p)
{
    if (p == nullptr || (p->elementSize != 1 && p->elementSize != 2 && p->elementSize != 4))
        return record(cudaErrorInvalidValue);
    // Bytes in one row, as the width counts elements rather than bytes.
    const std::size_t row = p->width * p->elementSize;
    // The pitch matters only with more than one row; a smaller pitch would make rows overlap.
    if (p->height > 1 && p->pitch < row) return record(cudaErrorInvalidValue);
    const bool empty = p->width == 0 || p->height == 0;
    // Bytes from the start of the first row to the end of the last, leaving out the padding after
    // it. With width 4, element size 2, height 3 and pitch 16, a row is 8 bytes and the extent is
    // 2 * 16 + 8 = 40.
    const std::size_t extent = empty ? 0 : (p->height - 1) * p->pitch + row;
    if (!empty && (p->dst == nullptr || !find_region(p->dst, extent, nullptr))) return record(cudaErrorInvalidValue);
    CUgraphNode_st* node = nullptr;
    if (const cudaError_t error = add_node(pGraphNode, graph, pDependencies, numDependencies, cudaGraphNodeTypeMemset, &node))
        return error;
    node->memset = *p;
    // Contiguous rows are one fill; others a fill a row.
    const bool contiguous = p->height == 1 || p->pitch == row;
    // In the example above the pitch differs from the row, so there are 3 fills of 8 bytes at
    // offsets 0, 16 and 32. With a pitch of 8 there would be one fill of 24 bytes. An empty fill
    // makes none, though its node exists.
    for (std::size_t r = 0; !empty && r < (contiguous ? 1 : p->height); ++r) {
        Op* op = new Op;
        op->kind = Op::Kind::memset;
        op->dst = static_cast<unsigned char*>(p->dst) + r * p->pitch;
        op->count = contiguous ? row * p->height : row;
        op->value = int(p->value);
        op->element_size = p->elementSize;
        node->ops.push_back(op);
    }
    return cudaSuccess;
}

cudaError_t cudaGraphAddHostNode(cudaGraphNode_t* pGraphNode, cudaGraph_t graph, const cudaGraphNode_t* pDependencies,
                                 std::size_t numDependencies, const cudaHostNodeParams* pNodeParams)
{
    // Refused here, as the function would otherwise be missed only when a launch runs it.
    if (pNodeParams == nullptr || pNodeParams->fn == nullptr) return record(cudaErrorInvalidValue);
    CUgraphNode_st* node = nullptr;
    if (const cudaError_t error = add_node(pGraphNode, graph, pDependencies, numDependencies, cudaGraphNodeTypeHost, &node))
        return error;
    node->host = *pNodeParams;
    node->ops.push_back(host_op(*pNodeParams));
    return cudaSuccess;
}

// Serves only to join dependencies: it takes its place in the order but queues nothing at launch.
cudaError_t cudaGraphAddEmptyNode(cudaGraphNode_t* pGraphNode, cudaGraph_t graph, const cudaGraphNode_t* pDependencies,
                                  std::size_t numDependencies)
{
    CUgraphNode_st* node = nullptr;
    return add_node(pGraphNode, graph, pDependencies, numDependencies, cudaGraphNodeTypeEmpty, &node);
}

cudaError_t cudaGraphConditionalHandleCreate(cudaGraphConditionalHandle* pHandle_out, cudaGraph_t graph,
                                             unsigned int defaultLaunchValue, unsigned int flags)
{
    if (pHandle_out == nullptr || graph == nullptr || flags > cudaGraphCondAssignDefault) return record(cudaErrorInvalidValue);
    // The condition is filled in before the lock is taken and the entry made, so other threads
    // find it complete.
    auto condition = std::make_unique<Condition>();
    condition->graph = graph;
    condition->default_value = defaultLaunchValue;
    condition->assign_default = flags == cudaGraphCondAssignDefault;
    condition->value.store(defaultLaunchValue);
    std::lock_guard<std::mutex> lock(g_conditions_mutex);
    *pHandle_out = ++g_last_condition;
    g_conditions[*pHandle_out] = std::move(condition);
    return cudaSuccess;
}

void cudaGraphSetConditional(cudaGraphConditionalHandle handle, unsigned int value)
{
    // An unknown handle is ignored, since the call has no way to report an error.
    if (Condition* condition = find_condition(handle)) condition->value.store(value);
}

namespace {

// A conditional node: its bodies, empty, for the caller to fill.
cudaError_t add_conditional_node(cudaGraphNode_t* pGraphNode, cudaGraph_t graph, const cudaGraphNode_t* pDependencies,
                                 std::size_t numDependencies, cudaConditionalNodeParams* params)
{
    const Condition* condition = find_condition(params->handle);
    const unsigned size = params->size;
    // The number of bodies each type takes: one for a while loop, one or two for an if (the second
    // runs on zero), and one or more for a switch. run_conditional relies on this when it uses the
    // first body without a check.
    const bool shape = (params->type == cudaGraphCondTypeWhile && size == 1) ||
                       (params->type == cudaGraphCondTypeIf && (size == 1 || size == 2)) ||
                       (params->type == cudaGraphCondTypeSwitch && size >= 1);
    // The condition must be the graph's own.
    if (condition == nullptr || condition->graph != graph || !shape) return record(cudaErrorInvalidValue);
    CUgraphNode_st* node = nullptr;
    if (const cudaError_t error =
            add_node(pGraphNode, graph, pDependencies, numDependencies, cudaGraphNodeTypeConditional, &node))
        return error;
    // The bodies are all added before data() is taken below, because growing the vector could move
    // its storage.
    for (unsigned k = 0; k < size; ++k) node->bodies.push_back(new CUgraph_st);
    node->conditional = *params;
    node->conditional.phGraph_out = node->bodies.data();
    // The caller fills the bodies through this pointer. They belong to the node and are deleted
    // with it.
    params->phGraph_out = node->bodies.data();
    return cudaSuccess;
}

}  // namespace

cudaError_t cudaGraphAddNode(cudaGraphNode_t* pGraphNode, cudaGraph_t graph, const cudaGraphNode_t* pDependencies,
                             const cudaGraphEdgeData* dependencyData, std::size_t numDependencies,
                             cudaGraphNodeParams* nodeParams)
{
    // The general form of the calls that add one kind of node: it checks the edge data, then
    // passes on to the call for the type. The parameters are not const because an allocation
    // writes its address into them and a conditional node its bodies.
    if (nodeParams == nullptr) return record(cudaErrorInvalidValue);
    if (!default_edges(dependencyData, numDependencies)) return record(cudaErrorNotSupported);
    cudaGraphNodeParams& p = *nodeParams;
    const cudaGraphNode_t* deps = pDependencies;
    const std::size_t n = numDependencies;
    switch (p.type) {
    case cudaGraphNodeTypeKernel: return cudaGraphAddKernelNode(pGraphNode, graph, deps, n, &p.kernel);
    case cudaGraphNodeTypeMemcpy: return cudaGraphAddMemcpyNode(pGraphNode, graph, deps, n, &p.memcpy.copyParams);
    case cudaGraphNodeTypeMemset: return cudaGraphAddMemsetNode(pGraphNode, graph, deps, n, &p.memset);
    case cudaGraphNodeTypeHost: return cudaGraphAddHostNode(pGraphNode, graph, deps, n, &p.host);
    case cudaGraphNodeTypeGraph: return cudaGraphAddChildGraphNode(pGraphNode, graph, deps, n, p.graph.graph);
    case cudaGraphNodeTypeEmpty: return cudaGraphAddEmptyNode(pGraphNode, graph, deps, n);
    case cudaGraphNodeTypeWaitEvent: return cudaGraphAddEventWaitNode(pGraphNode, graph, deps, n, p.eventWait.event);
    case cudaGraphNodeTypeEventRecord: return cudaGraphAddEventRecordNode(pGraphNode, graph, deps, n, p.eventRecord.event);
    case cudaGraphNodeTypeMemAlloc: return cudaGraphAddMemAllocNode(pGraphNode, graph, deps, n, &p.alloc);
    case cudaGraphNodeTypeMemFree: return cudaGraphAddMemFreeNode(pGraphNode, graph, deps, n, p.free.dptr);
    case cudaGraphNodeTypeConditional: return add_conditional_node(pGraphNode, graph, deps, n, &p.conditional);
    default: return record(cudaErrorNotSupported);  // external semaphores
    }
}

cudaError_t cudaGraphAddMemAllocNode(cudaGraphNode_t* pGraphNode, cudaGraph_t graph, const cudaGraphNode_t* pDependencies,
                                     std::size_t numDependencies, cudaMemAllocNodeParams* nodeParams)
{
    if (nodeParams == nullptr || nodeParams->bytesize == 0 || nodeParams->poolProps.allocType != cudaMemAllocationTypePinned ||
        nodeParams->poolProps.location.type != cudaMemLocationTypeDevice)
        return record(cudaErrorInvalidValue);
    // The device comes from the pool's location and not from the calling thread's current device.
    const int device = nodeParams->poolProps.location.id;
    if (device < 0 || device >= daziduza2_cpu::kDeviceCount) return record(cudaErrorInvalidDevice);
    CUgraphNode_st* node = nullptr;
    if (const cudaError_t error = add_node(pGraphNode, graph, pDependencies, numDependencies, cudaGraphNodeTypeMemAlloc, &node))
        return error;
    Op* op = nullptr;
    // The memory is set aside now, when the node is added, so its address is known to the caller
    // and can be used in the parameters of later nodes before a launch.
    if (const cudaError_t error = graph_allocation_op(nodeParams->bytesize, device, &op)) {
        // The node is already in the graph, so it is taken out again; without its op the calls
        // that read ops.front() would have nothing to read.
        cudaGraphDestroyNode(node);
        return error;
    }
    node->ops.push_back(op);
    nodeParams->dptr = op->dst;
    return cudaSuccess;
}

cudaError_t cudaGraphMemAllocNodeGetParams(cudaGraphNode_t node, cudaMemAllocNodeParams* params_out)
{
    if (checked_node(node, cudaGraphNodeTypeMemAlloc) == nullptr || params_out == nullptr) return record(cudaErrorInvalidValue);
    // The answer is put together from the op, as the node keeps no parameter struct for
    // allocations. Such a node has exactly one op.
    const Op& op = *node->ops.front();
    *params_out = cudaMemAllocNodeParams{};
    params_out->poolProps.allocType = cudaMemAllocationTypePinned;
    params_out->poolProps.location = cudaMemLocation{cudaMemLocationTypeDevice, op.device};
    params_out->bytesize = op.count;
    params_out->dptr = op.dst;
    return cudaSuccess;
}

cudaError_t cudaGraphAddMemFreeNode(cudaGraphNode_t* pGraphNode, cudaGraph_t graph, const cudaGraphNode_t* pDependencies,
                                    std::size_t numDependencies, void* dptr)
{
    // Only an address that came from a graph's allocation can be freed by a node; others are
    // refused before the graph is touched.
    if (!is_graph_allocation(dptr)) return record(cudaErrorInvalidValue);
    CUgraphNode_st* node = nullptr;
    if (const cudaError_t error = add_node(pGraphNode, graph, pDependencies, numDependencies, cudaGraphNodeTypeMemFree, &node))
        return error;
    Op* op = new Op;
    op->kind = Op::Kind::free;
    op->device = current_device();
    // Whether this becomes a queued free is decided at launch, by what end_graph_allocation
    // returns for the address.
    op->dst = dptr;
    node->ops.push_back(op);
    return cudaSuccess;
}

cudaError_t cudaGraphMemFreeNodeGetParams(cudaGraphNode_t node, void* dptr_out)
{
    if (checked_node(node, cudaGraphNodeTypeMemFree) == nullptr || dptr_out == nullptr) return record(cudaErrorInvalidValue);
    *static_cast<void**>(dptr_out) = node->ops.front()->dst;
    return cudaSuccess;
}

cudaError_t cudaGraphAddChildGraphNode(cudaGraphNode_t* pGraphNode, cudaGraph_t graph, const cudaGraphNode_t* pDependencies,
                                       std::size_t numDependencies, cudaGraph_t childGraph)
{
    // A graph cannot be its own child; other graphs are cloned, so a child cannot come to contain
    // its parent.
    if (childGraph == nullptr || childGraph == graph) return record(cudaErrorInvalidValue);
    // Looks through nested child graphs and bodies as well, before the node is added.
    if (has_memory_nodes(*childGraph)) return record(cudaErrorNotSupported);
    CUgraphNode_st* node = nullptr;
    if (const cudaError_t error = add_node(pGraphNode, graph, pDependencies, numDependencies, cudaGraphNodeTypeGraph, &node))
        return error;
    // A clone, so the caller keeps its own graph, may go on editing it, and still has to destroy
    // it.
    node->child = clone_graph(*childGraph);
    return cudaSuccess;
}

cudaError_t cudaGraphAddEventRecordNode(cudaGraphNode_t* pGraphNode, cudaGraph_t graph,
                                        const cudaGraphNode_t* pDependencies, std::size_t numDependencies,
                                        cudaEvent_t event)
{
    if (event == nullptr) return record(cudaErrorInvalidValue);
    CUgraphNode_st* node = nullptr;
    if (const cudaError_t error =
            add_node(pGraphNode, graph, pDependencies, numDependencies, cudaGraphNodeTypeEventRecord, &node))
        return error;
    node->event = event;
    Op* op = new Op;
    op->kind = Op::Kind::event_record;
    // The op carries the event, as launches work from ops; the node's copy of the pointer is for
    // lookups.
    op->event = event;
    node->ops.push_back(op);
    return cudaSuccess;
}

cudaError_t cudaGraphAddEventWaitNode(cudaGraphNode_t* pGraphNode, cudaGraph_t graph, const cudaGraphNode_t* pDependencies,
                                      std::size_t numDependencies, cudaEvent_t event)
{
    if (event == nullptr) return record(cudaErrorInvalidValue);
    CUgraphNode_st* node = nullptr;
    if (const cudaError_t error = add_node(pGraphNode, graph, pDependencies, numDependencies, cudaGraphNodeTypeWaitEvent, &node))
        return error;
    // The node gets no op, so a launch queues nothing for it; it still holds its place in the
    // dependencies.
    node->event = event;
    return cudaSuccess;
}

// Adds edges from[k] to to[k], all of them or none. Every pair is checked before the first is
// added, and the cycle check runs on the result, as a cycle may need several of the new edges
// together.
cudaError_t cudaGraphAddDependencies(cudaGraph_t graph, const cudaGraphNode_t* from, const cudaGraphNode_t* to,
                                     const cudaGraphEdgeData* edgeData, std::size_t numDependencies)
{
    if (graph == nullptr || (numDependencies != 0 && (from == nullptr || to == nullptr)))
        return record(cudaErrorInvalidValue);
    if (!default_edges(edgeData, numDependencies)) return record(cudaErrorNotSupported);
    for (std::size_t k = 0; k < numDependencies; ++k) {
        if (from[k] == nullptr || to[k] == nullptr || from[k]->graph != graph || to[k]->graph != graph || from[k] == to[k])
            return record(cudaErrorInvalidValue);
        const auto& deps = to[k]->dependencies;
        // An edge that exists already is refused, and so, by the loop below, is one named twice in
        // this call.
        if (std::find(deps.begin(), deps.end(), from[k]) != deps.end()) return record(cudaErrorInvalidValue);
        for (std::size_t j = 0; j < k; ++j)
            if (from[j] == from[k] && to[j] == to[k]) return record(cudaErrorInvalidValue);
    }
    for (std::size_t k = 0; k < numDependencies; ++k) to[k]->dependencies.push_back(from[k]);
    if (!dependency_order(*graph, nullptr)) {  // a cycle: the call adds nothing
        // The new edges are at the ends of their lists, one for each time a node appears in to, so
        // one pop for each k takes away just those.
        for (std::size_t k = numDependencies; k-- > 0;) to[k]->dependencies.pop_back();
        return record(cudaErrorInvalidValue);
    }
    return cudaSuccess;
}

cudaError_t cudaGraphRemoveDependencies(cudaGraph_t graph, const cudaGraphNode_t* from, const cudaGraphNode_t* to,
                                        const cudaGraphEdgeData* edgeData, std::size_t numDependencies)
{
    if (graph == nullptr || (numDependencies != 0 && (from == nullptr || to == nullptr)))
        return record(cudaErrorInvalidValue);
    if (!default_edges(edgeData, numDependencies)) return record(cudaErrorNotSupported);
    // Every edge must exist before any is removed, so a refused call changes nothing.
    for (std::size_t k = 0; k < numDependencies; ++k) {
        if (to[k] == nullptr || to[k]->graph != graph) return record(cudaErrorInvalidValue);
        const auto& deps = to[k]->dependencies;
        if (std::find(deps.begin(), deps.end(), from[k]) == deps.end()) return record(cudaErrorInvalidValue);
    }
    for (std::size_t k = 0; k < numDependencies; ++k) {
        auto& deps = to[k]->dependencies;
        const auto found = std::find(deps.begin(), deps.end(), from[k]);
        // The test matters when one call names the same edge twice: both pass the check above, the
        // first removes it, and the second finds nothing.
        if (found != deps.end()) deps.erase(found);
    }
    return cudaSuccess;
}

cudaError_t cudaGraphGetNodes(cudaGraph_t graph, cudaGraphNode_t* nodes, std::size_t* numNodes)
{
    if (graph == nullptr) return record(cudaErrorInvalidValue);
    // Nodes come in the order they were added, which need not be the order in which they run.
    return give_nodes(graph->nodes, nodes, nullptr, numNodes);
}

cudaError_t cudaGraphGetRootNodes(cudaGraph_t graph, cudaGraphNode_t* pRootNodes, std::size_t* pNumRootNodes)
{
    if (graph == nullptr) return record(cudaErrorInvalidValue);
    std::vector<CUgraphNode_st*> roots;
    for (CUgraphNode_st* node : graph->nodes)
        if (node->dependencies.empty()) roots.push_back(node);
    return give_nodes(roots, pRootNodes, nullptr, pNumRootNodes);
}

cudaError_t cudaGraphGetEdges(cudaGraph_t graph, cudaGraphNode_t* from, cudaGraphNode_t* to, cudaGraphEdgeData* edgeData,
                              std::size_t* numEdges)
{
    // The two arrays are filled as pairs, so either both are given or neither is; with neither,
    // the call gives the number of edges.
    if (graph == nullptr || numEdges == nullptr || ((from == nullptr) != (to == nullptr)))
        return record(cudaErrorInvalidValue);
    std::vector<CUgraphNode_st*> sources, targets;
    for (CUgraphNode_st* node : graph->nodes)
        for (CUgraphNode_st* d : node->dependencies) {
            sources.push_back(d);
            targets.push_back(node);
        }
    // give_nodes changes the count it gets, so the first call works on a copy and the second still
    // sees the caller's full array size. Passing numEdges twice would leave the tail of from
    // without its nulls.
    std::size_t count = *numEdges;
    give_nodes(targets, to, nullptr, &count);
    return give_nodes(sources, from, edgeData, numEdges);
}

cudaError_t cudaGraphNodeGetDependencies(cudaGraphNode_t node, cudaGraphNode_t* pDependencies,
                                         cudaGraphEdgeData* edgeData, std::size_t* pNumDependencies)
{
    if (node == nullptr) return record(cudaErrorInvalidValue);
    return give_nodes(node->dependencies, pDependencies, edgeData, pNumDependencies);
}

cudaError_t cudaGraphNodeGetDependentNodes(cudaGraphNode_t node, cudaGraphNode_t* pDependentNodes,
                                           cudaGraphEdgeData* edgeData, std::size_t* pNumDependentNodes)
{
    if (node == nullptr) return record(cudaErrorInvalidValue);
    std::vector<CUgraphNode_st*> dependents;
    // Nodes store only what they depend on, so the reverse needs a search of the whole graph.
    for (CUgraphNode_st* other : node->graph->nodes)
        if (std::find(other->dependencies.begin(), other->dependencies.end(), node) != other->dependencies.end())
            dependents.push_back(other);
    return give_nodes(dependents, pDependentNodes, edgeData, pNumDependentNodes);
}

cudaError_t cudaGraphNodeGetType(cudaGraphNode_t node, cudaGraphNodeType* pType)
{
    if (node == nullptr || pType == nullptr) return record(cudaErrorInvalidValue);
    *pType = node->type;
    return cudaSuccess;
}

// Removes the node and the edges at both its ends. Nodes that depended on it are not linked to its
// own dependencies, so for A, B, C in a chain, destroying B leaves A and C independent.
cudaError_t cudaGraphDestroyNode(cudaGraphNode_t node)
{
    if (node == nullptr) return record(cudaErrorInvalidValue);
    auto& nodes = node->graph->nodes;
    nodes.erase(std::find(nodes.begin(), nodes.end(), node));
    for (CUgraphNode_st* other : nodes) {
        auto& deps = other->dependencies;
        // Must be done before the node is deleted: a pointer left in a dependency list would make
        // the at() lookups in dependency_order and flatten throw.
        deps.erase(std::remove(deps.begin(), deps.end(), node), deps.end());
    }
    delete node;
    return cudaSuccess;
}

cudaError_t cudaGraphKernelNodeGetParams(cudaGraphNode_t node, cudaKernelNodeParams* pNodeParams)
{
    // The kernelParams given back point into the node's own buffers and hold until its parameters
    // are set again or it is destroyed.
    return give_params(node, cudaGraphNodeTypeKernel, &CUgraphNode_st::kernel, pNodeParams);
}

cudaError_t cudaGraphKernelNodeSetParams(cudaGraphNode_t node, const cudaKernelNodeParams* pNodeParams)
{
    if (checked_node(node, cudaGraphNodeTypeKernel) == nullptr || pNodeParams == nullptr)
        return record(cudaErrorInvalidValue);
    Op* op = nullptr;
    // Made before keep_arguments clears the node's buffers, since the caller may pass back
    // kernelParams it got from cudaGraphKernelNodeGetParams, which point into them.
    if (const cudaError_t error = kernel_op(*pNodeParams, &op)) return record(error);
    replace_ops(node, {op});
    keep_arguments(node, *op->task, op->config);
    return cudaSuccess;
}

cudaError_t cudaGraphHostNodeGetParams(cudaGraphNode_t node, cudaHostNodeParams* pNodeParams)
{
    return give_params(node, cudaGraphNodeTypeHost, &CUgraphNode_st::host, pNodeParams);
}

cudaError_t cudaGraphHostNodeSetParams(cudaGraphNode_t node, const cudaHostNodeParams* pNodeParams)
{
    if (checked_node(node, cudaGraphNodeTypeHost) == nullptr || pNodeParams == nullptr || pNodeParams->fn == nullptr)
        return record(cudaErrorInvalidValue);
    node->host = *pNodeParams;
    // Updates the op as well as the stored parameters; graphs instantiated earlier keep the old
    // function.
    replace_ops(node, {host_op(*pNodeParams)});
    return cudaSuccess;
}

cudaError_t cudaGraphMemsetNodeGetParams(cudaGraphNode_t node, cudaMemsetParams* pNodeParams)
{
    return give_params(node, cudaGraphNodeTypeMemset, &CUgraphNode_st::memset, pNodeParams);
}

cudaError_t cudaGraphChildGraphNodeGetGraph(cudaGraphNode_t node, cudaGraph_t* pGraph)
{
    if (checked_node(node, cudaGraphNodeTypeGraph) == nullptr || pGraph == nullptr) return record(cudaErrorInvalidValue);
    *pGraph = node->child;
    return cudaSuccess;
}

// Changes the kernel of one node in an instantiated graph. The node is the one from the graph it
// came from; that node's stored parameters are left as they were.
cudaError_t cudaGraphExecKernelNodeSetParams(cudaGraphExec_t hGraphExec, cudaGraphNode_t node,
                                             const cudaKernelNodeParams* pNodeParams)
{
    if (hGraphExec == nullptr || checked_node(node, cudaGraphNodeTypeKernel) == nullptr || pNodeParams == nullptr)
        return record(cudaErrorInvalidValue);
    const std::vector<std::size_t> at = ops_from(*hGraphExec, node);
    // A kernel node has one op, so no match means the node is not part of this instantiated graph.
    if (at.size() != 1) return record(cudaErrorInvalidValue);
    Op* op = nullptr;
    if (const cudaError_t error = kernel_op(*pNodeParams, &op)) return record(error);
    // The old op is freed only once the new one exists, and the new one takes the same slot, so
    // origins needs no change.
    delete_op(hGraphExec->ops[at[0]]);
    hGraphExec->ops[at[0]] = op;
    return cudaSuccess;
}

namespace {

// The instantiated graph's copies of a copy node, replaced by those of p.
cudaError_t set_exec_copy(cudaGraphExec_t exec, cudaGraphNode_t node, const cudaMemcpy3DParms& p)
{
    if (exec == nullptr || checked_node(node, cudaGraphNodeTypeMemcpy) == nullptr) return record(cudaErrorInvalidValue);
    const std::vector<std::size_t> at = ops_from(*exec, node);
    std::vector<Op*> ops;
    // Made first, so parameters that are refused leave the instantiated graph as it was.
    if (const cudaError_t error = box_ops(p, &ops)) return record(error);
    // The node's ops lie together; where it had none, its place is unknown.
    if (at.empty()) {
        for (Op* op : ops) delete_op(op);
        return record(cudaErrorInvalidValue);
    }
    // The number of ops may change with the new box, so the old run is cut out and the new one put
    // in at its start. If the list is k, c1, c2, h and the new copy needs one op, the node's slots
    // 1 and 2 become a single slot 1, with h after it.
    for (std::size_t k : at) delete_op(exec->ops[k]);
    const auto first = std::ptrdiff_t(at.front());
    exec->ops.erase(exec->ops.begin() + first, exec->ops.begin() + first + std::ptrdiff_t(at.size()));
    // The same cut and insert as for ops, to keep the two lists in step.
    exec->origins.erase(exec->origins.begin() + first, exec->origins.begin() + first + std::ptrdiff_t(at.size()));
    exec->ops.insert(exec->ops.begin() + first, ops.begin(), ops.end());
    exec->origins.insert(exec->origins.begin() + first, ops.size(), node);
    return cudaSuccess;
}

}  // namespace

cudaError_t cudaGraphExecMemcpyNodeSetParams(cudaGraphExec_t hGraphExec, cudaGraphNode_t node,
                                             const cudaMemcpy3DParms* pNodeParams)
{
    if (pNodeParams == nullptr) return record(cudaErrorInvalidValue);
    return set_exec_copy(hGraphExec, node, *pNodeParams);
}

cudaError_t cudaGraphExecMemcpyNodeSetParams1D(cudaGraphExec_t hGraphExec, cudaGraphNode_t node, void* dst,
                                               const void* src, std::size_t count, cudaMemcpyKind kind)
{
    // Wrapped as a 3D copy so that both calls share set_exec_copy.
    return set_exec_copy(hGraphExec, node, linear_copy(dst, src, count, kind));
}

cudaError_t cudaGraphExecHostNodeSetParams(cudaGraphExec_t hGraphExec, cudaGraphNode_t node,
                                           const cudaHostNodeParams* pNodeParams)
{
    if (hGraphExec == nullptr || checked_node(node, cudaGraphNodeTypeHost) == nullptr || pNodeParams == nullptr ||
        pNodeParams->fn == nullptr)
        return record(cudaErrorInvalidValue);
    // Changes the ops in place; launches already queued hold their own copies and still call the
    // old function.
    for (std::size_t k : ops_from(*hGraphExec, node)) {
        hGraphExec->ops[k]->host_fn = pNodeParams->fn;
        hGraphExec->ops[k]->user_data = pNodeParams->userData;
    }
    return cudaSuccess;
}

cudaError_t cudaGraphExecDestroy(cudaGraphExec_t graphExec)
{
    if (graphExec == nullptr) return record(cudaErrorInvalidValue);
    // Goes through delete_op, as this type frees nothing itself. Copies queued by earlier launches
    // are separate ops and are not affected.
    for (Op* op : graphExec->ops) delete_op(op);
    if (graphExec->resets != nullptr) delete_op(graphExec->resets);
    delete graphExec;
    return cudaSuccess;
}

cudaError_t cudaGraphClone(cudaGraph_t* pGraphClone, cudaGraph_t originalGraph)
{
    if (pGraphClone == nullptr || originalGraph == nullptr) return record(cudaErrorInvalidValue);
    *pGraphClone = clone_graph(*originalGraph);
    return cudaSuccess;
}

cudaError_t cudaGraphExecUpdate(cudaGraphExec_t hGraphExec, cudaGraph_t hGraph, cudaGraphExecUpdateResultInfo* resultInfo)
{
    if (hGraphExec == nullptr || hGraph == nullptr || resultInfo == nullptr) return record(cudaErrorInvalidValue);
    *resultInfo = cudaGraphExecUpdateResultInfo{cudaGraphExecUpdateSuccess, nullptr, nullptr};
    // The same nodes, added in the same order, of the same kinds, with the
    // same dependencies (child graphs alike); a kernel node may run another kernel.
    std::vector<ShapeEntry> shape;
    flatten(*hGraph, &shape);
    const std::vector<ShapeEntry>& kept = hGraphExec->shape;
    // Ends as the index of the first entry that differs, or the length of the shorter list.
    std::size_t k = 0;
    while (k < shape.size() && k < kept.size() && shape[k].type == kept[k].type &&
           shape[k].dependencies == kept[k].dependencies && shape[k].children == kept[k].children)
        ++k;
    // If kernel, memcpy was kept and the new graph is kernel, memset, k stops at 1 and the kind
    // has changed. If the new graph has a third node, k stops at 2 and the topology has. Nothing
    // in the instantiated graph has been altered yet.
    if (k < shape.size() || k < kept.size()) {
        const bool kind_changed = k < shape.size() && k < kept.size() && shape[k].type != kept[k].type;
        resultInfo->result = kind_changed ? cudaGraphExecUpdateErrorNodeTypeChanged : cudaGraphExecUpdateErrorTopologyChanged;
        // When the new graph is just shorter there is no node of its own to point at, and the
        // error node stays null.
        if (k < shape.size()) resultInfo->errorNode = const_cast<CUgraphNode_st*>(shape[k].node);
        return record(cudaErrorGraphExecUpdateFailure);
    }
    // hGraph's work, each op answering to the node of the graph the
    // instantiated one came from, for the Exec...SetParams calls.
    std::unordered_map<const CUgraphNode_st*, const CUgraphNode_st*> original;
    // The shapes match entry by entry, child graphs included, so position j in one list is the
    // same node as position j in the other.
    for (std::size_t j = 0; j < shape.size(); ++j) original[shape[j].node] = kept[j].node;
    CUgraphExec_st fresh;
    expand(*hGraph, &fresh);
    // The old ops are freed after the new list is complete, then replaced by it. The kept shape
    // stays, so later updates still map back to the first graph's nodes.
    for (Op* op : hGraphExec->ops) delete_op(op);
    hGraphExec->ops = std::move(fresh.ops);
    hGraphExec->origins.clear();
    for (const CUgraphNode_st* node : fresh.origins) hGraphExec->origins.push_back(original.at(node));
    return cudaSuccess;
}

cudaError_t cudaGraphDebugDotPrint(cudaGraph_t graph, const char* path, unsigned int)
{
    if (graph == nullptr || path == nullptr) return record(cudaErrorInvalidValue);
    std::FILE* f = std::fopen(path, "w");
    if (f == nullptr) return record(cudaErrorInvalidValue);
    // Nodes are named by their position in the graph, so the names in the edges below match those
    // of the node lines.
    std::unordered_map<const CUgraphNode_st*, std::size_t> index;
    for (std::size_t k = 0; k < graph->nodes.size(); ++k) index[graph->nodes[k]] = k;
    std::fprintf(f, "digraph cuda_graph {\n");
    for (std::size_t k = 0; k < graph->nodes.size(); ++k)
        std::fprintf(f, "  node%zu [label=\"%zu: %s\"];\n", k, k, node_label(graph->nodes[k]->type));
    for (std::size_t k = 0; k < graph->nodes.size(); ++k)
        for (const CUgraphNode_st* d : graph->nodes[k]->dependencies)
            std::fprintf(f, "  node%zu -> node%zu;\n", index.at(d), k);
    std::fprintf(f, "}\n");
    // Closing writes out what is still buffered, so a failure here can mean the file is
    // incomplete, and it is reported.
    return std::fclose(f) == 0 ? cudaSuccess : record(cudaErrorInvalidValue);
}

cudaError_t cudaGraphDestroy(cudaGraph_t graph)
{
    if (graph == nullptr) return record(cudaErrorInvalidValue);
    // Takes the nodes, their ops, child graphs, bodies and the graph's conditions with it.
    // Instantiated graphs keep their own ops and are destroyed by cudaGraphExecDestroy.
    delete graph;
    return cudaSuccess;
}
