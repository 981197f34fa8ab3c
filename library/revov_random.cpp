/*
 * Instantiates the fhash formulas with separate_rounding for the host, and prints ten-draw samples
 * of the dpr32 and dpr64 generators. Each sample restarts from 133, so neither depends on the one
 * before it.
 */
#include <daziduza2/revov_random.hpp>

#include <cstdio>

namespace davorav {
namespace detail {

float fhash1d_su_host(float x) { return fhash1d_formula<separate_rounding>(x); }

float fhash3d_su_host(float x, float y, float z) { return fhash3d_formula<separate_rounding>(x, y, z); }

float fhash4d_su_host(float x, float y, float z, float w) { return fhash4d_formula<separate_rounding>(x, y, z, w); }

template <class Seed, class Draw>
void print_ten_draws(Seed seed, Draw draw)
{
    for (int k = 0; k < 10; ++k) {
        // The draw gets the seed's address and must finish before the print, which shows the seed
        // as the draw left it.
        const double value = double(draw(&seed));
        std::printf("seed: %lld rand: %1.4f\n", (long long)seed, value);
    }
}

}  // namespace detail

void test_dprg32()
{
    std::printf("Tests for dprg:\n");
    std::printf("dpr32_randf test\n");
    detail::print_ten_draws(133, dpr32_randf);
    std::printf("\n\ndpr32_randnf test\n");
    detail::print_ten_draws(133, dpr32_randnf);
}

void test_dprg64()
{
    std::printf("Tests for dprg:\n");
    std::printf("dpr64_randd test\n");
    // The L suffix makes Seed deduce as long, so the draw receives a long*; a plain 133 gives an
    // int*.
    detail::print_ten_draws(133L, dpr64_randd);
    std::printf("\n\n");
    std::printf("dpr64_randf test\n");
    detail::print_ten_draws(133L, dpr64_randf);
}

}  // namespace davorav
