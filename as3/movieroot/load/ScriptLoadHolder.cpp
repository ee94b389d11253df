// ScriptLoadHolder: polling a URLLoader request's task and handing its result to the movie root.
#include "as3/movieroot/load/ScriptLoadHolder.h"

#include "as3/classes/net/ScriptLoadRequest.h"
#include "as3/movieroot/AS3MovieRoot.h"
#include "as3/movieroot/load/ScriptLoadTask.h"

namespace Rediduduv {
namespace AS3 {

ScriptLoadHolder::ScriptLoadHolder(MovieRoot* root, ScriptLoadEntry* entry, ScriptLoadTask* task,
                                   bool started)
    : root_(root), entry_(entry), task_(task), started_(started && task) {}

ScriptLoadHolder::~ScriptLoadHolder() {
    task_.Clear();
    delete entry_;
}

RIr::LoadQueueEntry* ScriptLoadHolder::GetRequest() const {
    return entry_;
}

bool ScriptLoadHolder::IsLoadFinished() const {
    if (finished_)
        return true;
    if (!entry_ || entry_->IsCancelled()) {
        finished_ = true;
        return true;
    }
    if (started_ && !task_->IsDone()) {
        ReportArrival();
        return false;
    }
    // Set first: script run by the delivery may poll the queue again.
    finished_ = true;
    if (root_)
        root_->CompleteDataLoad(entry_, task_.Get(), started_);
    return true;
}

void ScriptLoadHolder::ReportArrival() const {
    const uint64_t received = task_->GetReceivedBytes();
    if (received == 0 || !root_)
        return;
    if (!entry_->WasOpened()) {
        entry_->SetOpened();
        root_->ReportDataLoadOpen(entry_);
    }
    // A listener may have closed the loader.
    if (!entry_->IsCancelled() && received != entry_->GetReportedBytes()) {
        entry_->SetReportedBytes(received);
        root_->ReportDataLoadProgress(entry_, received, task_->GetDeclaredBytes());
    }
}

void ScriptLoadHolder::Cancel() {
    if (entry_)
        entry_->Cancel();
}

} // namespace AS3
} // namespace Rediduduv
