/// @file
/// Kernel launch and the grid-stride loop, the two places where the backends
/// differ in how kernels execute.
#pragma once

#include <daziduza2/runtime.hpp>

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace davorav {

/// Launches `kernel` as <<<config.gridDim, config.blockDim,
/// config.dynamicSmemBytes, config.stream>>> does, on both backends. Like
/// <<<...>>> it does not report errors itself: they are pending for the next
/// cudaGetLastError, and a fault inside the kernel is returned by the next
/// synchronising call.
template <class... Params, class... Args>
inline void launch(void (*kernel)(Params...), const cudaLaunchConfig_t& config, Args&&... args)
{
#if defined(DAZIDUZA2_BACKEND_CUDA)
#if defined(__CUDACC__)
    kernel<<<config.gridDim, config.blockDim, config.dynamicSmemBytes, config.stream>>>(std::forward<Args>(args)...);
#else
    static_assert(sizeof(kernel) == 0,
                  "davorav::launch needs nvcc: call daziduza2_kernel_sources(<target>) for this target in CMake");
#endif
#else
    daziduza2_cpu::launch_kernel(kernel, config, std::forward<Args>(args)...);
#endif
}

/// Launches `kernel` on a grid of `grid` blocks of `block` threads, no dynamic
/// shared memory, default stream.
template <class... Params, class... Args>
inline void launch(void (*kernel)(Params...), dim3 grid, dim3 block, Args&&... args)
{
    cudaLaunchConfig_t config{};
    config.gridDim = grid;
    config.blockDim = block;
    launch(kernel, config, std::forward<Args>(args)...);
}

#if !defined(DAZIDUZA2_BACKEND_CUDA)
namespace detail {

/// Per-worker storage for the states of one block, grown to the largest block
/// seen and reused: a GPU thread's state lives in its local memory, which may
/// be far larger than a host stack can hold 1024 times.
struct block_state_storage {
    static constexpr std::size_t alignment = 64;
    void* bytes = nullptr;
    std::size_t capacity = 0;

    void* reserve(std::size_t size)
    {
        if (size > capacity) {
            void* fresh = ::operator new(size, std::align_val_t(alignment));
            ::operator delete(bytes, std::align_val_t(alignment));
            bytes = fresh;
            capacity = size;
        }
        return bytes;
    }
    ~block_state_storage() { ::operator delete(bytes, std::align_val_t(alignment)); }
};

inline thread_local block_state_storage grid_stride_storage;
inline thread_local block_state_storage grid_stride_rows;  // a row of output, to be streamed

}  // namespace detail
#endif

// A line's loop over threads is vectorised, not unrolled first: GCC unrolls a
// loop of 8 or 16 iterations whole before the vectoriser sees it, and then
// keeps the elements in scalars. Clang is left to its own cost model: its
// only way to say the threads are independent (vectorize(assume_safety))
// demands the vectorisation, and warns in the caller's build wherever a
// state's step cannot be vectorised.
#if defined(__clang__)
#define DAZIDUZA2_THREADS_INDEPENDENT
#define DAZIDUZA2_LINE_OF_THREADS _Pragma("clang loop unroll(disable)")
#define DAZIDUZA2_UNROLL_ROWS _Pragma("unroll")
#elif defined(__GNUC__)
#define DAZIDUZA2_THREADS_INDEPENDENT _Pragma("GCC ivdep")
#define DAZIDUZA2_LINE_OF_THREADS _Pragma("GCC ivdep") _Pragma("GCC unroll 1")
#define DAZIDUZA2_UNROLL_ROWS _Pragma("GCC unroll 8")
#else
#define DAZIDUZA2_THREADS_INDEPENDENT
#define DAZIDUZA2_LINE_OF_THREADS
#define DAZIDUZA2_UNROLL_ROWS
#endif

// On the cpu backend the block's loops are inlined into the kernel, so a
// kernel compiled for several instruction sets vectorises them for each.
#if !defined(DAZIDUZA2_BACKEND_CUDA) && (defined(__GNUC__) || defined(__clang__))
#define DAZIDUZA2_GRID_STRIDE_INLINE __attribute__((always_inline))
#else
#define DAZIDUZA2_GRID_STRIDE_INLINE
#endif

namespace detail {
/// A state in the split form names its per-thread variables `local`.
template <class State, class = void>
struct has_local_form : std::false_type {};
template <class State>
struct has_local_form<State, std::void_t<typename State::local>> : std::true_type {};

/// A split-form state whose step only writes element i of one output gives
/// `T* output() const` and `T produce(local&, int i) const` instead of step.
template <class State, class = void>
struct has_produce_form : std::false_type {};
template <class State>
struct has_produce_form<State, std::void_t<decltype(std::declval<const State&>().output())>> : std::true_type {};

/// A producing state whose every element gets the same value may say so
/// with `T fill_value() const`.
template <class State, class = void>
struct has_fill_form : std::false_type {};
template <class State>
struct has_fill_form<State, std::void_t<decltype(std::declval<const State&>().fill_value())>> : std::true_type {};

#if !defined(DAZIDUZA2_BACKEND_CUDA)
/// Whether an output of n elements is written past the caches.
template <class T>
inline bool output_streamed(int n)
{
    return (unsigned long long)n * sizeof(T) >= daziduza2_cpu::streaming_threshold_bytes();
}

/// The cpu backend's fill: block b writes elements [start(b), start(b + 1))
/// of out, a contiguous share, as a fill split among threads would be. The
/// shares start on cache lines, so no two blocks stream into one line.
template <class T>
inline void fill_block_share(T* out, int n, T value)
{
    const long long blocks = gridDim.x;
    constexpr long long kLine = 64 % sizeof(T) == 0 ? 64 / sizeof(T) : 1;
    const long long skew = (long long)(reinterpret_cast<std::uintptr_t>(out) / sizeof(T) % kLine);
    const auto start = [&](long long b) {
        if (b == 0) return 0LL;
        if (b == blocks) return (long long)n;
        const long long j = ((long long)n * b / blocks + skew) / kLine * kLine - skew;
        return j < 0 ? 0LL : j;
    };
    long long i = start(blockIdx.x);
    const long long end = start((long long)blockIdx.x + 1);
    bool streamed = false;
    if constexpr (kLine > 1) {
        streamed = output_streamed<T>(n) && reinterpret_cast<std::uintptr_t>(out) % sizeof(T) == 0;
        if (streamed) {
            alignas(64) T line[kLine];
            for (long long k = 0; k < kLine; ++k) line[k] = value;
            for (; i < end && (reinterpret_cast<std::uintptr_t>(out + i) & 63) != 0; ++i) out[i] = value;
            for (; i + kLine <= end; i += kLine) daziduza2_cpu::stream_line(out + i, line);
        }
    }
    for (; i < end; ++i) out[i] = value;
    if (streamed) daziduza2_cpu::stream_fence();  // before the block counts as done
}
#endif

template <class State>
DAZIDUZA2_DEVICE inline void split_step(const State& state, typename State::local& l, int i)
{
    if constexpr (has_produce_form<State>::value) state.output()[i] = state.produce(l, i);
    else state.step(l, i);
}
}  // namespace detail

/// Runs the grid-stride loop of the calling thread over [0, n): a per-thread
/// copy of `state` gets init(gid) with the thread's global index, step(i) for
/// i = gid, gid + stride, ... while i < n (stride = blockDim.x * gridDim.x), then
/// finish(gid). Indices are formed in 64 bits, so no grid or count can make them
/// wrap; a thread whose global index exceeds the int range has no elements and
/// is not run at all.
///
/// A state may instead keep its per-thread variables in a nested type
/// `local` and take them as an argument: init(local&, gid), step(local&, i)
/// and finish(local&, gid), all const members. The loop and the results are
/// the same; on the cpu backend the threads' `local`s then lie side by side,
/// so stepping a row of threads on neighbouring elements is one vectorisable
/// loop. A split-form state whose step only writes out[i] may say so with
/// output() and produce(local&, i) (step is then out[i] = produce(l, i)):
/// on the cpu backend the block's threads are then stepped a row at a time,
/// so their chains of steps overlap, and an output larger than the last-level
/// cache is written a row at a time past the caches, as a streaming store
/// would, which saves reading each line before it is overwritten. One whose
/// every element gets the same value may add fill_value(): the cpu backend
/// then has each block write one contiguous share of the output instead of
/// its threads' rows (the result is the same, whichever thread writes which
/// element), so the pool's threads write long runs.
///
/// On a GPU this is each thread's own loop. On the cpu backend the call made by
/// the thread with threadIdx.x == 0 runs the loops of the whole block together,
/// a few rows of the grid at a time: within a pass each thread takes its
/// elements of those rows, and the threads follow each other along the rows,
/// so memory is walked in a handful of sequential streams. Every thread still
/// sees its own indices in increasing order, so its results are a GPU's. The
/// block's other threads are then not run at all, so a kernel that calls
/// grid_stride must do all its per-thread work through it, and a state must
/// touch only what belongs to its own thread. The block's states live in
/// per-worker heap storage, so a state may be as large as a GPU thread's local
/// memory allows.
template <class State>
DAZIDUZA2_DEVICE DAZIDUZA2_GRID_STRIDE_INLINE inline void grid_stride(int n, const State& state)
{
    constexpr long long kLastIndex = 2147483647;
#if defined(DAZIDUZA2_BACKEND_CUDA) && !defined(__CUDACC__)
    static_assert(sizeof(State) == 0,
                  "davorav::grid_stride needs nvcc: call daziduza2_kernel_sources(<target>) for this target in CMake");
#elif defined(DAZIDUZA2_BACKEND_CUDA)
    const long long gid = (long long)blockIdx.x * blockDim.x + threadIdx.x;
    if (gid > kLastIndex) return;
    const long long stride = (long long)blockDim.x * gridDim.x;
    if constexpr (detail::has_local_form<State>::value) {
        typename State::local l{};
        state.init(l, int(gid));
        for (long long i = gid; i < n; i += stride) detail::split_step(state, l, int(i));
        state.finish(l, int(gid));
    } else {
        State s = state;
        s.init(int(gid));
        for (long long i = gid; i < n; i += stride) s.step(int(i));
        s.finish(int(gid));
    }
#else
    if (threadIdx.x != 0) return;  // the block is run by its thread 0
    if constexpr (detail::has_fill_form<State>::value) {
        detail::fill_block_share(state.output(), n, state.fill_value());
        daziduza2_cpu::skip_rest_of_block();
        return;
    }
    constexpr int kRowsPerPass = 8;  ///< each thread steps through 8 rows at a time
    const long long base = (long long)blockIdx.x * blockDim.x;
    const long long stride = (long long)blockDim.x * gridDim.x;
    if (base > kLastIndex) {
        daziduza2_cpu::skip_rest_of_block();
        return;
    }
    const int threads = int(base + blockDim.x - 1 > kLastIndex ? kLastIndex - base + 1 : blockDim.x);
    if constexpr (detail::has_local_form<State>::value) {
        using Local = typename State::local;
        static_assert(alignof(Local) <= detail::block_state_storage::alignment, "grid_stride local over-aligned");
        const State params = state;
        Local* l = static_cast<Local*>(detail::grid_stride_storage.reserve(sizeof(Local) * std::size_t(threads)));
        for (int t = 0; t < threads; ++t) {
            new (l + t) Local{};
            params.init(l[t], int(base + t));
        }
        long long row = base;
        bool streamed = false;
        void* row_buffer = nullptr;  // one row of output, when rows are streamed
        if constexpr (detail::has_produce_form<State>::value) {
            using T = std::remove_reference_t<decltype(*params.output())>;
            static_assert(std::is_trivially_copyable_v<T>, "grid_stride output elements are copied as bytes");
            streamed = detail::output_streamed<T>(n);
            if (streamed) row_buffer = detail::grid_stride_rows.reserve(sizeof(T) * std::size_t(threads));
        }
        // Thread t's elements in a pass are first[r] + t. Threads touch only
        // their own elements and locals, so iterations over t are independent.
        for (; row + (kRowsPerPass - 1) * stride + threads <= n; row += kRowsPerPass * stride) {
            int first[kRowsPerPass];
            for (int r = 0; r < kRowsPerPass; ++r) first[r] = int(row + r * stride);
            if constexpr (detail::has_produce_form<State>::value) {
                // A row at a time across the threads: a generator's steps
                // form one chain per thread, and a loop over threads overlaps
                // the threads' chains, where eight steps of one thread would
                // wait for each other. A streamed row is produced into a small
                // buffer that stays cached, then written past the caches.
                using T = std::remove_reference_t<decltype(*params.output())>;
                for (int r = 0; r < kRowsPerPass; ++r) {
                    const int at = first[r];
                    T* const dst = params.output() + at;
                    if constexpr (64 % sizeof(T) == 0) {
                        // A streamed row on a 16-byte boundary is made a cache
                        // line at a time, each line written from registers as
                        // soon as it is made: through the row buffer, setall
                        // and the 32-bit fill had taken a fifth longer on one
                        // pool thread.
                        if (streamed && (reinterpret_cast<std::uintptr_t>(dst) & 15) == 0) {
                            constexpr int kLine = int(64 / sizeof(T));
                            int t = 0;
                            for (; t + kLine <= threads; t += kLine) {
                                alignas(64) T line[kLine];
                                DAZIDUZA2_LINE_OF_THREADS
                                for (int k = 0; k < kLine; ++k) line[k] = params.produce(l[t + k], at + t + k);
                                daziduza2_cpu::stream_line(dst + t, line);
                            }
                            for (; t < threads; ++t) dst[t] = params.produce(l[t], at + t);
                            continue;
                        }
                    }
                    T* const out = streamed ? static_cast<T*>(row_buffer) : dst;
                    DAZIDUZA2_THREADS_INDEPENDENT
                    for (int t = 0; t < threads; ++t) out[t] = params.produce(l[t], at + t);
                    if (streamed) daziduza2_cpu::stream_store(dst, out, sizeof(T) * std::size_t(threads));
                }
                continue;
            }
            // Other states' eight steps of a thread unroll (an accumulator
            // stays in a register), and neighbouring threads vectorise.
            DAZIDUZA2_THREADS_INDEPENDENT
            for (int t = 0; t < threads; ++t) {
                DAZIDUZA2_UNROLL_ROWS
                for (int r = 0; r < kRowsPerPass; ++r) detail::split_step(params, l[t], first[r] + t);
            }
        }
        for (; row < n; row += stride) {
            const int count = n - row < threads ? int(n - row) : threads;
            DAZIDUZA2_THREADS_INDEPENDENT
            for (int t = 0; t < count; ++t) detail::split_step(params, l[t], int(row) + t);
        }
        for (int t = 0; t < threads; ++t) {
            params.finish(l[t], int(base + t));
            l[t].~Local();
        }
        if (streamed) daziduza2_cpu::stream_fence();  // before the block counts as done
    } else {
        static_assert(alignof(State) <= detail::block_state_storage::alignment, "grid_stride state over-aligned");
        State* s = static_cast<State*>(detail::grid_stride_storage.reserve(sizeof(State) * std::size_t(threads)));
        for (int t = 0; t < threads; ++t) {
            new (s + t) State(state);
            s[t].init(int(base + t));
        }
        long long row = base;
        /// Whole passes: every thread has an element in each of the next rows.
        for (; row + (kRowsPerPass - 1) * stride + threads <= n; row += kRowsPerPass * stride)
            for (int t = 0; t < threads; ++t)
                for (int r = 0; r < kRowsPerPass; ++r) s[t].step(int(row + r * stride + t));
        for (; row < n; row += stride) {
            const int count = n - row < threads ? int(n - row) : threads;
            for (int t = 0; t < count; ++t) s[t].step(int(row + t));
        }
        for (int t = 0; t < threads; ++t) {
            s[t].finish(int(base + t));
            s[t].~State();
        }
    }
    daziduza2_cpu::skip_rest_of_block();
#endif
}

}  // namespace davorav
