// The corpus program tab_stage played through the movie's input queue, each step's input in one
// pass: fields on the stage beside the root clip take part in the tab order, a read-only field
// with a tab index is passed over, a listener that rebuilds the fields between two keys of one
// pass sends the next Tab to the new ones; typed characters are announced once and a field's
// keyDown listener sees the text before the key edits it; a press on a field on the stage
// finds it and gives it the focus.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "rir/movie/MovieHostEvent.h"
#include "rir/movie/Viewport.h"
#include "support/script/WrittenProgramMovie.h"
#include "support/writer/MovieWriter.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;

namespace {

std::vector<uint8_t> BuildTabStageMovie(const std::vector<uint8_t>& abc, const std::string& rootClass) {
    return BuildScriptRootMovie(abc, rootClass);
}

// A key pressed and released (code), a typed character (code 0) or a click at a point (pixels).
struct TabInput {
    uint32_t keyCode;
    uint32_t charCode;
    float x = -1;
    float y = -1;
};

void SendTabInput(RIr::MovieImpl* movie, const TabInput& in) {
    RIr::MovieHostEvent e;
    if (in.x >= 0) {
        e.x = in.x;
        e.y = in.y;
        for (uint32_t type : {RIr::MovieHostEvent::kMouseMove, RIr::MovieHostEvent::kMouseDown,
                              RIr::MovieHostEvent::kMouseUp}) {
            e.type = type;
            movie->HandleEvent(e);
        }
        return;
    }
    if (in.keyCode == 0) {
        e.type = RIr::MovieHostEvent::kChar;
        e.charCode = in.charCode;
        e.ascii = uint8_t(in.charCode);
        movie->HandleEvent(e);
        return;
    }
    e.keyCode = in.keyCode;
    e.type = RIr::MovieHostEvent::kKeyDown;
    movie->HandleEvent(e);
    e.type = RIr::MovieHostEvent::kKeyUp;
    movie->HandleEvent(e);
}

std::string TabStageExpected() {
    std::ifstream in(std::string(RD_MOVIE_EXPECTED_DIR) + "/tab_stage/expected.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class TabStageMovie : public WrittenProgramMovieTest {};

} // namespace

TEST_F(TabStageMovie, TabOrderTypingAndClicksOnTheStagesChildren) {
    const TabInput tab{9, 0};
    const std::map<std::string, std::vector<TabInput>> steps = {
        {"step 1", {tab, tab, tab, tab}},
        {"step 2", {{27, 0}, tab, tab, tab, tab, tab}},
        // Typed characters, and Backspace as a key.
        {"step 3", {{0, 'a'}, {0, 'b'}, {8, 0}}},
        {"step 4", {{0, 0, 210, 210}}},
    };
    ASSERT_TRUE(Play("tab_stage.swf", BuildTabStageMovie, 0));
    // One window pixel a stage pixel.
    movie_->SetViewport(RIr::Viewport(640, 480, 0, 0, 640, 480));
    movie_->SetMouseCursorCount(1);
    size_t readTo = 0;
    for (int frame = 0; frame < 24; ++frame) {
        movie_->Advance(movie_->GetFrameTime(), 0, true);
        const std::string trace = TraceText(*log_);
        for (size_t end; (end = trace.find('\n', readTo)) != std::string::npos; readTo = end + 1) {
            auto found = steps.find(trace.substr(readTo, end - readTo));
            if (found != steps.end())
                for (const TabInput& in : found->second)
                    SendTabInput(movie_.Get(), in);
        }
    }
    EXPECT_EQ(TraceText(*log_), TabStageExpected());
}
