// DrawableImage: the image behind script bitmap data, whose pixels scripts read and change.
// Every change is a command that runs at once in software when nothing else can observe the
// image, or is recorded in the movie's queue and run on the render thread in recording order.
#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "render/image/ImageBase.h"
#include "render/image/ImageData.h"
#include "render/image/drawable/DrawableCommand.h"
#include "render/image/drawable/DrawableNoise.h"
#include "render/image/drawable/DrawableSurface.h"
#include "render/math/Types2D.h"

namespace Rediduduv {
namespace Render {

class DrawableImageContext;
struct DrawBitmapParams;
class Filter;
class DrawableImageQueue;
class RenderTarget;
struct RenderInterfaces;
class TreeNode;

// Made and changed on the advance thread; executed on the render thread. The queue's lock
// guards the flags, the mapping (data) and the two list links; the reference count is atomic.
class DrawableImage : public ImageBase {
public:
    RD_HEAP_NEW_DELETE(kStatImage)

    static constexpr int32_t kImageType = 6;
    // Image flags.
    static constexpr uint32_t kFlagMapped = 0x01;
    static constexpr uint32_t kFlagCpuData = 0x02;
    static constexpr uint32_t kFlagInUploadList = 0x08;
    static constexpr uint32_t kFlagInReadbackList = 0x10;
    static constexpr uint32_t kFlagDisposed = 0x20;
    // Texture use: CPU writes and drawing into it.
    static constexpr uint32_t kTextureUse = 0x480;

    // A new image filled with fillColour (alpha forced to 255 when opaque), one reference;
    // null without a context.
    static DrawableImage* Create(DrawableImageContext* context, uint32_t format, ImageSize size,
                                 bool transparent, uint32_t fillColour);
    // A new image whose pixels are source's, copied on first need.
    static DrawableImage* Create(DrawableImageContext* context, bool transparent, ImageBase* source);

    void AddRef() override { refCount_.fetch_add(1, std::memory_order_relaxed); }
    // The last release deletes the image on the render thread when called on another thread.
    void Release() override;
    int32_t GetRefCount() const { return refCount_.load(std::memory_order_acquire); }
    int32_t GetImageType() const override { return kImageType; }
    ImageSize GetSize() const override { return ImageSize{width_, height_}; }
    uint32_t GetFormat() const override { return format_; }
    // CPU access goes through commands only.
    bool Decode(ImageData*, ScanlineConverter, void*) const override { return false; }
    bool Map(ImageData*, uint32_t, uint32_t) override { return false; }
    bool Unmap() override { return false; }
    using ImageBase::GetTexture;
    // Null when disposed; the source's texture until the source's pixels are copied in.
    Texture* GetTexture(TextureManager* manager) override;
    void TextureLost(uint32_t reason, void* arg1 = nullptr, void* arg2 = nullptr) override;
    RenderTarget* GetRenderTarget() const { return target_; }

    bool IsTransparent() const { return transparent_; }
    uint32_t GetFlags() const { return flags_; }
    DrawableImageContext* GetContext() const { return context_.Get(); }
    DrawableImageQueue* GetQueue() const { return queue_.Get(); }

    // Texture of use 0x480 (sizes rounded to powers of two when the manager asks) and its target
    // (when a HAL is given); false when either cannot be made.
    bool CreateTextureAndTarget(HAL* hal, TextureManager* manager);

    // Runs command at once in software when allowed; false: the caller must record it.
    bool SubmitCommand(DrawableCommand* command);
    // Space for a command of size bytes in the filling page; null (command dropped) when it
    // cannot be had. Called with the queue lock held.
    void* AllocCommand(uint32_t size);

    // Script operations (advance thread).
    // Filters rect of source into this image at point; a null source changes nothing.
    void ApplyFilter(ImageBase* source, const DrawableRect& rect, DrawablePoint point, Filter* filter);
    // rectTwips grown by the filter's margins (twips).
    static RectF FilterBounds(const RectF& rectTwips, const Filter* filter);
    // The same in pixels: rect grown by the filter, outward to whole pixels.
    static DrawableRect GenerateFilterRect(const DrawableRect& rect, const Filter* filter);
    void ColorTransform(const DrawableRect& rect, const float cxform[8]);
    void Compare(ImageBase* first, ImageBase* second);
    void CopyChannel(ImageBase* source, const DrawableRect& rect, DrawablePoint point, int32_t sourceChannel,
                     int32_t destChannel);
    void CopyPixels(ImageBase* source, const DrawableRect& rect, DrawablePoint point, ImageBase* alphaImage,
                    const DrawablePoint* alphaPoint, bool mergeAlpha);
    void Dispose();
    // Composites source (a drawable or raw image) into this image in software.
    void DrawBitmap(ImageBase* source, const DrawBitmapParams& params);
    // Renders a copy of node's tree into this image on the GPU (params.matrix: the node's
    // twips to the image's pixels). A NaN or singular matrix, or a clip outside the image,
    // draws nothing.
    void DrawDisplayObject(TreeNode* node, const DrawBitmapParams& params);
    void FillRect(const DrawableRect& rect, uint32_t colour);
    void FloodFill(int32_t x, int32_t y, uint32_t colour);
    DrawableRect GetColorBoundsRect(uint32_t mask, uint32_t colour, bool findColour);
    uint32_t GetPixel32(int32_t x, int32_t y);
    uint32_t GetPixel(int32_t x, int32_t y) { return GetPixel32(x, y) & 0xFFFFFFu; }
    void GetPixels(const DrawableRect& rect, DrawablePixelOutput* out);
    // rect null: the whole image. counts: 1024 entries, cleared first.
    void Histogram(const DrawableRect* rect, uint32_t counts[1024]);
    bool HitTest(DrawablePoint firstPoint, const DrawableRect& rect, uint32_t firstAlpha);
    bool HitTest(ImageBase* second, DrawablePoint firstPoint, DrawablePoint secondPoint, uint32_t firstAlpha,
                 uint32_t secondAlpha);
    void Merge(ImageBase* source, const DrawableRect& rect, DrawablePoint point, uint32_t red, uint32_t green,
               uint32_t blue, uint32_t alpha);
    void Noise(int32_t seed, uint32_t low, uint32_t high, uint32_t channelOptions, bool grayScale);
    void PaletteMap(ImageBase* source, const DrawableRect& rect, DrawablePoint point,
                    const uint32_t* const tables[4]);
    void PerlinNoise(const PerlinNoiseParams& params);
    int32_t PixelDissolve(ImageBase* source, const DrawableRect& rect, DrawablePoint point, int32_t seed,
                          int32_t numPixels, uint32_t fillColour);
    void Scroll(int32_t dx, int32_t dy);
    void SetPixel32(int32_t x, int32_t y, uint32_t colour) { SetPixelImpl(x, y, colour, true); }
    void SetPixel(int32_t x, int32_t y, uint32_t colour) { SetPixelImpl(x, y, colour, false); }
    bool SetPixels(const DrawableRect& rect, DrawablePixelInput* in);
    uint32_t Threshold(ImageBase* source, const DrawableRect& rect, DrawablePoint point, int32_t operation,
                       uint32_t threshold, uint32_t colour, uint32_t mask, bool copySource);

    // Execution side (queue lock or render thread; see DrawableImageQueue).
    bool MapForCPU(bool readOnly);
    void UnmapCPU();
    // The mapped pixels as a surface (invalid when not mapped).
    DrawableSurface GetMappedSurface() const;
    void MarkCPUModified();
    void MarkGPUModified();
    // The image's own texture (and target when a HAL is given), with the source's pixels copied in.
    bool EnsureTexture(HAL* hal, TextureManager* manager);
    // A read view of a source image: a drawable image is mapped read-only; a raw image of
    // format 1 or 2 lends its pixels. False for anything else.
    static bool MapSourceImage(ImageBase* image, DrawableSurface* out);
    // Runs command on the mapped destination and sources (queue lock held); false when the
    // destination is not mapped.
    bool ExecuteOnCPU(DrawableCommand* command);
    // The dispose command's body: marks the image disposed and gives its texture up for good.
    void DisposeTexture(TextureManager* manager);

    // Deletes at once (the render thread's side of a deferred release).
    static void DeleteNow(DrawableImage* image);

private:
    friend class DrawableImageQueue;

    DrawableImage(DrawableImageContext* context, bool transparent);
    ~DrawableImage() override;
    void Initialize(uint32_t format, ImageSize size);
    // The submit-or-record path every operation takes.
    void Run(DrawableCommand* command);
    void SetPixelImpl(int32_t x, int32_t y, uint32_t colour, bool useAlpha);
    bool CanRunNow() const;

    std::atomic<int32_t> refCount_{1};
    uint32_t format_ = 0;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    uint32_t flags_ = 0;
    // Rows written by software commands since the texture was mapped (none: top > bottom).
    uint32_t changedTop_ = UINT32_MAX, changedBottom_ = 0;
    bool transparent_ = true;
    Ptr<DrawableImageQueue> queue_;
    ImageData data_;
    DrawableImage* nextUpload_ = nullptr;
    DrawableImage* nextReadback_ = nullptr;
    Ptr<ImageBase> source_;
    Ptr<DrawableImageContext> context_;
    RenderTarget* target_ = nullptr;
};

} // namespace Render
} // namespace Rediduduv
