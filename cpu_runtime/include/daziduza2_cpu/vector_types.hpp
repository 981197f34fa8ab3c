// CUDA's built-in vector types and their make_ functions, with CUDA's sizes
// and alignments (int2 and float2 on 8 bytes, int4, float4 and double2 on 16,
// the three-element types unpadded). Included by cuda_api.hpp.
#pragma once

// Global structs, as CUDA's: operators a program declares for them in the
// global namespace are found from any namespace.
#define DAZIDUZA2_CPU_VECTOR1(name, make_name, T, A) \
    struct alignas(A) name {                        \
        T x;                                        \
    };                                              \
    inline constexpr name make_name(T x) { return name{x}; }
// The alignment A is stated because two members alone would give the struct only the alignment of
// T: int2 would sit on 4 bytes, not 8. A may raise the natural alignment but not lower it, as
// alignas below that of T does not compile. The struct stays an aggregate, so a
// default-initialised local holds indeterminate values. The make_ function's parameters are
// already T, so conversion happens at the call and the braces see no narrowing: make_uchar2(300,
// 0) gives x = 44.
#define DAZIDUZA2_CPU_VECTOR2(name, make_name, T, A) \
    struct alignas(A) name {                        \
        T x, y;                                     \
    };                                              \
    inline constexpr name make_name(T x, T y) { return name{x, y}; }
// A must equal the alignment of T here, since a struct's size is rounded up to a multiple of its
// alignment. float3 with A = 4 takes 3 * 4 = 12 bytes; with A = 16 it would grow to 16 and change
// the stride of arrays.
#define DAZIDUZA2_CPU_VECTOR3(name, make_name, T, A) \
    struct alignas(A) name {                        \
        T x, y, z;                                  \
    };                                              \
    inline constexpr name make_name(T x, T y, T z) { return name{x, y, z}; }
// A need not equal the whole size: float4 has 16 bytes on 16, but double4 has 32 bytes on 16.
#define DAZIDUZA2_CPU_VECTOR4(name, make_name, T, A) \
    struct alignas(A) name {                        \
        T x, y, z, w;                               \
    };                                              \
    inline constexpr name make_name(T x, T y, T z, T w) { return name{x, y, z, w}; }
// DAZIDUZA2_CPU_VECTOR_TYPE(name, make_name, element, count, alignment)
#define DAZIDUZA2_CPU_VECTOR_TYPE(name, make_name, T, N, A) DAZIDUZA2_CPU_VECTOR##N(name, make_name, T, A)

// The count is pasted onto the macro's name, so it must be a literal 1 to 4: this row expands
// DAZIDUZA2_CPU_VECTOR1. The element is spelled signed char because the signedness of plain char
// depends on the platform. Rows for long rely on an 8-byte long; with 4 bytes, long3 would be
// padded from 12 to 16. New rows belong before the #undef lines.
DAZIDUZA2_CPU_VECTOR_TYPE(char1, make_char1, signed char, 1, 1)
DAZIDUZA2_CPU_VECTOR_TYPE(char2, make_char2, signed char, 2, 2)
DAZIDUZA2_CPU_VECTOR_TYPE(char3, make_char3, signed char, 3, 1)
DAZIDUZA2_CPU_VECTOR_TYPE(char4, make_char4, signed char, 4, 4)
DAZIDUZA2_CPU_VECTOR_TYPE(uchar1, make_uchar1, unsigned char, 1, 1)
DAZIDUZA2_CPU_VECTOR_TYPE(uchar2, make_uchar2, unsigned char, 2, 2)
DAZIDUZA2_CPU_VECTOR_TYPE(uchar3, make_uchar3, unsigned char, 3, 1)
DAZIDUZA2_CPU_VECTOR_TYPE(uchar4, make_uchar4, unsigned char, 4, 4)
DAZIDUZA2_CPU_VECTOR_TYPE(short1, make_short1, short, 1, 2)
DAZIDUZA2_CPU_VECTOR_TYPE(short2, make_short2, short, 2, 4)
DAZIDUZA2_CPU_VECTOR_TYPE(short3, make_short3, short, 3, 2)
DAZIDUZA2_CPU_VECTOR_TYPE(short4, make_short4, short, 4, 8)
DAZIDUZA2_CPU_VECTOR_TYPE(ushort1, make_ushort1, unsigned short, 1, 2)
DAZIDUZA2_CPU_VECTOR_TYPE(ushort2, make_ushort2, unsigned short, 2, 4)
DAZIDUZA2_CPU_VECTOR_TYPE(ushort3, make_ushort3, unsigned short, 3, 2)
DAZIDUZA2_CPU_VECTOR_TYPE(ushort4, make_ushort4, unsigned short, 4, 8)
DAZIDUZA2_CPU_VECTOR_TYPE(int1, make_int1, int, 1, 4)
DAZIDUZA2_CPU_VECTOR_TYPE(int2, make_int2, int, 2, 8)
DAZIDUZA2_CPU_VECTOR_TYPE(int3, make_int3, int, 3, 4)
DAZIDUZA2_CPU_VECTOR_TYPE(int4, make_int4, int, 4, 16)
DAZIDUZA2_CPU_VECTOR_TYPE(uint1, make_uint1, unsigned int, 1, 4)
DAZIDUZA2_CPU_VECTOR_TYPE(uint2, make_uint2, unsigned int, 2, 8)
DAZIDUZA2_CPU_VECTOR_TYPE(uint3, make_uint3, unsigned int, 3, 4)
DAZIDUZA2_CPU_VECTOR_TYPE(uint4, make_uint4, unsigned int, 4, 16)
DAZIDUZA2_CPU_VECTOR_TYPE(long1, make_long1, long, 1, 8)
DAZIDUZA2_CPU_VECTOR_TYPE(long2, make_long2, long, 2, 16)
DAZIDUZA2_CPU_VECTOR_TYPE(long3, make_long3, long, 3, 8)
DAZIDUZA2_CPU_VECTOR_TYPE(long4, make_long4, long, 4, 16)
DAZIDUZA2_CPU_VECTOR_TYPE(ulong1, make_ulong1, unsigned long, 1, 8)
DAZIDUZA2_CPU_VECTOR_TYPE(ulong2, make_ulong2, unsigned long, 2, 16)
DAZIDUZA2_CPU_VECTOR_TYPE(ulong3, make_ulong3, unsigned long, 3, 8)
DAZIDUZA2_CPU_VECTOR_TYPE(ulong4, make_ulong4, unsigned long, 4, 16)
DAZIDUZA2_CPU_VECTOR_TYPE(longlong1, make_longlong1, long long, 1, 8)
DAZIDUZA2_CPU_VECTOR_TYPE(longlong2, make_longlong2, long long, 2, 16)
DAZIDUZA2_CPU_VECTOR_TYPE(longlong3, make_longlong3, long long, 3, 8)
DAZIDUZA2_CPU_VECTOR_TYPE(longlong4, make_longlong4, long long, 4, 16)
DAZIDUZA2_CPU_VECTOR_TYPE(ulonglong1, make_ulonglong1, unsigned long long, 1, 8)
DAZIDUZA2_CPU_VECTOR_TYPE(ulonglong2, make_ulonglong2, unsigned long long, 2, 16)
DAZIDUZA2_CPU_VECTOR_TYPE(ulonglong3, make_ulonglong3, unsigned long long, 3, 8)
DAZIDUZA2_CPU_VECTOR_TYPE(ulonglong4, make_ulonglong4, unsigned long long, 4, 16)
DAZIDUZA2_CPU_VECTOR_TYPE(float1, make_float1, float, 1, 4)
DAZIDUZA2_CPU_VECTOR_TYPE(float2, make_float2, float, 2, 8)
DAZIDUZA2_CPU_VECTOR_TYPE(float3, make_float3, float, 3, 4)
DAZIDUZA2_CPU_VECTOR_TYPE(float4, make_float4, float, 4, 16)
DAZIDUZA2_CPU_VECTOR_TYPE(double1, make_double1, double, 1, 8)
DAZIDUZA2_CPU_VECTOR_TYPE(double2, make_double2, double, 2, 16)
DAZIDUZA2_CPU_VECTOR_TYPE(double3, make_double3, double, 3, 8)
DAZIDUZA2_CPU_VECTOR_TYPE(double4, make_double4, double, 4, 16)

#undef DAZIDUZA2_CPU_VECTOR_TYPE
#undef DAZIDUZA2_CPU_VECTOR4
#undef DAZIDUZA2_CPU_VECTOR3
#undef DAZIDUZA2_CPU_VECTOR2
#undef DAZIDUZA2_CPU_VECTOR1

static_assert(sizeof(float3) == 12 && alignof(float3) == 4, "float3 is three unpadded floats");
// Four floats alone would be aligned to 4. Code may be generated on the assumption of 16, so a
// float4 pointer into a plain float buffer needs a 16-byte boundary.
static_assert(sizeof(float4) == 16 && alignof(float4) == 16, "float4 is aligned as CUDA's");
// Size equals alignment, so array elements follow each other without padding.
static_assert(sizeof(double2) == 16 && alignof(double2) == 16, "double2 is aligned as CUDA's");
// In these three, the alignment is the whole size: 2 * 4, 4 * 2 and 4 * 1 bytes.
static_assert(alignof(int2) == 8 && alignof(short4) == 8 && alignof(char4) == 4, "vector alignments are CUDA's");
