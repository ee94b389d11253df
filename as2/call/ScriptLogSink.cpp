// The sink's suffix form: the message is formatted first and the suffix appended as text.
#include "as2/call/ScriptLogSink.h"

#include <cstdio>
#include <cstring>

#include "kernel/heap/Memory.h"

namespace Rediduduv {
namespace AS2 {

namespace {

// Passes an already formatted text through a log's printf-style entry.
void LogText(Log* log, uint32_t type, const char* text, ...) RD_PRINTF_FORMAT(3, 4);
void LogText(Log* log, uint32_t type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    log->LogMessageVarg(LogMessageId{type}, format, args);
    va_end(args);
}

} // namespace

void ScriptLogSink::LogMessage(uint32_t type, const char* format, va_list args) {
    if (!target_)
        return;
    if (!hasSuffix_) {
        target_->LogMessageVarg(LogMessageId{type}, format, args);
        return;
    }
    char fixed[256];
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(fixed, sizeof fixed, format, copy);
    va_end(copy);
    if (n < 0)
        return;
    String text;
    if (size_t(n) < sizeof fixed) {
        text = String(fixed, size_t(n));
    } else {
        char* big = static_cast<char*>(Memory::Alloc(size_t(n) + 1, kLogStatId));
        if (!big)
            return;
        vsnprintf(big, size_t(n) + 1, format, args);
        text = String(big, size_t(n));
        Memory::Free(big);
    }
    // One trailing newline of the message goes; the suffix line ends with its own.
    size_t size = text.GetSize();
    if (size > 0 && text.ToCStr()[size - 1] == '\n')
        text = String(text.ToCStr(), size - 1);
    LogText(target_.Get(), type, "%s : %s\n", text.ToCStr(), suffix_.ToCStr());
}

} // namespace AS2
} // namespace Rediduduv
