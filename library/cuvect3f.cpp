/*
 * Runs the shared vect3 check on floats; float(2147483647) rounds to 2^31, giving 1.0.
 */
#include <daziduza2/cuvect3f.hpp>

#include "vect_selfcheck.hpp"

#include <cstdlib>

namespace davorav {

void test_cudavectf_logic1()
{
    selfcheck::vect3_logic_selfcheck<float>([] { return float(std::rand()) * 0x1p-31f; });
}

}  // namespace davorav
