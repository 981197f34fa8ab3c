/*
 * Runs the same shared self-check in single precision, with dtocomp64 in place of dtocomp.
 */
#include <daziduza2/revov_comp64.hpp>

#include "complex_selfcheck.hpp"

namespace davorav {
namespace cmp {

void test_cucomp64_1() { selfcheck::complex_selfcheck<float>("sizeof float=%ld\n", "sizeof cucomp64=%ld\n", dtocomp64); }

}  // namespace cmp
}  // namespace davorav
