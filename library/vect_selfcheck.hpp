// The worked examples printed by the three-component self-checks, written once
// for both precisions.
#pragma once

#include <daziduza2/cuvect3.hpp>
#include <daziduza2/cuvect3f.hpp>

#include <cstdio>

namespace davorav {
namespace selfcheck {

template <class S>
void print_vect3_lines(const vect<S, 3>& a, const vect<S, 3>& b, const vect<S, 3>& c)
{
    for (int k = 0; k < 3; ++k)
        std::printf("a[%d] = %1.3f, b[%d] = %1.3f, c[%d] = %1.3f\n", k, double(a[k]), k, double(b[k]), k, double(c[k]));
}

template <class S>
void print_dots_and_norms(const vect<S, 3>& a, const vect<S, 3>& b, const vect<S, 3>& c)
{
    std::printf("c dot a = %1.3f, c dot b = %1.3f\n", double(detail::dot(c, a)), double(detail::dot(c, b)));
    std::printf("norm(a)=%1.3f, norm(b)=%1.3f, norm(c)=%1.3f\n", double(detail::norm(a)), double(detail::norm(b)),
                double(detail::norm(c)));
}

// `draw` gives one random matrix element; `inverse` and `mult` are the
// precision's array routines.
template <class S, class Draw>
void vect3_logic_selfcheck(Draw draw)
{
    using V = vect<S, 3>;
    std::printf("3 dim vector and matrix functional tests on host side\n");
    V a, b, c;
    S ma[9], mb[9], mc[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // One draw goes into both matrices, so mb starts as a copy of ma and can be inverted
            // in place. Element (i, j) sits at i + 3 * j, so (1, 2) is at index 7.
            const S x = draw();
            ma[i + 3 * j] = x;
            mb[i + 3 * j] = x;
        }
    detail::mat3_inverse(mb);
    // With mb now the inverse, mc prints as the identity up to rounding, unless the random matrix
    // is singular or close to it.
    detail::mat3_mult(ma, mb, mc);
    const S* mats[3] = {ma, mb, mc};
    const char* formats[3] = {"ma[%d,%d] = %1.3f\n", "mb[%d,%d] = %1.3f\n", "mc[%d,%d] = %1.3f\n"};
    for (int n = 0; n < 3; ++n)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) std::printf(formats[n], i, j, double(mats[n][i + 3 * j]));

    a = V(1, 1, 1);
    b = detail::mat3_mult(ma, a);
    // Applying ma and then its inverse brings b back to a, so each printed pair agrees up to
    // rounding.
    b = detail::mat3_mult(mb, b);
    for (int k = 0; k < 3; ++k) std::printf("a[%d] = %1.3f, b[%d] = %1.3f\n", k, double(a[k]), k, double(b[k]));

    a = V(1, 0, 1);
    b = V(0, 1, -1);
    c = a + b;
    print_vect3_lines(a, b, c);
    // The sum (1, 1, 0) becomes (0.5, 0.5, 0); S(2) keeps the divisor in the element type.
    c = c / S(2);
    print_vect3_lines(a, b, c);
    // The cross product is (-1, 1, 1), perpendicular to both inputs: both dots print zero, and the
    // norms 1.414, 1.414 and 1.732.
    c = detail::cross(a, b);
    print_vect3_lines(a, b, c);
    print_dots_and_norms(a, b, c);
    // Normalizing comes after the raw norms are printed, since it overwrites the vectors; the
    // second report then shows unit norms and dots still zero up to rounding.
    a = detail::normalize(a);
    b = detail::normalize(b);
    c = detail::normalize(c);
    print_vect3_lines(a, b, c);
    print_dots_and_norms(a, b, c);
}

}  // namespace selfcheck
}  // namespace davorav
