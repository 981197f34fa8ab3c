// cuComplex on the cpu backend: CUDA's single and double precision complex
// numbers as float2 and double2, with its functions. Included by the
// stand-in's <cuComplex.h>.
//
// Products, quotients, the multiply-add and the magnitude are a GPU's bit
// for bit, as nvcc compiles cuComplex's own, on the host and in kernels (see
// complex_arithmetic.hpp): cuCmul's real part keeps both products rounded,
// cuCdiv scales by 1 / (|y.r| + |y.i|), cuCabs is v sqrt(1 + (w / v)^2)
// (NaN where a part is NaN, even beside an infinite one). cuCfma is nvcc's
// code for a call on its own; where a kernel also forms x.r y.r (a cuCmul of
// the same numbers), nvcc may reuse that rounded product instead of fusing
// it, and the GPU's bits then differ from these in the last place.
#pragma once

#include <daziduza2_cpu/complex_arithmetic.hpp>
#include <daziduza2_cpu/cuda_api.hpp>

typedef float2 cuFloatComplex;
typedef double2 cuDoubleComplex;
typedef cuFloatComplex cuComplex;

namespace daziduza2_cpu::cu_complex_detail {

// The operations of either precision on its vector type.
template <class V, class T>
struct parts {
    T p[2];
    __host__ __device__ explicit parts(V z) : p{z.x, z.y} {}
    __host__ __device__ static V of(const T* q) { return V{q[0], q[1]}; }
};

template <class V, class T>
__host__ __device__ inline V multiply(V x, V y)
{
    const parts<V, T> a(x), b(y);
    T out[2];
    complex_arithmetic::multiply(a.p, b.p, out);
    return parts<V, T>::of(out);
}

template <class V, class T>
__host__ __device__ inline V divide(V x, V y)
{
    const parts<V, T> a(x), b(y);
    T out[2];
    complex_arithmetic::divide(a.p, b.p, out);
    return parts<V, T>::of(out);
}

template <class V, class T>
__host__ __device__ inline V multiply_add(V x, V y, V d)
{
    const parts<V, T> a(x), b(y), c(d);
    T out[2];
    complex_arithmetic::multiply_add(a.p, b.p, c.p, out);
    return parts<V, T>::of(out);
}

template <class V, class T>
__host__ __device__ inline T magnitude(V z)
{
    const parts<V, T> a(z);
    return complex_arithmetic::ratio_abs(a.p);
}

}  // namespace daziduza2_cpu::cu_complex_detail

__host__ __device__ inline float cuCrealf(cuFloatComplex x) { return x.x; }
__host__ __device__ inline float cuCimagf(cuFloatComplex x) { return x.y; }
__host__ __device__ inline cuFloatComplex make_cuFloatComplex(float r, float i) { return cuFloatComplex{r, i}; }
__host__ __device__ inline cuFloatComplex cuConjf(cuFloatComplex x) { return cuFloatComplex{x.x, -x.y}; }
__host__ __device__ inline cuFloatComplex cuCaddf(cuFloatComplex x, cuFloatComplex y) { return cuFloatComplex{x.x + y.x, x.y + y.y}; }
__host__ __device__ inline cuFloatComplex cuCsubf(cuFloatComplex x, cuFloatComplex y) { return cuFloatComplex{x.x - y.x, x.y - y.y}; }
__host__ __device__ inline cuFloatComplex cuCmulf(cuFloatComplex x, cuFloatComplex y)
{
    return daziduza2_cpu::cu_complex_detail::multiply<cuFloatComplex, float>(x, y);
}
__host__ __device__ inline cuFloatComplex cuCdivf(cuFloatComplex x, cuFloatComplex y)
{
    return daziduza2_cpu::cu_complex_detail::divide<cuFloatComplex, float>(x, y);
}
__host__ __device__ inline float cuCabsf(cuFloatComplex x) { return daziduza2_cpu::cu_complex_detail::magnitude<cuFloatComplex, float>(x); }
__host__ __device__ inline cuFloatComplex cuCfmaf(cuFloatComplex x, cuFloatComplex y, cuFloatComplex d)
{
    return daziduza2_cpu::cu_complex_detail::multiply_add<cuFloatComplex, float>(x, y, d);
}

__host__ __device__ inline double cuCreal(cuDoubleComplex x) { return x.x; }
__host__ __device__ inline double cuCimag(cuDoubleComplex x) { return x.y; }
__host__ __device__ inline cuDoubleComplex make_cuDoubleComplex(double r, double i) { return cuDoubleComplex{r, i}; }
__host__ __device__ inline cuDoubleComplex cuConj(cuDoubleComplex x) { return cuDoubleComplex{x.x, -x.y}; }
__host__ __device__ inline cuDoubleComplex cuCadd(cuDoubleComplex x, cuDoubleComplex y) { return cuDoubleComplex{x.x + y.x, x.y + y.y}; }
__host__ __device__ inline cuDoubleComplex cuCsub(cuDoubleComplex x, cuDoubleComplex y) { return cuDoubleComplex{x.x - y.x, x.y - y.y}; }
__host__ __device__ inline cuDoubleComplex cuCmul(cuDoubleComplex x, cuDoubleComplex y)
{
    return daziduza2_cpu::cu_complex_detail::multiply<cuDoubleComplex, double>(x, y);
}
__host__ __device__ inline cuDoubleComplex cuCdiv(cuDoubleComplex x, cuDoubleComplex y)
{
    return daziduza2_cpu::cu_complex_detail::divide<cuDoubleComplex, double>(x, y);
}
__host__ __device__ inline double cuCabs(cuDoubleComplex x) { return daziduza2_cpu::cu_complex_detail::magnitude<cuDoubleComplex, double>(x); }
__host__ __device__ inline cuDoubleComplex cuCfma(cuDoubleComplex x, cuDoubleComplex y, cuDoubleComplex d)
{
    return daziduza2_cpu::cu_complex_detail::multiply_add<cuDoubleComplex, double>(x, y, d);
}

__host__ __device__ inline cuComplex make_cuComplex(float x, float y) { return make_cuFloatComplex(x, y); }
__host__ __device__ inline cuDoubleComplex cuComplexFloatToDouble(cuFloatComplex c) { return make_cuDoubleComplex(double(c.x), double(c.y)); }
__host__ __device__ inline cuFloatComplex cuComplexDoubleToFloat(cuDoubleComplex c) { return make_cuFloatComplex(float(c.x), float(c.y)); }
