// The packed stream of ShapePathBuilder byte for byte, its variable-length style numbers, and
// reading it back (cubics included) without reading past the end of short or odd streams.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "render/tess/ShapePathBuilder.h"

namespace Rediduduv {
namespace {

using RIr::ShapeData;
using RIr::ShapePathBuilder;
using RIr::ShapePathCursor;

// Copies the stream out, so that a whole vector can be compared and the bytes can be handed to
// other builders.
std::vector<uint8_t> Bytes(const ShapePathBuilder& b) {
    return std::vector<uint8_t>(b.GetCommandBytes(), b.GetCommandBytes() + b.GetCommandLength());
}

void PushFloat(std::vector<uint8_t>* out, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    for (int i = 0; i < 4; ++i)
        out->push_back(uint8_t(bits >> (8 * i)));
}

TEST(ShapePathBuilderPacked, OneLinePathHasTheDocumentedBytes) {
    Ptr<ShapePathBuilder> b = AdoptRef(new ShapePathBuilder);
    b->BeginPath(1, 1, 1);
    b->MoveTo(0.0f, 0.0f);
    b->LineTo(0.0f, 16.0f);
    b->EndPath();
    b->EndShape();
    // Begin layer (0), begin path (1), three style numbers, then the start point's command (2). A
    // style number keeps its count of extra bytes in the low two bits and its value above them, so
    // 1 is stored as 1 << 2 = 4.
    std::vector<uint8_t> expected = {0, 1, 4, 4, 4, 2};
    PushFloat(&expected, 0.0f);
    PushFloat(&expected, 0.0f);
    expected.push_back(3);
    PushFloat(&expected, 0.0f);
    PushFloat(&expected, 16.0f);
    // EndPath wrote the 6, so EndShape has only the 7 to add.
    expected.push_back(6);
    expected.push_back(7);
    EXPECT_EQ(Bytes(*b), expected);

    // The cursor holds the read position, and the builder is not rewound between calls. NextPath
    // yields the start point and styles; NextEdge then has to run to kEdgeEnd before NextPath can
    // find what follows.
    ShapePathCursor cursor;
    float pt[2], e[6];
    uint32_t st[3];
    ASSERT_EQ(b->NextPath(&cursor, pt, st), ShapeData::kPathNewStyles);
    EXPECT_EQ(st[0], 1u);
    EXPECT_EQ(st[1], 1u);
    EXPECT_EQ(st[2], 1u);
    EXPECT_EQ(pt[0], 0.0f);
    EXPECT_EQ(pt[1], 0.0f);
    ASSERT_EQ(b->NextEdge(&cursor, e), ShapeData::kEdgeLine);
    EXPECT_EQ(e[1], 16.0f);
    EXPECT_EQ(b->NextEdge(&cursor, e), ShapeData::kEdgeEnd);
    EXPECT_EQ(b->NextPath(&cursor, pt, st), ShapeData::kPathEnd);
}

TEST(ShapePathBuilderPacked, ClosedRectangleTakesFiftyTwoBytes) {
    Ptr<ShapePathBuilder> b = AdoptRef(new ShapePathBuilder);
    b->BeginPath(1, 0, 0);
    b->MoveTo(0, 0);
    b->LineTo(10, 0);
    b->LineTo(10, 10);
    b->LineTo(0, 10);
    b->LineTo(0, 0);
    b->EndShape();
    EXPECT_EQ(b->GetCommandLength(), 52u);
}

TEST(ShapePathBuilderPacked, StyleNumbersTakeOneToFourBytes) {
    // Two bits of the first byte are taken by the length, which leaves 6, 14, 22 or 30 bits for
    // the value. The cases sit on both sides of each limit: 63 is the last value to fit one byte
    // and 64 the first to need two.
    struct Case {
        uint32_t value;
        size_t bytes;
    } cases[] = {{0, 1},     {63, 1},       {64, 2},      {16383, 2},
                 {16384, 3}, {0x3FFFFF, 3}, {4194304, 4}, {0x3FFFFFFF, 4}};
    for (const Case& c : cases) {
        Ptr<ShapePathBuilder> b = AdoptRef(new ShapePathBuilder);
        // The result is the size of the last number alone: the two zeros before it take a byte
        // each and are not counted.
        EXPECT_EQ(b->BeginPath(0, 0, c.value), c.bytes) << c.value;
        b->MoveTo(1, 2);
        b->LineTo(3, 4);
        b->EndShape();
        // begin layer, begin path, two one-byte numbers, the tested one
        EXPECT_EQ(b->GetCommandBytes()[4] & 3u, c.bytes - 1) << c.value;
        ShapePathCursor cursor;
        float pt[2];
        uint32_t st[3];
        ASSERT_EQ(b->NextPath(&cursor, pt, st), ShapeData::kPathNewStyles);
        EXPECT_EQ(st[2], c.value);
        // The start point follows the tested number directly, so a wrong length would show here as
        // shifted floats.
        EXPECT_EQ(pt[0], 1.0f);
        EXPECT_EQ(pt[1], 2.0f);
    }
}

TEST(ShapePathBuilderPacked, CurvesReadBackWithAllTheirPoints) {
    Ptr<ShapePathBuilder> b = AdoptRef(new ShapePathBuilder);
    b->BeginPath(0, 1, 0);
    b->MoveTo(0, 0);
    b->QuadTo(5, 10, 10, 0);
    b->CubicTo(12, 1, 13, 2, 14, 3);
    b->EndShape();
    // The current point after a curve is its end point, not a control point.
    EXPECT_EQ(b->GetCurrentX(), 14.0f);
    ShapePathCursor cursor;
    float pt[2], e[6];
    uint32_t st[3];
    ASSERT_EQ(b->NextPath(&cursor, pt, st), ShapeData::kPathNewStyles);
    ASSERT_EQ(b->NextEdge(&cursor, e), ShapeData::kEdgeQuad);
    // A quad fills four floats, the control point and then the end point, so e[3] is the end's y;
    // a cubic fills all six.
    EXPECT_EQ(e[0], 5.0f);
    EXPECT_EQ(e[3], 0.0f);
    ASSERT_EQ(b->NextEdge(&cursor, e), ShapeData::kEdgeCubic);
    const float expected[6] = {12, 1, 13, 2, 14, 3};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(e[i], expected[i]);
    EXPECT_EQ(b->NextEdge(&cursor, e), ShapeData::kEdgeEnd);
    EXPECT_EQ(b->NextPath(&cursor, pt, st), ShapeData::kPathEnd);
}

TEST(ShapePathBuilderPacked, SecondLayerAndEndShapeStates) {
    Ptr<ShapePathBuilder> b = AdoptRef(new ShapePathBuilder);
    b->BeginPath(1, 0, 0);
    b->MoveTo(0, 0);
    b->LineTo(1, 1);
    b->EndPath();
    b->BeginShape();
    b->BeginPath(2, 0, 0);
    b->MoveTo(5, 5);
    // State 3 (a start point): EndShape ends the path first, then the data.
    b->EndShape();
    size_t n = b->GetCommandLength();
    EXPECT_EQ(b->GetCommandBytes()[n - 2], 6);
    EXPECT_EQ(b->GetCommandBytes()[n - 1], 7);
    b->EndShape(); // state 6: nothing more
    EXPECT_EQ(b->GetCommandLength(), n);

    ShapePathCursor cursor;
    float pt[2], e[6];
    uint32_t st[3];
    EXPECT_EQ(b->NextPath(&cursor, pt, st), ShapeData::kPathNewStyles);
    // Moves past the first path's edges without decoding them for the caller. The next NextPath
    // also has to step over the byte that begins the second layer.
    b->SkipEdges(&cursor);
    EXPECT_EQ(b->NextPath(&cursor, pt, st), ShapeData::kPathNewStyles);
    EXPECT_EQ(st[0], 2u);
    // The second path has a start point but no edge, so its first read is already the end.
    EXPECT_EQ(b->NextEdge(&cursor, e), ShapeData::kEdgeEnd);
    EXPECT_EQ(b->NextPath(&cursor, pt, st), ShapeData::kPathEnd);
}

TEST(ShapePathBuilderPacked, EmptyLayerAndTruncatedStreamsEndWithoutOverreading) {
    // BeginShape at once followed by EndShape: bytes 0, 6, 7.
    {
        Ptr<ShapePathBuilder> b = AdoptRef(new ShapePathBuilder);
        b->BeginShape();
        b->EndShape();
        ASSERT_EQ(b->GetCommandLength(), 3u);
        ShapePathCursor cursor;
        float pt[2];
        uint32_t st[3];
        EXPECT_EQ(b->NextPath(&cursor, pt, st), ShapeData::kPathEnd);
        EXPECT_LE(cursor.position, 3u);
        // Asking again after the end gives the end again.
        EXPECT_EQ(b->NextPath(&cursor, pt, st), ShapeData::kPathEnd);
    }
    // Every prefix of a full stream reads to an end within its length.
    Ptr<ShapePathBuilder> full = AdoptRef(new ShapePathBuilder);
    // 70 needs two bytes and 20000 three, so some prefixes stop in the middle of a style number;
    // others stop inside a float or right after a command.
    full->BeginPath(70, 0, 20000);
    full->MoveTo(1, 2);
    full->LineTo(3, 4);
    full->QuadTo(5, 6, 7, 8);
    full->CubicTo(9, 10, 11, 12, 13, 14);
    full->EndShape();
    const std::vector<uint8_t> bytes = Bytes(*full);
    for (size_t len = 0; len <= bytes.size(); ++len) {
        ShapePathCursor cursor;
        float pt[2], e[6];
        uint32_t st[3];
        // Both loops share this count, one for each path and each edge. The full stream uses 1 + 3
        // = 4, so a reader that never reports an end runs into the limits and fails the check
        // below instead of hanging.
        int guard = 0;
        Ptr<ShapePathBuilder> prefix = AdoptRef(new ShapePathBuilder);
        ASSERT_TRUE(prefix->AssignCommands(bytes.data(), len));
        while (prefix->NextPath(&cursor, pt, st) != ShapeData::kPathEnd && guard < 10) {
            ++guard;
            while (prefix->NextEdge(&cursor, e) != ShapeData::kEdgeEnd && guard < 100)
                ++guard;
            ASSERT_LE(cursor.position, len);
        }
        EXPECT_LT(guard, 10) << len;
        EXPECT_LE(cursor.position, len);
    }
}

TEST(ShapePathBuilderPacked, LineStylesCountUp) {
    Ptr<ShapePathBuilder> b = AdoptRef(new ShapePathBuilder);
    EXPECT_EQ(b->AddLineStyle(1.0f, 3.0f), 1u);
    EXPECT_EQ(b->AddLineStyle(2.0f, 3.0f), 2u);
    EXPECT_EQ(b->AddLineStyle(3.0f, 3.0f), 3u);
    RIr::ShapeLineStyle s;
    // Numbers start at 1, so 2 names the second style added. The scale and colour checked below
    // were not passed to AddLineStyle; they are what a style holds without them.
    b->GetLineStyle(2, &s);
    EXPECT_EQ(s.width, 2.0f);
    EXPECT_EQ(s.unitScale, 1.0f);
    EXPECT_EQ(s.colour, 0xFFFF0000u);
}

} // namespace
} // namespace Rediduduv
