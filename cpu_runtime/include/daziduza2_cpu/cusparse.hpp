// cuSPARSE on the cpu backend: handles on a stream; CSR, CSC and COO sparse
// matrices, dense vectors and matrices; the sparse matrix-vector and
// matrix-matrix products (SpMV, SpMM) and triangular solves (SpSV, SpSM);
// the conversions between formats (CSR to CSC, COO and CSR row indices,
// sparse to dense and dense to sparse); and the legacy API's incomplete
// factorisations with zero fill-in (csrilu02, csric02) that preconditioners
// take. Single, double, single complex and double complex numbers. Included
// by the stand-in's <cusparse.h>.
//
// Products: y = alpha op(A) x + beta y (and C = alpha op(A) op(B) + beta C)
// with each output's sum an fma chain from zero over the matrix's stored
// entries in their order (complex products as cuComplex's), then
// fma(alpha, t, beta y); beta = 0 leaves y unread. A plain CSR product runs
// rows in parallel, one over all columns of B in parallel; transposed
// products, CSC and COO run on one host thread, rows (CSC: columns) in order.
//
// Triangular solves: op(A) y = alpha x with A the triangle the matrix's fill
// mode names (entries of the other triangle are not read; nor is the
// diagonal of a unit triangle, so one matrix can hold both factors of an
// incomplete LU). y = alpha x first, then substitution in the triangle's
// order on one host thread: a row's sum fma(-a_ij, y_j, y_i) over its stored
// entries in order, then the quotient by the diagonal (several stored
// diagonal entries add up; none is a zero pivot: y_i becomes an infinity or
// NaN as the quotient gives). Transposed solves scatter each solved unknown
// into the rows still open, in the same form. The solve reads the matrix's
// values as they are when it runs; the analysis only checks the arguments.
// A fill mode or diagonal type outside its enumeration is kept by
// cusparseSpMatSetAttribute (as cuSPARSE keeps it) and refused by the solves.
// SpSM solves each column of op(B) in turn.
//
// Incomplete LU (csrilu02): row by row, for each stored k < i in column
// order a_ik = a_ik / a_kk, then a_ij = fma(-a_ik, a_kj, a_ij) for every
// stored j > k that row k also stores. Incomplete Cholesky (csric02) of the
// lower triangle (the upper is left as it was): l_ik = (a_ik - sum over the
// columns j < k both rows store of l_ij conj(l_kj)) / l_kk as an fma chain in
// column order, and l_ii = sqrt(a_ii - sum of |l_ij|^2). Column indices must
// be sorted within each row, as cuSPARSE asks. A zero pivot (a diagonal not
// stored, or zero; for Cholesky also a negative or NaN square) is reported by
// the _zeroPivot call from the matrix's index base; the factorisation
// continues, dividing by nothing at that pivot. The analysis reports the
// first diagonal not stored.
//
// The compute type must be the values' type (other pairs are
// CUSPARSE_STATUS_NOT_SUPPORTED); algorithm and policy arguments are taken
// and change nothing; the buffer sizes are 0 (the legacy ones 4 bytes). A
// GPU's cuSPARSE picks its own orders, so its last bits differ.
#pragma once

#include <daziduza2_cpu/cu_complex.hpp>
#include <daziduza2_cpu/cuda_api.hpp>
#include <daziduza2_cpu/library_types.hpp>

#include <cstddef>
#include <cstdint>

// These four numbers are what code tests at compile time to choose between cuSPARSE interfaces.
// Changing one changes which branches of including code are built, not just the version that is
// printed.
#define CUSPARSE_VER_MAJOR 12
#define CUSPARSE_VER_MINOR 6
#define CUSPARSE_VER_PATCH 3
#define CUSPARSE_VER_BUILD 0
// Packs to one comparable integer: 12 * 1000 + 6 * 100 + 3 = 12603. The build number is left out,
// so two builds of one patch compare equal. The order holds only while the minor number stays
// below 10 and the patch below 100: a minor of 10 would give 13000, the same as major 13.
#define CUSPARSE_VERSION (CUSPARSE_VER_MAJOR * 1000 + CUSPARSE_VER_MINOR * 100 + CUSPARSE_VER_PATCH)

// Success is 0, so callers can test a status for non-zero. The values are part of the interface:
// programs store, print and compare them, so they must not be renumbered.
typedef enum {
    CUSPARSE_STATUS_SUCCESS = 0,
    CUSPARSE_STATUS_NOT_INITIALIZED = 1,
    CUSPARSE_STATUS_ALLOC_FAILED = 2,
    CUSPARSE_STATUS_INVALID_VALUE = 3,
    CUSPARSE_STATUS_ARCH_MISMATCH = 4,
    CUSPARSE_STATUS_MAPPING_ERROR = 5,
    CUSPARSE_STATUS_EXECUTION_FAILED = 6,
    CUSPARSE_STATUS_INTERNAL_ERROR = 7,
    CUSPARSE_STATUS_MATRIX_TYPE_NOT_SUPPORTED = 8,
    CUSPARSE_STATUS_ZERO_PIVOT = 9,
    CUSPARSE_STATUS_NOT_SUPPORTED = 10,
    CUSPARSE_STATUS_INSUFFICIENT_RESOURCES = 11
} cusparseStatus_t;

// Says where the scalars that calls take by pointer (alpha, beta) are read from: host memory or
// device memory. Host is the zero value.
typedef enum { CUSPARSE_POINTER_MODE_HOST = 0, CUSPARSE_POINTER_MODE_DEVICE = 1 } cusparsePointerMode_t;
// For an m by n matrix, either transpose swaps the lengths: x then has m elements and y has n. On
// real values the conjugate transpose gives the same result as the plain one.
typedef enum {
    CUSPARSE_OPERATION_NON_TRANSPOSE = 0,
    CUSPARSE_OPERATION_TRANSPOSE = 1,
    CUSPARSE_OPERATION_CONJUGATE_TRANSPOSE = 2
} cusparseOperation_t;
// Numbering starts at 1, so a zeroed variable names no index type. The type fixes how the untyped
// index arrays of a descriptor are stepped through; a mismatch with the real array reads the wrong
// elements.
typedef enum { CUSPARSE_INDEX_16U = 1, CUSPARSE_INDEX_32I = 2, CUSPARSE_INDEX_64I = 3 } cusparseIndexType_t;
// Each enumerator's value is the base itself, so it can be subtracted from a stored index to get a
// zero-based one. The base applies to offsets as well as indices: row offsets 0 2 3 become 1 3 4
// with base one.
typedef enum { CUSPARSE_INDEX_BASE_ZERO = 0, CUSPARSE_INDEX_BASE_ONE = 1 } cusparseIndexBase_t;
// Column order puts element (i, j) at i + j * ld, row order at i * ld + j. Numbering starts at 1,
// so a zeroed variable is neither order.
typedef enum { CUSPARSE_ORDER_COL = 1, CUSPARSE_ORDER_ROW = 2 } cusparseOrder_t;
// The numbers are not grouped by format: the second COO algorithm is 4, after the two CSR ones.
// Compare with the names, not with ranges.
typedef enum {
    CUSPARSE_SPMV_ALG_DEFAULT = 0,
    CUSPARSE_SPMV_COO_ALG1 = 1,
    CUSPARSE_SPMV_CSR_ALG1 = 2,
    CUSPARSE_SPMV_CSR_ALG2 = 3,
    CUSPARSE_SPMV_COO_ALG2 = 4
} cusparseSpMVAlg_t;
// The values have gaps (2, 3 and 5 are unused), so a loop from the first to the last would pass
// numbers that name no algorithm.
typedef enum {
    CUSPARSE_SPMM_ALG_DEFAULT = 0,
    CUSPARSE_SPMM_COO_ALG1 = 1,
    CUSPARSE_SPMM_CSR_ALG1 = 4,
    CUSPARSE_SPMM_CSR_ALG2 = 6
} cusparseSpMMAlg_t;

// The functions below create descriptors in CSR, CSC and COO; the other formats are named here
// without a creator. The value 4 is not used.
typedef enum {
    CUSPARSE_FORMAT_CSR = 1,
    CUSPARSE_FORMAT_CSC = 2,
    CUSPARSE_FORMAT_COO = 3,
    CUSPARSE_FORMAT_BLOCKED_ELL = 5,
    CUSPARSE_FORMAT_BSR = 6,
    CUSPARSE_FORMAT_SLICED_ELLPACK = 7
} cusparseFormat_t;
// Lower is the zero value here, and non-unit is the zero value of the diagonal type, so zeroed
// settings mean a lower triangle with its stored diagonal.
typedef enum { CUSPARSE_FILL_MODE_LOWER = 0, CUSPARSE_FILL_MODE_UPPER = 1 } cusparseFillMode_t;
typedef enum { CUSPARSE_DIAG_TYPE_NON_UNIT = 0, CUSPARSE_DIAG_TYPE_UNIT = 1 } cusparseDiagType_t;
// Selects which enumeration the untyped data pointer of cusparseSpMatGetAttribute and
// cusparseSpMatSetAttribute refers to: cusparseFillMode_t for the first, cusparseDiagType_t for
// the second.
typedef enum { CUSPARSE_SPMAT_FILL_MODE = 0, CUSPARSE_SPMAT_DIAG_TYPE = 1 } cusparseSpMatAttribute_t;
typedef enum { CUSPARSE_SPSV_ALG_DEFAULT = 0 } cusparseSpSVAlg_t;
typedef enum { CUSPARSE_SPSM_ALG_DEFAULT = 0 } cusparseSpSMAlg_t;
// Symbolic converts only the pattern (offsets and indices); numeric carries the values along too.
typedef enum { CUSPARSE_ACTION_SYMBOLIC = 0, CUSPARSE_ACTION_NUMERIC = 1 } cusparseAction_t;
// Both names have the value 1, so a switch that lists both as cases does not compile.
typedef enum { CUSPARSE_CSR2CSC_ALG_DEFAULT = 1, CUSPARSE_CSR2CSC_ALG1 = 1 } cusparseCsr2CscAlg_t;
typedef enum { CUSPARSE_SPARSETODENSE_ALG_DEFAULT = 0 } cusparseSparseToDenseAlg_t;
typedef enum { CUSPARSE_DENSETOSPARSE_ALG_DEFAULT = 0 } cusparseDenseToSparseAlg_t;
// Used by the legacy cusparseMatDescr_t only. The generic sparse descriptors have no matrix type;
// their attributes are the fill mode and the diagonal type.
typedef enum {
    CUSPARSE_MATRIX_TYPE_GENERAL = 0,
    CUSPARSE_MATRIX_TYPE_SYMMETRIC = 1,
    CUSPARSE_MATRIX_TYPE_HERMITIAN = 2,
    CUSPARSE_MATRIX_TYPE_TRIANGULAR = 3
} cusparseMatrixType_t;
typedef enum { CUSPARSE_SOLVE_POLICY_NO_LEVEL = 0, CUSPARSE_SOLVE_POLICY_USE_LEVEL = 1 } cusparseSolvePolicy_t;

// The structs behind these pointers are only declared here, so callers can hold and pass a
// descriptor but not look inside it, and the layout can change without touching this header.
typedef struct cusparseContext* cusparseHandle_t;
typedef struct cusparseSpMatDescr* cusparseSpMatDescr_t;
// A plain descriptor converts to this const form implicitly, so what cusparseCreateCsr returns can
// be passed as any input. The reverse needs a cast, which keeps a descriptor over read-only arrays
// from being used as an output.
typedef struct cusparseSpMatDescr const* cusparseConstSpMatDescr_t;
typedef struct cusparseDnVecDescr* cusparseDnVecDescr_t;
typedef struct cusparseDnVecDescr const* cusparseConstDnVecDescr_t;
typedef struct cusparseDnMatDescr* cusparseDnMatDescr_t;
typedef struct cusparseDnMatDescr const* cusparseConstDnMatDescr_t;

// The incomplete factorisations are deprecated in cuSPARSE 12, and warn as
// cuSPARSE's do unless DISABLE_CUSPARSE_DEPRECATED is defined.
#if defined(DISABLE_CUSPARSE_DEPRECATED)
#define DAZIDUZA2_CUSPARSE_DEPRECATED
#else
#define DAZIDUZA2_CUSPARSE_DEPRECATED [[deprecated("The routine will be removed in the next major release")]]
#endif

// SpSV and SpSM have distinct descriptor types, as the LU and Cholesky infos below do, so the
// compiler refuses one handed to the other's functions.
typedef struct cusparseSpSVDescr* cusparseSpSVDescr_t;
typedef struct cusparseSpSMDescr* cusparseSpSMDescr_t;
// Unlike cusparseSpMatDescr_t this takes no arrays or sizes: its setters cover type, fill mode,
// diagonal type and index base only. The legacy calls therefore take m, nnz and the three CSR
// arrays beside it.
typedef struct cusparseMatDescr* cusparseMatDescr_t;
typedef struct csrilu02Info* csrilu02Info_t;
typedef struct csric02Info* csric02Info_t;

extern "C" {

// The new handle comes back through the pointer, and the return value is only the status. Each
// handle created is to be released with cusparseDestroy.
cusparseStatus_t cusparseCreate(cusparseHandle_t* handle);
cusparseStatus_t cusparseDestroy(cusparseHandle_t handle);
// Work issued through the handle goes to this stream, ordered with whatever else runs there.
// Callers should synchronise the stream before reading results on the host, as they would with a
// GPU.
cusparseStatus_t cusparseSetStream(cusparseHandle_t handle, cudaStream_t streamId);
cusparseStatus_t cusparseGetStream(cusparseHandle_t handle, cudaStream_t* streamId);
// The mode belongs to the handle, not to one call: it governs how later calls read alpha and beta.
// Code that changes it on a shared handle should restore the earlier mode, which
// cusparseGetPointerMode returns.
cusparseStatus_t cusparseSetPointerMode(cusparseHandle_t handle, cusparsePointerMode_t mode);
cusparseStatus_t cusparseGetPointerMode(cusparseHandle_t handle, cusparsePointerMode_t* mode);
cusparseStatus_t cusparseGetVersion(cusparseHandle_t handle, int* version);
// Needs no handle, unlike cusparseGetVersion, and gives one component of the version per call,
// chosen by type.
cusparseStatus_t cusparseGetProperty(libraryPropertyType type, int* value);
// This and cusparseGetErrorString return text rather than a status: the first the enumerator's
// name, the second a description of it.
const char* cusparseGetErrorName(cusparseStatus_t status);
const char* cusparseGetErrorString(cusparseStatus_t status);

// The offsets array has rows + 1 elements; row i's entries lie from offset i up to, not including,
// offset i + 1. The 2 by 3 matrix (5 0 7; 0 0 8) has offsets 0 2 3, columns 0 2 2 and values 5 7
// 8. The descriptor refers to the caller's arrays, so they must outlive its use. Offsets and
// columns may have different index types.
cusparseStatus_t cusparseCreateCsr(cusparseSpMatDescr_t* spMatDescr, int64_t rows, int64_t cols, int64_t nnz, void* csrRowOffsets, void* csrColInd,
                                   void* csrValues, cusparseIndexType_t csrRowOffsetsType, cusparseIndexType_t csrColIndType,
                                   cusparseIndexBase_t idxBase, cudaDataType valueType);
// The result is a const descriptor, which the setters below do not accept. Since
// cusparseSpMatSetAttribute is one of them, a matrix that needs a fill mode or diagonal type set
// for a triangular solve should be made with cusparseCreateCsr.
cusparseStatus_t cusparseCreateConstCsr(cusparseConstSpMatDescr_t* spMatDescr, int64_t rows, int64_t cols, int64_t nnz, const void* csrRowOffsets,
                                        const void* csrColInd, const void* csrValues, cusparseIndexType_t csrRowOffsetsType,
                                        cusparseIndexType_t csrColIndType, cusparseIndexBase_t idxBase, cudaDataType valueType);
// Stores a row and a column index per entry, both of the one index type, with all three arrays nnz
// long. The matrix (5 0 7; 0 0 8) has rows 0 0 1, columns 0 2 2 and values 5 7 8.
cusparseStatus_t cusparseCreateCoo(cusparseSpMatDescr_t* spMatDescr, int64_t rows, int64_t cols, int64_t nnz, void* cooRowInd, void* cooColInd,
                                   void* cooValues, cusparseIndexType_t cooIdxType, cusparseIndexBase_t idxBase, cudaDataType valueType);
cusparseStatus_t cusparseCreateConstCoo(cusparseConstSpMatDescr_t* spMatDescr, int64_t rows, int64_t cols, int64_t nnz, const void* cooRowInd,
                                        const void* cooColInd, const void* cooValues, cusparseIndexType_t cooIdxType, cusparseIndexBase_t idxBase,
                                        cudaDataType valueType);
// Takes the const form so that one function releases descriptors from both kinds of creator. Only
// the descriptor goes; the index and value arrays remain the caller's to free.
cusparseStatus_t cusparseDestroySpMat(cusparseConstSpMatDescr_t spMatDescr);
// The count is of stored entries, so an explicitly stored zero is included. After
// cusparseDenseToSparse_analysis this is how the caller learns how much to allocate.
cusparseStatus_t cusparseSpMatGetSize(cusparseConstSpMatDescr_t spMatDescr, int64_t* rows, int64_t* cols, int64_t* nnz);

// The size counts elements of valueType, not bytes, and the descriptor refers to the caller's
// array.
cusparseStatus_t cusparseCreateDnVec(cusparseDnVecDescr_t* dnVecDescr, int64_t size, void* values, cudaDataType valueType);
cusparseStatus_t cusparseCreateConstDnVec(cusparseConstDnVecDescr_t* dnVecDescr, int64_t size, const void* values, cudaDataType valueType);
cusparseStatus_t cusparseDestroyDnVec(cusparseConstDnVecDescr_t dnVecDescr);
cusparseStatus_t cusparseDnVecGetValues(cusparseDnVecDescr_t dnVecDescr, void** values);
// Points an existing descriptor at another array. Size and value type have no parameter here, so
// the new array must hold as many elements of the same type.
cusparseStatus_t cusparseDnVecSetValues(cusparseDnVecDescr_t dnVecDescr, void* values);

// ld is the distance in elements between neighbouring columns (column order) or rows (row order),
// so it must be at least rows or cols respectively. With ld = 4, element (2, 1) of a 3 by 2 matrix
// lies at 2 + 1 * 4 = 6 in column order; a row-ordered matrix with the same ld has it at 2 * 4 + 1
// = 9.
cusparseStatus_t cusparseCreateDnMat(cusparseDnMatDescr_t* dnMatDescr, int64_t rows, int64_t cols, int64_t ld, void* values, cudaDataType valueType,
                                     cusparseOrder_t order);
cusparseStatus_t cusparseCreateConstDnMat(cusparseConstDnMatDescr_t* dnMatDescr, int64_t rows, int64_t cols, int64_t ld, const void* values,
                                          cudaDataType valueType, cusparseOrder_t order);
cusparseStatus_t cusparseDestroyDnMat(cusparseConstDnMatDescr_t dnMatDescr);

// Called with the arguments the product will get, and answers in bytes. Callers should allocate
// what it says rather than assume a size, so that the same code works against a GPU's cuSPARSE.
cusparseStatus_t cusparseSpMV_bufferSize(cusparseHandle_t handle, cusparseOperation_t opA, const void* alpha, cusparseConstSpMatDescr_t matA,
                                         cusparseConstDnVecDescr_t vecX, const void* beta, cusparseDnVecDescr_t vecY, cudaDataType computeType,
                                         cusparseSpMVAlg_t alg, std::size_t* bufferSize);
// alpha and beta are untyped, so they must point to values of computeType; a double passed where
// single is named is misread. Example with A = (5 0 7; 0 0 8), x = (1, 2, 3), alpha = 2, beta = 1
// and y_0 = 10: the row sum is 5 * 1 + 7 * 3 = 26, and y_0 becomes 2 * 26 + 10 = 62.
cusparseStatus_t cusparseSpMV(cusparseHandle_t handle, cusparseOperation_t opA, const void* alpha, cusparseConstSpMatDescr_t matA,
                              cusparseConstDnVecDescr_t vecX, const void* beta, cusparseDnVecDescr_t vecY, cudaDataType computeType,
                              cusparseSpMVAlg_t alg, void* externalBuffer);
cusparseStatus_t cusparseSpMM_bufferSize(cusparseHandle_t handle, cusparseOperation_t opA, cusparseOperation_t opB, const void* alpha,
                                         cusparseConstSpMatDescr_t matA, cusparseConstDnMatDescr_t matB, const void* beta, cusparseDnMatDescr_t matC,
                                         cudaDataType computeType, cusparseSpMMAlg_t alg, std::size_t* bufferSize);
// The shapes must chain: op(A) m by k, op(B) k by n, C m by n. With A 2 by 3 and B 3 by 4, C is 2
// by 4; with A transposed, B needs 2 rows and C has 3. B and C each carry their own leading
// dimension.
cusparseStatus_t cusparseSpMM(cusparseHandle_t handle, cusparseOperation_t opA, cusparseOperation_t opB, const void* alpha,
                              cusparseConstSpMatDescr_t matA, cusparseConstDnMatDescr_t matB, const void* beta, cusparseDnMatDescr_t matC,
                              cudaDataType computeType, cusparseSpMMAlg_t alg, void* externalBuffer);

// The mirror of CSR: cols + 1 offsets, and a row index per entry. The matrix (5 0 7; 0 0 8) has
// column offsets 0 1 1 3, rows 0 0 1 and values 5 7 8; the repeated 1 marks the empty middle
// column. The same arrays read as CSR describe the transpose.
cusparseStatus_t cusparseCreateCsc(cusparseSpMatDescr_t* spMatDescr, int64_t rows, int64_t cols, int64_t nnz, void* cscColOffsets, void* cscRowInd,
                                   void* cscValues, cusparseIndexType_t cscColOffsetsType, cusparseIndexType_t cscRowIndType,
                                   cusparseIndexBase_t idxBase, cudaDataType valueType);
cusparseStatus_t cusparseCreateConstCsc(cusparseConstSpMatDescr_t* spMatDescr, int64_t rows, int64_t cols, int64_t nnz, const void* cscColOffsets,
                                        const void* cscRowInd, const void* cscValues, cusparseIndexType_t cscColOffsetsType,
                                        cusparseIndexType_t cscRowIndType, cusparseIndexBase_t idxBase, cudaDataType valueType);
// Lets code that is handed any sparse descriptor find out whether cusparseCsrGet or cusparseCooGet
// is the one that fits.
cusparseStatus_t cusparseSpMatGetFormat(cusparseConstSpMatDescr_t spMatDescr, cusparseFormat_t* format);
cusparseStatus_t cusparseSpMatGetIndexBase(cusparseConstSpMatDescr_t spMatDescr, cusparseIndexBase_t* idxBase);
cusparseStatus_t cusparseSpMatGetValues(cusparseSpMatDescr_t spMatDescr, void** values);
// Replaces only the values, so one pattern can be reused with new numbers. The new array must hold
// nnz values in the order of the existing indices.
cusparseStatus_t cusparseSpMatSetValues(cusparseSpMatDescr_t spMatDescr, void* values);
cusparseStatus_t cusparseSpMatGetAttribute(cusparseConstSpMatDescr_t spMatDescr, cusparseSpMatAttribute_t attribute, void* data,
                                           std::size_t dataSize);
// data points to the enumeration value and dataSize is its size in bytes. Set both attributes
// before a triangular solve. For a matrix factored by csrilu02, L needs lower and unit, U needs
// upper and non-unit; two descriptors over the same arrays avoid switching between the solves.
cusparseStatus_t cusparseSpMatSetAttribute(cusparseSpMatDescr_t spMatDescr, cusparseSpMatAttribute_t attribute, void* data, std::size_t dataSize);
// The pointers returned are the caller's own arrays, not copies, so writing through them changes
// the matrix.
cusparseStatus_t cusparseCsrGet(cusparseSpMatDescr_t spMatDescr, int64_t* rows, int64_t* cols, int64_t* nnz, void** csrRowOffsets, void** csrColInd,
                                void** csrValues, cusparseIndexType_t* csrRowOffsetsType, cusparseIndexType_t* csrColIndType,
                                cusparseIndexBase_t* idxBase, cudaDataType* valueType);
// Gives one index type where cusparseCsrGet gives two, because COO row and column indices share
// theirs.
cusparseStatus_t cusparseCooGet(cusparseSpMatDescr_t spMatDescr, int64_t* rows, int64_t* cols, int64_t* nnz, void** cooRowInd, void** cooColInd,
                                void** cooValues, cusparseIndexType_t* idxType, cusparseIndexBase_t* idxBase, cudaDataType* valueType);
// Sizes, index types, base and value type have no parameter here and stay as created, so the new
// arrays must match them. It also attaches column and value arrays allocated after
// cusparseDenseToSparse_analysis.
cusparseStatus_t cusparseCsrSetPointers(cusparseSpMatDescr_t spMatDescr, void* csrRowOffsets, void* csrColInd, void* csrValues);
cusparseStatus_t cusparseCscSetPointers(cusparseSpMatDescr_t spMatDescr, void* cscColOffsets, void* cscRowInd, void* cscValues);
cusparseStatus_t cusparseCooSetPointers(cusparseSpMatDescr_t spMatDescr, void* cooRows, void* cooColumns, void* cooValues);
cusparseStatus_t cusparseDnVecGet(cusparseDnVecDescr_t dnVecDescr, int64_t* size, void** values, cudaDataType* valueType);
// The form for const descriptors: it hands the values back as a pointer to const, keeping
// read-only data read-only.
cusparseStatus_t cusparseConstDnVecGet(cusparseConstDnVecDescr_t dnVecDescr, int64_t* size, const void** values, cudaDataType* valueType);
cusparseStatus_t cusparseDnMatGet(cusparseDnMatDescr_t dnMatDescr, int64_t* rows, int64_t* cols, int64_t* ld, void** values, cudaDataType* type,
                                  cusparseOrder_t* order);
cusparseStatus_t cusparseDnMatGetValues(cusparseDnMatDescr_t dnMatDescr, void** values);
// Shape, leading dimension, order and type are not given again, so the new array must have the
// same layout as the old one.
cusparseStatus_t cusparseDnMatSetValues(cusparseDnMatDescr_t dnMatDescr, void* values);

// The order of calls is create, buffer size, analysis, one or more solves, destroy. The same
// descriptor goes through all of them, with the same matrix and operation.
cusparseStatus_t cusparseSpSV_createDescr(cusparseSpSVDescr_t* descr);
cusparseStatus_t cusparseSpSV_destroyDescr(cusparseSpSVDescr_t descr);
cusparseStatus_t cusparseSpSV_bufferSize(cusparseHandle_t handle, cusparseOperation_t opA, const void* alpha, cusparseConstSpMatDescr_t matA,
                                         cusparseConstDnVecDescr_t vecX, cusparseDnVecDescr_t vecY, cudaDataType computeType, cusparseSpSVAlg_t alg,
                                         cusparseSpSVDescr_t spsvDescr, std::size_t* bufferSize);
// The buffer is passed here and not to the solve. cuSPARSE expects it to stay allocated until the
// last solve with this descriptor, so portable callers free it only after that.
cusparseStatus_t cusparseSpSV_analysis(cusparseHandle_t handle, cusparseOperation_t opA, const void* alpha, cusparseConstSpMatDescr_t matA,
                                       cusparseConstDnVecDescr_t vecX, cusparseDnVecDescr_t vecY, cudaDataType computeType, cusparseSpSVAlg_t alg,
                                       cusparseSpSVDescr_t spsvDescr, void* externalBuffer);
// Takes no beta: y is overwritten. With L = (2 0; 1 4), x = (6, 11) and alpha = 1, y_0 = 6 / 2 =
// 3, then y_1 = (11 - 1 * 3) / 4 = 2. Transposed, the order reverses: y_1 = 11 / 4 = 2.75, then
// y_0 = (6 - 1 * 2.75) / 2 = 1.625. The matrix must be square.
cusparseStatus_t cusparseSpSV_solve(cusparseHandle_t handle, cusparseOperation_t opA, const void* alpha, cusparseConstSpMatDescr_t matA,
                                    cusparseConstDnVecDescr_t vecX, cusparseDnVecDescr_t vecY, cudaDataType computeType, cusparseSpSVAlg_t alg,
                                    cusparseSpSVDescr_t spsvDescr);
// Follows the same order of calls as the SpSV descriptor, through the functions below.
cusparseStatus_t cusparseSpSM_createDescr(cusparseSpSMDescr_t* descr);
cusparseStatus_t cusparseSpSM_destroyDescr(cusparseSpSMDescr_t descr);
cusparseStatus_t cusparseSpSM_bufferSize(cusparseHandle_t handle, cusparseOperation_t opA, cusparseOperation_t opB, const void* alpha,
                                         cusparseConstSpMatDescr_t matA, cusparseConstDnMatDescr_t matB, cusparseDnMatDescr_t matC,
                                         cudaDataType computeType, cusparseSpSMAlg_t alg, cusparseSpSMDescr_t spsmDescr, std::size_t* bufferSize);
cusparseStatus_t cusparseSpSM_analysis(cusparseHandle_t handle, cusparseOperation_t opA, cusparseOperation_t opB, const void* alpha,
                                       cusparseConstSpMatDescr_t matA, cusparseConstDnMatDescr_t matB, cusparseDnMatDescr_t matC,
                                       cudaDataType computeType, cusparseSpSMAlg_t alg, cusparseSpSMDescr_t spsmDescr, void* externalBuffer);
// Solves op(A) C = alpha op(B), so C has the shape of op(B), not of B: with A 3 by 3 and B 2 by 3
// transposed, C is 3 by 2. op(B) must have as many rows as A.
cusparseStatus_t cusparseSpSM_solve(cusparseHandle_t handle, cusparseOperation_t opA, cusparseOperation_t opB, const void* alpha,
                                    cusparseConstSpMatDescr_t matA, cusparseConstDnMatDescr_t matB, cusparseDnMatDescr_t matC,
                                    cudaDataType computeType, cusparseSpSMAlg_t alg, cusparseSpSMDescr_t spsmDescr);

cusparseStatus_t cusparseCsr2cscEx2_bufferSize(cusparseHandle_t handle, int m, int n, int nnz, const void* csrVal, const int* csrRowPtr,
                                               const int* csrColInd, void* cscVal, int* cscColPtr, int* cscRowInd, cudaDataType valType,
                                               cusparseAction_t copyValues, cusparseIndexBase_t idxBase, cusparseCsr2CscAlg_t alg,
                                               std::size_t* bufferSize);
// cscColPtr needs n + 1 elements, cscRowInd and cscVal nnz each. One idxBase covers both the input
// and the output arrays. Sizes and indices are plain int here, unlike the 64-bit sizes of the
// descriptors. Since CSC of A is CSR of its transpose, this also serves to transpose a CSR matrix.
cusparseStatus_t cusparseCsr2cscEx2(cusparseHandle_t handle, int m, int n, int nnz, const void* csrVal, const int* csrRowPtr, const int* csrColInd,
                                    void* cscVal, int* cscColPtr, int* cscRowInd, cudaDataType valType, cusparseAction_t copyValues,
                                    cusparseIndexBase_t idxBase, cusparseCsr2CscAlg_t alg, void* buffer);
// Compresses row indices into m + 1 offsets. The indices must be sorted by row, because offsets
// can only describe consecutive runs. With m = 3, rows 0 0 2 give offsets 0 2 2 3: the empty row 1
// repeats its predecessor's offset. Columns and values stay as they are.
cusparseStatus_t cusparseXcoo2csr(cusparseHandle_t handle, const int* cooRowInd, int nnz, int m, int* csrRowPtr, cusparseIndexBase_t idxBase);
// The inverse: each row number is written once per entry of that row, so offsets 0 2 2 3 give rows
// 0 0 2 and an empty row leaves no trace. cooRowInd needs nnz elements.
cusparseStatus_t cusparseXcsr2coo(cusparseHandle_t handle, const int* csrRowPtr, int nnz, int m, int* cooRowInd, cusparseIndexBase_t idxBase);
cusparseStatus_t cusparseSparseToDense_bufferSize(cusparseHandle_t handle, cusparseConstSpMatDescr_t matA, cusparseDnMatDescr_t matB,
                                                  cusparseSparseToDenseAlg_t alg, std::size_t* bufferSize);
// The dense matrix must have the sparse one's shape; positions that are not stored come out as
// zero.
cusparseStatus_t cusparseSparseToDense(cusparseHandle_t handle, cusparseConstSpMatDescr_t matA, cusparseDnMatDescr_t matB,
                                       cusparseSparseToDenseAlg_t alg, void* externalBuffer);
cusparseStatus_t cusparseDenseToSparse_bufferSize(cusparseHandle_t handle, cusparseConstDnMatDescr_t matA, cusparseSpMatDescr_t matB,
                                                  cusparseDenseToSparseAlg_t alg, std::size_t* bufferSize);
// First of two steps, as the number of non-zeros is not known beforehand. It finds the count and
// the offsets; the caller then reads the count with cusparseSpMatGetSize, allocates indices and
// values, attaches them with the format's SetPointers call and runs the convert step. For (5 0 7;
// 0 0 8) in CSR that is a count of 3 and offsets 0 2 3.
cusparseStatus_t cusparseDenseToSparse_analysis(cusparseHandle_t handle, cusparseConstDnMatDescr_t matA, cusparseSpMatDescr_t matB,
                                                cusparseDenseToSparseAlg_t alg, void* externalBuffer);
// Writes the indices and values into the arrays attached after the analysis. The dense matrix must
// not change in between, or the count and offsets no longer fit it.
cusparseStatus_t cusparseDenseToSparse_convert(cusparseHandle_t handle, cusparseConstDnMatDescr_t matA, cusparseSpMatDescr_t matB,
                                               cusparseDenseToSparseAlg_t alg, void* externalBuffer);

// The legacy API's matrix descriptor and incomplete factorisations.
cusparseStatus_t cusparseCreateMatDescr(cusparseMatDescr_t* descrA);
cusparseStatus_t cusparseDestroyMatDescr(cusparseMatDescr_t descrA);
// The setters change the descriptor in place, so a later legacy call that is given it sees the new
// setting.
cusparseStatus_t cusparseSetMatType(cusparseMatDescr_t descrA, cusparseMatrixType_t type);
// The const applies to the pointer, not to what it points to, since cusparseMatDescr_t is itself a
// pointer type. This getter and the three like it return the setting directly, so they have no
// status to report a failure with.
cusparseMatrixType_t cusparseGetMatType(const cusparseMatDescr_t descrA);
cusparseStatus_t cusparseSetMatFillMode(cusparseMatDescr_t descrA, cusparseFillMode_t fillMode);
cusparseFillMode_t cusparseGetMatFillMode(const cusparseMatDescr_t descrA);
cusparseStatus_t cusparseSetMatDiagType(cusparseMatDescr_t descrA, cusparseDiagType_t diagType);
cusparseDiagType_t cusparseGetMatDiagType(const cusparseMatDescr_t descrA);
// Must agree with the CSR arrays passed beside the descriptor: it tells how their offsets and
// columns are read, and also from which number a zero pivot's position counts.
cusparseStatus_t cusparseSetMatIndexBase(cusparseMatDescr_t descrA, cusparseIndexBase_t base);
cusparseIndexBase_t cusparseGetMatIndexBase(const cusparseMatDescr_t descrA);

// The order of calls is create, buffer size, analysis, factorisation, destroy, with
// cusparseXcsrilu02_zeroPivot asked after the analysis and again after the factorisation. One info
// belongs to one matrix pattern.
DAZIDUZA2_CUSPARSE_DEPRECATED cusparseStatus_t cusparseCreateCsrilu02Info(csrilu02Info_t* info);
DAZIDUZA2_CUSPARSE_DEPRECATED cusparseStatus_t cusparseDestroyCsrilu02Info(csrilu02Info_t info);
// Returns CUSPARSE_STATUS_ZERO_PIVOT when there is one, with its row in position; without one,
// cuSPARSE sets position to -1. A pivot in the third row is reported as 2 with base zero and as 3
// with base one. The factorisation's own status does not replace this check.
DAZIDUZA2_CUSPARSE_DEPRECATED cusparseStatus_t cusparseXcsrilu02_zeroPivot(cusparseHandle_t handle, csrilu02Info_t info, int* position);
// tol is a double in all four precisions, while boost_val has the type of the matrix values. The
// Cholesky functions below have no counterpart.
DAZIDUZA2_CUSPARSE_DEPRECATED cusparseStatus_t cusparseScsrilu02_numericBoost(cusparseHandle_t handle, csrilu02Info_t info, int enable_boost, double* tol, float* boost_val);
DAZIDUZA2_CUSPARSE_DEPRECATED cusparseStatus_t cusparseDcsrilu02_numericBoost(cusparseHandle_t handle, csrilu02Info_t info, int enable_boost, double* tol, double* boost_val);
DAZIDUZA2_CUSPARSE_DEPRECATED cusparseStatus_t cusparseCcsrilu02_numericBoost(cusparseHandle_t handle, csrilu02Info_t info, int enable_boost, double* tol, cuComplex* boost_val);
DAZIDUZA2_CUSPARSE_DEPRECATED cusparseStatus_t cusparseZcsrilu02_numericBoost(cusparseHandle_t handle, csrilu02Info_t info, int enable_boost, double* tol,
                                                cuDoubleComplex* boost_val);
// The legacy sizes are returned as int, not std::size_t as in the generic API, so the two kinds of
// variable cannot be shared.
DAZIDUZA2_CUSPARSE_DEPRECATED cusparseStatus_t cusparseScsrilu02_bufferSize(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr_t descrA, float* csrValA,
                                             const int* csrRowPtrA, const int* csrColIndA, csrilu02Info_t info, int* pBufferSizeInBytes);
// The values are const here and writable in the factorisation: the analysis leaves the matrix as
// it is.
DAZIDUZA2_CUSPARSE_DEPRECATED cusparseStatus_t cusparseScsrilu02_analysis(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr_t descrA, const float* csrValA,
                                           const int* csrRowPtrA, const int* csrColIndA, csrilu02Info_t info, cusparseSolvePolicy_t policy,
                                           void* pBuffer);
// Works in place: csrValA_valM holds A on entry and both factors on return, in A's pattern, with
// L's unit diagonal not stored. From (4 2; 2 3), a_10 = 2 / 4 = 0.5 and a_11 = 3 - 0.5 * 2 = 2,
// leaving (4 2; 0.5 2). Keep a copy if A is still needed for products, and refill the values
// before factoring again, or the factors themselves get factored.
DAZIDUZA2_CUSPARSE_DEPRECATED cusparseStatus_t cusparseScsrilu02(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr_t descrA, float* csrValA_valM,
                                  const int* csrRowPtrA, const int* csrColIndA, csrilu02Info_t info, cusparseSolvePolicy_t policy, void* pBuffer);
DAZIDUZA2_CUSPARSE_DEPRECATED cusparseStatus_t cusparseDcsrilu02_bufferSize(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr_t descrA, double* csrValA,
                                             const int* csrRowPtrA, const int* csrColIndA, csrilu02Info_t info, int* pBufferSizeInBytes);
DAZIDUZA2_CUSPARSE_DEPRECATED cusparseStatus_t cusparseDcsrilu02_analysis(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr_t descrA, const double* csrValA,
                                           const int* csrRowPtrA, const int* csrColIndA, csrilu02Info_t info, cusparseSolvePolicy_t policy,
                                           void* pBuffer);
DAZIDUZA2_CUSPARSE_DEPRECATED cusparseStatus_t cusparseDcsrilu02(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr_t descrA, double* csrValA_valM,
                                  const int* csrRowPtrA, const int* csrColIndA, csrilu02Info_t info, cusparseSolvePolicy_t policy, void* pBuffer);
DAZIDUZA2_CUSPARSE_DEPRECATED cusparseStatus_t cusparseCcsrilu02_bufferSize(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr_t descrA, cuComplex* csrValA,
                                             const int* csrRowPtrA, const int* csrColIndA, csrilu02Info_t info, int* pBufferSizeInBytes);
DAZIDUZA2_CUSPARSE_DEPRECATED cusparseStatus_t cusparseCcsrilu02_analysis(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr_t descrA, const cuComplex* csrValA,
                                           const int* csrRowPtrA, const int* csrColIndA, csrilu02Info_t info, cusparseSolvePolicy_t policy,
                                           void* pBuffer);
// Same steps in complex arithmetic. L and U are then solved with plain operations to apply the
// factorisation; no conjugate is involved, unlike in Cholesky.
DAZIDUZA2_CUSPARSE_DEPRECATED cusparseStatus_t cusparseCcsrilu02(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr_t descrA, cuComplex* csrValA_valM,
                                  const int* csrRowPtrA, const int* csrColIndA, csrilu02Info_t info, cusparseSolvePolicy_t policy, void* pBuffer);
DAZIDUZA2_CUSPARSE_DEPRECATED cusparseStatus_t cusparseZcsrilu02_bufferSize(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr_t descrA, cuDoubleComplex* csrValA,
                                             const int* csrRowPtrA, const int* csrColIndA, csrilu02Info_t info, int* pBufferSizeInBytes);
DAZIDUZA2_CUSPARSE_DEPRECATED cusparseStatus_t cusparseZcsrilu02_analysis(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr_t descrA, const cuDoubleComplex* csrValA,
                                           const int* csrRowPtrA, const int* csrColIndA, csrilu02Info_t info, cusparseSolvePolicy_t policy,
                                           void* pBuffer);
DAZIDUZA2_CUSPARSE_DEPRECATED cusparseStatus_t cusparseZcsrilu02(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr_t descrA, cuDoubleComplex* csrValA_valM,
                                  const int* csrRowPtrA, const int* csrColIndA, csrilu02Info_t info, cusparseSolvePolicy_t policy, void* pBuffer);

// Mirrors the LU sequence: create, buffer size, analysis, factorisation, destroy, with the zero
// pivot asked after each of the two main steps.
DAZIDUZA2_CUSPARSE_DEPRECATED cusparseStatus_t cusparseCreateCsric02Info(csric02Info_t* info);
DAZIDUZA2_CUSPARSE_DEPRECATED cusparseStatus_t cusparseDestroyCsric02Info(csric02Info_t info);
// Worth checking even when every diagonal is stored and positive: the subtractions can still drive
// a square to zero or below when the matrix is not positive definite, and only this call tells.
DAZIDUZA2_CUSPARSE_DEPRECATED cusparseStatus_t cusparseXcsric02_zeroPivot(cusparseHandle_t handle, csric02Info_t info, int* position);
DAZIDUZA2_CUSPARSE_DEPRECATED cusparseStatus_t cusparseScsric02_bufferSize(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr_t descrA, float* csrValA,
                                             const int* csrRowPtrA, const int* csrColIndA, csric02Info_t info, int* pBufferSizeInBytes);
DAZIDUZA2_CUSPARSE_DEPRECATED cusparseStatus_t cusparseScsric02_analysis(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr_t descrA, const float* csrValA,
                                           const int* csrRowPtrA, const int* csrColIndA, csric02Info_t info, cusparseSolvePolicy_t policy,
                                           void* pBuffer);
// Overwrites the lower triangle with L. From (4 2; 2 5), l_00 = 2, l_10 = 2 / 2 = 1 and l_11 =
// sqrt(5 - 1) = 2, so the array reads 2 2 1 2, where the second 2 is A's untouched upper entry.
// Later solves must therefore set the lower fill mode and a non-unit diagonal.
DAZIDUZA2_CUSPARSE_DEPRECATED cusparseStatus_t cusparseScsric02(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr_t descrA, float* csrValA_valM,
                                  const int* csrRowPtrA, const int* csrColIndA, csric02Info_t info, cusparseSolvePolicy_t policy, void* pBuffer);
DAZIDUZA2_CUSPARSE_DEPRECATED cusparseStatus_t cusparseDcsric02_bufferSize(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr_t descrA, double* csrValA,
                                             const int* csrRowPtrA, const int* csrColIndA, csric02Info_t info, int* pBufferSizeInBytes);
DAZIDUZA2_CUSPARSE_DEPRECATED cusparseStatus_t cusparseDcsric02_analysis(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr_t descrA, const double* csrValA,
                                           const int* csrRowPtrA, const int* csrColIndA, csric02Info_t info, cusparseSolvePolicy_t policy,
                                           void* pBuffer);
// To apply the preconditioner, solve with L and then with L transposed; both use the same
// lower-triangle descriptor and differ only in the operation.
DAZIDUZA2_CUSPARSE_DEPRECATED cusparseStatus_t cusparseDcsric02(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr_t descrA, double* csrValA_valM,
                                  const int* csrRowPtrA, const int* csrColIndA, csric02Info_t info, cusparseSolvePolicy_t policy, void* pBuffer);
DAZIDUZA2_CUSPARSE_DEPRECATED cusparseStatus_t cusparseCcsric02_bufferSize(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr_t descrA, cuComplex* csrValA,
                                             const int* csrRowPtrA, const int* csrColIndA, csric02Info_t info, int* pBufferSizeInBytes);
DAZIDUZA2_CUSPARSE_DEPRECATED cusparseStatus_t cusparseCcsric02_analysis(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr_t descrA, const cuComplex* csrValA,
                                           const int* csrRowPtrA, const int* csrColIndA, csric02Info_t info, cusparseSolvePolicy_t policy,
                                           void* pBuffer);
// The conjugate matters here: with a_00 = 4, a_10 = 2i and a_11 = 5, l_10 = 2i / 2 = i, and |i|^2
// = 1 is subtracted, giving l_11 = sqrt(5 - 1) = 2. A plain square of i would be -1 and give
// sqrt(6).
DAZIDUZA2_CUSPARSE_DEPRECATED cusparseStatus_t cusparseCcsric02(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr_t descrA, cuComplex* csrValA_valM,
                                  const int* csrRowPtrA, const int* csrColIndA, csric02Info_t info, cusparseSolvePolicy_t policy, void* pBuffer);
DAZIDUZA2_CUSPARSE_DEPRECATED cusparseStatus_t cusparseZcsric02_bufferSize(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr_t descrA, cuDoubleComplex* csrValA,
                                             const int* csrRowPtrA, const int* csrColIndA, csric02Info_t info, int* pBufferSizeInBytes);
DAZIDUZA2_CUSPARSE_DEPRECATED cusparseStatus_t cusparseZcsric02_analysis(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr_t descrA, const cuDoubleComplex* csrValA,
                                           const int* csrRowPtrA, const int* csrColIndA, csric02Info_t info, cusparseSolvePolicy_t policy,
                                           void* pBuffer);
// As A is approximated by L times its conjugate transpose, the second solve needs
// CUSPARSE_OPERATION_CONJUGATE_TRANSPOSE; the plain transpose would be right for real values only.
DAZIDUZA2_CUSPARSE_DEPRECATED cusparseStatus_t cusparseZcsric02(cusparseHandle_t handle, int m, int nnz, const cusparseMatDescr_t descrA, cuDoubleComplex* csrValA_valM,
                                  const int* csrRowPtrA, const int* csrColIndA, csric02Info_t info, cusparseSolvePolicy_t policy, void* pBuffer);

}  // extern "C"
