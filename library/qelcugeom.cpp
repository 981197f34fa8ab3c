// Holds no functions of its own: only what the common header gives every source.
#include <daziduza2/qelcugeom.hpp>
