// MovieClip drawing methods on a played SWF 6 movie, read back from the clip's drawing context:
// fill colours with their alpha rule, line styles with the name tables and the miter clamp, pen
// moves in twips, missing arguments, and lines turned off.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "as2/object/ArrayObject.h"
#include "as2/support/AS2MovieCalls.h"
#include "as2/support/AS2MovieFixture.h"
#include "render/image/gradient/GradientData.h"
#include "rir/display/DrawingContext.h"
#include "rir/display/DrawingShape.h"
#include "rir/display/Sprite.h"

namespace Rediduduv {
namespace AS2 {
namespace Test {
namespace {

// Drives the drawing methods of one clip through script calls, then reads the resulting styles,
// pen and shape straight from that clip's drawing context. SetUp plays the movie and builds the
// script environment the calls run in. The helpers either issue a call, build script arrays and
// objects as arguments, or fetch the style record at the context's current index. The context
// keeps its state between calls, so steps within a test build on earlier ones and their order
// matters, while the fixture is built anew for every test.
class AS2MovieClipDrawing : public ::testing::Test {
protected:
    void SetUp() override {
        // Play comes first because the global context, the level and the clips used below are
        // taken from the played movie. A fatal failure here also keeps the test body from running.
        ASSERT_TRUE(m.Play(host, 6)) << host.LogText();
        calls.SetGlobal(m.root->GetGlobalContext());
        clip = dynamic_cast<RIr::Sprite*>(static_cast<RIr::DisplayObjectBase*>(m.menu));
        ASSERT_NE(clip, nullptr);
        env = std::make_unique<Environment>(m.root->GetGlobalContext(), 6, m.level0);
    }
    void On(const char* method, std::vector<Value> args = {}) {
        calls.Call(*env, m.ScriptObject(clip), method, std::move(args));
    }
    RIr::DrawingContext* Drawing() { return clip->GetDrawingContext(); }
    // The colour of the current fill. When there is no record it gives 0xDEADBEEF, which matches
    // no expected colour in the table, so a missing fill shows up as a mismatch instead of a
    // crash.
    uint32_t FillColour() {
        RIr::ShapeFillStyle* style = Drawing()->GetShape()->GetFillStyleRecord(Drawing()->GetFill0Index());
        return style ? style->colour : 0xDEADBEEF;
    }
    // An Array of the values; Value::Unset() leaves a hole.
    Value List(std::vector<Value> values) {
        Value a = calls.New(*env, "Array");
        auto* array = static_cast<ArrayObject*>(a.GetObject());
        for (const Value& v : values) {
            // Only the unset kind becomes a hole. An undefined value would be pushed as an
            // ordinary element.
            if (v.GetKind() == Value::kUnset)
                array->PushBackHole();
            else
                array->PushBack(v);
        }
        return a;
    }
    // A plain object with number members (and "matrixType" when given).
    Value Box(std::vector<std::pair<const char*, double>> members, const char* matrixType = nullptr) {
        Value o = calls.New(*env, "Object");
        for (const auto& [name, value] : members)
            o.GetObject()->SetMember(env.get(), calls.Name(name), Value(value), 0);
        // Set apart from the loop because the member list carries numbers only, while this member
        // is a string.
        if (matrixType)
            o.GetObject()->SetMember(env.get(), calls.Name("matrixType"), calls.Str(matrixType), 0);
        return o;
    }
    // Null can mean two things: no fill record at the current index, or a record without a complex
    // fill. The refused gradients below accept either.
    RIr::ComplexFill* Fill() {
        RIr::ShapeFillStyle* style = Drawing()->GetShape()->GetFillStyleRecord(Drawing()->GetFill0Index());
        return style ? style->fill.Get() : nullptr;
    }
    // Looks the record up by the current line index, so it must be called again after a lineStyle
    // call; a pointer fetched earlier may belong to the previous style.
    RIr::ShapeLineStyle* Line() {
        return Drawing()->GetShape()->GetLineStyleRecord(Drawing()->GetLineStyleIndex());
    }

    AS2MovieHost host;
    AS2FixtureMovie m;
    AS2MovieCalls calls;
    RIr::Sprite* clip = nullptr;
    std::unique_ptr<Environment> env;
};

TEST_F(AS2MovieClipDrawing, FillColoursTakeTheirAlphaFromThePercentage) {
    // The percentage is held to 0..100 and scaled to 255, then replaces the top byte: 50 gives
    // 127, which is 0x7F, and -5 gives 0 with the colour bits kept. With no percentage the alpha
    // is 0xFF.
    struct Case {
        std::vector<Value> args;
        uint32_t expected;
    } cases[] = {
        {{Value(double(0xFF0000))}, 0xFFFF0000},
        {{Value(double(0x80FF0000u))}, 0xFFFF0000},           // the top byte is overwritten
        {{Value(double(0xFF0000)), Value(50.0)}, 0x7FFF0000}, // 127.5 truncated
        {{Value(double(0x80FF0000u)), Value(50.0)}, 0x7FFF0000},
        {{Value(double(0xFF0000)), Value(150.0)}, 0xFFFF0000}, // clamped
        {{Value(double(0xFF0000)), Value(-5.0)}, 0x00FF0000},
        {{Value(double(0x123456)), Value(100.0)}, 0xFF123456},
    };
    for (const Case& c : cases) {
        On("beginFill", c.args);
        EXPECT_EQ(FillColour(), c.expected) << std::hex << c.expected;
        On("endFill");
    }
    // Without arguments the next paths are unfilled.
    On("beginFill", {Value(double(0xFF0000))});
    // Shows that a fill is really on, so the zeros after the bare call come from that call and not
    // from the starting state.
    EXPECT_NE(Drawing()->GetFill0Index(), 0u);
    On("beginFill");
    EXPECT_EQ(Drawing()->GetFill0Index(), 0u);
    EXPECT_EQ(Drawing()->GetFill1Index(), 0u);
}

TEST_F(AS2MovieClipDrawing, LineStylesAndPen) {
    On("lineStyle", {Value(2.0), Value(double(0x00FF00)), Value(50.0), Value::Boolean(true),
                     calls.Str("none"), calls.Str("square"), calls.Str("bevel"), Value(300.0)});
    RIr::ShapeLineStyle* line = Line();
    ASSERT_NE(line, nullptr);
    // 2 pixels at 20 twips each.
    EXPECT_EQ(line->width, 40.0f);
    EXPECT_EQ(line->colour, 0x7F00FF00u);
    // The expected bits are 0x1 for the true fourth argument, 6 for "none", 0x280 for "square" and
    // 0x10 for "bevel", together 0x297. The mask leaves out bit 0x8, so this test says nothing
    // about it.
    EXPECT_EQ(line->flags & 0x3F7u, 0x1u | 6u | 0x280u | 0x10u);
    EXPECT_EQ(line->miterLimit, 255.0f);

    // Unknown names such as "NONE" or "x" add no flag bits, just like "round" and "normal".
    // "horizontal" is 2 and "vertical" 4, and the "none" above is both. The miter limit is held to
    // 1..255, and NaN ends up at 1.
    struct Case {
        const char* scale;
        const char* caps;
        const char* joints;
        double miter;
        uint32_t flags;
        float expectedMiter;
    } cases[] = {
        {"NONE", "round", "round", 0.5, 0, 1.0f}, // names are case-sensitive; 0.5 rises to 1
        {"vertical", "none", "miter", 3, 4 | 0x140 | 0x20, 3.0f},
        {"horizontal", "square", "x", 254.5, 2 | 0x280, 254.5f},
        {"normal", "", "bevel", NAN, 0x10, 1.0f},
    };
    double width = 1;
    for (const Case& c : cases) {
        width += 1; // a new style each time
        On("lineStyle", {Value(width), Value(0.0), Value(100.0), Value::Boolean(false), calls.Str(c.scale),
                         calls.Str(c.caps), calls.Str(c.joints), Value(c.miter)});
        line = Line();
        ASSERT_NE(line, nullptr) << c.scale;
        EXPECT_EQ(line->flags & 0x3F7u, c.flags) << c.scale;
        EXPECT_EQ(line->miterLimit, c.expectedMiter) << c.scale;
        EXPECT_EQ(line->colour, 0xFF000000u) << c.scale;
    }
    // Thickness alone: opaque black.
    On("lineStyle", {Value(7.0)});
    ASSERT_NE(Line(), nullptr);
    EXPECT_EQ(Line()->colour, 0xFF000000u);
    EXPECT_EQ(Line()->width, 140.0f);

    // The pen in twips; too few arguments move nothing.
    On("moveTo", {Value(10.0), Value(5.5)});
    // 10 pixels are 200 twips and 5.5 are 110, so fractions of a pixel survive the conversion.
    EXPECT_EQ(Drawing()->GetPen().x, 200.0f);
    EXPECT_EQ(Drawing()->GetPen().y, 110.0f);
    On("lineTo", {Value(20.0), Value(5.5)});
    EXPECT_EQ(Drawing()->GetPen().x, 400.0f);
    // Each of these three calls is one argument short. Had one been carried out, x would have
    // become 20 or 60 twips instead of staying at 400.
    On("lineTo", {Value(1.0)});
    On("curveTo", {Value(1.0), Value(2.0), Value(3.0)});
    On("moveTo", {Value(1.0)});
    EXPECT_EQ(Drawing()->GetPen().x, 400.0f);
    On("curveTo", {Value(25.0), Value(0.0), Value(30.0), Value(10.0)});
    // The pen ends on the last pair, (30, 10) pixels or (600, 200) twips. The first pair is the
    // curve's control point and does not become the pen.
    EXPECT_EQ(Drawing()->GetPen().x, 600.0f);
    EXPECT_EQ(Drawing()->GetPen().y, 200.0f);

    // Without arguments lines go off.
    EXPECT_FALSE(Drawing()->IsLineStyleEmpty());
    On("lineStyle");
    EXPECT_TRUE(Drawing()->IsLineStyleEmpty());
}

TEST_F(AS2MovieClipDrawing, GradientArgumentsFillTheComplexFill) {
    // The radial box example: 200 x 100 pixels at the origin.
    Value colours = List({Value(double(0xFF0000)), Value(double(0x0000FF))});
    Value alphas = List({Value(100.0), Value(50.0)});
    Value ratios = List({Value(0.0), Value(255.0)});
    Value box = Box({{"x", 0}, {"y", 0}, {"w", 200}, {"h", 100}, {"r", 0}}, "box");
    // The arguments are type, colours, alphas, ratios and matrix. The three lists are read in
    // parallel, one entry per stop, so stop 1 joins 0x0000FF with 50 percent into 0x7F0000FF.
    On("beginGradientFill", {calls.Str("radial"), colours, alphas, ratios, box});
    RIr::ComplexFill* fill = Fill();
    ASSERT_NE(fill, nullptr);
    ASSERT_NE(fill->gradient, nullptr);
    EXPECT_EQ(fill->gradient->GetType(), Render::GradientData::kRadial);
    EXPECT_FALSE(fill->gradient->IsLinearRGB());
    ASSERT_EQ(fill->gradient->GetStopCount(), 2);
    EXPECT_EQ(fill->gradient->GetStop(0).ratio, 0);
    EXPECT_EQ(fill->gradient->GetStop(0).colour, 0xFFFF0000u);
    EXPECT_EQ(fill->gradient->GetStop(1).ratio, 255);
    EXPECT_EQ(fill->gradient->GetStop(1).colour, 0x7F0000FFu);
    // The box is 4000 x 2000 twips from the origin: it maps onto the unit square, the radial
    // centre (2000, 1000) twips onto (0.5, 0.5).
    const float expected[2][4] = {{1.0f / 4000, 0, 0, 0}, {0, 1.0f / 2000, 0, 0}};
    // Only the first two rows are compared. M[0][0] is 1/4000 because 200 pixels are 4000 twips,
    // and the offsets in column 3 are zero because the box starts at the origin.
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(fill->matrix.M[i][j], expected[i][j], 1e-6) << i << "," << j;
    Render::PointF centre = fill->matrix.Transform(Render::PointF(2000, 1000));
    EXPECT_NEAR(centre.x, 0.5, 1e-4);
    EXPECT_NEAR(centre.y, 0.5, 1e-4);

    // Clamps, spellings and the other matrix forms.
    On("beginGradientFill",
       {calls.Str("Radial"), List({Value(1.0), Value(2.0)}), List({Value(150.0), Value(-5.0)}),
        List({Value(300.0), Value(NAN)}), Value(3.0), calls.Str("pad"), calls.Str("LinearRGB")});
    fill = Fill();
    ASSERT_TRUE(fill && fill->gradient);
    // "Radial" with a capital is not recognised and falls back to linear, just as "LinearRGB" does
    // not switch on linear RGB.
    EXPECT_EQ(fill->gradient->GetType(), Render::GradientData::kLinear);
    EXPECT_FALSE(fill->gradient->IsLinearRGB());
    EXPECT_EQ(fill->gradient->GetStop(0).colour, 0xFF000001u);
    EXPECT_EQ(fill->gradient->GetStop(1).colour, 0x00000002u);
    // 300 is cut to 255, and NaN also ends at 255, not at 0.
    EXPECT_EQ(fill->gradient->GetStop(0).ratio, 255);
    EXPECT_EQ(fill->gradient->GetStop(1).ratio, 255);
    // A number as the matrix: the identity, so only the unit square's own scale is left.
    EXPECT_NEAR(fill->matrix.M[0][0], 1.0f / 32768, 1e-9);
    // With the offset of 0.5, x from -16384 to 16384 twips maps onto 0..1. The linear gradient
    // gets no such offset in y.
    EXPECT_NEAR(fill->matrix.M[0][3], 0.5f, 1e-6);
    EXPECT_NEAR(fill->matrix.M[1][3], 0.0f, 1e-6);

    // Six members without "a": the horizontal scale stays 1; "linearRGB" exactly.
    On("beginGradientFill",
       {calls.Str("linear"), List({Value(1.0)}), List({Value(100.0)}), List({Value(0.0)}),
        Box({{"e", 100}, {"g", 10}}), calls.Str("pad"), calls.Str("linearRGB")});
    fill = Fill();
    ASSERT_TRUE(fill && fill->gradient);
    EXPECT_TRUE(fill->gradient->IsLinearRGB());
    EXPECT_NEAR(fill->matrix.M[0][0], 1.0f / 32768, 1e-9);          // 1/32768 through a scale of 1
    EXPECT_NEAR(fill->matrix.M[1][1], 1.0f / 2000, 1e-7);           // 1/(32768 * 100 * 20/32768)
    // The matrix takes twips back into the gradient's space, so moving the gradient right by 200
    // twips lowers the offset: 0.5 - 0.0061 is about 0.4939.
    EXPECT_NEAR(fill->matrix.M[0][3], 0.5f - 200.0f / 32768, 1e-6); // g = 10 px = 200 twips

    // Hostile arguments leave the new fill without a gradient.
    const std::vector<std::vector<Value>> refused = {
        {calls.Str("linear"), List({Value(1.0)}), List({Value(100.0)}), List({Value(0.0)})}, // no matrix
        {calls.Str("linear"), List({Value(1.0), Value(2.0)}), List({Value(100.0)}), List({Value(0.0)}), box},
        {calls.Str("linear"), List({}), List({}), List({}), box},
        {calls.Str("linear"), Value(1.0), List({Value(100.0)}), List({Value(0.0)}), box},
        {calls.Str("linear"), List({Value(1.0), Value::Unset()}), List({Value(1.0), Value(2.0)}),
         List({Value(1.0), Value(2.0)}), box},
    };
    // The fill before the first round still holds the single-stop gradient from above, so a call
    // that merely did nothing would fail at index 0. The later cases cover lists of unequal
    // length, empty lists, a number in place of a list, and a hole among the colours.
    for (size_t i = 0; i < refused.size(); ++i) {
        On("beginGradientFill", refused[i]);
        fill = Fill();
        EXPECT_TRUE(!fill || !fill->gradient) << i;
    }

    // A line gets its own gradient.
    On("lineStyle", {Value(1.0)});
    On("lineGradientStyle", {calls.Str("linear"), colours, alphas, ratios, box});
    ASSERT_NE(Line(), nullptr);
    ASSERT_TRUE(Line()->fill && Line()->fill->gradient);
    EXPECT_EQ(Line()->fill->gradient->GetStopCount(), 2);
}

TEST_F(AS2MovieClipDrawing, ClearMakesAnEmptyDrawing) {
    // Uses the button because this test has not drawn into it: clear on such a clip must still
    // leave a drawing context, with no shape or an empty one.
    RIr::Sprite* other = dynamic_cast<RIr::Sprite*>(static_cast<RIr::DisplayObjectBase*>(m.button));
    ASSERT_NE(other, nullptr);
    calls.Call(*env, m.ScriptObject(other), "clear");
    ASSERT_NE(other->GetDrawingContext(), nullptr);
    EXPECT_TRUE(other->GetDrawingContext()->GetShape() == nullptr ||
                other->GetDrawingContext()->GetShape()->IsEmpty());

    On("beginFill", {Value(double(0xFF0000))});
    On("moveTo", {Value(0.0), Value(0.0)});
    On("lineTo", {Value(10.0), Value(0.0)});
    On("lineTo", {Value(10.0), Value(10.0)});
    On("endFill");
    // The frozen shapes are counted after a render update, so one runs here to give the later drop
    // to zero something to remove.
    Drawing()->UpdateRenderData();
    EXPECT_NE(Drawing()->GetFrozenShapeCount(), 0u);
    On("clear");
    // The shape, fill index and pen are reset by clear itself, before any render update; only the
    // frozen shapes are checked after the next one.
    EXPECT_TRUE(Drawing()->GetShape() == nullptr || Drawing()->GetShape()->IsEmpty());
    EXPECT_EQ(Drawing()->GetFill0Index(), 0u);
    EXPECT_EQ(Drawing()->GetPen().x, 0.0f);
    // What was drawn goes with the next render update.
    Drawing()->UpdateRenderData();
    EXPECT_EQ(Drawing()->GetFrozenShapeCount(), 0u);
}

} // namespace
} // namespace Test
} // namespace AS2
} // namespace Rediduduv
