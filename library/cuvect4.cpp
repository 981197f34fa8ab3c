// The four-component family is header-only; this source carries the common
// constants like every other.
#include <daziduza2/cuvect4.hpp>
