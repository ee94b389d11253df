// MovieDataDef (image files): turning a decoded image file into a one-frame movie that places
// an image shape at depth 1.
#include <new>

#include "kernel/log/Log.h"
#include "kernel/heap/Memory.h"
#include "rir/state/ImageCreatorState.h"
#include "rir/load/image/ImageResource.h"
#include "rir/load/data/MovieDataDef.h"
#include "rir/load/tags/shape/ImageShapeCharacterDef.h"
#include "rir/load/tags/place/PrebuiltPlaceRecord.h"

namespace Rediduduv {
namespace RIr {

namespace {

// Frame 0's tag array of one entry and the placement behind it, in one block of tag memory.
bool MovieDataImageAddPlacement(MovieLoadData* content) {
    constexpr size_t kAlign = alignof(PrebuiltPlaceRecord);
    // Rounds the pointer's size up to the record's alignment: with 8-byte pointers and an
    // alignment of 16, (8 + 15) & ~15 puts the record at offset 16.
    constexpr size_t kRecordOffset = (sizeof(FrameTag*) + kAlign - 1) & ~(kAlign - 1);
    // Tag memory is 8-byte aligned: room to move the block up to the record's alignment.
    auto* block =
        static_cast<uint8_t*>(content->AllocTagData(kRecordOffset + sizeof(PrebuiltPlaceRecord) + kAlign));
    if (!block)
        return false;
    // Moves up to the next aligned address, for example from 0x1008 to 0x1010 at an alignment of
    // 16. The extra kAlign bytes requested above cover the shift.
    uintptr_t aligned = (reinterpret_cast<uintptr_t>(block) + kAlign - 1) & ~uintptr_t(kAlign - 1);
    auto* base = reinterpret_cast<uint8_t*>(aligned);
    PlaceObjectInfo info;
    info.depth = 1;
    // Must equal the id that InitFromImage gives the shape, or frame 0 would place the wrong
    // character.
    info.characterId = 1;
    info.flags = PlaceObjectInfo::kHasMatrix;
    info.visible = 1;
    auto** tags = reinterpret_cast<FrameTag**>(base);
    tags[0] = new (base + kRecordOffset) PrebuiltPlaceRecord(info);
    // The timeline keeps the pointer to the tag array, which is why array and record live in the
    // content's tag memory and not on the stack.
    content->AddFrameTags(FrameTagList{tags, 1}, nullptr);
    return true;
}

} // namespace

bool MovieDataDef::InitFromImage(uint32_t fileLength, ImageResource* resource, ImageCreatorState* creator,
                                 Log* log, bool smoothing) {
    MovieLoadData* content = content_.Get();
    MovieHeaderInfo header;
    // Only the file length is set; the other header fields keep their defaults.
    header.fileLength = fileLength;
    content->InitHeader(header);

    Ptr<ImageResource> registered;
    Render::Image* image = resource ? resource->GetImage() : nullptr;
    if (image) {
        const Render::ImageRect rect = image->GetRect();
        // An inverted or empty rectangle gives 0 instead of a wrapped difference; x1 = 10 and x2 =
        // 110 give 100.
        imageWidth_ = rect.x2 > rect.x1 ? rect.x2 - rect.x1 : 0;
        imageHeight_ = rect.y2 > rect.y1 ? rect.y2 - rect.y1 : 0;
    }
    // Only a source image goes through the creator. Any other resource is registered as it came,
    // and a null one leaves registered null.
    if (resource && creator && image && image->GetImageType() == Render::Image::kImageTypeSource) {
        // The new image and its resource go into the heap that holds the incoming resource, or
        // through plain new when no heap is found for that address.
        Heap* heap = Memory::HeapOfAddress(resource);
        Render::ImageCreateParams params;
        params.heap = heap;
        Ptr<Render::Image> made = AdoptRef(creator->CreateImage(params, image));
        if (made)
            registered = AdoptRef(heap ? new (heap) ImageResource(made.Get(), ImageResource::kUsageBitmap)
                                       : new ImageResource(made.Get(), ImageResource::kUsageBitmap));
        if (!registered && log)
            Log::LogError(log, "Can't create or decode image.");
    } else {
        registered = resource;
    }

    if (registered) {
        content->AddResource(0, registered.Get());
        Ptr<ImageShapeCharacterDef> shape =
            AdoptRef(new (GetHeap()) ImageShapeCharacterDef(registered.Get(), creator, smoothing, log));
        if (shape) {
            // The id is set before the shape enters the table, and matches the character id in the
            // placement.
            shape->SetId(1);
            content->AddResource(1, shape.Get());
        }
        if (!MovieDataImageAddPlacement(content) && log)
            Log::LogError(log, "Can't create or decode image.");
    }
    // Reached on failure too, so the load ends either way. It comes after the resources and the
    // frame tags, so that data marked as done already has its content in place.
    content->SetLoadState(content->GetFrameCount(), MovieLoadData::kLoadDone);
    // The result tells only whether an image was registered.
    return registered.Get() != nullptr;
}

} // namespace RIr
} // namespace Rediduduv
