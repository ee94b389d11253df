// A log for tests: keeps every formatted message with its type. Any thread.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/Log.h"

namespace Rediduduv {
namespace Test {

class RecordingLog : public Log {
public:
    struct Message {
        uint32_t type;
        std::string text;
    };

    void LogMessageVarg(const LogMessageId& id, const char* format, va_list args) override {
        char buffer[1024];
        FormatToBufferVarg(buffer, sizeof(buffer), format, args);
        std::lock_guard<std::mutex> guard(mutex_);
        messages_.push_back({id.type, buffer});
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
