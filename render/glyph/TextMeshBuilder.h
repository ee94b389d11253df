// A text's drawing layers built from the glyph cache: each glyph of a laid-out text becomes a quad
// of a cached glyph image, a quad of a font's packed texture glyph, a box or a vector item; with
// the background, highlights, images, underlines, cursor and clip they are sorted into layers of
// one kind and one fill, each one mesh this builder writes on demand. The builder also keeps the
// glyph slots the text draws from: the user records the queue hands out, the use counts it raises
// while it builds and while it is pinned, and the GPU fence its slots take when it is done with
// them. Render thread only.
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/ref/Ptr.h"
#include "render/glyph/VectorGlyphSet.h"
#include "render/math/Matrix2x4.h"
#include "render/math/Types2D.h"
#include "render/primitives/Mesh.h"
#include "render/primitives/PrimitiveFill.h"
#include "render/tess/mesh/MeshProvider.h"

namespace Rediduduv {

class TextLayout;

namespace RIr {
class Font;
class TextureGlyph;
} // namespace RIr

namespace Render {

class FenceHandle;
class GlyphCache;
class Image;
class MeshGenerator;
struct FontLink;
struct GlyphRect;
struct GlyphSlot;
struct GlyphSlotUser;
struct ToleranceParams;
class VectorGlyph;

// One thing to draw: a quad, a rectangle, an underline or a vector glyph, in the text's units.
struct TextMeshRecord {
    uint16_t kind = 0;
    uint16_t textureIndex = 0; // raster glyph kinds
    uint32_t sequence = 0;     // order of making, kept within a kind and fill
    uint32_t colour = 0;       // ARGB
    uint32_t extra = 0;        // border colour (kind 0), underline style, vector key flags
    Ptr<PrimitiveFill> fill;
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0; // rectangle; underline: x, y, length; vector: x, y, size
    union {
        const GlyphRect* rect;
        const RIr::TextureGlyph* textureGlyph;
        Image* image; // one reference
        const RIr::Font* font;
        const void* any;
    };
    uint32_t glyph = 0; // vector glyphs

    TextMeshRecord() : any(nullptr) {}
};

struct TextMeshLayer {
    uint32_t kind = 0;
    uint32_t first = 0; // first record
    uint32_t count = 0;
    Ptr<Mesh> mesh;
    Ptr<PrimitiveFill> fill;
    float glyphScale = 1.0f;
    // Vector glyph layers: the cached glyph the mesh draws and its font units to the screen;
    // the record's colour is the layer's colour.
    Ptr<VectorGlyph> vectorGlyph;
    Matrix2x4 placement;
};

class TextMeshBuilder : public MeshProvider {
public:
    enum Flags : uint32_t {
        kFlagUsed = 0x2,   // in the glyph cache's used list
        kFlagPinned = 0x4, // in its pinned list
        kFlagClip = 0x8,   // the layout's clip rectangle is active
        kFlagBuilding = 0x10,
        kFlagLayersBuilt = 0x20,
        kFlagVectorGlyphs = 0x40,
        kFlagUnderlines = 0x80,
        kFlagContentBounds = 0x100,
        kFlagDistanceField = 0x200,
        kFlagDrawn = 0x400, // in its list of texts drawn lately
    };
    // Layer kinds in drawing order.
    enum Kind : uint16_t {
        kKindBackground = 0,
        kKindHighlight = 1, // also boxes for glyphs the cache cannot hold
        kKindShadow = 2,
        kKindRasterGlyph = 4,
        kKindTextureGlyph = 5,
        kKindDistanceFieldGlyph = 6,
        kKindImage = 7,
        kKindVectorGlyph = 8,
        kKindUnderline = 9,
        kKindCursor = 10,
        kKindClip = 11,
        kKindClippedVectorGlyph = 12,
        kKindClippedUnderline = 13,
        kKindCount = 14
    };
    // Glyph key flags above the glyph cache's own.
    enum KeyFlags : uint16_t {
        kKeyFauxBold = 0x8,
        kKeyFauxItalic = 0x10,
        kKeyBitmap = 0x200,
        kKeyVector = 0x400,
    };
    // Mode bits: the low two the edge mode.
    enum Mode : uint32_t { kModeEdgeAA = 1, kModeNoRaster = 2, kModeEdgeMask = 3 };
    static constexpr uint32_t kMaxLayerQuads = 16382;
    static constexpr uint32_t kBatchQuads = 64;

    explicit TextMeshBuilder(GlyphCache* cache) : cache_(cache) {}
    ~TextMeshBuilder() override;
    TextMeshBuilder(const TextMeshBuilder&) = delete;
    TextMeshBuilder& operator=(const TextMeshBuilder&) = delete;

    // Builds every layer of layout seen through the node's matrix (text units to pixels); hal
    // may be null (no meshes are made then). Returns true.
    bool BuildLayers(HAL* hal, const TextLayout& layout, const Matrix2x4& matrix, uint32_t mode);
    // The height of the matrix's unit square on screen, in [1e-8, 10].
    static float CalcTextScale(const Matrix2x4& matrix);
    // Whether the text scale under matrix left the band around the one built for: 1 % with the
    // layout's pixel snapping (text flag bit 0), else 15 %.
    bool NeedsRebuild(const Matrix2x4& matrix, uint32_t textFlags) const;
    // The matrix mapping the unit square onto the content bounds, under matrix.
    Matrix2x4 GetMaskMatrix(const Matrix2x4& matrix) const;

    // Building starts: slots recorded from now on hold a use until EndBuild.
    void BeginBuild();
    // The slots take fence (the newest of the text's meshes) and their build uses drop.
    void EndBuild(FenceHandle* fence);
    // A slot the cache handed out for this text; user is the queue's record (null when the
    // text is already the slot's latest user).
    void AddSlot(GlyphSlotUser* user, GlyphSlot* slot);
    // Enters the glyph cache's list of texts drawn this frame.
    void Pin();
    // The text's layers are drawn this frame: its slots stay pinned while it stays on screen.
    void MarkDrawn();
    uint32_t GetDrawnFrame() const { return drawnFrame_; }
    void SetDrawnFrame(uint32_t frame) { drawnFrame_ = frame; }
    void TouchSlots();
    void UpdateSlotFences(FenceHandle* fence);
    // Drops every slot, record and layer and leaves the cache's lists; the text is rebuilt
    // before it draws again.
    void Clear();
    // Clears and forgets the cache: for a builder its meshes keep after its text is gone.
    void Detach() {
        Clear();
        cache_ = nullptr;
    }

    // 5 while pending work holds the text, else the highest use state of its meshes.
    uint32_t GetUseState() const { return useState_; }
    void SetUseState(uint32_t state) { useState_ = state; }
    FenceHandle* GetFence() const { return fence_; }
    void SetFence(FenceHandle* fence);
    uint32_t GetFlags() const { return flags_; }
    void SetFlags(uint32_t flags) { flags_ = flags; }
    GlyphCache* GetGlyphCache() const { return cache_; }
    size_t GetSlotCount() const { return slots_.GetSize(); }
    GlyphSlot* GetSlot(size_t i) const { return slots_[i]; }
    uint32_t GetReleaseCount() const { return releases_; }

    float GetTextScale() const { return textScale_; }
    const RectF& GetContentBounds() const { return contentBounds_; }
    const RectF& GetClipRect() const { return clip_; }
    size_t GetRecordCount() const { return records_.GetSize(); }
    const TextMeshRecord& GetRecord(size_t i) const { return records_[i]; }
    const TextMeshLayer& GetLayer(size_t i) const { return layers_[i]; }

    // MeshProvider: the builder lives inside its node, so counting does nothing.
    void AddRef() override {}
    void Release() override {}
    RectF GetIdentityBounds() override { return RectF(); }
    bool GetMeshData(HAL* hal, MeshBase* mesh, VertexOutput* output, uint32_t meshFlags) override;
    bool GetFillData(FillDescription* out, uint32_t layer, uint32_t fillIndex, uint32_t meshFlags) override;
    uint32_t GetFillCount(uint32_t, uint32_t) override { return 1; }
    uint32_t GetLayerCount() override { return uint32_t(layers_.GetSize()); }

    // Writes layer's vertices and indices; false when the output refused them (or the layer is
    // drawn by a mesh of its own).
    bool TessellateLayer(HAL* hal, uint32_t layer, VertexOutput* output, uint32_t mode);
    // Cuts a quad and its texture rectangle to the clip; false (and a degenerate quad) outside.
    bool ClipQuad(RectF* quad, RectF* uv) const;

protected:
    // Called at the end of Clear: the cache took the text's slots, or the text let them go.
    virtual void OnCleared() {}

private:
    struct RunState;

    void ClearLayers();
    void BuildGlyph(RunState& run, uint16_t glyph, bool fauxBold, bool fauxItalic, bool snap, uint32_t mode);
    bool AddRasterGlyph(RunState& run, uint16_t kind, uint32_t colour, const GlyphRect* rect, float e, bool snap,
                        float stretch);
    bool AddTextureGlyph(RunState& run, const RIr::TextureGlyph& glyph);
    void AddVectorGlyph(RunState& run, uint16_t glyph, uint16_t keyFlags);
    void AddBox(uint32_t colour, const RectF& r);
    void AddImage(RunState& run, Image* image, float sx, float sy, float ascent, bool snap);
    void AddUnderline(uint32_t colour, uint16_t style, float x, float y, float length);
    void AddClipRect();
    TextMeshRecord* NewItem(uint16_t kind);
    void SortAndMakeLayers();
    // Finds the layer's vector glyph and makes its mesh under the glyph's placement.
    void CreateVectorGlyphLayer(HAL* hal, uint32_t index, const Matrix2x4& matrix, uint32_t mode);

    bool WriteQuads(const TextMeshLayer& layer, VertexOutput* output);
    bool WriteClip(VertexOutput* output);
    bool WriteTessellated(HAL* hal, const TextMeshLayer& layer, VertexOutput* output, uint32_t mode);
    bool WriteEmpty(VertexOutput* output);

    GlyphCache* cache_;
    uint32_t flags_ = 0;
    uint32_t useState_ = 0;
    uint32_t releases_ = 0;
    uint32_t drawnFrame_ = 0;
    FenceHandle* fence_ = nullptr; // one reference
    Array<GlyphSlot*> slots_;
    Array<GlyphSlotUser*> users_;
    Array<TextMeshRecord> records_;
    Array<TextMeshLayer> layers_;
    float textScale_ = 1.0f;
    RectF clip_;
    RectF contentBounds_;
    RectF textRect_;
};

// Moves the corner b of the path a -> b -> c by distance along the inward normals of both edges
// (their offset lines' intersection); b itself where the edges are parallel.
PointF OffsetCorner(PointF a, PointF b, PointF c, float distance);

} // namespace Render
} // namespace Rediduduv
