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
// Coalesced groups: coalesced_threads() is the lanes of the warp that reach
// the same call together. The stand-in runs a warp's threads one after
// another, so the call waits for every lane that has not returned and, once
// no thread of the block can run otherwise, takes the lanes that came: after
// a divergent branch, the lanes that took it, as a GPU's converged warp
// gives them. Lanes that reach the call from different places form
// different groups. A group's ranks follow its lanes' order; ballot and
// match give bit k for rank k; shfl takes a rank past the last one modulo
// 32 in a whole warp and as the last rank otherwise; reduce and the scans
// over a group smaller than the warp take Hillis-Steele steps over the
// ranks (the reduction is the last rank's inclusive scan), as nvcc's code
// does. labeled_partition, binary_partition and tiled_partition divide a
// coalesced group (or a tile of 32) further; labeled groups are ranked by
// their lowest lanes, binary ones false first.
//
// The cluster (this_cluster) in launches with a cluster dimension, whose
// blocks run at once, each on a host thread of its own.
//
// memcpy_async copies at the call (see there).
//
// Not provided: multi-grid groups.
#pragma once

#include <daziduza2_cpu/cuda_api.hpp>

#include <cstdint>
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
inline unsigned lane_id() { return block_rank() % 32; }
// The calling lane's rank among `lanes`, and the lane of rank `rank`.
inline unsigned rank_among(unsigned lanes) { return unsigned(__builtin_popcount(lanes & ((1u << lane_id()) - 1u))); }
inline unsigned lane_of_rank(unsigned lanes, unsigned rank)
{
    for (; rank > 0; --rank) lanes &= lanes - 1;
    return unsigned(__builtin_ctz(lanes));
}
// Bits of a lane mask moved to the ranks of `lanes`: bit k is the lane of rank k.
inline unsigned by_rank(unsigned lane_bits, unsigned lanes)
{
    unsigned out = 0, rank = 0;
    for (; lanes != 0; lanes &= lanes - 1, ++rank)
        if ((lane_bits >> __builtin_ctz(lanes) & 1u) != 0) out |= 1u << rank;
    return out;
}
struct coalesced_access;  // makes coalesced groups, whose constructor is private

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

// The calling block's thread block cluster: the blocks a launch with
// cudaLaunchAttributeClusterDimension runs together (one block outside such
// a launch). sync() waits for every thread of the cluster; map_shared_rank
// gives the address of the same shared variable in block `rank` of the
// cluster (reachable once the cluster has synced since that block started).
class cluster_group {
public:
    static void sync() { daziduza2_cpu::detail::cluster_sync(); }
    static void barrier_arrive() { __cluster_barrier_arrive(); }
    static void barrier_wait() { __cluster_barrier_wait(); }
    static unsigned block_rank() { return __clusterRelativeBlockRank(); }
    static unsigned num_blocks() { return __clusterSizeInBlocks(); }
    static dim3 dim_blocks() { return __clusterDim(); }
    static dim3 block_index() { return __clusterRelativeBlockIdx(); }
    static unsigned long long num_threads() { return (unsigned long long)num_blocks() * stand_in::block_threads(); }
    static unsigned long long size() { return num_threads(); }
    static unsigned long long thread_rank() { return (unsigned long long)block_rank() * stand_in::block_threads() + stand_in::block_rank(); }
    static dim3 dim_threads()
    {
        const dim3 c = __clusterDim();
        return dim3(c.x * blockDim.x, c.y * blockDim.y, c.z * blockDim.z);
    }
    template <class T>
    static T* map_shared_rank(T* address, int rank)
    {
        return static_cast<T*>(daziduza2_cpu::detail::cluster_map_shared(address, unsigned(rank)));
    }
    static unsigned query_shared_rank(const void* address) { return __cluster_query_shared_rank(address); }
};

inline cluster_group this_cluster() { return cluster_group(); }

// A group whose kind is known at run time: the block, or a tile of it.
class thread_group {
public:
    thread_group(const thread_block&) {}
    void sync() const
    {
        if (lanes_ != 0) __syncwarp(lanes_);
        else if (tile_ == 0) __syncthreads();
        else __syncwarp(stand_in::tile_mask(tile_));
    }
    unsigned long long num_threads() const
    {
        if (lanes_ != 0) return unsigned(__builtin_popcount(lanes_));
        return tile_ == 0 ? stand_in::block_threads() : tile_;
    }
    unsigned long long size() const { return num_threads(); }
    unsigned long long thread_rank() const
    {
        if (lanes_ != 0) return stand_in::rank_among(lanes_);
        return tile_ == 0 ? stand_in::block_rank() : stand_in::block_rank() & (tile_ - 1);
    }

private:
    template <unsigned, class>
    friend class thread_block_tile;
    friend class coalesced_group;
    friend thread_group tiled_partition(const thread_group&, unsigned);
    explicit thread_group(unsigned tile, unsigned lanes = 0) : tile_(tile), lanes_(lanes) {}
    unsigned tile_ = 0;   // 0 for the block
    unsigned lanes_ = 0;  // a coalesced group's lanes; 0 for the block and its tiles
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
    // Among the parent's tiles: a tile of the block among the block's, a tile
    // of a tile among that tile's (kept when it converts to a plain tile), as
    // nvcc's code ranks them.
    unsigned long long meta_group_rank() const { return meta_rank_; }
    unsigned long long meta_group_size() const { return meta_size_; }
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

    // A tile of the block.
    thread_block_tile()
        : meta_rank_(stand_in::block_rank() / Size), meta_size_((stand_in::block_threads() + Size - 1) / Size)
    {
    }

protected:
    thread_block_tile(unsigned meta_rank, unsigned meta_size) : meta_rank_(meta_rank), meta_size_(meta_size) {}

private:
    static unsigned base() { return stand_in::tile_base(Size); }
    static unsigned mask() { return stand_in::tile_mask(Size); }
    unsigned meta_rank_, meta_size_;
};

template <unsigned Size, class ParentT>
class thread_block_tile : public thread_block_tile<Size, void> {};

// A tile of a tile: ranked among the parent's tiles.
template <unsigned Size, unsigned ParentSize, class P>
class thread_block_tile<Size, thread_block_tile<ParentSize, P>> : public thread_block_tile<Size, void> {
public:
    thread_block_tile()
        : thread_block_tile<Size, void>((stand_in::block_rank() & (ParentSize - 1)) / Size, ParentSize / Size)
    {
    }
};

// Lanes of one warp, as coalesced_threads() and the partitions give them.
class coalesced_group {
public:
    unsigned long long num_threads() const { return unsigned(__builtin_popcount(lanes_)); }
    unsigned long long size() const { return num_threads(); }
    unsigned long long thread_rank() const { return stand_in::rank_among(lanes_); }
    unsigned long long meta_group_rank() const { return meta_rank_; }
    unsigned long long meta_group_size() const { return meta_size_; }
    dim3 dim_threads() const { return dim3(unsigned(num_threads()), 1, 1); }
    void sync() const { __syncwarp(lanes_); }

    template <class T>
    T shfl(T var, unsigned src_rank) const
    {
        // nvcc's code: a whole warp takes the rank modulo 32; a smaller group
        // finds the rank's lane among its own and, past its last rank, reads
        // lane 31, which is the last rank's lane when lane 31 is in the group
        // (otherwise a GPU's result is undefined; here it is the last rank's).
        const unsigned size = unsigned(num_threads());
        const unsigned rank = size == 32 ? src_rank % 32 : src_rank < size ? src_rank : size - 1;
        return from_lane(var, stand_in::lane_of_rank(lanes_, rank));
    }
    template <class T>
    T shfl_up(T var, unsigned delta) const
    {
        const unsigned rank = unsigned(thread_rank());
        return from_lane(var, rank >= delta ? stand_in::lane_of_rank(lanes_, rank - delta) : stand_in::lane_id());
    }
    template <class T>
    T shfl_down(T var, unsigned delta) const
    {
        const unsigned rank = unsigned(thread_rank());
        return from_lane(var, rank + delta < num_threads() ? stand_in::lane_of_rank(lanes_, rank + delta) : stand_in::lane_id());
    }
    unsigned ballot(int predicate) const { return stand_in::by_rank(__ballot_sync(lanes_, predicate), lanes_); }
    int any(int predicate) const { return __ballot_sync(lanes_, predicate) != 0; }
    int all(int predicate) const { return __ballot_sync(lanes_, predicate) == lanes_; }
    template <class T>
    unsigned match_any(T value) const
    {
        return stand_in::by_rank(__match_any_sync(lanes_, value), lanes_);
    }
    template <class T>
    unsigned match_all(T value, int& pred) const
    {
        return stand_in::by_rank(__match_all_sync(lanes_, value, &pred), lanes_);
    }

    operator thread_group() const { return thread_group(0, lanes_); }

    // The group's lanes in its warp, bit k for lane k (not in CUDA's API:
    // for the stand-in's own functions).
    unsigned lanes() const { return lanes_; }

private:
    friend struct stand_in::coalesced_access;
    // Every shuffle names its source by lane, under the group's mask.
    template <class T>
    T from_lane(const T& var, unsigned lane) const
    {
        return stand_in::shuffle_words(var, [&](auto w) { return __shfl_sync(lanes_, w, int(lane)); });
    }
    coalesced_group(unsigned lanes, unsigned meta_rank, unsigned meta_size)
        : lanes_(lanes), meta_rank_(meta_rank), meta_size_(meta_size)
    {
    }
    unsigned lanes_;
    unsigned meta_rank_, meta_size_;
};

namespace stand_in {
struct coalesced_access {
    static coalesced_group make(unsigned lanes, unsigned meta_rank, unsigned meta_size)
    {
        return coalesced_group(lanes, meta_rank, meta_size);
    }
};
}  // namespace stand_in

// The lanes of the warp that reach this call together (see above).
inline coalesced_group coalesced_threads(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE())
{
    return stand_in::coalesced_access::make(daziduza2_cpu::detail::coalesced_lanes(daziduza2_cpu::detail::call_site(file, line)), 0, 1);
}

namespace stand_in {
// The lanes of `parent` whose label equals the caller's, ranked among the
// groups by their lowest lanes.
template <class Label>
coalesced_group partition_by_label(unsigned parent, Label label)
{
    const unsigned group = __match_any_sync(parent, label);
    const unsigned leader = unsigned(__builtin_ctz(group));
    const unsigned leaders = __ballot_sync(parent, leader == lane_id());
    return coalesced_access::make(group, unsigned(__builtin_popcount(leaders & ((1u << leader) - 1u))),
                                  unsigned(__builtin_popcount(leaders)));
}
inline coalesced_group partition_by_predicate(unsigned parent, bool pred)
{
    const unsigned trues = __ballot_sync(parent, pred);
    const bool both = trues != 0 && trues != parent;
    return coalesced_access::make(pred ? trues : parent & ~trues, both && pred ? 1u : 0u, both ? 2u : 1u);
}
}  // namespace stand_in

// The parent's lanes split by label: each lane's group is the lanes with
// its label, the groups ranked by their lowest lanes.
inline coalesced_group labeled_partition(const coalesced_group& parent, int label)
{
    return stand_in::partition_by_label(parent.lanes(), label);
}
inline coalesced_group labeled_partition(const coalesced_group& parent, unsigned label)
{
    return stand_in::partition_by_label(parent.lanes(), label);
}
template <class P>
coalesced_group labeled_partition(const thread_block_tile<32, P>&, int label)
{
    return stand_in::partition_by_label(stand_in::tile_mask(32), label);
}
template <class P>
coalesced_group labeled_partition(const thread_block_tile<32, P>&, unsigned label)
{
    return stand_in::partition_by_label(stand_in::tile_mask(32), label);
}
// Ranked by the predicate, false first (not by lowest lane, as labels are):
// what nvcc's code gives, replayed.
inline coalesced_group binary_partition(const coalesced_group& parent, bool pred)
{
    return stand_in::partition_by_predicate(parent.lanes(), pred);
}
template <class P>
coalesced_group binary_partition(const thread_block_tile<32, P>&, bool pred)
{
    return stand_in::partition_by_predicate(stand_in::tile_mask(32), pred);
}

// Tiles of tile_size ranks (a power of two up to 32) of a coalesced group;
// the last may be partial. A group no larger than a tile is its own tile.
inline coalesced_group tiled_partition(const coalesced_group& parent, unsigned tile_size)
{
    if (!stand_in::valid_tile_size(tile_size)) {
        std::fprintf(stderr, "cooperative_groups::tiled_partition: %u threads is not a tile of this group\n", tile_size);
        __trap();
    }
    const unsigned size = unsigned(parent.num_threads());
    if (size <= tile_size) return stand_in::coalesced_access::make(parent.lanes(), 0, 1);
    const unsigned rank = unsigned(parent.thread_rank()), first = rank & ~(tile_size - 1);
    unsigned lanes = 0, r = 0;
    for (unsigned left = parent.lanes(); left != 0; left &= left - 1, ++r)
        if (r >= first && r < first + tile_size) lanes |= 1u << __builtin_ctz(left);
    return stand_in::coalesced_access::make(lanes, rank / tile_size, (size + tile_size - 1) / tile_size);
}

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
    if (parent.lanes_ != 0)  // a coalesced group's tiles are coalesced groups
        return tiled_partition(stand_in::coalesced_access::make(parent.lanes_, 0, 1), tile_size);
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
inline void sync(const coalesced_group& group) { group.sync(); }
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

// Over a coalesced group: the butterfly when it is the whole warp, else
// Hillis-Steele steps over its ranks.
template <class T, class Op>
std::decay_t<T> inclusive_scan(const coalesced_group& group, T&& value, Op&& op)
{
    std::decay_t<T> v = value;
    const unsigned rank = unsigned(group.thread_rank()), size = unsigned(group.num_threads());
    for (unsigned offset = 1; offset < size; offset *= 2) {
        const std::decay_t<T> before = group.shfl_up(v, offset);
        if (rank >= offset) v = op(v, before);
    }
    return v;
}
template <class T>
std::decay_t<T> inclusive_scan(const coalesced_group& group, T&& value)
{
    return inclusive_scan(group, static_cast<T&&>(value), plus<std::decay_t<T>>());
}
template <class T, class Op>
std::decay_t<T> exclusive_scan(const coalesced_group& group, T&& value, Op&& op)
{
    const std::decay_t<T> inclusive = inclusive_scan(group, static_cast<T&&>(value), op);
    const std::decay_t<T> before = group.shfl_up(inclusive, 1);
    return group.thread_rank() == 0 ? std::decay_t<T>{} : before;
}
template <class T>
std::decay_t<T> exclusive_scan(const coalesced_group& group, T&& value)
{
    return exclusive_scan(group, static_cast<T&&>(value), plus<std::decay_t<T>>());
}
template <class T, class Op>
std::decay_t<T> reduce(const coalesced_group& group, T&& value, Op&& op)
{
    if (group.lanes() == 0xffffffffu) {
        std::decay_t<T> v = value;
        for (int offset = 16; offset > 0; offset /= 2)
            v = op(v, stand_in::shuffle_words(v, [&](auto w) { return __shfl_xor_sync(0xffffffffu, w, offset); }));
        return v;
    }
    const std::decay_t<T> scanned = inclusive_scan(group, static_cast<T&&>(value), op);
    return group.shfl(scanned, unsigned(group.num_threads()) - 1);
}

// The calling thread alone.
inline thread_block_tile<1> this_thread() { return {}; }

// fn(args...) called by one thread of the group, its first; the broadcast
// form gives every thread of a tile or coalesced group that call's result.
template <class Group, class Fn, class... Args>
void invoke_one(const Group& group, Fn&& fn, Args&&... args)
{
    if (group.thread_rank() == 0) static_cast<Fn&&>(fn)(static_cast<Args&&>(args)...);
}
template <class Group, class Fn, class... Args>
auto invoke_one_broadcast(const Group& group, Fn&& fn, Args&&... args)
{
    using R = std::invoke_result_t<Fn, Args...>;
    static_assert(std::is_trivially_copyable_v<R>, "invoke_one_broadcast gives a trivially copyable result");
    R result{};
    if (group.thread_rank() == 0) result = static_cast<Fn&&>(fn)(static_cast<Args&&>(args)...);
    return group.shfl(result, 0);
}

// memcpy_async: the group's threads copy at once, each the units of its
// rank modulo the group's size (16, 8, 4, 2 or 1 bytes, the widest that
// divides both addresses and the count), as nvcc's code does on devices
// without asynchronous copies; wait and wait_prior then synchronise the
// group, after which every thread sees the copy. Every thread of the group
// calls it with the same arguments.
template <class Group>
void memcpy_async(const Group& group, void* dst, const void* src, std::size_t bytes)
{
    const auto d = reinterpret_cast<std::uintptr_t>(dst), s = reinterpret_cast<std::uintptr_t>(src);
    std::size_t unit = 16;
    while (unit > 1 && ((d | s | bytes) & (unit - 1)) != 0) unit /= 2;
    const std::size_t units = bytes / unit, stride = std::size_t(group.num_threads());
    for (std::size_t k = std::size_t(group.thread_rank()); k < units; k += stride)
        std::memcpy(static_cast<unsigned char*>(dst) + k * unit, static_cast<const unsigned char*>(src) + k * unit, unit);
}
template <class Group>
void wait(const Group& group)
{
    group.sync();
}
template <unsigned NumStages, class Group>
void wait_prior(const Group& group)
{
    group.sync();
}

}  // namespace cooperative_groups
