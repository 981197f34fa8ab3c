// A container of an element type the library is not compiled for.
#include <daziduza2/cuvect3.hpp>
#include <daziduza2/qelcuarray.hpp>
int main()
{
    davorav::cuarray<davorav::cuvect3> points;
    return points.length;
}
