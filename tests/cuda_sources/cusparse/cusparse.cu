// cuSPARSE's generic API as programs use it: CSR and COO matrices with 32-
// and 64-bit indices from zero or one, SpMV plain, transposed and conjugate
// transposed, SpMM with B and C in either order and B transposed, both
// pointer modes, on a stream; each against a dense product on the host. A
// conjugate gradient solve of a Poisson matrix, as iterative solvers use
// SpMV. Then the errors a caller can meet.
#include <cusparse.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <vector>

#include "check.h"
#include "host_values.h"

#define CHECK_CUSPARSE(call) EXPECT((call) == CUSPARSE_STATUS_SUCCESS)

template <class H>
struct value_type_of;
template <>
struct value_type_of<float> {
    static constexpr cudaDataType value = CUDA_R_32F;
};
template <>
struct value_type_of<double> {
    static constexpr cudaDataType value = CUDA_R_64F;
};
template <>
struct value_type_of<std::complex<float>> {
    static constexpr cudaDataType value = CUDA_C_32F;
};
template <>
struct value_type_of<std::complex<double>> {
    static constexpr cudaDataType value = CUDA_C_64F;
};

template <class T>
static T* to_device(const std::vector<T>& h)
{
    T* d;
    checkCudaErrors(cudaMalloc(&d, (h.size() + 1) * sizeof(T)));
    checkCudaErrors(cudaMemcpy(d, h.data(), h.size() * sizeof(T), cudaMemcpyHostToDevice));
    return d;
}
template <class T>
static std::vector<T> to_host(const T* d, std::size_t n)
{
    std::vector<T> h(n);
    checkCudaErrors(cudaMemcpy(h.data(), d, n * sizeof(T), cudaMemcpyDeviceToHost));
    return h;
}

// A random sparse matrix: dense (zeros where nothing is stored) and its
// entries row by row.
template <class H>
struct sparse {
    int rows, cols;
    std::vector<H> dense;
    std::vector<int64_t> row, col;
    std::vector<H> values;
};
template <class H>
static sparse<H> random_sparse(int rows, int cols)
{
    sparse<H> s{rows, cols, std::vector<H>(std::size_t(rows * cols), H(0)), {}, {}, {}};
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            if (uniform() > 0.6 || (i == rows - 1 && j == 0)) {
                const H v = random_value<H>();
                s.dense[std::size_t(i * cols + j)] = v;
                s.row.push_back(i), s.col.push_back(j), s.values.push_back(v);
            }
    return s;
}

template <class Index>
static std::vector<Index> narrowed(const std::vector<int64_t>& v, int base)
{
    std::vector<Index> out(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) out[i] = Index(v[i] + base);
    return out;
}

template <class H>
static bool near(const H& got, const H& want, double tolerance)
{
    return std::abs(got - want) <= tolerance * std::max(1.0, double(std::abs(want)));
}

// SpMV over every format, index width, base and operation.
template <class H>
static void check_spmv(cusparseHandle_t h)
{
    const cudaDataType type = value_type_of<H>::value;
    const double tol = std::is_same_v<typename std::conditional_t<std::is_floating_point_v<H>, std::complex<H>, H>::value_type, float> ? 1e-5 : 1e-13;
    const int rows = 37, cols = 23;
    const sparse<H> a = random_sparse<H>(rows, cols);
    const H alpha = random_value<H>(), beta = random_value<H>();
    bool ok = true;
    for (bool coo : {false, true})
        for (bool wide : {false, true})
            for (int base : {0, 1}) {
                std::vector<int64_t> offsets(std::size_t(rows + 1), 0);
                for (int64_t r : a.row) ++offsets[std::size_t(r + 1)];
                for (int i = 0; i < rows; ++i) offsets[std::size_t(i + 1)] += offsets[std::size_t(i)];
                void *d_first, *d_col;
                if (wide) {
                    d_first = to_device(narrowed<int64_t>(coo ? a.row : offsets, base));
                    d_col = to_device(narrowed<int64_t>(a.col, base));
                } else {
                    d_first = to_device(narrowed<int32_t>(coo ? a.row : offsets, base));
                    d_col = to_device(narrowed<int32_t>(a.col, base));
                }
                H* d_values = to_device(a.values);
                const cusparseIndexType_t index = wide ? CUSPARSE_INDEX_64I : CUSPARSE_INDEX_32I;
                const cusparseIndexBase_t index_base = base ? CUSPARSE_INDEX_BASE_ONE : CUSPARSE_INDEX_BASE_ZERO;
                cusparseSpMatDescr_t A;
                if (coo)
                    CHECK_CUSPARSE(cusparseCreateCoo(&A, rows, cols, int64_t(a.values.size()), d_first, d_col, d_values, index, index_base, type));
                else
                    CHECK_CUSPARSE(cusparseCreateCsr(&A, rows, cols, int64_t(a.values.size()), d_first, d_col, d_values, index, index, index_base, type));
                for (cusparseOperation_t op :
                     {CUSPARSE_OPERATION_NON_TRANSPOSE, CUSPARSE_OPERATION_TRANSPOSE, CUSPARSE_OPERATION_CONJUGATE_TRANSPOSE}) {
                    const bool plain = op == CUSPARSE_OPERATION_NON_TRANSPOSE;
                    const int n_in = plain ? cols : rows, n_out = plain ? rows : cols;
                    std::vector<H> x(static_cast<std::size_t>(n_in)), y(static_cast<std::size_t>(n_out));
                    for (H& v : x) v = random_value<H>();
                    for (H& v : y) v = random_value<H>();
                    H *d_x = to_device(x), *d_y = to_device(y);
                    cusparseDnVecDescr_t X, Y;
                    CHECK_CUSPARSE(cusparseCreateDnVec(&X, n_in, d_x, type));
                    CHECK_CUSPARSE(cusparseCreateDnVec(&Y, n_out, d_y, type));
                    std::size_t size = 1;
                    CHECK_CUSPARSE(cusparseSpMV_bufferSize(h, op, &alpha, A, X, &beta, Y, type, CUSPARSE_SPMV_ALG_DEFAULT, &size));
                    void* buffer = nullptr;
                    checkCudaErrors(cudaMalloc(&buffer, std::max<std::size_t>(size, 1)));
                    CHECK_CUSPARSE(cusparseSpMV(h, op, &alpha, A, X, &beta, Y, type, CUSPARSE_SPMV_ALG_DEFAULT, buffer));
                    const std::vector<H> got = to_host(d_y, y.size());
                    for (int i = 0; i < n_out; ++i) {
                        H t = H(0);
                        for (int k = 0; k < n_in; ++k)
                            t += (plain ? a.dense[std::size_t(i * cols + k)]
                                        : (op == CUSPARSE_OPERATION_TRANSPOSE ? a.dense[std::size_t(k * cols + i)]
                                                                              : conj_of(a.dense[std::size_t(k * cols + i)]))) *
                                 x[std::size_t(k)];
                        ok = ok && near(got[std::size_t(i)], alpha * t + beta * y[std::size_t(i)], tol * n_in);
                    }
                    CHECK_CUSPARSE(cusparseDestroyDnVec(X));
                    CHECK_CUSPARSE(cusparseDestroyDnVec(Y));
                    checkCudaErrors(cudaFree(buffer));
                    checkCudaErrors(cudaFree(d_x));
                    checkCudaErrors(cudaFree(d_y));
                }
                int64_t r = 0, c = 0, nnz = 0;
                CHECK_CUSPARSE(cusparseSpMatGetSize(A, &r, &c, &nnz));
                ok = ok && r == rows && c == cols && nnz == int64_t(a.values.size());
                CHECK_CUSPARSE(cusparseDestroySpMat(A));
                checkCudaErrors(cudaFree(d_first));
                checkCudaErrors(cudaFree(d_col));
                checkCudaErrors(cudaFree(d_values));
            }
    EXPECT(ok);
}

// SpMM: C = alpha op(A) op(B) + beta C with B and C in either order.
template <class H>
static void check_spmm(cusparseHandle_t h)
{
    const cudaDataType type = value_type_of<H>::value;
    const double tol = std::is_same_v<typename std::conditional_t<std::is_floating_point_v<H>, std::complex<H>, H>::value_type, float> ? 1e-5 : 1e-13;
    const int rows = 19, inner = 14, n = 6;
    const sparse<H> a = random_sparse<H>(rows, inner);
    std::vector<int32_t> offsets(std::size_t(rows + 1), 0);
    for (int64_t r : a.row) ++offsets[std::size_t(r + 1)];
    for (int i = 0; i < rows; ++i) offsets[std::size_t(i + 1)] += offsets[std::size_t(i)];
    int32_t* d_off = to_device(offsets);
    int32_t* d_col = to_device(narrowed<int32_t>(a.col, 0));
    H* d_val = to_device(a.values);
    cusparseConstSpMatDescr_t A;
    CHECK_CUSPARSE(cusparseCreateConstCsr(&A, rows, inner, int64_t(a.values.size()), d_off, d_col, d_val, CUSPARSE_INDEX_32I, CUSPARSE_INDEX_32I,
                                          CUSPARSE_INDEX_BASE_ZERO, type));
    const H alpha = random_value<H>(), beta = random_value<H>();
    bool ok = true;
    for (cusparseOperation_t op_b : {CUSPARSE_OPERATION_NON_TRANSPOSE, CUSPARSE_OPERATION_TRANSPOSE})
        for (cusparseOrder_t order : {CUSPARSE_ORDER_COL, CUSPARSE_ORDER_ROW}) {
            const bool plain_b = op_b == CUSPARSE_OPERATION_NON_TRANSPOSE, row_major = order == CUSPARSE_ORDER_ROW;
            const int b_rows = plain_b ? inner : n, b_cols = plain_b ? n : inner;
            const int ldb = (row_major ? b_cols : b_rows) + 2, ldc = (row_major ? n : rows) + 3;
            std::vector<H> B(std::size_t(ldb * (row_major ? b_rows : b_cols))), C(std::size_t(ldc * (row_major ? rows : n)));
            for (H& v : B) v = random_value<H>();
            for (H& v : C) v = random_value<H>();
            const auto at = [row_major](const std::vector<H>& m, int ld, int i, int j) { return m[std::size_t(row_major ? i * ld + j : i + j * ld)]; };
            H *d_b = to_device(B), *d_c = to_device(C);
            cusparseDnMatDescr_t Bd, Cd;
            CHECK_CUSPARSE(cusparseCreateDnMat(&Bd, b_rows, b_cols, ldb, d_b, type, order));
            CHECK_CUSPARSE(cusparseCreateDnMat(&Cd, rows, n, ldc, d_c, type, order));
            std::size_t size = 1;
            CHECK_CUSPARSE(cusparseSpMM_bufferSize(h, CUSPARSE_OPERATION_NON_TRANSPOSE, op_b, &alpha, A, Bd, &beta, Cd, type, CUSPARSE_SPMM_ALG_DEFAULT, &size));
            CHECK_CUSPARSE(cusparseSpMM(h, CUSPARSE_OPERATION_NON_TRANSPOSE, op_b, &alpha, A, Bd, &beta, Cd, type, CUSPARSE_SPMM_ALG_DEFAULT, nullptr));
            const std::vector<H> got = to_host(d_c, C.size());
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < rows; ++i) {
                    H t = H(0);
                    for (int k = 0; k < inner; ++k) t += a.dense[std::size_t(i * inner + k)] * (plain_b ? at(B, ldb, k, j) : at(B, ldb, j, k));
                    ok = ok && near(at(got, ldc, i, j), alpha * t + beta * at(C, ldc, i, j), tol * inner);
                }
            CHECK_CUSPARSE(cusparseDestroyDnMat(Bd));
            CHECK_CUSPARSE(cusparseDestroyDnMat(Cd));
            checkCudaErrors(cudaFree(d_b));
            checkCudaErrors(cudaFree(d_c));
        }
    EXPECT(ok);
    CHECK_CUSPARSE(cusparseDestroySpMat(A));
    checkCudaErrors(cudaFree(d_off));
    checkCudaErrors(cudaFree(d_col));
    checkCudaErrors(cudaFree(d_val));
}

// Conjugate gradients on the 1-D Poisson matrix (2 on the diagonal, -1 beside
// it), with scalars in device memory as solvers keep them: the residual
// falls below 1e-10 of the right-hand side's within n steps.
static void check_conjugate_gradient(cusparseHandle_t h, cudaStream_t stream)
{
    const int n = 200;
    std::vector<int32_t> offsets{0}, columns;
    std::vector<double> values;
    for (int i = 0; i < n; ++i) {
        for (int j = std::max(0, i - 1); j <= std::min(n - 1, i + 1); ++j) columns.push_back(j), values.push_back(i == j ? 2.0 : -1.0);
        offsets.push_back(int32_t(columns.size()));
    }
    int32_t *d_off = to_device(offsets), *d_col = to_device(columns);
    double* d_val = to_device(values);
    std::vector<double> b(n, 1.0), zeros(n, 0.0);
    double *d_x = to_device(zeros), *d_r = to_device(b), *d_p = to_device(b), *d_ap = to_device(zeros);
    double* d_scalars = to_device(std::vector<double>{1.0, 0.0});  // alpha = 1, beta = 0
    cusparseSpMatDescr_t A;
    cusparseDnVecDescr_t P, AP;
    CHECK_CUSPARSE(cusparseCreateCsr(&A, n, n, int64_t(values.size()), d_off, d_col, d_val, CUSPARSE_INDEX_32I, CUSPARSE_INDEX_32I,
                                     CUSPARSE_INDEX_BASE_ZERO, CUDA_R_64F));
    CHECK_CUSPARSE(cusparseCreateDnVec(&P, n, d_p, CUDA_R_64F));
    CHECK_CUSPARSE(cusparseCreateDnVec(&AP, n, d_ap, CUDA_R_64F));
    CHECK_CUSPARSE(cusparseSetStream(h, stream));
    CHECK_CUSPARSE(cusparseSetPointerMode(h, CUSPARSE_POINTER_MODE_DEVICE));
    std::vector<double> x(n, 0.0), r = b, p = b;
    double rr = double(n);
    int steps = 0;
    for (; steps < n && std::sqrt(rr) > 1e-10 * std::sqrt(double(n)); ++steps) {
        checkCudaErrors(cudaMemcpyAsync(d_p, p.data(), n * sizeof(double), cudaMemcpyHostToDevice, stream));
        CHECK_CUSPARSE(cusparseSpMV(h, CUSPARSE_OPERATION_NON_TRANSPOSE, d_scalars, A, P, d_scalars + 1, AP, CUDA_R_64F, CUSPARSE_SPMV_ALG_DEFAULT,
                                    nullptr));
        std::vector<double> ap(n);
        checkCudaErrors(cudaMemcpyAsync(ap.data(), d_ap, n * sizeof(double), cudaMemcpyDeviceToHost, stream));
        checkCudaErrors(cudaStreamSynchronize(stream));
        double pap = 0;
        for (int i = 0; i < n; ++i) pap += p[std::size_t(i)] * ap[std::size_t(i)];
        const double step = rr / pap;
        double next = 0;
        for (int i = 0; i < n; ++i) {
            x[std::size_t(i)] += step * p[std::size_t(i)];
            r[std::size_t(i)] -= step * ap[std::size_t(i)];
            next += r[std::size_t(i)] * r[std::size_t(i)];
        }
        for (int i = 0; i < n; ++i) p[std::size_t(i)] = r[std::size_t(i)] + next / rr * p[std::size_t(i)];
        rr = next;
    }
    // The exact solution of this system: x_i = (i + 1)(n - i) / 2.
    double worst = 0;
    for (int i = 0; i < n; ++i) worst = std::max(worst, std::fabs(x[std::size_t(i)] - (i + 1.0) * (n - i) / 2.0));
    EXPECT(steps <= n && worst <= 1e-6);
    CHECK_CUSPARSE(cusparseSetPointerMode(h, CUSPARSE_POINTER_MODE_HOST));
    CHECK_CUSPARSE(cusparseSetStream(h, nullptr));
    CHECK_CUSPARSE(cusparseDestroySpMat(A));
    CHECK_CUSPARSE(cusparseDestroyDnVec(P));
    CHECK_CUSPARSE(cusparseDestroyDnVec(AP));
    for (void* q : {(void*)d_off, (void*)d_col, (void*)d_val, (void*)d_x, (void*)d_r, (void*)d_p, (void*)d_ap, (void*)d_scalars})
        checkCudaErrors(cudaFree(q));
}

static void check_errors(cusparseHandle_t h)
{
    float* d;
    checkCudaErrors(cudaMalloc(&d, 64 * sizeof(float)));
    cusparseSpMatDescr_t A;
    cusparseDnVecDescr_t X, Y, Z;
    EXPECT(cusparseCreateCsr(&A, -1, 4, 0, d, d, d, CUSPARSE_INDEX_32I, CUSPARSE_INDEX_32I, CUSPARSE_INDEX_BASE_ZERO, CUDA_R_32F) ==
           CUSPARSE_STATUS_INVALID_VALUE);
    CHECK_CUSPARSE(cusparseCreateCsr(&A, 4, 3, 0, d, d, d, CUSPARSE_INDEX_32I, CUSPARSE_INDEX_32I, CUSPARSE_INDEX_BASE_ZERO, CUDA_R_32F));
    CHECK_CUSPARSE(cusparseCreateDnVec(&X, 3, d, CUDA_R_32F));
    CHECK_CUSPARSE(cusparseCreateDnVec(&Y, 3, d + 8, CUDA_R_32F));  // 3, where A has 4 rows
    CHECK_CUSPARSE(cusparseCreateDnVec(&Z, 4, d + 16, CUDA_R_64F));
    const float one = 1;
    EXPECT(cusparseSpMV(h, CUSPARSE_OPERATION_NON_TRANSPOSE, &one, A, X, &one, Y, CUDA_R_32F, CUSPARSE_SPMV_ALG_DEFAULT, nullptr) ==
           CUSPARSE_STATUS_INVALID_VALUE);
    EXPECT(cusparseSpMV(h, CUSPARSE_OPERATION_NON_TRANSPOSE, &one, A, X, &one, Z, CUDA_R_32F, CUSPARSE_SPMV_ALG_DEFAULT, nullptr) ==
           CUSPARSE_STATUS_NOT_SUPPORTED);
    EXPECT(cusparseSpMV(nullptr, CUSPARSE_OPERATION_NON_TRANSPOSE, &one, A, X, &one, Y, CUDA_R_32F, CUSPARSE_SPMV_ALG_DEFAULT, nullptr) ==
           CUSPARSE_STATUS_NOT_INITIALIZED);
    EXPECT(std::string(cusparseGetErrorName(CUSPARSE_STATUS_INVALID_VALUE)) == "CUSPARSE_STATUS_INVALID_VALUE");
    EXPECT(std::string(cusparseGetErrorString(CUSPARSE_STATUS_INVALID_VALUE)) == "invalid value");
    int version = 0;
    CHECK_CUSPARSE(cusparseGetVersion(h, &version));
    EXPECT(version == CUSPARSE_VERSION);
    CHECK_CUSPARSE(cusparseDestroySpMat(A));
    CHECK_CUSPARSE(cusparseDestroyDnVec(X));
    CHECK_CUSPARSE(cusparseDestroyDnVec(Y));
    CHECK_CUSPARSE(cusparseDestroyDnVec(Z));
    checkCudaErrors(cudaFree(d));
}

int main()
{
    random_seed = 7;
    findCudaDevice();
    cusparseHandle_t h;
    CHECK_CUSPARSE(cusparseCreate(&h));
    cudaStream_t stream;
    checkCudaErrors(cudaStreamCreate(&stream));
    check_spmv<float>(h);
    check_spmv<double>(h);
    check_spmv<std::complex<float>>(h);
    check_spmv<std::complex<double>>(h);
    check_spmm<float>(h);
    check_spmm<std::complex<double>>(h);
    check_conjugate_gradient(h, stream);
    check_errors(h);
    CHECK_CUSPARSE(cusparseDestroy(h));
    checkCudaErrors(cudaStreamDestroy(stream));
    return finish("cusparse");
}
