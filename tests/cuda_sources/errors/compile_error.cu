// Two mistakes, each of which the compiler must report at this file's line.
__global__ void fill(float* data, int n, float value)
{
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n) data[i] = value;
}

int main()
{
    float* data = nullptr;
    fill<<<1, 32>>>(data,  // line 11: the value is missing
                    32);
    return missing_name;  // line 13
}
