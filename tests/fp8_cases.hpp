// The 8-bit float conversions (<cuda_fp8.h>): device code that makes every
// conversion of one value, and a reference written apart from the stand-in's
// (nearest of the format's values by search, not by bits). The test runs the
// device code in a kernel on either backend; the device replay runs nvcc's
// own code for it from the PTX.
#pragma once

#include <cuda_bf16.h>
#include <cuda_fp16.h>
#include <cuda_fp8.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

// --- the device side --------------------------------------------------------

inline constexpr int kFp8EncodingCount = 22;
inline constexpr int kFp8DecodingCount = 28;

// For a value d and its float x: each format in each saturation mode from
// the float, the double, the float's half and the float's bfloat16 (16);
// the classes from the float and the double (4); a pair and a quad.
__host__ __device__ inline void fp8_encodings(float x, double d, unsigned* out)
{
    const __half_raw h = __half_raw(__float2half_rn(x));
    const __nv_bfloat16_raw b = __nv_bfloat16_raw(__float2bfloat16_rn(x));
    int k = 0;
    for (int format = 0; format < 2; ++format)
        for (int saturation = 0; saturation < 2; ++saturation) {
            const __nv_fp8_interpretation_t f = format == 0 ? __NV_E4M3 : __NV_E5M2;
            const __nv_saturation_t s = saturation == 0 ? __NV_NOSAT : __NV_SATFINITE;
            out[k++] = __nv_cvt_float_to_fp8(x, s, f);
            out[k++] = __nv_cvt_double_to_fp8(d, s, f);
            out[k++] = __nv_cvt_halfraw_to_fp8(h, s, f);
            out[k++] = __nv_cvt_bfloat16raw_to_fp8(b, s, f);
        }
    out[k++] = __nv_fp8_e4m3(x).__x;
    out[k++] = __nv_fp8_e5m2(x).__x;
    out[k++] = __nv_fp8_e4m3(d).__x;
    out[k++] = __nv_fp8_e5m2(d).__x;
    out[k++] = __nv_cvt_float2_to_fp8x2(make_float2(x, -x), __NV_NOSAT, __NV_E5M2);
    out[k++] = __nv_fp8x4_e4m3(make_float4(x, -x, 2 * x, x / 16)).__x;
}

// For the byte b in each format: its half, float and bfloat16 bits, and its
// integers and bool (64-bit ones as two words).
template <class T>
__host__ __device__ inline void fp8_decodings_of(T v, unsigned* out)
{
    out[0] = __half_as_ushort(__half(v));
    const float f = float(v);
    unsigned bits;
    memcpy(&bits, &f, sizeof bits);
    out[1] = bits;
    out[2] = __bfloat16_as_ushort(__nv_bfloat16(v));
    out[3] = unsigned(int(v));
    out[4] = (unsigned int)(v);
    out[5] = unsigned((signed char)(v)) & 0xffu;
    out[6] = (unsigned char)(v);
    out[7] = unsigned((short)(v)) & 0xffffu;
    out[8] = (unsigned short)(v);
    out[9] = bool(v) ? 1u : 0u;
    const long long ll = (long long)(v);
    const unsigned long long ull = (unsigned long long)(v);
    out[10] = unsigned(ll);
    out[11] = unsigned((unsigned long long)ll >> 32);
    out[12] = unsigned(ull);
    out[13] = unsigned(ull >> 32);
}

__host__ __device__ inline void fp8_decodings(unsigned byte, unsigned* out)
{
    __nv_fp8_e4m3 a;
    a.__x = __nv_fp8_storage_t(byte);
    __nv_fp8_e5m2 b;
    b.__x = __nv_fp8_storage_t(byte);
    fp8_decodings_of(a, out);
    fp8_decodings_of(b, out + 14);
}

// --- the reference ----------------------------------------------------------

struct fp8_reference_format {
    int exponent_bits, fraction_bits;
    bool infinities;
};
inline constexpr fp8_reference_format kE4M3{4, 3, false}, kE5M2{5, 2, true};

// The magnitude of bits k (0 to 127) on the format's grid, continued past
// its top as if the exponent went on: E4M3's 0x7f is 480 here, E5M2's 0x7c
// is 65536.
inline double fp8_grid_value(unsigned k, const fp8_reference_format& f)
{
    const int bias = (1 << (f.exponent_bits - 1)) - 1;
    const unsigned e = k >> f.fraction_bits, m = k & ((1u << f.fraction_bits) - 1);
    if (e == 0) return std::ldexp(double(m), 1 - bias - f.fraction_bits);
    return std::ldexp(double(m + (1u << f.fraction_bits)), int(e) - bias - f.fraction_bits);
}

inline unsigned fp8_largest(const fp8_reference_format& f) { return f.infinities ? 0x7bu : 0x7eu; }

// The nearest grid value by search, ties to the even one.
inline unsigned fp8_reference_encode(double x, bool saturate, const fp8_reference_format& f, bool from_double)
{
    const unsigned sign = std::signbit(x) ? 0x80u : 0u;
    if (std::isnan(x)) return from_double ? sign | (f.infinities ? 0x7eu : 0x7fu) : 0x7fu;
    const unsigned top = fp8_largest(f) + 1;
    unsigned best = top;
    const long double a = std::fabs((long double)x);
    if (a < fp8_grid_value(top, f)) {  // else past the top's tie, where distances stop telling apart
        for (unsigned k = 0; k < top; ++k) {
            const long double here = std::fabs(a - fp8_grid_value(k, f)), there = std::fabs(a - fp8_grid_value(best, f));
            if (here < there || (here == there && (k & 1u) == 0 && (best & 1u) != 0)) best = k;
        }
    }
    if (best == top) best = saturate ? top - 1 : (f.infinities ? 0x7cu : 0x7fu);
    return sign | best;
}

inline bool fp8_reference_is_nan(unsigned byte, const fp8_reference_format& f)
{
    return f.infinities ? (byte & 0x7fu) > 0x7cu : (byte & 0x7fu) == 0x7fu;
}

inline double fp8_reference_value(unsigned byte, const fp8_reference_format& f)
{
    if (fp8_reference_is_nan(byte, f)) return std::numeric_limits<double>::quiet_NaN();
    const double m = (f.infinities && (byte & 0x7fu) == 0x7cu) ? INFINITY : fp8_grid_value(byte & 0x7fu, f);
    return (byte & 0x80u) != 0 ? -m : m;
}

template <class I>
unsigned long long fp8_reference_integer(double v)
{
    if (v != v) return 0;
    const double t = std::trunc(v);
    if (t <= double(std::numeric_limits<I>::min())) return (unsigned long long)(long long)std::numeric_limits<I>::min();
    if (t >= double(std::numeric_limits<I>::max())) return (unsigned long long)std::numeric_limits<I>::max();
    return (unsigned long long)(long long)I(t);
}

// What fp8_encodings gives for d.
inline std::vector<unsigned> fp8_expected_encodings(double d)
{
    const float x = float(d);
    const float h = __half2float(__float2half_rn(x)), b = __bfloat162float(__float2bfloat16_rn(x));
    std::vector<unsigned> want;
    for (const fp8_reference_format& f : {kE4M3, kE5M2})
        for (const bool saturate : {false, true}) {
            want.push_back(fp8_reference_encode(x, saturate, f, false));
            want.push_back(fp8_reference_encode(d, saturate, f, true));
            want.push_back(fp8_reference_encode(h, saturate, f, false));
            want.push_back(fp8_reference_encode(b, saturate, f, false));
        }
    want.push_back(fp8_reference_encode(x, true, kE4M3, false));
    want.push_back(fp8_reference_encode(x, true, kE5M2, false));
    want.push_back(fp8_reference_encode(d, true, kE4M3, true));
    want.push_back(fp8_reference_encode(d, true, kE5M2, true));
    want.push_back(fp8_reference_encode(x, false, kE5M2, false) | fp8_reference_encode(-x, false, kE5M2, false) << 8);
    unsigned quad = 0;
    const float parts[4] = {x, -x, 2 * x, x / 16};
    for (int k = 0; k < 4; ++k) quad |= fp8_reference_encode(parts[k], true, kE4M3, false) << (8 * k);
    want.push_back(quad);
    return want;
}

// What fp8_decodings gives for a byte.
inline std::vector<unsigned> fp8_expected_decodings(unsigned byte)
{
    std::vector<unsigned> want;
    for (const fp8_reference_format& f : {kE4M3, kE5M2}) {
        const double v = fp8_reference_value(byte, f);
        const bool nan = v != v;
        const float vf = float(v);
        unsigned float_bits;
        std::memcpy(&float_bits, &vf, sizeof float_bits);
        want.push_back(nan ? 0x7fffu : __half_as_ushort(__float2half_rn(vf)));
        want.push_back(nan ? 0x7fffffffu : float_bits);
        want.push_back(nan ? 0x7fffu : __bfloat16_as_ushort(__float2bfloat16_rn(vf)));
        want.push_back(unsigned(fp8_reference_integer<int>(v)));
        want.push_back(unsigned(fp8_reference_integer<unsigned int>(v)));
        want.push_back(unsigned(fp8_reference_integer<signed char>(v)) & 0xffu);
        want.push_back(unsigned(fp8_reference_integer<unsigned char>(v)));
        want.push_back(unsigned(fp8_reference_integer<short>(v)) & 0xffffu);
        want.push_back(unsigned(fp8_reference_integer<unsigned short>(v)));
        want.push_back(v != 0 ? 1u : 0u);
        const unsigned long long ll = fp8_reference_integer<long long>(v), ull = fp8_reference_integer<unsigned long long>(v);
        want.push_back(unsigned(ll));
        want.push_back(unsigned(ll >> 32));
        want.push_back(unsigned(ull));
        want.push_back(unsigned(ull >> 32));
    }
    return want;
}

// The values to convert: every value of both formats, each midpoint between
// neighbours (the top one past the largest included), each nudged by a
// little (seen by the float too) and by less than a float can hold (seen by
// the double only), in both signs; and the edges.
inline std::vector<double> fp8_encoding_inputs()
{
    std::vector<double> in = {0.0, -0.0, INFINITY, -INFINITY, std::numeric_limits<double>::quiet_NaN(),
                              -std::numeric_limits<double>::quiet_NaN(), 1e-300, -1e300, 1e-45, 3.4028234663852886e38,
                              1e30, 7.5, 0.3};
    for (const fp8_reference_format& f : {kE4M3, kE5M2})
        for (unsigned k = 0; k <= fp8_largest(f); ++k) {
            const double v = fp8_grid_value(k, f), mid = (v + fp8_grid_value(k + 1, f)) / 2;
            for (const double u : {v, mid, mid * (1 + 0x1p-20), mid * (1 - 0x1p-20), mid * (1 + 0x1p-40), mid * (1 - 0x1p-40)}) {
                in.push_back(u);
                in.push_back(-u);
            }
        }
    return in;
}
