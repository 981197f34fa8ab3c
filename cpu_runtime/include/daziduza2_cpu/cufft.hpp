// cuFFT on the cpu backend: plans of one, two and three dimensions (batched,
// with cuFFT's basic and advanced data layouts), complex-to-complex,
// real-to-complex and complex-to-real transforms of single and double
// precision, executed on the plan's stream. Included by the stand-in's
// <cufft.h>.
//
// The transforms are cuFFT's: unnormalised, the forward one with
// exp(-2 pi i j k / n), row-major (the last dimension contiguous), a real
// transform's complex side n / 2 + 1 numbers along the last dimension. An
// in-place real transform of the basic layout pads each real row to
// 2 (n / 2 + 1) numbers, as cuFFT asks. A length whose prime factors are at
// most 61 is a mixed-radix Cooley-Tukey transform; any other goes through
// Bluestein's chirp convolution with a power of two. A pass with fewer
// than 64 complex lines of 16,384 or more points splits each line as
// n1 x n2 (the four-step transform), so that its work spreads over many
// blocks. Twiddles are computed in double. A GPU's cuFFT picks its own kernels, so its last bits differ;
// the errors are those of an FFT (a few ulps times log n). A complex-to-real
// transform ignores the imaginary parts a Hermitian input cannot have (of
// the first number and, for even n, the middle one) and never overwrites
// its input. Work areas are the stand-in's own: cufftSetWorkArea and
// cufftSetAutoAllocation are taken and change nothing, and the work sizes
// are 0.
#pragma once

#include <daziduza2_cpu/cu_complex.hpp>
#include <daziduza2_cpu/cuda_api.hpp>
#include <daziduza2_cpu/library_types.hpp>

#include <cstddef>

#define CUFFT_VER_MAJOR 12
#define CUFFT_VER_MINOR 0
#define CUFFT_VER_PATCH 0
#define CUFFT_VERSION (CUFFT_VER_MAJOR * 1000 + CUFFT_VER_MINOR * 100 + CUFFT_VER_PATCH)

#define CUFFT_FORWARD -1
#define CUFFT_INVERSE 1

typedef enum cufftResult_t {
    CUFFT_SUCCESS = 0,
    CUFFT_INVALID_PLAN = 1,
    CUFFT_ALLOC_FAILED = 2,
    CUFFT_INVALID_TYPE = 3,
    CUFFT_INVALID_VALUE = 4,
    CUFFT_INTERNAL_ERROR = 5,
    CUFFT_EXEC_FAILED = 6,
    CUFFT_SETUP_FAILED = 7,
    CUFFT_INVALID_SIZE = 8,
    CUFFT_UNALIGNED_DATA = 9,
    CUFFT_INVALID_DEVICE = 11,
    CUFFT_NO_WORKSPACE = 13,
    CUFFT_NOT_IMPLEMENTED = 14,
    CUFFT_NOT_SUPPORTED = 16,
    CUFFT_MISSING_DEPENDENCY = 17,
    CUFFT_NVRTC_FAILURE = 18,
    CUFFT_NVJITLINK_FAILURE = 19,
    CUFFT_NVSHMEM_FAILURE = 20
} cufftResult;

typedef enum cufftType_t {
    CUFFT_R2C = 0x2a,
    CUFFT_C2R = 0x2c,
    CUFFT_C2C = 0x29,
    CUFFT_D2Z = 0x6a,
    CUFFT_Z2D = 0x6c,
    CUFFT_Z2Z = 0x69
} cufftType;

typedef int cufftHandle;
typedef float cufftReal;
typedef double cufftDoubleReal;
typedef cuComplex cufftComplex;
typedef cuDoubleComplex cufftDoubleComplex;

extern "C" {

cufftResult cufftCreate(cufftHandle* handle);
cufftResult cufftDestroy(cufftHandle plan);
cufftResult cufftPlan1d(cufftHandle* plan, int nx, cufftType type, int batch);
cufftResult cufftPlan2d(cufftHandle* plan, int nx, int ny, cufftType type);
cufftResult cufftPlan3d(cufftHandle* plan, int nx, int ny, int nz, cufftType type);
cufftResult cufftPlanMany(cufftHandle* plan, int rank, int* n, int* inembed, int istride, int idist, int* onembed, int ostride, int odist,
                          cufftType type, int batch);
cufftResult cufftMakePlan1d(cufftHandle plan, int nx, cufftType type, int batch, std::size_t* workSize);
cufftResult cufftMakePlan2d(cufftHandle plan, int nx, int ny, cufftType type, std::size_t* workSize);
cufftResult cufftMakePlan3d(cufftHandle plan, int nx, int ny, int nz, cufftType type, std::size_t* workSize);
cufftResult cufftMakePlanMany(cufftHandle plan, int rank, int* n, int* inembed, int istride, int idist, int* onembed, int ostride, int odist,
                              cufftType type, int batch, std::size_t* workSize);
cufftResult cufftEstimate1d(int nx, cufftType type, int batch, std::size_t* workSize);
cufftResult cufftEstimate2d(int nx, int ny, cufftType type, std::size_t* workSize);
cufftResult cufftEstimate3d(int nx, int ny, int nz, cufftType type, std::size_t* workSize);
cufftResult cufftEstimateMany(int rank, int* n, int* inembed, int istride, int idist, int* onembed, int ostride, int odist, cufftType type, int batch,
                              std::size_t* workSize);
cufftResult cufftGetSize1d(cufftHandle handle, int nx, cufftType type, int batch, std::size_t* workSize);
cufftResult cufftGetSize2d(cufftHandle handle, int nx, int ny, cufftType type, std::size_t* workSize);
cufftResult cufftGetSize3d(cufftHandle handle, int nx, int ny, int nz, cufftType type, std::size_t* workSize);
cufftResult cufftGetSizeMany(cufftHandle handle, int rank, int* n, int* inembed, int istride, int idist, int* onembed, int ostride, int odist,
                             cufftType type, int batch, std::size_t* workSize);
// 64-bit sizes that fit in an int; larger ones are CUFFT_NOT_SUPPORTED here.
cufftResult cufftMakePlanMany64(cufftHandle plan, int rank, long long int* n, long long int* inembed, long long int istride, long long int idist,
                                long long int* onembed, long long int ostride, long long int odist, cufftType type, long long int batch,
                                std::size_t* workSize);
cufftResult cufftGetSizeMany64(cufftHandle plan, int rank, long long int* n, long long int* inembed, long long int istride, long long int idist,
                               long long int* onembed, long long int ostride, long long int odist, cufftType type, long long int batch,
                               std::size_t* workSize);
cufftResult cufftGetSize(cufftHandle handle, std::size_t* workSize);
cufftResult cufftSetAutoAllocation(cufftHandle plan, int autoAllocate);
cufftResult cufftSetWorkArea(cufftHandle plan, void* workArea);
cufftResult cufftSetStream(cufftHandle plan, cudaStream_t stream);
cufftResult cufftGetVersion(int* version);
cufftResult cufftGetProperty(libraryPropertyType type, int* value);

cufftResult cufftExecC2C(cufftHandle plan, cufftComplex* idata, cufftComplex* odata, int direction);
cufftResult cufftExecR2C(cufftHandle plan, cufftReal* idata, cufftComplex* odata);
cufftResult cufftExecC2R(cufftHandle plan, cufftComplex* idata, cufftReal* odata);
cufftResult cufftExecZ2Z(cufftHandle plan, cufftDoubleComplex* idata, cufftDoubleComplex* odata, int direction);
cufftResult cufftExecD2Z(cufftHandle plan, cufftDoubleReal* idata, cufftDoubleComplex* odata);
cufftResult cufftExecZ2D(cufftHandle plan, cufftDoubleComplex* idata, cufftDoubleReal* odata);

}  // extern "C"
