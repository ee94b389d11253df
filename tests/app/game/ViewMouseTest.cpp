// Clicks through the application land where the picture is: a loaded movie with a button, placed
// in the window by each scale mode and alignment, gets a press at the window pixel where the
// button's centre is drawn, and script reads the exact stage position.
#include <gtest/gtest.h>

#include <string>

#include "render/tess/mesh/ShapeMeshProviderImpl.h"
#include "support/fakes/FakeScriptBridge.h"
#include "support/script/WrittenProgramMovie.h"
#include "support/writer/MovieWriter.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;
using Platform::WindowPoint;

namespace {

// The corpus program stage_mouse on a 640 x 480 stage: it draws a 40 x 40 button at (180, 140),
// whose centre is stage point (200, 160), and traces every press heard on the stage.
std::vector<uint8_t> BuildStageMouseMovie(const std::vector<uint8_t>& abc, const std::string& rootClass) {
    return BuildScriptRootMovie(abc, rootClass);
}

class ViewMouseTest : public WrittenProgramMovieTest {
protected:
    void SetUp() override {
        WrittenProgramMovieTest::SetUp();
        // Drawn shapes need their mesh side for point tests, as the application installs it.
        savedFactory_ = Render::ShapeMeshProvider::SetFactory(nullptr);
        Render::ShapeMeshProviderFactory::Install();
    }
    void TearDown() override {
        WrittenProgramMovieTest::TearDown();
        Render::ShapeMeshProvider::SetFactory(savedFactory_);
    }
    // What script traced since the last call.
    std::string NewTrace() {
        const std::string all = TraceText(*log_);
        std::string fresh = all.substr(traced_);
        traced_ = all.size();
        return fresh;
    }
    // A press and release at a window point, acted on in the next advance.
    void Click(FakeBridgeApp& app, WindowPoint at) {
        app.OnMouseMove(0, at, 0);
        app.OnMouseButton(0, 0, true, at, 0);
        app.OnMouseButton(0, 0, false, at, 0);
        movie_->Advance(movie_->GetFrameTime(), 0, true);
    }

    size_t traced_ = 0;
    Render::ShapeMeshProvider::Factory* savedFactory_ = nullptr;
};

} // namespace

TEST_F(ViewMouseTest, APressOnTheDrawnButtonHitsItInEveryScaleModeAndAlignment) {
    ASSERT_TRUE(Play("stage_mouse.swf", BuildStageMouseMovie, 1));
    ASSERT_EQ(NewTrace(), "listening\n");
    movie_->SetMouseCursorCount(1);

    // Worked by hand. Keeping the aspect (every mode but no scale) the view is the largest 4:3
    // rectangle centred in the window: 960 x 720 at x = 160 in 1280 x 720 (1.5 window pixels a
    // stage pixel), 480 x 360 at x = 40 in 560 x 360 (0.75). No scale gives the movie the whole
    // window at one pixel a pixel; the alignment places the 640 x 480 frame in it (centred on
    // whole pixels).
    struct Case {
        const char* name;
        uint32_t mode, alignment;
        int32_t windowW, windowH;
        int32_t buttonX, buttonY; // the window pixel of stage point (200, 160)
        int32_t perStagePixel4;   // window pixels per 4 stage pixels
    };
    const Case cases[] = {
        {"show all, large window", RIr::kViewScaleShowAll, RIr::kViewAlignCenter, 1280, 720, 460, 240, 6},
        {"show all ignores the alignment", RIr::kViewScaleShowAll, RIr::kViewAlignBottomRight, 1280, 720, 460,
         240, 6},
        {"exact fit, large window", RIr::kViewScaleExactFit, RIr::kViewAlignCenter, 1280, 720, 460, 240, 6},
        {"no border, large window", RIr::kViewScaleNoBorder, RIr::kViewAlignCenter, 1280, 720, 460, 240, 6},
        {"show all, small window", RIr::kViewScaleShowAll, RIr::kViewAlignCenter, 560, 360, 190, 120, 3},
        {"exact fit, small window", RIr::kViewScaleExactFit, RIr::kViewAlignTopLeft, 560, 360, 190, 120, 3},
        {"no border, small window", RIr::kViewScaleNoBorder, RIr::kViewAlignCenter, 560, 360, 190, 120, 3},
        // 1280 x 720: the frame starts at x = -320 centred, 0 left, -640 right; y = -120, 0, -240.
        {"no scale, large, centre", RIr::kViewScaleNoScale, RIr::kViewAlignCenter, 1280, 720, 520, 280, 4},
        {"no scale, large, top", RIr::kViewScaleNoScale, RIr::kViewAlignTopCenter, 1280, 720, 520, 160, 4},
        {"no scale, large, bottom", RIr::kViewScaleNoScale, RIr::kViewAlignBottomCenter, 1280, 720, 520, 400,
         4},
        {"no scale, large, left", RIr::kViewScaleNoScale, RIr::kViewAlignCenterLeft, 1280, 720, 200, 280, 4},
        {"no scale, large, right", RIr::kViewScaleNoScale, RIr::kViewAlignCenterRight, 1280, 720, 840, 280,
         4},
        {"no scale, large, top left", RIr::kViewScaleNoScale, RIr::kViewAlignTopLeft, 1280, 720, 200, 160, 4},
        {"no scale, large, top right", RIr::kViewScaleNoScale, RIr::kViewAlignTopRight, 1280, 720, 840, 160,
         4},
        {"no scale, large, bottom left", RIr::kViewScaleNoScale, RIr::kViewAlignBottomLeft, 1280, 720, 200,
         400, 4},
        {"no scale, large, bottom right", RIr::kViewScaleNoScale, RIr::kViewAlignBottomRight, 1280, 720, 840,
         400, 4},
        // 560 x 360: x = 40 centred, 0 left, 80 right; y = 60, 0, 120.
        {"no scale, small, centre", RIr::kViewScaleNoScale, RIr::kViewAlignCenter, 560, 360, 160, 100, 4},
        {"no scale, small, top", RIr::kViewScaleNoScale, RIr::kViewAlignTopCenter, 560, 360, 160, 160, 4},
        {"no scale, small, bottom", RIr::kViewScaleNoScale, RIr::kViewAlignBottomCenter, 560, 360, 160, 40,
         4},
        {"no scale, small, left", RIr::kViewScaleNoScale, RIr::kViewAlignCenterLeft, 560, 360, 200, 100, 4},
        {"no scale, small, right", RIr::kViewScaleNoScale, RIr::kViewAlignCenterRight, 560, 360, 120, 100, 4},
        {"no scale, small, top left", RIr::kViewScaleNoScale, RIr::kViewAlignTopLeft, 560, 360, 200, 160, 4},
        {"no scale, small, top right", RIr::kViewScaleNoScale, RIr::kViewAlignTopRight, 560, 360, 120, 160,
         4},
        {"no scale, small, bottom left", RIr::kViewScaleNoScale, RIr::kViewAlignBottomLeft, 560, 360, 200, 40,
         4},
        {"no scale, small, bottom right", RIr::kViewScaleNoScale, RIr::kViewAlignBottomRight, 560, 360, 120,
         40, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBridgeApp app;
        app.UseMainMovie(movie_.Get(), 640, 480);
        app.OnSize(Platform::WindowSize{c.windowW, c.windowH});
        app.ForwardFocus(true, 0);
        // As script's Stage.scaleMode and Stage.align set them.
        movie_->SetViewScaleMode(c.mode);
        movie_->SetViewAlignment(c.alignment);

        // The button's centre is drawn there: the viewport's corner plus the stage matrix.
        RIr::Viewport viewport;
        movie_->GetViewport(&viewport);
        Render::PointF drawn = movie_->GetStageMatrix().Transform(Render::PointF(200 * 20, 160 * 20));
        EXPECT_NEAR(float(viewport.Left) + drawn.x, float(c.buttonX), 1e-3f);
        EXPECT_NEAR(float(viewport.Top) + drawn.y, float(c.buttonY), 1e-3f);

        Click(app, WindowPoint{c.buttonX, c.buttonY});
        EXPECT_EQ(NewTrace(), "button 200 160 20 20\n");
        // 40 stage pixels right of and below the centre, off the button: the stage.
        const int32_t off = 10 * c.perStagePixel4;
        Click(app, WindowPoint{c.buttonX + off, c.buttonY + off});
        EXPECT_EQ(NewTrace(), "stage 240 200 240 200\n");
    }
}
