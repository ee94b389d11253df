// The glyph cache: textures and their update, raster glyph images, effects and font links.
#include "render/glyph/GlyphCache.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "kernel/heap/Memory.h"
#include "kernel/log/Log.h"
#include "kernel/thread/Lock.h"
#include "render/context/RenderSync.h"
#include "render/font/Font.h"
#include "render/glyph/TextMeshBuilder.h"
#include "render/hal/HAL.h"
#include "render/image/RawImage.h"
#include "render/image/ResizeImage.h"
#include "render/image/texture/TextureManager.h"
#include "render/primitives/PrimitiveFill.h"
#include "render/primitives/PrimitiveFillManager.h"
#include "render/shape/ShapeData.h"
#include "render/tess/RecursiveGaussianBlur.h"

namespace Rediduduv {
namespace Render {

namespace {

constexpr uint16_t kSizeClasses[GlyphCache::kSizeClassCount] = {0,  2,  4,   6,   8,   12,  16,  18,  22,
                                                                26, 32, 36,  40,  45,  50,  56,  64,  72,
                                                                80, 90, 108, 128, 147, 168, 194, 222, 256};
constexpr uint32_t kUsageMapped = 192;
constexpr uint32_t kUsageStaged = 32;
constexpr uint32_t kUsageMemory = 16;
constexpr uint32_t kCapsMap = 0x80;
constexpr uint32_t kCapsUpdateRects = 0x20;

uint32_t RoundUpPow2(int32_t v) {
    uint32_t n = 64;
    while (n < uint32_t(v > 0 ? v : 0) && n < 0x8000)
        n <<= 1;
    return n;
}


// The rasterized cells' bounds widened by the pads and a rectangle of that size (its height cut to
// maxH) from alloc; the rasterizer is cleared when none is had.
struct CellPlace {
    int32_t minX = 0, minY = 0;
    uint32_t width = 0, height = 0; // as asked: the rectangle may be larger
    bool cells = false;
};

template <class Alloc>
GlyphRect* PlaceCells(Rasterizer& r, int32_t padX, int32_t padY, int32_t maxH, CellPlace* p, Alloc alloc) {
    int32_t maxX = 0, maxY = 0;
    p->cells = r.SortCells();
    if (p->cells) {
        p->minX = r.GetMinX() - padX;
        p->minY = r.GetMinY() - padY;
        maxX = r.GetMaxX() + padX;
        maxY = r.GetMaxY() + padY;
    }
    p->width = uint32_t(maxX - p->minX + 1);
    p->height = std::min(uint32_t(maxY - p->minY + 1), uint32_t(maxH));
    GlyphRect* rect = alloc(p->width, p->height);
    if (!rect)
        r.Clear();
    return rect;
}

} // namespace

// ---- GlyphCacheImage ----

void GlyphCacheImage::Release() {
    if (refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

uint32_t GlyphCacheImage::GetFormat() const {
    return ImageFormat_A8;
}

void GlyphCacheImage::TextureLost(uint32_t reason, void* arg1, void* arg2) {
    ImageBase::TextureLost(kTextureLostDetach, arg1, arg2);
    (void)reason;
    if (GlyphCache* cache = cache_)
        cache->OnTextureLost(index_);
}

// ---- Notifier ----

void GlyphCache::Notifier::ReleaseTextMesh(TextMeshBuilder* textMesh) {
    if (textMesh)
        textMesh->Clear();
}

void GlyphCache::Notifier::PinUsedTextMeshes() {
    GlyphCache* c = cache_;
    for (TextMeshBuilder* m : c->usedMeshes_) {
        m->TouchSlots();
        m->SetFlags((m->GetFlags() & ~uint32_t(TextMeshBuilder::kFlagUsed)) | TextMeshBuilder::kFlagPinned);
        c->pinnedMeshes_.PushBack(m);
    }
    c->usedMeshes_.ClearKeepCapacity();
    // Texts on screen that were not touched since the last pass are pinned as well.
    for (TextMeshBuilder* m : c->drawnMeshes_) {
        if (m->GetFlags() & (TextMeshBuilder::kFlagUsed | TextMeshBuilder::kFlagPinned))
            continue;
        if (!c->pinnedMeshes_.PushBack(m))
            continue;
        m->TouchSlots();
        m->SetFlags(m->GetFlags() | TextMeshBuilder::kFlagPinned);
    }
}

bool GlyphCache::Notifier::UnpinRetiredTextMeshes() {
    GlyphCache* c = cache_;
    bool any = false;
    for (size_t i = 0; i < c->pinnedMeshes_.GetSize();) {
        TextMeshBuilder* m = c->pinnedMeshes_[i];
        if (m->GetUseState() > 3) {
            ++i;
            continue;
        }
        m->UpdateSlotFences(m->GetFence());
        m->SetFlags(m->GetFlags() & ~uint32_t(TextMeshBuilder::kFlagPinned));
        c->pinnedMeshes_.RemoveAt(i);
        any = true;
    }
    return any;
}

void GlyphCache::AddUsedTextMesh(TextMeshBuilder* textMesh) {
    if (textMesh->GetFlags() & (TextMeshBuilder::kFlagUsed | TextMeshBuilder::kFlagPinned))
        return;
    if (usedMeshes_.PushBack(textMesh))
        textMesh->SetFlags(textMesh->GetFlags() | TextMeshBuilder::kFlagUsed);
}

void GlyphCache::AddDrawnTextMesh(TextMeshBuilder* textMesh) {
    textMesh->SetDrawnFrame(frame_);
    if (textMesh->GetFlags() & TextMeshBuilder::kFlagDrawn)
        return;
    if (drawnMeshes_.PushBack(textMesh))
        textMesh->SetFlags(textMesh->GetFlags() | TextMeshBuilder::kFlagDrawn);
}

void GlyphCache::RemoveTextMesh(TextMeshBuilder* textMesh) {
    if (textMesh->GetFlags() & TextMeshBuilder::kFlagDrawn) {
        for (size_t i = 0; i < drawnMeshes_.GetSize(); ++i)
            if (drawnMeshes_[i] == textMesh) {
                drawnMeshes_.RemoveAt(i);
                break;
            }
        textMesh->SetFlags(textMesh->GetFlags() & ~uint32_t(TextMeshBuilder::kFlagDrawn));
    }
    Array<TextMeshBuilder*>& list =
        (textMesh->GetFlags() & TextMeshBuilder::kFlagPinned) ? pinnedMeshes_ : usedMeshes_;
    for (size_t i = 0; i < list.GetSize(); ++i)
        if (list[i] == textMesh) {
            list.RemoveAt(i);
            break;
        }
    textMesh->SetFlags(textMesh->GetFlags() &
                       ~uint32_t(TextMeshBuilder::kFlagUsed | TextMeshBuilder::kFlagPinned));
}

// ---- Life cycle ----

GlyphCache::GlyphCache(Heap* heap) : heap_(heap), fitter_(heap), rasterizer_(heap) {
    uint32_t c = 0;
    for (uint32_t i = 0; i < 256; ++i) {
        while (c + 1 < kSizeClassCount && kSizeClasses[c] < i)
            ++c;
        sizeClass_[i] = kSizeClasses[c];
    }
    const float a[3] = {0.8888889f, 0.22222222f, 0.022222223f};
    const float s = a[0] + 2 * a[1] + 2 * a[2];
    for (uint32_t k = 0; k < 3; ++k)
        for (uint32_t i = 0; i < 256; ++i)
            filter_[k][i] = uint8_t(std::floor(a[k] * float(i) / s));
}

GlyphCache::~GlyphCache() {
    ReleaseAll();
    linkSet_.Clear(); // fonts still linked keep the set until they go
}

void GlyphCache::Initialize(HAL* hal, PrimitiveFillManager* fillManager) {
    hal_ = hal;
    fillManager_ = fillManager;
    if (hal)
        params_ = hal->GetGlyphCacheParams();
    if (CanCreateTexturesNow())
        CreateTextures();
}

bool GlyphCache::CanCreateTexturesNow() const {
    if (!hal_ || !hal_->IsInitialized())
        return false;
    // A HAL started off its render thread would wait for that thread to make the textures:
    // they are made at its first frame instead.
    TextureManager* textures = hal_->GetTextureManager();
    return !textures || textures->CanCreateTextureCurrentThread();
}

RenderQueueHooks* GlyphCache::GetHooks() const {
    return hal_ ? hal_->GetRenderQueueHooks() : nullptr;
}

void GlyphCache::DetachHook() {
    if (hooks_ && hooks_->Hooks[kHookIndex] == this) {
        hooks_->Hooks[kHookIndex] = nullptr;
        hooks_->Bits &= ~kHookBit;
    }
    hooks_ = nullptr;
}

bool GlyphCache::CreateTextures() {
    ReleaseAll();
    if (!hal_)
        return false;
    textureManager_ = hal_->GetTextureManager();
    textureWidth_ = RoundUpPow2(params_.CacheTextureWidth);
    textureHeight_ = RoundUpPow2(params_.CacheTextureHeight);
    textureCount_ = params_.CacheTextureCount <= 0 ? 0 : uint32_t(params_.CacheTextureCount);
    if (textureCount_ > kMaxTextures)
        textureCount_ = kMaxTextures;
    if (!textureManager_)
        textureCount_ = 0;
    if (textureCount_ > 0) {
        InitQueue();
        const uint32_t caps = textureManager_->GetTextureFormatSupport(ImageFormat_A8);
        if (caps & kCapsMap) {
            method_ = kUpdateMapped;
        } else if (caps & kCapsUpdateRects) {
            method_ = kUpdateStaged;
            ImageSize size{uint32_t(params_.StagingWidth > 0 ? params_.StagingWidth : 1),
                           uint32_t(params_.StagingHeight > 0 ? params_.StagingHeight : 1)};
            staging_ = RawImage::Create(ImageFormat_A8, size, 0, heap_, nullptr);
            stagingX_ = stagingY_ = stagingRowHeight_ = 0;
        } else {
            method_ = kUpdateMemoryImage;
        }
        for (uint32_t i = 0; i < textureCount_; ++i)
            InitTexture(i);
    }
    if (!linkSet_)
        linkSet_ = AdoptRef(new FontLinkRegistry(nullptr, nullptr)); // only this cache reads it
    if (fillManager_) {
        solidFill_ = AdoptRef(fillManager_->CreateFill(
            PrimitiveFillData(FillVertexColourFactor, 0, &VertexFormat::DefaultFill)));
        maskFill_ =
            AdoptRef(fillManager_->CreateFill(PrimitiveFillData(FillMask, 0, &VertexFormat::PositionOnly)));
    }
    if ((hooks_ = GetHooks()) != nullptr)
        hooks_->Hooks[kHookIndex] = this;
    texturesCreated_ = true;
    return true;
}

void GlyphCache::InitQueue() {
    // The packer works in the size asked for, never beyond the texture made.
    auto within = [](int32_t asked, uint32_t made) {
        return asked <= 0 || uint32_t(asked) > made ? made : uint32_t(asked);
    };
    queue_.Init(&notifier_, 0, textureCount_, within(params_.CacheTextureWidth, textureWidth_),
                within(params_.CacheTextureHeight, textureHeight_),
                params_.MaxSlotHeight > 0 ? uint32_t(params_.MaxSlotHeight) : 0, params_.WaitForFences);
}

bool GlyphCache::InitTexture(uint32_t index) {
    TextureRecord& rec = textures_[index];
    ReleaseTexture(index);
    if (!textureManager_)
        return false;
    ImageSize size{textureWidth_, textureHeight_};
    Texture* texture = nullptr;
    if (method_ == kUpdateMemoryImage) {
        RawImage* image = RawImage::Create(ImageFormat_A8, size, kUsageMemory, heap_, nullptr);
        if (image) {
            ImagePlane* plane = image->GetImageData().GetPlane(0);
            if (plane && plane->data)
                std::memset(plane->data, 0, size_t(plane->dataSize));
            rec.image = image;
            texture = image->GetTexture(textureManager_);
            if (texture)
                texture->AddRef();
        }
    } else {
        auto* image = new GlyphCacheImage(this, index, size);
        rec.image = image;
        texture = textureManager_->CreateTexture(
            ImageFormat_A8, 1, size, method_ == kUpdateMapped ? kUsageMapped : kUsageStaged, image);
        if (texture)
            image->AttachTexture(texture);
    }
    rec.texture = AdoptRef(texture);
    if (texture && fillManager_) {
        PrimitiveFillData data(FillUVTextureColour, 0, &VertexFormat::UVColor);
        data.Textures[0] = texture;
        data.Modes[0] = FillMode{1, 1};
        rec.fill = AdoptRef(fillManager_->CreateFill(data));
    }
    rec.valid = texture != nullptr;
    return rec.valid;
}

void GlyphCache::ReleaseTexture(uint32_t index) {
    TextureRecord& rec = textures_[index];
    if (rec.mapped && rec.texture && textureManager_ && method_ == kUpdateMapped)
        textureManager_->UnmapTexture(rec.texture.Get(), false);
    rec.mapped = false;
    rec.mapping = nullptr;
    rec.plane = ImagePlane();
    rec.fill.Clear();
    if (rec.image) {
        if (method_ != kUpdateMemoryImage)
            static_cast<GlyphCacheImage*>(rec.image)->DetachCache();
        rec.image->DetachTexture();
        rec.image->Release();
        rec.image = nullptr;
    }
    rec.texture.Clear();
    rec.valid = false;
    rec.staged = 0;
}

void GlyphCache::ReleaseAll() {
    for (TextMeshBuilder* m : usedMeshes_)
        m->SetFlags(m->GetFlags() & ~uint32_t(TextMeshBuilder::kFlagUsed));
    for (TextMeshBuilder* m : pinnedMeshes_)
        m->SetFlags(m->GetFlags() & ~uint32_t(TextMeshBuilder::kFlagPinned));
    usedMeshes_.Clear();
    pinnedMeshes_.Clear();
    ForgetDrawnTextMeshes();
    queue_.Clear();
    DropVectorGlyphs(nullptr);
    for (uint32_t i = 0; i < kMaxTextures; ++i)
        ReleaseTexture(i);
    if (staging_) {
        staging_->Release();
        staging_ = nullptr;
    }
    stagingX_ = stagingY_ = stagingRowHeight_ = 0;
    stagedRects_.Clear();
    solidFill_.Clear();
    maskFill_.Clear();
    // The link set stays: fonts keep pointers to their links, and only the font side may drop
    // them. Released links are processed now; the queue holds no glyph of any font any more.
    ProcessReleasedLinks();
    DetachHook();
    textureCount_ = 0;
    texturesCreated_ = false;
}

void GlyphCache::ForgetDrawnTextMeshes() {
    for (TextMeshBuilder* m : drawnMeshes_)
        m->SetFlags(m->GetFlags() & ~uint32_t(TextMeshBuilder::kFlagDrawn));
    drawnMeshes_.Clear();
}

void GlyphCache::OnBeginFrame() {
    // Texts not drawn in the last frame are off screen: their slots may go.
    ++frame_;
    size_t kept = 0;
    for (size_t i = 0; i < drawnMeshes_.GetSize(); ++i) {
        TextMeshBuilder* m = drawnMeshes_[i];
        if (frame_ - m->GetDrawnFrame() <= 1)
            drawnMeshes_[kept++] = m;
        else
            m->SetFlags(m->GetFlags() & ~uint32_t(TextMeshBuilder::kFlagDrawn));
    }
    if (kept < drawnMeshes_.GetSize())
        drawnMeshes_.RemoveRange(kept, drawnMeshes_.GetSize() - kept);
    if (!hal_)
        return;
    // Parameters changed through the HAL since the last frame rebuild the cache.
    if (!(hal_->GetGlyphCacheParams() == params_)) {
        if (texturesCreated_)
            SetParams(hal_->GetGlyphCacheParams());
        else
            params_ = hal_->GetGlyphCacheParams();
    }
    ProcessReleasedLinks();
}

bool GlyphCache::SetParams(const GlyphCacheParams& params) {
    params_ = params;
    if (CanCreateTexturesNow())
        CreateTextures();
    else if (texturesCreated_)
        ReleaseAll(); // made again with the new values at the next frame
    return true;
}

void GlyphCache::ClearCache() {
    for (TextMeshBuilder* m : usedMeshes_)
        m->SetFlags(m->GetFlags() & ~uint32_t(TextMeshBuilder::kFlagUsed));
    for (TextMeshBuilder* m : pinnedMeshes_)
        m->SetFlags(m->GetFlags() & ~uint32_t(TextMeshBuilder::kFlagPinned));
    usedMeshes_.Clear();
    pinnedMeshes_.Clear();
    ForgetDrawnTextMeshes();
    queue_.Clear();
    DropVectorGlyphs(nullptr);
    InitQueue();
    stagingX_ = stagingY_ = stagingRowHeight_ = 0;
    stagedRects_.Clear();
    for (uint32_t i = 0; i < textureCount_; ++i)
        textures_[i].staged = 0;
}

// ---- Texture update ----

bool GlyphCache::MapTexture(uint32_t index) {
    TextureRecord& rec = textures_[index];
    if (rec.mapped)
        return true;
    if (method_ == kUpdateMemoryImage) {
        auto* image = static_cast<RawImage*>(rec.image);
        ImagePlane* plane = image ? image->GetImageData().GetPlane(0) : nullptr;
        if (!plane || !plane->data)
            return false;
        rec.plane = *plane;
    } else {
        if (!rec.texture || !textureManager_)
            return false;
        MappingRecord* mapping = textureManager_->MapTexture(rec.texture.Get(), 0, 1);
        ImagePlane plane;
        if (!mapping)
            return false;
        if (!mapping->data.GetPlane(0, &plane) || !plane.data) {
            textureManager_->UnmapTexture(rec.texture.Get(), false);
            return false;
        }
        rec.mapping = mapping;
        rec.plane = plane;
    }
    rec.mapped = true;
    return true;
}

bool GlyphCache::UpdateTexture(const GlyphRect* rect, const uint8_t* pixels, uint32_t pitch) {
    const uint32_t index = rect->GetTextureIndex();
    if (index >= textureCount_)
        return false;
    TextureRecord& rec = textures_[index];
    if (!rec.valid && !InitTexture(index))
        return false;
    if (RenderQueueHooks* hooks = hooks_)
        hooks->Bits |= kHookBit;
    const uint32_t w = rect->w, h = rect->h;
    if (method_ == kUpdateStaged) {
        if (!staging_)
            return false;
        const uint32_t sw = uint32_t(params_.StagingWidth), sh = uint32_t(params_.StagingHeight);
        auto place = [&](uint32_t* x, uint32_t* y) {
            if (stagingX_ + w <= sw && stagingY_ + h <= sh) {
                *x = stagingX_;
                *y = stagingY_;
                stagingX_ += w;
                if (h > stagingRowHeight_)
                    stagingRowHeight_ = h;
                return true;
            }
            const uint32_t rowY = stagingY_ + stagingRowHeight_;
            if (w <= sw && rowY + h <= sh) {
                *x = 0;
                *y = rowY;
                stagingY_ = rowY;
                stagingX_ = w;
                stagingRowHeight_ = h;
                return true;
            }
            return false;
        };
        uint32_t sx = 0, sy = 0;
        if (!place(&sx, &sy)) {
            FlushStagedUpdates();
            if (!place(&sx, &sy))
                return false;
        }
        ImagePlane* plane = staging_->GetImageData().GetPlane(0);
        if (!plane || !plane->data)
            return false;
        StagedRect staged{sx, sy, rect->x, rect->y, w, h, index};
        if (!stagedRects_.PushBack(staged))
            return false;
        for (uint32_t row = 0; row < h; ++row)
            std::memcpy(plane->data + (sy + row) * plane->pitch + sx, pixels + size_t(row) * pitch, w);
        ++rec.staged;
        return true;
    }
    if (!MapTexture(index))
        return false;
    const ImagePlane& plane = rec.plane;
    if (rect->x + w > plane.width || rect->y + h > plane.height)
        return false;
    for (uint32_t row = 0; row < h; ++row)
        std::memcpy(plane.data + (rect->y + row) * plane.pitch + rect->x, pixels + size_t(row) * pitch, w);
    return true;
}

void GlyphCache::FlushStagedUpdates() {
    ImagePlane* plane = staging_ ? staging_->GetImageData().GetPlane(0) : nullptr;
    if (plane && plane->data) {
        Array<TextureUpdateDesc> descs;
        for (uint32_t t = 0; t < textureCount_; ++t) {
            TextureRecord& rec = textures_[t];
            if (rec.staged == 0 || !rec.texture)
                continue;
            descs.ClearKeepCapacity();
            for (const StagedRect& s : stagedRects_) {
                if (s.texture != t)
                    continue;
                TextureUpdateDesc d;
                d.source.width = s.w;
                d.source.height = s.h;
                d.source.pitch = plane->pitch;
                d.source.data = plane->data + s.sy * plane->pitch + s.sx;
                d.source.dataSize = plane->dataSize - (s.sy * plane->pitch + s.sx);
                d.x1 = int32_t(s.tx);
                d.y1 = int32_t(s.ty);
                d.x2 = int32_t(s.tx + s.w);
                d.y2 = int32_t(s.ty + s.h);
                descs.PushBack(d);
            }
            if (!descs.IsEmpty() && !rec.texture->UpdateRects(descs.GetData(), uint32_t(descs.GetSize()), 0))
                Log::LogMessageById(&kLogTypeError, "GlyphCache: glyph texture %u refused an update\n", t);
        }
    }
    for (uint32_t t = 0; t < textureCount_; ++t)
        textures_[t].staged = 0;
    stagedRects_.ClearKeepCapacity();
    stagingX_ = stagingY_ = stagingRowHeight_ = 0;
}

void GlyphCache::FlushTextures() {
    if (method_ == kUpdateStaged)
        FlushStagedUpdates();
    UnmapTextures();
    if (hooks_)
        hooks_->Bits &= ~kHookBit;
}

void GlyphCache::UnmapTextures() {
    for (uint32_t i = 0; i < textureCount_; ++i) {
        TextureRecord& rec = textures_[i];
        if (!rec.mapped)
            continue;
        if (method_ == kUpdateMapped) {
            if (rec.texture && textureManager_)
                textureManager_->UnmapTexture(rec.texture.Get(), true);
        } else if (method_ == kUpdateMemoryImage && rec.texture) {
            rec.texture->Update();
        }
        rec.mapped = false;
        rec.mapping = nullptr;
        rec.plane = ImagePlane();
    }
}

void GlyphCache::OnTextureLost(uint32_t index) {
    if (index >= textureCount_)
        return;
    queue_.CleanUpTexture(index);
    for (size_t i = 0; i < stagedRects_.GetSize();) {
        if (stagedRects_[i].texture == index)
            stagedRects_.RemoveAt(i);
        else
            ++i;
    }
    TextureRecord& rec = textures_[index];
    rec.staged = 0;
    if (rec.mapped && method_ == kUpdateMapped && rec.texture && textureManager_)
        textureManager_->UnmapTexture(rec.texture.Get(), false);
    rec.mapped = false;
    rec.mapping = nullptr;
    rec.plane = ImagePlane();
    rec.fill.Clear();
    rec.valid = false;
    // The image and texture are let go when the texture is made again (or the cache is
    // released): the loss is reported from inside the texture, which must outlive the call.
    if (rec.image && method_ != kUpdateMemoryImage)
        static_cast<GlyphCacheImage*>(rec.image)->DetachCache();
}

// ---- Fills ----

PrimitiveFill* GlyphCache::GetFill(uint32_t kind, uint32_t textureIndex) const {
    if (kind >= 2 && kind <= 4)
        return textureIndex < textureCount_ ? textures_[textureIndex].fill.Get() : nullptr;
    if (kind == 11)
        return maskFill_.Get();
    if ((kind >= 5 && kind <= 7) || kind > 13)
        return nullptr;
    return solidFill_.Get();
}

ImageBase* GlyphCache::GetTextureImage(uint32_t index) const {
    return index < textureCount_ ? textures_[index].image : nullptr;
}

// ---- Sizes ----

float GlyphCache::SnapRasterSize(const RasterGlyphKey& key, float size, bool hasBitmap) const {
    if (!hasBitmap) {
        if (key.flags & kKeySnapSize) {
            size = std::floor(size * 4.0f + 0.5f) * 0.25f;
        } else {
            const float n = std::floor(size);
            const float grown = n + std::floor((n + 3.0f) / 4.0f);
            size = grown > 255.0f || !(grown >= 0.0f) ? 255.0f : float(GetSizeClass(uint32_t(grown)));
        }
    }
    const float limit = float(params_.MaxSlotHeight - 2 * params_.GlyphPadding);
    if (size <= limit * params_.RasterSizeFactor)
        return size < limit ? size : limit;
    return size;
}

float GlyphCache::SnapLayerSize(float size, const GlyphBitmap* bitmap) const {
    if (bitmap)
        return bitmap->nominalSize;
    const float f = std::floor(size);
    float s = f > 255.0f || !(f >= 0.0f) ? 255.0f : float(GetSizeClass(uint32_t(f)));
    const float limit = float(params_.MaxSlotHeight - 2 * params_.GlyphPadding);
    return s < limit ? s : limit;
}

// ---- Raster glyphs ----

GlyphRect* GlyphCache::Fail(uint32_t reason) {
    lastFailure_ = reason;
    return nullptr;
}

GlyphRect* GlyphCache::FailUpload(GlyphRect* rect) {
    queue_.FreeRect(rect);
    return Fail(kFailureFull);
}

void GlyphCache::RecordUser(GlyphRect* rect, TextMeshBuilder* textMesh) {
    if (!textMesh)
        return;
    if (GlyphSlotUser* user = queue_.AddSlotUser(rect, textMesh))
        textMesh->AddSlot(user, rect->slot);
}

GlyphRect* GlyphCache::FindRasterGlyph(TextMeshBuilder* textMesh, const RasterGlyphKey& key) {
    GlyphRect* rect = queue_.Find(key);
    if (rect)
        RecordUser(rect, textMesh);
    return rect;
}

GlyphRect* GlyphCache::AllocGlyphRect(TextMeshBuilder* textMesh, const RasterGlyphKey& key, uint32_t w,
                                      uint32_t h) {
    GlyphRect* rect = queue_.AllocGlyph(key, w, h);
    if (!rect) {
        lastFailure_ = kFailureFull;
        if (warnCapacity_) {
            warnCapacity_ = false;
            LogWarning("Warning: Increase raster glyph cache capacity - see GlyphCacheParams\n");
        }
        return nullptr;
    }
    rect->scale = 1.0f;
    RecordUser(rect, textMesh);
    return rect;
}

void GlyphCache::AddOutline(const RIr::ShapeData& outline, float sx, float sy, float tolerance,
                            bool toFitter) {
    const float tol = tolerance > 0.01f ? tolerance : 0.01f;
    RIr::ShapePathCursor cursor;
    cursor.position = outline.GetPathStart();
    float point[2];
    uint32_t styles[3];
    float c[6];
    bool any = false;
    // Edges are gathered per path so that a path filled on its other side runs backwards: the
    // winding of every contour then agrees.
    Array<float>& pts = pathPoints_;
    for (int32_t r; (r = outline.NextPath(&cursor, point, styles)) != RIr::ShapeData::kPathEnd;) {
        if (r == RIr::ShapeData::kPathNewStyles && any)
            break; // a second layer is not part of the glyph
        if (styles[0] == styles[1]) {
            outline.SkipEdges(&cursor);
            continue;
        }
        any = true;
        pts.ClearKeepCapacity();
        auto add = [&](float x, float y) {
            pts.PushBack(x * sx);
            pts.PushBack(y * sy);
        };
        add(point[0], point[1]);
        float lx = point[0], ly = point[1];
        for (int32_t e; (e = outline.NextEdge(&cursor, c)) != RIr::ShapeData::kEdgeEnd;) {
            if (e == RIr::ShapeData::kEdgeLine) {
                add(c[0], c[1]);
                lx = c[0];
                ly = c[1];
                continue;
            }
            float ex = e == RIr::ShapeData::kEdgeQuad ? c[2] : c[4];
            float ey = e == RIr::ShapeData::kEdgeQuad ? c[3] : c[5];
            // Flattened by the control point's distance from the chord, in output units.
            const float dx = (lx - 2 * c[0] + ex) * sx * 0.25f;
            const float dy = (ly - 2 * c[1] + ey) * sy * 0.25f;
            const float d = std::sqrt(dx * dx + dy * dy);
            int32_t n = int32_t(std::ceil(std::sqrt(d / tol)));
            n = n < 1 ? 1 : n > 64 ? 64 : n;
            for (int32_t i = 1; i <= n; ++i) {
                const float t = float(i) / float(n), u = 1 - t;
                add(u * u * lx + 2 * u * t * c[0] + t * t * ex, u * u * ly + 2 * u * t * c[1] + t * t * ey);
            }
            lx = ex;
            ly = ey;
        }
        const size_t count = pts.GetSize() / 2;
        if (count < 2)
            continue;
        const bool reverse = styles[0] == 0;
        for (size_t i = 0; i < count; ++i) {
            const size_t k = reverse ? count - 1 - i : i;
            if (toFitter)
                i == 0 ? fitter_.MoveTo(pts[2 * k], pts[2 * k + 1])
                       : fitter_.LineTo(pts[2 * k], pts[2 * k + 1]);
            else
                i == 0 ? rasterizer_.MoveTo(pts[2 * k], pts[2 * k + 1])
                       : rasterizer_.LineTo(pts[2 * k], pts[2 * k + 1]);
        }
        if (toFitter)
            fitter_.ClosePath();
    }
}

void GlyphCache::FilterRow(uint8_t* row, uint32_t width) {
    const uint32_t n = width < 256 ? width : 256;
    uint8_t tmp[256] = {};
    for (uint32_t p = 2; p + 3 <= n; ++p) {
        const uint8_t v = row[p];
        tmp[p - 2] = uint8_t(tmp[p - 2] + filter_[2][v]);
        tmp[p + 2] = uint8_t(tmp[p + 2] + filter_[2][v]);
        tmp[p - 1] = uint8_t(tmp[p - 1] + filter_[1][v]);
        tmp[p + 1] = uint8_t(tmp[p + 1] + filter_[1][v]);
        tmp[p] = uint8_t(tmp[p] + filter_[0][v]);
    }
    std::memcpy(row, tmp, n);
}

void GlyphCache::EnsureTextures() {
    if (!texturesCreated_ && CanCreateTexturesNow())
        CreateTextures();
}

GlyphRect* GlyphCache::GetRasterGlyph(const GlyphRun& run, TextMeshBuilder* textMesh,
                                      const RasterGlyphKey& key) {
    EnsureTextures();
    if (textureCount_ == 0)
        return Fail(kFailureNoTextures);
    if (run.bitmap)
        return MakeBitmapGlyph(run, textMesh, key);
    if (!run.outline)
        return Fail(kFailureNoOutline);
    const int32_t pad = params_.GlyphPadding;
    const int32_t maxH = params_.MaxSlotHeight;
    bool fit =
        params_.AutoHinting && (key.flags & kKeyGridFit) && run.lowerCaseTop >= 1 && run.upperCaseTop >= 1;
    const float over = (key.flags & kKeyOversample) ? 2.5f : 1.0f;
    float units = run.unitsPerEm;
    if (run.sizedOutlineSize > 0) {
        units = run.sizedOutlineSize;
        fit = false;
    }
    const float scale = (float(key.size) / 16.0f) / (units > 0 ? units : 1024.0f);
    float top = std::floor(scale * run.glyphTop), bottom = std::ceil(scale * run.glyphBottom);
    if (top >= bottom)
        top = bottom = 0;
    if ((bottom - top) + 2 * pad >= float(maxH))
        return Fail(kFailureTooLarge);

    rasterizer_.Clear();
    const float tolerance = hal_ ? hal_->GetToleranceParams().curveTolerance : 1.0f;
    if (fit) {
        // Vertical grid fitting: the outline goes through the fitter in its own units (y up).
        const float px = float(key.size) / 16.0f;
        const int32_t res = std::min(int32_t(px * 64), 2048);
        const float v = float(res) / units;
        fitter_.Clear();
        fitter_.SetResolution(res);
        AddOutline(*run.outline, v, -v, tolerance * float(res) / (2 * px), true);
        fitter_.Fit(int32_t(px), 0, int32_t(run.lowerCaseTop * v), int32_t(run.upperCaseTop * v));
        fitter_.EmitTo(rasterizer_, over);
        fitter_.Clear();
    } else {
        AddOutline(*run.outline, scale * over, scale, tolerance, false);
    }
    CellPlace place;
    GlyphRect* rect = PlaceCells(rasterizer_, pad, pad, maxH, &place,
                                 [&](uint32_t w, uint32_t h) { return AllocGlyphRect(textMesh, key, w, h); });
    if (!rect)
        return nullptr;
    const int32_t minX = place.minX, minY = place.minY;
    const uint32_t width = place.width, height = place.height;
    const bool cells = place.cells;
    rect->originX = int16_t(minX * 16);
    rect->originY = int16_t(minY * 16);
    // The rectangle may be larger than asked; the image fills its top-left corner.
    const uint32_t w = rect->w, h = rect->h;
    if (!work_.Resize(size_t(w) * h)) {
        rasterizer_.Clear();
        return FailUpload(rect);
    }
    std::memset(work_.GetData(), 0, work_.GetSize());
    if (rasterizer_.GetGamma(0) != 1.0f)
        rasterizer_.SetGamma(0, 1.0f);
    if (cells) {
        for (uint32_t i = 0; i < rasterizer_.GetRowCount() && uint32_t(pad) + i < height; ++i) {
            rasterizer_.SweepScanline(i, work_.GetData() + (pad + i) * w + pad, 1, 0);
            if (over != 1.0f && width > 4)
                FilterRow(work_.GetData() + (pad + i) * w, width);
        }
    }
    rasterizer_.Clear();
    if (!UpdateTexture(rect, work_.GetData(), w))
        return FailUpload(rect);
    ++imagesMade_;
    lastFailure_ = kFailureNone;
    return rect;
}

void GlyphCache::ApplyEffect(uint8_t* buffer, uint32_t pitch, uint32_t w, uint32_t h,
                             const RasterGlyphKey& key, float bx, float by) {
    const bool knockout = (key.flags & kKeyKnockout) != 0;
    if (knockout) {
        knockout_.Resize(size_t(pitch) * h);
        std::memcpy(knockout_.GetData(), buffer, knockout_.GetSize());
    }
    bool blurred = false;
    if (bx > 0 || by > 0) {
        RecursiveGaussianBlur blur;
        blur.image = buffer;
        blur.pitch = pitch;
        blur.width = int32_t(w);
        blur.height = int32_t(h);
        if (bx > 0)
            blur.BlurHorizontal(bx, blurFloats_, blurBytes_);
        if (by > 0)
            blur.BlurVertical(by, blurFloats_, blurBytes_);
        blurred = true;
    }
    const float s = float(key.strength) / 16.0f;
    if (s != 1.0f) {
        const float bias = blurred && s > 1.0f ? 8.0f : 0.0f;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                uint8_t& v = buffer[y * pitch + x];
                float r = bias + float(int32_t((float(v) - bias) * s + 0.5f));
                v = uint8_t(r < 0 ? 0 : r > 255 ? 255 : r);
            }
    }
    if (knockout) {
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                uint8_t& v = buffer[y * pitch + x];
                v = uint8_t((uint32_t(v) * (255 - knockout_[y * pitch + x]) + 255) >> 8);
            }
    }
}

GlyphRect* GlyphCache::GetRasterGlyphWithEffect(const GlyphRun& run, TextMeshBuilder* textMesh,
                                                const RasterGlyphKey& key, float requestedSize) {
    EnsureTextures();
    if (textureCount_ == 0)
        return Fail(kFailureNoTextures);
    if (run.bitmap) {
        if (GlyphRect* r = MakeBitmapGlyphWithEffect(run, textMesh, key, requestedSize))
            return r;
    }
    if (!run.outline)
        return Fail(kFailureNoOutline);
    const int32_t pad = params_.GlyphPadding;
    const int32_t maxH = params_.MaxSlotHeight;
    const float r = requestedSize > 0 ? (float(key.size) / 16.0f) / requestedSize : 1.0f;
    float bx = float(key.blurX) / 16.0f * r * run.scale;
    float by = float(key.blurY) / 16.0f * r * run.scale;
    const float limit = float(maxH) * params_.EffectHeightFactor - 2.0f * float(pad);
    const float units =
        run.sizedOutlineSize > 0 ? run.sizedOutlineSize : (run.unitsPerEm > 0 ? run.unitsPerEm : 1024);
    float scale = (float(key.size) / 16.0f) / units;
    const float extent = run.glyphTop < run.glyphBottom ? run.glyphBottom - run.glyphTop : 0.0f;
    const float hgt = extent * scale + 2 * by;
    float rectScale = 1.0f;
    if (hgt >= limit && hgt > 0) {
        const float k = limit / hgt;
        scale *= k;
        bx *= k;
        by *= k;
        rectScale = 1.0f / k;
    }
    rasterizer_.Clear();
    AddOutline(*run.outline, scale, scale, hal_ ? hal_->GetToleranceParams().curveTolerance : 1.0f, false);
    const int32_t mx = int32_t(std::ceil(bx)) + pad, my = int32_t(std::ceil(by)) + pad;
    CellPlace place;
    GlyphRect* rect = PlaceCells(rasterizer_, mx, my, maxH, &place,
                                 [&](uint32_t w, uint32_t h) { return AllocGlyphRect(textMesh, key, w, h); });
    if (!rect)
        return nullptr;
    const int32_t minX = place.minX, minY = place.minY;
    const uint32_t width = place.width, height = place.height;
    const bool cells = place.cells;
    rect->scale = rectScale;
    rect->originX = int16_t(minX * 16);
    rect->originY = int16_t(minY * 16);
    const uint32_t w = rect->w, h = rect->h;
    if (!work_.Resize(size_t(w) * h)) {
        rasterizer_.Clear();
        return FailUpload(rect);
    }
    std::memset(work_.GetData(), 0, work_.GetSize());
    if (width > 1 && height > 1 && cells) {
        const float gamma = (key.blurX || key.blurY) ? 0.4f : 1.0f;
        if (rasterizer_.GetGamma(1) != gamma)
            rasterizer_.SetGamma(1, gamma);
        for (uint32_t i = 0; i < rasterizer_.GetRowCount() && uint32_t(my) + i < height; ++i)
            rasterizer_.SweepScanline(i, work_.GetData() + (my + i) * w + mx, 1, 1);
        ApplyEffect(work_.GetData(), w, width, height, key, bx, by);
    }
    rasterizer_.Clear();
    if (!UpdateTexture(rect, work_.GetData(), w))
        return FailUpload(rect);
    ++imagesMade_;
    lastFailure_ = kFailureNone;
    return rect;
}

GlyphRect* GlyphCache::MakeBitmapGlyph(const GlyphRun& run, TextMeshBuilder* textMesh,
                                       const RasterGlyphKey& key) {
    const GlyphBitmap& b = *run.bitmap;
    const int32_t pad = params_.GlyphPadding;
    const int32_t maxH = params_.MaxSlotHeight;
    if (b.height + 2 * pad >= maxH && run.outline)
        return Fail(kFailureTooLarge);
    const uint32_t w = uint32_t(b.width + 2 * pad + 1);
    uint32_t h = uint32_t(b.height + 2 * pad + 1);
    if (h > uint32_t(maxH)) {
        h = uint32_t(maxH);
        if (warnTooBig_) {
            warnTooBig_ = false;
            LogWarning("Warning: Raster glyph is too big - increase GlyphCacheParams.MaxSlotHeight\n");
        }
    }
    GlyphRect* rect = AllocGlyphRect(textMesh, key, w, h);
    if (!rect)
        return nullptr;
    rect->originX = int16_t(-(b.originX + pad) * 16);
    rect->originY = int16_t(-(b.originY + pad) * 16);
    const uint32_t rw = rect->w, rh = rect->h;
    if (!work_.Resize(size_t(rw) * rh))
        return FailUpload(rect);
    std::memset(work_.GetData(), 0, work_.GetSize());
    for (int32_t row = 0; row < b.height && uint32_t(pad + row) < h; ++row)
        std::memcpy(work_.GetData() + (pad + row) * rw + pad, b.pixels + size_t(row) * b.pitch,
                    size_t(b.width));
    if (!UpdateTexture(rect, work_.GetData(), rw))
        return FailUpload(rect);
    ++imagesMade_;
    lastFailure_ = kFailureNone;
    return rect;
}

GlyphRect* GlyphCache::MakeBitmapGlyphWithEffect(const GlyphRun& run, TextMeshBuilder* textMesh,
                                                 const RasterGlyphKey& key, float requestedSize) {
    const GlyphBitmap& b = *run.bitmap;
    const int32_t pad = params_.GlyphPadding;
    const int32_t maxH = params_.MaxSlotHeight;
    const float r = requestedSize > 0 ? (float(key.size) / 16.0f) / requestedSize : 1.0f;
    float bx = float(key.blurX) / 16.0f * r * run.scale;
    float by = float(key.blurY) / 16.0f * r * run.scale;
    const float limit = float(maxH) * params_.EffectHeightFactor - 2.0f * float(pad);
    const float w0 = float(b.height) + 2 * by;
    float k = 1.0f;
    if (limit <= w0 && w0 > 0) {
        k = limit / w0;
        bx *= k;
        by *= k;
    }
    const int32_t mx = pad + int32_t(std::ceil(bx)), my = pad + int32_t(std::ceil(by));
    const uint32_t w2 = uint32_t(b.width + 2 * mx + 1);
    const uint32_t h2 = uint32_t(b.height + 2 * pad + 2 * int32_t(std::ceil(by)) + 1);
    const uint32_t rw0 = uint32_t(std::ceil(float(w2) * k));
    uint32_t rh0 = uint32_t(std::ceil(float(h2) * k));
    if (rh0 > uint32_t(maxH))
        rh0 = uint32_t(maxH);
    GlyphRect* rect = AllocGlyphRect(textMesh, key, rw0, rh0);
    if (!rect)
        return nullptr;
    rect->originX = int16_t(float(-(mx + b.originX) * 16) * float(rw0) / float(w2));
    rect->originY = int16_t(float(-(b.originY + my) * 16) * float(rh0) / float(h2));
    rect->scale = (float(h2) / float(rh0) + float(w2) / float(rw0)) / 2.0f;
    if (!work2_.Resize(size_t(w2) * h2))
        return FailUpload(rect);
    std::memset(work2_.GetData(), 0, work2_.GetSize());
    for (int32_t row = 0; row < b.height && uint32_t(my + row) < h2; ++row)
        std::memcpy(work2_.GetData() + (my + row) * w2 + mx, b.pixels + size_t(row) * b.pitch,
                    size_t(b.width));
    ApplyEffect(work2_.GetData(), w2, w2, h2, key, bx, by);
    const uint32_t rw = rect->w, rh = rect->h;
    if (!work_.Resize(size_t(rw) * rh))
        return FailUpload(rect);
    std::memset(work_.GetData(), 0, work_.GetSize());
    if (rw0 != w2 || rh0 != h2)
        ResizeImage(work_.GetData(), int32_t(rw0), int32_t(rh0), int64_t(rw), work2_.GetData(), int32_t(w2),
                    int32_t(h2), int64_t(w2), ResizeKind_Gray);
    else
        for (uint32_t row = 0; row < h2; ++row)
            std::memcpy(work_.GetData() + row * rw, work2_.GetData() + row * w2, w2);
    if (!UpdateTexture(rect, work_.GetData(), rw))
        return FailUpload(rect);
    ++imagesMade_;
    lastFailure_ = kFailureNone;
    return rect;
}

// ---- Font links ----

FontLink* GlyphCache::GetFontLink(const RIr::Font* font) {
    if (!font)
        return nullptr;
    if (!texturesCreated_) {
        if (!CanCreateTexturesNow())
            return nullptr;
        CreateTextures();
    }
    FontLinkRegistry* set = linkSet_.Get();
    if (!set)
        return nullptr;
    auto* f = const_cast<RIr::Font*>(font);
    ScopedLock guard(&set->GetLock());
    if (f->GetGlyphCacheRegistry() == set && f->GetGlyphCacheLink())
        return f->GetGlyphCacheLink();
    if (f->GetGlyphCacheRegistry() && f->GetGlyphCacheRegistry() != set)
        return nullptr; // linked to another cache
    auto* link = static_cast<FontLink*>(Memory::Alloc(sizeof(FontLink), kStatFontCacheGlyphCache));
    if (!link)
        return nullptr;
    FontLink& live = set->GetLiveLinks();
    link->registry = set;
    link->font = font;
    link->previous = live.previous;
    link->next = &live;
    live.previous->next = link;
    live.previous = link;
    f->SetGlyphCacheLink(set, link);
    return link;
}

void GlyphCache::ProcessReleasedLinks() {
    FontLinkRegistry* set = linkSet_.Get();
    if (!set)
        return;
    bool evicted = false;
    {
        ScopedLock guard(&set->GetLock());
        FontLink& released = set->GetReleasedLinks();
        while (!FontLinkRegistry::IsEmptyList(released)) {
            FontLink* link = released.next;
            link->previous->next = link->next;
            link->next->previous = link->previous;
            EvictFont(link);
            evicted = true;
            Memory::Free(link);
        }
    }
    if (evicted)
        queue_.MergeEmptySlots();
}

void GlyphCache::EvictFont(const FontLink* link) {
    notifier_.PinUsedTextMeshes();
    notifier_.UnpinRetiredTextMeshes();
    queue_.CleanUpFont(link);
    DropVectorGlyphs(link);
}

void GlyphCache::LogWarning(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Log::LogMessageById(&kLogTypeWarningChannel3, "%s", text);
}

} // namespace Render
} // namespace Rediduduv
