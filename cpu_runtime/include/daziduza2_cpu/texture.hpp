// Texture and surface objects of the stand-in: CUDA arrays (1D, 2D and 3D),
// 3D memory and copies, channel formats, texture objects over arrays, linear
// and pitched memory, the fetches tex1Dfetch, tex1D, tex2D and tex3D, and
// surface objects over arrays with surf1D/2D/3Dread and write. Included by
// cuda_api.hpp.
//
// A fetch follows the texture unit's documented arithmetic: coordinates
// (normalized ones times the size) address texels, point sampling takes
// texel floor(x), linear filtering blends texels floor(x - 0.5) and the next
// (in each dimension) with weights kept, as the hardware keeps them, in 9-bit fixed point with 8
// fractional bits (here the weight rounded to the nearest 1/256), and the
// address modes wrap, mirror (both for normalized coordinates; otherwise they
// clamp), clamp or read the border colour per texel index, as OpenGL's
// texture units define them. The blend is computed in float, term by term as
// (1 - a) T0 + a T1 (and the four or eight terms of a 2D or 3D blend in the
// guide's order);
// a GPU blends in its own fixed-function precision, so a filtered value may
// differ from a GPU's in its last bits. Integer texels read as normalized
// floats become v / (2^bits - 1) (unsigned) or max(v / (2^(bits - 1) - 1), -1)
// (signed), rounded once.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

enum cudaChannelFormatKind {
    cudaChannelFormatKindSigned = 0,
    cudaChannelFormatKindUnsigned = 1,
    cudaChannelFormatKindFloat = 2,
    cudaChannelFormatKindNone = 3,
};

// Bits of each channel (x, y, z, w; 0 for none) and their kind.
struct cudaChannelFormatDesc {
    int x, y, z, w;
    cudaChannelFormatKind f;
};

struct cudaArray;
typedef cudaArray* cudaArray_t;
typedef const cudaArray* cudaArray_const_t;

// 3D memory: an extent's width counts bytes for linear memory and elements
// for arrays, and so does a position's x.
struct cudaExtent {
    std::size_t width, height, depth;
};
struct cudaPos {
    std::size_t x, y, z;
};
struct cudaPitchedPtr {
    void* ptr;
    std::size_t pitch;
    std::size_t xsize, ysize;
};
struct cudaMemcpy3DParms {
    cudaArray_t srcArray;
    cudaPos srcPos;
    cudaPitchedPtr srcPtr;
    cudaArray_t dstArray;
    cudaPos dstPos;
    cudaPitchedPtr dstPtr;
    cudaExtent extent;
    cudaMemcpyKind kind;
};
inline cudaExtent make_cudaExtent(std::size_t w, std::size_t h, std::size_t d) { return cudaExtent{w, h, d}; }
inline cudaPos make_cudaPos(std::size_t x, std::size_t y, std::size_t z) { return cudaPos{x, y, z}; }
inline cudaPitchedPtr make_cudaPitchedPtr(void* d, std::size_t p, std::size_t xsz, std::size_t ysz)
{
    return cudaPitchedPtr{d, p, xsz, ysz};
}

enum cudaResourceType {
    cudaResourceTypeArray = 0,
    cudaResourceTypeMipmappedArray = 1,
    cudaResourceTypeLinear = 2,
    cudaResourceTypePitch2D = 3,
};

struct cudaResourceDesc {
    cudaResourceType resType;
    union {
        struct {
            cudaArray_t array;
        } array;
        struct {
            void* mipmap;
        } mipmap;
        struct {
            void* devPtr;
            cudaChannelFormatDesc desc;
            std::size_t sizeInBytes;
        } linear;
        struct {
            void* devPtr;
            cudaChannelFormatDesc desc;
            std::size_t width;
            std::size_t height;
            std::size_t pitchInBytes;
        } pitch2D;
    } res;
};

struct cudaResourceViewDesc;

enum cudaTextureAddressMode {
    cudaAddressModeWrap = 0,
    cudaAddressModeClamp = 1,
    cudaAddressModeMirror = 2,
    cudaAddressModeBorder = 3,
};
enum cudaTextureFilterMode { cudaFilterModePoint = 0, cudaFilterModeLinear = 1 };
enum cudaTextureReadMode { cudaReadModeElementType = 0, cudaReadModeNormalizedFloat = 1 };

struct cudaTextureDesc {
    cudaTextureAddressMode addressMode[3];
    cudaTextureFilterMode filterMode;
    cudaTextureReadMode readMode;
    int sRGB;
    float borderColor[4];
    int normalizedCoords;
    unsigned int maxAnisotropy;
    cudaTextureFilterMode mipmapFilterMode;
    float mipmapLevelBias;
    float minMipmapLevelClamp;
    float maxMipmapLevelClamp;
    int disableTrilinearOptimization;
    int seamlessCubemap;
};

typedef unsigned long long cudaTextureObject_t;
typedef unsigned long long cudaSurfaceObject_t;

// What a surface access outside its array does: read 0 and write nothing,
// clamp to the array's edge, or trap (the launch fails).
enum cudaSurfaceBoundaryMode {
    cudaBoundaryModeZero = 0,
    cudaBoundaryModeClamp = 1,
    cudaBoundaryModeTrap = 2,
};

// cudaMallocArray's flags: a surface needs an array made for load and store.
#define cudaArrayDefault 0x00
#define cudaArrayLayered 0x01
#define cudaArraySurfaceLoadStore 0x02

extern "C" {
cudaChannelFormatDesc cudaCreateChannelDesc(int x, int y, int z, int w, cudaChannelFormatKind f);
// A 1D (height 0) or 2D array of width x height texels of `desc`.
cudaError_t cudaMallocArray(cudaArray_t* array, const cudaChannelFormatDesc* desc, std::size_t width, std::size_t height,
                            unsigned int flags);
cudaError_t cudaFreeArray(cudaArray_t array);
// An array's format, its extent as made (0 for the dimensions it lacks) and flags.
cudaError_t cudaArrayGetInfo(cudaChannelFormatDesc* desc, cudaExtent* extent, unsigned int* flags, cudaArray_t array);
cudaError_t cudaGetChannelDesc(cudaChannelFormatDesc* desc, cudaArray_const_t array);
// A 1D (height and depth 0), 2D (depth 0) or 3D array of extent texels.
cudaError_t cudaMalloc3DArray(cudaArray_t* array, const cudaChannelFormatDesc* desc, cudaExtent extent, unsigned int flags);
// Pitched memory of extent.depth slices of extent.height rows of extent.width bytes.
cudaError_t cudaMalloc3D(cudaPitchedPtr* pitchedDevPtr, cudaExtent extent);
cudaError_t cudaMemset3D(cudaPitchedPtr pitchedDevPtr, int value, cudaExtent extent);
cudaError_t cudaMemset3DAsync(cudaPitchedPtr pitchedDevPtr, int value, cudaExtent extent, cudaStream_t stream);
// A box between pitched memory and arrays, either way: slices of rows.
cudaError_t cudaMemcpy3D(const cudaMemcpy3DParms* p);
cudaError_t cudaMemcpy3DAsync(const cudaMemcpy3DParms* p, cudaStream_t stream);
// wOffset and width are in bytes, hOffset and height in rows.
cudaError_t cudaMemcpy2DToArray(cudaArray_t dst, std::size_t wOffset, std::size_t hOffset, const void* src, std::size_t spitch,
                                std::size_t width, std::size_t height, cudaMemcpyKind kind);
cudaError_t cudaMemcpy2DFromArray(void* dst, std::size_t dpitch, cudaArray_const_t src, std::size_t wOffset,
                                  std::size_t hOffset, std::size_t width, std::size_t height, cudaMemcpyKind kind);
cudaError_t cudaMemcpyToArray(cudaArray_t dst, std::size_t wOffset, std::size_t hOffset, const void* src, std::size_t count,
                              cudaMemcpyKind kind);
cudaError_t cudaMemcpy2DToArrayAsync(cudaArray_t dst, std::size_t wOffset, std::size_t hOffset, const void* src,
                                     std::size_t spitch, std::size_t width, std::size_t height, cudaMemcpyKind kind,
                                     cudaStream_t stream);
cudaError_t cudaMemcpy2DFromArrayAsync(void* dst, std::size_t dpitch, cudaArray_const_t src, std::size_t wOffset,
                                       std::size_t hOffset, std::size_t width, std::size_t height, cudaMemcpyKind kind,
                                       cudaStream_t stream);
cudaError_t cudaMemcpyFromArray(void* dst, cudaArray_const_t src, std::size_t wOffset, std::size_t hOffset,
                                std::size_t count, cudaMemcpyKind kind);
cudaError_t cudaCreateTextureObject(cudaTextureObject_t* texObject, const cudaResourceDesc* resDesc,
                                    const cudaTextureDesc* texDesc, const cudaResourceViewDesc* resViewDesc);
cudaError_t cudaDestroyTextureObject(cudaTextureObject_t texObject);
cudaError_t cudaGetTextureObjectResourceDesc(cudaResourceDesc* resDesc, cudaTextureObject_t texObject);
cudaError_t cudaGetTextureObjectTextureDesc(cudaTextureDesc* texDesc, cudaTextureObject_t texObject);
cudaError_t cudaCreateSurfaceObject(cudaSurfaceObject_t* pSurfObject, const cudaResourceDesc* pResDesc);
cudaError_t cudaDestroySurfaceObject(cudaSurfaceObject_t surfObject);
cudaError_t cudaGetSurfaceObjectResourceDesc(cudaResourceDesc* pResDesc, cudaSurfaceObject_t surfObject);
}

inline cudaError_t cudaMallocArray(cudaArray_t* array, const cudaChannelFormatDesc* desc, std::size_t width)
{
    return cudaMallocArray(array, desc, width, 0, 0);
}
inline cudaError_t cudaMallocArray(cudaArray_t* array, const cudaChannelFormatDesc* desc, std::size_t width, std::size_t height)
{
    return cudaMallocArray(array, desc, width, height, 0);
}
inline cudaError_t cudaMalloc3DArray(cudaArray_t* array, const cudaChannelFormatDesc* desc, cudaExtent extent)
{
    return cudaMalloc3DArray(array, desc, extent, 0);
}
inline cudaError_t cudaMemcpy3DAsync(const cudaMemcpy3DParms* p) { return cudaMemcpy3DAsync(p, nullptr); }
inline cudaError_t cudaMemset3DAsync(cudaPitchedPtr pitchedDevPtr, int value, cudaExtent extent)
{
    return cudaMemset3DAsync(pitchedDevPtr, value, extent, nullptr);
}
inline cudaError_t cudaCreateTextureObject(cudaTextureObject_t* texObject, const cudaResourceDesc* resDesc,
                                           const cudaTextureDesc* texDesc)
{
    return cudaCreateTextureObject(texObject, resDesc, texDesc, nullptr);
}

namespace daziduza2_cpu::detail {

// The scalar and the channel count of what a fetch returns.
template <class T>
struct texel_type {
    using scalar = T;
    static constexpr int channels = 1;
};
#define DAZIDUZA2_CPU_TEXEL_TYPES(prefix, scalar_type)                                                \
    template <>                                                                                       \
    struct texel_type<prefix##1> {                                                                    \
        using scalar = scalar_type;                                                                   \
        static constexpr int channels = 1;                                                            \
    };                                                                                                \
    template <>                                                                                       \
    struct texel_type<prefix##2> {                                                                    \
        using scalar = scalar_type;                                                                   \
        static constexpr int channels = 2;                                                            \
    };                                                                                                \
    template <>                                                                                       \
    struct texel_type<prefix##4> {                                                                    \
        using scalar = scalar_type;                                                                   \
        static constexpr int channels = 4;                                                            \
    };
DAZIDUZA2_CPU_TEXEL_TYPES(char, signed char)
DAZIDUZA2_CPU_TEXEL_TYPES(uchar, unsigned char)
DAZIDUZA2_CPU_TEXEL_TYPES(short, short)
DAZIDUZA2_CPU_TEXEL_TYPES(ushort, unsigned short)
DAZIDUZA2_CPU_TEXEL_TYPES(int, int)
DAZIDUZA2_CPU_TEXEL_TYPES(uint, unsigned int)
DAZIDUZA2_CPU_TEXEL_TYPES(float, float)
#undef DAZIDUZA2_CPU_TEXEL_TYPES

enum texture_fetch : int { fetch_1d, fetch_2d, fetch_3d, fetch_1d_layered, fetch_2d_layered };

// The texture's value at the coordinates, channel by channel: integer
// texels read as element type exactly, everything else as a float.
void texture_sample(cudaTextureObject_t texture, texture_fetch kind, float x, float y, float z, double out[4]);
// Texel `index` of a texture over linear memory, the same way; 0 outside it.
void texture_fetch_index(cudaTextureObject_t texture, long long index, double out[4]);
// The `bytes` at byte x of row y of slice z of the surface's array, after
// `mode`; null where a zero-mode access falls outside (a trap-mode one fails
// the launch).
void* surface_address(cudaSurfaceObject_t surface, int x, int y, int z, std::size_t bytes, cudaSurfaceBoundaryMode mode);

template <class T>
inline T texel_as(const double (&v)[4])
{
    using traits = texel_type<T>;
    using S = typename traits::scalar;
    S channels[4];
    for (int c = 0; c < traits::channels; ++c) channels[c] = static_cast<S>(v[c]);
    T out;
    std::memcpy(&out, channels, sizeof(S) * traits::channels);
    return out;
}

template <class S>
inline constexpr cudaChannelFormatKind channel_kind =
    std::is_floating_point_v<S> ? cudaChannelFormatKindFloat
                                : std::is_signed_v<S> ? cudaChannelFormatKindSigned : cudaChannelFormatKindUnsigned;

}  // namespace daziduza2_cpu::detail

template <class T>
inline cudaChannelFormatDesc cudaCreateChannelDesc()
{
    using traits = daziduza2_cpu::detail::texel_type<T>;
    using S = typename traits::scalar;
    const int bits = int(sizeof(S) * 8);
    return cudaCreateChannelDesc(bits, traits::channels > 1 ? bits : 0, traits::channels > 2 ? bits : 0,
                                 traits::channels > 3 ? bits : 0, daziduza2_cpu::detail::channel_kind<S>);
}

// Texel x of a texture over linear memory; 0 outside it.
template <class T>
inline T tex1Dfetch(cudaTextureObject_t texture, int x)
{
    double v[4];
    daziduza2_cpu::detail::texture_fetch_index(texture, x, v);
    return daziduza2_cpu::detail::texel_as<T>(v);
}
template <class T>
inline T tex1D(cudaTextureObject_t texture, float x)
{
    double v[4];
    daziduza2_cpu::detail::texture_sample(texture, daziduza2_cpu::detail::fetch_1d, x, 0.0f, 0.0f, v);
    return daziduza2_cpu::detail::texel_as<T>(v);
}
template <class T>
inline T tex2D(cudaTextureObject_t texture, float x, float y)
{
    double v[4];
    daziduza2_cpu::detail::texture_sample(texture, daziduza2_cpu::detail::fetch_2d, x, y, 0.0f, v);
    return daziduza2_cpu::detail::texel_as<T>(v);
}

template <class T>
inline T tex3D(cudaTextureObject_t texture, float x, float y, float z)
{
    double v[4];
    daziduza2_cpu::detail::texture_sample(texture, daziduza2_cpu::detail::fetch_3d, x, y, z, v);
    return daziduza2_cpu::detail::texel_as<T>(v);
}

// A layer of a layered array (cudaArrayLayered), sampled as the 1D or 2D
// texture it holds: filtering never blends layers. A layer outside the
// array reads the nearest one.
template <class T>
inline T tex1DLayered(cudaTextureObject_t texture, float x, int layer)
{
    double v[4];
    daziduza2_cpu::detail::texture_sample(texture, daziduza2_cpu::detail::fetch_1d_layered, x, 0.0f, float(layer), v);
    return daziduza2_cpu::detail::texel_as<T>(v);
}
template <class T>
inline T tex2DLayered(cudaTextureObject_t texture, float x, float y, int layer)
{
    double v[4];
    daziduza2_cpu::detail::texture_sample(texture, daziduza2_cpu::detail::fetch_2d_layered, x, y, float(layer), v);
    return daziduza2_cpu::detail::texel_as<T>(v);
}

// Surface accesses: x counts bytes, as on a GPU.
template <class T>
inline T surf1Dread(cudaSurfaceObject_t surface, int x, cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap)
{
    T value{};
    if (const void* p = daziduza2_cpu::detail::surface_address(surface, x, 0, 0, sizeof(T), mode)) std::memcpy(&value, p, sizeof(T));
    return value;
}
template <class T>
inline T surf2Dread(cudaSurfaceObject_t surface, int x, int y, cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap)
{
    T value{};
    if (const void* p = daziduza2_cpu::detail::surface_address(surface, x, y, 0, sizeof(T), mode)) std::memcpy(&value, p, sizeof(T));
    return value;
}
template <class T>
inline void surf1Dread(T* value, cudaSurfaceObject_t surface, int x, cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap)
{
    *value = surf1Dread<T>(surface, x, mode);
}
template <class T>
inline void surf2Dread(T* value, cudaSurfaceObject_t surface, int x, int y, cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap)
{
    *value = surf2Dread<T>(surface, x, y, mode);
}
template <class T>
inline void surf1Dwrite(T value, cudaSurfaceObject_t surface, int x, cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap)
{
    if (void* p = daziduza2_cpu::detail::surface_address(surface, x, 0, 0, sizeof(T), mode)) std::memcpy(p, &value, sizeof(T));
}
template <class T>
inline void surf2Dwrite(T value, cudaSurfaceObject_t surface, int x, int y, cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap)
{
    if (void* p = daziduza2_cpu::detail::surface_address(surface, x, y, 0, sizeof(T), mode)) std::memcpy(p, &value, sizeof(T));
}
template <class T>
inline T surf3Dread(cudaSurfaceObject_t surface, int x, int y, int z, cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap)
{
    T value{};
    if (const void* p = daziduza2_cpu::detail::surface_address(surface, x, y, z, sizeof(T), mode)) std::memcpy(&value, p, sizeof(T));
    return value;
}
template <class T>
inline void surf3Dread(T* value, cudaSurfaceObject_t surface, int x, int y, int z, cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap)
{
    *value = surf3Dread<T>(surface, x, y, z, mode);
}
template <class T>
inline void surf3Dwrite(T value, cudaSurfaceObject_t surface, int x, int y, int z, cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap)
{
    if (void* p = daziduza2_cpu::detail::surface_address(surface, x, y, z, sizeof(T), mode)) std::memcpy(p, &value, sizeof(T));
}
// A layered array's layer is its slice: the boundary mode applies to it too.
template <class T>
inline T surf1DLayeredread(cudaSurfaceObject_t surface, int x, int layer, cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap)
{
    return surf3Dread<T>(surface, x, 0, layer, mode);
}
template <class T>
inline void surf1DLayeredread(T* value, cudaSurfaceObject_t surface, int x, int layer,
                              cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap)
{
    *value = surf3Dread<T>(surface, x, 0, layer, mode);
}
template <class T>
inline void surf1DLayeredwrite(T value, cudaSurfaceObject_t surface, int x, int layer,
                               cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap)
{
    surf3Dwrite(value, surface, x, 0, layer, mode);
}
template <class T>
inline T surf2DLayeredread(cudaSurfaceObject_t surface, int x, int y, int layer,
                           cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap)
{
    return surf3Dread<T>(surface, x, y, layer, mode);
}
template <class T>
inline void surf2DLayeredread(T* value, cudaSurfaceObject_t surface, int x, int y, int layer,
                              cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap)
{
    *value = surf3Dread<T>(surface, x, y, layer, mode);
}
template <class T>
inline void surf2DLayeredwrite(T value, cudaSurfaceObject_t surface, int x, int y, int layer,
                               cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap)
{
    surf3Dwrite(value, surface, x, y, layer, mode);
}
