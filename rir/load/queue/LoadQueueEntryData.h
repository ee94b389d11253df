// The threaded load-queue entries of a script's data loads: LoadBinaryQueueEntry and
// LoadVariablesQueueEntry start their task on the task manager and, polled once a frame, hand
// the finished result to the script root through DataLoadCompleter.
#pragma once

#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "kernel/string/String.h"
#include "rir/load/queue/LoadQueueEntry.h"

namespace Rediduduv {
namespace RIr {

class LoadBinaryTask;
class LoadStates;
class LoadVariablesTask;
class LoaderTask;
class MovieImpl;

// What the script root offers to finish a data load (game thread). The data is valid only
// during the call.
class DataLoadCompleter {
public:
    virtual ~DataLoadCompleter() = default;
    virtual void CompleteBinaryLoad(LoadQueueEntry* request, LoadStates* states, const uint8_t* bytes,
                                    int32_t byteCount, bool success) = 0;
    virtual void CompleteVariablesLoad(LoadQueueEntry* request, LoadStates* states, const String& text,
                                       int32_t byteCount, bool success) = 0;
};

// Game thread (the movie's load queue); the task runs on a worker and keeps its own references,
// so an entry dropped while its task runs leaves the task to finish alone.
class DataLoadQueueEntry : public ThreadedLoadHolder {
public:
    ~DataLoadQueueEntry() override;

    // ThreadedLoadHolder: a data entry is always ready; it is finished when Process says so.
    LoadQueueEntry* GetRequest() const override { return request_; }
    bool IsPrepared() const override { return IsReady(); }
    bool IsLoadFinished() const override { return const_cast<DataLoadQueueEntry*>(this)->Process(); }
    void Cancel() override;

    bool IsReady() const { return true; }
    // True when the entry is finished: its result was delivered, or it was cancelled and its task
    // has ended (a cancelled entry delivers nothing). False while the task runs.
    bool Process();
    // False when the task could not be started (no task manager, or none of its workers took
    // it); such an entry delivers a failure on its first Process.
    bool IsStarted() const { return started_; }
    LoadStates* GetLoadStates() const { return loadStates_.Get(); }
    MovieImpl* GetMovie() const { return movie_; }

protected:
    // Takes ownership of request; completer (the script root) must outlive the entry's delivery.
    DataLoadQueueEntry(LoadQueueEntry* request, MovieImpl* movie, DataLoadCompleter* completer);
    // New load states from the movie's loader and state set, and the movie's directory.
    void PrepareStates(String* parentPath);
    // Hands the task to the states' task manager.
    void Start(LoaderTask* task);

    virtual bool IsTaskDone() const = 0;
    virtual void Deliver(bool taskRan) = 0;

    MovieImpl* movie_;
    LoadQueueEntry* request_;
    DataLoadCompleter* completer_;
    Ptr<LoadStates> loadStates_;
    bool started_ = false;
    bool finished_ = false;
};

class LoadBinaryQueueEntry final : public DataLoadQueueEntry {
public:
    LoadBinaryQueueEntry(LoadQueueEntry* request, MovieImpl* movie, DataLoadCompleter* completer);
    ~LoadBinaryQueueEntry() override;
    LoadBinaryTask* GetTask() const { return task_.Get(); }

private:
    bool IsTaskDone() const override;
    void Deliver(bool taskRan) override;

    Ptr<LoadBinaryTask> task_;
};

class LoadVariablesQueueEntry final : public DataLoadQueueEntry {
public:
    LoadVariablesQueueEntry(LoadQueueEntry* request, MovieImpl* movie, DataLoadCompleter* completer);
    ~LoadVariablesQueueEntry() override;
    LoadVariablesTask* GetTask() const { return task_.Get(); }

private:
    bool IsTaskDone() const override;
    void Deliver(bool taskRan) override;

    Ptr<LoadVariablesTask> task_;
};

} // namespace RIr
} // namespace Rediduduv
