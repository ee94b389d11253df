// Opening the files loads name: the report when no file opener is installed, and quiet loads.
#include <gtest/gtest.h>

#include "kernel/file/File.h"
#include "kernel/ref/Ptr.h"
#include "rir/state/LogState.h"
#include "rir/state/StateSetImpl.h"
#include "rir/load/LoadStates.h"
#include "rir/load/stream/OpenLoadFile.h"
#include "support/RecordingLog.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using Rediduduv::Test::RecordingLog;

// The state set gets a log and nothing that can open files, so both opens fail here. The
// difference between them is whether the failure reaches the log.
TEST(OpenLoadFile, WithoutFileOpenerReportsUnlessQuiet) {
    RecordingLog log;
    Ptr<StateSetImpl> set = AdoptRef(new StateSetImpl());
    set->SetLog(&log);
    Ptr<LoadStates> states = AdoptRef(new LoadStates(set, nullptr, nullptr));

    EXPECT_FALSE(OpenLoadFile(states, String("movies/a.swf"), 0));
    auto messages = log.GetMessages();
    // ASSERT stops the test on an empty list, because the next lines index the first message.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, 0x31000u);
    EXPECT_EQ(messages[0].text, "Loader failed to open 'movies/a.swf', FileOpener not installe");

    // The quiet flag hides only the message: the result is still false, and the count stays at the
    // 1 left by the first call.
    EXPECT_FALSE(OpenLoadFile(states, String("movies/a.swf"), kLoadFlagQuietOpen));
    EXPECT_EQ(log.GetMessageCount(), 1u);
}
