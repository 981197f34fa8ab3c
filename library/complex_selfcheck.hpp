// The worked examples printed by the complex self-checks, written once for
// both families.
#pragma once

#include <daziduza2/revov_comp128.hpp>
#include <daziduza2/revov_comp64.hpp>

#include <complex>
#include <cstdio>

namespace davorav {
namespace selfcheck {

using cmp::cucomp;

// `format` must hold two floating-point conversions, for z[0] and then z[1].
template <class S>
void print_parts(const char* format, const cucomp<S>& z)
{
    std::printf(format, double(z[0]), double(z[1]));
}

// Both labels are printf formats that take one long each, a size in bits; `build` makes a number
// from its two parts.
template <class S>
void complex_selfcheck(const char* component_label, const char* type_label, cucomp<S> (*build)(S, S))
{
    std::printf(component_label, long(8 * sizeof(S)));
    std::printf("sizeof double=%ld\n", long(8 * sizeof(double)));
    std::printf("sizeof complex=%ld\n", long(8 * sizeof(std::complex<S>)));
    std::printf(type_label, long(8 * sizeof(cucomp<S>)));
    cucomp<S> a, b, c;
    a = build(1, 1);
    b = build(1, -1);
    print_parts("a=%1.4f + %1.4fi\n", a);
    print_parts("b=%1.4f + %1.4fi\n", b);
    c = a + b;
    print_parts("c=a+b: c=%1.4f + %1.4fi\n", c);
    c = a - b;
    print_parts("c=a-b: c=%1.4f + %1.4fi\n", c);
    // (1 + i)(1 - i) = 1 - i + i + 1, so the result is 2 + 0i.
    c = a * b;
    print_parts("c=a*b: c=%1.4f + %1.4fi\n", c);
    // Multiplying through by b's conjugate gives (1 + i)^2 / 2 = 2i / 2, which is 0 + 1i.
    c = a / b;
    print_parts("c=a/b: c=%1.4f + %1.4fi\n", c);
    std::printf("abs(a)=%1.4f\n", double(abs(cucomp<S>(a))));
    // The angle of 1 + 1i is pi/4, so this prints 0.2500.
    std::printf("arg(a)=%1.4f pi\n", double(arg(cucomp<S>(a))) / davorav::pi);
}

}  // namespace selfcheck
}  // namespace davorav
