// The sound-tag reader: button sound entries (the other sound tags are read by the audio
// support's own operations).
#include "rir/SoundTagReader.h"

#include "rir/ButtonDef.h"
#include "rir/ButtonSoundDef.h"
#include "rir/LoadProcess.h"
#include "rir/MovieLoadData.h"
#include "rir/SwfStream.h"

namespace Rediduduv {
namespace RIr {

// Reads button sound data in stream order, where each read must consume exactly its part or the
// following ones go astray. ReadButtonSound takes the button id, resolves it to a resource and
// hands the rest of the tag to that button. ReadButtonSoundDef reads a fixed run of entries, each
// a sound id followed, unless the id is 0, by its play info.
ButtonSoundDef* SoundTagReader::ReadButtonSoundDef(LoadProcess* process, const TagInfo* info) {
    (void)info;
    LoadProcess::LogParse("button sound options:\n");
    ButtonSoundDef* def = new (process->GetContent()->GetHeap()) ButtonSoundDef;
    SwfStream* stream = process->GetStream();
    SoundTagRecord scratch;
    for (int i = 0; i < ButtonSoundDef::kRecordCount; ++i) {
        // Without memory for the definition the entries are still read, into scratch, so the
        // stream ends up at the same place.
        SoundTagRecord& record = def ? def->records[i] : scratch;
        uint16_t id = stream->ReadU16();
        record.characterId = id;
        if (id == 0)
            continue;
        // An unresolved sound is only logged; its play info still follows in the stream and has to
        // be read.
        if (!process->GetContent()->GetResourceHandle(id, &record.handle))
            LoadProcess::LogParse("sound tag not found, SoundId=%d, button state #=%i", int(id), i);
        LoadProcess::LogParse("\n  SoundId = %d\n", int(id));
        record.playInfo.Read(stream);
    }
    return def;
}

void SoundTagReader::ReadButtonSound(LoadProcess* process, const TagInfo* info) {
    uint16_t buttonId = process->GetStream()->ReadU16();
    ResourceHandle handle;
    Resource* resource = nullptr;
    if (process->GetContent()->GetResourceHandle(buttonId, &handle))
        resource = handle.GetResourcePtr();
    if (!resource) {
        process->LogError("ButtonDef %d referenced in ButtonSound tag not found", int(buttonId));
        return;
    }
    // The kind must be checked before the cast below, since the id may name any resource.
    if ((resource->GetResourceTypeCode() & kResourceTypeKindMask) != kResourceTypeButtonDef || !info)
        return;
    static_cast<ButtonDef*>(resource)->Read(process, *info);
}

} // namespace RIr
} // namespace Rediduduv
