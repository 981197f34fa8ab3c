// Device functions of the stand-in: barriers, shared memory, atomics and warp
// functions, with CUDA's names and meaning. Included by cuda_api.hpp.
//
// The threads of a block run one after another on the block's host thread.
// A block runs as a plain loop until one of its threads reaches a barrier or
// a warp function; from then on its threads are cooperative fibers that
// switch at each barrier (threads that already returned count as arrived).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

// Shared memory: one instance per host thread, so one per running block,
// shared by the block's threads (its fibers run on that host thread).
#define __shared__ thread_local

namespace daziduza2_cpu::detail {

enum barrier_mode : int { barrier_plain, barrier_count, barrier_and, barrier_or };
enum warp_kind : int {
    warp_sync,
    warp_shfl,
    warp_shfl_up,
    warp_shfl_down,
    warp_shfl_xor,
    warp_ballot,
    warp_match_any,
    warp_match_all,
    warp_coalesce,  // coalesced_threads: arg names the call's site
    // From here on the kinds are reductions of 32-bit values.
    warp_reduce_add,
    warp_reduce_min,
    warp_reduce_max,
    warp_reduce_min_signed,
    warp_reduce_max_signed,
    warp_reduce_and,
    warp_reduce_or,
    warp_reduce_xor
};

// Block barrier with a result, in two calls as the warp exchange below: the
// thread adds `predicate` to the barrier's count, and or or and returns once
// the barrier is complete; then it reads the result.
void block_arrive(int predicate, int mode);
int block_result();
inline int block_barrier(int predicate, int mode)
{
    block_arrive(predicate, mode);
    return block_result();
}
// The same barrier without a result, the short path of __syncthreads.
void block_sync();
// Warp exchange among the lanes of `mask`, in two calls: each lane deposits
// `value` with what it will read (warp_read_of: kind, arg and width) and
// returns once the exchange is complete (other threads may run meanwhile,
// and the call keeps nothing of its own across that), then reads its result:
// the value its kind and arg name, or the ballot of the deposited values.
void warp_arrive(unsigned mask, std::uint64_t value, std::uint64_t read);
std::uint64_t warp_read();
inline std::uint64_t warp_read_of(int kind, int arg, int width)
{
    if (width <= 0 || width > 32 || (width & (width - 1)) != 0) width = 32;
    return std::uint64_t(unsigned(arg)) | std::uint64_t(unsigned(kind)) << 32 | std::uint64_t(unsigned(width)) << 40;
}
inline std::uint64_t warp_exchange(unsigned mask, std::uint64_t value, int kind, int arg, int width)
{
    warp_arrive(mask, value, warp_read_of(kind, arg, width));
    return warp_read();
}
// The grid barrier of a cooperative launch (this_grid().sync()): a block
// barrier, the block's first thread waiting for every block, a block barrier.
void grid_sync();
bool grid_is_cooperative();
// The running block's cluster: its dimensions in blocks ({1, 1, 1} outside a
// cluster launch), whether the launch gave one, the cluster barrier (as the
// grid's), and a block's shared memory as another block of the cluster
// reaches it.
inline thread_local dim3 cluster_dims = {1, 1, 1};
inline thread_local bool cluster_given = false;
// Blocks of a cluster of several reach each other's shared memory from
// their own host threads, so atomics there must be real ones.
inline thread_local bool cluster_shares_memory = false;
void cluster_sync();
void* cluster_map_shared(const void* address, unsigned rank);
unsigned cluster_shared_rank(const void* address);
inline unsigned cluster_block_rank()
{
    const dim3 c = cluster_dims;
    return ((blockIdx.z % c.z) * c.y + blockIdx.y % c.y) * c.x + blockIdx.x % c.x;
}
// Fails the running launch with cudaErrorLaunchFailure; outside one, aborts.
[[noreturn]] void trap();
// The lanes of the calling thread's warp that reach the coalescing call of
// `site` together: it waits for every lane that has not returned, and once
// no thread of the block can run otherwise, it completes with the lanes that
// came (the others wait at a barrier or another exchange, as after a
// divergent branch).
void coalescing_arrive(std::uint64_t read);
inline unsigned coalesced_lanes(unsigned site)
{
    coalescing_arrive(warp_read_of(warp_coalesce, int(site), 32));
    return unsigned(warp_read());
}
// A call site, for coalesced_lanes: its file and line.
inline unsigned call_site(const char* file, unsigned line)
{
    const auto f = reinterpret_cast<unsigned long long>(file);
    return unsigned(f ^ f >> 32) * 2654435761u ^ line;
}
// The launch's dynamic shared memory for the running block.
void* dynamic_shared_memory();
// Holds the calling kernel thread until ready(object, arg) holds, running
// the block's other threads meanwhile (ready is called on their turns, so it
// reads what it needs with acquire loads). `block_only`: only the block's
// threads can make it hold (shared memory, a block-scope object), so once
// none of them can run the launch fails instead of waiting for ever;
// otherwise the host thread polls, for other blocks and the host.
using wait_condition = bool (*)(const void* object, std::uint64_t arg);
void wait_until(wait_condition ready, const void* object, std::uint64_t arg, bool block_only);
// Lets the block's other threads run before the caller goes on (as a spin
// loop on a GPU lets them); whether any ran. False outside a kernel.
bool block_yield();

// Memory of the calling host thread only (its static thread-local storage, so
// every __shared__ variable, and the dynamic shared memory of its block): an
// atomic there needs no bus lock, since only this block's threads reach it.
extern std::size_t static_tls_bytes;
// Constant-initialised, so every reader reaches them without a TLS wrapper call.
inline thread_local std::uintptr_t dynamic_shared_begin = 0;
inline thread_local std::size_t dynamic_shared_bytes = 0;

// True when p is in the running thread's stack: its fiber's, or the host
// thread's while the block runs as a loop.
bool is_thread_stack(const void* p);

// The end of the calling host thread's static TLS (its thread pointer), the
// static_tls_bytes below which hold its __shared__ variables; 0 where unknown.
inline std::uintptr_t static_tls_end()
{
#if defined(__x86_64__)
    std::uintptr_t tp;
    __asm__("movq %%fs:0, %0" : "=r"(tp));
    return tp;
#else
    return 0;
#endif
}

inline bool is_block_local(const void* p)
{
    const auto a = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t tp = static_tls_end();
    if (a < tp && tp - a <= static_tls_bytes) return true;
    return a - dynamic_shared_begin < dynamic_shared_bytes;
}

// Whether an atomic operation on *p may be a plain read-modify-write: shared
// memory is the block's, whose threads take turns on one host thread. Under
// race checking they are threads of their own to ThreadSanitizer, so every
// atomic operation is a real one, which it sees as such.
inline bool plain_block_atomic(const void* p)
{
#ifdef DAZIDUZA2_CPU_RACE_CHECK
    (void)p;
    return false;
#else
    return !cluster_shares_memory && is_block_local(p);
#endif
}

// A fence between host threads. ThreadSanitizer does not follow fences, so
// under it each is a read-modify-write of one shared word in the fence's
// order: stronger, and visible to the sanitizer.
inline void thread_fence(int order)
{
#if defined(__SANITIZE_THREAD__)
    static int word = 0;
    __atomic_fetch_add(&word, 0, order);
#else
    __atomic_thread_fence(order);
#endif
}

// The order a failed compare-exchange may have for a success's `order`: it
// cannot release.
constexpr int failure_order(int order)
{
    return order == __ATOMIC_ACQ_REL ? __ATOMIC_ACQUIRE : order == __ATOMIC_RELEASE ? __ATOMIC_RELAXED : order;
}

// Read-modify-write of *p with f, atomically where other host threads can see
// it, in memory order `order`; returns the old value.
template <class T, class F>
inline T atomic_update(T* p, F f, int order = __ATOMIC_RELAXED)
{
    if (plain_block_atomic(p)) {
        const T old = *p;
        *p = f(old);
        return old;
    }
    T old;
    __atomic_load(p, &old, __ATOMIC_RELAXED);
    T desired = f(old);
    while (!__atomic_compare_exchange(p, &old, &desired, true, order, failure_order(order))) desired = f(old);
    return old;
}

// The sum a floating-point atomic addition stores. In global memory a
// GPU's 32-bit one flushes subnormal inputs and its result to zeros of their
// signs (sm_75's ATOM.ADD.F32.FTZ); in shared memory it is a compare-and-swap
// loop of an ordinary addition, which keeps them, as the 64-bit one does.
template <class T>
inline T atomic_sum(bool in_shared_memory, T x, T v)
{
    if constexpr (std::is_same_v<T, float>) {
        if (!in_shared_memory) {
            const auto flush = [](float f) { return std::fpclassify(f) == FP_SUBNORMAL ? std::copysign(0.0f, f) : f; };
            return flush(flush(x) + flush(v));
        }
    }
    return x + v;
}

template <class T>
inline T atomic_add(T* p, T v)
{
    if constexpr (std::is_integral_v<T>) {
        if (plain_block_atomic(p)) {
            const T old = *p;
            *p = T(old + v);
            return old;
        }
        return __atomic_fetch_add(p, v, __ATOMIC_RELAXED);
    } else {
        return atomic_update(p, [shared = is_block_local(p), v](T x) { return atomic_sum(shared, x, v); });
    }
}

template <class T>
inline std::uint64_t to_lane_word(T v)
{
    static_assert(sizeof(T) <= 8 && std::is_trivially_copyable_v<T>, "warp functions move values of up to 8 bytes");
    std::uint64_t w = 0;
    std::memcpy(&w, &v, sizeof v);
    return w;
}

template <class T>
inline T from_lane_word(std::uint64_t w)
{
    T v;
    std::memcpy(&v, &w, sizeof v);
    return v;
}

}  // namespace daziduza2_cpu::detail

// The launch's dynamic shared memory, on both backends:
//   DAZIDUZA2_DYNAMIC_SHARED(float, cache);   // extern __shared__ float cache[];
#define DAZIDUZA2_DYNAMIC_SHARED(type, name) \
    type* const name = static_cast<type*>(::daziduza2_cpu::detail::dynamic_shared_memory())

// --- barriers -----------------------------------------------------------------

inline void __syncthreads() { daziduza2_cpu::detail::block_sync(); }
inline int __syncthreads_count(int predicate)
{
    return daziduza2_cpu::detail::block_barrier(predicate != 0, daziduza2_cpu::detail::barrier_count);
}
inline int __syncthreads_and(int predicate)
{
    return daziduza2_cpu::detail::block_barrier(predicate != 0, daziduza2_cpu::detail::barrier_and);
}
inline int __syncthreads_or(int predicate)
{
    return daziduza2_cpu::detail::block_barrier(predicate != 0, daziduza2_cpu::detail::barrier_or);
}
[[noreturn]] inline void __trap() { daziduza2_cpu::detail::trap(); }
inline void __threadfence() { daziduza2_cpu::detail::thread_fence(__ATOMIC_SEQ_CST); }
inline void __threadfence_block() { __atomic_signal_fence(__ATOMIC_SEQ_CST); }
inline void __threadfence_system() { daziduza2_cpu::detail::thread_fence(__ATOMIC_SEQ_CST); }

// --- warps --------------------------------------------------------------------

inline void __syncwarp(unsigned mask = 0xffffffffu)
{
    using namespace daziduza2_cpu::detail;
    warp_arrive(mask, 0, warp_read_of(warp_sync, 0, 32));
}
// The lanes that reach this call together, as coalesced_threads() takes
// them: after a divergent branch, those that took it.
inline unsigned __activemask(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE())
{
    return daziduza2_cpu::detail::coalesced_lanes(daziduza2_cpu::detail::call_site(file, line));
}
inline unsigned __ballot_sync(unsigned mask, int predicate)
{
    using namespace daziduza2_cpu::detail;
    return unsigned(warp_exchange(mask, predicate != 0, warp_ballot, int(mask), 32));
}
inline int __any_sync(unsigned mask, int predicate) { return __ballot_sync(mask, predicate) != 0; }
inline int __all_sync(unsigned mask, int predicate) { return __ballot_sync(mask, predicate == 0) == 0; }

template <class T>
inline T __shfl_sync(unsigned mask, T var, int srcLane, int width = 32)
{
    using namespace daziduza2_cpu::detail;
    return from_lane_word<T>(warp_exchange(mask, to_lane_word(var), warp_shfl, srcLane, width));
}
template <class T>
inline T __shfl_up_sync(unsigned mask, T var, unsigned delta, int width = 32)
{
    using namespace daziduza2_cpu::detail;
    return from_lane_word<T>(warp_exchange(mask, to_lane_word(var), warp_shfl_up, int(delta), width));
}
template <class T>
inline T __shfl_down_sync(unsigned mask, T var, unsigned delta, int width = 32)
{
    using namespace daziduza2_cpu::detail;
    return from_lane_word<T>(warp_exchange(mask, to_lane_word(var), warp_shfl_down, int(delta), width));
}
template <class T>
inline T __shfl_xor_sync(unsigned mask, T var, int laneMask, int width = 32)
{
    using namespace daziduza2_cpu::detail;
    return from_lane_word<T>(warp_exchange(mask, to_lane_word(var), warp_shfl_xor, laneMask, width));
}

// The lanes of mask whose value equals the caller's, bit for bit; for
// match_all, all of mask (and pred = 1) if every one does, else 0.
template <class T>
inline unsigned __match_any_sync(unsigned mask, T value)
{
    using namespace daziduza2_cpu::detail;
    static_assert(std::is_arithmetic_v<T> && (sizeof(T) == 4 || sizeof(T) == 8), "__match_any_sync takes 32 or 64-bit values");
    return unsigned(warp_exchange(mask, to_lane_word(value), warp_match_any, int(mask), 32));
}
template <class T>
inline unsigned __match_all_sync(unsigned mask, T value, int* pred)
{
    using namespace daziduza2_cpu::detail;
    static_assert(std::is_arithmetic_v<T> && (sizeof(T) == 4 || sizeof(T) == 8), "__match_all_sync takes 32 or 64-bit values");
    const unsigned all = unsigned(warp_exchange(mask, to_lane_word(value), warp_match_all, int(mask), 32));
    *pred = all != 0;
    return all;
}

// The reduction over the lanes of mask, as on devices of compute capability
// 8.0 and later; every lane of the mask gets it.
#define DAZIDUZA2_CPU_WARP_REDUCE(name, T, kind)                                                        \
    inline T name(unsigned mask, T value)                                                              \
    {                                                                                                  \
        using namespace daziduza2_cpu::detail;                                                         \
        return T(unsigned(warp_exchange(mask, std::uint64_t(unsigned(value)), kind, int(mask), 32))); \
    }
DAZIDUZA2_CPU_WARP_REDUCE(__reduce_add_sync, unsigned, warp_reduce_add)
DAZIDUZA2_CPU_WARP_REDUCE(__reduce_add_sync, int, warp_reduce_add)
DAZIDUZA2_CPU_WARP_REDUCE(__reduce_min_sync, unsigned, warp_reduce_min)
DAZIDUZA2_CPU_WARP_REDUCE(__reduce_min_sync, int, warp_reduce_min_signed)
DAZIDUZA2_CPU_WARP_REDUCE(__reduce_max_sync, unsigned, warp_reduce_max)
DAZIDUZA2_CPU_WARP_REDUCE(__reduce_max_sync, int, warp_reduce_max_signed)
DAZIDUZA2_CPU_WARP_REDUCE(__reduce_and_sync, unsigned, warp_reduce_and)
DAZIDUZA2_CPU_WARP_REDUCE(__reduce_or_sync, unsigned, warp_reduce_or)
DAZIDUZA2_CPU_WARP_REDUCE(__reduce_xor_sync, unsigned, warp_reduce_xor)
#undef DAZIDUZA2_CPU_WARP_REDUCE

// --- atomics ------------------------------------------------------------------
// Relaxed, as CUDA's; __threadfence orders them.

#define DAZIDUZA2_CPU_ATOMIC_ADD(T) \
    inline T atomicAdd(T* address, T val) { return daziduza2_cpu::detail::atomic_add(address, val); }
DAZIDUZA2_CPU_ATOMIC_ADD(int)
DAZIDUZA2_CPU_ATOMIC_ADD(unsigned int)
DAZIDUZA2_CPU_ATOMIC_ADD(unsigned long long)
DAZIDUZA2_CPU_ATOMIC_ADD(float)
DAZIDUZA2_CPU_ATOMIC_ADD(double)
#undef DAZIDUZA2_CPU_ATOMIC_ADD

// The vector forms (global memory, compute capability 9.0): each element is
// one atomic sum, the vector as a whole is not.
inline float2 atomicAdd(float2* address, float2 val)
{
    return float2{atomicAdd(&address->x, val.x), atomicAdd(&address->y, val.y)};
}
inline float4 atomicAdd(float4* address, float4 val)
{
    return float4{atomicAdd(&address->x, val.x), atomicAdd(&address->y, val.y), atomicAdd(&address->z, val.z),
                  atomicAdd(&address->w, val.w)};
}

// Programmatic dependent launch: the kernel before this one in the stream
// has ended when this one starts (one queue), so there is nothing to wait
// for and nothing to signal.
inline void cudaGridDependencySynchronize() {}
inline void cudaTriggerProgrammaticLaunchCompletion() {}

// The cluster intrinsics (compute capability 9.0), as cooperative groups'
// this_cluster() gives them.
inline dim3 __clusterDim() { return daziduza2_cpu::detail::cluster_dims; }
inline dim3 __clusterRelativeBlockIdx()
{
    const dim3 c = daziduza2_cpu::detail::cluster_dims;
    return dim3(blockIdx.x % c.x, blockIdx.y % c.y, blockIdx.z % c.z);
}
inline dim3 __clusterIdx()
{
    const dim3 c = daziduza2_cpu::detail::cluster_dims;
    return dim3(blockIdx.x / c.x, blockIdx.y / c.y, blockIdx.z / c.z);
}
inline dim3 __clusterGridDimInClusters()
{
    const dim3 c = daziduza2_cpu::detail::cluster_dims;
    return dim3(gridDim.x / c.x, gridDim.y / c.y, gridDim.z / c.z);
}
inline unsigned __clusterRelativeBlockRank() { return daziduza2_cpu::detail::cluster_block_rank(); }
inline unsigned __clusterSizeInBlocks()
{
    const dim3 c = daziduza2_cpu::detail::cluster_dims;
    return c.x * c.y * c.z;
}
inline bool __clusterDimIsSpecified() { return daziduza2_cpu::detail::cluster_given; }
// The split barrier waits whole at the wait: every thread that arrives also
// waits, and what it wrote before arriving is seen after the wait.
inline void __cluster_barrier_arrive() {}
inline void __cluster_barrier_wait() { daziduza2_cpu::detail::cluster_sync(); }
inline void* __cluster_map_shared_rank(void* address, unsigned rank)
{
    return daziduza2_cpu::detail::cluster_map_shared(address, rank);
}
inline unsigned __cluster_query_shared_rank(const void* address)
{
    return daziduza2_cpu::detail::cluster_shared_rank(address);
}

inline int atomicSub(int* address, int val) { return daziduza2_cpu::detail::atomic_add(address, -val); }
inline unsigned int atomicSub(unsigned int* address, unsigned int val)
{
    return daziduza2_cpu::detail::atomic_add(address, 0u - val);
}

template <class T>
inline T atomicExch(T* address, T val)
{
    static_assert(std::is_same_v<T, int> || std::is_same_v<T, unsigned int> ||
                      std::is_same_v<T, unsigned long long> || std::is_same_v<T, float>,
                  "atomicExch takes int, unsigned int, unsigned long long or float");
    return daziduza2_cpu::detail::atomic_update(address, [val](T) { return val; });
}

template <class T>
inline T atomicMin(T* address, T val)
{
    static_assert(std::is_integral_v<T> && sizeof(T) >= 4, "atomicMin takes 32- and 64-bit integers");
    return daziduza2_cpu::detail::atomic_update(address, [val](T x) { return val < x ? val : x; });
}

template <class T>
inline T atomicMax(T* address, T val)
{
    static_assert(std::is_integral_v<T> && sizeof(T) >= 4, "atomicMax takes 32- and 64-bit integers");
    return daziduza2_cpu::detail::atomic_update(address, [val](T x) { return val > x ? val : x; });
}

// ((old >= val) ? 0 : old + 1) and (((old == 0) || (old > val)) ? val : old - 1).
inline unsigned int atomicInc(unsigned int* address, unsigned int val)
{
    return daziduza2_cpu::detail::atomic_update(address, [val](unsigned x) { return x >= val ? 0u : x + 1u; });
}
inline unsigned int atomicDec(unsigned int* address, unsigned int val)
{
    return daziduza2_cpu::detail::atomic_update(address,
                                                [val](unsigned x) { return (x == 0u || x > val) ? val : x - 1u; });
}

template <class T>
inline T atomicCAS(T* address, T compare, T val)
{
    static_assert(std::is_same_v<T, int> || std::is_same_v<T, unsigned int> ||
                      std::is_same_v<T, unsigned long long> || std::is_same_v<T, unsigned short>,
                  "atomicCAS takes int, unsigned int, unsigned long long or unsigned short");
    if (daziduza2_cpu::detail::plain_block_atomic(address)) {
        const T old = *address;
        if (old == compare) *address = val;
        return old;
    }
    __atomic_compare_exchange(address, &compare, &val, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED);
    return compare;
}

template <class T>
inline T atomicAnd(T* address, T val)
{
    static_assert(std::is_integral_v<T> && sizeof(T) >= 4, "atomicAnd takes 32- and 64-bit integers");
    return daziduza2_cpu::detail::atomic_update(address, [val](T x) { return T(x & val); });
}
template <class T>
inline T atomicOr(T* address, T val)
{
    static_assert(std::is_integral_v<T> && sizeof(T) >= 4, "atomicOr takes 32- and 64-bit integers");
    return daziduza2_cpu::detail::atomic_update(address, [val](T x) { return T(x | val); });
}
template <class T>
inline T atomicXor(T* address, T val)
{
    static_assert(std::is_integral_v<T> && sizeof(T) >= 4, "atomicXor takes 32- and 64-bit integers");
    return daziduza2_cpu::detail::atomic_update(address, [val](T x) { return T(x ^ val); });
}

// The block- and system-scope forms: host threads see one coherent memory,
// so each is the device-scope atomic.
#define DAZIDUZA2_CPU_ATOMIC_SCOPES(name)                              \
    template <class... A>                                              \
    inline auto name##_block(A... a)->decltype(name(a...))             \
    {                                                                  \
        return name(a...);                                             \
    }                                                                  \
    template <class... A>                                              \
    inline auto name##_system(A... a)->decltype(name(a...))            \
    {                                                                  \
        return name(a...);                                             \
    }
DAZIDUZA2_CPU_ATOMIC_SCOPES(atomicAdd)
DAZIDUZA2_CPU_ATOMIC_SCOPES(atomicSub)
DAZIDUZA2_CPU_ATOMIC_SCOPES(atomicExch)
DAZIDUZA2_CPU_ATOMIC_SCOPES(atomicMin)
DAZIDUZA2_CPU_ATOMIC_SCOPES(atomicMax)
DAZIDUZA2_CPU_ATOMIC_SCOPES(atomicInc)
DAZIDUZA2_CPU_ATOMIC_SCOPES(atomicDec)
DAZIDUZA2_CPU_ATOMIC_SCOPES(atomicCAS)
DAZIDUZA2_CPU_ATOMIC_SCOPES(atomicAnd)
DAZIDUZA2_CPU_ATOMIC_SCOPES(atomicOr)
DAZIDUZA2_CPU_ATOMIC_SCOPES(atomicXor)
#undef DAZIDUZA2_CPU_ATOMIC_SCOPES
