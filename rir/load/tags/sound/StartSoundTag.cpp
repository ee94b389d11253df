// StartSoundTag: playing the record for the timeline that executes the frame.
#include "rir/load/tags/sound/StartSoundTag.h"

#include "rir/sound/SoundPlayback.h"

namespace Rediduduv {
namespace RIr {

void StartSoundTag::Execute(DisplayObjectBase* target) {
    SoundPlayback::PlayRecord(record, target);
}

} // namespace RIr
} // namespace Rediduduv
