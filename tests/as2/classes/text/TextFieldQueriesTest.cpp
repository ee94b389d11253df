// TextField line and character queries on the three-line field of the text-field movie: every
// answer worked by hand from the glyph advances ('a' 6 pixels, 'b' 3, lines 12 pixels high, the
// 2-pixel gutter on the left and at the top), and the argument conversions (-1, NaN, 3000000000,
// a line past the last).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "as2/classes/text/TextFieldMovie.h"

namespace Rediduduv {
namespace AS2 {
namespace Test {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

using AS2TextFieldQueries = TextFieldMovieTest;

TEST_F(AS2TextFieldQueries, CharacterBoxes) {
    // "aab\rba\rb": x from the gutter plus the advances before, y from the gutter plus the lines
    // above; the box is the advance wide and the line high.
    struct Case {
        double index;
        double x, y, width, height;
    };
    const Case cases[] = {
        {0, 2, 2, 6, 12},  {1, 8, 2, 6, 12},  {2, 14, 2, 3, 12},
        {4, 2, 14, 3, 12}, {5, 5, 14, 6, 12}, {7, 2, 26, 3, 12},
    };
    for (const char* method : {"getCharBoundaries", "getExactCharBoundaries"}) {
        for (const Case& c : cases) {
            Value box = On(lines, method, {Value(c.index)});
            ASSERT_EQ(box.GetKind(), Value::kObject) << method << " " << c.index;
            EXPECT_EQ(box.GetObject()->GetObjectType(), ObjectType::kRectangle);
            if (std::string(method) == "getExactCharBoundaries")
                continue; // the glyph's own box: checked for placement below
            EXPECT_DOUBLE_EQ(Num(Member(box, "x")), c.x) << c.index;
            EXPECT_DOUBLE_EQ(Num(Member(box, "y")), c.y) << c.index;
            EXPECT_DOUBLE_EQ(Num(Member(box, "width")), c.width) << c.index;
            EXPECT_DOUBLE_EQ(Num(Member(box, "height")), c.height) << c.index;
        }
    }
    // The exact box of the second 'a' lies within its cell.
    Value exact = On(lines, "getExactCharBoundaries", {Value(1.0)});
    EXPECT_GE(Num(Member(exact, "x")), 8.0);
    EXPECT_LE(Num(Member(exact, "x")) + Num(Member(exact, "width")), 14.0);

    // -1 is 4294967295: past the text, null. A paragraph end and the end of the text: null.
    for (double index : {-1.0, 3.0, 8.0, 4294967295.0}) {
        EXPECT_EQ(On(lines, "getCharBoundaries", {Value(index)}).GetKind(), Value::kNull) << index;
    }
    // Too few arguments, or a this that is no text field: nothing, not even null.
    EXPECT_TRUE(On(lines, "getCharBoundaries").IsUndefined());
    Value method;
    m.ScriptObject(lines)->GetMember(env.get(), calls.Name("getCharBoundaries"), &method);
    Value result;
    env->Push(Value(0.0));
    method.Invoke(&result, m.ScriptObject(m.menu), env.get(), 1, env->GetStack().GetTopIndex());
    env->Drop(1);
    EXPECT_TRUE(result.IsUndefined());
}

TEST_F(AS2TextFieldQueries, IndexQueries) {
    struct Case {
        const char* method;
        double argument;
        double expected;
    };
    const Case cases[] = {
        {"getLineIndexOfChar", 0, 0},
        {"getLineIndexOfChar", 4, 1},
        {"getLineIndexOfChar", 7, 2},
        {"getLineIndexOfChar", -1, -1},
        {"getLineIndexOfChar", 8, -1}, // the end of the text holds no character
        {"getLineOffset", 0, 0},
        {"getLineOffset", 1, 4},
        {"getLineOffset", 2, 7},
        {"getLineOffset", kNaN, -1},
        {"getLineOffset", 99, -1},
        {"getLineLength", 0, 4}, // the paragraph end counts
        {"getLineLength", 1, 3},
        {"getLineLength", 2, 1},
        {"getLineLength", 3000000000.0, -1},
        {"getLineLength", -1, -1},
        {"getFirstCharInParagraph", 2, 0},
        {"getFirstCharInParagraph", 5, 4},
        {"getFirstCharInParagraph", 7, 7},
        {"getFirstCharInParagraph", kNaN, -1},
    };
    for (const Case& c : cases) {
        Value v = On(lines, c.method, {Value(c.argument)});
        ASSERT_EQ(v.GetKind(), Value::kNumber) << c.method << " " << c.argument;
        EXPECT_EQ(v.GetNumber(), c.expected) << c.method << " " << c.argument;
    }
    for (const char* method :
         {"getLineIndexOfChar", "getLineOffset", "getLineLength", "getFirstCharInParagraph"})
        EXPECT_TRUE(On(lines, method).IsUndefined()) << method;
}

TEST_F(AS2TextFieldQueries, PointQueries) {
    struct Case {
        double x, y;
        double character, line;
    };
    const Case cases[] = {
        {3, 3, 0, 0},    // in the first 'a' (2 to 8)
        {9, 3, 1, 0},    // in the second (8 to 14)
        {15, 3, 2, 0},   // in the 'b' (14 to 17)
        {6, 18, 5, 1},   // the 'a' of "ba" (5 to 11), second line (14 to 26)
        {3, 28, 7, 2},   // the last 'b'
        {150, 3, -1, 0}, // right of the text: no character, still the first line
        {3, 90, -1, -1}, // below the last line
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Num(On(lines, "getCharIndexAtPoint", {Value(c.x), Value(c.y)})), c.character)
            << c.x << "," << c.y;
        EXPECT_EQ(Num(On(lines, "getLineIndexAtPoint", {Value(c.x), Value(c.y)})), c.line)
            << c.x << "," << c.y;
    }
    EXPECT_TRUE(On(lines, "getCharIndexAtPoint", {Value(3.0)}).IsUndefined());
    EXPECT_TRUE(On(lines, "getLineIndexAtPoint", {Value(3.0)}).IsUndefined());
}

TEST_F(AS2TextFieldQueries, LineMetricsAndText) {
    // Line 1 is "ba": 3 + 6 = 9 pixels wide; ascent 0.8 and descent 0.2 of the 12-pixel size.
    Value metrics = On(lines, "getLineMetrics", {Value(1.0)});
    ASSERT_EQ(metrics.GetKind(), Value::kObject);
    EXPECT_DOUBLE_EQ(Num(Member(metrics, "ascent")), 9.6);
    EXPECT_DOUBLE_EQ(Num(Member(metrics, "descent")), 2.4);
    EXPECT_DOUBLE_EQ(Num(Member(metrics, "width")), 9.0);
    EXPECT_DOUBLE_EQ(Num(Member(metrics, "height")), 12.0);
    EXPECT_DOUBLE_EQ(Num(Member(metrics, "leading")), 0.0);
    EXPECT_DOUBLE_EQ(Num(Member(metrics, "x")), 2.0);
    for (double line : {-1.0, 3.0, 99.0, kNaN})
        EXPECT_TRUE(On(lines, "getLineMetrics", {Value(line)}).IsUndefined()) << line;

    struct Case {
        double line;
        const char* text;
    };
    const Case cases[] = {{0, "aab\r"}, {1, "ba\r"}, {2, "b"}, {3, ""}, {99, ""}};
    for (const Case& c : cases) {
        Value v = On(lines, "getLineText", {Value(c.line)});
        ASSERT_EQ(v.GetKind(), Value::kString) << c.line;
        EXPECT_EQ(Text(v), c.text) << c.line;
    }
    EXPECT_TRUE(On(lines, "getLineText", {Value(-1.0)}).IsUndefined());
    EXPECT_TRUE(On(lines, "getLineText").IsUndefined());
}

TEST_F(AS2TextFieldQueries, TheViewIsFormattedFirst) {
    // Text appended after the last query: the next query sees the new fourth line.
    EXPECT_EQ(Num(On(lines, "getLineOffset", {Value(3.0)})), -1);
    On(lines, "appendText", {Str("\raa")});
    EXPECT_EQ(Num(On(lines, "getLineOffset", {Value(3.0)})), 9);
    Value box = On(lines, "getCharBoundaries", {Value(10.0)});
    EXPECT_DOUBLE_EQ(Num(Member(box, "x")), 8.0);
    EXPECT_DOUBLE_EQ(Num(Member(box, "y")), 38.0);
}

} // namespace
} // namespace Test
} // namespace AS2
} // namespace Rediduduv
