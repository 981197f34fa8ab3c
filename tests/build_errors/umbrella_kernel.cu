// A kernel that includes the umbrella header: nvcc must compile it without a warning.
#include <daziduza2/daziduza2.hpp>
__global__ void k(davorav::cuvect3* v, davorav::cmp::cucomp128* c, float* h)
{
    v[0] = davorav::cuvect3_cross(v[0], v[1]);
    davorav::cumat4 m;
    m = m.inverse();
    v[2].x = m.det() + davorav::cumat3().inverse().det();
    c[0] = c[0] * c[1] / c[2];
    h[0] = davorav::fhash3d_su(h[0], h[1], h[2]);
}
