#include <daziduza2/cuvect2f.hpp>

namespace davorav {

// The two-component families have no worked examples to print.
void test_cuvect2f_1() {}

}  // namespace davorav
