// CUB's caching allocator on the cpu backend: device memory in bins of
// bin_growth^k bytes (min_bin <= k <= max_bin), kept when freed and handed
// out again. Included by the stand-in's <cub/util_allocator.cuh> and
// <cub/cub.cuh>.
//
// As CUB's: a request is rounded up to its bin (below the smallest bin, to
// the smallest; above the largest, the exact size, never kept); a freed
// block is kept while the cache holds at most max_cached_bytes, else
// released; a kept block goes again to a request of its bin on its device
// from the stream it was freed on at once, or from another stream once the
// work queued before the free has finished (an event recorded at the free).
// The defaults are CUB's: bins of 8^3 to 8^7 bytes, at most 3 * 8^7 - 1
// bytes kept. The debug flag is kept and prints nothing. Thread-safe.
#pragma once

#include <daziduza2_cpu/cuda_api.hpp>

#include <cstddef>
#include <mutex>
#include <vector>

namespace cub {

struct CachingDeviceAllocator {
    static constexpr unsigned int INVALID_BIN = (unsigned int)-1;
    static constexpr std::size_t INVALID_SIZE = (std::size_t)-1;
    static constexpr int INVALID_DEVICE_ORDINAL = -1;

    unsigned int bin_growth, min_bin, max_bin;
    std::size_t min_bin_bytes, max_bin_bytes, max_cached_bytes;
    const bool skip_cleanup;
    bool debug;

    CachingDeviceAllocator(unsigned int bin_growth, unsigned int min_bin = 1, unsigned int max_bin = INVALID_BIN,
                           std::size_t max_cached_bytes = INVALID_SIZE, bool skip_cleanup = false, bool debug = false)
        : bin_growth(bin_growth), min_bin(min_bin), max_bin(max_bin), min_bin_bytes(power(bin_growth, min_bin)),
          max_bin_bytes(power(bin_growth, max_bin)), max_cached_bytes(max_cached_bytes), skip_cleanup(skip_cleanup), debug(debug)
    {
    }
    explicit CachingDeviceAllocator(bool skip_cleanup = false, bool debug = false)
        : CachingDeviceAllocator(8, 3, 7, power(8, 7) * 3 - 1, skip_cleanup, debug)
    {
    }
    CachingDeviceAllocator(const CachingDeviceAllocator&) = delete;
    CachingDeviceAllocator& operator=(const CachingDeviceAllocator&) = delete;
    ~CachingDeviceAllocator()
    {
        if (!skip_cleanup) FreeAllCached();
    }

    cudaError_t SetMaxCachedBytes(std::size_t bytes)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        max_cached_bytes = bytes;
        return cudaSuccess;
    }

    cudaError_t DeviceAllocate(int device, void** d_ptr, std::size_t bytes, cudaStream_t active_stream = 0)
    {
        if (d_ptr == nullptr) return cudaErrorInvalidValue;
        *d_ptr = nullptr;
        cudaError_t e = resolve(device);
        if (e != cudaSuccess) return e;
        unsigned int bin;
        std::size_t rounded;
        bin_of(bytes, bin, rounded);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (bin != INVALID_BIN)
                for (std::size_t i = 0; i < cached_.size(); ++i) {
                    block& b = cached_[i];
                    if (b.device != device || b.bin != bin) continue;
                    if (b.stream != active_stream && cudaEventQuery(b.ready) != cudaSuccess) continue;
                    block taken = b;
                    cached_.erase(cached_.begin() + std::ptrdiff_t(i));
                    cached_bytes_ -= taken.bytes;
                    taken.stream = active_stream;
                    live_.push_back(taken);
                    *d_ptr = taken.pointer;
                    return cudaSuccess;
                }
        }
        int previous = 0;
        cudaGetDevice(&previous);
        if (previous != device) cudaSetDevice(device);
        block b{nullptr, rounded, bin, device, active_stream, nullptr};
        e = cudaMalloc(&b.pointer, rounded);
        if (e == cudaErrorMemoryAllocation) {  // release what is kept on this device and try once more
            release_cached(device);
            cudaGetLastError();
            e = cudaMalloc(&b.pointer, rounded);
        }
        if (e == cudaSuccess) e = cudaEventCreateWithFlags(&b.ready, cudaEventDisableTiming);
        if (previous != device) cudaSetDevice(previous);
        if (e != cudaSuccess) {
            if (b.pointer != nullptr) cudaFree(b.pointer);
            return e;
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        live_.push_back(b);
        *d_ptr = b.pointer;
        return cudaSuccess;
    }
    cudaError_t DeviceAllocate(void** d_ptr, std::size_t bytes, cudaStream_t active_stream = 0)
    {
        return DeviceAllocate(INVALID_DEVICE_ORDINAL, d_ptr, bytes, active_stream);
    }

    // A pointer this allocator did not give is cudaErrorInvalidValue.
    cudaError_t DeviceFree(int device, void* d_ptr)
    {
        cudaError_t e = resolve(device);
        if (e != cudaSuccess) return e;
        block b{};
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            std::size_t i = 0;
            while (i < live_.size() && !(live_[i].pointer == d_ptr && live_[i].device == device)) ++i;
            if (i == live_.size()) return cudaErrorInvalidValue;
            b = live_[i];
            live_.erase(live_.begin() + std::ptrdiff_t(i));
            if (b.bin != INVALID_BIN && cached_bytes_ + b.bytes <= max_cached_bytes) {
                e = cudaEventRecord(b.ready, b.stream);
                if (e == cudaSuccess) {
                    cached_.push_back(b);
                    cached_bytes_ += b.bytes;
                    return cudaSuccess;
                }
            }
        }
        cudaEventDestroy(b.ready);
        const cudaError_t freed = cudaFree(b.pointer);
        return e != cudaSuccess ? e : freed;
    }
    cudaError_t DeviceFree(void* d_ptr) { return DeviceFree(INVALID_DEVICE_ORDINAL, d_ptr); }

    cudaError_t FreeAllCached() { return release_cached(INVALID_DEVICE_ORDINAL); }

private:
    struct block {
        void* pointer;
        std::size_t bytes;
        unsigned int bin;
        int device;
        cudaStream_t stream;
        cudaEvent_t ready;
    };

    static std::size_t power(unsigned int base, unsigned int exponent)
    {
        std::size_t p = 1;
        for (unsigned int i = 0; i < exponent && exponent != INVALID_BIN; ++i) {
            if (p > INVALID_SIZE / (base == 0 ? 1 : base)) return INVALID_SIZE;
            p *= base;
        }
        return exponent == INVALID_BIN ? INVALID_SIZE : p;
    }

    void bin_of(std::size_t bytes, unsigned int& bin, std::size_t& rounded) const
    {
        if (bytes > max_bin_bytes || bin_growth < 2) {
            bin = INVALID_BIN, rounded = bytes;
            return;
        }
        bin = min_bin, rounded = min_bin_bytes;
        while (rounded < bytes) rounded *= bin_growth, ++bin;
    }

    static cudaError_t resolve(int& device)
    {
        if (device == INVALID_DEVICE_ORDINAL) return cudaGetDevice(&device);
        return cudaSuccess;
    }

    // Releases the kept blocks of one device, or of all.
    cudaError_t release_cached(int device)
    {
        std::vector<block> gone;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            for (std::size_t i = 0; i < cached_.size();)
                if (device == INVALID_DEVICE_ORDINAL || cached_[i].device == device) {
                    gone.push_back(cached_[i]);
                    cached_bytes_ -= cached_[i].bytes;
                    cached_.erase(cached_.begin() + std::ptrdiff_t(i));
                } else {
                    ++i;
                }
        }
        cudaError_t result = cudaSuccess;
        for (const block& b : gone) {
            cudaEventDestroy(b.ready);
            const cudaError_t e = cudaFree(b.pointer);
            if (result == cudaSuccess) result = e;
        }
        return result;
    }

    std::mutex mutex_;
    std::vector<block> cached_, live_;
    std::size_t cached_bytes_ = 0;
};

}  // namespace cub
