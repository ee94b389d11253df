// Two mice in one movie: each mouse is an input source of its own in the movie's input queue;
// presses and clicks of mouse 0 on one square and of mouse 1 on the other reach script as
// MouseEventEx (still MouseEvent) whose mouseIdx and buttonIdx tell them apart, and the mouse's
// top-most entity in script is the object the press landed on. With the extensions off the same
// input comes as plain MouseEvent.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "render/tess/mesh/ShapeMeshProviderImpl.h"
#include "rir/movie/MovieHostEvent.h"
#include "rir/movie/Viewport.h"
#include "support/script/WrittenProgramMovie.h"
#include "support/writer/MovieWriter.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;

namespace {

class TwoMiceMovie : public WrittenProgramMovieTest {
protected:
    void SetUp() override {
        WrittenProgramMovieTest::SetUp();
        // Drawings need their mesh side for point tests.
        savedFactory_ = Render::ShapeMeshProvider::SetFactory(nullptr);
        Render::ShapeMeshProviderFactory::Install();
    }
    void TearDown() override {
        WrittenProgramMovieTest::TearDown();
        Render::ShapeMeshProvider::SetFactory(savedFactory_);
    }
    void Mouse(uint32_t type, uint32_t mouse, float x, float y, uint32_t button = 0) {
        RIr::MovieHostEvent e;
        e.type = type;
        e.mouse = mouse;
        e.x = x;
        e.y = y;
        e.button = button;
        movie_->HandleEvent(e);
    }
    // A press and release of button at (x, y) by mouse, then one advance.
    void Click(uint32_t mouse, float x, float y, uint32_t button = 0) {
        Mouse(RIr::MovieHostEvent::kMouseMove, mouse, x, y);
        Mouse(RIr::MovieHostEvent::kMouseDown, mouse, x, y, button);
        Mouse(RIr::MovieHostEvent::kMouseUp, mouse, x, y, button);
        movie_->Advance(movie_->GetFrameTime(), 0, true);
    }
    void SwitchExtensions() {
        RIr::MovieHostEvent e;
        e.type = RIr::MovieHostEvent::kKeyDown;
        e.keyCode = 65;
        movie_->HandleEvent(e);
        e.type = RIr::MovieHostEvent::kKeyUp;
        movie_->HandleEvent(e);
        movie_->Advance(movie_->GetFrameTime(), 0, true);
    }
    std::string NewTrace() {
        const std::string all = TraceText(*log_);
        std::string fresh = all.substr(traced_);
        traced_ = all.size();
        return fresh;
    }

    size_t traced_ = 0;
    Render::ShapeMeshProvider::Factory* savedFactory_ = nullptr;
};

} // namespace

TEST_F(TwoMiceMovie, MouseIndexTellsTwoMiceApartWhileExtensionsAreOn) {
    ASSERT_TRUE(Play("two_mice.swf", BuildScriptRootMovie, 1));
    movie_->SetViewport(RIr::Viewport(640, 480, 0, 0, 640, 480));
    movie_->SetMouseCursorCount(2);
    RIr::MovieHostEvent focus;
    focus.type = RIr::MovieHostEvent::kSetFocus;
    movie_->HandleEvent(focus);
    // The squares lie at (0, 50) and (200, 50), 100 pixels wide.
    EXPECT_EQ(NewTrace(), "ready right null\n");

    Click(0, 50, 100);
    EXPECT_EQ(NewTrace(), "mouseDown left true plain\nclick left true plain\n");

    SwitchExtensions();
    EXPECT_EQ(NewTrace(), "extensions true\n");
    Click(0, 50, 100);
    Click(1, 250, 100);
    EXPECT_EQ(NewTrace(), "mouseDown left true mouse 0 button 0 under left at left\n"
                          "click left true mouse 0 button 0 under left at left\n"
                          "mouseDown right true mouse 1 button 0 under right at right\n"
                          "click right true mouse 1 button 0 under right at right\n");
    // Both mice in one advance, mouse 1 with its right button: each keeps its own square.
    Mouse(RIr::MovieHostEvent::kMouseMove, 1, 20, 60);
    Mouse(RIr::MovieHostEvent::kMouseMove, 0, 290, 140);
    Mouse(RIr::MovieHostEvent::kMouseDown, 1, 20, 60, 1);
    Mouse(RIr::MovieHostEvent::kMouseDown, 0, 290, 140);
    movie_->Advance(movie_->GetFrameTime(), 0, true);
    EXPECT_EQ(NewTrace(), "mouseDown left true mouse 1 button 1 under left at left\n"
                          "mouseDown right true mouse 0 button 0 under right at right\n");

    SwitchExtensions();
    EXPECT_EQ(NewTrace(), "extensions false\n");
    Mouse(RIr::MovieHostEvent::kMouseUp, 1, 20, 60, 1);
    Mouse(RIr::MovieHostEvent::kMouseUp, 0, 290, 140);
    movie_->Advance(movie_->GetFrameTime(), 0, true);
    // Without the extensions only button 0 counts, and the event is a plain MouseEvent.
    EXPECT_EQ(NewTrace(), "click right true plain\n");
}
