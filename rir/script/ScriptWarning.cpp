// Script warnings through a holder's filter and log, falling back to the global log.
#include "rir/script/ScriptWarning.h"

namespace Rediduduv {
namespace RIr {

void LogScriptWarningVarg(const LogMessageFilter& holder, Log* log, const char* format, va_list args) {
    LogMessageId id{kLogTypeScriptWarning};
    if (!holder.IsLogged(id))
        return;
    if (!log)
        log = GetGlobalLog();
    if (log)
        log->LogMessageVarg(id, format, args);
}

void LogScriptWarning(const LogMessageFilter& holder, Log* log, const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogScriptWarningVarg(holder, log, format, args);
    va_end(args);
}

void LogScriptWarning(const LogState& state, const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogScriptWarningVarg(state, state.GetLog(), format, args);
    va_end(args);
}

} // namespace RIr
} // namespace Rediduduv
