// Image tags: each IMG element of a freshly parsed HTML text gets the image its source names.
#include "rir/text/ImageTags.h"

#include "kernel/log/Log.h"
#include "render/image/Image.h"
#include "render/resource/Resource.h"
#include "rir/load/http/URLBuilder.h"
#include "rir/load/image/ImageResource.h"

namespace Rediduduv {

namespace {

// False when the tag is passed over (a miss already told, or an export of another kind); else
// *image is what the export gave, null when no image could be made of it.
bool ImageOfExport(const HtmlImageTagInfo& tag, ImageTagSource* source, Log* log, Ptr<Render::Image>* image) {
    const char* name = tag.source.ToCStr();
    Ptr<RIr::Resource> exported;
    if (!source->FindExport(name, &exported) || !exported) {
        Log::LogMessage(log, &kLogTypeWarning, "ProcessImageTags: can't find a resource for export name '%s'\n",
                        name);
        return false;
    }
    if (!RIr::ImageResource::IsImageResource(exported.Get()))
        return false;
    Ptr<RIr::Resource> resource = AdoptRef(source->GetImageResource(name));
    if (!resource || !RIr::ImageResource::IsImageResource(resource.Get())) {
        Log::LogMessage(log, &kLogTypeWarning, "ProcessImageTags: can't load the image '%s'\n", name);
        return false;
    }
    Render::Image* held = static_cast<RIr::ImageResource*>(resource.Get())->GetImage();
    if (held && held->GetImageType() != Render::Image::kImageTypeSource) {
        *image = held;
        return true;
    }
    RIr::ImageCreatorState* creator = source->GetImageCreator();
    if (!creator)
        Log::LogMessage(log, &kLogTypeWarning, "ImageCreator is null in ProcessImageTags");
    else if (held)
        *image = AdoptRef(source->CreateImage(creator, held));
    return true;
}

// Size, baseline and matrix of one resolved tag; false (nothing changed) for an image without area.
bool PlaceImage(const HtmlImageTagInfo& tag, Render::Image* image) {
    HtmlImageDesc* desc = tag.image.Get();
    const Render::ImageRect rect = image->GetRect();
    const uint32_t pixelWidth = rect.x2 > rect.x1 ? rect.x2 - rect.x1 : 0;
    const uint32_t pixelHeight = rect.y2 > rect.y1 ? rect.y2 - rect.y1 : 0;
    if (pixelWidth == 0 || pixelHeight == 0)
        return false;
    desc->image = image;
    desc->width = tag.width > 0 ? float(tag.width) : float(pixelWidth) * 20.0f;
    desc->height = tag.height > 0 ? float(tag.height) : float(pixelHeight) * 20.0f;
    // Pixels; with the rows scaled below the translation becomes twips: the image's bottom edge
    // (less the vertical space) sits on the baseline.
    desc->offsetY = (float(pixelHeight) * 20.0f + float(tag.vspace)) * 0.05f;
    desc->matrix[1][3] -= desc->offsetY;
    const float scaleX = desc->width / float(pixelWidth);
    const float scaleY = desc->height / float(pixelHeight);
    for (int c = 0; c < 4; ++c) {
        desc->matrix[0][c] *= scaleX;
        desc->matrix[1][c] *= scaleY;
    }
    return true;
}

} // namespace

bool ProcessImageTags(const HtmlImageTagList& tags, ImageTagSource* source, Log* log) {
    if (!source)
        return false;
    bool placed = false;
    for (size_t i = 0; i < tags.GetSize(); ++i) {
        const HtmlImageTagInfo& tag = tags[i];
        if (!tag.image)
            continue;
        Ptr<Render::Image> image;
        if (!RIr::IsImageProtocolUrl(tag.source.ToCStr(), nullptr, nullptr)) {
            if (!ImageOfExport(tag, source, log, &image))
                continue;
        } else if (RIr::ImageCreatorState* creator = source->GetImageCreator()) {
            image = AdoptRef(source->LoadProtocolImage(creator, tag.source));
        } else {
            Log::LogMessage(log, &kLogTypeWarning, "Image resource creation failed - ImageCreator not installed");
        }
        if (!image) {
            Log::LogMessage(log, &kLogTypeWarning, "Image '%s' wasn't created in ProcessImageTags",
                            tag.source.ToCStr());
            continue;
        }
        if (PlaceImage(tag, image.Get())) {
            placed = true;
        } else {
            Log::LogMessage(log, &kLogTypeWarning, "Image '%s' wasn't created in ProcessImageTags",
                            tag.source.ToCStr());
        }
    }
    return placed;
}

} // namespace Rediduduv
