// Failure paths reached through the CPU stand-in's injected allocation failures.
#include "test_support.hpp"

#include <daziduza2/qelcuarray.hpp>
#include <daziduza2/qelcuarray_dops.hpp>
#include <daziduza2/qelcurarray.hpp>

#include <vector>

namespace {

using namespace davorav;
using daziduza2_cpu::inject_malloc_failures;
using daziduza2_cpu::live_allocations;

// Walks device_send through its allocations by skip count. For q, failing the first one (the
// record) gives -1 and failing the second (the storage) gives -2. The array without elements
// reports its failed record as -4, so the code also tells which kind of array was sent.
TEST(CuarrayFailures, StatusCodesOfTheSendMembers)
{
    cudaGetLastError();
    cuarray<float> q;
    q.resize(4);
    cuarray<float> empty;
    struct Case { const char* what; cuarray<float>* object; int skip; int expected; bool handle_valid; };
    const Case cases[] = {
        {"record allocation", &q, 0, -1, false},
        {"storage allocation", &q, 1, -2, false},
        {"empty record allocation", &empty, 0, -4, false},
    };
    // Taken after both arrays exist, so the later comparisons count just what the sends allocate
    // and release.
    const std::size_t before = live_allocations();
    for (const Case& c : cases) {
        cuarray<float>* handle = nullptr;
        // The first argument is how many allocations still succeed, the second how many fail after
        // them: (1, 1) passes the record and fails the storage.
        inject_malloc_failures(c.skip, 1);
        EXPECT_EQ(c.object->device_send(&handle), c.expected) << c.what;
        EXPECT_EQ(handle != nullptr, c.handle_valid) << c.what;
        EXPECT_EQ(live_allocations(), before) << c.what << ": nothing is left allocated";
        inject_malloc_failures(0, 0);
        // The failed send left the handle null, so this one builds a new device object. Freeing it
        // brings the count back to the baseline the next case compares with.
        EXPECT_EQ(c.object->device_send(&handle), 1) << c.what << ": a later send starts afresh";
        c.object->device_free(&handle);
    }
    EXPECT_EQ(live_allocations(), before);
    cudaGetLastError();
}

// A record that could not be written would hand kernels an arbitrary
// pointer: the send releases it and reports the failure.
TEST(CuarrayFailures, UnwrittenRecordsAreReleased)
{
    cuarray<float> q;
    q.resize(4);
    cuarray<float> empty;
    struct Case { const char* what; cuarray<float>* object; int expected; };
    const Case cases[] = {{"record of the elements", &q, -2}, {"empty record", &empty, -4}};
    const std::size_t before = live_allocations();
    for (const Case& c : cases) {
        cuarray<float>* handle = nullptr;
        // The allocations succeed here and the first copy fails, so an unchanged allocation count
        // shows that memory already obtained was given back.
        daziduza2_cpu::inject_memcpy_failures(0, 1);
        EXPECT_EQ(c.object->device_send(&handle), c.expected) << c.what;
        EXPECT_EQ(handle, nullptr) << c.what;
        EXPECT_EQ(live_allocations(), before) << c.what;
    }
    daziduza2_cpu::inject_memcpy_failures(0, 0);
    cudaGetLastError();
}

// Device sides that would hold a length without storage are never made.
TEST(CurarrayFailures, FailedAllocationsLeaveNoHalfDeviceSide)
{
    cudaGetLastError();
    const std::size_t before = live_allocations();
    // Sub-array 1 keeps length 0 and needs no storage, which leaves five allocations for skip 0 to
    // 4 to fail in turn. The bound has to follow if curarray_device_new allocates more or less.
    for (int skip = 0; skip < 5; ++skip) {
        curarray<int> q;
        curarray_init(&q, 3);
        curarray_resize(&q, 0, 2);
        curarray_resize(&q, 2, 5);
        inject_malloc_failures(skip, 1);
        curarray_device_new(&q);  // lengths table, two storages, pointer table, object
        inject_malloc_failures(0, 0);
        EXPECT_EQ(q.devptr, nullptr) << skip;
        EXPECT_EQ(q.device, -1) << skip;
        EXPECT_EQ(live_allocations(), before) << skip;
        curarray_free(&q);
    }
    // A push whose storage allocation fails leaves that sub-array empty on
    // the device, and the next push makes it.
    curarray<int> q;
    curarray_init(&q, 2);
    // The device side is made while both sub-arrays are empty, so after the resize the host says 3
    // and the device 0, and the push has to allocate.
    curarray_device_new(&q);
    curarray_resize(&q, 1, 3);
    inject_malloc_failures(0, 1);
    // The result is 0 here as in the successful push below; the failure shows in the length that
    // comes back.
    EXPECT_EQ(curarray_push(&q), 0);
    inject_malloc_failures(0, 0);
    EXPECT_EQ(curarray_pull(&q), 0);  // the host adopts the device's view
    EXPECT_EQ(q.lengths[1], 0);
    // The pull set the host length to 0, so it must be set to 3 again before there is anything to
    // push.
    curarray_resize(&q, 1, 3);
    EXPECT_EQ(curarray_push(&q), 0);
    EXPECT_EQ(curarray_pull(&q), 0);
    EXPECT_EQ(q.lengths[1], 3);
    curarray_free(&q);
    EXPECT_EQ(live_allocations(), before);
    cudaGetLastError();
}

// A failed element copy leaves a usable handle that the caller still owns. The code depends on the
// handle passed in: -3 when this send created the object, -1 when it was refreshing an existing
// one.
TEST(CuarrayFailures, FailedElementCopiesKeepTheHandle)
{
    cuarray<float> q;
    q.resize(4);
    cuarray<float>* handle = nullptr;
    daziduza2_cpu::inject_memcpy_failures(1, 1);  // the record copy passes, the elements fail
    EXPECT_EQ(q.device_send(&handle), -3);
    EXPECT_NE(handle, nullptr);
    cuarray<float>* kept = handle;
    daziduza2_cpu::inject_memcpy_failures(1, 1);  // the record read passes, the refresh fails
    EXPECT_EQ(q.device_send(&handle), -1);
    EXPECT_EQ(handle, kept);
    // With no failure armed the same object is refreshed in place: the pointer stays equal to the
    // kept one.
    EXPECT_EQ(q.device_send(&handle), 1);
    EXPECT_EQ(handle, kept);
    q.device_free(&handle);
    EXPECT_EQ(handle, nullptr);
    cudaGetLastError();
}

TEST(TestCuarraySum, LaunchesNothingWhenTheSendFails)
{
    cuarray<float> q;
    q.resize(3);
    inject_malloc_failures(1, 1);  // the device float succeeds, the record fails
    // Starts at -1 so that the 0 checked below must come from the function.
    float sum = -1;
    const std::string out = dztest::capture_stdout([&] { sum = test_cuarray_sum(&q); });
    inject_malloc_failures(0, 0);
    EXPECT_EQ(out, "error: res=-1\n");
    EXPECT_EQ(sum, 0.0f);
    cudaGetLastError();
}

// Each driver needs device slots for its results or state. When one can't be allocated, it prints
// the error under its own name, and its results are zero or its inputs stay unchanged.
TEST(DriverFailures, SlotAllocationFailureLaunchesNothing)
{
    dztest::device_buffer<float> buffer(std::vector<float>(1000, 2.0f));
    inject_malloc_failures(0, 1);
    std::string out = dztest::capture_stdout([&] { EXPECT_EQ(dbuff_sum(buffer.ptr, 1000), 0.0f); });
    EXPECT_EQ(out, std::string("revov::dbuff_sum error: ") + cudaGetErrorString(cudaErrorMemoryAllocation) + "\n");
    // The first allocation passes and the second fails, yet both outputs become 0: lo and hi start
    // at 3 to show that they are written.
    inject_malloc_failures(1, 1);
    float lo = 3, hi = 3;
    out = dztest::capture_stdout([&] { dbuff_minmax(buffer.ptr, 1000, &lo, &hi); });
    EXPECT_EQ(out, std::string("revov::dbuff_minmax error: ") + cudaGetErrorString(cudaErrorMemoryAllocation) + "\n");
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 0.0f);
    inject_malloc_failures(0, 1);
    int seed = 15;
    out = dztest::capture_stdout([&] { dbuff_rand_dpr32(buffer.ptr, 1000, &seed, 2, 2); });
    EXPECT_EQ(out, std::string("revov::dbuff_rand_dpr32 error: ") + cudaGetErrorString(cudaErrorMemoryAllocation) + "\n");
    EXPECT_EQ(seed, 15);
    EXPECT_EQ(dbuff_sum(buffer.ptr, 1000), 2000.0f);  // untouched
    // The drivers took the allocation errors out of the slot when they reported them, so nothing
    // is pending for the caller.
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

}  // namespace
