// The printed worked examples of the self-check routines.
#include "test_support.hpp"

#include <daziduza2/daziduza2.hpp>

#include <sstream>
#include <vector>

namespace {

// Runs the self-check routines with stdout captured and compares the printed text, line by line or
// as one string. lines_of keeps blank lines inside the text, while the newline that ends it adds
// no empty entry; the expected line counts depend on that. Where the printed values come from a
// random matrix, the test checks just the lines whose values the mathematics fixes.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// From a = (1, 0, 1) and b = (0, 1, -1): their sum, half their sum, then the cross product (0*-1 -
// 1*1, 1*0 - 1*-1, 1*1 - 0*0) = (-1, 1, 1), of norm sqrt(3) = 1.732. The last five lines repeat
// the product's checks with each vector scaled to length one.
const std::vector<std::string> kFixedVectorLines = {
    "a[0] = 1.000, b[0] = 0.000, c[0] = 1.000",
    "a[1] = 0.000, b[1] = 1.000, c[1] = 1.000",
    "a[2] = 1.000, b[2] = -1.000, c[2] = 0.000",
    "a[0] = 1.000, b[0] = 0.000, c[0] = 0.500",
    "a[1] = 0.000, b[1] = 1.000, c[1] = 0.500",
    "a[2] = 1.000, b[2] = -1.000, c[2] = 0.000",
    "a[0] = 1.000, b[0] = 0.000, c[0] = -1.000",
    "a[1] = 0.000, b[1] = 1.000, c[1] = 1.000",
    "a[2] = 1.000, b[2] = -1.000, c[2] = 1.000",
    "c dot a = 0.000, c dot b = 0.000",
    "norm(a)=1.414, norm(b)=1.414, norm(c)=1.732",
    "a[0] = 0.707, b[0] = 0.000, c[0] = -0.577",
    "a[1] = 0.000, b[1] = 0.707, c[1] = 0.577",
    "a[2] = 0.707, b[2] = -0.707, c[2] = 0.577",
    "c dot a = 0.000, c dot b = 0.000",
    "norm(a)=1.000, norm(b)=1.000, norm(c)=1.000",
};

struct SelfCheck {
    const char* name;
    void (*routine)();
};

// GoogleTest finds this overload through the argument's namespace and prints the name in place of
// the struct's raw bytes.
void PrintTo(const SelfCheck& check, std::ostream* os) { *os << check.name; }

class VectorSelfCheck : public ::testing::TestWithParam<SelfCheck> {};

TEST_P(VectorSelfCheck, PrintsFortySevenLinesWithTheFixedTail)
{
    const std::vector<std::string> lines = lines_of(dztest::capture_stdout(GetParam().routine));
    // One title, 18 lines not examined, 9 of mc, 3 of a and b, and the tail of 16 make 47. Another
    // count would shift the indexes below, so the test stops here.
    ASSERT_EQ(lines.size(), 47u);
    EXPECT_EQ(lines[0], "3 dim vector and matrix functional tests on host side");
    // 24 lines of steps 8 to 13 do not depend on the random matrix.
    const std::vector<std::string> tail(lines.begin() + 31, lines.end());
    EXPECT_EQ(tail, kFixedVectorLines);
    // mc = ma * inverse(ma): the identity to three decimals.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const std::string& line = lines[1 + 18 + 3 * i + j];
            const std::string prefix = "mc[" + std::to_string(i) + "," + std::to_string(j) + "] = ";
            ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
            // Rounding in the product may leave a tiny negative value off the diagonal, which
            // prints as -0.000, so both signs of zero pass.
            const std::string value = line.substr(prefix.size());
            if (i == j) EXPECT_EQ(value, "1.000");
            else EXPECT_TRUE(value == "0.000" || value == "-0.000") << line;
        }
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(lines[28 + k], "a[" + std::to_string(k) + "] = 1.000, b[" + std::to_string(k) + "] = 1.000");
}

INSTANTIATE_TEST_SUITE_P(BothPrecisions, VectorSelfCheck,
                         ::testing::Values(SelfCheck{"Double", davorav::test_cudavect_logic1},
                                           SelfCheck{"Float", davorav::test_cudavectf_logic1}),
                         [](const ::testing::TestParamInfo<SelfCheck>& info) { return std::string(info.param.name); });

TEST(TwoComponentSelfChecks, PrintNothing)
{
    EXPECT_EQ(dztest::capture_stdout(davorav::test_cuvect2_1), "");
    EXPECT_EQ(dztest::capture_stdout(davorav::test_cuvect2f_1), "");
}

TEST(ComplexSelfChecks, PrintTwelveLines)
{
    // With a = 1 + i and b = 1 - i, a / b = (1 + i)^2 / 2 = i. The four size lines put before this
    // text count bits.
    const std::string common =
        "a=1.0000 + 1.0000i\n"
        "b=1.0000 + -1.0000i\n"
        "c=a+b: c=2.0000 + 0.0000i\n"
        "c=a-b: c=0.0000 + 2.0000i\n"
        "c=a*b: c=2.0000 + 0.0000i\n"
        "c=a/b: c=0.0000 + 1.0000i\n"
        "abs(a)=1.4142\n"
        "arg(a)=0.2500 pi\n";
    EXPECT_EQ(dztest::capture_stdout(davorav::cmp::test_cucomp128_1),
              "sizeof double=64\nsizeof double=64\nsizeof complex=128\nsizeof cucomp128=128\n" + common);
    EXPECT_EQ(dztest::capture_stdout(davorav::cmp::test_cucomp64_1),
              "sizeof float=32\nsizeof double=64\nsizeof complex=64\nsizeof cucomp64=64\n" + common);
}

TEST(RandomSelfChecks, PrintTheFirstTenDrawsOfEachGenerator)
{
    const std::vector<std::string> d32 = lines_of(dztest::capture_stdout(davorav::test_dprg32));
    ASSERT_EQ(d32.size(), 2u + 10u + 3u + 10u);
    EXPECT_EQ(d32[0], "Tests for dprg:");
    EXPECT_EQ(d32[1], "dpr32_randf test");
    // The uniform values agree with seed / 2^29: 3343222 / 536870912 = 0.0062.
    EXPECT_EQ(d32[2], "seed: 3343222 rand: 0.0062");
    EXPECT_EQ(d32[3], "seed: 286709143 rand: 0.5340");
    EXPECT_EQ(d32[4], "seed: 52604904 rand: 0.0980");
    EXPECT_EQ(d32[11], "seed: 251240799 rand: 0.4680");
    EXPECT_EQ(d32[12], "");
    EXPECT_EQ(d32[13], "");
    EXPECT_EQ(d32[14], "dpr32_randnf test");
    // The sequence starts over, and a normal draw uses two uniform ones, so this line shows the
    // seed of the second uniform draw. With u1 = 0.0062272 and u2 = 0.5340374, sqrt(-2 ln u1)
    // cos(2 pi u2) = -3.1145.
    EXPECT_EQ(d32[15], "seed: 286709143 rand: -3.1145");
    EXPECT_EQ(d32[16], "seed: 16415593 rand: 2.1158");

    const std::vector<std::string> d64 = lines_of(dztest::capture_stdout(davorav::test_dprg64));
    ASSERT_EQ(d64.size(), 2u + 10u + 3u + 10u);
    EXPECT_EQ(d64[1], "dpr64_randd test");
    EXPECT_EQ(d64[14], "dpr64_randf test");
    // Both blocks start from one seed, and the double and float draws agree to four decimals.
    for (int block : {2, 15}) {
        EXPECT_EQ(d64[block], "seed: 159817190 rand: 0.0372");
        EXPECT_EQ(d64[block + 1], "seed: 736809936 rand: 0.1716");
        EXPECT_EQ(d64[block + 2], "seed: 1985699599 rand: 0.4623");
        EXPECT_EQ(d64[block + 9], "seed: 1549205096 rand: 0.3607");
    }
}

TEST(ContainerSelfChecks, CuarrayPrintsLengthStatusAndSum)
{
    DZ_REQUIRE_DEVICE();
    // 4950 is 0 + 1 + ... + 99 over the 100 elements; the line with res=1 belongs to the expected
    // output.
    EXPECT_EQ(dztest::capture_stdout(davorav::test_cuarray), "q1.length=100\nerror: res=1\nsum of array: 4950\n");
}

TEST(ContainerSelfChecks, CurarrayPrintsLengthsBeforeAndAfterTheKernel)
{
    DZ_REQUIRE_DEVICE();
    EXPECT_EQ(dztest::capture_stdout(davorav::test_qelcurarray1),
              "test_qelcurarray1:\n"
              "array[0], size 5\narray[1], size 5\narray[2], size 5\narray[3], size 5\narray[4], size 5\n"
              "array[0], size 0\narray[1], size 1\narray[2], size 2\narray[3], size 3\narray[4], size 4\n");
}

}  // namespace
