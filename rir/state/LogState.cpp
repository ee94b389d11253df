// LogState: messages go to the held log, else to the process-wide global log.
#include "rir/state/LogState.h"

namespace Rediduduv {
namespace RIr {

void LogState::LogMessageVarg(const LogMessageId& id, const char* format, va_list args) {
    Log* log = log_.Get();
    if (!log)
        log = GetGlobalLog();
    if (log)
        log->LogMessageVarg(id, format, args);
}

void LogState::LogMessage(uint32_t type, const char* format, ...) {
    LogMessageId id{type};
    va_list args;
    va_start(args, format);
    LogMessageVarg(id, format, args);
    va_end(args);
}

} // namespace RIr
} // namespace Rediduduv
