// An optional sink an environment hands its script messages to: a target log and, when the
// suffix flag is set, a suffix appended to every message as " : suffix\n".
// Script thread only.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "kernel/log/Log.h"
#include "kernel/ref/Ptr.h"
#include "kernel/string/String.h"

namespace Rediduduv {
namespace AS2 {

class ScriptLogSink {
public:
    explicit ScriptLogSink(Log* target = nullptr) : target_(target) {}

    void SetTarget(Log* target) { target_ = target; }
    // The suffix is kept as plain text: a '%' in it is printed as written.
    void SetSuffix(const char* suffix) {
        suffix_ = String(suffix ? suffix : "");
        hasSuffix_ = suffix != nullptr;
    }

    // Without a target the message is dropped.
    void LogMessage(uint32_t type, const char* format, va_list args) RD_PRINTF_FORMAT(3, 0);

private:
    Ptr<Log> target_;
    bool hasSuffix_ = false;
    String suffix_;
};

} // namespace AS2
} // namespace Rediduduv
