// <cooperative_groups.h> on the cpu backend: the thread block group only.
#pragma once
#include <daziduza2_cpu/cuda_api.hpp>

namespace cooperative_groups {

// The block of the calling thread.
class thread_block {
public:
    void sync() const { __syncthreads(); }
    dim3 group_index() const { return blockIdx; }
    dim3 thread_index() const { return threadIdx; }
    dim3 group_dim() const { return blockDim; }
    unsigned long long num_threads() const { return (unsigned long long)blockDim.x * blockDim.y * blockDim.z; }
    unsigned long long size() const { return num_threads(); }
    unsigned long long thread_rank() const
    {
        return ((unsigned long long)threadIdx.z * blockDim.y + threadIdx.y) * blockDim.x + threadIdx.x;
    }
};

inline thread_block this_thread_block() { return thread_block(); }
inline void sync(const thread_block& group) { group.sync(); }

}  // namespace cooperative_groups
