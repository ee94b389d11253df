// StartSoundTag: the frame record of a StartSound tag: the sound to play and its SOUNDINFO
// settings, played each time its frame is executed.
#pragma once

#include "rir/load/tags/place/FrameTag.h"
#include "rir/load/tags/sound/SoundTagRecord.h"

namespace Rediduduv {
namespace RIr {

// Made once by the loading thread in tag memory; executed on the game thread.
class StartSoundTag final : public FrameTag {
public:
    StartSoundTag() = default;

    void Execute(DisplayObjectBase* target) override;

    SoundTagRecord record;
};

} // namespace RIr
} // namespace Rediduduv
