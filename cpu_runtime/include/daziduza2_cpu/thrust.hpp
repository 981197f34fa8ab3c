// Thrust on the cpu backend: device, universal and host vectors, device
// pointers and references, the execution policies, the fancy iterators, the
// function objects and placeholders, and the algorithms programs use most, with
// Thrust's names, signatures and contracts. Included by the stand-in's
// <thrust/...> headers.
//
// Where an algorithm runs, as in Thrust: an explicit policy chooses
// (thrust::host and thrust::seq on the calling thread; thrust::device,
// thrust::cuda::par and par_nosync, with .on(stream), on the device);
// otherwise the iterators' systems do (device_ptr and device_vector's
// iterators are the device's; raw pointers and host iterators the host's;
// counting, constant and discard iterators either, and the device's when
// alone). A
// device algorithm queues stand-in kernels on the policy's stream (the
// legacy default stream unless .on() gives one) and, but for par_nosync,
// waits for them; one that returns a value or an end iterator always waits.
// Called from device code, every algorithm runs sequentially on the calling
// thread, as Thrust's do in a kernel. A failed launch or wait throws
// thrust::system_error with the runtime's error; a failed device allocation
// throws thrust::system::detail::bad_alloc. Copies between the host and the
// device (thrust::copy without a policy, the vectors' constructors and
// assignments, a device_reference read or written from the host) go through
// cudaMemcpy and wait, as Thrust's do.
//
// What fixes the bits of a result:
// - reduce, transform_reduce, inner_product, count: on the device, chunks of
//   65,536 items each combined in order, then the chunks' results in order
//   from the initial value (the stand-in's cub::DeviceReduce order); on the
//   host, in order from the initial value.
// - inclusive and exclusive scans: on the device, each chunk's total in
//   order, the totals scanned in order (from the initial value), and each
//   chunk scanned again from its prefix; on the host, in order.
// - Every sort is stable. Arithmetic keys compared by thrust::less or
//   thrust::greater (the default) sort as a GPU's radix sort orders them:
//   -0 and +0 are equal keys, NaNs with the sign bit clear come after
//   +infinity and those with it set before -infinity. Other comparisons are
//   the caller's, as a merge sort takes them.
// - The by-key reductions and scans, unique, remove, copy_if, partition,
//   merge, the set operations and generate run in order on one host thread;
//   unique compares each item with the one before it in the input.
// - sequence writes init + step * T(i); tabulate passes the index.
// Element types are copied as bytes between host and device, as cudaMemcpy
// copies them, so they must be trivially copyable. Iterators must be random
// access. thrust::random is in thrust_random.hpp, thrust::complex in
// thrust_complex.hpp. Not provided: the async and the omp or tbb systems,
// iterator_facade and iterator_adaptor, and the algorithms not listed in
// the README.
#pragma once

#include <daziduza2_cpu/cub.hpp>  // the queue of the stand-in's own kernels
#include <daziduza2_cpu/cuda_api.hpp>
#include <daziduza2_cpu/cuda_std.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

// The API of Thrust 3.0.1, which CUDA 13 ships.
#define THRUST_VERSION 300001
// 300001 splits into major 3 (300001 / 100000), minor 0 (300001 / 100 is 3000, and 3000 % 1000 is
// 0) and subminor 1 (300001 % 100). The three macros are derived, so a change of version is made
// in THRUST_VERSION alone.
#define THRUST_MAJOR_VERSION (THRUST_VERSION / 100000)
#define THRUST_MINOR_VERSION (THRUST_VERSION / 100 % 1000)
#define THRUST_SUBMINOR_VERSION (THRUST_VERSION % 100)
// The device system is an integer so that the preprocessor can compare it: a program that tests
// THRUST_DEVICE_SYSTEM == THRUST_DEVICE_SYSTEM_CUDA takes its CUDA branch here.
#define THRUST_DEVICE_SYSTEM_CUDA 1
#define THRUST_DEVICE_SYSTEM THRUST_DEVICE_SYSTEM_CUDA

namespace thrust {

// --- errors --------------------------------------------------------------------

namespace system {

using error_code = std::error_code;
using error_category = std::error_category;

// The runtime's errors: a code's message is cudaGetErrorString's.
inline const error_category& cuda_category() noexcept
{
    // The category is a local class because nothing but its one instance is needed; callers hold
    // it through the std::error_category base. The int they pass is the numeric value of a
    // cudaError_t, cast back before the runtime is asked for its text.
    struct category final : error_category {
        const char* name() const noexcept override { return "cuda"; }
        std::string message(int error) const override { return cudaGetErrorString(cudaError_t(error)); }
    };
    // Two std::error_category objects are equal when they are the same object, so one static
    // instance is shared by all callers of this inline function. With an instance per call, error
    // codes made in different places would compare unequal although their numbers match.
    static const category instance;
    return instance;
}

// What the algorithms throw when a launch, a wait or a copy fails. The text goes to
// std::runtime_error for what(), while the numeric error stays available in code() for callers
// that branch on it.
class system_error : public std::runtime_error {
public:
    // The text is what, a colon and the category's message for the code, as in "transform: "
    // followed by the runtime's description. The message is fetched before code is stored, and
    // both come from the same error_code.
    system_error(error_code code, const std::string& what) : std::runtime_error(what + ": " + code.message()), code_(code) {}
    // Builds the error_code and delegates, so that both constructors which take a text word it the
    // same way. This is the form fail() uses, with the algorithm's name as the text.
    system_error(int error, const error_category& category, const std::string& what)
        : system_error(error_code(error, category), what)
    {
    }
    // Without a text, what() is the category's message alone, with no prefix and no colon.
    system_error(int error, const error_category& category)
        : std::runtime_error(category.message(error)), code_(error, category)
    {
    }
    const error_code& code() const noexcept { return code_; }

private:
    error_code code_;
};

namespace detail {
// Derives from std::bad_alloc so that a handler for the standard exception also catches a failed
// device allocation. The standard class takes no text, hence the string member.
class bad_alloc : public std::bad_alloc {
public:
    explicit bad_alloc(const std::string& what) : what_("std::bad_alloc: " + what) {}
    // The pointer belongs to what_, so it is valid while the exception object lives.
    const char* what() const noexcept override { return what_.c_str(); }

private:
    std::string what_;
};
}  // namespace detail

}  // namespace system

using system::cuda_category;
using system::error_category;
using system::error_code;
using system::system_error;

// --- systems and execution policies ----------------------------------------------

struct host_system_tag {};
// A pointer or iterator that carries this tag as its thrust_system draws an algorithm called
// without a policy to the device; see combined_system for how several tags are weighed.
struct device_system_tag {};
// For iterators that compute their items and so belong to neither memory. Combined with another
// tag it gives way, and alone it leads select() to the device.
struct any_system_tag {};
// A marker for template arguments left out. or_default_t and the conditionals in the iterators
// replace it by a real type, so it must not end up as a value, reference or system itself.
struct use_default {};

namespace stand_in {
// A base that is not a template. Because execution_policy<Derived> inherits it whatever Derived
// is, is_policy can recognise a policy with a single is_base_of test.
struct policy_tag {};
enum class where { host, device };
// What dispatch needs to know of a policy, free of the policy's type: the side it runs on, the
// stream to queue on, and whether finish() waits. For the host's policies the stream is not used.
struct how {
    where at;
    // A null stream stands for the runtime's default stream, the choice of device, par and
    // par_nosync until on() gives another.
    cudaStream_t stream;
    bool synchronizes;
};
}  // namespace stand_in

// The base names its derived class so that an algorithm can take const execution_policy<P>& and
// still recover the full policy: dispatch casts back to P before it calls describe, which reads
// the stream of a par_t. A new policy has to derive from execution_policy of itself for that cast
// to be valid.
template <class Derived>
struct execution_policy : stand_in::policy_tag {};

namespace detail {
struct host_t : execution_policy<host_t> {};
struct seq_t : execution_policy<seq_t> {};
struct device_t : execution_policy<device_t> {};
}  // namespace detail

inline constexpr detail::host_t host{};
inline constexpr detail::seq_t seq{};
inline constexpr detail::device_t device{};

namespace system {
namespace cpp {
// The host system's par is the host policy itself, so it too runs on the calling thread and in
// order.
inline constexpr thrust::detail::host_t par{};
}
namespace cuda {
namespace detail {
// par waits for its stream before an algorithm returns, par_nosync only
// where the result needs it.
template <bool Synchronizes>
struct par_t : thrust::execution_policy<par_t<Synchronizes>> {
    cudaStream_t stream = nullptr;
    // Returns a changed copy and leaves the policy it is called on alone, which is why par.on(s)
    // works although par is a constant. The waiting behaviour is part of the type, so
    // par_nosync.on(s) still does not wait.
    par_t on(cudaStream_t s) const
    {
        par_t p;
        p.stream = s;
        return p;
    }
    // An allocator for temporary storage: taken, and unused (the stand-in's
    // algorithms keep their temporaries on the host).
    template <class Allocator>
    par_t operator()(Allocator&) const
    {
        return *this;
    }
};
}  // namespace detail
// The pair differs in one template argument, which describe hands on as synchronizes. With
// par_nosync the caller has to keep the ranges alive, and wait on the stream, before reading what
// an algorithm wrote.
inline constexpr detail::par_t<true> par{};
inline constexpr detail::par_t<false> par_nosync{};
}  // namespace cuda
}  // namespace system
namespace cuda = system::cuda;
namespace cpp = system::cpp;

namespace stand_in {
// One overload of describe for each kind of policy translates it into a how. A policy type added
// to this header needs its own overload, or dispatch does not compile for it.
constexpr how describe(const detail::host_t&) { return {where::host, nullptr, true}; }
constexpr how describe(const detail::seq_t&) { return {where::host, nullptr, true}; }
constexpr how describe(const detail::device_t&) { return {where::device, nullptr, true}; }
template <bool S>
constexpr how describe(const system::cuda::detail::par_t<S>& p)
{
    return {where::device, p.stream, S};
}

// decay strips references and const first, so a policy passed as an lvalue, a temporary or a
// constant is recognised alike.
template <class T>
constexpr bool is_policy = std::is_base_of_v<policy_tag, std::decay_t<T>>;
// Keeps an algorithm's form without a policy out of a call that gives one.
template <class T>
using not_policy = std::enable_if_t<!is_policy<T>>;

// Throws rather than returns, and is marked so, which lets a caller such as move_to end a branch
// with it. The error is the numeric code and what is the name of the algorithm or step that
// failed.
[[noreturn]] inline void fail(cudaError_t error, const char* what)
{
    throw system::system_error(int(error), system::cuda_category(), what);
}
// The gate that the calls to the runtime in this header go through when a failure should reach the
// caller as an exception. Success costs a comparison and builds no string.
inline void check(cudaError_t error, const char* what)
{
    if (error != cudaSuccess) fail(error, what);
}
}  // namespace stand_in

// --- device pointers and references ----------------------------------------------

template <class T>
class device_ptr;

namespace stand_in {

// Read and written from the host, device memory goes through cudaMemcpy
// (which waits for the device, as Thrust's accesses do); in device code, by
// the pointer.
template <class T>
std::remove_cv_t<T> read(const T* p)
{
    // In device code the memory is directly reachable and a runtime call would be out of place, so
    // the item is read through the pointer. The same test decides in write() and dispatch().
    if (daziduza2_cpu::running_device_code()) return *p;
    // The item is first made by default and then overwritten byte by byte, so T without its const
    // must be default constructible as well as trivially copyable.
    std::remove_cv_t<T> value;
    check(cudaMemcpy(&value, p, sizeof(T), cudaMemcpyDeviceToHost), "device_reference: read");
    return value;
}
template <class T>
void write(T* p, const T& value)
{
    // Mirrors read(): a plain store in device code, otherwise a copy of sizeof(T) bytes from the
    // host's value. From the host this costs a runtime call for a single item, so a loop over
    // items is better written as one algorithm or copy.
    if (daziduza2_cpu::running_device_code()) {
        *p = value;
        return;
    }
    check(cudaMemcpy(p, &value, sizeof(T), cudaMemcpyHostToDevice), "device_reference: write");
}

// The operations of a random-access iterator from its derived class's
// dereference(), advance(n) and distance_to(other).
template <class Derived, class Value, class Reference, class Difference = std::ptrdiff_t>
class facade {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = Value;
    using difference_type = Difference;
    using reference = Reference;
    using pointer = void;

    // The class turns three functions of Derived into the whole set of operators. By convention
    // a.distance_to(b) is b - a, and the difference and the comparisons below rely on that sign; a
    // derived class that returned a - b would reverse every range.
    Reference operator*() const { return self().dereference(); }
    // Steps a temporary copy and dereferences it. The temporary is gone when the expression ends,
    // so dereference() must not return a reference into the iterator itself; the counting and
    // constant iterators return their values by copy for this.
    Reference operator[](Difference n) const { return (self() + n).dereference(); }
    // The comma makes the step and then yields the derived object, so that ++it has the derived
    // iterator's type and can be chained.
    Derived& operator++() { return self().advance(1), self(); }
    Derived& operator--() { return self().advance(-1), self(); }
    Derived operator++(int)
    {
        Derived old = self();
        self().advance(1);
        return old;
    }
    Derived operator--(int)
    {
        Derived old = self();
        self().advance(-1);
        return old;
    }
    Derived& operator+=(Difference n) { return self().advance(n), self(); }
    Derived& operator-=(Difference n) { return self().advance(-n), self(); }
    friend Derived operator+(Derived it, Difference n) { return it += n; }
    friend Derived operator+(Difference n, Derived it) { return it += n; }
    friend Derived operator-(Derived it, Difference n) { return it -= n; }
    // a - b is the distance from b to a: with b at index 2 and a at index 5, b.distance_to(a) is
    // 3.
    friend Difference operator-(const Derived& a, const Derived& b) { return b.distance_to(a); }
    // Equality is a distance of zero, so two iterators are compared by position. They must come
    // from the same range, as with pointers.
    friend bool operator==(const Derived& a, const Derived& b) { return a.distance_to(b) == 0; }
    friend bool operator!=(const Derived& a, const Derived& b) { return a.distance_to(b) != 0; }
    // a comes before b when the way from a to b is positive.
    friend bool operator<(const Derived& a, const Derived& b) { return a.distance_to(b) > 0; }
    friend bool operator>(const Derived& a, const Derived& b) { return a.distance_to(b) < 0; }
    friend bool operator<=(const Derived& a, const Derived& b) { return a.distance_to(b) >= 0; }
    friend bool operator>=(const Derived& a, const Derived& b) { return a.distance_to(b) <= 0; }

private:
    Derived& self() { return static_cast<Derived&>(*this); }
    const Derived& self() const { return static_cast<const Derived&>(*this); }
};

}  // namespace stand_in

// Stands for one item in device memory. Converting it reads the item and assigning to it writes
// the item, so it behaves like T& in most expressions although the host cannot form such a
// reference. It is a bare address and owns nothing: the memory must outlive it.
template <class T>
class device_reference {
public:
    using value_type = std::remove_cv_t<T>;
    using pointer = device_ptr<T>;

    explicit device_reference(const device_ptr<T>& p) : p_(p.get()) {}
    // Copying the proxy makes a second name for the same item and transfers nothing. Assignment is
    // different: it writes the item.
    device_reference(const device_reference&) = default;

    // The conversion happens afresh at each use, so two uses in one expression are two reads. Note
    // that auto x = v[0] keeps the proxy and not the value; naming the value type forces the read.
    operator value_type() const { return stand_in::read(p_); }
    // The address of the proxy is the address of the item, so &v[0] is a device_ptr as it would be
    // a pointer for a host vector.
    device_ptr<T> operator&() const { return device_ptr<T>(p_); }

    device_reference& operator=(const value_type& value)
    {
        stand_in::write(p_, value);
        return *this;
    }
    // Has to be written out. The implicit copy assignment would copy p_ and make this proxy refer
    // to another item, where a[0] = b[0] must read b's item and store it in a's.
    device_reference& operator=(const device_reference& other) { return *this = value_type(other); }
    template <class U>
    device_reference& operator=(const device_reference<U>& other)
    {
        return *this = value_type(other);
    }

    // The compound operators read the item, compute on the host's copy and write it back. From the
    // host that is two copies, and nothing makes the sequence atomic against kernels that touch
    // the same item. In device code it is a plain load and store.
    device_reference& operator+=(const value_type& v) { return *this = value_type(*this) + v; }
    device_reference& operator-=(const value_type& v) { return *this = value_type(*this) - v; }
    device_reference& operator*=(const value_type& v) { return *this = value_type(*this) * v; }
    device_reference& operator/=(const value_type& v) { return *this = value_type(*this) / v; }
    device_reference& operator%=(const value_type& v) { return *this = value_type(*this) % v; }
    device_reference& operator&=(const value_type& v) { return *this = value_type(*this) & v; }
    device_reference& operator|=(const value_type& v) { return *this = value_type(*this) | v; }
    device_reference& operator^=(const value_type& v) { return *this = value_type(*this) ^ v; }
    device_reference& operator<<=(const value_type& v) { return *this = value_type(*this) << v; }
    device_reference& operator>>=(const value_type& v) { return *this = value_type(*this) >> v; }
    device_reference& operator++() { return *this += value_type(1); }
    device_reference& operator--() { return *this -= value_type(1); }
    // Returns the old value and not a proxy, since a proxy would show the new value after the
    // write. The item is read once and the result computed from that copy.
    value_type operator++(int)
    {
        const value_type old = *this;
        *this = old + value_type(1);
        return old;
    }
    value_type operator--(int)
    {
        const value_type old = *this;
        *this = old - value_type(1);
        return old;
    }
    // Takes the other proxy by value, which still refers to the same item. The item of this proxy
    // is saved before it is overwritten; without mine the second write would store other's own
    // value back.
    void swap(device_reference other)
    {
        const value_type mine = *this;
        *this = value_type(other);
        other = mine;
    }
    // By value, so that it accepts the temporaries that operator[] returns, as in swap(v[0],
    // v[1]), which a signature with references would reject.
    friend void swap(device_reference a, device_reference b) { a.swap(b); }
    friend std::ostream& operator<<(std::ostream& os, const device_reference& r) { return os << value_type(r); }

private:
    T* p_;
};

// An address in device memory with the operators of a random-access iterator. Its dereference
// yields a device_reference, so host code can use it, while the algorithms take the raw pointer
// out with unwrap before they queue a kernel.
template <class T>
class device_ptr : public stand_in::facade<device_ptr<T>, std::remove_cv_t<T>, device_reference<T>> {
public:
    using element_type = T;
    using thrust_system = device_system_tag;

    device_ptr() = default;
    device_ptr(std::nullptr_t) {}
    // Explicit, because a raw pointer does not tell which memory it points to: the caller vouches
    // that it is the device's.
    explicit device_ptr(T* p) : p_(p) {}
    // Follows the conversions of raw pointers: device_ptr<int> becomes device_ptr<const int>, and
    // the reverse does not compile. The vectors depend on it to pass an iterator where a
    // const_iterator is wanted.
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    device_ptr(const device_ptr<U>& other) : p_(other.get())
    {
    }

    T* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

    device_reference<T> dereference() const { return device_reference<T>(*this); }
    void advance(std::ptrdiff_t n) { p_ += n; }
    // Counts items, not bytes, as pointer subtraction does; both pointers must lie in the same
    // allocation.
    std::ptrdiff_t distance_to(const device_ptr& other) const { return other.p_ - p_; }
    friend std::ostream& operator<<(std::ostream& os, const device_ptr& p) { return os << static_cast<const void*>(p.p_); }

private:
    T* p_ = nullptr;
};

template <class T>
device_ptr<T> device_pointer_cast(T* p)
{
    return device_ptr<T>(p);
}
template <class T>
device_ptr<T> device_pointer_cast(const device_ptr<T>& p)
{
    return p;
}
// A raw pointer passes through unchanged, so generic code can apply the cast without knowing
// whether it holds a pointer or a device_ptr.
template <class T>
T* raw_pointer_cast(T* p)
{
    return p;
}
template <class T>
T* raw_pointer_cast(const device_ptr<T>& p)
{
    return p.get();
}

namespace stand_in {
// Device memory, or managed memory; a failure is thrown.
inline void* allocate_device(std::size_t bytes, bool managed = false)
{
    void* p = nullptr;
    // An empty request returns null without calling the runtime, and release() and device_scratch
    // cope with that null. An empty vector therefore holds no allocation.
    if (bytes == 0) return nullptr;
    const cudaError_t error = managed ? cudaMallocManaged(&p, bytes) : cudaMalloc(&p, bytes);
    if (error != cudaSuccess) {
        (void)cudaGetLastError();  // the failure is thrown, not left for the next call
        // The exception's text carries both the error's name and its description, because a
        // bad_alloc has no error code to ask afterwards.
        throw system::detail::bad_alloc(std::string(cudaGetErrorName(error)) + ": " + cudaGetErrorString(error));
    }
    return p;
}
}  // namespace stand_in

// Counts items and converts to bytes, so device_malloc<float>(10) asks for 40. The overload
// without a template argument takes the number of bytes itself.
template <class T>
device_ptr<T> device_malloc(std::size_t n)
{
    return device_ptr<T>(static_cast<T*>(stand_in::allocate_device(n * sizeof(T))));
}
inline device_ptr<void> device_malloc(std::size_t bytes) { return device_ptr<void>(stand_in::allocate_device(bytes)); }
template <class T>
void device_free(device_ptr<T> p)
{
    // The casts drop the item type and any const, since cudaFree takes a plain void*. A failure is
    // thrown here, unlike in the allocators' deallocate.
    stand_in::check(cudaFree(const_cast<void*>(static_cast<const void*>(p.get()))), "device_free");
}

// The allocator of device_vector: cudaMalloc and cudaFree.
template <class T>
struct device_allocator {
    using value_type = T;
    using pointer = device_ptr<T>;
    using size_type = std::size_t;
    device_allocator() = default;
    template <class U>
    device_allocator(const device_allocator<U>&)
    {
    }
    pointer allocate(size_type n) { return device_malloc<T>(n); }
    // The result is dropped on purpose: the vectors call this from their destructor by way of
    // release(), where an exception would end the program.
    void deallocate(pointer p, size_type) { (void)cudaFree(p.get()); }
    // The allocator has no state, so memory from one object can be freed by another. The vectors'
    // swap and move count on this when they exchange pointers and leave the allocators where they
    // are.
    friend bool operator==(const device_allocator&, const device_allocator&) { return true; }
    friend bool operator!=(const device_allocator&, const device_allocator&) { return false; }
};

// A pointer to managed memory: the device's system, its items plain
// references.
template <class T>
class universal_ptr : public stand_in::facade<universal_ptr<T>, std::remove_cv_t<T>, T&> {
public:
    using element_type = T;
    using thrust_system = device_system_tag;

    universal_ptr() = default;
    universal_ptr(std::nullptr_t) {}
    explicit universal_ptr(T* p) : p_(p) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    universal_ptr(const universal_ptr<U>& other) : p_(other.get())
    {
    }

    T* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    T* operator->() const { return p_; }

    // A direct access does not wait for queued work. If a kernel may still be writing the item,
    // for instance after par_nosync, the caller has to synchronise first.
    T& dereference() const { return *p_; }
    void advance(std::ptrdiff_t n) { p_ += n; }
    std::ptrdiff_t distance_to(const universal_ptr& other) const { return other.p_ - p_; }

private:
    T* p_ = nullptr;
};
template <class T>
T* raw_pointer_cast(const universal_ptr<T>& p)
{
    return p.get();
}

// The allocator of universal_vector: cudaMallocManaged and cudaFree.
template <class T>
struct universal_allocator {
    using value_type = T;
    using pointer = universal_ptr<T>;
    using size_type = std::size_t;
    universal_allocator() = default;
    template <class U>
    universal_allocator(const universal_allocator<U>&)
    {
    }
    // The second argument of allocate_device selects managed memory. A failure is reported by the
    // same bad_alloc as for device memory.
    pointer allocate(size_type n) { return pointer(static_cast<T*>(stand_in::allocate_device(n * sizeof(T), true))); }
    void deallocate(pointer p, size_type) { (void)cudaFree(p.get()); }
    friend bool operator==(const universal_allocator&, const universal_allocator&) { return true; }
    friend bool operator!=(const universal_allocator&, const universal_allocator&) { return false; }
};

// --- tuples, pairs and traits ------------------------------------------------------

using std::get;
using std::make_pair;
using std::make_tuple;
using std::pair;
using std::tie;
using std::tuple;
using std::tuple_element;
using std::tuple_size;

using std::advance;
using std::distance;
template <class It>
using iterator_traits = std::iterator_traits<It>;
template <class It>
struct iterator_value {
    using type = typename std::iterator_traits<It>::value_type;
};
template <class It>
struct iterator_difference {
    using type = typename std::iterator_traits<It>::difference_type;
};
template <class It>
struct iterator_reference {
    using type = typename std::iterator_traits<It>::reference;
};
template <class It>
using iterator_value_t = typename iterator_value<It>::type;

namespace stand_in {

// The system an iterator belongs to: its thrust_system, else the host's.
template <class It, class = void>
struct system_of {
    using type = host_system_tag;
};
template <class It>
struct system_of<It, std::void_t<typename It::thrust_system>> {
    using type = typename It::thrust_system;
};
// std::reverse_iterator has no thrust_system of its own and would count as the host's, so the
// question is passed on to the iterator it wraps.
template <class It>
struct system_of<std::reverse_iterator<It>> : system_of<It> {};
template <class It>
using system_t = typename system_of<It>::type;

// Iterators used together take the device's system if one is the
// device's, else the host's if one is, else either.
template <class... Systems>
struct combined_system {
    using type = std::conditional_t<(std::is_same_v<Systems, device_system_tag> || ...), device_system_tag,
                                    std::conditional_t<(std::is_same_v<Systems, host_system_tag> || ...), host_system_tag, any_system_tag>>;
};
template <class... Its>
using common_system_t = typename combined_system<system_t<Its>...>::type;

// True when at least one of the iterators is the device's. For counting or constant iterators
// alone it is false, which matters to the copy without a policy.
template <class... Its>
constexpr bool on_device_v = std::is_same_v<common_system_t<Its...>, device_system_tag>;

// The policy the iterators choose when the caller gives none: the host's
// if one is the host's and none the device's, else the device's (counting
// and constant iterators alone run on the device, in stream order with the
// kernels before them).
template <class... Its>
constexpr auto select(const Its&...)
{
    if constexpr (std::is_same_v<common_system_t<Its...>, host_system_tag>)
        return thrust::host;
    else
        return thrust::device;
}

// What the device's own kernels iterate with: a device_ptr becomes its raw
// pointer, also inside the adaptors, so that nothing goes through
// device_reference's checks.
template <class It>
struct unwrapping {
    // The general case leaves an iterator as it is, which suits raw pointers and the counting,
    // constant and discard iterators, since there is no device_ptr inside them.
    static It apply(const It& it) { return it; }
};
template <class T>
struct unwrapping<device_ptr<T>> {
    static T* apply(const device_ptr<T>& p) { return p.get(); }
};
template <class T>
struct unwrapping<universal_ptr<T>> {
    static T* apply(const universal_ptr<T>& p) { return p.get(); }
};
template <class It>
struct unwrapping<std::reverse_iterator<It>> {
    // Unwraps the underlying iterator and reverses it again, so a reversed device_ptr becomes a
    // reversed raw pointer with the same position.
    static auto apply(const std::reverse_iterator<It>& it) { return std::make_reverse_iterator(unwrapping<It>::apply(it.base())); }
};
template <class It>
auto unwrap(const It& it)
{
    return unwrapping<It>::apply(it);
}

}  // namespace stand_in

template <class It>
struct iterator_system {
    using type = stand_in::system_t<It>;
};

// --- iterator_facade and iterator_adaptor ------------------------------------------

// Thrust's traversal categories, each refining the one before.
struct incrementable_traversal_tag {};
struct single_pass_traversal_tag : incrementable_traversal_tag {};
struct forward_traversal_tag : single_pass_traversal_tag {};
struct bidirectional_traversal_tag : forward_traversal_tag {};
struct random_access_traversal_tag : bidirectional_traversal_tag {};

namespace stand_in {
// Tests from the strongest category down. In the reverse order a random-access tag would match the
// forward case first, as it derives from that tag as well, and the iterator would lose its
// arithmetic.
template <class Traversal>
using standard_category_t = std::conditional_t<
    std::is_base_of_v<random_access_traversal_tag, Traversal>, std::random_access_iterator_tag,
    std::conditional_t<std::is_base_of_v<bidirectional_traversal_tag, Traversal>, std::bidirectional_iterator_tag,
                       std::conditional_t<std::is_base_of_v<forward_traversal_tag, Traversal>, std::forward_iterator_tag, std::input_iterator_tag>>>;
// The opposite mapping, again strongest first, used by iterator_adaptor to take over its base's
// traversal. What is not at least a forward iterator becomes single pass.
template <class Category>
using traversal_of_t = std::conditional_t<
    std::is_base_of_v<std::random_access_iterator_tag, Category>, random_access_traversal_tag,
    std::conditional_t<std::is_base_of_v<std::bidirectional_iterator_tag, Category>, bidirectional_traversal_tag,
                       std::conditional_t<std::is_base_of_v<std::forward_iterator_tag, Category>, forward_traversal_tag, single_pass_traversal_tag>>>;
// Keeps the caller's choice unless it is the use_default marker.
template <class Given, class Default>
using or_default_t = std::conditional_t<std::is_same_v<Given, use_default>, Default, Given>;
}  // namespace stand_in

// The door through which iterator_facade reaches an iterator's private
// dereference, increment, decrement, advance, equal and distance_to: the
// iterator names it a friend, as with Thrust.
class iterator_core_access {
public:
    template <class F>
    static typename F::reference dereference(const F& f)
    {
        return f.dereference();
    }
    template <class F>
    static void increment(F& f)
    {
        f.increment();
    }
    template <class F>
    static void decrement(F& f)
    {
        f.decrement();
    }
    template <class F>
    static void advance(F& f, typename F::difference_type n)
    {
        f.advance(n);
    }
    template <class F>
    static bool equal(const F& a, const F& b)
    {
        return a.equal(b);
    }
    // b - a
    template <class F>
    static typename F::difference_type distance_to(const F& a, const F& b)
    {
        return a.distance_to(b);
    }
};

// An iterator's operators from its Derived class's dereference(),
// increment(), decrement(), advance(n), equal(other) and distance_to(other)
// (those its traversal needs). System is the system it belongs to (the
// device's makes algorithms given it run on the device).
template <class Derived, class Value, class System, class Traversal, class Reference, class Difference = std::ptrdiff_t>
class iterator_facade {
public:
    using value_type = std::remove_const_t<Value>;
    using reference = Reference;
    using pointer = void;
    using difference_type = Difference;
    using iterator_category = stand_in::standard_category_t<Traversal>;
    using thrust_system = stand_in::or_default_t<System, any_system_tag>;

    reference operator*() const { return iterator_core_access::dereference(derived()); }
    // Goes through operator+ and so needs advance. The iterator it dereferences is a temporary,
    // hence dereference() must not return a reference into the iterator object.
    reference operator[](difference_type n) const { return *(derived() + n); }
    Derived& operator++()
    {
        iterator_core_access::increment(derived());
        return derived();
    }
    Derived operator++(int)
    {
        Derived old = derived();
        ++*this;
        return old;
    }
    Derived& operator--()
    {
        iterator_core_access::decrement(derived());
        return derived();
    }
    Derived operator--(int)
    {
        Derived old = derived();
        --*this;
        return old;
    }
    Derived& operator+=(difference_type n)
    {
        iterator_core_access::advance(derived(), n);
        return derived();
    }
    Derived& operator-=(difference_type n)
    {
        // Subtraction is an advance by -n, so a Derived needs one advance that accepts negative
        // steps.
        iterator_core_access::advance(derived(), -n);
        return derived();
    }
    friend Derived operator+(const Derived& it, difference_type n)
    {
        Derived r = it;
        return r += n;
    }
    friend Derived operator+(difference_type n, const Derived& it) { return it + n; }
    friend Derived operator-(const Derived& it, difference_type n)
    {
        Derived r = it;
        return r -= n;
    }
    // The arguments are swapped because a - b is the distance from b to a.
    friend difference_type operator-(const Derived& a, const Derived& b) { return iterator_core_access::distance_to(b, a); }
    friend bool operator==(const Derived& a, const Derived& b) { return iterator_core_access::equal(a, b); }
    friend bool operator!=(const Derived& a, const Derived& b) { return !iterator_core_access::equal(a, b); }
    friend bool operator<(const Derived& a, const Derived& b) { return iterator_core_access::distance_to(a, b) > 0; }
    friend bool operator>(const Derived& a, const Derived& b) { return iterator_core_access::distance_to(a, b) < 0; }
    friend bool operator<=(const Derived& a, const Derived& b) { return iterator_core_access::distance_to(a, b) >= 0; }
    friend bool operator>=(const Derived& a, const Derived& b) { return iterator_core_access::distance_to(a, b) <= 0; }

private:
    Derived& derived() { return static_cast<Derived&>(*this); }
    const Derived& derived() const { return static_cast<const Derived&>(*this); }
};

// An iterator over a Base iterator: every operation is Base's until Derived
// gives its own. What is not given comes from Base: its value, system,
// traversal, reference (Value& when only Value is given) and difference.
template <class Derived, class Base, class Value = use_default, class System = use_default, class Traversal = use_default,
          class Reference = use_default, class Difference = use_default>
class iterator_adaptor
    : public iterator_facade<
          Derived, stand_in::or_default_t<Value, typename std::iterator_traits<Base>::value_type>,
          stand_in::or_default_t<System, typename iterator_system<Base>::type>,
          stand_in::or_default_t<Traversal, stand_in::traversal_of_t<typename std::iterator_traits<Base>::iterator_category>>,
          stand_in::or_default_t<Reference,
                                 std::conditional_t<std::is_same_v<Value, use_default>, typename std::iterator_traits<Base>::reference, Value&>>,
          stand_in::or_default_t<Difference, typename std::iterator_traits<Base>::difference_type>> {
    // The forwarding functions below are private, and iterator_facade reaches them through this
    // class. A Derived with private functions of its own has to repeat the declaration, since
    // friendship is not inherited.
    friend class iterator_core_access;

public:
    using base_type = Base;
    using reference = typename iterator_adaptor::iterator_facade::reference;
    using difference_type = typename iterator_adaptor::iterator_facade::difference_type;

    iterator_adaptor() = default;
    explicit iterator_adaptor(const Base& iter) : m_iterator(iter) {}
    const Base& base() const { return m_iterator; }

protected:
    // For the derived class's own functions: the overload that is not const lets it move the base
    // iterator directly.
    const Base& base_reference() const { return m_iterator; }
    Base& base_reference() { return m_iterator; }

private:
    reference dereference() const { return *m_iterator; }
    // Two adaptors are equal when their bases are. State that a derived class adds is left out
    // unless it defines its own equal.
    bool equal(const iterator_adaptor& other) const { return m_iterator == other.m_iterator; }
    void advance(difference_type n) { m_iterator += n; }
    void increment() { ++m_iterator; }
    void decrement() { --m_iterator; }
    difference_type distance_to(const iterator_adaptor& other) const { return other.m_iterator - m_iterator; }

    Base m_iterator;
};

// --- fancy iterators -------------------------------------------------------------

template <class T, class System = use_default, class Traversal = use_default, class Difference = use_default>
class counting_iterator
    : public stand_in::facade<counting_iterator<T, System, Traversal, Difference>, T, T,
                              std::conditional_t<std::is_same_v<Difference, use_default>, std::ptrdiff_t, Difference>> {
public:
    using difference_type = std::conditional_t<std::is_same_v<Difference, use_default>, std::ptrdiff_t, Difference>;
    using thrust_system = std::conditional_t<std::is_same_v<System, use_default>, any_system_tag, System>;

    counting_iterator() = default;
    explicit counting_iterator(T value) : value_(value) {}

    // The value is the position: nothing is read from memory, and dereferencing returns a copy,
    // which keeps it valid when the iterator was a temporary.
    T dereference() const { return value_; }
    // The step is converted to T and the sum back to T. For an unsigned T a backward step wraps
    // and comes out right: with 32 bits, 5 + T(-1) is 5 + 4294967295, which wraps to 4.
    void advance(difference_type n) { value_ = T(value_ + T(n)); }
    difference_type distance_to(const counting_iterator& other) const { return difference_type(other.value_ - value_); }

private:
    T value_{};
};
template <class T>
counting_iterator<T> make_counting_iterator(T value)
{
    return counting_iterator<T>(value);
}

// Yields the same value at each position. The index has no influence on the value; it exists so
// that two iterators can have a distance, since otherwise a range from first to last would have no
// length.
template <class T, class Incrementable = std::ptrdiff_t, class System = use_default>
class constant_iterator : public stand_in::facade<constant_iterator<T, Incrementable, System>, T, T, std::ptrdiff_t> {
public:
    using thrust_system = std::conditional_t<std::is_same_v<System, use_default>, any_system_tag, System>;

    constant_iterator() = default;
    explicit constant_iterator(const T& value, Incrementable index = Incrementable()) : value_(value), index_(index) {}

    T dereference() const { return value_; }
    void advance(std::ptrdiff_t n) { index_ = Incrementable(index_ + n); }
    // Compares positions and ignores the values, so the ends of a range should be made from the
    // same value.
    std::ptrdiff_t distance_to(const constant_iterator& other) const { return std::ptrdiff_t(other.index_ - index_); }
    const T& value() const { return value_; }

private:
    T value_{};
    Incrementable index_{};
};
template <class T>
constant_iterator<T> make_constant_iterator(const T& value)
{
    return constant_iterator<T>(value);
}
template <class T, class Incrementable>
constant_iterator<T, Incrementable> make_constant_iterator(const T& value, Incrementable index)
{
    return constant_iterator<T, Incrementable>(value, index);
}

namespace stand_in {
// The type F returns for what It yields, without reference or const. F is called as a const
// object, so a function object needs a const call operator to be used in a transform_iterator.
template <class F, class It>
using transformed_t = std::decay_t<std::invoke_result_t<const F&, typename std::iterator_traits<It>::reference>>;
}

// Applies its function to what its base iterator reads: a read-only
// iterator whose value is the function's result.
template <class F, class It, class Reference = use_default, class Value = use_default>
class transform_iterator
    : public stand_in::facade<transform_iterator<F, It, Reference, Value>,
                              std::conditional_t<std::is_same_v<Value, use_default>, stand_in::transformed_t<F, It>, Value>,
                              std::conditional_t<std::is_same_v<Reference, use_default>, stand_in::transformed_t<F, It>, Reference>,
                              typename std::iterator_traits<It>::difference_type> {
public:
    using thrust_system = stand_in::system_t<It>;
    using difference_type = typename std::iterator_traits<It>::difference_type;
    using result_type = std::conditional_t<std::is_same_v<Reference, use_default>, stand_in::transformed_t<F, It>, Reference>;

    transform_iterator() = default;
    // Iterator first and function second, though the template parameters stand the other way
    // round; make_transform_iterator spares the caller from naming either.
    transform_iterator(It it, F f) : it_(it), f_(f) {}

    // The function runs at each dereference and nothing is kept, so an algorithm that reads an
    // item twice calls it twice; the device's scan does so. By default the result is returned by
    // value, which is why the iterator cannot be written through.
    result_type dereference() const { return f_(*it_); }
    void advance(difference_type n) { it_ += n; }
    // The distance is that of the bases. The functions are not compared.
    difference_type distance_to(const transform_iterator& other) const { return other.it_ - it_; }
    const It& base() const { return it_; }
    F functor() const { return f_; }

private:
    It it_;
    F f_;
};
template <class It, class F>
transform_iterator<F, It> make_transform_iterator(It it, F f)
{
    return transform_iterator<F, It>(it, f);
}

// Reads and writes elements[index[i]].
template <class ElementIt, class IndexIt>
class permutation_iterator : public stand_in::facade<permutation_iterator<ElementIt, IndexIt>,
                                                     typename std::iterator_traits<ElementIt>::value_type,
                                                     typename std::iterator_traits<ElementIt>::reference,
                                                     typename std::iterator_traits<IndexIt>::difference_type> {
public:
    using thrust_system = typename stand_in::combined_system<stand_in::system_t<ElementIt>, stand_in::system_t<IndexIt>>::type;
    using difference_type = typename std::iterator_traits<IndexIt>::difference_type;

    permutation_iterator() = default;
    permutation_iterator(ElementIt elements, IndexIt index) : elements_(elements), index_(index) {}

    // The index is looked up at the moment of access, and it is not checked against a length. The
    // reference is the element iterator's own, so writing works wherever the elements can be
    // written.
    typename std::iterator_traits<ElementIt>::reference dereference() const { return elements_[*index_]; }
    void advance(difference_type n) { index_ += n; }
    // Distance depends on the index iterators alone, so both ends of a range must share the same
    // elements.
    difference_type distance_to(const permutation_iterator& other) const { return other.index_ - index_; }
    const IndexIt& base() const { return index_; }
    const ElementIt& elements() const { return elements_; }

private:
    ElementIt elements_{};
    IndexIt index_{};
};
template <class ElementIt, class IndexIt>
permutation_iterator<ElementIt, IndexIt> make_permutation_iterator(ElementIt elements, IndexIt index)
{
    return permutation_iterator<ElementIt, IndexIt>(elements, index);
}

template <class IteratorTuple>
class zip_iterator;

// Walks several iterators in step; it reads a tuple of their references,
// and writing a tuple writes each.
template <class... Its>
class zip_iterator<std::tuple<Its...>>
    : public stand_in::facade<zip_iterator<std::tuple<Its...>>, std::tuple<typename std::iterator_traits<Its>::value_type...>,
                              std::tuple<typename std::iterator_traits<Its>::reference...>, std::ptrdiff_t> {
public:
    using thrust_system = typename stand_in::combined_system<stand_in::system_t<Its>...>::type;

    zip_iterator() = default;
    explicit zip_iterator(const std::tuple<Its...>& its) : its_(its) {}

    std::tuple<typename std::iterator_traits<Its>::reference...> dereference() const
    {
        // Builds a tuple of the members' references, not of values. Assigning a tuple to it
        // therefore stores through each member, and a plain copy of it still refers to the items;
        // the algorithms convert to the value type when they need to keep an item.
        return std::apply([](const auto&... it) { return std::tuple<typename std::iterator_traits<Its>::reference...>(*it...); }, its_);
    }
    void advance(std::ptrdiff_t n)
    {
        // Moves each member by the same n, so they stay in step. A partial move would pair the
        // wrong items from then on.
        std::apply([n](auto&... it) { ((it += n), ...); }, its_);
    }
    // The first member speaks for all of them, as they move together. The other ranges must be at
    // least as long as the first.
    std::ptrdiff_t distance_to(const zip_iterator& other) const { return std::ptrdiff_t(std::get<0>(other.its_) - std::get<0>(its_)); }
    const std::tuple<Its...>& get_iterator_tuple() const { return its_; }

private:
    std::tuple<Its...> its_;
};
template <class... Its>
zip_iterator<std::tuple<Its...>> make_zip_iterator(const std::tuple<Its...>& its)
{
    return zip_iterator<std::tuple<Its...>>(its);
}
// Left out for a single argument, so that make_zip_iterator(tuple) reaches the overload above
// instead of zipping the tuple as if it were an iterator. A zip of one iterator has to be passed
// as a tuple of one.
template <class... Its, class = std::enable_if_t<(sizeof...(Its) > 1)>>
zip_iterator<std::tuple<Its...>> make_zip_iterator(Its... its)
{
    return zip_iterator<std::tuple<Its...>>(std::tuple<Its...>(its...));
}

namespace stand_in {
// What a discard_iterator's element takes: any assignment, which it drops.
struct discarded {
    template <class T>
    const discarded& operator=(const T&) const
    {
        return *this;
    }
};
}  // namespace stand_in

template <class System = use_default>
class discard_iterator : public stand_in::facade<discard_iterator<System>, stand_in::discarded, stand_in::discarded, std::ptrdiff_t> {
public:
    using thrust_system = std::conditional_t<std::is_same_v<System, use_default>, any_system_tag, System>;

    discard_iterator() = default;
    explicit discard_iterator(std::ptrdiff_t index) : index_(index) {}

    stand_in::discarded dereference() const { return {}; }
    void advance(std::ptrdiff_t n) { index_ += n; }
    // The index gives the iterator a position although it writes nothing, so an algorithm that
    // returns out + n still tells the caller how many items were produced.
    std::ptrdiff_t distance_to(const discard_iterator& other) const { return other.index_ - index_; }

private:
    std::ptrdiff_t index_ = 0;
};
inline discard_iterator<> make_discard_iterator(std::ptrdiff_t index = 0) { return discard_iterator<>(index); }

namespace stand_in {
// What a transform_output_iterator's element takes: an assignment, whose
// value goes through the function to the base iterator.
template <class F, class It>
struct transformed_write {
    // Holds its own copies of the function and of the positioned base iterator, so it stays valid
    // after the iterator that made it, often a temporary from operator[], is gone.
    F f;
    It it;
    template <class T>
    const transformed_write& operator=(const T& value) const
    {
        *it = f(value);
        return *this;
    }
};
}  // namespace stand_in

// Writes f(x) to its base iterator for each x written to it.
template <class F, class It>
class transform_output_iterator
    : public stand_in::facade<transform_output_iterator<F, It>, void, stand_in::transformed_write<F, It>,
                              typename std::iterator_traits<It>::difference_type> {
public:
    using thrust_system = stand_in::system_t<It>;
    using difference_type = typename std::iterator_traits<It>::difference_type;

    transform_output_iterator(It it, F f) : it_(it), f_(f) {}

    // Aggregate order: the function first, then the iterator, as the members of transformed_write
    // are declared.
    stand_in::transformed_write<F, It> dereference() const { return {f_, it_}; }
    void advance(difference_type n) { it_ += n; }
    difference_type distance_to(const transform_output_iterator& other) const { return other.it_ - it_; }
    const It& base() const { return it_; }
    F functor() const { return f_; }

private:
    It it_;
    F f_;
};
template <class It, class F>
transform_output_iterator<F, It> make_transform_output_iterator(It it, F f)
{
    return transform_output_iterator<F, It>(it, f);
}

template <class It>
using reverse_iterator = std::reverse_iterator<It>;
template <class It>
std::reverse_iterator<It> make_reverse_iterator(It it)
{
    return std::reverse_iterator<It>(it);
}

namespace stand_in {
// These specialisations have to stand before the first use of unwrap on such an iterator, or the
// general case, which leaves it unchanged, would already have been chosen. An adaptor added to
// this header needs one as well if it can hold a device_ptr.
template <class F, class It, class R, class V>
struct unwrapping<transform_iterator<F, It, R, V>> {
    static auto apply(const transform_iterator<F, It, R, V>& it)
    {
        using Base = decltype(unwrap(it.base()));
        // R and V are kept as given. Where they are use_default the result type is worked out
        // again from the raw pointer's references, so the function then sees T& where it would
        // have seen a device_reference.
        return transform_iterator<F, Base, R, V>(unwrap(it.base()), it.functor());
    }
};
template <class E, class I>
struct unwrapping<permutation_iterator<E, I>> {
    // Both parts are unwrapped, since the elements and the index may each be device memory.
    static auto apply(const permutation_iterator<E, I>& it) { return make_permutation_iterator(unwrap(it.elements()), unwrap(it.base())); }
};
template <class F, class It>
struct unwrapping<transform_output_iterator<F, It>> {
    static auto apply(const transform_output_iterator<F, It>& it) { return make_transform_output_iterator(unwrap(it.base()), it.functor()); }
};
template <class... Its>
struct unwrapping<zip_iterator<std::tuple<Its...>>> {
    static auto apply(const zip_iterator<std::tuple<Its...>>& it)
    {
        // Unwraps each member and zips the results again. make_tuple comes first so that the tuple
        // overload is used, which also takes a zip of one iterator.
        return std::apply([](const auto&... i) { return make_zip_iterator(std::make_tuple(unwrap(i)...)); }, it.get_iterator_tuple());
    }
};
}  // namespace stand_in

// --- function objects and placeholders ---------------------------------------------

template <class T = void>
using plus = ::std::plus<T>;
template <class T = void>
using minus = ::std::minus<T>;
template <class T = void>
using multiplies = ::std::multiplies<T>;
template <class T = void>
using divides = ::std::divides<T>;
template <class T = void>
using modulus = ::std::modulus<T>;
template <class T = void>
using negate = ::std::negate<T>;
template <class T = void>
using equal_to = ::std::equal_to<T>;
template <class T = void>
using not_equal_to = ::std::not_equal_to<T>;
template <class T = void>
using less = ::std::less<T>;
template <class T = void>
using greater = ::std::greater<T>;
template <class T = void>
using less_equal = ::std::less_equal<T>;
template <class T = void>
using greater_equal = ::std::greater_equal<T>;
template <class T = void>
using logical_and = ::std::logical_and<T>;
template <class T = void>
using logical_or = ::std::logical_or<T>;
template <class T = void>
using logical_not = ::std::logical_not<T>;
template <class T = void>
using bit_and = ::std::bit_and<T>;
template <class T = void>
using bit_or = ::std::bit_or<T>;
template <class T = void>
using bit_xor = ::std::bit_xor<T>;
// The leading :: matters: inside thrust, cuda names thrust::system::cuda, which has no maximum.
// The global namespace's function object is meant.
template <class T = void>
using maximum = ::cuda::maximum<T>;
template <class T = void>
using minimum = ::cuda::minimum<T>;

// The typed form returns a reference to its argument, so the argument must outlive the result.
// With T left at void the specialisation below is used, which accepts a different type at each
// call.
template <class T = void>
struct identity {
    const T& operator()(const T& x) const { return x; }
};
template <>
struct identity<void> {
    template <class T>
    T&& operator()(T&& x) const
    {
        // Passes the argument on with its reference kind intact, so a proxy or an lvalue comes out
        // as it went in. copy() relies on this to turn itself into a transform that changes
        // nothing.
        return std::forward<T>(x);
    }
};
template <class T1 = void, class T2 = void>
struct project1st {
    const T1& operator()(const T1& a, const T2&) const { return a; }
};
template <class T1 = void, class T2 = void>
struct project2nd {
    const T2& operator()(const T1&, const T2& b) const { return b; }
};

namespace stand_in {

// The placeholders' expressions: _1 + 2 * _2 is a function object of two
// arguments. Operands that are not expressions are taken by value.
template <class F>
struct actor {
    F f;
    template <class... A>
    auto operator()(A&&... a) const
    {
        // The arguments are passed on as lvalues, because the parts take A&. Without this wrapper
        // a temporary could not be bound to them.
        return f(a...);
    }
};
template <int I>
struct argument {
    template <class... A>
    auto operator()(A&... a) const
    {
        // tie makes a tuple of references, so picking one argument copies no others; the auto
        // return type then yields that argument by value. Calling with fewer than I + 1 arguments
        // does not compile.
        return std::get<I>(std::tie(a...));
    }
};
template <class T>
struct value {
    // The constant is copied into the expression, which therefore stays valid after the variable
    // it came from has changed or gone, and can travel to a kernel as an argument.
    T v;
    template <class... A>
    T operator()(A&...) const
    {
        return v;
    }
};
template <class Op, class L, class R>
struct binary_expression {
    L l;
    R r;
    template <class... A>
    auto operator()(A&... a) const
    {
        // Both sides are evaluated before Op is called, for && and || too: there is no short
        // circuit as with the built-in operators. An operand that must not be evaluated when the
        // other decides the result needs a lambda instead.
        return Op{}(l(a...), r(a...));
    }
};
template <class Op, class E>
struct unary_expression {
    E e;
    template <class... A>
    auto operator()(A&... a) const
    {
        return Op{}(e(a...));
    }
};
template <class T>
struct is_actor : std::false_type {};
template <class F>
struct is_actor<actor<F>> : std::true_type {};
// Makes both kinds of operand uniform: an actor gives its inner expression, anything else is
// wrapped as a constant. Unwrapping the actor keeps expression trees from nesting one actor inside
// another.
template <class T>
auto lift(const T& x)
{
    if constexpr (is_actor<T>::value)
        return x.f;
    else
        return value<T>{x};
}
template <class Op, class L, class R>
auto combine(const L& l, const R& r)
{
    using LE = decltype(lift(l));
    using RE = decltype(lift(r));
    return actor<binary_expression<Op, LE, RE>>{{lift(l), lift(r)}};
}
// Without this condition the operators below would match any two types and compete with ordinary
// arithmetic wherever they are visible.
template <class L, class R>
using either_actor = std::enable_if_t<is_actor<L>::value || is_actor<R>::value>;

// Found through the namespace of the actor operand, so a program needs no using directive for the
// operators. Each one uses the transparent standard function object, so the operands may have
// different types and the result is what the language gives.
template <class L, class R, class = either_actor<L, R>>
auto operator+(const L& l, const R& r) { return combine<std::plus<>>(l, r); }
template <class L, class R, class = either_actor<L, R>>
auto operator-(const L& l, const R& r) { return combine<std::minus<>>(l, r); }
template <class L, class R, class = either_actor<L, R>>
auto operator*(const L& l, const R& r) { return combine<std::multiplies<>>(l, r); }
template <class L, class R, class = either_actor<L, R>>
auto operator/(const L& l, const R& r) { return combine<std::divides<>>(l, r); }
template <class L, class R, class = either_actor<L, R>>
auto operator%(const L& l, const R& r) { return combine<std::modulus<>>(l, r); }
template <class L, class R, class = either_actor<L, R>>
auto operator==(const L& l, const R& r) { return combine<std::equal_to<>>(l, r); }
template <class L, class R, class = either_actor<L, R>>
auto operator!=(const L& l, const R& r) { return combine<std::not_equal_to<>>(l, r); }
template <class L, class R, class = either_actor<L, R>>
auto operator<(const L& l, const R& r) { return combine<std::less<>>(l, r); }
template <class L, class R, class = either_actor<L, R>>
auto operator>(const L& l, const R& r) { return combine<std::greater<>>(l, r); }
template <class L, class R, class = either_actor<L, R>>
auto operator<=(const L& l, const R& r) { return combine<std::less_equal<>>(l, r); }
template <class L, class R, class = either_actor<L, R>>
auto operator>=(const L& l, const R& r) { return combine<std::greater_equal<>>(l, r); }
template <class L, class R, class = either_actor<L, R>>
auto operator&&(const L& l, const R& r) { return combine<std::logical_and<>>(l, r); }
template <class L, class R, class = either_actor<L, R>>
auto operator||(const L& l, const R& r) { return combine<std::logical_or<>>(l, r); }
template <class L, class R, class = either_actor<L, R>>
auto operator&(const L& l, const R& r) { return combine<std::bit_and<>>(l, r); }
template <class L, class R, class = either_actor<L, R>>
auto operator|(const L& l, const R& r) { return combine<std::bit_or<>>(l, r); }
template <class L, class R, class = either_actor<L, R>>
auto operator^(const L& l, const R& r) { return combine<std::bit_xor<>>(l, r); }
// The unary forms need no enable_if: their parameter is an actor already.
template <class F>
auto operator-(const actor<F>& e) { return actor<unary_expression<std::negate<>, F>>{{e.f}}; }
template <class F>
auto operator!(const actor<F>& e) { return actor<unary_expression<std::logical_not<>, F>>{{e.f}}; }
template <class F>
auto operator~(const actor<F>& e) { return actor<unary_expression<std::bit_not<>, F>>{{e.f}}; }

}  // namespace stand_in

namespace placeholders {
// Placeholders count from 1 and tuple positions from 0, hence _1 with argument<0>.
inline constexpr stand_in::actor<stand_in::argument<0>> _1{};
inline constexpr stand_in::actor<stand_in::argument<1>> _2{};
inline constexpr stand_in::actor<stand_in::argument<2>> _3{};
inline constexpr stand_in::actor<stand_in::argument<3>> _4{};
}  // namespace placeholders

// --- where the algorithms run ------------------------------------------------------

namespace stand_in {

using ::cub::stand_in::kChunk;
// Rounds up, so a partial last chunk counts: with a kChunk of 65536 and n = 150000 this gives
// (150000 + 65535) / 65536 = 3. For n = 0 it is 0.
inline long long chunks_of(long long n) { return (n + kChunk - 1) / kChunk; }

// A device algorithm's kernels: one block for each chunk of the range, or
// one block for the whole. The iterators are kernel arguments, so that raw
// pointers are checked as a launch checks them.
template <class Body, class... Its>
__global__ void chunk_kernel(Body body, long long n, Its... its)
{
    // The cast comes before the multiplication so that a high block index does not overflow 32
    // bits. For n = 150000 and chunks of 65536 the third block starts at 131072 and the min() cuts
    // its end to 150000. The iterators are passed unshifted, so a body sees indices of the whole
    // range.
    const long long begin = (long long)blockIdx.x * kChunk;
    body(begin, std::min(n, begin + kChunk), its...);
}
template <class Body, class... Its>
__global__ void single_kernel(Body body, Its... its)
{
    // For work that depends on earlier items: the body gets the iterators and runs its own loop,
    // in order.
    body(its...);
}

// The calling thread runs the work, in order.
struct sequential {
    template <class It>
    static It unwrap(const It& it)
    {
        // Iterators stay as they are, so a device_ptr used under a host policy is still read
        // through device_reference and thus through the runtime; a raw pointer would be
        // dereferenced directly.
        return it;
    }
    template <class Body, class... Its>
    void chunks(long long n, Body body, Its... its) const
    {
        // The whole range is passed as one chunk, [0, n), whatever its length. Bodies may
        // therefore not assume that a call covers at most kChunk items. The test keeps an empty
        // range from them, since some read in[b] before they loop.
        if (n > 0) body(0LL, n, its...);
    }
    template <class Body, class... Its>
    void single(Body body, Its... its) const
    {
        // Called for an empty range too, so the bodies of single check n themselves.
        body(its...);
    }
    void sync() const {}
    void finish() const {}
};

// The work is queued on the stream as the stand-in's kernels.
struct on_device {
    cudaStream_t stream;
    bool synchronizes;
    // The algorithm's name, which becomes the text of a system_error if a launch or wait fails.
    // The pointer is kept, so it must outlive the call; the callers pass string literals.
    const char* name;

    template <class It>
    static auto unwrap(const It& it)
    {
        return stand_in::unwrap(it);
    }
    template <class Body, class... Its>
    void chunks(long long n, Body body, Its... its) const
    {
        // The body and the iterators travel as kernel arguments and so are copied: a body that has
        // to report something writes through a pointer. An empty range launches nothing, and for
        // others there is one block per chunk, with no order fixed between blocks.
        if (n > 0) check(::cub::stand_in::queue(chunk_kernel<Body, Its...>, chunks_of(n), stream, body, n, its...), name);
    }
    template <class Body, class... Its>
    void single(Body body, Its... its) const
    {
        // One block, so the body runs once and in order. The launch itself does not wait; sync()
        // or finish() does.
        check(::cub::stand_in::queue(single_kernel<Body, Its...>, 1, stream, body, its...), name);
    }
    // For results the caller needs in any case, whatever the policy says.
    void sync() const { check(cudaStreamSynchronize(stream), name); }
    void finish() const
    {
        // For algorithms that just write to a range: waits under device and par and returns at
        // once under par_nosync. A body queued before it must then own what it uses and not refer
        // to the caller's locals.
        if (synchronizes) sync();
    }
};

template <class Exec>
constexpr bool is_device_execution = std::is_same_v<Exec, on_device>;

// Runs `run` with the execution the policy chooses: the calling thread for
// the host's policies and in device code, else the device's stream.
template <class P, class Run>
decltype(auto) dispatch(const execution_policy<P>& policy, const char* name, Run&& run)
{
    // Casts to the concrete policy so that the matching describe is chosen and a par_t's stream is
    // not lost.
    const how h = describe(static_cast<const P&>(policy));
    // In device code a policy for the device also takes this path, since a kernel cannot launch
    // another through the runtime here. run is compiled for both executions, so both must return
    // the same type; algorithms with a result state it as a trailing return type.
    if (h.at == where::host || daziduza2_cpu::running_device_code()) return run(sequential{});
    return run(on_device{h.stream, h.synchronizes, name});
}

// Scratch for the device's kernels that outlives the call when the policy
// does not wait (par_nosync); the kernels hold it.
template <class T>
struct scratch {
    // Shared ownership: a kernel's body captures the scratch by value, so the array lives until
    // the last queued body that holds it is gone, even when the algorithm has returned.
    std::shared_ptr<T[]> items;
    // At least one item is allocated, so get() points to something for an empty range too. The
    // parentheses zero arithmetic items, which first_best relies on for chunks that were not run.
    explicit scratch(long long n) : items(new T[std::size_t(std::max(1LL, n))]()) {}
    T* get() const { return items.get(); }
};

}  // namespace stand_in

// --- filling, transforming, copying within one system ------------------------------

template <class P, class It, class F>
It for_each(const execution_policy<P>& policy, It first, It last, F f)
{
    const long long n = last - first;
    stand_in::dispatch(policy, "for_each", [&](auto exec) {
        // The lambda is mutable so that f may have a call operator that is not const. On the
        // device f is copied for the launch, so changes to its members are not seen by the caller.
        exec.chunks(n, [f](long long b, long long e, auto it) mutable { for (; b < e; ++b) f(it[b]); }, exec.unwrap(first));
        exec.finish();
    });
    return last;
}
template <class It, class F, class = stand_in::not_policy<It>>
It for_each(It first, It last, F f)
{
    return thrust::for_each(stand_in::select(first), first, last, f);
}
template <class P, class It, class Size, class F>
It for_each_n(const execution_policy<P>& policy, It first, Size n, F f)
{
    // first + n has to be formed, so n is a length and not a count of items still to be checked;
    // the range must hold that many.
    return thrust::for_each(policy, first, first + n, f);
}
template <class It, class Size, class F, class = stand_in::not_policy<It>>
It for_each_n(It first, Size n, F f)
{
    return thrust::for_each(stand_in::select(first), first, first + n, f);
}

template <class P, class In, class Out, class F>
Out transform(const execution_policy<P>& policy, In first, In last, Out out, F f)
{
    const long long n = last - first;
    stand_in::dispatch(policy, "transform", [&](auto exec) {
        // Item i of the output depends on item i of the input alone, so chunks can run in any
        // order and out may be the same range as first. Ranges that overlap with a shift are
        // another matter; copy() treats those apart.
        exec.chunks(n, [f](long long b, long long e, auto in, auto o) mutable { for (; b < e; ++b) o[b] = f(in[b]); }, exec.unwrap(first),
                    exec.unwrap(out));
        exec.finish();
    });
    // Computed from the length and not from the kernel, so it can be returned before the work is
    // done, as par_nosync needs.
    return out + n;
}
template <class P, class In1, class In2, class Out, class F>
Out transform(const execution_policy<P>& policy, In1 first1, In1 last1, In2 first2, Out out, F f)
{
    const long long n = last1 - first1;
    stand_in::dispatch(policy, "transform", [&](auto exec) {
        exec.chunks(
            n, [f](long long b, long long e, auto in1, auto in2, auto o) mutable { for (; b < e; ++b) o[b] = f(in1[b], in2[b]); },
            exec.unwrap(first1), exec.unwrap(first2), exec.unwrap(out));
        exec.finish();
    });
    return out + n;
}
template <class In, class Out, class F, class = stand_in::not_policy<In>>
Out transform(In first, In last, Out out, F f)
{
    // Each iterator is offered to select(), so a device output is enough to run this on the device
    // even if the input is a counting iterator.
    return thrust::transform(stand_in::select(first, out), first, last, out, f);
}
template <class In1, class In2, class Out, class F, class = stand_in::not_policy<In1>>
Out transform(In1 first1, In1 last1, In2 first2, Out out, F f)
{
    return thrust::transform(stand_in::select(first1, first2, out), first1, last1, first2, out, f);
}

// Writes f(in[i]) where pred holds of stencil[i] (of in[i] without a stencil).
template <class P, class In, class Stencil, class Out, class F, class Pred>
Out transform_if(const execution_policy<P>& policy, In first, In last, Stencil stencil, Out out, F f, Pred pred)
{
    const long long n = last - first;
    stand_in::dispatch(policy, "transform_if", [&](auto exec) {
        exec.chunks(
            n,
            [f, pred](long long b, long long e, auto in, auto s, auto o) mutable {
                for (; b < e; ++b)
                    if (pred(s[b])) o[b] = f(in[b]);
            },
            exec.unwrap(first), exec.unwrap(stencil), exec.unwrap(out));
        exec.finish();
    });
    return out + n;
}
template <class P, class In, class Out, class F, class Pred>
Out transform_if(const execution_policy<P>& policy, In first, In last, Out out, F f, Pred pred)
{
    // The input doubles as the stencil, so its items are read once for pred and again for f.
    return thrust::transform_if(policy, first, last, first, out, f, pred);
}
template <class In, class Out, class F, class Pred, class = stand_in::not_policy<In>>
Out transform_if(In first, In last, Out out, F f, Pred pred)
{
    return thrust::transform_if(stand_in::select(first, out), first, last, first, out, f, pred);
}
// Takes six arguments, as does the form with a policy and no stencil. not_policy on the first
// argument is what tells the two apart.
template <class In, class Stencil, class Out, class F, class Pred, class = stand_in::not_policy<In>>
Out transform_if(In first, In last, Stencil stencil, Out out, F f, Pred pred)
{
    return thrust::transform_if(stand_in::select(first, stencil, out), first, last, stencil, out, f, pred);
}

template <class P, class It, class T>
void fill(const execution_policy<P>& policy, It first, It last, const T& value)
{
    const long long n = last - first;
    stand_in::dispatch(policy, "fill", [&](auto exec) {
        // The value is captured by copy. If it refers to an item of the range itself, filling does
        // not change it midway, and under par_nosync it need not outlive the call.
        exec.chunks(n, [value](long long b, long long e, auto it) { for (; b < e; ++b) it[b] = value; }, exec.unwrap(first));
        exec.finish();
    });
}
template <class It, class T, class = stand_in::not_policy<It>>
void fill(It first, It last, const T& value)
{
    thrust::fill(stand_in::select(first), first, last, value);
}
template <class P, class It, class Size, class T>
It fill_n(const execution_policy<P>& policy, It first, Size n, const T& value)
{
    thrust::fill(policy, first, first + n, value);
    return first + n;
}
template <class It, class Size, class T, class = stand_in::not_policy<It>>
It fill_n(It first, Size n, const T& value)
{
    return thrust::fill_n(stand_in::select(first), first, n, value);
}
template <class P, class It, class T>
void uninitialized_fill(const execution_policy<P>& policy, It first, It last, const T& value)
{
    thrust::fill(policy, first, last, value);
}
template <class It, class T, class = stand_in::not_policy<It>>
void uninitialized_fill(It first, It last, const T& value)
{
    thrust::fill(stand_in::select(first), first, last, value);
}

template <class P, class It, class T>
void sequence(const execution_policy<P>& policy, It first, It last, T init, T step)
{
    const long long n = last - first;
    stand_in::dispatch(policy, "sequence", [&](auto exec) {
        // Computed from the index and not by repeated addition, so chunks are independent and a
        // floating-point step gathers no error along the range. With init 5 and step 3, item 4 is
        // 5 + 3 * 4 = 17.
        exec.chunks(n, [init, step](long long b, long long e, auto it) { for (; b < e; ++b) it[b] = T(init + step * T(b)); },
                    exec.unwrap(first));
        exec.finish();
    });
}
template <class P, class It, class T>
void sequence(const execution_policy<P>& policy, It first, It last, T init)
{
    thrust::sequence(policy, first, last, init, T(1));
}
template <class P, class It>
void sequence(const execution_policy<P>& policy, It first, It last)
{
    using T = iterator_value_t<It>;
    // T is the range's value type here, while the forms with init take T from init:
    // sequence(first, last, 0) over floats counts in int.
    thrust::sequence(policy, first, last, T(0), T(1));
}
template <class It, class = stand_in::not_policy<It>>
void sequence(It first, It last)
{
    thrust::sequence(stand_in::select(first), first, last);
}
template <class It, class T, class = stand_in::not_policy<It>>
void sequence(It first, It last, T init)
{
    thrust::sequence(stand_in::select(first), first, last, init, T(1));
}
template <class It, class T, class = stand_in::not_policy<It>>
void sequence(It first, It last, T init, T step)
{
    thrust::sequence(stand_in::select(first), first, last, init, step);
}

template <class P, class It, class F>
void tabulate(const execution_policy<P>& policy, It first, It last, F f)
{
    using Difference = typename std::iterator_traits<It>::difference_type;
    const long long n = last - first;
    stand_in::dispatch(policy, "tabulate", [&](auto exec) {
        // b is the index in the whole range, also in later chunks, and is converted to the
        // iterator's difference type before f sees it.
        exec.chunks(n, [f](long long b, long long e, auto it) mutable { for (; b < e; ++b) it[b] = f(Difference(b)); }, exec.unwrap(first));
        exec.finish();
    });
}
template <class It, class F, class = stand_in::not_policy<It>>
void tabulate(It first, It last, F f)
{
    thrust::tabulate(stand_in::select(first), first, last, f);
}

// One copy of gen, called for each item in order.
template <class P, class It, class Gen>
void generate(const execution_policy<P>& policy, It first, It last, Gen gen)
{
    const long long n = last - first;
    stand_in::dispatch(policy, "generate", [&](auto exec) {
        // A generator usually carries state from call to call, so this runs as one block. The
        // state advances in the kernel's copy: the caller's gen is unchanged, and a second call
        // with it yields the same items again.
        exec.single([gen, n](auto it) mutable { for (long long i = 0; i < n; ++i) it[i] = gen(); }, exec.unwrap(first));
        exec.finish();
    });
}
template <class It, class Gen, class = stand_in::not_policy<It>>
void generate(It first, It last, Gen gen)
{
    thrust::generate(stand_in::select(first), first, last, gen);
}
template <class P, class It, class Size, class Gen>
It generate_n(const execution_policy<P>& policy, It first, Size n, Gen gen)
{
    thrust::generate(policy, first, first + n, gen);
    return first + n;
}
template <class It, class Size, class Gen, class = stand_in::not_policy<It>>
It generate_n(It first, Size n, Gen gen)
{
    return thrust::generate_n(stand_in::select(first), first, n, gen);
}

namespace stand_in {
// Items of one type between overlapping ranges of memory, moved at once: in
// chunks on the pool, one chunk could overwrite what another has yet to read.
struct move_items {
    template <class T>
    void operator()(const T* from, T* to, long long n) const
    {
        // memmove copes with overlap in either direction. The item type must be trivially
        // copyable, as the bytes are moved without its assignment operator.
        std::memmove(static_cast<void*>(to), static_cast<const void*>(from), std::size_t(n) * sizeof(T));
    }
};
}  // namespace stand_in

template <class P, class In, class Out>
Out copy(const execution_policy<P>& policy, In first, In last, Out out)
{
    // An output iterator that is not random access (an ostream_iterator) is
    // the host's, written in order.
    if constexpr (!std::is_base_of_v<std::random_access_iterator_tag, typename std::iterator_traits<Out>::iterator_category>) {
        // Such an iterator has no operator[] and no distance, so the chunked path below would not
        // compile for it. The policy is not consulted.
        return std::copy(first, last, out);
    } else {
        using From = decltype(stand_in::unwrap(first));
        using To = decltype(stand_in::unwrap(out));
        // Overlap can be detected for plain pointers to the same item type. For other iterators,
        // or when the types differ and a conversion is needed, the copy is an item-by-item
        // transform, and the caller keeps the ranges apart.
        if constexpr (std::is_pointer_v<From> && std::is_pointer_v<To> &&
                      std::is_same_v<std::remove_cv_t<std::remove_pointer_t<From>>, std::remove_pointer_t<To>>) {
            const long long n = last - first;
            const auto* from = stand_in::unwrap(first);
            auto* to = stand_in::unwrap(out);
            // The ranges overlap when each starts before the other ends. With n = 4 and to = from
            // + 1, both tests hold; with to = from + 4 the first one fails and the chunked copy is
            // used. Equal pointers are left out because each item is then written to itself.
            if (n > 0 && from != to && from < to + n && to < from + n) {
                stand_in::dispatch(policy, "copy", [&](auto exec) {
                    // from and to are already raw pointers here, so no further unwrapping is
                    // needed. n is captured by value, as the body may run after this function has
                    // returned.
                    exec.single([n](auto f, auto t) { stand_in::move_items{}(f, t, n); }, from, to);
                    exec.finish();
                });
                return out + n;
            }
        }
        // A copy is a transform with the identity; assigning the result to the output item does
        // any conversion between the types.
        return thrust::transform(policy, first, last, out, thrust::identity<>{});
    }
}
template <class P, class In, class Size, class Out>
Out copy_n(const execution_policy<P>& policy, In first, Size n, Out out)
{
    return thrust::copy(policy, first, first + n, out);
}
template <class P, class In, class Out>
Out uninitialized_copy(const execution_policy<P>& policy, In first, In last, Out out)
{
    return thrust::copy(policy, first, last, out);
}

// Writes in[map[i]] to out[i].
template <class P, class Map, class In, class Out>
Out gather(const execution_policy<P>& policy, Map map_first, Map map_last, In in, Out out)
{
    // The map gives the length and becomes the moving part of a permutation over the input. With
    // map {2, 0} and in {10, 20, 30}, out receives {30, 10}. Indices are not checked against in's
    // length.
    return thrust::copy(policy, make_permutation_iterator(in, map_first), make_permutation_iterator(in, map_last), out);
}
template <class Map, class In, class Out, class = stand_in::not_policy<Map>>
Out gather(Map map_first, Map map_last, In in, Out out)
{
    return thrust::gather(stand_in::select(map_first, in, out), map_first, map_last, in, out);
}
// Writes in[i] to out[map[i]].
template <class P, class In, class Map, class Out>
void scatter(const execution_policy<P>& policy, In first, In last, Map map, Out out)
{
    // The mirror of gather: the output is permuted. With in {10, 20} and map {2, 0}, out[2] is 10
    // and out[0] is 20, and the rest of out stays as it was. If the map names a position twice, no
    // order is fixed between chunks, so the survivor is fixed just within a chunk.
    thrust::copy(policy, first, last, make_permutation_iterator(out, map));
}
template <class In, class Map, class Out, class = stand_in::not_policy<In>>
void scatter(In first, In last, Map map, Out out)
{
    thrust::scatter(stand_in::select(first, map, out), first, last, map, out);
}

template <class P, class It, class T>
void replace(const execution_policy<P>& policy, It first, It last, const T& old_value, const T& new_value)
{
    // The range is input, stencil and output at once. That works because pred reads item i before
    // the write to item i, and no other item is involved. Both values are captured by copy, so
    // they may refer into the range.
    thrust::transform_if(policy, first, last, first, first, [new_value](const auto&) { return new_value; },
                         [old_value](const auto& x) { return bool(x == old_value); });
}
template <class It, class T, class = stand_in::not_policy<It>>
void replace(It first, It last, const T& old_value, const T& new_value)
{
    thrust::replace(stand_in::select(first), first, last, old_value, new_value);
}
template <class P, class It, class Pred, class T>
void replace_if(const execution_policy<P>& policy, It first, It last, Pred pred, const T& new_value)
{
    thrust::transform_if(policy, first, last, first, first, [new_value](const auto&) { return new_value; }, pred);
}
template <class It, class Pred, class T, class = stand_in::not_policy<It>>
void replace_if(It first, It last, Pred pred, const T& new_value)
{
    // Overload resolution goes back to the form with a policy, since select() returns one. The
    // other forms without a policy follow the same pattern.
    thrust::replace_if(stand_in::select(first), first, last, pred, new_value);
}

// out[0] = in[0], out[i] = op(in[i], in[i - 1]); in place too (it runs from
// the end).
template <class P, class In, class Out, class Op>
Out adjacent_difference(const execution_policy<P>& policy, In first, In last, Out out, Op op)
{
    const long long n = last - first;
    stand_in::dispatch(policy, "adjacent_difference", [&](auto exec) {
        exec.single(
            [op, n](auto in, auto o) mutable {
                // Going down, o[i] is written after in[i] has been read for the last time, so
                // writing in place does not spoil the item that i - 1 still needs. With {1, 4, 9}
                // and minus the result is {1, 3, 5}: 9 - 4 first, then 4 - 1. Going up, the second
                // step would subtract the already changed 3.
                for (long long i = n - 1; i > 0; --i) o[i] = op(in[i], in[i - 1]);
                // The first item has no predecessor and is copied. An empty range has no first
                // item, hence the test.
                if (n > 0) o[0] = in[0];
            },
            exec.unwrap(first), exec.unwrap(out));
        exec.finish();
    });
    return out + n;
}
template <class P, class In, class Out>
Out adjacent_difference(const execution_policy<P>& policy, In first, In last, Out out)
{
    return thrust::adjacent_difference(policy, first, last, out, thrust::minus<>{});
}
template <class In, class Out, class = stand_in::not_policy<In>>
Out adjacent_difference(In first, In last, Out out)
{
    return thrust::adjacent_difference(stand_in::select(first, out), first, last, out, thrust::minus<>{});
}
template <class In, class Out, class Op, class = stand_in::not_policy<In>>
Out adjacent_difference(In first, In last, Out out, Op op)
{
    return thrust::adjacent_difference(stand_in::select(first, out), first, last, out, op);
}

template <class P, class It>
void reverse(const execution_policy<P>& policy, It first, It last)
{
    using V = iterator_value_t<It>;
    const long long n = last - first;
    stand_in::dispatch(policy, "reverse", [&](auto exec) {
        exec.single(
            [n](auto it) {
                // The indices meet in the middle: for five items the pairs (0, 4) and (1, 3) are
                // exchanged and item 2 stays. For an empty range j is -1 and the loop does not
                // start.
                for (long long i = 0, j = n - 1; i < j; ++i, --j) {
                    // The items are held as V, not as auto. For a zip the reference is a tuple of
                    // references, and a copy of that would change along with the item it refers
                    // to.
                    V a = it[i];
                    it[i] = V(it[j]);
                    it[j] = a;
                }
            },
            exec.unwrap(first));
        exec.finish();
    });
}
template <class It, class = stand_in::not_policy<It>>
void reverse(It first, It last)
{
    thrust::reverse(stand_in::select(first), first, last);
}

// --- reductions ------------------------------------------------------------------

// The sum accumulates in the type of op(init, item), as CUB's does, and is
// converted to T at the end.
template <class P, class It, class T, class Op>
T reduce(const execution_policy<P>& policy, It first, It last, T init, Op op)
{
    using Acc = std::decay_t<std::invoke_result_t<Op&, T, iterator_value_t<It>>>;
    const long long n = last - first;
    return stand_in::dispatch(policy, "reduce", [&](auto exec) -> T {
        // The host's path folds from init item by item and needs no scratch. The two paths agree
        // for an op that is associative; for floating-point sums they can differ in the last bits.
        if constexpr (!stand_in::is_device_execution<decltype(exec)>) {
            Acc total = Acc(init);
            for (long long i = 0; i < n; ++i) total = Acc(op(total, first[i]));
            return T(total);
        } else {
            // One slot per chunk, so the blocks write to different items and need no lock.
            stand_in::scratch<Acc> partials(stand_in::chunks_of(n));
            exec.chunks(
                n,
                [op, partials](long long b, long long e, auto in) mutable {
                    // A chunk starts from its first item and not from init, or init would enter
                    // once per chunk. on_device::chunks launches blocks for non-empty ranges
                    // alone, so in[b] exists.
                    Acc total = Acc(in[b]);
                    for (++b; b < e; ++b) total = Acc(op(total, in[b]));
                    // After the loop b equals the chunk's end, so b - 1 is its last index and the
                    // division gives the chunk's number: with chunks of 65536, the end 131072
                    // gives 131071 / 65536 = 1. Dividing b itself would point to the next slot.
                    partials.get()[(b - 1) / stand_in::kChunk] = total;
                },
                exec.unwrap(first));
            // Has to come before the partials are read, and applies to par_nosync as well, since
            // the result is a value.
            exec.sync();
            Acc total = Acc(init);
            // init enters here, once, ahead of the first chunk. For an empty range the loop does
            // not run and the result is init converted to the accumulator's type and back.
            for (long long c = 0; c < stand_in::chunks_of(n); ++c) total = Acc(op(total, partials.get()[c]));
            return T(total);
        }
    });
}
template <class P, class It, class T>
T reduce(const execution_policy<P>& policy, It first, It last, T init)
{
    return thrust::reduce(policy, first, last, init, thrust::plus<>{});
}
template <class P, class It>
iterator_value_t<It> reduce(const execution_policy<P>& policy, It first, It last)
{
    // The sum starts from the value type's zero, so the accumulation follows plus on that type:
    // shorts are added as int and cut to short at the end.
    return thrust::reduce(policy, first, last, iterator_value_t<It>(0), thrust::plus<>{});
}
template <class It, class = stand_in::not_policy<It>>
iterator_value_t<It> reduce(It first, It last)
{
    return thrust::reduce(stand_in::select(first), first, last);
}
template <class It, class T, class = stand_in::not_policy<It>>
T reduce(It first, It last, T init)
{
    return thrust::reduce(stand_in::select(first), first, last, init, thrust::plus<>{});
}
template <class It, class T, class Op, class = stand_in::not_policy<It>>
T reduce(It first, It last, T init, Op op)
{
    return thrust::reduce(stand_in::select(first), first, last, init, op);
}

template <class P, class It, class F, class T, class Op>
T transform_reduce(const execution_policy<P>& policy, It first, It last, F f, T init, Op op)
{
    // The function is applied while reducing, by way of an iterator, so no buffer of transformed
    // items is needed. The reduction's type rules then apply to what f returns.
    return thrust::reduce(policy, make_transform_iterator(first, f), make_transform_iterator(last, f), init, op);
}
template <class It, class F, class T, class Op, class = stand_in::not_policy<It>>
T transform_reduce(It first, It last, F f, T init, Op op)
{
    return thrust::transform_reduce(stand_in::select(first), first, last, f, init, op);
}

namespace stand_in {
// Applies a binary function to a zipped pair.
template <class F>
struct on_pair {
    // Lets algorithms over one range take a function of two arguments: a zip delivers both items
    // as a tuple and this spreads them. inner_product, equal, mismatch and is_sorted are built
    // this way.
    F f;
    template <class Tuple>
    auto operator()(const Tuple& t) const
    {
        return f(std::get<0>(t), std::get<1>(t));
    }
};
}  // namespace stand_in

template <class P, class It1, class It2, class T, class Op1, class Op2>
T inner_product(const execution_policy<P>& policy, It1 first1, It1 last1, It2 first2, T init, Op1 reduce_op, Op2 product)
{
    const auto zip = make_zip_iterator(std::make_tuple(first1, first2));
    // The length comes from the first range. Each pair goes through product and the results
    // through reduce_op, starting from init: {1, 2} and {3, 4} with init 10 give 10 + 3 + 8 = 21.
    return thrust::transform_reduce(policy, zip, zip + (last1 - first1), stand_in::on_pair<Op2>{product}, init, reduce_op);
}
template <class P, class It1, class It2, class T>
T inner_product(const execution_policy<P>& policy, It1 first1, It1 last1, It2 first2, T init)
{
    return thrust::inner_product(policy, first1, last1, first2, init, thrust::plus<>{}, thrust::multiplies<>{});
}
template <class It1, class It2, class T, class = stand_in::not_policy<It1>>
T inner_product(It1 first1, It1 last1, It2 first2, T init)
{
    return thrust::inner_product(stand_in::select(first1, first2), first1, last1, first2, init);
}
template <class It1, class It2, class T, class Op1, class Op2, class = stand_in::not_policy<It1>>
T inner_product(It1 first1, It1 last1, It2 first2, T init, Op1 reduce_op, Op2 product)
{
    return thrust::inner_product(stand_in::select(first1, first2), first1, last1, first2, init, reduce_op, product);
}

template <class P, class It, class Pred>
typename std::iterator_traits<It>::difference_type count_if(const execution_policy<P>& policy, It first, It last, Pred pred)
{
    using Difference = typename std::iterator_traits<It>::difference_type;
    // Each item becomes 1 or 0 and the ones are summed in the iterator's difference type. The
    // inner bool() makes a predicate that returns some other non-zero number count as 1.
    return thrust::transform_reduce(policy, first, last, [pred](const auto& x) { return Difference(bool(pred(x))); }, Difference(0),
                                    thrust::plus<Difference>{});
}
template <class P, class It, class T>
typename std::iterator_traits<It>::difference_type count(const execution_policy<P>& policy, It first, It last, const T& value)
{
    return thrust::count_if(policy, first, last, [value](const auto& x) { return bool(x == value); });
}
template <class It, class Pred, class = stand_in::not_policy<It>>
typename std::iterator_traits<It>::difference_type count_if(It first, It last, Pred pred)
{
    return thrust::count_if(stand_in::select(first), first, last, pred);
}
template <class It, class T, class = stand_in::not_policy<It>>
typename std::iterator_traits<It>::difference_type count(It first, It last, const T& value)
{
    return thrust::count(stand_in::select(first), first, last, value);
}

namespace stand_in {
// The position of the first item for which `better(item, best)` holds
// against every earlier one: min_element with comp, max_element with comp
// reversed, find_if with a predicate that ignores best.
template <class P, class It, class Better>
long long first_best(const execution_policy<P>& policy, const char* name, It first, It last, Better better)
{
    const long long n = last - first;
    // Returns 0 for an empty range, so that callers get first + 0, which equals last. No item may
    // be read in that case.
    if (n <= 0) return 0;
    return dispatch(policy, name, [&](auto exec) -> long long {
        // The sequential execution passes the range as a single chunk and fills slot 0 alone,
        // while the array has a slot for each chunk. The others keep the 0 they were created with,
        // which the final loop tolerates.
        scratch<long long> positions(chunks_of(n));
        exec.chunks(
            n,
            [better, positions](long long b, long long e, auto in) mutable {
                long long best = b;
                for (long long i = b + 1; i < e; ++i)
                    if (better(in[i], in[best])) best = i;
                positions.get()[b / kChunk] = best;
            },
            exec.unwrap(first));
        exec.sync();
        using V = iterator_value_t<It>;
        long long best = positions.get()[0];
        // Chunks are visited in order and need to be strictly better to win, which keeps the first
        // of equals over the whole range. A slot left at 0 by the sequential execution stands for
        // item 0, which the best found is already at least as good as, so it changes nothing.
        for (long long c = 1; c < chunks_of(n); ++c) {
            // Copies the items to the host as values before comparing. With a device_ptr each is a
            // copy through the runtime, two for each chunk after the first.
            const V candidate = first[positions.get()[c]], current = first[best];
            if (better(candidate, current)) best = positions.get()[c];
        }
        return best;
    });
}
}  // namespace stand_in

template <class P, class It, class Comp>
It min_element(const execution_policy<P>& policy, It first, It last, Comp comp)
{
    return first + stand_in::first_best(policy, "min_element", first, last, [comp](const auto& a, const auto& b) { return bool(comp(a, b)); });
}
template <class P, class It, class Comp>
It max_element(const execution_policy<P>& policy, It first, It last, Comp comp)
{
    // The arguments of comp are swapped: a is better when the best so far is less than a. Equal
    // items do not replace it, so the first greatest is returned.
    return first + stand_in::first_best(policy, "max_element", first, last, [comp](const auto& a, const auto& b) { return bool(comp(b, a)); });
}
template <class P, class It>
It min_element(const execution_policy<P>& policy, It first, It last)
{
    return thrust::min_element(policy, first, last, thrust::less<>{});
}
template <class P, class It>
It max_element(const execution_policy<P>& policy, It first, It last)
{
    return thrust::max_element(policy, first, last, thrust::less<>{});
}
// The first least and the first greatest item.
template <class P, class It, class Comp>
pair<It, It> minmax_element(const execution_policy<P>& policy, It first, It last, Comp comp)
{
    // Two passes over the range, one for each end, so comp is called about twice as often as for
    // one of them.
    return {thrust::min_element(policy, first, last, comp), thrust::max_element(policy, first, last, comp)};
}
template <class P, class It>
pair<It, It> minmax_element(const execution_policy<P>& policy, It first, It last)
{
    return thrust::minmax_element(policy, first, last, thrust::less<>{});
}
template <class It, class = stand_in::not_policy<It>>
It min_element(It first, It last)
{
    return thrust::min_element(stand_in::select(first), first, last);
}
template <class It, class Comp, class = stand_in::not_policy<It>>
It min_element(It first, It last, Comp comp)
{
    return thrust::min_element(stand_in::select(first), first, last, comp);
}
template <class It, class = stand_in::not_policy<It>>
It max_element(It first, It last)
{
    return thrust::max_element(stand_in::select(first), first, last);
}
template <class It, class Comp, class = stand_in::not_policy<It>>
It max_element(It first, It last, Comp comp)
{
    return thrust::max_element(stand_in::select(first), first, last, comp);
}
template <class It, class = stand_in::not_policy<It>>
pair<It, It> minmax_element(It first, It last)
{
    return thrust::minmax_element(stand_in::select(first), first, last);
}
template <class It, class Comp, class = stand_in::not_policy<It>>
pair<It, It> minmax_element(It first, It last, Comp comp)
{
    return thrust::minmax_element(stand_in::select(first), first, last, comp);
}

template <class P, class It, class Pred>
It find_if(const execution_policy<P>& policy, It first, It last, Pred pred)
{
    // A found item is better than one not found; of two found, the first.
    const auto better = [pred](const auto& a, const auto& b) { return bool(pred(a)) && !bool(pred(b)); };
    It found = first + stand_in::first_best(policy, "find_if", first, last, better);
    // If nothing passes, first_best still returns a position, the first item's, so the item is
    // tested once more. The comparison with last comes first because for an empty range there is
    // nothing to dereference.
    return found != last && bool(pred(*found)) ? found : last;
}
template <class P, class It, class Pred>
It find_if_not(const execution_policy<P>& policy, It first, It last, Pred pred)
{
    return thrust::find_if(policy, first, last, [pred](const auto& x) { return !bool(pred(x)); });
}
template <class P, class It, class T>
It find(const execution_policy<P>& policy, It first, It last, const T& value)
{
    return thrust::find_if(policy, first, last, [value](const auto& x) { return bool(x == value); });
}
template <class It, class Pred, class = stand_in::not_policy<It>>
It find_if(It first, It last, Pred pred)
{
    return thrust::find_if(stand_in::select(first), first, last, pred);
}
template <class It, class Pred, class = stand_in::not_policy<It>>
It find_if_not(It first, It last, Pred pred)
{
    return thrust::find_if_not(stand_in::select(first), first, last, pred);
}
template <class It, class T, class = stand_in::not_policy<It>>
It find(It first, It last, const T& value)
{
    return thrust::find(stand_in::select(first), first, last, value);
}

template <class P, class It, class Pred>
bool any_of(const execution_policy<P>& policy, It first, It last, Pred pred)
{
    // The search looks at the whole range and does not stop at the first hit, so an early match
    // saves no time. For an empty range the result is false.
    return thrust::find_if(policy, first, last, pred) != last;
}
template <class P, class It, class Pred>
bool all_of(const execution_policy<P>& policy, It first, It last, Pred pred)
{
    // True when no item fails. An empty range has none that fails, so the result is true.
    return thrust::find_if_not(policy, first, last, pred) == last;
}
template <class P, class It, class Pred>
bool none_of(const execution_policy<P>& policy, It first, It last, Pred pred)
{
    return !thrust::any_of(policy, first, last, pred);
}
template <class It, class Pred, class = stand_in::not_policy<It>>
bool any_of(It first, It last, Pred pred)
{
    return thrust::any_of(stand_in::select(first), first, last, pred);
}
template <class It, class Pred, class = stand_in::not_policy<It>>
bool all_of(It first, It last, Pred pred)
{
    return thrust::all_of(stand_in::select(first), first, last, pred);
}
template <class It, class Pred, class = stand_in::not_policy<It>>
bool none_of(It first, It last, Pred pred)
{
    return thrust::none_of(stand_in::select(first), first, last, pred);
}

template <class P, class It1, class It2, class Pred>
bool equal(const execution_policy<P>& policy, It1 first1, It1 last1, It2 first2, Pred pred)
{
    const auto zip = make_zip_iterator(std::make_tuple(first1, first2));
    // Compares as many pairs as the first range has items. The second range must be at least that
    // long, and items beyond that length are not looked at.
    return thrust::all_of(policy, zip, zip + (last1 - first1), stand_in::on_pair<Pred>{pred});
}
template <class P, class It1, class It2>
bool equal(const execution_policy<P>& policy, It1 first1, It1 last1, It2 first2)
{
    return thrust::equal(policy, first1, last1, first2, thrust::equal_to<>{});
}
template <class It1, class It2, class = stand_in::not_policy<It1>>
bool equal(It1 first1, It1 last1, It2 first2)
{
    return thrust::equal(stand_in::select(first1, first2), first1, last1, first2);
}
template <class It1, class It2, class Pred, class = stand_in::not_policy<It1>>
bool equal(It1 first1, It1 last1, It2 first2, Pred pred)
{
    return thrust::equal(stand_in::select(first1, first2), first1, last1, first2, pred);
}

// --- scans -----------------------------------------------------------------------

namespace stand_in {

// out[i] = op(... op(seed, in[0]) ..., in[i]) (the seed left out when not
// seeded); exclusive outputs are shifted by one, out[0] the seed.
template <class Acc, class P, class In, class Out, class Op>
Out scan(const execution_policy<P>& policy, const char* name, In first, In last, Out out, Op op, bool seeded, Acc seed, bool inclusive)
{
    const long long n = last - first;
    dispatch(policy, name, [&](auto exec) {
        // Scans [b, e) from `carry` (from in[b] when not carried).
        auto scan_range = [op, inclusive](long long b, long long e, auto in, auto o, bool carried, Acc carry) mutable {
            Acc acc = carry;
            for (long long i = b; i < e; ++i) {
                // The item is read before the output is written, so the scan may run in place.
                const Acc x = Acc(in[i]);
                if (inclusive) {
                    // The first item is taken as it is when nothing precedes it, otherwise it is
                    // combined on the right, so an op that is not commutative sees the items in
                    // their order.
                    acc = carried || i > b ? Acc(op(acc, x)) : x;
                    o[i] = acc;
                } else {
                    // The exclusive form writes the total so far and then adds the item, so item i
                    // is left out of out[i]. The last total is computed and not written anywhere.
                    o[i] = acc;
                    acc = Acc(op(acc, x));
                }
            }
        };
        if constexpr (!is_device_execution<decltype(exec)>) {
            // One pass over the range. Capturing by reference is fine here because the sequential
            // execution calls the body before it returns; the device's bodies below capture by
            // value.
            exec.chunks(n, [&](long long b, long long e, auto in, auto o) { scan_range(b, e, in, o, seeded, seed); }, first, out);
        } else {
            const long long count = chunks_of(n);
            scratch<Acc> totals(count);
            scratch<Acc> prefixes(count);
            // First of three kernels. In a scan of {1, 2, 3, 4, 5} with plus and, for
            // illustration, chunks of two, the totals are 3, 7 and 5. They run one after another
            // because they are queued on one stream.
            exec.chunks(
                n,
                [op, totals](long long b, long long e, auto in) mutable {
                    Acc total = Acc(in[b]);
                    for (long long i = b + 1; i < e; ++i) total = Acc(op(total, Acc(in[i])));
                    totals.get()[b / kChunk] = total;
                },
                exec.unwrap(first));
            // Turns totals into the value each chunk starts from. Totals 3, 7, 5 give the prefixes
            // 3 and 10 for the second and third chunk when unseeded, and 10, 13 and 20 when seeded
            // with 10.
            exec.single(
                [op, totals, prefixes, count, seeded, seed]() mutable {
                    Acc acc = seed;
                    for (long long c = 0; c < count; ++c) {
                        prefixes.get()[c] = acc;
                        // Without a seed the first chunk's total starts the running value, and
                        // prefix 0 is a filler that no chunk reads as a carry.
                        acc = seeded || c > 0 ? Acc(op(acc, totals.get()[c])) : totals.get()[c];
                    }
                });
            // Now that each chunk knows its start, the chunks are independent. From prefixes 3 and
            // 10 the example's chunks write {1, 3}, {6, 10} and {15}. The input is read here a
            // second time, so in place it works because the first kernel has finished before this
            // one writes.
            exec.chunks(
                n,
                [scan_range, prefixes, seeded](long long b, long long e, auto in, auto o) mutable {
                    const long long c = b / kChunk;
                    // The first chunk is carried when there is a seed, later ones in any case.
                    scan_range(b, e, in, o, seeded || c > 0, prefixes.get()[c]);
                },
                exec.unwrap(first), exec.unwrap(out));
        }
        exec.finish();
    });
    return out + n;
}

}  // namespace stand_in

template <class P, class In, class Out, class Op>
Out inclusive_scan(const execution_policy<P>& policy, In first, In last, Out out, Op op)
{
    using V = iterator_value_t<In>;
    using Acc = std::decay_t<std::invoke_result_t<Op&, V, V>>;
    // Acc{} fills the seed parameter, which an unseeded scan does not combine with an item.
    return stand_in::scan<Acc>(policy, "inclusive_scan", first, last, out, op, false, Acc{}, true);
}
template <class P, class In, class Out>
Out inclusive_scan(const execution_policy<P>& policy, In first, In last, Out out)
{
    return thrust::inclusive_scan(policy, first, last, out, thrust::plus<>{});
}
template <class P, class In, class Out, class T, class Op>
Out exclusive_scan(const execution_policy<P>& policy, In first, In last, Out out, T init, Op op)
{
    using Acc = std::decay_t<std::invoke_result_t<Op&, T, iterator_value_t<In>>>;
    // The type of init takes part in the accumulator's type, so an int init with float items still
    // accumulates in float.
    return stand_in::scan<Acc>(policy, "exclusive_scan", first, last, out, op, true, Acc(init), false);
}
template <class P, class In, class Out, class T>
Out exclusive_scan(const execution_policy<P>& policy, In first, In last, Out out, T init)
{
    return thrust::exclusive_scan(policy, first, last, out, init, thrust::plus<>{});
}
template <class P, class In, class Out>
Out exclusive_scan(const execution_policy<P>& policy, In first, In last, Out out)
{
    return thrust::exclusive_scan(policy, first, last, out, iterator_value_t<In>(0), thrust::plus<>{});
}
template <class In, class Out, class = stand_in::not_policy<In>>
Out inclusive_scan(In first, In last, Out out)
{
    return thrust::inclusive_scan(stand_in::select(first, out), first, last, out);
}
template <class In, class Out, class Op, class = stand_in::not_policy<In>>
Out inclusive_scan(In first, In last, Out out, Op op)
{
    return thrust::inclusive_scan(stand_in::select(first, out), first, last, out, op);
}
template <class In, class Out, class = stand_in::not_policy<In>>
Out exclusive_scan(In first, In last, Out out)
{
    return thrust::exclusive_scan(stand_in::select(first, out), first, last, out);
}
template <class In, class Out, class T, class = stand_in::not_policy<In>>
Out exclusive_scan(In first, In last, Out out, T init)
{
    return thrust::exclusive_scan(stand_in::select(first, out), first, last, out, init);
}
template <class In, class Out, class T, class Op, class = stand_in::not_policy<In>>
Out exclusive_scan(In first, In last, Out out, T init, Op op)
{
    return thrust::exclusive_scan(stand_in::select(first, out), first, last, out, init, op);
}

template <class P, class In, class Out, class F, class Op>
Out transform_inclusive_scan(const execution_policy<P>& policy, In first, In last, Out out, F f, Op op)
{
    using V = stand_in::transformed_t<F, In>;
    using Acc = std::decay_t<std::invoke_result_t<Op&, V, V>>;
    // On the device f is called twice for each item, once for the chunks' totals and once for the
    // outputs. It should therefore return the same result for the same item.
    return stand_in::scan<Acc>(policy, "transform_inclusive_scan", make_transform_iterator(first, f), make_transform_iterator(last, f), out,
                               op, false, Acc{}, true);
}
template <class P, class In, class Out, class F, class T, class Op>
Out transform_exclusive_scan(const execution_policy<P>& policy, In first, In last, Out out, F f, T init, Op op)
{
    using Acc = std::decay_t<std::invoke_result_t<Op&, T, stand_in::transformed_t<F, In>>>;
    return stand_in::scan<Acc>(policy, "transform_exclusive_scan", make_transform_iterator(first, f), make_transform_iterator(last, f),
                               out, op, true, Acc(init), false);
}
template <class In, class Out, class F, class Op, class = stand_in::not_policy<In>>
Out transform_inclusive_scan(In first, In last, Out out, F f, Op op)
{
    return thrust::transform_inclusive_scan(stand_in::select(first, out), first, last, out, f, op);
}
template <class In, class Out, class F, class T, class Op, class = stand_in::not_policy<In>>
Out transform_exclusive_scan(In first, In last, Out out, F f, T init, Op op)
{
    return thrust::transform_exclusive_scan(stand_in::select(first, out), first, last, out, f, init, op);
}

// --- keyed reductions and scans, selections, sorts: on one host thread ---------------

namespace stand_in {

// Runs body(its...) as one kernel and waits: the algorithms whose result
// (an end, a count) the caller needs at once.
template <class P, class Body, class... Its>
void in_order(const execution_policy<P>& policy, const char* name, Body body, Its... its)
{
    // The bodies passed here store their result through a pointer to a local variable of the
    // caller. The wait below is what makes that valid: without it the caller could read the
    // variable too early, or return and leave the kernel writing to a dead one.
    dispatch(policy, name, [&](auto exec) {
        exec.single(body, exec.unwrap(its)...);
        // sync() and not finish(), so par_nosync waits here as well.
        exec.sync();
    });
}

}  // namespace stand_in

// Segments' scans: a segment is a run of keys equal by pred; each starts
// afresh (from init for the exclusive one).
template <class P, class KeyIt, class ValueIt, class Out, class Pred, class Op>
Out inclusive_scan_by_key(const execution_policy<P>& policy, KeyIt keys_first, KeyIt keys_last, ValueIt values, Out out, Pred pred, Op op)
{
    using V = iterator_value_t<ValueIt>;
    using Acc = std::decay_t<std::invoke_result_t<Op&, V, V>>;
    const long long n = keys_last - keys_first;
    stand_in::dispatch(policy, "inclusive_scan_by_key", [&](auto exec) {
        exec.single(
            [n, pred, op](auto keys, auto v, auto o) mutable {
                Acc acc{};
                for (long long i = 0; i < n; ++i) {
                    // Neighbouring keys are compared, so a key that comes back after another one
                    // starts a new segment. Keys {1, 1, 2, 2} with values {1, 2, 3, 4} give {1, 3,
                    // 3, 7}.
                    acc = i > 0 && bool(pred(keys[i - 1], keys[i])) ? Acc(op(acc, Acc(v[i]))) : Acc(v[i]);
                    // v[i] has been read by now, so out may be the values. It may not be the keys,
                    // because the next step still reads keys[i].
                    o[i] = acc;
                }
            },
            exec.unwrap(keys_first), exec.unwrap(values), exec.unwrap(out));
        exec.finish();
    });
    return out + n;
}
template <class P, class KeyIt, class ValueIt, class Out>
Out inclusive_scan_by_key(const execution_policy<P>& policy, KeyIt keys_first, KeyIt keys_last, ValueIt values, Out out)
{
    return thrust::inclusive_scan_by_key(policy, keys_first, keys_last, values, out, thrust::equal_to<>{}, thrust::plus<>{});
}
template <class P, class KeyIt, class ValueIt, class Out, class T, class Pred, class Op>
Out exclusive_scan_by_key(const execution_policy<P>& policy, KeyIt keys_first, KeyIt keys_last, ValueIt values, Out out, T init, Pred pred,
                          Op op)
{
    const long long n = keys_last - keys_first;
    stand_in::dispatch(policy, "exclusive_scan_by_key", [&](auto exec) {
        exec.single(
            [n, init, pred, op](auto keys, auto v, auto o) mutable {
                using Acc = std::decay_t<std::invoke_result_t<Op&, T, iterator_value_t<ValueIt>>>;
                Acc acc = Acc(init);
                for (long long i = 0; i < n; ++i) {
                    // A change of key restarts the total from init. Keys {1, 1, 2, 2}, values {1,
                    // 2, 3, 4} and init 0 give {0, 1, 0, 3}.
                    if (i > 0 && !bool(pred(keys[i - 1], keys[i]))) acc = Acc(init);
                    // Taken as a copy before o[i] is written, which allows the output to replace
                    // the values.
                    const iterator_value_t<ValueIt> x = v[i];
                    o[i] = acc;
                    acc = Acc(op(acc, x));
                }
            },
            exec.unwrap(keys_first), exec.unwrap(values), exec.unwrap(out));
        exec.finish();
    });
    return out + n;
}
template <class P, class KeyIt, class ValueIt, class Out, class T>
Out exclusive_scan_by_key(const execution_policy<P>& policy, KeyIt keys_first, KeyIt keys_last, ValueIt values, Out out, T init)
{
    return thrust::exclusive_scan_by_key(policy, keys_first, keys_last, values, out, init, thrust::equal_to<>{}, thrust::plus<>{});
}
template <class P, class KeyIt, class ValueIt, class Out>
Out exclusive_scan_by_key(const execution_policy<P>& policy, KeyIt keys_first, KeyIt keys_last, ValueIt values, Out out)
{
    return thrust::exclusive_scan_by_key(policy, keys_first, keys_last, values, out, iterator_value_t<ValueIt>(0));
}
template <class KeyIt, class ValueIt, class Out, class = stand_in::not_policy<KeyIt>>
Out inclusive_scan_by_key(KeyIt keys_first, KeyIt keys_last, ValueIt values, Out out)
{
    return thrust::inclusive_scan_by_key(stand_in::select(keys_first, values, out), keys_first, keys_last, values, out);
}
template <class KeyIt, class ValueIt, class Out, class Pred, class Op, class = stand_in::not_policy<KeyIt>>
Out inclusive_scan_by_key(KeyIt keys_first, KeyIt keys_last, ValueIt values, Out out, Pred pred, Op op)
{
    return thrust::inclusive_scan_by_key(stand_in::select(keys_first, values, out), keys_first, keys_last, values, out, pred, op);
}
template <class KeyIt, class ValueIt, class Out, class = stand_in::not_policy<KeyIt>>
Out exclusive_scan_by_key(KeyIt keys_first, KeyIt keys_last, ValueIt values, Out out)
{
    return thrust::exclusive_scan_by_key(stand_in::select(keys_first, values, out), keys_first, keys_last, values, out);
}
template <class KeyIt, class ValueIt, class Out, class T, class = stand_in::not_policy<KeyIt>>
Out exclusive_scan_by_key(KeyIt keys_first, KeyIt keys_last, ValueIt values, Out out, T init)
{
    return thrust::exclusive_scan_by_key(stand_in::select(keys_first, values, out), keys_first, keys_last, values, out, init);
}
template <class KeyIt, class ValueIt, class Out, class T, class Pred, class Op, class = stand_in::not_policy<KeyIt>>
Out exclusive_scan_by_key(KeyIt keys_first, KeyIt keys_last, ValueIt values, Out out, T init, Pred pred, Op op)
{
    return thrust::exclusive_scan_by_key(stand_in::select(keys_first, values, out), keys_first, keys_last, values, out, init, pred, op);
}

// Each run of keys equal by pred gives its first key and its values
// combined in order.
template <class P, class KeyIt, class ValueIt, class KeyOut, class ValueOut, class Pred, class Op>
pair<KeyOut, ValueOut> reduce_by_key(const execution_policy<P>& policy, KeyIt keys_first, KeyIt keys_last, ValueIt values,
                                     KeyOut keys_out, ValueOut values_out, Pred pred, Op op)
{
    using V = iterator_value_t<ValueIt>;
    using Acc = std::decay_t<std::invoke_result_t<Op&, V, V>>;
    const long long n = keys_last - keys_first;
    long long runs = 0;
    // The number of runs is known only when the loop has finished, hence the waiting form and the
    // pointer to runs.
    stand_in::in_order(
        policy, "reduce_by_key",
        [n, pred, op, runs_out = &runs](auto keys, auto v, auto ko, auto vo) mutable {
            long long r = 0;
            // The loop has no increment of its own: i jumps to the start of the next run at the
            // end of the body.
            for (long long i = 0; i < n;) {
                long long j = i + 1;
                Acc acc = Acc(v[i]);
                // Compares neighbours rather than the run's first key with the rest, which matters
                // for a pred that is not transitive. Keys {1, 1, 2} with values {3, 4, 5} give the
                // keys {1, 2} and the values {7, 5}.
                for (; j < n && bool(pred(keys[j - 1], keys[j])); ++j) acc = Acc(op(acc, Acc(v[j])));
                // Written after the run has been read. r does not exceed i, so writing over the
                // inputs touches items that are no longer needed.
                ko[r] = keys[i];
                vo[r] = acc;
                ++r;
                i = j;
            }
            *runs_out = r;
        },
        keys_first, values, keys_out, values_out);
    // The outputs must have room for as many runs as there are; at worst that is one for each key.
    return {keys_out + runs, values_out + runs};
}
template <class P, class KeyIt, class ValueIt, class KeyOut, class ValueOut, class Pred>
pair<KeyOut, ValueOut> reduce_by_key(const execution_policy<P>& policy, KeyIt keys_first, KeyIt keys_last, ValueIt values,
                                     KeyOut keys_out, ValueOut values_out, Pred pred)
{
    return thrust::reduce_by_key(policy, keys_first, keys_last, values, keys_out, values_out, pred, thrust::plus<>{});
}
template <class P, class KeyIt, class ValueIt, class KeyOut, class ValueOut>
pair<KeyOut, ValueOut> reduce_by_key(const execution_policy<P>& policy, KeyIt keys_first, KeyIt keys_last, ValueIt values,
                                     KeyOut keys_out, ValueOut values_out)
{
    return thrust::reduce_by_key(policy, keys_first, keys_last, values, keys_out, values_out, thrust::equal_to<>{}, thrust::plus<>{});
}
template <class KeyIt, class ValueIt, class KeyOut, class ValueOut, class = stand_in::not_policy<KeyIt>>
pair<KeyOut, ValueOut> reduce_by_key(KeyIt keys_first, KeyIt keys_last, ValueIt values, KeyOut keys_out, ValueOut values_out)
{
    return thrust::reduce_by_key(stand_in::select(keys_first, values, keys_out, values_out), keys_first, keys_last, values, keys_out,
                                 values_out);
}
template <class KeyIt, class ValueIt, class KeyOut, class ValueOut, class Pred, class = stand_in::not_policy<KeyIt>>
pair<KeyOut, ValueOut> reduce_by_key(KeyIt keys_first, KeyIt keys_last, ValueIt values, KeyOut keys_out, ValueOut values_out, Pred pred)
{
    return thrust::reduce_by_key(stand_in::select(keys_first, values, keys_out, values_out), keys_first, keys_last, values, keys_out,
                                 values_out, pred);
}
template <class KeyIt, class ValueIt, class KeyOut, class ValueOut, class Pred, class Op, class = stand_in::not_policy<KeyIt>>
pair<KeyOut, ValueOut> reduce_by_key(KeyIt keys_first, KeyIt keys_last, ValueIt values, KeyOut keys_out, ValueOut values_out, Pred pred,
                                     Op op)
{
    return thrust::reduce_by_key(stand_in::select(keys_first, values, keys_out, values_out), keys_first, keys_last, values, keys_out,
                                 values_out, pred, op);
}

namespace stand_in {

// Copies the items whose stencil passes `keep`, in order, to out (in place
// when out is in); returns how many.
template <class P, class In, class Stencil, class Out, class Keep>
long long select_items(const execution_policy<P>& policy, const char* name, In first, In last, Stencil stencil, Out out, Keep keep)
{
    // The length comes from the input; the stencil must be as long. The output needs room for the
    // items that pass, which may be all n.
    const long long n = last - first;
    long long kept = 0;
    in_order(
        policy, name,
        [n, keep, kept_out = &kept](auto in, auto s, auto o) mutable {
            long long k = 0;
            for (long long i = 0; i < n; ++i)
                if (bool(keep(s[i]))) o[k++] = iterator_value_t<decltype(in)>(in[i]);
            *kept_out = k;
        },
        first, stencil, out);
    return kept;
}

// The items i > 0 kept by unique: !pred(in[i - 1], in[i]). Keys and values
// move together; values may be a discard or a null marker.
template <class P, class KeyIt, class ValueIt, class KeyOut, class ValueOut, class Pred>
long long unique_items(const execution_policy<P>& policy, const char* name, KeyIt keys, long long n, ValueIt values, KeyOut keys_out,
                       ValueOut values_out, Pred pred)
{
    // The body reads k[0] without a test, so an empty range must not reach it.
    if (n <= 0) return 0;
    long long kept = 0;
    in_order(
        policy, name,
        [n, pred, kept_out = &kept](auto k, auto v, auto ko, auto vo) mutable {
            using Key = iterator_value_t<decltype(k)>;
            // A copy, because in place the key before the current one may have been overwritten by
            // the time it is compared.
            Key previous = k[0];
            ko[0] = previous;
            // nullptr as the values means that there are none; the type is tested at compile time,
            // so no code for values is generated.
            if constexpr (!std::is_same_v<decltype(v), std::nullptr_t>) vo[0] = iterator_value_t<decltype(v)>(v[0]);
            long long r = 1;
            for (long long i = 1; i < n; ++i) {
                Key current = k[i];
                // Compares with the previous input key, not with the last one kept. With a pred
                // that calls numbers equal when they differ by at most 1, {1, 2, 3} keeps just the
                // 1, although 3 and 1 differ by 2.
                if (!bool(pred(previous, current))) {
                    // The value uses r before the key's statement increments it, so the two land
                    // at the same position. Swapping these statements would shift the values by
                    // one.
                    if constexpr (!std::is_same_v<decltype(v), std::nullptr_t>) vo[r] = iterator_value_t<decltype(v)>(v[i]);
                    ko[r++] = current;
                }
                previous = current;
            }
            *kept_out = r;
        },
        keys, values, keys_out, values_out);
    return kept;
}

}  // namespace stand_in

template <class P, class In, class Out, class Pred>
Out copy_if(const execution_policy<P>& policy, In first, In last, Out out, Pred pred)
{
    // The input is its own stencil, so pred sees the items themselves.
    return out + stand_in::select_items(policy, "copy_if", first, last, first, out, pred);
}
template <class P, class In, class Stencil, class Out, class Pred>
Out copy_if(const execution_policy<P>& policy, In first, In last, Stencil stencil, Out out, Pred pred)
{
    return out + stand_in::select_items(policy, "copy_if", first, last, stencil, out, pred);
}
template <class In, class Out, class Pred, class = stand_in::not_policy<In>>
Out copy_if(In first, In last, Out out, Pred pred)
{
    return thrust::copy_if(stand_in::select(first, out), first, last, out, pred);
}
template <class In, class Stencil, class Out, class Pred, class = stand_in::not_policy<In>>
Out copy_if(In first, In last, Stencil stencil, Out out, Pred pred)
{
    return thrust::copy_if(stand_in::select(first, stencil, out), first, last, stencil, out, pred);
}

template <class P, class It, class Pred>
It remove_if(const execution_policy<P>& policy, It first, It last, Pred pred)
{
    // Removing is keeping what fails pred. The kept items move to the front and the length of the
    // range does not change: from {1, 2, 3, 4} with the even numbers removed, {1, 3} is followed
    // by leftovers, and the caller cuts them off with erase.
    return first + stand_in::select_items(policy, "remove_if", first, last, first, first, [pred](const auto& x) { return !bool(pred(x)); });
}
template <class P, class It, class Stencil, class Pred>
It remove_if(const execution_policy<P>& policy, It first, It last, Stencil stencil, Pred pred)
{
    // The stencil is read while the range is rewritten, so it should not overlap the range's
    // earlier part in a way that lets a write change a flag still to be read.
    return first + stand_in::select_items(policy, "remove_if", first, last, stencil, first, [pred](const auto& x) { return !bool(pred(x)); });
}
template <class P, class It, class T>
It remove(const execution_policy<P>& policy, It first, It last, const T& value)
{
    return thrust::remove_if(policy, first, last, [value](const auto& x) { return bool(x == value); });
}
template <class P, class In, class Out, class Pred>
Out remove_copy_if(const execution_policy<P>& policy, In first, In last, Out out, Pred pred)
{
    return thrust::copy_if(policy, first, last, out, [pred](const auto& x) { return !bool(pred(x)); });
}
template <class P, class In, class Out, class T>
Out remove_copy(const execution_policy<P>& policy, In first, In last, Out out, const T& value)
{
    return thrust::copy_if(policy, first, last, out, [value](const auto& x) { return !bool(x == value); });
}
template <class It, class Pred, class = stand_in::not_policy<It>>
It remove_if(It first, It last, Pred pred)
{
    return thrust::remove_if(stand_in::select(first), first, last, pred);
}
template <class It, class Stencil, class Pred, class = stand_in::not_policy<It>>
It remove_if(It first, It last, Stencil stencil, Pred pred)
{
    return thrust::remove_if(stand_in::select(first, stencil), first, last, stencil, pred);
}
template <class It, class T, class = stand_in::not_policy<It>>
It remove(It first, It last, const T& value)
{
    return thrust::remove(stand_in::select(first), first, last, value);
}
template <class In, class Out, class Pred, class = stand_in::not_policy<In>>
Out remove_copy_if(In first, In last, Out out, Pred pred)
{
    return thrust::remove_copy_if(stand_in::select(first, out), first, last, out, pred);
}
template <class In, class Out, class T, class = stand_in::not_policy<In>>
Out remove_copy(In first, In last, Out out, const T& value)
{
    return thrust::remove_copy(stand_in::select(first, out), first, last, out, value);
}

// The items that pass pred, in order, then the others, in order.
template <class P, class It, class Pred>
It stable_partition(const execution_policy<P>& policy, It first, It last, Pred pred)
{
    using V = iterator_value_t<It>;
    const long long n = last - first;
    long long passed = 0;
    stand_in::in_order(
        policy, "stable_partition",
        [n, pred, passed_out = &passed](auto it) mutable {
            // The items that fail wait here until it is known where they begin. The vector may
            // grow to the size of the range.
            std::vector<V> failed;
            long long k = 0;
            for (long long i = 0; i < n; ++i) {
                // Copied before the write below, which may land on this very position. With {1, 2,
                // 3, 4} and even numbers passing, 2 and 4 move to the front while 1 and 3 are set
                // aside, giving {2, 4, 1, 3}.
                V x = it[i];
                if (bool(pred(x)))
                    it[k++] = x;
                else
                    failed.push_back(x);
            }
            for (std::size_t j = 0; j < failed.size(); ++j) it[k + (long long)j] = failed[j];
            *passed_out = k;
        },
        first);
    return first + passed;
}
template <class P, class It, class Pred>
It partition(const execution_policy<P>& policy, It first, It last, Pred pred)
{
    // A partition need not keep the order, and the stable one satisfies it as well, so there is
    // one implementation.
    return thrust::stable_partition(policy, first, last, pred);
}
template <class It, class Pred, class = stand_in::not_policy<It>>
It stable_partition(It first, It last, Pred pred)
{
    return thrust::stable_partition(stand_in::select(first), first, last, pred);
}
template <class It, class Pred, class = stand_in::not_policy<It>>
It partition(It first, It last, Pred pred)
{
    return thrust::stable_partition(stand_in::select(first), first, last, pred);
}

template <class P, class It, class Pred>
It unique(const execution_policy<P>& policy, It first, It last, Pred pred)
{
    // In place: input and output are the same range. The items after the returned end are left as
    // they are, not cleared.
    return first + stand_in::unique_items(policy, "unique", first, last - first, nullptr, first, nullptr, pred);
}
template <class P, class It>
It unique(const execution_policy<P>& policy, It first, It last)
{
    return thrust::unique(policy, first, last, thrust::equal_to<>{});
}
template <class P, class In, class Out, class Pred>
Out unique_copy(const execution_policy<P>& policy, In first, In last, Out out, Pred pred)
{
    return out + stand_in::unique_items(policy, "unique_copy", first, last - first, nullptr, out, nullptr, pred);
}
template <class P, class In, class Out>
Out unique_copy(const execution_policy<P>& policy, In first, In last, Out out)
{
    return thrust::unique_copy(policy, first, last, out, thrust::equal_to<>{});
}
template <class P, class KeyIt, class ValueIt, class Pred>
pair<KeyIt, ValueIt> unique_by_key(const execution_policy<P>& policy, KeyIt keys_first, KeyIt keys_last, ValueIt values, Pred pred)
{
    // Keys and values are both rewritten in place. The keys decide what is kept, and from each run
    // the value of its first key survives.
    const long long kept = stand_in::unique_items(policy, "unique_by_key", keys_first, keys_last - keys_first, values, keys_first, values, pred);
    return {keys_first + kept, values + kept};
}
template <class P, class KeyIt, class ValueIt>
pair<KeyIt, ValueIt> unique_by_key(const execution_policy<P>& policy, KeyIt keys_first, KeyIt keys_last, ValueIt values)
{
    return thrust::unique_by_key(policy, keys_first, keys_last, values, thrust::equal_to<>{});
}
template <class P, class KeyIt, class ValueIt, class KeyOut, class ValueOut, class Pred>
pair<KeyOut, ValueOut> unique_by_key_copy(const execution_policy<P>& policy, KeyIt keys_first, KeyIt keys_last, ValueIt values,
                                          KeyOut keys_out, ValueOut values_out, Pred pred)
{
    const long long kept =
        stand_in::unique_items(policy, "unique_by_key_copy", keys_first, keys_last - keys_first, values, keys_out, values_out, pred);
    return {keys_out + kept, values_out + kept};
}
template <class P, class KeyIt, class ValueIt, class KeyOut, class ValueOut>
pair<KeyOut, ValueOut> unique_by_key_copy(const execution_policy<P>& policy, KeyIt keys_first, KeyIt keys_last, ValueIt values,
                                          KeyOut keys_out, ValueOut values_out)
{
    return thrust::unique_by_key_copy(policy, keys_first, keys_last, values, keys_out, values_out, thrust::equal_to<>{});
}
template <class P, class It, class Pred>
typename std::iterator_traits<It>::difference_type unique_count(const execution_policy<P>& policy, It first, It last, Pred pred)
{
    using Difference = typename std::iterator_traits<It>::difference_type;
    // The discard iterator takes the keys that would be kept, so the range is not modified and the
    // count is the whole result.
    return Difference(stand_in::unique_items(policy, "unique_count", first, last - first, nullptr, make_discard_iterator(), nullptr, pred));
}
template <class P, class It>
typename std::iterator_traits<It>::difference_type unique_count(const execution_policy<P>& policy, It first, It last)
{
    return thrust::unique_count(policy, first, last, thrust::equal_to<>{});
}
template <class It, class = stand_in::not_policy<It>>
It unique(It first, It last)
{
    return thrust::unique(stand_in::select(first), first, last);
}
template <class It, class Pred, class = stand_in::not_policy<It>>
It unique(It first, It last, Pred pred)
{
    return thrust::unique(stand_in::select(first), first, last, pred);
}
template <class In, class Out, class = stand_in::not_policy<In>>
Out unique_copy(In first, In last, Out out)
{
    return thrust::unique_copy(stand_in::select(first, out), first, last, out);
}
template <class In, class Out, class Pred, class = stand_in::not_policy<In>>
Out unique_copy(In first, In last, Out out, Pred pred)
{
    return thrust::unique_copy(stand_in::select(first, out), first, last, out, pred);
}
template <class KeyIt, class ValueIt, class = stand_in::not_policy<KeyIt>>
pair<KeyIt, ValueIt> unique_by_key(KeyIt keys_first, KeyIt keys_last, ValueIt values)
{
    return thrust::unique_by_key(stand_in::select(keys_first, values), keys_first, keys_last, values);
}
template <class KeyIt, class ValueIt, class Pred, class = stand_in::not_policy<KeyIt>>
pair<KeyIt, ValueIt> unique_by_key(KeyIt keys_first, KeyIt keys_last, ValueIt values, Pred pred)
{
    return thrust::unique_by_key(stand_in::select(keys_first, values), keys_first, keys_last, values, pred);
}
template <class KeyIt, class ValueIt, class KeyOut, class ValueOut, class = stand_in::not_policy<KeyIt>>
pair<KeyOut, ValueOut> unique_by_key_copy(KeyIt keys_first, KeyIt keys_last, ValueIt values, KeyOut keys_out, ValueOut values_out)
{
    return thrust::unique_by_key_copy(stand_in::select(keys_first, values, keys_out, values_out), keys_first, keys_last, values, keys_out,
                                      values_out);
}
template <class It, class = stand_in::not_policy<It>>
typename std::iterator_traits<It>::difference_type unique_count(It first, It last)
{
    return thrust::unique_count(stand_in::select(first), first, last);
}

namespace stand_in {

template <class Comp, class Key>
constexpr bool radix_order = std::is_arithmetic_v<Key> &&
                             (std::is_same_v<Comp, thrust::less<Key>> || std::is_same_v<Comp, thrust::less<>> ||
                              std::is_same_v<Comp, thrust::greater<Key>> || std::is_same_v<Comp, thrust::greater<>>);

// A key as a radix sort orders it: the bits of a float turned so that they
// order as unsigned integers, with -0 as +0; an integer with its sign bit
// flipped.
template <class Key>
auto radix_key(Key k)
{
    if constexpr (std::is_floating_point_v<Key>) {
        using Bits = std::conditional_t<sizeof(Key) == 8, std::uint64_t, std::uint32_t>;
        static_assert(sizeof(Key) == sizeof(Bits), "float keys of 32 or 64 bits");
        // Looks like a no-op but is not: -0.0 compares equal to 0, and the assignment replaces its
        // bits by those of +0, so the two get the same radix and keep their input order.
        if (k == Key(0)) k = Key(0);
        // memcpy reads the bits without breaking the aliasing rules.
        Bits b;
        std::memcpy(&b, &k, sizeof b);
        const Bits sign = Bits(1) << (8 * sizeof(Bits) - 1);
        // For a clear sign bit, setting it places the number above the negatives. For a set one,
        // inverting all bits does two things: it clears the sign and reverses the order, as a
        // larger magnitude is a smaller number. As floats, -1 has the bits BF800000 and becomes
        // 407FFFFF, 0 becomes 80000000, and 1 has 3F800000 and becomes BF800000, so they ascend.
        return (b & sign) != 0 ? Bits(~b) : Bits(b | sign);
    } else if constexpr (std::is_signed_v<Key>) {
        using Bits = std::make_unsigned_t<Key>;
        // Flipping the sign bit shifts the range so that negatives come first: for 8 bits, -1 is
        // FF and becomes 7F, 0 becomes 80 and 1 becomes 81.
        return Bits(Bits(k) ^ (Bits(1) << (8 * sizeof(Key) - 1)));
    } else {
        return k;
    }
}

template <class Comp, class Key>
constexpr bool is_greater = std::is_same_v<Comp, thrust::greater<Key>> || std::is_same_v<Comp, thrust::greater<>>;

// Orders `order` by `radix` stably: a least-significant-digit radix sort of
// bytes, each pass a counting sort, passes whose byte all keys share left
// out.
template <class Radix>
void radix_order_of(std::vector<Radix>& radix, std::vector<std::size_t>& order)
{
    // radix and order are permuted together in each pass: radix[i] is the key of the item whose
    // original index is order[i]. On return order lists the original indices in sorted order.
    const std::size_t n = radix.size();
    std::vector<Radix> radix_next(n);
    std::vector<std::size_t> order_next(n);
    // Goes from the lowest byte to the highest. Because each pass keeps the order of items whose
    // byte is equal, the order made by lower bytes survives as the tie-break for higher ones;
    // starting from the top would destroy it.
    for (unsigned shift = 0; shift < 8 * sizeof(Radix); shift += 8) {
        std::size_t offsets[256] = {};
        for (const Radix r : radix) ++offsets[(r >> shift) & 0xFFu];
        // One count equal to n means that the byte is the same in every key, so the pass would
        // change nothing. Small positive 32-bit integers differ in few bytes and need few passes.
        // For n = 0 the first count matches at once.
        if (std::find(std::begin(offsets), std::end(offsets), n) != std::end(offsets)) continue;
        std::size_t sum = 0;
        // Turns counts into start positions: counts {2, 0, 3} become {0, 2, 2}, so items of the
        // third digit are placed from position 2 on.
        for (std::size_t& o : offsets) {
            const std::size_t count = o;
            o = sum;
            sum += count;
        }
        for (std::size_t i = 0; i < n; ++i) {
            // The post-increment hands out the next free place for this digit. As i goes up, items
            // with equal digits land in their present order, which is the stability the next pass
            // needs.
            const std::size_t at = offsets[(radix[i] >> shift) & 0xFFu]++;
            radix_next[at] = radix[i];
            order_next[at] = order[i];
        }
        // Swaps the buffers instead of copying them; the result is in radix and order after each
        // pass, including the last.
        radix.swap(radix_next);
        order.swap(order_next);
    }
}

// Sorts n keys (and their values, unless values is null) stably.
template <class KeyIt, class ValueIt, class Comp>
void sort_items(KeyIt keys, ValueIt values, long long n, Comp comp)
{
    using Key = iterator_value_t<KeyIt>;
    // Sorting is done on indices, so the keys' and the values' items move once, at the end,
    // whatever their size.
    std::vector<std::size_t> order(std::size_t(std::max(0LL, n)));
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    if constexpr (radix_order<Comp, Key>) {
        using Radix = decltype(radix_key(Key{}));
        std::vector<Radix> radix(order.size());
        // Descending is ascending of the complement, which keeps equal keys
        // in their order.
        for (std::size_t i = 0; i < order.size(); ++i) {
            const Radix r = radix_key(Key(keys[i]));
            radix[i] = is_greater<Comp, Key> ? Radix(~r) : r;
        }
        radix_order_of(radix, order);
    } else {
        // The keys are copied to plain values first, so that comp is called with a Key and not
        // with an iterator's proxy.
        std::vector<Key> copy(order.size());
        for (std::size_t i = 0; i < order.size(); ++i) copy[i] = keys[i];
        // Sorts the indices by the keys they point to. stable_sort keeps equal keys in index
        // order, which is input order. comp must be a strict weak ordering, as for the standard's
        // function.
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return bool(comp(copy[a], copy[b])); });
    }
    // Applies the permutation: moved[i] takes the item that order[i] names. With order {2, 0, 1},
    // {b, c, a} becomes {a, b, c}. The detour through moved is needed because writing in place
    // would overwrite items still to be fetched.
    const auto gather = [&](auto it) {
        std::vector<iterator_value_t<decltype(it)>> moved(order.size());
        for (std::size_t i = 0; i < order.size(); ++i) moved[i] = it[order[i]];
        for (std::size_t i = 0; i < order.size(); ++i) it[i] = moved[i];
    };
    gather(keys);
    // order is unchanged by the first call, so the values follow the very same permutation. A null
    // values skips this at compile time.
    if constexpr (!std::is_same_v<ValueIt, std::nullptr_t>) gather(values);
}

template <class P, class KeyIt, class ValueIt, class Comp>
void sort(const execution_policy<P>& policy, const char* name, KeyIt first, KeyIt last, ValueIt values, Comp comp)
{
    const long long n = last - first;
    dispatch(policy, name, [&](auto exec) {
        // Everything runs in one kernel with the temporaries inside sort_items, so nothing of the
        // caller's is referred to and the call may return early under par_nosync.
        exec.single([n, comp](auto k, auto v) { sort_items(k, v, n, comp); }, exec.unwrap(first), exec.unwrap(values));
        exec.finish();
    });
}

}  // namespace stand_in

template <class P, class It, class Comp>
void sort(const execution_policy<P>& policy, It first, It last, Comp comp)
{
    // The null pointer says that there are no values. unwrap leaves it unchanged, so sort_items
    // can test its type.
    stand_in::sort(policy, "sort", first, last, nullptr, comp);
}
template <class P, class It>
void sort(const execution_policy<P>& policy, It first, It last)
{
    // Names the comparison by the key type, which is one of those radix_order accepts, so
    // arithmetic keys take the radix path by default.
    stand_in::sort(policy, "sort", first, last, nullptr, thrust::less<iterator_value_t<It>>{});
}
template <class P, class It, class Comp>
void stable_sort(const execution_policy<P>& policy, It first, It last, Comp comp)
{
    stand_in::sort(policy, "stable_sort", first, last, nullptr, comp);
}
template <class P, class It>
void stable_sort(const execution_policy<P>& policy, It first, It last)
{
    stand_in::sort(policy, "stable_sort", first, last, nullptr, thrust::less<iterator_value_t<It>>{});
}
template <class P, class KeyIt, class ValueIt, class Comp>
void sort_by_key(const execution_policy<P>& policy, KeyIt first, KeyIt last, ValueIt values, Comp comp)
{
    stand_in::sort(policy, "sort_by_key", first, last, values, comp);
}
template <class P, class KeyIt, class ValueIt>
void sort_by_key(const execution_policy<P>& policy, KeyIt first, KeyIt last, ValueIt values)
{
    stand_in::sort(policy, "sort_by_key", first, last, values, thrust::less<iterator_value_t<KeyIt>>{});
}
template <class P, class KeyIt, class ValueIt, class Comp>
void stable_sort_by_key(const execution_policy<P>& policy, KeyIt first, KeyIt last, ValueIt values, Comp comp)
{
    stand_in::sort(policy, "stable_sort_by_key", first, last, values, comp);
}
template <class P, class KeyIt, class ValueIt>
void stable_sort_by_key(const execution_policy<P>& policy, KeyIt first, KeyIt last, ValueIt values)
{
    stand_in::sort(policy, "stable_sort_by_key", first, last, values, thrust::less<iterator_value_t<KeyIt>>{});
}
template <class It, class = stand_in::not_policy<It>>
void sort(It first, It last)
{
    thrust::sort(stand_in::select(first), first, last);
}
template <class It, class Comp, class = stand_in::not_policy<It>>
void sort(It first, It last, Comp comp)
{
    thrust::sort(stand_in::select(first), first, last, comp);
}
template <class It, class = stand_in::not_policy<It>>
void stable_sort(It first, It last)
{
    thrust::stable_sort(stand_in::select(first), first, last);
}
template <class It, class Comp, class = stand_in::not_policy<It>>
void stable_sort(It first, It last, Comp comp)
{
    thrust::stable_sort(stand_in::select(first), first, last, comp);
}
template <class KeyIt, class ValueIt, class = stand_in::not_policy<KeyIt>>
void sort_by_key(KeyIt first, KeyIt last, ValueIt values)
{
    thrust::sort_by_key(stand_in::select(first, values), first, last, values);
}
template <class KeyIt, class ValueIt, class Comp, class = stand_in::not_policy<KeyIt>>
void sort_by_key(KeyIt first, KeyIt last, ValueIt values, Comp comp)
{
    thrust::sort_by_key(stand_in::select(first, values), first, last, values, comp);
}
template <class KeyIt, class ValueIt, class = stand_in::not_policy<KeyIt>>
void stable_sort_by_key(KeyIt first, KeyIt last, ValueIt values)
{
    thrust::stable_sort_by_key(stand_in::select(first, values), first, last, values);
}
template <class KeyIt, class ValueIt, class Comp, class = stand_in::not_policy<KeyIt>>
void stable_sort_by_key(KeyIt first, KeyIt last, ValueIt values, Comp comp)
{
    thrust::stable_sort_by_key(stand_in::select(first, values), first, last, values, comp);
}

template <class P, class It, class Comp>
bool is_sorted(const execution_policy<P>& policy, It first, It last, Comp comp)
{
    const long long n = last - first;
    // One item or none is in order, and the zip below would have a range of -1 pairs for an empty
    // input.
    if (n < 2) return true;
    // Pairs each item with its predecessor, the later one first, so comp(in[i + 1], in[i]) asks
    // whether the order is broken. {1, 3, 2} gives the pairs (3, 1) and (2, 3); the second is
    // less, so the range is not sorted. Equal neighbours pass.
    const auto zip = make_zip_iterator(std::make_tuple(first + 1, first));
    return thrust::none_of(policy, zip, zip + (n - 1), stand_in::on_pair<Comp>{comp});
}
template <class P, class It>
bool is_sorted(const execution_policy<P>& policy, It first, It last)
{
    return thrust::is_sorted(policy, first, last, thrust::less<>{});
}
template <class It, class = stand_in::not_policy<It>>
bool is_sorted(It first, It last)
{
    return thrust::is_sorted(stand_in::select(first), first, last);
}
template <class It, class Comp, class = stand_in::not_policy<It>>
bool is_sorted(It first, It last, Comp comp)
{
    return thrust::is_sorted(stand_in::select(first), first, last, comp);
}

// Both ranges in order, ties from the first range first.
template <class P, class In1, class In2, class Out, class Comp>
Out merge(const execution_policy<P>& policy, In1 first1, In1 last1, In2 first2, In2 last2, Out out, Comp comp)
{
    const long long n1 = last1 - first1, n2 = last2 - first2;
    stand_in::dispatch(policy, "merge", [&](auto exec) {
        exec.single(
            [n1, n2, comp](auto a, auto b, auto o) mutable {
                long long i = 0, j = 0, k = 0;
                while (i < n1 && j < n2) {
                    // Asks whether b's item is strictly less and takes a's otherwise, so on a tie
                    // the first range goes first. Testing comp(a[i], b[j]) instead would reverse
                    // that.
                    if (bool(comp(b[j], a[i])))
                        o[k++] = b[j++];
                    else
                        o[k++] = a[i++];
                }
                while (i < n1) o[k++] = a[i++];
                while (j < n2) o[k++] = b[j++];
            },
            exec.unwrap(first1), exec.unwrap(first2), exec.unwrap(out));
        exec.finish();
    });
    // Each input item is written once, so the end is known without waiting. The output must have
    // room for n1 + n2 items and must not overlap the inputs.
    return out + (n1 + n2);
}
template <class P, class In1, class In2, class Out>
Out merge(const execution_policy<P>& policy, In1 first1, In1 last1, In2 first2, In2 last2, Out out)
{
    return thrust::merge(policy, first1, last1, first2, last2, out, thrust::less<>{});
}
template <class In1, class In2, class Out, class = stand_in::not_policy<In1>>
Out merge(In1 first1, In1 last1, In2 first2, In2 last2, Out out)
{
    return thrust::merge(stand_in::select(first1, first2, out), first1, last1, first2, last2, out);
}
template <class In1, class In2, class Out, class Comp, class = stand_in::not_policy<In1>>
Out merge(In1 first1, In1 last1, In2 first2, In2 last2, Out out, Comp comp)
{
    return thrust::merge(stand_in::select(first1, first2, out), first1, last1, first2, last2, out, comp);
}

// --- set operations on sorted ranges ---------------------------------------------

namespace stand_in {

enum class set_kind { union_of, intersection, difference, symmetric_difference };

// The standard's set operations on sorted ranges that may hold equal keys:
// a key of the first range and an equal one of the second pair off, as
// std::set_union and its kin pair them; a key taken from either range
// brings its value along (values may be null).
template <set_kind Kind, class P, class K1, class K2, class V1, class V2, class KO, class VO, class Comp>
long long set_items(const execution_policy<P>& policy, const char* name, K1 keys1, long long n1, K2 keys2, long long n2, V1 values1,
                    V2 values2, KO keys_out, VO values_out, Comp comp)
{
    long long written = 0;
    in_order(
        policy, name,
        [n1, n2, comp, written_out = &written](auto a, auto b, auto va, auto vb, auto ko, auto vo) mutable {
            long long i = 0, j = 0, k = 0;
            // Writes one item of the first range. The value goes first because it uses the same k
            // that the key's statement then advances.
            const auto first = [&](long long at) {
                if constexpr (!std::is_same_v<decltype(va), std::nullptr_t>) vo[k] = iterator_value_t<decltype(va)>(va[at]);
                ko[k++] = iterator_value_t<decltype(a)>(a[at]);
            };
            const auto second = [&](long long at) {
                if constexpr (!std::is_same_v<decltype(vb), std::nullptr_t>) vo[k] = iterator_value_t<decltype(vb)>(vb[at]);
                ko[k++] = iterator_value_t<decltype(b)>(b[at]);
            };
            while (i < n1 && j < n2) {
                // The key of the first range has no partner, since the second range has already
                // moved past smaller keys. It belongs to each result but the intersection.
                if (bool(comp(a[i], b[j]))) {
                    if (Kind != set_kind::intersection) first(i);
                    ++i;
                } else if (bool(comp(b[j], a[i]))) {
                    // The mirror case: a key found in the second range alone belongs to the union
                    // and the symmetric difference.
                    if (Kind == set_kind::union_of || Kind == set_kind::symmetric_difference) second(j);
                    ++j;
                } else {
                    // Neither is less, so the keys are equal and pair off. The item written is the
                    // first range's, and both indices advance, so a repeated key is matched as
                    // often as it occurs on both sides.
                    if (Kind == set_kind::union_of || Kind == set_kind::intersection) first(i);
                    ++i, ++j;
                }
            }
            // One range is used up, so what remains of the other has no partners. The same rules
            // as in the loop decide whether it is written.
            if (Kind != set_kind::intersection)
                for (; i < n1; ++i) first(i);
            if (Kind == set_kind::union_of || Kind == set_kind::symmetric_difference)
                for (; j < n2; ++j) second(j);
            *written_out = k;
        },
        keys1, keys2, values1, values2, keys_out, values_out);
    return written;
}

}  // namespace stand_in

template <class P, class In1, class In2, class Out, class Comp>
Out set_union(const execution_policy<P>& policy, In1 first1, In1 last1, In2 first2, In2 last2, Out out, Comp comp)
{
    // The four nulls and gaps in the argument list are the values: without them set_items handles
    // keys alone. The output must not overlap the inputs, as items are written while others are
    // still to be read.
    return out + stand_in::set_items<stand_in::set_kind::union_of>(policy, "set_union", first1, last1 - first1, first2, last2 - first2,
                                                                   nullptr, nullptr, out, nullptr, comp);
}
template <class P, class In1, class In2, class Out, class Comp>
Out set_intersection(const execution_policy<P>& policy, In1 first1, In1 last1, In2 first2, In2 last2, Out out, Comp comp)
{
    return out + stand_in::set_items<stand_in::set_kind::intersection>(policy, "set_intersection", first1, last1 - first1, first2,
                                                                       last2 - first2, nullptr, nullptr, out, nullptr, comp);
}
template <class P, class In1, class In2, class Out, class Comp>
Out set_difference(const execution_policy<P>& policy, In1 first1, In1 last1, In2 first2, In2 last2, Out out, Comp comp)
{
    return out + stand_in::set_items<stand_in::set_kind::difference>(policy, "set_difference", first1, last1 - first1, first2,
                                                                     last2 - first2, nullptr, nullptr, out, nullptr, comp);
}
template <class P, class In1, class In2, class Out, class Comp>
Out set_symmetric_difference(const execution_policy<P>& policy, In1 first1, In1 last1, In2 first2, In2 last2, Out out, Comp comp)
{
    return out + stand_in::set_items<stand_in::set_kind::symmetric_difference>(policy, "set_symmetric_difference", first1, last1 - first1,
                                                                               first2, last2 - first2, nullptr, nullptr, out, nullptr, comp);
}
template <class P, class In1, class In2, class Out>
Out set_union(const execution_policy<P>& policy, In1 first1, In1 last1, In2 first2, In2 last2, Out out)
{
    return thrust::set_union(policy, first1, last1, first2, last2, out, thrust::less<>{});
}
template <class P, class In1, class In2, class Out>
Out set_intersection(const execution_policy<P>& policy, In1 first1, In1 last1, In2 first2, In2 last2, Out out)
{
    return thrust::set_intersection(policy, first1, last1, first2, last2, out, thrust::less<>{});
}
template <class P, class In1, class In2, class Out>
Out set_difference(const execution_policy<P>& policy, In1 first1, In1 last1, In2 first2, In2 last2, Out out)
{
    return thrust::set_difference(policy, first1, last1, first2, last2, out, thrust::less<>{});
}
template <class P, class In1, class In2, class Out>
Out set_symmetric_difference(const execution_policy<P>& policy, In1 first1, In1 last1, In2 first2, In2 last2, Out out)
{
    return thrust::set_symmetric_difference(policy, first1, last1, first2, last2, out, thrust::less<>{});
}
template <class In1, class In2, class Out, class = stand_in::not_policy<In1>>
Out set_union(In1 first1, In1 last1, In2 first2, In2 last2, Out out)
{
    return thrust::set_union(stand_in::select(first1, first2, out), first1, last1, first2, last2, out);
}
template <class In1, class In2, class Out, class Comp, class = stand_in::not_policy<In1>>
Out set_union(In1 first1, In1 last1, In2 first2, In2 last2, Out out, Comp comp)
{
    return thrust::set_union(stand_in::select(first1, first2, out), first1, last1, first2, last2, out, comp);
}
template <class In1, class In2, class Out, class = stand_in::not_policy<In1>>
Out set_intersection(In1 first1, In1 last1, In2 first2, In2 last2, Out out)
{
    return thrust::set_intersection(stand_in::select(first1, first2, out), first1, last1, first2, last2, out);
}
template <class In1, class In2, class Out, class Comp, class = stand_in::not_policy<In1>>
Out set_intersection(In1 first1, In1 last1, In2 first2, In2 last2, Out out, Comp comp)
{
    return thrust::set_intersection(stand_in::select(first1, first2, out), first1, last1, first2, last2, out, comp);
}
template <class In1, class In2, class Out, class = stand_in::not_policy<In1>>
Out set_difference(In1 first1, In1 last1, In2 first2, In2 last2, Out out)
{
    return thrust::set_difference(stand_in::select(first1, first2, out), first1, last1, first2, last2, out);
}
template <class In1, class In2, class Out, class Comp, class = stand_in::not_policy<In1>>
Out set_difference(In1 first1, In1 last1, In2 first2, In2 last2, Out out, Comp comp)
{
    return thrust::set_difference(stand_in::select(first1, first2, out), first1, last1, first2, last2, out, comp);
}
template <class In1, class In2, class Out, class = stand_in::not_policy<In1>>
Out set_symmetric_difference(In1 first1, In1 last1, In2 first2, In2 last2, Out out)
{
    return thrust::set_symmetric_difference(stand_in::select(first1, first2, out), first1, last1, first2, last2, out);
}
template <class In1, class In2, class Out, class Comp, class = stand_in::not_policy<In1>>
Out set_symmetric_difference(In1 first1, In1 last1, In2 first2, In2 last2, Out out, Comp comp)
{
    return thrust::set_symmetric_difference(stand_in::select(first1, first2, out), first1, last1, first2, last2, out, comp);
}

// The by-key forms: keys as above, each with its value; the intersection
// takes the first range's values only.
template <class P, class K1, class K2, class V1, class V2, class KO, class VO, class Comp>
pair<KO, VO> set_union_by_key(const execution_policy<P>& policy, K1 keys1_first, K1 keys1_last, K2 keys2_first, K2 keys2_last, V1 values1,
                              V2 values2, KO keys_out, VO values_out, Comp comp)
{
    const long long k = stand_in::set_items<stand_in::set_kind::union_of>(policy, "set_union_by_key", keys1_first, keys1_last - keys1_first,
                                                                          keys2_first, keys2_last - keys2_first, values1, values2, keys_out,
                                                                          values_out, comp);
    return {keys_out + k, values_out + k};
}
template <class P, class K1, class K2, class V1, class KO, class VO, class Comp>
pair<KO, VO> set_intersection_by_key(const execution_policy<P>& policy, K1 keys1_first, K1 keys1_last, K2 keys2_first, K2 keys2_last,
                                     V1 values1, KO keys_out, VO values_out, Comp comp)
{
    // The second range's values are passed as null, because the intersection writes the first
    // range's items.
    const long long k = stand_in::set_items<stand_in::set_kind::intersection>(policy, "set_intersection_by_key", keys1_first,
                                                                              keys1_last - keys1_first, keys2_first, keys2_last - keys2_first,
                                                                              values1, nullptr, keys_out, values_out, comp);
    return {keys_out + k, values_out + k};
}
template <class P, class K1, class K2, class V1, class V2, class KO, class VO, class Comp>
pair<KO, VO> set_difference_by_key(const execution_policy<P>& policy, K1 keys1_first, K1 keys1_last, K2 keys2_first, K2 keys2_last,
                                   V1 values1, V2 values2, KO keys_out, VO values_out, Comp comp)
{
    const long long k = stand_in::set_items<stand_in::set_kind::difference>(policy, "set_difference_by_key", keys1_first,
                                                                            keys1_last - keys1_first, keys2_first, keys2_last - keys2_first,
                                                                            values1, values2, keys_out, values_out, comp);
    return {keys_out + k, values_out + k};
}
template <class P, class K1, class K2, class V1, class V2, class KO, class VO, class Comp>
pair<KO, VO> set_symmetric_difference_by_key(const execution_policy<P>& policy, K1 keys1_first, K1 keys1_last, K2 keys2_first,
                                             K2 keys2_last, V1 values1, V2 values2, KO keys_out, VO values_out, Comp comp)
{
    const long long k = stand_in::set_items<stand_in::set_kind::symmetric_difference>(
        policy, "set_symmetric_difference_by_key", keys1_first, keys1_last - keys1_first, keys2_first, keys2_last - keys2_first, values1,
        values2, keys_out, values_out, comp);
    return {keys_out + k, values_out + k};
}
template <class P, class K1, class K2, class V1, class V2, class KO, class VO>
pair<KO, VO> set_union_by_key(const execution_policy<P>& policy, K1 keys1_first, K1 keys1_last, K2 keys2_first, K2 keys2_last, V1 values1,
                              V2 values2, KO keys_out, VO values_out)
{
    return thrust::set_union_by_key(policy, keys1_first, keys1_last, keys2_first, keys2_last, values1, values2, keys_out, values_out,
                                    thrust::less<>{});
}
template <class P, class K1, class K2, class V1, class KO, class VO>
pair<KO, VO> set_intersection_by_key(const execution_policy<P>& policy, K1 keys1_first, K1 keys1_last, K2 keys2_first, K2 keys2_last,
                                     V1 values1, KO keys_out, VO values_out)
{
    return thrust::set_intersection_by_key(policy, keys1_first, keys1_last, keys2_first, keys2_last, values1, keys_out, values_out,
                                           thrust::less<>{});
}
template <class P, class K1, class K2, class V1, class V2, class KO, class VO>
pair<KO, VO> set_difference_by_key(const execution_policy<P>& policy, K1 keys1_first, K1 keys1_last, K2 keys2_first, K2 keys2_last,
                                   V1 values1, V2 values2, KO keys_out, VO values_out)
{
    return thrust::set_difference_by_key(policy, keys1_first, keys1_last, keys2_first, keys2_last, values1, values2, keys_out, values_out,
                                         thrust::less<>{});
}
template <class P, class K1, class K2, class V1, class V2, class KO, class VO>
pair<KO, VO> set_symmetric_difference_by_key(const execution_policy<P>& policy, K1 keys1_first, K1 keys1_last, K2 keys2_first,
                                             K2 keys2_last, V1 values1, V2 values2, KO keys_out, VO values_out)
{
    return thrust::set_symmetric_difference_by_key(policy, keys1_first, keys1_last, keys2_first, keys2_last, values1, values2, keys_out,
                                                   values_out, thrust::less<>{});
}
template <class K1, class K2, class V1, class V2, class KO, class VO, class = stand_in::not_policy<K1>>
pair<KO, VO> set_union_by_key(K1 keys1_first, K1 keys1_last, K2 keys2_first, K2 keys2_last, V1 values1, V2 values2, KO keys_out,
                              VO values_out)
{
    // The policy is chosen from the keys alone, so the values' iterators must be usable wherever
    // the keys are.
    return thrust::set_union_by_key(stand_in::select(keys1_first, keys2_first, keys_out), keys1_first, keys1_last, keys2_first, keys2_last,
                                    values1, values2, keys_out, values_out);
}
template <class K1, class K2, class V1, class KO, class VO, class = stand_in::not_policy<K1>>
pair<KO, VO> set_intersection_by_key(K1 keys1_first, K1 keys1_last, K2 keys2_first, K2 keys2_last, V1 values1, KO keys_out, VO values_out)
{
    return thrust::set_intersection_by_key(stand_in::select(keys1_first, keys2_first, keys_out), keys1_first, keys1_last, keys2_first,
                                           keys2_last, values1, keys_out, values_out);
}
template <class K1, class K2, class V1, class V2, class KO, class VO, class = stand_in::not_policy<K1>>
pair<KO, VO> set_difference_by_key(K1 keys1_first, K1 keys1_last, K2 keys2_first, K2 keys2_last, V1 values1, V2 values2, KO keys_out,
                                   VO values_out)
{
    return thrust::set_difference_by_key(stand_in::select(keys1_first, keys2_first, keys_out), keys1_first, keys1_last, keys2_first,
                                         keys2_last, values1, values2, keys_out, values_out);
}
template <class K1, class K2, class V1, class V2, class KO, class VO, class = stand_in::not_policy<K1>>
pair<KO, VO> set_symmetric_difference_by_key(K1 keys1_first, K1 keys1_last, K2 keys2_first, K2 keys2_last, V1 values1, V2 values2,
                                             KO keys_out, VO values_out)
{
    return thrust::set_symmetric_difference_by_key(stand_in::select(keys1_first, keys2_first, keys_out), keys1_first, keys1_last,
                                                   keys2_first, keys2_last, values1, values2, keys_out, values_out);
}

// --- searches in sorted ranges ---------------------------------------------------

namespace stand_in {
enum class bound { lower, upper, found };
template <bound B, class It, class T, class Comp>
long long search(It first, long long n, const T& value, Comp comp)
{
    long long lo = 0, hi = n;
    while (lo < hi) {
        // Written as a difference so that the sum of two large indices cannot overflow.
        const long long mid = lo + (hi - lo) / 2;
        // lower goes right while the item is less than value; upper goes right while value is not
        // less than the item. In {1, 3, 3, 5} with value 3, lower ends at 1 and upper at 3, so
        // their difference counts the equal items.
        const bool go_right = B == bound::upper ? !bool(comp(value, first[mid])) : bool(comp(first[mid], value));
        if (go_right)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}
// The vectorised form: one search per value, each written to out.
template <bound B, class P, class It, class Values, class Out, class Comp>
Out search_each(const execution_policy<P>& policy, const char* name, It first, It last, Values values_first, Values values_last, Out out,
                Comp comp)
{
    const long long n = last - first, m = values_last - values_first;
    dispatch(policy, name, [&](auto exec) {
        // The chunks divide the values, not the range: each search sees the whole range and writes
        // its own output item, so the values need not be sorted.
        exec.chunks(
            m,
            [n, comp](long long b, long long e, auto range, auto values, auto o) mutable {
                using R = iterator_value_t<decltype(o)>;
                for (; b < e; ++b) {
                    // found uses the lower bound and then checks the item there. at is an index
                    // into the range, converted to the output's value type, which must be able to
                    // hold n.
                    const long long at = search<B == bound::upper ? bound::upper : bound::lower>(range, n, values[b], comp);
                    if constexpr (B == bound::found)
                        o[b] = R(at < n && !bool(comp(values[b], range[at])));
                    else
                        o[b] = R(at);
                }
            },
            exec.unwrap(first), exec.unwrap(values_first), exec.unwrap(out));
        exec.finish();
    });
    return out + m;
}
template <bound B, class P, class It, class T, class Comp>
long long search_one(const execution_policy<P>& policy, const char* name, It first, It last, const T& value, Comp comp)
{
    const long long n = last - first;
    long long at = 0;
    // Returns one index, so it goes through in_order and waits. value is captured by copy, so it
    // may refer to an item that the caller holds.
    in_order(policy, name, [n, value, comp, at_out = &at](auto range) { *at_out = search<B>(range, n, value, comp); }, first);
    return at;
}
}  // namespace stand_in

template <class P, class It, class T, class Comp>
It lower_bound(const execution_policy<P>& policy, It first, It last, const T& value, Comp comp)
{
    return first + stand_in::search_one<stand_in::bound::lower>(policy, "lower_bound", first, last, value, comp);
}
template <class P, class It, class T>
It lower_bound(const execution_policy<P>& policy, It first, It last, const T& value)
{
    return thrust::lower_bound(policy, first, last, value, thrust::less<>{});
}
template <class P, class It, class T, class Comp>
It upper_bound(const execution_policy<P>& policy, It first, It last, const T& value, Comp comp)
{
    return first + stand_in::search_one<stand_in::bound::upper>(policy, "upper_bound", first, last, value, comp);
}
template <class P, class It, class T>
It upper_bound(const execution_policy<P>& policy, It first, It last, const T& value)
{
    return thrust::upper_bound(policy, first, last, value, thrust::less<>{});
}
template <class P, class It, class T, class Comp>
bool binary_search(const execution_policy<P>& policy, It first, It last, const T& value, Comp comp)
{
    It at = thrust::lower_bound(policy, first, last, value, comp);
    // lower_bound gives the first item that is not less than value; they are equal if value is not
    // less than that item either. When it is last there is no item to look at.
    return at != last && !bool(comp(value, *at));
}
template <class P, class It, class T>
bool binary_search(const execution_policy<P>& policy, It first, It last, const T& value)
{
    return thrust::binary_search(policy, first, last, value, thrust::less<>{});
}
// Six arguments with a range of values separate this from the search for a single value, which
// takes five at most.
template <class P, class It, class Values, class Out, class Comp>
Out lower_bound(const execution_policy<P>& policy, It first, It last, Values values_first, Values values_last, Out out, Comp comp)
{
    return stand_in::search_each<stand_in::bound::lower>(policy, "lower_bound", first, last, values_first, values_last, out, comp);
}
template <class P, class It, class Values, class Out>
Out lower_bound(const execution_policy<P>& policy, It first, It last, Values values_first, Values values_last, Out out)
{
    return thrust::lower_bound(policy, first, last, values_first, values_last, out, thrust::less<>{});
}
template <class P, class It, class Values, class Out, class Comp>
Out upper_bound(const execution_policy<P>& policy, It first, It last, Values values_first, Values values_last, Out out, Comp comp)
{
    return stand_in::search_each<stand_in::bound::upper>(policy, "upper_bound", first, last, values_first, values_last, out, comp);
}
template <class P, class It, class Values, class Out>
Out upper_bound(const execution_policy<P>& policy, It first, It last, Values values_first, Values values_last, Out out)
{
    return thrust::upper_bound(policy, first, last, values_first, values_last, out, thrust::less<>{});
}
template <class P, class It, class Values, class Out, class Comp>
Out binary_search(const execution_policy<P>& policy, It first, It last, Values values_first, Values values_last, Out out, Comp comp)
{
    return stand_in::search_each<stand_in::bound::found>(policy, "binary_search", first, last, values_first, values_last, out, comp);
}
template <class P, class It, class Values, class Out>
Out binary_search(const execution_policy<P>& policy, It first, It last, Values values_first, Values values_last, Out out)
{
    return thrust::binary_search(policy, first, last, values_first, values_last, out, thrust::less<>{});
}
template <class It, class T, class = stand_in::not_policy<It>>
It lower_bound(It first, It last, const T& value)
{
    return thrust::lower_bound(stand_in::select(first), first, last, value);
}
template <class It, class T, class = stand_in::not_policy<It>>
It upper_bound(It first, It last, const T& value)
{
    return thrust::upper_bound(stand_in::select(first), first, last, value);
}
template <class It, class T, class = stand_in::not_policy<It>>
bool binary_search(It first, It last, const T& value)
{
    return thrust::binary_search(stand_in::select(first), first, last, value);
}
template <class It, class T, class Comp, class = stand_in::not_policy<It>>
It lower_bound(It first, It last, const T& value, Comp comp)
{
    return thrust::lower_bound(stand_in::select(first), first, last, value, comp);
}
template <class It, class T, class Comp, class = stand_in::not_policy<It>>
It upper_bound(It first, It last, const T& value, Comp comp)
{
    return thrust::upper_bound(stand_in::select(first), first, last, value, comp);
}
template <class It, class T, class Comp, class = stand_in::not_policy<It>>
bool binary_search(It first, It last, const T& value, Comp comp)
{
    return thrust::binary_search(stand_in::select(first), first, last, value, comp);
}
template <class It, class Values, class Out, class Comp, class = stand_in::not_policy<It>>
Out lower_bound(It first, It last, Values values_first, Values values_last, Out out, Comp comp)
{
    return thrust::lower_bound(stand_in::select(first, values_first, out), first, last, values_first, values_last, out, comp);
}
template <class It, class Values, class Out, class Comp, class = stand_in::not_policy<It>>
Out upper_bound(It first, It last, Values values_first, Values values_last, Out out, Comp comp)
{
    return thrust::upper_bound(stand_in::select(first, values_first, out), first, last, values_first, values_last, out, comp);
}
template <class It, class Values, class Out, class = stand_in::not_policy<It>>
Out lower_bound(It first, It last, Values values_first, Values values_last, Out out)
{
    return thrust::lower_bound(stand_in::select(first, values_first, out), first, last, values_first, values_last, out);
}
template <class It, class Values, class Out, class = stand_in::not_policy<It>>
Out upper_bound(It first, It last, Values values_first, Values values_last, Out out)
{
    return thrust::upper_bound(stand_in::select(first, values_first, out), first, last, values_first, values_last, out);
}
template <class It, class Values, class Out, class = stand_in::not_policy<It>>
Out binary_search(It first, It last, Values values_first, Values values_last, Out out)
{
    return thrust::binary_search(stand_in::select(first, values_first, out), first, last, values_first, values_last, out);
}

// --- more of the standard's algorithms, built on the ones above -------------------

// The first position where the ranges differ (by pred), in both.
template <class P, class It1, class It2, class Pred>
pair<It1, It2> mismatch(const execution_policy<P>& policy, It1 first1, It1 last1, It2 first2, Pred pred)
{
    const auto zip = make_zip_iterator(std::make_tuple(first1, first2));
    // The iterator found minus the zip's start is an index, which is then applied to both ranges.
    // If all pairs match, it is the first range's length, so the first result is last1.
    const auto at = thrust::find_if_not(policy, zip, zip + (last1 - first1), stand_in::on_pair<Pred>{pred}) - zip;
    return {first1 + at, first2 + at};
}
template <class P, class It1, class It2>
pair<It1, It2> mismatch(const execution_policy<P>& policy, It1 first1, It1 last1, It2 first2)
{
    return thrust::mismatch(policy, first1, last1, first2, thrust::equal_to<>{});
}
template <class It1, class It2, class = stand_in::not_policy<It1>>
pair<It1, It2> mismatch(It1 first1, It1 last1, It2 first2)
{
    return thrust::mismatch(stand_in::select(first1, first2), first1, last1, first2);
}
template <class It1, class It2, class Pred, class = stand_in::not_policy<It1>>
pair<It1, It2> mismatch(It1 first1, It1 last1, It2 first2, Pred pred)
{
    return thrust::mismatch(stand_in::select(first1, first2), first1, last1, first2, pred);
}

template <class T>
void swap(T& a, T& b)
{
    using std::swap;
    // The using-declaration hides this function from ordinary lookup, so the call reaches
    // std::swap, or a swap found in the namespace of T, rather than calling itself.
    swap(a, b);
}

template <class P, class It1, class It2>
It2 swap_ranges(const execution_policy<P>& policy, It1 first1, It1 last1, It2 first2)
{
    using V1 = iterator_value_t<It1>;
    using V2 = iterator_value_t<It2>;
    const long long n = last1 - first1;
    stand_in::dispatch(policy, "swap_ranges", [&](auto exec) {
        exec.chunks(
            n,
            [](long long b, long long e, auto x, auto y) {
                for (; b < e; ++b) {
                    // x's item is saved as a value before it is overwritten. A chunk touches the
                    // same indices in both ranges and no others, so chunks do not interfere as
                    // long as the ranges do not overlap.
                    const V1 kept = x[b];
                    x[b] = V2(y[b]);
                    y[b] = kept;
                }
            },
            exec.unwrap(first1), exec.unwrap(first2));
        exec.finish();
    });
    return first2 + n;
}
template <class It1, class It2, class = stand_in::not_policy<It1>>
It2 swap_ranges(It1 first1, It1 last1, It2 first2)
{
    return thrust::swap_ranges(stand_in::select(first1, first2), first1, last1, first2);
}

template <class P, class In, class Out, class Pred, class T>
Out replace_copy_if(const execution_policy<P>& policy, In first, In last, Out out, Pred pred, const T& new_value)
{
    using V = iterator_value_t<In>;
    // Both branches have type V: the new value is converted to it, and the item is copied.
    return thrust::transform(policy, first, last, out, [pred, new_value](const V& x) { return bool(pred(x)) ? V(new_value) : x; });
}
template <class P, class In, class Out, class T>
Out replace_copy(const execution_policy<P>& policy, In first, In last, Out out, const T& old_value, const T& new_value)
{
    return thrust::replace_copy_if(policy, first, last, out, [old_value](const auto& x) { return bool(x == old_value); }, new_value);
}
template <class In, class Out, class Pred, class T, class = stand_in::not_policy<In>>
Out replace_copy_if(In first, In last, Out out, Pred pred, const T& new_value)
{
    return thrust::replace_copy_if(stand_in::select(first, out), first, last, out, pred, new_value);
}
template <class In, class Out, class T, class = stand_in::not_policy<In>>
Out replace_copy(In first, In last, Out out, const T& old_value, const T& new_value)
{
    return thrust::replace_copy(stand_in::select(first, out), first, last, out, old_value, new_value);
}

// The items that pass pred to one output, the others to the other, in order.
template <class P, class In, class OutTrue, class OutFalse, class Pred>
pair<OutTrue, OutFalse> partition_copy(const execution_policy<P>& policy, In first, In last, OutTrue out_true, OutFalse out_false,
                                       Pred pred)
{
    using V = iterator_value_t<In>;
    // Unlike stable_partition this needs no temporary, since the items that fail have an output of
    // their own. The outputs must not overlap the input or each other.
    const long long n = last - first;
    long long passed = 0;
    stand_in::in_order(
        policy, "partition_copy",
        [n, pred, passed_out = &passed](auto in, auto yes, auto no) mutable {
            long long k = 0, other = 0;
            for (long long i = 0; i < n; ++i) {
                // Read once into a value, so the item that was tested is the item that is written.
                const V x = in[i];
                if (bool(pred(x)))
                    yes[k++] = x;
                else
                    no[other++] = x;
            }
            *passed_out = k;
        },
        first, out_true, out_false);
    // What did not pass went to the second output, so its length is n - passed and needs no second
    // counter from the kernel.
    return {out_true + passed, out_false + (n - passed)};
}
template <class In, class OutTrue, class OutFalse, class Pred, class = stand_in::not_policy<In>>
pair<OutTrue, OutFalse> partition_copy(In first, In last, OutTrue out_true, OutFalse out_false, Pred pred)
{
    return thrust::partition_copy(stand_in::select(first, out_true, out_false), first, last, out_true, out_false, pred);
}

// For a partitioned range, the first item that fails pred.
template <class P, class It, class Pred>
It partition_point(const execution_policy<P>& policy, It first, It last, Pred pred)
{
    // Looks for the first failing item over the whole range instead of bisecting. It therefore
    // gives the first failure for a range that is not partitioned, too.
    return thrust::find_if_not(policy, first, last, pred);
}
template <class P, class It, class Pred>
bool is_partitioned(const execution_policy<P>& policy, It first, It last, Pred pred)
{
    // Partitioned means that nothing after the first failing item passes. With no failing item the
    // rest is empty and the result is true.
    return thrust::none_of(policy, thrust::find_if_not(policy, first, last, pred), last, pred);
}
template <class It, class Pred, class = stand_in::not_policy<It>>
It partition_point(It first, It last, Pred pred)
{
    return thrust::partition_point(stand_in::select(first), first, last, pred);
}
template <class It, class Pred, class = stand_in::not_policy<It>>
bool is_partitioned(It first, It last, Pred pred)
{
    return thrust::is_partitioned(stand_in::select(first), first, last, pred);
}

// The end of the longest sorted prefix.
template <class P, class It, class Comp>
It is_sorted_until(const execution_policy<P>& policy, It first, It last, Comp comp)
{
    const long long n = last - first;
    // With fewer than two items the whole range is sorted, and first + 1 would not be a usable
    // start for a pair.
    if (n < 2) return last;
    const auto zip = make_zip_iterator(std::make_tuple(first + 1, first));
    // Pair i compares items i + 1 and i, so a break found at pair i ends the prefix at i + 1. In
    // {1, 3, 2, 4} the pair (2, 3) at index 1 breaks it, and the result is first + 2. With no
    // break the index is n - 1 and the result is last.
    return first + 1 + (thrust::find_if(policy, zip, zip + (n - 1), stand_in::on_pair<Comp>{comp}) - zip);
}
template <class P, class It>
It is_sorted_until(const execution_policy<P>& policy, It first, It last)
{
    return thrust::is_sorted_until(policy, first, last, thrust::less<>{});
}
template <class It, class = stand_in::not_policy<It>>
It is_sorted_until(It first, It last)
{
    return thrust::is_sorted_until(stand_in::select(first), first, last);
}
template <class It, class Comp, class = stand_in::not_policy<It>>
It is_sorted_until(It first, It last, Comp comp)
{
    return thrust::is_sorted_until(stand_in::select(first), first, last, comp);
}

template <class P, class It, class T, class Comp>
pair<It, It> equal_range(const execution_policy<P>& policy, It first, It last, const T& value, Comp comp)
{
    // Two separate searches. The range between them holds the items equivalent to value and is
    // empty, at the place where value would be inserted, if there are none.
    return {thrust::lower_bound(policy, first, last, value, comp), thrust::upper_bound(policy, first, last, value, comp)};
}
template <class P, class It, class T>
pair<It, It> equal_range(const execution_policy<P>& policy, It first, It last, const T& value)
{
    return thrust::equal_range(policy, first, last, value, thrust::less<>{});
}
template <class It, class T, class = stand_in::not_policy<It>>
pair<It, It> equal_range(It first, It last, const T& value)
{
    return thrust::equal_range(stand_in::select(first), first, last, value);
}
template <class It, class T, class Comp, class = stand_in::not_policy<It>>
pair<It, It> equal_range(It first, It last, const T& value, Comp comp)
{
    return thrust::equal_range(stand_in::select(first), first, last, value, comp);
}

// --- copies between the host and the device -------------------------------------------

namespace stand_in {

// A host iterator whose items lie one after another: a pointer, or a
// vector's iterator.
template <class It, class = void>
struct is_vector_iterator : std::false_type {};
template <class It>
struct is_vector_iterator<It, std::enable_if_t<std::is_object_v<iterator_value_t<It>> && !std::is_same_v<iterator_value_t<It>, bool>>>
    : std::bool_constant<std::is_same_v<It, typename std::vector<iterator_value_t<It>>::iterator> ||
                         std::is_same_v<It, typename std::vector<iterator_value_t<It>>::const_iterator>> {};
template <class It>
constexpr bool contiguous_host = std::is_pointer_v<It> || is_vector_iterator<It>::value;
template <class It>
auto* address_of(It it)
{
    if constexpr (std::is_pointer_v<It>)
        return it;
    else
        return &*it;
}

// Host staging for a copy across: an array, so that bool items have an
// address too.
template <class V>
struct staging {
    std::unique_ptr<V[]> items;
    // The items are left without a value, as the caller fills the whole array before using it. It
    // is freed when the copy ends, also when it ends with an exception.
    explicit staging(long long n) : items(new V[std::size_t(n)]) {}
    V* get() const { return items.get(); }
};
// Device scratch that is freed on every way out.
template <class V>
struct device_scratch {
    device_ptr<V> items;
    explicit device_scratch(long long n) : items(device_malloc<V>(std::size_t(n))) {}
    ~device_scratch() { (void)cudaFree(items.get()); }
    // A copy would hold the same pointer, and both destructors would free it.
    device_scratch(const device_scratch&) = delete;
    device_scratch& operator=(const device_scratch&) = delete;
};

// Copies n items from the host's first to the device's out, or from the
// device's first to the host's out, through cudaMemcpy, which waits.
template <class In, class Out>
void copy_to_device(In first, long long n, Out out)
{
    using V = iterator_value_t<Out>;
    // Returns before an address is taken or an allocation made; an empty range may have null
    // iterators.
    if (n <= 0) return;
    auto target = unwrap(out);
    const std::size_t bytes = std::size_t(n) * sizeof(V);
    // The direct copy needs three things: items that lie together on the host, a plain pointer on
    // the device, and the same item type, since bytes are copied and not converted. Host ints into
    // a device_vector of floats, for example, take the path below.
    if constexpr (contiguous_host<In> && std::is_pointer_v<decltype(target)> && std::is_same_v<iterator_value_t<In>, V>) {
        check(cudaMemcpy(target, address_of(first), bytes, cudaMemcpyHostToDevice), "copy");
    } else {
        staging<V> staged(n);
        // Collects the items on the host and converts them to the device's type, one by one. After
        // this the staged array has the layout the bytes need on the other side.
        for (long long i = 0; i < n; ++i) staged.get()[i] = V(first[i]);
        if constexpr (std::is_pointer_v<decltype(target)>) {
            check(cudaMemcpy(target, staged.get(), bytes, cudaMemcpyHostToDevice), "copy");
        } else {
            // The output is an adaptor, such as a permutation, so bytes cannot be placed directly.
            // They go to a device buffer first and a kernel distributes them from there.
            device_scratch<V> buffer(n);
            check(cudaMemcpy(buffer.items.get(), staged.get(), bytes, cudaMemcpyHostToDevice), "copy");
            // The policy has to be one that waits: buffer is freed at the end of this block, while
            // a kernel that was merely queued would still be reading it.
            thrust::copy(thrust::device, buffer.items, buffer.items + n, out);
        }
    }
}
template <class In, class Out>
Out copy_to_host(In first, long long n, Out out)
{
    using V = iterator_value_t<In>;
    if (n <= 0) return out;
    auto source = unwrap(first);
    const std::size_t bytes = std::size_t(n) * sizeof(V);
    // The same three conditions as in copy_to_device, with the roles exchanged.
    if constexpr (contiguous_host<Out> && std::is_pointer_v<decltype(source)> && std::is_same_v<iterator_value_t<Out>, V>) {
        check(cudaMemcpy(address_of(out), source, bytes, cudaMemcpyDeviceToHost), "copy");
        return out + n;
    } else {
        staging<V> staged(n);
        if constexpr (std::is_pointer_v<decltype(source)>) {
            check(cudaMemcpy(staged.get(), source, bytes, cudaMemcpyDeviceToHost), "copy");
        } else {
            // The input is computed or scattered on the device, so a kernel gathers it into a
            // buffer that can be copied as bytes. thrust::device waits for that kernel, and the
            // memcpy then reads finished items.
            device_scratch<V> buffer(n);
            thrust::copy(thrust::device, first, first + n, buffer.items);
            check(cudaMemcpy(staged.get(), buffer.items.get(), bytes, cudaMemcpyDeviceToHost), "copy");
        }
        return std::copy(staged.get(), staged.get() + n, out);  // any output iterator: an ostream_iterator too
    }
}

}  // namespace stand_in

// Without a policy, a copy between the host's and the device's iterators
// moves the items across.
template <class In, class Out, class = stand_in::not_policy<In>>
Out copy(In first, In last, Out out)
{
    const long long n = last - first;
    // Counting and constant iterators are not the device's by on_device_v. Copied to a
    // device_vector they are therefore evaluated on the host, staged and sent across; passing
    // thrust::device computes them in a kernel instead.
    constexpr bool from_device = stand_in::on_device_v<In>, to_device = stand_in::on_device_v<Out>;
    // Both on the same side, so the algorithm with a policy does the work. select() decides again,
    // which sends a discard iterator with a counting one to the device.
    if constexpr (from_device == to_device) {
        return thrust::copy(stand_in::select(first, out), first, last, out);
    } else if constexpr (to_device) {
        stand_in::copy_to_device(first, n, out);
        return out + n;
    } else {
        return stand_in::copy_to_host(first, n, out);
    }
}
template <class In, class Size, class Out, class = stand_in::not_policy<In>>
Out copy_n(In first, Size n, Out out)
{
    return thrust::copy(first, first + n, out);
}

// --- vectors ---------------------------------------------------------------------

namespace detail {
// Declared ahead, because host_vector's conversions mention it and it in turn mentions
// host_vector.
template <class T, class Alloc>
class vector_base;
}

// std::vector with the conversions from and to device_vector.
template <class T, class Alloc = std::allocator<T>>
class host_vector : public std::vector<T, Alloc> {
    using base = std::vector<T, Alloc>;

public:
    using base::base;
    // The inherited constructors do not include the default one or those that take the base
    // itself, so they are written out.
    host_vector() = default;
    host_vector(const base& other) : base(other) {}
    host_vector(base&& other) : base(std::move(other)) {}
    template <class U, class A>
    host_vector(const std::vector<U, A>& other) : base(other.begin(), other.end())
    {
    }
    template <class U, class A>
    host_vector(const host_vector<U, A>& other) : base(other.begin(), other.end())
    {
    }
    template <class U, class A>
    host_vector(const detail::vector_base<U, A>& other) : base(other.size())
    {
        thrust::copy(other.begin(), other.end(), this->begin());
    }
    // Enabled for the device's iterators alone. For others the constructor inherited from
    // std::vector applies, which would read device items one at a time if it were given them.
    template <class It, class = std::enable_if_t<stand_in::on_device_v<It>>>
    host_vector(It first, It last) : base(std::size_t(last - first))
    {
        thrust::copy(first, last, this->begin());
    }
    template <class U, class A>
    host_vector& operator=(const detail::vector_base<U, A>& other)
    {
        // Resized first for the same reason as in the constructor; existing memory is reused when
        // it is large enough.
        this->resize(other.size());
        thrust::copy(other.begin(), other.end(), this->begin());
        return *this;
    }
    template <class U, class A>
    host_vector& operator=(const std::vector<U, A>& other)
    {
        this->assign(other.begin(), other.end());
        return *this;
    }
};

namespace stand_in {
template <class Pointer>
struct to_const;
// Takes the pointer template apart and puts it together for const T, so vector_base can derive its
// const_iterator from whatever pointer its allocator names. The pointer type must be a template of
// one type parameter.
template <template <class> class Pointer, class T>
struct to_const<Pointer<T>> {
    using type = Pointer<const T>;
};
}  // namespace stand_in

namespace detail {

// The vectors whose items lie in memory the allocator gives (device memory
// for device_vector, managed memory for universal_vector); iterators are
// the allocator's pointers, and an item's reference is theirs (a
// device_reference, or a plain reference to managed memory).
template <class T, class Alloc>
class vector_base {
public:
    using value_type = T;
    using allocator_type = Alloc;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using pointer = typename Alloc::pointer;
    using const_pointer = typename stand_in::to_const<pointer>::type;
    using reference = typename std::iterator_traits<pointer>::reference;
    using const_reference = typename std::iterator_traits<const_pointer>::reference;
    using iterator = pointer;
    using const_iterator = const_pointer;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    static_assert(std::is_trivially_copyable_v<T>, "a device vector's items are copied as bytes");

    vector_base() = default;
    // The items are filled with T(), so a new vector of numbers holds zeros, at the price of a
    // kernel launch for n > 0.
    explicit vector_base(size_type n) : vector_base(n, T()) {}
    vector_base(size_type n, const T& value) { assign(n, value); }
    // A copy allocates for the source's size, not its capacity.
    vector_base(const vector_base& other) { assign(other.begin(), other.end()); }
    // The members start out null and zero, so after the swap the source is a valid empty vector.
    // Nothing is allocated or copied, which is what makes noexcept true.
    vector_base(vector_base&& other) noexcept { swap(other); }
    template <class U, class A>
    vector_base(const vector_base<U, A>& other)
    {
        assign(other.begin(), other.end());
    }
    template <class U, class A>
    vector_base(const std::vector<U, A>& other)
    {
        assign(other.begin(), other.end());
    }
    template <class U, class A>
    vector_base(const host_vector<U, A>& other)
    {
        assign(other.begin(), other.end());
    }
    vector_base(std::initializer_list<T> items) { assign(items.begin(), items.end()); }
    // Without the condition, vector(10, 5) with two ints would match this template better than the
    // form with a count and a value, and 10 and 5 would be taken for iterators.
    template <class It, class = std::enable_if_t<!std::is_integral_v<It>>>
    vector_base(It first, It last)
    {
        assign(first, last);
    }
    ~vector_base() { release(); }

    vector_base& operator=(const vector_base& other)
    {
        // The test for self-assignment spares a copy of the vector onto itself.
        if (this != &other) assign(other.begin(), other.end());
        return *this;
    }
    vector_base& operator=(vector_base&& other) noexcept
    {
        // The old items go to other and are freed when it is destroyed or assigned to, not at
        // once.
        swap(other);
        return *this;
    }
    template <class U, class A>
    vector_base& operator=(const vector_base<U, A>& other)
    {
        assign(other.begin(), other.end());
        return *this;
    }
    template <class U, class A>
    vector_base& operator=(const std::vector<U, A>& other)
    {
        assign(other.begin(), other.end());
        return *this;
    }
    template <class U, class A>
    vector_base& operator=(const host_vector<U, A>& other)
    {
        assign(other.begin(), other.end());
        return *this;
    }

    void assign(size_type n, const T& value)
    {
        // The old contents are given up before the new ones are written, so there is no copying of
        // items that would be overwritten anyway.
        reallocate_empty(n);
        size_ = n;
        thrust::fill(thrust::device, begin(), end(), value);
    }
    template <class It, class = std::enable_if_t<!std::is_integral_v<It>>>
    void assign(It first, It last)
    {
        // The length comes from subtraction, so the iterators must be random access. thrust::copy
        // then looks at their system and either crosses from the host or copies within the device.
        const size_type n = size_type(last - first);
        reallocate_empty(n);
        size_ = n;
        thrust::copy(first, last, begin());
    }

    size_type size() const { return size_; }
    bool empty() const { return size_ == 0; }
    size_type capacity() const { return capacity_; }
    size_type max_size() const { return std::numeric_limits<size_type>::max() / sizeof(T); }
    allocator_type get_allocator() const { return alloc_; }

    iterator begin() { return iterator(data_); }
    iterator end() { return iterator(data_ + size_); }
    const_iterator begin() const { return const_iterator(data_); }
    const_iterator end() const { return const_iterator(data_ + size_); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
    pointer data() { return pointer(data_); }
    const_pointer data() const { return const_pointer(data_); }

    // Makes a pointer and dereferences it: for device memory that yields a proxy, for managed
    // memory a plain reference. The index is not checked.
    reference operator[](size_type i) { return *pointer(data_ + i); }
    const_reference operator[](size_type i) const { return *const_pointer(data_ + i); }
    reference front() { return (*this)[0]; }
    const_reference front() const { return (*this)[0]; }
    reference back() { return (*this)[size_ - 1]; }
    const_reference back() const { return (*this)[size_ - 1]; }

    void reserve(size_type n)
    {
        // Grows to exactly n, without the doubling of resize and push_back, and does nothing for a
        // smaller n. It invalidates iterators when it moves.
        if (n > capacity_) move_to(n);
    }
    void shrink_to_fit()
    {
        if (capacity_ > size_) move_to(size_);
    }
    void resize(size_type n) { resize(n, T()); }
    void resize(size_type n, const T& value)
    {
        // At least doubles the capacity, so that growing by small steps does not copy each time:
        // from a capacity of 4, resize(5) allocates 8 and resize(20) allocates 20.
        if (n > capacity_) move_to(std::max(n, 2 * capacity_));
        const size_type old = size_;
        // The size is set before the fill, because end() is computed from it. When shrinking,
        // nothing else happens: the memory is kept and no item is touched.
        size_ = n;
        if (n > old) thrust::fill(thrust::device, begin() + difference_type(old), end(), value);
    }
    // Keeps the allocation, so refilling to the same size needs no new one; shrink_to_fit
    // afterwards frees it.
    void clear() { size_ = 0; }
    void push_back(const T& value)
    {
        // Capacities run 1, 2, 4, 8 and so on. The max() covers the empty vector, where doubling 0
        // would stay at 0.
        if (size_ == capacity_) move_to(std::max<size_type>(1, 2 * capacity_));
        // back() is computed from size_, so the size has to grow before the item is written. On
        // device memory the write is a copy through the runtime, so many push_backs from the host
        // are slow.
        ++size_;
        back() = value;
    }
    // The vector must not be empty, or the unsigned size would wrap around.
    void pop_back() { --size_; }
    void swap(vector_base& other) noexcept
    {
        // The allocators stay where they are, so memory may later be freed by the other vector's
        // allocator. That is right for allocators that compare equal, as the two in this header
        // do.
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

    iterator erase(iterator pos) { return erase(pos, pos + 1); }
    // Moves the tail down over [first, last).
    iterator erase(iterator first, iterator last)
    {
        // Positions are kept as an index and a count. For {0, 1, 2, 3, 4} and the range [1, 3),
        // the tail {3, 4} moves to index 1 and the size becomes 3. The capacity does not change,
        // so the returned iterator and earlier ones stay valid.
        const difference_type at = first - begin(), removed = last - first;
        if (removed > 0 && last != end()) thrust::copy(thrust::device, last, end(), first);  // overlapping ranges move at once
        size_ -= size_type(removed);
        return begin() + at;
    }
    iterator insert(iterator pos, const T& value) { return insert(pos, size_type(1), value); }
    iterator insert(iterator pos, size_type n, const T& value)
    {
        // The gap's index and not pos is used from here on, because opening the gap may have moved
        // the items to new memory.
        const difference_type at = open_gap(pos, n);
        thrust::fill(thrust::device, begin() + at, begin() + at + difference_type(n), value);
        return begin() + at;
    }
    template <class It, class = std::enable_if_t<!std::is_integral_v<It>>>
    iterator insert(iterator pos, It first, It last)
    {
        const difference_type at = open_gap(pos, size_type(last - first));
        thrust::copy(first, last, begin() + at);
        return begin() + at;
    }

private:
    // Makes room for n items at pos; returns pos's index.
    difference_type open_gap(iterator pos, size_type n)
    {
        // Taken before the resize, which can reallocate and leave pos pointing into freed memory.
        const difference_type at = pos - begin();
        const size_type tail = size_ - size_type(at);
        // The tail is copied aside into a vector of its own. Its old and new places may overlap
        // within the allocation, which a plain memcpy does not allow, and the resize may free the
        // old place altogether.
        vector_base moved(end() - difference_type(tail), end());
        // Writes default values to the new items, which the tail and the caller's items then
        // replace. For {1, 2, 3, 4} and two items at index 1, the tail {2, 3, 4} goes back at
        // index 3, leaving 1 and 2 to be filled.
        resize(size_ + n);
        if (tail > 0)
            stand_in::check(cudaMemcpy(data_ + at + difference_type(n), moved.data_, tail * sizeof(T), cudaMemcpyDeviceToDevice), "insert");
        return at;
    }
    void reallocate_empty(size_type n)
    {
        // Keeps memory that is large enough. size_ is left to the caller, who sets it right after
        // the call.
        if (n <= capacity_) return;
        // Frees before it allocates, so the old and the new block need not fit in memory together.
        // This is possible because the contents are not wanted any more; move_to has to do it the
        // other way round.
        release();
        data_ = alloc_.allocate(n).get();
        capacity_ = n;
    }
    void move_to(size_type n)
    {
        // The new block is obtained first. If that throws, the vector still has its old items and
        // capacity.
        T* fresh = n > 0 ? alloc_.allocate(n).get() : nullptr;
        // Fewer items than before when n is below the size; reserve, resize and push_back call it
        // with more, and shrink_to_fit with the size itself.
        const size_type kept = std::min(size_, n);
        if (kept > 0) {
            const cudaError_t error = cudaMemcpy(fresh, data_, kept * sizeof(T), cudaMemcpyDeviceToDevice);
            if (error != cudaSuccess) {
                // fresh is not yet owned by a member, so it has to be freed here before the
                // exception leaves. The vector is unchanged at this point.
                alloc_.deallocate(pointer(fresh), n);
                stand_in::fail(error, "device_vector");
            }
        }
        // The old block goes only after its items have been copied; release() clears data_ and
        // capacity_, which are then set anew.
        release();
        data_ = fresh;
        capacity_ = n;
        size_ = kept;
    }
    void release()
    {
        // An empty vector has no block and calls nothing. Setting the members to null and zero
        // afterwards makes a second release harmless; size_ is not touched, so callers that go on
        // using the vector set it.
        if (data_ != nullptr) alloc_.deallocate(pointer(data_), capacity_);
        data_ = nullptr;
        capacity_ = 0;
    }

    T* data_ = nullptr;
    size_type size_ = 0;
    size_type capacity_ = 0;
    Alloc alloc_{};
};

}  // namespace detail

// A vector in device memory. Reading or writing an item from the host
// copies it across (a device_reference); iterators are device_ptr.
template <class T, class Alloc = device_allocator<T>>
class device_vector : public detail::vector_base<T, Alloc> {
    using base = detail::vector_base<T, Alloc>;

public:
    using base::base;
    using base::operator=;
    // Constructors that copy or move the same type are not inherited by the using-declaration, so
    // this class states them. The work is done by vector_base.
    device_vector() = default;
    device_vector(const device_vector& other) : base(other) {}
    device_vector(device_vector&& other) noexcept : base(std::move(other)) {}
    device_vector& operator=(const device_vector& other)
    {
        // Qualified with base, as an unqualified assignment would call this same operator again.
        base::operator=(other);
        return *this;
    }
    device_vector& operator=(device_vector&& other) noexcept
    {
        base::operator=(std::move(other));
        return *this;
    }
};

// A vector in managed memory, which host and device address alike: its
// items are plain references, read and written directly (after the device
// is synchronised, as on a GPU); iterators are universal_ptr, so
// algorithms without a policy run on the device.
template <class T, class Alloc = universal_allocator<T>>
class universal_vector : public detail::vector_base<T, Alloc> {
    using base = detail::vector_base<T, Alloc>;

public:
    using base::base;
    using base::operator=;
    // The same members as device_vector. The two classes differ in their allocator, from which the
    // iterator and reference types follow.
    universal_vector() = default;
    universal_vector(const universal_vector& other) : base(other) {}
    universal_vector(universal_vector&& other) noexcept : base(std::move(other)) {}
    universal_vector& operator=(const universal_vector& other)
    {
        base::operator=(other);
        return *this;
    }
    universal_vector& operator=(universal_vector&& other) noexcept
    {
        base::operator=(std::move(other));
        return *this;
    }
};

// Takes the common base, so it serves both kinds of vector. It exchanges pointers and sizes and
// copies no items, so iterators go on pointing to the same items, now owned by the other vector.
template <class T, class A>
void swap(detail::vector_base<T, A>& a, detail::vector_base<T, A>& b) noexcept
{
    a.swap(b);
}

namespace stand_in {
// Vectors compare as their host copies do.
template <class V>
auto host_copy(const V& v)
{
    return std::vector<typename V::value_type>(v.begin(), v.end());
}
template <class T, class A>
std::vector<T> host_copy(const detail::vector_base<T, A>& v)
{
    std::vector<T> h(v.size());
    // The whole range comes across in one copy, into a vector that already has its size.
    thrust::copy(v.begin(), v.end(), h.begin());
    return h;
}
template <class V, class = void>
struct is_device_vector : std::false_type {};
// Requires the two member types first, so a type without them falls back to the general case
// instead of failing to compile. Testing for the base covers device_vector, universal_vector and
// classes derived from them.
template <class V>
struct is_device_vector<V, std::void_t<typename V::value_type, typename V::allocator_type>>
    : std::is_base_of<detail::vector_base<typename V::value_type, typename V::allocator_type>, V> {};
// Keeps the comparisons below from matching two host containers, which have operators of their
// own.
template <class V1, class V2>
using either_device_vector = std::enable_if_t<is_device_vector<V1>::value || is_device_vector<V2>::value>;
}  // namespace stand_in

template <class V1, class V2, class = stand_in::either_device_vector<V1, V2>>
bool operator==(const V1& a, const V2& b)
{
    // The sizes are compared first, so vectors of different length cost no copy. Otherwise both
    // are brought to the host as a std::vector and compared item by item; for this to compile,
    // both sides must have the same item type.
    return a.size() == b.size() && stand_in::host_copy(a) == stand_in::host_copy(b);
}
template <class V1, class V2, class = stand_in::either_device_vector<V1, V2>>
bool operator!=(const V1& a, const V2& b)
{
    return !(a == b);
}

}  // namespace thrust
