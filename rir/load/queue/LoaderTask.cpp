// LoaderTask: keeps its load states for as long as it exists and sits in its loader's task list
// meanwhile, so that a loader going away can abandon it.
#include "rir/load/queue/LoaderTask.h"

#include "rir/load/LoadStates.h"
#include "rir/load/LoaderImpl.h"

namespace Rediduduv {
namespace RIr {

LoaderTask::LoaderTask(int32_t taskType, LoadStates* loadStates, bool registerWithLoader)
    : taskType_(taskType), loadStates_(loadStates) {
    // The states keep the loader alive, so it is still there when this task unregisters.
    LoaderImpl* loader = loadStates_ ? loadStates_->GetLoaderImpl() : nullptr;
    if (registerWithLoader && loader) {
        loader->RegisterTask(this);
        registered_ = true;
    }
}

LoaderTask::~LoaderTask() {
    if (registered_)
        loadStates_->GetLoaderImpl()->UnregisterTask(this);
    loadStates_.Clear();
}

} // namespace RIr
} // namespace Rediduduv
