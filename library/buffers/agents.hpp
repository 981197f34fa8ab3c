// The per-thread work of the buffer drivers: each state is one thread's part
// of a grid-stride loop (init with its global index, step per element, finish),
// run by davorav::grid_stride.
#pragma once

#include <daziduza2/launch.hpp>
#include <daziduza2/revov_random.hpp>

namespace davorav {
namespace detail {

// The agents keep their per-thread variables in `local` (the split form of
// grid_stride), so the cpu backend steps a row of threads as one loop.
template <class T>
struct setall_state {
    T* buff;
    T value;
    struct local {};
    DAZIDUZA2_DEVICE void init(local&, int) const {}
    DAZIDUZA2_DEVICE T* output() const { return buff; }
    DAZIDUZA2_DEVICE T produce(local&, int) const { return value; }
    DAZIDUZA2_DEVICE T fill_value() const { return value; }
    DAZIDUZA2_DEVICE void finish(local&, int) const {}
};

template <class T>
struct sum_state {
    const T* buff;
    T* slots;
    struct local {
        T acc;
    };
    DAZIDUZA2_DEVICE void init(local& l, int) const { l.acc = 0; }
    DAZIDUZA2_DEVICE void step(local& l, int i) const { l.acc = l.acc + buff[i]; }
    DAZIDUZA2_DEVICE void finish(local& l, int gid) const { slots[gid] = l.acc; }
};

// The thread's first element starts both bounds; after it, a greater
// (smaller) element replaces the maximum (minimum), so a NaN never does.
// Stepping the first element again changes nothing, so the loop needs no flag.
template <class T>
struct minmax_state {
    const T* buff;
    T* maxima;
    T* minima;
    int n;
    struct local {
        T mx, mn;
    };
    DAZIDUZA2_DEVICE void init(local& l, int gid) const
    {
        if (gid < n) l.mx = l.mn = buff[gid];
    }
    DAZIDUZA2_DEVICE void step(local& l, int i) const
    {
        const T x = buff[i];
        l.mx = x > l.mx ? x : l.mx;
        l.mn = x < l.mn ? x : l.mn;
    }
    DAZIDUZA2_DEVICE void finish(local& l, int gid) const
    {
        if (gid >= n) return;
        maxima[gid] = l.mx;
        minima[gid] = l.mn;
    }
};

// Each thread draws from its own seed of the table.
struct dpr32_uniform_state {
    float* buff;
    const int* seeds;
    struct local {
        int seed;
    };
    DAZIDUZA2_DEVICE void init(local& l, int gid) const { l.seed = seeds[gid]; }
    DAZIDUZA2_DEVICE float* output() const { return buff; }
    DAZIDUZA2_DEVICE float produce(local& l, int) const { return dpr32_randf(&l.seed); }
    DAZIDUZA2_DEVICE void finish(local&, int) const {}
};

// The normal draws call the C library's logarithm and cosine, which no loop
// vectorises; the classic form (the state is the thread's own copy) runs them
// faster on the cpu backend.
struct normal_random_state {
    float* buff;
    const int* seeds;
    int seed;
    DAZIDUZA2_DEVICE void init(int gid) { seed = seeds[gid]; }
    DAZIDUZA2_DEVICE void step(int i) { buff[i] = dpr32_randnf(&seed); }
    DAZIDUZA2_DEVICE void finish(int) {}
};

// The 64-bit generator's draws keep each thread's state one step ahead, as
// 32 bits: after the seed's own (general) step in init every state lies in
// [0, 2^32 - 1), where the 32-bit step applies and a loop of threads
// vectorises eight lanes wide. The draws are dpr64_randf's: float(state)
// times 2^-32 of the stepped state.
struct dpr64_uniform_state {
    float* buff;
    const long* seeds;
    struct local {
        unsigned next;  // the state this thread's next element draws
    };
    DAZIDUZA2_DEVICE void init(local& l, int gid) const
    {
        long s = seeds[gid];
        dpr64_nextseed(&s);
        l.next = unsigned(s);
    }
    DAZIDUZA2_DEVICE float* output() const { return buff; }
    DAZIDUZA2_DEVICE float produce(local& l, int) const
    {
        const float draw = float(l.next) * 0x1p-32f;
        l.next = dpr64_next_state(l.next);
        return draw;
    }
    DAZIDUZA2_DEVICE void finish(local&, int) const {}
};

}  // namespace detail
}  // namespace davorav
