// test_dbuff_rand_dpr32: its printed lines, its file and the seeds it leaves.
#include "test_support.hpp"

#include <daziduza2/qelcuarray_dops.hpp>
#include <daziduza2/revov_random.hpp>

#include <unistd.h>

#include <filesystem>
#include <regex>
#include <system_error>

namespace {

namespace fs = std::filesystem;
using namespace davorav;

// Runs `f` with a fresh temporary directory as the working directory.
template <class F>
void in_temporary_directory(F f)
{
    // Saved because the self-check writes to a path relative to the working directory, so the
    // whole process has to move there and later return.
    const fs::path previous = fs::current_path();
    const fs::path dir = fs::temp_directory_path() / ("daziduza2-selfcheck-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::current_path(dir);
    // An ASSERT that fails inside a void lambda returns from the lambda only, so the restore and
    // removal below still run.
    f(dir);
    // Leaving the directory comes before deleting it, so the process does not stay in one that no
    // longer exists. A failed removal is ignored through the error code instead of throwing.
    fs::current_path(previous);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

int last_derived_seed(int seed, int threads)
{
    // The plain signed sum stays in range for seeds the generator leaves: below 2^29, plus at most
    // 131072 in these tests.
    for (int j = 0; j < threads; ++j) {
        seed = seed + j + 1;
        dpr32_nextseed(&seed);
    }
    return seed;
}

TEST(RandomFillSelfCheck, WithoutTheDirectoryPrintsOnlyTheError)
{
    // test_scripts is not created here, so opening the file fails before any fill, and the test
    // needs no device.
    in_temporary_directory([](const fs::path&) {
        EXPECT_EQ(dztest::capture_stdout(test_dbuff_rand_dpr32),
                  "Tests of dbuff_rand_dpr32...\n"
                  "Error: Could not open ./test_scripts/test_dbuff_rand_dpr32.bin for writing.\n");
    });
}

TEST(RandomFillSelfCheck, WritesTwoRecordsOfTheUniformAndNormalFills)
{
    DZ_REQUIRE_DEVICE();
    in_temporary_directory([](const fs::path& dir) {
        fs::create_directory(dir / "test_scripts");
        const std::string out = dztest::capture_stdout(test_dbuff_rand_dpr32);
        // The times vary, so only their form with three decimals is checked; regex_match demands
        // the whole output, so an additional line fails.
        const std::regex expected(
            "Tests of dbuff_rand_dpr32\\.\\.\\.\n"
            "dbuff_rand_dpr32 exec time: [0-9]+\\.[0-9]{3} msec\n"
            "copy \\(5000,5000\\) to host time: [0-9]+\\.[0-9]{3} msec\n"
            "dbuff_rand_dpr32n exec time: [0-9]+\\.[0-9]{3} msec\n"
            "copy \\(5000,5000\\) to host time: [0-9]+\\.[0-9]{3} msec\n");
        EXPECT_TRUE(std::regex_match(out, expected)) << out;

        const fs::path file = dir / "test_scripts" / "test_dbuff_rand_dpr32.bin";
        // Each record takes 4 + 8 + 4 * 25000000 = 100000012 bytes, and there are two.
        EXPECT_EQ(fs::file_size(file), 200000024u);
        std::FILE* fp = std::fopen(file.c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        cuarray<int> shape;
        cuarray<float> uniform, normal;
        ASSERT_EQ(fread_ndarray(fp, &shape, &uniform), 1);
        ASSERT_EQ(shape.length, 2);
        EXPECT_EQ(shape.data[0], 5000);
        EXPECT_EQ(shape.data[1], 5000);
        ASSERT_EQ(fread_ndarray(fp, &shape, &normal), 1);
        EXPECT_EQ(fread_ndarray(fp, &shape, &normal), 0);
        std::fclose(fp);
        ASSERT_EQ(normal.length, 25000000);

        const float uniform_start[] = {0.8312f, 0.3184f, 0.5547f};
        const float normal_start[] = {0.5863f, -0.6362f, 0.5352f};
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(uniform.data[i], uniform_start[i], 5e-5) << i;
            EXPECT_NEAR(normal.data[i], normal_start[i], 5e-5) << i;
        }
        // The uniform fill leaves seed 18022415, from which the normal fill
        // derives its table, leaving 36044815.
        const int after_uniform = last_derived_seed(15, 256 * 512);
        EXPECT_EQ(after_uniform, 18022415);
        EXPECT_EQ(last_derived_seed(after_uniform, 256 * 512), 36044815);
        // Thread 0 adds 0 + 1 to the seed before stepping.
        int thread0 = after_uniform + 1;
        dpr32_nextseed(&thread0);
        EXPECT_NEAR(normal.data[0], dpr32_randnf(&thread0), 1e-5);

        // Doubles, because a float total over 25 million terms would lose the small ones as it
        // grows.
        double sum = 0, squares = 0;
        for (int i = 0; i < normal.length; ++i) {
            sum += normal.data[i];
            squares += double(normal.data[i]) * normal.data[i];
        }
        // The mean of 25 million unit normals strays by about 1 / 5000 = 0.0002, so 0.01 leaves
        // wide room. A single infinite draw would fail both checks.
        EXPECT_NEAR(sum / normal.length, 0.0, 0.01);
        EXPECT_NEAR(squares / normal.length, 1.0, 0.01);
    });
}

}  // namespace
