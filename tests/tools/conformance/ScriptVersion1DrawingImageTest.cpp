// Script-2 drawing on screen: a SWF 8 movie written here is played headless through the host's
// renderer under the script-2 support, and after its first frame the MovieClip natives make a
// clip and draw into it (a red square, a half-transparent blue square over its corner, a green
// line, a linear gradient from red to blue). The second frame's picture is read at pixels whose
// colours are worked out here by hand.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "as2/call/Environment.h"
#include "as2/object/ArrayObject.h"
#include "as2/object/DisplayGlue.h"
#include "as2/root/AS2MovieRoot.h"
#include "as2/support/AS2MovieCalls.h"
#include "rir/PlayerSystem.h"
#include "rir/display/DisplayObjContainer.h"
#include "rir/load/tags/AllTagLoaders.h"
#include "rir/movie/MovieImpl.h"
#include "support/writer/MovieWriter.h"
#include "tools/conformance/MoviePlayer.h"

using namespace Rediduduv;
using namespace Rediduduv::Conformance;

namespace {

// 0xRRGGBB of a pixel.
uint32_t PixelAt(const RgbaImage& image, uint32_t x, uint32_t y) {
    const uint8_t* p = &image.pixels[(size_t(y) * image.width + x) * 4];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

int ChannelOf(uint32_t rgb, int shift) {
    return int((rgb >> shift) & 0xFF);
}

// The drawing, made through the natives on level 0 of a played script-2 movie.
void DrawThroughNatives(RIr::MovieImpl* movie) {
    auto* root = dynamic_cast<AS2::MovieRoot*>(movie->GetScriptRoot());
    ASSERT_NE(root, nullptr);
    AS2::GlobalContext* global = root->GetGlobalContext();
    AS2::Test::AS2MovieCalls calls(global);
    RIr::DisplayObjContainer* level0 = movie->GetLevelMovie(0);
    ASSERT_NE(level0, nullptr);
    AS2::Environment env(global, 8, level0);
    AS2::DisplayGlue* glue = AS2::DisplayGlue::FromDisplayObject(level0);
    ASSERT_NE(glue, nullptr);
    AS2::Value art =
        calls.Call(env, glue->GetScriptObject(), "createEmptyMovieClip", {calls.Str("art"), AS2::Value(1.0)});
    AS2::DisplayGlue* artGlue = AS2::DisplayGlue::FromDisplayObject(art.ToDisplayObject(&env));
    ASSERT_NE(artGlue, nullptr);
    AS2::Object* clip = artGlue->GetScriptObject();
    auto on = [&](const char* method, std::vector<AS2::Value> args) {
        calls.Call(env, clip, method, std::move(args));
    };
    auto rect = [&](double x1, double y1, double x2, double y2) {
        on("moveTo", {AS2::Value(x1), AS2::Value(y1)});
        on("lineTo", {AS2::Value(x2), AS2::Value(y1)});
        on("lineTo", {AS2::Value(x2), AS2::Value(y2)});
        on("lineTo", {AS2::Value(x1), AS2::Value(y2)});
        on("lineTo", {AS2::Value(x1), AS2::Value(y1)});
    };
    auto list = [&](std::vector<double> values) {
        AS2::Value a = calls.New(env, "Array");
        for (double v : values)
            static_cast<AS2::ArrayObject*>(a.GetObject())->PushBack(AS2::Value(v));
        return a;
    };
    on("beginFill", {AS2::Value(double(0xFF0000))});
    rect(20, 20, 120, 100);
    on("endFill", {});
    on("beginFill", {AS2::Value(double(0x0000FF)), AS2::Value(50.0)});
    rect(80, 60, 180, 140);
    on("endFill", {});
    // A 4-pixel line along y = 180: rows 178 to 181 are covered.
    on("lineStyle", {AS2::Value(4.0), AS2::Value(double(0x00FF00))});
    on("moveTo", {AS2::Value(20.0), AS2::Value(180.0)});
    on("lineTo", {AS2::Value(180.0), AS2::Value(180.0)});
    on("lineStyle", {});
    // Red at x = 200 to blue at x = 320, the box 120 x 100 pixels at (200, 20).
    AS2::Value box = calls.New(env, "Object");
    const struct {
        const char* name;
        double value;
    } members[] = {{"x", 200}, {"y", 20}, {"w", 120}, {"h", 100}, {"r", 0}};
    for (const auto& m : members)
        box.GetObject()->SetMember(&env, calls.Name(m.name), AS2::Value(m.value), 0);
    box.GetObject()->SetMember(&env, calls.Name("matrixType"), calls.Str("box"), 0);
    on("beginGradientFill", {calls.Str("linear"), list({double(0xFF0000), double(0x0000FF)}),
                             list({100, 100}), list({0, 255}), box});
    rect(200, 20, 320, 120);
    on("endFill", {});
}

class ScriptVersion1DrawingImage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RIr::PlayerSystemStart(nullptr);
        RIr::InstallAllTagLoaders();
        char pattern[] = "/tmp/rd_as2draw_XXXXXX";
        if (mkdtemp(pattern))
            dir_ = pattern;
        const std::string path = dir_ + "/drawing.swf";
        Rediduduv::Test::MovieWriter tags;
        tags.FileAttributes(0).SetBackgroundColor(0xFF, 0xFF, 0xFF).ShowFrame().End();
        Rediduduv::Test::MovieHeaderOptions options;
        options.version = 8;
        const std::vector<uint8_t> bytes = Rediduduv::Test::BuildMovieFile(options, tags);
        if (FILE* file = std::fopen(path.c_str(), "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
        }
        PlayRequest request;
        request.moviePath = path;
        request.frames = 2;
        request.captureFrames = {2};
        request.scriptVersion1Support = true;
        request.afterAdvance = [](RIr::MovieImpl* movie, uint32_t frame) {
            if (frame == 1)
                DrawThroughNatives(movie);
        };
        result_ = new PlayResult;
        loaded_ = PlayMovie(request, result_);
    }
    static void TearDownTestSuite() {
        delete result_;
        result_ = nullptr;
        RIr::PlayerSystemStop();
        if (!dir_.empty()) {
            const std::string cmd = "rm -rf '" + dir_ + "'";
            (void)std::system(cmd.c_str());
        }
    }
    void SetUp() override {
        std::string log;
        for (const std::string& line : result_->log)
            log += line + "\n";
        ASSERT_TRUE(loaded_) << result_->error << "\n" << log;
        ASSERT_EQ(result_->frameImages.count(2), 1u);
        image_ = &result_->frameImages[2];
        ASSERT_EQ(image_->width, 550u);
        ASSERT_EQ(image_->height, 400u);
    }
    uint32_t At(uint32_t x, uint32_t y) const { return PixelAt(*image_, x, y); }

    inline static PlayResult* result_ = nullptr;
    inline static bool loaded_ = false;
    inline static std::string dir_;
    const RgbaImage* image_ = nullptr;
};

TEST_F(ScriptVersion1DrawingImage, SolidFillsAndTheirAlpha) {
    // Alpha 50 % is the byte 127: blue at 127/255 over red gives red 128, blue 127; over the
    // white stage, red and green 128 and blue 255.
    const struct {
        uint32_t x, y, rgb;
        const char* what;
    } points[] = {
        {50, 50, 0xFF0000, "red square"},
        {100, 80, 0x80007F, "blue over red"},
        {150, 120, 0x8080FF, "blue over the stage"},
        {10, 10, 0xFFFFFF, "stage"},
        {150, 40, 0xFFFFFF, "right of the red square"},
        {100, 179, 0x00FF00, "the line"},
        {100, 175, 0xFFFFFF, "above the line"},
        {100, 185, 0xFFFFFF, "below the line"},
    };
    for (const auto& p : points) {
        const uint32_t got = At(p.x, p.y);
        for (int shift : {16, 8, 0})
            EXPECT_NEAR(ChannelOf(got, shift), ChannelOf(p.rgb, shift), 2)
                << p.what << " at " << p.x << "," << p.y << ": " << std::hex << got;
    }
}

TEST_F(ScriptVersion1DrawingImage, GradientFollowsTheBox) {
    // The box maps x = 200..320 onto the ratios 0..255: red fades to blue, no green.
    for (uint32_t x : {205u, 230u, 260u, 290u, 315u}) {
        const double t = (x + 0.5 - 200.0) / 120.0;
        const uint32_t rgb = At(x, 70);
        EXPECT_NEAR(ChannelOf(rgb, 16), 255.0 * (1.0 - t), 6.0) << x;
        EXPECT_NEAR(ChannelOf(rgb, 0), 255.0 * t, 6.0) << x;
        EXPECT_EQ(ChannelOf(rgb, 8), 0) << x;
    }
    EXPECT_EQ(At(330, 70), 0xFFFFFFu);
}

} // namespace
