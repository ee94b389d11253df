// Text character tag loaders: each reads its definition in the movie data's heap and registers it
// under its id at the top level only; CSMTextSettings only marks a definition read before it.
#include "rir/load/tags/text/TextTagReaders.h"

#include "rir/load/LoadProcess.h"
#include "rir/load/data/MovieDataDef.h"
#include "rir/load/data/MovieLoadData.h"
#include "rir/load/stream/SwfStream.h"
#include "rir/load/tags/TagLoaderTable.h"
#include "rir/load/tags/text/EditTextDef.h"
#include "rir/load/tags/text/StaticTextDef.h"

namespace Rediduduv {
namespace RIr {

namespace {

// Connects four tag codes to reader functions and turns the tag bytes into text definitions.
// InstallTextTagLoaders puts the readers into the tag table; each one then takes the character id
// from the process's stream before anything else. The two definition readers build an object on
// the movie data's heap, let it parse the rest of the tag itself and register it by id. The
// settings reader works the other way round: it looks up a registered definition by id and marks
// it, so the definition's tag has to come first.
constexpr int32_t kTagDefineText = 11;
constexpr int32_t kTagDefineText2 = 33;
constexpr int32_t kTagDefineEditText = 37;
constexpr int32_t kTagCSMTextSettings = 74;

// The tag stores three bits, so values 3 to 7 are possible and come out as "Unknown".
const char* GridFitName(uint32_t gridFit) {
    switch (gridFit) {
    case 0:
        return "None";
    case 1:
        return "Pixel";
    case 2:
        return "LCD";
    default:
        return "Unknown";
    }
}

} // namespace

void EditTextCharLoader(LoadProcess* process, const TagInfo* info) {
    (void)info;
    const uint16_t id = process->GetStream()->ReadU16();
    LoadProcess::LogParse("EditTextChar, id = %d\n", int(id));
    MovieLoadData* content = process->GetContent();
    // The Ptr adopts the new object's first reference, so no return path needs an explicit delete.
    Ptr<EditTextDef> def = AdoptRef(new (content->GetHeap()) EditTextDef);
    if (!def) {
        process->LogError("EditTextChar - out of memory; id = %d is skipped", int(id));
        return;
    }
    def->SetId(id);
    def->Read(process);
    if (!process->IsLoadingSprite())
        content->AddResource(id, def.Get());
}

void TextCharacterLoader(LoadProcess* process, const TagInfo* info) {
    const uint16_t id = process->GetStream()->ReadU16();
    LoadProcess::LogParse("TextCharacter, id = %d\n", int(id));
    MovieLoadData* content = process->GetContent();
    Ptr<StaticTextDef> def = AdoptRef(new (content->GetHeap()) StaticTextDef);
    if (!def) {
        process->LogError("TextCharacter - out of memory; id = %d is skipped", int(id));
        return;
    }
    def->SetId(id);
    // One loader serves tags 11 and 33, so the tag type is passed on for the reader to tell them
    // apart. On false the definition is dropped unregistered.
    if (!def->ReadGlyphRecords(process, info->TagType))
        return;
    if (!process->IsLoadingSprite())
        content->AddResource(id, def.Get());
}

void CSMTextSettingsLoader(LoadProcess* process, const TagInfo* info) {
    (void)info;
    SwfStream* s = process->GetStream();
    const uint16_t id = s->ReadU16();
    // The two fields take five bits of one byte, and Align skips the other three so that the
    // floats start on a byte boundary. A byte of 0x48 (01 001 000) gives flagType 1 and gridFit 1,
    // logged as "Internal" and "Pixel".
    const uint32_t flagType = s->ReadUBits(2);
    const uint32_t gridFit = s->ReadUBits(3);
    s->Align();
    // Both floats are only logged; the definition gets a mark, not the values.
    const float thickness = s->ReadFloat();
    const float sharpness = s->ReadFloat();
    LoadProcess::LogParse("CSMTextSettings, id = %d\n", int(id));
    LoadProcess::LogParse("  FlagType = %s, GridFit = %s\n", flagType == 0 ? "System" : "Internal",
                          GridFitName(gridFit));
    LoadProcess::LogParse("  Thinkness = %f, Sharpnesss = %f\n", double(thickness), double(sharpness));
    ResourceHandle handle;
    if (!process->GetContent()->GetResourceHandle(id, &handle))
        return;
    Resource* resource = handle.GetResourcePtr();
    if (!resource)
        return;
    // The id may belong to another kind of resource, and static_cast checks nothing, so the kind
    // must be matched first. Other kinds are left untouched.
    switch (resource->GetResourceTypeCode() & kResourceTypeKindMask) {
    case kResourceTypeEditTextDef:
        static_cast<EditTextDef*>(resource)->SetCsmSettings();
        break;
    case kResourceTypeStaticTextDef:
        // SetSettings ORs the bit in, so a kImportsChecked bit already set survives.
        static_cast<StaticTextDef*>(resource)->SetSettings(StaticTextDef::kCsmSettings);
        break;
    default:
        break;
    }
}

void InstallTextTagLoaders() {
    TagLoaderTable::Install(kTagDefineEditText, EditTextCharLoader);
    TagLoaderTable::Install(kTagDefineText, TextCharacterLoader);
    TagLoaderTable::Install(kTagDefineText2, TextCharacterLoader);
    TagLoaderTable::Install(kTagCSMTextSettings, CSMTextSettingsLoader);
    MovieDataDef::SetEmptyDefCreator(MovieDataDef::kEmptyEditTextId, [](Heap* heap) -> CharacterDef* {
        return EditTextDef::CreateDefault(heap);
    });
}

} // namespace RIr
} // namespace Rediduduv
