// thrust::complex in kernels: products, quotients (also in place and with
// scalars), abs and norm of float and double numbers, ordinary and extreme
// (zeros, infinities, NaNs, subnormal and huge parts), and the functions;
// checked against std::complex on the host, and replayed against nvcc's
// code for Thrust's own (the functions and the double abs may differ there
// in the last bits).
#include <thrust/complex.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>
#include <vector>

#include "check.h"

constexpr int kOps = 8;

// The kernels take the numbers as their parts: Thrust's own types sit in a
// versioned namespace, which would give the kernels' names another mangling
// than the cpu backend's.
template <class T>
__global__ void arithmetic(const T* a_parts, const T* b_parts, T* out_parts, T* parts, int n)
{
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i >= n) return;
    const auto* a = reinterpret_cast<const thrust::complex<T>*>(a_parts);
    const auto* b = reinterpret_cast<const thrust::complex<T>*>(b_parts);
    auto* out = reinterpret_cast<thrust::complex<T>*>(out_parts);
    const thrust::complex<T> x = a[i], y = b[i];
    const T s = y.real();
    thrust::complex<T>* o = out + kOps * i;
    o[0] = x * y;
    o[1] = x / y;
    thrust::complex<T> c = x;
    c *= y;
    o[2] = c;
    c = x;
    c /= y;
    o[3] = c;
    o[4] = x * s;
    o[5] = s / x;
    o[6] = x + y;
    o[7] = thrust::conj(x) - s;
    parts[2 * i] = thrust::norm(x);
    parts[2 * i + 1] = sizeof(T) == 4 ? T(thrust::abs(x)) : T(0);
}

// The functions, whose last bits are the host library's here.
__global__ void functions(const double* a_parts, double* out_parts, double* magnitudes, int n)
{
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i >= n) return;
    const auto* a = reinterpret_cast<const thrust::complex<double>*>(a_parts);
    auto* out = reinterpret_cast<thrust::complex<double>*>(out_parts);
    const thrust::complex<double> x = a[i];
    thrust::complex<double>* o = out + 6 * i;
    o[0] = thrust::exp(x);
    o[1] = thrust::log(x);
    o[2] = thrust::sqrt(x);
    o[3] = thrust::pow(x, thrust::complex<double>(0.5, 0.25));
    o[4] = thrust::sin(x);
    o[5] = thrust::polar(thrust::abs(x), thrust::arg(x));
    magnitudes[i] = thrust::abs(x);
}

template <class T>
static std::vector<thrust::complex<T>> operands(unsigned seed)
{
    const T inf = std::numeric_limits<T>::infinity(), nan = std::numeric_limits<T>::quiet_NaN();
    const T specials[] = {T(0), -T(0), T(1), -T(2.5), inf, -inf, nan, T(1e-30), std::numeric_limits<T>::denorm_min() * T(3),
                          T(1e30), std::numeric_limits<T>::max() / T(4)};
    std::vector<thrust::complex<T>> v;
    for (T r : specials)
        for (T i : specials) v.emplace_back(r, i);
    for (int k = 0; k < 300; ++k) {
        seed = seed * 1664525u + 1013904223u;
        const T r = T(int(seed >> 8) % 20001 - 10000) / T(977);
        seed = seed * 1664525u + 1013904223u;
        const T i = T(int(seed >> 8) % 20001 - 10000) / T(1231);
        v.emplace_back(r, i);
    }
    return v;
}

template <class T>
static bool close(const std::complex<T>& got, const std::complex<T>& want, T tolerance)
{
    const T scale = std::max(T(1), std::abs(want));
    return std::abs(got - want) <= tolerance * scale;
}

template <class T>
static void check_arithmetic(T tolerance)
{
    std::vector<thrust::complex<T>> a = operands<T>(11), b = operands<T>(12);
    std::rotate(b.begin(), b.begin() + 5, b.end());
    const int n = int(a.size());
    thrust::complex<T>*d_a, *d_b, *d_out;
    T* d_parts;
    checkCudaErrors(cudaMalloc(&d_a, n * sizeof(a[0])));
    checkCudaErrors(cudaMalloc(&d_b, n * sizeof(b[0])));
    checkCudaErrors(cudaMalloc(&d_out, kOps * n * sizeof(a[0])));
    checkCudaErrors(cudaMalloc(&d_parts, 2 * n * sizeof(T)));
    checkCudaErrors(cudaMemcpy(d_a, a.data(), n * sizeof(a[0]), cudaMemcpyHostToDevice));
    checkCudaErrors(cudaMemcpy(d_b, b.data(), n * sizeof(b[0]), cudaMemcpyHostToDevice));
    arithmetic<T><<<(n + 127) / 128, 128>>>(reinterpret_cast<const T*>(d_a), reinterpret_cast<const T*>(d_b), reinterpret_cast<T*>(d_out),
                                            d_parts, n);
    std::vector<thrust::complex<T>> out(kOps * n);
    std::vector<T> parts(2 * n);
    checkCudaErrors(cudaMemcpy(out.data(), d_out, out.size() * sizeof(out[0]), cudaMemcpyDeviceToHost));
    checkCudaErrors(cudaMemcpy(parts.data(), d_parts, parts.size() * sizeof(T), cudaMemcpyDeviceToHost));
    // Ordinary numbers (past the extremes, before the divisors the rotation
    // brought from them) agree with std::complex's to a few ulps.
    bool ok = true;
    for (int i = 121; i < n - 5; ++i) {
        const std::complex<T> x = a[i], y = b[i];
        const std::complex<T>* o = reinterpret_cast<const std::complex<T>*>(&out[kOps * i]);
        ok = ok && close(o[0], x * y, tolerance) && close(o[1], x / y, tolerance) && close(o[2], x * y, tolerance) &&
             close(o[3], x / y, tolerance) && close(o[4], x * y.real(), tolerance) && close(o[5], y.real() / x, tolerance) &&
             o[6] == x + y && o[7] == std::conj(x) - y.real();
        ok = ok && std::fabs(parts[2 * i] - std::norm(x)) <= tolerance * std::norm(x);
        if (sizeof(T) == 4) ok = ok && std::fabs(parts[2 * i + 1] - std::abs(x)) <= tolerance * std::abs(x);
    }
    EXPECT(ok);
    // Extremes keep their meaning: abs of an infinite part is infinite, of
    // a zero part the other's magnitude; the norm of a huge one overflows.
    ok = true;
    for (int i = 0; i < 121; ++i) {
        const T r = a[i].real(), m = a[i].imag();
        if (sizeof(T) == 4 && (std::isinf(r) || std::isinf(m))) ok = ok && std::isinf(parts[2 * i + 1]);
        if (sizeof(T) == 4 && r == 0 && !std::isnan(m)) ok = ok && parts[2 * i + 1] == std::fabs(m);
        if (r == std::numeric_limits<T>::max() / T(4) && !std::isnan(m)) ok = ok && std::isinf(parts[2 * i]);
    }
    EXPECT(ok);
    checkCudaErrors(cudaFree(d_a));
    checkCudaErrors(cudaFree(d_b));
    checkCudaErrors(cudaFree(d_out));
    checkCudaErrors(cudaFree(d_parts));
}

int main()
{
    findCudaDevice();
    check_arithmetic<float>(4e-6f);
    check_arithmetic<double>(1e-14);

    std::vector<thrust::complex<double>> a = operands<double>(13);
    const int n = int(a.size());
    thrust::complex<double>*d_a, *d_out;
    double* d_magnitudes;
    checkCudaErrors(cudaMalloc(&d_a, n * sizeof(a[0])));
    checkCudaErrors(cudaMalloc(&d_out, 6 * n * sizeof(a[0])));
    checkCudaErrors(cudaMalloc(&d_magnitudes, n * sizeof(double)));
    checkCudaErrors(cudaMemcpy(d_a, a.data(), n * sizeof(a[0]), cudaMemcpyHostToDevice));
    functions<<<(n + 127) / 128, 128>>>(reinterpret_cast<const double*>(d_a), reinterpret_cast<double*>(d_out), d_magnitudes, n);
    std::vector<thrust::complex<double>> out(6 * n);
    std::vector<double> magnitudes(n);
    checkCudaErrors(cudaMemcpy(out.data(), d_out, out.size() * sizeof(out[0]), cudaMemcpyDeviceToHost));
    checkCudaErrors(cudaMemcpy(magnitudes.data(), d_magnitudes, n * sizeof(double), cudaMemcpyDeviceToHost));
    bool ok = true;
    for (int i = 121; i < n; ++i) {  // past the extremes
        const std::complex<double> x = a[i];
        const std::complex<double>* o = reinterpret_cast<const std::complex<double>*>(&out[6 * i]);
        ok = ok && close(o[0], std::exp(x), 1e-13) && close(o[1], std::log(x), 1e-13) && close(o[2], std::sqrt(x), 1e-13) &&
             close(o[3], std::pow(x, std::complex<double>(0.5, 0.25)), 1e-12) && close(o[4], std::sin(x), 1e-13) &&
             close(o[5], x, 1e-13) && std::fabs(magnitudes[i] - std::abs(x)) <= 1e-15 * std::abs(x);
    }
    EXPECT(ok);
    checkCudaErrors(cudaFree(d_a));
    checkCudaErrors(cudaFree(d_out));
    checkCudaErrors(cudaFree(d_magnitudes));
    return finish("thrust_complex");
}
