// The 8-bit float formats of <cuda_fp8.h>: every conversion of the formats'
// values, their midpoints and values either side, in a kernel on either
// backend, against a reference that searches for the nearest value. The
// device replay runs nvcc's own code for the same conversions.
#include "fp8_cases.hpp"
#include "test_support.hpp"

#include <vector>

namespace {

__global__ void fp8_encodings_kf(const double* in, unsigned* out, int n)
{
    const int i = int(blockIdx.x * blockDim.x + threadIdx.x);
    if (i < n) fp8_encodings(float(in[i]), in[i], out + std::size_t(i) * kFp8EncodingCount);
}

__global__ void fp8_decodings_kf(unsigned* out)
{
    fp8_decodings(threadIdx.x, out + std::size_t(threadIdx.x) * kFp8DecodingCount);
}

const char* const kEncodingNames[kFp8EncodingCount] = {
    "e4m3 nosat float", "e4m3 nosat double", "e4m3 nosat half", "e4m3 nosat bfloat16",
    "e4m3 satfinite float", "e4m3 satfinite double", "e4m3 satfinite half", "e4m3 satfinite bfloat16",
    "e5m2 nosat float", "e5m2 nosat double", "e5m2 nosat half", "e5m2 nosat bfloat16",
    "e5m2 satfinite float", "e5m2 satfinite double", "e5m2 satfinite half", "e5m2 satfinite bfloat16",
    "__nv_fp8_e4m3(float)", "__nv_fp8_e5m2(float)", "__nv_fp8_e4m3(double)", "__nv_fp8_e5m2(double)",
    "__nv_cvt_float2_to_fp8x2", "__nv_fp8x4_e4m3(float4)"};

TEST(Fp8, ConversionsRoundToNearestEvenAndSaturateAsAsked)
{
    DZ_REQUIRE_DEVICE();
    const std::vector<double> inputs = fp8_encoding_inputs();
    const int n = int(inputs.size());
    dztest::device_buffer<double> in(inputs);
    dztest::device_buffer<unsigned> out(std::vector<unsigned>(inputs.size() * kFp8EncodingCount, 0xdeadu));
    davorav::launch(fp8_encodings_kf, dim3((n + 127) / 128), dim3(128), in.ptr, out.ptr, n);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    std::vector<unsigned> got;
    out.read(got);
    int wrong = 0;
    for (int i = 0; i < n; ++i) {
        const std::vector<unsigned> want = fp8_expected_encodings(inputs[std::size_t(i)]);
        for (int k = 0; k < kFp8EncodingCount; ++k) {
            const unsigned g = got[std::size_t(i) * kFp8EncodingCount + std::size_t(k)];
            if (g != want[std::size_t(k)] && ++wrong <= 20)
                ADD_FAILURE() << kEncodingNames[k] << " of " << std::hexfloat << inputs[std::size_t(i)] << std::hex << ": 0x" << g
                              << " against 0x" << want[std::size_t(k)];
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(Fp8, EveryByteConvertsExactly)
{
    DZ_REQUIRE_DEVICE();
    dztest::device_buffer<unsigned> out(std::vector<unsigned>(256 * kFp8DecodingCount, 0xdeadu));
    davorav::launch(fp8_decodings_kf, dim3(1), dim3(256), out.ptr);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    std::vector<unsigned> got;
    out.read(got);
    for (unsigned byte = 0; byte < 256; ++byte) {
        const std::vector<unsigned> want = fp8_expected_decodings(byte);
        for (int k = 0; k < kFp8DecodingCount; ++k)
            ASSERT_EQ(got[byte * kFp8DecodingCount + unsigned(k)], want[std::size_t(k)])
                << (k < 14 ? "e4m3" : "e5m2") << " byte 0x" << std::hex << byte << ", output " << std::dec << k % 14;
    }
}

// The worked values: the largest values, the ties at the top and at the
// bottom, and the pairs' byte order.
TEST(Fp8, WorkedValues)
{
    EXPECT_EQ(__nv_cvt_float_to_fp8(448.0f, __NV_NOSAT, __NV_E4M3), 0x7e);
    EXPECT_EQ(__nv_cvt_float_to_fp8(464.0f, __NV_NOSAT, __NV_E4M3), 0x7e);  // the tie goes to the even 448
    EXPECT_EQ(__nv_cvt_float_to_fp8(465.0f, __NV_NOSAT, __NV_E4M3), 0x7f);  // a NaN: E4M3 has no infinity
    EXPECT_EQ(__nv_cvt_float_to_fp8(465.0f, __NV_SATFINITE, __NV_E4M3), 0x7e);
    EXPECT_EQ(__nv_cvt_float_to_fp8(61440.0f, __NV_NOSAT, __NV_E5M2), 0x7c);  // the tie goes to the even infinity
    EXPECT_EQ(__nv_cvt_float_to_fp8(-INFINITY, __NV_SATFINITE, __NV_E5M2), 0xfb);
    EXPECT_EQ(__nv_cvt_float_to_fp8(0x1p-10f, __NV_NOSAT, __NV_E4M3), 0x00);  // half the smallest subnormal
    EXPECT_EQ(__nv_cvt_double_to_fp8(0x1p-10 + 0x1p-60, __NV_NOSAT, __NV_E4M3), 0x01);
    EXPECT_EQ(__nv_cvt_double_to_fp8(1.0625 + 0x1p-40, __NV_NOSAT, __NV_E4M3), 0x39);  // once, from the double
    EXPECT_EQ(__nv_cvt_float2_to_fp8x2(make_float2(1.0f, -2.0f), __NV_SATFINITE, __NV_E4M3), 0xc038);
    EXPECT_EQ(float(__nv_fp8_e5m2(3.0f)), 3.0f);
    EXPECT_EQ(int(__nv_fp8_e4m3(-7.7f)), -7);
}

}  // namespace
