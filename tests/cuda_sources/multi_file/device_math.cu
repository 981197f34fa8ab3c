// Device code that several .cu files include.
#pragma once

__host__ __device__ inline float axpy(float a, float x, float y) { return a * x + y; }
