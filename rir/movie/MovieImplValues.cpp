// MovieImpl host values and calls: the operations the host reaches script through (all forwarded
// to the script root), labelled frame jumps and the movie timer.
#include <cstdarg>
#include <cstdio>

#include "kernel/log/Log.h"
#include "kernel/Timer.h"
#include "rir/state/LogState.h"
#include "rir/movie/MovieHostStates.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace RIr {

// Passes host requests to scriptRoot_ once the pointers tested here are known to be set. Without a
// script root, the creating calls leave the output untouched and the others report false, 0 or
// null. Labelled jumps are resolved against mainDef_ and finish in GotoFrame. The timer counts
// from startTimeMs_, unless a record/playback state in stateSet_ is playing back, in which case
// the recorded figure is returned.
void MovieImpl::CreateString(Value* out, const char* text) {
    if (scriptRoot_ && out)
        scriptRoot_->CreateString(out, text ? text : "");
}

void MovieImpl::CreateStringW(Value* out, const char16_t* text) {
    static const char16_t kEmpty[1] = {0};
    if (scriptRoot_ && out)
        scriptRoot_->CreateStringW(out, text ? text : kEmpty);
}

// A null args forces the count to 0, so a call with null and 3 reaches the script root as having
// no arguments.
void MovieImpl::CreateObject(Value* out, const char* className, const Value* args, uint32_t argCount) {
    if (scriptRoot_ && out)
        scriptRoot_->CreateObject(out, className, args, args ? argCount : 0);
}

void MovieImpl::CreateArray(Value* out) {
    if (scriptRoot_ && out)
        scriptRoot_->CreateArray(out);
}

void MovieImpl::CreateFunction(Value* out, FunctionHandler* handler, void* userData) {
    if (scriptRoot_ && out)
        scriptRoot_->CreateFunction(out, handler, userData);
}

bool MovieImpl::SetVariable(const char* path, const Value& value, MovieRoot::SetVarType mode) {
    return scriptRoot_ && path && scriptRoot_->SetVariable(path, value, mode);
}

bool MovieImpl::Invoke(const char* path, Value* result, const Value* args, uint32_t argCount) {
    return scriptRoot_ && path && scriptRoot_->Invoke(path, result, args, args ? argCount : 0);
}

// The flags have no influence on the look-up.
bool MovieImpl::FindDisplayObjectByPath(Value* out, const char* path, uint32_t flags) {
    (void)flags;
    return scriptRoot_ && out && path && scriptRoot_->FindDisplayObjectByPath(out, path);
}

bool MovieImpl::GetVariable(Value* out, const char* path) {
    return scriptRoot_ && out && path && scriptRoot_->GetVariable(out, path);
}

// Null elements are accepted only with a count of 0; a null buffer with a count of 2 returns false
// before reaching the script root.
bool MovieImpl::SetVariableArray(MovieRoot::ArrayElementKind kind, const char* path, uint32_t first,
                                 const void* elements, uint32_t count, MovieRoot::SetVarType mode) {
    return scriptRoot_ && path && (elements || count == 0) &&
           scriptRoot_->SetVariableArray(kind, path, first, elements, count, mode);
}

bool MovieImpl::SetVariableArraySize(const char* path, uint32_t size, MovieRoot::SetVarType mode) {
    return scriptRoot_ && path && scriptRoot_->SetVariableArraySize(path, size, mode);
}

// 0 is also the answer when there is no script root or path, so it doesn't prove that an empty
// array exists.
uint32_t MovieImpl::GetVariableArraySize(const char* path) {
    return scriptRoot_ && path ? scriptRoot_->GetVariableArraySize(path) : 0;
}

bool MovieImpl::GetVariableArray(MovieRoot::ArrayElementKind kind, const char* path, uint32_t first,
                                 void* elements, uint32_t count) {
    return scriptRoot_ && path && (elements || count == 0) &&
           scriptRoot_->GetVariableArray(kind, path, first, elements, count);
}

bool MovieImpl::IsAvailable(const char* path) {
    return scriptRoot_ && path && scriptRoot_->IsAvailable(path);
}

bool MovieImpl::InvokeFormat(const char* path, Value* result, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The result is held in a local because va_end has to run before the function returns.
    const bool ok = InvokeArgs(path, result, format, args);
    va_end(args);
    return ok;
}

bool MovieImpl::InvokeArgs(const char* path, Value* result, const char* format, va_list args) {
    return scriptRoot_ && path && scriptRoot_->InvokeArgs(path, result, format, args);
}

void* MovieImpl::GetTextAllocator() {
    return scriptRoot_ ? scriptRoot_->GetTextAllocator() : nullptr;
}

bool MovieImpl::GotoLabeledFrame(const char* label, int32_t offset) {
    if (!rootMovie_)
        return false;
    uint32_t frame = 0;
    if (label && mainDef_ && mainDef_->GetLabeledFrame(label, &frame)) {
        // Added in 64 bits so that a negative offset can't wrap: frame 2 with offset -5 gives -3,
        // which is clamped to frame 0.
        int64_t target = int64_t(frame) + offset;
        GotoFrame(target < 0 ? 0u : uint32_t(target));
        return true;
    }
    // An unknown or null label only produces a script error, and only if the log state has that
    // type enabled; the movie stays on its current frame.
    if (stateSet_) {
        Ptr<LogState> logState = AdoptRef(stateSet_->GetLogState());
        LogMessageId id{kLogTypeScriptError};
        if (logState && logState->IsLogged(id))
            logState->LogMessage(kLogTypeScriptError, "MovieImpl::GotoLabeledFrame('%s') unknown label",
                                 label ? label : "");
    }
    return false;
}

uint64_t MovieImpl::GetTimerMs() const {
    // state keeps the object alive while record, a plain pointer into it, is in use. record is
    // null when the state is absent or of another kind.
    Ptr<State> state = stateSet_ ? AdoptRef(stateSet_->GetState(kStateRecordPlayback)) : nullptr;
    auto* record = dynamic_cast<RecordPlaybackState*>(state.Get());
    if (record && record->IsPlayback()) {
        char text[32] = {};
        uint64_t value = 0;
        // With no recorded value the timer reads 0 during playback; the real clock is not
        // consulted.
        if (record->GetValue("timer", text, sizeof(text))) {
            // Guarantees an end for the digit loop, whatever GetValue left in the last byte.
            text[sizeof(text) - 1] = 0;
            // Decimal digits only; a value too large for 64 bits stops growing.
            for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
                uint64_t digit = uint64_t(*p - '0');
                // Tests before multiplying, so the product can't overflow. With value
                // 1844674407370955161, a next digit 5 passes and gives exactly UINT64_MAX, while a
                // 6 stops the loop.
                if (value > (UINT64_MAX - digit) / 10)
                    break;
                value = value * 10 + digit;
            }
        }
        return value;
    }
    uint64_t nowMs = uint64_t(Timer::MicrosecondsNow() / 1000);
    // A clock reading before the start time gives 0 instead of wrapping to a huge unsigned number.
    uint64_t elapsed = nowMs > startTimeMs_ ? nowMs - startTimeMs_ : 0;
    // Stores the same figure the caller receives, as decimal text under the key that playback
    // reads. The longest 64-bit value has 20 digits, so it fits the buffer.
    if (record && record->IsRecording()) {
        char text[32];
        std::snprintf(text, sizeof(text), "%llu", static_cast<unsigned long long>(elapsed));
        record->SetValue("timer", text);
    }
    return elapsed;
}

} // namespace RIr
} // namespace Rediduduv
