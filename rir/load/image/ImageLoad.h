// ImageLoad: how images reach a movie's resources: the registration of bitmap-tag images while
// loading (or deferred to binding), the external-image and sub-image descriptions, the resource
// data creators binding calls for them, and the default image-file load.
#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/log/Stat.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "kernel/string/String.h"
#include "render/image/source/ImageSource.h"
#include "rir/load/ResourceDataCreator.h"
#include "render/resource/ResourceHandle.h"
#include "rir/load/image/ImageFileInfo.h"
#include "rir/load/image/ImageResource.h"

namespace Rediduduv {

class File;
class Heap;
class Log;

namespace RIr {

class LoadProcess;
class LoadStates;

// A DefineSubImage record: the source image's id and a rectangle of it in pixels. Written on
// the loading thread, read by binding.
class SubImageInfo : public RefCountBase<SubImageInfo, kStatMemoryGeneral> {
public:
    int32_t imageId = 0;
    Ptr<Resource> resource; // the source once bound
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// An image resource showing a rectangle of another image resource's image (use 0).
class SubImageResource : public ImageResource {
public:
    SubImageResource(ImageResource* source, const Render::ImageRect& rect)
        : ImageResource(source ? source->GetImage() : nullptr, kUsageNone), source_(source), rect_(rect) {}
    ImageResource* GetSource() const { return source_.Get(); }
    const Render::ImageRect& GetSubRect() const { return rect_; }

private:
    Ptr<ImageResource> source_;
    Render::ImageRect rect_;
};

// Holds a decoded bitmap until binding, when the image creator makes the final image from it.
class ImageSourceOfImage : public Render::ImageSource {
public:
    RD_HEAP_NEW_DELETE(kStatMemoryGeneral)

    // Adds a reference to image.
    explicit ImageSourceOfImage(Render::Image* image);

    void AddRef() override { refCount_.fetch_add(1, std::memory_order_relaxed); }
    void Release() override;
    Render::ImageRect GetRect() const override;
    void GetMatrix(Render::Matrix2x4* out) const override;
    // The held image serves any request that wants a ready render image.
    bool IsSuitable(const Render::ImageCreateParams& params) const override;
    Render::Image* CreateImage(const Render::ImageCreateParams& params) override;
    Render::Image* GetHeldImage() const { return image_.Get(); }

private:
    ~ImageSourceOfImage() override = default;
    std::atomic<int32_t> refCount_{1};
    Ptr<Render::Image> image_;
};

// The stateless creators binding asks for deferred resources; shared by every load.
class BitmapImageCreator : public ResourceDataCreator {
public:
    static const BitmapImageCreator* Get();
    void AddRefData(void* data) const override;
    void ReleaseData(void* data) const override;
    bool CreateResource(void* data, ResourceBindData* out, LoadStates* bindStates, Heap* heap) const override;
};

class SubImageCreator : public ResourceDataCreator {
public:
    static const SubImageCreator* Get();
    void AddRefData(void* data) const override;
    void ReleaseData(void* data) const override;
    bool CreateResource(void* data, ResourceBindData* out, LoadStates* bindStates, Heap* heap) const override;
};

// Loading an external image file is the images subsystem's work: until its creator is bound
// in, the description is kept and binding answers false.
class ExternalImageCreator : public ResourceDataCreator {
public:
    static const ExternalImageCreator* Get();
    void AddRefData(void* data) const override;
    void ReleaseData(void* data) const override;
    bool CreateResource(void* data, ResourceBindData* out, LoadStates* bindStates, Heap* heap) const override;
};

// The image creator of a load's bind states (type 14), or null.
class ImageCreatorState;
ImageCreatorState* GetBindImageCreator(const LoadStates* states);

// Files the image (or image source) of a bitmap tag under id: made now through the image
// creator, or, with load flag 0x80 or without a creator, decoded now and left for binding.
void AddImageResource(LoadProcess* process, int32_t id, Render::Image* image);
// Files an image kept in a separate file under id as deferred resource data; the handle it got.
ResourceHandle AddExternalImage(LoadProcess* process, uint32_t id, const String& fileName,
                                const String& exportName, int32_t format, uint32_t width, uint32_t height);

// Image-file type code of a FileFormat (1: no reader).
int32_t ImageFileTypeOfFormat(int32_t format);
// Reads an image file through the registry's reader for its format; a new image or null.
Render::Image* DefaultLoadImage(File* file, int32_t format, LoadStates* states, Log* log, Heap* heap);

} // namespace RIr
} // namespace Rediduduv
