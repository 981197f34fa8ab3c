// Prints the worked examples of every family.
#include <daziduza2/daziduza2.hpp>

#include <cstdio>
#include <filesystem>
#include <system_error>

int main()
{
    using namespace davorav;
    std::error_code ignored;
    std::filesystem::create_directories("test_scripts", ignored);
    cuda_device_found();  // says so first when there is no GPU; the routines then report their own errors

    test_qelcumath1();
    test_cudavect_logic1();
    test_cudavectf_logic1();
    test_cuvect2_1();
    test_cuvect2f_1();
    cmp::test_cucomp128_1();
    cmp::test_cucomp64_1();
    test_dprg32();
    test_dprg64();
    test_cuarray();
    test_qelcurarray1();
    test_dbuff_rand_dpr32();
    return 0;
}
