// Shared pieces of the stand-in's sources: per-thread state, device state,
// the memory registry and the work queue.
#pragma once

#include <daziduza2_cpu/cuda_api.hpp>

#include <atomic>
#include <csetjmp>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace daziduza2_cpu::internal {

// --- calling thread -------------------------------------------------------

int current_device();
void set_current_device(int device);

// --- devices ----------------------------------------------------------------

// The sticky error of a device: set by a kernel fault, returned by every later
// call of that device until cudaDeviceReset.
std::atomic<int>& sticky_error(int device);
// Records and returns the sticky error of the current device, or cudaSuccess.
cudaError_t check_sticky();

// --- memory -----------------------------------------------------------------

// registered_host: the caller's memory, made reachable by cudaHostRegister.
enum class MemoryKind { device, managed, pinned_host, registered_host, symbol };

struct Region {
    std::uintptr_t begin = 0;
    std::size_t size = 0;
    int device = -1;
    MemoryKind kind = MemoryKind::device;
};

// The region that holds [p, p + bytes), if any (a one-past-the-end pointer
// with bytes == 0 belongs to its region).
bool find_region(const void* p, std::size_t bytes, Region* out);
// A copy's ends: non-null and reachable from the device on the sides its
// kind says (cudaMemcpyDefault resolved by where they lie); cudaSuccess for
// an empty copy.
cudaError_t check_copy_ends(void* dst, const void* src, std::size_t count, cudaMemcpyKind* kind);
// A 3D copy's rows: `height` rows of `width` bytes in each of `depth`
// slices, rows and slices the given bytes apart on each side.
struct CopyBox {
    char* dst;
    const char* src;
    std::size_t dst_row, src_row, dst_slice, src_slice, width, height, depth;
};
// False where the parameters name no box (both an array and a pointer on one
// side, or a box outside an array or past a pitch).
bool copy_3d_box(const cudaMemcpy3DParms& p, CopyBox* box);
// A texture object's texels (the first byte and the layout) and how it is
// read; what the launch recorder writes of it.
struct TextureLayout {
    const char* base = nullptr;
    std::size_t width = 0, height = 1, depth = 1, pitch = 0, slice = 0, texel = 0;
    int channels = 0;
    bool normalized_read = false;  // integer texels read as floats in [0, 1] or [-1, 1]
    cudaChannelFormatDesc format{};
    cudaTextureDesc desc{};
};
// False where `handle` is not a live texture object.
bool texture_layout(unsigned long long handle, TextureLayout* out);
// A surface object's array: its first byte, the bytes of a row, its rows
// and slices (or layers).
struct SurfaceLayout {
    const char* base = nullptr;
    std::size_t row = 0, rows = 0, slices = 0;
};
// False where `handle` is not a live surface object.
bool surface_layout(unsigned long long handle, SurfaceLayout* out);
// Every region a kernel can reach (allocations, registered host memory, and
// the __device__ and __constant__ variables the runtime has been given by
// cudaMemcpyToSymbol and kin or cudaGetSymbolAddress), by address.
std::vector<Region> all_regions();
bool injected_memcpy_failure();
// Device and managed memory: what cudaFree and cudaFreeAsync release.
bool is_device_allocation(MemoryKind kind);
// Releases the device or managed allocation that starts at ptr, without
// waiting for the device (cudaFreeAsync, run in stream order); false if
// there is none.
bool release_allocation(void* ptr);
// Graph allocations (see cudaMallocAsync in cuda_api.hpp): made with one
// holder, the op that allocates it (Op::Kind::allocate, made here); each copy
// of that op holds it too, and the memory is released when the last holder
// lets go while it is not live.
struct Op;
cudaError_t graph_allocation_op(std::size_t size, int device, Op** op);
void hold_graph_allocation(void* ptr, int delta);
bool is_graph_allocation(const void* ptr);
// A launch's allocations become live; false (none changed) if one still is
// and `auto_free` is unset.
bool start_graph_allocations(const std::vector<void*>& ptrs, bool auto_free);
// A free of `ptr`: -1 if it is no graph allocation, 0 if it is not live, 1
// once it is no longer live.
int end_graph_allocation(void* ptr);
cudaError_t register_host_range(void* ptr, std::size_t size);
cudaError_t unregister_host_range(void* ptr);
// Releases every allocation of `device` (cudaDeviceReset).
void release_device_memory(int device);
// Strict mode: device allocations become inaccessible while no work runs.
void expose_device_memory();
void hide_device_memory();
// Installs the fault handler once; workers also get an alternate stack.
void install_fault_handler();
void use_alternate_signal_stack();

// --- work -------------------------------------------------------------------

// Where a fault inside a kernel returns to, with the error it raised.
struct KernelEscape {
    sigjmp_buf env;
    int error = 0;
};
// Non-null while this host thread runs a kernel block.
extern thread_local KernelEscape* kernel_escape;
// Counts the blocks this host thread has begun: the running block's own
// number, for state that must start afresh with each block.
inline thread_local std::uint64_t block_serial = 0;
// Ends the running kernel block with `error`: jumps to kernel_escape, from
// a fiber's stack too. Only while kernel_escape is set.
[[noreturn]] void escape_kernel(int error);
// Reports `what` with the block's indices and ends the running kernel block
// with `error`, as escape_kernel.
[[noreturn]] void fail_launch(int error, const char* what);
// Whether the calling host thread runs a kernel's block: a runtime call made
// now is one from device code.
inline bool in_device_code() { return kernel_escape != nullptr; }
// Fails the running launch: `call` waits for the device, which a kernel
// cannot do.
[[noreturn]] void refuse_in_device_code(const char* call);
// Whether addr lies in the guard page of one of this host thread's fiber
// stacks: a thread overflowed its stack.
bool is_fiber_stack_guard(const void* addr);
// The kernel whose block this host thread runs.
detail::kernel_task* running_task();
// Drops the block's fibers, if it has any (after the block, or a fault).
void end_block_fibers();

struct Stream;
struct ConditionalWork;  // graphs.cpp

struct Op {
    // allocate: a graph's memory allocation node, never queued (dst, count).
    // conditional: a graph's conditional node, or the reset of its graph's
    // conditions at a launch (run_conditional).
    enum class Kind {
        kernel, copy, memset, event_record, host_function, stream_callback, free, allocate, conditional
    } kind = Kind::kernel;
    int device = 0;
    std::uint64_t seq = 0;
    // kernel
    detail::kernel_task* task = nullptr;
    cudaLaunchConfig_t config{};
    bool cooperative = false;  // every block resident at once
    dim3 cluster{1, 1, 1};       // thread block cluster, in blocks
    bool cluster_given = false;  // by the launch
    // copy and memset
    void* dst = nullptr;
    const void* src = nullptr;
    std::size_t count = 0;  // bytes
    int value = 0;          // memset: the value of each element
    unsigned element_size = 1;  // memset: bytes of an element (1, 2 or 4)
    // event record
    CUevent_st* event = nullptr;
    // host function and stream callback (dst: the device memory to free)
    cudaHostFn_t host_fn = nullptr;
    cudaStreamCallback_t callback = nullptr;
    cudaStream_t stream = nullptr;
    void* user_data = nullptr;
    // conditional
    std::shared_ptr<const ConditionalWork> conditional;
};
// Runs a conditional op: resets its conditions, or runs its bodies' ops
// through `run` as its condition says (a fault on its device ends a loop).
void run_conditional(const Op& op, const std::function<void(Op&)>& run);

// DAZIDUZA2_CPU_RECORD=file: each launch of a kernel function is appended
// to the file as one JSON line, with its shape, its parameters' bytes and
// the memory its pointer parameters reach before and after it ran, for
// daziduza2_ptx.check to replay from nvcc's code. begin_recording gives null
// when nothing is recorded.
struct LaunchRecording;
LaunchRecording* begin_recording(const Op& op);
void finish_recording(LaunchRecording* recording, int status);

// Queues `op` (taking ownership) for `stream`'s device; returns its sequence
// number. The queue runs ops in submission order. On a stream that is being
// captured the op is recorded instead, and the number is 0. From device code
// the op joins the work of the grid that is running (number 0).
std::uint64_t submit(Op* op, cudaStream_t stream);
// Stream capture: whether `stream` records its work; a call that capture
// does not allow invalidates the capture and returns its error.
bool is_capturing(cudaStream_t stream);
cudaError_t refuse_in_capture(cudaStream_t stream);
// Takes `op` into the capture of `stream`, if it has one.
bool record_if_capturing(Op* op, cudaStream_t stream);
// A capture's view of cudaEventRecord and cudaStreamWaitEvent: events
// recorded in a capture bring the streams that wait for them into it.
void note_event_record(cudaEvent_t event, cudaStream_t stream);
void note_event_wait(cudaStream_t stream, cudaEvent_t event);
// Runs a synchronous `op` on the calling thread if the device is idle; false
// (nothing done) when work is queued or running.
bool run_now(Op& op);
// Blocks until every op up to `seq` has run.
void wait_for(std::uint64_t seq);
bool has_completed(std::uint64_t seq);
// The last op queued for a device, for a stream (0 when none).
std::uint64_t last_op_of_device(int device);
std::uint64_t last_op_of_stream(cudaStream_t stream);
// True when `stream` is a live stream handle (null and the special handles
// included; the tail-launch and fire-and-forget ones in device code only).
bool valid_stream(cudaStream_t stream);
// The null, legacy and per-thread handles: a device's default stream.
inline bool is_default_stream(cudaStream_t stream)
{
    return stream == nullptr || stream == cudaStreamLegacy || stream == cudaStreamPerThread;
}
// The handles that only a kernel's own launches take.
inline bool is_kernel_launch_stream(cudaStream_t stream)
{
    return stream == cudaStreamTailLaunch || stream == cudaStreamFireAndForget;
}
// Device a stream belongs to (the current device for the special handles).
int stream_device(cudaStream_t stream);
// cudaErrorInvalidValue unless `window` is one the emulated device takes.
cudaError_t check_access_policy_window(const cudaAccessPolicyWindow& window);

}  // namespace daziduza2_cpu::internal

namespace daziduza2_cpu::internal {
struct Capture;
}

// What cudaStreamSetAttribute keeps for a stream.
struct StreamAttributes {
    cudaAccessPolicyWindow window{};
    cudaSynchronizationPolicy sync_policy = cudaSyncPolicyAuto;
};

struct CUstream_st {
    int device = 0;
    unsigned flags = 0;
    StreamAttributes attributes;  // under g_handles_mutex
    std::atomic<std::uint64_t> last_seq{0};
    unsigned long long id = 0;
    daziduza2_cpu::internal::Capture* capture = nullptr;  // under the capture lock
};

struct CUevent_st {
    unsigned flags = 0;
    std::atomic<std::uint64_t> record_seq{0};  // 0: never recorded
    std::atomic<long long> time_ns{0};
    daziduza2_cpu::internal::Capture* capture = nullptr;  // recorded in this capture (under its lock)
};
