// Data-load queue entries: starting the task, polling its done flag each frame, and handing the
// result (or nothing, when cancelled) to the script root.
#include "rir/load/queue/LoadQueueEntryData.h"

#include "kernel/log/Log.h"
#include "rir/load/queue/LoadBinaryTask.h"
#include "rir/load/LoadStates.h"
#include "rir/load/queue/LoadVariablesTask.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace RIr {

// Runs a script's binary and variables loads from the game thread. Each derived constructor calls
// PrepareStates, builds its task and then calls Start; that order matters, since the task takes
// the states and Start submits through them. Later Process calls poll the task and pass its result
// to the completer at most once. The base keeps the request, states and flags, while the derived
// classes supply the done test and the delivery.
DataLoadQueueEntry::DataLoadQueueEntry(LoadQueueEntry* request, MovieImpl* movie,
                                       DataLoadCompleter* completer)
    : movie_(movie), request_(request), completer_(completer) {}

DataLoadQueueEntry::~DataLoadQueueEntry() {
    loadStates_.Clear();
    delete request_;
}

// Only marks the request: the task is not told and runs to its end, and until then Process keeps
// answering false.
void DataLoadQueueEntry::Cancel() {
    if (request_)
        request_->Cancel();
}

// Without a movie the states stay null, so Start cannot submit and the entry ends as a failed
// load.
void DataLoadQueueEntry::PrepareStates(String* parentPath) {
    if (!movie_)
        return;
    loadStates_ = movie_->MakeLoadStates();
    movie_->GetMovieDirectory(parentPath);
}

void DataLoadQueueEntry::Start(LoaderTask* task) {
    started_ = task && loadStates_ && loadStates_->SubmitTask(task);
    if (!started_)
        Log::LogError(loadStates_ ? loadStates_->GetLog() : GetGlobalLog(),
                      "Failed to start loading '%s': no task manager could run the load",
                      request_ ? request_->GetURL().ToCStr() : "");
}

bool DataLoadQueueEntry::Process() {
    if (finished_)
        return true;
    // A task that never started will never finish: the load fails now instead of waiting.
    const bool done = !started_ || IsTaskDone();
    if (!done)
        return false;
    // Set before Deliver because the script it runs may cancel all loads, and CancelAll polls this
    // same entry again; it then gets true instead of a second delivery.
    finished_ = true;
    if (!request_ || request_->IsCancelled())
        return true;
    Deliver(started_);
    return true;
}

LoadBinaryQueueEntry::LoadBinaryQueueEntry(LoadQueueEntry* request, MovieImpl* movie,
                                           DataLoadCompleter* completer)
    : DataLoadQueueEntry(request, movie, completer) {
    String parentPath;
    PrepareStates(&parentPath);
    task_ =
        AdoptRef(new LoadBinaryTask(loadStates_.Get(), parentPath, request ? request->GetURL() : String()));
    Start(task_.Get());
}

LoadBinaryQueueEntry::~LoadBinaryQueueEntry() {
    loadStates_.Clear();
    task_.Clear();
}

bool LoadBinaryQueueEntry::IsTaskDone() const {
    return task_ && task_->IsDone();
}

void LoadBinaryQueueEntry::Deliver(bool taskRan) {
    if (!completer_)
        return;
    if (!taskRan || !task_) {
        // A load that never ran still gets its one completion, with null bytes, count 0 and
        // success false, so the script root learns of the failure.
        completer_->CompleteBinaryLoad(request_, loadStates_.Get(), nullptr, 0, false);
        return;
    }
    // The task is done and writes no more: its bytes are handed over without a copy.
    completer_->CompleteBinaryLoad(request_, loadStates_.Get(), task_->GetBytes().GetData(),
                                   task_->GetByteCount(), task_->GetSuccess());
}

LoadVariablesQueueEntry::LoadVariablesQueueEntry(LoadQueueEntry* request, MovieImpl* movie,
                                                 DataLoadCompleter* completer)
    : DataLoadQueueEntry(request, movie, completer) {
    String parentPath;
    PrepareStates(&parentPath);
    task_ = AdoptRef(
        new LoadVariablesTask(loadStates_.Get(), parentPath, request ? request->GetURL() : String()));
    Start(task_.Get());
}

LoadVariablesQueueEntry::~LoadVariablesQueueEntry() {
    loadStates_.Clear();
    task_.Clear();
}

bool LoadVariablesQueueEntry::IsTaskDone() const {
    return task_ && task_->IsDone();
}

void LoadVariablesQueueEntry::Deliver(bool taskRan) {
    if (!completer_)
        return;
    if (!taskRan || !task_) {
        completer_->CompleteVariablesLoad(request_, loadStates_.Get(), String(), 0, false);
        return;
    }
    // The text is a reference into the task, which task_ keeps alive during the call.
    completer_->CompleteVariablesLoad(request_, loadStates_.Get(), task_->GetText(), task_->GetByteCount(),
                                      task_->GetSuccess());
}

} // namespace RIr
} // namespace Rediduduv
