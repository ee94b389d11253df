// The float rectangle's set operations and emptiness rules.
#include <gtest/gtest.h>

#include <cmath>

#include "render/math/Types2D.h"

using namespace Rediduduv::Render;

TEST(RectF, EmptinessCoversZeroAreaReversedAndNaN) {
    EXPECT_FALSE(RectF(0, 0, 1, 1).IsEmpty());
    EXPECT_TRUE(RectF(0, 0, 0, 1).IsEmpty());
    EXPECT_TRUE(RectF(2, 0, 1, 1).IsEmpty());
    // Comparisons with NaN are false, so emptiness has to mean "not x1 < x2"; testing x1 >= x2
    // would let NaN through.
    EXPECT_TRUE(RectF(0, 0, std::nanf(""), 1).IsEmpty());
    EXPECT_EQ(RectF(3, 4, 1, 2).Normalized(), RectF(1, 2, 3, 4));
}

TEST(RectF, UnionSkipsEmptyOperands) {
    RectF r;
    r.Union(RectF(1, 1, 2, 2));
    EXPECT_EQ(r, RectF(1, 1, 2, 2)); // the empty start does not pull in the origin
    // A zero-width rectangle is skipped although its points lie outside r.
    r.Union(RectF(5, 5, 5, 9));
    EXPECT_EQ(r, RectF(1, 1, 2, 2));
    r.Union(RectF(-1, 0, 1.5f, 3));
    EXPECT_EQ(r, RectF(-1, 0, 2, 3));
}

TEST(RectF, IntersectReportsDisjointRectangles) {
    RectF r(0, 0, 10, 10);
    EXPECT_TRUE(r.Intersect(RectF(5, -5, 20, 5)));
    EXPECT_EQ(r, RectF(5, 0, 10, 5));
    EXPECT_FALSE(r.Intersect(RectF(11, 0, 12, 5)));
    // On a miss r is reset, so its old value is lost.
    EXPECT_EQ(r, RectF());
    // Sharing just a corner counts as intersecting, even with no common area.
    EXPECT_TRUE(RectF(0, 0, 1, 1).Intersects(RectF(1, 1, 2, 2)));
    EXPECT_FALSE(RectF(0, 0, 1, 1).Intersects(RectF(1.5f, 0, 2, 1)));
}
