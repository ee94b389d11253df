// The glyph cache: small glyphs rendered to coverage images packed into a few 8-bit textures
// (raster glyphs), the textures' update (mapped, staged or through a memory image), the fills
// that draw from them and the links of the fonts whose glyphs they hold. One per HAL.
// Render thread only, except ReleaseFontLink (any thread, under the link set's lock) and the
// reference count.
#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/log/Stat.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "render/glyph/GlyphCacheParams.h"
#include "render/glyph/GlyphFitter.h"
#include "render/glyph/GlyphQueue.h"
#include "render/glyph/Rasterizer.h"
#include "render/glyph/VectorGlyphSet.h"
#include "render/hal/RenderQueueProcessor.h"
#include "render/image/ImageBase.h"
#include "render/image/ImageData.h"

namespace Rediduduv {
class Heap;

namespace RIr {
class Font;
class ShapeData;
} // namespace RIr

namespace Render {

class GlyphCache;
class HAL;
class MappingRecord;
class PrimitiveFill;
class PrimitiveFillManager;
class RawImage;
class Texture;
class TextureManager;

// A coverage raster a font supplies for one glyph at one size.
struct GlyphBitmap {
    const uint8_t* pixels = nullptr;
    int32_t pitch = 0;
    int32_t width = 0, height = 0;
    int32_t originX = 0, originY = 0; // the glyph origin within the raster, pixels
    float nominalSize = 0.0f;
};

// What the cache reads of the text mesh builder's glyph run to make a raster glyph.
struct GlyphRun {
    const RIr::Font* font = nullptr;
    const RIr::ShapeData* outline = nullptr; // null: the glyph has no outline
    const GlyphBitmap* bitmap = nullptr;
    float unitsPerEm = 1024.0f;
    float sizedOutlineSize = 0.0f; // the size of a sized outline the font supplied, else 0
    float glyphTop = 0.0f;         // vertical extent in font units, y down
    float glyphBottom = 0.0f;
    float scale = 1.0f;
    float lowerCaseTop = 0.0f; // the font's x-height and cap height in font units (below 1: unknown)
    float upperCaseTop = 0.0f;
};

// The image of a cache texture updated through the texture manager: owns the texture and tells
// the cache when it is lost.
class GlyphCacheImage : public ImageBase {
public:
    RD_HEAP_NEW_DELETE(kStatFontCacheGlyphCache)
    GlyphCacheImage(GlyphCache* cache, uint32_t index, ImageSize size)
        : cache_(cache), index_(index), size_(size) {}

    void AddRef() override { refCount_.fetch_add(1, std::memory_order_relaxed); }
    void Release() override;
    int32_t GetImageType() const override { return kImageType; }
    ImageSize GetSize() const override { return size_; }
    uint32_t GetFormat() const override;
    void TextureLost(uint32_t reason, void* arg1 = nullptr, void* arg2 = nullptr) override;
    // The cache goes first: the image stops reporting.
    void DetachCache() { cache_ = nullptr; }
    void AttachTexture(Texture* texture) { SetTexture(texture); }

    static constexpr int32_t kImageType = 9;

private:
    ~GlyphCacheImage() override = default;
    GlyphCache* cache_;
    uint32_t index_;
    ImageSize size_;
    std::atomic<int32_t> refCount_{1};
};

class GlyphCache : public RefCountBase<GlyphCache, kStatFontCacheGlyphCache>, public RenderQueueLockHook {
public:
    static constexpr uint32_t kMaxTextures = 32;
    static constexpr uint32_t kSizeClassCount = 27;
    static constexpr uint32_t kHookIndex = 1;
    static constexpr uint32_t kHookBit = 1u << kHookIndex;

    enum Failure : uint32_t {
        kFailureNone = 0,
        kFailureNoOutline = 2,
        kFailureTooLarge = 3,
        kFailureNoTextures = 4,
        kFailureFull = 5,
    };
    enum KeyFlags : uint16_t {
        kKeySnapSize = 0x1,
        kKeyGridFit = 0x2,
        kKeyOversample = 0x4,
        kKeyKnockout = 0x20
    };
    enum UpdateMethod : uint32_t { kUpdateMapped = 0, kUpdateStaged = 1, kUpdateMemoryImage = 2 };

    struct TextureRecord {
        bool valid = false;
        bool mapped = false;
        uint32_t staged = 0; // staged rectangles waiting for upload
        MappingRecord* mapping = nullptr;
        ImagePlane plane; // the mapped pixels
        Ptr<PrimitiveFill> fill;
        ImageBase* image = nullptr; // one reference
        Ptr<Texture> texture;
    };

    explicit GlyphCache(Heap* heap = nullptr);
    ~GlyphCache() override;
    GlyphCache(const GlyphCache&) = delete;
    GlyphCache& operator=(const GlyphCache&) = delete;

    // Takes the HAL's parameters; textures are made once the HAL is initialised.
    void Initialize(HAL* hal, PrimitiveFillManager* fillManager);
    bool CreateTextures();
    void ReleaseAll();
    void OnBeginFrame();
    bool SetParams(const GlyphCacheParams& params);
    const GlyphCacheParams& GetParams() const { return params_; }
    void ClearCache();
    // Uploads staged glyphs and unmaps mapped textures before queued drawing runs.
    void FlushTextures();
    void UnlockBuffers() override { FlushTextures(); }

    GlyphRect* FindRasterGlyph(TextMeshBuilder* textMesh, const RasterGlyphKey& key);
    // A new raster glyph, or null with the reason in GetLastFailure.
    GlyphRect* GetRasterGlyph(const GlyphRun& run, TextMeshBuilder* textMesh, const RasterGlyphKey& key);
    GlyphRect* GetRasterGlyphWithEffect(const GlyphRun& run, TextMeshBuilder* textMesh,
                                        const RasterGlyphKey& key, float requestedSize);
    uint32_t GetLastFailure() const { return lastFailure_; }

    float SnapRasterSize(const RasterGlyphKey& key, float size, bool hasBitmap) const;
    float SnapLayerSize(float size, const GlyphBitmap* bitmap) const;
    // The smallest size class at least size; 255 above 255.
    uint32_t GetSizeClass(uint32_t size) const { return size > 255 ? 255 : sizeClass_[size]; }

    // Borrowed; null for kinds that draw without one.
    PrimitiveFill* GetFill(uint32_t kind, uint32_t textureIndex) const;
    ImageBase* GetTextureImage(uint32_t index) const;

    // Vector glyphs. Fills run's outline fields; answers the cached glyph with the styles applied
    // (a reference for the caller), or null when the font's own shape serves as it is (run's
    // outline is then that shape) or the glyph cannot be had. size in pixels; outline 0 to 15.
    Ptr<VectorGlyph> GetVectorGlyph(GlyphRun* run, uint16_t glyph, float size, bool bold, bool italic,
                                    uint32_t outline, bool force);
    // Writes source's first layer into entry's shape: sheared for italic, widened horizontally
    // for bold, stroked on both sides for an outline (straight lines then).
    void BuildVectorShape(VectorGlyph* entry, const RIr::ShapeData& source, bool bold, bool italic,
                          uint32_t outline, float descent, float unitsPerEm);
    // Whether the outermost path of the shape's first layer winds positively.
    static bool ShapeOrientation(const RIr::ShapeData& shape);
    uint32_t GetVectorGlyphCount() const { return uint32_t(vectorGlyphs_.GetSize()); }
    // The least recently used first.
    VectorGlyph* GetOldestVectorGlyph() const { return lruHead_; }

    // The font's link in this cache, or null (the glyph is then not cached).
    FontLink* GetFontLink(const RIr::Font* font);
    void EvictFont(const FontLink* link);
    void OnTextureLost(uint32_t index);

    // Writes a glyph image (w x h bytes at pixels, pitch bytes a row) to the rectangle's
    // texture; false when it cannot be uploaded.
    bool UpdateTexture(const GlyphRect* rect, const uint8_t* pixels, uint32_t pitch);
    void FlushStagedUpdates();
    // Writes a message of the glyph cache's warning type.
    void LogWarning(const char* format, ...);

    HAL* GetHAL() const { return hal_; }
    GlyphQueue& GetQueue() { return queue_; }
    uint32_t GetUpdateMethod() const { return method_; }
    uint32_t GetTextureCount() const { return textureCount_; }
    uint32_t GetTextureWidth() const { return textureWidth_; }
    uint32_t GetTextureHeight() const { return textureHeight_; }
    const TextureRecord& GetTextureRecord(uint32_t i) const { return textures_[i]; }
    Texture* GetTexture(uint32_t i) const { return i < textureCount_ ? textures_[i].texture.Get() : nullptr; }
    uint32_t GetStagedCount() const { return stagedRects_.GetSize(); }
    uint32_t GetStagingX() const { return stagingX_; }
    uint32_t GetStagingY() const { return stagingY_; }
    uint32_t GetImagesMade() const { return imagesMade_; }
    FontLinkRegistry* GetFontLinkSet() const { return linkSet_.Get(); }
    bool AreTexturesCreated() const { return texturesCreated_; }

    // The text meshes drawn this frame, and those pinned while slots are reclaimed.
    void AddUsedTextMesh(TextMeshBuilder* textMesh);
    void RemoveTextMesh(TextMeshBuilder* textMesh);
    // A text drew its layers this frame. Texts drawn in this or the last frame are pinned again
    // by every reclaim pass, so a text left untouched keeps its slots while it is on screen.
    void AddDrawnTextMesh(TextMeshBuilder* textMesh);

private:
    struct StagedRect {
        uint32_t sx, sy, tx, ty, w, h, texture;
    };
    class Notifier : public GlyphQueueNotifier {
    public:
        explicit Notifier(GlyphCache* cache) : cache_(cache) {}
        void ReleaseTextMesh(TextMeshBuilder* textMesh) override;
        void PinUsedTextMeshes() override;
        bool UnpinRetiredTextMeshes() override;

    private:
        GlyphCache* cache_;
    };

    bool CanCreateTexturesNow() const;
    // Textures not made at initialisation (off the render thread) are made at first use.
    void EnsureTextures();
    void InitQueue();
    bool InitTexture(uint32_t index);
    void ReleaseTexture(uint32_t index);
    bool MapTexture(uint32_t index);
    void UnmapTextures();
    RenderQueueHooks* GetHooks() const;
    void DetachHook();
    GlyphRect* AllocGlyphRect(TextMeshBuilder* textMesh, const RasterGlyphKey& key, uint32_t w, uint32_t h);
    void RecordUser(GlyphRect* rect, TextMeshBuilder* textMesh);
    GlyphRect* Fail(uint32_t reason);
    // Frees a rectangle whose image could not be uploaded, so nothing draws stale texels.
    GlyphRect* FailUpload(GlyphRect* rect);
    // Reads the outline scaled by (sx, sy) into the rasterizer, or into the fitter.
    void AddOutline(const RIr::ShapeData& outline, float sx, float sy, float tolerance, bool toFitter);
    GlyphRect* MakeBitmapGlyph(const GlyphRun& run, TextMeshBuilder* textMesh, const RasterGlyphKey& key);
    GlyphRect* MakeBitmapGlyphWithEffect(const GlyphRun& run, TextMeshBuilder* textMesh,
                                         const RasterGlyphKey& key, float requestedSize);
    void ApplyEffect(uint8_t* buffer, uint32_t pitch, uint32_t w, uint32_t h, const RasterGlyphKey& key,
                     float bx, float by);
    void FilterRow(uint8_t* row, uint32_t width);
    void ProcessReleasedLinks();
    void ForgetDrawnTextMeshes();
    void LinkVectorGlyph(VectorGlyph* entry);
    void UnlinkVectorGlyph(VectorGlyph* entry);
    // Drops the vector glyphs of font (every one when null) from the set and the list.
    void DropVectorGlyphs(const FontLink* font);

    Heap* heap_;
    GlyphCacheParams params_;
    HAL* hal_ = nullptr;
    PrimitiveFillManager* fillManager_ = nullptr;
    TextureManager* textureManager_ = nullptr;
    TextureRecord textures_[kMaxTextures];
    uint32_t method_ = kUpdateMapped;
    uint32_t textureCount_ = 0;
    uint32_t textureWidth_ = 0; // rounded up to a power of two
    uint32_t textureHeight_ = 0;
    bool texturesCreated_ = false;
    RawImage* staging_ = nullptr;
    uint32_t stagingX_ = 0, stagingY_ = 0, stagingRowHeight_ = 0;
    Array<StagedRect> stagedRects_;
    GlyphQueue queue_;
    Notifier notifier_{this};
    Ptr<PrimitiveFill> solidFill_; // fill type 4
    Ptr<PrimitiveFill> maskFill_;  // fill type 1
    Ptr<FontLinkRegistry> linkSet_;
    RenderQueueHooks* hooks_ = nullptr;
    uint32_t lastFailure_ = kFailureNone;
    uint16_t sizeClass_[256]; // the class value of each size
    uint8_t filter_[3][256];
    GlyphFitter fitter_;
    Rasterizer rasterizer_;
    Array<float> pathPoints_;
    Array<uint8_t> work_;
    Array<uint8_t> work2_;
    Array<uint8_t> knockout_;
    Array<float> blurFloats_;
    Array<uint8_t> blurBytes_;
    Array<TextMeshBuilder*> usedMeshes_;
    Array<TextMeshBuilder*> pinnedMeshes_;
    Array<TextMeshBuilder*> drawnMeshes_;
    uint32_t frame_ = 0;
    VectorGlyphSet vectorGlyphs_;
    VectorGlyph* lruHead_ = nullptr;
    VectorGlyph* lruTail_ = nullptr;
    uint32_t imagesMade_ = 0;
    bool warnTooBig_ = true;
    bool warnCapacity_ = true;
};

} // namespace Render
} // namespace Rediduduv
