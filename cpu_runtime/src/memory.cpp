// Device memory of the stand-in: tracked allocations of exactly the requested
// size, placed against a guard page, the strict mode that hides them from host
// code, and the fault handler that turns a kernel's wild access into a launch
// error.
#include "internal.hpp"

#include <signal.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define DAZIDUZA2_CPU_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DAZIDUZA2_CPU_ASAN 1
#endif
#endif
#ifndef DAZIDUZA2_CPU_ASAN
#define DAZIDUZA2_CPU_ASAN 0
#endif

namespace daziduza2_cpu::internal {
namespace {

constexpr std::size_t kAlignment = 256;  // what cudaMalloc guarantees

std::size_t page_size()
{
    static const std::size_t size = std::size_t(sysconf(_SC_PAGESIZE));
    return size;
}

struct Entry {
    Region region;
    void* mapping = nullptr;      // what to release: the mapping, or the heap block
    std::size_t data_bytes = 0;   // mapped bytes before the guard page (0: heap block)
};

struct Injected {
    int skip = 0;
    int count = 0;
    // True when this call is one of the injected failures.
    bool fails()
    {
        if (count <= 0) return false;
        if (skip > 0) {
            --skip;
            return false;
        }
        --count;
        return true;
    }
};

// Freed guarded mappings kept for reuse: mapping and unmapping cost a
// TLB shootdown on every core the pool's threads run on (about 10 us), which
// drivers that allocate scratch memory per call would otherwise pay.
struct MappingCache {
    static constexpr std::size_t kMaxEntries = 64;
    static constexpr std::size_t kMaxBytes = std::size_t(4) << 20;  // per mapping
    std::multimap<std::size_t, void*> free;                        // by data bytes
};

struct Registry {
    std::mutex mutex;
    MappingCache cache;
    std::map<std::uintptr_t, Entry> live;     // by region begin
    std::map<std::uintptr_t, Region> symbols;  // registered __device__ variables
    Injected malloc_failures, memcpy_failures;
    bool hidden = false;  // strict mode: device allocations are PROT_NONE
};

Registry& registry()
{
    static Registry* r = new Registry;  // outlives every static destructor
    return *r;
}

bool read_strict_mode()
{
    const char* value = std::getenv("DAZIDUZA2_CPU_STRICT");
    return !DAZIDUZA2_CPU_ASAN && value != nullptr && std::strcmp(value, "1") == 0;
}

const bool g_strict = read_strict_mode();

template <class Map>
auto containing(Map& map, std::uintptr_t addr) -> typename Map::iterator
{
    auto it = map.upper_bound(addr);
    if (it == map.begin()) return map.end();
    return --it;
}

bool region_holds(const Region& r, std::uintptr_t addr, std::size_t bytes)
{
    const std::uintptr_t end = r.begin + r.size;
    return addr >= r.begin && addr <= end && bytes <= end - addr;
}

bool find_locked(Registry& r, const void* p, std::size_t bytes, Region* out)
{
    const auto addr = reinterpret_cast<std::uintptr_t>(p);
    const auto it = containing(r.live, addr);
    if (it != r.live.end() && region_holds(it->second.region, addr, bytes)) {
        if (out != nullptr) *out = it->second.region;
        return true;
    }
    const auto sym = containing(r.symbols, addr);
    if (sym != r.symbols.end() && region_holds(sym->second, addr, bytes)) {
        if (out != nullptr) *out = sym->second;
        return true;
    }
    return false;
}

void set_access(const Entry& e, int protection)
{
    if (e.data_bytes != 0 && e.region.kind == MemoryKind::device) mprotect(e.mapping, e.data_bytes, protection);
}

// Allocates `size` bytes ending as close to a guard page as 256-byte alignment
// allows; without guards (AddressSanitizer builds) a heap block of exactly
// `size` bytes that the sanitizer checks.
bool allocate(std::size_t size, MemoryKind kind, Entry* out)
{
    const std::size_t rounded = (size + kAlignment - 1) / kAlignment * kAlignment;
    if (rounded < size) return false;
    if (DAZIDUZA2_CPU_ASAN || kind == MemoryKind::pinned_host) {
        void* p = nullptr;
        if (posix_memalign(&p, kAlignment, size) != 0) return false;
        out->mapping = p;
        out->data_bytes = 0;
        out->region.begin = reinterpret_cast<std::uintptr_t>(p);
        return true;
    }
    const std::size_t page = page_size();
    const std::size_t data = (rounded + page - 1) / page * page;
    if (data < rounded || data + page < data) return false;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        const auto cached = r.cache.free.find(data);
        if (cached != r.cache.free.end()) {
            out->mapping = cached->second;
            out->data_bytes = data;
            out->region.begin = reinterpret_cast<std::uintptr_t>(static_cast<char*>(cached->second) + data - rounded);
            r.cache.free.erase(cached);
            return true;
        }
    }
    void* base = mmap(nullptr, data + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return false;
    // Large buffers on huge pages where the system allows them (as a GPU maps
    // its memory in large pages): a kernel that strides through a buffer,
    // as grid-stride loops run one thread at a time do, would otherwise miss
    // the TLB on nearly every access, and its speed would hang on where the
    // small pages happened to fall (a grid-stride reduction here: 6-11 ms on
    // small pages, 7-8 ms on huge ones).
    if (data >= (std::size_t(4) << 20)) madvise(base, data, MADV_HUGEPAGE);
    char* guard = static_cast<char*>(base) + data;
    if (mprotect(guard, page, PROT_NONE) != 0) {
        munmap(base, data + page);
        return false;
    }
    out->mapping = base;
    out->data_bytes = data;
    out->region.begin = reinterpret_cast<std::uintptr_t>(guard - rounded);
    return true;
}

void release(const Entry& e)
{
    if (e.data_bytes == 0) {
        std::free(e.mapping);
        return;
    }
    if (e.region.kind == MemoryKind::device && e.data_bytes <= MappingCache::kMaxBytes) {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        if (r.cache.free.size() < MappingCache::kMaxEntries) {
            r.cache.free.emplace(e.data_bytes, e.mapping);
            return;
        }
    }
    munmap(e.mapping, e.data_bytes + page_size());
}

cudaError_t allocate_region(void** ptr, std::size_t size, MemoryKind kind)
{
    if (ptr == nullptr) return detail::record(cudaErrorInvalidValue);
    *ptr = nullptr;
    if (const cudaError_t sticky = check_sticky()) return sticky;
    Registry& r = registry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        if (r.malloc_failures.fails()) return detail::record(cudaErrorMemoryAllocation);
    }
    if (size == 0) return cudaSuccess;
    // More than the device's memory fails as on a GPU, without asking the
    // host (whose allocator may abort rather than fail, as AddressSanitizer's).
    if (size > std::size_t(sysconf(_SC_PHYS_PAGES)) * page_size()) return detail::record(cudaErrorMemoryAllocation);
    Entry e;
    if (!allocate(size, kind, &e)) return detail::record(cudaErrorMemoryAllocation);
    e.region.size = size;
    e.region.device = current_device();
    e.region.kind = kind;
    install_fault_handler();
    std::lock_guard<std::mutex> lock(r.mutex);
    // A reused mapping keeps the access it had when it was freed.
    if (g_strict && e.data_bytes != 0)
        mprotect(e.mapping, e.data_bytes, kind == MemoryKind::device && r.hidden ? PROT_NONE : PROT_READ | PROT_WRITE);
    r.live[e.region.begin] = e;
    *ptr = reinterpret_cast<void*>(e.region.begin);
    return cudaSuccess;
}

// Removes the live entry that starts at ptr into *out, if there is one and
// `accepts` takes its kind.
template <class Accepts>
bool take_entry(void* ptr, Accepts accepts, Entry* out)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.live.find(reinterpret_cast<std::uintptr_t>(ptr));
    if (it == r.live.end() || !accepts(it->second.region.kind)) return false;
    *out = it->second;
    r.live.erase(it);
    return true;
}

cudaError_t free_region(void* ptr, bool host)
{
    if (ptr == nullptr) return cudaSuccess;
    // A GPU's cudaFree waits for the device; so does this, but for a kernel's
    // own call, which frees at once.
    if (!in_device_code()) wait_for(last_op_of_device(current_device()));
    if (const cudaError_t sticky = check_sticky()) return sticky;
    Entry e;
    const auto freeable = [host](MemoryKind kind) {
        return (kind == MemoryKind::pinned_host) == host && kind != MemoryKind::registered_host;
    };
    // A graph allocation that graphs still hold is only no longer live.
    if (!host) {
        const int graph = end_graph_allocation(ptr);
        if (graph >= 0) return graph == 1 ? cudaSuccess : detail::record(cudaErrorInvalidValue);
    }
    if (!take_entry(ptr, freeable, &e)) return detail::record(cudaErrorInvalidValue);
    release(e);
    return cudaSuccess;
}

// --- faults -------------------------------------------------------------------

struct sigaction g_previous_segv, g_previous_bus;

void write_text(const char* text) { (void)!write(STDERR_FILENO, text, std::strlen(text)); }

// Names the hidden allocation behind `addr`, if any. Runs in a signal handler,
// so it never waits for the registry.
void describe_strict_fault(const void* addr)
{
    Registry& r = registry();
    if (!r.mutex.try_lock()) return;
    const auto a = reinterpret_cast<std::uintptr_t>(addr);
    for (const auto& [begin, e] : r.live) {
        const auto base = reinterpret_cast<std::uintptr_t>(e.mapping);
        if (e.data_bytes != 0 && a >= base && a < base + e.data_bytes + page_size()) {
            char text[320];
            std::snprintf(text, sizeof text,
                          "daziduza2 cpu backend (strict mode): host code touched device memory at %p, in the "
                          "allocation of %zu bytes at %p on device %d; copy it to the host with cudaMemcpy\n",
                          addr, e.region.size, reinterpret_cast<void*>(begin), e.region.device);
            write_text(text);
            break;
        }
    }
    r.mutex.unlock();
}

void on_fault(int sig, siginfo_t* info, void* context)
{
    if (kernel_escape != nullptr) {
        // A kernel touched memory it may not: the launch fails as on a GPU.
        if (is_fiber_stack_guard(info->si_addr))
            write_text("daziduza2 cpu backend: a kernel thread overflowed its 1 MiB stack (the stack of a thread that "
                       "waits at barriers holds its local variables)\n");
        escape_kernel(cudaErrorIllegalAddress);
    }
    if (g_strict) describe_strict_fault(info->si_addr);
    const struct sigaction& previous = sig == SIGSEGV ? g_previous_segv : g_previous_bus;
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
        previous.sa_sigaction(sig, info, context);
        return;
    }
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(sig);
        return;
    }
    // Back to the default action: the faulting access runs again and ends the
    // process as it would have without the stand-in.
    signal(sig, SIG_DFL);
}

}  // namespace

void install_fault_handler()
{
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_sigaction = on_fault;
        sigemptyset(&action.sa_mask);
        // SA_NODEFER: a kernel that faults again after the escape still faults.
        action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
        sigaction(SIGSEGV, &action, &g_previous_segv);
        sigaction(SIGBUS, &action, &g_previous_bus);
        return true;
    }();
    (void)installed;
}

void use_alternate_signal_stack()
{
    if (DAZIDUZA2_CPU_ASAN) return;  // the sanitizer keeps its own
    // A kernel that overflows the worker's stack still reaches the handler.
    static thread_local std::vector<char> stack(std::size_t(64) * 1024);
    stack_t alternate{};
    alternate.ss_sp = stack.data();
    alternate.ss_size = stack.size();
    sigaltstack(&alternate, nullptr);
}

bool find_region(const void* p, std::size_t bytes, Region* out)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return find_locked(r, p, bytes, out);
}

bool injected_memcpy_failure()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.memcpy_failures.fails();
}

bool is_device_allocation(MemoryKind kind) { return kind == MemoryKind::device || kind == MemoryKind::managed; }

bool release_allocation(void* ptr)
{
    Entry e;
    if (!take_entry(ptr, is_device_allocation, &e)) return false;
    release(e);
    return true;
}

// --- graph allocations ------------------------------------------------------

namespace {

struct GraphAllocation {
    std::size_t size = 0;
    int device = 0;
    int holders = 0;    // the ops of graphs and instantiated graphs that allocate it
    bool live = false;  // launched and not freed since
};

struct GraphAllocations {
    std::mutex mutex;
    std::map<std::uintptr_t, GraphAllocation> by_address;
    unsigned long long bytes[kDeviceCount] = {}, high[kDeviceCount] = {};
};

GraphAllocations& graph_allocations()
{
    static GraphAllocations* g = new GraphAllocations;
    return *g;
}

}  // namespace

cudaError_t graph_allocation_op(std::size_t size, int device, Op** out)
{
    if (size == 0) return detail::record(cudaErrorInvalidValue);
    const int current = current_device();
    set_current_device(device);
    void* ptr = nullptr;
    const cudaError_t error = allocate_region(&ptr, size, MemoryKind::device);
    set_current_device(current);
    if (error != cudaSuccess) return error;
    {
        GraphAllocations& g = graph_allocations();
        std::lock_guard<std::mutex> lock(g.mutex);
        g.by_address[reinterpret_cast<std::uintptr_t>(ptr)] = GraphAllocation{size, device, 1, false};
        g.bytes[device] += size;
        g.high[device] = std::max(g.high[device], g.bytes[device]);
    }
    Op* op = new Op;
    op->kind = Op::Kind::allocate;
    op->device = device;
    op->dst = ptr;
    op->count = size;
    *out = op;
    return cudaSuccess;
}

void hold_graph_allocation(void* ptr, int delta)
{
    GraphAllocations& g = graph_allocations();
    bool release_now = false;
    {
        std::lock_guard<std::mutex> lock(g.mutex);
        const auto it = g.by_address.find(reinterpret_cast<std::uintptr_t>(ptr));
        if (it == g.by_address.end()) return;  // gone with its device's reset
        it->second.holders += delta;
        if (it->second.holders > 0) return;
        release_now = !it->second.live;  // a live one is the program's from now on
        g.bytes[it->second.device] -= it->second.size;
        g.by_address.erase(it);
    }
    if (release_now) release_allocation(ptr);
}

bool is_graph_allocation(const void* ptr)
{
    GraphAllocations& g = graph_allocations();
    std::lock_guard<std::mutex> lock(g.mutex);
    return g.by_address.count(reinterpret_cast<std::uintptr_t>(ptr)) != 0;
}

bool start_graph_allocations(const std::vector<void*>& ptrs, bool auto_free)
{
    if (ptrs.empty()) return true;
    GraphAllocations& g = graph_allocations();
    std::lock_guard<std::mutex> lock(g.mutex);
    for (void* p : ptrs) {
        const auto it = g.by_address.find(reinterpret_cast<std::uintptr_t>(p));
        if (it != g.by_address.end() && it->second.live && !auto_free) return false;
    }
    for (void* p : ptrs) {
        const auto it = g.by_address.find(reinterpret_cast<std::uintptr_t>(p));
        if (it != g.by_address.end()) it->second.live = true;
    }
    return true;
}

int end_graph_allocation(void* ptr)
{
    GraphAllocations& g = graph_allocations();
    std::lock_guard<std::mutex> lock(g.mutex);
    const auto it = g.by_address.find(reinterpret_cast<std::uintptr_t>(ptr));
    if (it == g.by_address.end()) return -1;
    if (!it->second.live) return 0;
    it->second.live = false;
    return 1;
}

void forget_graph_allocations(int device)
{
    GraphAllocations& g = graph_allocations();
    std::lock_guard<std::mutex> lock(g.mutex);
    for (auto it = g.by_address.begin(); it != g.by_address.end();)
        it = it->second.device == device ? g.by_address.erase(it) : std::next(it);
    g.bytes[device] = 0;
}

cudaError_t graph_memory_attribute(int device, cudaGraphMemAttributeType attr, unsigned long long* value, bool set)
{
    if (device < 0 || device >= kDeviceCount) return detail::record(cudaErrorInvalidDevice);
    if (value == nullptr || unsigned(attr) > unsigned(cudaGraphMemAttrReservedMemHigh)) return detail::record(cudaErrorInvalidValue);
    const bool high = attr == cudaGraphMemAttrUsedMemHigh || attr == cudaGraphMemAttrReservedMemHigh;
    GraphAllocations& g = graph_allocations();
    std::lock_guard<std::mutex> lock(g.mutex);
    if (!set) {
        *value = high ? g.high[device] : g.bytes[device];
        return cudaSuccess;
    }
    // Only a high mark can be set, and only to 0, which resets it to what is held now.
    if (!high || *value != 0) return detail::record(cudaErrorInvalidValue);
    g.high[device] = g.bytes[device];
    return cudaSuccess;
}

cudaError_t register_host_range(void* ptr, std::size_t size)
{
    if (ptr == nullptr || size == 0) return detail::record(cudaErrorInvalidValue);
    if (const cudaError_t sticky = check_sticky()) return sticky;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto begin = reinterpret_cast<std::uintptr_t>(ptr);
    // No overlap with a live region: the first one at or after begin, and the one before it.
    const auto after = r.live.lower_bound(begin);
    if (after != r.live.end() && after->first < begin + size) return detail::record(cudaErrorHostMemoryAlreadyRegistered);
    if (after != r.live.begin()) {
        const auto before = std::prev(after);
        if (before->first + before->second.region.size > begin)
            return detail::record(cudaErrorHostMemoryAlreadyRegistered);
    }
    Entry e;  // no mapping: releasing it frees nothing
    e.region.begin = begin;
    e.region.size = size;
    e.region.device = current_device();
    e.region.kind = MemoryKind::registered_host;
    r.live[begin] = e;
    return cudaSuccess;
}

cudaError_t unregister_host_range(void* ptr)
{
    Entry e;  // the caller's memory: nothing to release
    if (!take_entry(ptr, [](MemoryKind kind) { return kind == MemoryKind::registered_host; }, &e))
        return detail::record(cudaErrorHostMemoryNotRegistered);
    return cudaSuccess;
}

void release_device_memory(int device)
{
    forget_graph_allocations(device);
    Registry& r = registry();
    std::vector<Entry> doomed;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        for (auto it = r.live.begin(); it != r.live.end();) {
            if (it->second.region.device == device) {
                doomed.push_back(it->second);
                it = r.live.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const Entry& e : doomed) release(e);
}

void expose_device_memory()
{
    if (!g_strict) return;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!r.hidden) return;
    for (const auto& item : r.live) set_access(item.second, PROT_READ | PROT_WRITE);
    r.hidden = false;
}

void hide_device_memory()
{
    if (!g_strict) return;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.hidden) return;
    for (const auto& item : r.live) set_access(item.second, PROT_NONE);
    r.hidden = true;
}

}  // namespace daziduza2_cpu::internal

namespace daziduza2_cpu {

using internal::registry;

void inject_malloc_failures(int skip, int count)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().malloc_failures = {skip, count};
}

void inject_memcpy_failures(int skip, int count)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().memcpy_failures = {skip, count};
}

std::size_t live_allocations()
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    return registry().live.size();
}

bool is_device_range(const void* p, std::size_t bytes)
{
    return internal::find_region(p, bytes, nullptr);
}

int device_of(const void* p)
{
    internal::Region region;
    return internal::find_region(p, 0, &region) ? region.device : -1;
}

bool guards_allocations() { return !DAZIDUZA2_CPU_ASAN; }

bool strict_mode() { return internal::g_strict; }

bool running_device_code() { return internal::in_device_code(); }

// The last-level cache's size: a buffer that outgrows it cannot stay cached,
// so writing it past the caches saves the read of every line it replaces.
namespace {
std::atomic<std::size_t> g_streaming_threshold{0};  // 0: the cache's size
}

std::size_t set_streaming_threshold_bytes(std::size_t bytes) { return g_streaming_threshold.exchange(bytes); }

std::size_t streaming_threshold_bytes()
{
    if (const std::size_t set = g_streaming_threshold.load(std::memory_order_relaxed)) return set;
    // The kernel's view of the caches first: the C library's sysconf can
    // report a host's whole cache inside a virtual machine.
    static const std::size_t bytes = [] {
        std::size_t largest = 0;
        for (int index = 0; index < 8; ++index) {
            char path[96];
            std::snprintf(path, sizeof path, "/sys/devices/system/cpu/cpu0/cache/index%d/size", index);
            std::FILE* f = std::fopen(path, "r");
            if (f == nullptr) break;
            unsigned long size = 0;
            char unit = 0;
            if (std::fscanf(f, "%lu%c", &size, &unit) >= 1)
                largest = std::max(largest, std::size_t(size) << (unit == 'K' ? 10 : unit == 'M' ? 20 : 0));
            std::fclose(f);
        }
        if (largest == 0) {
            const long llc = sysconf(_SC_LEVEL3_CACHE_SIZE);
            largest = llc > 0 ? std::size_t(llc) : std::size_t(32) << 20;
        }
        return largest;
    }();
    return bytes;
}

void stream_store(void* dst, const void* src, std::size_t bytes)
{
#if defined(__SSE2__) && !defined(DAZIDUZA2_CPU_SANITIZED)
    auto* d = static_cast<char*>(dst);
    const auto* s = static_cast<const char*>(src);
    // Plain stores up to the first 16-byte boundary and after the last one.
    const std::size_t head = std::min(bytes, std::size_t(-reinterpret_cast<std::uintptr_t>(d) & 15));
    std::memcpy(d, s, head);
    d += head, s += head, bytes -= head;
    for (; bytes >= 16; d += 16, s += 16, bytes -= 16)
        _mm_stream_si128(reinterpret_cast<__m128i*>(d), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
    std::memcpy(d, s, bytes);
#else
    // The sanitizers see only ordinary stores.
    std::memcpy(dst, src, bytes);
#endif
}

void stream_fence()
{
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

namespace detail {

void* register_symbol(void* symbol, std::size_t size)
{
    internal::Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    internal::Region region;
    region.begin = reinterpret_cast<std::uintptr_t>(symbol);
    region.size = size;
    region.device = internal::current_device();
    region.kind = internal::MemoryKind::symbol;
    r.symbols[region.begin] = region;
    return symbol;
}

}  // namespace detail

std::vector<internal::Region> internal::all_regions()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::vector<Region> regions;
    for (const auto& entry : r.live) regions.push_back(entry.second.region);
    for (const auto& entry : r.symbols) regions.push_back(entry.second);
    std::sort(regions.begin(), regions.end(), [](const Region& a, const Region& b) { return a.begin < b.begin; });
    return regions;
}


}  // namespace daziduza2_cpu

using daziduza2_cpu::detail::record;
using daziduza2_cpu::internal::MemoryKind;

cudaError_t cudaMalloc(void** devPtr, std::size_t size)
{
    return daziduza2_cpu::internal::allocate_region(devPtr, size, MemoryKind::device);
}

cudaError_t cudaMallocManaged(void** devPtr, std::size_t size, unsigned int flags)
{
    if (flags != cudaMemAttachGlobal && flags != 0x02 /* cudaMemAttachHost */) return record(cudaErrorInvalidValue);
    return daziduza2_cpu::internal::allocate_region(devPtr, size, MemoryKind::managed);
}

cudaError_t cudaMallocHost(void** ptr, std::size_t size)
{
    return daziduza2_cpu::internal::allocate_region(ptr, size, MemoryKind::pinned_host);
}

cudaError_t cudaHostAlloc(void** ptr, std::size_t size, unsigned int)
{
    return daziduza2_cpu::internal::allocate_region(ptr, size, MemoryKind::pinned_host);
}

cudaError_t cudaDeviceGetGraphMemAttribute(int device, cudaGraphMemAttributeType attr, void* value)
{
    return daziduza2_cpu::internal::graph_memory_attribute(device, attr, static_cast<unsigned long long*>(value), false);
}

cudaError_t cudaDeviceSetGraphMemAttribute(int device, cudaGraphMemAttributeType attr, void* value)
{
    return daziduza2_cpu::internal::graph_memory_attribute(device, attr, static_cast<unsigned long long*>(value), true);
}

cudaError_t cudaDeviceGraphMemTrim(int device)
{
    return device >= 0 && device < daziduza2_cpu::kDeviceCount ? cudaSuccess : record(cudaErrorInvalidDevice);
}

cudaError_t cudaFree(void* devPtr)
{
    return daziduza2_cpu::internal::free_region(devPtr, false);
}

cudaError_t cudaFreeHost(void* ptr)
{
    return daziduza2_cpu::internal::free_region(ptr, true);
}

// Each device's memory pool: the attributes a program sets, kept.
struct CUmemPoolHandle_st {
    int device = 0;
    std::atomic<unsigned long long> release_threshold{0};
    std::atomic<int> reuse[3] = {{1}, {1}, {1}};  // follow event dependencies, opportunistic, internal dependencies
};

namespace {

CUmemPoolHandle_st g_pools[daziduza2_cpu::kDeviceCount];

bool valid_pool(cudaMemPool_t pool)
{
    for (const CUmemPoolHandle_st& p : g_pools)
        if (pool == &p) return true;
    return false;
}

}  // namespace

cudaError_t cudaDeviceGetDefaultMemPool(cudaMemPool_t* memPool, int device)
{
    if (memPool == nullptr) return record(cudaErrorInvalidValue);
    if (device < 0 || device >= daziduza2_cpu::kDeviceCount) return record(cudaErrorInvalidDevice);
    g_pools[device].device = device;
    *memPool = &g_pools[device];
    return cudaSuccess;
}

cudaError_t cudaDeviceGetMemPool(cudaMemPool_t* memPool, int device) { return cudaDeviceGetDefaultMemPool(memPool, device); }

cudaError_t cudaMemPoolSetAttribute(cudaMemPool_t memPool, cudaMemPoolAttr attr, void* value)
{
    if (!valid_pool(memPool) || value == nullptr) return record(cudaErrorInvalidValue);
    switch (attr) {
    case cudaMemPoolReuseFollowEventDependencies:
    case cudaMemPoolReuseAllowOpportunistic:
    case cudaMemPoolReuseAllowInternalDependencies: memPool->reuse[attr - 1].store(*static_cast<int*>(value)); return cudaSuccess;
    case cudaMemPoolAttrReleaseThreshold: memPool->release_threshold.store(*static_cast<unsigned long long*>(value)); return cudaSuccess;
    default: return record(cudaErrorInvalidValue);  // the usage figures are read-only (and high marks only reset to 0)
    }
}

cudaError_t cudaMemPoolGetAttribute(cudaMemPool_t memPool, cudaMemPoolAttr attr, void* value)
{
    if (!valid_pool(memPool) || value == nullptr) return record(cudaErrorInvalidValue);
    switch (attr) {
    case cudaMemPoolReuseFollowEventDependencies:
    case cudaMemPoolReuseAllowOpportunistic:
    case cudaMemPoolReuseAllowInternalDependencies: *static_cast<int*>(value) = memPool->reuse[attr - 1].load(); return cudaSuccess;
    case cudaMemPoolAttrReleaseThreshold: *static_cast<unsigned long long*>(value) = memPool->release_threshold.load(); return cudaSuccess;
    default: return record(cudaErrorNotSupported);  // the pool keeps no figures of its use
    }
}

cudaError_t cudaMemPoolTrimTo(cudaMemPool_t memPool, std::size_t) { return valid_pool(memPool) ? cudaSuccess : record(cudaErrorInvalidValue); }

cudaError_t cudaMallocFromPoolAsync(void** ptr, std::size_t size, cudaMemPool_t memPool, cudaStream_t stream)
{
    if (!valid_pool(memPool)) return record(cudaErrorInvalidValue);
    return cudaMallocAsync(ptr, size, stream);
}

cudaError_t cudaMemAdvise(const void* devPtr, std::size_t count, cudaMemoryAdvise advice, int device)
{
    using namespace daziduza2_cpu::internal;
    Region region;
    if (count == 0 || !find_region(devPtr, count, &region) || region.kind != MemoryKind::managed) return record(cudaErrorInvalidValue);
    if (advice < cudaMemAdviseSetReadMostly || advice > cudaMemAdviseUnsetAccessedBy) return record(cudaErrorInvalidValue);
    const bool names_device = advice != cudaMemAdviseSetReadMostly && advice != cudaMemAdviseUnsetReadMostly;
    if (names_device && device != cudaCpuDeviceId && (device < 0 || device >= daziduza2_cpu::kDeviceCount))
        return record(cudaErrorInvalidDevice);
    return cudaSuccess;
}

cudaError_t cudaMallocAsync(void** devPtr, std::size_t size, cudaStream_t stream)
{
    using namespace daziduza2_cpu::internal;
    if (!valid_stream(stream)) return record(cudaErrorInvalidResourceHandle);
    if (is_capturing(stream)) {  // a memory allocation node of the graph
        if (devPtr == nullptr) return record(cudaErrorInvalidValue);
        *devPtr = nullptr;
        Op* op = nullptr;
        if (const cudaError_t error = graph_allocation_op(size, stream_device(stream), &op)) return error;
        *devPtr = op->dst;
        if (!record_if_capturing(op, stream)) {  // the capture ended meanwhile
            hold_graph_allocation(op->dst, -1);
            delete op;
        }
        return cudaSuccess;
    }
    return allocate_region(devPtr, size, MemoryKind::device);
}

cudaError_t cudaFreeAsync(void* devPtr, cudaStream_t stream)
{
    using namespace daziduza2_cpu::internal;
    if (!valid_stream(stream)) return record(cudaErrorInvalidResourceHandle);
    const bool capturing = is_capturing(stream);
    // A capture frees graph allocations only: a memory free node.
    if (capturing && !is_graph_allocation(devPtr)) return refuse_in_capture(stream);
    if (devPtr == nullptr) return cudaSuccess;
    if (!capturing) {
        const int graph = end_graph_allocation(devPtr);
        if (graph >= 0) return graph == 1 ? cudaSuccess : record(cudaErrorInvalidValue);
    }
    Region region;
    if (!find_region(devPtr, 0, &region) || region.begin != reinterpret_cast<std::uintptr_t>(devPtr) ||
        !is_device_allocation(region.kind))
        return record(cudaErrorInvalidValue);
    if (const cudaError_t sticky = check_sticky()) return sticky;
    Op* op = new Op;
    op->kind = Op::Kind::free;
    op->device = stream_device(stream);
    op->dst = devPtr;
    submit(op, stream);
    return cudaSuccess;
}

cudaError_t cudaHostRegister(void* ptr, std::size_t size, unsigned int flags)
{
    if (flags > (cudaHostRegisterPortable | cudaHostRegisterMapped | cudaHostRegisterIoMemory | cudaHostRegisterReadOnly))
        return record(cudaErrorInvalidValue);
    return daziduza2_cpu::internal::register_host_range(ptr, size);
}

cudaError_t cudaHostUnregister(void* ptr) { return daziduza2_cpu::internal::unregister_host_range(ptr); }

// Pinned and registered host memory is mapped at its own address, as with
// unified addressing.
cudaError_t cudaHostGetDevicePointer(void** pDevice, void* pHost, unsigned int flags)
{
    using namespace daziduza2_cpu::internal;
    if (pDevice == nullptr || flags != 0) return record(cudaErrorInvalidValue);
    *pDevice = nullptr;
    Region region;
    if (!find_region(pHost, 0, &region) ||
        (region.kind != MemoryKind::pinned_host && region.kind != MemoryKind::registered_host))
        return record(cudaErrorInvalidValue);
    *pDevice = pHost;
    return cudaSuccess;
}

cudaError_t cudaPointerGetAttributes(cudaPointerAttributes* attributes, const void* ptr)
{
    using namespace daziduza2_cpu::internal;
    if (attributes == nullptr) return record(cudaErrorInvalidValue);
    Region region;
    void* const p = const_cast<void*>(ptr);
    *attributes = cudaPointerAttributes{cudaMemoryTypeUnregistered, -2, nullptr, nullptr};
    if (ptr == nullptr || !find_region(ptr, 0, &region) || region.kind == MemoryKind::symbol) return cudaSuccess;
    attributes->device = region.device;
    switch (region.kind) {
        case MemoryKind::device: *attributes = {cudaMemoryTypeDevice, region.device, p, nullptr}; break;
        case MemoryKind::managed: *attributes = {cudaMemoryTypeManaged, region.device, p, p}; break;
        default: *attributes = {cudaMemoryTypeHost, region.device, p, p}; break;
    }
    return cudaSuccess;
}

cudaError_t cudaMemGetInfo(std::size_t* free, std::size_t* total)
{
    if (free == nullptr || total == nullptr) return record(cudaErrorInvalidValue);
    if (const cudaError_t sticky = daziduza2_cpu::internal::check_sticky()) return sticky;
    const std::size_t page = daziduza2_cpu::internal::page_size();
    *total = std::size_t(sysconf(_SC_PHYS_PAGES)) * page;
    *free = std::size_t(sysconf(_SC_AVPHYS_PAGES)) * page;
    return cudaSuccess;
}
