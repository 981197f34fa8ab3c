// The n-dimensional array file: byte-exact records, mismatches, reading back.
#include "test_support.hpp"

#include <daziduza2/qelcuarray_dops.hpp>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace davorav;

// Checks fwrite_ndarray and fread_ndarray through temporary files, with shapes and values built by
// small helpers. The writer's output is compared byte for byte with a record assembled by hand:
// rank, dimensions, then elements, four little-endian bytes apiece. The reader is run on records
// from the writer and on hand-made broken ones. A stream has one position shared by writing and
// reading, so the tests rewind between the two.
cuarray<int> shape_of(std::initializer_list<int> dims)
{
    cuarray<int> s;
    s.resize(int(dims.size()));
    int k = 0;
    for (int d : dims) s.data[k++] = d;
    return s;
}

// Counts up from first, so a misplaced or dropped element shows: floats(6, 10) holds 10 to 15.
cuarray<float> floats(int n, float first = 1)
{
    cuarray<float> a;
    a.resize(n);
    for (int i = 0; i < n; ++i) a.data[i] = first + float(i);
    return a;
}

// The bytes a stream holds, from its start.
std::vector<unsigned char> contents(std::FILE* fp)
{
    std::fflush(fp);
    // The position equals the size only while the last operation was a write at the end. An
    // untouched stream gives 0 and a failed ftell gives -1; both yield an empty vector. With
    // nothing to read the stream stays at its start, so a test can go on writing.
    const long end = std::ftell(fp);
    std::vector<unsigned char> bytes(std::size_t(end > 0 ? end : 0));
    std::rewind(fp);
    if (!bytes.empty()) EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), fp), bytes.size());
    return bytes;
}

std::vector<unsigned char> ints_and_floats(std::initializer_list<int> ints, std::initializer_list<float> values)
{
    std::vector<unsigned char> out;
    for (int v : ints) {
        // Converting to unsigned keeps the two's complement bits, so -2 becomes 0xFFFFFFFE and is
        // emitted as FE FF FF FF.
        const auto u = std::uint32_t(v);
        for (int b = 0; b < 4; ++b) out.push_back((u >> (8 * b)) & 0xFF);  // little-endian
    }
    for (float f : values) {
        std::uint32_t u;
        // memcpy takes the float's bit pattern without converting its value: 1.0f is 0x3F800000,
        // emitted as 00 00 80 3F.
        std::memcpy(&u, &f, 4);
        for (int b = 0; b < 4; ++b) out.push_back((u >> (8 * b)) & 0xFF);
    }
    return out;
}

struct TempFile {
    std::FILE* fp = std::tmpfile();
    ~TempFile() { std::fclose(fp); }
};

TEST(FwriteNdarray, ByteExactRecords)
{
    struct Case {
        std::initializer_list<int> dims;
        int elements;
        std::vector<unsigned char> bytes;
    };
    // For {2, 3} the record is 4 bytes of rank, 8 of dimensions and 24 of elements. A negative
    // dimension is stored as given although it makes the element count 0, and rank 0 counts one
    // element because the product of no dimensions is 1.
    const Case cases[] = {
        {{2, 3}, 6, ints_and_floats({2, 2, 3}, {1, 2, 3, 4, 5, 6})},  // 36 bytes
        {{4, 0, 7}, 0, ints_and_floats({3, 4, 0, 7}, {})},           // 16 bytes, no elements
        {{-2, 3}, 0, ints_and_floats({2, -2, 3}, {})},               // negative counts like 0
        {{}, 1, ints_and_floats({0}, {1})},                          // rank 0: one element
    };
    for (const Case& c : cases) {
        TempFile f;
        cuarray<int> shape = shape_of(c.dims);
        cuarray<float> values = floats(c.elements);
        EXPECT_EQ(fwrite_ndarray(f.fp, &shape, &values), 0);
        EXPECT_EQ(contents(f.fp), c.bytes) << "rank " << c.dims.size();
    }
}

TEST(FwriteNdarray, MismatchAndNullFileWriteNothing)
{
    TempFile f;
    cuarray<int> shape = shape_of({2, 3});
    cuarray<float> five = floats(5);
    // A mismatch is refused with -2 and a message before a byte is written: 2 * 3 = 6 elements are
    // wanted and 5 are there.
    std::string out = dztest::capture_stdout([&] { EXPECT_EQ(fwrite_ndarray(f.fp, &shape, &five), -2); });
    EXPECT_EQ(out, "fwrite_ndarray: buffer is size 5, while shape is size 6\n");
    cuarray<int> empty_shape = shape_of({4, 0, 7});
    out = dztest::capture_stdout([&] { fwrite_ndarray(f.fp, &empty_shape, &five); });
    EXPECT_EQ(out, "fwrite_ndarray: buffer is size 5, while shape is size 0\n");
    EXPECT_TRUE(contents(f.fp).empty());
    out = dztest::capture_stdout([&] { EXPECT_EQ(fwrite_ndarray<float>(nullptr, &shape, &five), -1); });
    EXPECT_EQ(out, "fwrite_ndarray: fp=NULL\n");
}

// A cuarray with null data is empty whatever its length says: both records
// are mismatches, and nothing reaches the file.
TEST(FwriteNdarray, NullDataCountsAsEmpty)
{
    TempFile f;
    // Length 2 without data reads as rank 0, whose element count is 1, which is why the message
    // compares 6 with 1.
    cuarray<int> hollow_shape;
    hollow_shape.length = 2;
    cuarray<float> six = floats(6);
    std::string out = dztest::capture_stdout([&] { EXPECT_EQ(fwrite_ndarray(f.fp, &hollow_shape, &six), -2); });
    EXPECT_EQ(out, "fwrite_ndarray: buffer is size 6, while shape is size 1\n");
    cuarray<int> shape = shape_of({2, 3});
    cuarray<float> hollow;
    hollow.length = 6;
    out = dztest::capture_stdout([&] { EXPECT_EQ(fwrite_ndarray(f.fp, &shape, &hollow), -2); });
    EXPECT_EQ(out, "fwrite_ndarray: buffer is size 0, while shape is size 6\n");
    EXPECT_TRUE(contents(f.fp).empty());
    // Empty shape and empty elements: one element is asked for, none given.
    out = dztest::capture_stdout([&] { EXPECT_EQ(fwrite_ndarray(f.fp, &hollow_shape, &hollow), -2); });
    EXPECT_TRUE(contents(f.fp).empty());
    // Hollow outputs of the reader are simply replaced.
    cuarray<float> two = floats(6);
    // The refused writes left the file empty, so this record starts at offset 0.
    ASSERT_EQ(fwrite_ndarray(f.fp, &shape, &two), 0);
    std::rewind(f.fp);
    EXPECT_EQ(fread_ndarray(f.fp, &hollow_shape, &hollow), 1);
    EXPECT_EQ(hollow_shape.length, 2);
    EXPECT_EQ(hollow.length, 6);
    EXPECT_EQ(hollow.data[5], 6.0f);
}

TEST(FreadNdarray, ReadsBackConsecutiveRecords)
{
    TempFile f;
    cuarray<int> s1 = shape_of({2, 3}), s2 = shape_of({4, 0, 7}), s3 = shape_of({});
    cuarray<float> v1 = floats(6, 10), v2, v3 = floats(1, -3);
    ASSERT_EQ(fwrite_ndarray(f.fp, &s1, &v1), 0);
    ASSERT_EQ(fwrite_ndarray(f.fp, &s2, &v2), 0);
    ASSERT_EQ(fwrite_ndarray(f.fp, &s3, &v3), 0);
    std::rewind(f.fp);
    // The same two outputs take all three records, so each read has to replace the earlier
    // lengths: 6 values, then 0, then 1.
    cuarray<int> shape;
    cuarray<float> values;
    ASSERT_EQ(fread_ndarray(f.fp, &shape, &values), 1);
    EXPECT_EQ(std::vector<int>(shape.data, shape.data + shape.length), (std::vector<int>{2, 3}));
    EXPECT_EQ(std::vector<float>(values.data, values.data + values.length), (std::vector<float>{10, 11, 12, 13, 14, 15}));
    ASSERT_EQ(fread_ndarray(f.fp, &shape, &values), 1);
    EXPECT_EQ(shape.length, 3);
    EXPECT_EQ(values.length, 0);
    ASSERT_EQ(fread_ndarray(f.fp, &shape, &values), 1);
    EXPECT_EQ(shape.length, 0);
    ASSERT_EQ(values.length, 1);
    EXPECT_EQ(values.data[0], -3);
    EXPECT_EQ(fread_ndarray(f.fp, &shape, &values), 0);  // clean end of file
}

// Broken records give an error and leave the outputs as they were.
TEST(FreadNdarray, BrokenRecordsLeaveOutputsUntouched)
{
    struct Case { const char* what; std::vector<unsigned char> bytes; int expected; };
    // -2 marks input that ends too early, -3 a rank or element count that cannot be used. 65536 *
    // 65536 is 2^32, which would wrap to 0 in 32 bits; 2000000000 squared fits 64 bits but not an
    // int. The huge case is also short of elements, so the bad count takes precedence over the
    // missing data.
    const Case cases[] = {
        {"truncated rank", {2, 0}, -2},
        {"negative rank", ints_and_floats({-1}, {}), -3},
        {"rank larger than the file", ints_and_floats({1000000}, {}), -2},
        {"truncated elements", ints_and_floats({2, 2, 3}, {1, 2, 3}), -2},
        {"huge dimensions", ints_and_floats({2, 2000000000, 2000000000}, {1}), -3},
        {"count overflows 64 bits", ints_and_floats({3, 2147483647, 2147483647, 2147483647}, {}), -3},
        {"count past a cuarray", ints_and_floats({2, 65536, 65536}, {}), -3},
        {"claims more than the file", ints_and_floats({1, 100000000}, {1, 2}), -2},
    };
    for (const Case& c : cases) {
        TempFile f;
        std::fwrite(c.bytes.data(), 1, c.bytes.size(), f.fp);
        std::rewind(f.fp);
        // Recognisable old contents, one dimension of 9 and the values 40 and 41, show whether a
        // failed read altered anything.
        cuarray<int> shape = shape_of({9});
        cuarray<float> values = floats(2, 40);
        EXPECT_EQ(fread_ndarray(f.fp, &shape, &values), c.expected) << c.what;
        EXPECT_EQ(shape.length, 1) << c.what;
        EXPECT_EQ(shape.data[0], 9) << c.what;
        EXPECT_EQ(values.length, 2) << c.what;
        EXPECT_EQ(values.data[1], 41) << c.what;
    }
    cuarray<int> shape;
    cuarray<float> values;
    EXPECT_EQ(fread_ndarray<float>(nullptr, &shape, &values), -1);
}

}  // namespace
