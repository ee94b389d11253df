// The corpus program focus_removal played frame by frame, with presses on its field at stage
// (200, 160) where it asks for them: containers that leave the stage while a field inside holds
// the focus, set by script or by a press, must drop the focus and let every frame end.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "rir/display/InteractiveObject.h"
#include "rir/movie/MovieHostEvent.h"
#include "rir/movie/Viewport.h"
#include "support/script/WrittenProgramMovie.h"
#include "support/writer/MovieWriter.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;

namespace {

// A 640 x 480 stage at 30 frames a second, one frame.
std::vector<uint8_t> BuildFocusRemovalMovie(const std::vector<uint8_t>& abc, const std::string& rootClass) {
    return BuildScriptRootMovie(abc, rootClass);
}

RIr::MovieHostEvent Mouse(uint32_t type, float x, float y) {
    RIr::MovieHostEvent e;
    e.type = type;
    e.x = x;
    e.y = y;
    return e;
}

std::string RemovalExpected(const char* name) {
    std::ifstream in(std::string(RD_MOVIE_EXPECTED_DIR) + "/" + name + "/expected.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class FocusRemovalMovie : public WrittenProgramMovieTest {};

} // namespace

TEST_F(FocusRemovalMovie, FocusLeavesWithTheContainerAndEveryFrameEnds) {
    ASSERT_TRUE(Play("focus_removal.swf", BuildFocusRemovalMovie, 0));
    // One window pixel a stage pixel.
    movie_->SetViewport(RIr::Viewport(640, 480, 0, 0, 640, 480));
    movie_->SetMouseCursorCount(1);
    size_t pressesSeen = 0;
    for (int frame = 0; frame < 20; ++frame) {
        movie_->Advance(movie_->GetFrameTime(), 0, true);
        ASSERT_TRUE(RIr::InteractiveObject::ArePlayListsWellFormed(movie_->GetObjectMovie()))
            << "frame " << frame;
        const std::string trace = TraceText(*log_);
        size_t presses = 0;
        for (size_t at = trace.find("press "); at != std::string::npos; at = trace.find("press ", at + 1))
            ++presses;
        if (presses > pressesSeen) {
            pressesSeen = presses;
            // The field's left half, clear of its border.
            movie_->HandleEvent(Mouse(RIr::MovieHostEvent::kMouseMove, 220, 170));
            movie_->HandleEvent(Mouse(RIr::MovieHostEvent::kMouseDown, 220, 170));
            movie_->HandleEvent(Mouse(RIr::MovieHostEvent::kMouseUp, 220, 170));
        }
    }
    EXPECT_EQ(TraceText(*log_), RemovalExpected("focus_removal"));
}
