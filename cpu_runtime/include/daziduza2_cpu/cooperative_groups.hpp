// Cooperative groups on the cpu backend: the grid, the thread block, its tiles
// of 1 to 32 threads (static, thread_block_tile<Size>, and dynamic,
// thread_group), and reduce and the scans over a tile. Included by the stand-in's
// <cooperative_groups.h>, <cooperative_groups/reduce.h> and
// <cooperative_groups/scan.h>.
//
// A tile is the piece of a warp its lanes form: lanes lane & ~(Size - 1) to
// that + Size - 1, where lane is the thread's rank in the block modulo 32, so
// its members' masks, ranks and shuffles are those of the warp functions with
// the tile's mask and width. reduce is a butterfly over the tile (offsets
// Size / 2 down to 1, each lane combining its own value with its partner's),
// the scans are Hillis-Steele steps of shfl_up (offsets 1 up to Size / 2), as
// nvcc's code for them; the operator is taken to be commutative, as CUDA asks.
//
// The grid (this_grid) in cooperative launches, whose blocks all run at once,
// each on a host thread of its own.
//
// Not provided: multi-grid groups and coalesced groups (coalesced_threads
// names the lanes that took the same branch, which the stand-in, running a
// warp's threads one after another, cannot know).
#pragma once

#include <daziduza2_cpu/cuda_api.hpp>

#include <cstdio>
#include <cstring>
#include <type_traits>

namespace cooperative_groups {

namespace stand_in {
inline unsigned block_rank() { return (threadIdx.z * blockDim.y + threadIdx.y) * blockDim.x + threadIdx.x; }
inline unsigned block_threads() { return blockDim.x * blockDim.y * blockDim.z; }
// The first lane, and the lanes, of the calling thread's tile of `size` (a
// power of two up to 32).
inline unsigned tile_base(unsigned size) { return block_rank() % 32 & ~(size - 1); }
inline unsigned tile_mask(unsigned size)
{
    if (size >= 32) return 0xffffffffu;
    return ((1u << size) - 1u) << tile_base(size);
}
inline bool valid_tile_size(unsigned size) { return size >= 1 && size <= 32 && (size & (size - 1)) == 0; }
// A value of any trivially copyable type through a shuffle of 8-byte words,
// one exchange per word.
template <class T, class Shuffle>
T shuffle_words(const T& var, Shuffle shuffle)
{
    static_assert(std::is_trivially_copyable_v<T>, "a tile shuffles trivially copyable values");
    if constexpr (sizeof(T) <= 8) {
        return shuffle(var);
    } else {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &var, sizeof(T));
        for (std::size_t at = 0; at < sizeof(T); at += 8) {
            const std::size_t n = sizeof(T) - at < 8 ? sizeof(T) - at : 8;
            unsigned long long word = 0;
            std::memcpy(&word, bytes + at, n);
            word = shuffle(word);
            std::memcpy(bytes + at, &word, n);
        }
        T out;
        std::memcpy(&out, bytes, sizeof(T));
        return out;
    }
}
}  // namespace stand_in

// The block of the calling thread.
class thread_block {
public:
    static void sync() { __syncthreads(); }
    static dim3 group_index() { return blockIdx; }
    static dim3 thread_index() { return threadIdx; }
    static dim3 dim_threads() { return blockDim; }
    static dim3 group_dim() { return blockDim; }
    static unsigned long long num_threads() { return stand_in::block_threads(); }
    static unsigned long long size() { return num_threads(); }
    static unsigned long long thread_rank() { return stand_in::block_rank(); }
};

inline thread_block this_thread_block() { return thread_block(); }

// The whole grid. Valid in a cooperative launch (cudaLaunchCooperativeKernel,
// or cudaLaunchKernelEx with cudaLaunchAttributeCooperative), where every
// block is resident at once and sync() waits for all of the grid's threads.
class grid_group {
public:
    static bool is_valid() { return daziduza2_cpu::detail::grid_is_cooperative(); }
    static void sync() { daziduza2_cpu::detail::grid_sync(); }
    static unsigned long long num_blocks() { return (unsigned long long)gridDim.x * gridDim.y * gridDim.z; }
    static unsigned long long block_rank() { return (blockIdx.z * (unsigned long long)gridDim.y + blockIdx.y) * gridDim.x + blockIdx.x; }
    static unsigned long long num_threads() { return num_blocks() * stand_in::block_threads(); }
    static unsigned long long size() { return num_threads(); }
    static unsigned long long thread_rank() { return block_rank() * stand_in::block_threads() + stand_in::block_rank(); }
    static dim3 dim_blocks() { return gridDim; }
    static dim3 block_index() { return blockIdx; }
    static dim3 group_dim() { return dim3(gridDim.x * blockDim.x, gridDim.y * blockDim.y, gridDim.z * blockDim.z); }
};

inline grid_group this_grid() { return grid_group(); }

// A group whose kind is known at run time: the block, or a tile of it.
class thread_group {
public:
    thread_group(const thread_block&) {}
    void sync() const
    {
        if (tile_ == 0) __syncthreads();
        else __syncwarp(stand_in::tile_mask(tile_));
    }
    unsigned long long num_threads() const { return tile_ == 0 ? stand_in::block_threads() : tile_; }
    unsigned long long size() const { return num_threads(); }
    unsigned long long thread_rank() const
    {
        return tile_ == 0 ? stand_in::block_rank() : stand_in::block_rank() & (tile_ - 1);
    }

private:
    template <unsigned, class>
    friend class thread_block_tile;
    friend thread_group tiled_partition(const thread_group&, unsigned);
    explicit thread_group(unsigned tile) : tile_(tile) {}
    unsigned tile_ = 0;  // 0 for the block
};

template <unsigned Size, class ParentT = void>
class thread_block_tile;

// A tile of Size threads; thread_block_tile<Size, Parent> is one and converts
// to it.
template <unsigned Size>
class thread_block_tile<Size, void> {
    static_assert(Size >= 1 && Size <= 32 && (Size & (Size - 1)) == 0,
                  "a thread block tile has a power of two of threads, at most 32");

public:
    static constexpr unsigned long long num_threads() { return Size; }
    static constexpr unsigned long long size() { return Size; }
    static constexpr dim3 dim_threads() { return dim3(Size, 1, 1); }
    unsigned thread_rank() const { return stand_in::block_rank() & (Size - 1); }
    unsigned long long meta_group_rank() const { return stand_in::block_rank() / Size; }
    unsigned long long meta_group_size() const { return (stand_in::block_threads() + Size - 1) / Size; }
    void sync() const { __syncwarp(mask()); }

    template <class T>
    T shfl(T var, unsigned src_rank) const
    {
        return stand_in::shuffle_words(var, [&](auto w) { return __shfl_sync(mask(), w, int(src_rank), int(Size)); });
    }
    template <class T>
    T shfl_up(T var, unsigned delta) const
    {
        return stand_in::shuffle_words(var, [&](auto w) { return __shfl_up_sync(mask(), w, delta, int(Size)); });
    }
    template <class T>
    T shfl_down(T var, unsigned delta) const
    {
        return stand_in::shuffle_words(var, [&](auto w) { return __shfl_down_sync(mask(), w, delta, int(Size)); });
    }
    template <class T>
    T shfl_xor(T var, unsigned lane_mask) const
    {
        return stand_in::shuffle_words(var,
                                       [&](auto w) { return __shfl_xor_sync(mask(), w, int(lane_mask), int(Size)); });
    }
    // Bit k of a ballot or match is the tile's thread of rank k.
    unsigned ballot(int predicate) const { return __ballot_sync(mask(), predicate) >> base(); }
    int any(int predicate) const { return __ballot_sync(mask(), predicate) != 0; }
    int all(int predicate) const { return __ballot_sync(mask(), predicate) == mask(); }
    template <class T>
    unsigned match_any(T value) const
    {
        return __match_any_sync(mask(), value) >> base();
    }
    template <class T>
    unsigned match_all(T value, int& pred) const
    {
        return __match_all_sync(mask(), value, &pred) >> base();
    }

    operator thread_group() const { return thread_group(Size); }

private:
    static unsigned base() { return stand_in::tile_base(Size); }
    static unsigned mask() { return stand_in::tile_mask(Size); }
};

template <unsigned Size, class ParentT>
class thread_block_tile : public thread_block_tile<Size, void> {};

// A static tile of the block or of a larger tile.
template <unsigned Size>
thread_block_tile<Size, thread_block> tiled_partition(const thread_block&)
{
    return {};
}
template <unsigned Size, unsigned ParentSize, class P>
thread_block_tile<Size, thread_block_tile<ParentSize, P>> tiled_partition(const thread_block_tile<ParentSize, P>&)
{
    static_assert(Size <= ParentSize, "a tile is partitioned into smaller tiles");
    return {};
}

// A dynamic tile of tile_size threads (a power of two up to 32); a size that
// is none, or larger than the parent's, fails the launch, as a GPU traps.
inline thread_group tiled_partition(const thread_group& parent, unsigned tile_size)
{
    if (!stand_in::valid_tile_size(tile_size) || tile_size > parent.num_threads()) {
        std::fprintf(stderr, "cooperative_groups::tiled_partition: %u threads is not a tile of this group\n", tile_size);
        __trap();
    }
    return thread_group(tile_size);
}
inline thread_group tiled_partition(const thread_block& parent, unsigned tile_size)
{
    return tiled_partition(thread_group(parent), tile_size);
}

inline void sync(const thread_block& group) { group.sync(); }
inline void sync(const grid_group& group) { group.sync(); }
inline void sync(const thread_group& group) { group.sync(); }
template <unsigned Size, class P>
void sync(const thread_block_tile<Size, P>& group)
{
    group.sync();
}

// The operators of reduce and the scans.
template <class T>
struct plus {
    T operator()(const T& a, const T& b) const { return a + b; }
};
template <class T>
struct less {  // the smaller
    T operator()(const T& a, const T& b) const { return b < a ? b : a; }
};
template <class T>
struct greater {  // the larger
    T operator()(const T& a, const T& b) const { return a < b ? b : a; }
};
template <class T>
struct bit_and {
    T operator()(const T& a, const T& b) const { return a & b; }
};
template <class T>
struct bit_or {
    T operator()(const T& a, const T& b) const { return a | b; }
};
template <class T>
struct bit_xor {
    T operator()(const T& a, const T& b) const { return a ^ b; }
};

// The tile's values combined with op; every thread of the tile gets it.
template <unsigned Size, class P, class T, class Op>
std::decay_t<T> reduce(const thread_block_tile<Size, P>& tile, T&& value, Op&& op)
{
    std::decay_t<T> v = value;
    for (unsigned offset = Size / 2; offset > 0; offset /= 2) v = op(v, tile.shfl_xor(v, offset));
    return v;
}

// Thread k gets op over the values of ranks 0 to k.
template <unsigned Size, class P, class T, class Op>
std::decay_t<T> inclusive_scan(const thread_block_tile<Size, P>& tile, T&& value, Op&& op)
{
    std::decay_t<T> v = value;
    const unsigned rank = tile.thread_rank();
    for (unsigned offset = 1; offset < Size; offset *= 2) {
        const std::decay_t<T> before = tile.shfl_up(v, offset);
        if (rank >= offset) v = op(before, v);
    }
    return v;
}
template <unsigned Size, class P, class T>
std::decay_t<T> inclusive_scan(const thread_block_tile<Size, P>& tile, T&& value)
{
    return inclusive_scan(tile, static_cast<T&&>(value), plus<std::decay_t<T>>());
}

// Thread k gets op over the values of ranks 0 to k - 1; rank 0 gets a
// value-initialised T.
template <unsigned Size, class P, class T, class Op>
std::decay_t<T> exclusive_scan(const thread_block_tile<Size, P>& tile, T&& value, Op&& op)
{
    const std::decay_t<T> inclusive = inclusive_scan(tile, static_cast<T&&>(value), op);
    const std::decay_t<T> before = tile.shfl_up(inclusive, 1);
    return tile.thread_rank() == 0 ? std::decay_t<T>{} : before;
}
template <unsigned Size, class P, class T>
std::decay_t<T> exclusive_scan(const thread_block_tile<Size, P>& tile, T&& value)
{
    return exclusive_scan(tile, static_cast<T&&>(value), plus<std::decay_t<T>>());
}

}  // namespace cooperative_groups
