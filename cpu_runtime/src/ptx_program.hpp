// The parsed form of an inline PTX statement: what the source rewrite checks
// at build time and what the stand-in runs in kernels.
//
// A statement's text is read as GCC's extended asm reads it: %N is operand N,
// %% a literal %. Its instructions, declared registers (.reg, in { } scopes),
// labels and guards (@p, @!p) become a flat list of instructions over one
// register file: operand N is register N, declared registers follow.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace daziduza2_cpu::ptx {

enum class type : std::uint8_t {
    none, pred,
    b8, b16, b32, b64, b128,
    u8, u16, u32, u64,
    s8, s16, s32, s64,
    f16, f16x2, bf16, bf16x2, e4m3, e5m2, e4m3x2, e5m2x2, tf32, f32, f64,
};
constexpr int type_bits(type t)
{
    switch (t) {
    case type::pred: return 1;
    case type::b8: case type::u8: case type::s8: case type::e4m3: case type::e5m2: return 8;
    case type::b16: case type::u16: case type::s16: case type::f16: case type::bf16: case type::e4m3x2:
    case type::e5m2x2: return 16;
    case type::b32: case type::u32: case type::s32: case type::f32: case type::f16x2: case type::bf16x2:
    case type::tf32: return 32;
    case type::b64: case type::u64: case type::s64: case type::f64: return 64;
    case type::b128: return 128;
    case type::none: break;
    }
    return 0;
}
constexpr bool is_signed(type t) { return t == type::s8 || t == type::s16 || t == type::s32 || t == type::s64; }
// f16 to f64, not the packed pairs.
constexpr bool is_float(type t)
{
    return t == type::f16 || t == type::bf16 || t == type::f32 || t == type::f64 || t == type::tf32;
}

enum class opcode : std::uint8_t {
    mov, ld, ldu, st, cvta, cvt, isspacep, prefetch,
    add, sub, mul, mad, mul24, mad24, addc, subc, madc, div, rem, abs, neg, min, max,
    popc, clz, bfind, fns, brev, bmsk, bfe, bfi, prmt, lop3, shf, shl, shr, and_, or_, xor_, not_, cnot,
    setp, set, selp, slct, fma, rcp, sqrt, rsqrt, ex2, lg2, sin, cos, tanh, copysign, testp, dp4a, dp2a,
    shfl, vote, match, redux, activemask, elect, bar, barrier, membar, fence, atom, red, mapa, getctarank,
    cp_async, bra, nanosleep, trap, griddepcontrol, pmevent,
    mma, ldmatrix, stmatrix, movmatrix, mbarrier, createpolicy, applypriority, discard, setmaxnreg,
};

// The modifiers an instruction may carry, as bits of one mask.
enum modifier : std::uint64_t {
    m_rn = 1ull << 0, m_rz = 1ull << 1, m_rm = 1ull << 2, m_rp = 1ull << 3,
    m_rni = 1ull << 4, m_rzi = 1ull << 5, m_rmi = 1ull << 6, m_rpi = 1ull << 7, m_rna = 1ull << 8,
    m_ftz = 1ull << 9, m_sat = 1ull << 10, m_approx = 1ull << 11, m_full = 1ull << 12,
    m_lo = 1ull << 13, m_hi = 1ull << 14, m_wide = 1ull << 15, m_cc = 1ull << 16,
    m_sync = 1ull << 17, m_aligned = 1ull << 18, m_uni = 1ull << 19, m_to = 1ull << 20,
    m_volatile = 1ull << 21, m_relaxed = 1ull << 22, m_acquire = 1ull << 23, m_release = 1ull << 24,
    m_acq_rel = 1ull << 25, m_sc = 1ull << 26, m_weak = 1ull << 27, m_nc = 1ull << 28,
    m_cta = 1ull << 29, m_gpu = 1ull << 30, m_sys = 1ull << 31, m_cluster = 1ull << 32,
    m_l = 1ull << 33, m_r = 1ull << 34, m_wrap = 1ull << 35, m_clamp = 1ull << 36,
    m_shiftamt = 1ull << 37, m_nan = 1ull << 38, m_arrive = 1ull << 39, m_red = 1ull << 40,
    m_commit_group = 1ull << 41, m_wait_group = 1ull << 42, m_wait_all = 1ull << 43,
    m_ca = 1ull << 44, m_cg = 1ull << 45, m_wait = 1ull << 46, m_launch_dependents = 1ull << 47,
    m_relu = 1ull << 48, m_proxy = 1ull << 49, m_warp = 1ull << 50,
    m_trans = 1ull << 51, m_row_col = 1ull << 52, m_satfinite = 1ull << 53,
    // cp.async.bulk, its mbarrier completion, cp.async.mbarrier.arrive.noinc,
    // a bulk copy from shared to global memory; mbarrier's forms.
    m_bulk = 1ull << 54, m_mbarrier = 1ull << 55, m_noinc = 1ull << 56, m_to_global = 1ull << 57,
    m_expect_tx = 1ull << 58, m_parity = 1ull << 59, m_no_complete = 1ull << 60,
    m_cache_hint = 1ull << 61,  // .L2::cache_hint: a cache policy operand follows
};

// Comparisons (setp, set), combining operations (setp, set), the operation
// of an atom, red, redux, vote, shfl or match, and tests (testp).
enum class op_word : std::uint8_t {
    none,
    eq, ne, lt, le, gt, ge, lo, ls, hi, hs, equ, neu, ltu, leu, gtu, geu, num, nan,
    and_, or_, xor_,
    add, min, max, inc, dec, cas, exch, popc,
    all, any, uni, ballot,
    up, down, bfly, idx,
    finite, infinite, number, notanumber, normal, subnormal,
    f4e, b4e, rc8, ecl, ecr, rc16,  // prmt's modes
    // mbarrier's operations
    init, inval, arrive, arrive_drop, expect_tx, complete_tx, test_wait, try_wait, pending_count,
};

enum class space : std::uint8_t { generic, global, shared, local, constant, param };

struct operand {
    enum kind_t : std::uint8_t {
        none,
        reg,        // register `index`; `negate` for !p
        special,    // special register `index` (special_register), component `component`
        integer,    // an integer literal (value), which a float instruction reads as a value
        f32_bits,   // 0fXXXXXXXX
        f64_bits,   // 0dXXXXXXXXXXXXXXXX
        real,       // a decimal literal with a point or an exponent (real)
        address,    // [index + value]; index -1 for [value]
        vector,     // { elements }, -1 for _
        label,      // instruction index `value`
        sink,       // _
        pair,       // d|p: register index and register `second`
    };
    kind_t kind = none;
    bool negate = false;
    std::int32_t index = -1;
    std::int32_t second = -1;
    std::uint8_t component = 0;
    std::int64_t value = 0;
    double real_value = 0;
    std::vector<std::int32_t> elements;
};

enum class special_register : std::uint8_t {
    tid, ntid, ctaid, nctaid, laneid, warpid, nwarpid, smid, nsmid,
    lanemask_eq, lanemask_le, lanemask_lt, lanemask_ge, lanemask_gt,
    clock, clock_hi, clock64, globaltimer, globaltimer_lo, globaltimer_hi, dynamic_smem_size,
    cluster_ctarank, cluster_nctarank, cluster_ctaid, cluster_nctaid, clusterid, nclusterid, is_explicit_cluster,
};

// A pre-read form of the simplest instructions (32- or 64-bit integer add,
// sub, mul.lo, mad.lo, and, or, xor, shl, shr, mov, setp, selp on registers
// and integer literals; f32 and f64 add, sub, mul and fma to nearest on
// registers and float literals of their width), which the interpreter runs
// without looking at the instruction again.
struct fast_form {
    enum kind_t : std::uint8_t {
        none, add, sub, mul_lo, mad_lo, and_, or_, xor_, shl, shr, mov, setp, selp,
        fadd, fsub, fmul, ffma,  // f32 or f64, to nearest, no .ftz or .sat
    };
    kind_t kind = none;
    op_word compare = op_word::none;  // setp's
    bool wide = false;                // 64 bits, else 32
    bool is_signed = false;
    std::int32_t d = -1;
    std::int32_t src[3] = {-1, -1, -1};  // a register, or -1 for the literal beside it
    std::uint64_t literal[3] = {0, 0, 0};
};

struct instruction {
    opcode op;
    op_word word = op_word::none;   // the comparison or operation
    op_word word2 = op_word::none;  // setp's and set's combining operation
    std::uint64_t mods = 0;
    space where = space::generic;
    std::uint8_t vector = 1;  // .v2, .v4; the matrices of ldmatrix and stmatrix (.x1, .x2, .x4)
    std::uint8_t shape[3] = {0, 0, 0};  // .m16n8k16: m, n, k (k 0 for .m8n8)
    type types[4] = {type::none, type::none, type::none, type::none};  // mma's are d, a, b, c
    std::int32_t guard = -1;  // predicate register, or -1
    bool guard_negated = false;
    std::vector<operand> ops;
    int line = 0;  // 1-based line of the statement's text
    fast_form fast;
    std::string text;
    bool has(std::uint64_t m) const { return (mods & m) != 0; }
};

// Where an mbarrier instruction's [address] stands: first for the ones that
// return nothing (init, inval, expect_tx, complete_tx), after the result
// for the others.
constexpr std::size_t mbarrier_address_operand(op_word w)
{
    return w == op_word::init || w == op_word::inval || w == op_word::expect_tx || w == op_word::complete_tx ? 0 : 1;
}

// The registers each thread holds of an mma's operands, by its shape and
// types; all zero for a form the stand-in does not run.
struct mma_registers {
    int d = 0, a = 0, b = 0, c = 0;
};
mma_registers mma_form(const instruction& in);

struct program_code {
    std::vector<instruction> code;
    std::vector<type> register_types;  // per register; operands' from their constraints
    std::vector<char> constraints;     // per operand: h r l f d n
    std::vector<bool> writes;          // per operand: an output (= or +)
    std::vector<bool> reads;           // per operand: an input or + output
    std::string error;                 // empty when the text parsed
};

// Parses `text` (the statement's template, C escapes already decoded) with
// its operands' constraints, outputs first ("=r,+l,r,n"). On failure the
// result's error says what and where.
program_code parse(std::string_view text, std::string_view constraints);

// Whether `text` reads as PTX rather than host assembly: its first
// instruction has a '.' in its mnemonic, or it starts with a declaration,
// a guard or a brace.
bool looks_like_ptx(std::string_view text);

}  // namespace daziduza2_cpu::ptx
