// Device buffer fills, sums and bounds.
#include "big_state_kernel.hpp"
#include "test_support.hpp"

#include <daziduza2/launch.hpp>
#include <daziduza2/qelcuarray_dops.hpp>

#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

namespace {

using namespace davorav;

// The reference order of dbuff_sum: c slots, slot j adds j, j + c, ... from 0.
float reference_sum(const std::vector<float>& v, int slots)
{
    float total = 0;
    for (int j = 0; j < slots; ++j) {
        float acc = 0;
        for (std::size_t i = std::size_t(j); i < v.size(); i += std::size_t(slots)) acc = acc + v[i];
        total = total + acc;
    }
    return total;
}

// Runs check(form) with output written past the caches and with it cached
// (on a GPU, once).
template <class Check>
void with_each_store_form(const std::string& what, Check check)
{
#if defined(DAZIDUZA2_BACKEND_CPU)
    const std::size_t previous = daziduza2_cpu::set_streaming_threshold_bytes(1);
    check(what + ", streamed");
    daziduza2_cpu::set_streaming_threshold_bytes(~std::size_t(0));
    check(what + ", cached");
    daziduza2_cpu::set_streaming_threshold_bytes(previous);
#else
    check(what);
#endif
}

float device_sum(const std::vector<float>& v)
{
    dztest::device_buffer<float> buffer(v);
    return dbuff_sum(buffer.ptr, int(v.size()));
}

TEST(DbuffSum, SmallAndExactSums)
{
    DZ_REQUIRE_DEVICE();
    EXPECT_EQ(device_sum(std::vector<float>(100, 1.0f)), 100.0f);
    EXPECT_EQ(device_sum(std::vector<float>(1000, 1.0f)), 1000.0f);
    std::vector<float> ramp(1000);
    std::iota(ramp.begin(), ramp.end(), 0.0f);
    EXPECT_EQ(device_sum(ramp), 499500.0f);
    EXPECT_TRUE(dztest::same_bits(device_sum(std::vector<float>(3, -0.0f)), 0.0f));
    std::vector<float> with_nan(500, 1.0f);
    with_nan[321] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(std::isnan(device_sum(with_nan)));
}

TEST(DbuffSum, FollowsTheSlotOrderOfItsLaunchShape)
{
    DZ_REQUIRE_DEVICE();
    // Values whose float sum depends on the order of additions.
    struct Case { int n, slots; };
    const Case cases[] = {{100, 1}, {101, 30}, {1000, 100}, {123457, 1110}, {1000000, 3160}, {2621440, 5120}, {7000003, 5120}};
    for (const Case& c : cases) {
        std::vector<float> v(std::size_t(c.n));
        for (int i = 0; i < c.n; ++i) v[std::size_t(i)] = 1.0f + float((i * 7919L) % 1000) * 1e-3f + (i % 3 == 0 ? 1e4f : 0.0f);
        const float got = device_sum(v);
        EXPECT_EQ(dztest::bits_of(got), dztest::bits_of(reference_sum(v, c.slots))) << "n = " << c.n;
        // Long sums tell the orders apart: a plain loop rounds differently.
        if (c.n >= 100000) EXPECT_NE(got, reference_sum(v, 1)) << "n = " << c.n;
    }
}

struct Bounds { float lo, hi; };
Bounds device_minmax(const std::vector<float>& v)
{
    dztest::device_buffer<float> buffer(v);
    Bounds b{-7, -7};
    dbuff_minmax(buffer.ptr, int(v.size()), &b.lo, &b.hi);
    return b;
}

TEST(DbuffMinmax, BoundsAndNaNSlots)
{
    DZ_REQUIRE_DEVICE();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Bounds b = device_minmax({3, -1, 7, 7, -1});
    EXPECT_EQ(b.lo, -1);
    EXPECT_EQ(b.hi, 7);
    b = device_minmax({4.5f});
    EXPECT_EQ(b.lo, 4.5f);
    EXPECT_EQ(b.hi, 4.5f);
    b = device_minmax({nan, 1, 2, 3});
    EXPECT_TRUE(std::isnan(b.lo) && std::isnan(b.hi));
    b = device_minmax({1, nan, 5, -2});  // one slot: a later NaN is skipped
    EXPECT_EQ(b.lo, -2);
    EXPECT_EQ(b.hi, 5);

    // N = 30 uses 25 slots: a NaN at 3 poisons slot 3, which also holds 28.
    std::vector<float> v(30);
    std::iota(v.begin(), v.end(), 0.0f);
    v[3] = nan;
    v[28] = 100;
    b = device_minmax(v);
    EXPECT_EQ(b.hi, 29);
    EXPECT_EQ(b.lo, 0);
    v[3] = 3;
    EXPECT_EQ(device_minmax(v).hi, 100);

    // Large N: a NaN past the first row is skipped by itself.
    std::vector<float> big(1000000, 1.0f);
    big[999999] = nan;
    big[777777] = -5;
    big[12] = 9;
    b = device_minmax(big);
    EXPECT_EQ(b.lo, -5);
    EXPECT_EQ(b.hi, 9);
}

TEST(DbuffMinmax, NullDestinationsAndNeutralResults)
{
    DZ_REQUIRE_DEVICE();
    dztest::device_buffer<float> buffer(std::vector<float>{2, 8});
    float hi = 0;
    dbuff_minmax(buffer.ptr, 2, static_cast<float*>(nullptr), &hi);
    EXPECT_EQ(hi, 8);
    float lo = 5;
    hi = 5;
    dbuff_minmax<float>(nullptr, 2, &lo, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 0);
    hi = 5;
    dbuff_minmax<float>(nullptr, 2, nullptr, &hi);
    EXPECT_EQ(hi, 0);
}

TEST(DbuffSetall, FillsEveryElementWhateverTheShape)
{
    DZ_REQUIRE_DEVICE();
    constexpr int kN = 10000000;
    dztest::device_buffer<float> buffer(kN);
    dbuff_setall(buffer.ptr, kN, 2.5f, revov_defnblocks, revov_defnthreads);
    EXPECT_EQ(dbuff_sum(buffer.ptr, kN), reference_sum(std::vector<float>(kN, 2.5f), 5120));
    dbuff_setall(buffer.ptr, kN, -1.0f, 3, 7);
    Bounds b{0, 0};
    dbuff_minmax(buffer.ptr, kN, &b.lo, &b.hi);
    EXPECT_EQ(b.lo, -1.0f);
    EXPECT_EQ(b.hi, -1.0f);
    std::vector<float> back;
    buffer.read(back);
    for (float v : back) ASSERT_EQ(v, -1.0f);
}

// Each block's share must cover its part exactly, wherever the range starts
// within a cache line and however many blocks share it: every element of the
// range is set, and its neighbours outside are untouched.
TEST(DbuffSetall, FillsExactlyTheRangeAtAnyOffsetAndGrid)
{
    DZ_REQUIRE_DEVICE();
    struct Case {
        int offset, n, blocks, threads;
    };
    const Case cases[] = {{0, 1, 1, 1},     {3, 1, 5, 1},        {1, 17, 3, 7},    {5, 100, 1000, 32},
                          {15, 1023, 7, 3}, {2, 4099, 256, 512}, {0, 65536, 64, 1}, {9, 100003, 13, 64}};
    const auto check = [&](const std::string& form) {
        for (const Case& c : cases) {
            std::vector<double> init(std::size_t(c.n + 32), -7.0);
            dztest::device_buffer<double> buffer(init);
            dbuff_setall(buffer.ptr + c.offset, c.n, 0.5, c.blocks, c.threads);
            ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
            std::vector<double> back;
            buffer.read(back);
            for (int i = 0; i < int(back.size()); ++i) {
                const bool inside = i >= c.offset && i < c.offset + c.n;
                ASSERT_EQ(back[std::size_t(i)], inside ? 0.5 : -7.0)
                    << form << ": offset " << c.offset << ", n " << c.n << ", grid " << c.blocks << " x " << c.threads
                    << ", element " << i;
            }
        }
    };
    with_each_store_form("setall", check);
}

TEST(DbuffSetall, ZeroThreadsPrintsOneLineAndChangesNothing)
{
    DZ_REQUIRE_DEVICE();
    dztest::device_buffer<float> buffer(std::vector<float>(16, 4.0f));
    const std::string out = dztest::capture_stdout([&] { dbuff_setall(buffer.ptr, 16, 1.0f, 256, 0); });
    EXPECT_EQ(out, std::string("revov::dbuff_setall error: ") + cudaGetErrorString(cudaErrorInvalidConfiguration) + "\n");
    std::vector<float> back;
    buffer.read(back);
    EXPECT_EQ(back, std::vector<float>(16, 4.0f));
}

TEST(Dbuff, DoubleInstances)
{
    DZ_REQUIRE_DEVICE();
    std::vector<double> v(5000);
    std::iota(v.begin(), v.end(), 0.0);
    dztest::device_buffer<double> buffer(v);
    EXPECT_EQ(dbuff_sum(buffer.ptr, 5000), 12497500.0);
    double lo = 0, hi = 0;
    dbuff_minmax(buffer.ptr, 5000, &lo, &hi);
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, 4999.0);
}

TEST(GridStride, StatesAsLargeAsLocalMemoryAllows)
{
    DZ_REQUIRE_DEVICE();
    constexpr int kN = 4096 + 77;
    dztest::device_buffer<float> out(kN);
    cudaGetLastError();  // what this launch leaves is under test, not what came before
    launch(dztest::big_state_kf, dim3(2), dim3(1024), out.ptr, kN);
    cudaDeviceSynchronize();
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    std::vector<float> got;
    out.read(got);
    for (int i = 0; i < kN; ++i) ASSERT_EQ(got[i], float(i % 2048)) << i;
}

// Each thread folds the indices it visits into an order-sensitive trace and
// counts them; both state forms must give every thread its own indices in
// increasing order, whatever the shape of the grid against n.
__host__ __device__ inline unsigned long long fold_index(unsigned long long trace, int i)
{
    return trace * 1000003ull + unsigned(i) + 1u;
}

struct trace_classic {
    unsigned long long* traces;
    int* counts;
    unsigned long long trace;
    int count;
    __device__ void init(int) { trace = 0, count = 0; }
    __device__ void step(int i) { trace = fold_index(trace, i), ++count; }
    __device__ void finish(int gid) { traces[gid] = trace, counts[gid] = count; }
};

struct trace_split {
    unsigned long long* traces;
    int* counts;
    struct local {
        unsigned long long trace;
        int count;
    };
    __device__ void init(local& l, int) const { l.trace = 0, l.count = 0; }
    __device__ void step(local& l, int i) const { l.trace = fold_index(l.trace, i), ++l.count; }
    __device__ void finish(local& l, int gid) const { traces[gid] = l.trace, counts[gid] = l.count; }
};

template <class State>
__global__ void trace_kf(unsigned long long* traces, int* counts, int n)
{
    davorav::grid_stride(n, State{traces, counts});
}

// The producing form: element i holds its thread's trace once i was folded in.
struct trace_produce {
    unsigned long long* traces;
    int* counts;
    unsigned long long* out;
    struct local {
        unsigned long long trace;
        int count;
    };
    __device__ void init(local& l, int) const { l.trace = 0, l.count = 0; }
    __device__ unsigned long long* output() const { return out; }
    __device__ unsigned long long produce(local& l, int i) const
    {
        ++l.count;
        return l.trace = fold_index(l.trace, i);
    }
    __device__ void finish(local& l, int gid) const { traces[gid] = l.trace, counts[gid] = l.count; }
};

__global__ void trace_produce_kf(unsigned long long* traces, int* counts, unsigned long long* out, int n)
{
    davorav::grid_stride(n, trace_produce{traces, counts, out});
}

TEST(GridStride, BothStateFormsStepEachThreadInOrder)
{
    DZ_REQUIRE_DEVICE();
    struct Shape { int n, blocks, threads; };
    // Empty and tiny grids, n below one row, partial and exact passes of eight
    // rows (one element short of a whole pass too), thread counts off any vector
    // width, more threads than elements, rows that end in part of a cache line
    // or are shorter than one.
    const Shape shapes[] = {{0, 1, 1}, {1, 1, 1}, {5, 1, 3}, {100, 3, 7}, {1000, 2, 33}, {8 * 64 + 5, 1, 64},
                            {8 * 4 * 128, 4, 128}, {8 * 64 - 1, 1, 64}, {527, 2, 33}, {10007, 10, 512}, {37, 4, 32},
                            {70000, 5, 1000}, {5000, 3, 34}, {3000, 2, 6}};
    for (const Shape& shape : shapes) {
        const int slots = shape.blocks * shape.threads;
        const long long stride = slots;
        std::vector<unsigned long long> want_traces(slots, 0);
        std::vector<int> want_counts(slots, 0);
        for (int g = 0; g < slots; ++g)
            for (long long i = g; i < shape.n; i += stride) want_traces[g] = fold_index(want_traces[g], int(i)), ++want_counts[g];
        const auto check = [&](auto kernel, const char* form) {
            dztest::device_buffer<unsigned long long> traces(slots);
            dztest::device_buffer<int> counts(slots);
            launch(kernel, dim3(unsigned(shape.blocks)), dim3(unsigned(shape.threads)), traces.ptr, counts.ptr, shape.n);
            ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
            std::vector<unsigned long long> got_traces;
            std::vector<int> got_counts;
            traces.read(got_traces);
            counts.read(got_counts);
            for (int g = 0; g < slots; ++g) {
                ASSERT_EQ(got_counts[g], want_counts[g]) << form << ", n " << shape.n << ", thread " << g;
                ASSERT_EQ(got_traces[g], want_traces[g]) << form << ", n " << shape.n << ", thread " << g;
            }
        };
        check(trace_kf<trace_classic>, "classic");
        check(trace_kf<trace_split>, "split");
        // The producing form writes each element once, in its thread's order;
        // on the cpu backend also through the rows it streams past the caches,
        // a cache line at a time, or through a row buffer for rows off a
        // 16-byte boundary (rows of 7 or 33 elements of 8 bytes).
        std::vector<unsigned long long> want_out(std::size_t(shape.n), 0);
        for (int g = 0; g < slots; ++g) {
            unsigned long long trace = 0;
            for (long long i = g; i < shape.n; i += stride) want_out[std::size_t(i)] = trace = fold_index(trace, int(i));
        }
        const auto check_produce = [&](const std::string& form) {
            dztest::device_buffer<unsigned long long> traces(slots);
            dztest::device_buffer<int> counts(slots);
            dztest::device_buffer<unsigned long long> out(std::max(shape.n, 1));
            launch(trace_produce_kf, dim3(unsigned(shape.blocks)), dim3(unsigned(shape.threads)), traces.ptr, counts.ptr,
                   out.ptr, shape.n);
            ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
            std::vector<unsigned long long> got_traces, got_out;
            std::vector<int> got_counts;
            traces.read(got_traces);
            counts.read(got_counts);
            out.read(got_out);
            for (int g = 0; g < slots; ++g) {
                ASSERT_EQ(got_counts[g], want_counts[g]) << form << ", n " << shape.n << ", thread " << g;
                ASSERT_EQ(got_traces[g], want_traces[g]) << form << ", n " << shape.n << ", thread " << g;
            }
            for (int i = 0; i < shape.n; ++i) ASSERT_EQ(got_out[std::size_t(i)], want_out[std::size_t(i)]) << form << ", n " << shape.n << ", element " << i;
        };
        with_each_store_form("produce", check_produce);
    }
}

}  // namespace
