// The stand-in's runtime calls that are neither allocation nor scheduling:
// errors, devices and their properties, copies and fills.
#include "internal.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

namespace daziduza2_cpu::internal {
namespace {

// Answers runtime API calls by checking arguments, then either turning the request into an Op for
// the device queue or reading and writing small tables held here. Copies and fills pass through
// queue_copy and queue_memset, which check the stream, a sticky device fault and the memory
// regions before submit. Argument errors go through record into a slot of the calling thread,
// which cudaGetLastError hands out and clears. A sticky fault belongs to a device, is seen by
// every thread using that device, and outranks the thread's own error until cudaDeviceReset.
thread_local cudaError_t pending_error = cudaSuccess;
// Each thread has its own choice and starts at device 0, so cudaSetDevice in one thread does not
// move another.
thread_local int g_current_device = 0;
// One slot per device, shared by all threads and therefore atomic. Static storage starts it at
// zero, which is cudaSuccess.
std::atomic<int> g_sticky[kDeviceCount];

// Memory the host can read and write while work is queued: pinned and
// managed allocations. Copies from or to anything else (pageable memory)
// wait for the device, as they do with a GPU.
bool host_visible_async(const void* p, std::size_t count)
{
    // r is read only when find_region succeeded; an address in no known region counts as pageable
    // and gives false.
    Region r;
    return find_region(p, count, &r) && (r.kind == MemoryKind::pinned_host || r.kind == MemoryKind::registered_host ||
                                         r.kind == MemoryKind::managed);
}

// Any kind of region counts here, pinned host memory included, so a cudaMemcpyDefault copy from a
// pinned buffer is classed as coming from the device. The null third argument asks only whether
// the range is known.
bool device_reachable(const void* p, std::size_t count) { return find_region(p, count, nullptr); }

// Checks a copy and resolves cudaMemcpyDefault; returns the error to report.
cudaError_t check_copy(void* dst, const void* src, std::size_t count, cudaMemcpyKind* kind)
{
    // The kind must be in range before anything else, since the later tests compare it with the
    // named directions only.
    if (*kind < cudaMemcpyHostToHost || *kind > cudaMemcpyDefault) return cudaErrorInvalidMemcpyDirection;
    // The sticky fault and the injected failure are tested ahead of the count, so even a copy of
    // zero bytes reports them.
    if (const cudaError_t sticky = check_sticky()) return sticky;
    if (injected_memcpy_failure()) return cudaErrorInvalidValue;
    return check_copy_ends(dst, src, count, kind);
}

// A copy or fill of `count` bytes at `dst` for `stream`'s device.
Op* memory_op(Op::Kind kind, cudaStream_t stream, void* dst, std::size_t count)
{
    // The caller owns the Op until it passes it to submit; on a path that does not submit, the
    // caller must delete it. The device comes from the stream, not from the thread's current
    // device.
    Op* op = new Op;
    op->kind = kind;
    op->device = stream_device(stream);
    op->dst = dst;
    op->count = count;
    return op;
}

// Queues a copy on `stream`; waits for it unless both sides may stay busy.
cudaError_t queue_copy(void* dst, const void* src, std::size_t count, cudaMemcpyKind kind, cudaStream_t stream,
                       bool async)
{
    // The stream is checked first because memory_op and is_capturing both use it further down.
    if (!valid_stream(stream)) return detail::record(cudaErrorInvalidResourceHandle);
    // check_copy gets the address of the local kind and replaces cudaMemcpyDefault in it, so the
    // direction tests below see a concrete direction. Only a zero count leaves the default in
    // place, and that returns on the next line.
    if (const cudaError_t error = check_copy(dst, src, count, &kind)) return detail::record(error);
    if (count == 0) return cudaSuccess;
    Op* op = memory_op(Op::Kind::copy, stream, dst, count);
    op->src = src;
    // True when the source does not force a wait: either the direction does not read from the
    // host, or the host range is pinned, registered or managed. For an async host-to-device copy
    // from a stack array this is false, so the copy becomes synchronous and the array may be
    // reused on return.
    const bool host_free = (kind != cudaMemcpyHostToDevice && kind != cudaMemcpyHostToHost) ||
                           host_visible_async(src, count);
    // The same test for the destination. A device-to-host copy into pageable memory must be
    // finished on return, because the caller may read the buffer straight away.
    const bool host_dst_free = (kind != cudaMemcpyDeviceToHost && kind != cudaMemcpyHostToHost) ||
                               host_visible_async(dst, count);
    const bool synchronous = !async || !host_free || !host_dst_free;
    // This has to come before run_now and submit: the copy is refused while the Op is still owned
    // here, so it is deleted rather than queued.
    if (synchronous && is_capturing(stream)) {  // a graph cannot wait for its copy
        delete op;
        return refuse_in_capture(stream);
    }
    // run_now may carry out the copy without queueing it. When it returns true the Op was never
    // submitted, so it is deleted here; when false the same Op goes on to submit and must not be
    // deleted.
    if (synchronous && run_now(*op)) {
        delete op;
        return check_sticky();
    }
    const std::uint64_t seq = submit(op, stream);
    if (synchronous) {
        // Waiting on the sequence number of this very Op ends the wait as soon as the copy is
        // done. The sticky check after it lets a fault raised by earlier queued work surface from
        // this call.
        wait_for(seq);
        return check_sticky();
    }
    return cudaSuccess;
}

// Fills bytes with value through the queue and does not wait, whichever stream is given. Unlike a
// copy it has no host buffer to protect, so there is no synchronous path.
cudaError_t queue_memset(void* dst, int value, std::size_t count, cudaStream_t stream)
{
    if (!valid_stream(stream)) return detail::record(cudaErrorInvalidResourceHandle);
    if (const cudaError_t sticky = check_sticky()) return sticky;
    // An empty fill succeeds before dst is looked at, so a null pointer with count 0 is accepted.
    if (count == 0) return cudaSuccess;
    if (dst == nullptr || !device_reachable(dst, count)) return detail::record(cudaErrorInvalidValue);
    Op* op = memory_op(Op::Kind::memset, stream, dst, count);
    op->value = value;
    submit(op, stream);
    return cudaSuccess;
}

}  // namespace

// Checks both ends of a copy against the known regions and turns cudaMemcpyDefault into a
// direction. It returns the error without recording it; recording is left to the caller.
cudaError_t check_copy_ends(void* dst, const void* src, std::size_t count, cudaMemcpyKind* kind)
{
    // An empty copy passes with null pointers too, and leaves *kind as it was, so a caller must
    // not rely on a resolved kind when count is 0.
    if (count == 0) return cudaSuccess;
    if (dst == nullptr || src == nullptr) return cudaErrorInvalidValue;
    if (*kind == cudaMemcpyDefault) {
        // The direction follows from which ends lie in a known region. With dst from cudaMalloc
        // and src a local array, d is true and s is false, giving cudaMemcpyHostToDevice; with
        // neither known it is a host-to-host copy.
        const bool d = device_reachable(dst, count), s = device_reachable(src, count);
        *kind = d ? (s ? cudaMemcpyDeviceToDevice : cudaMemcpyHostToDevice)
                  : (s ? cudaMemcpyDeviceToHost : cudaMemcpyHostToHost);
    }
    // For an explicit kind, only the ends it names as device memory are looked up. An end named as
    // host is not checked, since pageable memory belongs to no region.
    const bool dst_on_device = *kind == cudaMemcpyHostToDevice || *kind == cudaMemcpyDeviceToDevice;
    const bool src_on_device = *kind == cudaMemcpyDeviceToHost || *kind == cudaMemcpyDeviceToDevice;
    if (dst_on_device && !device_reachable(dst, count)) return cudaErrorInvalidValue;
    if (src_on_device && !device_reachable(src, count)) return cudaErrorInvalidValue;
    return cudaSuccess;
}

int current_device() { return g_current_device; }
void set_current_device(int device) { g_current_device = device; }
// Returns a reference so that callers can store as well as load. The index is not checked: device
// must be from 0 to kDeviceCount - 1, which cudaSetDevice ensures for the current device.
std::atomic<int>& sticky_error(int device) { return g_sticky[device]; }

// Reports the sticky fault of the calling thread's current device, and also records it as the
// thread's pending error. Success leaves the pending error alone.
cudaError_t check_sticky()
{
    const int sticky = g_sticky[g_current_device].load(std::memory_order_relaxed);
    if (sticky == cudaSuccess) return cudaSuccess;
    return detail::record(cudaError_t(sticky));
}

}  // namespace daziduza2_cpu::internal

namespace daziduza2_cpu::detail {

cudaError_t record(cudaError_t error)
{
    // Success never overwrites a stored error, while a later failure replaces an earlier one.
    // After a failed copy and then a good one, cudaGetLastError still returns the failure.
    // Returning the argument lets callers write "return record(...)".
    if (error != cudaSuccess) internal::pending_error = error;
    return error;
}

// Copies to or from a part of a device variable. The range and direction are checked against the
// symbol here; the rest is an ordinary queue_copy on the address inside it.
cudaError_t copy_symbol(void* symbol, std::size_t size, void* dst, const void* src, std::size_t count,
                        std::size_t offset, cudaMemcpyKind kind, bool to_symbol, cudaStream_t stream, bool async)
{
    // Testing offset first keeps size - offset from wrapping below zero, and comparing count with
    // the remainder avoids overflow in offset + count. For size 16, offset 12 and count 8, the
    // remainder is 4 and the copy is refused.
    if (offset > size || count > size - offset) return record(cudaErrorInvalidValue);
    const bool direction_ok = to_symbol
        ? (kind == cudaMemcpyHostToDevice || kind == cudaMemcpyDeviceToDevice || kind == cudaMemcpyDefault)
        : (kind == cudaMemcpyDeviceToHost || kind == cudaMemcpyDeviceToDevice || kind == cudaMemcpyDefault);
    if (!direction_ok) return record(cudaErrorInvalidMemcpyDirection);
    // The symbol must be registered before queue_copy runs, because the copy's checks look its
    // address up among the known regions.
    register_symbol(symbol, size);
    char* at = static_cast<char*>(symbol) + offset;
    // The caller's kind has served its purpose in the direction test. Passing the default makes
    // check_copy_ends work out the direction from the two addresses.
    const cudaMemcpyKind resolved = cudaMemcpyDefault;
    return to_symbol ? internal::queue_copy(at, src, count, resolved, stream, async)
                     : internal::queue_copy(dst, at, count, resolved, stream, async);
}

}  // namespace daziduza2_cpu::detail

using daziduza2_cpu::detail::record;
using namespace daziduza2_cpu::internal;

// Uses the null stream with async false, so the bytes are in place when it returns success.
cudaError_t cudaMemcpy(void* dst, const void* src, std::size_t count, cudaMemcpyKind kind)
{
    return queue_copy(dst, src, count, kind, nullptr, false);
}

// May still wait: queue_copy makes the call synchronous when a host end is pageable.
cudaError_t cudaMemcpyAsync(void* dst, const void* src, std::size_t count, cudaMemcpyKind kind, cudaStream_t stream)
{
    return queue_copy(dst, src, count, kind, stream, true);
}

cudaError_t cudaMemset(void* devPtr, int value, std::size_t count)
{
    return queue_memset(devPtr, value, count, nullptr);
}

cudaError_t cudaMemsetAsync(void* devPtr, int value, std::size_t count, cudaStream_t stream)
{
    return queue_memset(devPtr, value, count, stream);
}

// Queues one fill per row, so the bytes between width and pitch keep their values. With pitch 256
// and width 100, row 2 covers bytes 512 to 611. An error stops the loop, but rows queued before it
// stay queued.
cudaError_t cudaMemset2DAsync(void* devPtr, std::size_t pitch, int value, std::size_t width, std::size_t height,
                              cudaStream_t stream)
{
    // Rows wider than the pitch would overlap, so this is refused even when height is 0.
    if (width > pitch) return record(cudaErrorInvalidPitchValue);
    for (std::size_t row = 0; row < height && width > 0; ++row)
        if (const cudaError_t error = queue_memset(static_cast<char*>(devPtr) + row * pitch, value, width, stream)) return error;
    return cudaSuccess;
}

cudaError_t cudaMemset2D(void* devPtr, std::size_t pitch, int value, std::size_t width, std::size_t height)
{
    return cudaMemset2DAsync(devPtr, pitch, value, width, height, nullptr);
}

cudaError_t cudaDeviceReset(void)
{
    const int device = current_device();
    // The device's last queued work must finish before its memory is released on the next line, or
    // that work could touch freed memory. The sticky error is cleared after the wait, so a fault
    // raised by the remaining work is cleared too.
    wait_for(last_op_of_device(device));
    release_device_memory(device);
    sticky_error(device).store(cudaSuccess);
    // Clears the pending error of the calling thread only; other threads keep theirs.
    pending_error = cudaSuccess;
    return cudaSuccess;
}

cudaError_t cudaGetLastError(void)
{
    // A sticky fault cannot be cleared, only reset with the device.
    const int sticky = sticky_error(current_device()).load();
    // Returns without touching pending_error, so the thread's own error is still stored while the
    // device's fault is being reported.
    if (sticky != cudaSuccess) return cudaError_t(sticky);
    const cudaError_t e = pending_error;
    pending_error = cudaSuccess;
    return e;
}

// Gives the same answer as cudaGetLastError but leaves the pending error stored, so repeated calls
// agree.
cudaError_t cudaPeekAtLastError(void)
{
    const int sticky = sticky_error(current_device()).load();
    return sticky != cudaSuccess ? cudaError_t(sticky) : pending_error;
}

namespace {

// One row of the table behind cudaGetErrorName and cudaGetErrorString. Both strings are literals,
// so the pointers handed to callers stay valid for the whole run and must not be freed.
struct ErrorText {
    cudaError_t code;
    const char* name;
    const char* text;
};

// Searched from the top by code, so the order of rows does not matter as long as each code appears
// once. A code without a row gets the fallback strings of the two functions below.
constexpr ErrorText kErrors[] = {
    {cudaSuccess, "cudaSuccess", "no error"},
    {cudaErrorInvalidValue, "cudaErrorInvalidValue", "invalid argument"},
    {cudaErrorMemoryAllocation, "cudaErrorMemoryAllocation", "out of memory"},
    {cudaErrorInitializationError, "cudaErrorInitializationError", "initialization error"},
    {cudaErrorInvalidConfiguration, "cudaErrorInvalidConfiguration", "invalid configuration argument"},
    {cudaErrorInvalidPitchValue, "cudaErrorInvalidPitchValue", "invalid pitch argument"},
    {cudaErrorInvalidChannelDescriptor, "cudaErrorInvalidChannelDescriptor", "invalid channel descriptor"},
    {cudaErrorInvalidSymbol, "cudaErrorInvalidSymbol", "invalid device symbol"},
    {cudaErrorInvalidDeviceFunction, "cudaErrorInvalidDeviceFunction", "invalid device function"},
    {cudaErrorInvalidHostPointer, "cudaErrorInvalidHostPointer", "invalid host pointer"},
    {cudaErrorInvalidDevicePointer, "cudaErrorInvalidDevicePointer", "invalid device pointer"},
    {cudaErrorInvalidMemcpyDirection, "cudaErrorInvalidMemcpyDirection", "invalid copy direction for memcpy"},
    {cudaErrorNoDevice, "cudaErrorNoDevice", "no CUDA-capable device is detected"},
    {cudaErrorInvalidDevice, "cudaErrorInvalidDevice", "invalid device ordinal"},
    {cudaErrorLaunchMaxDepthExceeded, "cudaErrorLaunchMaxDepthExceeded", "launch would exceed maximum depth of nested launches"},
    {cudaErrorLaunchPendingCountExceeded, "cudaErrorLaunchPendingCountExceeded",
     "launch failed because launch would exceed cudaLimitDevRuntimePendingLaunchCount"},
    {cudaErrorInvalidResourceHandle, "cudaErrorInvalidResourceHandle", "invalid resource handle"},
    {cudaErrorIllegalState, "cudaErrorIllegalState", "the operation cannot be performed in the present state"},
    {cudaErrorNotReady, "cudaErrorNotReady", "device not ready"},
    {cudaErrorIllegalAddress, "cudaErrorIllegalAddress", "an illegal memory access was encountered"},
    {cudaErrorLaunchOutOfResources, "cudaErrorLaunchOutOfResources", "too many resources requested for launch"},
    {cudaErrorPeerAccessAlreadyEnabled, "cudaErrorPeerAccessAlreadyEnabled",
     "peer access is already enabled"},
    {cudaErrorPeerAccessNotEnabled, "cudaErrorPeerAccessNotEnabled", "peer access has not been enabled"},
    {cudaErrorAssert, "cudaErrorAssert", "device-side assert triggered"},
    {cudaErrorHostMemoryAlreadyRegistered, "cudaErrorHostMemoryAlreadyRegistered",
     "part or all of the requested memory range is already mapped"},
    {cudaErrorHostMemoryNotRegistered, "cudaErrorHostMemoryNotRegistered",
     "pointer does not correspond to a registered memory region"},
    {cudaErrorIllegalInstruction, "cudaErrorIllegalInstruction", "an illegal instruction was encountered"},
    {cudaErrorMisalignedAddress, "cudaErrorMisalignedAddress", "misaligned address"},
    {cudaErrorLaunchFailure, "cudaErrorLaunchFailure", "unspecified launch failure"},
    {cudaErrorCooperativeLaunchTooLarge, "cudaErrorCooperativeLaunchTooLarge", "too many blocks in cooperative launch"},
    {cudaErrorNotSupported, "cudaErrorNotSupported", "operation not supported"},
    {cudaErrorStreamCaptureUnsupported, "cudaErrorStreamCaptureUnsupported", "operation not permitted when stream is capturing"},
    {cudaErrorStreamCaptureInvalidated, "cudaErrorStreamCaptureInvalidated", "operation failed due to a previous error during capture"},
    {cudaErrorStreamCaptureUnmatched, "cudaErrorStreamCaptureUnmatched", "capture was not ended in the same stream as it began"},
    {cudaErrorStreamCaptureWrongThread, "cudaErrorStreamCaptureWrongThread", "attempt to terminate a thread-local capture sequence from another thread"},
    {cudaErrorGraphExecUpdateFailure, "cudaErrorGraphExecUpdateFailure", "the graph update was not performed because it included changes which violated constraints specific to instantiated graph update"},
    {cudaErrorUnknown, "cudaErrorUnknown", "unknown error"},
};

// Returns null for a code that is not in the table; both callers test for it.
const ErrorText* find_error(cudaError_t error)
{
    for (const ErrorText& e : kErrors)
        if (e.code == error) return &e;
    return nullptr;
}

}  // namespace

const char* cudaGetErrorName(cudaError_t error)
{
    const ErrorText* e = find_error(error);
    return e != nullptr ? e->name : "cudaErrorUnknown";
}

const char* cudaGetErrorString(cudaError_t error)
{
    const ErrorText* e = find_error(error);
    return e != nullptr ? e->text : "unrecognized error code";
}

cudaError_t cudaGetDevice(int* device)
{
    if (device == nullptr) return record(cudaErrorInvalidValue);
    *device = current_device();
    return cudaSuccess;
}

cudaError_t cudaSetDevice(int device)
{
    // This check keeps the thread's device within range, which check_sticky and the peer access
    // table rely on when they use it as an index.
    if (device < 0 || device >= daziduza2_cpu::kDeviceCount) return record(cudaErrorInvalidDevice);
    set_current_device(device);
    return cudaSuccess;
}

cudaError_t cudaGetDeviceCount(int* count)
{
    if (count == nullptr) return record(cudaErrorInvalidValue);
    *count = daziduza2_cpu::kDeviceCount;
    return cudaSuccess;
}

// Fills in a fixed description of the cpu device, with sizes from the runtime's own limits and the
// pool size standing for the multiprocessor count. On error, prop is left untouched.
cudaError_t cudaGetDeviceProperties(cudaDeviceProp* prop, int device)
{
    if (prop == nullptr) return record(cudaErrorInvalidValue);
    if (device < 0 || device >= daziduza2_cpu::kDeviceCount) return record(cudaErrorInvalidDevice);
    // Fields not assigned below must read as zero: cudaDeviceGetAttribute returns ECCEnabled,
    // pciDeviceID, pciDomainID, kernelExecTimeoutEnabled and isMultiGpuBoard from here.
    std::memset(prop, 0, sizeof *prop);
    // snprintf cuts a long text to the array and still terminates it.
    std::snprintf(prop->name, sizeof prop->name, "daziduza2 cpu backend (device %d on %d host threads)", device,
                  daziduza2_cpu::pool_size());
    std::size_t free = 0, total = 0;
    cudaMemGetInfo(&free, &total);
    prop->totalGlobalMem = total;
    prop->sharedMemPerBlock = daziduza2_cpu::kSharedMemoryPerBlock;
    prop->sharedMemPerBlockOptin = daziduza2_cpu::kSharedMemoryPerBlock;
    prop->sharedMemPerMultiprocessor = 64 * 1024;
    prop->regsPerBlock = 65536;
    prop->regsPerMultiprocessor = 65536;
    prop->warpSize = warpSize;
    prop->memPitch = 2147483647;
    prop->maxThreadsPerBlock = int(daziduza2_cpu::kMaxThreadsPerBlock);
    prop->maxThreadsDim[0] = 1024;
    prop->maxThreadsDim[1] = 1024;
    prop->maxThreadsDim[2] = 64;
    prop->maxGridSize[0] = 2147483647;
    prop->maxGridSize[1] = 65535;
    prop->maxGridSize[2] = 65535;
    prop->clockRate = 1000000;
    prop->totalConstMem = 64 * 1024;
    prop->major = 5;  // the compute capability the library's device code targets
    prop->minor = 2;
    prop->textureAlignment = 512;
    prop->deviceOverlap = 1;
    prop->multiProcessorCount = daziduza2_cpu::pool_size();
    prop->integrated = 1;
    prop->canMapHostMemory = 1;
    prop->computeMode = cudaComputeModeDefault;
    prop->concurrentKernels = 0;  // one queue: kernels never overlap
    prop->cooperativeLaunch = 1;
    // The bus number is the device index, which is also what cudaDeviceGetPCIBusId prints and
    // cudaDeviceGetByPCIBusId reads back.
    prop->pciBusID = device;
    prop->asyncEngineCount = 0;
    prop->unifiedAddressing = 1;
    prop->memoryClockRate = 1000000;
    prop->memoryBusWidth = 64;
    prop->l2CacheSize = 1 << 20;
    prop->persistingL2CacheMaxSize = daziduza2_cpu::kPersistingL2CacheMaxSize;
    prop->accessPolicyMaxWindowSize = daziduza2_cpu::kAccessPolicyMaxWindowSize;
    prop->maxThreadsPerMultiProcessor = int(daziduza2_cpu::kThreadsPerMultiprocessor);
    prop->managedMemory = 1;
    prop->concurrentManagedAccess = 0;
    return cudaSuccess;
}

// Builds the full property record and picks one field, so the two calls cannot disagree. A new
// attribute needs a case here and, unless its value is constant, a field set in
// cudaGetDeviceProperties.
cudaError_t cudaDeviceGetAttribute(int* value, cudaDeviceAttr attr, int device)
{
    if (value == nullptr) return record(cudaErrorInvalidValue);
    cudaDeviceProp p;
    // An invalid device is detected and recorded inside this call, so the error is only passed on.
    if (const cudaError_t error = cudaGetDeviceProperties(&p, device)) return error;
    switch (attr) {
    case cudaDevAttrMaxThreadsPerBlock: *value = p.maxThreadsPerBlock; break;
    case cudaDevAttrMaxBlockDimX: *value = p.maxThreadsDim[0]; break;
    case cudaDevAttrMaxBlockDimY: *value = p.maxThreadsDim[1]; break;
    case cudaDevAttrMaxBlockDimZ: *value = p.maxThreadsDim[2]; break;
    case cudaDevAttrMaxGridDimX: *value = p.maxGridSize[0]; break;
    case cudaDevAttrMaxGridDimY: *value = p.maxGridSize[1]; break;
    case cudaDevAttrMaxGridDimZ: *value = p.maxGridSize[2]; break;
    case cudaDevAttrMaxSharedMemoryPerBlock: *value = int(p.sharedMemPerBlock); break;
    case cudaDevAttrTotalConstantMemory: *value = int(p.totalConstMem); break;
    case cudaDevAttrWarpSize: *value = p.warpSize; break;
    case cudaDevAttrMaxPitch: *value = int(p.memPitch); break;
    case cudaDevAttrMaxRegistersPerBlock: *value = p.regsPerBlock; break;
    case cudaDevAttrClockRate: *value = p.clockRate; break;
    case cudaDevAttrTextureAlignment: *value = int(p.textureAlignment); break;
    case cudaDevAttrGpuOverlap: *value = p.deviceOverlap; break;
    case cudaDevAttrMultiProcessorCount: *value = p.multiProcessorCount; break;
    case cudaDevAttrKernelExecTimeout: *value = p.kernelExecTimeoutEnabled; break;
    case cudaDevAttrIntegrated: *value = p.integrated; break;
    case cudaDevAttrCanMapHostMemory: *value = p.canMapHostMemory; break;
    case cudaDevAttrComputeMode: *value = p.computeMode; break;
    case cudaDevAttrConcurrentKernels: *value = p.concurrentKernels; break;
    case cudaDevAttrEccEnabled: *value = p.ECCEnabled; break;
    case cudaDevAttrPciBusId: *value = p.pciBusID; break;
    case cudaDevAttrPciDeviceId: *value = p.pciDeviceID; break;
    case cudaDevAttrMemoryClockRate: *value = p.memoryClockRate; break;
    case cudaDevAttrGlobalMemoryBusWidth: *value = p.memoryBusWidth; break;
    case cudaDevAttrL2CacheSize: *value = p.l2CacheSize; break;
    case cudaDevAttrMaxThreadsPerMultiProcessor: *value = p.maxThreadsPerMultiProcessor; break;
    case cudaDevAttrAsyncEngineCount: *value = p.asyncEngineCount; break;
    case cudaDevAttrUnifiedAddressing: *value = p.unifiedAddressing; break;
    case cudaDevAttrPciDomainId: *value = p.pciDomainID; break;
    case cudaDevAttrComputeCapabilityMajor: *value = p.major; break;
    case cudaDevAttrComputeCapabilityMinor: *value = p.minor; break;
    case cudaDevAttrMaxSharedMemoryPerMultiprocessor: *value = int(p.sharedMemPerMultiprocessor); break;
    case cudaDevAttrMaxRegistersPerMultiprocessor: *value = p.regsPerMultiprocessor; break;
    case cudaDevAttrManagedMemory: *value = p.managedMemory; break;
    case cudaDevAttrIsMultiGpuBoard: *value = p.isMultiGpuBoard; break;
    case cudaDevAttrConcurrentManagedAccess: *value = p.concurrentManagedAccess; break;
    case cudaDevAttrCooperativeLaunch: *value = p.cooperativeLaunch; break;
    case cudaDevAttrMaxSharedMemoryPerBlockOptin: *value = int(p.sharedMemPerBlockOptin); break;
    case cudaDevAttrMaxPersistingL2CacheSize: *value = p.persistingL2CacheMaxSize; break;
    case cudaDevAttrMaxAccessPolicyWindowSize: *value = p.accessPolicyMaxWindowSize; break;
    // Has no field in the property record, so the answer is given directly.
    case cudaDevAttrClusterLaunch: *value = 1; break;
    // An attribute without a case is an invalid value, and *value is not written.
    default: return record(cudaErrorInvalidValue);
    }
    return cudaSuccess;
}

cudaError_t cudaRuntimeGetVersion(int* runtimeVersion)
{
    if (runtimeVersion == nullptr) return record(cudaErrorInvalidValue);
    *runtimeVersion = CUDART_VERSION;
    return cudaSuccess;
}

cudaError_t cudaDriverGetVersion(int* driverVersion)
{
    // Driver and runtime report the same number, so a program comparing the two finds them equal.
    if (driverVersion == nullptr) return record(cudaErrorInvalidValue);
    *driverVersion = CUDART_VERSION;
    return cudaSuccess;
}

// There is no profiler to control, so both calls simply succeed.
cudaError_t cudaProfilerStart(void) { return cudaSuccess; }
cudaError_t cudaProfilerStop(void) { return cudaSuccess; }

namespace {
// One value for the whole process, not one per device or thread. It is stored for
// cudaGetDeviceFlags and steers nothing else here.
std::atomic<unsigned> g_device_flags{0};
// Indexed by the cudaLimit value, up to cudaLimitDevRuntimePendingLaunchCount; the range tests in
// the setter and getter must match the array's size. The numbers are remembered and returned, and
// are shared by all devices.
std::atomic<std::size_t> g_limits[5] = {{1024}, {1 << 20}, {8 << 20}, {2}, {2048}};  // CUDA's defaults
std::atomic<std::size_t> g_persisting_l2{0};  // the L2 set aside for persisting accesses
}  // namespace

cudaError_t cudaSetDeviceFlags(unsigned int flags)
{
    constexpr unsigned kKnown = cudaDeviceScheduleSpin | cudaDeviceScheduleYield | cudaDeviceScheduleBlockingSync |
                                cudaDeviceMapHost | cudaDeviceLmemResizeToMax;
    // The low three bits hold the scheduling choice, of which at most one may be set. x & (x - 1)
    // clears the lowest set bit: 4 & 3 is 0 and passes, while spin and yield together give 3 & 2 =
    // 2 and are refused. Zero, the automatic choice, is accepted.
    const unsigned schedule = flags & 0x07u;
    if ((flags & ~kKnown) != 0 || (schedule != 0 && (schedule & (schedule - 1)) != 0))
        return record(cudaErrorInvalidValue);
    g_device_flags = flags;
    return cudaSuccess;
}

cudaError_t cudaGetDeviceFlags(unsigned int* flags)
{
    if (flags == nullptr) return record(cudaErrorInvalidValue);
    *flags = g_device_flags | cudaDeviceMapHost;  // host memory is always mapped
    return cudaSuccess;
}

namespace {
std::atomic<int> g_cache_config{cudaFuncCachePreferNone};
}

cudaError_t cudaDeviceSetCacheConfig(cudaFuncCache cacheConfig)
{
    // The cast to unsigned turns a negative value into a large one, so one comparison covers both
    // ends of the range.
    if (unsigned(cacheConfig) > unsigned(cudaFuncCachePreferEqual)) return record(cudaErrorInvalidValue);
    g_cache_config = cacheConfig;
    return cudaSuccess;
}

cudaError_t cudaDeviceGetCacheConfig(cudaFuncCache* cacheConfig)
{
    if (cacheConfig == nullptr) return record(cudaErrorInvalidValue);
    *cacheConfig = cudaFuncCache(g_cache_config.load());
    return cudaSuccess;
}

cudaError_t cudaDeviceSetLimit(cudaLimit limit, std::size_t value)
{
    // Handled before the range test, since this limit lies outside g_limits and has its own
    // variable. A value that is too large is clamped and still reported as success, so callers
    // learn the real amount from cudaDeviceGetLimit.
    if (limit == cudaLimitPersistingL2CacheSize) {  // more than the device has is its maximum
        g_persisting_l2 = std::min(value, std::size_t(daziduza2_cpu::kPersistingL2CacheMaxSize));
        return cudaSuccess;
    }
    if (unsigned(limit) > unsigned(cudaLimitDevRuntimePendingLaunchCount)) return record(cudaErrorInvalidValue);
    g_limits[limit] = value;
    return cudaSuccess;
}

cudaError_t cudaDeviceGetLimit(std::size_t* value, cudaLimit limit)
{
    // Needs the null test in the same condition because it runs before the general argument check
    // below.
    if (value != nullptr && limit == cudaLimitPersistingL2CacheSize) {
        *value = g_persisting_l2;
        return cudaSuccess;
    }
    if (value == nullptr || unsigned(limit) > unsigned(cudaLimitDevRuntimePendingLaunchCount))
        return record(cudaErrorInvalidValue);
    *value = g_limits[limit];
    return cudaSuccess;
}

cudaError_t cudaMallocPitch(void** devPtr, std::size_t* pitch, std::size_t width, std::size_t height)
{
    if (devPtr == nullptr || pitch == nullptr) return record(cudaErrorInvalidValue);
    // Rounds the row up to a multiple of 256 bytes: width 100 gives 256, 256 stays 256, and 257
    // gives 512.
    const std::size_t rounded = (width + 255) / 256 * 256;
    // Dividing the largest size by height finds an overflow of rounded * height without performing
    // it; the first test avoids dividing by zero. A wrapped product would allocate far too little.
    if (height != 0 && rounded > std::size_t(-1) / height) return record(cudaErrorMemoryAllocation);
    const cudaError_t error = cudaMalloc(devPtr, rounded * height);
    // The pitch is written only on success, so a failed call leaves the caller's value unchanged.
    if (error == cudaSuccess) *pitch = rounded;
    return error;
}

cudaError_t cudaMemcpy2D(void* dst, std::size_t dpitch, const void* src, std::size_t spitch, std::size_t width,
                         std::size_t height, cudaMemcpyKind kind)
{
    // Both pitches are checked before the empty case, so a bad pitch is an error even when nothing
    // would be copied.
    if (width > dpitch || width > spitch) return record(cudaErrorInvalidPitchValue);
    if (height == 0 || width == 0) return cudaSuccess;
    if (dst == nullptr || src == nullptr) return record(cudaErrorInvalidValue);
    // Row by row, each range checked as cudaMemcpy checks it.
    for (std::size_t row = 0; row < height; ++row) {
        // Each row is a complete synchronous copy, and the padding after width is not touched. If
        // a row fails, the rows before it have already been copied.
        const cudaError_t error = cudaMemcpy(static_cast<char*>(dst) + row * dpitch,
                                             static_cast<const char*>(src) + row * spitch, width, kind);
        if (error != cudaSuccess) return error;
    }
    return cudaSuccess;
}

cudaError_t cudaMemcpy2DAsync(void* dst, std::size_t dpitch, const void* src, std::size_t spitch, std::size_t width,
                              std::size_t height, cudaMemcpyKind kind, cudaStream_t stream)
{
    if (width > dpitch || width > spitch) return record(cudaErrorInvalidPitchValue);
    if (height == 0 || width == 0) return cudaSuccess;
    if (dst == nullptr || src == nullptr) return record(cudaErrorInvalidValue);
    for (std::size_t row = 0; row < height; ++row) {
        // Each row is its own Op on the stream. A pageable host end makes every row wait in turn,
        // and an error leaves the earlier rows queued or done.
        const cudaError_t error = queue_copy(static_cast<char*>(dst) + row * dpitch,
                                             static_cast<const char*>(src) + row * spitch, width, kind, stream, true);
        if (error != cudaSuccess) return error;
    }
    return cudaSuccess;
}

namespace {

cudaError_t copy_between_devices(void* dst, int dstDevice, const void* src, int srcDevice, std::size_t count,
                                 cudaStream_t stream, bool async)
{
    const auto valid = [](int d) { return d >= 0 && d < daziduza2_cpu::kDeviceCount; };
    if (!valid(dstDevice) || !valid(srcDevice)) return record(cudaErrorInvalidDevice);
    if (count == 0) return cudaSuccess;
    // Both pointers must belong to the devices the caller named, so swapped device numbers are
    // refused when they differ. The test follows the zero count, which succeeds with any pointers.
    if (daziduza2_cpu::device_of(dst) != dstDevice || daziduza2_cpu::device_of(src) != srcDevice)
        return record(cudaErrorInvalidValue);
    return queue_copy(dst, src, count, cudaMemcpyDeviceToDevice, stream, async);
}

// Enabled peer access, by (device, peer).
std::atomic<bool> g_peer_access[daziduza2_cpu::kDeviceCount][daziduza2_cpu::kDeviceCount];

}  // namespace

cudaError_t cudaMemcpyPeer(void* dst, int dstDevice, const void* src, int srcDevice, std::size_t count)
{
    return copy_between_devices(dst, dstDevice, src, srcDevice, count, nullptr, false);
}

cudaError_t cudaMemcpyPeerAsync(void* dst, int dstDevice, const void* src, int srcDevice, std::size_t count,
                                cudaStream_t stream)
{
    return copy_between_devices(dst, dstDevice, src, srcDevice, count, stream, true);
}

namespace {
bool valid_device(int device) { return device >= 0 && device < daziduza2_cpu::kDeviceCount; }
}  // namespace

// Describes the link between two different devices; asking about a device and itself is an error.
cudaError_t cudaDeviceGetP2PAttribute(int* value, cudaDeviceP2PAttr attr, int srcDevice, int dstDevice)
{
    if (value == nullptr || attr < cudaDevP2PAttrPerformanceRank || attr > cudaDevP2PAttrCudaArrayAccessSupported)
        return record(cudaErrorInvalidValue);
    if (!valid_device(srcDevice) || !valid_device(dstDevice) || srcDevice == dstDevice) return record(cudaErrorInvalidDevice);
    // Both devices are the host's memory: every access is native, at one speed.
    *value = attr == cudaDevP2PAttrPerformanceRank ? 0 : 1;
    return cudaSuccess;
}

// Always picks device 0; the wishes in prop are not read beyond the null test.
cudaError_t cudaChooseDevice(int* device, const cudaDeviceProp* prop)
{
    if (device == nullptr || prop == nullptr) return record(cudaErrorInvalidValue);
    *device = 0;
    return cudaSuccess;
}

cudaError_t cudaDeviceGetPCIBusId(char* pciBusId, int len, int device)
{
    if (pciBusId == nullptr || len <= 0) return record(cudaErrorInvalidValue);
    if (!valid_device(device)) return record(cudaErrorInvalidDevice);
    // Device 1 gives "0000:01:00.0", which takes 13 bytes with its terminator. A smaller buffer
    // receives a shortened, still terminated text.
    std::snprintf(pciBusId, std::size_t(len), "0000:%02x:00.0", unsigned(device));
    return cudaSuccess;
}

cudaError_t cudaDeviceGetByPCIBusId(int* device, const char* pciBusId)
{
    if (device == nullptr || pciBusId == nullptr) return record(cudaErrorInvalidValue);
    // For "01:00.0" the first scan reads 1 into domain and 0 into bus, then stops at the dot with
    // two fields. That is why domain is reset to 0 before the second scan, which reads bus 1, slot
    // 0 and function 0.
    unsigned domain = 0, bus = 0, slot = 0, function = 0;
    // "domain:bus:device.function", or without the domain.
    const bool parsed = std::sscanf(pciBusId, "%x:%x:%x.%x", &domain, &bus, &slot, &function) == 4 ||
                        (domain = 0, std::sscanf(pciBusId, "%x:%x.%x", &bus, &slot, &function) == 3);
    // Only addresses of the form cudaDeviceGetPCIBusId prints are accepted: everything but the bus
    // must be 0, and the bus must be a device index.
    if (!parsed || domain != 0 || slot != 0 || function != 0 || !valid_device(int(bus))) return record(cudaErrorInvalidDevice);
    *device = int(bus);
    return cudaSuccess;
}

cudaError_t cudaSetValidDevices(int* device_arr, int len)
{
    // An empty list may come with a null pointer. The list is only checked; neither it nor its
    // order is stored.
    if (len < 0 || (len > 0 && device_arr == nullptr)) return record(cudaErrorInvalidValue);
    for (int k = 0; k < len; ++k)
        if (!valid_device(device_arr[k])) return record(cudaErrorInvalidDevice);
    return cudaSuccess;
}

cudaError_t cudaInitDevice(int device, unsigned int, unsigned int)
{
    // Checks the index and nothing more; the thread's current device stays as it was.
    return valid_device(device) ? cudaSuccess : record(cudaErrorInvalidDevice);
}

// Any two different devices can reach each other, while a device is not its own peer. The answer
// does not depend on whether access has been enabled.
cudaError_t cudaDeviceCanAccessPeer(int* canAccessPeer, int device, int peerDevice)
{
    if (canAccessPeer == nullptr) return record(cudaErrorInvalidValue);
    if (device < 0 || device >= daziduza2_cpu::kDeviceCount || peerDevice < 0 ||
        peerDevice >= daziduza2_cpu::kDeviceCount)
        return record(cudaErrorInvalidDevice);
    *canAccessPeer = device != peerDevice;
    return cudaSuccess;
}

cudaError_t cudaDeviceEnablePeerAccess(int peerDevice, unsigned int flags)
{
    const int device = current_device();
    if (peerDevice < 0 || peerDevice >= daziduza2_cpu::kDeviceCount || peerDevice == device)
        return record(cudaErrorInvalidDevice);
    if (flags != 0) return record(cudaErrorInvalidValue);
    // exchange sets the flag and returns its old value in one step, so of two threads enabling the
    // same pair only one gets success. The entry is directed: device 0 enabling peer 1 does not
    // enable 0 as a peer of 1.
    if (g_peer_access[device][peerDevice].exchange(true)) return record(cudaErrorPeerAccessAlreadyEnabled);
    return cudaSuccess;
}

cudaError_t cudaDeviceDisablePeerAccess(int peerDevice)
{
    const int device = current_device();
    if (peerDevice < 0 || peerDevice >= daziduza2_cpu::kDeviceCount || peerDevice == device)
        return record(cudaErrorInvalidDevice);
    // The reverse of enabling, again in one step: an old value of false means there was nothing to
    // disable, and the flag stays false.
    if (!g_peer_access[device][peerDevice].exchange(false)) return record(cudaErrorPeerAccessNotEnabled);
    return cudaSuccess;
}

// Validates the range and the target, then returns without moving data or using the stream. A
// count of 0 skips the range check, but the target device is still checked.
cudaError_t cudaMemPrefetchAsync(const void* devPtr, std::size_t count, int dstDevice, cudaStream_t)
{
    if (count != 0 && !daziduza2_cpu::is_device_range(devPtr, count)) return record(cudaErrorInvalidValue);
    if (dstDevice != -1 /* cudaCpuDeviceId */ && (dstDevice < 0 || dstDevice >= daziduza2_cpu::kDeviceCount))
        return record(cudaErrorInvalidDevice);
    return cudaSuccess;
}
