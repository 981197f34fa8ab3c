"""Launches recorded by the cpu backend (DAZIDUZA2_CPU_RECORD) replay from
nvcc's code with the same bytes (a kernel in an anonymous namespace too),
and a record changed by one byte does not.

    test_recorded_launches.py --ptx kernels.ptx --program record_launches --tools dir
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ptx", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--tools", required=True)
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
    for p in problems:
        print(p)
    print("recorded launches:", "ok" if not problems else f"{len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
