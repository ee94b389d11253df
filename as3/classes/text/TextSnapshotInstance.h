// flash.text.TextSnapshot: script access to the static text of a container (search, sub-strings,
// selections, run information, hit tests) over the player's snapshot data. Game thread only.
#pragma once

#include "as3/vm/object/AS3Object.h"
#include "as3/vm/object/NativeDesc.h"
#include "rir/text/StaticTextCharacter.h" // the snapshot holds its texts counted
#include "rir/text/StaticTextSnapshotData.h"

namespace Rediduduv {
namespace RIr {
class DisplayObjContainer;
}
namespace AS3 {

class VM;

class TextSnapshotInstance final : public Instance {
public:
    explicit TextSnapshotInstance(InstanceTraits* traits) : Instance(traits) {}

    RIr::StaticTextSnapshotData& GetData() { return data_; }

    static TextSnapshotInstance* FromValue(const AS3Value& value);
    // A new snapshot of the static texts among container's children into out; null (no
    // exception pending) when none could be made.
    static TextSnapshotInstance* Create(VM& vm, const RIr::DisplayObjContainer* container, AS3Value& out);

private:
    RIr::StaticTextSnapshotData data_;
};

extern const NativeClassDesc kTextSnapshotClassDesc;

} // namespace AS3
} // namespace Rediduduv
