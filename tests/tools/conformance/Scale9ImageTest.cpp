// Content under a scale-9 grid, played headless through the host's renderer: a 100-pixel red
// square with a 4-pixel blue outline whose grid keeps 20-pixel margins, shown once at scale 1 and
// once scaled 2.5 across and 0.5 down. The same picture is made three ways: a timeline sprite
// with a DefineScalingGrid, a timeline button whose grid (DefineScalingGrid on the button id)
// reaches its state shapes, and a script-made Sprite drawn with Graphics whose scale9Grid is set
// from script. The scaled copy's corners must equal the unscaled one's pixel for pixel, and its
// outline keeps 4 pixels on every side.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "rir/PlayerSystem.h"
#include "rir/load/tags/AllTagLoaders.h"
#include "support/writer/AbcBuilder.h"
#include "support/writer/MovieWriter.h"
#include "support/writer/MovieWriterButtons.h"
#include "support/writer/MovieWriterControlTags.h"
#include "support/writer/MovieWriterShapes.h"
#include "support/writer/MovieWriterTimeline.h"
#include "tools/conformance/MoviePlayer.h"

using namespace Rediduduv;
using namespace Rediduduv::Conformance;
using namespace Rediduduv::Test;

namespace {

constexpr uint32_t kRed = 0xE02020, kBlue = 0x2020E0, kStage = 0x404040;

// Shape 1: a 2000-twip red square with an 80-twip blue outline.
void WriteOutlinedSquare(MovieWriter& tags) {
    MovieWriter records;
    ShapeWriter shapes(TagCode::DefineShape3);
    shapes.BitCounts(records, 1, 1);
    shapes.Change(records, ShapeWriter::StyleChange{std::make_pair(0, 0), std::nullopt, 1u, 1u});
    ShapeWriter::Line(records, 2000, 0);
    ShapeWriter::Line(records, 0, 2000);
    ShapeWriter::Line(records, -2000, 0);
    ShapeWriter::Line(records, 0, -2000);
    ShapeWriter::EndShape(records);
    LineStyleRecord outline;
    outline.width = 80;
    outline.colour = 0xFF000000u | kBlue;
    tags.Tag(TagCode::DefineShape3,
             ShapeTagBody(TagCode::DefineShape3, 1, {FillStyleRecord::Solid(0xFF000000u | kRed)}, {outline},
                          records));
}

// Character `id` at (50, 200) pixels unscaled and at (50, 50) scaled 2.5 x 0.5, then the frame.
std::vector<uint8_t> PlaceTwiceAndFinish(MovieWriter& tags, uint16_t id) {
    WritePlaceAt(tags, 1, id, 1000, 4000);
    PlaceSpec scaled;
    scaled.depth = 2;
    scaled.characterId = id;
    MatrixRecord m;
    m.hasScale = true;
    m.scaleX = 2.5;
    m.scaleY = 0.5;
    m.translateX = 1000;
    m.translateY = 1000;
    scaled.matrix = m;
    WritePlaceObject2(tags, scaled);
    tags.ShowFrame().End();
    MovieHeaderOptions options;
    options.frameRate = 30 << 8;
    return BuildMovieFile(options, tags);
}

MovieWriter GreyStage() {
    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    tags.SetBackgroundColor(0x40, 0x40, 0x40);
    return tags;
}

// Sprite 2 holds the square, under a grid 400 twips in from every side.
std::vector<uint8_t> BuildSpriteMovie() {
    MovieWriter tags = GreyStage();
    WriteOutlinedSquare(tags);
    MovieWriter inner;
    WritePlaceAt(inner, 1, 1, 0, 0);
    inner.ShowFrame().End();
    tags.DefineSprite(2, 1, inner);
    WriteDefineScalingGrid(tags, 2, 400, 1600, 400, 1600);
    return PlaceTwiceAndFinish(tags, 2);
}

// Button 2 shows the square in every state; the grid is given on the button's id.
std::vector<uint8_t> BuildButtonMovie() {
    MovieWriter tags = GreyStage();
    WriteOutlinedSquare(tags);
    ButtonRecordSpec all;
    all.stateFlags = 0x0F;
    all.characterId = 1;
    all.depth = 1;
    DefineButton2(tags, 2, false, {all});
    WriteDefineScalingGrid(tags, 2, 400, 1600, 400, 1600);
    return PlaceTwiceAndFinish(tags, 2);
}

// The document class makes two Sprites, draws the square into each with Graphics
// (lineStyle(4, blue), beginFill(red), drawRect(0, 0, 100, 100)), sets scale9Grid to
// Rectangle(20, 20, 60, 60) and places them as the timeline movies do.
std::vector<uint8_t> BuildScriptMovie() {
    AbcBuilder b;
    const uint32_t object = b.QName("", "Object"), clip = b.QName("flash.display", "MovieClip");
    const uint32_t doc = b.QName("", "Doc"), sprite = b.QName("flash.display", "Sprite");
    const uint32_t rectangle = b.QName("flash.geom", "Rectangle"), graphics = b.QName("", "graphics");
    const uint32_t lineStyle = b.QName("", "lineStyle"), beginFill = b.QName("", "beginFill");
    const uint32_t drawRect = b.QName("", "drawRect"), endFill = b.QName("", "endFill");
    const uint32_t scale9Grid = b.QName("", "scale9Grid"), addChild = b.QName("", "addChild");
    const uint32_t x = b.QName("", "x"), y = b.QName("", "y");
    const uint32_t scaleX = b.QName("", "scaleX"), scaleY = b.QName("", "scaleY");
    AbcMethod init = b.Method();
    init.Locals(2).MaxStack(8);
    AbcCode& c = init.Code();
    c.GetLocal0().PushScope().GetLocal0().ConstructSuper(0);
    for (int copy = 0; copy < 2; ++copy) {
        c.FindPropStrict(sprite).ConstructProp(sprite, 0).SetLocal(1);
        c.GetLocal(1).GetProperty(graphics).PushByte(4).PushInt(int32_t(kBlue)).CallPropVoid(lineStyle, 2);
        c.GetLocal(1).GetProperty(graphics).PushInt(int32_t(kRed)).CallPropVoid(beginFill, 1);
        c.GetLocal(1).GetProperty(graphics).PushByte(0).PushByte(0).PushByte(100).PushByte(100);
        c.CallPropVoid(drawRect, 4);
        c.GetLocal(1).GetProperty(graphics).CallPropVoid(endFill, 0);
        c.GetLocal(1).FindPropStrict(rectangle).PushByte(20).PushByte(20).PushByte(60).PushByte(60);
        c.ConstructProp(rectangle, 4).SetProperty(scale9Grid);
        c.GetLocal(1).PushByte(50).SetProperty(x);
        if (copy == 0) {
            c.GetLocal(1).PushShort(200).SetProperty(y);
        } else {
            c.GetLocal(1).PushByte(50).SetProperty(y);
            c.GetLocal(1).PushDouble(2.5).SetProperty(scaleX);
            c.GetLocal(1).PushDouble(0.5).SetProperty(scaleY);
        }
        c.GetLocal0().GetLocal(1).CallPropVoid(addChild, 1);
    }
    c.ReturnVoid();
    AbcClass docClass = b.Class(doc, clip, init, b.Method().WithBody());
    AbcMethod main = b.Method();
    AbcCode& m = main.Code().GetLocal0().PushScope();
    m.GetScopeObject(0).GetLex(object).PushScope().GetLex(clip).PushScope().GetLex(clip);
    m.NewClass(docClass).PopScope().PopScope().InitProperty(doc).ReturnVoid();
    b.Script(main).Traits().Class(doc, docClass);

    MovieWriter tags = GreyStage();
    tags.DoABC(1, "", b.Finish());
    tags.SymbolClass({{0, "Doc"}});
    tags.ShowFrame().End();
    MovieHeaderOptions options;
    options.frameRate = 30 << 8;
    options.frameCount = 1;
    return BuildMovieFile(options, tags);
}

struct Scale9Case {
    const char* name;
    std::vector<uint8_t> (*build)();
};

void PrintTo(const Scale9Case& c, std::ostream* out) {
    *out << c.name;
}

// Each movie is played once, on first use, and its frame kept for the suite.
class Scale9Image : public ::testing::TestWithParam<Scale9Case> {
protected:
    static void SetUpTestSuite() {
        RIr::PlayerSystemStart(nullptr);
        RIr::InstallAllTagLoaders();
    }
    static void TearDownTestSuite() {
        results_.clear();
        RIr::PlayerSystemStop();
    }
    void SetUp() override {
        auto found = results_.find(GetParam().name);
        if (found == results_.end()) {
            found = results_.emplace(GetParam().name, Played()).first;
            found->second.loaded = PlayOnce(GetParam().build(), &found->second.result);
        }
        const Played& played = found->second;
        ASSERT_TRUE(played.loaded) << played.result.error;
        ASSERT_EQ(played.result.frameImages.count(1), 1u);
        image_ = &played.result.frameImages.at(1);
        ASSERT_GE(image_->width, 320u);
        ASSERT_GE(image_->height, 320u);
    }
    static bool PlayOnce(const std::vector<uint8_t>& bytes, PlayResult* result) {
        char pattern[] = "/tmp/rd-scale9-XXXXXX";
        if (!mkdtemp(pattern))
            return false;
        const std::string folder = pattern, path = folder + "/test.swf";
        FILE* file = std::fopen(path.c_str(), "wb");
        bool written = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        written = file && std::fclose(file) == 0 && written;
        PlayRequest request;
        request.moviePath = path;
        request.frames = 1;
        request.captureFrames = {1};
        const bool loaded = written && PlayMovie(request, result);
        std::remove(path.c_str());
        rmdir(folder.c_str());
        return loaded;
    }
    uint32_t At(uint32_t x, uint32_t y) const {
        const uint8_t* p = &image_->pixels[(size_t(y) * image_->width + x) * 4];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    static bool Near(uint32_t a, uint32_t b, int tolerance) {
        for (int s = 0; s < 24; s += 8)
            if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > tolerance)
                return false;
        return true;
    }

    struct Played {
        PlayResult result;
        bool loaded = false;
    };
    inline static std::map<std::string, Played> results_;
    const RgbaImage* image_ = nullptr;
};

} // namespace

// The grid's margins run from the content's bounds, which hold half the outline (2 pixels) around
// the square: bounds -2..102 placed at 50 scaled 2.5 x 0.5 start at (45, 49), so the scaled
// square's corner lands 2 pixels in from there, at (47, 51), and its far corner 2 pixels in
// from (305, 101), at (303, 99).
constexpr int32_t kLeft = 47, kTop = 51, kRight = 303, kBottom = 99;

// The four 24-pixel corner blocks (the 20-pixel margins with the outline's outer half) of the
// scaled sprite equal those of the unscaled one (50..150 x 200..300).
TEST_P(Scale9Image, CornersAsAtScaleOne) {
    const struct {
        int32_t ux, uy, sx, sy; // first pixel of the block: unscaled, scaled
        const char* what;
    } blocks[] = {
        {48, 198, kLeft - 2, kTop - 2, "top-left"},
        {128, 198, kRight - 22, kTop - 2, "top-right"},
        {48, 278, kLeft - 2, kBottom - 22, "bottom-left"},
        {128, 278, kRight - 22, kBottom - 22, "bottom-right"},
    };
    for (const auto& b : blocks) {
        int bad = 0;
        for (int32_t dy = 0; dy < 24; ++dy)
            for (int32_t dx = 0; dx < 24; ++dx) {
                const uint32_t want = At(uint32_t(b.ux + dx), uint32_t(b.uy + dy));
                const uint32_t got = At(uint32_t(b.sx + dx), uint32_t(b.sy + dy));
                if (!Near(got, want, 8) && bad++ < 3)
                    ADD_FAILURE() << b.what << " +" << dx << "," << dy << ": " << std::hex << got << " want "
                                  << want;
            }
        EXPECT_EQ(bad, 0) << b.what;
    }
    // The reference itself: red inside, blue on the outline, the stage outside.
    EXPECT_EQ(At(60, 210), kRed);
    EXPECT_EQ(At(50, 250), kBlue);
    EXPECT_EQ(At(45, 250), kStage);
}

// Along the stretched edges the outline stays 4 pixels (2 on each side of the edge): without the
// grid it would be 10 pixels across the left and right edges and 2 along the top and bottom.
TEST_P(Scale9Image, OutlineKeepsItsWidth) {
    const struct {
        int32_t x, y;
        uint32_t rgb;
        const char* what;
    } pixels[] = {
        {kLeft - 1, 75, kBlue, "left edge, outside half"},
        {kLeft + 1, 75, kBlue, "left edge, inside half"},
        {kLeft + 3, 75, kRed, "inside the left edge"},
        {kLeft - 3, 75, kStage, "beyond the left edge"},
        {kRight, 75, kBlue, "right edge"},
        {kRight - 4, 75, kRed, "inside the right edge"},
        {kRight + 3, 75, kStage, "beyond the right edge"},
        {175, kTop - 1, kBlue, "top edge"},
        {175, kTop + 1, kBlue, "top edge, inside half"},
        {175, kTop + 3, kRed, "inside the top edge"},
        {175, kBottom + 1, kBlue, "bottom edge"},
        {175, kBottom - 3, kRed, "inside the bottom edge"},
        {175, kBottom + 3, kStage, "beyond the bottom edge"},
    };
    for (const auto& p : pixels)
        EXPECT_EQ(At(uint32_t(p.x), uint32_t(p.y)), p.rgb) << p.what << " at " << p.x << "," << p.y;
}

INSTANTIATE_TEST_SUITE_P(Ways, Scale9Image,
                         ::testing::Values(Scale9Case{"TimelineSprite", BuildSpriteMovie},
                                           Scale9Case{"TimelineButton", BuildButtonMovie},
                                           Scale9Case{"ScriptSprite", BuildScriptMovie}),
                         [](const ::testing::TestParamInfo<Scale9Case>& info) { return info.param.name; });
