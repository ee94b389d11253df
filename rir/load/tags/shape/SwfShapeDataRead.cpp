// Reading the shape data classes from shape and glyph tags, and binding the image fills of a
// clone to the images of its movie.
#include "render/shape/SwfShapeData.h"

#include "render/resource/ResourceBinding.h"
#include "rir/load/image/ImageResource.h"
#include "rir/load/tags/shape/ShapeDataReader.h"

namespace Rediduduv {
namespace RIr {

bool ReadSwfShape(SwfShapeData* shape, LoadProcess* process, int32_t tagCode, int32_t byteCount, bool withStyles) {
    ShapeReadContext context;
    context.shape = shape;
    const bool ok = ReadShapeRecords(process, tagCode, byteCount, withStyles, &context);
    if (!ok)
        shape->SetStyles(nullptr, 0, nullptr, 0, false);
    else if (!shape->SetStyles(context.fills.GetData(), uint32_t(context.fills.GetSize()), context.lines.GetData(),
                               uint32_t(context.lines.GetSize()), false))
        shape->SetEmptyPath();
    return ok;
}

void SwfShapeData::BindImages(const ResourceBinding* binding) {
    auto bind = [binding](Ptr<ComplexFill>& fill, uint32_t* colour) {
        if (!fill || fill->imageIndex == -1)
            return;
        ResourceBindData entry;
        if (binding)
            binding->GetResourceData(&entry, uint32_t(fill->imageIndex));
        if (ImageResource::IsImageResource(entry.resource.Get())) {
            fill->image = static_cast<ImageResource*>(entry.resource.Get())->GetImage();
            fill->imageIndex = -1;
        } else {
            fill.Clear();
            *colour = kMissingImageColour;
        }
    };
    for (uint32_t i = 0; i < fillCount_; ++i)
        bind(fills_[i].fill, &fills_[i].colour);
    for (uint32_t i = 0; i < lineCount_; ++i)
        bind(lines_[i].fill, &lines_[i].colour);
}

bool ReadSwfShape(SwfShapeDataNoStyles* shape, LoadProcess* process, int32_t tagCode, int32_t byteCount,
                  bool withStyles) {
    ShapeReadContext context;
    context.shape = shape;
    return ReadShapeRecords(process, tagCode, byteCount, withStyles, &context);
}

} // namespace RIr
} // namespace Rediduduv
