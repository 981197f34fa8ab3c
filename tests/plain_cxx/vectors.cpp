// Only <daziduza2/cuvect3.hpp>, in a plain C++17 file: no runtime, no backend.
#include <daziduza2/cuvect3.hpp>

int main()
{
    const davorav::cuvect3 x(1, 0, 0), y(0, 1, 0);
    const davorav::cuvect3 z = davorav::cuvect3_cross(x, y);
    const bool ok = z.z == 1 && davorav::cuvect3_dot(x, y) == 0 && davorav::cuvect3_norm(x + y) * davorav::cuvect3_norm(x + y) > 1.99;
    return ok ? 0 : 1;
}
