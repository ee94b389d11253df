// Carries the release of a player display object past a running script collection: a script
// object that dies inside a collection must not run the player object's destructor (which reaches
// back into script objects) in the middle of it. Game thread only.
#pragma once

#include "as3/vm/gc/GCCollector.h"
#include "kernel/ref/Ptr.h"
#include "rir/display/DisplayObjectBase.h"

namespace Rediduduv {
namespace AS3 {

class DisplayObjectReleaseHolder final : public GCDeferredRelease {
public:
    RD_HEAP_NEW_DELETE(kVMStatVM)

    void Hold(RIr::DisplayObjectBase* object) { held_ = object; }
    RIr::DisplayObjectBase* GetHeld() const { return held_.Get(); }

    // Drops the reference in slot: at once outside a collection, else after it ends. A holder
    // that cannot be made leaves the release immediate rather than lost.
    static void ReleaseLater(GCCollector& collector, Ptr<RIr::DisplayObjectBase>& slot);

private:
    Ptr<RIr::DisplayObjectBase> held_;
};

} // namespace AS3
} // namespace Rediduduv
