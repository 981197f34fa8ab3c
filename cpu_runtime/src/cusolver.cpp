// cuSOLVER's dense API on the cpu backend (see cusolver.hpp): each routine
// checks its arguments, then queues one kernel on the handle's stream.
// Compiled with contraction off, as the stand-in's cuBLAS is.
#include <daziduza2_cpu/cusolver.hpp>

#include "dense_kernels.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <new>
#include <initializer_list>
#include <numeric>
#include <type_traits>
#include <vector>

// Dense linear algebra behind the cusolverDn calls: LU, Cholesky, QR, symmetric eigenproblems and
// the SVD, with batched and 64-bit forms. An entry point picks the element type and calls a
// template, which checks the arguments and queues a kernel on the stream held here. The returned
// status covers the arguments and the launch; the numerical outcome reaches info when the kernel
// runs. Matrices are column-major, entry (i, j) at a[i + j * lda]. Factorisations leave their
// factors in place for the solvers, so a factorisation has to run before the solve that reads it.
// Eigenvalues and singular values come from Jacobi rotations on double copies.
struct cusolverDnContext {
    cudaStream_t stream = nullptr;
};

namespace daziduza2_cpu::cusolver_detail {
namespace {

using namespace daziduza2_cpu::dense;

// One kernel on the handle's stream: one block, or one a batch member.
template <class... Params, class... Args>
cusolverStatus_t queue_grid(cusolverDnHandle_t h, unsigned blocks, void (*kernel)(Params...), Args&&... args)
{
    // A block holds one thread, so a kernel body is ordinary sequential code and blockIdx.x is the
    // number of the batch member.
    cudaLaunchConfig_t config{};
    config.gridDim = dim3(blocks);
    config.blockDim = dim3(1);
    config.stream = h->stream;
    // Success means that the kernel was queued. A singular or indefinite matrix shows up later, in
    // info.
    return daziduza2_cpu::launch_kernel(kernel, config, std::forward<Args>(args)...) == cudaSuccess ? CUSOLVER_STATUS_SUCCESS
                                                                                                     : CUSOLVER_STATUS_EXECUTION_FAILED;
}

// The case of a single block, used by the routines that work on one matrix or loop over a batch
// themselves.
template <class... Params, class... Args>
cusolverStatus_t queue(cusolverDnHandle_t h, void (*kernel)(Params...), Args&&... args)
{
    return queue_grid(h, 1, kernel, std::forward<Args>(args)...);
}

// Answers the workspace queries. The kernels here allocate what scratch memory they need, so one
// element is reported whatever the sizes; the handle is checked before the pointer.
cusolverStatus_t give_one(cusolverDnHandle_t h, int* lwork)
{
    if (h == nullptr) return CUSOLVER_STATUS_NOT_INITIALIZED;
    if (lwork == nullptr) return CUSOLVER_STATUS_INVALID_VALUE;
    *lwork = 1;
    return CUSOLVER_STATUS_SUCCESS;
}

// ---- LU --------------------------------------------------------------------

template <class T>
__global__ void getrf_kernel(T* a, long long m, long long n, long long lda, int* pivots, int* info)
{
    *info = lu_factor(a, m, n, lda, pivots);
}

template <class T>
cusolverStatus_t getrf(cusolverDnHandle_t h, int m, int n, T* A, int lda, int* pivots, int* info)
{
    if (h == nullptr) return CUSOLVER_STATUS_NOT_INITIALIZED;
    // Sizes of zero are valid, and A may then be null. lda must be at least 1 even for an empty
    // matrix. The pivots pointer goes to lu_factor unchecked.
    if (m < 0 || n < 0 || lda < std::max(1, m) || info == nullptr || (A == nullptr && m > 0 && n > 0)) return CUSOLVER_STATUS_INVALID_VALUE;
    return queue(h, getrf_kernel<T>, A, (long long)m, (long long)n, (long long)lda, pivots, info);
}

template <class T>
__global__ void getrs_kernel(const T* a, long long n, long long lda, const int* pivots, cublasOperation_t trans, T* b, long long nrhs,
                             long long ldb, int* info)
{
    // Solves one right-hand side at a time in place: column r starts at b + r * ldb and its
    // elements are adjacent, hence the stride of 1. With nrhs = 0 nothing is solved and info is
    // still set to 0.
    for (long long r = 0; r < nrhs; ++r) lu_solve(a, n, lda, pivots, trans, strided<T>{b + r * ldb, 1});
    *info = 0;
}

template <class T>
cusolverStatus_t getrs(cusolverDnHandle_t h, cublasOperation_t trans, int n, int nrhs, const T* A, int lda, const int* pivots, T* B, int ldb,
                       int* info)
{
    if (h == nullptr) return CUSOLVER_STATUS_NOT_INITIALIZED;
    // Accepts the plain operation and those that transposes() recognises. B has n rows like A, so
    // both leading dimensions are measured against n.
    if ((trans != CUBLAS_OP_N && !transposes(trans)) || n < 0 || nrhs < 0 || lda < std::max(1, n) || ldb < std::max(1, n) ||
        info == nullptr)
        return CUSOLVER_STATUS_INVALID_VALUE;
    return queue(h, getrs_kernel<T>, A, (long long)n, (long long)lda, pivots, trans, B, (long long)nrhs, (long long)ldb, info);
}

// ---- Cholesky --------------------------------------------------------------

// The factor L (A = L L^H) in the stored triangle: the lower one as it is,
// the upper one as U = L^H.
template <class T>
struct cholesky_factor {
    T* a;
    long long lda;
    bool lower;
    // Reads L(i, k) from whichever triangle is stored. For L(2, 0) with lda = 4, the lower form
    // reads a[2] and the upper one a[8], conjugated. The mapping lets cholesky work on one
    // algorithm for both.
    T get(long long i, long long k) const { return lower ? a[i + k * lda] : conjugate(a[k + i * lda]); }
    // The mirror of get: it conjugates on the way in for the upper form, so a value written here
    // is read back unchanged.
    void set(long long i, long long k, T v) const
    {
        if (lower)
            a[i + k * lda] = v;
        else
            a[k + i * lda] = conjugate(v);
    }
};

// Builds L column by column, each from the columns to its left. For [4 2; 2 5] the first column is
// 2 and 1, then 5 - 1 * 1 = 4 gives the last diagonal entry 2. Access goes through f with row >=
// column, so the other triangle is neither read nor written.
template <class T>
DAZIDUZA2_FMA_CLONE int cholesky(const cholesky_factor<T>& f, long long n)
{
    for (long long j = 0; j < n; ++j) {
        T d = from_real<T>(real_part(f.get(j, j)));  // a Hermitian diagonal is real
        // Subtracts |L(j, k)|^2 for the finished columns; what remains must be positive for the
        // root to exist.
        for (long long k = 0; k < j; ++k) d = madd(negated(f.get(j, k)), conjugate(f.get(j, k)), d);
        const real_t<T> dj = real_part(d);
        // The negated test also stops on NaN. The result is the 1-based order of the leading minor
        // that failed, and columns before j already hold their part of L, so the matrix is partly
        // overwritten.
        if (!(dj > 0)) return int(j + 1);
        const real_t<T> ljj = std::sqrt(dj);
        f.set(j, j, from_real<T>(ljj));
        for (long long i = j + 1; i < n; ++i) {
            T t = f.get(i, j);
            // Removes the contribution of the earlier columns from entry (i, j) before dividing by
            // the diagonal. L(j, j) has to be final by now, which is why it is set first.
            for (long long k = 0; k < j; ++k) t = madd(negated(f.get(i, k)), conjugate(f.get(j, k)), t);
            f.set(i, j, quotient(t, from_real<T>(ljj)));
        }
    }
    return 0;
}

template <class T>
__global__ void potrf_kernel(T* a, long long n, long long lda, bool lower, int* info)
{
    *info = cholesky(cholesky_factor<T>{a, lda, lower}, n);
}

template <class T>
cusolverStatus_t potrf(cusolverDnHandle_t h, cublasFillMode_t uplo, int n, T* A, int lda, int* info)
{
    if (h == nullptr) return CUSOLVER_STATUS_NOT_INITIALIZED;
    // Either triangle may be named, but the value must be one of the two; it is passed on as a
    // bool from here.
    if ((uplo != CUBLAS_FILL_MODE_LOWER && uplo != CUBLAS_FILL_MODE_UPPER) || n < 0 || lda < std::max(1, n) || info == nullptr)
        return CUSOLVER_STATUS_INVALID_VALUE;
    return queue(h, potrf_kernel<T>, A, (long long)n, (long long)lda, uplo == CUBLAS_FILL_MODE_LOWER, info);
}

// L y = b then L^H x = y (lower); U^H y = b then U x = y (upper).
template <class T>
__global__ void potrs_kernel(const T* a, long long n, long long lda, bool lower, T* b, long long nrhs, long long ldb, int* info)
{
    // Two views of the same stored triangle, as it is and conjugate-transposed. The stored factor
    // is L in the lower case and U = L^H in the upper, so the two solves swap views between the
    // cases.
    const operand<T> plain{a, lda, CUBLAS_OP_N}, adjoint{a, lda, CUBLAS_OP_C};
    for (long long r = 0; r < nrhs; ++r) {
        const strided<T> column{b + r * ldb, 1};
        // Leaves the intermediate y in the column, which the next line takes as its right-hand
        // side; the two solves cannot change places.
        substitute(lower ? plain : adjoint, n, true, false, zero<T>(), column, false);
        substitute(lower ? adjoint : plain, n, false, false, zero<T>(), column, false);
    }
    *info = 0;
}

template <class T>
cusolverStatus_t potrs(cusolverDnHandle_t h, cublasFillMode_t uplo, int n, int nrhs, const T* A, int lda, T* B, int ldb, int* info)
{
    if (h == nullptr) return CUSOLVER_STATUS_NOT_INITIALIZED;
    // The triangle named here must be the one potrf was given, since the factor lies in that one;
    // no check can detect a mismatch.
    if ((uplo != CUBLAS_FILL_MODE_LOWER && uplo != CUBLAS_FILL_MODE_UPPER) || n < 0 || nrhs < 0 || lda < std::max(1, n) ||
        ldb < std::max(1, n) || info == nullptr)
        return CUSOLVER_STATUS_INVALID_VALUE;
    return queue(h, potrs_kernel<T>, A, (long long)n, (long long)lda, uplo == CUBLAS_FILL_MODE_LOWER, B, (long long)nrhs, (long long)ldb, info);
}

// ---- QR --------------------------------------------------------------------

// |x| of a column, scaled by its largest part so that it neither overflows
// nor underflows.
template <class T>
real_t<T> column_norm(const T* x, long long n)
{
    using R = real_t<T>;
    R scale = 0;
    // Takes the larger of the real and imaginary parts over the column. An empty column, as below
    // the last row of a square matrix, leaves scale at 0.
    for (long long i = 0; i < n; ++i) scale = std::max({scale, std::fabs(real_part(x[i])), std::fabs(imag_part(x[i]))});
    // Dividing by a scale of zero or infinity would turn the sum into NaN, so either is returned
    // as the norm.
    if (scale == 0 || !std::isfinite(scale)) return scale;
    R sum = 0;
    for (long long i = 0; i < n; ++i) {
        const R r = real_part(x[i]) / scale, m = imag_part(x[i]) / scale;
        // The scaled parts are at most 1 in size, so their squares cannot overflow. For a real
        // column (3, 4) the scale is 4, the sum 0.5625 + 1 = 1.5625, and the result 4 * 1.25 = 5.
        sum = std::fma(m, m, std::fma(r, r, sum));
    }
    return scale * std::sqrt(sum);
}

// The reflector of column j: v below the diagonal (v_j = 1), beta on it;
// gives tau.
template <class T>
T make_reflector(T* a, long long m, long long lda, long long j)
{
    using R = real_t<T>;
    // Points at the diagonal entry, so column[0] is alpha and column[1] onward is the part to be
    // zeroed.
    T* column = a + j + j * lda;
    const T alpha = column[0];
    const R xnorm = column_norm(column + 1, m - j - 1);
    const R ar = real_part(alpha), ai = imag_part(alpha);
    // Nothing to zero and a real diagonal: tau = 0 makes the reflector the identity, and the
    // column keeps its values. It also avoids dividing by a beta of zero.
    if (xnorm == 0 && ai == 0) return zero<T>();
    const R norm = std::hypot(std::hypot(ar, ai), xnorm);
    // beta takes the sign opposite to the real part of alpha, so alpha - beta adds magnitudes and
    // does not cancel. For the column (3, 4) beta is -5, tau is (-5 - 3) / -5 = 1.6, and the entry
    // below becomes 4 / 8 = 0.5.
    const R beta = ar >= 0 ? -norm : norm;
    const T tau = complex_of<T>((beta - ar) / beta, -ai / beta);
    const T scale = quotient(one<T>(), sum(alpha, from_real<T>(-beta)));
    for (long long i = 1; i < m - j; ++i) column[i] = mul(column[i], scale);
    // beta replaces the leading 1 of v, which is therefore implied; code that applies the
    // reflector must not read v[0].
    column[0] = from_real<T>(beta);
    return tau;
}

// C = (I - tau v v^H) C for the rows [first, first + len) of an m-row C,
// v_first = 1 and the rest from v.
template <class T>
DAZIDUZA2_FMA_CLONE void reflect_left(T tau, const T* v, long long first, long long len, T* c, long long ldc, long long columns)
{
    // tau = 0 is the identity, as make_reflector reports for a column that needs no work.
    if (is_zero(tau)) return;
    for (long long col = 0; col < columns; ++col) {
        T* x = c + first + col * ldc;
        // w is v^H x. The first term is x[0] because v[0] counts as 1, while memory holds R's
        // diagonal there; both inner loops start at 1 for that reason.
        T w = x[0];
        for (long long i = 1; i < len; ++i) w = madd(conjugate(v[i]), x[i], w);
        // Finished before x changes, since w depends on the old x throughout.
        const T tw = mul(tau, w);
        x[0] = sum(x[0], negated(tw));
        for (long long i = 1; i < len; ++i) x[i] = madd(negated(v[i]), tw, x[i]);
    }
}

// C = C (I - tau v v^H) for the columns [first, first + len) of C.
template <class T>
DAZIDUZA2_FMA_CLONE void reflect_right(T tau, const T* v, long long first, long long len, T* c, long long ldc, long long rows)
{
    if (is_zero(tau)) return;
    for (long long r = 0; r < rows; ++r) {
        // The same update from the right, row by row: w is the row times v, and the conjugate
        // moves to the update step. v[0] again counts as 1 and is not read.
        T w = c[r + first * ldc];
        for (long long i = 1; i < len; ++i) w = madd(c[r + (first + i) * ldc], v[i], w);
        const T tw = mul(tau, w);
        c[r + first * ldc] = sum(c[r + first * ldc], negated(tw));
        for (long long i = 1; i < len; ++i) c[r + (first + i) * ldc] = madd(negated(tw), conjugate(v[i]), c[r + (first + i) * ldc]);
    }
}

template <class T>
__global__ void geqrf_kernel(T* a, long long m, long long n, long long lda, T* tau, int* info)
{
    // A wide matrix has m reflectors and a tall one n. Columns past the last reflector are still
    // updated by the earlier ones.
    for (long long j = 0; j < std::min(m, n); ++j) {
        tau[j] = make_reflector(a, m, lda, j);
        // Applies H^H, hence the conjugated tau, to the columns on the right of j; column j itself
        // already has its final form from make_reflector. Rows above j hold finished parts of R
        // and are left alone. At the last column there are none to update.
        reflect_left(conjugate(tau[j]), a + j + j * lda, j, m - j, a + (j + 1) * lda, lda, n - j - 1);
    }
    *info = 0;
}

template <class T>
cusolverStatus_t geqrf(cusolverDnHandle_t h, int m, int n, T* A, int lda, T* tau, int* info)
{
    if (h == nullptr) return CUSOLVER_STATUS_NOT_INITIALIZED;
    // A and tau may be null only when min(m, n) is 0, that is, when there is no reflector to
    // store.
    if (m < 0 || n < 0 || lda < std::max(1, m) || info == nullptr || (std::min(m, n) > 0 && (A == nullptr || tau == nullptr)))
        return CUSOLVER_STATUS_INVALID_VALUE;
    return queue(h, geqrf_kernel<T>, A, (long long)m, (long long)n, (long long)lda, tau, info);
}

// Carries the sizes and the two choices to apply_q_kernel as one argument. m and n describe C, and
// k is the number of reflectors.
struct apply_shape {
    bool left, adjoint;
    long long m, n, k, lda, ldc;
};

// C = Q C, Q^H C, C Q or C Q^H with Q = H_1 ... H_k.
template <class T>
__global__ void apply_q_kernel(apply_shape s, const T* a, const T* tau, T* c, int* info)
{
    // The length of the vectors v: the rows of C when Q stands on the left, its columns on the
    // right.
    const long long order = s.left ? s.m : s.n;
    // Reflector i is applied first when the product's first factor meets C
    // last: Q C and C Q^H start from H_k, Q^H C and C Q from H_1.
    const bool from_last = s.left != s.adjoint;
    for (long long step = 0; step < s.k; ++step) {
        // With k = 3, Q C visits reflectors 2, 1, 0 and Q^H C visits 0, 1, 2. On the right the two
        // orders are exchanged.
        const long long i = from_last ? s.k - 1 - step : step;
        // The adjoint of I - tau v v^H differs in tau alone, so conjugating it is enough.
        const T t = s.adjoint ? conjugate(tau[i]) : tau[i];
        // Reflector i starts on A's diagonal and acts on rows or columns from i on; earlier ones
        // are untouched by it, which is what the length order - i says.
        const T* v = a + i + i * s.lda;
        if (s.left)
            reflect_left(t, v, i, order - i, c, s.ldc, s.n);
        else
            reflect_right(t, v, i, order - i, c, s.ldc, s.m);
    }
    *info = 0;
}

template <class T>
cusolverStatus_t apply_q(cusolverDnHandle_t h, cublasSideMode_t side, cublasOperation_t trans, int m, int n, int k, const T* A, int lda,
                         const T* tau, T* C, int ldc, int* info)
{
    if (h == nullptr) return CUSOLVER_STATUS_NOT_INITIALIZED;
    const bool left = side == CUBLAS_SIDE_LEFT;
    // The one transposing form allowed is the adjoint of the element type: T for real matrices and
    // C for complex ones. The other letter is refused.
    const cublasOperation_t adjoint_op = is_complex<T> ? CUBLAS_OP_C : CUBLAS_OP_T;
    const int order = left ? m : n;
    // A holds the reflectors, so its lda is measured against order, while ldc is measured against
    // the rows of C. There cannot be more reflectors than order.
    if ((!left && side != CUBLAS_SIDE_RIGHT) || (trans != CUBLAS_OP_N && trans != adjoint_op) || m < 0 || n < 0 || k < 0 || k > order ||
        lda < std::max(1, order) || ldc < std::max(1, m) || info == nullptr)
        return CUSOLVER_STATUS_INVALID_VALUE;
    return queue(h, apply_q_kernel<T>, apply_shape{left, trans != CUBLAS_OP_N, m, n, k, lda, ldc}, A, tau, C, info);
}

// Q's first n columns, over A: the reflectors are copied out first.
template <class T>
__global__ void form_q_kernel(T* a, long long m, long long n, long long k, long long lda, const T* tau, int* info)
{
    // Stored without gaps, so the copy has m as its leading dimension rather than lda.
    std::vector<T> reflectors(static_cast<std::size_t>(m * k));
    for (long long j = 0; j < k; ++j)
        for (long long i = 0; i < m; ++i) reflectors[std::size_t(i + j * m)] = a[i + j * lda];
    // Starts from the first n columns of the identity. Columns from k on have no reflector of
    // their own but still belong to Q, so they are set up here too.
    for (long long j = 0; j < n; ++j)
        for (long long i = 0; i < m; ++i) a[i + j * lda] = i == j ? one<T>() : zero<T>();
    // Q = H_1 ... H_k applied to the identity, so the last factor meets it first. Going upward
    // would form a different product.
    for (long long i = k - 1; i >= 0; --i) reflect_left(tau[i], reflectors.data() + i + i * m, i, m - i, a, lda, n);
    *info = 0;
}

template <class T>
cusolverStatus_t form_q(cusolverDnHandle_t h, int m, int n, int k, T* A, int lda, const T* tau, int* info)
{
    if (h == nullptr) return CUSOLVER_STATUS_NOT_INITIALIZED;
    // Q has m orthonormal columns at most, hence n <= m, and k <= n because k reflectors need k
    // columns of A to lie in.
    if (m < 0 || n < 0 || n > m || k < 0 || k > n || lda < std::max(1, m) || info == nullptr) return CUSOLVER_STATUS_INVALID_VALUE;
    return queue(h, form_q_kernel<T>, A, (long long)m, (long long)n, (long long)k, (long long)lda, tau, info);
}

// ---- Symmetric eigenproblem and singular values ----------------------------

constexpr int kSweeps = 100;

// The rotation (c, s) that zeroes the off-diagonal entry of the 2 x 2
// symmetric [app apq; apq aqq], t the smaller root.
inline void jacobi_rotation(double app, double aqq, double apq, double& c, double& s)
{
    // apq must not be zero, as it is divided by; the callers skip such pairs. With app = aqq = 2
    // and apq = 1, theta is 0, t is 1, and c = s = 0.7071, which gives the eigenvalues 1 and 3.
    const double theta = (aqq - app) / (2 * apq);
    // Chooses the root with |t| <= 1, an angle of at most 45 degrees, in a form that subtracts no
    // nearly equal numbers. theta = 0 counts as positive, so equal diagonal entries still get a
    // rotation.
    const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
    c = 1 / std::sqrt(t * t + 1);
    s = t * c;
}

// The eigensolvers and the SVD work in double: double for real matrices,
// std::complex<double> for complex ones.
template <class T>
using work_t = std::conditional_t<is_complex<T>, std::complex<double>, double>;
// These overloads give double and std::complex<double> the same small vocabulary, so that the
// Jacobi code below is written once. For a double, real_of and conj_of return the value itself.
inline double real_of(double v) { return v; }
inline double real_of(const std::complex<double>& v) { return v.real(); }
// The squared modulus; std::norm is |z|^2 and not |z|, which modulus gives.
inline double squared(double v) { return v * v; }
inline double squared(const std::complex<double>& v) { return std::norm(v); }
inline double modulus(double v) { return std::fabs(v); }
inline double modulus(const std::complex<double>& v) { return std::abs(v); }
inline double conj_of(double v) { return v; }
inline std::complex<double> conj_of(const std::complex<double>& v) { return std::conj(v); }
// Turns a matrix element into its working type. float to double is exact, so loading a matrix
// loses nothing.
template <class T>
work_t<T> widen(const T& v)
{
    if constexpr (is_complex<T>)
        return {double(v.x), double(v.y)};
    else
        return double(v);
}
// The way back, rounding to the matrix's own precision. It is called when results are written,
// after the rotations are done.
template <class T>
T narrowed(const work_t<T>& w)
{
    if constexpr (is_complex<T>)
        return T{real_t<T>(w.real()), real_t<T>(w.imag())};
    else
        return T(w);
}

// Zeroes s_pq of the Hermitian n x n matrix s: for a complex s_pq = r e^(i t)
// first column q times e^(-i t) and row q times e^(i t), which leaves r
// there; then a real rotation of rows and columns p and q. Both gathered in
// v's columns.
template <class W>
void rotate(std::vector<W>& s, std::vector<W>& v, long long n, long long p, long long q)
{
    // Real matrices skip this step, since their off-diagonal entry needs no phase taken out.
    if constexpr (!std::is_same_v<W, double>) {
        const W apq = s[std::size_t(p + q * n)];
        const double r = std::abs(apq);
        if (r != 0) {
            const W phase = apq / r;  // e^(i t)
            for (long long k = 0; k < n; ++k) {
                // v's column gets the same factor as s's. Were it left out, v would no longer hold
                // the vectors that belong to the rotated matrix.
                s[std::size_t(k + q * n)] *= std::conj(phase);
                v[std::size_t(k + q * n)] *= std::conj(phase);
            }
            for (long long k = 0; k < n; ++k) s[std::size_t(q + k * n)] *= phase;
            // Sets the pair to exactly r, dropping the small imaginary part that rounding leaves,
            // since the rotation below uses the real part alone.
            s[std::size_t(p + q * n)] = r, s[std::size_t(q + p * n)] = r;
        }
    }
    double c, sn;
    jacobi_rotation(real_of(s[std::size_t(p + p * n)]), real_of(s[std::size_t(q + q * n)]), real_of(s[std::size_t(p + q * n)]), c, sn);
    for (long long k = 0; k < n; ++k) {  // columns p and q, then rows p and q
        // Both old values are read before either is written, because each new entry mixes the two.
        const W kp = s[std::size_t(k + p * n)], kq = s[std::size_t(k + q * n)];
        s[std::size_t(k + p * n)] = c * kp - sn * kq;
        s[std::size_t(k + q * n)] = sn * kp + c * kq;
    }
    // Applying the rotation to rows after columns completes the similarity transform, which keeps
    // the eigenvalues. Both triangles are updated, so s stays a full matrix.
    for (long long k = 0; k < n; ++k) {
        const W pk = s[std::size_t(p + k * n)], qk = s[std::size_t(q + k * n)];
        s[std::size_t(p + k * n)] = c * pk - sn * qk;
        s[std::size_t(q + k * n)] = sn * pk + c * qk;
    }
    // v is turned from the right only; it collects the product of the rotations, and its columns
    // become the eigenvectors.
    for (long long k = 0; k < n; ++k) {
        const W kp = v[std::size_t(k + p * n)], kq = v[std::size_t(k + q * n)];
        v[std::size_t(k + p * n)] = c * kp - sn * kq;
        v[std::size_t(k + q * n)] = sn * kp + c * kq;
    }
}

// The Hermitian (symmetric) matrix the stored triangle makes, its diagonal
// real, and the identity to gather rotations in.
template <class T>
void symmetric_of(const T* a, long long n, long long lda, bool lower, std::vector<work_t<T>>& s, std::vector<work_t<T>>& v)
{
    s.assign(std::size_t(n * n), work_t<T>(0));
    v.assign(std::size_t(n * n), work_t<T>(0));
    for (long long j = 0; j < n; ++j)
        for (long long i = 0; i < n; ++i) {
            // Tells which entries come straight from a; the others are mirrored, so the unused
            // triangle of a may hold anything.
            const bool stored = lower ? i >= j : i <= j;
            // Drops the imaginary part of the diagonal and conjugates the mirrored entries, which
            // makes s exactly Hermitian whatever the caller stored there.
            s[std::size_t(i + j * n)] = i == j ? work_t<T>(real_of(widen(a[i + j * lda]))) : stored ? widen(a[i + j * lda]) : conj_of(widen(a[j + i * lda]));
        }
    for (long long i = 0; i < n; ++i) v[std::size_t(i + i * n)] = 1;
}

// Sums both triangles, so a pair counts twice. Rotations drive this towards zero, and its root is
// the distance from a diagonal matrix.
template <class W>
double off_diagonal_squares(const std::vector<W>& s, long long n)
{
    double off = 0;
    for (long long j = 0; j < n; ++j)
        for (long long i = 0; i < n; ++i)
            if (i != j) off += squared(s[std::size_t(i + j * n)]);
    return off;
}

// The eigenvalues on s's diagonal into w (ascending, or in place), their
// vectors from v into A's columns.
template <class T>
void write_eigen(const std::vector<work_t<T>>& s, const std::vector<work_t<T>>& v, long long n, T* a, long long lda, bool vectors, bool sorted,
                 real_t<T>* w)
{
    const auto value = [&](long long k) { return real_of(s[std::size_t(k + k * n)]); };
    std::vector<long long> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    // Sorts indices and not values, so that each eigenvalue keeps its column of v. The stable sort
    // leaves equal eigenvalues in their original order.
    if (sorted) std::stable_sort(order.begin(), order.end(), [&](long long x, long long y) { return value(x) < value(y); });
    for (long long j = 0; j < n; ++j) {
        // Output j comes from diagonal place from. With diagonal (5, 1, 3) sorted, order is 1, 2,
        // 0, and w receives 1, 3, 5 with the matching columns.
        const long long from = order[std::size_t(j)];
        w[j] = real_t<T>(value(from));
        // a is overwritten only when vectors are wanted; otherwise the caller's matrix is left as
        // it was.
        if (vectors)
            for (long long i = 0; i < n; ++i) a[i + j * lda] = narrowed<T>(v[std::size_t(i + from * n)]);
    }
}

// Eigenvalues ascending (and their vectors), in double, of the Hermitian
// (symmetric) matrix the stored triangle makes.
template <class T>
__global__ void syevd_kernel(T* a, long long n, long long lda, bool lower, bool vectors, real_t<T>* w, int* info)
{
    std::vector<work_t<T>> s, v;
    symmetric_of(a, n, lda, lower, s, v);
    double norm = 0;
    // The sum of squares of all entries. Rotations preserve it, so it is computed once and serves
    // as the scale of the convergence test.
    for (const work_t<T>& x : s) norm += squared(x);
    // The epsilon of the caller's precision, not of the double working type: a float matrix stops
    // as soon as a float result cannot improve.
    const double eps = std::numeric_limits<real_t<T>>::epsilon();
    int sweep = 0;
    for (; sweep < kSweeps; ++sweep) {
        // Compares squares: the off-diagonal norm must be at most n * eps times the norm of the
        // matrix. The test comes before the sweep, so a diagonal or zero matrix takes none.
        if (off_diagonal_squares(s, n) <= double(n) * double(n) * eps * eps * norm) break;
        for (long long p = 0; p < n; ++p)
            for (long long q = p + 1; q < n; ++q) {
                // An exact zero needs no rotation, and jacobi_rotation would divide by it.
                if (s[std::size_t(p + q * n)] == work_t<T>(0)) continue;
                rotate(s, v, n, p, q);
            }
    }
    // Results are written even when the sweeps ran out; info then holds n rather than 0.
    write_eigen(s, v, n, a, lda, vectors, true, w);
    *info = sweep == kSweeps ? n : 0;
}

template <class T>
cusolverStatus_t syevd(cusolverDnHandle_t h, cusolverEigMode_t jobz, cublasFillMode_t uplo, int n, T* A, int lda, real_t<T>* W, int* info)
{
    if (h == nullptr) return CUSOLVER_STATUS_NOT_INITIALIZED;
    // W is required as soon as there is an eigenvalue to write. lda is checked against at least 1,
    // so n = 0 is a valid call.
    if ((jobz != CUSOLVER_EIG_MODE_NOVECTOR && jobz != CUSOLVER_EIG_MODE_VECTOR) ||
        (uplo != CUBLAS_FILL_MODE_LOWER && uplo != CUBLAS_FILL_MODE_UPPER) || n < 0 || lda < std::max(1, n) || info == nullptr ||
        (n > 0 && W == nullptr))
        return CUSOLVER_STATUS_INVALID_VALUE;
    return queue(h, syevd_kernel<T>, A, (long long)n, (long long)lda, uplo == CUBLAS_FILL_MODE_LOWER, jobz == CUSOLVER_EIG_MODE_VECTOR, W, info);
}

// Carries the sizes, leading dimensions and job letters to gesvd_kernel as one argument.
struct svd_shape {
    long long m, n, lda, ldu, ldvt;
    char jobu, jobvt;
};

// One-sided Jacobi in double: the columns of A rotated until orthogonal
// (the rotations gathered in V), their norms the singular values.
template <class T>
__global__ void gesvd_kernel(svd_shape d, T* a, real_t<T>* sv, T* u_out, T* vt_out, int* info)
{
    using W = work_t<T>;
    const long long m = d.m, n = d.n;
    // u starts as a copy of A and v as the identity. Each step multiplies both from the right by
    // the same factor, so u = A v holds throughout, up to rounding. The caller's A is read but not
    // written.
    std::vector<W> u(std::size_t(m * n)), v(std::size_t(n * n), W(0));
    for (long long j = 0; j < n; ++j)
        for (long long i = 0; i < m; ++i) u[std::size_t(i + j * m)] = widen(a[i + j * d.lda]);
    for (long long i = 0; i < n; ++i) v[std::size_t(i + i * n)] = 1;
    // Epsilon of the caller's precision, widened by sqrt(m) because the products below add up m
    // rounding errors.
    const double eps = std::numeric_limits<real_t<T>>::epsilon() * std::sqrt(double(m));
    int sweep = 0;
    for (; sweep < kSweeps; ++sweep) {
        bool rotated = false;
        for (long long p = 0; p < n; ++p)
            for (long long q = p + 1; q < n; ++q) {
                double alpha = 0, beta = 0;
                W gamma = 0;
                for (long long i = 0; i < m; ++i) {
                    const W up = u[std::size_t(i + p * m)], uq = u[std::size_t(i + q * m)];
                    // alpha and beta are the squared lengths of columns p and q, and gamma is
                    // their inner product: the 2 x 2 matrix that the rotation has to make
                    // diagonal.
                    alpha += squared(up), beta += squared(uq), gamma += conj_of(up) * uq;
                }
                // The pair counts as orthogonal when |gamma| is tiny against the product of the
                // lengths, which does not depend on how A is scaled. The first test also covers
                // zero columns and keeps zero out of the division in jacobi_rotation.
                if (gamma == W(0) || modulus(gamma) <= eps * std::sqrt(alpha * beta)) continue;
                rotated = true;
                if constexpr (!std::is_same_v<W, double>) {  // column q times e^(-i t) makes gamma real
                    const W phase = gamma / std::abs(gamma);
                    for (long long i = 0; i < m; ++i) u[std::size_t(i + q * m)] *= std::conj(phase);
                    // v takes the same phase as u, which keeps u = A v true.
                    for (long long i = 0; i < n; ++i) v[std::size_t(i + q * n)] *= std::conj(phase);
                    gamma = std::abs(gamma);
                }
                double c, s;
                // Passes the squared lengths as the diagonal and gamma as the off-diagonal entry,
                // so the same formula serves the eigensolver and the SVD.
                jacobi_rotation(alpha, beta, real_of(gamma), c, s);
                // Turns the two columns into each other; the old values are saved first because
                // both new ones need them.
                for (long long i = 0; i < m; ++i) {
                    const W up = u[std::size_t(i + p * m)], uq = u[std::size_t(i + q * m)];
                    u[std::size_t(i + p * m)] = c * up - s * uq;
                    u[std::size_t(i + q * m)] = s * up + c * uq;
                }
                for (long long i = 0; i < n; ++i) {
                    const W vp = v[std::size_t(i + p * n)], vq = v[std::size_t(i + q * n)];
                    v[std::size_t(i + p * n)] = c * vp - s * vq;
                    v[std::size_t(i + q * n)] = s * vp + c * vq;
                }
            }
        // A whole sweep without a rotation means that the columns are mutually orthogonal within
        // eps. This is the one way out of the loop before the limit.
        if (!rotated) break;
    }
    std::vector<double> sigma(static_cast<std::size_t>(n));
    for (long long j = 0; j < n; ++j) {
        double t = 0;
        for (long long i = 0; i < m; ++i) t += squared(u[std::size_t(i + j * m)]);
        // Once the columns are orthogonal, u = A v makes their lengths the singular values.
        sigma[std::size_t(j)] = std::sqrt(t);
    }
    std::vector<long long> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    // Largest first, as indices: order also picks the matching columns of u and v below, so the
    // three outputs stay aligned.
    std::stable_sort(order.begin(), order.end(), [&](long long x, long long y) { return sigma[std::size_t(x)] > sigma[std::size_t(y)]; });
    for (long long j = 0; j < n; ++j) sv[j] = real_t<T>(sigma[std::size_t(order[std::size_t(j)])]);
    if (d.jobu != 'N') {
        // Left vectors: the normalised columns, and where a singular value
        // vanishes or 'A' asks for m of them, an orthonormal completion.
        const long long columns = d.jobu == 'A' ? m : n;
        std::vector<std::vector<W>> basis;
        // Lengths up to this bound count as zero. Dividing a column by so small a number would not
        // give a dependable unit vector.
        const double tiny = std::numeric_limits<double>::min() / std::numeric_limits<double>::epsilon();
        for (long long j = 0; j < n; ++j) {
            const long long from = order[std::size_t(j)];
            // A column whose singular value vanishes stays all zero here, which marks it for
            // completion later.
            std::vector<W> col(std::size_t(m), W(0));
            if (sigma[std::size_t(from)] > tiny)
                for (long long i = 0; i < m; ++i) col[std::size_t(i)] = u[std::size_t(i + from * m)] / sigma[std::size_t(from)];
            // Pushed in sorted order, so basis[j] belongs to sv[j], and the vanishing columns come
            // last.
            basis.push_back(col);
        }
        // Removes from x its components along the first upto basis vectors. The second pass clears
        // what rounding left over from the first. Those vectors must already have unit length.
        const auto orthogonalise = [&](std::vector<W>& x, std::size_t upto) {
            for (int pass = 0; pass < 2; ++pass)
                for (std::size_t b = 0; b < upto; ++b) {
                    W dot = 0;
                    for (long long i = 0; i < m; ++i) dot += conj_of(basis[b][std::size_t(i)]) * x[std::size_t(i)];
                    for (long long i = 0; i < m; ++i) x[std::size_t(i)] -= dot * basis[b][std::size_t(i)];
                }
        };
        // The unit vector whose part outside the basis so far is largest
        // (at least 1/m of it), orthogonalised and normalised.
        const auto complete = [&](std::vector<W>& x, std::size_t upto) {
            // Below any squared length, so the first candidate is taken and x is set.
            double best = -1;
            for (long long candidate = 0; candidate < m; ++candidate) {
                std::vector<W> e(std::size_t(m), W(0));
                e[std::size_t(candidate)] = 1;
                orthogonalise(e, upto);
                double norm = 0;
                for (const W& y : e) norm += squared(y);
                // The squared remainders of the m unit vectors add up to m - upto, so the best is
                // at least that over m. With m = 3 and two vectors present, one candidate keeps at
                // least 1/3, and the division below is well away from zero.
                if (norm > best) best = norm, x = e;
            }
            for (W& y : x) y /= std::sqrt(best);
        };
        for (long long j = 0; j < n; ++j) {
            double norm = 0;
            for (const W& y : basis[std::size_t(j)]) norm += squared(y);
            // Tests for exact zero, which is what the marked columns hold. Completing them in
            // rising order matters, since column j is made orthogonal to the j columns before it.
            if (norm == 0) complete(basis[std::size_t(j)], std::size_t(j));
        }
        for (long long j = n; j < columns; ++j) {
            // The new vector is appended first and filled in place; passing j as the limit keeps
            // it out of its own orthogonalisation.
            basis.emplace_back(std::size_t(m), W(0));
            complete(basis.back(), std::size_t(j));
        }
        // 'S' writes n columns and 'A' writes m, so U must have room for m columns in the second
        // case.
        for (long long j = 0; j < columns; ++j)
            for (long long i = 0; i < m; ++i) u_out[i + j * d.ldu] = narrowed<T>(basis[std::size_t(j)][std::size_t(i)]);
    }
    // Row i of the output is the conjugate of v's column order[i]. V is n x n, so 'A' and 'S' give
    // the same result here.
    if (d.jobvt != 'N')  // V^H
        for (long long j = 0; j < n; ++j)
            for (long long i = 0; i < n; ++i) vt_out[i + j * d.ldvt] = narrowed<T>(conj_of(v[std::size_t(j + order[std::size_t(i)] * n)]));
    *info = sweep == kSweeps ? int(n) : 0;
}

template <class T>
cusolverStatus_t gesvd(cusolverDnHandle_t h, signed char jobu, signed char jobvt, int m, int n, T* A, int lda, real_t<T>* S, T* U, int ldu, T* VT, int ldvt,
                       int* info)
{
    if (h == nullptr) return CUSOLVER_STATUS_NOT_INITIALIZED;
    // 'O' is a real cuSOLVER job, so it is reported as unsupported rather than invalid, ahead of
    // the other checks.
    if (jobu == 'O' || jobvt == 'O') return CUSOLVER_STATUS_NOT_SUPPORTED;
    const auto valid_job = [](signed char j) { return j == 'A' || j == 'S' || j == 'N'; };
    // Needs at least as many rows as columns. U and VT, with their leading dimensions, are checked
    // only when their job asks for them, so unused ones may be null.
    if (!valid_job(jobu) || !valid_job(jobvt) || m < n || n < 0 || lda < std::max(1, m) || info == nullptr || (n > 0 && S == nullptr) ||
        (jobu != 'N' && (ldu < std::max(1, m) || U == nullptr)) || (jobvt != 'N' && (ldvt < std::max(1, n) || VT == nullptr)))
        return CUSOLVER_STATUS_INVALID_VALUE;
    const svd_shape d{m, n, lda, ldu, ldvt, char(jobu), char(jobvt)};
    return queue(h, gesvd_kernel<T>, d, A, S, U, VT, info);
}


// ---- Jacobi eigensolver with a tolerance (syevj) ----------------------------

// A pair (p, q) is converged when |s_pq| <= tol sqrt(|s_pp s_qq|): the
// eigenvalues then carry the tolerance's relative accuracy.
template <class W>
bool pair_converged(const std::vector<W>& s, long long n, long long p, long long q, double tol)
{
    // The bound is relative to the two diagonal entries. If either is zero the bound is zero, and
    // the pair passes only when s_pq is exactly zero.
    return modulus(s[std::size_t(p + q * n)]) <= tol * std::sqrt(std::fabs(real_of(s[std::size_t(p + p * n)]) * real_of(s[std::size_t(q + q * n)])));
}

// Looks at the entries above the diagonal; the matrix is Hermitian, so those below have the same
// size. With n of 0 or 1 there is no pair and the answer is true.
template <class W>
bool all_converged(const std::vector<W>& s, long long n, double tol)
{
    for (long long p = 0; p < n; ++p)
        for (long long q = p + 1; q < n; ++q)
            if (!pair_converged(s, n, p, q, tol)) return false;
    return true;
}

// What a syevj run is given and what it reports.
struct jacobi_outcome {
    // The root of the sum of squares of the off-diagonal entries after the last sweep.
    double residual;
    // Sweeps carried out; 0 when the matrix met the tolerance from the start.
    int sweeps;
};

// Cyclic Jacobi sweeps, each rotating the pairs not yet converged, until all
// are or the sweeps run out; info 0, or n + 1 when not converged.
template <class T>
jacobi_outcome jacobi_eigen(T* a, long long n, long long lda, bool lower, bool vectors, bool sorted, real_t<T>* w, double tolerance,
                            int max_sweeps, int* info)
{
    std::vector<work_t<T>> s, v;
    symmetric_of(a, n, lda, lower, s, v);
    // Zero, negative and NaN tolerances fall back to the epsilon of the matrix's own precision,
    // although the work is done in double.
    const double tol = tolerance > 0 ? tolerance : double(std::numeric_limits<real_t<T>>::epsilon());
    int sweep = 0;
    // Checks before each sweep and tests each pair again within it, because earlier rotations
    // change later pairs. A zero s_pq always counts as converged, so rotate never meets one.
    for (; sweep < max_sweeps && !all_converged(s, n, tol); ++sweep)
        for (long long p = 0; p < n; ++p)
            for (long long q = p + 1; q < n; ++q)
                if (!pair_converged(s, n, p, q, tol)) rotate(s, v, n, p, q);
    *info = all_converged(s, n, tol) ? 0 : int(n + 1);
    // Writes the current approximation whether or not it converged, so a caller must look at info
    // before using w.
    write_eigen(s, v, n, a, lda, vectors, sorted, w);
    return {std::sqrt(off_diagonal_squares(s, n)), sweep};
}

}  // namespace
}  // namespace daziduza2_cpu::cusolver_detail

// A syevj configuration, and what its last run that was not batched found.
struct syevjInfo {
    // Read by jacobi_eigen, which replaces values not above zero.
    double tolerance = 0;  // 0: the precision's epsilon
    int max_sweeps = 100;
    bool sort = true;
    // Written by syevj_kernel when it runs, so the getters synchronise the stream before they read
    // it.
    double residual = 0;
    int sweeps = 0;
    // Set at the call itself; the getters refuse while it is true, since a batched run records
    // neither residual nor sweeps.
    bool batched = false;
};

struct cusolverDnParams {
    cusolverAlgMode_t getrf = CUSOLVER_ALG_0, potrf = CUSOLVER_ALG_0;
};

namespace daziduza2_cpu::cusolver_detail {
namespace {


template <class T>
__global__ void syevj_kernel(T* a, long long n, long long lda, bool lower, bool vectors, real_t<T>* w, int* info, host_record<syevjInfo> r)
{
    // Always sorts: the sort setting is not consulted for a single matrix. r brings in the
    // tolerance and sweep limit and takes back the two findings.
    const jacobi_outcome o = jacobi_eigen(a, n, lda, lower, vectors, true, w, r->tolerance, r->max_sweeps, info);
    r->residual = o.residual, r->sweeps = o.sweeps;
}

// One matrix a block.
template <class T>
__global__ void syevj_batched_kernel(T* a, long long n, long long lda, bool lower, bool vectors, real_t<T>* w, int* info, double tolerance,
                                     int max_sweeps,
                                     bool sorted)
{
    // Matrix j begins j * lda * n elements into a, and its eigenvalues j * n into w. With n = 3,
    // lda = 4 and j = 2 the offsets are 24 and 6. The blocks share no output, so their order is
    // irrelevant.
    const long long j = blockIdx.x;
    jacobi_eigen(a + j * lda * n, n, lda, lower, vectors, sorted, w + j * n, tolerance, max_sweeps, info + j);
}

bool valid_eigen_job(cusolverEigMode_t jobz, cublasFillMode_t uplo)
{
    return (jobz == CUSOLVER_EIG_MODE_NOVECTOR || jobz == CUSOLVER_EIG_MODE_VECTOR) && (uplo == CUBLAS_FILL_MODE_LOWER || uplo == CUBLAS_FILL_MODE_UPPER);
}

template <class T>
cusolverStatus_t syevj(cusolverDnHandle_t h, cusolverEigMode_t jobz, cublasFillMode_t uplo, int n, T* A, int lda, real_t<T>* W, int* info,
                       syevjInfo* params)
{
    if (h == nullptr) return CUSOLVER_STATUS_NOT_INITIALIZED;
    if (!valid_eigen_job(jobz, uplo) || n < 0 || lda < std::max(1, n) || info == nullptr || params == nullptr || (n > 0 && W == nullptr))
        return CUSOLVER_STATUS_INVALID_VALUE;
    // Makes the getters valid for this run; they wait for the kernel before reading.
    params->batched = false;
    return queue(h, syevj_kernel<T>, A, (long long)n, (long long)lda, uplo == CUBLAS_FILL_MODE_LOWER, jobz == CUSOLVER_EIG_MODE_VECTOR, W, info,
                 host_record<syevjInfo>{params});
}

// Matrices of order up to 32, as cuSOLVER's batched Jacobi takes them.
template <class T>
cusolverStatus_t syevj_batched(cusolverDnHandle_t h, cusolverEigMode_t jobz, cublasFillMode_t uplo, int n, T* A, int lda, real_t<T>* W, int* info,
                               syevjInfo* params, int batch)
{
    if (h == nullptr) return CUSOLVER_STATUS_NOT_INITIALIZED;
    // Arrays are required only when there is something in them, that is, when both n and batch are
    // above zero.
    if (!valid_eigen_job(jobz, uplo) || n < 0 || n > 32 || lda < std::max(1, n) || info == nullptr || params == nullptr || batch < 0 ||
        (n > 0 && batch > 0 && (W == nullptr || A == nullptr)))
        return CUSOLVER_STATUS_INVALID_VALUE;
    // Set even for an empty batch, so the getters refuse after that call as well.
    params->batched = true;
    // Returns early rather than launch a grid of zero blocks; info is then not written.
    if (batch == 0) return CUSOLVER_STATUS_SUCCESS;
    // The settings go along as plain values and not as the record. The outcomes are dropped,
    // because many blocks would be writing to a single residual.
    return queue_grid(h, unsigned(batch), syevj_batched_kernel<T>, A, (long long)n, (long long)lda, uplo == CUBLAS_FILL_MODE_LOWER,
                      jobz == CUSOLVER_EIG_MODE_VECTOR, W, info, params->tolerance, params->max_sweeps, params->sort);
}

cusolverStatus_t syevj_buffer(cusolverDnHandle_t h, const syevjInfo* params, int* lwork)
{
    // A null handle takes precedence over null params, the order in which the solvers themselves
    // report them.
    if (params == nullptr) return h == nullptr ? CUSOLVER_STATUS_NOT_INITIALIZED : CUSOLVER_STATUS_INVALID_VALUE;
    return give_one(h, lwork);
}

// ---- Batched Cholesky --------------------------------------------------------

template <class T>
__global__ void potrf_batched_kernel(T* const* a, long long n, long long lda, bool lower, int* info)
{
    const long long j = blockIdx.x;
    // The block writes its own info entry, so one matrix that is not positive definite does not
    // stop the others.
    info[j] = cholesky(cholesky_factor<T>{a[j], lda, lower}, n);
}

template <class T>
cusolverStatus_t potrf_batched(cusolverDnHandle_t h, cublasFillMode_t uplo, int n, T* const* A, int lda, int* info, int batch)
{
    if (h == nullptr) return CUSOLVER_STATUS_NOT_INITIALIZED;
    // A here is an array of pointers, one per matrix; the entries themselves are not checked.
    if ((uplo != CUBLAS_FILL_MODE_LOWER && uplo != CUBLAS_FILL_MODE_UPPER) || n < 0 || lda < std::max(1, n) || info == nullptr || batch < 0 ||
        (batch > 0 && A == nullptr))
        return CUSOLVER_STATUS_INVALID_VALUE;
    // No grid is launched for an empty batch, and info is left as it was.
    if (batch == 0) return CUSOLVER_STATUS_SUCCESS;
    return queue_grid(h, unsigned(batch), potrf_batched_kernel<T>, A, (long long)n, (long long)lda, uplo == CUBLAS_FILL_MODE_LOWER, info);
}

template <class T>
__global__ void potrs_batched_kernel(T* const* a, long long n, long long lda, bool lower, T* const* b, int batch, int* info)
{
    // Loops over the batch within one block, since the routine reports a single info for the whole
    // batch and not one per matrix.
    for (int j = 0; j < batch; ++j) {
        const operand<T> plain{a[j], lda, CUBLAS_OP_N}, adjoint{a[j], lda, CUBLAS_OP_C};
        const strided<T> column{b[j], 1};
        // The same two solves as in potrs_kernel, on the single column of matrix j; the second
        // reads what the first wrote.
        substitute(lower ? plain : adjoint, n, true, false, zero<T>(), column, false);
        substitute(lower ? adjoint : plain, n, false, false, zero<T>(), column, false);
    }
    *info = 0;
}

// One right-hand side per matrix, as cuSOLVER's batched solve takes.
template <class T>
cusolverStatus_t potrs_batched(cusolverDnHandle_t h, cublasFillMode_t uplo, int n, int nrhs, T* const* A, int lda, T* const* B, int ldb, int* info,
                               int batch)
{
    if (h == nullptr) return CUSOLVER_STATUS_NOT_INITIALIZED;
    // nrhs is accepted only as 1. ldb is still checked, although with one column it is not passed
    // on.
    if ((uplo != CUBLAS_FILL_MODE_LOWER && uplo != CUBLAS_FILL_MODE_UPPER) || n < 0 || nrhs != 1 || lda < std::max(1, n) || ldb < std::max(1, n) ||
        info == nullptr || batch < 0 || (batch > 0 && (A == nullptr || B == nullptr)))
        return CUSOLVER_STATUS_INVALID_VALUE;
    // An empty batch is queued too, unlike in potrf_batched, so that info is set to 0.
    return queue(h, potrs_batched_kernel<T>, A, (long long)n, (long long)lda, uplo == CUBLAS_FILL_MODE_LOWER, B, batch, info);
}

// ---- The 64-bit API ------------------------------------------------------------

// Calls f with a value of the element type a data type names.
template <class F>
cusolverStatus_t by_type(cudaDataType type, F&& f)
{
    // The value handed to f is a tag: callers take its type with decltype and ignore its contents.
    // f has to return a status for each of the four types, and a type outside them never reaches
    // it.
    switch (type) {
    case CUDA_R_32F: return f(float{});
    case CUDA_R_64F: return f(double{});
    case CUDA_C_32F: return f(float2{});
    case CUDA_C_64F: return f(double2{});
    default: return CUSOLVER_STATUS_NOT_SUPPORTED;
    }
}

template <class T>
constexpr cudaDataType type_of()
{
    return std::is_same_v<T, float> ? CUDA_R_32F : std::is_same_v<T, double> ? CUDA_R_64F : std::is_same_v<T, float2> ? CUDA_C_32F : CUDA_C_64F;
}

// Sizes past an int are beyond the stand-in's routines.
inline bool fits(std::initializer_list<int64_t> sizes)
{
    // Tests the upper limit alone. Negative sizes pass and are refused later by the routine's own
    // checks as invalid, not as unsupported.
    for (int64_t s : sizes)
        if (s > std::numeric_limits<int>::max()) return false;
    return true;
}
// Keeps negative sizes negative. A plain cast could turn -2^32 into 0, which the checks would
// accept. Large positive values must have been stopped by fits first.
inline int narrow(int64_t v) { return v < 0 ? -1 : int(v); }

// One element of device workspace and none on the host, as the 32-bit
// queries' one element.
cusolverStatus_t x_buffer(cusolverDnHandle_t h, cudaDataType type, std::size_t* device, std::size_t* host)
{
    // The handle comes first, then the pointers, then the type. For an unsupported type neither
    // size is written.
    if (h == nullptr) return CUSOLVER_STATUS_NOT_INITIALIZED;
    if (device == nullptr || host == nullptr) return CUSOLVER_STATUS_INVALID_VALUE;
    return by_type(type, [&](auto t) {
        *device = sizeof(t), *host = 0;
        return CUSOLVER_STATUS_SUCCESS;
    });
}

template <class T>
__global__ void xgetrf_kernel(T* a, long long m, long long n, long long lda, int64_t* pivots, int* info)
{
    // lu_factor writes int pivots while this API returns 64-bit ones, so they pass through a
    // temporary of min(m, n) entries.
    std::vector<int> p(std::size_t(std::min(m, n)));
    *info = lu_factor(a, m, n, lda, pivots != nullptr ? p.data() : nullptr);
    // With null pivots there is nothing to copy, and lu_factor was given null as well.
    if (pivots != nullptr) std::copy(p.begin(), p.end(), pivots);
}

template <class T>
__global__ void xgetrs_kernel(const T* a, long long n, long long lda, const int64_t* pivots, cublasOperation_t trans, T* b, long long nrhs,
                              long long ldb, int* info)
{
    std::vector<int> p(static_cast<std::size_t>(n));
    // Narrows the pivots once for all the right-hand sides. They are row numbers of a matrix whose
    // order fits an int, so valid ones keep their value.
    if (pivots != nullptr) std::copy(pivots, pivots + n, p.begin());
    for (long long r = 0; r < nrhs; ++r) lu_solve(a, n, lda, pivots != nullptr ? p.data() : nullptr, trans, strided<T>{b + r * ldb, 1});
    *info = 0;
}

}  // namespace
}  // namespace daziduza2_cpu::cusolver_detail

using namespace daziduza2_cpu::cusolver_detail;

extern "C" {

cusolverStatus_t cusolverGetVersion(int* version)
{
    if (version == nullptr) return CUSOLVER_STATUS_INVALID_VALUE;
    *version = CUSOLVER_VERSION;
    return CUSOLVER_STATUS_SUCCESS;
}

cusolverStatus_t cusolverGetProperty(libraryPropertyType type, int* value)
{
    if (value == nullptr) return CUSOLVER_STATUS_INVALID_VALUE;
    switch (type) {
    // The three properties are the parts of the version and are fixed when the library is built.
    case MAJOR_VERSION: *value = CUSOLVER_VER_MAJOR; return CUSOLVER_STATUS_SUCCESS;
    case MINOR_VERSION: *value = CUSOLVER_VER_MINOR; return CUSOLVER_STATUS_SUCCESS;
    case PATCH_LEVEL: *value = CUSOLVER_VER_PATCH; return CUSOLVER_STATUS_SUCCESS;
    }
    // Reached for a value outside the three known properties; *value is then unchanged.
    return CUSOLVER_STATUS_INVALID_VALUE;
}

cusolverStatus_t cusolverDnCreate(cusolverDnHandle_t* handle)
{
    if (handle == nullptr) return CUSOLVER_STATUS_INVALID_VALUE;
    int count = 0;
    // Refuses to make a handle when no device is available, so later calls need not ask again.
    if (cudaGetDeviceCount(&count) != cudaSuccess || count == 0) return CUSOLVER_STATUS_NOT_INITIALIZED;
    *handle = new (std::nothrow) cusolverDnContext;
    // The nothrow form of new returns null when memory runs out, which becomes a status here; no
    // exception crosses the C interface.
    return *handle != nullptr ? CUSOLVER_STATUS_SUCCESS : CUSOLVER_STATUS_ALLOC_FAILED;
}

// Waits for the handle's work.
cusolverStatus_t cusolverDnDestroy(cusolverDnHandle_t handle)
{
    if (handle == nullptr) return CUSOLVER_STATUS_NOT_INITIALIZED;
    // Lets kernels already queued finish before the handle goes. The stream itself belongs to the
    // caller and is not destroyed.
    cudaStreamSynchronize(handle->stream);
    delete handle;
    return CUSOLVER_STATUS_SUCCESS;
}

cusolverStatus_t cusolverDnSetStream(cusolverDnHandle_t handle, cudaStream_t streamId)
{
    if (handle == nullptr) return CUSOLVER_STATUS_NOT_INITIALIZED;
    // Affects kernels queued afterwards. Earlier work stays on the old stream, so a caller who
    // needs its results on the new one has to synchronise between them.
    handle->stream = streamId;
    return CUSOLVER_STATUS_SUCCESS;
}

cusolverStatus_t cusolverDnGetStream(cusolverDnHandle_t handle, cudaStream_t* streamId)
{
    if (handle == nullptr) return CUSOLVER_STATUS_NOT_INITIALIZED;
    if (streamId == nullptr) return CUSOLVER_STATUS_INVALID_VALUE;
    *streamId = handle->stream;
    return CUSOLVER_STATUS_SUCCESS;
}

// The entry points from here on are thin: the pointer type selects the template instance. In the
// size queries the matrix arguments are unnamed and unchecked, so only the handle and the result
// pointer can cause an error.
cusolverStatus_t cusolverDnSgetrf_bufferSize(cusolverDnHandle_t handle, int, int, float*, int, int* Lwork) { return give_one(handle, Lwork); }
// The unnamed pointer is the caller's workspace. It is not used, so any value is accepted.
cusolverStatus_t cusolverDnSgetrf(cusolverDnHandle_t handle, int m, int n, float* A, int lda, float*, int* devIpiv, int* devInfo)
{
    return getrf(handle, m, n, A, lda, devIpiv, devInfo);
}
// Expects A and devIpiv as cusolverDnSgetrf left them; B is overwritten with the solution.
cusolverStatus_t cusolverDnSgetrs(cusolverDnHandle_t handle, cublasOperation_t trans, int n, int nrhs, const float* A, int lda, const int* devIpiv,
                                 float* B, int ldb, int* devInfo)
{
    return getrs(handle, trans, n, nrhs, A, lda, devIpiv, B, ldb, devInfo);
}
cusolverStatus_t cusolverDnSpotrf_bufferSize(cusolverDnHandle_t handle, cublasFillMode_t, int, float*, int, int* Lwork)
{
    return give_one(handle, Lwork);
}
// Neither the workspace nor its length is looked at, so a length that is too small is not
// reported.
cusolverStatus_t cusolverDnSpotrf(cusolverDnHandle_t handle, cublasFillMode_t uplo, int n, float* A, int lda, float*, int, int* devInfo)
{
    return potrf(handle, uplo, n, A, lda, devInfo);
}
// A holds the factor from cusolverDnSpotrf and not the original matrix, and uplo must name the
// same triangle.
cusolverStatus_t cusolverDnSpotrs(cusolverDnHandle_t handle, cublasFillMode_t uplo, int n, int nrhs, const float* A, int lda, float* B, int ldb,
                                 int* devInfo)
{
    return potrs(handle, uplo, n, nrhs, A, lda, B, ldb, devInfo);
}

// The double precision set, which differs from the one above in the element type alone.
cusolverStatus_t cusolverDnDgetrf_bufferSize(cusolverDnHandle_t handle, int, int, double*, int, int* Lwork) { return give_one(handle, Lwork); }
cusolverStatus_t cusolverDnDgetrf(cusolverDnHandle_t handle, int m, int n, double* A, int lda, double*, int* devIpiv, int* devInfo)
{
    return getrf(handle, m, n, A, lda, devIpiv, devInfo);
}
cusolverStatus_t cusolverDnDgetrs(cusolverDnHandle_t handle, cublasOperation_t trans, int n, int nrhs, const double* A, int lda, const int* devIpiv,
                                 double* B, int ldb, int* devInfo)
{
    return getrs(handle, trans, n, nrhs, A, lda, devIpiv, B, ldb, devInfo);
}
cusolverStatus_t cusolverDnDpotrf_bufferSize(cusolverDnHandle_t handle, cublasFillMode_t, int, double*, int, int* Lwork)
{
    return give_one(handle, Lwork);
}
cusolverStatus_t cusolverDnDpotrf(cusolverDnHandle_t handle, cublasFillMode_t uplo, int n, double* A, int lda, double*, int, int* devInfo)
{
    return potrf(handle, uplo, n, A, lda, devInfo);
}
cusolverStatus_t cusolverDnDpotrs(cusolverDnHandle_t handle, cublasFillMode_t uplo, int n, int nrhs, const double* A, int lda, double* B, int ldb,
                                 int* devInfo)
{
    return potrs(handle, uplo, n, nrhs, A, lda, B, ldb, devInfo);
}

// The single precision complex set. The templates use the same code as for real types, with
// conjugation supplied by helpers such as conjugate.
cusolverStatus_t cusolverDnCgetrf_bufferSize(cusolverDnHandle_t handle, int, int, cuComplex*, int, int* Lwork) { return give_one(handle, Lwork); }
cusolverStatus_t cusolverDnCgetrf(cusolverDnHandle_t handle, int m, int n, cuComplex* A, int lda, cuComplex*, int* devIpiv, int* devInfo)
{
    return getrf(handle, m, n, A, lda, devIpiv, devInfo);
}
// For complex matrices a transpose and a conjugate transpose are different systems, so trans goes
// to lu_solve as given.
cusolverStatus_t cusolverDnCgetrs(cusolverDnHandle_t handle, cublasOperation_t trans, int n, int nrhs, const cuComplex* A, int lda, const int* devIpiv,
                                 cuComplex* B, int ldb, int* devInfo)
{
    return getrs(handle, trans, n, nrhs, A, lda, devIpiv, B, ldb, devInfo);
}
cusolverStatus_t cusolverDnCpotrf_bufferSize(cusolverDnHandle_t handle, cublasFillMode_t, int, cuComplex*, int, int* Lwork)
{
    return give_one(handle, Lwork);
}
// The matrix is taken as Hermitian: the imaginary part of its diagonal is ignored, and the upper
// form stores L conjugated.
cusolverStatus_t cusolverDnCpotrf(cusolverDnHandle_t handle, cublasFillMode_t uplo, int n, cuComplex* A, int lda, cuComplex*, int, int* devInfo)
{
    return potrf(handle, uplo, n, A, lda, devInfo);
}
cusolverStatus_t cusolverDnCpotrs(cusolverDnHandle_t handle, cublasFillMode_t uplo, int n, int nrhs, const cuComplex* A, int lda, cuComplex* B, int ldb,
                                 int* devInfo)
{
    return potrs(handle, uplo, n, nrhs, A, lda, B, ldb, devInfo);
}

// The double precision complex set, with the same argument rules as the three before it.
cusolverStatus_t cusolverDnZgetrf_bufferSize(cusolverDnHandle_t handle, int, int, cuDoubleComplex*, int, int* Lwork) { return give_one(handle, Lwork); }
cusolverStatus_t cusolverDnZgetrf(cusolverDnHandle_t handle, int m, int n, cuDoubleComplex* A, int lda, cuDoubleComplex*, int* devIpiv, int* devInfo)
{
    return getrf(handle, m, n, A, lda, devIpiv, devInfo);
}
cusolverStatus_t cusolverDnZgetrs(cusolverDnHandle_t handle, cublasOperation_t trans, int n, int nrhs, const cuDoubleComplex* A, int lda, const int* devIpiv,
                                 cuDoubleComplex* B, int ldb, int* devInfo)
{
    return getrs(handle, trans, n, nrhs, A, lda, devIpiv, B, ldb, devInfo);
}
cusolverStatus_t cusolverDnZpotrf_bufferSize(cusolverDnHandle_t handle, cublasFillMode_t, int, cuDoubleComplex*, int, int* Lwork)
{
    return give_one(handle, Lwork);
}
cusolverStatus_t cusolverDnZpotrf(cusolverDnHandle_t handle, cublasFillMode_t uplo, int n, cuDoubleComplex* A, int lda, cuDoubleComplex*, int, int* devInfo)
{
    return potrf(handle, uplo, n, A, lda, devInfo);
}
cusolverStatus_t cusolverDnZpotrs(cusolverDnHandle_t handle, cublasFillMode_t uplo, int n, int nrhs, const cuDoubleComplex* A, int lda, cuDoubleComplex* B, int ldb,
                                 int* devInfo)
{
    return potrs(handle, uplo, n, nrhs, A, lda, B, ldb, devInfo);
}

cusolverStatus_t cusolverDnSgeqrf_bufferSize(cusolverDnHandle_t handle, int, int, float*, int, int* lwork) { return give_one(handle, lwork); }
// On return the upper triangle of A is R, and the reflectors lie below the diagonal with their
// factors in TAU. The two calls that follow read them in that form.
cusolverStatus_t cusolverDnSgeqrf(cusolverDnHandle_t handle, int m, int n, float* A, int lda, float* TAU, float*, int, int* devInfo)
{
    return geqrf(handle, m, n, A, lda, TAU, devInfo);
}
cusolverStatus_t cusolverDnSormqr_bufferSize(cusolverDnHandle_t handle, cublasSideMode_t, cublasOperation_t, int, int, int, const float*, int,
                                            const float*, const float*, int, int* lwork)
{
    return give_one(handle, lwork);
}
// Multiplies C by Q without forming Q. A and tau come from cusolverDnSgeqrf, and trans must be N
// or T for a real type.
cusolverStatus_t cusolverDnSormqr(cusolverDnHandle_t handle, cublasSideMode_t side, cublasOperation_t trans, int m, int n, int k, const float* A,
                                 int lda, const float* tau, float* C, int ldc, float*, int, int* devInfo)
{
    return apply_q(handle, side, trans, m, n, k, A, lda, tau, C, ldc, devInfo);
}
cusolverStatus_t cusolverDnSorgqr_bufferSize(cusolverDnHandle_t handle, int, int, int, const float*, int, const float*, int* lwork)
{
    return give_one(handle, lwork);
}
// Replaces the reflectors in A by columns of Q, so R has to be copied out before this call if it
// is still needed.
cusolverStatus_t cusolverDnSorgqr(cusolverDnHandle_t handle, int m, int n, int k, float* A, int lda, const float* tau, float*, int, int* info)
{
    return form_q(handle, m, n, k, A, lda, tau, info);
}

cusolverStatus_t cusolverDnDgeqrf_bufferSize(cusolverDnHandle_t handle, int, int, double*, int, int* lwork) { return give_one(handle, lwork); }
cusolverStatus_t cusolverDnDgeqrf(cusolverDnHandle_t handle, int m, int n, double* A, int lda, double* TAU, double*, int, int* devInfo)
{
    return geqrf(handle, m, n, A, lda, TAU, devInfo);
}
cusolverStatus_t cusolverDnDormqr_bufferSize(cusolverDnHandle_t handle, cublasSideMode_t, cublasOperation_t, int, int, int, const double*, int,
                                            const double*, const double*, int, int* lwork)
{
    return give_one(handle, lwork);
}
// Same rules as the float form: k may not exceed the rows of C on the left or its columns on the
// right.
cusolverStatus_t cusolverDnDormqr(cusolverDnHandle_t handle, cublasSideMode_t side, cublasOperation_t trans, int m, int n, int k, const double* A,
                                 int lda, const double* tau, double* C, int ldc, double*, int, int* devInfo)
{
    return apply_q(handle, side, trans, m, n, k, A, lda, tau, C, ldc, devInfo);
}
cusolverStatus_t cusolverDnDorgqr_bufferSize(cusolverDnHandle_t handle, int, int, int, const double*, int, const double*, int* lwork)
{
    return give_one(handle, lwork);
}
cusolverStatus_t cusolverDnDorgqr(cusolverDnHandle_t handle, int m, int n, int k, double* A, int lda, const double* tau, double*, int, int* info)
{
    return form_q(handle, m, n, k, A, lda, tau, info);
}

cusolverStatus_t cusolverDnCgeqrf_bufferSize(cusolverDnHandle_t handle, int, int, cuComplex*, int, int* lwork) { return give_one(handle, lwork); }
cusolverStatus_t cusolverDnCgeqrf(cusolverDnHandle_t handle, int m, int n, cuComplex* A, int lda, cuComplex* TAU, cuComplex*, int, int* devInfo)
{
    return geqrf(handle, m, n, A, lda, TAU, devInfo);
}
cusolverStatus_t cusolverDnCunmqr_bufferSize(cusolverDnHandle_t handle, cublasSideMode_t, cublasOperation_t, int, int, int, const cuComplex*, int,
                                            const cuComplex*, const cuComplex*, int, int* lwork)
{
    return give_one(handle, lwork);
}
// The complex form takes N or C for trans; CUBLAS_OP_T is refused, as Q^T is not the inverse of a
// complex Q.
cusolverStatus_t cusolverDnCunmqr(cusolverDnHandle_t handle, cublasSideMode_t side, cublasOperation_t trans, int m, int n, int k, const cuComplex* A,
                                 int lda, const cuComplex* tau, cuComplex* C, int ldc, cuComplex*, int, int* devInfo)
{
    return apply_q(handle, side, trans, m, n, k, A, lda, tau, C, ldc, devInfo);
}
cusolverStatus_t cusolverDnCungqr_bufferSize(cusolverDnHandle_t handle, int, int, int, const cuComplex*, int, const cuComplex*, int* lwork)
{
    return give_one(handle, lwork);
}
cusolverStatus_t cusolverDnCungqr(cusolverDnHandle_t handle, int m, int n, int k, cuComplex* A, int lda, const cuComplex* tau, cuComplex*, int, int* info)
{
    return form_q(handle, m, n, k, A, lda, tau, info);
}

cusolverStatus_t cusolverDnZgeqrf_bufferSize(cusolverDnHandle_t handle, int, int, cuDoubleComplex*, int, int* lwork) { return give_one(handle, lwork); }
cusolverStatus_t cusolverDnZgeqrf(cusolverDnHandle_t handle, int m, int n, cuDoubleComplex* A, int lda, cuDoubleComplex* TAU, cuDoubleComplex*, int, int* devInfo)
{
    return geqrf(handle, m, n, A, lda, TAU, devInfo);
}
cusolverStatus_t cusolverDnZunmqr_bufferSize(cusolverDnHandle_t handle, cublasSideMode_t, cublasOperation_t, int, int, int, const cuDoubleComplex*, int,
                                            const cuDoubleComplex*, const cuDoubleComplex*, int, int* lwork)
{
    return give_one(handle, lwork);
}
cusolverStatus_t cusolverDnZunmqr(cusolverDnHandle_t handle, cublasSideMode_t side, cublasOperation_t trans, int m, int n, int k, const cuDoubleComplex* A,
                                 int lda, const cuDoubleComplex* tau, cuDoubleComplex* C, int ldc, cuDoubleComplex*, int, int* devInfo)
{
    return apply_q(handle, side, trans, m, n, k, A, lda, tau, C, ldc, devInfo);
}
cusolverStatus_t cusolverDnZungqr_bufferSize(cusolverDnHandle_t handle, int, int, int, const cuDoubleComplex*, int, const cuDoubleComplex*, int* lwork)
{
    return give_one(handle, lwork);
}
// Uses tau unconjugated, so the result is Q itself, the factor with A = Q R.
cusolverStatus_t cusolverDnZungqr(cusolverDnHandle_t handle, int m, int n, int k, cuDoubleComplex* A, int lda, const cuDoubleComplex* tau, cuDoubleComplex*, int, int* info)
{
    return form_q(handle, m, n, k, A, lda, tau, info);
}

cusolverStatus_t cusolverDnSsyevd_bufferSize(cusolverDnHandle_t handle, cusolverEigMode_t, cublasFillMode_t, int, const float*, int, const float*,
                                            int* lwork)
{
    return give_one(handle, lwork);
}
// With jobz asking for vectors, A is overwritten by them, one a column in the order of W; without
// it A keeps its contents.
cusolverStatus_t cusolverDnSsyevd(cusolverDnHandle_t handle, cusolverEigMode_t jobz, cublasFillMode_t uplo, int n, float* A, int lda, float* W, float*,
                                 int, int* devInfo)
{
    return syevd(handle, jobz, uplo, n, A, lda, W, devInfo);
}
cusolverStatus_t cusolverDnSgesvd_bufferSize(cusolverDnHandle_t handle, int, int, int* lwork) { return give_one(handle, lwork); }
// Needs m >= n. The two unnamed pointers are workspace and are not touched, so no information
// about convergence is left there; devInfo alone tells.
cusolverStatus_t cusolverDnSgesvd(cusolverDnHandle_t handle, signed char jobu, signed char jobvt, int m, int n, float* A, int lda, float* S, float* U,
                                 int ldu, float* VT, int ldvt, float*, int, float*, int* devInfo)
{
    return gesvd(handle, jobu, jobvt, m, n, A, lda, S, U, ldu, VT, ldvt, devInfo);
}

cusolverStatus_t cusolverDnDsyevd_bufferSize(cusolverDnHandle_t handle, cusolverEigMode_t, cublasFillMode_t, int, const double*, int, const double*,
                                            int* lwork)
{
    return give_one(handle, lwork);
}
// Here the working precision equals that of the data, so the stopping test uses the epsilon of
// double.
cusolverStatus_t cusolverDnDsyevd(cusolverDnHandle_t handle, cusolverEigMode_t jobz, cublasFillMode_t uplo, int n, double* A, int lda, double* W, double*,
                                 int, int* devInfo)
{
    return syevd(handle, jobz, uplo, n, A, lda, W, devInfo);
}
cusolverStatus_t cusolverDnDgesvd_bufferSize(cusolverDnHandle_t handle, int, int, int* lwork) { return give_one(handle, lwork); }
cusolverStatus_t cusolverDnDgesvd(cusolverDnHandle_t handle, signed char jobu, signed char jobvt, int m, int n, double* A, int lda, double* S, double* U,
                                 int ldu, double* VT, int ldvt, double*, int, double*, int* devInfo)
{
    return gesvd(handle, jobu, jobvt, m, n, A, lda, S, U, ldu, VT, ldvt, devInfo);
}

}  // extern "C"

// The 64-bit API, the Jacobi eigensolver and the batched Cholesky.
extern "C" {

cusolverStatus_t cusolverDnCreateParams(cusolverDnParams_t* params)
{
    if (params == nullptr) return CUSOLVER_STATUS_INVALID_VALUE;
    *params = new (std::nothrow) cusolverDnParams;
    return *params != nullptr ? CUSOLVER_STATUS_SUCCESS : CUSOLVER_STATUS_ALLOC_FAILED;
}
cusolverStatus_t cusolverDnDestroyParams(cusolverDnParams_t params)
{
    // Deleting a null pointer does nothing in C++, so null is accepted and reported as success.
    delete params;
    return CUSOLVER_STATUS_SUCCESS;
}
// Kept; the stand-in has one algorithm for each.
cusolverStatus_t cusolverDnSetAdvOptions(cusolverDnParams_t params, cusolverDnFunction_t function, cusolverAlgMode_t algo)
{
    // The value is checked before the function, so an unknown algorithm is refused for either
    // function and nothing is stored.
    if (params == nullptr || algo < CUSOLVER_ALG_0 || algo > CUSOLVER_ALG_2) return CUSOLVER_STATUS_INVALID_VALUE;
    if (function == CUSOLVERDN_GETRF)
        params->getrf = algo;
    else if (function == CUSOLVERDN_POTRF)
        params->potrf = algo;
    else
        return CUSOLVER_STATUS_INVALID_VALUE;
    return CUSOLVER_STATUS_SUCCESS;
}

cusolverStatus_t cusolverDnXgetrf_bufferSize(cusolverDnHandle_t handle, cusolverDnParams_t, int64_t, int64_t, cudaDataType dataTypeA, const void*,
                                             int64_t, cudaDataType computeType, std::size_t* workspaceInBytesOnDevice,
                                             std::size_t* workspaceInBytesOnHost)
{
    // Tested only with a valid handle, so that a null one falls through to x_buffer and is
    // reported as not initialised.
    if (handle != nullptr && dataTypeA != computeType) return CUSOLVER_STATUS_NOT_SUPPORTED;
    return x_buffer(handle, dataTypeA, workspaceInBytesOnDevice, workspaceInBytesOnHost);
}
cusolverStatus_t cusolverDnXgetrf(cusolverDnHandle_t handle, cusolverDnParams_t, int64_t m, int64_t n, cudaDataType dataTypeA, void* A, int64_t lda,
                                  int64_t* ipiv, cudaDataType computeType, void*, std::size_t, void*, std::size_t, int* info)
{
    if (handle == nullptr) return CUSOLVER_STATUS_NOT_INITIALIZED;
    // Computing in a type other than the stored one is not supported, nor are sizes beyond int;
    // both are decided before the type is looked up.
    if (dataTypeA != computeType || !fits({m, n, lda})) return CUSOLVER_STATUS_NOT_SUPPORTED;
    return by_type(dataTypeA, [&](auto t) {
        using T = decltype(t);
        // The checks of getrf are repeated here because this path queues its own kernel, the one
        // with 64-bit pivots, and does not go through getrf.
        if (m < 0 || n < 0 || lda < std::max<int64_t>(1, m) || info == nullptr || (A == nullptr && m > 0 && n > 0)) return CUSOLVER_STATUS_INVALID_VALUE;
        return queue(handle, xgetrf_kernel<T>, static_cast<T*>(A), (long long)m, (long long)n, (long long)lda, ipiv, info);
    });
}
cusolverStatus_t cusolverDnXgetrs(cusolverDnHandle_t handle, cusolverDnParams_t, cublasOperation_t trans, int64_t n, int64_t nrhs,
                                  cudaDataType dataTypeA, const void* A, int64_t lda, const int64_t* ipiv, cudaDataType dataTypeB, void* B, int64_t ldb,
                                  int* info)
{
    if (handle == nullptr) return CUSOLVER_STATUS_NOT_INITIALIZED;
    if (dataTypeA != dataTypeB || !fits({n, nrhs, lda, ldb})) return CUSOLVER_STATUS_NOT_SUPPORTED;
    return by_type(dataTypeA, [&](auto t) {
        using T = decltype(t);
        // Repeats the checks of getrs for the same reason, comparing in 64 bits since the sizes
        // are not narrowed on this path.
        if ((trans != CUBLAS_OP_N && !transposes(trans)) || n < 0 || nrhs < 0 || lda < std::max<int64_t>(1, n) || ldb < std::max<int64_t>(1, n) ||
            info == nullptr)
            return CUSOLVER_STATUS_INVALID_VALUE;
        return queue(handle, xgetrs_kernel<T>, static_cast<const T*>(A), (long long)n, (long long)lda, ipiv, trans, static_cast<T*>(B), (long long)nrhs,
                     (long long)ldb, info);
    });
}

cusolverStatus_t cusolverDnXpotrf_bufferSize(cusolverDnHandle_t handle, cusolverDnParams_t, cublasFillMode_t, int64_t, cudaDataType dataTypeA,
                                             const void*, int64_t, cudaDataType computeType, std::size_t* workspaceInBytesOnDevice,
                                             std::size_t* workspaceInBytesOnHost)
{
    if (handle != nullptr && dataTypeA != computeType) return CUSOLVER_STATUS_NOT_SUPPORTED;
    return x_buffer(handle, dataTypeA, workspaceInBytesOnDevice, workspaceInBytesOnHost);
}
cusolverStatus_t cusolverDnXpotrf(cusolverDnHandle_t handle, cusolverDnParams_t, cublasFillMode_t uplo, int64_t n, cudaDataType dataTypeA, void* A,
                                  int64_t lda, cudaDataType computeType, void*, std::size_t, void*, std::size_t, int* info)
{
    if (handle == nullptr) return CUSOLVER_STATUS_NOT_INITIALIZED;
    if (dataTypeA != computeType || !fits({n, lda})) return CUSOLVER_STATUS_NOT_SUPPORTED;
    // Cholesky has no pivots, so the 32-bit template does the whole job, checks included. narrow
    // depends on the fits test above.
    return by_type(dataTypeA, [&](auto t) { return potrf(handle, uplo, narrow(n), static_cast<decltype(t)*>(A), narrow(lda), info); });
}
cusolverStatus_t cusolverDnXpotrs(cusolverDnHandle_t handle, cusolverDnParams_t, cublasFillMode_t uplo, int64_t n, int64_t nrhs,
                                  cudaDataType dataTypeA, const void* A, int64_t lda, cudaDataType dataTypeB, void* B, int64_t ldb, int* info)
{
    if (handle == nullptr) return CUSOLVER_STATUS_NOT_INITIALIZED;
    if (dataTypeA != dataTypeB || !fits({n, nrhs, lda, ldb})) return CUSOLVER_STATUS_NOT_SUPPORTED;
    return by_type(dataTypeA, [&](auto t) {
        using T = decltype(t);
        // Negative sizes arrive as -1 and are refused by potrs as invalid.
        return potrs(handle, uplo, narrow(n), narrow(nrhs), static_cast<const T*>(A), narrow(lda), static_cast<T*>(B), narrow(ldb), info);
    });
}

cusolverStatus_t cusolverDnXgeqrf_bufferSize(cusolverDnHandle_t handle, cusolverDnParams_t, int64_t, int64_t, cudaDataType dataTypeA, const void*,
                                             int64_t, cudaDataType dataTypeTau, const void*, cudaDataType computeType,
                                             std::size_t* workspaceInBytesOnDevice, std::size_t* workspaceInBytesOnHost)
{
    if (handle != nullptr && (dataTypeA != computeType || dataTypeTau != dataTypeA)) return CUSOLVER_STATUS_NOT_SUPPORTED;
    return x_buffer(handle, dataTypeA, workspaceInBytesOnDevice, workspaceInBytesOnHost);
}
cusolverStatus_t cusolverDnXgeqrf(cusolverDnHandle_t handle, cusolverDnParams_t, int64_t m, int64_t n, cudaDataType dataTypeA, void* A, int64_t lda,
                                  cudaDataType dataTypeTau, void* tau, cudaDataType computeType, void*, std::size_t, void*, std::size_t, int* info)
{
    if (handle == nullptr) return CUSOLVER_STATUS_NOT_INITIALIZED;
    // tau must have the element type of A, because both are cast to the same T below.
    if (dataTypeA != computeType || dataTypeTau != dataTypeA || !fits({m, n, lda})) return CUSOLVER_STATUS_NOT_SUPPORTED;
    return by_type(dataTypeA, [&](auto t) {
        using T = decltype(t);
        return geqrf(handle, narrow(m), narrow(n), static_cast<T*>(A), narrow(lda), static_cast<T*>(tau), info);
    });
}

// Eigenvalues and singular values are real: of the real type of A's.
static cusolverStatus_t real_only(cudaDataType a, cudaDataType values, cudaDataType compute)
{
    // Maps a complex type to the real type of its parts and leaves others as they are: CUDA_C_32F
    // needs values of CUDA_R_32F and a compute type of CUDA_C_32F. The last test on the next line
    // shuts out types with no such counterpart.
    const cudaDataType real = a == CUDA_C_32F ? CUDA_R_32F : a == CUDA_C_64F ? CUDA_R_64F : a;
    if (a != compute || values != real || (real != CUDA_R_32F && real != CUDA_R_64F)) return CUSOLVER_STATUS_NOT_SUPPORTED;
    return CUSOLVER_STATUS_SUCCESS;
}

cusolverStatus_t cusolverDnXsyevd_bufferSize(cusolverDnHandle_t handle, cusolverDnParams_t, cusolverEigMode_t, cublasFillMode_t, int64_t,
                                             cudaDataType dataTypeA, const void*, int64_t, cudaDataType dataTypeW, const void*,
                                             cudaDataType computeType, std::size_t* workspaceInBytesOnDevice, std::size_t* workspaceInBytesOnHost)
{
    // The reason for a mismatch is not passed on, since real_only has a single failing status. A
    // null handle is again left to x_buffer.
    if (handle != nullptr && real_only(dataTypeA, dataTypeW, computeType) != CUSOLVER_STATUS_SUCCESS) return CUSOLVER_STATUS_NOT_SUPPORTED;
    return x_buffer(handle, dataTypeA, workspaceInBytesOnDevice, workspaceInBytesOnHost);
}
cusolverStatus_t cusolverDnXsyevd(cusolverDnHandle_t handle, cusolverDnParams_t, cusolverEigMode_t jobz, cublasFillMode_t uplo, int64_t n,
                                  cudaDataType dataTypeA, void* A, int64_t lda, cudaDataType dataTypeW, void* W, cudaDataType computeType, void*,
                                  std::size_t, void*, std::size_t, int* info)
{
    if (handle == nullptr) return CUSOLVER_STATUS_NOT_INITIALIZED;
    if (real_only(dataTypeA, dataTypeW, computeType) != CUSOLVER_STATUS_SUCCESS || !fits({n, lda})) return CUSOLVER_STATUS_NOT_SUPPORTED;
    return by_type(dataTypeA, [&](auto t) {
        using T = decltype(t);
        // The cast of W to real_t<T> is valid because real_only has matched dataTypeW to A's type.
        return syevd(handle, jobz, uplo, narrow(n), static_cast<T*>(A), narrow(lda), static_cast<real_t<T>*>(W), info);
    });
}

cusolverStatus_t cusolverDnXgesvd_bufferSize(cusolverDnHandle_t handle, cusolverDnParams_t, signed char, signed char, int64_t, int64_t,
                                             cudaDataType dataTypeA, const void*, int64_t, cudaDataType dataTypeS, const void*, cudaDataType dataTypeU,
                                             const void*, int64_t, cudaDataType dataTypeVT, const void*, int64_t, cudaDataType computeType,
                                             std::size_t* workspaceInBytesOnDevice, std::size_t* workspaceInBytesOnHost)
{
    if (handle != nullptr && (real_only(dataTypeA, dataTypeS, computeType) != CUSOLVER_STATUS_SUCCESS || dataTypeU != dataTypeA || dataTypeVT != dataTypeA))
        return CUSOLVER_STATUS_NOT_SUPPORTED;
    return x_buffer(handle, dataTypeA, workspaceInBytesOnDevice, workspaceInBytesOnHost);
}
cusolverStatus_t cusolverDnXgesvd(cusolverDnHandle_t handle, cusolverDnParams_t, signed char jobu, signed char jobvt, int64_t m, int64_t n,
                                  cudaDataType dataTypeA, void* A, int64_t lda, cudaDataType dataTypeS, void* S, cudaDataType dataTypeU, void* U,
                                  int64_t ldu, cudaDataType dataTypeVT, void* VT, int64_t ldvt, cudaDataType computeType, void*, std::size_t, void*,
                                  std::size_t, int* info)
{
    if (handle == nullptr) return CUSOLVER_STATUS_NOT_INITIALIZED;
    // U and VT must share A's type even when their job is 'N'; the types are tested without
    // looking at the jobs. ldu and ldvt must fit an int in the same way.
    if (real_only(dataTypeA, dataTypeS, computeType) != CUSOLVER_STATUS_SUCCESS || dataTypeU != dataTypeA || dataTypeVT != dataTypeA ||
        !fits({m, n, lda, ldu, ldvt}))
        return CUSOLVER_STATUS_NOT_SUPPORTED;
    return by_type(dataTypeA, [&](auto t) {
        using T = decltype(t);
        // A negative ldu or ldvt becomes -1, which gesvd refuses only if that output was asked
        // for.
        return gesvd(handle, jobu, jobvt, narrow(m), narrow(n), static_cast<T*>(A), narrow(lda), static_cast<real_t<T>*>(S), static_cast<T*>(U),
                     narrow(ldu), static_cast<T*>(VT), narrow(ldvt), info);
    });
}

cusolverStatus_t cusolverDnCreateSyevjInfo(syevjInfo_t* info)
{
    if (info == nullptr) return CUSOLVER_STATUS_INVALID_VALUE;
    *info = new (std::nothrow) syevjInfo;
    return *info != nullptr ? CUSOLVER_STATUS_SUCCESS : CUSOLVER_STATUS_ALLOC_FAILED;
}
cusolverStatus_t cusolverDnDestroySyevjInfo(syevjInfo_t info)
{
    // Frees the record at once and waits for nothing. A queued cusolverDnSsyevj or its like writes
    // to it, so synchronise the stream first.
    delete info;
    return CUSOLVER_STATUS_SUCCESS;
}
// A tolerance of zero or less is the precision's epsilon.
cusolverStatus_t cusolverDnXsyevjSetTolerance(syevjInfo_t info, double tolerance)
{
    if (info == nullptr) return CUSOLVER_STATUS_INVALID_VALUE;
    info->tolerance = tolerance;
    return CUSOLVER_STATUS_SUCCESS;
}
cusolverStatus_t cusolverDnXsyevjSetMaxSweeps(syevjInfo_t info, int max_sweeps)
{
    if (info == nullptr) return CUSOLVER_STATUS_INVALID_VALUE;
    // Stored without a range check. With 0 no sweep is made, and info is n + 1 unless the matrix
    // already meets the tolerance.
    info->max_sweeps = max_sweeps;
    return CUSOLVER_STATUS_SUCCESS;
}
// Batched runs only; the others always sort.
cusolverStatus_t cusolverDnXsyevjSetSortEig(syevjInfo_t info, int sort_eig)
{
    if (info == nullptr) return CUSOLVER_STATUS_INVALID_VALUE;
    info->sort = sort_eig != 0;
    return CUSOLVER_STATUS_SUCCESS;
}
// Of the last run that was not batched, once the handle's work is done.
cusolverStatus_t cusolverDnXsyevjGetResidual(cusolverDnHandle_t handle, syevjInfo_t info, double* residual)
{
    if (handle == nullptr) return CUSOLVER_STATUS_NOT_INITIALIZED;
    if (info == nullptr || residual == nullptr) return CUSOLVER_STATUS_INVALID_VALUE;
    // The record has no residual for a batched run, and an older value would be misleading.
    if (info->batched) return CUSOLVER_STATUS_NOT_SUPPORTED;
    // The kernel writes the residual when it runs, so reading without this wait could return the
    // value of an earlier run. The handle must use the stream the run was queued on.
    if (cudaStreamSynchronize(handle->stream) != cudaSuccess) return CUSOLVER_STATUS_EXECUTION_FAILED;
    *residual = info->residual;
    return CUSOLVER_STATUS_SUCCESS;
}
cusolverStatus_t cusolverDnXsyevjGetSweeps(cusolverDnHandle_t handle, syevjInfo_t info, int* executed_sweeps)
{
    if (handle == nullptr) return CUSOLVER_STATUS_NOT_INITIALIZED;
    if (info == nullptr || executed_sweeps == nullptr) return CUSOLVER_STATUS_INVALID_VALUE;
    if (info->batched) return CUSOLVER_STATUS_NOT_SUPPORTED;
    // The same wait as for the residual, since both are written by the same kernel.
    if (cudaStreamSynchronize(handle->stream) != cudaSuccess) return CUSOLVER_STATUS_EXECUTION_FAILED;
    *executed_sweeps = info->sweeps;
    return CUSOLVER_STATUS_SUCCESS;
}

cusolverStatus_t cusolverDnSsyevj_bufferSize(cusolverDnHandle_t handle, cusolverEigMode_t, cublasFillMode_t, int, const float*, int, const float*, int* lwork,
                                          syevjInfo_t params)
{
    return syevj_buffer(handle, params, lwork);
}
// Eigenvalues come back ascending whatever the sort setting, and params must stay alive until the
// kernel has run.
cusolverStatus_t cusolverDnSsyevj(cusolverDnHandle_t handle, cusolverEigMode_t jobz, cublasFillMode_t uplo, int n, float* A, int lda, float* W, float*, int,
                               int* info, syevjInfo_t params)
{
    return syevj(handle, jobz, uplo, n, A, lda, W, info, params);
}
cusolverStatus_t cusolverDnSsyevjBatched_bufferSize(cusolverDnHandle_t handle, cusolverEigMode_t, cublasFillMode_t, int, const float*, int, const float*,
                                                 int* lwork, syevjInfo_t params, int)
{
    return syevj_buffer(handle, params, lwork);
}
// A holds the matrices one after another, lda * n elements apart. W takes n values and info one
// entry per matrix.
cusolverStatus_t cusolverDnSsyevjBatched(cusolverDnHandle_t handle, cusolverEigMode_t jobz, cublasFillMode_t uplo, int n, float* A, int lda, float* W, float*,
                                      int, int* info, syevjInfo_t params, int batchSize)
{
    return syevj_batched(handle, jobz, uplo, n, A, lda, W, info, params, batchSize);
}

cusolverStatus_t cusolverDnDsyevj_bufferSize(cusolverDnHandle_t handle, cusolverEigMode_t, cublasFillMode_t, int, const double*, int, const double*, int* lwork,
                                          syevjInfo_t params)
{
    return syevj_buffer(handle, params, lwork);
}
// With the tolerance left at 0 this uses the epsilon of double, far stricter than the float form,
// so it may take more sweeps.
cusolverStatus_t cusolverDnDsyevj(cusolverDnHandle_t handle, cusolverEigMode_t jobz, cublasFillMode_t uplo, int n, double* A, int lda, double* W, double*, int,
                               int* info, syevjInfo_t params)
{
    return syevj(handle, jobz, uplo, n, A, lda, W, info, params);
}
cusolverStatus_t cusolverDnDsyevjBatched_bufferSize(cusolverDnHandle_t handle, cusolverEigMode_t, cublasFillMode_t, int, const double*, int, const double*,
                                                 int* lwork, syevjInfo_t params, int)
{
    return syevj_buffer(handle, params, lwork);
}
cusolverStatus_t cusolverDnDsyevjBatched(cusolverDnHandle_t handle, cusolverEigMode_t jobz, cublasFillMode_t uplo, int n, double* A, int lda, double* W, double*,
                                      int, int* info, syevjInfo_t params, int batchSize)
{
    return syevj_batched(handle, jobz, uplo, n, A, lda, W, info, params, batchSize);
}

// The array holds batchSize pointers and is read by the kernel, so it has to be in place when the
// kernel runs, not just at the call.
cusolverStatus_t cusolverDnSpotrfBatched(cusolverDnHandle_t handle, cublasFillMode_t uplo, int n, float* Aarray[], int lda, int* infoArray, int batchSize)
{
    return potrf_batched(handle, uplo, n, Aarray, lda, infoArray, batchSize);
}
// Takes the factors from the batched factorisation with the same uplo. d_info is a single value
// here, while infoArray there has one entry per matrix.
cusolverStatus_t cusolverDnSpotrsBatched(cusolverDnHandle_t handle, cublasFillMode_t uplo, int n, int nrhs, float* A[], int lda, float* B[], int ldb,
                                      int* d_info, int batchSize)
{
    return potrs_batched(handle, uplo, n, nrhs, A, lda, B, ldb, d_info, batchSize);
}

cusolverStatus_t cusolverDnDpotrfBatched(cusolverDnHandle_t handle, cublasFillMode_t uplo, int n, double* Aarray[], int lda, int* infoArray, int batchSize)
{
    return potrf_batched(handle, uplo, n, Aarray, lda, infoArray, batchSize);
}
cusolverStatus_t cusolverDnDpotrsBatched(cusolverDnHandle_t handle, cublasFillMode_t uplo, int n, int nrhs, double* A[], int lda, double* B[], int ldb,
                                      int* d_info, int batchSize)
{
    return potrs_batched(handle, uplo, n, nrhs, A, lda, B, ldb, d_info, batchSize);
}

cusolverStatus_t cusolverDnCpotrfBatched(cusolverDnHandle_t handle, cublasFillMode_t uplo, int n, cuComplex* Aarray[], int lda, int* infoArray, int batchSize)
{
    return potrf_batched(handle, uplo, n, Aarray, lda, infoArray, batchSize);
}
// The solves use the conjugate transpose of the factor, which fits the Hermitian matrices that
// cusolverDnCpotrfBatched factors.
cusolverStatus_t cusolverDnCpotrsBatched(cusolverDnHandle_t handle, cublasFillMode_t uplo, int n, int nrhs, cuComplex* A[], int lda, cuComplex* B[], int ldb,
                                      int* d_info, int batchSize)
{
    return potrs_batched(handle, uplo, n, nrhs, A, lda, B, ldb, d_info, batchSize);
}

cusolverStatus_t cusolverDnZpotrfBatched(cusolverDnHandle_t handle, cublasFillMode_t uplo, int n, cuDoubleComplex* Aarray[], int lda, int* infoArray, int batchSize)
{
    return potrf_batched(handle, uplo, n, Aarray, lda, infoArray, batchSize);
}
cusolverStatus_t cusolverDnZpotrsBatched(cusolverDnHandle_t handle, cublasFillMode_t uplo, int n, int nrhs, cuDoubleComplex* A[], int lda, cuDoubleComplex* B[], int ldb,
                                      int* d_info, int batchSize)
{
    return potrs_batched(handle, uplo, n, nrhs, A, lda, B, ldb, d_info, batchSize);
}

}  // extern "C"

// The complex eigensolvers and SVD.
extern "C" {
cusolverStatus_t cusolverDnCheevd_bufferSize(cusolverDnHandle_t handle, cusolverEigMode_t, cublasFillMode_t, int, const cuComplex*, int, const float*, int* lwork)
{
    return give_one(handle, lwork);
}
// T is deduced from A alone; W is then float, because a Hermitian matrix has real eigenvalues.
cusolverStatus_t cusolverDnCheevd(cusolverDnHandle_t handle, cusolverEigMode_t jobz, cublasFillMode_t uplo, int n, cuComplex* A, int lda, float* W, cuComplex*, int, int* devInfo)
{
    return syevd(handle, jobz, uplo, n, A, lda, W, devInfo);
}
cusolverStatus_t cusolverDnCheevj_bufferSize(cusolverDnHandle_t handle, cusolverEigMode_t, cublasFillMode_t, int, const cuComplex*, int, const float*, int* lwork, syevjInfo_t params)
{
    return syevj_buffer(handle, params, lwork);
}
// Each rotation first removes the phase of the off-diagonal entry, so the vectors are complex
// while the angles stay real.
cusolverStatus_t cusolverDnCheevj(cusolverDnHandle_t handle, cusolverEigMode_t jobz, cublasFillMode_t uplo, int n, cuComplex* A, int lda, float* W, cuComplex*, int, int* info, syevjInfo_t params)
{
    return syevj(handle, jobz, uplo, n, A, lda, W, info, params);
}
cusolverStatus_t cusolverDnCheevjBatched_bufferSize(cusolverDnHandle_t handle, cusolverEigMode_t, cublasFillMode_t, int, const cuComplex*, int, const float*, int* lwork, syevjInfo_t params, int)
{
    return syevj_buffer(handle, params, lwork);
}
// The limit of order 32 and the layout are those of the real batched form; the sort setting is
// honoured here.
cusolverStatus_t cusolverDnCheevjBatched(cusolverDnHandle_t handle, cusolverEigMode_t jobz, cublasFillMode_t uplo, int n, cuComplex* A, int lda, float* W, cuComplex*, int, int* info, syevjInfo_t params, int batchSize)
{
    return syevj_batched(handle, jobz, uplo, n, A, lda, W, info, params, batchSize);
}
cusolverStatus_t cusolverDnCgesvd_bufferSize(cusolverDnHandle_t handle, int, int, int* lwork)
{
    return give_one(handle, lwork);
}
// VT receives the conjugate transpose of V, so A = U S VT holds without a further conjugation. S
// is real.
cusolverStatus_t cusolverDnCgesvd(cusolverDnHandle_t handle, signed char jobu, signed char jobvt, int m, int n, cuComplex* A, int lda, float* S, cuComplex* U, int ldu, cuComplex* VT, int ldvt, cuComplex*, int, float*, int* devInfo)
{
    return gesvd(handle, jobu, jobvt, m, n, A, lda, S, U, ldu, VT, ldvt, devInfo);
}
cusolverStatus_t cusolverDnZheevd_bufferSize(cusolverDnHandle_t handle, cusolverEigMode_t, cublasFillMode_t, int, const cuDoubleComplex*, int, const double*, int* lwork)
{
    return give_one(handle, lwork);
}
cusolverStatus_t cusolverDnZheevd(cusolverDnHandle_t handle, cusolverEigMode_t jobz, cublasFillMode_t uplo, int n, cuDoubleComplex* A, int lda, double* W, cuDoubleComplex*, int, int* devInfo)
{
    return syevd(handle, jobz, uplo, n, A, lda, W, devInfo);
}
cusolverStatus_t cusolverDnZheevj_bufferSize(cusolverDnHandle_t handle, cusolverEigMode_t, cublasFillMode_t, int, const cuDoubleComplex*, int, const double*, int* lwork, syevjInfo_t params)
{
    return syevj_buffer(handle, params, lwork);
}
// Residual and sweep count are recorded in params as for the real types, and are read through the
// same two getters.
cusolverStatus_t cusolverDnZheevj(cusolverDnHandle_t handle, cusolverEigMode_t jobz, cublasFillMode_t uplo, int n, cuDoubleComplex* A, int lda, double* W, cuDoubleComplex*, int, int* info, syevjInfo_t params)
{
    return syevj(handle, jobz, uplo, n, A, lda, W, info, params);
}
cusolverStatus_t cusolverDnZheevjBatched_bufferSize(cusolverDnHandle_t handle, cusolverEigMode_t, cublasFillMode_t, int, const cuDoubleComplex*, int, const double*, int* lwork, syevjInfo_t params, int)
{
    return syevj_buffer(handle, params, lwork);
}
cusolverStatus_t cusolverDnZheevjBatched(cusolverDnHandle_t handle, cusolverEigMode_t jobz, cublasFillMode_t uplo, int n, cuDoubleComplex* A, int lda, double* W, cuDoubleComplex*, int, int* info, syevjInfo_t params, int batchSize)
{
    return syevj_batched(handle, jobz, uplo, n, A, lda, W, info, params, batchSize);
}
cusolverStatus_t cusolverDnZgesvd_bufferSize(cusolverDnHandle_t handle, int, int, int* lwork)
{
    return give_one(handle, lwork);
}
// Complex work is in std::complex<double>, the same precision as the input, so nothing is rounded
// on the way in or out.
cusolverStatus_t cusolverDnZgesvd(cusolverDnHandle_t handle, signed char jobu, signed char jobvt, int m, int n, cuDoubleComplex* A, int lda, double* S, cuDoubleComplex* U, int ldu, cuDoubleComplex* VT, int ldvt, cuDoubleComplex*, int, double*, int* devInfo)
{
    return gesvd(handle, jobu, jobvt, m, n, A, lda, S, U, ldu, VT, ldvt, devInfo);
}

}  // extern "C"
