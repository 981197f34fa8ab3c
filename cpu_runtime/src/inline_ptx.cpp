// Runs inline PTX statements in kernel threads: each instruction on the
// statement's register file, with PTX's meaning.
//
// Floating-point instructions round once, in their own mode, and give the
// canonical NaN (all fraction bits set) for a NaN result, as a GPU's do. The
// approximate ones (rcp.approx, sqrt.approx, rsqrt.approx, div.approx and
// .full, ex2, lg2, sin, cos and tanh .approx) give the function's value
// rounded to nearest, as the PTX replay models them, where a GPU's hardware
// is within its documented error of it. Shared-window addresses of 32 bits
// (cvta.to.shared, __cvta_generic_to_shared narrowed to unsigned) are the
// low half of the generic address; .shared accesses widen them to the
// running block's shared memory they fall in.
#include "internal.hpp"
#include "ptx_program.hpp"

#include <daziduza2_cpu/bfloat16.hpp>
#include <daziduza2_cpu/cooperative_groups.hpp>
#include <daziduza2_cpu/fp8.hpp>
#include <daziduza2_cpu/half.hpp>
#include <daziduza2_cpu/inline_ptx.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace daziduza2_cpu {

using namespace ptx;

namespace {

using u64 = std::uint64_t;
using s64 = std::int64_t;

constexpr u64 width_mask(int bits) { return bits >= 64 ? ~u64(0) : (u64(1) << bits) - 1; }
// A type's bits, looked up: every operand read and write needs them.
constexpr int kTypes = int(type::f64) + 1;
constexpr std::array<u64, kTypes> kTypeMasks = [] {
    std::array<u64, kTypes> masks{};
    for (int t = 0; t < kTypes; ++t) masks[std::size_t(t)] = width_mask(type_bits(type(t)));
    return masks;
}();
u64 mask_of(type t) { return kTypeMasks[std::size_t(t)]; }
s64 sign_extend(u64 v, int bits) { return bits >= 64 || bits <= 0 ? s64(v) : s64(v << (64 - bits)) >> (64 - bits); }

template <class To, class From>
To bits_as(const From& from)
{
    static_assert(sizeof(To) == sizeof(From));
    To to;
    std::memcpy(&to, &from, sizeof to);
    return to;
}
float f32_of(u64 b) { return bits_as<float>(std::uint32_t(b)); }
double f64_of(u64 b) { return bits_as<double>(b); }
u64 bits_of(float f) { return bits_as<std::uint32_t>(f); }
u64 bits_of(double d) { return bits_as<u64>(d); }

// The 16-bit formats: bits to the stand-in's type and back, and the
// exponent field (a subnormal has it 0 and some fraction bit set).
__half half_of(__half, u64 b) { return __ushort_as_half(std::uint16_t(b)); }
__nv_bfloat16 half_of(__nv_bfloat16, u64 b) { return __ushort_as_bfloat16(std::uint16_t(b)); }
u64 bits_of(__half h) { return __half_as_ushort(h); }
u64 bits_of(__nv_bfloat16 h) { return __bfloat16_as_ushort(h); }
constexpr u64 exponent_field(__half) { return 0x7c00; }
constexpr u64 exponent_field(__nv_bfloat16) { return 0x7f80; }

constexpr u64 kNan32 = 0x7fffffffu;
constexpr u64 kNan64 = 0x7fffffffffffffffull;

float flush(float x, bool ftz) { return ftz && std::fpclassify(x) == FP_SUBNORMAL ? std::copysign(0.0f, x) : x; }
double flush(double x, bool ftz) { return ftz && std::fpclassify(x) == FP_SUBNORMAL ? std::copysign(0.0, x) : x; }

enum rounding { to_nearest, toward_zero, down, up };
rounding mode_of(const instruction& in)
{
    if (in.has(m_rz | m_rzi)) return toward_zero;
    if (in.has(m_rm | m_rmi)) return down;
    if (in.has(m_rp | m_rpi)) return up;
    return to_nearest;
}

// The result in a rounding mode: the directed forms of the stand-in's
// intrinsics, or the nearest (the plain operation, computed either way).
template <class F, class... A>
F rounded(rounding m, F (*rz)(A...), F (*rd)(A...), F (*ru)(A...), F nearest, A... args)
{
    switch (m) {
    case toward_zero: return rz(args...);
    case down: return rd(args...);
    case up: return ru(args...);
    default: return nearest;
    }
}

float add(float a, float b, rounding m) { return rounded(m, __fadd_rz, __fadd_rd, __fadd_ru, a + b, a, b); }
double add(double a, double b, rounding m) { return rounded(m, __dadd_rz, __dadd_rd, __dadd_ru, a + b, a, b); }
float mul(float a, float b, rounding m) { return rounded(m, __fmul_rz, __fmul_rd, __fmul_ru, a * b, a, b); }
double mul(double a, double b, rounding m) { return rounded(m, __dmul_rz, __dmul_rd, __dmul_ru, a * b, a, b); }
float div(float a, float b, rounding m) { return rounded(m, __fdiv_rz, __fdiv_rd, __fdiv_ru, a / b, a, b); }
double div(double a, double b, rounding m) { return rounded(m, __ddiv_rz, __ddiv_rd, __ddiv_ru, a / b, a, b); }
float fma(float a, float b, float c, rounding m)
{
    return rounded(m, __fmaf_rz, __fmaf_rd, __fmaf_ru, std::fma(a, b, c), a, b, c);
}
double fma(double a, double b, double c, rounding m)
{
    return rounded(m, __fma_rz, __fma_rd, __fma_ru, std::fma(a, b, c), a, b, c);
}
float sqrt_in(float a, rounding m) { return rounded(m, __fsqrt_rz, __fsqrt_rd, __fsqrt_ru, std::sqrt(a), a); }
double sqrt_in(double a, rounding m) { return rounded(m, __dsqrt_rz, __dsqrt_rd, __dsqrt_ru, std::sqrt(a), a); }

// A float result's bits: NaN canonical, subnormal flushed with ftz, clamped
// to [+0, 1] with sat (NaN to +0).
template <class F>
u64 result_bits(F x, const instruction& in)
{
    // To [+0, 1]: -0 becomes +0 too.
    if (in.has(m_sat)) x = std::isnan(x) ? F(0) : x <= F(0) ? F(0) : x > F(1) ? F(1) : x;
    if (std::isnan(x)) return sizeof(F) == 4 ? kNan32 : kNan64;
    return bits_of(flush(x, in.has(m_ftz)));
}

u64 global_timer()
{
    return u64(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
                   .count());
}

// The block's shared memory that a 32-bit shared-window address falls in:
// its __shared__ variables (the host thread's static TLS) or its dynamic
// shared memory.
void* widen_shared(u64 a)
{
    auto in_range = [a](std::uintptr_t begin, std::size_t size) -> void* {
        if (size == 0) return nullptr;
        for (std::uintptr_t high : {begin & ~std::uintptr_t(0xffffffff), (begin & ~std::uintptr_t(0xffffffff)) + (std::uintptr_t(1) << 32)}) {
            const std::uintptr_t p = high | std::uintptr_t(a);
            if (p - begin < size) return reinterpret_cast<void*>(p);
        }
        return nullptr;
    };
    if (const std::uintptr_t end = detail::static_tls_end())
        if (void* p = in_range(end - detail::static_tls_bytes, detail::static_tls_bytes)) return p;
    if (void* p = in_range(detail::dynamic_shared_begin, detail::dynamic_shared_bytes)) return p;
    return nullptr;
}
// As widen_shared, the address as it is when it falls in none of the block's.
void* widen_shared_or_keep(u64 a)
{
    void* p = widen_shared(a);
    return p ? p : reinterpret_cast<void*>(std::uintptr_t(a));
}

template <class I>
bool compare_integers(op_word w, I a, I b)
{
    switch (w) {
    case op_word::eq: return a == b;
    case op_word::ne: return a != b;
    case op_word::lt: case op_word::lo: return a < b;
    case op_word::le: case op_word::ls: return a <= b;
    case op_word::gt: case op_word::hi: return a > b;
    case op_word::ge: case op_word::hs: return a >= b;
    default: return false;
    }
}

[[noreturn]] void fail(int error, const char* what)
{
    if (!internal::in_device_code()) {
        std::fprintf(stderr, "daziduza2 cpu backend: %s\n", what);
        std::abort();
    }
    internal::fail_launch(error, what);
}

// What a lane brings to a matrix instruction of its warp (see matrix()).
struct warp_offer {
    const instruction* form;
    const u64* values;
    void* row;  // ldmatrix and stmatrix: the row this lane names
};

class machine {
public:
    machine(const program_code& p, u64* regs, const char* file, unsigned line)
        : p_(p), r_(regs), file_(file), line_(line)
    {
    }

    void run()
    {
        const std::size_t n = p_.code.size();
        for (std::size_t pc = 0; pc < n;) {
            const instruction& in = p_.code[pc++];
            if (in.guard >= 0 && (r_[in.guard] != 0) == in.guard_negated) continue;
            if (in.fast.kind != fast_form::none) {
                run_fast(in.fast);
                continue;
            }
            const s64 jump = execute(in, pc - 1);
            if (jump >= 0) pc = std::size_t(jump);
        }
    }

private:
    // The pre-read forms (fast_form): operands are registers or literals,
    // integer results are masked to the instruction's width as put masks them.
    [[gnu::always_inline]] void run_fast(const fast_form& f)
    {
        const u64 mask = f.wide ? ~u64(0) : 0xffffffffu;
        const int bits = f.wide ? 64 : 32;
        auto raw = [&](int k) { return f.src[k] >= 0 ? r_[f.src[k]] : f.literal[k]; };
        auto v = [&](int k) { return raw(k) & mask; };
        auto sv = [&](int k) { return sign_extend(v(k), bits); };
        u64 r = 0;
        switch (f.kind) {
        case fast_form::add: r = v(0) + v(1); break;
        case fast_form::sub: r = v(0) - v(1); break;
        case fast_form::mul_lo: r = v(0) * v(1); break;
        case fast_form::mad_lo: r = v(0) * v(1) + v(2); break;
        case fast_form::and_: r = v(0) & v(1); break;
        case fast_form::or_: r = v(0) | v(1); break;
        case fast_form::xor_: r = v(0) ^ v(1); break;
        case fast_form::shl: {
            const u64 n = raw(1) & 0xffffffffu;  // a u32 amount
            r = n >= u64(bits) ? 0 : v(0) << n;
            break;
        }
        case fast_form::shr: {
            const u64 n = raw(1) & 0xffffffffu;
            r = f.is_signed ? u64(sv(0) >> std::min<u64>(n, u64(bits - 1))) : n >= u64(bits) ? 0 : v(0) >> n;
            break;
        }
        case fast_form::mov: r = v(0); break;
        case fast_form::selp: r = r_[f.src[2]] != 0 ? v(0) : v(1); break;
        case fast_form::setp:
            r_[f.d] = f.is_signed ? compare_integers(f.compare, sv(0), sv(1)) : compare_integers(f.compare, v(0), v(1));
            return;
        case fast_form::fadd: case fast_form::fsub: case fast_form::fmul: case fast_form::ffma:
            r_[f.d] = f.wide ? float_fast<double>(f) : float_fast<float>(f);
            return;
        case fast_form::none: return;
        }
        r_[f.d] = r & mask;
    }
    // One rounding to nearest (this file is built without contraction), the
    // canonical NaN for a NaN result.
    template <class F>
    [[gnu::always_inline]] u64 float_fast(const fast_form& f) const
    {
        using bits_t = std::conditional_t<sizeof(F) == 4, std::uint32_t, u64>;
        auto v = [&](int k) { return bits_as<F>(bits_t(f.src[k] >= 0 ? r_[f.src[k]] : f.literal[k])); };
        F x;
        switch (f.kind) {
        case fast_form::fadd: x = v(0) + v(1); break;
        case fast_form::fsub: x = v(0) - v(1); break;
        case fast_form::fmul: x = v(0) * v(1); break;
        default: x = std::fma(v(0), v(1), v(2)); break;
        }
        return std::isnan(x) ? (sizeof(F) == 4 ? kNan32 : kNan64) : u64(bits_as<bits_t>(x));
    }

    // The message is formatted on the stack: the launch's failure jumps out
    // of this frame, past every destructor.
    [[noreturn]] void fault(int error, const instruction& in, const char* why) const
    {
        char what[512];
        std::snprintf(what, sizeof what, "%s:%u: inline PTX `%s`: %s", file_, line_, in.text.c_str(), why);
        fail(error, what);
    }
    [[noreturn]] void unsupported(const instruction& in, const char* what = "this form is not supported") const
    {
        fault(cudaErrorIllegalInstruction, in, what);
    }

    u64 special(const operand& o) const
    {
        auto component = [&](const dim3& d) -> u64 { return o.component == 0 ? d.x : o.component == 1 ? d.y : d.z; };
        const unsigned l = cooperative_groups::stand_in::lane_id();
        switch (special_register(o.index)) {
        case special_register::tid: return component(dim3(threadIdx.x, threadIdx.y, threadIdx.z));
        case special_register::ntid: return component(blockDim);
        case special_register::ctaid: return component(dim3(blockIdx.x, blockIdx.y, blockIdx.z));
        case special_register::nctaid: return component(gridDim);
        case special_register::laneid: return l;
        case special_register::warpid: return cooperative_groups::stand_in::block_rank() / 32u;
        case special_register::nwarpid: return kThreadsPerMultiprocessor / 32u;
        case special_register::smid: return 0;
        case special_register::nsmid: return u64(pool_size());
        case special_register::lanemask_eq: return 1u << l;
        case special_register::lanemask_le: return u64(std::uint32_t((2ull << l) - 1));
        case special_register::lanemask_lt: return (1u << l) - 1u;
        case special_register::lanemask_ge: return std::uint32_t(~((1u << l) - 1u));
        case special_register::lanemask_gt: return std::uint32_t(~((2ull << l) - 1));
        case special_register::clock: return std::uint32_t(clock64());
        case special_register::clock_hi: return std::uint32_t(u64(clock64()) >> 32);
        case special_register::clock64: return u64(clock64());
        case special_register::globaltimer: return global_timer();
        case special_register::globaltimer_lo: return std::uint32_t(global_timer());
        case special_register::globaltimer_hi: return std::uint32_t(global_timer() >> 32);
        case special_register::dynamic_smem_size: return detail::dynamic_shared_bytes;
        case special_register::cluster_ctarank: return __clusterRelativeBlockRank();
        case special_register::cluster_nctarank: return __clusterSizeInBlocks();
        case special_register::cluster_ctaid: return component(__clusterRelativeBlockIdx());
        case special_register::cluster_nctaid: return component(__clusterDim());
        case special_register::clusterid: return component(__clusterIdx());
        case special_register::nclusterid: return component(__clusterGridDimInClusters());
        case special_register::is_explicit_cluster: return __clusterDimIsSpecified();
        }
        return 0;
    }

    // An operand's bits as type t reads them (a register's low bits,
    // a literal converted to t).
    [[gnu::always_inline]] u64 get(const operand& o, type t) const
    {
        if (o.kind == operand::reg && t != type::pred) return r_[o.index] & mask_of(t);  // the usual case
        return get_other(o, t);
    }
    [[gnu::noinline]] u64 get_other(const operand& o, type t) const
    {
        u64 v = 0;
        switch (o.kind) {
        case operand::reg:
        case operand::pair:
            v = r_[o.index];
            if (t == type::pred) return (v != 0) != o.negate;
            break;
        case operand::special: v = special(o); break;
        case operand::integer:
            if (t == type::f32) return bits_of(float(o.value));
            if (t == type::f64) return bits_of(double(o.value));
            if (t == type::pred) return o.value != 0;
            v = u64(o.value);
            break;
        case operand::f32_bits:
            if (t == type::f64) return bits_of(double(f32_of(u64(o.value))));
            v = u64(o.value);
            break;
        case operand::f64_bits:
            if (t == type::f32) return bits_of(float(f64_of(u64(o.value))));
            v = u64(o.value);
            break;
        case operand::real:
            if (t == type::f32) return bits_of(float(o.real_value));
            if (t == type::f64) return bits_of(o.real_value);
            v = std::fabs(o.real_value) < 0x1p63 ? u64(s64(o.real_value)) : 0;
            break;
        default: break;
        }
        return v & mask_of(t);
    }
    s64 sget(const operand& o, type t) const { return sign_extend(get(o, t), type_bits(t)); }
    // Integer value: sign-extended for a signed type.
    s64 iget(const operand& o, type t) const { return is_signed(t) ? sget(o, t) : s64(get(o, t)); }
    float fget(const operand& o, const instruction& in) const { return flush(f32_of(get(o, type::f32)), in.has(m_ftz)); }
    double dget(const operand& o, const instruction& in) const { return flush(f64_of(get(o, type::f64)), in.has(m_ftz)); }

    void put(const operand& o, u64 v, type t, const instruction& in)
    {
        if (o.kind == operand::sink) return;
        if (o.kind != operand::reg && o.kind != operand::pair) fault(cudaErrorIllegalInstruction, in, "the destination must be a register");
        r_[o.index] = t == type::pred ? u64(v != 0) : v & mask_of(t);
    }

    // d|p: the value to d (as type t) and the predicate to p, where given.
    void put_pair(const operand& d, u64 value, type t, bool predicate, const instruction& in)
    {
        if (d.kind == operand::pair) {
            r_[d.index] = value & width_mask(type_bits(t));
            r_[d.second] = predicate;
        } else {
            put(d, value, t, in);
        }
    }

    void* address(const operand& o, const instruction& in, std::size_t size) const
    {
        return address_in(in.where, o, in, size);
    }
    void* address_in(space where, const operand& o, const instruction& in, std::size_t size) const
    {
        u64 a = u64(o.value);
        if (o.index >= 0) a += r_[o.index];
        const bool window = where == space::shared && a >> 32 == 0;
        void* p = window ? widen_shared(a) : reinterpret_cast<void*>(std::uintptr_t(a));
        // The block's own shared memory has the same 32-bit address in the
        // cluster's window as in its own; another block's has none here: a
        // cluster's blocks reach it through mapa's generic addresses.
        if (window && !p && in.has(m_cluster)) fault(cudaErrorIllegalInstruction, in, "32-bit shared::cluster addresses of other blocks are not supported: map with mapa.u64 and access through generic addresses");
        if (window && !p) p = reinterpret_cast<void*>(std::uintptr_t(a));
        if (size > 1 && reinterpret_cast<std::uintptr_t>(p) % size != 0) fault(cudaErrorMisalignedAddress, in, "misaligned address");
        return p;
    }

    s64 execute(const instruction& in, std::size_t index);
    void memory(const instruction& in);
    void atomic(const instruction& in);
    template <class U, class S>
    u64 integer_atomic(const instruction& in, void* p, u64 bits, u64 swap) const;
    void convert(const instruction& in);
    void halves(const instruction& in);
    void floating(const instruction& in);
    void compare(const instruction& in);
    void integer(const instruction& in);
    void warp(const instruction& in, std::size_t index);
    void matrix(const instruction& in);
    void meet(const instruction& in, warp_offer (&offers)[32], unsigned lane, const u64* values, void* row);
    void mma(const instruction& in, warp_offer (&offers)[32], unsigned lane);
    void mbarrier(const instruction& in);
    u64 mbarrier_update(const instruction& in, void* at, op_word what, u64 count, s64 bytes);
    void block(const instruction& in);
    void named_barrier(const instruction& in, unsigned id, unsigned count, int predicate);

    const program_code& p_;
    u64* r_;
    const char* file_;
    unsigned line_;
    bool carry_ = false;  // CC.CF of the extended-precision instructions
};

s64 machine::execute(const instruction& in, std::size_t index)
{
    const type t = in.types[0];
    switch (in.op) {
    case opcode::bra: return in.ops[0].value;
    case opcode::mov: {
        const operand& d = in.ops[0];
        const operand& a = in.ops[1];
        if (a.kind == operand::vector) {  // pack {lo, ..., hi}
            const int part = type_bits(t) / int(a.elements.size());
            u64 v = 0;
            for (std::size_t k = 0; k < a.elements.size(); ++k)
                if (a.elements[k] >= 0) v |= (r_[a.elements[k]] & width_mask(part)) << (part * int(k));
            put(d, v, t, in);
        } else if (d.kind == operand::vector) {  // unpack
            const int part = type_bits(t) / int(d.elements.size());
            const u64 v = get(a, t);
            for (std::size_t k = 0; k < d.elements.size(); ++k)
                if (d.elements[k] >= 0) r_[d.elements[k]] = (v >> (part * int(k))) & width_mask(part);
        } else if (a.kind == operand::label) {
            unsupported(in, "mov of a label or variable address is not supported");
        } else {
            put(d, get(a, t), t, in);
        }
        return -1;
    }
    case opcode::ld: case opcode::ldu: case opcode::st: case opcode::prefetch: case opcode::cp_async:
        memory(in);
        return -1;
    case opcode::cvta: {
        const u64 a = get(in.ops[1], t);
        u64 v = a;
        if (in.where == space::shared) {
            v = in.has(m_to) ? (a & 0xffffffffu) : (a >> 32 == 0 ? u64(reinterpret_cast<std::uintptr_t>(widen_shared_or_keep(a))) : a);
        }
        put(in.ops[0], v, t, in);
        return -1;
    }
    case opcode::isspacep: {
        const void* p = reinterpret_cast<const void*>(std::uintptr_t(get(in.ops[1], type::u64)));
        bool r = false;
        switch (in.where) {
        case space::shared: r = __isShared(p); break;
        case space::global: r = __isGlobal(p); break;
        case space::local: r = __isLocal(p); break;
        case space::constant: r = __isConstant(p); break;
        default: unsupported(in);
        }
        put(in.ops[0], r, type::pred, in);
        return -1;
    }
    case opcode::atom: case opcode::red: atomic(in); return -1;
    case opcode::mapa: case opcode::getctarank: {
        // Generic addresses only (a 32-bit window cannot name another block's).
        if (in.where == space::shared || t != type::u64)
            unsupported(in, "mapa and getctarank take generic addresses here (.u64, no .shared::cluster)");
        void* p = reinterpret_cast<void*>(std::uintptr_t(get(in.ops[1], type::u64)));
        if (in.op == opcode::getctarank) put(in.ops[0], __cluster_query_shared_rank(p), type::u32, in);
        else put(in.ops[0], u64(reinterpret_cast<std::uintptr_t>(__cluster_map_shared_rank(p, unsigned(get(in.ops[2], type::u32))))), t, in);
        return -1;
    }
    case opcode::cvt: convert(in); return -1;
    case opcode::setp: case opcode::set: case opcode::selp: case opcode::slct: case opcode::testp:
        compare(in);
        return -1;
    case opcode::shfl: case opcode::vote: case opcode::match: case opcode::redux: case opcode::activemask:
    case opcode::elect:
        warp(in, index);
        return -1;
    case opcode::bar: case opcode::barrier: case opcode::membar: case opcode::fence: block(in); return -1;
    case opcode::mma: case opcode::ldmatrix: case opcode::stmatrix: case opcode::movmatrix: matrix(in); return -1;
    case opcode::mbarrier: mbarrier(in); return -1;
    // Cache policies mean nothing to the host's caches: a policy is 0, and
    // priorities and discards leave memory as it is (a discarded line's
    // contents are undefined on a GPU).
    case opcode::createpolicy: put(in.ops[0], 0, type::b64, in); return -1;
    case opcode::applypriority: case opcode::discard: return -1;
    // A warp's register budget (warp-specialised kernels move registers
    // between producer and consumer warps): the host has none to move.
    case opcode::setmaxnreg: return -1;
    case opcode::nanosleep: __nanosleep(unsigned(get(in.ops[0], type::u32))); return -1;
    case opcode::trap: detail::trap();
    case opcode::griddepcontrol: case opcode::pmevent: return -1;
    default: break;
    }
    if (t == type::f16 || t == type::bf16 || t == type::f16x2 || t == type::bf16x2) {
        halves(in);
        return -1;
    }
    if (is_float(t) || (in.op == opcode::copysign)) {
        floating(in);
        return -1;
    }
    integer(in);
    return -1;
}

void machine::memory(const instruction& in)
{
    if (in.op == opcode::prefetch) return;
    if (in.op == opcode::cp_async) {
        if (in.has(m_commit_group | m_wait_group | m_wait_all)) return;  // the copy was made at once
        if (in.has(m_mbarrier) && !in.has(m_bulk)) {
            // The arrival that follows this thread's copies, all made: with
            // .noinc it is one of the phase's arrivals, without it the
            // pending count it first adds is taken again.
            if (in.has(m_noinc)) mbarrier_update(in, address_in(space::shared, in.ops[0], in, 8), op_word::arrive, 1, 0);
            return;
        }
        if (in.has(m_bulk)) {
            const std::size_t size = std::size_t(get(in.ops[2], type::u32));
            if (size % 16 != 0) fault(cudaErrorMisalignedAddress, in, "a bulk copy's size is a multiple of 16 bytes");
            const space to = in.has(m_to_global) ? space::global : space::shared;
            void* d = address_in(to, in.ops[0], in, 16);
            const void* from = address_in(to == space::global ? space::shared : space::global, in.ops[1], in, 16);
            if (size) std::memcpy(d, from, size);
            // Its bytes count toward the barrier's transactions once they are there.
            if (in.has(m_mbarrier)) mbarrier_update(in, address_in(space::shared, in.ops[3], in, 8), op_word::complete_tx, 0, s64(size));
            return;
        }
        const std::size_t size = std::size_t(get(in.ops[2], type::u32));
        if (size != 4 && size != 8 && size != 16) unsupported(in, "cp.async copies 4, 8 or 16 bytes");
        std::size_t from_source = size;
        if (in.ops.size() >= 4) {
            const operand& o = in.ops[3];
            const bool predicate = o.kind == operand::reg && p_.register_types[o.index] == type::pred;
            from_source = predicate ? (get(o, type::pred) ? 0 : size) : std::size_t(get(o, type::u32));
        }
        auto* d = static_cast<unsigned char*>(address_in(space::shared, in.ops[0], in, size));
        const auto* s = static_cast<const unsigned char*>(address_in(space::global, in.ops[1], in, size));
        unsigned char buffer[16] = {};
        std::memcpy(buffer, s, std::min(from_source, size));
        std::memcpy(d, buffer, size);
        return;
    }
    const type t = in.types[0];
    const int bits = type_bits(t);
    if (bits > 64 || bits < 8) unsupported(in);
    const std::size_t element = std::size_t(bits / 8), count = in.vector;
    const bool load = in.op != opcode::st;
    const operand& where = in.ops[load ? 1 : 0];
    const operand& value = in.ops[load ? 0 : 1];
    auto* p = static_cast<unsigned char*>(address(where, in, element * count));
    const bool ordered = in.has(m_volatile | m_relaxed | m_acquire | m_release);
    const int order = in.has(m_acquire) ? __ATOMIC_ACQUIRE : in.has(m_release) ? __ATOMIC_RELEASE : __ATOMIC_RELAXED;
    for (std::size_t k = 0; k < count; ++k) {
        unsigned char* at = p + k * element;
        std::int32_t reg;
        if (count == 1) reg = value.kind == operand::vector ? value.elements[0] : -2;
        else if (value.kind == operand::vector && value.elements.size() == count) reg = value.elements[k];
        else unsupported(in, "a vector access takes a vector of as many registers");
        if (load) {
            u64 v = 0;
            if (ordered) {
                switch (element) {
                case 1: v = __atomic_load_n(at, order); break;
                case 2: v = __atomic_load_n(reinterpret_cast<std::uint16_t*>(at), order); break;
                case 4: v = __atomic_load_n(reinterpret_cast<std::uint32_t*>(at), order); break;
                default: v = __atomic_load_n(reinterpret_cast<std::uint64_t*>(at), order); break;
                }
            } else {
                std::memcpy(&v, at, element);
            }
            if (is_signed(t)) v = u64(sign_extend(v, bits));
            if (reg == -2) put(value, v, type::b64, in);
            else if (reg >= 0) r_[reg] = v;
        } else {
            const u64 v = reg == -2 ? get(value, t) : reg >= 0 ? r_[reg] : 0;
            if (ordered) {
                switch (element) {
                case 1: __atomic_store_n(at, std::uint8_t(v), order); break;
                case 2: __atomic_store_n(reinterpret_cast<std::uint16_t*>(at), std::uint16_t(v), order); break;
                case 4: __atomic_store_n(reinterpret_cast<std::uint32_t*>(at), std::uint32_t(v), order); break;
                default: __atomic_store_n(reinterpret_cast<std::uint64_t*>(at), v, order); break;
                }
            } else {
                std::memcpy(at, &v, element);
            }
        }
    }
}

// An integer atom or red of unsigned type U (S its signed twin) through the
// stand-in's atomics, which know shared memory from global; the old value.
template <class U, class S>
u64 machine::integer_atomic(const instruction& in, void* p, u64 bits, u64 swap) const
{
    auto* q = static_cast<U*>(p);
    const U v = U(bits);
    const bool sign = is_signed(in.types[0]);
    switch (in.word) {
    case op_word::add: return atomicAdd(q, v);
    case op_word::min: return sign ? U(atomicMin(reinterpret_cast<S*>(q), S(v))) : atomicMin(q, v);
    case op_word::max: return sign ? U(atomicMax(reinterpret_cast<S*>(q), S(v))) : atomicMax(q, v);
    case op_word::exch: return atomicExch(q, v);
    case op_word::and_: return atomicAnd(q, v);
    case op_word::or_: return atomicOr(q, v);
    case op_word::xor_: return atomicXor(q, v);
    case op_word::cas:
        if (in.op != opcode::atom) break;
        return atomicCAS(q, v, U(swap));
    case op_word::inc: case op_word::dec:
        if constexpr (sizeof(U) == 4) return in.word == op_word::inc ? atomicInc(q, v) : atomicDec(q, v);
        break;
    default: break;
    }
    unsupported(in);
}

void machine::atomic(const instruction& in)
{
    const type t = in.types[0];
    const bool has_result = in.op == opcode::atom;
    const operand& where = in.ops[has_result ? 1 : 0];
    const operand& b = in.ops[has_result ? 2 : 1];
    const int bits = type_bits(t);
    if (bits != 32 && bits != 64) unsupported(in, "atomics on 32- and 64-bit values only");
    void* p = address(where, in, std::size_t(bits / 8));
    if (in.has(m_release | m_acq_rel)) __threadfence();
    u64 old = 0;
    const op_word w = in.word;
    if (t == type::f32 || t == type::f64) {
        if (w == op_word::add) {
            old = t == type::f32 ? bits_of(atomicAdd(static_cast<float*>(p), f32_of(get(b, t))))
                                 : bits_of(atomicAdd(static_cast<double*>(p), f64_of(get(b, t))));
        } else if (w == op_word::exch && t == type::f32) {
            old = bits_of(atomicExch(static_cast<float*>(p), f32_of(get(b, t))));
        } else {
            unsupported(in, "float atomics: add (and exch of f32)");
        }
    } else if (bits == 32) {
        old = integer_atomic<unsigned int, int>(in, p, get(b, t), has_result ? get(in.ops[3], t) : 0);
    } else {
        old = integer_atomic<unsigned long long, long long>(in, p, get(b, t), has_result ? get(in.ops[3], t) : 0);
    }
    if (in.has(m_acquire | m_acq_rel)) __threadfence();
    if (has_result) put(in.ops[0], old, t, in);
}

// x rounded to an integral value in mode m (to nearest: ties to even).
double integral(double x, rounding m)
{
    switch (m) {
    case toward_zero: return std::trunc(x);
    case down: return std::floor(x);
    case up: return std::ceil(x);
    default: return std::nearbyint(x);
    }
}

// Float to integer: rounded in the instruction's mode (toward zero by
// default), clamped to the destination's range, NaN to 0.
u64 float_to_integer(double x, type d, rounding m)
{
    const int bits = type_bits(d);
    if (std::isnan(x)) return 0;
    x = integral(x, m);
    if (is_signed(d)) {
        const double hi = std::ldexp(1.0, bits - 1);
        if (x >= hi) return width_mask(bits - 1);
        if (x < -hi) return u64(1) << (bits - 1) & width_mask(bits);
        return u64(s64(x)) & width_mask(bits);
    }
    if (x <= 0) return 0;
    if (x >= std::ldexp(1.0, bits)) return width_mask(bits);
    return u64(x);
}

void machine::convert(const instruction& in)
{
    const type d = in.types[0], s = in.types[1];
    if (s == type::none) unsupported(in, "cvt names its destination and source types");
    const rounding m = mode_of(in);
    const bool to_integral = in.has(m_rni | m_rzi | m_rmi | m_rpi);
    const bool ftz = in.has(m_ftz);
    // The stand-in's conversions, which round once in each mode (from a
    // double, to nearest only).
    const auto mode = detail::rounding(int(m));
    auto half_from = [&](double x, bool single) -> u64 {
        if (!single && m != to_nearest) unsupported(in, "conversions from f64 to f16 and bf16 round to nearest only");
        if (std::isnan(x)) return 0x7fff;  // the canonical NaN, as of every float result
        if (d == type::f16)
            return single ? bits_of(detail::reduced::from_float_in<__half>(float(x), mode)) : bits_of(__double2half(x));
        return single ? bits_of(detail::reduced::from_float_in<__nv_bfloat16>(float(x), mode)) : bits_of(__double2bfloat16(x));
    };
    // The 8-bit floats in pairs: cvt.rn.satfinite{.relu}.e4m3x2.f32 d, hi, lo
    // (finite values past the range to the largest, NaN to NaN), and
    // cvt.rn{.relu}.f16x2.e4m3x2 d, a (exact).
    const bool to_fp8 = d == type::e4m3x2 || d == type::e5m2x2, from_fp8 = s == type::e4m3x2 || s == type::e5m2x2;
    if (to_fp8 || from_fp8) {
        const __nv_fp8_interpretation_t kind = (to_fp8 ? d : s) == type::e4m3x2 ? __NV_E4M3 : __NV_E5M2;
        const bool relu = in.has(m_relu);
        if (to_fp8 && s == type::f32 && in.ops.size() == 3 && in.has(m_satfinite) && m == to_nearest) {
            auto part = [&](const operand& o) -> u64 {
                float x = f32_of(get(o, type::f32));
                if (relu && std::signbit(x) && !std::isnan(x)) x = 0.0f;
                return __nv_cvt_float_to_fp8(x, __NV_SATFINITE, kind);
            };
            put(in.ops[0], part(in.ops[1]) << 8 | part(in.ops[2]), type::b16, in);
            return;
        }
        if (from_fp8 && d == type::f16x2 && in.ops.size() == 2 && m == to_nearest) {
            const __half2_raw h = __nv_cvt_fp8x2_to_halfraw2(__nv_fp8x2_storage_t(get(in.ops[1], type::b16)), kind);
            auto lane = [&](u64 bits) { return relu && (bits & 0x8000) && (bits & 0x7fff) <= 0x7c00 ? u64(0) : bits; };
            put(in.ops[0], lane(h.y) << 16 | lane(h.x), type::b32, in);
            return;
        }
        unsupported(in, "8-bit floats convert from two f32 (.rn.satfinite) and to f16x2 (.rn)");
    }
    if (d == type::f16x2 || d == type::bf16x2) {  // cvt.rn.f16x2.f32 d, hi, lo
        if (s != type::f32 || in.ops.size() != 3) unsupported(in);
        const type lane = d == type::f16x2 ? type::f16 : type::bf16;
        auto part = [&](const operand& o) -> u64 {
            float x = f32_of(get(o, type::f32));
            if (m != to_nearest) unsupported(in, "conversions to f16 and bf16 round to nearest only");
            if (std::isnan(x)) return 0x7fff;  // the canonical NaN
            if (in.has(m_relu) && std::signbit(x)) x = 0.0f;  // negative (and -0) to +0
            return lane == type::f16 ? u64(__half_as_ushort(__float2half_rn(x))) : u64(__bfloat16_as_ushort(__float2bfloat16_rn(x)));
        };
        put(in.ops[0], part(in.ops[1]) << 16 | part(in.ops[2]), type::b32, in);
        return;
    }
    if (in.ops.size() != 2) unsupported(in);
    const operand& a = in.ops[1];
    if (d == type::tf32) {  // to nearest, ties away, 10 fraction bits
        if (!in.has(m_rna) || s != type::f32) unsupported(in, "cvt.rna.tf32.f32 only");
        const std::uint32_t x = std::uint32_t(get(a, type::f32));
        const bool special = (x & 0x7f800000u) == 0x7f800000u;
        put(in.ops[0], special ? x : ((x + 0x1000u) & 0xffffe000u), type::b32, in);
        return;
    }
    if (is_float(s)) {
        double x;
        const bool single = s == type::f32;
        if (s == type::f16) x = __half2float(__ushort_as_half(std::uint16_t(get(a, s))));
        else if (s == type::bf16) x = __bfloat162float(__ushort_as_bfloat16(std::uint16_t(get(a, s))));
        else if (single) x = f32_of(get(a, s));
        else x = f64_of(get(a, s));
        if (single) x = flush(float(x), ftz);
        if (!is_float(d)) {
            put(in.ops[0], float_to_integer(x, d, to_integral || in.has(m_rn | m_rz | m_rm | m_rp) ? m : toward_zero), d, in);
            return;
        }
        if (d == type::f16 || d == type::bf16) {
            put(in.ops[0], half_from(x, s != type::f64), d, in);
            return;
        }
        if (to_integral) x = integral(x, m);
        if (d == type::f32) {
            float f;
            if (s == type::f64 && !to_integral) {
                f = rounded(m, __double2float_rz, __double2float_rd, __double2float_ru, float(x), x);
            } else {
                f = float(x);
            }
            put(in.ops[0], result_bits(f, in), d, in);
        } else {
            put(in.ops[0], result_bits(x, in), d, in);
        }
        return;
    }
    // From an integer.
    const s64 v = iget(a, s);
    const bool from_signed = is_signed(s);
    if (d == type::f32) {
        const float f = from_signed ? rounded(m, __ll2float_rz, __ll2float_rd, __ll2float_ru, float(v), (long long)v)
                                    : rounded(m, __ull2float_rz, __ull2float_rd, __ull2float_ru, float(u64(v)),
                                              (unsigned long long)v);
        put(in.ops[0], result_bits(f, in), d, in);
        return;
    }
    if (d == type::f64) {
        const double f = from_signed ? rounded(m, __ll2double_rz, __ll2double_rd, __ll2double_ru, double(v), (long long)v)
                                     : rounded(m, __ull2double_rz, __ull2double_rd, __ull2double_ru, double(u64(v)),
                                               (unsigned long long)v);
        put(in.ops[0], result_bits(f, in), d, in);
        return;
    }
    if (d == type::f16) {
        put(in.ops[0], from_signed ? bits_of(detail::reduced::from_integer_in<__half>((long long)v, mode))
                                   : bits_of(detail::reduced::from_integer_in<__half>((unsigned long long)v, mode)),
            d, in);
        return;
    }
    if (d == type::bf16) {
        put(in.ops[0], from_signed ? bits_of(detail::reduced::from_integer_in<__nv_bfloat16>((long long)v, mode))
                                   : bits_of(detail::reduced::from_integer_in<__nv_bfloat16>((unsigned long long)v, mode)),
            d, in);
        return;
    }
    if (is_float(d)) unsupported(in, "conversions from integers to tf32 are not supported");
    const int bits = type_bits(d);
    u64 r = u64(v);
    if (in.has(m_sat)) {
        if (is_signed(d)) {
            const s64 hi = s64(width_mask(bits - 1)), lo = -hi - 1;
            if (from_signed) r = u64(v < lo ? lo : v > hi ? hi : v);
            else r = u64(v) > u64(hi) ? u64(hi) : u64(v);
        } else {
            if (from_signed && v < 0) r = 0;
            else if (u64(v) > width_mask(bits)) r = width_mask(bits);
        }
    }
    put(in.ops[0], r, d, in);
}

void machine::floating(const instruction& in)
{
    const type t = in.types[0];
    const rounding m = mode_of(in);
    const bool approx = in.has(m_approx | m_full);
    if (t != type::f32 && t != type::f64) unsupported(in, "arithmetic on f16 and bf16 is not supported");
    auto run = [&](auto zero) {
        using F = decltype(zero);
        auto arg = [&](std::size_t k) -> F {
            if constexpr (sizeof(F) == 4) return fget(in.ops[k], in);
            else return dget(in.ops[k], in);
        };
        const F a = arg(1);
        F r = 0;
        switch (in.op) {
        case opcode::add: r = add(a, arg(2), m); break;
        case opcode::sub: r = add(a, F(-arg(2)), m); break;
        case opcode::mul: r = mul(a, arg(2), m); break;
        case opcode::div: r = approx ? a / arg(2) : div(a, arg(2), m); break;
        case opcode::fma: case opcode::mad: r = fma(a, arg(2), arg(3), m); break;
        case opcode::rcp: r = approx ? F(1) / a : div(F(1), a, m); break;
        case opcode::sqrt: r = approx ? std::sqrt(a) : sqrt_in(a, m); break;
        case opcode::rsqrt:
            if constexpr (sizeof(F) == 4) r = __frsqrt_rn(a);
            else r = F(1) / std::sqrt(a);
            break;
        case opcode::ex2: r = F(std::exp2(double(a))); break;
        case opcode::lg2: r = F(std::log2(double(a))); break;
        case opcode::sin: r = F(std::sin(double(a))); break;
        case opcode::cos: r = F(std::cos(double(a))); break;
        case opcode::tanh: r = F(std::tanh(double(a))); break;
        case opcode::abs: put(in.ops[0], bits_of(std::fabs(a)), t, in); return;
        case opcode::neg: put(in.ops[0], bits_of(F(-a)), t, in); return;
        case opcode::copysign: put(in.ops[0], bits_of(std::copysign(arg(2), a)), t, in); return;
        case opcode::min: case opcode::max: {
            const F b = arg(2);
            const bool is_min = in.op == opcode::min;
            if (std::isnan(a) || std::isnan(b)) {
                if (in.has(m_nan) || (std::isnan(a) && std::isnan(b))) r = std::numeric_limits<F>::quiet_NaN();
                else r = std::isnan(a) ? b : a;
            } else if (a == 0 && b == 0) {
                const bool na = std::signbit(a), nb = std::signbit(b);
                r = (is_min ? (na || nb) : (na && nb)) ? F(-0.0) : F(0.0);
            } else {
                r = is_min ? (a < b ? a : b) : (a > b ? a : b);
            }
            if (in.has(m_relu) && !(r > 0)) r = std::isnan(r) ? r : F(0);
            break;
        }
        default: unsupported(in, "not a floating-point instruction");
        }
        put(in.ops[0], result_bits(r, in), t, in);
    };
    if (t == type::f32) run(0.0f);
    else run(0.0);
}


// One 16-bit lane of add, sub, mul, fma, neg, abs, min or max: each rounds
// once to nearest (the stand-in's __hadd, __hfma, ...), NaN results are the
// canonical 0x7fff, .ftz flushes subnormal inputs and results, .sat clamps
// to [0, 1] (NaN to 0), .relu to 0 from below.
template <class H>
u64 half_lane(const instruction& in, u64 a, u64 b, u64 c)
{
    const H zero = half_of(H{}, 0);
    auto flushed = [&](u64 x) {
        x &= 0xffff;
        const bool subnormal = (x & exponent_field(zero)) == 0 && (x & 0x7fff) != 0;
        return in.has(m_ftz) && subnormal ? x & 0x8000 : x;
    };
    a = flushed(a), b = flushed(b), c = flushed(c);
    const H x = half_of(zero, a), y = half_of(zero, b), z = half_of(zero, c);
    const float fx = float(x), fy = float(y);
    u64 r;
    switch (in.op) {
    case opcode::add: r = bits_of(__hadd(x, y)); break;
    case opcode::sub: r = bits_of(__hsub(x, y)); break;
    case opcode::mul: r = bits_of(__hmul(x, y)); break;
    case opcode::fma: r = bits_of(__hfma(x, y, z)); break;
    // The approximate functions: the value rounded once to nearest.
    case opcode::ex2: r = bits_of(H(std::exp2(double(fx)))); break;
    case opcode::tanh: r = bits_of(H(std::tanh(double(fx)))); break;
    case opcode::neg: return a ^ 0x8000;
    case opcode::abs: return a & 0x7fff;
    case opcode::min: case opcode::max: {
        if (std::isnan(fx) || std::isnan(fy)) {
            if (in.has(m_nan) || (std::isnan(fx) && std::isnan(fy))) return 0x7fff;
            return std::isnan(fx) ? b : a;
        }
        const bool is_min = in.op == opcode::min;
        if (fx == 0 && fy == 0) r = (is_min ? ((a | b) & 0x8000) : (a & b & 0x8000));
        else r = (is_min ? fx < fy : fx > fy) ? a : b;
        break;
    }
    default: return ~u64(0);
    }
    const float f = float(half_of(zero, r));
    if (std::isnan(f)) return in.has(m_sat) ? 0 : 0x7fff;
    if (in.has(m_sat)) r = f <= 0 ? 0 : f >= 1 ? bits_of(H(1.0f)) : r;
    if (in.has(m_relu) && (r & 0x8000)) r = 0;
    return flushed(r);
}

bool compare_values(op_word w, double a, double b)
{
    const bool unordered = std::isnan(a) || std::isnan(b);
    switch (w) {
    case op_word::eq: return !unordered && a == b;
    case op_word::ne: return !unordered && a != b;
    case op_word::lt: case op_word::lo: return !unordered && a < b;
    case op_word::le: case op_word::ls: return !unordered && a <= b;
    case op_word::gt: case op_word::hi: return !unordered && a > b;
    case op_word::ge: case op_word::hs: return !unordered && a >= b;
    case op_word::equ: return unordered || a == b;
    case op_word::neu: return unordered || a != b;
    case op_word::ltu: return unordered || a < b;
    case op_word::leu: return unordered || a <= b;
    case op_word::gtu: return unordered || a > b;
    case op_word::geu: return unordered || a >= b;
    case op_word::num: return !unordered;
    case op_word::nan: return unordered;
    default: return false;
    }
}

void machine::compare(const instruction& in)
{
    const type t = in.op == opcode::set || in.op == opcode::slct ? in.types[1] : in.types[0];
    if (in.op == opcode::selp) {
        put(in.ops[0], get(in.ops[3], type::pred) ? get(in.ops[1], t) : get(in.ops[2], t), t, in);
        return;
    }
    if (in.op == opcode::slct) {
        const type d = in.types[0];
        const bool pick = t == type::f32 ? fget(in.ops[3], in) >= 0.0f : sget(in.ops[3], type::s32) >= 0;
        put(in.ops[0], pick ? get(in.ops[1], d) : get(in.ops[2], d), d, in);
        return;
    }
    if (in.op == opcode::testp) {
        const double x = t == type::f32 ? double(f32_of(get(in.ops[1], t))) : f64_of(get(in.ops[1], t));
        const int c = t == type::f32 ? std::fpclassify(f32_of(get(in.ops[1], t))) : std::fpclassify(x);
        bool r = false;
        switch (in.word) {
        case op_word::finite: r = std::isfinite(x); break;
        case op_word::infinite: r = std::isinf(x); break;
        case op_word::number: r = !std::isnan(x); break;
        case op_word::notanumber: r = std::isnan(x); break;
        case op_word::normal: r = c == FP_NORMAL; break;
        case op_word::subnormal: r = c == FP_SUBNORMAL; break;
        default: unsupported(in);
        }
        put(in.ops[0], r, type::pred, in);
        return;
    }
    bool r;
    if (t == type::f32) r = compare_values(in.word, fget(in.ops[1], in), fget(in.ops[2], in));
    else if (t == type::f64) r = compare_values(in.word, dget(in.ops[1], in), dget(in.ops[2], in));
    else if (is_float(t) || t == type::f16x2 || t == type::bf16x2) {
        // Each 16-bit lane compared exactly in float; a pair's p|q take the
        // low lane's and the high lane's.
        if (in.op != opcode::setp || in.word2 != op_word::none) unsupported(in, "f16 and bf16 compare with a plain setp only");
        const bool brain = t == type::bf16 || t == type::bf16x2;
        auto lane_value = [&](const operand& o, int lane) {
            const u64 x = (get(o, type::b32) >> (16 * lane)) & 0xffff;
            const bool subnormal = (x & (brain ? 0x7f80 : 0x7c00)) == 0 && (x & 0x7fff) != 0;
            const u64 v = in.has(m_ftz) && subnormal ? x & 0x8000 : x;
            return brain ? double(float(half_of(__nv_bfloat16{}, v))) : double(float(half_of(__half{}, v)));
        };
        const bool low = compare_values(in.word, lane_value(in.ops[1], 0), lane_value(in.ops[2], 0));
        if (t == type::f16x2 || t == type::bf16x2) {
            if (in.ops[0].kind != operand::pair) unsupported(in, "setp of a pair of lanes writes p|q");
            put_pair(in.ops[0], low, type::pred, compare_values(in.word, lane_value(in.ops[1], 1), lane_value(in.ops[2], 1)), in);
        } else {
            put(in.ops[0], low, type::pred, in);
        }
        return;
    }
    else if (is_signed(t)) r = compare_integers(in.word, sget(in.ops[1], t), sget(in.ops[2], t));
    else r = compare_integers(in.word, get(in.ops[1], t), get(in.ops[2], t));
    bool other = !r;
    if (in.word2 != op_word::none) {
        const bool c = get(in.ops[3], type::pred) != 0;
        auto combine = [&](bool x) {
            return in.word2 == op_word::and_ ? x && c : in.word2 == op_word::or_ ? x || c : x != c;
        };
        r = combine(r);
        other = combine(other);
    }
    if (in.op == opcode::setp) {
        put_pair(in.ops[0], r, type::pred, other, in);
        return;
    }
    const type d = in.types[0];  // set
    if (d == type::f32) put(in.ops[0], r ? bits_of(1.0f) : 0, d, in);
    else put(in.ops[0], r ? width_mask(type_bits(d)) : 0, d, in);
}

void machine::halves(const instruction& in)
{
    const type t = in.types[0];
    const bool brain = t == type::bf16 || t == type::bf16x2;
    const int lanes = t == type::f16x2 || t == type::bf16x2 ? 2 : 1;
    const bool function = in.op == opcode::ex2 || in.op == opcode::tanh;
    if (in.has(m_rz | m_rm | m_rp) || in.has(m_approx) != function)
        unsupported(in, "f16 and bf16 arithmetic rounds to nearest only (and ex2 and tanh are .approx)");
    const std::size_t n = in.ops.size();
    u64 r = 0;
    for (int lane = 0; lane < lanes; ++lane) {
        auto word = [&](std::size_t k) { return k < n ? get(in.ops[k], type::b32) >> (16 * lane) : 0; };
        const u64 v = brain ? half_lane<__nv_bfloat16>(in, word(1), word(2), word(3))
                            : half_lane<__half>(in, word(1), word(2), word(3));
        if (v == ~u64(0)) unsupported(in, "this f16 or bf16 instruction is not supported");
        r |= v << (16 * lane);
    }
    put(in.ops[0], r, lanes == 2 ? type::b32 : type::b16, in);
}

void machine::integer(const instruction& in)
{
    const type t = in.types[0];
    const int bits = type_bits(t);
    const bool sign = is_signed(t);
    if (bits == 0 || bits > 64) unsupported(in);
    const u64 mask = width_mask(bits);
    auto a = [&](std::size_t k) __attribute__((always_inline)) { return get(in.ops[k], t); };
    auto sa = [&](std::size_t k) __attribute__((always_inline)) { return sget(in.ops[k], t); };
    const operand& d = in.ops[0];
    auto product_high = [&](u64 x, u64 y) -> u64 {
        if (sign) return u64((__int128(sign_extend(x, bits)) * sign_extend(y, bits)) >> bits);
        return u64((unsigned __int128)(x) * y >> bits);
    };
    auto product_wide = [&](u64 x, u64 y) -> u64 {
        return sign ? u64(sign_extend(x, bits) * sign_extend(y, bits)) : x * y;
    };
    switch (in.op) {
    case opcode::add: case opcode::sub: case opcode::addc: case opcode::subc: {
        if (t == type::pred) unsupported(in);
        const bool subtract = in.op == opcode::sub || in.op == opcode::subc;
        const bool with_carry = in.op == opcode::addc || in.op == opcode::subc;
        const u64 x = a(1), y = a(2), c = with_carry && carry_ ? 1 : 0;
        u64 r;
        if (in.has(m_sat)) {
            const s64 lo = -s64(width_mask(bits - 1)) - 1, hi = s64(width_mask(bits - 1));
            const __int128 exact = subtract ? __int128(sa(1)) - sa(2) : __int128(sa(1)) + sa(2);
            r = u64(exact < lo ? lo : exact > hi ? hi : s64(exact));
        } else {
            const unsigned __int128 wide = subtract ? (unsigned __int128)x - y - c : (unsigned __int128)x + y + c;
            r = u64(wide);
            if (in.has(m_cc)) carry_ = subtract ? (unsigned __int128)y + c > x : ((wide >> bits) & 1) != 0;
        }
        put(d, r, t, in);
        return;
    }
    case opcode::mul: {
        if (in.has(m_wide)) {
            if (bits > 32) unsupported(in, "mul.wide takes 16- and 32-bit operands");
            put(d, product_wide(a(1), a(2)), type::b64, in);
        } else if (in.has(m_hi)) {
            put(d, product_high(a(1), a(2)), t, in);
        } else {
            put(d, a(1) * a(2), t, in);
        }
        return;
    }
    case opcode::mad: case opcode::madc: {
        const u64 c = in.op == opcode::madc && carry_ ? 1 : 0;
        if (in.has(m_wide)) {
            if (bits > 32) unsupported(in, "mad.wide takes 16- and 32-bit operands");
            const int wide_bits = 2 * bits;
            const u64 p = product_wide(a(1), a(2));
            const u64 addend = get(in.ops[3], sign ? (wide_bits == 64 ? type::s64 : type::s32) : (wide_bits == 64 ? type::u64 : type::u32));
            const unsigned __int128 sum = (unsigned __int128)(p & width_mask(wide_bits)) + (addend & width_mask(wide_bits)) + c;
            if (in.has(m_cc)) carry_ = ((sum >> wide_bits) & 1) != 0;
            put(d, u64(sum), wide_bits == 64 ? type::b64 : type::b32, in);
            return;
        }
        const u64 p = in.has(m_hi) ? product_high(a(1), a(2)) : a(1) * a(2);
        if (in.has(m_sat)) {
            if (!(in.has(m_hi) && t == type::s32)) unsupported(in);
            const s64 exact = sign_extend(p, 32) + sa(3);
            put(d, u64(exact < INT32_MIN ? INT32_MIN : exact > INT32_MAX ? INT32_MAX : exact), t, in);
            return;
        }
        const unsigned __int128 sum = (unsigned __int128)(p & mask) + a(3) + c;
        if (in.has(m_cc)) carry_ = ((sum >> bits) & 1) != 0;
        put(d, u64(sum), t, in);
        return;
    }
    case opcode::mul24: case opcode::mad24: {
        if (bits != 32) unsupported(in);
        const s64 x = sign ? sign_extend(a(1), 24) : s64(a(1) & 0xffffff);
        const s64 y = sign ? sign_extend(a(2), 24) : s64(a(2) & 0xffffff);
        const u64 p = u64(x * y);
        u64 r = in.has(m_hi) ? p >> 16 : p;
        if (in.op == opcode::mad24) r += a(3);
        put(d, r, t, in);
        return;
    }
    case opcode::div: case opcode::rem: {
        const bool quotient = in.op == opcode::div;
        u64 r;
        if (a(2) == 0) {
            r = quotient ? mask : a(1);  // undefined on a GPU: no host fault here
        } else if (sign) {
            const s64 x = sa(1), y = sa(2);
            if (y == -1) r = quotient ? u64(0) - u64(x) : 0;  // the most negative value over -1 wraps
            else r = u64(quotient ? x / y : x % y);
        } else {
            r = quotient ? a(1) / a(2) : a(1) % a(2);
        }
        put(d, r, t, in);
        return;
    }
    // In unsigned arithmetic, so that the most negative value wraps to itself.
    case opcode::abs: put(d, sign && sa(1) < 0 ? u64(0) - a(1) : a(1), t, in); return;
    case opcode::neg: put(d, u64(0) - a(1), t, in); return;
    case opcode::min: case opcode::max: {
        const bool is_min = in.op == opcode::min;
        u64 r;
        if (sign) r = u64(is_min ? std::min(sa(1), sa(2)) : std::max(sa(1), sa(2)));
        else r = is_min ? std::min(a(1), a(2)) : std::max(a(1), a(2));
        if (in.has(m_relu) && sign && sign_extend(r, bits) < 0) r = 0;
        put(d, r, t, in);
        return;
    }
    case opcode::popc: put(d, u64(__builtin_popcountll(a(1))), type::u32, in); return;
    case opcode::clz: put(d, a(1) == 0 ? u64(bits) : u64(__builtin_clzll(a(1)) - (64 - bits)), type::u32, in); return;
    case opcode::bfind: {
        u64 x = a(1);
        if (sign && (x >> (bits - 1)) & 1) x = ~x & mask;
        u64 r = 0xffffffffu;
        if (x != 0) {
            const u64 position = u64(63 - __builtin_clzll(x));
            r = in.has(m_shiftamt) ? u64(bits - 1) - position : position;
        }
        put(d, r, type::u32, in);
        return;
    }
    case opcode::fns:
        put(d, __fns(unsigned(get(in.ops[1], type::b32)), unsigned(get(in.ops[2], type::u32)), int(sget(in.ops[3], type::s32))),
            type::b32, in);
        return;
    case opcode::brev: {
        u64 x = a(1), r = 0;
        for (int k = 0; k < bits; ++k) r |= ((x >> k) & 1) << (bits - 1 - k);
        put(d, r, t, in);
        return;
    }
    case opcode::bmsk: {
        // Bits [a, a + b) set, stopping at bit 31: .clamp takes a and b up
        // to 32, .wrap modulo 32.
        const u64 p = get(in.ops[1], type::u32), w = get(in.ops[2], type::u32);
        const u64 start = in.has(m_wrap) ? p & 31 : std::min<u64>(p, 32), width = in.has(m_wrap) ? w & 31 : std::min<u64>(w, 32);
        put(d, (width_mask(int(std::min<u64>(start + width, 32))) & ~width_mask(int(start))) & 0xffffffffu, type::b32, in);
        return;
    }
    case opcode::bfe: {
        const u64 x = a(1);
        const unsigned pos = unsigned(get(in.ops[2], type::u32) & 0xff), len = unsigned(get(in.ops[3], type::u32) & 0xff);
        u64 field = pos < unsigned(bits) ? (x >> pos) & width_mask(int(std::min(len, 64u))) : 0;
        if (len == 0) field = 0;
        if (sign && len > 0) {
            const unsigned top = std::min(pos + len - 1, unsigned(bits - 1));
            if ((x >> top) & 1) field |= mask & ~width_mask(int(std::min(len, 64u)));
        }
        put(d, field, t, in);
        return;
    }
    case opcode::bfi: {
        const unsigned pos = unsigned(get(in.ops[3], type::u32) & 0xff), len = unsigned(get(in.ops[4], type::u32) & 0xff);
        const u64 field = pos >= 64 ? 0 : (width_mask(int(std::min(len, 64u))) << pos) & mask;
        put(d, (a(2) & ~field) | ((pos >= 64 ? 0 : a(1) << pos) & field), t, in);
        return;
    }
    case opcode::prmt: {
        const u64 source = (get(in.ops[1], type::b32)) | (get(in.ops[2], type::b32) << 32);
        const u64 selectors = get(in.ops[3], type::b32);
        u64 r = 0;
        // The modes read the selector's low two bits, s: byte k of the
        // result is the source byte their table names.
        const int sh = int(selectors & 3);
        for (int k = 0; k < 4; ++k) {
            const unsigned sel = unsigned(selectors >> (4 * k)) & 0xf;
            int from = int(sel & 7);
            switch (in.word) {
            case op_word::f4e: from = (sh + k) & 7; break;   // forward 4 extract
            case op_word::b4e: from = (sh - k) & 7; break;   // backward 4 extract
            case op_word::rc8: from = sh; break;             // replicate a byte
            case op_word::ecl: from = std::max(k, sh); break;  // edge clamp left
            case op_word::ecr: from = std::min(k, sh); break;  // edge clamp right
            case op_word::rc16: from = 2 * (sh & 1) + (k & 1); break;  // replicate a half
            default: break;
            }
            u64 byte = (source >> (8 * from)) & 0xff;
            if (in.word == op_word::none && (sel & 8)) byte = (byte & 0x80) ? 0xff : 0;
            r |= byte << (8 * k);
        }
        put(d, r, type::b32, in);
        return;
    }
    case opcode::lop3: {
        const u64 x = a(1), y = a(2), z = a(3), lut = get(in.ops[4], type::b32) & 0xff;
        u64 r = 0;
        for (int k = 0; k < 8; ++k)
            if ((lut >> k) & 1) r |= ((k & 4) ? x : ~x) & ((k & 2) ? y : ~y) & ((k & 1) ? z : ~z);
        put(d, r & mask, t, in);
        return;
    }
    case opcode::shf: {
        const u64 lo = get(in.ops[1], type::b32), hi = get(in.ops[2], type::b32);
        u64 n = get(in.ops[3], type::u32);
        n = in.has(m_clamp) ? std::min<u64>(n, 32) : n & 31;
        const unsigned __int128 pair = (unsigned __int128)(hi << 32 | lo);
        const u64 r = in.has(m_r) ? u64(pair >> n) : u64((pair << n) >> 32);
        put(d, r & 0xffffffffu, type::b32, in);
        return;
    }
    case opcode::shl: case opcode::shr: {
        const u64 n = get(in.ops[2], type::u32);
        u64 r;
        if (in.op == opcode::shl) r = n >= u64(bits) ? 0 : a(1) << n;
        else if (sign) r = u64(sa(1) >> std::min<u64>(n, u64(bits - 1)));
        else r = n >= u64(bits) ? 0 : a(1) >> n;
        put(d, r, t, in);
        return;
    }
    case opcode::and_: case opcode::or_: case opcode::xor_: {
        const u64 x = a(1), y = a(2);
        put(d, in.op == opcode::and_ ? x & y : in.op == opcode::or_ ? x | y : x ^ y, t, in);
        return;
    }
    case opcode::not_: put(d, t == type::pred ? !a(1) : ~a(1), t, in); return;
    case opcode::cnot: put(d, a(1) == 0 ? 1 : 0, t, in); return;
    case opcode::dp4a: case opcode::dp2a: {
        const type at = in.types[0], bt = in.types[1] == type::none ? in.types[0] : in.types[1];
        const u64 x = get(in.ops[1], type::b32), y = get(in.ops[2], type::b32);
        s64 total = s64(std::int32_t(get(in.ops[3], type::b32)));
        const bool four = in.op == opcode::dp4a;
        const int width = four ? 8 : 16, first = four ? 0 : (in.has(m_hi) ? 2 : 0);
        for (int k = 0; k < 32 / width; ++k) {
            const u64 xa = (x >> (width * k)) & width_mask(width);
            const u64 yb = (y >> (8 * (first + k))) & 0xff;
            total += (is_signed(at) ? sign_extend(xa, width) : s64(xa)) * (is_signed(bt) ? sign_extend(yb, 8) : s64(yb));
        }
        put(d, u64(total), type::b32, in);
        return;
    }
    default: unsupported(in, "not an integer instruction");
    }
}

void machine::warp(const instruction& in, std::size_t index)
{
    using namespace detail;
    const unsigned l = cooperative_groups::stand_in::lane_id();
    switch (in.op) {
    case opcode::activemask:
        put(in.ops[0], coalesced_lanes(call_site(file_, line_ * 256u + unsigned(index))), type::b32, in);
        return;
    case opcode::elect: {
        const std::uint32_t mask = std::uint32_t(get(in.ops[1], type::b32));
        const unsigned leader = mask ? unsigned(__builtin_ctz(mask)) : 32u;
        put_pair(in.ops[0], leader, type::b32, l == leader, in);
        return;
    }
    case opcode::shfl: {
        if (!in.has(m_sync)) unsupported(in, "shfl without .sync is not supported");
        const u64 value = get(in.ops[1], type::b32);
        const unsigned b = unsigned(get(in.ops[2], type::u32)), c = unsigned(get(in.ops[3], type::u32));
        const unsigned mask = unsigned(get(in.ops[4], type::b32));
        const unsigned clamp = c & 0x1f, segmask = (c >> 8) & 0x1f;
        const unsigned max_lane = (l & segmask) | (clamp & ~segmask), min_lane = l & segmask;
        int j = int(l);
        bool valid;
        switch (in.word) {
        case op_word::up: j = int(l) - int(b & 0x1f); valid = j >= int(max_lane); break;
        case op_word::down: j = int(l) + int(b & 0x1f); valid = j <= int(max_lane); break;
        case op_word::bfly: j = int(l ^ (b & 0x1f)); valid = j <= int(max_lane); break;
        case op_word::idx: j = int(min_lane | ((b & 0x1f) & ~segmask)); valid = j <= int(max_lane); break;
        default: unsupported(in);
        }
        if (!valid) j = int(l);
        const u64 got = warp_exchange(mask, value, warp_shfl, j, 32) & 0xffffffffu;
        put_pair(in.ops[0], got, type::b32, valid, in);
        return;
    }
    case opcode::vote: {
        const bool predicate = get(in.ops[1], type::pred) != 0;
        const unsigned mask = unsigned(get(in.ops[2], type::b32));
        const unsigned ballot = __ballot_sync(mask, predicate);
        switch (in.word) {
        case op_word::ballot: put(in.ops[0], ballot, type::b32, in); return;
        case op_word::all: put(in.ops[0], (ballot & mask) == mask, type::pred, in); return;
        case op_word::any: put(in.ops[0], ballot != 0, type::pred, in); return;
        case op_word::uni: put(in.ops[0], ballot == 0 || (ballot & mask) == mask, type::pred, in); return;
        default: unsupported(in);
        }
    }
    case opcode::match: {
        const unsigned mask = unsigned(get(in.ops[2], type::b32));
        const type t = in.types[0];
        const u64 v = get(in.ops[1], t);
        const bool wide = type_bits(t) == 64;
        if (in.word == op_word::any) {
            put(in.ops[0], wide ? __match_any_sync(mask, (unsigned long long)v) : __match_any_sync(mask, unsigned(v)), type::b32, in);
            return;
        }
        if (in.word == op_word::all) {
            int pred = 0;
            const unsigned r = wide ? __match_all_sync(mask, (unsigned long long)v, &pred) : __match_all_sync(mask, unsigned(v), &pred);
            put_pair(in.ops[0], r, type::b32, pred, in);
            return;
        }
        unsupported(in);
    }
    case opcode::redux: {
        const type t = in.types[0];
        const unsigned v = unsigned(get(in.ops[1], t)), mask = unsigned(get(in.ops[2], type::b32));
        const bool sign = is_signed(t);
        unsigned r;
        switch (in.word) {
        case op_word::add: r = __reduce_add_sync(mask, v); break;
        case op_word::min: r = sign ? unsigned(__reduce_min_sync(mask, int(v))) : __reduce_min_sync(mask, v); break;
        case op_word::max: r = sign ? unsigned(__reduce_max_sync(mask, int(v))) : __reduce_max_sync(mask, v); break;
        case op_word::and_: r = __reduce_and_sync(mask, v); break;
        case op_word::or_: r = __reduce_or_sync(mask, v); break;
        case op_word::xor_: r = __reduce_xor_sync(mask, v); break;
        default: unsupported(in);
        }
        put(in.ops[0], r, type::b32, in);
        return;
    }
    default: unsupported(in);
    }
}

// An f16's value from its bits, exactly (and NaN as a NaN).
double half_value(u64 bits)
{
    const int exponent = int(bits >> 10) & 0x1f;
    const double fraction = double(bits & 0x3ff), sign = bits & 0x8000 ? -1.0 : 1.0;
    if (exponent == 0x1f) return fraction != 0 ? std::numeric_limits<double>::quiet_NaN() : sign * HUGE_VAL;
    if (exponent == 0) return sign * fraction * 0x1p-24;
    return f64_of((bits & 0x8000) << 48 | u64(exponent - 15 + 1023) << 52 | (bits & 0x3ff) << 42);
}

// The warp's matrix instructions. Every lane puts what it brings (its
// fragment's registers, a row address) where the others can read it, the
// warp meets, each lane takes its own result from the others', and the warp
// meets again before anything is changed or used again. A warp's lanes take
// turns on one host thread, so what one lane puts lives on its stack while
// the others read it. The offers of the running block, by warp and lane
// (trivial, so free of guards):
thread_local warp_offer warp_offers[32][32];

// The fragments of mma's m16n8 and m8n8 shapes as PTX lays them out, for
// elements of `per_word` to 32 bits (2 for halves, 4 for bytes, 1 for tf32
// and f64). Lane l = 4g + t holds, as element e of its fragment:
// - of A, row g + 8 ((e / per_word) % 2), column per_word t + e % per_word
//   + 4 per_word (e / (2 per_word));
// - of B, row per_word t + e % per_word + 4 per_word (e / per_word), column g;
// - of C and D, row g + 8 (e / 2), column 2t + e % 2.
// Who holds an element of A or B, and as which element of its fragment:
struct holding {
    unsigned lane;
    int element;
};
holding a_holder(int row, int col, int per_word)
{
    const int q = col / (4 * per_word);
    return {unsigned(row % 8 * 4 + col % (4 * per_word) / per_word), q * 2 * per_word + row / 8 * per_word + col % per_word};
}
holding b_holder(int row, int col, int per_word)
{
    const int q = row / (4 * per_word);
    return {unsigned(col * 4 + row % (4 * per_word) / per_word), q * per_word + row % per_word};
}
struct cell {
    int row, col;
};
cell c_cell(unsigned lane, int e) { return {int(lane / 4) + 8 * (e / 2), int(lane % 4) * 2 + e % 2}; }

bool same_form(const instruction& a, const instruction& b)
{
    if (&a == &b) return true;  // the same statement, as a warp's lanes usually reach
    return a.op == b.op && a.mods == b.mods && a.vector == b.vector && std::equal(a.shape, a.shape + 3, b.shape) &&
           std::equal(a.types, a.types + 4, b.types);
}

// This lane's offer to the warp, then the warp's meeting; every lane must
// have reached the same form.
void machine::meet(const instruction& in, warp_offer (&offers)[32], unsigned lane, const u64* values, void* row)
{
    offers[lane] = {&in, values, row};
    __syncwarp();
    for (unsigned l = 0; l < 32; ++l)
        if (!same_form(*offers[l].form, in)) fault(cudaErrorIllegalInstruction, in, "the warp's lanes reached different matrix instructions");
}

void machine::matrix(const instruction& in)
{
    const unsigned rank = cooperative_groups::stand_in::block_rank(), lane = rank % 32, warp = rank / 32;
    if (cooperative_groups::stand_in::block_threads() < (warp + 1) * 32)
        fault(cudaErrorIllegalInstruction, in, "the warp's matrix instructions need all 32 threads of the warp");
    warp_offer (&offers)[32] = warp_offers[warp];
    if (in.op == opcode::mma) {
        mma(in, offers, lane);
        return;
    }
    const bool load = in.op == opcode::ldmatrix, trans = in.has(m_trans);
    const operand& regs = in.ops[load ? 0 : 1];
    const int matrices = in.op == opcode::movmatrix ? 1 : in.vector;
    u64 mine[4] = {0, 0, 0, 0};  // this lane's fragment registers, one per 8 x 8 matrix
    for (int i = 0; i < matrices; ++i)
        mine[i] = in.op == opcode::movmatrix ? get(in.ops[1], type::b32) : load ? 0 : r_[regs.elements[std::size_t(i)]] & 0xffffffffu;
    void* row = nullptr;
    // A row of eight 16-bit elements from each of lanes 0-7, 8-15, ... as
    // far as the matrices go; the other lanes' addresses are not read.
    if (in.op != opcode::movmatrix && lane < unsigned(8 * matrices)) row = address(in.ops[load ? 1 : 0], in, 16);
    meet(in, offers, lane, mine, row);
    // The fragment: lane l holds row l / 4, columns 2 (l % 4) and the next,
    // of each matrix.
    auto element = [&](int i, int r, int c) -> u64 {  // of matrix i, as the lanes hold it
        return (offers[4 * r + c / 2].values[i] >> (16 * (c % 2))) & 0xffffu;
    };
    u64 result[4] = {0, 0, 0, 0};
    const int r = int(lane / 4), c = int(lane % 4) * 2;
    for (int i = 0; i < matrices; ++i) {
        if (load) {
            for (int h = 0; h < 2; ++h) {
                // Element (r, c + h) of the matrix, or of its transpose.
                const int mr = trans ? c + h : r, mc = trans ? r : c + h;
                std::uint16_t v;
                std::memcpy(&v, static_cast<const char*>(offers[8 * i + mr].row) + 2 * mc, 2);
                result[i] |= u64(v) << (16 * h);
            }
        } else if (in.op == opcode::stmatrix) {
            if (int(lane / 8) != i) continue;
            // This lane's row of matrix i, from the lanes that hold its
            // elements (transposed with .trans).
            const int mr = int(lane % 8);
            std::uint16_t line[8];
            for (int mc = 0; mc < 8; ++mc) line[mc] = std::uint16_t(trans ? element(i, mc, mr) : element(i, mr, mc));
            std::memcpy(row, line, sizeof line);
        } else {  // movmatrix: the transpose's fragment
            for (int h = 0; h < 2; ++h) result[0] |= element(0, c + h, r) << (16 * h);
        }
    }
    __syncwarp();
    if (in.op == opcode::movmatrix) put(in.ops[0], result[0], type::b32, in);
    else if (load)
        for (int i = 0; i < matrices; ++i) r_[regs.elements[std::size_t(i)]] = result[i];
}

// mma: D = A B + C for the warp's matrices. Each element of D is
// c + a(i, 0) b(0, j) + ... + a(i, k-1) b(k-1, j), each term added by a fused
// multiply-add in increasing k (the product exact, one rounding to nearest
// per step) in float, or in double for f64, and rounded at the end to an f16
// accumulator; 8-bit integers sum exactly, wrapping at 32 bits or clamped
// with .satfinite. A tf32 operand's low 13 fraction bits are not read. A
// GPU's tensor cores add in an order and precision of their own, so float
// results may differ from a GPU's in the last bits unless the sums are exact.
void machine::mma(const instruction& in, warp_offer (&offers)[32], unsigned lane)
{
    const mma_registers form = mma_form(in);
    const type dt = in.types[0], at = in.types[1], bt = in.types[2];
    u64 mine[12];  // this lane's A, B and C registers
    int n = 0;
    for (std::size_t k = 1; k <= 3; ++k)
        for (std::int32_t reg : in.ops[k].elements) mine[n++] = r_[reg];
    meet(in, offers, lane, mine, nullptr);
    const int element_bits = type_bits(at);
    // Elements to a 32-bit word, and to a register (an f64 fills its 64 bits).
    const int per_word = element_bits >= 32 ? 1 : 32 / element_bits;
    const int m = in.shape[0], k = in.shape[2];
    // Element e of lane l's A or B, whose registers start at `first` in its offer.
    auto raw = [&](unsigned l, int first, int e) -> u64 {
        const u64 reg = offers[l].values[first + e / per_word];
        return element_bits >= 32 ? reg & width_mask(element_bits) : (reg >> (element_bits * (e % per_word))) & width_mask(element_bits);
    };
    auto real = [](type t, u64 bits) -> double {
        switch (t) {
        case type::f16: return half_value(bits);
        case type::bf16: return double(f32_of(bits << 16));
        case type::tf32: return double(f32_of(bits & 0xffffe000u));
        case type::e4m3: case type::e5m2:  // exact as halves
            return half_value(__nv_cvt_fp8_to_halfraw(__nv_fp8_storage_t(bits), t == type::e4m3 ? __NV_E4M3 : __NV_E5M2).x);
        case type::f64: return f64_of(bits);
        case type::s8: return double(sign_extend(bits, 8));
        default: return double(bits);  // u8
        }
    };
    // The rows of A and the columns of B this lane's elements of D need:
    // a[h][x] = A(g + 8h, x), b[c][x] = B(x, 2t + c).
    const int g = int(lane / 4), t = int(lane % 4);
    double a[2][32], b[2][32];
    for (int h = 0; h < m / 8; ++h)
        for (int x = 0; x < k; ++x) {
            const holding from = a_holder(g + 8 * h, x, per_word);
            a[h][x] = real(at, raw(from.lane, 0, from.element));
        }
    for (int c = 0; c < 2; ++c)
        for (int x = 0; x < k; ++x) {
            const holding from = b_holder(x, 2 * t + c, per_word);
            b[c][x] = real(bt, raw(from.lane, form.a, from.element));
        }
    // This lane's elements of D, where it holds those of C.
    u64 result[4] = {0, 0, 0, 0};
    const int c_elements = m * 8 / 32;
    const int c_bits = dt == type::f16 ? 16 : dt == type::f64 ? 64 : 32, c_per_register = dt == type::f16 ? 2 : 1;
    for (int e = 0; e < c_elements; ++e) {
        const cell p = c_cell(lane, e);
        const u64 cbits = (mine[form.a + form.b + e / c_per_register] >> (c_bits * (e % c_per_register))) & width_mask(c_bits);
        u64 d;
        if (dt == type::s32) {
            s64 sum = sign_extend(cbits, 32);
            for (int j = 0; j < k; ++j) sum += s64(a[p.row / 8][j]) * s64(b[p.col % 2][j]);
            if (in.has(m_satfinite)) sum = std::clamp<s64>(sum, INT32_MIN, INT32_MAX);
            d = u64(sum) & 0xffffffffu;
        } else if (dt == type::f64) {
            double sum = f64_of(cbits);
            for (int j = 0; j < k; ++j) sum = std::fma(a[p.row / 8][j], b[p.col % 2][j], sum);
            d = std::isnan(sum) ? kNan64 : bits_of(sum);
        } else {
            float sum = dt == type::f16 ? float(__ushort_as_half(std::uint16_t(cbits))) : f32_of(cbits);
            for (int j = 0; j < k; ++j) sum = std::fma(float(a[p.row / 8][j]), float(b[p.col % 2][j]), sum);
            d = dt == type::f16 ? (std::isnan(sum) ? 0x7fffu : bits_of(__float2half_rn(sum))) : (std::isnan(sum) ? kNan32 : bits_of(sum));
        }
        result[e / c_per_register] |= d << (c_bits * (e % c_per_register));
    }
    __syncwarp();
    for (int i = 0; i < form.d; ++i) r_[in.ops[0].elements[std::size_t(i)]] = result[i];
}

// An mbarrier's 64 bits in shared memory: the arrivals the phase still
// waits for (bits 0-20), the arrivals each phase expects (21-41), the
// transaction bytes it still waits for (42-62, two's complement, since a
// copy may complete before its bytes are expected) and the phase's parity
// (63). A phase completes when neither arrivals nor bytes are pending.
struct mbarrier_word {
    static constexpr u64 field = (u64(1) << 21) - 1;
    u64 pending, expected, phase;
    s64 bytes;
    explicit mbarrier_word(u64 w) : pending(w & field), expected((w >> 21) & field), phase(w >> 63), bytes(sign_extend((w >> 42) & field, 21)) {}
    u64 bits() const { return pending | expected << 21 | (u64(bytes) & field) << 42 | phase << 63; }
};

bool mbarrier_phase_passed(const void* at, std::uint64_t phase)
{
    return (__atomic_load_n(static_cast<const u64*>(at), __ATOMIC_ACQUIRE) >> 63) != phase;
}

// Arrivals (count, and the arrivals expected with arrive_drop) and
// transaction bytes (bytes: expected with expect_tx, arrived with
// complete_tx) on the mbarrier at `at`, in one atomic step; the phase
// completes where they leave nothing pending. The state an arrival returns:
// its phase's parity in bit 63 and the arrivals left in the low bits.
u64 machine::mbarrier_update(const instruction& in, void* at, op_word what, u64 count, s64 bytes)
{
    u64* word = static_cast<u64*>(at);
    u64 old = __atomic_load_n(word, __ATOMIC_RELAXED), token;
    for (;;) {
        mbarrier_word b(old);
        const u64 phase = b.phase;
        if (what == op_word::arrive || what == op_word::arrive_drop) {
            if (count > b.pending) fault(cudaErrorIllegalInstruction, in, "more arrivals at the mbarrier than its phase has pending");
            b.pending -= count;
            if (what == op_word::arrive_drop) b.expected -= std::min(count, b.expected);
        }
        b.bytes += what == op_word::complete_tx ? -bytes : bytes;
        if (b.bytes > s64(mbarrier_word::field >> 1) || b.bytes < -s64(mbarrier_word::field >> 1))
            fault(cudaErrorIllegalInstruction, in, "the mbarrier's transaction count leaves its range");
        token = phase << 63 | b.pending;
        if (b.pending == 0 && b.bytes == 0) {
            if (in.has(m_no_complete)) fault(cudaErrorIllegalInstruction, in, "an arrival with .noComplete would complete the phase");
            b.phase ^= 1;
            b.pending = b.expected;
        }
        if (__atomic_compare_exchange_n(word, &old, b.bits(), false, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED)) return token;
    }
}

void machine::mbarrier(const instruction& in)
{
    const op_word what = in.word;
    if (what == op_word::pending_count) {
        put(in.ops[0], get(in.ops[1], type::b64) & mbarrier_word::field, type::u32, in);
        return;
    }
    void* at = address_in(space::shared, in.ops[mbarrier_address_operand(what)], in, 8);
    u64* word = static_cast<u64*>(at);
    switch (what) {
    case op_word::init: {
        const u64 count = get(in.ops[1], type::u32);
        if (count == 0 || count > mbarrier_word::field >> 1) fault(cudaErrorIllegalInstruction, in, "an mbarrier expects 1 to 2^20 - 1 arrivals");
        __atomic_store_n(word, count | count << 21, __ATOMIC_RELEASE);
        return;
    }
    case op_word::inval: __atomic_store_n(word, 0, __ATOMIC_RELEASE); return;
    case op_word::expect_tx: case op_word::complete_tx:
        mbarrier_update(in, at, what, 0, s64(get(in.ops[1], type::u32)));
        return;
    case op_word::arrive: case op_word::arrive_drop: {
        const bool bytes = in.has(m_expect_tx);
        const u64 count = !bytes && in.ops.size() == 3 ? get(in.ops[2], type::u32) : 1;
        const u64 token = mbarrier_update(in, at, what, count, bytes ? s64(get(in.ops[2], type::u32)) : 0);
        put(in.ops[0], token, type::b64, in);
        return;
    }
    case op_word::test_wait: case op_word::try_wait: {
        // The phase a state names, or the parity given.
        const u64 phase = in.has(m_parity) ? get(in.ops[2], type::u32) & 1 : get(in.ops[2], type::b64) >> 63;
        bool passed = mbarrier_phase_passed(word, phase);
        if (!passed && what == op_word::try_wait) {
            // try_wait may wait: here until the phase completes, running
            // the other threads meanwhile (it fails the launch if none can
            // complete it).
            detail::wait_until(&mbarrier_phase_passed, word, phase, detail::is_block_local(word));
            passed = true;
        } else if (!passed) {
            detail::block_yield();  // a test_wait loop lets the others arrive
        }
        put(in.ops[0], passed, type::pred, in);
        return;
    }
    default: unsupported(in);
    }
}

// The block's barriers other than the whole block's __syncthreads: barrier
// `id` for `count` threads, its arrivals and phase, and its reduction. A
// host thread runs one block at a time, so the state is the running block's,
// started afresh with each block (one may end with a phase left open). The
// counts are atomics, so that the race checker sees each phase order what
// its threads did before and after it.
struct named_barriers {
    std::uint64_t block;  // the host thread's block_serial it belongs to (0: none yet)
    std::uint32_t arrived[16];
    std::uint32_t phase[16];
    std::uint32_t true_count[16];  // of this phase's predicates
    std::uint32_t results[16][2];  // a completed phase's count of true predicates, by the phase's parity
};
// Trivial, so zero-initialised without a guard the sanitizer would see.
thread_local named_barriers block_barriers;

named_barriers& running_block_barriers()
{
    // Atomics here too: under race checking each kernel thread is a thread
    // of its own to the sanitizer.
    named_barriers& b = block_barriers;
    const std::uint64_t serial = internal::block_serial;
    if (__atomic_load_n(&b.block, __ATOMIC_ACQUIRE) != serial) {
        for (int id = 0; id < 16; ++id) {
            __atomic_store_n(&b.arrived[id], 0u, __ATOMIC_RELAXED);
            __atomic_store_n(&b.phase[id], 0u, __ATOMIC_RELAXED);
            __atomic_store_n(&b.true_count[id], 0u, __ATOMIC_RELAXED);
        }
        __atomic_store_n(&b.block, serial, __ATOMIC_RELEASE);
    }
    return b;
}

bool phase_passed(const void* phase, std::uint64_t seen)
{
    return __atomic_load_n(static_cast<const std::uint32_t*>(phase), __ATOMIC_ACQUIRE) != std::uint32_t(seen);
}

void machine::named_barrier(const instruction& in, unsigned id, unsigned count, int predicate)
{
    const unsigned block_threads = cooperative_groups::stand_in::block_threads();
    if (count == 0 || (count % 32 != 0 && count != block_threads) || count > block_threads)
        unsupported(in, "a barrier's thread count is a multiple of 32, at most the block's threads");
    named_barriers& b = running_block_barriers();
    const std::uint32_t phase = __atomic_load_n(&b.phase[id], __ATOMIC_ACQUIRE);
    if (predicate) __atomic_add_fetch(&b.true_count[id], 1u, __ATOMIC_ACQ_REL);
    const std::uint32_t arrived = __atomic_add_fetch(&b.arrived[id], 1u, __ATOMIC_ACQ_REL);
    if (arrived > count) unsupported(in, "more threads reached the barrier than its count");
    if (arrived == count) {  // the last arrival completes the phase
        __atomic_store_n(&b.results[id][phase & 1], __atomic_exchange_n(&b.true_count[id], 0u, __ATOMIC_ACQ_REL),
                         __ATOMIC_RELEASE);
        __atomic_store_n(&b.arrived[id], 0u, __ATOMIC_RELEASE);
        __atomic_store_n(&b.phase[id], phase + 1, __ATOMIC_RELEASE);
    } else if (!in.has(m_arrive)) {
        // Only the block's threads can complete it: one that never will
        // fails the launch rather than hang.
        detail::wait_until(&phase_passed, &b.phase[id], phase, true);
    }
    if (!in.has(m_red)) return;
    const std::uint32_t trues = __atomic_load_n(&b.results[id][phase & 1], __ATOMIC_ACQUIRE);
    switch (in.word) {
    case op_word::popc: put(in.ops[0], trues, type::u32, in); return;
    case op_word::and_: put(in.ops[0], trues == count, type::pred, in); return;
    case op_word::or_: put(in.ops[0], trues != 0, type::pred, in); return;
    default: unsupported(in);
    }
}

void machine::block(const instruction& in)
{
    if (in.op == opcode::membar || in.op == opcode::fence) {
        if (in.has(m_proxy)) return;
        if (in.has(m_cta)) __threadfence_block();
        else __threadfence();
        return;
    }
    if (in.has(m_warp)) {  // bar.warp.sync mask
        __syncwarp(unsigned(get(in.ops[0], type::b32)));
        return;
    }
    if (in.has(m_cluster)) {
        if (in.has(m_arrive)) __cluster_barrier_arrive();
        else if (in.has(m_wait)) __cluster_barrier_wait();
        else unsupported(in);
        return;
    }
    // bar.sync id{, count}, bar.arrive id, count, bar.red.op d, id{, count}, {!}p
    const bool reduce = in.has(m_red);
    const std::size_t first = reduce ? 1 : 0;
    if (in.ops.size() <= first) unsupported(in);
    const unsigned id = unsigned(get(in.ops[first], type::u32));
    const unsigned block_threads = cooperative_groups::stand_in::block_threads();
    const bool counted = in.ops.size() - first == (reduce ? 3u : 2u);
    const unsigned count = counted ? unsigned(get(in.ops[first + 1], type::u32)) : block_threads;
    const int predicate = reduce ? get(in.ops.back(), type::pred) != 0 : 0;
    if (id > 15) unsupported(in, "a block has barriers 0 to 15");
    if (in.has(m_arrive) && !counted) unsupported(in, "bar.arrive names its thread count");
    if (id != 0 || count != block_threads || in.has(m_arrive)) {
        named_barrier(in, id, count, predicate);
        return;
    }
    if (!reduce) {
        __syncthreads();
        return;
    }
    switch (in.word) {
    case op_word::popc: put(in.ops[0], unsigned(__syncthreads_count(predicate)), type::u32, in); return;
    case op_word::and_: put(in.ops[0], __syncthreads_and(predicate) != 0, type::pred, in); return;
    case op_word::or_: put(in.ops[0], __syncthreads_or(predicate) != 0, type::pred, in); return;
    default: unsupported(in);
    }
}

}  // namespace

namespace {

// A statement's few operands, copied without a call to the C library (whose
// memcpy a copy of a few words would otherwise become).
void copy_words(u64* to, const u64* from, std::size_t n)
{
    std::size_t k = 0;
    for (; k + 4 <= n; k += 4) std::memcpy(to + k, from + k, 4 * sizeof(u64));
    switch (n - k) {
    case 3: to[k + 2] = from[k + 2]; [[fallthrough]];
    case 2: to[k + 1] = from[k + 1]; [[fallthrough]];
    case 1: to[k] = from[k]; break;
    default: break;
    }
}

}  // namespace

inline_ptx::inline_ptx(const char* text, const char* constraints, const char* file, unsigned line)
    : code_(new program_code(parse(text, constraints))), file_(file), line_(line)
{
}

inline_ptx::~inline_ptx() { delete code_; }

void inline_ptx::run(std::uint64_t* operands) const
{
    const program_code& p = *code_;
    if (!p.error.empty()) {
        char what[512];
        std::snprintf(what, sizeof what, "%s:%u: inline PTX: %s", file_, line_, p.error.c_str());
        fail(cudaErrorIllegalInstruction, what);
    }
    const std::size_t n = p.register_types.size(), given = p.constraints.size();
    // Inputs may come back as the text left them: the caller reads only its
    // outputs. So a statement without registers of its own runs on the
    // operands themselves.
    if (n == given) {
        machine(p, operands, file_, line_).run();
        return;
    }
    // On the thread's stack, which a failing launch leaves without unwinding.
    u64 small[64];
    u64* regs = n <= 64 ? small : static_cast<u64*>(__builtin_alloca(n * sizeof(u64)));
    copy_words(regs, operands, given);
    for (std::size_t k = given; k < n; ++k) regs[k] = 0;
    machine(p, regs, file_, line_).run();
    copy_words(operands, regs, given);
}

}  // namespace daziduza2_cpu
