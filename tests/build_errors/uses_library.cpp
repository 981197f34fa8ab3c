/*
 * Uses a library constant, returning pi truncated to int as exit status.
 */
#include <daziduza2/daziduza2.hpp>
int main() { return int(davorav::pi); }
