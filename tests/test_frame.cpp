// Shared constants, the device-error report and the launch convention.
#include "test_support.hpp"

#include <daziduza2/qelcuarray_dops.hpp>
#include <daziduza2/qelcumath.hpp>
#include <daziduza2/revov_cudafunctions.hpp>

#include <cmath>

namespace {

using dztest::bits_of;

TEST(Constants, HaveTheirExactBitPatterns)
{
    // Bit patterns are compared instead of values, so a difference of one ulp fails the test and
    // the two NaNs can be checked at all, since a NaN never compares equal to itself.
    EXPECT_EQ(bits_of(davorav::pi), 0x400921FB54442D19ull);  // one ulp above the nearest double to pi
    EXPECT_EQ(bits_of(davorav::pif), 0x40490FDBu);
    EXPECT_EQ(bits_of(davorav::nan), 0x7FF8000000000000ull);
    EXPECT_EQ(bits_of(davorav::fnan), 0x7FC00000u);
    EXPECT_EQ(bits_of(davorav::inf), 0x7FF0000000000000ull);
    EXPECT_EQ(bits_of(davorav::finf), 0x7F800000u);
    // Doubling or halving pi changes only the exponent: 0x400 becomes 0x401 and 0x3FF, while the
    // fraction 921FB54442D19 stays as it is in pi.
    EXPECT_EQ(bits_of(davorav::detail::twopi), 0x401921FB54442D19ull);
    EXPECT_EQ(bits_of(davorav::detail::halfpi), 0x3FF921FB54442D19ull);
    EXPECT_EQ(davorav::revov_defnblocks, 256);
    EXPECT_EQ(davorav::revov_defnthreads, 512);
    EXPECT_EQ(davorav::revov_defcputhreads, 8);
}

TEST(Constants, SelfCheckPrintsPiWithSixteenDecimals)
{
    // The last digit shows which double is printed: the nearest double to pi would end in 7931,
    // the one an ulp higher ends in 7936.
    EXPECT_EQ(dztest::capture_stdout(davorav::test_qelcumath1), "pi = 3.1415926535897936\n");
}

__global__ void empty_kf() {}

TEST(ErrorTrap, NothingPendingPrintsNothing)
{
    DZ_REQUIRE_DEVICE();
    // Drops an error left by earlier work, which the trap would otherwise report as its own.
    cudaGetLastError();
    int result = -1;
    EXPECT_EQ(dztest::capture_stdout([&] { result = davorav::cuda_errortrap("label"); }), "");
    EXPECT_EQ(result, 0);
}

TEST(ErrorTrap, ReportsARejectedLaunchOnceThenNothing)
{
    DZ_REQUIRE_DEVICE();
    cudaGetLastError();
    // The refusal is not returned here; it stays pending in the runtime, where the first
    // cuda_errortrap finds and clears it, so the second finds nothing.
    davorav::launch(empty_kf, dim3(1), dim3(2048));  // more threads than a block may have
    int first = -1, second = -1;
    const std::string out = dztest::capture_stdout([&] {
        first = davorav::cuda_errortrap("after launch");
        second = davorav::cuda_errortrap("after launch");
    });
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    const std::string expected = std::string("after launch :") + cudaGetErrorString(cudaErrorInvalidConfiguration) + "\n";
    EXPECT_EQ(out, expected);
}

TEST(LaunchConvention, NullBufferOrEmptyCountMakesNoDeviceCall)
{
    // A pending error would be reported by any driver that reached the device.
    cudaGetLastError();
    float value = 7;
    // Both start at 1, so the zeros expected below show that dbuff_minmax writes its results even
    // for a null buffer.
    float lo = 1, hi = 1;
    const std::string out = dztest::capture_stdout([&] {
        davorav::dbuff_setall<float>(nullptr, 10, 1.0f, 1, 1);
        davorav::dbuff_setall<float>(&value, 0, 1.0f, 0, 0);
        EXPECT_EQ(davorav::dbuff_sum<float>(nullptr, 10), 0.0f);
        EXPECT_EQ(davorav::dbuff_sum<float>(&value, -3), 0.0f);
        davorav::dbuff_minmax<float>(nullptr, 5, &lo, &hi);
        int seed = 5;
        davorav::dbuff_rand_dpr32(nullptr, 10, &seed, 1, 1);
        davorav::dbuff_rand_dpr32n(&value, 0, &seed, 1, 1);
        EXPECT_EQ(seed, 5);
    });
    EXPECT_EQ(out, "");
    EXPECT_EQ(value, 7.0f);
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 0.0f);
    // Without a device the runtime keeps its initialisation error pending.
    if (dztest::device_available()) EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

TEST(LaunchConvention, RejectedLaunchGivesOneDriverLineAndReturns)
{
    DZ_REQUIRE_DEVICE();
    dztest::device_buffer<float> buffer(std::vector<float>(8, 3.0f));
    // The final 0 makes a launch dimension empty, which the runtime refuses as an invalid
    // configuration, so the eight values must still be 3.
    const std::string out = dztest::capture_stdout([&] { davorav::dbuff_setall(buffer.ptr, 8, 1.0f, 1, 0); });
    EXPECT_EQ(out, std::string("revov::dbuff_setall error: ") + cudaGetErrorString(cudaErrorInvalidConfiguration) + "\n");
    std::vector<float> back;
    buffer.read(back);
    EXPECT_EQ(back, std::vector<float>(8, 3.0f));
    // The driver's report has already consumed the error, so nothing is left pending for the
    // caller.
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

}  // namespace

namespace {

// Without a GPU the runtime's own text is prefixed with the plain reason.
TEST(Frame, MissingDeviceIsSaidInPlainWords)
{
    int count = 0;
    // Both halves are needed: the query itself fails where there is no driver, and may succeed
    // with a count of zero.
    const bool has_device = cudaGetDeviceCount(&count) == cudaSuccess && count > 0;
    cudaGetLastError();
    const std::string out = dztest::capture_stdout([&] { EXPECT_EQ(davorav::cuda_device_found(), has_device); });
    if (has_device) EXPECT_EQ(out, "");
    else EXPECT_EQ(out.rfind("no CUDA driver or device found: ", 0), 0u) << out;
}

}  // namespace
