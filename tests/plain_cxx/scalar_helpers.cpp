// Only <daziduza2/qelcumath.hpp>, in a plain C++17 file: no runtime, no backend.
#include <daziduza2/qelcumath.hpp>

int main()
{
    const bool ok = davorav::mod(-7, 3) == 2 && davorav::truediv(-7, 2) == -4 && davorav::arg(0.0, 1.0) > 1.5707963 && davorav::arg(0.0, 1.0) < 1.5707964 &&
                    davorav::max(1.0, davorav::nan) == 1.0;
    return ok ? 0 : 1;
}
