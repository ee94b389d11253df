// GameLog: formatting happens outside the lock; only the writes are serialised.
#include "app/game/GameLog.h"

#include <json/json.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/game/GameLogFormat.h"

namespace Rediduduv {

namespace {

// Turns each message into one string and writes it to the console and, when one is open, the log
// file. The printing functions lead to write, which drops messages while logging is off; writeText
// then takes the mutex and either holds an information line or hands the text to writeTextLocked.
// vprintError differs: it falls back to the standard error when logging or the console is off.
// configure applies the settings, opens the file and then lets the held lines out.
std::string GameLogText(const char* format, va_list args) {
    std::string text;
    GameLogFormat::Append(text, format, args);
    // One newline per message: most messages bring their own.
    if (text.empty() || text.back() != '\n')
        text += '\n';
    return text;
}

// A configuration flag read as "logging" is: a Boolean, or a number that is not 0. Anything else
// sets *known to false.
bool GameLogFlag(const Json::Value& value, bool* known) {
    *known = true;
    // The largest integer types are used so that 64-bit values are tested whole. A real such as
    // 0.5 counts as on.
    switch (value.type()) {
    case Json::booleanValue:
        return value.asBool();
    case Json::intValue:
        return value.asLargestInt() != 0;
    case Json::uintValue:
        return value.asLargestUInt() != 0;
    case Json::realValue:
        return value.asDouble() != 0.0;
    // A missing setting reads as null: it means off and, unlike text such as "yes", causes no
    // warning.
    case Json::nullValue:
        return false;
    default:
        *known = false;
        return false;
    }
}

// The command line gives only text, numbers and Booleans; other kinds come from code.
std::string GameLogValueText(const Json::Value& value) {
    return value.isString() ? "\"" + value.asString() + "\"" : std::string("a value of another kind");
}

} // namespace

GameLog::~GameLog() {
    if (file_)
        fclose(file_);
}

GameLog& GameLog::getInstance() {
    // Never destroyed: threads and static destructors may log until the process ends.
    static GameLog* instance = new GameLog();
    return *instance;
}

void GameLog::print(const char* format, ...) {
    GameLog& log = getInstance();
    // Tested before formatting, so a message costs almost nothing while logging is off.
    if (!log.isEnabled())
        return;
    va_list args;
    va_start(args, format);
    log.write(GameLogLevel::Info, format, args);
    va_end(args);
}

void GameLog::warning(const char* format, ...) {
    GameLog& log = getInstance();
    if (!log.isEnabled())
        return;
    va_list args;
    va_start(args, format);
    log.write(GameLogLevel::Warning, format, args);
    va_end(args);
}

void GameLog::error(const char* format, ...) {
    GameLog& log = getInstance();
    if (!log.isEnabled())
        return;
    va_list args;
    va_start(args, format);
    log.write(GameLogLevel::Error, format, args);
    va_end(args);
}

void GameLog::printError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprintError(format, args);
    va_end(args);
}

void GameLog::vprintError(const char* format, va_list args) {
    GameLog& log = getInstance();
    if (!format)
        return;
    // Formatted once, because a va_list cannot be read a second time; the same text then serves
    // whichever outputs apply.
    const std::string text = GameLogText(format, args);
    // Read once so that the two tests below agree even if another thread switches logging
    // meanwhile.
    const bool enabled = log.isEnabled();
    if (enabled && log.console_.load(std::memory_order_relaxed)) {
        log.writeText(GameLogLevel::Error, text);
        return;
    }
    // Taken after the writeText branch, since writeText locks the same non-recursive mutex itself.
    std::lock_guard<std::mutex> hold(log.mutex_);
    fwrite(text.data(), 1, text.size(), stderr);
    fflush(stderr);
    if (enabled && log.file_) { // the file only: the console is off
        fwrite(text.data(), 1, text.size(), log.file_);
        fflush(log.file_);
    }
}

void GameLog::vprint(const char* format, va_list args) {
    getInstance().write(GameLogLevel::Info, format, args);
}

void GameLog::vprint(GameLogLevel level, const char* format, va_list args) {
    getInstance().write(level, format, args);
}

// Writes to this object rather than through getInstance; configure and openFile use it for their
// own warnings.
void GameLog::note(GameLogLevel level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    write(level, format, args);
    va_end(args);
}

void GameLog::write(const char* format, va_list args) {
    write(GameLogLevel::Info, format, args);
}

void GameLog::write(GameLogLevel level, const char* format, va_list args) {
    if (!isEnabled() || !format)
        return;
    // The text is built before writeText locks, so slow formatting does not hold up other threads.
    writeText(level, GameLogText(format, args));
}

void GameLog::writeText(GameLogLevel level, const std::string& text) {
    std::lock_guard<std::mutex> hold(mutex_);
    // Only information lines wait. Warnings, errors and game lines go out at once and can
    // therefore appear before information lines logged earlier.
    if (holding_ && level == GameLogLevel::Info) {
        held_.push_back(text);
        return;
    }
    writeTextLocked(level, text);
}

// The caller must hold mutex_: writeText does, and so does configure while it lets out the held
// lines.
void GameLog::writeTextLocked(GameLogLevel level, const std::string& text) {
    if (console_.load(std::memory_order_relaxed)) {
        // With a file to hold them, the information lines and the detail of a complaint (a font
        // search, for one) stay off the terminal, where the game's own lines should stand out.
        const bool quiet = file_ && !verbose_.load(std::memory_order_relaxed);
        if (level == GameLogLevel::Info) {
            if (!quiet) {
                fwrite(text.data(), 1, text.size(), stdout);
                fflush(stdout);
            }
        } else {
            // GameLogText guarantees a newline, so one is found. With quiet on, "a", "b" and "c"
            // on three lines give more = 2, and a warning shows as "a (2 more lines in the log
            // file)".
            const size_t firstEnd = text.find('\n');
            const size_t more = quiet ? size_t(std::count(text.begin() + firstEnd + 1, text.end(), '\n')) : 0;
            if ((level == GameLogLevel::Warning || level == GameLogLevel::Error) && more > 0) {
                std::string shown = text.substr(0, firstEnd);
                shown += " (" + std::to_string(more) + (more == 1 ? " more line" : " more lines") +
                         " in the log file)\n";
                fwrite(shown.data(), 1, shown.size(), stdout);
            } else {
                // Game lines are shown whole even when quiet, as are warnings and errors of a
                // single line.
                fwrite(text.data(), 1, text.size(), stdout);
            }
            fflush(stdout);
        }
    }
    // The file receives the full text, including what the console shortened or left out.
    if (file_) {
        fwrite(text.data(), 1, text.size(), file_);
        // Flushed per message so that the last lines are in the file even if the process ends
        // abruptly.
        fflush(file_);
    }
}

void GameLog::holdUntilConfigured() {
    std::lock_guard<std::mutex> hold(mutex_);
    holding_ = true;
}

void GameLog::configure(const Json::Value& config) {
    bool logging = false;
    bool verbose = false;
    std::string logFile;
    if (config.isObject()) {
        bool known = true;
        // Looking up a missing name in a const value yields null and does not add a member.
        const Json::Value& flag = config["logging"];
        logging = GameLogFlag(flag, &known);
        // note passes through write, so this warning follows the enabled state from before the
        // setEnabled call below.
        if (!known)
            note(GameLogLevel::Warning,
                 "GameLog::configure - \"logging\" takes true or false (or a number, 0 for off), not %s: "
                 "logging stays off\n",
                 GameLogValueText(flag).c_str());
        const Json::Value& verboseFlag = config["logVerbose"];
        verbose = GameLogFlag(verboseFlag, &known);
        if (!known)
            note(GameLogLevel::Warning,
                 "GameLog::configure - \"logVerbose\" takes true or false (or a number, 0 for off), not %s: "
                 "ignored\n",
                 GameLogValueText(verboseFlag).c_str());
        const Json::Value& file = config["logFile"];
        if (file.isString())
            logFile = file.asString();
        else if (!file.isNull())
            note(GameLogLevel::Warning, "GameLog::configure - \"logFile\" is not a string; ignored\n");
    }
    // Set before openFile so that a warning about a file that cannot be opened follows the new
    // setting.
    setEnabled(logging);
    setVerbose(verbose);
    if (!logFile.empty())
        openFile(logFile);
    // Locked only now because openFile takes the same mutex. With the file already open, the held
    // lines reach it too.
    std::lock_guard<std::mutex> hold(mutex_);
    holding_ = false;
    std::vector<std::string> held;
    // The swap empties held_ in either case; with logging off the held lines are discarded.
    held.swap(held_);
    if (logging) {
        for (const std::string& text : held)
            writeTextLocked(GameLogLevel::Info, text);
    }
}

void GameLog::openFile(const std::string& path) {
    int failure = 0;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // The first file opened stays in use; a later call with another path changes nothing.
        if (file_ || path.empty())
            return;
        // Mode "w" empties an existing file, so the log starts afresh.
        file_ = fopen(path.c_str(), "w");
        if (!file_)
            failure = errno;
    }
    // Reported after the lock is released, because note ends in writeText, which locks mutex_
    // again. errno was copied earlier, before other calls could change it.
    if (failure != 0)
        note(GameLogLevel::Warning, "GameLog::openFile - %s cannot be written (%s): no log file\n",
             path.c_str(), strerror(failure));
}

bool GameLog::isFileOpen() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return file_ != nullptr;
}

} // namespace Rediduduv
