// Warp matrix operations (<mma.h>): one warp multiplies half tiles into float
// and half accumulators, in two shapes and both memory layouts, with values
// whose sums are exact, so any order of addition gives the host loop's
// result. The same source builds for a GPU; without one the tests skip.
#include "test_support.hpp"

#include <daziduza2/launch.hpp>

#include <cuda_fp16.h>
#include <mma.h>

#include <vector>

namespace {

using davorav::launch;
namespace wmma = nvcuda::wmma;

// d = a b + c for one tile: a row-major (lda = K), b column-major (ldb = K),
// c read column-major and d stored row-major, both with leading dimension N
// for d and M for c; then d scaled by 2 element by element into d2.
template <int M, int N, int K>
__global__ void tile_product_kf(const __half* a, const __half* b, const float* c, float* d, float* d2)
{
    wmma::fragment<wmma::matrix_a, M, N, K, __half, wmma::row_major> fa;
    wmma::fragment<wmma::matrix_b, M, N, K, __half, wmma::col_major> fb;
    wmma::fragment<wmma::accumulator, M, N, K, float> fc;
    wmma::load_matrix_sync(fa, a, K);
    wmma::load_matrix_sync(fb, b, K);
    wmma::load_matrix_sync(fc, c, M, wmma::mem_col_major);
    wmma::mma_sync(fc, fa, fb, fc);
    wmma::store_matrix_sync(d, fc, N, wmma::mem_row_major);
    for (int e = 0; e < fc.num_elements; ++e) fc.x[e] = 2.0f * fc.x[e];
    wmma::store_matrix_sync(d2, fc, N, wmma::mem_row_major);
}

// The same product into a half accumulator that starts at 0.5 everywhere.
__global__ void half_accumulator_kf(const __half* a, const __half* b, __half* d)
{
    wmma::fragment<wmma::matrix_a, 16, 16, 16, __half, wmma::row_major> fa;
    wmma::fragment<wmma::matrix_b, 16, 16, 16, __half, wmma::col_major> fb;
    wmma::fragment<wmma::accumulator, 16, 16, 16, __half> fc;
    wmma::fill_fragment(fc, __float2half(0.5f));
    wmma::load_matrix_sync(fa, a, 16);
    wmma::load_matrix_sync(fb, b, 16);
    wmma::mma_sync(fc, fa, fb, fc);
    wmma::store_matrix_sync(d, fc, 16, wmma::mem_row_major);
}

// 8-bit integers into an int accumulator: exact on every device.
__global__ void int8_product_kf(const signed char* a, const signed char* b, int* d)
{
    wmma::fragment<wmma::matrix_a, 16, 16, 16, signed char, wmma::row_major> fa;
    wmma::fragment<wmma::matrix_b, 16, 16, 16, signed char, wmma::row_major> fb;
    wmma::fragment<wmma::accumulator, 16, 16, 16, int> fc;
    wmma::fill_fragment(fc, 1000);
    wmma::load_matrix_sync(fa, a, 16);
    wmma::load_matrix_sync(fb, b, 16);
    wmma::mma_sync(fc, fa, fb, fc);
    wmma::store_matrix_sync(d, fc, 16, wmma::mem_col_major);
}

// Quarters in [-1, 1] and halves in [-2, 2]: every product is a multiple of
// 1/8 and every sum below 2^11, so all are exact in half and in float.
template <int M, int N, int K>
struct operands {
    std::vector<float> a = std::vector<float>(M * K), b = std::vector<float>(K * N), c = std::vector<float>(M * N);
    operands()
    {
        for (int i = 0; i < M * K; ++i) a[std::size_t(i)] = float((i * 7) % 9 - 4) / 4;
        for (int i = 0; i < K * N; ++i) b[std::size_t(i)] = float((i * 5) % 9 - 4) / 2;
        for (int i = 0; i < M * N; ++i) c[std::size_t(i)] = float(i % 5);
    }
    // d(i, j) = c(i, j) + sum over k of a(i, k) b(k, j), with a row-major,
    // b column-major and c column-major.
    float product(int i, int j) const
    {
        float sum = c[std::size_t(j * M + i)];
        for (int k = 0; k < K; ++k) sum += a[std::size_t(i * K + k)] * b[std::size_t(j * K + k)];
        return sum;
    }
};

std::vector<__half> as_halves(const std::vector<float>& v)
{
    std::vector<__half> h;
    for (float x : v) h.push_back(__float2half(x));
    return h;
}

template <int M, int N, int K>
void check_tile_product()
{
    const operands<M, N, K> o;
    dztest::device_buffer<__half> a(as_halves(o.a)), b(as_halves(o.b));
    dztest::device_buffer<float> c(o.c), d(std::vector<float>(M * N, -1.0f)), d2(std::vector<float>(M * N, -1.0f));
    launch(tile_product_kf<M, N, K>, dztest::launch_config(1, 32), a.ptr, b.ptr, c.ptr, d.ptr, d2.ptr);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    std::vector<float> got, doubled;
    d.read(got);
    d2.read(doubled);
    for (int i = 0; i < M; ++i)
        for (int j = 0; j < N; ++j) {
            EXPECT_EQ(got[std::size_t(i * N + j)], o.product(i, j)) << M << "x" << N << "x" << K << " at " << i << ", " << j;
            EXPECT_EQ(doubled[std::size_t(i * N + j)], 2.0f * o.product(i, j));
        }
}

TEST(Wmma, TileProductsInTwoShapes)
{
    DZ_REQUIRE_DEVICE();
    check_tile_product<16, 16, 16>();
    check_tile_product<32, 8, 16>();
}

TEST(Wmma, HalfAccumulator)
{
    DZ_REQUIRE_DEVICE();
    const operands<16, 16, 16> o;
    dztest::device_buffer<__half> a(as_halves(o.a)), b(as_halves(o.b)), d(std::vector<__half>(256, __float2half(-1.0f)));
    launch(half_accumulator_kf, dztest::launch_config(1, 32), a.ptr, b.ptr, d.ptr);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    std::vector<__half> got;
    d.read(got);
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j) {
            float want = 0.5f;
            for (int k = 0; k < 16; ++k) want += o.a[std::size_t(i * 16 + k)] * o.b[std::size_t(j * 16 + k)];
            EXPECT_EQ(__half2float(got[std::size_t(i * 16 + j)]), want) << i << ", " << j;
        }
}

TEST(Wmma, EightBitIntegers)
{
    DZ_REQUIRE_DEVICE();
    std::vector<signed char> a(256), b(256);
    for (int i = 0; i < 256; ++i) {
        a[std::size_t(i)] = (signed char)((i * 37) % 255 - 127);
        b[std::size_t(i)] = (signed char)((i * 91) % 251 - 125);
    }
    dztest::device_buffer<signed char> da(a), db(b);
    dztest::device_buffer<int> d(std::vector<int>(256, 0));
    launch(int8_product_kf, dztest::launch_config(1, 32), da.ptr, db.ptr, d.ptr);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    std::vector<int> got;
    d.read(got);
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j) {
            int want = 1000;
            for (int k = 0; k < 16; ++k) want += int(a[std::size_t(i * 16 + k)]) * int(b[std::size_t(k * 16 + j)]);
            EXPECT_EQ(got[std::size_t(j * 16 + i)], want) << i << ", " << j;  // stored column-major
        }
}

}  // namespace
