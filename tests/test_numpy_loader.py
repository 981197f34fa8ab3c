"""Reads the records written by ndarray_sample with the NumPy loader."""
import os
import subprocess
import sys
import tempfile

import numpy as np

import daziduza2_ndarray


def check_self_check_file(writer):
    with tempfile.TemporaryDirectory() as tmp:
        done = subprocess.run([writer, "--self-check", tmp], stdout=subprocess.DEVNULL)
        if done.returncode == 77:
            print("skipped: no CUDA device to run the fill on")
            sys.exit(77)
        assert done.returncode == 0, done.returncode
        path = os.path.join(tmp, "test_scripts", "test_dbuff_rand_dpr32.bin")
        assert os.path.getsize(path) == 200000024
        uniform, normal = daziduza2_ndarray.read_records(path)
        assert uniform.shape == normal.shape == (5000, 5000)
        assert np.allclose(uniform.ravel()[:3], [0.8312, 0.3184, 0.5547], atol=5e-5)
        assert np.allclose(normal.ravel()[:3], [0.5863, -0.6362, 0.5352], atol=5e-5)
        assert abs(float(uniform.mean()) - 0.5) < 0.01 and abs(float(uniform.std()) - (1 / 12) ** 0.5) < 0.01
        assert abs(float(normal.mean())) < 0.01 and abs(float(normal.std()) - 1.0) < 0.01
    print("1 passed, 0 failed")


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
    if sys.argv[2:] == ["--self-check"]:
        check_self_check_file(sys.argv[1])
    else:
        main(sys.argv[1])
