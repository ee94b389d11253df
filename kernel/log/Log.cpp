// Log base, the default and console logs, the global log pointer and the printf entry points.
#include "kernel/log/Log.h"

#include <cstdio>
#include <cstring>

#include "kernel/heap/Memory.h"

namespace Rediduduv {

namespace {

// Funnels the printf-style entry points into one virtual call. They pack their arguments into a
// va_list, LogCall picks the given log or the global one, and that log's LogMessageVarg writes or
// discards the message. The global pointer is shared between threads through atomic operations,
// and a log being destroyed takes itself out of it.
Log* volatile logGlobalPointer = nullptr;

class LogDiscarding final : public Log {};

// A call without a log of its own (the script machine's, which names no movie) goes to the
// global log, so what it says is seen wherever the host collects lines.
void LogCall(Log* log, uint32_t type, const char* format, va_list args) {
    if (!log)
        log = GetGlobalLog();
    if (!log)
        return;
    LogMessageId id{type};
    log->LogMessageVarg(id, format, args);
}

} // namespace

Log::~Log() {
    Log* self = this;
    // A compare-and-exchange, not a plain store, so destroying a log leaves the pointer alone when
    // another log has become global. On a mismatch the call overwrites self, which is why it is a
    // local copy.
    __atomic_compare_exchange_n(&logGlobalPointer, &self, nullptr, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

void Log::LogMessageVarg(const LogMessageId&, const char*, va_list) {}

void Log::LogMessage(Log* log, const uint32_t* type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogCall(log, type ? *type : kLogTypeMessage, format, args);
    va_end(args);
}

void Log::LogInfo(Log* log, const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogCall(log, kLogTypeMessage, format, args);
    va_end(args);
}

void Log::LogError(Log* log, const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogCall(log, kLogTypeError, format, args);
    va_end(args);
}

void Log::LogContentWarning(Log* log, const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogCall(log, kLogTypeWarning, format, args);
    va_end(args);
}

void Log::LogMessageById(const uint32_t* type, const char* format, ...) {
    Log* log = GetGlobalLog();
    if (!log)
        return;
    va_list args;
    va_start(args, format);
    LogCall(log, type ? *type : kLogTypeMessage, format, args);
    va_end(args);
}

void ConsoleLog::LogMessageVarg(const LogMessageId& id, const char* format, va_list args) {
    if (!format)
        return;
    // Formatted first and written with one call, so lines of several threads never mix.
    char local[1024];
    va_list copy;
    // vsnprintf uses up the list it is given. The first pass works on a copy so that args is still
    // unread for the second pass into the larger block.
    va_copy(copy, args);
    int n = vsnprintf(local, sizeof(local), format, copy);
    va_end(copy);
    if (n < 0)
        return;
    char* text = local;
    // n is the full length even when the output was cut: 1023 characters fit in local with their
    // NUL, while 1024 need a block of 1025 bytes.
    if (size_t(n) >= sizeof(local)) {
        text = static_cast<char*>(Memory::Alloc(size_t(n) + 1));
        if (!text) {
            // Without memory the first 1023 characters, already in local, are written instead.
            text = local;
            n = int(sizeof(local) - 1);
        } else {
            vsnprintf(text, size_t(n) + 1, format, args);
        }
    }
    // Only the severity bits decide: 0x31000 masks to 0x30000 and goes to stderr, 0x1000 masks to
    // 0 and goes to stdout.
    FILE* out = (LogTypeIsWarning(id.type) || LogTypeIsError(id.type)) ? stderr : stdout;
    fwrite(text, 1, size_t(n), out);
    fflush(out);
    if (text != local)
        Memory::Free(text);
}

Log* GetDefaultLog() {
    static LogDiscarding defaultLog;
    return &defaultLog;
}

Log* GetConsoleLog() {
    static ConsoleLog consoleLog;
    return &consoleLog;
}

Log* GetGlobalLog() {
    // Pairs with the release store in SetGlobalLog, so a thread that sees the new pointer also
    // sees the log as it was set up before the call.
    return __atomic_load_n(&logGlobalPointer, __ATOMIC_ACQUIRE);
}

void SetGlobalLog(Log* log) {
    __atomic_store_n(&logGlobalPointer, log, __ATOMIC_RELEASE);
}

void LogKernelError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Log* log = GetGlobalLog();
    if (log) {
        LogCall(log, kLogTypeError, format, args);
    } else {
        vfprintf(stderr, format, args);
        fflush(stderr);
    }
    va_end(args);
}

size_t FormatToBufferVarg(char* buffer, size_t size, const char* format, va_list args) {
    if (!buffer || size == 0)
        return 0;
    int n = format ? vsnprintf(buffer, size, format, args) : -1;
    // With size 8, a ten-character result leaves seven characters and the NUL and returns 7. A
    // null format counts as a failure, which gives an empty string and 0.
    if (n < 0 || size_t(n) >= size) {
        buffer[size - 1] = 0;
        if (n < 0 && size > 0)
            buffer[0] = 0;
        return n < 0 ? 0 : size - 1;
    }
    return size_t(n);
}

size_t FormatToBuffer(char* buffer, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    size_t n = FormatToBufferVarg(buffer, size, format, args);
    va_end(args);
    return n;
}

} // namespace Rediduduv
