// LoadStates and BindStates: taking the states from a state set, cloning for imports, and the
// small services loads ask of their snapshot.
#include "rir/load/LoadStates.h"

#include "rir/state/StateSet.h"
#include "rir/load/LoaderImpl.h"
#include "rir/load/queue/LoaderTask.h"
#include "rir/load/http/LocationInfo.h"
#include "rir/load/data/MovieDataDef.h"
#include "rir/load/http/URLBuilder.h"

namespace Rediduduv {
namespace RIr {

// Takes the states a load needs out of a state set once and holds references to them, so later
// lookups read the snapshot instead of the set. Both public LoadStates constructors end in
// TakeStates, which fills the bind states first and then the load's own; CloneForImport copies a
// snapshot for an imported movie. The lookup methods answer from the held states and fall back to
// a default, null or false when one is absent.
BindStates::BindStates(const StateSet* set) {
    if (!set)
        return;
    State* states[kSlotCount] = {};
    set->GetStates(states, kStateTypes, kSlotCount);
    // Adopt takes over the reference that came with each state, so none is added here. Slot i
    // holds type kStateTypes[i]: slot 2, kImageCreator, gets type 14.
    for (uint32_t i = 0; i < kSlotCount; ++i)
        states_[i].Adopt(states[i]);
}

BindStates::BindStates(const BindStates& other) : RefCountBase() {
    for (uint32_t i = 0; i < kSlotCount; ++i)
        states_[i] = other.states_[i];
}

// Compares pointers, not contents: two separate states with equal settings count as different,
// while two empty slots match.
bool BindStates::SameStates(const BindStates& other) const {
    for (uint32_t i = 0; i < kSlotCount; ++i) {
        if (states_[i].Get() != other.states_[i].Get())
            return false;
    }
    return true;
}

LoadStates::LoadStates(const StateSet* stateBag, const BindStates* bindStates, ResourceWeakLib* weakLib)
    : weakLib_(weakLib) {
    loader_ = LoaderImpl::FindByWeakLib(weakLib);
    TakeStates(stateBag, bindStates);
}

LoadStates::LoadStates(LoaderImpl* loader, const StateSet* stateBag, const BindStates* bindStates)
    : weakLib_(loader ? loader->GetWeakLib() : nullptr), loader_(loader) {
    // Must come before TakeStates, which reads both the load's states and, when none are passed
    // in, the bind states from this bag.
    if (!stateBag && loader)
        stateBag = loader->GetStateBag();
    TakeStates(stateBag, bindStates);
}

void LoadStates::TakeStates(const StateSet* stateBag, const BindStates* bindStates) {
    // Runs even for a null bag: bind states passed in are copied and win over the bag's; with
    // neither, all slots stay empty.
    bindStates_.Adopt(bindStates ? new BindStates(*bindStates) : new BindStates(stateBag));
    if (!stateBag)
        return;
    logState_.Adopt(static_cast<LogState*>(stateBag->GetState(kStateLog)));
    parseControl_.Adopt(stateBag->GetState(kStateParseControl));
    progressHandler_.Adopt(static_cast<LoadProgressHandler*>(stateBag->GetState(kStateTagHook)));
    taskManager_.Adopt(static_cast<TaskManagerState*>(stateBag->GetState(kStateTaskManager)));
    imageFileHandlers_.Adopt(stateBag->GetState(kStateImageFileHandlerRegistry));
    zlibSupport_.Adopt(stateBag->GetState(kStateZlibSupport));
    as2Support_.Adopt(stateBag->GetState(kStateAS2Support));
    as3Support_.Adopt(stateBag->GetState(kStateAS3Support));
    video_.Adopt(stateBag->GetState(kStateVideo));
    audio_.Adopt(stateBag->GetState(kStateAudio));
}

LoadStates::~LoadStates() = default;

Ptr<LoadStates> LoadStates::CloneForImport() const {
    Ptr<LoadStates> clone = AdoptRef(new LoadStates);
    if (!clone)
        return clone;
    // The copy is a new object holding the same state pointers, so SameStates is true between the
    // two.
    if (bindStates_)
        clone->bindStates_.Adopt(new BindStates(*bindStates_));
    clone->logState_ = logState_;
    clone->parseControl_ = parseControl_;
    clone->progressHandler_ = progressHandler_;
    clone->taskManager_ = taskManager_;
    clone->imageFileHandlers_ = imageFileHandlers_;
    clone->zlibSupport_ = zlibSupport_;
    clone->as2Support_ = as2Support_;
    clone->as3Support_ = as3Support_;
    clone->video_ = video_;
    clone->audio_ = audio_;
    clone->weakLib_ = weakLib_;
    clone->loader_ = loader_;
    return clone;
}

Log* LoadStates::GetLog() const {
    if (logState_ && logState_->GetLog())
        return logState_->GetLog();
    return GetGlobalLog();
}

void LoadStates::SetRelativePath(const MovieDataDef* movieData) {
    SetRelativePath(movieData ? movieData->GetURL() : String());
}

void LoadStates::SetRelativePath(const String& url) {
    String path = url;
    // Without the clear, whatever a failed extraction left in the copy would become the relative
    // path.
    if (!ExtractDirectoryPath(&path))
        path.Clear();
    relativePath_ = path;
}

bool LoadStates::SubmitTask(LoaderTask* task) const {
    return taskManager_ && taskManager_->AddTask(task);
}

State* LoadStates::GetKeyImageCreator(uint32_t loadFlags) const {
    // Flag 0x80 wins over an installed creator: 0x81 gives null, while 0x01 goes on to the slot.
    if ((loadFlags & 0x80) || !bindStates_)
        return nullptr;
    return bindStates_->Get(BindStates::kImageCreator);
}

void LoadStates::BuildURL(String* out, const LocationInfo& location) const {
    State* builder = bindStates_ ? bindStates_->Get(BindStates::kURLBuilder) : nullptr;
    // The cast relies on this slot having been filled from state type 13.
    if (builder)
        static_cast<URLBuilder*>(builder)->BuildURL(out, location);
    else
        DefaultBuildURL(out, location);
}

} // namespace RIr
} // namespace Rediduduv
