// The player's log: a reference-counted sink for typed printf-style messages, the message
// types, the default (discarding) log, the process-wide global log pointer and the entry points.
// Entry points take no lock; a Log reachable from several threads guards its own output.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "kernel/ref/RefCount.h"

#if defined(__GNUC__)
#define RD_PRINTF_FORMAT(formatIndex, firstArg) __attribute__((format(printf, formatIndex, firstArg)))
#else
#define RD_PRINTF_FORMAT(formatIndex, firstArg)
#endif

namespace Rediduduv {

// A message type is a severity plus a channel.
inline constexpr uint32_t kLogSeverityMask = 0xF0000;
inline constexpr uint32_t kLogSeverityWarning = 0x20000;
inline constexpr uint32_t kLogSeverityError = 0x30000;
inline constexpr uint32_t kLogChannelMask = 0x0F000;
inline constexpr uint32_t kLogChannelGeneral = 0x1000;
inline constexpr uint32_t kLogChannelScript = 0x4000;
inline constexpr uint32_t kLogChannelParse = 0x5000;
inline constexpr uint32_t kLogChannelScriptOutput = 0x6000;

inline constexpr uint32_t kLogTypeMessage = 0x1000;      // general message, script trace
inline constexpr uint32_t kLogTypeParse = 0x5000;        // the loader's parse log
inline constexpr uint32_t kLogTypeScriptOutput = 0x6000; // the VM's fourth output kind
inline constexpr uint32_t kLogTypeWarning = 0x21000;     // movie content or loading
inline constexpr uint32_t kLogTypeWarningChannel3 = 0x23000;
inline constexpr uint32_t kLogTypeScriptWarning = 0x24000;
inline constexpr uint32_t kLogTypeError = 0x31000;
inline constexpr uint32_t kLogTypeScriptError = 0x34000; // uncaught script exceptions

inline constexpr uint32_t kLogStatId = 2; // general memory

inline bool LogTypeIsWarning(uint32_t type) {
    return (type & kLogSeverityMask) == kLogSeverityWarning;
}
inline bool LogTypeIsError(uint32_t type) {
    return (type & kLogSeverityMask) == kLogSeverityError;
}

// The record passed with each message; its first word is the type.
struct LogMessageId {
    uint32_t type;
};

class Log : public RefCountBase<Log, kLogStatId> {
public:
    Log() = default;
    // Clears the global log pointer when it points at this log.
    ~Log() override;

    // Formats and writes one message; the base discards it.
    virtual void LogMessageVarg(const LogMessageId& id, const char* format, va_list args);

    // Entry points; a null log stands for the global log (nothing happens when there is none).
    static void LogMessage(Log* log, const uint32_t* type, const char* format, ...) RD_PRINTF_FORMAT(3, 4);
    static void LogInfo(Log* log, const char* format, ...) RD_PRINTF_FORMAT(2, 3);
    static void LogError(Log* log, const char* format, ...) RD_PRINTF_FORMAT(2, 3);
    static void LogContentWarning(Log* log, const char* format, ...) RD_PRINTF_FORMAT(2, 3);
    // Through the global log; nothing when there is none.
    static void LogMessageById(const uint32_t* type, const char* format, ...) RD_PRINTF_FORMAT(2, 3);
};

// A log that writes each message whole: warnings and errors to stderr, the rest to stdout.
// Any thread.
class ConsoleLog : public Log {
public:
    void LogMessageVarg(const LogMessageId& id, const char* format, va_list args) override;
};

// The static log that discards every message; lives to process exit.
Log* GetDefaultLog();
// The process console log (a static ConsoleLog).
Log* GetConsoleLog();
// Null at start. The pointer holds no reference: whoever sets it keeps the log alive.
Log* GetGlobalLog();
void SetGlobalLog(Log* log);

// Kernel failures: an error line through the global log, or to stderr while none is set.
void LogKernelError(const char* format, ...) RD_PRINTF_FORMAT(1, 2);

// Bounded, truncating printf: returns the bytes written without the NUL; when the output was
// cut (or failed) the last byte becomes the NUL and size - 1 is returned. Size 0 writes nothing.
size_t FormatToBuffer(char* buffer, size_t size, const char* format, ...) RD_PRINTF_FORMAT(3, 4);
size_t FormatToBufferVarg(char* buffer, size_t size, const char* format, va_list args);

} // namespace Rediduduv
