// The game log: formatting (arguments never out of step), file output, silence after
// configuration unless "logging" is true, and whole lines from several threads.
#include <gtest/gtest.h>

#include <json/json.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "app/game/GameLog.h"
#include "app/game/GameLogFormat.h"

using namespace Rediduduv;

namespace {

std::string GameLogTestPath(const char* name) {
    return testing::TempDir() + "gamelog_" + std::to_string(getpid()) + "_" + name + ".txt";
}

std::string GameLogTestRead(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Unchecked on purpose: the cases include formats a compiler would warn about.
std::string Fmt(const char* format, ...) {
    std::string out;
    va_list args;
    va_start(args, format);
    GameLogFormat::Append(out, format, args);
    va_end(args);
    return out;
}

void GameLogTestWrite(GameLog& log, const char* format, ...) {
    va_list args;
    va_start(args, format);
    log.write(format, args);
    va_end(args);
}

TEST(GameLogFormat, ConversionsKeepArgumentsInStep) {
    EXPECT_EQ(Fmt("%d %s %.2f %02x %lld", 5, "x", 1.5, 10, 1234567890123LL), "5 x 1.50 0a 1234567890123");
    // Flags and widths the player's messages use are real conversions, so what follows them
    // still gets its own argument.
    EXPECT_EQ(Fmt("[%-3d] [%5.2f] [%+d] [%5d] %s", 7, 3.14159, 4, 42, "end"),
              "[7  ] [ 3.14] [+4] [   42] end");
    EXPECT_EQ(Fmt("%*d|%-*d|%.*s", 4, 1, 3, 2, 2, "abcdef"), "   1|2  |ab");
    EXPECT_EQ(Fmt("%zu %td %hhd %hu %lu %c", size_t(9), ptrdiff_t(-3), 300, 70000, 5ul, 'q'),
              "9 -3 44 4464 5 q");
    EXPECT_EQ(Fmt("%#x %#o %e %g %p", 255, 8, 1.0, 0.5, (void*)0x10), "0xff 010 1.000000e+00 0.5 0x10");
}

TEST(GameLogFormat, PercentsThatStartNoConversionPrintAsText) {
    struct Case {
        const char* format;
        const char* text;
    } cases[] = {
        {"100% done", "100% done"},
        {"50% off", "50% off"},
        {"final %", "final %"},
        {"%y and %", "%y and %"},
        {"100%% sure", "100% sure"},
        {"", ""},
        {"%-", "%-"},
        {"%5", "%5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Fmt(c.format), c.text) << c.format;
    EXPECT_EQ(Fmt("% d then %s", "arg"), "% d then arg");
}

TEST(GameLogFormat, WideTextAndNullsAndHugeWidths) {
    EXPECT_EQ(Fmt("%ls|%S|%lc", L"w\u00e9", L"\u20ac", wint_t(0x1F600)),
              "w\xC3\xA9|\xE2\x82\xAC|\xF0\x9F\x98\x80");
    EXPECT_EQ(Fmt("%s|%ls", (const char*)nullptr, (const wchar_t*)nullptr), "(null)|(null)");
    std::string wide = Fmt("%999999999d", 1);
    EXPECT_EQ(wide.size(), size_t(GameLogFormat::kMaxWidth));
    int untouched = 12345;
    EXPECT_EQ(Fmt("a%nb", &untouched), "ab");
    EXPECT_EQ(untouched, 12345);
    std::string longText(5000, 'z');
    EXPECT_EQ(Fmt("<%s>", longText.c_str()), "<" + longText + ">");
}

TEST(GameLog, WritesEachMessageToTheFileEndingInOneNewline) {
    std::string path = GameLogTestPath("file");
    GameLog log;
    log.setConsoleOutput(false);
    Json::Value config(Json::objectValue);
    config["logging"] = true;
    config["logFile"] = path;
    log.configure(config);
    EXPECT_TRUE(log.isEnabled());
    EXPECT_TRUE(log.isFileOpen());
    GameLogTestWrite(log, "[App] Init %s.\n", "SaveGameManager");
    GameLogTestWrite(log, "no newline %d", 3);
    GameLogTestWrite(log, "");
    GameLogTestWrite(log, "two\n\n");
    EXPECT_EQ(GameLogTestRead(path), "[App] Init SaveGameManager.\nno newline 3\n\ntwo\n\n");
    // Another file name later changes nothing: the first file stays.
    log.openFile(path + ".other");
    GameLogTestWrite(log, "more");
    EXPECT_EQ(GameLogTestRead(path + ".other"), "");
    unlink(path.c_str());
}

TEST(GameLog, SilentAfterConfigurationUnlessLoggingIsTrue) {
    struct Case {
        Json::Value logging;
        bool enabled;
    } cases[] = {
        {Json::Value(), false},   {Json::Value(true), true},    {Json::Value(false), false},
        {Json::Value(1), true},   {Json::Value(0), false},      {Json::Value(-1), true},
        {Json::Value(0.5), true}, {Json::Value("true"), false}, {Json::Value(Json::arrayValue), false},
    };
    for (const Case& c : cases) {
        std::string path = GameLogTestPath("silent");
        GameLog log;
        log.setConsoleOutput(false);
        EXPECT_TRUE(log.isEnabled()); // on from the start
        Json::Value config(Json::objectValue);
        if (!c.logging.isNull())
            config["logging"] = c.logging;
        config["logFile"] = path;
        log.configure(config);
        EXPECT_EQ(log.isEnabled(), c.enabled) << c.logging.toStyledString();
        GameLogTestWrite(log, "after");
        EXPECT_EQ(GameLogTestRead(path), c.enabled ? "after\n" : "") << c.logging.toStyledString();
        unlink(path.c_str());
    }
    // A log file name that is not text is ignored; a config that is not an object turns off.
    GameLog log;
    log.setConsoleOutput(false);
    Json::Value config(Json::objectValue);
    config["logging"] = true;
    config["logFile"] = 5;
    log.configure(config);
    EXPECT_FALSE(log.isFileOpen());
    log.configure(Json::Value("text"));
    EXPECT_FALSE(log.isEnabled());
}

TEST(GameLog, AFileThatCannotBeOpenedLeavesFileOutputOff) {
    GameLog log;
    log.setConsoleOutput(false);
    log.openFile(testing::TempDir() + "no/such/folder/log.txt");
    EXPECT_FALSE(log.isFileOpen());
    GameLogTestWrite(log, "still fine %d", 1);
}

TEST(GameLog, LinesFromSeveralThreadsStayWhole) {
    std::string path = GameLogTestPath("threads");
    GameLog log;
    log.setConsoleOutput(false);
    log.openFile(path);
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&log, t] {
            for (int i = 0; i < kLines; ++i)
                GameLogTestWrite(log, "thread %d line %d %s", t, i, "abcdefghijklmnopqrstuvwxyz");
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::istringstream lines(GameLogTestRead(path));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        int t = -1, i = -1;
        char tail[64] = {};
        ASSERT_EQ(sscanf(line.c_str(), "thread %d line %d %63s", &t, &i, tail), 3) << line;
        EXPECT_STREQ(tail, "abcdefghijklmnopqrstuvwxyz");
        ++count;
    }
    EXPECT_EQ(count, kThreads * kLines);
    unlink(path.c_str());
}

} // namespace
