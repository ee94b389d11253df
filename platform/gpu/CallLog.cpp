// The call log's entries, queries and injected failures.
#include "platform/gpu/CallLog.h"

#include <cstdarg>
#include <cstdio>

namespace Rediduduv::Platform::Gpu {

// Stores traced calls as text, answers queries by call name and hands out planned failures. With
// no log installed, the trace functions just return false. Otherwise they add the call first and
// then try to use up a failure, so a call made to fail still appears in the entries. Each method
// takes the lock for itself, so two queries in a row can see different entries.
void CallLog::Add(uint32_t objectId, std::string call) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(Entry{objectId, std::move(call)});
}

std::vector<CallLog::Entry> CallLog::Entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
}

std::vector<std::string> CallLog::Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const Entry& e : entries_)
        out.push_back(e.call);
    return out;
}

static std::string CallLogNameOf(const std::string& call) {
    // "CreateQuery(1)" gives "CreateQuery"; text without a bracket is kept whole, because find
    // then returns npos.
    return call.substr(0, call.find('('));
}

std::vector<std::string> CallLog::Names() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const Entry& e : entries_)
        out.push_back(CallLogNameOf(e.call));
    return out;
}

int CallLog::Find(const std::string& name, size_t from) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = from; i < entries_.size(); ++i) {
        if (CallLogNameOf(entries_[i].call) == name)
            return static_cast<int>(i);
    }
    return -1;
}

size_t CallLog::Count(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const Entry& e : entries_)
        n += CallLogNameOf(e.call) == name;
    return n;
}

void CallLog::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
    // Failures not yet used go as well, so plan them after clearing.
    failures_.clear();
}

void CallLog::FailCall(const std::string& name, uint32_t times) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Adds to what is pending: asking for 1 and then 2 makes the next three calls fail.
    failures_[name] += times;
}

bool CallLog::TakeFailure(const char* name) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = failures_.find(name);
    if (it == failures_.end() || it->second == 0)
        return false;
    // The count is at least 1 here, so it cannot wrap below zero.
    if (--it->second == 0)
        failures_.erase(it);
    return true;
}

bool TraceCall(uint32_t objectId, const char* name, const char* argsFormat, ...) {
    if (!CallLog::Current())
        return false;
    va_list list;
    va_start(list, argsFormat);
    bool fail = TraceCallV(objectId, name, argsFormat, list);
    va_end(list);
    return fail;
}

bool TraceCallV(uint32_t objectId, const char* name, const char* argsFormat, va_list list) {
    CallLog* log = CallLog::Current();
    if (!log)
        return false;
    char args[512];
    // Arguments longer than 511 characters are cut, but the closing bracket is still added.
    std::vsnprintf(args, sizeof(args), argsFormat, list);
    std::string call(name);
    call += '(';
    call += args;
    call += ')';
    log->Add(objectId, std::move(call));
    return log->TakeFailure(name);
}

bool TraceCall(uint32_t objectId, const char* name) {
    CallLog* log = CallLog::Current();
    if (!log)
        return false;
    log->Add(objectId, std::string(name) + "()");
    return log->TakeFailure(name);
}

} // namespace Rediduduv::Platform::Gpu
