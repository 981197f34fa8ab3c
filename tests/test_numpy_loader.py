"""Reads the records written by ndarray_sample with the NumPy loader."""
import os
import struct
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
    check_wrong_dtype_is_named()
    check_command_line_tool(writer)
    print("1 passed, 0 failed")


def check_wrong_dtype_is_named():
    """float64 records read as float32: the error names both dtypes."""
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "doubles.bin")
        with open(path, "wb") as out:
            for values in (np.arange(6.0).reshape(2, 3), np.linspace(0, 1, 5)):
                out.write(struct.pack("<i", values.ndim))
                out.write(struct.pack(f"<{values.ndim}i", *values.shape))
                out.write(values.astype("<f8").tobytes())
        try:
            list(daziduza2_ndarray.read_records(path))
        except daziduza2_ndarray.RecordError as error:
            text = str(error)
            assert "dtype=float32" in text and "reads cleanly with dtype=float64" in text, text
        else:
            raise AssertionError("float64 records read as float32 without an error")
        a, b = daziduza2_ndarray.read_records(path, dtype=np.float64)
        assert a.shape == (2, 3) and a[1, 2] == 5.0 and b.shape == (5,)


def check_command_line_tool(writer):
    """The tool prints every record and, with matplotlib, writes PNGs."""
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "sample.bin")
        subprocess.run([writer, path], check=True)
        done = subprocess.run([sys.executable, "-m", "daziduza2_ndarray", path], capture_output=True, text=True)
        assert done.returncode == 0, done.stderr
        assert "record 0: shape (2, 3), float32: min 0.5  max 5.5" in done.stdout, done.stdout
        assert "record 3: shape (300, 200), float32" in done.stdout, done.stdout
        try:
            import matplotlib  # noqa: F401
        except ImportError:
            return
        assert os.path.getsize(path + ".record3.png") > 1000


if __name__ == "__main__":
    if sys.argv[2:] == ["--self-check"]:
        check_self_check_file(sys.argv[1])
    else:
        main(sys.argv[1])
