// SoundTagRecord: what a StartSound tag or one button sound entry names: the sound's handle, its
// id and the SOUNDINFO play settings (sync, in/out points, loops, envelope).
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"
#include "render/resource/ResourceHandle.h"
#include "rir/load/tags/sprite/CharacterDef.h"

namespace Rediduduv {
namespace RIr {

class SwfStream;

struct SoundEnvelopePoint {
    uint32_t position = 0; // in 44 kHz samples
    uint16_t leftLevel = 0;
    uint16_t rightLevel = 0;
};

struct SoundPlayInfo {
    bool syncNoMultiple = false;
    bool syncStop = false;
    bool hasEnvelope = false;
    bool hasLoops = false;
    bool hasOutPoint = false;
    bool hasInPoint = false;
    uint32_t inPoint = 0;
    uint32_t outPoint = 0;
    uint16_t loopCount = 0;
    Array<SoundEnvelopePoint> envelope;

    // One SOUNDINFO from the stream. The envelope takes only the points the open tag holds.
    void Read(SwfStream* stream);
};

struct SoundTagRecord {
    ResourceHandle handle;
    SoundPlayInfo playInfo;
    int32_t characterId = CharacterDef::kNoCharacterId;
};

} // namespace RIr
} // namespace Rediduduv
