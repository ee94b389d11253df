// The corpus program focus_input played with keys and typed characters through the movie's input
// queue: focusIn and focusOut with their related objects on every change, Tab and Shift+Tab in
// the automatic and the tab-index order, a cancelled keyFocusChange, "textInput" (one prevented)
// and "change", and the charCode and keyLocation of Escape, Shift and a letter.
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

std::vector<uint8_t> BuildFocusInputMovie(const std::vector<uint8_t>& abc, const std::string& rootClass) {
    return BuildScriptRootMovie(abc, rootClass);
}

// One input of a frame: a key pressed and released, or a typed character.
struct Input {
    uint32_t keyCode;
    uint32_t charCode;
    uint8_t modifiers;
};

constexpr Input Key(uint32_t code, uint32_t ch = 0, uint8_t modifiers = 0) {
    return {code, ch, modifiers};
}
constexpr Input Typed(uint32_t ch) {
    return {0, ch, 0};
}

void Send(RIr::MovieImpl* movie, const Input& in) {
    RIr::MovieHostEvent e;
    if (in.keyCode == 0) {
        e.type = RIr::MovieHostEvent::kChar;
        e.charCode = in.charCode;
        e.ascii = uint8_t(in.charCode);
        movie->HandleEvent(e);
        return;
    }
    e.keyCode = in.keyCode;
    e.charCode = in.charCode;
    e.ascii = uint8_t(in.charCode);
    e.modifiers = in.modifiers;
    e.type = RIr::MovieHostEvent::kKeyDown;
    movie->HandleEvent(e);
    e.type = RIr::MovieHostEvent::kKeyUp;
    movie->HandleEvent(e);
}

std::string InputExpected(const char* name) {
    std::ifstream in(std::string(RD_MOVIE_EXPECTED_DIR) + "/" + name + "/expected.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class FocusInputMovie : public WrittenProgramMovieTest {};

} // namespace

TEST_F(FocusInputMovie, FocusEventsTabOrdersTextInputAndKeys) {
    constexpr uint8_t kShift = RIr::MovieHostEvent::kShift;
    constexpr uint8_t kRight = RIr::MovieHostEvent::kRightHand;
    const Input tab = Key(9);
    const std::map<std::string, std::vector<Input>> steps = {
        // Escape typed as a character is no text: no textInput, nothing inserted.
        {"step 1", {Typed('h'), Typed('x'), Typed(0x1B), Typed('i')}},
        {"step 2", {tab, tab, tab, tab}},
        {"step 3", {Key(9, 0, kShift), Key(9, 0, kShift)}},
        {"step 4", {tab}},
        {"step 5", {tab, tab, tab}},
        // A window reports a Shift key's own press with the Shift bit.
        {"step 6", {Key(27), Key(16, 0, kShift), Key(16, 0, kShift | kRight), Key(65, 'a')}},
    };
    ASSERT_TRUE(Play("focus_input.swf", BuildFocusInputMovie, 0));
    movie_->SetViewport(RIr::Viewport(640, 480, 0, 0, 640, 480));
    std::vector<Input> pending;
    size_t readTo = 0;
    for (int frame = 0; frame < 80; ++frame) {
        if (!pending.empty()) {
            Send(movie_.Get(), pending.front());
            pending.erase(pending.begin());
        }
        movie_->Advance(movie_->GetFrameTime(), 0, true);
        const std::string trace = TraceText(*log_);
        for (size_t end; (end = trace.find('\n', readTo)) != std::string::npos; readTo = end + 1) {
            auto found = steps.find(trace.substr(readTo, end - readTo));
            if (found != steps.end())
                pending.insert(pending.end(), found->second.begin(), found->second.end());
        }
    }
    EXPECT_EQ(TraceText(*log_), InputExpected("focus_input"));
}
