// SOUNDINFO reading; the envelope count is bounded by the bytes the tag holds.
#include "rir/load/tags/sound/SoundTagRecord.h"

#include "rir/load/LoadProcess.h"
#include "rir/load/stream/SwfStream.h"

namespace Rediduduv {
namespace RIr {

// Unpacks one SOUNDINFO: a flag byte, then only the fields whose flags are set, in a fixed order,
// so the reads must not be rearranged. The numeric fields are zeroed first, so a reused object
// keeps no old values for absent ones.
void SoundPlayInfo::Read(SwfStream* stream) {
    inPoint = 0;
    outPoint = 0;
    loopCount = 0;
    uint8_t flags = stream->ReadU8();
    syncStop = (flags & 0x20) != 0;
    syncNoMultiple = (flags & 0x10) != 0;
    hasEnvelope = (flags & 0x08) != 0;
    hasLoops = (flags & 0x04) != 0;
    hasOutPoint = (flags & 0x02) != 0;
    hasInPoint = (flags & 0x01) != 0;
    if (hasInPoint)
        inPoint = stream->ReadU32();
    if (hasOutPoint)
        outPoint = stream->ReadU32();
    if (hasLoops)
        loopCount = stream->ReadU16();
    if (!hasEnvelope) {
        if (envelope.GetCapacity() > 1)
            envelope.SetCapacity(0);
        else
            envelope.Resize(0);
        return;
    }
    uint32_t count = stream->ReadU8();
    int64_t left = stream->GetOpenTagCount() > 0 ? stream->GetTagBytesLeft() : int64_t(count) * 8;
    // A point takes 8 bytes: with 20 bytes left and a count of 5, only 2 are read, and nothing
    // left gives 0. With no tag open, the count stands.
    uint32_t present = left <= 0 ? 0 : uint32_t(left / 8 < count ? left / 8 : count);
    if (!envelope.Resize(present))
        present = 0;
    for (uint32_t i = 0; i < present; ++i) {
        envelope[i].position = stream->ReadU32();
        envelope[i].leftLevel = stream->ReadU16();
        envelope[i].rightLevel = stream->ReadU16();
    }
    LoadProcess::LogParse("  envelope size = %d\n", int(present));
}

} // namespace RIr
} // namespace Rediduduv
