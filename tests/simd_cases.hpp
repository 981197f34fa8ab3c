// CUDA's SIMD intrinsics (__vadd2, __vcmpgtu4, __vsads2, ...): what each
// gives, lane by lane as CUDA documents it (a reference written apart from the
// stand-in's), and the device code that calls them all in the same order. The
// test runs that code in a kernel on either backend; the device replay runs
// nvcc's own code for it from the PTX.
#pragma once

#include <algorithm>

// Gives the expected 32-bit result of a set of CUDA SIMD intrinsics on the host and collects the
// intrinsics' own results on the device, so that a caller can compare the two slot by slot. What
// ties the two sides together is position: row k of the table describes the call that fills
// out[k], so both lists must change together. simd_reference looks up a row, splits a and b into
// lanes, passes each pair through simd_lane and then packs or adds up what comes back. simd_lane
// works in long long and returns exact, unmasked values, leaving it to simd_reference to cut them
// to the lane width.
struct simd_intrinsic {
    const char* name;
    int operation;  // the lane operation below
    int lanes;      // 2 halfwords or 4 bytes
    // Decides which of simd_reference's two accumulators is returned; when set, the result is one
    // 32-bit number without lanes.
    bool sums;      // the lanes' results added up, not packed
};
// The operation numbers run from 0 to 40 once for halfwords and once again for bytes, so the byte
// form of operation n is row 41 + n. For example, __vsubus4 is operation 38 and row 79, which is
// also its slot in simd_results.
inline constexpr simd_intrinsic kSimdIntrinsics[] = {
    {"__vabs2", 0, 2, false},
    {"__vabsss2", 1, 2, false},
    {"__vneg2", 2, 2, false},
    {"__vnegss2", 3, 2, false},
    {"__vabsdiffs2", 4, 2, false},
    {"__vabsdiffu2", 5, 2, false},
    {"__vadd2", 6, 2, false},
    {"__vaddss2", 7, 2, false},
    {"__vaddus2", 8, 2, false},
    {"__vavgs2", 9, 2, false},
    {"__vavgu2", 10, 2, false},
    {"__vcmpeq2", 11, 2, false},
    {"__vcmpges2", 12, 2, false},
    {"__vcmpgeu2", 13, 2, false},
    {"__vcmpgts2", 14, 2, false},
    {"__vcmpgtu2", 15, 2, false},
    {"__vcmples2", 16, 2, false},
    {"__vcmpleu2", 17, 2, false},
    {"__vcmplts2", 18, 2, false},
    {"__vcmpltu2", 19, 2, false},
    {"__vcmpne2", 20, 2, false},
    {"__vhaddu2", 21, 2, false},
    {"__vmaxs2", 22, 2, false},
    {"__vmaxu2", 23, 2, false},
    {"__vmins2", 24, 2, false},
    {"__vminu2", 25, 2, false},
    {"__vseteq2", 26, 2, false},
    {"__vsetges2", 27, 2, false},
    {"__vsetgeu2", 28, 2, false},
    {"__vsetgts2", 29, 2, false},
    {"__vsetgtu2", 30, 2, false},
    {"__vsetles2", 31, 2, false},
    {"__vsetleu2", 32, 2, false},
    {"__vsetlts2", 33, 2, false},
    {"__vsetltu2", 34, 2, false},
    {"__vsetne2", 35, 2, false},
    {"__vsub2", 36, 2, false},
    {"__vsubss2", 37, 2, false},
    {"__vsubus2", 38, 2, false},
    {"__vsads2", 39, 2, true},
    {"__vsadu2", 40, 2, true},
    {"__vabs4", 0, 4, false},
    {"__vabsss4", 1, 4, false},
    {"__vneg4", 2, 4, false},
    {"__vnegss4", 3, 4, false},
    {"__vabsdiffs4", 4, 4, false},
    {"__vabsdiffu4", 5, 4, false},
    {"__vadd4", 6, 4, false},
    {"__vaddss4", 7, 4, false},
    {"__vaddus4", 8, 4, false},
    {"__vavgs4", 9, 4, false},
    {"__vavgu4", 10, 4, false},
    {"__vcmpeq4", 11, 4, false},
    {"__vcmpges4", 12, 4, false},
    {"__vcmpgeu4", 13, 4, false},
    {"__vcmpgts4", 14, 4, false},
    {"__vcmpgtu4", 15, 4, false},
    {"__vcmples4", 16, 4, false},
    {"__vcmpleu4", 17, 4, false},
    {"__vcmplts4", 18, 4, false},
    {"__vcmpltu4", 19, 4, false},
    {"__vcmpne4", 20, 4, false},
    {"__vhaddu4", 21, 4, false},
    {"__vmaxs4", 22, 4, false},
    {"__vmaxu4", 23, 4, false},
    {"__vmins4", 24, 4, false},
    {"__vminu4", 25, 4, false},
    {"__vseteq4", 26, 4, false},
    {"__vsetges4", 27, 4, false},
    {"__vsetgeu4", 28, 4, false},
    {"__vsetgts4", 29, 4, false},
    {"__vsetgtu4", 30, 4, false},
    {"__vsetles4", 31, 4, false},
    {"__vsetleu4", 32, 4, false},
    {"__vsetlts4", 33, 4, false},
    {"__vsetltu4", 34, 4, false},
    {"__vsetne4", 35, 4, false},
    {"__vsub4", 36, 4, false},
    {"__vsubss4", 37, 4, false},
    {"__vsubus4", 38, 4, false},
    {"__vsads4", 39, 4, true},
    {"__vsadu4", 40, 4, true},
};
// Comes to 82, from 41 operations in two widths. It is also the number of unsigned values that
// simd_results writes, so it follows the table when rows are added.
inline constexpr int kSimdCount = int(sizeof(kSimdIntrinsics) / sizeof(kSimdIntrinsics[0]));

// One lane's result: x, y the lanes as signed numbers, ux, uy as unsigned.
inline long long simd_lane(int operation, long long x, long long y, long long ux, long long uy, int bits)
{
    // The signed and unsigned limits of a lane: -128, 127 and 255 for 8 bits, -32768, 32767 and
    // 65535 for 16. They are computed in long long so that sums, differences and negations of
    // lanes cannot overflow before they are clamped.
    const long long lo = -(1LL << (bits - 1)), hi = (1LL << (bits - 1)) - 1, top = (1LL << bits) - 1;
    const auto sat = [=](long long v) { return std::min(std::max(v, lo), hi); };
    const auto usat = [=](long long v) { return std::min(std::max(v, 0LL), top); };
    // A true comparison fills the whole lane with ones, 0xff or 0xffff. The vset cases return the
    // bare bool instead, which becomes 1 in the lane.
    const auto ones = [=](bool c) { return c ? top : 0LL; };
    // Integer division truncates towards zero, so one is added to the magnitude first and the sign
    // put back afterwards: 3 gives 2, -3 gives -2, and -4 stays at -2.
    const auto away_half = [](long long v) { return v >= 0 ? (v + 1) / 2 : -((-v + 1) / 2); };  // v / 2, halves away from 0
    switch (operation) {
    // The most negative lane has no positive counterpart: -128 gives 128 here, which the caller's
    // mask turns back into 0x80. The saturating form in the next case gives 127.
    case 0: return x < 0 ? -x : x;  // vabs
    case 1: return sat(x < 0 ? -x : x);  // vabsss
    case 2: return -x;  // vneg
    case 3: return sat(-x);  // vnegss
    case 4: return x > y ? x - y : y - x;  // vabsdiffs
    case 5: return ux > uy ? ux - uy : uy - ux;  // vabsdiffu
    // The carry is left in the result: 255 + 1 gives 256, and the caller's mask makes it 0, so
    // nothing reaches the neighbouring lane.
    case 6: return ux + uy;  // vadd
    case 7: return sat(x + y);  // vaddss
    case 8: return usat(ux + uy);  // vaddus
    case 9: return away_half(x + y);  // vavgs
    // Rounds a half up, where vhaddu below drops it: lanes 1 and 2 give 2 here and 1 there. The
    // sum is formed in long long, so its top bit is not lost.
    case 10: return (ux + uy + 1) / 2;  // vavgu
    case 11: return ones(ux == uy);  // vcmpeq
    case 12: return ones(x >= y);  // vcmpges
    case 13: return ones(ux >= uy);  // vcmpgeu
    case 14: return ones(x > y);  // vcmpgts
    case 15: return ones(ux > uy);  // vcmpgtu
    case 16: return ones(x <= y);  // vcmples
    case 17: return ones(ux <= uy);  // vcmpleu
    case 18: return ones(x < y);  // vcmplts
    case 19: return ones(ux < uy);  // vcmpltu
    case 20: return ones(ux != uy);  // vcmpne
    case 21: return (ux + uy) / 2;  // vhaddu
    case 22: return std::max(x, y);  // vmaxs
    case 23: return std::max(ux, uy);  // vmaxu
    case 24: return std::min(x, y);  // vmins
    case 25: return std::min(ux, uy);  // vminu
    case 26: return ux == uy;  // vseteq
    case 27: return x >= y;  // vsetges
    case 28: return ux >= uy;  // vsetgeu
    case 29: return x > y;  // vsetgts
    case 30: return ux > uy;  // vsetgtu
    case 31: return x <= y;  // vsetles
    case 32: return ux <= uy;  // vsetleu
    case 33: return x < y;  // vsetlts
    case 34: return ux < uy;  // vsetltu
    case 35: return ux != uy;  // vsetne
    // May go negative: 0 - 1 gives -1, whose low bits after masking are 0xff, the wrapped
    // difference. vsubus clamps the same value to 0.
    case 36: return ux - uy;  // vsub
    case 37: return sat(x - y);  // vsubss
    case 38: return usat(ux - uy);  // vsubus
    // The same formula as vabsdiffs; what differs is the table's sums flag, which makes the caller
    // add the lanes up.
    case 39: return x > y ? x - y : y - x;  // vsads
    case 40: return ux > uy ? ux - uy : uy - ux;  // vsadu
    default: return 0;
    }
}

// What intrinsic `index` gives for a and b.
inline unsigned simd_reference(int index, unsigned a, unsigned b)
{
    // The index is not checked, so it must lie between 0 and kSimdCount - 1.
    const simd_intrinsic& f = kSimdIntrinsics[index];
    const int bits = 32 / f.lanes;
    unsigned packed = 0;
    long long total = 0;
    for (int i = 0; i < f.lanes; ++i) {
        // Lane 0 is the lowest part of the word. The narrowing cast drops the bits of the higher
        // lanes: with a = 0x80ff and byte lanes, lane 0 is 0xff and lane 1 is 0x80.
        const unsigned ua = bits == 8 ? unsigned(static_cast<unsigned char>(a >> (8 * i))) : unsigned(static_cast<unsigned short>(a >> (16 * i)));
        const unsigned ub = bits == 8 ? unsigned(static_cast<unsigned char>(b >> (8 * i))) : unsigned(static_cast<unsigned short>(b >> (16 * i)));
        // The same bits read as a signed number, so 0xff becomes -1 and 0x80 becomes -128.
        // simd_lane takes both readings because some operations compare or clamp signed lanes and
        // others unsigned ones.
        const long long sa = bits == 8 ? static_cast<signed char>(ua) : static_cast<short>(ua);
        const long long sb = bits == 8 ? static_cast<signed char>(ub) : static_cast<short>(ub);
        // The lanes of b are passed for the one-operand operations too, which ignore them.
        const long long r = simd_lane(f.operation, sa, sb, ua, ub, bits);
        total += r;
        // Masking before the shift keeps a negative or oversized result inside its own lane;
        // without it, a -1 in lane 0 would set every bit above it as well.
        packed |= static_cast<unsigned>(r & ((1LL << bits) - 1)) << (bits * i);
    }
    // A sum needs more room than a lane has: four byte differences of 255 add up to 1020.
    return f.sums ? static_cast<unsigned>(total) : packed;
}

#if defined(__CUDACC__) || defined(DAZIDUZA2_BACKEND_CPU)
// Writes the intrinsics' results in table order, so out[k] is to be compared with
// simd_reference(k, a, b). The caller provides kSimdCount elements. A call added or moved here
// needs the same change in kSimdIntrinsics, or the slots after it are compared with the wrong
// operation.
__device__ inline void simd_results(unsigned a, unsigned b, unsigned* out)
{
    out[0] = __vabs2(a);
    out[1] = __vabsss2(a);
    out[2] = __vneg2(a);
    out[3] = __vnegss2(a);
    out[4] = __vabsdiffs2(a, b);
    out[5] = __vabsdiffu2(a, b);
    out[6] = __vadd2(a, b);
    out[7] = __vaddss2(a, b);
    out[8] = __vaddus2(a, b);
    out[9] = __vavgs2(a, b);
    out[10] = __vavgu2(a, b);
    out[11] = __vcmpeq2(a, b);
    out[12] = __vcmpges2(a, b);
    out[13] = __vcmpgeu2(a, b);
    out[14] = __vcmpgts2(a, b);
    out[15] = __vcmpgtu2(a, b);
    out[16] = __vcmples2(a, b);
    out[17] = __vcmpleu2(a, b);
    out[18] = __vcmplts2(a, b);
    out[19] = __vcmpltu2(a, b);
    out[20] = __vcmpne2(a, b);
    out[21] = __vhaddu2(a, b);
    out[22] = __vmaxs2(a, b);
    out[23] = __vmaxu2(a, b);
    out[24] = __vmins2(a, b);
    out[25] = __vminu2(a, b);
    out[26] = __vseteq2(a, b);
    out[27] = __vsetges2(a, b);
    out[28] = __vsetgeu2(a, b);
    out[29] = __vsetgts2(a, b);
    out[30] = __vsetgtu2(a, b);
    out[31] = __vsetles2(a, b);
    out[32] = __vsetleu2(a, b);
    out[33] = __vsetlts2(a, b);
    out[34] = __vsetltu2(a, b);
    out[35] = __vsetne2(a, b);
    out[36] = __vsub2(a, b);
    out[37] = __vsubss2(a, b);
    out[38] = __vsubus2(a, b);
    out[39] = __vsads2(a, b);
    out[40] = __vsadu2(a, b);
    // The byte forms start here, 41 slots after their halfword counterparts.
    out[41] = __vabs4(a);
    out[42] = __vabsss4(a);
    out[43] = __vneg4(a);
    out[44] = __vnegss4(a);
    out[45] = __vabsdiffs4(a, b);
    out[46] = __vabsdiffu4(a, b);
    out[47] = __vadd4(a, b);
    out[48] = __vaddss4(a, b);
    out[49] = __vaddus4(a, b);
    out[50] = __vavgs4(a, b);
    out[51] = __vavgu4(a, b);
    out[52] = __vcmpeq4(a, b);
    out[53] = __vcmpges4(a, b);
    out[54] = __vcmpgeu4(a, b);
    out[55] = __vcmpgts4(a, b);
    out[56] = __vcmpgtu4(a, b);
    out[57] = __vcmples4(a, b);
    out[58] = __vcmpleu4(a, b);
    out[59] = __vcmplts4(a, b);
    out[60] = __vcmpltu4(a, b);
    out[61] = __vcmpne4(a, b);
    out[62] = __vhaddu4(a, b);
    out[63] = __vmaxs4(a, b);
    out[64] = __vmaxu4(a, b);
    out[65] = __vmins4(a, b);
    out[66] = __vminu4(a, b);
    out[67] = __vseteq4(a, b);
    out[68] = __vsetges4(a, b);
    out[69] = __vsetgeu4(a, b);
    out[70] = __vsetgts4(a, b);
    out[71] = __vsetgtu4(a, b);
    out[72] = __vsetles4(a, b);
    out[73] = __vsetleu4(a, b);
    out[74] = __vsetlts4(a, b);
    out[75] = __vsetltu4(a, b);
    out[76] = __vsetne4(a, b);
    out[77] = __vsub4(a, b);
    out[78] = __vsubss4(a, b);
    out[79] = __vsubus4(a, b);
    out[80] = __vsads4(a, b);
    out[81] = __vsadu4(a, b);
}
#endif
