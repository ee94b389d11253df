// SoundTagReader: the readers of the sound tags (DefineSound, StartSound, DefineButtonSound,
// SoundStreamHead, SoundStreamBlock and the extended format's external sounds), owned by the audio
// state; the tag-loader stubs and the button reader reach them only through that state.
#pragma once

#include <cstdint>

#include "kernel/ref/RefCount.h"
#include "kernel/log/Stat.h"

namespace Rediduduv {
namespace RIr {

class ButtonSoundDef;
class LoadProcess;
class ResourceDataCreator;
class SoundStreamTimeline;
struct TagInfo;

// Loading thread; keeps no state between tags. The capabilities come from the renderer of the
// load's audio state.
class SoundTagReader : public RefCountBaseNTS<SoundTagReader, kStatMemoryGeneral> {
public:
    SoundTagReader() = default;
    ~SoundTagReader() override = default;

    // The four entries of a DefineButtonSound body (after the button id): a new definition in
    // the movie data's heap, or null when memory runs out.
    virtual ButtonSoundDef* ReadButtonSoundDef(LoadProcess* process, const TagInfo* info);
    // DefineSound (14): the sound data and its resource, made when the movie is bound.
    virtual void ReadDefineSound(LoadProcess* process, const TagInfo* info);
    // StartSound (15): a StartSoundTag in the frame being loaded.
    virtual void ReadStartSound(LoadProcess* process, const TagInfo* info);
    // DefineButtonSound (17): finds the button by id and lets it read the rest of the tag. A
    // button not (yet) defined is reported; an id of another kind is ignored.
    virtual void ReadButtonSound(LoadProcess* process, const TagInfo* info);
    // DefineExternalSound (1006): the file description and its resource.
    virtual void ReadDefineExternalSound(LoadProcess* process, const TagInfo* info);
    // DefineExternalStreamSound (1007): a streaming file sound on the current timeline.
    virtual void ReadDefineExternalStreamSound(LoadProcess* process, const TagInfo* info);
    // SoundStreamHead (18) and SoundStreamHead2 (45).
    virtual void ReadSoundStreamHead(LoadProcess* process, const TagInfo* info);
    // SoundStreamBlock (19): one block appended to the current timeline's stream.
    virtual void ReadSoundStreamBlock(LoadProcess* process, const TagInfo* info);

    // The creators of the resources the readers describe (static objects).
    static const ResourceDataCreator* GetEmbeddedSoundCreator();
    static const ResourceDataCreator* GetExternalSoundCreator();

private:
    // The renderer's capability word; hasRenderer tells whether there is a renderer.
    static uint32_t GetCaps(LoadProcess* process, bool* hasRenderer);
    // The timeline whose frame is loading, as a stream holder; null (logged) when it cannot hold
    // one.
    static SoundStreamTimeline* GetStreamTimeline(LoadProcess* process, const char* tagName);
};

} // namespace RIr
} // namespace Rediduduv
