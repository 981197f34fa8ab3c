// cuda::std::mdspan on the cpu backend, as libcu++ gives it in C++17 and
// C++20 builds: extents (static and dynamic), dextents, the layouts
// layout_right, layout_left and layout_stride, default_accessor and mdspan,
// indexed by m(i, j, ...) or m[array] (a multi-argument operator[] needs
// C++23, as in libcu++). Included by the stand-in's <cuda/std/mdspan>.
// Not provided: submdspan, layout_left_padded and layout_right_padded.
#pragma once

#include <daziduza2_cpu/cuda_std.hpp>

#include <array>
#include <cstddef>
#include <limits>
#include <tuple>
#include <type_traits>
#include <utility>

namespace cuda {
namespace std {

namespace stand_in {
// Admits an argument as an index or extent only if it converts to IndexType implicitly and without
// throwing. The constructors and mappings below convert such arguments inside noexcept functions,
// where an exception would end the program.
template <class T, class IndexType>
constexpr bool index_like = ::std::is_convertible_v<const T&, IndexType> && ::std::is_nothrow_constructible_v<IndexType, const T&>;
}  // namespace stand_in

// Static extents live in the type alone, and only the dynamic ones are stored. extents<int, 3,
// dynamic_extent, 5> has rank 3 but holds a single number.
template <class IndexType, ::std::size_t... Extents>
class extents {
    static_assert(::std::is_integral_v<IndexType> && !::std::is_same_v<IndexType, bool>, "extents take an integer index type");

public:
    using index_type = IndexType;
    using size_type = ::std::make_unsigned_t<IndexType>;
    using rank_type = ::std::size_t;

    static constexpr rank_type rank() noexcept { return sizeof...(Extents); }
    // Each comparison is cast to rank_type so that the fold counts matches, and the closing 0
    // gives the empty pack of rank 0 a value.
    static constexpr rank_type rank_dynamic() noexcept { return (rank_type(Extents == dynamic_extent) + ... + 0); }
    static constexpr ::std::size_t static_extent(rank_type r) noexcept
    {
        // The extra 0 keeps the array from having length zero at rank 0. r has to be a valid rank,
        // as nothing here bounds it.
        constexpr ::std::size_t all[] = {Extents..., 0};
        return all[r];
    }
    constexpr index_type extent(rank_type r) const noexcept
    {
        // dynamic_ is packed, so a rank is first turned into its position among the dynamic
        // extents.
        return static_extent(r) == dynamic_extent ? dynamic_[dynamic_index(r)] : index_type(static_extent(r));
    }

    constexpr extents() noexcept = default;
    // The dynamic extents in order, or every extent (the static ones as
    // they are).
    template <class... I, class = ::std::enable_if_t<(stand_in::index_like<I, IndexType> && ...) &&
                                                     (sizeof...(I) == rank_dynamic() || sizeof...(I) == rank()) &&
                                                     (sizeof...(I) > 0 || rank_dynamic() == 0)>>
    constexpr explicit extents(I... given) noexcept
    {
        // The trailing 0 only keeps the array non-empty when no extents are given. The count
        // passed to set leaves it out.
        const index_type values[] = {index_type(given)..., 0};
        set(values, sizeof...(I));
    }
    template <class I, ::std::size_t N,
              class = ::std::enable_if_t<stand_in::index_like<I, IndexType> && (N == rank_dynamic() || N == rank())>>
    constexpr explicit extents(const ::std::array<I, N>& given) noexcept
    {
        // One slot more than N, so that N == 0 still declares a valid array.
        index_type values[N + 1] = {};
        for (::std::size_t k = 0; k < N; ++k) values[k] = index_type(given[k]);
        set(values, N);
    }
    // Converts between extents of equal rank when each pair of extents matches or has a dynamic
    // side, so a mismatch of two static extents is rejected at compile time.
    template <class OtherIndexType, ::std::size_t... OtherExtents,
              class = ::std::enable_if_t<sizeof...(OtherExtents) == sizeof...(Extents) &&
                                         ((OtherExtents == dynamic_extent || Extents == dynamic_extent || OtherExtents == Extents) && ...)>>
    constexpr extents(const extents<OtherIndexType, OtherExtents...>& other) noexcept
    {
        // r walks all ranks while d advances only on dynamic ones. Where this type is static, the
        // other's extent is not read, so the caller must make sure that the two agree.
        for (rank_type r = 0, d = 0; r < rank(); ++r)
            if (static_extent(r) == dynamic_extent) dynamic_[d++] = index_type(other.extent(r));
    }

    // Compares values, not types: extents<int, 3> equals a dextents<int, 1> holding 3. The right
    // side is converted to the left side's index type first.
    template <class OtherIndexType, ::std::size_t... OtherExtents>
    friend constexpr bool operator==(const extents& a, const extents<OtherIndexType, OtherExtents...>& b) noexcept
    {
        // Different ranks are settled at compile time, so the loop can use one r for both sides.
        if constexpr (sizeof...(OtherExtents) != sizeof...(Extents)) {
            return false;
        } else {
            for (rank_type r = 0; r < rank(); ++r)
                if (a.extent(r) != index_type(b.extent(r))) return false;
            return true;
        }
    }
    template <class OtherIndexType, ::std::size_t... OtherExtents>
    friend constexpr bool operator!=(const extents& a, const extents<OtherIndexType, OtherExtents...>& b) noexcept
    {
        return !(a == b);
    }

private:
    // Counts the dynamic extents before rank r. With <3, dynamic, 5, dynamic>, rank 3 gives 1, the
    // second stored value. The result is a valid slot only if r itself is dynamic.
    static constexpr rank_type dynamic_index(rank_type r) noexcept
    {
        rank_type d = 0;
        for (rank_type k = 0; k < r; ++k) d += static_extent(k) == dynamic_extent;
        return d;
    }
    // From the dynamic extents alone, or from all of them.
    constexpr void set(const index_type* values, ::std::size_t count) noexcept
    {
        for (rank_type r = 0, d = 0; r < rank(); ++r)
            if (static_extent(r) == dynamic_extent) {
                // A full list is read by rank, a short one by dynamic position. For <3, dynamic>,
                // both {3, 7} and {7} store 7, and the 3 is skipped without a comparison. If all
                // extents are dynamic, r and d are equal and either reading gives the same result.
                dynamic_[d] = count == rank() ? values[r] : values[d];
                ++d;
            }
    }

    ::std::array<index_type, rank_dynamic()> dynamic_{};
};

// Each argument adds one dynamic extent whatever its type: extents(4, 5) has two dynamic extents
// with std::size_t as index type. The sizeof only names the pack so that it expands.
template <class... Integrals>
extents(Integrals...) -> extents<::std::size_t, ((void)sizeof(Integrals), dynamic_extent)...>;

namespace stand_in {
// Repeats dynamic_extent once per rank. The index_sequence supplies a pack of the right length,
// and its values are discarded.
template <class IndexType, class Ranks>
struct all_dynamic;
template <class IndexType, ::std::size_t... R>
struct all_dynamic<IndexType, ::std::index_sequence<R...>> {
    using type = extents<IndexType, ((void)R, dynamic_extent)...>;
};
}  // namespace stand_in

// An alias, so dextents<int, 2> is the same type as extents<int, dynamic_extent, dynamic_extent>.
// Rank cannot be deduced through it, which is why code that deduces extents matches on
// extents<IndexType, E...>.
template <class IndexType, ::std::size_t Rank>
using dextents = typename stand_in::all_dynamic<IndexType, ::std::make_index_sequence<Rank>>::type;

// Declared ahead because strided_mapping compares its Layout with these two names before their
// definitions, which need that class.
struct layout_right;
struct layout_left;

namespace stand_in {
// The product of extents [from, to).
template <class Extents>
constexpr typename Extents::index_type product(const Extents& e, ::std::size_t from, ::std::size_t to) noexcept
{
    // An empty range gives 1. That makes the innermost stride 1 and the size of a rank 0 mdspan 1.
    // The product is formed in index_type and has to fit it.
    typename Extents::index_type p = 1;
    for (::std::size_t r = from; r < to; ++r) p *= e.extent(r);
    return p;
}

// A mapping's common parts: its extents, the offset as the sum of each
// index times its stride, and the strides of the derived layout.
template <class Derived, class Extents, class Layout>
class strided_mapping {
public:
    using extents_type = Extents;
    using index_type = typename Extents::index_type;
    using size_type = typename Extents::size_type;
    using rank_type = typename Extents::rank_type;
    using layout_type = Layout;

    constexpr const extents_type& extents() const noexcept { return extents_; }
    // Horner's form for the exhaustive layouts, a stride a rank otherwise.
    template <class... I, class = ::std::enable_if_t<sizeof...(I) == Extents::rank() && (index_like<I, index_type> && ...)>>
    constexpr index_type operator()(I... indices) const noexcept
    {
        // The extra 0 again serves rank 0, whose offset is 0. Callers keep each index within its
        // extent.
        const index_type is[] = {index_type(indices)..., 0};
        index_type offset = 0;
        if constexpr (::std::is_same_v<Layout, layout_right>) {
            // For extents 2, 3, 4 and indices 1, 0, 2 the offset goes 1, 3, 14, which equals 1 *
            // 12 + 0 * 4 + 2 * 1.
            for (rank_type r = 0; r < Extents::rank(); ++r) offset = offset * extents_.extent(r) + is[r];
        } else if constexpr (::std::is_same_v<Layout, layout_left>) {
            // The same steps from the last rank down: indices 1, 0, 2 in extents 2, 3, 4 go 2, 6,
            // 13. The test decrements after comparing because rank_type is unsigned and r >= 0
            // would always hold.
            for (rank_type r = Extents::rank(); r-- > 0;) offset = offset * extents_.extent(r) + is[r];
        } else {
            for (rank_type r = 0; r < Extents::rank(); ++r) offset += is[r] * self().stride(r);
        }
        return offset;
    }
    // One past the greatest offset, 0 for an empty span.
    constexpr index_type required_span_size() const noexcept
    {
        // Starts at 1 for the element at offset 0, then adds the distance to the last index of
        // each rank. Extents 3, 4 with strides 10, 2 give 1 + 20 + 6 = 27.
        index_type size = 1;
        for (rank_type r = 0; r < Extents::rank(); ++r) {
            // Returns before the subtraction below, where an extent of 0 would give -1 or wrap
            // around.
            if (extents_.extent(r) == 0) return 0;
            size += (extents_.extent(r) - 1) * self().stride(r);
        }
        return size;
    }
    // A constant for every derived layout, not a computed answer. Whoever gives strides to
    // layout_stride must therefore choose them so that no two index tuples share an offset.
    static constexpr bool is_always_unique() noexcept { return true; }
    static constexpr bool is_always_strided() noexcept { return true; }
    static constexpr bool is_unique() noexcept { return true; }
    static constexpr bool is_strided() noexcept { return true; }

protected:
    constexpr strided_mapping() noexcept = default;
    constexpr explicit strided_mapping(const extents_type& e) noexcept : extents_(e) {}
    extents_type extents_{};

private:
    // Reaches the derived class's stride() without a virtual call. The cast is valid because
    // Derived is the class that inherits from this base.
    constexpr const Derived& self() const noexcept { return static_cast<const Derived&>(*this); }
};
}  // namespace stand_in

namespace stand_in {
// The mappings of layout_right (the last index varies fastest, C's order)
// and layout_left (the first, Fortran's order), which fill their span.
template <class Extents, class Layout>
class exhaustive_mapping : public strided_mapping<exhaustive_mapping<Extents, Layout>, Extents, Layout> {
    using base = strided_mapping<exhaustive_mapping<Extents, Layout>, Extents, Layout>;

public:
    using typename base::index_type;
    using typename base::rank_type;
    constexpr exhaustive_mapping() noexcept = default;
    constexpr exhaustive_mapping(const Extents& e) noexcept : base(e) {}
    // Converts between extents under the same Layout, so a layout_left mapping does not turn into
    // a layout_right one. The extents conversion decides which pairs are allowed.
    template <class Other, class = ::std::enable_if_t<::std::is_constructible_v<Extents, Other>>>
    constexpr exhaustive_mapping(const exhaustive_mapping<Other, Layout>& other) noexcept : base(Extents(other.extents()))
    {
    }
    constexpr index_type stride(rank_type r) const noexcept
    {
        // For extents 2, 3, 4 the strides are 12, 4, 1 with layout_right and 1, 2, 6 with
        // layout_left.
        if constexpr (::std::is_same_v<Layout, layout_right>)
            return product(this->extents_, r + 1, Extents::rank());
        else
            return product(this->extents_, 0, r);
    }
    static constexpr bool is_always_exhaustive() noexcept { return true; }
    static constexpr bool is_exhaustive() noexcept { return true; }
    friend constexpr bool operator==(const exhaustive_mapping& a, const exhaustive_mapping& b) noexcept
    {
        // Extents suffice, since the strides follow from them and the layout is part of the type.
        return a.extents() == b.extents();
    }
    friend constexpr bool operator!=(const exhaustive_mapping& a, const exhaustive_mapping& b) noexcept { return !(a == b); }
};
}  // namespace stand_in

// A policy type without data: mdspan picks its mapping through the nested mapping<Extents>
// template.
struct layout_right {
    template <class Extents>
    using mapping = stand_in::exhaustive_mapping<Extents, layout_right>;
};
struct layout_left {
    template <class Extents>
    using mapping = stand_in::exhaustive_mapping<Extents, layout_left>;
};

// Strides given one per rank.
struct layout_stride {
    // Stores its strides beside the base's extents. Operator() in the base reads them back through
    // stride(), one multiplication per rank.
    template <class Extents>
    class mapping : public stand_in::strided_mapping<mapping<Extents>, Extents, layout_stride> {
        using base = stand_in::strided_mapping<mapping<Extents>, Extents, layout_stride>;

    public:
        using typename base::index_type;
        using typename base::rank_type;
        // Default strides are those of layout_right for the default extents, in which each dynamic
        // extent is 0.
        constexpr mapping() noexcept : base(Extents())
        {
            for (rank_type r = 0; r < Extents::rank(); ++r) strides_[r] = stand_in::product(this->extents_, r + 1, Extents::rank());
        }
        // Strides count elements, not bytes, and are taken as given. A 3 by 4 block inside rows of
        // 10 elements has extents 3, 4 and strides 10, 1.
        template <class I, class = ::std::enable_if_t<stand_in::index_like<I, index_type>>>
        constexpr mapping(const Extents& e, const ::std::array<I, Extents::rank()>& strides) noexcept : base(e)
        {
            for (rank_type r = 0; r < Extents::rank(); ++r) strides_[r] = index_type(strides[r]);
        }
        constexpr index_type stride(rank_type r) const noexcept { return strides_[r]; }
        constexpr ::std::array<index_type, Extents::rank()> strides() const noexcept { return strides_; }
        static constexpr bool is_always_exhaustive() noexcept { return false; }
        // Exhaustive when the offsets fill [0, required_span_size()).
        constexpr bool is_exhaustive() const noexcept
        {
            // With distinct offsets, the mapping has no gaps exactly when the element count equals
            // the span. Extents 3, 4 with strides 4, 1 give 12 and 12; strides 10, 1 give 12 and
            // 24. An empty mapping gives 0 on both sides and counts as exhaustive.
            index_type size = 1;
            for (rank_type r = 0; r < Extents::rank(); ++r) size *= this->extents_.extent(r);
            return size == this->required_span_size();
        }
        friend constexpr bool operator==(const mapping& a, const mapping& b) noexcept
        {
            // Strides are compared even for a rank of extent 1, so mappings that yield the same
            // offsets can still be unequal.
            return a.extents() == b.extents() && a.strides_ == b.strides_;
        }
        friend constexpr bool operator!=(const mapping& a, const mapping& b) noexcept { return !(a == b); }

    private:
        ::std::array<index_type, Extents::rank()> strides_{};
    };
};

// Holds no state: it turns a pointer and an element offset from the mapping into a reference.
template <class ElementType>
struct default_accessor {
    using offset_policy = default_accessor;
    using element_type = ElementType;
    using reference = ElementType&;
    using data_handle_type = ElementType*;

    constexpr default_accessor() noexcept = default;
    // The test on array pointers allows added qualifiers, such as float to const float, but
    // refuses derived to base, where stepping the pointer would use the wrong element size.
    template <class Other, class = ::std::enable_if_t<::std::is_convertible_v<Other (*)[], ElementType (*)[]>>>
    constexpr default_accessor(default_accessor<Other>) noexcept
    {
    }
    constexpr reference access(data_handle_type p, ::std::size_t i) const noexcept { return p[i]; }
    constexpr data_handle_type offset(data_handle_type p, ::std::size_t i) const noexcept { return p + i; }
};

// A view made of a data handle, a mapping and an accessor. It does not own the elements, so copies
// refer to the same ones, and the storage has to outlive them all. An access runs from indices
// through the mapping to an offset, then through the accessor to a reference.
template <class ElementType, class Extents, class LayoutPolicy = layout_right, class AccessorPolicy = default_accessor<ElementType>>
class mdspan {
public:
    using extents_type = Extents;
    using layout_type = LayoutPolicy;
    using accessor_type = AccessorPolicy;
    using mapping_type = typename LayoutPolicy::template mapping<Extents>;
    using element_type = ElementType;
    using value_type = ::std::remove_cv_t<ElementType>;
    using index_type = typename Extents::index_type;
    using size_type = typename Extents::size_type;
    using rank_type = typename Extents::rank_type;
    using data_handle_type = typename AccessorPolicy::data_handle_type;
    using reference = typename AccessorPolicy::reference;

    static constexpr rank_type rank() noexcept { return Extents::rank(); }
    static constexpr rank_type rank_dynamic() noexcept { return Extents::rank_dynamic(); }
    static constexpr ::std::size_t static_extent(rank_type r) noexcept { return Extents::static_extent(r); }
    constexpr index_type extent(rank_type r) const noexcept { return map_.extents().extent(r); }

    // With default_accessor this leaves a null pointer, and dynamic extents are 0. Static extents
    // keep their values, so size() may be nonzero with nothing to read.
    constexpr mdspan() = default;
    // Takes all extents or just the dynamic ones. For extents<int, 3, dynamic_extent>, (p, 3, 7)
    // and (p, 7) build the same view.
    template <class... I, class = ::std::enable_if_t<(stand_in::index_like<I, index_type> && ...) &&
                                                     (sizeof...(I) == rank() || sizeof...(I) == rank_dynamic())>>
    constexpr explicit mdspan(data_handle_type p, I... exts) : ptr_(p), map_(Extents(index_type(exts)...))
    {
    }
    template <class I, ::std::size_t N, class = ::std::enable_if_t<stand_in::index_like<I, index_type> && (N == rank() || N == rank_dynamic())>>
    constexpr mdspan(data_handle_type p, const ::std::array<I, N>& exts) : ptr_(p), map_(Extents(exts))
    {
    }
    constexpr mdspan(data_handle_type p, const extents_type& e) : ptr_(p), map_(e) {}
    // The way in for layout_stride, whose mapping needs strides and cannot be built from extents
    // alone.
    constexpr mdspan(data_handle_type p, const mapping_type& m) : ptr_(p), map_(m) {}
    constexpr mdspan(data_handle_type p, const mapping_type& m, const accessor_type& a) : ptr_(p), map_(m), acc_(a) {}
    // Lets a view of float become one of const float, or dynamic extents become static ones where
    // the mapping converts. The result refers to the same elements as other.
    template <class OE, class OX, class OL, class OA,
              class = ::std::enable_if_t<::std::is_constructible_v<mapping_type, const typename OL::template mapping<OX>&> &&
                                         ::std::is_constructible_v<accessor_type, const OA&>>>
    constexpr mdspan(const mdspan<OE, OX, OL, OA>& other)
        : ptr_(other.data_handle()), map_(other.mapping()), acc_(other.accessor())
    {
    }

    template <class... I, class = ::std::enable_if_t<sizeof...(I) == Extents::rank() && (stand_in::index_like<I, index_type> && ...)>>
    constexpr reference operator()(I... indices) const
    {
        return acc_.access(ptr_, ::std::size_t(map_(index_type(indices)...)));
    }
    template <class I, class = ::std::enable_if_t<stand_in::index_like<I, index_type>>>
    constexpr reference operator[](const ::std::array<I, Extents::rank()>& indices) const
    {
        // The explicit return type keeps the lambda from returning a copy of the element, which
        // plain auto deduction would do.
        return ::std::apply([this](const auto&... i) -> reference { return (*this)(index_type(i)...); }, indices);
    }

    // The product is computed in index_type before the cast, so the unsigned result does not widen
    // the range. Rank 0 has size 1 and is never empty.
    constexpr size_type size() const noexcept { return size_type(stand_in::product(map_.extents(), 0, rank())); }
    constexpr bool empty() const noexcept { return size() == 0; }
    constexpr index_type stride(rank_type r) const { return map_.stride(r); }
    constexpr const extents_type& extents() const noexcept { return map_.extents(); }
    constexpr const data_handle_type& data_handle() const noexcept { return ptr_; }
    constexpr const mapping_type& mapping() const noexcept { return map_; }
    constexpr const accessor_type& accessor() const noexcept { return acc_; }
    static constexpr bool is_always_unique() { return mapping_type::is_always_unique(); }
    static constexpr bool is_always_exhaustive() { return mapping_type::is_always_exhaustive(); }
    static constexpr bool is_always_strided() { return mapping_type::is_always_strided(); }
    constexpr bool is_unique() const { return map_.is_unique(); }
    constexpr bool is_exhaustive() const { return map_.is_exhaustive(); }
    constexpr bool is_strided() const { return map_.is_strided(); }

private:
    // Members are initialized in this order, which the constructors' initializer lists follow.
    data_handle_type ptr_{};
    mapping_type map_{};
    accessor_type acc_{};
};

// mdspan(p, 4, 5) deduces two dynamic extents with std::size_t as index type, whatever integer
// types are passed. At least one extent is required.
template <class ElementType, class... Integrals,
          class = ::std::enable_if_t<sizeof...(Integrals) >= 1 && (::std::is_convertible_v<Integrals, ::std::size_t> && ...)>>
explicit mdspan(ElementType*, Integrals...) -> mdspan<ElementType, dextents<::std::size_t, sizeof...(Integrals)>>;
template <class ElementType, class I, ::std::size_t N>
mdspan(ElementType*, const ::std::array<I, N>&) -> mdspan<ElementType, dextents<::std::size_t, N>>;
// Keeps the static extents and the index type of the argument, unlike the two guides above, which
// make everything dynamic.
template <class ElementType, class IndexType, ::std::size_t... E>
mdspan(ElementType*, const extents<IndexType, E...>&) -> mdspan<ElementType, extents<IndexType, E...>>;
// Only a type with a nested layout_type qualifies, which keeps extents and arrays out of this
// guide.
template <class ElementType, class Mapping, class = typename Mapping::layout_type>
mdspan(ElementType*, const Mapping&) -> mdspan<ElementType, typename Mapping::extents_type, typename Mapping::layout_type>;

}  // namespace std
}  // namespace cuda
