#include <daziduza2/cuvect2.hpp>

namespace davorav {

// The two-component families have no worked examples to print.
void test_cuvect2_1() {}

}  // namespace davorav
