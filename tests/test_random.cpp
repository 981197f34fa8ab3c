// Generators, coordinate hashes and the device random fills.
#include "test_support.hpp"

#include <daziduza2/qelcuarray_dops.hpp>
#include <daziduza2/revov_random.hpp>

#include <climits>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <type_traits>
#include <vector>

namespace {

using namespace davorav;

// Pins down two linear congruential generators, the coordinate hashes and the device fills that
// spread a generator over a grid of threads. Each step is compared with a plainly written
// reference and with fixed values; the uniform and normal draws are then checked on top of the
// step. seed_table repeats on the host how a fill derives one seed per thread, each from the one
// before, and fill tests compare device buffers with draws replayed from that table. A fill also
// advances the caller's seed to the table's last entry, which is checked alongside the data.
int step32(int s)
{
    dpr32_nextseed(&s);
    return s;
}
long step64(long s)
{
    dpr64_nextseed(&s);
    return s;
}

TEST(Dpr32, StepTable)
{
    struct Case { int seed, next; };
    // The result depends on the seed's low 29 bits alone, so -1 and 2147483647 step alike and
    // INT_MIN steps like 0. For 133 it is 133 * 25137 + 1 = 3343222.
    const Case cases[] = {{0, 1}, {-1, 536845776}, {2147483647, 536845776}, {133, 3343222},
                          {156125487, 0}, {312250974, 536870911}, {INT_MIN, 1}};
    for (const Case& c : cases) EXPECT_EQ(step32(c.seed), c.next) << c.seed;
    dpr32_nextseed(nullptr);  // does nothing
}

// The step as first stated: wrap in 32 bits, truncating remainder, add the
// modulus when negative.
int reference_step32(int s)
{
    const int t = int(unsigned(s) * 25137u + 1u);
    const int r = t % 536870912;
    // A negative remainder is moved up into range: for -1 the product plus 1 is -25136, so the
    // result is 536870912 - 25136 = 536845776.
    return r < 0 ? r + 536870912 : r;
}

TEST(Dpr32, StepEqualsTheTruncatingRemainderForm)
{
    // The counter is 64-bit because stepping by 9973 passes INT_MAX before the loop ends.
    for (long long s = INT_MIN; s <= INT_MAX; s += 9973) EXPECT_EQ(step32(int(s)), reference_step32(int(s))) << s;
    for (int s : {INT_MIN, INT_MIN + 1, -1, 0, 1, INT_MAX, INT_MAX - 1, 536870911, -536870912})
        EXPECT_EQ(step32(s), reference_step32(s)) << s;
}

TEST(Dpr32, UniformAndNormalDraws)
{
    int seed = 133;
    const int states[] = {3343222, 286709143, 52604904};
    const float values[] = {0.0062f, 0.5340f, 0.0980f};
    for (int k = 0; k < 3; ++k) {
        const float u = dpr32_randf(&seed);
        EXPECT_EQ(seed, states[k]);
        // The tolerance is half a unit in the fourth decimal, as precise as the listed values; the
        // exact check is the state times 2^-29 on the next line.
        EXPECT_NEAR(u, values[k], 5e-5);
        EXPECT_EQ(u, float(states[k]) * 0x1p-29f);
    }
    seed = 133;
    // A normal draw consumes two uniforms, hence the seed two steps on. The value agrees with
    // sqrt(-2 ln u1) * cos(2 pi u2): u1 = 0.0062 and u2 = 0.5340 give about 3.187 * -0.977, or
    // -3.114.
    EXPECT_NEAR(dpr32_randnf(&seed), -3.1145f, 5e-5);
    EXPECT_EQ(seed, 286709143);
    EXPECT_NEAR(dpr32_randnf(&seed), 2.1158f, 5e-5);
    EXPECT_EQ(seed, 16415593);

    seed = 156125487;  // steps to state 0
    EXPECT_EQ(dpr32_randf(&seed), 0.0f);
    seed = 156125487;
    // The first uniform is 0, whose logarithm is minus infinity, so the draw is infinite. The
    // second uniform still steps the state, from 0 to 1.
    EXPECT_EQ(dpr32_randnf(&seed), std::numeric_limits<float>::infinity());
    EXPECT_EQ(seed, 1);
    seed = 312250974;  // steps to 2^29 - 1, which rounds to 2^29 in float
    EXPECT_EQ(dpr32_randf(&seed), 1.0f);
    // Floats just below 2^29 are 32 apart. 2^29 - 16 lies halfway and rounds to the even neighbour
    // 2^29, while 2^29 - 17 rounds down, so the top 16 states draw exactly 1.
    EXPECT_EQ(float(536870896) * 0x1p-29f, 1.0f);
    EXPECT_LT(float(536870895) * 0x1p-29f, 1.0f);
}

TEST(Dpr32, NullSeedDrawsFromTheDefault)
{
    // A null seed stands for 1, giving 1 * 25137 + 1 = 25138, and keeps no state between calls, so
    // repeated draws are equal.
    EXPECT_EQ(dpr32_randf(nullptr), 25138 * 0x1p-29f);
    EXPECT_EQ(dpr32_randf(nullptr), 25138 * 0x1p-29f);
    int one = 1;
    EXPECT_EQ(dpr32_randnf(nullptr), dpr32_randnf(&one));
    EXPECT_EQ(dpr32_randnf(nullptr), dpr32_randnf(nullptr));
}

// The 64-bit step as first stated: wrap in 64 bits, read as signed, truncating
// remainder, add the modulus when negative.
long reference_step64(long s)
{
    const long t = long((unsigned long)s * 1201633ul + 1ul);
    const long r = t % 4294967295L;
    return r < 0 ? r + 4294967295L : r;
}

TEST(Dpr64, StepEqualsTheTruncatingRemainderForm)
{
    // Seeds whose products land on each side of 2^63, on multiples of the
    // modulus, and the extremes.
    std::vector<long> seeds = {LONG_MIN, LONG_MIN + 1, -4294967295L, -4294967296L, -1, 0, 1, 3447778238L, 4294967294L,
                               4294967295L, 4294967296L, LONG_MAX, LONG_MAX - 1, LONG_MAX / 1201633, LONG_MAX / 1201633 + 1};
    // Places the products near k * 2^60. k = 8 lands just above 2^63, where the signed reading
    // turns negative, and k = 16 just above 2^64, where the product wraps.
    for (long k = 1; k < 64; ++k) seeds.push_back(long((9223372036854775808ul / 1201633) * k / 8 + k));
    // The start is fixed, so each run tests the same seeds, and non-zero, since xorshift maps 0 to
    // 0.
    unsigned long x = 0x9e3779b97f4a7c15ul;
    for (int k = 0; k < 200000; ++k) {  // a 64-bit xorshift over all seeds
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        seeds.push_back(long(x));
    }
    for (long s : seeds) ASSERT_EQ(step64(s), reference_step64(s)) << s;
    // The draw's conversion rounds the state as float(long) does, ties included.
    for (long s : {0L, 1L, 16777217L, 16777219L, 33554435L, 2147483649L, 4294967039L, 4294967040L, 4294967294L})
        EXPECT_EQ(detail::dpr64_state_to_float(s), float(s) * 0x1p-32f) << s;
    for (long s : seeds) {
        const long state = step64(s);
        ASSERT_EQ(detail::dpr64_state_to_float(state), float(state) * 0x1p-32f) << state;
    }
}

// The 32-bit step the fills use is the general step on every state: those
// where the +1 carries into the high half (1480282591), where the halves sum
// to exactly m (3447778238, next state 0), the ends, and a sweep.
TEST(Dpr64, StateStepEqualsTheGeneralStep)
{
    std::vector<unsigned> states = {0u, 1u, 2u, 1480282590u, 1480282591u, 1480282592u, 3447778237u, 3447778238u,
                                    3447778239u, 4294967293u, 4294967294u};
    for (unsigned long s = 3; s < 4294967295ul; s += 8191) states.push_back(unsigned(s));
    for (unsigned s : states) ASSERT_EQ(long(detail::dpr64_next_state(s)), step64(long(s))) << s;
}

TEST(Dpr64, StepsAndDraws)
{
    struct Case { long seed, next; };
    // 2^62 shows both reductions: the product plus 1 wraps to 2^62 + 1 in 64 bits, and as 2^32
    // counts as 1 modulo 2^32 - 1, that leaves 2^30 + 1 = 1073741825.
    const Case cases[] = {{133, 159817190}, {159817190, 736809936}, {736809936, 1985699599},
                          {2600589181L, 4294967294L}, {3447778238L, 0}, {1L << 62, 1073741825}, {-1, 4293765663L}};
    for (const Case& c : cases) EXPECT_EQ(step64(c.seed), c.next) << c.seed;
    dpr64_nextseed(nullptr);

    long seed = 133, fseed = 133;
    const double values[] = {0.0372, 0.1716, 0.4623};
    for (double v : values) {
        EXPECT_NEAR(dpr64_randd(&seed), v, 5e-5);
        EXPECT_NEAR(dpr64_randf(&fseed), v, 5e-5);
    }
    EXPECT_EQ(seed, 1985699599);
    EXPECT_EQ(fseed, 1985699599);
    // This seed steps to 4294967294, the largest state. The double draw divides by that number and
    // gives 1; the float draw scales by 2^-32 and reaches 1 because the state rounds up to 2^32.
    seed = 2600589181L;
    EXPECT_EQ(dpr64_randd(&seed), 1.0);
    seed = 2600589181L;
    EXPECT_EQ(dpr64_randf(&seed), 1.0f);
    // A null seed here acts as 0, not as 1 like in the 32-bit generator: the step gives state 1.
    EXPECT_EQ(dpr64_randd(nullptr), 1.0 / 4294967294.0);
    EXPECT_EQ(dpr64_randf(nullptr), 0x1p-32f);
}

TEST(Hashes, ValuesSymmetriesAndNaN)
{
    struct Case { float x, expected; };
    const Case cases[] = {{0, 0.6432f}, {1, 0.8328f}, {2345, 0.7858f}};
    for (const Case& c : cases) {
        EXPECT_NEAR(fhash1d_su(c.x), c.expected, 5e-5) << c.x;
        EXPECT_EQ(fhash1d_su(-c.x), fhash1d_su(c.x)) << c.x;
    }
    // The hash agrees at points a multiple of 10000 apart: 12345 matches 2345, and 1e9 matches 0.
    EXPECT_EQ(fhash1d_su(12345), fhash1d_su(2345));
    EXPECT_EQ(fhash1d_su(1e9f), fhash1d_su(0));
    for (float bad : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                      std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_TRUE(std::isnan(fhash1d_su(bad)));
        EXPECT_TRUE(std::isnan(fhash3d_su(1, bad, 2)));
        EXPECT_TRUE(std::isnan(fhash4d_su(1, 2, 3, bad)));
    }
    // 0.0656 rather than 0.9528 shows every host operation is rounded separately.
    EXPECT_NEAR(fhash3d_su(0, 0, 0), 0.0656f, 5e-5);
    EXPECT_NEAR(fhash3d_su(1, 2, 3), 0.5534f, 5e-5);
    EXPECT_NEAR(fhash3d_su(3, 2, 1), 0.6400f, 5e-5);
    EXPECT_NEAR(fhash4d_su(0, 0, 0, 0), 0.9590f, 5e-5);
    for (float x = -50; x < 50; x += 3.7f) {
        const float h = fhash3d_su(x, 0.5f * x, 7 - x);
        EXPECT_GE(h, 0.0f);
        EXPECT_LT(h, 1.0f);
    }
}

// The same call operator runs on host and device, so both sides execute one definition; the
// results sit in plain arrays so that the whole struct can be returned by value.
struct DrawsInKernel {
    int seed32;
    long seed64;
    struct Result {
        int states[4];
        float u32[4];
        long states64[4];
        float u64f[4];
        double u64d[4];
    };
    __host__ __device__ Result operator()() const
    {
        Result r;
        int s = seed32;
        // Two copies of the seed keep the float and double sequences independent; drawing both
        // from one would interleave them.
        long t = seed64, t2 = seed64;
        for (int k = 0; k < 4; ++k) {
            r.u32[k] = dpr32_randf(&s);
            r.states[k] = s;
            r.u64f[k] = dpr64_randf(&t);
            r.states64[k] = t;
            r.u64d[k] = dpr64_randd(&t2);
        }
        return r;
    }
};

TEST(GeneratorsInKernel, UniformDrawsAreBitIdentical)
{
    DZ_REQUIRE_DEVICE();
    for (int seed : {133, -1, 312250974, 156125487}) {
        const DrawsInKernel f{seed, long(seed) * 977};
        const auto host = f();
        const auto device = dztest::run_in_kernel(f);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(device.states[k], host.states[k]);
            EXPECT_EQ(dztest::bits_of(device.u32[k]), dztest::bits_of(host.u32[k]));
            EXPECT_EQ(device.states64[k], host.states64[k]);
            EXPECT_EQ(dztest::bits_of(device.u64f[k]), dztest::bits_of(host.u64f[k]));
            EXPECT_EQ(dztest::bits_of(device.u64d[k]), dztest::bits_of(host.u64d[k]));
        }
    }
}

// Seed table of the fills: thread j gets step(previous + j + 1), the sum
// wrapping.
int step_seed(int s) { return step32(s); }
long step_seed(long s) { return step64(s); }
template <class Seed>
std::vector<Seed> seed_table(Seed seed, int threads)
{
    using Bits = std::make_unsigned_t<Seed>;
    std::vector<Seed> table;
    for (int j = 0; j < threads; ++j) {
        // The sum is formed unsigned so that it may wrap. From 15, thread 0 gets step(16) = 402193
        // and thread 1 gets step(402193 + 2) = 446299300.
        seed = step_seed(Seed(Bits(seed) + Bits(j) + 1u));
        table.push_back(seed);
    }
    return table;
}

TEST(RandomFill, SeedTableDerivation)
{
    const std::vector<int> t = seed_table(15, 3);
    EXPECT_EQ(t, (std::vector<int>{402193, 446299300, 171002360}));
    EXPECT_EQ(seed_table(1, 1)[0], 50275);
}

TEST(RandomFill, OneThreadDrawsOneSequence)
{
    DZ_REQUIRE_DEVICE();
    dztest::device_buffer<float> buffer(5);
    int seed = 15;
    dbuff_rand_dpr32(buffer.ptr, 5, &seed, 1, 1);
    // The seed left is the last thread's starting seed, not the state after its five draws, so the
    // same value replays the sequence below.
    EXPECT_EQ(seed, 402193);
    std::vector<float> got;
    buffer.read(got);
    int s = 402193;
    for (int k = 0; k < 5; ++k) EXPECT_EQ(got[k], dpr32_randf(&s)) << k;
    EXPECT_NEAR(got[0], 0.8312f, 5e-5);
    EXPECT_NEAR(got[1], 0.9645f, 5e-5);
    EXPECT_NEAR(got[2], 0.1754f, 5e-5);
}

TEST(RandomFill, FullGridStridesThreadSequences)
{
    DZ_REQUIRE_DEVICE();
    // Two full rounds of 131072 threads plus 77 elements: threads 0 to 76 make three draws and the
    // rest two. Index 76 below is the last thread with three.
    constexpr int kBlocks = 256, kThreads = 512, kT = kBlocks * kThreads, kN = 2 * kT + 77;
    dztest::device_buffer<float> buffer(kN);
    int seed = 15;
    dbuff_rand_dpr32(buffer.ptr, kN, &seed, kBlocks, kThreads);
    EXPECT_EQ(seed, 18022415);
    std::vector<float> got;
    buffer.read(got);
    EXPECT_NEAR(got[0], 0.8312f, 5e-5);
    EXPECT_NEAR(got[1], 0.3184f, 5e-5);
    EXPECT_NEAR(got[2], 0.5547f, 5e-5);
    const std::vector<int> table = seed_table(15, kT);
    for (int i : {0, 1, 2, 1000, kT - 1, 76}) {
        int s = table[i];
        for (int k = 0; i + k * kT < kN; ++k) EXPECT_EQ(got[i + k * kT], dpr32_randf(&s)) << i << " draw " << k;
    }

    seed = 15;
    dbuff_rand_dpr32n(buffer.ptr, kN, &seed, kBlocks, kThreads);
    EXPECT_EQ(seed, 18022415);
    buffer.read(got);
    for (int i : {0, 5, kT - 1}) {
        int s = table[i];
        // Normal draws are compared with a tolerance because host and device math functions may
        // round differently.
        EXPECT_NEAR(got[i], dpr32_randnf(&s), 1e-5) << i;
        EXPECT_NEAR(got[i + kT], dpr32_randnf(&s), 1e-5) << i;
    }
}

// The drivers derive their tables in eight interleaved chains; every thread's
// first draw and the seed left must follow the one-by-one derivation, for
// tables shorter than, equal to and longer than the eight chains, with tails.
struct FillGrid {
    int blocks, threads;
};
template <class Seed>
void expect_serial_seed_table(void (*fill)(float*, int, Seed*, int, int), float (*draw)(Seed*),
                              std::initializer_list<FillGrid> grids, std::initializer_list<Seed> seeds)
{
    for (const FillGrid& g : grids)
        for (const Seed seed0 : seeds) {
            // One element per thread, so the buffer shows exactly each thread's first draw.
            const int n = g.blocks * g.threads;
            const std::vector<Seed> table = seed_table(seed0, n);
            dztest::device_buffer<float> buffer(n);
            Seed seed = seed0;
            fill(buffer.ptr, n, &seed, g.blocks, g.threads);
            EXPECT_EQ(seed, table.back()) << g.blocks << "x" << g.threads << " seed " << seed0;
            std::vector<float> got;
            buffer.read(got);
            int wrong = 0;
            for (int i = 0; i < n; ++i) {
                Seed t = table[std::size_t(i)];
                // Mismatches are counted and reported once per grid and seed, since the largest
                // grid has 131072 threads.
                wrong += got[std::size_t(i)] != draw(&t);
            }
            EXPECT_EQ(wrong, 0) << g.blocks << "x" << g.threads << " seed " << seed0;
        }
}

// Seeds whose sums wrap or lie above the generator's range.
TEST(RandomFill, EveryThreadsSeedFollowsTheSerialDerivation)
{
    DZ_REQUIRE_DEVICE();
    // The thread counts sit around multiples of eight: 7, 8, 9, then 15, 16, 17. INT_MAX wraps at
    // once: adding 1 gives INT_MIN, so thread 0 gets step(INT_MIN) = 1.
    expect_serial_seed_table<int>(dbuff_rand_dpr32, dpr32_randf,
                                  {{1, 1}, {1, 2}, {1, 7}, {1, 8}, {1, 9}, {3, 5}, {2, 8}, {1, 17}, {4, 16}, {3, 333}, {256, 512}},
                                  {15, 0, -7, INT_MIN, INT_MAX, (1 << 29) + 5, (1 << 29) - 1});
}

// The 64-bit chains start after the first seed's general step: seeds whose
// first sums wrap, turn negative or exceed the modulus. 3499361892 makes
// thread 20's seed exactly 0, the seed a 3 x 7 grid leaves: a fold that left a
// multiple of the modulus unreduced would leave 2^32 - 1 (which draws as 0
// does, so only the seed left shows it).
TEST(RandomFill, EveryThreadsSeed64FollowsTheSerialDerivation)
{
    DZ_REQUIRE_DEVICE();
    // With the first seed taken apart, eight chains come out even at 9 and 17 threads, so 8, 10,
    // 16 and 18 are tried beside them. LONG_MAX wraps to LONG_MIN, whose step is 2147483648.
    expect_serial_seed_table<long>(dbuff_rand_dpr64, dpr64_randf,
                                   {{1, 1}, {1, 8}, {1, 9}, {1, 10}, {2, 8}, {1, 17}, {1, 18}, {3, 7}, {3, 333}, {256, 512}},
                                   {0, 15, -7, LONG_MIN, LONG_MAX, 4294967294L, 4294967295L, 1L << 40, 3499361892L});
}

TEST(RandomFill, FewerElementsThanThreadsStillAdvanceTheSeed)
{
    DZ_REQUIRE_DEVICE();
    const std::vector<float> sentinel(10, -1.0f);
    dztest::device_buffer<float> buffer(sentinel);
    int seed = 15;
    // Sixteen threads serve four elements: the seed still moves to the table's sixteenth entry,
    // not the fourth.
    dbuff_rand_dpr32(buffer.ptr, 4, &seed, 2, 8);
    const std::vector<int> table = seed_table(15, 16);
    EXPECT_EQ(seed, table.back());
    std::vector<float> got;
    buffer.read(got);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i], float(step32(table[i])) * 0x1p-29f) << i;
    // -1 cannot come from a uniform draw, so it shows that elements past the given count were left
    // alone.
    for (int i = 4; i < 10; ++i) EXPECT_EQ(got[i], -1.0f) << i;
}

TEST(RandomFill, NullSeedStartsFromOneAndWritesNothing)
{
    DZ_REQUIRE_DEVICE();
    dztest::device_buffer<float> buffer(1);
    dbuff_rand_dpr32(buffer.ptr, 1, nullptr, 1, 1);
    std::vector<float> got;
    buffer.read(got);
    // Seed 1 gives thread 0 the seed step(1 + 0 + 1) = 50275, and the draw steps it once more.
    EXPECT_EQ(got[0], float(step32(50275)) * 0x1p-29f);
}

TEST(RandomFill, BadShapes)
{
    DZ_REQUIRE_DEVICE();
    dztest::device_buffer<float> buffer(std::vector<float>(4, -1.0f));
    int seed = 15;
    const std::string out = dztest::capture_stdout([&] { dbuff_rand_dpr32(buffer.ptr, 4, &seed, 0, 512); });
    EXPECT_EQ(out, std::string("revov::dbuff_rand_dpr32 error: ") + cudaGetErrorString(cudaErrorInvalidConfiguration) + "\n");
    EXPECT_EQ(seed, 15);
    // A negative count throws where a zero count only prints; in both cases the seed stays.
    EXPECT_THROW(dbuff_rand_dpr32n(buffer.ptr, 4, &seed, -1, 512), std::bad_array_new_length);
    EXPECT_EQ(seed, 15);
    std::vector<float> got;
    buffer.read(got);
    EXPECT_EQ(got, std::vector<float>(4, -1.0f));
}

// Legal grids of 2^31 threads and more: a 32-bit count would wrap (to 0 at
// 2^32, to 1024 at 2^32 + 1024) and the kernel would read past its seed table.
TEST(RandomFill, GridsBeyondTheIntThreadCountAreRefused)
{
    DZ_REQUIRE_DEVICE();
    struct Shape { int blocks, threads; };
    // 2097152 * 1024 is 2^31, the first count past INT_MAX, and INT_MAX * 2 would wrap to -2.
    const Shape shapes[] = {{4194304, 1024}, {4194305, 1024}, {2097152, 1024}, {INT_MAX, 1024}, {INT_MAX, 2}};
    const std::string invalid = cudaGetErrorString(cudaErrorInvalidConfiguration);
    dztest::device_buffer<float> buffer(std::vector<float>(1000, -1.0f));
    for (const Shape& g : shapes) {
        int seed = 77;
        long seed64 = 77;
        std::string out = dztest::capture_stdout([&] { dbuff_rand_dpr32(buffer.ptr, 1000, &seed, g.blocks, g.threads); });
        EXPECT_EQ(out, "revov::dbuff_rand_dpr32 error: " + invalid + "\n") << g.blocks;
        out = dztest::capture_stdout([&] { dbuff_rand_dpr32n(buffer.ptr, 1000, &seed, g.blocks, g.threads); });
        EXPECT_EQ(out, "revov::dbuff_rand_dpr32n error: " + invalid + "\n") << g.blocks;
        out = dztest::capture_stdout([&] { dbuff_rand_dpr64(buffer.ptr, 1000, &seed64, g.blocks, g.threads); });
        EXPECT_EQ(out, "revov::dbuff_rand_dpr64 error: " + invalid + "\n") << g.blocks;
        EXPECT_EQ(seed, 77);
        EXPECT_EQ(seed64, 77);
        // A refusal must not leave an error recorded for a later CUDA check to trip over.
        EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    }
    std::vector<float> got;
    buffer.read(got);
    EXPECT_EQ(got, std::vector<float>(1000, -1.0f));
}

TEST(RandomFill, SixtyFourBitFillUsesTheSameScheme)
{
    DZ_REQUIRE_DEVICE();
    constexpr int kN = 50;
    dztest::device_buffer<float> buffer(kN);
    long seed = 15;
    dbuff_rand_dpr64(buffer.ptr, kN, &seed, 2, 4);
    std::vector<long> table;
    long s = 15;
    for (int j = 0; j < 8; ++j) {
        s = step64(s + j + 1);
        table.push_back(s);
    }
    EXPECT_EQ(seed, table.back());
    std::vector<float> got;
    buffer.read(got);
    for (int i = 0; i < 8; ++i) {
        long t = table[i];
        // With 8 threads and 50 elements, threads 0 and 1 make seven draws and the others six.
        for (int k = 0; i + 8 * k < kN; ++k) EXPECT_EQ(got[i + 8 * k], dpr64_randf(&t)) << i << " draw " << k;
    }
}

}  // namespace
