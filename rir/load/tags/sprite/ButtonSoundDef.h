// ButtonSoundDef: the four sounds of a DefineButtonSound tag, in file order (over-up to idle,
// idle to over-up, over-up to over-down, over-down to over-up), kept by the button definition.
#pragma once

#include <cstdint>

#include "kernel/heap/Memory.h"
#include "kernel/log/Stat.h"
#include "rir/load/tags/sound/SoundTagRecord.h"

namespace Rediduduv {
namespace RIr {

class DisplayObjectBase;

// Filled on the loading thread; read-only afterwards, played on the game thread.
class ButtonSoundDef {
public:
    RD_HEAP_NEW_DELETE(kStatMovieDefCharDefs)

    static constexpr int32_t kRecordCount = 4;

    ButtonSoundDef() = default;
    virtual ~ButtonSoundDef() = default;
    ButtonSoundDef(const ButtonSoundDef&) = delete;
    ButtonSoundDef& operator=(const ButtonSoundDef&) = delete;

    // Plays record index for the button (nothing for a negative index or one past the four).
    void Play(DisplayObjectBase* button, int32_t index) const;

    SoundTagRecord records[kRecordCount];
};

} // namespace RIr
} // namespace Rediduduv
