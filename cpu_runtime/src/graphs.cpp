// Stream capture and graphs. A capture records the ops its streams would
// queue; since the stand-in runs all work in one queue in submission order,
// the recorded order is an order that keeps every dependency, and a graph is
// that list of ops, queued again (fresh copies, kernels with their own
// arguments) by each cudaGraphLaunch.
#include "internal.hpp"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

namespace daziduza2_cpu::internal {

struct Capture {
    cudaStream_t origin = nullptr;
    std::vector<cudaStream_t> streams;  // the origin and the streams that joined it
    std::vector<cudaEvent_t> events;    // events recorded in the capture
    std::vector<Op*> ops;
    unsigned long long id = 0;
    bool invalidated = false;
};

}  // namespace daziduza2_cpu::internal

struct CUgraph_st {
    std::vector<daziduza2_cpu::internal::Op*> ops;
};
struct CUgraphExec_st {
    std::vector<daziduza2_cpu::internal::Op*> ops;
};

namespace daziduza2_cpu::internal {
namespace {

std::mutex g_capture_mutex;
unsigned long long g_capture_ids = 0;
// Captures begun and not ended: while there are none, queuing work takes no lock.
std::atomic<int> g_open_captures{0};

bool is_created_stream(cudaStream_t stream)
{
    return stream != nullptr && stream != cudaStreamLegacy && stream != cudaStreamPerThread && valid_stream(stream);
}

void delete_op(Op* op)
{
    delete op->task;
    delete op;
}

// A copy of `op` that owns a copy of its kernel's arguments.
Op* copy_of(const Op& op)
{
    Op* copy = new Op(op);
    if (op.task != nullptr) copy->task = op.task->clone();
    return copy;
}

}  // namespace

bool is_capturing(cudaStream_t stream)
{
    if (g_open_captures.load() == 0 || !is_created_stream(stream)) return false;
    std::lock_guard<std::mutex> lock(g_capture_mutex);
    return stream->capture != nullptr;
}

cudaError_t refuse_in_capture(cudaStream_t stream)
{
    std::lock_guard<std::mutex> lock(g_capture_mutex);
    if (is_created_stream(stream) && stream->capture != nullptr) stream->capture->invalidated = true;
    return detail::record(cudaErrorStreamCaptureUnsupported);
}

bool record_if_capturing(Op* op, cudaStream_t stream)
{
    if (g_open_captures.load() == 0 || !is_created_stream(stream)) return false;
    std::lock_guard<std::mutex> lock(g_capture_mutex);
    if (stream->capture == nullptr) return false;
    stream->capture->ops.push_back(op);
    return true;
}

void note_event_record(cudaEvent_t event, cudaStream_t stream)
{
    std::lock_guard<std::mutex> lock(g_capture_mutex);
    Capture* capture = is_created_stream(stream) ? stream->capture : nullptr;
    event->capture = capture;
    if (capture != nullptr) capture->events.push_back(event);
}

void note_event_wait(cudaStream_t stream, cudaEvent_t event)
{
    std::lock_guard<std::mutex> lock(g_capture_mutex);
    Capture* capture = event->capture;
    if (capture == nullptr || !is_created_stream(stream) || stream->capture == capture) return;
    if (stream->capture == nullptr) {
        stream->capture = capture;
        capture->streams.push_back(stream);
    }
}

}  // namespace daziduza2_cpu::internal

using daziduza2_cpu::detail::record;
using namespace daziduza2_cpu::internal;

cudaError_t cudaThreadExchangeStreamCaptureMode(cudaStreamCaptureMode* mode)
{
    if (mode == nullptr || unsigned(*mode) > unsigned(cudaStreamCaptureModeRelaxed)) return record(cudaErrorInvalidValue);
    thread_local cudaStreamCaptureMode current = cudaStreamCaptureModeGlobal;
    std::swap(current, *mode);
    return cudaSuccess;
}

cudaError_t cudaStreamBeginCapture(cudaStream_t stream, cudaStreamCaptureMode mode)
{
    if (mode != cudaStreamCaptureModeGlobal && mode != cudaStreamCaptureModeThreadLocal && mode != cudaStreamCaptureModeRelaxed)
        return record(cudaErrorInvalidValue);
    if (is_default_stream(stream))
        return record(cudaErrorStreamCaptureUnsupported);  // the legacy stream is never captured
    if (!valid_stream(stream)) return record(cudaErrorInvalidResourceHandle);
    std::lock_guard<std::mutex> lock(g_capture_mutex);
    if (stream->capture != nullptr) return record(cudaErrorIllegalState);
    auto* capture = new Capture;
    capture->origin = stream;
    capture->streams.push_back(stream);
    capture->id = ++g_capture_ids;
    stream->capture = capture;
    g_open_captures.fetch_add(1);
    return cudaSuccess;
}

cudaError_t cudaStreamEndCapture(cudaStream_t stream, cudaGraph_t* pGraph)
{
    if (pGraph == nullptr) return record(cudaErrorInvalidValue);
    if (!valid_stream(stream)) return record(cudaErrorInvalidResourceHandle);
    Capture* capture = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_capture_mutex);
        capture = stream->capture;
        if (capture == nullptr) return record(cudaErrorIllegalState);
        if (capture->origin != stream) return record(cudaErrorStreamCaptureUnmatched);
        for (cudaStream_t s : capture->streams) s->capture = nullptr;
        for (cudaEvent_t e : capture->events)
            if (e->capture == capture) e->capture = nullptr;
        g_open_captures.fetch_sub(1);
    }
    const bool invalidated = capture->invalidated;
    std::vector<Op*> ops = std::move(capture->ops);
    delete capture;
    if (invalidated) {
        for (Op* op : ops) delete_op(op);
        *pGraph = nullptr;
        return record(cudaErrorStreamCaptureInvalidated);
    }
    *pGraph = new CUgraph_st{std::move(ops)};
    return cudaSuccess;
}

cudaError_t cudaStreamIsCapturing(cudaStream_t stream, cudaStreamCaptureStatus* pCaptureStatus)
{
    return cudaStreamGetCaptureInfo(stream, pCaptureStatus, nullptr);
}

cudaError_t cudaStreamGetCaptureInfo(cudaStream_t stream, cudaStreamCaptureStatus* captureStatus_out,
                                     unsigned long long* id_out)
{
    if (captureStatus_out == nullptr) return record(cudaErrorInvalidValue);
    if (!valid_stream(stream)) return record(cudaErrorInvalidResourceHandle);
    std::lock_guard<std::mutex> lock(g_capture_mutex);
    const Capture* capture = is_created_stream(stream) ? stream->capture : nullptr;
    *captureStatus_out = capture == nullptr   ? cudaStreamCaptureStatusNone
                         : capture->invalidated ? cudaStreamCaptureStatusInvalidated
                                                : cudaStreamCaptureStatusActive;
    if (id_out != nullptr && capture != nullptr) *id_out = capture->id;
    return cudaSuccess;
}

cudaError_t cudaGraphInstantiateWithFlags(cudaGraphExec_t* pGraphExec, cudaGraph_t graph, unsigned long long)
{
    if (pGraphExec == nullptr || graph == nullptr) return record(cudaErrorInvalidValue);
    auto* exec = new CUgraphExec_st;
    for (const Op* op : graph->ops) exec->ops.push_back(copy_of(*op));
    *pGraphExec = exec;
    return cudaSuccess;
}

cudaError_t cudaGraphLaunch(cudaGraphExec_t graphExec, cudaStream_t stream)
{
    if (graphExec == nullptr) return record(cudaErrorInvalidValue);
    if (!valid_stream(stream)) return record(cudaErrorInvalidResourceHandle);
    if (const cudaError_t sticky = check_sticky()) return sticky;
    for (const Op* recorded : graphExec->ops) {
        Op* op = copy_of(*recorded);
        op->device = stream_device(stream);
        op->config.stream = stream;
        if (op->kind == Op::Kind::stream_callback) op->stream = stream;
        if (op->kind == Op::Kind::event_record) {
            note_event_record(op->event, stream);
            cudaEvent_t event = op->event;
            const std::uint64_t seq = submit(op, stream);
            if (seq != 0) event->record_seq.store(seq);
        } else {
            submit(op, stream);
        }
    }
    return cudaSuccess;
}

cudaError_t cudaGraphUpload(cudaGraphExec_t graphExec, cudaStream_t stream)
{
    if (graphExec == nullptr) return record(cudaErrorInvalidValue);
    return valid_stream(stream) ? cudaSuccess : record(cudaErrorInvalidResourceHandle);
}

cudaError_t cudaGraphGetNodes(cudaGraph_t graph, cudaGraphNode_t* nodes, std::size_t* numNodes)
{
    if (graph == nullptr || numNodes == nullptr) return record(cudaErrorInvalidValue);
    const std::size_t count = graph->ops.size();
    if (nodes == nullptr) {
        *numNodes = count;
        return cudaSuccess;
    }
    // Entries beyond the graph's nodes are null; the count is what was written.
    for (std::size_t k = 0; k < *numNodes; ++k) nodes[k] = k < count ? reinterpret_cast<cudaGraphNode_t>(graph->ops[k]) : nullptr;
    if (*numNodes > count) *numNodes = count;
    return cudaSuccess;
}

cudaError_t cudaGraphExecDestroy(cudaGraphExec_t graphExec)
{
    if (graphExec == nullptr) return record(cudaErrorInvalidValue);
    for (Op* op : graphExec->ops) delete_op(op);
    delete graphExec;
    return cudaSuccess;
}

cudaError_t cudaGraphClone(cudaGraph_t* pGraphClone, cudaGraph_t originalGraph)
{
    if (pGraphClone == nullptr || originalGraph == nullptr) return record(cudaErrorInvalidValue);
    auto* clone = new CUgraph_st;
    for (const Op* op : originalGraph->ops) clone->ops.push_back(copy_of(*op));
    *pGraphClone = clone;
    return cudaSuccess;
}

namespace {

const char* op_label(const Op& op)
{
    switch (op.kind) {
    case Op::Kind::kernel: return "kernel";
    case Op::Kind::copy: return "memcpy";
    case Op::Kind::memset: return "memset";
    case Op::Kind::event_record: return "event record";
    case Op::Kind::host_function: return "host function";
    case Op::Kind::stream_callback: return "stream callback";
    case Op::Kind::free: return "free";
    }
    return "node";
}

}  // namespace

cudaError_t cudaGraphExecUpdate(cudaGraphExec_t hGraphExec, cudaGraph_t hGraph, cudaGraphExecUpdateResultInfo* resultInfo)
{
    if (hGraphExec == nullptr || hGraph == nullptr || resultInfo == nullptr) return record(cudaErrorInvalidValue);
    *resultInfo = cudaGraphExecUpdateResultInfo{cudaGraphExecUpdateSuccess, nullptr, nullptr};
    if (hGraphExec->ops.size() != hGraph->ops.size()) {
        resultInfo->result = cudaGraphExecUpdateErrorTopologyChanged;
        return record(cudaErrorGraphExecUpdateFailure);
    }
    // A node may take any parameters of its own kind (a kernel node another kernel's).
    for (std::size_t k = 0; k < hGraph->ops.size(); ++k)
        if (hGraphExec->ops[k]->kind != hGraph->ops[k]->kind) {
            resultInfo->result = cudaGraphExecUpdateErrorNodeTypeChanged;
            resultInfo->errorNode = reinterpret_cast<cudaGraphNode_t>(hGraph->ops[k]);
            return record(cudaErrorGraphExecUpdateFailure);
        }
    for (std::size_t k = 0; k < hGraph->ops.size(); ++k) {
        delete_op(hGraphExec->ops[k]);
        hGraphExec->ops[k] = copy_of(*hGraph->ops[k]);
    }
    return cudaSuccess;
}

cudaError_t cudaGraphDebugDotPrint(cudaGraph_t graph, const char* path, unsigned int)
{
    if (graph == nullptr || path == nullptr) return record(cudaErrorInvalidValue);
    std::FILE* f = std::fopen(path, "w");
    if (f == nullptr) return record(cudaErrorInvalidValue);
    std::fprintf(f, "digraph cuda_graph {\n");
    for (std::size_t k = 0; k < graph->ops.size(); ++k) {
        std::fprintf(f, "  node%zu [label=\"%zu: %s\"];\n", k, k, op_label(*graph->ops[k]));
        if (k > 0) std::fprintf(f, "  node%zu -> node%zu;\n", k - 1, k);
    }
    std::fprintf(f, "}\n");
    return std::fclose(f) == 0 ? cudaSuccess : record(cudaErrorInvalidValue);
}

cudaError_t cudaGraphDestroy(cudaGraph_t graph)
{
    if (graph == nullptr) return record(cudaErrorInvalidValue);
    for (Op* op : graph->ops) delete_op(op);
    delete graph;
    return cudaSuccess;
}
