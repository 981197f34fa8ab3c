// cuSPARSE's generic API on the cpu backend (see cusparse.hpp): descriptors
// are host records of what the caller gave; a product checks them, then
// queues kernels on the handle's stream. Compiled with contraction off, as
// the stand-in's cuBLAS is.
#include <daziduza2_cpu/cusparse.hpp>

#include "dense_kernels.hpp"

#include <algorithm>
#include <new>
#include <vector>

struct cusparseContext {
    cudaStream_t stream = nullptr;
    cusparsePointerMode_t pointer_mode = CUSPARSE_POINTER_MODE_HOST;
};

enum class sparse_format { csr, coo };

struct cusparseSpMatDescr {
    sparse_format format;
    int64_t rows, cols, nnz;
    const void* rows_or_offsets;  // CSR: rows + 1 offsets; COO: a row index per entry
    const void* columns;
    const void* values;
    cusparseIndexType_t offset_type, index_type;
    cusparseIndexBase_t base;
    cudaDataType type;
};

struct cusparseDnVecDescr {
    int64_t size;
    void* values;
    cudaDataType type;
};

struct cusparseDnMatDescr {
    int64_t rows, cols, ld;
    void* values;
    cudaDataType type;
    cusparseOrder_t order;
};

namespace daziduza2_cpu::cusparse_detail {
namespace {

using namespace daziduza2_cpu::dense;

inline long long index_at(const void* p, cusparseIndexType_t type, long long i)
{
    return type == CUSPARSE_INDEX_64I ? (long long)static_cast<const int64_t*>(p)[i] : (long long)static_cast<const int32_t*>(p)[i];
}

// A sparse matrix as a kernel reads it.
template <class T>
struct sparse_view {
    sparse_format format;
    long long rows, cols, nnz;
    const void* rows_or_offsets;
    const void* columns;
    const T* values;
    cusparseIndexType_t offset_type, index_type;
    long long base;
    long long offset(long long i) const { return index_at(rows_or_offsets, offset_type, i) - base; }
    long long row(long long k) const { return index_at(rows_or_offsets, index_type, k) - base; }
    long long column(long long k) const { return index_at(columns, index_type, k) - base; }
};

// A dense vector, or a column of op(B) or of C.
template <class T>
struct dense_line {
    T* values;
    long long step;
    bool conjugated;
    T get(long long i) const { return conjugated ? conjugate(values[i * step]) : values[i * step]; }
    T& at(long long i) const { return values[i * step]; }
};

constexpr long long kRows = 4096;  // rows of a plain CSR product one block makes

// y = alpha op(A) x + beta y over the output rows [first, last): a plain CSR
// product row by row; otherwise every stored entry in order into one sum per
// output.
template <class T>
DAZIDUZA2_FMA_CLONE void product(const sparse_view<T>& a, cusparseOperation_t op, const dense_line<T>& x, const dense_line<T>& y, T alpha, T beta,
                                 long long first, long long last)
{
    if (op == CUSPARSE_OPERATION_NON_TRANSPOSE && a.format == sparse_format::csr) {
        for (long long i = first; i < last; ++i) {
            T t = zero<T>();
            if (!is_zero(alpha))
                for (long long k = a.offset(i); k < a.offset(i + 1); ++k) t = madd(a.values[k], x.get(a.column(k)), t);
            y.at(i) = combine(alpha, t, beta, y.at(i));
        }
        return;
    }
    const long long outputs = op == CUSPARSE_OPERATION_NON_TRANSPOSE ? a.rows : a.cols;
    std::vector<T> t(static_cast<std::size_t>(outputs), zero<T>());
    if (!is_zero(alpha)) {
        const auto add = [&](long long r, long long c, T v) {
            if (op == CUSPARSE_OPERATION_NON_TRANSPOSE)
                t[std::size_t(r)] = madd(v, x.get(c), t[std::size_t(r)]);
            else
                t[std::size_t(c)] = madd(op == CUSPARSE_OPERATION_CONJUGATE_TRANSPOSE ? conjugate(v) : v, x.get(r), t[std::size_t(c)]);
        };
        if (a.format == sparse_format::csr)
            for (long long r = 0; r < a.rows; ++r)
                for (long long k = a.offset(r); k < a.offset(r + 1); ++k) add(r, a.column(k), a.values[k]);
        else
            for (long long k = 0; k < a.nnz; ++k) add(a.row(k), a.column(k), a.values[k]);
    }
    for (long long i = 0; i < outputs; ++i) y.at(i) = combine(alpha, t[std::size_t(i)], beta, y.at(i));
}

template <class T>
__global__ void spmv_kernel(sparse_view<T> a, cusparseOperation_t op, dense_line<T> x, dense_line<T> y, scalar<T> alpha, scalar<T> beta)
{
    const long long first = (long long)blockIdx.x * kRows;
    product(a, op, x, y, alpha.get(), beta.get(), first, std::min(a.rows, first + kRows));
}

// The columns of C, one a block: column j of op(B) as x, of C as y.
struct dense_view {
    void* values;
    long long ld;
    bool row_major;
    long long step_down() const { return row_major ? ld : 1; }      // to the next row
    long long step_across() const { return row_major ? 1 : ld; }    // to the next column
};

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
    product(a, op_a, x, y, alpha.get(), beta.get(), 0, a.rows);
}

bool valid_index_type(cusparseIndexType_t t) { return t == CUSPARSE_INDEX_32I || t == CUSPARSE_INDEX_64I; }
bool valid_value_type(cudaDataType t) { return t == CUDA_R_32F || t == CUDA_R_64F || t == CUDA_C_32F || t == CUDA_C_64F; }
bool valid_operation(cusparseOperation_t op)
{
    return op == CUSPARSE_OPERATION_NON_TRANSPOSE || op == CUSPARSE_OPERATION_TRANSPOSE || op == CUSPARSE_OPERATION_CONJUGATE_TRANSPOSE;
}

template <class T>
sparse_view<T> view_of(const cusparseSpMatDescr& m)
{
    return sparse_view<T>{m.format, m.rows, m.cols, m.nnz, m.rows_or_offsets, m.columns, static_cast<const T*>(m.values),
                          m.offset_type, m.index_type, m.base == CUSPARSE_INDEX_BASE_ONE ? 1 : 0};
}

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

cudaLaunchConfig_t config_on(cusparseHandle_t h, unsigned grid)
{
    cudaLaunchConfig_t c{};
    c.gridDim = dim3(grid);
    c.blockDim = dim3(1);
    c.stream = h->stream;
    return c;
}

template <class T>
cusparseStatus_t spmv_as(cusparseHandle_t h, cusparseOperation_t op, const void* alpha, const cusparseSpMatDescr& a, const cusparseDnVecDescr& x,
                         const void* beta, const cusparseDnVecDescr& y)
{
    const sparse_view<T> view = view_of<T>(a);
    const bool plain_csr = op == CUSPARSE_OPERATION_NON_TRANSPOSE && a.format == sparse_format::csr;
    const unsigned grid = plain_csr ? unsigned(std::max<long long>(1, (a.rows + kRows - 1) / kRows)) : 1;
    return daziduza2_cpu::launch_kernel(spmv_kernel<T>, config_on(h, grid), view, op, dense_line<T>{static_cast<T*>(x.values), 1, false},
                                        dense_line<T>{static_cast<T*>(y.values), 1, false}, scalar_of<T>(h, alpha), scalar_of<T>(h, beta)) ==
                   cudaSuccess
               ? CUSPARSE_STATUS_SUCCESS
               : CUSPARSE_STATUS_EXECUTION_FAILED;
}

template <class T>
cusparseStatus_t spmm_as(cusparseHandle_t h, cusparseOperation_t op_a, cusparseOperation_t op_b, const void* alpha, const cusparseSpMatDescr& a,
                         const cusparseDnMatDescr& b, const void* beta, const cusparseDnMatDescr& c)
{
    const dense_view bv{b.values, b.ld, b.order == CUSPARSE_ORDER_ROW};
    const dense_view cv{c.values, c.ld, c.order == CUSPARSE_ORDER_ROW};
    if (c.cols == 0) return CUSPARSE_STATUS_SUCCESS;
    return daziduza2_cpu::launch_kernel(spmm_kernel<T>, config_on(h, unsigned(c.cols)), view_of<T>(a), op_a, op_b, bv, cv, scalar_of<T>(h, alpha),
                                        scalar_of<T>(h, beta)) == cudaSuccess
               ? CUSPARSE_STATUS_SUCCESS
               : CUSPARSE_STATUS_EXECUTION_FAILED;
}

bool valid_dense(const cusparseDnMatDescr& m)
{
    const long long inner = m.order == CUSPARSE_ORDER_ROW ? m.cols : m.rows;
    return m.rows >= 0 && m.cols >= 0 && m.ld >= std::max<long long>(1, inner);
}

cusparseStatus_t make_sparse(cusparseSpMatDescr** out, sparse_format format, int64_t rows, int64_t cols, int64_t nnz, const void* first,
                             const void* columns, const void* values, cusparseIndexType_t offset_type, cusparseIndexType_t index_type,
                             cusparseIndexBase_t base, cudaDataType type)
{
    if (out == nullptr || rows < 0 || cols < 0 || nnz < 0 || !valid_index_type(offset_type) || !valid_index_type(index_type) ||
        (base != CUSPARSE_INDEX_BASE_ZERO && base != CUSPARSE_INDEX_BASE_ONE) || (format == sparse_format::csr && rows > 0 && first == nullptr) ||
        (nnz > 0 && (first == nullptr || columns == nullptr || values == nullptr)))
        return CUSPARSE_STATUS_INVALID_VALUE;
    if (!valid_value_type(type)) return CUSPARSE_STATUS_NOT_SUPPORTED;
    *out = new (std::nothrow) cusparseSpMatDescr{format, rows, cols, nnz, first, columns, values, offset_type, index_type, base, type};
    return *out != nullptr ? CUSPARSE_STATUS_SUCCESS : CUSPARSE_STATUS_ALLOC_FAILED;
}

}  // namespace
}  // namespace daziduza2_cpu::cusparse_detail

using namespace daziduza2_cpu::cusparse_detail;

extern "C" {

cusparseStatus_t cusparseCreate(cusparseHandle_t* handle)
{
    if (handle == nullptr) return CUSPARSE_STATUS_INVALID_VALUE;
    int count = 0;
    if (cudaGetDeviceCount(&count) != cudaSuccess || count == 0) return CUSPARSE_STATUS_NOT_INITIALIZED;
    *handle = new (std::nothrow) cusparseContext;
    return *handle != nullptr ? CUSPARSE_STATUS_SUCCESS : CUSPARSE_STATUS_ALLOC_FAILED;
}

// Waits for the handle's work.
cusparseStatus_t cusparseDestroy(cusparseHandle_t handle)
{
    if (handle == nullptr) return CUSPARSE_STATUS_NOT_INITIALIZED;
    cudaStreamSynchronize(handle->stream);
    delete handle;
    return CUSPARSE_STATUS_SUCCESS;
}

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
    cusparseSpMatDescr* m = nullptr;
    const cusparseStatus_t s = make_sparse(&m, sparse_format::csr, rows, cols, nnz, csrRowOffsets, csrColInd, csrValues, csrRowOffsetsType,
                                           csrColIndType, idxBase, valueType);
    if (s == CUSPARSE_STATUS_SUCCESS) *spMatDescr = m;
    return s;
}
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
cusparseStatus_t cusparseDestroySpMat(cusparseConstSpMatDescr_t spMatDescr)
{
    delete spMatDescr;
    return CUSPARSE_STATUS_SUCCESS;
}
cusparseStatus_t cusparseSpMatGetSize(cusparseConstSpMatDescr_t spMatDescr, int64_t* rows, int64_t* cols, int64_t* nnz)
{
    if (spMatDescr == nullptr || rows == nullptr || cols == nullptr || nnz == nullptr) return CUSPARSE_STATUS_INVALID_VALUE;
    *rows = spMatDescr->rows, *cols = spMatDescr->cols, *nnz = spMatDescr->nnz;
    return CUSPARSE_STATUS_SUCCESS;
}

cusparseStatus_t cusparseCreateDnVec(cusparseDnVecDescr_t* dnVecDescr, int64_t size, void* values, cudaDataType valueType)
{
    if (dnVecDescr == nullptr || size < 0 || (size > 0 && values == nullptr)) return CUSPARSE_STATUS_INVALID_VALUE;
    if (!valid_value_type(valueType)) return CUSPARSE_STATUS_NOT_SUPPORTED;
    *dnVecDescr = new (std::nothrow) cusparseDnVecDescr{size, values, valueType};
    return *dnVecDescr != nullptr ? CUSPARSE_STATUS_SUCCESS : CUSPARSE_STATUS_ALLOC_FAILED;
}
cusparseStatus_t cusparseCreateConstDnVec(cusparseConstDnVecDescr_t* dnVecDescr, int64_t size, const void* values, cudaDataType valueType)
{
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
    const cusparseDnMatDescr m{rows, cols, ld, values, valueType, order};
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
    if (handle == nullptr) return CUSPARSE_STATUS_NOT_INITIALIZED;
    if (!valid_operation(opA) || alpha == nullptr || beta == nullptr || matA == nullptr || vecX == nullptr || vecY == nullptr)
        return CUSPARSE_STATUS_INVALID_VALUE;
    const bool plain = opA == CUSPARSE_OPERATION_NON_TRANSPOSE;
    if (vecX->size != (plain ? matA->cols : matA->rows) || vecY->size != (plain ? matA->rows : matA->cols)) return CUSPARSE_STATUS_INVALID_VALUE;
    if (matA->type != computeType || vecX->type != computeType || vecY->type != computeType) return CUSPARSE_STATUS_NOT_SUPPORTED;
    return CUSPARSE_STATUS_SUCCESS;
}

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
    const int64_t m = plain_a ? matA->rows : matA->cols, k = plain_a ? matA->cols : matA->rows;
    const int64_t b_rows = plain_b ? matB->rows : matB->cols, b_cols = plain_b ? matB->cols : matB->rows;
    if (b_rows != k || matC->rows != m || matC->cols != b_cols) return CUSPARSE_STATUS_INVALID_VALUE;
    if (matA->type != computeType || matB->type != computeType || matC->type != computeType) return CUSPARSE_STATUS_NOT_SUPPORTED;
    return CUSPARSE_STATUS_SUCCESS;
}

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
    if (matC->rows == 0) return CUSPARSE_STATUS_SUCCESS;
    switch (computeType) {
    case CUDA_R_32F: return spmm_as<float>(handle, opA, opB, alpha, *matA, *matB, beta, *matC);
    case CUDA_R_64F: return spmm_as<double>(handle, opA, opB, alpha, *matA, *matB, beta, *matC);
    case CUDA_C_32F: return spmm_as<float2>(handle, opA, opB, alpha, *matA, *matB, beta, *matC);
    default: return spmm_as<double2>(handle, opA, opB, alpha, *matA, *matB, beta, *matC);
    }
}

}  // extern "C"
