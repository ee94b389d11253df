// LogState: the state (type 2) that carries the log a set's users write to, and the small
// message filter that the log state and the state sets share.
#pragma once

#include <cstdarg>

#include "kernel/log/Log.h"
#include "kernel/ref/Ptr.h"
#include "text/state/State.h"

namespace Rediduduv {
namespace RIr {

// Asked whether a message type is wanted before the message is formatted. The log state and
// the state sets want every message.
class LogMessageFilter {
public:
    virtual ~LogMessageFilter() = default;
    virtual bool IsLogged(const LogMessageId& id) const {
        (void)id;
        return true;
    }
};

// Any thread: the held log is fixed at construction and guards its own output.
class LogState : public State, public LogMessageFilter {
public:
    static constexpr int32_t kStateType = kStateLog;

    // Takes a reference to log, which may be null (then the process-wide global log is used).
    explicit LogState(Log* log = nullptr) : State(kStateLog), log_(log) {}
    ~LogState() override = default;

    // The held log without a reference added; null when the state holds none.
    Log* GetLog() const { return log_.Get(); }

    // Writes through the held log, else through the global log; dropped when neither exists.
    virtual void LogMessageVarg(const LogMessageId& id, const char* format, va_list args);
    void LogMessage(uint32_t type, const char* format, ...) RD_PRINTF_FORMAT(3, 4);

private:
    Ptr<Log> log_;
};

} // namespace RIr
} // namespace Rediduduv
