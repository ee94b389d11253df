// The stage's "mouseCursorChange" listeners (corpus program cursorlisteners): the movie root
// counts the registrations there are, so a listener added twice or a removal of one never added
// changes nothing, and the count is 0 once the last listener went. With the extensions on, a
// change reaches the listeners as a MouseCursorEvent first (cursor name, mouse index) and a
// prevented default keeps it from the host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rir/movie/MovieHostStates.h"
#include "support/script/WrittenProgramMovie.h"
#include "support/writer/MovieWriter.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;

namespace {

std::vector<uint8_t> BuildCursorMovie(const std::vector<uint8_t>& abc, const std::string& rootClass) {
    return BuildScriptRootMovie(abc, rootClass);
}

class HostCursorEvents : public RIr::UserEventHandler {
public:
    void HandleEvent(RIr::MovieImpl*, const RIr::MovieUserEvent& e) override {
        events.push_back({e.type, e.mouseIndex, e.cursor});
    }
    std::vector<std::vector<uint32_t>> events;
};

using CursorListenerTest = WrittenProgramMovieTest;

TEST_F(CursorListenerTest, RegistrationsAreCountedAsTheyAre) {
    ASSERT_TRUE(Play("cursorlisteners.swf", BuildCursorMovie, 0));
    auto* root = static_cast<AS3::MovieRoot*>(movie_->GetScriptRoot());
    ASSERT_NE(root, nullptr);
    root->SetExtensionsEnabled(true);
    Ptr<HostCursorEvents> host = MakePtr<HostCursorEvents>();
    movie_->SetState(RIr::kStateUserEventHandler, host.Get());
    size_t traced = 0;
    const auto fresh = [&] {
        const std::string all = TraceText(*log_);
        const std::string text = all.substr(traced);
        traced = all.size();
        return text;
    };
    const auto frame = [&] { movie_->Advance(movie_->GetFrameTime(), 0, true); };
    const struct {
        const char* trace;
        uint32_t count;
        const char* heard;  // what a cursor change (to "ibeam") prints
        size_t hostEvents; // what reached the host so far
    } steps[] = {
        // heard once (added twice), keep once; never was never there. keep prevents the
        // default: the host hears nothing.
        {"listening\n", 2, "cursor ibeam 0\n", 0},
        {"removed heard\n", 1, "", 0},
        // keep's second removal changes nothing; without a listener the host takes the change.
        {"removed keep\n", 0, "", 1},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.trace);
        frame();
        EXPECT_EQ(fresh(), s.trace);
        EXPECT_EQ(root->GetCursorListenerCount(), s.count);
        root->OnMouseCursorChange(0, 2);
        EXPECT_EQ(fresh(), s.heard);
        EXPECT_EQ(host->events.size(), s.hostEvents);
    }
    ASSERT_EQ(host->events.size(), 1u);
    EXPECT_EQ(host->events[0], (std::vector<uint32_t>{23, 0, 2}));
}

TEST_F(CursorListenerTest, WithoutTheExtensionsTheHostTakesEveryChange) {
    ASSERT_TRUE(Play("cursorlisteners.swf", BuildCursorMovie, 1));
    auto* root = static_cast<AS3::MovieRoot*>(movie_->GetScriptRoot());
    ASSERT_NE(root, nullptr);
    Ptr<HostCursorEvents> host = MakePtr<HostCursorEvents>();
    movie_->SetState(RIr::kStateUserEventHandler, host.Get());
    root->OnMouseCursorChange(0, 1);
    EXPECT_EQ(TraceText(*log_), "listening\n");
    ASSERT_EQ(host->events.size(), 1u);
    EXPECT_EQ(host->events[0], (std::vector<uint32_t>{23, 0, 1}));
}

} // namespace
