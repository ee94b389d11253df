// StartSoundTag: playing the record for the timeline that executes the frame.
#include "rir/load/tags/StartSoundTag.h"

#include "rir/SoundPlayback.h"

namespace Rediduduv {
namespace RIr {

void StartSoundTag::Execute(DisplayObjectBase* target) {
    SoundPlayback::PlayRecord(record, target);
}

} // namespace RIr
} // namespace Rediduduv
