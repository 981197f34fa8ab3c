/*
 * Runs the shared vect3 check on doubles; a rand() of 2147483647 gives 1.0.
 */
#include <daziduza2/cuvect3.hpp>

#include "vect_selfcheck.hpp"

#include <cstdlib>

namespace davorav {

void test_cudavect_logic1()
{
    selfcheck::vect3_logic_selfcheck<double>([] { return double(std::rand()) / 2147483647.0; });
}

}  // namespace davorav
