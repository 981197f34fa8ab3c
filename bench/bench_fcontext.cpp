// What a fiber switch costs through Boost.Context's fcontext, for comparison
// with the cpu backend's own (bench_block_kernels' Syncthreads on one pool
// thread: a whole barrier per thread, not only its switch). A ring of fibers,
// each counting and handing over to the next through a call that is not
// inlined, as a barrier's step does. Built only where Boost.Context is found;
// the library does not use it.
#include <boost/context/detail/fcontext.hpp>

#include <benchmark/benchmark.h>

#include <sys/mman.h>

#include <vector>

namespace {

namespace bc = boost::context::detail;

constexpr std::size_t kStack = 64 << 10;
constexpr std::size_t kGuard = 4096;

struct Ring {
    int fibers = 0, rounds = 0;
    std::vector<bc::fcontext_t> contexts;  // the fibers', then the benchmark's
    std::vector<char*> stacks;
    int starting = 0;
    volatile long counter = 0;
};
Ring ring;

// Hands over to the next fiber (the benchmark after the last round of the
// last fiber); once resumed, keeps the context of the fiber that resumed it.
[[gnu::noinline]] void yield(int self, bool last)
{
    const int next = last ? ring.fibers : (self + 1) % ring.fibers;
    const bc::transfer_t back = bc::jump_fcontext(ring.contexts[std::size_t(next)], nullptr);
    ring.contexts[std::size_t(self == 0 ? ring.fibers - 1 : self - 1)] = back.fctx;
}

void fiber(bc::transfer_t from)
{
    const int self = ring.starting;
    ring.contexts[std::size_t(self == 0 ? ring.fibers : self - 1)] = from.fctx;
    for (int r = 0; r < ring.rounds; ++r) {
        ring.counter = ring.counter + 1;
        if (r == 0 && self + 1 < ring.fibers) ring.starting = self + 1;  // the next one starts now
        yield(self, r == ring.rounds - 1 && self == ring.fibers - 1);
    }
    for (;;) yield(self, true);  // not resumed
}

void FcontextRing(benchmark::State& state)
{
    ring.fibers = int(state.range(0));
    ring.rounds = 200000 / ring.fibers > 200 ? 200000 / ring.fibers : 200;
    ring.contexts.assign(std::size_t(ring.fibers) + 1, nullptr);
    while (ring.stacks.size() < std::size_t(ring.fibers)) {
        void* p = mmap(nullptr, kStack + kGuard, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            state.SkipWithError("no memory for the stacks");
            return;
        }
        mprotect(p, kGuard, PROT_NONE);
        ring.stacks.push_back(static_cast<char*>(p));
    }
    for (auto _ : state) {
        for (int f = 0; f < ring.fibers; ++f) {
            // Stack tops spread over the cache's sets, as the backend's are.
            char* top = ring.stacks[std::size_t(f)] + kGuard + kStack - std::size_t(f) * 64 * 13 % 4096;
            ring.contexts[std::size_t(f)] = bc::make_fcontext(top, kStack - 4096, &fiber);
        }
        ring.starting = 0;
        bc::jump_fcontext(ring.contexts[0], nullptr);
    }
    state.counters["ns_per_switch"] = benchmark::Counter(
        double(state.iterations()) * ring.fibers * ring.rounds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(FcontextRing)->RangeMultiplier(2)->Range(2, 1024)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
