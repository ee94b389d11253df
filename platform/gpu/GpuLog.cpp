// Formatting of device log lines and their hand-over to the installed sink.
#include "platform/gpu/GpuLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Rediduduv::Platform::Gpu {

namespace {
// Builds each log line in a stack buffer and passes it to the sink, which is held in an atomic so
// that it can be swapped while other threads log.
std::atomic<LogSink> gpuLogSink{nullptr};
}

void SetLogSink(LogSink sink) {
    gpuLogSink.store(sink, std::memory_order_release);
}

void Log(const char* format, ...) {
    char line[1024];
    std::strcpy(line, "[Gpu] ");
    size_t prefix = std::strlen(line);
    va_list args;
    va_start(args, format);
    // Keeps one byte spare: at most 1016 characters follow the 6 of the prefix, so an added
    // newline still fits before the terminator.
    std::vsnprintf(line + prefix, sizeof(line) - prefix - 1, format, args);
    va_end(args);
    size_t len = std::strlen(line);
    if (len == 0 || line[len - 1] != '\n') {
        line[len] = '\n';
        line[len + 1] = '\0';
    }
    if (LogSink sink = gpuLogSink.load(std::memory_order_acquire))
        sink(line);
    else
        std::fputs(line, stderr);
}

} // namespace Rediduduv::Platform::Gpu
