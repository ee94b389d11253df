// The script time-out in a playing movie (corpus program scripttimeout): a frame listener, and
// later a Timer's listener, that never return each end with ScriptTimeoutError #1502, once; the
// frame listeners after the Timer's and the next frames run as usual. The time-out's clock moves one
// millisecond per look of the quit poll, so the verdict does not depend on how fast the machine
// runs.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "kernel/thread/QuitPoll.h"
#include "support/script/WrittenProgramMovie.h"
#include "support/writer/MovieWriter.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;

namespace {

std::atomic<uint64_t> scriptTimeoutLooks{0};

void ScriptTimeoutLook(void*) {
    ++scriptTimeoutLooks;
}

uint64_t ScriptTimeoutClock() {
    return scriptTimeoutLooks.load();
}

// The program's root class on a timeline of five empty frames.
std::vector<uint8_t> BuildFiveFrames(const std::vector<uint8_t>& abc, const std::string& rootClass) {
    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    tags.DoABC(1, "", abc);
    tags.SymbolClass({{0, rootClass}});
    for (int f = 0; f < 5; ++f)
        tags.ShowFrame();
    tags.End();
    MovieHeaderOptions options;
    options.frameRate = 30 << 8;
    options.frameCount = 5;
    return BuildMovieFile(options, tags);
}

class ScriptTimeoutMovieTest : public WrittenProgramMovieTest {
protected:
    void SetUp() override {
        WrittenProgramMovieTest::SetUp();
        QuitPoll::SetClock(&ScriptTimeoutClock);
        // Two thousand looks: far more than a frame of ordinary script sees, even sanitized.
        QuitPoll::SetScriptTimeoutMs(2000);
        ASSERT_TRUE(QuitPoll::Install(&ScriptTimeoutLook, nullptr, 1));
    }
    void TearDown() override {
        QuitPoll::Uninstall();
        QuitPoll::SetClock(nullptr);
        QuitPoll::SetScriptTimeoutMs(QuitPoll::kDefaultScriptTimeoutMs);
        WrittenProgramMovieTest::TearDown();
    }
};

TEST_F(ScriptTimeoutMovieTest, OnlyTheScriptPastTheTimeoutEnds) {
    ASSERT_TRUE(Play("scripttimeout.swf", BuildFiveFrames, 6));
    // Frame 2's listener runs past the time-out: its dispatch ends there, as it does for any
    // error a listener leaves. The Timer ticks at the start of the fourth advance, before the
    // frame listeners, which then run as usual.
    EXPECT_EQ(TraceText(*log_), "frame 1\nlater listener, frame 1\n"
                                "frame 2\n"
                                "frame 3\nlater listener, frame 3\n"
                                "tick, frame 3\n"
                                "frame 4\nlater listener, frame 4\n"
                                "frame 5\n")
        << AllText(*log_);
    // One #1502 for each script that ran past the time-out, none for the script after it.
    const std::string all = AllText(*log_);
    size_t timeouts = 0;
    for (size_t pos = all.find("Error #1502"); pos != std::string::npos;
         pos = all.find("Error #1502", pos + 1))
        ++timeouts;
    EXPECT_EQ(timeouts, 2u) << all;
    EXPECT_FALSE(QuitPoll::IsScriptEnding());
}

} // namespace
