// libFuzzer target over the whole host API on the cpu backend. The input is
// decoded into a sequence of calls: device allocations, copies over arbitrary
// ranges, frees, the buffer drivers with arbitrary counts and launch shapes, a
// grid-stride kernel with a large per-thread state, cuarray and curarray
// operations with arbitrary fields, and the n-d writer and reader on a memory
// file. A host model of every device buffer and container predicts each
// call's stated result; after each call the fuzzer checks it, checks that a
// failed call changed nothing the caller owns, and at the end that no device
// allocation is left. Any difference aborts.
#include <daziduza2/launch.hpp>
#include <daziduza2/qelcuarray_dops.hpp>
#include <daziduza2/qelcurarray.hpp>
#include <daziduza2/revov_random.hpp>

#include "../tests/big_state_kernel.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

using namespace davorav;

namespace {

// Launches with more threads than this are skipped when they would run: the
// stand-in runs every block, which costs time, not safety. Grids that must be
// refused are always tried, up to the CUDA limits.
constexpr long long kThreadBudget = 1 << 16;
constexpr std::size_t kMaxBufferBytes = 1 << 16;

#define FUZZ_CHECK(cond)                                                                      \
    do {                                                                                      \
        if (!(cond)) {                                                                        \
            std::fprintf(stderr, "fuzz_api: check failed at line %d: %s\n", __LINE__, #cond); \
            std::abort();                                                                     \
        }                                                                                     \
    } while (0)

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
    bool done() const { return p_ >= end_; }
    std::uint8_t byte() { return p_ < end_ ? *p_++ : 0; }
    std::uint32_t u32()
    {
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) v |= std::uint32_t(byte()) << (8 * k);
        return v;
    }
    // Small values, powers of two and their neighbours, negatives and raw
    // words: the shapes where counts wrap or limits are crossed.
    int interesting()
    {
        switch (byte() % 6) {
            case 0: return byte();
            case 1: return int(byte()) * 8 + byte() % 8;
            case 2: {
                const int k = byte() % 32;
                const int delta = int(byte() % 5) - 2;
                return int(std::uint32_t(1u << k) + std::uint32_t(delta));
            }
            case 3: return -int(byte());
            case 4: return 1024 - byte() % 4;
            default: return int(u32());
        }
    }

private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
};

bool same_float(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

// A device buffer and the host model of its bytes.
struct Buffer {
    unsigned char* device = nullptr;
    std::vector<unsigned char> model;
    float* floats() const { return reinterpret_cast<float*>(device); }
    int float_count() const { return int(model.size() / sizeof(float)); }
    float model_float(int i) const
    {
        float f;
        std::memcpy(&f, model.data() + std::size_t(i) * sizeof(float), sizeof f);
        return f;
    }
    void set_model_float(int i, float f) { std::memcpy(model.data() + std::size_t(i) * sizeof(float), &f, sizeof f); }
};

// Checks read the device through the API, after the call under test: any
// failure still armed for that call must not hit them.
void disarm_failures()
{
    daziduza2_cpu::inject_malloc_failures(0, 0);
    daziduza2_cpu::inject_memcpy_failures(0, 0);
}

void expect_device_matches_model(const Buffer& b)
{
    disarm_failures();
    if (b.model.empty()) return;
    std::vector<unsigned char> got(b.model.size());
    FUZZ_CHECK(cudaMemcpy(got.data(), b.device, got.size(), cudaMemcpyDeviceToHost) == cudaSuccess);
    FUZZ_CHECK(got == b.model);
}

bool valid_shape(int nblocks, int nthreads)
{
    return nblocks > 0 && nthreads > 0 && nthreads <= 1024;
}

int reduction_threads(int n, int per_slot)
{
    const int b = int(std::sqrt(float(n / per_slot)));
    return b < 1 ? 1 : (b > 512 ? 512 : b);
}

float reference_sum(const Buffer& b, int n)
{
    const int slots = n > 100 ? 10 * reduction_threads(n, 10) : 1;
    float total = 0;
    for (int j = 0; j < slots; ++j) {
        float acc = 0;
        for (int i = j; i < n; i += slots) acc = acc + b.model_float(i);
        total = total + acc;
    }
    return total;
}

void reference_minmax(const Buffer& b, int n, float* lo, float* hi)
{
    const int slots = n > 25 ? 25 * reduction_threads(n, 25) : 1;
    for (int j = 0; j < slots; ++j) {
        float mx = b.model_float(j), mn = mx;
        for (int i = j + slots; i < n; i += slots) {
            const float x = b.model_float(i);
            if (x > mx) mx = x;
            if (x < mn) mn = x;
        }
        // The host combines the slots in order with the same strict tests.
        if (j == 0 || mx > *hi) *hi = mx;
        if (j == 0 || mn < *lo) *lo = mn;
    }
}

__global__ void curarray_add_one_kf(curarray<float>* d)
{
    const int stride = int(blockDim.x * gridDim.x);
    for (int i = int(blockIdx.x * blockDim.x + threadIdx.x); i < d->narrays; i += stride)
        for (int k = 0; k < d->lengths[i]; ++k) d->devarrays[i][k] = d->devarrays[i][k] + 1.0f;
}

// A cuarray<float>, the storage it really owns, and its device copy.
struct Array {
    cuarray<float> host;
    int capacity = 0;  // elements behind host.data
    cuarray<float>* handle = nullptr;
    std::vector<float> sent;  // what the device copy holds, when there is one
};

std::vector<float> held(const cuarray<float>& a)
{
    if (a.data == nullptr || a.length <= 0) return {};
    return std::vector<float>(a.data, a.data + a.length);
}

void expect_device_copy(const Array& a)
{
    disarm_failures();
    if (a.handle == nullptr) return;
    FUZZ_CHECK(daziduza2_cpu::is_device_range(a.handle, sizeof(cuarray<float>)));
    cuarray<float> image;
    FUZZ_CHECK(cudaMemcpy(&image, a.handle, sizeof image, cudaMemcpyDeviceToHost) == cudaSuccess);
    const int length = image.length;
    float* data = image.data;
    image.data = nullptr;
    FUZZ_CHECK(length == int(a.sent.size()));
    if (length > 0) {
        std::vector<float> got(std::size_t(length), 0.0f);
        FUZZ_CHECK(cudaMemcpy(got.data(), data, got.size() * sizeof(float), cudaMemcpyDeviceToHost) == cudaSuccess);
        for (int i = 0; i < length; ++i) FUZZ_CHECK(same_float(got[std::size_t(i)], a.sent[std::size_t(i)]));
    }
}

// curarray<float> and its host and device models.
struct Ragged {
    curarray<float> q;
    std::vector<std::vector<float>> host, device;
    bool has_device = false;
};

void expect_ragged(const Ragged& r)
{
    const curarray<float>& q = r.q;
    FUZZ_CHECK(q.narrays == int(r.host.size()));
    FUZZ_CHECK((q.devptr != nullptr) == r.has_device);
    for (std::size_t j = 0; j < r.host.size(); ++j) {
        FUZZ_CHECK(q.lengths[j] == int(r.host[j].size()));
        for (std::size_t k = 0; k < r.host[j].size(); ++k) FUZZ_CHECK(same_float(q.hostarrays[j][k], r.host[j][k]));
    }
}

class Session {
public:
    explicit Session(Reader& in) : in_(in) {}
    ~Session()
    {
        daziduza2_cpu::inject_malloc_failures(0, 0);
        daziduza2_cpu::inject_memcpy_failures(0, 0);
        for (Buffer& b : buffers_) cudaFree(b.device);
        for (Array& a : arrays_) a.host.device_free(&a.handle);
        curarray_free(&ragged_.q);
        cudaGetLastError();
    }

    void run()
    {
        for (int calls = 0; calls < 64 && !in_.done(); ++calls) {
            injected_ = false;
            switch (in_.byte() % 16) {
                case 0: allocate(); break;
                case 1: release(); break;
                case 2: copy(); break;
                case 3: setall(); break;
                case 4: sum(); break;
                case 5: minmax(); break;
                case 6: random_fill(); break;
                case 7: big_state_kernel(); break;
                case 8: array_fields(); break;
                case 9: array_send(); break;
                case 10: ndarray_round_trip(); break;
                case 11: ragged_call(); break;
                case 12: inject(); break;
                default: check_everything(); break;
            }
            cudaGetLastError();
        }
        check_everything();
    }

private:
    Buffer* pick_buffer()
    {
        if (buffers_.empty()) return nullptr;
        return &buffers_[in_.byte() % buffers_.size()];
    }
    // An element count: mostly within the buffer, sometimes zero or negative.
    int pick_count(const Buffer& b)
    {
        const int sel = in_.byte();
        if (sel % 8 == 0) return -int(in_.byte());
        if (b.float_count() == 0) return 0;
        return int(in_.u32() % std::uint32_t(b.float_count() + 1));
    }

    void allocate()
    {
        if (buffers_.size() >= 6) return;
        const std::size_t bytes = (in_.u32() % kMaxBufferBytes) & ~std::size_t(3);
        void* p = nullptr;
        const cudaError_t e = cudaMalloc(&p, bytes);
        if (injected_) {
            if (e != cudaSuccess) FUZZ_CHECK(p == nullptr);
        } else {
            FUZZ_CHECK(e == cudaSuccess);
        }
        if (e != cudaSuccess) return;
        if (bytes == 0) {
            FUZZ_CHECK(p == nullptr);
            return;
        }
        Buffer b;
        b.device = static_cast<unsigned char*>(p);
        b.model.assign(bytes, 0);
        // Give it defined contents through the API.
        for (std::size_t i = 0; i < bytes; ++i) b.model[i] = in_.byte();
        FUZZ_CHECK(cudaMemcpy(b.device, b.model.data(), bytes, cudaMemcpyHostToDevice) == cudaSuccess || injected_);
        if (injected_) {
            cudaFree(p);
            return;
        }
        buffers_.push_back(std::move(b));
    }

    void release()
    {
        Buffer* b = pick_buffer();
        if (b == nullptr) return;
        const std::size_t offset = in_.byte() % 4 == 0 ? 1 + in_.byte() % 64 : 0;
        if (offset != 0) {
            // An interior address is no allocation: refused, nothing freed.
            FUZZ_CHECK(cudaFree(b->device + offset) != cudaSuccess);
            expect_device_matches_model(*b);
            return;
        }
        FUZZ_CHECK(cudaFree(b->device) == cudaSuccess);
        FUZZ_CHECK(cudaFree(b->device) != cudaSuccess);  // and never twice
        buffers_.erase(buffers_.begin() + (b - buffers_.data()));
    }

    void copy()
    {
        Buffer* b = pick_buffer();
        if (b == nullptr) return;
        const std::size_t size = b->model.size();
        const std::size_t offset = in_.u32() % (size + 128);
        std::size_t count = in_.byte() % 4 == 0 ? std::size_t(in_.u32()) : in_.u32() % (size + 64);
        if (in_.byte() % 16 == 0) count = ~std::size_t(0) - in_.byte();
        const bool fits = offset <= size && count <= size - offset;
        const int kind = in_.byte() % 3;
        std::vector<unsigned char> host(std::min<std::size_t>(count, kMaxBufferBytes + 128), 0xA5);
        if (count > host.size()) {
            // A huge count can never fit a device range; the host side is
            // not touched because the check comes first.
            FUZZ_CHECK(!fits);
        }
        const std::vector<unsigned char> host_before = host;
        cudaError_t e = cudaSuccess;
        if (kind == 0) {
            e = cudaMemcpy(b->device + offset, host.data(), count, cudaMemcpyHostToDevice);
            if (e == cudaSuccess && count > 0) std::memcpy(b->model.data() + offset, host.data(), count);
        } else if (kind == 1) {
            e = cudaMemcpy(host.data(), b->device + offset, count, cudaMemcpyDeviceToHost);
            if (e == cudaSuccess && count > 0) FUZZ_CHECK(std::memcmp(host.data(), b->model.data() + offset, count) == 0);
            if (e != cudaSuccess) FUZZ_CHECK(host == host_before);
        } else {
            Buffer* to = pick_buffer();
            const std::size_t to_offset = in_.u32() % (to->model.size() + 64);
            const bool to_fits = to_offset <= to->model.size() && count <= to->model.size() - to_offset;
            e = cudaMemcpy(to->device + to_offset, b->device + offset, count, cudaMemcpyDeviceToDevice);
            if (!injected_) FUZZ_CHECK((e == cudaSuccess) == (count == 0 || (fits && to_fits)));
            if (e == cudaSuccess && count > 0) std::memmove(to->model.data() + to_offset, b->model.data() + offset, count);
            expect_device_matches_model(*to);
            return;
        }
        if (!injected_) FUZZ_CHECK((e == cudaSuccess) == (count == 0 || fits));
        expect_device_matches_model(*b);
    }

    // Launch shapes up to the CUDA limits; false when a valid one is too
    // large to run here.
    bool pick_shape(int* nblocks, int* nthreads)
    {
        *nblocks = in_.interesting();
        *nthreads = in_.interesting();
        const long long threads = (long long)*nblocks * *nthreads;
        return !(valid_shape(*nblocks, *nthreads) && threads > kThreadBudget);
    }

    void setall()
    {
        Buffer* b = pick_buffer();
        if (b == nullptr) return;
        const int n = pick_count(*b);
        int nblocks, nthreads;
        if (!pick_shape(&nblocks, &nthreads)) return;
        const float value = float(int(in_.byte()) - 100) * 0.25f;
        dbuff_setall(b->floats(), n, value, nblocks, nthreads);
        if (n > 0 && valid_shape(nblocks, nthreads))
            for (int i = 0; i < n; ++i) b->set_model_float(i, value);
        if (!injected_) expect_device_matches_model(*b);
    }

    void sum()
    {
        Buffer* b = pick_buffer();
        if (b == nullptr) return;
        const int n = pick_count(*b);
        const float got = dbuff_sum(b->floats(), n);
        if (!injected_) FUZZ_CHECK(same_float(got, n > 0 ? reference_sum(*b, n) : 0.0f));
        expect_device_matches_model(*b);
    }

    void minmax()
    {
        Buffer* b = pick_buffer();
        if (b == nullptr) return;
        const int n = pick_count(*b);
        float lo = 7, hi = 7;
        dbuff_minmax(b->floats(), n, &lo, &hi);
        float want_lo = 0, want_hi = 0;
        if (n > 0) reference_minmax(*b, n, &want_lo, &want_hi);
        if (!injected_) FUZZ_CHECK(same_float(lo, want_lo) && same_float(hi, want_hi));
        expect_device_matches_model(*b);
    }

    void random_fill()
    {
        Buffer* b = pick_buffer();
        if (b == nullptr) return;
        const int n = pick_count(*b);
        int nblocks, nthreads;
        const bool runnable = pick_shape(&nblocks, &nthreads);
        const long long threads = (long long)nblocks * nthreads;
        // A valid count of threads that is too many to derive here.
        if (threads > kThreadBudget && threads <= INT_MAX) return;
        if (!runnable) return;
        const int kind = in_.byte() % 3;
        const int seed0 = int(in_.u32());
        int seed = seed0;
        long seed64 = long(seed0) * 7919;
        const long seed64_0 = seed64;
        bool threw = false;
        try {
            if (kind == 0) dbuff_rand_dpr32(b->floats(), n, &seed, nblocks, nthreads);
            if (kind == 1) dbuff_rand_dpr32n(b->floats(), n, &seed, nblocks, nthreads);
            if (kind == 2) dbuff_rand_dpr64(b->floats(), n, &seed64, nblocks, nthreads);
        } catch (const std::bad_array_new_length&) {
            threw = true;
        }
        const bool derives = n > 0 && threads >= 0 && threads <= INT_MAX;
        FUZZ_CHECK(threw == (n > 0 && threads < 0));
        if (!derives || injected_) {
            if (!derives) {
                FUZZ_CHECK(seed == seed0 && seed64 == seed64_0);
                expect_device_matches_model(*b);
            }
            return;
        }
        // The host derivation of the per-thread seeds, and the draws.
        std::vector<int> table(static_cast<std::size_t>(threads));
        std::vector<long> table64(static_cast<std::size_t>(threads));
        int s = seed0;
        long s64 = seed64_0;
        for (int j = 0; j < int(threads); ++j) {
            s = int(unsigned(s) + unsigned(j) + 1u);
            dpr32_nextseed(&s);
            table[std::size_t(j)] = s;
            s64 = long((unsigned long)s64 + (unsigned long)j + 1ul);
            dpr64_nextseed(&s64);
            table64[std::size_t(j)] = s64;
        }
        if (kind == 2) FUZZ_CHECK(seed64 == s64);
        else FUZZ_CHECK(seed == s);
        if (valid_shape(nblocks, nthreads)) {
            for (int j = 0; j < int(threads) && j < n; ++j) {
                int t = table[std::size_t(j)];
                long t64 = table64[std::size_t(j)];
                for (long long i = j; i < n; i += threads) {
                    const float v = kind == 0 ? dpr32_randf(&t) : kind == 1 ? dpr32_randnf(&t) : dpr64_randf(&t64);
                    b->set_model_float(int(i), v);
                }
            }
        }
        expect_device_matches_model(*b);
    }

    void big_state_kernel()
    {
        Buffer* b = pick_buffer();
        if (b == nullptr) return;
        const int n = pick_count(*b);
        int nblocks, nthreads;
        if (!pick_shape(&nblocks, &nthreads)) return;
        launch(dztest::big_state_kf, dim3(unsigned(nblocks)), dim3(unsigned(nthreads)), b->floats(), n);
        cudaDeviceSynchronize();
        const cudaError_t e = cudaGetLastError();
        FUZZ_CHECK((e == cudaSuccess) == valid_shape(nblocks, nthreads));
        if (e == cudaSuccess) {
            const long long stride = (long long)nblocks * nthreads;
            for (int i = 0; i < n; ++i) b->set_model_float(i, float(i % stride));
        }
        expect_device_matches_model(*b);
    }

    Array& pick_array() { return arrays_[in_.byte() % 3]; }

    void array_fields()
    {
        Array& a = pick_array();
        switch (in_.byte() % 4) {
            case 0: {
                const int n = int(in_.byte() % 200) - 8;
                const std::vector<float> before = held(a.host);
                const int kept = a.host.data != nullptr ? std::min(a.host.length, n) : 0;
                FUZZ_CHECK(a.host.resize(n) == (n > 0 ? n : 0));
                a.capacity = a.host.length;
                for (int i = 0; i < a.host.length; ++i)
                    FUZZ_CHECK(same_float(a.host.data[i], i < kept ? before[std::size_t(i)] : 0.0f));
                for (int i = 0; i < a.host.length; ++i) a.host.data[i] = float(in_.byte());
                break;
            }
            case 1:
                // Any length goes with null data; with storage, at most what it holds.
                if (a.host.data == nullptr) a.host.length = in_.interesting();
                else a.host.length = int(in_.byte() % (a.capacity + 1)) - (in_.byte() % 2);
                break;
            case 2: {
                // Drop the storage but keep a length: an empty object.
                cuarray<float> gone = std::move(a.host);
                a.host.length = in_.interesting();
                a.capacity = 0;
                break;
            }
            default:
                a.host.device_free(&a.handle);
                FUZZ_CHECK(a.handle == nullptr);
                a.sent.clear();
                a.host.device_free(nullptr);
                break;
        }
    }

    void array_send()
    {
        Array& a = pick_array();
        const std::vector<float> before = held(a.host);
        const int length_before = a.host.length;
        float* const data_before = a.host.data;
        const bool overwrite = in_.byte() % 2 != 0;
        const int status = overwrite ? a.host._device_send_overwrite(&a.handle) : a.host.device_send(&a.handle);
        // Sending never changes the host object.
        FUZZ_CHECK(a.host.length == length_before && a.host.data == data_before && held(a.host) == before);
        FUZZ_CHECK(status == 1 || status == -1 || status == -2 || status == -3 || status == -4);
        if (status == 1) {
            a.sent = a.host.data != nullptr && a.host.length > 0 ? before : std::vector<float>{};
            expect_device_copy(a);
        } else {
            FUZZ_CHECK(injected_);
            if (a.handle == nullptr) a.sent.clear();
            // After -3 or a failed refresh the record is kept but its elements
            // are undefined: release it rather than model it.
            a.host.device_free(&a.handle);
            a.sent.clear();
        }
        FUZZ_CHECK(a.host.device_send(nullptr) == -1);
    }

    void ndarray_round_trip()
    {
        // Shape and elements with arbitrary fields: null data with any length
        // is empty.
        cuarray<int> shape;
        const int rank = int(in_.byte() % 5) - 1;
        if (rank > 0) {
            shape.resize(rank);
            for (int k = 0; k < rank; ++k) shape.data[k] = int(in_.byte() % 9) - 1;
        }
        if (in_.byte() % 4 == 0) {
            cuarray<int> gone = std::move(shape);
            shape.length = in_.interesting();
        }
        Array& a = pick_array();
        const int element_count = a.host.data != nullptr ? a.host.length : 0;
        std::int64_t count = 1;
        const int ndim = shape.data != nullptr && shape.length > 0 ? shape.length : 0;
        for (int k = 0; k < ndim; ++k) count = shape.data[k] <= 0 ? 0 : count * shape.data[k];
        const std::vector<float> before = held(a.host);

        std::vector<unsigned char> storage(4096 + 64 * 1024, 0);
        std::FILE* fp = fmemopen(storage.data(), storage.size(), "w+b");
        FUZZ_CHECK(fp != nullptr);
        const int written = fwrite_ndarray(fp, &shape, &a.host);
        std::fflush(fp);
        const long end = std::ftell(fp);
        FUZZ_CHECK(held(a.host) == before);
        if (element_count != count) {
            FUZZ_CHECK(written == -2 && end == 0);
        } else {
            FUZZ_CHECK(written == 0);
            FUZZ_CHECK(end == long(4 + 4 * ndim + (count > 0 ? 4 * count : 0)));
            std::rewind(fp);
            cuarray<int> shape_back;
            cuarray<float> values_back;
            const int read = fread_ndarray(fp, &shape_back, &values_back);
            if (ndim == 0) {
                // A rank-0 record carries its one element, so it reads back;
                // an empty object cannot make one (count 1 needs an element).
                FUZZ_CHECK(read == 1 && shape_back.length == 0);
            } else {
                FUZZ_CHECK(read == 1 && shape_back.length == ndim);
                for (int k = 0; k < ndim; ++k) FUZZ_CHECK(shape_back.data[k] == shape.data[k]);
            }
            FUZZ_CHECK(values_back.length == int(count));
            for (int i = 0; i < int(count); ++i) FUZZ_CHECK(same_float(values_back.data[i], a.host.data[i]));
        }
        std::fclose(fp);
    }

    void ragged_call()
    {
        Ragged& r = ragged_;
        curarray<float>& q = r.q;
        switch (in_.byte() % 8) {
            case 0: {
                const int n = int(in_.byte() % 12) - 2;
                curarray_init(&q, n);
                r.host.assign(std::size_t(n > 0 ? n : 0), {});
                r.device.clear();
                r.has_device = false;
                break;
            }
            case 1: {
                const int index = int(in_.byte() % 16) - 2;
                const int length = int(in_.byte() % 40) - 3;
                curarray_resize(&q, index, length);
                if (index >= 0 && index < int(r.host.size()) && length >= 0) r.host[std::size_t(index)].resize(std::size_t(length), 0.0f);
                for (std::size_t j = 0; j < r.host.size(); ++j)
                    for (std::size_t k = 0; k < r.host[j].size(); ++k) q.hostarrays[j][k] = r.host[j][k] = float(in_.byte());
                break;
            }
            case 2:
                curarray_device_new(&q);
                r.device = r.host;
                r.has_device = !injected_ || q.devptr != nullptr;
                if (injected_) {
                    curarray_device_delete(&q);
                    r.has_device = false;
                }
                break;
            case 3: {
                const int status = curarray_push(&q);
                FUZZ_CHECK(status == (r.has_device ? 0 : -1) || injected_);
                if (r.has_device) r.device = r.host;
                if (injected_ && r.has_device) {
                    curarray_device_delete(&q);
                    r.has_device = false;
                }
                break;
            }
            case 4: {
                const int status = curarray_pull(&q);
                FUZZ_CHECK(status == (r.has_device ? 0 : -1) || injected_);
                if (r.has_device && !injected_) r.host = r.device;
                if (injected_) {
                    // What a failed pull leaves is not modelled: start over.
                    curarray_free(&q);
                    r = Ragged{};
                }
                break;
            }
            case 5:
                if (!r.has_device) break;
                launch(curarray_add_one_kf, dim3(1 + in_.byte() % 4), dim3(1 + in_.byte() % 8), q.devptr);
                cudaDeviceSynchronize();
                FUZZ_CHECK(cudaGetLastError() == cudaSuccess);
                for (auto& v : r.device)
                    for (float& x : v) x = x + 1.0f;
                break;
            case 6:
                FUZZ_CHECK(curarray_device_delete(&q) == 0);
                r.has_device = false;
                break;
            default:
                curarray_free(&q);
                r = Ragged{};
                // Null tables with a count: still holds nothing.
                q.narrays = in_.byte() % 8;
                curarray_resize(&q, 0, 3);
                FUZZ_CHECK(q.lengths == nullptr);
                q.narrays = 0;
                break;
        }
        expect_ragged(r);
    }

    // The next call meets a failing allocation, or a failing copy where a
    // failed copy loses nothing (a container whose record cannot be read back
    // cannot know what to release, as on a GPU).
    void inject()
    {
        const int skip = in_.byte() % 4;
        const bool copies = in_.byte() % 2 != 0;
        if (copies) daziduza2_cpu::inject_memcpy_failures(skip, 1);
        else daziduza2_cpu::inject_malloc_failures(skip, 1);
        injected_ = true;
        switch (in_.byte() % 5) {
            case 0: allocate(); break;
            case 1: sum(); break;
            case 2: random_fill(); break;
            case 3: if (!copies) array_send(); break;
            default: if (!copies) ragged_call(); break;
        }
        daziduza2_cpu::inject_malloc_failures(0, 0);
        daziduza2_cpu::inject_memcpy_failures(0, 0);
        injected_ = false;
        // A driver under injection may have written part of a buffer: read
        // the device back into the models.
        for (Buffer& b : buffers_)
            FUZZ_CHECK(cudaMemcpy(b.model.data(), b.device, b.model.size(), cudaMemcpyDeviceToHost) == cudaSuccess);
    }

    void check_everything()
    {
        for (const Buffer& b : buffers_) expect_device_matches_model(b);
        for (const Array& a : arrays_) expect_device_copy(a);
        expect_ragged(ragged_);
    }

    Reader& in_;
    bool injected_ = false;
    std::vector<Buffer> buffers_;
    Array arrays_[3];
    Ragged ragged_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The drivers report device errors on standard output; keep the fuzzer's
    // own output readable.
    const int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, STDOUT_FILENO);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::size_t live_before = daziduza2_cpu::live_allocations();
    {
        Reader in(data, size);
        Session session(in);
        session.run();
    }
    // Every device allocation made for this input is released again.
    FUZZ_CHECK(daziduza2_cpu::live_allocations() == live_before);
    return 0;
}
