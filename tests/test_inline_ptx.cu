// Inline PTX in kernels: each instruction's result as PTX defines it (one
// rounding in its mode, the integer edge cases, the carry chain), the special
// registers, the warp and block collectives, shared-window addresses and
// atomics, and a GPU's faults.
#include "cuda_sources/inline_ptx/inline_ptx_kernels.hpp"
#include "test_support.hpp"

#include <daziduza2/launch.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using davorav::launch;

template <class T>
std::vector<T> run_and_read(T* device, std::size_t n)
{
    std::vector<T> host(n);
    EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    EXPECT_EQ(cudaMemcpy(host.data(), device, n * sizeof(T), cudaMemcpyDeviceToHost), cudaSuccess);
    return host;
}

struct Case {
    const char* instruction;
    unsigned long long expected;
};

// In the order of the kernel's statements.
const Case single_instruction_cases[] = {
    {"add.s32 wraps", 0x80000000u},
    {"add.sat.s32 clamps high", 0x7fffffffu},
    {"sub.sat.s32 clamps low", 0x80000000u},
    {"mul.hi.u32", 0xfffffffeu},
    {"mul.wide.s32 of -3 and 5", 0xfffffffffffffff1ull},
    {"mad.lo.u32", 43},
    {"div.s32 truncates", 0xfffffffdu},
    {"rem.s32 takes the dividend's sign", 0xffffffffu},
    {"div.s64 of the most negative value by -1 wraps", 0x8000000000000000ull},
    {"abs.s64 of the most negative value is itself", 0x8000000000000000ull},
    {"neg.s32 of the most negative value is itself", 0x80000000u},
    {"min.s32", 0xffffffffu},
    {"min.u32", 1},
    {"popc.b32", 8},
    {"clz.b64", 63},
    {"bfind.u32", 16},
    {"bfind.shiftamt.u32", 15},
    {"bfind.s32 of -1 finds no bit", 0xffffffffu},
    {"brev.b32", 0x80000000u},
    {"fns.b32 finds the third set bit from bit 2", 6},
    {"bfe.s32 extends the field's sign", 0xffffffffu},
    {"bfe.u32", 0xf},
    {"bfi.b32", 0xffffabffu},
    {"prmt.b32 with sign replication", 0xff005511u},
    {"prmt.f4e: bytes 4 3 2 1", 0x55443322u},
    {"prmt.b4e: bytes 6 7 0 1", 0x77881122u},
    {"prmt.rc8: byte 2 four times", 0x33333333u},
    {"prmt.ecl: bytes 3 2 2 2", 0x44333333u},
    {"prmt.ecr: bytes 1 1 1 0", 0x22222211u},
    {"prmt.rc16: bytes 3 2 3 2", 0x44334433u},
    {"lop3.b32 0x96 is a three-way xor", 0x96},
    {"shf.l.wrap takes the shift modulo 32", 3},
    {"shf.r.clamp clamps the shift to 32", 0xffffffffu},
    {"shl.b32 by 40", 0},
    {"shr.s32 by 40 fills with the sign", 0xffffffffu},
    {"add.cc and addc carry", 0x0000000400000000ull},
    {"sub.cc and subc borrow", 0x00000002ffffffffull},
    {"mad.lo.cc and madc.hi carry", 0x0000000200020000ull},
    {"setp with .and and two destinations, a guard", 1},
    {"set.lt.u32.f32", 0xffffffffu},
    {"set.lt.f32.f32", 0x3f800000u},
    {"slct.u32.s32", 9},
    {"testp.subnormal", 1},
    {"a loop of bra and a label", 55},
    {"add.rz.f32", 0x3f800000u},
    {"add.rp.f32", 0x3f800001u},
    {"mul.rp.f32", 0x3f800003u},
    {"mul.rn.f32", 0x3f800002u},
    {"fma.rn.f32 rounds once", 0x28800000u},
    {"div.rn.f32", 0x3eaaaaabu},
    {"div.rz.f32", 0x3eaaaaaau},
    {"rcp.rn.f64", 0x3fd5555555555555ull},
    {"sqrt.rp.f32", 0x3fb504f4u},
    {"sqrt.rn.f32", 0x3fb504f3u},
    {"min.f32 of NaN and 1", 0x3f800000u},
    {"min.NaN.f32", 0x7fffffffu},
    {"min.f32 of -0 and +0", 0x80000000u},
    {"max.f32 of -0 and +0", 0},
    {"0 times infinity is the canonical NaN", 0x7fffffffu},
    {"add.sat.f32", 0x3f800000u},
    {"add.ftz.f32 flushes a subnormal", 0},
    {"add.f32 keeps a subnormal", 1},
    {"abs.f32", 0x3f800000u},
    {"neg.f64", 0xc000000000000000ull},
    {"copysign.f32", 0xc0000000u},
    {"cvt.rni ties to even (2.5)", 2},
    {"cvt.rni ties to even (3.5)", 4},
    {"cvt.rmi.s32.f32 of -0.5", 0xffffffffu},
    {"cvt.rpi.s32.f32 of 0.1", 1},
    {"cvt.rzi.s32.f32 of NaN", 0},
    {"cvt.rzi.s32.f32 saturates", 0x7fffffffu},
    {"cvt.rzi.u32.f32 of -5", 0},
    {"cvt.rn.f32.f64", 0x3dcccccdu},
    {"cvt.rz.f32.f64", 0x3dccccccu},
    {"cvt.rz.f32.s64", 0x4b800000u},
    {"cvt.rp.f32.s64", 0x4b800001u},
    {"cvt.rn.f16.f32", 0x3c00},
    {"cvt.f32.f16", 0x3f800000u},
    {"cvt.rni.f32.f32", 0x40000000u},
    {"cvt.rn.f16.s32 ties to even", 0x6800},
    {"cvt.rp.f16.s32", 0x6801},
    {"cvt.rp.f16.f32", 0x3c01},
    {"cvt.rz.f16.f32", 0x3c00},
    {"cvt.rzi.s32.f16", 0xfffffffeu},
    {"cvt.rn.bf16.s64 rounds once, not through a double", 0x5b81},
    {"cvt.sat.u8.s32 of 300", 255},
    {"cvt.sat.u8.s32 of -5", 0},
    {"cvt.s64.s32 extends the sign", 0xffffffffffffffffull},
    {"cvt.u16.u32 truncates", 0x2345},
    {"cvt.rna.tf32.f32 ties away", 0x3f802000u},
    {"add.f16 rounds once", 0x3c01},
    {"fma.rn.f16 rounds once, to a subnormal", 0x0010},
    {"add.sat.f16", 0x3c00},
    {"mul.f16x2, lane by lane", 0x3e003c00u},
    {"min.f16x2 with a NaN lane", 0xc0003c00u},
    {"neg.f16x2", 0xbc003c00u},
    {"setp.lt.f16x2 gives each lane's predicate", 2},
    {"fma.rn.bf16 rounds once", 0x3880},
    {"ex2.approx.f16 of 3", 0x4800},
    {"ex2.approx.f16x2 of -1 and 0.5", 0x3da83800u},
    {"tanh.approx.f16 of 0.5", 0x3765},
    {"ex2.approx.ftz.bf16 of 1", 0x4000},
    {"cvt.rn.f16x2.f32 of 1 and -2, the first to the high half", 0x3c00c000u},
    {"cvt.rn.satfinite.e4m3x2.f32 of 1 and -896", 0x38fe},
    {"cvt.rn.satfinite.e5m2x2.f32 of 3 and 1e6", 0x427b},
    {"cvt.rn.f16x2.e4m3x2 of 1 and -448", 0x3c00df00u},
    {"mov.b64 packs", 0x0000000200000001ull},
    {"mov.b64 unpacks", 43},
    {"0f literal", 0x3f800000u},
    {"0d literal", 0x4000000000000000ull},
    {"negative hex literal", 16},
    {"an \"n\" operand and a \"+r\" one", 116},
    {"a text built with a macro", 11},
};

TEST(InlinePtx, EachInstructionGivesPtxsResult)
{
    DZ_REQUIRE_DEVICE();
    const std::size_t n = std::size(single_instruction_cases);
    unsigned long long* out = nullptr;
    ASSERT_EQ(cudaMalloc(&out, (n + 8) * sizeof *out), cudaSuccess);
    ASSERT_EQ(cudaMemset(out, 0xee, (n + 8) * sizeof *out), cudaSuccess);
    launch(ptx_kernels::single_instructions, dim3(1), dim3(1), out);
    const auto got = run_and_read(out, n + 1);
    for (std::size_t k = 0; k < n; ++k)
        EXPECT_EQ(got[k], single_instruction_cases[k].expected)
            << "case " << k << ": " << single_instruction_cases[k].instruction << std::hex << " got 0x" << got[k];
    EXPECT_EQ(got[n], 0xeeeeeeeeeeeeeeeeull) << "the kernel wrote more slots than the table has cases";
    cudaFree(out);
}

TEST(InlinePtx, SpecialRegistersAndCollectives)
{
    DZ_REQUIRE_DEVICE();
    unsigned* out = nullptr;
    ASSERT_EQ(cudaMalloc(&out, 64 * 7 * sizeof *out), cudaSuccess);
    launch(ptx_kernels::special_registers, dim3(1), dim3(64), out);
    auto got = run_and_read(out, 64 * 5);
    for (unsigned t = 0; t < 64; ++t) {
        const unsigned lane = t % 32;
        EXPECT_EQ(got[5 * t + 0], lane) << t;
        EXPECT_EQ(got[5 * t + 1], t / 32) << t;
        EXPECT_EQ(got[5 * t + 2], t) << t;
        EXPECT_EQ(got[5 * t + 3], 64u) << t;
        EXPECT_EQ(got[5 * t + 4], (1u << lane) - 1u) << t;
    }
    launch(ptx_kernels::collectives, dim3(1), dim3(64), out);
    got = run_and_read(out, 64 * 7);
    for (unsigned t = 0; t < 64; ++t) {
        const unsigned lane = t % 32, warp_sum = t < 32 ? 496u : 1520u;
        const unsigned* o = &got[7 * t];
        EXPECT_EQ(o[0], warp_sum) << "butterfly sum, thread " << t;
        EXPECT_EQ(o[1], lane == 0 ? t : t - 1) << "shfl.up, thread " << t;
        EXPECT_EQ(o[2], lane == 0 ? 0u : 1u) << "shfl.up's predicate, thread " << t;
        EXPECT_EQ(o[3], 0xaaaaaaaau) << "ballot, thread " << t;
        EXPECT_EQ(o[4], warp_sum) << "redux, thread " << t;
        EXPECT_EQ(o[5], 22u) << "bar.red.popc, thread " << t;
        EXPECT_EQ(o[6], (63 - t) * 10) << "bar.sync, thread " << t;
    }
    cudaFree(out);
}

TEST(InlinePtx, SharedWindowAddressesAndAsyncCopies)
{
    DZ_REQUIRE_DEVICE();
    std::vector<float> in(128);
    for (int i = 0; i < 128; ++i) in[i] = float(i);
    float *d_in = nullptr, *d_out = nullptr;
    ASSERT_EQ(cudaMalloc(&d_in, 128 * sizeof(float)), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&d_out, 64 * sizeof(float)), cudaSuccess);
    ASSERT_EQ(cudaMemcpy(d_in, in.data(), 128 * sizeof(float), cudaMemcpyHostToDevice), cudaSuccess);
    launch(ptx_kernels::shared_window, dim3(1), dim3(32), d_in, d_out);
    const auto got = run_and_read(d_out, 64);
    for (int t = 0; t < 32; ++t) {
        EXPECT_EQ(got[2 * t], 2.0f * float(4 * (31 - t) + 1)) << t;
        EXPECT_EQ(got[2 * t + 1], float(16 * t + 6)) << t;
    }
    cudaFree(d_in);
    cudaFree(d_out);
}

TEST(InlinePtx, AtomicsAcrossBlocks)
{
    DZ_REQUIRE_DEVICE();
    const unsigned threads = 4 * 64;
    unsigned *counter, *olds, *winner, *wins;
    float* total;
    int* largest;
    ASSERT_EQ(cudaMalloc(&counter, sizeof *counter), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&olds, threads * sizeof *olds), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&winner, sizeof *winner), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&wins, sizeof *wins), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&total, sizeof *total), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&largest, sizeof *largest), cudaSuccess);
    const unsigned zero = 0, none = 0xffffffffu;
    const float no_total = 0.0f;
    const int lowest = INT_MIN;
    cudaMemcpy(counter, &zero, sizeof zero, cudaMemcpyHostToDevice);
    cudaMemcpy(wins, &zero, sizeof zero, cudaMemcpyHostToDevice);
    cudaMemcpy(winner, &none, sizeof none, cudaMemcpyHostToDevice);
    cudaMemcpy(total, &no_total, sizeof no_total, cudaMemcpyHostToDevice);
    cudaMemcpy(largest, &lowest, sizeof lowest, cudaMemcpyHostToDevice);
    launch(ptx_kernels::atomics, dim3(4), dim3(64), counter, olds, total, largest, winner, wins);
    auto seen = run_and_read(olds, threads);
    std::sort(seen.begin(), seen.end());
    for (unsigned i = 0; i < threads; ++i) EXPECT_EQ(seen[i], i) << "each old value once";
    EXPECT_EQ(run_and_read(counter, 1)[0], threads);
    EXPECT_EQ(run_and_read(total, 1)[0], 128.0f);
    EXPECT_EQ(run_and_read(largest, 1)[0], int(threads) - 101);
    EXPECT_LT(run_and_read(winner, 1)[0], threads);
    EXPECT_EQ(run_and_read(wins, 1)[0], 1u) << "one compare-and-swap succeeds";
    for (void* p : {(void*)counter, (void*)olds, (void*)winner, (void*)wins, (void*)total, (void*)largest}) cudaFree(p);
}

TEST(InlinePtx, NamedBarriersHandTilesFromAProducerWarpToConsumers)
{
    DZ_REQUIRE_DEVICE();
    const int rounds = 5;
    std::vector<int> in(64 * rounds);
    for (int i = 0; i < 64 * rounds; ++i) in[i] = 3 * i + 1;
    int *d_in, *d_out;
    unsigned* d_odd;
    ASSERT_EQ(cudaMalloc(&d_in, in.size() * sizeof(int)), cudaSuccess);
    const int blocks = 3;
    ASSERT_EQ(cudaMalloc(&d_out, blocks * in.size() * sizeof(int)), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&d_odd, blocks * 64 * sizeof(unsigned)), cudaSuccess);
    ASSERT_EQ(cudaMemcpy(d_in, in.data(), in.size() * sizeof(int), cudaMemcpyHostToDevice), cudaSuccess);
    launch(ptx_kernels::producer_consumer, dim3(blocks), dim3(96), static_cast<const int*>(d_in), d_out, rounds, d_odd);
    const auto out = run_and_read(d_out, blocks * in.size());
    for (int b = 0; b < blocks; ++b)
        for (int r = 0; r < rounds; ++r)
            for (int t = 0; t < 64; ++t)
                ASSERT_EQ(out[in.size() * b + 64 * r + t], in[64 * r + t] * 2 + r) << "block " << b << ", round " << r << ", thread " << t;
    for (unsigned v : run_and_read(d_odd, blocks * 64)) EXPECT_EQ(v, 32u);
    cudaFree(d_in);
    cudaFree(d_out);
    cudaFree(d_odd);
}

std::uint32_t bit_cast_u32(float x)
{
    std::uint32_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}
float bit_cast_float(std::uint32_t u)
{
    float x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

// Bits of a float that f16 and bf16 hold exactly.
unsigned short half_bits(float x)
{
    if (x == 0.0f) return std::signbit(x) ? 0x8000 : 0;
    const int e = std::ilogb(x);
    const unsigned fraction = unsigned(std::ldexp(std::fabs(x), 10 - e)) - 1024u;
    return static_cast<unsigned short>((std::signbit(x) ? 0x8000u : 0u) | unsigned(e + 15) << 10 | fraction);
}
unsigned short bfloat_bits(float x) { return static_cast<unsigned short>(bit_cast_u32(x) >> 16); }

template <class T>
T* device_copy(const std::vector<T>& host)
{
    T* p = nullptr;
    EXPECT_EQ(cudaMalloc(&p, host.size() * sizeof(T)), cudaSuccess);
    EXPECT_EQ(cudaMemcpy(p, host.data(), host.size() * sizeof(T), cudaMemcpyHostToDevice), cudaSuccess);
    return p;
}

// Small multiples of powers of two, whose products and sums are exact: the
// product must be the exact one for every shape and element type.
float small_value(int i, int j, int modulus, float scale) { return float((3 * i + 5 * j) % modulus - modulus / 2) * scale; }

TEST(InlinePtx, WarpMatrixProductsAsPtxLaysTheFragmentsOut)
{
    DZ_REQUIRE_DEVICE();
    // f16 through ldmatrix (m16n8k16) and bf16 from registers (m16n8k16).
    for (int form : {-1, 0}) {
        std::vector<unsigned short> a(16 * 16), b(16 * 8);
        std::vector<float> c(16 * 8), expected(16 * 8);
        auto bits = form < 0 ? half_bits : bfloat_bits;
        for (int i = 0; i < 16; ++i)
            for (int k = 0; k < 16; ++k) a[i * 16 + k] = bits(small_value(i, k, 9, 0.5f));
        for (int k = 0; k < 16; ++k)
            for (int j = 0; j < 8; ++j) b[k * 8 + j] = bits(small_value(k, 7 * j + 1, 7, 0.25f));
        for (int i = 0; i < 16; ++i)
            for (int j = 0; j < 8; ++j) {
                c[i * 8 + j] = float(i - 2 * j) * 0.125f;
                double sum = c[i * 8 + j];
                for (int k = 0; k < 16; ++k) sum += double(small_value(i, k, 9, 0.5f)) * small_value(k, 7 * j + 1, 7, 0.25f);
                expected[i * 8 + j] = float(sum);
            }
        unsigned short *da = device_copy(a), *db = device_copy(b);
        float *dc = device_copy(c), *dd = device_copy(std::vector<float>(16 * 8, -1.0f));
        if (form < 0) launch(ptx_kernels::mma_f16_through_ldmatrix, dim3(1), dim3(32), static_cast<const unsigned short*>(da), static_cast<const unsigned short*>(db), static_cast<const float*>(dc), dd);
        else launch(ptx_kernels::mma_16_and_32_bit, dim3(1), dim3(32), form, static_cast<const void*>(da), static_cast<const void*>(db), static_cast<const void*>(dc), static_cast<void*>(dd));
        EXPECT_EQ(run_and_read(dd, 16 * 8), expected) << (form < 0 ? "f16 through ldmatrix" : "bf16");
        for (void* p : {(void*)da, (void*)db, (void*)dc, (void*)dd}) cudaFree(p);
    }
    {  // tf32 m16n8k8: the low 13 fraction bits of each operand are not read
        std::vector<float> a(16 * 8), b(8 * 8), c(16 * 8), expected(16 * 8);
        auto smudged = [](float x) { return x == 0.0f ? x : bit_cast_float(bit_cast_u32(x) | 0x1fffu); };
        for (int i = 0; i < 16; ++i)
            for (int k = 0; k < 8; ++k) a[i * 8 + k] = smudged(small_value(i, k, 11, 0.75f));
        for (int k = 0; k < 8; ++k)
            for (int j = 0; j < 8; ++j) b[k * 8 + j] = smudged(small_value(j, k, 5, 1.5f));
        for (int i = 0; i < 16; ++i)
            for (int j = 0; j < 8; ++j) {
                c[i * 8 + j] = float(3 * i - j);
                double sum = c[i * 8 + j];
                for (int k = 0; k < 8; ++k) sum += double(small_value(i, k, 11, 0.75f)) * small_value(j, k, 5, 1.5f);
                expected[i * 8 + j] = float(sum);
            }
        float *da = device_copy(a), *db = device_copy(b), *dc = device_copy(c), *dd = device_copy(std::vector<float>(16 * 8));
        launch(ptx_kernels::mma_16_and_32_bit, dim3(1), dim3(32), 1, static_cast<const void*>(da), static_cast<const void*>(db), static_cast<const void*>(dc), static_cast<void*>(dd));
        EXPECT_EQ(run_and_read(dd, 16 * 8), expected) << "tf32";
        for (void* p : {(void*)da, (void*)db, (void*)dc, (void*)dd}) cudaFree(p);
    }
    {  // f16 m16n8k8 with f16 accumulators
        std::vector<unsigned short> a(16 * 8), b(8 * 8), c(16 * 8), expected(16 * 8);
        for (int i = 0; i < 16; ++i)
            for (int k = 0; k < 8; ++k) a[i * 8 + k] = half_bits(small_value(i, k, 7, 0.5f));
        for (int k = 0; k < 8; ++k)
            for (int j = 0; j < 8; ++j) b[k * 8 + j] = half_bits(small_value(k, j, 5, 2.0f));
        for (int i = 0; i < 16; ++i)
            for (int j = 0; j < 8; ++j) {
                c[i * 8 + j] = half_bits(float(j - i));
                float sum = float(j - i);
                for (int k = 0; k < 8; ++k) sum += small_value(i, k, 7, 0.5f) * small_value(k, j, 5, 2.0f);
                expected[i * 8 + j] = half_bits(sum);
            }
        unsigned short *da = device_copy(a), *db = device_copy(b), *dc = device_copy(c), *dd = device_copy(std::vector<unsigned short>(16 * 8));
        launch(ptx_kernels::mma_16_and_32_bit, dim3(1), dim3(32), 2, static_cast<const void*>(da), static_cast<const void*>(db), static_cast<const void*>(dc), static_cast<void*>(dd));
        EXPECT_EQ(run_and_read(dd, 16 * 8), expected) << "f16 accumulators";
        for (void* p : {(void*)da, (void*)db, (void*)dc, (void*)dd}) cudaFree(p);
    }
    {  // f64 m8n8k4: each term added by a fused multiply-add, in increasing k
        std::vector<double> a(8 * 4), b(4 * 8), c(8 * 8), expected(8 * 8);
        for (int i = 0; i < 32; ++i) {
            a[i] = std::sin(1.0 + i) * 3.0;
            b[i] = std::cos(0.5 * i) / 7.0;
        }
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 8; ++j) {
                c[i * 8 + j] = std::exp(0.1 * (i - j));
                double sum = c[i * 8 + j];
                for (int k = 0; k < 4; ++k) sum = std::fma(a[i * 4 + k], b[k * 8 + j], sum);
                expected[i * 8 + j] = sum;
            }
        double *da = device_copy(a), *db = device_copy(b), *dc = device_copy(c), *dd = device_copy(std::vector<double>(64));
        launch(ptx_kernels::mma_f64, dim3(1), dim3(32), static_cast<const double*>(da), static_cast<const double*>(db), static_cast<const double*>(dc), dd);
        EXPECT_EQ(run_and_read(dd, 64), expected) << "f64";
        for (void* p : {(void*)da, (void*)db, (void*)dc, (void*)dd}) cudaFree(p);
    }
    {  // 8-bit floats, m16n8k32: e4m3 by e5m2, each product exact, the sums exact here
        // e4m3 bits of 0.5, 1, 1.5, -1 and 2; e5m2 bits of 0.25, -0.5, 1 and 2.
        const unsigned char e4m3[] = {0x30, 0x38, 0x3c, 0xb8, 0x40}, e5m2[] = {0x34, 0xb8, 0x3c, 0x40};
        const float e4m3_value[] = {0.5f, 1.0f, 1.5f, -1.0f, 2.0f}, e5m2_value[] = {0.25f, -0.5f, 1.0f, 2.0f};
        std::vector<unsigned char> a(16 * 32), b(32 * 8);
        std::vector<float> c(16 * 8), expected(16 * 8);
        for (int i = 0; i < 16 * 32; ++i) a[i] = e4m3[(i * 7 + i / 32) % 5];
        for (int i = 0; i < 32 * 8; ++i) b[i] = e5m2[(i * 3 + i / 8) % 4];
        for (int i = 0; i < 16; ++i)
            for (int j = 0; j < 8; ++j) {
                c[i * 8 + j] = float(i * j) - 20.0f;
                double sum = c[i * 8 + j];
                for (int k = 0; k < 32; ++k) {
                    const int ai = i * 32 + k, bi = k * 8 + j;
                    sum += double(e4m3_value[(ai * 7 + ai / 32) % 5]) * e5m2_value[(bi * 3 + bi / 8) % 4];
                }
                expected[i * 8 + j] = float(sum);
            }
        unsigned char *da = device_copy(a), *db = device_copy(b);
        float *dc = device_copy(c), *dd = device_copy(std::vector<float>(16 * 8));
        launch(ptx_kernels::mma_fp8, dim3(1), dim3(32), static_cast<const unsigned char*>(da), static_cast<const unsigned char*>(db), static_cast<const float*>(dc), dd);
        EXPECT_EQ(run_and_read(dd, 16 * 8), expected) << "e4m3 by e5m2";
        for (void* p : {(void*)da, (void*)db, (void*)dc, (void*)dd}) cudaFree(p);
    }
    // 8-bit integers, m16n8k32: s8 by s8 wrapping at 32 bits, u8 by s8 clamped
    // with .satfinite; accumulators near the ends of the range.
    for (bool saturate : {false, true}) {
        std::vector<signed char> a(16 * 32), b(32 * 8);
        std::vector<int> c(16 * 8), expected(16 * 8);
        for (int i = 0; i < 16 * 32; ++i) a[i] = static_cast<signed char>((i * 37 + 11) % 256 - 128);
        for (int i = 0; i < 32 * 8; ++i) b[i] = static_cast<signed char>((i * 29 + 5) % 256 - 128);
        for (int i = 0; i < 16; ++i)
            for (int j = 0; j < 8; ++j) {
                const int e = i * 8 + j;
                c[e] = e % 3 == 0 ? INT_MAX - 1000 : e % 3 == 1 ? INT_MIN + 1000 : e - 64;
                long long sum = c[e];
                for (int k = 0; k < 32; ++k)
                    sum += (saturate ? (long long)static_cast<unsigned char>(a[i * 32 + k]) : a[i * 32 + k]) * b[k * 8 + j];
                expected[e] = saturate ? int(std::clamp<long long>(sum, INT_MIN, INT_MAX)) : int(static_cast<unsigned>(sum));
            }
        signed char *da = device_copy(a), *db = device_copy(b);
        int *dc = device_copy(c), *dd = device_copy(std::vector<int>(16 * 8));
        launch(ptx_kernels::mma_s8, dim3(1), dim3(32), saturate, static_cast<const signed char*>(da), static_cast<const signed char*>(db), static_cast<const int*>(dc), dd);
        const auto got = run_and_read(dd, 16 * 8);
        EXPECT_EQ(got, expected) << (saturate ? "u8 by s8, .satfinite" : "s8 by s8");
        const bool at_an_end = std::count(got.begin(), got.end(), saturate ? INT_MAX : INT_MIN) +
                               std::count(got.begin(), got.end(), saturate ? INT_MIN : INT_MAX);
        EXPECT_EQ(at_an_end, saturate) << "the saturating product clamps some elements and the plain one clamps none";
        for (void* p : {(void*)da, (void*)db, (void*)dc, (void*)dd}) cudaFree(p);
    }
}

TEST(InlinePtx, ATiledTensorCoreGemmStagedWithAsyncCopies)
{
    DZ_REQUIRE_DEVICE();
    const int m = 64, n = 96, k = 48;
    std::vector<unsigned short> a(m * k), b(k * n);
    std::vector<float> expected(m * n);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < k; ++j) a[i * k + j] = half_bits(small_value(i, j, 9, 0.25f));
    for (int i = 0; i < k; ++i)
        for (int j = 0; j < n; ++j) b[i * n + j] = half_bits(small_value(j, 3 * i + 1, 11, 0.5f));
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) {
            double sum = 0;
            for (int x = 0; x < k; ++x) sum += double(small_value(i, x, 9, 0.25f)) * small_value(j, 3 * x + 1, 11, 0.5f);
            expected[i * n + j] = float(sum);
        }
    unsigned short *da = device_copy(a), *db = device_copy(b);
    float* dc = device_copy(std::vector<float>(m * n, -1.0f));
    launch(ptx_kernels::tensor_core_gemm, dim3(n / 32, m / 32), dim3(128), static_cast<const unsigned short*>(da),
           static_cast<const unsigned short*>(db), dc, m, n, k);
    EXPECT_EQ(run_and_read(dc, m * n), expected);
    for (void* p : {(void*)da, (void*)db, (void*)dc}) cudaFree(p);
}

TEST(InlinePtx, MbarriersAndBulkCopiesPipelineTilesFromAProducer)
{
    DZ_REQUIRE_DEVICE();
    const int tiles = 7;
    std::vector<int> in(64 * tiles);
    for (int i = 0; i < 64 * tiles; ++i) in[i] = 5 * i - 99;
    int *d_in = device_copy(in), *d_out = device_copy(std::vector<int>(64 * tiles, -1));
    unsigned* d_arrivals = device_copy(std::vector<unsigned>(64, 1000));
    launch(ptx_kernels::bulk_copy_pipeline, dim3(1), dim3(96), static_cast<const int*>(d_in), d_out, tiles, d_arrivals);
    const auto out = run_and_read(d_out, in.size());
    for (int i = 0; i < 64 * tiles; ++i) ASSERT_EQ(out[i], in[i] * 3 + i / 64) << "tile " << i / 64 << ", element " << i % 64;
    auto left = run_and_read(d_arrivals, 64);
    std::sort(left.begin(), left.end());
    for (unsigned i = 0; i < 64; ++i) EXPECT_EQ(left[i], i) << "each arrival leaves a different count pending";
    for (void* p : {(void*)d_in, (void*)d_out, (void*)d_arrivals}) cudaFree(p);
}

TEST(InlinePtx, MbarrierTransactionsDropsAndBulkStores)
{
    DZ_REQUIRE_DEVICE();
    std::vector<int> in(64);
    for (int i = 0; i < 64; ++i) in[i] = 11 * i - 300;
    int *d_in = device_copy(in), *d_out = device_copy(std::vector<int>(128, 0));
    launch(ptx_kernels::mbarrier_forms, dim3(1), dim3(64), static_cast<const int*>(d_in), d_out);
    const auto out = run_and_read(d_out, 128);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(out[i], in[63 - i]) << "through cp.async, behind the barrier, element " << i;
        EXPECT_EQ(out[64 + i], 2 * in[i]) << "through the bulk copy, element " << i;
    }
    cudaFree(d_in);
    cudaFree(d_out);
}

TEST(InlinePtx, WarpMatrixMovesTransposeAndStoreFragments)
{
    DZ_REQUIRE_DEVICE();
    std::vector<unsigned short> m(64);
    for (int i = 0; i < 64; ++i) m[i] = static_cast<unsigned short>(0x100 * (i / 8) + i % 8 + 1);
    unsigned short *dm = device_copy(m), *out = device_copy(std::vector<unsigned short>(3 * 64));
    launch(ptx_kernels::matrix_moves, dim3(1), dim3(32), static_cast<const unsigned short*>(dm), out);
    const auto got = run_and_read(out, 3 * 64);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            EXPECT_EQ(got[r * 8 + c], m[c * 8 + r]) << "movmatrix, row " << r << " column " << c;
            EXPECT_EQ(got[64 + r * 8 + c], m[r * 8 + c]) << "stmatrix, row " << r << " column " << c;
            EXPECT_EQ(got[128 + r * 8 + c], m[c * 8 + r]) << "stmatrix.trans, row " << r << " column " << c;
        }
    cudaFree(dm);
    cudaFree(out);
}

TEST(InlinePtx, AnUnalignedAccessFaultsAsOnAGpu)
{
    DZ_REQUIRE_DEVICE();
    char* p = nullptr;
    unsigned* out = nullptr;
    ASSERT_EQ(cudaMalloc(&p, 64), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&out, sizeof *out), cudaSuccess);
    launch(ptx_kernels::misaligned_load, dim3(1), dim3(1), static_cast<const char*>(p), out);
    EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorMisalignedAddress);
    cudaFree(p);
    cudaFree(out);
    cudaDeviceReset();
    cudaGetLastError();
}

#if defined(DAZIDUZA2_BACKEND_CPU)
TEST(InlinePtx, AFormTheStandInLacksFailsTheLaunch)
{
    DZ_REQUIRE_DEVICE();
    launch(ptx_kernels::oversized_barrier, dim3(1), dim3(32));
    EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorIllegalInstruction);
    cudaDeviceReset();
    cudaGetLastError();
    launch(ptx_kernels::barrier_never_complete, dim3(1), dim3(64));
    EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorLaunchFailure) << "a barrier that cannot complete fails, where a GPU hangs";
    cudaDeviceReset();
    cudaGetLastError();
    launch(ptx_kernels::macro_built_unknown, dim3(1), dim3(32));
    EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorIllegalInstruction);
    cudaDeviceReset();
    cudaGetLastError();
    double* d = nullptr;
    ASSERT_EQ(cudaMalloc(&d, 16 * sizeof(double)), cudaSuccess);
    launch(ptx_kernels::mma_in_a_short_warp, dim3(1), dim3(16), d);
    EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorIllegalInstruction) << "mma in a warp of 16 threads";
    cudaDeviceReset();
    cudaGetLastError();
}
#endif

}  // namespace
