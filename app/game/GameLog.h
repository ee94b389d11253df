// The game engine's printf-style log: each message goes to the standard output and, when
// the configuration names one, to a log file, each followed by a newline. It writes from
// process start until the configuration is read, then only when "logging" is true.
// Any thread: the enabled flag is atomic and a mutex keeps lines whole and the file safe.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

namespace Json {
class Value;
}

namespace Rediduduv {

class GameLog {
public:
    GameLog() = default;
    ~GameLog();
    GameLog(const GameLog&) = delete;
    GameLog& operator=(const GameLog&) = delete;

    // The process-wide log, created on first use (enabled) and never destroyed.
    static GameLog& getInstance();
    // Formats as GameLogFormat does; wide text is passed as UTF-8 with %s or as wchar_t*.
    static void print(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void vprint(const char* format, va_list args);
    // For what the user must read even with logging off (why start-up failed): the log's
    // console line when it writes one, else the standard error (and the log file, if any).
    static void printError(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void vprintError(const char* format, va_list args);

    // "logging": a Boolean, or a number that is not 0; anything else is off. "logFile": a
    // string naming a file to open. Values of other types are logged and ignored.
    void configure(const Json::Value& config);
    // Opens (emptying) the file unless one is open already; a failure leaves file output off.
    void openFile(const std::string& path);
    void write(const char* format, va_list args);

    bool isEnabled() const { return enabled_.load(std::memory_order_relaxed); }
    void setEnabled(bool enabled) { enabled_.store(enabled, std::memory_order_relaxed); }
    bool isFileOpen() const;
    // Off keeps messages away from the standard output (the file still gets them).
    void setConsoleOutput(bool on) { console_.store(on, std::memory_order_relaxed); }

private:
    void note(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void writeText(const std::string& text);

    std::atomic<bool> enabled_{true};
    std::atomic<bool> console_{true};
    mutable std::mutex mutex_; // guards file_ and keeps each message's lines together
    FILE* file_ = nullptr;
};

} // namespace Rediduduv
