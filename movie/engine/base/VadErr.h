// The movie engine's error reporter: every report is counted, and reaches a primary and a
// secondary callback when a caller registered them (nothing in the host does; tests do). A
// report raised by a callback reaches no callback on that thread. The smaller ERR reporter of
// the lock, thread and runtime-wrapper modules sits beside it.
#pragma once

#include <cstdint>

namespace Rediduduv {

enum : int32_t { kVadErrLevelError = 0, kVadErrLevelWarning = 1 };

// params: the report's two parameters.
using VadErrCallback = void (*)(void* user, int32_t level, const char* text, const intptr_t params[2]);
void vadErr_SetCallbacks(VadErrCallback primary, void* primaryUser, VadErrCallback secondary,
                         void* secondaryUser);
// Muted warnings are counted but not passed to the secondary callback.
void vadErr_MuteWarnings(bool muted);

void vadErr_Notify(int32_t level, const char* text, intptr_t param1, intptr_t param2);
void vadErr_NotifyMessage(int32_t level, const char* text);
// The format and its two parameters go to the callbacks unformatted.
void vadErr_NotifyFormat(int32_t level, const char* format, intptr_t param1, intptr_t param2);
// Reports "identifier:text of the code", e.g. "E2008070304:Invalid parameter.".
void vadErr_NotifyCode(int32_t level, const char* identifier, int32_t code);
// The code table's text; "Unknown Error." for a code it does not hold.
const char* vadErr_CodeText(int32_t code);
uint32_t vadErr_GetErrorCount();
uint32_t vadErr_GetWarningCount();
const char* vadErr_GetBaseBanner();

using ErrCallback = void (*)(void* user, const char* text);
// Level -1 mutes reports; null restores the default callback, which does nothing.
void ERR_Report(const char* text);
void ERR_SetCallback(ErrCallback callback, void* user);
void ERR_SetLevel(int32_t level);
int32_t ERR_GetLevel();

void VRW_ReportError(const char* text);

} // namespace Rediduduv
