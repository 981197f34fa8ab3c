#!/usr/bin/env python3
"""Replays the pinned device functions and the generators from nvcc's PTX and
compares every stored bit with the host's prediction (replay_cases)."""

import argparse
import multiprocessing
import os
import struct
import subprocess
import sys
import time
from fractions import Fraction

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from daziduza2_ptx.replay import F16, F32, F64, Memory, Module, ReplayError  # noqa: E402

WIDTH = {"f16": 2, "bf16": 2, "f32": 4, "f64": 8, "b8": 1, "b16": 2, "b32": 4, "b64": 8}


class _Bfloat16:
    """What the comparison needs of bfloat16: its NaNs."""

    @staticmethod
    def is_nan(b):
        return (b & 0x7F80) == 0x7F80 and (b & 0x7F) != 0
_module = None


def _init(ptx_path, approx_error=None):
    global _module
    with open(ptx_path) as f:
        _module = Module(f.read())
    _module.approx_error = None if approx_error is None else Fraction(approx_error)


_LAUNCH_KEYS = ("grid", "block", "shared", "cooperative", "preempt")


def parse_case(text):
    """kernel tolerance [@%tid.x=5,%ntid.x=32,...] type:before:after ...

    With @grid=XxYxZ,block=XxYxZ,shared=N[,cooperative=1][,preempt=1] the
    whole launch is replayed (preempt: its threads a few instructions at a
    turn, for kernels whose threads spin on each other).
    A token =type:value is an argument passed by value; an after of * is not
    compared, nor is an element ? of it."""
    kernel, tolerance, *buffers = text.split()
    special, launch = {}, {}
    if buffers and buffers[0].startswith("@"):
        for item in buffers.pop(0)[1:].split(","):
            name, value = item.split("=")
            if name in _LAUNCH_KEYS:
                launch[name] = tuple(int(v) for v in value.split("x"))
            else:
                special[name] = int(value)
    parsed = []
    for b in buffers:
        if b.startswith("="):
            kind, value = b[1:].split(":")
            parsed.append(("value", kind, int(value, 16)))
            continue
        kind, before, after = b.split(":")
        parsed.append((kind, [int(v, 16) for v in before.split(",")],
                       None if after == "*" else [None if v == "?" else int(v, 16) for v in after.split(",")]))
    return kernel, tolerance, special, launch, parsed


def matches(kind, got, want, tolerance):
    if want is None:
        return True  # not promised
    fmt = {"f16": F16, "bf16": _Bfloat16, "f32": F32, "f64": F64}.get(kind)
    if fmt is not None and fmt.is_nan(got) and fmt.is_nan(want):
        return True  # NaN payloads are not promised
    if got == want:
        return True
    if fmt is None or fmt is _Bfloat16 or not tolerance.startswith("ulps="):
        return False
    ordered = lambda b: (b & ~fmt.sign) if not (b & fmt.sign) else -(b & ~fmt.sign)
    return abs(ordered(got) - ordered(want)) <= int(tolerance[5:])


def run_case(text):
    kernel, tolerance, special, launch, buffers = parse_case(text)
    memory = Memory()
    args = []
    for kind, before, value in buffers:
        if kind == "value":
            args.append(value)
            continue
        w = WIDTH[kind]
        args.append(memory.alloc(b"".join(v.to_bytes(w, "little") for v in before)))
    try:
        if launch:
            _module.run_grid(kernel, args, memory, grid=launch.get("grid", (1,)), block=launch.get("block", (1,)),
                             dynamic_shared=launch.get("shared", (0,))[0],
                             cooperative=bool(launch.get("cooperative", (0,))[0]),
                             preempt=bool(launch.get("preempt", (0,))[0]))
        else:
            _module.run(kernel, args, memory, special=special)
    except ReplayError as e:
        return f"{_short(text)}\n    replay stopped: {e}"
    for (kind, before, want), address in zip(buffers, args):
        if kind == "value" or want is None:
            continue
        w = WIDTH[kind]
        got = [int.from_bytes(memory.read(address + i * w, w), "little") for i in range(len(want))]
        wrong = [i for i, (g, v) in enumerate(zip(got, want)) if not matches(kind, g, v, tolerance)]
        if wrong:
            shown = ", ".join(f"[{i}] {got[i]:x} not {want[i]:x}" for i in wrong[:8])
            return f"{_short(text)}\n    {len(wrong)} of {len(want)} {kind} words differ: {shown}"
    return None


def _short(text):
    return text if len(text) < 400 else text[:400] + " ..."


def replayed_value(kernel, kind, inputs, outputs):
    """The stored outputs of one replay, for the stated values."""
    memory = Memory()
    w = WIDTH[kind]
    args = [memory.alloc(b"".join(v.to_bytes(w, "little") for v in inputs)), memory.alloc(bytes(w * outputs))]
    _module.run(kernel, args, memory)
    return [int.from_bytes(memory.read(args[1] + i * w, w), "little") for i in range(outputs)]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--ptx", required=True)
    parser.add_argument("--cases-program", required=True)
    parser.add_argument("--random", type=int, default=1000, help="random cases per kernel family")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--only", help="replay only this kernel's cases")
    parser.add_argument("--approx-error", help="the approximate instructions' relative error, as a decimal")
    args = parser.parse_args()

    start = time.time()
    cases = subprocess.run([args.cases_program, str(args.random)], check=True, capture_output=True,
                           text=True).stdout.splitlines()
    if args.only:
        cases = [c for c in cases if c.split()[0] == args.only]
        if not cases:
            print(f"no cases of {args.only}")
            return 1
    _init(args.ptx, args.approx_error)
    failures = []
    # The values the formulas state for the device.
    if not args.only and "replay_fhash3d_su" in _module.functions:
        h = struct.unpack("<f", struct.pack("<I", replayed_value("replay_fhash3d_su", "f32", [0, 0, 0], 1)[0]))[0]
        if round(h, 4) != 0.9528:
            failures.append(f"fhash3d_su(0, 0, 0) replays to {h}, not 0.9528")
        h4 = struct.unpack("<f", struct.pack("<I", replayed_value("replay_fhash4d_su", "f32", [0, 0, 0, 0], 1)[0]))[0]
        if round(h4, 4) != 0.7786:
            failures.append(f"fhash4d_su(0, 0, 0, 0) replays to {h4}, not 0.7786")
        q = replayed_value("replay_quotient128", "f64",
                           [struct.unpack("<Q", struct.pack("<d", v))[0] for v in (0.1, 0.2, 0.3, 0.7)], 2)
        if q[1] != 0xBF91A7B9611A7B94:
            failures.append(f"(0.1, 0.2)/(0.3, 0.7) replays to imaginary bits {q[1]:#x}, not 0xbf91a7b9611a7b94")

    with multiprocessing.Pool(args.jobs, initializer=_init, initargs=(args.ptx, args.approx_error)) as pool:
        for result in pool.imap_unordered(run_case, cases, chunksize=64):
            if result is not None:
                failures.append(result)
    kernels = sorted({c.split()[0] for c in cases})
    print(f"replayed {len(cases)} cases of {len(kernels)} kernels in {time.time() - start:.1f} s")
    failures.sort()  # the same order whichever worker finished first
    for f in failures[:20]:
        print("MISMATCH", f)
    if failures:
        print(f"{len(failures)} of {len(cases)} cases differ from the host's prediction")
        return 1
    if args.only:
        print(f"every replayed bit equals the host's prediction, with approximations off by {args.approx_error or 0}")
        return 0
    if "replay_fhash3d_su" in _module.functions:
        print("every replayed bit equals the host's prediction; fhash3d_su(0, 0, 0) replays to 0.9528")
    else:
        print("every replayed byte equals the one the cpu backend wrote")
    return 0


if __name__ == "__main__":
    sys.exit(main())
