/*
 * Resizes a host array and keeps a device copy of it, made of a small record (length and storage
 * address) plus the element storage that the record points to. The caller holds only a handle to
 * the record, so reusing or freeing the copy starts by reading the record back. device_send keeps
 * storage of matching length and otherwise hands over to _device_send_overwrite, which rebuilds
 * both parts. The test code at the end sums such a copy in a kernel.
 */
#include <daziduza2/launch.hpp>
#include <daziduza2/qelcuarray.hpp>

#include "device_memory.hpp"

#include <algorithm>
#include <cstdio>

namespace davorav {

template <class T>
int cuarray<T>::resize(int n)
{
    if (n <= 0) {
        delete[] data;
        data = nullptr;
        length = 0;
        return 0;
    }
    // new[] throws before anything has changed, so a failed growth leaves the old array in place.
    // The old buffer supplies the kept elements and is deleted only afterwards: going from 5 to 3
    // keeps 3, from 3 to 5 also 3.
    T* fresh = new T[n];
    // A negative length keeps nothing, as null data does.
    const int kept = data != nullptr && length > 0 ? std::min(length, n) : 0;
    detail::keep_leading_zero_rest(fresh, n, data, kept);
    delete[] data;
    data = fresh;
    length = n;
    return n;
}

namespace {

template <class T>
struct record_fields {
    int length;
    T* data;
};

// The length and storage address of the device record at `device_record`.
template <class T>
record_fields<T> read_record(const cuarray<T>* device_record)
{
    detail::record_image<cuarray<T>> image;
    image.read(device_record);
    return {image->length, image->data};
}

template <class T>
cudaError_t write_record(cuarray<T>* device_record, int length, T* device_data)
{
    detail::record_image<cuarray<T>> image;
    image->length = length;
    image->data = device_data;
    return image.write(device_record);
}

}  // namespace

template <class T>
void cuarray<T>::device_free(cuarray<T>** handle)
{
    if (handle == nullptr || *handle == nullptr) return;
    // The storage address is taken from the device record, so it must be read before the record
    // itself is freed.
    const record_fields<T> image = read_record(*handle);
    if (image.data != nullptr) cudaFree(image.data);
    cudaFree(*handle);
    *handle = nullptr;
}

template <class T>
int cuarray<T>::_device_send_overwrite(cuarray<T>** handle)
{
    if (handle == nullptr) return -1;  // nowhere to keep a device copy
    if (*handle != nullptr) device_free(handle);
    // An empty object still gets a record, with length 0 and null data, so a kernel looping up to
    // length does nothing.
    if (length < 0 || data == nullptr) {
        if (cudaMalloc(handle, sizeof(cuarray<T>)) != cudaSuccess) {
            *handle = nullptr;
            return -4;
        }
        if (write_record<T>(*handle, 0, nullptr) != cudaSuccess) {
            // An unwritten record would hand kernels an arbitrary pointer.
            cudaFree(*handle);
            *handle = nullptr;
            return -4;
        }
        return 1;
    }
    if (cudaMalloc(handle, sizeof(cuarray<T>)) != cudaSuccess) {
        *handle = nullptr;
        return -1;
    }
    const std::size_t bytes = std::size_t(length) * sizeof(T);
    T* storage = nullptr;
    if (cudaMalloc(&storage, bytes) != cudaSuccess) {
        // Never leave a handle to a record whose pointer was not written.
        cudaFree(*handle);
        *handle = nullptr;
        return -2;
    }
    if (write_record(*handle, length, storage) != cudaSuccess) {
        cudaFree(storage);
        cudaFree(*handle);
        *handle = nullptr;
        return -2;
    }
    // On -3 the handle stays set: record and storage both exist and only the elements failed to
    // arrive, so device_free can still release them.
    if (cudaMemcpy(storage, data, bytes, cudaMemcpyHostToDevice) != cudaSuccess) return -3;
    return 1;
}

template <class T>
int cuarray<T>::device_send(cuarray<T>** handle)
{
    if (handle == nullptr) return -1;  // nowhere to keep a device copy
    if (*handle == nullptr) return _device_send_overwrite(handle);
    const record_fields<T> image = read_record(*handle);
    // An object with null data is empty whatever its length says.
    const int held = data != nullptr ? length : 0;
    // The record stores no capacity, so any change of length, shrinking included, rebuilds the
    // copy and may change *handle. With equal lengths the record is left alone and the elements
    // are overwritten in place.
    if (image.length != held) return _device_send_overwrite(handle);
    const std::size_t bytes = held > 0 ? std::size_t(held) * sizeof(T) : 0;
    return cudaMemcpy(image.data, data, bytes, cudaMemcpyHostToDevice) == cudaSuccess ? 1 : -1;
}

template class cuarray<float>;
template class cuarray<double>;
template class cuarray<int>;

// Several threads would update the same *sum without synchronization, so this kernel is right only
// with one block of one thread.
__global__ void test_cuarray_sum_kf(cuarray<float>* q, float* sum)
{
    *sum = 0;
    for (int i = 0; i < q->length; ++i) *sum = *sum + q->data[i];
}

float test_cuarray_sum(cuarray<float>* q)
{
    cuarray<float>* handle = nullptr;
    float sum = 0;
    float* device_sum = nullptr;
    cudaMalloc(&device_sum, sizeof(float));
    const int res = q->device_send(&handle);
    std::printf("error: res=%d\n", res);
    // Only a complete device copy is handed to the kernel.
    if (res == 1) {
        launch(test_cuarray_sum_kf, dim3(1), dim3(1), handle, device_sum);
        cudaDeviceSynchronize();
        const cudaError_t error = cudaGetLastError();
        if (error != cudaSuccess) std::printf("test_cuarray_sum Error: %s\n", cudaGetErrorString(error));
        cudaMemcpy(&sum, device_sum, sizeof(float), cudaMemcpyDeviceToHost);
    }
    q->device_free(&handle);
    cudaFree(device_sum);
    return sum;
}

// The values 0 to 99 add up to 4950, and each partial sum is an integer small enough for float to
// hold exactly.
void test_cuarray()
{
    cuarray<float> q1;
    q1.resize(100);
    for (int i = 0; i < 100; ++i) q1.data[i] = float(i);
    std::printf("q1.length=%d\n", q1.length);
    std::printf("sum of array: %1.6g\n", double(test_cuarray_sum(&q1)));
}

}  // namespace davorav
