// cuarray and curarray: host storage, device copies and their transfers.
#include "test_support.hpp"

#include <daziduza2/qelcuarray.hpp>
#include <daziduza2/qelcurarray.hpp>

#include <vector>

namespace {

using namespace davorav;

// Copies the host elements into a vector so that whole arrays compare in one check. It trusts
// length, so length must match the storage behind data; null data with length 0 gives an empty
// vector.
std::vector<float> values_of(const cuarray<float>& a)
{
    return std::vector<float>(a.data, a.data + a.length);
}

TEST(Cuarray, ResizeKeepsLeadingElementsAndZeroesTheRest)
{
    cuarray<float> a;
    EXPECT_EQ(a.length, 0);
    EXPECT_EQ(a.data, nullptr);
    a.resize(5);
    EXPECT_EQ(values_of(a), std::vector<float>(5, 0.0f));
    for (int i = 0; i < 3; ++i) a.data[i] = float(i + 1);
    // Going from 5 to 3 and back to 5 carries 1, 2, 3 through both steps, and the two elements
    // added at the end read as zero.
    a.resize(3);
    a.resize(5);
    EXPECT_EQ(values_of(a), (std::vector<float>{1, 2, 3, 0, 0}));
    a.resize(2);
    EXPECT_EQ(values_of(a), (std::vector<float>{1, 2}));
    // Resizing to 0 returns the new count, 0, and leaves a null data pointer, the same state as a
    // default-constructed array.
    EXPECT_EQ(a.resize(0), 0);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.length, 0);
    cuarray<float> b;
    b.resize(4);
    b.data[3] = 9;
    // The move must leave b without the pointer, so that c alone holds the storage when both are
    // destroyed.
    cuarray<float> c(std::move(b));
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(c.data[3], 9);
}

TEST(Cuarray, SendRefreshReplaceAndFree)
{
    DZ_REQUIRE_DEVICE();
    cuarray<float> q;
    q.resize(3);
    for (int i = 0; i < 3; ++i) q.data[i] = float(i + 1);
    cuarray<float>* handle = nullptr;
    EXPECT_EQ(q.device_send(&handle), 1);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(q.length, 3);  // sending never changes the host object
    // This line is expected on a run that returns the right sum, 1 + 2 + 3 = 6, so the printed
    // text is no sign of failure here.
    EXPECT_EQ(dztest::capture_stdout([&] { EXPECT_EQ(test_cuarray_sum(&q), 6.0f); }), "error: res=1\n");

    // Kept to tell a refresh in place from a replacement: the count stays 3 for the next send, so
    // the address must stay too.
    const cuarray<float>* first = handle;
    for (int i = 0; i < 3; ++i) q.data[i] = float(i + 4);
    EXPECT_EQ(q.device_send(&handle), 1);
    EXPECT_EQ(handle, first);  // refreshed in place
    cuarray<float> image;
    // This copies the record's raw bytes, so image.data now holds a device address. The elements
    // need a second copy through that address.
    cudaMemcpy(&image, handle, sizeof image, cudaMemcpyDeviceToHost);
    std::vector<float> back(3);
    cudaMemcpy(back.data(), image.data, 3 * sizeof(float), cudaMemcpyDeviceToHost);
    // image does not own this device address, so it is cleared before image is reused or
    // destroyed.
    image.data = nullptr;
    EXPECT_EQ(back, (std::vector<float>{4, 5, 6}));

    q.resize(4);
    q.data[3] = 10;
    EXPECT_EQ(q.device_send(&handle), 1);  // count changed: replaced
    cudaMemcpy(&image, handle, sizeof image, cudaMemcpyDeviceToHost);
    EXPECT_EQ(image.length, 4);
    image.data = nullptr;

    q.device_free(&handle);
    EXPECT_EQ(handle, nullptr);
    q.device_free(&handle);  // nothing to free
    EXPECT_EQ(q._device_send_overwrite(&handle), 1);
    EXPECT_NE(handle, nullptr);
    q.device_free(&handle);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

TEST(Cuarray, EmptyObjectSendsAnEmptyRecord)
{
    DZ_REQUIRE_DEVICE();
    cuarray<float> empty;
    cuarray<float>* handle = nullptr;
    EXPECT_EQ(empty.device_send(&handle), 1);
    cuarray<float> image;
    cudaMemcpy(&image, handle, sizeof image, cudaMemcpyDeviceToHost);
    EXPECT_EQ(image.length, 0);
    EXPECT_EQ(image.data, nullptr);
    EXPECT_EQ(dztest::capture_stdout([&] { EXPECT_EQ(test_cuarray_sum(&empty), 0.0f); }), "error: res=1\n");
    empty.device_free(&handle);
}

// Negates every element of every sub-array, one thread per sub-array.
__global__ void scale_kf(curarray<int>* d)
{
    // The stride is the number of threads in the grid, so the threads share out the sub-arrays
    // without overlap. With 2 blocks of 2 threads and 6 sub-arrays, thread 0 takes 0 and 4, thread
    // 1 takes 1 and 5, and threads 2 and 3 take one each.
    const int stride = int(blockDim.x * gridDim.x);
    for (int i = int(blockIdx.x * blockDim.x + threadIdx.x); i < d->narrays; i += stride)
        for (int k = 0; k < d->lengths[i]; ++k) d->devarrays[i][k] = -d->devarrays[i][k];
}

class Curarray : public ::testing::Test {
protected:
    void SetUp() override
    {
        DZ_REQUIRE_DEVICE();
        curarray_init(&q, 6);
    }
    // GoogleTest calls TearDown even after SetUp skipped, so curarray_free can receive a q that
    // curarray_init never touched.
    void TearDown() override { curarray_free(&q); }
    curarray<int> q;
};

TEST_F(Curarray, ResizeOnTheHost)
{
    EXPECT_EQ(q.narrays, 6);
    curarray_resize(&q, 2, 3);
    for (int k = 0; k < 3; ++k) q.hostarrays[2][k] = k + 7;
    curarray_resize(&q, 2, 5);
    EXPECT_EQ(std::vector<int>(q.hostarrays[2], q.hostarrays[2] + 5), (std::vector<int>{7, 8, 9, 0, 0}));
    curarray_resize(&q, 2, 2);
    EXPECT_EQ(std::vector<int>(q.hostarrays[2], q.hostarrays[2] + 2), (std::vector<int>{7, 8}));
    // Resizing to the length it already has must keep the storage, so the pointer is compared and
    // not just the values.
    int* same = q.hostarrays[2];
    curarray_resize(&q, 2, 2);
    EXPECT_EQ(q.hostarrays[2], same);
    // Valid indices are 0 to 5. The first index past the end, a far one and a negative one must
    // all be ignored.
    for (int bad : {6, 100, -1}) curarray_resize(&q, bad, 4);
    curarray_resize(&q, 3, -2);
    EXPECT_EQ(q.lengths[3], 0);
    curarray_resize(&q, 2, 0);
    EXPECT_EQ(q.hostarrays[2], nullptr);
    EXPECT_EQ(q.lengths[2], 0);
}

TEST_F(Curarray, PushPullRoundTripAndKernelWrites)
{
    for (int j = 0; j < 6; ++j) {
        // Sub-array j gets j elements, so sub-array 0 covers the empty case. The value 100 * j + k
        // names its own place: element 4 of sub-array 5 is 504.
        curarray_resize(&q, j, j);
        for (int k = 0; k < j; ++k) q.hostarrays[j][k] = 100 * j + k;
    }
    curarray_device_new(&q);
    EXPECT_EQ(q.device, 0);
    ASSERT_NE(q.devptr, nullptr);
    curarray_push(&q);
    curarray_pull(&q);  // no kernel in between: nothing changes
    for (int j = 0; j < 6; ++j) {
        EXPECT_EQ(q.lengths[j], j);
        for (int k = 0; k < j; ++k) EXPECT_EQ(q.hostarrays[j][k], 100 * j + k);
    }
    curarray_resize(&q, 4, 0);  // the next push releases its device storage
    curarray_push(&q);
    EXPECT_EQ(q.devarrays[4], nullptr);
    davorav::launch(scale_kf, dim3(2), dim3(2), q.devptr);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    curarray_pull(&q);
    // Sub-array 4 now has length 0 and is passed over; the kernel's inner loop skips it in the
    // same way and never reads its null pointer.
    for (int j = 0; j < 6; ++j)
        for (int k = 0; k < q.lengths[j]; ++k) EXPECT_EQ(q.hostarrays[j][k], -(100 * j + k)) << j << ", " << k;
    curarray_device_delete(&q);
    EXPECT_EQ(q.device, -1);
    EXPECT_EQ(q.devptr, nullptr);
    EXPECT_EQ(q.hostarrays[5][4], -504);  // host data intact
    curarray_device_delete(&q);          // a second delete does nothing
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

TEST_F(Curarray, RestoresTheCallersDeviceWhenStorageLivesElsewhere)
{
    int count = 0;
    cudaGetDeviceCount(&count);
    if (count < 2) GTEST_SKIP() << "needs two devices";
    curarray_resize(&q, 0, 4);
    // curarray_device_new places the storage on the current device. Switching back to 0 afterwards
    // makes the storage's device and the caller's device differ, which the checks below depend on.
    cudaSetDevice(1);
    curarray_device_new(&q);
    EXPECT_EQ(q.device, 1);
    cudaSetDevice(0);
    int current = -1;
    const auto expect_current_is_zero = [&](const char* after) {
        cudaGetDevice(&current);
        EXPECT_EQ(current, 0) << after;
    };
    curarray_push(&q);
    expect_current_is_zero("push");
    curarray_pull(&q);
    expect_current_is_zero("pull");
    curarray_device_delete(&q);
    expect_current_is_zero("delete");
    // With the old device side deleted, a new one goes to device 0. The free is then called from
    // device 1 to test the opposite direction.
    curarray_device_new(&q);
    EXPECT_EQ(q.device, 0);
    cudaSetDevice(1);
    curarray_free(&q);
    cudaGetDevice(&current);
    EXPECT_EQ(current, 1);
    cudaSetDevice(0);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

// Null data is an empty array whatever `length` says, in every member that
// reads the object; a null handle address is refused.
TEST(Cuarray, NullDataIsEmptyWhateverItsLength)
{
    DZ_REQUIRE_DEVICE();
    cuarray<float> hollow;
    hollow.length = 5;
    cuarray<float>* handle = nullptr;
    EXPECT_EQ(hollow.device_send(&handle), 1);
    cuarray<float> image;
    cudaMemcpy(&image, handle, sizeof image, cudaMemcpyDeviceToHost);
    EXPECT_EQ(image.length, 0);
    EXPECT_EQ(image.data, nullptr);
    image.data = nullptr;
    cuarray<float>* const first = handle;
    EXPECT_EQ(hollow.device_send(&handle), 1);  // same empty record: refreshed in place
    EXPECT_EQ(handle, first);
    EXPECT_EQ(hollow._device_send_overwrite(&handle), 1);
    EXPECT_EQ(dztest::capture_stdout([&] { EXPECT_EQ(test_cuarray_sum(&hollow), 0.0f); }), "error: res=1\n");
    hollow.device_free(&handle);
    EXPECT_EQ(handle, nullptr);
    // The stale length of 5 must not make resize copy from null data; the result is three zeros.
    EXPECT_EQ(hollow.resize(3), 3);
    EXPECT_EQ(values_of(hollow), (std::vector<float>{0, 0, 0}));
}

// Found by the API fuzzer: a negative length over real storage made resize
// write before its new storage.
TEST(Cuarray, ResizeOfANegativeLengthKeepsNothing)
{
    cuarray<float> a;
    a.resize(2);
    a.data[0] = 7;
    a.length = -1;
    EXPECT_EQ(a.resize(3), 3);
    EXPECT_EQ(values_of(a), (std::vector<float>{0, 0, 0}));
}

TEST(Cuarray, NullHandleAddressIsRefused)
{
    cuarray<float> a;
    a.resize(3);
    EXPECT_EQ(a.device_send(nullptr), -1);
    EXPECT_EQ(a._device_send_overwrite(nullptr), -1);
    a.device_free(nullptr);
    EXPECT_EQ(values_of(a), (std::vector<float>{0, 0, 0}));
}

// Null tables hold no sub-arrays whatever narrays says.
TEST(CurarrayNull, NullTablesHoldNothing)
{
    DZ_REQUIRE_DEVICE();
    curarray<int> q;
    q.narrays = 5;
    curarray_resize(&q, 2, 4);
    EXPECT_EQ(q.lengths, nullptr);
    curarray_device_new(&q);
    EXPECT_EQ(curarray_push(&q), 0);
    EXPECT_EQ(curarray_pull(&q), 0);
    curarray_free(&q);
    EXPECT_EQ(q.devptr, nullptr);
    EXPECT_EQ(q.narrays, 0);
    cudaGetLastError();
}

// Found by the API fuzzer: init on an object whose only possession was a
// device side kept that side, whose tables no longer matched.
TEST(CurarrayNull, InitReleasesAnEarlierDeviceSide)
{
    DZ_REQUIRE_DEVICE();
    curarray<int> q;
    curarray_device_new(&q);
    // Without a device side here, the null check after curarray_init would prove nothing.
    ASSERT_NE(q.devptr, nullptr);
    curarray_init(&q, 3);
    EXPECT_EQ(q.devptr, nullptr);
    EXPECT_EQ(q.device, -1);
    EXPECT_EQ(q.narrays, 3);
    curarray_free(&q);
}

TEST(CurarrayNull, PushAndPullOfNullDoNothing)
{
    EXPECT_EQ(curarray_push<int>(nullptr), -1);
    EXPECT_EQ(curarray_pull<int>(nullptr), -1);
    curarray<int> empty;
    EXPECT_EQ(curarray_device_delete(&empty), 0);
    curarray<int> negative;
    negative.narrays = -1;
    // Any non-null address serves to get past a check for a missing device side. It is a host
    // address, so the count of -1 must throw before anything is copied through it.
    negative.devptr = reinterpret_cast<curarray<int>*>(&negative);
    EXPECT_THROW(curarray_push(&negative), std::bad_array_new_length);
    EXPECT_THROW(curarray_pull(&negative), std::bad_array_new_length);
}

}  // namespace
