/*
 * Runs the shared complex self-check in double precision, supplying dtocomp and the size message
 * formats.
 */
#include <daziduza2/revov_comp128.hpp>

#include "complex_selfcheck.hpp"

namespace davorav {
namespace cmp {

void test_cucomp128_1() { selfcheck::complex_selfcheck<double>("sizeof double=%ld\n", "sizeof cucomp128=%ld\n", dtocomp); }

}  // namespace cmp
}  // namespace davorav
