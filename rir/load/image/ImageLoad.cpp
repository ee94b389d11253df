// ImageLoad: registration of bitmap-tag images and image-file descriptions, the creators that
// turn deferred image data into image resources when a movie is bound, and the image creator
// and image file handler registry states that find, open and decode image files.
#include "rir/load/image/ImageLoad.h"

#include "kernel/file/File.h"
#include "kernel/heap/Memory.h"
#include "kernel/log/Log.h"
#include "kernel/string/String.h"
#include "render/image/DelegateImage.h"
#include "render/image/file/ImageFileHandlerRegistry.h"
#include "render/resource/ResourceBinding.h"
#include "render/resource/ResourceLib.h"
#include "render/resource/ResourceSlot.h"
#include "render/resource/ResourceWeakLib.h"
#include "rir/load/LoadProcess.h"
#include "rir/load/LoadStates.h"
#include "rir/load/LoaderCreateMovie.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/data/MovieDataDef.h"
#include "rir/load/data/MovieLoadData.h"
#include "rir/load/http/LocationInfo.h"
#include "rir/load/http/URLBuilder.h"
#include "rir/load/image/ImageFileKey.h"
#include "rir/load/stream/FileOpener.h"
#include "rir/state/ImageCreatorState.h"
#include "rir/state/ImageFileHandlerRegistry.h"

namespace Rediduduv {
namespace RIr {

namespace {

// A null states falls back to the global log, so messages from a binding that has no load states
// still have somewhere to go.
Log* ImageLoadLogOf(const LoadStates* states) {
    return states ? states->GetLog() : GetGlobalLog();
}

// The image an image or image source stands for without a creator (a new reference or null).
Render::Image* ImageLoadDecodeAlone(Render::Image* image, const Render::ImageCreateParams& params) {
    if (!image)
        return nullptr;
    // An image source is asked to make a new image; any other image is handed back with one more
    // reference. Either way the caller owns exactly one reference, which is why the callers wrap
    // the result in AdoptRef.
    if (image->GetImageType() == Render::Image::kImageTypeSource)
        return static_cast<Render::ImageSource*>(image)->CreateImage(params);
    image->AddRef();
    return image;
}

} // namespace

// Null when there are no load states, no bind states, nothing in the creator slot, or a state of
// another type there. The type code is compared before the cast because the slot hands out a plain
// State pointer.
ImageCreatorState* GetBindImageCreator(const LoadStates* states) {
    BindStates* bindStates = states ? states->GetBindStates() : nullptr;
    State* state = bindStates ? bindStates->Get(BindStates::kImageCreator) : nullptr;
    return state && state->GetStateType() == kStateImageCreator ? static_cast<ImageCreatorState*>(state)
                                                                : nullptr;
}

// --- ImageSourceOfImage ---

ImageSourceOfImage::ImageSourceOfImage(Render::Image* image) : image_(image) {}

void ImageSourceOfImage::Release() {
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    // The acquire-release order makes writes by other threads that dropped their references
    // visible before the delete.
    if (refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

Render::ImageRect ImageSourceOfImage::GetRect() const {
    return image_ ? image_->GetRect() : Render::ImageRect();
}

void ImageSourceOfImage::GetMatrix(Render::Matrix2x4* out) const {
    // Without a held image out still gets a value, a default-constructed matrix, so the caller
    // never reads an unwritten one.
    if (image_)
        image_->GetMatrix(out);
    else
        *out = Render::Matrix2x4();
}

bool ImageSourceOfImage::IsSuitable(const Render::ImageCreateParams&) const {
    return image_ && image_->GetImageType() != Render::Image::kImageTypeSource;
}

// With a ready image every call returns that same image and only counts it; nothing is copied. A
// held image that is itself a source is decoded again on each call, with the caller's params. The
// result is a reference the caller must release, or null.
Render::Image* ImageSourceOfImage::CreateImage(const Render::ImageCreateParams& params) {
    if (!image_)
        return nullptr;
    if (IsSuitable(params)) {
        image_->AddRef();
        return image_.Get();
    }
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
    // Two ways to file the image: with a usable creator and no kLoadImageCreatorFree flag the
    // final image is made here and filed as a finished resource; otherwise only decoded data is
    // filed, and BitmapImageCreator::CreateResource finishes the job at binding.
    if (!(process->GetLoadFlags() & kLoadImageCreatorFree) && creator) {
        Ptr<Render::Image> made = AdoptRef(creator->CreateImage(params, image));
        Ptr<ImageResource> resource =
            AdoptRef(new (content->GetHeap()) ImageResource(made.Get(), ImageResource::kUsageBitmap));
        // While a sprite is being loaded nothing is filed under the id, and the local Ptr drops
        // its reference to the new resource on return.
        if (resource && !process->IsLoadingSprite())
            content->AddResource(id, resource.Get());
        return;
    }
    Ptr<Render::Image> decoded = AdoptRef(ImageLoadDecodeAlone(image, params));
    // A failed decode leaves the id without any entry; the log line is the only trace of it.
    if (!decoded) {
        process->LogError("Can't decode the image of character %d", id);
        return;
    }
    Ptr<ImageSourceOfImage> source = AdoptRef(new (content->GetHeap()) ImageSourceOfImage(decoded.Get()));
    // The data travels as an untyped pointer, so it must be paired with the creator that casts it
    // back to the same type: BitmapImageCreator expects exactly an ImageSourceOfImage.
    if (source)
        process->AddResourceData(id, ResourceData{BitmapImageCreator::Get(), source.Get()});
}

ResourceHandle AddExternalImage(LoadProcess* process, uint32_t id, const String& fileName,
                                const String& exportName, int32_t format, uint32_t width, uint32_t height) {
    if (!process)
        return ResourceHandle();
    // Only a description is recorded here. No file is opened until binding calls
    // ExternalImageCreator::CreateResource with this record, so a missing file is not noticed
    // while loading.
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
    // A non-zero version is what marks the exporter info as present. The flag matters later: it
    // chooses LoadImageFileTryDds over LoadImageFile and lets the exporter's image format replace
    // format code 1.
    if (header.exporterInfo.version != 0) {
        info->hasExporterInfo = true;
        info->exporterImageFormat = header.exporterInfo.imageFormat;
    }
    return process->AddResourceData(int32_t(id), ResourceData{ExternalImageCreator::Get(), info.Get()});
}

// --- creators ---

const BitmapImageCreator* BitmapImageCreator::Get() {
    // A function-local static is built on first use, and C++ makes that safe when several threads
    // arrive together. The object holds no data, so one const instance can serve all loads.
    static const BitmapImageCreator instance;
    return &instance;
}

void BitmapImageCreator::AddRefData(void* data) const {
    // The cast is unchecked: data must be the ImageSourceOfImage pointer that was filed with this
    // creator. The same holds for ReleaseData and CreateResource, and for the other creators with
    // their own record types.
    static_cast<ImageSourceOfImage*>(data)->AddRef();
}

void BitmapImageCreator::ReleaseData(void* data) const {
    static_cast<ImageSourceOfImage*>(data)->Release();
}

bool BitmapImageCreator::CreateResource(void* data, ResourceBindData* out, LoadStates* bindStates,
                                        Heap* heap) const {
    ImageCreatorState* creator = GetBindImageCreator(bindStates);
    // Unlike AddImageResource there is no fallback to a plain decode here: without an image
    // creator the binding of this bitmap fails. On each failure path out is left untouched.
    if (!creator || !data || !out)
        return false;
    Render::ImageCreateParams params;
    params.heap = heap;
    params.log = ImageLoadLogOf(bindStates);
    // The held bitmap is offered to the creator as an image source, so the creator can read its
    // rectangle and matrix or ask it for the image through CreateImage.
    Ptr<Render::Image> image = AdoptRef(creator->CreateImage(params, static_cast<ImageSourceOfImage*>(data)));
    if (!image)
        return false;
    Ptr<ImageResource> resource =
        AdoptRef(new (heap) ImageResource(image.Get(), ImageResource::kUsageBitmap));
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

// The source image comes from the record itself when it is already bound there, otherwise it is
// looked up by imageId in the definition that owns the binding. If neither yields an image
// resource, the sub-image fails to bind.
bool SubImageCreator::CreateResource(void* data, ResourceBindData* out, LoadStates*, Heap* heap) const {
    auto* info = static_cast<SubImageInfo*>(data);
    if (!info || !out)
        return false;
    Ptr<Resource> source = info->resource;
    if (!source) {
        // The binding's owner is the bound definition; its movie data names the source id.
        Resource* owner = out->binding ? out->binding->GetOwnerDef() : nullptr;
        // The type code has to be checked before the cast, as the owner is known only as a
        // Resource. Any other kind of owner leaves source null, which is refused below.
        if (owner && owner->GetResourceTypeCode() == kResourceTypeMovieDef) {
            auto* def = static_cast<MovieDefImpl*>(owner);
            ResourceHandle handle;
            if (def->GetDataDef()->GetResourceHandle(info->imageId, &handle))
                source = handle.GetResource(out->binding);
        }
    }
    // ImageResource puts its usage into the low byte of its type code, so images of different
    // usages have different codes. That is why a range is tested and not one value; the cast below
    // relies on it.
    if (!source || source->GetResourceTypeCode() < kResourceTypeImage ||
        source->GetResourceTypeCode() > 0x1FF)
        return false;
    auto* image = static_cast<ImageResource*>(source.Get());
    // The rectangle is given by its corners, not by a size: x1 10, y1 20, x2 50, y2 60 describes
    // an area 40 wide and 40 high.
    Render::ImageRect rect{uint32_t(info->x1), uint32_t(info->y1), uint32_t(info->x2), uint32_t(info->y2)};
    // No pixels are cut out. The new resource points at the image the source shows at this moment,
    // stores the rectangle beside it and keeps a reference to the source, so the source lives at
    // least as long.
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

namespace {

// An image loaded from a file shown at the size its tag declared: the loaded image under a scale.
class ImageLoadScaledImage : public Render::DelegateImage {
public:
    RD_HEAP_NEW_DELETE(kStatMemoryGeneral)

    ImageLoadScaledImage(Render::Image* image, const Render::Matrix2x4& matrix) : matrix_(matrix) {
        SetTarget(image);
    }
    void AddRef() override { refCount_.fetch_add(1, std::memory_order_relaxed); }
    void Release() override {
        if (refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    // Reports the scale in place of the target's own matrix; the two are not multiplied together.
    void GetMatrix(Render::Matrix2x4* out) const override { *out = matrix_; }

private:
    // Private, so the object can only be destroyed through Release and cannot be put on the stack.
    ~ImageLoadScaledImage() override = default;
    std::atomic<int32_t> refCount_{1};
    Render::Matrix2x4 matrix_;
};

// The loaded image scaled to width x height; null when either size cannot be scaled.
Render::Image* ImageLoadScaleToDeclared(Render::Image* image, uint32_t width, uint32_t height, Heap* heap) {
    Render::ImageRect rect = image->GetRect();
    // An empty or inverted rectangle is refused before the divisions below, where a width or
    // height of 0 would be the divisor. The null makes the whole load count as failed.
    if (rect.x2 <= rect.x1 || rect.y2 <= rect.y1)
        return nullptr;
    float sx = float(width) / float(rect.x2 - rect.x1);
    float sy = float(height) / float(rect.y2 - rect.y1);
    // A 128x64 file declared as 256x64 gives sx 2 and sy 1 and gets a wrapper. Declared as 128x64
    // it gives 1 and 1, so the image itself is returned, with a reference added because the caller
    // adopts the result.
    if (sx == 1.0f && sy == 1.0f) {
        image->AddRef();
        return image;
    }
    Render::Matrix2x4 matrix = Render::Matrix2x4::Scaling(sx, sy);
    return heap ? new (heap) ImageLoadScaledImage(image, matrix) : new ImageLoadScaledImage(image, matrix);
}

String ImageLoadFailText(const String& url) {
    String text("Failed to load image '");
    text += url;
    text += "'";
    return text;
}

// Loads the image file info names (its file name is the URL) through the image creator; the
// image resource, keyed by key, or null.
Ptr<ImageResource> ImageLoadExternalFile(const ImageFileInfo& given, const ImageFileInfo& info,
                                         const ResourceKey& key, ImageCreatorState* creator,
                                         LoadStates* states, Heap* imageHeap) {
    ImageLoadParams params;
    params.heap = imageHeap;
    params.use = info.use;
    params.log = ImageLoadLogOf(states);
    // The same bind-state slot that CreateResource read for the key, so the file is opened by the
    // opener the key names.
    params.fileOpener =
        states->GetBindStates() ? states->GetBindStates()->Get(BindStates::kFileOpener) : nullptr;
    params.imageFileHandlers = states->GetImageFileHandlerRegistry();
    ImageCreatorState::FileLoadInfo loadInfo;
    Ptr<Render::Image> loaded;
    // With exporter info the loader is also given the declared file type, size and export name as
    // hints, taken from the record as it was filed. Without it loadInfo keeps its defaults and the
    // URL alone identifies the image.
    if (info.hasExporterInfo) {
        params.kind = 2;
        loadInfo.imageFileType = ImageFileTypeOfFormat(given.formatCode);
        loadInfo.width = given.width;
        loadInfo.height = given.height;
        // Borrowed from given's string, so given must stay alive until the load call below
        // returns; the caller holds it throughout.
        loadInfo.exportName = given.exportName.ToCStr();
        loaded = AdoptRef(creator->LoadImageFileTryDds(params, loadInfo, info.fileName));
    } else {
        loaded = AdoptRef(creator->LoadImageFile(params, loadInfo, info.fileName));
    }
    if (!loaded)
        return nullptr;
    Ptr<Render::Image> scaled =
        AdoptRef(ImageLoadScaleToDeclared(loaded.Get(), info.width, info.height, imageHeap));
    if (!scaled)
        return nullptr;
    uint32_t use = uint32_t(info.use);
    // The resource carries the library key it was loaded for, which GetResourceKey then reports.
    // Its use becomes the low byte of its type code.
    return AdoptRef(imageHeap ? new (imageHeap) ImageResource(scaled.Get(), use, key)
                              : new ImageResource(scaled.Get(), use, key));
}

} // namespace

// Turns the filed description into a shared image: build the URL, make a key from it, and ask the
// weak library whether the image is there, is being loaded, or must be loaded by this call. Of
// several bindings of one key, the one told to resolve the slot does the loading and the rest wait
// for it.
bool ExternalImageCreator::CreateResource(void* data, ResourceBindData* out, LoadStates* bindStates,
                                          Heap* heap) const {
    auto* given = static_cast<ImageFileInfo*>(data);
    if (!given || !out || !bindStates)
        return false;
    Log* log = ImageLoadLogOf(bindStates);
    // A declared side of 0 would scale the image away; the tag cannot mean that.
    if (given->width == 0 || given->height == 0) {
        Log::LogError(log, "Failed to load image '%s': declared size %ux%u", given->fileName.ToCStr(),
                      unsigned(given->width), unsigned(given->height));
        return false;
    }
    // The filed record is shared by all bindings of this data, so the changes below go into a
    // copy. Writing the URL into the original would make a later binding build a URL from a URL.
    Ptr<ImageFileInfo> info = given->Clone();
    if (!info)
        return false;
    if (info->formatCode == 1 && info->hasExporterInfo)
        info->formatCode = info->exporterImageFormat;
    String url;
    bindStates->BuildURL(
        &url, LocationInfo(LocationInfo::kUseImageFile, info->fileName, bindStates->GetRelativePath()));
    // Must come before the key is made: the record's file name is part of the key, and only the
    // built URL identifies the file independently of the movie's own path.
    info->fileName = url;

    BindStates* states = bindStates->GetBindStates();
    State* opener = states ? states->Get(BindStates::kFileOpener) : nullptr;
    ImageCreatorState* creator = GetBindImageCreator(bindStates);
    ResourceWeakLib* weakLib = bindStates->GetWeakLib();
    // An image shared between movies goes into the library's image heap when there is one, and
    // into the binding's heap otherwise. The heap is also part of the key, so it has to be settled
    // first.
    Heap* imageHeap = weakLib && weakLib->GetImageHeap() ? weakLib->GetImageHeap() : heap;
    ResourceKey key = ImageFileKey::Create(info.Get(), opener, creator, imageHeap);
    if (key.IsEmpty())
        return false;

    Ptr<Resource> resource;
    String failText;
    BindHandle handle;
    // Without a library bound is kFailed and handle stays as constructed, so the test below has to
    // ask for the missing library separately.
    int32_t bound =
        weakLib ? ResourceLib::BindResourceKey(weakLib, &handle, key) : int32_t(BindHandle::kFailed);
    if (bound == BindHandle::kResolveSlot || !weakLib) {
        // Without a library the image is loaded for this binding alone.
        Ptr<ResourceSlot> slot = handle.GetResourceSlot();
        Ptr<ImageResource> made;
        // A missing creator is not an early return: made stays null and control reaches the
        // failure branch, where the slot is cancelled.
        if (creator)
            made = ImageLoadExternalFile(*given, *info, key, creator, bindStates, imageHeap);
        if (made) {
            resource = made;
            // Once this call has been told to resolve the slot, it must either resolve or cancel
            // it on every path. Other bindings of the same key may be blocked in WaitForResource
            // and would never wake otherwise.
            if (slot)
                slot->Resolve(made.Get());
        } else {
            failText = ImageLoadFailText(url);
            if (slot)
                slot->CancelResolve(failText.ToCStr());
        }
    } else {
        // Taken before the wait so that, if the other load fails, the text it passed to
        // CancelResolve can be reported here as well.
        Ptr<ResourceSlot> slot = handle.GetResourceSlot();
        resource = AdoptRef(handle.WaitForResource());
        if (!resource)
            failText = slot ? slot->GetErrorText() : ImageLoadFailText(url);
    }
    if (!resource) {
        // The text goes in as an argument and not as the format, because it contains a URL: the
        // %20 in 'my%20pic.png' would otherwise be read as a format directive.
        Log::LogError(log, "%s", failText.ToCStr());
        return false;
    }
    out->resource = resource;
    return true;
}

// --- image files ---

int32_t ImageFileTypeOfFormat(int32_t format) {
    // File formats and image-file types are numbered separately, and the handler registry is asked
    // by the latter. A format not listed here becomes kImageFileNone, which stops DefaultLoadImage
    // before it looks for a registry.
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

// Goes from file format to image-file type to the registered reader, and gives up with null at the
// first step that fails. Each of these failures is logged if a log was passed, except a null file,
// which returns silently.
Render::Image* DefaultLoadImage(File* file, int32_t format, LoadStates* states, Log* log, Heap* heap) {
    if (!file)
        return nullptr;
    int32_t type = ImageFileTypeOfFormat(format);
    if (type == kImageFileNone) {
        if (log)
            Log::LogMessage(log, &kLogTypeMessage, "Default image loader failed to load '%s'", file->Path());
        return nullptr;
    }
    State* state = states ? states->GetImageFileHandlerRegistry() : nullptr;
    // The registry arrives as a plain State, so its type is compared before the cast; a state of
    // another type is treated like a missing registry.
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
    params.heap = heap;
    return reader->Read(file, params);
}

} // namespace RIr
} // namespace Rediduduv
