"""A CUDA program of tests/cuda_sources, run on the cpu backend with its
launches recorded (DAZIDUZA2_CPU_RECORD), replays from nvcc's code for its
source with the same bytes: every launch agrees, but for what a launch is
allowed to leave differently (a clock's ticks, say), and no launch goes
unrecorded or unreplayed.

    test_recorded_programs.py --tools dir --program p --ptx p.ptx --launches n
        [--differs "kernel:buffer k" ...]
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tools", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--ptx", required=True)
    parser.add_argument("--launches", type=int, required=True, help="how many launches the program records")
    parser.add_argument("--differs", action="append", default=[],
                        help="kernel:buffer k, a launch of the kernel whose buffer k alone may differ")
    options = parser.parse_args()
    allowed = [tuple(d.split(":", 1)) for d in options.differs]
    problems = []
    with tempfile.TemporaryDirectory() as work:
        records = os.path.join(work, "launches.jsonl")
        subprocess.run([options.program], check=True, stdout=subprocess.DEVNULL,
                       env=dict(os.environ, DAZIDUZA2_CPU_RECORD=records))
        with open(records) as f:
            recorded = sum(1 for line in f if line.strip())
        if recorded != options.launches:
            problems.append(f"{recorded} launches recorded, not {options.launches}")
        result = subprocess.run([sys.executable, "-m", "daziduza2_ptx.check", options.ptx, records],
                                capture_output=True, text=True, env=dict(os.environ, PYTHONPATH=options.tools))
        differing = 0
        for line in result.stdout.splitlines():
            m = re.match(r"launch \d+ \((\S+)\): (.*)$", line)
            if not m:
                continue
            differing += 1
            kernel, what = m.groups()
            parts = [p.split(":")[0] for p in what.split("; ")]
            if not any(name in kernel and parts == [buffer] for name, buffer in allowed):
                problems.append(line)
        expected = f"{recorded - differing} launches agree with nvcc's code, {differing} differ, 0 skipped"
        if expected not in result.stdout:
            problems.append("the check says:\n" + result.stdout + result.stderr)
    for p in problems:
        print(p)
    print(os.path.basename(options.program), "replays alike" if not problems else f"{len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
