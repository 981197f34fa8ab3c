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

__all__ = ["read_records", "read_record"]


def _read_exact(stream, size, what):
    data = stream.read(size)
    if len(data) != size:
        raise ValueError(f"truncated record: {what} needs {size} bytes, the file has {len(data)}")
    return data


def read_record(stream, dtype=np.float32, order="C"):
    """Return the next record of a binary stream as an ndarray, or None at its end."""
    head = stream.read(4)
    if not head:
        return None
    if len(head) != 4:
        raise ValueError("truncated record: incomplete dimension count")
    (ndim,) = struct.unpack("<i", head)
    if ndim < 0:
        raise ValueError(f"malformed record: negative dimension count {ndim}")
    dims = struct.unpack(f"<{ndim}i", _read_exact(stream, 4 * ndim, "the dimensions"))
    count = 0 if any(d <= 0 for d in dims) else int(np.prod(dims, dtype=object))
    dtype = np.dtype(dtype).newbyteorder("<")
    data = _read_exact(stream, count * dtype.itemsize, "the elements")
    values = np.frombuffer(data, dtype=dtype)
    shape = tuple(max(d, 0) for d in dims)
    return values.reshape(shape, order=order).astype(dtype.newbyteorder("="), copy=False)


def read_records(path, dtype=np.float32, order="C"):
    """Yield every record of the file at ``path`` as an ndarray."""
    with open(path, "rb") as stream:
        while True:
            record = read_record(stream, dtype, order)
            if record is None:
                return
            yield record
