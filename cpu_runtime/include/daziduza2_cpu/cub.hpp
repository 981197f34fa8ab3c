// CUB's collectives on the cpu backend: the warp's and the block's reductions
// and scans, block loads and stores, the block radix sort, and the
// device-wide reduce, scan, radix sort and select, with CUB's names,
// signatures and contracts. Included by the stand-in's <cub/cub.cuh> and the
// narrower <cub/...> headers.
//
// A block's threads run one after another on one host thread, so a
// collective lets one thread do the work: every thread puts its value in the
// collective's TempStorage, the threads meet at one barrier (__syncthreads,
// or __syncwarp for a warp's), the first thread combines the values in the
// order below, and where every thread needs a result they meet once more
// and read their own. As with CUB, the storage may be used again only after
// the caller's next barrier, and results CUB leaves undefined (a reduction's
// outside its first thread, an exclusive scan's first output without an
// initial value) are the thread's own input.
//
// The order of the combinations, which fixes the bits of a float result:
// - WarpReduce: the tree of shfl_down steps with offsets 1, 2, 4, 8 and 16,
//   each lane combining its own value with the one `offset` lanes above;
//   lanes past valid_items leave their partners unchanged.
// - WarpScan: Hillis-Steele steps with offsets 1 to 16, an earlier lane's
//   partial combined with a later one's; an exclusive output is the lane
//   below's inclusive one (op(initial, that) given an initial value).
// - BlockReduce: BLOCK_REDUCE_WARP_REDUCTIONS takes each warp's values as
//   WarpReduce combines them, then the warps' results in warp order;
//   BLOCK_REDUCE_RAKING combines at most 32 segments of ceil(threads / 32)
//   values, each in order, then the segments' results as WarpReduce does,
//   and so does BLOCK_REDUCE_RAKING_COMMUTATIVE_ONLY (a GPU's may round
//   otherwise).
// - BlockScan: BLOCK_SCAN_RAKING and _MEMOIZE are CUB's raking scan: the
//   partials fall into segments as above; each segment is combined in
//   order, the segments' totals are scanned as WarpScan scans, and each
//   segment is scanned again from its prefix. BLOCK_SCAN_WARP_SCANS scans
//   each warp as WarpScan does and seeds each warp's outputs with the warps'
//   totals before it, combined in order; in blocks that are not whole warps
//   it takes the raking scan, as CUB does.
// - A thread's items are combined in order, and scanned in order from the
//   thread's prefix.
// - The device-wide reduce and scan: items in chunks of 65,536, each chunk
//   in order, then the chunks' results in order from the initial value.
// So float results are CUB's bit for bit, but for the commutative-only
// reduction and the device-wide algorithms, whose float sums may differ from
// a GPU's in the last bits (integer results are the same everywhere).
//
// The device-wide algorithms follow CUB's two calls: with d_temp_storage null
// they only set temp_storage_bytes; then they queue their work on the stream,
// as kernels of the stand-in, and return. Too little temporary storage is
// cudaErrorInvalidValue, returned (as CUB returns it) without becoming the
// runtime's last error. The reduce, scan and transform run in chunks on the
// pool, the others on one host thread.
#pragma once

#include <daziduza2_cpu/cub_allocator.hpp>  // <cub/cub.cuh> brings the caching allocator
#include <daziduza2_cpu/cuda_api.hpp>
#include <daziduza2_cpu/cuda_std.hpp>  // cuda::std::plus and kin, which CUB brings along

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace cub {

// A tag for "no values". The sorts compare their value type with it at compile time and then keep
// only a token value slot, while the device-wide sorts pass null pointers of it, which the kernels
// take as a sort of keys alone.
struct NullType {};

// Older CUB's operators (CUDA 13's CUB has dropped them for cuda::std::plus,
// cuda::maximum and cuda::minimum).
struct Sum {
    // The result has the type of a + b, not T, so narrow integers widen: two unsigned chars 200
    // and 100 give the int 300. Whether that width lasts depends on what the caller stores the
    // result in; a T accumulator cuts it back at each step.
    template <class T, class U>
    auto operator()(const T& a, const U& b) const -> decltype(a + b)
    {
        // Evaluated in the order given, earlier operand first. The collectives rely on that order
        // for the bits of a float sum.
        return a + b;
    }
};
// Keeps the left operand unless the right one is strictly greater. Equal operands therefore give
// a, and since a comparison with NaN is false, NaN on the left stays while NaN on the right is
// dropped: (NaN, 1) gives NaN and (1, NaN) gives 1.
struct Max {
    template <class T>
    T operator()(const T& a, const T& b) const
    {
        return a < b ? b : a;
    }
};
// The mirror of Max: the right operand wins when it is strictly less, so ties, and comparisons
// with a NaN, give the left one. With a NaN among the items the result thus depends on the order
// of the combinations.
struct Min {
    template <class T>
    T operator()(const T& a, const T& b) const
    {
        return b < a ? b : a;
    }
};

// A pair that the arg reductions use with the item's position as key and the item as value.
// Comparison is memberwise, so two pairs are equal when both parts are.
template <class Key, class Value>
struct KeyValuePair {
    typedef Key Key_t;
    typedef Value Value_t;
    Key key;
    Value value;
    // Leaves arithmetic members uninitialised in a plain declaration, which keeps the type cheap
    // to declare in arrays. Code that reads a pair has to assign it first.
    KeyValuePair() = default;
    KeyValuePair(const Key& k, const Value& v) : key(k), value(v) {}
    bool operator==(const KeyValuePair& b) const { return key == b.key && value == b.value; }
    bool operator!=(const KeyValuePair& b) const { return !(*this == b); }
};

// Two buffers of keys or values that a sort may swap: Current() holds the
// items, before and after.
template <class T>
struct DoubleBuffer {
    // Neither pointer is owned here. A sort reads from the selected buffer and writes to the
    // other, so both have to hold the full number of items.
    T* d_buffers[2];
    // Stays 0 or 1: it starts at 0 and the sorts change it by xor with 1. It indexes d_buffers
    // directly, so any other value would read outside the array.
    int selector;
    DoubleBuffer() : d_buffers{nullptr, nullptr}, selector(0) {}
    DoubleBuffer(T* current, T* alternate) : d_buffers{current, alternate}, selector(0) {}
    T* Current() { return d_buffers[selector]; }
    // The buffer not selected: selector 0 gives index 1, and 1 gives 0. After a sort has flipped
    // the selector this is the old input.
    T* Alternate() { return d_buffers[selector ^ 1]; }
};

// BlockReduce tells apart just the warp reductions and the rest: both raking values lead to
// raking_reduce. Changing the algorithm can change the rounding of a float reduction, but not an
// integer sum.
enum BlockReduceAlgorithm { BLOCK_REDUCE_RAKING_COMMUTATIVE_ONLY, BLOCK_REDUCE_RAKING, BLOCK_REDUCE_WARP_REDUCTIONS };
// BlockScan takes the two raking values along the same path. BLOCK_SCAN_WARP_SCANS has a path of
// its own, used when the block's thread count is a multiple of 32.
enum BlockScanAlgorithm { BLOCK_SCAN_RAKING, BLOCK_SCAN_RAKING_MEMOIZE, BLOCK_SCAN_WARP_SCANS };
// BlockLoad looks only for BLOCK_LOAD_STRIPED. The other values give the blocked arrangement
// directly from the iterator, since the transposing ones end in that arrangement too.
enum BlockLoadAlgorithm {
    BLOCK_LOAD_DIRECT,
    BLOCK_LOAD_STRIPED,
    BLOCK_LOAD_VECTORIZE,
    BLOCK_LOAD_TRANSPOSE,
    BLOCK_LOAD_WARP_TRANSPOSE,
    BLOCK_LOAD_WARP_TRANSPOSE_TIMESLICED
};
// The same rule as for the loads: BLOCK_STORE_STRIPED selects the striped store, and the other
// values expect the thread's items in the blocked arrangement.
enum BlockStoreAlgorithm {
    BLOCK_STORE_DIRECT,
    BLOCK_STORE_STRIPED,
    BLOCK_STORE_VECTORIZE,
    BLOCK_STORE_TRANSPOSE,
    BLOCK_STORE_WARP_TRANSPOSE,
    BLOCK_STORE_WARP_TRANSPOSE_TIMESLICED
};


// Cache modifiers, which the stand-in's loads and stores take and ignore.
enum CacheLoadModifier { LOAD_DEFAULT, LOAD_CA, LOAD_CG, LOAD_CS, LOAD_CV, LOAD_LDG, LOAD_VOLATILE };
// The counterpart for stores; as with the loads, the value changes nothing in what ThreadStore
// does.
enum CacheStoreModifier { STORE_DEFAULT, STORE_WB, STORE_CG, STORE_CS, STORE_WT, STORE_VOLATILE };
// Returns a decayed copy rather than a reference, so the value read stays fixed if the memory
// changes afterwards. The modifier comes first among the template parameters so that a caller can
// name it and let the iterator be deduced.
template <CacheLoadModifier MODIFIER = LOAD_DEFAULT, class InputIt>
inline auto ThreadLoad(InputIt it) -> std::decay_t<decltype(*it)>
{
    return *it;
}
// The value is taken by copy in its own type T and converted, if need be, by the assignment
// through the iterator.
template <CacheStoreModifier MODIFIER = STORE_DEFAULT, class OutputIt, class T>
inline void ThreadStore(OutputIt it, T value)
{
    *it = value;
}

// The type's greatest and lowest values.
template <class T>
struct Traits {
    // The value a minimum starts from: no item of the type is greater, apart from a floating-point
    // infinity.
    static T Max() { return std::numeric_limits<T>::max(); }
    // Uses lowest() rather than min(), because for floating-point types min() is the smallest
    // positive normal number and would be a wrong start for a maximum over negative items.
    static T Lowest() { return std::numeric_limits<T>::lowest(); }
};

// CUB's error check: the error itself (CubDebugExit prints it and ends the
// program, as CUB's examples use it).
#define CubDebug(e) (e)
// The argument is evaluated once and held in a local, so a call with side effects, such as a
// launch, runs a single time though its result is used three times. The do-while wrapper makes the
// macro one statement, which keeps an unbraced if with an else working.
#define CubDebugExit(e)                                                                                 \
    do {                                                                                                \
        const cudaError_t cub_debug_error_ = (e);                                                       \
        if (cub_debug_error_ != cudaSuccess) {                                                          \
            std::fprintf(stderr, "%s(%d): CUDA error %d: %s\n", __FILE__, __LINE__, int(cub_debug_error_), \
                         cudaGetErrorString(cub_debug_error_));                                         \
            std::exit(1);                                                                               \
        }                                                                                               \
    } while (0)

namespace stand_in {

// Storage for n values of T that a collective's threads share, without
// constructing them (it sits in __shared__ memory, as CUB's does).
template <class T, std::size_t N>
struct slots {
    // Raw bytes with T's alignment, so that declaring the storage runs no constructor of T. An
    // element exists only once put has made it; reading one before that reads garbage.
    alignas(T) unsigned char bytes[sizeof(T) * N];
    // The pointer covers all N places, but only those already put may be read. The launder is
    // needed because the objects were made by placement new inside a byte array.
    T* get() { return std::launder(reinterpret_cast<T*>(bytes)); }
    // Builds a copy of v in place i. No destructor runs for a value that was there before, so T
    // should be a type that can be dropped without one. The index is not checked against N.
    void put(std::size_t i, const T& v) { ::new (static_cast<void*>(bytes + i * sizeof(T))) T(v); }
};

// The storage of a collective made without any: the block's own, as CUB's
// default constructors take.
template <class Storage>
inline Storage& private_storage()
{
    // One shared variable for each Storage type in a block. Two collectives of the same type made
    // without storage therefore use the same bytes, and a barrier has to separate their uses.
    __shared__ Storage storage;
    return storage;
}

// The calling thread's rank as a collective of the given dimensions sees it.
template <int DX, int DY, int DZ>
inline unsigned rank()
{
    // Uses the dimensions of the template, not blockDim. For one-dimensional collectives the x
    // index is the rank; otherwise x runs fastest, then y, then z: in a 4 by 2 block the thread x
    // = 1, y = 1 has rank (0 * 2 + 1) * 4 + 1 = 5.
    if (DY == 1 && DZ == 1) return threadIdx.x;
    return (threadIdx.z * unsigned(DY) + threadIdx.y) * unsigned(DX) + threadIdx.x;
}
// The same order as rank, but from the launch's actual dimensions. The warp collectives need it
// because their template parameters say nothing of the block's shape.
inline unsigned block_rank() { return (threadIdx.z * blockDim.y + threadIdx.y) * blockDim.x + threadIdx.x; }
// The number of threads actually launched in the block, which warp_of needs to find out how many
// lanes a last, partly filled warp has.
inline unsigned block_threads() { return blockDim.x * blockDim.y * blockDim.z; }

// The lanes of the calling thread's logical warp of `width` lanes that the
// block has, and the lane of the first.
struct logical_warp {
    // Also the index of the thread's slot in a warp collective's storage; lane 0 is the one that
    // does the combining.
    unsigned lane;  // within the logical warp
    // Equal to the width except in the block's last warp, where it can be less. The lanes present
    // are then 0 to size - 1, so loops over the slots have to stop at size and not at the width.
    unsigned size;  // lanes it has
    // Its bits number the lanes of the 32-lane hardware warp, not of the logical one, as
    // __syncwarp expects.
    unsigned mask;  // as a warp function's mask
};
// Finds where the calling thread sits. Example: width 8 in a block of 20 threads, rank 18:
// hardware lane 18, first lane 16, 20 lanes present, so size = min(8, 20 - 16) = 4, lane = 2 and
// mask = 0xf shifted left by 16, that is 0xf0000.
inline logical_warp warp_of(unsigned width)
{
    // first rounds the hardware lane down to a multiple of the width. It works because the width
    // is a power of two up to 32, so that logical warps do not straddle hardware ones.
    const unsigned r = block_rank(), hw_lane = r % 32, first = hw_lane - hw_lane % width;
    // A block whose size is not a multiple of 32 ends in a shorter warp. Counting its real lanes
    // keeps threads that do not exist out of the mask; a meeting that named them would have nobody
    // to wait for.
    const unsigned warp_start = r - hw_lane, present = std::min(32u, block_threads() - warp_start);
    const unsigned size = std::min(width, present - first);
    // The full warp is a case of its own because shifting a 32-bit one by 32 places is undefined.
    const unsigned mask = size >= 32 ? 0xffffffffu : ((1u << size) - 1u) << first;
    return {hw_lane % width, size, mask};
}

// The tree of shfl_down steps (offsets 1, 2, 4, ...) over s[0, n), as lane 0
// sees it.
template <class T, class Op>
inline T shfl_tree(T* s, unsigned n, Op& op)
{
    // Each round joins neighbouring groups of d values, and only the combinations that reach lane
    // 0 are computed. With five values a to e the result is (((a b)(c d)) e): e has no partner
    // until d is 4. The input array is overwritten on the way.
    for (unsigned d = 1; d < n; d <<= 1)
        for (unsigned i = 0; i + d < n; i += 2 * d) s[i] = op(s[i], s[i + d]);
    // For n = 1 the loops do nothing and the sole value is returned as it is. n must be at least
    // 1, since s[0] has to have been put.
    return s[0];
}

// Hillis-Steele inclusive scan of s[0, n) in place.
template <class T, class Op>
inline void hillis_steele(T* s, unsigned n, Op& op)
{
    // Runs i downwards because s[i - d] must still hold the previous round's value when s[i] is
    // formed; upwards, a lane would take in values twice. With a, b, c, d the first round leaves
    // a, ab, bc, cd and the second a, ab, abc, abcd.
    for (unsigned d = 1; d < n; d <<= 1)
        for (unsigned i = n - 1; i >= d; --i) s[i] = op(s[i - d], s[i]);
}

// The raking scan: p[0, n) (the threads' partials) become their exclusive
// prefixes, seeded with *initial where there is one (p[0] is left as it is
// where there is not); returns the aggregate of the partials.
template <class T, class Op>
inline T raking_scan(T* p, unsigned n, Op& op, const T* initial)
{
    // Both divisions round up: 100 partials give segments of 4 and 25 of them, 20 partials give 20
    // segments of one. There are at most 32 segments, which is what totals has room for. n must be
    // at least 1, or segment would be 0 and the second division would fail.
    const unsigned segment = (n + 31) / 32, segments = (n + segment - 1) / segment;
    slots<T, 32> totals;
    for (unsigned r = 0; r < segments; ++r) {
        // The last segment may be shorter than the others, so its end is cut to n.
        const unsigned begin = r * segment, end = std::min(n, begin + segment);
        // Starts from the segment's first value instead of an identity, since a general op need
        // not have one.
        T total = p[begin];
        for (unsigned j = begin + 1; j < end; ++j) total = op(total, p[j]);
        totals.put(r, total);
    }
    // After the scan t[r] is the total of segments 0 to r, so t[r - 1] is what comes before
    // segment r.
    T* t = totals.get();
    hillis_steele(t, segments, op);
    // Taken before any seeding, so the aggregate holds the partials alone and not the initial
    // value. With partials 1, 2, 3, a sum and initial value 10, p becomes 10, 11, 13 and the
    // function returns 6.
    const T aggregate = t[segments - 1];
    // The test with decrement is the usual way to count an unsigned index down to 0 without
    // wrapping below it.
    for (unsigned r = segments; r-- > 0;) {
        const unsigned begin = r * segment, end = std::min(n, begin + segment);
        // False only for the first segment when there is no initial value: nothing comes before
        // its first partial.
        const bool seeded = r > 0 || initial != nullptr;
        // The four cases of what precedes the segment. The initial value goes on the left of op,
        // so an op that is not commutative still sees the values in order. In the unseeded first
        // segment running starts as p[0] itself, which the loop below then must not add again.
        T running = r == 0 ? (initial != nullptr ? *initial : p[begin]) : (initial != nullptr ? op(*initial, t[r - 1]) : t[r - 1]);
        for (unsigned j = begin; j < end; ++j) {
            // Saved first, because the next statement overwrites p[j] with the prefix while the
            // partial is still needed to carry the running value on.
            const T x = p[j];
            // Skips just the first partial of an unseeded scan, which leaves p[0] as it was;
            // running already holds it.
            if (seeded || j > begin) {
                p[j] = running;
                running = op(running, x);
            }
        }
    }
    return aggregate;
}

// The warp-scans scan: each warp's partials scanned as WarpScan scans them,
// then each warp's outputs seeded with the warps' totals before it, combined
// in order (from *initial where there is one). Same contract as raking_scan.
template <class T, class Op>
inline T warp_scans_scan(T* p, unsigned n, Op& op, const T* initial)
{
    // A raw slot rather than a T variable, because without an initial value there is nothing yet
    // to construct it from. has_prefix says whether it may be read.
    slots<T, 1> prefix_slot;
    bool has_prefix = initial != nullptr;
    if (has_prefix) prefix_slot.put(0, *initial);
    // Only a way to construct the variable without a default constructor: the first pass of the
    // loop replaces it with the first warp's total.
    T aggregate = p[0];
    for (unsigned w = 0; w < n; w += 32) {
        // Lets the last group be shorter than 32 lanes, although BlockScan calls this with whole
        // warps.
        const unsigned lanes = std::min(32u, n - w);
        T* lane = p + w;
        hillis_steele(lane, lanes, op);
        // Has to be read before the loop below moves the values up by one lane, which overwrites
        // the last lane's inclusive result.
        const T total = lane[lanes - 1];
        // Exclusive outputs: the lane below's inclusive one, seeded.
        for (unsigned l = lanes; l-- > 0;) {
            // Goes from the highest lane down, since each lane takes the inclusive value of the
            // lane below, which must not have been replaced yet. In the first warp without an
            // initial value lane 0 is left alone and keeps its own partial.
            if (l > 0)
                lane[l] = has_prefix ? op(prefix_slot.get()[0], lane[l - 1]) : lane[l - 1];
            else if (has_prefix)
                lane[0] = prefix_slot.get()[0];
        }
        // Combines the warps' totals without the initial value, unlike the prefix in the next
        // statement, which includes it. For totals 5 and 7 with initial value 10 the aggregate
        // ends as 12, while the prefix for a third warp would be 22.
        aggregate = w == 0 ? total : op(aggregate, total);
        // Must come after this warp's outputs are formed, because they need the prefix of the
        // warps before it and not one that already includes its own total.
        prefix_slot.put(0, has_prefix ? op(prefix_slot.get()[0], total) : total);
        has_prefix = true;
    }
    // The same contract as raking_scan, so BlockScan can choose between the two in one expression.
    return aggregate;
}

// The raking reduction: at most 32 segments of ceil(n / 32) values, each
// combined in order, then the segments' results as WarpReduce combines them.
template <class T, class Op>
inline T raking_reduce(T* s, unsigned n, Op& op)
{
    // The segment length follows from the values really taking part: 40 valid values give segments
    // of 2 and 20 of them, whatever the size of the block. A partial reduction can thus group its
    // values otherwise than a full one. n must be at least 1.
    const unsigned segment = (n + 31) / 32, segments = (n + segment - 1) / segment;
    slots<T, 32> totals;
    for (unsigned r = 0; r < segments; ++r) {
        // Cuts the last segment at n, so that no value beyond the valid ones is read.
        const unsigned begin = r * segment, end = std::min(n, begin + segment);
        T total = s[begin];
        for (unsigned j = begin + 1; j < end; ++j) total = op(total, s[j]);
        totals.put(r, total);
    }
    // The totals are joined as a tree and not from left to right, so for floats the grouping here
    // matters as much as the order within a segment.
    return shfl_tree(totals.get(), segments, op);
}

// Folds from the left: three items give op(op(i0, i1), i2). Each step is stored back into T, so an
// op with a wider result is narrowed every time. The reductions and scans over several items a
// thread begin with this, so that each thread brings one value to the storage.
template <class T, int N, class Op>
inline T thread_reduce(const T (&items)[N], Op& op)
{
    T total = items[0];
    for (int k = 1; k < N; ++k) total = op(total, items[k]);
    return total;
}

// A thread's items scanned in order from its prefix (none: the first item
// starts the scan, and an exclusive first output is left as it is).
template <class T, int N, class Op>
inline void thread_scan(const T (&in)[N], T (&out)[N], Op& op, const T* prefix, bool inclusive)
{
    // Input and output may be the same array, because x is copied before out[k] is written. With
    // items 1, 2, 3, a sum and prefix 10, the inclusive outputs are 11, 13, 16 and the exclusive
    // ones 10, 11, 13.
    T running = prefix != nullptr ? *prefix : in[0];
    for (int k = 0; k < N; ++k) {
        const T x = in[k];
        if (inclusive) {
            // Without a prefix the first item becomes the running value as it is; combining it
            // with running, which starts as that same item, would count it twice.
            running = prefix != nullptr || k > 0 ? op(running, x) : x;
            out[k] = running;
        } else {
            // An exclusive scan without a prefix has no first output, so k = 0 is skipped and
            // running, already equal to the first item, goes to the second output.
            if (prefix != nullptr || k > 0) {
                out[k] = running;
                running = op(running, x);
            }
        }
    }
}

}  // namespace stand_in

// --- warps ------------------------------------------------------------------

template <class T, int LOGICAL_WARP_THREADS = 32, int LEGACY_PTX_ARCH = 0>
class WarpReduce {
    // A power of two up to 32 lets logical warps tile a hardware warp exactly, which the lane and
    // mask arithmetic in warp_of depends on.
    static_assert(LOGICAL_WARP_THREADS >= 1 && LOGICAL_WARP_THREADS <= 32 &&
                      (LOGICAL_WARP_THREADS & (LOGICAL_WARP_THREADS - 1)) == 0,
                  "WarpReduce: LOGICAL_WARP_THREADS must be a power of two from 1 to 32");

public:
    struct TempStorage {
        // One slot for each lane of one logical warp. The slots are indexed by the lane and not by
        // the thread's rank, so every warp of the block needs a TempStorage of its own; sharing
        // one would mix the values of different warps.
        stand_in::slots<T, LOGICAL_WARP_THREADS> values;
    };
    // Keeps a reference, so the storage has to outlive the object and be the same one for all
    // lanes of the warp.
    explicit WarpReduce(TempStorage& temp) : temp_(temp) {}

    // Passes the full width as the count of valid items; reduce cuts it to the lanes the warp
    // really has.
    T Sum(T input) { return reduce(input, LOGICAL_WARP_THREADS, cub::Sum()); }
    // Lanes at or past valid_items still have to make the call: they take part in the meeting, and
    // their value is just left out of the sum.
    T Sum(T input, int valid_items) { return reduce(input, valid_items, cub::Sum()); }
    template <class ReductionOp>
    T Reduce(T input, ReductionOp op)
    {
        return reduce(input, LOGICAL_WARP_THREADS, op);
    }
    template <class ReductionOp>
    T Reduce(T input, ReductionOp op, int valid_items)
    {
        return reduce(input, valid_items, op);
    }

private:
    // Every lane puts its value, the lanes meet, and lane 0 alone combines. One meeting is enough
    // because the other lanes return their own input and read nothing that lane 0 writes.
    template <class Op>
    T reduce(T input, int valid_items, Op op)
    {
        const stand_in::logical_warp w = stand_in::warp_of(LOGICAL_WARP_THREADS);
        temp_.values.put(w.lane, input);
        __syncwarp(w.mask);
        // The test for a count of zero or less comes before the conversion to unsigned below,
        // where a negative count would turn into a huge one. Lane 0 then returns its own input.
        if (w.lane != 0 || valid_items <= 0) return input;
        // The tree works in place, so the slots no longer hold the lanes' inputs afterwards.
        return stand_in::shfl_tree(temp_.values.get(), std::min(w.size, unsigned(valid_items)), op);
    }
    TempStorage& temp_;
};

template <class T, int LOGICAL_WARP_THREADS = 32, int LEGACY_PTX_ARCH = 0>
class WarpScan {
    // The same limits as for WarpReduce, for the same arithmetic in warp_of.
    static_assert(LOGICAL_WARP_THREADS >= 1 && LOGICAL_WARP_THREADS <= 32 &&
                      (LOGICAL_WARP_THREADS & (LOGICAL_WARP_THREADS - 1)) == 0,
                  "WarpScan: LOGICAL_WARP_THREADS must be a power of two from 1 to 32");

public:
    struct TempStorage {
        // As in WarpReduce, one logical warp's slots: after the scan slot l holds the inclusive
        // result of lane l until the next use.
        stand_in::slots<T, LOGICAL_WARP_THREADS> values;
    };
    explicit WarpScan(TempStorage& temp) : temp_(temp) {}

    // All the public forms go through the private scan and pick from its result, so each of them
    // costs the same two meetings and every lane of the warp has to call the same form.
    void InclusiveSum(T input, T& inclusive_output) { inclusive_output = scan(input, cub::Sum()).inclusive; }
    void InclusiveSum(T input, T& inclusive_output, T& warp_aggregate)
    {
        const result r = scan(input, cub::Sum());
        inclusive_output = r.inclusive, warp_aggregate = r.aggregate;
    }
    void ExclusiveSum(T input, T& exclusive_output)
    {
        // Receives an aggregate that is not wanted. It is declared without a value, so T needs a
        // default constructor for this form.
        T aggregate;
        ExclusiveSum(input, exclusive_output, aggregate);
    }
    void ExclusiveSum(T input, T& exclusive_output, T& warp_aggregate)
    {
        const result r = scan(input, cub::Sum());
        // Lane 0 has nothing below it and gets T(), zero for arithmetic types. The general
        // ExclusiveScan without an initial value has no identity to offer and gives the lane its
        // input instead.
        exclusive_output = r.lane == 0 ? T() : r.below, warp_aggregate = r.aggregate;
    }
    template <class ScanOp>
    void InclusiveScan(T input, T& inclusive_output, ScanOp op)
    {
        inclusive_output = scan(input, op).inclusive;
    }
    template <class ScanOp>
    void InclusiveScan(T input, T& inclusive_output, ScanOp op, T& warp_aggregate)
    {
        const result r = scan(input, op);
        inclusive_output = r.inclusive, warp_aggregate = r.aggregate;
    }
    template <class ScanOp>
    void ExclusiveScan(T input, T& exclusive_output, ScanOp op)
    {
        const result r = scan(input, op);
        // r.below already equals the input in lane 0, so both branches agree there; the test
        // spells out the rule for that lane.
        exclusive_output = r.lane == 0 ? input : r.below;
    }
    template <class ScanOp>
    void ExclusiveScan(T input, T& exclusive_output, ScanOp op, T& warp_aggregate)
    {
        const result r = scan(input, op);
        exclusive_output = r.lane == 0 ? input : r.below, warp_aggregate = r.aggregate;
    }
    template <class ScanOp>
    void ExclusiveScan(T input, T& exclusive_output, T initial_value, ScanOp op)
    {
        const result r = scan(input, op);
        // The initial value is joined to the finished scan, lane by lane, and does not enter the
        // tree. Inputs 1, 2, 3 with a sum and initial value 10 give 10, 11, 13.
        exclusive_output = r.lane == 0 ? initial_value : op(initial_value, r.below);
    }
    template <class ScanOp>
    void ExclusiveScan(T input, T& exclusive_output, T initial_value, ScanOp op, T& warp_aggregate)
    {
        const result r = scan(input, op);
        // The aggregate comes straight from the scan and leaves out the initial value: 6 for the
        // inputs 1, 2, 3, whatever the start.
        exclusive_output = r.lane == 0 ? initial_value : op(initial_value, r.below), warp_aggregate = r.aggregate;
    }
    template <class ScanOp>
    void Scan(T input, T& inclusive_output, T& exclusive_output, ScanOp op)
    {
        const result r = scan(input, op);
        // One scan serves both outputs, so this costs no more than either alone.
        inclusive_output = r.inclusive, exclusive_output = r.lane == 0 ? input : r.below;
    }
    template <class ScanOp>
    void Scan(T input, T& inclusive_output, T& exclusive_output, T initial_value, ScanOp op)
    {
        const result r = scan(input, op);
        inclusive_output = r.inclusive;
        // The initial value goes into the exclusive output only; the inclusive one stays the scan
        // of the inputs by themselves.
        exclusive_output = r.lane == 0 ? initial_value : op(initial_value, r.below);
    }
    // The value of lane src_lane (of the logical warp), in every lane.
    T Broadcast(T input, unsigned src_lane)
    {
        // Slot 0 serves as the mailbox, whichever lane sends. src_lane must be a lane the warp
        // really has; otherwise nobody writes the slot and the lanes read what was left in it.
        const stand_in::logical_warp w = stand_in::warp_of(LOGICAL_WARP_THREADS);
        if (w.lane == src_lane) temp_.values.put(0, input);
        // Without the meeting a lane that runs before the source would read the slot too early.
        __syncwarp(w.mask);
        // A copy, so the value survives a later reuse of the storage. The other lanes may still be
        // reading, hence the storage stays in use until the caller's next barrier.
        const T value = temp_.values.get()[0];
        return value;
    }

private:
    // What one lane takes from a finished scan: its inclusive value, the inclusive value of the
    // lane below (its own input in lane 0) and the whole warp's total.
    struct result {
        unsigned lane;
        T inclusive, below, aggregate;
    };
    // Two meetings: the first makes all inputs visible to lane 0, the second makes its results
    // visible to the others. Leaving out either would let a lane read a slot that is not ready.
    template <class Op>
    result scan(T input, Op op)
    {
        const stand_in::logical_warp w = stand_in::warp_of(LOGICAL_WARP_THREADS);
        temp_.values.put(w.lane, input);
        __syncwarp(w.mask);
        T* s = temp_.values.get();
        // Scans just the lanes present, since the slots beyond them were not put.
        if (w.lane == 0) stand_in::hillis_steele(s, w.size, op);
        __syncwarp(w.mask);
        // The braces copy out of the storage, so the result no longer depends on it. The aggregate
        // is the last present lane's inclusive value.
        return {w.lane, s[w.lane], w.lane > 0 ? s[w.lane - 1] : input, s[w.size - 1]};
    }
    TempStorage& temp_;
};

// A value from another lane of the calling thread's logical warp of
// LOGICAL_WARP_THREADS lanes, any type, 32 bits at a time: from lane
// src_lane; from `offset` lanes below (lanes below first_thread + offset
// keep their own); from `offset` lanes above (lanes past last_thread -
// offset keep their own).
namespace stand_in {
// Splits a value of any size into 32-bit words and shuffles them one after another. Each word is a
// warp operation of its own, so all lanes in the mask must call this with the same type. T has to
// be trivially copyable, as its bytes are moved with memcpy.
template <int Width, class T, class Shuffle>
inline T shuffle_words(const T& input, Shuffle shuffle)
{
    // Rounds up: a 12-byte type takes three words, a 5-byte type two.
    constexpr std::size_t kWords = (sizeof(T) + 3) / 4;
    // Zeroed so that the last word has defined bytes where the size of T is not a multiple of
    // four.
    unsigned words[kWords] = {};
    std::memcpy(words, &input, sizeof(T));
    for (std::size_t w = 0; w < kWords; ++w) words[w] = shuffle(words[w]);
    // Needs a default constructor, after which the shuffled bytes replace the content.
    T out;
    std::memcpy(&out, words, sizeof(T));
    return out;
}
}  // namespace stand_in
template <int LOGICAL_WARP_THREADS, class T>
inline T ShuffleIndex(T input, int src_lane, unsigned member_mask)
{
    // src_lane counts within the logical warp, because the width is passed on to the shuffle;
    // member_mask must name the lanes that take part.
    return stand_in::shuffle_words<LOGICAL_WARP_THREADS>(
        input, [&](unsigned w) { return __shfl_sync(member_mask, w, src_lane, LOGICAL_WARP_THREADS); });
}
template <int LOGICAL_WARP_THREADS, class T>
inline T ShuffleUp(T input, int src_offset, int first_thread, unsigned member_mask)
{
    // The lane within the logical warp, which first_thread is counted in as well.
    const int lane = int(stand_in::warp_of(LOGICAL_WARP_THREADS).lane);
    // The shuffle runs in every lane, also in those that will keep their own value, because the
    // others may need the word that this lane supplies.
    const T moved = stand_in::shuffle_words<LOGICAL_WARP_THREADS>(
        input, [&](unsigned w) { return __shfl_up_sync(member_mask, w, unsigned(src_offset), LOGICAL_WARP_THREADS); });
    // With an offset of 2 and first_thread 0, lanes 0 and 1 keep their input and lane 5 gets that
    // of lane 3.
    return lane - src_offset >= first_thread ? moved : input;
}
template <int LOGICAL_WARP_THREADS, class T>
inline T ShuffleDown(T input, int src_offset, int last_thread, unsigned member_mask)
{
    // As in ShuffleUp, last_thread is compared with the lane inside the logical warp.
    const int lane = int(stand_in::warp_of(LOGICAL_WARP_THREADS).lane);
    const T moved = stand_in::shuffle_words<LOGICAL_WARP_THREADS>(
        input, [&](unsigned w) { return __shfl_down_sync(member_mask, w, unsigned(src_offset), LOGICAL_WARP_THREADS); });
    // With an offset of 1 and last_thread 7, lane 6 gets lane 7's value and lane 7 keeps its own.
    return lane + src_offset <= last_thread ? moved : input;
}

// --- blocks -----------------------------------------------------------------

template <class T, int BLOCK_DIM_X, BlockReduceAlgorithm ALGORITHM = BLOCK_REDUCE_WARP_REDUCTIONS, int BLOCK_DIM_Y = 1,
          int BLOCK_DIM_Z = 1, int LEGACY_PTX_ARCH = 0>
class BlockReduce {
    // Comes from the template arguments, which have to describe the block the kernel is launched
    // with: a thread whose rank is beyond this count would write outside the storage.
    static constexpr unsigned kThreads = unsigned(BLOCK_DIM_X * BLOCK_DIM_Y * BLOCK_DIM_Z);

public:
    struct TempStorage {
        // One slot a thread, indexed by rank. The reduction also uses the slots as scratch, so the
        // inputs are gone after it.
        stand_in::slots<T, kThreads> values;
    };
    // Takes the block's shared storage for this type, so all threads reach the same slots without
    // passing anything.
    BlockReduce() : temp_(stand_in::private_storage<TempStorage>()) {}
    explicit BlockReduce(TempStorage& temp) : temp_(temp) {}

    T Sum(T input) { return reduce(input, int(kThreads), cub::Sum()); }
    // num_valid counts threads in rank order, one value each. The threads beyond it must still
    // call, as the barrier is for the whole block.
    T Sum(T input, int num_valid) { return reduce(input, num_valid, cub::Sum()); }
    template <int ITEMS_PER_THREAD>
    T Sum(T (&inputs)[ITEMS_PER_THREAD])
    {
        // Named rather than passed as a temporary, because thread_reduce takes its operator by
        // reference.
        cub::Sum op;
        // Each thread folds its own items first, so the grouping for floats is by thread and then
        // by the chosen algorithm over the threads.
        return reduce(stand_in::thread_reduce(inputs, op), int(kThreads), op);
    }
    template <class ReductionOp>
    T Reduce(T input, ReductionOp op)
    {
        return reduce(input, int(kThreads), op);
    }
    template <class ReductionOp>
    T Reduce(T input, ReductionOp op, int num_valid)
    {
        return reduce(input, num_valid, op);
    }
    template <int ITEMS_PER_THREAD, class ReductionOp>
    T Reduce(T (&inputs)[ITEMS_PER_THREAD], ReductionOp op)
    {
        // The same two stages with the caller's operator: fold the thread's items, then reduce one
        // value a thread.
        return reduce(stand_in::thread_reduce(inputs, op), int(kThreads), op);
    }

private:
    // Puts, one barrier, then thread 0 combines everything on its own. The others return their
    // input right after the barrier, so a caller may use the result in thread 0 alone.
    template <class Op>
    T reduce(T input, int num_valid, Op op)
    {
        const unsigned r = stand_in::rank<BLOCK_DIM_X, BLOCK_DIM_Y, BLOCK_DIM_Z>();
        temp_.values.put(r, input);
        __syncthreads();
        // A count of zero or less has to be caught here, before the conversion to unsigned in the
        // clamp.
        if (r != 0 || num_valid <= 0) return input;
        T* s = temp_.values.get();
        // A count above the block's size is cut to it, so that slots that do not exist are not
        // read.
        const unsigned n = std::min(kThreads, unsigned(num_valid));
        // Covers both raking algorithms; what follows is the way of the warp reductions.
        if (ALGORITHM != BLOCK_REDUCE_WARP_REDUCTIONS) return stand_in::raking_reduce(s, n, op);
        // For 70 values the groups are 0 to 31, 32 to 63 and 64 to 69. Each is reduced as a tree,
        // and the three results are joined as (w0 w1) w2. The clamp covers a first warp that is
        // itself only partly valid.
        T total = stand_in::shfl_tree(s, std::min(32u, n), op);
        for (unsigned w = 32; w < n; w += 32) total = op(total, stand_in::shfl_tree(s + w, std::min(32u, n - w), op));
        return total;
    }
    TempStorage& temp_;
};

template <class T, int BLOCK_DIM_X, BlockScanAlgorithm ALGORITHM = BLOCK_SCAN_RAKING, int BLOCK_DIM_Y = 1,
          int BLOCK_DIM_Z = 1, int LEGACY_PTX_ARCH = 0>
class BlockScan {
    // As in BlockReduce, the template's dimensions have to match the launched block.
    static constexpr unsigned kThreads = unsigned(BLOCK_DIM_X * BLOCK_DIM_Y * BLOCK_DIM_Z);

public:
    struct TempStorage {
        // Slots 0 to kThreads - 1 are the partials and later the prefixes, slot kThreads is the
        // aggregate, and slot kThreads + 1 holds the seed that a prefix callback returns.
        stand_in::slots<T, kThreads + 2> values;  // the partials, the aggregate and the block's prefix
    };
    BlockScan() : temp_(stand_in::private_storage<TempStorage>()) {}
    explicit BlockScan(TempStorage& temp) : temp_(temp) {}

    // Sums: the initial value is T(0).
    void ExclusiveSum(T input, T& output) { ExclusiveScan(input, output, T(0), cub::Sum()); }
    // Because T(0) is a real initial value, thread 0's first output is zero here and not its own
    // input. The aggregate leaves the initial value out.
    void ExclusiveSum(T input, T& output, T& block_aggregate) { ExclusiveScan(input, output, T(0), cub::Sum(), block_aggregate); }
    template <class BlockPrefixCallbackOp>
    void ExclusiveSum(T input, T& output, BlockPrefixCallbackOp& prefix_op)
    {
        // No T(0) in this form: the seed for the block comes from prefix_op, which is called with
        // the block's aggregate.
        ExclusiveScan(input, output, cub::Sum(), prefix_op);
    }
    template <int N>
    void ExclusiveSum(T (&input)[N], T (&output)[N])
    {
        ExclusiveScan(input, output, T(0), cub::Sum());
    }
    template <int N>
    void ExclusiveSum(T (&input)[N], T (&output)[N], T& block_aggregate)
    {
        ExclusiveScan(input, output, T(0), cub::Sum(), block_aggregate);
    }
    template <int N, class BlockPrefixCallbackOp>
    void ExclusiveSum(T (&input)[N], T (&output)[N], BlockPrefixCallbackOp& prefix_op)
    {
        ExclusiveScan(input, output, cub::Sum(), prefix_op);
    }
    // An inclusive sum needs no initial value, so the scan is left unseeded and the first output
    // is the first item itself.
    void InclusiveSum(T input, T& output) { InclusiveScan(input, output, cub::Sum()); }
    void InclusiveSum(T input, T& output, T& block_aggregate) { InclusiveScan(input, output, cub::Sum(), block_aggregate); }
    template <class BlockPrefixCallbackOp>
    void InclusiveSum(T input, T& output, BlockPrefixCallbackOp& prefix_op)
    {
        InclusiveScan(input, output, cub::Sum(), prefix_op);
    }
    template <int N>
    void InclusiveSum(T (&input)[N], T (&output)[N])
    {
        InclusiveScan(input, output, cub::Sum());
    }
    template <int N>
    void InclusiveSum(T (&input)[N], T (&output)[N], T& block_aggregate)
    {
        InclusiveScan(input, output, cub::Sum(), block_aggregate);
    }
    template <int N, class BlockPrefixCallbackOp>
    void InclusiveSum(T (&input)[N], T (&output)[N], BlockPrefixCallbackOp& prefix_op)
    {
        InclusiveScan(input, output, cub::Sum(), prefix_op);
    }

    template <class ScanOp>
    void ExclusiveScan(T input, T& output, T initial_value, ScanOp op)
    {
        // Takes the aggregate nobody asked for; it is computed in any case as part of the prefix
        // step.
        T aggregate;
        ExclusiveScan(input, output, initial_value, op, aggregate);
    }
    template <class ScanOp>
    void ExclusiveScan(T input, T& output, T initial_value, ScanOp op, T& block_aggregate)
    {
        // The single-value forms wrap the value in arrays of one, so the form for N items holds
        // the logic once. out[0] is sure to be written, since these forms give thread_scan a
        // prefix or scan inclusively.
        T in[1] = {input}, out[1];
        ExclusiveScan(in, out, initial_value, op, block_aggregate);
        output = out[0];
    }
    template <class ScanOp, class BlockPrefixCallbackOp>
    void ExclusiveScan(T input, T& output, ScanOp op, BlockPrefixCallbackOp& prefix_op)
    {
        T in[1] = {input}, out[1];
        ExclusiveScan(in, out, op, prefix_op);
        output = out[0];
    }
    template <int N, class ScanOp>
    void ExclusiveScan(T (&input)[N], T (&output)[N], T initial_value, ScanOp op)
    {
        T aggregate;
        ExclusiveScan(input, output, initial_value, op, aggregate);
    }
    template <int N, class ScanOp>
    void ExclusiveScan(T (&input)[N], T (&output)[N], T initial_value, ScanOp op, T& block_aggregate)
    {
        // Filled by block_prefix before use; the declaration needs T to have a default
        // constructor.
        T prefix;
        // Two threads with items 1, 2 and 3, 4, a sum and initial value 10: the partials are 3 and
        // 7, the prefixes 10 and 13, the outputs 10, 11 and 13, 16, and the aggregate is 10.
        block_aggregate = block_prefix(stand_in::thread_reduce(input, op), op, &initial_value, prefix);
        // With an initial value thread 0 has a true prefix too, so all threads scan from one and
        // the first output is the initial value.
        stand_in::thread_scan(input, output, op, &prefix, false);
    }
    template <int N, class ScanOp, class BlockPrefixCallbackOp>
    void ExclusiveScan(T (&input)[N], T (&output)[N], ScanOp op, BlockPrefixCallbackOp& prefix_op)
    {
        T prefix;
        // After this the prefix already includes the callback's seed, in thread 0 as well.
        with_callback(stand_in::thread_reduce(input, op), op, prefix_op, prefix);
        stand_in::thread_scan(input, output, op, &prefix, false);
    }

    template <class ScanOp>
    void InclusiveScan(T input, T& output, ScanOp op)
    {
        T aggregate;
        InclusiveScan(input, output, op, aggregate);
    }
    template <class ScanOp>
    void InclusiveScan(T input, T& output, ScanOp op, T& block_aggregate)
    {
        T in[1] = {input}, out[1];
        InclusiveScan(in, out, op, block_aggregate);
        output = out[0];
    }
    template <class ScanOp, class BlockPrefixCallbackOp>
    void InclusiveScan(T input, T& output, ScanOp op, BlockPrefixCallbackOp& prefix_op)
    {
        T in[1] = {input}, out[1];
        InclusiveScan(in, out, op, prefix_op);
        output = out[0];
    }
    template <int N, class ScanOp>
    void InclusiveScan(T (&input)[N], T (&output)[N], ScanOp op)
    {
        T aggregate;
        InclusiveScan(input, output, op, aggregate);
    }
    template <int N, class ScanOp>
    void InclusiveScan(T (&input)[N], T (&output)[N], ScanOp op, T& block_aggregate)
    {
        T prefix;
        // Passes no initial value, so thread 0's prefix comes back as its own partial, which is
        // not a prefix at all; the next two statements deal with that.
        block_aggregate = block_prefix(stand_in::thread_reduce(input, op), op, nullptr, prefix);
        // Thread 0 has nothing before it and must scan without a prefix. Given the partial as one,
        // it would count its items twice.
        const bool first = stand_in::rank<BLOCK_DIM_X, BLOCK_DIM_Y, BLOCK_DIM_Z>() == 0;
        stand_in::thread_scan(input, output, op, first ? nullptr : &prefix, true);
    }
    template <int N, class ScanOp, class BlockPrefixCallbackOp>
    void InclusiveScan(T (&input)[N], T (&output)[N], ScanOp op, BlockPrefixCallbackOp& prefix_op)
    {
        T prefix;
        // Unlike the plain inclusive scan, this needs no exception for thread 0, because the
        // callback's value is a real prefix for it.
        with_callback(stand_in::thread_reduce(input, op), op, prefix_op, prefix);
        stand_in::thread_scan(input, output, op, &prefix, true);
    }

private:
    // The calling thread's exclusive prefix (its partial where it has none)
    // and the block's aggregate: two barriers.
    template <class Op>
    T block_prefix(T partial, Op& op, const T* initial, T& prefix)
    {
        // The rank is both the thread's slot and its place in the order of the scan.
        const unsigned r = stand_in::rank<BLOCK_DIM_X, BLOCK_DIM_Y, BLOCK_DIM_Z>();
        temp_.values.put(r, partial);
        __syncthreads();
        T* s = temp_.values.get();
        // The chosen scan turns the slots into exclusive prefixes in place and returns the
        // aggregate, which is stored one slot past them so that all threads can read it.
        if (r == 0)
            temp_.values.put(kThreads, ALGORITHM == BLOCK_SCAN_WARP_SCANS && kThreads % 32 == 0
                                           ? stand_in::warp_scans_scan(s, kThreads, op, initial)
                                                                          : stand_in::raking_scan(s, kThreads, op, initial));
        // Holds the other threads until thread 0 has written the prefixes and the aggregate.
        __syncthreads();
        prefix = s[r];
        return s[kThreads];
    }
    // The prefix seeded with what the first warp's callback returns for the
    // block's aggregate (every lane of that warp calls it; lane 0's value is
    // the seed): three barriers.
    template <class Op, class Callback>
    void with_callback(T partial, Op& op, Callback& callback, T& prefix)
    {
        const unsigned r = stand_in::rank<BLOCK_DIM_X, BLOCK_DIM_Y, BLOCK_DIM_Z>();
        // Unseeded, so thread 0 gets its own partial back, and the others the combination of the
        // partials before them.
        const T aggregate = block_prefix(partial, op, nullptr, prefix);
        // The callback runs in all lanes of the first warp, as it may itself use warp operations
        // or per-lane state; the value of thread 0 alone is kept.
        if (r < 32) {
            const T seed = callback(aggregate);
            // Goes to the last slot and not over the prefixes or the aggregate. Writing after
            // block_prefix's second barrier cannot disturb a thread still reading its prefix.
            if (r == 0) temp_.values.put(kThreads + 1, seed);
        }
        // The third barrier: the seed is needed by threads outside the first warp, which did not
        // call the callback.
        __syncthreads();
        const T seed = temp_.values.get()[kThreads + 1];
        // Thread 0's prefix was merely its own partial and is replaced. Elsewhere the seed goes on
        // the left: with seed 100 and a prefix of 3, the thread continues from 103.
        prefix = r == 0 ? seed : op(seed, prefix);
    }
    TempStorage& temp_;
};

// Blocked: thread t holds items t * N to t * N + N - 1. Striped: item k of
// thread t is k * BLOCK_THREADS + t. Warp-striped: within each warp's
// 32 * N items, item k of lane l is k * 32 + l.
template <class T, int N, class InputIt>
inline void LoadDirectBlocked(int linear_tid, InputIt it, T (&items)[N])
{
    // With four items a thread, thread 2 reads items 8 to 11. There is no bound here, so the input
    // has to hold the whole block's items.
    for (int k = 0; k < N; ++k) items[k] = it[linear_tid * N + k];
}
template <class T, int N, class InputIt>
inline void LoadDirectBlocked(int linear_tid, InputIt it, T (&items)[N], int valid_items)
{
    // Items at or past valid_items are neither read nor assigned: the thread's own entries for
    // them keep what they held.
    for (int k = 0; k < N; ++k)
        if (linear_tid * N + k < valid_items) items[k] = it[linear_tid * N + k];
}
template <class T, class Default, int N, class InputIt>
inline void LoadDirectBlocked(int linear_tid, InputIt it, T (&items)[N], int valid_items, Default oob_default)
{
    // Fills every entry first and then lets the partial load overwrite the valid ones, which
    // leaves the default in the rest.
    for (int k = 0; k < N; ++k) items[k] = T(oob_default);
    LoadDirectBlocked(linear_tid, it, items, valid_items);
}
template <int BLOCK_THREADS, class T, int N, class InputIt>
inline void LoadDirectStriped(int linear_tid, InputIt it, T (&items)[N])
{
    // Successive items of a thread are a whole block apart: with 64 threads, thread 5 reads items
    // 5, 69, 133 and so on.
    for (int k = 0; k < N; ++k) items[k] = it[k * BLOCK_THREADS + linear_tid];
}
template <int BLOCK_THREADS, class T, int N, class InputIt>
inline void LoadDirectStriped(int linear_tid, InputIt it, T (&items)[N], int valid_items)
{
    // The test is made for each item, because in a striped load the end can fall in the middle of
    // a row and cut off only the higher threads.
    for (int k = 0; k < N; ++k)
        if (k * BLOCK_THREADS + linear_tid < valid_items) items[k] = it[k * BLOCK_THREADS + linear_tid];
}
template <int BLOCK_THREADS, class T, class Default, int N, class InputIt>
inline void LoadDirectStriped(int linear_tid, InputIt it, T (&items)[N], int valid_items, Default oob_default)
{
    // The default goes in first, as in the blocked form, since the load below leaves entries past
    // the end alone.
    for (int k = 0; k < N; ++k) items[k] = T(oob_default);
    LoadDirectStriped<BLOCK_THREADS>(linear_tid, it, items, valid_items);
}
template <class T, int N, class InputIt>
inline void LoadDirectWarpStriped(int linear_tid, InputIt it, T (&items)[N], int valid_items = std::numeric_limits<int>::max())
{
    // base is the first item of the thread's warp. With two items a thread, thread 35 has lane 3
    // and base 64 and so reads items 67 and 99. Without an explicit count the bound is the
    // greatest int, which leaves the test without effect.
    const int lane = linear_tid % 32, base = (linear_tid - lane) * N;
    for (int k = 0; k < N; ++k)
        if (base + k * 32 + lane < valid_items) items[k] = it[base + k * 32 + lane];
}
template <class T, class Default, int N, class InputIt>
inline void LoadDirectWarpStriped(int linear_tid, InputIt it, T (&items)[N], int valid_items, Default oob_default)
{
    // The same fill and overwrite as in the other default forms.
    for (int k = 0; k < N; ++k) items[k] = T(oob_default);
    LoadDirectWarpStriped(linear_tid, it, items, valid_items);
}
template <class T, int N, class OutputIt>
inline void StoreDirectBlocked(int linear_tid, OutputIt it, T (&items)[N], int valid_items = std::numeric_limits<int>::max())
{
    // The inverse of the blocked load. Places at or past valid_items are not written, so memory
    // after the end of the data stays untouched.
    for (int k = 0; k < N; ++k)
        if (linear_tid * N + k < valid_items) it[linear_tid * N + k] = items[k];
}
template <int BLOCK_THREADS, class T, int N, class OutputIt>
inline void StoreDirectStriped(int linear_tid, OutputIt it, T (&items)[N], int valid_items = std::numeric_limits<int>::max())
{
    // Uses the same index as the striped load, so a load and a store with the same BLOCK_THREADS
    // give the items back in their places.
    for (int k = 0; k < N; ++k)
        if (k * BLOCK_THREADS + linear_tid < valid_items) it[k * BLOCK_THREADS + linear_tid] = items[k];
}
template <class T, int N, class OutputIt>
inline void StoreDirectWarpStriped(int linear_tid, OutputIt it, T (&items)[N], int valid_items = std::numeric_limits<int>::max())
{
    // The same base and lane as LoadDirectWarpStriped; the two formulas have to stay alike for a
    // round trip to work.
    const int lane = linear_tid % 32, base = (linear_tid - lane) * N;
    for (int k = 0; k < N; ++k)
        if (base + k * 32 + lane < valid_items) it[base + k * 32 + lane] = items[k];
}

// Every algorithm but the striped one leaves the items blocked, as CUB's
// transposing ones do through shared memory.
template <class T, int BLOCK_DIM_X, int ITEMS_PER_THREAD, BlockLoadAlgorithm ALGORITHM = BLOCK_LOAD_DIRECT,
          int BLOCK_DIM_Y = 1, int BLOCK_DIM_Z = 1, int LEGACY_PTX_ARCH = 0>
class BlockLoad {
    // The stride of the striped arrangement, so a wrong block dimension in the template arguments
    // would make threads read one another's items.
    static constexpr int kThreads = BLOCK_DIM_X * BLOCK_DIM_Y * BLOCK_DIM_Z;

public:
    struct TempStorage {
        // Only gives the type a size. Each thread reads its items straight from the iterator, so
        // nothing is exchanged through storage and a load has no barrier.
        unsigned char unused;
    };
    BlockLoad() = default;
    // Accepts the storage to fit CUB's signature and keeps no reference to it.
    explicit BlockLoad(TempStorage&) {}
    template <class InputIt>
    void Load(InputIt it, T (&items)[ITEMS_PER_THREAD])
    {
        // The greatest int serves as "no limit", so the full load and the partial one share a
        // path.
        Load(it, items, std::numeric_limits<int>::max());
    }
    template <class InputIt>
    void Load(InputIt it, T (&items)[ITEMS_PER_THREAD], int valid_items)
    {
        const int t = int(stand_in::rank<BLOCK_DIM_X, BLOCK_DIM_Y, BLOCK_DIM_Z>());
        // Compared at run time on a template constant; both branches compile for every algorithm,
        // which they can, as they take the same arguments.
        if (ALGORITHM == BLOCK_LOAD_STRIPED)
            LoadDirectStriped<kThreads>(t, it, items, valid_items);
        else
            LoadDirectBlocked(t, it, items, valid_items);
    }
    template <class InputIt, class Default>
    void Load(InputIt it, T (&items)[ITEMS_PER_THREAD], int valid_items, Default oob_default)
    {
        // Sets all items before the partial load, which then leaves the default where there is no
        // input.
        for (int k = 0; k < ITEMS_PER_THREAD; ++k) items[k] = T(oob_default);
        Load(it, items, valid_items);
    }
};

template <class T, int BLOCK_DIM_X, int ITEMS_PER_THREAD, BlockStoreAlgorithm ALGORITHM = BLOCK_STORE_DIRECT,
          int BLOCK_DIM_Y = 1, int BLOCK_DIM_Z = 1, int LEGACY_PTX_ARCH = 0>
class BlockStore {
    // As in BlockLoad, the stride between a thread's items in the striped store.
    static constexpr int kThreads = BLOCK_DIM_X * BLOCK_DIM_Y * BLOCK_DIM_Z;

public:
    struct TempStorage {
        // Nothing passes through it, because each thread writes its own items directly.
        unsigned char unused;
    };
    BlockStore() = default;
    explicit BlockStore(TempStorage&) {}
    template <class OutputIt>
    void Store(OutputIt it, T (&items)[ITEMS_PER_THREAD], int valid_items = std::numeric_limits<int>::max())
    {
        const int t = int(stand_in::rank<BLOCK_DIM_X, BLOCK_DIM_Y, BLOCK_DIM_Z>());
        // The caller's items have to be in the arrangement the algorithm names. No rearranging
        // happens here: blocked items stored as striped would land in the wrong places.
        if (ALGORITHM == BLOCK_STORE_STRIPED)
            StoreDirectStriped<kThreads>(t, it, items, valid_items);
        else
            StoreDirectBlocked(t, it, items, valid_items);
    }
};


// WarpLoad singles out the striped value; the direct, vectorized and transposed ones give the same
// blocked items.
enum WarpLoadAlgorithm { WARP_LOAD_DIRECT, WARP_LOAD_STRIPED, WARP_LOAD_VECTORIZE, WARP_LOAD_TRANSPOSE };
// The same division for WarpStore: the striped value, or blocked for the rest.
enum WarpStoreAlgorithm { WARP_STORE_DIRECT, WARP_STORE_STRIPED, WARP_STORE_VECTORIZE, WARP_STORE_TRANSPOSE };

// A logical warp's loads and stores: blocked (lane l's items l * N to
// l * N + N - 1) but for the striped algorithm (item k of lane l is
// k * LOGICAL_WARP_THREADS + l).
template <class T, int ITEMS_PER_THREAD, WarpLoadAlgorithm ALGORITHM = WARP_LOAD_DIRECT, int LOGICAL_WARP_THREADS = 32,
          int LEGACY_PTX_ARCH = 0>
class WarpLoad {
public:
    struct TempStorage {
        // A placeholder, as in BlockLoad: the lanes read the input independently and do not meet.
        unsigned char unused;
    };
    WarpLoad() = default;
    explicit WarpLoad(TempStorage&) {}
    template <class InputIt>
    void Load(InputIt it, T (&items)[ITEMS_PER_THREAD], int valid_items = std::numeric_limits<int>::max())
    {
        // The index starts from the lane and not from the thread's rank, so the iterator has to
        // point at the first item of this logical warp. Given the same pointer, all warps would
        // load the same items.
        const int lane = int(stand_in::warp_of(LOGICAL_WARP_THREADS).lane);
        // In the striped arrangement the stride is the logical warp's width, not the block's: with
        // 8 lanes, lane 3 takes items 3, 11, 19 and so on.
        if (ALGORITHM == WARP_LOAD_STRIPED)
            LoadDirectStriped<LOGICAL_WARP_THREADS>(lane, it, items, valid_items);
        else
            LoadDirectBlocked(lane, it, items, valid_items);
    }
    template <class InputIt, class Default>
    void Load(InputIt it, T (&items)[ITEMS_PER_THREAD], int valid_items, Default oob_default)
    {
        // The default is written first so that entries past valid_items end up defined.
        for (int k = 0; k < ITEMS_PER_THREAD; ++k) items[k] = T(oob_default);
        Load(it, items, valid_items);
    }
};
template <class T, int ITEMS_PER_THREAD, WarpStoreAlgorithm ALGORITHM = WARP_STORE_DIRECT, int LOGICAL_WARP_THREADS = 32,
          int LEGACY_PTX_ARCH = 0>
class WarpStore {
public:
    struct TempStorage {
        // A placeholder again, as each lane writes its own items.
        unsigned char unused;
    };
    WarpStore() = default;
    explicit WarpStore(TempStorage&) {}
    template <class OutputIt>
    void Store(OutputIt it, T (&items)[ITEMS_PER_THREAD], int valid_items = std::numeric_limits<int>::max())
    {
        // As for WarpLoad, the output iterator is relative to the warp's own first item, and so is
        // valid_items.
        const int lane = int(stand_in::warp_of(LOGICAL_WARP_THREADS).lane);
        // The lane's items must already be striped for the first branch and blocked for the
        // second.
        if (ALGORITHM == WARP_STORE_STRIPED)
            StoreDirectStriped<LOGICAL_WARP_THREADS>(lane, it, items, valid_items);
        else
            StoreDirectBlocked(lane, it, items, valid_items);
    }
};

// A logical warp's items between the blocked and striped arrangements (and
// scattered to ranks within the warp), meeting at __syncwarp.
template <class T, int ITEMS_PER_THREAD, int LOGICAL_WARP_THREADS = 32, int LEGACY_PTX_ARCH = 0>
class WarpExchange {
    // The items of one full logical warp; the storage is for one warp, so each warp of a block
    // needs its own.
    static constexpr unsigned kItems = unsigned(ITEMS_PER_THREAD * LOGICAL_WARP_THREADS);

public:
    struct TempStorage {
        stand_in::slots<T, kItems> items;
    };
    explicit WarpExchange(TempStorage& temp) : temp_(temp) {}
    template <class Out>
    void BlockedToStriped(const T (&input)[ITEMS_PER_THREAD], Out (&output)[ITEMS_PER_THREAD])
    {
        // The null pointer is cast to a typed one because the offset type cannot be deduced from a
        // bare nullptr.
        move(input, output, false, static_cast<const int*>(nullptr));
    }
    template <class Out>
    void StripedToBlocked(const T (&input)[ITEMS_PER_THREAD], Out (&output)[ITEMS_PER_THREAD])
    {
        move(input, output, true, static_cast<const int*>(nullptr));
    }
    template <class Offset>
    void ScatterToStriped(T (&items)[ITEMS_PER_THREAD], Offset (&ranks)[ITEMS_PER_THREAD])
    {
        // Input and output are the same array. That works because all lanes have put their items
        // in the storage and met before any output is written.
        move(items, items, false, ranks);
    }

private:
    // Puts, one warp meeting, then reads. With two items a lane and four lanes, lane 1's places
    // are 2 and 3 when blocked, and 1 and 5 when striped.
    template <class Out, class Offset = int>
    void move(const T (&input)[ITEMS_PER_THREAD], Out (&output)[ITEMS_PER_THREAD], bool from_striped, const Offset* ranks)
    {
        const stand_in::logical_warp w = stand_in::warp_of(LOGICAL_WARP_THREADS);
        const unsigned l = w.lane, lanes = unsigned(LOGICAL_WARP_THREADS);
        for (unsigned k = 0; k < unsigned(ITEMS_PER_THREAD); ++k) {
            // Ranks, when given, decide the place and override the arrangement. They have to be
            // distinct and below kItems over the whole warp; a repeated one overwrites an item and
            // leaves another place without one.
            const unsigned at = ranks != nullptr ? unsigned(ranks[k]) : from_striped ? k * lanes + l : l * ITEMS_PER_THREAD + k;
            temp_.items.put(at, input[k]);
        }
        __syncwarp(w.mask);
        // Reads the arrangement opposite to the one put in. Items scattered by rank come back
        // striped.
        for (unsigned k = 0; k < unsigned(ITEMS_PER_THREAD); ++k)
            output[k] = Out(temp_.items.get()[from_striped && ranks == nullptr ? l * ITEMS_PER_THREAD + k : k * lanes + l]);
    }
    TempStorage& temp_;
};

// Moves items between the blocked, striped and warp-striped arrangements (see
// the direct loads above) and scatters them to ranks: each thread puts its
// items in the storage, the threads meet (a warp's at __syncwarp for the
// warp-striped forms, the block's at __syncthreads for the others), and each
// takes its own.
template <class T, int BLOCK_DIM_X, int ITEMS_PER_THREAD, bool WARP_TIME_SLICING = false, int BLOCK_DIM_Y = 1,
          int BLOCK_DIM_Z = 1, int LEGACY_PTX_ARCH = 0>
class BlockExchange {
    // Also the stride of the striped arrangement in place.
    static constexpr unsigned kThreads = unsigned(BLOCK_DIM_X * BLOCK_DIM_Y * BLOCK_DIM_Z);
    static constexpr unsigned kItems = kThreads * unsigned(ITEMS_PER_THREAD);
    // The first three are both sources and targets. ranked occurs just as a source, where the
    // caller's ranks replace the computed places.
    enum arrangement { blocked, striped, warp_striped, ranked };

public:
    struct TempStorage {
        // Room for all the block's items at once, since every thread's items are in the storage
        // when the threads meet.
        stand_in::slots<T, kItems> items;
    };
    BlockExchange() : temp_(stand_in::private_storage<TempStorage>()) {}
    explicit BlockExchange(TempStorage& temp) : temp_(temp) {}

    template <class Out>
    void StripedToBlocked(const T (&input)[ITEMS_PER_THREAD], Out (&output)[ITEMS_PER_THREAD])
    {
        // Each public form names its source and target arrangement, and move does the rest. The
        // output type may differ from T; the conversion happens on the way out.
        move(input, output, striped, blocked, nullptr);
    }
    template <class Out>
    void BlockedToStriped(const T (&input)[ITEMS_PER_THREAD], Out (&output)[ITEMS_PER_THREAD])
    {
        move(input, output, blocked, striped, nullptr);
    }
    template <class Out>
    void WarpStripedToBlocked(const T (&input)[ITEMS_PER_THREAD], Out (&output)[ITEMS_PER_THREAD])
    {
        // Both of these arrangements keep a warp's items in that warp's own range, which is why
        // move can make do with a meeting of the warp.
        move(input, output, warp_striped, blocked, nullptr);
    }
    template <class Out>
    void BlockedToWarpStriped(const T (&input)[ITEMS_PER_THREAD], Out (&output)[ITEMS_PER_THREAD])
    {
        move(input, output, blocked, warp_striped, nullptr);
    }
    // Item k goes to place ranks[k] of the block's items, then each thread
    // takes its own, blocked or striped.
    template <class Out, class Offset>
    void ScatterToBlocked(const T (&input)[ITEMS_PER_THREAD], Out (&output)[ITEMS_PER_THREAD], Offset (&ranks)[ITEMS_PER_THREAD])
    {
        // The ranks count places among the block's items from 0 and must be a permutation of them:
        // each place is read back by some thread, and one without an item would give garbage.
        move(input, output, ranked, blocked, ranks);
    }
    template <class Out, class Offset>
    void ScatterToStriped(const T (&input)[ITEMS_PER_THREAD], Out (&output)[ITEMS_PER_THREAD], Offset (&ranks)[ITEMS_PER_THREAD])
    {
        move(input, output, ranked, striped, ranks);
    }
    // The in-place forms pass the array as input and output alike, which move allows because it
    // writes no output before the inputs are stored.
    void StripedToBlocked(T (&items)[ITEMS_PER_THREAD]) { StripedToBlocked(items, items); }
    void BlockedToStriped(T (&items)[ITEMS_PER_THREAD]) { BlockedToStriped(items, items); }
    void WarpStripedToBlocked(T (&items)[ITEMS_PER_THREAD]) { WarpStripedToBlocked(items, items); }
    void BlockedToWarpStriped(T (&items)[ITEMS_PER_THREAD]) { BlockedToWarpStriped(items, items); }
    template <class Offset>
    void ScatterToBlocked(T (&items)[ITEMS_PER_THREAD], Offset (&ranks)[ITEMS_PER_THREAD])
    {
        ScatterToBlocked(items, items, ranks);
    }
    template <class Offset>
    void ScatterToStriped(T (&items)[ITEMS_PER_THREAD], Offset (&ranks)[ITEMS_PER_THREAD])
    {
        ScatterToStriped(items, items, ranks);
    }

private:
    // The place among the block's items of item k of thread t. With 64 threads and two items each,
    // item 1 of thread 5 is at 5 * 2 + 1 = 11 blocked, at 64 + 5 = 69 striped and at 32 + 5 = 37
    // warp-striped.
    static unsigned place(arrangement a, unsigned t, unsigned k)
    {
        switch (a) {
        case striped: return k * kThreads + t;
        case warp_striped: {
            // The warp's range begins at (t - lane) * ITEMS_PER_THREAD, and its rows are 32 items
            // wide.
            const unsigned lane = t % 32;
            return (t - lane) * unsigned(ITEMS_PER_THREAD) + k * 32 + lane;
        }
        // The blocked arrangement. ranked does not get here, because move takes the place from the
        // ranks in that case.
        default: return t * unsigned(ITEMS_PER_THREAD) + k;
        }
    }
    // The one routine behind all forms: store by the source arrangement, meet, and fetch by the
    // target arrangement. All threads have to call the same form with the same storage.
    template <class Out, class Offset>
    void move(const T (&input)[ITEMS_PER_THREAD], Out (&output)[ITEMS_PER_THREAD], arrangement from, arrangement to, const Offset* ranks)
    {
        const unsigned t = stand_in::rank<BLOCK_DIM_X, BLOCK_DIM_Y, BLOCK_DIM_Z>();
        for (int k = 0; k < ITEMS_PER_THREAD; ++k)
            temp_.items.put(from == ranked ? unsigned(ranks[k]) : place(from, t, unsigned(k)), input[k]);
        // A warp-striped exchange moves items inside one warp, so waiting for that warp is enough.
        // The other arrangements spread a thread's items over the block and need the block's
        // barrier; a warp's would let a thread read places not yet written.
        if (from == warp_striped || to == warp_striped)
            __syncwarp(stand_in::warp_of(32).mask);
        else
            __syncthreads();
        for (int k = 0; k < ITEMS_PER_THREAD; ++k) output[k] = Out(temp_.items.get()[place(to, t, unsigned(k))]);
    }
    // Chosen for calls without ranks. It gives the null pointer a type, as the offset type of the
    // general form cannot be deduced from nullptr.
    template <class Out>
    void move(const T (&input)[ITEMS_PER_THREAD], Out (&output)[ITEMS_PER_THREAD], arrangement from, arrangement to, std::nullptr_t)
    {
        move(input, output, from, to, static_cast<const int*>(nullptr));
    }
    TempStorage& temp_;
};

namespace stand_in {

// What a thread of a block needs of its neighbours in the blocked order:
// the previous thread's last item and the next one's first (the tile's
// predecessor and successor at the block's ends, where given). One barrier.
template <class T, unsigned Threads>
struct block_neighbours {
    // Each thread's last item, which is the predecessor of the next thread's first one.
    slots<T, Threads> last;
    // Each thread's first item, the successor of the previous thread's last one. BlockShuffle also
    // uses this array on its own, for one value a thread.
    slots<T, Threads> first;
    // before and after may be relied on only where the matching flag is true. At an end of the
    // block without a tile neighbour they hold the thread's own item, just so that there is
    // something to construct them from.
    struct found {
        T before, after;
        bool has_before, has_after;
    };
    // Stores both edge items before the barrier, so that one meeting serves either direction. For
    // a single item a thread, first and last hold the same value.
    template <int N>
    found meet(unsigned t, const T (&items)[N], const T* predecessor, const T* successor)
    {
        last.put(t, items[N - 1]);
        first.put(t, items[0]);
        __syncthreads();
        // The results are copies, so the caller may overwrite its items afterwards. The tile's
        // neighbours are used only by the block's first and last threads; the pointers have to be
        // valid there or null.
        return {t > 0 ? last.get()[t - 1] : predecessor != nullptr ? *predecessor : items[0],
                t + 1 < Threads ? first.get()[t + 1] : successor != nullptr ? *successor : items[N - 1],
                t > 0 || predecessor != nullptr, t + 1 < Threads || successor != nullptr};
    }
};

}  // namespace stand_in

// Differences of neighbouring items in the block's blocked order:
// SubtractLeft gives op(item, the one before), SubtractRight op(item, the one
// after); the block's first (last) item stays as it is, or is taken with the
// tile's predecessor (successor) where one is given. The partial-tile forms
// leave the items from valid_items on (and SubtractRight the last valid one)
// as they are. One barrier.
template <class T, int BLOCK_DIM_X, int BLOCK_DIM_Y = 1, int BLOCK_DIM_Z = 1, int LEGACY_PTX_ARCH = 0>
class BlockAdjacentDifference {
    // Used to tell the block's last item from a thread's last item, so it has to match the real
    // block.
    static constexpr unsigned kThreads = unsigned(BLOCK_DIM_X * BLOCK_DIM_Y * BLOCK_DIM_Z);

public:
    struct TempStorage : stand_in::block_neighbours<T, kThreads> {};
    BlockAdjacentDifference() : temp_(stand_in::private_storage<TempStorage>()) {}
    explicit BlockAdjacentDifference(TempStorage& temp) : temp_(temp) {}

    template <int N, class Out, class DifferenceOp>
    void SubtractLeft(T (&input)[N], Out (&output)[N], DifferenceOp op)
    {
        // The greatest int means a full tile: difference cuts it to the block's item count.
        difference<N, Out, DifferenceOp>(input, output, op, true, nullptr, std::numeric_limits<int>::max());
    }
    template <int N, class Out, class DifferenceOp>
    void SubtractLeft(T (&input)[N], Out (&output)[N], DifferenceOp op, T tile_predecessor_item)
    {
        // The predecessor is a by-value parameter whose address stays valid for the length of the
        // call, which is as long as it is needed.
        difference<N, Out, DifferenceOp>(input, output, op, true, &tile_predecessor_item, std::numeric_limits<int>::max());
    }
    template <int N, class Out, class DifferenceOp>
    void SubtractLeftPartialTile(T (&input)[N], Out (&output)[N], DifferenceOp op, int valid_items)
    {
        difference<N, Out, DifferenceOp>(input, output, op, true, nullptr, valid_items);
    }
    template <int N, class Out, class DifferenceOp>
    void SubtractLeftPartialTile(T (&input)[N], Out (&output)[N], DifferenceOp op, int valid_items, T tile_predecessor_item)
    {
        // Partial and with a predecessor: thread 0's first item is compared with it as long as at
        // least one item is valid.
        difference<N, Out, DifferenceOp>(input, output, op, true, &tile_predecessor_item, valid_items);
    }
    template <int N, class Out, class DifferenceOp>
    void SubtractRight(T (&input)[N], Out (&output)[N], DifferenceOp op)
    {
        // Without a successor the block's last item comes through unchanged.
        difference<N, Out, DifferenceOp>(input, output, op, false, nullptr, std::numeric_limits<int>::max());
    }
    template <int N, class Out, class DifferenceOp>
    void SubtractRight(T (&input)[N], Out (&output)[N], DifferenceOp op, T tile_successor_item)
    {
        difference<N, Out, DifferenceOp>(input, output, op, false, &tile_successor_item, std::numeric_limits<int>::max());
    }
    template <int N, class Out, class DifferenceOp>
    void SubtractRightPartialTile(T (&input)[N], Out (&output)[N], DifferenceOp op, int valid_items)
    {
        // There is no successor in the partial form: where the valid items end inside the tile,
        // the last valid one has no neighbour to be compared with.
        difference<N, Out, DifferenceOp>(input, output, op, false, nullptr, valid_items);
    }

private:
    // Inputs 1, 4, 9, 16 with subtraction give 1, 3, 5, 7 to the left and -3, -5, -7, 16 to the
    // right. Each thread needs just one item from a neighbouring thread; the others come from its
    // own array.
    template <int N, class Out, class DifferenceOp>
    void difference(T (&input)[N], Out (&output)[N], DifferenceOp& op, bool left, const T* neighbour, int valid_items)
    {
        const unsigned t = stand_in::rank<BLOCK_DIM_X, BLOCK_DIM_Y, BLOCK_DIM_Z>();
        // Positions are computed in 64 bits, so thread rank times items cannot overflow. valid is
        // cut to the block's size, which turns the "no limit" value into the true count and lets
        // the last item be recognised.
        const long long base = (long long)t * N, valid = std::min<long long>(valid_items, (long long)kThreads * N);
        // Passes the tile's item on the side in use only, so that it is not mistaken for a
        // neighbour on the other side.
        const auto next = temp_.meet(t, input, left ? neighbour : nullptr, left ? nullptr : neighbour);
        // A separate array, because output may be the input: writing output[k] at once would spoil
        // the neighbour that the next item is compared with.
        T result[N];
        for (int k = 0; k < N; ++k) {
            const long long i = base + k;
            if (left) {
                // Only the first item of thread 0 can lack a predecessor. Invalid items are copied
                // as they are and op is not called on them.
                if (i >= valid || (k == 0 && !next.has_before))
                    result[k] = input[k];
                else
                    result[k] = op(input[k], k > 0 ? input[k - 1] : next.before);
            } else {
                // The last valid item of the tile, wherever it falls. With two threads of two
                // items and three valid, item 1 is compared with item 2 from the next thread,
                // while items 2 and 3 are copied.
                const bool last = i + 1 == valid;
                if (i >= valid || (last && (valid < (long long)kThreads * N || !next.has_after)))
                    result[k] = input[k];
                else
                    result[k] = op(input[k], k + 1 < N ? input[k + 1] : next.after);
            }
        }
        // Converts to the output type after op has worked in T, so a narrower Out does not affect
        // the differences themselves.
        for (int k = 0; k < N; ++k) output[k] = Out(result[k]);
    }
    TempStorage& temp_;
};

// Moves of items between a block's threads: Offset gives each thread the
// input of the thread `distance` ranks on (its output is left as it was
// where there is none), Rotate that of rank (rank + distance) mod the
// block's threads; Up shifts a blocked arrangement up by one item (prev[k]
// is the item before input[k], the first thread's prev[0] left as it was),
// Down down by one (next[k] the item after, the last thread's last next
// left as it was); their suffix and prefix forms also give the block's
// last, or first, item. One barrier.
template <class T, int BLOCK_DIM_X, int BLOCK_DIM_Y = 1, int BLOCK_DIM_Z = 1, int LEGACY_PTX_ARCH = 0>
class BlockShuffle {
    // The number of ranks that Offset and Rotate move among.
    static constexpr unsigned kThreads = unsigned(BLOCK_DIM_X * BLOCK_DIM_Y * BLOCK_DIM_Z);

public:
    struct TempStorage : stand_in::block_neighbours<T, kThreads> {};
    BlockShuffle() : temp_(stand_in::private_storage<TempStorage>()) {}
    explicit BlockShuffle(TempStorage& temp) : temp_(temp) {}

    // distance may be negative, to read from a lower rank. With 8 threads and distance 1, rank 6
    // gets rank 7's input and rank 7's output is left alone.
    void Offset(T input, T& output, int distance = 1)
    {
        const unsigned t = stand_in::rank<BLOCK_DIM_X, BLOCK_DIM_Y, BLOCK_DIM_Z>();
        const T* all = share(t, input);
        // Signed 64-bit arithmetic, so that a negative distance gives a negative position to test
        // instead of wrapping round.
        const long long from = (long long)t + distance;
        if (from >= 0 && from < (long long)kThreads) output = all[from];
    }
    void Rotate(T input, T& output, unsigned distance = 1)
    {
        const unsigned t = stand_in::rank<BLOCK_DIM_X, BLOCK_DIM_Y, BLOCK_DIM_Z>();
        // With 8 threads, rank 6 and distance 3 read from rank 9 mod 8 = 1. Every thread gets a
        // value, unlike with Offset.
        output = share(t, input)[(t + distance) % kThreads];
    }
    template <int N>
    void Up(T (&input)[N], T (&prev)[N])
    {
        const unsigned t = stand_in::rank<BLOCK_DIM_X, BLOCK_DIM_Y, BLOCK_DIM_Z>();
        // The neighbour's item is copied from the storage here, before any output is written.
        const auto near = temp_.meet(t, input, nullptr, nullptr);
        // Runs from the end so that prev may be the same array as input: each item is read before
        // its place is overwritten.
        for (int k = N - 1; k > 0; --k) prev[k] = input[k - 1];
        if (near.has_before) prev[0] = near.before;
    }
    template <int N>
    void Up(T (&input)[N], T (&prev)[N], T& block_suffix)
    {
        Up(input, prev);
        // The last thread's last item is still in the storage from the exchange in Up, so no
        // second barrier is needed. The read must come before the caller reuses the storage.
        block_suffix = temp_.last.get()[kThreads - 1];
    }
    template <int N>
    void Down(T (&input)[N], T (&next)[N])
    {
        const unsigned t = stand_in::rank<BLOCK_DIM_X, BLOCK_DIM_Y, BLOCK_DIM_Z>();
        const auto near = temp_.meet(t, input, nullptr, nullptr);
        // Runs forwards, for the same reason that Up runs backwards: input[k + 1] is read before
        // it is replaced.
        for (int k = 0; k + 1 < N; ++k) next[k] = input[k + 1];
        if (near.has_after) next[N - 1] = near.after;
    }
    template <int N>
    void Down(T (&input)[N], T (&next)[N], T& block_prefix)
    {
        Down(input, next);
        // Thread 0's first item, left in the storage by the same exchange.
        block_prefix = temp_.first.get()[0];
    }

private:
    // Every thread's input, after the barrier.
    const T* share(unsigned t, const T& input)
    {
        // Borrows the array of first items for one value a thread; the other array is not touched.
        temp_.first.put(t, input);
        __syncthreads();
        // The pointer leads into the shared storage, so a caller has to copy what it needs before
        // the storage is used again.
        return temp_.first.get();
    }
    TempStorage& temp_;
};

// BlockHistogram gives the same counts for either value, as it adds each sample with atomicAdd.
enum BlockHistogramAlgorithm { BLOCK_HISTO_SORT, BLOCK_HISTO_ATOMIC };

// Run-length decoding of runs held blocked across the block's threads
// (RUNS_PER_THREAD a thread): the constructor takes each run's value and
// length (giving every thread the decoded total) or its offset, and
// RunLengthDecode gives each thread DECODED_ITEMS_PER_THREAD consecutive
// decoded items from from_decoded_offset + rank * DECODED_ITEMS_PER_THREAD
// on, with each item's offset in its run; items past the decoded total are
// left as they were. A thread finds the run of its first item and steps one
// run on where the next one starts, as a GPU's CUB does: so an empty run
// takes the thread's items of the run after it (give runs of length one or
// more). One barrier in the constructor; the decodes read the storage
// without one.
template <class ItemT, int BLOCK_DIM_X, int RUNS_PER_THREAD, int DECODED_ITEMS_PER_THREAD, class DecodedOffsetT = std::uint32_t, int BLOCK_DIM_Y = 1,
          int BLOCK_DIM_Z = 1>
class BlockRunLengthDecode {
    static constexpr unsigned kThreads = unsigned(BLOCK_DIM_X * BLOCK_DIM_Y * BLOCK_DIM_Z);
    // The runs are numbered through the block in blocked order: run k of thread t is t *
    // RUNS_PER_THREAD + k.
    static constexpr unsigned kRuns = kThreads * RUNS_PER_THREAD;

public:
    struct TempStorage {
        stand_in::slots<ItemT, kRuns> values;
        // offsets[r] is the decoded position at which run r starts. The entries have to rise, as
        // decode searches them by bisection.
        DecodedOffsetT offsets[kRuns + 1];  // the last: the decoded total, where lengths were given
        // True when the constructor was given lengths. With offsets alone the end of the last run
        // is unknown, so decode then sets no upper limit and the last run goes on.
        bool totalled;
    };

    template <class RunLengthT, class TotalDecodedSizeT>
    BlockRunLengthDecode(TempStorage& temp_storage, ItemT (&run_values)[RUNS_PER_THREAD], RunLengthT (&run_lengths)[RUNS_PER_THREAD],
                         TotalDecodedSizeT& total_decoded_size)
        : temp_(temp_storage)
    {
        // Values and lengths are stored by all threads, then thread 0 turns lengths into offsets
        // between the two barriers, and every thread reads the total.
        const unsigned t = stand_in::rank<BLOCK_DIM_X, BLOCK_DIM_Y, BLOCK_DIM_Z>();
        for (int k = 0; k < RUNS_PER_THREAD; ++k) {
            temp_.values.put(t * RUNS_PER_THREAD + unsigned(k), run_values[k]);
            // Each length goes one place further on, so that a running sum in place yields start
            // offsets: lengths 2, 3, 1 are stored as _, 2, 3, 1 and become 0, 2, 5, 6.
            temp_.offsets[t * RUNS_PER_THREAD + unsigned(k) + 1] = DecodedOffsetT(run_lengths[k]);  // lengths first
        }
        __syncthreads();
        if (t == 0) {  // the lengths' exclusive sums, in order
            temp_.offsets[0] = 0;
            // Sums in the offset type, so a total beyond its range wraps round; DecodedOffsetT has
            // to be wide enough for the whole decoded length.
            for (unsigned r = 1; r <= kRuns; ++r) temp_.offsets[r] = DecodedOffsetT(temp_.offsets[r - 1] + temp_.offsets[r]);
            temp_.totalled = true;
        }
        // The other threads may read neither the offsets nor the total before thread 0 has
        // finished the sums.
        __syncthreads();
        total_decoded_size = TotalDecodedSizeT(temp_.offsets[kRuns]);
    }

    template <class UserRunOffsetT>
    BlockRunLengthDecode(TempStorage& temp_storage, ItemT (&run_values)[RUNS_PER_THREAD], UserRunOffsetT (&run_offsets)[RUNS_PER_THREAD])
        : temp_(temp_storage)
    {
        const unsigned t = stand_in::rank<BLOCK_DIM_X, BLOCK_DIM_Y, BLOCK_DIM_Z>();
        // The offsets are stored as given and not checked: they should rise across the block and
        // start no later than the first position to be decoded.
        for (int k = 0; k < RUNS_PER_THREAD; ++k) {
            temp_.values.put(t * RUNS_PER_THREAD + unsigned(k), run_values[k]);
            temp_.offsets[t * RUNS_PER_THREAD + unsigned(k)] = DecodedOffsetT(run_offsets[k]);
        }
        // Written before the barrier by one thread, so that all see it after. The storage is not
        // initialised, so the flag has to be set in this form as well.
        if (t == 0) temp_.totalled = false;
        __syncthreads();
    }

    template <class RelativeOffsetT>
    void RunLengthDecode(ItemT (&decoded_items)[DECODED_ITEMS_PER_THREAD], RelativeOffsetT (&item_offsets)[DECODED_ITEMS_PER_THREAD],
                         DecodedOffsetT from_decoded_offset = 0)
    {
        // Passes the address of the array, so that decode can tell by null whether the relative
        // offsets are wanted.
        decode(decoded_items, &item_offsets, from_decoded_offset);
    }
    void RunLengthDecode(ItemT (&decoded_items)[DECODED_ITEMS_PER_THREAD], DecodedOffsetT from_decoded_offset = 0)
    {
        // The cast gives the null pointer an element type, from which the template argument of
        // decode is deduced.
        decode(decoded_items, static_cast<DecodedOffsetT(*)[DECODED_ITEMS_PER_THREAD]>(nullptr), from_decoded_offset);
    }

private:
    // Runs starting at 0, 2, 5 with total 6, two threads of three items: thread 0 decodes runs 0,
    // 0, 1 with offsets 0, 1, 0, and thread 1 runs 1, 1, 2 with offsets 1, 2, 0. It only reads the
    // storage, so it may be called again and again with a moving start.
    template <class RelativeOffsetT>
    void decode(ItemT (&decoded_items)[DECODED_ITEMS_PER_THREAD], RelativeOffsetT (*item_offsets)[DECODED_ITEMS_PER_THREAD], DecodedOffsetT from)
    {
        const unsigned t = stand_in::rank<BLOCK_DIM_X, BLOCK_DIM_Y, BLOCK_DIM_Z>();
        const DecodedOffsetT* offsets = temp_.offsets;
        const ItemT* values = temp_.values.get();
        unsigned run = 0;
        for (int k = 0; k < DECODED_ITEMS_PER_THREAD; ++k) {
            // The position among all decoded items. The first run has to start at or before it, or
            // the search below finds no run and its index wraps.
            const DecodedOffsetT at = DecodedOffsetT(from + DecodedOffsetT(t * DECODED_ITEMS_PER_THREAD + unsigned(k)));
            // Leaves the item and its offset as they were. Positions rise with k, so once one is
            // past the total the rest of the thread's are too.
            if (temp_.totalled && at >= offsets[kRuns]) continue;
            // The thread's first item: the last run that starts at or before
            // it. Each next item steps one run on where the next run starts at
            // it (so onto an empty run, and no further), as a GPU's CUB does.
            if (k == 0)
                run = unsigned(std::upper_bound(offsets, offsets + kRuns, at) - offsets) - 1;
            else if (run + 1 < kRuns && at == offsets[run + 1])
                ++run;
            decoded_items[k] = values[run];
            // The position minus the run's start: 0 for the first item of a run.
            if (item_offsets != nullptr) (*item_offsets)[k] = RelativeOffsetT(at - offsets[run]);
        }
    }

    TempStorage& temp_;
};

// Counts a block's samples into BINS counters (in shared or device memory):
// InitHistogram zeroes them (the threads taking every block-size-th one),
// Composite adds this thread's samples with atomicAdd, Histogram does both
// with a barrier between. The counts are whole after the caller's next
// barrier.
template <class T, int BLOCK_DIM_X, int ITEMS_PER_THREAD, int BINS, BlockHistogramAlgorithm ALGORITHM = BLOCK_HISTO_SORT,
          int BLOCK_DIM_Y = 1, int BLOCK_DIM_Z = 1, int LEGACY_PTX_ARCH = 0>
class BlockHistogram {
    // The step between the bins one thread zeroes.
    static constexpr int kThreads = BLOCK_DIM_X * BLOCK_DIM_Y * BLOCK_DIM_Z;

public:
    struct TempStorage {
        // The counts go directly into the caller's histogram, so nothing is kept here.
        unsigned char unused;
    };
    BlockHistogram() = default;
    explicit BlockHistogram(TempStorage&) {}

    template <class Counter>
    void InitHistogram(Counter histogram[BINS])
    {
        // Splits the zeroing over the block: with 100 threads and 256 bins, thread 3 clears bins
        // 3, 103 and 203. If there are fewer bins than threads, the higher ranks clear none. No
        // barrier follows, so a caller has to place one before Composite.
        for (int b = int(stand_in::rank<BLOCK_DIM_X, BLOCK_DIM_Y, BLOCK_DIM_Z>()); b < BINS; b += kThreads) histogram[b] = 0;
    }
    template <class Counter>
    void Composite(T (&items)[ITEMS_PER_THREAD], Counter histogram[BINS])
    {
        // The sample itself is the index of its bin and is not checked, so it must lie from 0 to
        // BINS - 1. The addition is atomic because several threads, and for a histogram in device
        // memory several blocks, may hit the same bin.
        for (int k = 0; k < ITEMS_PER_THREAD; ++k) atomicAdd(&histogram[items[k]], Counter(1));
    }
    template <class Counter>
    void Histogram(T (&items)[ITEMS_PER_THREAD], Counter histogram[BINS])
    {
        InitHistogram(histogram);
        // Makes sure every bin has been cleared before the first sample is counted; otherwise a
        // late zero could wipe out counts.
        __syncthreads();
        Composite(items, histogram);
    }
};

// Flags the items that differ from their neighbours in the block's blocked
// order: a head flag is flag_op(item before, item), a tail flag
// flag_op(item, item after); the block's first item's head (and its last
// item's tail) is 1, or compares with the tile's predecessor (successor)
// where one is given. One barrier.
template <class T, int BLOCK_DIM_X, int BLOCK_DIM_Y = 1, int BLOCK_DIM_Z = 1, int LEGACY_PTX_ARCH = 0>
class BlockDiscontinuity {
    // The size of the storage for the edge items, and what marks the last thread of the block.
    static constexpr unsigned kThreads = unsigned(BLOCK_DIM_X * BLOCK_DIM_Y * BLOCK_DIM_Z);

public:
    struct TempStorage : stand_in::block_neighbours<T, kThreads> {};
    BlockDiscontinuity() : temp_(stand_in::private_storage<TempStorage>()) {}
    explicit BlockDiscontinuity(TempStorage& temp) : temp_(temp) {}

    template <int N, class Flag, class FlagOp>
    void FlagHeads(Flag (&head_flags)[N], T (&input)[N], FlagOp flag_op)
    {
        // heads and tails are passed as pointers to arrays, and a null one means that kind of flag
        // is not wanted.
        flag<N, Flag, FlagOp>(&head_flags, nullptr, input, flag_op, nullptr, nullptr);
    }
    template <int N, class Flag, class FlagOp>
    void FlagHeads(Flag (&head_flags)[N], T (&input)[N], FlagOp flag_op, T tile_predecessor_item)
    {
        // The predecessor is the item before the tile. With it the block's first flag is computed
        // like any other and not set to 1.
        flag<N, Flag, FlagOp>(&head_flags, nullptr, input, flag_op, &tile_predecessor_item, nullptr);
    }
    template <int N, class Flag, class FlagOp>
    void FlagTails(Flag (&tail_flags)[N], T (&input)[N], FlagOp flag_op)
    {
        flag<N, Flag, FlagOp>(nullptr, &tail_flags, input, flag_op, nullptr, nullptr);
    }
    template <int N, class Flag, class FlagOp>
    void FlagTails(Flag (&tail_flags)[N], T (&input)[N], FlagOp flag_op, T tile_successor_item)
    {
        // The successor plays the same part for the last item's tail flag.
        flag<N, Flag, FlagOp>(nullptr, &tail_flags, input, flag_op, nullptr, &tile_successor_item);
    }
    template <int N, class Flag, class FlagOp>
    void FlagHeadsAndTails(Flag (&head_flags)[N], Flag (&tail_flags)[N], T (&input)[N], FlagOp flag_op)
    {
        // Both kinds come from a single exchange, so this costs one barrier and not two.
        flag<N, Flag, FlagOp>(&head_flags, &tail_flags, input, flag_op, nullptr, nullptr);
    }

private:
    // With items 5, 5, 7, 7 and a test for inequality, the head flags are 1, 0, 1, 0 and the tail
    // flags 0, 1, 0, 1. The input is only read.
    template <int N, class Flag, class FlagOp>
    void flag(Flag (*heads)[N], Flag (*tails)[N], T (&input)[N], FlagOp& flag_op, const T* predecessor, const T* successor)
    {
        // Fetches both neighbours even if one kind of flag is asked for; the flags has_before and
        // has_after are then looked at where needed.
        const auto next = temp_.meet(stand_in::rank<BLOCK_DIM_X, BLOCK_DIM_Y, BLOCK_DIM_Z>(), input, predecessor, successor);
        if (heads != nullptr) {
            (*heads)[0] = next.has_before ? Flag(flag_op(next.before, input[0])) : Flag(1);
            // From the second item on, both operands are the thread's own. The earlier item goes
            // first, which matters for a flag_op that is not symmetric.
            for (int k = 1; k < N; ++k) (*heads)[k] = Flag(flag_op(input[k - 1], input[k]));
        }
        if (tails != nullptr) {
            // Stops one short of the end, as the last item's successor belongs to the next thread.
            for (int k = 0; k + 1 < N; ++k) (*tails)[k] = Flag(flag_op(input[k], input[k + 1]));
            (*tails)[N - 1] = next.has_after ? Flag(flag_op(input[N - 1], next.after)) : Flag(1);
        }
    }
    TempStorage& temp_;
};

namespace stand_in {

// A key's bits in the radix sort's order: unsigned as they are, signed with
// the sign bit flipped, floats with the sign bit flipped if clear and every
// bit if set, -0 taken as +0 (so the two zeros are equal keys and keep their
// order, and NaNs sort by their bits, as in CUB).
template <class Key>
inline auto radix_bits(const Key& key)
{
    // Rejects structures and other types at compile time, since the transformation below knows the
    // bit layout of arithmetic types only.
    static_assert(std::is_arithmetic<Key>::value, "the stand-in's radix sorts take integer and floating-point keys");
    using U = std::conditional_t<sizeof(Key) == 1, std::uint8_t,
                                 std::conditional_t<sizeof(Key) == 2, std::uint16_t,
                                                    std::conditional_t<sizeof(Key) == 4, std::uint32_t, std::uint64_t>>>;
    // The bytes are copied instead of being read through a cast pointer, which the aliasing rules
    // would not allow.
    U bits;
    std::memcpy(&bits, &key, sizeof bits);
    // The top bit of the key's width: 0x80 for one byte, 0x80000000 for four.
    const U sign = U(U(1) << (8 * sizeof(U) - 1));
    if (std::is_floating_point<Key>::value) {
        // A pattern with nothing but the sign bit set is minus zero. It is made plus zero before
        // the mapping, which would otherwise give the two zeros different places.
        if (bits == sign) bits = 0;
        // Inverting negative numbers reverses their order, as greater magnitude must come first,
        // and sets them below the positives. As floats, -1 is 0xbf800000 and maps to 0x407fffff,
        // while 1 is 0x3f800000 and maps to 0xbf800000.
        return U((bits & sign) ? U(~bits) : U(bits ^ sign));
    }
    // Moves the negative half below the positive one: in one byte, -1 goes from 0xff to 0x7f and 0
    // from 0x00 to 0x80.
    if (std::is_signed<Key>::value) return U(bits ^ sign);
    return bits;
}

// The stable order of n items by less(i, j) on their indices, as indices.
template <class Less>
inline void stable_order(std::size_t n, Less less, std::vector<std::uint32_t>& order)
{
    // Works on indices, so that one order can be applied to keys and values alike. Indices are 32
    // bits wide, which bounds n; the caller's vector is resized and can be reused.
    order.resize(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = std::uint32_t(i);
    // The stable sort keeps equal items in input order. The radix sorts promise this, and sorting
    // by groups of bits in several calls depends on it.
    std::stable_sort(order.begin(), order.end(), less);
}

// to[i] = from[order[i]]: from and to may be the same items. (A scratch
// kept by the host thread would be shared by the fibers of every block it
// runs, which ThreadSanitizer, seeing them as threads, reports as races.)
template <class T>
inline void gather(const T* from, T* to, const std::vector<std::uint32_t>& order)
{
    // The copy is what allows from and to to be the same items: in place, an item could be
    // overwritten before its turn to be moved.
    const std::vector<T> copy(from, from + order.size());
    for (std::size_t i = 0; i < order.size(); ++i) to[i] = copy[order[i]];
}

// The stable order of n keys by their bits [begin_bit, end_bit), ascending
// or descending.
template <class Key>
inline void radix_order(const Key* keys, std::size_t n, int begin_bit, int end_bit, bool descending, std::vector<std::uint32_t>& order)
{
    using U = decltype(radix_bits(keys[0]));
    const int bits = int(8 * sizeof(U));
    // Cuts the bit range to the key's width and keeps the end from lying before the beginning, so
    // the width of the mask below is not negative.
    begin_bit = std::max(0, std::min(begin_bit, bits));
    end_bit = std::max(begin_bit, std::min(end_bit, bits));
    // The full width is a case of its own, since shifting by the whole width of the type is
    // undefined. Bits 4 to 8 give the mask 0xf, so a key 0xab sorts by the digit 0xa. Bits 4 to 4
    // give the mask 0, all digits are equal, and the input order stays.
    const U mask = end_bit - begin_bit >= bits ? U(~U(0)) : U((U(1) << (end_bit - begin_bit)) - 1);
    // The digits are worked out once a key, not in each comparison.
    std::vector<U> digits(n);
    for (std::size_t i = 0; i < n; ++i) digits[i] = U(U(radix_bits(keys[i]) >> begin_bit) & mask);
    // Descending order has a comparison of its own and is not the ascending order reversed: a
    // reversal would also turn round the order of equal keys and so lose stability.
    if (descending)
        stable_order(n, [&](std::uint32_t a, std::uint32_t b) { return digits[a] > digits[b]; }, order);
    else
        stable_order(n, [&](std::uint32_t a, std::uint32_t b) { return digits[a] < digits[b]; }, order);
}

}  // namespace stand_in

// The whole block is sorted in one go by thread 0, so the digit width, the memoizing, the inner
// scan and the memory configuration do not influence the result. They hold the places of CUB's
// template parameters, so that the dimensions after them are matched correctly.
template <class KeyT, int BLOCK_DIM_X, int ITEMS_PER_THREAD, class ValueT = NullType, int RADIX_BITS = 4,
          bool MEMOIZE_OUTER_SCAN = true, BlockScanAlgorithm INNER_SCAN_ALGORITHM = BLOCK_SCAN_WARP_SCANS,
          cudaSharedMemConfig SMEM_CONFIG = cudaSharedMemBankSizeFourByte, int BLOCK_DIM_Y = 1, int BLOCK_DIM_Z = 1,
          int LEGACY_PTX_ARCH = 0>
class BlockRadixSort {
    static constexpr unsigned kThreads = unsigned(BLOCK_DIM_X * BLOCK_DIM_Y * BLOCK_DIM_Z);
    static constexpr unsigned kItems = kThreads * unsigned(ITEMS_PER_THREAD);
    // Whether values travel with the keys. Without them an unsigned char stands in as the value
    // type, so that the declarations below stay valid.
    static constexpr bool kPairs = !std::is_same<ValueT, NullType>::value;
    using Value = std::conditional_t<kPairs, ValueT, unsigned char>;

public:
    struct TempStorage {
        stand_in::slots<KeyT, kItems> keys;
        // Keys alone need no value slots, but an array cannot have zero length, hence the one.
        stand_in::slots<Value, kPairs ? kItems : 1> values;
    };
    BlockRadixSort() : temp_(stand_in::private_storage<TempStorage>()) {}
    explicit BlockRadixSort(TempStorage& temp) : temp_(temp) {}

    void Sort(KeyT (&keys)[ITEMS_PER_THREAD], int begin_bit = 0, int end_bit = sizeof(KeyT) * 8)
    {
        // The null pointer says that there are no values; the two flags are descending and
        // striped.
        sort(keys, nullptr, begin_bit, end_bit, false, false);
    }
    void Sort(KeyT (&keys)[ITEMS_PER_THREAD], Value (&values)[ITEMS_PER_THREAD], int begin_bit = 0, int end_bit = sizeof(KeyT) * 8)
    {
        sort(keys, values, begin_bit, end_bit, false, false);
    }
    void SortDescending(KeyT (&keys)[ITEMS_PER_THREAD], int begin_bit = 0, int end_bit = sizeof(KeyT) * 8)
    {
        sort(keys, nullptr, begin_bit, end_bit, true, false);
    }
    void SortDescending(KeyT (&keys)[ITEMS_PER_THREAD], Value (&values)[ITEMS_PER_THREAD], int begin_bit = 0,
                        int end_bit = sizeof(KeyT) * 8)
    {
        sort(keys, values, begin_bit, end_bit, true, false);
    }
    void SortBlockedToStriped(KeyT (&keys)[ITEMS_PER_THREAD], int begin_bit = 0, int end_bit = sizeof(KeyT) * 8)
    {
        // Sorts in the same way and differs in which items a thread takes back: its successive
        // items are then a block's thread count apart in sorted order.
        sort(keys, nullptr, begin_bit, end_bit, false, true);
    }
    void SortBlockedToStriped(KeyT (&keys)[ITEMS_PER_THREAD], Value (&values)[ITEMS_PER_THREAD], int begin_bit = 0,
                              int end_bit = sizeof(KeyT) * 8)
    {
        sort(keys, values, begin_bit, end_bit, false, true);
    }
    void SortDescendingBlockedToStriped(KeyT (&keys)[ITEMS_PER_THREAD], int begin_bit = 0, int end_bit = sizeof(KeyT) * 8)
    {
        sort(keys, nullptr, begin_bit, end_bit, true, true);
    }
    void SortDescendingBlockedToStriped(KeyT (&keys)[ITEMS_PER_THREAD], Value (&values)[ITEMS_PER_THREAD], int begin_bit = 0,
                                        int end_bit = sizeof(KeyT) * 8)
    {
        sort(keys, values, begin_bit, end_bit, true, true);
    }

private:
    // The items go in blocked, thread 0 sorts them stably, and every thread
    // takes its own back, blocked or striped: two barriers.
    void sort(KeyT (&keys)[ITEMS_PER_THREAD], Value* values, int begin_bit, int end_bit, bool descending, bool striped)
    {
        // All threads have to call the same form with the same bit range, since thread 0's
        // arguments decide the sort.
        const unsigned t = stand_in::rank<BLOCK_DIM_X, BLOCK_DIM_Y, BLOCK_DIM_Z>();
        for (int k = 0; k < ITEMS_PER_THREAD; ++k) {
            temp_.keys.put(t * ITEMS_PER_THREAD + unsigned(k), keys[k]);
            if (values != nullptr) temp_.values.put(t * ITEMS_PER_THREAD + unsigned(k), values[k]);
        }
        __syncthreads();
        if (t == 0) {
            std::vector<std::uint32_t> order;
            // The order is found from the keys while they are still in place; they are moved only
            // afterwards, and the values follow by the same order.
            stand_in::radix_order(temp_.keys.get(), kItems, begin_bit, end_bit, descending, order);
            stand_in::gather(temp_.keys.get(), temp_.keys.get(), order);
            // Uses the order from before the keys moved. Computing it again from the sorted keys
            // would give the identity and leave the values unsorted.
            if (values != nullptr) stand_in::gather(temp_.values.get(), temp_.values.get(), order);
        }
        // Keeps the other threads from reading places that thread 0 is still filling.
        __syncthreads();
        for (int k = 0; k < ITEMS_PER_THREAD; ++k) {
            // With four threads of two items, thread 1 takes sorted items 2 and 3 when blocked,
            // and 1 and 5 when striped.
            const unsigned i = striped ? unsigned(k) * kThreads + t : t * ITEMS_PER_THREAD + unsigned(k);
            keys[k] = temp_.keys.get()[i];
            if (values != nullptr) values[k] = temp_.values.get()[i];
        }
    }
    TempStorage& temp_;
};

namespace stand_in {

// n keys (and values) sorted stably by a comparison, in place.
template <class Key, class Value, class Compare>
inline void merge_sort(Key* keys, Value* values, std::size_t n, Compare& less)
{
    // The comparison reads the keys through the indices, so nothing may move until the order is
    // complete. less must be a strict ordering: true for equal keys, it would break
    // std::stable_sort.
    std::vector<std::uint32_t> order;
    stable_order(n, [&](std::uint32_t a, std::uint32_t b) { return bool(less(keys[a], keys[b])); }, order);
    gather(keys, keys, order);
    if (values != nullptr) gather(values, values, order);
}

// The merge sorts of a block or a logical warp: the items go in blocked
// (those from valid_items on as the default key), the first thread sorts
// them stably, and every thread takes its own back, blocked (past
// valid_items the default keys, where CUB leaves the items undefined). Sort and
// StableSort are the same here; a meeting is `meet` (the block's barrier or
// the warp's __syncwarp).
template <class Key, class Value, int N, unsigned Threads>
struct merge_sorter {
    // The same device as in BlockRadixSort: without values a byte type and one slot take their
    // place.
    static constexpr bool kPairs = !std::is_same<Value, NullType>::value;
    using V = std::conditional_t<kPairs, Value, unsigned char>;
    struct storage {
        slots<Key, Threads * unsigned(N)> keys;
        slots<V, kPairs ? Threads * unsigned(N) : 1> values;
    };
    // t is the thread's rank or lane, and meet is the matching meeting. Two meetings frame the
    // sort by thread 0, as in the radix sort. Every thread must pass the same comparison and
    // valid_items.
    template <class Compare, class Meet>
    static void sort(storage& temp, unsigned t, Key (&keys)[N], V* values, Compare& less, int valid_items, const Key* oob, Meet meet)
    {
        for (int k = 0; k < N; ++k) {
            const unsigned i = t * unsigned(N) + unsigned(k);
            // Replaces the keys past the valid ones with the default, so that slots are filled
            // whatever the thread holds there. The default has to sort no earlier than any valid
            // key for the valid items to come out first; at a tie, stability keeps them in front.
            temp.keys.put(i, oob != nullptr && (long long)i >= valid_items ? *oob : keys[k]);
            // Values are stored for the padded places too, so they travel with the default keys
            // and come back in the places past the valid ones.
            if (values != nullptr) temp.values.put(i, values[k]);
        }
        meet();
        // Sorts the full number of slots, the padded ones included, so the result is complete for
        // every thread that reads it.
        if (t == 0) merge_sort(temp.keys.get(), values != nullptr ? temp.values.get() : static_cast<V*>(nullptr), Threads * unsigned(N), less);
        meet();
        for (int k = 0; k < N; ++k) {
            keys[k] = temp.keys.get()[t * unsigned(N) + unsigned(k)];
            if (values != nullptr) values[k] = temp.values.get()[t * unsigned(N) + unsigned(k)];
        }
    }
};

// The forms of Sort and StableSort a block's and a warp's merge sort share;
// Derived::sort does the work.
template <class Derived, class KeyT, class ValueT, int N>
struct merge_sort_forms {
    using V = std::conditional_t<std::is_same<ValueT, NullType>::value, unsigned char, ValueT>;
    template <class Compare>
    void Sort(KeyT (&keys)[N], Compare compare_op)
    {
        // No limit and no default key: all the threads' keys take part.
        self().sort(keys, nullptr, compare_op, std::numeric_limits<int>::max(), nullptr);
    }
    template <class Compare>
    void Sort(KeyT (&keys)[N], V (&items)[N], Compare compare_op)
    {
        self().sort(keys, items, compare_op, std::numeric_limits<int>::max(), nullptr);
    }
    template <class Compare>
    void Sort(KeyT (&keys)[N], Compare compare_op, int valid_items, KeyT oob_default)
    {
        // oob_default is a by-value parameter, so its address holds until the sort returns.
        self().sort(keys, nullptr, compare_op, valid_items, &oob_default);
    }
    template <class Compare>
    void Sort(KeyT (&keys)[N], V (&items)[N], Compare compare_op, int valid_items, KeyT oob_default)
    {
        self().sort(keys, items, compare_op, valid_items, &oob_default);
    }
    template <class... Args>
    void StableSort(Args&&... args)
    {
        // Picks the overload from the arguments. Nothing more is needed, as the sort behind it is
        // stable.
        Sort(std::forward<Args>(args)...);
    }

private:
    // The cast is valid because Derived inherits from this very instance. It reaches the derived
    // class's private sort, for which that class names this base a friend.
    Derived& self() { return static_cast<Derived&>(*this); }
};

}  // namespace stand_in

template <class KeyT, int BLOCK_DIM_X, int ITEMS_PER_THREAD, class ValueT = NullType, int BLOCK_DIM_Y = 1, int BLOCK_DIM_Z = 1>
class BlockMergeSort : public stand_in::merge_sort_forms<BlockMergeSort<KeyT, BLOCK_DIM_X, ITEMS_PER_THREAD, ValueT, BLOCK_DIM_Y, BLOCK_DIM_Z>,
                                                          KeyT, ValueT, ITEMS_PER_THREAD> {
    // Lets the shared forms call the private sort below.
    friend struct stand_in::merge_sort_forms<BlockMergeSort, KeyT, ValueT, ITEMS_PER_THREAD>;
    static constexpr unsigned kThreads = unsigned(BLOCK_DIM_X * BLOCK_DIM_Y * BLOCK_DIM_Z);
    using sorter = stand_in::merge_sorter<KeyT, ValueT, ITEMS_PER_THREAD, kThreads>;
    using V = typename sorter::V;

public:
    // Inherits the slots, and so converts to the storage reference that sorter::sort takes.
    struct TempStorage : sorter::storage {};
    BlockMergeSort() : temp_(stand_in::private_storage<TempStorage>()) {}
    explicit BlockMergeSort(TempStorage& temp) : temp_(temp) {}

private:
    template <class Compare>
    void sort(KeyT (&keys)[ITEMS_PER_THREAD], V* items, Compare& less, int valid_items, const KeyT* oob)
    {
        // The lambda supplies the block's barrier as the meeting; the rank decides which thread
        // sorts and which items it gets back.
        sorter::sort(temp_, stand_in::rank<BLOCK_DIM_X, BLOCK_DIM_Y, BLOCK_DIM_Z>(), keys, items, less, valid_items, oob,
                     [] { __syncthreads(); });
    }
    TempStorage& temp_;
};

template <class KeyT, int ITEMS_PER_THREAD, int LOGICAL_WARP_THREADS = 32, class ValueT = NullType, int LEGACY_PTX_ARCH = 0>
class WarpMergeSort
    : public stand_in::merge_sort_forms<WarpMergeSort<KeyT, ITEMS_PER_THREAD, LOGICAL_WARP_THREADS, ValueT, LEGACY_PTX_ARCH>, KeyT, ValueT,
                                        ITEMS_PER_THREAD> {
    // The same access for the base as in BlockMergeSort.
    friend struct stand_in::merge_sort_forms<WarpMergeSort, KeyT, ValueT, ITEMS_PER_THREAD>;
    using sorter = stand_in::merge_sorter<KeyT, ValueT, ITEMS_PER_THREAD, unsigned(LOGICAL_WARP_THREADS)>;
    using V = typename sorter::V;

public:
    // Holds one logical warp's items, so each warp of the block has to be given its own.
    struct TempStorage : sorter::storage {};
    explicit WarpMergeSort(TempStorage& temp) : temp_(temp) {}

private:
    template <class Compare>
    void sort(KeyT (&keys)[ITEMS_PER_THREAD], V* items, Compare& less, int valid_items, const KeyT* oob)
    {
        const stand_in::logical_warp w = stand_in::warp_of(LOGICAL_WARP_THREADS);
        // The mask is captured by value and names this logical warp's lanes, so that warps of one
        // block sort independently without waiting for each other.
        sorter::sort(temp_, w.lane, keys, items, less, valid_items, oob, [mask = w.mask] { __syncwarp(mask); });
    }
    TempStorage& temp_;
};

// --- device-wide --------------------------------------------------------------

namespace stand_in {

// The chunk borders depend on the item count alone and not on how many host threads run, so a
// float result is the same from run to run. Changing the value can change its last bits.
constexpr long long kChunk = 65536;  // items a chunk of the device-wide reduce and scan takes

// Rounds up: 65,536 items are one chunk and 65,537 are two. Callers use it for positive n and
// treat an empty input apart.
inline long long chunks(long long n) { return (n + kChunk - 1) / kChunk; }

// The temporary storage a call needs, or whether it was given enough; with
// d_temp_storage null, only the size is set.
inline bool sized(void* d_temp_storage, std::size_t& temp_storage_bytes, std::size_t needed, cudaError_t& status)
{
    // Asks for at least one byte, so that a caller who allocates what was asked gets a real
    // pointer; a null one on the second call would be read as another size query.
    needed = std::max<std::size_t>(needed, 1);
    // The size query: sets the size, reports success and returns false, which tells the caller to
    // return at once without queueing work.
    if (d_temp_storage == nullptr) {
        temp_storage_bytes = needed;
        status = cudaSuccess;
        return false;
    }
    // status is set only where false is returned; on true the caller goes on and has to set it
    // itself.
    if (temp_storage_bytes < needed) {
        status = cudaErrorInvalidValue;
        return false;
    }
    return true;
}

// The stand-in's own kernels go through a function object rather than a
// function pointer, so that the launch recorder leaves them out: no PTX holds
// them.
template <class... Params>
struct own_kernel {
    // The kernel's address is kept as data, and what is launched is this object.
    void (*kernel)(Params...);
    // The arguments come by reference and are copied into the kernel's own parameters at each
    // call, so a kernel that changes a parameter does not disturb the next block.
    void operator()(Params&... params) const { kernel(params...); }
};
// Packs a kernel and copies of its arguments into a task and hands that to the stream. The
// caller's locals may thus go out of scope, but memory that pointers among them lead to must stay
// valid until the stream has run the work.
template <class... Params, class... Args>
inline cudaError_t queue(void (*kernel)(Params...), long long blocks, cudaStream_t stream, Args... args)
{
    static_assert(sizeof...(Params) == sizeof...(Args), "wrong number of kernel arguments");
    cudaLaunchConfig_t config{};
    // Launches at least one block, so a kernel for empty input still runs once and can write its
    // result, such as a count of zero.
    config.gridDim = dim3(unsigned(std::max(1LL, blocks)));
    // One thread a block: blockIdx.x is then the chunk's number, and the kernels need no barriers.
    config.blockDim = dim3(1);
    config.stream = stream;
    using Task = daziduza2_cpu::detail::bound_kernel<own_kernel<std::decay_t<Params>...>, std::decay_t<Params>...>;
    // Only queueing errors are returned here; the task is made with new and handed over, not
    // deleted in this function.
    return daziduza2_cpu::detail::submit_kernel(config, new Task(own_kernel<std::decay_t<Params>...>{kernel}, args...));
}

// A device-wide call that needs no temporary storage of its own: the size
// query, or the kernel on one host thread.
template <class... Params, class... Args>
inline cudaError_t queue_single(void* d_temp_storage, std::size_t& temp_storage_bytes, cudaStream_t stream, void (*kernel)(Params...),
                                Args... args)
{
    // Set by sized in the cases where it returns false, the only ones in which it is read.
    cudaError_t status;
    // Asks for a single byte, although the kernel does not use it, so that the two-call pattern
    // works as for the other algorithms.
    if (!sized(d_temp_storage, temp_storage_bytes, 1, status)) return status;
    return queue(kernel, 1, stream, args...);
}

template <class It>
using value_of = typename std::iterator_traits<It>::value_type;

// Each block combines its chunk in order (the reduce's and the scan's first
// pass).
template <class InputIt, class Acc, class Op>
__global__ void reduce_chunks(InputIt in, long long n, Acc* partials, Op op)
{
    // The product is formed in 64 bits, because kChunk is a long long. For 100,000 items block 0
    // takes 0 to 65,535 and block 1 takes 65,536 to 99,999.
    const long long begin = blockIdx.x * kChunk, end = std::min(n, begin + kChunk);
    // Starts from the chunk's first item and not from the initial value, which must enter once and
    // not once a chunk. The chunk is not empty, as callers launch exactly chunks(n) blocks for a
    // positive n.
    Acc total = Acc(in[begin]);
    for (long long i = begin + 1; i < end; ++i) total = op(total, in[i]);
    ::new (static_cast<void*>(partials + blockIdx.x)) Acc(total);
}
template <class OutputIt, class Acc, class Init, class Op>
__global__ void reduce_partials(const Acc* partials, long long count, OutputIt out, Init init, Op op)
{
    // The initial value comes in here, on the left. With no partials it is the result, which is
    // how an empty reduction is answered.
    Acc total = Acc(init);
    // In chunk order, so an op that is associative but not commutative gives the right result.
    for (long long b = 0; b < count; ++b) total = op(total, partials[b]);
    *out = total;
}

template <class InputIt, class OutputIt, class Op, class Init>
inline cudaError_t reduce(void* d_temp_storage, std::size_t& temp_storage_bytes, InputIt in, OutputIt out, long long n, Op op,
                          Init init, cudaStream_t stream)
{
    using Acc = std::decay_t<decltype(op(init, *in))>;
    // Zero for an empty or negative count, in which case the first pass is skipped.
    const long long count = n > 0 ? chunks(n) : 0;
    cudaError_t status;
    // Room for one accumulator a chunk, and alignof(Acc) bytes more so that the start can be moved
    // up to an aligned address inside the caller's buffer.
    if (!sized(d_temp_storage, temp_storage_bytes, std::size_t(count) * sizeof(Acc) + alignof(Acc), status)) return status;
    // Rounds the address up to a multiple of the alignment: 1003 with alignment 8 becomes 1010 / 8
    // * 8 = 1008.
    Acc* partials = reinterpret_cast<Acc*>((reinterpret_cast<std::uintptr_t>(d_temp_storage) + alignof(Acc) - 1) / alignof(Acc) * alignof(Acc));
    // A failure to queue the first pass ends the call, as the second would then read partials
    // nobody wrote.
    if (count > 0 && (status = queue(reduce_chunks<InputIt, Acc, Op>, count, stream, in, n, partials, op)) != cudaSuccess)
        return status;
    // Goes on the same stream, whose order makes it run after all blocks of the first pass. This
    // is queued for an empty input as well, to write the initial value.
    return queue(reduce_partials<OutputIt, Acc, Init, Op>, 1, stream, static_cast<const Acc*>(partials), count, out, init, op);
}

// The first position of the least (or greatest) item of each chunk.
template <class InputIt, class T, bool Greatest>
__global__ void arg_chunks(InputIt in, long long n, KeyValuePair<long long, T>* partials)
{
    // The same division into chunks as in reduce_chunks.
    const long long begin = blockIdx.x * kChunk, end = std::min(n, begin + kChunk);
    // The key is the position in the whole input, not in the chunk, so the second pass can use it
    // without correction.
    KeyValuePair<long long, T> best(begin, T(in[begin]));
    for (long long i = begin + 1; i < end; ++i) {
        const T v = T(in[i]);
        // Strict comparisons keep the earliest of equal items. A NaN does not replace the best,
        // and one in the first place is not replaced, as comparisons with it are false.
        if (Greatest ? best.value < v : v < best.value) best = KeyValuePair<long long, T>(i, v);
    }
    partials[blockIdx.x] = best;
}
template <class T, bool Greatest, class ValueOut, class IndexOut>
__global__ void arg_partials(const KeyValuePair<long long, T>* partials, long long count, ValueOut value_out, IndexOut index_out)
{
    // An empty input has no partial to start from, so its fixed answer is written and the rest is
    // skipped.
    if (count == 0) {
        *value_out = Greatest ? std::numeric_limits<T>::lowest() : std::numeric_limits<T>::max();
        *index_out = 1;
        return;
    }
    // Goes through the chunks in order with the same strict comparison, so of equal items the one
    // in the earliest chunk wins and the position stays the first overall.
    KeyValuePair<long long, T> best = partials[0];
    for (long long b = 1; b < count; ++b)
        if (Greatest ? best.value < partials[b].value : partials[b].value < best.value) best = partials[b];
    *value_out = best.value;
    *index_out = best.key;
}
template <bool Greatest, class InputIt, class ValueOut, class IndexOut>
inline cudaError_t arg_extreme(void* d_temp_storage, std::size_t& temp_storage_bytes, InputIt in, ValueOut value_out,
                               IndexOut index_out, long long n, cudaStream_t stream)
{
    using T = value_of<InputIt>;
    using Pair = KeyValuePair<long long, T>;
    // As in reduce: no chunks for an empty input, but the second kernel runs all the same.
    const long long count = n > 0 ? chunks(n) : 0;
    cudaError_t status;
    if (!sized(d_temp_storage, temp_storage_bytes, std::size_t(count) * sizeof(Pair) + alignof(Pair), status)) return status;
    // The same rounding up to an aligned address as in reduce, with the spare bytes counted in the
    // size above.
    Pair* partials = reinterpret_cast<Pair*>((reinterpret_cast<std::uintptr_t>(d_temp_storage) + alignof(Pair) - 1) / alignof(Pair) * alignof(Pair));
    // The second kernel may be queued only after this succeeded, since it reads the pairs written
    // here.
    if (count > 0 && (status = queue(arg_chunks<InputIt, T, Greatest>, count, stream, in, n, partials)) != cudaSuccess) return status;
    return queue(arg_partials<T, Greatest, ValueOut, IndexOut>, 1, stream, static_cast<const Pair*>(partials), count, value_out, index_out);
}

// The chunks' exclusive prefixes, in place (the first chunk's is the initial
// value, or left as it is without one).
template <class Acc, class Op>
__global__ void scan_partials(Acc* partials, long long count, Op op, bool seeded, Acc initial)
{
    // Chunk totals 5, 7, 2 become 10, 15, 22 from an initial value of 10. Without one they become
    // 5, 5, 12: the first place is left as it was and the second chunk starts from the first one's
    // total.
    Acc running = seeded ? initial : partials[0];
    for (long long b = seeded ? 0 : 1; b < count; ++b) {
        // Saved before it is overwritten, as it is still needed for the prefix after this one.
        const Acc total = partials[b];
        partials[b] = running;
        running = op(running, total);
    }
}
template <class InputIt, class OutputIt, class Acc, class Op>
__global__ void scan_rechunks(InputIt in, OutputIt out, long long n, const Acc* prefixes, Op op, bool seeded, bool inclusive)
{
    const long long begin = blockIdx.x * kChunk, end = std::min(n, begin + kChunk);
    // The first chunk of an unseeded scan is the only one without a prefix; what its place in the
    // array holds is then its own total and must not be used.
    const bool has_prefix = seeded || blockIdx.x > 0;
    Acc running = has_prefix ? prefixes[blockIdx.x] : Acc(in[begin]);
    for (long long i = begin; i < end; ++i) {
        // Read before out[i] is written, so the output may be the input. Each block writes its own
        // chunk only, and the totals of all chunks were taken by an earlier kernel.
        const Acc x = Acc(in[i]);
        if (inclusive) {
            // Skips the first item of an unseeded scan, which running already holds.
            if (has_prefix || i > begin) running = op(running, x);
            out[i] = running;
        } else {
            // The exclusive form relies on a prefix in the first chunk too, and DeviceScan's
            // exclusive scans do pass an initial value.
            out[i] = running;
            running = op(running, x);
        }
    }
}

// Three kernels on one stream: each chunk's total, the prefixes from those totals, and a second
// walk over the items from each chunk's prefix. op is thus applied about twice an item, in
// exchange for running the chunks side by side.
template <class InputIt, class OutputIt, class Op, class Acc>
inline cudaError_t scan(void* d_temp_storage, std::size_t& temp_storage_bytes, InputIt in, OutputIt out, long long n, Op op,
                        bool seeded, Acc initial, bool inclusive, cudaStream_t stream)
{
    const long long count = n > 0 ? chunks(n) : 0;
    cudaError_t status;
    if (!sized(d_temp_storage, temp_storage_bytes, std::size_t(count) * sizeof(Acc) + alignof(Acc), status)) return status;
    // An empty scan has no output to write, so nothing is queued, unlike in a reduction. The size
    // check still comes first.
    if (count == 0) return cudaSuccess;
    // Aligned as in reduce. The same array holds the totals first and the prefixes later.
    Acc* partials = reinterpret_cast<Acc*>((reinterpret_cast<std::uintptr_t>(d_temp_storage) + alignof(Acc) - 1) / alignof(Acc) * alignof(Acc));
    if ((status = queue(reduce_chunks<InputIt, Acc, Op>, count, stream, in, n, partials, op)) != cudaSuccess) return status;
    // One block, because each prefix depends on the one before it.
    if ((status = queue(scan_partials<Acc, Op>, 1, stream, partials, count, op, seeded, initial)) != cudaSuccess) return status;
    return queue(scan_rechunks<InputIt, OutputIt, Acc, Op>, count, stream, in, out, n, static_cast<const Acc*>(partials), op, seeded, inclusive);
}

// Each segment [begins[s], ends[s]) sorted stably on its own.
template <class Key, class Value, class BeginIt, class EndIt>
__global__ void segmented_sort(const Key* keys_in, Key* keys_out, const Value* values_in, Value* values_out, long long segments,
                               BeginIt begins, EndIt ends, int begin_bit, int end_bit, bool descending)
{
    // Kept across the segments, so its memory is reused when the next segment is no longer than an
    // earlier one.
    std::vector<std::uint32_t> order;
    for (long long s = 0; s < segments; ++s) {
        const long long begin = (long long)begins[s], end = (long long)ends[s];
        // An empty segment is skipped, and so is one whose end lies before its beginning, which
        // would give a huge count once converted to an unsigned size.
        if (end <= begin) continue;
        // The indices in order count from the segment's beginning, so gather gets pointers moved
        // by the same amount.
        radix_order(keys_in + begin, std::size_t(end - begin), begin_bit, end_bit, descending, order);
        // The input may be the output, since gather copies the segment first.
        gather(keys_in + begin, keys_out + begin, order);
        if (values_out != nullptr) gather(values_in + begin, values_out + begin, order);
    }
}

// A bound of the one segment a whole-array sort has.
struct constant_bound {
    // The single bound, returned whatever the index, so that a whole array can be sorted by the
    // code for segments.
    long long bound;
    long long operator[](long long) const { return bound; }
};

template <class Key, class Value, class BeginIt, class EndIt>
inline cudaError_t sort(void* d_temp_storage, std::size_t& temp_storage_bytes, const Key* keys_in, Key* keys_out, const Value* values_in,
                        Value* values_out, long long n, long long segments, BeginIt begins, EndIt ends, int begin_bit, int end_bit,
                        bool descending, cudaStream_t stream)
{
    // The order is kept in 32-bit indices, which sets the greatest n. Checked only on the real
    // call, so that a size query still succeeds.
    if (d_temp_storage != nullptr && n > std::numeric_limits<std::uint32_t>::max()) return cudaErrorInvalidValue;
    // n itself is not passed to the kernel: the segments' bounds say what is sorted.
    return queue_single(d_temp_storage, temp_storage_bytes, stream, segmented_sort<Key, Value, BeginIt, EndIt>, keys_in, keys_out,
                        values_in, values_out, segments, begins, ends, begin_bit, end_bit, descending);
}
template <class Key, class Value>
inline cudaError_t sort(void* d_temp_storage, std::size_t& temp_storage_bytes, const Key* keys_in, Key* keys_out, const Value* values_in,
                        Value* values_out, long long n, int begin_bit, int end_bit, bool descending, cudaStream_t stream)
{
    // One segment from 0 to n. For n of zero or less the kernel finds it empty and writes nothing.
    return sort(d_temp_storage, temp_storage_bytes, keys_in, keys_out, values_in, values_out, n, 1, constant_bound{0},
                constant_bound{n}, begin_bit, end_bit, descending, stream);
}

// Keeps the items whose flag (by_flag) or predicate (by_predicate) holds,
// in order, and writes how many; a partition writes the others after them,
// from the last one back, as CUB's leaves them.
template <class InputIt, class FlagIt, class OutputIt, class CountOut, class Select>
__global__ void pick_items(InputIt in, FlagIt flags, OutputIt out, CountOut count_out, long long n, Select select, bool partition)
{
    // Keeping the even ones of 1 to 6 with partition on gives 2, 4, 6, 5, 3, 1 and a count of 3:
    // the rejected items fill the output from its end, so they come out in reverse.
    long long kept = 0, rejected = 0;
    for (long long i = 0; i < n; ++i) {
        // The selected items are written at or before the position being read, so a plain
        // selection can work in place. A partition also writes from the end and would overwrite
        // items not read yet, so it needs a separate output.
        if (select(in[i], flags, i))
            out[kept++] = in[i];
        else if (partition)
            out[n - 1 - rejected++] = in[i];
    }
    *count_out = kept;
}
// Looks at the flag beside the item and not at the item.
struct by_flag {
    template <class T, class FlagIt>
    bool operator()(const T&, FlagIt flags, long long i) const
    {
        // Converted to bool, so any value other than zero selects.
        return bool(flags[i]);
    }
};
// The same call shape as by_flag, with a null pointer for the flags, so that pick_items serves
// both.
template <class Op>
struct by_predicate {
    Op op;
    template <class T>
    bool operator()(const T& v, std::nullptr_t, long long) const
    {
        return bool(op(v));
    }
};
// DeviceSelect's and DevicePartition's Flagged and If.
template <class InputIt, class FlagIt, class OutputIt, class CountOut>
inline cudaError_t pick_flagged(void* d_temp_storage, std::size_t& temp_storage_bytes, InputIt in, FlagIt flags, OutputIt out,
                                CountOut count_out, long long n, bool partition, cudaStream_t stream)
{
    // Flags and items are walked together, so there have to be as many flags as items.
    return queue_single(d_temp_storage, temp_storage_bytes, stream, pick_items<InputIt, FlagIt, OutputIt, CountOut, by_flag>, in, flags,
                        out, count_out, n, by_flag(), partition);
}
template <class InputIt, class OutputIt, class CountOut, class SelectOp>
inline cudaError_t pick_if(void* d_temp_storage, std::size_t& temp_storage_bytes, InputIt in, OutputIt out, CountOut count_out,
                           long long n, SelectOp op, bool partition, cudaStream_t stream)
{
    using Select = by_predicate<SelectOp>;
    // The predicate is copied into the task, so the caller's object may be gone when the kernel
    // runs.
    return queue_single(d_temp_storage, temp_storage_bytes, stream, pick_items<InputIt, std::nullptr_t, OutputIt, CountOut, Select>, in,
                        nullptr, out, count_out, n, Select{op}, partition);
}

template <class InputIt, class OutputIt, class CountOut>
__global__ void unique_items(InputIt in, OutputIt out, CountOut count_out, long long n)
{
    // Compares each item with the one before it in the input, so only neighbours are merged: 1, 1,
    // 2, 1 gives 1, 2, 1 and a count of 3. An empty input writes the count 0.
    long long kept = 0;
    for (long long i = 0; i < n; ++i)
        if (i == 0 || !(in[i] == in[i - 1])) out[kept++] = in[i];
    *count_out = kept;
}

}  // namespace stand_in

namespace stand_in {

// An input iterator whose items are op(in[i]).
template <class It, class Op>
struct transformed {
    // Only the iterator and the operator are kept. The operator is applied when an item is read,
    // so no transformed array is needed.
    It in;
    Op op;
    // Runs op anew at each access, so op should give the same result for the same item.
    auto operator[](long long i) const { return op(in[i]); }
    // Needed for the deduction of the accumulator type, which looks at the type of *in.
    auto operator*() const { return op(*in); }
};

// Runs of equal keys (by `equal`): each run's first key and the reduction
// of its values, in order; and the count of runs.
template <class KeyIn, class UniqueOut, class ValueIn, class AggregateOut, class RunsOut, class Op, class Equal>
__global__ void reduce_runs(KeyIn keys, UniqueOut unique_out, ValueIn values, AggregateOut aggregates, RunsOut runs_out, Op op, long long n,
                            Equal equal)
{
    // Keys 1, 1, 2 with values 3, 4, 5 and a sum give the keys 1, 2, the aggregates 7, 5 and the
    // count 2.
    long long runs = 0;
    for (long long i = 0; i < n;) {
        // The accumulator has the type of the values, and op's results are converted to it at each
        // step. There is no initial value, so a run of one item gives that item unchanged.
        auto total = values[i];
        long long j = i + 1;
        // Each key is compared with the run's first and not with its neighbour, which makes a
        // difference for an equality that is not transitive.
        for (; j < n && equal(keys[i], keys[j]); ++j) total = op(total, values[j]);
        unique_out[runs] = keys[i];
        aggregates[runs++] = total;
        // Jumps to the first key of the next run; the for header has no step of its own.
        i = j;
    }
    *runs_out = runs;
}

// Scans that start again at each run of equal keys: inclusive, or exclusive
// from the initial value.
template <class KeyIn, class ValueIn, class ValueOut, class Op, class Init, class Equal>
__global__ void scan_runs(KeyIn keys, ValueIn values, ValueOut out, Op op, Init init, bool inclusive, long long n, Equal equal)
{
    using Acc = std::decay_t<decltype(op(init, values[0]))>;
    // Keys a, a, b with values 1, 2, 3 and a sum: the inclusive outputs are 1, 3, 3, and the
    // exclusive ones from 10 are 10, 11, 10.
    Acc running = Acc(init);
    for (long long i = 0; i < n; ++i) {
        // Compares neighbouring keys, so a key that comes back later after another one begins a
        // new run.
        const bool first = i == 0 || !equal(keys[i - 1], keys[i]);
        // Copied before the output is written, which allows values and output to be the same
        // array.
        const Acc x = Acc(values[i]);
        if (inclusive) {
            // A run's first item starts afresh, without the initial value; init then serves only
            // to fix the accumulator's type.
            running = first ? x : op(running, x);
            out[i] = running;
        } else {
            // Puts the initial value back at each new run, so nothing is carried over from the run
            // before.
            if (first) running = Acc(init);
            out[i] = running;
            running = op(running, x);
        }
    }
}

template <class KeyIn, class ValueIn, class KeyOut, class ValueOut, class CountOut, class Equal>
__global__ void unique_by_key(KeyIn keys, ValueIn values, KeyOut keys_out, ValueOut values_out, CountOut count_out, long long n, Equal equal)
{
    // One counter indexes both outputs, so a kept key and its value stay at the same position. The
    // value is that of the run's first item.
    long long kept = 0;
    for (long long i = 0; i < n; ++i)
        if (i == 0 || !equal(keys[i - 1], keys[i])) {
            keys_out[kept] = keys[i];
            values_out[kept++] = values[i];
        }
    *count_out = kept;
}

// Each block transforms its chunk: out[i] = op(inputs[i]...).
template <class Out, class Op, class... Ins>
__global__ void transform_chunks(Out out, long long n, Op op, Ins... ins)
{
    // Each block writes its own range, and out[i] depends on item i alone, so the output may be
    // one of the inputs.
    const long long begin = blockIdx.x * kChunk, end = std::min(n, begin + kChunk);
    for (long long i = begin; i < end; ++i) out[i] = op(ins[i]...);
}

// The default for the by-key algorithms. It compares with ==, so for floating-point keys a NaN
// equals nothing and begins a run of its own.
struct equal_to {
    template <class A, class B>
    bool operator()(const A& a, const B& b) const
    {
        return a == b;
    }
};

}  // namespace stand_in

// Turns CUB's names into calls of the functions in stand_in, converting the count to long long so
// that any integer type may be passed. The accumulator's type follows from the operator and the
// initial value, not from the output iterator.
struct DeviceReduce {
    template <class InputIt, class OutputIt, class NumItems>
    static cudaError_t Sum(void* d_temp_storage, std::size_t& temp_storage_bytes, InputIt d_in, OutputIt d_out, NumItems num_items,
                           cudaStream_t stream = 0)
    {
        using T = stand_in::value_of<InputIt>;
        // For narrow items the accumulator is wider than the item: the sum of unsigned chars is
        // formed in int and cut only when it is written to the output. An empty input writes zero.
        return stand_in::reduce(d_temp_storage, temp_storage_bytes, d_in, d_out, (long long)num_items, cub::Sum(), T(), stream);
    }
    template <class InputIt, class OutputIt, class NumItems>
    static cudaError_t Min(void* d_temp_storage, std::size_t& temp_storage_bytes, InputIt d_in, OutputIt d_out, NumItems num_items,
                           cudaStream_t stream = 0)
    {
        using T = stand_in::value_of<InputIt>;
        // The type's greatest value is the start, and therefore also the result for an empty
        // input.
        return stand_in::reduce(d_temp_storage, temp_storage_bytes, d_in, d_out, (long long)num_items, cub::Min(),
                                std::numeric_limits<T>::max(), stream);
    }
    template <class InputIt, class OutputIt, class NumItems>
    static cudaError_t Max(void* d_temp_storage, std::size_t& temp_storage_bytes, InputIt d_in, OutputIt d_out, NumItems num_items,
                           cudaStream_t stream = 0)
    {
        using T = stand_in::value_of<InputIt>;
        // The lowest value is the start here and the result of an empty maximum.
        return stand_in::reduce(d_temp_storage, temp_storage_bytes, d_in, d_out, (long long)num_items, cub::Max(),
                                std::numeric_limits<T>::lowest(), stream);
    }
    template <class InputIt, class OutputIt, class NumItems, class ReductionOp, class T>
    static cudaError_t Reduce(void* d_temp_storage, std::size_t& temp_storage_bytes, InputIt d_in, OutputIt d_out, NumItems num_items,
                              ReductionOp op, T init, cudaStream_t stream = 0)
    {
        // The accumulator has the type of op(init, item), so an int 0 as the start for float items
        // still sums in float.
        return stand_in::reduce(d_temp_storage, temp_storage_bytes, d_in, d_out, (long long)num_items, op, init, stream);
    }
    // The least item and its first position (empty: the type's greatest
    // value and position 1).
    template <class InputIt, class ValueOut, class IndexOut, class NumItems>
    static cudaError_t ArgMin(void* d_temp_storage, std::size_t& temp_storage_bytes, InputIt d_in, ValueOut d_min_out,
                              IndexOut d_index_out, NumItems num_items, cudaStream_t stream = 0)
    {
        // The item and its position go to two separate outputs. Of equal least items the first is
        // reported.
        return stand_in::arg_extreme<false>(d_temp_storage, temp_storage_bytes, d_in, d_min_out, d_index_out, (long long)num_items, stream);
    }
    template <class InputIt, class ValueOut, class IndexOut, class NumItems>
    static cudaError_t ArgMax(void* d_temp_storage, std::size_t& temp_storage_bytes, InputIt d_in, ValueOut d_max_out,
                              IndexOut d_index_out, NumItems num_items, cudaStream_t stream = 0)
    {
        // The same two passes as ArgMin with the comparison turned round; of equal greatest items
        // the first is reported.
        return stand_in::arg_extreme<true>(d_temp_storage, temp_storage_bytes, d_in, d_max_out, d_index_out, (long long)num_items, stream);
    }
    // The reduction of transform_op(item), in the order of Reduce.
    template <class InputIt, class OutputIt, class NumItems, class ReductionOp, class TransformOp, class T>
    static cudaError_t TransformReduce(void* d_temp_storage, std::size_t& temp_storage_bytes, InputIt d_in, OutputIt d_out,
                                       NumItems num_items, ReductionOp reduction_op, TransformOp transform_op, T init,
                                       cudaStream_t stream = 0)
    {
        // The transform is folded into the input iterator, so the items are transformed as the
        // chunks read them and no buffer is needed.
        return stand_in::reduce(d_temp_storage, temp_storage_bytes, stand_in::transformed<InputIt, TransformOp>{d_in, transform_op}, d_out,
                                (long long)num_items, reduction_op, init, stream);
    }
    // Each run of equal keys: its first key and its values' reduction, in
    // order, on one host thread.
    template <class KeyIn, class UniqueOut, class ValueIn, class AggregateOut, class RunsOut, class ReductionOp, class NumItems>
    static cudaError_t ReduceByKey(void* d_temp_storage, std::size_t& temp_storage_bytes, KeyIn d_keys_in, UniqueOut d_unique_out,
                                   ValueIn d_values_in, AggregateOut d_aggregates_out, RunsOut d_num_runs_out, ReductionOp reduction_op,
                                   NumItems num_items, cudaStream_t stream = 0)
    {
        // Keys are compared with equal_to. The outputs need room for as many entries as there are
        // runs, which can be as many as there are items.
        return stand_in::queue_single(d_temp_storage, temp_storage_bytes, stream,
                                      stand_in::reduce_runs<KeyIn, UniqueOut, ValueIn, AggregateOut, RunsOut, ReductionOp, stand_in::equal_to>,
                                      d_keys_in, d_unique_out, d_values_in, d_aggregates_out, d_num_runs_out, reduction_op,
                                      (long long)num_items, stand_in::equal_to());
    }
    // The older form, into one KeyValuePair<int, T>.
    template <class InputIt, class Key, class Value>
    static cudaError_t ArgMin(void* d_temp_storage, std::size_t& temp_storage_bytes, InputIt d_in, KeyValuePair<Key, Value>* d_out,
                              int num_items, cudaStream_t stream = 0)
    {
        // Just the addresses of the two members are formed here; the pair is written when the
        // kernel runs. On the size query d_out is not written.
        return stand_in::arg_extreme<false>(d_temp_storage, temp_storage_bytes, d_in, &d_out->value, &d_out->key, (long long)num_items, stream);
    }
    template <class InputIt, class Key, class Value>
    static cudaError_t ArgMax(void* d_temp_storage, std::size_t& temp_storage_bytes, InputIt d_in, KeyValuePair<Key, Value>* d_out,
                              int num_items, cudaStream_t stream = 0)
    {
        // As the ArgMin form above: value and key are handed on as two outputs.
        return stand_in::arg_extreme<true>(d_temp_storage, temp_storage_bytes, d_in, &d_out->value, &d_out->key, (long long)num_items, stream);
    }
};

// The plain scans go through stand_in::scan in chunks, the by-key ones through a single host
// thread. An exclusive scan is passed as seeded, an inclusive one as unseeded.
struct DeviceScan {
    // Scans that start again at each run of equal keys, on one host thread.
    template <class KeyIn, class ValueIn, class ValueOut, class NumItems, class Equal = stand_in::equal_to>
    static cudaError_t InclusiveSumByKey(void* d_temp_storage, std::size_t& temp_storage_bytes, KeyIn d_keys_in, ValueIn d_values_in,
                                         ValueOut d_values_out, NumItems num_items, Equal equality_op = Equal(), cudaStream_t stream = 0)
    {
        using T = stand_in::value_of<ValueIn>;
        // T() only sets the accumulator's type here, as an inclusive run starts from its own first
        // value.
        return by_key(d_temp_storage, temp_storage_bytes, d_keys_in, d_values_in, d_values_out, cub::Sum(), T(), true, num_items, equality_op,
                      stream);
    }
    template <class KeyIn, class ValueIn, class ValueOut, class NumItems, class Equal = stand_in::equal_to>
    static cudaError_t ExclusiveSumByKey(void* d_temp_storage, std::size_t& temp_storage_bytes, KeyIn d_keys_in, ValueIn d_values_in,
                                         ValueOut d_values_out, NumItems num_items, Equal equality_op = Equal(), cudaStream_t stream = 0)
    {
        using T = stand_in::value_of<ValueIn>;
        // Each run starts again from T(), zero for arithmetic types.
        return by_key(d_temp_storage, temp_storage_bytes, d_keys_in, d_values_in, d_values_out, cub::Sum(), T(), false, num_items, equality_op,
                      stream);
    }
    template <class KeyIn, class ValueIn, class ValueOut, class ScanOp, class NumItems, class Equal = stand_in::equal_to>
    static cudaError_t InclusiveScanByKey(void* d_temp_storage, std::size_t& temp_storage_bytes, KeyIn d_keys_in, ValueIn d_values_in,
                                          ValueOut d_values_out, ScanOp scan_op, NumItems num_items, Equal equality_op = Equal(),
                                          cudaStream_t stream = 0)
    {
        using T = stand_in::value_of<ValueIn>;
        // As in the sum, T() adds nothing to the result, which matters for operators such as a
        // product, where zero would spoil it.
        return by_key(d_temp_storage, temp_storage_bytes, d_keys_in, d_values_in, d_values_out, scan_op, T(), true, num_items, equality_op,
                      stream);
    }
    template <class KeyIn, class ValueIn, class ValueOut, class ScanOp, class InitValue, class NumItems, class Equal = stand_in::equal_to>
    static cudaError_t ExclusiveScanByKey(void* d_temp_storage, std::size_t& temp_storage_bytes, KeyIn d_keys_in, ValueIn d_values_in,
                                          ValueOut d_values_out, ScanOp scan_op, InitValue init_value, NumItems num_items,
                                          Equal equality_op = Equal(), cudaStream_t stream = 0)
    {
        // init_value is the first output of each run, and its type takes part in choosing the
        // accumulator's.
        return by_key(d_temp_storage, temp_storage_bytes, d_keys_in, d_values_in, d_values_out, scan_op, init_value, false, num_items,
                      equality_op, stream);
    }

    template <class InputIt, class OutputIt, class NumItems>
    static cudaError_t ExclusiveSum(void* d_temp_storage, std::size_t& temp_storage_bytes, InputIt d_in, OutputIt d_out,
                                    NumItems num_items, cudaStream_t stream = 0)
    {
        using T = stand_in::value_of<InputIt>;
        // Seeded with T(), so the first output is zero. The running sum is kept in the item's type
        // T, unlike in DeviceReduce::Sum, where it may be wider.
        return stand_in::scan(d_temp_storage, temp_storage_bytes, d_in, d_out, (long long)num_items, cub::Sum(), true, T(), false, stream);
    }
    template <class InputIt, class OutputIt, class NumItems>
    static cudaError_t InclusiveSum(void* d_temp_storage, std::size_t& temp_storage_bytes, InputIt d_in, OutputIt d_out,
                                    NumItems num_items, cudaStream_t stream = 0)
    {
        using T = stand_in::value_of<InputIt>;
        // Unseeded: T() only tells scan which accumulator to use and is not added.
        return stand_in::scan(d_temp_storage, temp_storage_bytes, d_in, d_out, (long long)num_items, cub::Sum(), false, T(), true, stream);
    }
    template <class InputIt, class OutputIt, class ScanOp, class InitValue, class NumItems>
    static cudaError_t ExclusiveScan(void* d_temp_storage, std::size_t& temp_storage_bytes, InputIt d_in, OutputIt d_out, ScanOp op,
                                     InitValue init, NumItems num_items, cudaStream_t stream = 0)
    {
        using Acc = std::decay_t<decltype(op(init, *d_in))>;
        // The initial value is converted to the accumulator's type once, before the scan begins.
        // The accumulator is chosen from op, so a wider result is kept between items.
        return stand_in::scan(d_temp_storage, temp_storage_bytes, d_in, d_out, (long long)num_items, op, true, Acc(init), false, stream);
    }
    template <class InputIt, class OutputIt, class ScanOp, class NumItems>
    static cudaError_t InclusiveScan(void* d_temp_storage, std::size_t& temp_storage_bytes, InputIt d_in, OutputIt d_out, ScanOp op,
                                     NumItems num_items, cudaStream_t stream = 0)
    {
        using T = stand_in::value_of<InputIt>;
        // The first output is the first item itself, and the operator needs no identity.
        return stand_in::scan(d_temp_storage, temp_storage_bytes, d_in, d_out, (long long)num_items, op, false, T(), true, stream);
    }

private:
    template <class KeyIn, class ValueIn, class ValueOut, class Op, class Init, class NumItems, class Equal>
    static cudaError_t by_key(void* d_temp_storage, std::size_t& temp_storage_bytes, KeyIn keys, ValueIn values, ValueOut out, Op op,
                              Init init, bool inclusive, NumItems num_items, Equal equal, cudaStream_t stream)
    {
        // The one path for the four by-key forms; the size query is answered there as well.
        return stand_in::queue_single(d_temp_storage, temp_storage_bytes, stream, stand_in::scan_runs<KeyIn, ValueIn, ValueOut, Op, Init, Equal>,
                                      keys, values, out, op, init, inclusive, (long long)num_items, equal);
    }
};

// Stable radix sorts of integer and floating-point keys by their bits
// [begin_bit, end_bit), in CUB's order of those bits (see radix_bits).
struct DeviceRadixSort {
    // Sorts from one buffer into the other and leaves the input as it was, unless both are the
    // same. Typed null pointers in place of the values mark a sort of keys alone.
    template <class Key, class NumItems>
    static cudaError_t SortKeys(void* d_temp_storage, std::size_t& temp_storage_bytes, const Key* d_keys_in, Key* d_keys_out,
                                NumItems num_items, int begin_bit = 0, int end_bit = sizeof(Key) * 8, cudaStream_t stream = 0)
    {
        return stand_in::sort(d_temp_storage, temp_storage_bytes, d_keys_in, d_keys_out, static_cast<const NullType*>(nullptr),
                              static_cast<NullType*>(nullptr), (long long)num_items, begin_bit, end_bit, false, stream);
    }
    template <class Key, class NumItems>
    static cudaError_t SortKeysDescending(void* d_temp_storage, std::size_t& temp_storage_bytes, const Key* d_keys_in, Key* d_keys_out,
                                          NumItems num_items, int begin_bit = 0, int end_bit = sizeof(Key) * 8, cudaStream_t stream = 0)
    {
        // The same as SortKeys but for the flag for descending order; equal keys still keep their
        // input order.
        return stand_in::sort(d_temp_storage, temp_storage_bytes, d_keys_in, d_keys_out, static_cast<const NullType*>(nullptr),
                              static_cast<NullType*>(nullptr), (long long)num_items, begin_bit, end_bit, true, stream);
    }
    template <class Key, class Value, class NumItems>
    static cudaError_t SortPairs(void* d_temp_storage, std::size_t& temp_storage_bytes, const Key* d_keys_in, Key* d_keys_out,
                                 const Value* d_values_in, Value* d_values_out, NumItems num_items, int begin_bit = 0,
                                 int end_bit = sizeof(Key) * 8, cudaStream_t stream = 0)
    {
        // The values are moved by the order found from the keys and are not looked at, so any
        // copyable type will do.
        return stand_in::sort(d_temp_storage, temp_storage_bytes, d_keys_in, d_keys_out, d_values_in, d_values_out, (long long)num_items,
                              begin_bit, end_bit, false, stream);
    }
    template <class Key, class Value, class NumItems>
    static cudaError_t SortPairsDescending(void* d_temp_storage, std::size_t& temp_storage_bytes, const Key* d_keys_in, Key* d_keys_out,
                                           const Value* d_values_in, Value* d_values_out, NumItems num_items, int begin_bit = 0,
                                           int end_bit = sizeof(Key) * 8, cudaStream_t stream = 0)
    {
        return stand_in::sort(d_temp_storage, temp_storage_bytes, d_keys_in, d_keys_out, d_values_in, d_values_out, (long long)num_items,
                              begin_bit, end_bit, true, stream);
    }
    // The double-buffer forms sort into the alternate buffers and select them.
    template <class Key, class NumItems>
    static cudaError_t SortKeys(void* d_temp_storage, std::size_t& temp_storage_bytes, DoubleBuffer<Key>& d_keys, NumItems num_items,
                                int begin_bit = 0, int end_bit = sizeof(Key) * 8, cudaStream_t stream = 0)
    {
        // A null pointer to a buffer of NullType says that there are no values to swap.
        return buffered(d_temp_storage, temp_storage_bytes, d_keys, static_cast<DoubleBuffer<NullType>*>(nullptr), num_items, begin_bit,
                        end_bit, false, stream);
    }
    template <class Key, class NumItems>
    static cudaError_t SortKeysDescending(void* d_temp_storage, std::size_t& temp_storage_bytes, DoubleBuffer<Key>& d_keys,
                                          NumItems num_items, int begin_bit = 0, int end_bit = sizeof(Key) * 8, cudaStream_t stream = 0)
    {
        return buffered(d_temp_storage, temp_storage_bytes, d_keys, static_cast<DoubleBuffer<NullType>*>(nullptr), num_items, begin_bit,
                        end_bit, true, stream);
    }
    template <class Key, class Value, class NumItems>
    static cudaError_t SortPairs(void* d_temp_storage, std::size_t& temp_storage_bytes, DoubleBuffer<Key>& d_keys,
                                 DoubleBuffer<Value>& d_values, NumItems num_items, int begin_bit = 0, int end_bit = sizeof(Key) * 8,
                                 cudaStream_t stream = 0)
    {
        // Keys and values are flipped together, so the two selectors move in step even if they
        // were different at the start.
        return buffered(d_temp_storage, temp_storage_bytes, d_keys, &d_values, num_items, begin_bit, end_bit, false, stream);
    }
    template <class Key, class Value, class NumItems>
    static cudaError_t SortPairsDescending(void* d_temp_storage, std::size_t& temp_storage_bytes, DoubleBuffer<Key>& d_keys,
                                           DoubleBuffer<Value>& d_values, NumItems num_items, int begin_bit = 0,
                                           int end_bit = sizeof(Key) * 8, cudaStream_t stream = 0)
    {
        return buffered(d_temp_storage, temp_storage_bytes, d_keys, &d_values, num_items, begin_bit, end_bit, true, stream);
    }

private:
    template <class Key, class Value, class NumItems>
    static cudaError_t buffered(void* d_temp_storage, std::size_t& temp_storage_bytes, DoubleBuffer<Key>& keys, DoubleBuffer<Value>* values,
                                NumItems num_items, int begin_bit, int end_bit, bool descending, cudaStream_t stream)
    {
        // Reads the current buffers and writes the alternate ones. The addresses are taken now, so
        // the flip below does not affect the queued sort.
        const cudaError_t status =
            stand_in::sort(d_temp_storage, temp_storage_bytes, keys.Current(), keys.Alternate(), values ? values->Current() : nullptr,
                           values ? values->Alternate() : nullptr, (long long)num_items, begin_bit, end_bit, descending, stream);
        // Flips only when a sort has really been queued: a size query must leave the selectors
        // alone, or the following real call would read the wrong buffer. An empty input is not
        // flipped either, as nothing is written. The flip is made at queueing, so Current() holds
        // the sorted items once the stream has got that far.
        if (status == cudaSuccess && d_temp_storage != nullptr && (long long)num_items > 0) {
            keys.selector ^= 1;
            if (values != nullptr) values->selector ^= 1;
        }
        return status;
    }
};

namespace stand_in {

// DeviceSelect's and DevicePartition's Flagged and If: the partition keeps
// the others too.
template <bool Partition>
struct picking {
    // Static members in a base class, so that DeviceSelect and DevicePartition share them and
    // differ in the template flag alone.
    template <class InputIt, class FlagIt, class OutputIt, class CountOut, class NumItems>
    static cudaError_t Flagged(void* d_temp_storage, std::size_t& temp_storage_bytes, InputIt d_in, FlagIt d_flags, OutputIt d_out,
                               CountOut d_num_selected_out, NumItems num_items, cudaStream_t stream = 0)
    {
        return pick_flagged(d_temp_storage, temp_storage_bytes, d_in, d_flags, d_out, d_num_selected_out, (long long)num_items, Partition,
                            stream);
    }
    template <class InputIt, class OutputIt, class CountOut, class NumItems, class SelectOp>
    static cudaError_t If(void* d_temp_storage, std::size_t& temp_storage_bytes, InputIt d_in, OutputIt d_out, CountOut d_num_selected_out,
                          NumItems num_items, SelectOp select_op, cudaStream_t stream = 0)
    {
        // The predicate is called once an item, in order, on one host thread.
        return pick_if(d_temp_storage, temp_storage_bytes, d_in, d_out, d_num_selected_out, (long long)num_items, select_op, Partition, stream);
    }
};

}  // namespace stand_in

// Inherits Flagged and If without the rejected items. The outputs after the selected count are not
// written.
struct DeviceSelect : stand_in::picking<false> {
    // Keeps the first key of each run of equal keys, with its value.
    template <class KeyIn, class ValueIn, class KeyOut, class ValueOut, class CountOut, class NumItems>
    static cudaError_t UniqueByKey(void* d_temp_storage, std::size_t& temp_storage_bytes, KeyIn d_keys_in, ValueIn d_values_in,
                                   KeyOut d_keys_out, ValueOut d_values_out, CountOut d_num_selected_out, NumItems num_items,
                                   cudaStream_t stream = 0)
    {
        // Equality is that of equal_to; only neighbouring keys are compared, so the input should
        // be sorted or grouped if each key is to appear once.
        return stand_in::queue_single(d_temp_storage, temp_storage_bytes, stream,
                                      stand_in::unique_by_key<KeyIn, ValueIn, KeyOut, ValueOut, CountOut, stand_in::equal_to>, d_keys_in,
                                      d_values_in, d_keys_out, d_values_out, d_num_selected_out, (long long)num_items, stand_in::equal_to());
    }
    // Keeps the first of each run of equal items.
    template <class InputIt, class OutputIt, class CountOut, class NumItems>
    static cudaError_t Unique(void* d_temp_storage, std::size_t& temp_storage_bytes, InputIt d_in, OutputIt d_out, CountOut d_num_selected_out,
                              NumItems num_items, cudaStream_t stream = 0)
    {
        // Compares the items with == directly; like UniqueByKey it merges neighbours only.
        return stand_in::queue_single(d_temp_storage, temp_storage_bytes, stream, stand_in::unique_items<InputIt, OutputIt, CountOut>, d_in,
                                      d_out, d_num_selected_out, (long long)num_items);
    }
};

namespace stand_in {

// Each segment's reduction, in order from the initial value (an empty one's
// is the initial value).
template <class InputIt, class OutputIt, class BeginIt, class EndIt, class Op, class Init>
__global__ void reduce_segments(InputIt in, OutputIt out, long long segments, BeginIt begins, EndIt ends, Op op, Init init)
{
    for (long long s = 0; s < segments; ++s) {
        // The accumulator has the type of the initial value, which Reduce has already converted to
        // the type that op gives.
        auto total = init;
        // Bounds are converted to 64 bits at each use. An end at or before the beginning makes no
        // passes and leaves the initial value as the result.
        for (long long i = (long long)begins[s]; i < (long long)ends[s]; ++i) total = op(total, in[i]);
        out[s] = total;
    }
}

template <class Sample, class Counter, class Level>
__global__ void histogram_even(const Sample* samples, Counter* histogram, int bins, Level lower, Level upper, long long n)
{
    // The counters are cleared first, so counts do not add up over several calls, and an empty
    // input gives zeros.
    for (int b = 0; b < bins; ++b) histogram[b] = 0;
    for (long long i = 0; i < n; ++i) {
        const Sample s = samples[i];
        // Written as a negated condition so that a NaN, for which both comparisons are false, is
        // skipped as well.
        if (!(s >= lower && s < upper)) continue;
        int bin;
        // Integers are multiplied before the division, so whole results stay exact: for the range
        // 0 to 10 in 5 bins, sample 7 gives 35 / 10 = 3.5 and falls in bin 3. The product is
        // formed in long double so that it does not overflow.
        if (std::is_integral<Sample>::value && std::is_integral<Level>::value)
            bin = int(((long double)((long long)s - (long long)lower) * bins) / (long double)((long long)upper - (long long)lower));
        else
            bin = int((double(s) - double(lower)) / (double(upper) - double(lower)) * bins);
        // Rounding can lift a floating-point sample just below the upper level to the bin number
        // bins; the clamp puts it into the last bin.
        histogram[std::min(std::max(bin, 0), bins - 1)] += 1;
    }
}

// A sample's bin among levels[0] < levels[1] < ... (levels[i] <= s <
// levels[i + 1]), or -1 outside them (NaN too).
template <class Sample, class Level>
int range_bin(const Sample& s, const Level* levels, int bins)
{
    // Samples outside are sorted out first, which gives the search its starting condition. The
    // negated form sends NaN to -1 too. levels needs bins + 1 entries in rising order.
    if (!(s >= levels[0] && s < levels[bins])) return -1;
    int lo = 0, hi = bins;  // levels[lo] <= s < levels[hi]
    // Halves the interval until one bin is left. With levels 0, 10, 20, 40 and sample 25: mid is
    // 1, then 2, neither level is above 25, so lo ends at 2, the bin from 20 to 40.
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (s < levels[mid])
            hi = mid;
        else
            lo = mid;
    }
    return lo;
}
template <class Sample, class Level>
int even_bin(const Sample& s, Level lower, Level upper, int bins)
{
    // The arithmetic of histogram_even for one sample, with -1 for one that is not counted. The
    // two have to stay alike, or the single-channel and the multi-channel forms would disagree at
    // the bin borders.
    if (!(s >= lower && s < upper)) return -1;
    int bin;
    if (std::is_integral<Sample>::value && std::is_integral<Level>::value)
        bin = int(((long double)((long long)s - (long long)lower) * bins) / (long double)((long long)upper - (long long)lower));
    else
        bin = int((double(s) - double(lower)) / (double(upper) - double(lower)) * bins);
    // The same guard against rounding up to one bin too many.
    return std::min(std::max(bin, 0), bins - 1);
}

// Where a histogram's samples are: rows of pixels of `channels` samples,
// `row_bytes` apart.
struct sample_rows {
    // pixels counts those of one row. row_bytes is in bytes, so rows may be padded by an amount
    // that is not a whole number of samples.
    long long pixels, rows, row_bytes;
    // All interleaved samples of a pixel, also those of channels that are not counted: it is the
    // step from one pixel to the next.
    int channels;
};

// Each active channel's histogram over the rows: even bins (levels null:
// lower and upper) or the levels' ranges.
template <int Active, class Sample, class Counter, class Level>
__global__ void histogram_channels(const Sample* samples, sample_rows shape, Counter* const* histograms, const int* bins,
                                   const Level* lowers, const Level* uppers, const Level* const* levels)
{
    // Clears the histogram of each active channel over its own number of bins, as the channels may
    // differ in it.
    for (int c = 0; c < Active; ++c)
        for (int b = 0; b < bins[c]; ++b) histograms[c][b] = 0;
    for (long long r = 0; r < shape.rows; ++r) {
        // Steps through chars, because the row distance is in bytes; adding it to a Sample pointer
        // would multiply it by the sample's size.
        const Sample* row = reinterpret_cast<const Sample*>(reinterpret_cast<const char*>(samples) + r * shape.row_bytes);
        for (long long p = 0; p < shape.pixels; ++p)
            for (int c = 0; c < Active; ++c) {
                // With four channels and three active, pixel 2 gives samples 8, 9 and 10, and
                // sample 11 is passed over.
                const Sample s = row[p * shape.channels + c];
                // A null levels pointer selects equal bins; the levels are then not touched, and
                // in the other case the lower and upper bounds are not.
                const int bin = levels != nullptr ? range_bin(s, levels[c], bins[c]) : even_bin(s, lowers[c], uppers[c], bins[c]);
                // Both bin functions return -1 for a sample that is not to be counted.
                if (bin >= 0) histograms[c][bin] += 1;
            }
    }
}

// The channels' arrays, copied so that the kernel keeps them.
template <int Active, class Counter, class Level>
struct channel_arrays {
    // The pointers are copied but not the counters, which have to stay valid until the kernel has
    // run.
    Counter* histograms[Active];
    int bins[Active];
    // Set for equal bins only; in the other form they keep the zeros of their initialisation.
    Level lowers[Active], uppers[Active];
    // Copies the pointers to the levels but not the levels, so the caller's level arrays must live
    // until the work is done.
    const Level* levels[Active];
};
template <int Active, class Sample, class Counter, class Level>
__global__ void histogram_of(const Sample* samples, sample_rows shape, channel_arrays<Active, Counter, Level> a, bool ranges)
{
    // Unpacks the copied arrays; null for the levels is the signal for equal bins.
    histogram_channels<Active, Sample, Counter, Level>(samples, shape, a.histograms, a.bins, a.lowers, a.uppers, ranges ? a.levels : nullptr);
}

template <int Active, class Sample, class Counter, class Level>
inline cudaError_t histogram(void* d_temp_storage, std::size_t& temp_storage_bytes, const Sample* samples, sample_rows shape,
                             const channel_arrays<Active, Counter, Level>& a, bool ranges, cudaStream_t stream)
{
    // The arguments are checked on the real call only, so that a size query succeeds whatever they
    // are. For ranges the order of the levels is not checked here.
    if (d_temp_storage != nullptr)
        for (int c = 0; c < Active; ++c)
            if (a.bins[c] < 1 || (!ranges && !(a.lowers[c] < a.uppers[c]))) return cudaErrorInvalidValue;
    return queue_single(d_temp_storage, temp_storage_bytes, stream, histogram_of<Active, Sample, Counter, Level>, samples, shape, a, ranges);
}

// Each segment's first least (or greatest) item and its offset in the
// segment; an empty one gets offset 1 and the type's greatest (least) value.
template <bool Greatest, class InputIt, class OutputIt, class BeginIt, class EndIt>
__global__ void arg_segments(InputIt in, OutputIt out, long long segments, BeginIt begins, EndIt ends)
{
    using T = value_of<InputIt>;
    for (long long s = 0; s < segments; ++s) {
        const long long begin = (long long)begins[s], end = (long long)ends[s];
        // What an empty segment gets. The offset 1 is one that a segment of a single item could
        // not produce.
        KeyValuePair<int, T> best(1, Greatest ? std::numeric_limits<T>::lowest() : std::numeric_limits<T>::max());
        for (long long i = begin; i < end; ++i) {
            const T v = T(in[i]);
            // The first item is taken without a comparison. Otherwise a segment made up of the
            // type's greatest value would, for the minimum, keep the empty segment's offset of 1.
            if (i == begin || (Greatest ? best.value < v : v < best.value)) best = KeyValuePair<int, T>(int(i - begin), v);
        }
        out[s] = best;
    }
}

// out[i] = op(in[i], in[i - 1]) (left) or op(in[i], in[i + 1]) (right), the
// first (last) item as it is; from a copy where out is in.
template <class InputIt, class OutputIt, class Op>
__global__ void adjacent_differences(InputIt in, OutputIt out, long long n, Op op, bool left)
{
    using T = value_of<InputIt>;
    // Comes before the vector, whose size could not be negative.
    if (n <= 0) return;
    // The copy makes the in-place forms right: each difference needs the neighbour's original
    // value, which may already have been overwritten in the output.
    std::vector<T> v(static_cast<std::size_t>(n));
    for (long long i = 0; i < n; ++i) v[std::size_t(i)] = in[i];
    for (long long i = 0; i < n; ++i) {
        // The first item to the left and the last to the right have no neighbour and are copied.
        const bool edge = left ? i == 0 : i == n - 1;
        out[i] = edge ? v[std::size_t(i)] : op(v[std::size_t(i)], v[std::size_t(left ? i - 1 : i + 1)]);
    }
}

// The default operator. The result has the promoted type of a - b and is converted when it is
// written; for unsigned items a fall wraps round as usual.
struct difference {
    template <class A, class B>
    auto operator()(const A& a, const B& b) const
    {
        return a - b;
    }
};

// For 5, 5, 7, 8, 8, 8 the plain form gives the items 5, 7, 8 with lengths 2, 1, 3. The
// non-trivial form gives the offsets 0, 3 with lengths 2, 3.
template <class InputIt, class UniqueOut, class CountsOut, class RunsOut>
__global__ void run_lengths(InputIt in, UniqueOut unique_out, CountsOut counts_out, RunsOut runs_out, long long n, bool non_trivial)
{
    long long runs = 0;
    for (long long i = 0; i < n;) {
        // j runs to the end of the run that starts at i, so j - i is its length and j the start of
        // the next one.
        long long j = i + 1;
        while (j < n && in[j] == in[i]) ++j;
        if (!non_trivial) {
            unique_out[runs] = in[i];
            counts_out[runs++] = j - i;
        } else if (j - i > 1) {
            unique_out[runs] = i;  // the offsets of the runs
            counts_out[runs++] = j - i;
        }
        i = j;
    }
    *runs_out = runs;
}

}  // namespace stand_in

// Each segment [begin_offsets[s], end_offsets[s]) reduced in order from the
// initial value, one host thread for all.
struct DeviceSegmentedReduce {
    // The accumulator's type is that of op(initial_value, item), and the initial value is
    // converted to it once. Segments may overlap or leave gaps, as each is read on its own.
    template <class InputIt, class OutputIt, class BeginIt, class EndIt, class ReductionOp, class T>
    static cudaError_t Reduce(void* d_temp_storage, std::size_t& temp_storage_bytes, InputIt d_in, OutputIt d_out, long long num_segments,
                              BeginIt d_begin_offsets, EndIt d_end_offsets, ReductionOp op, T initial_value, cudaStream_t stream = 0)
    {
        using Acc = std::decay_t<decltype(op(initial_value, *d_in))>;
        return stand_in::queue_single(d_temp_storage, temp_storage_bytes, stream,
                                      stand_in::reduce_segments<InputIt, OutputIt, BeginIt, EndIt, ReductionOp, Acc>, d_in, d_out,
                                      num_segments, d_begin_offsets, d_end_offsets, op, Acc(initial_value));
    }
    template <class InputIt, class OutputIt, class BeginIt, class EndIt>
    static cudaError_t Sum(void* d_temp_storage, std::size_t& temp_storage_bytes, InputIt d_in, OutputIt d_out, long long num_segments,
                           BeginIt d_begin_offsets, EndIt d_end_offsets, cudaStream_t stream = 0)
    {
        using T = stand_in::value_of<InputIt>;
        // An empty segment gives T(), zero for arithmetic types.
        return Reduce(d_temp_storage, temp_storage_bytes, d_in, d_out, num_segments, d_begin_offsets, d_end_offsets, cub::Sum(), T(), stream);
    }
    template <class InputIt, class OutputIt, class BeginIt, class EndIt>
    static cudaError_t Min(void* d_temp_storage, std::size_t& temp_storage_bytes, InputIt d_in, OutputIt d_out, long long num_segments,
                           BeginIt d_begin_offsets, EndIt d_end_offsets, cudaStream_t stream = 0)
    {
        using T = stand_in::value_of<InputIt>;
        // The greatest value is the start, and so the result for an empty segment.
        return Reduce(d_temp_storage, temp_storage_bytes, d_in, d_out, num_segments, d_begin_offsets, d_end_offsets, cub::Min(),
                      std::numeric_limits<T>::max(), stream);
    }
    template <class InputIt, class OutputIt, class BeginIt, class EndIt>
    static cudaError_t Max(void* d_temp_storage, std::size_t& temp_storage_bytes, InputIt d_in, OutputIt d_out, long long num_segments,
                           BeginIt d_begin_offsets, EndIt d_end_offsets, cudaStream_t stream = 0)
    {
        using T = stand_in::value_of<InputIt>;
        // The lowest value is the start and the result for an empty segment.
        return Reduce(d_temp_storage, temp_storage_bytes, d_in, d_out, num_segments, d_begin_offsets, d_end_offsets, cub::Max(),
                      std::numeric_limits<T>::lowest(), stream);
    }
    // Each segment's first least (greatest) item as a KeyValuePair of its
    // offset in the segment and its value; an empty segment gets {1, the
    // type's greatest (least) value}.
    template <class InputIt, class OutputIt, class BeginIt, class EndIt>
    static cudaError_t ArgMin(void* d_temp_storage, std::size_t& temp_storage_bytes, InputIt d_in, OutputIt d_out, long long num_segments,
                              BeginIt d_begin_offsets, EndIt d_end_offsets, cudaStream_t stream = 0)
    {
        // The output items must be assignable from a pair of an int offset and the item's type.
        return stand_in::queue_single(d_temp_storage, temp_storage_bytes, stream, stand_in::arg_segments<false, InputIt, OutputIt, BeginIt, EndIt>,
                                      d_in, d_out, num_segments, d_begin_offsets, d_end_offsets);
    }
    template <class InputIt, class OutputIt, class BeginIt, class EndIt>
    static cudaError_t ArgMax(void* d_temp_storage, std::size_t& temp_storage_bytes, InputIt d_in, OutputIt d_out, long long num_segments,
                              BeginIt d_begin_offsets, EndIt d_end_offsets, cudaStream_t stream = 0)
    {
        // The same kernel with the comparison turned round.
        return stand_in::queue_single(d_temp_storage, temp_storage_bytes, stream, stand_in::arg_segments<true, InputIt, OutputIt, BeginIt, EndIt>,
                                      d_in, d_out, num_segments, d_begin_offsets, d_end_offsets);
    }
};

// Differences of neighbours: SubtractLeft gives op(in[i], in[i - 1]) with
// the first item as it was, SubtractRight op(in[i], in[i + 1]) with the last
// as it was; the …Copy forms write another sequence. The default op is a - b.
struct DeviceAdjacentDifference {
    // Output and input may be the same sequence, because the kernel copies the input before it
    // writes. That copy takes host memory for all items.
    template <class InputIt, class OutputIt, class Op = stand_in::difference, class NumItems = long long>
    static cudaError_t SubtractLeftCopy(void* d_temp_storage, std::size_t& temp_storage_bytes, InputIt d_input, OutputIt d_output,
                                        NumItems num_items, Op difference_op = {}, cudaStream_t stream = 0)
    {
        return stand_in::queue_single(d_temp_storage, temp_storage_bytes, stream, stand_in::adjacent_differences<InputIt, OutputIt, Op>, d_input,
                                      d_output, (long long)num_items, difference_op, true);
    }
    template <class It, class Op = stand_in::difference, class NumItems = long long>
    static cudaError_t SubtractLeft(void* d_temp_storage, std::size_t& temp_storage_bytes, It d_input, NumItems num_items, Op difference_op = {},
                                    cudaStream_t stream = 0)
    {
        // In place: the copy form is called with one iterator for both sides.
        return SubtractLeftCopy(d_temp_storage, temp_storage_bytes, d_input, d_input, num_items, difference_op, stream);
    }
    template <class InputIt, class OutputIt, class Op = stand_in::difference, class NumItems = long long>
    static cudaError_t SubtractRightCopy(void* d_temp_storage, std::size_t& temp_storage_bytes, InputIt d_input, OutputIt d_output,
                                         NumItems num_items, Op difference_op = {}, cudaStream_t stream = 0)
    {
        return stand_in::queue_single(d_temp_storage, temp_storage_bytes, stream, stand_in::adjacent_differences<InputIt, OutputIt, Op>, d_input,
                                      d_output, (long long)num_items, difference_op, false);
    }
    template <class It, class Op = stand_in::difference, class NumItems = long long>
    static cudaError_t SubtractRight(void* d_temp_storage, std::size_t& temp_storage_bytes, It d_input, NumItems num_items, Op difference_op = {},
                                     cudaStream_t stream = 0)
    {
        // In place as SubtractLeft, relying on the same copy inside the kernel.
        return SubtractRightCopy(d_temp_storage, temp_storage_bytes, d_input, d_input, num_items, difference_op, stream);
    }
};

// One channel, num_levels - 1 equal bins over [lower_level, upper_level):
// an integer sample's bin is (s - lower) * bins / (upper - lower), a float
// one's (s - lower) / (upper - lower) * bins in double, below bins; samples
// outside (and NaNs) are not counted.
struct DeviceHistogram {
    // num_levels is the number of borders, one more than the number of bins: 5 levels make 4 bins.
    template <class Sample, class Counter, class Level, class NumSamples>
    static cudaError_t HistogramEven(void* d_temp_storage, std::size_t& temp_storage_bytes, const Sample* d_samples, Counter* d_histogram,
                                     int num_levels, Level lower_level, Level upper_level, NumSamples num_samples, cudaStream_t stream = 0)
    {
        // At least one bin and a range that is not empty; the negated comparison rejects NaN
        // bounds too. Left out on the size query.
        if (d_temp_storage != nullptr && (num_levels < 2 || !(lower_level < upper_level))) return cudaErrorInvalidValue;
        return stand_in::queue_single(d_temp_storage, temp_storage_bytes, stream, stand_in::histogram_even<Sample, Counter, Level>, d_samples,
                                      d_histogram, num_levels - 1, lower_level, upper_level, (long long)num_samples);
    }
    // The same over rows of samples row_stride_bytes apart.
    template <class Sample, class Counter, class Level, class Offset>
    static cudaError_t HistogramEven(void* d_temp_storage, std::size_t& temp_storage_bytes, const Sample* d_samples, Counter* d_histogram,
                                     int num_levels, Level lower_level, Level upper_level, Offset num_row_samples, Offset num_rows,
                                     std::size_t row_stride_bytes, cudaStream_t stream = 0)
    {
        // A single channel is passed as arrays of one by taking the parameters' addresses. These
        // are read before the call returns, so it does no harm that the kernel runs later.
        return MultiHistogramEven<1, 1>(d_temp_storage, temp_storage_bytes, d_samples, &d_histogram, &num_levels, &lower_level, &upper_level,
                                        num_row_samples, num_rows, row_stride_bytes, stream);
    }
    // Bins between the levels: levels[i] <= s < levels[i + 1] is bin i.
    template <class Sample, class Counter, class Level, class NumSamples>
    static cudaError_t HistogramRange(void* d_temp_storage, std::size_t& temp_storage_bytes, const Sample* d_samples, Counter* d_histogram,
                                      int num_levels, const Level* d_levels, NumSamples num_samples, cudaStream_t stream = 0)
    {
        // One row with a stride of 0, which rows_of replaces with the length of the row.
        return MultiHistogramRange<1, 1>(d_temp_storage, temp_storage_bytes, d_samples, &d_histogram, &num_levels, &d_levels,
                                         (long long)num_samples, (long long)1, std::size_t(0), stream);
    }
    template <class Sample, class Counter, class Level, class Offset>
    static cudaError_t HistogramRange(void* d_temp_storage, std::size_t& temp_storage_bytes, const Sample* d_samples, Counter* d_histogram,
                                      int num_levels, const Level* d_levels, Offset num_row_samples, Offset num_rows, std::size_t row_stride_bytes,
                                      cudaStream_t stream = 0)
    {
        // The same one-channel form with the caller's rows and stride.
        return MultiHistogramRange<1, 1>(d_temp_storage, temp_storage_bytes, d_samples, &d_histogram, &num_levels, &d_levels, num_row_samples,
                                         num_rows, row_stride_bytes, stream);
    }
    // Pixels of NUM_CHANNELS interleaved samples, the first
    // NUM_ACTIVE_CHANNELS each counted into its own histogram.
    template <int NUM_CHANNELS, int NUM_ACTIVE_CHANNELS, class Sample, class Counter, class Level, class NumPixels>
    static cudaError_t MultiHistogramEven(void* d_temp_storage, std::size_t& temp_storage_bytes, const Sample* d_samples,
                                          Counter* d_histogram[NUM_ACTIVE_CHANNELS], const int num_levels[NUM_ACTIVE_CHANNELS],
                                          const Level lower_level[NUM_ACTIVE_CHANNELS], const Level upper_level[NUM_ACTIVE_CHANNELS],
                                          NumPixels num_pixels, cudaStream_t stream = 0)
    {
        // Treats the pixels as a single row and leaves the stride to rows_of.
        return MultiHistogramEven<NUM_CHANNELS, NUM_ACTIVE_CHANNELS>(d_temp_storage, temp_storage_bytes, d_samples, d_histogram, num_levels,
                                                                    lower_level, upper_level, (long long)num_pixels, (long long)1, std::size_t(0),
                                                                    stream);
    }
    template <int NUM_CHANNELS, int NUM_ACTIVE_CHANNELS, class Sample, class Counter, class Level, class Offset>
    static cudaError_t MultiHistogramEven(void* d_temp_storage, std::size_t& temp_storage_bytes, const Sample* d_samples,
                                          Counter* d_histogram[NUM_ACTIVE_CHANNELS], const int num_levels[NUM_ACTIVE_CHANNELS],
                                          const Level lower_level[NUM_ACTIVE_CHANNELS], const Level upper_level[NUM_ACTIVE_CHANNELS],
                                          Offset num_row_pixels, Offset num_rows, std::size_t row_stride_bytes, cudaStream_t stream = 0)
    {
        // Starts with all members zero, so the level pointers, not used for equal bins, are null.
        stand_in::channel_arrays<NUM_ACTIVE_CHANNELS, Counter, Level> a{};
        // The host arrays are read here, at the call, so the caller may change or free them right
        // after it.
        for (int c = 0; c < NUM_ACTIVE_CHANNELS; ++c)
            a.histograms[c] = d_histogram[c], a.bins[c] = num_levels[c] - 1, a.lowers[c] = lower_level[c], a.uppers[c] = upper_level[c];
        return stand_in::histogram(d_temp_storage, temp_storage_bytes, d_samples, rows_of<NUM_CHANNELS, Sample>(num_row_pixels, num_rows, row_stride_bytes),
                                   a, false, stream);
    }
    template <int NUM_CHANNELS, int NUM_ACTIVE_CHANNELS, class Sample, class Counter, class Level, class NumPixels>
    static cudaError_t MultiHistogramRange(void* d_temp_storage, std::size_t& temp_storage_bytes, const Sample* d_samples,
                                           Counter* d_histogram[NUM_ACTIVE_CHANNELS], const int num_levels[NUM_ACTIVE_CHANNELS],
                                           const Level* const d_levels[NUM_ACTIVE_CHANNELS], NumPixels num_pixels, cudaStream_t stream = 0)
    {
        return MultiHistogramRange<NUM_CHANNELS, NUM_ACTIVE_CHANNELS>(d_temp_storage, temp_storage_bytes, d_samples, d_histogram, num_levels,
                                                                     d_levels, (long long)num_pixels, (long long)1, std::size_t(0), stream);
    }
    template <int NUM_CHANNELS, int NUM_ACTIVE_CHANNELS, class Sample, class Counter, class Level, class Offset>
    static cudaError_t MultiHistogramRange(void* d_temp_storage, std::size_t& temp_storage_bytes, const Sample* d_samples,
                                           Counter* d_histogram[NUM_ACTIVE_CHANNELS], const int num_levels[NUM_ACTIVE_CHANNELS],
                                           const Level* const d_levels[NUM_ACTIVE_CHANNELS], Offset num_row_pixels, Offset num_rows,
                                           std::size_t row_stride_bytes, cudaStream_t stream = 0)
    {
        // Starts from zeros, as above; here it is the lower and upper bounds that stay unused.
        stand_in::channel_arrays<NUM_ACTIVE_CHANNELS, Counter, Level> a{};
        // Each channel has its own number of levels, and so its own number of bins.
        for (int c = 0; c < NUM_ACTIVE_CHANNELS; ++c) a.histograms[c] = d_histogram[c], a.bins[c] = num_levels[c] - 1, a.levels[c] = d_levels[c];
        return stand_in::histogram(d_temp_storage, temp_storage_bytes, d_samples, rows_of<NUM_CHANNELS, Sample>(num_row_pixels, num_rows, row_stride_bytes),
                                   a, true, stream);
    }

    // The forms taking cuda::std::arrays (CUB's preferred ones).
    template <int NUM_CHANNELS, int NUM_ACTIVE_CHANNELS, class Sample, class Counter, class Level, class... Sizes>
    static cudaError_t MultiHistogramEven(void* d_temp_storage, std::size_t& temp_storage_bytes, const Sample* d_samples,
                                          ::cuda::std::array<Counter*, NUM_ACTIVE_CHANNELS> d_histogram,
                                          ::cuda::std::array<int, NUM_ACTIVE_CHANNELS> num_levels,
                                          ::cuda::std::array<Level, NUM_ACTIVE_CHANNELS> lower_level,
                                          ::cuda::std::array<Level, NUM_ACTIVE_CHANNELS> upper_level, Sizes... sizes_and_stream)
    {
        // The trailing pack stands for either the pixel count or the row length, row count and
        // stride, each with an optional stream. It is forwarded as it is, and overload resolution
        // picks the form.
        return MultiHistogramEven<NUM_CHANNELS, NUM_ACTIVE_CHANNELS>(d_temp_storage, temp_storage_bytes, d_samples, d_histogram.data(),
                                                                    num_levels.data(), lower_level.data(), upper_level.data(), sizes_and_stream...);
    }
    template <int NUM_CHANNELS, int NUM_ACTIVE_CHANNELS, class Sample, class Counter, class Level, class... Sizes>
    static cudaError_t MultiHistogramRange(void* d_temp_storage, std::size_t& temp_storage_bytes, const Sample* d_samples,
                                           ::cuda::std::array<Counter*, NUM_ACTIVE_CHANNELS> d_histogram,
                                           ::cuda::std::array<int, NUM_ACTIVE_CHANNELS> num_levels,
                                           ::cuda::std::array<const Level*, NUM_ACTIVE_CHANNELS> d_levels, Sizes... sizes_and_stream)
    {
        // The same forwarding for the ranges; each entry of d_levels points to one channel's
        // borders.
        return MultiHistogramRange<NUM_CHANNELS, NUM_ACTIVE_CHANNELS>(d_temp_storage, temp_storage_bytes, d_samples, d_histogram.data(),
                                                                     num_levels.data(), d_levels.data(), sizes_and_stream...);
    }

private:
    // One row of pixels when no stride is given.
    template <int Channels, class Sample, class Offset>
    static stand_in::sample_rows rows_of(Offset pixels, Offset rows, std::size_t row_bytes)
    {
        // Converted first so that the product below is formed in 64 bits.
        const long long p = (long long)pixels;
        // For 100 pixels of four one-byte channels the missing stride becomes 400 bytes. With one
        // row its value does not matter, as only row 0 is read.
        return {p, (long long)rows, row_bytes != 0 ? (long long)row_bytes : p * Channels * (long long)sizeof(Sample), Channels};
    }
};

// Both forms use the run_lengths kernel, and its last argument chooses between items with lengths
// and offsets with lengths.
struct DeviceRunLengthEncode {
    // The first item of each run of equal items and the run's length.
    template <class InputIt, class UniqueOut, class CountsOut, class RunsOut, class NumItems>
    static cudaError_t Encode(void* d_temp_storage, std::size_t& temp_storage_bytes, InputIt d_in, UniqueOut d_unique_out,
                              CountsOut d_counts_out, RunsOut d_num_runs_out, NumItems num_items, cudaStream_t stream = 0)
    {
        // Every run is reported, those of one item included, so the outputs may need as many
        // entries as the input has items.
        return stand_in::queue_single(d_temp_storage, temp_storage_bytes, stream, stand_in::run_lengths<InputIt, UniqueOut, CountsOut, RunsOut>,
                                      d_in, d_unique_out, d_counts_out, d_num_runs_out, (long long)num_items, false);
    }
    // The offset and length of each run longer than one item.
    template <class InputIt, class OffsetsOut, class LengthsOut, class RunsOut, class NumItems>
    static cudaError_t NonTrivialRuns(void* d_temp_storage, std::size_t& temp_storage_bytes, InputIt d_in, OffsetsOut d_offsets_out,
                                      LengthsOut d_lengths_out, RunsOut d_num_runs_out, NumItems num_items, cudaStream_t stream = 0)
    {
        // Runs of a single item are left out of both outputs and of the count.
        return stand_in::queue_single(d_temp_storage, temp_storage_bytes, stream,
                                      stand_in::run_lengths<InputIt, OffsetsOut, LengthsOut, RunsOut>, d_in, d_offsets_out, d_lengths_out,
                                      d_num_runs_out, (long long)num_items, true);
    }
};

// The selected items in order, then the others from the last one back.
struct DevicePartition : stand_in::picking<true> {};

// Each segment [begin_offsets[s], end_offsets[s]) sorted on its own, as
// DeviceRadixSort sorts; items outside every segment are not written.
struct DeviceSegmentedRadixSort {
    // num_items serves for the limit on the size; which items are sorted follows from the
    // segments' bounds alone.
    template <class Key, class BeginIt, class EndIt>
    static cudaError_t SortKeys(void* d_temp_storage, std::size_t& temp_storage_bytes, const Key* d_keys_in, Key* d_keys_out,
                                long long num_items, long long num_segments, BeginIt d_begin_offsets, EndIt d_end_offsets,
                                int begin_bit = 0, int end_bit = sizeof(Key) * 8, cudaStream_t stream = 0)
    {
        return sort(d_temp_storage, temp_storage_bytes, d_keys_in, d_keys_out, static_cast<const NullType*>(nullptr),
                    static_cast<NullType*>(nullptr), num_items, num_segments, d_begin_offsets, d_end_offsets, begin_bit, end_bit, false,
                    stream);
    }
    template <class Key, class BeginIt, class EndIt>
    static cudaError_t SortKeysDescending(void* d_temp_storage, std::size_t& temp_storage_bytes, const Key* d_keys_in, Key* d_keys_out,
                                          long long num_items, long long num_segments, BeginIt d_begin_offsets, EndIt d_end_offsets,
                                          int begin_bit = 0, int end_bit = sizeof(Key) * 8, cudaStream_t stream = 0)
    {
        // Each segment in descending order, with equal keys in their input order within the
        // segment.
        return sort(d_temp_storage, temp_storage_bytes, d_keys_in, d_keys_out, static_cast<const NullType*>(nullptr),
                    static_cast<NullType*>(nullptr), num_items, num_segments, d_begin_offsets, d_end_offsets, begin_bit, end_bit, true,
                    stream);
    }
    template <class Key, class Value, class BeginIt, class EndIt>
    static cudaError_t SortPairs(void* d_temp_storage, std::size_t& temp_storage_bytes, const Key* d_keys_in, Key* d_keys_out,
                                 const Value* d_values_in, Value* d_values_out, long long num_items, long long num_segments,
                                 BeginIt d_begin_offsets, EndIt d_end_offsets, int begin_bit = 0, int end_bit = sizeof(Key) * 8,
                                 cudaStream_t stream = 0)
    {
        // The values follow their keys inside each segment and do not cross its borders.
        return sort(d_temp_storage, temp_storage_bytes, d_keys_in, d_keys_out, d_values_in, d_values_out, num_items, num_segments,
                    d_begin_offsets, d_end_offsets, begin_bit, end_bit, false, stream);
    }
    template <class Key, class Value, class BeginIt, class EndIt>
    static cudaError_t SortPairsDescending(void* d_temp_storage, std::size_t& temp_storage_bytes, const Key* d_keys_in, Key* d_keys_out,
                                           const Value* d_values_in, Value* d_values_out, long long num_items, long long num_segments,
                                           BeginIt d_begin_offsets, EndIt d_end_offsets, int begin_bit = 0, int end_bit = sizeof(Key) * 8,
                                           cudaStream_t stream = 0)
    {
        return sort(d_temp_storage, temp_storage_bytes, d_keys_in, d_keys_out, d_values_in, d_values_out, num_items, num_segments,
                    d_begin_offsets, d_end_offsets, begin_bit, end_bit, true, stream);
    }

private:
    template <class Key, class Value, class BeginIt, class EndIt>
    static cudaError_t sort(void* d_temp_storage, std::size_t& temp_storage_bytes, const Key* keys_in, Key* keys_out, const Value* values_in,
                            Value* values_out, long long num_items, long long num_segments, BeginIt begins, EndIt ends, int begin_bit,
                            int end_bit, bool descending, cudaStream_t stream)
    {
        // Named in full, because an unqualified sort would find this struct's own member and call
        // itself.
        return stand_in::sort(d_temp_storage, temp_storage_bytes, keys_in, keys_out, values_in, values_out, num_items, num_segments, begins,
                              ends, begin_bit, end_bit, descending, stream);
    }
};

// Each segment sorted on its own, as DeviceSegmentedRadixSort sorts it over
// all the key's bits (so in radix order: -0 and +0 equal, NaNs by their
// bits); every form is stable, the Stable… ones as promised, the others as
// one valid order. Items outside every segment are not written; the
// double-buffer forms sort into the alternate buffers and select them.
struct DeviceSegmentedSort {
    // Takes no bit range: it passes 0 and the key's full width, and so compares whole keys.
    template <class Key, class BeginIt, class EndIt>
    static cudaError_t SortKeys(void* d_temp_storage, std::size_t& temp_storage_bytes, const Key* d_keys_in, Key* d_keys_out, long long num_items,
                              long long num_segments, BeginIt d_begin_offsets, EndIt d_end_offsets, cudaStream_t stream = 0)
    {
        return stand_in::sort(d_temp_storage, temp_storage_bytes, d_keys_in, d_keys_out, static_cast<const NullType*>(nullptr),
                              static_cast<NullType*>(nullptr), num_items, num_segments, d_begin_offsets, d_end_offsets, 0, int(sizeof(Key) * 8), false,
                              stream);
    }
    template <class Key, class BeginIt, class EndIt>
    static cudaError_t SortKeys(void* d_temp_storage, std::size_t& temp_storage_bytes, DoubleBuffer<Key>& d_keys, long long num_items,
                              long long num_segments, BeginIt d_begin_offsets, EndIt d_end_offsets, cudaStream_t stream = 0)
    {
        // The buffer forms share the private buffered, which flips the selectors after queueing.
        return buffered(d_temp_storage, temp_storage_bytes, d_keys, static_cast<DoubleBuffer<NullType>*>(nullptr), num_items, num_segments,
                        d_begin_offsets, d_end_offsets, false, stream);
    }
    template <class Key, class Value, class BeginIt, class EndIt>
    static cudaError_t SortPairs(void* d_temp_storage, std::size_t& temp_storage_bytes, const Key* d_keys_in, Key* d_keys_out,
                               const Value* d_values_in, Value* d_values_out, long long num_items, long long num_segments, BeginIt d_begin_offsets,
                               EndIt d_end_offsets, cudaStream_t stream = 0)
    {
        return stand_in::sort(d_temp_storage, temp_storage_bytes, d_keys_in, d_keys_out, d_values_in, d_values_out, num_items, num_segments,
                              d_begin_offsets, d_end_offsets, 0, int(sizeof(Key) * 8), false, stream);
    }
    template <class Key, class Value, class BeginIt, class EndIt>
    static cudaError_t SortPairs(void* d_temp_storage, std::size_t& temp_storage_bytes, DoubleBuffer<Key>& d_keys, DoubleBuffer<Value>& d_values,
                               long long num_items, long long num_segments, BeginIt d_begin_offsets, EndIt d_end_offsets, cudaStream_t stream = 0)
    {
        return buffered(d_temp_storage, temp_storage_bytes, d_keys, &d_values, num_items, num_segments, d_begin_offsets, d_end_offsets, false, stream);
    }
    template <class Key, class BeginIt, class EndIt>
    static cudaError_t SortKeysDescending(void* d_temp_storage, std::size_t& temp_storage_bytes, const Key* d_keys_in, Key* d_keys_out, long long num_items,
                              long long num_segments, BeginIt d_begin_offsets, EndIt d_end_offsets, cudaStream_t stream = 0)
    {
        // Differs from the ascending form in the descending flag alone.
        return stand_in::sort(d_temp_storage, temp_storage_bytes, d_keys_in, d_keys_out, static_cast<const NullType*>(nullptr),
                              static_cast<NullType*>(nullptr), num_items, num_segments, d_begin_offsets, d_end_offsets, 0, int(sizeof(Key) * 8), true,
                              stream);
    }
    template <class Key, class BeginIt, class EndIt>
    static cudaError_t SortKeysDescending(void* d_temp_storage, std::size_t& temp_storage_bytes, DoubleBuffer<Key>& d_keys, long long num_items,
                              long long num_segments, BeginIt d_begin_offsets, EndIt d_end_offsets, cudaStream_t stream = 0)
    {
        return buffered(d_temp_storage, temp_storage_bytes, d_keys, static_cast<DoubleBuffer<NullType>*>(nullptr), num_items, num_segments,
                        d_begin_offsets, d_end_offsets, true, stream);
    }
    template <class Key, class Value, class BeginIt, class EndIt>
    static cudaError_t SortPairsDescending(void* d_temp_storage, std::size_t& temp_storage_bytes, const Key* d_keys_in, Key* d_keys_out,
                               const Value* d_values_in, Value* d_values_out, long long num_items, long long num_segments, BeginIt d_begin_offsets,
                               EndIt d_end_offsets, cudaStream_t stream = 0)
    {
        return stand_in::sort(d_temp_storage, temp_storage_bytes, d_keys_in, d_keys_out, d_values_in, d_values_out, num_items, num_segments,
                              d_begin_offsets, d_end_offsets, 0, int(sizeof(Key) * 8), true, stream);
    }
    template <class Key, class Value, class BeginIt, class EndIt>
    static cudaError_t SortPairsDescending(void* d_temp_storage, std::size_t& temp_storage_bytes, DoubleBuffer<Key>& d_keys, DoubleBuffer<Value>& d_values,
                               long long num_items, long long num_segments, BeginIt d_begin_offsets, EndIt d_end_offsets, cudaStream_t stream = 0)
    {
        return buffered(d_temp_storage, temp_storage_bytes, d_keys, &d_values, num_items, num_segments, d_begin_offsets, d_end_offsets, true, stream);
    }
    template <class Key, class BeginIt, class EndIt>
    static cudaError_t StableSortKeys(void* d_temp_storage, std::size_t& temp_storage_bytes, const Key* d_keys_in, Key* d_keys_out, long long num_items,
                              long long num_segments, BeginIt d_begin_offsets, EndIt d_end_offsets, cudaStream_t stream = 0)
    {
        // Makes the same call as SortKeys, as the sort underneath is stable in any case.
        return stand_in::sort(d_temp_storage, temp_storage_bytes, d_keys_in, d_keys_out, static_cast<const NullType*>(nullptr),
                              static_cast<NullType*>(nullptr), num_items, num_segments, d_begin_offsets, d_end_offsets, 0, int(sizeof(Key) * 8), false,
                              stream);
    }
    template <class Key, class BeginIt, class EndIt>
    static cudaError_t StableSortKeys(void* d_temp_storage, std::size_t& temp_storage_bytes, DoubleBuffer<Key>& d_keys, long long num_items,
                              long long num_segments, BeginIt d_begin_offsets, EndIt d_end_offsets, cudaStream_t stream = 0)
    {
        return buffered(d_temp_storage, temp_storage_bytes, d_keys, static_cast<DoubleBuffer<NullType>*>(nullptr), num_items, num_segments,
                        d_begin_offsets, d_end_offsets, false, stream);
    }
    template <class Key, class Value, class BeginIt, class EndIt>
    static cudaError_t StableSortPairs(void* d_temp_storage, std::size_t& temp_storage_bytes, const Key* d_keys_in, Key* d_keys_out,
                               const Value* d_values_in, Value* d_values_out, long long num_items, long long num_segments, BeginIt d_begin_offsets,
                               EndIt d_end_offsets, cudaStream_t stream = 0)
    {
        return stand_in::sort(d_temp_storage, temp_storage_bytes, d_keys_in, d_keys_out, d_values_in, d_values_out, num_items, num_segments,
                              d_begin_offsets, d_end_offsets, 0, int(sizeof(Key) * 8), false, stream);
    }
    template <class Key, class Value, class BeginIt, class EndIt>
    static cudaError_t StableSortPairs(void* d_temp_storage, std::size_t& temp_storage_bytes, DoubleBuffer<Key>& d_keys, DoubleBuffer<Value>& d_values,
                               long long num_items, long long num_segments, BeginIt d_begin_offsets, EndIt d_end_offsets, cudaStream_t stream = 0)
    {
        return buffered(d_temp_storage, temp_storage_bytes, d_keys, &d_values, num_items, num_segments, d_begin_offsets, d_end_offsets, false, stream);
    }
    template <class Key, class BeginIt, class EndIt>
    static cudaError_t StableSortKeysDescending(void* d_temp_storage, std::size_t& temp_storage_bytes, const Key* d_keys_in, Key* d_keys_out, long long num_items,
                              long long num_segments, BeginIt d_begin_offsets, EndIt d_end_offsets, cudaStream_t stream = 0)
    {
        return stand_in::sort(d_temp_storage, temp_storage_bytes, d_keys_in, d_keys_out, static_cast<const NullType*>(nullptr),
                              static_cast<NullType*>(nullptr), num_items, num_segments, d_begin_offsets, d_end_offsets, 0, int(sizeof(Key) * 8), true,
                              stream);
    }
    template <class Key, class BeginIt, class EndIt>
    static cudaError_t StableSortKeysDescending(void* d_temp_storage, std::size_t& temp_storage_bytes, DoubleBuffer<Key>& d_keys, long long num_items,
                              long long num_segments, BeginIt d_begin_offsets, EndIt d_end_offsets, cudaStream_t stream = 0)
    {
        // The stable descending form with buffers: equal keys keep their input order here too.
        return buffered(d_temp_storage, temp_storage_bytes, d_keys, static_cast<DoubleBuffer<NullType>*>(nullptr), num_items, num_segments,
                        d_begin_offsets, d_end_offsets, true, stream);
    }
    template <class Key, class Value, class BeginIt, class EndIt>
    static cudaError_t StableSortPairsDescending(void* d_temp_storage, std::size_t& temp_storage_bytes, const Key* d_keys_in, Key* d_keys_out,
                               const Value* d_values_in, Value* d_values_out, long long num_items, long long num_segments, BeginIt d_begin_offsets,
                               EndIt d_end_offsets, cudaStream_t stream = 0)
    {
        return stand_in::sort(d_temp_storage, temp_storage_bytes, d_keys_in, d_keys_out, d_values_in, d_values_out, num_items, num_segments,
                              d_begin_offsets, d_end_offsets, 0, int(sizeof(Key) * 8), true, stream);
    }
    template <class Key, class Value, class BeginIt, class EndIt>
    static cudaError_t StableSortPairsDescending(void* d_temp_storage, std::size_t& temp_storage_bytes, DoubleBuffer<Key>& d_keys, DoubleBuffer<Value>& d_values,
                               long long num_items, long long num_segments, BeginIt d_begin_offsets, EndIt d_end_offsets, cudaStream_t stream = 0)
    {
        return buffered(d_temp_storage, temp_storage_bytes, d_keys, &d_values, num_items, num_segments, d_begin_offsets, d_end_offsets, true, stream);
    }

private:
    // The counterpart of DeviceRadixSort's buffered for segments, always over the key's full
    // width.
    template <class Key, class Value, class BeginIt, class EndIt>
    static cudaError_t buffered(void* d_temp_storage, std::size_t& temp_storage_bytes, DoubleBuffer<Key>& keys, DoubleBuffer<Value>* values,
                                long long num_items, long long num_segments, BeginIt begins, EndIt ends, bool descending, cudaStream_t stream)
    {
        const cudaError_t status = stand_in::sort(d_temp_storage, temp_storage_bytes, keys.Current(), keys.Alternate(),
                                                  values ? values->Current() : nullptr, values ? values->Alternate() : nullptr, num_items,
                                                  num_segments, begins, ends, 0, int(sizeof(Key) * 8), descending, stream);
        // The same conditions for the flip as there: a real call, queued without error, on at
        // least one item. Places outside every segment are not copied over, so after the flip
        // Current() shows in them what the alternate buffer held before.
        if (status == cudaSuccess && d_temp_storage != nullptr && num_items > 0) {
            keys.selector ^= 1;
            if (values != nullptr) values->selector ^= 1;
        }
        return status;
    }
};

namespace stand_in {

// Copies everything out, finds the order on the copies and writes back, so the output may be the
// input. The keys may have any copyable type, as nothing but the comparison looks at them.
template <class KeyIn, class ValueIn, class KeyOut, class ValueOut, class Compare>
__global__ void merge_sort_items(KeyIn keys_in, ValueIn values_in, KeyOut keys_out, ValueOut values_out, long long n, Compare less)
{
    using Key = std::decay_t<decltype(keys_in[0])>;
    // A negative count becomes an empty vector instead of a huge size.
    std::vector<Key> keys(std::size_t(n > 0 ? n : 0));
    for (long long i = 0; i < n; ++i) keys[std::size_t(i)] = keys_in[i];
    std::vector<std::uint32_t> order;
    stable_order(keys.size(), [&](std::uint32_t a, std::uint32_t b) { return bool(less(keys[a], keys[b])); }, order);
    // Decided at compile time, because a null pointer type cannot be indexed and the branch would
    // not compile for a sort of keys alone.
    if constexpr (!std::is_same<ValueIn, std::nullptr_t>::value) {
        using Value = std::decay_t<decltype(values_in[0])>;
        std::vector<Value> values(keys.size());
        for (long long i = 0; i < n; ++i) values[std::size_t(i)] = values_in[i];
        // The values are read through their own copy and written by the keys' order; the order's
        // indices refer to the input positions.
        for (long long i = 0; i < n; ++i) values_out[i] = values[order[std::size_t(i)]];
    }
    for (long long i = 0; i < n; ++i) keys_out[i] = keys[order[std::size_t(i)]];
}

template <class It, class Op>
__global__ void for_each_items(It first, long long n, Op op)
{
    // Passes what first[i] gives, which for a pointer is a reference to the item, so op may change
    // the data. Any result of op is dropped.
    for (long long i = 0; i < n; ++i) op(first[i]);
}
template <class It, class Op>
__global__ void for_each_copies(It first, long long n, Op op)
{
    for (long long i = 0; i < n; ++i) {
        // A copy of its own for each call, so what op does to it does not reach the sequence.
        auto item = first[i];
        op(item);
    }
}
template <class Shape, class Op>
__global__ void bulk_indices(Shape shape, Op op)
{
    // The index has the type of the shape, so op sees the type the caller chose. A shape of zero
    // or less makes no calls.
    for (Shape i = 0; i < shape; ++i) op(i);
}

}  // namespace stand_in

// out[i] = op(in[i]) or op(in0[i], in1[i], ...), in chunks on the pool; no
// temporary storage.
struct DeviceTransform {
    // Takes the inputs as a tuple so that any number of sequences may be combined; each has to
    // hold at least num_items items.
    template <class... Ins, class Out, class NumItems, class Op>
    static cudaError_t Transform(std::tuple<Ins...> inputs, Out output, NumItems num_items, Op transform_op, cudaStream_t stream = 0)
    {
        const long long n = (long long)num_items;
        // Nothing is queued for an empty transform, since there is no result to write.
        if (n <= 0) return cudaSuccess;
        // Spreads the tuple into separate kernel arguments. The lambda calls queue before it
        // returns, so its captures by reference are used only while they are valid.
        return std::apply(
            [&](Ins... in) { return stand_in::queue(stand_in::transform_chunks<Out, Op, Ins...>, stand_in::chunks(n), stream, output, n, transform_op, in...); },
            inputs);
    }
    template <class In, class Out, class NumItems, class Op>
    static cudaError_t Transform(In input, Out output, NumItems num_items, Op transform_op, cudaStream_t stream = 0)
    {
        // Wraps the single input in a tuple of one, so that both forms share the code above.
        return Transform(std::tuple<In>(input), output, num_items, transform_op, stream);
    }
};

// Stable merge sorts by a comparison, whatever the keys' type, on one host
// thread: in place, or from one buffer into another (…Copy).
struct DeviceMergeSort {
    // Null in place of the values picks the kernel without them at compile time. The comparison is
    // copied into the task and has to be a strict ordering.
    template <class KeyIt, class Compare, class NumItems>
    static cudaError_t SortKeys(void* d_temp_storage, std::size_t& temp_storage_bytes, KeyIt d_keys, NumItems num_items, Compare compare_op,
                                cudaStream_t stream = 0)
    {
        return stand_in::queue_single(d_temp_storage, temp_storage_bytes, stream,
                                      stand_in::merge_sort_items<KeyIt, std::nullptr_t, KeyIt, std::nullptr_t, Compare>, d_keys, nullptr,
                                      d_keys, nullptr, (long long)num_items, compare_op);
    }
    template <class KeyIt, class ValueIt, class Compare, class NumItems>
    static cudaError_t SortPairs(void* d_temp_storage, std::size_t& temp_storage_bytes, KeyIt d_keys, ValueIt d_items, NumItems num_items,
                                 Compare compare_op, cudaStream_t stream = 0)
    {
        // The same iterators go in as input and output, which the kernel's copies allow.
        return stand_in::queue_single(d_temp_storage, temp_storage_bytes, stream,
                                      stand_in::merge_sort_items<KeyIt, ValueIt, KeyIt, ValueIt, Compare>, d_keys, d_items, d_keys, d_items,
                                      (long long)num_items, compare_op);
    }
    template <class KeyIn, class KeyOut, class Compare, class NumItems>
    static cudaError_t SortKeysCopy(void* d_temp_storage, std::size_t& temp_storage_bytes, KeyIn d_input_keys, KeyOut d_output_keys,
                                    NumItems num_items, Compare compare_op, cudaStream_t stream = 0)
    {
        // The input keys are only read, so they are left as they were if the output is elsewhere.
        return stand_in::queue_single(d_temp_storage, temp_storage_bytes, stream,
                                      stand_in::merge_sort_items<KeyIn, std::nullptr_t, KeyOut, std::nullptr_t, Compare>, d_input_keys,
                                      nullptr, d_output_keys, nullptr, (long long)num_items, compare_op);
    }
    template <class KeyIn, class ValueIn, class KeyOut, class ValueOut, class Compare, class NumItems>
    static cudaError_t SortPairsCopy(void* d_temp_storage, std::size_t& temp_storage_bytes, KeyIn d_input_keys, ValueIn d_input_items,
                                     KeyOut d_output_keys, ValueOut d_output_items, NumItems num_items, Compare compare_op,
                                     cudaStream_t stream = 0)
    {
        // Keys and values may each go to an iterator of another type, and are converted as they
        // are assigned.
        return stand_in::queue_single(d_temp_storage, temp_storage_bytes, stream,
                                      stand_in::merge_sort_items<KeyIn, ValueIn, KeyOut, ValueOut, Compare>, d_input_keys, d_input_items,
                                      d_output_keys, d_output_items, (long long)num_items, compare_op);
    }
    template <class... Args>
    static cudaError_t StableSortKeys(Args&&... args)
    {
        // The sort is stable already, so the arguments are passed on unchanged, default stream
        // included.
        return SortKeys(std::forward<Args>(args)...);
    }
    template <class... Args>
    static cudaError_t StableSortPairs(Args&&... args)
    {
        // As for the keys: the same stable sort under the name that promises it.
        return SortPairs(std::forward<Args>(args)...);
    }
};

// Calls op on every item (a reference to it, or a copy for the …Copy
// forms) or on every index below the shape, on one host thread; there is no
// temporary storage.
struct DeviceFor {
    // Calls op one item after another in order, within a single block. Returns once the work is
    // queued, so the items have to stay valid until the stream has run it.
    template <class It, class NumItems, class Op>
    static cudaError_t ForEachN(It first, NumItems num_items, Op op, cudaStream_t stream = 0)
    {
        return stand_in::queue(stand_in::for_each_items<It, Op>, 1, stream, first, (long long)num_items, op);
    }
    template <class It, class Op>
    static cudaError_t ForEach(It first, It last, Op op, cudaStream_t stream = 0)
    {
        // Needs iterators that can be subtracted; an empty or reversed range gives a count for
        // which op is not called.
        return ForEachN(first, (long long)(last - first), op, stream);
    }
    template <class It, class NumItems, class Op>
    static cudaError_t ForEachCopyN(It first, NumItems num_items, Op op, cudaStream_t stream = 0)
    {
        // The kernel that copies each item first, for an op that takes it by value or must not
        // alter the sequence.
        return stand_in::queue(stand_in::for_each_copies<It, Op>, 1, stream, first, (long long)num_items, op);
    }
    template <class It, class Op>
    static cudaError_t ForEachCopy(It first, It last, Op op, cudaStream_t stream = 0)
    {
        return ForEachCopyN(first, (long long)(last - first), op, stream);
    }
    template <class Shape, class Op>
    static cudaError_t Bulk(Shape shape, Op op, cudaStream_t stream = 0)
    {
        // The shape is also the type of the loop's index, which has to count in whole steps.
        static_assert(std::is_integral<Shape>::value, "DeviceFor::Bulk takes an integral shape");
        // One block runs all the indices in turn. A shape of zero still queues the kernel, which
        // then makes no calls.
        return stand_in::queue(stand_in::bulk_indices<Shape, Op>, 1, stream, shape, op);
    }
};

}  // namespace cub
