// Display-list, DefineSprite and button tag loaders. Placement bodies are copied once into records in
// tag memory and decoded when their frame plays; movies without ActionScript 3 have no support
// for clip actions or remove records here, so those tags are skipped with a message.
#include "rir/load/tags/DisplayListTagLoaders.h"

#include <cstring>

#include "kernel/heap/Heap.h"
#include "rir/load/LoadProcess.h"
#include "rir/load/data/MovieLoadData.h"
#include "rir/load/stream/SwfStream.h"
#include "rir/load/tags/sprite/ButtonDef.h"
#include "rir/load/tags/place/PlaceObject.h"
#include "rir/load/tags/place/PlaceObject2.h"
#include "rir/load/tags/place/PlaceObject3.h"
#include "rir/load/tags/place/RemoveRecord.h"
#include "rir/load/tags/sprite/SpriteDef.h"
#include "rir/load/tags/TagLoaderTable.h"

namespace Rediduduv {
namespace RIr {

namespace {

// Turns placement, removal, sprite and button tags into objects the movie can play later. A
// placement or removal loader creates a record, fills it from the tag and queues it with
// AddFrameTag; if filling fails, the record is destroyed and not queued. The placement loaders
// share the helpers below for the length check and the body copy. Sprites and buttons become
// reference-counted definitions in the movie heap, read in full before they are registered under
// the id that opens their tag. InstallDisplayListTagLoaders enters the loaders in the table by tag
// code.
constexpr uint32_t kDisplayListAS3Flag = 0x08;

bool DisplayListIsAS3(LoadProcess* process) {
    return (process->GetFileAttributes() & kDisplayListAS3Flag) != 0;
}

// Bytes left in the open tag, or -1 (logged) when fewer than minimum.
int64_t DisplayListBodyLength(LoadProcess* process, const char* loaderName, const TagInfo* info,
                              uint32_t minimum) {
    const int64_t n = process->GetStream()->GetTagBytesLeft();
    // The upper limit keeps later 32-bit sums from wrapping: a caller may add kPlaceClipActionSlot
    // to the length, and 16 bytes of room remain for that. The comparison is made in 64 bits, so a
    // negative count fails it too.
    if (n < int64_t(minimum) || n > int64_t(UINT32_MAX) - 16) {
        process->LogError("%s - tag at offset %d holds %d bytes, at least %u needed; tag is skipped",
                          loaderName, info->TagOffset, int(n), minimum);
        return -1;
    }
    return n;
}

// Reads n body bytes into body; false (logged) when the file ends first.
bool DisplayListReadBody(LoadProcess* process, const char* loaderName, const TagInfo* info, uint8_t* body,
                         uint32_t n) {
    // An empty body succeeds without touching the stream. A short read can leave body partly
    // filled, so on false the caller has to drop the record.
    if (n == 0 || process->GetStream()->ReadBytes(body, int32_t(n)) == int32_t(n))
        return true;
    process->LogError("%s - tag at offset %d is cut short by the end of the file; tag is skipped", loaderName,
                      info->TagOffset);
    return false;
}

// Reads the body of a PlaceObject2/3 tag of tagBytes bytes into body: unchanged without clip
// actions, else the flags byte, the eight-byte slot, then the rest.
bool DisplayListReadPlaceBody(LoadProcess* process, const char* loaderName, const TagInfo* info,
                              uint8_t* body, uint32_t tagBytes, bool clipActions) {
    if (!clipActions)
        return DisplayListReadBody(process, loaderName, info, body, tagBytes);
    // Reading at the slot offset puts all but the first byte where it finally belongs, so nothing
    // has to be moved up afterwards. With the eight-byte slot, a 20-byte tag lands in bytes 8 to
    // 27 of a 28-byte record.
    if (!DisplayListReadBody(process, loaderName, info, body + kPlaceClipActionSlot, tagBytes))
        return false;
    // The flags byte goes to the front before the memset, which clears bytes 1 to 8 and so
    // overwrites the original at 8. In the 20-byte example the other 19 bytes stay at 9 to 27.
    body[0] = body[kPlaceClipActionSlot];
    memset(body + 1, 0, kPlaceClipActionSlot);
    return true;
}

} // namespace

// This form has no clip-action case: the record is as long as the tag and the body is copied
// unchanged.
void PlaceObjectLoader(LoadProcess* process, const TagInfo* info) {
    static const char kName[] = "RIr_PlaceObjectLoader";
    LoadProcess::LogParse("  PlaceObject\n");
    const int64_t n = DisplayListBodyLength(process, kName, info, PlaceObject::kMinBodyLength);
    if (n < 0)
        return;
    PlaceObject* record = PlaceObject::Create(process, uint32_t(n));
    if (!record)
        return;
    if (!DisplayListReadBody(process, kName, info, record->GetBody(), uint32_t(n))) {
        // Only the destructor is run. The record lives in tag memory, so it is not deleted here.
        record->~PlaceObject();
        return;
    }
    // Works on the finished body, so it has to follow the read, and it is done before the record
    // is queued for its frame.
    record->MeasureColourTransform();
    process->AddFrameTag(record);
}

void PlaceObject2Loader(LoadProcess* process, const TagInfo* info) {
    static const char kName[] = "RIr_PlaceObject2Loader";
    LoadProcess::LogParse("  PlaceObject2Tag\n");
    const int64_t n = DisplayListBodyLength(process, kName, info, PlaceObject2::kMinBodyLength);
    if (n < 0)
        return;
    // The record's size depends on this bit, so it must be known before Create. Peeking leaves the
    // flags byte in the stream, because the body copy below reads the tag from its first byte.
    const bool clipActions = process->GetStream()->PeekTopBit();
    if (clipActions && !DisplayListIsAS3(process)) {
        process->LogError("RIr_PlaceObject2Loader - AS2 support is not installed. Tag is skipped.");
        return;
    }
    // Adds room for the slot that DisplayListReadPlaceBody opens behind the flags byte.
    const uint32_t stored = uint32_t(n) + (clipActions ? kPlaceClipActionSlot : 0);
    PlaceObject2* record = PlaceObject2::Create(process, stored, process->GetContent()->GetVersion());
    if (!record)
        return;
    if (!DisplayListReadPlaceBody(process, kName, info, record->GetBody(), uint32_t(n), clipActions)) {
        record->~PlaceObject2();
        return;
    }
    process->AddFrameTag(record);
}

// Takes the same path as PlaceObject2Loader, except that its record is not given the movie's
// version.
void PlaceObject3Loader(LoadProcess* process, const TagInfo* info) {
    static const char kName[] = "RIr_PlaceObject3Loader";
    LoadProcess::LogParse("  PlaceObject3Tag\n");
    const int64_t n = DisplayListBodyLength(process, kName, info, PlaceObject3::kMinBodyLength);
    if (n < 0)
        return;
    const bool clipActions = process->GetStream()->PeekTopBit();
    // Tested before Create, so a skipped tag takes up no record.
    if (clipActions && !DisplayListIsAS3(process)) {
        process->LogError("RIr_PlaceObject3Loader - AS2 support is not installed. Tag is skipped.");
        return;
    }
    const uint32_t stored = uint32_t(n) + (clipActions ? kPlaceClipActionSlot : 0);
    PlaceObject3* record = PlaceObject3::Create(process, stored);
    if (!record)
        return;
    if (!DisplayListReadPlaceBody(process, kName, info, record->GetBody(), uint32_t(n), clipActions)) {
        record->~PlaceObject3();
        return;
    }
    process->AddFrameTag(record);
}

// The record reads its own fields, so this loader makes no length check. When Read fails, the
// record is destroyed and the frame does not get it.
void RemoveObjectLoader(LoadProcess* process, const TagInfo* info) {
    (void)info;
    if (!DisplayListIsAS3(process)) {
        process->LogError("RIr_RemoveObjectLoader - AS2 support is not installed. Tag is skipped.");
        return;
    }
    RemoveObject* record = RemoveObject::Create(process);
    if (!record)
        return;
    if (!record->Read(process)) {
        record->~RemoveObject();
        return;
    }
    LoadProcess::LogParse("  RemoveObject(%d, %d)\n", record->GetCharacterId(), record->GetDepth());
    process->AddFrameTag(record);
}

// Works like RemoveObjectLoader with the other record type, which is logged by depth alone.
void RemoveObject2Loader(LoadProcess* process, const TagInfo* info) {
    (void)info;
    if (!DisplayListIsAS3(process)) {
        process->LogError("RIr_RemoveObject2Loader - AS2 support is not installed. Tag is skipped.");
        return;
    }
    RemoveObject2* record = RemoveObject2::Create(process);
    if (!record)
        return;
    if (!record->Read(process)) {
        record->~RemoveObject2();
        return;
    }
    LoadProcess::LogParse("  RemoveObject2(%d)\n", record->GetDepth());
    process->AddFrameTag(record);
}

void DefineSpriteLoader(LoadProcess* process, const TagInfo* info) {
    SwfStream* stream = process->GetStream();
    // The id takes two bytes, so a shorter tag is refused before ReadU16 could run past its end.
    if (stream->GetTagBytesLeft() < 2) {
        process->LogError("RIr_DefineSpriteLoader - tag at offset %d has no sprite id; tag is skipped",
                          info->TagOffset);
        return;
    }
    const uint16_t id = stream->ReadU16();
    LoadProcess::LogParse("  sprite\n  char id = %d\n", id);
    MovieLoadData* content = process->GetContent();
    // AdoptRef takes over the reference the new object starts with, so this function gives up its
    // hold on the definition at every return.
    Ptr<SpriteDef> def = AdoptRef(new (content->GetHeap()) SpriteDef(content));
    if (!def) {
        process->LogError("RIr_DefineSpriteLoader - out of memory for sprite id = %d; tag is skipped", id);
        return;
    }
    // The frames are read before the definition is registered, so a lookup by this id during the
    // nested read does not yet find this sprite.
    def->ReadFrames(process, id);
    def->SetId(id);
    content->AddResource(id, def.Get());
}

void ButtonCharacterLoader(LoadProcess* process, const TagInfo* info) {
    SwfStream* stream = process->GetStream();
    if (stream->GetTagBytesLeft() < 2) {
        process->LogError("RIr_ButtonLoader - tag at offset %d has no button id; tag is skipped",
                          info->TagOffset);
        return;
    }
    const uint16_t id = stream->ReadU16();
    LoadProcess::LogParse("  button RIrCharacter loader: CharId = %d\n", int(id));
    MovieLoadData* content = process->GetContent();
    Ptr<ButtonDef> def = AdoptRef(new (content->GetHeap()) ButtonDef);
    if (!def) {
        process->LogError("RIr_ButtonLoader - out of memory for button id = %d; tag is skipped", int(id));
        return;
    }
    // One loader serves both button codes, so Read is handed the TagInfo, which carries the tag
    // type.
    def->Read(process, *info);
    def->SetId(id);
    // A button inside a sprite body is still read in full, but it is not registered under its id.
    if (!process->IsLoadingSprite())
        content->AddResource(id, def.Get());
}

void InstallDisplayListTagLoaders() {
    TagLoaderTable::Install(4, PlaceObjectLoader);
    TagLoaderTable::Install(26, PlaceObject2Loader);
    TagLoaderTable::Install(70, PlaceObject3Loader);
    TagLoaderTable::Install(5, RemoveObjectLoader);
    TagLoaderTable::Install(28, RemoveObject2Loader);
    TagLoaderTable::Install(39, DefineSpriteLoader);
    TagLoaderTable::Install(ButtonDef::kDefineButton, ButtonCharacterLoader);
    TagLoaderTable::Install(ButtonDef::kDefineButton2, ButtonCharacterLoader);
}

} // namespace RIr
} // namespace Rediduduv
