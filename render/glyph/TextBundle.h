// Text bundles: the text layers of neighbouring texts gathered into one primitive per (layer
// kind, fill), drawn in layer order so that the texts of a frame take few draw calls. The clip
// rectangles (kind 11) are drawn into the stencil and the layers after them (clipped vector
// glyphs and underlines) inside it. Render thread only.
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"
#include "render/primitives/Bundle.h"

namespace Rediduduv {
namespace Render {

class TextMeshBuilder;

// What a text layer's draw entry tells the bundle besides its mesh and matrix.
class TextBundleSource {
public:
    virtual ~TextBundleSource() = default;
    virtual uint32_t GetTextLayerKind() const = 0;
    virtual PrimitiveFill* GetTextLayerFill() const = 0;
    // The builder whose slots the layer's mesh draws from (null for none).
    virtual TextMeshBuilder* GetTextLayerBuilder() const = 0;
    // Kind-11 layers: the unit square onto the area the clip mask may cover, in the mesh's space.
    virtual const MatrixHandle& GetTextMaskHandle() const = 0;
};

// The meshes of one (kind, fill) of a bundle's texts, with the entry each mesh came from.
class TextPrimitive : public Primitive {
public:
    TextPrimitive(PrimitiveFill* fill, uint32_t kind) : Primitive(fill), layerKind_(kind) {}

    uint32_t GetLayerKind() const { return layerKind_; }
    uint32_t GetEntryCount() const { return uint32_t(entries_.GetSize()); }
    BundleEntry* GetEntry(uint32_t i) const { return entries_[i]; }
    // Position of entry among the meshes, or -1.
    int32_t FindEntry(const BundleEntry* entry) const;
    // Inserts the entry's mesh at index (the meshes before it in the bundle's entry order);
    // false when it could not be held.
    bool InsertEntry(HAL* hal, uint32_t index, BundleEntry* entry, Mesh* mesh, const MatrixHandle& handle);
    void RemoveEntry(uint32_t index);

private:
    uint32_t layerKind_;
    Array<BundleEntry*> entries_;
};

class TextBundle : public Bundle, public RenderQueueItem::Interface {
public:
    // The two key kinds: texts under 3D draw in bundles of their own.
    static SortKey Key(bool in3D);
    static bool IsTextKey(const SortKey& key);

    TextBundle(bool in3D) : in3D_(in3D) {}
    ~TextBundle() override;

    void InsertEntry(HAL* hal, uint32_t index, BundleEntry* entry) override;
    void RemoveEntries(uint32_t index, uint32_t count) override;
    void UpdateEntry(HAL* hal, BundleEntry* entry, float morphRatio) override;
    RenderQueueItem::Interface* GetItem() override { return this; }

    // 1 while a primitive still waits for room, 0 when every primitive is ready.
    uint32_t Prepare(RenderQueueItem& item, RenderQueueProcessor& processor, bool wait) override;
    // Draws the prepared primitives in layer order; the clipped layers inside the stencil of the
    // clip rectangles.
    void EmitToHAL(RenderQueueItem& item, RenderQueueProcessor& processor) override;

    bool Is3D() const { return in3D_; }
    uint32_t GetPrimitiveCount() const { return uint32_t(primitives_.GetSize()); }
    TextPrimitive* GetPrimitive(uint32_t i) const { return primitives_[i]; }
    MaskPrimitive* GetMaskPrimitive() const { return mask_; }

private:
    enum Phase : uint8_t { kIdle, kPreparing, kPrepared };

    // The primitive for (kind, fill), made and placed in order when missing; null on failure.
    TextPrimitive* FindOrAddPrimitive(uint32_t kind, PrimitiveFill* fill, bool* made);
    void RemovePrimitive(TextPrimitive* prim);
    // Takes entry i of the bundle out of its primitive and of the mask.
    void RemoveFromPrimitives(uint32_t i);
    // Number of entries before i in the bundle that sit in prim (the mesh index for entry i).
    uint32_t MeshIndexFor(uint32_t i, const TextPrimitive* prim) const;
    // The mask area of kind-11 entry i: areas are in the order of the kind-11 entries.
    uint32_t MaskIndexFor(uint32_t i) const;
    void EmitPrimitive(uint32_t index, RenderQueueItem& item, RenderQueueProcessor& processor);
    void EndMask(HAL* hal);

    Array<TextPrimitive*> primitives_; // counted; sorted by kind, then fill
    Array<TextPrimitive*> owners_;     // per entry: its primitive (null when it has none)
    MaskPrimitive* mask_ = nullptr;    // counted; one area per kind-11 entry
    bool in3D_;
    Phase phase_ = kIdle;
    uint32_t prepareIndex_ = 0;
    uint32_t emitIndex_ = 0;
    uint8_t maskState_ = 0; // 1 pushed, 2 submission ended
};

} // namespace Render
} // namespace Rediduduv
