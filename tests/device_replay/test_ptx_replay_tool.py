#!/usr/bin/env python3
"""The replay tool on PTX written by hand: one rounding per instruction,
rounding modes, conversions, control flow and its refusals."""

import os
import struct
import sys
import unittest
from fractions import Fraction

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from daziduza2_ptx.check import _nan_payloads_aside  # noqa: E402
from daziduza2_ptx.replay import Memory, Module, ReplayError, bits_f32, f32_bits, f64_bits  # noqa: E402

HEADER = """
.version 8.0
.target sm_75
.address_size 64
"""


def kernel(body, name="k"):
    return HEADER + f"""
.visible .entry {name}(
	.param .u64 {name}_param_0,
	.param .u64 {name}_param_1
)
{{
	.reg .pred 	%p<8>;
	.reg .f32 	%f<16>;
	.reg .b32 	%r<16>;
	.reg .f64 	%fd<8>;
	.reg .b64 	%rd<8>;
	ld.param.u64 	%rd1, [{name}_param_0];
	ld.param.u64 	%rd2, [{name}_param_1];
	cvta.to.global.u64 	%rd3, %rd1;
	cvta.to.global.u64 	%rd4, %rd2;
{body}
	ret;
}}
"""


def run_words(body, inputs, outputs=1, kind="<f"):
    """The kernel's 32-bit outputs, its inputs packed as `kind` (float by default)."""
    memory = Memory()
    a = memory.alloc(b"".join(struct.pack(kind, x) for x in inputs))
    b = memory.alloc(bytes(4 * outputs))
    Module(kernel(body)).run("k", [a, b], memory)
    return [struct.unpack("<I", memory.read(b + 4 * i, 4))[0] for i in range(outputs)]


def run_f32(body, inputs, outputs=1):
    return run_words(body, inputs, outputs)


LOAD3 = """
	ld.global.f32 	%f1, [%rd3];
	ld.global.f32 	%f2, [%rd3+4];
	ld.global.f32 	%f3, [%rd3+8];
"""


class Rounding(unittest.TestCase):
    def test_fma_rounds_once_and_mul_add_twice(self):
        # 1 + 2^-23 squared, minus 1: the fused form keeps the 2^-46 that the
        # separate product rounds away.
        x = bits_f32(0x3F800001)
        fused = run_f32(LOAD3 + "	fma.rn.f32 	%f4, %f1, %f2, %f3;\n	st.global.f32 	[%rd4], %f4;", [x, x, -1.0])
        separate = run_f32(LOAD3 + "	mul.rn.f32 	%f5, %f1, %f2;\n	add.rn.f32 	%f4, %f5, %f3;\n"
                                   "	st.global.f32 	[%rd4], %f4;", [x, x, -1.0])
        self.assertEqual(fused[0], f32_bits(2.0 ** -22 + 2.0 ** -46))
        self.assertEqual(separate[0], f32_bits(2.0 ** -22))

    def test_single_precision_in_double_rounds_as_once(self):
        # Round-to-nearest f32 add, sub, mul and div are computed in double
        # and rounded again: the same bits as the exact value rounded once,
        # subnormal, huge and flushed results included.
        import random
        from daziduza2_ptx.replay import F32, _Thread
        rng = random.Random(5)

        def operand():
            exponent = rng.choice([0, 0, 1, 2, 100, 127, 150, 253, 254, rng.randint(0, 254)])
            return bits_f32((rng.getrandbits(1) << 31) | (exponent << 23) | rng.getrandbits(23))

        for _ in range(20000):
            a, b, op, ftz = operand(), operand(), rng.choice(["add", "sub", "mul", "div"]), rng.random() < 0.3
            q = {"add": Fraction(a) + Fraction(b), "sub": Fraction(a) - Fraction(b), "mul": Fraction(a) * Fraction(b),
                 "div": Fraction(a) / Fraction(b) if b else None}[op]
            if q is None or q == 0:
                continue
            self.assertEqual(_Thread._exact(op, [a, b], F32, "rn", ftz), F32.round(q, "rn", ftz=ftz), (op, a, b, ftz))

    def test_directed_modes_and_ties_to_even(self):
        body = LOAD3 + "".join(f"	add.{m}.f32 	%f{4 + i}, %f1, %f2;\n	st.global.f32 	[%rd4+{4 * i}], %f{4 + i};\n"
                               for i, m in enumerate(["rn", "rz", "rm", "rp"]))
        # 1 + 2^-25 is a quarter of an ulp above 1.
        got = run_f32(body, [1.0, 2.0 ** -25, 0.0], 4)
        self.assertEqual(got, [f32_bits(1.0), f32_bits(1.0), f32_bits(1.0), 0x3F800001])
        got = run_f32(body, [-1.0, -(2.0 ** -25), 0.0], 4)
        self.assertEqual(got, [f32_bits(-1.0), f32_bits(-1.0), 0xBF800001, f32_bits(-1.0)])
        tie = run_f32(body, [1.0, 2.0 ** -24, 0.0], 4)  # exactly half an ulp: stays on the even 1.0
        self.assertEqual(tie[0], f32_bits(1.0))

    def test_directed_square_roots_of_tiny_and_huge_values(self):
        # sqrt(3 * 2^-1074) and sqrt(3 * 2^1000) in double, down and up: the
        # exact root lies strictly between the two results.
        body = """
	ld.global.f64 	%fd1, [%rd3];
	sqrt.rm.f64 	%fd2, %fd1;
	sqrt.rp.f64 	%fd3, %fd1;
	st.global.f64 	[%rd4], %fd2;
	st.global.f64 	[%rd4+8], %fd3;
"""
        for x in (struct.unpack("<d", struct.pack("<Q", 3))[0], 3.0 * 2.0 ** 1000, 2.0 ** -600):
            memory = Memory()
            a = memory.alloc(struct.pack("<d", x))
            b = memory.alloc(bytes(16))
            Module(kernel(body)).run("k", [a, b], memory)
            down, up = struct.unpack("<dd", memory.read(b, 16))
            if x == 2.0 ** -600:
                self.assertEqual((down, up), (2.0 ** -300, 2.0 ** -300))
                continue
            self.assertLess(Fraction(down) ** 2, Fraction(x))
            self.assertGreater(Fraction(up) ** 2, Fraction(x))
            self.assertEqual(f64_bits(up), f64_bits(down) + 1)

    def test_special_values(self):
        body = LOAD3 + """
	div.rn.f32 	%f4, %f1, %f2;
	st.global.f32 	[%rd4], %f4;
	sub.rn.f32 	%f5, %f3, %f3;
	st.global.f32 	[%rd4+4], %f5;
	mul.rn.f32 	%f6, %f1, %f3;
	st.global.f32 	[%rd4+8], %f6;
"""
        got = run_f32(body, [1.0, 0.0, float("inf")], 3)
        self.assertEqual(got[0], 0x7F800000)  # 1/0
        self.assertEqual(got[1], 0x7FFFFFFF)  # inf - inf: the device's canonical NaN
        self.assertEqual(got[2], 0x7F800000)

    def test_conversions_saturate_and_round(self):
        body = LOAD3 + """
	cvt.rzi.s32.f32 	%r1, %f1;
	st.global.u32 	[%rd4], %r1;
	cvt.rni.f32.f32 	%f4, %f2;
	st.global.f32 	[%rd4+4], %f4;
	cvt.rzi.s32.f32 	%r2, %f3;
	st.global.u32 	[%rd4+8], %r2;
"""
        got = run_f32(body, [3e9, 2.5, float("nan")], 3)
        self.assertEqual(got, [0x7FFFFFFF, f32_bits(2.0), 0])

    def test_half_conversions_round_in_their_mode(self):
        # 1/3 to half down and up, 65505 to half up (past the largest, 65504),
        # and a half back to float exactly.
        body = LOAD3 + """
	.reg .b16 	%rs<8>;
	cvt.rm.f16.f32 	%rs1, %f1;
	cvt.rp.f16.f32 	%rs2, %f1;
	cvt.rzi.s32.f32 	%r1, %f2;
	cvt.s64.s32 	%rd5, %r1;
	cvt.rp.f16.s64 	%rs3, %rd5;
	cvt.rz.f16.s64 	%rs4, %rd5;
	cvt.f32.f16 	%f4, %rs2;
	cvt.u32.u16 	%r2, %rs1;
	cvt.u32.u16 	%r3, %rs2;
	cvt.u32.u16 	%r4, %rs3;
	cvt.u32.u16 	%r5, %rs4;
	st.global.u32 	[%rd4], %r2;
	st.global.u32 	[%rd4+4], %r3;
	st.global.u32 	[%rd4+8], %r4;
	st.global.u32 	[%rd4+12], %r5;
	st.global.f32 	[%rd4+16], %f4;
"""
        got = run_f32(body, [1.0 / 3.0, 65505.0, 0.0], 5)
        self.assertEqual(got[:4], [0x3555, 0x3556, 0x7C00, 0x7BFF])
        self.assertEqual(bits_f32(got[4]), struct.unpack("<e", struct.pack("<H", 0x3556))[0])

    def test_approximations_at_a_set_relative_error(self):
        # 1/sqrt(4) = 0.5: 2e-7 above is 1.68 units of 2^-24 and rounds back
        # to 1; 2e-7 below is 3.36 units of 2^-25 and rounds back to 3.
        body = "\tld.global.f32 \t%f1, [%rd3];\n\trsqrt.approx.ftz.f32 \t%f2, %f1;\n\tst.global.f32 \t[%rd4], %f2;\n"
        memory = Memory()
        results = []
        for error in (None, Fraction(2, 10**7), Fraction(-2, 10**7)):
            a, b = memory.alloc(struct.pack("<f", 4.0)), memory.alloc(bytes(4))
            module = Module(kernel(body))
            module.approx_error = error
            module.run("k", [a, b], memory)
            results.append(struct.unpack("<I", memory.read(b, 4))[0])
        self.assertEqual(results, [0x3F000000, 0x3F000001, 0x3EFFFFFD])


def run_u32(body, inputs, outputs=1):
    return run_words(body, inputs, outputs, "<I")


LOAD3_U32 = """
	ld.global.u32 	%r1, [%rd3];
	ld.global.u32 	%r2, [%rd3+4];
	ld.global.u32 	%r3, [%rd3+8];
"""


class IntegerLanes(unittest.TestCase):
    def test_byte_permutes_logic_tables_funnel_shifts_and_absolute_differences(self):
        body = LOAD3_U32 + """
	prmt.b32 	%r4, %r1, %r2, 0x7531;
	prmt.b32 	%r5, %r1, 0, 0xbb99;
	lop3.b32 	%r6, %r1, %r2, %r3, 0x96;
	lop3.b32 	%r7, %r1, %r2, %r3, 0xe8;
	shf.r.clamp.b32 	%r8, %r1, %r2, 40;
	shf.l.wrap.b32 	%r9, %r1, %r2, 36;
	vabsdiff4.u32.u32.u32 	%r10, %r1, %r2, %r3;
	vabsdiff2.s32.s32.s32.add 	%r11, %r1, %r2, %r3;
	st.global.u32 	[%rd4], %r4;
	st.global.u32 	[%rd4+4], %r5;
	st.global.u32 	[%rd4+8], %r6;
	st.global.u32 	[%rd4+12], %r7;
	st.global.u32 	[%rd4+16], %r8;
	st.global.u32 	[%rd4+20], %r9;
	st.global.u32 	[%rd4+24], %r10;
	st.global.u32 	[%rd4+28], %r11;
"""
        a, b, c = 0x80FF7F01, 0x7F0180FE, 0x00000100
        got = run_u32(body, [a, b, c], 8)
        pair = (b << 32) | a
        self.assertEqual(got[0], 0x7F80807F)  # bytes 1, 3, 5, 7 of b:a
        self.assertEqual(got[1], 0xFFFF0000)  # the signs of a's bytes 1 (+) and 3 (-), each twice
        self.assertEqual(got[2], a ^ b ^ c)  # table 0x96
        self.assertEqual(got[3], (a & b) | (a & c) | (b & c))  # table 0xe8, the majority
        self.assertEqual(got[4], b)  # a shift of 40 clamps to 32
        self.assertEqual(got[5], ((pair << 4) >> 32) & 0xFFFFFFFF)  # 36 wraps to 4
        self.assertEqual(got[6], 0x01FE01FD)  # |01-fe| |7f-80| |ff-01| |80-7f|, low byte first
        self.assertEqual(got[7], c + abs(32513 - -32514) + abs(-32513 - 32513))  # signed halves, summed into c

    def test_sums_of_differences_and_dot_products(self):
        body = LOAD3_U32 + """
	sad.s32 	%r4, %r1, %r2, %r3;
	sad.u32 	%r5, %r1, %r2, %r3;
	dp4a.s32.s32 	%r6, %r1, %r2, %r3;
	dp4a.u32.u32 	%r7, %r1, %r2, %r3;
	dp2a.hi.s32.s32 	%r8, %r1, %r2, %r3;
	st.global.u32 	[%rd4], %r4;
	st.global.u32 	[%rd4+4], %r5;
	st.global.u32 	[%rd4+8], %r6;
	st.global.u32 	[%rd4+12], %r7;
	st.global.u32 	[%rd4+16], %r8;
"""
        got = run_u32(body, [0xFFFFFFFE, 0x00000003, 10], 5)
        self.assertEqual(got[0], 10 + 5)  # |-2 - 3|
        self.assertEqual(got[1], (10 + 0xFFFFFFFE - 3) & 0xFFFFFFFF)
        self.assertEqual(got[2], 10 + (-2) * 3)  # b has one nonzero byte, its lowest
        self.assertEqual(got[3], 10 + 254 * 3)
        self.assertEqual(got[4], 10)  # b's bytes 2 and 3 are zero

    def test_registers_of_an_inline_block(self):
        body = LOAD3_U32 + """
	{
	.reg .u32 __$temp;
	add.u32 	__$temp, %r1, %r2;
	mov.b32 	%r4, __$temp;
	}
	st.global.u32 	[%rd4], %r4;
"""
        self.assertEqual(run_u32(body, [5, 7, 0]), [12])


class Flow(unittest.TestCase):
    def test_a_thread_elsewhere_in_the_launch(self):
        body = """
	mov.u32 	%r1, %tid.x;
	mov.u32 	%r2, %ctaid.x;
	mov.u32 	%r3, %ntid.x;
	mad.lo.s32 	%r4, %r2, %r3, %r1;
	mov.u32 	%r5, %laneid;
	st.global.u32 	[%rd4], %r4;
	st.global.u32 	[%rd4+4], %r5;
"""
        memory = Memory()
        a, b = memory.alloc(bytes(4)), memory.alloc(bytes(8))
        Module(kernel(body)).run("k", [a, b], memory, special={"%tid.x": 37, "%ctaid.x": 3, "%ntid.x": 64})
        self.assertEqual(struct.unpack("<II", memory.read(b, 8)), (3 * 64 + 37, 5))
        with self.assertRaises(ReplayError):
            Module(kernel(body)).run("k", [a, b], memory, special={"%tid.w": 1})

    def test_loops_predicates_and_register_pairs(self):
        # Counts down from 5, summing, then splits and rejoins a double.
        body = """
	mov.u32 	%r1, 5;
	mov.u32 	%r2, 0;
$L__loop:
	add.s32 	%r2, %r2, %r1;
	sub.s32 	%r1, %r1, 1;
	setp.ne.s32 	%p1, %r1, 0;
	@%p1 bra 	$L__loop;
	st.global.u32 	[%rd4], %r2;
	mov.f64 	%fd1, 0d400921FB54442D18;
	mov.b64 	{%r3, %r4}, %fd1;
	mov.b64 	%fd2, {%r3, %r4};
	st.global.f64 	[%rd4+8], %fd2;
"""
        memory = Memory()
        a, b = memory.alloc(bytes(8)), memory.alloc(bytes(16))
        Module(kernel(body)).run("k", [a, b], memory)
        self.assertEqual(struct.unpack("<I", memory.read(b, 4))[0], 15)
        self.assertEqual(struct.unpack("<Q", memory.read(b + 8, 8))[0], f64_bits(3.141592653589793))

    def test_calls_of_device_functions(self):
        # A call sequence as nvcc writes it, the statement over several lines.
        ptx = HEADER + """
.func  (.param .b32 func_retval0) twice_plus(
	.param .b32 twice_plus_param_0,
	.param .b32 twice_plus_param_1
)
{
	.reg .f32 	%f<4>;
	ld.param.f32 	%f1, [twice_plus_param_0];
	ld.param.f32 	%f2, [twice_plus_param_1];
	fma.rn.f32 	%f3, %f1, 0f40000000, %f2;
	st.param.f32 	[func_retval0+0], %f3;
	ret;
}
""" + kernel("""
	ld.global.f32 	%f1, [%rd3];
	{ // callseq 0, 0
	.param .b32 param0;
	st.param.f32 	[param0+0], %f1;
	.param .b32 param1;
	st.param.f32 	[param1+0], %f1;
	.param .b32 retval0;
	call.uni (retval0),
	twice_plus,
	(
	param0,
	param1
	);
	ld.param.f32 	%f2, [retval0+0];
	} // callseq 0
	st.global.f32 	[%rd4], %f2;
""")[len(HEADER):]
        memory = Memory()
        a, b = memory.alloc(struct.pack("<f", 1.5)), memory.alloc(bytes(4))
        Module(ptx).run("k", [a, b], memory)
        self.assertEqual(struct.unpack("<f", memory.read(b, 4))[0], 4.5)

    def test_launches_from_kernels_run_after_the_grid_tails_last(self):
        # nvcc's call sequences for child<<<1, 4, 0, stream>>>(p, v): a
        # parameter buffer for the kernel's address and shape, the arguments
        # stored at their alignments (v at 8), then the launch. `descend`
        # launches itself until the launch fails.
        def launch(kernel, registers, stream, threads=4):
            stores = "".join(f"\tst.{t} \t[%rd10+{o}], {r};\n" for t, o, r in registers)
            return f"""
	mov.u64 	%rd9, {kernel};
	{{ // callseq
	.param .b64 param0;
	st.param.b64 	[param0+0], %rd9;
	.param .align 4 .b8 param1[12];
	st.param.b32 	[param1+0], 1;
	st.param.b32 	[param1+4], 1;
	st.param.b32 	[param1+8], 1;
	.param .align 4 .b8 param2[12];
	st.param.b32 	[param2+0], {threads};
	st.param.b32 	[param2+4], 1;
	st.param.b32 	[param2+8], 1;
	.param .b32 param3;
	st.param.b32 	[param3+0], 0;
	.param .b64 retval0;
	call.uni (retval0), __cudaCDP2GetParameterBufferV2, (param0, param1, param2, param3);
	ld.param.b64 	%rd10, [retval0+0];
	}}
{stores}	{{
	.param .b64 param0;
	st.param.b64 	[param0+0], %rd10;
	.param .b64 param1;
	st.param.b64 	[param1+0], {stream};
	.param .b32 retval0;
	call.uni (retval0), __cudaCDP2LaunchDeviceV2, (param0, param1);
	ld.param.b32 	%r9, [retval0+0];
	}}
"""
        ptx = HEADER + """
.visible .entry child(
	.param .u64 child_param_0,
	.param .u32 child_param_1
)
{
	.reg .b32 	%r<6>;
	.reg .b64 	%rd<5>;
	ld.param.u64 	%rd1, [child_param_0];
	ld.param.u32 	%r1, [child_param_1];
	mov.u32 	%r2, %tid.x;
	mul.wide.u32 	%rd3, %r2, 4;
	add.s64 	%rd4, %rd1, %rd3;
	ld.global.u32 	%r3, [%rd4];
	shl.b32 	%r4, %r3, 1;
	add.s32 	%r5, %r4, %r1;
	st.global.u32 	[%rd4], %r5;
	ret;
}
.visible .entry parent(
	.param .u64 parent_param_0
)
{
	.reg .b32 	%r<10>;
	.reg .b64 	%rd<12>;
	ld.param.u64 	%rd1, [parent_param_0];
	mov.u32 	%r1, 10;
	mov.u32 	%r2, 1;
""" + launch("child", [("u64", 0, "%rd1"), ("u32", 8, "%r1")], 3) + launch("child", [("u64", 0, "%rd1"), ("u32", 8, "%r2")], 0) + """
	add.s64 	%rd2, %rd1, 16;
	{
	.param .b64 param0;
	st.param.b64 	[param0+0], %rd2;
	.param .b64 param1;
	st.param.b64 	[param1+0], %rd1;
	.param .b64 param2;
	st.param.b64 	[param2+0], 16;
	.param .b32 param3;
	st.param.b32 	[param3+0], 3;
	.param .b64 param4;
	st.param.b64 	[param4+0], 0;
	.param .b32 retval0;
	call.uni (retval0), __cudaCDP2MemcpyAsync, (param0, param1, param2, param3, param4);
	}
	st.global.u32 	[%rd1+32], %r9;
	ret;
}
.visible .entry descend(
	.param .u64 descend_param_0,
	.param .u32 descend_param_1
)
{
	.reg .pred 	%p<2>;
	.reg .b32 	%r<10>;
	.reg .b64 	%rd<12>;
	ld.param.u64 	%rd1, [descend_param_0];
	ld.param.u32 	%r1, [descend_param_1];
	st.global.u32 	[%rd1], %r1;
	add.s32 	%r2, %r1, 1;
""" + launch("descend", [("u64", 0, "%rd1"), ("u32", 8, "%r2")], 0, threads=1) + """
	setp.eq.s32 	%p1, %r9, 0;
	@%p1 ret;
	st.global.u32 	[%rd1+4], %r9;
	ret;
}
"""
        module, memory = Module(ptx), Memory()
        p = memory.alloc(bytes(36))
        module.run_grid("parent", [p], memory, block=(2, 1, 1))
        # Each of the two threads queued a child and a copy, thread 0's first:
        # 0 * 2 + 1, copied, * 2 + 1, copied; then both tails, * 2 + 10 twice.
        self.assertEqual(struct.unpack("<9I", memory.read(p, 36)), (42, 42, 42, 42, 3, 3, 3, 3, 0))
        deepest = memory.alloc(bytes(8))
        module.run_grid("descend", [deepest, 0], memory)
        self.assertEqual(struct.unpack("<2I", memory.read(deepest, 8)), (24, 65))  # cudaErrorLaunchMaxDepthExceeded

    def test_clusters_sync_and_reach_each_others_shared_memory(self):
        # Each block stores its rank in shared memory; after the cluster
        # barrier, thread 0 reads the next rank's through mapa and writes it
        # with getctarank's answer and the cluster registers.
        ptx = HEADER.replace("sm_75", "sm_90") + """
.visible .entry ring(
	.param .u64 ring_param_0
)
{
	.reg .pred 	%p<3>;
	.reg .b32 	%r<20>;
	.reg .b64 	%rd<8>;
	.shared .align 4 .u32 mine;
	ld.param.u64 	%rd1, [ring_param_0];
	mov.b32 	%r1, %cluster_ctarank;
	mov.u32 	%r2, %tid.x;
	setp.ne.s32 	%p1, %r2, 0;
	@%p1 bra 	$L__skip;
	add.s32 	%r3, %r1, 10;
	st.shared.u32 	[mine], %r3;
$L__skip:
	barrier.cluster.arrive;
	barrier.cluster.wait;
	@%p1 bra 	$L__end;
	mov.b32 	%r4, %cluster_nctarank;
	add.s32 	%r5, %r1, 1;
	rem.u32 	%r6, %r5, %r4;
	mov.u32 	%r7, mine;
	cvt.u64.u32 	%rd2, %r7;
	cvta.shared.u64 	%rd3, %rd2;
	mapa.u64 	%rd4, %rd3, %r6;
	ld.u32 	%r8, [%rd4];
	getctarank.u64 	%r9, %rd4;
	mov.u32 	%r10, %ctaid.x;
	mul.wide.u32 	%rd5, %r10, 16;
	add.s64 	%rd6, %rd1, %rd5;
	st.global.u32 	[%rd6], %r8;
	st.global.u32 	[%rd6+4], %r9;
	mov.b32 	%r11, %clusterid.x;
	st.global.u32 	[%rd6+8], %r11;
	mov.b32 	%r12, %is_explicit_cluster;
	st.global.u32 	[%rd6+12], %r12;
$L__end:
	barrier.cluster.arrive;
	barrier.cluster.wait;
	ret;
}
"""
        module, memory = Module(ptx), Memory()
        out = memory.alloc(bytes(4 * 16))
        module.run_grid("ring", [out], memory, grid=(4, 1, 1), block=(32, 1, 1), cluster=(2, 1, 1))
        got = struct.unpack("<16I", memory.read(out, 64))
        # Block b (rank b % 2 of cluster b // 2) reads the other rank's 10 + rank.
        self.assertEqual(got, (11, 1, 0, 1, 10, 0, 0, 1, 11, 1, 1, 1, 10, 0, 1, 1))
        # Without a cluster a block is a cluster of one: it reads its own.
        module.run_grid("ring", [out], memory, grid=(2, 1, 1), block=(32, 1, 1))
        self.assertEqual(struct.unpack("<8I", memory.read(out, 32)), (10, 0, 0, 0, 10, 0, 1, 0))

    def test_module_variables_local_depots_clock_and_printf(self):
        # What nvcc writes for __constant__ and __device__ variables, a local
        # array, clock64() and printf: the variables start from their
        # initializers or from given bytes, a depot is the thread's own, the
        # clock counts instructions, and printf returns 0.
        ptx = HEADER + """
.const .align 4 .b8 coefficients[8] = {0, 0, 128, 63, 0, 0, 0, 64};
.global .align 4 .u32 counter = 7;
.global .align 1 .b8 $str[3] = {104, 105, 0};
.extern .func  (.param .b32 func_retval0) vprintf(
	.param .b64 vprintf_param_0,
	.param .b64 vprintf_param_1
)
;
""" + kernel("""
	.local .align 4 .b8 	__local_depot0[8];
	mov.u64 	%rd5, __local_depot0;
	mov.u64 	%rd6, %clock64;
	ld.const.f32 	%f1, [coefficients+4];
	st.local.f32 	[%rd5+4], %f1;
	ld.local.f32 	%f2, [%rd5+4];
	st.global.f32 	[%rd4], %f2;
	ld.global.u32 	%r1, [counter];
	add.s32 	%r2, %r1, 1;
	st.global.u32 	[counter], %r2;
	mov.u64 	%rd7, $str;
	{ // callseq 0, 0
	.param .b64 param0;
	st.param.b64 	[param0+0], %rd7;
	.param .b64 param1;
	st.param.b64 	[param1+0], %rd5;
	.param .b32 retval0;
	call.uni (retval0),
	vprintf,
	(
	param0,
	param1
	);
	ld.param.b32 	%r3, [retval0+0];
	} // callseq 0
	st.global.u32 	[%rd4+4], %r3;
	mov.u64 	%rd2, %clock64;
	sub.s64 	%rd1, %rd2, %rd6;
	cvt.u32.u64 	%r4, %rd1;
	st.global.u32 	[%rd4+8], %r4;
""")[len(HEADER):]
        module = Module(ptx)
        self.assertEqual(module.variables["counter"], (7).to_bytes(4, "little"))
        for initial, count in ((None, 8), ({"counter": (41).to_bytes(4, "little")}, 42)):
            memory = Memory()
            a, b = memory.alloc(bytes(4)), memory.alloc(b"\xff" * 12)
            variables = module.place_variables(memory, initial)
            module.run_grid("k", [a, b], memory, grid=(1,), block=(2,), variables=variables)
            value, printed, ticks = struct.unpack("<fII", memory.read(b, 12))
            self.assertEqual((value, printed), (2.0, 0))
            self.assertGreater(ticks, 10)
            self.assertEqual(int.from_bytes(memory.read(variables["counter"], 4), "little"), count + 1)  # two threads

    def test_device_malloc_gives_buffers_and_free_drops_them(self):
        # What nvcc writes for a kernel's malloc and free: each malloc a
        # buffer of its own, usable until it is freed, after which an access
        # faults.
        declarations = """
.extern .func  (.param .b64 func_retval0) malloc(
	.param .b64 malloc_param_0
)
;
.extern .func free(
	.param .b64 free_param_0
)
;
"""
        call_malloc = """
	{
	.param .b64 param0;
	st.param.b64 	[param0+0], 64;
	.param .b64 retval0;
	call.uni (retval0),
	malloc,
	(
	param0
	);
	ld.param.b64 	%rd5, [retval0+0];
	}
	mov.f32 	%f1, 0f40490FDB;
	st.f32 	[%rd5+60], %f1;
	ld.f32 	%f2, [%rd5+60];
	st.global.f32 	[%rd4], %f2;
	{
	.param .b64 param0;
	st.param.b64 	[param0+0], %rd5;
	call.uni
	free,
	(
	param0
	);
	}
"""
        ptx = HEADER + declarations + kernel(call_malloc)[len(HEADER):]
        memory = Memory()
        a, b = memory.alloc(bytes(4)), memory.alloc(bytes(4))
        Module(ptx).run("k", [a, b], memory)
        self.assertEqual(struct.unpack("<f", memory.read(b, 4))[0], struct.unpack("<f", struct.pack("<f", 3.14159265))[0])
        after_free = HEADER + declarations + kernel(call_malloc + "\tld.f32 \t%f3, [%rd5];\n")[len(HEADER):]
        with self.assertRaisesRegex(ReplayError, "outside every buffer"):
            Module(after_free).run("k", [a, b], memory)

    def test_registers_of_an_inner_scope_hide_the_functions_own(self):
        # nvcc's inline blocks declare %r0 .. %r3 of their own (a wide
        # multiply in the trigonometric slow path): writing them leaves the
        # function's registers of the same names as they were.
        words = run_words("""
	mov.u32 	%r1, 7;
	mov.u32 	%r3, 9;
	{
	.reg .u32 %r1, %r3, %t<2>;
	mov.u32 	%r1, 100;
	mov.u32 	%r3, 200;
	add.u32 	%t1, %r1, %r3;
	mov.u32 	%r2, %t1;
	}
	add.u32 	%r4, %r1, %r3;
	st.global.u32 	[%rd4], %r4;
	st.global.u32 	[%rd4+4], %r2;
	{
	.reg .u32 r0;
	.reg .pred p;
	setp.ne.u32 	p, %r4, 0;
	mov.u32 	r0, 5;
	@p add.u32 	r0, r0, %r4;
	st.global.u32 	[%rd4+8], r0;
	}
""", [0.0], outputs=3)
        # Names without % (as CUB's inline blocks write them) are scoped too,
        # in guards as well.
        self.assertEqual(words, [16, 300, 21])

    def test_stored_floats_are_known_by_address(self):
        # Floats stored as floats are marked, so that a comparison can set
        # their NaN payloads aside; words stored as integers are not.
        memory = Memory()
        a, b = memory.alloc(bytes(4)), memory.alloc(bytes(16))
        Module(kernel("""
	mov.f32 	%f1, 0f7FFFFFFF;
	st.global.f32 	[%rd4], %f1;
	mov.f64 	%fd1, 0d7FF8000000000000;
	st.global.f64 	[%rd4+8], %fd1;
	mov.b32 	%r1, 2143289344;
	st.global.u32 	[%rd4+4], %r1;
""")).run("k", [a, b], memory)
        self.assertEqual(memory.float_words, {(b, 4), (b + 8, 8)})
        # A NaN of another sign and payload agrees there; in the integer word
        # it does not.
        host = struct.pack("<IIQ", 0xFFC00000, 2143289344, 0xFFF8000000000001)
        got, want = _nan_payloads_aside(memory, b, memory.read(b, 16), host)
        self.assertEqual(got, want)
        host = struct.pack("<IIQ", 0xFFC00000, 0xFFC00000, 0xFFF8000000000001)
        got, want = _nan_payloads_aside(memory, b, memory.read(b, 16), host)
        self.assertNotEqual(got, want)
        self.assertEqual(got[:4] + got[8:], want[:4] + want[8:])

    def test_textures_sample_as_the_cpu_backend(self):
        # tex1Dfetch of an int texture (inside and past its end) and tex2D of
        # a 2 x 2 float texture, filtered at (1, 1): a quarter of each texel.
        from daziduza2_ptx.replay import Texture
        ptx = HEADER + kernel("""
	ld.global.u64 	%rd5, [%rd3];
	ld.global.u64 	%rd6, [%rd3+8];
	mov.b32 	%r1, 1;
	tex.1d.v4.s32.s32 	{%r2, %r3, %r4, %r5}, [%rd5, {%r1}];
	mov.b32 	%r1, 5;
	tex.1d.v4.s32.s32 	{%r6, %r7, %r8, %r9}, [%rd5, {%r1}];
	mov.f32 	%f1, 0f3F800000;
	tex.2d.v4.f32.f32 	{%f2, %f3, %f4, %f5}, [%rd6, {%f1, %f1}];
	st.global.u32 	[%rd4], %r2;
	st.global.u32 	[%rd4+4], %r6;
	st.global.f32 	[%rd4+8], %f2;
	st.global.f32 	[%rd4+12], %f3;
""")
        memory = Memory()
        ints = memory.alloc(struct.pack("<3i", 7, 8, 9))
        floats = memory.alloc(struct.pack("<4f", 1, 2, 3, 4))
        common = {"depth": 1, "slice": 0, "channels": 1, "normalized_read": False, "normalized_coords": False,
                  "address": [1, 1, 1], "border": [0, 0, 0, 0]}
        textures = {
            0x1000: Texture(memory, ints, dict(common, width=3, height=1, pitch=12, texel=4, format=[32, 0, 0, 0, 0],
                                               linear=False)),
            0x2000: Texture(memory, floats, dict(common, width=2, height=2, pitch=8, texel=4, format=[32, 0, 0, 0, 2],
                                                 linear=True)),
        }
        handles = memory.alloc(struct.pack("<2Q", 0x1000, 0x2000))
        out = memory.alloc(bytes(16))
        Module(ptx).run_grid("k", [handles, out], memory, textures=textures)
        self.assertEqual(struct.unpack("<iiff", memory.read(out, 16)), (8, 0, 2.5, 0.0))

    def test_surfaces_write_and_read_with_their_boundary_modes(self):
        # A 2 x 2 surface of ints: a write at (1, 1); reads clamped from
        # (12, 1) (bytes, so past the row: texel 1) and zero from (0, 5).
        from daziduza2_ptx.replay import Surface
        ptx = HEADER + kernel("""
	ld.global.u64 	%rd5, [%rd3];
	mov.b32 	%r1, 4;
	mov.b32 	%r2, 1;
	mov.b32 	%r3, 77;
	sust.b.2d.b32.trap 	[%rd5, {%r1, %r2}], {%r3};
	mov.b32 	%r4, 12;
	suld.b.2d.b32.clamp 	{%r5}, [%rd5, {%r4, %r2}];
	mov.b32 	%r6, 0;
	mov.b32 	%r7, 5;
	suld.b.2d.b32.zero 	{%r8}, [%rd5, {%r6, %r7}];
	st.global.u32 	[%rd4], %r5;
	st.global.u32 	[%rd4+4], %r8;
""")
        memory = Memory()
        texels = memory.alloc(struct.pack("<4i", 1, 2, 3, 4))
        handles = memory.alloc(struct.pack("<Q", 0x3000))
        out = memory.alloc(bytes(8))
        surfaces = {0x3000: Surface(memory, texels, {"row": 8, "rows": 2, "slices": 1})}
        Module(ptx).run_grid("k", [handles, out], memory, textures=surfaces)
        self.assertEqual(struct.unpack("<ii", memory.read(out, 8)), (77, 0))
        self.assertEqual(struct.unpack("<4i", memory.read(texels, 16)), (1, 2, 3, 77))

    def test_refusals_name_the_instruction_and_line(self):
        memory = Memory()
        a, b = memory.alloc(bytes(4)), memory.alloc(bytes(4))
        with self.assertRaisesRegex(ReplayError, r"line \d+: bar.sync 0: needs the other threads of a block"):
            Module(kernel("	bar.sync 	0;")).run("k", [a, b], memory)
        with self.assertRaisesRegex(ReplayError, "outside every buffer"):
            Module(kernel("	st.global.u32 	[%rd4+64], 1;")).run("k", [a, b], memory)
        with self.assertRaisesRegex(ReplayError, "no kernel missing"):
            Module(kernel("")).run("missing", [a, b], memory)


SHARED = """
	.shared .align 4 .b8 staged[256];
	mov.u32 	%r1, %tid.x;
	mov.u32 	%r2, staged;
	shl.b32 	%r3, %r1, 2;
	add.s32 	%r4, %r2, %r3;
	mul.wide.u32 	%rd5, %r1, 16;
	add.s64 	%rd6, %rd4, %rd5;
"""


def run_block(body, threads, words_per_thread=4):
    memory = Memory()
    a, out = memory.alloc(bytes(4)), memory.alloc(bytes(16 * threads))
    Module(kernel(SHARED + body)).run_grid("k", [a, out], memory, block=(threads,))
    return [struct.unpack_from("<%dI" % words_per_thread, memory.read(out + 16 * t, 16)) for t in range(threads)]


class Blocks(unittest.TestCase):
    def test_barriers_shared_memory_and_warp_functions(self):
        # Each thread stores its index, and after the barrier reads its
        # neighbour's; it also shuffles down within segments of 8 lanes
        # (c = 24 << 8 | 31), votes, and counts the odd threads with
        # bar.red.popc.
        got = run_block("""
	st.shared.u32 	[%r4], %r1;
	bar.sync 	0;
	xor.b32 	%r5, %r1, 1;
	shl.b32 	%r6, %r5, 2;
	add.s32 	%r7, %r2, %r6;
	ld.shared.u32 	%r8, [%r7];
	st.global.u32 	[%rd6], %r8;
	and.b32 	%r9, %r1, 1;
	setp.eq.s32 	%p1, %r9, 1;
	shfl.sync.down.b32 	%r10|%p2, %r1, 3, 6175, 255;
	st.global.u32 	[%rd6+4], %r10;
	vote.sync.ballot.b32 	%r11, %p1, 255;
	st.global.u32 	[%rd6+8], %r11;
	bar.red.popc.u32 	%r12, 0, %p1;
	st.global.u32 	[%rd6+12], %r12;
""".replace("255", "%r13").replace("\tst.shared.u32 \t[%r4], %r1;", "\tst.shared.u32 \t[%r4], %r1;\n\tmov.u32 \t%r13, 255;"), 8)
        self.assertEqual([g[0] for g in got], [t ^ 1 for t in range(8)])
        self.assertEqual([g[1] for g in got], [t + 3 if t + 3 < 8 else t for t in range(8)])
        self.assertEqual({g[2] for g in got}, {0xAA})
        self.assertEqual({g[3] for g in got}, {4})

    def test_activemask_gives_the_lanes_of_a_branch_once_the_block_waits(self):
        # Odd lanes take the branch; even ones wait at the barrier meanwhile.
        got = run_block("""
	and.b32 	%r9, %r1, 1;
	setp.eq.s32 	%p1, %r9, 0;
	@%p1 bra 	$L_join;
	activemask.b32 	%r10;
	st.global.u32 	[%rd6], %r10;
	fns.b32 	%r11, %r10, 0, 3;
	st.global.u32 	[%rd6+4], %r11;
	and.b32 	%r14, %r1, 31;
	fns.b32 	%r12, %r10, %r14, -2;
	st.global.u32 	[%rd6+8], %r12;
$L_join:
	bar.sync 	0;
	activemask.b32 	%r13;
	st.global.u32 	[%rd6+12], %r13;
""", 40)
        for t, g in enumerate(got):
            lanes = 32 if t < 32 else 8
            if t % 2:
                self.assertEqual(g[0], 0xAAAAAAAA if lanes == 32 else 0xAA, t)
                self.assertEqual(g[1], 5, t)  # the third set bit from bit 0
                self.assertEqual(g[2], t % 32 - 2 if t % 32 >= 3 else 0xFFFFFFFF, t)  # the second at or below
            self.assertEqual(g[3], 0xFFFFFFFF if lanes == 32 else 0xFF, t)

    def test_threads_that_spin_on_each_other_run_by_turns(self):
        # Lanes 0 and 1 spin until lane 2 has set a flag, which it does once
        # %globaltimer has moved on by 500 ns; they then reach one
        # activemask in the same turn, while lane 2 spins on for the mask
        # they store, so they form its group.
        body = """
	setp.eq.u32 	%p1, %r1, 2;
	@%p1 bra 	$L_timer;
$L_wait:
	ld.volatile.shared.u32 	%r6, [%r2];
	setp.ne.u32 	%p4, %r6, 7;
	@%p4 bra 	$L_wait;
	activemask.b32 	%r10;
	st.global.u32 	[%rd6], %r10;
	st.volatile.shared.u32 	[%r2+8], %r10;
	bra.uni 	$L_done;
$L_timer:
	mov.u64 	%rd7, %globaltimer;
$L_later:
	mov.u64 	%rd5, %globaltimer;
	sub.s64 	%rd5, %rd5, %rd7;
	setp.lt.s64 	%p3, %rd5, 500;
	@%p3 bra 	$L_later;
	mov.u32 	%r5, 7;
	st.volatile.shared.u32 	[%r2], %r5;
$L_spin:
	ld.volatile.shared.u32 	%r7, [%r2+8];
	setp.eq.u32 	%p5, %r7, 0;
	@%p5 bra 	$L_spin;
	st.global.u32 	[%rd6], %r7;
$L_done:
"""
        memory = Memory()
        a, out = memory.alloc(bytes(4)), memory.alloc(bytes(16 * 3))
        Module(kernel(SHARED + body)).run_grid("k", [a, out], memory, block=(3,), preempt=True)
        self.assertEqual([struct.unpack_from("<I", memory.read(out + 16 * t, 4))[0] for t in range(3)], [3, 3, 3])
        # Without turns lane 0 spins for ever.
        memory = Memory()
        a, out = memory.alloc(bytes(4)), memory.alloc(bytes(16 * 3))
        with self.assertRaisesRegex(ReplayError, "budget ran out"):
            Module(kernel(SHARED + body)).run_grid("k", [a, out], memory, block=(3,), max_steps=200_000)

    def test_float_atomic_sums_flush_subnormals_in_global_memory_only(self):
        got = run_block("""
	mov.b32 	%f1, 0f00000001;
	st.global.f32 	[%rd6], %f1;
	atom.global.add.f32 	%f2, [%rd6], %f1;
	st.shared.f32 	[%r4], %f1;
	atom.shared.add.f32 	%f3, [%r4], %f1;
	ld.shared.f32 	%f4, [%r4];
	st.global.f32 	[%rd6+4], %f4;
	st.global.f32 	[%rd6+8], %f2;
""", 1)
        self.assertEqual(got[0][:3], (0, 2, 1))  # flushed sum, kept sum, the old value as it was

    def test_signed_loads_extend_into_wide_registers(self):
        memory = Memory()
        a, out = memory.alloc(struct.pack("<i", -3)), memory.alloc(bytes(8))
        Module(kernel("""
	ld.global.s32 	%rd5, [%rd3];
	add.s64 	%rd6, %rd5, 1;
	st.global.u64 	[%rd4], %rd6;
""")).run("k", [a, out], memory)
        self.assertEqual(struct.unpack("<q", memory.read(out, 8))[0], -2)

    def test_half_arithmetic_rounds_once_a_lane(self):
        # 1 + 2^-11 is a tie, to even (down); 1 + 1.5 * 2^-11 goes up; the
        # pair (1, 2) times (3, 4) plus (1, 2) is (4, 10); a NaN against 1.
        memory = Memory()
        a, out = memory.alloc(bytes(4)), memory.alloc(bytes(16))
        Module(kernel("""
	.reg .b16 	%h<8>;
	mov.b16 	%h1, 0x3c00;
	mov.b16 	%h2, 0x1000;
	add.rn.f16 	%h3, %h1, %h2;
	st.global.u16 	[%rd4], %h3;
	mov.b16 	%h2, 0x1200;
	add.f16 	%h3, %h1, %h2;
	st.global.u16 	[%rd4+2], %h3;
	mov.b32 	%r1, 0x40003c00;
	mov.b32 	%r2, 0x44004200;
	fma.rn.f16x2 	%r3, %r1, %r2, %r1;
	st.global.u32 	[%rd4+4], %r3;
	mov.b16 	%h4, 0x7e00;
	set.nan.f16.f16 	%h5, %h4, %h1;
	st.global.u16 	[%rd4+8], %h5;
	setp.ltu.f16 	%p1, %h4, %h1;
	selp.u16 	%h6, 1, 0, %p1;
	st.global.u16 	[%rd4+10], %h6;
""")).run("k", [a, out], memory)
        got = struct.unpack("<HHIHH", memory.read(out, 12))
        self.assertEqual(got, (0x3C00, 0x3C01, 0x49004400, 0x3C00, 1))

    def test_refusals(self):
        with self.assertRaisesRegex(ReplayError, "wait for ever"):  # half a warp at a barrier, half in a shuffle
            run_block("""
	setp.lt.u32 	%p1, %r1, 4;
	@%p1 bra 	$L_bar;
	shfl.sync.idx.b32 	%r5, %r1, 0, 31, -1;
$L_bar:
	bar.sync 	0;
""", 8)
        with self.assertRaisesRegex(ReplayError, "lane 7 reads lane 8, outside the mask"):
            run_block("	mov.u32 	%r13, 255;\n	shfl.sync.down.b32 	%r5, %r1, 1, 31, %r13;", 8)
        with self.assertRaisesRegex(ReplayError, "not aligned to 4"):
            run_block("	st.shared.u32 	[%r4+2], %r1;", 2)


if __name__ == "__main__":
    unittest.main()
