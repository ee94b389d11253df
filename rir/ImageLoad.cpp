// ImageLoad: registration of bitmap-tag images and image-file descriptions, and the creators
// that turn deferred image data into image resources when a movie is bound.
#include "rir/ImageLoad.h"

#include "kernel/File.h"
#include "kernel/Log.h"
#include "kernel/Memory.h"
#include "rir/ImageCreatorState.h"
#include "rir/ImageFileHandlerRegistry.h"
#include "rir/LoadProcess.h"
#include "rir/LoadStates.h"
#include "rir/LoaderCreateMovie.h"
#include "rir/MovieDataDef.h"
#include "rir/MovieDefImpl.h"
#include "rir/MovieLoadData.h"
#include "rir/ResourceBinding.h"

namespace Rediduduv {
namespace RIr {

namespace {

// Registers images met while a movie loads and turns the deferred ones into resources at bind
// time. Bitmap images become finished resources at once if an image creator may be used during
// loading; otherwise they are stored as data paired with the creator object that later handles
// them. Sub-images are cut from an image resource that is either given directly or looked up by id
// in the bound definition. DefaultLoadImage is a separate path that reads an open file through the
// registered readers. Messages go to the load states' log, or to the global log without states.
Log* ImageLoadLogOf(const LoadStates* states) {
    return states ? states->GetLog() : GetGlobalLog();
}

// The image an image or image source stands for without a creator (a new reference or null).
Render::Image* ImageLoadDecodeAlone(Render::Image* image, const Render::ImageCreateParams& params) {
    if (!image)
        return nullptr;
    // A source is decoded into a new image, while a finished image is shared with one more
    // reference. Either way the caller owns one reference, which is why the results are adopted.
    if (image->GetImageType() == Render::Image::kImageTypeSource)
        return static_cast<Render::ImageSource*>(image)->CreateImage(params);
    image->AddRef();
    return image;
}

} // namespace

ImageCreatorState* GetBindImageCreator(const LoadStates* states) {
    BindStates* bindStates = states ? states->GetBindStates() : nullptr;
    State* state = bindStates ? bindStates->Get(BindStates::kImageCreator) : nullptr;
    // The slot holds a plain State, so its type code is checked before the cast. A missing or
    // different state gives null, which callers take as having no creator.
    return state && state->GetStateType() == kStateImageCreator ? static_cast<ImageCreatorState*>(state)
                                                                 : nullptr;
}

// --- ImageSourceOfImage ---

ImageSourceOfImage::ImageSourceOfImage(Render::Image* image) : image_(image) {}

void ImageSourceOfImage::Release() {
    // Only the thread that drops the last reference sees 1 here and deletes. The acquire-release
    // order makes the other threads' earlier writes visible before the destructor runs.
    if (refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

Render::ImageRect ImageSourceOfImage::GetRect() const {
    return image_ ? image_->GetRect() : Render::ImageRect();
}

void ImageSourceOfImage::GetMatrix(Render::Matrix2x4* out) const {
    if (image_)
        image_->GetMatrix(out);
    else
        *out = Render::Matrix2x4();
}

bool ImageSourceOfImage::IsSuitable(const Render::ImageCreateParams&) const {
    // Only a finished image can be handed out as it is; one that is itself a source must be
    // decoded first.
    return image_ && image_->GetImageType() != Render::Image::kImageTypeSource;
}

Render::Image* ImageSourceOfImage::CreateImage(const Render::ImageCreateParams& params) {
    if (!image_)
        return nullptr;
    if (IsSuitable(params)) {
        // The caller receives a reference of its own, the same as it would for a newly decoded
        // image.
        image_->AddRef();
        return image_.Get();
    }
    // Reached only when the wrapped image is a source, so this decodes it instead of sharing it.
    return ImageLoadDecodeAlone(image_.Get(), params);
}

// --- registration while loading ---

void AddImageResource(LoadProcess* process, int32_t id, Render::Image* image) {
    if (!process || !image)
        return;
    MovieLoadData* content = process->GetContent();
    Render::ImageCreateParams params;
    params.heap = content->GetHeap();
    ImageCreatorState* creator = GetBindImageCreator(process->GetLoadStates());
    // With the creator-free flag set, or without a creator, the image is not turned into a
    // resource now; it is decoded here and left for BitmapImageCreator at bind time.
    if (!(process->GetLoadFlags() & kLoadImageCreatorFree) && creator) {
        Ptr<Render::Image> made = AdoptRef(creator->CreateImage(params, image));
        Ptr<ImageResource> resource =
            AdoptRef(new (content->GetHeap()) ImageResource(made.Get(), ImageResource::kUsageBitmap));
        // While a sprite is loading, the resource is not added to the movie's content and goes
        // away with its last reference.
        if (resource && !process->IsLoadingSprite())
            content->AddResource(id, resource.Get());
        return;
    }
    // Decoding happens now, so a bad image is reported with its character id during loading and no
    // data is registered for that id.
    Ptr<Render::Image> decoded = AdoptRef(ImageLoadDecodeAlone(image, params));
    if (!decoded) {
        process->LogError("Can't decode the image of character %d", id);
        return;
    }
    Ptr<ImageSourceOfImage> source = AdoptRef(new (content->GetHeap()) ImageSourceOfImage(decoded.Get()));
    // The creator travels with the data because it alone knows the type behind the untyped
    // pointer: BitmapImageCreator casts it back to ImageSourceOfImage.
    if (source)
        process->AddResourceData(id, ResourceData{BitmapImageCreator::Get(), source.Get()});
}

ResourceHandle AddExternalImage(LoadProcess* process, uint32_t id, const String& fileName,
                                const String& exportName, int32_t format, uint32_t width, uint32_t height) {
    if (!process)
        return ResourceHandle();
    // Only the description is stored here; the image file is not opened. A null process or a
    // failed allocation gives an empty handle.
    Ptr<ImageFileInfo> info = AdoptRef(new (process->GetContent()->GetHeap()) ImageFileInfo);
    if (!info)
        return ResourceHandle();
    info->fileName = fileName;
    info->exportName = exportName;
    info->formatCode = format;
    info->width = uint16_t(width);
    info->height = uint16_t(height);
    info->use = ImageFileInfo::UseOfId(id);
    const MovieHeaderInfo& header = process->GetHeader();
    // Version 0 stands for a movie without exporter information, so the image format is copied
    // only for other versions.
    if (header.exporterInfo.version != 0) {
        info->hasExporterInfo = true;
        info->exporterImageFormat = header.exporterInfo.imageFormat;
    }
    return process->AddResourceData(int32_t(id), ResourceData{ExternalImageCreator::Get(), info.Get()});
}

// --- creators ---

const BitmapImageCreator* BitmapImageCreator::Get() {
    static const BitmapImageCreator instance;
    return &instance;
}

void BitmapImageCreator::AddRefData(void* data) const {
    // The untyped pointer must be the ImageSourceOfImage registered with this creator; nothing
    // here checks it.
    static_cast<ImageSourceOfImage*>(data)->AddRef();
}

void BitmapImageCreator::ReleaseData(void* data) const {
    static_cast<ImageSourceOfImage*>(data)->Release();
}

bool BitmapImageCreator::CreateResource(void* data, ResourceBindData* out, LoadStates* bindStates,
                                        Heap* heap) const {
    ImageCreatorState* creator = GetBindImageCreator(bindStates);
    // On each failure in this method out is left as it was, and false tells the caller that there
    // is no resource.
    if (!creator || !data || !out)
        return false;
    Render::ImageCreateParams params;
    params.heap = heap;
    params.log = ImageLoadLogOf(bindStates);
    // Neither bindStates nor its bind states can be null here, since GetBindImageCreator would
    // have returned null and the method would have left above.
    params.fileOpener = bindStates->GetBindStates()->Get(BindStates::kFileOpener);
    params.imageFileHandlers = bindStates->GetImageFileHandlerRegistry();
    // The stored data is itself an image source, so it goes to the creator directly, which decides
    // how to make the final image from it.
    Ptr<Render::Image> image = AdoptRef(creator->CreateImage(params, static_cast<ImageSourceOfImage*>(data)));
    if (!image)
        return false;
    Ptr<ImageResource> resource = AdoptRef(new (heap) ImageResource(image.Get(), ImageResource::kUsageBitmap));
    if (!resource)
        return false;
    out->resource = resource;
    return true;
}

const SubImageCreator* SubImageCreator::Get() {
    static const SubImageCreator instance;
    return &instance;
}

void SubImageCreator::AddRefData(void* data) const {
    static_cast<SubImageInfo*>(data)->AddRef();
}

void SubImageCreator::ReleaseData(void* data) const {
    static_cast<SubImageInfo*>(data)->Release();
}

bool SubImageCreator::CreateResource(void* data, ResourceBindData* out, LoadStates*, Heap* heap) const {
    auto* info = static_cast<SubImageInfo*>(data);
    if (!info || !out)
        return false;
    // A source resource set beforehand takes precedence; the lookup by imageId is needed only when
    // there is none.
    Ptr<Resource> source = info->resource;
    if (!source) {
        // The binding's owner is the bound definition; its movie data names the source id.
        Resource* owner = out->binding ? out->binding->GetOwnerDef() : nullptr;
        // The owner is a general resource, so its type code is checked before it is treated as a
        // movie definition. For other owners the source stays null and the call fails below.
        if (owner && owner->GetResourceTypeCode() == kResourceTypeMovieDef) {
            auto* def = static_cast<MovieDefImpl*>(owner);
            ResourceHandle handle;
            if (def->GetDataDef()->GetResourceHandle(info->imageId, &handle))
                source = handle.GetResource(out->binding);
        }
    }
    // This range check is what permits the cast to ImageResource below. It also catches a lookup
    // that found nothing.
    if (!source || source->GetResourceTypeCode() < kResourceTypeImage ||
        source->GetResourceTypeCode() > 0x1FF)
        return false;
    auto* image = static_cast<ImageResource*>(source.Get());
    // The rectangle is passed as two corners, not as a corner and a size: 10, 20, 50, 60 covers an
    // area of 40 by 40.
    Render::ImageRect rect{uint32_t(info->x1), uint32_t(info->y1), uint32_t(info->x2), uint32_t(info->y2)};
    Ptr<SubImageResource> resource = AdoptRef(new (heap) SubImageResource(image, rect));
    if (!resource)
        return false;
    out->resource = resource;
    return true;
}

const ExternalImageCreator* ExternalImageCreator::Get() {
    static const ExternalImageCreator instance;
    return &instance;
}

void ExternalImageCreator::AddRefData(void* data) const {
    static_cast<ImageFileInfo*>(data)->AddRef();
}

void ExternalImageCreator::ReleaseData(void* data) const {
    static_cast<ImageFileInfo*>(data)->Release();
}

bool ExternalImageCreator::CreateResource(void* data, ResourceBindData*, LoadStates* bindStates, Heap*) const {
    auto* info = static_cast<ImageFileInfo*>(data);
    if (info)
        Log::LogError(ImageLoadLogOf(bindStates), "Failed to load image '%s'", info->fileName.ToCStr());
    return false;
}

// --- image files ---

int32_t ImageFileTypeOfFormat(int32_t format) {
    // Translates the loader's file format codes into the codes under which image readers are
    // looked up. A format without an entry gives kImageFileNone, on which DefaultLoadImage gives
    // up before it looks for a reader.
    switch (format) {
    case kFileFormatJpeg:
        return kImageFileJpeg;
    case kFileFormatPng:
        return kImageFilePng;
    case kFileFormatTga:
        return kImageFileTga;
    case kFileFormatDds:
        return kImageFileDds;
    case kFileFormatPvr:
        return kImageFilePvr;
    case 23:
        return kImageFileFormat23;
    case kFileFormatGxt:
        return kImageFileGxt;
    case kFileFormatKtx:
        return kImageFileKtx;
    default:
        return kImageFileNone;
    }
}

Render::Image* DefaultLoadImage(File* file, int32_t format, LoadStates* states, Log* log, Heap* heap) {
    if (!file)
        return nullptr;
    // The checks run in order: a known image format, an installed registry, then a reader for the
    // type. Each failure returns null and, if a log was given, writes its own message, so the log
    // shows which step stopped the load.
    int32_t type = ImageFileTypeOfFormat(format);
    if (type == kImageFileNone) {
        if (log)
            Log::LogMessage(log, &kLogTypeMessage, "Default image loader failed to load '%s'", file->Path());
        return nullptr;
    }
    State* state = states ? states->GetImageFileHandlerRegistry() : nullptr;
    // The registry is handed over as a general state, so its type code is verified before the cast
    // below.
    if (!state || state->GetStateType() != kStateImageFileHandlerRegistry) {
        if (log)
            Log::LogError(log, "Image file handler registry is not installed - can't load image data");
        return nullptr;
    }
    ImageFileReader* reader = static_cast<ImageFileHandlerRegistry*>(state)->GetReader(type);
    if (!reader) {
        if (log)
            Log::LogError(log, "Can't load image %s - appropriate reader is not installed.", file->Path());
        return nullptr;
    }
    Render::ImageCreateParams params;
    // Only the heap is filled in; the other parameters keep their defaults, so the log given to
    // this function does not reach the reader through them.
    params.heap = heap;
    return reader->Read(file, params);
}

} // namespace RIr
} // namespace Rediduduv
