// Shape and morph tag loaders: the definition is made in the movie data's heap and, at the top
// level, registered under its id even when its shape turned out corrupted (it then draws
// nothing). Inside a sprite body the tag is read and not registered.
#include "rir/load/tags/shape/ShapeLoaders.h"

#include "rir/load/LoadProcess.h"
#include "rir/load/data/MovieLoadData.h"
#include "rir/load/stream/SwfStream.h"
#include "rir/load/tags/shape/MorphCharacterDef.h"
#include "rir/load/tags/shape/ShapeCharacterDef.h"
#include "rir/load/tags/shape/ShapeDataReader.h"
#include "rir/load/tags/TagLoaderTable.h"

namespace Rediduduv {
namespace RIr {

void ShapeLoader(LoadProcess* process, const TagInfo* info) {
    SwfStream* stream = process->GetStream();
    uint16_t id = stream->ReadU16();
    LoadProcess::LogParse("  ShapeLoader: id = %d\n", id);
    MovieLoadData* content = process->GetContent();
    Heap* heap = content->GetHeap();
    Ptr<SwfShapeData> shape = AdoptRef(new (heap) SwfShapeData);
    if (!shape)
        return;
    int64_t left = stream->GetTagBytesLeft();
    ReadSwfShape(shape.Get(), process, info->TagType, int32_t(left < 0 ? 0 : left > INT32_MAX ? INT32_MAX : left), true);
    Ptr<ShapeCharacterDef> def = AdoptRef(new (heap) ShapeCharacterDef(shape.Get()));
    LoadProcess::LogParse("  bound rect:\n");
    if (def && !process->IsLoadingSprite())
        content->AddResource(id, def.Get());
}

void ShapeMorphLoader(LoadProcess* process, const TagInfo* info) {
    uint16_t id = process->GetStream()->ReadU16();
    LoadProcess::LogParse("  ShapeMorphLoader: id = %d\n", id);
    MovieLoadData* content = process->GetContent();
    Ptr<MorphCharacterDef> def = AdoptRef(new (content->GetHeap()) MorphCharacterDef);
    if (!def)
        return;
    def->Read(process, *info);
    if (!process->IsLoadingSprite())
        content->AddResource(id, def.Get());
}

void InstallShapeTagLoaders() {
    for (int32_t code : {2, 22, 32, 83})
        TagLoaderTable::Install(code, ShapeLoader);
    for (int32_t code : {46, 84})
        TagLoaderTable::Install(code, ShapeMorphLoader);
}

} // namespace RIr
} // namespace Rediduduv
