// ScriptLoadHolder: a URLLoader request in the movie's threaded load queue: the request's entry
// and the task that loads it, polled once a frame until the task is done, then handed to the
// movie root, which stores the data and dispatches the events.
#pragma once

#include "kernel/ref/Ptr.h"
#include "rir/load/queue/LoadQueueEntry.h"

namespace Rediduduv {
namespace AS3 {

class MovieRoot;
class ScriptLoadEntry;
class ScriptLoadTask;

// Game thread only (the movie's load queue). The task keeps its own copies and references, so
// a holder dropped while its task runs leaves the task to finish alone; a cancelled holder
// delivers nothing and is finished at once, so cancelling never waits for a transfer.
class ScriptLoadHolder final : public RIr::ThreadedLoadHolder {
public:
    // Takes ownership of entry. started: the task was handed to a task manager; a task that
    // never started fails the load on the first poll. root must outlive the holder's delivery.
    ScriptLoadHolder(MovieRoot* root, ScriptLoadEntry* entry, ScriptLoadTask* task, bool started);
    ~ScriptLoadHolder() override;

    RIr::LoadQueueEntry* GetRequest() const override;
    bool IsPrepared() const override { return true; }
    // Delivers the result when the task is done; true from then on.
    bool IsLoadFinished() const override;
    void Cancel() override;

    ScriptLoadTask* GetTask() const { return task_.Get(); }

private:
    // While the transfer runs: "open" with its first bytes, then "progress" as they grow.
    void ReportArrival() const;

    MovieRoot* root_;
    ScriptLoadEntry* entry_;
    Ptr<ScriptLoadTask> task_;
    bool started_;
    mutable bool finished_ = false;
};

} // namespace AS3
} // namespace Rediduduv
