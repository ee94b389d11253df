// Button definition reading: records sorted by depth as they arrive, actions never read (no
// ActionScript 2 here), button sounds through the audio state's sound-tag reader.
#include "rir/load/tags/sprite/ButtonDef.h"

#include "rir/sound/AudioState.h"
#include "rir/state/LogState.h"
#include "rir/load/LoadProcess.h"
#include "rir/load/LoadStates.h"
#include "rir/load/stream/SwfStream.h"
#include "rir/load/tags/sprite/ButtonSoundDef.h"
#include "rir/load/tags/place/FilterList.h"
#include "rir/load/tags/sound/SoundTagRecord.h"

namespace Rediduduv {
namespace RIr {

// Turns button tags into records sorted by depth plus one owned sound definition. Read picks the
// path by tag type: a definition tag loops through ReadRecord and InsertRecord, and a sound tag
// goes to ReadSounds. Both paths consume the process's shared stream, so fields must be read in
// file order. The destructor frees the sound definition that ReadSounds stored.
ButtonDef::~ButtonDef() {
    delete sound_;
}

// Returns false only for the zero flags byte that ends the list, leaving the output untouched.
bool ButtonDef::ReadRecord(ButtonRecord* out, LoadProcess* process, int32_t tagCode) {
    SwfStream* stream = process->GetStream();
    uint8_t flags = stream->ReadU8();
    if (flags == 0)
        return false;
    uint8_t states = 0;
    states |= (flags & 0x08) ? ButtonRecord::kHitTest : 0;
    states |= (flags & 0x04) ? ButtonRecord::kDown : 0;
    states |= (flags & 0x02) ? ButtonRecord::kOver : 0;
    states |= (flags & 0x01) ? ButtonRecord::kUp : 0;
    out->states = states;
    out->characterId = stream->ReadU16();
    out->depth = stream->ReadU16();
    stream->ReadMatrix(&out->matrix);
    if (tagCode == kDefineButton2)
        stream->ReadCxformRgba(&out->cxform);
    if (flags & 0x10) {
        // The set is attached only when the whole list was read; otherwise the record keeps the
        // filters it had.
        Ptr<Render::FilterSet> set = AdoptRef(new (process->GetContent()->GetHeap()) Render::FilterSet);
        if (ReadFilterList(stream, set.Get()) && set)
            out->filters = set;
    }
    if (flags & 0x20) {
        uint8_t b = stream->ReadU8();
        // Values outside 1 to 14 fall back to 1, so 0 in the record means that no blend mode was
        // present.
        out->blendMode = (b >= 1 && b <= 14) ? b : 1;
    } else {
        out->blendMode = 0;
    }
    LoadProcess::LogParse("   CharId = %d, Depth = %d\n", int(out->characterId), int(out->depth));
    return true;
}

bool ButtonDef::InsertRecord(const ButtonRecord& record) {
    // Binary search for the first record deeper than the new one.
    size_t lo = 0, hi = records_.GetSize();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        // Equal depths go right, so a new record lands after those already there: adding depth 3
        // to 1, 3, 3, 5 inserts at index 3.
        if (records_[mid].depth <= record.depth)
            lo = mid + 1;
        else
            hi = mid;
    }
    return records_.InsertAt(lo, record);
}

// The attribute bit only selects the message; no action bytes are read in either case.
void ButtonDef::LogActionsSkipped(LoadProcess* process) {
    if (process->GetFileAttributes() & 0x8)
        process->LogError("RIr_ButtonLoader - AS3 Button shouldn't have AS2 actions. Skipped.");
    else
        process->LogError("RIr_ButtonLoader - AS2 support is not installed. Actions are skipped.");
}

void ButtonDef::Read(LoadProcess* process, const TagInfo& info) {
    SwfStream* stream = process->GetStream();
    switch (info.TagType) {
    case kDefineButton:
    case kDefineButton2: {
        uint16_t actionOffset = 0;
        if (info.TagType == kDefineButton2) {
            trackAsMenu_ = stream->ReadU8() != 0;
            // Only tested against zero later, but it must be read here to reach the first record.
            actionOffset = stream->ReadU16();
        }
        // The list ends at its zero byte or with the tag: a list without its terminator must not
        // run on through the following tags.
        int32_t end = stream->GetOpenTagCount() > 0 ? stream->GetTagEndPosition() : INT32_MAX;
        while (stream->GetPosition() < end) {
            ButtonRecord record;
            if (!ReadRecord(&record, process, info.TagType))
                break;
            // A record ending exactly at the tag's end is kept; one that passes it is dropped,
            // while earlier records stay.
            if (stream->GetPosition() > end) {
                process->LogError("RIr_ButtonLoader - button record runs past the end of its tag");
                break;
            }
            if (!InsertRecord(record)) {
                process->LogError("RIr_ButtonLoader - out of memory for button records");
                break;
            }
        }
        // DefineButton carries no action offset, so the message is logged for it every time.
        if (info.TagType == kDefineButton || actionOffset != 0)
            LogActionsSkipped(process);
        break;
    }
    case kDefineButtonSound:
        ReadSounds(process, info);
        break;
    default:
        break;
    }
}

void ButtonDef::ReadSounds(LoadProcess* process, const TagInfo& info) {
    LoadStates* states = process->GetLoadStates();
    AudioState* audio = AudioState::FromState(states ? states->GetAudioState() : nullptr);
    SoundTagReader* reader = audio ? audio->GetSoundTagReader() : nullptr;
    if (reader) {
        ButtonSoundDef* sound = reader->ReadButtonSoundDef(process, &info);
        // A null result leaves the earlier definition in place; a new one replaces and frees it.
        if (sound) {
            delete sound_;
            sound_ = sound;
        }
        return;
    }
    SwfStream* stream = process->GetStream();
    for (int i = 0; i < ButtonSoundDef::kRecordCount; ++i) {
        // An entry with id 0 has no SOUNDINFO after it, so just its two bytes are consumed.
        if (stream->ReadU16() == 0)
            continue;
        // SOUNDINFO varies in length, so it must be parsed to be skipped: flags 0x05 mean 1 + 4 +
        // 2 = 7 bytes.
        SoundPlayInfo skipped;
        skipped.Read(stream);
    }
    if (LogState* log = process->GetLogState())
        log->LogMessage(0x24000u, "ButtonDef::Read - Audio library is not set. Skipping sound definitions.");
}

} // namespace RIr
} // namespace Rediduduv
