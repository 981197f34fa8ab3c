// cuSPARSE's generic API on the cpu backend (see cusparse.hpp): descriptors
// are host records of what the caller gave; a product checks them, then
// queues kernels on the handle's stream. Compiled with contraction off, as
// the stand-in's cuBLAS is.
#include <daziduza2_cpu/cusparse.hpp>

#include "dense_kernels.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

// Implements sparse products, triangular solves, format conversions and in-place incomplete LU and
// Cholesky factorisations behind cuSPARSE's C entry points. A computing entry point checks its
// arguments, picks the value type and launches a kernel on the stream held in the handle; the
// kernel works on the caller's arrays. Products and solves recast CSC as the CSR matrix of the
// transpose, so their kernels read only CSR and COO. A solve is refused until its descriptor has
// been analysed. The handle's pointer mode decides whether scalars are read at the call or in the
// kernel.
struct cusparseContext {
    // Null, the default stream, until cusparseSetStream changes it. config_on copies it into each
    // launch, so a change affects later launches only.
    cudaStream_t stream = nullptr;
    // Consulted when a call is made (scalar_of, zero_pivot, numeric_boost), so changing it does
    // not alter work that is already queued.
    cusparsePointerMode_t pointer_mode = CUSPARSE_POINTER_MODE_HOST;
};

// The storage layout. It decides what the descriptor's two index arrays mean, so code that walks
// them has to branch on it or go through view_of first.
enum class sparse_format { csr, csc, coo };

// One record serves all three formats. The pointers are borrowed: destroying the descriptor frees
// this record and leaves the arrays to the caller. They are const so that const and non-const
// creation can share the type, and code that writes through them or hands them out casts const
// away.
struct cusparseSpMatDescr {
    sparse_format format;
    // nnz bounds the loops over COO entries, while CSR loops go by the offsets. The dense to
    // sparse analysis rewrites nnz from inside its kernel, so after that call is launched the
    // field is settled only once the stream has been waited for.
    int64_t rows, cols, nnz;
    // Offsets carry the index base as indices do. Three rows holding 2, 0 and 3 entries give 0, 2,
    // 2, 5 with base zero and 1, 3, 3, 6 with base one; an empty row repeats the offset.
    const void* rows_or_offsets;  // CSR: rows + 1 offsets; CSC: cols + 1 offsets; COO: a row index per entry
    const void* columns;          // CSC: a row index per entry
    const void* values;
    // A COO matrix has one index width: its row array is read with index_type, and creation stores
    // that same type in both fields.
    cusparseIndexType_t offset_type, index_type;
    cusparseIndexBase_t base;
    cudaDataType type;
    // Of the computations only the triangular solves look at fill and diag; the products and
    // conversions use every stored entry whatever these say.
    cusparseFillMode_t fill = CUSPARSE_FILL_MODE_LOWER;
    cusparseDiagType_t diag = CUSPARSE_DIAG_TYPE_NON_UNIT;
};

// Elements are contiguous: the kernels walk a vector with step 1. The storage belongs to the
// caller.
struct cusparseDnVecDescr {
    int64_t size;
    void* values;
    cudaDataType type;
};

// ld is the distance between neighbouring columns in column order and between neighbouring rows in
// row order. With ld 4, element (1, 2) lies at 1 + 2 * 4 = 9 in column order and at 1 * 4 + 2 = 6
// in row order.
struct cusparseDnMatDescr {
    int64_t rows, cols, ld;
    void* values;
    cudaDataType type;
    cusparseOrder_t order;
};

// Holds nothing computed by the analysis, only the fact that it succeeded. The solve works out its
// row grouping and order itself each time it runs.
struct cusparseSpSVDescr {
    bool analysed = false;
};
struct cusparseSpSMDescr {
    bool analysed = false;
};

// The legacy descriptor carries no arrays or sizes. The incomplete factorisations take their index
// base from it and refuse a type other than general.
struct cusparseMatDescr {
    cusparseMatrixType_t type = CUSPARSE_MATRIX_TYPE_GENERAL;
    cusparseFillMode_t fill = CUSPARSE_FILL_MODE_LOWER;
    cusparseDiagType_t diag = CUSPARSE_DIAG_TYPE_NON_UNIT;
    cusparseIndexBase_t base = CUSPARSE_INDEX_BASE_ZERO;
};

// What an incomplete factorisation found: the first zero pivot (from zero,
// -1 for none), written by the analysis and then by the factorisation.
struct incomplete_info {
    // Rewritten by every analysis and factorisation kernel given this record, so it describes the
    // last one to have run and is meaningful to the host only after the stream has been waited
    // for.
    int zero_pivot = -1;
    bool analysed = false;
    // Stored at the call, not by the kernel. The kernels count rows from zero, and the report adds
    // this: row 4 of a base one matrix is reported as 5.
    int base = 0;  // of the matrix last given, for the reported position
};
// Adds no fields. The separate type keeps the two kinds of info handle apart in the C interface,
// while the shared steps accept either through the common base.
struct csric02Info : incomplete_info {};
// The boost settings stay in the record: numeric_boost writes them, and each later factorisation
// given the same record applies them until they are changed.
struct csrilu02Info : incomplete_info {
    // numericBoost: pivots of modulus at most tol become boost (host
    // pointer mode: the values; device mode: their addresses, read by the
    // factorisation).
    bool boost = false;
    // A double for every value type, because it is compared with modulus(), which also returns
    // double.
    double tol = 0;
    // A complex double is wide enough for all four value types; boost_of narrows it, and for a
    // real type takes only the real part.
    double2 boost_value{};
    // When set, these two addresses win over tol and boost_value. They are read while the
    // factorisation runs, so the memory has to stay valid until then.
    const double* device_tol = nullptr;
    const void* device_boost = nullptr;
};

namespace daziduza2_cpu::cusparse_detail {
namespace {

using namespace daziduza2_cpu::dense;

// Widens either index width to long long so that the loops are written once for both. The index
// base is still included; callers subtract it.
inline long long index_at(const void* p, cusparseIndexType_t type, long long i)
{
    return type == CUSPARSE_INDEX_64I ? (long long)static_cast<const int64_t*>(p)[i] : (long long)static_cast<const int32_t*>(p)[i];
}

// A sparse matrix as a kernel reads it: CSR or COO. A CSC matrix is read as
// the CSR matrix of its transpose, with the operation turned to match (and
// its values conjugated for a conjugate transpose).
template <class T>
struct sparse_view {
    // csr or coo, never csc: view_of replaces a CSC matrix by a CSR view with rows and columns
    // exchanged.
    sparse_format format;
    // The dimensions of the view. For a CSC descriptor they are those of the transpose, so a 2 by
    // 3 matrix has rows 3 and cols 2 here.
    long long rows, cols, nnz;
    const void* rows_or_offsets;
    const void* columns;
    const T* values;
    cusparseIndexType_t offset_type, index_type;
    long long base;
    // True only for a CSC matrix under a conjugate transpose. The operation left over for the view
    // is then the plain one, so the conjugation has to happen as the values are read.
    bool conjugated;
    // offset() and row() read the same array: offset() is meaningful for a CSR view, row() for a
    // COO one. Each accessor removes the base, so code beyond this point counts from zero; with
    // base one a stored 3 is read as 2.
    long long offset(long long i) const { return index_at(rows_or_offsets, offset_type, i) - base; }
    long long row(long long k) const { return index_at(rows_or_offsets, index_type, k) - base; }
    long long column(long long k) const { return index_at(columns, index_type, k) - base; }
    T value(long long k) const { return conjugated ? conjugate(values[k]) : values[k]; }
};

// A dense vector, or a column of op(B) or of C.
template <class T>
struct dense_line {
    T* values;
    // Distance in elements between neighbours on the line. It is 1 for a vector or along the
    // storage order of a matrix, and ld when the line runs across the storage order.
    long long step;
    bool conjugated;
    T get(long long i) const { return conjugated ? conjugate(values[i * step]) : values[i * step]; }
    // A reference gives raw storage and cannot conjugate, so lines used as output are always built
    // with conjugated false; only get() applies the flag.
    T& at(long long i) const { return values[i * step]; }
};

// A plain CSR product can be split by rows because each output is made from its own row and
// written once. 10000 rows make three blocks, starting at rows 0, 4096 and 8192.
constexpr long long kRows = 4096;  // rows of a plain CSR product one block makes

// y = alpha op(A) x + beta y over the output rows [first, last): a plain CSR
// product row by row; otherwise every stored entry in order into one sum per
// output.
template <class T>
DAZIDUZA2_FMA_CLONE void product(const sparse_view<T>& a, cusparseOperation_t op, const dense_line<T>& x, const dense_line<T>& y, T alpha, T beta,
                                 long long first, long long last)
{
    // Only this branch honours first and last. The code below it scatters entries over all outputs
    // and ignores the range, so those cases must be given to a single block or to blocks with
    // separate outputs.
    if (op == CUSPARSE_OPERATION_NON_TRANSPOSE && a.format == sparse_format::csr) {
        for (long long i = first; i < last; ++i) {
            T t = zero<T>();
            // With alpha zero neither the stored entries nor x are read, so a NaN or an infinity
            // in them cannot enter the sum, and t stays zero.
            if (!is_zero(alpha))
                for (long long k = a.offset(i); k < a.offset(i + 1); ++k) t = madd(a.value(k), x.get(a.column(k)), t);
            y.at(i) = combine(alpha, t, beta, y.at(i));
        }
        return;
    }
    // Under a transpose, an entry in column c of the view contributes to output c, so the number
    // of outputs is the view's column count.
    const long long outputs = op == CUSPARSE_OPERATION_NON_TRANSPOSE ? a.rows : a.cols;
    // Entries arrive in storage order, not in output order, so the sums are gathered apart from y.
    // That lets beta be applied to y exactly once per output, after all contributions are known.
    std::vector<T> t(static_cast<std::size_t>(outputs), zero<T>());
    if (!is_zero(alpha)) {
        // r and c count from zero in the view. Entry (2, 5) of value v adds v * x[5] to output 2,
        // or v * x[2] to output 5 under a transpose. The conjugate here and the one inside
        // a.value() never meet, as view_of sets the flag only together with the plain operation.
        const auto add = [&](long long r, long long c, T v) {
            if (op == CUSPARSE_OPERATION_NON_TRANSPOSE)
                t[std::size_t(r)] = madd(v, x.get(c), t[std::size_t(r)]);
            else
                t[std::size_t(c)] = madd(op == CUSPARSE_OPERATION_CONJUGATE_TRANSPOSE ? conjugate(v) : v, x.get(r), t[std::size_t(c)]);
        };
        // A CSR view gets this far only when transposed, the plain case having returned above; a
        // COO view comes here for every operation. COO entries may be in any order, and repeated
        // positions add up.
        if (a.format == sparse_format::csr)
            for (long long r = 0; r < a.rows; ++r)
                for (long long k = a.offset(r); k < a.offset(r + 1); ++k) add(r, a.column(k), a.value(k));
        else
            for (long long k = 0; k < a.nnz; ++k) add(a.row(k), a.column(k), a.value(k));
    }
    // Runs over all outputs, so a row or column without a stored entry still gets its beta term.
    for (long long i = 0; i < outputs; ++i) y.at(i) = combine(alpha, t[std::size_t(i)], beta, y.at(i));
}

// One block of a matrix-vector product. For a plain CSR view, block 2 makes the rows from 8192 up
// to at most 12287; for other views spmv_as launches one block, whose range product() ignores.
template <class T>
__global__ void spmv_kernel(sparse_view<T> a, cusparseOperation_t op, dense_line<T> x, dense_line<T> y, scalar<T> alpha, scalar<T> beta)
{
    const long long first = (long long)blockIdx.x * kRows;
    const long long outputs = op == CUSPARSE_OPERATION_NON_TRANSPOSE ? a.rows : a.cols;
    // The last block is usually short, hence the clip to the number of outputs.
    product(a, op, x, y, alpha.get(), beta.get(), first, std::min(outputs, first + kRows));
}

// The columns of C, one a block: column j of op(B) as x, of C as y.
struct dense_view {
    // Untyped, so that one view serves every value type; the kernel casts it to T before indexing.
    void* values;
    long long ld;
    bool row_major;
    // Element (i, j) lies at i * step_down() + j * step_across(). Exchanging the two steps walks
    // the transposed matrix without moving data, which is how op(B) is handled.
    long long step_down() const { return row_major ? ld : 1; }      // to the next row
    long long step_across() const { return row_major ? 1 : ld; }    // to the next column
};

// Block j makes column j of C and writes nothing else. That keeps blocks independent for every
// op_a, since the sums product() gathers for a transposed or COO view are private to the call.
template <class T>
__global__ void spmm_kernel(sparse_view<T> a, cusparseOperation_t op_a, cusparseOperation_t op_b, dense_view b, dense_view c, scalar<T> alpha,
                            scalar<T> beta)
{
    const long long j = blockIdx.x;
    T* bv = static_cast<T*>(b.values);
    // op(B)(k, j): down column j of B, or along row j of B transposed.
    const dense_line<T> x = op_b == CUSPARSE_OPERATION_NON_TRANSPOSE
                                ? dense_line<T>{bv + j * b.step_across(), b.step_down(), false}
                                : dense_line<T>{bv + j * b.step_down(), b.step_across(), op_b == CUSPARSE_OPERATION_CONJUGATE_TRANSPOSE};
    const dense_line<T> y{static_cast<T*>(c.values) + j * c.step_across(), c.step_down(), false};
    // The full output range is passed, because the work is already divided by columns and a column
    // is not split further.
    product(a, op_a, x, y, alpha.get(), beta.get(), 0, op_a == CUSPARSE_OPERATION_NON_TRANSPOSE ? a.rows : a.cols);
}

// These three compare with each allowed enumerator because a C caller can pass an integer outside
// the enumeration.
bool valid_index_type(cusparseIndexType_t t) { return t == CUSPARSE_INDEX_32I || t == CUSPARSE_INDEX_64I; }
// The four types the kernels are instantiated for. Since creation refuses others, the default
// branch of the switches on a value type can stand for CUDA_C_64F.
bool valid_value_type(cudaDataType t) { return t == CUDA_R_32F || t == CUDA_R_64F || t == CUDA_C_32F || t == CUDA_C_64F; }
bool valid_operation(cusparseOperation_t op)
{
    return op == CUSPARSE_OPERATION_NON_TRANSPOSE || op == CUSPARSE_OPERATION_TRANSPOSE || op == CUSPARSE_OPERATION_CONJUGATE_TRANSPOSE;
}

// A matrix and an operation on it as a CSR or COO view and the operation
// on the view that gives the same product.
template <class T>
struct oriented {
    sparse_view<T> view;
    // Belongs to this view alone. The caller's own operation refers to the descriptor, and
    // combining it with the view would be wrong for CSC.
    cusparseOperation_t op;
};
// CSR and COO pass through with the operation unchanged. CSC arrays are taken as they are and
// merely read as CSR with rows and columns exchanged, so no data is moved or copied.
template <class T>
oriented<T> view_of(const cusparseSpMatDescr& m, cusparseOperation_t op)
{
    const long long base = m.base == CUSPARSE_INDEX_BASE_ONE ? 1 : 0;
    const T* values = static_cast<const T*>(m.values);
    if (m.format != sparse_format::csc)
        return {sparse_view<T>{m.format, m.rows, m.cols, m.nnz, m.rows_or_offsets, m.columns, values, m.offset_type, m.index_type, base, false}, op};
    // A = B^T with B the CSR matrix of the same arrays: A x = B^T x,
    // A^T x = B x, A^H x = conj(B) x.
    const sparse_view<T> b{sparse_format::csr, m.cols, m.rows, m.nnz, m.rows_or_offsets, m.columns, values, m.offset_type, m.index_type, base,
                           op == CUSPARSE_OPERATION_CONJUGATE_TRANSPOSE};
    // A conjugate transpose becomes plain too, its conjugation having moved into the view. For a 2
    // by 3 CSC matrix the view is 3 by 2, and A x is the view's transposed product, which has 2
    // outputs, as A x should.
    return {b, op == CUSPARSE_OPERATION_NON_TRANSPOSE ? CUSPARSE_OPERATION_TRANSPOSE : CUSPARSE_OPERATION_NON_TRANSPOSE};
}

// In host mode the value is copied during the call, so the caller may change its variable once the
// call has returned. In device mode only the address is kept, so the value may come from earlier
// work on the stream and the memory must last until the kernel has run.
template <class T>
scalar<T> scalar_of(cusparseHandle_t h, const void* p)
{
    scalar<T> s;
    if (h->pointer_mode == CUSPARSE_POINTER_MODE_DEVICE)
        s.device = static_cast<const T*>(p);
    else
        s.value = *static_cast<const T*>(p);
    return s;
}

// Blocks have a single thread, so a kernel body here is plain serial code and all parallelism
// comes from the number of blocks.
cudaLaunchConfig_t config_on(cusparseHandle_t h, unsigned grid)
{
    cudaLaunchConfig_t c{};
    c.gridDim = dim3(grid);
    c.blockDim = dim3(1);
    c.stream = h->stream;
    return c;
}

// Turns a checked matrix-vector call into a launch. The descriptors are not passed to the kernel;
// it gets the view and the two lines built here.
template <class T>
cusparseStatus_t spmv_as(cusparseHandle_t h, cusparseOperation_t op, const void* alpha, const cusparseSpMatDescr& a, const cusparseDnVecDescr& x,
                         const void* beta, const cusparseDnVecDescr& y)
{
    const oriented<T> o = view_of<T>(a, op);
    // Judged on the view, not on the descriptor: a CSC matrix under a transpose is a plain CSR
    // product as well and is split into blocks.
    const bool plain_csr = o.op == CUSPARSE_OPERATION_NON_TRANSPOSE && o.view.format == sparse_format::csr;
    // Rounds up and gives at least one block: 8193 rows need (8193 + 4095) / 4096 = 3. The other
    // cases stay at one block because they scatter into shared outputs.
    const unsigned grid = plain_csr ? unsigned(std::max<long long>(1, (o.view.rows + kRows - 1) / kRows)) : 1;
    return daziduza2_cpu::launch_kernel(spmv_kernel<T>, config_on(h, grid), o.view, o.op, dense_line<T>{static_cast<T*>(x.values), 1, false},
                                        dense_line<T>{static_cast<T*>(y.values), 1, false}, scalar_of<T>(h, alpha), scalar_of<T>(h, beta)) ==
                   cudaSuccess
               ? CUSPARSE_STATUS_SUCCESS
               : CUSPARSE_STATUS_EXECUTION_FAILED;
}

// Launches one block per column of C, whatever the format and operation of A.
template <class T>
cusparseStatus_t spmm_as(cusparseHandle_t h, cusparseOperation_t op_a, cusparseOperation_t op_b, const void* alpha, const cusparseSpMatDescr& a,
                         const cusparseDnMatDescr& b, const void* beta, const cusparseDnMatDescr& c)
{
    const dense_view bv{b.values, b.ld, b.order == CUSPARSE_ORDER_ROW};
    const dense_view cv{c.values, c.ld, c.order == CUSPARSE_ORDER_ROW};
    // No columns would mean a grid of zero blocks, so the call ends here. Zero rows are handled
    // earlier, in cusparseSpMM.
    if (c.cols == 0) return CUSPARSE_STATUS_SUCCESS;
    const oriented<T> o = view_of<T>(a, op_a);
    return daziduza2_cpu::launch_kernel(spmm_kernel<T>, config_on(h, unsigned(c.cols)), o.view, o.op, op_b, bv, cv, scalar_of<T>(h, alpha),
                                        scalar_of<T>(h, beta)) == cudaSuccess
               ? CUSPARSE_STATUS_SUCCESS
               : CUSPARSE_STATUS_EXECUTION_FAILED;
}

// ld has to span the dimension that is contiguous in memory: a 3 by 5 matrix needs at least 5 in
// row order and 3 in column order. An empty matrix still needs ld of 1 or more.
bool valid_dense(const cusparseDnMatDescr& m)
{
    const long long inner = m.order == CUSPARSE_ORDER_ROW ? m.cols : m.rows;
    return m.rows >= 0 && m.cols >= 0 && m.ld >= std::max<long long>(1, inner);
}

// Shared by the creation functions of all three formats. It judges counts, enumerations and null
// pointers and never reads the arrays, so their contents need not be ready yet. Invalid arguments
// leave *out untouched; a failed allocation stores null there.
cusparseStatus_t make_sparse(cusparseSpMatDescr** out, sparse_format format, int64_t rows, int64_t cols, int64_t nnz, const void* first,
                             const void* columns, const void* values, cusparseIndexType_t offset_type, cusparseIndexType_t index_type,
                             cusparseIndexBase_t base, cudaDataType type)
{
    // Offsets are required as soon as there is one row (CSR) or column (CSC), even without
    // entries, because the loops read them for empty lines too. Index and value arrays may be null
    // while nnz is 0, which lets a descriptor be made before a dense to sparse analysis has found
    // the count.
    if (out == nullptr || rows < 0 || cols < 0 || nnz < 0 || !valid_index_type(offset_type) || !valid_index_type(index_type) ||
        (base != CUSPARSE_INDEX_BASE_ZERO && base != CUSPARSE_INDEX_BASE_ONE) ||
        (format != sparse_format::coo && (format == sparse_format::csr ? rows : cols) > 0 && first == nullptr) ||
        (nnz > 0 && (first == nullptr || columns == nullptr || values == nullptr)))
        return CUSPARSE_STATUS_INVALID_VALUE;
    // Tested after the arguments, so a call that is wrong in both ways reports the invalid value.
    if (!valid_value_type(type)) return CUSPARSE_STATUS_NOT_SUPPORTED;
    *out = new (std::nothrow) cusparseSpMatDescr{format, rows, cols, nnz, first, columns, values, offset_type, index_type, base, type,
                                                 CUSPARSE_FILL_MODE_LOWER, CUSPARSE_DIAG_TYPE_NON_UNIT};
    return *out != nullptr ? CUSPARSE_STATUS_SUCCESS : CUSPARSE_STATUS_ALLOC_FAILED;
}


// The stored entries of a CSR or COO view a row at a time: CSR's rows as
// stored, COO's entries grouped by row by a stable counting sort.
template <class T>
struct row_lists {
    // A reference, so the view has to outlive this object. Both users build it from a parameter of
    // the function they are in.
    const sparse_view<T>& a;
    // Both stay empty for a CSR view, and begin() and end() use that to tell the formats apart.
    // For COO, first has rows + 1 items, so it is never empty, and entries lists the entry numbers
    // grouped by row.
    std::vector<long long> first, entries;
    explicit row_lists(const sparse_view<T>& view) : a(view)
    {
        if (a.format != sparse_format::coo) return;
        first.assign(std::size_t(a.rows + 1), 0);
        // Each count goes one slot above its row, so that the running sum below turns counts into
        // starting places. Row indices 2, 0, 2 in a matrix of 3 rows give 0, 1, 0, 2 and then 0,
        // 1, 1, 3.
        for (long long k = 0; k < a.nnz; ++k) ++first[std::size_t(a.row(k) + 1)];
        for (long long r = 0; r < a.rows; ++r) first[std::size_t(r + 1)] += first[std::size_t(r)];
        entries.resize(std::size_t(a.nnz));
        // One write cursor per row, copied so that first keeps the starts. The final item of first
        // is the total and belongs to no row, so it is left out.
        std::vector<long long> next(first.begin(), first.end() - 1);
        // Going upwards in k keeps entries of one row in their stored order. The row indices 2, 0,
        // 2 give entries 1, 0, 2: row 0 holds entry 1, and row 2 holds entries 0 and 2.
        for (long long k = 0; k < a.nnz; ++k) entries[std::size_t(next[std::size_t(a.row(k))]++)] = k;
    }
    long long begin(long long r) const { return first.empty() ? a.offset(r) : first[std::size_t(r)]; }
    long long end(long long r) const { return first.empty() ? a.offset(r + 1) : first[std::size_t(r + 1)]; }
    // Maps a place in the grouped order to an entry number; for CSR the two are the same. A COO
    // view without entries also takes the first branch, but all its ranges are empty, so nothing
    // asks.
    long long entry(long long p) const { return entries.empty() ? p : entries[std::size_t(p)]; }
};

// Solves op(M) y = alpha x for the triangle `lower` of the square view M
// (see cusparse.hpp): y = alpha x, then substitution.
template <class T>
DAZIDUZA2_FMA_CLONE void triangular_solve(const sparse_view<T>& m, cusparseOperation_t op, bool lower, bool unit, const dense_line<T>& x,
                                          const dense_line<T>& y, T alpha)
{
    const long long n = m.rows;
    // y is filled completely before substitution starts. From here on it holds the right-hand side
    // for unknowns still open and the solution for those already done, and x is not read again.
    for (long long i = 0; i < n; ++i) y.at(i) = mul(alpha, x.get(i));
    const row_lists<T> rows(m);
    // Strictly inside the chosen triangle; the diagonal is handled apart. Entries on the other
    // side are passed over, so a matrix with both triangles stored can be solved with either.
    const auto in_triangle = [lower](long long i, long long j) { return lower ? j < i : j > i; };
    if (op == CUSPARSE_OPERATION_NON_TRANSPOSE) {
        for (long long step = 0; step < n; ++step) {
            // A lower triangle is solved from the first row down and an upper one from the last
            // row up, so that each y.at(j) used below is already final. Lower rows (2, 0) and (1,
            // 4) with right-hand side (6, 11) give 6 / 2 = 3, then (11 - 1 * 3) / 4 = 2.
            const long long i = lower ? step : n - 1 - step;
            // d starts at zero and gathers the diagonal, so it stays zero when the row stores
            // none.
            T t = y.at(i), d = zero<T>();
            for (long long p = rows.begin(i); p < rows.end(i); ++p) {
                const long long k = rows.entry(p), j = m.column(k);
                // The whole row is scanned because entries may be in any order, and a diagonal
                // stored in several parts is summed just as the products would sum it.
                if (j == i)
                    d = sum(d, m.value(k));
                else if (in_triangle(i, j))
                    t = madd(negated(m.value(k)), y.at(j), t);
            }
            // With a unit diagonal the stored diagonal values are ignored, even when present, and
            // nothing is divided.
            y.at(i) = unit ? t : quotient(t, d);
        }
        return;
    }
    // op(M) = M^T or M^H: each solved unknown goes into the rows still open.
    const bool conj = op == CUSPARSE_OPERATION_CONJUGATE_TRANSPOSE;
    // Conjugates on top of m.value(); view_of never asks for both, so a value is conjugated at
    // most once.
    const auto op_value = [&](long long k) { return conj ? conjugate(m.value(k)) : m.value(k); };
    for (long long step = 0; step < n; ++step) {
        // Transposing swaps the triangle, so the order is the reverse of the plain case: a lower
        // matrix is solved from the last unknown to the first.
        const long long i = lower ? n - 1 - step : step;
        if (!unit) {
            // A separate pass over the row, because the unknown must be divided by the complete
            // diagonal before it is used in any other equation.
            T d = zero<T>();
            for (long long p = rows.begin(i); p < rows.end(i); ++p)
                if (m.column(rows.entry(p)) == i) d = sum(d, op_value(rows.entry(p)));
            y.at(i) = quotient(y.at(i), d);
        }
        // Final at this point: every unknown solved earlier has already subtracted its share from
        // it.
        const T yi = y.at(i);
        for (long long p = rows.begin(i); p < rows.end(i); ++p) {
            const long long k = rows.entry(p), j = m.column(k);
            // Row i of M is column i of the transpose, so entry (i, j) multiplies unknown i in
            // equation j, and the solved value is pushed out along the row. With rows (2, 0) and
            // (1, 4) and right-hand side (8, 8), unknown 1 is 8 / 4 = 2, and unknown 0 is (8 - 1 *
            // 2) / 2 = 3.
            if (in_triangle(i, j)) y.at(j) = madd(negated(op_value(k)), yi, y.at(j));
        }
    }
}

// Run as one block, since each unknown may depend on all those solved before it.
template <class T>
__global__ void spsv_kernel(sparse_view<T> m, cusparseOperation_t op, bool lower, bool unit, dense_line<T> x, dense_line<T> y, scalar<T> alpha)
{
    triangular_solve(m, op, lower, unit, x, y, alpha.get());
}

// One column of op(B) and C a block.
template <class T>
__global__ void spsm_kernel(sparse_view<T> m, cusparseOperation_t op, bool lower, bool unit, cusparseOperation_t op_b, dense_view b, dense_view c,
                            scalar<T> alpha)
{
    // Right-hand sides do not depend on each other, so the blocks share only the matrix, which
    // they read. For a COO matrix each block groups the entries by row for itself.
    const long long j = blockIdx.x;
    T* bv = static_cast<T*>(b.values);
    const dense_line<T> x = op_b == CUSPARSE_OPERATION_NON_TRANSPOSE
                                ? dense_line<T>{bv + j * b.step_across(), b.step_down(), false}
                                : dense_line<T>{bv + j * b.step_down(), b.step_across(), op_b == CUSPARSE_OPERATION_CONJUGATE_TRANSPOSE};
    triangular_solve(m, op, lower, unit, x, dense_line<T>{static_cast<T*>(c.values) + j * c.step_across(), c.step_down(), false}, alpha.get());
}

// The triangle and operation a solve of the descriptor's matrix works on,
// on its CSR or COO view: a CSC matrix's transpose holds the other triangle.
template <class T>
struct triangle {
    oriented<T> o;
    // Names the triangle of the view, which for CSC is not the one the caller named.
    bool lower;
};
// The exchange of rows and columns in view_of depends on the format and not on the operation, so
// the flip does as well. Entry (2, 0) of a lower CSC matrix is entry (0, 2) of its view, which
// lies in the upper triangle.
template <class T>
triangle<T> triangle_of(const cusparseSpMatDescr& a, cusparseOperation_t op)
{
    const bool lower = a.fill == CUSPARSE_FILL_MODE_LOWER;
    return {view_of<T>(a, op), a.format == sparse_format::csc ? !lower : lower};
}

template <class T>
cusparseStatus_t spsv_as(cusparseHandle_t h, cusparseOperation_t op, const void* alpha, const cusparseSpMatDescr& a, const cusparseDnVecDescr& x,
                         const cusparseDnVecDescr& y)
{
    const triangle<T> t = triangle_of<T>(a, op);
    // The diagonal type goes through unchanged, as transposing leaves the diagonal where it is.
    return daziduza2_cpu::launch_kernel(spsv_kernel<T>, config_on(h, 1), t.o.view, t.o.op, t.lower, a.diag == CUSPARSE_DIAG_TYPE_UNIT,
                                        dense_line<T>{static_cast<T*>(x.values), 1, false}, dense_line<T>{static_cast<T*>(y.values), 1, false},
                                        scalar_of<T>(h, alpha)) == cudaSuccess
               ? CUSPARSE_STATUS_SUCCESS
               : CUSPARSE_STATUS_EXECUTION_FAILED;
}

// One block for each column of C. cusparseSpSM_solve has already returned for an empty C, so the
// grid is not empty here.
template <class T>
cusparseStatus_t spsm_as(cusparseHandle_t h, cusparseOperation_t op_a, cusparseOperation_t op_b, const void* alpha, const cusparseSpMatDescr& a,
                         const cusparseDnMatDescr& b, const cusparseDnMatDescr& c)
{
    const triangle<T> t = triangle_of<T>(a, op_a);
    const dense_view bv{b.values, b.ld, b.order == CUSPARSE_ORDER_ROW};
    const dense_view cv{c.values, c.ld, c.order == CUSPARSE_ORDER_ROW};
    return daziduza2_cpu::launch_kernel(spsm_kernel<T>, config_on(h, unsigned(c.cols)), t.o.view, t.o.op, t.lower,
                                        a.diag == CUSPARSE_DIAG_TYPE_UNIT, op_b, bv, cv, scalar_of<T>(h, alpha)) == cudaSuccess
               ? CUSPARSE_STATUS_SUCCESS
               : CUSPARSE_STATUS_EXECUTION_FAILED;
}

// Creation sets valid values, but cusparseSpMatSetAttribute stores whatever integer it is given,
// so the solves have to test both fields before reading them.
bool valid_triangle(const cusparseSpMatDescr& m)
{
    return (m.fill == CUSPARSE_FILL_MODE_LOWER || m.fill == CUSPARSE_FILL_MODE_UPPER) &&
           (m.diag == CUSPARSE_DIAG_TYPE_NON_UNIT || m.diag == CUSPARSE_DIAG_TYPE_UNIT);
}

// The bytes of one value of a type the conversions move.
std::size_t value_size(cudaDataType t)
{
    // Accepts more types than valid_value_type, because cusparseCsr2cscEx2 only copies values as
    // bytes and does no arithmetic on them.
    switch (t) {
    case CUDA_R_8I:
    case CUDA_R_8U: return 1;
    case CUDA_R_16F:
    case CUDA_R_16BF: return 2;
    case CUDA_C_16F:
    case CUDA_C_16BF:
    case CUDA_R_32F:
    case CUDA_R_32I: return 4;
    case CUDA_R_64F:
    case CUDA_C_32F: return 8;
    case CUDA_C_64F: return 16;
    // Zero marks a type that cannot be moved; check_csr2csc turns it into a not supported status.
    default: return 0;
    }
}

// CSR to CSC: a counting sort of the entries by column, rows in order, so
// each column's row indices ascend.
struct csr_to_csc_job {
    int m, n, nnz;
    // Values are addressed as bytes: entry k starts at k * size, which makes one kernel do for all
    // value types.
    const unsigned char* csr_values;
    const int *row_offsets, *columns;
    unsigned char* csc_values;
    int *column_offsets, *rows;
    std::size_t size;
    // False for a symbolic conversion. The two value pointers may then be null and are not
    // touched.
    bool copy_values;
    int base;
};
__global__ void csr_to_csc_kernel(csr_to_csc_job j)
{
    std::vector<long long> next(std::size_t(j.n) + 1, 0);
    // The count for column c goes into slot c + 1, so that after the running sum next[c] is where
    // column c starts. Column indices 1, 0, 1 in a matrix of two columns give 0, 1, 2 and then 0,
    // 1, 3.
    for (int k = 0; k < j.nnz; ++k) ++next[std::size_t(j.columns[k] - j.base + 1)];
    for (int c = 0; c < j.n; ++c) next[std::size_t(c + 1)] += next[std::size_t(c)];
    // Has to come before the loop that places the entries, since that loop uses next as write
    // cursors and moves them past their columns. The last offset written is nnz plus the base.
    for (int c = 0; c <= j.n; ++c) j.column_offsets[c] = int(next[std::size_t(c)]) + j.base;
    for (int r = 0; r < j.m; ++r)
        for (int k = j.row_offsets[r] - j.base; k < j.row_offsets[r + 1] - j.base; ++k) {
            // The entry's place in the CSC arrays; the cursor then moves on, so the next entry of
            // this column lands right behind it.
            const long long to = next[std::size_t(j.columns[k] - j.base)]++;
            j.rows[to] = r + j.base;
            if (j.copy_values) std::memcpy(j.csc_values + std::size_t(to) * j.size, j.csr_values + std::size_t(k) * j.size, j.size);
        }
}

// Counts the entries of each row and sums the counts, so the order of the indices does not change
// the result. The offsets fit the entry arrays only if entries are grouped by ascending row. Base
// one indices 1, 1, 3 with m = 3 give the offsets 1, 3, 3, 4.
__global__ void coo_to_csr_kernel(const int* rows, int nnz, int m, int* offsets, int base)
{
    std::vector<int> count(std::size_t(m) + 1, 0);
    for (int k = 0; k < nnz; ++k) ++count[std::size_t(rows[k] - base + 1)];
    // Written even when m is 0, so the offsets array needs at least one item.
    offsets[0] = base;
    for (int r = 0; r < m; ++r) offsets[r + 1] = offsets[r] + count[std::size_t(r + 1)];
}

// Repeats each row's number once for every entry in it. Offsets 1, 3, 3, 4 with base one give 1,
// 1, 3; the empty second row writes nothing.
__global__ void csr_to_coo_kernel(const int* offsets, int m, int* rows, int base)
{
    for (int r = 0; r < m; ++r)
        for (int k = offsets[r] - base; k < offsets[r + 1] - base; ++k) rows[k] = r + base;
}

// Sparse to dense: zeros, then every stored entry added where it belongs
// (entries stored twice add up, as they do in the products).
template <class T>
__global__ void sparse_to_dense_kernel(sparse_view<T> a, bool transposed, dense_view d, long long rows, long long cols)
{
    T* out = static_cast<T*>(d.values);
    // Addresses the dense matrix by row and column in either storage order.
    const auto at = [&](long long i, long long j) -> T& { return out[i * d.step_down() + j * d.step_across()]; };
    // Clearing comes first because entries are added below. Only the rows by cols elements are
    // cleared; padding up to ld keeps its contents.
    for (long long j = 0; j < cols; ++j)
        for (long long i = 0; i < rows; ++i) at(i, j) = zero<T>();
    const row_lists<T> lists(a);
    for (long long r = 0; r < a.rows; ++r)
        for (long long p = lists.begin(r); p < lists.end(r); ++p) {
            const long long k = lists.entry(p), c = a.column(k);
            // For a CSC matrix the view is the transpose, so its row r is column r of the dense
            // matrix.
            T& e = transposed ? at(c, r) : at(r, c);
            // Reads the raw value: the view was made for the plain operation, so its conjugated
            // flag is false.
            e = sum(e, a.values[k]);
        }
}

// Dense to sparse: the nonzero entries (NaN included), row by row for CSR
// and COO, column by column for CSC. The analysis writes the offsets and
// counts them; the conversion writes indices and values, at most the
// descriptor's count.
template <class T>
__global__ void dense_to_sparse_kernel(dense_view d, long long rows, long long cols, host_record<cusparseSpMatDescr> m, bool analysis)
{
    const T* in = static_cast<const T*>(d.values);
    const bool by_column = m->format == sparse_format::csc;
    // A line is what one offset describes: a column for CSC, otherwise a row. Walking whole lines
    // in order gives the entries in the order the format stores them.
    const long long lines = by_column ? cols : rows, length = by_column ? rows : cols;
    const long long base = m->base == CUSPARSE_INDEX_BASE_ONE ? 1 : 0;
    // Writes an index in the width the descriptor names. The descriptor keeps its pointers const,
    // and here they are outputs, hence the casts.
    const auto put = [](const void* p, cusparseIndexType_t type, long long i, long long v) {
        if (type == CUSPARSE_INDEX_64I)
            static_cast<int64_t*>(const_cast<void*>(p))[i] = v;
        else
            static_cast<int32_t*>(const_cast<void*>(p))[i] = int32_t(v);
    };
    // Both passes count nonzeros in the same order, so entry k of the conversion belongs to the
    // line whose offsets from the analysis enclose k. This holds as long as the dense values do
    // not change between the two.
    long long count = 0;
    for (long long line = 0; line < lines; ++line) {
        // Written before the line is scanned, when count covers exactly the earlier lines. Lines
        // with 2, 0 and 1 nonzeros get the offsets 0, 2 and 2 with base zero, and the closing
        // offset 3 follows after the loop.
        if (analysis && m->format != sparse_format::coo) put(m->rows_or_offsets, m->offset_type, line, count + base);
        for (long long e = 0; e < length; ++e) {
            const long long i = by_column ? e : line, j = by_column ? line : e;
            const T v = in[i * d.step_down() + j * d.step_across()];
            if (is_zero(v)) continue;
            // nnz is taken as the room in the arrays. Nonzeros beyond it are counted but not
            // stored, so the conversion does not write past that many entries.
            if (!analysis && count < m->nnz) {
                // COO has no offsets, so each entry records its row as well; this array then uses
                // the index type.
                if (m->format == sparse_format::coo) put(m->rows_or_offsets, m->index_type, count, i + base);
                // For CSC the array called columns holds row indices, which is why i is written in
                // that case.
                put(m->columns, m->index_type, count, (by_column ? i : j) + base);
                static_cast<T*>(const_cast<void*>(m->values))[count] = v;
            }
            ++count;
        }
    }
    if (analysis) {
        if (m->format != sparse_format::coo) put(m->rows_or_offsets, m->offset_type, lines, count + base);
        // The kernel itself changes the caller's descriptor, which is why
        // cusparseDenseToSparse_analysis waits for the stream before returning.
        m->nnz = count;
    }
}

// The diagonal's place in each row of a CSR matrix (-1: not stored).
std::vector<long long> diagonal_places(const int* offsets, const int* columns, int m, int base)
{
    // Places count from zero in the entry arrays. If a row stored its diagonal more than once, the
    // last one found would be kept.
    std::vector<long long> place(std::size_t(m), -1);
    for (int i = 0; i < m; ++i)
        for (int k = offsets[i] - base; k < offsets[i + 1] - base; ++k)
            if (columns[k] - base == i) place[std::size_t(i)] = k;
    return place;
}

// All four return double, so the comparison with the boost tolerance has the same precision for
// every value type. hypot avoids the overflow that squaring large parts could cause.
inline double modulus(float v) { return std::fabs(v); }
inline double modulus(double v) { return std::fabs(v); }
inline double modulus(float2 v) { return std::hypot(double(v.x), double(v.y)); }
inline double modulus(double2 v) { return std::hypot(v.x, v.y); }

// Fetches the replacement for a small pivot as a T. A device address is cast to T directly, so the
// numericBoost call and the factorisation must be for the same value type.
template <class T>
T boost_of(const csrilu02Info& info)
{
    if (info.device_boost != nullptr) return *static_cast<const T*>(info.device_boost);
    if constexpr (is_complex<T>)
        return complex_of<T>(real_t<T>(info.boost_value.x), real_t<T>(info.boost_value.y));
    else
        return T(info.boost_value.x);
}

// ILU(0) in place (see cusparse.hpp).
template <class T>
DAZIDUZA2_FMA_CLONE void incomplete_lu(T* a, const int* offsets, const int* columns, int m, int base, csrilu02Info* info)
{
    const std::vector<long long> diagonal = diagonal_places(offsets, columns, m, base);
    // For the row being worked on, place maps a column to its entry, and holds -1 for columns not
    // stored in that row. It is filled and undone row by row, so the cost follows the row's length
    // and not m.
    std::vector<long long> place(std::size_t(m), -1);
    const bool boost = info->boost;
    // Read once as the kernel starts; in device mode this is the moment the caller's tolerance is
    // fetched.
    const double tol = info->device_tol != nullptr ? *info->device_tol : info->tol;
    int zero_pivot = -1;
    for (int i = 0; i < m; ++i) {
        const long long row_begin = offsets[i] - base, row_end = offsets[i + 1] - base;
        for (long long p = row_begin; p < row_end; ++p) place[std::size_t(columns[p] - base)] = p;
        for (long long p = row_begin; p < row_end; ++p) {
            const int k = columns[p] - base;
            // Stops at the first column on or to the right of the diagonal, so column indices must
            // ascend within a row. The inner loop from d + 1 depends on the same order.
            if (k >= i) break;
            const long long d = diagonal[std::size_t(k)];
            // A missing or zero pivot in row k leaves this entry undivided and subtracts nothing,
            // so the factorisation carries on. Row k was already noted as a zero pivot when it was
            // finished.
            if (d < 0 || is_zero(a[d])) continue;
            // Row k lies above row i and is finished, so a[d] is its final pivot, and a[p] becomes
            // the multiplier that stays stored as the L entry.
            a[p] = quotient(a[p], a[d]);
            for (long long q = d + 1; q < offsets[k + 1] - base; ++q) {
                const long long to = place[std::size_t(columns[q] - base)];
                // An update that falls on a position not stored in row i is dropped, which keeps
                // the pattern unchanged. For rows (4, 2) and (2, 5) the multiplier is 2 / 4 = 0.5
                // and the second pivot becomes 5 - 0.5 * 2 = 4.
                if (to >= 0) a[to] = madd(negated(a[p]), a[q], a[to]);
            }
        }
        // Only the columns this row set are reset, which restores the all -1 state the next row
        // relies on.
        for (long long p = row_begin; p < row_end; ++p) place[std::size_t(columns[p] - base)] = -1;
        const long long d = diagonal[std::size_t(i)];
        // Done once row i is fully eliminated and before the zero test, so a boosted pivot is
        // reported as zero only if the boost value is zero itself.
        if (d >= 0 && boost && modulus(a[d]) <= tol) a[d] = boost_of<T>(*info);
        // Keeps the first such row, counted from zero; later ones do not replace it.
        if ((d < 0 || is_zero(a[d])) && zero_pivot < 0) zero_pivot = i;
    }
    // Replaces what the analysis found. A diagonal that is not stored counts here as well, so it
    // is still reported.
    info->zero_pivot = zero_pivot;
}

// The sum of |v|^2 as fma steps: real part, then imaginary part.
template <class T>
real_t<T> minus_square(T v, real_t<T> t)
{
    // Returns t minus |v|^2, taking one part at a time. For v = 3 + 4i and t = 30 the steps are 30
    // - 9 = 21 and 21 - 16 = 5. Each fma rounds once, so the order of the parts is part of the
    // result.
    const real_t<T> re = real_part(v);
    t = std::fma(-re, re, t);
    if constexpr (is_complex<T>) t = std::fma(-imag_part(v), imag_part(v), t);
    return t;
}

// IC(0) of the lower triangle in place (see cusparse.hpp).
template <class T>
DAZIDUZA2_FMA_CLONE void incomplete_cholesky(T* a, const int* offsets, const int* columns, int m, int base, incomplete_info* info)
{
    const std::vector<long long> diagonal = diagonal_places(offsets, columns, m, base);
    // As in the LU factorisation, this finds row i's entry for a given column and holds -1 for
    // columns that are not stored.
    std::vector<long long> place(std::size_t(m), -1);
    int zero_pivot = -1;
    for (int i = 0; i < m; ++i) {
        const long long row_begin = offsets[i] - base, row_end = offsets[i + 1] - base;
        for (long long p = row_begin; p < row_end; ++p) place[std::size_t(columns[p] - base)] = p;
        for (long long p = row_begin; p < row_end; ++p) {
            const int k = columns[p] - base;
            // Entries to the right of the diagonal are neither used nor changed, so a stored upper
            // triangle keeps its input values. Columns must ascend within each row for this stop
            // to be right.
            if (k >= i) break;
            T t = a[p];
            // Walks row k left of its diagonal and takes the columns that row i stores too; the
            // rest would multiply an absent entry and are skipped. The entries of row i used here
            // are final, because p moves from left to right.
            for (long long q = offsets[k] - base; q < offsets[k + 1] - base && columns[q] - base < k; ++q) {
                const long long mine = place[std::size_t(columns[q] - base)];
                if (mine >= 0) t = madd(negated(a[mine]), conjugate(a[q]), t);
            }
            const long long d = diagonal[std::size_t(k)];
            // Divides by the finished diagonal of row k. If that is missing or zero the entry
            // keeps the reduced value undivided.
            a[p] = d < 0 || is_zero(a[d]) ? t : quotient(t, a[d]);
        }
        const long long d = diagonal[std::size_t(i)];
        if (d >= 0) {
            // Only the real part of the stored diagonal counts, as the diagonal of a Hermitian
            // matrix is real. For rows (4, 2) and (2, 5) the entries become sqrt(4) = 2, 2 / 2 = 1
            // and sqrt(5 - 1) = 2.
            real_t<T> t = real_part(a[d]);
            for (long long p = row_begin; p < row_end && columns[p] - base < i; ++p) t = minus_square(a[p], t);
            // Written as a negation so that a NaN is caught along with zero and negative values.
            if (!(t > 0) && zero_pivot < 0) zero_pivot = i;
            // The root is stored even when the pivot was bad: zero stays zero, and a negative t
            // gives NaN, which later rows that use it carry on.
            a[d] = from_real<T>(std::sqrt(t));
        } else if (zero_pivot < 0) {
            zero_pivot = i;
        }
        for (long long p = row_begin; p < row_end; ++p) place[std::size_t(columns[p] - base)] = -1;
    }
    info->zero_pivot = zero_pivot;
}

template <class T>
__global__ void incomplete_lu_kernel(T* a, const int* offsets, const int* columns, int m, int base, host_record<csrilu02Info> info)
{
    incomplete_lu(a, offsets, columns, m, base, info.record);
}
template <class T>
__global__ void incomplete_cholesky_kernel(T* a, const int* offsets, const int* columns, int m, int base, host_record<csric02Info> info)
{
    incomplete_cholesky(a, offsets, columns, m, base, info.record);
}
// The analysis: the first row whose diagonal is not stored.
__global__ void structural_pivot_kernel(const int* offsets, const int* columns, int m, int base, host_record<incomplete_info> info)
{
    const std::vector<long long> place = diagonal_places(offsets, columns, m, base);
    // The search ends at m when every row stores its diagonal, and the next line turns that into
    // -1. Only the pattern is examined, so a diagonal that is stored with the value zero is not
    // noticed here.
    info->zero_pivot = int(std::find(place.begin(), place.end(), -1) - place.begin());
    if (info->zero_pivot == m) info->zero_pivot = -1;
}
// Queued behind the factorisation on the same stream, so it reads the result that factorisation
// leaves. The base was fixed at the call.
__global__ void zero_pivot_kernel(host_record<incomplete_info> info, int* position, int base)
{
    *position = info->zero_pivot < 0 ? -1 : info->zero_pivot + base;
}

// Covers only the launch. Numerical outcomes such as a zero pivot are reported through the info
// record.
cusparseStatus_t launched(cudaError_t e) { return e == cudaSuccess ? CUSPARSE_STATUS_SUCCESS : CUSPARSE_STATUS_EXECUTION_FAILED; }

// The plain operation is requested only to get the view. For CSC that view is the transpose, and
// the kernel learns this from the transposed flag instead of from the view's operation.
template <class T>
cusparseStatus_t sparse_to_dense_as(cusparseHandle_t h, const cusparseSpMatDescr& a, const cusparseDnMatDescr& d)
{
    const oriented<T> o = view_of<T>(a, CUSPARSE_OPERATION_NON_TRANSPOSE);
    return launched(daziduza2_cpu::launch_kernel(sparse_to_dense_kernel<T>, config_on(h, 1), o.view, a.format == sparse_format::csc,
                                                 dense_view{d.values, d.ld, d.order == CUSPARSE_ORDER_ROW}, (long long)d.rows, (long long)d.cols));
}

// The kernel works through the descriptor itself, not on a view made at the call, because it has
// to write the count back. The descriptor must therefore exist until the kernel has run.
template <class T>
cusparseStatus_t dense_to_sparse_as(cusparseHandle_t h, const cusparseDnMatDescr& d, cusparseSpMatDescr* m, bool analysis)
{
    return launched(daziduza2_cpu::launch_kernel(dense_to_sparse_kernel<T>, config_on(h, 1), dense_view{d.values, d.ld, d.order == CUSPARSE_ORDER_ROW},
                                                 (long long)d.rows, (long long)d.cols, host_record<cusparseSpMatDescr>{m}, analysis));
}

// Picks the value type for both passes; analysis selects counting or converting.
cusparseStatus_t dense_to_sparse(cusparseHandle_t h, const cusparseDnMatDescr& d, cusparseSpMatDescr* m, bool analysis)
{
    switch (d.type) {
    case CUDA_R_32F: return dense_to_sparse_as<float>(h, d, m, analysis);
    case CUDA_R_64F: return dense_to_sparse_as<double>(h, d, m, analysis);
    case CUDA_C_32F: return dense_to_sparse_as<float2>(h, d, m, analysis);
    default: return dense_to_sparse_as<double2>(h, d, m, analysis);
    }
}

}  // namespace
}  // namespace daziduza2_cpu::cusparse_detail

using namespace daziduza2_cpu::cusparse_detail;

extern "C" {

cusparseStatus_t cusparseCreate(cusparseHandle_t* handle)
{
    if (handle == nullptr) return CUSPARSE_STATUS_INVALID_VALUE;
    int count = 0;
    // Without a device there is nothing to launch on, so no handle is made.
    if (cudaGetDeviceCount(&count) != cudaSuccess || count == 0) return CUSPARSE_STATUS_NOT_INITIALIZED;
    *handle = new (std::nothrow) cusparseContext;
    return *handle != nullptr ? CUSPARSE_STATUS_SUCCESS : CUSPARSE_STATUS_ALLOC_FAILED;
}

// Waits for the handle's work.
cusparseStatus_t cusparseDestroy(cusparseHandle_t handle)
{
    if (handle == nullptr) return CUSPARSE_STATUS_NOT_INITIALIZED;
    // Waits only for the stream set at this moment; work launched on a stream that was set earlier
    // is not covered.
    cudaStreamSynchronize(handle->stream);
    delete handle;
    return CUSPARSE_STATUS_SUCCESS;
}

// Does not wait, and does not order work on the old stream against work on the new one. A caller
// whose next call needs earlier results has to synchronise by itself.
cusparseStatus_t cusparseSetStream(cusparseHandle_t handle, cudaStream_t streamId)
{
    if (handle == nullptr) return CUSPARSE_STATUS_NOT_INITIALIZED;
    handle->stream = streamId;
    return CUSPARSE_STATUS_SUCCESS;
}

cusparseStatus_t cusparseGetStream(cusparseHandle_t handle, cudaStream_t* streamId)
{
    if (handle == nullptr) return CUSPARSE_STATUS_NOT_INITIALIZED;
    if (streamId == nullptr) return CUSPARSE_STATUS_INVALID_VALUE;
    *streamId = handle->stream;
    return CUSPARSE_STATUS_SUCCESS;
}

// Applies to the scalars alpha and beta, the boost settings and the zero pivot position of the
// calls made after it.
cusparseStatus_t cusparseSetPointerMode(cusparseHandle_t handle, cusparsePointerMode_t mode)
{
    if (handle == nullptr) return CUSPARSE_STATUS_NOT_INITIALIZED;
    if (mode != CUSPARSE_POINTER_MODE_HOST && mode != CUSPARSE_POINTER_MODE_DEVICE) return CUSPARSE_STATUS_INVALID_VALUE;
    handle->pointer_mode = mode;
    return CUSPARSE_STATUS_SUCCESS;
}

cusparseStatus_t cusparseGetPointerMode(cusparseHandle_t handle, cusparsePointerMode_t* mode)
{
    if (handle == nullptr) return CUSPARSE_STATUS_NOT_INITIALIZED;
    if (mode == nullptr) return CUSPARSE_STATUS_INVALID_VALUE;
    *mode = handle->pointer_mode;
    return CUSPARSE_STATUS_SUCCESS;
}

cusparseStatus_t cusparseGetVersion(cusparseHandle_t handle, int* version)
{
    if (handle == nullptr) return CUSPARSE_STATUS_NOT_INITIALIZED;
    if (version == nullptr) return CUSPARSE_STATUS_INVALID_VALUE;
    *version = CUSPARSE_VERSION;
    return CUSPARSE_STATUS_SUCCESS;
}

cusparseStatus_t cusparseGetProperty(libraryPropertyType type, int* value)
{
    if (value == nullptr) return CUSPARSE_STATUS_INVALID_VALUE;
    switch (type) {
    case MAJOR_VERSION: *value = CUSPARSE_VER_MAJOR; return CUSPARSE_STATUS_SUCCESS;
    case MINOR_VERSION: *value = CUSPARSE_VER_MINOR; return CUSPARSE_STATUS_SUCCESS;
    case PATCH_LEVEL: *value = CUSPARSE_VER_PATCH; return CUSPARSE_STATUS_SUCCESS;
    }
    // Reached for a property outside the three handled above; *value is then left unchanged.
    return CUSPARSE_STATUS_INVALID_VALUE;
}

const char* cusparseGetErrorName(cusparseStatus_t status)
{
    switch (status) {
    case CUSPARSE_STATUS_SUCCESS: return "CUSPARSE_STATUS_SUCCESS";
    case CUSPARSE_STATUS_NOT_INITIALIZED: return "CUSPARSE_STATUS_NOT_INITIALIZED";
    case CUSPARSE_STATUS_ALLOC_FAILED: return "CUSPARSE_STATUS_ALLOC_FAILED";
    case CUSPARSE_STATUS_INVALID_VALUE: return "CUSPARSE_STATUS_INVALID_VALUE";
    case CUSPARSE_STATUS_ARCH_MISMATCH: return "CUSPARSE_STATUS_ARCH_MISMATCH";
    case CUSPARSE_STATUS_MAPPING_ERROR: return "CUSPARSE_STATUS_MAPPING_ERROR";
    case CUSPARSE_STATUS_EXECUTION_FAILED: return "CUSPARSE_STATUS_EXECUTION_FAILED";
    case CUSPARSE_STATUS_INTERNAL_ERROR: return "CUSPARSE_STATUS_INTERNAL_ERROR";
    case CUSPARSE_STATUS_MATRIX_TYPE_NOT_SUPPORTED: return "CUSPARSE_STATUS_MATRIX_TYPE_NOT_SUPPORTED";
    case CUSPARSE_STATUS_ZERO_PIVOT: return "CUSPARSE_STATUS_ZERO_PIVOT";
    case CUSPARSE_STATUS_NOT_SUPPORTED: return "CUSPARSE_STATUS_NOT_SUPPORTED";
    case CUSPARSE_STATUS_INSUFFICIENT_RESOURCES: return "CUSPARSE_STATUS_INSUFFICIENT_RESOURCES";
    }
    // An unknown status gets a text instead of null, so the result can be printed as it is. The
    // returned strings are literals and must not be freed.
    return "unrecognized error code";
}

const char* cusparseGetErrorString(cusparseStatus_t status)
{
    switch (status) {
    case CUSPARSE_STATUS_SUCCESS: return "success";
    case CUSPARSE_STATUS_NOT_INITIALIZED: return "initialization error";
    case CUSPARSE_STATUS_ALLOC_FAILED: return "out of memory";
    case CUSPARSE_STATUS_INVALID_VALUE: return "invalid value";
    case CUSPARSE_STATUS_ARCH_MISMATCH: return "architecture mismatch";
    case CUSPARSE_STATUS_MAPPING_ERROR: return "texture memory mapping error";
    case CUSPARSE_STATUS_EXECUTION_FAILED: return "kernel launch failure";
    case CUSPARSE_STATUS_INTERNAL_ERROR: return "internal error";
    case CUSPARSE_STATUS_MATRIX_TYPE_NOT_SUPPORTED: return "matrix type not supported";
    case CUSPARSE_STATUS_ZERO_PIVOT: return "zero pivot";
    case CUSPARSE_STATUS_NOT_SUPPORTED: return "operation not supported";
    case CUSPARSE_STATUS_INSUFFICIENT_RESOURCES: return "insufficient resources";
    }
    return "unrecognized error code";
}

cusparseStatus_t cusparseCreateCsr(cusparseSpMatDescr_t* spMatDescr, int64_t rows, int64_t cols, int64_t nnz, void* csrRowOffsets, void* csrColInd,
                                   void* csrValues, cusparseIndexType_t csrRowOffsetsType, cusparseIndexType_t csrColIndType,
                                   cusparseIndexBase_t idxBase, cudaDataType valueType)
{
    return make_sparse(spMatDescr, sparse_format::csr, rows, cols, nnz, csrRowOffsets, csrColInd, csrValues, csrRowOffsetsType, csrColIndType,
                       idxBase, valueType);
}
cusparseStatus_t cusparseCreateConstCsr(cusparseConstSpMatDescr_t* spMatDescr, int64_t rows, int64_t cols, int64_t nnz, const void* csrRowOffsets,
                                        const void* csrColInd, const void* csrValues, cusparseIndexType_t csrRowOffsetsType,
                                        cusparseIndexType_t csrColIndType, cusparseIndexBase_t idxBase, cudaDataType valueType)
{
    // make_sparse needs a pointer to a non-const handle, so a local one is filled first. The
    // caller's handle is written only on success, whereas the non-const creation stores null after
    // a failed allocation.
    cusparseSpMatDescr* m = nullptr;
    const cusparseStatus_t s = make_sparse(&m, sparse_format::csr, rows, cols, nnz, csrRowOffsets, csrColInd, csrValues, csrRowOffsetsType,
                                           csrColIndType, idxBase, valueType);
    if (s == CUSPARSE_STATUS_SUCCESS) *spMatDescr = m;
    return s;
}
// One index type describes both index arrays, so it is passed as the offset type and as the index
// type.
cusparseStatus_t cusparseCreateCoo(cusparseSpMatDescr_t* spMatDescr, int64_t rows, int64_t cols, int64_t nnz, void* cooRowInd, void* cooColInd,
                                   void* cooValues, cusparseIndexType_t cooIdxType, cusparseIndexBase_t idxBase, cudaDataType valueType)
{
    return make_sparse(spMatDescr, sparse_format::coo, rows, cols, nnz, cooRowInd, cooColInd, cooValues, cooIdxType, cooIdxType, idxBase,
                       valueType);
}
cusparseStatus_t cusparseCreateConstCoo(cusparseConstSpMatDescr_t* spMatDescr, int64_t rows, int64_t cols, int64_t nnz, const void* cooRowInd,
                                        const void* cooColInd, const void* cooValues, cusparseIndexType_t cooIdxType, cusparseIndexBase_t idxBase,
                                        cudaDataType valueType)
{
    cusparseSpMatDescr* m = nullptr;
    const cusparseStatus_t s =
        make_sparse(&m, sparse_format::coo, rows, cols, nnz, cooRowInd, cooColInd, cooValues, cooIdxType, cooIdxType, idxBase, valueType);
    if (s == CUSPARSE_STATUS_SUCCESS) *spMatDescr = m;
    return s;
}
// A null descriptor is accepted. Products and solves give their kernels a view built at the call,
// but the dense to sparse conversion's kernel uses the descriptor itself and has to finish before
// this is called.
cusparseStatus_t cusparseDestroySpMat(cusparseConstSpMatDescr_t spMatDescr)
{
    delete spMatDescr;
    return CUSPARSE_STATUS_SUCCESS;
}
// After a dense to sparse analysis nnz is the number of nonzeros found, which is how the caller
// learns the size of the arrays to provide.
cusparseStatus_t cusparseSpMatGetSize(cusparseConstSpMatDescr_t spMatDescr, int64_t* rows, int64_t* cols, int64_t* nnz)
{
    if (spMatDescr == nullptr || rows == nullptr || cols == nullptr || nnz == nullptr) return CUSPARSE_STATUS_INVALID_VALUE;
    *rows = spMatDescr->rows, *cols = spMatDescr->cols, *nnz = spMatDescr->nnz;
    return CUSPARSE_STATUS_SUCCESS;
}

// A vector of size 0 may have null values. The order of the tests decides the status: invalid
// arguments come before an unsupported type.
cusparseStatus_t cusparseCreateDnVec(cusparseDnVecDescr_t* dnVecDescr, int64_t size, void* values, cudaDataType valueType)
{
    if (dnVecDescr == nullptr || size < 0 || (size > 0 && values == nullptr)) return CUSPARSE_STATUS_INVALID_VALUE;
    if (!valid_value_type(valueType)) return CUSPARSE_STATUS_NOT_SUPPORTED;
    *dnVecDescr = new (std::nothrow) cusparseDnVecDescr{size, values, valueType};
    return *dnVecDescr != nullptr ? CUSPARSE_STATUS_SUCCESS : CUSPARSE_STATUS_ALLOC_FAILED;
}
cusparseStatus_t cusparseCreateConstDnVec(cusparseConstDnVecDescr_t* dnVecDescr, int64_t size, const void* values, cudaDataType valueType)
{
    // The const is cast away only to share the record type; the const handle type restores it, and
    // products and solves take such a handle only for their input.
    cusparseDnVecDescr* v = nullptr;
    const cusparseStatus_t s = cusparseCreateDnVec(&v, size, const_cast<void*>(values), valueType);
    if (s == CUSPARSE_STATUS_SUCCESS) *dnVecDescr = v;
    return s;
}
cusparseStatus_t cusparseDestroyDnVec(cusparseConstDnVecDescr_t dnVecDescr)
{
    delete dnVecDescr;
    return CUSPARSE_STATUS_SUCCESS;
}
cusparseStatus_t cusparseDnVecGetValues(cusparseDnVecDescr_t dnVecDescr, void** values)
{
    if (dnVecDescr == nullptr || values == nullptr) return CUSPARSE_STATUS_INVALID_VALUE;
    *values = dnVecDescr->values;
    return CUSPARSE_STATUS_SUCCESS;
}
// Size and type stay as created, so the new array must suit both. Work already launched keeps the
// address it was given.
cusparseStatus_t cusparseDnVecSetValues(cusparseDnVecDescr_t dnVecDescr, void* values)
{
    if (dnVecDescr == nullptr || (values == nullptr && dnVecDescr->size > 0)) return CUSPARSE_STATUS_INVALID_VALUE;
    dnVecDescr->values = values;
    return CUSPARSE_STATUS_SUCCESS;
}

cusparseStatus_t cusparseCreateDnMat(cusparseDnMatDescr_t* dnMatDescr, int64_t rows, int64_t cols, int64_t ld, void* values, cudaDataType valueType,
                                     cusparseOrder_t order)
{
    if (dnMatDescr == nullptr || (order != CUSPARSE_ORDER_COL && order != CUSPARSE_ORDER_ROW)) return CUSPARSE_STATUS_INVALID_VALUE;
    // Built on the stack first, so that valid_dense can judge it before anything is allocated.
    const cusparseDnMatDescr m{rows, cols, ld, values, valueType, order};
    // With no rows or no columns there are no elements, and values may be null.
    if (!valid_dense(m) || (rows > 0 && cols > 0 && values == nullptr)) return CUSPARSE_STATUS_INVALID_VALUE;
    if (!valid_value_type(valueType)) return CUSPARSE_STATUS_NOT_SUPPORTED;
    *dnMatDescr = new (std::nothrow) cusparseDnMatDescr(m);
    return *dnMatDescr != nullptr ? CUSPARSE_STATUS_SUCCESS : CUSPARSE_STATUS_ALLOC_FAILED;
}
cusparseStatus_t cusparseCreateConstDnMat(cusparseConstDnMatDescr_t* dnMatDescr, int64_t rows, int64_t cols, int64_t ld, const void* values,
                                          cudaDataType valueType, cusparseOrder_t order)
{
    cusparseDnMatDescr* m = nullptr;
    const cusparseStatus_t s = cusparseCreateDnMat(&m, rows, cols, ld, const_cast<void*>(values), valueType, order);
    if (s == CUSPARSE_STATUS_SUCCESS) *dnMatDescr = m;
    return s;
}
cusparseStatus_t cusparseDestroyDnMat(cusparseConstDnMatDescr_t dnMatDescr)
{
    delete dnMatDescr;
    return CUSPARSE_STATUS_SUCCESS;
}

// The shapes and types a product takes: op(A) of A's shape against x and y
// (or op(B) and C), every value of the compute type.
static cusparseStatus_t check_spmv(cusparseHandle_t handle, cusparseOperation_t opA, const void* alpha, cusparseConstSpMatDescr_t matA,
                                   cusparseConstDnVecDescr_t vecX, const void* beta, cusparseDnVecDescr_t vecY, cudaDataType computeType)
{
    // The handle is tested before everything else, so a null handle gives the same status whatever
    // the other arguments are.
    if (handle == nullptr) return CUSPARSE_STATUS_NOT_INITIALIZED;
    if (!valid_operation(opA) || alpha == nullptr || beta == nullptr || matA == nullptr || vecX == nullptr || vecY == nullptr)
        return CUSPARSE_STATUS_INVALID_VALUE;
    const bool plain = opA == CUSPARSE_OPERATION_NON_TRANSPOSE;
    // For a 2 by 3 matrix the plain product takes x of size 3 and gives y of size 2; either
    // transpose exchanges the two.
    if (vecX->size != (plain ? matA->cols : matA->rows) || vecY->size != (plain ? matA->rows : matA->cols)) return CUSPARSE_STATUS_INVALID_VALUE;
    // Matrix, vectors and computation must share one value type; mixed precision is not supported.
    if (matA->type != computeType || vecX->type != computeType || vecY->type != computeType) return CUSPARSE_STATUS_NOT_SUPPORTED;
    return CUSPARSE_STATUS_SUCCESS;
}

// The product keeps its sums in memory of its own, so no buffer is needed and the one given to
// cusparseSpMV is not read. The same checks run here as there, and the size is written only when
// they pass.
cusparseStatus_t cusparseSpMV_bufferSize(cusparseHandle_t handle, cusparseOperation_t opA, const void* alpha, cusparseConstSpMatDescr_t matA,
                                         cusparseConstDnVecDescr_t vecX, const void* beta, cusparseDnVecDescr_t vecY, cudaDataType computeType,
                                         cusparseSpMVAlg_t, std::size_t* bufferSize)
{
    if (bufferSize == nullptr) return CUSPARSE_STATUS_INVALID_VALUE;
    const cusparseStatus_t s = check_spmv(handle, opA, alpha, matA, vecX, beta, vecY, computeType);
    if (s == CUSPARSE_STATUS_SUCCESS) *bufferSize = 0;
    return s;
}

cusparseStatus_t cusparseSpMV(cusparseHandle_t handle, cusparseOperation_t opA, const void* alpha, cusparseConstSpMatDescr_t matA,
                              cusparseConstDnVecDescr_t vecX, const void* beta, cusparseDnVecDescr_t vecY, cudaDataType computeType,
                              cusparseSpMVAlg_t, void*)
{
    const cusparseStatus_t s = check_spmv(handle, opA, alpha, matA, vecX, beta, vecY, computeType);
    if (s != CUSPARSE_STATUS_SUCCESS) return s;
    // An empty result ends the call, but an empty x does not: y still has to get its beta term.
    if (vecY->size == 0) return CUSPARSE_STATUS_SUCCESS;
    switch (computeType) {
    case CUDA_R_32F: return spmv_as<float>(handle, opA, alpha, *matA, *vecX, beta, *vecY);
    case CUDA_R_64F: return spmv_as<double>(handle, opA, alpha, *matA, *vecX, beta, *vecY);
    case CUDA_C_32F: return spmv_as<float2>(handle, opA, alpha, *matA, *vecX, beta, *vecY);
    default: return spmv_as<double2>(handle, opA, alpha, *matA, *vecX, beta, *vecY);
    }
}

static cusparseStatus_t check_spmm(cusparseHandle_t handle, cusparseOperation_t opA, cusparseOperation_t opB, const void* alpha,
                                   cusparseConstSpMatDescr_t matA, cusparseConstDnMatDescr_t matB, const void* beta, cusparseDnMatDescr_t matC,
                                   cudaDataType computeType)
{
    if (handle == nullptr) return CUSPARSE_STATUS_NOT_INITIALIZED;
    if (!valid_operation(opA) || !valid_operation(opB) || alpha == nullptr || beta == nullptr || matA == nullptr || matB == nullptr ||
        matC == nullptr)
        return CUSPARSE_STATUS_INVALID_VALUE;
    const bool plain_a = opA == CUSPARSE_OPERATION_NON_TRANSPOSE, plain_b = opB == CUSPARSE_OPERATION_NON_TRANSPOSE;
    // op(A) is m by k. Together with the shape of op(B) this fixes C: a 2 by 3 A with a 4 by 3 B
    // transposed needs a 2 by 4 C.
    const int64_t m = plain_a ? matA->rows : matA->cols, k = plain_a ? matA->cols : matA->rows;
    const int64_t b_rows = plain_b ? matB->rows : matB->cols, b_cols = plain_b ? matB->cols : matB->rows;
    // Sizes must match exactly; a larger C is not accepted.
    if (b_rows != k || matC->rows != m || matC->cols != b_cols) return CUSPARSE_STATUS_INVALID_VALUE;
    if (matA->type != computeType || matB->type != computeType || matC->type != computeType) return CUSPARSE_STATUS_NOT_SUPPORTED;
    return CUSPARSE_STATUS_SUCCESS;
}

// Reports 0 for the same reason as the vector product: each block holds its own sums.
cusparseStatus_t cusparseSpMM_bufferSize(cusparseHandle_t handle, cusparseOperation_t opA, cusparseOperation_t opB, const void* alpha,
                                         cusparseConstSpMatDescr_t matA, cusparseConstDnMatDescr_t matB, const void* beta, cusparseDnMatDescr_t matC,
                                         cudaDataType computeType, cusparseSpMMAlg_t, std::size_t* bufferSize)
{
    if (bufferSize == nullptr) return CUSPARSE_STATUS_INVALID_VALUE;
    const cusparseStatus_t s = check_spmm(handle, opA, opB, alpha, matA, matB, beta, matC, computeType);
    if (s == CUSPARSE_STATUS_SUCCESS) *bufferSize = 0;
    return s;
}

cusparseStatus_t cusparseSpMM(cusparseHandle_t handle, cusparseOperation_t opA, cusparseOperation_t opB, const void* alpha,
                              cusparseConstSpMatDescr_t matA, cusparseConstDnMatDescr_t matB, const void* beta, cusparseDnMatDescr_t matC,
                              cudaDataType computeType, cusparseSpMMAlg_t, void*)
{
    const cusparseStatus_t s = check_spmm(handle, opA, opB, alpha, matA, matB, beta, matC, computeType);
    if (s != CUSPARSE_STATUS_SUCCESS) return s;
    // Only the rows are tested here, as spmm_as returns by itself when C has no columns.
    if (matC->rows == 0) return CUSPARSE_STATUS_SUCCESS;
    switch (computeType) {
    case CUDA_R_32F: return spmm_as<float>(handle, opA, opB, alpha, *matA, *matB, beta, *matC);
    case CUDA_R_64F: return spmm_as<double>(handle, opA, opB, alpha, *matA, *matB, beta, *matC);
    case CUDA_C_32F: return spmm_as<float2>(handle, opA, opB, alpha, *matA, *matB, beta, *matC);
    default: return spmm_as<double2>(handle, opA, opB, alpha, *matA, *matB, beta, *matC);
    }
}

}  // extern "C"

// Descriptors' fields and pointers.
extern "C" {

// The column offsets go where CSR keeps its row offsets and the row indices go into the field
// named columns. view_of depends on this arrangement.
cusparseStatus_t cusparseCreateCsc(cusparseSpMatDescr_t* spMatDescr, int64_t rows, int64_t cols, int64_t nnz, void* cscColOffsets, void* cscRowInd,
                                   void* cscValues, cusparseIndexType_t cscColOffsetsType, cusparseIndexType_t cscRowIndType,
                                   cusparseIndexBase_t idxBase, cudaDataType valueType)
{
    return make_sparse(spMatDescr, sparse_format::csc, rows, cols, nnz, cscColOffsets, cscRowInd, cscValues, cscColOffsetsType, cscRowIndType,
                       idxBase, valueType);
}
cusparseStatus_t cusparseCreateConstCsc(cusparseConstSpMatDescr_t* spMatDescr, int64_t rows, int64_t cols, int64_t nnz, const void* cscColOffsets,
                                        const void* cscRowInd, const void* cscValues, cusparseIndexType_t cscColOffsetsType,
                                        cusparseIndexType_t cscRowIndType, cusparseIndexBase_t idxBase, cudaDataType valueType)
{
    cusparseSpMatDescr* m = nullptr;
    const cusparseStatus_t s = make_sparse(&m, sparse_format::csc, rows, cols, nnz, cscColOffsets, cscRowInd, cscValues, cscColOffsetsType,
                                           cscRowIndType, idxBase, valueType);
    if (s == CUSPARSE_STATUS_SUCCESS) *spMatDescr = m;
    return s;
}

cusparseStatus_t cusparseSpMatGetFormat(cusparseConstSpMatDescr_t spMatDescr, cusparseFormat_t* format)
{
    if (spMatDescr == nullptr || format == nullptr) return CUSPARSE_STATUS_INVALID_VALUE;
    *format = spMatDescr->format == sparse_format::csr   ? CUSPARSE_FORMAT_CSR
              : spMatDescr->format == sparse_format::csc ? CUSPARSE_FORMAT_CSC
                                                         : CUSPARSE_FORMAT_COO;
    return CUSPARSE_STATUS_SUCCESS;
}
cusparseStatus_t cusparseSpMatGetIndexBase(cusparseConstSpMatDescr_t spMatDescr, cusparseIndexBase_t* idxBase)
{
    if (spMatDescr == nullptr || idxBase == nullptr) return CUSPARSE_STATUS_INVALID_VALUE;
    *idxBase = spMatDescr->base;
    return CUSPARSE_STATUS_SUCCESS;
}
cusparseStatus_t cusparseSpMatGetValues(cusparseSpMatDescr_t spMatDescr, void** values)
{
    if (spMatDescr == nullptr || values == nullptr) return CUSPARSE_STATUS_INVALID_VALUE;
    *values = const_cast<void*>(spMatDescr->values);
    return CUSPARSE_STATUS_SUCCESS;
}
// Replaces the values and keeps the pattern, so one descriptor can serve several matrices of the
// same structure. Null is accepted only while there are no entries.
cusparseStatus_t cusparseSpMatSetValues(cusparseSpMatDescr_t spMatDescr, void* values)
{
    if (spMatDescr == nullptr || (values == nullptr && spMatDescr->nnz > 0)) return CUSPARSE_STATUS_INVALID_VALUE;
    spMatDescr->values = values;
    return CUSPARSE_STATUS_SUCCESS;
}

// A fill mode or diagonal type, as the enumeration's four bytes. A value
// outside the enumeration is kept, as cuSPARSE keeps it, and refused by the
// solves.
cusparseStatus_t cusparseSpMatGetAttribute(cusparseConstSpMatDescr_t spMatDescr, cusparseSpMatAttribute_t attribute, void* data,
                                           std::size_t dataSize)
{
    // The size must be exactly that of the enumeration, so a caller passing another type is
    // refused and the buffer is not overrun.
    if (spMatDescr == nullptr || data == nullptr || dataSize != sizeof(cusparseSpMatAttribute_t)) return CUSPARSE_STATUS_INVALID_VALUE;
    if (attribute == CUSPARSE_SPMAT_FILL_MODE)
        std::memcpy(data, &spMatDescr->fill, sizeof spMatDescr->fill);
    else if (attribute == CUSPARSE_SPMAT_DIAG_TYPE)
        std::memcpy(data, &spMatDescr->diag, sizeof spMatDescr->diag);
    else
        return CUSPARSE_STATUS_INVALID_VALUE;
    return CUSPARSE_STATUS_SUCCESS;
}
cusparseStatus_t cusparseSpMatSetAttribute(cusparseSpMatDescr_t spMatDescr, cusparseSpMatAttribute_t attribute, void* data, std::size_t dataSize)
{
    if (spMatDescr == nullptr || data == nullptr || dataSize != sizeof(cusparseSpMatAttribute_t)) return CUSPARSE_STATUS_INVALID_VALUE;
    int value;
    // Copied by bytes because data is untyped and need not be aligned for an int.
    std::memcpy(&value, data, sizeof value);
    if (attribute == CUSPARSE_SPMAT_FILL_MODE)
        spMatDescr->fill = cusparseFillMode_t(value);
    else if (attribute == CUSPARSE_SPMAT_DIAG_TYPE)
        spMatDescr->diag = cusparseDiagType_t(value);
    else
        return CUSPARSE_STATUS_INVALID_VALUE;
    return CUSPARSE_STATUS_SUCCESS;
}

cusparseStatus_t cusparseCsrGet(cusparseSpMatDescr_t spMatDescr, int64_t* rows, int64_t* cols, int64_t* nnz, void** csrRowOffsets, void** csrColInd,
                                void** csrValues, cusparseIndexType_t* csrRowOffsetsType, cusparseIndexType_t* csrColIndType,
                                cusparseIndexBase_t* idxBase, cudaDataType* valueType)
{
    // Every output is required, and all are tested before the first is written, so a refused call
    // changes nothing. A matrix of another format is refused, because its first array would mean
    // something else.
    if (spMatDescr == nullptr || spMatDescr->format != sparse_format::csr || rows == nullptr || cols == nullptr || nnz == nullptr ||
        csrRowOffsets == nullptr || csrColInd == nullptr || csrValues == nullptr || csrRowOffsetsType == nullptr || csrColIndType == nullptr ||
        idxBase == nullptr || valueType == nullptr)
        return CUSPARSE_STATUS_INVALID_VALUE;
    const cusparseSpMatDescr& m = *spMatDescr;
    *rows = m.rows, *cols = m.cols, *nnz = m.nnz;
    *csrRowOffsets = const_cast<void*>(m.rows_or_offsets), *csrColInd = const_cast<void*>(m.columns), *csrValues = const_cast<void*>(m.values);
    *csrRowOffsetsType = m.offset_type, *csrColIndType = m.index_type, *idxBase = m.base, *valueType = m.type;
    return CUSPARSE_STATUS_SUCCESS;
}
cusparseStatus_t cusparseCooGet(cusparseSpMatDescr_t spMatDescr, int64_t* rows, int64_t* cols, int64_t* nnz, void** cooRowInd, void** cooColInd,
                                void** cooValues, cusparseIndexType_t* idxType, cusparseIndexBase_t* idxBase, cudaDataType* valueType)
{
    if (spMatDescr == nullptr || spMatDescr->format != sparse_format::coo || rows == nullptr || cols == nullptr || nnz == nullptr ||
        cooRowInd == nullptr || cooColInd == nullptr || cooValues == nullptr || idxType == nullptr || idxBase == nullptr || valueType == nullptr)
        return CUSPARSE_STATUS_INVALID_VALUE;
    const cusparseSpMatDescr& m = *spMatDescr;
    *rows = m.rows, *cols = m.cols, *nnz = m.nnz;
    *cooRowInd = const_cast<void*>(m.rows_or_offsets), *cooColInd = const_cast<void*>(m.columns), *cooValues = const_cast<void*>(m.values);
    *idxType = m.index_type, *idxBase = m.base, *valueType = m.type;
    return CUSPARSE_STATUS_SUCCESS;
}

// The format has to match the function called, otherwise row indices could be taken for offsets.
// After a dense to sparse analysis nnz holds the new count, so the index and value arrays become
// mandatory here as soon as it is above zero. Offsets may not be null even for a matrix with no
// rows.
static cusparseStatus_t set_pointers(cusparseSpMatDescr_t m, sparse_format format, void* first, void* second, void* values)
{
    if (m == nullptr || m->format != format || (format != sparse_format::coo && first == nullptr) ||
        (m->nnz > 0 && (first == nullptr || second == nullptr || values == nullptr)))
        return CUSPARSE_STATUS_INVALID_VALUE;
    m->rows_or_offsets = first, m->columns = second, m->values = values;
    return CUSPARSE_STATUS_SUCCESS;
}
cusparseStatus_t cusparseCsrSetPointers(cusparseSpMatDescr_t spMatDescr, void* csrRowOffsets, void* csrColInd, void* csrValues)
{
    return set_pointers(spMatDescr, sparse_format::csr, csrRowOffsets, csrColInd, csrValues);
}
cusparseStatus_t cusparseCscSetPointers(cusparseSpMatDescr_t spMatDescr, void* cscColOffsets, void* cscRowInd, void* cscValues)
{
    return set_pointers(spMatDescr, sparse_format::csc, cscColOffsets, cscRowInd, cscValues);
}
cusparseStatus_t cusparseCooSetPointers(cusparseSpMatDescr_t spMatDescr, void* cooRows, void* cooColumns, void* cooValues)
{
    return set_pointers(spMatDescr, sparse_format::coo, cooRows, cooColumns, cooValues);
}

cusparseStatus_t cusparseDnVecGet(cusparseDnVecDescr_t dnVecDescr, int64_t* size, void** values, cudaDataType* valueType)
{
    if (dnVecDescr == nullptr || size == nullptr || values == nullptr || valueType == nullptr) return CUSPARSE_STATUS_INVALID_VALUE;
    *size = dnVecDescr->size, *values = dnVecDescr->values, *valueType = dnVecDescr->type;
    return CUSPARSE_STATUS_SUCCESS;
}
cusparseStatus_t cusparseConstDnVecGet(cusparseConstDnVecDescr_t dnVecDescr, int64_t* size, const void** values, cudaDataType* valueType)
{
    if (dnVecDescr == nullptr || size == nullptr || values == nullptr || valueType == nullptr) return CUSPARSE_STATUS_INVALID_VALUE;
    *size = dnVecDescr->size, *values = dnVecDescr->values, *valueType = dnVecDescr->type;
    return CUSPARSE_STATUS_SUCCESS;
}
cusparseStatus_t cusparseDnMatGet(cusparseDnMatDescr_t dnMatDescr, int64_t* rows, int64_t* cols, int64_t* ld, void** values, cudaDataType* type,
                                  cusparseOrder_t* order)
{
    if (dnMatDescr == nullptr || rows == nullptr || cols == nullptr || ld == nullptr || values == nullptr || type == nullptr || order == nullptr)
        return CUSPARSE_STATUS_INVALID_VALUE;
    *rows = dnMatDescr->rows, *cols = dnMatDescr->cols, *ld = dnMatDescr->ld, *values = dnMatDescr->values;
    *type = dnMatDescr->type, *order = dnMatDescr->order;
    return CUSPARSE_STATUS_SUCCESS;
}
cusparseStatus_t cusparseDnMatGetValues(cusparseDnMatDescr_t dnMatDescr, void** values)
{
    if (dnMatDescr == nullptr || values == nullptr) return CUSPARSE_STATUS_INVALID_VALUE;
    *values = dnMatDescr->values;
    return CUSPARSE_STATUS_SUCCESS;
}
// Shape, ld and order stay as created. Null is accepted only when one of the dimensions is zero.
cusparseStatus_t cusparseDnMatSetValues(cusparseDnMatDescr_t dnMatDescr, void* values)
{
    if (dnMatDescr == nullptr || (values == nullptr && dnMatDescr->rows > 0 && dnMatDescr->cols > 0)) return CUSPARSE_STATUS_INVALID_VALUE;
    dnMatDescr->values = values;
    return CUSPARSE_STATUS_SUCCESS;
}

// Triangular solves.
cusparseStatus_t cusparseSpSV_createDescr(cusparseSpSVDescr_t* descr)
{
    // The new record starts as not analysed. It can serve several solves once an analysis has
    // succeeded.
    if (descr == nullptr) return CUSPARSE_STATUS_INVALID_VALUE;
    *descr = new (std::nothrow) cusparseSpSVDescr;
    return *descr != nullptr ? CUSPARSE_STATUS_SUCCESS : CUSPARSE_STATUS_ALLOC_FAILED;
}
cusparseStatus_t cusparseSpSV_destroyDescr(cusparseSpSVDescr_t descr)
{
    delete descr;
    return CUSPARSE_STATUS_SUCCESS;
}

// A square matrix, x and y of its order, every value of the compute type.
static cusparseStatus_t check_spsv(cusparseHandle_t handle, cusparseOperation_t opA, const void* alpha, cusparseConstSpMatDescr_t matA,
                                   cusparseConstDnVecDescr_t vecX, cusparseDnVecDescr_t vecY, cudaDataType computeType, const void* descr)
{
    if (handle == nullptr) return CUSPARSE_STATUS_NOT_INITIALIZED;
    if (!valid_operation(opA) || alpha == nullptr || matA == nullptr || vecX == nullptr || vecY == nullptr || descr == nullptr)
        return CUSPARSE_STATUS_INVALID_VALUE;
    // The triangle settings are tested at the time of use, which is where a value stored by
    // cusparseSpMatSetAttribute outside the enumeration is turned down.
    if (matA->rows != matA->cols || vecX->size != matA->rows || vecY->size != matA->rows || !valid_triangle(*matA)) return CUSPARSE_STATUS_INVALID_VALUE;
    if (matA->type != computeType || vecX->type != computeType || vecY->type != computeType) return CUSPARSE_STATUS_NOT_SUPPORTED;
    return CUSPARSE_STATUS_SUCCESS;
}

cusparseStatus_t cusparseSpSV_bufferSize(cusparseHandle_t handle, cusparseOperation_t opA, const void* alpha, cusparseConstSpMatDescr_t matA,
                                         cusparseConstDnVecDescr_t vecX, cusparseDnVecDescr_t vecY, cudaDataType computeType, cusparseSpSVAlg_t,
                                         cusparseSpSVDescr_t spsvDescr, std::size_t* bufferSize)
{
    // The solve takes no buffer argument and works in y, so the size reported is 0 once the same
    // checks as for the solve have passed.
    if (bufferSize == nullptr) return CUSPARSE_STATUS_INVALID_VALUE;
    const cusparseStatus_t s = check_spsv(handle, opA, alpha, matA, vecX, vecY, computeType, spsvDescr);
    if (s == CUSPARSE_STATUS_SUCCESS) *bufferSize = 0;
    return s;
}
cusparseStatus_t cusparseSpSV_analysis(cusparseHandle_t handle, cusparseOperation_t opA, const void* alpha, cusparseConstSpMatDescr_t matA,
                                       cusparseConstDnVecDescr_t vecX, cusparseDnVecDescr_t vecY, cudaDataType computeType, cusparseSpSVAlg_t,
                                       cusparseSpSVDescr_t spsvDescr, void*)
{
    const cusparseStatus_t s = check_spsv(handle, opA, alpha, matA, vecX, vecY, computeType, spsvDescr);
    // Nothing is launched and no array is read, so the matrix values may still change before the
    // solve. A failed check leaves the flag as it was.
    if (s == CUSPARSE_STATUS_SUCCESS) spsvDescr->analysed = true;
    return s;
}
// Refused (CUSPARSE_STATUS_INVALID_VALUE) before the descriptor's analysis.
cusparseStatus_t cusparseSpSV_solve(cusparseHandle_t handle, cusparseOperation_t opA, const void* alpha, cusparseConstSpMatDescr_t matA,
                                    cusparseConstDnVecDescr_t vecX, cusparseDnVecDescr_t vecY, cudaDataType computeType, cusparseSpSVAlg_t,
                                    cusparseSpSVDescr_t spsvDescr)
{
    const cusparseStatus_t s = check_spsv(handle, opA, alpha, matA, vecX, vecY, computeType, spsvDescr);
    if (s != CUSPARSE_STATUS_SUCCESS) return s;
    // Tested after the general checks have shown the descriptor is not null.
    if (!spsvDescr->analysed) return CUSPARSE_STATUS_INVALID_VALUE;
    // A system of order zero has nothing to solve, so no kernel is launched.
    if (matA->rows == 0) return CUSPARSE_STATUS_SUCCESS;
    switch (computeType) {
    case CUDA_R_32F: return spsv_as<float>(handle, opA, alpha, *matA, *vecX, *vecY);
    case CUDA_R_64F: return spsv_as<double>(handle, opA, alpha, *matA, *vecX, *vecY);
    case CUDA_C_32F: return spsv_as<float2>(handle, opA, alpha, *matA, *vecX, *vecY);
    default: return spsv_as<double2>(handle, opA, alpha, *matA, *vecX, *vecY);
    }
}

cusparseStatus_t cusparseSpSM_createDescr(cusparseSpSMDescr_t* descr)
{
    if (descr == nullptr) return CUSPARSE_STATUS_INVALID_VALUE;
    *descr = new (std::nothrow) cusparseSpSMDescr;
    return *descr != nullptr ? CUSPARSE_STATUS_SUCCESS : CUSPARSE_STATUS_ALLOC_FAILED;
}
cusparseStatus_t cusparseSpSM_destroyDescr(cusparseSpSMDescr_t descr)
{
    delete descr;
    return CUSPARSE_STATUS_SUCCESS;
}

// Like check_spsv, but with the right-hand sides as the columns of op(B). A is square, so C has to
// have exactly the shape of op(B).
static cusparseStatus_t check_spsm(cusparseHandle_t handle, cusparseOperation_t opA, cusparseOperation_t opB, const void* alpha,
                                   cusparseConstSpMatDescr_t matA, cusparseConstDnMatDescr_t matB, cusparseDnMatDescr_t matC,
                                   cudaDataType computeType, const void* descr)
{
    if (handle == nullptr) return CUSPARSE_STATUS_NOT_INITIALIZED;
    if (!valid_operation(opA) || !valid_operation(opB) || alpha == nullptr || matA == nullptr || matB == nullptr || matC == nullptr ||
        descr == nullptr)
        return CUSPARSE_STATUS_INVALID_VALUE;
    const bool plain_b = opB == CUSPARSE_OPERATION_NON_TRANSPOSE;
    const int64_t b_rows = plain_b ? matB->rows : matB->cols, b_cols = plain_b ? matB->cols : matB->rows;
    if (matA->rows != matA->cols || b_rows != matA->rows || matC->rows != matA->rows || matC->cols != b_cols || !valid_triangle(*matA))
        return CUSPARSE_STATUS_INVALID_VALUE;
    if (matA->type != computeType || matB->type != computeType || matC->type != computeType) return CUSPARSE_STATUS_NOT_SUPPORTED;
    return CUSPARSE_STATUS_SUCCESS;
}

cusparseStatus_t cusparseSpSM_bufferSize(cusparseHandle_t handle, cusparseOperation_t opA, cusparseOperation_t opB, const void* alpha,
                                         cusparseConstSpMatDescr_t matA, cusparseConstDnMatDescr_t matB, cusparseDnMatDescr_t matC,
                                         cudaDataType computeType, cusparseSpSMAlg_t, cusparseSpSMDescr_t spsmDescr, std::size_t* bufferSize)
{
    if (bufferSize == nullptr) return CUSPARSE_STATUS_INVALID_VALUE;
    const cusparseStatus_t s = check_spsm(handle, opA, opB, alpha, matA, matB, matC, computeType, spsmDescr);
    if (s == CUSPARSE_STATUS_SUCCESS) *bufferSize = 0;
    return s;
}
cusparseStatus_t cusparseSpSM_analysis(cusparseHandle_t handle, cusparseOperation_t opA, cusparseOperation_t opB, const void* alpha,
                                       cusparseConstSpMatDescr_t matA, cusparseConstDnMatDescr_t matB, cusparseDnMatDescr_t matC,
                                       cudaDataType computeType, cusparseSpSMAlg_t, cusparseSpSMDescr_t spsmDescr, void*)
{
    const cusparseStatus_t s = check_spsm(handle, opA, opB, alpha, matA, matB, matC, computeType, spsmDescr);
    // As for a single right-hand side, only the flag is set; the work is left to the solve.
    if (s == CUSPARSE_STATUS_SUCCESS) spsmDescr->analysed = true;
    return s;
}
cusparseStatus_t cusparseSpSM_solve(cusparseHandle_t handle, cusparseOperation_t opA, cusparseOperation_t opB, const void* alpha,
                                    cusparseConstSpMatDescr_t matA, cusparseConstDnMatDescr_t matB, cusparseDnMatDescr_t matC,
                                    cudaDataType computeType, cusparseSpSMAlg_t, cusparseSpSMDescr_t spsmDescr)
{
    const cusparseStatus_t s = check_spsm(handle, opA, opB, alpha, matA, matB, matC, computeType, spsmDescr);
    if (s != CUSPARSE_STATUS_SUCCESS) return s;
    if (!spsmDescr->analysed) return CUSPARSE_STATUS_INVALID_VALUE;
    // Both dimensions are tested because the grid has one block per column of C, and a C without
    // columns would ask for none.
    if (matC->rows == 0 || matC->cols == 0) return CUSPARSE_STATUS_SUCCESS;
    switch (computeType) {
    case CUDA_R_32F: return spsm_as<float>(handle, opA, opB, alpha, *matA, *matB, *matC);
    case CUDA_R_64F: return spsm_as<double>(handle, opA, opB, alpha, *matA, *matB, *matC);
    case CUDA_C_32F: return spsm_as<float2>(handle, opA, opB, alpha, *matA, *matB, *matC);
    default: return spsm_as<double2>(handle, opA, opB, alpha, *matA, *matB, *matC);
    }
}

// Conversions.

static cusparseStatus_t check_csr2csc(cusparseHandle_t handle, int m, int n, int nnz, const void* csrVal, const int* csrRowPtr, const int* csrColInd,
                                      void* cscVal, int* cscColPtr, int* cscRowInd, cudaDataType valType, cusparseAction_t copyValues,
                                      cusparseIndexBase_t idxBase)
{
    if (handle == nullptr) return CUSPARSE_STATUS_NOT_INITIALIZED;
    // Both offset arrays are required even for an empty matrix: the kernel writes n + 1 column
    // offsets in every case. Index arrays matter only when there are entries, and value arrays
    // only when values are to be copied.
    if (m < 0 || n < 0 || nnz < 0 || (copyValues != CUSPARSE_ACTION_SYMBOLIC && copyValues != CUSPARSE_ACTION_NUMERIC) ||
        (idxBase != CUSPARSE_INDEX_BASE_ZERO && idxBase != CUSPARSE_INDEX_BASE_ONE) || csrRowPtr == nullptr || cscColPtr == nullptr ||
        (nnz > 0 && (csrColInd == nullptr || cscRowInd == nullptr ||
                     (copyValues == CUSPARSE_ACTION_NUMERIC && (csrVal == nullptr || cscVal == nullptr)))))
        return CUSPARSE_STATUS_INVALID_VALUE;
    if (value_size(valType) == 0) return CUSPARSE_STATUS_NOT_SUPPORTED;
    return CUSPARSE_STATUS_SUCCESS;
}

cusparseStatus_t cusparseCsr2cscEx2_bufferSize(cusparseHandle_t handle, int m, int n, int nnz, const void* csrVal, const int* csrRowPtr,
                                               const int* csrColInd, void* cscVal, int* cscColPtr, int* cscRowInd, cudaDataType valType,
                                               cusparseAction_t copyValues, cusparseIndexBase_t idxBase, cusparseCsr2CscAlg_t,
                                               std::size_t* bufferSize)
{
    // The kernel allocates its own column cursors, so the size is 0 and the buffer given to the
    // conversion is not read.
    if (bufferSize == nullptr) return CUSPARSE_STATUS_INVALID_VALUE;
    const cusparseStatus_t s =
        check_csr2csc(handle, m, n, nnz, csrVal, csrRowPtr, csrColInd, cscVal, cscColPtr, cscRowInd, valType, copyValues, idxBase);
    if (s == CUSPARSE_STATUS_SUCCESS) *bufferSize = 0;
    return s;
}
cusparseStatus_t cusparseCsr2cscEx2(cusparseHandle_t handle, int m, int n, int nnz, const void* csrVal, const int* csrRowPtr, const int* csrColInd,
                                    void* cscVal, int* cscColPtr, int* cscRowInd, cudaDataType valType, cusparseAction_t copyValues,
                                    cusparseIndexBase_t idxBase, cusparseCsr2CscAlg_t, void*)
{
    const cusparseStatus_t s =
        check_csr2csc(handle, m, n, nnz, csrVal, csrRowPtr, csrColInd, cscVal, cscColPtr, cscRowInd, valType, copyValues, idxBase);
    if (s != CUSPARSE_STATUS_SUCCESS) return s;
    // Filled by position, so the order here must follow the fields of csr_to_csc_job. Neighbouring
    // fields of the same type, such as m, n and nnz, would be mixed up without a compile error.
    const csr_to_csc_job job{m,
                             n,
                             nnz,
                             static_cast<const unsigned char*>(csrVal),
                             csrRowPtr,
                             csrColInd,
                             static_cast<unsigned char*>(cscVal),
                             cscColPtr,
                             cscRowInd,
                             value_size(valType),
                             copyValues == CUSPARSE_ACTION_NUMERIC,
                             idxBase == CUSPARSE_INDEX_BASE_ONE ? 1 : 0};
    return launched(daziduza2_cpu::launch_kernel(csr_to_csc_kernel, config_on(handle, 1), job));
}

cusparseStatus_t cusparseXcoo2csr(cusparseHandle_t handle, const int* cooRowInd, int nnz, int m, int* csrRowPtr, cusparseIndexBase_t idxBase)
{
    if (handle == nullptr) return CUSPARSE_STATUS_NOT_INITIALIZED;
    // csrRowPtr is needed even when m is 0, as the first offset is always written.
    if (nnz < 0 || m < 0 || csrRowPtr == nullptr || (nnz > 0 && cooRowInd == nullptr) ||
        (idxBase != CUSPARSE_INDEX_BASE_ZERO && idxBase != CUSPARSE_INDEX_BASE_ONE))
        return CUSPARSE_STATUS_INVALID_VALUE;
    return launched(daziduza2_cpu::launch_kernel(coo_to_csr_kernel, config_on(handle, 1), cooRowInd, nnz, m, csrRowPtr,
                                                 idxBase == CUSPARSE_INDEX_BASE_ONE ? 1 : 0));
}
cusparseStatus_t cusparseXcsr2coo(cusparseHandle_t handle, const int* csrRowPtr, int nnz, int m, int* cooRowInd, cusparseIndexBase_t idxBase)
{
    if (handle == nullptr) return CUSPARSE_STATUS_NOT_INITIALIZED;
    // nnz serves only for the null test; the kernel takes the number of entries from the offsets,
    // so the two have to agree.
    if (nnz < 0 || m < 0 || csrRowPtr == nullptr || (nnz > 0 && cooRowInd == nullptr) ||
        (idxBase != CUSPARSE_INDEX_BASE_ZERO && idxBase != CUSPARSE_INDEX_BASE_ONE))
        return CUSPARSE_STATUS_INVALID_VALUE;
    return launched(daziduza2_cpu::launch_kernel(csr_to_coo_kernel, config_on(handle, 1), csrRowPtr, m, cooRowInd,
                                                 idxBase == CUSPARSE_INDEX_BASE_ONE ? 1 : 0));
}

// Used for both directions. The sparse descriptor comes first whichever side is the input, so the
// dense to sparse functions pass their arguments in exchanged order. Shapes must be equal, and no
// operation is applied.
static cusparseStatus_t check_sparse_dense(cusparseHandle_t handle, cusparseConstSpMatDescr_t s, cusparseConstDnMatDescr_t d)
{
    if (handle == nullptr) return CUSPARSE_STATUS_NOT_INITIALIZED;
    if (s == nullptr || d == nullptr || s->rows != d->rows || s->cols != d->cols) return CUSPARSE_STATUS_INVALID_VALUE;
    if (s->type != d->type) return CUSPARSE_STATUS_NOT_SUPPORTED;
    return CUSPARSE_STATUS_SUCCESS;
}


cusparseStatus_t cusparseSparseToDense_bufferSize(cusparseHandle_t handle, cusparseConstSpMatDescr_t matA, cusparseDnMatDescr_t matB,
                                                  cusparseSparseToDenseAlg_t, std::size_t* bufferSize)
{
    if (bufferSize == nullptr) return CUSPARSE_STATUS_INVALID_VALUE;
    const cusparseStatus_t s = check_sparse_dense(handle, matA, matB);
    // The conversion groups COO entries in memory of its own and reads no buffer.
    if (s == CUSPARSE_STATUS_SUCCESS) *bufferSize = 0;
    return s;
}
cusparseStatus_t cusparseSparseToDense(cusparseHandle_t handle, cusparseConstSpMatDescr_t matA, cusparseDnMatDescr_t matB,
                                       cusparseSparseToDenseAlg_t, void*)
{
    const cusparseStatus_t s = check_sparse_dense(handle, matA, matB);
    // When the matrix is empty s is already success, so returning it serves the failed check and
    // the empty case alike.
    if (s != CUSPARSE_STATUS_SUCCESS || matB->rows == 0 || matB->cols == 0) return s;
    switch (matA->type) {
    case CUDA_R_32F: return sparse_to_dense_as<float>(handle, *matA, *matB);
    case CUDA_R_64F: return sparse_to_dense_as<double>(handle, *matA, *matB);
    case CUDA_C_32F: return sparse_to_dense_as<float2>(handle, *matA, *matB);
    default: return sparse_to_dense_as<double2>(handle, *matA, *matB);
    }
}


cusparseStatus_t cusparseDenseToSparse_bufferSize(cusparseHandle_t handle, cusparseConstDnMatDescr_t matA, cusparseSpMatDescr_t matB,
                                                  cusparseDenseToSparseAlg_t, std::size_t* bufferSize)
{
    if (bufferSize == nullptr) return CUSPARSE_STATUS_INVALID_VALUE;
    // matB is the sparse result here, so it goes first.
    const cusparseStatus_t s = check_sparse_dense(handle, matB, matA);
    if (s == CUSPARSE_STATUS_SUCCESS) *bufferSize = 0;
    return s;
}
// Counts the entries and writes the offsets; returns when the count is in
// the descriptor (cusparseSpMatGetSize), as cuSPARSE's does.
cusparseStatus_t cusparseDenseToSparse_analysis(cusparseHandle_t handle, cusparseConstDnMatDescr_t matA, cusparseSpMatDescr_t matB,
                                                cusparseDenseToSparseAlg_t, void*)
{
    cusparseStatus_t s = check_sparse_dense(handle, matB, matA);
    if (s != CUSPARSE_STATUS_SUCCESS) return s;
    s = dense_to_sparse(handle, *matA, matB, true);
    // The count is written by the kernel, and the caller needs it to allocate the arrays for the
    // conversion. When the launch has failed there is nothing to wait for, and its status is kept.
    if (s == CUSPARSE_STATUS_SUCCESS && cudaStreamSynchronize(handle->stream) != cudaSuccess) s = CUSPARSE_STATUS_EXECUTION_FAILED;
    return s;
}
cusparseStatus_t cusparseDenseToSparse_convert(cusparseHandle_t handle, cusparseConstDnMatDescr_t matA, cusparseSpMatDescr_t matB,
                                               cusparseDenseToSparseAlg_t, void*)
{
    const cusparseStatus_t s = check_sparse_dense(handle, matB, matA);
    if (s != CUSPARSE_STATUS_SUCCESS) return s;
    // The sequence is analysis, then allocation and setting of the pointers, then this call. The
    // pointers may still be null from creation, when nnz was 0, so they are tested against the
    // count the analysis has stored since.
    if (matB->nnz > 0 && (matB->columns == nullptr || matB->values == nullptr || matB->rows_or_offsets == nullptr))
        return CUSPARSE_STATUS_INVALID_VALUE;
    // Returns without waiting, unlike the analysis; the arrays are complete once the stream has
    // been synchronised.
    return dense_to_sparse(handle, *matA, matB, false);
}

// The legacy matrix descriptor.
cusparseStatus_t cusparseCreateMatDescr(cusparseMatDescr_t* descrA)
{
    // A new descriptor means a general matrix with base zero, a lower fill mode and a non-unit
    // diagonal, from the defaults of its fields.
    if (descrA == nullptr) return CUSPARSE_STATUS_INVALID_VALUE;
    *descrA = new (std::nothrow) cusparseMatDescr;
    return *descrA != nullptr ? CUSPARSE_STATUS_SUCCESS : CUSPARSE_STATUS_ALLOC_FAILED;
}
cusparseStatus_t cusparseDestroyMatDescr(cusparseMatDescr_t descrA)
{
    delete descrA;
    return CUSPARSE_STATUS_SUCCESS;
}
cusparseStatus_t cusparseSetMatType(cusparseMatDescr_t descrA, cusparseMatrixType_t type)
{
    // The range test takes everything from GENERAL to TRIANGULAR. A type other than general can be
    // stored, but the factorisations then refuse the descriptor.
    if (descrA == nullptr || type < CUSPARSE_MATRIX_TYPE_GENERAL || type > CUSPARSE_MATRIX_TYPE_TRIANGULAR) return CUSPARSE_STATUS_INVALID_VALUE;
    descrA->type = type;
    return CUSPARSE_STATUS_SUCCESS;
}
// This getter and the ones below return the field itself, so they have no status with which to
// report a null descriptor; the argument has to be a valid one.
cusparseMatrixType_t cusparseGetMatType(const cusparseMatDescr_t descrA) { return descrA->type; }
cusparseStatus_t cusparseSetMatFillMode(cusparseMatDescr_t descrA, cusparseFillMode_t fillMode)
{
    if (descrA == nullptr || (fillMode != CUSPARSE_FILL_MODE_LOWER && fillMode != CUSPARSE_FILL_MODE_UPPER)) return CUSPARSE_STATUS_INVALID_VALUE;
    descrA->fill = fillMode;
    return CUSPARSE_STATUS_SUCCESS;
}
cusparseFillMode_t cusparseGetMatFillMode(const cusparseMatDescr_t descrA) { return descrA->fill; }
cusparseStatus_t cusparseSetMatDiagType(cusparseMatDescr_t descrA, cusparseDiagType_t diagType)
{
    if (descrA == nullptr || (diagType != CUSPARSE_DIAG_TYPE_NON_UNIT && diagType != CUSPARSE_DIAG_TYPE_UNIT)) return CUSPARSE_STATUS_INVALID_VALUE;
    descrA->diag = diagType;
    return CUSPARSE_STATUS_SUCCESS;
}
cusparseDiagType_t cusparseGetMatDiagType(const cusparseMatDescr_t descrA) { return descrA->diag; }
cusparseStatus_t cusparseSetMatIndexBase(cusparseMatDescr_t descrA, cusparseIndexBase_t base)
{
    if (descrA == nullptr || (base != CUSPARSE_INDEX_BASE_ZERO && base != CUSPARSE_INDEX_BASE_ONE)) return CUSPARSE_STATUS_INVALID_VALUE;
    descrA->base = base;
    return CUSPARSE_STATUS_SUCCESS;
}
cusparseIndexBase_t cusparseGetMatIndexBase(const cusparseMatDescr_t descrA) { return descrA->base; }

}  // extern "C"

// The incomplete factorisations' common steps.
namespace daziduza2_cpu::cusparse_detail {
namespace {

// Run by the buffer size, analysis and factorisation calls alike, for both kinds of info. It takes
// info untyped and uses only the part the two have in common.
cusparseStatus_t check_incomplete(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr* descr, const void* values, const int* offsets,
                                  const int* columns, const void* info)
{
    if (handle == nullptr) return CUSPARSE_STATUS_NOT_INITIALIZED;
    // With m = 0 the offsets may be null, and with nnz = 0 the values and columns may be, so an
    // empty matrix passes.
    if (m < 0 || nnz < 0 || descr == nullptr || info == nullptr || (m > 0 && offsets == nullptr) ||
        (nnz > 0 && (values == nullptr || columns == nullptr)))
        return CUSPARSE_STATUS_INVALID_VALUE;
    if (descr->type != CUSPARSE_MATRIX_TYPE_GENERAL) return CUSPARSE_STATUS_MATRIX_TYPE_NOT_SUPPORTED;
    // A side effect of the check: the base is recorded for the zero pivot report. Since each of
    // the three calls does this, the report uses the base of the most recent one, which should be
    // the same throughout.
    static_cast<incomplete_info*>(const_cast<void*>(info))->base = descr->base == CUSPARSE_INDEX_BASE_ONE ? 1 : 0;
    return CUSPARSE_STATUS_SUCCESS;
}

cusparseStatus_t incomplete_buffer(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr* descr, const void* values, const int* offsets,
                                   const int* columns, const void* info, int* size)
{
    // The size reported is a constant and does not depend on the matrix. The factorisations
    // allocate their own tables, and the buffer parameters of the analysis and factorisation
    // functions are unnamed and not read.
    if (size == nullptr) return CUSPARSE_STATUS_INVALID_VALUE;
    const cusparseStatus_t s = check_incomplete(handle, m, nnz, descr, values, offsets, columns, info);
    if (s == CUSPARSE_STATUS_SUCCESS) *size = 4;
    return s;
}

cusparseStatus_t incomplete_analysis(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr* descr, const void* values,
                                     const int* offsets, const int* columns, incomplete_info* info)
{
    const cusparseStatus_t s = check_incomplete(handle, m, nnz, descr, values, offsets, columns, info);
    if (s != CUSPARSE_STATUS_SUCCESS) return s;
    // Only the pattern reaches the kernel. The values are checked for null but not read, so they
    // may be replaced before the factorisation.
    return launched(daziduza2_cpu::launch_kernel(structural_pivot_kernel, config_on(handle, 1), offsets, columns, m,
                                                 descr->base == CUSPARSE_INDEX_BASE_ONE ? 1 : 0, host_record<incomplete_info>{info}));
}

// Needs no result of the analysis: the kernel finds the diagonals again and sets the zero pivot
// afresh. T comes from the type of the values pointer.
template <class T>
cusparseStatus_t ilu_as(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr* descr, T* values, const int* offsets, const int* columns,
                        csrilu02Info* info)
{
    const cusparseStatus_t s = check_incomplete(handle, m, nnz, descr, values, offsets, columns, info);
    if (s != CUSPARSE_STATUS_SUCCESS) return s;
    return launched(daziduza2_cpu::launch_kernel(incomplete_lu_kernel<T>, config_on(handle, 1), values, offsets, columns, m,
                                                 descr->base == CUSPARSE_INDEX_BASE_ONE ? 1 : 0, host_record<csrilu02Info>{info}));
}
// The Cholesky counterpart of ilu_as; the order of check and launch is the same, and the record
// has no boost settings to apply.
template <class T>
cusparseStatus_t ic_as(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr* descr, T* values, const int* offsets, const int* columns,
                       csric02Info* info)
{
    const cusparseStatus_t s = check_incomplete(handle, m, nnz, descr, values, offsets, columns, info);
    if (s != CUSPARSE_STATUS_SUCCESS) return s;
    return launched(daziduza2_cpu::launch_kernel(incomplete_cholesky_kernel<T>, config_on(handle, 1), values, offsets, columns, m,
                                                 descr->base == CUSPARSE_INDEX_BASE_ONE ? 1 : 0, host_record<csric02Info>{info}));
}

// Host pointer mode: waits for the handle's work and writes the position;
// device mode: a kernel on the stream writes it. The base is the one the
// last analysis or factorisation was given; the status says whether there
// is a zero pivot once the position is known (host mode).
cusparseStatus_t zero_pivot(cusparseHandle_t handle, incomplete_info* info, int* position)
{
    const int base = info != nullptr ? info->base : 0;
    if (handle == nullptr) return CUSPARSE_STATUS_NOT_INITIALIZED;
    if (info == nullptr || position == nullptr) return CUSPARSE_STATUS_INVALID_VALUE;
    // The value is not known yet in this mode, so the status tells only whether the launch
    // succeeded, and the caller has to look at the position afterwards.
    if (handle->pointer_mode == CUSPARSE_POINTER_MODE_DEVICE)
        return launched(daziduza2_cpu::launch_kernel(zero_pivot_kernel, config_on(handle, 1), host_record<incomplete_info>{info}, position, base));
    // Without this wait the host could read zero_pivot before the factorisation has written it.
    if (cudaStreamSynchronize(handle->stream) != cudaSuccess) return CUSPARSE_STATUS_EXECUTION_FAILED;
    *position = info->zero_pivot < 0 ? -1 : info->zero_pivot + base;
    // A zero pivot in row 2 of a base one matrix stores 3 in *position and gives
    // CUSPARSE_STATUS_ZERO_PIVOT; without one, *position is -1 and the status is success.
    return info->zero_pivot < 0 ? CUSPARSE_STATUS_SUCCESS : CUSPARSE_STATUS_ZERO_PIVOT;
}

// Stores settings and launches nothing. The factorisation reads the record when its kernel runs,
// so a change made while one is still queued on the same info could reach it.
template <class T>
cusparseStatus_t numeric_boost(cusparseHandle_t handle, csrilu02Info* info, int enable, double* tol, T* boost)
{
    if (handle == nullptr) return CUSPARSE_STATUS_NOT_INITIALIZED;
    // Both pointers may be null when boosting is switched off.
    if (info == nullptr || (enable != 0 && (tol == nullptr || boost == nullptr))) return CUSPARSE_STATUS_INVALID_VALUE;
    info->boost = enable != 0;
    // Cleared first, because the factorisation prefers these addresses to the host values:
    // leftovers from an earlier device mode call would otherwise hide the settings made below.
    info->device_tol = nullptr, info->device_boost = nullptr;
    if (!info->boost) return CUSPARSE_STATUS_SUCCESS;
    if (handle->pointer_mode == CUSPARSE_POINTER_MODE_DEVICE) {
        info->device_tol = tol, info->device_boost = boost;
    } else {
        // In host mode both values are read now, so the caller's variables need not outlive the
        // call.
        info->tol = *tol;
        info->boost_value = double2{double(real_part(*boost)), double(imag_part(*boost))};
    }
    return CUSPARSE_STATUS_SUCCESS;
}

}  // namespace
}  // namespace daziduza2_cpu::cusparse_detail

extern "C" {

cusparseStatus_t cusparseCreateCsrilu02Info(csrilu02Info_t* info)
{
    if (info == nullptr) return CUSPARSE_STATUS_INVALID_VALUE;
    *info = new (std::nothrow) csrilu02Info;
    return *info != nullptr ? CUSPARSE_STATUS_SUCCESS : CUSPARSE_STATUS_ALLOC_FAILED;
}
// A queued analysis or factorisation writes its result into this record, so the stream has to be
// finished with it before it is deleted. Null is accepted.
cusparseStatus_t cusparseDestroyCsrilu02Info(csrilu02Info_t info)
{
    delete info;
    return CUSPARSE_STATUS_SUCCESS;
}
// The handle converts to the common base, so this and the Cholesky version share one
// implementation.
cusparseStatus_t cusparseXcsrilu02_zeroPivot(cusparseHandle_t handle, csrilu02Info_t info, int* position) { return zero_pivot(handle, info, position); }
cusparseStatus_t cusparseCreateCsric02Info(csric02Info_t* info)
{
    if (info == nullptr) return CUSPARSE_STATUS_INVALID_VALUE;
    *info = new (std::nothrow) csric02Info;
    return *info != nullptr ? CUSPARSE_STATUS_SUCCESS : CUSPARSE_STATUS_ALLOC_FAILED;
}
// As for the LU record, queued work that uses it must be done first.
cusparseStatus_t cusparseDestroyCsric02Info(csric02Info_t info)
{
    delete info;
    return CUSPARSE_STATUS_SUCCESS;
}
cusparseStatus_t cusparseXcsric02_zeroPivot(cusparseHandle_t handle, csric02Info_t info, int* position) { return zero_pivot(handle, info, position); }

// The four variants differ only in the type of boost_val, from which the template takes its value
// type. The tolerance is a double in all of them, including the single precision ones.
cusparseStatus_t cusparseScsrilu02_numericBoost(cusparseHandle_t handle, csrilu02Info_t info, int enable_boost, double* tol, float* boost_val)
{
    return numeric_boost(handle, info, enable_boost, tol, boost_val);
}
cusparseStatus_t cusparseDcsrilu02_numericBoost(cusparseHandle_t handle, csrilu02Info_t info, int enable_boost, double* tol, double* boost_val)
{
    return numeric_boost(handle, info, enable_boost, tol, boost_val);
}
cusparseStatus_t cusparseCcsrilu02_numericBoost(cusparseHandle_t handle, csrilu02Info_t info, int enable_boost, double* tol, cuComplex* boost_val)
{
    return numeric_boost(handle, info, enable_boost, tol, boost_val);
}
cusparseStatus_t cusparseZcsrilu02_numericBoost(cusparseHandle_t handle, csrilu02Info_t info, int enable_boost, double* tol, cuDoubleComplex* boost_val)
{
    return numeric_boost(handle, info, enable_boost, tol, boost_val);
}
// The functions from here to the end come in S, D, C and Z variants for float, double and their
// complex forms. Each hands its arguments to one of the shared steps above, so a change in
// behaviour belongs there and reaches all four.
cusparseStatus_t cusparseScsrilu02_bufferSize(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr_t descrA, float* csrValA,
                                             const int* csrRowPtrA, const int* csrColIndA, csrilu02Info_t info, int* pBufferSizeInBytes)
{
    return incomplete_buffer(handle, m, nnz, descrA, csrValA, csrRowPtrA, csrColIndA, info, pBufferSizeInBytes);
}
// The solve policy and the buffer are unnamed parameters and have no effect.
cusparseStatus_t cusparseScsrilu02_analysis(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr_t descrA, const float* csrValA,
                                           const int* csrRowPtrA, const int* csrColIndA, csrilu02Info_t info, cusparseSolvePolicy_t, void*)
{
    return incomplete_analysis(handle, m, nnz, descrA, csrValA, csrRowPtrA, csrColIndA, info);
}
// The array holds the matrix on entry and both factors afterwards: L strictly below the diagonal,
// with its unit diagonal left implicit, and U on and above it. Values 4, 2, 2, 5 of a full 2 by 2
// matrix become 4, 2, 0.5, 4.
cusparseStatus_t cusparseScsrilu02(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr_t descrA, float* csrValA_valM,
                                  const int* csrRowPtrA, const int* csrColIndA, csrilu02Info_t info, cusparseSolvePolicy_t, void*)
{
    return ilu_as(handle, m, nnz, descrA, csrValA_valM, csrRowPtrA, csrColIndA, info);
}
cusparseStatus_t cusparseDcsrilu02_bufferSize(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr_t descrA, double* csrValA,
                                             const int* csrRowPtrA, const int* csrColIndA, csrilu02Info_t info, int* pBufferSizeInBytes)
{
    return incomplete_buffer(handle, m, nnz, descrA, csrValA, csrRowPtrA, csrColIndA, info, pBufferSizeInBytes);
}
cusparseStatus_t cusparseDcsrilu02_analysis(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr_t descrA, const double* csrValA,
                                           const int* csrRowPtrA, const int* csrColIndA, csrilu02Info_t info, cusparseSolvePolicy_t, void*)
{
    return incomplete_analysis(handle, m, nnz, descrA, csrValA, csrRowPtrA, csrColIndA, info);
}
cusparseStatus_t cusparseDcsrilu02(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr_t descrA, double* csrValA_valM,
                                  const int* csrRowPtrA, const int* csrColIndA, csrilu02Info_t info, cusparseSolvePolicy_t, void*)
{
    return ilu_as(handle, m, nnz, descrA, csrValA_valM, csrRowPtrA, csrColIndA, info);
}
cusparseStatus_t cusparseCcsrilu02_bufferSize(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr_t descrA, cuComplex* csrValA,
                                             const int* csrRowPtrA, const int* csrColIndA, csrilu02Info_t info, int* pBufferSizeInBytes)
{
    return incomplete_buffer(handle, m, nnz, descrA, csrValA, csrRowPtrA, csrColIndA, info, pBufferSizeInBytes);
}
cusparseStatus_t cusparseCcsrilu02_analysis(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr_t descrA, const cuComplex* csrValA,
                                           const int* csrRowPtrA, const int* csrColIndA, csrilu02Info_t info, cusparseSolvePolicy_t, void*)
{
    return incomplete_analysis(handle, m, nnz, descrA, csrValA, csrRowPtrA, csrColIndA, info);
}
// For complex values the elimination uses no conjugation; a boost compares the modulus of the
// pivot with the tolerance.
cusparseStatus_t cusparseCcsrilu02(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr_t descrA, cuComplex* csrValA_valM,
                                  const int* csrRowPtrA, const int* csrColIndA, csrilu02Info_t info, cusparseSolvePolicy_t, void*)
{
    return ilu_as(handle, m, nnz, descrA, csrValA_valM, csrRowPtrA, csrColIndA, info);
}
cusparseStatus_t cusparseZcsrilu02_bufferSize(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr_t descrA, cuDoubleComplex* csrValA,
                                             const int* csrRowPtrA, const int* csrColIndA, csrilu02Info_t info, int* pBufferSizeInBytes)
{
    return incomplete_buffer(handle, m, nnz, descrA, csrValA, csrRowPtrA, csrColIndA, info, pBufferSizeInBytes);
}
cusparseStatus_t cusparseZcsrilu02_analysis(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr_t descrA, const cuDoubleComplex* csrValA,
                                           const int* csrRowPtrA, const int* csrColIndA, csrilu02Info_t info, cusparseSolvePolicy_t, void*)
{
    return incomplete_analysis(handle, m, nnz, descrA, csrValA, csrRowPtrA, csrColIndA, info);
}
cusparseStatus_t cusparseZcsrilu02(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr_t descrA, cuDoubleComplex* csrValA_valM,
                                  const int* csrRowPtrA, const int* csrColIndA, csrilu02Info_t info, cusparseSolvePolicy_t, void*)
{
    return ilu_as(handle, m, nnz, descrA, csrValA_valM, csrRowPtrA, csrColIndA, info);
}
// The Cholesky functions use the same buffer size and analysis steps as the LU ones; only the
// factorisation itself is different.
cusparseStatus_t cusparseScsric02_bufferSize(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr_t descrA, float* csrValA,
                                             const int* csrRowPtrA, const int* csrColIndA, csric02Info_t info, int* pBufferSizeInBytes)
{
    return incomplete_buffer(handle, m, nnz, descrA, csrValA, csrRowPtrA, csrColIndA, info, pBufferSizeInBytes);
}
cusparseStatus_t cusparseScsric02_analysis(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr_t descrA, const float* csrValA,
                                           const int* csrRowPtrA, const int* csrColIndA, csric02Info_t info, cusparseSolvePolicy_t, void*)
{
    return incomplete_analysis(handle, m, nnz, descrA, csrValA, csrRowPtrA, csrColIndA, info);
}
// Overwrites the lower triangle with the factor. Values 4, 2, 2, 5 of a full 2 by 2 matrix become
// 2, 2, 1, 2: the second is the upper entry, which is left as it was.
cusparseStatus_t cusparseScsric02(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr_t descrA, float* csrValA_valM,
                                  const int* csrRowPtrA, const int* csrColIndA, csric02Info_t info, cusparseSolvePolicy_t, void*)
{
    return ic_as(handle, m, nnz, descrA, csrValA_valM, csrRowPtrA, csrColIndA, info);
}
cusparseStatus_t cusparseDcsric02_bufferSize(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr_t descrA, double* csrValA,
                                             const int* csrRowPtrA, const int* csrColIndA, csric02Info_t info, int* pBufferSizeInBytes)
{
    return incomplete_buffer(handle, m, nnz, descrA, csrValA, csrRowPtrA, csrColIndA, info, pBufferSizeInBytes);
}
cusparseStatus_t cusparseDcsric02_analysis(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr_t descrA, const double* csrValA,
                                           const int* csrRowPtrA, const int* csrColIndA, csric02Info_t info, cusparseSolvePolicy_t, void*)
{
    return incomplete_analysis(handle, m, nnz, descrA, csrValA, csrRowPtrA, csrColIndA, info);
}
cusparseStatus_t cusparseDcsric02(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr_t descrA, double* csrValA_valM,
                                  const int* csrRowPtrA, const int* csrColIndA, csric02Info_t info, cusparseSolvePolicy_t, void*)
{
    return ic_as(handle, m, nnz, descrA, csrValA_valM, csrRowPtrA, csrColIndA, info);
}
cusparseStatus_t cusparseCcsric02_bufferSize(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr_t descrA, cuComplex* csrValA,
                                             const int* csrRowPtrA, const int* csrColIndA, csric02Info_t info, int* pBufferSizeInBytes)
{
    return incomplete_buffer(handle, m, nnz, descrA, csrValA, csrRowPtrA, csrColIndA, info, pBufferSizeInBytes);
}
cusparseStatus_t cusparseCcsric02_analysis(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr_t descrA, const cuComplex* csrValA,
                                           const int* csrRowPtrA, const int* csrColIndA, csric02Info_t info, cusparseSolvePolicy_t, void*)
{
    return incomplete_analysis(handle, m, nnz, descrA, csrValA, csrRowPtrA, csrColIndA, info);
}
// Works from the lower triangle alone and conjugates where the product with L's conjugate
// transpose calls for it, so the matrix is taken to be Hermitian without its upper entries being
// compared.
cusparseStatus_t cusparseCcsric02(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr_t descrA, cuComplex* csrValA_valM,
                                  const int* csrRowPtrA, const int* csrColIndA, csric02Info_t info, cusparseSolvePolicy_t, void*)
{
    return ic_as(handle, m, nnz, descrA, csrValA_valM, csrRowPtrA, csrColIndA, info);
}
cusparseStatus_t cusparseZcsric02_bufferSize(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr_t descrA, cuDoubleComplex* csrValA,
                                             const int* csrRowPtrA, const int* csrColIndA, csric02Info_t info, int* pBufferSizeInBytes)
{
    return incomplete_buffer(handle, m, nnz, descrA, csrValA, csrRowPtrA, csrColIndA, info, pBufferSizeInBytes);
}
cusparseStatus_t cusparseZcsric02_analysis(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr_t descrA, const cuDoubleComplex* csrValA,
                                           const int* csrRowPtrA, const int* csrColIndA, csric02Info_t info, cusparseSolvePolicy_t, void*)
{
    return incomplete_analysis(handle, m, nnz, descrA, csrValA, csrRowPtrA, csrColIndA, info);
}
cusparseStatus_t cusparseZcsric02(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr_t descrA, cuDoubleComplex* csrValA_valM,
                                  const int* csrRowPtrA, const int* csrColIndA, csric02Info_t info, cusparseSolvePolicy_t, void*)
{
    return ic_as(handle, m, nnz, descrA, csrValA_valM, csrRowPtrA, csrColIndA, info);
}

}  // extern "C"
