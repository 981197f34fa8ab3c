// cuSPARSE as programs use it: CSR, CSC and COO matrices with 32- and
// 64-bit indices from zero or one, SpMV plain, transposed and conjugate
// transposed, SpMM with B and C in either order and B transposed, both
// pointer modes, on a stream; each against a dense product on the host.
// Triangular solves (SpSV, SpSM) of either triangle of a matrix that stores
// both, the conversions between formats, and the incomplete LU and Cholesky
// factorisations checked by their defining property. A conjugate gradient
// solve of a Poisson matrix, as iterative solvers use SpMV, and one
// preconditioned by ILU(0) through SpSV. Then the errors a caller can meet.
// The incomplete factorisations are deprecated; this program checks them.
#define DISABLE_CUSPARSE_DEPRECATED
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

// The same entries by column (rows ascending in each): CSC's arrays.
template <class H>
struct by_column {
    std::vector<int64_t> offsets, rows;
    std::vector<H> values;
};
template <class H>
static by_column<H> columns_of(const sparse<H>& a)
{
    by_column<H> c{std::vector<int64_t>(std::size_t(a.cols + 1), 0), {}, {}};
    for (int j = 0; j < a.cols; ++j) {
        for (std::size_t k = 0; k < a.values.size(); ++k)
            if (a.col[k] == j) c.rows.push_back(a.row[k]), c.values.push_back(a.values[k]);
        c.offsets[std::size_t(j + 1)] = int64_t(c.rows.size());
    }
    return c;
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
    const by_column<H> csc = columns_of(a);
    for (cusparseFormat_t format : {CUSPARSE_FORMAT_CSR, CUSPARSE_FORMAT_COO, CUSPARSE_FORMAT_CSC})
        for (bool wide : {false, true})
            for (int base : {0, 1}) {
                const bool coo = format == CUSPARSE_FORMAT_COO, by_columns = format == CUSPARSE_FORMAT_CSC;
                std::vector<int64_t> offsets(std::size_t(rows + 1), 0);
                for (int64_t r : a.row) ++offsets[std::size_t(r + 1)];
                for (int i = 0; i < rows; ++i) offsets[std::size_t(i + 1)] += offsets[std::size_t(i)];
                const std::vector<int64_t>& first = by_columns ? csc.offsets : coo ? a.row : offsets;
                const std::vector<int64_t>& second = by_columns ? csc.rows : a.col;
                void *d_first, *d_col;
                if (wide) {
                    d_first = to_device(narrowed<int64_t>(first, base));
                    d_col = to_device(narrowed<int64_t>(second, base));
                } else {
                    d_first = to_device(narrowed<int32_t>(first, base));
                    d_col = to_device(narrowed<int32_t>(second, base));
                }
                H* d_values = to_device(by_columns ? csc.values : a.values);
                const cusparseIndexType_t index = wide ? CUSPARSE_INDEX_64I : CUSPARSE_INDEX_32I;
                const cusparseIndexBase_t index_base = base ? CUSPARSE_INDEX_BASE_ONE : CUSPARSE_INDEX_BASE_ZERO;
                cusparseSpMatDescr_t A;
                if (coo)
                    CHECK_CUSPARSE(cusparseCreateCoo(&A, rows, cols, int64_t(a.values.size()), d_first, d_col, d_values, index, index_base, type));
                else if (by_columns)
                    CHECK_CUSPARSE(cusparseCreateCsc(&A, rows, cols, int64_t(a.values.size()), d_first, d_col, d_values, index, index, index_base, type));
                else
                    CHECK_CUSPARSE(cusparseCreateCsr(&A, rows, cols, int64_t(a.values.size()), d_first, d_col, d_values, index, index, index_base, type));
                cusparseFormat_t got_format;
                CHECK_CUSPARSE(cusparseSpMatGetFormat(A, &got_format));
                ok = ok && got_format == format;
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

template <class H>
static double tolerance_of()
{
    return std::is_same_v<typename std::conditional_t<std::is_floating_point_v<H>, std::complex<H>, H>::value_type, float> ? 1e-4 : 1e-12;
}

template <class H>
static H not_a_number()
{
    const double nan = std::nan("");
    if constexpr (std::is_floating_point_v<H>)
        return H(nan);
    else
        return H(typename H::value_type(nan), typename H::value_type(nan));
}

// A matrix in one of the three formats, 32-bit indices from `base`.
template <class H>
struct device_sparse {
    cusparseSpMatDescr_t descr = nullptr;
    void *first = nullptr, *second = nullptr, *values = nullptr;
    device_sparse(const sparse<H>& a, cusparseFormat_t format, int base)
    {
        std::vector<int64_t> offsets(std::size_t(a.rows + 1), 0);
        for (int64_t r : a.row) ++offsets[std::size_t(r + 1)];
        for (int i = 0; i < a.rows; ++i) offsets[std::size_t(i + 1)] += offsets[std::size_t(i)];
        const by_column<H> csc = columns_of(a);
        const bool by_columns = format == CUSPARSE_FORMAT_CSC;
        first = to_device(narrowed<int32_t>(by_columns ? csc.offsets : format == CUSPARSE_FORMAT_COO ? a.row : offsets, base));
        second = to_device(narrowed<int32_t>(by_columns ? csc.rows : a.col, base));
        values = to_device(by_columns ? csc.values : a.values);
        const cusparseIndexBase_t b = base ? CUSPARSE_INDEX_BASE_ONE : CUSPARSE_INDEX_BASE_ZERO;
        const cudaDataType type = value_type_of<H>::value;
        const int64_t nnz = int64_t(a.values.size());
        if (format == CUSPARSE_FORMAT_COO)
            CHECK_CUSPARSE(cusparseCreateCoo(&descr, a.rows, a.cols, nnz, first, second, values, CUSPARSE_INDEX_32I, b, type));
        else if (by_columns)
            CHECK_CUSPARSE(cusparseCreateCsc(&descr, a.rows, a.cols, nnz, first, second, values, CUSPARSE_INDEX_32I, CUSPARSE_INDEX_32I, b, type));
        else
            CHECK_CUSPARSE(cusparseCreateCsr(&descr, a.rows, a.cols, nnz, first, second, values, CUSPARSE_INDEX_32I, CUSPARSE_INDEX_32I, b, type));
    }
    ~device_sparse()
    {
        CHECK_CUSPARSE(cusparseDestroySpMat(descr));
        for (void* p : {first, second, values}) checkCudaErrors(cudaFree(p));
    }
};

// SpSV and SpSM: op(T) y = alpha x for the triangle T of a matrix that
// stores both, with NaN where nothing may be read (the other triangle, the
// diagonal of a unit triangle), for every format, fill, diagonal and
// operation; each solution's residual against a host product.
template <class H>
static void check_triangular(cusparseHandle_t h)
{
    const cudaDataType type = value_type_of<H>::value;
    const double tol = tolerance_of<H>();
    const int n = 30, rhs = 3;
    const H alpha = random_value<H>();
    bool ok = true;
    for (cusparseFillMode_t fill : {CUSPARSE_FILL_MODE_LOWER, CUSPARSE_FILL_MODE_UPPER})
        for (cusparseDiagType_t diag : {CUSPARSE_DIAG_TYPE_NON_UNIT, CUSPARSE_DIAG_TYPE_UNIT}) {
            const bool unit = diag == CUSPARSE_DIAG_TYPE_UNIT;
            sparse<H> a{n, n, {}, {}, {}, {}};
            std::vector<H> t(std::size_t(n * n), H(0));  // the triangle, row-major
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    const bool inside = fill == CUSPARSE_FILL_MODE_LOWER ? j < i : j > i;
                    H v;
                    if (i == j)
                        v = unit ? not_a_number<H>() : H(3) + random_value<H>();
                    else if (inside && uniform() > 0.3)
                        v = random_value<H>() * H(0.5);
                    else if (!inside && uniform() > 0.6)
                        v = not_a_number<H>();
                    else
                        continue;
                    a.row.push_back(i), a.col.push_back(j), a.values.push_back(v);
                    if (i == j || inside) t[std::size_t(i * n + j)] = v;
                }
            if (unit)
                for (int i = 0; i < n; ++i) t[std::size_t(i * n + i)] = H(1);
            const auto op_t = [&](cusparseOperation_t op, int i, int k) {
                return op == CUSPARSE_OPERATION_NON_TRANSPOSE ? t[std::size_t(i * n + k)]
                       : op == CUSPARSE_OPERATION_TRANSPOSE   ? t[std::size_t(k * n + i)]
                                                              : conj_of(t[std::size_t(k * n + i)]);
            };
            const auto solved = [&](cusparseOperation_t op, const std::vector<H>& y, const std::vector<H>& x, std::size_t y0, std::size_t x0,
                                    std::size_t step_y, std::size_t step_x) {
                bool good = true;
                for (int i = 0; i < n; ++i) {
                    H s = H(0);
                    for (int k = 0; k < n; ++k) s += op_t(op, i, k) * y[y0 + std::size_t(k) * step_y];
                    good = good && near(s, alpha * x[x0 + std::size_t(i) * step_x], tol * n);
                }
                return good;
            };
            for (cusparseFormat_t format : {CUSPARSE_FORMAT_CSR, CUSPARSE_FORMAT_COO, CUSPARSE_FORMAT_CSC}) {
                device_sparse<H> A(a, format, format == CUSPARSE_FORMAT_CSC ? 1 : 0);
                CHECK_CUSPARSE(cusparseSpMatSetAttribute(A.descr, CUSPARSE_SPMAT_FILL_MODE, &fill, sizeof fill));
                CHECK_CUSPARSE(cusparseSpMatSetAttribute(A.descr, CUSPARSE_SPMAT_DIAG_TYPE, &diag, sizeof diag));
                for (cusparseOperation_t op :
                     {CUSPARSE_OPERATION_NON_TRANSPOSE, CUSPARSE_OPERATION_TRANSPOSE, CUSPARSE_OPERATION_CONJUGATE_TRANSPOSE}) {
                    const std::vector<H> x = random_values<H>(n);
                    H *d_x = to_device(x), *d_y = to_device(std::vector<H>(n, H(0)));
                    cusparseDnVecDescr_t X, Y;
                    CHECK_CUSPARSE(cusparseCreateDnVec(&X, n, d_x, type));
                    CHECK_CUSPARSE(cusparseCreateDnVec(&Y, n, d_y, type));
                    cusparseSpSVDescr_t sv;
                    CHECK_CUSPARSE(cusparseSpSV_createDescr(&sv));
                    std::size_t size = 1;
                    CHECK_CUSPARSE(cusparseSpSV_bufferSize(h, op, &alpha, A.descr, X, Y, type, CUSPARSE_SPSV_ALG_DEFAULT, sv, &size));
                    void* buffer;
                    checkCudaErrors(cudaMalloc(&buffer, std::max<std::size_t>(size, 1)));
                    CHECK_CUSPARSE(cusparseSpSV_analysis(h, op, &alpha, A.descr, X, Y, type, CUSPARSE_SPSV_ALG_DEFAULT, sv, buffer));
                    CHECK_CUSPARSE(cusparseSpSV_solve(h, op, &alpha, A.descr, X, Y, type, CUSPARSE_SPSV_ALG_DEFAULT, sv));
                    ok = ok && solved(op, to_host(d_y, n), x, 0, 0, 1, 1);
                    CHECK_CUSPARSE(cusparseSpSV_destroyDescr(sv));
                    CHECK_CUSPARSE(cusparseDestroyDnVec(X));
                    CHECK_CUSPARSE(cusparseDestroyDnVec(Y));
                    for (void* p : {(void*)d_x, (void*)d_y, buffer}) checkCudaErrors(cudaFree(p));
                }
                // SpSM: B column-major (plain) or row-major (transposed), C row-major.
                for (cusparseOperation_t op_b : {CUSPARSE_OPERATION_NON_TRANSPOSE, CUSPARSE_OPERATION_TRANSPOSE}) {
                    const bool plain_b = op_b == CUSPARSE_OPERATION_NON_TRANSPOSE;
                    const cusparseOperation_t op = plain_b ? CUSPARSE_OPERATION_TRANSPOSE : CUSPARSE_OPERATION_NON_TRANSPOSE;
                    const std::vector<H> b = random_values<H>(std::size_t(n * rhs));  // plain: n x rhs, ld n; transposed: rhs x n, ld n
                    H *d_b = to_device(b), *d_c = to_device(std::vector<H>(std::size_t(n * rhs), H(0)));
                    cusparseDnMatDescr_t B, C;
                    CHECK_CUSPARSE(cusparseCreateDnMat(&B, plain_b ? n : rhs, plain_b ? rhs : n, n, d_b, type,
                                                       plain_b ? CUSPARSE_ORDER_COL : CUSPARSE_ORDER_ROW));
                    CHECK_CUSPARSE(cusparseCreateDnMat(&C, n, rhs, rhs, d_c, type, CUSPARSE_ORDER_ROW));
                    cusparseSpSMDescr_t sm;
                    CHECK_CUSPARSE(cusparseSpSM_createDescr(&sm));
                    std::size_t size = 1;
                    CHECK_CUSPARSE(cusparseSpSM_bufferSize(h, op, op_b, &alpha, A.descr, B, C, type, CUSPARSE_SPSM_ALG_DEFAULT, sm, &size));
                    CHECK_CUSPARSE(cusparseSpSM_analysis(h, op, op_b, &alpha, A.descr, B, C, type, CUSPARSE_SPSM_ALG_DEFAULT, sm, nullptr));
                    CHECK_CUSPARSE(cusparseSpSM_solve(h, op, op_b, &alpha, A.descr, B, C, type, CUSPARSE_SPSM_ALG_DEFAULT, sm));
                    const std::vector<H> c = to_host(d_c, std::size_t(n * rhs));
                    for (int j = 0; j < rhs; ++j) ok = ok && solved(op, c, b, std::size_t(j), std::size_t(j * n), rhs, 1);
                    CHECK_CUSPARSE(cusparseSpSM_destroyDescr(sm));
                    CHECK_CUSPARSE(cusparseDestroyDnMat(B));
                    CHECK_CUSPARSE(cusparseDestroyDnMat(C));
                    checkCudaErrors(cudaFree(d_b));
                    checkCudaErrors(cudaFree(d_c));
                }
            }
        }
    EXPECT(ok);
}

// CSR to CSC (numeric and symbolic), COO rows to CSR offsets and back, and
// sparse to dense and back in every format, with a NaN that is stored and a
// negative zero that is not.
static void check_conversions(cusparseHandle_t h)
{
    using H = double;
    sparse<H> a = random_sparse<H>(9, 7);
    a.values[2] = std::nan("");
    a.dense[std::size_t(a.row[2] * a.cols + a.col[2])] = a.values[2];
    const int m = a.rows, n = a.cols, nnz = int(a.values.size());
    std::vector<int64_t> offsets(std::size_t(m + 1), 0);
    for (int64_t r : a.row) ++offsets[std::size_t(r + 1)];
    for (int i = 0; i < m; ++i) offsets[std::size_t(i + 1)] += offsets[std::size_t(i)];
    const by_column<H> csc = columns_of(a);
    const auto same = [](const std::vector<H>& x, const std::vector<H>& y) {
        return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(H)) == 0;
    };
    bool ok = true;
    for (int base : {0, 1}) {
        int *d_off = to_device(narrowed<int32_t>(offsets, base)), *d_col = to_device(narrowed<int32_t>(a.col, base));
        H* d_val = to_device(a.values);
        int *d_cptr = to_device(std::vector<int>(std::size_t(n + 1), -7)), *d_rows = to_device(std::vector<int>(std::size_t(nnz), -7));
        H* d_cval = to_device(std::vector<H>(std::size_t(nnz), 42.0));
        const cusparseIndexBase_t b = base ? CUSPARSE_INDEX_BASE_ONE : CUSPARSE_INDEX_BASE_ZERO;
        for (cusparseAction_t action : {CUSPARSE_ACTION_SYMBOLIC, CUSPARSE_ACTION_NUMERIC}) {
            std::size_t size = 1;
            CHECK_CUSPARSE(cusparseCsr2cscEx2_bufferSize(h, m, n, nnz, d_val, d_off, d_col, d_cval, d_cptr, d_rows, CUDA_R_64F, action, b,
                                                         CUSPARSE_CSR2CSC_ALG1, &size));
            void* buffer;
            checkCudaErrors(cudaMalloc(&buffer, std::max<std::size_t>(size, 1)));
            CHECK_CUSPARSE(cusparseCsr2cscEx2(h, m, n, nnz, d_val, d_off, d_col, d_cval, d_cptr, d_rows, CUDA_R_64F, action, b,
                                              CUSPARSE_CSR2CSC_ALG1, buffer));
            checkCudaErrors(cudaFree(buffer));
            ok = ok && to_host(d_cptr, std::size_t(n + 1)) == narrowed<int32_t>(csc.offsets, base) &&
                 to_host(d_rows, std::size_t(nnz)) == narrowed<int32_t>(csc.rows, base) &&
                 same(to_host(d_cval, std::size_t(nnz)), action == CUSPARSE_ACTION_NUMERIC ? csc.values : std::vector<H>(std::size_t(nnz), 42.0));
        }
        int* d_coo = to_device(narrowed<int32_t>(a.row, base));
        int* d_back = to_device(std::vector<int>(std::size_t(m + 1), -7));
        CHECK_CUSPARSE(cusparseXcoo2csr(h, d_coo, nnz, m, d_back, b));
        ok = ok && to_host(d_back, std::size_t(m + 1)) == narrowed<int32_t>(offsets, base);
        checkCudaErrors(cudaMemset(d_coo, 0, std::size_t(nnz) * sizeof(int)));
        CHECK_CUSPARSE(cusparseXcsr2coo(h, d_off, nnz, m, d_coo, b));
        ok = ok && to_host(d_coo, std::size_t(nnz)) == narrowed<int32_t>(a.row, base);
        for (void* p : {(void*)d_off, (void*)d_col, (void*)d_val, (void*)d_cptr, (void*)d_rows, (void*)d_cval, (void*)d_coo, (void*)d_back})
            checkCudaErrors(cudaFree(p));
    }
    // Sparse to dense: column-major with two rows of padding that stay as they were.
    const int ld = m + 2;
    for (cusparseFormat_t format : {CUSPARSE_FORMAT_CSR, CUSPARSE_FORMAT_COO, CUSPARSE_FORMAT_CSC}) {
        device_sparse<H> A(a, format, 1);
        H* d_dense = to_device(std::vector<H>(std::size_t(ld * n), 42.0));
        cusparseDnMatDescr_t D;
        CHECK_CUSPARSE(cusparseCreateDnMat(&D, m, n, ld, d_dense, CUDA_R_64F, CUSPARSE_ORDER_COL));
        std::size_t size = 1;
        CHECK_CUSPARSE(cusparseSparseToDense_bufferSize(h, A.descr, D, CUSPARSE_SPARSETODENSE_ALG_DEFAULT, &size));
        CHECK_CUSPARSE(cusparseSparseToDense(h, A.descr, D, CUSPARSE_SPARSETODENSE_ALG_DEFAULT, nullptr));
        std::vector<H> want(std::size_t(ld * n), 42.0);
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < m; ++i) want[std::size_t(i + j * ld)] = a.dense[std::size_t(i * n + j)];
        ok = ok && same(to_host(d_dense, want.size()), want);
        CHECK_CUSPARSE(cusparseDestroyDnMat(D));
        checkCudaErrors(cudaFree(d_dense));
    }
    // Dense to sparse from a row-major matrix holding -0 (not stored).
    std::vector<H> dense = a.dense;
    dense[std::size_t(1)] = a.dense[std::size_t(1)] == 0 ? -0.0 : dense[std::size_t(1)];
    H* d_dense = to_device(dense);
    cusparseDnMatDescr_t D;
    CHECK_CUSPARSE(cusparseCreateDnMat(&D, m, n, n, d_dense, CUDA_R_64F, CUSPARSE_ORDER_ROW));
    for (cusparseFormat_t format : {CUSPARSE_FORMAT_CSR, CUSPARSE_FORMAT_COO, CUSPARSE_FORMAT_CSC}) {
        const bool by_columns = format == CUSPARSE_FORMAT_CSC;
        int* d_first = format == CUSPARSE_FORMAT_COO ? nullptr : to_device(std::vector<int>(std::size_t((by_columns ? n : m) + 1), -7));
        cusparseSpMatDescr_t S;
        if (format == CUSPARSE_FORMAT_CSR)
            CHECK_CUSPARSE(cusparseCreateCsr(&S, m, n, 0, d_first, nullptr, nullptr, CUSPARSE_INDEX_32I, CUSPARSE_INDEX_32I, CUSPARSE_INDEX_BASE_ZERO,
                                             CUDA_R_64F));
        else if (by_columns)
            CHECK_CUSPARSE(cusparseCreateCsc(&S, m, n, 0, d_first, nullptr, nullptr, CUSPARSE_INDEX_32I, CUSPARSE_INDEX_32I, CUSPARSE_INDEX_BASE_ZERO,
                                             CUDA_R_64F));
        else
            CHECK_CUSPARSE(cusparseCreateCoo(&S, m, n, 0, nullptr, nullptr, nullptr, CUSPARSE_INDEX_32I, CUSPARSE_INDEX_BASE_ZERO, CUDA_R_64F));
        std::size_t size = 1;
        CHECK_CUSPARSE(cusparseDenseToSparse_bufferSize(h, D, S, CUSPARSE_DENSETOSPARSE_ALG_DEFAULT, &size));
        CHECK_CUSPARSE(cusparseDenseToSparse_analysis(h, D, S, CUSPARSE_DENSETOSPARSE_ALG_DEFAULT, nullptr));
        int64_t rows = 0, cols = 0, count = 0;
        CHECK_CUSPARSE(cusparseSpMatGetSize(S, &rows, &cols, &count));
        ok = ok && count == nnz;
        int *d_second = to_device(std::vector<int>(std::size_t(count))), *d_coo = to_device(std::vector<int>(std::size_t(count)));
        H* d_values = to_device(std::vector<H>(std::size_t(count)));
        if (format == CUSPARSE_FORMAT_CSR)
            CHECK_CUSPARSE(cusparseCsrSetPointers(S, d_first, d_second, d_values));
        else if (by_columns)
            CHECK_CUSPARSE(cusparseCscSetPointers(S, d_first, d_second, d_values));
        else
            CHECK_CUSPARSE(cusparseCooSetPointers(S, d_coo, d_second, d_values));
        CHECK_CUSPARSE(cusparseDenseToSparse_convert(h, D, S, CUSPARSE_DENSETOSPARSE_ALG_DEFAULT, nullptr));
        if (by_columns)
            ok = ok && to_host(d_first, std::size_t(n + 1)) == narrowed<int32_t>(csc.offsets, 0) &&
                 to_host(d_second, std::size_t(nnz)) == narrowed<int32_t>(csc.rows, 0) && same(to_host(d_values, std::size_t(nnz)), csc.values);
        else
            ok = ok && (format == CUSPARSE_FORMAT_COO ? to_host(d_coo, std::size_t(nnz)) == narrowed<int32_t>(a.row, 0)
                                                      : to_host(d_first, std::size_t(m + 1)) == narrowed<int32_t>(offsets, 0)) &&
                 to_host(d_second, std::size_t(nnz)) == narrowed<int32_t>(a.col, 0) && same(to_host(d_values, std::size_t(nnz)), a.values);
        CHECK_CUSPARSE(cusparseDestroySpMat(S));
        for (void* p : {(void*)d_first, (void*)d_second, (void*)d_coo, (void*)d_values}) checkCudaErrors(cudaFree(p));
    }
    CHECK_CUSPARSE(cusparseDestroyDnMat(D));
    checkCudaErrors(cudaFree(d_dense));
    EXPECT(ok);
}

// A CSR matrix on the host, column indices sorted in each row.
template <class H>
struct host_csr {
    int n;
    std::vector<int> offsets, columns;
    std::vector<H> values;
    int find(int i, int j) const
    {
        for (int k = offsets[std::size_t(i)]; k < offsets[std::size_t(i + 1)]; ++k)
            if (columns[std::size_t(k)] == j) return k;
        return -1;
    }
};

// A random sparse matrix with a dominant diagonal; Hermitian (both
// triangles stored) when asked.
template <class H>
static host_csr<H> dominant(int n, bool hermitian)
{
    std::vector<H> d(std::size_t(n * n), H(0));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < (hermitian ? i : n); ++j)
            if (i != j && uniform() > 0.75) {
                d[std::size_t(i * n + j)] = random_value<H>();
                if (hermitian) d[std::size_t(j * n + i)] = conj_of(d[std::size_t(i * n + j)]);
            }
    for (int i = 0; i < n; ++i) d[std::size_t(i * n + i)] = H(double(n) / 4 + 2 + std::fabs(uniform()));
    host_csr<H> a{n, {0}, {}, {}};
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j)
            if (d[std::size_t(i * n + j)] != H(0)) a.columns.push_back(j), a.values.push_back(d[std::size_t(i * n + j)]);
        a.offsets.push_back(int(a.columns.size()));
    }
    return a;
}

template <class H>
struct legacy_ops;
template <>
struct legacy_ops<double> {
    static constexpr auto ilu_buffer = cusparseDcsrilu02_bufferSize;
    static constexpr auto ilu_analysis = cusparseDcsrilu02_analysis;
    static constexpr auto ilu = cusparseDcsrilu02;
    static constexpr auto boost = cusparseDcsrilu02_numericBoost;
    static constexpr auto ic_buffer = cusparseDcsric02_bufferSize;
    static constexpr auto ic_analysis = cusparseDcsric02_analysis;
    static constexpr auto ic = cusparseDcsric02;
    using device = double;
};
template <>
struct legacy_ops<std::complex<float>> {
    static constexpr auto ilu_buffer = cusparseCcsrilu02_bufferSize;
    static constexpr auto ilu_analysis = cusparseCcsrilu02_analysis;
    static constexpr auto ilu = cusparseCcsrilu02;
    static constexpr auto boost = cusparseCcsrilu02_numericBoost;
    static constexpr auto ic_buffer = cusparseCcsric02_bufferSize;
    static constexpr auto ic_analysis = cusparseCcsric02_analysis;
    static constexpr auto ic = cusparseCcsric02;
    using device = cuComplex;
};

// Runs ILU(0) or IC(0) on a copy of the matrix; gives the factors and the
// zero pivot the analysis and the factorisation report (-1 for none).
template <class H>
struct factored {
    std::vector<H> values;
    int structural, numeric;
};
template <class H>
static factored<H> incomplete(cusparseHandle_t h, const host_csr<H>& a, bool cholesky, int base, const double* boost = nullptr)
{
    using L = legacy_ops<H>;
    using D = typename L::device;
    const int nnz = int(a.values.size());
    std::vector<int> offsets = a.offsets, columns = a.columns;
    for (int& v : offsets) v += base;
    for (int& v : columns) v += base;
    int *d_off = to_device(offsets), *d_col = to_device(columns);
    D* d_val = reinterpret_cast<D*>(to_device(a.values));
    cusparseMatDescr_t descr;
    CHECK_CUSPARSE(cusparseCreateMatDescr(&descr));
    CHECK_CUSPARSE(cusparseSetMatIndexBase(descr, base ? CUSPARSE_INDEX_BASE_ONE : CUSPARSE_INDEX_BASE_ZERO));
    int size = 0, structural = -2, numeric = -2;
    void* buffer;
    if (cholesky) {
        csric02Info_t info;
        CHECK_CUSPARSE(cusparseCreateCsric02Info(&info));
        CHECK_CUSPARSE(L::ic_buffer(h, a.n, nnz, descr, d_val, d_off, d_col, info, &size));
        checkCudaErrors(cudaMalloc(&buffer, std::size_t(size)));
        CHECK_CUSPARSE(L::ic_analysis(h, a.n, nnz, descr, d_val, d_off, d_col, info, CUSPARSE_SOLVE_POLICY_USE_LEVEL, buffer));
        const cusparseStatus_t s1 = cusparseXcsric02_zeroPivot(h, info, &structural);
        CHECK_CUSPARSE(L::ic(h, a.n, nnz, descr, d_val, d_off, d_col, info, CUSPARSE_SOLVE_POLICY_USE_LEVEL, buffer));
        const cusparseStatus_t s2 = cusparseXcsric02_zeroPivot(h, info, &numeric);
        EXPECT((s1 == CUSPARSE_STATUS_ZERO_PIVOT) == (structural >= 0) && (s2 == CUSPARSE_STATUS_ZERO_PIVOT) == (numeric >= 0));
        CHECK_CUSPARSE(cusparseDestroyCsric02Info(info));
    } else {
        csrilu02Info_t info;
        CHECK_CUSPARSE(cusparseCreateCsrilu02Info(&info));
        CHECK_CUSPARSE(L::ilu_buffer(h, a.n, nnz, descr, d_val, d_off, d_col, info, &size));
        checkCudaErrors(cudaMalloc(&buffer, std::size_t(size)));
        if (boost != nullptr) {
            double tol = boost[0];
            D value{};
            std::memcpy(&value, &boost[1], sizeof(double));  // the real part's bits, as H
            H v = H(boost[1]);
            std::memcpy(&value, &v, sizeof value);
            CHECK_CUSPARSE(L::boost(h, info, 1, &tol, &value));
        }
        CHECK_CUSPARSE(L::ilu_analysis(h, a.n, nnz, descr, d_val, d_off, d_col, info, CUSPARSE_SOLVE_POLICY_USE_LEVEL, buffer));
        const cusparseStatus_t s1 = cusparseXcsrilu02_zeroPivot(h, info, &structural);
        CHECK_CUSPARSE(L::ilu(h, a.n, nnz, descr, d_val, d_off, d_col, info, CUSPARSE_SOLVE_POLICY_USE_LEVEL, buffer));
        const cusparseStatus_t s2 = cusparseXcsrilu02_zeroPivot(h, info, &numeric);
        EXPECT((s1 == CUSPARSE_STATUS_ZERO_PIVOT) == (structural >= 0) && (s2 == CUSPARSE_STATUS_ZERO_PIVOT) == (numeric >= 0));
        CHECK_CUSPARSE(cusparseDestroyCsrilu02Info(info));
    }
    factored<H> f{to_host(reinterpret_cast<H*>(d_val), std::size_t(nnz)), structural, numeric};
    CHECK_CUSPARSE(cusparseDestroyMatDescr(descr));
    for (void* p : {(void*)d_off, (void*)d_col, (void*)d_val, buffer}) checkCudaErrors(cudaFree(p));
    return f;
}

// ILU(0)'s factors multiply back to A on A's pattern, and IC(0)'s L L^H to
// A on the lower triangle's, with the upper triangle left as it was; zero
// pivots where the diagonal is not stored, where elimination makes it zero
// (unless boosted) and where the Cholesky square is negative, from the
// matrix's base.
template <class H>
static void check_incomplete(cusparseHandle_t h)
{
    const double tol = tolerance_of<H>() * 10;
    bool ok = true;
    for (int base : {0, 1}) {
        const host_csr<H> a = dominant<H>(40, false);
        const factored<H> f = incomplete(h, a, false, base);
        ok = ok && f.structural == -1 && f.numeric == -1;
        for (int i = 0; i < a.n; ++i)
            for (int p = a.offsets[std::size_t(i)]; p < a.offsets[std::size_t(i + 1)]; ++p) {
                const int j = a.columns[std::size_t(p)];
                H s = H(0);  // (L U)_ij, L unit lower, U upper, both on the pattern
                for (int k = 0; k <= std::min(i, j); ++k) {
                    const int lk = k == i ? -2 : a.find(i, k), uk = a.find(k, j);
                    if (lk == -1 || uk == -1) continue;
                    s += (lk == -2 ? H(1) : f.values[std::size_t(lk)]) * f.values[std::size_t(uk)];
                }
                ok = ok && near(s, a.values[std::size_t(p)], tol);
            }
        const host_csr<H> s = dominant<H>(40, true);
        const factored<H> c = incomplete(h, s, true, base);
        ok = ok && c.structural == -1 && c.numeric == -1;
        for (int i = 0; i < s.n; ++i)
            for (int p = s.offsets[std::size_t(i)]; p < s.offsets[std::size_t(i + 1)]; ++p) {
                const int j = s.columns[std::size_t(p)];
                if (j > i) {
                    ok = ok && c.values[std::size_t(p)] == s.values[std::size_t(p)];
                    continue;
                }
                H t = H(0);  // (L L^H)_ij
                for (int k = 0; k <= j; ++k) {
                    const int ik = s.find(i, k), jk = s.find(j, k);
                    if (ik >= 0 && jk >= 0) t += c.values[std::size_t(ik)] * conj_of(c.values[std::size_t(jk)]);
                }
                ok = ok && near(t, s.values[std::size_t(p)], tol);
            }
    }
    // Zero pivots.
    const host_csr<H> missing{3, {0, 2, 3, 5}, {0, 1, 0, 1, 2}, {H(2), H(1), H(1), H(1), H(2)}};  // row 1 stores no diagonal
    const factored<H> m = incomplete(h, missing, false, 1);
    ok = ok && m.structural == 2 && m.numeric == 2;
    const host_csr<H> singular{2, {0, 2, 4}, {0, 1, 0, 1}, {H(1), H(1), H(1), H(1)}};  // u_11 = 1 - 1 = 0
    const factored<H> z = incomplete(h, singular, false, 0);
    ok = ok && z.structural == -1 && z.numeric == 1 && z.values[3] == H(0);
    const double boost[2] = {1e-3, 5.0};
    const factored<H> boosted = incomplete(h, singular, false, 0, boost);
    ok = ok && boosted.numeric == -1 && boosted.values[3] == H(5);
    const host_csr<H> indefinite{2, {0, 2, 4}, {0, 1, 0, 1}, {H(1), H(2), H(2), H(1)}};  // 1 - 4 < 0
    const factored<H> q = incomplete(h, indefinite, true, 1);
    ok = ok && q.structural == -1 && q.numeric == 2;
    EXPECT(ok);
}

// Conjugate gradients on the 2-D Poisson matrix (a 20 x 20 grid), plain and
// preconditioned by ILU(0) through two SpSV solves on one matrix holding
// both factors (L unit lower, U upper): both reach the solution, the
// preconditioned one in fewer steps.
static void check_preconditioned(cusparseHandle_t h)
{
    const int side = 20, n = side * side;
    host_csr<double> a{n, {0}, {}, {}};
    for (int i = 0; i < n; ++i) {
        const int r = i / side, c = i % side;
        for (int j : {i - side, i - 1, i, i + 1, i + side}) {
            if (j < 0 || j >= n || (j == i - 1 && c == 0) || (j == i + 1 && c == side - 1)) continue;
            a.columns.push_back(j), a.values.push_back(j == i ? 4.0 : -1.0);
        }
        (void)r;
        a.offsets.push_back(int(a.columns.size()));
    }
    const int nnz = int(a.values.size());
    const factored<double> f = incomplete(h, a, false, 0);
    int *d_off = to_device(a.offsets), *d_col = to_device(a.columns);
    double *d_a = to_device(a.values), *d_m = to_device(f.values);
    double *d_in = to_device(std::vector<double>(n)), *d_mid = to_device(std::vector<double>(n)), *d_out = to_device(std::vector<double>(n));
    cusparseSpMatDescr_t A, M_lower, M_upper;
    CHECK_CUSPARSE(cusparseCreateCsr(&A, n, n, nnz, d_off, d_col, d_a, CUSPARSE_INDEX_32I, CUSPARSE_INDEX_32I, CUSPARSE_INDEX_BASE_ZERO, CUDA_R_64F));
    CHECK_CUSPARSE(cusparseCreateCsr(&M_lower, n, n, nnz, d_off, d_col, d_m, CUSPARSE_INDEX_32I, CUSPARSE_INDEX_32I, CUSPARSE_INDEX_BASE_ZERO, CUDA_R_64F));
    CHECK_CUSPARSE(cusparseCreateCsr(&M_upper, n, n, nnz, d_off, d_col, d_m, CUSPARSE_INDEX_32I, CUSPARSE_INDEX_32I, CUSPARSE_INDEX_BASE_ZERO, CUDA_R_64F));
    cusparseFillMode_t lower = CUSPARSE_FILL_MODE_LOWER, upper = CUSPARSE_FILL_MODE_UPPER;
    cusparseDiagType_t unit = CUSPARSE_DIAG_TYPE_UNIT, non_unit = CUSPARSE_DIAG_TYPE_NON_UNIT;
    CHECK_CUSPARSE(cusparseSpMatSetAttribute(M_lower, CUSPARSE_SPMAT_FILL_MODE, &lower, sizeof lower));
    CHECK_CUSPARSE(cusparseSpMatSetAttribute(M_lower, CUSPARSE_SPMAT_DIAG_TYPE, &unit, sizeof unit));
    CHECK_CUSPARSE(cusparseSpMatSetAttribute(M_upper, CUSPARSE_SPMAT_FILL_MODE, &upper, sizeof upper));
    CHECK_CUSPARSE(cusparseSpMatSetAttribute(M_upper, CUSPARSE_SPMAT_DIAG_TYPE, &non_unit, sizeof non_unit));
    cusparseDnVecDescr_t In, Mid, Out;
    CHECK_CUSPARSE(cusparseCreateDnVec(&In, n, d_in, CUDA_R_64F));
    CHECK_CUSPARSE(cusparseCreateDnVec(&Mid, n, d_mid, CUDA_R_64F));
    CHECK_CUSPARSE(cusparseCreateDnVec(&Out, n, d_out, CUDA_R_64F));
    cusparseSpSVDescr_t sv_lower, sv_upper;
    CHECK_CUSPARSE(cusparseSpSV_createDescr(&sv_lower));
    CHECK_CUSPARSE(cusparseSpSV_createDescr(&sv_upper));
    const double one = 1, zero = 0;
    CHECK_CUSPARSE(cusparseSpSV_analysis(h, CUSPARSE_OPERATION_NON_TRANSPOSE, &one, M_lower, In, Mid, CUDA_R_64F, CUSPARSE_SPSV_ALG_DEFAULT, sv_lower,
                                         nullptr));
    CHECK_CUSPARSE(cusparseSpSV_analysis(h, CUSPARSE_OPERATION_NON_TRANSPOSE, &one, M_upper, Mid, Out, CUDA_R_64F, CUSPARSE_SPSV_ALG_DEFAULT, sv_upper,
                                         nullptr));
    const auto apply = [&](const std::vector<double>& v, bool precondition) {
        checkCudaErrors(cudaMemcpy(d_in, v.data(), n * sizeof(double), cudaMemcpyHostToDevice));
        if (precondition) {
            CHECK_CUSPARSE(cusparseSpSV_solve(h, CUSPARSE_OPERATION_NON_TRANSPOSE, &one, M_lower, In, Mid, CUDA_R_64F, CUSPARSE_SPSV_ALG_DEFAULT,
                                              sv_lower));
            CHECK_CUSPARSE(cusparseSpSV_solve(h, CUSPARSE_OPERATION_NON_TRANSPOSE, &one, M_upper, Mid, Out, CUDA_R_64F, CUSPARSE_SPSV_ALG_DEFAULT,
                                              sv_upper));
        } else {
            CHECK_CUSPARSE(cusparseSpMV(h, CUSPARSE_OPERATION_NON_TRANSPOSE, &one, A, In, &zero, Out, CUDA_R_64F, CUSPARSE_SPMV_ALG_DEFAULT, nullptr));
        }
        return to_host(d_out, std::size_t(n));
    };
    const auto dot = [](const std::vector<double>& x, const std::vector<double>& y) {
        double s = 0;
        for (std::size_t i = 0; i < x.size(); ++i) s += x[i] * y[i];
        return s;
    };
    const std::vector<double> b(std::size_t(n), 1.0);
    int steps[2] = {0, 0};
    bool ok = true;
    for (bool precondition : {false, true}) {
        std::vector<double> x(std::size_t(n), 0.0), r = b, z = precondition ? apply(r, true) : r, p = z;
        double rz = dot(r, z);
        int& k = steps[precondition];
        for (; k < n && std::sqrt(dot(r, r)) > 1e-10 * std::sqrt(double(n)); ++k) {
            const std::vector<double> ap = apply(p, false);
            const double step = rz / dot(p, ap);
            for (int i = 0; i < n; ++i) x[std::size_t(i)] += step * p[std::size_t(i)], r[std::size_t(i)] -= step * ap[std::size_t(i)];
            z = precondition ? apply(r, true) : r;
            const double next = dot(r, z);
            for (int i = 0; i < n; ++i) p[std::size_t(i)] = z[std::size_t(i)] + next / rz * p[std::size_t(i)];
            rz = next;
        }
        const std::vector<double> ax = apply(x, false);
        double worst = 0;
        for (int i = 0; i < n; ++i) worst = std::max(worst, std::fabs(ax[std::size_t(i)] - 1.0));
        ok = ok && worst < 1e-8;
    }
    ok = ok && steps[1] < steps[0] * 3 / 4;
    std::printf("conjugate gradients: %d steps, with ILU(0): %d\n", steps[0], steps[1]);
    EXPECT(ok);
    CHECK_CUSPARSE(cusparseSpSV_destroyDescr(sv_lower));
    CHECK_CUSPARSE(cusparseSpSV_destroyDescr(sv_upper));
    for (cusparseSpMatDescr_t d : {A, M_lower, M_upper}) CHECK_CUSPARSE(cusparseDestroySpMat(d));
    for (cusparseDnVecDescr_t d : {In, Mid, Out}) CHECK_CUSPARSE(cusparseDestroyDnVec(d));
    for (void* q : {(void*)d_off, (void*)d_col, (void*)d_a, (void*)d_m, (void*)d_in, (void*)d_mid, (void*)d_out}) checkCudaErrors(cudaFree(q));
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
    // Attributes go as four bytes; a solve wants a square matrix and its analysis first.
    cusparseFillMode_t fill = CUSPARSE_FILL_MODE_UPPER;
    EXPECT(cusparseSpMatSetAttribute(A, CUSPARSE_SPMAT_FILL_MODE, &fill, 2) == CUSPARSE_STATUS_INVALID_VALUE);
    cusparseSpSVDescr_t sv;
    CHECK_CUSPARSE(cusparseSpSV_createDescr(&sv));
    EXPECT(cusparseSpSV_analysis(h, CUSPARSE_OPERATION_NON_TRANSPOSE, &one, A, X, Y, CUDA_R_32F, CUSPARSE_SPSV_ALG_DEFAULT, sv, nullptr) ==
           CUSPARSE_STATUS_INVALID_VALUE);  // 4 x 3
    cusparseSpMatDescr_t S;
    CHECK_CUSPARSE(cusparseCreateCsr(&S, 3, 3, 0, d, d, d, CUSPARSE_INDEX_32I, CUSPARSE_INDEX_32I, CUSPARSE_INDEX_BASE_ZERO, CUDA_R_32F));
    EXPECT(cusparseSpSV_solve(h, CUSPARSE_OPERATION_NON_TRANSPOSE, &one, S, X, Y, CUDA_R_32F, CUSPARSE_SPSV_ALG_DEFAULT, sv) ==
           CUSPARSE_STATUS_INVALID_VALUE);  // no analysis yet
    CHECK_CUSPARSE(cusparseSpSV_analysis(h, CUSPARSE_OPERATION_NON_TRANSPOSE, &one, S, X, Y, CUDA_R_32F, CUSPARSE_SPSV_ALG_DEFAULT, sv, nullptr));
    CHECK_CUSPARSE(cusparseSpSV_destroyDescr(sv));
    CHECK_CUSPARSE(cusparseDestroySpMat(S));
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
    check_triangular<float>(h);
    check_triangular<double>(h);
    check_triangular<std::complex<float>>(h);
    check_triangular<std::complex<double>>(h);
    check_conversions(h);
    check_incomplete<double>(h);
    check_incomplete<std::complex<float>>(h);
    check_preconditioned(h);
    check_errors(h);
    CHECK_CUSPARSE(cusparseDestroy(h));
    checkCudaErrors(cudaStreamDestroy(stream));
    return finish("cusparse");
}
