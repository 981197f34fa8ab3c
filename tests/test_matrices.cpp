// Matrix classes, the array-form routines and the 4x4 inverse.
#include "test_support.hpp"

#include <daziduza2/qelcugeom.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace {

using namespace davorav;

// Checks fixed-size 2x2, 3x3 and 4x4 matrices and the free routines on plain arrays, mostly once
// in double and once in float. Small helpers build matrices from literal values, and the tests
// compare hand-worked results, exactly where the arithmetic allows it. A generated set of a
// million 4x4 matrices then goes through each available form of the inverse, with the scalar form
// as the reference for every bit. The last part runs one function object on the host and in a
// kernel and compares the two returned matrices.
template <class S>
class Mat : public ::testing::Test {};
using Precisions = ::testing::Types<double, float>;
// Each TYPED_TEST body is compiled for both types, so a value compared with EXPECT_EQ must come
// out exact in float as well as in double.
TYPED_TEST_SUITE(Mat, Precisions);

// Fills the storage in order, columns first: in a 3x3 matrix the fourth value lands at (0, 1). The
// list must not hold more than N * N values, since k is not checked; a shorter list leaves the
// remaining elements as constructed.
template <class S, int N>
mat<S, N> from(std::initializer_list<S> values)
{
    mat<S, N> a;
    int k = 0;
    for (S v : values) a.m[k++] = v;
    return a;
}

// Writes the diagonal only, so it relies on a default-constructed mat being all zeros.
template <class S, int N>
mat<S, N> scaled_identity(S c)
{
    mat<S, N> a;
    for (int i = 0; i < N; ++i) a.at(i, i) = c;
    return a;
}

// Uses ==, so -0.0 passes for 0, and NaN can't be given as the value because it equals nothing;
// NaN results are tested with std::isnan instead.
template <class S, int N>
void expect_all(const mat<S, N>& a, S value)
{
    for (int k = 0; k < N * N; ++k) EXPECT_EQ(a.m[k], value) << "position " << k;
}

TYPED_TEST(Mat, ColumnMajorAccess)
{
    using S = TypeParam;
    mat<S, 3> a = from<S, 3>({0, 1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(&a.at(1, 0), &a(1, 0));
    EXPECT_EQ(&a.at(1, 0), &a[1]);
    EXPECT_EQ(a.at(0, 1), 3);
    const mat<S, 3> t = a.transpose();
    EXPECT_EQ(t.at(0, 1), 1);
    EXPECT_EQ(a.at(0, 1), 3);  // unchanged
    const vect<S, 3> v = a * vect<S, 3>(1, 1, 1);
    EXPECT_EQ(v.x, 9);   // row 0: 0 + 3 + 6
    EXPECT_EQ(v.z, 15);  // row 2: 2 + 5 + 8
    const mat<S, 3> i3 = scaled_identity<S, 3>(1);
    // Multiplying by the identity on either side involves only products with 0 and 1, so the
    // result must be exact and not merely near.
    const mat<S, 3> p = a * i3;
    const mat<S, 3> q = i3 * a;
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(p.m[k], a.m[k]);
        EXPECT_EQ(q.m[k], a.m[k]);
    }
    const mat<S, 3> sum = a + a, half = a / S(2), twice = a * S(2), none = a - a;
    EXPECT_EQ(sum.m[8], 16);
    EXPECT_EQ(half.m[1], S(0.5));
    EXPECT_EQ(twice.m[4], 8);
    EXPECT_EQ(none.m[7], 0);
}

TYPED_TEST(Mat, TwoByTwoClassIsColumnMajorWhileArrayProductsAreRowMajor)
{
    using S = TypeParam;
    mat<S, 2> a = from<S, 2>({1, 2, 3, 4});  // rows (1, 3) and (2, 4)
    // 1 * 4 - 3 * 2 = -2. The inverse is the adjugate, rows (4, -3) and (-2, 1), over -2, which
    // stored by columns gives -2, 1, 1.5, -0.5.
    EXPECT_EQ(a.det(), -2);
    const mat<S, 2> inv = a.inverse();
    EXPECT_EQ(inv.m[0], -2);
    EXPECT_EQ(inv.m[1], 1);
    EXPECT_EQ(inv.m[2], S(1.5));
    EXPECT_EQ(inv.m[3], S(-0.5));
    const vect<S, 2> cv = a * vect<S, 2>(1, 1);
    EXPECT_EQ(cv.x, 4);
    EXPECT_EQ(cv.y, 6);
    // The same four numbers now read as rows (1, 2) and (3, 4), so the product with (1, 1) is (3,
    // 7) where the class gave (4, 6).
    S arr[4] = {1, 2, 3, 4};
    const vect<S, 2> rv = detail::mat2_mult(arr, vect<S, 2>(1, 1));
    EXPECT_EQ(rv.x, 3);
    EXPECT_EQ(rv.y, 7);
}

TYPED_TEST(Mat, SingularAndNaNClassInverses)
{
    using S = TypeParam;
    const S inf = std::numeric_limits<S>::infinity();
    // What a singular matrix gives depends on the routine: these two classes fill the result with
    // +infinity, mat2_inverse gives signed infinities, mat3_inverse of a zero array gives NaNs,
    // and the 4x4 inverse gives zeros. Callers that test for failure depend on these differences.
    expect_all(mat<S, 3>().inverse(), inf);
    expect_all(mat<S, 2>().inverse(), inf);
    expect_all(from<S, 3>({1, 2, 3, 1, 2, 3, 4, 5, 7}).inverse(), inf);  // two equal columns
    mat<S, 3> n = scaled_identity<S, 3>(1);
    n.at(1, 2) = std::numeric_limits<S>::quiet_NaN();
    EXPECT_TRUE(std::isnan(n.det()));
    const mat<S, 3> ni = n.inverse();
    // One NaN element must spread to all nine, including those whose own cofactor doesn't contain
    // it.
    for (int k = 0; k < 9; ++k) EXPECT_TRUE(std::isnan(ni.m[k])) << k;
    const mat<S, 3> d = from<S, 3>({2, 0, 0, 0, 4, 0, 0, 0, 8}).inverse();
    EXPECT_EQ(d.at(0, 0), S(0.5));
    EXPECT_EQ(d.at(1, 1), S(0.25));
    EXPECT_EQ(d.at(2, 2), S(0.125));
    const mat<S, 3> id = scaled_identity<S, 3>(1).inverse();
    for (int k = 0; k < 9; ++k) EXPECT_EQ(id.m[k], (k % 4 == 0) ? 1 : 0);
}

TYPED_TEST(Mat, ThreeByThreeInverseMatchesArrayInverse)
{
    using S = TypeParam;
    // The array and the class may read these numbers as transposes of each other without harm: the
    // determinant (28.5) is the same, and the inverse of a transpose is the transpose of the
    // inverse, so equal positions still match.
    S arr[9] = {2, 1, 0, -1, 3, 1, 0.5, 0, 4};
    const mat<S, 3> a = from<S, 3>({2, 1, 0, -1, 3, 1, 0.5, 0, 4});
    EXPECT_EQ(detail::mat3_det(arr), a.det());
    detail::mat3_inverse(arr);
    const mat<S, 3> inv = a.inverse();
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(arr[k], inv.m[k], 1e-6) << k;
    const mat<S, 3> prod = a * inv;
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(prod.m[k], (k % 4 == 0) ? 1 : 0, 1e-6) << k;
}

TYPED_TEST(Mat, TwoByTwoArrayRoutines)
{
    using S = TypeParam;
    S a[4] = {1, 2, 3, 4};
    detail::mat2_inverse(a);
    EXPECT_EQ(a[0], -2);
    EXPECT_EQ(a[2], S(1.5));
    // The off-diagonal elements are negated, so 0 becomes -0.0. EXPECT_EQ would take either zero,
    // hence the comparison of bits.
    S id[4] = {1, 0, 0, 1};
    detail::mat2_inverse(id);
    EXPECT_TRUE(dztest::same_bits(id[1], S(-0.0)) && dztest::same_bits(id[2], S(-0.0)));
    // The determinant is 1 * 4 - 2 * 2 = 0, and dividing the adjugate 4, -2, -2, 1 by it leaves
    // infinities with those signs.
    S singular[4] = {1, 2, 2, 4};
    detail::mat2_inverse(singular);
    const S inf = std::numeric_limits<S>::infinity();
    EXPECT_EQ(singular[0], inf);
    EXPECT_EQ(singular[1], -inf);
    EXPECT_EQ(singular[2], -inf);
    EXPECT_EQ(singular[3], inf);

    // The 9s make an element that was not written show up. First row: 1*1 + 2*3 = 7 and 1*2 + 2*4
    // = 10.
    S m[4] = {1, 2, 3, 4}, out[4] = {9, 9, 9, 9};
    detail::mat2_mult(m, m, out);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[1], 10);
    EXPECT_EQ(out[2], 15);
    EXPECT_EQ(out[3], 22);
    // All elements must be computed before one is stored. If 7 went into m[0] first, the next
    // element would come out as 7*2 + 2*4 = 22, not 10.
    detail::mat2_mult(m, m, m);  // mc aliasing ma and mb
    for (int k = 0; k < 4; ++k) EXPECT_EQ(m[k], out[k]);
    // A null pointer in any position makes the call do nothing. The explicit <S> is needed because
    // a template parameter can't be deduced from nullptr.
    S untouched[4] = {5, 5, 5, 5};
    detail::mat2_mult<S>(nullptr, m, untouched);
    detail::mat2_mult<S>(m, nullptr, untouched);
    detail::mat2_mult<S>(m, m, nullptr);
    for (S v : untouched) EXPECT_EQ(v, 5);

    S rot[4];
    // The array is (cos, sin, -sin, cos). The rounded pi / 2 leaves a cosine of about 4e-8 in
    // magnitude for float, hence the 1e-7 tolerance, while the sine rounds to exactly 1.
    detail::mat2_rot_from_angle(S(davorav::pi / 2), rot);
    EXPECT_NEAR(rot[0], 0, 1e-7);
    EXPECT_EQ(rot[1], 1);
    EXPECT_EQ(rot[2], -1);
    const vect<S, 2> turned = detail::mat2_mult(rot, vect<S, 2>(1, 0));
    EXPECT_NEAR(turned.x, 0, 1e-7);
    EXPECT_EQ(turned.y, -1);  // clockwise in the row-major reading
    detail::mat2_transpose(rot);
    EXPECT_EQ(rot[1], -1);
}

TYPED_TEST(Mat, ThreeByThreeArrayRoutines)
{
    using S = TypeParam;
    // The element at 3 * r + c moves to 3 * c + r, so 1 goes from position 1 to position 3. A
    // second transpose must restore the start.
    S a[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    detail::mat3_transpose(a);
    const S expected[9] = {0, 3, 6, 1, 4, 7, 2, 5, 8};
    for (int k = 0; k < 9; ++k) EXPECT_EQ(a[k], expected[k]);
    detail::mat3_transpose(a);
    for (int k = 0; k < 9; ++k) EXPECT_EQ(a[k], S(k));

    S id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(detail::mat3_det(id), 1);
    S diag[9] = {2, 0, 0, 0, 4, 0, 0, 0, 8};
    detail::mat3_inverse(diag);
    EXPECT_EQ(diag[0], S(0.5));
    EXPECT_EQ(diag[4], S(0.25));
    EXPECT_EQ(diag[8], S(0.125));
    // With a zero determinant and zero cofactors there is no infinity to keep, only NaN.
    S zero[9] = {};
    detail::mat3_inverse(zero);
    for (S v : zero) EXPECT_TRUE(std::isnan(v));

    S m[9] = {2, -1, 0.5, 1, 3, 0, 0, 1, 4};
    const S original[9] = {2, -1, 0.5, 1, 3, 0, 0, 1, 4};
    S idc[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    S out[9];
    // The identity makes the expected product equal to m itself, so the two aliased calls below
    // can be checked against the saved original.
    detail::mat3_mult(m, idc, out);
    for (int k = 0; k < 9; ++k) EXPECT_EQ(out[k], original[k]);
    detail::mat3_mult(idc, m, m);  // mc aliasing mb
    for (int k = 0; k < 9; ++k) EXPECT_EQ(m[k], original[k]);
    detail::mat3_mult(m, idc, m);  // mc aliasing ma
    for (int k = 0; k < 9; ++k) EXPECT_EQ(m[k], original[k]);

    S copy[9] = {};
    detail::mat3_copy<S>(copy, nullptr);
    detail::mat3_copy<S>(nullptr, m);
    for (S v : copy) EXPECT_EQ(v, 0);
    detail::mat3_copy(copy, m);
    for (int k = 0; k < 9; ++k) EXPECT_EQ(copy[k], m[k]);
}

TYPED_TEST(Mat, HodgeDualAndRotation)
{
    using S = TypeParam;
    using V = vect<S, 3>;
    // The array for (x, y, z) is 0, -z, y, z, 0, -x, -y, x, 0, and the overload taking an array
    // first recovers the vector from it.
    S k[9];
    detail::mat3_hodgedual(V(1, 2, 3), k);
    const S expected[9] = {0, -3, 2, 3, 0, -1, -2, 1, 0};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(k[i], expected[i]);
    V back;
    detail::mat3_hodgedual(k, back);
    EXPECT_EQ(back.x, 1);
    EXPECT_EQ(back.y, 2);
    EXPECT_EQ(back.z, 3);
    detail::mat3_hodgedual(V(1, 0, 0), k);
    EXPECT_TRUE(dztest::same_bits(k[1], S(-0.0)));
    // The vector product takes the array by columns: z is k[2]*0 + k[5]*1 + k[8]*0 = -1. Read by
    // rows it would be k[7] = 1, which is why the operands of the cross product appear swapped.
    const V w = detail::mat3_mult(k, V(0, 1, 0));  // (0,1,0) x (1,0,0)
    EXPECT_EQ(w.x, 0);
    EXPECT_EQ(w.y, 0);
    EXPECT_EQ(w.z, -1);

    S rot[9];
    // The axis has length 2 on purpose: the routine must normalize it, or the result would not be
    // a plain quarter turn.
    detail::mat3_rot_from_axisangle(V(0, 0, 2), S(davorav::pi / 2), rot);
    const S quarter[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(rot[i], quarter[i], 1e-6) << i;
    const V turned = detail::mat3_mult(rot, V(1, 0, 0));
    EXPECT_NEAR(turned.x, 0, 1e-6);
    EXPECT_NEAR(turned.y, -1, 1e-6);
    // A zero axis has no direction, so the result is the identity whatever the angle.
    detail::mat3_rot_from_axisangle(V(0, 0, 0), S(1), rot);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(rot[i], (i % 4 == 0) ? 1 : 0) << i;
}

TYPED_TEST(Mat, FourByFourInverseAndItsAbsoluteGuard)
{
    using S = TypeParam;
    using M = mat<S, 4>;
    // 2^-12 gives 2^-96, about 1.3e-29, and passes; 2^-13 gives 2^-104, about 4.9e-32, and is
    // rejected. The limit is absolute, so a perfectly conditioned but small matrix gets a zero
    // result too.
    struct Case { S c; bool passes; };
    // For c*I the squared determinant c^8 must exceed 1e-30.
    const Case cases[] = {{1, true}, {2, true}, {S(0x1p-10), true}, {S(0x1p-12), true}, {S(0x1p-13), false}, {S(1e-4), false}, {0, false}};
    for (const Case& c : cases) {
        const M inv = minverse(scaled_identity<S, 4>(c.c));
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                EXPECT_EQ(inv.at(i, j), (i == j && c.passes) ? S(1) / c.c : S(0)) << c.c << " at " << i << j;
    }
    const M exact = minverse(scaled_identity<S, 4>(S(0x1p-10)));
    EXPECT_EQ(exact.at(2, 2), 1024);

    M diag;
    diag.at(0, 0) = 1;
    diag.at(1, 1) = 2;
    diag.at(2, 2) = 4;
    diag.at(3, 3) = 8;
    const M dinv = diag.inverse();
    EXPECT_EQ(dinv.at(1, 1), S(0.5));
    EXPECT_EQ(dinv.at(3, 3), S(0.125));
    EXPECT_EQ(diag.at(1, 1), 2);  // inverse() leaves the object unchanged

    M rows = scaled_identity<S, 4>(1);
    // Rows 0 and 1 both become (1, 2, 3, 4), so the determinant is zero and the guard returns
    // zeros.
    for (int j = 0; j < 4; ++j) rows.at(1, j) = rows.at(0, j) = S(j + 1);
    expect_all(minverse(rows), S(0));
    M with_nan = scaled_identity<S, 4>(1);
    with_nan.at(2, 3) = std::numeric_limits<S>::quiet_NaN();
    // A NaN never compares greater than the limit, so the result is zeros here, unlike the NaNs of
    // the 3x3 class.
    expect_all(minverse(with_nan), S(0));

    // e0 -> e1 -> e2 -> e3 -> e0: determinant -1, inverse = transpose.
    M perm;
    // A cycle of four is an odd permutation. Its determinant of -1 also shows that the guard,
    // working on the square, lets negative determinants through.
    for (int j = 0; j < 4; ++j) perm.at((j + 1) % 4, j) = 1;
    EXPECT_EQ(perm.det(), -1);
    const M pinv = perm.inverse();
    const M pt = perm.transpose();
    for (int k = 0; k < 16; ++k) EXPECT_EQ(pinv.m[k], pt.m[k]) << k;
    M swap = scaled_identity<S, 4>(1);
    swap.at(0, 0) = swap.at(1, 1) = 0;
    swap.at(0, 1) = swap.at(1, 0) = 1;
    EXPECT_EQ(swap.det(), -1);
    EXPECT_EQ((scaled_identity<S, 4>(1).det()), 1);
}

// A million matrices of every kind the inverse meets: well conditioned, wide
// exponents (products overflow and underflow), singular (a repeated, zero or
// combined row or column), nearly singular around the guard, subnormal,
// signed zeros, and infinities and NaNs.
template <class S>
std::vector<mat<S, 4>> inverse_fixture(std::size_t count)
{
    // The fixed seed repeats the same matrices on each run with a given standard library. All
    // draws share this one generator, so adding or removing a draw changes every matrix after it.
    std::mt19937_64 bits(20261222);
    std::uniform_real_distribution<S> unit(-1, 1);
    std::uniform_int_distribution<int> pick(0, 15), kind(0, 9);
    // A third of the exponent range, 341 for double and 42 for float: a product of three entries
    // still fits, but one of four can reach 2^1364 or 2^168 and overflow.
    const int spread = std::numeric_limits<S>::max_exponent / 3;
    std::uniform_int_distribution<int> exponent(-spread, spread);
    std::vector<mat<S, 4>> all(count);
    for (mat<S, 4>& a : all) {
        // Every matrix starts with entries between -1 and 1, and the chosen kind then alters or
        // replaces them. The ten kinds are equally likely, about 100,000 matrices each.
        for (S& x : a.m) x = unit(bits);
        switch (kind(bits)) {
        case 0: break;
        case 1:  // wide exponents
            for (S& x : a.m) x = std::ldexp(x, exponent(bits));
            break;
        case 2: {  // a repeated row, or a repeated column
            // The offset is 1 to 3, so j always differs from i; i = 3 with offset 1 gives j = 0.
            const int i = pick(bits) % 4, j = (i + 1 + pick(bits) % 3) % 4;
            for (int k = 0; k < 4; ++k) (bits() & 1) ? (a.at(j, k) = a.at(i, k)) : (a.at(k, j) = a.at(k, i));
            break;
        }
        case 3: {  // a row that is the sum of two others, or a zero column
            const int i = pick(bits) % 4;
            for (int k = 0; k < 4; ++k) {
                if (bits() & 1) a.at(i, k) = a.at((i + 1) % 4, k) + a.at((i + 2) % 4, k);
                else a.at(k, i) = 0;
            }
            break;
        }
        case 4: {  // near the guard: c*I plus small noise, c^8 close to 1e-30
            // c is about 1.78e-4, varied by up to 1/64 either way. The eighth power turns that
            // into roughly -12% to +13%, enough to land on both sides of the limit. k % 5 == 0
            // picks the diagonal.
            const S c = S(std::pow(10.0, -30.0 / 8)) * (S(1) + unit(bits) / 64);
            for (int k = 0; k < 16; ++k) a.m[k] = (k % 5 == 0 ? c : 0) + a.m[k] * c / 4096;
            break;
        }
        case 5:  // subnormals and signed zeros
            for (S& x : a.m) {
                // A quarter of the entries become tiny, a quarter signed zeros, and half stay. The
                // product is rounded before the factor 8: 0.7 becomes 8 * denorm_min, while 0.3
                // becomes 0.
                const int r = pick(bits);
                x = r < 4 ? x * std::numeric_limits<S>::denorm_min() * 8 : r < 8 ? S(r & 1 ? -0.0 : 0.0) : x;
            }
            break;
        case 6:  // small integers: exact cancellations and zero determinants
            for (S& x : a.m) x = S(pick(bits) % 5) - 2;
            // Entries run from -2 to 2, so products and sums are exact and a zero determinant
            // comes out as exactly zero.
            break;
        case 7:  // one to three infinities or NaNs
            // Positions are drawn independently, so a later draw can overwrite an earlier one. An
            // entry is NaN half the time, and +infinity or -infinity a quarter each.
            for (int n = 1 + pick(bits) % 3; n > 0; --n)
                a.m[pick(bits)] = (bits() & 1) ? std::numeric_limits<S>::quiet_NaN()
                                               : ((bits() & 1) ? 1 : -1) * std::numeric_limits<S>::infinity();
            break;
        case 8:  // one huge entry: overflowing products with a finite determinant or not
            a.m[pick(bits)] = std::numeric_limits<S>::max() / S(1 + pick(bits));
            break;
        default:  // exactly representable, well conditioned
            // Rounds to a multiple of 1/256, for example 0.3 to 77/256, then adds 2 on the
            // diagonal to keep the matrix away from singular.
            for (int k = 0; k < 16; ++k) a.m[k] = S(std::ldexp(std::round(a.m[k] * 256), -8)) + (k % 5 == 0 ? 2 : 0);
            break;
        }
    }
    return all;
}

// NaNs match NaNs (their sign and payload are not promised); every other bit
// pattern, zeros' signs included, must be the scalar formula's.
template <class S>
bool same_result(S got, S want)
{
    // If only got is NaN, the bit comparison below reports the difference.
    if (std::isnan(want)) return std::isnan(got);
    return std::memcmp(&got, &want, sizeof(S)) == 0;
}

TYPED_TEST(Mat, CompiledInversesGiveTheScalarFormulasBits)
{
    using S = TypeParam;
    using detail::inverse_path;
    const std::vector<mat<S, 4>> fixture = inverse_fixture<S>(1000000);
    struct Form { const char* name; std::function<mat<S, 4>(const mat<S, 4>&)> run; };
    std::vector<Form> forms = {{"minverse", [](const mat<S, 4>& a) { return minverse(a); }},
                               {"mat::inverse", [](const mat<S, 4>& a) { return a.inverse(); }}};
    // Executing an instruction set the CPU lacks is an illegal instruction, so these forms join
    // the list only after the availability check.
    if (detail::inverse_path_available(inverse_path::sse2))
        forms.push_back({"sse2", [](const mat<S, 4>& a) { return detail::minverse_on(inverse_path::sse2, a); }});
    if (detail::inverse_path_available(inverse_path::avx2))
        forms.push_back({"avx2", [](const mat<S, 4>& a) { return detail::minverse_on(inverse_path::avx2, a); }});
    else
        std::printf("this CPU has no AVX2: its form is not checked here\n");
    std::size_t zero_results = 0, non_finite = 0;
    for (const Form& form : forms) {
        std::size_t mismatches = 0;
        // Stops a form after five differing matrices to keep the log readable; the break below
        // counts each matrix once, at its first wrong element.
        for (std::size_t n = 0; n < fixture.size() && mismatches < 5; ++n) {
            const mat<S, 4> want = detail::minverse_on(inverse_path::scalar, fixture[n]);
            const mat<S, 4> got = form.run(fixture[n]);
            for (int k = 0; k < 16; ++k)
                if (!same_result(got.m[k], want.m[k])) {
                    ADD_FAILURE() << form.name << ", matrix " << n << ", element " << k << ": " << got.m[k] << " for " << want.m[k];
                    ++mismatches;
                    break;
                }
            // The reference results are the same for every form, so they are counted during the
            // first one only; otherwise the totals would grow with the number of forms.
            if (&form == &forms.front()) {
                zero_results += std::all_of(want.m, want.m + 16, [](S x) { return x == 0; });
                non_finite += !std::all_of(want.m, want.m + 16, [](S x) { return std::isfinite(x); });
            }
        }
    }
    // The fixture reaches both sides of the guard and non-finite results.
    EXPECT_GT(zero_results, fixture.size() / 10);
    // Of a million matrices, between 100,000 and 500,000 must give all zeros. A change to the
    // fixture's mix of kinds can fail here even when every form agrees.
    EXPECT_LT(zero_results, fixture.size() / 2);
    EXPECT_GT(non_finite, 500u);
}

// The names without an f suffix work in double and the f ones in float. The values are powers of
// two or small integers, so both precisions are exact.
TEST(MatNames, FamilyRoutinesCarryTheirPrefix)
{
    double a[9] = {2, 0, 0, 0, 4, 0, 0, 0, 8};
    mat3_inverse(a);
    EXPECT_EQ(a[4], 0.25);
    float f[4] = {1, 2, 3, 4};
    mat2f_inverse(f);
    EXPECT_EQ(f[0], -2.0f);
    float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(mat3f_det(identity), 1.0f);
    cumat4 m;
    m.at(0, 0) = m.at(1, 1) = m.at(2, 2) = m.at(3, 3) = 2;
    EXPECT_EQ(minverse(m).at(3, 3), 0.5);
    cumat4f mf;
    mf.at(0, 0) = mf.at(1, 1) = mf.at(2, 2) = mf.at(3, 3) = 2;
    EXPECT_EQ(mf.inverse().at(0, 0), 0.5f);
}

// One body is compiled for both sides, so host and device perform the same sequence of calls. It
// needs no input and returns a single matrix.
struct GeometryInKernel {
    __host__ __device__ cumat3 operator()() const
    {
        cumat3 a;
        a.at(0, 0) = 2;
        a.at(0, 1) = 1;
        a.at(1, 1) = 3;
        a.at(2, 0) = -1;
        a.at(2, 2) = 4;
        cumat3 r = a.inverse();
        double arr[9];
        mat3_rot_from_axisangle(cuvect3(1, 2, 3), 0.7, arr);
        const cuvect3 v = mat3_mult(arr, cuvect3_normalize(cuvect3(3, -1, 2)));
        cumat4 b;
        // These small integers give a determinant of 36, far above the guard, so bi is a real
        // inverse and not the zero fallback.
        for (int k = 0; k < 16; ++k) b.m[k] = (k * 7 % 5) + (k % 5 == 0 ? 3 : 0);
        const cumat4 bi = minverse(b);
        // Folds the rotation, normalization, 4x4 inverse and cross product into two elements of r,
        // so a device error in any of them shows in the one returned matrix.
        r.m[0] += v.x + bi.m[5];
        r.m[1] += cuvect3_cross(v, cuvect3(1, 0, 0)).y;
        return r;
    }
};

TEST(GeometryInKernel, MatchesTheHost)
{
    DZ_REQUIRE_DEVICE();
    const cumat3 host = GeometryInKernel{}();
    const cumat3 device = dztest::run_in_kernel(GeometryInKernel{});
    // A tolerance and not equality, because sine, cosine and fused operations may round
    // differently on the device.
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(device.m[k], host.m[k], 1e-12) << k;
}

}  // namespace
