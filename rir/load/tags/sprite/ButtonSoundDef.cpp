// ButtonSoundDef: playing the sound of a button state change.
#include "rir/load/tags/sprite/ButtonSoundDef.h"

#include "rir/sound/SoundPlayback.h"

namespace Rediduduv {
namespace RIr {

void ButtonSoundDef::Play(DisplayObjectBase* button, int32_t index) const {
    if (index < 0 || index >= kRecordCount)
        return;
    SoundPlayback::PlayRecord(records[index], button);
}

} // namespace RIr
} // namespace Rediduduv
