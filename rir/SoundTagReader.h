// SoundTagReader: the readers of the sound tags, owned by the audio state; the tag-loader stubs
// and the button reader reach them only through that state.
#pragma once

#include <cstdint>

#include "kernel/RefCount.h"
#include "kernel/Stat.h"

namespace Rediduduv {
namespace RIr {

class ButtonSoundDef;
class LoadProcess;
struct TagInfo;

// Loading thread; keeps no state between tags.
class SoundTagReader : public RefCountBaseNTS<SoundTagReader, kStatMemoryGeneral> {
public:
    SoundTagReader() = default;
    ~SoundTagReader() override = default;

    // The four entries of a DefineButtonSound body (after the button id): a new definition in
    // the movie data's heap, or null when memory runs out.
    virtual ButtonSoundDef* ReadButtonSoundDef(LoadProcess* process, const TagInfo* info);
    // DefineButtonSound (17): finds the button by id and lets it read the rest of the tag. A
    // button not (yet) defined is reported; an id of another kind is ignored.
    virtual void ReadButtonSound(LoadProcess* process, const TagInfo* info);
};

} // namespace RIr
} // namespace Rediduduv
