// The game engine's printf-style log: each message goes to the standard output (the terminal)
// and, when the configuration names one, to a log file, each followed by a newline. It writes from
// process start until the configuration is read, then only when "logging" is true. The host's own
// information lines go to the file alone while one is open, unless "logVerbose" asks for them.
// Any thread: the flags are atomic and a mutex keeps lines whole and the file safe.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Json {
class Value;
}

namespace Rediduduv {

// What a message is, which decides where it is shown.
enum class GameLogLevel : uint8_t {
    Info,    // the host's own information: the file; the terminal when verbose or without a file
    Game,    // the movies' own lines (trace output, script errors): the terminal and the file
    Warning, // the host's warnings and errors: the terminal (their first line while a file
    Error,   // holds the whole message) and the file
};

class GameLog {
public:
    GameLog() = default;
    ~GameLog();
    GameLog(const GameLog&) = delete;
    GameLog& operator=(const GameLog&) = delete;

    // The process-wide log, created on first use (enabled) and never destroyed.
    static GameLog& getInstance();
    // Formats as GameLogFormat does; wide text is passed as UTF-8 with %s or as wchar_t*.
    // print is the host's information; warning and error its complaints.
    static void print(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void error(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void vprint(const char* format, va_list args);
    static void vprint(GameLogLevel level, const char* format, va_list args);
    // For what the user must read even with logging off (why start-up failed): the log's
    // console line when it writes one, else the standard error (and the log file, if any).
    static void printError(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void vprintError(const char* format, va_list args);

    // "logging": a Boolean, or a number that is not 0; anything else is off, with a warning.
    // "logFile": a string naming a file to open. "logVerbose": as "logging", the information
    // lines on the terminal too. Values of other types are logged and ignored. Ends a hold.
    void configure(const Json::Value& config);
    // Until configure: information lines wait, so that they reach the places it chooses.
    void holdUntilConfigured();
    // Opens (emptying) the file unless one is open already; a failure leaves file output off.
    void openFile(const std::string& path);
    void write(const char* format, va_list args);
    void write(GameLogLevel level, const char* format, va_list args);

    bool isEnabled() const { return enabled_.load(std::memory_order_relaxed); }
    void setEnabled(bool enabled) { enabled_.store(enabled, std::memory_order_relaxed); }
    bool isVerbose() const { return verbose_.load(std::memory_order_relaxed); }
    void setVerbose(bool verbose) { verbose_.store(verbose, std::memory_order_relaxed); }
    bool isFileOpen() const;
    // Off keeps messages away from the standard output (the file still gets them).
    void setConsoleOutput(bool on) { console_.store(on, std::memory_order_relaxed); }

private:
    void note(GameLogLevel level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void writeText(GameLogLevel level, const std::string& text);
    // Holds the mutex.
    void writeTextLocked(GameLogLevel level, const std::string& text);

    std::atomic<bool> enabled_{true};
    std::atomic<bool> verbose_{false};
    std::atomic<bool> console_{true};
    mutable std::mutex mutex_; // guards file_, holding_ and held_, and keeps each message whole
    FILE* file_ = nullptr;
    bool holding_ = false;
    std::vector<std::string> held_; // information lines waiting for configure
};

} // namespace Rediduduv
