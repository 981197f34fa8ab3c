// Texture objects: fetches from linear memory, point sampling with each
// address mode, and linear filtering with the texture unit's 8-bit weights,
// at coordinates whose results are worked out by hand from the documented
// rules; surfaces that write what textures read. The same source builds for a GPU; without one the tests skip.
#include "test_support.hpp"

#include <daziduza2/launch.hpp>

#include <vector>

namespace {

using davorav::launch;

// Checks texture and surface objects by launching small kernels that store what they read in a
// device buffer, which the host compares with hand-worked values. The usual path is to create an
// array or linear memory, describe it in a cudaResourceDesc, create the object, launch,
// synchronize and read the buffer back, then destroy the object before the memory under it. Output
// buffers start from marker values, so an element the kernel missed shows up. Errors provoked on
// purpose are cleared with cudaGetLastError, so that later checks do not find them.
__global__ void fetch_kf(cudaTextureObject_t texture, int first, int count, int* out)
{
    for (int k = 0; k < count; ++k) out[k] = tex1Dfetch<int>(texture, first + k);
}
// Fetches with the texture's own element type, unsigned char, and widens each value to int for the
// comparison on the host.
__global__ void fetch_bytes_kf(cudaTextureObject_t texture, int first, int count, int* out)
{
    for (int k = 0; k < count; ++k) out[k] = tex1Dfetch<unsigned char>(texture, first + k);
}
// Asking for float4 fits a uchar4 texture when its read mode is cudaReadModeNormalizedFloat; the
// type in the fetch has to match that mode.
__global__ void fetch_normalized_kf(cudaTextureObject_t texture, int count, float4* out)
{
    for (int k = 0; k < count; ++k) out[k] = tex1Dfetch<float4>(texture, k);
}
__global__ void sample_1d_kf(cudaTextureObject_t texture, const float* x, int count, float* out)
{
    for (int k = 0; k < count; ++k) out[k] = tex1D<float>(texture, x[k]);
}
__global__ void sample_2d_kf(cudaTextureObject_t texture, const float2* at, int count, float* out)
{
    for (int k = 0; k < count; ++k) out[k] = tex2D<float>(texture, at[k].x, at[k].y);
}

// Runs sample_1d_kf in a single thread and returns one value per coordinate. The synchronize call
// has to come before the read and reports launch errors; it uses EXPECT because ASSERT needs a
// function returning void. The caller keeps ownership of the texture.
std::vector<float> sample_1d(cudaTextureObject_t texture, const std::vector<float>& x)
{
    dztest::device_buffer<float> in(x), out(std::vector<float>(x.size(), -1.0f));
    launch(sample_1d_kf, dztest::launch_config(1, 1), texture, in.ptr, int(x.size()), out.ptr);
    EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    std::vector<float> got;
    out.read(got);
    return got;
}

// Fields not set here stay zero. That includes addressMode[2], where 0 means wrap; the volume test
// is unaffected, since it uses unnormalized coordinates, for which wrap acts as clamp.
cudaTextureDesc texture_desc(cudaTextureAddressMode mode, cudaTextureFilterMode filter, bool normalized_coords,
                             cudaTextureReadMode read = cudaReadModeElementType)
{
    cudaTextureDesc d{};
    d.addressMode[0] = d.addressMode[1] = mode;
    d.filterMode = filter;
    d.readMode = read;
    d.normalizedCoords = normalized_coords ? 1 : 0;
    return d;
}

// A 1D float array of the given texels.
struct float_array {
    // Copies one row of texels: source pitch and copy width are both the row's size in bytes, and
    // the height is 1. The checks are EXPECT because a constructor cannot return the way ASSERT
    // does.
    explicit float_array(const std::vector<float>& texels)
    {
        const cudaChannelFormatDesc desc = cudaCreateChannelDesc<float>();
        EXPECT_EQ(cudaMallocArray(&array, &desc, texels.size()), cudaSuccess);
        EXPECT_EQ(cudaMemcpy2DToArray(array, 0, 0, texels.data(), texels.size() * sizeof(float), texels.size() * sizeof(float),
                                      1, cudaMemcpyHostToDevice),
                  cudaSuccess);
    }
    // Frees the array but not the texture objects made from it, so callers destroy each texture
    // before the float_array goes out of scope.
    ~float_array() { cudaFreeArray(array); }
    // Makes a new texture object over the array on each call, which the caller must destroy.
    cudaTextureObject_t texture(const cudaTextureDesc& desc) const
    {
        cudaResourceDesc res{};
        res.resType = cudaResourceTypeArray;
        res.res.array.array = array;
        cudaTextureObject_t t = 0;
        EXPECT_EQ(cudaCreateTextureObject(&t, &res, &desc, nullptr), cudaSuccess);
        return t;
    }
    cudaArray_t array = nullptr;
};

TEST(Textures, FetchesFromLinearMemory)
{
    DZ_REQUIRE_DEVICE();
    std::vector<int> values(10);
    // The values are -7, -6, -3, 2 and on to 74. Neither 0 nor the marker 99 occurs, so an outside
    // read and an unwritten slot can both be told from a texel.
    for (int i = 0; i < 10; ++i) values[std::size_t(i)] = i * i - 7;
    dztest::device_buffer<int> data(values), out(std::vector<int>(14, 99));
    cudaResourceDesc res{};
    res.resType = cudaResourceTypeLinear;
    res.res.linear.devPtr = data.ptr;
    res.res.linear.desc = cudaCreateChannelDesc<int>();
    res.res.linear.sizeInBytes = values.size() * sizeof(int);
    const cudaTextureDesc desc = texture_desc(cudaAddressModeClamp, cudaFilterModePoint, false);
    cudaTextureObject_t texture = 0;
    ASSERT_EQ(cudaCreateTextureObject(&texture, &res, &desc, nullptr), cudaSuccess);
    // Fetches texels -2 to 11 of 10, two beyond each end. In linear memory an index outside reads
    // 0, even though the descriptor asks for clamp.
    launch(fetch_kf, dztest::launch_config(1, 1), texture, -2, 14, out.ptr);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    std::vector<int> got;
    out.read(got);
    for (int k = 0; k < 14; ++k) {
        const int i = k - 2;
        EXPECT_EQ(got[std::size_t(k)], i >= 0 && i < 10 ? values[std::size_t(i)] : 0) << "texel " << i;  // 0 outside
    }
    cudaDestroyTextureObject(texture);

    // Bytes read as normalized floats: v / 255.
    const std::vector<uchar4> bytes = {make_uchar4(0, 255, 51, 1), make_uchar4(128, 64, 254, 200)};
    dztest::device_buffer<uchar4> texels(bytes);
    dztest::device_buffer<float4> floats(std::vector<float4>(2, make_float4(-1, -1, -1, -1)));
    res.res.linear.devPtr = texels.ptr;
    res.res.linear.desc = cudaCreateChannelDesc<uchar4>();
    res.res.linear.sizeInBytes = bytes.size() * sizeof(uchar4);
    const cudaTextureDesc normalized = texture_desc(cudaAddressModeClamp, cudaFilterModePoint, false, cudaReadModeNormalizedFloat);
    ASSERT_EQ(cudaCreateTextureObject(&texture, &res, &normalized, nullptr), cudaSuccess);
    launch(fetch_normalized_kf, dztest::launch_config(1, 1), texture, 2, floats.ptr);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    std::vector<float4> f;
    floats.read(f);
    EXPECT_EQ(f[0].x, 0.0f);
    EXPECT_EQ(f[0].y, 1.0f);
    // 51 / 255 is one fifth; exact equality asks for the float nearest to the quotient.
    EXPECT_EQ(f[0].z, 0.2f);
    EXPECT_EQ(f[0].w, 1.0f / 255.0f);
    EXPECT_EQ(f[1].x, 128.0f / 255.0f);
    EXPECT_EQ(f[1].w, 200.0f / 255.0f);
    cudaDestroyTextureObject(texture);

    // Past 2^24 texels, where a float no longer holds every index: each
    // texel is its own (i % 251).
    const int large = (1 << 24) + 8;
    std::vector<unsigned char> ramp(static_cast<std::size_t>(large));
    // Neighbouring texels differ, so a rounded index shows: texel 2^24 holds 125 and texel 2^24 +
    // 1 holds 126, although both indexes become 2^24 as floats.
    for (int i = 0; i < large; ++i) ramp[std::size_t(i)] = (unsigned char)(i % 251);
    dztest::device_buffer<unsigned char> big(ramp);
    dztest::device_buffer<int> tail(std::vector<int>(8, -1));
    res.res.linear.devPtr = big.ptr;
    res.res.linear.desc = cudaCreateChannelDesc<unsigned char>();
    res.res.linear.sizeInBytes = std::size_t(large);
    ASSERT_EQ(cudaCreateTextureObject(&texture, &res, &desc, nullptr), cudaSuccess);
    // Starting at 2^24 - 2 makes the eight fetches straddle the limit and still end at 2^24 + 5,
    // inside the buffer.
    launch(fetch_bytes_kf, dztest::launch_config(1, 1), texture, (1 << 24) - 2, 8, tail.ptr);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    std::vector<int> last;
    tail.read(last);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(last[std::size_t(k)], ((1 << 24) - 2 + k) % 251) << "texel 2^24 - 2 + " << k;
    cudaDestroyTextureObject(texture);
}

// Texels 10, 20, 30, 40 at normalized coordinates: each mode maps texel
// index floor(4 u) as its rule says.
TEST(Textures, PointSamplingInEachAddressMode)
{
    DZ_REQUIRE_DEVICE();
    const float_array texels({10, 20, 30, 40});
    // Times 4 these are 0, 1.2, 3.96, 4.5, 5.5, 8.4, -0.5 and -2.4, so the texel indexes are 0, 1,
    // 3, 4, 5, 8, -1 and -3.
    const std::vector<float> u = {0.0f, 0.3f, 0.99f, 1.125f, 1.375f, 2.1f, -0.125f, -0.6f};
    struct Case {
        cudaTextureAddressMode mode;
        std::vector<float> want;
    };
    // Index 5 becomes 1 by wrap and 2 by mirror, which reflects 4 and 5 to 3 and 2; index -3 also
    // becomes 1 by wrap and 2 by mirror. Clamp takes texel 3 or 0, and border returns its own
    // colour for an index outside 0 to 3.
    const Case cases[] = {
        {cudaAddressModeWrap, {10, 20, 40, 10, 20, 10, 40, 20}},
        {cudaAddressModeMirror, {10, 20, 40, 40, 30, 10, 10, 30}},
        {cudaAddressModeClamp, {10, 20, 40, 40, 40, 40, 10, 10}},
        {cudaAddressModeBorder, {10, 20, 40, 7.5f, 7.5f, 7.5f, 7.5f, 7.5f}},
    };
    for (const Case& c : cases) {
        cudaTextureDesc desc = texture_desc(c.mode, cudaFilterModePoint, true);
        // Used in border mode alone; 7.5 is no texel value, so a border result is unmistakable.
        desc.borderColor[0] = 7.5f;
        const cudaTextureObject_t texture = texels.texture(desc);
        EXPECT_EQ(sample_1d(texture, u), c.want) << "address mode " << int(c.mode);
        cudaDestroyTextureObject(texture);
    }
    // Without normalized coordinates wrap clamps, and x addresses texel floor(x).
    const cudaTextureObject_t texture = texels.texture(texture_desc(cudaAddressModeWrap, cudaFilterModePoint, false));
    // 4.5 clamps to texel 3 and -3.0 to texel 0; wrapping would have given 10 and 20 instead.
    EXPECT_EQ(sample_1d(texture, {0.5f, 1.0f, 3.99f, 4.5f, -3.0f}), (std::vector<float>{10, 20, 40, 40, 10}));
    cudaDestroyTextureObject(texture);
}

// Linear filtering blends texels floor(x - 0.5) and the next with a weight
// of 8 fractional bits: between 0 and 1, a fraction of 0.3 reads 77/256.
TEST(Textures, LinearFilteringKeepsEightFractionalBits)
{
    DZ_REQUIRE_DEVICE();
    const float_array ramp({0.0f, 1.0f});
    const cudaTextureObject_t texture = ramp.texture(texture_desc(cudaAddressModeClamp, cudaFilterModeLinear, false));
    // With texels 0 and 1 the result is the weight itself. 0.8 - 0.5 = 0.3, and 0.3 * 256 = 76.8
    // rounds to 77; 0.001 * 256 = 0.256 rounds to 0; a third gives 85.33, so 85. At 0.0 and 2.0
    // the missing neighbour clamps to the edge texel.
    const std::vector<float> got = sample_1d(texture, {0.8f, 1.0f, 0.5f + 0.001f, 0.5f + 1.0f / 3.0f, 0.0f, 2.0f, 1.5f});
    EXPECT_EQ(got, (std::vector<float>{77.0f / 256, 0.5f, 0.0f, 85.0f / 256, 0.0f, 1.0f, 1.0f}));
    cudaDestroyTextureObject(texture);

    // 2D: the centre of four texels is their mean; a pitched float texture.
    float* data = nullptr;
    // The allocator picks the pitch, at least the 8 bytes of a row, so the copy and the descriptor
    // must use this value and not the row width.
    std::size_t pitch = 0;
    ASSERT_EQ(cudaMallocPitch(reinterpret_cast<void**>(&data), &pitch, 2 * sizeof(float), 2), cudaSuccess);
    const float host[4] = {0.0f, 1.0f, 2.0f, 3.0f};
    ASSERT_EQ(cudaMemcpy2D(data, pitch, host, 2 * sizeof(float), 2 * sizeof(float), 2, cudaMemcpyHostToDevice), cudaSuccess);
    cudaResourceDesc res{};
    res.resType = cudaResourceTypePitch2D;
    res.res.pitch2D.devPtr = data;
    res.res.pitch2D.desc = cudaCreateChannelDesc<float>();
    res.res.pitch2D.width = 2;
    res.res.pitch2D.height = 2;
    res.res.pitch2D.pitchInBytes = pitch;
    const cudaTextureDesc desc = texture_desc(cudaAddressModeClamp, cudaFilterModeLinear, false);
    cudaTextureObject_t plane = 0;
    ASSERT_EQ(cudaCreateTextureObject(&plane, &res, &desc, nullptr), cudaSuccess);
    // (1, 1) is the corner shared by the four texels: (0 + 1 + 2 + 3) / 4 = 1.5. (0.5, 1.5) is the
    // centre of texel (0, 1), which holds 2, and (1.25, 0.5) lies three quarters of the way from 0
    // to 1.
    const std::vector<float2> at = {make_float2(1.0f, 1.0f), make_float2(0.5f, 1.5f), make_float2(1.25f, 0.5f)};
    dztest::device_buffer<float2> coords(at);
    dztest::device_buffer<float> out(std::vector<float>(at.size(), -1.0f));
    launch(sample_2d_kf, dztest::launch_config(1, 1), plane, coords.ptr, int(at.size()), out.ptr);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    std::vector<float> blended;
    out.read(blended);
    EXPECT_EQ(blended, (std::vector<float>{1.5f, 2.0f, 0.75f}));
    cudaDestroyTextureObject(plane);
    cudaFree(data);
}

TEST(Textures, ArraysCopyInAndOut)
{
    DZ_REQUIRE_DEVICE();
    cudaArray_t array = nullptr;
    const cudaChannelFormatDesc shorts = cudaCreateChannelDesc<short2>();
    ASSERT_EQ(cudaMallocArray(&array, &shorts, 5, 3), cudaSuccess);
    std::vector<short2> rows(15, make_short2(0, 0)), back(15, make_short2(9, 9));
    for (int k = 0; k < 15; ++k) rows[std::size_t(k)] = make_short2(short(k), short(-k));
    // Rows 1 and 2, texels 1 to 3 of each, then the whole array back.
    ASSERT_EQ(cudaMemcpy2DToArray(array, 0, 0, rows.data(), 5 * sizeof(short2), 5 * sizeof(short2), 3, cudaMemcpyHostToDevice),
              cudaSuccess);
    const short2 patch[6] = {make_short2(100, 0), make_short2(101, 0), make_short2(102, 0),
                             make_short2(103, 0), make_short2(104, 0), make_short2(105, 0)};
    // The horizontal offset counts bytes and the vertical one rows, so sizeof(short2) is column 1
    // and the 1 is row 1.
    ASSERT_EQ(cudaMemcpy2DToArray(array, sizeof(short2), 1, patch, 3 * sizeof(short2), 3 * sizeof(short2), 2, cudaMemcpyHostToDevice),
              cudaSuccess);
    ASSERT_EQ(cudaMemcpy2DFromArray(back.data(), 5 * sizeof(short2), array, 0, 0, 5 * sizeof(short2), 3, cudaMemcpyDeviceToHost),
              cudaSuccess);
    for (int k = 0; k < 15; ++k) {
        const int row = k / 5, col = k % 5;
        // For example, k = 12 is row 2, column 2, which holds 100 + 3 + 1 = 104, the fifth patch
        // element.
        const bool patched = row >= 1 && col >= 1 && col <= 3;
        EXPECT_EQ(back[std::size_t(k)].x, patched ? 100 + (row - 1) * 3 + (col - 1) : k) << k;
    }
    // Past the array's end.
    EXPECT_EQ(cudaMemcpy2DToArray(array, 3 * sizeof(short2), 0, patch, 3 * sizeof(short2), 3 * sizeof(short2), 1, cudaMemcpyHostToDevice),
              cudaErrorInvalidValue);
    cudaGetLastError();
    // What the array says of itself; the asynchronous copies.
    cudaChannelFormatDesc desc{};
    cudaExtent extent{};
    unsigned flags = 99;
    ASSERT_EQ(cudaArrayGetInfo(&desc, &extent, &flags, array), cudaSuccess);
    EXPECT_EQ(desc.x, 16);
    EXPECT_EQ(desc.y, 16);
    EXPECT_EQ(desc.z, 0);
    EXPECT_EQ(desc.f, cudaChannelFormatKindSigned);
    EXPECT_EQ(extent.width, 5u);
    EXPECT_EQ(extent.height, 3u);
    EXPECT_EQ(extent.depth, 0u);
    EXPECT_EQ(flags, 0u);
    // Both copies go to the default stream, which runs them in order, so the second reads row 2
    // after the first has replaced its texels 0 to 2. patch must stay unchanged, and row unread,
    // until the synchronize call.
    ASSERT_EQ(cudaMemcpy2DToArrayAsync(array, 0, 2, patch, 3 * sizeof(short2), 3 * sizeof(short2), 1, cudaMemcpyHostToDevice, nullptr),
              cudaSuccess);
    std::vector<short2> row(3, make_short2(0, 0));
    ASSERT_EQ(cudaMemcpy2DFromArrayAsync(row.data(), 3 * sizeof(short2), array, 0, 2, 3 * sizeof(short2), 1, cudaMemcpyDeviceToHost,
                                         nullptr),
              cudaSuccess);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(row[std::size_t(k)].x, 100 + k);

    cudaFreeArray(array);
}

// Each thread writes its texel through a surface; a texture over the same
// array then reads what was written, and reads past the edges follow the
// boundary mode: zero reads 0 and drops the write, clamp takes the edge.
__global__ void surface_kf(cudaSurfaceObject_t surface, int width, int height, float2* out)
{
    // The thread gives the column and the block the row, so the launch needs width threads per
    // block and height blocks.
    const int x = int(threadIdx.x), y = int(blockIdx.x);
    // Surface x coordinates count bytes while y counts rows, hence the factor sizeof(float2).
    surf2Dwrite(make_float2(float(x), float(10 * y)), surface, x * int(sizeof(float2)), y);
    // Writes one texel past the right edge. The default boundary mode is trap, which would fail
    // the launch, so the zero mode has to be named.
    surf2Dwrite(make_float2(-1.0f, -1.0f), surface, width * int(sizeof(float2)), y, cudaBoundaryModeZero);
    // Thread 0 reads texels its neighbours wrote, so the whole block has to finish writing first.
    __syncthreads();
    if (x == 0) {  // each block reads only its own row (the last one also from below the array)
        // The barrier orders the threads of one block, not blocks among themselves. For the last
        // block row 2 + 3 = 5 clamps back to row 2, its own, so no read depends on another block's
        // progress.
        const int below = y == height - 1 ? y + 3 : y;
        out[3 * y] = surf2Dread<float2>(surface, -int(sizeof(float2)), below, cudaBoundaryModeClamp);
        out[3 * y + 1] = surf2Dread<float2>(surface, (width + 2) * int(sizeof(float2)), y, cudaBoundaryModeClamp);
        out[3 * y + 2] = surf2Dread<float2>(surface, 0, -1, cudaBoundaryModeZero);
    }
}
__global__ void read_back_kf(cudaTextureObject_t texture, int width, int height, float2* out)
{
    // Adding 0.5 hits the texel centres, where the point filter cannot fall to a neighbour.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) out[y * width + x] = tex2D<float2>(texture, float(x) + 0.5f, float(y) + 0.5f);
}

TEST(Textures, SurfacesWriteWhatTexturesRead)
{
    DZ_REQUIRE_DEVICE();
    const int width = 6, height = 3;
    const cudaChannelFormatDesc desc = cudaCreateChannelDesc<float2>();
    cudaArray_t array = nullptr;
    // The surface needs the load/store flag; the texture created later shares this array through
    // the same res.
    ASSERT_EQ(cudaMallocArray(&array, &desc, width, height, cudaArraySurfaceLoadStore), cudaSuccess);
    cudaResourceDesc res{};
    res.resType = cudaResourceTypeArray;
    res.res.array.array = array;
    cudaSurfaceObject_t surface = 0;
    ASSERT_EQ(cudaCreateSurfaceObject(&surface, &res), cudaSuccess);
    dztest::device_buffer<float2> edges(std::vector<float2>(3 * height, make_float2(9, 9)));
    launch(surface_kf, dztest::launch_config(unsigned(height), unsigned(width)), surface, width, height, edges.ptr);
    // The surface writes must be complete before the texture reads them, and a separate launch is
    // what makes them visible to it.
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);

    const cudaTextureDesc point = texture_desc(cudaAddressModeClamp, cudaFilterModePoint, false);
    cudaTextureObject_t texture = 0;
    ASSERT_EQ(cudaCreateTextureObject(&texture, &res, &point, nullptr), cudaSuccess);
    dztest::device_buffer<float2> texels(std::vector<float2>(width * height, make_float2(9, 9)));
    launch(read_back_kf, dztest::launch_config(1, 1), texture, width, height, texels.ptr);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    std::vector<float2> got;
    texels.read(got);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            EXPECT_EQ(got[std::size_t(y * width + x)].x, float(x)) << x << ", " << y;
            EXPECT_EQ(got[std::size_t(y * width + x)].y, float(10 * y)) << x << ", " << y;
        }
    edges.read(got);
    for (int y = 0; y < height; ++y) {
        EXPECT_EQ(got[std::size_t(3 * y)].x, 0.0f) << "left edge of row " << y;
        EXPECT_EQ(got[std::size_t(3 * y)].y, float(10 * y));
        EXPECT_EQ(got[std::size_t(3 * y + 1)].x, float(width - 1)) << "right edge of row " << y;
        EXPECT_EQ(got[std::size_t(3 * y + 1)].y, float(10 * y));
        EXPECT_EQ(got[std::size_t(3 * y + 2)].x, 0.0f) << "zero outside";
    }
    cudaDestroyTextureObject(texture);
    cudaDestroySurfaceObject(surface);

    // A surface needs an array made for load and store.
    cudaArray_t plain = nullptr;
    ASSERT_EQ(cudaMallocArray(&plain, &desc, width, height), cudaSuccess);
    res.res.array.array = plain;
    // plain lacks cudaArraySurfaceLoadStore, so creation is refused. The earlier surface is
    // already destroyed, so reusing the variable loses no handle.
    EXPECT_EQ(cudaCreateSurfaceObject(&surface, &res), cudaErrorInvalidValue);
    cudaGetLastError();
    cudaFreeArray(plain);
    cudaFreeArray(array);
}

// Volumes: each thread reads its texel at its centre, and the blend at the
// corner shared by the first eight texels; a surface gets the texels doubled.
__global__ void volume_kf(cudaTextureObject_t texture, cudaSurfaceObject_t doubled, float* centres, float* corner)
{
    // Threads cover the x-y plane and blocks the depth, which fixes the launch shape.
    const int x = int(threadIdx.x), y = int(threadIdx.y), z = int(blockIdx.x);
    // At a texel's centre the linear weights of the neighbours are 0, so v is the texel itself,
    // without blending.
    const float v = tex3D<float>(texture, float(x) + 0.5f, float(y) + 0.5f, float(z) + 0.5f);
    centres[(z * blockDim.y + y) * blockDim.x + x] = v;
    surf3Dwrite(2.0f * v, doubled, x * int(sizeof(float)), y, z);
    if (x == 0 && y == 0 && z == 0) *corner = tex3D<float>(texture, 1.0f, 1.0f, 1.0f);
}

TEST(Textures, VolumesThroughThreeDimensionalMemoryArraysAndSurfaces)
{
    DZ_REQUIRE_DEVICE();
    const int w = 5, h = 4, d = 3;
    std::vector<float> volume(std::size_t(w * h * d));
    // The digits encode the position: texel (3, 2, 1) holds 123, so a swapped axis shows in the
    // value.
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) volume[std::size_t((z * h + y) * w + x)] = float(100 * z + 10 * y + x);

    // Host to pitched device memory, zeroed first, then into an array.
    cudaPitchedPtr pitched{};
    // For memory that is no array the extent's width is in bytes: 5 floats are 20.
    ASSERT_EQ(cudaMalloc3D(&pitched, make_cudaExtent(w * sizeof(float), h, d)), cudaSuccess);
    EXPECT_GE(pitched.pitch, w * sizeof(float));
    ASSERT_EQ(cudaMemset3D(pitched, 0, make_cudaExtent(w * sizeof(float), h, d)), cudaSuccess);
    cudaMemcpy3DParms in{};
    // Host rows are packed, so the pitch is the row size itself. The last argument, the rows per
    // slice, tells the copy that slice z starts after z * h rows.
    in.srcPtr = make_cudaPitchedPtr(volume.data(), w * sizeof(float), w * sizeof(float), h);
    in.dstPtr = pitched;
    in.extent = make_cudaExtent(w * sizeof(float), h, d);
    in.kind = cudaMemcpyHostToDevice;
    ASSERT_EQ(cudaMemcpy3D(&in), cudaSuccess);
    const cudaChannelFormatDesc desc = cudaCreateChannelDesc<float>();
    cudaArray_t array = nullptr, doubled = nullptr;
    ASSERT_EQ(cudaMalloc3DArray(&array, &desc, make_cudaExtent(w, h, d)), cudaSuccess);
    // doubled is the array written through a surface, so it carries the flag and the other does
    // not.
    ASSERT_EQ(cudaMalloc3DArray(&doubled, &desc, make_cudaExtent(w, h, d), cudaArraySurfaceLoadStore), cudaSuccess);
    cudaMemcpy3DParms to_array{};
    to_array.srcPtr = pitched;
    to_array.dstArray = array;
    to_array.extent = make_cudaExtent(w, h, d);  // elements, since an array takes part
    to_array.kind = cudaMemcpyDeviceToDevice;
    ASSERT_EQ(cudaMemcpy3D(&to_array), cudaSuccess);

    cudaResourceDesc res{};
    res.resType = cudaResourceTypeArray;
    res.res.array.array = array;
    const cudaTextureDesc linear = texture_desc(cudaAddressModeClamp, cudaFilterModeLinear, false);
    cudaTextureObject_t texture = 0;
    ASSERT_EQ(cudaCreateTextureObject(&texture, &res, &linear, nullptr), cudaSuccess);
    // res is reused for the second array; the texture made above keeps reading the first.
    res.res.array.array = doubled;
    cudaSurfaceObject_t surface = 0;
    ASSERT_EQ(cudaCreateSurfaceObject(&surface, &res), cudaSuccess);
    dztest::device_buffer<float> centres(std::vector<float>(volume.size(), -1.0f)), corner(std::vector<float>(1, -1.0f));
    launch(volume_kf, dztest::launch_config(unsigned(d), dim3(unsigned(w), unsigned(h))), texture, surface, centres.ptr, corner.ptr);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    std::vector<float> got;
    centres.read(got);
    EXPECT_EQ(got, volume);
    corner.read(got);
    EXPECT_EQ(got[0], 55.5f);  // the mean of texels (0..1, 0..1, 0..1)

    // The doubled array's box of 2 x 2 x 2 from (1, 2, 1), into a host box at (1, 0, 0).
    std::vector<float> box(3 * 2 * 2, -1.0f);
    cudaMemcpy3DParms out{};
    out.srcArray = doubled;
    // The source is an array, so its position counts elements. The box stops before (3, 4, 3),
    // which is exactly the array's height and depth.
    out.srcPos = make_cudaPos(1, 2, 1);
    out.dstPtr = make_cudaPitchedPtr(box.data(), 3 * sizeof(float), 3, 2);
    out.dstPos = make_cudaPos(sizeof(float), 0, 0);  // bytes, for memory that is no array
    out.extent = make_cudaExtent(2, 2, 2);
    out.kind = cudaMemcpyDeviceToHost;
    ASSERT_EQ(cudaMemcpy3D(&out), cudaSuccess);
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 2; ++y) {
            // Column 0 of each host row lies outside the copied box and must keep its marker.
            EXPECT_EQ(box[std::size_t((z * 2 + y) * 3)], -1.0f);
            // The first copied element comes from volume texel (1, 2, 1): 2 * (100 + 20 + 1) =
            // 242.
            for (int x = 0; x < 2; ++x)
                EXPECT_EQ(box[std::size_t((z * 2 + y) * 3 + 1 + x)], 2.0f * float(100 * (z + 1) + 10 * (y + 2) + (x + 1)))
                    << x << ", " << y << ", " << z;
        }
    // A box past the array's end.
    out.srcPos = make_cudaPos(4, 0, 0);
    EXPECT_EQ(cudaMemcpy3D(&out), cudaErrorInvalidValue);
    cudaGetLastError();

    cudaDestroySurfaceObject(surface);
    cudaDestroyTextureObject(texture);
    cudaFreeArray(doubled);
    cudaFreeArray(array);
    cudaFree(pitched.ptr);
}

// Layers of layered arrays: a surface writes layer-dependent values into a
// 2D layered array, whose texture samples each layer apart (a blend at a
// layer's corner never reaches the next layer), and a 1D layered texture
// wraps each layer's normalized coordinates on its own.
__global__ void write_layers_kf(cudaSurfaceObject_t surface)
{
    // One block fills one layer, and the term 1000 * layer shows which layer a later read came
    // from.
    const int x = int(threadIdx.x), y = int(threadIdx.y), layer = int(blockIdx.x);
    surf2DLayeredwrite(float(1000 * layer + 10 * y + x), surface, x * int(sizeof(float)), y, layer);
}

// A later launch: textures need not see what the same launch wrote.
__global__ void read_layers_kf(cudaSurfaceObject_t surface, cudaTextureObject_t flat, cudaTextureObject_t strips, float* out)
{
    const int layer = int(threadIdx.x);
    out[4 * layer] = tex2DLayered<float>(flat, 2.5f, 1.5f, layer);      // texel (2, 1)
    out[4 * layer + 1] = tex2DLayered<float>(flat, 1.0f, 1.0f, layer);  // the mean of (0..1, 0..1)
    out[4 * layer + 2] = tex1DLayered<float>(strips, 1.25f, layer);     // wraps to 0.25 of the strip: texel 1
    // Byte offset 16 is column 4 and row 2 is the last, so this is the far corner texel, 1000 *
    // layer + 24.
    out[4 * layer + 3] = surf2DLayeredread<float>(surface, 4 * int(sizeof(float)), 2, layer);
}

TEST(Textures, LayeredArraysKeepTheirLayersApart)
{
    DZ_REQUIRE_DEVICE();
    const int w = 5, h = 3, layers = 3;
    const cudaChannelFormatDesc desc = cudaCreateChannelDesc<float>();
    cudaArray_t flat = nullptr, strips = nullptr;
    // With cudaArrayLayered the extent's depth counts separate layers, which the filter does not
    // blend, instead of slices of a volume.
    ASSERT_EQ(cudaMalloc3DArray(&flat, &desc, make_cudaExtent(w, h, layers), cudaArrayLayered | cudaArraySurfaceLoadStore),
              cudaSuccess);
    // Height 0 makes the layers one-dimensional.
    ASSERT_EQ(cudaMalloc3DArray(&strips, &desc, make_cudaExtent(4, 0, layers), cudaArrayLayered), cudaSuccess);
    cudaExtent extent{};
    unsigned flags = 0;
    ASSERT_EQ(cudaArrayGetInfo(nullptr, &extent, &flags, strips), cudaSuccess);
    EXPECT_EQ(extent.width, 4u);
    EXPECT_EQ(extent.height, 0u);
    EXPECT_EQ(extent.depth, unsigned(layers));
    EXPECT_EQ(flags, unsigned(cudaArrayLayered));
    // Strip k holds 10k, 10k + 1, 10k + 2, 10k + 3.
    std::vector<float> strip_texels;
    for (int k = 0; k < layers; ++k)
        for (int x = 0; x < 4; ++x) strip_texels.push_back(float(10 * k + x));
    cudaMemcpy3DParms in{};
    // One row per slice puts strip k at k * 16 bytes in the packed vector. The copy's extent needs
    // height 1 although the array has height 0, since a height of 0 would move no texels.
    in.srcPtr = make_cudaPitchedPtr(strip_texels.data(), 4 * sizeof(float), 4, 1);
    in.dstArray = strips;
    in.extent = make_cudaExtent(4, 1, layers);
    in.kind = cudaMemcpyHostToDevice;
    ASSERT_EQ(cudaMemcpy3D(&in), cudaSuccess);

    cudaResourceDesc res{};
    res.resType = cudaResourceTypeArray;
    res.res.array.array = flat;
    cudaSurfaceObject_t surface = 0;
    ASSERT_EQ(cudaCreateSurfaceObject(&surface, &res), cudaSuccess);
    const cudaTextureDesc linear = texture_desc(cudaAddressModeClamp, cudaFilterModeLinear, false);
    cudaTextureObject_t flat_texture = 0, strip_texture = 0;
    ASSERT_EQ(cudaCreateTextureObject(&flat_texture, &res, &linear, nullptr), cudaSuccess);
    res.res.array.array = strips;
    // Wrapping needs normalized coordinates: 1.25 becomes 0.25, and 0.25 * 4 = 1 selects texel 1.
    const cudaTextureDesc wrap = texture_desc(cudaAddressModeWrap, cudaFilterModePoint, true);
    ASSERT_EQ(cudaCreateTextureObject(&strip_texture, &res, &wrap, nullptr), cudaSuccess);

    dztest::device_buffer<float> out(std::vector<float>(4 * layers, -1.0f));
    launch(write_layers_kf, dztest::launch_config(unsigned(layers), dim3(unsigned(w), unsigned(h))), surface);
    // A second launch on the same stream, so the layers are fully written before the textures
    // sample them.
    launch(read_layers_kf, dztest::launch_config(1, dim3(unsigned(layers))), surface, flat_texture, strip_texture, out.ptr);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    std::vector<float> got;
    out.read(got);
    // Layer 2, for example, gives 2012, 2005.5, 21 and 2024.
    for (int k = 0; k < layers; ++k) {
        EXPECT_EQ(got[std::size_t(4 * k)], float(1000 * k + 12)) << "layer " << k;
        EXPECT_EQ(got[std::size_t(4 * k + 1)], float(1000 * k) + 5.5f) << "layer " << k;
        EXPECT_EQ(got[std::size_t(4 * k + 2)], float(10 * k + 1)) << "layer " << k;
        EXPECT_EQ(got[std::size_t(4 * k + 3)], float(1000 * k + 24)) << "layer " << k;
    }
    cudaDestroyTextureObject(strip_texture);
    cudaDestroyTextureObject(flat_texture);
    cudaDestroySurfaceObject(surface);
    cudaFreeArray(strips);
    cudaFreeArray(flat);
}

#if defined(DAZIDUZA2_BACKEND_CPU)
// Byte 400 is texel 100 of an array of 8, and with no boundary mode given the access traps.
__global__ void surface_trap_kf(cudaSurfaceObject_t surface) { surf1Dwrite(1.0f, surface, 4 * 100); }

// A trap-mode access outside the array fails the launch, as a trap does.
TEST(Textures, SurfaceAccessOutsideTheArrayTraps)
{
    const cudaChannelFormatDesc desc = cudaCreateChannelDesc<float>();
    cudaArray_t array = nullptr;
    ASSERT_EQ(cudaMallocArray(&array, &desc, 8, 0, cudaArraySurfaceLoadStore), cudaSuccess);
    cudaResourceDesc res{};
    res.resType = cudaResourceTypeArray;
    res.res.array.array = array;
    cudaSurfaceObject_t surface = 0;
    ASSERT_EQ(cudaCreateSurfaceObject(&surface, &res), cudaSuccess);
    launch(surface_trap_kf, dztest::launch_config(1, 1), surface);
    // The failure is reported by the synchronize call that waits for the kernel.
    EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorLaunchFailure);
    cudaDestroySurfaceObject(surface);
    cudaFreeArray(array);
    // A reset destroys what remains on the device, so the surface and the array are released
    // before it.
    cudaDeviceReset();
    cudaGetLastError();
}
#endif

#if defined(DAZIDUZA2_BACKEND_CPU)
// Formats of three channels, or of channels of different sizes, are not
// texel formats; integers filter only when they read as normalized floats.
TEST(Textures, FormatsAndModesTheTextureUnitDoesNotRead)
{
    cudaArray_t array = nullptr;
    const cudaChannelFormatDesc shorts = cudaCreateChannelDesc<short2>();
    ASSERT_EQ(cudaMallocArray(&array, &shorts, 5, 3), cudaSuccess);
    cudaResourceDesc res{};
    res.resType = cudaResourceTypeArray;
    res.res.array.array = array;
    cudaTextureObject_t texture = 0;
    cudaTextureDesc desc = texture_desc(cudaAddressModeClamp, cudaFilterModeLinear, false);
    // Element reads of short2 yield integers, which the linear filter refuses; changing the read
    // mode alone makes the same descriptor valid.
    EXPECT_EQ(cudaCreateTextureObject(&texture, &res, &desc, nullptr), cudaErrorInvalidValue);
    desc.readMode = cudaReadModeNormalizedFloat;
    EXPECT_EQ(cudaCreateTextureObject(&texture, &res, &desc, nullptr), cudaSuccess);
    cudaDestroyTextureObject(texture);
    cudaFreeArray(array);

    // The arguments are the bits of x, y, z and w: three channels of 32 here, then channels of 8
    // and 16 bits together.
    const cudaChannelFormatDesc three = cudaCreateChannelDesc(32, 32, 32, 0, cudaChannelFormatKindFloat);
    const cudaChannelFormatDesc mixed = cudaCreateChannelDesc(8, 16, 0, 0, cudaChannelFormatKindUnsigned);
    EXPECT_EQ(cudaMallocArray(&array, &three, 4), cudaErrorInvalidChannelDescriptor);
    EXPECT_EQ(cudaMallocArray(&array, &mixed, 4), cudaErrorInvalidChannelDescriptor);
    cudaGetLastError();
}
#endif

}  // namespace
