// Script warnings: recoverable problems that loaders and script-side operations report, as
// printf-style messages of type 0x24000, only when the reporting object's filter wants them.
#pragma once

#include <cstdarg>

#include "kernel/log/Log.h"
#include "rir/state/LogState.h"

namespace Rediduduv {
namespace RIr {

// The holder's filter is asked first; the message goes to log, or to the global log when log
// is null, and is dropped when neither exists.
void LogScriptWarning(const LogMessageFilter& holder, Log* log, const char* format, ...)
    RD_PRINTF_FORMAT(3, 4);
void LogScriptWarningVarg(const LogMessageFilter& holder, Log* log, const char* format, va_list args);
// Through a log state: its own filter and the log it holds.
void LogScriptWarning(const LogState& state, const char* format, ...) RD_PRINTF_FORMAT(2, 3);

} // namespace RIr
} // namespace Rediduduv
