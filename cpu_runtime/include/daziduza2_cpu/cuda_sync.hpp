// cuda::barrier, cuda::latch, cuda::counting_semaphore and
// cuda::binary_semaphore with their cuda::std forms, cuda::pipeline and
// cuda::memcpy_async on the cpu backend (libcu++'s <cuda/barrier>,
// <cuda/latch>, <cuda/semaphore>, <cuda/pipeline> and <cuda/std/...>).
// Included by the stand-in's headers of those names.
//
// A latch's count and a semaphore's permits are atomics too: counting down
// or releasing releases, a wait or acquire that sees it acquires; a thread
// that waits lets its block's other threads run, as at a barrier. A timed
// acquire waits until its time has passed on the host's steady clock.
//
// A barrier's counts and phase are atomics in the memory order std::barrier
// gives them (an arrival releases, a wait acquires), whatever its scope. A
// thread that waits lets its block's other threads run until the phase
// completes (they take turns on one host thread); a block-scope barrier that
// no thread of the block can complete any more fails the launch instead of
// hanging. The last arrival of a phase runs the completion function, then
// opens the next phase.
//
// memcpy_async copies at the call, as the cooperative groups' one does: a
// barrier's or pipeline's wait then sees the copy, as on a GPU, and a read
// before the wait sees it too (a GPU's may not yet). A group's threads each
// copy their own units. Pipelines: a thread-scope one needs no waiting, as
// its copies are done; a block-scope one's stages are counted, so a consumer
// waits until every producer committed the stage and a producer until every
// consumer released its last use.
#pragma once

#include <daziduza2_cpu/cooperative_groups.hpp>
#include <daziduza2_cpu/cuda_std.hpp>

#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace cuda {

namespace stand_in {
struct empty_completion {
    void operator()() noexcept {}
};

constexpr bool only_the_block_completes(thread_scope scope) { return scope == thread_scope_block || scope == thread_scope_thread; }

template <class Group, thread_scope Scope, ::std::uint8_t Stages>
class pipeline_maker;
}  // namespace stand_in

// A size whose address and byte count are multiples of Alignment.
template <::std::size_t Alignment>
struct aligned_size_t {
    static constexpr ::std::size_t align = Alignment;
    ::std::size_t value;
    constexpr explicit aligned_size_t(::std::size_t size) : value(size) {}
    constexpr operator ::std::size_t() const { return value; }
};

// What a memcpy_async promises its barrier: nothing more, since it copied.
enum class async_contract_fulfillment { none, async };

template <thread_scope Scope, class CompletionFunction = stand_in::empty_completion>
class barrier {
public:
    class arrival_token {
        friend class barrier;
        ::std::uint64_t phase_ = 0;
    };

    // Trivial, so that a __shared__ barrier needs no constructor: init sets it.
    barrier() = default;
    barrier(::std::ptrdiff_t expected, CompletionFunction completion = CompletionFunction())
    {
        init(this, expected, completion);
    }
    barrier(const barrier&) = delete;
    barrier& operator=(const barrier&) = delete;

    friend void init(barrier* bar, ::std::ptrdiff_t expected, CompletionFunction completion = CompletionFunction())
    {
        bar->expected_ = expected;
        bar->pending_ = expected;
        bar->phase_ = 0;
        new (&bar->completion_) CompletionFunction(completion);
    }

    [[nodiscard]] arrival_token arrive(::std::ptrdiff_t update = 1)
    {
        arrival_token token;
        token.phase_ = __atomic_load_n(&phase_, __ATOMIC_ACQUIRE);
        if (__atomic_sub_fetch(&pending_, update, __ATOMIC_ACQ_REL) == 0) complete_phase();
        return token;
    }
    void wait(arrival_token&& token) const
    {
        daziduza2_cpu::detail::wait_until(&barrier::phase_passed, this, token.phase_,
                                          stand_in::only_the_block_completes(Scope));
    }
    void arrive_and_wait() { wait(arrive()); }
    // Arrives, and leaves the count of every later phase.
    void arrive_and_drop()
    {
        __atomic_sub_fetch(&expected_, 1, __ATOMIC_ACQ_REL);
        (void)arrive();
    }
    static constexpr ::std::ptrdiff_t max() noexcept { return PTRDIFF_MAX; }

private:
    void complete_phase()
    {
        completion_();
        __atomic_store_n(&pending_, __atomic_load_n(&expected_, __ATOMIC_ACQUIRE), __ATOMIC_RELAXED);
        __atomic_add_fetch(&phase_, 1, __ATOMIC_RELEASE);
    }
    static bool phase_passed(const void* self, ::std::uint64_t phase)
    {
        return __atomic_load_n(&static_cast<const barrier*>(self)->phase_, __ATOMIC_ACQUIRE) != phase;
    }

    ::std::ptrdiff_t expected_;
    ::std::ptrdiff_t pending_;
    ::std::uint64_t phase_;
    CompletionFunction completion_;
};

// Counted down once to zero, then open for good.
template <thread_scope Scope>
class latch {
public:
    constexpr explicit latch(::std::ptrdiff_t expected) : count_(expected) {}
    latch(const latch&) = delete;
    latch& operator=(const latch&) = delete;

    void count_down(::std::ptrdiff_t update = 1) { __atomic_sub_fetch(&count_, update, __ATOMIC_RELEASE); }
    bool try_wait() const noexcept { return open(this, 0); }
    void wait() const { daziduza2_cpu::detail::wait_until(&latch::open, this, 0, stand_in::only_the_block_completes(Scope)); }
    void arrive_and_wait(::std::ptrdiff_t update = 1)
    {
        count_down(update);
        wait();
    }
    static constexpr ::std::ptrdiff_t max() noexcept { return PTRDIFF_MAX; }

private:
    static bool open(const void* self, ::std::uint64_t)
    {
        return __atomic_load_n(&static_cast<const latch*>(self)->count_, __ATOMIC_ACQUIRE) == 0;
    }
    ::std::ptrdiff_t count_;
};

// Permits, taken by acquire and given back by release.
template <thread_scope Scope, ::std::ptrdiff_t LeastMaxValue = PTRDIFF_MAX>
class counting_semaphore {
public:
    constexpr explicit counting_semaphore(::std::ptrdiff_t desired) : count_(desired) {}
    counting_semaphore(const counting_semaphore&) = delete;
    counting_semaphore& operator=(const counting_semaphore&) = delete;

    static constexpr ::std::ptrdiff_t max() noexcept { return LeastMaxValue; }
    void release(::std::ptrdiff_t update = 1) { __atomic_add_fetch(&count_, update, __ATOMIC_RELEASE); }
    bool try_acquire() noexcept
    {
        ::std::ptrdiff_t c = __atomic_load_n(&count_, __ATOMIC_RELAXED);
        while (c > 0)
            if (__atomic_compare_exchange_n(&count_, &c, c - 1, true, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) return true;
        return false;
    }
    void acquire()
    {
        while (!try_acquire())
            daziduza2_cpu::detail::wait_until(&counting_semaphore::has_permits, this, 0, stand_in::only_the_block_completes(Scope));
    }
    template <class Rep, class Period>
    bool try_acquire_for(const ::std::chrono::duration<Rep, Period>& time)
    {
        return try_acquire_until(::std::chrono::steady_clock::now() + time);
    }
    template <class Clock, class Duration>
    bool try_acquire_until(const ::std::chrono::time_point<Clock, Duration>& when)
    {
        const auto deadline = ::std::chrono::steady_clock::now() + (when - Clock::now());
        const auto ns = ::std::chrono::duration_cast<::std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
        for (;;) {
            if (try_acquire()) return true;
            if (::std::chrono::steady_clock::now() >= deadline) return false;
            // A deadline frees the waiter too, so no block-only failure: time passes.
            daziduza2_cpu::detail::wait_until(&counting_semaphore::permits_or_deadline, this, ::std::uint64_t(ns), false);
        }
    }

private:
    static bool has_permits(const void* self, ::std::uint64_t)
    {
        return __atomic_load_n(&static_cast<const counting_semaphore*>(self)->count_, __ATOMIC_RELAXED) > 0;
    }
    static bool permits_or_deadline(const void* self, ::std::uint64_t deadline_ns)
    {
        const auto now = ::std::chrono::duration_cast<::std::chrono::nanoseconds>(::std::chrono::steady_clock::now().time_since_epoch()).count();
        return has_permits(self, 0) || ::std::uint64_t(now) >= deadline_ns;
    }
    ::std::ptrdiff_t count_;
};

template <thread_scope Scope>
using binary_semaphore = counting_semaphore<Scope, 1>;

namespace std {
template <class CompletionFunction = ::cuda::stand_in::empty_completion>
using barrier = ::cuda::barrier<thread_scope_system, CompletionFunction>;
using latch = ::cuda::latch<thread_scope_system>;
template <::std::ptrdiff_t LeastMaxValue = PTRDIFF_MAX>
using counting_semaphore = ::cuda::counting_semaphore<thread_scope_system, LeastMaxValue>;
using binary_semaphore = ::cuda::counting_semaphore<thread_scope_system, 1>;
}  // namespace std

// The pipelines.
enum class pipeline_role { producer, consumer };

template <thread_scope Scope, ::std::uint8_t StagesCount>
class pipeline_shared_state {
public:
    pipeline_shared_state() = default;
    pipeline_shared_state(const pipeline_shared_state&) = delete;
    pipeline_shared_state& operator=(const pipeline_shared_state&) = delete;

private:
    template <thread_scope>
    friend class pipeline;
    template <class Group, thread_scope S, ::std::uint8_t N>
    friend class stand_in::pipeline_maker;
    // Per stage, commits and releases since the launch began, and how many of
    // each a use of the stage takes.
    ::std::uint32_t commits_[StagesCount];
    ::std::uint32_t releases_[StagesCount];
    ::std::uint32_t producers_;
    ::std::uint32_t consumers_;
    ::std::uint32_t participants_;  // counted down by quit
};

template <thread_scope Scope>
class pipeline;

// A thread-scope pipeline: the thread's own copies, done at the call.
template <>
class pipeline<thread_scope_thread> {
public:
    void producer_acquire() {}
    void producer_commit() {}
    void consumer_wait() {}
    template <class Rep, class Period>
    bool consumer_wait_for(const ::std::chrono::duration<Rep, Period>&)
    {
        return true;
    }
    template <class Clock, class Duration>
    bool consumer_wait_until(const ::std::chrono::time_point<Clock, Duration>&)
    {
        return true;
    }
    void consumer_release() {}
    bool quit() { return true; }
};

inline pipeline<thread_scope_thread> make_pipeline() { return {}; }

template <::std::uint8_t Prior>
void pipeline_consumer_wait_prior(pipeline<thread_scope_thread>&)
{
}
inline void pipeline_producer_commit(pipeline<thread_scope_thread>&, barrier<thread_scope_block>&) {}

// A pipeline shared by a group's threads, each with its own place in the
// stages: uses of stage s are numbered k = 0, 1, ...; use k is full once
// (k + 1) * producers commits reached it, and free for use k + 1 once
// (k + 1) * consumers releases did.
template <thread_scope Scope>
class pipeline {
public:
    pipeline(const pipeline&) = delete;
    pipeline(pipeline&&) = default;

    void producer_acquire()
    {
        const ::std::uint32_t stage = produced_ % stages_, use = produced_ / stages_;
        wait_count(&releases_[stage], use * consumers_);
    }
    void producer_commit()
    {
        __atomic_add_fetch(&commits_[produced_ % stages_], 1u, __ATOMIC_RELEASE);
        ++produced_;
    }
    void consumer_wait()
    {
        const ::std::uint32_t stage = consumed_ % stages_, use = consumed_ / stages_;
        wait_count(&commits_[stage], (use + 1) * producers_);
    }
    template <class Rep, class Period>
    bool consumer_wait_for(const ::std::chrono::duration<Rep, Period>&)
    {
        consumer_wait();
        return true;
    }
    template <class Clock, class Duration>
    bool consumer_wait_until(const ::std::chrono::time_point<Clock, Duration>&)
    {
        consumer_wait();
        return true;
    }
    void consumer_release()
    {
        __atomic_add_fetch(&releases_[consumed_ % stages_], 1u, __ATOMIC_RELEASE);
        ++consumed_;
    }
    // This thread takes no further part; true for the group's last one.
    bool quit() { return __atomic_sub_fetch(quitters_, 1u, __ATOMIC_ACQ_REL) == 0; }

private:
    template <class Group, thread_scope S, ::std::uint8_t N>
    friend class stand_in::pipeline_maker;
    pipeline() = default;

    static bool reached(const void* count, ::std::uint64_t target)
    {
        return __atomic_load_n(static_cast<const ::std::uint32_t*>(count), __ATOMIC_ACQUIRE) >= target;
    }
    static void wait_count(const ::std::uint32_t* count, ::std::uint32_t target)
    {
        daziduza2_cpu::detail::wait_until(&pipeline::reached, count, target, stand_in::only_the_block_completes(Scope));
    }

    ::std::uint32_t* commits_ = nullptr;
    ::std::uint32_t* releases_ = nullptr;
    ::std::uint32_t* quitters_ = nullptr;
    ::std::uint32_t stages_ = 1, producers_ = 1, consumers_ = 1;
    ::std::uint32_t produced_ = 0, consumed_ = 0;
};

namespace stand_in {
// Sets a group's pipeline up over its shared state, as a GPU's does at
// construction: the group's first thread clears the counts, the group
// synchronises, and (with roles) counts its producers and consumers.
template <class Group, thread_scope Scope, ::std::uint8_t Stages>
class pipeline_maker {
public:
    // producers < 0: each thread's role says.
    static pipeline<Scope> make(const Group& group, pipeline_shared_state<Scope, Stages>* state, long producers,
                                long consumers, pipeline_role role)
    {
        const auto n = ::std::uint32_t(group.num_threads());
        if (group.thread_rank() == 0) {
            for (::std::uint8_t s = 0; s < Stages; ++s) state->commits_[s] = state->releases_[s] = 0;
            state->producers_ = producers < 0 ? 0 : ::std::uint32_t(producers);
            state->consumers_ = producers < 0 ? 0 : ::std::uint32_t(consumers);
            state->participants_ = n;
        }
        group.sync();
        if (producers < 0) {
            __atomic_add_fetch(role == pipeline_role::producer ? &state->producers_ : &state->consumers_, 1u, __ATOMIC_RELAXED);
            group.sync();
        }
        pipeline<Scope> p;
        p.commits_ = state->commits_;
        p.releases_ = state->releases_;
        p.quitters_ = &state->participants_;
        p.stages_ = Stages;
        p.producers_ = __atomic_load_n(&state->producers_, __ATOMIC_RELAXED);
        p.consumers_ = __atomic_load_n(&state->consumers_, __ATOMIC_RELAXED);
        return p;
    }
};
}  // namespace stand_in

// Every thread of the group both produces and consumes.
template <class Group, thread_scope Scope, ::std::uint8_t Stages>
pipeline<Scope> make_pipeline(const Group& group, pipeline_shared_state<Scope, Stages>* state)
{
    const long n = long(group.num_threads());
    return stand_in::pipeline_maker<Group, Scope, Stages>::make(group, state, n, n, pipeline_role::producer);
}
// The group's first producer_count threads produce, the others consume.
template <class Group, thread_scope Scope, ::std::uint8_t Stages>
pipeline<Scope> make_pipeline(const Group& group, pipeline_shared_state<Scope, Stages>* state, ::std::size_t producer_count)
{
    const long n = long(group.num_threads()), producers = long(producer_count);
    return stand_in::pipeline_maker<Group, Scope, Stages>::make(group, state, producers, n - producers, pipeline_role::producer);
}
// Each thread names its role; every thread of the group calls it.
template <class Group, thread_scope Scope, ::std::uint8_t Stages>
pipeline<Scope> make_pipeline(const Group& group, pipeline_shared_state<Scope, Stages>* state, pipeline_role role)
{
    return stand_in::pipeline_maker<Group, Scope, Stages>::make(group, state, -1, -1, role);
}

// The copies: at the call, the group's threads each their own units.
template <class Size, thread_scope Scope, class Completion>
async_contract_fulfillment memcpy_async(void* dst, const void* src, Size size, barrier<Scope, Completion>&)
{
    ::std::memcpy(dst, src, ::std::size_t(size));
    return async_contract_fulfillment::none;
}
template <class Group, class Size, thread_scope Scope, class Completion>
async_contract_fulfillment memcpy_async(const Group& group, void* dst, const void* src, Size size,
                                        barrier<Scope, Completion>&)
{
    ::cooperative_groups::memcpy_async(group, dst, src, ::std::size_t(size));
    return async_contract_fulfillment::none;
}
template <class Size, thread_scope Scope>
void memcpy_async(void* dst, const void* src, Size size, pipeline<Scope>&)
{
    ::std::memcpy(dst, src, ::std::size_t(size));
}
template <class Group, class Size, thread_scope Scope>
void memcpy_async(const Group& group, void* dst, const void* src, Size size, pipeline<Scope>&)
{
    ::cooperative_groups::memcpy_async(group, dst, src, ::std::size_t(size));
}

}  // namespace cuda
