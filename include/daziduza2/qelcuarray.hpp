/// @file
/// cuarray<T>: a count and contiguous elements, with a device copy that kernels
/// take by its device address (the handle).
#pragma once

#include <daziduza2/common.hpp>
#include <daziduza2/runtime.hpp>

namespace davorav {

/// A host object owns its host storage. A device copy is a second record in
/// device memory whose `data` points to device storage; whoever holds its
/// handle owns it and releases it with device_free. The record is moved between
/// host and device byte for byte, so the field order is part of the contract.
///
/// The object owns its storage, so it is movable but not copyable.
template <class T>
class cuarray {
    static_assert(detail::is_container_element<T>,
                  "cuarray<T> is compiled into the library for T = int, float and double only");

public:
    int length;  ///< Element count; a null `data` is empty whatever it says.
    T* data;     ///< The elements: host storage, or device storage in a device copy.

    DAZIDUZA2_HOST_DEVICE cuarray() : length(0), data(nullptr) {}
    DAZIDUZA2_HOST_DEVICE ~cuarray()
    {
        if (data != nullptr) {
            delete[] data;
            data = nullptr;
        }
        length = 0;
    }
    cuarray(const cuarray&) = delete;
    cuarray& operator=(const cuarray&) = delete;
    /// Takes over the storage of `other`, which is left empty.
    DAZIDUZA2_HOST_DEVICE cuarray(cuarray&& other) noexcept : length(other.length), data(other.data)
    {
        other.length = 0;
        other.data = nullptr;
    }
    /// Releases this object's storage and takes over that of `other`.
    DAZIDUZA2_HOST_DEVICE cuarray& operator=(cuarray&& other) noexcept
    {
        if (this != &other) {
            delete[] data;
            length = other.length;
            data = other.data;
            other.length = 0;
            other.data = nullptr;
        }
        return *this;
    }

    /// Keeps the first min(length, n) elements and zeroes the rest; a count of
    /// 0 or less releases the storage. Throws std::bad_alloc, leaving the object
    /// unchanged, when the host heap is exhausted. Returns the new length.
    int resize(int n);

    /// Replaces any device copy held by *handle with a fresh one. Returns 1 on
    /// success; -1 if the record could not be allocated (the handle is null),
    /// -2 if the element storage could not be allocated or the record could
    /// not be written (the half-built record is released and the handle is null), -3 if the element copy failed (the
    /// handle is valid, the device elements undefined), -4 if the record of an
    /// empty object could not be allocated or written (the handle is null). A null
    /// `handle` returns -1 and changes nothing. An object whose data is null is
    /// empty whatever its length says, and is sent as an empty record.
    int _device_send_overwrite(cuarray<T>** handle);

    /// Refreshes the device copy in place when its count equals `length`
    /// (returns 1, or -1 if the copy failed); otherwise as _device_send_overwrite.
    /// A null `handle` returns -1 and changes nothing.
    int device_send(cuarray<T>** handle);

    /// Releases the device copy held by *handle, if any, and nulls the handle.
    /// A null `handle` does nothing.
    void device_free(cuarray<T>** handle);
};

/// Prints the length and the device sum of 0 .. 99.
void test_cuarray();
/// Sums q on the device with one thread; prints the send status.
float test_cuarray_sum(cuarray<float>* q);

}  // namespace davorav
