// cuBLAS on the cpu backend (see cublas.hpp): each routine checks its
// arguments, then queues kernels on the handle's stream. Compiled with
// contraction off: every rounding is the one written, and the fused ones
// are std::fma (or cuCfma's order for complex numbers).
#include <daziduza2_cpu/cublas.hpp>
#include "dense_kernels.hpp"
#include <daziduza2_cpu/bfloat16.hpp>
#include <daziduza2_cpu/half.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

// Implements the cuBLAS C interface on a CUDA-style runtime. The extern "C" entries at the end fix
// the element type and forward to templates, which check arguments, pack them into small structs
// and queue kernels on the stream held here. The pointer mode decides if scalars and results are
// host values, handled at the call, or device addresses used inside the kernels. Kernels run one
// thread per block, and the block index picks a slice of the output. Steps that depend on one
// another, such as a reduction's partials and their total, rely on the stream running its work in
// order.
struct cublasContext {
    // Borrowed from the caller: cublasSetStream_v2 stores it and cublasDestroy_v2 waits on it
    // without destroying it. Null is the default stream.
    cudaStream_t stream = nullptr;
    // Looked at when a routine is called, so a change has no effect on kernels already queued.
    cublasPointerMode_t pointer_mode = CUBLAS_POINTER_MODE_HOST;
    cublasAtomicsMode_t atomics_mode = CUBLAS_ATOMICS_NOT_ALLOWED;
    cublasMath_t math_mode = CUBLAS_DEFAULT_MATH;
};

namespace daziduza2_cpu::cublas_detail {
namespace {

using namespace daziduza2_cpu::dense;

// In host mode the number is copied here, so the caller may reuse its variable as soon as the
// routine returns. In device mode just the address is stored, and the kernel fetches the number
// through get(), after the work queued before it on the stream. p must not be null in host mode;
// the routines check that before they come here.
template <class T>
scalar<T> scalar_of(cublasHandle_t h, const T* p)
{
    scalar<T> s;
    if (h->pointer_mode == CUBLAS_POINTER_MODE_DEVICE)
        s.device = p;
    else
        s.value = *p;
    return s;
}
// A complex scalar given as its real part.
template <class T>
scalar<T> real_scalar_of(cublasHandle_t h, const real_t<T>* p)
{
    scalar<T> s;
    // In device mode the real number cannot be widened yet, so its address goes to real_device,
    // apart from device, which would point to a whole T. In host mode from_real widens it at once.
    if (h->pointer_mode == CUBLAS_POINTER_MODE_DEVICE)
        s.real_device = p;
    else
        s.value = from_real<T>(*p);
    return s;
}
// alpha or beta as T, or as the real part of a complex T.
template <class T, class A>
scalar<T> scalar_as(cublasHandle_t h, const A* p)
{
    // The pointer's type tells the two cases apart: her and her2k pass a real for a complex T and
    // take the second branch, while a real T matches the first. if constexpr keeps the call that
    // does not fit the types from being compiled.
    if constexpr (std::is_same_v<A, T>)
        return scalar_of(h, p);
    else
        return real_scalar_of<T>(h, p);
}


// The split depends on n alone and not on how many threads run, so a sum is rounded the same way
// from run to run; another value would change the last bits of dot, asum and nrm2. The
// element-wise routines use it too, but just as a block's share of the work, where it has no
// effect on the values.
constexpr long long kPiece = 65536;  // elements one block of a reduction sums, from zero

// One thread per block: the kernels below index by blockIdx alone, so the grid carries all the
// parallelism. grid_y stays 1 except for batched gemm and trsm, where it is the batch count.
cudaLaunchConfig_t config_on(cublasHandle_t h, unsigned grid_x, unsigned grid_y = 1)
{
    cudaLaunchConfig_t c{};
    c.gridDim = dim3(grid_x, grid_y);
    c.blockDim = dim3(1);
    c.stream = h->stream;
    return c;
}

// Params come from the kernel's signature and Args from the call. They are deduced apart, so a
// small difference between the two does not stop template deduction. A failed launch is the one
// error seen here; what happens inside the kernel is not reported through this status.
template <class... Params, class... Args>
cublasStatus_t queue(cublasHandle_t h, unsigned grid_x, unsigned grid_y, void (*kernel)(Params...), Args&&... args)
{
    return daziduza2_cpu::launch_kernel(kernel, config_on(h, grid_x, grid_y), std::forward<Args>(args)...) == cudaSuccess
               ? CUBLAS_STATUS_SUCCESS
               : CUBLAS_STATUS_EXECUTION_FAILED;
}

// Rounds up: n = 65536 gives 1 piece and 65537 gives 2. kPiece is long long, so the sum does not
// overflow for an n near INT_MAX.
unsigned pieces_of(int n) { return unsigned((n + kPiece - 1) / kPiece); }

// ---- Reductions ----------------------------------------------------------

// Each kind gives a piece's partial over elements [begin, end) and combines
// the partials in order into the result.
template <class T>
struct dot_kind {
    using partial = T;
    using result = T;
    strided<const T> x, y;
    // Set for dotc, where the conjugate falls on the first vector.
    bool conjugate_x;
    DAZIDUZA2_FMA_CLONE partial piece(long long begin, long long end) const
    {
        // One chain per piece, in index order and from zero. The order is part of the result,
        // since floating-point addition is not associative.
        T s = zero<T>();
        for (long long i = begin; i < end; ++i) s = madd(conjugate_x ? conjugate(x[i]) : x[i], y[i], s);
        return s;
    }
    static result finish(const partial* p, unsigned pieces, const void*)
    {
        // Partials are added in piece order, whichever block finished first. The unnamed pointer
        // is there because finish_pieces calls the finish of each kind with the same three
        // arguments.
        T s = zero<T>();
        for (unsigned k = 0; k < pieces; ++k) s = sum(s, p[k]);
        return s;
    }
};

template <class T>
struct asum_kind {
    using partial = real_t<T>;
    using result = real_t<T>;
    strided<const T> x;
    partial piece(long long begin, long long end) const
    {
        // These are plain additions, with no product to fuse. For a complex element magnitude1 is
        // |re| + |im| and not the modulus, so 3 - 4i adds 7.
        partial s = 0;
        for (long long i = begin; i < end; ++i) s += magnitude1(x[i]);
        return s;
    }
    static result finish(const partial* p, unsigned pieces, const void*)
    {
        partial s = 0;
        for (unsigned k = 0; k < pieces; ++k) s += p[k];
        return s;
    }
};

// The first index of the largest (or smallest) |re| + |im|, NaNs passed over.
template <class T>
struct extreme_kind {
    // The index counts from the start of the vector and not of the piece, so finish can use it
    // without knowing which piece it came from.
    struct partial {
        real_t<T> value;
        long long index;  // -1: none yet
    };
    using result = int;
    strided<const T> x;
    bool largest;
    bool better(real_t<T> v, const partial& best) const
    {
        // A NaN has to be refused before it can become the best value: v > NaN is false for each
        // later v, so it would stay to the end.
        if (std::isnan(v)) return false;
        // The first number met is taken whatever its size, because index is still -1. After that
        // the strict comparisons keep the earlier element on a tie: for magnitudes 1, 3, 3 the
        // largest stays at index 1, returned as 2.
        return best.index < 0 || (largest ? v > best.value : v < best.value);
    }
    partial piece(long long begin, long long end) const
    {
        partial best{0, -1};
        for (long long i = begin; i < end; ++i) {
            const real_t<T> v = magnitude1(x[i]);
            if (better(v, best)) best = {v, i};
        }
        return best;
    }
    static result finish(const partial* p, unsigned pieces, const void* self)
    {
        // finish is static and gets its kind back through a void pointer, since merging the
        // partials needs to know which way to compare.
        const auto& kind = *static_cast<const extreme_kind*>(self);
        partial best{0, -1};
        // Going through the pieces in order keeps the lowest index among equal values. A piece
        // that held nothing but NaNs has index -1 and is passed over.
        for (unsigned k = 0; k < pieces; ++k)
            if (p[k].index >= 0 && kind.better(p[k].value, best)) best = p[k];
        // BLAS counts positions from 1, so index 4 comes back as 5.
        return best.index < 0 ? 1 : int(best.index + 1);  // all NaN: the first
    }
};

// nrm2's passes: the largest magnitude of a part, then the sum of squares of
// the parts divided by it.
template <class T>
struct scale_kind {
    using partial = real_t<T>;
    using result = real_t<T>;
    strided<const T> x;
    // std::max keeps or drops a NaN depending on the order of its arguments. Adding the two gives
    // NaN from either side, and it then lasts through the later steps, so a NaN in x becomes the
    // norm.
    static partial larger(partial a, partial b) { return std::isnan(a) || std::isnan(b) ? a + b : std::max(a, b); }
    partial piece(long long begin, long long end) const
    {
        partial m = 0;
        for (long long i = begin; i < end; ++i) {
            // The real and imaginary parts count as separate numbers, so the scale is the largest
            // single part and not the largest modulus. That is enough to keep the squares in
            // range, and it needs no square root.
            if constexpr (is_complex<T>)
                m = larger(m, larger(std::fabs(x[i].x), std::fabs(x[i].y)));
            else
                m = larger(m, std::fabs(x[i]));
        }
        return m;
    }
    static result finish(const partial* p, unsigned pieces, const void*)
    {
        partial m = 0;
        for (unsigned k = 0; k < pieces; ++k) m = larger(m, p[k]);
        return m;
    }
};

template <class T>
struct squares_kind {
    using partial = real_t<T>;
    using result = real_t<T>;
    strided<const T> x;
    // The address is known at the call, but the number is there once the first pass has run. Both
    // passes sit on one stream in that order, so the host does not have to wait in between.
    const real_t<T>* scale;  // device memory: the first pass's result
    DAZIDUZA2_FMA_CLONE partial piece(long long begin, long long end) const
    {
        const partial s = *scale;
        // The negated test catches NaN as well as zero. Dividing by such a scale could make NaNs
        // of its own, so the piece gives 0 and finish returns the scale itself as the norm.
        if (!(s > 0) || std::isinf(s)) return 0;
        partial q = 0;
        for (long long i = begin; i < end; ++i) {
            if constexpr (is_complex<T>) {
                // Divided by the largest part, no quotient is above 1 in size, so the sum stays in
                // range even where the elements' own squares would overflow or vanish.
                const partial r = x[i].x / s, m = x[i].y / s;
                q = std::fma(m, m, std::fma(r, r, q));
            } else {
                const partial r = x[i] / s;
                q = std::fma(r, r, q);
            }
        }
        return q;
    }
    static result finish(const partial* p, unsigned pieces, const void* self)
    {
        const partial s = *static_cast<const squares_kind*>(self)->scale;
        if (!(s > 0) || std::isinf(s)) return s;  // zero, infinity or NaN
        partial q = 0;
        for (unsigned k = 0; k < pieces; ++k) q += p[k];
        // For 3 and 4: scale 4, squares 0.5625 + 1 = 1.5625, root 1.25, and 4 * 1.25 = 5.
        return s * std::sqrt(q);
    }
};

// With n = 70000, block 0 takes elements 0 to 65535 and block 1 takes 65536 to 69999. Each block
// writes its own slot of partials, so the blocks need no lock and no atomic addition.
template <class Kind>
__global__ void reduce_pieces(Kind kind, long long n, typename Kind::partial* partials)
{
    const long long begin = (long long)blockIdx.x * kPiece;
    partials[blockIdx.x] = kind.piece(begin, std::min(n, begin + kPiece));
}

// A single block folds the partials once the blocks of reduce_pieces are done. The kernel's own
// copy of kind is handed on by address for the kinds whose finish needs a field of it.
template <class Kind>
__global__ void finish_pieces(Kind kind, const typename Kind::partial* partials, unsigned pieces, typename Kind::result* result)
{
    *result = Kind::finish(partials, pieces, &kind);
}

// Queues a reduction of n > 0 elements into `result` on the device, using
// `scratch` (pieces partials).
template <class Kind>
cublasStatus_t queue_reduction(cublasHandle_t h, const Kind& kind, int n, typename Kind::partial* scratch,
                               typename Kind::result* result)
{
    const unsigned pieces = pieces_of(n);
    // The second kernel reads what this one writes, and nothing but their order on the handle's
    // stream keeps them apart. If this launch fails the second is not queued, as scratch would
    // hold no partials.
    const cublasStatus_t s = queue(h, pieces, 1, reduce_pieces<Kind>, kind, (long long)n, scratch);
    if (s != CUBLAS_STATUS_SUCCESS) return s;
    return queue(h, 1, 1, finish_pieces<Kind>, kind, static_cast<const typename Kind::partial*>(scratch), pieces, result);
}

// Device scratch on the handle's stream, released in stream order.
struct stream_scratch {
    // Kept from construction so that the release goes to the stream the memory was taken on.
    cudaStream_t stream;
    void* p = nullptr;
    stream_scratch(cudaStream_t s, std::size_t bytes) : stream(s)
    {
        // A failed allocation leaves p null, which the callers turn into
        // CUBLAS_STATUS_ALLOC_FAILED and the destructor skips.
        if (cudaMallocAsync(&p, bytes, s) != cudaSuccess) p = nullptr;
    }
    // Runs when the routine returns, at which time its kernels may still be waiting. The free is
    // queued behind them on the same stream, so the memory is still there when they run.
    ~stream_scratch()
    {
        if (p != nullptr) cudaFreeAsync(p, stream);
    }
    // A copy would release the same block a second time.
    stream_scratch(const stream_scratch&) = delete;
    stream_scratch& operator=(const stream_scratch&) = delete;
};

// Hands a reduction's result to the caller: in device memory (device
// pointer mode) or, after the stream's work, in host memory.
template <class R>
cublasStatus_t deliver(cublasHandle_t h, R* device_result, R* result)
{
    // In device mode the last kernel writes straight to the caller's address, so there is nothing
    // to move and the call returns without waiting.
    if (h->pointer_mode == CUBLAS_POINTER_MODE_DEVICE) return CUBLAS_STATUS_SUCCESS;
    // The copy is queued behind the kernels that make the result. The synchronise after it is what
    // makes *result valid on return, and it is why dot, asum, nrm2 and the index searches block in
    // host mode.
    if (cudaMemcpyAsync(result, device_result, sizeof(R), cudaMemcpyDeviceToHost, h->stream) != cudaSuccess)
        return CUBLAS_STATUS_MAPPING_ERROR;
    return cudaStreamSynchronize(h->stream) == cudaSuccess ? CUBLAS_STATUS_SUCCESS : CUBLAS_STATUS_EXECUTION_FAILED;
}

// Lets a device-mode result known at the call be written through the stream, so that it lands
// after the work queued before it and ahead of the work that follows.
template <class R>
__global__ void store_kernel(R* destination, R value)
{
    *destination = value;
}

// The result of an empty reduction (n <= 0, or a non-positive increment where
// BLAS gives zero), written where the pointer mode says.
template <class R>
cublasStatus_t give(cublasHandle_t h, R value, R* result)
{
    if (h->pointer_mode == CUBLAS_POINTER_MODE_DEVICE) return queue(h, 1, 1, store_kernel<R>, result, value);
    *result = value;
    return CUBLAS_STATUS_SUCCESS;
}

// Runs a whole one-pass reduction: scratch is taken, two kernels are queued, and deliver brings
// the result to the caller. n must be positive, which dot, asum and extreme see to by answering
// the empty case through give.
template <class Kind>
cublasStatus_t reduce(cublasHandle_t h, const Kind& kind, int n, typename Kind::result* result)
{
    using R = typename Kind::result;
    const unsigned pieces = pieces_of(n);
    // Room for the partials, one result and the gap that aligning the result may need. The
    // result's part goes unused in device mode.
    stream_scratch scratch(h->stream, pieces * sizeof(typename Kind::partial) + sizeof(R) + alignof(std::max_align_t));
    if (scratch.p == nullptr) return CUBLAS_STATUS_ALLOC_FAILED;
    auto* partials = static_cast<typename Kind::partial*>(scratch.p);
    // In host mode the result sits behind the partials, at an offset rounded up to the strictest
    // alignment, since its type may need more than the partials' type does. With 3 partials of 8
    // bytes and an alignment of 16, offset 24 becomes 32.
    R* device_result = h->pointer_mode == CUBLAS_POINTER_MODE_DEVICE
                           ? result
                           : reinterpret_cast<R*>(static_cast<char*>(scratch.p) +
                                                  (pieces * sizeof(typename Kind::partial) + alignof(std::max_align_t) - 1) /
                                                      alignof(std::max_align_t) * alignof(std::max_align_t));
    const cublasStatus_t s = queue_reduction(h, kind, n, partials, device_result);
    if (s != CUBLAS_STATUS_SUCCESS) return s;
    return deliver(h, device_result, result);
}

// The increments go to vector_of as they are, so zero and negative ones are accepted here, unlike
// in asum. With n at 0 or below, the result is zero and neither vector is looked at.
template <class T>
cublasStatus_t dot(cublasHandle_t h, int n, const T* x, int incx, const T* y, int incy, T* result, bool conjugate_x)
{
    if (h == nullptr) return CUBLAS_STATUS_NOT_INITIALIZED;
    if (result == nullptr) return CUBLAS_STATUS_INVALID_VALUE;
    if (n <= 0) return give(h, zero<T>(), result);
    return reduce(h, dot_kind<T>{vector_of(x, n, incx), vector_of(y, n, incy), conjugate_x}, n, result);
}

// T is taken from x and fixes the result's type, so a complex vector gives a float or double sum.
template <class T>
cublasStatus_t asum(cublasHandle_t h, int n, const T* x, int incx, real_t<T>* result)
{
    if (h == nullptr) return CUBLAS_STATUS_NOT_INITIALIZED;
    if (result == nullptr) return CUBLAS_STATUS_INVALID_VALUE;
    if (n <= 0 || incx <= 0) return give(h, real_t<T>(0), result);
    return reduce(h, asum_kind<T>{vector_of(x, n, incx)}, n, result);
}

// An empty vector gives 0, which cannot be mistaken for a position, as those count from 1.
template <class T>
cublasStatus_t extreme(cublasHandle_t h, int n, const T* x, int incx, int* result, bool largest)
{
    if (h == nullptr) return CUBLAS_STATUS_NOT_INITIALIZED;
    if (result == nullptr) return CUBLAS_STATUS_INVALID_VALUE;
    if (n <= 0 || incx <= 0) return give(h, 0, result);
    return reduce(h, extreme_kind<T>{vector_of(x, n, incx), largest}, n, result);
}

// Two reductions share one scratch block laid out as the partials, then the scale, then the
// host-mode result: with 2 pieces, slots 0 and 1, slot 2 and slot 3. The second reduction reuses
// the partial slots, which it may because the first one's finish kernel has read them by the time
// it starts.
template <class T>
cublasStatus_t nrm2(cublasHandle_t h, int n, const T* x, int incx, real_t<T>* result)
{
    using R = real_t<T>;
    if (h == nullptr) return CUBLAS_STATUS_NOT_INITIALIZED;
    if (result == nullptr) return CUBLAS_STATUS_INVALID_VALUE;
    if (n <= 0 || incx <= 0) return give(h, R(0), result);
    const unsigned pieces = pieces_of(n);
    stream_scratch scratch(h->stream, (pieces + 2) * sizeof(R));
    if (scratch.p == nullptr) return CUBLAS_STATUS_ALLOC_FAILED;
    R* partials = static_cast<R*>(scratch.p);
    R* scale = partials + pieces;
    R* device_result = h->pointer_mode == CUBLAS_POINTER_MODE_DEVICE ? result : scale + 1;
    const strided<const T> v = vector_of(x, n, incx);
    // The divisor must be known before a square can be summed, hence two passes over x. The second
    // kind is given the scale's address and reads the number inside its kernels.
    cublasStatus_t s = queue_reduction(h, scale_kind<T>{v}, n, partials, scale);
    if (s == CUBLAS_STATUS_SUCCESS) s = queue_reduction(h, squares_kind<T>{v, scale}, n, partials, device_result);
    // The scratch is released by its destructor on this path too.
    if (s != CUBLAS_STATUS_SUCCESS) return s;
    return deliver(h, device_result, result);
}

// ---- Element-wise level 1 ------------------------------------------------

enum class elementwise { axpy, copy, scal, swap };

// One kernel serves four routines, told apart by kind. S is alpha's type and T the elements'; they
// differ for csscal and zdscal, where a real alpha scales complex elements.
template <class T, class S>
__global__ void elementwise_pieces(elementwise kind, long long n, scalar<S> alpha, strided<T> x, strided<T> y)
{
    const long long begin = (long long)blockIdx.x * kPiece, end = std::min(n, begin + kPiece);
    // copy and swap come with an empty scalar, so it is not fetched for them.
    const S a = kind == elementwise::axpy || kind == elementwise::scal ? alpha.get() : S{};
    for (long long i = begin; i < end; ++i) {
        switch (kind) {
        case elementwise::axpy:
            // axpy is queued with an alpha of the element type alone. The test keeps madd from
            // being compiled for a real alpha with complex elements, a pairing that exists just
            // for scal.
            if constexpr (std::is_same_v<S, T>) y[i] = madd(a, x[i], y[i]);
            break;
        case elementwise::copy: y[i] = x[i]; break;
        case elementwise::scal: x[i] = mul(a, x[i]); break;
        case elementwise::swap: std::swap(x[i], y[i]); break;
        }
    }
}

// alpha is required for axpy and scal and ignored for copy and swap, which pass null. That check
// stands before the one on n, so a null alpha is an error even for an empty vector.
template <class T, class S>
cublasStatus_t queue_elementwise(cublasHandle_t h, elementwise kind, int n, const S* alpha, T* x, int incx, T* y, int incy)
{
    if (h == nullptr) return CUBLAS_STATUS_NOT_INITIALIZED;
    const bool scaled = kind == elementwise::axpy || kind == elementwise::scal;
    if (scaled && alpha == nullptr) return CUBLAS_STATUS_INVALID_VALUE;
    // scal does nothing for an increment of zero or less, while the other three hand theirs to
    // vector_of unchanged.
    if (n <= 0 || (kind == elementwise::scal && incx <= 0)) return CUBLAS_STATUS_SUCCESS;
    const scalar<S> a = scaled ? scalar_of(h, alpha) : scalar<S>{};
    // scal works on one vector, so y becomes an empty view that the kernel does not touch.
    const strided<T> vx = vector_of(x, n, incx), vy = kind == elementwise::scal ? strided<T>{nullptr, 0} : vector_of(y, n, incy);
    return queue(h, pieces_of(n), 1, elementwise_pieces<T, S>, kind, (long long)n, a, vx, vy);
}

// ---- Level 2 -------------------------------------------------------------

constexpr long long kRows = 4096;  // outputs of gemv one block makes

// Makes outputs begin to end - 1 of y = alpha op(A) x + beta y. The products gather in t first and
// y is updated once at the end, so beta meets the old y a single time. Matrix is an operand for
// gemv and a symmetric for symv; what the two share is element access and columns().
template <class T, class Matrix>
DAZIDUZA2_FMA_CLONE void gemv_rows(Matrix a, long long begin, long long end, long long inner, strided<const T> x, scalar<T> alpha_s,
                                    scalar<T> beta_s, strided<T> y)
{
    const T alpha = alpha_s.get(), beta = beta_s.get();
    std::vector<T> t(std::size_t(end - begin), zero<T>());
    // With alpha zero neither A nor x is read, so a NaN in them does not reach y.
    if (!is_zero(alpha)) {
        // A matrix that can offer its columns as they lie in memory is walked down them, which
        // keeps the reads adjacent. Both branches add an output's terms in increasing j through
        // the same madd, so the choice does not change the rounding.
        if (a.columns() != nullptr) {
            // Down the columns, each output's chain in increasing j.
            for (long long j = 0; j < inner; ++j) {
                const T xj = x[j];
                const T* column = a.columns() + j * a.ld;
                // t counts from the block's first row: in block 1, row 4096 is t[0].
                for (long long i = begin; i < end; ++i) t[std::size_t(i - begin)] = madd(column[i], xj, t[std::size_t(i - begin)]);
            }
        } else {
            for (long long i = begin; i < end; ++i) {
                T s = zero<T>();
                for (long long j = 0; j < inner; ++j) s = madd(a(i, j), x[j], s);
                t[std::size_t(i - begin)] = s;
            }
        }
    }
    for (long long i = begin; i < end; ++i) y[i] = combine(alpha, t[std::size_t(i - begin)], beta, y[i]);
}

// An output does not depend on the other outputs, so cutting the rows into blocks changes no
// value. 5000 rows make block 0 with rows 0 to 4095 and block 1 with rows 4096 to 4999.
template <class T, class Matrix>
__global__ void gemv_kernel(Matrix a, long long rows, long long inner, strided<const T> x, scalar<T> alpha, scalar<T> beta, strided<T> y)
{
    const long long begin = (long long)blockIdx.x * kRows;
    gemv_rows<T>(a, begin, std::min(rows, begin + kRows), inner, x, alpha, beta, y);
}

// A symmetric (or Hermitian) matrix read from one triangle; a Hermitian
// diagonal's imaginary parts are taken as zero.
template <class T>
struct symmetric {
    const T* a;
    long long ld;
    bool lower, hermitian;
    // Null sends gemv_rows down its row-by-row branch, because a column of this matrix is in
    // general split between the stored triangle and its mirror.
    const T* columns() const { return nullptr; }
    T operator()(long long i, long long k) const
    {
        // An element outside the triangle is read from its mirror place: with lower set, (0, 2)
        // comes from a[2 + 0 * ld], conjugated if the matrix is Hermitian. The diagonal counts as
        // stored for either triangle.
        const bool stored = lower ? i >= k : i <= k;
        T v = stored ? a[i + k * ld] : a[k + i * ld];
        if (hermitian) {
            if (i == k) {
                if constexpr (is_complex<T>) v.y = 0;
            } else if (!stored)
                v = conjugate(v);
        }
        return v;
    }
};

// m and n are A's stored shape, so lda is checked against m whatever trans is, while rows and
// inner are the shape after the operation. A 3 by 5 matrix used transposed gives 5 outputs of 3
// terms.
template <class T>
cublasStatus_t gemv(cublasHandle_t h, cublasOperation_t trans, int m, int n, const T* alpha, const T* A, int lda, const T* x, int incx,
                    const T* beta, T* y, int incy)
{
    if (h == nullptr) return CUBLAS_STATUS_NOT_INITIALIZED;
    if (!valid_operation(trans) || m < 0 || n < 0 || lda < std::max(1, m) || incx == 0 || incy == 0 || alpha == nullptr ||
        beta == nullptr)
        return CUBLAS_STATUS_INVALID_VALUE;
    const operand<T> a{A, lda, trans};
    const long long rows = a.transposed() ? n : m, inner = a.transposed() ? m : n;
    // An empty y is the one early exit. With inner at zero the kernel still runs, on sums of zero,
    // because beta has yet to be applied to y.
    if (rows == 0) return CUBLAS_STATUS_SUCCESS;
    return queue(h, unsigned((rows + kRows - 1) / kRows), 1, gemv_kernel<T, operand<T>>, a, rows, inner, vector_of(x, int(inner), incx),
                 scalar_of(h, alpha), scalar_of(h, beta), vector_of(y, int(rows), incy));
}

// A block updates the single column j of A, so no two blocks write the same element. alpha x_i is
// formed first and then joined with y_j in the multiply-add; grouping the three factors in another
// way could change the last bits.
template <class T>
__global__ void ger_kernel(long long m, long long n, scalar<T> alpha_s, strided<const T> x, strided<const T> y, bool conjugate_y, T* A,
                           long long lda)
{
    const T alpha = alpha_s.get();
    const long long j = blockIdx.x;
    const T yj = conjugate_y ? conjugate(y[j]) : y[j];
    for (long long i = 0; i < m; ++i) A[i + j * lda] = madd(mul(alpha, x[i]), yj, A[i + j * lda]);
    (void)n;
}

// conjugate_y tells gerc from geru and the real ger, which are otherwise the same. x has m
// elements and y has n, one for each row and column of A.
template <class T>
cublasStatus_t ger(cublasHandle_t h, int m, int n, const T* alpha, const T* x, int incx, const T* y, int incy, T* A, int lda,
                   bool conjugate_y)
{
    if (h == nullptr) return CUBLAS_STATUS_NOT_INITIALIZED;
    if (m < 0 || n < 0 || incx == 0 || incy == 0 || lda < std::max(1, m) || alpha == nullptr) return CUBLAS_STATUS_INVALID_VALUE;
    if (m == 0 || n == 0) return CUBLAS_STATUS_SUCCESS;
    return queue(h, unsigned(n), 1, ger_kernel<T>, (long long)m, (long long)n, scalar_of(h, alpha), vector_of(x, m, incx),
                 vector_of(y, n, incy), conjugate_y, A, (long long)lda);
}

// ---- Level 3 -------------------------------------------------------------

constexpr long long kColumns = 8;  // columns of C one gemm block makes

// A batch's matrices: given by strides, or by arrays of pointers in device
// memory.
template <class T>
struct batch {
    // The first member's matrices when strides are in use; member k lies k strides further on,
    // counted in elements.
    const T* a;
    const T* b;
    T* c;
    long long stride_a, stride_b, stride_c;
    // pointer_batch sets the three arrays together, and a null array is what makes a_of, b_of and
    // c_of use the strides. The entries are looked up inside the kernel, where device memory can
    // be read.
    const T* const* a_array;
    const T* const* b_array;
    T* const* c_array;
    const T* a_of(long long k) const { return a_array != nullptr ? a_array[k] : a + k * stride_a; }
    const T* b_of(long long k) const { return b_array != nullptr ? b_array[k] : b + k * stride_b; }
    T* c_of(long long k) const { return c_array != nullptr ? c_array[k] : c + k * stride_c; }
};

template <class T>
batch<T> strided_batch(const T* A, long long sa, const T* B, long long sb, T* C, long long sc)
{
    return batch<T>{A, B, C, sa, sb, sc, nullptr, nullptr, nullptr};
}
// Zero strides with a count of 1 turn a single product into a batch of one, so gemm needs just one
// path.
template <class T>
batch<T> one_matrix(const T* A, const T* B, T* C)
{
    return strided_batch(A, 0, B, 0, C, 0);
}
// The base addresses and strides are left empty, as the arrays take their place.
template <class T>
batch<T> pointer_batch(const T* const* A, const T* const* B, T* const* C)
{
    return batch<T>{nullptr, nullptr, nullptr, 0, 0, 0, A, B, C};
}

enum class triangle { full, lower, upper };  // the part of C a product writes

// The sizes are those of the product: op(A) is m by k, op(B) is k by n and C is m by n. They are
// widened to long long so that an offset such as j * ldc does not overflow; 50000 * 50000 is
// already too large for an int.
struct gemm_shape {
    cublasOperation_t transa, transb;
    long long m, n, k, lda, ldb, ldc;
    triangle part = triangle::full;
};

// i is the row and j the column. The diagonal belongs to both triangles, so (2, 2) is written for
// lower and for upper.
inline bool in_part(triangle part, long long i, long long j)
{
    return part == triangle::full || (part == triangle::lower ? i >= j : i <= j);
}

// Makes columns first to last - 1 of C = alpha op(A) op(B) + beta C, one at a time through the
// buffer t. It serves gemm_kernel on the caller's matrices and gemm_ex_kernel on widened copies.
// Elements of C outside s.part are neither read nor written, which the triangular products such as
// syrk and herk count on.
template <class T>
DAZIDUZA2_FMA_CLONE void gemm_columns(const gemm_shape& s, const T* A, const T* B, T* C, long long first, long long last, T alpha, T beta)
{
    const operand<T> a{A, s.lda, s.transa}, b{B, s.ldb, s.transb};
    std::vector<T> t(std::size_t(s.m));
    for (long long j = first; j < last; ++j) {
        // The buffer is reused from column to column, so it starts again from zero. When alpha or
        // k is zero it stays that way, and beta alone acts on C.
        std::fill(t.begin(), t.end(), zero<T>());
        if (!is_zero(alpha)) {
            // Reading A's columns straight from memory is right for CUBLAS_OP_N alone; for the
            // rest a(i, p) applies the operation. The terms come in increasing p in both branches,
            // so the rounding does not depend on which one runs.
            if (s.transa == CUBLAS_OP_N) {
                // Down A's columns: each output's chain in increasing k.
                for (long long p = 0; p < s.k; ++p) {
                    const T bpj = b(p, j);
                    const T* column = A + p * s.lda;
                    for (long long i = 0; i < s.m; ++i) t[std::size_t(i)] = madd(column[i], bpj, t[std::size_t(i)]);
                }
            } else {
                for (long long i = 0; i < s.m; ++i) {
                    T sum_ik = zero<T>();
                    for (long long p = 0; p < s.k; ++p) sum_ik = madd(a(i, p), b(p, j), sum_ik);
                    t[std::size_t(i)] = sum_ik;
                }
            }
        }
        T* column = C + j * s.ldc;
        // The sums are made for the whole column even when a triangle is asked for; just the store
        // is filtered.
        for (long long i = 0; i < s.m; ++i)
            if (in_part(s.part, i, j)) column[i] = combine(alpha, t[std::size_t(i)], beta, column[i]);
    }
}

// blockIdx.x picks up to 8 columns and blockIdx.y the batch member. For n = 20 a member takes 3
// blocks, with columns 0 to 7, 8 to 15 and 16 to 19.
template <class T>
__global__ void gemm_kernel(gemm_shape s, batch<T> mats, scalar<T> alpha, scalar<T> beta)
{
    const long long first = (long long)blockIdx.x * kColumns, k = blockIdx.y;
    gemm_columns(s, mats.a_of(k), mats.b_of(k), mats.c_of(k), first, std::min(s.n, first + kColumns), alpha.get(), beta.get());
}

// Serves gemm and its batched forms as well as syrk, herk, syrkx and herkx, which pass a triangle
// and leave the null checks on alpha and beta, or some of them, to the test below. k = 0 is not an
// early exit, because C must still be scaled by beta.
template <class T>
cublasStatus_t gemm(cublasHandle_t h, cublasOperation_t transa, cublasOperation_t transb, int m, int n, int k, const T* alpha, const T* beta,
                    int lda, int ldb, int ldc, const batch<T>& mats, int count, triangle part = triangle::full)
{
    if (h == nullptr) return CUBLAS_STATUS_NOT_INITIALIZED;
    if (!valid_operation(transa) || !valid_operation(transb) || m < 0 || n < 0 || k < 0 || count < 0 || alpha == nullptr ||
        beta == nullptr)
        return CUBLAS_STATUS_INVALID_VALUE;
    const bool ta = transa == CUBLAS_OP_T || transa == CUBLAS_OP_C, tb = transb == CUBLAS_OP_T || transb == CUBLAS_OP_C;
    // A leading dimension bounds the rows as stored. op(A) is m by k, so A has m rows, or k when
    // it is used transposed; in the same way B has k rows or n.
    if (lda < std::max(1, ta ? k : m) || ldb < std::max(1, tb ? n : k) || ldc < std::max(1, m)) return CUBLAS_STATUS_INVALID_VALUE;
    if (m == 0 || n == 0 || count == 0) return CUBLAS_STATUS_SUCCESS;
    if (count > 65535) return CUBLAS_STATUS_INVALID_VALUE;  // the grid's second dimension
    const gemm_shape s{transa, transb, m, n, k, lda, ldb, ldc, part};
    return queue(h, unsigned((n + kColumns - 1) / kColumns), unsigned(count), gemm_kernel<T>, s, mats, scalar_of(h, alpha),
                 scalar_of(h, beta));
}

// m and n are the shape of B for either side. A's order is m on the left and n on the right.
struct trsm_shape {
    cublasSideMode_t side;
    bool lower, unit;  // of op(A), for the left side; of op(A)^T for the right
    cublasOperation_t trans;
    long long m, n, lda, ldb;
};

// Solves for one line of B in place: column r on the left side, row r on the right. The lines do
// not depend on one another, so each can be a block of its own. alpha is fetched here, inside the
// kernel, where a device address can be read.
template <class T>
void trsm_line(const trsm_shape& s, const T* A, scalar<T> alpha, T* B, long long r)
{
    const operand<T> a{A, s.lda, s.trans};
    if (s.side == CUBLAS_SIDE_LEFT) {
        // Column r starts at B + r * ldb and its elements are adjacent.
        substitute(a, s.m, s.lower, s.unit, alpha.get(), strided<T>{B + r * s.ldb, 1});
    } else {
        // X op(A) = alpha B, row by row: op(A)^T x^T = alpha b^T.
        const auto transposed = [&a](long long i, long long k) { return a(k, i); };
        // The elements of a row lie ldb apart, hence the stride. The lambda swaps the indices and
        // does nothing else, so a conjugate that belongs to op(A) stays as operand gives it.
        substitute(transposed, s.n, s.lower, s.unit, alpha.get(), strided<T>{B + r, s.ldb});
    }
}

// blockIdx.x is the line of B to solve; trsm sizes the grid to the number of lines.
template <class T>
__global__ void trsm_kernel(trsm_shape s, const T* A, scalar<T> alpha, T* B)
{
    trsm_line(s, A, alpha, B, (long long)blockIdx.x);
}

// One batch member in each row of the grid.
template <class T>
__global__ void trsm_batched_kernel(trsm_shape s, const T* const* A, scalar<T> alpha, T* const* B)
{
    // A and B are arrays of addresses, so the member's two matrices are looked up first and the
    // rest is as for a single system.
    trsm_line(s, A[blockIdx.y], alpha, B[blockIdx.y], (long long)blockIdx.x);
}

// A is square, and lda is held to its order, which depends on the side. The grid gets one block
// for each column of B on the left and for each row of B on the right.
template <class T>
cublasStatus_t trsm(cublasHandle_t h, cublasSideMode_t side, cublasFillMode_t uplo, cublasOperation_t trans, cublasDiagType_t diag, int m,
                    int n, const T* alpha, const T* A, int lda, T* B, int ldb)
{
    if (h == nullptr) return CUBLAS_STATUS_NOT_INITIALIZED;
    const bool left = side == CUBLAS_SIDE_LEFT;
    if ((side != CUBLAS_SIDE_LEFT && side != CUBLAS_SIDE_RIGHT) || (uplo != CUBLAS_FILL_MODE_LOWER && uplo != CUBLAS_FILL_MODE_UPPER) ||
        !valid_operation(trans) || (diag != CUBLAS_DIAG_UNIT && diag != CUBLAS_DIAG_NON_UNIT) || m < 0 || n < 0 ||
        lda < std::max(1, left ? m : n) || ldb < std::max(1, m) || alpha == nullptr)
        return CUBLAS_STATUS_INVALID_VALUE;
    if (m == 0 || n == 0) return CUBLAS_STATUS_SUCCESS;
    // A transpose swaps the triangles, so op(A) is lower when exactly one of stored upper with a
    // transpose and stored lower without one holds: lower with CUBLAS_OP_T gives upper.
    const bool op_lower = (uplo == CUBLAS_FILL_MODE_LOWER) != (trans == CUBLAS_OP_T || trans == CUBLAS_OP_C);
    // The right side is solved through op(A)^T, which swaps the triangle once more: a lower A used
    // without a transpose goes to substitute as upper.
    const trsm_shape s{side, left ? op_lower : !op_lower, diag == CUBLAS_DIAG_UNIT, trans, m, n, lda, ldb};
    return queue(h, unsigned(left ? n : m), 1, trsm_kernel<T>, s, A, scalar_of(h, alpha), B);
}

// Differs from trsm in taking arrays of addresses and a count. The count becomes the grid's second
// dimension, hence its limit of 65535. A null array is refused when there is a member to look up
// in it.
template <class T>
cublasStatus_t trsm_batched(cublasHandle_t h, cublasSideMode_t side, cublasFillMode_t uplo, cublasOperation_t trans, cublasDiagType_t diag, int m,
                            int n, const T* alpha, const T* const* A, int lda, T* const* B, int ldb, int count)
{
    if (h == nullptr) return CUBLAS_STATUS_NOT_INITIALIZED;
    const bool left = side == CUBLAS_SIDE_LEFT;
    if ((side != CUBLAS_SIDE_LEFT && side != CUBLAS_SIDE_RIGHT) || (uplo != CUBLAS_FILL_MODE_LOWER && uplo != CUBLAS_FILL_MODE_UPPER) ||
        !valid_operation(trans) || (diag != CUBLAS_DIAG_UNIT && diag != CUBLAS_DIAG_NON_UNIT) || m < 0 || n < 0 ||
        lda < std::max(1, left ? m : n) || ldb < std::max(1, m) || alpha == nullptr || count < 0 || count > 65535 ||
        (count > 0 && (A == nullptr || B == nullptr)))
        return CUBLAS_STATUS_INVALID_VALUE;
    if (m == 0 || n == 0 || count == 0) return CUBLAS_STATUS_SUCCESS;
    const bool op_lower = (uplo == CUBLAS_FILL_MODE_LOWER) != (trans == CUBLAS_OP_T || trans == CUBLAS_OP_C);
    const trsm_shape s{side, left ? op_lower : !op_lower, diag == CUBLAS_DIAG_UNIT, trans, m, n, lda, ldb};
    return queue(h, unsigned(left ? n : m), unsigned(count), trsm_batched_kernel<T>, s, A, scalar_of(h, alpha), B);
}

// C = alpha op(A) + beta op(B), one column of C to a block. An operand whose factor is zero is not
// read, so NaNs in it do not reach C.
template <class T>
__global__ void geam_kernel(long long m, operand<T> a, operand<T> b, scalar<T> alpha_s, scalar<T> beta_s, T* C, long long ldc)
{
    const T alpha = alpha_s.get(), beta = beta_s.get();
    const long long j = blockIdx.x;
    for (long long i = 0; i < m; ++i) {
        T c;
        // With both factors at work, beta b is rounded first and alpha a then joins it in the
        // multiply-add, so swapping the two operands can change the last bit.
        if (is_zero(alpha))
            c = is_zero(beta) ? zero<T>() : mul(beta, b(i, j));
        else
            c = is_zero(beta) ? mul(alpha, a(i, j)) : madd(alpha, a(i, j), mul(beta, b(i, j)));
        C[i + j * ldc] = c;
    }
}

// m and n are the shape of C and so of op(A) and op(B). An operand used transposed is stored n by
// m, and its leading dimension is checked against n.
template <class T>
cublasStatus_t geam(cublasHandle_t h, cublasOperation_t transa, cublasOperation_t transb, int m, int n, const T* alpha, const T* A, int lda,
                    const T* beta, const T* B, int ldb, T* C, int ldc)
{
    if (h == nullptr) return CUBLAS_STATUS_NOT_INITIALIZED;
    const bool ta = transa == CUBLAS_OP_T || transa == CUBLAS_OP_C, tb = transb == CUBLAS_OP_T || transb == CUBLAS_OP_C;
    if (!valid_operation(transa) || !valid_operation(transb) || m < 0 || n < 0 || lda < std::max(1, ta ? n : m) ||
        ldb < std::max(1, tb ? n : m) || ldc < std::max(1, m) || alpha == nullptr || beta == nullptr)
        return CUBLAS_STATUS_INVALID_VALUE;
    if (m == 0 || n == 0) return CUBLAS_STATUS_SUCCESS;
    return queue(h, unsigned(n), 1, geam_kernel<T>, (long long)m, operand<T>{A, lda, transa}, operand<T>{B, ldb, transb}, scalar_of(h, alpha),
                 scalar_of(h, beta), C, (long long)ldc);
}

// On the left, row i is scaled by x[i]; on the right, column j is scaled by x[j]. A 2 by 3 matrix
// thus takes 2 elements of x on the left and 3 on the right.
template <class T>
__global__ void dgmm_kernel(bool left, long long m, const T* A, long long lda, strided<const T> x, T* C, long long ldc)
{
    const long long j = blockIdx.x;
    for (long long i = 0; i < m; ++i) C[i + j * ldc] = left ? mul(x[i], A[i + j * lda]) : mul(A[i + j * lda], x[j]);
}

// There is no alpha or beta, and so no scalar to fetch: the pointer mode plays no part here.
template <class T>
cublasStatus_t dgmm(cublasHandle_t h, cublasSideMode_t mode, int m, int n, const T* A, int lda, const T* x, int incx, T* C, int ldc)
{
    if (h == nullptr) return CUBLAS_STATUS_NOT_INITIALIZED;
    if ((mode != CUBLAS_SIDE_LEFT && mode != CUBLAS_SIDE_RIGHT) || m < 0 || n < 0 || lda < std::max(1, m) || ldc < std::max(1, m))
        return CUBLAS_STATUS_INVALID_VALUE;
    if (m == 0 || n == 0) return CUBLAS_STATUS_SUCCESS;
    const bool left = mode == CUBLAS_SIDE_LEFT;
    // A zero increment repeats one element, as BLAS reads it.
    const strided<const T> v = vector_of(x, left ? m : n, incx);
    return queue(h, unsigned(n), 1, dgmm_kernel<T>, left, (long long)m, A, (long long)lda, v, C, (long long)ldc);
}

// ---- More level 1, 2 and 3 --------------------------------------------------

// x' = c x + s y, y' = c y - conj(s) x, each product rounded.
template <class T, class S>
__global__ void rot_pieces(long long n, strided<T> x, strided<T> y, scalar<real_t<T>> c_s, scalar<S> s_s)
{
    const long long begin = (long long)blockIdx.x * kPiece, end = std::min(n, begin + kPiece);
    // c is real even for complex vectors, while s may be real or complex, which is why s has a
    // type of its own.
    const real_t<T> c = c_s.get();
    const S s = s_s.get();
    for (long long i = begin; i < end; ++i) {
        // Both outputs need both old values, so these are read before either is overwritten. With
        // c = 0 and s = 1, x = 3 and y = 4 become 4 and -3.
        const T xi = x[i], yi = y[i];
        x[i] = sum(mul(c, xi), mul(s, yi));
        y[i] = sum(mul(c, yi), negated(mul(conjugate(s), xi)));
    }
}

// S is deduced from s: csrot and zdrot pass a real s with complex vectors, crot and zrot a complex
// one. c and s must not be null even when n is zero or less.
template <class T, class S>
cublasStatus_t rot(cublasHandle_t h, int n, T* x, int incx, T* y, int incy, const real_t<T>* c, const S* s)
{
    if (h == nullptr) return CUBLAS_STATUS_NOT_INITIALIZED;
    if (c == nullptr || s == nullptr) return CUBLAS_STATUS_INVALID_VALUE;
    if (n <= 0) return CUBLAS_STATUS_SUCCESS;
    return queue(h, pieces_of(n), 1, rot_pieces<T, S>, (long long)n, vector_of(x, n, incx), vector_of(y, n, incy), scalar_of(h, c),
                 scalar_of(h, s));
}

// uplo comes from C callers, where an enum can hold other integers. The routines later compare it
// with one of the two values and take the rest as the other, so strays have to be refused first.
inline bool valid_fill(cublasFillMode_t uplo) { return uplo == CUBLAS_FILL_MODE_LOWER || uplo == CUBLAS_FILL_MODE_UPPER; }
inline bool valid_diag(cublasDiagType_t diag) { return diag == CUBLAS_DIAG_UNIT || diag == CUBLAS_DIAG_NON_UNIT; }

// op(A) of a triangular matrix: zero outside its triangle, one on a unit
// diagonal (which is not read).
template <class T>
struct triangular {
    // Indices are those of the matrix after the operation, so callers do not think about
    // transposes again.
    operand<T> a;
    bool lower, unit;  // of op(A)
    T operator()(long long i, long long k) const
    {
        // The unit test comes first so that the stored diagonal is left unread whatever it holds.
        // trmv and trmm bound their loops to the triangle and do not rely on the zero given below
        // for the rest.
        if (i == k && unit) return T(one<T>());
        if (lower ? i < k : i > k) return zero<T>();
        return a(i, k);
    }
};

// A single block solves the whole system, as an unknown needs the ones found before it. x holds
// the right side on entry and the solution at the end.
template <class T>
__global__ void trsv_kernel(operand<T> a, long long n, bool lower, bool unit, strided<T> x)
{
    substitute(a, n, lower, unit, zero<T>(), x, false);
}

// There is no alpha, so no null scalar to check and no use of the pointer mode.
template <class T>
cublasStatus_t trsv(cublasHandle_t h, cublasFillMode_t uplo, cublasOperation_t trans, cublasDiagType_t diag, int n, const T* A, int lda, T* x,
                    int incx)
{
    if (h == nullptr) return CUBLAS_STATUS_NOT_INITIALIZED;
    if (!valid_fill(uplo) || !valid_operation(trans) || !valid_diag(diag) || n < 0 || lda < std::max(1, n) || incx == 0)
        return CUBLAS_STATUS_INVALID_VALUE;
    if (n == 0) return CUBLAS_STATUS_SUCCESS;
    // As in trsm, a transpose turns a stored lower triangle into an upper one, and the direction
    // of the substitution follows the result.
    const bool lower = (uplo == CUBLAS_FILL_MODE_LOWER) != transposes(trans);
    return queue(h, 1, 1, trsv_kernel<T>, operand<T>{A, lda, trans}, (long long)n, lower, diag == CUBLAS_DIAG_UNIT, vector_of(x, n, incx));
}

// x = op(A) x: each output a chain over its row of the triangle, in
// increasing k, from a copy of x.
template <class T>
__global__ void trmv_kernel(triangular<T> m, long long n, strided<T> x)
{
    // An output needs several of the old elements while x is being overwritten, so the products
    // read from a copy.
    std::vector<T> v(static_cast<std::size_t>(n));
    for (long long i = 0; i < n; ++i) v[std::size_t(i)] = x[i];
    for (long long i = 0; i < n; ++i) {
        T t = zero<T>();
        // The part of row i inside the triangle: for n = 4 and i = 1, lower takes k = 0 and 1, and
        // upper takes k = 1, 2 and 3.
        const long long from = m.lower ? 0 : i, to = m.lower ? i + 1 : n;
        for (long long k = from; k < to; ++k) t = madd(m(i, k), v[std::size_t(k)], t);
        x[i] = t;
    }
}

// Like trsv it runs in one block, which has to hold the copy of x for the whole product.
template <class T>
cublasStatus_t trmv(cublasHandle_t h, cublasFillMode_t uplo, cublasOperation_t trans, cublasDiagType_t diag, int n, const T* A, int lda, T* x,
                    int incx)
{
    if (h == nullptr) return CUBLAS_STATUS_NOT_INITIALIZED;
    if (!valid_fill(uplo) || !valid_operation(trans) || !valid_diag(diag) || n < 0 || lda < std::max(1, n) || incx == 0)
        return CUBLAS_STATUS_INVALID_VALUE;
    if (n == 0) return CUBLAS_STATUS_SUCCESS;
    // What is stored here is the triangle of op(A), so a lower A with CUBLAS_OP_T goes in as
    // upper.
    const triangular<T> m{operand<T>{A, lda, trans}, (uplo == CUBLAS_FILL_MODE_LOWER) != transposes(trans), diag == CUBLAS_DIAG_UNIT};
    return queue(h, 1, 1, trmv_kernel<T>, m, (long long)n, vector_of(x, n, incx));
}

// Reuses gemv_kernel with symmetric in place of operand. The matrix is square, so rows and inner
// are both n. The hermitian flag is the one difference between symv and hemv.
template <class T>
cublasStatus_t symv(cublasHandle_t h, cublasFillMode_t uplo, int n, const T* alpha, const T* A, int lda, const T* x, int incx, const T* beta, T* y,
                    int incy, bool hermitian)
{
    if (h == nullptr) return CUBLAS_STATUS_NOT_INITIALIZED;
    if (!valid_fill(uplo) || n < 0 || lda < std::max(1, n) || incx == 0 || incy == 0 || alpha == nullptr || beta == nullptr)
        return CUBLAS_STATUS_INVALID_VALUE;
    if (n == 0) return CUBLAS_STATUS_SUCCESS;
    const symmetric<T> a{A, lda, uplo == CUBLAS_FILL_MODE_LOWER, hermitian};
    return queue(h, unsigned((n + kRows - 1) / kRows), 1, gemv_kernel<T, symmetric<T>>, a, (long long)n, (long long)n, vector_of(x, n, incx),
                 scalar_of(h, alpha), scalar_of(h, beta), vector_of(y, n, incy));
}

// C = alpha op(A) op(A)^T + beta C on C's triangle: a gemm of A with itself
// that writes the triangle only.
template <class T>
cublasStatus_t syrk(cublasHandle_t h, cublasFillMode_t uplo, cublasOperation_t trans, int n, int k, const T* alpha, const T* A, int lda, const T* beta,
                    T* C, int ldc)
{
    if (h == nullptr) return CUBLAS_STATUS_NOT_INITIALIZED;
    const bool complex_conjugate = is_complex<T> && trans == CUBLAS_OP_C;  // that is herk's
    // For real types CUBLAS_OP_C means the same as CUBLAS_OP_T and is let through. For complex
    // types it would call for conjugates, which this product does not make.
    if (!valid_fill(uplo) || (trans != CUBLAS_OP_N && !transposes(trans)) || complex_conjugate) return CUBLAS_STATUS_INVALID_VALUE;
    const bool t = transposes(trans);
    if (n < 0 || k < 0 || lda < std::max(1, t ? k : n) || ldc < std::max(1, n)) return CUBLAS_STATUS_INVALID_VALUE;
    // The second factor needs the opposite operation from the first: CUBLAS_OP_N gives A A^T, and
    // CUBLAS_OP_T gives A^T A.
    const cublasOperation_t other = t ? CUBLAS_OP_N : CUBLAS_OP_T;
    // Both sides of C have length n, and A stands for both operands. Null scalars and n = 0 are
    // dealt with in gemm.
    return gemm(h, t ? CUBLAS_OP_T : CUBLAS_OP_N, other, n, n, k, alpha, beta, lda, lda, ldc, one_matrix(A, A, C), 1,
                uplo == CUBLAS_FILL_MODE_LOWER ? triangle::lower : triangle::upper);
}

// C = alpha op(A) op(A)^H + beta C on C's triangle, alpha and beta real: a
// gemm of A with its adjoint; the diagonal's imaginary parts are taken as
// zero before and set to zero after, as BLAS's herk does.
template <class T>
__global__ void real_diagonal_kernel(T* c, long long n, long long ldc)
{
    // T must be a complex type, as .y is set without a check; herk and herkx are the callers.
    for (long long i = 0; i < n; ++i) c[i + i * ldc].y = 0;
}

// Three kernels run in order on the stream: one clears the imaginary parts of C's diagonal, gemm
// adds the product on the triangle, and one clears them again. A step that fails to launch stops
// those after it, and its status is returned.
template <class T>
cublasStatus_t herk(cublasHandle_t h, cublasFillMode_t uplo, cublasOperation_t trans, int n, int k, const real_t<T>* alpha, const T* A, int lda,
                    const real_t<T>* beta, T* C, int ldc)
{
    if (h == nullptr) return CUBLAS_STATUS_NOT_INITIALIZED;
    if (!valid_fill(uplo) || (trans != CUBLAS_OP_N && trans != CUBLAS_OP_C) || alpha == nullptr || beta == nullptr) return CUBLAS_STATUS_INVALID_VALUE;
    const bool t = trans == CUBLAS_OP_C;
    if (n < 0 || k < 0 || lda < std::max(1, t ? k : n) || ldc < std::max(1, n)) return CUBLAS_STATUS_INVALID_VALUE;
    if (n == 0) return CUBLAS_STATUS_SUCCESS;
    if (h->pointer_mode == CUBLAS_POINTER_MODE_DEVICE) return CUBLAS_STATUS_NOT_SUPPORTED;  // complex scalars are made from the real ones
    // These copies live on this stack frame. gemm takes their values during the call through
    // scalar_of, so they need not outlast it; that is true in host mode alone, hence the refusal
    // above.
    const T a = from_real<T>(*alpha), b = from_real<T>(*beta);
    cublasStatus_t s = queue(h, 1, 1, real_diagonal_kernel<T>, C, (long long)n, (long long)ldc);
    if (s == CUBLAS_STATUS_SUCCESS)
        s = gemm(h, t ? CUBLAS_OP_C : CUBLAS_OP_N, t ? CUBLAS_OP_N : CUBLAS_OP_C, n, n, k, &a, &b, lda, lda, ldc, one_matrix(A, A, C), 1,
                 uplo == CUBLAS_FILL_MODE_LOWER ? triangle::lower : triangle::upper);
    // On the diagonal an element is multiplied by its own conjugate. The two cancelling products
    // of the imaginary part are rounded at different steps, so a small remainder can be left, and
    // this pass removes it.
    if (s == CUBLAS_STATUS_SUCCESS) s = queue(h, 1, 1, real_diagonal_kernel<T>, C, (long long)n, (long long)ldc);
    return s;
}

// A = alpha x x^T + A (syr), alpha x x^H + A (her, alpha real), or with two
// vectors alpha x y^T + alpha y x^T + A (syr2) and alpha x y^H +
// conj(alpha) y x^H + A (her2), on A's stored triangle, one column a block,
// in BLAS's order: temp = alpha x_j (syr2: temp1 = alpha y_j, temp2 =
// alpha x_j), a_ij = fma(x_i, temp, a_ij), then fma(y_i, temp2, ·) for the
// second vector. A Hermitian diagonal's imaginary part ends as zero.
struct rank_shape {
    long long n, lda;
    // two brings in the second vector, as for syr2 and her2; without it y is not read.
    bool lower, hermitian, two;
};

template <class T>
__global__ void rank_update_kernel(rank_shape r, scalar<T> alpha_s, strided<const T> x, strided<const T> y, T* A)
{
    const long long j = blockIdx.x;
    const T alpha = alpha_s.get();
    T* column = A + j * r.lda;
    // The column is cut to the triangle: for n = 4 and j = 1, lower updates rows 1 to 3 and upper
    // rows 0 and 1. The other half of A is left alone.
    const long long first = r.lower ? j : 0, last = r.lower ? r.n : j + 1;
    const auto conj_if = [&](T v) { return r.hermitian ? conjugate(v) : v; };
    if (!r.two) {
        // For her, x_j is conjugated before alpha multiplies it. alpha is real in that case, so it
        // needs no conjugate of its own.
        const T temp = mul(alpha, conj_if(x[j]));
        for (long long i = first; i < last; ++i) column[i] = madd(x[i], temp, column[i]);
    } else {
        // temp2 conjugates the finished product, which gives conj(alpha) conj(x_j), while temp1
        // conjugates just y_j. For syr2 conj_if returns its argument and both are plain products.
        const T temp1 = mul(alpha, conj_if(y[j])), temp2 = conj_if(mul(alpha, x[j]));
        for (long long i = first; i < last; ++i) column[i] = madd(y[i], temp2, madd(x[i], temp1, column[i]));
    }
    // The compile-time test is needed because a real T has no .y member.
    if constexpr (is_complex<T>)
        if (r.hermitian) column[j].y = 0;
}

// alpha given as T (complex for syr2/her2/csyr) or as its real part (her).
template <class T, class A>
cublasStatus_t rank_update(cublasHandle_t h, cublasFillMode_t uplo, int n, const A* alpha, const T* x, int incx, const T* y, int incy, T* a, int lda,
                           bool hermitian, bool two)
{
    if (h == nullptr) return CUBLAS_STATUS_NOT_INITIALIZED;
    // incy counts only when there is a second vector; the one-vector entries pass x and incx again
    // to fill the parameters.
    if (!valid_fill(uplo) || n < 0 || incx == 0 || (two && incy == 0) || lda < std::max(1, n) || alpha == nullptr) return CUBLAS_STATUS_INVALID_VALUE;
    if (n == 0) return CUBLAS_STATUS_SUCCESS;
    const rank_shape r{n, lda, uplo == CUBLAS_FILL_MODE_LOWER, hermitian, two};
    // scalar_as lets her give a real alpha for complex vectors in either pointer mode. Without a
    // second vector, y becomes a view of x that the kernel leaves alone.
    return queue(h, unsigned(n), 1, rank_update_kernel<T>, r, scalar_as<T>(h, alpha), vector_of(x, n, incx),
                 two ? vector_of(y, n, incy) : strided<const T>{x, 1}, a);
}

// C = alpha op(A) op(B)^T + alpha op(B) op(A)^T + beta C (syr2k), or
// alpha op(A) op(B)^H + conj(alpha) op(B) op(A)^H + beta C with beta real
// (her2k), on C's triangle: for each output two fma chains over the inner
// index, t1 of A with B and t2 of B with A, then fma(alpha, t1,
// fma(alpha', t2, beta c)); beta = 0 leaves C unread. A Hermitian diagonal's
// imaginary part is read as zero and ends as zero.
struct rank2k_shape {
    long long n, k, lda, ldb, ldc;
    // transposed is set for CUBLAS_OP_T and CUBLAS_OP_C alike; hermitian tells if conjugates are
    // taken.
    bool lower, transposed, hermitian;
};

// Makes column j of C inside the triangle. The two sums of an element are kept apart to the end
// because her2k multiplies them by different factors, alpha and its conjugate.
template <class T>
DAZIDUZA2_FMA_CLONE void rank2k_column(const rank2k_shape& s, const T* A, const T* B, T* C, long long j, T alpha, T beta)
{
    const auto conj_if = [&](T v) { return s.hermitian ? conjugate(v) : v; };
    // op(X)(i, l) and the second factor's op(Y)^T(l, j) = op(Y)(j, l).
    const auto at = [&](const T* X, long long ld, long long i, long long l) { return s.transposed ? X[l + i * ld] : X[i + l * ld]; };
    // The second product is the adjoint of the first in her2k, so its factor is conj(alpha). For
    // syr2k it is alpha again.
    const T alpha2 = conj_if(alpha);
    const long long first = s.lower ? j : 0, last = s.lower ? s.n : j + 1;
    for (long long i = first; i < last; ++i) {
        T t1 = zero<T>(), t2 = zero<T>();
        if (!is_zero(alpha))
            for (long long l = 0; l < s.k; ++l) {
                // The conjugate goes to whichever factor the operation puts it on: to the first
                // when op(A) is A^H, and to the second when op(A) is A and the adjoint stands on
                // the right.
                if (s.transposed) {
                    t1 = madd(conj_if(at(A, s.lda, i, l)), at(B, s.ldb, j, l), t1);
                    t2 = madd(conj_if(at(B, s.ldb, i, l)), at(A, s.lda, j, l), t2);
                } else {
                    t1 = madd(at(A, s.lda, i, l), conj_if(at(B, s.ldb, j, l)), t1);
                    t2 = madd(at(B, s.ldb, i, l), conj_if(at(A, s.lda, j, l)), t2);
                }
            }
        T& c = C[i + j * s.ldc];
        T base = zero<T>();
        if (!is_zero(beta)) base = mul(beta, s.hermitian && i == j ? from_real<T>(real_part(c)) : c);
        // With alpha zero the sums were skipped, so the multiply-adds are too, and A and B have no
        // influence on the result.
        c = is_zero(alpha) ? base : madd(alpha, t1, madd(alpha2, t2, base));
        if constexpr (is_complex<T>)
            if (s.hermitian && i == j) c.y = 0;
    }
}

// The scalars are fetched once for each column, before its loop starts.
template <class T>
__global__ void rank2k_kernel(rank2k_shape s, const T* A, const T* B, T* C, scalar<T> alpha, scalar<T> beta)
{
    rank2k_column(s, A, B, C, (long long)blockIdx.x, alpha.get(), beta.get());
}

// beta given as T (syr2k) or as its real part (her2k).
template <class T, class Beta>
cublasStatus_t rank2k(cublasHandle_t h, cublasFillMode_t uplo, cublasOperation_t trans, int n, int k, const T* alpha, const T* A, int lda, const T* B,
                      int ldb, const Beta* beta, T* C, int ldc, bool hermitian)
{
    if (h == nullptr) return CUBLAS_STATUS_NOT_INITIALIZED;
    const bool t = trans != CUBLAS_OP_N;
    const cublasOperation_t adjoint = hermitian ? CUBLAS_OP_C : CUBLAS_OP_T;
    // Accepted besides CUBLAS_OP_N are CUBLAS_OP_C for her2k, CUBLAS_OP_T for syr2k, and
    // CUBLAS_OP_C for a real syr2k, where the two mean the same. A complex syr2k with CUBLAS_OP_C
    // is refused, and so is her2k with CUBLAS_OP_T.
    if (!valid_fill(uplo) || (t && trans != adjoint && !(!hermitian && !is_complex<T> && trans == CUBLAS_OP_C)) || n < 0 || k < 0 ||
        lda < std::max(1, t ? k : n) || ldb < std::max(1, t ? k : n) || ldc < std::max(1, n) || alpha == nullptr || beta == nullptr)
        return CUBLAS_STATUS_INVALID_VALUE;
    if (n == 0) return CUBLAS_STATUS_SUCCESS;
    const rank2k_shape s{n, k, lda, ldb, ldc, uplo == CUBLAS_FILL_MODE_LOWER, t, hermitian};
    // beta goes through scalar_as, so a real beta in device memory works here. herk, which builds
    // its complex scalars on the host, has to refuse that mode.
    return queue(h, unsigned(n), 1, rank2k_kernel<T>, s, A, B, C, scalar_of(h, alpha), scalar_as<T>(h, beta));
}

// syrkx: syrk's product with a second matrix, C = alpha op(A) op(B)^T +
// beta C on C's triangle; herkx: with op(B)^H and beta real, the diagonal
// real as herk's.
template <class T>
cublasStatus_t syrkx(cublasHandle_t h, cublasFillMode_t uplo, cublasOperation_t trans, int n, int k, const T* alpha, const T* A, int lda, const T* B,
                     int ldb, const T* beta, T* C, int ldc)
{
    if (h == nullptr) return CUBLAS_STATUS_NOT_INITIALIZED;
    if (!valid_fill(uplo) || (trans != CUBLAS_OP_N && !transposes(trans)) || (is_complex<T> && trans == CUBLAS_OP_C)) return CUBLAS_STATUS_INVALID_VALUE;
    const bool t = transposes(trans);
    if (n < 0 || k < 0 || lda < std::max(1, t ? k : n) || ldb < std::max(1, t ? k : n) || ldc < std::max(1, n)) return CUBLAS_STATUS_INVALID_VALUE;
    // A general product is made and stored in the triangle alone. Nothing tests that op(A) op(B)^T
    // is symmetric; if it is not, the triangle still holds the matching half of the product.
    return gemm(h, t ? CUBLAS_OP_T : CUBLAS_OP_N, t ? CUBLAS_OP_N : CUBLAS_OP_T, n, n, k, alpha, beta, lda, ldb, ldc, one_matrix(A, B, C), 1,
                uplo == CUBLAS_FILL_MODE_LOWER ? triangle::lower : triangle::upper);
}

template <class T>
cublasStatus_t herkx(cublasHandle_t h, cublasFillMode_t uplo, cublasOperation_t trans, int n, int k, const T* alpha, const T* A, int lda, const T* B,
                     int ldb, const real_t<T>* beta, T* C, int ldc)
{
    if (h == nullptr) return CUBLAS_STATUS_NOT_INITIALIZED;
    if (!valid_fill(uplo) || (trans != CUBLAS_OP_N && trans != CUBLAS_OP_C) || alpha == nullptr || beta == nullptr) return CUBLAS_STATUS_INVALID_VALUE;
    const bool t = trans == CUBLAS_OP_C;
    if (n < 0 || k < 0 || lda < std::max(1, t ? k : n) || ldb < std::max(1, t ? k : n) || ldc < std::max(1, n)) return CUBLAS_STATUS_INVALID_VALUE;
    if (n == 0) return CUBLAS_STATUS_SUCCESS;
    if (h->pointer_mode == CUBLAS_POINTER_MODE_DEVICE) return CUBLAS_STATUS_NOT_SUPPORTED;  // as herk's
    // Just beta needs widening: alpha is complex already and goes to gemm as the caller's pointer.
    const T b = from_real<T>(*beta);
    // The same three steps as in herk: clear the diagonal's imaginary parts, multiply, and clear
    // them again, with a failed launch ending the sequence.
    cublasStatus_t s = queue(h, 1, 1, real_diagonal_kernel<T>, C, (long long)n, (long long)ldc);
    if (s == CUBLAS_STATUS_SUCCESS)
        s = gemm(h, t ? CUBLAS_OP_C : CUBLAS_OP_N, t ? CUBLAS_OP_N : CUBLAS_OP_C, n, n, k, alpha, &b, lda, ldb, ldc, one_matrix(A, B, C), 1,
                 uplo == CUBLAS_FILL_MODE_LOWER ? triangle::lower : triangle::upper);
    if (s == CUBLAS_STATUS_SUCCESS) s = queue(h, 1, 1, real_diagonal_kernel<T>, C, (long long)n, (long long)ldc);
    return s;
}

// Givens rotations as the reference BLAS constructs them. Real: r =
// ±scale sqrt((a/scale)^2 + (b/scale)^2) with scale = |a| + |b|, its sign
// that of the larger of a and b, c = a/r, s = b/r, and z the value to
// rebuild c and s from (s if |a| > |b|, else 1/c, or 1 when c is 0). Complex:
// c real, c = |a|/norm, s = (a/|a|) conj(b)/norm, a = (a/|a|) norm; for a = 0,
// c = 0, s = 1 and a = b.
template <class T>
void givens(T& a, T& b, real_t<T>& c, T& s)
{
    using R = real_t<T>;
    if constexpr (!is_complex<T>) {
        const R roe = std::fabs(a) > std::fabs(b) ? a : b, scale = std::fabs(a) + std::fabs(b);
        // With both inputs zero the divisions below would be 0/0, so the rotation that changes
        // nothing is given.
        if (scale == 0) {
            c = 1, s = 0, a = 0, b = 0;
            return;
        }
        // Dividing by |a| + |b| keeps both squares at 1 or less. For a = 3 and b = 4: scale 7, r =
        // 5, c = 0.6, s = 0.8, and z = 1 / 0.6 because b is the larger.
        const R as = a / scale, bs = b / scale;
        R r = scale * std::sqrt(as * as + bs * bs);
        r = roe < 0 ? -r : r;
        // c and s are made from the old a and b, and so is the choice of z, which is why a and b
        // are overwritten last.
        c = a / r, s = b / r;
        // z keeps this 1 when a is 0 and b is not: c is then 0 and has no reciprocal.
        R z = 1;
        if (std::fabs(a) > std::fabs(b)) z = s;
        if (std::fabs(b) >= std::fabs(a) && c != 0) z = 1 / c;
        a = r, b = z;
    } else {
        // T is float2 or double2 here, and the lambda calls the cuComplex function of the same
        // precision.
        const auto magnitude = [](T v) -> R {
            if constexpr (std::is_same_v<T, float2>)
                return cuCabsf(v);
            else
                return cuCabs(v);
        };
        const R abs_a = magnitude(a);
        // The phase a / |a| used below does not exist for a zero a.
        if (abs_a == 0) {
            c = 0, s = one<T>(), a = b;
            return;
        }
        // |a| is not zero here, so scale is positive. a = 3i and b = 4 give norm 5, alpha = i, c =
        // 0.6, s = 0.8i and a new a of 5i. Unlike in the real case, b keeps its value.
        const R scale = abs_a + magnitude(b), as = magnitude(T{a.x / scale, a.y / scale}), bs = magnitude(T{b.x / scale, b.y / scale});
        const R norm = scale * std::sqrt(as * as + bs * bs);
        const T alpha{a.x / abs_a, a.y / abs_a};
        c = abs_a / norm;
        const T t = mul(alpha, conjugate(b));
        s = T{t.x / norm, t.y / norm};
        a = T{alpha.x * norm, alpha.y * norm};
    }
}

template <class T>
__global__ void rotg_kernel(T* a, T* b, real_t<T>* c, T* s)
{
    givens(*a, *b, *c, *s);
}

// Host pointer mode: at the call, on the host values; device mode: a kernel.
template <class T>
cublasStatus_t rotg(cublasHandle_t h, T* a, T* b, real_t<T>* c, T* s)
{
    if (h == nullptr) return CUBLAS_STATUS_NOT_INITIALIZED;
    if (a == nullptr || b == nullptr || c == nullptr || s == nullptr) return CUBLAS_STATUS_INVALID_VALUE;
    if (h->pointer_mode == CUBLAS_POINTER_MODE_DEVICE) return queue(h, 1, 1, rotg_kernel<T>, a, b, c, s);
    // No stream is involved, so in host mode the values are ready on return, without a wait for
    // earlier queued work.
    givens(*a, *b, *c, *s);
    return CUBLAS_STATUS_SUCCESS;
}

// The modified rotation H its param gives: flag -1 all four entries, 0 a
// unit diagonal, 1 the off-diagonal 1 and -1, -2 the identity.
template <class T>
struct modified_rotation {
    // The order is that of param[1] to param[4], down the columns of H: h21 comes before h12.
    T h11, h21, h12, h22;
    // Lets rotm leave the vectors alone. Multiplying by the ones and zeros instead would turn an
    // infinity in one vector into a NaN in the other.
    bool identity;
};
// Entries that the flag implies are filled in here, and param's places for them are not read: flag
// 0 reads param[2] and param[3], flag 1 reads param[1] and param[4]. The result lists h11, h21,
// h12, h22, so flag 1 gives h21 = -1 and h12 = 1. A flag other than -2, 0 and 1 is treated as -1.
template <class T>
modified_rotation<T> rotation_of(const T* param)
{
    const T flag = param[0];
    if (flag == -2) return {1, 0, 0, 1, true};
    if (flag == 0) return {1, param[2], param[3], 1, false};
    if (flag == 1) return {param[1], -1, 1, param[4], false};
    return {param[1], param[2], param[3], param[4], false};
}

// x' = h11 x + h12 y, y' = h21 x + h22 y, each product rounded.
template <class T>
__global__ void rotm_pieces(long long n, strided<T> x, strided<T> y, modified_rotation<T> host, const T* device_param)
{
    // In device mode param can be read just here, so each block decodes it for itself. In host
    // mode device_param is null and the matrix decoded at the call is used.
    const modified_rotation<T> m = device_param != nullptr ? rotation_of(device_param) : host;
    if (m.identity) return;
    const long long begin = (long long)blockIdx.x * kPiece, end = std::min(n, begin + kPiece);
    for (long long i = begin; i < end; ++i) {
        // The old values are read first, as in rot_pieces. With h11 = 0.5, h12 = 1, h21 = -1 and
        // h22 = 2, x = 4 and y = 6 become 8 and 8.
        const T xi = x[i], yi = y[i];
        x[i] = m.h11 * xi + m.h12 * yi;
        y[i] = m.h21 * xi + m.h22 * yi;
    }
}

template <class T>
cublasStatus_t rotm(cublasHandle_t h, int n, T* x, int incx, T* y, int incy, const T* param)
{
    if (h == nullptr) return CUBLAS_STATUS_NOT_INITIALIZED;
    if (param == nullptr) return CUBLAS_STATUS_INVALID_VALUE;
    if (n <= 0) return CUBLAS_STATUS_SUCCESS;
    const bool device = h->pointer_mode == CUBLAS_POINTER_MODE_DEVICE;
    // In device mode this matrix goes unread, since the kernel prefers a non-null device_param;
    // param itself must not be followed on the host then.
    const modified_rotation<T> host = device ? modified_rotation<T>{1, 0, 0, 1, true} : rotation_of(param);
    // In host mode the identity is known at once and no kernel is queued. In device mode the
    // blocks find it out for themselves.
    if (!device && host.identity) return CUBLAS_STATUS_SUCCESS;
    return queue(h, pieces_of(n), 1, rotm_pieces<T>, (long long)n, vector_of(x, n, incx), vector_of(y, n, incy), host, device ? param : nullptr);
}

// The modified Givens rotation that zeroes the second component of
// (sqrt(d1) x1, sqrt(d2) y1), as the reference BLAS constructs it, with its
// rescaling by 4096 to keep d1 and d2 within [4096^-2, 4096^2].
template <class T>
void modified_givens(T& d1, T& d2, T& x1, T y1, T* param)
{
    // gam is a power of two, so scaling by it or by its square changes the exponent alone and adds
    // no rounding, short of overflow or underflow.
    const T gam = 4096, gamsq = gam * gam, rgamsq = 1 / gamsq;
    T flag, h11 = 0, h12 = 0, h21 = 0, h22 = 0;
    // A negative d1 has no real square root, so the answer is a matrix of zeros under flag -1,
    // with d1, d2 and x1 cleared.
    if (d1 < 0) {
        flag = -1, d1 = 0, d2 = 0, x1 = 0;
    } else {
        const T p2 = d2 * y1;
        // The second component is zero already. Flag -2 says so, and d1, d2, x1 and the other
        // entries of param are left as they were.
        if (p2 == 0) {
            param[0] = -2;
            return;
        }
        const T p1 = d1 * x1, q2 = p2 * y1, q1 = p1 * x1;
        // q1 and q2 are the squares of the two components, signed as d1 and d2 are. The larger one
        // is divided by, so the ratios stay at 1 or below.
        if (std::fabs(q1) > std::fabs(q2)) {
            // With d1 = d2 = 1, x1 = 2 and y1 = 1: h21 = -0.5, h12 = 0.5 and u = 1.25, so d1 and
            // d2 become 0.8 and x1 becomes 2.5. The second component is then -0.5 * 2 + 1 = 0.
            h21 = -y1 / x1, h12 = p2 / p1;
            const T u = 1 - h12 * h21;
            // u equals 1 + q2 / q1, which is above zero in exact arithmetic because |q2| < |q1|.
            // Rounding can still bring it to zero when d2 is negative, and it must not be divided
            // by then.
            if (u > 0) {
                flag = 0, d1 /= u, d2 /= u, x1 *= u;
            } else {
                flag = -1, h11 = h12 = h21 = h22 = 0, d1 = d2 = x1 = 0;
            }
        } else if (q2 < 0) {
            // A negative q2 that is at least as large as q1 leaves no positive square to take a
            // root of, so the outcome is the same as for a negative d1.
            flag = -1, h11 = h12 = h21 = h22 = 0, d1 = d2 = x1 = 0;
        } else {
            // The second component is the larger, so the two change roles. With d1 = d2 = 1, x1 =
            // 1 and y1 = 2: h11 = h22 = 0.5, u = 1.25 and x1 = 2.5.
            flag = 1, h11 = p1 / p2, h22 = x1 / y1;
            // temp holds the new d1, because d1 and d2 trade places and the old d1 is still needed
            // for d2.
            const T u = 1 + h11 * h22, temp = d2 / u;
            d2 = d1 / u, d1 = temp, x1 = y1 * u;
        }
        // Rescaling turns the implied 1 and -1 entries into other numbers, so they are written out
        // and the flag becomes -1, which says that all four are stored. Later calls find the flag
        // at -1 and change nothing.
        const auto full = [&] {
            if (flag == 0)
                h11 = 1, h22 = 1;
            else if (flag == 1)
                h21 = -1, h12 = 1;
            flag = -1;
        };
        // A zero d1 would stay zero however often it is scaled, so it is kept out of the loop. d1
        // = 2^25 is above 2^24: it becomes 2 while x1, h11 and h12 grow by 4096, so d1 x1^2 keeps
        // its value.
        if (d1 != 0)
            while (d1 <= rgamsq || d1 >= gamsq) {
                full();
                if (d1 <= rgamsq)
                    d1 *= gamsq, x1 /= gam, h11 /= gam, h12 /= gam;
                else
                    d1 /= gamsq, x1 *= gam, h11 *= gam, h12 *= gam;
            }
        // d2 belongs to the second row of H, so h21 and h22 are scaled with it. No vector
        // component follows, as the second one has been made zero. d2 can be negative, hence fabs.
        if (d2 != 0)
            while (std::fabs(d2) <= rgamsq || std::fabs(d2) >= gamsq) {
                full();
                if (std::fabs(d2) <= rgamsq)
                    d2 *= gamsq, h21 /= gam, h22 /= gam;
                else
                    d2 /= gamsq, h21 *= gam, h22 *= gam;
            }
    }
    // Just the entries that the flag leaves open are written, and the other places of param keep
    // what they held. rotation_of reads param back by the same rule.
    if (flag < 0)
        param[1] = h11, param[2] = h21, param[3] = h12, param[4] = h22;
    else if (flag == 0)
        param[2] = h21, param[3] = h12;
    else
        param[1] = h11, param[4] = h22;
    param[0] = flag;
}

template <class T>
__global__ void rotmg_kernel(T* d1, T* d2, T* x1, const T* y1, T* param)
{
    modified_givens(*d1, *d2, *x1, *y1, param);
}

template <class T>
cublasStatus_t rotmg(cublasHandle_t h, T* d1, T* d2, T* x1, const T* y1, T* param)
{
    if (h == nullptr) return CUBLAS_STATUS_NOT_INITIALIZED;
    if (d1 == nullptr || d2 == nullptr || x1 == nullptr || y1 == nullptr || param == nullptr) return CUBLAS_STATUS_INVALID_VALUE;
    if (h->pointer_mode == CUBLAS_POINTER_MODE_DEVICE) return queue(h, 1, 1, rotmg_kernel<T>, d1, d2, x1, y1, param);
    // Host mode computes at the call, as in rotg, with no stream involved.
    modified_givens(*d1, *d2, *x1, *y1, param);
    return CUBLAS_STATUS_SUCCESS;
}

// C = alpha A B + beta C (left) or alpha B A + beta C (right), A symmetric
// or Hermitian from its stored triangle: each output's chain over the inner
// index, in increasing order.
struct symm_shape {
    bool left;
    // m and n are the shape of B and C. A's leading dimension travels in symmetric.
    long long m, n, ldb, ldc;
};

template <class T>
__global__ void symm_kernel(symm_shape s, symmetric<T> a, const T* B, scalar<T> alpha_s, scalar<T> beta_s, T* C)
{
    const T alpha = alpha_s.get(), beta = beta_s.get();
    const long long j = blockIdx.x;
    for (long long i = 0; i < s.m; ++i) {
        T t = zero<T>();
        // With alpha zero neither A nor B is read, and t goes into combine as zero.
        if (!is_zero(alpha)) {
            // On the left A has order m and the chain runs down column j of B; on the right it has
            // order n and the chain runs along row i of B. The factors keep the order of the
            // written product, which matters for a Hermitian A.
            if (s.left)
                for (long long p = 0; p < s.m; ++p) t = madd(a(i, p), B[p + j * s.ldb], t);
            else
                for (long long p = 0; p < s.n; ++p) t = madd(B[i + p * s.ldb], a(p, j), t);
        }
        C[i + j * s.ldc] = combine(alpha, t, beta, C[i + j * s.ldc]);
    }
}

template <class T>
cublasStatus_t symm(cublasHandle_t h, cublasSideMode_t side, cublasFillMode_t uplo, int m, int n, const T* alpha, const T* A, int lda, const T* B,
                    int ldb, const T* beta, T* C, int ldc, bool hermitian)
{
    if (h == nullptr) return CUBLAS_STATUS_NOT_INITIALIZED;
    const bool left = side == CUBLAS_SIDE_LEFT;
    if ((!left && side != CUBLAS_SIDE_RIGHT) || !valid_fill(uplo) || m < 0 || n < 0 || lda < std::max(1, left ? m : n) || ldb < std::max(1, m) ||
        ldc < std::max(1, m) || alpha == nullptr || beta == nullptr)
        return CUBLAS_STATUS_INVALID_VALUE;
    if (m == 0 || n == 0) return CUBLAS_STATUS_SUCCESS;
    // symm and hemm share this routine; the flag changes how symmetric reads the mirrored half and
    // the diagonal, and nothing else.
    const symmetric<T> a{A, lda, uplo == CUBLAS_FILL_MODE_LOWER, hermitian};
    return queue(h, unsigned(n), 1, symm_kernel<T>, symm_shape{left, m, n, ldb, ldc}, a, B, scalar_of(h, alpha), scalar_of(h, beta), C);
}

// C = alpha op(A) B (left) or alpha B op(A) (right), A triangular: each
// output's chain over the triangle's terms, in increasing order.
struct trmm_shape {
    bool left;
    long long m, n, ldb, ldc;
};

template <class T>
__global__ void trmm_kernel(trmm_shape s, triangular<T> a, const T* B, scalar<T> alpha_s, T* C)
{
    const T alpha = alpha_s.get();
    const long long j = blockIdx.x;
    // On the left an output reads other rows of B's column j, so the finished values are held here
    // and stored once all m of them are made.
    std::vector<T> column(static_cast<std::size_t>(s.m));
    for (long long i = 0; i < s.m; ++i) {
        T t = zero<T>();
        if (s.left) {
            // Row i of op(A) inside the triangle: up to the diagonal for lower, from the diagonal
            // on for upper.
            const long long from = a.lower ? 0 : i, to = a.lower ? i + 1 : s.m;
            for (long long p = from; p < to; ++p) t = madd(a(i, p), B[p + j * s.ldb], t);
        } else {
            // On the right it is column j of op(A) that counts. With n = 4 and j = 1, lower takes
            // p = 1 to 3 and upper takes p = 0 and 1.
            const long long from = a.lower ? j : 0, to = a.lower ? s.n : j + 1;
            for (long long p = from; p < to; ++p) t = madd(B[i + p * s.ldb], a(p, j), t);
        }
        // alpha is applied to the finished sum and not to the single terms, so it adds one step of
        // rounding.
        column[std::size_t(i)] = mul(alpha, t);
    }
    for (long long i = 0; i < s.m; ++i) C[i + j * s.ldc] = column[std::size_t(i)];
}

// Takes B and C apart, as cuBLAS does, where the reference BLAS overwrites B. There is no beta:
// C's old contents are not read unless C is also an input.
template <class T>
cublasStatus_t trmm(cublasHandle_t h, cublasSideMode_t side, cublasFillMode_t uplo, cublasOperation_t trans, cublasDiagType_t diag, int m, int n,
                    const T* alpha, const T* A, int lda, const T* B, int ldb, T* C, int ldc)
{
    if (h == nullptr) return CUBLAS_STATUS_NOT_INITIALIZED;
    const bool left = side == CUBLAS_SIDE_LEFT;
    if ((!left && side != CUBLAS_SIDE_RIGHT) || !valid_fill(uplo) || !valid_operation(trans) || !valid_diag(diag) || m < 0 || n < 0 ||
        lda < std::max(1, left ? m : n) || ldb < std::max(1, m) || ldc < std::max(1, m) || alpha == nullptr)
        return CUBLAS_STATUS_INVALID_VALUE;
    if (m == 0 || n == 0) return CUBLAS_STATUS_SUCCESS;
    const triangular<T> a{operand<T>{A, lda, trans}, (uplo == CUBLAS_FILL_MODE_LOWER) != transposes(trans), diag == CUBLAS_DIAG_UNIT};
    return queue(h, unsigned(n), 1, trmm_kernel<T>, trmm_shape{left, m, n, ldb, ldc}, a, B, scalar_of(h, alpha), C);
}

// ---- Batched LU ----------------------------------------------------------

template <class T>
__global__ void getrf_kernel(T* const* a, long long n, long long lda, int* pivots, int* info)
{
    // A block factors one matrix in place. pivots is one flat array with n entries to a matrix, so
    // for n = 3 member 2 starts at entry 6. A null array goes on as null, without an offset added
    // to it.
    const long long k = blockIdx.x;
    info[k] = lu_factor(a[k], n, n, lda, pivots != nullptr ? pivots + k * n : nullptr);
}

// info is written by the kernel, one entry to a matrix, unlike getrs's single host integer. n = 0
// is not an early exit, so info is filled even then.
template <class T>
cublasStatus_t getrf_batched(cublasHandle_t h, int n, T* const A[], int lda, int* P, int* info, int count)
{
    if (h == nullptr) return CUBLAS_STATUS_NOT_INITIALIZED;
    if (n < 0 || lda < std::max(1, n) || count < 0 || info == nullptr) return CUBLAS_STATUS_INVALID_VALUE;
    if (count == 0) return CUBLAS_STATUS_SUCCESS;
    return queue(h, unsigned(count), 1, getrf_kernel<T>, A, (long long)n, (long long)lda, P, info);
}

template <class T>
__global__ void getrs_kernel(const T* const* a, long long n, long long lda, const int* pivots, cublasOperation_t trans, T* const* b, long long nrhs,
                             long long ldb)
{
    // A block handles one matrix and solves its right sides one after the other, each a column of
    // b[k] overwritten by its solution.
    const long long k = blockIdx.x;
    for (long long r = 0; r < nrhs; ++r)
        lu_solve(a[k], n, lda, pivots != nullptr ? pivots + k * n : nullptr, trans, strided<T>{b[k] + r * ldb, 1});
}

// info is host memory: 0, or minus the first invalid argument's place.
template <class T>
cublasStatus_t getrs_batched(cublasHandle_t h, cublasOperation_t trans, int n, int nrhs, const T* const A[], int lda, const int* pivots,
                             T* const B[], int ldb, int* info, int count)
{
    if (h == nullptr) return CUBLAS_STATUS_NOT_INITIALIZED;
    // The numbers are places in the C entry's argument list, where the handle is 1 and trans is 2.
    // The tests follow that order, so the first bad argument is the one reported.
    int bad = 0;
    // The factors can be used plain, transposed or adjoint; conjugation without a transpose is
    // refused.
    if (!valid_operation(trans) || trans == CUBLAS_OP_CONJG)
        bad = 2;
    else if (n < 0)
        bad = 3;
    else if (nrhs < 0)
        bad = 4;
    else if (lda < std::max(1, n))
        bad = 6;
    else if (ldb < std::max(1, n))
        bad = 9;
    else if (count < 0)
        bad = 11;
    // Written on success as well, where it becomes 0. It is set at the call and so tells about the
    // arguments, not about how the solve went.
    if (info != nullptr) *info = -bad;
    if (bad != 0) return CUBLAS_STATUS_INVALID_VALUE;
    if (n == 0 || nrhs == 0 || count == 0) return CUBLAS_STATUS_SUCCESS;
    return queue(h, unsigned(count), 1, getrs_kernel<T>, A, (long long)n, (long long)lda, pivots, trans, B, (long long)nrhs, (long long)ldb);
}

// The inverse, column by column, from LU factors (getri) or from A itself
// (matinv, which factors a copy first).
template <class T>
__global__ void inverse_kernel(const T* const* a, long long n, long long lda, const int* pivots, bool factor_first, T* const* c, long long ldc,
                               int* info)
{
    const long long k = blockIdx.x;
    std::vector<T> copy;
    std::vector<int> own_pivots;
    const T* lu = a[k];
    long long ld = lda;
    // Null for matinv, which gives no pivots; its own are put in below.
    const int* p = pivots != nullptr ? pivots + k * n : nullptr;
    int failed = 0;
    if (factor_first) {
        // a[k] must stay as the caller left it, so a packed copy with leading dimension n is
        // factored in its place.
        copy.resize(std::size_t(n * n));
        for (long long j = 0; j < n; ++j)
            for (long long i = 0; i < n; ++i) copy[std::size_t(i + j * n)] = a[k][i + j * lda];
        own_pivots.resize(std::size_t(n));
        failed = lu_factor(copy.data(), n, n, n, own_pivots.data());
        lu = copy.data(), ld = n, p = own_pivots.data();
    } else {
        // The factors were made earlier, so just U's diagonal is looked at. The first zero means
        // there is no inverse, and its place, counted from 1, goes to info: a zero at i = 1 gives
        // 2.
        for (long long i = 0; i < n && failed == 0; ++i)
            if (is_zero(lu[i + i * ld])) failed = int(i + 1);
    }
    info[k] = failed;
    // c[k] is left unwritten for a matrix without an inverse.
    if (failed != 0) return;
    // Column j of the inverse solves A x = e_j. The unit vector is written into c and replaced
    // there by the solution. For getri, c[k] must not share storage with a[k], whose factors are
    // read again for each column.
    for (long long j = 0; j < n; ++j) {
        T* column = c[k] + j * ldc;
        for (long long i = 0; i < n; ++i) column[i] = i == j ? T(one<T>()) : zero<T>();
        lu_solve(lu, n, ld, p, CUBLAS_OP_N, strided<T>{column, 1});
    }
}

// Serves getri, which passes the caller's pivots, and matinv, which sets factor_first and passes
// none. The limit of 32 on n applies to matinv alone.
template <class T>
cublasStatus_t inverse_batched(cublasHandle_t h, int n, const T* const A[], int lda, const int* P, bool factor_first, T* const C[], int ldc, int* info,
                               int count)
{
    if (h == nullptr) return CUBLAS_STATUS_NOT_INITIALIZED;
    if (n < 0 || lda < std::max(1, n) || ldc < std::max(1, n) || count < 0 || info == nullptr || (factor_first && n > 32))
        return CUBLAS_STATUS_INVALID_VALUE;
    if (count == 0) return CUBLAS_STATUS_SUCCESS;
    return queue(h, unsigned(count), 1, inverse_kernel<T>, A, (long long)n, (long long)lda, P, factor_first, C, (long long)ldc, info);
}

// ---- gemm of other types -----------------------------------------------------

// A matrix element of a storage type, widened to its compute type.
template <class C>
C load(const void* p, cudaDataType type, long long i)
{
    // C decides if the element is complex, and type then gives its width. A type that is not
    // listed is read as double or double2, which holds because gemm_any turns the other types away
    // first.
    if constexpr (is_complex<C>) {
        using R = real_t<C>;
        if (type == CUDA_C_32F) {
            const float2 v = static_cast<const float2*>(p)[i];
            return C{R(v.x), R(v.y)};
        }
        const double2 v = static_cast<const double2*>(p)[i];
        return C{R(v.x), R(v.y)};
    } else {
        switch (type) {
        // The 16-bit types go through float, which holds their values exactly, so nothing is lost
        // in widening.
        case CUDA_R_16F: return C(float(static_cast<const __half*>(p)[i]));
        case CUDA_R_16BF: return C(float(static_cast<const __nv_bfloat16*>(p)[i]));
        case CUDA_R_32F: return C(static_cast<const float*>(p)[i]);
        default: return C(static_cast<const double*>(p)[i]);
        }
    }
}

// The one place where a result is narrowed. Sums stay in C to the end, so a half or bfloat16
// output is rounded once, from the finished value.
template <class C>
void store(void* p, cudaDataType type, long long i, C v)
{
    if constexpr (is_complex<C>) {
        if (type == CUDA_C_32F)
            static_cast<float2*>(p)[i] = float2{float(v.x), float(v.y)};
        else
            static_cast<double2*>(p)[i] = double2{double(v.x), double(v.y)};
    } else {
        switch (type) {
        case CUDA_R_16F: static_cast<__half*>(p)[i] = __half(float(v)); break;
        case CUDA_R_16BF: static_cast<__nv_bfloat16*>(p)[i] = __nv_bfloat16(float(v)); break;
        case CUDA_R_32F: static_cast<float*>(p)[i] = float(v); break;
        default: static_cast<double*>(p)[i] = double(v); break;
        }
    }
}

// Bytes per element, used to turn strides into addresses. The default stands for CUDA_C_64F, the
// one type accepted by gemm_any that has no case here.
inline std::size_t size_of(cudaDataType type)
{
    switch (type) {
    case CUDA_R_16F:
    case CUDA_R_16BF: return 2;
    case CUDA_R_32F: return 4;
    case CUDA_R_64F:
    case CUDA_C_32F: return 8;
    default: return 16;
    }
}

// The matrices of a gemm of other types: one, a strided batch (strides in
// elements) or a batch of pointers.
struct typed_matrices {
    // A void pointer does not know its element type, so the type travels beside each address.
    const void* a;
    cudaDataType a_type;
    const void* b;
    cudaDataType b_type;
    void* c;
    cudaDataType c_type;
    long long stride_a = 0, stride_b = 0, stride_c = 0;
    const void* const* a_array = nullptr;
    const void* const* b_array = nullptr;
    void* const* c_array = nullptr;
    typed_matrices member(long long k) const
    {
        typed_matrices m = *this;
        // a_array alone decides the form, so the three arrays have to be set together. The batched
        // entries do that and refuse a null one when there is a member to look up.
        if (a_array != nullptr) {
            m.a = a_array[k], m.b = b_array[k], m.c = c_array[k];
        } else {
            // A void pointer cannot be stepped, so the offset is worked out in bytes: member 3 of
            // half matrices that lie 100 elements apart starts at 3 * 100 * 2 = 600.
            m.a = static_cast<const char*>(a) + k * stride_a * (long long)size_of(a_type);
            m.b = static_cast<const char*>(b) + k * stride_b * (long long)size_of(b_type);
            m.c = static_cast<char*>(c) + k * stride_c * (long long)size_of(c_type);
        }
        return m;
    }
};

// Widens A and B (and C, where beta reads it) to the compute type, runs the
// gemm's columns there, and stores C back in its own type.
template <class C>
__global__ void gemm_ex_kernel(gemm_shape s, typed_matrices batch_mats, scalar<C> alpha_s, scalar<C> beta_s)
{
    const typed_matrices mats = batch_mats.member(blockIdx.y);
    const long long first = (long long)blockIdx.x * kColumns, last = std::min(s.n, first + kColumns);
    const long long a_rows = s.transa == CUBLAS_OP_N ? s.m : s.k, a_cols = s.transa == CUBLAS_OP_N ? s.k : s.m;
    const bool tb = transposes(s.transb);
    // Packed copies in the compute type: the whole of A, but just this block's columns of B and C.
    // A is widened again in each block, which costs time and spares the blocks from sharing
    // memory.
    std::vector<C> a(std::size_t(a_rows * a_cols)), b(std::size_t(s.k * (last - first))), c(std::size_t(s.m * (last - first)));
    for (long long j = 0; j < a_cols; ++j)
        for (long long i = 0; i < a_rows; ++i) a[std::size_t(i + j * a_rows)] = load<C>(mats.a, mats.a_type, i + j * s.lda);
    for (long long j = first; j < last; ++j)
        for (long long p = 0; p < s.k; ++p) {
            // The operation on B is carried out while it is copied: when it is transposed, element
            // (p, j) comes from row j and column p of the stored matrix. The packed b is then used
            // with CUBLAS_OP_N.
            const C v = load<C>(mats.b, mats.b_type, tb ? j + p * s.ldb : p + j * s.ldb);
            b[std::size_t(p + (j - first) * s.k)] = s.transb == CUBLAS_OP_C || s.transb == CUBLAS_OP_CONJG ? conjugate(v) : v;
        }
    const C beta = beta_s.get();
    // With beta zero C is not loaded, so what it held, NaN included, has no effect.
    for (long long j = first; j < last; ++j)
        for (long long i = 0; i < s.m; ++i)
            c[std::size_t(i + (j - first) * s.m)] = is_zero(beta) ? zero<C>() : load<C>(mats.c, mats.c_type, i + j * s.ldc);
    gemm_shape packed = s;
    // The leading dimensions become the packed row counts, and this block's columns are numbered
    // from 0. That shift would mislead a triangle test on i and j, but gemm_any sets the part to
    // full.
    packed.lda = a_rows, packed.ldb = s.k, packed.ldc = s.m, packed.n = last - first;
    packed.transb = CUBLAS_OP_N;
    gemm_columns(packed, a.data(), b.data(), c.data(), 0, last - first, alpha_s.get(), beta);
    // Back to the caller's column numbers and type. Blocks store different columns, so they do not
    // meet.
    for (long long j = first; j < last; ++j)
        for (long long i = 0; i < s.m; ++i) store<C>(mats.c, mats.c_type, i + j * s.ldc, c[std::size_t(i + (j - first) * s.m)]);
}

// alpha and beta arrive untyped and are read as C, the compute type. The exception is a 16-bit
// compute type, which runs with C as float but takes __half scalars.
template <class C>
cublasStatus_t gemm_ex(cublasHandle_t h, const gemm_shape& s, const void* alpha, const void* beta, const typed_matrices& mats, bool half_scalars,
                       int count)
{
    scalar<C> a, b;
    if (half_scalars) {  // a 16-bit compute type takes __half scalars, read at the call
        // A scalar in device memory would be read as C in the kernel, so a __half there has no way
        // through.
        if (h->pointer_mode == CUBLAS_POINTER_MODE_DEVICE) return CUBLAS_STATUS_NOT_SUPPORTED;
        // The branch is compiled for real C alone, since a complex C is not made from one number
        // this way. The half case comes with C as float.
        if constexpr (!is_complex<C>) {
            a.value = C(float(*static_cast<const __half*>(alpha)));
            b.value = C(float(*static_cast<const __half*>(beta)));
        }
    } else {
        a = scalar_of(h, static_cast<const C*>(alpha));
        b = scalar_of(h, static_cast<const C*>(beta));
    }
    return queue(h, unsigned((s.n + kColumns - 1) / kColumns), unsigned(count), gemm_ex_kernel<C>, s, mats, a, b);
}

// The storage and compute types cuBLAS pairs: double (real or complex) with
// a 64-bit compute type; float, half or bfloat16 inputs (C float or the
// inputs' type) and single complex with a 32-bit one; half with a 16-bit
// one, whose sums the stand-in makes in float and rounds once. Other pairs,
// and integer compute types, are CUBLAS_STATUS_NOT_SUPPORTED.
cublasStatus_t gemm_any(cublasHandle_t handle, cublasOperation_t transa, cublasOperation_t transb, int m, int n, int k, const void* alpha,
                        const typed_matrices& mats, int lda, int ldb, const void* beta, int ldc, cublasComputeType_t computeType, int count)
{
    if (handle == nullptr) return CUBLAS_STATUS_NOT_INITIALIZED;
    if (!valid_operation(transa) || !valid_operation(transb) || m < 0 || n < 0 || k < 0 || count < 0 || count > 65535 || alpha == nullptr ||
        beta == nullptr)
        return CUBLAS_STATUS_INVALID_VALUE;
    // As in gemm, the leading dimensions are held to the rows as stored.
    if (lda < std::max(1, transposes(transa) ? k : m) || ldb < std::max(1, transposes(transb) ? n : k) || ldc < std::max(1, m))
        return CUBLAS_STATUS_INVALID_VALUE;
    const cudaDataType Atype = mats.a_type, Ctype = mats.c_type;
    const bool same_inputs = Atype == mats.b_type;
    const gemm_shape s{transa, transb, m, n, k, lda, ldb, ldc, triangle::full};
    // Kept for the returns below instead of ending the call here, so that an unsupported set of
    // types is reported even when there is nothing to compute.
    const bool empty = m == 0 || n == 0 || count == 0;
    switch (computeType) {
    case CUBLAS_COMPUTE_64F:
    case CUBLAS_COMPUTE_64F_PEDANTIC:
        if (same_inputs && Atype == CUDA_R_64F && Ctype == CUDA_R_64F) return empty ? CUBLAS_STATUS_SUCCESS : gemm_ex<double>(handle, s, alpha, beta, mats, false, count);
        if (same_inputs && Atype == CUDA_C_64F && Ctype == CUDA_C_64F) return empty ? CUBLAS_STATUS_SUCCESS : gemm_ex<double2>(handle, s, alpha, beta, mats, false, count);
        return CUBLAS_STATUS_NOT_SUPPORTED;
    case CUBLAS_COMPUTE_32F:
    case CUBLAS_COMPUTE_32F_PEDANTIC:
    // On a GPU the FAST variants allow reduced precision inside the product. Here they run the
    // same float code as CUBLAS_COMPUTE_32F.
    case CUBLAS_COMPUTE_32F_FAST_16F:
    case CUBLAS_COMPUTE_32F_FAST_16BF:
    case CUBLAS_COMPUTE_32F_FAST_TF32:
        // C is float or has the inputs' own type: half inputs may give half or float, but not
        // bfloat16.
        if (same_inputs && (Atype == CUDA_R_32F || Atype == CUDA_R_16F || Atype == CUDA_R_16BF) && (Ctype == CUDA_R_32F || Ctype == Atype))
            return empty ? CUBLAS_STATUS_SUCCESS : gemm_ex<float>(handle, s, alpha, beta, mats, false, count);
        if (same_inputs && Atype == CUDA_C_32F && Ctype == CUDA_C_32F) return empty ? CUBLAS_STATUS_SUCCESS : gemm_ex<float2>(handle, s, alpha, beta, mats, false, count);
        return CUBLAS_STATUS_NOT_SUPPORTED;
    case CUBLAS_COMPUTE_16F:
    case CUBLAS_COMPUTE_16F_PEDANTIC:
        // true tells gemm_ex that alpha and beta are __half; the sums are still made in float.
        if (same_inputs && Atype == CUDA_R_16F && Ctype == CUDA_R_16F) return empty ? CUBLAS_STATUS_SUCCESS : gemm_ex<float>(handle, s, alpha, beta, mats, true, count);
        return CUBLAS_STATUS_NOT_SUPPORTED;
    default: return CUBLAS_STATUS_NOT_SUPPORTED;
    }
}

// ---- Transfers -----------------------------------------------------------

cublasStatus_t copy_2d(void* dst, std::size_t dpitch, const void* src, std::size_t spitch, std::size_t width, std::size_t height,
                       const cudaStream_t* stream)
{
    if (width == 0 || height == 0) return CUBLAS_STATUS_SUCCESS;
    // The pointer to the stream tells the two calls apart: null means a blocking copy, while a
    // non-null pointer to a null stream still queues one, on the default stream. cudaMemcpyDefault
    // lets the runtime tell host from device by the addresses, so the Set and Get entries share
    // this code.
    const cudaError_t e = stream != nullptr ? cudaMemcpy2DAsync(dst, dpitch, src, spitch, width, height, cudaMemcpyDefault, *stream)
                                            : cudaMemcpy2D(dst, dpitch, src, spitch, width, height, cudaMemcpyDefault);
    return e == cudaSuccess ? CUBLAS_STATUS_SUCCESS : CUBLAS_STATUS_MAPPING_ERROR;
}

cublasStatus_t copy_vector(int n, int size, const void* x, int incx, void* y, int incy, const cudaStream_t* stream)
{
    // Increments must be positive here, unlike in the level 1 routines, because a pitch cannot
    // express a step of zero or a step backwards.
    if (n < 0 || size <= 0 || incx <= 0 || incy <= 0) return CUBLAS_STATUS_INVALID_VALUE;
    if (n > 0 && (x == nullptr || y == nullptr)) return CUBLAS_STATUS_INVALID_VALUE;
    // A strided vector is copied as a 2D block with one element to a row: 3 floats at incx = 2
    // become 3 rows of 4 bytes with a source pitch of 8 bytes.
    return copy_2d(y, std::size_t(incy) * std::size_t(size), x, std::size_t(incx) * std::size_t(size), std::size_t(size), std::size_t(n),
                   stream);
}

cublasStatus_t copy_matrix(int rows, int cols, int size, const void* A, int lda, void* B, int ldb, const cudaStream_t* stream)
{
    // The tests for lda <= 0 and ldb <= 0 matter when rows is 0, as comparing with rows would then
    // let 0 through.
    if (rows < 0 || cols < 0 || size <= 0 || lda <= 0 || ldb <= 0 || lda < rows || ldb < rows) return CUBLAS_STATUS_INVALID_VALUE;
    if (rows > 0 && cols > 0 && (A == nullptr || B == nullptr)) return CUBLAS_STATUS_INVALID_VALUE;
    // The adjacent elements are those of a column, so a column becomes a row of the 2D copy: its
    // width is rows * size bytes and the height is cols. The products are made in size_t, as they
    // may not fit an int.
    return copy_2d(B, std::size_t(ldb) * std::size_t(size), A, std::size_t(lda) * std::size_t(size), std::size_t(rows) * std::size_t(size),
                   std::size_t(cols), stream);
}

}  // namespace
}  // namespace daziduza2_cpu::cublas_detail

using namespace daziduza2_cpu::cublas_detail;

extern "C" {

// ---- Handles ---------------------------------------------------------------

cublasStatus_t cublasCreate_v2(cublasHandle_t* handle)
{
    if (handle == nullptr) return CUBLAS_STATUS_INVALID_VALUE;
    int count = 0;
    // A handle needs a device to run on, and a failed query counts as having none.
    if (cudaGetDeviceCount(&count) != cudaSuccess || count == 0) return CUBLAS_STATUS_NOT_INITIALIZED;
    *handle = new (std::nothrow) cublasContext;
    // The nothrow form gives null where an exception would have to cross the C interface. *handle
    // is null after a failed allocation.
    return *handle != nullptr ? CUBLAS_STATUS_SUCCESS : CUBLAS_STATUS_ALLOC_FAILED;
}

// Waits for the handle's work, as cuBLAS does.
cublasStatus_t cublasDestroy_v2(cublasHandle_t handle)
{
    if (handle == nullptr) return CUBLAS_STATUS_NOT_INITIALIZED;
    // The context is deleted whatever the wait returns, so the handle must not be used after this
    // call.
    cudaStreamSynchronize(handle->stream);
    delete handle;
    return CUBLAS_STATUS_SUCCESS;
}

// The handle is not looked at, so a null one is accepted here, unlike in the getters for the
// stream and the modes.
cublasStatus_t cublasGetVersion_v2(cublasHandle_t, int* version)
{
    if (version == nullptr) return CUBLAS_STATUS_INVALID_VALUE;
    *version = CUBLAS_VERSION;
    return CUBLAS_STATUS_SUCCESS;
}

cublasStatus_t cublasGetProperty(libraryPropertyType type, int* value)
{
    if (value == nullptr) return CUBLAS_STATUS_INVALID_VALUE;
    switch (type) {
    case MAJOR_VERSION: *value = CUBLAS_VER_MAJOR; return CUBLAS_STATUS_SUCCESS;
    case MINOR_VERSION: *value = CUBLAS_VER_MINOR; return CUBLAS_STATUS_SUCCESS;
    case PATCH_LEVEL: *value = CUBLAS_VER_PATCH; return CUBLAS_STATUS_SUCCESS;
    }
    // Reached for a property other than the three above; *value then keeps what it held.
    return CUBLAS_STATUS_INVALID_VALUE;
}

cublasStatus_t cublasSetStream_v2(cublasHandle_t handle, cudaStream_t streamId)
{
    if (handle == nullptr) return CUBLAS_STATUS_NOT_INITIALIZED;
    // Work already queued stays on the old stream, and nothing orders it against work queued on
    // the new one. A caller whose next routine needs earlier results has to synchronise the two.
    handle->stream = streamId;
    return CUBLAS_STATUS_SUCCESS;
}

cublasStatus_t cublasGetStream_v2(cublasHandle_t handle, cudaStream_t* streamId)
{
    if (handle == nullptr) return CUBLAS_STATUS_NOT_INITIALIZED;
    if (streamId == nullptr) return CUBLAS_STATUS_INVALID_VALUE;
    *streamId = handle->stream;
    return CUBLAS_STATUS_SUCCESS;
}

cublasStatus_t cublasGetPointerMode_v2(cublasHandle_t handle, cublasPointerMode_t* mode)
{
    if (handle == nullptr) return CUBLAS_STATUS_NOT_INITIALIZED;
    if (mode == nullptr) return CUBLAS_STATUS_INVALID_VALUE;
    *mode = handle->pointer_mode;
    return CUBLAS_STATUS_SUCCESS;
}

cublasStatus_t cublasSetPointerMode_v2(cublasHandle_t handle, cublasPointerMode_t mode)
{
    if (handle == nullptr) return CUBLAS_STATUS_NOT_INITIALIZED;
    // Stray values are refused here because the routines compare with one of the two modes and
    // take the rest as the other.
    if (mode != CUBLAS_POINTER_MODE_HOST && mode != CUBLAS_POINTER_MODE_DEVICE) return CUBLAS_STATUS_INVALID_VALUE;
    handle->pointer_mode = mode;
    return CUBLAS_STATUS_SUCCESS;
}

cublasStatus_t cublasGetAtomicsMode(cublasHandle_t handle, cublasAtomicsMode_t* mode)
{
    if (handle == nullptr) return CUBLAS_STATUS_NOT_INITIALIZED;
    if (mode == nullptr) return CUBLAS_STATUS_INVALID_VALUE;
    *mode = handle->atomics_mode;
    return CUBLAS_STATUS_SUCCESS;
}

cublasStatus_t cublasSetAtomicsMode(cublasHandle_t handle, cublasAtomicsMode_t mode)
{
    if (handle == nullptr) return CUBLAS_STATUS_NOT_INITIALIZED;
    // A refused value leaves the stored mode as it was.
    if (mode != CUBLAS_ATOMICS_NOT_ALLOWED && mode != CUBLAS_ATOMICS_ALLOWED) return CUBLAS_STATUS_INVALID_VALUE;
    handle->atomics_mode = mode;
    return CUBLAS_STATUS_SUCCESS;
}

cublasStatus_t cublasGetMathMode(cublasHandle_t handle, cublasMath_t* mode)
{
    if (handle == nullptr) return CUBLAS_STATUS_NOT_INITIALIZED;
    if (mode == nullptr) return CUBLAS_STATUS_INVALID_VALUE;
    *mode = handle->math_mode;
    return CUBLAS_STATUS_SUCCESS;
}

cublasStatus_t cublasSetMathMode(cublasHandle_t handle, cublasMath_t mode)
{
    if (handle == nullptr) return CUBLAS_STATUS_NOT_INITIALIZED;
    // This flag may be combined with one of the modes, so it is masked off before the range test.
    // The mode is stored with the flag still in it, and cublasGetMathMode gives both back.
    const int base = int(mode) & ~int(CUBLAS_MATH_DISALLOW_REDUCED_PRECISION_REDUCTION);
    if (base < CUBLAS_DEFAULT_MATH || base > CUBLAS_TF32_TENSOR_OP_MATH) return CUBLAS_STATUS_INVALID_VALUE;
    handle->math_mode = mode;
    return CUBLAS_STATUS_SUCCESS;
}

// The strings are literals, so they stay valid for the life of the program and must not be freed.
const char* cublasGetStatusName(cublasStatus_t status)
{
    switch (status) {
    case CUBLAS_STATUS_SUCCESS: return "CUBLAS_STATUS_SUCCESS";
    case CUBLAS_STATUS_NOT_INITIALIZED: return "CUBLAS_STATUS_NOT_INITIALIZED";
    case CUBLAS_STATUS_ALLOC_FAILED: return "CUBLAS_STATUS_ALLOC_FAILED";
    case CUBLAS_STATUS_INVALID_VALUE: return "CUBLAS_STATUS_INVALID_VALUE";
    case CUBLAS_STATUS_ARCH_MISMATCH: return "CUBLAS_STATUS_ARCH_MISMATCH";
    case CUBLAS_STATUS_MAPPING_ERROR: return "CUBLAS_STATUS_MAPPING_ERROR";
    case CUBLAS_STATUS_EXECUTION_FAILED: return "CUBLAS_STATUS_EXECUTION_FAILED";
    case CUBLAS_STATUS_INTERNAL_ERROR: return "CUBLAS_STATUS_INTERNAL_ERROR";
    case CUBLAS_STATUS_NOT_SUPPORTED: return "CUBLAS_STATUS_NOT_SUPPORTED";
    case CUBLAS_STATUS_LICENSE_ERROR: return "CUBLAS_STATUS_LICENSE_ERROR";
    }
    // For an integer cast to the enum that matches none of the cases.
    return "unrecognized status";
}

// The same cases as in cublasGetStatusName, with a phrase in place of the enumerator's name.
const char* cublasGetStatusString(cublasStatus_t status)
{
    switch (status) {
    case CUBLAS_STATUS_SUCCESS: return "success";
    case CUBLAS_STATUS_NOT_INITIALIZED: return "the library was not initialized";
    case CUBLAS_STATUS_ALLOC_FAILED: return "the resource allocation failed";
    case CUBLAS_STATUS_INVALID_VALUE: return "an unsupported value or parameter was passed to the function";
    case CUBLAS_STATUS_ARCH_MISMATCH: return "the function requires an architectural feature absent from the device";
    case CUBLAS_STATUS_MAPPING_ERROR: return "an access to GPU memory space failed";
    case CUBLAS_STATUS_EXECUTION_FAILED: return "the function failed to launch on the GPU";
    case CUBLAS_STATUS_INTERNAL_ERROR: return "an internal operation failed";
    case CUBLAS_STATUS_NOT_SUPPORTED: return "the requested functionality is not supported";
    case CUBLAS_STATUS_LICENSE_ERROR: return "the license check failed";
    }
    return "unrecognized status";
}

// ---- Transfers -----------------------------------------------------------

cublasStatus_t cublasSetVector(int n, int elemSize, const void* x, int incx, void* devicePtr, int incy)
{
    // The null stream pointer asks for a blocking copy. Set and Get run the same code, since the
    // direction follows from the two addresses.
    return copy_vector(n, elemSize, x, incx, devicePtr, incy, nullptr);
}
cublasStatus_t cublasGetVector(int n, int elemSize, const void* x, int incx, void* y, int incy)
{
    return copy_vector(n, elemSize, x, incx, y, incy, nullptr);
}
cublasStatus_t cublasSetMatrix(int rows, int cols, int elemSize, const void* A, int lda, void* B, int ldb)
{
    return copy_matrix(rows, cols, elemSize, A, lda, B, ldb, nullptr);
}
cublasStatus_t cublasGetMatrix(int rows, int cols, int elemSize, const void* A, int lda, void* B, int ldb)
{
    return copy_matrix(rows, cols, elemSize, A, lda, B, ldb, nullptr);
}
// The address of the parameter is passed, which is non-null even for the default stream, so the
// copy is queued. The source has to stay unchanged until the stream has run it.
cublasStatus_t cublasSetVectorAsync(int n, int elemSize, const void* hostPtr, int incx, void* devicePtr, int incy, cudaStream_t stream)
{
    return copy_vector(n, elemSize, hostPtr, incx, devicePtr, incy, &stream);
}
// hostPtr can be relied on once the stream has been synchronised, not as soon as the call returns.
cublasStatus_t cublasGetVectorAsync(int n, int elemSize, const void* devicePtr, int incx, void* hostPtr, int incy, cudaStream_t stream)
{
    return copy_vector(n, elemSize, devicePtr, incx, hostPtr, incy, &stream);
}
cublasStatus_t cublasSetMatrixAsync(int rows, int cols, int elemSize, const void* A, int lda, void* B, int ldb, cudaStream_t stream)
{
    return copy_matrix(rows, cols, elemSize, A, lda, B, ldb, &stream);
}
cublasStatus_t cublasGetMatrixAsync(int rows, int cols, int elemSize, const void* A, int lda, void* B, int ldb, cudaStream_t stream)
{
    return copy_matrix(rows, cols, elemSize, A, lda, B, ldb, &stream);
}

// ---- Level 1 -------------------------------------------------------------

cublasStatus_t cublasIsamax_v2(cublasHandle_t handle, int n, const float* x, int incx, int* result) { return extreme(handle, n, x, incx, result, true); }
cublasStatus_t cublasIdamax_v2(cublasHandle_t handle, int n, const double* x, int incx, int* result) { return extreme(handle, n, x, incx, result, true); }
// Complex elements are ranked by |re| + |im|: 3 + 3i counts as 6 and comes before 5, although its
// modulus is smaller.
cublasStatus_t cublasIcamax_v2(cublasHandle_t handle, int n, const cuComplex* x, int incx, int* result) { return extreme(handle, n, x, incx, result, true); }
cublasStatus_t cublasIzamax_v2(cublasHandle_t handle, int n, const cuDoubleComplex* x, int incx, int* result) { return extreme(handle, n, x, incx, result, true); }
// false asks for the smallest magnitude. Ties go to the first element and NaNs are passed over, as
// for the largest.
cublasStatus_t cublasIsamin_v2(cublasHandle_t handle, int n, const float* x, int incx, int* result) { return extreme(handle, n, x, incx, result, false); }
cublasStatus_t cublasIdamin_v2(cublasHandle_t handle, int n, const double* x, int incx, int* result) { return extreme(handle, n, x, incx, result, false); }
cublasStatus_t cublasIcamin_v2(cublasHandle_t handle, int n, const cuComplex* x, int incx, int* result) { return extreme(handle, n, x, incx, result, false); }
cublasStatus_t cublasIzamin_v2(cublasHandle_t handle, int n, const cuDoubleComplex* x, int incx, int* result) { return extreme(handle, n, x, incx, result, false); }

cublasStatus_t cublasSasum_v2(cublasHandle_t handle, int n, const float* x, int incx, float* result) { return asum(handle, n, x, incx, result); }
cublasStatus_t cublasDasum_v2(cublasHandle_t handle, int n, const double* x, int incx, double* result) { return asum(handle, n, x, incx, result); }
cublasStatus_t cublasScasum_v2(cublasHandle_t handle, int n, const cuComplex* x, int incx, float* result) { return asum(handle, n, x, incx, result); }
cublasStatus_t cublasDzasum_v2(cublasHandle_t handle, int n, const cuDoubleComplex* x, int incx, double* result) { return asum(handle, n, x, incx, result); }

// y = alpha x + y. The shared kernel takes both vectors as writable, hence the const_cast; its
// axpy case does not write to x.
cublasStatus_t cublasSaxpy_v2(cublasHandle_t handle, int n, const float* alpha, const float* x, int incx, float* y, int incy)
{
    return queue_elementwise(handle, elementwise::axpy, n, alpha, const_cast<float*>(x), incx, y, incy);
}
cublasStatus_t cublasDaxpy_v2(cublasHandle_t handle, int n, const double* alpha, const double* x, int incx, double* y, int incy)
{
    return queue_elementwise(handle, elementwise::axpy, n, alpha, const_cast<double*>(x), incx, y, incy);
}
cublasStatus_t cublasCaxpy_v2(cublasHandle_t handle, int n, const cuComplex* alpha, const cuComplex* x, int incx, cuComplex* y, int incy)
{
    return queue_elementwise(handle, elementwise::axpy, n, alpha, const_cast<cuComplex*>(x), incx, y, incy);
}
cublasStatus_t cublasZaxpy_v2(cublasHandle_t handle, int n, const cuDoubleComplex* alpha, const cuDoubleComplex* x, int incx, cuDoubleComplex* y,
                              int incy)
{
    return queue_elementwise(handle, elementwise::axpy, n, alpha, const_cast<cuDoubleComplex*>(x), incx, y, incy);
}

// A null alpha gives the compiler nothing to deduce S from, so both template arguments are spelled
// out. The const_cast is needed as for axpy, and the copy case just reads x.
cublasStatus_t cublasScopy_v2(cublasHandle_t handle, int n, const float* x, int incx, float* y, int incy)
{
    return queue_elementwise<float, float>(handle, elementwise::copy, n, nullptr, const_cast<float*>(x), incx, y, incy);
}
cublasStatus_t cublasDcopy_v2(cublasHandle_t handle, int n, const double* x, int incx, double* y, int incy)
{
    return queue_elementwise<double, double>(handle, elementwise::copy, n, nullptr, const_cast<double*>(x), incx, y, incy);
}
cublasStatus_t cublasCcopy_v2(cublasHandle_t handle, int n, const cuComplex* x, int incx, cuComplex* y, int incy)
{
    return queue_elementwise<cuComplex, cuComplex>(handle, elementwise::copy, n, nullptr, const_cast<cuComplex*>(x), incx, y, incy);
}
cublasStatus_t cublasZcopy_v2(cublasHandle_t handle, int n, const cuDoubleComplex* x, int incx, cuDoubleComplex* y, int incy)
{
    return queue_elementwise<cuDoubleComplex, cuDoubleComplex>(handle, elementwise::copy, n, nullptr, const_cast<cuDoubleComplex*>(x), incx, y,
                                                               incy);
}

cublasStatus_t cublasSdot_v2(cublasHandle_t handle, int n, const float* x, int incx, const float* y, int incy, float* result)
{
    return dot(handle, n, x, incx, y, incy, result, false);
}
cublasStatus_t cublasDdot_v2(cublasHandle_t handle, int n, const double* x, int incx, const double* y, int incy, double* result)
{
    return dot(handle, n, x, incx, y, incy, result, false);
}
cublasStatus_t cublasCdotu_v2(cublasHandle_t handle, int n, const cuComplex* x, int incx, const cuComplex* y, int incy, cuComplex* result)
{
    return dot(handle, n, x, incx, y, incy, result, false);
}
// true conjugates x, which is what sets dotc apart from dotu.
cublasStatus_t cublasCdotc_v2(cublasHandle_t handle, int n, const cuComplex* x, int incx, const cuComplex* y, int incy, cuComplex* result)
{
    return dot(handle, n, x, incx, y, incy, result, true);
}
cublasStatus_t cublasZdotu_v2(cublasHandle_t handle, int n, const cuDoubleComplex* x, int incx, const cuDoubleComplex* y, int incy,
                              cuDoubleComplex* result)
{
    return dot(handle, n, x, incx, y, incy, result, false);
}
cublasStatus_t cublasZdotc_v2(cublasHandle_t handle, int n, const cuDoubleComplex* x, int incx, const cuDoubleComplex* y, int incy,
                              cuDoubleComplex* result)
{
    return dot(handle, n, x, incx, y, incy, result, true);
}

cublasStatus_t cublasSnrm2_v2(cublasHandle_t handle, int n, const float* x, int incx, float* result) { return nrm2(handle, n, x, incx, result); }
cublasStatus_t cublasDnrm2_v2(cublasHandle_t handle, int n, const double* x, int incx, double* result) { return nrm2(handle, n, x, incx, result); }
cublasStatus_t cublasScnrm2_v2(cublasHandle_t handle, int n, const cuComplex* x, int incx, float* result) { return nrm2(handle, n, x, incx, result); }
cublasStatus_t cublasDznrm2_v2(cublasHandle_t handle, int n, const cuDoubleComplex* x, int incx, double* result)
{
    return nrm2(handle, n, x, incx, result);
}

// x is passed again in y's place to fill the parameters; queue_elementwise sets y aside for scal.
cublasStatus_t cublasSscal_v2(cublasHandle_t handle, int n, const float* alpha, float* x, int incx)
{
    return queue_elementwise(handle, elementwise::scal, n, alpha, x, incx, x, incx);
}
cublasStatus_t cublasDscal_v2(cublasHandle_t handle, int n, const double* alpha, double* x, int incx)
{
    return queue_elementwise(handle, elementwise::scal, n, alpha, x, incx, x, incx);
}
cublasStatus_t cublasCscal_v2(cublasHandle_t handle, int n, const cuComplex* alpha, cuComplex* x, int incx)
{
    return queue_elementwise(handle, elementwise::scal, n, alpha, x, incx, x, incx);
}
cublasStatus_t cublasZscal_v2(cublasHandle_t handle, int n, const cuDoubleComplex* alpha, cuDoubleComplex* x, int incx)
{
    return queue_elementwise(handle, elementwise::scal, n, alpha, x, incx, x, incx);
}
// A real alpha on complex elements: S is deduced as float and T as cuComplex, so alpha reaches mul
// as a real number.
cublasStatus_t cublasCsscal_v2(cublasHandle_t handle, int n, const float* alpha, cuComplex* x, int incx)
{
    return queue_elementwise(handle, elementwise::scal, n, alpha, x, incx, x, incx);
}
cublasStatus_t cublasZdscal_v2(cublasHandle_t handle, int n, const double* alpha, cuDoubleComplex* x, int incx)
{
    return queue_elementwise(handle, elementwise::scal, n, alpha, x, incx, x, incx);
}

// Both vectors are written, so no const_cast is needed. alpha is null as for copy, and S has to be
// named.
cublasStatus_t cublasSswap_v2(cublasHandle_t handle, int n, float* x, int incx, float* y, int incy)
{
    return queue_elementwise<float, float>(handle, elementwise::swap, n, nullptr, x, incx, y, incy);
}
cublasStatus_t cublasDswap_v2(cublasHandle_t handle, int n, double* x, int incx, double* y, int incy)
{
    return queue_elementwise<double, double>(handle, elementwise::swap, n, nullptr, x, incx, y, incy);
}
cublasStatus_t cublasCswap_v2(cublasHandle_t handle, int n, cuComplex* x, int incx, cuComplex* y, int incy)
{
    return queue_elementwise<cuComplex, cuComplex>(handle, elementwise::swap, n, nullptr, x, incx, y, incy);
}
cublasStatus_t cublasZswap_v2(cublasHandle_t handle, int n, cuDoubleComplex* x, int incx, cuDoubleComplex* y, int incy)
{
    return queue_elementwise<cuDoubleComplex, cuDoubleComplex>(handle, elementwise::swap, n, nullptr, x, incx, y, incy);
}

// ---- Level 2 -------------------------------------------------------------

cublasStatus_t cublasSgemv_v2(cublasHandle_t handle, cublasOperation_t trans, int m, int n, const float* alpha, const float* A, int lda,
                              const float* x, int incx, const float* beta, float* y, int incy)
{
    return gemv(handle, trans, m, n, alpha, A, lda, x, incx, beta, y, incy);
}
cublasStatus_t cublasDgemv_v2(cublasHandle_t handle, cublasOperation_t trans, int m, int n, const double* alpha, const double* A, int lda,
                              const double* x, int incx, const double* beta, double* y, int incy)
{
    return gemv(handle, trans, m, n, alpha, A, lda, x, incx, beta, y, incy);
}
cublasStatus_t cublasCgemv_v2(cublasHandle_t handle, cublasOperation_t trans, int m, int n, const cuComplex* alpha, const cuComplex* A, int lda,
                              const cuComplex* x, int incx, const cuComplex* beta, cuComplex* y, int incy)
{
    return gemv(handle, trans, m, n, alpha, A, lda, x, incx, beta, y, incy);
}
cublasStatus_t cublasZgemv_v2(cublasHandle_t handle, cublasOperation_t trans, int m, int n, const cuDoubleComplex* alpha,
                              const cuDoubleComplex* A, int lda, const cuDoubleComplex* x, int incx, const cuDoubleComplex* beta,
                              cuDoubleComplex* y, int incy)
{
    return gemv(handle, trans, m, n, alpha, A, lda, x, incx, beta, y, incy);
}

cublasStatus_t cublasSger_v2(cublasHandle_t handle, int m, int n, const float* alpha, const float* x, int incx, const float* y, int incy,
                             float* A, int lda)
{
    return ger(handle, m, n, alpha, x, incx, y, incy, A, lda, false);
}
cublasStatus_t cublasDger_v2(cublasHandle_t handle, int m, int n, const double* alpha, const double* x, int incx, const double* y, int incy,
                             double* A, int lda)
{
    return ger(handle, m, n, alpha, x, incx, y, incy, A, lda, false);
}
cublasStatus_t cublasCgeru_v2(cublasHandle_t handle, int m, int n, const cuComplex* alpha, const cuComplex* x, int incx, const cuComplex* y,
                              int incy, cuComplex* A, int lda)
{
    return ger(handle, m, n, alpha, x, incx, y, incy, A, lda, false);
}
// true conjugates y, which gives alpha x y^H + A where geru gives alpha x y^T + A.
cublasStatus_t cublasCgerc_v2(cublasHandle_t handle, int m, int n, const cuComplex* alpha, const cuComplex* x, int incx, const cuComplex* y,
                              int incy, cuComplex* A, int lda)
{
    return ger(handle, m, n, alpha, x, incx, y, incy, A, lda, true);
}
cublasStatus_t cublasZgeru_v2(cublasHandle_t handle, int m, int n, const cuDoubleComplex* alpha, const cuDoubleComplex* x, int incx,
                              const cuDoubleComplex* y, int incy, cuDoubleComplex* A, int lda)
{
    return ger(handle, m, n, alpha, x, incx, y, incy, A, lda, false);
}
cublasStatus_t cublasZgerc_v2(cublasHandle_t handle, int m, int n, const cuDoubleComplex* alpha, const cuDoubleComplex* x, int incx,
                              const cuDoubleComplex* y, int incy, cuDoubleComplex* A, int lda)
{
    return ger(handle, m, n, alpha, x, incx, y, incy, A, lda, true);
}

// ---- Level 3 -------------------------------------------------------------

cublasStatus_t cublasSgemm_v2(cublasHandle_t handle, cublasOperation_t transa, cublasOperation_t transb, int m, int n, int k, const float* alpha,
                              const float* A, int lda, const float* B, int ldb, const float* beta, float* C, int ldc)
{
    return gemm(handle, transa, transb, m, n, k, alpha, beta, lda, ldb, ldc, one_matrix(A, B, C), 1);
}
cublasStatus_t cublasDgemm_v2(cublasHandle_t handle, cublasOperation_t transa, cublasOperation_t transb, int m, int n, int k, const double* alpha,
                              const double* A, int lda, const double* B, int ldb, const double* beta, double* C, int ldc)
{
    return gemm(handle, transa, transb, m, n, k, alpha, beta, lda, ldb, ldc, one_matrix(A, B, C), 1);
}
cublasStatus_t cublasCgemm_v2(cublasHandle_t handle, cublasOperation_t transa, cublasOperation_t transb, int m, int n, int k,
                              const cuComplex* alpha, const cuComplex* A, int lda, const cuComplex* B, int ldb, const cuComplex* beta, cuComplex* C,
                              int ldc)
{
    return gemm(handle, transa, transb, m, n, k, alpha, beta, lda, ldb, ldc, one_matrix(A, B, C), 1);
}
cublasStatus_t cublasZgemm_v2(cublasHandle_t handle, cublasOperation_t transa, cublasOperation_t transb, int m, int n, int k,
                              const cuDoubleComplex* alpha, const cuDoubleComplex* A, int lda, const cuDoubleComplex* B, int ldb,
                              const cuDoubleComplex* beta, cuDoubleComplex* C, int ldc)
{
    return gemm(handle, transa, transb, m, n, k, alpha, beta, lda, ldb, ldc, one_matrix(A, B, C), 1);
}

// The three arrays hold batchCount addresses each. The members share their sizes, leading
// dimensions, alpha and beta; just the addresses differ.
cublasStatus_t cublasSgemmBatched(cublasHandle_t handle, cublasOperation_t transa, cublasOperation_t transb, int m, int n, int k, const float* alpha,
                                  const float* const Aarray[], int lda, const float* const Barray[], int ldb, const float* beta,
                                  float* const Carray[], int ldc, int batchCount)
{
    return gemm(handle, transa, transb, m, n, k, alpha, beta, lda, ldb, ldc, pointer_batch(Aarray, Barray, Carray), batchCount);
}
cublasStatus_t cublasDgemmBatched(cublasHandle_t handle, cublasOperation_t transa, cublasOperation_t transb, int m, int n, int k,
                                  const double* alpha, const double* const Aarray[], int lda, const double* const Barray[], int ldb,
                                  const double* beta, double* const Carray[], int ldc, int batchCount)
{
    return gemm(handle, transa, transb, m, n, k, alpha, beta, lda, ldb, ldc, pointer_batch(Aarray, Barray, Carray), batchCount);
}
cublasStatus_t cublasCgemmBatched(cublasHandle_t handle, cublasOperation_t transa, cublasOperation_t transb, int m, int n, int k,
                                  const cuComplex* alpha, const cuComplex* const Aarray[], int lda, const cuComplex* const Barray[], int ldb,
                                  const cuComplex* beta, cuComplex* const Carray[], int ldc, int batchCount)
{
    return gemm(handle, transa, transb, m, n, k, alpha, beta, lda, ldb, ldc, pointer_batch(Aarray, Barray, Carray), batchCount);
}
cublasStatus_t cublasZgemmBatched(cublasHandle_t handle, cublasOperation_t transa, cublasOperation_t transb, int m, int n, int k,
                                  const cuDoubleComplex* alpha, const cuDoubleComplex* const Aarray[], int lda,
                                  const cuDoubleComplex* const Barray[], int ldb, const cuDoubleComplex* beta, cuDoubleComplex* const Carray[],
                                  int ldc, int batchCount)
{
    return gemm(handle, transa, transb, m, n, k, alpha, beta, lda, ldb, ldc, pointer_batch(Aarray, Barray, Carray), batchCount);
}

// A stride is the distance in elements from one member's first element to the next one's. With a
// stride of 0 for A or B, the whole batch uses the same matrix.
cublasStatus_t cublasSgemmStridedBatched(cublasHandle_t handle, cublasOperation_t transa, cublasOperation_t transb, int m, int n, int k,
                                         const float* alpha, const float* A, int lda, long long int strideA, const float* B, int ldb,
                                         long long int strideB, const float* beta, float* C, int ldc, long long int strideC, int batchCount)
{
    return gemm(handle, transa, transb, m, n, k, alpha, beta, lda, ldb, ldc, strided_batch(A, strideA, B, strideB, C, strideC), batchCount);
}
cublasStatus_t cublasDgemmStridedBatched(cublasHandle_t handle, cublasOperation_t transa, cublasOperation_t transb, int m, int n, int k,
                                         const double* alpha, const double* A, int lda, long long int strideA, const double* B, int ldb,
                                         long long int strideB, const double* beta, double* C, int ldc, long long int strideC, int batchCount)
{
    return gemm(handle, transa, transb, m, n, k, alpha, beta, lda, ldb, ldc, strided_batch(A, strideA, B, strideB, C, strideC), batchCount);
}
cublasStatus_t cublasCgemmStridedBatched(cublasHandle_t handle, cublasOperation_t transa, cublasOperation_t transb, int m, int n, int k,
                                         const cuComplex* alpha, const cuComplex* A, int lda, long long int strideA, const cuComplex* B, int ldb,
                                         long long int strideB, const cuComplex* beta, cuComplex* C, int ldc, long long int strideC,
                                         int batchCount)
{
    return gemm(handle, transa, transb, m, n, k, alpha, beta, lda, ldb, ldc, strided_batch(A, strideA, B, strideB, C, strideC), batchCount);
}
cublasStatus_t cublasZgemmStridedBatched(cublasHandle_t handle, cublasOperation_t transa, cublasOperation_t transb, int m, int n, int k,
                                         const cuDoubleComplex* alpha, const cuDoubleComplex* A, int lda, long long int strideA,
                                         const cuDoubleComplex* B, int ldb, long long int strideB, const cuDoubleComplex* beta, cuDoubleComplex* C,
                                         int ldc, long long int strideC, int batchCount)
{
    return gemm(handle, transa, transb, m, n, k, alpha, beta, lda, ldb, ldc, strided_batch(A, strideA, B, strideB, C, strideC), batchCount);
}

// B holds the right sides on entry and is overwritten by the solution X.
cublasStatus_t cublasStrsm_v2(cublasHandle_t handle, cublasSideMode_t side, cublasFillMode_t uplo, cublasOperation_t trans, cublasDiagType_t diag,
                              int m, int n, const float* alpha, const float* A, int lda, float* B, int ldb)
{
    return trsm(handle, side, uplo, trans, diag, m, n, alpha, A, lda, B, ldb);
}
cublasStatus_t cublasDtrsm_v2(cublasHandle_t handle, cublasSideMode_t side, cublasFillMode_t uplo, cublasOperation_t trans, cublasDiagType_t diag,
                              int m, int n, const double* alpha, const double* A, int lda, double* B, int ldb)
{
    return trsm(handle, side, uplo, trans, diag, m, n, alpha, A, lda, B, ldb);
}
cublasStatus_t cublasCtrsm_v2(cublasHandle_t handle, cublasSideMode_t side, cublasFillMode_t uplo, cublasOperation_t trans, cublasDiagType_t diag,
                              int m, int n, const cuComplex* alpha, const cuComplex* A, int lda, cuComplex* B, int ldb)
{
    return trsm(handle, side, uplo, trans, diag, m, n, alpha, A, lda, B, ldb);
}
cublasStatus_t cublasZtrsm_v2(cublasHandle_t handle, cublasSideMode_t side, cublasFillMode_t uplo, cublasOperation_t trans, cublasDiagType_t diag,
                              int m, int n, const cuDoubleComplex* alpha, const cuDoubleComplex* A, int lda, cuDoubleComplex* B, int ldb)
{
    return trsm(handle, side, uplo, trans, diag, m, n, alpha, A, lda, B, ldb);
}

cublasStatus_t cublasSgeam(cublasHandle_t handle, cublasOperation_t transa, cublasOperation_t transb, int m, int n, const float* alpha,
                           const float* A, int lda, const float* beta, const float* B, int ldb, float* C, int ldc)
{
    return geam(handle, transa, transb, m, n, alpha, A, lda, beta, B, ldb, C, ldc);
}
cublasStatus_t cublasDgeam(cublasHandle_t handle, cublasOperation_t transa, cublasOperation_t transb, int m, int n, const double* alpha,
                           const double* A, int lda, const double* beta, const double* B, int ldb, double* C, int ldc)
{
    return geam(handle, transa, transb, m, n, alpha, A, lda, beta, B, ldb, C, ldc);
}
cublasStatus_t cublasCgeam(cublasHandle_t handle, cublasOperation_t transa, cublasOperation_t transb, int m, int n, const cuComplex* alpha,
                           const cuComplex* A, int lda, const cuComplex* beta, const cuComplex* B, int ldb, cuComplex* C, int ldc)
{
    return geam(handle, transa, transb, m, n, alpha, A, lda, beta, B, ldb, C, ldc);
}
cublasStatus_t cublasZgeam(cublasHandle_t handle, cublasOperation_t transa, cublasOperation_t transb, int m, int n, const cuDoubleComplex* alpha,
                           const cuDoubleComplex* A, int lda, const cuDoubleComplex* beta, const cuDoubleComplex* B, int ldb, cuDoubleComplex* C,
                           int ldc)
{
    return geam(handle, transa, transb, m, n, alpha, A, lda, beta, B, ldb, C, ldc);
}

// Multiplies by a diagonal matrix given as the vector x, from the side that mode names.
cublasStatus_t cublasSdgmm(cublasHandle_t handle, cublasSideMode_t mode, int m, int n, const float* A, int lda, const float* x, int incx, float* C,
                           int ldc)
{
    return dgmm(handle, mode, m, n, A, lda, x, incx, C, ldc);
}
cublasStatus_t cublasDdgmm(cublasHandle_t handle, cublasSideMode_t mode, int m, int n, const double* A, int lda, const double* x, int incx,
                           double* C, int ldc)
{
    return dgmm(handle, mode, m, n, A, lda, x, incx, C, ldc);
}
cublasStatus_t cublasCdgmm(cublasHandle_t handle, cublasSideMode_t mode, int m, int n, const cuComplex* A, int lda, const cuComplex* x, int incx,
                           cuComplex* C, int ldc)
{
    return dgmm(handle, mode, m, n, A, lda, x, incx, C, ldc);
}
cublasStatus_t cublasZdgmm(cublasHandle_t handle, cublasSideMode_t mode, int m, int n, const cuDoubleComplex* A, int lda, const cuDoubleComplex* x,
                           int incx, cuDoubleComplex* C, int ldc)
{
    return dgmm(handle, mode, m, n, A, lda, x, incx, C, ldc);
}


// ---- More level 1, 2 and 3 ------------------------------------------------

cublasStatus_t cublasSrot_v2(cublasHandle_t handle, int n, float* x, int incx, float* y, int incy, const float* c, const float* s)
{
    return rot(handle, n, x, incx, y, incy, c, s);
}
cublasStatus_t cublasDrot_v2(cublasHandle_t handle, int n, double* x, int incx, double* y, int incy, const double* c, const double* s)
{
    return rot(handle, n, x, incx, y, incy, c, s);
}
// s is complex here, while cublasCsrot_v2 takes a real one; c is real in both.
cublasStatus_t cublasCrot_v2(cublasHandle_t handle, int n, cuComplex* x, int incx, cuComplex* y, int incy, const float* c, const cuComplex* s)
{
    return rot(handle, n, x, incx, y, incy, c, s);
}
cublasStatus_t cublasCsrot_v2(cublasHandle_t handle, int n, cuComplex* x, int incx, cuComplex* y, int incy, const float* c, const float* s)
{
    return rot(handle, n, x, incx, y, incy, c, s);
}
cublasStatus_t cublasZrot_v2(cublasHandle_t handle, int n, cuDoubleComplex* x, int incx, cuDoubleComplex* y, int incy, const double* c,
                             const cuDoubleComplex* s)
{
    return rot(handle, n, x, incx, y, incy, c, s);
}
cublasStatus_t cublasZdrot_v2(cublasHandle_t handle, int n, cuDoubleComplex* x, int incx, cuDoubleComplex* y, int incy, const double* c,
                              const double* s)
{
    return rot(handle, n, x, incx, y, incy, c, s);
}

cublasStatus_t cublasStrsv_v2(cublasHandle_t handle, cublasFillMode_t uplo, cublasOperation_t trans, cublasDiagType_t diag, int n, const float* A,
                              int lda, float* x, int incx)
{
    return trsv(handle, uplo, trans, diag, n, A, lda, x, incx);
}
cublasStatus_t cublasDtrsv_v2(cublasHandle_t handle, cublasFillMode_t uplo, cublasOperation_t trans, cublasDiagType_t diag, int n, const double* A,
                              int lda, double* x, int incx)
{
    return trsv(handle, uplo, trans, diag, n, A, lda, x, incx);
}
cublasStatus_t cublasCtrsv_v2(cublasHandle_t handle, cublasFillMode_t uplo, cublasOperation_t trans, cublasDiagType_t diag, int n, const cuComplex* A,
                              int lda, cuComplex* x, int incx)
{
    return trsv(handle, uplo, trans, diag, n, A, lda, x, incx);
}
cublasStatus_t cublasZtrsv_v2(cublasHandle_t handle, cublasFillMode_t uplo, cublasOperation_t trans, cublasDiagType_t diag, int n, const cuDoubleComplex* A,
                              int lda, cuDoubleComplex* x, int incx)
{
    return trsv(handle, uplo, trans, diag, n, A, lda, x, incx);
}

cublasStatus_t cublasStrmv_v2(cublasHandle_t handle, cublasFillMode_t uplo, cublasOperation_t trans, cublasDiagType_t diag, int n, const float* A,
                              int lda, float* x, int incx)
{
    return trmv(handle, uplo, trans, diag, n, A, lda, x, incx);
}
cublasStatus_t cublasDtrmv_v2(cublasHandle_t handle, cublasFillMode_t uplo, cublasOperation_t trans, cublasDiagType_t diag, int n, const double* A,
                              int lda, double* x, int incx)
{
    return trmv(handle, uplo, trans, diag, n, A, lda, x, incx);
}
cublasStatus_t cublasCtrmv_v2(cublasHandle_t handle, cublasFillMode_t uplo, cublasOperation_t trans, cublasDiagType_t diag, int n, const cuComplex* A,
                              int lda, cuComplex* x, int incx)
{
    return trmv(handle, uplo, trans, diag, n, A, lda, x, incx);
}
cublasStatus_t cublasZtrmv_v2(cublasHandle_t handle, cublasFillMode_t uplo, cublasOperation_t trans, cublasDiagType_t diag, int n, const cuDoubleComplex* A,
                              int lda, cuDoubleComplex* x, int incx)
{
    return trmv(handle, uplo, trans, diag, n, A, lda, x, incx);
}

cublasStatus_t cublasSsymv_v2(cublasHandle_t handle, cublasFillMode_t uplo, int n, const float* alpha, const float* A, int lda, const float* x,
                              int incx, const float* beta, float* y, int incy)
{
    return symv(handle, uplo, n, alpha, A, lda, x, incx, beta, y, incy, false);
}
cublasStatus_t cublasDsymv_v2(cublasHandle_t handle, cublasFillMode_t uplo, int n, const double* alpha, const double* A, int lda, const double* x,
                              int incx, const double* beta, double* y, int incy)
{
    return symv(handle, uplo, n, alpha, A, lda, x, incx, beta, y, incy, false);
}
cublasStatus_t cublasCsymv_v2(cublasHandle_t handle, cublasFillMode_t uplo, int n, const cuComplex* alpha, const cuComplex* A, int lda, const cuComplex* x,
                              int incx, const cuComplex* beta, cuComplex* y, int incy)
{
    return symv(handle, uplo, n, alpha, A, lda, x, incx, beta, y, incy, false);
}
cublasStatus_t cublasZsymv_v2(cublasHandle_t handle, cublasFillMode_t uplo, int n, const cuDoubleComplex* alpha, const cuDoubleComplex* A, int lda, const cuDoubleComplex* x,
                              int incx, const cuDoubleComplex* beta, cuDoubleComplex* y, int incy)
{
    return symv(handle, uplo, n, alpha, A, lda, x, incx, beta, y, incy, false);
}
// true makes symmetric conjugate the mirrored half and take the diagonal as real. csymv passes
// false, since a complex matrix can be symmetric without being Hermitian.
cublasStatus_t cublasChemv_v2(cublasHandle_t handle, cublasFillMode_t uplo, int n, const cuComplex* alpha, const cuComplex* A, int lda, const cuComplex* x,
                              int incx, const cuComplex* beta, cuComplex* y, int incy)
{
    return symv(handle, uplo, n, alpha, A, lda, x, incx, beta, y, incy, true);
}
cublasStatus_t cublasZhemv_v2(cublasHandle_t handle, cublasFillMode_t uplo, int n, const cuDoubleComplex* alpha, const cuDoubleComplex* A, int lda, const cuDoubleComplex* x,
                              int incx, const cuDoubleComplex* beta, cuDoubleComplex* y, int incy)
{
    return symv(handle, uplo, n, alpha, A, lda, x, incx, beta, y, incy, true);
}

cublasStatus_t cublasSsyrk_v2(cublasHandle_t handle, cublasFillMode_t uplo, cublasOperation_t trans, int n, int k, const float* alpha,
                              const float* A, int lda, const float* beta, float* C, int ldc)
{
    return syrk(handle, uplo, trans, n, k, alpha, A, lda, beta, C, ldc);
}
cublasStatus_t cublasDsyrk_v2(cublasHandle_t handle, cublasFillMode_t uplo, cublasOperation_t trans, int n, int k, const double* alpha,
                              const double* A, int lda, const double* beta, double* C, int ldc)
{
    return syrk(handle, uplo, trans, n, k, alpha, A, lda, beta, C, ldc);
}
cublasStatus_t cublasCsyrk_v2(cublasHandle_t handle, cublasFillMode_t uplo, cublasOperation_t trans, int n, int k, const cuComplex* alpha,
                              const cuComplex* A, int lda, const cuComplex* beta, cuComplex* C, int ldc)
{
    return syrk(handle, uplo, trans, n, k, alpha, A, lda, beta, C, ldc);
}
cublasStatus_t cublasZsyrk_v2(cublasHandle_t handle, cublasFillMode_t uplo, cublasOperation_t trans, int n, int k, const cuDoubleComplex* alpha,
                              const cuDoubleComplex* A, int lda, const cuDoubleComplex* beta, cuDoubleComplex* C, int ldc)
{
    return syrk(handle, uplo, trans, n, k, alpha, A, lda, beta, C, ldc);
}

cublasStatus_t cublasStrmm_v2(cublasHandle_t handle, cublasSideMode_t side, cublasFillMode_t uplo, cublasOperation_t trans, cublasDiagType_t diag,
                              int m, int n, const float* alpha, const float* A, int lda, const float* B, int ldb, float* C, int ldc)
{
    return trmm(handle, side, uplo, trans, diag, m, n, alpha, A, lda, B, ldb, C, ldc);
}
cublasStatus_t cublasDtrmm_v2(cublasHandle_t handle, cublasSideMode_t side, cublasFillMode_t uplo, cublasOperation_t trans, cublasDiagType_t diag,
                              int m, int n, const double* alpha, const double* A, int lda, const double* B, int ldb, double* C, int ldc)
{
    return trmm(handle, side, uplo, trans, diag, m, n, alpha, A, lda, B, ldb, C, ldc);
}
cublasStatus_t cublasCtrmm_v2(cublasHandle_t handle, cublasSideMode_t side, cublasFillMode_t uplo, cublasOperation_t trans, cublasDiagType_t diag,
                              int m, int n, const cuComplex* alpha, const cuComplex* A, int lda, const cuComplex* B, int ldb, cuComplex* C, int ldc)
{
    return trmm(handle, side, uplo, trans, diag, m, n, alpha, A, lda, B, ldb, C, ldc);
}
cublasStatus_t cublasZtrmm_v2(cublasHandle_t handle, cublasSideMode_t side, cublasFillMode_t uplo, cublasOperation_t trans, cublasDiagType_t diag,
                              int m, int n, const cuDoubleComplex* alpha, const cuDoubleComplex* A, int lda, const cuDoubleComplex* B, int ldb, cuDoubleComplex* C, int ldc)
{
    return trmm(handle, side, uplo, trans, diag, m, n, alpha, A, lda, B, ldb, C, ldc);
}

cublasStatus_t cublasSsymm_v2(cublasHandle_t handle, cublasSideMode_t side, cublasFillMode_t uplo, int m, int n, const float* alpha, const float* A,
                              int lda, const float* B, int ldb, const float* beta, float* C, int ldc)
{
    return symm(handle, side, uplo, m, n, alpha, A, lda, B, ldb, beta, C, ldc, false);
}
cublasStatus_t cublasDsymm_v2(cublasHandle_t handle, cublasSideMode_t side, cublasFillMode_t uplo, int m, int n, const double* alpha, const double* A,
                              int lda, const double* B, int ldb, const double* beta, double* C, int ldc)
{
    return symm(handle, side, uplo, m, n, alpha, A, lda, B, ldb, beta, C, ldc, false);
}
cublasStatus_t cublasCsymm_v2(cublasHandle_t handle, cublasSideMode_t side, cublasFillMode_t uplo, int m, int n, const cuComplex* alpha, const cuComplex* A,
                              int lda, const cuComplex* B, int ldb, const cuComplex* beta, cuComplex* C, int ldc)
{
    return symm(handle, side, uplo, m, n, alpha, A, lda, B, ldb, beta, C, ldc, false);
}
cublasStatus_t cublasZsymm_v2(cublasHandle_t handle, cublasSideMode_t side, cublasFillMode_t uplo, int m, int n, const cuDoubleComplex* alpha, const cuDoubleComplex* A,
                              int lda, const cuDoubleComplex* B, int ldb, const cuDoubleComplex* beta, cuDoubleComplex* C, int ldc)
{
    return symm(handle, side, uplo, m, n, alpha, A, lda, B, ldb, beta, C, ldc, false);
}
// Differs from cublasCsymm_v2 in the closing true alone, which has A read as Hermitian.
cublasStatus_t cublasChemm_v2(cublasHandle_t handle, cublasSideMode_t side, cublasFillMode_t uplo, int m, int n, const cuComplex* alpha, const cuComplex* A,
                              int lda, const cuComplex* B, int ldb, const cuComplex* beta, cuComplex* C, int ldc)
{
    return symm(handle, side, uplo, m, n, alpha, A, lda, B, ldb, beta, C, ldc, true);
}
// alpha and beta are real and must be in host memory: in device pointer mode herk gives
// CUBLAS_STATUS_NOT_SUPPORTED unless n is 0.
cublasStatus_t cublasCherk_v2(cublasHandle_t handle, cublasFillMode_t uplo, cublasOperation_t trans, int n, int k, const float* alpha, const cuComplex* A,
                              int lda, const float* beta, cuComplex* C, int ldc)
{
    return herk(handle, uplo, trans, n, k, alpha, A, lda, beta, C, ldc);
}
cublasStatus_t cublasZhemm_v2(cublasHandle_t handle, cublasSideMode_t side, cublasFillMode_t uplo, int m, int n, const cuDoubleComplex* alpha, const cuDoubleComplex* A,
                              int lda, const cuDoubleComplex* B, int ldb, const cuDoubleComplex* beta, cuDoubleComplex* C, int ldc)
{
    return symm(handle, side, uplo, m, n, alpha, A, lda, B, ldb, beta, C, ldc, true);
}
cublasStatus_t cublasZherk_v2(cublasHandle_t handle, cublasFillMode_t uplo, cublasOperation_t trans, int n, int k, const double* alpha, const cuDoubleComplex* A,
                              int lda, const double* beta, cuDoubleComplex* C, int ldc)
{
    return herk(handle, uplo, trans, n, k, alpha, A, lda, beta, C, ldc);
}

// ---- Batched LU ----------------------------------------------------------

cublasStatus_t cublasSgetrfBatched(cublasHandle_t handle, int n, float* const A[], int lda, int* P, int* info, int batchSize)
{
    return getrf_batched(handle, n, A, lda, P, info, batchSize);
}
cublasStatus_t cublasDgetrfBatched(cublasHandle_t handle, int n, double* const A[], int lda, int* P, int* info, int batchSize)
{
    return getrf_batched(handle, n, A, lda, P, info, batchSize);
}
cublasStatus_t cublasCgetrfBatched(cublasHandle_t handle, int n, cuComplex* const A[], int lda, int* P, int* info, int batchSize)
{
    return getrf_batched(handle, n, A, lda, P, info, batchSize);
}
cublasStatus_t cublasZgetrfBatched(cublasHandle_t handle, int n, cuDoubleComplex* const A[], int lda, int* P, int* info, int batchSize)
{
    return getrf_batched(handle, n, A, lda, P, info, batchSize);
}
// Aarray and devIpiv are what getrfBatched left behind, and the matrices of Barray are overwritten
// by the solutions. info is a single integer in host memory.
cublasStatus_t cublasSgetrsBatched(cublasHandle_t handle, cublasOperation_t trans, int n, int nrhs, const float* const Aarray[], int lda,
                                  const int* devIpiv, float* const Barray[], int ldb, int* info, int batchSize)
{
    return getrs_batched(handle, trans, n, nrhs, Aarray, lda, devIpiv, Barray, ldb, info, batchSize);
}
cublasStatus_t cublasDgetrsBatched(cublasHandle_t handle, cublasOperation_t trans, int n, int nrhs, const double* const Aarray[], int lda,
                                  const int* devIpiv, double* const Barray[], int ldb, int* info, int batchSize)
{
    return getrs_batched(handle, trans, n, nrhs, Aarray, lda, devIpiv, Barray, ldb, info, batchSize);
}
cublasStatus_t cublasCgetrsBatched(cublasHandle_t handle, cublasOperation_t trans, int n, int nrhs, const cuComplex* const Aarray[], int lda,
                                  const int* devIpiv, cuComplex* const Barray[], int ldb, int* info, int batchSize)
{
    return getrs_batched(handle, trans, n, nrhs, Aarray, lda, devIpiv, Barray, ldb, info, batchSize);
}
cublasStatus_t cublasZgetrsBatched(cublasHandle_t handle, cublasOperation_t trans, int n, int nrhs, const cuDoubleComplex* const Aarray[], int lda,
                                  const int* devIpiv, cuDoubleComplex* const Barray[], int ldb, int* info, int batchSize)
{
    return getrs_batched(handle, trans, n, nrhs, Aarray, lda, devIpiv, Barray, ldb, info, batchSize);
}
// false says that A already holds the factors from getrf, with P as their pivots. The inverses go
// to C, and info gets an entry for each matrix.
cublasStatus_t cublasSgetriBatched(cublasHandle_t handle, int n, const float* const A[], int lda, const int* P, float* const C[], int ldc, int* info,
                                  int batchSize)
{
    return inverse_batched(handle, n, A, lda, P, false, C, ldc, info, batchSize);
}
cublasStatus_t cublasDgetriBatched(cublasHandle_t handle, int n, const double* const A[], int lda, const int* P, double* const C[], int ldc, int* info,
                                  int batchSize)
{
    return inverse_batched(handle, n, A, lda, P, false, C, ldc, info, batchSize);
}
cublasStatus_t cublasCgetriBatched(cublasHandle_t handle, int n, const cuComplex* const A[], int lda, const int* P, cuComplex* const C[], int ldc, int* info,
                                  int batchSize)
{
    return inverse_batched(handle, n, A, lda, P, false, C, ldc, info, batchSize);
}
cublasStatus_t cublasZgetriBatched(cublasHandle_t handle, int n, const cuDoubleComplex* const A[], int lda, const int* P, cuDoubleComplex* const C[], int ldc, int* info,
                                  int batchSize)
{
    return inverse_batched(handle, n, A, lda, P, false, C, ldc, info, batchSize);
}
// true makes the kernel factor a copy of A, so the caller's matrix is kept. No pivots are passed,
// because the kernel makes its own along with the factors.
cublasStatus_t cublasSmatinvBatched(cublasHandle_t handle, int n, const float* const A[], int lda, float* const Ainv[], int lda_inv, int* info,
                                   int batchSize)
{
    return inverse_batched(handle, n, A, lda, static_cast<const int*>(nullptr), true, Ainv, lda_inv, info, batchSize);
}
cublasStatus_t cublasDmatinvBatched(cublasHandle_t handle, int n, const double* const A[], int lda, double* const Ainv[], int lda_inv, int* info,
                                   int batchSize)
{
    return inverse_batched(handle, n, A, lda, static_cast<const int*>(nullptr), true, Ainv, lda_inv, info, batchSize);
}
cublasStatus_t cublasCmatinvBatched(cublasHandle_t handle, int n, const cuComplex* const A[], int lda, cuComplex* const Ainv[], int lda_inv, int* info,
                                   int batchSize)
{
    return inverse_batched(handle, n, A, lda, static_cast<const int*>(nullptr), true, Ainv, lda_inv, info, batchSize);
}
cublasStatus_t cublasZmatinvBatched(cublasHandle_t handle, int n, const cuDoubleComplex* const A[], int lda, cuDoubleComplex* const Ainv[], int lda_inv, int* info,
                                   int batchSize)
{
    return inverse_batched(handle, n, A, lda, static_cast<const int*>(nullptr), true, Ainv, lda_inv, info, batchSize);
}

// ---- gemm of other types -----------------------------------------------------

cublasStatus_t cublasGemmEx(cublasHandle_t handle, cublasOperation_t transa, cublasOperation_t transb, int m, int n, int k, const void* alpha,
                            const void* A, cudaDataType Atype, int lda, const void* B, cudaDataType Btype, int ldb, const void* beta, void* C,
                            cudaDataType Ctype, int ldc, cublasComputeType_t computeType, cublasGemmAlgo_t)
{
    // A batch of one, with strides and arrays at their defaults. The unnamed algorithm argument
    // has no effect.
    return gemm_any(handle, transa, transb, m, n, k, alpha, typed_matrices{A, Atype, B, Btype, C, Ctype}, lda, ldb, beta, ldc, computeType, 1);
}
cublasStatus_t cublasGemmStridedBatchedEx(cublasHandle_t handle, cublasOperation_t transa, cublasOperation_t transb, int m, int n, int k,
                                          const void* alpha, const void* A, cudaDataType Atype, int lda, long long int strideA, const void* B,
                                          cudaDataType Btype, int ldb, long long int strideB, const void* beta, void* C, cudaDataType Ctype, int ldc,
                                          long long int strideC, int batchCount, cublasComputeType_t computeType, cublasGemmAlgo_t)
{
    typed_matrices mats{A, Atype, B, Btype, C, Ctype};
    // Each stride counts elements of its own matrix's type; typed_matrices::member turns it into
    // bytes.
    mats.stride_a = strideA, mats.stride_b = strideB, mats.stride_c = strideC;
    return gemm_any(handle, transa, transb, m, n, k, alpha, mats, lda, ldb, beta, ldc, computeType, batchCount);
}
cublasStatus_t cublasGemmBatchedEx(cublasHandle_t handle, cublasOperation_t transa, cublasOperation_t transb, int m, int n, int k, const void* alpha,
                                   const void* const Aarray[], cudaDataType Atype, int lda, const void* const Barray[], cudaDataType Btype, int ldb,
                                   const void* beta, void* const Carray[], cudaDataType Ctype, int ldc, int batchCount,
                                   cublasComputeType_t computeType, cublasGemmAlgo_t)
{
    // A null a_array would make member() fall back to the strides and step from null addresses, so
    // it is refused here. The test requires a handle so that gemm_any can still report a null one
    // as not initialised.
    if (handle != nullptr && batchCount > 0 && (Aarray == nullptr || Barray == nullptr || Carray == nullptr)) return CUBLAS_STATUS_INVALID_VALUE;
    typed_matrices mats{nullptr, Atype, nullptr, Btype, nullptr, Ctype};
    mats.a_array = Aarray, mats.b_array = Barray, mats.c_array = Carray;
    return gemm_any(handle, transa, transb, m, n, k, alpha, mats, lda, ldb, beta, ldc, computeType, batchCount);
}
// Half precision through the 16-bit compute type (sums in float, rounded once).
cublasStatus_t cublasHgemm(cublasHandle_t handle, cublasOperation_t transa, cublasOperation_t transb, int m, int n, int k, const __half* alpha,
                           const __half* A, int lda, const __half* B, int ldb, const __half* beta, __half* C, int ldc)
{
    // alpha and beta are __half values, which gemm_ex reads at the call, so this needs host
    // pointer mode.
    return gemm_any(handle, transa, transb, m, n, k, alpha, typed_matrices{A, CUDA_R_16F, B, CUDA_R_16F, C, CUDA_R_16F}, lda, ldb, beta, ldc,
                    CUBLAS_COMPUTE_16F, 1);
}
cublasStatus_t cublasHgemmStridedBatched(cublasHandle_t handle, cublasOperation_t transa, cublasOperation_t transb, int m, int n, int k,
                                         const __half* alpha, const __half* A, int lda, long long int strideA, const __half* B, int ldb,
                                         long long int strideB, const __half* beta, __half* C, int ldc, long long int strideC, int batchCount)
{
    typed_matrices mats{A, CUDA_R_16F, B, CUDA_R_16F, C, CUDA_R_16F};
    mats.stride_a = strideA, mats.stride_b = strideB, mats.stride_c = strideC;
    return gemm_any(handle, transa, transb, m, n, k, alpha, mats, lda, ldb, beta, ldc, CUBLAS_COMPUTE_16F, batchCount);
}
cublasStatus_t cublasHgemmBatched(cublasHandle_t handle, cublasOperation_t transa, cublasOperation_t transb, int m, int n, int k, const __half* alpha,
                                  const __half* const Aarray[], int lda, const __half* const Barray[], int ldb, const __half* beta,
                                  __half* const Carray[], int ldc, int batchCount)
{
    if (handle != nullptr && batchCount > 0 && (Aarray == nullptr || Barray == nullptr || Carray == nullptr)) return CUBLAS_STATUS_INVALID_VALUE;
    typed_matrices mats{nullptr, CUDA_R_16F, nullptr, CUDA_R_16F, nullptr, CUDA_R_16F};
    // A pointer to __half pointers does not convert by itself to a pointer to void pointers, hence
    // the casts. The entries are followed later, in the kernel.
    mats.a_array = reinterpret_cast<const void* const*>(Aarray), mats.b_array = reinterpret_cast<const void* const*>(Barray);
    mats.c_array = reinterpret_cast<void* const*>(Carray);
    return gemm_any(handle, transa, transb, m, n, k, alpha, mats, lda, ldb, beta, ldc, CUBLAS_COMPUTE_16F, batchCount);
}
// Float scalars and sums, the matrices of the types GemmEx pairs with a
// 32-bit compute type.
cublasStatus_t cublasSgemmEx(cublasHandle_t handle, cublasOperation_t transa, cublasOperation_t transb, int m, int n, int k, const float* alpha,
                             const void* A, cudaDataType Atype, int lda, const void* B, cudaDataType Btype, int ldb, const float* beta, void* C,
                             cudaDataType Ctype, int ldc)
{
    // With complex matrices gemm_any would choose float2 as the compute type and read two floats
    // through alpha, which points to one. The null handle is tested here because this path does
    // not go on to gemm_any.
    if (Atype == CUDA_C_32F || Ctype == CUDA_C_32F) return handle == nullptr ? CUBLAS_STATUS_NOT_INITIALIZED : CUBLAS_STATUS_NOT_SUPPORTED;
    return gemm_any(handle, transa, transb, m, n, k, alpha, typed_matrices{A, Atype, B, Btype, C, Ctype}, lda, ldb, beta, ldc, CUBLAS_COMPUTE_32F, 1);
}

}  // extern "C"

// Rank updates, rank-2k updates, rotations and batched triangular solves.
extern "C" {

// x stands in for the second vector too; with two set to false the kernel does not read it as
// such.
cublasStatus_t cublasSsyr_v2(cublasHandle_t handle, cublasFillMode_t uplo, int n, const float* alpha, const float* x, int incx, float* A, int lda)
{
    return rank_update(handle, uplo, n, alpha, x, incx, x, incx, A, lda, false, false);
}
cublasStatus_t cublasSsyr2_v2(cublasHandle_t handle, cublasFillMode_t uplo, int n, const float* alpha, const float* x, int incx, const float* y, int incy, float* A, int lda)
{
    return rank_update(handle, uplo, n, alpha, x, incx, y, incy, A, lda, false, true);
}
cublasStatus_t cublasDsyr_v2(cublasHandle_t handle, cublasFillMode_t uplo, int n, const double* alpha, const double* x, int incx, double* A, int lda)
{
    return rank_update(handle, uplo, n, alpha, x, incx, x, incx, A, lda, false, false);
}
cublasStatus_t cublasDsyr2_v2(cublasHandle_t handle, cublasFillMode_t uplo, int n, const double* alpha, const double* x, int incx, const double* y, int incy, double* A, int lda)
{
    return rank_update(handle, uplo, n, alpha, x, incx, y, incy, A, lda, false, true);
}
// A complex symmetric update, without conjugates; the Hermitian one is cublasCher_v2.
cublasStatus_t cublasCsyr_v2(cublasHandle_t handle, cublasFillMode_t uplo, int n, const cuComplex* alpha, const cuComplex* x, int incx, cuComplex* A, int lda)
{
    return rank_update(handle, uplo, n, alpha, x, incx, x, incx, A, lda, false, false);
}
cublasStatus_t cublasCsyr2_v2(cublasHandle_t handle, cublasFillMode_t uplo, int n, const cuComplex* alpha, const cuComplex* x, int incx, const cuComplex* y, int incy, cuComplex* A, int lda)
{
    return rank_update(handle, uplo, n, alpha, x, incx, y, incy, A, lda, false, true);
}
// alpha is a float while x is complex, and rank_update widens it through scalar_as. A real alpha
// is what keeps the update Hermitian.
cublasStatus_t cublasCher_v2(cublasHandle_t handle, cublasFillMode_t uplo, int n, const float* alpha, const cuComplex* x, int incx, cuComplex* A, int lda)
{
    return rank_update(handle, uplo, n, alpha, x, incx, x, incx, A, lda, true, false);
}
// alpha may be complex here, because the second term uses its conjugate and the sum of the two is
// Hermitian.
cublasStatus_t cublasCher2_v2(cublasHandle_t handle, cublasFillMode_t uplo, int n, const cuComplex* alpha, const cuComplex* x, int incx, const cuComplex* y, int incy, cuComplex* A, int lda)
{
    return rank_update(handle, uplo, n, alpha, x, incx, y, incy, A, lda, true, true);
}
cublasStatus_t cublasZsyr_v2(cublasHandle_t handle, cublasFillMode_t uplo, int n, const cuDoubleComplex* alpha, const cuDoubleComplex* x, int incx, cuDoubleComplex* A, int lda)
{
    return rank_update(handle, uplo, n, alpha, x, incx, x, incx, A, lda, false, false);
}
cublasStatus_t cublasZsyr2_v2(cublasHandle_t handle, cublasFillMode_t uplo, int n, const cuDoubleComplex* alpha, const cuDoubleComplex* x, int incx, const cuDoubleComplex* y, int incy, cuDoubleComplex* A, int lda)
{
    return rank_update(handle, uplo, n, alpha, x, incx, y, incy, A, lda, false, true);
}
cublasStatus_t cublasZher_v2(cublasHandle_t handle, cublasFillMode_t uplo, int n, const double* alpha, const cuDoubleComplex* x, int incx, cuDoubleComplex* A, int lda)
{
    return rank_update(handle, uplo, n, alpha, x, incx, x, incx, A, lda, true, false);
}
cublasStatus_t cublasZher2_v2(cublasHandle_t handle, cublasFillMode_t uplo, int n, const cuDoubleComplex* alpha, const cuDoubleComplex* x, int incx, const cuDoubleComplex* y, int incy, cuDoubleComplex* A, int lda)
{
    return rank_update(handle, uplo, n, alpha, x, incx, y, incy, A, lda, true, true);
}
cublasStatus_t cublasSsyr2k_v2(cublasHandle_t handle, cublasFillMode_t uplo, cublasOperation_t trans, int n, int k, const float* alpha, const float* A, int lda, const float* B, int ldb, const float* beta, float* C, int ldc)
{
    return rank2k(handle, uplo, trans, n, k, alpha, A, lda, B, ldb, beta, C, ldc, false);
}
cublasStatus_t cublasSsyrkx(cublasHandle_t handle, cublasFillMode_t uplo, cublasOperation_t trans, int n, int k, const float* alpha, const float* A, int lda, const float* B, int ldb, const float* beta, float* C, int ldc)
{
    return syrkx(handle, uplo, trans, n, k, alpha, A, lda, B, ldb, beta, C, ldc);
}
cublasStatus_t cublasDsyr2k_v2(cublasHandle_t handle, cublasFillMode_t uplo, cublasOperation_t trans, int n, int k, const double* alpha, const double* A, int lda, const double* B, int ldb, const double* beta, double* C, int ldc)
{
    return rank2k(handle, uplo, trans, n, k, alpha, A, lda, B, ldb, beta, C, ldc, false);
}
cublasStatus_t cublasDsyrkx(cublasHandle_t handle, cublasFillMode_t uplo, cublasOperation_t trans, int n, int k, const double* alpha, const double* A, int lda, const double* B, int ldb, const double* beta, double* C, int ldc)
{
    return syrkx(handle, uplo, trans, n, k, alpha, A, lda, B, ldb, beta, C, ldc);
}
cublasStatus_t cublasCsyr2k_v2(cublasHandle_t handle, cublasFillMode_t uplo, cublasOperation_t trans, int n, int k, const cuComplex* alpha, const cuComplex* A, int lda, const cuComplex* B, int ldb, const cuComplex* beta, cuComplex* C, int ldc)
{
    return rank2k(handle, uplo, trans, n, k, alpha, A, lda, B, ldb, beta, C, ldc, false);
}
cublasStatus_t cublasCsyrkx(cublasHandle_t handle, cublasFillMode_t uplo, cublasOperation_t trans, int n, int k, const cuComplex* alpha, const cuComplex* A, int lda, const cuComplex* B, int ldb, const cuComplex* beta, cuComplex* C, int ldc)
{
    return syrkx(handle, uplo, trans, n, k, alpha, A, lda, B, ldb, beta, C, ldc);
}
// beta is a real number, which rank2k widens through scalar_as, so both pointer modes work.
cublasStatus_t cublasCher2k_v2(cublasHandle_t handle, cublasFillMode_t uplo, cublasOperation_t trans, int n, int k, const cuComplex* alpha, const cuComplex* A, int lda, const cuComplex* B, int ldb, const float* beta, cuComplex* C, int ldc)
{
    return rank2k(handle, uplo, trans, n, k, alpha, A, lda, B, ldb, beta, C, ldc, true);
}
// alpha is complex and beta real. As for herk, the scalars have to be in host memory unless n is
// 0.
cublasStatus_t cublasCherkx(cublasHandle_t handle, cublasFillMode_t uplo, cublasOperation_t trans, int n, int k, const cuComplex* alpha, const cuComplex* A, int lda, const cuComplex* B, int ldb, const float* beta, cuComplex* C, int ldc)
{
    return herkx(handle, uplo, trans, n, k, alpha, A, lda, B, ldb, beta, C, ldc);
}
cublasStatus_t cublasZsyr2k_v2(cublasHandle_t handle, cublasFillMode_t uplo, cublasOperation_t trans, int n, int k, const cuDoubleComplex* alpha, const cuDoubleComplex* A, int lda, const cuDoubleComplex* B, int ldb, const cuDoubleComplex* beta, cuDoubleComplex* C, int ldc)
{
    return rank2k(handle, uplo, trans, n, k, alpha, A, lda, B, ldb, beta, C, ldc, false);
}
cublasStatus_t cublasZsyrkx(cublasHandle_t handle, cublasFillMode_t uplo, cublasOperation_t trans, int n, int k, const cuDoubleComplex* alpha, const cuDoubleComplex* A, int lda, const cuDoubleComplex* B, int ldb, const cuDoubleComplex* beta, cuDoubleComplex* C, int ldc)
{
    return syrkx(handle, uplo, trans, n, k, alpha, A, lda, B, ldb, beta, C, ldc);
}
cublasStatus_t cublasZher2k_v2(cublasHandle_t handle, cublasFillMode_t uplo, cublasOperation_t trans, int n, int k, const cuDoubleComplex* alpha, const cuDoubleComplex* A, int lda, const cuDoubleComplex* B, int ldb, const double* beta, cuDoubleComplex* C, int ldc)
{
    return rank2k(handle, uplo, trans, n, k, alpha, A, lda, B, ldb, beta, C, ldc, true);
}
cublasStatus_t cublasZherkx(cublasHandle_t handle, cublasFillMode_t uplo, cublasOperation_t trans, int n, int k, const cuDoubleComplex* alpha, const cuDoubleComplex* A, int lda, const cuDoubleComplex* B, int ldb, const double* beta, cuDoubleComplex* C, int ldc)
{
    return herkx(handle, uplo, trans, n, k, alpha, A, lda, B, ldb, beta, C, ldc);
}
// a is overwritten by r and b by z, the value from which c and s can be rebuilt.
cublasStatus_t cublasSrotg_v2(cublasHandle_t handle, float* a, float* b, float* c, float* s)
{
    return rotg(handle, a, b, c, s);
}
cublasStatus_t cublasDrotg_v2(cublasHandle_t handle, double* a, double* b, double* c, double* s)
{
    return rotg(handle, a, b, c, s);
}
// a is overwritten by the new first component, while b keeps its value.
cublasStatus_t cublasCrotg_v2(cublasHandle_t handle, cuComplex* a, cuComplex* b, float* c, cuComplex* s)
{
    return rotg(handle, a, b, c, s);
}
cublasStatus_t cublasZrotg_v2(cublasHandle_t handle, cuDoubleComplex* a, cuDoubleComplex* b, double* c, cuDoubleComplex* s)
{
    return rotg(handle, a, b, c, s);
}
// param holds five numbers, the flag and then four entries, as cublasSrotmg_v2 writes them.
cublasStatus_t cublasSrotm_v2(cublasHandle_t handle, int n, float* x, int incx, float* y, int incy, const float* param)
{
    return rotm(handle, n, x, incx, y, incy, param);
}
// d1, d2 and x1 are updated in place and y1 is just read. All five pointers follow the handle's
// pointer mode.
cublasStatus_t cublasSrotmg_v2(cublasHandle_t handle, float* d1, float* d2, float* x1, const float* y1, float* param)
{
    return rotmg(handle, d1, d2, x1, y1, param);
}
cublasStatus_t cublasDrotm_v2(cublasHandle_t handle, int n, double* x, int incx, double* y, int incy, const double* param)
{
    return rotm(handle, n, x, incx, y, incy, param);
}
cublasStatus_t cublasDrotmg_v2(cublasHandle_t handle, double* d1, double* d2, double* x1, const double* y1, double* param)
{
    return rotmg(handle, d1, d2, x1, y1, param);
}
// The matrices of B are overwritten by the solutions. Side, triangle, sizes and alpha are the same
// for the whole batch.
cublasStatus_t cublasStrsmBatched(cublasHandle_t handle, cublasSideMode_t side, cublasFillMode_t uplo, cublasOperation_t trans, cublasDiagType_t diag, int m, int n, const float* alpha, const float* const A[], int lda, float* const B[], int ldb, int batchCount)
{
    return trsm_batched(handle, side, uplo, trans, diag, m, n, alpha, A, lda, B, ldb, batchCount);
}
cublasStatus_t cublasDtrsmBatched(cublasHandle_t handle, cublasSideMode_t side, cublasFillMode_t uplo, cublasOperation_t trans, cublasDiagType_t diag, int m, int n, const double* alpha, const double* const A[], int lda, double* const B[], int ldb, int batchCount)
{
    return trsm_batched(handle, side, uplo, trans, diag, m, n, alpha, A, lda, B, ldb, batchCount);
}
cublasStatus_t cublasCtrsmBatched(cublasHandle_t handle, cublasSideMode_t side, cublasFillMode_t uplo, cublasOperation_t trans, cublasDiagType_t diag, int m, int n, const cuComplex* alpha, const cuComplex* const A[], int lda, cuComplex* const B[], int ldb, int batchCount)
{
    return trsm_batched(handle, side, uplo, trans, diag, m, n, alpha, A, lda, B, ldb, batchCount);
}
cublasStatus_t cublasZtrsmBatched(cublasHandle_t handle, cublasSideMode_t side, cublasFillMode_t uplo, cublasOperation_t trans, cublasDiagType_t diag, int m, int n, const cuDoubleComplex* alpha, const cuDoubleComplex* const A[], int lda, cuDoubleComplex* const B[], int ldb, int batchCount)
{
    return trsm_batched(handle, side, uplo, trans, diag, m, n, alpha, A, lda, B, ldb, batchCount);
}

}  // extern "C"
