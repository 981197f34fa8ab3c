/*
 * Prints one line naming the test program and returns success.
 */
#include <daziduza2/daziduza2.hpp>

#include <cstdio>

int main()
{
    std::printf("DAZIDUZA2: Cuda Library Tests.\n");
    return 0;
}
