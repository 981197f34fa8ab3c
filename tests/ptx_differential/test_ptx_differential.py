#!/usr/bin/env python3
"""Inline PTX, differentially: thousands of single statements (arithmetic in
every rounding mode, conversions, comparisons, bit operations, halves,
atomics on a memory cell), each
run by the cpu backend's interpreter and by the PTX replay, on operands drawn
from the edges of each type (zeros, subnormals, infinities, NaN, the ends of
the integer ranges) and from random bits. The two were written apart; every
statement must give the same bits in both.

Usage: test_ptx_differential.py RUN_STATEMENTS [--cases N] [--seed S]
"""

import argparse
import os
import random
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from daziduza2_ptx.replay import Memory, Module  # noqa: E402

# Constraint letter -> (register prefix in the replay's PTX, bits).
REGISTERS = {"h": ("%h", 16), "r": ("%r", 32), "l": ("%rd", 64), "f": ("%f", 32), "d": ("%fd", 64)}

F32_EDGES = [0x00000000, 0x80000000, 0x3F800000, 0xBF800000, 0x3F000000, 0x40000000, 0x40400000, 0x3EAAAAAB,
             0x00800000, 0x807FFFFF, 0x007FFFFF, 0x00000001, 0x7F7FFFFF, 0xFF7FFFFF, 0x7F800000, 0xFF800000,
             0x7FC00000, 0x7F800001, 0xFFC00001, 0x3F800001, 0x3F7FFFFF, 0x4B800000, 0x4B000001, 0x5F000000,
             0xDF000000, 0x4F000000, 0xCF000000, 0x4F800000, 0x3FC00000, 0x40200000, 0xC0200000, 0x33800000,
             0x34000000, 0x477FE000, 0x477FF000, 0x38800000, 0x387FC000, 0x33000000]
F64_EDGES = [0x0000000000000000, 0x8000000000000000, 0x3FF0000000000000, 0xBFF0000000000000, 0x3FE0000000000000,
             0x4008000000000000, 0x3FD5555555555555, 0x0010000000000000, 0x000FFFFFFFFFFFFF, 0x0000000000000001,
             0x7FEFFFFFFFFFFFFF, 0x7FF0000000000000, 0xFFF0000000000000, 0x7FF8000000000000, 0x7FF0000000000001,
             0x3FF0000000000001, 0x3FEFFFFFFFFFFFFF, 0x43E0000000000000, 0xC3E0000000000000, 0x41E0000000000000,
             0xC1E0000000000000, 0x41F0000000000000, 0x3FF8000000000000, 0x3690000000000000, 0x380FFFFFF0000000,
             0x47EFFFFFE0000000, 0x47EFFFFFF0000000, 0x36A0000000000000, 0x4330000000000001, 0x3810000000000000]
F16_EDGES = [0x0000, 0x8000, 0x3C00, 0xBC00, 0x3800, 0x4000, 0x3555, 0x0400, 0x03FF, 0x0001, 0x7BFF, 0xFBFF,
             0x7C00, 0xFC00, 0x7E00, 0x7C01, 0x3C01, 0x3BFF, 0x6800, 0x5640]
BF16_EDGES = [0x0000, 0x8000, 0x3F80, 0xBF80, 0x3F00, 0x4000, 0x3EAB, 0x0080, 0x007F, 0x0001, 0x7F7F, 0xFF7F,
              0x7F80, 0xFF80, 0x7FC0, 0x7F81, 0x3F81, 0x3F7F]
INT_EDGES = {8: [0, 1, 0x7F, 0x80, 0xFF], 16: [0, 1, 0x7FFF, 0x8000, 0xFFFF, 0x00FF, 0xFF80],
             32: [0, 1, 2, 3, 31, 32, 33, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE, 0x0000FFFF, 0x00010000,
                  0x12345678, 0x80000001, 0xFFFF8000],
             64: [0, 1, 63, 64, 0x7FFFFFFFFFFFFFFF, 0x8000000000000000, 0xFFFFFFFFFFFFFFFF, 0x00000000FFFFFFFF,
                  0x0000000100000000, 0x0123456789ABCDEF, 0x8000000000000001, 0xFFFFFFFF80000000]}
MODES = ["rn", "rz", "rm", "rp"]
INTEGER_MODES = ["rni", "rzi", "rmi", "rpi"]


class Cases:
    def __init__(self, rng):
        self.rng = rng
        self.items = []  # (text, constraints, [input bits], memory cell's starting bits or None)

    def pick(self, kind):
        rng = self.rng
        edges = {"f32": F32_EDGES, "f64": F64_EDGES, "f16": F16_EDGES, "bf16": BF16_EDGES}.get(kind)
        bits = {"f32": 32, "f64": 64, "f16": 16, "bf16": 16}.get(kind) or int(kind)
        if edges is None:
            edges = INT_EDGES[bits]
        if rng.random() < 0.6:
            return rng.choice(edges)
        if kind in ("f32", "f64") and rng.random() < 0.5:  # an ordinary number near 1
            return (0x3F800000 if kind == "f32" else 0x3FF0000000000000) ^ rng.getrandbits(bits - 8 if kind == "f32" else bits - 11)
        return rng.getrandbits(bits)

    def add(self, text, constraints, kinds, memory=None):
        """kinds: each input's kind ("f32", "f64", "f16", "bf16", "16", "32", "64", or a fixed int).
        memory: the kind of a memory cell the last operand addresses, or None."""
        values = [k if isinstance(k, int) else self.pick(k) for k in kinds]
        # An integer operand of a one-instruction text is now and then a
        # literal in the text instead (then its register goes unread).
        if memory is None and "{" not in text:
            for k, kind in enumerate(kinds, start=1):
                if kind in ("16", "32", "64") and self.rng.random() < 0.25:
                    text = re.sub(rf"%{k}(?!\d)", f"0x{values[k - 1]:x}", text)
        self.items.append((text, constraints, values, None if memory is None else self.pick(memory)))


def generate(n, seed):
    rng = random.Random(seed)
    c = Cases(rng)
    opt = lambda s, p=0.4: s if rng.random() < p else ""
    while len(c.items) < n:
        family = rng.randrange(21)
        if family == 0:  # f32 arithmetic in a rounding mode
            op = rng.choice(["add", "sub", "mul", "div"])
            mode = rng.choice(MODES)
            sat = opt(".sat", 0.2) if op != "div" else ""
            c.add(f"{op}.{mode}{opt('.ftz', 0.3)}{sat}.f32 %0, %1, %2;", "=f,f,f", ["f32", "f32"])
        elif family == 1:
            c.add(f"fma.{rng.choice(MODES)}{opt('.ftz', 0.3)}{opt('.sat', 0.2)}.f32 %0, %1, %2, %3;", "=f,f,f,f",
                  ["f32", "f32", "f32"])
        elif family == 2:  # f64 arithmetic
            op = rng.choice(["add", "sub", "mul", "div", "fma"])
            if op == "fma":
                c.add(f"fma.{rng.choice(MODES)}.f64 %0, %1, %2, %3;", "=d,d,d,d", ["f64", "f64", "f64"])
            else:
                c.add(f"{op}.{rng.choice(MODES)}.f64 %0, %1, %2;", "=d,d,d", ["f64", "f64"])
        elif family == 3:  # roots and reciprocals
            op, t = rng.choice(["sqrt", "rcp"]), rng.choice(["f32", "f64"])
            ftz = opt(".ftz", 0.3) if t == "f32" else ""
            c.add(f"{op}.{rng.choice(MODES)}{ftz}.{t} %0, %1;", "=f,f" if t == "f32" else "=d,d", [t])
        elif family == 4:  # min, max, abs, neg, copysign
            op = rng.choice(["min", "max", "abs", "neg", "copysign"])
            t = rng.choice(["f32", "f64"])
            ftz = opt(".ftz", 0.3) if t == "f32" and op != "copysign" else ""
            nan = opt(".NaN", 0.3) if op in ("min", "max") and t == "f32" else ""
            letter = "f" if t == "f32" else "d"
            if op in ("abs", "neg"):
                c.add(f"{op}{ftz}.{t} %0, %1;", f"={letter},{letter}", [t])
            else:
                c.add(f"{op}{ftz}{nan}.{t} %0, %1, %2;", f"={letter},{letter},{letter}", [t, t])
        elif family == 5:  # float to integer, saturating, in an integer rounding mode
            src = rng.choice(["f32", "f64"])
            dst = rng.choice(["s32", "u32", "s64", "u64", "s16", "u16"])
            letter = {"s32": "r", "u32": "r", "s64": "l", "u64": "l", "s16": "h", "u16": "h"}[dst]
            ftz = opt(".ftz", 0.3) if src == "f32" else ""
            c.add(f"cvt.{rng.choice(INTEGER_MODES)}{ftz}.{dst}.{src} %0, %1;", f"={letter},{'f' if src == 'f32' else 'd'}", [src])
        elif family == 6:  # integer to float
            src = rng.choice(["s32", "u32", "s64", "u64", "s16", "u16"])
            dst = rng.choice(["f32", "f64"])
            letter = {"s32": "r", "u32": "r", "s64": "l", "u64": "l", "s16": "h", "u16": "h"}[src]
            c.add(f"cvt.{rng.choice(MODES)}.{dst}.{src} %0, %1;", f"={'f' if dst == 'f32' else 'd'},{letter}",
                  [src[1:]])
        elif family == 7:  # between the floats
            form = rng.randrange(6)
            if form == 0:
                c.add(f"cvt.{rng.choice(MODES)}{opt('.ftz', 0.3)}{opt('.sat', 0.2)}.f32.f64 %0, %1;", "=f,d", ["f64"])
            elif form == 1:
                c.add(f"cvt{opt('.ftz', 0.3)}.f64.f32 %0, %1;", "=d,f", ["f32"])
            elif form == 2:
                c.add(f"cvt.{rng.choice(INTEGER_MODES)}{opt('.ftz', 0.3)}.f32.f32 %0, %1;", "=f,f", ["f32"])
            elif form == 3:
                c.add(f"cvt.{rng.choice(MODES)}.f16.f32 %0, %1;", "=h,f", ["f32"])
            elif form == 4:
                c.add("cvt.f32.f16 %0, %1;", "=f,h", ["f16"])
            else:
                c.add(f"cvt.rn{opt('.relu', 0.3)}.bf16.f32 %0, %1;", "=h,f", ["f32"])
        elif family == 8:  # comparisons
            t = rng.choice(["f32", "f64", "s32", "u32", "s64"])
            cmps = ["eq", "ne", "lt", "le", "gt", "ge"] + (
                ["equ", "neu", "ltu", "leu", "gtu", "geu", "num", "nan"] if t in ("f32", "f64") else [])
            letter = {"f32": "f", "f64": "d", "s32": "r", "u32": "r", "s64": "l"}[t]
            c.add("{ .reg .pred p; setp." + rng.choice(cmps) + f".{t} p, %1, %2; selp.u32 %0, 1, 0, p; }}",
                  f"=r,{letter},{letter}", [t if t[0] == "f" else t[1:]] * 2)
        elif family == 9:  # integer arithmetic
            op = rng.choice(["add", "sub", "add.sat", "sub.sat", "mul.lo", "mul.hi", "mad.lo", "mad.hi", "min",
                             "max", "div", "rem"])
            t = "s32" if op.endswith("sat") else rng.choice(["s32", "u32", "s64", "u64"])
            if op.endswith("sat"):
                op, t = op[:3] + ".sat", "s32"
            letter = "r" if t in ("s32", "u32") else "l"
            bits = t[1:]
            if op.startswith("mad"):
                c.add(f"{op}.{t} %0, %1, %2, %3;", f"={letter},{letter},{letter},{letter}", [bits] * 3)
            elif op in ("div", "rem"):  # a GPU's quotient by zero is its own: not compared
                divisor = 0
                while divisor == 0:
                    divisor = c.pick(bits)
                c.add(f"{op}.{t} %0, %1, %2;", f"={letter},{letter},{letter}", [bits, divisor])
            else:
                c.add(f"{op}.{t} %0, %1, %2;", f"={letter},{letter},{letter}", [bits, bits])
        elif family == 10:  # wide products, shifts
            form = rng.randrange(4)
            if form == 0:
                t = rng.choice(["s32", "u32"])
                c.add(f"mul.wide.{t} %0, %1, %2;", "=l,r,r", ["32", "32"])
            elif form == 1:
                op, t = rng.choice(["shl", "shr"]), rng.choice(["b32", "s32", "u32"])
                if op == "shl":
                    t = "b32"
                c.add(f"{op}.{t} %0, %1, %2;", "=r,r,r", ["32", rng.randrange(0, 40)])
            elif form == 2:
                c.add(f"shf.{rng.choice(['l', 'r'])}.{rng.choice(['wrap', 'clamp'])}.b32 %0, %1, %2, %3;", "=r,r,r,r",
                      ["32", "32", rng.randrange(0, 40)])
            else:
                c.add(f"{rng.choice(['shl', 'shr'])}.b64 %0, %1, %2;", "=l,l,r", ["64", rng.randrange(0, 70)])
        elif family == 11:  # bit fields and counts
            form = rng.randrange(7)
            if form == 0:
                c.add(f"bfe.{rng.choice(['u32', 's32'])} %0, %1, %2, %3;", "=r,r,r,r",
                      ["32", rng.randrange(0, 40), rng.randrange(0, 40)])
            elif form == 1:
                c.add("bfi.b32 %0, %1, %2, %3, %4;", "=r,r,r,r,r", ["32", "32", rng.randrange(0, 40), rng.randrange(0, 40)])
            elif form == 2:
                mode = rng.choice(["", ".f4e", ".b4e", ".rc8", ".ecl", ".ecr", ".rc16"])
                c.add(f"prmt.b32{mode} %0, %1, %2, %3;", "=r,r,r,r", ["32", "32", "32"])
            elif form == 3:
                c.add("lop3.b32 %0, %1, %2, %3, " + str(rng.randrange(256)) + ";", "=r,r,r,r", ["32", "32", "32"])
            elif form == 4:
                op = rng.choice(["popc", "clz", "brev"])
                t = rng.choice(["b32", "b64"])
                c.add(f"{op}.{t} %0, %1;", ("=r,r" if t == "b32" or op != "brev" else "=l,l") if t == "b32" else
                      ("=r,l" if op != "brev" else "=l,l"), ["32" if t == "b32" else "64"])
            elif form == 5:
                t = rng.choice(["u32", "s32", "u64", "s64"])
                c.add(f"bfind{opt('.shiftamt', 0.3)}.{t} %0, %1;", "=r,r" if t.endswith("32") else "=r,l", [t[1:]])
            else:
                op, t = rng.choice(["abs", "neg", "not"]), rng.choice(["s32", "s64"])
                if op == "not":
                    t = "b32" if t == "s32" else "b64"
                c.add(f"{op}.{t} %0, %1;", "=r,r" if t.endswith("32") else "=l,l", [t[1:]])
        elif family == 12:  # tests of a float's class
            t = rng.choice(["f32", "f64"])
            test = rng.choice(["finite", "infinite", "number", "notanumber", "normal", "subnormal"])
            c.add("{ .reg .pred p; testp." + test + f".{t} p, %1; selp.u32 %0, 1, 0, p; }}",
                  f"=r,{'f' if t == 'f32' else 'd'}", [t])
        elif family == 13:  # halves
            t = rng.choice(["f16", "bf16"])
            op = rng.choice(["add", "sub", "mul", "fma", "min", "max", "neg", "abs"])
            if op in ("neg", "abs"):
                c.add(f"{op}.{t} %0, %1;", "=h,h", [t])
            elif op == "fma":
                mods = opt(".ftz", 0.3) + opt(".sat", 0.2) if t == "f16" else opt(".relu", 0.2)
                c.add(f"fma.rn{mods}.{t} %0, %1, %2, %3;", "=h,h,h,h", [t, t, t])
            elif op in ("min", "max"):
                c.add(f"{op}{opt('.NaN', 0.3)}.{t} %0, %1, %2;", "=h,h,h", [t, t])
            else:
                mods = opt(".ftz", 0.3) + opt(".sat", 0.2) if t == "f16" else ""
                c.add(f"{op}.rn{mods}.{t} %0, %1, %2;", "=h,h,h", [t, t])
        elif family == 14:  # pairs of halves
            t = rng.choice(["f16x2", "bf16x2"])
            half = "f16" if t == "f16x2" else "bf16"
            op = rng.choice(["add", "mul", "fma", "min", "max"])
            pair = lambda: None
            if op == "fma":
                c.add(f"fma.rn.{t} %0, %1, %2, %3;", "=r,r,r,r", [0, 0, 0])
            elif op in ("min", "max"):
                c.add(f"{op}.{t} %0, %1, %2;", "=r,r,r", [0, 0])
            else:
                c.add(f"{op}.rn.{t} %0, %1, %2;", "=r,r,r", [0, 0])
            text, constraints, _, _ = c.items[-1]
            c.items[-1] = (text, constraints, [c.pick(half) | c.pick(half) << 16 for _ in constraints.split(",")[1:]],
                           None)
        elif family == 16:  # the approximate functions, each taken as its value rounded to nearest
            op = rng.choice(["rcp.approx", "sqrt.approx", "rsqrt.approx", "ex2.approx", "lg2.approx", "sin.approx",
                             "cos.approx", "tanh.approx"])
            ftz = ".ftz" if op in ("lg2.approx", "sin.approx", "cos.approx", "ex2.approx") or rng.random() < 0.3 else ""
            if op == "tanh.approx":
                ftz = ""
            c.add(f"{op}{ftz}.f32 %0, %1;", "=f,f", ["f32"])
        elif family == 17:  # 24-bit products, dot products, selects
            form = rng.randrange(5)
            if form == 0:
                t = rng.choice(["s32", "u32"])
                c.add(f"mul24.{rng.choice(['lo', 'hi'])}.{t} %0, %1, %2;", "=r,r,r", ["32", "32"])
            elif form == 1:
                t = rng.choice(["s32", "u32"])
                c.add(f"mad24.lo.{t} %0, %1, %2, %3;", "=r,r,r,r", ["32", "32", "32"])
            elif form == 2:
                a, b = rng.choice(["s32", "u32"]), rng.choice(["s32", "u32"])
                if rng.random() < 0.5:
                    c.add(f"dp4a.{a}.{b} %0, %1, %2, %3;", "=r,r,r,r", ["32", "32", "32"])
                else:
                    c.add(f"dp2a.{rng.choice(['lo', 'hi'])}.{a}.{b} %0, %1, %2, %3;", "=r,r,r,r", ["32", "32", "32"])
            elif form == 3:
                t = rng.choice(["f32", "s32"])
                letter = "f" if t == "f32" else "r"
                c.add(f"slct.b32.{t} %0, %1, %2, %3;", f"=r,r,r,{letter}", ["32", "32", t if t == "f32" else "32"])
            else:
                cmp = rng.choice(["eq", "lt", "ge", "neu", "nan"])
                dst = rng.choice(["u32", "s32", "f32"])
                c.add(f"set.{cmp}{opt('.ftz', 0.3)}.{dst}.f32 %0, %1, %2;", f"={'f' if dst == 'f32' else 'r'},f,f",
                      ["f32", "f32"])
        elif family == 18:  # a carry chain, and f64 to halves
            if rng.random() < 0.5:
                op = rng.choice(["add", "sub"])
                c.add("{ .reg .u32 lo; " + f"{op}.cc.u32 lo, %1, %2; {op}c.u32 %0, %3, %4;" + " }",
                      "=r,r,r,r,r", ["32", "32", "32", "32"])
            else:
                c.add(f"cvt.rn.{rng.choice(['f16', 'bf16'])}.f64 %0, %1;", "=h,d", ["f64"])
        elif family == 19:  # pairs from two f32, and 8-bit floats to halves
            form = rng.randrange(3)
            if form == 0:
                c.add(f"cvt.rn{opt('.relu', 0.3)}.{rng.choice(['f16x2', 'bf16x2'])}.f32 %0, %1, %2;", "=r,f,f",
                      ["f32", "f32"])
            elif form == 1:
                c.add(f"cvt.rn.satfinite{opt('.relu', 0.3)}.{rng.choice(['e4m3x2', 'e5m2x2'])}.f32 %0, %1, %2;",
                      "=h,f,f", ["f32", "f32"])
            else:
                c.add(f"cvt.rn{opt('.relu', 0.3)}.f16x2.{rng.choice(['e4m3x2', 'e5m2x2'])} %0, %1;", "=r,h", ["16"])
        elif family == 20:  # atomics on a cell of global memory: the old value and the cell after
            op = rng.choice(["add", "min", "max", "inc", "dec", "and", "or", "xor", "exch", "cas", "red"])
            if op in ("inc", "dec"):
                t = "u32"
            elif op in ("and", "or", "xor", "exch", "cas"):
                t = rng.choice(["b32", "b64"])
            elif op == "add":
                t = rng.choice(["u32", "s32", "u64", "f32", "f64"])
            elif op == "red":
                t = rng.choice(["u32", "s32", "u64"])
            else:
                t = rng.choice(["u32", "s32", "u64", "s64"])
            letter = {"f32": "f", "f64": "d"}.get(t, "l" if t.endswith("64") else "r")
            kind = t if t[0] == "f" else t[1:]
            if op == "cas":
                c.add(f"atom.global.cas.{t} %0, [%3], %1, %2;", f"={letter},{letter},{letter},l", [kind, kind, 0], kind)
                if rng.random() < 0.5:  # a compare that succeeds
                    text, constraints, values, cell = c.items[-1]
                    c.items[-1] = (text, constraints, [cell] + values[1:], cell)
            elif op == "red":
                c.add("{ red.global." + rng.choice(["add", "min", "max"]) + f".{t} [%2], %1; mov.b{t[1:]} %0, 0; }}",
                      f"={letter},{letter},l", [kind, 0], kind)
            else:
                c.add(f"atom.global.{op}.{t} %0, [%2], %1;", f"={letter},{letter},l", [kind, 0], kind)
        else:  # integer conversions, saturating or not
            src = rng.choice(["s8", "u8", "s16", "u16", "s32", "u32", "s64", "u64"])
            dst = rng.choice(["s8", "u8", "s16", "u16", "s32", "u32", "s64", "u64"])
            letter = lambda t: "l" if t.endswith("64") else "r" if t.endswith("32") else "h"
            # 8-bit values travel in 16-bit registers, as nvcc's code holds them.
            c.add(f"cvt{opt('.sat', 0.5)}.{dst}.{src} %0, %1;", f"={letter(dst)},{letter(src)}",
                  ["16" if src.endswith("8") else src[1:]])
    return c.items[:n]


def ptx_module(cases):
    lines = [".version 8.0", ".target sm_90", ".address_size 64", ".visible .entry diff(.param .u64 out)", "{",
             ".reg .b16 %h<8>;", ".reg .b32 %r<8>;", ".reg .b64 %rd<8>;", ".reg .f32 %f<8>;", ".reg .f64 %fd<8>;",
             ".reg .b64 %base;", "ld.param.u64 %base, [out];"]
    for i, (text, constraints, values, cell) in enumerate(cases):
        letters = [c.lstrip("=+&") for c in constraints.split(",")]
        names = [f"{REGISTERS[l][0]}{k}" for k, l in enumerate(letters)]
        for k in range(1, len(letters)):
            if cell is not None and k == len(letters) - 1:  # the cell's address, the cell set first
                lines.append(f"mov.b64 %rd7, 0x{cell:x};")
                lines.append(f"st.global.b64 [%base+{16 * i + 8}], %rd7;")
                lines.append(f"add.u64 {names[k]}, %base, {16 * i + 8};")
            else:
                lines.append(f"mov.b{REGISTERS[letters[k]][1]} {names[k]}, 0x{values[k - 1]:x};")
        lines.append(re.sub(r"%(\d+)", lambda m: names[int(m.group(1))], text))
        lines.append(f"st.global.b{REGISTERS[letters[0]][1]} [%base+{16 * i}], {names[0]};")
    lines += ["ret;", "}"]
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("run_statements")
    parser.add_argument("--cases", type=int, default=20000)
    parser.add_argument("--seed", type=int, default=20261223)
    args = parser.parse_args()
    cases = generate(args.cases, args.seed)

    memory = Memory()
    out = memory.alloc(bytes(16 * len(cases)))
    Module(ptx_module(cases)).run("diff", [out], memory, max_steps=100 * len(cases))
    replayed = [(int.from_bytes(memory.read(out + 16 * i, 8), "little"),
                 int.from_bytes(memory.read(out + 16 * i + 8, 8), "little")) for i in range(len(cases))]

    feed = []
    for text, constraints, values, cell in cases:
        fields = [text, constraints, ",".join(["0"] + [f"{v:x}" for v in values])]
        if cell is not None:
            fields.append(f"{cell:x}")
        feed.append("\t".join(fields) + "\n")
    feed = "".join(feed)
    run = subprocess.run([args.run_statements], input=feed, capture_output=True, text=True)
    if run.returncode != 0:
        print(run.stdout[-2000:], run.stderr[-2000:])
        print(f"the interpreter stopped (exit {run.returncode})")
        return 1
    words = [int(x, 16) for x in run.stdout.split()]
    interpreted = list(zip(words[0::2], words[1::2]))
    failures = 0
    for (text, constraints, values, cell), r, s in zip(cases, replayed, interpreted):
        bits = REGISTERS[constraints.split(",")[0].lstrip("=+&")][1]
        cell_bits = 32 if re.search(r"\.[bsuf]32 ", text) else 64  # the atomic's width
        r = (r[0] & ((1 << bits) - 1), r[1] & ((1 << cell_bits) - 1) if cell is not None else 0)
        s = (s[0] & ((1 << bits) - 1), s[1] & ((1 << cell_bits) - 1) if cell is not None else 0)
        if r != s:
            failures += 1
            if failures <= 40:
                on = ', '.join(f'0x{v:x}' for v in values) + ('' if cell is None else f', memory 0x{cell:x}')
                print(f"{text} on {on}: replay 0x{r[0]:x} 0x{r[1]:x}, interpreter 0x{s[0]:x} 0x{s[1]:x}")
    print(f"{len(cases)} statements, {len(cases) - failures} agree, {failures} differ")
    return 1 if failures or len(interpreted) != len(cases) else 0


if __name__ == "__main__":
    sys.exit(main())
