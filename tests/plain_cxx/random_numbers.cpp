// Only <daziduza2/revov_random.hpp>, in a plain C++17 file: no runtime, no backend.
#include <daziduza2/revov_random.hpp>

#include <cmath>

int main()
{
    int seed = 133;
    const float u = davorav::dpr32_randf(&seed);
    const float h = davorav::fhash1d_su(0.0f);
    return u >= 0 && u <= 1 && seed != 133 && std::fabs(h - 0.6432f) < 5e-5f ? 0 : 1;
}
