"""daziduza2-ndarray: print each record of an n-d array file and plot it.

    daziduza2-ndarray test_scripts/test_dbuff_rand_dpr32.bin
    daziduza2-ndarray values.bin --dtype float64 --order F --png-dir plots

For every record it prints the shape, dtype and statistics. With matplotlib
installed it also saves a PNG next to the file (or in --png-dir): an image and
a histogram of a 2-D record, a histogram of a 1-D one.
"""
import argparse
import os
import sys

import numpy as np

from . import RecordError, read_records


def _statistics(a):
    if a.size == 0:
        return "empty"
    finite = a[np.isfinite(a)] if np.issubdtype(a.dtype, np.floating) else a
    text = f"min {a.min():.6g}  max {a.max():.6g}  mean {a.mean(dtype=np.float64):.6g}  std {a.std(dtype=np.float64):.6g}"
    if finite.size != a.size:
        text += f"  non-finite {a.size - finite.size}"
    return text


def _plot(a, title, path, plt):
    values = a.astype(np.float64, copy=False)
    if a.ndim == 2:
        step = max(1, max(a.shape) // 1000)  # an image of at most about 1000 pixels a side
        figure, (left, right) = plt.subplots(1, 2, figsize=(11, 4.5))
        image = left.imshow(values[::step, ::step], interpolation="nearest", cmap="viridis")
        figure.colorbar(image, ax=left)
        left.set_title(f"every {step}th row and column" if step > 1 else "values", fontsize=10)
        figure.suptitle(title)
        right.hist(values[np.isfinite(values)].ravel(), bins=100)
        right.set_title("histogram")
    elif a.ndim == 1:
        figure, axis = plt.subplots(figsize=(7, 4.5))
        axis.hist(values[np.isfinite(values)], bins=100)
        axis.set_title("histogram", fontsize=10)
        figure.suptitle(title)
    else:
        return False
    figure.tight_layout()
    figure.savefig(path, dpi=100)
    plt.close(figure)
    return True


def main(argv=None):
    parser = argparse.ArgumentParser(prog="daziduza2-ndarray", description=__doc__.splitlines()[0])
    parser.add_argument("file")
    parser.add_argument("--dtype", default="float32", help="element type of the records (default float32)")
    parser.add_argument("--order", default="C", choices=["C", "F"], help="which dimension is contiguous")
    parser.add_argument("--png-dir", help="where to write the PNGs (default: beside the file)")
    parser.add_argument("--no-png", action="store_true", help="print only")
    args = parser.parse_args(argv)

    plt = None
    if not args.no_png:
        try:
            import matplotlib

            matplotlib.use("Agg")
            import matplotlib.pyplot as plt
        except ImportError:
            print("matplotlib not found: no PNGs written", file=sys.stderr)
    base = os.path.basename(args.file)
    out_dir = args.png_dir or os.path.dirname(os.path.abspath(args.file))
    try:
        for index, record in enumerate(read_records(args.file, np.dtype(args.dtype), args.order)):
            print(f"record {index}: shape {record.shape}, {record.dtype}: {_statistics(record)}")
            if plt is not None:
                path = os.path.join(out_dir, f"{base}.record{index}.png")
                if _plot(record, f"{base} record {index} {record.shape}", path, plt):
                    print(f"  wrote {path}")
    except (RecordError, OSError) as error:
        print(f"daziduza2-ndarray: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
