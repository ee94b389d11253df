// LoaderTask: keeps its load states for as long as it exists.
#include "rir/LoaderTask.h"

#include "rir/LoadStates.h"

namespace Rediduduv {
namespace RIr {

LoaderTask::LoaderTask(int32_t taskType, LoadStates* loadStates)
    : taskType_(taskType), loadStates_(loadStates) {}

LoaderTask::~LoaderTask() = default;

} // namespace RIr
} // namespace Rediduduv
