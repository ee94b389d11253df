// Call recording for tests: while a CallLog is installed, every call made on the factory,
// adapters, devices, contexts and swap chains is appended to it in order, and chosen calls
// can be made to fail. Any thread; the log guards its entries with its own mutex.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Rediduduv::Platform::Gpu {

class CallLog {
public:
    struct Entry {
        uint32_t objectId; // the object whose operation was called (0 for free functions)
        std::string call;  // "Name(arguments)"
    };

    CallLog() = default;
    CallLog(const CallLog&) = delete;
    CallLog& operator=(const CallLog&) = delete;

    // One log at a time for the process; null uninstalls.
    static void Install(CallLog* log) { current_.store(log, std::memory_order_release); }
    static CallLog* Current() { return current_.load(std::memory_order_acquire); }

    void Add(uint32_t objectId, std::string call);
    std::vector<Entry> Entries() const;
    std::vector<std::string> Calls() const;
    std::vector<std::string> Names() const;
    // Index of the first call whose name is `name` at or after `from`, or -1.
    int Find(const std::string& name, size_t from = 0) const;
    size_t Count(const std::string& name) const;
    void Clear();

    // The next `times` calls named `name` fail (each reports Result::Fail or its own failure form).
    void FailCall(const std::string& name, uint32_t times = 1);
    // True (and one failure used up) when a failure is pending for `name`.
    bool TakeFailure(const char* name);

private:
    static inline std::atomic<CallLog*> current_{nullptr};
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::map<std::string, uint32_t> failures_;
};

// Installs a log for the lifetime of the scope.
class ScopedCallLog {
public:
    explicit ScopedCallLog(CallLog* log) { CallLog::Install(log); }
    ~ScopedCallLog() { CallLog::Install(nullptr); }
    ScopedCallLog(const ScopedCallLog&) = delete;
    ScopedCallLog& operator=(const ScopedCallLog&) = delete;
};

// Records a call when a log is installed; true when the call is to fail.
bool TraceCall(uint32_t objectId, const char* name, const char* argsFormat, ...)
    __attribute__((format(printf, 3, 4)));
bool TraceCall(uint32_t objectId, const char* name);
bool TraceCallV(uint32_t objectId, const char* name, const char* argsFormat, va_list args);

} // namespace Rediduduv::Platform::Gpu
