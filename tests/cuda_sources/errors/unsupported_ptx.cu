// Inline PTX the cpu backend cannot run stops the build at its line, and so
// does an operand whose type its constraint does not take; a statement in a
// branch the preprocessor drops costs nothing.
__global__ void kernel(float* out, int n)
{
    float x = 0.0f;
    asm volatile("suld.b.2d.b32.trap {%0}, [%1, {%0, %0}];" : "+r"(n) : "l"(out));  // line 7
    asm("add.s32 %0, %1, %2;" : "=r"(n) : "r"(n));  // line 8: %2 does not exist
    asm("add.f32 %0, %0, %1;" : "+f"(x) : "f"(n));  // line 9: an int for "f"
#if defined(__CUDA_ARCH__)
    asm("wgmma.fence.sync.aligned;");
#endif
    out[0] = x;
}

int main() { return 0; }
