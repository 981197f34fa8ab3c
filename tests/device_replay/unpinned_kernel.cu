// The complex product as it was before its rounding was pinned: the audit
// must find the multiply-add that ptxas fuses on its own.
extern "C" __global__ void unpinned_product128(const double* in, double* out)
{
    out[0] = in[0] * in[2] - in[1] * in[3];
    out[1] = fma(in[1], in[2], in[3] * in[0]);
}
