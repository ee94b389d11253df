// The log: message types through the entry points, the global log pointer, the default log
// and bounded formatting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/log/Log.h"
#include "kernel/log/LogFormat.h"

using namespace Rediduduv;

namespace {

// Checks what reaches a log and how messages are formatted on the way. RecordingLog overrides the
// one virtual call the entry points lead to, formats the message into a fixed buffer and keeps
// type and text side by side for the tests to inspect. Logs are reference counted, so the tests
// create them with new and end them with Release. The global log is process-wide, and the test
// that replaces it puts the former one back.
class RecordingLog : public Log {
public:
    void LogMessageVarg(const LogMessageId& id, const char* format, va_list args) override {
        // Texts longer than 255 characters would be cut here.
        char buffer[256];
        FormatToBufferVarg(buffer, sizeof(buffer), format, args);
        types.push_back(id.type);
        texts.push_back(buffer);
    }
    std::vector<uint32_t> types;
    std::vector<std::string> texts;
};

} // namespace

TEST(Log, EntryPointsCarryTheirMessageTypes) {
    RecordingLog* log = new RecordingLog();
    uint32_t parse = kLogTypeParse;
    Log::LogMessage(log, &parse, "SWF File version = %d, File length = %d\n", 10, 2048);
    Log::LogInfo(log, "trace %s", "x");
    Log::LogError(log, "Loader failed to open '%s'", "a.swf");
    Log::LogContentWarning(log, "warn %d", 1);
    Log::LogInfo(nullptr, "nowhere");
    // Four entries from five calls: a null log is accepted and its message goes nowhere.
    ASSERT_EQ(log->types.size(), 4u);
    EXPECT_EQ(log->types, (std::vector<uint32_t>{0x5000, 0x1000, 0x31000, 0x21000}));
    EXPECT_EQ(log->texts[0], "SWF File version = 10, File length = 2048\n");
    EXPECT_EQ(log->texts[2], "Loader failed to open 'a.swf'");
    EXPECT_TRUE(LogTypeIsError(kLogTypeScriptError));
    EXPECT_TRUE(LogTypeIsWarning(kLogTypeScriptWarning));
    EXPECT_FALSE(LogTypeIsWarning(kLogTypeScriptOutput));
    log->Release();
}

TEST(Log, GlobalLogIsClearedWhenItsLogDies) {
    // Kept so that later tests find the global log as it was.
    Log* saved = GetGlobalLog();
    SetGlobalLog(nullptr);
    uint32_t type = kLogTypeError;
    Log::LogMessageById(&type, "dropped %d", 1); // no global log: nothing happens

    RecordingLog* global = new RecordingLog();
    RecordingLog* other = new RecordingLog();
    SetGlobalLog(global);
    Log::LogMessageById(&type, "kept %d", 2);
    ASSERT_EQ(global->texts.size(), 1u);
    EXPECT_EQ(global->texts[0], "kept 2");
    EXPECT_EQ(global->types[0], 0x31000u);

    other->Release(); // not the global log: the pointer stays
    EXPECT_EQ(GetGlobalLog(), global);
    // SetGlobalLog takes no reference of its own, so this release destroys the log, and its end
    // clears the global pointer.
    global->Release();
    EXPECT_EQ(GetGlobalLog(), nullptr);
    SetGlobalLog(saved);
}

TEST(Log, DefaultLogDiscards) {
    Log* log = GetDefaultLog();
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(GetDefaultLog(), log);
    log->AddRef();
    Log::LogError(log, "discarded %s", "text");
    log->Release();
    // The caller's AddRef and Release must balance and leave the shared default log alive.
    EXPECT_GE(log->GetRefCount(), 1);
}

TEST(Log, FormatToBufferTruncates) {
    char buffer[8];
    // Returns the characters stored, 7 plus the terminator in 8 bytes, not the full length of 20
    // that snprintf would report.
    EXPECT_EQ(FormatToBuffer(buffer, 8, "%s", "01234567890123456789"), 7u);
    EXPECT_STREQ(buffer, "0123456");
    EXPECT_EQ(FormatToBuffer(buffer, 8, "%d", 42), 2u);
    EXPECT_STREQ(buffer, "42");
    EXPECT_EQ(FormatToBuffer(buffer, 8, "%s", "1234567"), 7u);
    EXPECT_EQ(FormatToBuffer(buffer, 0, "%d", 1), 0u);
}

TEST(Log, FormatsPlaceholderMessages) {
    RecordingLog* log = new RecordingLog();
    LogFormatted(log, kLogTypeWarning, "Imports       : \"{0}\" {1} not found.", "lib.swf", 3);
    LogFormatted(log, kLogTypeError, "100% of {0}", "x"); // the formatter's text is not a printf format
    ASSERT_EQ(log->texts.size(), 2u);
    EXPECT_EQ(log->texts[0], "Imports       : \"lib.swf\" 3 not found.");
    EXPECT_EQ(log->types[0], kLogTypeWarning);
    // The percent sign is dropped from the output. Taken as a printf format, "% o" would be a
    // conversion that reads an argument nobody passed.
    EXPECT_EQ(log->texts[1], "100 of x");
    LogFormatted(nullptr, kLogTypeError, "{0}", 1);
    log->Release();
}
