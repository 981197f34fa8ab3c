// cuBLAS as programs use it: a handle on a stream, transfers with strides
// and leading dimensions, the level 1 routines (with negative increments,
// ties, NaNs and magnitudes beyond the square root of the largest number)
// and rotations, gemv, ger, symv, hemv, trsv and trmv, gemm with every pair
// of operations, its batched forms and GemmEx, syrk, herk, symm, hemm,
// trsm and trmm on every side, triangle and operation, geam and dgmm, the
// batched LU, solves and inverses, both pointer modes, and the errors a
// caller can meet. Real and complex numbers of both precisions go through
// the same templates; each result is checked against a plain host loop (on
// the cpu backend, the sums also bit for bit against their documented
// order).
#include <cublas_v2.h>
#include <cuda_bf16.h>
#include <cuda_fp16.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "check.h"
#include "host_values.h"

#define CHECK_CUBLAS(call) EXPECT((call) == CUBLAS_STATUS_SUCCESS)

// The host's view of each element type.
template <class T>
struct traits;
template <>
struct traits<float> {
    using real = float;
    using host = float;
    static constexpr float tolerance = 2e-5f;
};
template <>
struct traits<double> {
    using real = double;
    using host = double;
    static constexpr double tolerance = 1e-12;
};
template <>
struct traits<cuComplex> {
    using real = float;
    using host = std::complex<float>;
    static constexpr float tolerance = 4e-5f;
};
template <>
struct traits<cuDoubleComplex> {
    using real = double;
    using host = std::complex<double>;
    static constexpr double tolerance = 1e-12;
};
template <class T>
using host_t = typename traits<T>::host;
template <class T>
using real_t = typename traits<T>::real;

template <class T>
static T device_of(host_t<T> h)
{
    T t;
    static_assert(sizeof t == sizeof h, "layouts agree");
    std::memcpy(&t, &h, sizeof t);
    return t;
}
template <class T>
static host_t<T> host_of(T t)
{
    host_t<T> h;
    std::memcpy(&h, &t, sizeof t);
    return h;
}

// The routines of each type, picked by overloads.
#define ROUTINES(T, S, I)                                                                                                            \
    static cublasStatus_t dot(cublasHandle_t h, int n, const T* x, int ix, const T* y, int iy, T* r) { return S(h, n, x, ix, y, iy, r); } \
    static cublasStatus_t axpy(cublasHandle_t h, int n, const T* a, const T* x, int ix, T* y, int iy)                                   \
    {                                                                                                                                   \
        return cublas##I##axpy(h, n, a, x, ix, y, iy);                                                                                  \
    }                                                                                                                                   \
    static cublasStatus_t scal(cublasHandle_t h, int n, const T* a, T* x, int ix) { return cublas##I##scal(h, n, a, x, ix); }          \
    static cublasStatus_t swap(cublasHandle_t h, int n, T* x, int ix, T* y, int iy) { return cublas##I##swap(h, n, x, ix, y, iy); }      \
    static cublasStatus_t copy(cublasHandle_t h, int n, const T* x, int ix, T* y, int iy) { return cublas##I##copy(h, n, x, ix, y, iy); } \
    static cublasStatus_t gemv(cublasHandle_t h, cublasOperation_t o, int m, int n, const T* a, const T* A, int lda, const T* x, int ix, \
                               const T* b, T* y, int iy)                                                                                \
    {                                                                                                                                   \
        return cublas##I##gemv(h, o, m, n, a, A, lda, x, ix, b, y, iy);                                                                 \
    }                                                                                                                                   \
    static cublasStatus_t gemm(cublasHandle_t h, cublasOperation_t oa, cublasOperation_t ob, int m, int n, int k, const T* a,         \
                               const T* A, int lda, const T* B, int ldb, const T* b, T* C, int ldc)                                     \
    {                                                                                                                                   \
        return cublas##I##gemm(h, oa, ob, m, n, k, a, A, lda, B, ldb, b, C, ldc);                                                       \
    }                                                                                                                                   \
    static cublasStatus_t gemm_strided(cublasHandle_t h, int m, int n, int k, const T* a, const T* A, int lda, long long sa,           \
                                       const T* B, int ldb, long long sb, const T* b, T* C, int ldc, long long sc, int count)           \
    {                                                                                                                                   \
        return cublas##I##gemmStridedBatched(h, CUBLAS_OP_N, CUBLAS_OP_N, m, n, k, a, A, lda, sa, B, ldb, sb, b, C, ldc, sc, count);    \
    }                                                                                                                                   \
    static cublasStatus_t gemm_batched(cublasHandle_t h, int m, int n, int k, const T* a, const T* const* A, int lda, const T* const* B, \
                                       int ldb, const T* b, T* const* C, int ldc, int count)                                            \
    {                                                                                                                                   \
        return cublas##I##gemmBatched(h, CUBLAS_OP_N, CUBLAS_OP_N, m, n, k, a, A, lda, B, ldb, b, C, ldc, count);                       \
    }                                                                                                                                   \
    static cublasStatus_t trsm(cublasHandle_t h, cublasSideMode_t s, cublasFillMode_t u, cublasOperation_t o, cublasDiagType_t d,     \
                               int m, int n, const T* a, const T* A, int lda, T* B, int ldb)                                            \
    {                                                                                                                                   \
        return cublas##I##trsm(h, s, u, o, d, m, n, a, A, lda, B, ldb);                                                                 \
    }                                                                                                                                   \
    static cublasStatus_t geam(cublasHandle_t h, cublasOperation_t oa, cublasOperation_t ob, int m, int n, const T* a, const T* A,    \
                               int lda, const T* b, const T* B, int ldb, T* C, int ldc)                                                 \
    {                                                                                                                                   \
        return cublas##I##geam(h, oa, ob, m, n, a, A, lda, b, B, ldb, C, ldc);                                                          \
    }                                                                                                                                   \
    static cublasStatus_t dgmm(cublasHandle_t h, cublasSideMode_t s, int m, int n, const T* A, int lda, const T* x, int ix, T* C,     \
                               int ldc)                                                                                                 \
    {                                                                                                                                   \
        return cublas##I##dgmm(h, s, m, n, A, lda, x, ix, C, ldc);                                                                      \
    }

ROUTINES(float, cublasSdot, S)
ROUTINES(double, cublasDdot, D)
ROUTINES(cuComplex, cublasCdotu, C)
ROUTINES(cuDoubleComplex, cublasZdotu, Z)

static cublasStatus_t asum(cublasHandle_t h, int n, const float* x, int ix, float* r) { return cublasSasum(h, n, x, ix, r); }
static cublasStatus_t asum(cublasHandle_t h, int n, const double* x, int ix, double* r) { return cublasDasum(h, n, x, ix, r); }
static cublasStatus_t asum(cublasHandle_t h, int n, const cuComplex* x, int ix, float* r) { return cublasScasum(h, n, x, ix, r); }
static cublasStatus_t asum(cublasHandle_t h, int n, const cuDoubleComplex* x, int ix, double* r) { return cublasDzasum(h, n, x, ix, r); }
static cublasStatus_t nrm2(cublasHandle_t h, int n, const float* x, int ix, float* r) { return cublasSnrm2(h, n, x, ix, r); }
static cublasStatus_t nrm2(cublasHandle_t h, int n, const double* x, int ix, double* r) { return cublasDnrm2(h, n, x, ix, r); }
static cublasStatus_t nrm2(cublasHandle_t h, int n, const cuComplex* x, int ix, float* r) { return cublasScnrm2(h, n, x, ix, r); }
static cublasStatus_t nrm2(cublasHandle_t h, int n, const cuDoubleComplex* x, int ix, double* r) { return cublasDznrm2(h, n, x, ix, r); }
static cublasStatus_t amax(cublasHandle_t h, int n, const float* x, int ix, int* r) { return cublasIsamax(h, n, x, ix, r); }
static cublasStatus_t amax(cublasHandle_t h, int n, const double* x, int ix, int* r) { return cublasIdamax(h, n, x, ix, r); }
static cublasStatus_t amax(cublasHandle_t h, int n, const cuComplex* x, int ix, int* r) { return cublasIcamax(h, n, x, ix, r); }
static cublasStatus_t amax(cublasHandle_t h, int n, const cuDoubleComplex* x, int ix, int* r) { return cublasIzamax(h, n, x, ix, r); }
static cublasStatus_t amin(cublasHandle_t h, int n, const float* x, int ix, int* r) { return cublasIsamin(h, n, x, ix, r); }
static cublasStatus_t amin(cublasHandle_t h, int n, const double* x, int ix, int* r) { return cublasIdamin(h, n, x, ix, r); }
static cublasStatus_t amin(cublasHandle_t h, int n, const cuComplex* x, int ix, int* r) { return cublasIcamin(h, n, x, ix, r); }
static cublasStatus_t amin(cublasHandle_t h, int n, const cuDoubleComplex* x, int ix, int* r) { return cublasIzamin(h, n, x, ix, r); }

// Device memory holding a host vector's elements.
template <class T>
struct device_vector {
    T* p = nullptr;
    std::size_t n = 0;
    explicit device_vector(const std::vector<host_t<T>>& h) : n(h.size())
    {
        checkCudaErrors(cudaMalloc(&p, std::max<std::size_t>(n, 1) * sizeof(T)));
        checkCudaErrors(cudaMemcpy(p, h.data(), n * sizeof(T), cudaMemcpyHostToDevice));
    }
    ~device_vector() { cudaFree(p); }
    std::vector<host_t<T>> read() const
    {
        std::vector<host_t<T>> h(n);
        checkCudaErrors(cudaMemcpy(h.data(), p, n * sizeof(T), cudaMemcpyDeviceToHost));
        return h;
    }
};


template <class H, class R>
static bool near(const H& got, const H& want, R tolerance, R scale = R(1))
{
    return std::abs(got - want) <= tolerance * std::max(scale, R(std::abs(want)));
}


// BLAS's element i of a strided vector of n.
static long long at(long long i, int n, int inc) { return inc < 0 ? (long long)(n - 1 - i) * -inc : i * inc; }

template <class T>
static void check_level1(cublasHandle_t h)
{
    using H = host_t<T>;
    using R = real_t<T>;
    const R tol = traits<T>::tolerance;
    // Several pieces' worth, so that the pieces' sums are combined.
    const int n = 150001;
    const std::vector<H> x = random_values<H>(std::size_t(n) * 2), y = random_values<H>(std::size_t(n) * 3);
    device_vector<T> dx(x), dy(y);
    for (const auto [incx, incy] : {std::pair{1, 1}, std::pair{2, -3}, std::pair{-2, 3}}) {
        T d;
        CHECK_CUBLAS(dot(h, n, dx.p, incx, dy.p, incy, &d));
        H want = H(0);
        double magnitude = 0;
        for (long long i = 0; i < n; ++i) {
            want += x[std::size_t(at(i, n, incx))] * y[std::size_t(at(i, n, incy))];
            magnitude += std::abs(x[std::size_t(at(i, n, incx))] * y[std::size_t(at(i, n, incy))]);
        }
        EXPECT(near(host_of(d), want, tol, R(magnitude)));
#if defined(DAZIDUZA2_BACKEND_CPU)
        // The documented order: pieces of 65,536, each an fma chain from zero.
        if constexpr (std::is_floating_point_v<H>) {
            H total = 0;
            for (long long begin = 0; begin < n; begin += 65536) {
                H s = 0;
                for (long long i = begin; i < std::min<long long>(n, begin + 65536); ++i)
                    s = std::fma(x[std::size_t(at(i, n, incx))], y[std::size_t(at(i, n, incy))], s);
                total += s;
            }
            EXPECT(host_of(d) == total);
        }
#endif
    }
    // asum and nrm2 (with values whose squares overflow, and underflow).
    R s, norm;
    CHECK_CUBLAS(asum(h, n, dx.p, 2, &s));
    CHECK_CUBLAS(nrm2(h, n, dx.p, 2, &norm));
    double want_s = 0, want_n = 0;
    for (long long i = 0; i < n; ++i) {
        const H v = x[std::size_t(2 * i)];
        if constexpr (std::is_floating_point_v<H>)
            want_s += std::fabs(v);
        else
            want_s += std::fabs(v.real()) + std::fabs(v.imag());
        want_n += std::norm(v);
    }
    EXPECT(std::fabs(s - want_s) <= tol * want_s && std::fabs(norm - std::sqrt(want_n)) <= tol * std::sqrt(want_n));
    for (const R big : {std::numeric_limits<R>::max() / R(4), std::numeric_limits<R>::min() * R(8)}) {
        const std::vector<H> extreme = {H(big), H(-big), H(big)};
        device_vector<T> de(extreme);
        CHECK_CUBLAS(nrm2(h, 3, de.p, 1, &norm));
        EXPECT(std::fabs(norm - big * std::sqrt(R(3))) <= R(4) * std::numeric_limits<R>::epsilon() * big * std::sqrt(R(3)));
    }
    // Empty and non-positive increments give zero and read nothing.
    CHECK_CUBLAS(nrm2(h, 0, static_cast<const T*>(nullptr), 1, &norm));
    CHECK_CUBLAS(asum(h, 5, dx.p, -1, &s));
    EXPECT(norm == 0 && s == 0);

    // i?amax and i?amin: the first of ties, NaNs passed over, 1-based.
    const R nan = std::numeric_limits<R>::quiet_NaN();
    const std::vector<H> v = {H(1), H(nan), H(-3), H(2), H(3), H(-0.5), H(0.5), H(nan)};
    device_vector<T> dv(v);
    int imax = -1, imin = -1, istrided = -1, inone = -1;
    CHECK_CUBLAS(amax(h, 8, dv.p, 1, &imax));
    CHECK_CUBLAS(amin(h, 8, dv.p, 1, &imin));
    CHECK_CUBLAS(amax(h, 4, dv.p, 2, &istrided));  // 1, -3, 3, 0.5
    CHECK_CUBLAS(amax(h, 0, dv.p, 1, &inone));
    EXPECT(imax == 3 && imin == 6 && istrided == 2 && inone == 0);
    int ifirst_nan_max = -1, ifirst_nan_min = -1;  // a leading NaN is passed over too
    CHECK_CUBLAS(amax(h, 3, dv.p + 1, 2, &ifirst_nan_max));  // NaN, 2, -0.5
    CHECK_CUBLAS(amin(h, 3, dv.p + 1, 2, &ifirst_nan_min));
    EXPECT(ifirst_nan_max == 2 && ifirst_nan_min == 3);

    // axpy, scal, copy and swap with negative increments, against host loops.
    const int m = 1000;
    const H alpha = random_value<H>();
    const T a = device_of<T>(alpha);
    std::vector<H> hx = random_values<H>(3 * m), hy = random_values<H>(2 * m);
    device_vector<T> ex(hx), ey(hy);
    CHECK_CUBLAS(axpy(h, m, &a, ex.p, -3, ey.p, 2));
    for (long long i = 0; i < m; ++i) hy[std::size_t(at(i, m, 2))] += alpha * hx[std::size_t(at(i, m, -3))];
    std::vector<H> got = ey.read();
    bool ok = true;
    for (std::size_t i = 0; i < got.size(); ++i) ok = ok && near(got[i], hy[i], tol, R(2));
    EXPECT(ok);
    CHECK_CUBLAS(scal(h, m, &a, ex.p, 3));
    for (long long i = 0; i < m; ++i) hx[std::size_t(3 * i)] *= alpha;
    CHECK_CUBLAS(swap(h, m, ex.p, 3, ey.p, -2));
    for (long long i = 0; i < m; ++i) std::swap(hx[std::size_t(3 * i)], hy[std::size_t(at(i, m, -2))]);
    CHECK_CUBLAS(copy(h, m, ey.p, 2, ex.p + 1, 3));
    for (long long i = 0; i < m; ++i) hx[std::size_t(3 * i + 1)] = hy[std::size_t(2 * i)];
    const std::vector<H> gx = ex.read(), gy = ey.read();
    ok = true;
    for (std::size_t i = 0; i < gx.size(); ++i) ok = ok && near(gx[i], hx[i], tol, R(2));
    for (std::size_t i = 0; i < gy.size(); ++i) ok = ok && near(gy[i], hy[i], tol, R(2));
    EXPECT(ok);
}

// op(A)(i, k) of a column-major host matrix.
template <class H>
static H op_at(const std::vector<H>& A, int lda, cublasOperation_t op, int i, int k)
{
    switch (op) {
    case CUBLAS_OP_N: return A[std::size_t(i + k * lda)];
    case CUBLAS_OP_T: return A[std::size_t(k + i * lda)];
    default: return conj_of(A[std::size_t(k + i * lda)]);
    }
}

template <class T>
static void check_level2_and_3(cublasHandle_t h)
{
    using H = host_t<T>;
    using R = real_t<T>;
    const R tol = traits<T>::tolerance;
    const R nan = std::numeric_limits<R>::quiet_NaN();
    const int m = 37, n = 29, k = 23;
    const H alpha = random_value<H>(), beta = random_value<H>();
    const T a = device_of<T>(alpha), b = device_of<T>(beta), zero = device_of<T>(H(0));
    bool ok = true;

    // gemv, plain and transposed, with strided vectors.
    for (cublasOperation_t op : {CUBLAS_OP_N, CUBLAS_OP_T, CUBLAS_OP_C}) {
        const int rows = op == CUBLAS_OP_N ? m : n, inner = op == CUBLAS_OP_N ? n : m, lda = m + 3;
        const std::vector<H> A = random_values<H>(std::size_t(lda * n)), x = random_values<H>(std::size_t(2 * inner));
        std::vector<H> y = random_values<H>(std::size_t(rows));
        device_vector<T> dA(A), dx(x), dy(y);
        CHECK_CUBLAS(gemv(h, op, m, n, &a, dA.p, lda, dx.p, 2, &b, dy.p, 1));
        const std::vector<H> got = dy.read();
        for (int i = 0; i < rows; ++i) {
            H t = H(0);
            for (int j = 0; j < inner; ++j) t += op_at(A, lda, op, i, j) * x[std::size_t(2 * j)];
            ok = ok && near(got[std::size_t(i)], alpha * t + beta * y[std::size_t(i)], tol, R(inner));
        }
    }
    EXPECT(ok);

    // gemm with every pair of operations, and leading dimensions above the
    // rows; beta = 0 ignores NaNs in C, alpha = 0 ignores NaNs in A and B.
    for (cublasOperation_t oa : {CUBLAS_OP_N, CUBLAS_OP_T, CUBLAS_OP_C})
        for (cublasOperation_t ob : {CUBLAS_OP_N, CUBLAS_OP_T, CUBLAS_OP_C}) {
            const int lda = (oa == CUBLAS_OP_N ? m : k) + 2, ldb = (ob == CUBLAS_OP_N ? k : n) + 1, ldc = m + 4;
            const std::vector<H> A = random_values<H>(std::size_t(lda * (oa == CUBLAS_OP_N ? k : m))),
                                 B = random_values<H>(std::size_t(ldb * (ob == CUBLAS_OP_N ? n : k)));
            std::vector<H> C = random_values<H>(std::size_t(ldc * n));
            device_vector<T> dA(A), dB(B), dC(C);
            CHECK_CUBLAS(gemm(h, oa, ob, m, n, k, &a, dA.p, lda, dB.p, ldb, &b, dC.p, ldc));
            const std::vector<H> got = dC.read();
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < ldc; ++i) {
                    const std::size_t c = std::size_t(i + j * ldc);
                    if (i >= m) {
                        ok = ok && got[c] == C[c];  // past the rows: untouched
                        continue;
                    }
                    H t = H(0);
                    for (int p = 0; p < k; ++p) t += op_at(A, lda, oa, i, p) * op_at(B, ldb, ob, p, j);
                    ok = ok && near(got[c], alpha * t + beta * C[c], tol, R(k));
                }
        }
    EXPECT(ok);
    {
        const std::vector<H> A = random_values<H>(std::size_t(m * k)), B = random_values<H>(std::size_t(k * n));
        std::vector<H> Cnan(std::size_t(m * n), H(nan)), Anan(std::size_t(m * k), H(nan));
        device_vector<T> dA(A), dB(B), dC(Cnan), dAnan(Anan), dC2(random_values<H>(std::size_t(m * n)));
        const std::vector<H> C2 = dC2.read();
        CHECK_CUBLAS(gemm(h, CUBLAS_OP_N, CUBLAS_OP_N, m, n, k, &a, dA.p, m, dB.p, k, &zero, dC.p, m));
        CHECK_CUBLAS(gemm(h, CUBLAS_OP_N, CUBLAS_OP_N, m, n, k, &zero, dAnan.p, m, dB.p, k, &b, dC2.p, m));
        const std::vector<H> got = dC.read(), got2 = dC2.read();
        ok = true;
        for (std::size_t i = 0; i < got.size(); ++i) {
            ok = ok && std::isfinite(std::abs(got[i])) && near(got2[i], beta * C2[i], tol);
        }
        EXPECT(ok);
    }

    // The batched forms: by strides and by arrays of device pointers.
    {
        const int count = 3;
        const long long sa = m * k + 5, sb = k * n + 7, sc = m * n + 11;
        const std::vector<H> A = random_values<H>(std::size_t(sa * count)), B = random_values<H>(std::size_t(sb * count));
        std::vector<H> C = random_values<H>(std::size_t(sc * count));
        device_vector<T> dA(A), dB(B), dC(C), dC2(C);
        CHECK_CUBLAS(gemm_strided(h, m, n, k, &a, dA.p, m, sa, dB.p, k, sb, &b, dC.p, m, sc, count));
        std::vector<const T*> pa, pb;
        std::vector<T*> pc;
        for (int q = 0; q < count; ++q) pa.push_back(dA.p + q * sa), pb.push_back(dB.p + q * sb), pc.push_back(dC2.p + q * sc);
        const T** d_pa;
        const T** d_pb;
        T** d_pc;
        checkCudaErrors(cudaMalloc(&d_pa, count * sizeof(T*)));
        checkCudaErrors(cudaMalloc(&d_pb, count * sizeof(T*)));
        checkCudaErrors(cudaMalloc(&d_pc, count * sizeof(T*)));
        checkCudaErrors(cudaMemcpy(d_pa, pa.data(), count * sizeof(T*), cudaMemcpyHostToDevice));
        checkCudaErrors(cudaMemcpy(d_pb, pb.data(), count * sizeof(T*), cudaMemcpyHostToDevice));
        checkCudaErrors(cudaMemcpy(d_pc, pc.data(), count * sizeof(T*), cudaMemcpyHostToDevice));
        CHECK_CUBLAS(gemm_batched(h, m, n, k, &a, d_pa, m, d_pb, k, &b, d_pc, m, count));
        const std::vector<H> got = dC.read(), got2 = dC2.read();
        ok = true;
        for (int q = 0; q < count; ++q)
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < m; ++i) {
                    H t = H(0);
                    for (int p = 0; p < k; ++p) t += A[std::size_t(q * sa + i + p * m)] * B[std::size_t(q * sb + p + j * k)];
                    const std::size_t c = std::size_t(q * sc + i + j * m);
                    ok = ok && near(got[c], alpha * t + beta * C[c], tol, R(k)) && got2[c] == got[c];
                }
        EXPECT(ok);
        checkCudaErrors(cudaFree(d_pa));
        checkCudaErrors(cudaFree(d_pb));
        checkCudaErrors(cudaFree(d_pc));
    }

    // trsm on every side, triangle, operation and diagonal: B = alpha^-1
    // op(A) X (or X op(A)), solved back to X.
    ok = true;
    for (cublasSideMode_t side : {CUBLAS_SIDE_LEFT, CUBLAS_SIDE_RIGHT})
        for (cublasFillMode_t uplo : {CUBLAS_FILL_MODE_LOWER, CUBLAS_FILL_MODE_UPPER})
            for (cublasOperation_t op : {CUBLAS_OP_N, CUBLAS_OP_T, CUBLAS_OP_C})
                for (cublasDiagType_t diag : {CUBLAS_DIAG_NON_UNIT, CUBLAS_DIAG_UNIT}) {
                    const int order = side == CUBLAS_SIDE_LEFT ? m : n, lda = order + 1, ldb = m + 2;
                    // A well-conditioned triangle; the other triangle is garbage the
                    // solve must not read.
                    std::vector<H> A(std::size_t(lda * order), H(nan));
                    for (int j = 0; j < order; ++j)
                        for (int i = 0; i < order; ++i)
                            if (i == j)
                                A[std::size_t(i + j * lda)] = diag == CUBLAS_DIAG_UNIT ? H(nan) : H(2) + random_value<H>() * R(0.5);
                            else if ((uplo == CUBLAS_FILL_MODE_LOWER) == (i > j))
                                A[std::size_t(i + j * lda)] = random_value<H>() * R(0.3) / R(order);
                    const auto M = [&](int i, int p) {  // op(A) with the diagonal diag says
                        if (i == p && diag == CUBLAS_DIAG_UNIT) return H(1);
                        const bool stored_lower = uplo == CUBLAS_FILL_MODE_LOWER;
                        const int r = op == CUBLAS_OP_N ? i : p, c = op == CUBLAS_OP_N ? p : i;
                        if (r != c && (stored_lower != (r > c))) return H(0);
                        return op_at(A, lda, op, i, p);
                    };
                    const std::vector<H> X = random_values<H>(std::size_t(ldb * n));
                    const H scale = H(2);
                    std::vector<H> B(X.size());
                    for (int j = 0; j < n; ++j)
                        for (int i = 0; i < m; ++i) {
                            H t = H(0);
                            if (side == CUBLAS_SIDE_LEFT)
                                for (int p = 0; p < m; ++p) t += M(i, p) * X[std::size_t(p + j * ldb)];
                            else
                                for (int p = 0; p < n; ++p) t += X[std::size_t(i + p * ldb)] * M(p, j);
                            B[std::size_t(i + j * ldb)] = t / scale;
                        }
                    device_vector<T> dA(A), dB(B);
                    const T s = device_of<T>(scale);
                    CHECK_CUBLAS(trsm(h, side, uplo, op, diag, m, n, &s, dA.p, lda, dB.p, ldb));
                    const std::vector<H> got = dB.read();
                    for (int j = 0; j < n; ++j)
                        for (int i = 0; i < m; ++i) ok = ok && near(got[std::size_t(i + j * ldb)], X[std::size_t(i + j * ldb)], R(50) * tol);
                }
    EXPECT(ok);

    // geam as a transpose and as a sum; dgmm from either side.
    {
        const std::vector<H> A = random_values<H>(std::size_t(m * n)), B = random_values<H>(std::size_t(n * m)),
                             x = random_values<H>(std::size_t(std::max(m, n)));
        device_vector<T> dA(A), dB(B), dx(x), dC(std::vector<H>(std::size_t(n * m))), dD(std::vector<H>(std::size_t(m * n)));
        const T one = device_of<T>(H(1));
        CHECK_CUBLAS(geam(h, CUBLAS_OP_T, CUBLAS_OP_N, n, m, &one, dA.p, m, &zero, dB.p, n, dC.p, n));
        const std::vector<H> transposed = dC.read();
        CHECK_CUBLAS(geam(h, CUBLAS_OP_N, CUBLAS_OP_T, m, n, &a, dA.p, m, &b, dB.p, n, dD.p, m));
        const std::vector<H> summed = dD.read();
        ok = true;
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < m; ++i) {
                ok = ok && transposed[std::size_t(j + i * n)] == A[std::size_t(i + j * m)];
                ok = ok && near(summed[std::size_t(i + j * m)], alpha * A[std::size_t(i + j * m)] + beta * B[std::size_t(j + i * n)], tol);
            }
        CHECK_CUBLAS(dgmm(h, CUBLAS_SIDE_LEFT, m, n, dA.p, m, dx.p, 1, dD.p, m));
        const std::vector<H> left = dD.read();
        CHECK_CUBLAS(dgmm(h, CUBLAS_SIDE_RIGHT, m, n, dA.p, m, dx.p, 1, dD.p, m));
        const std::vector<H> right = dD.read();
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < m; ++i) {
                ok = ok && near(left[std::size_t(i + j * m)], x[std::size_t(i)] * A[std::size_t(i + j * m)], tol);
                ok = ok && near(right[std::size_t(i + j * m)], A[std::size_t(i + j * m)] * x[std::size_t(j)], tol);
            }
        EXPECT(ok);
    }
}

// ger and the complex dots' conjugates.
static void check_rank_one_and_conjugates(cublasHandle_t h)
{
    const int m = 7, n = 5;
    std::vector<double> x = random_values<double>(m), y = random_values<double>(2 * n), A = random_values<double>(m * n);
    device_vector<double> dx(x), dy(y), dA(A);
    const double alpha = 0.75;
    CHECK_CUBLAS(cublasDger(h, m, n, &alpha, dx.p, 1, dy.p, 2, dA.p, m));
    std::vector<double> got = dA.read();
    bool ok = true;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i) ok = ok && near(got[std::size_t(i + j * m)], A[std::size_t(i + j * m)] + alpha * x[std::size_t(i)] * y[std::size_t(2 * j)], 1e-14);
    EXPECT(ok);

    using Z = std::complex<double>;
    const std::vector<Z> u = random_values<Z>(m), v = random_values<Z>(n);
    std::vector<Z> B = random_values<Z>(m * n);
    device_vector<cuDoubleComplex> du(u), dv(v), dB(B), dB2(B);
    const cuDoubleComplex za = make_cuDoubleComplex(0.5, -0.25);
    CHECK_CUBLAS(cublasZgeru(h, m, n, &za, du.p, 1, dv.p, 1, dB.p, m));
    CHECK_CUBLAS(cublasZgerc(h, m, n, &za, du.p, 1, dv.p, 1, dB2.p, m));
    const std::vector<Z> gu = dB.read(), gc = dB2.read();
    ok = true;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i) {
            const std::size_t c = std::size_t(i + j * m);
            ok = ok && near(gu[c], B[c] + Z(0.5, -0.25) * u[std::size_t(i)] * v[std::size_t(j)], 1e-14) &&
                 near(gc[c], B[c] + Z(0.5, -0.25) * u[std::size_t(i)] * std::conj(v[std::size_t(j)]), 1e-14);
        }
    EXPECT(ok);
    cuDoubleComplex dotu, dotc;
    CHECK_CUBLAS(cublasZdotu(h, m, du.p, 1, du.p, 1, &dotu));
    CHECK_CUBLAS(cublasZdotc(h, m, du.p, 1, du.p, 1, &dotc));
    Z want_u = 0;
    double want_c = 0;
    for (const Z& e : u) want_u += e * e, want_c += std::norm(e);
    EXPECT(near(host_of(dotu), want_u, 1e-14) && near(host_of(dotc), Z(want_c), 1e-14) && std::fabs(cuCimag(dotc)) <= 1e-15);
}

#define MORE_ROUTINES(T, I)                                                                                                             \
    static cublasStatus_t trsv(cublasHandle_t h, cublasFillMode_t u, cublasOperation_t o, cublasDiagType_t d, int n, const T* A, int lda, \
                               T* x, int ix)                                                                                            \
    {                                                                                                                                   \
        return cublas##I##trsv(h, u, o, d, n, A, lda, x, ix);                                                                           \
    }                                                                                                                                   \
    static cublasStatus_t trmv(cublasHandle_t h, cublasFillMode_t u, cublasOperation_t o, cublasDiagType_t d, int n, const T* A, int lda, \
                               T* x, int ix)                                                                                            \
    {                                                                                                                                   \
        return cublas##I##trmv(h, u, o, d, n, A, lda, x, ix);                                                                           \
    }                                                                                                                                   \
    static cublasStatus_t symv(cublasHandle_t h, cublasFillMode_t u, int n, const T* a, const T* A, int lda, const T* x, int ix,       \
                               const T* b, T* y, int iy)                                                                                \
    {                                                                                                                                   \
        return cublas##I##symv(h, u, n, a, A, lda, x, ix, b, y, iy);                                                                    \
    }                                                                                                                                   \
    static cublasStatus_t syrk(cublasHandle_t h, cublasFillMode_t u, cublasOperation_t o, int n, int k, const T* a, const T* A, int lda, \
                               const T* b, T* C, int ldc)                                                                               \
    {                                                                                                                                   \
        return cublas##I##syrk(h, u, o, n, k, a, A, lda, b, C, ldc);                                                                    \
    }                                                                                                                                   \
    static cublasStatus_t trmm(cublasHandle_t h, cublasSideMode_t s, cublasFillMode_t u, cublasOperation_t o, cublasDiagType_t d,     \
                               int m, int n, const T* a, const T* A, int lda, const T* B, int ldb, T* C, int ldc)                       \
    {                                                                                                                                   \
        return cublas##I##trmm(h, s, u, o, d, m, n, a, A, lda, B, ldb, C, ldc);                                                         \
    }                                                                                                                                   \
    static cublasStatus_t getrf(cublasHandle_t h, int n, T* const A[], int lda, int* P, int* info, int count)                          \
    {                                                                                                                                   \
        return cublas##I##getrfBatched(h, n, A, lda, P, info, count);                                                                   \
    }                                                                                                                                   \
    static cublasStatus_t getrs(cublasHandle_t h, cublasOperation_t o, int n, int nrhs, const T* const A[], int lda, const int* P,     \
                                T* const B[], int ldb, int* info, int count)                                                            \
    {                                                                                                                                   \
        return cublas##I##getrsBatched(h, o, n, nrhs, A, lda, P, B, ldb, info, count);                                                  \
    }                                                                                                                                   \
    static cublasStatus_t getri(cublasHandle_t h, int n, const T* const A[], int lda, const int* P, T* const C[], int ldc, int* info,  \
                                int count)                                                                                              \
    {                                                                                                                                   \
        return cublas##I##getriBatched(h, n, A, lda, P, C, ldc, info, count);                                                           \
    }                                                                                                                                   \
    static cublasStatus_t matinv(cublasHandle_t h, int n, const T* const A[], int lda, T* const C[], int ldc, int* info, int count)     \
    {                                                                                                                                   \
        return cublas##I##matinvBatched(h, n, A, lda, C, ldc, info, count);                                                             \
    }

MORE_ROUTINES(float, S)
MORE_ROUTINES(double, D)
MORE_ROUTINES(cuComplex, C)
MORE_ROUTINES(cuDoubleComplex, Z)

// A host matrix's op(M)(i, k) restricted to a triangle (unit diagonal: one).
template <class H>
static H triangle_at(const std::vector<H>& A, int lda, cublasFillMode_t uplo, cublasOperation_t op, cublasDiagType_t diag, int i, int k)
{
    const int r = op == CUBLAS_OP_N ? i : k, c = op == CUBLAS_OP_N ? k : i;
    if (r == c && diag == CUBLAS_DIAG_UNIT) return H(1);
    if (r != c && ((uplo == CUBLAS_FILL_MODE_LOWER) != (r > c))) return H(0);
    return op_at(A, lda, op, i, k);
}

// An array of one device pointer per matrix of a batch, in device memory.
template <class T>
struct pointer_array {
    T** d = nullptr;
    explicit pointer_array(const std::vector<T*>& h)
    {
        checkCudaErrors(cudaMalloc(&d, h.size() * sizeof(T*)));
        checkCudaErrors(cudaMemcpy(d, h.data(), h.size() * sizeof(T*), cudaMemcpyHostToDevice));
    }
    ~pointer_array() { cudaFree(d); }
};

// Triangular and symmetric routines, and the batched LU and inverses.
template <class T>
static void check_triangular_and_lu(cublasHandle_t h)
{
    using H = host_t<T>;
    using R = real_t<T>;
    const R tol = traits<T>::tolerance, nan = std::numeric_limits<R>::quiet_NaN();
    const int n = 19, m = 13;
    const H alpha = random_value<H>(), beta = random_value<H>();
    const T a = device_of<T>(alpha), b = device_of<T>(beta);
    bool solve_ok = true, product_ok = true;
    for (cublasFillMode_t uplo : {CUBLAS_FILL_MODE_LOWER, CUBLAS_FILL_MODE_UPPER})
        for (cublasOperation_t op : {CUBLAS_OP_N, CUBLAS_OP_T, CUBLAS_OP_C})
            for (cublasDiagType_t diag : {CUBLAS_DIAG_NON_UNIT, CUBLAS_DIAG_UNIT}) {
                const int lda = n + 2;
                std::vector<H> A(std::size_t(lda * n), H(nan));  // NaN where nothing may be read
                for (int j = 0; j < n; ++j)
                    for (int i = 0; i < n; ++i)
                        if (i == j)
                            A[std::size_t(i + j * lda)] = diag == CUBLAS_DIAG_UNIT ? H(nan) : H(2) + random_value<H>() * R(0.5);
                        else if ((uplo == CUBLAS_FILL_MODE_LOWER) == (i > j))
                            A[std::size_t(i + j * lda)] = random_value<H>() * R(0.3) / R(n);
                device_vector<T> dA(A);
                // trsv: op(A) x = b solved back to x, with a negative increment.
                const std::vector<H> x = random_values<H>(std::size_t(n));
                std::vector<H> rhs(std::size_t(2 * n), H(0));
                for (int i = 0; i < n; ++i) {
                    H t = H(0);
                    for (int k = 0; k < n; ++k) t += triangle_at(A, lda, uplo, op, diag, i, k) * x[std::size_t(k)];
                    rhs[std::size_t(at(i, n, -2))] = t;
                }
                device_vector<T> dx(rhs);
                CHECK_CUBLAS(trsv(h, uplo, op, diag, n, dA.p, lda, dx.p, -2));
                const std::vector<H> solved = dx.read();
                for (int i = 0; i < n; ++i) solve_ok = solve_ok && near(solved[std::size_t(at(i, n, -2))], x[std::size_t(i)], R(20) * tol);
                // trmv: the product back.
                CHECK_CUBLAS(trmv(h, uplo, op, diag, n, dA.p, lda, dx.p, -2));
                const std::vector<H> product = dx.read();
                for (int i = 0; i < 2 * n; ++i) product_ok = product_ok && near(product[std::size_t(i)], rhs[std::size_t(i)], R(20) * tol);
                // trmm on either side, out of place: C = alpha op(A) B or alpha B op(A).
                for (cublasSideMode_t side : {CUBLAS_SIDE_LEFT, CUBLAS_SIDE_RIGHT}) {
                    const int rows = side == CUBLAS_SIDE_LEFT ? n : m, cols = side == CUBLAS_SIDE_LEFT ? m : n, ldb = rows + 1;
                    const std::vector<H> B = random_values<H>(std::size_t(ldb * cols));
                    device_vector<T> dB(B), dC(std::vector<H>(std::size_t(ldb * cols), H(0)));
                    CHECK_CUBLAS(trmm(h, side, uplo, op, diag, rows, cols, &a, dA.p, lda, dB.p, ldb, dC.p, ldb));
                    const std::vector<H> got = dC.read();
                    for (int j = 0; j < cols; ++j)
                        for (int i = 0; i < rows; ++i) {
                            H t = H(0);
                            if (side == CUBLAS_SIDE_LEFT)
                                for (int p = 0; p < n; ++p) t += triangle_at(A, lda, uplo, op, diag, i, p) * B[std::size_t(p + j * ldb)];
                            else
                                for (int p = 0; p < n; ++p) t += B[std::size_t(i + p * ldb)] * triangle_at(A, lda, uplo, op, diag, p, j);
                            product_ok = product_ok && near(got[std::size_t(i + j * ldb)], alpha * t, tol, R(n));
                        }
                }
            }
    EXPECT(solve_ok);
    EXPECT(product_ok);

    // symv from either triangle, the other one NaN; syrk writes its triangle only.
    bool ok = true;
    for (cublasFillMode_t uplo : {CUBLAS_FILL_MODE_LOWER, CUBLAS_FILL_MODE_UPPER}) {
        std::vector<H> S(std::size_t(n * n), H(nan)), full(std::size_t(n * n));
        for (int j = 0; j < n; ++j)
            for (int i = j; i < n; ++i) {
                const H v = random_value<H>();
                full[std::size_t(i + j * n)] = full[std::size_t(j + i * n)] = v;
                if (uplo == CUBLAS_FILL_MODE_LOWER)
                    S[std::size_t(i + j * n)] = v;
                else
                    S[std::size_t(j + i * n)] = v;
            }
        const std::vector<H> x = random_values<H>(std::size_t(n));
        std::vector<H> y = random_values<H>(std::size_t(n));
        device_vector<T> dS(S), dx(x), dy(y);
        CHECK_CUBLAS(symv(h, uplo, n, &a, dS.p, n, dx.p, 1, &b, dy.p, 1));
        const std::vector<H> got = dy.read();
        for (int i = 0; i < n; ++i) {
            H t = H(0);
            for (int k = 0; k < n; ++k) t += full[std::size_t(i + k * n)] * x[std::size_t(k)];
            ok = ok && near(got[std::size_t(i)], alpha * t + beta * y[std::size_t(i)], tol, R(n));
        }
        for (cublasOperation_t op : {CUBLAS_OP_N, CUBLAS_OP_T}) {
            const int k = 7, lda = op == CUBLAS_OP_N ? n : k;
            const std::vector<H> A = random_values<H>(std::size_t(lda * (op == CUBLAS_OP_N ? k : n)));
            std::vector<H> C = random_values<H>(std::size_t(n * n));
            device_vector<T> dA(A), dC(C);
            CHECK_CUBLAS(syrk(h, uplo, op, n, k, &a, dA.p, lda, &b, dC.p, n));
            const std::vector<H> c = dC.read();
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    const std::size_t at_ij = std::size_t(i + j * n);
                    if ((uplo == CUBLAS_FILL_MODE_LOWER) != (i >= j) && i != j) {
                        ok = ok && c[at_ij] == C[at_ij];
                        continue;
                    }
                    H t = H(0);
                    for (int p = 0; p < k; ++p)
                        t += (op == CUBLAS_OP_N ? A[std::size_t(i + p * n)] * A[std::size_t(j + p * n)]
                                                : A[std::size_t(p + i * k)] * A[std::size_t(p + j * k)]);
                    ok = ok && near(c[at_ij], alpha * t + beta * C[at_ij], tol, R(k));
                }
        }
    }
    EXPECT(ok);

    // Batched LU: factors, solves (plain and transposed), inverses; a
    // singular matrix reports its first zero pivot.
    const int count = 4, ln = 9, nrhs = 3;
    std::vector<std::vector<H>> mats;
    for (int q = 0; q < count; ++q) mats.push_back(random_values<H>(std::size_t(ln * ln)));
    for (int i = 0; i < ln; ++i) mats[3][std::size_t(i + 4 * ln)] = H(0);  // column 4 zero: singular
    std::vector<device_vector<T>*> dm, dcopy, dinv, drhs;
    std::vector<T*> pm, pcopy, pinv, prhs;
    std::vector<std::vector<H>> rhs;
    for (int q = 0; q < count; ++q) {
        dm.push_back(new device_vector<T>(mats[std::size_t(q)]));
        dcopy.push_back(new device_vector<T>(mats[std::size_t(q)]));
        dinv.push_back(new device_vector<T>(std::vector<H>(std::size_t(ln * ln))));
        rhs.push_back(random_values<H>(std::size_t(ln * nrhs)));
        drhs.push_back(new device_vector<T>(rhs.back()));
        pm.push_back(dm.back()->p), pcopy.push_back(dcopy.back()->p), pinv.push_back(dinv.back()->p), prhs.push_back(drhs.back()->p);
    }
    pointer_array<T> am(pm), acopy(pcopy), ainv(pinv), arhs(prhs);
    int *d_pivots, *d_info;
    checkCudaErrors(cudaMalloc(&d_pivots, count * ln * sizeof(int)));
    checkCudaErrors(cudaMalloc(&d_info, count * sizeof(int)));
    CHECK_CUBLAS(getrf(h, ln, am.d, ln, d_pivots, d_info, count));
    std::vector<int> info(count);
    checkCudaErrors(cudaMemcpy(info.data(), d_info, count * sizeof(int), cudaMemcpyDeviceToHost));
    EXPECT(info[0] == 0 && info[1] == 0 && info[2] == 0 && info[3] == 5);
    int host_info = -1;
    for (cublasOperation_t op : {CUBLAS_OP_N, CUBLAS_OP_T}) {
        for (int q = 0; q < 3; ++q) checkCudaErrors(cudaMemcpy(prhs[std::size_t(q)], rhs[std::size_t(q)].data(), ln * nrhs * sizeof(T), cudaMemcpyHostToDevice));
        CHECK_CUBLAS(getrs(h, op, ln, nrhs, const_cast<const T* const*>(am.d), ln, d_pivots, arhs.d, ln, &host_info, 3));
        EXPECT(host_info == 0);
        ok = true;
        for (int q = 0; q < 3; ++q) {
            const std::vector<H> x = drhs[std::size_t(q)]->read();
            for (int r = 0; r < nrhs; ++r)
                for (int i = 0; i < ln; ++i) {
                    H t = H(0);
                    for (int k = 0; k < ln; ++k) t += op_at(mats[std::size_t(q)], ln, op, i, k) * x[std::size_t(k + r * ln)];
                    ok = ok && near(t, rhs[std::size_t(q)][std::size_t(i + r * ln)], R(200) * tol);
                }
        }
        EXPECT(ok);
    }
    EXPECT(getrs(h, CUBLAS_OP_N, -1, 1, const_cast<const T* const*>(am.d), ln, d_pivots, arhs.d, ln, &host_info, 3) ==
               CUBLAS_STATUS_INVALID_VALUE &&
           host_info == -3);
    // The inverses from the factors and from the matrices themselves: A A^-1 = I.
    for (bool from_factors : {true, false}) {
        if (from_factors)
            CHECK_CUBLAS(getri(h, ln, const_cast<const T* const*>(am.d), ln, d_pivots, ainv.d, ln, d_info, count));
        else
            CHECK_CUBLAS(matinv(h, ln, const_cast<const T* const*>(acopy.d), ln, ainv.d, ln, d_info, count));
        checkCudaErrors(cudaMemcpy(info.data(), d_info, count * sizeof(int), cudaMemcpyDeviceToHost));
        EXPECT(info[0] == 0 && info[1] == 0 && info[2] == 0 && info[3] != 0);
        ok = true;
        for (int q = 0; q < 3; ++q) {
            const std::vector<H> inv = dinv[std::size_t(q)]->read();
            for (int j = 0; j < ln; ++j)
                for (int i = 0; i < ln; ++i) {
                    H t = H(0);
                    for (int k = 0; k < ln; ++k) t += mats[std::size_t(q)][std::size_t(i + k * ln)] * inv[std::size_t(k + j * ln)];
                    ok = ok && near(t, H(i == j ? 1 : 0), R(200) * tol);
                }
        }
        EXPECT(ok);
    }
    checkCudaErrors(cudaFree(d_pivots));
    checkCudaErrors(cudaFree(d_info));
    for (auto* v : dm) delete v;
    for (auto* v : dcopy) delete v;
    for (auto* v : dinv) delete v;
    for (auto* v : drhs) delete v;
}

// symm and hemm from either side and triangle, the other triangle NaN;
// herk of either operation writes its triangle only, its diagonal real.
template <class T>
static cublasStatus_t symm_of(cublasHandle_t h, cublasSideMode_t s, cublasFillMode_t u, int m, int n, const T* a, const T* A, int lda, const T* B,
                              int ldb, const T* b, T* C, int ldc, bool hermitian);
template <>
cublasStatus_t symm_of(cublasHandle_t h, cublasSideMode_t s, cublasFillMode_t u, int m, int n, const double* a, const double* A, int lda,
                       const double* B, int ldb, const double* b, double* C, int ldc, bool)
{
    return cublasDsymm(h, s, u, m, n, a, A, lda, B, ldb, b, C, ldc);
}
template <>
cublasStatus_t symm_of(cublasHandle_t h, cublasSideMode_t s, cublasFillMode_t u, int m, int n, const cuComplex* a, const cuComplex* A, int lda,
                       const cuComplex* B, int ldb, const cuComplex* b, cuComplex* C, int ldc, bool hermitian)
{
    return hermitian ? cublasChemm(h, s, u, m, n, a, A, lda, B, ldb, b, C, ldc) : cublasCsymm(h, s, u, m, n, a, A, lda, B, ldb, b, C, ldc);
}

template <class T>
static void check_symm(cublasHandle_t h, bool hermitian)
{
    using H = host_t<T>;
    using R = real_t<T>;
    const R tol = traits<T>::tolerance, nan = std::numeric_limits<R>::quiet_NaN();
    const int m = 9, n = 6;
    const H alpha = random_value<H>(), beta = random_value<H>();
    const T a = device_of<T>(alpha), b = device_of<T>(beta);
    bool ok = true;
    for (cublasSideMode_t side : {CUBLAS_SIDE_LEFT, CUBLAS_SIDE_RIGHT})
        for (cublasFillMode_t uplo : {CUBLAS_FILL_MODE_LOWER, CUBLAS_FILL_MODE_UPPER}) {
            const int order = side == CUBLAS_SIDE_LEFT ? m : n;
            std::vector<H> full(std::size_t(order * order)), stored(std::size_t(order * order), H(nan));
            for (int j = 0; j < order; ++j)
                for (int i = j; i < order; ++i) {
                    H v = random_value<H>();
                    if (i == j && hermitian) v = H(std::real(v));
                    full[std::size_t(i + j * order)] = v;
                    full[std::size_t(j + i * order)] = hermitian ? conj_of(v) : v;
                }
            for (int j = 0; j < order; ++j)
                for (int i = 0; i < order; ++i)
                    if (uplo == CUBLAS_FILL_MODE_LOWER ? i >= j : i <= j) stored[std::size_t(i + j * order)] = full[std::size_t(i + j * order)];
            const std::vector<H> B = random_values<H>(std::size_t(m * n));
            std::vector<H> C = random_values<H>(std::size_t(m * n));
            device_vector<T> dA(stored), dB(B), dC(C);
            CHECK_CUBLAS(symm_of<T>(h, side, uplo, m, n, &a, dA.p, order, dB.p, m, &b, dC.p, m, hermitian));
            const std::vector<H> got = dC.read();
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < m; ++i) {
                    H t = H(0);
                    if (side == CUBLAS_SIDE_LEFT)
                        for (int p = 0; p < m; ++p) t += full[std::size_t(i + p * m)] * B[std::size_t(p + j * m)];
                    else
                        for (int p = 0; p < n; ++p) t += B[std::size_t(i + p * m)] * full[std::size_t(p + j * n)];
                    ok = ok && near(got[std::size_t(i + j * m)], alpha * t + beta * C[std::size_t(i + j * m)], tol, R(order));
                }
        }
    EXPECT(ok);
}

static void check_herk(cublasHandle_t h)
{
    using Z = std::complex<double>;
    const int n = 8, k = 5;
    const double alpha = 0.75, beta = -0.5;
    bool ok = true;
    for (cublasFillMode_t uplo : {CUBLAS_FILL_MODE_LOWER, CUBLAS_FILL_MODE_UPPER})
        for (cublasOperation_t op : {CUBLAS_OP_N, CUBLAS_OP_C}) {
            const int lda = op == CUBLAS_OP_N ? n : k;
            // Thirds fill every bit, so that a diagonal product's imaginary
            // part is a rounding error unless it is set to zero.
            std::vector<Z> A = random_values<Z>(std::size_t(lda * (op == CUBLAS_OP_N ? k : n)));
            for (Z& v : A) v /= 3.0;
            std::vector<Z> C = random_values<Z>(std::size_t(n * n));
            device_vector<cuDoubleComplex> dA(A), dC(C);
            CHECK_CUBLAS(cublasZherk(h, uplo, op, n, k, &alpha, dA.p, lda, &beta, dC.p, n));
            const std::vector<Z> got = dC.read();
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    const std::size_t c = std::size_t(i + j * n);
                    if (uplo == CUBLAS_FILL_MODE_LOWER ? i < j : i > j) {
                        ok = ok && got[c] == C[c];
                        continue;
                    }
                    Z t = 0;
                    for (int p = 0; p < k; ++p)
                        t += op == CUBLAS_OP_N ? A[std::size_t(i + p * n)] * std::conj(A[std::size_t(j + p * n)])
                                               : std::conj(A[std::size_t(p + i * k)]) * A[std::size_t(p + j * k)];
                    const Z old = i == j ? Z(C[c].real(), 0) : C[c];  // a diagonal's imaginary part is taken as zero
                    ok = ok && near(got[c], alpha * t + beta * old, 1e-13) && (i != j || got[c].imag() == 0);
                }
        }
    EXPECT(ok);
    EXPECT(cublasZherk(h, CUBLAS_FILL_MODE_LOWER, CUBLAS_OP_T, n, k, &alpha, nullptr, n, &beta, nullptr, n) == CUBLAS_STATUS_INVALID_VALUE);
}

// Rotations and the Hermitian product.
static void check_rotations_and_hemv(cublasHandle_t h)
{
    using Z = std::complex<float>;
    const int n = 300;
    const std::vector<Z> x = random_values<Z>(n), y = random_values<Z>(n);
    device_vector<cuComplex> dx(x), dy(y), ex(x), ey(y);
    const float c = 0.6f;
    const cuComplex s = make_cuComplex(0.48f, 0.64f);
    const float sr = 0.8f;
    CHECK_CUBLAS(cublasCrot(h, n, dx.p, 1, dy.p, 1, &c, &s));
    CHECK_CUBLAS(cublasCsrot(h, n, ex.p, 1, ey.p, -1, &c, &sr));
    const std::vector<Z> gx = dx.read(), gy = dy.read(), hx = ex.read(), hy = ey.read();
    bool ok = true;
    const Z zs(0.48f, 0.64f);
    for (int i = 0; i < n; ++i) {
        ok = ok && near(gx[std::size_t(i)], c * x[std::size_t(i)] + zs * y[std::size_t(i)], 1e-6f, 2.0f) &&
             near(gy[std::size_t(i)], c * y[std::size_t(i)] - std::conj(zs) * x[std::size_t(i)], 1e-6f, 2.0f);
        const std::size_t j = std::size_t(n - 1 - i);  // y walked backwards
        ok = ok && near(hx[std::size_t(i)], c * x[std::size_t(i)] + sr * y[j], 1e-6f, 2.0f) &&
             near(hy[j], c * y[j] - sr * x[std::size_t(i)], 1e-6f, 2.0f);
    }
    EXPECT(ok);
    std::vector<double> rx = {3, 1}, ry = {4, -2};
    device_vector<double> drx(rx), dry(ry);
    const double rc = 0.6, rs = 0.8;
    CHECK_CUBLAS(cublasDrot(h, 2, drx.p, 1, dry.p, 1, &rc, &rs));
    const std::vector<double> grx = drx.read(), gry = dry.read();
    EXPECT(near(grx[0], 5.0, 1e-15) && near(gry[0], 0.0, 1e-15) && near(grx[1], 0.6 - 1.6, 1e-15) && near(gry[1], -1.2 - 0.8, 1e-15));

    // zhemv: the diagonal's imaginary parts are not read.
    using W = std::complex<double>;
    const int m = 11;
    std::vector<W> A(std::size_t(m * m), W(std::nan(""), 0)), full(std::size_t(m * m));
    for (int j = 0; j < m; ++j)
        for (int i = j; i < m; ++i) {
            const W v = i == j ? W(random_value<double>(), 0) : random_value<W>();
            full[std::size_t(i + j * m)] = v, full[std::size_t(j + i * m)] = std::conj(v);
            A[std::size_t(j + i * m)] = std::conj(v);  // the upper triangle
            if (i == j) A[std::size_t(i + i * m)] = W(v.real(), 123.0);
        }
    const std::vector<W> v = random_values<W>(m);
    device_vector<cuDoubleComplex> dA(A), dv(v), dw(std::vector<W>(static_cast<std::size_t>(m)));
    const cuDoubleComplex one = make_cuDoubleComplex(1, 0), zero = make_cuDoubleComplex(0, 0);
    CHECK_CUBLAS(cublasZhemv(h, CUBLAS_FILL_MODE_UPPER, m, &one, dA.p, m, dv.p, 1, &zero, dw.p, 1));
    const std::vector<W> w = dw.read();
    ok = true;
    for (int i = 0; i < m; ++i) {
        W t = 0;
        for (int k = 0; k < m; ++k) t += full[std::size_t(i + k * m)] * v[std::size_t(k)];
        ok = ok && near(w[std::size_t(i)], t, 1e-13);
    }
    EXPECT(ok);
}

// cublasGemmEx over the storage and compute types programs pair.
static void check_gemm_ex(cublasHandle_t h)
{
    const int m = 9, n = 7, k = 12;
    const std::vector<float> A = random_values<float>(m * k), B = random_values<float>(k * n);
    std::vector<__half> Ah(A.size()), Bh(B.size());
    for (std::size_t i = 0; i < A.size(); ++i) Ah[i] = __float2half(A[i]);
    for (std::size_t i = 0; i < B.size(); ++i) Bh[i] = __float2half(B[i]);
    float *dA, *dB, *dC;
    __half *dAh, *dBh, *dCh;
    checkCudaErrors(cudaMalloc(&dA, A.size() * sizeof(float)));
    checkCudaErrors(cudaMalloc(&dB, B.size() * sizeof(float)));
    checkCudaErrors(cudaMalloc(&dC, m * n * sizeof(float)));
    checkCudaErrors(cudaMalloc(&dAh, A.size() * sizeof(__half)));
    checkCudaErrors(cudaMalloc(&dBh, B.size() * sizeof(__half)));
    checkCudaErrors(cudaMalloc(&dCh, m * n * sizeof(__half)));
    checkCudaErrors(cudaMemcpy(dA, A.data(), A.size() * sizeof(float), cudaMemcpyHostToDevice));
    checkCudaErrors(cudaMemcpy(dB, B.data(), B.size() * sizeof(float), cudaMemcpyHostToDevice));
    checkCudaErrors(cudaMemcpy(dAh, Ah.data(), Ah.size() * sizeof(__half), cudaMemcpyHostToDevice));
    checkCudaErrors(cudaMemcpy(dBh, Bh.data(), Bh.size() * sizeof(__half), cudaMemcpyHostToDevice));
    const float one = 1, zero = 0;
    const __half hone = __float2half(1.0f), hzero = __float2half(0.0f);
    CHECK_CUBLAS(cublasGemmEx(h, CUBLAS_OP_N, CUBLAS_OP_N, m, n, k, &one, dA, CUDA_R_32F, m, dB, CUDA_R_32F, k, &zero, dC, CUDA_R_32F, m,
                              CUBLAS_COMPUTE_32F, CUBLAS_GEMM_DEFAULT));
    std::vector<float> c(m * n), ch(m * n);
    checkCudaErrors(cudaMemcpy(c.data(), dC, c.size() * sizeof(float), cudaMemcpyDeviceToHost));
    CHECK_CUBLAS(cublasGemmEx(h, CUBLAS_OP_N, CUBLAS_OP_N, m, n, k, &one, dAh, CUDA_R_16F, m, dBh, CUDA_R_16F, k, &zero, dC, CUDA_R_32F, m,
                              CUBLAS_COMPUTE_32F, CUBLAS_GEMM_DEFAULT));
    checkCudaErrors(cudaMemcpy(ch.data(), dC, ch.size() * sizeof(float), cudaMemcpyDeviceToHost));
    CHECK_CUBLAS(cublasGemmEx(h, CUBLAS_OP_N, CUBLAS_OP_N, m, n, k, &hone, dAh, CUDA_R_16F, m, dBh, CUDA_R_16F, k, &hzero, dCh, CUDA_R_16F, m,
                              CUBLAS_COMPUTE_16F, CUBLAS_GEMM_DEFAULT));
    std::vector<__half> chh(m * n);
    checkCudaErrors(cudaMemcpy(chh.data(), dCh, chh.size() * sizeof(__half), cudaMemcpyDeviceToHost));
    bool ok = true;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i) {
            double t = 0, th = 0;
            for (int p = 0; p < k; ++p) {
                t += double(A[std::size_t(i + p * m)]) * B[std::size_t(p + j * k)];
                th += double(__half2float(Ah[std::size_t(i + p * m)])) * __half2float(Bh[std::size_t(p + j * k)]);
            }
            const std::size_t at_ij = std::size_t(i + j * m);
            ok = ok && std::fabs(c[at_ij] - t) <= 1e-5 * k && std::fabs(ch[at_ij] - th) <= 1e-5 * k &&
                 std::fabs(__half2float(chh[at_ij]) - th) <= 2e-3 * std::max(1.0, std::fabs(th)) + 1e-3 * k;
        }
    EXPECT(ok);
    // Pairs cuBLAS does not make.
    EXPECT(cublasGemmEx(h, CUBLAS_OP_N, CUBLAS_OP_N, m, n, k, &one, dA, CUDA_R_32F, m, dBh, CUDA_R_16F, k, &zero, dC, CUDA_R_32F, m,
                        CUBLAS_COMPUTE_32F, CUBLAS_GEMM_DEFAULT) == CUBLAS_STATUS_NOT_SUPPORTED);
    EXPECT(cublasGemmEx(h, CUBLAS_OP_N, CUBLAS_OP_N, m, n, k, &one, dA, CUDA_R_32F, m, dB, CUDA_R_32F, k, &zero, dC, CUDA_R_32F, m,
                        CUBLAS_COMPUTE_64F, CUBLAS_GEMM_DEFAULT) == CUBLAS_STATUS_NOT_SUPPORTED);
    for (void* p : {(void*)dA, (void*)dB, (void*)dC, (void*)dAh, (void*)dBh, (void*)dCh}) checkCudaErrors(cudaFree(p));
}

// The rank updates and rank-2k products of each type, picked by traits;
// the Hermitian ones for the complex types.
template <class T>
struct updates;
template <>
struct updates<float> {
    static constexpr auto syr = cublasSsyr;
    static constexpr auto syr2 = cublasSsyr2;
    static constexpr auto syr2k = cublasSsyr2k;
    static constexpr auto syrkx = cublasSsyrkx;
    static constexpr auto trsm_batched = cublasStrsmBatched;
};
template <>
struct updates<double> {
    static constexpr auto syr = cublasDsyr;
    static constexpr auto syr2 = cublasDsyr2;
    static constexpr auto syr2k = cublasDsyr2k;
    static constexpr auto syrkx = cublasDsyrkx;
    static constexpr auto trsm_batched = cublasDtrsmBatched;
};
template <>
struct updates<cuComplex> {
    static constexpr auto syr = cublasCsyr;
    static constexpr auto syr2 = cublasCsyr2;
    static constexpr auto her = cublasCher;
    static constexpr auto her2 = cublasCher2;
    static constexpr auto syr2k = cublasCsyr2k;
    static constexpr auto syrkx = cublasCsyrkx;
    static constexpr auto her2k = cublasCher2k;
    static constexpr auto herkx = cublasCherkx;
    static constexpr auto trsm_batched = cublasCtrsmBatched;
};
template <>
struct updates<cuDoubleComplex> {
    static constexpr auto syr = cublasZsyr;
    static constexpr auto syr2 = cublasZsyr2;
    static constexpr auto her = cublasZher;
    static constexpr auto her2 = cublasZher2;
    static constexpr auto syr2k = cublasZsyr2k;
    static constexpr auto syrkx = cublasZsyrkx;
    static constexpr auto her2k = cublasZher2k;
    static constexpr auto herkx = cublasZherkx;
    static constexpr auto trsm_batched = cublasZtrsmBatched;
};

// syr, syr2 (and her, her2) on either triangle, the other left as it was
// and a Hermitian diagonal real; syr2k, syrkx (and her2k, herkx) plain and
// transposed, with NaN in C where beta = 0 must not read it; trsmBatched
// over three systems; each against a host loop.
template <class T>
static void check_updates(cublasHandle_t h)
{
    using H = host_t<T>;
    using R = real_t<T>;
    using U = updates<T>;
    constexpr bool complex = !std::is_floating_point_v<H>;
    const R tol = traits<T>::tolerance * 10;
    const int n = 9, k = 5;
    const H alpha = random_value<H>(), beta = random_value<H>();
    const R real_alpha = R(0.75), real_beta = R(-0.5);
    const T a_dev = device_of<T>(alpha), b_dev = device_of<T>(beta);
    const auto cj = [](const H& v) { return conj_of(v); };
    bool ok = true;
    for (cublasFillMode_t uplo : {CUBLAS_FILL_MODE_LOWER, CUBLAS_FILL_MODE_UPPER}) {
        const auto inside = [uplo](int i, int j) { return uplo == CUBLAS_FILL_MODE_LOWER ? i >= j : i <= j; };
        // Rank one and two: x with increment 1, y with increment 2.
        const std::vector<H> x = random_values<H>(n), y = random_values<H>(std::size_t(2 * n)), A = random_values<H>(std::size_t(n * n));
        for (int variant = 0; variant < (complex ? 4 : 2); ++variant) {
            const bool two = variant % 2 == 1, hermitian = variant >= 2;
            device_vector<T> dx(x), dy(y), dA(A);
            if (!hermitian && !two) CHECK_CUBLAS(U::syr(h, uplo, n, &a_dev, dx.p, 1, dA.p, n));
            if (!hermitian && two) CHECK_CUBLAS(U::syr2(h, uplo, n, &a_dev, dx.p, 1, dy.p, 2, dA.p, n));
            if constexpr (complex) {
                if (hermitian && !two) CHECK_CUBLAS(U::her(h, uplo, n, &real_alpha, dx.p, 1, dA.p, n));
                if (hermitian && two) CHECK_CUBLAS(U::her2(h, uplo, n, &a_dev, dx.p, 1, dy.p, 2, dA.p, n));
            }
            const std::vector<H> got = dA.read();
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    const std::size_t c = std::size_t(i + j * n);
                    if (!inside(i, j)) {
                        ok = ok && got[c] == A[c];
                        continue;
                    }
                    const H yi = y[std::size_t(2 * i)], yj = y[std::size_t(2 * j)];
                    H want;
                    if (!hermitian)
                        want = A[c] + alpha * x[std::size_t(i)] * (two ? yj : x[std::size_t(j)]) + (two ? alpha * yi * x[std::size_t(j)] : H(0));
                    else if (!two)
                        want = A[c] + H(real_alpha) * x[std::size_t(i)] * cj(x[std::size_t(j)]);
                    else
                        want = A[c] + alpha * x[std::size_t(i)] * cj(yj) + cj(alpha) * yi * cj(x[std::size_t(j)]);
                    if (hermitian && i == j) want = H(std::real(want));
                    ok = ok && near(got[c], want, tol, R(4)) && (!hermitian || i != j || std::imag(got[c]) == 0);
                }
        }
        // Rank 2k and the product with a second matrix.
        for (bool transposed : {false, true})
            for (int variant = 0; variant < (complex ? 4 : 2); ++variant) {
                const bool two = variant % 2 == 0, hermitian = variant >= 2;
                const cublasOperation_t op = !transposed ? CUBLAS_OP_N : hermitian ? CUBLAS_OP_C : CUBLAS_OP_T;
                const int lda = transposed ? k : n, cols = transposed ? n : k;
                const std::vector<H> M = random_values<H>(std::size_t(lda * cols)), N = random_values<H>(std::size_t(lda * cols));
                for (bool zero_beta : {false, true}) {
                    std::vector<H> C = random_values<H>(std::size_t(n * n));
                    if (zero_beta)
                        for (H& v : C) v = H(std::nan(""));
                    device_vector<T> dM(M), dN(N), dC(C);
                    const T beta_used = zero_beta ? device_of<T>(H(0)) : b_dev;
                    const R real_beta_used = zero_beta ? R(0) : real_beta;
                    if (!hermitian && two) CHECK_CUBLAS(U::syr2k(h, uplo, op, n, k, &a_dev, dM.p, lda, dN.p, lda, &beta_used, dC.p, n));
                    if (!hermitian && !two) CHECK_CUBLAS(U::syrkx(h, uplo, op, n, k, &a_dev, dM.p, lda, dN.p, lda, &beta_used, dC.p, n));
                    if constexpr (complex) {
                        if (hermitian && two) CHECK_CUBLAS(U::her2k(h, uplo, op, n, k, &a_dev, dM.p, lda, dN.p, lda, &real_beta_used, dC.p, n));
                        if (hermitian && !two) CHECK_CUBLAS(U::herkx(h, uplo, op, n, k, &a_dev, dM.p, lda, dN.p, lda, &real_beta_used, dC.p, n));
                    }
                    const std::vector<H> got = dC.read();
                    // op(X)(i, l), and the second factor op(Y)(j, l), conjugated when Hermitian.
                    const auto el = [&](const std::vector<H>& X, int i, int l) {
                        const H v = transposed ? X[std::size_t(l + i * lda)] : X[std::size_t(i + l * lda)];
                        return transposed && hermitian ? cj(v) : v;
                    };
                    const auto second = [&](const std::vector<H>& X, int j, int l) {
                        const H v = transposed ? X[std::size_t(l + j * lda)] : X[std::size_t(j + l * lda)];
                        return hermitian && !transposed ? cj(v) : v;
                    };
                    for (int j = 0; j < n; ++j)
                        for (int i = 0; i < n; ++i) {
                            const std::size_t c = std::size_t(i + j * n);
                            if (!inside(i, j)) {
                                ok = ok && std::memcmp(&got[c], &C[c], sizeof(H)) == 0;
                                continue;
                            }
                            H t1 = 0, t2 = 0;
                            for (int l = 0; l < k; ++l) t1 += el(M, i, l) * second(N, j, l), t2 += el(N, i, l) * second(M, j, l);
                            const H old = hermitian && i == j ? H(std::real(C[c])) : C[c];
                            const H b = hermitian ? H(real_beta_used) : (zero_beta ? H(0) : beta);
                            H want = alpha * t1 + (two ? (hermitian ? cj(alpha) : alpha) * t2 : H(0)) + (zero_beta ? H(0) : b * old);
                            if (hermitian && i == j) want = H(std::real(want));
                            ok = ok && near(got[c], want, tol, R(k)) && (!hermitian || i != j || std::imag(got[c]) == 0);
                        }
                }
            }
    }
    EXPECT(ok);
    // trsmBatched: three lower-triangular systems from the left.
    const int m = 7, rhs = 3, count = 3;
    std::vector<std::vector<H>> As, Bs;
    std::vector<device_vector<T>*> dAs, dBs;
    std::vector<T*> a_ptrs, b_ptrs;
    for (int b = 0; b < count; ++b) {
        std::vector<H> a = random_values<H>(std::size_t(m * m));
        for (int i = 0; i < m; ++i) a[std::size_t(i + i * m)] += H(4);
        As.push_back(a), Bs.push_back(random_values<H>(std::size_t(m * rhs)));
        dAs.push_back(new device_vector<T>(As.back())), dBs.push_back(new device_vector<T>(Bs.back()));
        a_ptrs.push_back(dAs.back()->p), b_ptrs.push_back(dBs.back()->p);
    }
    pointer_array<T> pa(a_ptrs), pb(b_ptrs);
    CHECK_CUBLAS(U::trsm_batched(h, CUBLAS_SIDE_LEFT, CUBLAS_FILL_MODE_LOWER, CUBLAS_OP_N, CUBLAS_DIAG_NON_UNIT, m, rhs, &a_dev,
                                 const_cast<const T* const*>(pa.d), m, pb.d, m, count));
    ok = true;
    for (int b = 0; b < count; ++b) {
        const std::vector<H> X = dBs[std::size_t(b)]->read();
        for (int r = 0; r < rhs; ++r)
            for (int i = 0; i < m; ++i) {
                H t = 0;
                for (int p = 0; p <= i; ++p) t += As[std::size_t(b)][std::size_t(i + p * m)] * X[std::size_t(p + r * m)];
                ok = ok && near(t, alpha * Bs[std::size_t(b)][std::size_t(i + r * m)], tol, R(4));
            }
        delete dAs[std::size_t(b)];
        delete dBs[std::size_t(b)];
    }
    EXPECT(ok);
}

// rotg's rotation zeroes b and is orthonormal, and its z rebuilds c and s
// (real); rotm applies every flag's matrix; rotmg's modified rotation
// zeroes y1 and keeps d1 x1^2 + d2 y1^2; rotg in device memory gives the
// host's values.
static void check_givens(cublasHandle_t h)
{
    bool ok = true;
    for (const auto& ab : std::vector<std::pair<double, double>>{{3, 4}, {-4, 3}, {0, 0}, {0, 5}, {2, 0}, {1e300, 1e300}, {-1e-300, 2e-300}}) {
        double a = ab.first, b = ab.second, c = -7, s = -7;
        CHECK_CUBLAS(cublasDrotg(h, &a, &b, &c, &s));
        const double r = a, z = b, scale = std::max(std::fabs(ab.first), std::fabs(ab.second));
        ok = ok && std::fabs(c * c + s * s - 1) <= 1e-15 && std::fabs(c * ab.first + s * ab.second - r) <= 1e-15 * std::max(scale, 1e-300) &&
             std::fabs(-s * ab.first + c * ab.second) <= 1e-15 * std::max(scale, 1e-300);
        // z is s where |a| > |b|, else 1/c (1 where c is 0), and rebuilds c
        // and s: |z| < 1: s = z; z = 1: c = 0; |z| > 1: c = 1/z.
        if (ab.first == 0 && ab.second == 0)
            ok = ok && c == 1 && s == 0 && r == 0 && z == 0;
        else if (std::fabs(ab.first) > std::fabs(ab.second))
            ok = ok && z == s && std::fabs(c - std::sqrt(1 - z * z)) <= 1e-15;
        else if (c == 0)
            ok = ok && z == 1;
        else
            ok = ok && z == 1 / c;
    }
    using C = std::complex<float>;
    for (const auto& ab : std::vector<std::pair<C, C>>{{C(1, 2), C(-3, 0.5f)}, {C(0, 0), C(2, 1)}, {C(1e20f, -1e20f), C(3e19f, 1)}}) {
        cuComplex a = device_of<cuComplex>(ab.first), b = device_of<cuComplex>(ab.second), s;
        float c;
        CHECK_CUBLAS(cublasCrotg(h, &a, &b, &c, &s));
        const C r = host_of(a), sh = host_of(s);
        const float scale = std::max(std::abs(ab.first), std::abs(ab.second));
        ok = ok && std::fabs(c * c + std::norm(sh) - 1) <= 1e-6f && std::abs(c * ab.first + sh * ab.second - r) <= 1e-6f * scale &&
             std::abs(-std::conj(sh) * ab.first + c * ab.second) <= 1e-6f * scale;
    }
    EXPECT(ok);
    // The same rotation from device memory.
    device_vector<double> d(std::vector<double>{3, 4, 0, 0});
    CHECK_CUBLAS(cublasSetPointerMode(h, CUBLAS_POINTER_MODE_DEVICE));
    CHECK_CUBLAS(cublasDrotg(h, d.p, d.p + 1, d.p + 2, d.p + 3));
    CHECK_CUBLAS(cublasSetPointerMode(h, CUBLAS_POINTER_MODE_HOST));
    const std::vector<double> got = d.read();
    double a = 3, b = 4, c, s;
    CHECK_CUBLAS(cublasDrotg(h, &a, &b, &c, &s));
    EXPECT(got == std::vector<double>({a, b, c, s}));
    // rotm with every flag.
    const std::vector<double> x = random_values<double>(6), y = random_values<double>(6);
    ok = true;
    for (double flag : {-1.0, 0.0, 1.0, -2.0}) {
        const double param[5] = {flag, 0.5, -0.25, 2.0, 1.5};
        const double h11 = flag == 0 ? 1 : param[1], h21 = flag == 1 ? -1 : param[2], h12 = flag == 1 ? 1 : param[3],
                     h22 = flag == 0 ? 1 : param[4];
        device_vector<double> dx(x), dy(y);
        CHECK_CUBLAS(cublasDrotm(h, 6, dx.p, 1, dy.p, 1, param));
        const std::vector<double> gx = dx.read(), gy = dy.read();
        for (std::size_t i = 0; i < x.size(); ++i)
            ok = ok && (flag == -2 ? gx[i] == x[i] && gy[i] == y[i]
                                   : near(gx[i], h11 * x[i] + h12 * y[i], 1e-15) && near(gy[i], h21 * x[i] + h22 * y[i], 1e-15));
    }
    EXPECT(ok);
    // rotmg: H (x1, y1) = (x1', 0) with d1' x1'^2 = d1 x1^2 + d2 y1^2, across the rescaling.
    ok = true;
    for (const auto& v : std::vector<std::array<double, 4>>{
             {1, 1, 3, 4}, {2, 0.5, 1, -7}, {1e-9, 1e9, 2, 3}, {1e-9, 1e-9, 1, 1}, {1e9, 1e-9, -5, 0.1}, {0.3, 2, 0.001, 1000}, {1, 1, 2, 0}}) {
        double d1 = v[0], d2 = v[1], x1 = v[2], param[5] = {9, 9, 9, 9, 9};
        const double y1 = v[3];
        CHECK_CUBLAS(cublasDrotmg(h, &d1, &d2, &x1, &y1, param));
        device_vector<double> dx(std::vector<double>{v[2]}), dy(std::vector<double>{y1});
        CHECK_CUBLAS(cublasDrotm(h, 1, dx.p, 1, dy.p, 1, param));
        const double rx = dx.read()[0], ry = dy.read()[0], norm = v[0] * v[2] * v[2] + v[1] * y1 * y1;
        ok = ok && std::fabs(ry) <= 1e-12 * std::fabs(rx) && near(rx, x1, 1e-12) && near(d1 * x1 * x1, norm, 1e-12);
        if (y1 == 0) ok = ok && param[0] == -2;
    }
    double d1 = -1, d2 = 1, x1 = 1, param[5];
    const double y1 = 1;
    CHECK_CUBLAS(cublasDrotmg(h, &d1, &d2, &x1, &y1, param));
    EXPECT(ok && param[0] == -1 && d1 == 0 && d2 == 0 && x1 == 0);  // a negative d1 gives the zero matrix
}

// The batched and half forms of the mixed-type gemm: GemmStridedBatchedEx
// and GemmBatchedEx of half inputs into float, Hgemm and
// HgemmStridedBatched in half, SgemmEx of bfloat16 inputs.
static void check_gemm_ex_batches(cublasHandle_t h)
{
    const int m = 6, n = 5, k = 7, count = 3;
    const int sa = m * k + 3, sb = k * n + 2, sc = m * n + 1;  // strides past each matrix
    std::vector<float> A = random_values<float>(std::size_t(sa * count)), B = random_values<float>(std::size_t(sb * count));
    std::vector<__half> Ah(A.size()), Bh(B.size());
    std::vector<__nv_bfloat16> Ab(A.size()), Bb(B.size());
    for (std::size_t i = 0; i < A.size(); ++i) Ah[i] = __float2half(A[i]), Ab[i] = __float2bfloat16(A[i]), A[i] = __half2float(Ah[i]);
    for (std::size_t i = 0; i < B.size(); ++i) Bh[i] = __float2half(B[i]), Bb[i] = __float2bfloat16(B[i]), B[i] = __half2float(Bh[i]);
    __half *dAh, *dBh, *dCh;
    __nv_bfloat16 *dAb, *dBb;
    float* dC;
    checkCudaErrors(cudaMalloc(&dAh, Ah.size() * sizeof(__half)));
    checkCudaErrors(cudaMalloc(&dBh, Bh.size() * sizeof(__half)));
    checkCudaErrors(cudaMalloc(&dCh, std::size_t(sc * count) * sizeof(__half)));
    checkCudaErrors(cudaMalloc(&dAb, Ab.size() * sizeof(__nv_bfloat16)));
    checkCudaErrors(cudaMalloc(&dBb, Bb.size() * sizeof(__nv_bfloat16)));
    checkCudaErrors(cudaMalloc(&dC, std::size_t(sc * count) * sizeof(float)));
    checkCudaErrors(cudaMemcpy(dAh, Ah.data(), Ah.size() * sizeof(__half), cudaMemcpyHostToDevice));
    checkCudaErrors(cudaMemcpy(dBh, Bh.data(), Bh.size() * sizeof(__half), cudaMemcpyHostToDevice));
    checkCudaErrors(cudaMemcpy(dAb, Ab.data(), Ab.size() * sizeof(__nv_bfloat16), cudaMemcpyHostToDevice));
    checkCudaErrors(cudaMemcpy(dBb, Bb.data(), Bb.size() * sizeof(__nv_bfloat16), cudaMemcpyHostToDevice));
    const float one = 1, zero = 0;
    const __half hone = __float2half(1.0f), hzero = __float2half(0.0f);
    // The exact products of the (half) inputs.
    const auto want = [&](int b, int i, int j) {
        double t = 0;
        for (int p = 0; p < k; ++p) t += double(A[std::size_t(b * sa + i + p * m)]) * B[std::size_t(b * sb + p + j * k)];
        return t;
    };
    const auto check_float = [&](double tolerance) {
        std::vector<float> c(std::size_t(sc * count));
        checkCudaErrors(cudaMemcpy(c.data(), dC, c.size() * sizeof(float), cudaMemcpyDeviceToHost));
        bool good = true;
        for (int b = 0; b < count; ++b)
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < m; ++i) good = good && std::fabs(c[std::size_t(b * sc + i + j * m)] - want(b, i, j)) <= tolerance;
        return good;
    };
    CHECK_CUBLAS(cublasGemmStridedBatchedEx(h, CUBLAS_OP_N, CUBLAS_OP_N, m, n, k, &one, dAh, CUDA_R_16F, m, sa, dBh, CUDA_R_16F, k, sb, &zero, dC,
                                            CUDA_R_32F, m, sc, count, CUBLAS_COMPUTE_32F, CUBLAS_GEMM_DEFAULT));
    EXPECT(check_float(1e-5 * k));
    checkCudaErrors(cudaMemset(dC, 0, std::size_t(sc * count) * sizeof(float)));
    std::vector<const void*> pa, pb;
    std::vector<void*> pc;
    for (int b = 0; b < count; ++b) pa.push_back(dAh + b * sa), pb.push_back(dBh + b * sb), pc.push_back(dC + b * sc);
    pointer_array<const void> da(pa), db(pb);
    pointer_array<void> dc(pc);
    CHECK_CUBLAS(cublasGemmBatchedEx(h, CUBLAS_OP_N, CUBLAS_OP_N, m, n, k, &one, da.d, CUDA_R_16F, m, db.d, CUDA_R_16F, k, &zero, dc.d, CUDA_R_32F, m,
                                     count, CUBLAS_COMPUTE_32F, CUBLAS_GEMM_DEFAULT));
    EXPECT(check_float(1e-5 * k));
    // Half results: within half a unit of half precision of the exact sum.
    const auto check_half = [&](int batches) {
        std::vector<__half> c(std::size_t(sc * count));
        checkCudaErrors(cudaMemcpy(c.data(), dCh, c.size() * sizeof(__half), cudaMemcpyDeviceToHost));
        bool good = true;
        for (int b = 0; b < batches; ++b)
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < m; ++i) {
                    const double w = want(b, i, j);
                    good = good && std::fabs(__half2float(c[std::size_t(b * sc + i + j * m)]) - w) <= std::fabs(w) / 1024 + 1e-6 * k;
                }
        return good;
    };
    CHECK_CUBLAS(cublasHgemm(h, CUBLAS_OP_N, CUBLAS_OP_N, m, n, k, &hone, dAh, m, dBh, k, &hzero, dCh, m));
    EXPECT(check_half(1));
    CHECK_CUBLAS(cublasHgemmStridedBatched(h, CUBLAS_OP_N, CUBLAS_OP_N, m, n, k, &hone, dAh, m, sa, dBh, k, sb, &hzero, dCh, m, sc, count));
    EXPECT(check_half(count));
    // bfloat16 inputs through SgemmEx, against their own exact products.
    CHECK_CUBLAS(cublasSgemmEx(h, CUBLAS_OP_N, CUBLAS_OP_N, m, n, k, &one, dAb, CUDA_R_16BF, m, dBb, CUDA_R_16BF, k, &zero, dC, CUDA_R_32F, m));
    std::vector<float> c(std::size_t(m * n));
    checkCudaErrors(cudaMemcpy(c.data(), dC, c.size() * sizeof(float), cudaMemcpyDeviceToHost));
    bool ok = true;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i) {
            double t = 0;
            for (int p = 0; p < k; ++p) t += double(__bfloat162float(Ab[std::size_t(i + p * m)])) * __bfloat162float(Bb[std::size_t(p + j * k)]);
            ok = ok && std::fabs(c[std::size_t(i + j * m)] - t) <= 1e-5 * k;
        }
    EXPECT(ok);
    for (void* p : {(void*)dAh, (void*)dBh, (void*)dCh, (void*)dAb, (void*)dBb, (void*)dC}) checkCudaErrors(cudaFree(p));
}

// The device pointer mode: scalars and results in device memory, nothing
// waiting; and the handle's stream.
static void check_device_pointers_and_streams(cublasHandle_t h)
{
    cudaStream_t stream;
    checkCudaErrors(cudaStreamCreate(&stream));
    CHECK_CUBLAS(cublasSetStream(h, stream));
    cudaStream_t got_stream = nullptr;
    CHECK_CUBLAS(cublasGetStream(h, &got_stream));
    EXPECT(got_stream == stream);
    const int n = 100000;
    std::vector<float> x(n), y(n);
    for (int i = 0; i < n; ++i) x[std::size_t(i)] = float(i % 7), y[std::size_t(i)] = float(i % 5);
    device_vector<float> dx(x), dy(y), scalars(std::vector<float>{2.0f, 0.0f, 0.0f});
    CHECK_CUBLAS(cublasSetPointerMode(h, CUBLAS_POINTER_MODE_DEVICE));
    cublasPointerMode_t mode;
    CHECK_CUBLAS(cublasGetPointerMode(h, &mode));
    EXPECT(mode == CUBLAS_POINTER_MODE_DEVICE);
    CHECK_CUBLAS(cublasSaxpy(h, n, scalars.p, dx.p, 1, dy.p, 1));  // y += 2 x
    CHECK_CUBLAS(cublasSdot(h, n, dx.p, 1, dy.p, 1, scalars.p + 1));
    CHECK_CUBLAS(cublasSasum(h, 0, dx.p, 1, scalars.p + 2));  // an empty sum writes 0 there too
    checkCudaErrors(cudaStreamSynchronize(stream));
    const std::vector<float> s = scalars.read();
    double want = 0;
    for (int i = 0; i < n; ++i) want += double(x[std::size_t(i)]) * (y[std::size_t(i)] + 2.0 * x[std::size_t(i)]);
    EXPECT(s[1] == float(want) && s[2] == 0.0f);  // small integers: every sum is exact
    CHECK_CUBLAS(cublasSetPointerMode(h, CUBLAS_POINTER_MODE_HOST));
    CHECK_CUBLAS(cublasSetStream(h, nullptr));
    checkCudaErrors(cudaStreamDestroy(stream));
}

static void check_transfers_and_errors(cublasHandle_t h)
{
    // Strided vectors and sub-matrices in and out.
    const std::vector<double> host = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    double* d;
    checkCudaErrors(cudaMalloc(&d, 32 * sizeof(double)));
    checkCudaErrors(cudaMemset(d, 0, 32 * sizeof(double)));
    CHECK_CUBLAS(cublasSetVector(4, sizeof(double), host.data(), 3, d, 2));  // 1, 4, 7, 10 at 0, 2, 4, 6
    std::vector<double> back(12, -1);
    CHECK_CUBLAS(cublasGetVector(4, sizeof(double), d, 2, back.data(), 1));
    EXPECT(back[0] == 1 && back[1] == 4 && back[2] == 7 && back[3] == 10 && back[4] == -1);
    CHECK_CUBLAS(cublasSetMatrix(2, 3, sizeof(double), host.data(), 4, d, 5));  // rows 0-1 of a 4 x 3 into ld 5
    std::fill(back.begin(), back.end(), -1);
    CHECK_CUBLAS(cublasGetMatrixAsync(2, 3, sizeof(double), d, 5, back.data(), 2, nullptr));
    checkCudaErrors(cudaDeviceSynchronize());
    EXPECT(back[0] == 1 && back[1] == 2 && back[2] == 5 && back[3] == 6 && back[4] == 9 && back[5] == 10 && back[6] == -1);
    EXPECT(cublasSetVector(4, sizeof(double), host.data(), 0, d, 1) == CUBLAS_STATUS_INVALID_VALUE);
    EXPECT(cublasSetMatrix(5, 1, sizeof(double), host.data(), 4, d, 5) == CUBLAS_STATUS_INVALID_VALUE);

    // Arguments cuBLAS refuses, and a null handle.
    const double one = 1;
    EXPECT(cublasDgemm(h, CUBLAS_OP_N, CUBLAS_OP_N, -1, 2, 2, &one, d, 2, d, 2, &one, d, 2) == CUBLAS_STATUS_INVALID_VALUE);
    EXPECT(cublasDgemm(h, CUBLAS_OP_N, CUBLAS_OP_N, 4, 2, 2, &one, d, 2, d, 2, &one, d, 4) == CUBLAS_STATUS_INVALID_VALUE);
    EXPECT(cublasDgemm(h, cublasOperation_t(7), CUBLAS_OP_N, 2, 2, 2, &one, d, 2, d, 2, &one, d, 2) == CUBLAS_STATUS_INVALID_VALUE);
    EXPECT(cublasDgemv(h, CUBLAS_OP_N, 2, 2, &one, d, 2, d, 0, &one, d, 1) == CUBLAS_STATUS_INVALID_VALUE);
    EXPECT(cublasDtrsm(h, CUBLAS_SIDE_LEFT, CUBLAS_FILL_MODE_FULL, CUBLAS_OP_N, CUBLAS_DIAG_UNIT, 2, 2, &one, d, 2, d, 2) ==
           CUBLAS_STATUS_INVALID_VALUE);
    double result;
    EXPECT(cublasDdot(nullptr, 2, d, 1, d, 1, &result) == CUBLAS_STATUS_NOT_INITIALIZED);
    EXPECT(cublasSetPointerMode(h, cublasPointerMode_t(5)) == CUBLAS_STATUS_INVALID_VALUE);
    // Sizes of zero do nothing and succeed.
    CHECK_CUBLAS(cublasDgemm(h, CUBLAS_OP_N, CUBLAS_OP_N, 0, 0, 0, &one, nullptr, 1, nullptr, 1, &one, nullptr, 1));
    checkCudaErrors(cudaFree(d));

    EXPECT(std::string(cublasGetStatusName(CUBLAS_STATUS_INVALID_VALUE)) == "CUBLAS_STATUS_INVALID_VALUE");
    EXPECT(std::string(cublasGetStatusString(CUBLAS_STATUS_SUCCESS)) == "success");
    int version = 0, major = 0;
    CHECK_CUBLAS(cublasGetVersion(h, &version));
    CHECK_CUBLAS(cublasGetProperty(MAJOR_VERSION, &major));
    EXPECT(version == CUBLAS_VERSION && major == CUBLAS_VER_MAJOR);
}

int main()
{
    random_seed = 12345;
    findCudaDevice();
    cublasHandle_t h;
    CHECK_CUBLAS(cublasCreate(&h));
    check_level1<float>(h);
    check_level1<double>(h);
    check_level1<cuComplex>(h);
    check_level1<cuDoubleComplex>(h);
    check_level2_and_3<float>(h);
    check_level2_and_3<double>(h);
    check_level2_and_3<cuComplex>(h);
    check_level2_and_3<cuDoubleComplex>(h);
    check_rank_one_and_conjugates(h);
    check_triangular_and_lu<float>(h);
    check_triangular_and_lu<double>(h);
    check_triangular_and_lu<cuComplex>(h);
    check_triangular_and_lu<cuDoubleComplex>(h);
    check_rotations_and_hemv(h);
    check_symm<double>(h, false);
    check_symm<cuComplex>(h, false);
    check_symm<cuComplex>(h, true);
    check_herk(h);
    check_gemm_ex(h);
    check_gemm_ex_batches(h);
    check_updates<float>(h);
    check_updates<double>(h);
    check_updates<cuComplex>(h);
    check_updates<cuDoubleComplex>(h);
    check_givens(h);
    check_device_pointers_and_streams(h);
    check_transfers_and_errors(h);
    CHECK_CUBLAS(cublasDestroy(h));
    return finish("cublas");
}
