// PrebuiltPlaceRecord: executing a ready placement on the container that plays the frame.
#include "rir/PrebuiltPlaceRecord.h"

#include "rir/ASStringPool.h"
#include "rir/DisplayObjContainer.h"

namespace Rediduduv {
namespace RIr {

void PrebuiltPlaceRecord::Execute(DisplayObjectBase* target) {
    if (!target || !target->IsContainer())
        return;
    ASStringPool* pool = target->GetStringPool();
    if (!pool)
        return;
    static_cast<DisplayObjContainer*>(target)->AddDisplayObject(info_, pool->GetEmptyString());
}

} // namespace RIr
} // namespace Rediduduv
