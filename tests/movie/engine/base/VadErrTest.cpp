// The engine's error reporter and recursive lock: the code texts, the counters, callbacks that
// see every report except those raised inside the primary callback on the same thread, texts
// of two threads kept apart, ERR's level and callback, and the lock's nesting with the reports
// of an extra leave, a destroy while held and a null lock.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "movie/engine/base/VadCs.h"
#include "movie/engine/base/VadErr.h"

namespace Rediduduv {
namespace {

// Records every text the secondary callback sees; the primary one may run a nested report.
struct Recorder {
    // Guards texts, since some tests raise reports from more than one thread.
    std::mutex lock;
    std::vector<std::string> texts;
    // The user pointer is the Recorder given at registration. The text is copied into a
    // std::string, so a recorded report does not depend on the caller's buffer afterwards.
    static void Secondary(void* user, int32_t, const char* text, const intptr_t*) {
        auto* r = static_cast<Recorder*>(user);
        std::lock_guard<std::mutex> hold(r->lock);
        r->texts.emplace_back(text);
    }
    // Matches the whole text, not a part of it, so callers must give the id, the colon and the
    // message.
    bool Saw(const std::string& text) {
        std::lock_guard<std::mutex> hold(lock);
        for (const auto& t : texts)
            if (t == text)
                return true;
        return false;
    }
};

// Keeps the callbacks registered for one scope. They take no handle and so are shared by the
// process; the destructor clears them while the recorder member still exists, because members are
// destroyed after the destructor's body has run.
struct Registered {
    Recorder recorder;
    explicit Registered(VadErrCallback primary = nullptr, void* primaryUser = nullptr) {
        vadErr_SetCallbacks(primary, primaryUser, Recorder::Secondary, &recorder);
    }
    ~Registered() { vadErr_SetCallbacks(nullptr, nullptr, nullptr, nullptr); }
};

TEST(VadErr, CodeTextsCountersAndMutedWarnings) {
    Registered r;
    // The tests share one process and its counters, so the checks below compare differences from
    // these starting values.
    const uint32_t errors = vadErr_GetErrorCount(), warnings = vadErr_GetWarningCount();
    // Three cases of the code lookup: a code with its own text, one without (-7), and zero, which
    // has a text of its own. Each report reads as the id, a colon and the code's text.
    vadErr_NotifyCode(kVadErrLevelError, "E2008070304", -2);
    vadErr_NotifyCode(kVadErrLevelError, "E1", -7);
    vadErr_NotifyCode(kVadErrLevelError, "E2", 0);
    EXPECT_EQ(r.recorder.texts, (std::vector<std::string>{"E2008070304:Invalid parameter.",
                                                          "E1:Unknown Error.", "E2:<No Error>"}));
    EXPECT_STREQ(vadErr_CodeText(-6), "Initialize the library before calling this function.");
    EXPECT_STREQ(vadErr_CodeText(-3), "Failed to allocate memory.");
    vadErr_MuteWarnings(true);
    vadErr_NotifyMessage(kVadErrLevelWarning, "W1");
    vadErr_MuteWarnings(false);
    vadErr_NotifyMessage(kVadErrLevelWarning, "W2");
    VRW_ReportError("E3");
    EXPECT_FALSE(r.recorder.Saw("W1"));
    EXPECT_TRUE(r.recorder.Saw("W2"));
    EXPECT_TRUE(r.recorder.Saw("E3"));
    // The three coded reports and E3 make 4.
    EXPECT_EQ(vadErr_GetErrorCount() - errors, 4u);
    // Muting keeps W1 from the callback but not from the counter: W1 and W2 make 2, though only W2
    // was recorded.
    EXPECT_EQ(vadErr_GetWarningCount() - warnings, 2u);
    EXPECT_STREQ(vadErr_GetBaseBanner(), "\nVAD Base/PCx64 Ver.2.41.00 Build:Jun  1 2016 13:17:53\n");
}

// A report the primary callback raises reaches no callback on its thread; a report another
// thread raises meanwhile still reaches both.
TEST(VadErr, ReportsInsideThePrimaryCallbackReachNoCallbackOnThatThreadOnly) {
    struct Primary {
        std::atomic<int> calls{0};
        std::atomic<bool> inside{false}, otherDone{false};
        static void Run(void* user, int32_t, const char* text, const intptr_t*) {
            auto* p = static_cast<Primary*>(user);
            ++p->calls;
            // The report "other" must return here. If it waited below, the main thread could never
            // set otherDone and both threads would hang.
            if (std::string(text) != "outer")
                return;
            vadErr_NotifyMessage(kVadErrLevelError, "nested");
            // Set only after the nested report has returned, so "other" is raised while this
            // thread is still inside the callback.
            p->inside = true;
            while (!p->otherDone)
                std::this_thread::yield();
        }
    } primary;
    // Declared after primary and so destroyed before it, which clears the callbacks while the
    // object they point to still exists.
    Registered r(Primary::Run, &primary);
    std::thread outer([] { vadErr_NotifyMessage(kVadErrLevelError, "outer"); });
    while (!primary.inside)
        std::this_thread::yield();
    // The outer thread stays in its callback until otherDone is set, so a reporter that held a
    // lock across callbacks would hang here.
    vadErr_NotifyMessage(kVadErrLevelError, "other");
    primary.otherDone = true;
    outer.join();
    EXPECT_FALSE(r.recorder.Saw("nested"));
    EXPECT_TRUE(r.recorder.Saw("other"));
    EXPECT_TRUE(r.recorder.Saw("outer"));
    EXPECT_EQ(primary.calls.load(), 2); // "outer" and "other"
}

TEST(VadErr, TwoThreadsGetTheirOwnCodeTexts) {
    Registered r;
    std::atomic<int> wrong{0};
    auto run = [&](const char* id, int32_t code) {
        // Many overlapping reports give a shared text buffer the chance to show itself as one
        // thread's id or message in the other's report.
        for (int i = 0; i < 10000; ++i)
            vadErr_NotifyCode(kVadErrLevelError, id, code);
    };
    std::thread a(run, "EA", -2), b(run, "EB", -3);
    a.join();
    b.join();
    // Both threads are joined, so texts can be read without the recorder's lock.
    for (const auto& t : r.recorder.texts)
        wrong += t != "EA:Invalid parameter." && t != "EB:Failed to allocate memory.";
    EXPECT_EQ(wrong.load(), 0);
    // Two threads with 10000 reports each: none may be lost.
    EXPECT_EQ(r.recorder.texts.size(), 20000u);
}

TEST(VadErr, ErrLevelAndCallback) {
    std::vector<std::string> seen;
    ERR_SetCallback(
        [](void* user, const char* text) { static_cast<std::vector<std::string>*>(user)->push_back(text); },
        &seen);
    ERR_Report("one");
    // Level -1 silences ERR_Report and level 0 lets it through again, so "muted" must not appear
    // in seen.
    ERR_SetLevel(-1);
    ERR_Report("muted");
    EXPECT_EQ(ERR_GetLevel(), -1);
    ERR_SetLevel(0);
    // Removes the pointer to the local vector before it goes out of scope. The next report must
    // then leave seen unchanged.
    ERR_SetCallback(nullptr, nullptr);
    ERR_Report("to the default");
    EXPECT_EQ(seen, (std::vector<std::string>{"one"}));
}

TEST(VadCs, NestingExtraLeavesAndDestroyWhileHeld) {
    Registered r;
    // The spare byte lets the area start at the odd address work + 1 and still have the full size.
    // The lock must align itself within it, as the check modulo 8 shows.
    alignas(8) unsigned char work[kVadCsWorkSize + 1];
    VadCs* cs = vadCs_Create(work + 1, kVadCsWorkSize);
    ASSERT_NE(cs, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(cs) % 8, 0u);
    EXPECT_EQ(vadCs_Create(work, 8), nullptr);
    EXPECT_TRUE(r.recorder.Saw("E2006081802:InitializeCriticalSection function has failed."));
    vadCs_Enter(cs);
    vadCs_Enter(cs);
    // The same thread entered twice, so it takes two leaves before owner returns to 0.
    EXPECT_EQ(cs->nesting, 2);
    EXPECT_NE(cs->owner, 0u);
    vadCs_Leave(cs);
    vadCs_Leave(cs);
    EXPECT_EQ(cs->owner, 0u);
    vadCs_Leave(cs);
    EXPECT_TRUE(
        r.recorder.Saw("E2010062901:Mismatch of the number of entering and leaving to critical section."));
    // Still usable from another thread after the extra leave.
    std::thread other([cs] {
        vadCs_Enter(cs);
        vadCs_Leave(cs);
    });
    other.join();
    // The other thread's enter and leave cancel out, so 0 here also shows that the extra leave did
    // not push the count below zero.
    EXPECT_EQ(cs->nesting, 0);
    vadCs_Enter(nullptr);
    vadCs_Leave(nullptr);
    // Entering and leaving a null lock report the same message under different ids, which tells
    // the two calls apart.
    EXPECT_TRUE(r.recorder.Saw("E2008070304:Invalid parameter."));
    EXPECT_TRUE(r.recorder.Saw("E2008070305:Invalid parameter."));
    vadCs_Enter(cs);
    vadCs_Destroy(cs);
    EXPECT_TRUE(r.recorder.Saw(
        "E2010062902:Critical section object will be deleted while some process is still in the section."));
    EXPECT_STREQ(vadCs_GetBanner(), "\nVAD Critical Section/PCx64 Ver.1.00.13 Build:Jun  1 2016 13:17:53\n");
}

} // namespace
} // namespace Rediduduv
