// The stand-in's device: one queue of work run in submission order by an
// executor thread, and a pool of helpers that take blocks of its grids.
//
// Hand-offs spin before they sleep, as OpenMP runtimes do: waking a sleeping
// thread costs 15-20 us, a spinning one well under 1 us. Idle workers spin for
// at most kWorkerSpin, then sleep; a host thread waiting for the device spins
// for at most kHostSpin. Small grids (fewer than kWakeThreads threads) are run
// by the executor and whichever helpers are still spinning, so a short launch
// never pays for waking the pool; one still running after kWakeAfter wakes it.
#include "internal.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

namespace daziduza2_cpu::internal {

thread_local KernelEscape* kernel_escape = nullptr;

namespace {
thread_local detail::kernel_task* g_running_task = nullptr;
// This host thread's dynamic shared memory, grown to the largest launch's.
thread_local std::vector<std::max_align_t> g_dynamic_shared;
}  // namespace

detail::kernel_task* running_task() { return g_running_task; }

namespace {

using clock_type = std::chrono::steady_clock;
constexpr auto kWorkerSpin = std::chrono::microseconds(200);
constexpr auto kHostSpin = std::chrono::microseconds(50);
constexpr std::uint64_t kWakeThreads = 16384;
constexpr auto kWakeAfter = std::chrono::microseconds(50);
// A block at a grid barrier spins this long before it sleeps.
constexpr auto kGridSpin = std::chrono::microseconds(20);

// A memset: count bytes of elements of element_size bytes, each the low
// bytes of value.
void fill(const Op& op)
{
    if (op.element_size == 1) {
        std::memset(op.dst, op.value, op.count);
        return;
    }
    const auto value = static_cast<std::uint32_t>(op.value);
    auto* dst = static_cast<unsigned char*>(op.dst);
    for (std::size_t at = 0; at + op.element_size <= op.count; at += op.element_size) {
        if (op.element_size == 2) {
            const auto element = static_cast<std::uint16_t>(value);
            std::memcpy(dst + at, &element, 2);
        } else {
            std::memcpy(dst + at, &value, 4);
        }
    }
}

inline void cpu_relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Spins until `ready()` or `limit` has passed; true when ready.
template <class Ready>
bool spin_until(Ready ready, clock_type::duration limit)
{
    const auto start = clock_type::now();
    for (unsigned k = 1;; ++k) {
        if (ready()) return true;
        if (k % 64 == 0 && clock_type::now() - start > limit) return false;
        cpu_relax();
    }
}

int read_pool_size()
{
    if (const char* value = std::getenv("DAZIDUZA2_CPU_THREADS")) {
        char* end = nullptr;
        const long n = std::strtol(value, &end, 10);
        if (end != value && *end == '\0' && n >= 1 && n <= 4096) return int(n);
    }
    const unsigned hw = std::thread::hardware_concurrency();
    return hw > 0 ? int(hw) : 1;
}

// Host threads of their own for the blocks of cooperative grids, which must
// all be resident at once: made as needed, kept for the next grid.
class Crew {
public:
    ~Crew()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        start_cv_.notify_all();
        for (auto& t : threads_) t.join();
    }

    // Runs job(k) for every k in [0, count), each on a crew thread, while the
    // caller goes on; wait() returns once every one has returned.
    template <class Job>
    void start(unsigned count, Job job)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        while (threads_.size() < count) {
            const unsigned index = unsigned(threads_.size());
            threads_.emplace_back([this, index] { loop(index); });
        }
        job_ = job;
        count_ = count;
        remaining_ = count;
        ++generation_;
        start_cv_.notify_all();
    }

    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        done_cv_.wait(lock, [&] { return remaining_ == 0; });
    }

private:
    void loop(unsigned index)
    {
        use_alternate_signal_stack();
        std::uint64_t seen = 0;
        for (;;) {
            std::function<void(unsigned)> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                start_cv_.wait(lock, [&] { return stop_ || (generation_ != seen && index < count_); });
                if (stop_) return;
                seen = generation_;
                job = job_;
            }
            job(index);
            std::lock_guard<std::mutex> lock(mutex_);
            if (--remaining_ == 0) done_cv_.notify_all();
        }
    }

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable start_cv_, done_cv_;
    std::function<void(unsigned)> job_;
    std::uint64_t generation_ = 0;
    unsigned count_ = 0, remaining_ = 0;
    bool stop_ = false;
};

// A barrier of whole blocks that run at once (a cooperative grid, a
// cluster), reached by each block's first thread between two block
// barriers. A block that faulted ends the wait with its error; one that
// returned without reaching the barrier means it can never complete, which
// fails the launch rather than hang.
struct BlockGroupBarrier {
    std::atomic<std::uint64_t> arrived{0}, generation{0}, exited{0};
    std::mutex mutex;
    std::condition_variable cv;

    void reset()
    {
        arrived.store(0);
        exited.store(0);
    }

    void arrive_and_wait(std::uint64_t blocks, const std::atomic<int>& fault, const char* never)
    {
        const std::uint64_t gen = generation.load();
        if (arrived.fetch_add(1) + 1 == blocks) {
            arrived.store(0);
            {
                std::lock_guard<std::mutex> lock(mutex);
                generation.fetch_add(1);
            }
            cv.notify_all();
            return;
        }
        const auto passed = [&] { return generation.load() != gen || fault.load() != cudaSuccess || exited.load() != 0; };
        if (!spin_until(passed, kGridSpin)) {
            std::unique_lock<std::mutex> lock(mutex);
            cv.wait(lock, passed);
        }
        if (generation.load() != gen) return;
        if (fault.load() != cudaSuccess) escape_kernel(fault.load());
        fail_launch(cudaErrorLaunchFailure, never);
    }

    // A block of the group has returned.
    void leave()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            exited.fetch_add(1);
        }
        cv.notify_all();
    }
};

// Where a host thread's thread-local storage lies: a block's static shared
// memory is at the same distance from it in every host thread.
thread_local char g_tls_anchor;

class Scheduler {
public:
    Scheduler() : size_(read_pool_size())
    {
        install_fault_handler();
        executor_ = std::thread([this] { executor_loop(); });
        for (int i = 1; i < size_; ++i) helpers_.emplace_back([this] { helper_loop(); });
    }

    // Stops the pool at the program's exit, once the queued work is done. The
    // scheduler itself stays: calls from static destructors that run later (a
    // global buffer's cudaFree, a caching allocator's cleanup) find it, their
    // waits return at once and work they queue is dropped, as a GPU's
    // runtime refuses work once it unloads.
    void shut_down()
    {
        {
            std::lock_guard<std::mutex> lock(queue_mutex_);
            stop_ = true;
        }
        work_cv_.notify_all();
        {
            std::lock_guard<std::mutex> lock(helper_mutex_);
            helper_stop_.store(true);
        }
        helper_cv_.notify_all();
        executor_.join();
        for (auto& t : helpers_) t.join();
        shut_.store(true);
    }
    bool shut() const { return shut_.load(); }

    int size() const { return size_; }

    std::uint64_t submit(Op* op, cudaStream_t stream)
    {
        if (shut_.load()) {  // after the program's end: nothing runs it
            delete op->task;
            delete op;
            return completed_.load();
        }
        bool wake = false;
        std::uint64_t seq;
        {
            std::lock_guard<std::mutex> lock(queue_mutex_);
            seq = ++submitted_;
            op->seq = seq;
            queue_.push_back(op);
            device_last_[op->device] = seq;
            if (is_default_stream(stream))
                legacy_last_[op->device] = seq;
            else
                stream->last_seq.store(seq);
            queued_.fetch_add(1);
            wake = executor_sleeping_;
        }
        if (wake) work_cv_.notify_one();
        return seq;
    }

    bool has_completed(std::uint64_t seq) const { return completed_.load() >= seq; }

    // Runs a synchronous op on the calling thread when the device is idle,
    // saving two hand-offs; work queued meanwhile waits until it is done, so
    // the order is the queue's. False when the device is busy.
    bool run_now(Op& op)
    {
        std::unique_lock<std::mutex> queue_lock(queue_mutex_);
        if (submitted_ != completed_.load() || !exec_mutex_.try_lock()) return false;
        queue_lock.unlock();
        run(op);
        if (queued_.load() == 0) hide_device_memory();
        exec_mutex_.unlock();
        return true;
    }

    void wait_for(std::uint64_t seq)
    {
        if (has_completed(seq) || shut_.load()) return;
        if (spin_until([&] { return has_completed(seq); }, kHostSpin)) return;
        waiters_.fetch_add(1);
        {
            std::unique_lock<std::mutex> lock(done_mutex_);
            done_cv_.wait(lock, [&] { return has_completed(seq); });
        }
        waiters_.fetch_sub(1);
    }

    std::uint64_t last_of_device(int device)
    {
        std::lock_guard<std::mutex> lock(queue_mutex_);
        return device_last_[device];
    }

    std::uint64_t last_of_legacy(int device)
    {
        std::lock_guard<std::mutex> lock(queue_mutex_);
        return legacy_last_[device];
    }

    bool running_cooperative() const { return cooperative_; }

    // Work a kernel queues from inside (a launch, a copy, a fill) joins the
    // grid being run, and runs once that grid's blocks are done.
    void queue_from_device(Op* op, cudaStream_t stream)
    {
        DeviceWork& work = *device_work_;
        std::lock_guard<std::mutex> lock(work.mutex);
        (stream == cudaStreamTailLaunch ? work.tail : work.ops).push_back(op);
    }

    // How deep the running grid is: 0 for one the host launched.
    int grid_depth() const { return device_work_->depth; }

    // this_grid().sync() between two block barriers, by the block's first
    // thread; only a cooperative launch has a grid barrier.
    void grid_arrive_and_wait()
    {
        if (!cooperative_)
            fail_launch(cudaErrorLaunchFailure, "this_grid().sync() in a launch that is not cooperative");
        grid_barrier_.arrive_and_wait(blocks_, fault_,
                                      "grid barrier that can never complete: a block returned without reaching this_grid().sync()");
    }

    // this_cluster().sync() between two block barriers, by the block's first
    // thread; outside a cluster of several blocks, the block barriers are all.
    void cluster_arrive_and_wait()
    {
        if (cluster_size_ <= 1) return;
        cluster_barrier_.arrive_and_wait(cluster_size_, fault_,
                                         "cluster barrier that can never complete: a block returned without reaching this_cluster().sync()");
    }

    // `address` in the running block's shared memory, as block `rank` of its
    // cluster has it.
    void* map_shared(const void* address, unsigned rank)
    {
        if (cluster_size_ <= 1) {
            if (rank != 0) fail_launch(cudaErrorIllegalAddress, "map_shared_rank of a rank outside the cluster");
            return const_cast<void*>(address);
        }
        if (rank >= cluster_size_) fail_launch(cudaErrorIllegalAddress, "map_shared_rank of a rank outside the cluster");
        const ClusterBlock& mine = cluster_blocks_[detail::cluster_block_rank()];
        const ClusterBlock& other = cluster_blocks_[rank];
        const char* anchor = nullptr;
        while ((anchor = other.anchor.load()) == nullptr) std::this_thread::yield();  // it starts with this one
        const auto a = reinterpret_cast<std::uintptr_t>(address);
        if (a - mine.dynamic_begin < mine.dynamic_bytes) return reinterpret_cast<void*>(other.dynamic_begin + (a - mine.dynamic_begin));
        return const_cast<char*>(anchor) + (a - reinterpret_cast<std::uintptr_t>(mine.anchor.load()));
    }

    // The block of the cluster whose shared memory holds `address`: the one
    // whose dynamic shared memory it is in, else the one whose thread-local
    // storage it lies nearest.
    unsigned shared_rank(const void* address)
    {
        if (cluster_size_ <= 1) return 0;
        const auto a = reinterpret_cast<std::uintptr_t>(address);
        unsigned best = 0;
        std::uintptr_t nearest = ~std::uintptr_t(0);
        for (unsigned r = 0; r < cluster_size_; ++r) {
            const ClusterBlock& b = cluster_blocks_[r];
            const char* anchor = b.anchor.load();
            if (anchor == nullptr) continue;
            if (a - b.dynamic_begin < b.dynamic_bytes) return r;
            const auto at = reinterpret_cast<std::uintptr_t>(anchor);
            const std::uintptr_t distance = a > at ? a - at : at - a;
            if (distance < nearest) {
                nearest = distance;
                best = r;
            }
        }
        return best;
    }

private:
    Op* take()
    {
        if (queued_.load() == 0 && !spin_until([&] { return queued_.load() != 0; }, kWorkerSpin)) {
            std::unique_lock<std::mutex> lock(queue_mutex_);
            executor_sleeping_ = true;
            work_cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            executor_sleeping_ = false;
        }
        std::lock_guard<std::mutex> lock(queue_mutex_);
        if (queue_.empty()) return nullptr;  // stopping
        Op* op = queue_.front();
        queue_.pop_front();
        queued_.fetch_sub(1);
        return op;
    }

    void executor_loop()
    {
        use_alternate_signal_stack();
        for (;;) {
            Op* op = take();
            if (op == nullptr) return;
            {
                std::lock_guard<std::mutex> running(exec_mutex_);
                run(*op);
            }
            const std::uint64_t seq = op->seq;
            delete op->task;
            delete op;
            if (queued_.load() == 0) hide_device_memory();
            completed_.store(seq);
            if (waiters_.load() > 0) {
                std::lock_guard<std::mutex> lock(done_mutex_);
                done_cv_.notify_all();
            }
        }
    }

    void run(Op& op)
    {
        std::atomic<int>& sticky = sticky_error(op.device);
        if (op.kind == Op::Kind::event_record) {
            const auto now = clock_type::now().time_since_epoch();
            op.event->time_ns.store(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
            return;
        }
        if (op.kind == Op::Kind::stream_callback) {
            op.callback(op.stream, cudaError_t(sticky.load()), op.user_data);
            return;
        }
        // A device with a sticky fault runs nothing more, as a GPU context.
        if (sticky.load() != cudaSuccess) return;
        if (op.kind == Op::Kind::host_function) {
            op.host_fn(op.user_data);
            return;
        }
        if (op.kind == Op::Kind::free) {
            release_allocation(op.dst);
            return;
        }
        if (op.kind == Op::Kind::conditional) {
            run_conditional(op, [this](Op& body_op) { run(body_op); });
            return;
        }
        expose_device_memory();
        switch (op.kind) {
            case Op::Kind::copy: std::memmove(op.dst, op.src, op.count); break;
            case Op::Kind::memset: fill(op); break;
            case Op::Kind::kernel: {
                LaunchRecording* const recording = begin_recording(op);
                const int fault = run_grid(op, 0);
                if (recording != nullptr) finish_recording(recording, fault);
                int expected = cudaSuccess;
                if (fault != cudaSuccess) sticky.compare_exchange_strong(expected, fault);
                break;
            }
            default: break;
        }
    }

    // Runs a grid, then the work its threads queued: in the order they
    // queued it, tail launches last, each child grid's own work before the
    // next item. A GPU may start a child earlier, but a kernel cannot wait
    // for one, so this order is one a GPU can show. A fault ends it all.
    int run_grid(Op& op, int depth)
    {
        DeviceWork work;
        work.depth = depth;
        device_work_ = &work;
        int fault = run_kernel(op);
        device_work_ = nullptr;
        work.ops.insert(work.ops.end(), work.tail.begin(), work.tail.end());
        for (Op* child : work.ops) {
            if (fault == cudaSuccess) {
                if (child->kind == Op::Kind::kernel) fault = run_grid(*child, depth + 1);
                else if (child->kind == Op::Kind::copy) std::memmove(child->dst, child->src, child->count);
                else if (child->kind == Op::Kind::memset) fill(*child);
            }
            delete child->task;
            delete child;
        }
        return fault;
    }

    int run_kernel(Op& op)
    {
        // A non-null pointer argument must reach memory the device can use;
        // a GPU would fault on its first access.
        const void* const* pointers = nullptr;
        const std::size_t count = op.task->pointer_arguments(&pointers);
        for (std::size_t k = 0; k < count; ++k)
            if (pointers[k] != nullptr && !find_region(pointers[k], 0, nullptr)) return cudaErrorIllegalAddress;

        const dim3 grid = op.config.gridDim, block = op.config.blockDim;
        const std::uint64_t blocks = std::uint64_t(grid.x) * grid.y * grid.z;
        const std::uint64_t threads = blocks * block.x * block.y * block.z;
        task_ = op.task;
        shared_bytes_ = op.config.dynamicSmemBytes;
        grid_ = grid;
        block_ = block;
        blocks_ = blocks;
        next_block_.store(0);
        fault_.store(cudaSuccess);
        cooperative_ = op.cooperative;
        cluster_ = op.cluster;
        cluster_given_ = op.cluster_given;
        cluster_size_ = op.cluster.x * op.cluster.y * op.cluster.z;
        if (op.cooperative) return run_cooperative();
        if (cluster_size_ > 1) return run_clusters();
        if (helpers_.empty() || blocks == 1) {
            take_blocks();
            return fault_.load();
        }
        const std::uint64_t generation = ++generation_;
        open_.store(generation);
        if (sleeping_.load() > 0 && (threads >= kWakeThreads || blocks > std::uint64_t(spinning_helpers()))) {
            std::lock_guard<std::mutex> lock(helper_mutex_);
            helper_cv_.notify_all();
        }
        take_blocks(true);
        open_.store(0);
        // Helpers that joined finish their blocks before the grid is over.
        spin_until([&] { return active_.load() == 0; }, std::chrono::hours(24));
        return fault_.load();
    }

    int spinning_helpers() const { return int(helpers_.size()) - sleeping_.load(); }

    // Every block of a cooperative grid on a host thread of its own at once:
    // the executor runs block 0, the crew the others.
    int run_cooperative()
    {
        grid_barrier_.reset();
        const unsigned others = unsigned(blocks_ - 1);
        if (others > 0) crew_.start(others, [this](unsigned k) { run_group_block(k + 1, grid_barrier_); });
        run_group_block(0, grid_barrier_);
        if (others > 0) crew_.wait();
        cooperative_ = false;
        return fault_.load();
    }

    // A block of a group that runs at once (a cooperative grid, a cluster),
    // which leaves the group's barrier when it ends.
    void run_group_block(std::uint64_t b, BlockGroupBarrier& barrier)
    {
        note_fault(run_block(b));
        barrier.leave();
    }

    // The grid's first fault is its error.
    void note_fault(int fault)
    {
        if (fault == cudaSuccess) return;
        int expected = cudaSuccess;
        fault_.compare_exchange_strong(expected, fault);
    }

    // The clusters one after another, each with every block on a host
    // thread of its own at once: the executor runs rank 0, the crew the others.
    int run_clusters()
    {
        const dim3 c = cluster_;
        const dim3 clusters(grid_.x / c.x, grid_.y / c.y, grid_.z / c.z);
        for (unsigned z = 0; z < clusters.z; ++z)
            for (unsigned y = 0; y < clusters.y; ++y)
                for (unsigned x = 0; x < clusters.x; ++x) {
                    if (fault_.load() != cudaSuccess) break;
                    const auto block_of = [&](unsigned rank) {
                        const std::uint64_t bx = x * c.x + rank % c.x, by = y * c.y + rank / c.x % c.y,
                                            bz = z * c.z + rank / (c.x * c.y);
                        return (bz * grid_.y + by) * grid_.x + bx;
                    };
                    cluster_barrier_.reset();
                    for (ClusterBlock& b : cluster_blocks_) b.anchor.store(nullptr);
                    crew_.start(cluster_size_ - 1, [&](unsigned k) { run_group_block(block_of(k + 1), cluster_barrier_); });
                    run_group_block(block_of(0), cluster_barrier_);
                    crew_.wait();
                }
        return fault_.load();
    }

    // Takes blocks of the current grid until none is left or one faulted.
    // The executor wakes sleeping helpers once the grid has run for
    // kWakeAfter, so a small grid of long blocks still spreads over the pool.
    void take_blocks(bool executor = false)
    {
        const auto start = executor ? clock_type::now() : clock_type::time_point();
        bool woken = !executor;
        for (;;) {
            if (!woken && sleeping_.load(std::memory_order_relaxed) > 0 && clock_type::now() - start > kWakeAfter) {
                woken = true;
                std::lock_guard<std::mutex> lock(helper_mutex_);
                helper_cv_.notify_all();
            }
            if (fault_.load(std::memory_order_relaxed) != cudaSuccess) return;
            const std::uint64_t b = next_block_.fetch_add(1);
            if (b >= blocks_) return;
            note_fault(run_block(b));
        }
    }

    int run_block(std::uint64_t b)
    {
        blockIdx.x = unsigned(b % grid_.x);
        blockIdx.y = unsigned((b / grid_.x) % grid_.y);
        blockIdx.z = unsigned(b / (std::uint64_t(grid_.x) * grid_.y));
        blockDim = block_;
        gridDim = grid_;
        detail::block_done = false;
        g_running_task = task_;
        const std::size_t shared = shared_bytes_;
        if (shared > g_dynamic_shared.size() * sizeof(std::max_align_t))
            g_dynamic_shared.resize((shared + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t));
        detail::dynamic_shared_begin = shared > 0 ? reinterpret_cast<std::uintptr_t>(g_dynamic_shared.data()) : 0;
        detail::dynamic_shared_bytes = shared;
        detail::cluster_dims = cluster_;  // {1, 1, 1} outside a cluster launch
        detail::cluster_given = cluster_given_;
        detail::cluster_shares_memory = cluster_size_ > 1;
        if (cluster_size_ > 1) {
            ClusterBlock& mine = cluster_blocks_[detail::cluster_block_rank()];
            mine.dynamic_begin = detail::dynamic_shared_begin;
            mine.dynamic_bytes = shared;
            mine.anchor.store(&g_tls_anchor);
        }
        ++block_serial;
        KernelEscape escape;
        if (sigsetjmp(escape.env, 0) != 0) {
            end_block_fibers();  // first: under race checking it orders the threads' accesses before what follows
            kernel_escape = nullptr;
            return escape.error;
        }
        kernel_escape = &escape;
        int fault = cudaSuccess;
        try {
            task_->run_block(block_);
        } catch (...) {
            fault = cudaErrorLaunchFailure;  // a GPU kernel cannot throw; it fails
        }
        kernel_escape = nullptr;
        return fault;
    }

    void helper_loop()
    {
        use_alternate_signal_stack();
        std::uint64_t seen = 0;
        for (;;) {
            const auto ready = [&] {
                const std::uint64_t g = open_.load();
                return helper_stop_.load() || (g != 0 && g != seen);
            };
            if (!spin_until(ready, kWorkerSpin)) {
                std::unique_lock<std::mutex> lock(helper_mutex_);
                sleeping_.fetch_add(1);
                helper_cv_.wait(lock, ready);
                sleeping_.fetch_sub(1);
            }
            if (helper_stop_.load()) return;
            const std::uint64_t g = open_.load();
            if (g == 0 || g == seen) continue;
            active_.fetch_add(1);
            // The grid's fields are only read while it is still the open one;
            // the executor does not move on while a helper is active.
            if (open_.load() == g) take_blocks();
            active_.fetch_sub(1);
            seen = g;
        }
    }

    const int size_;
    std::thread executor_;
    std::vector<std::thread> helpers_;

    // The queue; exec_mutex_ is held while an op runs.
    std::mutex queue_mutex_;
    std::mutex exec_mutex_;
    std::condition_variable work_cv_;
    std::deque<Op*> queue_;
    std::atomic<std::uint64_t> queued_{0};
    std::uint64_t submitted_ = 0;
    std::uint64_t device_last_[kDeviceCount] = {};
    std::uint64_t legacy_last_[kDeviceCount] = {};
    bool executor_sleeping_ = false;
    bool stop_ = false;

    // Completion.
    std::atomic<std::uint64_t> completed_{0};
    std::atomic<int> waiters_{0};
    std::mutex done_mutex_;
    std::condition_variable done_cv_;

    // The grid being run: written by the executor before it opens the grid.
    detail::kernel_task* task_ = nullptr;
    std::size_t shared_bytes_ = 0;
    dim3 grid_, block_;
    std::uint64_t blocks_ = 0;
    std::atomic<std::uint64_t> next_block_{0};
    std::atomic<int> fault_{cudaSuccess};
    std::atomic<std::uint64_t> open_{0};  // generation of the open grid, 0 when none
    std::uint64_t generation_ = 0;
    std::atomic<int> active_{0};
    std::atomic<int> sleeping_{0};
    std::atomic<bool> helper_stop_{false};
    std::atomic<bool> shut_{false};
    std::mutex helper_mutex_;
    std::condition_variable helper_cv_;

    // What the grid being run queued from inside: written by the executor
    // before the grid opens, like the grid's fields.
    struct DeviceWork {
        std::mutex mutex;
        std::vector<Op*> ops, tail;
        int depth = 0;
    };
    DeviceWork* device_work_ = nullptr;

    // The cooperative grid being run: its barrier and its crew.
    bool cooperative_ = false;
    BlockGroupBarrier grid_barrier_;

    // The cluster being run (one at a time): its dimensions and blocks, each
    // block's shared memory as the others reach it, and its barrier.
    struct ClusterBlock {
        std::atomic<const char*> anchor{nullptr};  // published last
        std::uintptr_t dynamic_begin = 0;
        std::size_t dynamic_bytes = 0;
    };
    dim3 cluster_;
    bool cluster_given_ = false;
    unsigned cluster_size_ = 1;
    ClusterBlock cluster_blocks_[kMaxClusterBlocks];
    BlockGroupBarrier cluster_barrier_;
    Crew crew_;
};

// Made on first use and never destroyed; its pool stops at the program's
// exit, where a static scheduler would have been destroyed (see shut_down).
Scheduler& scheduler()
{
    static Scheduler* const s = [] {
        Scheduler* made = new Scheduler;
        std::atexit([] { scheduler().shut_down(); });
        return made;
    }();
    return *s;
}

// Never destroyed either, so that a stream or event destroyed by a static
// destructor at exit is still found.
std::mutex& handles_mutex()
{
    static std::mutex* const m = new std::mutex;
    return *m;
}
std::set<const void*>& stream_handles()
{
    static std::set<const void*>* const s = new std::set<const void*>;
    return *s;
}
std::set<const void*>& event_handles()
{
    static std::set<const void*>* const s = new std::set<const void*>;
    return *s;
}

}  // namespace

std::uint64_t submit(Op* op, cudaStream_t stream)
{
    if (in_device_code()) {
        scheduler().queue_from_device(op, stream);
        return 0;
    }
    if (record_if_capturing(op, stream)) return 0;
    return scheduler().submit(op, stream);
}
bool run_now(Op& op) { return scheduler().run_now(op); }
void wait_for(std::uint64_t seq)
{
    if (in_device_code() && !has_completed(seq)) refuse_in_device_code("a call that waits for the device");
    scheduler().wait_for(seq);
}

void refuse_in_device_code(const char* call)
{
    // On the stack: the failure leaves by a jump, which runs no destructor.
    char what[256];
    std::snprintf(what, sizeof(what),
                  "%s inside a kernel: a kernel cannot wait for the device (a kernel's own launches run once its "
                  "grid is done; queue work that must follow them with cudaStreamTailLaunch)",
                  call);
    fail_launch(cudaErrorLaunchFailure, what);
}
bool has_completed(std::uint64_t seq) { return scheduler().has_completed(seq); }
std::uint64_t last_op_of_device(int device) { return scheduler().last_of_device(device); }

std::uint64_t last_op_of_stream(cudaStream_t stream)
{
    if (is_default_stream(stream))
        return scheduler().last_of_legacy(current_device());
    return stream->last_seq.load();
}

bool valid_stream(cudaStream_t stream)
{
    if (is_default_stream(stream)) return true;
    if (is_kernel_launch_stream(stream)) return in_device_code();
    std::lock_guard<std::mutex> lock(handles_mutex());
    return stream_handles().count(stream) != 0;
}

int stream_device(cudaStream_t stream)
{
    if (is_default_stream(stream) || is_kernel_launch_stream(stream)) return current_device();
    return stream->device;
}

namespace {

bool valid_event(cudaEvent_t event)
{
    std::lock_guard<std::mutex> lock(handles_mutex());
    return event != nullptr && event_handles().count(event) != 0;
}

}  // namespace
}  // namespace daziduza2_cpu::internal

namespace daziduza2_cpu {

int pool_size() { return internal::scheduler().size(); }

namespace detail {

namespace {

// The event a launch attribute asks to record once the kernel has run
// (programmatic or completion event), or null.
cudaEvent_t launch_event(const cudaLaunchAttribute& attribute)
{
    if (attribute.id == cudaLaunchAttributeProgrammaticEvent) return attribute.val.programmaticEvent.event;
    if (attribute.id == cudaLaunchAttributeLaunchCompletionEvent) return attribute.val.launchCompletionEvent.event;
    return nullptr;
}

}  // namespace

cudaError_t check_launch_config(const cudaLaunchConfig_t& config, bool* cooperative_out, dim3* cluster_out,
                                dim3 declared_cluster)
{
    using namespace internal;
    const dim3 grid = config.gridDim, block = config.blockDim;
    const bool valid = grid.x != 0 && grid.y != 0 && grid.z != 0 && grid.x <= 2147483647u && grid.y <= 65535u &&
                       grid.z <= 65535u && block.x != 0 && block.y != 0 && block.z != 0 && block.x <= 1024u &&
                       block.y <= 1024u && block.z <= 64u &&
                       std::uint64_t(block.x) * block.y * block.z <= kMaxThreadsPerBlock;
    bool cooperative = false, valid_attributes = true, clustered = false;
    dim3 cluster(1, 1, 1);
    for (unsigned k = 0; config.attrs != nullptr && k < config.numAttrs; ++k) {
        if (config.attrs[k].id == cudaLaunchAttributeCooperative) cooperative = config.attrs[k].val.cooperative != 0;
        if (config.attrs[k].id == cudaLaunchAttributeClusterDimension) {
            const auto& d = config.attrs[k].val.clusterDim;
            cluster = dim3(d.x, d.y, d.z);
            clustered = true;
        }
        if (config.attrs[k].id == cudaLaunchAttributeAccessPolicyWindow &&
            check_access_policy_window(config.attrs[k].val.accessPolicyWindow) != cudaSuccess)
            valid_attributes = false;
        if (const cudaEvent_t event = launch_event(config.attrs[k]); event != nullptr && !valid_event(event))
            valid_attributes = false;
    }
    // A kernel declared with its cluster runs in it; a launch's own must be the same.
    const bool declared = declared_cluster.x != 0;
    const bool same_as_declared =
        !declared || !clustered ||
        (cluster.x == declared_cluster.x && cluster.y == declared_cluster.y && cluster.z == declared_cluster.z);
    if (declared) {
        cluster = declared_cluster;
        clustered = true;
    }
    if (cooperative_out != nullptr) *cooperative_out = cooperative;
    if (cluster_out != nullptr) *cluster_out = clustered ? cluster : dim3(0, 0, 0);
    // A cooperative grid must fit on the device at once.
    const std::uint64_t resident =
        valid ? std::uint64_t(resident_blocks_per_multiprocessor(block.x * block.y * block.z)) * std::uint64_t(pool_size()) : 0;
    if (!valid) return cudaErrorInvalidConfiguration;
    if (config.dynamicSmemBytes > kSharedMemoryPerBlock || !valid_attributes) return cudaErrorInvalidValue;
    if (cooperative && std::uint64_t(grid.x) * grid.y * grid.z > resident) return cudaErrorCooperativeLaunchTooLarge;
    // A cluster's dimensions divide the grid's; it has at most the portable number of blocks.
    if (clustered) {
        if (!same_as_declared || cluster.x == 0 || cluster.y == 0 || cluster.z == 0 || grid.x % cluster.x != 0 ||
            grid.y % cluster.y != 0 || grid.z % cluster.z != 0 ||
            std::uint64_t(cluster.x) * cluster.y * cluster.z > kMaxClusterBlocks)
            return cudaErrorInvalidClusterSize;
        if (cooperative) return cudaErrorNotSupported;
    }
    return cudaSuccess;
}

namespace {
std::mutex g_clusters_mutex;
std::atomic<bool> g_any_cluster_kernels{false};  // a launch looks only once there are some
std::unordered_map<const void*, dim3>& cluster_kernels()
{
    static std::unordered_map<const void*, dim3> kernels;
    return kernels;
}
}  // namespace

bool register_cluster_dims(const void* kernel, dim3 dims)
{
    std::lock_guard<std::mutex> lock(g_clusters_mutex);
    cluster_kernels()[kernel] = dims;
    g_any_cluster_kernels.store(true);
    return true;
}

bool registered_cluster_dims(const void* kernel, dim3* dims)
{
    if (!g_any_cluster_kernels.load(std::memory_order_relaxed)) return false;
    std::lock_guard<std::mutex> lock(g_clusters_mutex);
    const auto it = cluster_kernels().find(kernel);
    if (it == cluster_kernels().end()) return false;
    *dims = it->second;
    return true;
}

cudaError_t submit_kernel(const cudaLaunchConfig_t& config, kernel_task* task)
{
    using namespace internal;
    bool cooperative = false;
    dim3 cluster, declared(0, 0, 0);
    if (task != nullptr) registered_cluster_dims(task->kernel_address(), &declared);
    cudaError_t error = cudaSuccess;
    if (!valid_stream(config.stream)) error = cudaErrorInvalidResourceHandle;
    else if ((error = check_launch_config(config, &cooperative, &cluster, declared)) == cudaSuccess) error = check_sticky();
    // A kernel's own launch: grids nest at most kMaxGridDepth deep, and
    // cannot be cooperative.
    if (error == cudaSuccess && in_device_code()) {
        if (scheduler().grid_depth() >= kMaxGridDepth) error = cudaErrorLaunchMaxDepthExceeded;
        else if (cooperative) error = cudaErrorNotSupported;
    }
    if (error != cudaSuccess) {
        delete task;
        return record(error);
    }
    Op* op = new Op;
    op->kind = Op::Kind::kernel;
    op->device = stream_device(config.stream);
    op->task = task;
    op->config = config;
    op->config.attrs = nullptr;  // the caller's; what the launch needs is copied
    op->config.numAttrs = 0;
    op->cooperative = cooperative;
    op->cluster_given = cluster.x != 0;
    op->cluster = op->cluster_given ? cluster : dim3(1, 1, 1);
    submit(op, config.stream);
    // A programmatic or completion event: the kernel has run when it is
    // recorded, since the next work starts only then.
    for (unsigned k = 0; config.attrs != nullptr && k < config.numAttrs && !in_device_code(); ++k)
        if (const cudaEvent_t event = launch_event(config.attrs[k])) cudaEventRecord(event, config.stream);
    return cudaSuccess;
}

void grid_sync()
{
    block_sync();
    if (threadIdx.x == 0 && threadIdx.y == 0 && threadIdx.z == 0) internal::scheduler().grid_arrive_and_wait();
    block_sync();
}

bool grid_is_cooperative() { return internal::scheduler().running_cooperative(); }

void cluster_sync()
{
    block_sync();
    if (threadIdx.x == 0 && threadIdx.y == 0 && threadIdx.z == 0) internal::scheduler().cluster_arrive_and_wait();
    block_sync();
}

void* cluster_map_shared(const void* address, unsigned rank) { return internal::scheduler().map_shared(address, rank); }

unsigned cluster_shared_rank(const void* address) { return internal::scheduler().shared_rank(address); }

}  // namespace detail
}  // namespace daziduza2_cpu

using daziduza2_cpu::detail::record;
using namespace daziduza2_cpu::internal;

cudaError_t cudaDeviceSynchronize(void)
{
    if (in_device_code()) refuse_in_device_code("cudaDeviceSynchronize()");
    wait_for(last_op_of_device(current_device()));
    return check_sticky();
}

cudaError_t cudaStreamCreate(cudaStream_t* stream) { return cudaStreamCreateWithFlags(stream, cudaStreamDefault); }

cudaError_t cudaStreamCreateWithFlags(cudaStream_t* stream, unsigned int flags)
{
    if (stream == nullptr || flags > cudaStreamNonBlocking) return record(cudaErrorInvalidValue);
    // A kernel's streams cannot be ordered with the null stream.
    if (in_device_code() && flags != cudaStreamNonBlocking) return record(cudaErrorInvalidValue);
    if (const cudaError_t sticky = check_sticky()) return sticky;
    auto* s = new CUstream_st;
    s->device = current_device();
    s->flags = flags;
    static std::atomic<unsigned long long> ids{2};  // after the legacy and per-thread streams
    s->id = ids.fetch_add(1);
    std::lock_guard<std::mutex> lock(handles_mutex());
    stream_handles().insert(s);
    *stream = s;
    return cudaSuccess;
}

cudaError_t cudaStreamCreateWithPriority(cudaStream_t* stream, unsigned int flags, int)
{
    return cudaStreamCreateWithFlags(stream, flags);
}

cudaError_t cudaDeviceGetStreamPriorityRange(int* leastPriority, int* greatestPriority)
{
    if (leastPriority != nullptr) *leastPriority = 0;
    if (greatestPriority != nullptr) *greatestPriority = 0;
    return cudaSuccess;
}

cudaError_t cudaStreamGetPriority(cudaStream_t stream, int* priority)
{
    if (priority == nullptr) return record(cudaErrorInvalidValue);
    if (!valid_stream(stream)) return record(cudaErrorInvalidResourceHandle);
    *priority = 0;
    return cudaSuccess;
}

namespace {
// The attributes of a stream, under handles_mutex(): a device's default
// streams share one set.
StreamAttributes& attributes_of(cudaStream_t stream)
{
    static StreamAttributes defaults[daziduza2_cpu::kDeviceCount];
    return is_default_stream(stream) ? defaults[stream_device(stream)] : stream->attributes;
}
}  // namespace

cudaError_t daziduza2_cpu::internal::check_access_policy_window(const cudaAccessPolicyWindow& window)
{
    const auto known = [](cudaAccessProperty p) { return unsigned(p) <= unsigned(cudaAccessPropertyPersisting); };
    const bool valid = window.num_bytes <= std::size_t(daziduza2_cpu::kAccessPolicyMaxWindowSize) &&
                       window.hitRatio >= 0.0f && window.hitRatio <= 1.0f && known(window.hitProp) &&
                       known(window.missProp) && window.missProp != cudaAccessPropertyPersisting;
    return valid ? cudaSuccess : cudaErrorInvalidValue;
}

cudaError_t cudaStreamSetAttribute(cudaStream_t stream, cudaStreamAttrID attr, const cudaStreamAttrValue* value)
{
    if (value == nullptr) return record(cudaErrorInvalidValue);
    if (!valid_stream(stream)) return record(cudaErrorInvalidResourceHandle);
    std::lock_guard<std::mutex> lock(handles_mutex());
    StreamAttributes& a = attributes_of(stream);
    switch (attr) {
    case cudaStreamAttributeAccessPolicyWindow:
        if (const cudaError_t e = check_access_policy_window(value->accessPolicyWindow)) return record(e);
        a.window = value->accessPolicyWindow;
        return cudaSuccess;
    case cudaStreamAttributeSynchronizationPolicy:
        if (value->syncPolicy < cudaSyncPolicyAuto || value->syncPolicy > cudaSyncPolicyBlockingSync)
            return record(cudaErrorInvalidValue);
        a.sync_policy = value->syncPolicy;
        return cudaSuccess;
    case cudaStreamAttributePriority:
        return cudaSuccess;  // clamped to the range [0, 0], as at creation
    default:
        return record(cudaErrorInvalidValue);
    }
}

cudaError_t cudaStreamGetAttribute(cudaStream_t stream, cudaStreamAttrID attr, cudaStreamAttrValue* value)
{
    if (value == nullptr) return record(cudaErrorInvalidValue);
    if (!valid_stream(stream)) return record(cudaErrorInvalidResourceHandle);
    std::lock_guard<std::mutex> lock(handles_mutex());
    const StreamAttributes& a = attributes_of(stream);
    switch (attr) {
    case cudaStreamAttributeAccessPolicyWindow: value->accessPolicyWindow = a.window; return cudaSuccess;
    case cudaStreamAttributeSynchronizationPolicy: value->syncPolicy = a.sync_policy; return cudaSuccess;
    case cudaStreamAttributePriority: value->priority = 0; return cudaSuccess;
    default: return record(cudaErrorInvalidValue);
    }
}

cudaError_t cudaStreamCopyAttributes(cudaStream_t dst, cudaStream_t src)
{
    if (!valid_stream(dst) || !valid_stream(src)) return record(cudaErrorInvalidResourceHandle);
    std::lock_guard<std::mutex> lock(handles_mutex());
    attributes_of(dst) = attributes_of(src);
    return cudaSuccess;
}

cudaError_t cudaCtxResetPersistingL2Cache(void) { return check_sticky(); }

cudaError_t cudaStreamGetFlags(cudaStream_t stream, unsigned int* flags)
{
    if (flags == nullptr) return record(cudaErrorInvalidValue);
    if (!valid_stream(stream)) return record(cudaErrorInvalidResourceHandle);
    *flags = is_default_stream(stream) ? cudaStreamDefault : stream->flags;
    return cudaSuccess;
}

cudaError_t cudaStreamDestroy(cudaStream_t stream)
{
    if (is_default_stream(stream))
        return record(cudaErrorInvalidResourceHandle);
    // A stream that is being captured stays until its capture ends.
    if (is_capturing(stream)) return refuse_in_capture(stream);
    {
        std::lock_guard<std::mutex> lock(handles_mutex());
        if (stream_handles().erase(stream) == 0) return record(cudaErrorInvalidResourceHandle);
    }
    // Its queued work still runs; the queue never refers back to the stream.
    delete stream;
    return cudaSuccess;
}

cudaError_t cudaStreamSynchronize(cudaStream_t stream)
{
    if (!valid_stream(stream)) return record(cudaErrorInvalidResourceHandle);
    if (in_device_code()) refuse_in_device_code("cudaStreamSynchronize()");
    if (is_capturing(stream)) return refuse_in_capture(stream);
    wait_for(last_op_of_stream(stream));
    return check_sticky();
}

cudaError_t cudaStreamGetId(cudaStream_t hStream, unsigned long long* streamId)
{
    if (streamId == nullptr) return record(cudaErrorInvalidValue);
    if (!valid_stream(hStream)) return record(cudaErrorInvalidResourceHandle);
    *streamId = hStream == nullptr || hStream == cudaStreamLegacy ? 0 : hStream == cudaStreamPerThread ? 1 : hStream->id;
    return cudaSuccess;
}

cudaError_t cudaStreamGetDevice(cudaStream_t hStream, int* device)
{
    if (device == nullptr) return record(cudaErrorInvalidValue);
    if (!valid_stream(hStream)) return record(cudaErrorInvalidResourceHandle);
    *device = stream_device(hStream);
    return cudaSuccess;
}

cudaError_t cudaStreamQuery(cudaStream_t stream)
{
    if (!valid_stream(stream)) return record(cudaErrorInvalidResourceHandle);
    if (is_capturing(stream)) return refuse_in_capture(stream);
    if (const cudaError_t sticky = check_sticky()) return sticky;
    // Not ready is a state, not an error: it is not recorded.
    return has_completed(last_op_of_stream(stream)) ? cudaSuccess : cudaErrorNotReady;
}

cudaError_t cudaStreamWaitEvent(cudaStream_t stream, cudaEvent_t event, unsigned int flags)
{
    if (!valid_stream(stream) || !valid_event(event)) return record(cudaErrorInvalidResourceHandle);
    if (flags != 0) return record(cudaErrorInvalidValue);
    // One queue in submission order: whatever the event marks runs before
    // anything queued after this call. An event recorded in a capture brings
    // the stream into that capture.
    note_event_wait(stream, event);
    return check_sticky();
}

cudaError_t cudaEventCreate(cudaEvent_t* event) { return cudaEventCreateWithFlags(event, cudaEventDefault); }

cudaError_t cudaEventCreateWithFlags(cudaEvent_t* event, unsigned int flags)
{
    if (event == nullptr || flags > (cudaEventBlockingSync | cudaEventDisableTiming | 0x04 /* interprocess */))
        return record(cudaErrorInvalidValue);
    auto* e = new CUevent_st;
    e->flags = flags;
    std::lock_guard<std::mutex> lock(handles_mutex());
    event_handles().insert(e);
    *event = e;
    return cudaSuccess;
}

cudaError_t cudaEventRecord(cudaEvent_t event, cudaStream_t stream)
{
    if (!valid_event(event) || !valid_stream(stream)) return record(cudaErrorInvalidResourceHandle);
    if (const cudaError_t sticky = check_sticky()) return sticky;
    Op* op = new Op;
    op->kind = Op::Kind::event_record;
    op->device = stream_device(stream);
    op->event = event;
    note_event_record(event, stream);
    // Recorded in a capture, the event is recorded when the graph runs.
    const std::uint64_t seq = submit(op, stream);
    if (seq != 0) event->record_seq.store(seq);
    return cudaSuccess;
}

cudaError_t cudaEventRecordWithFlags(cudaEvent_t event, cudaStream_t stream, unsigned int flags)
{
    if (flags > cudaEventRecordExternal) return record(cudaErrorInvalidValue);
    return cudaEventRecord(event, stream);
}

cudaError_t cudaLaunchHostFunc(cudaStream_t stream, cudaHostFn_t fn, void* userData)
{
    if (fn == nullptr) return record(cudaErrorInvalidValue);
    if (!valid_stream(stream)) return record(cudaErrorInvalidResourceHandle);
    if (const cudaError_t sticky = check_sticky()) return sticky;
    Op* op = new Op;
    op->kind = Op::Kind::host_function;
    op->device = stream_device(stream);
    op->host_fn = fn;
    op->user_data = userData;
    submit(op, stream);
    return cudaSuccess;
}

cudaError_t cudaStreamAddCallback(cudaStream_t stream, cudaStreamCallback_t callback, void* userData, unsigned int flags)
{
    if (callback == nullptr || flags != 0) return record(cudaErrorInvalidValue);
    if (!valid_stream(stream)) return record(cudaErrorInvalidResourceHandle);
    Op* op = new Op;
    op->kind = Op::Kind::stream_callback;
    op->device = stream_device(stream);
    op->callback = callback;
    op->stream = stream;
    op->user_data = userData;
    submit(op, stream);
    return cudaSuccess;
}

cudaError_t cudaEventSynchronize(cudaEvent_t event)
{
    if (!valid_event(event)) return record(cudaErrorInvalidResourceHandle);
    if (in_device_code()) refuse_in_device_code("cudaEventSynchronize()");
    wait_for(event->record_seq.load());
    return check_sticky();
}

cudaError_t cudaEventQuery(cudaEvent_t event)
{
    if (!valid_event(event)) return record(cudaErrorInvalidResourceHandle);
    if (const cudaError_t sticky = check_sticky()) return sticky;
    return has_completed(event->record_seq.load()) ? cudaSuccess : cudaErrorNotReady;
}

cudaError_t cudaEventElapsedTime(float* ms, cudaEvent_t start, cudaEvent_t end)
{
    if (ms == nullptr) return record(cudaErrorInvalidValue);
    if (!valid_event(start) || !valid_event(end)) return record(cudaErrorInvalidResourceHandle);
    if (const cudaError_t sticky = check_sticky()) return sticky;
    const std::uint64_t a = start->record_seq.load(), b = end->record_seq.load();
    if (a == 0 || b == 0 || ((start->flags | end->flags) & cudaEventDisableTiming) != 0)
        return record(cudaErrorInvalidResourceHandle);
    if (!has_completed(a) || !has_completed(b)) return cudaErrorNotReady;
    *ms = float(double(end->time_ns.load() - start->time_ns.load()) / 1e6);
    return cudaSuccess;
}

cudaError_t cudaEventDestroy(cudaEvent_t event)
{
    {
        std::lock_guard<std::mutex> lock(handles_mutex());
        if (event == nullptr || event_handles().erase(event) == 0) return record(cudaErrorInvalidResourceHandle);
    }
    // A pending record still writes the event: let it land first.
    wait_for(event->record_seq.load());
    delete event;
    return cudaSuccess;
}
