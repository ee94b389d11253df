// ResourceSyncObject: the finished mark and its wait.
#include "render/resource/ResourceSyncObject.h"

namespace Rediduduv {
namespace RIr {

void ResourceSyncObject::SetFinished() {
    MutexLocker locker(&mutex_);
    finished_ = true;
    condition_.NotifyAll();
}

bool ResourceSyncObject::IsFinished() {
    MutexLocker locker(&mutex_);
    return finished_;
}

void ResourceSyncObject::WaitFinished() {
    MutexLocker locker(&mutex_);
    while (!finished_)
        Wait();
}

} // namespace RIr
} // namespace Rediduduv
