// Display loads of script-3 movies: a Loader's request in the movie's load queue (a URL or bytes,
// holding the Loader counted) and the holder that polls the task loading its movie or image,
// reporting "open" and "progress" while the file arrives and handing the finished definition
// to the movie root. Game thread only.
#pragma once

#include <cstdint>

#include "as3/vm/gc/GCObject.h"
#include "kernel/container/Array.h"
#include "kernel/ref/Ptr.h"
#include "rir/load/queue/LoadQueueEntry.h"

namespace Rediduduv {
namespace RIr {
class MovieDefImpl;
class MovieLoadTask;
} // namespace RIr

namespace AS3 {

class LoaderInstance;
class MovieRoot;

class DisplayLoadEntry final : public RIr::LoadQueueEntry {
public:
    static constexpr uint32_t kKindDisplay = 0x1;

    DisplayLoadEntry(const String& url, LoaderInstance* loader, int32_t method);
    ~DisplayLoadEntry() override;

    LoaderInstance* GetLoader() const;
    int32_t GetMethod() const { return method_; }
    bool IsFromBytes() const { return fromBytes_; }
    const Array<uint8_t>& GetBytes() const { return bytes_; }
    void SetBytes(const uint8_t* bytes, size_t length);
    // The load no longer names its Loader: whatever happens later reaches nobody.
    void DropLoader() { loader_ = nullptr; }
    // The load's one outcome: true for the first delivery or failure, false for any later one.
    bool TakeOutcome(bool failure) {
        if (failed_ || (delivered_ && !failure))
            return false;
        (failure ? failed_ : delivered_) = true;
        return true;
    }

    // Whether no "progress" went out yet; true once only. A load's first "progress" carries no
    // bytes: the count starts where the load opened.
    bool TakeFirstProgress() {
        const bool first = !progressed_;
        progressed_ = true;
        return first;
    }

private:
    GCPtr<> loader_;
    Array<uint8_t> bytes_;
    int32_t method_ = 0;
    bool fromBytes_ = false;
    bool delivered_ = false;
    bool failed_ = false;
    bool progressed_ = false;
};

// Polls a movie load task; Advance reports the file's progress, the delivery happens once.
class DisplayLoadHolder final : public RIr::ThreadedLoadHolder {
public:
    // Takes ownership of entry; started: the task went to a task manager.
    DisplayLoadHolder(MovieRoot* root, DisplayLoadEntry* entry, RIr::MovieLoadTask* task, bool started);
    ~DisplayLoadHolder() override;

    RIr::LoadQueueEntry* GetRequest() const override;
    bool IsPrepared() const override { return true; }
    bool IsLoadFinished() const override;
    void Cancel() override;

    DisplayLoadEntry* GetEntry() const { return entry_; }

private:
    // One poll: true once the load was delivered (or failed, or was cancelled).
    bool Advance() const;

    MovieRoot* root_;
    DisplayLoadEntry* entry_;
    Ptr<RIr::MovieLoadTask> task_;
    bool started_;
    mutable bool finished_ = false;
    mutable bool opened_ = false;
    mutable uint32_t reported_ = 0;
};

} // namespace AS3
} // namespace Rediduduv
