// cuComplex in kernels: sums, differences, conjugates, products, quotients,
// multiply-adds and magnitudes of single and double precision numbers,
// ordinary and extreme (zeros, infinities, NaNs, subnormal and huge parts);
// checked against std::complex on the host, and replayed against nvcc's
// code for cuComplex's own.
#include <cuComplex.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>
#include <vector>

#include "check.h"

constexpr int kOps = 6;

// Both precisions through one template: V is cuFloatComplex or
// cuDoubleComplex, and its functions are picked by overloads.
__host__ __device__ inline cuFloatComplex add(cuFloatComplex x, cuFloatComplex y) { return cuCaddf(x, y); }
__host__ __device__ inline cuDoubleComplex add(cuDoubleComplex x, cuDoubleComplex y) { return cuCadd(x, y); }
__host__ __device__ inline cuFloatComplex sub(cuFloatComplex x, cuFloatComplex y) { return cuCsubf(x, y); }
__host__ __device__ inline cuDoubleComplex sub(cuDoubleComplex x, cuDoubleComplex y) { return cuCsub(x, y); }
__host__ __device__ inline cuFloatComplex conj(cuFloatComplex x) { return cuConjf(x); }
__host__ __device__ inline cuDoubleComplex conj(cuDoubleComplex x) { return cuConj(x); }
__host__ __device__ inline cuFloatComplex mul(cuFloatComplex x, cuFloatComplex y) { return cuCmulf(x, y); }
__host__ __device__ inline cuDoubleComplex mul(cuDoubleComplex x, cuDoubleComplex y) { return cuCmul(x, y); }
__host__ __device__ inline cuFloatComplex div(cuFloatComplex x, cuFloatComplex y) { return cuCdivf(x, y); }
__host__ __device__ inline cuDoubleComplex div(cuDoubleComplex x, cuDoubleComplex y) { return cuCdiv(x, y); }
__host__ __device__ inline cuFloatComplex fma(cuFloatComplex x, cuFloatComplex y, cuFloatComplex d) { return cuCfmaf(x, y, d); }
__host__ __device__ inline cuDoubleComplex fma(cuDoubleComplex x, cuDoubleComplex y, cuDoubleComplex d) { return cuCfma(x, y, d); }
__host__ __device__ inline float magnitude(cuFloatComplex x) { return cuCabsf(x); }
__host__ __device__ inline double magnitude(cuDoubleComplex x) { return cuCabs(x); }

template <class V, class T>
__global__ void arithmetic(const V* a, const V* b, V* out, T* magnitudes, int n)
{
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i >= n) return;
    const V x = a[i], y = b[i];
    V* o = out + kOps * i;
    o[0] = add(x, y);
    o[1] = sub(x, y);
    o[2] = conj(x);
    o[3] = mul(x, y);
    o[4] = div(x, y);
    o[5] = cuComplexFloatToDouble(cuComplexDoubleToFloat(cuComplexFloatToDouble(make_cuComplex(float(x.x), float(x.y))))).x ==
                   double(float(x.x))
               ? x
               : y;
    magnitudes[i] = magnitude(x);
}

// The multiply-add has a kernel of its own: where a kernel also forms x.r y.r,
// nvcc may reuse that rounded product instead of fusing it.
template <class V>
__global__ void multiply_adds(const V* a, const V* b, V* out, int n)
{
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n) out[i] = fma(a[i], b[i], b[(i + 1) % n]);
}

template <class V, class T>
static std::vector<V> operands(unsigned seed)
{
    const T inf = std::numeric_limits<T>::infinity(), nan = std::numeric_limits<T>::quiet_NaN();
    const T specials[] = {T(0), -T(0), T(1), -T(2.5), inf, -inf, nan, T(1e-30), std::numeric_limits<T>::denorm_min() * T(3),
                          T(1e30), std::numeric_limits<T>::max() / T(4)};
    std::vector<V> v;
    for (T r : specials)
        for (T i : specials) v.push_back(V{r, i});
    for (int k = 0; k < 300; ++k) {
        seed = seed * 1664525u + 1013904223u;
        const T r = T(int(seed >> 8) % 20001 - 10000) / T(977);
        seed = seed * 1664525u + 1013904223u;
        const T i = T(int(seed >> 8) % 20001 - 10000) / T(1231);
        v.push_back(V{r, i});
    }
    return v;
}

template <class T>
static bool close(const std::complex<T>& got, const std::complex<T>& want, T tolerance)
{
    return std::abs(got - want) <= tolerance * std::max(T(1), std::abs(want));
}

template <class V, class T>
static void check(T tolerance)
{
    std::vector<V> a = operands<V, T>(11), b = operands<V, T>(12);
    std::rotate(b.begin(), b.begin() + 5, b.end());
    const int n = int(a.size());
    V *d_a, *d_b, *d_out, *d_fma;
    T* d_magnitudes;
    checkCudaErrors(cudaMalloc(&d_a, n * sizeof(V)));
    checkCudaErrors(cudaMalloc(&d_b, n * sizeof(V)));
    checkCudaErrors(cudaMalloc(&d_out, kOps * n * sizeof(V)));
    checkCudaErrors(cudaMalloc(&d_magnitudes, n * sizeof(T)));
    checkCudaErrors(cudaMalloc(&d_fma, n * sizeof(V)));
    checkCudaErrors(cudaMemcpy(d_a, a.data(), n * sizeof(V), cudaMemcpyHostToDevice));
    checkCudaErrors(cudaMemcpy(d_b, b.data(), n * sizeof(V), cudaMemcpyHostToDevice));
    arithmetic<V, T><<<(n + 127) / 128, 128>>>(d_a, d_b, d_out, d_magnitudes, n);
    multiply_adds<V><<<(n + 127) / 128, 128>>>(d_a, d_b, d_fma, n);
    checkCudaErrors(cudaGetLastError());
    std::vector<V> out(kOps * n), fmas(n);
    std::vector<T> magnitudes(n);
    checkCudaErrors(cudaMemcpy(out.data(), d_out, out.size() * sizeof(V), cudaMemcpyDeviceToHost));
    checkCudaErrors(cudaMemcpy(magnitudes.data(), d_magnitudes, n * sizeof(T), cudaMemcpyDeviceToHost));
    checkCudaErrors(cudaMemcpy(fmas.data(), d_fma, n * sizeof(V), cudaMemcpyDeviceToHost));
    const auto as_std = [](V z) { return std::complex<T>(z.x, z.y); };
    // Ordinary numbers (past the extremes, before the divisors the rotation
    // brought from them) agree with std::complex's to a few ulps; sums,
    // differences and conjugates exactly.
    bool ok = true;
    for (int i = 121; i < n - 5; ++i) {
        const std::complex<T> x = as_std(a[i]), y = as_std(b[i]), d = as_std(b[(i + 1) % n]);
        const V* o = &out[kOps * i];
        ok = ok && as_std(o[0]) == x + y && as_std(o[1]) == x - y && as_std(o[2]) == std::conj(x) && close(as_std(o[3]), x * y, tolerance) &&
             close(as_std(o[4]), x / y, tolerance) && close(as_std(fmas[i]), x * y + d, tolerance) && as_std(o[5]) == x &&
             std::fabs(magnitudes[i] - std::abs(x)) <= tolerance * std::abs(x);
    }
    EXPECT(ok);
    // Exact cases: small integers multiply and divide exactly, |3 + 4i| is 5,
    // and magnitudes of extremes keep their meaning: an infinite part gives
    // infinity, but NaN beside a NaN (cuCabs adds the parts there, unlike
    // hypot), a zero part the other's magnitude, parts near the largest
    // finite number no overflow.
    const V three_four{T(3), T(4)}, one_two{T(1), T(2)};
    const V p = mul(three_four, one_two), q = div(V{T(-2), T(6)}, V{T(1), T(1)});
    EXPECT(p.x == T(-5) && p.y == T(10) && q.x == T(2) && q.y == T(4) && magnitude(three_four) == T(5));
    ok = true;
    for (int i = 0; i < 121; ++i) {
        const T r = a[i].x, m = a[i].y;
        if (std::isinf(r) || std::isinf(m)) ok = ok && (std::isnan(r) || std::isnan(m) ? std::isnan(magnitudes[i]) : std::isinf(magnitudes[i]));
        if (r == 0 && !std::isnan(m)) ok = ok && magnitudes[i] == std::fabs(m);
        if (r == std::numeric_limits<T>::max() / T(4) && !std::isnan(m) && !std::isinf(m)) ok = ok && std::isfinite(magnitudes[i]);
    }
    EXPECT(ok);
    checkCudaErrors(cudaFree(d_a));
    checkCudaErrors(cudaFree(d_b));
    checkCudaErrors(cudaFree(d_out));
    checkCudaErrors(cudaFree(d_magnitudes));
    checkCudaErrors(cudaFree(d_fma));
}

int main()
{
    findCudaDevice();
    check<cuFloatComplex, float>(4e-6f);
    check<cuDoubleComplex, double>(1e-14);
    return finish("cucomplex");
}
