// Vector types of both precisions and all three dimensions.
#include "test_support.hpp"

#include <daziduza2/qelcugeom.hpp>

#include <cmath>
#include <limits>

namespace {

using namespace davorav;
using dztest::same_bits;

// Checks the two-, three- and four-component vectors in three typed tests, run once for double and
// once for float, followed by one plain test of the functions that have the type name in their own
// name. Each test builds its own small vectors and shares no state with the others. Expected
// values are mostly exact, so plain equality serves; bit comparison appears only where the sign of
// zero matters.
template <class S>
class Vect3 : public ::testing::Test {};
using Precisions = ::testing::Types<double, float>;
TYPED_TEST_SUITE(Vect3, Precisions);

TYPED_TEST(Vect3, ConstructionAndIndexMapping)
{
    using V = vect<TypeParam, 3>;
    const V zero;
    EXPECT_EQ(zero.x, 0);
    EXPECT_EQ(zero.y, 0);
    EXPECT_EQ(zero.z, 0);
    V v(1, 2, 3);
    const V& cv = v;
    for (int i : {-1, 3, 5, 1000}) {
        EXPECT_EQ(v[i], 1) << i;
        EXPECT_EQ(cv[i], 1) << i;
    }
    EXPECT_EQ(v[1], 2);
    EXPECT_EQ(cv[2], 3);
    // The mutable index returns a reference, so a write through an out-of-range index lands in x
    // as well.
    v[7] = 9;
    EXPECT_EQ(v.x, 9);

    vect<TypeParam, 2> v2(4, 5);
    EXPECT_EQ(v2[1], 5);
    EXPECT_EQ(v2[2], 4);  // only index 1 reads y
    EXPECT_EQ(v2[-1], 4);
    vect<TypeParam, 4> v4(1, 2, 3, 4);
    EXPECT_EQ(v4[3], 4);
    EXPECT_EQ(v4[4], 1);
    static_assert(sizeof(V) == 3 * sizeof(TypeParam), "components are stored contiguously");
}

TYPED_TEST(Vect3, ArithmeticAndCross)
{
    using V = vect<TypeParam, 3>;
    V a(1, 0, 1), b(0, 1, -1);
    // Traced: (0·(-1) - 1·1, 1·0 - 1·(-1), 1·1 - 0·0) = (-1, 1, 1).
    const V c = detail::cross(a, b);
    EXPECT_EQ(c.x, -1);
    EXPECT_EQ(c.y, 1);
    EXPECT_EQ(c.z, 1);
    const V self = detail::cross(a, a);
    EXPECT_EQ(detail::dot(self, self), 0);
    const V sum = a + b, diff = a - b, scaled = a * TypeParam(3), quot = V(1, 2, 3) / TypeParam(4);
    EXPECT_EQ(sum.z, 0);
    EXPECT_EQ(diff.z, 2);
    EXPECT_EQ(scaled.x, 3);
    EXPECT_EQ(quot.z, TypeParam(0.75));
    const V inf = V(1, 2, 3) / TypeParam(0);
    EXPECT_TRUE(std::isinf(inf.x) && inf.x > 0 && std::isinf(inf.z));
    // Equality treats -0.0 and 0.0 as the same, so only the bits show that negation flips the
    // sign; computing 0 - x would give +0.0 and fail here.
    const V neg = -V();
    EXPECT_TRUE(same_bits(neg.x, TypeParam(-0.0)) && same_bits(neg.y, TypeParam(-0.0)) && same_bits(neg.z, TypeParam(-0.0)));
    EXPECT_EQ(detail::cross(vect<TypeParam, 2>(1, 0), vect<TypeParam, 2>(0, 1)), 1);
    EXPECT_EQ(detail::cross(vect<TypeParam, 2>(0, 1), vect<TypeParam, 2>(1, 0)), -1);
}

TYPED_TEST(Vect3, NormNormalizeAndProjection)
{
    using S = TypeParam;
    using V = vect<S, 3>;
    EXPECT_EQ(detail::norm(V(1, 0, 1)), std::sqrt(S(2)));
    EXPECT_EQ(detail::norm(V(-1, 1, 1)), std::sqrt(S(3)));
    // Squared, these leave the type's range: 1e-400 or 1e-46 rounds to zero, and 1e400 or 1e40
    // becomes infinity.
    const S tiny = std::is_same_v<S, double> ? S(1e-200) : S(1e-23f);
    const S huge = std::is_same_v<S, double> ? S(1e200) : S(1e20f);
    const S nan = std::numeric_limits<S>::quiet_NaN();
    // No scaling: an underflowing or overflowing length gives the zero vector.
    for (const V& v : {V(), V(nan, 1, 1), V(tiny, 0, 0), V(huge, 0, 0)}) {
        const V n = detail::normalize(v);
        EXPECT_EQ(n.x, 0);
        EXPECT_EQ(n.y, 0);
        EXPECT_EQ(n.z, 0);
    }
    const V u = detail::normalize(V(3, 0, 4));
    // Must match a true division: in double, 3 * (1 / 5) rounds to a neighbour of 3 / 5.
    EXPECT_EQ(u.x, S(3) / S(5));
    // dot(a, b) / dot(b, b) = 10 / 4 = 2.5, times b gives z = 5.
    const V p = detail::proj(V(3, 4, 5), V(0, 0, 2));
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    EXPECT_EQ(p.z, 5);
    // A NaN from 0 / 0 would fail this comparison, since NaN equals nothing.
    const V none = detail::proj(V(3, 4, 5), V());
    EXPECT_EQ(detail::dot(none, none), 0);
    vect<S, 4> w(1, 2, 2, 4);
    EXPECT_EQ(detail::norm(w), S(5));
    EXPECT_EQ(detail::dot(w, w), S(25));
}

TEST(VectNames, FamilyFunctionsCarryTheTypeName)
{
    EXPECT_EQ(cuvect3_dot(cuvect3(1, 2, 3), cuvect3(4, 5, 6)), 32.0);
    EXPECT_EQ(cuvect3f_cross(cuvect3f(1, 0, 0), cuvect3f(0, 1, 0)).z, 1.0f);
    EXPECT_EQ(cuvect2_cross(cuvect2(2, 0), cuvect2(0, 3)), 6.0);
    EXPECT_EQ(cuvect2f_norm(cuvect2f(3, 4)), 5.0f);
    EXPECT_EQ(cuvect4_normalize(cuvect4(0, 0, 0, 2)).w, 1.0);
    EXPECT_EQ(cuvect4f_proj(cuvect4f(1, 2, 3, 4), cuvect4f(0, 5, 0, 0)).y, 2.0f);
    // Dot products sum left to right: (1e16 + 1) - 1e16 differs from 1e16 + (1 - 1e16).
    EXPECT_EQ(cuvect3_dot(cuvect3(1e16, 1, -1e16), cuvect3(1, 1, 1)), 0.0);
}

}  // namespace
