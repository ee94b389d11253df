// VideoStreamDef: the character definition a DefineVideoStream tag makes. The tag's frames are
// never loaded (video plays from movie files); the definition only sizes a Video object.
#pragma once

#include <cstdint>

#include "rir/load/tags/sprite/CharacterDef.h"

namespace Rediduduv {

namespace RIr {
class LoadProcess;
class SwfStream;
} // namespace RIr

namespace Media {

class VideoStreamDef final : public RIr::CharacterDef {
public:
    int32_t GetCharacterType() const override { return kCharacterVideo; }
    uint32_t GetResourceTypeCode() const override { return RIr::kResourceTypeVideoDef; }

    // The payload after the character id: frame count, width, height, the flags byte (five
    // reserved bits, two of deblocking, one of smoothing) and the codec id.
    void read(RIr::SwfStream* stream);

    int32_t frameCount = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint8_t deblocking = 0;
    uint8_t smoothing = 0;
    uint8_t codecId = 2;
};

// The DefineVideoStream loader: reads the definition and adds it as the character's resource
// unless the load has been cancelled.
void LoadVideoStreamTag(RIr::LoadProcess* process);

} // namespace Media
} // namespace Rediduduv
