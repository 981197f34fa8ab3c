// One-thread kernels around every function whose device rounding is pinned,
// and the generators, whose device bits must equal the host's. The replay
// test runs them from nvcc's PTX on the CPU and compares with the host.
#include <daziduza2/daziduza2.hpp>

#include <cuda_fp16.h>

#include "../buffer_kernels.hpp"
#include "../directed_rounding_cases.hpp"
#include "../fp8_cases.hpp"
#include "../half_division_cases.hpp"
#include "../integer_cases.hpp"
#include "../reciprocal_root_cases.hpp"
#include "../simd_cases.hpp"

using namespace davorav;

namespace {
// The complex operands are in[0] + i in[1] and in[2] + i in[3].
template <class R>
__device__ inline void store(R* out, cmp::cucomp<R> z)
{
    out[0] = z.re;
    out[1] = z.im;
}
template <class R>
__device__ inline cmp::cucomp<R> operand(const R* in, int k)
{
    return cmp::cucomp<R>::make(in[2 * k], in[2 * k + 1]);
}

}  // namespace

extern "C" {

__global__ void replay_fhash1d_su(const float* in, float* out) { out[0] = fhash1d_su(in[0]); }
__global__ void replay_fhash3d_su(const float* in, float* out) { out[0] = fhash3d_su(in[0], in[1], in[2]); }
__global__ void replay_fhash4d_su(const float* in, float* out) { out[0] = fhash4d_su(in[0], in[1], in[2], in[3]); }

__global__ void replay_product128(const double* in, double* out) { store(out, operand(in, 0) * operand(in, 1)); }
__global__ void replay_quotient128(const double* in, double* out) { store(out, operand(in, 0) / operand(in, 1)); }
__global__ void replay_mag128(const double* in, double* out) { out[0] = operand(in, 0).mag(); }
__global__ void replay_product64(const float* in, float* out) { store(out, operand(in, 0) * operand(in, 1)); }
__global__ void replay_quotient64(const float* in, float* out) { store(out, operand(in, 0) / operand(in, 1)); }
__global__ void replay_mag64(const float* in, float* out) { out[0] = operand(in, 0).mag(); }

__global__ void replay_arg(const double* in, double* out) { out[0] = arg(in[0], in[1]); }
__global__ void replay_get_azel(const double* in, double* out) { get_azel(in[0], in[1], in[2], &out[0], &out[1]); }

// A device function the compiler keeps out of line: the replay follows the call.
__device__ __noinline__ float hash_through_a_call(float x, float y) { return fhash3d_su(x, y, x); }
__global__ void replay_fhash3d_su_called(const float* in, float* out) { out[0] = hash_through_a_call(in[0], in[1]); }

__global__ void replay_dpr32_randf(int* seed, float* out) { out[0] = dpr32_randf(seed); }
__global__ void replay_dpr64_randd(long* seed, double* out) { out[0] = dpr64_randd(seed); }
__global__ void replay_dpr64_randf(long* seed, float* out) { out[0] = dpr64_randf(seed); }
// The 64-bit fill's own step and draw, on a state in [0, 2^32 - 1).
__global__ void replay_dpr64_next_state(unsigned* state, float* out)
{
    state[0] = detail::dpr64_next_state(state[0]);
    out[0] = float(state[0]) * 0x1p-32f;
}

// The intrinsics rounded in each direction, at the hand-worked cases.
__global__ void replay_directed_rounding(const float* third_f, const double* third_d, unsigned long long* out)
{
    directed_rounding_results(out, third_f[0], third_d[0]);
}

// Every rounded arithmetic intrinsic for one float and one double triple.
__global__ void replay_directed_arithmetic(const float* fin, const double* din, float* f, double* d)
{
    directed_arithmetic_results(fin[0], fin[1], fin[2], din[0], din[1], din[2], f, d);
}

// The 16-bit formats' rounded conversions, at the hand-worked cases.
__global__ void replay_reduced_float_conversions(const float* in, unsigned long long* out)
{
    reduced_float_conversion_results(out, in[0], in[1]);
}

// The integer intrinsics at their edge cases.
__global__ void replay_integer_intrinsics(const unsigned* zero, unsigned* out) { integer_intrinsic_results(out, zero[0]); }

// The correctly rounded reciprocal square root, whose code refines an
// approximate seed.
__global__ void replay_frsqrt_rn(const float* in, float* out) { out[0] = __frsqrt_rn(in[0]); }

// A half quotient, which nvcc forms from an approximate reciprocal.
__global__ void replay_hdiv(const unsigned short* in, unsigned short* out)
{
    out[0] = __half_as_ushort(__hdiv(__ushort_as_half(in[0]), __ushort_as_half(in[1])));
}

// Every 8-bit float conversion of one value, and of one byte.
__global__ void replay_fp8_encodings(const double* in, unsigned* out) { fp8_encodings(float(in[0]), in[0], out); }
__global__ void replay_fp8_decodings(const unsigned* in, unsigned* out) { fp8_decodings(in[0], out); }

// Every SIMD intrinsic for one pair of words.
__global__ void replay_simd(const unsigned* in, unsigned* out) { simd_results(in[0], in[1], out); }

}  // extern "C"
