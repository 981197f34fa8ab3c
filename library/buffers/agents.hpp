// The per-thread work of the buffer drivers: each state is one thread's part
// of a grid-stride loop (init with its global index, step per element, finish),
// run by davorav::grid_stride.
#pragma once

#include <daziduza2/launch.hpp>
#include <daziduza2/revov_random.hpp>

namespace davorav {
namespace detail {

template <class T>
struct setall_state {
    T* buff;
    T value;
    DAZIDUZA2_DEVICE void init(int) {}
    DAZIDUZA2_DEVICE void step(int i) { buff[i] = value; }
    DAZIDUZA2_DEVICE void finish(int) {}
};

template <class T>
struct sum_state {
    const T* buff;
    T* slots;
    T acc;
    DAZIDUZA2_DEVICE void init(int) { acc = 0; }
    DAZIDUZA2_DEVICE void step(int i) { acc = acc + buff[i]; }
    DAZIDUZA2_DEVICE void finish(int gid) { slots[gid] = acc; }
};

template <class T>
struct minmax_state {
    const T* buff;
    T* maxima;
    T* minima;
    T mx, mn;
    bool started;
    DAZIDUZA2_DEVICE void init(int) { started = false; }
    DAZIDUZA2_DEVICE void step(int i)
    {
        const T x = buff[i];
        if (!started) {
            mx = x;
            mn = x;
            started = true;
            return;
        }
        if (x > mx) mx = x;
        if (x < mn) mn = x;
    }
    DAZIDUZA2_DEVICE void finish(int gid)
    {
        if (!started) return;
        maxima[gid] = mx;
        minima[gid] = mn;
    }
};

// Each thread draws from its own seed of the table.
template <class Seed, class Draw>
struct random_state {
    float* buff;
    const Seed* seeds;
    Seed seed;
    DAZIDUZA2_DEVICE void init(int gid) { seed = seeds[gid]; }
    DAZIDUZA2_DEVICE void step(int i) { buff[i] = Draw()(&seed); }
    DAZIDUZA2_DEVICE void finish(int) {}
};

struct draw_dpr32_uniform {
    DAZIDUZA2_DEVICE float operator()(int* s) const { return dpr32_randf(s); }
};
struct draw_dpr32_normal {
    DAZIDUZA2_DEVICE float operator()(int* s) const { return dpr32_randnf(s); }
};
struct draw_dpr64_uniform {
    DAZIDUZA2_DEVICE float operator()(long* s) const { return dpr64_randf(s); }
};

}  // namespace detail
}  // namespace davorav
