// LoadQueue: a movie's two load queues, the queued requests that the script root starts from the
// advance and the holders of requests whose loads run as tasks, with the id counter both share.
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/ref/Ptr.h"
#include "rir/load/queue/LoadQueueEntry.h"

namespace Rediduduv {

class Log;

namespace RIr {

// Game thread only (the movie's), but for StopAll.
class LoadQueue {
public:
    // Starts one queued request; the queue deletes the request afterwards.
    class RequestHandler {
    public:
        virtual ~RequestHandler() = default;
        virtual void ProcessLoadRequest(LoadQueueEntry* request) = 0;
    };

    LoadQueue() = default;
    LoadQueue(const LoadQueue&) = delete;
    LoadQueue& operator=(const LoadQueue&) = delete;
    ~LoadQueue();

    // Takes ownership of request, gives it the next id and appends it; the id.
    uint32_t AddEntry(LoadQueueEntry* request);
    // Takes a reference to holder, gives its request the next id and appends it; the id.
    uint32_t AddHolder(ThreadedLoadHolder* holder);

    // Starts the requests queued before this call (requests queued by the handler wait for the
    // next call); then, when every holder is prepared, drops the holders whose load finished.
    void Process(RequestHandler* handler);

    // Cancels every threaded load and waits for each to end, for at most the wait limit; a
    // holder that has not ended by then is logged and dropped (its task keeps its own
    // reference). Then deletes every queued request and holder.
    void CancelAll(Log* log);

    // Cancels every queued request (unless holdersOnly) and every holder whose request match
    // accepts.
    using RequestMatch = bool (*)(LoadQueueEntry* request, void* context);
    void CancelMatching(RequestMatch match, void* context, bool holdersOnly);

    // A quit is under way (set from any thread, by the host's quit request): from then on Process
    // starts and delivers nothing, it cancels and drops whatever waits, and CancelAll does not
    // wait for threaded loads to end; each task keeps what it uses. So a frame that delivers loads
    // (whose scripts queue more) comes back at once.
    static void StopAll(bool stop = true);
    static bool IsStopped();

    uint32_t GetLastId() const { return lastId_; }
    size_t GetEntryCount() const;
    size_t GetHolderCount() const { return holders_.GetSize(); }
    bool IsEmpty() const { return !first_ && holders_.IsEmpty(); }
    void SetCancelWaitLimitMs(uint32_t ms) { cancelWaitLimitMs_ = ms; }

private:
    void DeleteEntries();
    // Cancels every holder without waiting and drops them and every queued request.
    void DropAll();

    LoadQueueEntry* first_ = nullptr;
    LoadQueueEntry* last_ = nullptr;
    Array<Ptr<ThreadedLoadHolder>> holders_;
    uint32_t lastId_ = 0;
    // Counts CancelAll calls, so that Process notices one made by a delivery it runs.
    uint32_t cancelGeneration_ = 0;
    uint32_t cancelWaitLimitMs_ = 5000;
};

} // namespace RIr
} // namespace Rediduduv
