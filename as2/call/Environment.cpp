// The environment's message paths and its links to the target's movie.
#include "as2/call/Environment.h"

#include "as2/call/ScriptLogSink.h"
#include "as2/context/GlobalContext.h"
#include "rir/display/DisplayObjectBase.h"

namespace Rediduduv {
namespace AS2 {

// Ties a script call environment to its target and decides where its messages go. The public log
// methods apply their own filters and then pass through Send, which picks one destination. Target,
// movie and global context may each be null, and the lookups then answer null.
Environment::Environment(GlobalContext* global, uint8_t version, RIr::DisplayObjectBase* target)
    : target_(target), stack_(global ? global->GetHeap() : nullptr) {
    st_.global = global;
    st_.version = version;
}

RIr::DisplayObjectMovie* Environment::GetMovie() const {
    return target_ ? target_->GetMovieImpl() : nullptr;
}

RIr::MovieRoot* Environment::GetMovieRoot() const {
    RIr::DisplayObjectMovie* movie = GetMovie();
    return movie ? movie->GetMovieRoot() : nullptr;
}

Log* Environment::GetTargetLog() const {
    return target_ ? target_->GetLog() : nullptr;
}

// Tries the sink, then the action log, then the target's log, and returns after the first: args
// may be consumed by one reader only. With none of them the message is dropped.
void Environment::Send(uint32_t type, bool viaScriptPaths, const char* format, va_list args) {
    if (viaScriptPaths) {
        if (sink_) {
            sink_->LogMessage(type, format, args);
            return;
        }
        if (actionLog_) {
            actionLog_->LogMessageVarg(LogMessageId{type}, format, args);
            return;
        }
    }
    if (Log* log = GetTargetLog())
        log->LogMessageVarg(LogMessageId{type}, format, args);
}

void Environment::LogScriptError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Send(kLogTypeScriptError, true, format, args);
    va_end(args);
}

// The target's setting counts only when there is a target and neither a sink nor an action log.
bool Environment::WantsScriptMessages() const {
    return sink_ || actionLog_ || !target_ || target_->ReportsActionErrors();
}

void Environment::LogScriptWarning(const char* format, ...) {
    if (!WantsScriptMessages())
        return;
    va_list args;
    va_start(args, format);
    Send(kLogTypeScriptWarning, true, format, args);
    va_end(args);
}

void Environment::LogError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // False skips the sink and the action log, so this goes straight to the target's log.
    Send(kLogTypeError, false, format, args);
    va_end(args);
}

void Environment::LogActionWarning(const char* format, ...) {
    // Needs a verbose target even when a sink is set.
    if (!target_ || !target_->IsVerboseAction())
        return;
    va_list args;
    va_start(args, format);
    Send(kLogTypeScriptOutput, true, format, args);
    va_end(args);
}

void Environment::LogScriptOutput(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Send(kLogChannelScript, true, format, args);
    va_end(args);
}

} // namespace AS2
} // namespace Rediduduv
