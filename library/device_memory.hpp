// The library's device-memory toolkit, shared by the containers and the
// buffer drivers: scratch storage that is released when its scope ends,
// host arrays that report a failed allocation instead of throwing, host images
// of records that live in device memory, and a scope that makes a device
// current. Ownership is automatic everywhere; release() hands it on.
#pragma once

#include <daziduza2/runtime.hpp>

#include <cstddef>
#include <new>
#include <utility>

namespace davorav {
namespace detail {

// Device storage for `count` elements, freed at scope end.
template <class T>
class device_array {
public:
    explicit device_array(std::size_t count) { ok_ = cudaMalloc(&ptr_, count * sizeof(T)) == cudaSuccess; }
    ~device_array() { cudaFree(ptr_); }
    device_array(const device_array&) = delete;
    device_array& operator=(const device_array&) = delete;

    bool ok() const { return ok_; }
    T* get() const { return ptr_; }
    T* release() { return std::exchange(ptr_, nullptr); }

private:
    T* ptr_ = nullptr;
    bool ok_ = false;
};

// A zeroed host array of `count` elements, or none (ok() false) when the
// allocation fails; deleted at scope end unless released.
template <class T>
class host_array {
public:
    explicit host_array(std::size_t count) : ptr_(new (std::nothrow) T[count]()) {}
    ~host_array() { delete[] ptr_; }
    host_array(const host_array&) = delete;
    host_array& operator=(const host_array&) = delete;

    bool ok() const { return ptr_ != nullptr; }
    T* get() const { return ptr_; }
    T& operator[](std::size_t i) const { return ptr_[i]; }
    T* release() { return std::exchange(ptr_, nullptr); }

private:
    T* ptr_;
};

// A host copy of a record (a container object) whose pointers are device
// addresses: the copy is never destroyed, so nothing it points to is released
// on the host.
template <class Record>
class record_image {
public:
    record_image() : record_() {}
    ~record_image() {}
    record_image(const record_image&) = delete;
    record_image& operator=(const record_image&) = delete;

    cudaError_t read(const Record* device)
    {
        return cudaMemcpy(&record_, device, sizeof(Record), cudaMemcpyDeviceToHost);
    }
    cudaError_t write(Record* device) const
    {
        return cudaMemcpy(device, &record_, sizeof(Record), cudaMemcpyHostToDevice);
    }
    Record* operator->() { return &record_; }
    const Record* operator->() const { return &record_; }

private:
    union {
        Record record_;
    };
};

// Makes `device` current for the scope (none for a negative one) and restores
// the caller's current device.
class device_scope {
public:
    explicit device_scope(int device)
    {
        cudaGetDevice(&saved_);
        if (device >= 0) cudaSetDevice(device);
    }
    ~device_scope() { cudaSetDevice(saved_); }
    device_scope(const device_scope&) = delete;
    device_scope& operator=(const device_scope&) = delete;

private:
    int saved_ = 0;
};

// Fills `fresh` (n elements) with the first `kept` elements of `old` and zeros
// after them: the resize rule of both containers.
template <class T>
void keep_leading_zero_rest(T* fresh, int n, const T* old, int kept)
{
    for (int i = 0; i < kept; ++i) fresh[i] = old[i];
    for (int i = kept; i < n; ++i) fresh[i] = T(0);
}

}  // namespace detail
}  // namespace davorav
