"""Replays launches that the cpu backend recorded and compares their bytes.

Run a program on the cpu backend with DAZIDUZA2_CPU_RECORD=launches.jsonl:
each launch of a kernel function is appended as one JSON line, with its
shape, its parameters and the memory its pointer parameters reach, before
and after. Then

    python3 -m daziduza2_ptx.check kernels.ptx [more.ptx ...] launches.jsonl

runs every recorded launch from nvcc's PTX of the same source (nvcc -ptx,
for the architecture you mean) on the recorded inputs and compares every
byte it leaves with the cpu backend's. It prints one line per launch that
differs, with the first bytes that differ, and exits with 1 if any does.

Kernels are found by the symbol the record names; when the program does not
export its symbols (no -rdynamic), by its address in the module, through
nm. A kernel in an anonymous namespace, which nvcc names after its file, is
the PTX entry that differs from the host's symbol only there. --preempt runs each block's threads by turns, for kernels whose threads
spin on each other (libcu++'s barriers and pipelines). Launches that failed
on the cpu backend, or whose memory was too large to record, are skipped.
__device__ and __constant__ variables start from the bytes the record
holds for those the host gave the runtime (cudaMemcpyToSymbol and kin) and
from the PTX's initializers otherwise; those recorded are compared after the
launch too. A texture object is sampled as the cpu backend samples it,
from the texels the record holds; a surface object is read and written in
the recorded array as the cpu backend addresses it.
"""

from __future__ import annotations

import argparse
import json
import re
import subprocess
import sys

from .replay import Memory, Module, ReplayError, Surface, Texture

__all__ = ["check_launches", "main"]


def _symbols(path, cache={}):
    """Defined symbols of an ELF file by address, through nm."""
    if path not in cache:
        out = subprocess.run(["nm", "--defined-only", path], capture_output=True, text=True, check=True).stdout
        table = {}
        for line in out.splitlines():
            parts = line.split()
            if len(parts) == 3:
                table.setdefault(int(parts[0], 16), parts[2])
        cache[path] = table
    return cache[path]


def _name_at(record, named):
    """The symbol a record names, or the one at its address in its module."""
    if record.get(named):
        return record[named]
    if not record.get("file"):
        return None
    table = _symbols(record["file"])
    for address in (record["address"] - record["base"], record["address"]):  # position-independent, or not
        if address in table:
            return table[address]
    return None


def kernel_name(record):
    name = _name_at(record, "kernel")
    if name is None:
        if not record.get("file"):
            raise ReplayError("the record names neither the kernel nor its module")
        raise ReplayError(f"no symbol at {record['address']:#x} in {record['file']}")
    return name


def _without_anonymous_namespaces(name):
    """A mangled name with each anonymous namespace's source name made one
    token: the host's compiler calls them _GLOBAL__N_1, nvcc after the file."""
    out, k = [], 0
    for m in re.finditer(r"(\d+)_GLOBAL__N_", name):
        if m.start() < k:
            continue
        end = m.start(1) + len(m.group(1)) + int(m.group(1))
        out.append(name[k:m.start()] + "~")
        k = end
    return "".join(out) + name[k:]


def ptx_name(module, name, names=None):
    """The PTX entry (or, of `names`, the variable) of a host symbol: the
    same, or the one that differs only in its anonymous namespaces' names."""
    names = module.functions if names is None else names
    if name in names:
        return name
    plain = _without_anonymous_namespaces(name)
    matches = [f for f in names if _without_anonymous_namespaces(f) == plain]
    return matches[0] if len(matches) == 1 else name


def _moved(pointer, addresses):
    """The 8 bytes of a recorded address ({"buffer": i, "offset": o}) in the
    replay's copy of its buffer."""
    return (addresses[pointer["buffer"]] + pointer["offset"]).to_bytes(8, "little")


def _parameter_bytes(param, addresses):
    """A parameter's bytes, the device addresses inside it (a structure's
    pointers) moved to the replay's copies of their buffers."""
    data = bytearray.fromhex(param["bytes"])
    for p in param.get("pointers", []):
        data[p["at"]:p["at"] + 8] = _moved(p, addresses)
    return bytes(data)


def _recorded_variables(module, record):
    """The module's variables among the record's symbols: (PTX name, record)."""
    found = []
    for symbol in record.get("symbols", []):
        name = _name_at(symbol, "name")
        if name is not None:
            name = ptx_name(module, name, module.variables)
            if name in module.variables:
                found.append((name, symbol))
    return found


def _first_differences(got, want, limit=4):
    offsets = [k for k in range(len(want)) if got[k] != want[k]]
    shown = ", ".join(f"byte {k}: {got[k]:#04x} for {want[k]:#04x}" for k in offsets[:limit])
    return len(offsets), shown


def _module_of(modules, name):
    """The module (of several PTX files) that defines the kernel, and its
    PTX name there; the first module when none does (the replay then says so)."""
    for module in modules:
        entry = ptx_name(module, name)
        if entry in module.functions:
            return module, entry
    return modules[0], name


def check_launches(modules, records, preempt=False, out=sys.stdout):
    """Replays each record from the module (of `modules`, or the one module)
    that defines its kernel; returns (agreeing, differing, skipped)."""
    modules = modules if isinstance(modules, (list, tuple)) else [modules]
    agree = differ = skipped = 0
    for number, record in enumerate(records, 1):
        if record.get("skipped") or record.get("status") != "cudaSuccess":
            skipped += 1
            continue
        module, name = _module_of(modules, kernel_name(record))
        memory = Memory()
        addresses = [memory.alloc(bytes.fromhex(b["before"])) for b in record["buffers"]]
        # Addresses the buffers hold point at the replay's copies; where the
        # launch left one as it was, the copy's address is what it must hold.
        expected = [bytearray.fromhex(b["after"]) for b in record["buffers"]]
        for k, b in enumerate(record["buffers"]):
            before = bytes.fromhex(b["before"])
            for p in b.get("pointers", []):
                moved = _moved(p, addresses)
                memory.store(addresses[k] + p["at"], 8, int.from_bytes(moved, "little"))
                if expected[k][p["at"]:p["at"] + 8] == before[p["at"]:p["at"] + 8]:
                    expected[k][p["at"]:p["at"] + 8] = moved
        args = [addresses[p["buffer"]] + p["offset"] if "buffer" in p else _parameter_bytes(p, addresses)
                for p in record["params"]]
        recorded = _recorded_variables(module, record)
        textures = {}  # the texture and surface objects, by handle
        for p in record["params"]:
            for key, kind in (("texture", Texture), ("surface", Surface)):
                if key in p:
                    handle = int.from_bytes(bytes.fromhex(p["bytes"])[:8], "little")
                    textures[handle] = kind(memory, addresses[p[key]["buffer"]] + p[key]["offset"], p[key])
        try:
            variables = module.place_variables(memory, {n: bytes.fromhex(v["before"]) for n, v in recorded})
            module.run_grid(name, args, memory, grid=record["grid"], block=record["block"], dynamic_shared=record["shared"],
                            cooperative=record["cooperative"], preempt=preempt, variables=variables, textures=textures,
                            cluster=record.get("cluster"))
        except ReplayError as e:
            differ += 1
            hint = " (threads that spin on each other need --preempt)" if "budget" in str(e) and not preempt else ""
            print(f"launch {number} ({name}): the replay stopped: {e}{hint}", file=out)
            continue
        problems = []
        for k, (b, address) in enumerate(zip(record["buffers"], addresses)):
            got, want = _nan_payloads_aside(memory, address, memory.read(address, b["size"]), bytes(expected[k]))
            if got != want:
                count, shown = _first_differences(got, want)
                problems.append(f"buffer {k}: {count} bytes differ ({shown})")
        for variable, v in recorded:
            got, want = _nan_payloads_aside(memory, variables[variable], memory.read(variables[variable], v["size"]),
                                            bytes.fromhex(v["after"]))
            if got != want:
                count, shown = _first_differences(got, want)
                problems.append(f"{variable}: {count} bytes differ ({shown})")
        if problems:
            differ += 1
            print(f"launch {number} ({name}): " + "; ".join(problems), file=out)
        else:
            agree += 1
    return agree, differ, skipped


def _is_nan(word: bytes) -> bool:
    bits = int.from_bytes(word, "little")
    if len(word) == 4:
        return bits & 0x7F800000 == 0x7F800000 and bits & 0x007FFFFF != 0
    return bits & 0x7FF0000000000000 == 0x7FF0000000000000 and bits & 0x000FFFFFFFFFFFFF != 0


def _nan_payloads_aside(memory, address, got: bytes, want: bytes):
    """A float the kernel stored that is a NaN on both sides agrees whatever
    its sign and payload: a GPU's arithmetic gives the canonical NaN where the
    host's gives its own."""
    if got == want:
        return got, want
    got = bytearray(got)
    for at, size in memory.float_words:
        k = at - address
        if 0 <= k and k + size <= len(got) and _is_nan(got[k:k + size]) and _is_nan(want[k:k + size]):
            got[k:k + size] = want[k:k + size]
    return bytes(got), want


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m daziduza2_ptx.check", description=__doc__.split("\n\n")[0])
    parser.add_argument("ptx", nargs="+", help="nvcc's PTX of the kernels (a file for each .cu)")
    parser.add_argument("records", help="the file DAZIDUZA2_CPU_RECORD named")
    parser.add_argument("--preempt", action="store_true", help="run each block's threads by turns")
    options = parser.parse_args(argv)
    modules = []
    for path in options.ptx:
        with open(path) as f:
            modules.append(Module(f.read()))
    with open(options.records) as f:
        records = [json.loads(line) for line in f if line.strip()]
    agree, differ, skipped = check_launches(modules, records, preempt=options.preempt)
    print(f"{agree} launches agree with nvcc's code, {differ} differ, {skipped} skipped")
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
