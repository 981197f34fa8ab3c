// The part of CUDA's C++ library (libcu++, <cuda/std/...> and <cuda/atomic>)
// that the cpu backend provides: cuda::std is the host's standard library
// (kernels run on the host, so its numeric_limits, array, tuple, optional,
// min, sqrt, ... are the ones kernels mean), with the atomics CUDA adds on
// top: cuda::atomic<T, Scope>, cuda::atomic_ref<T, Scope>, their cuda::std
// forms, and the fences. Included by the stand-in's <cuda/std/...> and
// <cuda/atomic>.
//
// Every atomic is atomic between all host threads whatever its scope (a
// wider scope than asked is allowed), and honours the memory order it is
// given. Integers, floating-point types and pointers take fetch_add and
// fetch_sub; integers fetch_and, fetch_or and fetch_xor; integers and
// floating-point types fetch_min and fetch_max, as CUDA's do. wait lets the
// block's other threads run until the value changes (they take turns on one
// host thread). cuda::barrier, the latch, the semaphores and cuda::pipeline
// are in cuda_sync.hpp. Not provided: atomic_flag, mdspan and the other
// headers of C++23.
// concepts and source_location are the host's, so they need a C++20 build;
// span, bit and numbers have C++17 forms in cuda_std_cxx20.hpp, mdspan is in
// mdspan.hpp.
#pragma once

#include <daziduza2_cpu/cuda_api.hpp>

#include <algorithm>  // cuda::std::min and max, which CUDA's headers bring along
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace cuda {

namespace std {
using namespace ::std;  // names not declared below are the host's
// span's and mdspan's extent that a run time gives (the host's value).
inline constexpr ::std::size_t dynamic_extent = ::std::size_t(-1);
}  // namespace std

enum thread_scope { thread_scope_system = 0, thread_scope_device = 1, thread_scope_block = 2, thread_scope_thread = 3 };

using ::std::memory_order;
using ::std::memory_order_acq_rel;
using ::std::memory_order_acquire;
using ::std::memory_order_consume;
using ::std::memory_order_relaxed;
using ::std::memory_order_release;
using ::std::memory_order_seq_cst;

namespace stand_in {

constexpr int order_of(memory_order o) { return int(o); }  // the GNU builtins' orders share the values
constexpr int failure_order_of(memory_order o) { return daziduza2_cpu::detail::failure_order(order_of(o)); }

template <class T>
constexpr bool is_arithmetic_not_bool = ::std::is_arithmetic_v<T> && !::std::is_same_v<T, bool>;

// The operations on the object at address(), for atomic and atomic_ref.
template <class Derived, class T>
class atomic_operations {
    T* at() const { return static_cast<const Derived*>(this)->address(); }

    template <class F>
    T update(F f, memory_order o) const
    {
        return daziduza2_cpu::detail::atomic_update(at(), f, order_of(o));
    }

public:
    using value_type = T;
    static constexpr bool is_always_lock_free = sizeof(T) <= 8 && (sizeof(T) & (sizeof(T) - 1)) == 0;
    bool is_lock_free() const noexcept { return is_always_lock_free; }

    void store(T v, memory_order o = memory_order_seq_cst) const noexcept { __atomic_store(at(), &v, order_of(o)); }
    T load(memory_order o = memory_order_seq_cst) const noexcept
    {
        T v;
        __atomic_load(at(), &v, order_of(o));
        return v;
    }
    operator T() const noexcept { return load(); }
    T exchange(T v, memory_order o = memory_order_seq_cst) const noexcept
    {
        T old;
        __atomic_exchange(at(), &v, &old, order_of(o));
        return old;
    }
    bool compare_exchange_weak(T& expected, T desired, memory_order success, memory_order failure) const noexcept
    {
        return __atomic_compare_exchange(at(), &expected, &desired, true, order_of(success), order_of(failure));
    }
    bool compare_exchange_strong(T& expected, T desired, memory_order success, memory_order failure) const noexcept
    {
        return __atomic_compare_exchange(at(), &expected, &desired, false, order_of(success), order_of(failure));
    }
    bool compare_exchange_weak(T& expected, T desired, memory_order o = memory_order_seq_cst) const noexcept
    {
        return __atomic_compare_exchange(at(), &expected, &desired, true, order_of(o), failure_order_of(o));
    }
    bool compare_exchange_strong(T& expected, T desired, memory_order o = memory_order_seq_cst) const noexcept
    {
        return __atomic_compare_exchange(at(), &expected, &desired, false, order_of(o), failure_order_of(o));
    }

    // Sums: integers and pointers by the builtins, floating-point types by
    // compare-exchange, as atomicAdd sums them (a float's subnormals flushed outside shared memory).
    template <class D, class U = T, class = ::std::enable_if_t<is_arithmetic_not_bool<U> || ::std::is_pointer_v<U>>>
    T fetch_add(D d, memory_order o = memory_order_seq_cst) const noexcept
    {
        if constexpr (::std::is_integral_v<U>) return __atomic_fetch_add(at(), T(d), order_of(o));
        else if constexpr (::std::is_pointer_v<U>) return __atomic_fetch_add(at(), ::std::ptrdiff_t(d) * ::std::ptrdiff_t(sizeof(::std::remove_pointer_t<U>)), order_of(o));
        else return update([shared = daziduza2_cpu::detail::is_block_local(at()), d](T x) { return daziduza2_cpu::detail::atomic_sum(shared, x, T(d)); }, o);
    }
    template <class D, class U = T, class = ::std::enable_if_t<is_arithmetic_not_bool<U> || ::std::is_pointer_v<U>>>
    T fetch_sub(D d, memory_order o = memory_order_seq_cst) const noexcept
    {
        if constexpr (::std::is_integral_v<U>) return __atomic_fetch_sub(at(), T(d), order_of(o));
        else if constexpr (::std::is_pointer_v<U>) return __atomic_fetch_sub(at(), ::std::ptrdiff_t(d) * ::std::ptrdiff_t(sizeof(::std::remove_pointer_t<U>)), order_of(o));
        else return update([shared = daziduza2_cpu::detail::is_block_local(at()), d](T x) { return daziduza2_cpu::detail::atomic_sum(shared, x, T(-T(d))); }, o);
    }
    template <class U = T, class = ::std::enable_if_t<::std::is_integral_v<U> && !::std::is_same_v<U, bool>>>
    T fetch_and(T v, memory_order o = memory_order_seq_cst) const noexcept
    {
        return __atomic_fetch_and(at(), v, order_of(o));
    }
    template <class U = T, class = ::std::enable_if_t<::std::is_integral_v<U> && !::std::is_same_v<U, bool>>>
    T fetch_or(T v, memory_order o = memory_order_seq_cst) const noexcept
    {
        return __atomic_fetch_or(at(), v, order_of(o));
    }
    template <class U = T, class = ::std::enable_if_t<::std::is_integral_v<U> && !::std::is_same_v<U, bool>>>
    T fetch_xor(T v, memory_order o = memory_order_seq_cst) const noexcept
    {
        return __atomic_fetch_xor(at(), v, order_of(o));
    }
    template <class U = T, class = ::std::enable_if_t<is_arithmetic_not_bool<U>>>
    T fetch_min(T v, memory_order o = memory_order_seq_cst) const noexcept
    {
        return update([v](T x) { return v < x ? v : x; }, o);
    }
    template <class U = T, class = ::std::enable_if_t<is_arithmetic_not_bool<U>>>
    T fetch_max(T v, memory_order o = memory_order_seq_cst) const noexcept
    {
        return update([v](T x) { return x < v ? v : x; }, o);
    }

    // Waits until the value differs from `old` (bit for bit), as a kernel
    // thread: the block's other threads run meanwhile. A notify has nothing
    // to wake, since waiters look again on each of their turns.
    void wait(T old, memory_order o = memory_order_seq_cst) const noexcept
    {
        static_assert(sizeof(T) <= 8, "wait compares values of up to 8 bytes");
        ::std::uint64_t bits = 0;
        ::std::memcpy(&bits, &old, sizeof(T));
        const int order = order_of(o) == __ATOMIC_RELEASE || order_of(o) == __ATOMIC_ACQ_REL ? __ATOMIC_ACQUIRE : order_of(o);
        const auto differs = [](const void* p, ::std::uint64_t was) {
            T now;
            __atomic_load(static_cast<T*>(const_cast<void*>(p)), &now, __ATOMIC_ACQUIRE);
            return ::std::memcmp(&now, &was, sizeof(T)) != 0;
        };
        T now;
        __atomic_load(at(), &now, order);
        if (::std::memcmp(&now, &bits, sizeof(T)) != 0) return;
        daziduza2_cpu::detail::wait_until(differs, at(), bits, daziduza2_cpu::detail::is_block_local(at()));
    }
    void notify_one() const noexcept {}
    void notify_all() const noexcept {}

    template <class D>
    T operator+=(D d) const noexcept
    {
        return fetch_add(d) + d;
    }
    template <class D>
    T operator-=(D d) const noexcept
    {
        return fetch_sub(d) - d;
    }
    T operator&=(T v) const noexcept { return fetch_and(v) & v; }
    T operator|=(T v) const noexcept { return fetch_or(v) | v; }
    T operator^=(T v) const noexcept { return fetch_xor(v) ^ v; }
    T operator++() const noexcept { return fetch_add(1) + 1; }
    T operator--() const noexcept { return fetch_sub(1) - 1; }
    T operator++(int) const noexcept { return fetch_add(1); }
    T operator--(int) const noexcept { return fetch_sub(1); }
};

}  // namespace stand_in

// An atomic object of scope Scope.
template <class T, thread_scope Scope = thread_scope_system>
class atomic : public stand_in::atomic_operations<atomic<T, Scope>, T> {
    static_assert(::std::is_trivially_copyable_v<T>, "an atomic holds a trivially copyable type");

public:
    atomic() noexcept = default;
    constexpr atomic(T v) noexcept : value_(v) {}
    atomic(const atomic&) = delete;
    atomic& operator=(const atomic&) = delete;
    T operator=(T v) noexcept
    {
        this->store(v);
        return v;
    }
    T* address() const { return const_cast<T*>(&value_); }

private:
    alignas(sizeof(T) <= 16 ? sizeof(T) : alignof(T)) T value_;
};

// Atomic operations on an object that is not itself atomic.
template <class T, thread_scope Scope = thread_scope_system>
class atomic_ref : public stand_in::atomic_operations<atomic_ref<T, Scope>, T> {
    static_assert(::std::is_trivially_copyable_v<T>, "an atomic_ref refers to a trivially copyable type");

public:
    static constexpr ::std::size_t required_alignment = sizeof(T) <= 16 ? sizeof(T) : alignof(T);
    explicit atomic_ref(T& object) noexcept : p_(&object) {}
    atomic_ref(const atomic_ref&) noexcept = default;
    atomic_ref& operator=(const atomic_ref&) = delete;
    T operator=(T v) const noexcept
    {
        this->store(v);
        return v;
    }
    T* address() const { return p_; }

private:
    T* p_;
};

inline void atomic_thread_fence(memory_order o, thread_scope = thread_scope_system) noexcept
{
    daziduza2_cpu::detail::thread_fence(stand_in::order_of(o));
}

namespace std {
template <class T>
class atomic : public ::cuda::atomic<T, thread_scope_system> {
public:
    using ::cuda::atomic<T, thread_scope_system>::atomic;
    using ::cuda::atomic<T, thread_scope_system>::operator=;
};
template <class T>
class atomic_ref : public ::cuda::atomic_ref<T, thread_scope_system> {
public:
    using ::cuda::atomic_ref<T, thread_scope_system>::atomic_ref;
    using ::cuda::atomic_ref<T, thread_scope_system>::operator=;
};
inline void atomic_thread_fence(memory_order o) noexcept { ::cuda::atomic_thread_fence(o); }
}  // namespace std

// <cuda/functional>'s operators of the greater and the lesser value.
template <class T = void>
struct maximum {
    T operator()(const T& a, const T& b) const { return a < b ? b : a; }
};
template <>
struct maximum<void> {
    template <class T, class U>
    std::common_type_t<T, U> operator()(const T& a, const U& b) const
    {
        return a < b ? b : a;
    }
};
template <class T = void>
struct minimum {
    T operator()(const T& a, const T& b) const { return b < a ? b : a; }
};
template <>
struct minimum<void> {
    template <class T, class U>
    std::common_type_t<T, U> operator()(const T& a, const U& b) const
    {
        return b < a ? b : a;
    }
};

}  // namespace cuda
