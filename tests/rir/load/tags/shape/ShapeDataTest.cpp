// Shape tags: styles, the stored records walked path by path and edge by edge, new style sets
// in the middle of a shape, bitmap fills and their binding, and malformed shapes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "render/resource/ResourceBinding.h"
#include "render/tess/mesh/ShapeMeshProviderImpl.h"
#include "rir/load/image/ImageResource.h"
#include "rir/load/tags/shape/ShapeCharacterDef.h"
#include "rir/load/tags/shape/ShapeLoaders.h"
#include "support/LoadTestHarness.h"
#include "support/render/ShapeWalk.h"
#include "support/writer/MovieWriterShapes.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using namespace Rediduduv::Test;

namespace {

// An image that only counts.
class ShapeTestImage : public Render::Image {
public:
    // Neither call deletes the image, so it may live in static or automatic storage. Whoever
    // declares it must keep it alive longer than the last holder of a reference.
    void AddRef() override { ++refs; }
    void Release() override { --refs; }
    int32_t GetImageType() const override { return 1; }
    Render::ImageRect GetRect() const override { return {0, 0, 4, 4}; }
    void GetMatrix(Render::Matrix2x4* out) const override { out->SetIdentity(); }
    int refs = 1;
};

// A provider over the shapes it is given, with bounds from the stored bounds of each end.
class ShapeTestProvider : public Render::ShapeMeshProvider {
public:
    ShapeTestProvider(ShapeData* s, ShapeData* m) : shape(s), morph(m) {}
    void AddRef() override { refs.fetch_add(1); }
    // fetch_sub returns the count before the decrement, so 1 means the last reference just went.
    // The count starts at 1 for the creator, which is why a caller that receives a new provider
    // adopts it instead of adding a reference.
    void Release() override {
        if (refs.fetch_sub(1) == 1)
            delete this;
    }
    // Deliberately unlike the bounds stored in the test tags, whose x2 is 2000, so a test can tell
    // from an x2 of 3 that the provider was asked.
    Render::RectF GetIdentityBounds() override { return Render::RectF(1, 2, 3, 4); }
    // Interpolates the far corner between a 100 by 100 start and a 200 by 300 end. A ratio of 0.5
    // gives (0, 0, 150, 200).
    Render::RectF GetStrokeBounds(const Render::Matrix2x4&, float ratio) override {
        Render::RectF a(0, 0, 100, 100), b(0, 0, 200, 300);
        return Render::RectF(0, 0, a.x2 + (b.x2 - a.x2) * ratio, a.y2 + (b.y2 - a.y2) * ratio);
    }
    bool HitTestMorph(const Render::Matrix2x4&, float, float, float) override { return true; }
    Ptr<ShapeData> shape, morph;
    std::atomic<int> refs{1};
};

class ShapeTestFactory : public Render::ShapeMeshProvider::Factory {
public:
    // The new provider carries one reference that belongs to the caller. The counter lets tests
    // check how many providers a load asked for.
    Render::ShapeMeshProvider* Create(Heap*, ShapeData* shape, ShapeData* morph) override {
        ++creates;
        return new ShapeTestProvider(shape, morph);
    }
    // The fill ends at x = 2 while the identity bounds reach x = 3, so a point between the two
    // separates a test of the fill from a test of the bounds.
    bool HitTestShapeFill(ShapeData*, const Render::Matrix2x4&, float x, float) override { return x < 2; }
    int creates = 0;
};

// SetUp saves the loaders in this order and TearDown puts saved_[i] back under entry i. A code
// whose loader a test replaces but which is not listed here would stay changed for the tests that
// run later in the process.
constexpr int32_t kShapeTestCodes[] = {2, 22, 32, 83, 46, 84};

// The loader table and the mesh provider factory are shared by the whole process, so the fixture
// swaps both in for one test and puts the earlier ones back afterwards.
class ShapeTags : public ::testing::Test {
protected:
    void SetUp() override {
        // The old loaders must be read before the shape loaders are installed, or TearDown would
        // restore the replacements.
        for (int32_t code : kShapeTestCodes)
            saved_.push_back(TagLoaderTable::GetTagLoader(code));
        InstallShapeTagLoaders();
        // SetFactory hands back the factory it replaces, which TearDown needs.
        savedFactory_ = Render::ShapeMeshProvider::SetFactory(&factory);
    }
    void TearDown() override {
        // TearDown also runs after a failed ASSERT in the test body, so the shared tables are
        // restored in that case too.
        for (size_t i = 0; i < saved_.size(); ++i)
            TagLoaderTable::Install(kShapeTestCodes[i], saved_[i]);
        Render::ShapeMeshProvider::SetFactory(savedFactory_);
    }

    static MovieHeaderOptions OneFrame() {
        MovieHeaderOptions options;
        options.frameCount = 1;
        return options;
    }
    void Load(const MovieWriter& tags) {
        // Works on a copy, so the caller's writer stays as it was. The added frame and end tag
        // complete the one-frame movie that OneFrame announces.
        MovieWriter all(tags);
        all.ShowFrame().End();
        // An ASSERT in a helper returns from the helper only. The test body goes on after a failed
        // load, which is why the tests check the looked-up definition for null before using it.
        ASSERT_TRUE(load.Load(BuildMovieFile(OneFrame(), all)));
    }
    void LoadTag(uint16_t code, const std::vector<uint8_t>& body) {
        MovieWriter tags;
        tags.Tag(code, body);
        Load(tags);
    }
    // Gives null both for an id that is not registered and for a resource of another type. The
    // pointer is borrowed from the loaded movie, so it must be looked up again once load has been
    // replaced.
    template <class T> T* Def(int32_t id) {
        ResourceHandle handle;
        if (!load.Content()->GetResourceHandle(id, &handle))
            return nullptr;
        return dynamic_cast<T*>(handle.GetResourcePtr());
    }
    // Passes a missing definition on as null, so a test needs one check for both the definition
    // and its shape.
    SwfShapeData* Shape(int32_t id) {
        ShapeCharacterDef* def = Def<ShapeCharacterDef>(id);
        return def ? static_cast<SwfShapeData*>(def->GetShape()) : nullptr;
    }
    // One shape of code with the given styles and a single triangle filled with style 1.
    SwfShapeData* LoadStyles(uint16_t code, const std::vector<FillStyleRecord>& fills,
                             const std::vector<LineStyleRecord>& lines = {}) {
        ShapeWriter sw(code);
        MovieWriter rec;
        // The index fields must be wide enough for the highest style number: one fill needs one
        // bit, 256 fills need nine.
        sw.BitCounts(rec, MovieWriter::UBitCount(uint32_t(fills.size())),
                     MovieWriter::UBitCount(uint32_t(lines.size())));
        // The fields are the move, the two fill sides and the line style. A field left empty keeps
        // its current value, so with no fills the shape stays at fill 0 and names no style that
        // does not exist.
        sw.Change(rec, {std::make_pair(0, 0), fills.empty() ? std::nullopt : std::optional<uint32_t>(1),
                        std::nullopt, std::nullopt});
        // Edges are stored as steps from the current point: (0, 0) to (100, 0), then (100, 100),
        // then back to the start. kShapeTestTriangle lists the same points as absolute positions.
        ShapeWriter::Line(rec, 100, 0);
        ShapeWriter::Line(rec, 0, 100);
        ShapeWriter::Line(rec, -100, -100);
        ShapeWriter::EndShape(rec);
        LoadTag(code, ShapeTagBody(code, 1, fills, lines, rec));
        return Shape(1);
    }

    // Declared before load and so destroyed after it, which keeps the factory valid while the
    // loaded movie is torn down.
    ShapeTestFactory factory;
    LoadHarness load;

private:
    std::vector<TagLoader> saved_;
    Render::ShapeMeshProvider::Factory* savedFactory_ = nullptr;
};

// The walk of the triangle from LoadStyles. After f come the two fill sides and after l the line
// style, with 0 for none. Tests with unusual style tables compare against it, because a style read
// to the wrong length would shift the records that follow and change these points.
const std::vector<std::string> kShapeTestTriangle = {"path 0,0 f1/0 l0", "L 100,0", "L 100,100", "L 0,0",
                                                     "end"};

} // namespace

TEST_F(ShapeTags, WalksStraightCurvedAndMoveRecordsPathByPath) {
    ShapeWriter sw(TagCode::DefineShape3);
    MovieWriter rec;
    // Two bits hold fill numbers up to 2, and one bit holds line number 1.
    sw.BitCounts(rec, 2, 1);
    sw.Change(rec, {std::make_pair(100, 200), 1u, std::nullopt, 1u});
    ShapeWriter::Line(rec, 300, 0);
    ShapeWriter::Line(rec, 0, 300);
    ShapeWriter::Line(rec, -300, -300);
    sw.Change(rec, {std::make_pair(500, 500), std::nullopt, 2u, std::nullopt});
    // The control point is a step from the current point and the end point a step from the control
    // point: (500, 500) gives control (600, 500) and end (600, 600).
    ShapeWriter::Curve(rec, 100, 0, 0, 100);
    // A style change without a move still starts a new path, at the point reached so far, (600,
    // 600). The second side keeps fill 2, hence f0/2 l0.
    sw.Change(rec, {std::nullopt, 0u, std::nullopt, 0u});
    ShapeWriter::Line(rec, -10, 0);
    ShapeWriter::EndShape(rec);
    LoadTag(TagCode::DefineShape3,
            ShapeTagBody(TagCode::DefineShape3, 1,
                         {FillStyleRecord::Solid(0x80FF0000), FillStyleRecord::Solid(0xFF00FF00)},
                         {LineStyleRecord{40, 0xFF0000FF, 0, 0, std::nullopt}}, rec));
    SwfShapeData* shape = Shape(1);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(WalkShape(shape),
              (std::vector<std::string>{"path 100,200 f1/0 l1", "L 400,200", "L 400,500", "L 100,200",
                                        "path 500,500 f1/2 l1", "Q 600,500 600,600", "path 600,600 f0/2 l0",
                                        "L 590,600", "end"}));
    ASSERT_EQ(shape->GetFillStyleCount(), 2u);
    ASSERT_EQ(shape->GetLineStyleCount(), 1u);
    ShapeFillStyle fill;
    shape->GetFillStyle(1, &fill);
    EXPECT_EQ(fill.colour, 0x80FF0000u);
    // A solid style is just a colour. The fill object is present only for gradients and images.
    EXPECT_FALSE(fill.fill);
    ShapeLineStyle line;
    shape->GetLineStyle(1, &line);
    EXPECT_EQ(line.width, 40.0f);
    EXPECT_EQ(line.colour, 0xFF0000FFu);
    // Widths stay in stored units, and the scale turns them into pixels: 40 times 0.05 is 2.
    EXPECT_EQ(line.unitScale, 0.05f);
    // The line record sets no miter limit, so this is the value the loader reports by default.
    EXPECT_EQ(line.miterLimit, 3.0f);
    // The edges reach no further than x = 600, so 2000 can only come from the rectangle stored in
    // the tag.
    EXPECT_EQ(shape->GetBounds().x2, 2000.0f);
    EXPECT_EQ(load.CountType(kLogTypeWarning), 0u);
    EXPECT_EQ(factory.creates, 1);
}

TEST_F(ShapeTags, EdgeAtStyleChangeAnswersEndWithoutMoving) {
    SwfShapeData* shape = LoadStyles(TagCode::DefineShape, {FillStyleRecord::Solid(0xFF123456)});
    ASSERT_NE(shape, nullptr);
    ShapePathCursor cursor;
    float e[4];
    // A fresh cursor stands before the first style change, not at an edge. NextEdge must report
    // the end of the edges there and leave the style change for the path step to read.
    EXPECT_EQ(shape->NextEdge(&cursor, e), ShapeData::kEdgeEnd);
    // Taken after the first call, so the comparison shows that asking again does not creep forward
    // through the records.
    uint32_t position = cursor.position;
    EXPECT_EQ(shape->NextEdge(&cursor, e), ShapeData::kEdgeEnd);
    EXPECT_EQ(cursor.position, position);
    EXPECT_EQ(WalkShape(shape), kShapeTestTriangle);
    ShapeFillStyle fill;
    shape->GetFillStyle(1, &fill);
    EXPECT_EQ(fill.colour, 0xFF123456u); // RGB in DefineShape: alpha 255
}

TEST_F(ShapeTags, NewStylesInsideRecordsAreStoredAsMarkersAndCountFromTheirBase) {
    ShapeWriter sw(TagCode::DefineShape3);
    MovieWriter rec;
    sw.BitCounts(rec, 1, 1);
    sw.Change(rec, {std::make_pair(0, 0), 1u, std::nullopt, 1u});
    ShapeWriter::Line(rec, 50, 0);
    // One new fill style, no new line style.
    sw.NewStyles(rec, {}, {FillStyleRecord::Solid(0xFF0000AA)}, {}, 1, 1);
    sw.Change(rec, {std::make_pair(10, 10), 1u, std::nullopt, 1u});
    ShapeWriter::Line(rec, 0, 50);
    // Two new fills of a gradient and a solid, and a new line style.
    FillStyleRecord gradient;
    gradient.type = 0x10;
    gradient.stops = {{0, 0xFF000000}, {255, 0xFFFFFFFF}};
    sw.NewStyles(rec, {}, {gradient, FillStyleRecord::Solid(0xFF0000BB)},
                 {LineStyleRecord{60, 0xFF00CC00, 0, 0, std::nullopt}}, 2, 1);
    sw.Change(rec, {std::nullopt, 2u, std::nullopt, 1u});
    ShapeWriter::Line(rec, 5, 5);
    ShapeWriter::EndShape(rec);
    LoadTag(TagCode::DefineShape3,
            ShapeTagBody(TagCode::DefineShape3, 1, {FillStyleRecord::Solid(0xFF000011)},
                         {LineStyleRecord{20, 0xFF000022, 0, 0, std::nullopt}}, rec));
    SwfShapeData* shape = Shape(1);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(WalkShape(shape), (std::vector<std::string>{"path 0,0 f1/0 l1", "L 50,0", "new 10,10 f2/0 l1",
                                                          "L 10,60", "new 10,60 f4/0 l2", "L 15,65", "end"}));
    // The inner arrays are appended to the opening ones: 1 + 1 + 2 fills and 1 + 0 + 1 lines.
    ASSERT_EQ(shape->GetFillStyleCount(), 4u);
    ASSERT_EQ(shape->GetLineStyleCount(), 2u);
    ShapeFillStyle fill;
    shape->GetFillStyle(2, &fill);
    EXPECT_EQ(fill.colour, 0xFF0000AAu);
    shape->GetFillStyle(4, &fill);
    EXPECT_EQ(fill.colour, 0xFF0000BBu);
    // The gradient stands before the solid fill in the last array, so it takes number 3.
    shape->GetFillStyle(3, &fill);
    ASSERT_TRUE(fill.fill && fill.fill->gradient);
    EXPECT_EQ(fill.fill->gradient->GetStopCount(), 2u);
    ShapeLineStyle line;
    shape->GetLineStyle(2, &line);
    EXPECT_EQ(line.width, 60.0f);

    // The first marker: 0xFF and one fill before it, then the unchanged line count 0.
    const uint8_t* path = shape->GetPathData();
    std::vector<uint8_t> stored(path, path + shape->GetPathSize());
    const uint8_t marker[] = {0xFF, 0, 0, 1, 0};
    // The marker's offset depends on how many bits the records before it take, so the test
    // searches the stored bytes and does not expect it at a fixed place.
    EXPECT_NE(std::search(stored.begin(), stored.end(), marker, marker + 5), stored.end());
    EXPECT_EQ(load.CountType(kLogTypeWarning), 0u);
}

TEST_F(ShapeTags, ReadsEachFillStyleKind) {
    MatrixRecord identity;
    FillStyleRecord linear;
    linear.type = 0x10;
    linear.spread = 2;
    linear.interpolation = 1;
    // The middle stop has an alpha of 0x80, so the checks below also show that DefineShape3 stops
    // keep their alpha.
    linear.stops = {{0, 0xFF112233}, {128, 0x80445566}, {255, 0xFF778899}};
    SwfShapeData* shape = LoadStyles(TagCode::DefineShape3, {linear});
    ASSERT_NE(shape, nullptr);
    ShapeFillStyle fill;
    shape->GetFillStyle(1, &fill);
    ASSERT_TRUE(fill.fill && fill.fill->gradient);
    const Render::GradientData& g = *fill.fill->gradient;
    EXPECT_EQ(g.GetType(), Render::GradientData::kLinear);
    EXPECT_EQ(g.GetSpread(), 2);
    EXPECT_EQ(g.GetInterpolation(), 1);
    ASSERT_EQ(g.GetStopCount(), 3u);
    EXPECT_EQ(g.GetStop(1).ratio, 128);
    EXPECT_EQ(g.GetStop(1).colour, 0x80445566u);
    // The gradient square onto 0..1 in x; no y offset for a linear gradient.
    EXPECT_FLOAT_EQ(fill.fill->matrix.M[0][0], 1.0f / 32768.0f);
    EXPECT_FLOAT_EQ(fill.fill->matrix.M[0][3], 0.5f);
    EXPECT_FLOAT_EQ(fill.fill->matrix.M[1][3], 0.0f);
    // The fill lives in the movie's heap: let it go before the loop replaces the load.
    fill = ShapeFillStyle();

    struct Case {
        uint8_t type;
        int16_t focal;
        int32_t gradientType;
        float focalPoint;
        float yOffset;
    };
    // The focal value is 8.8 fixed point: 0xFF00 as a signed number is -256, and -256 / 256 is -1,
    // while 0x0080 is 128 / 256 = 0.5. Type 0x11 reports gradient type 0 yet has the y offset of
    // 0.5, unlike 0x10 above.
    for (const Case& c : {Case{0x11, 0, 0, 0.0f, 0.5f}, Case{0x12, 0, 1, 0.0f, 0.5f},
                          Case{0x13, int16_t(0xFF00), 2, -1.0f, 0.5f}, Case{0x13, 0x0080, 2, 0.5f, 0.5f}}) {
        // A new harness lets the next shape use id 1 again. Shapes and fills from the round before
        // must be gone by now, and they are, since sh and f are local to the loop body.
        load = LoadHarness();
        FillStyleRecord s;
        s.type = c.type;
        s.focal = c.focal;
        s.stops = {{0, 0xFF000000}};
        SwfShapeData* sh = LoadStyles(TagCode::DefineShape3, {s});
        ASSERT_NE(sh, nullptr);
        ShapeFillStyle f;
        sh->GetFillStyle(1, &f);
        ASSERT_TRUE(f.fill && f.fill->gradient) << int(c.type);
        EXPECT_EQ(f.fill->gradient->GetType(), c.gradientType) << int(c.type);
        EXPECT_FLOAT_EQ(f.fill->gradient->GetFocalPoint(), c.focalPoint) << int(c.type);
        EXPECT_FLOAT_EQ(f.fill->matrix.M[1][3], c.yOffset) << int(c.type);
        EXPECT_EQ(WalkShape(sh), kShapeTestTriangle);
    }
}

TEST_F(ShapeTags, UnknownFillTypeReadsOnlyItsTypeByte) {
    FillStyleRecord odd;
    // The second style shows how much was consumed. Had the loader read a colour or a matrix after
    // this type byte, style 2 would start too late and its colour would not match.
    odd.type = 0x20;
    SwfShapeData* shape = LoadStyles(TagCode::DefineShape2, {odd, FillStyleRecord::Solid(0xFFABCDEF)});
    ASSERT_NE(shape, nullptr);
    ShapeFillStyle fill;
    shape->GetFillStyle(2, &fill);
    EXPECT_EQ(fill.colour, 0xFFABCDEFu);
    EXPECT_EQ(WalkShape(shape), kShapeTestTriangle);
}

TEST_F(ShapeTags, FillCountByteFFIsACountOnlyInDefineShape) {
    std::vector<FillStyleRecord> many(255, FillStyleRecord::Solid(0xFF010203));
    // The last style gets its own colour, so reading number 255 proves that the whole array was
    // read and not just counted.
    many.back().colour = 0xFF0A0B0C;
    SwfShapeData* shape = LoadStyles(TagCode::DefineShape, many);
    ASSERT_NE(shape, nullptr);
    ASSERT_EQ(shape->GetFillStyleCount(), 255u);
    ShapeFillStyle fill;
    shape->GetFillStyle(255, &fill);
    EXPECT_EQ(fill.colour, 0xFF0A0B0Cu);

    // The old shape goes with the old harness, so the pointer is fetched again below. In the later
    // shape tags a count byte of 0xFF announces a 16-bit count, which is how 256 fits.
    load = LoadHarness();
    many.push_back(FillStyleRecord::Solid(0xFF0D0E0F)); // 256: the extended count
    shape = LoadStyles(TagCode::DefineShape2, many);
    ASSERT_NE(shape, nullptr);
    ASSERT_EQ(shape->GetFillStyleCount(), 256u);
    shape->GetFillStyle(256, &fill);
    EXPECT_EQ(fill.colour, 0xFF0D0E0Fu);
    EXPECT_EQ(WalkShape(shape), kShapeTestTriangle);
}

TEST_F(ShapeTags, ReadsDefineShape4LineStyles) {
    LineStyleRecord miter{100, 0x11223344, 0x20 | 0x06 | 0x01, 0x0280, std::nullopt}; // miter 2.5
    LineStyleRecord round{30, 0xFF556677, 0x0100 | 0x40, 0, std::nullopt};            // caps
    FillStyleRecord gradient;
    gradient.type = 0x12;
    gradient.stops = {{0, 0xFFCAFE00}, {255, 0xFF000000}};
    // The 0x08 flag says that a fill style takes the place of the plain colour, so the colour of 0
    // given here must not show up in the result.
    LineStyleRecord filled{50, 0, 0x08, 0, gradient};
    LineStyleRecord solidFill{60, 0, 0x08, 0, FillStyleRecord::Solid(0xFF0000EE)};
    SwfShapeData* shape = LoadStyles(TagCode::DefineShape4, {FillStyleRecord::Solid(0xFF000000)},
                                     {miter, round, filled, solidFill});
    ASSERT_NE(shape, nullptr);
    ASSERT_EQ(shape->GetLineStyleCount(), 4u);
    ShapeLineStyle s;
    shape->GetLineStyle(1, &s);
    EXPECT_FLOAT_EQ(s.miterLimit, 2.5f);
    EXPECT_EQ(s.colour, 0x11223344u);
    EXPECT_EQ(s.flags, 0x20u | 0x06u); // pixel hinting dropped with both no-scale bits
    shape->GetLineStyle(2, &s);
    // This line stores no miter limit, so it reports the same 3 as the lines of the earlier tags.
    EXPECT_EQ(s.miterLimit, 3.0f);
    EXPECT_EQ(s.flags, 0x140u);
    shape->GetLineStyle(3, &s);
    ASSERT_TRUE(s.fill && s.fill->gradient);
    // A gradient line also reports a plain colour, taken from its first stop.
    EXPECT_EQ(s.colour, 0xFFCAFE00u);
    EXPECT_EQ(s.flags, 0x08u);
    shape->GetLineStyle(4, &s);
    // A solid fill on a line is folded into the line's colour, so no fill object remains.
    EXPECT_FALSE(s.fill);
    EXPECT_EQ(s.colour, 0xFF0000EEu);
    // The triangle starts at x = 0, so 10 is not worked out from the edges: DefineShape4 stores
    // separate edge bounds and these are used.
    EXPECT_EQ(shape->GetEdgeBounds().x1, 10.0f);
    EXPECT_EQ(WalkShape(shape), kShapeTestTriangle);
}

TEST_F(ShapeTags, BitmapFillsFindImagesOrFallBackToTheMissingColour) {
    // The fixture's movie data outlives the test body and still holds the image then.
    static ShapeTestImage image;
    {
        FillStyleRecord found, missing, none, indexed, imported;
        found.type = 0x41;
        found.bitmapId = 7;
        missing.type = 0x40;
        missing.bitmapId = 9;
        none.type = 0x42;
        none.bitmapId = 0xFFFF;
        indexed.type = 0x44;
        indexed.bitmapId = 8;
        ShapeWriter sw(TagCode::DefineShape3);
        MovieWriter rec;
        // Four fills need three bits, since 4 is 100 in binary.
        sw.BitCounts(rec, 3, 0);
        sw.Change(rec, {std::make_pair(0, 0), 1u, std::nullopt, std::nullopt});
        ShapeWriter::Line(rec, 10, 10);
        ShapeWriter::EndShape(rec);
        MovieWriter tags;
        tags.Tag(TagCode::DefineShape3,
                 ShapeTagBody(TagCode::DefineShape3, 1, {found, missing, none, indexed}, {}, rec));
        tags.ShowFrame().End();
        // Begin and Execute are called separately here so that the images can be registered
        // between them. The shape looks its bitmap ids up while its tag is read, so id 7 must have
        // its image and id 8 its handle before Execute runs.
        ASSERT_TRUE(load.Begin(BuildMovieFile(OneFrame(), tags)));
        Ptr<ImageResource> resource = AdoptRef(new ImageResource(&image, ImageResource::kUsageBitmap));
        load.Content()->AddResource(7, resource.Get());
        // Id 8 gets a handle but no image. A fill that names it cannot be resolved at load time
        // and keeps an index to be bound later.
        ResourceHandle handle = load.Content()->AddNewResourceHandle(8);
        load.process->Execute();
    }
    ShapeCharacterDef* def = Def<ShapeCharacterDef>(1);
    ASSERT_NE(def, nullptr);
    SwfShapeData* shape = static_cast<SwfShapeData*>(def->GetShape());
    ShapeFillStyle f;
    shape->GetFillStyle(1, &f);
    ASSERT_TRUE(f.fill);
    EXPECT_EQ(f.fill->image.Get(), &image);
    EXPECT_EQ(f.fill->fillMode, 0x101);
    shape->GetFillStyle(2, &f);
    EXPECT_FALSE(f.fill);
    EXPECT_EQ(f.colour, kMissingImageColour);
    // The id 0xFFFF stands for no image, so this fill has none and, as checked below, no warning
    // is logged. Id 9 is a real id without an image and is reported once.
    shape->GetFillStyle(3, &f);
    EXPECT_FALSE(f.fill);
    shape->GetFillStyle(4, &f);
    ASSERT_TRUE(f.fill);
    // The first handle without a resource has index 0, the same index that the binding below
    // fills.
    EXPECT_EQ(f.fill->imageIndex, 0);
    EXPECT_EQ(f.fill->fillMode, 0);
    // The colour is set beside the unresolved index, so it is ready if binding finds no image.
    EXPECT_EQ(f.colour, kMissingImageColour);
    EXPECT_EQ(
        load.CountMessages("An image with resource id 9 is not found in resource table.", kLogTypeWarning),
        1u);
    EXPECT_EQ(load.CountMessages("resource id 65535"), 0u);
    EXPECT_EQ(shape->GetFlags() & 0x5, 0x5);
    EXPECT_TRUE(def->NeedsImageBinding());

    // Binding: an image at the index gives the clone that image, anything else the colour.
    for (bool withImage : {true, false}) {
        ResourceBinding binding(nullptr);
        Ptr<ImageResource> bound = AdoptRef(new ImageResource(&image, ImageResource::kUsageBitmap));
        if (withImage)
            binding.SetResourceData(0, ResourceBindData{bound, nullptr});
        Ptr<Render::ShapeMeshProvider> provider = AdoptRef(def->GetMeshProvider(&binding));
        ASSERT_TRUE(provider);
        // The cast holds because the fixture's factory makes this provider type only.
        auto* fake = static_cast<ShapeTestProvider*>(provider.Get());
        // Binding must work on a clone. Writing the image into the shared shape would show it in
        // other movies that bind the same definition differently.
        ASSERT_NE(fake->shape.Get(), shape);
        ShapeFillStyle cf;
        fake->shape->GetFillStyle(4, &cf);
        if (withImage) {
            ASSERT_TRUE(cf.fill);
            EXPECT_EQ(cf.fill->image.Get(), &image);
            // An index of -1 means that nothing is left to bind.
            EXPECT_EQ(cf.fill->imageIndex, -1);
        } else {
            EXPECT_FALSE(cf.fill);
            EXPECT_EQ(cf.colour, kMissingImageColour);
        }
        // The clone differs in its fills only; the paths must stay the same.
        EXPECT_EQ(WalkShape(fake->shape.Get()), WalkShape(shape));
        binding.Destroy();
    }
    // The original stays unbound.
    shape->GetFillStyle(4, &f);
    EXPECT_EQ(f.fill->imageIndex, 0);
}

TEST_F(ShapeTags, BoundsComeFromTheTagUnlessEmpty) {
    SwfShapeData* shape = LoadStyles(TagCode::DefineShape3, {FillStyleRecord::Solid(0xFF000000)});
    ASSERT_NE(shape, nullptr);
    ShapeCharacterDef* def = Def<ShapeCharacterDef>(1);
    EXPECT_EQ(def->GetBounds().x2, 2000.0f);
    EXPECT_EQ(def->GetResourceTypeCode(), 0x8500u);
    EXPECT_EQ(def->GetCharacterType(), CharacterDef::kCharacterShape);

    load = LoadHarness();
    ShapeWriter sw(TagCode::DefineShape3);
    MovieWriter rec;
    sw.BitCounts(rec, 0, 0);
    ShapeWriter::EndShape(rec);
    // The last argument of 0 makes the stored rectangle empty, so the definition turns to the
    // provider for its bounds.
    LoadTag(TagCode::DefineShape3, ShapeTagBody(TagCode::DefineShape3, 1, {}, {}, rec, 0));
    def = Def<ShapeCharacterDef>(1);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->GetBounds().x2, 3.0f); // the provider's
    EXPECT_EQ(def->GetRectBounds().x2, 3.0f);
    // The provider's bounds run from x = 1 to 3 and y = 2 to 4. The left edge counts as inside,
    // and x = 0 is outside.
    EXPECT_TRUE(def->DefPointTestLocal(Render::PointF(1, 3), false));
    EXPECT_FALSE(def->DefPointTestLocal(Render::PointF(0, 3), false));
    // The point (2.5, 3) lies inside the bounds, but with the shape test on the factory decides,
    // and its fill ends at x = 2.
    EXPECT_FALSE(def->DefPointTestLocal(Render::PointF(2.5f, 3), true));
    EXPECT_EQ(WalkShape(def->GetShape()), (std::vector<std::string>{"end"}));
}

TEST_F(ShapeTags, ScaledGlyphCoordinates) {
    ShapeWriter sw(TagCode::DefineFont3);
    MovieWriter rec;
    sw.BitCounts(rec, 1, 0);
    sw.Change(rec, {std::make_pair(200, 400), 1u, std::nullopt, std::nullopt});
    ShapeWriter::Curve(rec, 20, 0, 0, 20);
    ShapeWriter::EndShape(rec);
    Ptr<SwfShapeDataNoStyles> glyph = AdoptRef(new SwfShapeDataNoStyles);
    glyph->SetPathData(rec.GetBytes().data(), uint32_t(rec.GetSize()));
    // With this flag the walk divides coordinates by 20: the move to (200, 400) reads as (10, 20)
    // and a step of 20 as 1.
    glyph->SetFlags(SwfShapeDataBase::kScaledCoordinates);
    EXPECT_EQ(WalkShape(glyph.Get()),
              (std::vector<std::string>{"path 10,20 f1/0 l0", "Q 11,20 11,21", "end"}));
    Ptr<SwfShapeDataBase> clone = AdoptRef(glyph->Clone());
    // The clone has to carry the flag as well as the bytes, or its walk would start at (200, 400).
    EXPECT_EQ(WalkShape(clone.Get()), WalkShape(glyph.Get()));
}

TEST_F(ShapeTags, DefineShapeInsideASpriteIsReadButNotRegistered) {
    TestSpriteLoader sprites;
    ShapeWriter sw(TagCode::DefineShape);
    MovieWriter rec;
    sw.BitCounts(rec, 0, 0);
    ShapeWriter::EndShape(rec);
    MovieWriter body;
    // The sprite's own tag list needs its own frame and end tag, apart from those that Load adds
    // for the movie.
    body.Tag(TagCode::DefineShape, ShapeTagBody(TagCode::DefineShape, 5, {}, {}, rec)).ShowFrame().End();
    MovieWriter tags;
    tags.DefineSprite(4, 1, body);
    Load(tags);
    EXPECT_EQ(Def<ShapeCharacterDef>(5), nullptr);
    EXPECT_EQ(load.CountType(kLogTypeWarning), 0u);
}

// Each malformed shape is registered, draws nothing and logs the corruption once.
TEST_F(ShapeTags, MalformedShapesBecomeEmpty) {
    struct Case {
        const char* name;
        std::vector<uint8_t> body;
    };
    std::vector<Case> cases;
    // Builds a record run with a chosen number of long edges. It can leave out the end record or
    // add a style change whose new arrays are missing.
    auto records = [](bool end, int lines, bool newStyles) {
        ShapeWriter sw(TagCode::DefineShape3);
        MovieWriter rec;
        sw.BitCounts(rec, 1, 0);
        sw.Change(rec, {std::make_pair(0, 0), 1u, std::nullopt, std::nullopt});
        for (int i = 0; i < lines; ++i)
            ShapeWriter::Line(rec, 1000, 1000);
        if (newStyles) {
            // A clear first bit marks a record that is not an edge, and of the five flags only the
            // one for new styles is set. Style arrays begin on a byte boundary, hence the Align.
            rec.Bit(false).UBits(0x10, 5).Align();
            rec.U8(0xFF).U16(0xFFFF); // 65535 fills announced, none there
        }
        if (end)
            ShapeWriter::EndShape(rec);
        return rec;
    };
    {
        MovieWriter rec = records(true, 3, false);
        std::vector<uint8_t> body = ShapeTagBody(TagCode::DefineShape3, 1, {}, {}, rec);
        // The body is cut before it is wrapped in a tag, so the tag's length matches the shortened
        // body and the damage stays inside the shape.
        body.resize(body.size() - 4); // the last edge runs past the tag
        cases.push_back({"truncated edge", body});
    }
    cases.push_back(
        {"no end record", ShapeTagBody(TagCode::DefineShape3, 1, {}, {}, records(false, 2, false))});
    cases.push_back(
        {"huge inner fill count", ShapeTagBody(TagCode::DefineShape3, 1, {}, {}, records(false, 1, true))});
    {
        MovieWriter w;
        // Each fill takes at least its type byte, so 16384 fills could not fit in what is left of
        // the tag.
        w.U16(1).Rect(0, 100, 0, 100).U8(0xFF).U16(0x4000); // 16384 fills in a few bytes
        w.U8(0).U8(0);
        cases.push_back({"huge fill count", w.GetBytes()});
    }
    {
        MovieWriter w;
        w.U16(1).Rect(0, 100, 0, 100).U8(1).U8(0x00); // the solid colour runs past the tag
        cases.push_back({"styles past the tag", w.GetBytes()});
    }
    {
        // A new fill array of one type-only style spans three bytes: no room for its marker.
        ShapeWriter sw(TagCode::DefineShape3);
        MovieWriter rec;
        sw.BitCounts(rec, 1, 0);
        // The three bytes are the fill count 1, the type 0x20 and the line count 0. A marker takes
        // five bytes, as the test of new styles shows, so it cannot replace them. The final 0x10
        // holds the new bit counts, one for fills and none for lines.
        rec.Bit(false).UBits(0x10, 5).Align().U8(1).U8(0x20).U8(0).U8(0x10);
        ShapeWriter::EndShape(rec);
        std::vector<uint8_t> body = ShapeTagBody(TagCode::DefineShape3, 1, {}, {}, rec);
        cases.push_back({"no room for marker", body});
    }
    for (const Case& c : cases) {
        // A new harness gives each case an empty log, so the count of one warning below belongs to
        // that case alone.
        load = LoadHarness();
        LoadTag(TagCode::DefineShape3, c.body);
        ShapeCharacterDef* def = Def<ShapeCharacterDef>(1);
        // The definition must exist even for a broken shape, so that the id can still be found.
        ASSERT_NE(def, nullptr) << c.name;
        EXPECT_EQ(WalkShape(def->GetShape()), (std::vector<std::string>{"end"})) << c.name;
        EXPECT_EQ(def->GetShape()->GetFillStyleCount(), 0u) << c.name;
        EXPECT_EQ(load.CountMessages("Corrupted shape detected in file movies/test.swf", kLogTypeWarning), 1u)
            << c.name;
    }
}

namespace {

// With the mesh side's own factory (as the application installs it) a movie shape gets a real
// provider, and point tests follow the filled outline, not only the bounds.
TEST_F(ShapeTags, InstalledMeshFactoryGivesMovieShapesProvidersAndPointTests) {
    // Must come before the load, because the provider is made by whichever factory is set then. It
    // replaces the fixture's factory, and TearDown still puts back the one from before the test.
    Render::ShapeMeshProviderFactory::Install();
    ASSERT_NE(LoadStyles(TagCode::DefineShape, {FillStyleRecord::Solid(0xFF123456)}), nullptr);
    ShapeCharacterDef* def = Def<ShapeCharacterDef>(1);
    ASSERT_NE(def, nullptr);
    Render::ShapeMeshProvider* provider = def->GetProvider();
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(provider->GetLayerCount(), 1u);
    Render::RectF bounds = provider->GetIdentityBounds();
    // These bounds follow the outline, which ends at 100, and not the rectangle stored in the tag.
    EXPECT_FLOAT_EQ(bounds.x2, 100.0f);
    EXPECT_FLOAT_EQ(bounds.y2, 100.0f);
    // The triangle (0, 0), (100, 0), (100, 100): below the diagonal only.
    EXPECT_TRUE(def->DefPointTestLocal(Render::PointF(90, 10), true));
    EXPECT_FALSE(def->DefPointTestLocal(Render::PointF(10, 90), true));
    EXPECT_TRUE(def->DefPointTestLocal(Render::PointF(10, 90), false)); // bounds only
    // This point lies to the right of the outline, which ends at x = 100.
    EXPECT_FALSE(def->DefPointTestLocal(Render::PointF(150, 10), true));
}

} // namespace
