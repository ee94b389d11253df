// Morph shape tags: paired start and end styles, both edge lists, the gradient header forms of
// the two tag codes, and offsets that do not fit.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "rir/load/tags/shape/MorphCharacterDef.h"
#include "rir/load/tags/shape/ShapeLoaders.h"
#include "support/LoadTestHarness.h"
#include "support/writer/MovieWriterShapes.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using namespace Rediduduv::Test;

namespace {

class MorphTestProvider : public Render::ShapeMeshProvider {
public:
    MorphTestProvider(ShapeData* s, ShapeData* m) : shape(s), morph(m) {}
    void AddRef() override { refs.fetch_add(1); }
    void Release() override {
        if (refs.fetch_sub(1) == 1)
            delete this;
    }
    Render::RectF GetIdentityBounds() override { return Render::RectF(0, 0, 100, 100); }
    // Depends on the ratio alone, so a test can tell that bounds at a ratio came from here: 0.5
    // gives a width of 100 + 50 = 150 and a height of 200.
    Render::RectF GetStrokeBounds(const Render::Matrix2x4&, float ratio) override {
        return Render::RectF(0, 0, 100 + 100 * ratio, 100 + 200 * ratio);
    }
    bool HitTestMorph(const Render::Matrix2x4&, float, float, float) override { return false; }
    Ptr<ShapeData> shape, morph;
    std::atomic<int> refs{1};
};

class MorphTestFactory : public Render::ShapeMeshProvider::Factory {
public:
    Render::ShapeMeshProvider* Create(Heap*, ShapeData* shape, ShapeData* morph) override {
        return new MorphTestProvider(shape, morph);
    }
    bool HitTestShapeFill(ShapeData*, const Render::Matrix2x4&, float, float) override { return false; }
};

// Lists the x of each path's start, followed by the x where each of its edges ends. A line has its
// end in e[0]; a curve has its control point there and its end in e[2].
std::vector<int32_t> MorphEdgeEnds(const ShapeData* shape) {
    std::vector<int32_t> out;
    ShapePathCursor cursor;
    float p[2], e[4];
    uint32_t styles[3];
    while (shape->NextPath(&cursor, p, styles) != ShapeData::kPathEnd) {
        out.push_back(int32_t(p[0]));
        for (int32_t k; (k = shape->NextEdge(&cursor, e)) != ShapeData::kEdgeEnd;)
            out.push_back(int32_t(k == ShapeData::kEdgeLine ? e[0] : e[2]));
    }
    return out;
}

// Draws one path from (x, 0): a line dx to the right, then a curve that brings x back by dx, so
// 100 and 50 give 100, 150, 100. Fill and line indices get one bit each, so both arguments must be
// 0 or 1.
MovieWriter MorphEdges(int32_t x, int32_t dx, uint32_t fill, uint32_t line) {
    ShapeWriter sw(TagCode::DefineMorphShape);
    MovieWriter rec;
    sw.BitCounts(rec, 1, 1);
    sw.Change(rec, {std::make_pair(x, 0), fill, std::nullopt, line});
    ShapeWriter::Line(rec, dx, 0);
    ShapeWriter::Curve(rec, 0, dx, -dx, 0);
    ShapeWriter::EndShape(rec);
    return rec;
}

class MorphTags : public ::testing::Test {
protected:
    void SetUp() override {
        // The loaders are read before the install replaces them, and TearDown relies on the order:
        // 46 first, then 84.
        for (int32_t code : {46, 84})
            saved_.push_back(TagLoaderTable::GetTagLoader(code));
        InstallShapeTagLoaders();
        savedFactory_ = Render::ShapeMeshProvider::SetFactory(&factory_);
    }
    void TearDown() override {
        TagLoaderTable::Install(46, saved_[0]);
        TagLoaderTable::Install(84, saved_[1]);
        Render::ShapeMeshProvider::SetFactory(savedFactory_);
    }
    // Starts from a new harness each time, so message counts cover this load alone and a
    // definition from an earlier call must not be used any more. The body has to carry id 3; null
    // means that the load failed, or that character 3 is absent or not a morph.
    MorphCharacterDef* LoadMorph(uint16_t code, const std::vector<uint8_t>& body) {
        load = LoadHarness();
        MovieWriter tags;
        tags.Tag(code, body).ShowFrame().End();
        MovieHeaderOptions options;
        if (!load.Load(BuildMovieFile(options, tags)))
            return nullptr;
        ResourceHandle handle;
        if (!load.Content()->GetResourceHandle(3, &handle))
            return nullptr;
        return dynamic_cast<MorphCharacterDef*>(handle.GetResourcePtr());
    }

    LoadHarness load;

private:
    MorphTestFactory factory_;
    std::vector<TagLoader> saved_;
    Render::ShapeMeshProvider::Factory* savedFactory_ = nullptr;
};

} // namespace

// Both tag codes must give the same result for solid fills and plain lines. One style index serves
// both shapes, with start values in GetShape and end values in GetEndShape.
TEST_F(MorphTags, ReadsStartAndEndShapesWithPairedStyles) {
    for (uint16_t code : {TagCode::DefineMorphShape, TagCode::DefineMorphShape2}) {
        MorphFillStyleRecord solid;
        solid.startColour = 0xFF112233;
        solid.endColour = 0x80445566;
        MorphLineStyleRecord line;
        line.startColour = 0xFF0000AA;
        line.endColour = 0xFF0000BB;
        MorphCharacterDef* def =
            LoadMorph(code, MorphTagBody(code, 3, {solid}, {line}, MorphEdges(100, 50, 1, 1),
                                         MorphEdges(200, 80, 1, 1)));
        ASSERT_NE(def, nullptr) << code;
        EXPECT_EQ(MorphEdgeEnds(def->GetShape()), (std::vector<int32_t>{100, 150, 100})) << code;
        EXPECT_EQ(MorphEdgeEnds(def->GetEndShape()), (std::vector<int32_t>{200, 280, 200})) << code;
        ShapeFillStyle fs, fe;
        def->GetShape()->GetFillStyle(1, &fs);
        def->GetEndShape()->GetFillStyle(1, &fe);
        EXPECT_EQ(fs.colour, 0xFF112233u);
        EXPECT_EQ(fe.colour, 0x80445566u);
        ShapeLineStyle ls, le;
        def->GetShape()->GetLineStyle(1, &ls);
        def->GetEndShape()->GetLineStyle(1, &le);
        // The record above sets only colours, so the widths 20 and 40 are the defaults of
        // MorphLineStyleRecord.
        EXPECT_EQ(ls.width, 20.0f);
        EXPECT_EQ(le.width, 40.0f);
        EXPECT_EQ(ls.colour, 0xFF0000AAu);
        EXPECT_EQ(le.colour, 0xFF0000BBu);
        EXPECT_EQ(ls.flags, 0u);
        // The provider holds both ends; bounds at a ratio come from it.
        auto* provider = static_cast<MorphTestProvider*>(def->GetProvider());
        ASSERT_NE(provider, nullptr);
        EXPECT_EQ(provider->shape.Get(), def->GetShape());
        EXPECT_EQ(provider->morph.Get(), def->GetEndShape());
        EXPECT_EQ(def->GetBounds(0.5f).x2, 150.0f);
        EXPECT_EQ(load.CountType(kLogTypeWarning), 0u);
    }
}

// For a linear or radial gradient, code 46 takes the whole header as the stop count, so 0x12 means
// 18 stops. Code 84, and type 0x13 under code 46, read packed bits: the low four give 2 stops and
// 0x10 selects linear RGB. A header of 0x03 gives 3 stops without linear RGB.
TEST_F(MorphTags, GradientHeaderFormsDependOnTagAndType) {
    struct Case {
        uint16_t code;
        uint8_t type;
        uint8_t header;
        uint16_t stops;
        bool linearRGB;
    };
    for (const Case& c : {Case{46, 0x10, 0x12, 18, false}, Case{84, 0x10, 0x12, 2, true},
                          Case{46, 0x13, 0x12, 2, true}, Case{46, 0x12, 0x03, 3, false}}) {
        MorphFillStyleRecord g;
        g.type = c.type;
        g.header = c.header;
        // Start ratios rise from 0 and end ratios fall from 255, so mixing up the two lists would
        // show. With 18 stops the last end ratio is 255 - 17 = 238.
        for (uint16_t i = 0; i < c.stops; ++i) {
            g.startStops.push_back({uint8_t(i), 0xFF000000u + i});
            g.endStops.push_back({uint8_t(255 - i), 0xFF00FF00u + i});
        }
        // Focal points are signed 8.8 fixed point: 0x0080 is 128 / 256 = 0.5 and 0xFF00 is -256 /
        // 256 = -1. They are checked only for type 0x13.
        g.startFocal = int16_t(0x0080);
        g.endFocal = int16_t(0xFF00);
        MorphCharacterDef* def = LoadMorph(
            c.code, MorphTagBody(c.code, 3, {g}, {}, MorphEdges(0, 10, 1, 0), MorphEdges(0, 20, 1, 0)));
        ASSERT_NE(def, nullptr);
        ShapeFillStyle s, e;
        def->GetShape()->GetFillStyle(1, &s);
        def->GetEndShape()->GetFillStyle(1, &e);
        ASSERT_TRUE(s.fill && s.fill->gradient && e.fill && e.fill->gradient) << int(c.type);
        EXPECT_NE(s.fill.Get(), e.fill.Get());
        EXPECT_EQ(s.fill->gradient->GetStopCount(), c.stops) << int(c.code) << " " << int(c.type);
        EXPECT_EQ(s.fill->gradient->IsLinearRGB(), c.linearRGB);
        EXPECT_EQ(s.fill->gradient->GetSpread(), 0);
        EXPECT_EQ(e.fill->gradient->GetStop(c.stops - 1).ratio, 255 - (c.stops - 1));
        if (c.type == 0x13) {
            EXPECT_FLOAT_EQ(s.fill->gradient->GetFocalPoint(), 0.5f);
            EXPECT_FLOAT_EQ(e.fill->gradient->GetFocalPoint(), -1.0f);
        }
        EXPECT_EQ(MorphEdgeEnds(def->GetEndShape()), (std::vector<int32_t>{0, 20, 0}));
    }
}

TEST_F(MorphTags, DefineMorphShape2LineStylesCarryFlagsMiterAndFills) {
    MorphLineStyleRecord miter;
    // 0x20 asks for a miter join, which brings a miter limit with it; 0x0300 in 8.8 fixed point is
    // 3.0. There is one limit for both ends, so both shapes report it.
    miter.flags = 0x20 | 0x06;
    miter.miterLimit = 0x0300;
    MorphLineStyleRecord filled;
    // 0x08 says that a fill takes the place of the colours in this style.
    filled.flags = 0x08;
    MorphFillStyleRecord gradient;
    gradient.type = 0x10;
    gradient.header = 0x01;
    gradient.startStops = {{0, 0xFFAA0000}};
    gradient.endStops = {{0, 0xFF00BB00}};
    filled.fill = gradient;
    MorphCharacterDef* def = LoadMorph(
        84, MorphTagBody(84, 3, {}, {miter, filled}, MorphEdges(0, 10, 0, 1), MorphEdges(0, 20, 0, 1)));
    ASSERT_NE(def, nullptr);
    ShapeLineStyle s, e;
    def->GetShape()->GetLineStyle(1, &s);
    def->GetEndShape()->GetLineStyle(1, &e);
    EXPECT_FLOAT_EQ(s.miterLimit, 3.0f);
    EXPECT_FLOAT_EQ(e.miterLimit, 3.0f);
    EXPECT_EQ(s.flags, 0x26u);
    def->GetShape()->GetLineStyle(2, &s);
    def->GetEndShape()->GetLineStyle(2, &e);
    // The style's colour comes from the gradient: each end takes that of its single stop.
    EXPECT_EQ(s.colour, 0xFFAA0000u);
    EXPECT_EQ(e.colour, 0xFF00BB00u);
    EXPECT_TRUE(s.fill && e.fill);
    // The start edges come right after the styles, so a style read with the wrong length would
    // garble them.
    EXPECT_EQ(MorphEdgeEnds(def->GetShape()), (std::vector<int32_t>{0, 10, 0}));
}

// In each case the definition still exists, so a lookup finds an empty morph and not a missing
// character.
TEST_F(MorphTags, OffsetsThatDoNotFitGiveAnEmptyMorph) {
    MorphFillStyleRecord solid;
    // Offset 0 points before the edges: empty without a message.
    MorphCharacterDef* def =
        LoadMorph(46, MorphTagBody(46, 3, {solid}, {}, MorphEdges(0, 10, 1, 0), MorphEdges(0, 20, 1, 0), 0u));
    ASSERT_NE(def, nullptr);
    EXPECT_TRUE(MorphEdgeEnds(def->GetShape()).empty());
    EXPECT_TRUE(MorphEdgeEnds(def->GetEndShape()).empty());
    EXPECT_EQ(load.CountType(kLogTypeWarning), 0u);

    // Past the end of the tag: empty and logged.
    def = LoadMorph(
        46, MorphTagBody(46, 3, {solid}, {}, MorphEdges(0, 10, 1, 0), MorphEdges(0, 20, 1, 0), 0x7FFFFFF0u));
    ASSERT_NE(def, nullptr);
    EXPECT_TRUE(MorphEdgeEnds(def->GetShape()).empty());
    EXPECT_TRUE(MorphEdgeEnds(def->GetEndShape()).empty());
    EXPECT_EQ(load.CountMessages("Corrupted shape detected", kLogTypeWarning), 1u);

    // A style count far beyond the tag.
    MovieWriter w;
    // The 0xFF says that the real count follows in 16 bits, here 65535 fill styles, with only two
    // bytes left in the tag to hold them.
    w.U16(3).Rect(0, 10, 0, 10).Rect(0, 10, 0, 10).U32(4).U8(0xFF).U16(0xFFFF).U8(0).U8(0);
    def = LoadMorph(46, w.GetBytes());
    ASSERT_NE(def, nullptr);
    EXPECT_TRUE(MorphEdgeEnds(def->GetShape()).empty());
    // One and not two, since LoadMorph replaced the harness that logged the previous message.
    EXPECT_EQ(load.CountMessages("Corrupted shape detected", kLogTypeWarning), 1u);
}
