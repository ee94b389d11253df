// Timeline sprites with a scale-9 grid (DefineScalingGrid), played headless through the host's
// renderer: a 100-pixel red square with a 4-pixel blue outline in a sprite whose grid keeps
// 20-pixel margins, placed once at scale 1 and once scaled 2.5 across and 0.5 down. The scaled
// sprite's corners must equal the unscaled one's pixel for pixel, and its outline keeps 4 pixels
// on every side.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "rir/PlayerSystem.h"
#include "rir/load/tags/AllTagLoaders.h"
#include "support/writer/MovieWriter.h"
#include "support/writer/MovieWriterControlTags.h"
#include "support/writer/MovieWriterShapes.h"
#include "support/writer/MovieWriterTimeline.h"
#include "tools/conformance/MoviePlayer.h"

using namespace Rediduduv;
using namespace Rediduduv::Conformance;
using namespace Rediduduv::Test;

namespace {

constexpr uint32_t kRed = 0xE02020, kBlue = 0x2020E0, kStage = 0x404040;

// Grey stage; sprite 2 holds shape 1, a 2000-twip red square with an 80-twip blue outline, under
// a grid 400 twips in from every side. At (50, 200) pixels unscaled, at (50, 50) scaled 2.5 x 0.5.
std::vector<uint8_t> BuildScale9Movie() {
    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    tags.SetBackgroundColor(0x40, 0x40, 0x40);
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
    MovieWriter inner;
    WritePlaceAt(inner, 1, 1, 0, 0);
    inner.ShowFrame().End();
    tags.DefineSprite(2, 1, inner);
    WriteDefineScalingGrid(tags, 2, 400, 1600, 400, 1600);
    WritePlaceAt(tags, 1, 2, 1000, 4000);
    PlaceSpec scaled;
    scaled.depth = 2;
    scaled.characterId = 2;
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

class Scale9Image : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RIr::PlayerSystemStart(nullptr);
        RIr::InstallAllTagLoaders();
        char pattern[] = "/tmp/rd-scale9-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        const std::string path = folder_ + "/test.swf";
        const std::vector<uint8_t> bytes = BuildScale9Movie();
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        ASSERT_EQ(std::fclose(file), 0);
        PlayRequest request;
        request.moviePath = path;
        request.frames = 1;
        request.captureFrames = {1};
        result_ = new PlayResult;
        loaded_ = PlayMovie(request, result_);
        std::remove(path.c_str());
        rmdir(folder_.c_str());
    }
    static void TearDownTestSuite() {
        delete result_;
        result_ = nullptr;
        RIr::PlayerSystemStop();
    }
    void SetUp() override {
        ASSERT_TRUE(loaded_) << result_->error;
        ASSERT_EQ(result_->frameImages.count(1), 1u);
        image_ = &result_->frameImages[1];
        ASSERT_GE(image_->width, 320u);
        ASSERT_GE(image_->height, 320u);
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

    inline static PlayResult* result_ = nullptr;
    inline static bool loaded_ = false;
    inline static std::string folder_;
    const RgbaImage* image_ = nullptr;
};

} // namespace

// The grid's margins run from the sprite's bounds, which hold half the outline (2 pixels) around
// the square: bounds -2..102 placed at 50 scaled 2.5 x 0.5 start at (45, 49), so the scaled
// square's corner lands 2 pixels in from there, at (47, 51), and its far corner 2 pixels in
// from (305, 101), at (303, 99).
constexpr int32_t kLeft = 47, kTop = 51, kRight = 303, kBottom = 99;

// The four 24-pixel corner blocks (the 20-pixel margins with the outline's outer half) of the
// scaled sprite equal those of the unscaled one (50..150 x 200..300).
TEST_F(Scale9Image, CornersAsAtScaleOne) {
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
TEST_F(Scale9Image, OutlineKeepsItsWidth) {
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
