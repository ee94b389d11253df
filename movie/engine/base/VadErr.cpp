/*
 * Carries error reports to callbacks through two separate reporters. In the first, the message,
 * format and code variants all end in vadErr_Notify, which calls the primary callback, adds to a
 * counter and then calls the secondary one. The ERR functions have one callback and a level, and
 * count nothing. Settings are atomics, so reports and changes may come from different threads.
 */
#include "movie/engine/base/VadErr.h"

#include <atomic>
#include <cstdio>

namespace Rediduduv {

namespace {

struct Slot {
    std::atomic<VadErrCallback> callback{nullptr};
    std::atomic<void*> user{nullptr};
};

Slot primary, secondary;
std::atomic<bool> warningsMuted{false};
std::atomic<uint32_t> errorCount{0}, warningCount{0};
std::atomic<const char*> baseBanner{nullptr};
// Set while this thread runs the primary callback: its own reports reach no callback, while
// other threads' reports still do.
thread_local bool inCallback = false;

const char kBaseBanner[] = "\nVAD Base/PCx64 Ver.2.41.00 Build:Jun  1 2016 13:17:53\n";
const char kErrBanner[] = "\nVAD ERR/PCx64 Ver.1.01 Build:Jun  1 2016 13:19:05\n";

void ErrDefault(void*, const char*) {}

std::atomic<ErrCallback> errCallback{ErrDefault};
std::atomic<void*> errUser{nullptr};
std::atomic<int32_t> errLevel{0};
std::atomic<const char*> errBanner{nullptr};

} // namespace

// Each user pointer is stored before its callback, so a thread that picks up the new callback
// finds its user already in place.
void vadErr_SetCallbacks(VadErrCallback primaryCallback, void* primaryUser, VadErrCallback secondaryCallback,
                         void* secondaryUser) {
    primary.user.store(primaryUser);
    primary.callback.store(primaryCallback);
    secondary.user.store(secondaryUser);
    secondary.callback.store(secondaryCallback);
}

void vadErr_MuteWarnings(bool muted) {
    warningsMuted.store(muted);
}

void vadErr_Notify(int32_t level, const char* text, intptr_t param1, intptr_t param2) {
    baseBanner.store(kBaseBanner, std::memory_order_relaxed);
    const intptr_t params[2] = {param1, param2};
    if (!inCallback) {
        if (VadErrCallback cb = primary.callback.load()) {
            inCallback = true;
            cb(primary.user.load(), level, text, params);
            inCallback = false;
        }
    }
    (level == kVadErrLevelWarning ? warningCount : errorCount).fetch_add(1, std::memory_order_relaxed);
    // The flag is still set here only for a report raised inside this thread's primary callback,
    // since the outer call clears it on return. Muting is tested after the primary call, so it
    // holds back the secondary alone.
    if (inCallback || (level == kVadErrLevelWarning && warningsMuted.load()))
        return;
    if (VadErrCallback cb = secondary.callback.load())
        cb(secondary.user.load(), level, text, params);
}

void vadErr_NotifyMessage(int32_t level, const char* text) {
    vadErr_Notify(level, text, 0, 0);
}

void vadErr_NotifyFormat(int32_t level, const char* format, intptr_t param1, intptr_t param2) {
    vadErr_Notify(level, format, param1, param2);
}

const char* vadErr_CodeText(int32_t code) {
    switch (code) {
    case 0:
        return "<No Error>";
    case -1:
        return "Some kind of error.";
    case -2:
        return "Invalid parameter.";
    case -3:
        return "Failed to allocate memory.";
    case -4:
        return "Thread-unsafe function has been executed in parallel.";
    case -5:
        return "Function not implemented.";
    case -6:
        return "Initialize the library before calling this function.";
    default:
        return "Unknown Error.";
    }
}

void vadErr_NotifyCode(int32_t level, const char* identifier, int32_t code) {
    // The caller's own storage: two threads reporting at once keep their texts apart.
    char text[256];
    // A null identifier leaves just ":" and the text; longer results are cut to 255 characters.
    // The buffer ends with this call, so a callback that wants to keep the text must copy it.
    std::snprintf(text, sizeof text, "%s:%s", identifier ? identifier : "", vadErr_CodeText(code));
    vadErr_NotifyMessage(level, text);
}

uint32_t vadErr_GetErrorCount() {
    return errorCount.load(std::memory_order_relaxed);
}

uint32_t vadErr_GetWarningCount() {
    return warningCount.load(std::memory_order_relaxed);
}

const char* vadErr_GetBaseBanner() {
    return baseBanner.load(std::memory_order_relaxed);
}

void ERR_Report(const char* text) {
    if (errLevel.load() == -1)
        return;
    // Needs no null check, because ERR_SetCallback puts ErrDefault in place of null.
    errCallback.load()(errUser.load(), text);
}

void ERR_SetCallback(ErrCallback callback, void* user) {
    errBanner.store(kErrBanner, std::memory_order_relaxed);
    errUser.store(user);
    errCallback.store(callback ? callback : ErrDefault);
}

void ERR_SetLevel(int32_t level) {
    errLevel.store(level);
}

int32_t ERR_GetLevel() {
    return errLevel.load();
}

void VRW_ReportError(const char* text) {
    vadErr_NotifyMessage(kVadErrLevelError, text);
}

} // namespace Rediduduv
