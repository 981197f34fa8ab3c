"""SASS audit: fails unless ptxas fused no multiply-add of its own.

The real image (the cubin nvcc built from the PTX) must hold exactly as many
FFMA/DFMA/HFMA instructions, kernel by kernel, as ptxas produces from the same
PTX with contraction off. Extra ones are multiplies and adds that the PTX
keeps apart (mul/add without a rounding modifier) and ptxas fused, so the
device result would not be the formula's. ptxas's own expansions of division
and square root appear in both images and cancel out.

    python3 -m daziduza2_ptx.audit --ptx k.ptx --cubin k.cubin --arch sm_75 \
        --ptxas ptxas --cuobjdump cuobjdump

Exit status: 0 clean, 1 fused sites found, 77 a tool is missing.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

FMA = re.compile(r"\b(FFMA|DFMA|HFMA2?)\b")


def fma_counts(cuobjdump, cubin):
    text = subprocess.run([cuobjdump, "-sass", cubin], check=True, capture_output=True, text=True).stdout
    parts = re.split(r"\n\s*Function : (\S+)\n", text)
    return {parts[i]: len(FMA.findall(parts[i + 1])) for i in range(1, len(parts), 2)}


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--ptx", required=True)
    parser.add_argument("--cubin", required=True, help="the image nvcc built from the same PTX")
    parser.add_argument("--arch", required=True, help="for example sm_75")
    parser.add_argument("--ptxas", default="ptxas")
    parser.add_argument("--cuobjdump", default="cuobjdump")
    args = parser.parse_args(argv)
    for tool in (args.ptxas, args.cuobjdump):
        if shutil.which(tool) is None:
            print(f"audit skipped: {tool} not found (pip install nvidia-cuda-cuobjdump)")
            return 77
    with tempfile.TemporaryDirectory() as scratch:
        reference = os.path.join(scratch, "no_contraction.cubin")
        subprocess.run([args.ptxas, f"-arch={args.arch}", "--fmad=false", args.ptx, "-o", reference], check=True)
        unfused = fma_counts(args.cuobjdump, reference)
    real = fma_counts(args.cuobjdump, args.cubin)
    bad = []
    for kernel in sorted(real):
        extra = real[kernel] - unfused.get(kernel, 0)
        status = "ok" if extra == 0 else f"{extra} multiply-adds fused by ptxas"
        print(f"{kernel}: {real[kernel]} fma in the image, {unfused.get(kernel, 0)} without contraction: {status}")
        if extra:
            bad.append(kernel)
    if not real:
        print("no kernels in the image")
        return 1
    if bad:
        print("FUSED by ptxas, so not the formula's rounding: " + ", ".join(bad))
        return 1
    print(f"{len(real)} kernels: ptxas fused nothing of its own")
    return 0


if __name__ == "__main__":
    sys.exit(main())
