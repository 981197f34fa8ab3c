// CUDA's SIMD intrinsics on the cpu backend: operations on the two 16-bit
// or four 8-bit lanes of a 32-bit word (__vadd2, __vcmpgtu4, __vsads2, ...).
// Included by math_functions.hpp.
//
// Each lane is read as a signed and as an unsigned number of its width; the
// operations wrap, saturate to the lane's range (ss, us), compare into a
// lane of ones (cmp) or a 1 (set), or sum the lanes' results (sad). A
// rounded average rounds a half up when unsigned and away from zero when
// signed (as nvcc's code does: the average of 0 and -1 is -1).
#pragma once

namespace daziduza2_cpu::detail::simd {

// One lane: its bits as a signed and as an unsigned number, and its width.
struct lane {
    // Both readings are held in 64 bits, so sums, differences and negations of 8- or 16-bit lanes
    // come out exact; wrapping or clamping happens afterwards. For an 8-bit lane holding 0xFF, s
    // is -1, u is 255 and bits is 8.
    long long s, u;
    int bits;
};

// For 8 bits this is -128 and highest() is 127. The range has one more negative value than
// positive ones, which is why abs and neg each need a saturating form.
inline long long lowest(int bits) { return -(1LL << (bits - 1)); }
inline long long highest(int bits) { return (1LL << (bits - 1)) - 1; }
// Expects the exact, unwrapped result in v. With 8 bits, 200 becomes 127, -200 becomes -128 and
// -56 passes through unchanged.
inline long long saturate_signed(long long v, int bits) { return v < lowest(bits) ? lowest(bits) : v > highest(bits) ? highest(bits) : v; }
// A negative v, which only a subtraction produces here, becomes 0; a sum above the lane's maximum
// becomes that maximum.
inline long long saturate_unsigned(long long v, int bits)
{
    const long long top = (1LL << bits) - 1;
    return v < 0 ? 0 : v > top ? top : v;
}
// Gives 255 for an 8-bit lane and 65535 for a 16-bit one, so a true comparison fills exactly its
// own lane.
inline long long ones_if(bool c, int bits) { return c ? (1LL << bits) - 1 : 0; }

// The unnamed second lane gives one-operand operations the same signature as the others, so
// lanes() can call both kinds; its value is ignored. The lowest value has no positive counterpart:
// -128 gives 128, whose bits 0x80 read back as -128.
inline long long abs_wrap(lane x, lane) { return x.s < 0 ? -x.s : x.s; }
// Differs from abs_wrap only for the lowest value: -128 gives 128, which is clamped to 127.
inline long long abs_saturated(lane x, lane) { return saturate_signed(x.s < 0 ? -x.s : x.s, x.bits); }
inline long long neg_wrap(lane x, lane) { return -x.s; }
// As with abs_saturated, only the lowest value is clamped: -(-128) becomes 127, while 127 becomes
// -127.
inline long long neg_saturated(lane x, lane) { return saturate_signed(-x.s, x.bits); }
// The operands are ordered as signed numbers, but the result needs the lane's full unsigned range:
// 127 and -128 differ by 255, stored as 0xFF. It is never negative, which lane_sum() relies on.
inline long long absdiff_signed(lane x, lane y) { return x.s > y.s ? x.s - y.s : y.s - x.s; }
inline long long absdiff_unsigned(lane x, lane y) { return x.u > y.u ? x.u - y.u : y.u - x.u; }
// One function serves signed and unsigned lanes, because the low bits of the sum are the same for
// both readings. The carry is left in the result and removed by the mask in lanes(): 200 + 100 =
// 300 is stored as 44 in an 8-bit lane.
inline long long add_wrap(lane x, lane y) { return x.u + y.u; }
inline long long add_signed_saturated(lane x, lane y) { return saturate_signed(x.s + y.s, x.bits); }
inline long long add_unsigned_saturated(lane x, lane y) { return saturate_unsigned(x.u + y.u, x.bits); }
// May be negative; converting to unsigned and masking in lanes() then gives the wrapped value, so
// 5 - 10 = -5 is stored as 0xFB in an 8-bit lane.
inline long long sub_wrap(lane x, lane y) { return x.u - y.u; }
inline long long sub_signed_saturated(lane x, lane y) { return saturate_signed(x.s - y.s, x.bits); }
// Relies on the difference still being signed when it is clamped: 5 - 10 = -5 becomes 0 instead of
// wrapping.
inline long long sub_unsigned_saturated(lane x, lane y) { return saturate_unsigned(x.u - y.u, x.bits); }
inline long long average_signed(lane x, lane y)
{
    // The sum of two lanes can lie outside the lane's range, but the average is back inside it, so
    // no clamping is needed.
    const long long sum = x.s + y.s;
    // The sum is moved one step away from zero before halving. A sum of -3 gives -4 / 2 = -2 and 3
    // gives 4 / 2 = 2, while an even sum is unaffected: -4 gives -5 / 2 = -2. A right shift would
    // not do here, since it rounds negative values down rather than towards zero.
    return (sum + (sum >= 0 ? 1 : -1)) / 2;  // the division truncates, so halves go away from zero
}
// The carry out of the lane survives until the shift, so 255 and 255 average to 255.
inline long long average_unsigned(lane x, lane y) { return (x.u + y.u + 1) >> 1; }
// Without the added 1 a half is dropped: 1 and 2 give 1 here, but 2 from average_unsigned.
inline long long half_add_unsigned(lane x, lane y) { return (x.u + y.u) >> 1; }
// A negative winner is returned as a negative number; lanes() cuts it back to the lane's original
// bits.
inline long long max_signed(lane x, lane y) { return x.s > y.s ? x.s : y.s; }
inline long long max_unsigned(lane x, lane y) { return x.u > y.u ? x.u : y.u; }
inline long long min_signed(lane x, lane y) { return x.s < y.s ? x.s : y.s; }
inline long long min_unsigned(lane x, lane y) { return x.u < y.u ? x.u : y.u; }
// Equality needs no signed variant, since equal bits mean equal numbers under either reading.
inline long long mask_eq(lane x, lane y) { return ones_if(x.u == y.u, x.bits); }
inline long long mask_ne(lane x, lane y) { return ones_if(x.u != y.u, x.bits); }
// The ordered comparisons need both variants: 0xFF against 0x01 is -1 < 1 when signed, but 255 > 1
// when unsigned.
inline long long mask_ge_signed(lane x, lane y) { return ones_if(x.s >= y.s, x.bits); }
inline long long mask_ge_unsigned(lane x, lane y) { return ones_if(x.u >= y.u, x.bits); }
inline long long mask_gt_signed(lane x, lane y) { return ones_if(x.s > y.s, x.bits); }
inline long long mask_gt_unsigned(lane x, lane y) { return ones_if(x.u > y.u, x.bits); }
inline long long mask_le_signed(lane x, lane y) { return ones_if(x.s <= y.s, x.bits); }
inline long long mask_le_unsigned(lane x, lane y) { return ones_if(x.u <= y.u, x.bits); }
inline long long mask_lt_signed(lane x, lane y) { return ones_if(x.s < y.s, x.bits); }
inline long long mask_lt_unsigned(lane x, lane y) { return ones_if(x.u < y.u, x.bits); }
// The set_ family returns the bool as 0 or 1, so only the lowest bit of a lane can be set.
inline long long set_eq(lane x, lane y) { return x.u == y.u; }
inline long long set_ne(lane x, lane y) { return x.u != y.u; }
inline long long set_ge_signed(lane x, lane y) { return x.s >= y.s; }
inline long long set_ge_unsigned(lane x, lane y) { return x.u >= y.u; }
inline long long set_gt_signed(lane x, lane y) { return x.s > y.s; }
inline long long set_gt_unsigned(lane x, lane y) { return x.u > y.u; }
inline long long set_le_signed(lane x, lane y) { return x.s <= y.s; }
inline long long set_le_unsigned(lane x, lane y) { return x.u <= y.u; }
inline long long set_lt_signed(lane x, lane y) { return x.s < y.s; }
inline long long set_lt_unsigned(lane x, lane y) { return x.u < y.u; }

// Lane 0 is the least significant one. Lanes must divide 32 and be greater than 1: a single lane
// would make bits 32, and shifting a 32-bit 1 by 32 is undefined.
template <int Lanes>
inline lane lane_of(unsigned word, int i)
{
    constexpr int bits = 32 / Lanes;
    // The shift is done on an unsigned word, so zeros come in from the top, and the mask drops the
    // higher lanes. The result is therefore never negative.
    const long long u = (word >> (bits * i)) & ((1u << bits) - 1u);
    // Two's complement by hand: when the top bit is set, 2^bits is subtracted. In an 8-bit lane
    // 0x80 is 128 and becomes 128 - 256 = -128, while 0x7F stays 127.
    return lane{u >= (1LL << (bits - 1)) ? u - (1LL << bits) : u, u, bits};
}

// The word of op's results, lane by lane (each kept to its lane's bits).
template <int Lanes, class Op>
inline unsigned lanes(Op op, unsigned a, unsigned b)
{
    // The same restriction on Lanes as in lane_of() applies, because the mask below also shifts by
    // bits.
    constexpr int bits = 32 / Lanes;
    unsigned r = 0;
    // Converting to unsigned keeps the low 32 bits of a negative result, and the mask then cuts it
    // to the lane. Without the mask, a result of -5 in lane 0 would be ORed in as 0xFFFFFFFB and
    // overwrite every lane above it.
    for (int i = 0; i < Lanes; ++i)
        r |= (unsigned(op(lane_of<Lanes>(a, i), lane_of<Lanes>(b, i))) & ((1u << bits) - 1u)) << (bits * i);
    return r;
}

// The sum of op's results over the lanes.
template <int Lanes, class Op>
inline unsigned lane_sum(Op op, unsigned a, unsigned b)
{
    unsigned sum = 0;
    // Results are added without masking, so the total may outgrow a lane. With the absolute
    // differences used here it is at most 2 * 65535 = 131070 or 4 * 255 = 1020, far from
    // overflowing 32 bits.
    for (int i = 0; i < Lanes; ++i) sum += unsigned(op(lane_of<Lanes>(a, i), lane_of<Lanes>(b, i)));
    return sum;
}

}  // namespace daziduza2_cpu::detail::simd

// The 0u only fills the operand that abs_wrap ignores. For 0x8000FFFB the low lane is -5 and gives
// 5, while the high lane, -32768, keeps its bits: 0x80000005. __vabsss2 gives 0x7FFF0005.
inline unsigned int __vabs2(unsigned int a) { return __dz::simd::lanes<2>(__dz::simd::abs_wrap, a, 0u); }
inline unsigned int __vabsss2(unsigned int a) { return __dz::simd::lanes<2>(__dz::simd::abs_saturated, a, 0u); }
inline unsigned int __vneg2(unsigned int a) { return __dz::simd::lanes<2>(__dz::simd::neg_wrap, a, 0u); }
inline unsigned int __vnegss2(unsigned int a) { return __dz::simd::lanes<2>(__dz::simd::neg_saturated, a, 0u); }
inline unsigned int __vabsdiffs2(unsigned int a, unsigned int b) { return __dz::simd::lanes<2>(__dz::simd::absdiff_signed, a, b); }
inline unsigned int __vabsdiffu2(unsigned int a, unsigned int b) { return __dz::simd::lanes<2>(__dz::simd::absdiff_unsigned, a, b); }
// No carry crosses between lanes: 0x0001FFFF + 0x00010001 gives 0x00020000, where an ordinary
// 32-bit addition gives 0x00030000.
inline unsigned int __vadd2(unsigned int a, unsigned int b) { return __dz::simd::lanes<2>(__dz::simd::add_wrap, a, b); }
inline unsigned int __vaddss2(unsigned int a, unsigned int b) { return __dz::simd::lanes<2>(__dz::simd::add_signed_saturated, a, b); }
inline unsigned int __vaddus2(unsigned int a, unsigned int b) { return __dz::simd::lanes<2>(__dz::simd::add_unsigned_saturated, a, b); }
inline unsigned int __vavgs2(unsigned int a, unsigned int b) { return __dz::simd::lanes<2>(__dz::simd::average_signed, a, b); }
inline unsigned int __vavgu2(unsigned int a, unsigned int b) { return __dz::simd::lanes<2>(__dz::simd::average_unsigned, a, b); }
// The result can serve directly as a bit mask for choosing lanes: comparing 0x00010002 with
// 0x00010003 gives 0xFFFF0000.
inline unsigned int __vcmpeq2(unsigned int a, unsigned int b) { return __dz::simd::lanes<2>(__dz::simd::mask_eq, a, b); }
inline unsigned int __vcmpges2(unsigned int a, unsigned int b) { return __dz::simd::lanes<2>(__dz::simd::mask_ge_signed, a, b); }
inline unsigned int __vcmpgeu2(unsigned int a, unsigned int b) { return __dz::simd::lanes<2>(__dz::simd::mask_ge_unsigned, a, b); }
inline unsigned int __vcmpgts2(unsigned int a, unsigned int b) { return __dz::simd::lanes<2>(__dz::simd::mask_gt_signed, a, b); }
inline unsigned int __vcmpgtu2(unsigned int a, unsigned int b) { return __dz::simd::lanes<2>(__dz::simd::mask_gt_unsigned, a, b); }
inline unsigned int __vcmples2(unsigned int a, unsigned int b) { return __dz::simd::lanes<2>(__dz::simd::mask_le_signed, a, b); }
inline unsigned int __vcmpleu2(unsigned int a, unsigned int b) { return __dz::simd::lanes<2>(__dz::simd::mask_le_unsigned, a, b); }
inline unsigned int __vcmplts2(unsigned int a, unsigned int b) { return __dz::simd::lanes<2>(__dz::simd::mask_lt_signed, a, b); }
inline unsigned int __vcmpltu2(unsigned int a, unsigned int b) { return __dz::simd::lanes<2>(__dz::simd::mask_lt_unsigned, a, b); }
inline unsigned int __vcmpne2(unsigned int a, unsigned int b) { return __dz::simd::lanes<2>(__dz::simd::mask_ne, a, b); }
inline unsigned int __vhaddu2(unsigned int a, unsigned int b) { return __dz::simd::lanes<2>(__dz::simd::half_add_unsigned, a, b); }
inline unsigned int __vmaxs2(unsigned int a, unsigned int b) { return __dz::simd::lanes<2>(__dz::simd::max_signed, a, b); }
inline unsigned int __vmaxu2(unsigned int a, unsigned int b) { return __dz::simd::lanes<2>(__dz::simd::max_unsigned, a, b); }
inline unsigned int __vmins2(unsigned int a, unsigned int b) { return __dz::simd::lanes<2>(__dz::simd::min_signed, a, b); }
inline unsigned int __vminu2(unsigned int a, unsigned int b) { return __dz::simd::lanes<2>(__dz::simd::min_unsigned, a, b); }
// For 0x00010002 and 0x00010003 this gives 0x00010000, where __vcmpeq2 gives 0xFFFF0000. The
// number of one bits is the number of lanes that match.
inline unsigned int __vseteq2(unsigned int a, unsigned int b) { return __dz::simd::lanes<2>(__dz::simd::set_eq, a, b); }
inline unsigned int __vsetges2(unsigned int a, unsigned int b) { return __dz::simd::lanes<2>(__dz::simd::set_ge_signed, a, b); }
inline unsigned int __vsetgeu2(unsigned int a, unsigned int b) { return __dz::simd::lanes<2>(__dz::simd::set_ge_unsigned, a, b); }
inline unsigned int __vsetgts2(unsigned int a, unsigned int b) { return __dz::simd::lanes<2>(__dz::simd::set_gt_signed, a, b); }
inline unsigned int __vsetgtu2(unsigned int a, unsigned int b) { return __dz::simd::lanes<2>(__dz::simd::set_gt_unsigned, a, b); }
inline unsigned int __vsetles2(unsigned int a, unsigned int b) { return __dz::simd::lanes<2>(__dz::simd::set_le_signed, a, b); }
inline unsigned int __vsetleu2(unsigned int a, unsigned int b) { return __dz::simd::lanes<2>(__dz::simd::set_le_unsigned, a, b); }
inline unsigned int __vsetlts2(unsigned int a, unsigned int b) { return __dz::simd::lanes<2>(__dz::simd::set_lt_signed, a, b); }
inline unsigned int __vsetltu2(unsigned int a, unsigned int b) { return __dz::simd::lanes<2>(__dz::simd::set_lt_unsigned, a, b); }
inline unsigned int __vsetne2(unsigned int a, unsigned int b) { return __dz::simd::lanes<2>(__dz::simd::set_ne, a, b); }
inline unsigned int __vsub2(unsigned int a, unsigned int b) { return __dz::simd::lanes<2>(__dz::simd::sub_wrap, a, b); }
inline unsigned int __vsubss2(unsigned int a, unsigned int b) { return __dz::simd::lanes<2>(__dz::simd::sub_signed_saturated, a, b); }
inline unsigned int __vsubus2(unsigned int a, unsigned int b) { return __dz::simd::lanes<2>(__dz::simd::sub_unsigned_saturated, a, b); }
// Returns one 32-bit total rather than lanes. For 0x0001FFFF and 0x00030001 the lanes differ by 2
// and 2, giving 4; __vsadu2 reads the low lane as 65535 and gives 2 + 65534 = 65536.
inline unsigned int __vsads2(unsigned int a, unsigned int b) { return __dz::simd::lane_sum<2>(__dz::simd::absdiff_signed, a, b); }
inline unsigned int __vsadu2(unsigned int a, unsigned int b) { return __dz::simd::lane_sum<2>(__dz::simd::absdiff_unsigned, a, b); }
inline unsigned int __vabs4(unsigned int a) { return __dz::simd::lanes<4>(__dz::simd::abs_wrap, a, 0u); }
inline unsigned int __vabsss4(unsigned int a) { return __dz::simd::lanes<4>(__dz::simd::abs_saturated, a, 0u); }
inline unsigned int __vneg4(unsigned int a) { return __dz::simd::lanes<4>(__dz::simd::neg_wrap, a, 0u); }
inline unsigned int __vnegss4(unsigned int a) { return __dz::simd::lanes<4>(__dz::simd::neg_saturated, a, 0u); }
inline unsigned int __vabsdiffs4(unsigned int a, unsigned int b) { return __dz::simd::lanes<4>(__dz::simd::absdiff_signed, a, b); }
inline unsigned int __vabsdiffu4(unsigned int a, unsigned int b) { return __dz::simd::lanes<4>(__dz::simd::absdiff_unsigned, a, b); }
// Adding 0x01018064 to 0x01FF80C8 shows the three variants: wrapping gives 0x0200002C, __vaddss4
// gives 0x0200802C and __vaddus4 gives 0x02FFFFFF.
inline unsigned int __vadd4(unsigned int a, unsigned int b) { return __dz::simd::lanes<4>(__dz::simd::add_wrap, a, b); }
inline unsigned int __vaddss4(unsigned int a, unsigned int b) { return __dz::simd::lanes<4>(__dz::simd::add_signed_saturated, a, b); }
inline unsigned int __vaddus4(unsigned int a, unsigned int b) { return __dz::simd::lanes<4>(__dz::simd::add_unsigned_saturated, a, b); }
// The three averages differ on odd sums. For 0x000000FD and 0 this gives 0x000000FE (-3 / 2 goes
// to -2), __vavgu4 gives 0x0000007F and __vhaddu4 gives 0x0000007E.
inline unsigned int __vavgs4(unsigned int a, unsigned int b) { return __dz::simd::lanes<4>(__dz::simd::average_signed, a, b); }
inline unsigned int __vavgu4(unsigned int a, unsigned int b) { return __dz::simd::lanes<4>(__dz::simd::average_unsigned, a, b); }
inline unsigned int __vcmpeq4(unsigned int a, unsigned int b) { return __dz::simd::lanes<4>(__dz::simd::mask_eq, a, b); }
inline unsigned int __vcmpges4(unsigned int a, unsigned int b) { return __dz::simd::lanes<4>(__dz::simd::mask_ge_signed, a, b); }
inline unsigned int __vcmpgeu4(unsigned int a, unsigned int b) { return __dz::simd::lanes<4>(__dz::simd::mask_ge_unsigned, a, b); }
inline unsigned int __vcmpgts4(unsigned int a, unsigned int b) { return __dz::simd::lanes<4>(__dz::simd::mask_gt_signed, a, b); }
// For 0x80010203 against 0x01010101 this gives 0xFF00FFFF; __vcmpgts4 gives 0x0000FFFF, because it
// reads the top lane as -128.
inline unsigned int __vcmpgtu4(unsigned int a, unsigned int b) { return __dz::simd::lanes<4>(__dz::simd::mask_gt_unsigned, a, b); }
inline unsigned int __vcmples4(unsigned int a, unsigned int b) { return __dz::simd::lanes<4>(__dz::simd::mask_le_signed, a, b); }
inline unsigned int __vcmpleu4(unsigned int a, unsigned int b) { return __dz::simd::lanes<4>(__dz::simd::mask_le_unsigned, a, b); }
inline unsigned int __vcmplts4(unsigned int a, unsigned int b) { return __dz::simd::lanes<4>(__dz::simd::mask_lt_signed, a, b); }
inline unsigned int __vcmpltu4(unsigned int a, unsigned int b) { return __dz::simd::lanes<4>(__dz::simd::mask_lt_unsigned, a, b); }
inline unsigned int __vcmpne4(unsigned int a, unsigned int b) { return __dz::simd::lanes<4>(__dz::simd::mask_ne, a, b); }
inline unsigned int __vhaddu4(unsigned int a, unsigned int b) { return __dz::simd::lanes<4>(__dz::simd::half_add_unsigned, a, b); }
inline unsigned int __vmaxs4(unsigned int a, unsigned int b) { return __dz::simd::lanes<4>(__dz::simd::max_signed, a, b); }
inline unsigned int __vmaxu4(unsigned int a, unsigned int b) { return __dz::simd::lanes<4>(__dz::simd::max_unsigned, a, b); }
inline unsigned int __vmins4(unsigned int a, unsigned int b) { return __dz::simd::lanes<4>(__dz::simd::min_signed, a, b); }
inline unsigned int __vminu4(unsigned int a, unsigned int b) { return __dz::simd::lanes<4>(__dz::simd::min_unsigned, a, b); }
inline unsigned int __vseteq4(unsigned int a, unsigned int b) { return __dz::simd::lanes<4>(__dz::simd::set_eq, a, b); }
inline unsigned int __vsetges4(unsigned int a, unsigned int b) { return __dz::simd::lanes<4>(__dz::simd::set_ge_signed, a, b); }
inline unsigned int __vsetgeu4(unsigned int a, unsigned int b) { return __dz::simd::lanes<4>(__dz::simd::set_ge_unsigned, a, b); }
inline unsigned int __vsetgts4(unsigned int a, unsigned int b) { return __dz::simd::lanes<4>(__dz::simd::set_gt_signed, a, b); }
inline unsigned int __vsetgtu4(unsigned int a, unsigned int b) { return __dz::simd::lanes<4>(__dz::simd::set_gt_unsigned, a, b); }
inline unsigned int __vsetles4(unsigned int a, unsigned int b) { return __dz::simd::lanes<4>(__dz::simd::set_le_signed, a, b); }
inline unsigned int __vsetleu4(unsigned int a, unsigned int b) { return __dz::simd::lanes<4>(__dz::simd::set_le_unsigned, a, b); }
inline unsigned int __vsetlts4(unsigned int a, unsigned int b) { return __dz::simd::lanes<4>(__dz::simd::set_lt_signed, a, b); }
inline unsigned int __vsetltu4(unsigned int a, unsigned int b) { return __dz::simd::lanes<4>(__dz::simd::set_lt_unsigned, a, b); }
inline unsigned int __vsetne4(unsigned int a, unsigned int b) { return __dz::simd::lanes<4>(__dz::simd::set_ne, a, b); }
// Borrows stay inside their lane: 0x00000105 - 0x00000201 gives 0x0000FF04, and __vsubus4 gives
// 0x00000004.
inline unsigned int __vsub4(unsigned int a, unsigned int b) { return __dz::simd::lanes<4>(__dz::simd::sub_wrap, a, b); }
inline unsigned int __vsubss4(unsigned int a, unsigned int b) { return __dz::simd::lanes<4>(__dz::simd::sub_signed_saturated, a, b); }
inline unsigned int __vsubus4(unsigned int a, unsigned int b) { return __dz::simd::lanes<4>(__dz::simd::sub_unsigned_saturated, a, b); }
// Signedness changes the total: 0x80808080 against 0x7F7F7F7F gives 4 * 255 = 1020 here, but 4 * 1
// = 4 from __vsadu4.
inline unsigned int __vsads4(unsigned int a, unsigned int b) { return __dz::simd::lane_sum<4>(__dz::simd::absdiff_signed, a, b); }
inline unsigned int __vsadu4(unsigned int a, unsigned int b) { return __dz::simd::lane_sum<4>(__dz::simd::absdiff_unsigned, a, b); }
