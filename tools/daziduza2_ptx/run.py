"""Runs a program on the cpu backend with its launches recorded, then replays
every launch from nvcc's PTX of its sources and compares the bytes.

    python3 -m daziduza2_ptx.run --ptx a.ptx [--ptx b.ptx ...] [--preempt]
        [--launches n] [--differs kernel:buffer k ...] -- program [args ...]

It passes when every launch agrees, but a launch of a kernel whose name
contains `kernel` may differ in buffer k alone, or in the buffers so named
for it (output that is the machine's own, such as clock ticks or the order
of atomic slots), and, given
--launches, when the program recorded that many launches. It exits with the
program's status if the program fails, with 77 (a skipped test) if the
program does, and with 1 if the replay disagrees. Launches of a kernel that
the cpu backend cannot name (a <<<...>>> it calls by name only) are not
recorded, so --launches is how a test says that none went unchecked.
"""

from __future__ import annotations

import argparse
import io
import json
import os
import re
import subprocess
import sys
import tempfile

from .check import check_launches
from .replay import Module

__all__ = ["main"]


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m daziduza2_ptx.run", description=__doc__.split("\n\n")[0])
    parser.add_argument("--ptx", action="append", required=True, help="nvcc's PTX of one of the program's sources")
    parser.add_argument("--preempt", action="store_true", help="run each block's threads by turns")
    parser.add_argument("--launches", type=int, help="how many launches the program must record")
    parser.add_argument("--differs", action="append", default=[], metavar="KERNEL:BUFFER",
                        help="a launch of KERNEL may differ in BUFFER (\"buffer 3\"); given for several buffers, in those alone")
    parser.add_argument("program", nargs=argparse.REMAINDER, help="-- the program and its arguments")
    options = parser.parse_args(argv)
    program = options.program[1:] if options.program[:1] == ["--"] else options.program
    if not program:
        parser.error("no program to run")
    allowed = [tuple(d.split(":", 1)) for d in options.differs]
    modules = []
    for path in options.ptx:
        with open(path) as f:
            modules.append(Module(f.read()))
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "launches.jsonl")
        status = subprocess.run(program, env=dict(os.environ, DAZIDUZA2_CPU_RECORD=path)).returncode
        if status != 0:
            print(f"{program[0]} exited with {status}")
            return status
        records = []
        if os.path.exists(path):
            with open(path) as f:
                records = [json.loads(line) for line in f if line.strip()]
    report = io.StringIO()
    agree, differ, skipped = check_launches(modules, records, preempt=options.preempt, out=report)
    problems, as_allowed = [], 0
    for line in report.getvalue().splitlines():
        m = re.match(r"launch \d+ \((\S+)\): (.*)$", line)
        parts = [p.split(":")[0] for p in m.group(2).split("; ")] if m else None
        # Allowed when each buffer that differs is one allowed for the kernel.
        if m and all(any(name in m.group(1) and part == buffer for name, buffer in allowed) for part in parts):
            as_allowed += 1
        else:
            problems.append(line)
    if options.launches is not None and len(records) != options.launches:
        problems.append(f"{len(records)} launches recorded, not {options.launches}")
    if skipped:
        problems.append(f"{skipped} launches skipped (failed, or too large to record)")
    for p in problems:
        print(p)
    print(f"{agree} launches agree with nvcc's code, {differ} differ ({as_allowed} as allowed), {skipped} skipped")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
