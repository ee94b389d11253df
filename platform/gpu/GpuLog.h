// Log lines of the graphics device. They go to standard error unless the application
// installs its own sink (the game log) with SetLogSink.
#pragma once

namespace Rediduduv::Platform::Gpu {

using LogSink = void (*)(const char* line);

// Installs the sink for every later line; null restores standard error.
void SetLogSink(LogSink sink);

// printf-style; a newline is added when the text lacks one.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace Rediduduv::Platform::Gpu
