/// @file
/// Host drivers that fill, sum and bound device buffers and fill them with
/// reproducible random numbers, and the n-dimensional array file.
///
/// Every driver blocks until its kernel has finished. A device error is printed
/// once as "revov::<driver> error: <text>" and the driver carries on. A null
/// buffer or a count <= 0 returns the neutral result without any device call.
/// Instances: float and double.
#pragma once

#include <daziduza2/qelcuarray.hpp>

#include <cstdio>

namespace davorav {

/// Writes `value` to buff[0 .. n-1] with nblocks x nthreads threads.
template <class T>
void dbuff_setall(T* buff, int n, T value, int nblocks, int nthreads);

/// Sum in a fixed order: thread j of c = 10 * b threads (b = sqrt(n/10) in float,
/// clamped to 1 .. 512; one thread for n <= 100) adds buff[j], buff[j + c], ...
/// from 0, and the host adds the c partial sums in order from 0.
template <class T>
T dbuff_sum(T* buff, int n);

/// Bounds by strict comparisons over c = 25 * b slots (b = sqrt(n/25) in float,
/// clamped; one slot for n <= 25). A NaN never replaces a value, but a NaN at
/// position j < c poisons slot j, whose elements are then left out; a NaN at
/// position 0 gives NaN for both. Null destinations are skipped; a null buffer
/// or n <= 0 writes 0 to both.
template <class T>
void dbuff_minmax(T* buff, int n, T* pmin, T* pmax);

/// Uniform (dpr32_randf) and normal (dpr32_randnf) fills from the 32-bit
/// generator: thread j of the nblocks x nthreads grid draws from its own seed
/// step(previous + j + 1), derived on the host from *seed (1 if seed is null),
/// and fills elements j, j + threads, ... The caller's seed is left at the last
/// derived seed. A negative thread count throws std::bad_array_new_length.
void dbuff_rand_dpr32(float* buff, int n, int* seed, int nblocks, int nthreads);
/// The normal fill of the same scheme, drawing with dpr32_randnf.
void dbuff_rand_dpr32n(float* buff, int n, int* seed, int nblocks, int nthreads);
/// The same scheme with the 64-bit generator: 64-bit seed steps and draws from
/// dpr64_randf.
void dbuff_rand_dpr64(float* buff, int n, long* seed, int nblocks, int nthreads);

/// Writes one record: int32 ndim, ndim int32 dimensions, then the elements, in
/// the host's (little-endian) byte order without padding. The element count is
/// the product of the dimensions (0 if any is <= 0); a shape of rank 0 (length
/// 0 or less, written as ndim 0) describes one element. Writes nothing and
/// prints a message when fp is null or the count does not match
/// elements->length. Returns 0 when the record was written in full, -1 when fp
/// is null, -2 on a count mismatch or a null argument, -3 on a short write.
template <class T>
int fwrite_ndarray(std::FILE* fp, cuarray<int>* shape, cuarray<T>* elements);

/// Reads the next record written by fwrite_ndarray. Returns 1 and replaces
/// *shape and *elements on success, 0 at a clean end of file, and leaves both
/// outputs untouched on failure: -1 for a null argument, -2 for a truncated
/// record, -3 for a malformed one (negative rank, a count that overflows 64
/// bits or does not fit a cuarray). Never allocates more than the file backs.
template <class T>
int fread_ndarray(std::FILE* fp, cuarray<int>* shape, cuarray<T>* elements);

/// Fills 25,000,000 floats uniformly and then normally, times both, and writes
/// both records to "./test_scripts/test_dbuff_rand_dpr32.bin".
void test_dbuff_rand_dpr32();

}  // namespace davorav
