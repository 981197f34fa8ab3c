"""Launches recorded by the cpu backend (DAZIDUZA2_CPU_RECORD) replay from
nvcc's code with the same bytes (a kernel in an anonymous namespace too),
and a record changed by one byte does not.

A .cu program's kernel<<<...>>>(args) launches are recorded too, where the
backend can name the kernel, and replay alike from nvcc's code for the file.

    test_recorded_launches.py --ptx kernels.ptx --program record_launches --tools dir
        --chevron-ptx chevron.ptx --chevron-program chevron_launches
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile


def check(tools, ptx, records):
    env = dict(os.environ, PYTHONPATH=tools)
    return subprocess.run([sys.executable, "-m", "daziduza2_ptx.check", "--preempt", ptx, records],
                          capture_output=True, text=True, env=env)


def record(program, path):
    output = subprocess.run([program], check=True, capture_output=True, text=True,
                            env=dict(os.environ, DAZIDUZA2_CPU_RECORD=path)).stdout
    with open(path) as f:
        return output, [json.loads(line) for line in f]


def check_chevron_launches(options, work):
    """The launches whose kernel the backend names are written, with their
    arguments converted to the kernel's parameters, and replay alike."""
    problems = []
    records = os.path.join(work, "chevron.jsonl")
    output, lines = record(options.chevron_program, records)
    counts = dict(item.split(": ") for item in output.strip().split(", "))
    if len(lines) != int(counts["named"]) or int(counts["launches"]) <= len(lines):
        problems.append(f"<<<...>>> launches: {len(lines)} recorded of {output.strip()}")
    if not lines or lines[0]["params"][3] != {"bytes": (1000).to_bytes(8, "little").hex()}:
        problems.append(f"axpy's count is not a size_t of 1000: {lines[0]['params'] if lines else None}")
        return problems
    result = check(options.tools, options.chevron_ptx, records)
    if result.returncode != 0 or f"{len(lines)} launches agree" not in result.stdout:
        problems.append("the <<<...>>> launches do not replay alike:\n" + result.stdout + result.stderr)
    # The first launch changed in one byte of y: the check finds axpy's code.
    after = lines[0]["buffers"][1]["after"]
    lines[0]["buffers"][1]["after"] = ("0" if after[0] != "0" else "1") + after[1:]
    doctored = os.path.join(work, "chevron_doctored.jsonl")
    with open(doctored, "w") as f:
        f.writelines(json.dumps(line) + "\n" for line in lines)
    result = check(options.tools, options.chevron_ptx, doctored)
    if result.returncode != 1 or "launch 1 (_Z4axpyfPKfPfm)" not in result.stdout:
        problems.append("a changed byte of axpy's result is not reported:\n" + result.stdout + result.stderr)
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ptx", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--tools", required=True)
    parser.add_argument("--chevron-ptx", required=True)
    parser.add_argument("--chevron-program", required=True)
    options = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        records = os.path.join(work, "launches.jsonl")
        subprocess.run([options.program], check=True, env=dict(os.environ, DAZIDUZA2_CPU_RECORD=records))
        with open(records) as f:
            lines = [json.loads(line) for line in f]
        problems = []
        if len(lines) != 4:
            problems.append(f"{len(lines)} launches recorded, not 4")
        barrier = lines[2]["params"] if len(lines) > 2 else []
        if barrier[1:] != [{"buffer": 1, "offset": 0}, {"buffer": 1, "offset": 4 * 2 * 96}]:
            problems.append(f"the barrier launch's pointers into one allocation: {barrier}")
        result = check(options.tools, options.ptx, records)
        if result.returncode != 0 or "4 launches agree" not in result.stdout:
            problems.append("the recorded launches do not replay alike:\n" + result.stdout + result.stderr)
        # One byte of the transpose's result changed: that launch alone differs.
        after = lines[1]["buffers"][1]["after"]
        lines[1]["buffers"][1]["after"] = after[:10] + ("0" if after[10] != "0" else "1") + after[11:]
        doctored = os.path.join(work, "doctored.jsonl")
        with open(doctored, "w") as f:
            f.writelines(json.dumps(line) + "\n" for line in lines)
        result = check(options.tools, options.ptx, doctored)
        if result.returncode != 1 or "launch 2 (_ZN6dztest12transpose_kf" not in result.stdout or "1 bytes differ (byte 5:" not in result.stdout:
            problems.append("a changed byte is not reported:\n" + result.stdout + result.stderr)
        problems += check_chevron_launches(options, work)
    for p in problems:
        print(p)
    print("recorded launches:", "ok" if not problems else f"{len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
