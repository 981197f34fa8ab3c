// libFuzzer target: fread_ndarray on arbitrary bytes must return a clear
// result, never crash, read out of bounds or allocate what the input cannot
// back, and must leave its outputs untouched when it fails.
#include <daziduza2/qelcuarray_dops.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using davorav::cuarray;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    std::FILE* fp = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (fp == nullptr) return 0;
    for (int record = 0; record < 64; ++record) {
        cuarray<int> shape;
        shape.resize(1);
        shape.data[0] = -77;
        cuarray<float> values;
        const int result = davorav::fread_ndarray(fp, &shape, &values);
        if (result <= 0) {
            if (result < -3) std::abort();
            if (shape.length != 1 || shape.data[0] != -77 || values.length != 0 || values.data != nullptr) std::abort();
            break;
        }
        if (result != 1) std::abort();
        std::int64_t count = 1;
        for (int k = 0; k < shape.length; ++k) count = shape.data[k] <= 0 ? 0 : (count == 0 ? 0 : count * shape.data[k]);
        if (count != values.length) std::abort();
        volatile float sink = 0;
        for (int i = 0; i < values.length; ++i) sink = sink + values.data[i];
    }
    std::fclose(fp);
    return 0;
}
