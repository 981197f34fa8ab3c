// CUDA's C++ library in kernels: cuda::atomic_ref and cuda::atomic of each
// scope on shared memory, device memory and a __device__ variable, and the
// cuda::std utilities, each checked against a host loop. The same source
// builds for a GPU; without one the tests skip.
#include "atomic_kernels.hpp"
#include "test_support.hpp"

#include <cuda/atomic>
#include <cuda/std/array>
#include <cuda/std/atomic>
#include <cuda/std/chrono>
#include <cuda/std/cmath>
#include <cuda/std/complex>
#include <cuda/std/cstdint>
#include <cuda/std/functional>
#include <cuda/std/limits>
#include <cuda/std/optional>
#include <cuda/std/tuple>
#include <cuda/std/type_traits>
#include <cuda/std/utility>

#include <algorithm>
#include <vector>

namespace {

using davorav::launch;
using dztest::read_back;
using namespace dztest;

constexpr int kValues = 1 << 14;

// 7919 is odd, so any 256 consecutive indices hit each value from 0 to 255 once, and the 16384
// inputs put 64 into every bin. The largest product, 16383 * 7919, is about 130 million and fits
// an int.
int value_at(int i) { return (i * 7919) % 256; }

TEST(CudaStd, AtomicRefsOfEachScope)
{
    DZ_REQUIRE_DEVICE();
    std::vector<int> values(kValues);
    for (int i = 0; i < kValues; ++i) values[std::size_t(i)] = value_at(i);
    // The starting extremes lie far outside what the inputs can produce, so a minimum or maximum
    // that was never updated can't pass for a result.
    const extremes start{1 << 30, -(1 << 30), 1e30f, -1e30f, 0.0, 0u, 0};
    dztest::device_buffer<int> in(values);
    dztest::device_buffer<unsigned> bins(std::vector<unsigned>(256, 0));
    dztest::device_buffer<extremes> e(std::vector<extremes>{start});
    launch(atomic_refs_kf, dztest::launch_config(12, dim3(128)), in.ptr, kValues, bins.ptr, e.ptr);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    std::vector<unsigned> want(256, 0);
    unsigned bits = 0;
    double sum = 0;
    // Over the values 0 to 255, v % 32 takes on all 32 bit positions, so every bit ends up set,
    // and the sum is 64 * 32640 = 2088960.
    for (int v : values) ++want[std::size_t(v)], bits |= 1u << (v % 32), sum += v;
    EXPECT_EQ(read_back(bins), want);
    const extremes got = read_back(e)[0];
    const int lo = *std::min_element(values.begin(), values.end()), hi = *std::max_element(values.begin(), values.end());
    // With lo = 0 and hi = 255 the integer results are -100 and 155. The float ones below are
    // -127.5 and 63.75, both exact in binary, so plain equality is enough.
    EXPECT_EQ(got.min_int, lo - 100);
    EXPECT_EQ(got.max_int, hi - 100);
    EXPECT_EQ(got.min_float, float(hi) * -0.5f);
    EXPECT_EQ(got.max_float, float(hi) * 0.25f);
    EXPECT_EQ(got.sum, sum);  // integers, so any order of the sum is exact
    EXPECT_EQ(got.bits, bits);
    EXPECT_EQ(got.count, kValues);
}

// Every thread tries to claim one slot; exactly one compare-exchange wins,
// and the others see the winner's index.
__device__ cuda::atomic<int, cuda::thread_scope_device> claimed_by{-1};

__global__ void claim_kf(int* seen, int* winners)
{
    // A number unique across the launch: with 64 threads per block, thread 63 of block 7 is 511.
    const int t = int(blockIdx.x * blockDim.x + threadIdx.x);
    // Must equal the variable's initial value, which marks the slot as free and is no valid thread
    // number.
    int expected = -1;
    // A failed exchange stores the value it found in expected, and that is how the losers learn
    // the winner's number. The strong form doesn't fail spuriously, so a free slot is always taken
    // by someone.
    if (claimed_by.compare_exchange_strong(expected, t, cuda::std::memory_order_acq_rel)) {
        cuda::atomic_ref<int, cuda::thread_scope_device>(*winners).fetch_add(1);
        // Success leaves expected at -1, so the winner has to put in its own number to report the
        // same value as the rest.
        expected = t;
    }
    seen[t] = expected;
    cuda::atomic_thread_fence(cuda::std::memory_order_seq_cst, cuda::thread_scope_device);
}

TEST(CudaStd, OneCompareExchangeWins)
{
    DZ_REQUIRE_DEVICE();
    constexpr int kThreads = 8 * 64;
    // The -2 is neither a thread number nor the free mark, so a thread that never wrote its slot
    // shows up in the loop below.
    dztest::device_buffer<int> seen(std::vector<int>(kThreads, -2)), winners(std::vector<int>(1, 0));
    launch(claim_kf, dztest::launch_config(8, dim3(64)), seen.ptr, winners.ptr);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    int winner = -1;
    ASSERT_EQ(cudaMemcpyFromSymbol(&winner, claimed_by, sizeof winner), cudaSuccess);
    // Rules out the case where nobody claimed the slot and all threads agree on -1.
    ASSERT_GE(winner, 0);
    EXPECT_EQ(read_back(winners)[0], 1);
    for (int s : read_back(seen)) EXPECT_EQ(s, winner);
}

// The utilities: limits, arrays, tuples, optionals, the traits, min and
// max, the math functions, function objects, complex numbers and durations.
__global__ void utilities_kf(long long* out)
{
    // The swap further down changes this array, so out[2] = 9 + 4 = 13 is taken before it and
    // out[10] = 1 * 10 + 4 = 14 after it. Several slots pack two results with different weights,
    // such as 3 + 10 * 5 = 53, so that one wrong part can't hide.
    cuda::std::array<int, 4> a{4, -2, 9, 1};
    const auto t = cuda::std::make_tuple(3, 2.5, 'x');
    const cuda::std::optional<int> some(7), none;
    out[0] = cuda::std::numeric_limits<int>::max();
    out[1] = (long long)cuda::std::numeric_limits<cuda::std::uint16_t>::max();
    out[2] = a[2] + int(a.size());
    out[3] = cuda::std::get<0>(t) + (long long)(2 * cuda::std::get<1>(t));
    out[4] = some.value_or(0) + none.value_or(-1);
    out[5] = cuda::std::is_same_v<cuda::std::int32_t, int> + 2 * cuda::std::is_floating_point_v<float>;
    out[6] = cuda::std::min(3, 5) + 10 * cuda::std::max(3, 5);
    out[7] = (long long)cuda::std::sqrt(144.0) + (long long)cuda::std::fabs(-3.0f);
    out[8] = cuda::std::plus<int>()(20, 22);
    out[9] = cuda::std::numeric_limits<float>::digits;
    cuda::std::swap(a[0], a[3]);
    out[10] = a[0] * 10 + a[3];
    const cuda::std::complex<float> z(1.0f, 2.0f), w(3.0f, -1.0f);
    const cuda::std::complex<float> p = z * w;  // 5 + 5i
    // Three results in one number: 5 * 10 + 5 for the product and 100 * 5 for the modulus of 3 +
    // 4i, together 555.
    out[11] = (long long)p.real() * 10 + (long long)p.imag() + 100 * (long long)cuda::std::abs(cuda::std::complex<double>(3.0, 4.0));
    out[12] = cuda::std::chrono::duration_cast<cuda::std::chrono::microseconds>(cuda::std::chrono::milliseconds(3)).count();
}

TEST(CudaStd, Utilities)
{
    DZ_REQUIRE_DEVICE();
    // The size must match the highest slot the kernel writes, out[12], and the length of want,
    // since the vectors are compared whole.
    dztest::device_buffer<long long> out(std::vector<long long>(13, 0));
    launch(utilities_kf, dztest::launch_config(1, dim3(1)), out.ptr);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    const std::vector<long long> want = {2147483647, 65535, 13, 8, 6, 3, 53, 15, 42, 24, 14, 555, 3000};
    EXPECT_EQ(read_back(out), want);
}

}  // namespace
