// cuFFT as programs use it: one-, two- and three-dimensional plans,
// batched, of every type, forward and inverse, in place and out of place,
// with the basic and the advanced data layouts, on a stream; lengths with
// small factors, large primes (Bluestein's), one, and lines long enough to
// be split; checked against a direct transform on the host, and an inverse
// after a forward giving n times the input. Then the errors a caller can
// meet.
#include <cufft.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <complex>
#include <cstdio>
#include <vector>

#include "check.h"
#include "host_values.h"

#define CHECK_CUFFT(call) EXPECT((call) == CUFFT_SUCCESS)

template <class R>
using cplx = std::complex<R>;


// The direct transform of a row-major array of `dims` (last contiguous), in
// long double, sign -1 forward.
static std::vector<cplx<long double>> direct(const std::vector<cplx<long double>>& x, const std::vector<int>& dims, int sign)
{
    std::vector<cplx<long double>> y = x;
    long long inner = 1;
    for (int d = int(dims.size()) - 1; d >= 0; --d) {
        const long long n = dims[std::size_t(d)], outer = (long long)x.size() / (n * inner);
        std::vector<cplx<long double>> next(y.size()), roots(static_cast<std::size_t>(n));
        for (long long t = 0; t < n; ++t) {
            const long double angle = sign * 2 * 3.14159265358979323846264338327950288L * (long double)t / (long double)n;
            roots[std::size_t(t)] = cplx<long double>(std::cos(angle), std::sin(angle));
        }
        for (long long o = 0; o < outer; ++o)
            for (long long i = 0; i < inner; ++i)
                for (long long k = 0; k < n; ++k) {
                    cplx<long double> s = 0;
                    for (long long j = 0; j < n; ++j) s += y[std::size_t((o * n + j) * inner + i)] * roots[std::size_t((j * k) % n)];
                    next[std::size_t((o * n + k) * inner + i)] = s;
                }
        y = next;
        inner *= n;
    }
    return y;
}

template <class R>
static bool close_to(const std::vector<cplx<R>>& got, const std::vector<cplx<long double>>& want, long long n)
{
    long double largest = 0, error = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        largest = std::max(largest, std::abs(want[i]));
        error = std::max(error, std::abs(cplx<long double>(got[i].real(), got[i].imag()) - want[i]));
    }
    const long double eps = std::numeric_limits<R>::epsilon();
    const bool ok = error <= 40 * eps * (std::log2((long double)n) + 1) * std::max(largest, 1.0L);
    if (!ok) fprintf(stderr, "error %Lg of largest %Lg (n %lld)\n", error, largest, n);
    return ok;
}

template <class R>
struct types;
template <>
struct types<float> {
    using complex = cufftComplex;
    static constexpr cufftType c2c = CUFFT_C2C, r2c = CUFFT_R2C, c2r = CUFFT_C2R;
    static cufftResult exec(cufftHandle p, cplx<float>* i, cplx<float>* o, int d)
    {
        return cufftExecC2C(p, reinterpret_cast<cufftComplex*>(i), reinterpret_cast<cufftComplex*>(o), d);
    }
    static cufftResult exec(cufftHandle p, float* i, cplx<float>* o) { return cufftExecR2C(p, i, reinterpret_cast<cufftComplex*>(o)); }
    static cufftResult exec(cufftHandle p, cplx<float>* i, float* o) { return cufftExecC2R(p, reinterpret_cast<cufftComplex*>(i), o); }
};
template <>
struct types<double> {
    using complex = cufftDoubleComplex;
    static constexpr cufftType c2c = CUFFT_Z2Z, r2c = CUFFT_D2Z, c2r = CUFFT_Z2D;
    static cufftResult exec(cufftHandle p, cplx<double>* i, cplx<double>* o, int d)
    {
        return cufftExecZ2Z(p, reinterpret_cast<cufftDoubleComplex*>(i), reinterpret_cast<cufftDoubleComplex*>(o), d);
    }
    static cufftResult exec(cufftHandle p, double* i, cplx<double>* o) { return cufftExecD2Z(p, i, reinterpret_cast<cufftDoubleComplex*>(o)); }
    static cufftResult exec(cufftHandle p, cplx<double>* i, double* o) { return cufftExecZ2D(p, reinterpret_cast<cufftDoubleComplex*>(i), o); }
};

template <class T>
static T* to_device(const std::vector<T>& h, std::size_t extra = 0)
{
    T* d;
    checkCudaErrors(cudaMalloc(&d, (h.size() + extra + 1) * sizeof(T)));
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

template <class R>
static std::vector<cplx<R>> random_complex(std::size_t n)
{
    std::vector<cplx<R>> v(n);
    for (auto& x : v) x = cplx<R>(R(uniform()), R(uniform()));
    return v;
}
static std::vector<cplx<long double>> widened(const std::vector<cplx<float>>& v) { return {v.begin(), v.end()}; }
static std::vector<cplx<long double>> widened(const std::vector<cplx<double>>& v) { return {v.begin(), v.end()}; }

// Complex transforms of `dims`, batched, forward against the direct
// transform and back to n times the input, out of place and in place.
template <class R>
static void check_complex(const std::vector<int>& dims, int batch, cudaStream_t stream)
{
    long long n = 1;
    for (int d : dims) n *= d;
    const std::vector<cplx<R>> x = random_complex<R>(std::size_t(n * batch));
    cufftHandle plan;
    std::vector<int> sizes = dims;
    CHECK_CUFFT(cufftPlanMany(&plan, int(dims.size()), sizes.data(), nullptr, 1, 0, nullptr, 1, 0, types<R>::c2c, batch));
    CHECK_CUFFT(cufftSetStream(plan, stream));
    cplx<R>* d_x = to_device(x);
    cplx<R>* d_y;
    checkCudaErrors(cudaMalloc(&d_y, std::size_t(n * batch) * sizeof(cplx<R>)));
    CHECK_CUFFT(types<R>::exec(plan, d_x, d_y, CUFFT_FORWARD));
    checkCudaErrors(cudaStreamSynchronize(stream));
    const std::vector<cplx<R>> y = to_host(d_y, std::size_t(n * batch));
    bool ok = true;
    for (int b = 0; b < batch; ++b) {
        const std::vector<cplx<R>> xb(x.begin() + b * n, x.begin() + (b + 1) * n), yb(y.begin() + b * n, y.begin() + (b + 1) * n);
        ok = ok && close_to(yb, direct(widened(xb), dims, -1), n);
    }
    // In place, back: n x.
    CHECK_CUFFT(types<R>::exec(plan, d_y, d_y, CUFFT_INVERSE));
    checkCudaErrors(cudaStreamSynchronize(stream));
    const std::vector<cplx<R>> back = to_host(d_y, std::size_t(n * batch));
    std::vector<cplx<long double>> scaled(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) scaled[i] = cplx<long double>(x[i]) * (long double)n;
    ok = ok && close_to(back, scaled, n);
    EXPECT(ok);
    checkCudaErrors(cudaFree(d_x));
    checkCudaErrors(cudaFree(d_y));
    CHECK_CUFFT(cufftDestroy(plan));
}

// Real transforms of `dims`: the half spectrum against the direct
// transform's, and back to n times the input (out of place, the input left
// as it was; and in place, in the padded basic layout).
template <class R>
static void check_real(const std::vector<int>& dims, int batch)
{
    long long n = 1;
    for (int d : dims) n *= d;
    const long long last = dims.back(), half = last / 2 + 1, rows = n / last;
    std::vector<R> x(std::size_t(n * batch));
    for (R& v : x) v = R(uniform());
    cufftHandle forward, inverse;
    std::vector<int> sizes = dims;
    CHECK_CUFFT(cufftPlanMany(&forward, int(dims.size()), sizes.data(), nullptr, 1, 0, nullptr, 1, 0, types<R>::r2c, batch));
    CHECK_CUFFT(cufftPlanMany(&inverse, int(dims.size()), sizes.data(), nullptr, 1, 0, nullptr, 1, 0, types<R>::c2r, batch));
    R* d_x = to_device(x);
    cplx<R>* d_y;
    R* d_back;
    checkCudaErrors(cudaMalloc(&d_y, std::size_t(rows * half * batch) * sizeof(cplx<R>)));
    checkCudaErrors(cudaMalloc(&d_back, std::size_t(n * batch) * sizeof(R)));
    CHECK_CUFFT(types<R>::exec(forward, d_x, d_y));
    const std::vector<cplx<R>> y = to_host(d_y, std::size_t(rows * half * batch));
    bool ok = true;
    for (int b = 0; b < batch; ++b) {
        std::vector<cplx<long double>> xb(static_cast<std::size_t>(n));
        for (long long i = 0; i < n; ++i) xb[std::size_t(i)] = (long double)x[std::size_t(b * n + i)];
        const std::vector<cplx<long double>> full = direct(xb, dims, -1);
        std::vector<cplx<long double>> want;
        std::vector<cplx<R>> got;
        for (long long r = 0; r < rows; ++r)
            for (long long k = 0; k < half; ++k) {
                want.push_back(full[std::size_t(r * last + k)]);
                got.push_back(y[std::size_t((b * rows + r) * half + k)]);
            }
        ok = ok && close_to(got, want, n);
    }
    CHECK_CUFFT(types<R>::exec(inverse, d_y, d_back));
    const std::vector<cplx<R>> y_after = to_host(d_y, std::size_t(rows * half * batch));
    ok = ok && std::equal(y.begin(), y.end(), y_after.begin());  // the input is kept
    const std::vector<R> back = to_host(d_back, std::size_t(n * batch));
    long double error = 0;
    for (std::size_t i = 0; i < x.size(); ++i) error = std::max(error, std::fabs((long double)back[i] - (long double)x[i] * n));
    ok = ok && error <= 40 * std::numeric_limits<R>::epsilon() * (std::log2((long double)n) + 1) * n;

    // In place: each real row padded to 2 (n / 2 + 1) numbers.
    std::vector<R> padded(std::size_t(rows * 2 * half * batch), R(0));
    for (long long r = 0; r < rows * batch; ++r)
        for (long long k = 0; k < last; ++k) padded[std::size_t(r * 2 * half + k)] = x[std::size_t(r * last + k)];
    R* d_inplace = to_device(padded);
    CHECK_CUFFT(types<R>::exec(forward, d_inplace, reinterpret_cast<cplx<R>*>(d_inplace)));
    const std::vector<cplx<R>> y_inplace = to_host(reinterpret_cast<cplx<R>*>(d_inplace), std::size_t(rows * half * batch));
    ok = ok && close_to(y_inplace, widened(y), n);
    CHECK_CUFFT(types<R>::exec(inverse, reinterpret_cast<cplx<R>*>(d_inplace), d_inplace));
    const std::vector<R> back_inplace = to_host(d_inplace, padded.size());
    error = 0;
    for (long long r = 0; r < rows * batch; ++r)
        for (long long k = 0; k < last; ++k)
            error = std::max(error, std::fabs((long double)back_inplace[std::size_t(r * 2 * half + k)] - (long double)x[std::size_t(r * last + k)] * n));
    ok = ok && error <= 40 * std::numeric_limits<R>::epsilon() * (std::log2((long double)n) + 1) * n;
    EXPECT(ok);
    checkCudaErrors(cudaFree(d_x));
    checkCudaErrors(cudaFree(d_y));
    checkCudaErrors(cudaFree(d_back));
    checkCudaErrors(cudaFree(d_inplace));
    CHECK_CUFFT(cufftDestroy(forward));
    CHECK_CUFFT(cufftDestroy(inverse));
}

// A long line, which the stand-in splits over many blocks: sampled bins
// against direct sums, and back to n times the input.
template <class R>
static void check_long_line(int n)
{
    const std::vector<cplx<R>> x = random_complex<R>(std::size_t(n));
    cufftHandle plan;
    CHECK_CUFFT(cufftPlan1d(&plan, n, types<R>::c2c, 1));
    cplx<R>* d = to_device(x);
    cplx<R>* d_y;
    checkCudaErrors(cudaMalloc(&d_y, std::size_t(n) * sizeof(cplx<R>)));
    CHECK_CUFFT(types<R>::exec(plan, d, d_y, CUFFT_FORWARD));
    const std::vector<cplx<R>> y = to_host(d_y, std::size_t(n));
    std::vector<cplx<R>> got;
    std::vector<cplx<long double>> want;
    std::vector<cplx<long double>> roots(static_cast<std::size_t>(n));
    for (long long t = 0; t < n; ++t) {
        const long double angle = -2 * 3.14159265358979323846264338327950288L * (long double)t / (long double)n;
        roots[std::size_t(t)] = cplx<long double>(std::cos(angle), std::sin(angle));
    }
    for (long long k = 0; k < n; k += n / 61 + 1) {
        cplx<long double> s = 0;
        for (long long j = 0; j < n; ++j) s += cplx<long double>(x[std::size_t(j)]) * roots[std::size_t((j * k) % n)];
        got.push_back(y[std::size_t(k)]);
        want.push_back(s);
    }
    bool ok = close_to(got, want, n);
    CHECK_CUFFT(types<R>::exec(plan, d_y, d_y, CUFFT_INVERSE));
    const std::vector<cplx<R>> back = to_host(d_y, std::size_t(n));
    std::vector<cplx<long double>> scaled(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) scaled[i] = cplx<long double>(x[i]) * (long double)n;
    ok = ok && close_to(back, scaled, n);
    EXPECT(ok);
    checkCudaErrors(cudaFree(d));
    checkCudaErrors(cudaFree(d_y));
    CHECK_CUFFT(cufftDestroy(plan));
}

// The advanced layout: four signals interleaved (stride 4, distance 1) into
// contiguous spectra with a gap between them.
static void check_advanced_layout()
{
    const int n = 24, batch = 4, odist = 30;
    const std::vector<cplx<float>> x = random_complex<float>(std::size_t(n * batch));
    int sizes[1] = {n}, inembed[1] = {n}, onembed[1] = {n};
    cufftHandle plan;
    CHECK_CUFFT(cufftPlanMany(&plan, 1, sizes, inembed, batch, 1, onembed, 1, odist, CUFFT_C2C, batch));
    cplx<float>* d_x = to_device(x);
    std::vector<cplx<float>> sentinel(std::size_t(odist * batch), cplx<float>(7, 7));
    cplx<float>* d_y = to_device(sentinel);
    CHECK_CUFFT(types<float>::exec(plan, d_x, d_y, CUFFT_FORWARD));
    const std::vector<cplx<float>> y = to_host(d_y, sentinel.size());
    bool ok = true;
    for (int b = 0; b < batch; ++b) {
        std::vector<cplx<long double>> xb;
        for (int j = 0; j < n; ++j) xb.push_back(x[std::size_t(j * batch + b)]);
        const std::vector<cplx<float>> yb(y.begin() + b * odist, y.begin() + b * odist + n);
        ok = ok && close_to(yb, direct(xb, {n}, -1), n);
        for (int j = n; j < odist; ++j) ok = ok && y[std::size_t(b * odist + j)] == cplx<float>(7, 7);  // the gaps are not written
    }
    EXPECT(ok);
    checkCudaErrors(cudaFree(d_x));
    checkCudaErrors(cudaFree(d_y));
    CHECK_CUFFT(cufftDestroy(plan));
}

static void check_errors()
{
    cufftHandle plan;
    EXPECT(cufftPlan1d(&plan, 0, CUFFT_C2C, 1) == CUFFT_INVALID_SIZE);
    EXPECT(cufftPlan1d(&plan, 8, CUFFT_C2C, 0) == CUFFT_INVALID_SIZE);
    EXPECT(cufftPlan1d(&plan, 8, cufftType(0x33), 1) == CUFFT_INVALID_TYPE);
    EXPECT(cufftDestroy(987654) == CUFFT_INVALID_PLAN);
    EXPECT(cufftSetStream(987654, nullptr) == CUFFT_INVALID_PLAN);
    CHECK_CUFFT(cufftCreate(&plan));
    std::size_t work = 1;
    CHECK_CUFFT(cufftMakePlan1d(plan, 16, CUFFT_C2C, 2, &work));
    cufftComplex* d;
    checkCudaErrors(cudaMalloc(&d, 32 * sizeof(cufftComplex)));
    EXPECT(cufftExecC2C(plan, d, d, 0) == CUFFT_INVALID_VALUE);
    EXPECT(cufftExecC2C(plan, nullptr, d, CUFFT_FORWARD) == CUFFT_INVALID_VALUE);
    EXPECT(cufftExecZ2Z(plan, reinterpret_cast<cufftDoubleComplex*>(d), reinterpret_cast<cufftDoubleComplex*>(d), CUFFT_FORWARD) !=
           CUFFT_SUCCESS);
    CHECK_CUFFT(cufftExecC2C(plan, d, d, CUFFT_FORWARD));
    CHECK_CUFFT(cufftDestroy(plan));
    EXPECT(cufftExecC2C(plan, d, d, CUFFT_FORWARD) == CUFFT_INVALID_PLAN);  // destroyed
    checkCudaErrors(cudaFree(d));
    int version = 0;
    CHECK_CUFFT(cufftGetVersion(&version));
    EXPECT(version > 0);
    // The size queries check what a plan would.
    EXPECT(cufftEstimate2d(0, 4, CUFFT_C2C, &work) == CUFFT_INVALID_SIZE && cufftEstimate3d(2, 3, 4, cufftType(0x33), &work) == CUFFT_INVALID_TYPE);
    int dims[2] = {6, 10};
    CHECK_CUFFT(cufftEstimateMany(2, dims, nullptr, 1, 0, nullptr, 1, 0, CUFFT_Z2Z, 3, &work));
    CHECK_CUFFT(cufftCreate(&plan));
    CHECK_CUFFT(cufftGetSize2d(plan, 6, 10, CUFFT_R2C, &work));
    CHECK_CUFFT(cufftGetSizeMany(plan, 2, dims, nullptr, 1, 0, nullptr, 1, 0, CUFFT_Z2Z, 3, &work));
    EXPECT(cufftGetSize1d(987654, 8, CUFFT_C2C, 1, &work) == CUFFT_INVALID_PLAN);
#if defined(DAZIDUZA2_BACKEND_CPU)
    long long huge[1] = {1LL << 33};
    EXPECT(cufftGetSizeMany64(plan, 1, huge, nullptr, 1, 0, nullptr, 1, 0, CUFFT_C2C, 1, &work) == CUFFT_NOT_SUPPORTED);
#endif
    CHECK_CUFFT(cufftDestroy(plan));
}

// A plan made through the 64-bit call gives the 32-bit plan's bits, in the
// advanced layout too.
static void check_64_bit_plans()
{
    const int rows = 6, cols = 10, batch = 3, dist = rows * cols + 5;
    const std::vector<cplx<double>> x = random_complex<double>(std::size_t(dist * batch));
    cplx<double>* d_x = to_device(x);
    cplx<double>* d_y;
    checkCudaErrors(cudaMalloc(&d_y, std::size_t(dist * batch) * sizeof(cplx<double>)));
    std::vector<cplx<double>> results[2];
    for (int wide = 0; wide < 2; ++wide) {
        checkCudaErrors(cudaMemset(d_y, 0, std::size_t(dist * batch) * sizeof(cplx<double>)));
        cufftHandle plan;
        CHECK_CUFFT(cufftCreate(&plan));
        std::size_t work = 1;
        if (wide) {
            long long n[2] = {rows, cols}, embed[2] = {rows, cols};
            CHECK_CUFFT(cufftGetSizeMany64(plan, 2, n, embed, 1, dist, embed, 1, dist, CUFFT_Z2Z, batch, &work));
            CHECK_CUFFT(cufftMakePlanMany64(plan, 2, n, embed, 1, dist, embed, 1, dist, CUFFT_Z2Z, batch, &work));
        } else {
            int n[2] = {rows, cols}, embed[2] = {rows, cols};
            CHECK_CUFFT(cufftMakePlanMany(plan, 2, n, embed, 1, dist, embed, 1, dist, CUFFT_Z2Z, batch, &work));
        }
        CHECK_CUFFT(cufftExecZ2Z(plan, reinterpret_cast<cufftDoubleComplex*>(d_x), reinterpret_cast<cufftDoubleComplex*>(d_y), CUFFT_FORWARD));
        checkCudaErrors(cudaDeviceSynchronize());
        results[wide] = to_host(d_y, std::size_t(dist * batch));
        CHECK_CUFFT(cufftDestroy(plan));
    }
    bool same = true;
    for (std::size_t i = 0; i < results[0].size(); ++i)
        same = same && std::memcmp(&results[0][i], &results[1][i], sizeof(cplx<double>)) == 0;
    // And the first batch member is the direct transform.
    const std::vector<cplx<double>> first(x.begin(), x.begin() + rows * cols), got(results[1].begin(), results[1].begin() + rows * cols);
    EXPECT(same && close_to(got, direct(widened(first), {rows, cols}, -1), rows * cols));
    checkCudaErrors(cudaFree(d_x));
    checkCudaErrors(cudaFree(d_y));
}

int main()
{
    random_seed = 2024;
    findCudaDevice();
    cudaStream_t stream;
    checkCudaErrors(cudaStreamCreate(&stream));
    // Small factors, radix 4 and 2, primes up to the direct limit and above
    // it (Bluestein's), one, and composite lengths of both.
    for (int n : {1, 2, 3, 5, 8, 12, 60, 61, 97, 128, 210, 1000, 1031, 4096, 2 * 67})
        check_complex<float>({n}, n < 200 ? 3 : 1, stream);
    for (int n : {1, 6, 97, 1024, 1031}) check_complex<double>({n}, 2, stream);
    check_complex<float>({12, 17}, 2, stream);
    check_complex<double>({4, 6, 5}, 1, stream);
    check_complex<double>({3, 71}, 1, stream);
    for (int n : {1, 2, 7, 16, 30, 101}) check_real<float>({n}, 2);
    for (int n : {2, 9, 64}) check_real<double>({n}, 3);
    check_real<float>({8, 10}, 1);
    check_real<double>({4, 6, 5}, 2);
    check_real<float>({5, 7}, 2);
    check_64_bit_plans();
    check_long_line<float>(3 << 14);
    check_long_line<double>(5 * 7 * 1024);
    check_advanced_layout();
    check_errors();
    checkCudaErrors(cudaStreamDestroy(stream));
    return finish("cufft");
}
