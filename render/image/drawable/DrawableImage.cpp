// DrawableImage: creation, the submit-or-record path of every operation, and the CPU mapping
// of the image's texture that software commands work on.

#include "render/image/drawable/DrawableImage.h"
#include "render/image/drawable/DrawableDrawBitmap.h"
#include "render/image/drawable/DrawableDrawCommand.h"
#include "render/image/drawable/DrawableFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kernel/log/Log.h"
#include "kernel/thread/Thread.h"
#include "render/context/RenderContext.h"
#include "render/context/tree/TreeContainer.h"
#include "render/context/tree/TreeRoot.h"
#include "render/d3d11/RenderTarget.h"
#include "render/hal/HAL.h"
#include "render/image/RawImage.h"
#include "render/image/drawable/DrawableCommands.h"
#include "render/image/drawable/DrawableImageContext.h"
#include "render/image/drawable/DrawableImageQueue.h"
#include "render/image/texture/Texture.h"
#include "render/image/texture/TextureManager.h"

namespace Rediduduv {
namespace Render {

namespace {

// Deletes a released drawable image on the render thread.
class DrawableImageDeleter : public ThreadCommand {
public:
    explicit DrawableImageDeleter(DrawableImage* image) : image_(image) {}
    void Execute() override { DrawableImage::DeleteNow(image_); }

private:
    // Raw on purpose: the count has already reached zero when this is set, so taking and dropping
    // a reference here would run the release path a second time.
    DrawableImage* image_;
};

// Doubles p until it reaches v: 300 gives 512, 256 stays 256, and 0 and 1 both give 1.
uint32_t NextPowerOfTwo(uint32_t v) {
    uint32_t p = 1;
    // The upper bound stops the shift at the top bit. Without it, a v above 0x80000000 would shift
    // p to 0 and loop forever; with it such a v gets 0x80000000.
    while (p < v && p < 0x80000000u)
        p <<= 1;
    return p;
}

} // namespace

DrawableImage::DrawableImage(DrawableImageContext* context, bool transparent)
    : transparent_(transparent), context_(context) {}

// Closes the mapping while queue_, data_ and the texture still exist. UnmapCPU takes the same
// queue lock again, so this relies on a lock that its holding thread can re-enter, as do the
// mapping calls made under SubmitCommand.
DrawableImage::~DrawableImage() {
    if (queue_ && (flags_ & (kFlagMapped | kFlagCpuData))) {
        ScopedLock lock(&queue_->GetQueueLock());
        UnmapCPU();
    }
    if (target_)
        target_->Release();
}

void DrawableImage::DeleteNow(DrawableImage* image) {
    delete image;
}

DrawableImage* DrawableImage::Create(DrawableImageContext* context, uint32_t format, ImageSize size,
                                     bool transparent, uint32_t fillColour) {
    if (!context)
        return nullptr;
    DrawableImage* image = new DrawableImage(context, transparent);
    if (!image)
        return nullptr;
    // Has to come before the fill: Initialize sets queue_, without which Run can neither submit
    // nor record, and creates the texture or records its creation ahead of the fill.
    image->Initialize(format, size);
    // For an opaque image 0x00112233 becomes 0xFF112233, so the stored alpha agrees with the image
    // being opaque.
    if (!transparent)
        fillColour |= 0xFF000000u;
    FillCommand fill(image, fillColour);
    image->Run(&fill);
    return image;
}

DrawableImage* DrawableImage::Create(DrawableImageContext* context, bool transparent, ImageBase* source) {
    if (!context || !source)
        return nullptr;
    DrawableImage* image = new DrawableImage(context, transparent);
    if (!image)
        return nullptr;
    // Set before Initialize, which sees the source and skips creating a texture. The image then
    // has none of its own until EnsureTexture copies the source's pixels.
    image->source_ = source;
    image->Initialize(source->GetFormat(), source->GetSize());
    return image;
}

// Sets size, format and queue first, because both ways of creating the texture below depend on
// them: CreateTextureAndTarget reads the size and format, and Run needs the queue.
void DrawableImage::Initialize(uint32_t format, ImageSize size) {
    if (target_) {
        target_->Release();
        target_ = nullptr;
    }
    RenderInterfaces interfaces;
    context_->GetRenderInterfaces(&interfaces);
    format_ = format;
    width_ = size.width;
    height_ = size.height;
    queue_ = context_->GetQueue();
    if (source_)
        return;
    // On a thread that may not create textures, creation becomes a command. Being issued first, it
    // keeps its place ahead of the operations that draw into the texture.
    if (interfaces.textureManager && interfaces.textureManager->CanCreateTextureCurrentThread()) {
        CreateTextureAndTarget(interfaces.hal, interfaces.textureManager);
    } else {
        CreateTextureCommand create(this);
        Run(&create);
    }
}

// fetch_sub returns the count before the decrement, so 1 marks the last reference. The
// acquire-release order lets the deleting thread see what other threads wrote before they let go.
void DrawableImage::Release() {
    if (refCount_.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // The source reference is dropped on the calling thread, even when the image itself is deleted
    // later on the render thread.
    source_ = nullptr;
    RenderInterfaces interfaces;
    if (context_)
        context_->GetRenderInterfaces(&interfaces);
    ThreadCommandQueue* renderQueue = queue_ ? queue_->GetRenderQueue() : nullptr;
    // Deletion is deferred only if there is a render queue, the render thread's id is known (not
    // 0) and this is another thread. Otherwise the image is deleted here.
    if (renderQueue && interfaces.renderThreadId != 0 && interfaces.renderThreadId != GetCurrentThreadId()) {
        DrawableImageDeleter* deleter = new DrawableImageDeleter(this);
        if (deleter) {
            renderQueue->PushThreadCommand(deleter);
            // Gives up this function's own reference to the command. The queue has to hold one of
            // its own until the command has run.
            deleter->Release();
            return;
        }
    }
    delete this;
}

Texture* DrawableImage::GetTexture(TextureManager* manager) {
    if (flags_ & kFlagDisposed)
        return nullptr;
    // While source_ is set the source supplies the texture, except for source types 0 and 7, which
    // fall through to this image's own. EnsureTexture clears source_, and from then on the own
    // texture is returned.
    if (source_) {
        int32_t type = source_->GetImageType();
        if (type != 0 && type != 7)
            return manager ? source_->GetTexture(manager) : source_->GetTexture();
    }
    return ImageBase::GetTexture();
}

void DrawableImage::TextureLost(uint32_t reason, void* arg1, void* arg2) {
    // The target was made from the lost texture, so it goes too. EnsureTexture makes a new one
    // when it finds a texture, a HAL and no target.
    if (reason == kTextureLostContents && target_) {
        target_->Release();
        target_ = nullptr;
    }
    ImageBase::TextureLost(reason, arg1, arg2);
}

bool DrawableImage::CreateTextureAndTarget(HAL* hal, TextureManager* manager) {
    if (!manager)
        return false;
    // An image with a zero side still gets a texture at least 1 pixel wide and high; width_ and
    // height_ keep the zero.
    ImageSize size{width_ ? width_ : 1, height_ ? height_ : 1};
    // Only the texture grows: a 300x200 image may get a 512x256 texture while width_ and height_
    // stay 300 and 200. Surfaces built from those two never reach the padding.
    if (!manager->IsNonPow2Supported(manager->GetDrawableImageFormat(), kTextureUse)) {
        size.width = NextPowerOfTwo(size.width);
        size.height = NextPowerOfTwo(size.height);
    }
    // While a source is set, the texture is created in the source's name. EnsureTexture clears
    // source_ before calling, so there the owner is this image.
    Image* owner = source_ ? static_cast<Image*>(source_.Get()) : static_cast<Image*>(this);
    Texture* texture = manager->CreateTexture(format_, 1, size, kTextureUse, owner);
    if (!texture) {
        Log::LogMessageById(&kLogTypeError, "DrawableImage: cannot create a %ux%u texture\n", size.width,
                            size.height);
        return false;
    }
    AdoptTexture(texture);
    // Without a HAL the texture alone counts as success; a target can be added later by
    // EnsureTexture.
    if (!hal)
        return true;
    RenderTarget* target = hal->CreateRenderTarget(texture, false);
    if (target_)
        target_->Release();
    target_ = target;
    // False here means that the target failed, but the texture has already been adopted and stays.
    // Callers that need only the texture must check for it separately, as EnsureTexture does.
    return target != nullptr;
}

// True when the pixels are in CPU memory, either through the texture's mapping or as a copy taken
// from the source. Call it with the queue lock held, since the flags can change otherwise.
bool DrawableImage::CanRunNow() const {
    return (flags_ & (kFlagMapped | kFlagCpuData)) != 0;
}

// Decides whether the command can skip the queue. It must be able to run on the CPU, the
// destination must already be mapped and idle, and so must each drawable source. A refusal leaves
// everything unchanged, so the caller can still record the command.
bool DrawableImage::SubmitCommand(DrawableCommand* command) {
    uint32_t req = command->GetRequirements();
    if (!(req & kCommandCPU) || !queue_)
        return false;
    ImageBase* sources[2] = {nullptr, nullptr};
    uint32_t count = command->GetSourceImages(sources);
    // References the command itself holds: the destination once and each source slot naming it.
    auto referencesHeld = [&](const ImageBase* image) {
        // An image that is the destination and also one source counts 2. With the owner's
        // reference, a total of 3 still passes, while a fourth belongs to someone else and sends
        // the command to the queue.
        int32_t held = image == this ? 1 : 0;
        for (uint32_t i = 0; i < count; ++i)
            held += sources[i] == image;
        return held;
    };
    // Held from the checks through the execution, so that the mapping cannot be closed between the
    // two.
    ScopedLock lock(&queue_->GetQueueLock());
    // Anyone besides the owner and this command (an earlier recorded command, a reader) may
    // still use the image: the command must keep its place in the queue.
    if (!CanRunNow() || GetRefCount() > 1 + referencesHeld(this))
        return false;
    // Pixels borrowed from a source are for reading only.
    if (!(req & kCommandReadOnly) && !(flags_ & kFlagMapped))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        // Empty slots and non-drawable images have no queued state to wait for, and this image has
        // already been checked above.
        if (!sources[i] || sources[i]->GetImageType() != kImageType || sources[i] == this)
            continue;
        DrawableImage* other = static_cast<DrawableImage*>(sources[i]);
        // A source that is unmapped or referenced elsewhere may still have recorded commands to
        // come. Reading it now would give pixels from before those commands.
        if (!other->CanRunNow() || other->GetRefCount() > 1 + referencesHeld(other))
            return false;
    }
    ExecuteOnCPU(command);
    // Commands that only read leave nothing to send to the GPU, so the image stays off the upload
    // list.
    if (!(req & kCommandReadOnly))
        MarkCPUModified();
    return true;
}

void* DrawableImage::AllocCommand(uint32_t size) {
    return queue_ ? queue_->AllocCommand(size) : nullptr;
}

// Tries the direct path first and otherwise copies the command into the queue. If there is no
// queue or no space the command is dropped, and any result variable it points to keeps the value
// its caller gave it.
void DrawableImage::Run(DrawableCommand* command) {
    context_->MarkChanged();
    if (SubmitCommand(command))
        return;
    if (!queue_)
        return;
    uint32_t req = command->GetRequirements();
    {
        // One lock covers reserving the space and filling it, so nobody else holding the lock can
        // meet a command that is not yet written.
        ScopedLock lock(&queue_->GetQueueLock());
        void* space = queue_->AllocCommand(command->GetSize());
        if (!space) {
            Log::LogMessageById(&kLogTypeError, "DrawableImage: command %d dropped (no queue space)\n",
                                command->GetType());
            return;
        }
        // The callers build their commands on the stack, so the queue needs a copy of its own that
        // outlives them.
        command->CopyTo(space);
    }
    // Done after the lock is released. Commands that write into a caller's local variable depend
    // on this flush, as the variable is gone once the caller returns.
    if (req & kCommandFlushNow)
        queue_->FlushCommands();
}

// Maps the sources, runs the command and records which rows it wrote. The return value tells only
// whether the destination was mapped: a source that cannot be read also gives true, with no pixel
// changed.
bool DrawableImage::ExecuteOnCPU(DrawableCommand* command) {
    DrawableSurface dest = GetMappedSurface();
    if (!dest.IsValid())
        return false;
    ImageBase* sources[2] = {nullptr, nullptr};
    uint32_t count = command->GetSourceImages(sources);
    DrawableSurface mapped[2];
    for (uint32_t i = 0; i < count; ++i) {
        // A present source that cannot be read makes the command change nothing.
        if (sources[i] && !MapSourceImage(sources[i], &mapped[i]))
            return true;
    }
    // An absent source reaches the command as a null pointer rather than as an invalid surface.
    command->ExecuteCPU(dest, count > 0 && sources[0] ? &mapped[0] : nullptr,
                        count > 1 && sources[1] ? &mapped[1] : nullptr);
    if (!(command->GetStaticRequirements() & kCommandReadOnly)) {
        uint32_t top = 0, bottom = 0;
        command->GetChangedRows(dest.height, &top, &bottom);
        // An empty range must not be merged: a top of 0 with a bottom of 0 would pull changedTop_
        // down to row 0. Otherwise the ranges join, so rows 10 to 20 followed by 5 to 12 give 5 to
        // 20.
        if (top < bottom) {
            changedTop_ = std::min(changedTop_, top);
            changedBottom_ = std::max(changedBottom_, bottom);
        }
    }
    return true;
}

// Gives a view, not a copy. The surface points into the image's own data, so it is good only while
// that image lives and, for a drawable image, stays mapped.
bool DrawableImage::MapSourceImage(ImageBase* image, DrawableSurface* out) {
    *out = DrawableSurface();
    if (!image)
        return false;
    int32_t type = image->GetImageType();
    if (type == kImageType) {
        DrawableImage* drawable = static_cast<DrawableImage*>(image);
        // Maps the source on demand. Read-only lets an image that still has a source of its own
        // use those pixels without creating a texture.
        if (!drawable->MapForCPU(true))
            return false;
        *out = drawable->GetMappedSurface();
    } else if (type == RawImage::kImageType) {
        RawImage* raw = static_cast<RawImage*>(image);
        uint32_t format = raw->GetFormat() & ImageData::kFormatMask;
        // Surfaces are made here only from these two raw formats. Others are refused, and
        // EnsureTexture then turns to the source's Decode instead.
        if (format != ImageFormat_RGBA8 && format != ImageFormat_BGRA8)
            return false;
        ImageSize size = raw->GetSize();
        *out = DrawableSurface(&raw->GetImageData(), size.width, size.height, true);
    }
    return out->IsValid();
}

// Uses the image's size, not the texture's, which may be rounded up. The surface refers to data_
// and so must not be used after UnmapCPU clears it.
DrawableSurface DrawableImage::GetMappedSurface() const {
    if (!(flags_ & (kFlagMapped | kFlagCpuData)))
        return DrawableSurface();
    return DrawableSurface(&data_, width_, height_, transparent_);
}

// Tries the cheapest way first: an existing mapping, then for reading the source's pixels, and
// last the image's own texture, which for an image with a source means copying the pixels in
// first.
bool DrawableImage::MapForCPU(bool readOnly) {
    if (!queue_)
        return false;
    ScopedLock lock(&queue_->GetQueueLock());
    if (flags_ & (kFlagMapped | kFlagCpuData))
        return true;
    if (!context_)
        return false;
    if (readOnly && source_) {
        DrawableSurface borrowed;
        // Sets only kFlagCpuData, as no texture is mapped. That makes SubmitCommand refuse writing
        // commands and tells UnmapCPU that there is no texture to unmap.
        if (MapSourceImage(source_.Get(), &borrowed) && borrowed.data && data_.CopyFrom(*borrowed.data)) {
            flags_ |= kFlagCpuData;
            return true;
        }
    }
    RenderInterfaces interfaces;
    context_->GetRenderInterfaces(&interfaces);
    if (source_ && !EnsureTexture(interfaces.hal, interfaces.textureManager))
        return false;
    // The base class call returns the image's own texture; GetTexture with a manager could return
    // the source's.
    Texture* texture = ImageBase::GetTexture();
    if (texture && (flags_ & kFlagDisposed) == 0 && texture->Map(&data_, 0, 1))
        flags_ |= kFlagMapped | kFlagCpuData;
    return (flags_ & (kFlagMapped | kFlagCpuData)) != 0;
}

void DrawableImage::UnmapCPU() {
    if (!queue_)
        return;
    ScopedLock lock(&queue_->GetQueueLock());
    // Only a real texture mapping has rows to report and needs an Unmap. Pixels taken from a
    // source are just cleared below.
    if (flags_ & kFlagMapped) {
        if (Texture* texture = ImageBase::GetTexture()) {
            // Only the rows the commands wrote go back to the GPU.
            texture->SetMappedRowsChanged(changedTop_, changedBottom_);
            texture->Unmap();
        }
    }
    // Back to the empty range, so that the min and max in ExecuteOnCPU start afresh with the next
    // mapping.
    changedTop_ = UINT32_MAX;
    changedBottom_ = 0;
    if (flags_ & (kFlagMapped | kFlagCpuData))
        data_.Clear();
    flags_ &= ~(kFlagMapped | kFlagCpuData);
}

// The CPU copy is now the newer one, so the image is listed for upload. MarkGPUModified is the
// counterpart after drawing on the GPU and lists it for readback.
void DrawableImage::MarkCPUModified() {
    context_->MarkChanged();
    if (queue_)
        queue_->AddToUploadList(this);
}

void DrawableImage::MarkGPUModified() {
    context_->MarkChanged();
    if (queue_)
        queue_->AddToReadbackList(this);
}

// Brings the image to the state GPU work needs. An existing texture only gains a missing target,
// an image without a source gets a new texture, and an image with a source gets a texture filled
// with the source's pixels and then stands on its own.
bool DrawableImage::EnsureTexture(HAL* hal, TextureManager* manager) {
    if (Texture* texture = ImageBase::GetTexture()) {
        if (hal && !target_)
            target_ = hal->CreateRenderTarget(texture, false);
        return !hal || target_ != nullptr;
    }
    if (!source_)
        return CreateTextureAndTarget(hal, manager);
    if (!manager)
        return false;
    // The source's pixels are decoded into the new texture's mapping.
    Ptr<ImageBase> source = source_;
    // Cleared before the texture is created, so that this image becomes its owner. The local
    // reference keeps the source alive until its pixels have been copied.
    source_ = nullptr;
    format_ = manager->GetDrawableImageFormat();
    width_ = source->GetSize().width;
    height_ = source->GetSize().height;
    // A missing target alone does not stop the copy: the call may return false and still leave a
    // usable texture.
    if (!CreateTextureAndTarget(hal, manager) && !ImageBase::GetTexture())
        return false;
    Texture* texture = ImageBase::GetTexture();
    ImageData mapping;
    if (!texture->Map(&mapping, 0, 1))
        return false;
    DrawableSurface dest(&mapping, width_, height_, true);
    DrawableSurface from;
    // Drawable images and raw images in the two accepted formats are copied pixel by pixel through
    // the surfaces, limited to the smaller of the two sizes.
    if (MapSourceImage(source.Get(), &from)) {
        for (uint32_t y = 0; y < dest.height && y < from.height; ++y)
            for (uint32_t x = 0; x < dest.width && x < from.width; ++x)
                dest.Set(x, y, from.Get(x, y));
    } else {
        // The source decodes rows of its own format (3-byte RGB for a JPEG tag): each row is
        // converted into the texture's, never copied byte for byte.
        const uint32_t from = source->GetFormat() & ImageData::kFormatMask;
        const uint32_t to = uint32_t(mapping.format) & ImageData::kFormatMask;
        ScanlineConverter converter = GetScanlineConverter(to, from);
        // Equal formats may have no converter, and then rows can be copied as they are. For
        // different formats without a converter the decode is skipped and logged.
        if (!converter && from == to)
            converter = CopyScanline;
        if (!converter || !source->Decode(&mapping, converter, nullptr))
            Log::LogMessageById(&kLogTypeError,
                                "DrawableImage: source pixels of format %u not converted to %u\n", from, to);
    }
    // Reached on both copy paths, and also after a failed conversion, so the mapping is always
    // closed before the texture is used.
    texture->Unmap();
    return true;
}

void DrawableImage::DisposeTexture(TextureManager* manager) {
    if (queue_) {
        // Unmapping comes first, while the texture is still valid. Once the disposed flag is set,
        // GetTexture returns null and MapForCPU no longer maps the texture.
        ScopedLock lock(&queue_->GetQueueLock());
        UnmapCPU();
        flags_ |= kFlagDisposed;
    }
    // Asks the base class, because the image's own GetTexture already returns null for a disposed
    // image.
    Texture* texture = ImageBase::GetTexture();
    // The placeholder is the manager's texture, not this image's, and must survive the disposal.
    if (texture && (!manager || texture != manager->GetPlaceholderTexture()))
        texture->LoseForGood();
}

// Script operations.

void DrawableImage::ApplyFilter(ImageBase* source, const DrawableRect& rect, DrawablePoint point,
                                Filter* filter) {
    if (!source || !filter)
        return;
    // A recorded command must not see later changes the script makes to its filter.
    Ptr<Filter> copy = AdoptRef(filter->Clone());
    if (!copy)
        return;
    ApplyFilterCommand command(this, source, rect, point, copy.Get());
    Run(&command);
}

RectF DrawableImage::FilterBounds(const RectF& rectTwips, const Filter* filter) {
    return DrawableFilter::FilterBounds(rectTwips, filter);
}

DrawableRect DrawableImage::GenerateFilterRect(const DrawableRect& rect, const Filter* filter) {
    return DrawableFilter::FilterRect(rect, filter);
}

void DrawableImage::ColorTransform(const DrawableRect& rect, const float cxform[8]) {
    // The image is both destination and source, so the command reads the pixels it replaces;
    // Scroll does the same.
    ColorTransformCommand command(this, this, rect, cxform);
    Run(&command);
}

void DrawableImage::Compare(ImageBase* first, ImageBase* second) {
    CompareCommand command(this, first, second, DrawableRect{0, 0, int32_t(width_), int32_t(height_)});
    Run(&command);
}

void DrawableImage::CopyChannel(ImageBase* source, const DrawableRect& rect, DrawablePoint point,
                                int32_t sourceChannel, int32_t destChannel) {
    CopyChannelCommand command(this, source, rect, point, sourceChannel, destChannel);
    Run(&command);
}

void DrawableImage::CopyPixels(ImageBase* source, const DrawableRect& rect, DrawablePoint point,
                               ImageBase* alphaImage, const DrawablePoint* alphaPoint, bool mergeAlpha) {
    // A null alphaPoint becomes a default-constructed point.
    CopyPixelsCommand command(this, source, rect, point, alphaImage,
                              alphaPoint ? *alphaPoint : DrawablePoint(), mergeAlpha);
    Run(&command);
}

// Goes through Run like any other operation, so commands recorded earlier still find the texture
// when their turn comes.
void DrawableImage::Dispose() {
    DisposeCommand command(this);
    Run(&command);
}

void DrawableImage::DrawBitmap(ImageBase* source, const DrawBitmapParams& params) {
    DrawBitmapCommand command(this, source, params);
    Run(&command);
}

// Checks the input, clones the node under a new root, sets the root up with the viewport and
// matrix, captures, and then issues the draw. The clone keeps later changes to the node out of the
// picture.
void DrawableImage::DrawDisplayObject(TreeNode* node, const DrawBitmapParams& params) {
    Context* renderContext = context_ ? context_->GetRenderContext() : nullptr;
    if (!node || !renderContext || !queue_ || width_ == 0 || height_ == 0)
        return;
    RenderInterfaces interfaces;
    context_->GetRenderInterfaces(&interfaces);
    // Trees are drawn by a renderer only.
    if (!interfaces.hal) {
        // The atomic exchange lets one call ever log this, even if several threads get here
        // together.
        static std::atomic<bool> logged{false};
        if (!logged.exchange(true))
            Log::LogMessageById(&kLogTypeWarning,
                                "DrawableImage: draw of a display object needs a renderer\n");
        return;
    }
    const Matrix2x4& m = params.matrix;
    // Computed in double so that products of small scales do not vanish: a scale of 0.05 on both
    // axes gives 0.0025. Zero means that the node would collapse to a line or a point.
    const double det = double(m.M[0][0]) * m.M[1][1] - double(m.M[0][1]) * m.M[1][0];
    if (!std::isfinite(det) || det == 0 || !std::isfinite(m.M[0][3]) || !std::isfinite(m.M[1][3]))
        return;
    Viewport vp;
    vp.BufferWidth = vp.Width = int32_t(width_);
    vp.BufferHeight = vp.Height = int32_t(height_);
    vp.Flags = Viewport::kFlagFrameRect;
    if (params.hasClip) {
        // Clamps the clip to the image. On a 100x50 image, a clip from (-10, 10) to (200, 40)
        // gives left 0, top 10, width 100 and height 30. The 64-bit type keeps signed clip values
        // and unsigned sizes comparable.
        const int64_t x1 = std::max<int64_t>(params.clip.x1, 0), y1 = std::max<int64_t>(params.clip.y1, 0);
        const int64_t x2 = std::min<int64_t>(params.clip.x2, width_),
                      y2 = std::min<int64_t>(params.clip.y2, height_);
        if (x2 <= x1 || y2 <= y1)
            return;
        // The viewport is the clip; the tree keeps the image's own pixel coordinates.
        vp.Left = int32_t(x1);
        vp.Top = int32_t(y1);
        vp.Width = int32_t(x2 - x1);
        vp.Height = int32_t(y2 - y1);
    }
    TreeRoot* root = renderContext->CreateRootNode();
    TreeNode* clone = nullptr;
    if (root && node->GetReadOnlyData()->kind == kNodeRoot) {
        // A whole display (the stage): its children under a container, as roots do not nest.
        const auto* children = static_cast<const TreeContainerData*>(node->GetReadOnlyData());
        TreeContainer* container = renderContext->CreateContainerNode();
        // A failed clone or add releases the container and ends the loop through the null test, so
        // a display is drawn with all its children or not at all.
        for (size_t i = 0; container && i < children->GetChildCount(); ++i) {
            TreeNode* child = children->GetChild(i)->Clone(renderContext);
            const bool added = child && container->AddChild(child);
            if (child)
                child->Release();
            if (!added) {
                container->Release();
                container = nullptr;
            }
        }
        clone = container;
    } else if (root) {
        clone = node->Clone(renderContext);
    }
    if (!clone) {
        if (root)
            root->Release();
        return;
    }
    // Replaces the node's own placement, since the root gets params.matrix below and both would
    // otherwise apply. Visibility is forced on, so a hidden object can be drawn too.
    clone->SetMatrix(Matrix2x4::Identity);
    clone->SetVisible(true);
    Cxform cx = Cxform::Identity;
    // The first four values of params.cxform are the multipliers and the last four the addends.
    for (int i = 0; i < 4; ++i) {
        cx.M[Cxform::kMul][i] = params.cxform[i];
        cx.M[Cxform::kAdd][i] = params.cxform[4 + i];
    }
    // Writable data is requested only when the transform differs, which avoids marking a change
    // that is none.
    if (!(cx == clone->GetReadOnlyData()->cxform)) {
        if (NodeData* data = clone->GetWritableData(kChangeCxform))
            data->cxform = cx;
    }
    clone->SetBlendMode(params.blendMode);
    // root cannot be null here, because a clone is made only when there is a root.
    const bool added = root->AddChild(clone);
    clone->Release();
    if (!added) {
        root->Release();
        return;
    }
    root->SetViewport(vp);
    root->SetMatrix(m);
    if (params.edgeAAMode)
        root->SetEdgeAAMode(params.edgeAAMode);
    context_->MarkChanged();
    // The new tree reaches the render side with this capture, which also closes the pages
    // recorded so far and lets go of the roots of earlier draws.
    context_->OnCapture();
    // Issued after the capture, because the render side can draw the root only once it knows the
    // new tree.
    DrawCommand command(this, root);
    Run(&command);
}

void DrawableImage::FillRect(const DrawableRect& rect, uint32_t colour) {
    FillRectCommand command(this, rect, colour);
    Run(&command);
}

void DrawableImage::FloodFill(int32_t x, int32_t y, uint32_t colour) {
    FloodFillCommand command(this, x, y, colour);
    Run(&command);
}

DrawableRect DrawableImage::GetColorBoundsRect(uint32_t mask, uint32_t colour, bool findColour) {
    DrawableRect result;
    // An opaque image has no meaningful alpha to compare, so a mask of 0xFFFFFFFF becomes
    // 0x00FFFFFF.
    if (!transparent_)
        mask &= 0xFFFFFFu;
    GetColorBoundsRectCommand command(this, mask, colour, findColour, &result);
    Run(&command);
    return result;
}

uint32_t DrawableImage::GetPixel32(int32_t x, int32_t y) {
    if (x < 0 || y < 0 || uint32_t(x) >= width_ || uint32_t(y) >= height_)
        return 0;
    // The command writes through this pointer. If it is dropped the caller gets 0, the same as for
    // a point outside the image.
    uint32_t result = 0;
    GetPixelCommand command(this, x, y, &result);
    Run(&command);
    return result;
}

void DrawableImage::GetPixels(const DrawableRect& rect, DrawablePixelOutput* out) {
    // A rectangle that leaves the image is refused whole, not clipped, and out is left untouched.
    // At width 100 an x2 of 100 passes and 101 does not. Widening to 64 bits keeps a negative edge
    // from turning into a huge unsigned one.
    if (int64_t(rect.x2) > width_ || int64_t(rect.y2) > height_ || rect.x1 < 0 || rect.y1 < 0)
        return;
    GetPixelsCommand command(this, rect, out);
    Run(&command);
}

void DrawableImage::Histogram(const DrawableRect* rect, uint32_t counts[1024]) {
    // Cleared here, so that the counts are zero even if the command is dropped.
    std::memset(counts, 0, sizeof(uint32_t) * 1024);
    DrawableRect all{0, 0, int32_t(width_), int32_t(height_)};
    HistogramCommand command(this, rect ? *rect : all, counts);
    Run(&command);
}

bool DrawableImage::HitTest(DrawablePoint firstPoint, const DrawableRect& rect, uint32_t firstAlpha) {
    bool result = false;
    // The one-image form: no second image, a default second point and a second threshold of 0.
    HitTestCommand command(this, nullptr, rect, firstPoint, DrawablePoint(), firstAlpha, 0, &result);
    Run(&command);
    return result;
}

bool DrawableImage::HitTest(ImageBase* second, DrawablePoint firstPoint, DrawablePoint secondPoint,
                            uint32_t firstAlpha, uint32_t secondAlpha) {
    bool result = false;
    HitTestCommand command(this, second, DrawableRect(), firstPoint, secondPoint, firstAlpha, secondAlpha,
                           &result);
    Run(&command);
    return result;
}

void DrawableImage::Merge(ImageBase* source, const DrawableRect& rect, DrawablePoint point, uint32_t red,
                          uint32_t green, uint32_t blue, uint32_t alpha) {
    const uint32_t m[4] = {red, green, blue, alpha};
    MergeCommand command(this, source, rect, point, m);
    Run(&command);
}

void DrawableImage::Noise(int32_t seed, uint32_t low, uint32_t high, uint32_t channelOptions,
                          bool grayScale) {
    NoiseCommand command(this, seed, low, high, channelOptions, grayScale);
    Run(&command);
}

void DrawableImage::PaletteMap(ImageBase* source, const DrawableRect& rect, DrawablePoint point,
                               const uint32_t* const tables[4]) {
    PaletteMapCommand command(this, source, rect, point, tables);
    Run(&command);
}

void DrawableImage::PerlinNoise(const PerlinNoiseParams& params) {
    PerlinNoiseCommand command(this, params);
    // Limits the count in the command's own copy before it is run or recorded; the caller's
    // parameters stay as they were.
    if (command.params.offsetCount > PerlinNoiseParams::kMaxOffsets)
        command.params.offsetCount = PerlinNoiseParams::kMaxOffsets;
    Run(&command);
}

int32_t DrawableImage::PixelDissolve(ImageBase* source, const DrawableRect& rect, DrawablePoint point,
                                     int32_t seed, int32_t numPixels, uint32_t fillColour) {
    int32_t result = 0;
    // An image dissolving into itself is passed as a null source, so it is not counted as a source
    // in SubmitCommand.
    PixelDissolveCommand command(this, source == this ? nullptr : source, rect, point, seed, numPixels,
                                 fillColour, &result);
    Run(&command);
    return result;
}

void DrawableImage::Scroll(int32_t dx, int32_t dy) {
    ScrollCommand command(this, this, DrawableRect{0, 0, int32_t(width_), int32_t(height_)}, dx, dy);
    Run(&command);
}

void DrawableImage::SetPixelImpl(int32_t x, int32_t y, uint32_t colour, bool useAlpha) {
    if (x < 0 || y < 0 || uint32_t(x) >= width_ || uint32_t(y) >= height_)
        return;
    SetPixelCommand command(this, x, y, colour, useAlpha);
    Run(&command);
}

bool DrawableImage::SetPixels(const DrawableRect& rect, DrawablePixelInput* in) {
    // Unlike GetPixels, this clips a rectangle that overlaps the image and refuses only one that
    // lies wholly beyond an edge. On a 100x100 image, (-5, 10) to (120, 50) becomes (0, 10) to
    // (100, 50).
    if (int64_t(rect.y1) > height_ || rect.y2 < 0 || rect.x2 < 0 || int64_t(rect.x1) > width_)
        return false;
    DrawableRect clipped{rect.x1 < 0 ? 0 : rect.x1, rect.y1 < 0 ? 0 : rect.y1,
                         int64_t(rect.x2) > width_ ? int32_t(width_) : rect.x2,
                         int64_t(rect.y2) > height_ ? int32_t(height_) : rect.y2};
    bool result = false;
    SetPixelsCommand command(this, clipped, in, &result);
    Run(&command);
    return result;
}

uint32_t DrawableImage::Threshold(ImageBase* source, const DrawableRect& rect, DrawablePoint point,
                                  int32_t operation, uint32_t threshold, uint32_t colour, uint32_t mask,
                                  bool copySource) {
    // Stays 0 if the command is dropped.
    uint32_t result = 0;
    ThresholdCommand command(this, source, rect, point, operation, threshold, colour, mask, copySource,
                             &result);
    Run(&command);
    return result;
}

} // namespace Render
} // namespace Rediduduv
