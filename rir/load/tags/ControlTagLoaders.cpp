// The control-tag loaders. Counts read from a tag are checked against the bytes the tag still
// holds before anything is allocated or looped over.
#include "rir/load/tags/ControlTagLoaders.h"

#include "kernel/container/Array.h"
#include "kernel/string/String.h"
#include "render/math/Types2D.h"
#include "rir/load/LoadProcess.h"
#include "rir/load/LoadStates.h"
#include "rir/load/data/LoadingTimeline.h"
#include "rir/load/data/MovieDataDef.h"
#include "rir/load/tags/sprite/CharacterDef.h"
#include "rir/load/tags/place/SetBackgroundColor.h"
#include "rir/script/ScriptSupport.h"

namespace Rediduduv {
namespace RIr {

namespace {

// Of the two import tag types, only this one carries an extra 16-bit field between the url and the
// symbol count.
constexpr int32_t kControlTagImportAssets2 = 71;
// File-attribute bit that makes both action-tag loaders refuse their tag.
constexpr uint32_t kControlTagAS3Attribute = 0x08;
// Bulk tag bodies are read in pieces, so memory follows the bytes really there.
constexpr int32_t kControlTagReadPiece = 0x10000;
// Metadata describes the movie (a few kilobytes of XML); a longer tag is not kept.
constexpr uint32_t kControlTagMaxMetadata = 16u << 20;

// Bytes left in the open tag, never below 0.
int64_t ControlTagBytesLeft(LoadProcess* process) {
    // The clamp matters because callers cast the result to unsigned: a negative remainder would
    // turn into a huge one and let every count pass.
    int64_t left = process->GetStream()->GetTagBytesLeft();
    return left > 0 ? left : 0;
}

// Whether count records of at least minSize bytes each can still be in the tag.
bool ControlTagCountFits(LoadProcess* process, uint64_t count, uint32_t minSize) {
    // Dividing the bytes left avoids a product that could wrap. With 10 bytes left and entries of
    // 3, 10 / 3 = 3, so a count of 3 fits and 4 does not; with nothing left only 0 fits.
    return count <= uint64_t(ControlTagBytesLeft(process)) / minSize;
}

// A tag's declared end may lie far past the bytes really there (the header's file length is
// not trusted either): loops driven by counts also stop once reads return zeros past the data.
void ControlTagStartReading(LoadProcess* process) {
    // Has to run before a loader's first read, so that a flag left set by earlier reads is not
    // charged to this tag.
    process->GetStream()->ClearReadPastEnd();
}
bool ControlTagDataEnded(LoadProcess* process) {
    // Ask after reading an entry and before using it: once the flag is set, that entry may be
    // partly made of zeros that were never in the data.
    return process->GetStream()->HasReadPastEnd();
}

} // namespace

void EmptyTagLoader(LoadProcess* process, const TagInfo* info) {
    (void)process;
    (void)info;
}

// The label goes to the timeline the process is loading at this moment, not directly to the movie
// data.
void FrameLabelLoader(LoadProcess* process, const TagInfo* info) {
    (void)info;
    String label;
    process->GetStream()->ReadString(&label);
    process->GetLoadingTimeline()->AddFrameLabel(label, process->GetLogState());
    LoadProcess::LogParse("  Frame label: \"%s\"\n", label.ToCStr());
}

// Exports are added one by one as they are read, so when the tag or its data ends early the
// entries before that point stay exported.
void ExportLoader(LoadProcess* process, const TagInfo* info) {
    (void)info;
    SwfStream* stream = process->GetStream();
    MovieLoadData* content = process->GetContent();
    ControlTagStartReading(process);
    uint32_t count = stream->ReadU16();
    LoadProcess::LogParse("  export: count = %d\n", int(count));
    for (uint32_t i = 0; i < count; ++i) {
        // An id and at least the name's terminator.
        if (!ControlTagCountFits(process, 1, 3)) {
            process->LogError("ExportAssets declares %u entries but its tag ends after %u", count, i);
            break;
        }
        int32_t id = stream->ReadU16();
        String name;
        stream->ReadString(&name);
        // Without this test a cut-off entry could be exported under id 0 or a shortened name.
        if (ControlTagDataEnded(process)) {
            process->LogError("ExportAssets declares %u entries but its data ends after %u", count, i);
            break;
        }
        LoadProcess::LogParse("  export: id = %d, name = %s\n", id, name.ToCStr());
        ResourceHandle handle;
        // The id must already have a handle in this load. An unknown id costs only its own entry:
        // it is logged and the loop goes on.
        if (content->GetResourceHandle(id, &handle))
            content->AddExport(name, id, handle);
        else
            process->LogError("Don't know how to export Resource '%s'", name.ToCStr());
    }
}

// Builds one import record holding the url and its symbols, gives each imported id a handle, then
// registers the record and queues a tag that refers to it by index. A list that ends early still
// registers the symbols read so far.
void ImportLoader(LoadProcess* process, const TagInfo* info) {
    SwfStream* stream = process->GetStream();
    MovieLoadData* content = process->GetContent();
    ControlTagStartReading(process);
    String url;
    stream->ReadString(&url);
    // These two bytes must be consumed here, or they would be taken for the symbol count.
    if (info->TagType == kControlTagImportAssets2)
        stream->ReadU16(); // reserved
    uint32_t count = stream->ReadU16();
    if (info->TagType == kControlTagImportAssets2)
        LoadProcess::LogParse("  importAssets2: SourceUrl = %s, count = %d\n", url.ToCStr(), int(count));
    else
        LoadProcess::LogParse("  importAssets: SourceUrl = %s, count = %d\n", url.ToCStr(), int(count));

    ImportRecord* record = content->NewTagData<ImportRecord>();
    if (!record) {
        process->LogError("Loader - out of memory for the import of \"%s\"", url.ToCStr());
        return;
    }
    // Ties the import to the number of frames loaded when its tag was met.
    record->frame = content->GetLoadedFrames();
    record->url = url;
    // Caps the reservation by what the tag can hold, at 3 bytes per symbol (id and terminator). A
    // declared count of 65535 with 30 bytes left reserves 10 slots.
    uint64_t fits = uint64_t(ControlTagBytesLeft(process)) / 3;
    record->symbols.Reserve(size_t(count < fits ? count : fits));
    for (uint32_t i = 0; i < count; ++i) {
        if (!ControlTagCountFits(process, 1, 3)) {
            process->LogError("ImportAssets declares %u entries but its tag ends after %u", count, i);
            break;
        }
        ImportSymbol symbol;
        symbol.characterId = stream->ReadU16();
        stream->ReadString(&symbol.name);
        if (ControlTagDataEnded(process)) {
            process->LogError("ImportAssets declares %u entries but its data ends after %u", count, i);
            break;
        }
        LoadProcess::LogParse("  import: id = %d, name = %s\n", symbol.characterId, symbol.name.ToCStr());
        // The id gets its handle while the movie is still loading; the record keeps only the
        // handle's bind index, which links the symbol to that binding slot.
        ResourceHandle handle = content->AddNewResourceHandle(symbol.characterId);
        symbol.bindIndex = int32_t(handle.GetBindIndex());
        record->symbols.PushBack(std::move(symbol));
    }
    // The record goes to AddImport before importIndex is read on the next step, because nothing in
    // this loader sets that index.
    process->AddImport(record);
    process->AddInitActionTag(content->NewTagData<ImportFrameTag>(record->importIndex));
}

// Scenes and labels are gathered in a local array and handed to the movie data only at the end. A
// bad scene therefore drops the whole tag with nothing half added, while bad labels cost only
// labels.
void SceneAndFrameLabelDataLoader(LoadProcess* process, const TagInfo* info) {
    (void)info;
    SwfStream* stream = process->GetStream();
    MovieLoadData* content = process->GetContent();
    // The first accepted tag wins; a later one returns before reading anything.
    if (content->GetSceneCount() != 0)
        return;
    ControlTagStartReading(process);
    uint32_t sceneCount = stream->ReadEncodedU32();
    LoadProcess::LogParse("  Scene and Frame Label Data, numscenes = %d\n", int(sceneCount));
    // The label loop indexes scenes[0] without a test, so at least one scene is required past this
    // point.
    if (sceneCount == 0) {
        process->LogError("DefineSceneAndFrameLabelData declares no scene; the tag is ignored");
        return;
    }
    // An offset byte and a name terminator at least.
    if (!ControlTagCountFits(process, sceneCount, 2)) {
        process->LogError(
            "DefineSceneAndFrameLabelData declares %u scenes, more than its tag holds; the tag is ignored",
            sceneCount);
        return;
    }
    const uint32_t frameCount = content->GetFrameCount();
    Array<SceneRecord> scenes;
    for (uint32_t i = 0; i < sceneCount; ++i) {
        SceneRecord* scene = scenes.EmplaceBack();
        if (!scene)
            return;
        scene->offset = stream->ReadEncodedU32();
        stream->ReadString(&scene->name);
        if (ControlTagDataEnded(process)) {
            process->LogError(
                "DefineSceneAndFrameLabelData: the data ends inside scene %u; the tag is ignored", i);
            return;
        }
        LoadProcess::LogParse("   Scene[%d] = { %d, \"%s\" }\n", int(i), int(scene->offset),
                              scene->name.ToCStr());
        // Equal offsets are allowed and give an empty scene. The ascending order is what keeps the
        // frame counts computed below from wrapping, as they are unsigned.
        if (i > 0 && scene->offset < scenes[i - 1].offset) {
            process->LogError(
                "DefineSceneAndFrameLabelData: scene %u starts at frame %u, before the scene ahead of "
                "it; the tag is ignored",
                i, scene->offset);
            return;
        }
        // An offset equal to the frame count passes and yields a scene of 0 frames.
        if (scene->offset > frameCount) {
            process->LogError(
                "DefineSceneAndFrameLabelData: scene %u starts at frame %u, past the %u frames of the "
                "movie; the tag is ignored",
                i, scene->offset, frameCount);
            return;
        }
    }

    uint32_t labelCount = stream->ReadEncodedU32();
    LoadProcess::LogParse("  frameLabelCount = %d\n", int(labelCount));
    if (!ControlTagCountFits(process, labelCount, 2)) {
        process->LogError("DefineSceneAndFrameLabelData declares %u labels, more than its tag holds",
                          labelCount);
        // Zero skips the label loop but still lets the scenes, already checked, be added.
        labelCount = 0;
    }
    // Index of the scene that takes the next label. It only moves forward, so the search relies on
    // labels arriving in ascending frame order.
    uint32_t current = 0;
    for (uint32_t j = 0; j < labelCount; ++j) {
        SceneLabel label;
        label.frame = stream->ReadEncodedU32();
        stream->ReadString(&label.name);
        if (ControlTagDataEnded(process)) {
            process->LogError("DefineSceneAndFrameLabelData: the data ends inside label %u", j);
            break;
        }
        LoadProcess::LogParse("   Label[%d] = { %d, \"%s\" }\n", int(j), int(label.frame),
                              label.name.ToCStr());
        // Advances to the last scene starting at or before the label. With scenes at 0, 10 and 20,
        // a label at frame 12 steps to scene 1 and stops, as 12 is below 20. Where two scenes
        // share an offset, the later one gets the label.
        while (current + 1 < sceneCount && label.frame >= scenes[current + 1].offset)
            ++current;
        scenes[current].labels.PushBack(std::move(label));
    }

    for (uint32_t i = 0; i < sceneCount; ++i) {
        // A scene runs up to the next one's start, the last up to the movie's end. Offsets 0, 10
        // and 25 in a movie of 40 frames give 10, 15 and 15 frames.
        uint32_t next = i + 1 < sceneCount ? scenes[i + 1].offset : frameCount;
        scenes[i].frameCount = next - scenes[i].offset; // offsets ascend and stay within the movie
        content->AddScene(std::move(scenes[i]));
    }
}

void MetadataLoader(LoadProcess* process, const TagInfo* info) {
    (void)info;
    int64_t declared = ControlTagBytesLeft(process);
    // Tested before the buffer is requested, since the declared length sizes it. Exactly 16777216
    // bytes is still accepted.
    if (declared > int64_t(kControlTagMaxMetadata)) {
        process->LogError("Metadata of %lld bytes is longer than the %u bytes kept; the tag is skipped",
                          (long long)declared, unsigned(kControlTagMaxMetadata));
        return;
    }
    MovieLoadData* content = process->GetContent();
    uint8_t* body = content->BeginMetadata(uint32_t(declared));
    if (!body)
        return;
    // Read once, straight into place; a tag running past the data keeps what is there.
    SwfStream* stream = process->GetStream();
    uint32_t filled = 0;
    // A body of 150000 bytes is read as 65536, 65536 and 18928. An empty tag skips the loop and
    // ends with 0 bytes filled.
    while (filled < uint32_t(declared)) {
        uint32_t left = uint32_t(declared) - filled;
        int32_t piece = left < uint32_t(kControlTagReadPiece) ? int32_t(left) : kControlTagReadPiece;
        int32_t got = stream->ReadBytes(body + filled, piece);
        // A negative result counts as nothing read, so filled never moves backwards.
        filled += uint32_t(got > 0 ? got : 0);
        // A short piece means the data has run out, so asking again would gain nothing.
        if (got < piece)
            break;
    }
    // The body has no terminator, so the precision bounds what is printed, to 255 bytes at most.
    LoadProcess::LogParse("  metadata: %.*s\n", int(filled < 255 ? filled : 255),
                          reinterpret_cast<const char*>(body));
    // Passes the bytes really read, which may be fewer than the size given to BeginMetadata.
    content->EndMetadata(filled);
}

void FileAttributesLoader(LoadProcess* process, const TagInfo* info) {
    (void)info;
    process->GetContent()->SetFileAttributes(process->GetStream()->ReadU16());
}

void SetTabIndexLoader(LoadProcess* process, const TagInfo* info) {
    (void)info;
    SwfStream* stream = process->GetStream();
    stream->ReadU16(); // depth
    stream->ReadU16(); // tab index
    LoadProcess::LogParse("SetTabIndex (unused) \n");
}

// Reads the id and the reserved field, reports the size of the rest, and registers an empty
// character under the id. The 6 taken off the tag length is the 2-byte id plus the 4-byte reserved
// field.
void DefineBinaryDataLoader(LoadProcess* process, const TagInfo* info) {
    SwfStream* stream = process->GetStream();
    int32_t id = stream->ReadU16();
    LoadProcess::LogParse("  DefineBinaryData: CharId = %d\n", id);
    stream->ReadU32(); // reserved
    // A movie may embed any data this way (a compiler's resources, for one); the player has no
    // reader for it, so what the movie asks of it finds nothing.
    const int32_t bytes = info && info->TagLength > 6 ? info->TagLength - 6 : 0;
    process->LogWarning("DefineBinaryData (tag 87): binary data %d of %d bytes embedded in the movie; this "
                        "host leaves it unread.",
                        id, bytes);
    // Inside a sprite the tag is only reported; no character is registered.
    if (process->IsLoadingSprite())
        return;
    // A character that shows nothing, so a placement of the id finds something.
    MovieLoadData* content = process->GetContent();
    CharacterDef* empty = MovieDataDef::CreateEmptyDef(MovieDataDef::kEmptyButtonId, content->GetHeap());
    if (!empty)
        return;
    empty->SetId(id);
    content->AddResource(id, empty);
    // Gives up this function's own reference, which must wait until AddResource has been handed
    // the character.
    empty->Release();
}

void Scale9GridLoader(LoadProcess* process, const TagInfo* info) {
    (void)info;
    SwfStream* stream = process->GetStream();
    int32_t id = stream->ReadU16();
    Render::RectF grid;
    stream->ReadRect(&grid);
    if (process->IsVerboseParse())
        LoadProcess::LogParse("Scale9GridLoader, id=%d, x1=%d, y1=%d, x2=%d, y2=%d\n", id, int(grid.x1),
                              int(grid.y1), int(grid.x2), int(grid.y2));
    // Written as a negated less-than so that equal edges, and values that do not compare, are
    // refused too. The log divides by 20 to turn twips into pixels: x1 = 400 and x2 = 200 report
    // -10.
    if (!(grid.x1 < grid.x2)) {
        process->LogWarning("Scale9Grid for resource=%d has negative width %f", id,
                            double((grid.x2 - grid.x1) / 20));
        return;
    }
    if (!(grid.y1 < grid.y2)) {
        process->LogWarning("Scale9Grid for resource=%d has negative height %f", id,
                            double((grid.y2 - grid.y1) / 20));
        return;
    }
    ResourceHandle handle;
    if (!process->GetContent()->GetResourceHandle(id, &handle))
        return;
    // An id can have a handle with no resource behind it; the grid is then dropped silently.
    Resource* resource = handle.GetResourcePtr();
    if (!resource)
        return;
    // The type code is masked so that only its kind is compared; just sprites and buttons take a
    // grid.
    uint32_t kind = resource->GetResourceTypeCode() & kResourceTypeKindMask;
    if (kind != kResourceTypeSpriteDef && kind != kResourceTypeButtonDef)
        return;
    // The kind alone does not prove that the object implements the grid interface, so a resource
    // without it is left unchanged.
    if (auto* target = dynamic_cast<Scale9GridTarget*>(resource))
        target->SetScale9Grid(grid);
}

// Consumes the 16 bytes into a local buffer and keeps nothing.
void DebugIdLoader(LoadProcess* process, const TagInfo* info) {
    (void)info;
    uint8_t id[16];
    process->GetStream()->ReadBytes(id, sizeof(id));
}

void SetBackgroundColorLoader(LoadProcess* process, const TagInfo* info) {
    (void)info;
    SetBackgroundColor* record = process->GetContent()->NewTagData<SetBackgroundColor>();
    if (!record) {
        process->LogError("Loader - out of memory for a SetBackgroundColor record");
        return;
    }
    // The record is filled before it is queued, so the frame's tag list receives it complete.
    record->Read(process);
    process->AddFrameTag(record);
}

namespace {
// A script-2 support state alone is not enough: the tag needs its action-tag operation.
bool LoadActionTagThroughSupport(LoadProcess* process, const TagInfo* info, bool initAction) {
    LoadStates* states = process->GetLoadStates();
    auto* support = states ? dynamic_cast<ScriptSupport*>(states->GetAS2Support()) : nullptr;
    // False covers a missing load state, support of another type, and a LoadActionTag that itself
    // reports failure.
    return support && support->LoadActionTag(process, info, initAction);
}
} // namespace

void DoActionLoader(LoadProcess* process, const TagInfo* info) {
    (void)info;
    // Tested before support is looked up, so a movie marked AS3 has the tag refused even where AS2
    // support is installed.
    if (process->GetFileAttributes() & kControlTagAS3Attribute) {
        process->LogError("RIr_DoActionLoader - DoAction tag shouldn't appear in AS3 swf. Tag is skipped.");
        return;
    }
    if (!LoadActionTagThroughSupport(process, info, false))
        process->LogError("RIr_DoActionLoader - AS2 support is not installed. Tag is skipped.");
}

void DoInitActionLoader(LoadProcess* process, const TagInfo* info) {
    (void)info;
    if (process->GetFileAttributes() & kControlTagAS3Attribute) {
        process->LogError(
            "RIr_DoInitActionLoader - DoInitAction tag shouldn't appear in AS3 swf. Tag is skipped.");
        return;
    }
    // Differs from the DoAction path only in the true flag, which tells the support that this is
    // an init action.
    if (!LoadActionTagThroughSupport(process, info, true))
        process->LogError("RIr_DoInitActionLoader - AS2 support is not installed. Tag is skipped.");
}

void DefineGradientMapLoader(LoadProcess* process, const TagInfo* info) {
    (void)info;
    process->LogWarning("Deprecated tag 1004 - DefineGradientMapLoader encountered, ignored");
}

} // namespace RIr
} // namespace Rediduduv
