// Operands shared by the benchmarks: reproducible values in (-1, 1).
#pragma once

#include <daziduza2/revov_random.hpp>
#include <daziduza2/runtime.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace bench {

// The threads a baseline may use: as many as the cpu backend's pool (which
// DAZIDUZA2_CPU_THREADS sets), so a driver and its baseline share the cores.
inline unsigned pool_threads()
{
#if defined(DAZIDUZA2_BACKEND_CPU)
    return unsigned(daziduza2_cpu::pool_size());
#else
    return std::max(1u, std::thread::hardware_concurrency());
#endif
}

// The workers of the all-core baselines, started once and kept: a run costs
// them a wake-up, as it costs the cpu backend's pool, not a thread creation.
// The calling thread takes worker 0's share itself. As the backend's workers
// do, a helper spins for a while after its share before it sleeps: in a
// virtual machine a sleeping thread's processor goes idle, and waking it took
// milliseconds here, which made the bounds slower than the drivers they bound.
class baseline_pool {
public:
    static baseline_pool& get()
    {
        static baseline_pool pool(pool_threads());
        return pool;
    }
    unsigned size() const { return unsigned(helpers_.size()) + 1; }

    void run(const std::function<void(unsigned)>& job)
    {
        job_ = &job;
        pending_.store(unsigned(helpers_.size()), std::memory_order_relaxed);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            generation_.fetch_add(1, std::memory_order_release);
        }
        wake_.notify_all();
        job(0);
        if (spin_until([&] { return pending_.load(std::memory_order_acquire) == 0; })) return;
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return pending_.load(std::memory_order_acquire) == 0; });
    }

    ~baseline_pool()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_.store(true);
        }
        wake_.notify_all();
        for (auto& t : helpers_) t.join();
    }

private:
    explicit baseline_pool(unsigned threads)
    {
        for (unsigned w = 1; w < threads; ++w) helpers_.emplace_back([this, w] { serve(w); });
    }

    // Spins until ready() or 200 us have passed; true when ready.
    template <class Ready>
    static bool spin_until(Ready ready)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
        while (!ready()) {
            if (std::chrono::steady_clock::now() > limit) return false;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        return true;
    }

    void serve(unsigned worker)
    {
        unsigned long long seen = 0;
        for (;;) {
            const auto called = [&] { return stop_.load() || generation_.load(std::memory_order_acquire) != seen; };
            if (!spin_until(called)) {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, called);
            }
            if (stop_.load()) return;
            seen = generation_.load(std::memory_order_acquire);
            (*job_)(worker);
            if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                std::lock_guard<std::mutex> lock(mutex_);  // the caller is waiting or will see zero
                done_.notify_one();
            }
        }
    }

    std::vector<std::thread> helpers_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(unsigned)>* job_ = nullptr;  // published by the generation's release
    std::atomic<unsigned long long> generation_{0};
    std::atomic<unsigned> pending_{0};
    std::atomic<bool> stop_{false};
};

// The plain all-core baseline: body(begin, end, worker) on pool_threads() host
// threads, over disjoint slices of [0, n).
template <class Body>
void all_cores(std::size_t n, Body body)
{
    baseline_pool& pool = baseline_pool::get();
    const unsigned threads = pool.size();
    const std::size_t slice = (n + threads - 1) / threads;
    pool.run([&](unsigned t) {
        const std::size_t begin = std::min(n, t * slice), end = std::min(n, begin + slice);
        body(begin, end, t);
    });
}

// The same over chunks of `chunk` elements that the threads claim in turn
// until none is left, as the cpu backend's workers claim blocks: on a shared
// machine a thread the system slows for a while then does less, where a fixed
// slice would make every run wait for it. body may run several times per
// worker, so a per-worker result must accumulate.
template <class Body>
void all_cores_in_chunks(std::size_t n, std::size_t chunk, Body body)
{
    std::atomic<std::size_t> next{0};
    baseline_pool::get().run([&](unsigned t) {
        for (;;) {
            const std::size_t begin = next.fetch_add(chunk, std::memory_order_relaxed);
            if (begin >= n) return;
            body(begin, std::min(n, begin + chunk), t);
        }
    });
}

// Zeroed host memory placed as the cpu backend places large device
// allocations, on transparent huge pages where the system grants them, so a
// bound and a driver pay the same for address translation.
template <class T>
class huge_page_buffer {
public:
    explicit huge_page_buffer(std::size_t count) : count_(count)
    {
        constexpr std::size_t huge = std::size_t(2) << 20;
        const std::size_t bytes = (count * sizeof(T) + huge - 1) / huge * huge;
        void* p = std::aligned_alloc(huge, bytes);
        if (p == nullptr) throw std::bad_alloc();
#if defined(__linux__)
        madvise(p, bytes, MADV_HUGEPAGE);
#endif
        std::memset(p, 0, bytes);
        data_ = static_cast<T*>(p);
    }
    ~huge_page_buffer() { std::free(data_); }
    huge_page_buffer(const huge_page_buffer&) = delete;
    huge_page_buffer& operator=(const huge_page_buffer&) = delete;
    T* data() { return data_; }
    const T* data() const { return data_; }
    std::size_t size() const { return count_; }

private:
    T* data_ = nullptr;
    std::size_t count_ = 0;
};

inline constexpr int kOperands = 1 << 20;

template <class S>
std::vector<S> values(std::size_t n, int seed = 7)
{
    std::vector<S> v(n);
    for (auto& x : v) x = S(2.0 * davorav::dpr32_randf(&seed) - 1.0);
    return v;
}

// out[i] = f(in[i]) over the whole array, per iteration.
template <class In, class F>
void unary(benchmark::State& state, const std::vector<In>& in, F f)
{
    using Out = decltype(f(in[0]));
    std::vector<Out> out(in.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < in.size(); ++i) out[i] = f(in[i]);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(out.data());
    state.SetItemsProcessed(state.iterations() * std::int64_t(in.size()));
}

// out[i] = f(in[i], in[i ^ 1]): neighbouring operands in pairs.
template <class In, class F>
void binary(benchmark::State& state, const std::vector<In>& in, F f)
{
    using Out = decltype(f(in[0], in[1]));
    std::vector<Out> out(in.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < in.size(); ++i) out[i] = f(in[i], in[i ^ 1]);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(out.data());
    state.SetItemsProcessed(state.iterations() * std::int64_t(in.size()));
}

}  // namespace bench
