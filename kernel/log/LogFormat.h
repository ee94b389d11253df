// Log messages with "{0}" placeholders: formatted by the message formatter first, then passed
// to the log as the argument of a plain "%s" format.
#pragma once

#include <cstdint>

#include "kernel/log/Log.h"
#include "kernel/string/MessageFormatter.h"

namespace Rediduduv {

template <class... A> void LogFormatted(Log* log, uint32_t type, const char* format, const A&... args) {
    if (!log)
        return;
    String text = FormatMessageToString(format, args...);
    Log::LogMessage(log, &type, "%s", text.ToCStr());
}

} // namespace Rediduduv
