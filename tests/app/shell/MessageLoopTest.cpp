// Frame pacing of the message loop with an injected clock and message source: frames when
// due, waits until the next frame time otherwise, input during a wait runs a frame at once,
// and no frame after Shutdown.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "app/shell/AppBase.h"
#include "app/shell/AppImpl.h"
#include "platform/window/MessageQueue.h"

using namespace Rediduduv::Platform;

namespace {

// A scripted queue on a fake microsecond clock: messages become available at given times,
// and a wait advances the clock to the timeout or to the next message, whichever is first.
class ScriptedSource : public MessageSource {
public:
    struct Timed {
        int64_t at;
        WindowMessage message;
    };

    bool Peek(WindowMessage& message) override {
        if (!timed.empty() && timed.front().at <= now) {
            message = timed.front().message;
            timed.erase(timed.begin());
            return true;
        }
        if (quit) {
            quit = false;
            message = WindowMessage();
            message.kind = WindowMessageKind::Quit;
            return true;
        }
        return false;
    }
    bool Wait(uint32_t timeoutMs) override {
        waits.push_back(timeoutMs);
        if (quit)
            return true;
        int64_t until = now + int64_t(timeoutMs) * 1000;
        if (!timed.empty() && timed.front().at <= until) {
            now = std::max(now, timed.front().at);
            return true;
        }
        now = until;
        return false;
    }
    void PostQuit() override { quit = true; }

    void Add(int64_t at, WindowMessageKind kind) {
        Timed t;
        t.at = at;
        t.message.kind = kind;
        timed.push_back(t);
    }

    static int64_t Clock(void* context) { return static_cast<ScriptedSource*>(context)->now; }

    int64_t now = 1000000;
    bool quit = false;
    std::vector<Timed> timed;
    std::vector<uint32_t> waits;
};

class PacedApp : public AppBase {
public:
    explicit PacedApp(ScriptedSource& source, size_t framesToRun)
        : source_(source), framesToRun_(framesToRun) {
        GetImpl()->SetMessageSource(&source);
        GetImpl()->SetClock(&ScriptedSource::Clock, &source);
    }
    void OnUpdateFrame(bool needRepaint) override {
        frameTimes.push_back(source_.now);
        repaints.push_back(needRepaint);
        if (frameTimes.size() == framesToRun_)
            Shutdown();
    }
    void OnKey(uint32_t, uint32_t keyCode, uint32_t character, bool, uint8_t) override {
        keys.push_back(keyCode ? keyCode : character);
    }

    std::vector<int64_t> frameTimes;
    std::vector<bool> repaints;
    std::vector<uint32_t> keys;

private:
    ScriptedSource& source_;
    size_t framesToRun_;
};

TEST(MessageLoop, RunsFramesAtTheIntervalAndWaitsBetween) {
    ScriptedSource source;
    PacedApp app(source, 4);
    app.GetImpl()->SetFrameTime(0.02f); // 20 ms
    EXPECT_EQ(app.GetImpl()->GetFrameInterval(), 20000u);
    int64_t start = source.now;
    app.GetImpl()->RunMessageLoop();
    // The first idle pass runs at once (a repaint is pending from construction), then one
    // frame per interval counted from each frame's start.
    ASSERT_EQ(app.frameTimes.size(), 4u);
    EXPECT_EQ(app.frameTimes[0], start);
    EXPECT_EQ(app.frameTimes[1], start + 20000);
    EXPECT_EQ(app.frameTimes[2], start + 40000);
    EXPECT_EQ(app.frameTimes[3], start + 60000);
    EXPECT_TRUE(app.repaints[0]);
    EXPECT_FALSE(app.repaints[1]);
    ASSERT_GE(source.waits.size(), 3u);
    EXPECT_EQ(source.waits[0], 20u);
}

TEST(MessageLoop, InputDuringAWaitRunsTheNextFrameAtOnce) {
    ScriptedSource source;
    PacedApp app(source, 3);
    app.GetImpl()->SetFrameTime(0.02f);
    int64_t start = source.now;
    // Arrives 5 ms before the second frame is due.
    source.Add(start + 15000, WindowMessageKind::Char);
    app.GetImpl()->RunMessageLoop();
    ASSERT_EQ(app.frameTimes.size(), 3u);
    EXPECT_EQ(app.frameTimes[1], start + 15000);
    EXPECT_TRUE(app.repaints[1]);
    EXPECT_EQ(app.frameTimes[2], start + 35000); // counted from the early frame's start
    EXPECT_EQ(app.keys.size(), 1u);
}

TEST(MessageLoop, ZeroFrameTimeRunsAFrameOnEveryIdlePass) {
    ScriptedSource source;
    PacedApp app(source, 5);
    app.GetImpl()->SetFrameTime(0.0f);
    app.GetImpl()->RunMessageLoop();
    EXPECT_EQ(app.frameTimes.size(), 5u);
    EXPECT_TRUE(source.waits.empty() || source.waits.size() == 1u); // at most the shutdown drain
    for (int64_t t : app.frameTimes)
        EXPECT_EQ(t, app.frameTimes[0]);
}

TEST(MessageLoop, AfterShutdownQueuedMessagesAreHandledButNoFrameRuns) {
    ScriptedSource source;
    PacedApp app(source, 1000);
    app.GetImpl()->SetFrameTime(0.02f);
    int64_t start = source.now;
    source.Add(start, WindowMessageKind::Close);
    source.Add(start, WindowMessageKind::Char);
    app.GetImpl()->RunMessageLoop();
    EXPECT_TRUE(app.IsShuttingDown());
    EXPECT_TRUE(app.frameTimes.empty());
    EXPECT_EQ(app.keys.size(), 1u);
}

TEST(MessageLoop, FrameTimeIsClampedBeforeItReachesThePacing) {
    ScriptedSource source;
    PacedApp app(source, 1);
    AppImpl& impl = *app.GetImpl();
    struct Case {
        float seconds;
        float frameTime;
        uint64_t interval;
    } cases[] = {
        {1.0f / 60.0f, 1.0f / 60.0f, 16000},
        {0.0f, 0.0f, 0},
        {-1.0f, 0.0f, 0},
        {std::numeric_limits<float>::infinity(), AppImplBase::kMaxFrameTime, 1000000},
        {1e30f, AppImplBase::kMaxFrameTime, 1000000},
        {std::numeric_limits<float>::quiet_NaN(), AppImplBase::kDefaultFrameTime, 16000},
    };
    for (const Case& c : cases) {
        impl.SetFrameTime(c.seconds);
        EXPECT_FLOAT_EQ(impl.GetFrameTime(), c.frameTime) << c.seconds;
        EXPECT_EQ(impl.GetFrameInterval(), c.interval) << c.seconds;
    }
}

} // namespace
