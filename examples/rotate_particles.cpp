// A kernel of your own that uses daziduza2's value types on the device.
//
// Each thread draws a random point, turns it about the z axis twice - once with
// a rotation matrix and once as a complex product - hashes it, and stores the
// results. The host computes the same thing and compares.
#include <daziduza2/daziduza2.hpp>

#include <cmath>
#include <cstdio>
#include <vector>

using namespace davorav;

struct Particle {
    cuvect3 by_matrix;
    cmp::cucomp128 by_complex;
    float hash;
};

__host__ __device__ Particle make_particle(int i, double angle)
{
    int seed = i + 1;
    const cuvect3 p(dpr32_randf(&seed), dpr32_randf(&seed), dpr32_randf(&seed));
    // Read column-major, the rotation about u turns points by -angle.
    double rot[9];
    mat3_rot_from_axisangle(cuvect3(0, 0, 1), angle, rot);
    Particle out;
    out.by_matrix = mat3_mult(rot, p);
    out.by_complex = cmp::dtocomp(p.x, p.y) * cmp::exp(cmp::dtocomp(0, -angle));
    out.hash = fhash3d_su(float(p.x), float(p.y), float(p.z));
    return out;
}

__global__ void rotate_kf(Particle* out, int n, double angle)
{
    const int stride = int(blockDim.x * gridDim.x);
    for (int i = int(blockIdx.x * blockDim.x + threadIdx.x); i < n; i += stride) out[i] = make_particle(i, angle);
}

int main()
{
    if (!cuda_device_found()) {
        std::printf("rotate_particles: skipped\n");
        return 77;
    }
    constexpr int kN = 10000;
    constexpr double kAngle = 0.5;
    Particle* device = nullptr;
    cudaMalloc(&device, kN * sizeof(Particle));
    launch(rotate_kf, dim3(revov_defnblocks), dim3(revov_defnthreads), device, kN, kAngle);
    cudaDeviceSynchronize();
    const cudaError_t error = cudaGetLastError();
    if (error != cudaSuccess) {
        std::printf("rotate_particles: %s\n", cudaGetErrorString(error));
        return 1;
    }
    std::vector<Particle> got(kN);
    cudaMemcpy(got.data(), device, kN * sizeof(Particle), cudaMemcpyDeviceToHost);
    cudaFree(device);

    int bad = 0;
    for (int i = 0; i < kN; ++i) {
        const Particle want = make_particle(i, kAngle);
        const Particle& p = got[i];
        const double err = std::fabs(p.by_matrix.x - want.by_matrix.x) + std::fabs(p.by_matrix.y - want.by_matrix.y) +
                           std::fabs(p.by_matrix.x - p.by_complex.re) + std::fabs(p.by_matrix.y - p.by_complex.im);
        // The hash of a point is sensitive to fused multiply-adds on a GPU, so
        // only its range is compared there.
        if (err > 1e-12 || !(p.hash >= 0.0f && p.hash < 1.0f)) ++bad;
    }
    std::printf("rotate_particles: %d of %d particles agree with the host\n", kN - bad, kN);
    return bad == 0 ? 0 : 1;
}
