// Host values for the library programs' checks: a reproducible stream of
// uniform numbers in [-1, 1), random real or complex values and vectors of
// them, and the conjugate of either.
#ifndef CUDA_SOURCES_HOST_VALUES_H
#define CUDA_SOURCES_HOST_VALUES_H

#include <complex>
#include <cstddef>
#include <type_traits>
#include <vector>

// Each program sets its own seed at the start of main.
static unsigned random_seed = 1;

static double uniform()
{
    random_seed = random_seed * 1664525u + 1013904223u;
    return double(random_seed >> 8) / double(1 << 24) * 2 - 1;
}

template <class H>
static H random_value()
{
    if constexpr (std::is_floating_point_v<H>)
        return H(uniform());
    else {
        const auto r = typename H::value_type(uniform());
        return H(r, typename H::value_type(uniform()));
    }
}

template <class H>
static std::vector<H> random_values(std::size_t n)
{
    std::vector<H> v(n);
    for (H& x : v) x = random_value<H>();
    return v;
}

template <class H>
static H conj_of(const H& x)
{
    if constexpr (std::is_floating_point_v<H>)
        return x;
    else
        return std::conj(x);
}

#endif
