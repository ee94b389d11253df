// StrokePathCollector: joining pieces into whole (and closed) paths, dashing, snapping, and the
// dash patterns that must be refused rather than loop.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "render/tess/PointTransformer.h"
#include "render/tess/stroke/StrokePathCollector.h"

namespace Rediduduv {
namespace Render {
namespace {

struct Pt {
    float x, y;
};

class StrokePathCollectorTest : public ::testing::Test {
protected:
    StrokePathCollectorTest() : collector(&arena) {}

    // Ends the path but does not join it to the others; a test calls JoinPaths before it reads the
    // output with Paths.
    void Piece(std::initializer_list<Pt> pts) {
        for (const Pt& p : pts)
            collector.AddPoint(p.x, p.y);
        collector.FinalizePath(0, 0, false, false);
    }
    // Each record names a run of Count() vertices, starting at firstVertex, in one shared vertex
    // list. The points are copied out, so a result stays valid when the collector is cleared or
    // changed.
    std::vector<std::vector<Pt>> Paths() const {
        std::vector<std::vector<Pt>> out;
        for (uint32_t p = 0; p < collector.GetPathCount(); ++p) {
            const PathRecord& r = collector.GetPath(p);
            std::vector<Pt> pts;
            for (uint32_t k = 0; k < r.Count(); ++k)
                pts.push_back(
                    {collector.GetVertex(r.firstVertex + k).x, collector.GetVertex(r.firstVertex + k).y});
            out.push_back(pts);
        }
        return out;
    }
    // Relies on count starting at 0 in a new DashPattern. The number of lengths is not checked
    // here, so callers must stay within the array.
    static DashPattern Pattern(std::initializer_list<float> lengths, float offset = 0.0f) {
        DashPattern d;
        for (float l : lengths)
            d.lengths[d.count++] = l;
        d.offset = offset;
        return d;
    }

    // Declared before the collector, which keeps a pointer to it: members are built in this order
    // and destroyed in reverse.
    ArenaAllocator arena;
    StrokePathCollector collector;
    ToleranceParams tolerances;
};

TEST_F(StrokePathCollectorTest, ContinuingPiecesJoinAndSquaresClose) {
    // Two drawing paths, the second starting where the first ended, become one piece at once.
    Piece({{0, 0}, {5, 0}});
    Piece({{5, 0}, {5, 5}});
    EXPECT_EQ(collector.GetInputPathCount(), 1u);
    collector.JoinPaths();
    auto paths = Paths();
    ASSERT_EQ(paths.size(), 1u);
    // Two pieces of two points give three, because the shared point (5, 0) is kept once.
    EXPECT_EQ(paths[0].size(), 3u);
    EXPECT_FALSE(collector.GetPath(0).IsClosed());

    // A square of four separate edges given out of order joins into one closed path.
    collector.Clear();
    Piece({{10, 0}, {10, 10}});
    Piece({{0, 10}, {0, 0}});
    Piece({{0, 0}, {10, 0}});
    Piece({{10, 10}, {0, 10}});
    // The chain runs (0,0), (10,0), (10,10), (0,10) and back, which takes the pieces in the order
    // third, first, fourth, second.
    collector.JoinPaths();
    paths = Paths();
    ASSERT_EQ(paths.size(), 1u);
    // Four corners and the start point repeated at the end; the repeat has to match exactly, as
    // checked below.
    ASSERT_EQ(paths[0].size(), 5u);
    EXPECT_TRUE(collector.GetPath(0).IsClosed());
    EXPECT_EQ(paths[0].front().x, paths[0].back().x);
    EXPECT_EQ(paths[0].front().y, paths[0].back().y);
}

TEST_F(StrokePathCollectorTest, ReversedPiecesAndLonePoints) {
    Piece({{0, 0}, {5, 0}});
    // Joining needs the end of one piece to meet the start of another. Both pieces end at (5, 0)
    // and neither is turned round, so two paths of two points remain.
    Piece({{10, 0}, {5, 0}}); // meets the first only end to end
    collector.AddPoint(50, 50);
    collector.FinalizePath(0, 0, false, false); // a lone point is dropped
    collector.JoinPaths();
    EXPECT_EQ(collector.GetPathCount(), 2u);
    EXPECT_EQ(collector.GetOutVertexCount(), 4u);
}

TEST_F(StrokePathCollectorTest, DashesCutAStraightLine) {
    // With [4, 2] and offset 5 the line starts inside the gap from 4 to 6, with 1 unit of it left:
    // dashes cover 1 to 5 and 7 to 10. A line that starts or ends in a gap gives a path of a
    // single point there, such as {0} in the second case and {10} in the third.
    struct Case {
        std::vector<float> pattern;
        float offset;
        std::vector<std::vector<float>> xs; // x of each output path's points
    } cases[] = {
        {{4, 2}, 0, {{0, 4}, {6, 10}}},
        {{4, 2}, 5, {{0}, {1, 5}, {7, 10}}},
        {{3}, 0, {{0, 3}, {6, 9}, {10}}}, // odd counts repeat: [3, 3]
    };
    for (const Case& c : cases) {
        // Dashing replaces the joined paths, so each case starts again from fresh input.
        collector.Clear();
        Piece({{0, 0}, {10, 0}});
        collector.JoinPaths();
        DashPattern d;
        for (float l : c.pattern)
            d.lengths[d.count++] = l;
        d.offset = c.offset;
        ASSERT_TRUE(collector.FlattenAndDash(d, tolerances, 1.0f));
        auto paths = Paths();
        ASSERT_EQ(paths.size(), c.xs.size()) << c.offset;
        for (size_t p = 0; p < paths.size(); ++p) {
            ASSERT_EQ(paths[p].size(), c.xs[p].size());
            for (size_t k = 0; k < paths[p].size(); ++k)
                EXPECT_NEAR(paths[p][k].x, c.xs[p][k], 1e-5) << p << " " << k;
        }
    }
}

TEST_F(StrokePathCollectorTest, PatternsThatNeverAdvanceAreRefused) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::vector<float> pattern;
        float offset;
        bool usable;
    } cases[] = {
        {{0, 0}, 0, false},   {{0}, 0, false},      {{0, 0, 0, 0}, 3, false}, {{4, -2}, 0, false},
        {{-1, -1}, 0, false}, {{nan, 1}, 0, false}, {{inf, 1}, 0, false},     {{4, 2}, -1, false},
        {{4, 2}, nan, false}, {{}, 0, false},       {{0, 5}, 0, true},        {{4, 2}, 1e30f, true},
    };
    // Refused are patterns whose lengths add up to 0, contain a negative, NaN or infinite value,
    // or are empty, and offsets that are negative or NaN. {0, 5} is accepted because its sum still
    // advances. The offset 1e30 has to be reduced in one go: taking the period of 6 from a float
    // that large leaves it unchanged, so a loop of subtractions would never end.
    for (const Case& c : cases) {
        collector.Clear();
        Piece({{0, 0}, {10, 0}});
        collector.JoinPaths();
        DashPattern d;
        for (float l : c.pattern)
            d.lengths[d.count++] = l;
        d.offset = c.offset;
        // The check and the dashing must agree, so that a caller can rely on either.
        EXPECT_EQ(d.IsUsable(), c.usable);
        EXPECT_EQ(collector.FlattenAndDash(d, tolerances, 1.0f), c.usable);
        if (!c.usable) {
            // The stroke stays as it was: undashed.
            auto paths = Paths();
            ASSERT_EQ(paths.size(), 1u);
            EXPECT_EQ(paths[0].size(), 2u);
        }
    }
}

TEST_F(StrokePathCollectorTest, DashedCurvesAreFlattenedFirst) {
    collector.AddPoint(0, 0);
    collector.AddQuadratic(50, 100, 100, 0);
    collector.FinalizePath(0, 0, false, false);
    collector.JoinPaths();
    // One period is 20 units, so a curve of about 148 units gives around 8 dashes; the test asks
    // for 5 to leave some room.
    ASSERT_TRUE(collector.FlattenAndDash(Pattern({10, 10}), tolerances, 1.0f));
    // About 150 units of curve make several dashes, each point on or near the curve.
    EXPECT_GE(collector.GetPathCount(), 5u);
    // The curve peaks at y = 50, half the height of its control point. A control point left in the
    // output, at y = 100, would fail.
    for (uint32_t i = 0; i < collector.GetOutVertexCount(); ++i)
        EXPECT_LE(collector.GetVertex(i).y, 50.5f);
}

TEST_F(StrokePathCollectorTest, SnappingFollowsAxisParallelSegments) {
    Piece({{0.4f, 0.4f}, {3.3f, 2.2f}});                    // no axis-parallel segment
    Piece({{10.4f, 2.4f}, {12.6f, 2.4f}});                  // horizontal only: y snapped
    Piece({{-2.4f, 20.3f}, {-2.4f, 25.6f}, {4.4f, 25.6f}}); // both
    collector.JoinPaths();
    // A snapped coordinate becomes its floor plus the 0.5 given here, so -2.4 turns into -2.5 and
    // 2.4 into 2.5. Cutting off the fraction instead would give -1.5 for the first.
    collector.SnapToPixels(0.5f, 0.5f);
    auto paths = Paths();
    ASSERT_EQ(paths.size(), 3u);
    // Sorted by start x: the third piece first.
    EXPECT_FLOAT_EQ(paths[0][0].x, -3.0f + 0.5f);
    EXPECT_FLOAT_EQ(paths[0][0].y, 20.0f + 0.5f);
    EXPECT_FLOAT_EQ(paths[1][0].x, 0.4f);
    EXPECT_FLOAT_EQ(paths[1][1].y, 2.2f);
    // A horizontal segment fixes only y. Snapping x as well would need a vertical segment in the
    // same piece, so 10.4 stays.
    EXPECT_FLOAT_EQ(paths[2][0].x, 10.4f);
    EXPECT_FLOAT_EQ(paths[2][0].y, 2.0f + 0.5f);

    MatrixPointTransformer doubling(Matrix2x4::Scaling(2.0f, 2.0f));
    collector.TransformPoints(doubling);
    collector.Translate(1.0f, 0.0f);
    // The order matters: -2.5 doubled and then moved by 1 is -4, while moving first would give -3.
    EXPECT_FLOAT_EQ(collector.GetVertex(0).x, (-3.0f + 0.5f) * 2.0f + 1.0f);
}

} // namespace
} // namespace Render
} // namespace Rediduduv
