// The C++20 headers libcu++ gives C++17 builds too: cuda::std::span, the
// functions of <bit> (bit_cast, popcount, the counts of leading and
// trailing bits, bit_width, bit_ceil, bit_floor, has_single_bit, rotl,
// rotr, endian) and the constants of <numbers>. In a C++20 build they are
// the host's; in a C++17 build they are these, with the standard's meaning.
// Included by the stand-in's <cuda/std/span>, <cuda/std/bit> and
// <cuda/std/numbers>.
#pragma once

#include <daziduza2_cpu/cuda_std.hpp>

#if __cplusplus >= 202002L
#include <bit>
#include <numbers>
#include <span>
#else
#include <array>
#include <cstddef>
#include <iterator>
#include <limits>
#include <type_traits>

namespace cuda {
namespace std {

// --- span ------------------------------------------------------------------------

template <class T, ::std::size_t Extent = dynamic_extent>
class span;

namespace stand_in {
// False unless a specialisation below matches. Both of those match the bare type only, so the
// caller strips const and volatile before asking.
template <class T>
struct is_span_or_array : ::std::false_type {};
// Spans and std::arrays have constructors of their own that compare extents at compile time.
// Marking them here keeps them out of the container constructors, which look at a size known only
// at run time.
template <class T, ::std::size_t N>
struct is_span_or_array<span<T, N>> : ::std::true_type {};
template <class T, ::std::size_t N>
struct is_span_or_array<::std::array<T, N>> : ::std::true_type {};

// A contiguous container whose elements a span of T may view: data() and
// size(), not a span, an array or a C array.
template <class C, class T, class = void>
struct viewable_container : ::std::false_type {};
// A type without data() or size() drops out through void_t and falls back to false. The element
// test compares pointers to arrays of unknown bound, which convert only by adding qualifiers: a
// vector of int can serve a span of const int, but a vector of a derived class can't serve a span
// of its base, whose elements would have another stride.
template <class C, class T>
struct viewable_container<C, T, ::std::void_t<decltype(::std::declval<C&>().data()), decltype(::std::declval<C&>().size())>>
    : ::std::bool_constant<!is_span_or_array<::std::remove_cv_t<C>>::value && !::std::is_array_v<C> &&
                           ::std::is_convertible_v<::std::remove_pointer_t<decltype(::std::declval<C&>().data())> (*)[], T (*)[]>> {};
}  // namespace stand_in

// A view that owns nothing: the elements must outlive it, and copies share them. The size is
// stored even when Extent fixes it, so every member reads size_ in the same way. No access or
// slice checks its bounds.
template <class T, ::std::size_t Extent>
class span {
public:
    using element_type = T;
    using value_type = ::std::remove_cv_t<T>;
    using size_type = ::std::size_t;
    using difference_type = ::std::ptrdiff_t;
    using pointer = T*;
    using const_pointer = const T*;
    using reference = T&;
    using const_reference = const T&;
    using iterator = T*;
    using reverse_iterator = ::std::reverse_iterator<iterator>;
    static constexpr ::std::size_t extent = Extent;

    // E repeats Extent so that the condition depends on the constructor's own parameter. A span of
    // fixed non-zero extent then merely has no default constructor, instead of failing to compile
    // as a class.
    template <::std::size_t E = Extent, class = ::std::enable_if_t<E == 0 || E == dynamic_extent>>
    constexpr span() noexcept
    {
    }
    // For a fixed Extent the count has to equal it; the constructor stores what it is given.
    constexpr span(pointer p, size_type count) : data_(p), size_(count) {}
    // The range is half open, and last must not come before first: a negative difference would
    // turn into a huge unsigned size.
    constexpr span(pointer first, pointer last) : data_(first), size_(size_type(last - first)) {}
    // N is deduced from the array, so an int[3] is refused for a span of extent 4 while compiling.
    template <::std::size_t N, class = ::std::enable_if_t<Extent == dynamic_extent || N == Extent>>
    constexpr span(element_type (&items)[N]) noexcept : data_(items), size_(N)
    {
    }
    template <class U, ::std::size_t N,
              class = ::std::enable_if_t<(Extent == dynamic_extent || N == Extent) && ::std::is_convertible_v<U (*)[], T (*)[]>>>
    constexpr span(::std::array<U, N>& items) noexcept : data_(items.data()), size_(N)
    {
    }
    // Elements of a const array count as const U, so only a span of const elements can view them.
    template <class U, ::std::size_t N,
              class = ::std::enable_if_t<(Extent == dynamic_extent || N == Extent) && ::std::is_convertible_v<const U (*)[], T (*)[]>>>
    constexpr span(const ::std::array<U, N>& items) noexcept : data_(items.data()), size_(N)
    {
    }
    template <class C, class = ::std::enable_if_t<stand_in::viewable_container<C, T>::value>>
    constexpr span(C& container) : data_(container.data()), size_(size_type(container.size()))
    {
    }
    // Also binds to temporaries, whose elements are gone at the end of the full expression. That
    // suits a span passed as a call argument, not one that is kept.
    template <class C, class = ::std::enable_if_t<stand_in::viewable_container<const C, T>::value>>
    constexpr span(const C& container) : data_(container.data()), size_(size_type(container.size()))
    {
    }
    // Two different fixed extents are refused at compile time. From a dynamic span to a fixed one
    // the size is known only at run time, and the caller must see that it equals Extent.
    template <class U, ::std::size_t N,
              class = ::std::enable_if_t<(Extent == dynamic_extent || N == dynamic_extent || N == Extent) &&
                                         ::std::is_convertible_v<U (*)[], T (*)[]>>>
    constexpr span(const span<U, N>& other) noexcept : data_(other.data()), size_(other.size())
    {
    }
    constexpr span(const span&) noexcept = default;
    constexpr span& operator=(const span&) noexcept = default;

    constexpr size_type size() const noexcept { return size_; }
    constexpr size_type size_bytes() const noexcept { return size_ * sizeof(T); }
    [[nodiscard]] constexpr bool empty() const noexcept { return size_ == 0; }
    constexpr reference operator[](size_type i) const { return data_[i]; }
    constexpr reference front() const { return data_[0]; }
    // Needs a non-empty span: with size_ at 0 the unsigned index wraps around.
    constexpr reference back() const { return data_[size_ - 1]; }
    constexpr pointer data() const noexcept { return data_; }
    constexpr iterator begin() const noexcept { return data_; }
    constexpr iterator end() const noexcept { return data_ + size_; }
    constexpr reverse_iterator rbegin() const noexcept { return reverse_iterator(end()); }
    constexpr reverse_iterator rend() const noexcept { return reverse_iterator(begin()); }

    template <::std::size_t Count>
    constexpr span<T, Count> first() const
    {
        return span<T, Count>(data_, Count);
    }
    constexpr span<T> first(size_type count) const { return span<T>(data_, count); }
    template <::std::size_t Count>
    constexpr span<T, Count> last() const
    {
        // Count may not exceed size_, or the unsigned subtraction wraps. With 10 elements and a
        // Count of 3 the result starts at element 7.
        return span<T, Count>(data_ + (size_ - Count), Count);
    }
    constexpr span<T> last(size_type count) const { return span<T>(data_ + (size_ - count), count); }
    template <::std::size_t Offset, ::std::size_t Count = dynamic_extent>
    constexpr auto subspan() const
    {
        // A given Count becomes the extent; otherwise a fixed extent shrinks by Offset, and a
        // dynamic one stays dynamic. On a span of extent 8, subspan<2, 3> has extent 3 and
        // subspan<2> has extent 6.
        constexpr ::std::size_t extent_of = Count != dynamic_extent ? Count : Extent != dynamic_extent ? Extent - Offset : dynamic_extent;
        return span<T, extent_of>(data_ + Offset, Count == dynamic_extent ? size_ - Offset : Count);
    }
    constexpr span<T> subspan(size_type offset, size_type count = dynamic_extent) const
    {
        // The default count means everything from offset on: 10 elements and an offset of 4 leave
        // 6. The offset may not exceed size_.
        return span<T>(data_ + offset, count == dynamic_extent ? size_ - offset : count);
    }

private:
    pointer data_ = nullptr;
    // Only the default constructor leaves this initialiser in force, and it exists just for
    // dynamic and zero extents, so a null data_ goes with a size of 0.
    size_type size_ = Extent == dynamic_extent ? 0 : Extent;
};

template <class T, ::std::size_t N>
span(T (&)[N]) -> span<T, N>;
template <class T, ::std::size_t N>
span(::std::array<T, N>&) -> span<T, N>;
// The const moves from the array to the element type, while the extent stays N.
template <class T, ::std::size_t N>
span(const ::std::array<T, N>&) -> span<const T, N>;
template <class T>
span(T*, ::std::size_t) -> span<T>;
template <class T>
span(T*, T*) -> span<T>;
// The element type comes from what data() returns, so constness follows the container. The size
// isn't part of the type, hence a dynamic extent.
template <class C, class = ::std::void_t<decltype(::std::declval<C&>().data())>>
span(C&) -> span<::std::remove_pointer_t<decltype(::std::declval<C&>().data())>>;
template <class C, class = ::std::void_t<decltype(::std::declval<const C&>().data())>>
span(const C&) -> span<::std::remove_pointer_t<decltype(::std::declval<const C&>().data())>>;

template <class T, ::std::size_t N>
auto as_bytes(span<T, N> s) noexcept
{
    // A fixed extent is scaled to bytes, so 4 ints of 4 bytes give extent 16. A dynamic one must
    // be passed through, since multiplying its marker value would wrap to a meaningless number.
    return span<const ::std::byte, N == dynamic_extent ? dynamic_extent : N * sizeof(T)>(reinterpret_cast<const ::std::byte*>(s.data()),
                                                                                        s.size_bytes());
}
// Takes no span of const elements, because the result allows writing to them.
template <class T, ::std::size_t N, class = ::std::enable_if_t<!::std::is_const_v<T>>>
auto as_writable_bytes(span<T, N> s) noexcept
{
    return span<::std::byte, N == dynamic_extent ? dynamic_extent : N * sizeof(T)>(reinterpret_cast<::std::byte*>(s.data()), s.size_bytes());
}

// --- bit ---------------------------------------------------------------------------

namespace stand_in {
// Removes a function from overload resolution for signed types, bool and the character types
// listed, some of which count as unsigned integers. unsigned char stays allowed.
template <class T>
using unsigned_only = ::std::enable_if_t<::std::is_unsigned_v<T> && ::std::is_integral_v<T> && !::std::is_same_v<T, bool> &&
                                         !::std::is_same_v<T, char> && !::std::is_same_v<T, char16_t> && !::std::is_same_v<T, char32_t> &&
                                         !::std::is_same_v<T, wchar_t>>;
// For the unsigned types admitted above this is the full width in bits, such as 8 for unsigned
// char.
template <class T>
constexpr int digits = ::std::numeric_limits<T>::digits;
}  // namespace stand_in

template <class To, class From,
          class = ::std::enable_if_t<sizeof(To) == sizeof(From) && ::std::is_trivially_copyable_v<To> && ::std::is_trivially_copyable_v<From>>>
constexpr To bit_cast(const From& from) noexcept
{
    // The builtin works in constant expressions, which memcpy does not.
    return __builtin_bit_cast(To, from);
}

template <class T, class = stand_in::unsigned_only<T>>
constexpr int popcount(T x) noexcept
{
    return __builtin_popcountll(static_cast<unsigned long long>(x));
}
template <class T, class = stand_in::unsigned_only<T>>
constexpr int countl_zero(T x) noexcept
{
    // The builtin is undefined for 0, so that case is answered first. Widening to 64 bits puts
    // extra zeros in front, which are subtracted again: for an 8-bit 1 it counts 63, less 56 gives
    // 7.
    return x == 0 ? stand_in::digits<T> : __builtin_clzll(static_cast<unsigned long long>(x)) - (64 - stand_in::digits<T>);
}
template <class T, class = stand_in::unsigned_only<T>>
constexpr int countr_zero(T x) noexcept
{
    // Widening leaves the low end unchanged, so only 0 needs a case of its own.
    return x == 0 ? stand_in::digits<T> : __builtin_ctzll(static_cast<unsigned long long>(x));
}
template <class T, class = stand_in::unsigned_only<T>>
constexpr int countl_one(T x) noexcept
{
    // The cast back to T matters: ~ works on an int for narrow types and sets the bits above T.
    // For an 8-bit 0xF0 the cast leaves 0x0F, with 4 leading zeros.
    return countl_zero(T(~x));
}
template <class T, class = stand_in::unsigned_only<T>>
constexpr int countr_one(T x) noexcept
{
    return countr_zero(T(~x));
}
template <class T, class = stand_in::unsigned_only<T>>
constexpr int bit_width(T x) noexcept
{
    return stand_in::digits<T> - countl_zero(x);
}
template <class T, class = stand_in::unsigned_only<T>>
constexpr bool has_single_bit(T x) noexcept
{
    // Subtracting 1 flips the lowest set bit and those below it, so nothing remains if it was the
    // only one: 8 & 7 is 0, 12 & 11 is 8. Zero would pass that test and is excluded first.
    return x != 0 && (x & T(x - 1)) == 0;
}
template <class T, class = stand_in::unsigned_only<T>>
constexpr T bit_floor(T x) noexcept
{
    // Zero has width 0 and would shift by -1. For 12 the width is 4, giving 1 << 3, which is 8.
    return x == 0 ? T(0) : T(T(1) << (bit_width(x) - 1));
}
// The least power of two not below x (undefined, as in the standard, when it
// does not fit in T).
template <class T, class = stand_in::unsigned_only<T>>
constexpr T bit_ceil(T x) noexcept
{
    // Taking the width of x - 1 keeps powers of two as they are: 8 gives 7, width 3, result 8,
    // while 9 gives 8, width 4, result 16. The test for x <= 1 keeps 0 from wrapping.
    return x <= 1 ? T(1) : T(T(1) << bit_width(T(x - 1)));
}
// Declared ahead because rotl and rotr call each other for negative counts. The default template
// argument stands here and may not be repeated at the definition.
template <class T, class = stand_in::unsigned_only<T>>
constexpr T rotr(T x, int s) noexcept;
template <class T, class = stand_in::unsigned_only<T>>
constexpr T rotl(T x, int s) noexcept
{
    // The remainder keeps the sign of s and is smaller in size than the width, so negating it
    // can't overflow.
    const int r = s % stand_in::digits<T>;
    // Without this return the opposite shift below would be by the full width, which is undefined
    // for a 64-bit type.
    if (r == 0) return x;
    // -r is positive and below the width, so the other function finishes without calling back.
    if (r < 0) return rotr(x, -r);
    // The casts drop bits that integer promotion keeps above T. An 8-bit 0x81 rotated by 1 gives
    // 0x02 | 0x01, which is 0x03.
    return T(T(x << r) | T(x >> (stand_in::digits<T> - r)));
}
template <class T, class>
constexpr T rotr(T x, int s) noexcept
{
    const int r = s % stand_in::digits<T>;
    if (r == 0) return x;
    if (r < 0) return rotl(x, -r);
    // The mirror image of rotl: an 8-bit 0x81 rotated by 1 gives 0x40 | 0x80, which is 0xC0.
    return T(T(x >> r) | T(x << (stand_in::digits<T> - r)));
}

// native takes the target's byte order from the compiler's macros, so comparing it with little or
// big is a compile-time test.
enum class endian { little = __ORDER_LITTLE_ENDIAN__, big = __ORDER_BIG_ENDIAN__, native = __BYTE_ORDER__ };

// --- numbers -----------------------------------------------------------------------

namespace numbers {
// The constants are written as long double and converted to T at compile time. With e_v<float> an
// expression of floats stays in float, where the plain double e would promote it.
template <class T>
inline constexpr T e_v = T(2.718281828459045235360287471352662498L);
template <class T>
inline constexpr T log2e_v = T(1.442695040888963407359924681001892137L);
template <class T>
inline constexpr T log10e_v = T(0.434294481903251827651128918916605082L);
template <class T>
inline constexpr T pi_v = T(3.141592653589793238462643383279502884L);
template <class T>
inline constexpr T inv_pi_v = T(0.318309886183790671537767526745028724L);
template <class T>
inline constexpr T inv_sqrtpi_v = T(0.564189583547756286948079451560772586L);
template <class T>
inline constexpr T ln2_v = T(0.693147180559945309417232121458176568L);
template <class T>
inline constexpr T ln10_v = T(2.302585092994045684017991454684364208L);
template <class T>
inline constexpr T sqrt2_v = T(1.414213562373095048801688724209698079L);
template <class T>
inline constexpr T sqrt3_v = T(1.732050807568877293527446341505872367L);
template <class T>
inline constexpr T inv_sqrt3_v = T(0.577350269189625764509148780501957456L);
template <class T>
inline constexpr T egamma_v = T(0.577215664901532860606512090082402431L);
template <class T>
inline constexpr T phi_v = T(1.618033988749894848204586834365638118L);
// Shorthands for double; other precisions use the templates above.
inline constexpr double e = e_v<double>;
inline constexpr double log2e = log2e_v<double>;
inline constexpr double log10e = log10e_v<double>;
inline constexpr double pi = pi_v<double>;
inline constexpr double inv_pi = inv_pi_v<double>;
inline constexpr double inv_sqrtpi = inv_sqrtpi_v<double>;
inline constexpr double ln2 = ln2_v<double>;
inline constexpr double ln10 = ln10_v<double>;
inline constexpr double sqrt2 = sqrt2_v<double>;
inline constexpr double sqrt3 = sqrt3_v<double>;
inline constexpr double inv_sqrt3 = inv_sqrt3_v<double>;
inline constexpr double egamma = egamma_v<double>;
inline constexpr double phi = phi_v<double>;
}  // namespace numbers

}  // namespace std
}  // namespace cuda
#endif
