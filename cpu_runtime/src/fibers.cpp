// Barriers and warp functions: the threads of a block become cooperative
// fibers (a user-space register switch, no system call) on the block's host
// thread once one of them reaches a barrier or a warp function.
//
// A thread that arrives at a barrier switches straight to the next thread (in
// index order) that can still run, so a barrier costs one switch per thread;
// the last to arrive completes it and goes on. The thread that first reached
// a barrier keeps running on the worker's own stack; the threads before it had
// already returned and count as arrived, the ones after it start as fibers on
// pooled stacks with a guard page. As bar.sync on a GPU, every __syncthreads
// of a block is the same barrier, whichever statement a thread waits at; one
// that can never complete (threads that neither return nor arrive, because
// they wait in a warp function for a thread held at the barrier) fails the
// launch instead of hanging.
#include "internal.hpp"

#include <link.h>
#include <pthread.h>
#include <sys/mman.h>

#include <cstdio>
#include <thread>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define DAZIDUZA2_FIBER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DAZIDUZA2_FIBER_ASAN 1
#endif
#endif
// Under ThreadSanitizer this file is built uninstrumented and with
// DAZIDUZA2_FIBER_TSAN (see the CMake file): the kernel threads are threads
// of their own to the sanitizer, and the block's records, which they all
// touch in turn, would otherwise be reported as raced.
#if defined(__SANITIZE_THREAD__)
#error "the fibers' bookkeeping is built with -fno-sanitize=thread"
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#error "the fibers' bookkeeping is built with -fno-sanitize=thread"
#endif
#endif
#ifdef DAZIDUZA2_FIBER_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif
#ifdef DAZIDUZA2_FIBER_TSAN
#include <sanitizer/tsan_interface.h>
// The sanitizer's runtime has these; its header of this compiler does not declare them.
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
extern "C" void AnnotateIgnoreSyncBegin(const char* file, int line);
extern "C" void AnnotateIgnoreSyncEnd(const char* file, int line);
#endif

// The switch: saves the stack pointer and the callee-saved registers in
// *save and resumes the context *to. The registers live in the threads'
// records, which lie side by side and are visited in order, rather than on
// the stacks, which lie 1 MiB apart: a block of a thousand threads then
// misses the cache once per switch (for the return address) instead of on
// every register (a ring of 256 contexts: 3.6 ns a switch against 9.5 ns).
// It ends with an indirect jump to the resumed thread's return address, not
// with `ret`: the return stack buffer would predict the switching thread's
// own call site, wrong whenever the resumed thread waits at another one (a
// thread that returned handing over to one held at a barrier, a new thread's
// entry, threads held at different __syncthreads as in a tree reduction),
// while the indirect predictor learns the target from the branch history.
// The barriers and warp exchanges reach the switch by tail calls and keep
// nothing across it, so no call of theirs waits for a return that the jump
// skips. (Through `ret` the one-element reduction, the tiled product and the
// compaction took 1.4, 1.6 and 2.3 times as long on one pool thread.)
// The floating-point control words are not switched: the threads of a block
// share their host thread's. (Boost.Context's fcontext saves and loads them
// on every switch, keeps the registers on the fiber's stack and hands the
// suspended context to the resumed side, so a yield cannot end in a tail
// call: in a ring of 2 to 1024 fibers, bench/bench_fcontext, it took 15-21
// ns a switch, where a whole __syncthreads took 5-10 ns a thread.)
#if !defined(__x86_64__)
#error "the cpu backend's fiber switch is written for x86-64 (System V)"
#endif
namespace daziduza2_cpu::internal {
struct FiberContext {
    void* rsp = nullptr;  // points at the address the switch returns to
    void* rbp = nullptr;
    void* rbx = nullptr;
    void* r12 = nullptr;
    void* r13 = nullptr;
    void* r14 = nullptr;
    void* r15 = nullptr;
};
}  // namespace daziduza2_cpu::internal
extern "C" void daziduza2_fiber_switch(daziduza2_cpu::internal::FiberContext* save,
                                       const daziduza2_cpu::internal::FiberContext* to);
extern "C" void daziduza2_fiber_start();
__asm__(R"(
    .text
    .globl daziduza2_fiber_switch
    .type daziduza2_fiber_switch,@function
daziduza2_fiber_switch:
    movq %rsp, 0(%rdi)
    movq %rbp, 8(%rdi)
    movq %rbx, 16(%rdi)
    movq %r12, 24(%rdi)
    movq %r13, 32(%rdi)
    movq %r14, 40(%rdi)
    movq %r15, 48(%rdi)
    movq 0(%rsi), %rsp
    movq 8(%rsi), %rbp
    movq 16(%rsi), %rbx
    movq 24(%rsi), %r12
    movq 32(%rsi), %r13
    movq 40(%rsi), %r14
    movq 48(%rsi), %r15
    popq %rcx
    jmpq *%rcx
    .size daziduza2_fiber_switch,.-daziduza2_fiber_switch
    .globl daziduza2_fiber_start
    .type daziduza2_fiber_start,@function
daziduza2_fiber_start:
    movq %r13, %rdi
    callq *%r12
    ud2
    .size daziduza2_fiber_start,.-daziduza2_fiber_start
)");

namespace daziduza2_cpu::detail {

namespace {

std::size_t sum_static_tls()
{
    std::size_t total = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            for (int k = 0; k < info->dlpi_phnum; ++k) {
                const auto& ph = info->dlpi_phdr[k];
                if (ph.p_type == PT_TLS) {
                    const std::size_t align = ph.p_align > 0 ? ph.p_align : 1;
                    *static_cast<std::size_t*>(data) += (ph.p_memsz + align - 1) / align * align;
                }
            }
            return 0;
        },
        &total);
    return total;
}

}  // namespace

std::size_t static_tls_bytes = sum_static_tls();

}  // namespace daziduza2_cpu::detail

namespace daziduza2_cpu::internal {
namespace {

// A fiber's stack: 1 MiB, reserved and committed page by page as it is
// touched, so a thread may keep as large a local array across a barrier as
// a GPU thread's local memory allows (512 KiB), and still call the C library.
constexpr std::size_t kStackBytes = std::size_t(1) << 20;

struct Stack {
    char* base = nullptr;  // the guard page
    std::size_t bytes = 0;
    char* bottom() const { return base + page(); }
    std::size_t usable() const { return bytes - page(); }
    static std::size_t page() { return 4096; }
};

Stack new_stack()
{
    Stack s;
    s.bytes = kStackBytes + Stack::page();
    void* p = mmap(nullptr, s.bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return Stack{};
    mprotect(p, Stack::page(), PROT_NONE);  // overflowing a fiber's stack faults
    s.base = static_cast<char*>(p);
    return s;
}

// `polling`: held in wait_until until its condition holds.
enum class State : unsigned char { unstarted, running, blocked, polling, finished };

constexpr std::uint64_t kNotAtBarrier = ~std::uint64_t(0);

// What a barrier's fast step touches of a thread, in one cache line: the
// saved registers and the barrier generation the thread is held at
// (kNotAtBarrier when it is not held at a barrier).
struct alignas(64) FiberSlot {
    FiberContext context;
    std::uint64_t barrier_wait = kNotAtBarrier;
};
static_assert(sizeof(FiberSlot) == 64, "a thread's hot state is one cache line");

// The rest of a thread. A thread held at a barrier stays `running`: only
// its slot says it waits; `blocked` is a wait in a warp function.
struct Thread {
    State state = State::unstarted;
    int stack = -1;
    uint3 index{0, 0, 0};
#ifdef DAZIDUZA2_FIBER_ASAN
    void* fake_stack = nullptr;
#endif
};

constexpr std::uint64_t kMixedReads = ~0ull;  // no read: widths take 6 bits

// What a polling thread waits for; apart from Thread, which the fast steps read.
struct Condition {
    detail::wait_condition ready = nullptr;
    const void* object = nullptr;
    std::uint64_t arg = 0;
};

// An exchange of a warp's lanes: the lanes that name the same mask, as a
// warp function's lanes must. Lanes under other masks (a tile, the whole
// warp after a tile's function) are in other exchanges, so neither reads
// the other's values.
constexpr unsigned kCoalescingKey = 0;  // coalesced_threads; a mask always names its own lane

struct Exchange {
    unsigned key = 0;     // the mask, or kCoalescingKey
    unsigned arrived = 0;
    unsigned expect = 0;  // the lanes it waits for
    unsigned seq = 0;     // the warp's count of exchanges when it opened (race checking)
    std::uint64_t common_read = 0;  // every arrived lane's read, or kMixedReads
};

struct Warp {
    unsigned waiting = 0;  // lanes in an exchange that has not completed
    unsigned exited = 0;   // lanes that returned
    unsigned present = 0;  // lanes the warp has
    unsigned open = 0;     // open exchanges, the first ones of `exchanges`
    // The lanes' values and reads (kind, arg, width) in their open
    // exchanges; a completion turns them into each lane's result, which the
    // lane reads before it can arrive again. So tiles of one warp may run
    // any number of exchanges ahead of each other.
    std::uint64_t values[32] = {};
    std::uint64_t reads[32] = {};
    std::uint64_t results[32] = {};
    Exchange exchanges[32];  // a lane is in one at most
#ifdef DAZIDUZA2_FIBER_TSAN
    unsigned opened = 0;  // exchanges opened in this block
#endif
};

// The block being run as fibers on this host thread.
struct Block {
    detail::kernel_task* task = nullptr;
    uint3* thread_index = nullptr;  // this host thread's threadIdx
    dim3 shape{1, 1, 1};            // blockDim
    unsigned n = 0;
    unsigned native = 0;   // the thread on the worker's own stack, whose context is the worker's
    bool native_done = false;
    unsigned current = 0;
    // The block's threads, then a finished one, so the fast step looks one
    // thread ahead without a bounds test.
    std::vector<Thread> threads;
    std::vector<FiberSlot> slots;
    std::vector<Warp> warps;
    std::vector<Stack> stacks;      // this host thread's pool
    std::size_t stacks_taken = 0;   // stacks handed out in this block, in pool order
    // The block barrier.
    std::uint64_t gen = 0;
    unsigned arrived = 0;
    unsigned exited = 0;
    int accumulated[2] = {0, 0};
    int result[2] = {0, 0};
#ifdef DAZIDUZA2_FIBER_ASAN
    const void* native_bottom = nullptr;
    std::size_t native_size = 0;
    void* native_fake_stack = nullptr;
#endif
    // Last, as the fast steps never read them:
    std::vector<Condition> conditions;  // of the polling threads, by thread
    unsigned polling_outside = 0;       // threads waiting for what other host threads may do
    bool race_checked = false;  // every thread on a fiber of its own from the start
    bool escaped = false;       // a fault jumped to the worker's landing point
    bool escaped_from_fiber = false;  // a fault jumped from a fiber to the worker's stack
};

constexpr unsigned kScheduler = 0xffffffffu;  // the worker's stack once its own thread returned

thread_local Block* g_block = nullptr;
thread_local Block g_block_storage;

#ifdef DAZIDUZA2_FIBER_TSAN
// Race checking. Each kernel thread runs as one of its host thread's
// sanitizer fibers, and every switch between them is one without
// synchronisation, so the sanitizer orders two kernel threads' accesses only
// by what orders them on a GPU: a barrier or warp function releases into a
// token at arrival and acquires from it on leaving. A barrier's token is the
// one of its generation's parity (no thread can arrive at the barrier after
// next before every thread has left this one); an exchange's is one of 64
// per warp, by the count of the warp's exchanges. A thread that returns
// releases into the open barrier's token, at which it counts as arrived, and
// the host side acquires both at the block's end, before the launch is seen
// to complete. Threads 61 apart share a fiber, so a race between them is not
// seen: the sanitizer allows some 8,000 threads at once, and a prime keeps
// power-of-two strides apart.
constexpr unsigned kRaceFibers = 61;
constexpr unsigned kExchangeTokens = 64;

struct RaceCheck {
    void* host = nullptr;       // the host thread's own
    std::vector<void*> fibers;  // created from the host's, once
    unsigned used = 1;          // the running block's: at most its threads
    char start = 0;             // released by the host side as a block starts
    char barrier[2] = {};
    char exchanges[32][kExchangeTokens] = {};
    ~RaceCheck() { drop(); }
    void drop()
    {
        for (void* f : fibers) __tsan_destroy_fiber(f);
        fibers.clear();
    }
};
thread_local RaceCheck g_race;

void* race_fiber(const Block& b, unsigned t)
{
    if (t == kScheduler || (t == b.native && !b.race_checked)) return g_race.host;
    return g_race.fibers[t % g_race.used];
}

void race_switch(void* to)
{
    if (to != __tsan_get_current_fiber()) __tsan_switch_to_fiber(to, __tsan_switch_to_fiber_no_sync);
}

// On the host side, as a block's fibers start.
void race_block_starts(const Block& b)
{
    g_race.host = __tsan_get_current_fiber();
    g_race.used = std::min(b.n, kRaceFibers);
    while (g_race.fibers.size() < g_race.used) {
        const std::size_t k = g_race.fibers.size();
        void* const fiber = __tsan_create_fiber(0);
        // As reports name it: the block's thread k, and those 61, 122, ... after it.
        char name[64];
        std::snprintf(name, sizeof name, "kernel thread %zu (+61j) of a block", k);
        __tsan_set_fiber_name(fiber, name);
        g_race.fibers.push_back(fiber);
    }
    __tsan_release(&g_race.start);
}

void race_thread_starts() { __tsan_acquire(&g_race.start); }
void race_thread_returns(const Block& b) { __tsan_release(&g_race.barrier[b.gen & 1]); }
char* race_exchange_token(unsigned self, const Exchange& x) { return &g_race.exchanges[self / 32][x.seq % kExchangeTokens]; }

// On the host side, as the block ends. After a fault the fibers' call
// records are unbalanced (the kernel's frames never returned): what they did
// is released, and they are made anew for the next block.
void race_block_ends(bool escaped)
{
    if (escaped) {
        for (unsigned k = 0; k < g_race.used && k < g_race.fibers.size(); ++k) {
            race_switch(g_race.fibers[k]);
            __tsan_release(&g_race.barrier[0]);
            race_switch(g_race.host);
        }
        g_race.drop();
    }
    __tsan_acquire(&g_race.barrier[0]);
    __tsan_acquire(&g_race.barrier[1]);
}
#endif

}  // namespace

namespace {
// The host thread's own stack, [first, first + second).
std::pair<std::uintptr_t, std::size_t> host_thread_stack()
{
    pthread_attr_t attr;
    void* base = nullptr;
    std::size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstack(&attr, &base, &size);
        pthread_attr_destroy(&attr);
    }
    return {reinterpret_cast<std::uintptr_t>(base), size};
}
}  // namespace

bool is_fiber_stack_guard(const void* addr)
{
    if (g_block == nullptr) return false;
    const auto a = reinterpret_cast<std::uintptr_t>(addr);
    for (const Stack& st : g_block->stacks) {
        const auto guard = reinterpret_cast<std::uintptr_t>(st.base);
        if (a - guard < Stack::page()) return true;
    }
    return false;
}

// Leaves the running kernel for the scheduler's landing point; from a fiber,
// the sanitizers are told that the stack changes.
[[noreturn]] void escape_kernel(int error)
{
    if (g_block != nullptr) {
        Block& b = *g_block;
        const bool on_fiber = b.current != b.native && b.current != kScheduler;
        b.escaped_from_fiber = on_fiber;
        b.escaped = true;
#ifdef DAZIDUZA2_FIBER_ASAN
        if (on_fiber) __sanitizer_start_switch_fiber(nullptr, b.native_bottom, b.native_size);
#endif
#ifdef DAZIDUZA2_FIBER_TSAN
        race_switch(g_race.host);  // the sanitizer's record of the jump is the host side's
#endif
        (void)on_fiber;
    }
    kernel_escape->error = error;
    siglongjmp(kernel_escape->env, 1);
}

[[noreturn]] void fail_launch(int error, const char* what)
{
    std::fprintf(stderr, "daziduza2 cpu backend: %s in block [%u,%u,%u]\n", what, blockIdx.x, blockIdx.y, blockIdx.z);
    escape_kernel(error);
}

namespace {

// Whether a polling thread's condition holds, as another thread looks. Under
// race checking that look is neither an access nor a synchronisation of the
// looking thread's: the waiter reads the condition again itself once it runs.
bool condition_holds(const Condition& c)
{
#ifdef DAZIDUZA2_FIBER_TSAN
    __tsan_ignore_thread_begin();
    AnnotateIgnoreSyncBegin(__FILE__, __LINE__);
    const bool holds = c.ready(c.object, c.arg);
    AnnotateIgnoreSyncEnd(__FILE__, __LINE__);
    __tsan_ignore_thread_end();
    return holds;
#else
    return c.ready(c.object, c.arg);
#endif
}

bool runnable(const Block& b, unsigned t)
{
    const Thread& th = b.threads[t];
    if (b.slots[t].barrier_wait != kNotAtBarrier) return b.gen > b.slots[t].barrier_wait;
    if (th.state == State::unstarted) return true;
    if (th.state == State::polling) return condition_holds(b.conditions[t]);
    return th.state == State::blocked && (b.warps[t / 32].waiting >> t % 32 & 1u) == 0;
}

// The next thread to run after `self`, in index order, preferring warp-mates
// for warp exchanges; kScheduler when none can run.
unsigned pick_next(const Block& b, unsigned self, bool within_warp)
{
    if (within_warp) {
        const unsigned base = self / 32 * 32, lanes = std::min(32u, b.n - base);
        for (unsigned k = 1; k < lanes; ++k) {
            const unsigned t = base + (self - base + k) % lanes;
            if (runnable(b, t)) return t;
        }
    }
    // In lockstep the next thread is the one to run: no division on the way.
    unsigned t = self == kScheduler ? 0 : self + 1;
    for (unsigned k = 0; k < b.n; ++k, ++t) {
        if (t == b.n) t = 0;
        if (runnable(b, t)) return t;
    }
    return kScheduler;
}

void fiber_main(unsigned self);

// Sets c to a context on a fresh stack whose first switch enters
// fiber_main(self): the switch returns to daziduza2_fiber_start, which calls
// r12 with r13 on a 16-byte aligned stack. (Written in place: a temporary
// copied over costs a failed store forward per thread.)
void set_initial_context(FiberContext& c, char* top, unsigned self)
{
    auto* slot = reinterpret_cast<void**>((reinterpret_cast<std::uintptr_t>(top) & ~std::uintptr_t(15)) - 24);
    *slot = reinterpret_cast<void*>(&daziduza2_fiber_start);
    c.rsp = slot;
    c.r12 = reinterpret_cast<void*>(&fiber_main);
    c.r13 = reinterpret_cast<void*>(std::uintptr_t(self));
}

// Gives thread t, not yet started, the pool's next stack and a context that
// enters the kernel; false when this block has taken every pooled stack.
bool start_on_pooled_stack(Block& b, unsigned t)
{
    if (b.stacks_taken == b.stacks.size()) return false;
    Thread& th = b.threads[t];
    th.stack = int(b.stacks_taken++);
    const Stack& s = b.stacks[std::size_t(th.stack)];
    // Stack tops a page apart would share cache sets: each starts at its
    // own offset, so the threads' live frames spread over the cache.
    const std::size_t color = std::size_t(th.stack) * 64 * 13 % 4096;
    set_initial_context(b.slots[t].context, s.bottom() + s.usable() - color, t);
#ifdef DAZIDUZA2_FIBER_ASAN
    // A thread that returned left its last frames poisoned (it never
    // unwound them); the stack's next thread starts on clean shadow.
    __asan_unpoison_memory_region(s.bottom(), s.usable());
#endif
    return true;
}

// Leaves `self` (kScheduler for the worker's stack once its thread is done)
// for `target`, and returns when something switches back.
void switch_to(Block& b, unsigned self, unsigned target, bool self_finished)
{
    const FiberContext* to;
    Thread* th = target == kScheduler ? nullptr : &b.threads[target];
    const bool to_native = target == kScheduler || target == b.native;
    if (th != nullptr && th->state == State::unstarted && !start_on_pooled_stack(b, target)) {
#ifdef DAZIDUZA2_FIBER_TSAN
        // The sanitizer sees an allocation as a write: the host side makes
        // it, and the threads that start later acquire it with the block's start.
        void* const running = __tsan_get_current_fiber();
        race_switch(g_race.host);
#endif
        const Stack s = new_stack();
        if (s.base == nullptr) fail_launch(cudaErrorLaunchOutOfResources, "no memory for a thread's stack");
        b.stacks.push_back(s);
#ifdef DAZIDUZA2_FIBER_TSAN
        __tsan_release(&g_race.start);
        race_switch(running);
#endif
        start_on_pooled_stack(b, target);
    }
    if (th != nullptr) {
        th->state = State::running;
        b.slots[target].barrier_wait = kNotAtBarrier;
        threadIdx = th->index;
    }
    // The worker's stack keeps its context in its thread's record, also
    // once that thread has returned.
    to = &b.slots[to_native ? b.native : target].context;
    FiberContext* save = &b.slots[self == kScheduler ? b.native : self].context;
    b.current = target;
#ifdef DAZIDUZA2_FIBER_ASAN
    void** fake = nullptr;
    if (!self_finished) fake = self == kScheduler || self == b.native ? &b.native_fake_stack : &b.threads[self].fake_stack;
    const void* bottom = b.native_bottom;
    std::size_t size = b.native_size;
    if (!to_native) {
        const Stack& s = b.stacks[std::size_t(th->stack)];
        bottom = s.bottom();
        size = s.usable();
    }
    __sanitizer_start_switch_fiber(fake, bottom, size);
#endif
#ifdef DAZIDUZA2_FIBER_TSAN
    race_switch(race_fiber(b, target));
#endif
    (void)self_finished;
    // Whoever switches back has set threadIdx to this thread's.
    daziduza2_fiber_switch(save, to);
#ifdef DAZIDUZA2_FIBER_ASAN
    __sanitizer_finish_switch_fiber(self == kScheduler || self == b.native ? b.native_fake_stack
                                                                            : b.threads[self].fake_stack,
                                    nullptr, nullptr);
#endif
}

// A barrier waits for every thread that has not returned, an exchange for
// the lanes of its mask that have not returned.
bool barrier_complete(const Block& b) { return b.arrived + b.exited == b.n; }
bool exchange_complete(const Warp& w, const Exchange& x)
{
    return ((x.arrived | w.exited) & x.expect) == x.expect;
}

void open_next_barrier(Block& b)
{
    b.result[b.gen & 1] = b.accumulated[b.gen & 1];
    ++b.gen;
    b.arrived = 0;
}

// The reduction of the 32-bit values of lanes `among`.
std::uint64_t warp_reduction(int kind, const std::uint64_t* v, unsigned among)
{
    unsigned acc = 0;
    bool first = true;
    for (; among != 0; among &= among - 1) {
        const unsigned x = unsigned(v[__builtin_ctz(among)]);
        if (first) {
            acc = x;
            first = false;
            continue;
        }
        switch (kind) {
            case detail::warp_reduce_add: acc += x; break;
            case detail::warp_reduce_min: acc = x < acc ? x : acc; break;
            case detail::warp_reduce_max: acc = x > acc ? x : acc; break;
            case detail::warp_reduce_min_signed: acc = int(x) < int(acc) ? x : acc; break;
            case detail::warp_reduce_max_signed: acc = int(x) > int(acc) ? x : acc; break;
            case detail::warp_reduce_and: acc &= x; break;
            case detail::warp_reduce_or: acc |= x; break;
            default: acc ^= x; break;
        }
    }
    return acc;
}

// A lane's read, as warp_read_of packed it.
struct LaneRead {
    int kind;
    unsigned arg, width;
};
inline LaneRead decode_read(std::uint64_t read)
{
    return {int(read >> 32 & 0xff), unsigned(read), unsigned(read >> 40)};
}

// The lane whose value lane `lane` gets from a shuffle of kind Kind: its own
// when the source lies outside its segment of `width` lanes.
template <int Kind>
[[gnu::always_inline]] inline unsigned shuffle_source(unsigned lane, unsigned arg, unsigned width)
{
    const unsigned base = lane & ~(width - 1);
    if constexpr (Kind == detail::warp_shfl) return base + arg % width;
    if constexpr (Kind == detail::warp_shfl_up) return lane >= base + arg ? lane - arg : lane;
    if constexpr (Kind == detail::warp_shfl_down) return lane + arg < base + width ? lane + arg : lane;
    if constexpr (Kind == detail::warp_shfl_xor) return (lane ^ arg) < base + width ? lane ^ arg : lane;
    return lane;
}

// What lane `lane` reads from a completed exchange: the value its kind and
// arg name among the lanes that gave one (among those of its mask, for a
// ballot or match, which take the mask as arg).
std::uint64_t exchange_result(const Warp& w, unsigned deposited, unsigned lane)
{
    const auto [kind, arg, width] = decode_read(w.reads[lane]);
    const std::uint64_t* v = w.values;
    const std::uint64_t value = v[lane];
    unsigned src = lane;
    switch (kind) {
        case detail::warp_sync: return 0;
        case detail::warp_ballot:
        case detail::warp_match_any:
        case detail::warp_match_all: {
            const unsigned among = deposited & (arg | 1u << lane);
            unsigned found = 0;
            for (unsigned l = 0; l < 32; ++l)
                if ((among >> l & 1u) != 0 && (kind == detail::warp_ballot ? v[l] != 0 : v[l] == value)) found |= 1u << l;
            return kind == detail::warp_match_all ? (found == among ? among : 0u) : found;
        }
        case detail::warp_coalesce: {
            unsigned same = 0;
            for (unsigned among = deposited; among != 0; among &= among - 1) {
                const unsigned l = unsigned(__builtin_ctz(among));
                if (w.reads[l] == w.reads[lane]) same |= 1u << l;
            }
            return same;
        }
        case detail::warp_reduce_add:
        case detail::warp_reduce_min:
        case detail::warp_reduce_max:
        case detail::warp_reduce_min_signed:
        case detail::warp_reduce_max_signed:
        case detail::warp_reduce_and:
        case detail::warp_reduce_or:
        case detail::warp_reduce_xor: return warp_reduction(kind, v, deposited & (arg | 1u << lane));
        case detail::warp_shfl: src = shuffle_source<detail::warp_shfl>(lane, arg, width); break;
        case detail::warp_shfl_up: src = shuffle_source<detail::warp_shfl_up>(lane, arg, width); break;
        case detail::warp_shfl_down: src = shuffle_source<detail::warp_shfl_down>(lane, arg, width); break;
        case detail::warp_shfl_xor: src = shuffle_source<detail::warp_shfl_xor>(lane, arg, width); break;
        default: break;
    }
    // A lane that took no part gives nothing defined: the caller's own value.
    return (deposited >> src & 1u) != 0 ? v[src] : value;
}

// The arrived lanes' results of a shuffle of kind Kind when they all read
// alike, as a warp in lockstep does: the read is decoded once.
template <int Kind>
[[gnu::always_inline]] inline void shuffle_results(Warp& w, unsigned arrived, unsigned arg, unsigned width)
{
    for (unsigned lane = 0; lane < 32; ++lane) {
        const unsigned src = shuffle_source<Kind>(lane, arg, width);
        const std::uint64_t r = (arrived >> src & 1u) != 0 ? w.values[src] : w.values[lane];
        if ((arrived >> lane & 1u) != 0) w.results[lane] = r;
    }
}

// Gives each lane of exchange x its result, lets them go on and closes x.
void complete_exchange(Warp& w, Exchange& x)
{
    const unsigned arrived = x.arrived;
    const std::uint64_t read = x.common_read;
    const auto [kind, arg, width] = decode_read(read);
    const bool same_for_all = kind == detail::warp_ballot || kind >= detail::warp_reduce_add;
    if (read != kMixedReads && same_for_all && (arrived & ~arg) == 0) {
        // One ballot or reduction over the same lanes for all of them.
        const std::uint64_t r = exchange_result(w, arrived, unsigned(__builtin_ctz(arrived)));
        for (unsigned a = arrived; a != 0; a &= a - 1) w.results[__builtin_ctz(a)] = r;
    } else if (read == kMixedReads || kind >= detail::warp_ballot) {
        for (unsigned a = arrived; a != 0; a &= a - 1) {
            const unsigned lane = unsigned(__builtin_ctz(a));
            w.results[lane] = exchange_result(w, arrived, lane);
        }
    } else if (kind == detail::warp_shfl) {
        shuffle_results<detail::warp_shfl>(w, arrived, arg, width);
    } else if (kind == detail::warp_shfl_up) {
        shuffle_results<detail::warp_shfl_up>(w, arrived, arg, width);
    } else if (kind == detail::warp_shfl_down) {
        shuffle_results<detail::warp_shfl_down>(w, arrived, arg, width);
    } else if (kind == detail::warp_shfl_xor) {
        shuffle_results<detail::warp_shfl_xor>(w, arrived, arg, width);
    }
    w.waiting &= ~arrived;
    x = w.exchanges[--w.open];
}

// The open exchange of `key`, or a new one.
[[gnu::always_inline]] inline Exchange& exchange_of(Warp& w, unsigned key)
{
    Exchange* x = w.exchanges;
    Exchange* const end = x + w.open;
    while (x != end && x->key != key) ++x;
    if (x == end) {
        ++w.open;
        x->key = key;
        x->arrived = 0;
#ifdef DAZIDUZA2_FIBER_TSAN
        x->seq = w.opened++;
#endif
    }
    return *x;
}

// Completes the exchanges of warp w that wait for no lane but returned ones.
void complete_exchanges_left_by_exited(Warp& w)
{
    for (unsigned k = w.open; k-- > 0;)
        if (exchange_complete(w, w.exchanges[k])) complete_exchange(w, w.exchanges[k]);
}

// Completes the barriers that the threads which returned no longer hold up.
void release_exited(Block& b, unsigned t)
{
    if (b.arrived > 0 && barrier_complete(b)) open_next_barrier(b);
    complete_exchanges_left_by_exited(b.warps[t / 32]);
}

// When no thread of the block can run: completes each warp's coalescing
// call with the lanes that came, since the others are held elsewhere.
// Whether any completed.
bool complete_stalled_coalescing(Block& b)
{
    bool completed = false;
    for (std::size_t k = 0, warps = (b.n + 31) / 32; k < warps; ++k) {
        Warp& w = b.warps[k];
        for (unsigned x = w.open; x-- > 0;)
            if (w.exchanges[x].key == kCoalescingKey) {
                complete_exchange(w, w.exchanges[x]);
                completed = true;
            }
    }
    return completed;
}

// The next thread to run, as pick_next, completing stalled coalescing calls
// when nothing else can run.
unsigned pick_next_or_coalesce(Block& b, unsigned self, bool within_warp)
{
    const unsigned next = pick_next(b, self, within_warp);
    if (next != kScheduler || !complete_stalled_coalescing(b)) return next;
    return pick_next(b, self, within_warp);
}

// Fails the launch of a block none of whose threads can go on, saying why.
[[noreturn]] void fail_stalled_block(const Block& b, bool in_warp)
{
    for (unsigned t = 0; t < b.n; ++t)
        if (b.threads[t].state == State::polling)
            fail_launch(cudaErrorLaunchFailure,
                        "a wait that can never complete: threads wait at a __syncthreads or warp function for a "
                        "thread that waits for them");
    fail_launch(cudaErrorLaunchFailure, in_warp ? "warp function that can never complete"
                                                : "divergent barrier: threads wait for each other at a __syncthreads and a warp function");
}

// As pick_next_or_coalesce, but while a thread waits for what another host
// thread may do (a wait_until on memory outside the block), it polls rather
// than give up.
unsigned pick_next_or_poll(Block& b, unsigned self, bool within_warp)
{
    unsigned next = pick_next_or_coalesce(b, self, within_warp);
    while (next == kScheduler && b.polling_outside > 0) {
        std::this_thread::yield();
        next = pick_next_or_coalesce(b, self, within_warp);
    }
    return next;
}

// Holds `self` at the open barrier or exchange `gen` and runs other threads
// until it completes; fails the launch when nothing else can run.
// Not inlined: the barriers' fast step then needs no saved registers.
[[gnu::noinline]] void wait_until_complete(Block& b, unsigned self, bool in_warp, std::uint64_t gen)
{
    Thread& th = b.threads[self];
    if (in_warp) {
        th.state = State::blocked;
    } else {
        b.slots[self].barrier_wait = gen;
    }
    unsigned next = pick_next(b, self, in_warp);
    if (next == kScheduler && complete_stalled_coalescing(b)) {
        if (runnable(b, self)) {  // its own exchange completed: it goes on
            th.state = State::running;
            b.slots[self].barrier_wait = kNotAtBarrier;
            return;
        }
        next = pick_next(b, self, in_warp);
    }
    if (next == kScheduler && b.polling_outside > 0) next = pick_next_or_poll(b, self, in_warp);
    if (next == kScheduler) fail_stalled_block(b, in_warp);
    switch_to(b, self, next, false);
}

// Moves `index` to the thread after it by linear index in a block of shape
// `block`, in place and one field at a time.
inline void advance_index(uint3& index, const dim3& block)
{
    if (++index.x == block.x) {
        index.x = 0;
        if (++index.y == block.y) index.y = 0, ++index.z;
    }
}

// The fast steps' common end: the running thread `self` hands over to
// self + 1, whose indices follow from its own. Inlined, so the switch stays
// the caller's last call.
[[gnu::always_inline]] inline void enter_next_thread(Block& b, unsigned self)
{
    // Through the block's own pointer: no thread-local look-up, which
    // position-independent code makes a call (and a call would cost the fast
    // step saved registers).
    advance_index(*b.thread_index, b.shape);
    b.current = self + 1;
    daziduza2_fiber_switch(&b.slots[self].context, &b.slots[self + 1].context);
}

// The usual step of a block in lockstep: the next thread by index is held
// at the barrier before this one, which has completed, so this one switches
// straight to it. Anything else takes start_next_or_wait. Without
// sanitizers only: their fiber annotations are on the general path.
// It touches the two threads' slots and the next one's stack. (Prefetching
// the stack of the thread after next made barriers slower here, also in
// blocks of 1024 threads whose stacks do not fit the first-level cache.)
[[gnu::always_inline]] inline bool next_is_held_at_barrier(const Block& b, unsigned self, std::uint64_t gen)
{
#if defined(DAZIDUZA2_FIBER_ASAN) || defined(DAZIDUZA2_FIBER_TSAN)
    (void)b, (void)self, (void)gen;
    return false;
#else
    return b.slots[self + 1].barrier_wait < gen;  // the finished record after the block fails the test
#endif
}

[[gnu::always_inline]] inline void switch_to_next_at_barrier(Block& b, unsigned self, std::uint64_t gen)
{
    FiberSlot* const slots = b.slots.data();
    slots[self].barrier_wait = gen;
    slots[self + 1].barrier_wait = kNotAtBarrier;
    enter_next_thread(b, self);
}

// Whether thread `target` can be entered without the general search: it
// waits in a completed exchange or at a completed barrier, or it has not
// started and a pooled stack is free (it gets that stack). The general
// search would take it too, being the first it looks at.
[[gnu::always_inline]] inline bool enterable(Block& b, unsigned target)
{
    Thread& to = b.threads[target];  // the finished record after the block fails every test
    if (to.state == State::blocked) return (b.warps[target / 32].waiting >> target % 32 & 1u) == 0;
    const std::uint64_t held = b.slots[target].barrier_wait;
    if (held != kNotAtBarrier) return held < b.gen;
    return to.state == State::unstarted && start_on_pooled_stack(b, target);
}

[[gnu::always_inline]] inline void enter_thread(Block& b, unsigned self, unsigned target)
{
    Thread& to = b.threads[target];
    to.state = State::running;
    b.slots[target].barrier_wait = kNotAtBarrier;
    *b.thread_index = to.index;
    b.current = target;
    daziduza2_fiber_switch(&b.slots[self].context, &b.slots[target].context);
}

// The barrier's other cases, apart so that the usual step needs no saved
// registers: the next thread by index (the first after the last; each round
// of a small block ends so) can be entered, or the general path.
[[gnu::noinline]] void start_next_or_wait(Block& b, unsigned self, std::uint64_t gen)
{
#if !defined(DAZIDUZA2_FIBER_ASAN) && !defined(DAZIDUZA2_FIBER_TSAN)
    const unsigned next = self + 1 == b.n ? 0 : self + 1;
    if (enterable(b, next)) {
        b.slots[self].barrier_wait = gen;
        return enter_thread(b, self, next);
    }
#endif
    wait_until_complete(b, self, false, gen);
}

// The same step in a warp exchange: the next lane, or the warp's first after
// its last, can be entered. Anything else takes the general path.
[[gnu::always_inline]] inline unsigned next_lane(const Block& b, unsigned self)
{
    const unsigned next = self + 1;
    return next % 32 == 0 || next == b.n ? self / 32 * 32 : next;
}

[[gnu::always_inline]] inline bool next_lane_can_enter(Block& b, unsigned self)
{
#if defined(DAZIDUZA2_FIBER_ASAN) || defined(DAZIDUZA2_FIBER_TSAN)
    (void)b, (void)self;
    return false;
#else
    const unsigned next = next_lane(b, self);
    return next != self && enterable(b, next);
#endif
}

// After next_lane_can_enter: this lane waits in its exchange (warp_wait is
// set) and the next one runs.
[[gnu::always_inline]] inline void switch_to_next_lane(Block& b, unsigned self)
{
    b.threads[self].state = State::blocked;
    enter_thread(b, self, next_lane(b, self));
}

// The usual step of a warp in lockstep, tested with few registers: the next
// lane, in the same warp, waits in an exchange that has completed.
[[gnu::always_inline]] inline bool next_lane_resumes(const Block& b, unsigned self, const Warp& w)
{
#if defined(DAZIDUZA2_FIBER_ASAN) || defined(DAZIDUZA2_FIBER_TSAN)
    (void)b, (void)self, (void)w;
    return false;
#else
    const Thread& to = b.threads[self + 1];  // the finished record after the block fails the test
    const unsigned next = (self + 1) % 32;
    return next != 0 && to.state == State::blocked && (w.waiting >> next & 1u) == 0;
#endif
}

// The exchange's other cases, apart so that the usual step needs no saved
// registers: the wrap to the warp's first lane, a lane not yet started, or
// the general path.
[[gnu::noinline]] void next_lane_or_wait(Block& b, unsigned self)
{
    if (next_lane_can_enter(b, self)) return switch_to_next_lane(b, self);
    wait_until_complete(b, self, true, 0);
}

// A thread returned from the kernel: hand over and never come back.
[[noreturn]] void thread_returned(Block& b, unsigned self)
{
#ifdef DAZIDUZA2_FIBER_TSAN
    race_thread_returns(b);
#endif
    Thread& th = b.threads[self];
    th.state = State::finished;
    ++b.exited;
    b.warps[self / 32].exited |= 1u << (self % 32);
    release_exited(b, self);
#if !defined(DAZIDUZA2_FIBER_ASAN) && !defined(DAZIDUZA2_FIBER_TSAN)
    // The next thread by index, if it can run, without the general search.
    if (enterable(b, self + 1)) {
        enter_thread(b, self, self + 1);
        __builtin_unreachable();
    }
#endif
    // The block's last thread goes back to the worker's stack unsearched.
    const unsigned next = b.exited == b.n ? kScheduler : pick_next_or_poll(b, self, false);
    if (next == kScheduler && !b.native_done) fail_stalled_block(b, false);
    switch_to(b, self, next, true);
    __builtin_unreachable();
}

void fiber_main(unsigned self)
{
    Block& b = *g_block;
#ifdef DAZIDUZA2_FIBER_ASAN
    const void* old_bottom = nullptr;
    std::size_t old_size = 0;
    __sanitizer_finish_switch_fiber(nullptr, &old_bottom, &old_size);
    // The first fiber learns the worker's stack from the switch that left it.
    if (b.native_bottom == nullptr) {
        b.native_bottom = old_bottom;
        b.native_size = old_size;
    }
#endif
#ifdef DAZIDUZA2_FIBER_TSAN
    race_thread_starts();
#endif
    try {
        b.task->run_thread();  // threadIdx is the thread's: the switch set it
    } catch (...) {
        fail_launch(cudaErrorLaunchFailure, "a thread threw an exception");
    }
    thread_returned(b, self);
}

// The first barrier of the block: the threads before the calling one have
// returned, the calling one stays on the worker's stack.
Block& start_fibers(bool race_checked = false)
{
    Block& b = g_block_storage;
    b.race_checked = race_checked;
    b.escaped = false;
    const dim3 block = blockDim;
    b.n = block.x * block.y * block.z;
    b.thread_index = &threadIdx;
    b.shape = block;
    b.native = threadIdx.x + block.x * (threadIdx.y + block.y * threadIdx.z);
    b.native_done = false;
    b.current = b.native;
    // The records are kept from block to block (a block of many short
    // threads would otherwise spend more on clearing them than on running):
    // only the fields a thread reads before it writes them are set, and the
    // indices without a division.
    if (b.threads.size() < b.n + 1) b.threads.resize(b.n + 1), b.slots.resize(b.n + 1), b.conditions.resize(b.n + 1);
    uint3 index{0, 0, 0};
    for (unsigned t = 0; t < b.n + 1; ++t) {
        Thread& th = b.threads[t];
        b.slots[t].barrier_wait = kNotAtBarrier;
        th.state = t < b.native || t >= b.n ? State::finished : State::unstarted;
        th.stack = -1;
        th.index = index;
#ifdef DAZIDUZA2_FIBER_ASAN
        th.fake_stack = nullptr;
#endif
        advance_index(index, block);
    }
    b.threads[b.native].state = State::running;
    const unsigned warps = (b.n + 31) / 32;
    if (b.warps.size() < warps) b.warps.resize(warps);
    for (unsigned w = 0; w < warps; ++w) {
        Warp& wp = b.warps[w];
        const unsigned lanes = std::min(32u, b.n - w * 32);
        // An exchange reads only the values of lanes that gave one.
        wp.waiting = 0;
        wp.open = 0;
#ifdef DAZIDUZA2_FIBER_TSAN
        wp.opened = 0;
#endif
        wp.present = lanes == 32 ? 0xffffffffu : (1u << lanes) - 1u;
        const unsigned returned = b.native <= w * 32 ? 0 : b.native - w * 32;  // lanes before the native thread
        wp.exited = returned >= 32 ? 0xffffffffu : (1u << returned) - 1u;
    }
    b.gen = 0;
    b.arrived = 0;
    b.exited = b.native;
    b.polling_outside = 0;
    b.accumulated[0] = b.accumulated[1] = 0;
    b.stacks_taken = 0;
#ifdef DAZIDUZA2_FIBER_TSAN
    race_block_starts(b);
#endif
    b.task = running_task();
    g_block = &b;
    detail::block_has_fibers = true;
    detail::block_done = true;  // the block loop stops after this thread and hands over
    return b;
}

// The block's first __syncthreads, apart, so that the later ones need no
// stack frame; and its first warp exchange likewise.
[[gnu::noinline]] void first_block_sync()
{
    start_fibers();
    detail::block_sync();
}

[[gnu::noinline]] void first_block_arrive(int predicate, int mode)
{
    start_fibers();
    detail::block_arrive(predicate, mode);
}

[[gnu::noinline]] void first_warp_arrive(unsigned mask, std::uint64_t value, std::uint64_t read)
{
    start_fibers();
    detail::warp_arrive(mask, value, read);
}

}  // namespace

// Called by the scheduler when a block ends or escaped with a fault: the
// fibers are dropped and their stacks return to the pool.
void end_block_fibers()
{
    if (g_block == nullptr) return;
    Block& b = *g_block;
#ifdef DAZIDUZA2_FIBER_ASAN
    if (b.escaped_from_fiber) {
        // The jump left the sanitizer's view on the fiber, and frames of
        // the abandoned stacks poisoned: back to this stack, all clean.
        __sanitizer_finish_switch_fiber(nullptr, nullptr, nullptr);
        char here;
        if (b.native_bottom != nullptr && &here - 256 > static_cast<const char*>(b.native_bottom))
            __asan_unpoison_memory_region(b.native_bottom, std::size_t(&here - 256 - static_cast<const char*>(b.native_bottom)));
        for (unsigned t = 0; t < b.n; ++t)
            if (const Thread& th = b.threads[t]; th.stack >= 0 && th.state != State::finished) {
                const Stack& st = b.stacks[std::size_t(th.stack)];
                __asan_unpoison_memory_region(st.bottom(), st.usable());
            }
    }
#endif
    b.escaped_from_fiber = false;
#ifdef DAZIDUZA2_FIBER_TSAN
    race_block_ends(b.escaped);
#endif
    b.escaped = false;
    g_block = nullptr;
    detail::block_has_fibers = false;
}

}  // namespace daziduza2_cpu::internal

namespace daziduza2_cpu::detail {

using internal::Block;
using internal::kScheduler;

bool is_thread_stack(const void* p)
{
    const auto a = reinterpret_cast<std::uintptr_t>(p);
    if (const Block* b = internal::g_block; b != nullptr && b->current != b->native && b->current != kScheduler) {
        const internal::Thread& th = b->threads[b->current];
        if (th.stack >= 0) {
            const internal::Stack& s = b->stacks[std::size_t(th.stack)];
            return a - reinterpret_cast<std::uintptr_t>(s.bottom()) < s.usable();
        }
    }
    thread_local const std::pair<std::uintptr_t, std::size_t> own = internal::host_thread_stack();
    return a - own.first < own.second;
}

void finish_block_fibers()
{
    Block& b = *internal::g_block;
#ifdef DAZIDUZA2_FIBER_TSAN
    internal::race_thread_returns(b);
    internal::race_switch(internal::g_race.host);
#endif
    b.native_done = true;
    b.threads[b.native].state = internal::State::finished;
    ++b.exited;
    b.warps[b.native / 32].exited |= 1u << (b.native % 32);
    internal::release_exited(b, b.native);
    while (b.exited < b.n) {
        const unsigned next = internal::pick_next_or_poll(b, kScheduler, false);
        if (next == kScheduler) break;
        internal::switch_to(b, kScheduler, next, false);
    }
    if (b.exited < b.n) internal::fail_stalled_block(b, false);
    internal::end_block_fibers();
}

namespace {

bool always(const void*, std::uint64_t) { return true; }

// Holds the running thread until `ready` holds, running the block's threads
// after it (and those before, in turn) meanwhile. Whether another ran.
bool hold_until(wait_condition ready, const void* object, std::uint64_t arg, bool block_only)
{
    if (internal::g_block == nullptr) internal::start_fibers();
    Block& b = *internal::g_block;
    const unsigned self = b.current;
    internal::Thread& th = b.threads[self];
    b.conditions[self] = internal::Condition{ready, object, arg};
    th.state = internal::State::polling;
    if (!block_only) ++b.polling_outside;
    // The threads after this one first, then this one again; while one waits
    // for another host thread, until something can run.
    const unsigned next = internal::pick_next_or_poll(b, self, false);
    if (next == kScheduler)
        internal::fail_launch(cudaErrorLaunchFailure, "a wait that can never complete: every thread of the block waits");
    const bool others_ran = next != self;
    if (others_ran) internal::switch_to(b, self, next, false);  // back once it was found ready
    th.state = internal::State::running;
    if (!block_only) --b.polling_outside;
    return others_ran;
}

}  // namespace

void wait_until(wait_condition ready, const void* object, std::uint64_t arg, bool block_only)
{
    if (ready(object, arg)) return;
    if (internal::kernel_escape == nullptr) {
        // Host code: only other host threads can make it hold.
        while (!ready(object, arg)) std::this_thread::yield();
        return;
    }
    hold_until(ready, object, arg, block_only);
    ready(object, arg);  // read again as this thread, so that the condition's acquire is its own
}

bool block_yield()
{
    if (internal::kernel_escape == nullptr) return false;
    return hold_until(always, nullptr, 0, true);
}

void run_block_checking_races()
{
    threadIdx = {0, 0, 0};
    Block& b = internal::start_fibers(true);
    detail::block_done = false;  // set again only by skip_rest_of_block
#ifdef DAZIDUZA2_FIBER_TSAN
    internal::race_switch(internal::race_fiber(b, 0));
    internal::race_thread_starts();
#endif
    try {
        b.task->run_thread();
    } catch (...) {
        internal::fail_launch(cudaErrorLaunchFailure, "a thread threw an exception");
    }
    // Thread 0 did its whole block's work before any other thread started:
    // they are not run, as the launcher's loop would not run them.
    if (detail::block_done && b.stacks_taken == 0) {
        for (unsigned t = 1; t < b.n; ++t) b.threads[t].state = internal::State::finished;
        b.exited = b.n - 1;
    }
    finish_block_fibers();
}

namespace {

[[gnu::always_inline]] inline void arrive_at_barrier(int predicate, int mode)
{
    if (internal::g_block == nullptr) return internal::first_block_arrive(predicate, mode);
    Block& b = *internal::g_block;
    const unsigned self = b.current;
    const std::uint64_t gen = b.gen;
    int& acc = b.accumulated[gen & 1];
    if (b.arrived == 0) acc = mode == barrier_and ? 1 : 0;
    if (mode == barrier_count) acc += predicate;
    else if (mode == barrier_and) acc = acc && predicate;
    else if (mode == barrier_or) acc = acc || predicate;
    ++b.arrived;
    if (internal::barrier_complete(b)) return internal::open_next_barrier(b);
    // Nothing is needed after the switch, so every way ends in a tail call.
    if (internal::next_is_held_at_barrier(b, self, gen)) return internal::switch_to_next_at_barrier(b, self, gen);
    internal::start_next_or_wait(b, self, gen);
}

[[gnu::always_inline]] inline void sync_at_barrier()
{
    if (internal::g_block == nullptr) return internal::first_block_sync();
    Block& b = *internal::g_block;
    const std::uint64_t gen = b.gen;
    if (b.arrived == 0) b.accumulated[gen & 1] = 0;
    if (++b.arrived + b.exited == b.n) return internal::open_next_barrier(b);
    // Nothing is needed after the switch, so both ways end in a tail call.
    const unsigned self = b.current;
    if (internal::next_is_held_at_barrier(b, self, gen)) return internal::switch_to_next_at_barrier(b, self, gen);
    internal::start_next_or_wait(b, self, gen);
}

#ifdef DAZIDUZA2_FIBER_TSAN
// A barrier as race checking sees it: released into at arrival, acquired
// from on leaving.
template <class Step>
void race_checked_barrier(Step step)
{
    if (internal::g_block == nullptr) internal::start_fibers();
    char* const token = &internal::g_race.barrier[internal::g_block->gen & 1];
    __tsan_release(token);
    step();
    __tsan_acquire(token);
}
#endif

}  // namespace

void block_arrive(int predicate, int mode)
{
#ifdef DAZIDUZA2_FIBER_TSAN
    race_checked_barrier([=] { arrive_at_barrier(predicate, mode); });
#else
    arrive_at_barrier(predicate, mode);
#endif
}

// The barrier this thread passed was the one before the open one: the next
// cannot complete without this thread.
int block_result()
{
    const Block& b = *internal::g_block;
    return b.result[(b.gen - 1) & 1];
}

void block_sync()
{
#ifdef DAZIDUZA2_FIBER_TSAN
    race_checked_barrier([] { sync_at_barrier(); });
#else
    sync_at_barrier();
#endif
}

namespace {

// Lane `self` gives its value and read to exchange x and returns once x
// completed.
[[gnu::always_inline]] inline void deposit_and_wait(Block& b, unsigned self, internal::Warp& w, internal::Exchange& x,
                                                    unsigned lane, std::uint64_t value, std::uint64_t read)
{
    w.values[lane] = value;
    w.reads[lane] = read;
    x.arrived |= 1u << lane;
    w.waiting |= 1u << lane;
    if (internal::exchange_complete(w, x)) return internal::complete_exchange(w, x);
    // Nothing is needed after the switch, so every way ends in a tail call.
    if (internal::next_lane_resumes(b, self, w)) return internal::switch_to_next_lane(b, self);
    internal::next_lane_or_wait(b, self);
}

// Lane `self` joins the exchange of `key`, which waits for the lanes of
// `expect`, and returns once it completed.
[[gnu::always_inline]] inline void arrive(Block& b, unsigned self, unsigned key, unsigned expect, std::uint64_t value,
                                          std::uint64_t read)
{
    const unsigned lane = self % 32;
    internal::Warp& w = b.warps[self / 32];
    internal::Exchange& x = internal::exchange_of(w, key);
    if (x.arrived == 0) {
        x.expect = expect;
        x.common_read = read;
    } else if (read != x.common_read) {
        x.common_read = internal::kMixedReads;
    }
#ifdef DAZIDUZA2_FIBER_TSAN
    char* const token = internal::race_exchange_token(self, x);
    __tsan_release(token);
    deposit_and_wait(b, self, w, x, lane, value, read);
    __tsan_acquire(token);
#else
    deposit_and_wait(b, self, w, x, lane, value, read);
#endif
}

}  // namespace

void warp_arrive(unsigned mask, std::uint64_t value, std::uint64_t read)
{
    if (internal::g_block == nullptr) return internal::first_warp_arrive(mask, value, read);
    Block& b = *internal::g_block;
    const unsigned self = b.current;
    mask = (mask | (1u << self % 32)) & b.warps[self / 32].present;
    arrive(b, self, mask, mask, value, read);
}

void coalescing_arrive(std::uint64_t read)
{
    if (internal::g_block == nullptr) internal::start_fibers();
    Block& b = *internal::g_block;
    const unsigned self = b.current;
    arrive(b, self, internal::kCoalescingKey, b.warps[self / 32].present, 0, read);
}

std::uint64_t warp_read()
{
    const Block& b = *internal::g_block;
    return b.warps[b.current / 32].results[b.current % 32];
}

void* dynamic_shared_memory() { return reinterpret_cast<void*>(dynamic_shared_begin); }

}  // namespace daziduza2_cpu::detail
