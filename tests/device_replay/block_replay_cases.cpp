// Runs the block-kernel tests' kernels on the cpu backend and prints, for
// each launch, the buffers before and after it: test_replay.py then runs
// nvcc's code for the same launches, whole blocks at a time, and compares
// every byte. The kernels are named by their symbols, which the PTX shares.
#include "atomic_kernels.hpp"
#include "barrier_kernels.hpp"
#include "block_kernels.hpp"
#include "buffer_kernels.hpp"
#include "coalesced_kernels.hpp"
#include "grid_kernels.hpp"
#include "half_kernels.hpp"
#include "tile_kernels.hpp"

#include <daziduza2/launch.hpp>
#include <daziduza2/runtime.hpp>

#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Standard output carries the launch lines, so the message goes to standard error. The exit status
// of 1 ends the run at the first failed call, and the lines already printed stay valid on their
// own.
[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "block_replay_cases: %s\n", what.c_str());
    std::exit(1);
}

// Every runtime call with a status goes through here. The label says which call failed, or which
// kernel, when replay_launch passes the symbol's name.
void check(cudaError_t e, const char* what)
{
    if (e != cudaSuccess) fail(std::string(what) + ": " + cudaGetErrorString(e));
}

// A device buffer of words, printed as its kind and its words before and after.
template <class T>
struct buffer {
    // words() copies each element into a 64-bit integer, so a wider element would overrun it. The
    // size also becomes the bit count in the token's kind.
    static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8, "words of 1, 2, 4 or 8 bytes");
    // The host's copy of the contents before the launch. It also fixes the length: arg() allocates
    // this many words and token() reads back as many.
    std::vector<T> before;
    bool compare = true;         // false: the launch leaves an order of its own
    std::vector<bool> any = {};  // words whose contents are not promised (padding)
    std::string kind = {};       // the words' kind when not their type's (16-bit floats: f16, bf16)
    // Null until arg() allocates it, and released by token(). Each launch therefore calls arg()
    // once, then token() once.
    T* device = nullptr;

    // Allocates the device copy and uploads the starting words. The pointer is kept in this
    // object, so token() has to be called on the same object and not on another copy of it.
    T* arg()
    {
        check(cudaMalloc(&device, before.size() * sizeof(T)), "cudaMalloc");
        check(cudaMemcpy(device, before.data(), before.size() * sizeof(T), cudaMemcpyHostToDevice), "cudaMemcpy");
        return device;
    }

    // Reads the words back, frees the device memory and builds "kind:before:after". The launch
    // must have finished first, and a second call would use a freed pointer, because the method is
    // const and leaves it set.
    std::string token() const
    {
        std::vector<T> after(before.size());
        check(cudaMemcpy(after.data(), device, after.size() * sizeof(T), cudaMemcpyDeviceToHost), "cudaMemcpy");
        check(cudaFree(device), "cudaFree");
        // Floating-point words are compared as such: NaN payloads are not promised.
        const std::string own = (std::is_floating_point<T>::value ? "f" : "b") + std::to_string(8 * sizeof(T));
        // The starting words are printed without the mask, padding included, since a replay has to
        // begin from the same bytes. A buffer<int> holding 3 and -1 begins "b32:3,ffffffff:".
        std::string t = (kind.empty() ? own : kind) + ":" + words(before, {}) + ":";
        // A star stands for the whole result when its order is not fixed; otherwise only the words
        // marked in the mask are left open.
        return t + (compare ? words(after, any) : "*");
    }

    // Prints the raw bits of each element in hexadecimal, separated by commas; an empty vector
    // gives an empty string. Working on bits keeps -0.0 apart from 0.0, which a decimal or numeric
    // form could lose.
    static std::string words(const std::vector<T>& v, const std::vector<bool>& any)
    {
        std::string s;
        char hex[24];
        for (std::size_t i = 0; i < v.size(); ++i) {
            // Cleared for each element because a narrow one fills only its own bytes. An int of -1
            // thus prints as ffffffff, without sign extension to 64 bits.
            std::uint64_t bits = 0;
            std::memcpy(&bits, &v[i], sizeof(T));
            std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(bits));
            // The mask may be shorter than the data, and words past its end count as compared.
            // This is why an empty mask means that everything is compared.
            s += (i ? "," : "") + (i < any.size() && any[i] ? std::string("?") : std::string(hex));
        }
        return s;
    }
};

// A buffer of words that the kernel takes as other elements.
template <class Element, class T>
struct viewed_as {
    buffer<T> words;
    // Only the pointer's type changes. The upload and the printing stay in words, so a struct with
    // padding or mixed members can be masked word by word.
    Element* arg() { return reinterpret_cast<Element*>(words.arg()); }
    std::string token() const { return words.token(); }
};

// A kernel argument passed by value.
template <class T>
struct value {
    static_assert(std::is_integral<T>::value && sizeof(T) <= 8, "an integer or bool");
    T v;
    T arg() const { return v; }
    // The leading "=" sets a value apart from a buffer, and there is no state after the launch to
    // report. value<int>{300} prints as "=b32:12c".
    std::string token() const
    {
        char hex[24];
        std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(v));
        return "=b" + std::to_string(sizeof(T) == 1 ? 8 : 8 * sizeof(T)) + ":" + hex;
    }
};

// A launch: its grid, its blocks, its dynamic shared memory, whether it is
// cooperative (every block resident at once), and whether its threads spin
// on each other (the replay then runs them a few instructions at a turn).
struct launch_shape {
    // The cases below fill this struct by position, so the order of the fields matters: grid,
    // block, shared bytes, cooperative, spins.
    dim3 grid, block;
    std::size_t shared = 0;
    bool cooperative = false;
    bool spins = false;
};

// Uploads the arguments, launches, waits, then prints one line with the symbol, the shape and a
// token for each argument. The wrappers are taken by value, so every launch allocates its own
// device memory and a caller can pass the same buffer to several launches.
template <class... Params, class... Args>
void replay_launch(void (*kernel)(Params...), const launch_shape& shape, Args... args)
{
    Dl_info info{};
    // dladdr finds names among the dynamic symbols, so the executable has to export its kernels.
    // Without a name the line could not be matched to the PTX.
    if (!dladdr(reinterpret_cast<void*>(kernel), &info) || !info.dli_sname) fail("a kernel without a symbol");
    // Lives on the stack while config.attrs points at it, so it has to stay in scope until the
    // launch call has returned.
    cudaLaunchAttribute cooperative{};
    cooperative.id = cudaLaunchAttributeCooperative;
    cooperative.val.cooperative = 1;
    cudaLaunchConfig_t config{};
    config.gridDim = shape.grid;
    config.blockDim = shape.block;
    config.dynamicSmemBytes = shape.shared;
    // The pointer and the count below must agree: one attribute for a cooperative launch, null and
    // zero for any other.
    config.attrs = shape.cooperative ? &cooperative : nullptr;
    config.numAttrs = shape.cooperative ? 1 : 0;
    // Each wrapper turns into what the kernel takes, a device pointer or a plain value. The order
    // in which the arg() calls run does not matter, as each touches only its own wrapper.
    davorav::launch(kernel, config, args.arg()...);
    // Has to come before the tokens are made, as they read the buffers and free them. An error in
    // the launch that surfaces here is reported under the kernel's name.
    check(cudaDeviceSynchronize(), info.dli_sname);
    const dim3 grid = shape.grid, block = shape.block;
    // The first tree_sum_kf launch has 32 threads a block and (300 + 31) / 32 = 10 blocks, so it
    // prints grid=10x1x1,block=32x1x1,shared=128. The optional flags appear only when set.
    std::string line = std::string(info.dli_sname) + " exact @grid=" + std::to_string(grid.x) + "x" + std::to_string(grid.y) + "x" +
                       std::to_string(grid.z) + ",block=" + std::to_string(block.x) + "x" + std::to_string(block.y) + "x" +
                       std::to_string(block.z) + ",shared=" + std::to_string(shape.shared) +
                       (shape.cooperative ? ",cooperative=1" : "") + (shape.spins ? ",preempt=1" : "");
    // A braced list is evaluated from left to right, so the tokens follow the kernel's parameter
    // order. An empty list would not compile here, so a kernel needs at least one argument.
    for (const std::string& t : {args.token()...}) line += " " + t;
    std::printf("%s\n", line.c_str());
}

// Shorthand for the launches that are neither cooperative nor spinning; those two flags keep their
// defaults.
template <class... Params, class... Args>
void replay_case(void (*kernel)(Params...), dim3 grid, dim3 block, std::size_t shared, Args... args)
{
    replay_launch(kernel, launch_shape{grid, block, shared}, args...);
}

// Output buffers mostly start from a value such as -1 or -7, so that a slot the kernel leaves
// alone shows in the line as that value.
template <class T>
buffer<T> filled(std::size_t n, T v)
{
    return buffer<T>{std::vector<T>(n, v)};
}

// A repeatable pattern within off to off + mod - 1 for a non-negative mul. ints(300, 37, 101, -50)
// stays within -50 to 50; element 3 is 111 % 101 - 50 = -40.
std::vector<int> ints(int n, int mul, int mod, int off)
{
    std::vector<int> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) v[std::size_t(i)] = (i * mul) % mod + off;
    return v;
}

}  // namespace

// Runs the launches one after another, each with fresh device buffers. Inputs come from fixed
// formulas, so they are the same on each run. Nothing is judged here: a zero exit says that every
// launch ran and was printed, not that its results are right.
int main()
{
    using namespace dztest;
    // Barriers, shared memory and warp functions.
    for (unsigned threads : {32u, 256u})
        replay_case(tree_sum_kf, dim3((300 + threads - 1) / threads), dim3(threads), threads * sizeof(int),
                    buffer<int>{ints(300, 37, 101, -50)}, filled<int>(10, -1), value<int>{300});
    std::vector<unsigned char> bytes(3000);
    // The product is formed before the shift, and the cast keeps the low eight bits of the result.
    // Byte 1 is 2654435761 >> 13 = 324027, which leaves 187.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = (unsigned char)(i * 2654435761u >> 13);
    replay_case(histogram_kf, dim3(4), dim3(128), 0, buffer<unsigned char>{bytes}, value<int>{3000}, filled<unsigned>(256, 0u));
    replay_case(votes_kf, dim3(2), dim3(64), 0, filled<int>(16, -1));
    replay_case(indices_across_barriers_kf, dim3(2), dim3(20, 3), 0, filled<unsigned>(2 * 4 * 2 * 60, 0u), value<unsigned>{4});
    std::vector<float> matrix(40 * 70);
    // Quarters are exact in a float and no two elements are equal, so an element that lands in the
    // wrong place shows up as a different word.
    for (std::size_t i = 0; i < matrix.size(); ++i) matrix[i] = float(i) * 0.25f;
    replay_case(transpose_kf, dim3(3, 2), dim3(kTile, 8), 0, buffer<float>{matrix},
                filled<float>(40 * 70, 0.0f), value<int>{40}, value<int>{70});
    {
        std::vector<double> a(20 * 20), b(20 * 20);
        for (int i = 0; i < 400; ++i) {
            // Integers: nvcc contracts the product's additions into fused
            // multiply-adds and the host compiler does not, which only
            // exact sums hide.
            a[std::size_t(i)] = double((i * 7) % 11 - 5);
            // The factors lie within -5 to 5 and -6 to 6, so a sum of 20 products stays within 600
            // either way, far inside what a double holds exactly.
            b[std::size_t(i)] = double((i * 5) % 13 - 6);
        }
        replay_case(matmul_kf, dim3(2, 2), dim3(kMatTile, kMatTile), 0, buffer<double>{a}, buffer<double>{b},
                    filled<double>(400, 0.0), value<int>{20});
    }
    replay_case(warp_sum_kf<int>, dim3(2), dim3(256), 0, buffer<int>{ints(400, 1, 17, -8)}, value<int>{400}, filled<int>(1, 0));
    {
        std::vector<int> i{0, 0, -5, 0, 0, -1, 0};
        buffer<unsigned> u{{0, 0, 0, 0}};
        u.any = {false, false, false, true};  // the first block to come sets it
        replay_case(atomics_kf, dim3(3), dim3(64), 0, buffer<int>{i}, u, buffer<unsigned long long>{{0, 0}}, filled<float>(1, 0.0f),
                    filled<double>(1, 0.0), filled<int>(3, 0));
    }
    {
        const float tiny = 1.4e-45f, smallest = 1.17549435e-38f;
        // Sixteen values give 256 ordered pairs, as many as the block has threads. They lie around
        // the subnormal range: adding the 1.5 and -1.25 multiples gives a quarter of the smallest
        // normal, a subnormal result from two normal inputs.
        const std::vector<float> edges = {0.0f, -0.0f, tiny, -tiny, smallest, -smallest, 1.0e-38f, smallest * 1.5f, -smallest * 1.25f,
                                          1.0f, -1.0f, 3.0e38f, HUGE_VALF, -HUGE_VALF, NAN, 0.1f};
        std::vector<float> a, b;
        for (float x : edges)
            for (float y : edges) a.push_back(x), b.push_back(y);
        replay_case(atomic_pairs_kf, dim3(1), dim3(256), 0, buffer<float>{a}, buffer<float>{b},
                    filled<float>(a.size() * kAtomicPairOutputs, 7.0f), value<int>{int(a.size())});
    }
    replay_case(compact_kf, dim3(1), dim3(kCompactThreads), 0, buffer<int>{ints(200, 13, 29, -10)}, value<int>{200},
                filled<int>(200, 0), filled<int>(1, 0), value<int>{0});

    // Tiles of a block.
    replay_case(tile_collectives_kf<2>, dim3(3), dim3(16, 6), 0, filled<int>(3 * 96 * kTileOutputs, -7));
    replay_case(tile_collectives_kf<4>, dim3(3), dim3(16, 6), 0, filled<int>(3 * 96 * kTileOutputs, -7));
    replay_case(tile_collectives_kf<8>, dim3(3), dim3(16, 6), 0, filled<int>(3 * 96 * kTileOutputs, -7));
    replay_case(tile_collectives_kf<16>, dim3(3), dim3(16, 6), 0, filled<int>(3 * 96 * kTileOutputs, -7));
    replay_case(tile_collectives_kf<32>, dim3(3), dim3(16, 6), 0, filled<int>(3 * 96 * kTileOutputs, -7));
    // 44 threads are a full warp and one of 12, which still divides into three whole tiles of 4.
    // The next case does the same with 40 threads and a last warp of 8.
    replay_case(tile_collectives_kf<4>, dim3(3), dim3(4, 11), 0, filled<int>(3 * 44 * kTileOutputs, -7));
    replay_case(tile_collectives_kf<8>, dim3(3), dim3(8, 5), 0, filled<int>(3 * 40 * kTileOutputs, -7));
    replay_case(group_api_kf, dim3(2), dim3(16, 6), 0, filled<int>(2 * 96 * kGroupApiOutputs, -7));
    replay_case(divergent_tiles_kf, dim3(2), dim3(128), 0, filled<int>(256, -1));
    replay_case(tiles_then_warp_kf, dim3(1), dim3(64), 0, filled<int>(64, -1));
    {
        std::vector<int> values(2 * 96);
        // The cast keeps the low 32 bits of the product, so the values spread over both signs:
        // element 1 is -1640531535.
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = int(i * 2654435761u);
        replay_case(copies_kf, dim3(2), dim3(96), 0, buffer<int>{values}, filled<int>(2 * 96, 0));
    }
    {
        std::vector<float> values(32);
        // Near 1.0e8 neighbouring floats are 8 apart, so adding a small term there rounds it away
        // or up. The sum's bits depend on the order of the additions, which both sides therefore
        // have to share.
        for (int l = 0; l < 32; ++l) values[std::size_t(l)] = (l % 5 == 0 ? 1.0e8f : 1.0f) * float(l % 3 - 1) + 0.37f * float(l);
        replay_case(float_tile_sum_kf, dim3(1), dim3(32), 0, buffer<float>{values}, filled<float>(32, 0.0f));
    }
    replay_case(dynamic_tile_kf, dim3(1), dim3(64), 0, filled<int>(128, -1));
    {
        static_assert(sizeof(trio) == 24, "two doubles and an int, padded");
        // Two trios for each of the 64 threads, at six 32-bit words a trio. The words are compared
        // one by one, so the padding can be left out without losing the members beside it.
        buffer<std::uint32_t> out = filled<std::uint32_t>(2 * 64 * 6, 0u);
        out.any.assign(out.before.size(), false);
        for (std::size_t i = 5; i < out.any.size(); i += 6) out.any[i] = true;  // the padding after c
        replay_case(wide_tile_shuffles_kf, dim3(1), dim3(64), 0, viewed_as<trio, std::uint32_t>{out});
    }

    // The buffer drivers' loops over whole launches, whose cpu-backend form
    // reads and writes rows and streams; grids with and without a tail.
    for (const launch_shape& shape : {launch_shape{dim3(4), dim3(32)}, launch_shape{dim3(3), dim3(64)}}) {
        // Neither count is a multiple of its thread count: 1000 over 128 threads leaves 104, and
        // 4103 over 192 leaves 71. Any grid that is not 4 wide gets the larger count, so a new
        // shape should be checked against this choice.
        const int n = shape.grid.x == 4 ? 1000 : 4096 + 7;
        const unsigned threads = shape.grid.x * shape.block.x;
        const std::size_t size = static_cast<std::size_t>(n);
        std::vector<float> data(size), bounded(size);
        std::vector<double> data_d(size);
        for (int i = 0; i < n; ++i) {
            // The int is converted to unsigned, so the product wraps at 32 bits instead of
            // overflowing. The result runs from -300 to about 700; element 1 is about 127.8.
            data[std::size_t(i)] = float((i * 2654435761u) % 1000003) * 1.0e-3f - 300.0f;
            data_d[std::size_t(i)] = double(data[std::size_t(i)]) * 1.0000001;
            // Only the minmax launch gets these. NaNs sit at 5, 102 and so on, negative zeros at
            // 3, 92 and so on, and the NaN wins where both rules match.
            bounded[std::size_t(i)] = i % 97 == 5 ? NAN : i % 89 == 3 ? -0.0f : data[std::size_t(i)];
        }
        std::vector<int> seeds32(threads);
        std::vector<long> seeds64(threads);
        // Setting the low bit after the mask makes every 32-bit seed positive and odd, hence never
        // zero: thread 0 gets 1. The 64-bit seeds start at 17 and are distinct for each thread.
        for (unsigned g = 0; g < threads; ++g) seeds32[g] = int(g * 2654435761u & 0x7fffffffu) | 1, seeds64[g] = long(g * 40503u + 17u);
        // These kernels take the count through a pointer, so it travels as a buffer of one word.
        // Sharing it is fine, as each launch uploads its own copy.
        const buffer<int> count{{n}};
        replay_launch(replay_dbuff_setall, shape, filled<float>(size, -7.0f), count, buffer<float>{{2.5f}});
        replay_launch(replay_dbuff_sum, shape, buffer<float>{data}, count, filled<float>(threads, -7.0f));
        replay_launch(replay_dbuff_sum_double, shape, buffer<double>{data_d}, count, filled<double>(threads, -7.0));
        replay_launch(replay_dbuff_minmax, shape, buffer<float>{bounded}, count, filled<float>(threads, -7.0f),
                      filled<float>(threads, -7.0f));
        // The seeds are an ordinary buffer, so the state each thread leaves behind is compared
        // along with the numbers drawn.
        replay_launch(replay_dbuff_rand_dpr32, shape, filled<float>(size, -7.0f), count, buffer<int>{seeds32});
        replay_launch(replay_dbuff_rand_dpr64, shape, filled<float>(size, -7.0f), count, buffer<long>{seeds64});
    }

    // Every half and bfloat16 operation on every pair of edge values:
    // zeros, subnormals, the smallest normal, ones, the largest values,
    // infinities, NaNs (one signalling) and two ordinary values.
    const struct {
        // Both instantiations take raw 16-bit patterns and so have the same type, which lets one
        // table and one loop serve the two formats.
        void (*kernel)(const unsigned short*, const unsigned short*, unsigned short*, int);
        const char* kind;  // compared as such: NaN payloads are not promised
        std::vector<unsigned short> edges;
    } sixteen_bit[] = {
        {pairs_kf<__half, __half2>, "f16", {0x0000, 0x8000, 0x0001, 0x8001, 0x03ff, 0x0400, 0x8400, 0x3c00, 0xbc00, 0x7bff,
                                            0xfbff, 0x7c00, 0xfc00, 0x7e00, 0xfe00, 0x7c01, 0x2e66, 0x4200}},
        {pairs_kf<__nv_bfloat16, __nv_bfloat162>, "bf16", {0x0000, 0x8000, 0x0001, 0x8001, 0x007f, 0x0080, 0x8080, 0x3f80,
                                                           0xbf80, 0x7f7f, 0xff7f, 0x7f80, 0xff80, 0x7fc0, 0xffc0, 0x7f81,
                                                           0x3dcd, 0x4040}},
    };
    for (const auto& format : sixteen_bit) {
        std::vector<unsigned short> a, b;
        // Eighteen values give 324 pairs for the 384 threads launched below, so 60 threads have no
        // pair; the kernel is handed the pair count as its last argument.
        for (unsigned short x : format.edges)
            for (unsigned short y : format.edges) a.push_back(x), b.push_back(y);
        buffer<unsigned short> out = filled<unsigned short>(a.size() * kHalfPairOutputs, 0x1234);
        // Set on the output alone. The words are unsigned short, so without it they would be
        // labelled b16 and NaNs compared bit for bit, as the inputs still are.
        out.kind = format.kind;
        replay_case(format.kernel, dim3(3), dim3(128), 0, buffer<unsigned short>{a}, buffer<unsigned short>{b}, out,
                    value<int>{int(a.size())});
    }

    // libcu++'s atomic references of every scope.
    {
        std::vector<int> values(2000);
        // 7919 is odd, so each run of 256 elements holds every value from 0 to 255 once. In 2000
        // elements, 208 values occur eight times and the other 48 seven times.
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = int(i * 7919 % 256);
        static_assert(sizeof(extremes) == 40, "ints, floats, a double, bits and a count");
        const extremes start{1 << 30, -(1 << 30), 1e30f, -1e30f, 0.0, 0u, 0};
        buffer<std::uint32_t> e{std::vector<std::uint32_t>(10)};
        // Ten words are exactly the 40 bytes asserted above. Copying the struct's bytes gives the
        // buffer the layout that the kernel reads through the extremes pointer.
        std::memcpy(e.before.data(), &start, sizeof start);
        e.any.assign(10, false);
        e.any[7] = true;  // the padding after bits
        replay_case(atomic_refs_kf, dim3(3), dim3(64), 0, buffer<int>{values}, value<int>{2000}, filled<unsigned>(256, 0u),
                    viewed_as<extremes, std::uint32_t>{e});
    }

    // Cooperative launches: grid barriers, and a grid that cannot sync.
    {
        std::vector<int> values(1000);
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = int(i % 37) - 11;
        replay_launch(grid_sum_kf, launch_shape{dim3(3), dim3(64), 0, true}, buffer<int>{values}, value<int>{1000},
                      filled<long long>(3, -1), filled<long long>(1, 0), filled<unsigned long long>(12, 9));
        std::vector<long long> a(300);
        for (std::size_t i = 0; i < a.size(); ++i) a[i] = (long long)(i * 7919 % 1000);
        replay_launch(stencil_steps_kf, launch_shape{dim3(4), dim3(32), 0, true}, buffer<long long>{a}, filled<long long>(300, 0),
                      value<int>{300}, value<int>{6});
        // Goes through replay_case, so the launch carries no cooperative attribute, unlike the two
        // before it.
        replay_case(grid_validity_kf, dim3(1), dim3(32), 0, filled<unsigned long long>(1, 7));
    }

    // Coalesced groups and __activemask().
    for (bool broadcast : {false, true}) {
        // The flag is a template argument, so the loop variable can only choose between two
        // instantiations. Each has its own symbol and so its own name in the printed line.
        const auto kernel = broadcast ? keep_non_multiples_of_three_kf<true> : keep_non_multiples_of_three_kf<false>;
        replay_case(kernel, dim3(1), dim3(32), 0, buffer<int>{ints(30, 37, 101, 11)}, value<int>{30}, filled<int>(30, -1),
                    filled<int>(3, 0));
        // Four warps share this output, where the single warp above had its output compared in
        // full. The three words passed last are still compared here.
        buffer<int> scattered = filled<int>(100, -1);
        scattered.compare = false;  // warps take their slots in any order
        replay_case(kernel, dim3(2), dim3(64), 0, buffer<int>{ints(100, 37, 101, 11)}, value<int>{100}, scattered, filled<int>(3, 0));
    }
    for (bool others_coalesce : {false, true})
        replay_case(branch_group_kf, dim3(1), dim3(48), 0, filled<int>(48 * kShapeOutputs, -5), filled<float>(96, 0.0f),
                    value<bool>{others_coalesce});
    replay_case(shrinking_groups_kf, dim3(1), dim3(64), 0, filled<int>(64, -1));
    // 40 threads make a full warp and one of 8, so the second warp never has all its lanes.
    replay_case(active_mask_kf, dim3(1), dim3(40), 0, filled<unsigned>(80, 7u), filled<int>(40, -1));

    // libcu++'s barriers, pipelines and atomic waits, whose threads spin on
    // each other in nvcc's code.
    {
        // By position: no shared bytes, not cooperative, spinning. The last flag adds preempt=1 to
        // the line.
        const launch_shape spinning{dim3(2), dim3(kBarrierThreads), 0, false, true};
        replay_launch(barrier_phases_kf, spinning, buffer<int>{ints(2 * kBarrierThreads, 37, 101, -50)},
                      filled<int>(2 * kBarrierThreads, 0), filled<int>(2, -1));
        std::vector<float> tiles(2 * kBarrierThreads);
        for (std::size_t i = 0; i < tiles.size(); ++i) tiles[i] = float(i) * 0.25f - 7.0f;
        replay_launch(barrier_copy_kf, spinning, buffer<float>{tiles}, filled<float>(2 * kBarrierThreads, 0.0f));
        const launch_shape one_block{dim3(1), dim3(kBarrierThreads), 0, false, true};
        replay_launch(thread_pipeline_kf, one_block, buffer<int>{ints(5 * kBarrierThreads, 13, 17, -8)}, value<int>{5},
                      filled<int>(kBarrierThreads, 0));
        // The buffers are sized for 32 threads fewer than the block has, one warp's worth, so
        // kBarrierThreads has to stay above 32.
        replay_launch(block_pipeline_kf, one_block, buffer<int>{ints(5 * (kBarrierThreads - 32), 13, 17, -8)}, value<int>{5},
                      filled<int>(kBarrierThreads - 32, 0));
        // Two threads share one warp, while with 33 the last thread is alone in a second warp, so
        // the waits are run both within a warp and across warps.
        for (const unsigned threads : {2u, 33u})
            replay_launch(block_waits_kf, launch_shape{dim3(2), dim3(threads), 0, false, true}, filled<int>(2, 0));
        replay_launch(latch_and_semaphores_kf, spinning, buffer<int>{ints(2 * kBarrierThreads, 29, 113, -56)},
                      filled<int>(2 * (kBarrierThreads + 2), 0));
        // The barrier's own bytes are each implementation's: not compared.
        viewed_as<cuda::barrier<cuda::thread_scope_device>, unsigned long long> bar{filled<unsigned long long>(8, 0)};
        // Set on the inner buffer because viewed_as forwards its token to it. The starting words
        // are still printed.
        bar.words.compare = false;
        // The barrier has device scope and its threads span four blocks, so the launch is
        // cooperative to have all of them resident together.
        replay_launch(grid_barrier_phases_kf, launch_shape{dim3(4), dim3(32), 0, true}, bar, filled<int>(4, -1),
                      filled<int>(12, -1));
    }
    return 0;
}
