// A launch without an argument list cannot be rewritten.
__global__ void step() {}

int main()
{
    step<<<1, 1>>>;  // line 6
    return 0;
}
