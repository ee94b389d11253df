// PCMSource: the producer side of a streaming sound sample. The renderer pulls interleaved PCM
// (16-bit integer or 32-bit float, as agreed when the sample was made) from it a little ahead of
// playback. Read on the thread that refills the renderer's streams.
#pragma once

#include <cstdint>

#include "kernel/ref/RefCount.h"
#include "kernel/log/Stat.h"

namespace Rediduduv {
namespace RIr {

class PCMSource : public RefCountBase<PCMSource, kStatSound> {
public:
    ~PCMSource() override = default;
    // Writes up to byteCount bytes; answers the bytes written (0: nothing available now).
    virtual uint32_t Read(uint8_t* buffer, uint32_t byteCount) = 0;
    // Moves the source to seconds from its start; a source that cannot seek answers false.
    virtual bool Seek(float seconds) {
        (void)seconds;
        return false;
    }
};

} // namespace RIr
} // namespace Rediduduv
