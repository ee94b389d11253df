// The game log: formatting (arguments never out of step), file output, silence after
// configuration unless "logging" is true, what the terminal shows beside the file, and whole
// lines from several threads.
#include <gtest/gtest.h>

#include <json/json.h>
#include <unistd.h>

#include <fstream>
#include <functional>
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

void GameLogTestWriteAt(GameLog& log, GameLogLevel level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    log.write(level, format, args);
    va_end(args);
}

// One message of each kind: the host's information, a trace line, a host warning, a complaint
// with detail lines (a font search) and an uncaught script error with its stack.
void GameLogTestWriteEachKind(GameLog& log) {
    GameLogTestWriteAt(log, GameLogLevel::Info, "[App] Init %s.\n", "SaveGameManager");
    GameLogTestWriteAt(log, GameLogLevel::Game, "round started");
    GameLogTestWriteAt(log, GameLogLevel::Warning, "[Bridge] The bridge class \"%s\" is not available.\n",
                       "X");
    GameLogTestWriteAt(log, GameLogLevel::Error,
                       "Missing font \"_sans\" in \"f\". Search log:\n   a\n   b\n");
    GameLogTestWriteAt(log, GameLogLevel::Game, "Error: boom\n    at Main/run() (line 3)\n");
}

const char* const kGameLogTestEveryLine = "[App] Init SaveGameManager.\n"
                                          "round started\n"
                                          "[Bridge] The bridge class \"X\" is not available.\n"
                                          "Missing font \"_sans\" in \"f\". Search log:\n   a\n   b\n"
                                          "Error: boom\n    at Main/run() (line 3)\n";

// The terminal (standard output) and the file after a configuration of the given entries.
struct GameLogTestStreams {
    std::string terminal;
    std::string file;
};

GameLogTestStreams GameLogTestRun(const Json::Value& config, const std::function<void(GameLog&)>& body) {
    GameLog log;
    testing::internal::CaptureStdout();
    log.configure(config);
    body(log);
    GameLogTestStreams out;
    out.terminal = testing::internal::GetCapturedStdout();
    if (config.isMember("logFile")) {
        out.file = GameLogTestRead(config["logFile"].asString());
        unlink(config["logFile"].asString().c_str());
    }
    return out;
}

TEST(GameLog, TheTerminalShowsTheGameAndTheComplaintsWhileTheFileHoldsEveryLine) {
    Json::Value config(Json::objectValue);
    config["logging"] = true;
    config["logFile"] = GameLogTestPath("split");
    GameLogTestStreams streams = GameLogTestRun(config, GameLogTestWriteEachKind);
    EXPECT_EQ(streams.terminal,
              "round started\n"
              "[Bridge] The bridge class \"X\" is not available.\n"
              "Missing font \"_sans\" in \"f\". Search log: (2 more lines in the log file)\n"
              "Error: boom\n    at Main/run() (line 3)\n");
    EXPECT_EQ(streams.file, kGameLogTestEveryLine);

    // Verbose: the terminal shows every line too.
    config["logFile"] = GameLogTestPath("verbose");
    config["logVerbose"] = true;
    streams = GameLogTestRun(config, GameLogTestWriteEachKind);
    EXPECT_EQ(streams.terminal, kGameLogTestEveryLine);
    EXPECT_EQ(streams.file, kGameLogTestEveryLine);

    // Without a file nothing would keep the information lines: the terminal shows them.
    Json::Value noFile(Json::objectValue);
    noFile["logging"] = true;
    EXPECT_EQ(GameLogTestRun(noFile, GameLogTestWriteEachKind).terminal, kGameLogTestEveryLine);
    // A file that cannot be written is told, and the terminal shows everything.
    noFile["logFile"] = testing::TempDir() + "no/such/folder/log.txt";
    const std::string terminal = GameLogTestRun(noFile, GameLogTestWriteEachKind).terminal;
    EXPECT_EQ(
        terminal.rfind("GameLog::openFile - " + noFile["logFile"].asString() + " cannot be written (", 0), 0u)
        << terminal;
    EXPECT_NE(terminal.find(kGameLogTestEveryLine), std::string::npos) << terminal;

    // Logging off: nothing anywhere.
    config["logging"] = false;
    config["logFile"] = GameLogTestPath("off");
    streams = GameLogTestRun(config, GameLogTestWriteEachKind);
    EXPECT_EQ(streams.terminal, "");
    EXPECT_EQ(streams.file, "");
}

// The lines of reading the configuration wait for it: they go where it sends information lines,
// and nowhere with logging off; complaints meanwhile show at once.
TEST(GameLog, LinesHeldUntilConfiguredGoWhereTheConfigurationSays) {
    for (bool logging : {true, false}) {
        SCOPED_TRACE(logging ? "logging on" : "logging off");
        const std::string path = GameLogTestPath("held");
        GameLog log;
        testing::internal::CaptureStdout();
        log.holdUntilConfigured();
        GameLogTestWriteAt(log, GameLogLevel::Info, "CommandLineConfig::init found bool:  logging = true\n");
        GameLogTestWriteAt(log, GameLogLevel::Warning, "Unknown option : x \n");
        Json::Value config(Json::objectValue);
        config["logging"] = logging;
        config["logFile"] = path;
        log.configure(config);
        GameLogTestWriteAt(log, GameLogLevel::Info, "after");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unknown option : x \n");
        EXPECT_EQ(GameLogTestRead(path),
                  logging ? "CommandLineConfig::init found bool:  logging = true\nafter\n" : "");
        unlink(path.c_str());
    }
}

// A "logging" or "logVerbose" that is neither a Boolean nor a number is told in one line naming
// the values taken; logging then stays off, and a bad "logVerbose" is ignored.
TEST(GameLog, AFlagOfAnotherKindIsToldInOneLine) {
    Json::Value config(Json::objectValue);
    config["logging"] = "maybe";
    GameLogTestStreams streams = GameLogTestRun(config, [](GameLog& log) {
        EXPECT_FALSE(log.isEnabled());
        GameLogTestWriteAt(log, GameLogLevel::Error, "not shown");
    });
    EXPECT_EQ(streams.terminal,
              "GameLog::configure - \"logging\" takes true or false (or a number, 0 for off), not "
              "\"maybe\": logging stays off\n");
    config["logging"] = true;
    config["logVerbose"] = "loud";
    streams = GameLogTestRun(config, [](GameLog& log) {
        EXPECT_TRUE(log.isEnabled());
        EXPECT_FALSE(log.isVerbose());
    });
    EXPECT_EQ(streams.terminal,
              "GameLog::configure - \"logVerbose\" takes true or false (or a number, 0 for off), "
              "not \"loud\": ignored\n");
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
