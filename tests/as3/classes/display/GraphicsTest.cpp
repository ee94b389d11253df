// Graphics over a real drawing context: the colour word of fills and lines (masked colours,
// clamped alphas), line style flags, the exact outlines of rectangles and rounded corners,
// drawPath's commands and errors, and the gradient set-up (stops, kinds, errors, fill matrix).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "as3/classes/display/GradientSetup.h"
#include "as3/classes/display/Graphics.h"
#include "as3/classes/geom/Matrix.h"
#include "as3/classes/toplevel/array/ArrayClass.h"
#include "as3/classes/vec/VectorClass.h"
#include "render/context/RenderContext.h"
#include "rir/display/DrawingContext.h"
#include "support/RecordingLog.h"
#include "support/render/ShapeWalk.h"
#include "support/script/VMFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

using Lines = std::vector<std::string>;

// Calls script drawing methods by name on a Graphics object bound to a real drawing context, then
// reads back the styles and outlines held by that context's shape. SetUp loads the classes, makes
// the object and binds it, in that order, and the tests draw through the shared graphics and dc.
// Call turns each call into an error number, so refusals and results are checked alike.
// Coordinates go in as pixels and come back as twips, 20 to the pixel. Most gradient checks read a
// GradientSetup directly and leave the context alone.
class GraphicsTest : public Rediduduv::Test::VMFixture {
protected:
    void SetUp() override {
        ClassTraits* ct = Load(kGraphicsClassDesc);
        ASSERT_NE(ct, nullptr);
        // Loaded for the Matrix helper, which constructs flash.geom.Matrix by its class name.
        ASSERT_NE(Load(kMatrixClassDesc), nullptr);
        // holder keeps the script object referenced; graphics is only a raw pointer into it and
        // must not be used once holder is cleared.
        ASSERT_TRUE(ct->GetInstanceTraits()->MakeInstance(holder));
        graphics = GraphicsInstance::FromValue(holder);
        ASSERT_NE(graphics, nullptr);
        dc = AdoptRef(new RIr::DrawingContext(&context, nullptr, &log));
        graphics->Bind(dc.Get(), nullptr);
    }
    void TearDown() override {
        // The script object is let go before dc, which it was bound to by raw pointer.
        holder.SetUndefined();
        dc = nullptr;
    }

    // Calls a Graphics method by name; answers the error number raised (0 for none).
    int32_t Call(const char* name, std::vector<AS3Value> args = {}) {
        AS3Value result;
        // The outcome is read from the pending error, not from this call, and the result value is
        // dropped. With no arguments the count is 0, so the data pointer does not matter.
        graphics->CallProperty(Name(name), result, uint32_t(args.size()), args.data());
        return TakeError();
    }
    // Numbers are passed as doubles even for colours and for the elements of a Vector.<int>, which
    // leaves the conversion to the code under test.
    AS3Value Num(double d) { return AS3Value(d); }
    // For an argument given as null, which the tests keep apart from one left out by a shorter
    // argument list.
    static AS3Value Null() {
        AS3Value v;
        v.SetNull();
        return v;
    }
    AS3Value Text(const char* s) { return AS3Value(Str(s)); }
    AS3Value Array(std::vector<AS3Value> values) {
        AS3Value out;
        NewArrayFromValues(*vm, uint32_t(values.size()), values.data(), out);
        return out;
    }
    AS3Value Vector(const char* className, std::vector<AS3Value> values) {
        GCPtr<AS3Object> made;
        // EXPECT rather than ASSERT, since a gtest ASSERT returns without a value and cannot be
        // used in a helper that returns one.
        EXPECT_TRUE(vm->ConstructByClassName(made, className, 0, nullptr));
        AS3Value v(static_cast<GCObject*>(made.Get()));
        for (const AS3Value& e : values)
            EXPECT_TRUE(VectorInstance::FromValue(v)->Append(e));
        return v;
    }
    AS3Value Matrix(double a, double b, double c, double d, double tx, double ty) {
        GCPtr<AS3Object> made;
        AS3Value args[6] = {Num(a), Num(b), Num(c), Num(d), Num(tx), Num(ty)};
        EXPECT_TRUE(vm->ConstructByClassName(made, "flash.geom.Matrix", 6, args));
        return AS3Value(static_cast<GCObject*>(made.Get()));
    }
    // The shape drawn so far, its open path ended.
    Lines Walk() {
        dc->AcquirePath(false);
        return Rediduduv::Test::WalkShape(dc->GetShape());
    }
    uint32_t LastFillColour() {
        RIr::DrawingShape* shape = dc->GetShape();
        // Style numbers start at 1, so the count is also the number of the newest style. With no
        // record the answer is a word that none of the tests expects, so the comparison fails
        // instead of reading through null.
        RIr::ShapeFillStyle* fill = shape->GetFillStyleRecord(shape->GetFillStyleCount());
        return fill ? fill->colour : 0xDEADBEEF;
    }
    RIr::ShapeLineStyle* LastLine() {
        RIr::DrawingShape* shape = dc->GetShape();
        return shape->GetLineStyleRecord(shape->GetLineStyleCount());
    }

    // context and log are declared before dc because the drawing context is given their addresses:
    // members are destroyed in reverse order, so both outlive it.
    Render::Context context{nullptr};
    Rediduduv::Test::RecordingLog log;
    Ptr<RIr::DrawingContext> dc;
    AS3Value holder;
    GraphicsInstance* graphics = nullptr;
};

TEST_F(GraphicsTest, FillColourMasksTheColourAndClampsTheAlpha) {
    // The colour keeps its low 24 bits and the alpha becomes the top byte, cut to a whole number:
    // 0.5 × 255 = 127.5 gives 0x7F. Alphas outside 0 to 1 are clamped and NaN counts as 0.
    // 0x1FF0000 loses its bit 24 and becomes 0xFF0000.
    const struct {
        double color, alpha;
        uint32_t word;
    } cases[] = {
        {0xFF0000, 1.0, 0xFFFF0000u},   {0xFF0000, 0.5, 0x7FFF0000u},  {0x1FF0000, 0.0, 0x00FF0000u},
        {0xFF0000, 1.5, 0xFFFF0000u},   {0xFF0000, -0.5, 0x00FF0000u}, {0x123456, NAN, 0x00123456u},
        {0xAB123456, 2.0, 0xFF123456u},
    };
    for (const auto& c : cases) {
        // An opaque fill first, so an alpha of 0 still records a fill style.
        ASSERT_EQ(Call("beginFill", {Num(c.color), Num(c.alpha)}), 0);
        EXPECT_EQ(LastFillColour(), c.word) << std::hex << c.color << " alpha " << c.alpha;
    }
    ASSERT_EQ(Call("beginFill", {Num(0x00FF00)}), 0);
    EXPECT_EQ(LastFillColour(), 0xFF00FF00u); // alpha defaults to 1
}

TEST_F(GraphicsTest, LineStyleFlagsColourAndRemoval) {
    ASSERT_EQ(Call("lineStyle", {Num(2)}), 0);
    ASSERT_NE(LastLine(), nullptr);
    // 2 pixels × 20 = 40 twips. The colour and alpha left out default to opaque black.
    EXPECT_FLOAT_EQ(LastLine()->width, 40.0f);
    EXPECT_EQ(LastLine()->colour, 0xFF000000u);

    // In order: thickness, colour, alpha, pixel hinting, scale mode, caps, joints and miter limit.
    ASSERT_EQ(Call("lineStyle", {Num(1), Num(0xAB123456), Num(1.5), AS3Value(true), Text("none"),
                                 Text("square"), Text("miter"), Num(5)}),
              0);
    RIr::ShapeLineStyle* line = LastLine();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->colour, 0xFF123456u); // top byte dropped, alpha 1.5 clamped
    EXPECT_EQ(line->flags & RIr::ShapeLineStyle::kJoinMask, 0x20u);
    // The one caps word sets both the start cap and the end cap, so both masks are tested
    // together.
    EXPECT_EQ(line->flags & (RIr::ShapeLineStyle::kStartCapMask | RIr::ShapeLineStyle::kEndCapMask), 0x280u);
    EXPECT_EQ(line->flags & 6u, 6u); // no scaling either way
    EXPECT_FLOAT_EQ(line->miterLimit, 5.0f);

    // Case-sensitive words: "NORMAL" and "ROUND" are the defaults.
    ASSERT_EQ(Call("lineStyle", {Num(1), Num(0), Num(1), AS3Value(false), Text("NORMAL"), Text("bevel")}), 0);
    // The mask covers the scaling, join and cap bits that the call before had set, so none of them
    // carries over. "bevel" stands in the caps place, where it is no caps word, and leaves the
    // default.
    EXPECT_EQ(LastLine()->flags & 0x3F6u, 0u);

    // Without a thickness the call removes the current line style instead of setting a default
    // one.
    ASSERT_EQ(Call("lineStyle"), 0);
    EXPECT_TRUE(dc->IsLineStyleEmpty());
}

TEST_F(GraphicsTest, RectanglesAndTheirSizeChecks) {
    // A NaN size is refused with 1508, for the width, the height and the corner radii alike.
    EXPECT_EQ(Call("drawRect", {Num(0), Num(0), Num(NAN), Num(10)}), 1508);
    EXPECT_EQ(Call("drawRect", {Num(0), Num(0), Num(10), Num(NAN)}), 1508);
    EXPECT_EQ(Call("drawRoundRect", {Num(0), Num(0), Num(10), Num(10), Num(NAN)}), 1508);
    // Seven arguments, one radius short: the count is refused with 1063 before any size matters.
    EXPECT_EQ(Call("drawRoundRectComplex", {Num(0), Num(0), Num(10), Num(10), Num(1), Num(1), Num(1)}), 1063);
    EXPECT_EQ(
        Call("drawRoundRectComplex", {Num(0), Num(0), Num(10), Num(10), Num(1), Num(NAN), Num(1), Num(1)}),
        1508);
    // The refused calls left no outline behind, so the walk below starts with the valid rectangle.
    EXPECT_TRUE(dc->GetShape()->IsEmpty());

    ASSERT_EQ(Call("drawRect", {Num(1), Num(2), Num(10), Num(20)}), 0);
    // Left 1 × 20 = 20, top 2 × 20 = 40, right (1 + 10) × 20 = 220, bottom (2 + 20) × 20 = 440.
    // The last line returns to the start, and "f0/0 l0" shows that no fill or line style was set.
    EXPECT_EQ(Walk(), (Lines{"new 20,40 f0/0 l0", "L 220,40", "L 220,440", "L 20,440", "L 20,40", "end"}));
}

TEST_F(GraphicsTest, RoundRectCornersAreLimitedToTheBox) {
    // Corner width 400 on a 100 x 50 box: rx = 50, ry = 25, so the straight edges vanish.
    ASSERT_EQ(Call("drawRoundRect", {Num(0), Num(0), Num(100), Num(50), Num(400), Num(400)}), 0);
    Lines walk = Walk();
    ASSERT_GE(walk.size(), 3u);
    // R = 100 × 20 = 2000 and B - ry = (50 - 25) × 20 = 500, so the outline starts on the right
    // side, just above the bottom right corner.
    EXPECT_EQ(walk[0], "new 2000,500 f0/0 l0"); // (R, B - ry)
    // The line after the first corner reaches (x + rx, B): the corner's own end point.
    EXPECT_EQ(walk[3], "L 1000,1000");
}

TEST_F(GraphicsTest, ComplexRoundRectLimitsEachRadiusToHalfTheSmallerSide) {
    // The last four arguments are the radii, top left first; the other three corners stay square.
    ASSERT_EQ(
        Call("drawRoundRectComplex", {Num(0), Num(0), Num(10), Num(20), Num(100), Num(0), Num(0), Num(0)}),
        0);
    const Lines walk = Walk();
    // The top-left corner: the left side ends at y + tl and the top side starts at x + tl, with
    // tl = 5 pixels (100 twips), half of the 10-pixel width.
    EXPECT_NE(std::find(walk.begin(), walk.end(), "L 0,100"), walk.end());
    // Two entries past the line: the first curve of the corner is skipped and the second one,
    // which ends on the top side, is taken.
    const std::string corner = walk[std::find(walk.begin(), walk.end(), "L 0,100") - walk.begin() + 2];
    // control (x + tl·q, y) = 5 × 0.5858 × 20 twips, stored whole; anchor (x + tl, y).
    EXPECT_EQ(corner, "Q 58,0 100,0");
}

TEST_F(GraphicsTest, DrawPathCommandsAndErrors) {
    // Null commands raise 2007. A plain Array for the commands, or a Vector.<int> for the data, is
    // the wrong type and raises 1034.
    EXPECT_EQ(Call("drawPath", {Null(), Vector("Vector.<Number>", {})}), 2007);
    EXPECT_EQ(Call("drawPath", {Array({Num(1)}), Vector("Vector.<Number>", {Num(0), Num(0)})}), 1034);
    EXPECT_EQ(Call("drawPath", {Vector("Vector.<int>", {Num(1)}), Vector("Vector.<int>", {Num(0), Num(0)})}),
              1034);
    // A short data vector raises 2015 after the move was made.
    EXPECT_EQ(Call("drawPath", {Vector("Vector.<int>", {Num(1), Num(2)}),
                                Vector("Vector.<Number>", {Num(1), Num(2), Num(10)})}),
              2015);
    // x = 1 × 20 twips: the commands before the failing one have taken effect and are not undone.
    EXPECT_EQ(dc->GetPen().x, 20.0f);
    EXPECT_EQ(Call("drawPath", {Vector("Vector.<int>", {Num(7)}), Vector("Vector.<Number>", {})}), 2015);

    // Move, line, wide line (two values skipped), curve and a cubic.
    ASSERT_EQ(Call("drawPath",
                   {Vector("Vector.<int>", {Num(1), Num(2), Num(5), Num(3), Num(6)}),
                    Vector("Vector.<Number>",
                           {Num(0), Num(0), Num(10), Num(0), Num(99), Num(99), Num(10), Num(10), Num(5),
                            Num(15), Num(0), Num(10), Num(0), Num(20), Num(10), Num(20), Num(10), Num(30)})}),
              0);
    const Lines walk = Walk();
    ASSERT_GE(walk.size(), 7u);
    EXPECT_EQ(walk[0], "new 20,40 f0/0 l0"); // the move of the failed path stays
    EXPECT_EQ(walk[1], "path 0,0 f0/0 l0");
    EXPECT_EQ(walk[2], "L 200,0");
    EXPECT_EQ(walk[3], "L 200,200");
    EXPECT_EQ(walk[4], "Q 100,300 0,200");
    // The cubic from (0, 200) ends at (200, 600) twips through quadratics.
    EXPECT_EQ(walk[walk.size() - 2].substr(walk[walk.size() - 2].rfind(' ') + 1), "200,600");
    // Entries from 5 up to the closing "end" all come from the cubic; their number is left open,
    // only their kind is fixed.
    for (size_t i = 5; i + 1 < walk.size(); ++i)
        EXPECT_EQ(walk[i][0], 'Q') << walk[i];
}

TEST_F(GraphicsTest, GradientStopsKindsAndErrors) {
    // Errors and silent ends.
    EXPECT_EQ(Call("beginGradientFill", {Text("conic"), Array({Num(1)}), Null(), Null()}), 2008);
    EXPECT_EQ(Call("beginGradientFill", {Text("linear"), Null(), Null(), Null()}), 2007);
    EXPECT_EQ(Call("beginGradientFill", {Text("linear"), Array({Num(1), Num(2)})}), 0);

    struct Case {
        const char* type;
        std::vector<double> colors, alphas, ratios;
        double focal;
        int32_t kind;
        std::vector<uint32_t> stopRatios, stopColours;
    };
    // Without ratios the stops are spread evenly over 0 to 255 and cut to whole numbers, so the
    // middle one of three is 127; a single stop gets 255. Without alphas each stop is opaque. A
    // radial gradient is of kind 1 with a focal point of 0 and of kind 2 otherwise.
    const Case cases[] = {
        {"linear", {0xFF0000}, {}, {}, 0, 0, {255}, {0xFFFF0000}},
        {"linear", {1, 2}, {}, {}, 0, 0, {0, 255}, {0xFF000001, 0xFF000002}},
        {"linear", {1, 2, 3}, {}, {}, 0, 0, {0, 127, 255}, {0xFF000001, 0xFF000002, 0xFF000003}},
        // Clamped alphas; a short alphas array reads NaN (0), a short ratios array 255.
        {"radial",
         {0x1FFFFFF, 2, 3},
         {1.5, -0.5},
         {300, -4},
         0,
         1,
         {255, 0, 255},
         {0xFFFFFFFF, 0x00000002, 0x3}},
        {"radial", {1}, {0.5}, {10}, 5, 2, {10}, {0x7F000001}},
        {"radial", {1}, {1}, {10}, -0.25, 2, {10}, {0xFF000001}},
    };
    for (const Case& c : cases) {
        std::vector<AS3Value> colors, alphas, ratios;
        for (double d : c.colors)
            colors.push_back(Num(d));
        for (double d : c.alphas)
            alphas.push_back(Num(d));
        for (double d : c.ratios)
            ratios.push_back(Num(d));
        // An empty list in the table stands for a null argument, not for an empty array, so those
        // rows exercise the defaults.
        std::vector<AS3Value> args = {Text(c.type),
                                      Array(colors),
                                      c.alphas.empty() ? Null() : Array(alphas),
                                      c.ratios.empty() ? Null() : Array(ratios),
                                      Null(),
                                      Text("pad"),
                                      Text("rgb"),
                                      Num(c.focal)};
        GradientSetup setup;
        ASSERT_EQ(setup.Read(*vm, uint32_t(args.size()), args.data()), GradientSetup::kMade) << c.type;
        const Render::GradientData* g = setup.gradient.Get();
        ASSERT_EQ(g->GetStopCount(), c.stopRatios.size());
        EXPECT_EQ(g->GetType(), c.kind);
        // Only kind 2 carries a focal point, clamped to -1 to 1: 5 becomes 1, and -0.25 stays.
        EXPECT_FLOAT_EQ(g->GetFocalPoint(),
                        c.kind == 2 ? std::max(-1.0f, std::min(1.0f, float(c.focal))) : 0.0f);
        for (size_t i = 0; i < c.stopRatios.size(); ++i) {
            EXPECT_EQ(g->GetStop(uint32_t(i)).ratio, c.stopRatios[i]) << i;
            EXPECT_EQ(g->GetStop(uint32_t(i)).colour, c.stopColours[i]) << i;
        }
    }
}

TEST_F(GraphicsTest, GradientStopsEndAtWhatAGradientHolds) {
    // More colours than the 65,535 stops that are kept; the surplus is dropped without an error.
    std::vector<AS3Value> many(70000, Num(0x00FF00));
    AS3Value args[4] = {Text("linear"), Array(many), Null(), Null()};
    GradientSetup setup;
    ASSERT_EQ(setup.Read(*vm, 4, args), GradientSetup::kMade);
    EXPECT_EQ(setup.gradient->GetStopCount(), 0xFFFF);
    // The last stop kept, at index 65,534, is still opaque green, so the null alphas default to 1
    // right up to the limit.
    EXPECT_EQ(setup.gradient->GetStop(0xFFFE).colour, 0xFF00FF00u);
}

TEST_F(GraphicsTest, GradientFillMatrixMapsTheBoxOntoTheSquare) {
    // Matrix(0.1, 0, 0, 0.05, 10, 20): the square's half side of 16,384 units spans 81.92 by
    // 40.96 pixels around (10, 20).
    for (const char* type : {"linear", "radial"}) {
        // 16,384 × 0.1 = 1638.4 twips = 81.92 pixels across, and 16,384 × 0.05 = 819.2 twips =
        // 40.96 pixels down.
        AS3Value args[5] = {Text(type), Array({Num(0), Num(1)}), Null(), Null(),
                            Matrix(0.1, 0, 0, 0.05, 10, 20)};
        GradientSetup setup;
        ASSERT_EQ(setup.Read(*vm, 5, args), GradientSetup::kMade);
        const bool radial = type[0] == 'r';
        // The box centre (10, 20) in twips. Across, both kinds map it to 0.5; down, a radial
        // gradient is centred on 0.5 and a linear one on 0.
        const Render::PointF centre = setup.fillMatrix.Transform(Render::PointF(200, 400));
        EXPECT_NEAR(centre.x, 0.5f, 1e-5);
        EXPECT_NEAR(centre.y, radial ? 0.5f : 0.0f, 1e-5);
        const Render::PointF corner =
            setup.fillMatrix.Transform(Render::PointF((10 + 81.92f) * 20, (20 + 40.96f) * 20));
        // One half side from the centre adds 0.5 on both axes, which gives 1 across, and down 1
        // for radial but 0.5 for linear.
        EXPECT_NEAR(corner.x, 1.0f, 1e-4);
        EXPECT_NEAR(corner.y, radial ? 1.0f : 0.5f, 1e-4);
    }
    // Without a matrix the box is 0.125 gradient units a twip: 204.8 pixels around the origin.
    AS3Value args[4] = {Text("linear"), Array({Num(0), Num(1)}), Null(), Null()};
    GradientSetup setup;
    ASSERT_EQ(setup.Read(*vm, 4, args), GradientSetup::kMade);
    // 2048 twips are 102.4 pixels, half of the 204.8, so the point lies on the right edge of the
    // box.
    EXPECT_NEAR(setup.fillMatrix.Transform(Render::PointF(2048, 0)).x, 1.0f, 1e-5);
}

TEST_F(GraphicsTest, AnUnboundGraphicsDrawsNothing) {
    AS3Value made;
    GraphicsInstance* unbound = nullptr;
    // Made from the same traits as the fixture's object but never given to Bind, so it has no
    // drawing context.
    ASSERT_TRUE(static_cast<InstanceTraits*>(graphics->GetTraits())->MakeInstance(made));
    unbound = GraphicsInstance::FromValue(made);
    ASSERT_NE(unbound, nullptr);
    AS3Value result;
    AS3Value args[4] = {Num(0), Num(0), Num(10), Num(10)};
    unbound->CallProperty(Name("drawRect"), result, 4, args);
    // The count of 1 passes only the first 0, as the colour.
    unbound->CallProperty(Name("beginFill"), result, 1, args);
    EXPECT_EQ(TakeError(), 0);
    // The fixture's own context is untouched too: an unbound object does not fall back on another
    // one's context.
    EXPECT_TRUE(dc->GetShape()->IsEmpty());
}

} // namespace
