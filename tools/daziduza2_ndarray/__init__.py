"""Read the n-dimensional array records that daziduza2's fwrite_ndarray writes.

A record is: int32 ndim, ndim int32 dimensions, then the elements, all
little-endian and unpadded. The element count is the product of the
dimensions (0 if any is <= 0; one element for ndim 0). The record does not say
which dimension varies fastest: ``order`` picks the reading ("C": the last
dimension is contiguous, "F": the first).

    import daziduza2_ndarray
    for a in daziduza2_ndarray.read_records("test_dbuff_rand_dpr32.bin"):
        print(a.shape, a.mean())
"""
import struct

import numpy as np

__all__ = ["read_records", "read_record", "RecordError"]


class RecordError(ValueError):
    """A record that does not fit the file: truncated, or not a record at all."""


def _read_exact(stream, size, what, dtype):
    data = stream.read(size)
    if len(data) != size:
        raise RecordError(
            f"truncated record: {what} need {size} bytes as {np.dtype(dtype).name}, the file has {len(data)}"
        )
    return data


def read_record(stream, dtype=np.float32, order="C"):
    """Return the next record of a binary stream as an ndarray, or None at its end."""
    head = stream.read(4)
    if not head:
        return None
    if len(head) != 4:
        raise RecordError("truncated record: incomplete dimension count")
    (ndim,) = struct.unpack("<i", head)
    if ndim < 0:
        raise RecordError(f"malformed record: negative dimension count {ndim}")
    dims = struct.unpack(f"<{ndim}i", _read_exact(stream, 4 * ndim, "the dimensions", dtype))
    count = 0 if any(d <= 0 for d in dims) else int(np.prod(dims, dtype=object))
    dtype = np.dtype(dtype).newbyteorder("<")
    data = _read_exact(stream, count * dtype.itemsize, f"the {count} elements", dtype)
    values = np.frombuffer(data, dtype=dtype)
    shape = tuple(max(d, 0) for d in dims)
    return values.reshape(shape, order=order).astype(dtype.newbyteorder("="), copy=False)


def _parses_cleanly(path, itemsize):
    """True when the whole file is a sequence of records of `itemsize`-byte elements."""
    with open(path, "rb") as stream:
        stream.seek(0, 2)
        size = stream.tell()
        stream.seek(0)
        records = 0
        while stream.tell() < size:
            head = stream.read(4)
            if len(head) != 4:
                return False
            (ndim,) = struct.unpack("<i", head)
            if ndim < 0 or 4 * ndim > size - stream.tell():
                return False
            dims = struct.unpack(f"<{ndim}i", stream.read(4 * ndim))
            count = 0 if any(d <= 0 for d in dims) else int(np.prod(dims, dtype=object))
            if count * itemsize > size - stream.tell():
                return False
            stream.seek(count * itemsize, 1)
            records += 1
        return records > 0


_CANDIDATES = (np.float32, np.float64, np.int32, np.int64, np.float16, np.int16, np.int8)


def read_records(path, dtype=np.float32, order="C"):
    """Yield every record of the file at ``path`` as an ndarray.

    The file does not say its element type: a record that does not fit raises
    RecordError naming the dtype it was read with and, when the whole file
    reads cleanly with another element size, the dtypes that would fit.
    """
    dtype = np.dtype(dtype)
    with open(path, "rb") as stream:
        index = 0
        while True:
            offset = stream.tell()
            try:
                record = read_record(stream, dtype, order)
            except RecordError as error:
                fits = [np.dtype(c).name for c in _CANDIDATES
                        if np.dtype(c).itemsize != dtype.itemsize and _parses_cleanly(path, np.dtype(c).itemsize)]
                hint = f"; the file reads cleanly with dtype={' or '.join(fits)}" if fits else ""
                raise RecordError(
                    f"{path}: record {index} at byte {offset}, read as dtype={dtype.name}: {error}{hint}"
                ) from None
            if record is None:
                return
            yield record
            index += 1
