// cuSOLVER's dense API as programs use it: LU of square and rectangular
// matrices with solves (plain and transposed), Cholesky of either triangle
// with solves, QR with Q formed and applied from either side, a singular and
// an indefinite matrix reported through devInfo, the symmetric eigensolver
// and the singular value decomposition (full, thin, values only, of a
// rank-deficient matrix), on a stream; each checked through the identities
// it must satisfy on the host, through the 32-bit API and again through the
// 64-bit one (cusolverDnX...). The Jacobi eigensolver with its tolerance and
// sweeps, alone and batched, and the batched Cholesky. Then the errors a
// caller can meet.
#include <cusolverDn.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "check.h"
#include "host_values.h"

#define CHECK_CUSOLVER(call) EXPECT((call) == CUSOLVER_STATUS_SUCCESS)

template <class T>
struct traits;
template <>
struct traits<float> {
    using host = float;
    using real = float;
};
template <>
struct traits<double> {
    using host = double;
    using real = double;
};
template <>
struct traits<cuComplex> {
    using host = std::complex<float>;
    using real = float;
};
template <>
struct traits<cuDoubleComplex> {
    using host = std::complex<double>;
    using real = double;
};
template <class T>
using host_t = typename traits<T>::host;
template <class T>
using real_t = typename traits<T>::real;

// Which API the wrappers below call: the 32-bit one, or the 64-bit one.
static bool x_api = false;

template <class T>
constexpr cudaDataType data_type()
{
    return std::is_same_v<T, float> ? CUDA_R_32F : std::is_same_v<T, double> ? CUDA_R_64F : std::is_same_v<T, cuComplex> ? CUDA_C_32F : CUDA_C_64F;
}

// A 64-bit call with its device and host workspaces.
struct x_workspace {
    void* device = nullptr;
    std::vector<char> host;
    std::size_t device_bytes = 0;
    x_workspace(std::size_t d, std::size_t h) : host(h), device_bytes(d) { checkCudaErrors(cudaMalloc(&device, std::max<std::size_t>(d, 1))); }
    ~x_workspace() { checkCudaErrors(cudaFree(device)); }
};
struct x_params {
    cusolverDnParams_t p;
    x_params()
    {
        EXPECT(cusolverDnCreateParams(&p) == CUSOLVER_STATUS_SUCCESS);
        EXPECT(cusolverDnSetAdvOptions(p, CUSOLVERDN_GETRF, CUSOLVER_ALG_0) == CUSOLVER_STATUS_SUCCESS);
    }
    ~x_params() { cusolverDnDestroyParams(p); }
};

// The 64-bit LU takes 64-bit pivots: the wrappers move them to and from the
// 32-bit ones the checks read.
template <class T>
static cusolverStatus_t x_getrf(cusolverDnHandle_t h, int m, int n, T* A, int lda, int* ipiv, int* info)
{
    const x_params params;
    const cudaDataType t = data_type<T>();
    std::size_t device = 0, host = 0;
    EXPECT(cusolverDnXgetrf_bufferSize(h, params.p, m, n, t, A, lda, t, &device, &host) == CUSOLVER_STATUS_SUCCESS);
    x_workspace work(device, host);
    const int count = std::min(m, n);
    int64_t* wide = nullptr;
    if (ipiv != nullptr) checkCudaErrors(cudaMalloc(&wide, std::size_t(std::max(count, 1)) * sizeof(int64_t)));
    const cusolverStatus_t s =
        cusolverDnXgetrf(h, params.p, m, n, t, A, lda, wide, t, work.device, work.device_bytes, work.host.data(), work.host.size(), info);
    checkCudaErrors(cudaDeviceSynchronize());
    if (ipiv != nullptr) {
        std::vector<int64_t> p(static_cast<std::size_t>(count));
        checkCudaErrors(cudaMemcpy(p.data(), wide, p.size() * sizeof(int64_t), cudaMemcpyDeviceToHost));
        const std::vector<int> narrow(p.begin(), p.end());
        checkCudaErrors(cudaMemcpy(ipiv, narrow.data(), narrow.size() * sizeof(int), cudaMemcpyHostToDevice));
        checkCudaErrors(cudaFree(wide));
    }
    return s;
}
template <class T>
static cusolverStatus_t x_getrs(cusolverDnHandle_t h, cublasOperation_t o, int n, int nrhs, const T* A, int lda, const int* ipiv, T* B, int ldb,
                                int* info)
{
    const x_params params;
    std::vector<int> narrow(static_cast<std::size_t>(n));
    checkCudaErrors(cudaMemcpy(narrow.data(), ipiv, narrow.size() * sizeof(int), cudaMemcpyDeviceToHost));
    const std::vector<int64_t> p(narrow.begin(), narrow.end());
    int64_t* wide;
    checkCudaErrors(cudaMalloc(&wide, std::size_t(std::max(n, 1)) * sizeof(int64_t)));
    checkCudaErrors(cudaMemcpy(wide, p.data(), p.size() * sizeof(int64_t), cudaMemcpyHostToDevice));
    const cusolverStatus_t s = cusolverDnXgetrs(h, params.p, o, n, nrhs, data_type<T>(), A, lda, wide, data_type<T>(), B, ldb, info);
    checkCudaErrors(cudaDeviceSynchronize());
    checkCudaErrors(cudaFree(wide));
    return s;
}
template <class T>
static cusolverStatus_t x_potrf(cusolverDnHandle_t h, cublasFillMode_t u, int n, T* A, int lda, int* info)
{
    const x_params params;
    const cudaDataType t = data_type<T>();
    std::size_t device = 0, host = 0;
    EXPECT(cusolverDnXpotrf_bufferSize(h, params.p, u, n, t, A, lda, t, &device, &host) == CUSOLVER_STATUS_SUCCESS);
    x_workspace work(device, host);
    const cusolverStatus_t s = cusolverDnXpotrf(h, params.p, u, n, t, A, lda, t, work.device, work.device_bytes, work.host.data(), work.host.size(), info);
    checkCudaErrors(cudaDeviceSynchronize());
    return s;
}
template <class T>
static cusolverStatus_t x_potrs(cusolverDnHandle_t h, cublasFillMode_t u, int n, int nrhs, const T* A, int lda, T* B, int ldb, int* info)
{
    const x_params params;
    return cusolverDnXpotrs(h, params.p, u, n, nrhs, data_type<T>(), A, lda, data_type<T>(), B, ldb, info);
}
template <class T>
static cusolverStatus_t x_geqrf(cusolverDnHandle_t h, int m, int n, T* A, int lda, T* tau, int* info)
{
    const x_params params;
    const cudaDataType t = data_type<T>();
    std::size_t device = 0, host = 0;
    EXPECT(cusolverDnXgeqrf_bufferSize(h, params.p, m, n, t, A, lda, t, tau, t, &device, &host) == CUSOLVER_STATUS_SUCCESS);
    x_workspace work(device, host);
    const cusolverStatus_t s =
        cusolverDnXgeqrf(h, params.p, m, n, t, A, lda, t, tau, t, work.device, work.device_bytes, work.host.data(), work.host.size(), info);
    checkCudaErrors(cudaDeviceSynchronize());
    return s;
}
template <class T>
static cusolverStatus_t x_syevd(cusolverDnHandle_t h, cusolverEigMode_t j, cublasFillMode_t u, int n, T* A, int lda, T* W, int* info)
{
    const x_params params;
    const cudaDataType t = data_type<T>();
    std::size_t device = 0, host = 0;
    EXPECT(cusolverDnXsyevd_bufferSize(h, params.p, j, u, n, t, A, lda, t, W, t, &device, &host) == CUSOLVER_STATUS_SUCCESS);
    x_workspace work(device, host);
    const cusolverStatus_t s =
        cusolverDnXsyevd(h, params.p, j, u, n, t, A, lda, t, W, t, work.device, work.device_bytes, work.host.data(), work.host.size(), info);
    checkCudaErrors(cudaDeviceSynchronize());
    return s;
}
template <class T>
static cusolverStatus_t x_gesvd(cusolverDnHandle_t h, signed char ju, signed char jv, int m, int n, T* A, int lda, T* S, T* U, int ldu, T* VT,
                                int ldvt, int* info)
{
    const x_params params;
    const cudaDataType t = data_type<T>();
    std::size_t device = 0, host = 0;
    EXPECT(cusolverDnXgesvd_bufferSize(h, params.p, ju, jv, m, n, t, A, lda, t, S, t, U, ldu, t, VT, ldvt, t, &device, &host) ==
           CUSOLVER_STATUS_SUCCESS);
    x_workspace work(device, host);
    const cusolverStatus_t s = cusolverDnXgesvd(h, params.p, ju, jv, m, n, t, A, lda, t, S, t, U, ldu, t, VT, ldvt, t, work.device,
                                                work.device_bytes, work.host.data(), work.host.size(), info);
    checkCudaErrors(cudaDeviceSynchronize());
    return s;
}

#define LU_ROUTINES(T, P)                                                                                                               \
    static cusolverStatus_t getrf(cusolverDnHandle_t h, int m, int n, T* A, int lda, int* ipiv, int* info)                             \
    {                                                                                                                                   \
        if (x_api) return x_getrf(h, m, n, A, lda, ipiv, info);                                                                         \
        int lwork = 0;                                                                                                                  \
        cusolverDn##P##getrf_bufferSize(h, m, n, A, lda, &lwork);                                                                        \
        T* work;                                                                                                                        \
        cudaMalloc(&work, std::size_t(lwork) * sizeof(T));                                                                              \
        const cusolverStatus_t s = cusolverDn##P##getrf(h, m, n, A, lda, work, ipiv, info);                                             \
        cudaDeviceSynchronize();                                                                                                        \
        cudaFree(work);                                                                                                                 \
        return s;                                                                                                                       \
    }                                                                                                                                   \
    static cusolverStatus_t getrs(cusolverDnHandle_t h, cublasOperation_t o, int n, int nrhs, const T* A, int lda, const int* ipiv,    \
                                  T* B, int ldb, int* info)                                                                             \
    {                                                                                                                                   \
        if (x_api) return x_getrs(h, o, n, nrhs, A, lda, ipiv, B, ldb, info);                                                           \
        return cusolverDn##P##getrs(h, o, n, nrhs, A, lda, ipiv, B, ldb, info);                                                         \
    }                                                                                                                                   \
    static cusolverStatus_t potrf(cusolverDnHandle_t h, cublasFillMode_t u, int n, T* A, int lda, int* info)                           \
    {                                                                                                                                   \
        if (x_api) return x_potrf(h, u, n, A, lda, info);                                                                               \
        int lwork = 0;                                                                                                                  \
        cusolverDn##P##potrf_bufferSize(h, u, n, A, lda, &lwork);                                                                        \
        T* work;                                                                                                                        \
        cudaMalloc(&work, std::size_t(lwork) * sizeof(T));                                                                              \
        const cusolverStatus_t s = cusolverDn##P##potrf(h, u, n, A, lda, work, lwork, info);                                            \
        cudaDeviceSynchronize();                                                                                                        \
        cudaFree(work);                                                                                                                 \
        return s;                                                                                                                       \
    }                                                                                                                                   \
    static cusolverStatus_t potrs(cusolverDnHandle_t h, cublasFillMode_t u, int n, int nrhs, const T* A, int lda, T* B, int ldb,       \
                                  int* info)                                                                                            \
    {                                                                                                                                   \
        if (x_api) return x_potrs(h, u, n, nrhs, A, lda, B, ldb, info);                                                                 \
        return cusolverDn##P##potrs(h, u, n, nrhs, A, lda, B, ldb, info);                                                               \
    }

LU_ROUTINES(float, S)
LU_ROUTINES(double, D)
LU_ROUTINES(cuComplex, C)
LU_ROUTINES(cuDoubleComplex, Z)


template <class H>
static H* to_device(const std::vector<H>& h)
{
    H* d;
    checkCudaErrors(cudaMalloc(&d, (h.size() + 1) * sizeof(H)));
    checkCudaErrors(cudaMemcpy(d, h.data(), h.size() * sizeof(H), cudaMemcpyHostToDevice));
    return d;
}
template <class H>
static std::vector<H> to_host(const H* d, std::size_t n)
{
    std::vector<H> h(n);
    checkCudaErrors(cudaMemcpy(h.data(), d, n * sizeof(H), cudaMemcpyDeviceToHost));
    return h;
}
static int read_info(const int* d)
{
    int info = -99;
    checkCudaErrors(cudaMemcpy(&info, d, sizeof info, cudaMemcpyDeviceToHost));
    return info;
}

// max |op(A) X - B| over max(1, |B|), for column-major n x n A.
template <class H>
static double residual(const std::vector<H>& A, int n, bool transposed, const std::vector<H>& X, const std::vector<H>& B, int nrhs)
{
    double worst = 0, scale = 1;
    for (int r = 0; r < nrhs; ++r)
        for (int i = 0; i < n; ++i) {
            H t = H(0);
            for (int k = 0; k < n; ++k) t += (transposed ? A[std::size_t(k + i * n)] : A[std::size_t(i + k * n)]) * X[std::size_t(k + r * n)];
            worst = std::max(worst, double(std::abs(t - B[std::size_t(i + r * n)])));
            scale = std::max(scale, double(std::abs(B[std::size_t(i + r * n)])));
        }
    return worst / scale;
}

template <class T>
static void check_lu_and_cholesky(cusolverDnHandle_t h)
{
    using H = host_t<T>;
    const double tol = std::numeric_limits<real_t<T>>::epsilon() * 2000;
    const int n = 20, nrhs = 3;
    int* d_info;
    int* d_ipiv;
    checkCudaErrors(cudaMalloc(&d_info, sizeof(int)));
    checkCudaErrors(cudaMalloc(&d_ipiv, 32 * sizeof(int)));

    // LU and solves, plain and transposed.
    const std::vector<H> A = random_values<H>(std::size_t(n * n)), B = random_values<H>(std::size_t(n * nrhs));
    H* dA = reinterpret_cast<H*>(to_device(A));
    CHECK_CUSOLVER(getrf(h, n, n, reinterpret_cast<T*>(dA), n, d_ipiv, d_info));
    EXPECT(read_info(d_info) == 0);
    for (cublasOperation_t op : {CUBLAS_OP_N, CUBLAS_OP_T}) {
        H* dB = to_device(B);
        CHECK_CUSOLVER(getrs(h, op, n, nrhs, reinterpret_cast<T*>(dA), n, d_ipiv, reinterpret_cast<T*>(dB), n, d_info));
        checkCudaErrors(cudaDeviceSynchronize());
        EXPECT(read_info(d_info) == 0 && residual(A, n, op == CUBLAS_OP_T, to_host(dB, B.size()), B, nrhs) <= tol);
        checkCudaErrors(cudaFree(dB));
    }
    checkCudaErrors(cudaFree(dA));

    // A rectangular LU: P A = L U rebuilt; a singular one: its first zero pivot.
    const int m = 7, w = 5;
    const std::vector<H> R = random_values<H>(std::size_t(m * w));
    H* dR = to_device(R);
    CHECK_CUSOLVER(getrf(h, m, w, reinterpret_cast<T*>(dR), m, d_ipiv, d_info));
    const std::vector<H> lu = to_host(dR, R.size());
    std::vector<int> ipiv(w);
    checkCudaErrors(cudaMemcpy(ipiv.data(), d_ipiv, w * sizeof(int), cudaMemcpyDeviceToHost));
    std::vector<H> permuted = R;
    for (int k = 0; k < w; ++k)
        for (int j = 0; j < w; ++j) std::swap(permuted[std::size_t(k + j * m)], permuted[std::size_t(ipiv[std::size_t(k)] - 1 + j * m)]);
    double worst = 0;
    for (int j = 0; j < w; ++j)
        for (int i = 0; i < m; ++i) {
            H t = H(0);
            for (int k = 0; k <= std::min(i, j); ++k) t += (k == i ? H(1) : lu[std::size_t(i + k * m)]) * lu[std::size_t(k + j * m)];
            worst = std::max(worst, double(std::abs(t - permuted[std::size_t(i + j * m)])));
        }
    EXPECT(read_info(d_info) == 0 && worst <= tol);
    checkCudaErrors(cudaFree(dR));
    std::vector<H> S = random_values<H>(std::size_t(n * n));
    for (int i = 0; i < n; ++i) S[std::size_t(i + 6 * n)] = H(0);  // column 6 zero: pivot 7 is zero
    H* dS = to_device(S);
    CHECK_CUSOLVER(getrf(h, n, n, reinterpret_cast<T*>(dS), n, d_ipiv, d_info));
    EXPECT(read_info(d_info) == 7);
    checkCudaErrors(cudaFree(dS));

    // Cholesky of either triangle, the other one NaN; solves.
    std::vector<H> G = random_values<H>(std::size_t(n * n)), P(std::size_t(n * n));
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            H t = i == j ? H(real_t<T>(n)) : H(0);
            for (int k = 0; k < n; ++k) t += G[std::size_t(i + k * n)] * conj_of(G[std::size_t(j + k * n)]);
            P[std::size_t(i + j * n)] = t;
        }
    for (cublasFillMode_t uplo : {CUBLAS_FILL_MODE_LOWER, CUBLAS_FILL_MODE_UPPER}) {
        std::vector<H> stored = P;
        const real_t<T> nan = std::numeric_limits<real_t<T>>::quiet_NaN();
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
                if (uplo == CUBLAS_FILL_MODE_LOWER ? i < j : i > j) stored[std::size_t(i + j * n)] = H(nan);
        H* dP = to_device(stored);
        CHECK_CUSOLVER(potrf(h, uplo, n, reinterpret_cast<T*>(dP), n, d_info));
        EXPECT(read_info(d_info) == 0);
        const std::vector<H> factor = to_host(dP, stored.size());
        bool kept = true;  // the other triangle is not touched
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
                if (uplo == CUBLAS_FILL_MODE_LOWER ? i < j : i > j) kept = kept && std::isnan(std::real(factor[std::size_t(i + j * n)]));
        EXPECT(kept);
        H* dB = to_device(B);
        CHECK_CUSOLVER(potrs(h, uplo, n, nrhs, reinterpret_cast<T*>(dP), n, reinterpret_cast<T*>(dB), n, d_info));
        checkCudaErrors(cudaDeviceSynchronize());
        EXPECT(read_info(d_info) == 0 && residual(P, n, false, to_host(dB, B.size()), B, nrhs) <= tol * n);
        checkCudaErrors(cudaFree(dB));
        checkCudaErrors(cudaFree(dP));
    }
    // Not positive definite: the first minor that fails.
    std::vector<H> I(std::size_t(n * n), H(0));
    for (int i = 0; i < n; ++i) I[std::size_t(i + i * n)] = H(i == 3 ? -1 : 1);
    H* dI = to_device(I);
    CHECK_CUSOLVER(potrf(h, CUBLAS_FILL_MODE_LOWER, n, reinterpret_cast<T*>(dI), n, d_info));
    EXPECT(read_info(d_info) == 4);
    checkCudaErrors(cudaFree(dI));
    checkCudaErrors(cudaFree(d_info));
    checkCudaErrors(cudaFree(d_ipiv));
}

#define QR_ROUTINES(T, P, Q, G)                                                                                                         \
    static cusolverStatus_t geqrf(cusolverDnHandle_t h, int m, int n, T* A, int lda, T* tau, int* info)                                \
    {                                                                                                                                   \
        if (x_api) return x_geqrf(h, m, n, A, lda, tau, info);                                                                          \
        int lwork = 0;                                                                                                                  \
        cusolverDn##P##geqrf_bufferSize(h, m, n, A, lda, &lwork);                                                                        \
        T* work;                                                                                                                        \
        cudaMalloc(&work, std::size_t(lwork) * sizeof(T));                                                                              \
        const cusolverStatus_t s = cusolverDn##P##geqrf(h, m, n, A, lda, tau, work, lwork, info);                                       \
        cudaDeviceSynchronize();                                                                                                        \
        cudaFree(work);                                                                                                                 \
        return s;                                                                                                                       \
    }                                                                                                                                   \
    static cusolverStatus_t apply_q(cusolverDnHandle_t h, cublasSideMode_t s, cublasOperation_t o, int m, int n, int k, const T* A,    \
                                    int lda, const T* tau, T* C, int ldc, int* info)                                                    \
    {                                                                                                                                   \
        int lwork = 0;                                                                                                                  \
        cusolverDn##P##Q##qr_bufferSize(h, s, o, m, n, k, A, lda, tau, C, ldc, &lwork);                                                 \
        T* work;                                                                                                                        \
        cudaMalloc(&work, std::size_t(lwork) * sizeof(T));                                                                              \
        const cusolverStatus_t r = cusolverDn##P##Q##qr(h, s, o, m, n, k, A, lda, tau, C, ldc, work, lwork, info);                      \
        cudaDeviceSynchronize();                                                                                                        \
        cudaFree(work);                                                                                                                 \
        return r;                                                                                                                       \
    }                                                                                                                                   \
    static cusolverStatus_t form_q(cusolverDnHandle_t h, int m, int n, int k, T* A, int lda, const T* tau, int* info)                  \
    {                                                                                                                                   \
        int lwork = 0;                                                                                                                  \
        cusolverDn##P##G##qr_bufferSize(h, m, n, k, A, lda, tau, &lwork);                                                               \
        T* work;                                                                                                                        \
        cudaMalloc(&work, std::size_t(lwork) * sizeof(T));                                                                              \
        const cusolverStatus_t r = cusolverDn##P##G##qr(h, m, n, k, A, lda, tau, work, lwork, info);                                    \
        cudaDeviceSynchronize();                                                                                                        \
        cudaFree(work);                                                                                                                 \
        return r;                                                                                                                       \
    }

QR_ROUTINES(float, S, orm, org)
QR_ROUTINES(double, D, orm, org)
QR_ROUTINES(cuComplex, C, unm, ung)
QR_ROUTINES(cuDoubleComplex, Z, unm, ung)

// QR: A = Q R with the thin Q orgqr forms; the full Q applied by ormqr from
// either side, plain and adjoint, against explicit products with it.
template <class T>
static void check_qr(cusolverDnHandle_t h)
{
    using H = host_t<T>;
    const double tol = std::numeric_limits<real_t<T>>::epsilon() * 200;
    const int m = 12, n = 7, p = 4;
    int* d_info;
    checkCudaErrors(cudaMalloc(&d_info, sizeof(int)));
    const std::vector<H> A = random_values<H>(std::size_t(m * n));
    H* dA = to_device(A);
    H* dtau;
    checkCudaErrors(cudaMalloc(&dtau, n * sizeof(H)));
    CHECK_CUSOLVER(geqrf(h, m, n, reinterpret_cast<T*>(dA), m, reinterpret_cast<T*>(dtau), d_info));
    const std::vector<H> factors = to_host(dA, A.size());
    EXPECT(read_info(d_info) == 0);
    // Thin Q (m x n) and the full one (m x m), formed from the reflectors.
    H* dQ = to_device(factors);
    CHECK_CUSOLVER(form_q(h, m, n, n, reinterpret_cast<T*>(dQ), m, reinterpret_cast<const T*>(dtau), d_info));
    const std::vector<H> Q = to_host(dQ, std::size_t(m * n));
    std::vector<H> padded(std::size_t(m * m), H(0));
    std::copy(factors.begin(), factors.end(), padded.begin());
    H* dF = to_device(padded);
    CHECK_CUSOLVER(form_q(h, m, m, n, reinterpret_cast<T*>(dF), m, reinterpret_cast<const T*>(dtau), d_info));
    const std::vector<H> F = to_host(dF, padded.size());
    double rebuilt = 0, orthogonal = 0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i) {
            H t = H(0);
            for (int k = 0; k <= j; ++k) t += Q[std::size_t(i + k * m)] * factors[std::size_t(k + j * m)];  // R: the upper triangle
            rebuilt = std::max(rebuilt, double(std::abs(t - A[std::size_t(i + j * m)])));
        }
    for (int a = 0; a < m; ++a)
        for (int b = 0; b < m; ++b) {
            H t = H(0);
            for (int i = 0; i < m; ++i) t += conj_of(F[std::size_t(i + a * m)]) * F[std::size_t(i + b * m)];
            orthogonal = std::max(orthogonal, double(std::abs(t - H(a == b ? 1 : 0))));
        }
    bool thin_is_full = true;
    for (std::size_t i = 0; i < Q.size(); ++i) thin_is_full = thin_is_full && std::abs(Q[i] - F[i]) <= tol;
    EXPECT(read_info(d_info) == 0 && rebuilt <= tol && orthogonal <= tol && thin_is_full);
    // ormqr/unmqr against the explicit full Q.
    const cublasOperation_t adjoint = std::is_floating_point_v<H> ? CUBLAS_OP_T : CUBLAS_OP_C;
    double worst = 0;
    for (cublasSideMode_t side : {CUBLAS_SIDE_LEFT, CUBLAS_SIDE_RIGHT})
        for (cublasOperation_t op : {CUBLAS_OP_N, adjoint}) {
            const int rows = side == CUBLAS_SIDE_LEFT ? m : p, cols = side == CUBLAS_SIDE_LEFT ? p : m;
            const std::vector<H> C = random_values<H>(std::size_t(rows * cols));
            H* dC = to_device(C);
            CHECK_CUSOLVER(apply_q(h, side, op, rows, cols, n, reinterpret_cast<const T*>(dA), m, reinterpret_cast<const T*>(dtau),
                                   reinterpret_cast<T*>(dC), rows, d_info));
            const std::vector<H> got = to_host(dC, C.size());
            const auto q = [&](int i, int k) { return op == CUBLAS_OP_N ? F[std::size_t(i + k * m)] : conj_of(F[std::size_t(k + i * m)]); };
            for (int j = 0; j < cols; ++j)
                for (int i = 0; i < rows; ++i) {
                    H t = H(0);
                    if (side == CUBLAS_SIDE_LEFT)
                        for (int k = 0; k < m; ++k) t += q(i, k) * C[std::size_t(k + j * rows)];
                    else
                        for (int k = 0; k < m; ++k) t += C[std::size_t(i + k * rows)] * q(k, j);
                    worst = std::max(worst, double(std::abs(t - got[std::size_t(i + j * rows)])));
                }
            checkCudaErrors(cudaFree(dC));
        }
    EXPECT(read_info(d_info) == 0 && worst <= tol);
    EXPECT(apply_q(h, CUBLAS_SIDE_LEFT, std::is_floating_point_v<H> ? CUBLAS_OP_C : CUBLAS_OP_T, m, p, n, reinterpret_cast<const T*>(dA), m,
                   reinterpret_cast<const T*>(dtau), reinterpret_cast<T*>(dQ), m, d_info) == CUSOLVER_STATUS_INVALID_VALUE);
    for (H* ptr : {dA, dtau, dQ, dF}) checkCudaErrors(cudaFree(ptr));
    checkCudaErrors(cudaFree(d_info));
}

static cusolverStatus_t syevd(cusolverDnHandle_t h, cusolverEigMode_t j, cublasFillMode_t u, int n, float* A, int lda, float* W, int* info)
{
    if (x_api) return x_syevd(h, j, u, n, A, lda, W, info);
    int lwork = 0;
    cusolverDnSsyevd_bufferSize(h, j, u, n, A, lda, W, &lwork);
    float* work;
    cudaMalloc(&work, std::size_t(lwork) * sizeof(float));
    const cusolverStatus_t s = cusolverDnSsyevd(h, j, u, n, A, lda, W, work, lwork, info);
    cudaDeviceSynchronize();
    cudaFree(work);
    return s;
}
static cusolverStatus_t syevd(cusolverDnHandle_t h, cusolverEigMode_t j, cublasFillMode_t u, int n, double* A, int lda, double* W, int* info)
{
    if (x_api) return x_syevd(h, j, u, n, A, lda, W, info);
    int lwork = 0;
    cusolverDnDsyevd_bufferSize(h, j, u, n, A, lda, W, &lwork);
    double* work;
    cudaMalloc(&work, std::size_t(lwork) * sizeof(double));
    const cusolverStatus_t s = cusolverDnDsyevd(h, j, u, n, A, lda, W, work, lwork, info);
    cudaDeviceSynchronize();
    cudaFree(work);
    return s;
}
static cusolverStatus_t gesvd(cusolverDnHandle_t h, signed char ju, signed char jv, int m, int n, float* A, int lda, float* S, float* U, int ldu,
                              float* VT, int ldvt, int* info)
{
    if (x_api) return x_gesvd(h, ju, jv, m, n, A, lda, S, U, ldu, VT, ldvt, info);
    int lwork = 0;
    cusolverDnSgesvd_bufferSize(h, m, n, &lwork);
    float* work;
    cudaMalloc(&work, std::size_t(lwork) * sizeof(float));
    const cusolverStatus_t s = cusolverDnSgesvd(h, ju, jv, m, n, A, lda, S, U, ldu, VT, ldvt, work, lwork, nullptr, info);
    cudaDeviceSynchronize();
    cudaFree(work);
    return s;
}
static cusolverStatus_t gesvd(cusolverDnHandle_t h, signed char ju, signed char jv, int m, int n, double* A, int lda, double* S, double* U,
                              int ldu, double* VT, int ldvt, int* info)
{
    if (x_api) return x_gesvd(h, ju, jv, m, n, A, lda, S, U, ldu, VT, ldvt, info);
    int lwork = 0;
    cusolverDnDgesvd_bufferSize(h, m, n, &lwork);
    double* work;
    cudaMalloc(&work, std::size_t(lwork) * sizeof(double));
    const cusolverStatus_t s = cusolverDnDgesvd(h, ju, jv, m, n, A, lda, S, U, ldu, VT, ldvt, work, lwork, nullptr, info);
    cudaDeviceSynchronize();
    cudaFree(work);
    return s;
}

// max |Q^T Q - I| of the first `cols` columns of an m-row column-major Q.
template <class R>
static double orthogonality(const std::vector<R>& Q, int m, int cols, int ld)
{
    double worst = 0;
    for (int a = 0; a < cols; ++a)
        for (int b = 0; b < cols; ++b) {
            double t = 0;
            for (int i = 0; i < m; ++i) t += double(Q[std::size_t(i + a * ld)]) * Q[std::size_t(i + b * ld)];
            worst = std::max(worst, std::fabs(t - (a == b ? 1 : 0)));
        }
    return worst;
}

template <class R>
static void check_eigen_and_svd(cusolverDnHandle_t h)
{
    const double tol = std::numeric_limits<R>::epsilon() * 500;
    int* d_info;
    checkCudaErrors(cudaMalloc(&d_info, sizeof(int)));
    // The symmetric eigenproblem from the upper triangle, the lower one NaN.
    const int n = 30;
    std::vector<R> A(std::size_t(n * n)), stored(std::size_t(n * n), std::numeric_limits<R>::quiet_NaN());
    for (int j = 0; j < n; ++j)
        for (int i = 0; i <= j; ++i) {
            const R v = R(uniform());
            A[std::size_t(i + j * n)] = A[std::size_t(j + i * n)] = stored[std::size_t(i + j * n)] = v;
        }
    R* dA = to_device(stored);
    R* dW;
    checkCudaErrors(cudaMalloc(&dW, n * sizeof(R)));
    CHECK_CUSOLVER(syevd(h, CUSOLVER_EIG_MODE_VECTOR, CUBLAS_FILL_MODE_UPPER, n, dA, n, dW, d_info));
    const std::vector<R> V = to_host(dA, A.size()), W = to_host(dW, std::size_t(n));
    double worst = 0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            double t = 0;
            for (int k = 0; k < n; ++k) t += double(A[std::size_t(i + k * n)]) * V[std::size_t(k + j * n)];
            worst = std::max(worst, std::fabs(t - double(W[std::size_t(j)]) * V[std::size_t(i + j * n)]));
        }
    EXPECT(read_info(d_info) == 0 && std::is_sorted(W.begin(), W.end()) && worst <= tol * n && orthogonality(V, n, n, n) <= tol);
    checkCudaErrors(cudaMemcpy(dA, stored.data(), stored.size() * sizeof(R), cudaMemcpyHostToDevice));
    CHECK_CUSOLVER(syevd(h, CUSOLVER_EIG_MODE_NOVECTOR, CUBLAS_FILL_MODE_UPPER, n, dA, n, dW, d_info));
    const std::vector<R> W2 = to_host(dW, std::size_t(n));
    bool same = true;
    for (int i = 0; i < n; ++i) same = same && std::fabs(W2[std::size_t(i)] - W[std::size_t(i)]) <= tol * n;
    EXPECT(same);
    checkCudaErrors(cudaFree(dA));
    checkCudaErrors(cudaFree(dW));

    // Singular values: full, thin and values only; a rank-deficient matrix.
    const int m = 12, c = 8;
    for (bool deficient : {false, true}) {
        std::vector<R> M(std::size_t(m * c));
        for (R& x : M) x = R(uniform());
        if (deficient)
            for (int i = 0; i < m; ++i) M[std::size_t(i + 5 * m)] = M[std::size_t(i + 1 * m)];
        for (signed char job : {'A', 'S', 'N'}) {
            const int ucols = job == 'A' ? m : c;
            R *dM = to_device(M), *dS, *dU, *dVT;
            checkCudaErrors(cudaMalloc(&dS, c * sizeof(R)));
            checkCudaErrors(cudaMalloc(&dU, m * m * sizeof(R)));
            checkCudaErrors(cudaMalloc(&dVT, c * c * sizeof(R)));
            CHECK_CUSOLVER(gesvd(h, job, job, m, c, dM, m, dS, dU, m, dVT, c, d_info));
            const std::vector<R> S = to_host(dS, std::size_t(c)), U = to_host(dU, std::size_t(m * m)), VT = to_host(dVT, std::size_t(c * c));
            bool ok = read_info(d_info) == 0 && std::is_sorted(S.rbegin(), S.rend()) && S.back() >= 0;
            if (deficient) ok = ok && S.back() <= tol * S.front();
            if (job != 'N') {
                double rebuilt = 0;
                for (int j = 0; j < c; ++j)
                    for (int i = 0; i < m; ++i) {
                        double t = 0;
                        for (int k = 0; k < c; ++k) t += double(U[std::size_t(i + k * m)]) * S[std::size_t(k)] * VT[std::size_t(k + j * c)];
                        rebuilt = std::max(rebuilt, std::fabs(t - M[std::size_t(i + j * m)]));
                    }
                std::vector<R> V(std::size_t(c * c));  // VT's rows as columns
                for (int j = 0; j < c; ++j)
                    for (int i = 0; i < c; ++i) V[std::size_t(i + j * c)] = VT[std::size_t(j + i * c)];
                ok = ok && rebuilt <= tol * c && orthogonality(U, m, ucols, m) <= tol && orthogonality(V, c, c, c) <= tol;
            }
            EXPECT(ok);
            for (R* p : {dM, dS, dU, dVT}) checkCudaErrors(cudaFree(p));
        }
    }
    checkCudaErrors(cudaFree(d_info));
}

// The Hermitian eigensolvers and the complex SVD, through the 32-bit API or
// the 64-bit one.
template <class T>
struct complex_ops;
template <>
struct complex_ops<cuComplex> {
    static constexpr auto heevd_buffer = cusolverDnCheevd_bufferSize;
    static constexpr auto heevd = cusolverDnCheevd;
    static constexpr auto heevj_buffer = cusolverDnCheevj_bufferSize;
    static constexpr auto heevj = cusolverDnCheevj;
    static constexpr auto heevj_batched_buffer = cusolverDnCheevjBatched_bufferSize;
    static constexpr auto heevj_batched = cusolverDnCheevjBatched;
    static constexpr auto gesvd_buffer = cusolverDnCgesvd_bufferSize;
    static constexpr auto gesvd = cusolverDnCgesvd;
};
template <>
struct complex_ops<cuDoubleComplex> {
    static constexpr auto heevd_buffer = cusolverDnZheevd_bufferSize;
    static constexpr auto heevd = cusolverDnZheevd;
    static constexpr auto heevj_buffer = cusolverDnZheevj_bufferSize;
    static constexpr auto heevj = cusolverDnZheevj;
    static constexpr auto heevj_batched_buffer = cusolverDnZheevjBatched_bufferSize;
    static constexpr auto heevj_batched = cusolverDnZheevjBatched;
    static constexpr auto gesvd_buffer = cusolverDnZgesvd_bufferSize;
    static constexpr auto gesvd = cusolverDnZgesvd;
};

template <class T>
static cusolverStatus_t heevd(cusolverDnHandle_t h, cusolverEigMode_t j, cublasFillMode_t u, int n, T* A, int lda, real_t<T>* W, int* info)
{
    if (x_api) {
        const x_params params;
        const cudaDataType t = data_type<T>(), r = std::is_same_v<T, cuComplex> ? CUDA_R_32F : CUDA_R_64F;
        std::size_t device = 0, host = 0;
        EXPECT(cusolverDnXsyevd_bufferSize(h, params.p, j, u, n, t, A, lda, r, W, t, &device, &host) == CUSOLVER_STATUS_SUCCESS);
        x_workspace work(device, host);
        const cusolverStatus_t s =
            cusolverDnXsyevd(h, params.p, j, u, n, t, A, lda, r, W, t, work.device, work.device_bytes, work.host.data(), work.host.size(), info);
        checkCudaErrors(cudaDeviceSynchronize());
        return s;
    }
    int lwork = 0;
    EXPECT(complex_ops<T>::heevd_buffer(h, j, u, n, A, lda, W, &lwork) == CUSOLVER_STATUS_SUCCESS);
    T* work = reinterpret_cast<T*>(to_device(std::vector<host_t<T>>(std::size_t(std::max(lwork, 1)))));
    const cusolverStatus_t s = complex_ops<T>::heevd(h, j, u, n, A, lda, W, work, lwork, info);
    checkCudaErrors(cudaDeviceSynchronize());
    checkCudaErrors(cudaFree(work));
    return s;
}
template <class T>
static cusolverStatus_t complex_gesvd(cusolverDnHandle_t h, signed char ju, signed char jv, int m, int n, T* A, int lda, real_t<T>* S, T* U, int ldu,
                                      T* VT, int ldvt, int* info)
{
    if (x_api) {
        const x_params params;
        const cudaDataType t = data_type<T>(), r = std::is_same_v<T, cuComplex> ? CUDA_R_32F : CUDA_R_64F;
        std::size_t device = 0, host = 0;
        EXPECT(cusolverDnXgesvd_bufferSize(h, params.p, ju, jv, m, n, t, A, lda, r, S, t, U, ldu, t, VT, ldvt, t, &device, &host) ==
               CUSOLVER_STATUS_SUCCESS);
        x_workspace work(device, host);
        const cusolverStatus_t s = cusolverDnXgesvd(h, params.p, ju, jv, m, n, t, A, lda, r, S, t, U, ldu, t, VT, ldvt, t, work.device,
                                                    work.device_bytes, work.host.data(), work.host.size(), info);
        checkCudaErrors(cudaDeviceSynchronize());
        return s;
    }
    int lwork = 0;
    EXPECT(complex_ops<T>::gesvd_buffer(h, m, n, &lwork) == CUSOLVER_STATUS_SUCCESS);
    T* work = reinterpret_cast<T*>(to_device(std::vector<host_t<T>>(std::size_t(std::max(lwork, 1)))));
    const cusolverStatus_t s = complex_ops<T>::gesvd(h, ju, jv, m, n, A, lda, S, U, ldu, VT, ldvt, work, lwork, nullptr, info);
    checkCudaErrors(cudaDeviceSynchronize());
    checkCudaErrors(cudaFree(work));
    return s;
}

// max |Q^H Q - I| of the first `cols` columns of an m-row column-major Q.
template <class H>
static double unitarity(const std::vector<H>& Q, int m, int cols, int ld)
{
    double worst = 0;
    for (int a = 0; a < cols; ++a)
        for (int b = 0; b < cols; ++b) {
            H t = 0;
            for (int i = 0; i < m; ++i) t += std::conj(Q[std::size_t(i + a * ld)]) * Q[std::size_t(i + b * ld)];
            worst = std::max(worst, double(std::abs(t - H(a == b ? 1 : 0))));
        }
    return worst;
}

// max |A v_j - w_j v_j| for Hermitian column-major A.
template <class H, class R>
static double hermitian_residual(const std::vector<H>& A, const std::vector<H>& V, const std::vector<R>& W, int n, int ld, std::size_t a0 = 0,
                                 std::size_t w0 = 0)
{
    double worst = 0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            H t = 0;
            for (int k = 0; k < n; ++k) t += A[a0 + std::size_t(i + k * ld)] * V[a0 + std::size_t(k + j * ld)];
            worst = std::max(worst, double(std::abs(t - W[w0 + std::size_t(j)] * V[a0 + std::size_t(i + j * ld)])));
        }
    return worst;
}

// heevd from the lower triangle (NaN in the upper one, the diagonal's
// imaginary parts not read), heevj with its residual, heevjBatched, and the
// complex SVD full, thin and values only, of a full-rank and a
// rank-deficient matrix: each through its identities.
template <class T>
static void check_hermitian(cusolverDnHandle_t h)
{
    using H = host_t<T>;
    using R = real_t<T>;
    const double tol = std::numeric_limits<R>::epsilon() * 500;
    int* d_info;
    checkCudaErrors(cudaMalloc(&d_info, 8 * sizeof(int)));
    const int n = 20;
    std::vector<H> A(std::size_t(n * n)), stored(std::size_t(n * n), H(std::numeric_limits<R>::quiet_NaN(), 0));
    for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i) {
            const H v = i == j ? H(R(uniform()), 0) : random_value<H>();
            A[std::size_t(i + j * n)] = v, A[std::size_t(j + i * n)] = std::conj(v);
            stored[std::size_t(i + j * n)] = i == j ? H(v.real(), R(100 + j)) : v;  // not read
        }
    for (bool jacobi : {false, true}) {
        H* dA = to_device(stored);
        R* dW = to_device(std::vector<R>(std::size_t(n)));
        syevjInfo_t params = nullptr;
        if (jacobi) {
            CHECK_CUSOLVER(cusolverDnCreateSyevjInfo(&params));
            int lwork = 0;
            CHECK_CUSOLVER(complex_ops<T>::heevj_buffer(h, CUSOLVER_EIG_MODE_VECTOR, CUBLAS_FILL_MODE_LOWER, n, reinterpret_cast<T*>(dA), n, dW,
                                                        &lwork, params));
            H* work = to_device(std::vector<H>(std::size_t(std::max(lwork, 1))));
            CHECK_CUSOLVER(complex_ops<T>::heevj(h, CUSOLVER_EIG_MODE_VECTOR, CUBLAS_FILL_MODE_LOWER, n, reinterpret_cast<T*>(dA), n, dW,
                                                 reinterpret_cast<T*>(work), lwork, d_info, params));
            checkCudaErrors(cudaFree(work));
        } else {
            CHECK_CUSOLVER(heevd(h, CUSOLVER_EIG_MODE_VECTOR, CUBLAS_FILL_MODE_LOWER, n, reinterpret_cast<T*>(dA), n, dW, d_info));
        }
        const std::vector<H> V = to_host(dA, A.size());
        const std::vector<R> W = to_host(dW, std::size_t(n));
        EXPECT(read_info(d_info) == 0 && std::is_sorted(W.begin(), W.end()) && hermitian_residual(A, V, W, n, n) <= tol * n &&
               unitarity(V, n, n, n) <= tol);
        if (jacobi) {
            double residual = -1;
            CHECK_CUSOLVER(cusolverDnXsyevjGetResidual(h, params, &residual));
            EXPECT(residual >= 0 && residual <= tol * n);
            // Batched: three matrices of order 6, leading dimension 7.
            const int m = 6, ld = 7, batch = 3;
            std::vector<H> many(std::size_t(ld * m * batch), H(std::numeric_limits<R>::quiet_NaN(), 0)), full(many.size(), H(0));
            for (int b = 0; b < batch; ++b)
                for (int j = 0; j < m; ++j)
                    for (int i = j; i < m; ++i) {
                        const std::size_t at = std::size_t(b * ld * m), v = at + std::size_t(i + j * ld), w = at + std::size_t(j + i * ld);
                        const H x = i == j ? H(R(uniform()), 0) : random_value<H>();
                        many[v] = full[v] = x, full[w] = std::conj(x);
                    }
            H *dM = to_device(many);
            R* dMW = to_device(std::vector<R>(std::size_t(m * batch)));
            int batch_lwork = 0;
            CHECK_CUSOLVER(complex_ops<T>::heevj_batched_buffer(h, CUSOLVER_EIG_MODE_VECTOR, CUBLAS_FILL_MODE_LOWER, m, reinterpret_cast<T*>(dM), ld,
                                                                dMW, &batch_lwork, params, batch));
            H* batch_work = to_device(std::vector<H>(std::size_t(std::max(batch_lwork, 1))));
            CHECK_CUSOLVER(complex_ops<T>::heevj_batched(h, CUSOLVER_EIG_MODE_VECTOR, CUBLAS_FILL_MODE_LOWER, m, reinterpret_cast<T*>(dM), ld, dMW,
                                                         reinterpret_cast<T*>(batch_work), batch_lwork, d_info, params, batch));
            checkCudaErrors(cudaFree(batch_work));
            const std::vector<H> MV = to_host(dM, many.size());
            const std::vector<R> MW = to_host(dMW, std::size_t(m * batch));
            bool ok = true;
            for (int b = 0; b < batch; ++b)
                ok = ok && hermitian_residual(full, MV, MW, m, ld, std::size_t(b * ld * m), std::size_t(b * m)) <= tol * m &&
                     std::is_sorted(MW.begin() + b * m, MW.begin() + (b + 1) * m);
            EXPECT(ok);
            checkCudaErrors(cudaFree(dM));
            checkCudaErrors(cudaFree(dMW));
            CHECK_CUSOLVER(cusolverDnDestroySyevjInfo(params));
        }
        checkCudaErrors(cudaFree(dA));
        checkCudaErrors(cudaFree(dW));
    }
    // The complex SVD.
    const int m = 10, c = 6;
    for (bool deficient : {false, true}) {
        std::vector<H> M = random_values<H>(std::size_t(m * c));
        if (deficient)
            for (int i = 0; i < m; ++i) M[std::size_t(i + 4 * m)] = H(0, 2) * M[std::size_t(i + 1 * m)];
        for (signed char job : {'A', 'S', 'N'}) {
            const int ucols = job == 'A' ? m : c;
            H* dM = to_device(M);
            R* dS = to_device(std::vector<R>(std::size_t(c)));
            H *dU = to_device(std::vector<H>(std::size_t(m * m))), *dVT = to_device(std::vector<H>(std::size_t(c * c)));
            CHECK_CUSOLVER(complex_gesvd(h, job, job, m, c, reinterpret_cast<T*>(dM), m, dS, reinterpret_cast<T*>(dU), m, reinterpret_cast<T*>(dVT), c,
                                         d_info));
            const std::vector<R> S = to_host(dS, std::size_t(c));
            const std::vector<H> U = to_host(dU, std::size_t(m * m)), VT = to_host(dVT, std::size_t(c * c));
            bool ok = read_info(d_info) == 0 && std::is_sorted(S.rbegin(), S.rend()) && S.back() >= 0;
            if (deficient) ok = ok && S.back() <= tol * S.front();
            if (job != 'N') {
                double rebuilt = 0;
                for (int j = 0; j < c; ++j)
                    for (int i = 0; i < m; ++i) {
                        H t = 0;
                        for (int k = 0; k < c; ++k) t += U[std::size_t(i + k * m)] * S[std::size_t(k)] * VT[std::size_t(k + j * c)];
                        rebuilt = std::max(rebuilt, double(std::abs(t - M[std::size_t(i + j * m)])));
                    }
                std::vector<H> V(std::size_t(c * c));  // V = (V^H)^H
                for (int j = 0; j < c; ++j)
                    for (int i = 0; i < c; ++i) V[std::size_t(i + j * c)] = std::conj(VT[std::size_t(j + i * c)]);
                ok = ok && rebuilt <= tol * c && unitarity(U, m, ucols, m) <= tol && unitarity(V, c, c, c) <= tol;
            }
            EXPECT(ok);
            for (void* p : {(void*)dM, (void*)dS, (void*)dU, (void*)dVT}) checkCudaErrors(cudaFree(p));
        }
    }
    checkCudaErrors(cudaFree(d_info));
}

template <class R>
struct jacobi_ops;
template <>
struct jacobi_ops<float> {
    static constexpr auto buffer = cusolverDnSsyevj_bufferSize;
    static constexpr auto solve = cusolverDnSsyevj;
    static constexpr auto batched_buffer = cusolverDnSsyevjBatched_bufferSize;
    static constexpr auto batched = cusolverDnSsyevjBatched;
};
template <>
struct jacobi_ops<double> {
    static constexpr auto buffer = cusolverDnDsyevj_bufferSize;
    static constexpr auto solve = cusolverDnDsyevj;
    static constexpr auto batched_buffer = cusolverDnDsyevjBatched_bufferSize;
    static constexpr auto batched = cusolverDnDsyevjBatched;
};

// max |A v_j - w_j v_j| over the columns of V, for symmetric column-major A.
template <class R>
static double eigen_residual(const std::vector<R>& A, const std::vector<R>& V, const std::vector<R>& W, int n, int ld, std::size_t a0 = 0,
                             std::size_t w0 = 0)
{
    double worst = 0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            double t = 0;
            for (int k = 0; k < n; ++k) t += double(A[a0 + std::size_t(i + k * ld)]) * V[a0 + std::size_t(k + j * ld)];
            worst = std::max(worst, std::fabs(t - double(W[w0 + std::size_t(j)]) * V[a0 + std::size_t(i + j * ld)]));
        }
    return worst;
}

// syevj: the eigen identities with the default tolerance, fewer sweeps for a
// loose one, info n + 1 when the sweeps run out; syevjBatched over matrices
// with a leading dimension past their order, sorted and not, each as a set
// equal to the other; the residual and sweeps refused after a batched run.
template <class R>
static void check_jacobi(cusolverDnHandle_t h)
{
    using J = jacobi_ops<R>;
    const double tol = std::numeric_limits<R>::epsilon() * 500;
    const int n = 24;
    std::vector<R> A(std::size_t(n * n)), stored(std::size_t(n * n), std::numeric_limits<R>::quiet_NaN());
    for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i) {
            const R v = R(uniform());
            A[std::size_t(i + j * n)] = A[std::size_t(j + i * n)] = stored[std::size_t(i + j * n)] = v;
        }
    int* d_info;
    checkCudaErrors(cudaMalloc(&d_info, 8 * sizeof(int)));
    R *dA = to_device(stored), *dW = to_device(std::vector<R>(std::size_t(n)));
    syevjInfo_t params;
    CHECK_CUSOLVER(cusolverDnCreateSyevjInfo(&params));
    int lwork = 0;
    CHECK_CUSOLVER(J::buffer(h, CUSOLVER_EIG_MODE_VECTOR, CUBLAS_FILL_MODE_LOWER, n, dA, n, dW, &lwork, params));
    R* work = to_device(std::vector<R>(std::size_t(std::max(lwork, 1))));
    CHECK_CUSOLVER(J::solve(h, CUSOLVER_EIG_MODE_VECTOR, CUBLAS_FILL_MODE_LOWER, n, dA, n, dW, work, lwork, d_info, params));
    double residual = -1;
    int sweeps = -1;
    CHECK_CUSOLVER(cusolverDnXsyevjGetResidual(h, params, &residual));
    CHECK_CUSOLVER(cusolverDnXsyevjGetSweeps(h, params, &sweeps));
    const std::vector<R> V = to_host(dA, A.size()), W = to_host(dW, std::size_t(n));
    EXPECT(read_info(d_info) == 0 && std::is_sorted(W.begin(), W.end()) && eigen_residual(A, V, W, n, n) <= tol * n &&
           orthogonality(V, n, n, n) <= tol && residual >= 0 && residual <= tol * n && sweeps > 1);
    // A loose tolerance stops sooner; one sweep of a strict one is not enough.
    CHECK_CUSOLVER(cusolverDnXsyevjSetTolerance(params, 1e-2));
    checkCudaErrors(cudaMemcpy(dA, stored.data(), stored.size() * sizeof(R), cudaMemcpyHostToDevice));
    CHECK_CUSOLVER(J::solve(h, CUSOLVER_EIG_MODE_NOVECTOR, CUBLAS_FILL_MODE_LOWER, n, dA, n, dW, work, lwork, d_info, params));
    int loose = -1;
    CHECK_CUSOLVER(cusolverDnXsyevjGetSweeps(h, params, &loose));
    EXPECT(read_info(d_info) == 0 && loose < sweeps);
    CHECK_CUSOLVER(cusolverDnXsyevjSetTolerance(params, 0));
    CHECK_CUSOLVER(cusolverDnXsyevjSetMaxSweeps(params, 1));
    checkCudaErrors(cudaMemcpy(dA, stored.data(), stored.size() * sizeof(R), cudaMemcpyHostToDevice));
    CHECK_CUSOLVER(J::solve(h, CUSOLVER_EIG_MODE_NOVECTOR, CUBLAS_FILL_MODE_LOWER, n, dA, n, dW, work, lwork, d_info, params));
    EXPECT(read_info(d_info) == n + 1);
    CHECK_CUSOLVER(cusolverDnXsyevjSetMaxSweeps(params, 100));
    checkCudaErrors(cudaFree(dA));
    checkCudaErrors(cudaFree(dW));
    checkCudaErrors(cudaFree(work));

    // Batched: five matrices of order 8 with leading dimension 9, from the upper triangle.
    const int m = 8, ld = 9, batch = 5;
    std::vector<R> many(std::size_t(ld * m * batch), std::numeric_limits<R>::quiet_NaN()), full(many.size(), R(0));
    for (int b = 0; b < batch; ++b)
        for (int j = 0; j < m; ++j)
            for (int i = 0; i <= j; ++i) {
                const std::size_t at = std::size_t(b * ld * m), v = at + std::size_t(i + j * ld), w = at + std::size_t(j + i * ld);
                many[v] = full[v] = full[w] = R(uniform());
            }
    std::vector<R> values[2];
    for (int sort : {1, 0}) {
        CHECK_CUSOLVER(cusolverDnXsyevjSetSortEig(params, sort));
        R *dM = to_device(many), *dMW = to_device(std::vector<R>(std::size_t(m * batch)));
        CHECK_CUSOLVER(J::batched_buffer(h, CUSOLVER_EIG_MODE_VECTOR, CUBLAS_FILL_MODE_UPPER, m, dM, ld, dMW, &lwork, params, batch));
        R* bwork = to_device(std::vector<R>(std::size_t(std::max(lwork, 1))));
        CHECK_CUSOLVER(J::batched(h, CUSOLVER_EIG_MODE_VECTOR, CUBLAS_FILL_MODE_UPPER, m, dM, ld, dMW, bwork, lwork, d_info, params, batch));
        const std::vector<R> MV = to_host(dM, many.size()), MW = to_host(dMW, std::size_t(m * batch));
        std::vector<int> infos(static_cast<std::size_t>(batch));
        checkCudaErrors(cudaMemcpy(infos.data(), d_info, infos.size() * sizeof(int), cudaMemcpyDeviceToHost));
        bool ok = std::all_of(infos.begin(), infos.end(), [](int i) { return i == 0; });
        for (int b = 0; b < batch; ++b) {
            ok = ok && eigen_residual(full, MV, MW, m, ld, std::size_t(b * ld * m), std::size_t(b * m)) <= tol * m;
            if (sort) ok = ok && std::is_sorted(MW.begin() + b * m, MW.begin() + (b + 1) * m);
        }
        values[sort] = MW;
        EXPECT(ok);
        for (R* q : {dM, dMW, bwork}) checkCudaErrors(cudaFree(q));
    }
    bool same_sets = true;
    for (int b = 0; b < batch; ++b) {
        std::vector<R> unsorted(values[0].begin() + b * m, values[0].begin() + (b + 1) * m);
        std::sort(unsorted.begin(), unsorted.end());
        for (int i = 0; i < m; ++i) same_sets = same_sets && std::fabs(unsorted[std::size_t(i)] - values[1][std::size_t(b * m + i)]) <= tol * m;
    }
    EXPECT(same_sets);
    EXPECT(cusolverDnXsyevjGetResidual(h, params, &residual) == CUSOLVER_STATUS_NOT_SUPPORTED);
    CHECK_CUSOLVER(cusolverDnDestroySyevjInfo(params));
    checkCudaErrors(cudaFree(d_info));
}

template <class T>
struct batched_cholesky_ops;
template <>
struct batched_cholesky_ops<double> {
    static constexpr auto potrf = cusolverDnDpotrfBatched;
    static constexpr auto potrs = cusolverDnDpotrsBatched;
};
template <>
struct batched_cholesky_ops<cuComplex> {
    static constexpr auto potrf = cusolverDnCpotrfBatched;
    static constexpr auto potrs = cusolverDnCpotrsBatched;
};

// potrfBatched: an info for each matrix (the third not positive definite
// from its second minor); potrsBatched solves the others.
template <class T>
static void check_batched_cholesky(cusolverDnHandle_t h)
{
    using H = host_t<T>;
    using B = batched_cholesky_ops<T>;
    const double tol = std::numeric_limits<real_t<T>>::epsilon() * 1000;
    const int n = 6, batch = 4, bad = 2;
    std::vector<std::vector<H>> matrices, rhs;
    std::vector<T*> d_a, d_b;
    for (int b = 0; b < batch; ++b) {
        std::vector<H> g = random_values<H>(std::size_t(n * n)), a(std::size_t(n * n), H(0));
        for (int j = 0; j < n; ++j)  // G^H G + n I, Hermitian positive definite
            for (int i = 0; i < n; ++i) {
                for (int k = 0; k < n; ++k) a[std::size_t(i + j * n)] += conj_of(g[std::size_t(k + i * n)]) * g[std::size_t(k + j * n)];
                if (i == j) a[std::size_t(i + j * n)] += H(n);
            }
        if (b == bad) a[std::size_t(1 + 1 * n)] = H(-1);
        matrices.push_back(a);
        rhs.push_back(random_values<H>(std::size_t(n)));
        d_a.push_back(reinterpret_cast<T*>(to_device(a)));
        d_b.push_back(reinterpret_cast<T*>(to_device(rhs.back())));
    }
    T** dA = to_device(d_a);
    int* d_infos = to_device(std::vector<int>(std::size_t(batch), -7));
    CHECK_CUSOLVER(B::potrf(h, CUBLAS_FILL_MODE_LOWER, n, dA, n, d_infos, batch));
    std::vector<int> infos(static_cast<std::size_t>(batch));
    checkCudaErrors(cudaMemcpy(infos.data(), d_infos, infos.size() * sizeof(int), cudaMemcpyDeviceToHost));
    EXPECT(infos == std::vector<int>({0, 0, 2, 0}));
    // Solve with the good factors only.
    std::vector<T*> good_a, good_b;
    for (int b = 0; b < batch; ++b)
        if (b != bad) good_a.push_back(d_a[std::size_t(b)]), good_b.push_back(d_b[std::size_t(b)]);
    T **dGA = to_device(good_a), **dGB = to_device(good_b);
    CHECK_CUSOLVER(B::potrs(h, CUBLAS_FILL_MODE_LOWER, n, 1, dGA, n, dGB, n, d_infos, batch - 1));
    bool ok = read_info(d_infos) == 0;
    for (int b = 0, g = 0; b < batch; ++b) {
        if (b == bad) continue;
        const std::vector<H> x = to_host(reinterpret_cast<H*>(good_b[std::size_t(g++)]), std::size_t(n));
        ok = ok && residual(matrices[std::size_t(b)], n, false, x, rhs[std::size_t(b)], 1) <= tol;
    }
    EXPECT(ok);
    EXPECT(B::potrs(h, CUBLAS_FILL_MODE_LOWER, n, 2, dGA, n, dGB, n, d_infos, batch - 1) == CUSOLVER_STATUS_INVALID_VALUE);
    for (T* p : d_a) checkCudaErrors(cudaFree(p));
    for (T* p : d_b) checkCudaErrors(cudaFree(p));
    for (void* p : {(void*)dA, (void*)dGA, (void*)dGB, (void*)d_infos}) checkCudaErrors(cudaFree(p));
}

static void check_errors(cusolverDnHandle_t h)
{
    double* d;
    int* info;
    checkCudaErrors(cudaMalloc(&d, 64 * sizeof(double)));
    checkCudaErrors(cudaMalloc(&info, sizeof(int)));
    checkCudaErrors(cudaMemset(info, 0, sizeof(int)));
    EXPECT(cusolverDnDgetrf(h, 4, 4, d, 2, d, nullptr, info) == CUSOLVER_STATUS_INVALID_VALUE);
    EXPECT(cusolverDnDpotrf(h, CUBLAS_FILL_MODE_FULL, 4, d, 4, d, 1, info) == CUSOLVER_STATUS_INVALID_VALUE);
    EXPECT(cusolverDnDgesvd(h, 'A', 'A', 3, 4, d, 3, d, d, 3, d, 4, d, 1, nullptr, info) == CUSOLVER_STATUS_INVALID_VALUE);  // m < n
    EXPECT(cusolverDnDgesvd(h, 'O', 'N', 4, 4, d, 4, d, d, 4, d, 4, d, 1, nullptr, info) == CUSOLVER_STATUS_NOT_SUPPORTED);
    EXPECT(cusolverDnDgetrf(nullptr, 4, 4, d, 4, d, nullptr, info) == CUSOLVER_STATUS_NOT_INITIALIZED);
    EXPECT(read_info(info) == 0);  // refused calls leave devInfo alone
    cusolverDnParams_t params;
    CHECK_CUSOLVER(cusolverDnCreateParams(&params));
    EXPECT(cusolverDnXpotrf(h, params, CUBLAS_FILL_MODE_LOWER, 4, CUDA_R_64F, d, 4, CUDA_R_32F, d, 8, nullptr, 0, info) ==
           CUSOLVER_STATUS_NOT_SUPPORTED);  // mixed types
    CHECK_CUSOLVER(cusolverDnDestroyParams(params));
    checkCudaErrors(cudaFree(d));
    checkCudaErrors(cudaFree(info));
    int version = 0;
    EXPECT(cusolverGetVersion(&version) == CUSOLVER_STATUS_SUCCESS && version > 0);
}

int main()
{
    random_seed = 99;
    findCudaDevice();
    cusolverDnHandle_t h;
    CHECK_CUSOLVER(cusolverDnCreate(&h));
    cudaStream_t stream;
    checkCudaErrors(cudaStreamCreate(&stream));
    CHECK_CUSOLVER(cusolverDnSetStream(h, stream));
    cudaStream_t got = nullptr;
    CHECK_CUSOLVER(cusolverDnGetStream(h, &got));
    EXPECT(got == stream);
    for (bool x : {false, true}) {
        x_api = x;
        check_lu_and_cholesky<float>(h);
        check_lu_and_cholesky<double>(h);
        check_lu_and_cholesky<cuComplex>(h);
        check_lu_and_cholesky<cuDoubleComplex>(h);
        check_qr<float>(h);
        check_qr<double>(h);
        check_qr<cuComplex>(h);
        check_qr<cuDoubleComplex>(h);
        check_eigen_and_svd<float>(h);
        check_eigen_and_svd<double>(h);
        check_hermitian<cuComplex>(h);
        check_hermitian<cuDoubleComplex>(h);
    }
    x_api = false;
    check_jacobi<float>(h);
    check_jacobi<double>(h);
    check_batched_cholesky<double>(h);
    check_batched_cholesky<cuComplex>(h);
    check_errors(h);
    CHECK_CUSOLVER(cusolverDnDestroy(h));
    checkCudaErrors(cudaStreamDestroy(stream));
    return finish("cusolver");
}
