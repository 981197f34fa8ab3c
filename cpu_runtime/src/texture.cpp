// CUDA arrays, texture objects and the texture unit's sampling (see
// texture.hpp for the arithmetic), and surface objects.
#include "internal.hpp"

#include <daziduza2_cpu/reduced_float.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

using daziduza2_cpu::detail::record;
using daziduza2_cpu::internal::copy_3d_box;
using daziduza2_cpu::internal::CopyBox;

// A CUDA array: slices of rows of width texels, one after another, in device
// memory.
struct cudaArray {
    cudaChannelFormatDesc desc{};
    std::size_t width = 0, height = 0, depth = 0;  // height and depth 1 where the array has no such dimension
    // Rows are packed without padding: the copies and the texture setup below all take width *
    // texel_bytes as the step from one row to the next.
    std::size_t texel_bytes = 0;
    cudaExtent made{};  // the extent as given, 0 where the array has no such dimension
    unsigned flags = 0;
    // Owned by the array: make_array gets it from cudaMalloc and cudaFreeArray gives it back.
    // Texture and surface objects point into it without owning it.
    char* data = nullptr;
};

namespace daziduza2_cpu::internal {
namespace {

// Channels of one size (8, 16 or 32 bits; 16 or 32 for floats), x first:
// the texel's size in bytes, or 0 for a format the stand-in does not read.
std::size_t texel_bytes(const cudaChannelFormatDesc& d)
{
    const int bits[4] = {d.x, d.y, d.z, d.w};
    // The channel count is the run of nonzero sizes from x on, so {8, 8, 8, 8} counts 4 and {8, 0,
    // 8, 0} counts 1. Three channels are refused.
    int channels = 0;
    while (channels < 4 && bits[channels] != 0) ++channels;
    if (channels == 0 || channels == 3) return 0;
    // Channels in use must match x, and those after the run must be 0. This is what turns away {8,
    // 0, 8, 0}, whose z comes after a gap, and {8, 16, 0, 0}, whose sizes differ.
    for (int c = 0; c < 4; ++c)
        if ((c < channels && bits[c] != d.x) || (c >= channels && bits[c] != 0)) return 0;
    const bool sized = d.f == cudaChannelFormatKindFloat ? (d.x == 16 || d.x == 32) : (d.x == 8 || d.x == 16 || d.x == 32);
    if (!sized || d.f == cudaChannelFormatKindNone) return 0;
    // Four 8-bit channels give 4 * 1 = 4 bytes, two 32-bit ones 2 * 4 = 8. Callers take the 0
    // returned above as an invalid channel descriptor.
    return std::size_t(channels) * std::size_t(d.x / 8);
}

// Right only for a format texel_bytes accepts: it has already ruled out three channels, so a
// nonzero z means four.
int channel_count(const cudaChannelFormatDesc& d) { return d.y == 0 ? 1 : d.z == 0 ? 2 : 4; }

// The layout holds what sampling reads. The resource description is kept beside it just to be
// handed back by cudaGetTextureObjectResourceDesc.
struct Texture : TextureLayout {
    cudaResourceDesc resource{};
};

// Channel c of texel (i, j, k), as its value or, for a normalized read, as the float it reads as.
double channel(const Texture& t, std::size_t i, std::size_t j, std::size_t k, int c)
{
    // Strides are in bytes. With four 16-bit channels (texel 8) and a pitch of 64, channel 3 of
    // texel (2, 1, 0) is at 64 + 16 + 6 = 86. The indices must already be in range; address() and
    // texel() see to that for sampling.
    const char* p = t.base + k * t.slice + j * t.pitch + i * t.texel + std::size_t(c) * std::size_t(t.format.x / 8);
    const int bits = t.format.x;
    if (t.format.f == cudaChannelFormatKindFloat) {
        if (bits == 32) {
            float v;
            // Copied out rather than read through a cast pointer, since device memory may hold the
            // value at an address not aligned for its type.
            std::memcpy(&v, p, 4);
            return v;
        }
        std::uint16_t h;
        std::memcpy(&h, p, 2);
        return double(daziduza2_cpu::detail::reduced::half_format::to_float(h));
    }
    // Wide enough for both the signed and the unsigned 32-bit range, and a double holds each of
    // those values exactly, so an element read loses nothing.
    long long v = 0;
    if (t.format.f == cudaChannelFormatKindSigned) {
        if (bits == 8) v = *reinterpret_cast<const std::int8_t*>(p);
        else if (bits == 16) { std::int16_t s; std::memcpy(&s, p, 2); v = s; }
        else { std::int32_t s; std::memcpy(&s, p, 4); v = s; }
    } else {
        if (bits == 8) v = *reinterpret_cast<const std::uint8_t*>(p);
        else if (bits == 16) { std::uint16_t s; std::memcpy(&s, p, 2); v = s; }
        else { std::uint32_t s; std::memcpy(&s, p, 4); v = s; }
    }
    if (!t.normalized_read) return double(v);
    // The greatest value reads as 1: for 8 bits, 255 / 255 = 1 and 51 / 255 = 0.2. The shift
    // relies on bits being 8 or 16, as cudaCreateTextureObject refuses normalized reads of 32-bit
    // channels.
    if (t.format.f == cudaChannelFormatKindUnsigned) return double(float(v) / float((1 << bits) - 1));
    const float scaled = float(v) / float((1 << (bits - 1)) - 1);
    // Two's complement has one more negative value than positive: -128 / 127 is about -1.008, so
    // it is brought up to -1, the same as -127.
    return double(scaled < -1.0f ? -1.0f : scaled);
}

// The texel index that address mode `mode` makes of index i of a dimension
// of n texels, or -1 for the border.
long long address(long long i, long long n, cudaTextureAddressMode mode, bool normalized)
{
    // Wrap and mirror hold for normalized coordinates alone; with texel coordinates they act as
    // clamp.
    if (!normalized && (mode == cudaAddressModeWrap || mode == cudaAddressModeMirror)) mode = cudaAddressModeClamp;
    switch (mode) {
    // C++'s % keeps the sign of i, hence the second step: for n = 4, i = -1 gives -1 + 4 = 3, and
    // i = 5 gives 1 + 4 = 5, then 1.
    case cudaAddressModeWrap: return ((i % n) + n) % n;
    case cudaAddressModeMirror: {
        // The pattern repeats every 2n texels, forward then backward. For n = 4, i = 3 gives k =
        // -1 and texel 3, i = 4 gives k = 0 and texel 3 again, i = 5 gives texel 2, and i = -1
        // gives k = 3 and texel 0.
        const long long k = ((i % (2 * n)) + 2 * n) % (2 * n) - n;  // in [-n, n)
        return (n - 1) - (k >= 0 ? k : -(1 + k));
    }
    // The -1 is a mark for texel(), which answers it with the border colour instead of reading
    // memory.
    case cudaAddressModeBorder: return i >= 0 && i < n ? i : -1;
    default: return i < 0 ? 0 : i >= n ? n - 1 : i;
    }
}

// One negative index is enough to make the whole texel border, with all four components from
// borderColor, even those the format lacks. Inside the texture, components past the format's
// channels read as 0.
void texel(const Texture& t, long long i, long long j, long long k, double out[4])
{
    for (int c = 0; c < 4; ++c)
        out[c] = (i < 0 || j < 0 || k < 0) ? double(t.desc.borderColor[c])
                 : c < t.channels          ? channel(t, std::size_t(i), std::size_t(j), std::size_t(k), c)
                                           : 0.0;
}

// The blend weight of a coordinate's fraction: 8 fractional bits.
float weight(float fraction) { return std::nearbyint(fraction * 256.0f) / 256.0f; }

// floor() of a coordinate as an index, saturated far outside any texture.
long long index_of(float x)
{
    const float f = std::floor(x);
    // Written as a negated comparison because a comparison with NaN is false. The bound has to
    // come before the cast, which is undefined for a float outside the range of long long, and it
    // leaves room for the i + 1 and 2 * n done on the result.
    if (!(f > -1e15f)) return -1000000000000000LL;  // NaN lands here too
    if (f > 1e15f) return 1000000000000000LL;
    return (long long)f;
}

// A texture or surface object is its handle.
template <class Object>
Object* object_of(unsigned long long handle)
{
    // No check is made here: the caller must know the handle to be live, or use the pointer merely
    // as a key, as live_objects::read does until it has found it.
    return reinterpret_cast<Object*>(std::uintptr_t(handle));
}
// Serves textures and surfaces alike, as both keep the description they were made from in a member
// named resource. A handle other than 0 is dereferenced, so it must belong to a live Object.
template <class Object>
cudaError_t resource_of(cudaResourceDesc* out, unsigned long long handle)
{
    if (out == nullptr || handle == 0) return record(cudaErrorInvalidValue);
    *out = object_of<const Object>(handle)->resource;
    return cudaSuccess;
}

// The objects of one kind not yet destroyed: made and destroyed here, so
// that the launch recorder can tell a handle of one from any other number.
template <class Object>
class live_objects {
public:
    unsigned long long make(const Object& object)
    {
        // The object is copied to the heap so that its address stays put for as long as the handle
        // is in use; that address is the handle.
        auto* made = new Object(object);
        std::lock_guard<std::mutex> lock(mutex_);
        live_.insert(made);
        return reinterpret_cast<std::uintptr_t>(made);
    }
    void destroy(unsigned long long handle)
    {
        Object* object = object_of<Object>(handle);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Taken out of the set before the delete, so that a read() on another thread either
            // finishes with the object first or no longer finds it. Handle 0 is harmless: erasing
            // an absent key and deleting null both do nothing.
            live_.erase(object);
        }
        delete object;
    }
    // Calls read(object) if `handle` is a live object's; false if not.
    template <class Read>
    bool read(unsigned long long handle, Read read)
    {
        const Object* object = object_of<const Object>(handle);
        // Held while the callback runs, which keeps destroy() from deleting the object under it.
        // The mutex is not recursive, so the callback must not call back into the same registry.
        std::lock_guard<std::mutex> lock(mutex_);
        // The handle may be any number, so the pointer is compared with the live ones and not
        // followed until it is found among them.
        if (live_.count(object) == 0) return false;
        read(*object);
        return true;
    }

private:
    // Guards live_; the objects themselves are not changed after make().
    std::mutex mutex_;
    std::set<const Object*> live_;
};

live_objects<Texture> g_textures;

}  // namespace
}  // namespace daziduza2_cpu::internal

using daziduza2_cpu::internal::Texture;

cudaChannelFormatDesc cudaCreateChannelDesc(int x, int y, int z, int w, cudaChannelFormatKind f)
{
    return cudaChannelFormatDesc{x, y, z, w, f};
}

namespace {

// Does the work of cudaMallocArray and cudaMalloc3DArray. A 1D layered request of (64, 0, 5) is
// stored as 64 x 1 x 5, while `made` keeps (64, 0, 5). *array is written only on success.
cudaError_t make_array(cudaArray_t* array, const cudaChannelFormatDesc* desc, std::size_t width, std::size_t height,
                       std::size_t depth, unsigned flags)
{
    // A 1D layered array is (width, 0, layers); a layered one has layers.
    const bool layered = (flags & cudaArrayLayered) != 0;
    // A depth without a height makes sense only when the depth counts layers, so (64, 0, 5)
    // without cudaArrayLayered is refused.
    if (array == nullptr || desc == nullptr || width == 0 || (height == 0 && depth != 0 && !layered) ||
        (layered && depth == 0))
        return record(cudaErrorInvalidValue);
    const std::size_t bytes = daziduza2_cpu::internal::texel_bytes(*desc);
    if (bytes == 0) return record(cudaErrorInvalidChannelDescriptor);
    auto* a = new cudaArray;
    a->desc = *desc;
    a->width = width;
    // Absent dimensions become 1 so that the size, the strides and the bounds checks can multiply
    // and compare without special cases.
    a->height = height == 0 ? 1 : height;
    a->depth = depth == 0 ? 1 : depth;
    a->texel_bytes = bytes;
    // Kept apart from the stored dimensions so that cudaArrayGetInfo can report the zeros the
    // caller passed.
    a->made = make_cudaExtent(width, height, depth);
    a->flags = flags;
    void* data = nullptr;
    // One contiguous block for all slices: 64 x 1 x 5 texels of 4 bytes take 1280 bytes. On
    // failure the descriptor is deleted and the error passed on.
    const cudaError_t error = cudaMalloc(&data, a->width * a->height * a->depth * bytes);
    if (error != cudaSuccess) {
        delete a;
        return error;
    }
    a->data = static_cast<char*>(data);
    *array = a;
    return cudaSuccess;
}

}  // namespace

cudaError_t cudaMallocArray(cudaArray_t* array, const cudaChannelFormatDesc* desc, std::size_t width, std::size_t height,
                            unsigned int flags)
{
    // Depth 0 means no third dimension, so cudaArrayLayered is refused here: a layered array must
    // come through cudaMalloc3DArray, which can give the layer count.
    return make_array(array, desc, width, height, 0, flags);
}

cudaError_t cudaMalloc3DArray(cudaArray_t* array, const cudaChannelFormatDesc* desc, cudaExtent extent, unsigned int flags)
{
    return make_array(array, desc, extent.width, extent.height, extent.depth, flags);
}

cudaError_t cudaArrayGetInfo(cudaChannelFormatDesc* desc, cudaExtent* extent, unsigned int* flags, cudaArray_t array)
{
    if (array == nullptr) return record(cudaErrorInvalidResourceHandle);
    // Each output is optional, and a null one is skipped.
    if (desc != nullptr) *desc = array->desc;
    if (extent != nullptr) *extent = array->made;
    if (flags != nullptr) *flags = array->flags;
    return cudaSuccess;
}

cudaError_t cudaGetChannelDesc(cudaChannelFormatDesc* desc, cudaArray_const_t array)
{
    if (desc == nullptr) return record(cudaErrorInvalidValue);
    if (array == nullptr) return record(cudaErrorInvalidResourceHandle);
    *desc = array->desc;
    return cudaSuccess;
}

cudaError_t cudaFreeArray(cudaArray_t array)
{
    // Freeing null succeeds and does nothing, as with free().
    if (array == nullptr) return cudaSuccess;
    const cudaError_t error = cudaFree(array->data);
    // The descriptor goes even if cudaFree reports an error, so the handle is dead after this call
    // whatever it returns.
    delete array;
    return error;
}

cudaError_t cudaMalloc3D(cudaPitchedPtr* pitchedDevPtr, cudaExtent extent)
{
    if (pitchedDevPtr == nullptr) return record(cudaErrorInvalidValue);
    // The slices are stacked as further rows of one pitched block: height 4 and depth 3 make 12
    // rows. Recording extent.height as ysize below lets later calls find slice z at z * pitch *
    // ysize.
    const std::size_t rows = extent.height * extent.depth;
    void* ptr = nullptr;
    std::size_t pitch = 0;
    const cudaError_t error = cudaMallocPitch(&ptr, &pitch, extent.width, rows);
    if (error != cudaSuccess) return error;
    *pitchedDevPtr = make_cudaPitchedPtr(ptr, pitch, extent.width, extent.height);
    return cudaSuccess;
}

cudaError_t cudaMemset3DAsync(cudaPitchedPtr pitchedDevPtr, int value, cudaExtent extent, cudaStream_t stream)
{
    // Width is in bytes here. The height is held against ysize only when there is more than one
    // slice, because only then does ysize set where the next one starts.
    if (extent.width > pitchedDevPtr.pitch || (extent.depth > 1 && extent.height > pitchedDevPtr.ysize))
        return record(cudaErrorInvalidValue);
    char* base = static_cast<char*>(pitchedDevPtr.ptr);
    const std::size_t slice = pitchedDevPtr.pitch * pitchedDevPtr.ysize;
    // Set slice by slice, since the bytes between a row's width and the pitch must be left alone.
    // An error stops the loop with earlier slices already issued; depth 0 succeeds without
    // touching memory.
    for (std::size_t z = 0; z < extent.depth; ++z)
        if (const cudaError_t error =
                cudaMemset2DAsync(base + z * slice, pitchedDevPtr.pitch, value, extent.width, extent.height, stream))
            return error;
    return cudaSuccess;
}

cudaError_t cudaMemset3D(cudaPitchedPtr pitchedDevPtr, int value, cudaExtent extent)
{
    return cudaMemset3DAsync(pitchedDevPtr, value, extent, nullptr);
}

namespace {

// A 2D copy of rows (into or out of an array, or a slice of a box); waited for unless `async`.
cudaError_t copy_array_rows(char* dst, std::size_t dpitch, const char* src, std::size_t spitch, std::size_t width,
                            std::size_t height, cudaMemcpyKind kind, cudaStream_t stream, bool async)
{
    // The stream matters to the asynchronous form alone; the waiting form takes none.
    return async ? cudaMemcpy2DAsync(dst, dpitch, src, spitch, width, height, kind, stream)
                 : cudaMemcpy2D(dst, dpitch, src, spitch, width, height, kind);
}

// One side of a 3D copy: the box's first byte, and the steps between rows and slices.
struct box_side {
    char* first = nullptr;
    // Both in bytes.
    std::size_t row = 0, slice = 0;
};

// Fills *side from the array if there is one, otherwise from the pitched pointer, and returns
// false for a box that does not fit. pos.x counts texels for an array but bytes for a pointer;
// `element` is the bytes in one unit of extent.width.
bool side_of(cudaArray_t array, cudaPos pos, const cudaPitchedPtr& ptr, cudaExtent extent, std::size_t element,
             box_side* side)
{
    if (array != nullptr) {
        const std::size_t row = array->width * array->texel_bytes;
        // Each position is compared before it is subtracted: these are unsigned, so 8 - 9 would
        // wrap to a huge value and let the extent through.
        if (pos.x > array->width || extent.width > array->width - pos.x || pos.y > array->height ||
            extent.height > array->height - pos.y || pos.z > array->depth || extent.depth > array->depth - pos.z)
            return false;
        side->row = row;
        side->slice = row * array->height;
        // For 8 x 4 slices of 4-byte texels, a row is 32 bytes and a slice 128, so position (2, 1,
        // 1) starts at 128 + 32 + 8 = 168.
        side->first = array->data + pos.z * side->slice + pos.y * row + pos.x * array->texel_bytes;
        return true;
    }
    // Only the extent along x is checked against the pitch; the rows and slices must be kept
    // inside the allocation by the caller.
    if (ptr.ptr == nullptr || pos.x > ptr.pitch || extent.width * element > ptr.pitch - pos.x) return false;
    side->row = ptr.pitch;
    side->slice = ptr.pitch * ptr.ysize;
    side->first = static_cast<char*>(ptr.ptr) + pos.z * side->slice + pos.y * ptr.pitch + pos.x;
    return true;
}

}  // namespace

// Turns the parameters into two byte pointers with strides and a width in bytes. False means they
// describe no valid copy, and *box is then left as it was.
bool daziduza2_cpu::internal::copy_3d_box(const cudaMemcpy3DParms& p, CopyBox* box)
{
    // A side named both ways is ambiguous. A side named neither way fails in side_of, on its null
    // pointer.
    if ((p.srcArray != nullptr && p.srcPtr.ptr != nullptr) || (p.dstArray != nullptr && p.dstPtr.ptr != nullptr)) return false;
    const cudaArray* array = p.srcArray != nullptr ? p.srcArray : p.dstArray;
    // extent.width counts texels as soon as an array takes part and bytes otherwise. Copying 10
    // texels of 4 bytes between an array and a pointer therefore moves 40 bytes a row.
    const std::size_t element = array != nullptr ? array->texel_bytes : 1;
    box_side src, dst;
    if (!side_of(p.srcArray, p.srcPos, p.srcPtr, p.extent, element, &src) ||
        !side_of(p.dstArray, p.dstPos, p.dstPtr, p.extent, element, &dst))
        return false;
    *box = CopyBox{dst.first, src.first, dst.row, src.row, dst.slice, src.slice, p.extent.width * element,
                   p.extent.height, p.extent.depth};
    return true;
}

namespace {

cudaError_t copy_3d(const cudaMemcpy3DParms* p, cudaStream_t stream, bool async)
{
    CopyBox box{};
    // The box is checked as a whole before the first slice moves, so invalid parameters copy
    // nothing.
    if (p == nullptr || !copy_3d_box(*p, &box)) return record(cudaErrorInvalidValue);
    for (std::size_t z = 0; z < box.depth; ++z) {
        const cudaError_t error = copy_array_rows(box.dst + z * box.dst_slice, box.dst_row, box.src + z * box.src_slice,
                                                  box.src_row, box.width, box.height, p->kind, stream, async);
        // An error ends the copy with the earlier slices already copied or queued. A box of depth
        // 0 succeeds without copying.
        if (error != cudaSuccess) return error;
    }
    return cudaSuccess;
}

}  // namespace

cudaError_t cudaMemcpy3D(const cudaMemcpy3DParms* p) { return copy_3d(p, nullptr, false); }
cudaError_t cudaMemcpy3DAsync(const cudaMemcpy3DParms* p, cudaStream_t stream) { return copy_3d(p, stream, true); }

namespace {

// The array's bytes [wOffset, wOffset + width) of rows [hOffset, hOffset + height), as a pitched range.
bool array_range(cudaArray_const_t a, std::size_t wOffset, std::size_t hOffset, std::size_t width, std::size_t height)
{
    // Layers and slices count as further rows, so a row offset can reach into them. With 16 x 4
    // texels of 4 bytes and 2 layers, a row is 64 bytes and there are 8 rows: 16 bytes at offset
    // 48 fit, 17 do not.
    const std::size_t row = a->width * a->texel_bytes, rows = a->height * a->depth;
    return wOffset <= row && width <= row - wOffset && hOffset <= rows && height <= rows - hOffset;
}

}  // namespace

namespace {

// Treats the array as pitched memory whose pitch is its packed row. Offsets and width are in
// bytes, not texels, while hOffset and height are in rows.
cudaError_t copy_to_array(cudaArray_t dst, std::size_t wOffset, std::size_t hOffset, const void* src, std::size_t spitch,
                          std::size_t width, std::size_t height, cudaMemcpyKind kind, cudaStream_t stream, bool async)
{
    if (dst == nullptr || !array_range(dst, wOffset, hOffset, width, height)) return record(cudaErrorInvalidValue);
    const std::size_t row = dst->width * dst->texel_bytes;
    return copy_array_rows(dst->data + hOffset * row + wOffset, row, static_cast<const char*>(src), spitch, width, height, kind,
                           stream, async);
}

// The mirror of copy_to_array, with the same units and range check applied to the source.
cudaError_t copy_from_array(void* dst, std::size_t dpitch, cudaArray_const_t src, std::size_t wOffset, std::size_t hOffset,
                            std::size_t width, std::size_t height, cudaMemcpyKind kind, cudaStream_t stream, bool async)
{
    if (src == nullptr || !array_range(src, wOffset, hOffset, width, height)) return record(cudaErrorInvalidValue);
    const std::size_t row = src->width * src->texel_bytes;
    return copy_array_rows(static_cast<char*>(dst), dpitch, src->data + hOffset * row + wOffset, row, width, height, kind,
                           stream, async);
}

}  // namespace

cudaError_t cudaMemcpy2DToArray(cudaArray_t dst, std::size_t wOffset, std::size_t hOffset, const void* src, std::size_t spitch,
                                std::size_t width, std::size_t height, cudaMemcpyKind kind)
{
    return copy_to_array(dst, wOffset, hOffset, src, spitch, width, height, kind, nullptr, false);
}

cudaError_t cudaMemcpy2DToArrayAsync(cudaArray_t dst, std::size_t wOffset, std::size_t hOffset, const void* src,
                                     std::size_t spitch, std::size_t width, std::size_t height, cudaMemcpyKind kind,
                                     cudaStream_t stream)
{
    return copy_to_array(dst, wOffset, hOffset, src, spitch, width, height, kind, stream, true);
}

cudaError_t cudaMemcpy2DFromArray(void* dst, std::size_t dpitch, cudaArray_const_t src, std::size_t wOffset,
                                  std::size_t hOffset, std::size_t width, std::size_t height, cudaMemcpyKind kind)
{
    return copy_from_array(dst, dpitch, src, wOffset, hOffset, width, height, kind, nullptr, false);
}

cudaError_t cudaMemcpy2DFromArrayAsync(void* dst, std::size_t dpitch, cudaArray_const_t src, std::size_t wOffset,
                                       std::size_t hOffset, std::size_t width, std::size_t height, cudaMemcpyKind kind,
                                       cudaStream_t stream)
{
    return copy_from_array(dst, dpitch, src, wOffset, hOffset, width, height, kind, stream, true);
}

// The deprecated forms copy `count` bytes from (wOffset, hOffset) on,
// through the rows that follow.
cudaError_t cudaMemcpyToArray(cudaArray_t dst, std::size_t wOffset, std::size_t hOffset, const void* src, std::size_t count,
                              cudaMemcpyKind kind)
{
    if (dst == nullptr) return record(cudaErrorInvalidValue);
    // A byte offset into the packed block, so a run that passes a row's end goes on at the start
    // of the next. With 64-byte rows, (16, 1) starts at byte 80, and 60 bytes from there end 12
    // bytes into row 2.
    const std::size_t row = dst->width * dst->texel_bytes, start = hOffset * row + wOffset;
    const std::size_t rows = dst->height * dst->depth;
    if (wOffset > row || hOffset > rows || count > row * rows - start) return record(cudaErrorInvalidValue);
    // One linear copy is enough even across rows, because the array has no padding between them.
    return cudaMemcpy(dst->data + start, src, count, kind);
}

cudaError_t cudaMemcpyFromArray(void* dst, cudaArray_const_t src, std::size_t wOffset, std::size_t hOffset,
                                std::size_t count, cudaMemcpyKind kind)
{
    if (src == nullptr) return record(cudaErrorInvalidValue);
    const std::size_t row = src->width * src->texel_bytes, start = hOffset * row + wOffset;
    const std::size_t rows = src->height * src->depth;
    if (wOffset > row || hOffset > rows || count > row * rows - start) return record(cudaErrorInvalidValue);
    return cudaMemcpy(dst, src->data + start, count, kind);
}

// Reduces each kind of resource to one base pointer, format, size and set of strides, so that
// sampling need not know where the texels came from. The texels are not copied: the memory must
// outlive the object, and later writes to it show in later reads. The resource view is ignored.
cudaError_t cudaCreateTextureObject(cudaTextureObject_t* texObject, const cudaResourceDesc* resDesc,
                                    const cudaTextureDesc* texDesc, const cudaResourceViewDesc*)
{
    if (texObject == nullptr || resDesc == nullptr || texDesc == nullptr) return record(cudaErrorInvalidValue);
    Texture t;
    t.resource = *resDesc;
    t.desc = *texDesc;
    switch (resDesc->resType) {
    case cudaResourceTypeArray: {
        const cudaArray* a = resDesc->res.array.array;
        if (a == nullptr) return record(cudaErrorInvalidResourceHandle);
        t.base = a->data;
        t.format = a->desc;
        t.width = a->width;
        t.height = a->height;
        t.depth = a->depth;
        t.texel = a->texel_bytes;
        t.pitch = a->width * a->texel_bytes;
        t.slice = t.pitch * a->height;
        break;
    }
    case cudaResourceTypeLinear:
        t.base = static_cast<const char*>(resDesc->res.linear.devPtr);
        t.format = resDesc->res.linear.desc;
        t.texel = daziduza2_cpu::internal::texel_bytes(t.format);
        // An unsupported format gives texel 0; the test avoids dividing by it, and the check after
        // the switch reports it. Bytes short of a whole texel are left out: 1000 bytes of 16-byte
        // texels make 62.
        t.width = t.texel == 0 ? 0 : resDesc->res.linear.sizeInBytes / t.texel;
        t.pitch = resDesc->res.linear.sizeInBytes;
        if (t.base == nullptr || !daziduza2_cpu::is_device_range(t.base, resDesc->res.linear.sizeInBytes))
            return record(cudaErrorInvalidValue);
        break;
    case cudaResourceTypePitch2D:
        t.base = static_cast<const char*>(resDesc->res.pitch2D.devPtr);
        t.format = resDesc->res.pitch2D.desc;
        t.width = resDesc->res.pitch2D.width;
        t.height = resDesc->res.pitch2D.height;
        t.pitch = resDesc->res.pitch2D.pitchInBytes;
        t.texel = daziduza2_cpu::internal::texel_bytes(t.format);
        // The last row needs its texels but not the padding after them: 3 rows of 40 bytes at
        // pitch 256 need 2 * 256 + 40 = 552 bytes. Testing for height 0 first keeps height - 1
        // from wrapping.
        if (t.base == nullptr || t.height == 0 || t.width * t.texel > t.pitch ||
            !daziduza2_cpu::is_device_range(t.base, (t.height - 1) * t.pitch + t.width * t.texel))
            return record(cudaErrorInvalidValue);
        break;
    default: return record(cudaErrorInvalidValue);  // mipmapped arrays are not provided
    }
    // Left until after the switch so that one check covers all the resource kinds; channel_count
    // below depends on it.
    if (t.texel == 0) return record(cudaErrorInvalidChannelDescriptor);
    if (t.width == 0) return record(cudaErrorInvalidValue);
    t.channels = daziduza2_cpu::internal::channel_count(t.format);
    const bool integer = t.format.f != cudaChannelFormatKindFloat;
    // The read mode has no effect on float formats, which are read as they are.
    t.normalized_read = integer && texDesc->readMode == cudaReadModeNormalizedFloat;
    // Only 8- and 16-bit integers read as normalized floats, and only floats filter.
    if (t.normalized_read && t.format.x == 32) return record(cudaErrorInvalidValue);
    // Raw integers cannot be blended, so linear filtering needs a float format or a normalized
    // read.
    if (texDesc->filterMode == cudaFilterModeLinear && integer && !t.normalized_read) return record(cudaErrorInvalidValue);
    *texObject = daziduza2_cpu::internal::g_textures.make(t);
    return cudaSuccess;
}

cudaError_t cudaDestroyTextureObject(cudaTextureObject_t texObject)
{
    // Removes the object alone; the array or memory it read from stays with its owner.
    daziduza2_cpu::internal::g_textures.destroy(texObject);
    return cudaSuccess;
}

bool daziduza2_cpu::internal::texture_layout(unsigned long long handle, TextureLayout* out)
{
    // Copies the layout part of the Texture while the registry's lock is held. For a number that
    // is no live texture it returns false and leaves *out alone.
    return g_textures.read(handle, [&](const Texture& t) { *out = t; });
}

cudaError_t cudaGetTextureObjectResourceDesc(cudaResourceDesc* resDesc, cudaTextureObject_t texObject)
{
    return daziduza2_cpu::internal::resource_of<Texture>(resDesc, texObject);
}

cudaError_t cudaGetTextureObjectTextureDesc(cudaTextureDesc* texDesc, cudaTextureObject_t texObject)
{
    if (texDesc == nullptr || texObject == 0) return record(cudaErrorInvalidValue);
    *texDesc = daziduza2_cpu::internal::object_of<const Texture>(texObject)->desc;
    return cudaSuccess;
}

namespace daziduza2_cpu::detail {

// Reads by texel index, without coordinates, filtering or address modes: an index outside gives
// zeros in all four components, whatever the border colour. The handle is followed without a look
// in the registry, so it must be live.
void texture_fetch_index(cudaTextureObject_t texture, long long index, double out[4])
{
    using namespace internal;
    const Texture& t = *internal::object_of<const Texture>(texture);
    if (index < 0 || index >= (long long)t.width) {
        for (int c = 0; c < 4; ++c) out[c] = 0.0;
        return;
    }
    texel(t, index, 0, 0, out);
}

// Scales the coordinates to texels, then either reads the one texel they fall in or blends the 2,
// 4 or 8 around them. All four outputs are written in both cases. The handle must be live.
void texture_sample(cudaTextureObject_t texture, texture_fetch kind, float x, float y, float z, double out[4])
{
    using namespace internal;
    const Texture& t = *internal::object_of<const Texture>(texture);
    // Signed copies, because neighbours of an edge texel can have negative indices, which
    // address() must see as such.
    const long long w = (long long)t.width, h = (long long)t.height, d = (long long)t.depth;
    const bool normalized = t.desc.normalizedCoords != 0;
    const bool layered = kind == fetch_1d_layered || kind == fetch_2d_layered;
    // The layer is not counted as a dimension: it is neither filtered nor put through an address
    // mode.
    const int dims = kind == fetch_3d ? 3 : kind == fetch_2d || kind == fetch_2d_layered ? 2 : 1;
    // z is cut to a whole number and clamped to the layers there are: of 5 layers, 2.7 picks layer
    // 2, 9 picks 4 and -1 picks 0. It stays a plain index even when the coordinates are
    // normalized.
    const long long layer = layered ? std::min(std::max((long long)z, 0LL), d - 1) : 0;
    // In a texture 8 wide, x = 0.25 becomes 2.0. From here on both kinds of coordinate are in
    // texels, and `normalized` matters only to the address modes.
    if (normalized) {
        x *= float(w);
        if (dims > 1) y *= float(h);
        if (dims > 2) z *= float(d);
    }
    const auto at = [&](long long i, long long j, long long k, double v[4]) {
        const long long ai = address(i, w, t.desc.addressMode[0], normalized);
        // An unused dimension is fixed at 0 and skips its address mode, so it cannot make the
        // texel a border one.
        const long long aj = dims > 1 ? address(j, h, t.desc.addressMode[1], normalized) : 0;
        const long long ak = layered ? layer : dims > 2 ? address(k, d, t.desc.addressMode[2], normalized) : 0;
        texel(t, ai, aj, ak, v);
    };
    // Without filtering, texel i covers [i, i + 1): x = 2.7 reads texel 2.
    if (t.desc.filterMode != cudaFilterModeLinear)
        return at(index_of(x), dims > 1 ? index_of(y) : 0, dims > 2 ? index_of(z) : 0, out);
    // Texel centres lie at half coordinates, so the shift makes a centre a whole number. x = 2.5
    // gives 2.0, texel 2 alone; x = 2.0 gives 1.5, an even blend of texels 1 and 2.
    const float xb = x - 0.5f, yb = y - 0.5f, zb = z - 0.5f;
    const long long i = index_of(xb), j = dims > 1 ? index_of(yb) : 0, k = dims > 2 ? index_of(zb) : 0;
    // The fraction is rounded to 1/256 steps: 0.3 becomes 77 / 256, about 0.3008. One just under 1
    // can round up to 1.0, and the blend then takes the upper neighbour whole.
    const float a = weight(xb - std::floor(xb));
    const float b = dims > 1 ? weight(yb - std::floor(yb)) : 0.0f, c = dims > 2 ? weight(zb - std::floor(zb)) : 0.0f;
    // The 2^dims texels of the blend, x fastest.
    double v[8][4] = {};
    // The bits of n choose the neighbour: n = 5 is (i + 1, j, k + 1). Each goes through its own
    // address mode, so at an edge wrap blends with the far side and border with the border colour.
    for (int n = 0; n < (1 << dims); ++n) at(i + (n & 1), j + ((n >> 1) & 1), k + ((n >> 2) & 1), v[n]);
    // The weights sum to 1. In 2D, a = 0.25 and b = 0.5 weigh the four texels 0.375, 0.125, 0.375
    // and 0.125. The arithmetic is in float, although texels and results are held as double.
    for (int ch = 0; ch < 4; ++ch) {
        float r;
        const auto f = [&](int n) { return float(v[n][ch]); };
        if (dims == 3)
            r = (1.0f - a) * (1.0f - b) * (1.0f - c) * f(0) + a * (1.0f - b) * (1.0f - c) * f(1) +
                (1.0f - a) * b * (1.0f - c) * f(2) + a * b * (1.0f - c) * f(3) + (1.0f - a) * (1.0f - b) * c * f(4) +
                a * (1.0f - b) * c * f(5) + (1.0f - a) * b * c * f(6) + a * b * c * f(7);
        else if (dims == 2)
            r = (1.0f - a) * (1.0f - b) * f(0) + a * (1.0f - b) * f(1) + (1.0f - a) * b * f(2) + a * b * f(3);
        else
            r = (1.0f - a) * f(0) + a * f(1);
        out[ch] = r;
    }
}

}  // namespace daziduza2_cpu::detail

namespace {

struct Surface {
    cudaResourceDesc resource{};
    // The array named by `resource`, checked for null at creation. It must outlive the surface, as
    // it is followed on each access.
    const cudaArray* array = nullptr;
};

// Kept apart from g_textures, so a texture's handle is not found here, nor a surface's there.
daziduza2_cpu::internal::live_objects<Surface> g_surfaces;

}  // namespace

bool daziduza2_cpu::internal::surface_layout(unsigned long long handle, SurfaceLayout* out)
{
    return g_surfaces.read(handle, [&](const Surface& s) {
        // Read from the array at the time of the call, so the array must still exist. The second
        // value is the row's length in bytes, not texels.
        const cudaArray& a = *s.array;
        *out = SurfaceLayout{a.data, a.width * a.texel_bytes, a.height, a.depth};
    });
}

cudaError_t cudaCreateSurfaceObject(cudaSurfaceObject_t* pSurfObject, const cudaResourceDesc* pResDesc)
{
    if (pSurfObject == nullptr || pResDesc == nullptr || pResDesc->resType != cudaResourceTypeArray)
        return record(cudaErrorInvalidValue);
    const cudaArray* a = pResDesc->res.array.array;
    if (a == nullptr) return record(cudaErrorInvalidResourceHandle);
    // The array must have been made with this flag; it cannot be added afterwards.
    if ((a->flags & cudaArraySurfaceLoadStore) == 0) return record(cudaErrorInvalidValue);
    *pSurfObject = g_surfaces.make(Surface{*pResDesc, a});
    return cudaSuccess;
}

cudaError_t cudaDestroySurfaceObject(cudaSurfaceObject_t surfObject)
{
    g_surfaces.destroy(surfObject);
    return cudaSuccess;
}

cudaError_t cudaGetSurfaceObjectResourceDesc(cudaResourceDesc* pResDesc, cudaSurfaceObject_t surfObject)
{
    return daziduza2_cpu::internal::resource_of<Surface>(pResDesc, surfObject);
}

namespace daziduza2_cpu::detail {

// Gives the address of an access of `bytes` bytes. x is in bytes, y in rows and z in slices. In
// zero mode an access outside gives null, so a caller using that mode has to test for it.
void* surface_address(cudaSurfaceObject_t surface, int x, int y, int z, std::size_t bytes, cudaSurfaceBoundaryMode mode)
{
    const cudaArray& a = *internal::object_of<const Surface>(surface)->array;
    const long long row = (long long)(a.width * a.texel_bytes), rows = (long long)a.height, slices = (long long)a.depth;
    long long bx = x, by = y, bz = z;
    // The whole access must fit, not just its first byte: in a 32-byte row a 4-byte access may
    // start at 28 but not at 29.
    const bool inside = bx >= 0 && bx + (long long)bytes <= row && by >= 0 && by < rows && bz >= 0 && bz < slices;
    if (!inside) {
        if (mode == cudaBoundaryModeZero) return nullptr;
        // An access wider than a row fits nowhere, so it traps even in clamp mode. This also keeps
        // `last` below from going negative.
        if (mode == cudaBoundaryModeTrap || (long long)bytes > row) {
            std::fprintf(stderr, "daziduza2 cpu backend: surface access at byte %d of row %d of slice %d outside its %lld x %lld x %lld bytes\n",
                         x, y, z, row, rows, slices);
            trap();
        }
        // The nearest whole access inside the array.
        const long long last = (row - (long long)bytes) / (long long)bytes * (long long)bytes;
        // `last` is the last multiple of `bytes` at which a whole access fits: 28 for 4 bytes in a
        // 32-byte row, so x = 40 is moved to 28 and a negative x to 0.
        bx = bx < 0 ? 0 : bx > last ? last : bx;
        by = by < 0 ? 0 : by >= rows ? rows - 1 : by;
        bz = bz < 0 ? 0 : bz >= slices ? slices - 1 : bz;
    }
    // With 4 rows of 32 bytes to a slice, byte 8 of row 2 of slice 1 is at (4 + 2) * 32 + 8 = 200.
    return a.data + (bz * rows + by) * row + bx;
}

}  // namespace daziduza2_cpu::detail
