// Only <daziduza2/revov_comp128.hpp>, in a plain C++17 file: no runtime, no backend.
#include <daziduza2/revov_comp128.hpp>

int main()
{
    const davorav::cmp::cucomp128 i = davorav::cmp::dtocomp(0, 1);
    const davorav::cmp::cucomp128 m = i * i;
    return m.re == -1 && m.im == 0 && (i / i).re == 1 ? 0 : 1;
}
