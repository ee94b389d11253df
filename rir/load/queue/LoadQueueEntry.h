// LoadQueueEntry and ThreadedLoadHolder: a load request queued by a script loader (movie, image,
// variables, binary data) and the holder of a request whose load runs as a task-manager task.
#pragma once

#include <cstdint>

#include "kernel/heap/Memory.h"
#include "kernel/ref/RefCount.h"
#include "kernel/log/Stat.h"
#include "kernel/string/String.h"

namespace Rediduduv {
namespace RIr {

// Game thread only. The movie owns a queued request and deletes it once the script root has
// handled it.
class LoadQueueEntry {
public:
    // What the request loads (kind flags).
    enum Kind : uint32_t { kKindVariables = 0x4, kKindBinary = 0x20 };

    LoadQueueEntry() = default;
    LoadQueueEntry(const String& url, uint32_t kind) : url_(url), kind_(kind) {}
    LoadQueueEntry(const LoadQueueEntry&) = delete;
    LoadQueueEntry& operator=(const LoadQueueEntry&) = delete;
    virtual ~LoadQueueEntry() = default;

    uint32_t GetId() const { return id_; }
    void SetId(uint32_t id) { id_ = id; }
    const String& GetURL() const { return url_; }
    void SetURL(const String& url) { url_ = url; }
    uint32_t GetKind() const { return kind_; }
    void SetKind(uint32_t kind) { kind_ = kind; }
    // A cancelled request never receives a result.
    bool IsCancelled() const { return cancelled_; }
    void Cancel() { cancelled_ = true; }

    RD_HEAP_NEW_DELETE(kStatMemoryGeneral)

private:
    friend class LoadQueue;
    LoadQueueEntry* next_ = nullptr;
    uint32_t id_ = 0;
    String url_;
    uint32_t kind_ = 0;
    bool cancelled_ = false;
};

// Counted across threads: the task that loads keeps its own reference, so the movie may drop
// a holder whose cancelled task has not yet ended. The answers may come from any thread.
class ThreadedLoadHolder : public RefCountBase<ThreadedLoadHolder, kStatMemoryGeneral> {
public:
    ~ThreadedLoadHolder() override = default;

    // The request the task loads (owned by the holder).
    virtual LoadQueueEntry* GetRequest() const = 0;
    // Whether the task finished preparing (the movie starts nothing while one has not).
    virtual bool IsPrepared() const = 0;
    // Whether the load ended, normally or after Cancel.
    virtual bool IsLoadFinished() const = 0;
    // Asks the task to stop; IsLoadFinished answers true once it has.
    virtual void Cancel() = 0;
};

} // namespace RIr
} // namespace Rediduduv
