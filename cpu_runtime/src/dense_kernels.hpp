// Dense linear algebra the stand-in's cuBLAS and cuSOLVER share: the four
// element types' arithmetic (complex products and multiply-adds as
// cuComplex's), strided vectors and matrix operands as BLAS reads them,
// triangular substitution, and LU with partial pivoting. Compiled into the
// sources that include it, with contraction off.
#pragma once

#include <daziduza2_cpu/cublas.hpp>

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

// The loops that carry the sums are also compiled for processors with a
// fused multiply-add instruction and picked at load time; std::fma rounds
// once either way, so the bits are the same. Not under ThreadSanitizer, whose
// runtime is not up when the loader resolves the clones.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define DAZIDUZA2_FMA_CLONE __attribute__((target_clones("fma", "default")))
#else
#define DAZIDUZA2_FMA_CLONE
#endif

namespace daziduza2_cpu::dense {
namespace {

// The four element types' arithmetic.
template <class T>
struct real_of {
    using type = T;
};
template <>
struct real_of<float2> {
    using type = float;
};
template <>
struct real_of<double2> {
    using type = double;
};
template <class T>
using real_t = typename real_of<T>::type;
template <class T>
constexpr bool is_complex = !std::is_same_v<T, real_t<T>>;

inline float madd(float a, float b, float c) { return std::fma(a, b, c); }
inline double madd(double a, double b, double c) { return std::fma(a, b, c); }
inline float2 madd(float2 a, float2 b, float2 c) { return cuCfmaf(a, b, c); }
inline double2 madd(double2 a, double2 b, double2 c) { return cuCfma(a, b, c); }
inline float mul(float a, float b) { return a * b; }
inline double mul(double a, double b) { return a * b; }
inline float2 mul(float2 a, float2 b) { return cuCmulf(a, b); }
inline double2 mul(double2 a, double2 b) { return cuCmul(a, b); }
inline float2 mul(float a, float2 b) { return float2{a * b.x, a * b.y}; }
inline double2 mul(double a, double2 b) { return double2{a * b.x, a * b.y}; }
inline float quotient(float a, float b) { return a / b; }
inline double quotient(double a, double b) { return a / b; }
inline float2 quotient(float2 a, float2 b) { return cuCdivf(a, b); }
inline double2 quotient(double2 a, double2 b) { return cuCdiv(a, b); }
inline float sum(float a, float b) { return a + b; }
inline double sum(double a, double b) { return a + b; }
inline float2 sum(float2 a, float2 b) { return cuCaddf(a, b); }
inline double2 sum(double2 a, double2 b) { return cuCadd(a, b); }
inline float negated(float a) { return -a; }
inline double negated(double a) { return -a; }
inline float2 negated(float2 a) { return float2{-a.x, -a.y}; }
inline double2 negated(double2 a) { return double2{-a.x, -a.y}; }
inline float conjugate(float a) { return a; }
inline double conjugate(double a) { return a; }
inline float2 conjugate(float2 a) { return cuConjf(a); }
inline double2 conjugate(double2 a) { return cuConj(a); }
inline float magnitude1(float a) { return std::fabs(a); }
inline double magnitude1(double a) { return std::fabs(a); }
inline float magnitude1(float2 a) { return std::fabs(a.x) + std::fabs(a.y); }
inline double magnitude1(double2 a) { return std::fabs(a.x) + std::fabs(a.y); }
inline bool is_zero(float a) { return a == 0; }
inline bool is_zero(double a) { return a == 0; }
inline bool is_zero(float2 a) { return a.x == 0 && a.y == 0; }
inline bool is_zero(double2 a) { return a.x == 0 && a.y == 0; }
inline float real_part(float v) { return v; }
inline double real_part(double v) { return v; }
inline float real_part(float2 v) { return v.x; }
inline double real_part(double2 v) { return v.x; }
inline float imag_part(float) { return 0; }
inline double imag_part(double) { return 0; }
inline float imag_part(float2 v) { return v.y; }
inline double imag_part(double2 v) { return v.y; }
template <class T>
T complex_of(real_t<T> re, real_t<T> im)
{
    if constexpr (is_complex<T>)
        return T{re, im};
    else
        return re;
}
template <class T>
T from_real(real_t<T> r)
{
    return complex_of<T>(r, real_t<T>(0));
}
template <class T>
T zero()
{
    return T{};
}
template <class T>
T one()
{
    if constexpr (is_complex<T>)
        return T{1, 0};
    else
        return T(1);
}

// A strided vector as BLAS reads it: a negative increment starts at the end.
template <class T>
struct strided {
    T* base;
    long long inc;
    T& operator[](long long i) const { return base[i * inc]; }
};
template <class T>
strided<T> vector_of(T* x, int n, int inc)
{
    const long long start = inc < 0 ? (1 - (long long)n) * inc : 0;
    return {x + start, inc};
}

// A scalar argument: its value, read at the call (host pointer mode), or
// its device address, read by the kernel (device pointer mode); a complex
// scalar the API gives as its real part (her's alpha, her2k's beta) reads
// that address.
template <class T>
struct scalar {
    T value{};
    const T* device = nullptr;
    const real_t<T>* real_device = nullptr;
    T get() const { return device != nullptr ? *device : real_device != nullptr ? from_real<T>(*real_device) : value; }
};

// A host record the libraries' own kernels update (a count, a pivot, a
// residual), kept out of the check that a kernel's pointer arguments reach
// device memory.
template <class R>
struct host_record {
    R* record;
    R* operator->() const { return record; }
};

// alpha t + beta c, where a zero beta leaves c unread.
template <class T>
T combine(T alpha, T t, T beta, const T& c)
{
    if (is_zero(beta)) return is_zero(alpha) ? zero<T>() : mul(alpha, t);
    if (is_zero(alpha)) return mul(beta, c);
    return madd(alpha, t, mul(beta, c));
}

inline bool transposes(cublasOperation_t op) { return op == CUBLAS_OP_T || op == CUBLAS_OP_C; }

// op(A)(i, k) of a column-major matrix.
template <class T>
struct operand {
    const T* a;
    long long ld;
    cublasOperation_t op;
    T operator()(long long i, long long k) const
    {
        switch (op) {
        case CUBLAS_OP_N: return a[i + k * ld];
        case CUBLAS_OP_T: return a[k + i * ld];
        case CUBLAS_OP_C: return conjugate(a[k + i * ld]);
        default: return conjugate(a[i + k * ld]);
        }
    }
    bool transposed() const { return op == CUBLAS_OP_T || op == CUBLAS_OP_C; }
    // The columns as stored, where op(A) reads them as they are.
    const T* columns() const { return op == CUBLAS_OP_N ? a : nullptr; }
};

bool valid_operation(cublasOperation_t op) { return op >= CUBLAS_OP_N && op <= CUBLAS_OP_CONJG; }

// Solves M x = alpha b in place for one right-hand side, with M = at(i, k)
// triangular of order `order` (lower or upper), the unknowns in the
// triangle's order, each b_i updated as fma(-M_ik, x_k, b_i) by the
// unknowns solved before it.
template <class T, class At>
DAZIDUZA2_FMA_CLONE void substitute(const At& at, long long order, bool lower, bool unit, T alpha, strided<T> b, bool scaled = true)
{
    if (scaled)
        for (long long i = 0; i < order; ++i) b[i] = mul(alpha, b[i]);
    for (long long step = 0; step < order; ++step) {
        const long long k = lower ? step : order - 1 - step;
        if (!unit) b[k] = quotient(b[k], at(k, k));
        const T xk = b[k];
        if (lower)
            for (long long i = k + 1; i < order; ++i) b[i] = madd(negated(at(i, k)), xk, b[i]);
        else
            for (long long i = 0; i < k; ++i) b[i] = madd(negated(at(i, k)), xk, b[i]);
    }
}

// LU of an m x n matrix with partial pivoting in place (the pivot the first
// largest |re| + |im| of its column, rows swapped whole, LAPACK's pivots
// from 1), or without pivots; the multipliers a_ik / a_kk, the updates
// fma(-l_ik, a_kj, a_ij). Gives 0, or the first k whose pivot is zero (the
// factorisation goes on, as LAPACK's does).
template <class T>
DAZIDUZA2_FMA_CLONE int lu_factor(T* a, long long m, long long n, long long lda, int* pivots)
{
    int info = 0;
    for (long long k = 0; k < std::min(m, n); ++k) {
        long long p = k;
        if (pivots != nullptr) {
            for (long long i = k + 1; i < m; ++i)
                if (magnitude1(a[i + k * lda]) > magnitude1(a[p + k * lda])) p = i;
            pivots[k] = int(p + 1);
            if (p != k)
                for (long long j = 0; j < n; ++j) std::swap(a[k + j * lda], a[p + j * lda]);
        }
        const T pivot = a[k + k * lda];
        if (is_zero(pivot)) {
            if (info == 0) info = int(k + 1);
            continue;
        }
        for (long long i = k + 1; i < m; ++i) a[i + k * lda] = quotient(a[i + k * lda], pivot);
        for (long long j = k + 1; j < n; ++j) {
            const T akj = a[k + j * lda];
            for (long long i = k + 1; i < m; ++i) a[i + j * lda] = madd(negated(a[i + k * lda]), akj, a[i + j * lda]);
        }
    }
    return info;
}

// Solves op(A) x = b for one right-hand side from A's LU factors.
template <class T>
void lu_solve(const T* lu, long long n, long long lda, const int* pivots, cublasOperation_t trans, strided<T> b)
{
    const operand<T> f{lu, lda, trans};
    if (!transposes(trans)) {
        if (pivots != nullptr)
            for (long long k = 0; k < n; ++k) std::swap(b[k], b[pivots[k] - 1]);
        substitute(f, n, true, true, zero<T>(), b, false);   // L, unit
        substitute(f, n, false, false, zero<T>(), b, false);  // U
    } else {
        substitute(f, n, true, false, zero<T>(), b, false);  // U^T, lower
        substitute(f, n, false, true, zero<T>(), b, false);  // L^T, upper and unit
        if (pivots != nullptr)
            for (long long k = n - 1; k >= 0; --k) std::swap(b[k], b[pivots[k] - 1]);
    }
}

}  // namespace
}  // namespace daziduza2_cpu::dense
