// A log for tests: keeps every formatted message with its type. Any thread.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/log/Log.h"

namespace Rediduduv {
namespace Test {

// Formats each message in full before taking mutex_, so the lock covers only the append. Readers
// take the same lock and get a copy or a count, which stays valid while other threads go on
// logging.
class RecordingLog : public Log {
public:
    struct Message {
        uint32_t type;
        std::string text;
    };

    void LogMessageVarg(const LogMessageId& id, const char* format, va_list args) override {
        // Long messages are kept whole.
        std::string text;
        if (format) {
            // The measuring pass consumes its va_list, so it runs on a copy and args stays fresh
            // for the writing pass.
            va_list copy;
            va_copy(copy, args);
            const int n = vsnprintf(nullptr, 0, format, copy);
            va_end(copy);
            if (n > 0) {
                // vsnprintf also writes a terminator: "abc" needs 4 bytes, then the text is cut
                // back to 3.
                text.resize(size_t(n) + 1);
                vsnprintf(text.data(), text.size(), format, args);
                text.resize(size_t(n));
            }
        }
        std::lock_guard<std::mutex> guard(mutex_);
        messages_.push_back({id.type, std::move(text)});
    }

    std::vector<Message> GetMessages() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return messages_;
    }
    size_t GetMessageCount() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return messages_.size();
    }

private:
    mutable std::mutex mutex_;
    std::vector<Message> messages_;
};

} // namespace Test
} // namespace Rediduduv
