/// @file
/// curarray<T>: a fixed number of sub-arrays of their own lengths, stored on the
/// host and on one device, with a device-side copy of the object that kernels
/// take as their argument.
#pragma once

#include <daziduza2/common.hpp>
#include <daziduza2/runtime.hpp>

namespace davorav {

/// Kernels reach element k of sub-array i of the device-side copy d as
/// d->devarrays[i][k], for i < d->narrays and k < d->lengths[i]. The fields are
/// transferred as raw bytes, so their order is part of the contract.
///
/// Every operation that touches device memory makes `device` current and
/// restores the caller's current device before it returns.
template <class T>
class curarray {
    static_assert(detail::is_container_element<T>,
                  "curarray<T> is compiled into the library for T = int, float and double only");

public:
    int device;          ///< device holding the device storage, -1 when none
    curarray<T>* devptr; ///< device address of the device-side copy
    int narrays;         ///< number of sub-arrays
    int* lengths;        ///< host table; a device table in the device-side copy
    T** hostarrays;      ///< host table of host storage; null in the device-side copy
    T** devarrays;       ///< host table of device storage; a device table in the copy

    DAZIDUZA2_HOST_DEVICE curarray()
        : device(-1), devptr(nullptr), narrays(0), lengths(nullptr), hostarrays(nullptr), devarrays(nullptr)
    {
    }
    /// Releases nothing: storage is released by curarray_free.
    DAZIDUZA2_HOST_DEVICE ~curarray()
    {
        device = -1;
        devptr = nullptr;
        narrays = 0;
        lengths = nullptr;
        hostarrays = nullptr;
        devarrays = nullptr;
    }
};

/// Gives an object `narrays` empty sub-arrays (host tables only). An object that
/// already holds tables or a device side is freed first; if the tables cannot be allocated the
/// object is left empty.
template <class T>
void curarray_init(curarray<T>* q, int narrays);

/// Changes the host length of one sub-array, keeping its leading elements and
/// zeroing new ones. An index outside 0 .. narrays-1, a negative length or a
/// failed allocation changes nothing.
template <class T>
void curarray_resize(curarray<T>* q, int index, int newlength);

/// Creates the device storage, device tables and device-side copy on the
/// current device (replacing an existing device side).
template <class T>
void curarray_device_new(curarray<T>* q);

/// Brings device storage and the device-side copy in line with the host.
/// Returns 0; -1 (doing nothing) when q is null or has no device side; -2
/// (changing nothing) when its scratch tables cannot be allocated.
template <class T>
int curarray_push(curarray<T>* q);

/// Brings host storage in line with the device tables, adopting their lengths
/// and addresses. Returns 0; -1 (doing nothing) when q is null or has no
/// device side; -2 (changing nothing) when its scratch tables cannot be
/// allocated. A sub-array whose host storage cannot be allocated is left empty.
template <class T>
int curarray_pull(curarray<T>* q);

/// Releases all device memory of the object; host data is untouched.
template <class T>
int curarray_device_delete(curarray<T>* q);

/// Releases the device side and all host storage and tables.
template <class T>
void curarray_free(curarray<T>* q);

/// Prints sub-array lengths before and after a kernel writes 0, 1, ... into them.
void test_qelcurarray1();

}  // namespace davorav
