"""Runs one thread of a kernel from nvcc's PTX on the CPU, with exact rounding.

Every floating-point instruction rounds once, in its own rounding mode: the
results are what the PTX specifies, so a device result is a fact that can be
checked without a GPU. The approximate instructions (rcp.approx, div.approx,
rsqrt.approx, sqrt.approx, ex2/lg2/sin/cos.approx) are modelled by the
correctly rounded value of the function they approximate; with
Module.approx_error set (a relative error e), the unary ones give instead the
value x(1 + e) rounded toward x, for x the exact finite non-zero result, so
code that refines an approximation can be replayed with seeds at the edges of
its error bound. The rest of the
rounding modes (.rn .rz .rm .rp), .ftz and .sat are exact.

What it runs: one thread (Module.run: by default thread 0 of a one-thread
grid; any other place in a launch through the special registers), or every
thread of a launch (Module.run_grid: blocks one after another, with shared
memory, barriers, bar.red, the warp functions shfl/vote/match/bar.warp.sync
and activemask, and atomics); parameters, global, local and shared memory,
straight-line code, branches and loops; f32 and f64 arithmetic, conversions
to and from f16, and the integer lane instructions nvcc's integer and SIMD
intrinsics use (prmt, lop3, shf, sad, dp4a, dp2a, vabsdiff2/4 without
selectors, bfi, bfind, fns); registers named without %, as inline asm blocks
declare them. An access not aligned to its size stops it, as it faults on a
GPU; so does an instruction it does not know, with the instruction and its
line.
"""

from __future__ import annotations

import math
import re
import struct
from fractions import Fraction

__all__ = ["Module", "ReplayError", "Surface", "Texture", "f32_bits", "f64_bits", "bits_f32", "bits_f64"]


class ReplayError(Exception):
    """An instruction, operand or access the replay cannot execute."""


# --- bit patterns -------------------------------------------------------------

def f32_bits(x: float) -> int:
    return struct.unpack("<I", struct.pack("<f", x))[0]


def f64_bits(x: float) -> int:
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def bits_f32(b: int) -> float:
    return struct.unpack("<f", struct.pack("<I", b & 0xFFFFFFFF))[0]


def bits_f64(b: int) -> float:
    return struct.unpack("<d", struct.pack("<Q", b & 0xFFFFFFFFFFFFFFFF))[0]


class _Format:
    def __init__(self, bits, precision, emin, emax):
        self.bits, self.p, self.emin, self.emax = bits, precision, emin, emax
        self.mask = (1 << bits) - 1
        self.sign = 1 << (bits - 1)
        self.man_bits = precision - 1
        self.exp_mask = ((1 << (bits - precision)) - 1) << self.man_bits
        self.inf = self.exp_mask
        self.nan = self.exp_mask | (1 << (self.man_bits - 1)) | ((1 << (self.man_bits - 1)) - 1)  # 0x7fffffff

    def to_float(self, b):
        if self.bits == 16 and self.p == 8:  # bfloat16: the top half of a float
            return bits_f32((b & 0xFFFF) << 16)
        if self.bits == 16:
            return struct.unpack("<e", struct.pack("<H", b & 0xFFFF))[0]
        return bits_f32(b) if self.bits == 32 else bits_f64(b)

    def is_nan(self, b):
        return (b & self.exp_mask) == self.exp_mask and (b & ((1 << self.man_bits) - 1)) != 0

    def is_subnormal(self, b):
        return (b & self.exp_mask) == 0 and (b & ((1 << self.man_bits) - 1)) != 0

    def largest(self):
        """The bits of the largest finite value."""
        return ((self.emax + (1 << (self.bits - self.p - 1)) - 1) << self.man_bits) | ((1 << self.man_bits) - 1)

    def round(self, q: Fraction, mode: str, negative_zero: bool = False, ftz: bool = False) -> int:
        """The bits of the exact value q rounded in `mode` (rn rz rm rp)."""
        if q == 0:
            return self.sign if negative_zero else 0
        negative = q < 0
        a = -q if negative else q
        n, d = a.numerator, a.denominator
        e = n.bit_length() - d.bit_length()
        if Fraction(n, d) < Fraction(2) ** e:
            e -= 1
        e = max(e, self.emin)
        shift = e - self.man_bits  # value = m * 2^shift
        scaled = a / (Fraction(2) ** shift) if shift >= 0 else a * (1 << -shift)
        m = scaled.numerator // scaled.denominator
        rem = scaled - m
        up = False
        if rem != 0:
            if mode == "rn":
                up = rem > Fraction(1, 2) or (rem == Fraction(1, 2) and m & 1)
            elif mode == "rz":
                up = False
            elif mode == "rm":
                up = negative
            elif mode == "rp":
                up = not negative
            else:
                raise ReplayError(f"rounding mode .{mode}")
        if up:
            m += 1
        if m == 1 << self.p:
            m >>= 1
            e += 1
        sign = self.sign if negative else 0
        if e > self.emax:
            overflow_to_inf = mode == "rn" or (mode == "rp" and not negative) or (mode == "rm" and negative)
            return sign | (self.inf if overflow_to_inf else self.largest())
        if m < 1 << self.man_bits:  # subnormal
            if ftz:
                return sign
            return sign | m
        biased = e + (1 << (self.bits - self.p - 1)) - 1
        return sign | (biased << self.man_bits) | (m - (1 << self.man_bits))


F16 = _Format(16, 11, -14, 15)
BF16 = _Format(16, 8, -126, 127)
F32 = _Format(32, 24, -126, 127)
F64 = _Format(64, 53, -1022, 1023)
_FLOAT_TYPES = ("f16", "bf16", "f32", "f64")
_PACKED = ("f16x2", "bf16x2")


def _format(t):
    return {"f16": F16, "f16x2": F16, "bf16": BF16, "bf16x2": BF16, "f32": F32}.get(t, F64)


# --- the module -----------------------------------------------------------------


_TYPE_BITS = {}


class _Opcode(list):
    """An instruction's name and modifiers (a list of its dotted parts), with
    the name, the modifiers and the last modifier (the type) at hand."""

    def __init__(self, parts):
        super().__init__(parts)
        self.name, self.mods = parts[0], parts[1:]
        self.t = self.mods[-1] if self.mods else ""


def _type_bits(t):
    bits = _TYPE_BITS.get(t)
    if bits is None:
        named = {"pred": 1, "bf16": 16, "f16x2": 32, "bf16x2": 32, "e4m3": 8, "e5m2": 8, "e4m3x2": 16, "e5m2x2": 16}
        bits = _TYPE_BITS[t] = named[t] if t in named else int(t[1:])
    return bits


def _param_size(decl):
    """Bytes of a .param declaration such as `.param .b64 x` or `.param .align 8 .b8 x[16]`."""
    m = re.search(r"\.(\w+)\s+(\w+)(?:\[(\d+)\])?\s*$", decl.strip())
    if not m:
        raise ReplayError(f"parameter declaration {decl.strip()}")
    width = max(1, _type_bits(m.group(1)) // 8) if m.group(1) != "pred" else 1
    return m.group(2), width * int(m.group(3) or 1)


def _param_alignment(decl):
    """The alignment of a .param declaration: its .align, else its element's bytes."""
    m = re.search(r"\.align\s+(\d+)", decl)
    if m:
        return int(m.group(1))
    m = re.search(r"\.(\w+)\s+\w+(?:\[\d+\])?\s*$", decl.strip())
    return max(1, _type_bits(m.group(1)) // 8) if m and m.group(1) != "pred" else 1


_SHARED = re.compile(r"^(\.extern\s+)?\.shared\s+(?:\.align\s+\d+\s+)?\.(\w+)\s+([\w$]+)(?:\[(\d*)\])?")


_VARIABLE = re.compile(r"^[ \t]*(?:\.(?:visible|extern|weak)\s+)*\.(global|const)\s+(?:\.align\s+\d+\s+)?"
                       r"\.(\w+)\s+([\w$]+)(?:\[(\d*)\])?(?:\s*=\s*([^;]*))?;", re.M)


def _initial_bytes(t, count, initializer):
    """The bytes of a module variable of `count` elements of type t, from its
    initializer (integers, 0f/0d floats; none: zeros). None where the
    initializer is one the replay does not read (addresses of symbols)."""
    width = max(1, _type_bits(t) // 8)
    data = bytearray(width * count)
    if not initializer:
        return data
    values = [v.strip() for v in initializer.strip().strip("{}").split(",") if v.strip()]
    for k, v in enumerate(values[:count]):
        if re.match(r"^0[fFdD][0-9a-fA-F]+$", v):
            n = int(v[2:], 16)
        elif re.match(r"^-?(0[xX][0-9a-fA-F]+|\d+)[uU]?$", v):
            n = int(v.rstrip("uU"), 0)
        else:
            return None
        data[k * width:(k + 1) * width] = (n & ((1 << (8 * width)) - 1)).to_bytes(width, "little")
    return data


def _shared_declaration(text):
    """(name, bytes) of a .shared declaration, bytes None for an extern array
    (the launch's dynamic shared memory); None for any other statement."""
    m = _SHARED.match(text)
    if not m:
        return None
    if m.group(1) or m.group(4) == "":
        return m.group(3), None
    return m.group(3), max(1, _type_bits(m.group(2)) // 8) * int(m.group(4) or 1)


class _Function:
    """A kernel (.entry) or a device function (.func): its code and labels."""

    def __init__(self, name, params, returns, body, first_line):
        self.name = name
        self.params = params  # [(name, bytes)]
        self.returns = returns  # [(name, bytes)]
        self.instructions = []  # (line, guard, negate, opcode parts, operands, text)
        self.labels = {}
        self.locals = {}  # depot name -> size
        self.shared = {}  # a .shared variable's name -> bytes (None: the dynamic part)
        self._parse(body, first_line)

    def _parse(self, body, first_line):
        # Statements end at ';'; labels and braces may precede them. A label
        # belongs to its { } scope, so that an inline asm block with a label,
        # inlined twice, has two: a branch goes to the innermost one.
        line_of_piece = first_line  # the line each piece starts on
        scopes, opened = [0], 0
        defined = {}  # (label, scope) -> instruction index
        chains = []  # each instruction's scopes, outermost first
        # Registers a .reg declares inside a { } scope hide the function's of
        # the same name there (nvcc's inline blocks declare %r0 .. %r3 while
        # the function has its own): they are renamed %name$s<scope>.
        declared = {}  # scope -> register names it declares
        for piece in body.split(";"):
            line = line_of_piece
            line_of_piece += piece.count("\n")
            text = piece
            while True:
                stripped = text.lstrip()
                line += text[: len(text) - len(stripped)].count("\n")
                text = stripped
                m = re.match(r"^(\$?[\w$]+):", text)
                if m:
                    defined[(m.group(1), scopes[-1])] = len(self.instructions)
                    text = text[m.end():]
                elif text[:1] == "{":
                    opened += 1
                    scopes.append(opened)
                    text = text[1:]
                elif text[:1] == "}":
                    if len(scopes) > 1:
                        scopes.pop()
                    text = text[1:]
                else:
                    break
            text = " ".join(text.split())
            if text.startswith(".reg ") and scopes[-1] != 0:
                declared.setdefault(scopes[-1], set()).update(_declared_registers(text))
            if text:
                before = len(self.instructions)
                self._statement(line, text)
                chains += [tuple(scopes)] * (len(self.instructions) - before)
                if declared and len(self.instructions) > before:
                    hiding = [(scope, declared[scope]) for scope in reversed(scopes) if scope in declared]
                    if hiding:
                        self.instructions[before:] = [_renamed(ins, hiding) for ins in self.instructions[before:]]
        name = lambda label, scope: label if scope == 0 else f"{label}%{scope}"
        self.labels = {name(label, scope): index for (label, scope), index in defined.items()}
        for i, (line, guard, negate, opcode, operands, text) in enumerate(self.instructions):
            if opcode.name == "bra" and operands:
                for scope in reversed(chains[i]):
                    if (operands[0], scope) in defined:
                        self.instructions[i] = (line, guard, negate, opcode, [name(operands[0], scope)] + operands[1:], text)
                        break

    def _statement(self, line, text):
        # Whole words: ".loc" (a line note) is also the start of ".local".
        if re.match(r"^\.(reg|pragma|loc|maxntid|reqntid|minnctapersm)\b", text):
            return
        m = re.match(r"^\.local \.align \d+ \.b8 (\w+)\[(\d+)\]$", text)
        if m:
            self.locals[m.group(1)] = int(m.group(2))
            return
        shared = _shared_declaration(text)
        if shared:
            self.shared[shared[0]] = shared[1]
            return
        if text.startswith(".param"):
            name, size = _param_size(text)
            self.instructions.append((line, None, False, _Opcode(["param"]), [name, str(size)], text))
            return
        if text.startswith("."):
            raise ReplayError(f"line {line}: {text}: not supported (shared memory and the like)")
        guard, negate = None, False
        m = re.match(r"^@(!?)(%?[\w$]+)\s+(.*)$", text)
        if m:
            negate, guard, text = m.group(1) == "!", m.group(2), m.group(3)
        parts = text.split(None, 1)
        opcode = _Opcode(parts[0].split("."))
        operands = _split_operands(parts[1]) if len(parts) > 1 else []
        self.instructions.append((line, guard, negate, opcode, operands, text))


def _declared_registers(text):
    """The names a .reg statement declares: `%a, %b` or `%r<4>` (%r0 .. %r3)."""
    names = []
    for part in text.split(None, 2)[2].split(","):
        part = part.strip()
        m = re.match(r"^(%[\w$]+)<(\d+)>$", part)
        names += [f"{m.group(1)}{k}" for k in range(int(m.group(2)))] if m else [part]
    return names


def _renamed(instruction, hiding):
    """The instruction with the registers its inner scopes declare renamed,
    the innermost declaration first."""
    line, guard, negate, opcode, operands, text = instruction

    def rename(name):
        for scope, names in hiding:
            if name in names:
                return f"{name}$s{scope}"
        return name

    # A name, with its % or without (inline blocks name theirs either way),
    # not the tail of another token (%tid.x, 0f3F800000).
    def in_operand(operand):
        return re.sub(r"(?<![\w$.])%?[A-Za-z_$][\w$]*", lambda m: rename(m.group(0)), operand)

    return (line, rename(guard) if guard else guard, negate, opcode, [in_operand(o) for o in operands], text)


def _split_operands(text):
    out, depth, current = [], 0, ""
    for c in text:
        if c in "{[(":
            depth += 1
        elif c in "}])":
            depth -= 1
        if c == "," and depth == 0:
            out.append(current.strip())
            current = ""
        else:
            current += c
    if current.strip():
        out.append(current.strip())
    return out


def _strip_comments(text):
    text = re.sub(r"/\*.*?\*/", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


_HEADER = re.compile(r"^[ \t]*(?:\.visible[ \t]+|\.weak[ \t]+|\.extern[ \t]+)*\.(entry|func)\b", re.M)


class Module:
    """The kernels and device functions of one PTX file."""

    def __init__(self, text: str):
        self.approx_error = None  # a Fraction: the unary approximations' relative error
        self.functions = {}
        text = _strip_comments(text)
        self.shared = {}  # module-scope .shared variables: name -> bytes (None: the dynamic part)
        bodies = []
        for m in _HEADER.finditer(text):
            kind, pos = m.group(1), m.end()
            returns = []
            rest = text[pos:]
            if kind == "func" and rest.lstrip().startswith("("):
                open_at = pos + rest.index("(")
                close_at = text.index(")", open_at)
                returns = [_param_size(d) for d in text[open_at + 1:close_at].split(",") if d.strip()]
                pos = close_at + 1
            nm = re.compile(r"\s*(\w+)\s*").match(text, pos)
            name, pos = nm.group(1), nm.end()
            params, alignments = [], []
            if text[pos] == "(":
                close_at = text.index(")", pos)
                declarations = [d for d in text[pos + 1:close_at].split(",") if d.strip()]
                params = [_param_size(d) for d in declarations]
                alignments = [_param_alignment(d) for d in declarations]
                pos = close_at + 1
            semicolon, brace = text.find(";", pos), text.find("{", pos)
            if brace < 0 or (0 <= semicolon < brace):
                continue  # a declaration only
            depth, i = 0, brace
            while True:
                depth += {"{": 1, "}": -1}.get(text[i], 0)
                if depth == 0:
                    break
                i += 1
            first_line = text.count("\n", 0, brace + 1) + 1
            self.functions[name] = _Function(name, params, returns, text[brace + 1:i], first_line)
            self.functions[name].alignments = alignments
            bodies.append((brace, i))
        for m in re.finditer(r"^[ \t]*((?:\.extern\s+)?\.shared\b[^;]*);", text, re.M):
            if not any(a < m.start() < b for a, b in bodies):
                name, size = _shared_declaration(" ".join(m.group(1).split()))
                self.shared[name] = size
        # __device__ and __constant__ variables: name -> their initial bytes
        # (None: an initializer the replay does not read).
        self.variables = {}
        for m in _VARIABLE.finditer(text):
            if not any(a < m.start() < b for a, b in bodies):
                count = int(m.group(4)) if m.group(4) else 1
                self.variables[m.group(3)] = _initial_bytes(m.group(2), count, m.group(5))

    # Kernels as device code names them (a launch from a kernel takes its
    # kernel's address): addresses far above every buffer's.
    _FUNCTIONS_BASE = 0x7F00_0000_0000_0000

    def function_address(self, name):
        if not hasattr(self, "_function_names"):
            self._function_names = list(self.functions)
        return self._FUNCTIONS_BASE + 16 * self._function_names.index(name)

    def _function_at(self, address):
        index, rest = divmod(address - self._FUNCTIONS_BASE, 16)
        names = getattr(self, "_function_names", [])
        if rest or not 0 <= index < len(names):
            raise ReplayError(f"a launch from a kernel of {address:#x}, which is no kernel's address")
        return names[index]

    # The handles the device runtime gives out for a kernel's streams and
    # events, and the tail-launch stream's.
    _HANDLES_BASE = 0x100
    _device_work = None  # what the grid being run queued: {"ops", "tail", "depth"}
    _TAIL_LAUNCH = 0x3
    _MAX_GRID_DEPTH = 24

    def device_runtime_call(self, thread, name, args):
        """A call of the device runtime (dynamic parallelism) from a kernel:
        `name` without nvcc's __cudaCDP2 prefix, `args` the parameters'
        bytes; returns the call's result. Launches, copies and fills join the
        work of the grid being run, which run_grid runs once its blocks are
        done, in their order, tail launches last, as the cpu backend does."""
        work, mem = self._device_work, thread.mem
        words = [int.from_bytes(a, "little") for a in args]

        def queue(stream, item):
            (work["tail"] if stream == self._TAIL_LAUNCH else work["ops"]).append(item)
            return 0

        if name == "GetParameterBufferV2":
            kernel = self._function_at(words[0])
            grid, block = struct.unpack("<3I", args[1]), struct.unpack("<3I", args[2])
            offsets, end = self._parameter_offsets(self.functions[kernel])
            buffer = mem.alloc(bytes(max(end, 1)))
            self._parameter_buffers[buffer] = (kernel, grid, block, words[3], offsets)
            return buffer
        if name == "LaunchDeviceV2":
            kernel, grid, block, shared, offsets = self._parameter_buffers.pop(words[0])
            if work["depth"] >= self._MAX_GRID_DEPTH:
                return 65  # cudaErrorLaunchMaxDepthExceeded
            params = [mem.read(words[0] + o, size) for o, (_, size) in zip(offsets, self.functions[kernel].params)]
            return queue(words[1], ("kernel", kernel, params, grid, block, shared))
        if name == "MemcpyAsync":  # dst, src, count, kind, stream
            return queue(words[4], ("copy",) + tuple(words[:3]))
        if name == "MemsetAsync":  # dst, value, count, stream
            return queue(words[3], ("fill",) + tuple(words[:3]))
        if name in ("StreamCreateWithFlags", "EventCreateWithFlags"):
            if name == "StreamCreateWithFlags" and words[1] != 1:
                return 1  # cudaErrorInvalidValue: a kernel's streams are non-blocking
            self._handles += 1
            mem.store(words[0], 8, self._HANDLES_BASE + self._handles)
            return 0
        if name == "Malloc":
            mem.store(words[0], 8, mem.alloc(bytes(words[1])))
            return 0
        if name == "GetDevice":
            mem.store(words[0], 4, 0)
            return 0
        if name in ("GetLastError", "PeekAtLastError", "StreamDestroy", "EventRecord", "EventRecordWithFlags",
                    "EventDestroy", "StreamWaitEvent", "Free"):
            return 0
        raise ReplayError(f"the device runtime's {name} is not replayed")

    @staticmethod
    def _parameter_offsets(kernel):
        """Where a kernel's parameters lie in a launch's parameter buffer,
        each at its alignment, and the buffer's end."""
        offsets, end = [], 0
        for (_, size), alignment in zip(kernel.params, kernel.alignments):
            end = (end + alignment - 1) // alignment * alignment
            offsets.append(end)
            end += size
        return offsets, end

    def place_variables(self, memory: "Memory", initial=None):
        """Allocates the module's __device__ and __constant__ variables in
        `memory`, each from `initial[name]` (bytes) where given, else from
        its PTX initializer; returns their addresses by name."""
        addresses = {}
        for name, data in self.variables.items():
            given = (initial or {}).get(name)
            if given is None and data is None:
                raise ReplayError(f"the initializer of {name} is not one the replay reads")
            addresses[name] = memory.alloc(bytes(given if given is not None else data))
        return addresses

    def run(self, kernel: str, args, memory: "Memory", max_steps: int = 1_000_000, special=None):
        """Runs one thread of `kernel`; `args` are ints (pointers, values) or
        bytes. `special` sets special registers by name ("%tid.x": 5,
        "%ntid.x": 32, ...): the thread's place in a launch; unset ones are
        those of thread 0 of a one-thread grid."""
        k = self.functions.get(kernel)
        if k is None:
            raise ReplayError(f"no kernel {kernel} in the PTX")
        if len(args) != len(k.params):
            raise ReplayError(f"{kernel} takes {len(k.params)} parameters, got {len(args)}")
        params = self._params(k, args)
        registers = dict(_SPECIAL_REGISTERS)
        for name, v in (special or {}).items():
            if name not in registers:
                raise ReplayError(f"no special register {name}")
            registers[name] = v
        if special and "%tid.x" in special and "%laneid" not in special:
            registers["%laneid"] = special["%tid.x"] % 32
        _lane_masks(registers)
        _Thread(self, k, params, memory, [max_steps, max_steps], registers, self._shared(memory, 0),
                self.place_variables(memory)).run()

    def run_grid(self, kernel: str, args, memory: "Memory", grid=(1, 1, 1), block=(1, 1, 1), dynamic_shared: int = 0,
                 max_steps: int = 50_000_000, cooperative: bool = False, preempt: bool = False, variables=None,
                 textures=None, cluster=None):
        """Runs every thread of a launch: the blocks one after another, each
        with its own shared memory (`dynamic_shared` bytes for the extern
        part), its threads in turn until each ends or waits for others.
        `variables` are the addresses of the module's variables
        (place_variables); by default they are placed with their initial
        values. `textures` maps the texture and surface objects' handles the
        launch passes to their Texture or Surface.

        A barrier completes when every thread of the block that has not
        ended waits at it (ended threads count as arrived). A warp function
        under a mask completes when every lane the mask names waits in one
        under the same mask, or has ended or is past the block's last thread
        (it then gives nothing: no ballot bit, no vote, no match, and a
        shuffle that reads it stops the replay, as does one that reads a
        lane outside its mask: a GPU leaves that value undefined); lanes of
        one mask at different functions stop it too.
        activemask gives the lanes of the warp that wait at the same
        activemask, once no thread of the block can go on otherwise: after a
        divergent branch, the lanes that took it (with `preempt`, where a
        spinning thread can always go on, the lanes that reached it in the
        same turn).

        With `preempt` each thread of a block runs a few instructions at a
        turn, so that one spinning on memory that another thread of the block
        will write (libcu++'s barriers and pipelines, an atomic's wait) lets
        it run. A cooperative launch runs every block at once, each thread a
        turn of a few instructions at a time, and gives the kernel a zeroed grid
        workspace through %envreg1 (its address's high word) and %envreg2
        (the low word), where nvcc's grid barrier counts arrivals; in other
        launches those registers are 0, as a grid that cannot sync sees
        them.

        `cluster` (its dimensions in blocks) runs the launch in thread block
        clusters, one after another, each cluster's blocks at once: a cluster
        barrier (barrier.cluster.wait; the arrive is taken at the wait)
        completes when every thread of the cluster that has not ended waits
        at it, and mapa and getctarank move between the blocks' shared
        memory. Without it a block is a cluster of one.

        The grids, copies and fills its threads queue through the device
        runtime (device_runtime_call) run after its blocks, in the order
        they were queued, tail launches last, each child grid's own before
        the next."""
        k = self.functions.get(kernel)
        if k is None:
            raise ReplayError(f"no kernel {kernel} in the PTX")
        grid, block = tuple(grid) + (1,) * (3 - len(grid)), tuple(block) + (1,) * (3 - len(block))
        budget = [max_steps, max_steps]  # left, and at the start
        environment = {}
        if cooperative:
            workspace = memory.alloc(bytes(64))
            environment = {"%envreg1": workspace >> 32, "%envreg2": workspace & 0xFFFFFFFF}
        if variables is None:
            variables = self.place_variables(memory)
        outer = getattr(self, "_device_work", None)
        if outer is None:
            self._parameter_buffers, self._handles = {}, 0
        work = self._device_work = {"ops": [], "tail": [], "depth": 0 if outer is None else outer["depth"] + 1}
        try:
            self._run_blocks(k, args, memory, grid, block, dynamic_shared, budget, environment, cooperative, preempt,
                             variables, textures, None if cluster is None else tuple(cluster) + (1,) * (3 - len(cluster)))
        finally:
            self._device_work = outer
        for item in work["ops"] + work["tail"]:
            if item[0] == "kernel":
                self._device_work = work
                try:
                    self.run_grid(item[1], item[2], memory, item[3], item[4], item[5], max_steps=max_steps,
                                  variables=variables, textures=textures)
                finally:
                    self._device_work = outer
            elif item[0] == "copy":
                dst, src, count = item[1:]
                if count:
                    memory.write(dst, memory.read(src, count))
            else:
                dst, value, count = item[1:]
                if count:
                    memory.write(dst, bytes([value & 0xFF]) * count)

    def _run_blocks(self, k, args, memory, grid, block, dynamic_shared, budget, environment, cooperative, preempt,
                    variables, textures, cluster=None):
        if cluster is not None and cluster[0] * cluster[1] * cluster[2] > 1:
            # Cluster by cluster, each cluster's blocks at once.
            c = cluster
            for cz in range(grid[2] // c[2]):
                for cy in range(grid[1] // c[1]):
                    for cx in range(grid[0] // c[0]):
                        places = [(cx * c[0] + x, cy * c[1] + y, cz * c[2] + z)
                                  for z in range(c[2]) for y in range(c[1]) for x in range(c[0])]
                        shared = [self._shared(memory, dynamic_shared) for _ in places]
                        blocks = [_Block(self, k, self._params(k, args), memory, budget, grid, block, place, shared[r],
                                         environment, preempt=preempt, variables=variables, textures=textures,
                                         cluster=c, explicit_cluster=True, cluster_shared=shared)
                                  for r, place in enumerate(places)]
                        _run_cluster(blocks)
            return
        blocks = (_Block(self, k, self._params(k, args), memory, budget, grid, block, (x, y, z),
                         self._shared(memory, dynamic_shared), environment, preempt=cooperative or preempt,
                         variables=variables, textures=textures, explicit_cluster=cluster is not None)
                  for z in range(grid[2]) for y in range(grid[1]) for x in range(grid[0]))
        if not cooperative:
            for b in blocks:  # one after another, each made when the one before has ended
                _run_cluster([b])
            return
        blocks = list(blocks)
        while any([b.round() for b in blocks]):
            pass
        for b in blocks:
            if b.waiting:
                b._deadlock()

    def _params(self, k, args):
        if len(args) != len(k.params):
            raise ReplayError(f"{k.name} takes {len(k.params)} parameters, got {len(args)}")
        params = {}
        for (name, size), a in zip(k.params, args):
            params[name] = bytearray(a if isinstance(a, (bytes, bytearray)) else (int(a) & ((1 << (8 * size)) - 1)).to_bytes(size, "little"))
        return params

    def shared_size(self, name):
        """Bytes of a .shared variable (the extern part: as allocated)."""
        for variables in [self.shared] + [f.shared for f in self.functions.values()]:
            if name in variables:
                return variables[name] if variables[name] is not None else self._dynamic_bytes
        return 0

    def _shared(self, memory, dynamic_bytes):
        """A block's shared memory: every .shared variable of the module and
        its functions, the extern ones all at the one dynamic part."""
        addresses, dynamic = {}, None
        self._dynamic_bytes = dynamic_bytes
        for variables in [self.shared] + [f.shared for f in self.functions.values()]:
            for name, size in variables.items():
                if size is None:
                    if dynamic is None:
                        dynamic = memory.alloc(bytes(dynamic_bytes))
                    addresses[name] = dynamic
                else:
                    addresses[name] = memory.alloc(bytes(size))
        return addresses


def _lane_masks(registers):
    lane = registers["%laneid"]
    registers.update({"%lanemask_eq": 1 << lane, "%lanemask_lt": (1 << lane) - 1, "%lanemask_le": (2 << lane) - 1,
                      "%lanemask_gt": 0xFFFFFFFF & ~((2 << lane) - 1), "%lanemask_ge": 0xFFFFFFFF & ~((1 << lane) - 1)})


# Instructions that wait for other threads of the block.
_COLLECTIVES = {"bar", "barrier", "shfl", "vote", "match", "redux", "activemask",
                "mma", "ldmatrix", "stmatrix", "movmatrix"}


class _Request:
    """A thread waiting at a barrier, a warp function or activemask, with its
    operands read at arrival."""

    def __init__(self, frame, opcode, ops, line, text, site):
        self.frame, self.line, self.text, self.site = frame, line, text, site
        self.lane = None  # the block's linear thread index, set by the block
        name, mods = opcode[0], opcode[1:]
        v = frame.value
        self.ops = ops
        if name == "barrier" and "cluster" in mods:
            self.kind = "cluster"
        elif name in ("bar", "barrier") and "warp" in mods:
            self.kind, self.op, self.mask = "warp", ("warpsync",), v(ops[0], "b32")
        elif name in ("bar", "barrier"):
            self.kind = "bar"
            if "red" in mods:
                self.op = ("red", mods[mods.index("red") + 1])
                self.barrier = v(ops[1], "u32")
                self.count = v(ops[2], "u32") if len(ops) == 4 else None
                self.pred = _predicate(frame, ops[-1])
            elif "sync" in mods or not mods or mods == ["aligned"]:
                self.op = ("sync",)
                self.barrier = v(ops[0], "u32")
                self.count = v(ops[1], "u32") if len(ops) > 1 else None
            elif "arrive" in mods:  # counts toward the barrier's phase, without waiting for it
                self.op = ("arrive",)
                self.barrier = v(ops[0], "u32")
                self.count = v(ops[1], "u32")
            else:
                raise ReplayError(f"instruction {'.'.join(opcode)} is not supported")
        elif name == "activemask":
            self.kind, self.op = "activemask", ("activemask",)
        elif name == "shfl":
            if "sync" not in mods:
                raise ReplayError("shfl without .sync is not supported")
            mode = [m for m in mods if m in ("up", "down", "bfly", "idx")][0]
            self.kind, self.op = "warp", ("shfl", mode)
            # A lane that only reads may shuffle a register it never wrote.
            self.a = v(ops[1], "b32") if not ops[1].startswith("%") or ops[1] in frame.regs else None
            self.b, self.c = v(ops[2], "b32"), v(ops[3], "b32")
            self.mask = v(ops[4], "b32")
        elif name == "vote":
            mode = [m for m in mods if m in ("all", "any", "uni", "ballot")][0]
            self.kind, self.op = "warp", ("vote", mode)
            self.pred = _predicate(frame, ops[1])
            self.mask = v(ops[2], "b32")
        elif name == "redux":
            mode = [m for m in mods if m in ("add", "min", "max", "and", "or", "xor")][0]
            self.kind, self.op = "warp", ("redux", mode, mods[-1])
            self.a = v(ops[1], mods[-1])
            self.mask = v(ops[2], "b32")
        elif name in _MATRIX:
            # The warp's matrix instructions: every lane of the warp, its
            # registers (and row address) read at arrival.
            self.kind, self.op, self.mask = "warp", ("matrix", name, tuple(mods)), 0xFFFFFFFF
            wide = name == "mma" and mods[-1] == "f64"
            regs = lambda o: [v(p, "b64" if wide else "b32") if p.startswith("%") else 0 for p in _vector_parts(o)]
            if name == "mma":
                self.a = [regs(o) for o in ops[1:4]]
            elif name == "movmatrix":
                self.a = [[v(ops[1], "b32")]]
            else:
                at = ops[1] if name == "ldmatrix" else ops[0]
                kind, where, _ = frame.address(at)
                self.row = where if kind == "mem" else None
                self.mem = frame.mem
                self.a = [regs(ops[1])] if name == "stmatrix" else [[]]
        elif name == "match":
            mode = [m for m in mods if m in ("any", "all")][0]
            self.kind, self.op = "warp", ("match", mode)
            self.a = v(ops[1], mods[-1])
            self.mask = v(ops[2], "b32")
        else:
            raise ReplayError(f"instruction {'.'.join(opcode)} is not supported")

    def write(self, index, value, t):
        dests = self.ops[0].split("|")
        if index < len(dests):
            self.frame.write(dests[index].strip(), value, t)


def _predicate(frame, op):
    negate = op.startswith("!")
    value = op[1:] if negate else op
    if value in ("0", "1"):
        p = value == "1"
    else:
        p = bool(frame.value(value, "pred"))
    return p != negate


class _Preempt:
    """A thread giving way, so that a thread that spins on memory (a grid
    barrier, a barrier of libcu++'s) lets the others run."""

    kind = "preempt"


_PREEMPT_EVERY = 64  # instructions a thread of a cooperative launch runs at a turn


class _Block:
    """One block's threads, each a generator of the requests it waits at."""

    def __init__(self, module, k, params, memory, budget, grid, block, ctaid, shared, environment=None, preempt=False,
                 variables=None, textures=None, cluster=(1, 1, 1), explicit_cluster=False, cluster_shared=None):
        self.count = block[0] * block[1] * block[2]
        self.steps, self.waiting, self.ended = [], {}, set()
        in_cluster = tuple(ctaid[a] % cluster[a] for a in range(3))
        rank = (in_cluster[2] * cluster[1] + in_cluster[1]) * cluster[0] + in_cluster[0]
        for t in range(self.count):
            tid = (t % block[0], t // block[0] % block[1], t // (block[0] * block[1]))
            registers = dict(_SPECIAL_REGISTERS)
            registers.update(environment or {})
            for axis, i in enumerate("xyz"):
                registers["%tid." + i], registers["%ntid." + i] = tid[axis], block[axis]
                registers["%ctaid." + i], registers["%nctaid." + i] = ctaid[axis], grid[axis]
                registers["%cluster_ctaid." + i], registers["%cluster_nctaid." + i] = in_cluster[axis], cluster[axis]
                registers["%clusterid." + i] = ctaid[axis] // cluster[axis]
                registers["%nclusterid." + i] = grid[axis] // cluster[axis]
            registers["%cluster_ctarank"], registers["%cluster_nctarank"] = rank, cluster[0] * cluster[1] * cluster[2]
            registers["%is_explicit_cluster"] = 1 if explicit_cluster else 0
            registers["%laneid"], registers["%warpid"] = t % 32, t // 32
            _lane_masks(registers)
            thread_params = {name: bytearray(v) for name, v in params.items()}
            thread = _Thread(module, k, thread_params, memory, budget, registers, shared, variables, textures)
            thread.cluster_shared = cluster_shared or [shared]
            thread.preempt_every = _PREEMPT_EVERY if preempt else None
            self.steps.append(thread.steps())
        self.preempting = preempt
        self.ready = list(range(self.count))
        self.arrivals = {}  # barrier -> threads that arrived at its open phase without waiting

    def run(self):
        while self.round():
            pass
        if self.waiting:
            self._deadlock()

    def round(self):
        """Runs each ready thread until it waits, gives way or ends, then
        completes what can complete; False once no thread can run."""
        if not self.ready:
            return False
        preempted, arrived = [], []
        for t in self.ready:
            try:
                request = next(self.steps[t])
            except StopIteration:
                self.ended.add(t)
                continue
            if request.kind == "preempt":
                preempted.append(t)
                continue
            if request.kind == "bar" and request.op[0] == "arrive":
                b = request.barrier
                self.arrivals[b] = self.arrivals.get(b, 0) + 1
                waiters = sum(1 for r in self.waiting.values() if r.kind == "bar" and r.barrier == b)
                if waiters == 0 and self.arrivals[b] == request.count:
                    self.arrivals[b] = 0  # a phase of arrivals alone: nobody waits for it
                arrived.append(t)
                continue
            request.lane = t
            self.waiting[t] = request
        self.ready = self._complete() + preempted + arrived
        if not self.ready or (preempted and self.preempting):
            # With threads given way, some spin and can always go on: the
            # lanes of a warp that reached one activemask in this round (a
            # converged warp's, which run alike) form its group.
            self.ready = sorted(self.ready + self._complete_active_masks())
        return True

    def _complete(self):
        """Completes every barrier and warp function whose threads are all
        there; gives the threads that go on."""
        resumed = []
        barriers, exchanges = {}, {}
        for t, r in self.waiting.items():
            if r.kind == "bar":
                barriers.setdefault(r.barrier, []).append(r)
            elif r.kind == "warp":
                exchanges.setdefault((t // 32, r.mask), []).append(r)
        for barrier, requests in barriers.items():
            expected = requests[0].count
            early = self.arrivals.get(barrier, 0)  # bar.arrive's, which do not wait
            if expected is None:
                if len(requests) + len(self.ended) < self.count:
                    continue
            elif len(requests) + early < expected:
                continue
            elif len(requests) + early > expected:
                raise ReplayError(f"line {requests[0].line}: {requests[0].text}: {len(requests)} threads at a barrier of {expected}")
            op = requests[0].op
            if any(r.op[0] != op[0] for r in requests):
                raise ReplayError(f"line {requests[0].line}: barrier {requests[0].barrier} taken as bar.sync and bar.red at once")
            if op[0] == "red":
                preds = [r.pred for r in requests]
                result = {"popc": sum(preds), "and": all(preds), "or": any(preds)}[op[1]]
                for r in requests:
                    r.write(0, int(result), "u32" if op[1] == "popc" else "pred")
            self.arrivals[barrier] = 0
            resumed += [r.lane for r in requests]
        for (warp, mask), requests in exchanges.items():
            lanes = {r.lane % 32: r for r in requests}
            named = [l for l in range(32) if mask >> l & 1]
            # Lanes past the block's last thread are as lanes that have ended.
            if any(l not in lanes and warp * 32 + l not in self.ended and warp * 32 + l < self.count for l in named):
                continue
            if any(l not in named for l in lanes):
                r = requests[0]
                raise ReplayError(f"line {r.line}: {r.text}: a lane outside its own mask {mask:#010x}")
            ops = {r.op for r in requests}
            if len(ops) != 1:
                r = requests[0]
                raise ReplayError(f"line {r.line}: {r.text}: lanes of the mask {mask:#010x} at different warp functions {sorted(ops)}")
            _exchange(requests[0].op, lanes, mask)
            resumed += [r.lane for r in requests]
        for t in resumed:
            del self.waiting[t]
        return sorted(resumed)

    def _complete_active_masks(self):
        groups = {}
        for t, r in self.waiting.items():
            if r.kind == "activemask":
                groups.setdefault((t // 32, r.site), []).append(r)
        resumed = []
        for requests in groups.values():
            mask = sum(1 << (r.lane % 32) for r in requests)
            for r in requests:
                r.write(0, mask, "b32")
                resumed.append(r.lane)
        for t in resumed:
            del self.waiting[t]
        return sorted(resumed)

    def _deadlock(self):
        lines = sorted({f"line {r.line}: {r.text}" for r in self.waiting.values()})
        raise ReplayError(f"{len(self.waiting)} threads wait for ever ({len(self.ended)} ended), at " + "; ".join(lines[:4]))


def _run_cluster(blocks):
    """Runs a cluster's blocks at once. A cluster barrier completes when every
    thread of the cluster that has not ended waits at it."""
    while True:
        while any([b.round() for b in blocks]):
            pass
        waiting = [r for b in blocks for r in b.waiting.values()]
        if waiting and all(r.kind == "cluster" for r in waiting):
            for b in blocks:
                b.ready, b.waiting = sorted(b.waiting), {}
            continue
        for b in blocks:
            if b.waiting:
                b._deadlock()
        return


_MATRIX = ("mma", "ldmatrix", "stmatrix", "movmatrix")


def _vector_parts(op):
    return [p.strip() for p in op.strip()[1:-1].split(",")] if op.strip().startswith("{") else [op.strip()]


def _mma_cells(shape, element_bits, lane):
    """Where each element of a lane's fragments of A, B and C sits (row,
    column), as the PTX manual lays out the m16n8 and m8n8 shapes: g = lane / 4
    picks rows of A and C and a column of B, t = lane % 4 the rest."""
    m, k = shape[0], shape[2]
    g, t = lane // 4, lane % 4
    w = 1 if element_bits >= 32 else 32 // element_bits
    a = [(g + 8 * ((e // w) & 1), w * t + e % w + 4 * w * (e // (2 * w))) for e in range(m * k // 32)]
    b = [(w * t + e % w + 4 * w * (e // w), g) for e in range(k * 8 // 32)]
    c = [(g + 8 * (e // 2), 2 * t + e % 2) for e in range(m * 8 // 32)]
    return a, b, c


E4M3 = _Format(8, 4, -6, 8)  # no infinity: S.1111.111 is its NaN, 448 its largest
E5M2 = _Format(8, 3, -14, 15)


def _fp8_value(b, e4m3):
    """The value of an e4m3 or e5m2 byte."""
    sign = -1.0 if b & 0x80 else 1.0
    if e4m3:
        exponent, fraction = (b >> 3) & 0xF, b & 7
        if exponent == 15 and fraction == 7:
            return math.nan
        return sign * (fraction * 2.0 ** -9 if exponent == 0 else (1 + fraction / 8) * 2.0 ** (exponent - 7))
    exponent, fraction = (b >> 2) & 0x1F, b & 3
    if exponent == 31:
        return math.nan if fraction else sign * math.inf
    return sign * (fraction * 2.0 ** -16 if exponent == 0 else (1 + fraction / 4) * 2.0 ** (exponent - 15))


def _fp8_bits(x, e4m3):
    """x rounded to nearest as e4m3 or e5m2, saturating: a finite or infinite
    value past the range gives the largest (448 or 57344), NaN the NaN."""
    if math.isnan(x):
        return 0x7F
    sign = 0x80 if math.copysign(1.0, x) < 0 else 0
    largest, top = (448.0, 0x7E) if e4m3 else (57344.0, 0x7B)
    if abs(x) >= largest:
        return sign | top
    if x == 0:
        return sign
    return (E4M3 if e4m3 else E5M2).round(Fraction(x), "rn")


def _mma(op, lanes):
    """mma.sync: D = A B + C. Each element of D adds its terms to C in
    increasing k, each by a fused multiply-add rounded to nearest (in f32, or
    f64 for f64, then to an f16 accumulator); 8-bit integers sum exactly,
    wrapping at 32 bits or clamped with .satfinite; a tf32 operand's low 13
    fraction bits are not read."""
    mods = op[2]
    shape_text = [x for x in mods if re.fullmatch(r"m\d+n\d+k\d+", x)][0]
    shape = [int(x) for x in re.findall(r"\d+", shape_text)]
    d_t, a_t, b_t, c_t = [x for x in mods if x in ("f16", "bf16", "tf32", "f32", "f64", "s8", "u8", "s32", "e4m3", "e5m2")][-4:]
    bits = {"f16": 16, "bf16": 16, "tf32": 32, "f64": 64, "s8": 8, "u8": 8, "e4m3": 8, "e5m2": 8}[a_t]
    w = 1 if bits >= 32 else 32 // bits
    if len(lanes) != 32:
        raise ReplayError("mma needs all 32 lanes of the warp")

    def element(regs, e, t):
        raw = regs[e // w] if bits >= 32 else (regs[e // w] >> (bits * (e % w))) & ((1 << bits) - 1)
        if t == "f16":
            return Fraction(F16.to_float(raw))
        if t == "bf16":
            return Fraction(BF16.to_float(raw))
        if t == "tf32":
            return Fraction(bits_f32(raw & 0xFFFFE000))
        if t == "f64":
            return Fraction(bits_f64(raw))
        if t in ("e4m3", "e5m2"):
            return Fraction(_fp8_value(raw, t == "e4m3"))
        return Fraction(_signed(raw, 8) if t == "s8" else raw)

    m, k = shape[0], shape[2]
    a = [[None] * k for _ in range(m)]
    b = [[None] * 8 for _ in range(k)]
    for lane, r in lanes.items():
        a_cells, b_cells, _ = _mma_cells(shape, bits, lane)
        for e, (i, j) in enumerate(a_cells):
            a[i][j] = element(r.a[0], e, a_t)
        for e, (i, j) in enumerate(b_cells):
            b[i][j] = element(r.a[1], e, b_t)
    c_bits = 16 if d_t == "f16" else 64 if d_t == "f64" else 32
    per_register = 2 if d_t == "f16" else 1
    for lane, r in lanes.items():
        _, _, c_cells = _mma_cells(shape, bits, lane)
        out = [0] * (len(c_cells) // per_register)
        for e, (i, j) in enumerate(c_cells):
            raw = (r.a[2][e // per_register] >> (c_bits * (e % per_register))) & ((1 << c_bits) - 1)
            if d_t == "s32":
                total = _signed(raw, 32) + sum(int(a[i][x] * b[x][j]) for x in range(k))
                if "satfinite" in mods:
                    total = min(max(total, -(1 << 31)), (1 << 31) - 1)
                d = total & 0xFFFFFFFF
            else:
                f = F64 if d_t == "f64" else F32
                acc = f.to_float(raw) if d_t != "f16" else F16.to_float(raw)
                for x in range(k):
                    if not math.isfinite(acc):
                        acc = acc + float(a[i][x] * b[x][j])
                        continue
                    acc = f.to_float(f.round(Fraction(acc) + a[i][x] * b[x][j], "rn"))
                if d_t == "f16":
                    d = F16.nan if math.isnan(acc) else _float_to_bits(acc, F16)
                else:
                    d = f.nan if math.isnan(acc) else _float_to_bits(acc, f)
            out[e // per_register] |= d << (c_bits * (e % per_register))
        for part, value in zip(_vector_parts(r.ops[0]), out):
            r.frame.write(part, value, "b64" if c_bits == 64 else "b32")


def _matrix_moves(op, lanes):
    """ldmatrix, stmatrix and movmatrix of 8 x 8 matrices of 16 bits: lane l
    holds row l / 4, columns 2 (l % 4) and the next, of each matrix (of its
    transpose with .trans); lanes 8i to 8i + 7 name the rows of matrix i."""
    name, mods = op[1], op[2]
    if len(lanes) != 32:
        raise ReplayError(f"{name} needs all 32 lanes of the warp")
    trans = "trans" in mods
    count = 4 if "x4" in mods else 2 if "x2" in mods else 1

    def held(i, row, col):  # element (row, col) of matrix i as the lanes hold it
        return (lanes[4 * row + col // 2].a[0][i] >> (16 * (col % 2))) & 0xFFFF

    for lane, r in lanes.items():
        row, col = lane // 4, 2 * (lane % 4)
        if name == "movmatrix":
            r.frame.write(r.ops[0].strip(), held(0, col, row) | held(0, col + 1, row) << 16, "b32")
            continue
        if name == "ldmatrix":
            out = []
            for i in range(count):
                v = 0
                for h in range(2):
                    mr, mc = (col + h, row) if trans else (row, col + h)
                    address = lanes[8 * i + mr].row + 2 * mc
                    _aligned("mem", lanes[8 * i + mr].row, 16)
                    v |= r.mem.load(address, 2) << (16 * h)
                out.append(v)
            for part, value in zip(_vector_parts(r.ops[0]), out):
                r.frame.write(part, value, "b32")
            continue
        if lane < 8 * count:  # stmatrix: this lane's row of matrix lane / 8
            i, mr = lane // 8, lane % 8
            _aligned("mem", r.row, 16)
            for mc in range(8):
                r.mem.store(r.row + 2 * mc, 2, held(i, mc, mr) if trans else held(i, mr, mc))


_MBARRIER_FIELD = (1 << 21) - 1


def _mbarrier_update(mem, at, what, count, bytes_, no_complete=False):
    """Arrivals and transaction bytes on an mbarrier; its phase completes
    where they leave nothing pending. The state an arrival gives: its
    phase's parity in bit 63, the arrivals left pending in the low bits."""
    w = mem.load(at, 8)
    pending, expected = w & _MBARRIER_FIELD, (w >> 21) & _MBARRIER_FIELD
    pending_bytes, phase = _signed((w >> 42) & _MBARRIER_FIELD, 21), w >> 63
    if what in ("arrive", "arrive_drop"):
        if count > pending:
            raise ReplayError("more arrivals at the mbarrier than its phase has pending")
        pending -= count
        if what == "arrive_drop":
            expected -= min(count, expected)
    pending_bytes += -bytes_ if what == "complete_tx" else bytes_
    token = phase << 63 | pending
    if pending == 0 and pending_bytes == 0:
        if no_complete:
            raise ReplayError("an arrival with .noComplete would complete the phase")
        phase ^= 1
        pending = expected
    mem.store(at, 8, pending | expected << 21 | (pending_bytes & _MBARRIER_FIELD) << 42 | phase << 63)
    return token


def _exchange(op, lanes, mask):
    """Writes the results of one warp function to its lanes (by lane)."""
    if op[0] == "warpsync":
        return
    if op[0] == "matrix":
        return _mma(op, lanes) if op[1] == "mma" else _matrix_moves(op, lanes)
    if op[0] == "vote":
        preds = {l: r.pred for l, r in lanes.items()}
        ballot = sum(1 << l for l, p in preds.items() if p)
        for l, r in lanes.items():
            if op[1] == "ballot":
                r.write(0, ballot, "b32")
            else:
                result = {"all": all(preds.values()), "any": any(preds.values()),
                          "uni": len(set(preds.values())) == 1}[op[1]]
                r.write(0, result, "pred")
        return
    if op[0] == "redux":  # every lane gets the reduction of the mask's lanes
        t = op[2]
        values = [_signed(r.a, 32) if t == "s32" else r.a for r in lanes.values()]
        if op[1] == "add":
            result = sum(values)
        elif op[1] in ("min", "max"):
            result = min(values) if op[1] == "min" else max(values)
        else:
            result = values[0]
            for x in values[1:]:
                result = result & x if op[1] == "and" else result | x if op[1] == "or" else result ^ x
        for r in lanes.values():
            r.write(0, result & 0xFFFFFFFF, "b32")
        return
    if op[0] == "match":
        for l, r in lanes.items():
            same = sum(1 << m for m, q in lanes.items() if q.a == r.a)
            if op[1] == "any":
                r.write(0, same, "b32")
            else:
                every = same == sum(1 << m for m in lanes)
                r.write(0, mask if every else 0, "b32")
                r.write(1, every, "pred")
        return
    # shfl.sync: the source lane and whether it is in range, as the PTX
    # manual's pseudo-code gives them.
    for lane, r in lanes.items():
        b, clamp, segmask = r.b & 0x1F, r.c & 0x1F, (r.c >> 8) & 0x1F
        max_lane = (lane & segmask) | (clamp & ~segmask)
        min_lane = lane & segmask
        mode = op[1]
        if mode == "up":
            j = lane - b
            in_range = j >= max_lane
        elif mode == "down":
            j = lane + b
            in_range = j <= max_lane
        elif mode == "bfly":
            j = lane ^ b
            in_range = j <= max_lane
        else:
            j = min_lane | (b & ~segmask & 0x1F)
            in_range = j <= max_lane
        if not in_range:
            j = lane
        if j not in lanes:
            raise ReplayError(f"line {r.line}: {r.text}: lane {lane} reads lane {j}, outside the mask {mask:#010x}")
        if lanes[j].a is None:
            raise ReplayError(f"line {r.line}: {r.text}: lane {lane} reads lane {j}'s register, which lane {j} never wrote")
        r.write(0, lanes[j].a, "b32")
        r.write(1, in_range, "pred")


class Memory:
    """Global memory: buffers at distinct addresses, read and written by bytes."""

    def __init__(self):
        self.buffers = []  # (base, bytearray)
        self.next = 0x10000
        # (address, size) of the floats stores wrote (st .f32 and .f64): a
        # NaN there may differ from the host's in its sign and payload.
        self.float_words = set()

    def alloc(self, data: bytes) -> int:
        base = self.next
        self.buffers.append((base, bytearray(data)))
        self.next += (len(data) + 0xFFF) & ~0xFFF or 0x1000
        return base

    def release(self, base):
        """Drops the buffer a device malloc gave at `base`."""
        for k, (start, _) in enumerate(self.buffers):
            if start == base:
                del self.buffers[k]
                return
        raise ReplayError(f"free of {base:#x}, which no malloc gave")

    def _find(self, address, size):
        for base, buf in self.buffers:
            if base <= address and address + size <= base + len(buf):
                return buf, address - base
        raise ReplayError(f"access of {size} bytes at {address:#x} outside every buffer")

    def load(self, address, size):
        buf, off = self._find(address, size)
        return int.from_bytes(buf[off:off + size], "little")

    def store(self, address, size, value):
        buf, off = self._find(address, size)
        buf[off:off + size] = (value & ((1 << (8 * size)) - 1)).to_bytes(size, "little")

    def read(self, address, size) -> bytes:
        buf, off = self._find(address, size)
        return bytes(buf[off:off + size])

    def write(self, address, data: bytes):
        buf, off = self._find(address, len(data))
        buf[off:off + len(data)] = data


# Thread 0 of a one-thread grid.
_SPECIAL_REGISTERS = {"%tid.x": 0, "%tid.y": 0, "%tid.z": 0, "%ctaid.x": 0, "%ctaid.y": 0, "%ctaid.z": 0,
                      "%ntid.x": 1, "%ntid.y": 1, "%ntid.z": 1, "%nctaid.x": 1, "%nctaid.y": 1, "%nctaid.z": 1,
                      "%laneid": 0, "%warpid": 0, **{f"%envreg{i}": 0 for i in range(32)},
                      # a cluster of one block
                      "%cluster_ctarank": 0, "%cluster_nctarank": 1, "%is_explicit_cluster": 0,
                      **{f"%cluster_ctaid.{a}": 0 for a in "xyz"}, **{f"%cluster_nctaid.{a}": 1 for a in "xyz"},
                      **{f"%clusterid.{a}": 0 for a in "xyz"}, **{f"%nclusterid.{a}": 1 for a in "xyz"}}


_ATOMIC_OPS = ("and", "or", "xor", "cas", "exch", "add", "inc", "dec", "min", "max")


def _aligned(kind, address, size):
    """A GPU faults on an access that is not aligned to its own size."""
    if kind == "mem" and address % size:
        raise ReplayError(f"an access of {size} bytes at {address:#x}, which is not aligned to {size}")


def _vector_count(mods):
    return 4 if "v4" in mods else 2 if "v2" in mods else 1


def _signed(v, bits):
    v &= (1 << bits) - 1
    return v - (1 << bits) if v >> (bits - 1) else v


def _to_f32(x):
    """x rounded to single precision (as a Python float)."""
    try:
        return struct.unpack("<f", struct.pack("<f", x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


def _c_mod(a, n):
    """a % n as C computes it (the sign of a)."""
    r = abs(a) % n
    return -r if a < 0 else r


_F32_1E15 = _to_f32(1e15)


class Texture:
    """A texture object as the cpu backend samples it, over replay memory:
    the layout and modes DAZIDUZA2_CPU_RECORD writes ("texture"), with
    `base` the replay address of its first texel."""

    def __init__(self, memory, base, layout):
        self.mem, self.base = memory, base
        for key in ("width", "height", "depth", "pitch", "slice", "texel", "channels", "normalized_read",
                    "normalized_coords", "linear", "address", "border", "format"):
            setattr(self, key, layout[key])

    def channel(self, i, j, k, c):
        bits, kind = self.format[0], self.format[4]  # kind: 0 signed, 1 unsigned, 2 float
        p = self.base + k * self.slice + j * self.pitch + i * self.texel + c * (bits // 8)
        raw = self.mem.read(p, bits // 8)
        if kind == 2:
            return struct.unpack("<f" if bits == 32 else "<e", raw)[0]
        v = int.from_bytes(raw, "little", signed=kind == 0)
        if not self.normalized_read:
            return float(v)
        if kind == 1:
            return _to_f32(v / float((1 << bits) - 1))
        return max(-1.0, _to_f32(v / float((1 << (bits - 1)) - 1)))

    def texel_at(self, i, j, k):
        if i < 0 or j < 0 or k < 0:
            return [float(b) for b in self.border]
        return [self.channel(i, j, k, c) if c < self.channels else 0.0 for c in range(4)]

    def _address(self, i, n, mode):
        if not self.normalized_coords and mode in (0, 2):  # wrap and mirror need normalized coordinates
            mode = 1
        if mode == 0:
            return (_c_mod(i, n) + n) % n
        if mode == 2:
            k = (_c_mod(i, 2 * n) + 2 * n) % (2 * n) - n
            return (n - 1) - (k if k >= 0 else -(1 + k))
        if mode == 3:
            return i if 0 <= i < n else -1
        return 0 if i < 0 else n - 1 if i >= n else i

    @staticmethod
    def _index(x):
        f = math.floor(x) if math.isfinite(x) else x
        if not f > -_F32_1E15:
            return -1000000000000000
        if f > _F32_1E15:
            return 1000000000000000
        return int(f)

    @staticmethod
    def _weight(fraction):
        return round(fraction * 256.0) / 256.0

    def fetch(self, index):
        """tex1Dfetch: texel `index`, 0 outside."""
        return [0.0] * 4 if index < 0 or index >= self.width else self.texel_at(index, 0, 0)

    def sample(self, dims, x, y=0.0, z=0.0, layer=None):
        """tex1D/2D/3D (and the layered forms) at single-precision coordinates."""
        w, h, d = self.width, self.height, self.depth
        if layer is not None:
            layer = min(max(layer, 0), d - 1)
        if self.normalized_coords:
            x = _to_f32(x * float(w))
            y = _to_f32(y * float(h)) if dims > 1 else y
            z = _to_f32(z * float(d)) if dims > 2 else z

        def at(i, j, k):
            ai = self._address(i, w, self.address[0])
            aj = self._address(j, h, self.address[1]) if dims > 1 else 0
            ak = layer if layer is not None else self._address(k, d, self.address[2]) if dims > 2 else 0
            return self.texel_at(ai, aj, ak)

        if not self.linear:
            return at(self._index(x), self._index(y) if dims > 1 else 0, self._index(z) if dims > 2 else 0)
        xb, yb, zb = _to_f32(x - 0.5), _to_f32(y - 0.5), _to_f32(z - 0.5)
        i, j, k = self._index(xb), self._index(yb) if dims > 1 else 0, self._index(zb) if dims > 2 else 0
        a = self._weight(_to_f32(xb - math.floor(xb)))
        b = self._weight(_to_f32(yb - math.floor(yb))) if dims > 1 else 0.0
        c = self._weight(_to_f32(zb - math.floor(zb))) if dims > 2 else 0.0
        v = [at(i + (n & 1), j + ((n >> 1) & 1), k + ((n >> 2) & 1)) for n in range(1 << dims)]
        m = lambda p, q: _to_f32(p * q)
        add = lambda p, q: _to_f32(p + q)
        na, nb, nc = _to_f32(1.0 - a), _to_f32(1.0 - b), _to_f32(1.0 - c)
        # The blend in the cpu backend's order of operations, each rounded to single.
        if dims == 3:
            weights = [m(m(na, nb), nc), m(m(a, nb), nc), m(m(na, b), nc), m(m(a, b), nc),
                       m(m(na, nb), c), m(m(a, nb), c), m(m(na, b), c), m(m(a, b), c)]
        elif dims == 2:
            weights = [m(na, nb), m(a, nb), m(na, b), m(a, b)]
        else:
            weights = [na, a]
        out = []
        for ch in range(4):
            r = m(weights[0], _to_f32(v[0][ch]))
            for n in range(1, len(weights)):
                r = add(r, m(weights[n], _to_f32(v[n][ch])))
            out.append(r)
        return out


class Surface:
    """A surface object's array over replay memory, as the cpu backend
    addresses it: `base` the replay address of its first byte, `row` bytes
    to a row, `rows` rows and `slices` slices (or layers)."""

    def __init__(self, memory, base, layout):
        self.mem, self.base = memory, base
        self.row, self.rows, self.slices = layout["row"], layout["rows"], layout["slices"]

    def address(self, x, y, z, size, mode):
        """The address of `size` bytes at byte x of row y of slice z after
        the boundary mode (trap, clamp, zero); None for a zero-mode access
        outside."""
        if 0 <= x and x + size <= self.row and 0 <= y < self.rows and 0 <= z < self.slices:
            return self.base + (z * self.rows + y) * self.row + x
        if mode == "zero":
            return None
        if mode == "trap" or size > self.row:
            raise ReplayError(f"surface access at byte {x} of row {y} of slice {z} outside the array (a trap)")
        last = (self.row - size) // size * size  # the nearest whole access inside
        x, y, z = min(max(x, 0), last), min(max(y, 0), self.rows - 1), min(max(z, 0), self.slices - 1)
        return self.base + (z * self.rows + y) * self.row + x


_IMMEDIATES = {}  # (operand, type) -> its bits


def _immediate(op, t, bits):
    if re.match(r"^0[fF][0-9a-fA-F]{8}$", op) or re.match(r"^0[dD][0-9a-fA-F]{16}$", op):
        return int(op[2:], 16)
    if re.match(r"^-?(0[xX][0-9a-fA-F]+|\d+)U?$", op):
        return int(op.rstrip("U"), 0) & ((1 << bits) - 1)
    if t in ("f32", "f64"):
        try:
            x = float(op)
        except ValueError:
            raise ReplayError(f"operand {op}") from None
        return f32_bits(x) if t == "f32" else f64_bits(x)
    raise ReplayError(f"operand {op}")


_ADDRESSES = {}  # operand -> (base, offset)


class _Thread:
    def __init__(self, module, function, params, memory, budget, special, shared=None, variables=None, textures=None):
        self.module, self.k, self.mem, self.budget, self.special = module, function, memory, budget, special
        self.shared = shared or {}  # the block's .shared variables: name -> address
        self.preempt_every = None  # instructions between a cooperative launch's turns
        self.spinning = False  # the last mbarrier wait did not pass
        self.regs = {}
        self.carry = 0  # the condition code's carry, of add.cc and its kin
        self.params = params  # name -> bytearray: the parameters, and the call sequences' .param variables
        self.variables = variables or {}
        self.textures = textures or {}  # a texture or surface object's handle -> Texture or Surface
        self.cluster_shared = [self.shared]  # the shared variables of the cluster's blocks, by rank
        self.symbols = dict(self.variables)  # the module's variables, then the block's shared ones
        self.symbols.update(self.shared)
        self.symbols.update({name: memory.alloc(bytes(size)) for name, size in function.locals.items()})

    # operands
    def value(self, op, t):
        bits = _TYPE_BITS.get(t) or _type_bits(t)
        if op[0] == "%":
            v = self.regs.get(op)
            if v is not None:
                return v & ((1 << bits) - 1) if bits > 1 else v
            if op in self.special:
                return self.special[op]
            if op in ("%clock", "%clock_hi", "%clock64"):
                # Cycles: one for each instruction the launch has run.
                ticks = self.budget[1] - self.budget[0]
                return {"%clock": ticks & 0xFFFFFFFF, "%clock_hi": (ticks >> 32) & 0xFFFFFFFF, "%clock64": ticks}[op]
            if op.startswith("%globaltimer"):
                # Nanoseconds: one for each instruction the launch has run, so
                # that code which backs off for a time sees time pass.
                ns = self.budget[1] - self.budget[0]
                return {"%globaltimer": ns, "%globaltimer_lo": ns & 0xFFFFFFFF, "%globaltimer_hi": ns >> 32}[op]
            raise ReplayError(f"register {op} read before it was written")
        if op == "WARP_SZ":
            return 32
        if op.startswith("{"):
            parts = [p.strip() for p in op[1:-1].split(",")]
            width = bits // len(parts)
            v = 0
            for i, p in enumerate(parts):
                # nvcc packs registers it never wrote (a struct's padding,
                # say) into wider ones: their bits are undefined, here 0.
                if p.startswith("%") and p not in self.regs and p not in self.special:
                    continue
                v |= self.value(p, "b%d" % width) << (width * i)
            return v
        if op[0].isdigit() or op[0] == "-":  # an immediate: the same value wherever it stands
            key = (op, t)
            v = _IMMEDIATES.get(key)
            if v is None:
                v = _IMMEDIATES[key] = _immediate(op, t, bits)
            return v
        if op in self.symbols:
            return self.symbols[op]
        if op in self.regs:  # a register named without %, as inline asm blocks name their own
            return self.regs[op] & ((1 << bits) - 1) if bits > 1 else self.regs[op]
        if op in self.module.functions:  # a kernel's address, for a launch from a kernel
            return self.module.function_address(op)
        raise ReplayError(f"operand {op}")

    def write(self, op, v, t):
        if op[0] == "{":
            parts = [p.strip() for p in op[1:-1].split(",")]
            width = _type_bits(t) // len(parts)
            for i, p in enumerate(parts):
                self.regs[p] = (v >> (width * i)) & ((1 << width) - 1)
            return
        if op == "_":
            return
        bits = _TYPE_BITS.get(t) or _type_bits(t)
        self.regs[op] = v & ((1 << bits) - 1) if bits > 1 else bool(v)

    def address(self, op):
        parsed = _ADDRESSES.get(op)
        if parsed is None:
            m = re.match(r"^\[([^\]+]+?)(?:\+(-?\d+))?\]$", op.replace(" ", ""))
            if not m:
                raise ReplayError(f"address {op}")
            parsed = _ADDRESSES[op] = (m.group(1), int(m.group(2) or 0))
        base, offset = parsed
        if base in self.params:
            return ("param", base, offset)
        if base in self.symbols:
            return ("mem", self.symbols[base] + offset, 0)
        return ("mem", self.value(base, "u64") + offset, 0)

    # the loop
    def run(self):
        """Runs the thread alone: an instruction that needs other threads of a
        block stops it (Module.run_grid runs whole blocks)."""
        for request in self.steps():
            raise ReplayError(f"line {request.line}: {request.text}: needs the other threads of a block (run_grid)")

    def steps(self):
        """Runs until the thread ends; yields a _Request at each instruction
        that waits for other threads, and goes on once the block has written
        its results."""
        pc = 0
        code = self.k.instructions
        turn = 0
        while pc < len(code):
            self.budget[0] -= 1
            if self.budget[0] < 0:
                raise ReplayError(f"{self.k.name}: the instruction budget ran out (a loop that never ends?)")
            if self.preempt_every is not None:
                turn += 1
                if turn == self.preempt_every:
                    turn = 0
                    yield _Preempt()
            line, guard, negate, opcode, operands, text = code[pc]
            pc += 1
            if guard is not None and bool(self.regs.get(guard)) == negate:
                continue
            try:
                name = opcode.name
                if name == "call":
                    if self.builtin_call(operands):
                        continue
                    frame, returns = self.call_frame(operands)
                    yield from frame.steps()
                    self.call_return(frame, returns)
                    continue
                if name in _COLLECTIVES:
                    if name == "barrier" and "cluster" in opcode.mods:
                        if "arrive" in opcode.mods:
                            continue  # taken at the wait
                    yield _Request(self, opcode, operands, line, text, (self.k.name, pc - 1))
                    continue
                jump = self.execute(opcode, operands)
                if self.spinning:  # a wait that did not pass: the others go first
                    self.spinning = False
                    yield _Preempt()
            except ReplayError as e:
                raise ReplayError(f"line {line}: {text}: {e}") from None
            except (ArithmeticError, ValueError, KeyError) as e:
                raise ReplayError(f"line {line}: {text}: {e!r}") from None
            if jump == "ret":
                return
            if jump is not None:
                if jump not in self.k.labels:
                    raise ReplayError(f"line {line}: unknown label {jump}")
                pc = self.k.labels[jump]

    _handlers = {}  # an instruction's name -> its op_ method

    def execute(self, opcode, ops):
        name = opcode.name
        if name == "ret" or name == "exit":
            return "ret"
        if name == "bra":
            return ops[0]
        if name == "param":  # a call sequence's .param variable
            self.params[ops[0]] = bytearray(int(ops[1]))
            return None
        handler = self._handlers.get(name)
        if handler is None:
            handler = getattr(_Thread, "op_" + name, None)
            if handler is None:
                raise ReplayError(f"instruction {'.'.join(opcode)} is not supported")
            self._handlers[name] = handler
        handler(self, opcode.mods, opcode.t, ops)
        return None

    # moves and memory
    def op_mov(self, mods, t, ops):
        self.write(ops[0], self.value(ops[1], t), t)

    op_cvta = op_mov  # generic and global addresses are the same here

    def _shared_place(self, address):
        """The block of the cluster (its rank), the shared variable and the
        offset at `address`."""
        for rank, variables in enumerate(self.cluster_shared):
            for name, base in variables.items():
                if base <= address < base + max(self.module.shared_size(name), 1):
                    return rank, name, address - base
        raise ReplayError(f"address {address:#x} is in no shared memory of the cluster")

    def op_mapa(self, mods, t, ops):
        """mapa: the same shared variable's address in block `rank` of the cluster."""
        _, name, offset = self._shared_place(self.value(ops[1], t))
        rank = self.value(ops[2], "u32")
        if rank >= len(self.cluster_shared):
            raise ReplayError(f"mapa of rank {rank} in a cluster of {len(self.cluster_shared)}")
        self.write(ops[0], self.cluster_shared[rank][name] + offset, t)

    def op_getctarank(self, mods, t, ops):
        self.write(ops[0], self._shared_place(self.value(ops[1], t))[0], "u32")

    def _param_range(self, where, offset, size):
        space = self.params[where]
        if offset + size > len(space):
            raise ReplayError(f"access past the parameter {where}")
        return space

    def op_ld(self, mods, t, ops):
        kind, where, offset = self.address(ops[1])
        size = max(1, _type_bits(t) // 8)
        count = _vector_count(mods)
        _aligned(kind, where, size * count)
        if count > 1:  # ld.v2/.v4: one element to each register of the brace
            parts = [p.strip() for p in ops[0][1:-1].split(",")]
            for i, part in enumerate(parts):
                v = self.mem.load(where + i * size, size) if kind == "mem" else int.from_bytes(
                    self._param_range(where, offset + i * size, size)[offset + i * size:offset + (i + 1) * size], "little")
                if t.startswith("s") and size < 4:
                    v = _signed(v, 8 * size)
                self.write(part, v, t if size >= 4 else "b32")
            return
        if kind == "param":
            v = int.from_bytes(self._param_range(where, offset, size)[offset:offset + size], "little")
        else:
            v = self.mem.load(where, size)
        if t.startswith("s"):
            # A signed load sign-extends into a wider register (ld.s32 into
            # a 64-bit one): kept as 64 bits, it reads right at every width.
            return self.write(ops[0], _signed(v, 8 * size), "b64")
        self.write(ops[0], v, t if size >= 4 else "b32")

    def op_st(self, mods, t, ops):
        kind, where, offset = self.address(ops[0])
        size = max(1, _type_bits(t) // 8)
        count = _vector_count(mods)
        _aligned(kind, where, size * count)
        parts = [p.strip() for p in ops[1][1:-1].split(",")] if count > 1 else [ops[1]]
        for i, part in enumerate(parts):
            v = self.value(part, t if size >= 4 else "b32") & ((1 << (8 * size)) - 1)
            at = offset + i * size
            if kind == "param":
                self._param_range(where, at, size)[at:at + size] = v.to_bytes(size, "little")
            else:
                self.mem.store(where + i * size, size, v)
                if t in ("f32", "f64"):
                    self.mem.float_words.add((where + i * size, size))

    # atomics: the threads of a replay run one at a time, so a read-modify-write
    def op_atom(self, mods, t, ops):
        self.write(ops[0], self._atomic(mods, t, ops[1], ops[2:]), t)

    def op_red(self, mods, t, ops):
        self._atomic(mods, t, ops[0], ops[1:])

    def _atomic(self, mods, t, address, operands):
        kind, where, _ = self.address(address)
        if kind != "mem":
            raise ReplayError("an atomic on a parameter")
        size = _type_bits(t) // 8
        _aligned(kind, where, size)
        old = self.mem.load(where, size)
        op = [m for m in mods if m in _ATOMIC_OPS][0]
        b = self.value(operands[0], t)
        if op == "cas":
            new = self.value(operands[1], t) if old == b else old
        elif op == "exch":
            new = b
        elif op == "add" and t in ("f32", "f64"):
            # Rounded to nearest even. In global memory the 32-bit form
            # flushes subnormal inputs and results to zeros of their signs,
            # as PTX specifies; sm_75's code for shared memory (the SASS:
            # a compare-and-swap loop of a plain FADD) keeps them.
            f = _format(t)
            x, y = old, b
            flush = t == "f32" and not self._in_shared(where, mods)
            if flush:
                x, y = (v & f.sign if f.is_subnormal(v) else v for v in (x, y))
            total = f.to_float(x) + f.to_float(y)
            if t == "f64" or not math.isfinite(total) or total == 0:
                new = f64_bits(total) if t == "f64" else f32_bits(total)
            else:
                new = f.round(Fraction(f.to_float(x)) + Fraction(f.to_float(y)), "rn")
                if flush and f.is_subnormal(new):
                    new &= f.sign
        elif op == "inc":
            new = 0 if old >= b else old + 1
        elif op == "dec":
            new = b if old == 0 or old > b else old - 1
        else:
            signed = t.startswith("s")
            x = _signed(old, 8 * size) if signed else old
            y = _signed(b, 8 * size) if signed else b
            new = {"add": x + y, "and": x & y, "or": x | y, "xor": x ^ y, "min": min(x, y), "max": max(x, y)}[op]
        self.mem.store(where, size, new & ((1 << (8 * size)) - 1))
        return old

    def _in_shared(self, address, mods):
        if "shared" in mods:
            return True
        if "global" in mods:
            return False
        return any(a <= address < a + self.module.shared_size(name) for name, a in self.shared.items())

    def op_tex(self, mods, t, ops):
        """tex.{1d,2d,3d,a1d,a2d}.v4.{f32,s32,u32}.{f32,s32}: a texture
        object's value, as the cpu backend samples it (Texture)."""
        geometry, shape, dtype, ctype = mods[0], mods[1], mods[2], mods[3]
        inside = ops[1].strip()[1:-1]
        handle_op, coords_op = _split_operands(inside)
        texture = self.textures.get(self.value(handle_op, "u64"))
        if not isinstance(texture, Texture):
            raise ReplayError("a texture the record does not describe")
        coords = [c.strip() for c in coords_op.strip()[1:-1].split(",")]
        real = lambda op: bits_f32(self.value(op, "f32")) if ctype == "f32" else float(_signed(self.value(op, "s32"), 32))
        if shape != "v4" or geometry not in ("1d", "2d", "3d", "a1d", "a2d"):
            raise ReplayError(f"tex.{'.'.join(mods)} is not supported")
        if geometry == "1d" and ctype == "s32":
            v = texture.fetch(_signed(self.value(coords[0], "s32"), 32))
        elif geometry in ("a1d", "a2d"):
            layer = _signed(self.value(coords[0], "s32"), 32)
            dims = 1 if geometry == "a1d" else 2
            v = texture.sample(dims, real(coords[1]), real(coords[2]) if dims > 1 else 0.0, layer=layer)
        else:
            dims = int(geometry[0])
            xyz = [real(c) for c in coords[:dims]] + [0.0] * (3 - dims)
            v = texture.sample(dims, *xyz)
        parts = [p.strip() for p in ops[0].strip()[1:-1].split(",")]
        for part, value in zip(parts, v):
            if dtype == "f32":
                self.write(part, f32_bits(_to_f32(value)), "f32")
            else:
                self.write(part, int(value) & 0xFFFFFFFF, "b32")

    def _surface_access(self, mods, where):
        """suld/sust .b.{1d,2d,3d,a1d,a2d}[.v2|.v4].{b8,b16,b32,b64}.{trap,clamp,zero}:
        the surface, the access's address (or None) and its elements."""
        parts = [m for m in mods if m != "b"]
        geometry, mode = parts[0], parts[-1]
        count = int(parts[1][1:]) if parts[1].startswith("v") else 1
        element = parts[-2]
        handle_op, coords_op = _split_operands(where.strip()[1:-1])
        surface = self.textures.get(self.value(handle_op, "u64"))
        if not isinstance(surface, Surface):
            raise ReplayError("a surface the record does not describe")
        c = [_signed(self.value(op.strip(), "s32"), 32) for op in coords_op.strip()[1:-1].split(",")]
        if geometry == "1d":
            x, y, z = c[0], 0, 0
        elif geometry == "2d":
            x, y, z = c[0], c[1], 0
        elif geometry == "3d":
            x, y, z = c[0], c[1], c[2]
        elif geometry == "a1d":  # the layer first
            x, y, z = c[1], 0, c[0]
        elif geometry == "a2d":
            x, y, z = c[1], c[2], c[0]
        else:
            raise ReplayError(f"surfaces of geometry .{geometry} are not supported")
        width = _type_bits(element) // 8
        return surface, surface.address(x, y, z, width * count, mode), element, width, count

    def op_suld(self, mods, t, ops):
        surface, at, element, width, count = self._surface_access(mods, ops[1])
        parts = [p.strip() for p in ops[0].strip().strip("{}").split(",")]
        for k, part in enumerate(parts[:count]):
            self.write(part, 0 if at is None else self.mem.load(at + k * width, width), element)

    def op_sust(self, mods, t, ops):
        surface, at, element, width, count = self._surface_access(mods, ops[0])
        if at is None:
            return
        parts = [p.strip() for p in ops[1].strip().strip("{}").split(",")]
        for k, part in enumerate(parts[:count]):
            self.mem.store(at + k * width, width, self.value(part, element))

    def op_membar(self, mods, t, ops):
        pass  # one thread runs at a time: every write is already seen

    def op_cp(self, mods, t, ops):
        """cp.async: the copy is made at once, so committing and waiting for
        groups have nothing left to do. Bytes past src-size (or all, with a
        true ignore-src predicate) are zeros."""
        if "async" not in mods:
            raise ReplayError(f"instruction cp.{'.'.join(mods)} is not supported")
        if any(m in mods for m in ("commit_group", "wait_group", "wait_all", "prefetch")):
            return
        if "mbarrier" in mods and "bulk" not in mods:  # cp.async.mbarrier.arrive: the copies are made
            if "noinc" in mods:
                _mbarrier_update(self.mem, self._mbarrier_at(ops[0]), "arrive", 1, 0)
            return
        if "bulk" in mods:
            _, dst, _ = self.address(ops[0])
            _, src, _ = self.address(ops[1])
            size = self.value(ops[2], "u32")
            _aligned("mem", dst, 16)
            _aligned("mem", src, 16)
            if size % 16:
                raise ReplayError("a bulk copy's size is a multiple of 16 bytes")
            self.mem.write(dst, self.mem.read(src, size))
            if "mbarrier::complete_tx::bytes" in mods:
                _mbarrier_update(self.mem, self._mbarrier_at(ops[3]), "complete_tx", 0, size)
            return
        _, dst, _ = self.address(ops[0])
        _, src, _ = self.address(ops[1])
        size = self.value(ops[2], "u32")
        from_source = size
        if len(ops) > 3:
            extra = ops[3].strip()
            if extra.startswith("!") or extra.startswith("%p"):  # an ignore-src predicate
                from_source = 0 if _predicate(self, extra) else size
            else:
                from_source = self.value(extra, "u32")
        _aligned("mem", dst, size)
        _aligned("mem", src, size)
        data = self.mem.read(src, min(from_source, size)) if from_source else b""
        self.mem.write(dst, data + bytes(size - len(data)))

    def _mbarrier_at(self, op):
        _, at, _ = self.address(op)
        _aligned("mem", at, 8)
        return at

    def op_mbarrier(self, mods, t, ops):
        """mbarrier: its 64 bits hold the arrivals pending (bits 0-20), the
        arrivals a phase expects (21-41), the transaction bytes pending
        (42-62, two's complement) and the phase's parity (63), as the cpu
        backend keeps them. A wait that finds its phase not complete gives
        way to the block's other threads."""
        what = mods[0]
        if what == "pending_count":
            return self.write(ops[0], self.value(ops[1], "b64") & _MBARRIER_FIELD, "u32")
        address_first = what in ("init", "inval", "expect_tx", "complete_tx")
        at = self._mbarrier_at(ops[0] if address_first else ops[1])
        if what == "init":
            count = self.value(ops[1], "u32")
            return self.mem.store(at, 8, count | count << 21)
        if what == "inval":
            return self.mem.store(at, 8, 0)
        if what in ("expect_tx", "complete_tx"):
            _mbarrier_update(self.mem, at, what, 0, self.value(ops[1], "u32"))
            return
        if what in ("arrive", "arrive_drop"):
            bytes_ = "expect_tx" in mods
            count = self.value(ops[2], "u32") if len(ops) == 3 and not bytes_ else 1
            token = _mbarrier_update(self.mem, at, what, count, self.value(ops[2], "u32") if bytes_ else 0,
                                     "noComplete" in mods)
            return self.write(ops[0], token, "b64")
        if what in ("test_wait", "try_wait"):
            phase = self.value(ops[2], "u32") & 1 if "parity" in mods else self.value(ops[2], "b64") >> 63
            passed = (self.mem.load(at, 8) >> 63) != phase
            if not passed:
                self.spinning = True
            return self.write(ops[0], passed, "pred")
        raise ReplayError(f"mbarrier.{what} is not supported")

    def op_createpolicy(self, mods, t, ops):
        self.write(ops[0], 0, "b64")  # a cache policy, which nothing here reads

    op_applypriority = op_membar  # cache priorities and discards: memory stays as it is
    op_discard = op_membar
    op_setmaxnreg = op_membar  # a warp's register budget: nothing to move here
    op_fence = op_membar
    op_nanosleep = op_membar

    def op_trap(self, mods, t, ops):
        raise ReplayError("trap")

    def builtin_call(self, ops):
        """The runtime's own device functions that the PTX calls without
        defining: vprintf (device printf) prints nothing and returns 0;
        cudaGraphSetConditional does nothing (a graph's condition is the
        runtime's, not memory the replay compares); malloc gives a buffer of
        its own (never null: the replay keeps no heap limit, as the cpu
        backend keeps none) and free drops it, so a later access faults; the
        device runtime's (__cudaCDP2...) are Module.device_runtime_call's."""
        groups = list(ops)
        returns = [r.strip() for r in groups[0][1:-1].split(",") if r.strip()] if groups[0].startswith("(") else []
        at = 1 if groups[0].startswith("(") else 0
        name = groups[at]
        quiet = ("vprintf", "cudaGraphSetConditional")
        heap = ("malloc", "free")
        if name in self.module.functions or (name not in quiet + heap and not name.startswith("__cudaCDP2")):
            return False
        result = 0
        if name in heap:
            args = [a.strip() for a in groups[at + 1][1:-1].split(",") if a.strip()]
            word = int.from_bytes(bytes(self.params[args[0]]), "little")
            if name == "malloc":
                result = self.mem.alloc(bytes(word))
            elif word:
                self.mem.release(word)
        elif name not in quiet:
            args = [a.strip() for a in groups[at + 1][1:-1].split(",") if a.strip()] if len(groups) > at + 1 else []
            result = self.module.device_runtime_call(self, name[len("__cudaCDP2"):], [bytes(self.params[a]) for a in args])
        for r in returns:
            size = len(self.params[r])
            self.params[r][:] = (result & ((1 << (8 * size)) - 1)).to_bytes(size, "little")
        return True

    def call_frame(self, ops):
        """call[.uni] [(ret)], name, (args): the device function's frame, on
        its own registers, and the caller's return variables."""
        groups = list(ops)
        returns = []
        if groups[0].startswith("("):
            returns = [r.strip() for r in groups[0][1:-1].split(",") if r.strip()]
            groups = groups[1:]
        name = groups[0]
        args = [a.strip() for a in groups[1][1:-1].split(",") if a.strip()] if len(groups) > 1 else []
        callee = self.module.functions.get(name)
        if callee is None:
            raise ReplayError(f"call of {name}, which the PTX does not define")
        if len(args) != len(callee.params) or len(returns) != len(callee.returns):
            raise ReplayError(f"call of {name} with a different signature")
        params = {p: bytearray(self.params[a]) for (p, _), a in zip(callee.params, args)}
        for r, size in callee.returns:
            params[r] = bytearray(size)
        frame = _Thread(self.module, callee, params, self.mem, self.budget, self.special, self.shared, self.variables,
                        self.textures)
        frame.cluster_shared = self.cluster_shared
        frame.preempt_every = self.preempt_every
        return frame, returns

    def call_return(self, frame, returns):
        for (r, _), mine in zip(frame.k.returns, returns):
            self.params[mine][:] = frame.params[r][: len(self.params[mine])]

    # integers
    def _int(self, op, t):
        v = self.value(op, t)
        return _signed(v, _type_bits(t)) if t.startswith("s") else v

    def _binary_int(self, ops, t, f):
        self.write(ops[0], f(self._int(ops[1], t), self._int(ops[2], t)), t)

    def op_add(self, mods, t, ops):
        if t in _FLOAT_TYPES:
            return self._float_op("add", mods, t, ops)
        if t in _PACKED:
            return self._packed_halves("add", mods, t, ops, 2)
        if "cc" in mods:
            return self._carry_chain(ops, t, False, False, mods)
        self._binary_int(ops, t, lambda a, b: _saturated(a + b, t, mods))

    def op_sub(self, mods, t, ops):
        if t in _FLOAT_TYPES:
            return self._float_op("sub", mods, t, ops)
        if t in _PACKED:
            return self._packed_halves("sub", mods, t, ops, 2)
        if "cc" in mods:
            return self._carry_chain(ops, t, True, False, mods)
        self._binary_int(ops, t, lambda a, b: _saturated(a - b, t, mods))

    def _carry_chain(self, ops, t, subtract, with_carry, mods):
        """add.cc, addc, sub.cc, subc: the condition code's carry (a borrow
        for the subtractions) comes in with addc/subc and goes out with .cc."""
        bits = _type_bits(t)
        a, b = self.value(ops[1], t), self.value(ops[2], t)
        c = self.carry if with_carry else 0
        r = a - b - c if subtract else a + b + c
        if "cc" in mods:
            self.carry = int(r < 0) if subtract else r >> bits
        self.write(ops[0], r & ((1 << bits) - 1), t)

    def op_addc(self, mods, t, ops):
        self._carry_chain(ops, t, False, True, mods)

    def op_subc(self, mods, t, ops):
        self._carry_chain(ops, t, True, True, mods)

    def op_madc(self, mods, t, ops):
        self._mad_carry(mods, t, ops, True)

    def _mad_carry(self, mods, t, ops, with_carry):
        bits = _type_bits(t)
        a, b, c = self.value(ops[1], t), self.value(ops[2], t), self.value(ops[3], t)
        p = a * b
        p = p >> bits if "hi" in mods else p & ((1 << bits) - 1)
        r = p + c + (self.carry if with_carry else 0)
        if "cc" in mods:
            self.carry = r >> bits
        self.write(ops[0], r & ((1 << bits) - 1), t)

    def op_mul(self, mods, t, ops):
        if t in _FLOAT_TYPES:
            return self._float_op("mul", mods, t, ops)
        if t in _PACKED:
            return self._packed_halves("mul", mods, t, ops, 2)
        bits = _type_bits(t)
        a, b = self._int(ops[1], t), self._int(ops[2], t)
        if "wide" in mods:
            self.write(ops[0], a * b, t[0] + str(2 * bits))
        elif "hi" in mods:
            self.write(ops[0], (a * b) >> bits, t)
        else:
            self.write(ops[0], a * b, t)

    def op_mad(self, mods, t, ops):
        if t in ("f32", "f64"):
            return self._float_op("fma", mods, t, ops)
        if "cc" in mods:
            return self._mad_carry(mods, t, ops, False)
        bits = _type_bits(t)
        a, b, c = self._int(ops[1], t), self._int(ops[2], t), self._int(ops[3], t)
        if "wide" in mods:
            wide = t[0] + str(2 * bits)
            self.write(ops[0], a * b + self._int(ops[3], wide), wide)
        elif "hi" in mods:
            self.write(ops[0], ((a * b) >> bits) + c, t)
        else:
            self.write(ops[0], a * b + c, t)

    def op_div(self, mods, t, ops):
        if t in ("f32", "f64"):
            return self._float_op("div", mods, t, ops)
        a, b = self._int(ops[1], t), self._int(ops[2], t)
        if b == 0:
            raise ReplayError("integer division by zero")
        q = abs(a) // abs(b)
        self.write(ops[0], q if (a < 0) == (b < 0) else -q, t)

    def op_rem(self, mods, t, ops):
        a, b = self._int(ops[1], t), self._int(ops[2], t)
        if b == 0:
            raise ReplayError("integer remainder by zero")
        r = abs(a) % abs(b)
        self.write(ops[0], -r if a < 0 else r, t)

    def op_and(self, mods, t, ops):
        if t == "pred":
            return self.write(ops[0], bool(self.value(ops[1], t)) and bool(self.value(ops[2], t)), t)
        self._binary_int(ops, t, lambda a, b: a & b)

    def op_or(self, mods, t, ops):
        if t == "pred":
            return self.write(ops[0], bool(self.value(ops[1], t)) or bool(self.value(ops[2], t)), t)
        self._binary_int(ops, t, lambda a, b: a | b)

    def op_xor(self, mods, t, ops):
        if t == "pred":
            return self.write(ops[0], bool(self.value(ops[1], t)) != bool(self.value(ops[2], t)), t)
        self._binary_int(ops, t, lambda a, b: a ^ b)

    def op_not(self, mods, t, ops):
        if t == "pred":
            return self.write(ops[0], not self.value(ops[1], t), t)
        self.write(ops[0], ~self.value(ops[1], t), t)

    def op_shl(self, mods, t, ops):
        bits, s = _type_bits(t), self.value(ops[2], "u32")
        self.write(ops[0], 0 if s >= bits else self.value(ops[1], t) << s, t)

    def op_shr(self, mods, t, ops):
        bits, s = _type_bits(t), self.value(ops[2], "u32")
        a = self._int(ops[1], t)
        self.write(ops[0], (a >> min(s, bits)) if t.startswith("s") else (0 if s >= bits else a >> s), t)

    def op_clz(self, mods, t, ops):
        bits = _type_bits(t)
        self.write(ops[0], bits - self.value(ops[1], t).bit_length(), "u32")

    def op_popc(self, mods, t, ops):
        self.write(ops[0], bin(self.value(ops[1], t)).count("1"), "u32")

    def op_brev(self, mods, t, ops):
        bits = _type_bits(t)
        self.write(ops[0], int(format(self.value(ops[1], t), "0%db" % bits)[::-1], 2), t)

    def op_bmsk(self, mods, t, ops):
        """Bits [a, a + b) set, stopping at bit 31: .clamp takes a and b up
        to 32, .wrap modulo 32."""
        a, b = self.value(ops[1], "u32"), self.value(ops[2], "u32")
        start, width = (a & 31, b & 31) if "wrap" in mods else (min(a, 32), min(b, 32))
        self.write(ops[0], ((1 << min(start + width, 32)) - 1) & ~((1 << start) - 1), "b32")

    def op_bfe(self, mods, t, ops):
        bits = _type_bits(t)
        a, pos, length = self.value(ops[1], t), self.value(ops[2], "u32") & 0xFF, self.value(ops[3], "u32") & 0xFF
        field = (a >> pos) & ((1 << length) - 1) if pos < bits else 0
        if t.startswith("s") and length > 0:
            sign_bit = a >> min(pos + length - 1, bits - 1) & 1
            if sign_bit:
                field |= ((1 << bits) - 1) & ~((1 << length) - 1)
        self.write(ops[0], field, t)

    def op_bfi(self, mods, t, ops):
        bits = _type_bits(t)
        a, b = self.value(ops[1], t), self.value(ops[2], t)
        pos, length = self.value(ops[3], "u32") & 0xFF, self.value(ops[4], "u32") & 0xFF
        field = ((1 << length) - 1) << pos
        self.write(ops[0], (b & ~field | (a << pos) & field) & ((1 << bits) - 1), t)

    def op_bfind(self, mods, t, ops):
        """The most significant bit that is not a sign bit; .shiftamt gives
        the left shift that makes it the top bit; none: 0xffffffff."""
        bits = _type_bits(t)
        a = self.value(ops[1], t)
        if t.startswith("s") and a >> (bits - 1):
            a = ~a & ((1 << bits) - 1)
        if a == 0:
            return self.write(ops[0], 0xFFFFFFFF, "u32")
        position = a.bit_length() - 1
        self.write(ops[0], bits - 1 - position if "shiftamt" in mods else position, "u32")

    def op_fns(self, mods, t, ops):
        """The offset-th set bit of the mask from bit base: upward for a
        positive offset, downward for a negative one; offset 0 asks whether
        the base bit is set. None: 0xffffffff."""
        mask, base, offset = self.value(ops[1], "b32"), self.value(ops[2], "u32"), self._int(ops[3], "s32")
        found = 0xFFFFFFFF
        if offset == 0:
            if base < 32 and mask >> base & 1:
                found = base
        else:
            step, count, position = (1 if offset > 0 else -1), abs(offset) - 1, base
            while 0 <= position < 32:
                if mask >> position & 1:
                    if count == 0:
                        found = position
                        break
                    count -= 1
                position += step
        self.write(ops[0], found, "b32")

    def op_sad(self, mods, t, ops):
        bits = _type_bits(t)
        x, y, c = (self.value(o, t) for o in ops[1:4])
        if t.startswith("s"):
            x, y = _signed(x, bits), _signed(y, bits)
        self.write(ops[0], (c + abs(x - y)) & ((1 << bits) - 1), t)

    def _dot(self, mods, ops, a_width, b_first):
        """c + the products of a's lanes (a_width bits) with b's bytes from b_first on."""
        a_signed, b_signed = mods[-2].startswith("s"), mods[-1].startswith("s")
        a, b, c = (self.value(o, "b32") for o in ops[1:4])
        total = c
        for i in range(32 // a_width):
            x = (a >> (a_width * i)) & ((1 << a_width) - 1)
            y = (b >> (8 * (b_first + i))) & 0xFF
            total += (_signed(x, a_width) if a_signed else x) * (_signed(y, 8) if b_signed else y)
        self.write(ops[0], total & 0xFFFFFFFF, "b32")

    def op_dp4a(self, mods, t, ops):
        self._dot(mods, ops, 8, 0)

    def op_dp2a(self, mods, t, ops):
        self._dot(mods, ops, 16, 2 if "hi" in mods else 0)

    def op_prmt(self, mods, t, ops):
        mode = [m for m in mods if m in ("f4e", "b4e", "rc8", "ecl", "ecr", "rc16")]
        source = self.value(ops[1], "b32") | (self.value(ops[2], "b32") << 32)
        selectors = self.value(ops[3], "b32")
        s = selectors & 3  # all the modes read
        r = 0
        for i in range(4):
            sel = (selectors >> (4 * i)) & 0xF
            # Byte i of the result: the source byte the mode's table names.
            index = {"f4e": (s + i) & 7, "b4e": (s - i) & 7, "rc8": s, "ecl": max(i, s), "ecr": min(i, s),
                     "rc16": 2 * (s & 1) + (i & 1)}[mode[0]] if mode else sel & 7
            byte = (source >> (8 * index)) & 0xFF
            if not mode and sel & 8:  # the byte's sign, replicated
                byte = 0xFF if byte & 0x80 else 0
            r |= byte << (8 * i)
        self.write(ops[0], r, "b32")

    def op_mul24(self, mods, t, ops):
        self._product24(mods, t, ops, None)

    def op_mad24(self, mods, t, ops):
        self._product24(mods, t, ops, self.value(ops[3], "b32"))

    def _product24(self, mods, t, ops, addend):
        """The 48-bit product of the operands' low 24 bits (sign-extended for
        s32): its low 32 bits with .lo, bits 16 to 47 with .hi; then plus the
        addend, wrapping."""
        if "sat" in mods:
            raise ReplayError("mad24.hi.sat is not supported")
        a, b = (self.value(o, "b32") & 0xFFFFFF for o in ops[1:3])
        if t == "s32":
            a, b = _signed(a, 24), _signed(b, 24)
        p = a * b
        r = (p >> 16) if "hi" in mods else p
        if addend is not None:
            r += addend
        self.write(ops[0], r & 0xFFFFFFFF, "b32")

    def op_lop3(self, mods, t, ops):
        a, b, c = (self.value(o, t) for o in ops[1:4])
        lut = self.value(ops[4], "b32") & 0xFF
        full = (1 << _type_bits(t)) - 1
        r = 0
        for index in range(8):  # the input bits (a, b, c) = index's bits 2, 1, 0
            if lut >> index & 1:
                r |= (a if index & 4 else ~a) & (b if index & 2 else ~b) & (c if index & 1 else ~c) & full
        self.write(ops[0], r, t)

    def op_shf(self, mods, t, ops):
        a, b, n = self.value(ops[1], "b32"), self.value(ops[2], "b32"), self.value(ops[3], "u32")
        n = min(n, 32) if "clamp" in mods else n & 31
        pair = (b << 32) | a
        self.write(ops[0], (pair >> n) & 0xFFFFFFFF if "r" in mods else ((pair << n) >> 32) & 0xFFFFFFFF, "b32")

    def _video_absdiff(self, mods, ops, lanes):
        """vabsdiff2/4 with the whole mask and no selectors: each lane's |a - b|,
        replacing c's lanes, or with .add summed into c."""
        if any("." in o for o in ops) or "sat" in mods:
            raise ReplayError(f"vabsdiff{lanes} with selectors, masks or .sat is not supported")
        width = 32 // lanes
        signed = mods[1].startswith("s")  # the type of a
        a, b, c = (self.value(o, "b32") for o in ops[1:4])
        results = []
        for i in range(lanes):
            x = (a >> (width * i)) & ((1 << width) - 1)
            y = (b >> (width * i)) & ((1 << width) - 1)
            if signed:
                x, y = _signed(x, width), _signed(y, width)
            results.append(abs(x - y))
        if "add" in mods:
            r = (c + sum(results)) & 0xFFFFFFFF
        else:
            r = 0
            for i, v in enumerate(results):
                r |= (v & ((1 << width) - 1)) << (width * i)
        self.write(ops[0], r, "b32")

    def op_vabsdiff4(self, mods, t, ops):
        self._video_absdiff(mods, ops, 4)

    def op_vabsdiff2(self, mods, t, ops):
        self._video_absdiff(mods, ops, 2)

    def op_neg(self, mods, t, ops):
        if t in ("f16x2", "bf16x2"):
            return self.write(ops[0], self.value(ops[1], "b32") ^ 0x80008000, "b32")
        if t in _FLOAT_TYPES:
            f = _format(t)
            a = self._ftz_in(self.value(ops[1], t), f, mods)
            return self.write(ops[0], a ^ f.sign, t)
        self.write(ops[0], -self._int(ops[1], t), t)

    def op_abs(self, mods, t, ops):
        if t in ("f16x2", "bf16x2"):
            return self.write(ops[0], self.value(ops[1], "b32") & 0x7FFF7FFF, "b32")
        if t in _FLOAT_TYPES:
            f = _format(t)
            a = self._ftz_in(self.value(ops[1], t), f, mods)
            return self.write(ops[0], a & ~f.sign & f.mask, t)
        self.write(ops[0], abs(self._int(ops[1], t)), t)

    def op_min(self, mods, t, ops):
        if t in _FLOAT_TYPES or t in _PACKED:
            return self._float_minmax(mods, t, ops, min)
        self._binary_int(ops, t, min)

    def op_max(self, mods, t, ops):
        if t in _FLOAT_TYPES or t in _PACKED:
            return self._float_minmax(mods, t, ops, max)
        self._binary_int(ops, t, max)

    def op_copysign(self, mods, t, ops):
        f = _format(t)
        sign_of, magnitude = self.value(ops[1], t), self.value(ops[2], t)
        self.write(ops[0], (magnitude & ~f.sign & f.mask) | (sign_of & f.sign), t)

    # predicates
    def op_setp(self, mods, t, ops):
        cmp = mods[0]
        combine = None
        if len(mods) > 2 and mods[1] in ("and", "or", "xor"):
            # setp.CmpOp.BoolOp: both destinations combined with the predicate c.
            c = _predicate(self, ops[3].strip())
            combine = {"and": lambda x: x and c, "or": lambda x: x or c, "xor": lambda x: x != c}[mods[1]]
        elif len(mods) > 2 and mods[1] != "ftz":
            raise ReplayError(f"setp modifier .{mods[1]} is not supported")
        if t == "f16x2":  # the low lane's comparison, then the high lane's
            dest = ops[0].split("|")
            for lane, d in enumerate(dest[:2]):
                self.write(d.strip(), self._float_compare(cmp, mods, "f16", self._lane(ops[1], lane), self._lane(ops[2], lane)), "pred")
            return
        if t in _FLOAT_TYPES:
            r = self._float_compare(cmp, mods, t, ops[1], ops[2])
        else:
            signed = t.startswith("s")
            a = self._int(ops[1], t) if signed else self.value(ops[1], t)
            b = self._int(ops[2], t) if signed else self.value(ops[2], t)
            table = {"eq": a == b, "ne": a != b, "lt": a < b, "le": a <= b, "gt": a > b, "ge": a >= b,
                     "lo": a < b, "ls": a <= b, "hi": a > b, "hs": a >= b}
            if cmp not in table:
                raise ReplayError(f"comparison .{cmp}")
            r = table[cmp]
        dest = ops[0].split("|")
        first, second = (combine(r), combine(not r)) if combine else (r, not r)
        self.write(dest[0], first, "pred")
        if len(dest) > 1:
            self.write(dest[1].strip(), second, "pred")

    def _lane(self, op, lane):
        """Half `lane` of a 32-bit operand, as a literal the comparison reads."""
        return "%d" % ((self.value(op, "b32") >> (16 * lane)) & 0xFFFF)

    def _float_compare(self, cmp, mods, t, a_op, b_op):
        f = _format(t)
        a_bits = self._ftz_in(self.value(a_op, t), f, mods)
        b_bits = self._ftz_in(self.value(b_op, t), f, mods)
        a, b = f.to_float(a_bits), f.to_float(b_bits)
        unordered = math.isnan(a) or math.isnan(b)
        table = {"eq": a == b, "ne": a != b and not unordered, "lt": a < b, "le": a <= b, "gt": a > b,
                 "ge": a >= b, "num": not unordered, "nan": unordered}
        if cmp in table:
            return table[cmp] and (cmp == "nan" or not unordered)
        if cmp.endswith("u") and cmp[:-1] in table:
            return unordered or table[cmp[:-1]]
        raise ReplayError(f"comparison .{cmp}")

    def op_set(self, mods, t, ops):
        """set.CmpOp[.ftz].dtype.stype d, a, b: 1.0 (a float d) or all ones
        where the comparison holds, else 0."""
        cmp, dtype, stype = mods[0], mods[-2], mods[-1]
        if stype == "f16x2" and len(mods) == 3:  # a lane's 1.0 (or 0xffff) where its comparison holds
            out = 0
            for lane in range(2):
                if self._float_compare(cmp, mods, "f16", self._lane(ops[1], lane), self._lane(ops[2], lane)):
                    out |= (0x3C00 if dtype == "f16x2" else 0xFFFF) << (16 * lane)
            return self.write(ops[0], out, "b32")
        if stype not in _FLOAT_TYPES or len(mods) > 4 or (len(mods) == 4 and mods[1] != "ftz"):
            raise ReplayError(f"set of {stype} or with a combining predicate is not supported")
        held = self._float_compare(cmp, mods, stype, ops[1], ops[2])
        one = {"f16": 0x3C00, "f32": f32_bits(1.0)}.get(dtype, (1 << _type_bits(dtype)) - 1)
        self.write(ops[0], one if held else 0, dtype)

    def op_selp(self, mods, t, ops):
        self.write(ops[0], self.value(ops[1], t) if self.value(ops[3], "pred") else self.value(ops[2], t), t)

    def op_slct(self, mods, t, ops):
        """slct.dtype.ctype d, a, b, c: a where c >= 0, else b."""
        dtype, ctype = mods[-2], mods[-1]
        if ctype == "f32":
            c = _format("f32").to_float(self._ftz_in(self.value(ops[3], "f32"), _format("f32"), mods))
            pick = c >= 0
        else:
            pick = self._int(ops[3], "s32") >= 0
        self.write(ops[0], self.value(ops[1] if pick else ops[2], dtype), dtype)

    def op_testp(self, mods, t, ops):
        f = _format(t)
        x = f.to_float(self.value(ops[1], t))
        b = self.value(ops[1], t)
        table = {"finite": math.isfinite(x), "infinite": math.isinf(x), "number": not math.isnan(x),
                 "notanumber": math.isnan(x), "normal": math.isfinite(x) and x != 0 and not f.is_subnormal(b),
                 "subnormal": f.is_subnormal(b)}
        self.write(ops[0], table[mods[0]], "pred")

    # floating point
    @staticmethod
    def _ftz_in(b, f, mods):
        if "ftz" in mods and f is not F64 and f.is_subnormal(b):
            return b & f.sign
        return b

    def _mode(self, mods, default="rn"):
        for m in mods:
            if m in ("rn", "rz", "rm", "rp"):
                return m
        return default

    def _float_op(self, op, mods, t, ops):
        f = _format(t)
        n = {"add": 2, "sub": 2, "mul": 2, "div": 2, "fma": 3}[op]
        args = [self._ftz_in(self.value(o, t), f, mods) for o in ops[1:1 + n]]
        xs = [f.to_float(b) for b in args]
        if op == "div" and ("approx" in mods or "full" in mods):
            mode = "rn"  # modelled by the correctly rounded quotient
        else:
            mode = self._mode(mods)
        r = self._exact(op, xs, f, mode, "ftz" in mods)
        if "sat" in mods:
            x = f.to_float(r)
            one = {F16: 0x3C00, BF16: 0x3F80, F32: f32_bits(1.0), F64: f64_bits(1.0)}[f]
            r = 0 if math.isnan(x) else one if x > 1 else (0 if x <= 0 else r)
        if "relu" in mods and not f.is_nan(r) and r & f.sign:  # negative results to +0, NaN kept
            r = 0
        self.write(ops[0], r, t)

    @staticmethod
    def _exact(op, xs, f, mode, ftz):
        """Bits of op(xs) rounded once in `mode`."""
        negative = lambda x: math.copysign(1.0, x) < 0
        if op == "sub":
            op, xs = "add", [xs[0], -xs[1]]
        if f is F32 and mode == "rn" and op != "fma" and math.isfinite(xs[0]) and math.isfinite(xs[1]) and (
                op != "div" or xs[1] != 0):
            # In double and then rounded to single: two roundings to nearest
            # give the one rounding's bits for +, -, * and /, since 53 >= 2 * 24 + 2.
            a, b = xs
            return _double_to_f32(a + b if op == "add" else a * b if op == "mul" else a / b, ftz)
        if op == "fma":
            a, b, c = xs
            if not all(math.isfinite(x) for x in xs):
                # A finite product cannot change an infinite or NaN addend.
                r = a * b + c if not (math.isfinite(a) and math.isfinite(b)) else c
                return _float_to_bits(r, f)
            q = Fraction(a) * Fraction(b) + Fraction(c)
            signs = (negative(a) != negative(b), negative(c))
        elif op == "add":
            a, b = xs
            if not (math.isfinite(a) and math.isfinite(b)):
                return _float_to_bits(a + b, f)
            q = Fraction(a) + Fraction(b)
            signs = (negative(a), negative(b))
        elif op == "mul":
            a, b = xs
            if not (math.isfinite(a) and math.isfinite(b)):
                return _float_to_bits(a * b, f)
            q = Fraction(a) * Fraction(b)
            signs = (negative(a) != negative(b),) * 2
        else:
            a, b = xs
            if not (math.isfinite(a) and math.isfinite(b)) or b == 0:
                if math.isnan(a) or math.isnan(b) or (a == 0 and b == 0) or (math.isinf(a) and math.isinf(b)):
                    return f.nan
                if b == 0 or math.isinf(a):
                    return f.inf | (f.sign if negative(a) != negative(b) else 0)
                return f.sign if negative(a) != negative(b) else 0  # finite over infinite
            q = Fraction(a) / Fraction(b)
            signs = (negative(a) != negative(b),) * 2
        if q == 0:
            # An exact zero keeps a sign both parts share; else it is +0 (-0 rounding down).
            return f.sign if (signs[0] and signs[1]) or (signs[0] != signs[1] and mode == "rm") else 0
        return f.round(q, mode, ftz=ftz)

    def _float_minmax(self, mods, t, ops, pick):
        if t in _PACKED:  # lane by lane
            a_word, b_word = self.value(ops[1], "b32"), self.value(ops[2], "b32")
            out = 0
            for lane in range(2):
                r = self._minmax_bits(mods, _format(t), (a_word >> (16 * lane)) & 0xFFFF,
                                      (b_word >> (16 * lane)) & 0xFFFF, pick)
                out |= r << (16 * lane)
            return self.write(ops[0], out, "b32")
        f = _format(t)
        self.write(ops[0], self._minmax_bits(mods, f, self.value(ops[1], t), self.value(ops[2], t), pick), t)

    def _minmax_bits(self, mods, f, a_bits, b_bits, pick):
        a_bits, b_bits = self._ftz_in(a_bits, f, mods), self._ftz_in(b_bits, f, mods)
        a, b = f.to_float(a_bits), f.to_float(b_bits)
        if (math.isnan(a) and math.isnan(b)) or ("NaN" in mods and (math.isnan(a) or math.isnan(b))):
            r = f.nan  # .NaN: a NaN operand gives the canonical NaN
        elif math.isnan(a):
            r = b_bits
        elif math.isnan(b):
            r = a_bits
        elif a == b == 0:
            neg = (a_bits & f.sign) and (b_bits & f.sign) if pick is max else (a_bits & f.sign) or (b_bits & f.sign)
            r = f.sign if neg else 0
        else:
            r = a_bits if pick(a, b) == a else b_bits
        return r

    def op_fma(self, mods, t, ops):
        if t in _PACKED:
            return self._packed_halves("fma", mods, t, ops, 3)
        self._float_op("fma", mods, t, ops)

    def _packed_halves(self, op, mods, t, ops, n):
        """An f16x2 or bf16x2 operation: the low and the high half each rounded once."""
        if "ftz" in mods:
            raise ReplayError("f16x2 with .ftz is not supported")
        f = _format(t)
        words = [self.value(o, "b32") for o in ops[1:1 + n]]
        out = 0
        for lane in range(2):
            xs = [f.to_float((w >> (16 * lane)) & 0xFFFF) for w in words]
            r = self._exact(op, xs, f, self._mode(mods), False)
            if "sat" in mods:  # to [0, 1], a NaN to +0
                x = f.to_float(r)
                r = 0 if math.isnan(x) or x <= 0 else (0x3C00 if f is F16 else 0x3F80) if x > 1 else r
            out |= r << (16 * lane)
        self.write(ops[0], out, "b32")

    def _unary_real(self, mods, t, ops, fn):
        f = _format(t)
        if t in _PACKED:  # each half on its own
            w = self.value(ops[1], "b32")
            lo, hi = (self._unary_bits(mods, f, (w >> (16 * lane)) & 0xFFFF, fn) for lane in range(2))
            return self.write(ops[0], lo | hi << 16, "b32")
        self.write(ops[0], self._unary_bits(mods, f, self.value(ops[1], t), fn), t)

    def _unary_bits(self, mods, f, b, fn):
        b = self._ftz_in(b, f, mods)
        x = f.to_float(b)
        try:
            r = fn(x)
        except (ValueError, ZeroDivisionError, OverflowError):
            r = math.nan
        e = self.module.approx_error
        if e and "approx" in mods and not (isinstance(r, float) and (math.isnan(r) or math.isinf(r))) and r != 0:
            # Off by e, rounded toward the exact value: within the bound.
            exact = Fraction(r)
            moved = exact * (1 + e)
            bits = f.round(moved, "rm" if moved > exact else "rp", ftz="ftz" in mods)
        elif isinstance(r, Fraction):
            bits = f.round(r, self._mode(mods), ftz="ftz" in mods)
        elif math.isnan(r):
            bits = f.nan
        else:
            bits = _float_to_bits(r, f, ftz="ftz" in mods)
        return bits

    def op_rcp(self, mods, t, ops):
        def reciprocal(x):
            if x == 0:
                return math.copysign(math.inf, x)
            if math.isinf(x):
                return math.copysign(0.0, x)
            if math.isnan(x):
                return math.nan
            return 1 / Fraction(x)
        self._unary_real(mods, t, ops, reciprocal)

    def op_sqrt(self, mods, t, ops):
        def root(x):
            if x < 0:
                return math.nan
            if x == 0 or math.isinf(x) or math.isnan(x):
                return x
            if t == "f64" and self._mode(mods) == "rn":
                return math.sqrt(x)  # correctly rounded
            return _sqrt_fraction(Fraction(x), _format(t))
        self._unary_real(mods, t, ops, root)

    def op_rsqrt(self, mods, t, ops):
        def reciprocal_root(x):
            if x < 0 or math.isnan(x):
                return math.nan
            if x == 0:
                return math.copysign(math.inf, x)
            if math.isinf(x):
                return 0.0
            return 1 / _sqrt_fraction(Fraction(x), _format(t))
        self._unary_real(mods, t, ops, reciprocal_root)

    def op_ex2(self, mods, t, ops):
        def power(x):
            try:
                return 2.0 ** x
            except OverflowError:  # past the doubles: infinite in any narrower format too
                return math.inf
        self._unary_real(mods, t, ops, power)

    def op_tanh(self, mods, t, ops):
        self._unary_real(mods, t, ops, math.tanh)

    def op_lg2(self, mods, t, ops):
        self._unary_real(mods, t, ops, lambda x: -math.inf if x == 0 else math.log2(x))

    def op_sin(self, mods, t, ops):
        self._unary_real(mods, t, ops, math.sin)

    def op_cos(self, mods, t, ops):
        self._unary_real(mods, t, ops, math.cos)

    def op_cvt(self, mods, t, ops):
        dst, src = mods[-2], mods[-1]
        if dst in ("f16x2", "bf16x2", "e4m3x2", "e5m2x2") and src == "f32":
            # A pair from two f32, the first to the high half, to nearest.
            def part(op):
                x = bits_f32(self.value(op, "f32"))
                if "relu" in mods and math.copysign(1.0, x) < 0 and not math.isnan(x):  # -0 too
                    x = 0.0
                if dst in ("e4m3x2", "e5m2x2"):
                    return _fp8_bits(x, dst == "e4m3x2")
                return _float_to_bits(x, F16 if dst == "f16x2" else BF16)
            width = 8 if dst in ("e4m3x2", "e5m2x2") else 16
            return self.write(ops[0], part(ops[1]) << width | part(ops[2]), "b16" if width == 8 else "b32")
        if dst == "f16x2" and src in ("e4m3x2", "e5m2x2"):
            pair = self.value(ops[1], "b16")
            halves = [_float_to_bits(_fp8_value((pair >> (8 * i)) & 0xFF, src == "e4m3x2"), F16) for i in range(2)]
            if "relu" in mods:
                halves = [0 if h & 0x8000 and (h & 0x7FFF) <= 0x7C00 else h for h in halves]
            return self.write(ops[0], halves[1] << 16 | halves[0], "b32")
        if dst == "tf32":
            # To nearest, ties away from zero, keeping 10 fraction bits in a
            # 32-bit register; infinities and NaN pass unchanged.
            if src != "f32" or "rna" not in mods:
                raise ReplayError(f"cvt.{'.'.join(mods)} is not supported")
            x = self.value(ops[1], "f32")
            r = x if (x & 0x7F800000) == 0x7F800000 else (x + 0x1000) & 0xFFFFE000
            return self.write(ops[0], r, "b32")
        mode = next((m for m in mods if m in ("rn", "rz", "rm", "rp", "rni", "rzi", "rmi", "rpi")), None)
        v = self.value(ops[1], src)
        if src in _FLOAT_TYPES:
            fs = _format(src)
            v = self._ftz_in(v, fs, mods)
            x = fs.to_float(v)
            if dst in _FLOAT_TYPES:
                fd = _format(dst)
                if mode in ("rni", "rzi", "rmi", "rpi"):
                    if math.isnan(x) or math.isinf(x):
                        r = fd.nan if math.isnan(x) else v
                    else:
                        i = _round_integer(Fraction(x), mode[:2])
                        r = fd.sign if i == 0 and math.copysign(1, x) < 0 else fd.round(Fraction(i), "rn")
                elif math.isnan(x):
                    r = fd.nan
                elif math.isinf(x) or x == 0:
                    r = _float_to_bits(x, fd)
                else:
                    r = fd.round(Fraction(x), mode or "rn", ftz="ftz" in mods)
                if "sat" in mods:  # a float result clamped to [0, 1], NaN to +0
                    y = fd.to_float(r)
                    r = 0 if math.isnan(y) or y <= 0 else fd.round(Fraction(1), "rn") if y >= 1 else r
                return self.write(ops[0], r, dst)
            bits = _type_bits(dst)
            lo, hi = ((-(1 << (bits - 1)), (1 << (bits - 1)) - 1) if dst.startswith("s") else (0, (1 << bits) - 1))
            if math.isnan(x):
                i = 0
            elif math.isinf(x):
                i = hi if x > 0 else lo
            else:
                i = min(max(_round_integer(Fraction(x), (mode or "rzi")[:2]), lo), hi)
            return self.write(ops[0], i, dst)
        # from an integer
        a = _signed(v, _type_bits(src)) if src.startswith("s") else v & ((1 << _type_bits(src)) - 1)
        if dst in _FLOAT_TYPES:
            return self.write(ops[0], _format(dst).round(Fraction(a), mode or "rn"), dst)
        if "sat" in mods:  # clamped to the destination's range
            bits = _type_bits(dst)
            lo, hi = ((-(1 << (bits - 1)), (1 << (bits - 1)) - 1) if dst.startswith("s") else (0, (1 << bits) - 1))
            a = min(max(a, lo), hi)
        self.write(ops[0], a, dst)


def _saturated(x, t, mods):
    """x clamped to t's range with .sat (which only s32 takes), else as it is."""
    if "sat" not in mods:
        return x
    bits = _type_bits(t)
    return min(max(x, -(1 << (bits - 1))), (1 << (bits - 1)) - 1)


def _double_to_f32(x, ftz):
    """The single-precision bits of x rounded to nearest, subnormal results
    flushed to zero with ftz."""
    try:
        b = f32_bits(x)
    except OverflowError:  # rounds to infinity
        return F32.inf | (F32.sign if x < 0 else 0)
    return b & F32.sign if ftz and F32.is_subnormal(b) else b


def _float_to_bits(x, f, ftz=False):
    if math.isnan(x):
        return f.nan
    if math.isinf(x):
        return f.inf | (f.sign if x < 0 else 0)
    if x == 0:
        return f.sign if math.copysign(1, x) < 0 else 0
    return f.round(Fraction(x), "rn", ftz=ftz)


def _round_integer(q: Fraction, mode):
    floor = q.numerator // q.denominator
    if mode == "rz":
        return floor if q >= 0 else -((-q.numerator) // q.denominator)
    if mode == "rm":
        return floor
    if mode == "rp":
        return floor if q == floor else floor + 1
    rem = q - floor  # nearest, ties to even
    if rem > Fraction(1, 2) or (rem == Fraction(1, 2) and floor & 1):
        return floor + 1
    return floor


def _sqrt_fraction(q: Fraction, f) -> Fraction:
    """sqrt(q) to twice the format's precision plus a sticky bit, enough for one correct rounding.

    The scale follows q's magnitude, so tiny and huge arguments keep every bit."""
    e = q.numerator.bit_length() - q.denominator.bit_length()  # log2(q), within one
    scale = 2 * f.p + 8 - e // 2  # sqrt(q) * 2^scale then has about 2p + 8 bits
    scaled = q * Fraction(4) ** scale
    r = math.isqrt(scaled.numerator // scaled.denominator)
    value = Fraction(r) / Fraction(2) ** scale
    return value if Fraction(r * r) == scaled else value + Fraction(1) / Fraction(2) ** (scale + 2)
