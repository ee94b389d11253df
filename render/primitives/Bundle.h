// Bundles: the render-queue item shared by a run of draw entries with equal sort keys (a
// primitive for fill keys, a range item for mask, blend, filter, 3D and user-data keys), kept in
// step with the entries' chain through insert, remove and update. Render thread only.
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "kernel/log/Stat.h"
#include "render/primitives/BundlePrimitives.h"
#include "render/primitives/Primitive.h"
#include "render/primitives/SortKey.h"

namespace Rediduduv {
namespace Render {

class Bundle;
class ComplexMesh;
class HAL;
class Mesh;

// What a draw entry learns from the tree-cache node that owns it.
class BundleEntrySource {
public:
    enum EffectKind : uint32_t { kEffectBlend = 1, kEffectFilter = 3, kEffectMask = 4 };

    virtual ~BundleEntrySource() = default;
    // The node's current mesh for this HAL, or null.
    virtual Mesh* GetEntryMesh(HAL* hal) = 0;
    // The same for nodes drawn as one multi-fill mesh.
    virtual ComplexMesh* GetEntryComplexMesh(HAL* hal) {
        (void)hal;
        return nullptr;
    }
    virtual const MatrixHandle& GetEntryMatrixHandle() const = 0;
    // The matrix handle of the node's effect of that kind (the null handle without one).
    virtual const MatrixHandle& GetEffectMatrixHandle(uint32_t effectKind) const = 0;
    virtual uint32_t GetEntryDepth() const = 0;
    // The entry is in the list drawn this frame.
    virtual void OnEntryDrawn() {}
};

// A draw entry of a render list.
struct BundleEntry {
    BundleEntry() = default;
    BundleEntry(const SortKey& key, BundleEntrySource* source) : Key(key), pSource(source) {}
    ~BundleEntry();
    BundleEntry(const BundleEntry&) = delete;
    BundleEntry& operator=(const BundleEntry&) = delete;

    // Leaves the bundle held (removing itself from it), then holds bundle at index.
    static void SetBundle(BundleEntry* entry, Bundle* bundle, uint32_t index);
    // Leaves the bundle (held while it shrinks): index hint 0, no bundle.
    static void Detach(BundleEntry* entry);
    // Leaves the merged chain its bundle was last built from, so the chain skips it.
    static void UnlinkFromChain(BundleEntry* entry);
    // Makes the key's bundle when there is none and rebuilds it from its chain when it asks.
    bool Update(HAL* hal, const void* allocOwner);
    void Draw(HAL* hal) { Key.Draw(hal, this); }
    Bundle* GetBundle() const { return pBundle; }

    BundleEntry* pNext = nullptr;      // in the render list
    BundleEntry* pChainNext = nullptr; // next entry sharing this entry's bundle
    uint32_t ChainBase = 0;            // depth of the container whose merge set pChainNext
    uint16_t Index = 0;                // hint: position in the bundle
    SortKey Key;
    Bundle* pBundle = nullptr; // counted
    BundleEntrySource* pSource = nullptr;
};

class Bundle : public RefCountBaseNTS<Bundle, kStatRendererRenderPipelineManagement> {
public:
    Bundle() = default;
    ~Bundle() override;
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;

    virtual void InsertEntry(HAL* hal, uint32_t index, BundleEntry* entry);
    virtual void RemoveEntries(uint32_t index, uint32_t count);
    virtual void UpdateEntry(HAL* hal, BundleEntry* entry, float morphRatio) {
        (void)hal, (void)entry, (void)morphRatio;
    }
    // The item drawn for the range (data 0); null for the kinds that draw otherwise.
    virtual RenderQueueItem::Interface* GetItem() { return nullptr; }

    // Rebuilds the entries from the same-bundle chain starting at first, touching only what differs.
    static void UpdateChain(Bundle* bundle, HAL* hal, BundleEntry* first);
    // Index of entry, or false.
    bool FindEntry(BundleEntry* entry, uint32_t* index);

    uint32_t GetEntryCount() const { return uint32_t(entries_.GetSize()); }
    BundleEntry* GetEntry(uint32_t i) const { return entries_[i]; }
    BundleEntry* GetChainFirst() const { return chainFirst_; }
    bool NeedsUpdate() const { return needsUpdate_ != 0; }
    void SetNeedsUpdate() { needsUpdate_ = 1; }

protected:
    // The base part of InsertEntry; false (logged) when the array cannot grow.
    bool InsertBase(uint32_t index, BundleEntry* entry);
    // Clamps a removal to the array; false when nothing is to be removed.
    bool ClampRange(uint32_t index, uint32_t* count) const;

    Array<BundleEntry*> entries_;
    BundleEntry* chainFirst_ = nullptr;
    uint8_t needsUpdate_ = 1;
    uint32_t reserved_ = 0;
};

class PrimitiveBundle : public Bundle {
public:
    explicit PrimitiveBundle(PrimitiveFill* fill);
    ~PrimitiveBundle() override;

    void InsertEntry(HAL* hal, uint32_t index, BundleEntry* entry) override;
    void RemoveEntries(uint32_t index, uint32_t count) override;
    void UpdateEntry(HAL* hal, BundleEntry* entry, float morphRatio) override;
    RenderQueueItem::Interface* GetItem() override { return primitive_; }
    Primitive* GetPrimitive() const { return primitive_; }

private:
    Primitive* primitive_; // counted; null when it could not be made
};

// Entries drawn as multi-fill meshes: one queue item per run of entries sharing a mesh, each
// tessellated into its own cache item when prepared.
class ComplexMeshBundle : public Bundle, public RenderQueueItem::Interface {
public:
    // What the device half reads for each drawn entry (HALEntryRange records).
    struct Record {
        MatrixHandle Handle;
        ComplexMesh* pMesh = nullptr; // counted
    };

    ComplexMeshBundle() = default;
    ~ComplexMeshBundle() override;

    void InsertEntry(HAL* hal, uint32_t index, BundleEntry* entry) override;
    void RemoveEntries(uint32_t index, uint32_t count) override;
    void UpdateEntry(HAL* hal, BundleEntry* entry, float morphRatio) override;
    // Queues one item (data: the record index) per run of equal meshes.
    void DrawRuns(HAL* hal);

    uint32_t Prepare(RenderQueueItem& item, RenderQueueProcessor& processor, bool wait) override;
    void EmitToHAL(RenderQueueItem& item, RenderQueueProcessor& processor) override;

    uint32_t GetRecordCount() const { return uint32_t(records_.GetSize()); }
    const Record& GetRecord(uint32_t i) const { return records_[i]; }

private:
    // Records from i on that share record i's mesh.
    uint32_t RunLength(uint32_t i) const;

    Array<Record> records_;
    int64_t failedIndex_ = -1; // the record whose preparation found no room last
};

class MaskBundle : public Bundle {
public:
    MaskBundle(bool inverted, uint32_t layer);
    ~MaskBundle() override;

    void InsertEntry(HAL* hal, uint32_t index, BundleEntry* entry) override;
    void RemoveEntries(uint32_t index, uint32_t count) override;
    RenderQueueItem::Interface* GetItem() override { return primitive_; }
    MaskPrimitive* GetPrimitive() const { return primitive_; }

private:
    MaskPrimitive* primitive_;
};

// Blend and filter bundles: an effect primitive covering the effect entries of the range.
class EffectBundle : public Bundle {
public:
    EffectBundle(EffectPrimitive* primitive, uint32_t effectKind);
    ~EffectBundle() override;

    void InsertEntry(HAL* hal, uint32_t index, BundleEntry* entry) override;
    void RemoveEntries(uint32_t index, uint32_t count) override;
    RenderQueueItem::Interface* GetItem() override { return primitive_; }
    EffectPrimitive* GetEffectPrimitive() const { return primitive_; }

protected:
    EffectPrimitive* primitive_; // counted
    uint32_t effectKind_;
};

class BlendModeBundle : public EffectBundle {
public:
    explicit BlendModeBundle(uint32_t mode);
    BlendPrimitive* GetPrimitive() const { return static_cast<BlendPrimitive*>(primitive_); }
};

class FilterBundle : public EffectBundle {
public:
    explicit FilterBundle(FilterSet* filters);
    FilterPrimitive* GetPrimitive() const { return static_cast<FilterPrimitive*>(primitive_); }
};

class ViewMatrix3DBundle : public Bundle {
public:
    RenderQueueItem::Interface* GetItem() override { return &item_; }
    ViewMatrix3DItem& GetMatrixItem() { return item_; }

private:
    ViewMatrix3DItem item_;
};

class ProjectionMatrix3DBundle : public Bundle {
public:
    RenderQueueItem::Interface* GetItem() override { return &item_; }
    ProjectionMatrix3DItem& GetMatrixItem() { return item_; }

private:
    ProjectionMatrix3DItem item_;
};

class UserDataBundle : public Bundle {
public:
    explicit UserDataBundle(RendererUserData* data) : item_(data) {}
    RenderQueueItem::Interface* GetItem() override { return &item_; }
    UserDataItem& GetUserDataItem() { return item_; }

private:
    UserDataItem item_;
};

} // namespace Render
} // namespace Rediduduv
