// CPU stand-in runtime: tracked device memory, per-thread error slot and
// current device, and a block-parallel kernel launcher.
#include <daziduza2_cpu/runtime.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Serves cudaMalloc, cudaFree and cudaMemcpy from host memory and runs kernels on host threads.
// Allocations are entered in one mutex-guarded registry, which later frees, copies and range
// queries consult to tell whether a pointer is device memory. A launch passes from run_grid
// through valid_configuration to a shared BlockPool, where the calling thread and the workers
// claim blocks from one counter, and it returns only when the grid is finished. Failures go
// through record, which keeps the latest one per host thread until cudaGetLastError clears it.
thread_local cudaError_t pending_error = cudaSuccess;
thread_local int current_device = 0;

constexpr std::size_t kAlignment = 256;  // what cudaMalloc guarantees

struct Allocation {
    // The size the caller asked for, not the rounded one, so range checks reject the padding after
    // it.
    std::size_t size;
    int device;
};

struct Registry {
    std::mutex mutex;
    // Keyed by start address; the ordering is what lets find_range resolve interior pointers.
    std::map<std::uintptr_t, Allocation> live;
    struct Injected {
        int skip = 0;
        int count = 0;
        // True when this call is one of the injected failures.
        bool fails()
        {
            // The counters are plain ints, so the caller must hold the registry mutex. With skip 2
            // and count 1, two calls pass, the third fails and later ones pass again.
            if (count <= 0) return false;
            if (skip > 0) {
                --skip;
                return false;
            }
            --count;
            return true;
        }
    };
    Injected malloc_failures, memcpy_failures;
};

Registry& registry()
{
    // Constructed on first use, with initialisation that is thread-safe in C++11 and later.
    static Registry r;
    return r;
}

// Returns the allocation that holds [p, p + bytes), or live.end().
std::map<std::uintptr_t, Allocation>::iterator find_range(Registry& r, const void* p, std::size_t bytes)
{
    // The caller must hold r.mutex, and the iterator is only dependable while it does. upper_bound
    // gives the first start above addr, so the entry before it is the only candidate.
    const auto addr = reinterpret_cast<std::uintptr_t>(p);
    auto it = r.live.upper_bound(addr);
    if (it == r.live.begin()) return r.live.end();
    --it;
    const std::uintptr_t begin = it->first;
    const std::uintptr_t end = begin + it->second.size;
    // Comparing bytes with end - addr avoids the overflow that addr + bytes could have. For 100
    // bytes at 4096, p = 4106 with 90 bytes fits and 91 does not; p = 4196 matches only with 0
    // bytes.
    if (addr < begin || addr > end || bytes > end - addr) return r.live.end();
    return it;
}

// A fixed pool of host threads that runs the blocks of one grid at a time.
class BlockPool {
public:
    BlockPool()
    {
        // hardware_concurrency may return 0, hence the floor of 1. Counting starts at 1 because
        // the launching thread works too: 8 hardware threads give 7 workers, and 1 gives none.
        const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 1; i < hw; ++i) workers_.emplace_back([this] { work(); });
    }
    ~BlockPool()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Set under the mutex so that a worker between testing its predicate and going to
            // sleep cannot miss the wake-up.
            stop_ = true;
        }
        wake_.notify_all();
        for (auto& t : workers_) t.join();
    }

    void run(dim3 grid, dim3 block, daziduza2_cpu::detail::block_body body, const void* ctx)
    {
        // Held until the grid is over, because job_, next_block_ and busy_ describe a single grid.
        std::lock_guard<std::mutex> one_grid_at_a_time(launch_mutex_);
        // Widened before multiplying: the largest grid valid_configuration accepts has just under
        // 2^63 blocks, which would overflow 32 bits.
        const std::uint64_t blocks = std::uint64_t(grid.x) * grid.y * grid.z;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job_ = Job{grid, block, body, ctx, blocks};
            next_block_.store(0, std::memory_order_relaxed);
            // Counts every worker, including those that will find no block left. Waiting for all
            // of them means none can still touch next_block_ when the next launch resets it, and
            // none misses a generation.
            busy_ = workers_.size();
            ++generation_;
        }
        wake_.notify_all();
        // Reading job_ without mutex_ is fine here, since only run writes it and launch_mutex_ is
        // still held.
        run_blocks(job_);
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return busy_ == 0; });
    }

private:
    struct Job {
        dim3 grid, block;
        daziduza2_cpu::detail::block_body body;
        const void* ctx;
        std::uint64_t blocks;
    };

    void run_blocks(const Job& job)
    {
        gridDim = job.grid;
        blockDim = job.block;
        for (;;) {
            // Relaxed order is enough: the counter only hands out distinct indices, while the job
            // itself is published through mutex_.
            const std::uint64_t b = next_block_.fetch_add(1, std::memory_order_relaxed);
            if (b >= job.blocks) break;
            // x varies fastest. In a 4 x 3 x 2 grid, b = 17 gives x = 17 % 4 = 1, y = 4 % 3 = 1
            // and z = 17 / 12 = 1.
            blockIdx.x = unsigned(b % job.grid.x);
            blockIdx.y = unsigned((b / job.grid.x) % job.grid.y);
            blockIdx.z = unsigned(b / (std::uint64_t(job.grid.x) * job.grid.y));
            // Cleared for each block; once it is set during a body call, all three loops stop and
            // the block's remaining threads are skipped.
            daziduza2_cpu::detail::block_done = false;
            for (unsigned z = 0; z < job.block.z && !daziduza2_cpu::detail::block_done; ++z)
                for (unsigned y = 0; y < job.block.y && !daziduza2_cpu::detail::block_done; ++y)
                    for (unsigned x = 0; x < job.block.x && !daziduza2_cpu::detail::block_done; ++x) {
                        threadIdx = {x, y, z};
                        job.body(job.ctx);
                    }
        }
    }

    void work()
    {
        // Starts equal to the initial generation_, so a worker that first gets the lock after a
        // launch still sees a new generation and joins it.
        std::uint64_t seen = 0;
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
                if (stop_) return;
                seen = generation_;
                job = job_;
            }
            run_blocks(job);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                --busy_;
            }
            // One notification suffices because launch_mutex_ lets only one run wait; its
            // predicate ignores wake-ups that come before the last worker is done.
            done_.notify_one();
        }
    }

    std::mutex launch_mutex_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> workers_;
    Job job_{};
    std::atomic<std::uint64_t> next_block_{0};
    std::size_t busy_ = 0;
    std::uint64_t generation_ = 0;
    bool stop_ = false;
};

BlockPool& pool()
{
    static BlockPool p;
    return p;
}

bool valid_configuration(dim3 grid, dim3 block)
{
    if (grid.x == 0 || grid.y == 0 || grid.z == 0) return false;
    if (grid.x > 2147483647u || grid.y > 65535u || grid.z > 65535u) return false;
    if (block.x == 0 || block.y == 0 || block.z == 0) return false;
    if (block.x > 1024u || block.y > 1024u || block.z > 64u) return false;
    // The axis limits above keep this product at or below 2^26, and they apply in addition to the
    // total limit.
    return std::uint64_t(block.x) * block.y * block.z <= daziduza2_cpu::kMaxThreadsPerBlock;
}

}  // namespace

namespace daziduza2_cpu {

void inject_malloc_failures(int skip, int count)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Replaces whatever remained of an earlier injection; a count of 0 turns it off.
    r.malloc_failures = {skip, count};
}

void inject_memcpy_failures(int skip, int count)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.memcpy_failures = {skip, count};
}

std::size_t live_allocations()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.live.size();
}

bool is_device_range(const void* p, std::size_t bytes)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return find_range(r, p, bytes) != r.live.end();
}

int device_of(const void* p)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // A zero-byte query accepts any pointer into an allocation, not just its start.
    const auto it = find_range(r, p, 0);
    return it == r.live.end() ? -1 : it->second.device;
}

namespace detail {

cudaError_t record(cudaError_t error)
{
    // Success never clears an earlier error, and a newer failure replaces an older one. Returning
    // the argument lets callers write return record(...).
    if (error != cudaSuccess) pending_error = error;
    return error;
}

cudaError_t run_grid(dim3 grid, dim3 block, block_body body, const void* context)
{
    // Rejected before the pool is touched, which also keeps zero dimensions away from the
    // divisions in run_blocks.
    if (!valid_configuration(grid, block)) return record(cudaErrorInvalidConfiguration);
    pool().run(grid, block, body, context);
    return cudaSuccess;
}

}  // namespace detail
}  // namespace daziduza2_cpu

using daziduza2_cpu::detail::record;

cudaError_t cudaMalloc(void** devPtr, std::size_t size)
{
    if (devPtr == nullptr) return record(cudaErrorInvalidValue);
    *devPtr = nullptr;
    Registry& r = registry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        // Tested before the zero-size return, so empty requests use up injected failures too. The
        // output pointer is already null on this path.
        if (r.malloc_failures.fails()) return record(cudaErrorMemoryAllocation);
    }
    if (size == 0) return cudaSuccess;
    // aligned_alloc is given a multiple of the alignment: 1 becomes 256 and 257 becomes 512. Near
    // the top of size_t the addition wraps, and the next check catches the result being smaller
    // than size.
    const std::size_t rounded = (size + kAlignment - 1) / kAlignment * kAlignment;
    if (rounded < size) return record(cudaErrorMemoryAllocation);
    void* p = std::aligned_alloc(kAlignment, rounded);
    if (p == nullptr) return record(cudaErrorMemoryAllocation);
    std::lock_guard<std::mutex> lock(r.mutex);
    r.live[reinterpret_cast<std::uintptr_t>(p)] = Allocation{size, current_device};
    *devPtr = p;
    return cudaSuccess;
}

cudaError_t cudaFree(void* devPtr)
{
    if (devPtr == nullptr) return cudaSuccess;
    Registry& r = registry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        // Only the exact start address is accepted; interior pointers and ones already freed give
        // an error.
        const auto it = r.live.find(reinterpret_cast<std::uintptr_t>(devPtr));
        if (it == r.live.end()) return record(cudaErrorInvalidValue);
        // Erased before the memory is released. In the other order, another thread could be given
        // the same address and have its new entry erased here.
        r.live.erase(it);
    }
    std::free(devPtr);
    return cudaSuccess;
}

cudaError_t cudaMemcpy(void* dst, const void* src, std::size_t count, cudaMemcpyKind kind)
{
    if (kind < cudaMemcpyHostToHost || kind > cudaMemcpyDeviceToDevice) return record(cudaErrorInvalidMemcpyDirection);
    {
        Registry& r = registry();
        // Scoped so that the lock is gone before is_device_range takes the same non-recursive
        // mutex. A bad kind returns earlier and uses up no injected failure, but a zero-byte copy
        // does.
        std::lock_guard<std::mutex> lock(r.mutex);
        if (r.memcpy_failures.fails()) return record(cudaErrorInvalidValue);
    }
    if (count == 0) return cudaSuccess;
    if (dst == nullptr || src == nullptr) return record(cudaErrorInvalidValue);
    const bool dst_on_device = kind == cudaMemcpyHostToDevice || kind == cudaMemcpyDeviceToDevice;
    const bool src_on_device = kind == cudaMemcpyDeviceToHost || kind == cudaMemcpyDeviceToDevice;
    // Only the sides that kind names as device memory are looked up; a host side is checked for
    // null alone.
    if (dst_on_device && !daziduza2_cpu::is_device_range(dst, count)) return record(cudaErrorInvalidValue);
    if (src_on_device && !daziduza2_cpu::is_device_range(src, count)) return record(cudaErrorInvalidValue);
    std::memmove(dst, src, count);
    return cudaSuccess;
}

cudaError_t cudaDeviceSynchronize()
{
    return cudaSuccess;  // launches complete before they return
}

cudaError_t cudaGetLastError()
{
    // Reads and resets the calling thread's slot, so a second call in a row returns cudaSuccess.
    const cudaError_t e = pending_error;
    pending_error = cudaSuccess;
    return e;
}

cudaError_t cudaPeekAtLastError()
{
    return pending_error;
}

const char* cudaGetErrorName(cudaError_t error)
{
    switch (error) {
        case cudaSuccess: return "cudaSuccess";
        case cudaErrorInvalidValue: return "cudaErrorInvalidValue";
        case cudaErrorMemoryAllocation: return "cudaErrorMemoryAllocation";
        case cudaErrorInvalidConfiguration: return "cudaErrorInvalidConfiguration";
        case cudaErrorInvalidDevicePointer: return "cudaErrorInvalidDevicePointer";
        case cudaErrorInvalidMemcpyDirection: return "cudaErrorInvalidMemcpyDirection";
        case cudaErrorNoDevice: return "cudaErrorNoDevice";
        case cudaErrorInvalidDevice: return "cudaErrorInvalidDevice";
        case cudaErrorIllegalAddress: return "cudaErrorIllegalAddress";
    }
    // Reached for values outside the listed cases, so the result is never null.
    return "cudaErrorUnknown";
}

const char* cudaGetErrorString(cudaError_t error)
{
    switch (error) {
        case cudaSuccess: return "no error";
        case cudaErrorInvalidValue: return "invalid argument";
        case cudaErrorMemoryAllocation: return "out of memory";
        case cudaErrorInvalidConfiguration: return "invalid configuration argument";
        case cudaErrorInvalidDevicePointer: return "invalid device pointer";
        case cudaErrorInvalidMemcpyDirection: return "invalid copy direction for memcpy";
        case cudaErrorNoDevice: return "no CUDA-capable device is detected";
        case cudaErrorInvalidDevice: return "invalid device ordinal";
        case cudaErrorIllegalAddress: return "an illegal memory access was encountered";
    }
    return "unrecognized error code";
}

cudaError_t cudaGetDevice(int* device)
{
    if (device == nullptr) return record(cudaErrorInvalidValue);
    *device = current_device;
    return cudaSuccess;
}

cudaError_t cudaSetDevice(int device)
{
    if (device < 0 || device >= daziduza2_cpu::kDeviceCount) return record(cudaErrorInvalidDevice);
    // Affects the calling thread only, and decides which device its later cudaMalloc calls are
    // recorded under.
    current_device = device;
    return cudaSuccess;
}

cudaError_t cudaGetDeviceCount(int* count)
{
    if (count == nullptr) return record(cudaErrorInvalidValue);
    *count = daziduza2_cpu::kDeviceCount;
    return cudaSuccess;
}
