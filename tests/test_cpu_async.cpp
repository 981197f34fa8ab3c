// The stand-in behaves as a GPU runtime does: queued work, streams and events,
// faults returned by the next synchronising call and sticky until reset,
// exact allocations behind guards, and the runtime calls programs reach for.
#undef NDEBUG  // the device-side assert is under test
#include <cassert>

#include "test_support.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using daziduza2_cpu::guards_allocations;

// Resets the device when a test ends, whatever it left behind.
struct ResetDeviceAfter {
    // Runs on early returns from a failed ASSERT as well. Tests declare this object first, so it
    // is destroyed last, after any device buffers declared below it. The reset comes before
    // cudaGetLastError because a sticky fault is not cleared by reading it.
    ~ResetDeviceAfter()
    {
        cudaDeviceReset();
        cudaGetLastError();
    }
};

// The gate shared by the host and gate_kf, atomic because the kernel runs on other host threads. A
// test must set it to false before launching gate_kf and to true before any call that waits for
// that kernel, or the wait never ends.
std::atomic<bool> g_release{false};

// Holds the queue until the host releases it, then writes its marker.
__global__ void gate_kf(int* out, int value)
{
    while (!g_release.load()) std::this_thread::yield();
    // Each thread writes a different number, so with value 10 and four threads the output is 10,
    // 11, 12, 13.
    out[threadIdx.x] = value + int(threadIdx.x);
}

TEST(CpuAsync, ResultsArriveOnlyAfterSynchronisation)
{
    ResetDeviceAfter reset;
    constexpr int kN = 4;
    int* device = nullptr;
    int* pinned = nullptr;
    ASSERT_EQ(cudaMalloc(&device, kN * sizeof(int)), cudaSuccess);
    // Pinned memory lets the copy below be queued without waiting. A copy to pageable memory would
    // wait for gate_kf while the gate is still closed, and the test would hang.
    ASSERT_EQ(cudaMallocHost(&pinned, kN * sizeof(int)), cudaSuccess);
    // The kernel writes 10 to 13, so a -1 read later shows that the copy has not yet run.
    for (int i = 0; i < kN; ++i) pinned[i] = -1;
    cudaStream_t stream;
    ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
    cudaEvent_t start, stop;
    ASSERT_EQ(cudaEventCreate(&start), cudaSuccess);
    ASSERT_EQ(cudaEventCreate(&stop), cudaSuccess);

    g_release = false;
    // start is recorded ahead of the kernel and stop behind the copy, so the elapsed time spans
    // both and is unavailable while the gate holds stop back.
    ASSERT_EQ(cudaEventRecord(start, stream), cudaSuccess);
    cudaLaunchConfig_t config{};
    config.gridDim = dim3(1);
    config.blockDim = dim3(kN);
    config.stream = stream;
    davorav::launch(gate_kf, config, device, 10);
    ASSERT_EQ(cudaMemcpyAsync(pinned, device, kN * sizeof(int), cudaMemcpyDeviceToHost, stream), cudaSuccess);
    ASSERT_EQ(cudaEventRecord(stop, stream), cudaSuccess);

    // The host went on: a program that reads now reads stale data.
    EXPECT_EQ(pinned[0], -1);
    EXPECT_EQ(cudaStreamQuery(stream), cudaErrorNotReady);
    EXPECT_EQ(cudaEventQuery(stop), cudaErrorNotReady);
    float ms = -1;
    EXPECT_EQ(cudaEventElapsedTime(&ms, start, stop), cudaErrorNotReady);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);  // not ready is no error

    // The gate has to open before the synchronising call, since this thread would otherwise block
    // with nobody left to release the kernel.
    g_release = true;
    ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
    EXPECT_EQ(cudaStreamQuery(stream), cudaSuccess);
    EXPECT_EQ(cudaEventQuery(stop), cudaSuccess);
    for (int i = 0; i < kN; ++i) EXPECT_EQ(pinned[i], 10 + i);
    EXPECT_EQ(cudaEventElapsedTime(&ms, start, stop), cudaSuccess);
    // Zero is accepted because the clock may not advance measurably between the two events.
    EXPECT_GE(ms, 0.0f);

    EXPECT_EQ(cudaEventDestroy(start), cudaSuccess);
    EXPECT_EQ(cudaEventDestroy(stop), cudaSuccess);
    EXPECT_EQ(cudaStreamDestroy(stream), cudaSuccess);
    EXPECT_EQ(cudaFreeHost(pinned), cudaSuccess);
    EXPECT_EQ(cudaFree(device), cudaSuccess);
}

TEST(CpuAsync, PageableCopiesAndSynchronisingCallsWait)
{
    ResetDeviceAfter reset;
    int* device = nullptr;
    ASSERT_EQ(cudaMalloc(&device, sizeof(int)), cudaSuccess);
    cudaStream_t stream;
    // The stream is created non-blocking, yet every entry of the table, the plain cudaMemcpy
    // included, is expected to wait for the launch made on it.
    ASSERT_EQ(cudaStreamCreateWithFlags(&stream, cudaStreamNonBlocking), cudaSuccess);
    // Each synchronising call, after a launch that would otherwise still run.
    struct Case {
        const char* what;
        // One signature for all the calls, so a captureless lambda can stand in the table and
        // ignore the parameters it has no use for.
        cudaError_t (*sync)(int* device, int* host, cudaStream_t stream);
    };
    const Case cases[] = {
        {"cudaMemcpy", [](int* d, int* h, cudaStream_t) { return cudaMemcpy(h, d, sizeof(int), cudaMemcpyDeviceToHost); }},
        {"cudaMemcpyAsync from pageable memory",
         [](int* d, int* h, cudaStream_t s) { return cudaMemcpyAsync(h, d, sizeof(int), cudaMemcpyDeviceToHost, s); }},
        {"cudaDeviceSynchronize", [](int*, int*, cudaStream_t) { return cudaDeviceSynchronize(); }},
        {"cudaStreamSynchronize", [](int*, int*, cudaStream_t s) { return cudaStreamSynchronize(s); }},
    };
    for (const Case& c : cases) {
        // The gate is closed again for each case; left open from the previous round, it would not
        // hold the kernel even briefly.
        g_release = false;
        cudaLaunchConfig_t config{};
        config.stream = stream;
        davorav::launch(gate_kf, config, device, 5);
        int host = -1;
        // Opened before the call under test, because that call blocks the one thread that could
        // open it.
        g_release = true;
        EXPECT_EQ(c.sync(device, &host, stream), cudaSuccess) << c.what;
        // The last two cases wait but copy nothing, so host is still -1 and the value is fetched
        // here. The kernel writes 5, so -1 cannot be mistaken for a result.
        if (host == -1) cudaMemcpy(&host, device, sizeof(int), cudaMemcpyDeviceToHost);
        EXPECT_EQ(host, 5) << c.what;
        EXPECT_EQ(cudaStreamQuery(stream), cudaSuccess) << c.what;
        // Wipes the 5, so the next case cannot pass on the value left by this one.
        cudaMemset(device, 0, sizeof(int));
    }
    cudaStreamDestroy(stream);
    cudaFree(device);
}

__global__ void end_pointer_kf(const float* begin, const float* end, float* out)
{
    // Sums the half-open range from begin to end. The end pointer is compared but never read, and
    // equal pointers, two nulls included, give a sum of 0.
    float s = 0;
    for (const float* p = begin; p != end; ++p) s = s + *p;
    *out = s;
}

// The exception leaves the kernel, and the runtime must turn it into cudaErrorLaunchFailure
// instead of ending the process.
__global__ void throw_kf(int*) { throw std::runtime_error("kernel threw"); }
// Fails for a non-null pointer, which is what the fault table passes. It depends on NDEBUG being
// undefined before cassert is included; otherwise the kernel would do nothing.
__global__ void assert_kf(int* p) { assert(p == nullptr && "a device-side assert"); }
// A local array larger than a thread's stack, kept across a barrier.
__global__ void stack_overflow_kf(int* out)
{
    __syncthreads();
    // 2 << 20 is 2097152 bytes for each thread, and volatile keeps the accesses to the array in
    // place.
    volatile char huge[2 << 20];
    huge[0] = 1;
    huge[sizeof(huge) - 1 - threadIdx.x % 2] = 2;  // both ends, so no compiler can shrink it
    out[threadIdx.x] = huge[0] + huge[sizeof(huge) - 1];
}

// With n = 64 the write starts at byte 320, which is 64 bytes past the end of the 256-byte
// allocation.
__global__ void overrun_kf(int* p, int n) { p[n + 16] = 1; }  // into the guard page

// Each fault a GPU reports: the launch returns, the next synchronising call
// fails, every later call of the device fails the same way until reset.
TEST(CpuAsync, KernelFaultsAreReturnedBySynchronisationAndStickUntilReset)
{
    ResetDeviceAfter reset;
    struct Case {
        const char* what;
        // Starts the kernel and returns nothing, since the fault is expected from a later call and
        // not from the launch.
        void (*launch)(int* device);
        cudaError_t expected;
        // Set for faults that show up only when an access runs into protected memory next to an
        // allocation or a stack.
        bool needs_guards;
        // Defaults to false, so only the stack overflow entry has to name it.
        bool on_fiber_stack = false;
    };
    // Host memory, away from the ends of any registered region (one past a
    // region's end would count as in it).
    static int host_values[64] = {};
    // In the first entry both input pointers are null, so the range is empty and nothing is read;
    // the host address passed as out is what must be refused.
    const Case cases[] = {
        {"host pointer argument", [](int*) { davorav::launch(end_pointer_kf, dim3(1), dim3(1), static_cast<const float*>(nullptr), static_cast<const float*>(nullptr), reinterpret_cast<float*>(&host_values[32])); },
         cudaErrorIllegalAddress, false},
        {"throw", [](int* d) { davorav::launch(throw_kf, dim3(2), dim3(3), d); }, cudaErrorLaunchFailure, false},
        {"assert", [](int* d) { davorav::launch(assert_kf, dim3(1), dim3(1), d); }, cudaErrorAssert, false},
        {"access past the guard", [](int* d) { davorav::launch(overrun_kf, dim3(1), dim3(1), d, 64); },
         cudaErrorIllegalAddress, true},
        {"stack overflow", [](int* d) { davorav::launch(stack_overflow_kf, dim3(1), dim3(8), d); },
         cudaErrorIllegalAddress, true, true},
    };
    for (const Case& c : cases) {
        if (c.needs_guards && !guards_allocations()) continue;  // the sanitizer reports it instead
#if defined(__SANITIZE_THREAD__)
        if (c.on_fiber_stack) continue;  // ThreadSanitizer's runtime cannot take a fault on a full fiber stack
#endif
        // 64 ints match the n = 64 given to overrun_kf. A fresh allocation is needed in each round
        // because the reset below frees it.
        int* device = nullptr;
        ASSERT_EQ(cudaMalloc(&device, 64 * sizeof(int)), cudaSuccess) << c.what;
        c.launch(device);
        EXPECT_EQ(cudaDeviceSynchronize(), c.expected) << c.what;
        void* more = nullptr;
        // An allocation has nothing to do with the faulty kernel, so its failure shows that the
        // error belongs to the device and not to one call.
        EXPECT_EQ(cudaMalloc(&more, 16), c.expected) << c.what << ": sticky";
        EXPECT_EQ(cudaMemset(device, 0, 4), c.expected) << c.what << ": sticky";
        // Reading the last error normally clears it. Two reads in a row show that a sticky fault
        // survives being read.
        EXPECT_EQ(cudaGetLastError(), c.expected) << c.what << ": not cleared";
        EXPECT_EQ(cudaGetLastError(), c.expected) << c.what << ": not cleared";
        int other = -1;
        // The other device is used while device 0 is still in its faulted state, to show that
        // faults are kept per device.
        cudaSetDevice(1);
        void* elsewhere = nullptr;
        EXPECT_EQ(cudaMalloc(&elsewhere, 16), cudaSuccess) << c.what << ": the other device is unaffected";
        EXPECT_EQ(cudaFree(elsewhere), cudaSuccess);
        // cudaDeviceReset acts on the current device, so device 0 has to be selected again or its
        // fault would stay.
        cudaSetDevice(0);
        EXPECT_EQ(cudaDeviceReset(), cudaSuccess) << c.what;
        EXPECT_EQ(cudaGetLastError(), cudaSuccess) << c.what;
        // After the reset this pointer is only an address to look up. It must not be used or
        // freed, and it gets a new allocation next.
        EXPECT_EQ(daziduza2_cpu::is_device_range(device, 4), false) << c.what << ": reset frees the device's memory";
        ASSERT_EQ(cudaMalloc(&device, sizeof(int)), cudaSuccess) << c.what;
        EXPECT_EQ(cudaMemset(device, 0, sizeof(int)), cudaSuccess);
        // other starts at -1, so reading 0 proves that both the memset and the copy ran on the
        // recovered device.
        EXPECT_EQ(cudaMemcpy(&other, device, sizeof(int), cudaMemcpyDeviceToHost), cudaSuccess);
        EXPECT_EQ(other, 0);
        cudaFree(device);
    }
}

TEST(CpuAsync, OnePastTheEndPointerArgumentsAreValid)
{
    ResetDeviceAfter reset;
    constexpr int kN = 8;
    std::vector<float> values(kN, 0.5f);
    dztest::device_buffer<float> in(values);
    dztest::device_buffer<float> out(1);
    // in.ptr + kN lies just past the last element and must be accepted as an argument. The kernel
    // stops there, so the sum is 8 * 0.5 = 4.
    davorav::launch(end_pointer_kf, dim3(1), dim3(1), static_cast<const float*>(in.ptr),
                    static_cast<const float*>(in.ptr + kN), out.ptr);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    std::vector<float> got;
    out.read(got);
    EXPECT_EQ(got[0], 4.0f);
    // One element further is no allocation's.
    davorav::launch(end_pointer_kf, dim3(1), dim3(1), static_cast<const float*>(in.ptr),
                    static_cast<const float*>(in.ptr + kN + 1), out.ptr);
    // This fault is sticky, so it comes last in the test, and the reset object clears it once the
    // buffers are gone.
    EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorIllegalAddress);
}

__global__ void off_by_one_kf(float* out, int n)
{
    for (int i = 0; i <= n; ++i) out[i] = float(i);  // writes out[n]
}

TEST(CpuAsync, AllocationsHaveExactlyTheRequestedSize)
{
    ResetDeviceAfter reset;
    // The sizes include 1 byte, 255 and 256 around the alignment checked below, and larger ones,
    // so rounding up would show.
    for (const std::size_t size : {1ul, 255ul, 256ul, 1000ul, 4096ul, 100000ul}) {
        char* p = nullptr;
        ASSERT_EQ(cudaMalloc(&p, size), cudaSuccess);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 256, 0u) << size;
        EXPECT_TRUE(daziduza2_cpu::is_device_range(p, size)) << size;
        // If 255 bytes were rounded up to 256, this range of size + 1 would be accepted and the
        // check would fail.
        EXPECT_FALSE(daziduza2_cpu::is_device_range(p, size + 1)) << size;
        // Source and destination are the same, so the single byte too many is the reason for the
        // refusal.
        EXPECT_EQ(cudaMemcpy(p, p, size + 1, cudaMemcpyDeviceToDevice), cudaErrorInvalidValue) << size;
        cudaFree(p);
    }
#if defined(__SANITIZE_ADDRESS__)
    // Without guards the sanitizer sees the one element past the end.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in a child process. With n = 10 the kernel also writes out[10], the four
    // bytes right after a 40-byte allocation.
    EXPECT_DEATH(
        {
            float* out = nullptr;
            cudaMalloc(&out, 10 * sizeof(float));
            davorav::launch(off_by_one_kf, dim3(1), dim3(1), out, 10);
            cudaDeviceSynchronize();
        },
        "heap-buffer-overflow");
#endif
}

TEST(CpuAsync, StrictModeCrashesAHostDereferenceNamingTheAllocation)
{
    if (!guards_allocations()) GTEST_SKIP() << "strict mode needs guard pages, which AddressSanitizer builds lack";
    // The threadsafe style runs the test program again for the child instead of continuing from a
    // fork, so the child starts up with the environment variable set below.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child process reads the setting when it starts.
    setenv("DAZIDUZA2_CPU_STRICT", "1", 1);
    // The queue is drained before the read, so the crash comes from the host access and not from
    // pending work. d[3] is at byte 12, inside the 64 bytes, and volatile keeps the unused read
    // from being removed.
    EXPECT_DEATH(
        {
            float* d = nullptr;
            cudaMalloc(&d, 64);
            cudaMemset(d, 0, 64);
            cudaDeviceSynchronize();
            volatile float x = d[3];
            (void)x;
        },
        "host code touched device memory at .*, in the allocation of 64 bytes");
    // Removed again so that tests run later in this process, and any children they start, do not
    // inherit strict mode.
    unsetenv("DAZIDUZA2_CPU_STRICT");
}

// Filled by the host with cudaMemcpyToSymbol before the launch; the kernel only reads it.
__constant__ float c_scale[4];
__device__ int d_counter;

__global__ void symbols_kf(float* out)
{
    out[threadIdx.x] = c_scale[threadIdx.x] * 2.0f;
    // A single thread updates the counter, so the plain read and write do not race. Starting from
    // 35, one launch leaves 42.
    if (threadIdx.x == 0) d_counter = d_counter + 7;
}

TEST(CpuAsync, SymbolsMemsetManagedPinnedAndProperties)
{
    ResetDeviceAfter reset;
    const float scale[4] = {1, 2, 3, 4};
    ASSERT_EQ(cudaMemcpyToSymbol(c_scale, scale, sizeof scale), cudaSuccess);
    const int start = 35;
    ASSERT_EQ(cudaMemcpyToSymbol(d_counter, &start, sizeof start), cudaSuccess);
    float* managed = nullptr;
    ASSERT_EQ(cudaMallocManaged(&managed, 4 * sizeof(float)), cudaSuccess);
    davorav::launch(symbols_kf, dim3(1), dim3(4), managed);
    // Managed memory can be read directly by the host, but only after this wait is it certain that
    // the kernel has written 2, 4, 6, 8.
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(managed[i], 2.0f * float(i + 1));  // managed memory is host-visible
    int counter = 0;
    EXPECT_EQ(cudaMemcpyFromSymbol(&counter, d_counter, sizeof counter), cudaSuccess);
    EXPECT_EQ(counter, 42);
    float last = 0;
    // The offset is in bytes: 3 * 4 = 12 skips three floats and reaches the last element, 4.
    EXPECT_EQ(cudaMemcpyFromSymbol(&last, c_scale, sizeof last, 3 * sizeof(float)), cudaSuccess);
    EXPECT_EQ(last, 4.0f);
    // Symbol ranges and directions are checked.
    EXPECT_EQ(cudaMemcpyToSymbol(c_scale, scale, sizeof scale, sizeof(float)), cudaErrorInvalidValue);
    // The size and the symbol are valid here, so the direction is what fails: writing to a symbol
    // cannot be a copy to the host.
    EXPECT_EQ(cudaMemcpyToSymbol(d_counter, &start, sizeof start, 0, cudaMemcpyDeviceToHost), cudaErrorInvalidMemcpyDirection);
    void* address = nullptr;
    EXPECT_EQ(cudaGetSymbolAddress(&address, d_counter), cudaSuccess);
    EXPECT_TRUE(daziduza2_cpu::is_device_range(address, sizeof(int)));
    // Drops the error recorded by the two refused calls, so it cannot be taken for a failure of
    // the calls that follow.
    cudaGetLastError();

    // cudaMemset, cudaMemsetAsync, cudaMemcpyAsync between device buffers.
    unsigned char* a = nullptr;
    unsigned char* b = nullptr;
    ASSERT_EQ(cudaMalloc(&a, 100), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&b, 100), cudaSuccess);
    EXPECT_EQ(cudaMemset(a, 0xAB, 100), cudaSuccess);
    // Overwrites the second half, so bytes 0 to 49 stay 0xAB and bytes 50 to 99 become 0x01. The
    // copy to b is queued after it and must see both halves.
    EXPECT_EQ(cudaMemsetAsync(a + 50, 0x01, 50), cudaSuccess);
    EXPECT_EQ(cudaMemcpyAsync(b, a, 100, cudaMemcpyDefault, nullptr), cudaSuccess);
    // One byte more than the allocation holds is refused, even though the start address is valid.
    EXPECT_EQ(cudaMemset(a, 0, 101), cudaErrorInvalidValue);
    std::vector<unsigned char> back(100);
    // cudaMemcpyDefault leaves the direction to be worked out from the two pointers. The vector is
    // pageable memory, so the call returns with the data in place.
    EXPECT_EQ(cudaMemcpy(back.data(), b, 100, cudaMemcpyDefault), cudaSuccess);
    EXPECT_EQ(back[0], 0xAB);
    EXPECT_EQ(back[49], 0xAB);
    EXPECT_EQ(back[50], 0x01);
    EXPECT_EQ(back[99], 0x01);
    cudaFree(a);
    cudaFree(b);
    cudaFree(managed);
    EXPECT_EQ(cudaFreeHost(managed), cudaErrorInvalidValue);  // already freed, and never pinned
    int* pinned = nullptr;
    ASSERT_EQ(cudaMallocHost(&pinned, 16), cudaSuccess);
    EXPECT_EQ(cudaFree(pinned), cudaErrorInvalidValue);  // pinned memory is released with cudaFreeHost
    EXPECT_EQ(cudaFreeHost(pinned), cudaSuccess);
    cudaGetLastError();

    std::size_t free = 0, total = 0;
    EXPECT_EQ(cudaMemGetInfo(&free, &total), cudaSuccess);
    EXPECT_GT(total, 0u);
    EXPECT_LE(free, total);
    cudaDeviceProp prop;
    EXPECT_EQ(cudaGetDeviceProperties(&prop, 0), cudaSuccess);
    EXPECT_NE(std::string(prop.name).find("cpu backend"), std::string::npos);
    // Each thread of the worker pool counts as one multiprocessor, so code that sizes grids from
    // this property follows the pool size.
    EXPECT_EQ(prop.multiProcessorCount, daziduza2_cpu::pool_size());
    EXPECT_EQ(prop.warpSize, 32);
    EXPECT_EQ(prop.maxThreadsPerBlock, 1024);
    // The devices in use are numbered 0 and 1, so 2 is the first invalid number.
    EXPECT_EQ(cudaGetDeviceProperties(&prop, 2), cudaErrorInvalidDevice);
    cudaGetLastError();
}

TEST(CpuAsync, StaleHandlesAndUnrecordedEvents)
{
    ResetDeviceAfter reset;
    cudaStream_t stream;
    ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
    // never is left unrecorded and untimed is recorded without timing, which are the two reasons
    // an elapsed time cannot be given.
    cudaEvent_t never, untimed;
    ASSERT_EQ(cudaEventCreate(&never), cudaSuccess);
    ASSERT_EQ(cudaEventCreateWithFlags(&untimed, cudaEventDisableTiming), cudaSuccess);
    EXPECT_EQ(cudaEventQuery(never), cudaSuccess);  // nothing recorded: nothing to wait for
    EXPECT_EQ(cudaEventSynchronize(never), cudaSuccess);
    ASSERT_EQ(cudaEventRecord(untimed, stream), cudaSuccess);
    // The null stream is the default one, made here to wait for an event recorded on another
    // stream.
    EXPECT_EQ(cudaStreamWaitEvent(nullptr, untimed, 0), cudaSuccess);
    EXPECT_EQ(cudaEventSynchronize(untimed), cudaSuccess);
    float ms = 0;
    EXPECT_EQ(cudaEventElapsedTime(&ms, never, untimed), cudaErrorInvalidResourceHandle);
    // The event has been recorded and is complete, but it was created with timing disabled, so
    // even its distance to itself is refused.
    EXPECT_EQ(cudaEventElapsedTime(&ms, untimed, untimed), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaStreamDestroy(stream), cudaSuccess);
    // A destroyed handle must be recognised and reported, both when it is waited on and when it is
    // destroyed again.
    EXPECT_EQ(cudaStreamSynchronize(stream), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaStreamDestroy(stream), cudaErrorInvalidResourceHandle);
    cudaLaunchConfig_t config{};
    config.stream = stream;
    int* nothing = nullptr;
    // The launch must be refused because of the stale stream. If the kernel ran, it would write
    // through the null pointer.
    davorav::launch(gate_kf, config, nothing, 0);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaEventDestroy(never), cudaSuccess);
    EXPECT_EQ(cudaEventDestroy(never), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaEventDestroy(untimed), cudaSuccess);
    cudaGetLastError();
}

// Host work queued among kernels and copies: each step sees the one before
// it finished; after a fault a host function is skipped and a callback
// reports the fault.
struct host_log {
    // Holds 1 for the host function and 2 for the callback, in the order they ran. The entries are
    // written on the runtime's side, so the test reads them after synchronising or while the
    // closed gate keeps both from running.
    std::vector<int> order;
    // The memory the host function reads. It has to be host-readable, which is why the test
    // allocates it as managed.
    const int* seen = nullptr;
    int value_seen = -1;
    // Starts as an error so that cudaSuccess can only have been written by the callback.
    cudaError_t status = cudaErrorUnknown;
};

TEST(CpuAsync, HostFunctionsAndCallbacksRunInStreamOrder)
{
    ResetDeviceAfter reset;
    cudaStream_t stream = nullptr;
    ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
    int* managed = nullptr;
    ASSERT_EQ(cudaMallocManaged(&managed, 64 * sizeof(int)), cudaSuccess);
    host_log log;
    log.seen = managed;
    g_release = false;
    // One block of four threads, so thread 3 writes 13 to element 3, the value the host function
    // must find.
    davorav::launch(gate_kf, dztest::launch_config(1, 4, 0, stream), managed, 10);
    ASSERT_EQ(cudaLaunchHostFunc(
                  stream,
                  [](void* p) {
                      auto* l = static_cast<host_log*>(p);
                      l->order.push_back(1);
                      l->value_seen = l->seen[3];
                  },
                  &log),
              cudaSuccess);
    ASSERT_EQ(cudaStreamAddCallback(
                  stream,
                  [](cudaStream_t, cudaError_t status, void* p) {
                      auto* l = static_cast<host_log*>(p);
                      l->order.push_back(2);
                      l->status = status;
                  },
                  &log, 0),
              cudaSuccess);
    EXPECT_TRUE(log.order.empty());  // the kernel still holds the queue
    g_release = true;
    ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
    EXPECT_EQ(log.order, (std::vector<int>{1, 2}));
    EXPECT_EQ(log.value_seen, 13);
    EXPECT_EQ(log.status, cudaSuccess);

    // A second log keeps the two phases apart. Like the first, it is a local that queued work
    // points to, so the test must synchronise before it goes out of scope.
    host_log after_fault;
    // This launch names no stream while the host work goes to stream. The fault belongs to the
    // whole device, so it still decides what happens to work on the other stream.
    davorav::launch(throw_kf, dim3(1), dim3(1), managed);
    cudaLaunchHostFunc(stream, [](void* p) { static_cast<host_log*>(p)->order.push_back(1); }, &after_fault);
    cudaStreamAddCallback(
        stream,
        [](cudaStream_t, cudaError_t status, void* p) {
            static_cast<host_log*>(p)->order.push_back(2);
            static_cast<host_log*>(p)->status = status;
        },
        &after_fault, 0);
    EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorLaunchFailure);
    EXPECT_EQ(after_fault.order, (std::vector<int>{2}));
    EXPECT_EQ(after_fault.status, cudaErrorLaunchFailure);
    // The null function is reported as an invalid argument even though the device is in its
    // faulted state.
    EXPECT_EQ(cudaLaunchHostFunc(stream, nullptr, nullptr), cudaErrorInvalidValue);
    EXPECT_EQ(cudaStreamDestroy(stream), cudaSuccess);
}

__global__ void fill_kf(int* out, int n, int value)
{
    // The thread's index within the whole grid. A grid may be larger than the array: with 4 * 256
    // = 1024 threads and n = 1000, the last 24 threads write nothing.
    const int i = int(blockIdx.x * blockDim.x + threadIdx.x);
    if (i < n) out[i] = value;
}

// Stream-ordered allocations exist at once and are released once the
// stream's earlier work has run.
TEST(CpuAsync, StreamOrderedAllocation)
{
    ResetDeviceAfter reset;
    cudaStream_t stream = nullptr;
    ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
    // Counts are compared with this baseline, so allocations made before this point do not matter.
    const std::size_t before = daziduza2_cpu::live_allocations();
    int* p = nullptr;
    ASSERT_EQ(cudaMallocAsync(&p, 1000 * sizeof(int), stream), cudaSuccess);
    ASSERT_NE(p, nullptr);
    g_release = false;
    // Holds back the fill, the copy and the free queued behind it. It writes 0 to the first
    // element, which the fill then replaces with 7.
    davorav::launch(gate_kf, dztest::launch_config(1, 1, 0, stream), p, 0);
    davorav::launch(fill_kf, dztest::launch_config(4, 256, 0, stream), p, 1000, 7);
    int* host = nullptr;  // pinned, so the copy stays asynchronous
    ASSERT_EQ(cudaMallocHost(&host, 1000 * sizeof(int)), cudaSuccess);
    ASSERT_EQ(cudaMemcpyAsync(host, p, 1000 * sizeof(int), cudaMemcpyDeviceToHost, stream), cudaSuccess);
    // Queued after the copy, so the copy still reads live memory although the free is requested
    // before the kernel has even finished.
    ASSERT_EQ(cudaFreeAsync(p, stream), cudaSuccess);
    EXPECT_EQ(daziduza2_cpu::live_allocations(), before + 2);  // not before the work ahead of it
    g_release = true;
    ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
    // The two extra allocations were p and the pinned host buffer; with p released by the stream,
    // the pinned buffer remains.
    EXPECT_EQ(daziduza2_cpu::live_allocations(), before + 1);
    EXPECT_EQ(std::count(host, host + 1000, 7), 1000);
    cudaFreeHost(host);
    EXPECT_EQ(cudaFreeAsync(nullptr, stream), cudaSuccess);
    int on_stack = 0;
    // Freeing null is accepted, but an address that no allocation call returned is an error.
    EXPECT_EQ(cudaFreeAsync(&on_stack, stream), cudaErrorInvalidValue);
    cudaGetLastError();
    EXPECT_EQ(cudaStreamDestroy(stream), cudaSuccess);
}

// The device's memory pool keeps the attributes a program sets and serves
// allocations; advice is accepted for managed memory only.
TEST(CpuAsync, MemoryPoolsAndManagedMemoryAdvice)
{
    ResetDeviceAfter reset;
    cudaMemPool_t pool = nullptr, same = nullptr;
    ASSERT_EQ(cudaDeviceGetDefaultMemPool(&pool, 0), cudaSuccess);
    ASSERT_EQ(cudaDeviceGetMemPool(&same, 0), cudaSuccess);
    // No other pool has been selected for the device, so its current pool is the default one.
    EXPECT_EQ(pool, same);
    // The threshold is 1 << 30 = 1073741824 bytes. read_back starts at 0, so a match shows that
    // the pool kept the value.
    unsigned long long threshold = 1ull << 30, read_back = 0;
    ASSERT_EQ(cudaMemPoolSetAttribute(pool, cudaMemPoolAttrReleaseThreshold, &threshold), cudaSuccess);
    ASSERT_EQ(cudaMemPoolGetAttribute(pool, cudaMemPoolAttrReleaseThreshold, &read_back), cudaSuccess);
    EXPECT_EQ(read_back, threshold);
    EXPECT_EQ(cudaMemPoolGetAttribute(pool, cudaMemPoolAttrUsedMemCurrent, &read_back), cudaErrorNotSupported);
    EXPECT_EQ(cudaMemPoolTrimTo(pool, 0), cudaSuccess);
    int* p = nullptr;
    // The null stream is the default stream, which the launch below uses too, so the allocation
    // comes before the kernel in stream order.
    ASSERT_EQ(cudaMallocFromPoolAsync(&p, 256 * sizeof(int), pool, nullptr), cudaSuccess);
    davorav::launch(fill_kf, dztest::launch_config(1, 256), p, 256, 3);
    std::vector<int> got(256);
    ASSERT_EQ(cudaMemcpy(got.data(), p, 256 * sizeof(int), cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(std::count(got.begin(), got.end(), 3), 256);
    ASSERT_EQ(cudaFreeAsync(p, nullptr), cudaSuccess);
    EXPECT_EQ(cudaDeviceGetDefaultMemPool(&pool, 5), cudaErrorInvalidDevice);

    float* managed = nullptr;
    ASSERT_EQ(cudaMallocManaged(&managed, 1024 * sizeof(float), cudaMemAttachGlobal), cudaSuccess);
    EXPECT_EQ(cudaMemAdvise(managed, 1024 * sizeof(float), cudaMemAdviseSetReadMostly, 0), cudaSuccess);
    // Advice may cover part of an allocation, and the preferred location may be the host as well
    // as a device.
    EXPECT_EQ(cudaMemAdvise(managed, 512 * sizeof(float), cudaMemAdviseSetPreferredLocation, cudaCpuDeviceId), cudaSuccess);
    EXPECT_EQ(cudaMemAdvise(managed, 512 * sizeof(float), cudaMemAdviseSetAccessedBy, 7), cudaErrorInvalidDevice);
    // 2048 floats would run past the end of the 1024 allocated, so the range is refused although
    // its start is managed memory.
    EXPECT_EQ(cudaMemAdvise(managed, 2048 * sizeof(float), cudaMemAdviseSetReadMostly, 0), cudaErrorInvalidValue);
    float* device = nullptr;
    ASSERT_EQ(cudaMalloc(&device, 64), cudaSuccess);
    // The range and the advice are fine here; it fails because the memory is plain device memory.
    EXPECT_EQ(cudaMemAdvise(device, 64, cudaMemAdviseSetReadMostly, 0), cudaErrorInvalidValue);
    cudaGetLastError();
    cudaFree(device);
    cudaFree(managed);
}

// Host memory made the device's: kernels write it through the pointer that
// cudaHostGetDevicePointer gives, and every kind of memory reports itself.
TEST(CpuAsync, RegisteredHostMemoryAndPointerAttributes)
{
    ResetDeviceAfter reset;
    std::vector<int> host(1000, 0);
    // The registration covers the vector's current storage, so host must not be resized until it
    // is unregistered, or the registration would refer to released memory.
    ASSERT_EQ(cudaHostRegister(host.data(), host.size() * sizeof(int), cudaHostRegisterMapped), cudaSuccess);
    EXPECT_EQ(cudaHostRegister(host.data() + 10, 16, 0), cudaErrorHostMemoryAlreadyRegistered);
    // Registered memory still belongs to the vector. Neither free call may take it, and
    // cudaHostUnregister is what ends the registration.
    EXPECT_EQ(cudaFree(host.data()), cudaErrorInvalidValue);
    EXPECT_EQ(cudaFreeHost(host.data()), cudaErrorInvalidValue);
    cudaGetLastError();
    int* mapped = nullptr;
    ASSERT_EQ(cudaHostGetDevicePointer(reinterpret_cast<void**>(&mapped), host.data(), 0), cudaSuccess);
    davorav::launch(fill_kf, dim3(4), dim3(256), mapped, 1000, 5);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    // The kernel wrote straight into the vector through the mapped pointer, so after the
    // synchronisation no copy is needed.
    EXPECT_EQ(std::count(host.begin(), host.end(), 5), 1000);

    int *device = nullptr, *managed = nullptr, *pinned = nullptr;
    ASSERT_EQ(cudaMalloc(&device, 64), cudaSuccess);
    ASSERT_EQ(cudaMallocManaged(&managed, 64), cudaSuccess);
    ASSERT_EQ(cudaMallocHost(&pinned, 64), cudaSuccess);
    int unregistered = 0;
    struct Case {
        const void* p;
        cudaMemoryType type;
        // State whether the device and the host can each use the address. A side that cannot must
        // get a null pointer in the attributes.
        bool device_pointer, host_pointer;
    };
    // device + 3 and element 999 of host are interior addresses. The reported pointers must equal
    // the queried address, not the start of the allocation.
    for (const Case& c : {Case{device + 3, cudaMemoryTypeDevice, true, false}, Case{managed, cudaMemoryTypeManaged, true, true},
                          Case{pinned, cudaMemoryTypeHost, true, true}, Case{host.data() + 999, cudaMemoryTypeHost, true, true},
                          Case{&unregistered, cudaMemoryTypeUnregistered, false, false}}) {
        cudaPointerAttributes a{};
        ASSERT_EQ(cudaPointerGetAttributes(&a, c.p), cudaSuccess);
        EXPECT_EQ(a.type, c.type) << c.p;
        EXPECT_EQ(a.devicePointer, c.device_pointer ? c.p : nullptr) << c.p;
        EXPECT_EQ(a.hostPointer, c.host_pointer ? c.p : nullptr) << c.p;
        // Unregistered memory belongs to no device and reports -2; the other cases were all set up
        // on device 0.
        EXPECT_EQ(a.device, c.type == cudaMemoryTypeUnregistered ? -2 : 0) << c.p;
    }
    // Done while the vector is still alive, because its storage must not be released while
    // registered.
    ASSERT_EQ(cudaHostUnregister(host.data()), cudaSuccess);
    EXPECT_EQ(cudaHostUnregister(host.data()), cudaErrorHostMemoryNotRegistered);
    EXPECT_FALSE(daziduza2_cpu::is_device_range(host.data(), 4));
    EXPECT_EQ(cudaHostRegister(nullptr, 16, 0), cudaErrorInvalidValue);
    cudaGetLastError();

    cudaFuncAttributes attributes{};
    ASSERT_EQ(cudaFuncGetAttributes(&attributes, fill_kf), cudaSuccess);
    EXPECT_EQ(attributes.maxThreadsPerBlock, 1024);
    EXPECT_EQ(attributes.maxDynamicSharedSizeBytes, 48 * 1024);
    EXPECT_EQ(cudaFuncSetCacheConfig(fill_kf, cudaFuncCachePreferShared), cudaSuccess);
    EXPECT_EQ(cudaDeviceSetCacheConfig(cudaFuncCachePreferL1), cudaSuccess);
    cudaFuncCache config = cudaFuncCachePreferNone;
    EXPECT_EQ(cudaDeviceGetCacheConfig(&config), cudaSuccess);
    // The device-wide preference is what comes back, not the one just set for fill_kf alone.
    EXPECT_EQ(config, cudaFuncCachePreferL1);
    // Restores the setting so that the preference does not carry over into later tests.
    cudaDeviceSetCacheConfig(cudaFuncCachePreferNone);
}

__device__ int g_async_symbol[4];

// Copies between the two emulated devices, asynchronous symbol and 2D copies,
// peer access and stream priorities.
TEST(CpuAsync, PeerSymbolAnd2DCopiesAndStreamPriorities)
{
    ResetDeviceAfter reset;
    constexpr int kN = 256;
    std::vector<int> values(kN);
    for (int i = 0; i < kN; ++i) values[std::size_t(i)] = i * 3;
    int *on0 = nullptr, *on1 = nullptr;
    ASSERT_EQ(cudaMalloc(&on0, kN * sizeof(int)), cudaSuccess);
    // cudaMalloc allocates on the current device, so device 1 is selected for on1 and device 0 is
    // restored for the calls that follow.
    ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&on1, kN * sizeof(int)), cudaSuccess);
    ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
    ASSERT_EQ(cudaMemcpy(on0, values.data(), kN * sizeof(int), cudaMemcpyHostToDevice), cudaSuccess);
    // Each pointer is followed by the device that owns it, the destination first: on1 with 1, then
    // on0 with 0.
    ASSERT_EQ(cudaMemcpyPeer(on1, 1, on0, 0, kN * sizeof(int)), cudaSuccess);
    std::vector<int> back(kN, 0);
    // Device 0 is current here, yet memory of device 1 can be read; the address itself identifies
    // the allocation.
    ASSERT_EQ(cudaMemcpy(back.data(), on1, kN * sizeof(int), cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(back, values);
    EXPECT_EQ(cudaMemcpyPeer(on1, 0, on0, 0, 4), cudaErrorInvalidValue);  // on1 is device 1's
    EXPECT_EQ(cudaMemcpyPeerAsync(on1, 2, on0, 0, 4, nullptr), cudaErrorInvalidDevice);
    int can = -1;
    ASSERT_EQ(cudaDeviceCanAccessPeer(&can, 0, 1), cudaSuccess);
    EXPECT_EQ(can, 1);
    // A device is not a peer of itself, so the answer is 0 and the call still succeeds.
    ASSERT_EQ(cudaDeviceCanAccessPeer(&can, 1, 1), cudaSuccess);
    EXPECT_EQ(can, 0);
    // Enables access from the current device, 0, to device 1. The setting is remembered, so
    // enabling or disabling it twice is an error.
    EXPECT_EQ(cudaDeviceEnablePeerAccess(1, 0), cudaSuccess);
    EXPECT_EQ(cudaDeviceEnablePeerAccess(1, 0), cudaErrorPeerAccessAlreadyEnabled);
    EXPECT_EQ(cudaDeviceDisablePeerAccess(1), cudaSuccess);
    EXPECT_EQ(cudaDeviceDisablePeerAccess(1), cudaErrorPeerAccessNotEnabled);
    EXPECT_EQ(cudaDeviceEnablePeerAccess(0, 0), cudaErrorInvalidDevice);
    cudaGetLastError();

    cudaStream_t stream = nullptr;
    ASSERT_EQ(cudaStreamCreateWithPriority(&stream, cudaStreamNonBlocking, -3), cudaSuccess);
    int least = -1, greatest = -1, priority = -1;
    // Starts at a value neither check below expects, so a call that wrote nothing would be
    // noticed.
    unsigned flags = 7;
    EXPECT_EQ(cudaDeviceGetStreamPriorityRange(&least, &greatest), cudaSuccess);
    EXPECT_EQ(least, 0);
    EXPECT_EQ(greatest, 0);
    EXPECT_EQ(cudaStreamGetPriority(stream, &priority), cudaSuccess);
    EXPECT_EQ(priority, 0);  // clamped into the range
    EXPECT_EQ(cudaStreamGetFlags(stream, &flags), cudaSuccess);
    EXPECT_EQ(flags, unsigned(cudaStreamNonBlocking));
    EXPECT_EQ(cudaStreamGetFlags(nullptr, &flags), cudaSuccess);
    EXPECT_EQ(flags, unsigned(cudaStreamDefault));

    int* pinned = nullptr;
    ASSERT_EQ(cudaMallocHost(&pinned, 4 * sizeof(int)), cudaSuccess);
    // The copy from pinned memory may still be queued when the call returns, so these values must
    // not change until the stream has run it.
    for (int i = 0; i < 4; ++i) pinned[i] = 40 + i;
    ASSERT_EQ(cudaMemcpyToSymbolAsync(g_async_symbol, pinned, 4 * sizeof(int), 0, cudaMemcpyHostToDevice, stream),
              cudaSuccess);
    // The symbol holds 16 bytes; 16 more starting at byte 4 would end at byte 20.
    EXPECT_EQ(cudaMemcpyToSymbolAsync(g_async_symbol, pinned, 4 * sizeof(int), 4, cudaMemcpyHostToDevice, stream),
              cudaErrorInvalidValue);  // past the symbol's end
    cudaGetLastError();
    int from_symbol[2] = {0, 0};
    // Size and offset are both in bytes: 8 bytes from byte 8 are elements 2 and 3, or 42 and 43.
    // Using the same stream puts this read after the write queued above.
    ASSERT_EQ(cudaMemcpyFromSymbolAsync(from_symbol, g_async_symbol, 2 * sizeof(int), 2 * sizeof(int),
                                        cudaMemcpyDeviceToHost, stream),
              cudaSuccess);  // pageable, so it waits
    EXPECT_EQ(from_symbol[0], 42);
    EXPECT_EQ(from_symbol[1], 43);

    // A 3 x 5 block of ints through a pitched allocation and back.
    int* pitched = nullptr;
    // Set by the allocation: the distance in bytes between row starts, which may exceed the 20
    // bytes a row uses. Later copies must use it instead of the width.
    std::size_t pitch = 0;
    ASSERT_EQ(cudaMallocPitch(reinterpret_cast<void**>(&pitched), &pitch, 5 * sizeof(int), 3), cudaSuccess);
    // The source rows start 8 ints apart and 5 are copied from each, so row r begins at values[8 *
    // r] and three ints between rows are skipped.
    ASSERT_EQ(cudaMemcpy2DAsync(pitched, pitch, values.data(), 8 * sizeof(int), 5 * sizeof(int), 3,
                                cudaMemcpyHostToDevice, stream),
              cudaSuccess);
    std::vector<int> rows(15, -1);
    ASSERT_EQ(cudaMemcpy2DAsync(rows.data(), 5 * sizeof(int), pitched, pitch, 5 * sizeof(int), 3, cudaMemcpyDeviceToHost,
                                stream),
              cudaSuccess);
    ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
    // For example, row 1 and column 2 is rows[7], which must equal values[10] = 30.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 5; ++c) EXPECT_EQ(rows[std::size_t(r * 5 + c)], values[std::size_t(r * 8 + c)]);
    // A destination pitch of 4 bytes cannot hold a row of 20, so rows would overlap and the copy
    // is refused.
    EXPECT_EQ(cudaMemcpy2DAsync(rows.data(), 4, pitched, pitch, 5 * sizeof(int), 3, cudaMemcpyDeviceToHost, stream),
              cudaErrorInvalidPitchValue);
    cudaGetLastError();

    cudaFree(pitched);
    cudaFreeHost(pinned);
    cudaStreamDestroy(stream);
    cudaFree(on0);
    // on1 was allocated with device 1 current and is freed the same way. Device 0 is selected
    // again for the tests that follow.
    cudaSetDevice(1);
    cudaFree(on1);
    cudaSetDevice(0);
}

// Access policy windows are checked and kept, per stream and per launch; the
// L2 they tune is the host's, so they change nothing else.
TEST(CpuAsync, AccessPolicyWindowsAndStreamAttributes)
{
    ResetDeviceAfter reset;
    int window_max = 0, persisting_max = 0;
    ASSERT_EQ(cudaDeviceGetAttribute(&window_max, cudaDevAttrMaxAccessPolicyWindowSize, 0), cudaSuccess);
    ASSERT_EQ(cudaDeviceGetAttribute(&persisting_max, cudaDevAttrMaxPersistingL2CacheSize, 0), cudaSuccess);
    cudaDeviceProp prop{};
    ASSERT_EQ(cudaGetDeviceProperties(&prop, 0), cudaSuccess);
    // The same limits are available as attributes and as device properties, and a program may read
    // either, so they must agree.
    EXPECT_EQ(prop.accessPolicyMaxWindowSize, window_max);
    EXPECT_EQ(prop.persistingL2CacheMaxSize, persisting_max);
    EXPECT_GT(persisting_max, 0);
    EXPECT_LE(persisting_max, prop.l2CacheSize);
    std::size_t set_aside = 1;
    // The cast comes before the shift because shifting an int by 40 bits is undefined. The result,
    // 1099511627776 bytes, is more than the cache can set aside.
    ASSERT_EQ(cudaDeviceSetLimit(cudaLimitPersistingL2CacheSize, std::size_t(1) << 40), cudaSuccess);
    ASSERT_EQ(cudaDeviceGetLimit(&set_aside, cudaLimitPersistingL2CacheSize), cudaSuccess);
    EXPECT_EQ(set_aside, std::size_t(persisting_max));  // more than there is: all there is
    EXPECT_EQ(cudaCtxResetPersistingL2Cache(), cudaSuccess);

    constexpr int kN = 1000;
    int* p = nullptr;
    ASSERT_EQ(cudaMalloc(&p, kN * sizeof(int)), cudaSuccess);
    cudaStream_t stream = nullptr, copy = nullptr;
    ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
    ASSERT_EQ(cudaStreamCreate(&copy), cudaSuccess);
    cudaStreamAttrValue value{};
    value.accessPolicyWindow = {p, kN * sizeof(int), 0.6f, cudaAccessPropertyPersisting, cudaAccessPropertyStreaming};
    ASSERT_EQ(cudaStreamSetAttribute(stream, cudaStreamAttributeAccessPolicyWindow, &value), cudaSuccess);
    // value is reused for a second attribute; the attribute id passed with it tells the call which
    // member to read. Setting this one must leave the stream's window as it was.
    value.syncPolicy = cudaSyncPolicyYield;
    ASSERT_EQ(cudaStreamSetAttribute(stream, cudaStreamAttributeSynchronizationPolicy, &value), cudaSuccess);
    ASSERT_EQ(cudaStreamCopyAttributes(copy, stream), cudaSuccess);
    // The copy was never configured directly, so finding the same values on it shows that
    // cudaStreamCopyAttributes carried over both settings.
    for (cudaStream_t s : {stream, copy}) {
        cudaStreamAttrValue got{};
        ASSERT_EQ(cudaStreamGetAttribute(s, cudaStreamAttributeAccessPolicyWindow, &got), cudaSuccess);
        EXPECT_EQ(got.accessPolicyWindow.base_ptr, static_cast<void*>(p));
        EXPECT_EQ(got.accessPolicyWindow.num_bytes, kN * sizeof(int));
        EXPECT_EQ(got.accessPolicyWindow.hitRatio, 0.6f);
        EXPECT_EQ(got.accessPolicyWindow.hitProp, cudaAccessPropertyPersisting);
        EXPECT_EQ(got.accessPolicyWindow.missProp, cudaAccessPropertyStreaming);
        ASSERT_EQ(cudaStreamGetAttribute(s, cudaStreamAttributeSynchronizationPolicy, &got), cudaSuccess);
        EXPECT_EQ(got.syncPolicy, cudaSyncPolicyYield);
        // A priority the stream cannot have, so the 0 checked below must come from the call.
        got.priority = -9;
        ASSERT_EQ(cudaStreamGetAttribute(s, cudaStreamAttributePriority, &got), cudaSuccess);
        EXPECT_EQ(got.priority, 0);  // the one priority there is
    }
    cudaStreamAttrValue untouched{};
    // The null stream was not configured, so an empty window here shows that settings on one
    // stream do not leak to the default one.
    ASSERT_EQ(cudaStreamGetAttribute(nullptr, cudaStreamAttributeAccessPolicyWindow, &untouched), cudaSuccess);
    EXPECT_EQ(untouched.accessPolicyWindow.num_bytes, 0u);  // the default stream's own

    // Windows a device refuses: a hit ratio outside [0, 1], more bytes than
    // the largest window, or persisting misses.
    ASSERT_EQ(cudaMemset(p, 0, kN * sizeof(int)), cudaSuccess);
    // The second entry converts window_max before adding 1, so the sum cannot overflow an int.
    cudaAccessPolicyWindow bad[] = {{p, 64, 1.5f, cudaAccessPropertyPersisting, cudaAccessPropertyNormal},
                                    {p, std::size_t(window_max) + 1, 0.5f, cudaAccessPropertyPersisting, cudaAccessPropertyNormal},
                                    {p, 64, 0.5f, cudaAccessPropertyNormal, cudaAccessPropertyPersisting}};
    for (const cudaAccessPolicyWindow& w : bad) {
        value.accessPolicyWindow = w;
        EXPECT_EQ(cudaStreamSetAttribute(stream, cudaStreamAttributeAccessPolicyWindow, &value), cudaErrorInvalidValue);
        cudaLaunchAttribute attribute{};
        attribute.id = cudaLaunchAttributeAccessPolicyWindow;
        attribute.val.accessPolicyWindow = w;
        // config points to the attribute declared in this iteration, so both must stay alive until
        // cudaLaunchKernelEx returns.
        cudaLaunchConfig_t config = dztest::launch_config(4, 256, 0, stream);
        config.attrs = &attribute;
        config.numAttrs = 1;
        EXPECT_EQ(cudaLaunchKernelEx(&config, fill_kf, p, kN, 9), cudaErrorInvalidValue);  // and runs nothing
    }
    EXPECT_EQ(cudaStreamGetAttribute(stream, cudaStreamAttrID(77), &value), cudaErrorInvalidValue);
    cudaGetLastError();
    std::vector<int> got(kN, -1);
    ASSERT_EQ(cudaMemcpy(got.data(), p, kN * sizeof(int), cudaMemcpyDeviceToHost), cudaSuccess);
    // The buffer was zeroed before the loop and the refused launches would have written 9, so all
    // zeros prove that none of them ran.
    EXPECT_EQ(got, std::vector<int>(kN, 0));

    // A launch with a good window runs.
    cudaLaunchAttribute attribute{};
    attribute.id = cudaLaunchAttributeAccessPolicyWindow;
    attribute.val.accessPolicyWindow = {p, kN * sizeof(int), 1.0f, cudaAccessPropertyPersisting, cudaAccessPropertyStreaming};
    cudaLaunchConfig_t config = dztest::launch_config(4, 256, 0, stream);
    config.attrs = &attribute;
    config.numAttrs = 1;
    // The same kernel and grid as in the refused launches, so the valid window is what lets this
    // one run and fill the buffer with 5.
    ASSERT_EQ(cudaLaunchKernelEx(&config, fill_kf, p, kN, 5), cudaSuccess);
    ASSERT_EQ(cudaMemcpy(got.data(), p, kN * sizeof(int), cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(got, std::vector<int>(kN, 5));
    // Both streams hold a window that names p, so they are destroyed before p is freed.
    EXPECT_EQ(cudaStreamDestroy(copy), cudaSuccess);
    EXPECT_EQ(cudaStreamDestroy(stream), cudaSuccess);
    EXPECT_EQ(cudaFree(p), cudaSuccess);
}

TEST(CpuAsync, PoolSizeFollowsTheEnvironment)
{
    const char* value = std::getenv("DAZIDUZA2_CPU_THREADS");
    // hardware_concurrency may return 0 when the count is unknown, so the expected size is at
    // least 1 when the variable is not set.
    const int expected = value != nullptr ? std::atoi(value) : int(std::max(1u, std::thread::hardware_concurrency()));
    EXPECT_EQ(daziduza2_cpu::pool_size(), expected);
}

__global__ void produce_kf(int* v, int n)
{
    const int i = int(blockIdx.x * blockDim.x + threadIdx.x);
    if (i < n) v[i] = i;
    // Signals that this thread's part is ready for a dependent kernel. It must come after the
    // write to v, because a dependent that starts early may rely on what was written before the
    // signal.
    cudaTriggerProgrammaticLaunchCompletion();
}

__global__ void consume_kf(const int* v, int* out, int n)
{
    // Must come before the first read of v. A dependent launch may start before the earlier kernel
    // has ended, and this call waits until that kernel's results can be read.
    cudaGridDependencySynchronize();
    const int i = int(blockIdx.x * blockDim.x + threadIdx.x);
    if (i < n) out[i] = v[i] * 2;
}

// Programmatic dependent launch: the dependent kernel sees the first one's
// writes, and the launches' events are recorded once their kernels have run.
TEST(CpuAsync, ProgrammaticDependentLaunchesAndTheirEvents)
{
    const int n = 1000;
    dztest::device_buffer<int> v(n), out(n);
    cudaStream_t stream = nullptr;
    ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
    // programmatic belongs to the first launch and completed to the second. Both are created
    // without timing, since the test only waits for them and queries them.
    cudaEvent_t programmatic = nullptr, completed = nullptr;
    ASSERT_EQ(cudaEventCreateWithFlags(&programmatic, cudaEventDisableTiming), cudaSuccess);
    ASSERT_EQ(cudaEventCreateWithFlags(&completed, cudaEventDisableTiming), cudaSuccess);
    cudaLaunchAttribute first[1] = {};
    first[0].id = cudaLaunchAttributeProgrammaticEvent;
    first[0].val.programmaticEvent.event = programmatic;
    cudaLaunchConfig_t config = dztest::launch_config(4, 256, 0, stream);
    config.attrs = first;
    config.numAttrs = 1;
    // The launch records the programmatic event itself, so no cudaEventRecord call is made for it.
    ASSERT_EQ(cudaLaunchKernelEx(&config, produce_kf, v.ptr, n), cudaSuccess);
    // The second launch carries two attributes: permission to start before the first kernel has
    // fully ended, and an event to record when its own kernel is complete.
    cudaLaunchAttribute second[2] = {};
    second[0].id = cudaLaunchAttributeProgrammaticStreamSerialization;
    second[0].val.programmaticStreamSerializationAllowed = 1;
    second[1].id = cudaLaunchAttributeLaunchCompletionEvent;
    second[1].val.launchCompletionEvent.event = completed;
    // config is reused, so the attribute pointer and the count have to change together; a count of
    // 2 with the one-element array would read past its end.
    config.attrs = second;
    config.numAttrs = 2;
    ASSERT_EQ(cudaLaunchKernelEx(&config, consume_kf, static_cast<const int*>(v.ptr), out.ptr, n), cudaSuccess);
    // The second kernel waits for the first one's results, so once it is complete the programmatic
    // event must be complete as well.
    ASSERT_EQ(cudaEventSynchronize(completed), cudaSuccess);
    EXPECT_EQ(cudaEventQuery(programmatic), cudaSuccess);
    std::vector<int> expected(n);
    // produce_kf stores i and consume_kf doubles it, so the last element is 2 * 999 = 1998.
    for (int i = 0; i < n; ++i) expected[i] = 2 * i;
    EXPECT_EQ(dztest::read_back(out), expected);

    // An event that is no event refuses the launch.
    cudaEventDestroy(programmatic);
    // The first array still holds the handle of the event just destroyed, which is what the launch
    // must reject.
    config.attrs = first;
    config.numAttrs = 1;
    EXPECT_EQ(cudaLaunchKernelEx(&config, produce_kf, v.ptr, n), cudaErrorInvalidValue);
    cudaGetLastError();
    cudaEventDestroy(completed);
    cudaStreamDestroy(stream);
}

__global__ void vector_sums_kf(float2* pair, float4* quad)
{
    // Cycles through 0, 1, 2, 3, so each group of four threads adds 6 to the elements that sum k.
    const float k = float(threadIdx.x % 4);
    // Every thread adds to the same object. Adding 1 to x counts the threads, so a lost update
    // would show as a total below 16384.
    atomicAdd(pair, make_float2(1.0f, k));
    atomicAdd(quad, make_float4(1.0f, 2.0f, k, -k));
}

// The vector atomic sums add each element atomically, from many blocks at once.
TEST(CpuAsync, VectorAtomicSumsAddEachElement)
{
    dztest::device_buffer<float2> pair(std::vector<float2>(1, make_float2(0, 0)));
    dztest::device_buffer<float4> quad(std::vector<float4>(1, make_float4(0, 0, 0, 0)));
    davorav::launch(vector_sums_kf, dim3(64), dim3(256), pair.ptr, quad.ptr);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    const float2 p = dztest::read_back(pair)[0];
    const float4 q = dztest::read_back(quad)[0];
    // 16384 threads; k sums to 64 * 64 * (0 + 1 + 2 + 3) = 24576: exact in float.
    EXPECT_EQ(p.x, 16384.0f);
    // All partial sums are whole numbers far below 16777216, up to which a float holds every
    // integer, so the order in which threads add cannot change the result.
    EXPECT_EQ(p.y, 24576.0f);
    EXPECT_EQ(q.x, 16384.0f);
    EXPECT_EQ(q.y, 32768.0f);
    EXPECT_EQ(q.z, 24576.0f);
    EXPECT_EQ(q.w, -24576.0f);
}

}  // namespace
