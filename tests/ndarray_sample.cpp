// Writes the records the NumPy loader test reads: a 2x3 ramp, a (4, 0, 7)
// empty record, a rank-0 scalar, and a 300x200 uniform random fill. With
// --self-check DIR it runs test_dbuff_rand_dpr32 in DIR instead (exit 77
// when there is no device to run it on).
#include <daziduza2/qelcuarray_dops.hpp>
#include <daziduza2/revov_random.hpp>

#include <cstdio>
#include <cstring>
#include <filesystem>

int main(int argc, char** argv)
{
    using namespace davorav;
    if (argc == 3 && std::strcmp(argv[1], "--self-check") == 0) {
        int devices = 0;
        if (cudaGetDeviceCount(&devices) != cudaSuccess || devices == 0) return 77;
        std::filesystem::current_path(argv[2]);
        std::filesystem::create_directories("test_scripts");
        test_dbuff_rand_dpr32();
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: ndarray_sample FILE | --self-check DIR\n");
        return 2;
    }
    std::FILE* fp = std::fopen(argv[1], "wb");
    if (fp == nullptr) return 1;
    cuarray<int> shape;
    cuarray<float> values;
    shape.resize(2);
    shape.data[0] = 2;
    shape.data[1] = 3;
    values.resize(6);
    for (int i = 0; i < 6; ++i) values.data[i] = float(i) + 0.5f;
    int failures = fwrite_ndarray(fp, &shape, &values) != 0;

    shape.resize(3);
    shape.data[0] = 4;
    shape.data[1] = 0;
    shape.data[2] = 7;
    values.resize(0);
    failures += fwrite_ndarray(fp, &shape, &values) != 0;

    shape.resize(0);
    values.resize(1);
    values.data[0] = -2.25f;
    failures += fwrite_ndarray(fp, &shape, &values) != 0;

    shape.resize(2);
    shape.data[0] = 300;
    shape.data[1] = 200;
    values.resize(60000);
    int seed = 15;
    for (int i = 0; i < 60000; ++i) values.data[i] = dpr32_randf(&seed);
    failures += fwrite_ndarray(fp, &shape, &values) != 0;
    std::fclose(fp);
    return failures;
}
