/*
 * Keeps a set of separately sized sub-arrays on the host and mirrors them on a device.
 * curarray_init makes the host tables, curarray_resize changes host storage alone,
 * curarray_device_new builds the device side, and then curarray_push and curarray_pull copy
 * lengths and elements one way or the other. The device record points to its own length and
 * address tables in device memory, while q->devarrays is the host's copy of those addresses. A
 * non-null q->devptr marks that a device side exists; push and pull return -1 without one.
 * curarray_free takes down both sides and leaves the object ready for curarray_init.
 */
#include <daziduza2/launch.hpp>
#include <daziduza2/qelcurarray.hpp>
#include <daziduza2/revov_cudafunctions.hpp>

#include "device_memory.hpp"

#include <cstdio>
#include <new>

namespace davorav {

namespace {

using detail::device_scope;
using detail::host_array;
using detail::record_image;

// Zeroed, so a sub-array whose device storage is missing reads as zeros.
template <class T>
T* new_elements(int n)
{
    return host_array<T>(std::size_t(n)).release();
}

// held_arrays would treat a negative count as empty; push and pull call this first so that such an
// object throws before any device work.
template <class T>
void check_table_count(const curarray<T>* q)
{
    if (q->narrays < 0) throw std::bad_array_new_length();
}

// The sub-arrays an object really holds: none while any host table is null,
// whatever narrays says.
template <class T>
int held_arrays(const curarray<T>* q)
{
    if (q->lengths == nullptr || q->hostarrays == nullptr || q->devarrays == nullptr) return 0;
    return q->narrays > 0 ? q->narrays : 0;
}

}  // namespace

template <class T>
void curarray_init(curarray<T>* q, int narrays)
{
    if (q == nullptr) return;
    // Any non-null pointer is taken as real and freed, so q must be zeroed or previously
    // initialized before it comes here.
    if (q->lengths != nullptr || q->hostarrays != nullptr || q->devarrays != nullptr || q->devptr != nullptr)
        curarray_free(q);
    if (narrays <= 0) return;
    // Zeroed tables: every sub-array starts empty, with no storage.
    host_array<int> lengths{std::size_t(narrays)};
    host_array<T*> hostarrays{std::size_t(narrays)}, devarrays{std::size_t(narrays)};
    if (!lengths.ok() || !hostarrays.ok() || !devarrays.ok()) return;
    q->narrays = narrays;
    q->lengths = lengths.release();
    q->hostarrays = hostarrays.release();
    q->devarrays = devarrays.release();
}

// Only host storage changes here. The device keeps its old length until curarray_push finds the
// difference.
template <class T>
void curarray_resize(curarray<T>* q, int index, int newlength)
{
    if (q == nullptr || index < 0 || index >= held_arrays(q) || newlength < 0) return;
    const int old = q->lengths[index];
    if (old == newlength) return;
    if (newlength == 0) {
        delete[] q->hostarrays[index];
        q->hostarrays[index] = nullptr;
        q->lengths[index] = 0;
        return;
    }
    // Allocating before deleting means a failure leaves the sub-array as it was. From length 5 to
    // 3, kept is 3; from 0 to 5 it is 0, as there is nothing to copy.
    T* fresh = new_elements<T>(newlength);
    if (fresh == nullptr) return;
    const int kept = q->hostarrays[index] != nullptr ? (old < newlength ? old : newlength) : 0;
    detail::keep_leading_zero_rest(fresh, newlength, q->hostarrays[index], kept);
    delete[] q->hostarrays[index];
    q->hostarrays[index] = fresh;
    q->lengths[index] = newlength;
}

template <class T>
void curarray_device_new(curarray<T>* q)
{
    if (q == nullptr) return;
    if (q->devptr != nullptr) curarray_device_delete(q);
    // The current device becomes the owner; push, pull and delete later open a device_scope on
    // this number.
    cudaGetDevice(&q->device);
    // Kernels reach the tables through this record, so its lengths and devarrays are device
    // addresses, while the fields of the same name in q point to host memory.
    record_image<curarray<T>> image;
    image->device = q->device;
    image->narrays = held_arrays(q);
    const std::size_t n = std::size_t(image->narrays);
    bool complete = cudaMalloc(&image->lengths, n * sizeof(int)) == cudaSuccess;
    cudaMemcpy(image->lengths, q->lengths, n * sizeof(int), cudaMemcpyHostToDevice);
    for (std::size_t j = 0; j < n; ++j) {
        cudaFree(q->devarrays[j]);
        q->devarrays[j] = nullptr;
        const int len = q->lengths[j];
        if (len > 0) {
            // After one failure the && skips the remaining allocations. Each address was set to
            // null above, so the cleanup below meets either real storage or null, which cudaFree
            // accepts.
            complete = complete && cudaMalloc(&q->devarrays[j], std::size_t(len) * sizeof(T)) == cudaSuccess;
            cudaMemcpy(q->devarrays[j], q->hostarrays[j], std::size_t(len) * sizeof(T), cudaMemcpyHostToDevice);
        }
    }
    complete = complete && cudaMalloc(&image->devarrays, n * sizeof(T*)) == cudaSuccess;
    cudaMemcpy(image->devarrays, q->devarrays, n * sizeof(T*), cudaMemcpyHostToDevice);
    complete = complete && cudaMalloc(&q->devptr, sizeof(curarray<T>)) == cudaSuccess;
    if (!complete) {
        // A device side with a missing table or storage would send kernels
        // to null addresses: release what was made and leave none.
        for (std::size_t j = 0; j < n; ++j) {
            cudaFree(q->devarrays[j]);
            q->devarrays[j] = nullptr;
        }
        cudaFree(image->lengths);
        cudaFree(image->devarrays);
        cudaFree(q->devptr);
        q->devptr = nullptr;
        q->device = -1;
        return;
    }
    image.write(q->devptr);
}

template <class T>
int curarray_push(curarray<T>* q)
{
    if (q == nullptr || q->devptr == nullptr) return -1;
    check_table_count(q);
    device_scope scope(q->device);
    record_image<curarray<T>> image;
    image.read(q->devptr);
    const int n = held_arrays(q);
    // Zeroed, so a failed read back leaves nulls rather than garbage addresses.
    host_array<int> device_lengths{std::size_t(n)};
    host_array<T*> device_addresses{std::size_t(n)};
    if (!device_lengths.ok() || !device_addresses.ok()) return -2;  // nothing changed
    cudaMemcpy(device_lengths.get(), image->lengths, std::size_t(n) * sizeof(int), cudaMemcpyDeviceToHost);
    cudaMemcpy(device_addresses.get(), image->devarrays, std::size_t(n) * sizeof(T*), cudaMemcpyDeviceToHost);
    for (int j = 0; j < n; ++j) {
        const int len = q->lengths[j];
        // The address is compared as well as the length, so storage the two sides disagree on is
        // also replaced. A sub-array resized from 0 to 5 ints differs in length and gets 20 new
        // bytes; one that matches is refilled in place.
        if (len != device_lengths[j] || q->devarrays[j] != device_addresses[j]) {
            cudaFree(device_addresses[j]);
            device_addresses[j] = nullptr;
            q->devarrays[j] = nullptr;
            if (len > 0 && cudaMalloc(&q->devarrays[j], std::size_t(len) * sizeof(T)) != cudaSuccess)
                q->devarrays[j] = nullptr;
            device_addresses[j] = q->devarrays[j];
        }
        if (len > 0 && q->devarrays[j] != nullptr)
            cudaMemcpy(q->devarrays[j], q->hostarrays[j], std::size_t(len) * sizeof(T), cudaMemcpyHostToDevice);
        // A sub-array whose storage could not be made is empty on the device,
        // so kernels never meet a length without storage; the next push tries
        // again because the lengths then differ.
        device_lengths[j] = q->devarrays[j] != nullptr ? len : 0;
    }
    image->device = q->device;
    image->devptr = nullptr;
    image->narrays = n;
    image->hostarrays = nullptr;
    // The device tables are reused at the size curarray_device_new gave them, so narrays must stay
    // the same while a device side exists.
    cudaMemcpy(image->lengths, device_lengths.get(), std::size_t(n) * sizeof(int), cudaMemcpyHostToDevice);
    cudaMemcpy(image->devarrays, q->devarrays, std::size_t(n) * sizeof(T*), cudaMemcpyHostToDevice);
    image.write(q->devptr);
    cuda_errortrap("curarray_push cuda error:");
    return 0;
}

template <class T>
int curarray_pull(curarray<T>* q)
{
    if (q == nullptr || q->devptr == nullptr) return -1;
    check_table_count(q);
    device_scope scope(q->device);
    cuda_errortrap("dbg1");
    record_image<curarray<T>> image;
    image.read(q->devptr);
    const int n = held_arrays(q);
    host_array<T*> device_addresses{std::size_t(n)};
    host_array<int> device_lengths{std::size_t(n)};
    if (!device_lengths.ok() || !device_addresses.ok()) return -2;  // nothing changed
    cuda_errortrap("dbg2");
    cudaMemcpy(device_addresses.get(), image->devarrays, std::size_t(n) * sizeof(T*), cudaMemcpyDeviceToHost);
    cudaMemcpy(device_lengths.get(), image->lengths, std::size_t(n) * sizeof(int), cudaMemcpyDeviceToHost);
    cuda_errortrap("dbg3");
    for (int j = 0; j < n; ++j) {
        q->devarrays[j] = device_addresses[j];
        // When lengths differ the host storage is replaced without saving its elements, since the
        // device's take their place anyway. lengths[j] stays 0 until the new storage exists, so a
        // failed allocation leaves a consistent empty sub-array.
        if (q->lengths[j] != device_lengths[j]) {
            delete[] q->hostarrays[j];
            q->hostarrays[j] = nullptr;
            q->lengths[j] = 0;
            if (device_lengths[j] <= 0) continue;
            q->hostarrays[j] = new_elements<T>(device_lengths[j]);
            if (q->hostarrays[j] != nullptr) q->lengths[j] = device_lengths[j];
        }
        if (q->hostarrays[j] != nullptr && q->devarrays[j] != nullptr) {
            // device_lengths[j] equals q->lengths[j] here, as it either matched or was just
            // assigned, so the copy fits the host storage.
            cudaMemcpy(q->hostarrays[j], q->devarrays[j], std::size_t(device_lengths[j]) * sizeof(T),
                       cudaMemcpyDeviceToHost);
            char label[50];
            std::snprintf(label, sizeof label, "%d dbg %d", j, q->lengths[j]);
            cuda_errortrap(label);
        }
    }
    return 0;
}

// Host elements and lengths stay untouched, so curarray_device_new can rebuild the device side
// from them.
template <class T>
int curarray_device_delete(curarray<T>* q)
{
    if (q == nullptr || q->devptr == nullptr) return 0;
    device_scope scope(q->device);
    record_image<curarray<T>> image;
    // The addresses of the two device tables are kept only in the device record, so it has to be
    // read before devptr is freed.
    image.read(q->devptr);
    for (int j = 0; j < held_arrays(q); ++j) {
        if (q->devarrays[j] != nullptr) {
            cudaFree(q->devarrays[j]);
            q->devarrays[j] = nullptr;
        }
    }
    cudaFree(image->devarrays);
    cudaFree(image->lengths);
    cudaFree(q->devptr);
    q->device = -1;
    q->devptr = nullptr;
    return 0;
}

template <class T>
void curarray_free(curarray<T>* q)
{
    if (q == nullptr) return;
    device_scope scope(q->device);
    // The device side goes first: curarray_device_delete needs devarrays and narrays, which are
    // cleared below.
    if (q->devptr != nullptr) curarray_device_delete(q);
    q->device = -1;
    for (int j = 0; j < q->narrays; ++j) {
        if (q->hostarrays != nullptr) {
            delete[] q->hostarrays[j];
            q->hostarrays[j] = nullptr;
        }
        if (q->devarrays != nullptr) q->devarrays[j] = nullptr;
        if (q->lengths != nullptr) q->lengths[j] = 0;
    }
    delete[] q->lengths;
    delete[] q->hostarrays;
    delete[] q->devarrays;
    q->lengths = nullptr;
    q->hostarrays = nullptr;
    q->devarrays = nullptr;
    q->narrays = 0;
}

// Callers elsewhere need these explicit instances because the template bodies are in a source
// file; a further element type needs its own line.
#define DAZIDUZA2_CURARRAY_INSTANCE(T)                        \
    template void curarray_init<T>(curarray<T>*, int);        \
    template void curarray_resize<T>(curarray<T>*, int, int); \
    template void curarray_device_new<T>(curarray<T>*);       \
    template int curarray_push<T>(curarray<T>*);              \
    template int curarray_pull<T>(curarray<T>*);              \
    template int curarray_device_delete<T>(curarray<T>*);     \
    template void curarray_free<T>(curarray<T>*);
DAZIDUZA2_CURARRAY_INSTANCE(int)
DAZIDUZA2_CURARRAY_INSTANCE(float)
DAZIDUZA2_CURARRAY_INSTANCE(double)
#undef DAZIDUZA2_CURARRAY_INSTANCE

__global__ void test_qelcurarray1_kf1(curarray<int>* d)
{
    // Threads share out the sub-arrays by stride. With 128 blocks of one thread and 100
    // sub-arrays, threads 0 to 99 fill one each and the other 28 find nothing to do.
    const int stride = int(blockDim.x * gridDim.x);
    for (int i = int(blockIdx.x * blockDim.x + threadIdx.x); i < d->narrays; i += stride)
        for (int k = 0; k < d->lengths[i]; ++k) d->devarrays[i][k] = k;
}

void test_qelcurarray1()
{
    std::printf("test_qelcurarray1:\n");
    // The parentheses value-initialize the object, which matters because curarray_init tests its
    // pointers before setting them.
    curarray<int>* q = new (std::nothrow) curarray<int>();
    if (q == nullptr) return;
    curarray_init(q, 100);
    curarray_device_new(q);
    const cudaError_t error = cudaGetLastError();
    if (error != cudaSuccess) std::printf("debug error trap 1: %s\n", cudaGetErrorString(error));
    for (int j = 0; j < 100; ++j) curarray_resize(q, j, 5);
    curarray_push(q);
    curarray_pull(q);
    cuda_errortrap("debug: error trap 2");
    for (int j = 0; j < 5; ++j) std::printf("array[%d], size %d\n", j, q->lengths[j]);
    // New lengths cycle through 0 to 4, so the next push has to both release and reallocate
    // storage; if all copies succeed, the second listing shows sizes 0, 1, 2, 3 and 4.
    for (int j = 0; j < 100; ++j) {
        curarray_resize(q, j, j % 5);
        cuda_errortrap("debug: error trap resize2");
    }
    curarray_push(q);
    curarray_pull(q);
    launch(test_qelcurarray1_kf1, dim3(128), dim3(1), q->devptr);
    cuda_errortrap("debug: error trap kf1");
    curarray_pull(q);
    cuda_errortrap("debug: error trap pull2");
    for (int j = 0; j < 5; ++j) std::printf("array[%d], size %d\n", j, q->lengths[j]);
    curarray_free(q);
    delete q;
    cuda_errortrap("debug: error trap 3");
}

}  // namespace davorav
