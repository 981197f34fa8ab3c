"""Reads the records written by ndarray_sample with the NumPy loader."""
import os
import subprocess
import sys
import tempfile

import numpy as np

import daziduza2_ndarray


def main(writer):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "sample.bin")
        subprocess.run([writer, path], check=True)
        records = list(daziduza2_ndarray.read_records(path))
    assert len(records) == 4, len(records)
    ramp, empty, scalar, uniform = records
    assert ramp.dtype == np.float32 and ramp.shape == (2, 3), ramp
    assert np.array_equal(ramp.ravel(), np.arange(6, dtype=np.float32) + 0.5)
    assert empty.shape == (4, 0, 7) and empty.size == 0
    assert scalar.shape == () and scalar == np.float32(-2.25)
    assert uniform.shape == (300, 200)
    assert abs(float(uniform.mean()) - 0.5) < 0.01
    assert abs(float(uniform.std()) - (1 / 12) ** 0.5) < 0.01
    assert 0.0 <= float(uniform.min()) and float(uniform.max()) <= 1.0
    print("1 passed, 0 failed")


if __name__ == "__main__":
    main(sys.argv[1])
