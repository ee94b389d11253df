// The static key interfaces: how each kind counts its data, makes its bundle, draws and closes
// its range.
#include "render/primitives/SortKey.h"

#include "kernel/log/Log.h"
#include "render/context/filter/FilterSet.h"
#include "render/context/tree/NodeStates.h"
#include "render/hal/HAL.h"
#include "render/primitives/Bundle.h"
#include "render/primitives/PrimitiveFill.h"
#include "render/tess/mesh/MeshProvider.h"

namespace Rediduduv {
namespace Render {

namespace {

// Makes a bundle of kind B for entry unless it has one, in the heap owning allocOwner.
template <class B, class... Args>
bool SortKeyMakeBundle(BundleEntry* entry, const void* allocOwner, Args... args) {
    // Without an entry there is nowhere to keep a bundle, so this counts as failure.
    if (!entry)
        return false;
    // Success without reading the arguments: the first bundle made for an entry stays, even if the
    // call comes from another key's data.
    if (entry->pBundle)
        return true;
    B* bundle = allocOwner ? new (RdNear, allocOwner) B(args...) : new B(args...);
    if (!bundle) {
        Log::LogError(GetGlobalLog(), "SortKey: out of memory for a bundle");
        return false;
    }
    // Has to come before the release below, which gives up the creation reference; in the other
    // order the bundle would be gone before the entry could hold it.
    BundleEntry::SetBundle(entry, bundle, 0);
    bundle->Release(); // the entry holds it now
    return entry->pBundle != nullptr;
}

// Queues the bundle's item (data 0) when the entry has a bundle.
void SortKeyQueueBundleItem(HAL* hal, BundleEntry* entry) {
    if (!hal || !entry || !entry->pBundle)
        return;
    // A bundle may have no item, and then nothing is queued.
    if (RenderQueueItem::Interface* item = entry->pBundle->GetItem())
        hal->QueueItem(item, nullptr);
}

// A missing neighbour reads as kTypeNone, so the GetTransition methods can compare types without a
// null test.
uint32_t SortKeyOtherType(const BundleEntry* other) {
    return other ? other->Key.GetType() : SortKeyInterface::kTypeNone;
}

// The key's data is a PrimitiveFill pointer, and the key's references are passed straight to the
// fill. The bundle is built around that fill, so entries with the same fill can share a primitive.
class SortKeyFillInterface : public SortKeyInterface {
public:
    constexpr SortKeyFillInterface() : SortKeyInterface(kTypeFill, kFlagMergeable | kFlagFill) {}
    // Null data is allowed and not counted; Release has to mirror this exactly to keep the count
    // balanced.
    void AddRef(uint64_t data) const override {
        if (data)
            reinterpret_cast<PrimitiveFill*>(data)->AddRef();
    }
    void Release(uint64_t data) const override {
        if (data)
            reinterpret_cast<PrimitiveFill*>(data)->Release();
    }
    bool CreateBundle(HAL*, uint64_t data, BundleEntry* entry, const void* allocOwner) const override {
        // The fill stays held while its primitive is made.
        Ptr<PrimitiveFill> fill(reinterpret_cast<PrimitiveFill*>(data));
        return SortKeyMakeBundle<PrimitiveBundle>(entry, allocOwner, fill.Get());
    }
    void Draw(HAL* hal, uint64_t, BundleEntry* entry) const override { SortKeyQueueBundleItem(hal, entry); }
};

// The data is a counted MeshProvider, but the bundle is made without it: unlike a fill's bundle,
// it takes nothing from the key.
class SortKeyComplexMeshInterface : public SortKeyInterface {
public:
    constexpr SortKeyComplexMeshInterface() : SortKeyInterface(kTypeComplexMesh, kFlagMergeable) {}
    void AddRef(uint64_t data) const override {
        if (data)
            reinterpret_cast<MeshProvider*>(data)->AddRef();
    }
    void Release(uint64_t data) const override {
        if (data)
            reinterpret_cast<MeshProvider*>(data)->Release();
    }
    bool CreateBundle(HAL*, uint64_t, BundleEntry* entry, const void* allocOwner) const override {
        return SortKeyMakeBundle<ComplexMeshBundle>(entry, allocOwner);
    }
    // Draws through the bundle itself instead of queueing one item. The cast relies on
    // CreateBundle of this same interface having made the entry's bundle.
    void Draw(HAL* hal, uint64_t, BundleEntry* entry) const override {
        if (entry && entry->pBundle)
            static_cast<ComplexMeshBundle*>(entry->pBundle)->DrawRuns(hal);
    }
};

// The data is packed bits, not a pointer, so there is nothing to count: bit 0x80 is the flag and
// kLayerMask covers the layer, as SortKey::Mask writes them.
class SortKeyMaskStartInterface : public SortKeyInterface {
public:
    constexpr SortKeyMaskStartInterface()
        : SortKeyInterface(kTypeMaskStart, kFlagOpensRange | kFlagMergeable) {}
    // A start beside an end gives 1 and any other neighbour, or none, gives 0.
    uint32_t GetTransition(const SortKey&, const BundleEntry* other) const override {
        return SortKeyOtherType(other) == kTypeMaskEnd ? 1 : 0;
    }
    bool CreateBundle(HAL*, uint64_t data, BundleEntry* entry, const void* allocOwner) const override {
        // Undoes the packing of SortKey::Mask. The comparison turns the 0x80 bit into a true bool,
        // and the mask keeps the flag out of the layer number.
        return SortKeyMakeBundle<MaskBundle>(entry, allocOwner, (data & 0x80) != 0,
                                             uint32_t(data & MaskPrimitive::kLayerMask));
    }
    void Draw(HAL* hal, uint64_t, BundleEntry* entry) const override { SortKeyQueueBundleItem(hal, entry); }
};

// Needs no bundle: CreateBundle is left to the base, and drawing uses one static item for all mask
// ends.
class SortKeyMaskEndInterface : public SortKeyInterface {
public:
    constexpr SortKeyMaskEndInterface() : SortKeyInterface(kTypeMaskEnd, kFlagMergeable) {}
    // Two ends side by side give 2, where a start beside an end gives 1.
    uint32_t GetTransition(const SortKey&, const BundleEntry* other) const override {
        return SortKeyOtherType(other) == kTypeMaskEnd ? 2 : 0;
    }
    // As the item is shared, what differs between keys travels in the item's data pointer. It
    // carries the key's number, for example 0x81 for index 1 with the flag, and is not an address
    // to follow.
    void Draw(HAL* hal, uint64_t data, BundleEntry*) const override {
        if (hal)
            hal->QueueItem(&MaskEndItem::Instance, reinterpret_cast<void*>(uintptr_t(data)));
    }
};

// Start and end keys of the ranges whose bundle is made from the key's data alone.
template <uint32_t StartType, class B> class SortKeyRangeInterface : public SortKeyInterface {
public:
    // One class serves both ends of a range, so type and flags come from the object and not from
    // the class.
    constexpr SortKeyRangeInterface(uint32_t type, uint32_t flags) : SortKeyInterface(type, flags) {}
    // Depends on each end type being its start type plus 1 in the enum; renumbering the types
    // would break it. An end key gives 0 for every neighbour.
    uint32_t GetTransition(const SortKey&, const BundleEntry* other) const override {
        return GetType() == StartType && SortKeyOtherType(other) == StartType + 1 ? 2 : 0;
    }
    // Start and end entries are drawn alike, each through the item of its own bundle.
    void Draw(HAL* hal, uint64_t, BundleEntry* entry) const override { SortKeyQueueBundleItem(hal, entry); }
};

// The data is a number, not a pointer: the blend mode for a start, and the 20 or 21 chosen by
// SortKey::BlendEnd for an end. Both reach the bundle by the same path.
class SortKeyBlendInterface
    : public SortKeyRangeInterface<SortKeyInterface::kTypeBlendStart, BlendModeBundle> {
public:
    using SortKeyRangeInterface::SortKeyRangeInterface;
    bool CreateBundle(HAL*, uint64_t data, BundleEntry* entry, const void* allocOwner) const override {
        return SortKeyMakeBundle<BlendModeBundle>(entry, allocOwner, uint32_t(data));
    }
};

// The start's data is a counted FilterSet. An end key carries 0, so its bundle is made with a null
// set.
class SortKeyFilterInterface
    : public SortKeyRangeInterface<SortKeyInterface::kTypeFilterStart, FilterBundle> {
public:
    using SortKeyRangeInterface::SortKeyRangeInterface;
    void AddRef(uint64_t data) const override {
        if (data)
            reinterpret_cast<FilterSet*>(data)->AddRef();
    }
    void Release(uint64_t data) const override {
        if (data)
            reinterpret_cast<FilterSet*>(data)->Release();
    }
    bool CreateBundle(HAL*, uint64_t data, BundleEntry* entry, const void* allocOwner) const override {
        return SortKeyMakeBundle<FilterBundle>(entry, allocOwner, reinterpret_cast<FilterSet*>(data));
    }
};

// The data points at state that the key does not count, so that state must still be alive when
// CreateBundle copies or reads its matrix.
class SortKeyViewInterface
    : public SortKeyRangeInterface<SortKeyInterface::kTypeViewMatrixStart, ViewMatrix3DBundle> {
public:
    using SortKeyRangeInterface::SortKeyRangeInterface;
    bool CreateBundle(HAL*, uint64_t data, BundleEntry* entry, const void* allocOwner) const override {
        // Taken before the call, since afterwards the entry has a bundle either way. It is true
        // only for a bundle made now, so a repeated call leaves an existing matrix alone.
        bool made = !entry || entry->pBundle ? false : true;
        if (!SortKeyMakeBundle<ViewMatrix3DBundle>(entry, allocOwner))
            return false;
        // A start key's source is the node's view-matrix state; an end key resets the view.
        if (made && data && GetType() == kTypeViewMatrixStart)
            static_cast<ViewMatrix3DBundle*>(entry->pBundle)
                ->GetMatrixItem()
                .SetMatrix(reinterpret_cast<const ViewMatrixState*>(data)->matrix);
        return true;
    }
};

// Works like the view-matrix keys, with an uncounted ProjectionMatrixState as the start's data.
class SortKeyProjectionInterface
    : public SortKeyRangeInterface<SortKeyInterface::kTypeProjectionStart, ProjectionMatrix3DBundle> {
public:
    using SortKeyRangeInterface::SortKeyRangeInterface;
    bool CreateBundle(HAL*, uint64_t data, BundleEntry* entry, const void* allocOwner) const override {
        // Must be read before the bundle is made, or a new bundle could not be told from an old
        // one.
        bool made = !entry || entry->pBundle ? false : true;
        if (!SortKeyMakeBundle<ProjectionMatrix3DBundle>(entry, allocOwner))
            return false;
        // An end key, or a start without a source, leaves the matrix item as its bundle created
        // it.
        if (made && data && GetType() == kTypeProjectionStart)
            static_cast<ProjectionMatrix3DBundle*>(entry->pBundle)
                ->GetMatrixItem()
                .SetMatrix(reinterpret_cast<const ProjectionMatrixState*>(data)->matrix);
        return true;
    }
};

// The start's data is a counted RendererUserData, which keeps it alive as long as the key. An end
// key carries 0 and makes its bundle with null.
class SortKeyUserDataInterface
    : public SortKeyRangeInterface<SortKeyInterface::kTypeUserDataStart, UserDataBundle> {
public:
    using SortKeyRangeInterface::SortKeyRangeInterface;
    void AddRef(uint64_t data) const override {
        if (data)
            reinterpret_cast<RendererUserData*>(data)->AddRef();
    }
    void Release(uint64_t data) const override {
        if (data)
            reinterpret_cast<RendererUserData*>(data)->Release();
    }
    bool CreateBundle(HAL*, uint64_t data, BundleEntry* entry, const void* allocOwner) const override {
        return SortKeyMakeBundle<UserDataBundle>(entry, allocOwner,
                                                 reinterpret_cast<RendererUserData*>(data));
    }
};

// Flags for start keys: they open a range and may be merged. End keys have the mergeable flag
// alone.
constexpr uint32_t kSortKeyRangeStart = SortKeyInterface::kFlagOpensRange | SortKeyInterface::kFlagMergeable;
constexpr uint32_t kSortKeyRangeEnd = SortKeyInterface::kFlagMergeable;

// Stands in wherever a key has no interface, so impl_ is never null and can be called without a
// test. These objects have constexpr constructors and constant arguments, so they are ready before
// any dynamic initialiser builds a key.
const SortKeyInterface gSortKeyEmpty(SortKeyInterface::kTypeNone, 0);
// The two objects have the same type and flags and differ only in address; SortKey::Fill picks one
// by its flag.
const SortKeyFillInterface gSortKeyFill[2];
const SortKeyComplexMeshInterface gSortKeyComplexMesh[2];
const SortKeyMaskStartInterface gSortKeyMaskStart;
const SortKeyMaskEndInterface gSortKeyMaskEnd;
const SortKeyBlendInterface gSortKeyBlendStart(SortKeyInterface::kTypeBlendStart, kSortKeyRangeStart);
// For modes that need a target: the same type as the ordinary blend start, but with
// kFlagNeverMerged in place of kFlagMergeable.
const SortKeyBlendInterface gSortKeyBlendStartTarget(SortKeyInterface::kTypeBlendStart,
                                                     SortKeyInterface::kFlagOpensRange |
                                                         SortKeyInterface::kFlagNeverMerged);
const SortKeyBlendInterface gSortKeyBlendEnd(SortKeyInterface::kTypeBlendEnd, kSortKeyRangeEnd);
const SortKeyFilterInterface gSortKeyFilterStart(SortKeyInterface::kTypeFilterStart, kSortKeyRangeStart);
const SortKeyFilterInterface gSortKeyFilterEnd(SortKeyInterface::kTypeFilterEnd, kSortKeyRangeEnd);
const SortKeyViewInterface gSortKeyViewStart(SortKeyInterface::kTypeViewMatrixStart, kSortKeyRangeStart);
const SortKeyViewInterface gSortKeyViewEnd(SortKeyInterface::kTypeViewMatrixEnd, kSortKeyRangeEnd);
const SortKeyProjectionInterface gSortKeyProjectionStart(SortKeyInterface::kTypeProjectionStart,
                                                         kSortKeyRangeStart);
const SortKeyProjectionInterface gSortKeyProjectionEnd(SortKeyInterface::kTypeProjectionEnd,
                                                       kSortKeyRangeEnd);
const SortKeyUserDataInterface gSortKeyUserDataStart(SortKeyInterface::kTypeUserDataStart,
                                                     kSortKeyRangeStart);
const SortKeyUserDataInterface gSortKeyUserDataEnd(SortKeyInterface::kTypeUserDataEnd, kSortKeyRangeEnd);

} // namespace

// By default no neighbour matters; the mask and range interfaces override this.
uint32_t SortKeyInterface::GetTransition(const SortKey&, const BundleEntry*) const {
    return 0;
}

// The base makes nothing, so it succeeds only when the entry already has a bundle.
bool SortKeyInterface::CreateBundle(HAL*, uint64_t, BundleEntry* entry, const void*) const {
    return entry && entry->pBundle;
}

void SortKeyInterface::Draw(HAL*, uint64_t, BundleEntry*) const {}

const SortKeyInterface& SortKey::EmptyInterface() {
    return gSortKeyEmpty;
}

// No reference is taken, as data 0 refers to nothing.
SortKey::SortKey() : impl_(&gSortKeyEmpty), data_(0) {}

// The key takes a reference of its own and leaves the caller's untouched. A null interface becomes
// the empty one.
SortKey::SortKey(const SortKeyInterface* impl, uint64_t data)
    : impl_(impl ? impl : &gSortKeyEmpty), data_(data) {
    impl_->AddRef(data_);
}

// The reference changes hands without being counted. The source becomes an empty key, so that it
// cannot release what it has given away.
SortKey::SortKey(SortKey&& other) noexcept : impl_(other.impl_), data_(other.data_) {
    other.impl_ = &gSortKeyEmpty;
    other.data_ = 0;
}

// The new data is referenced before the old is released. If both are the same object with one
// reference left, as in self-assignment, the other order would destroy it.
SortKey& SortKey::operator=(const SortKey& other) {
    other.impl_->AddRef(other.data_);
    impl_->Release(data_);
    impl_ = other.impl_;
    data_ = other.data_;
    return *this;
}

// The test is needed: moving a key onto itself would release its data and then empty it.
SortKey& SortKey::operator=(SortKey&& other) noexcept {
    if (this != &other) {
        impl_->Release(data_);
        impl_ = other.impl_;
        data_ = other.data_;
        other.impl_ = &gSortKeyEmpty;
        other.data_ = 0;
    }
    return *this;
}

// A null fill still gives a key of fill type, with data 0.
SortKey SortKey::Fill(PrimitiveFill* fill, bool flag) {
    return SortKey(&gSortKeyFill[flag ? 1 : 0], reinterpret_cast<uintptr_t>(fill));
}

SortKey SortKey::ComplexMesh(MeshProvider* provider, bool flag) {
    return SortKey(&gSortKeyComplexMesh[flag ? 1 : 0], reinterpret_cast<uintptr_t>(provider));
}

// Index 0 opens a mask and any other index closes one. Mask(1, true, 5) gives an end key with data
// 0x81 and Mask(3, false, 5) one with data 2; the layer is kept for starts only.
SortKey SortKey::Mask(uint32_t index, bool flag, uint32_t layer) {
    uint64_t extra = flag ? 0x80 : 0;
    if (index == 0)
        return SortKey(&gSortKeyMaskStart, extra | (layer & MaskPrimitive::kLayerMask));
    return SortKey(&gSortKeyMaskEnd, (index == 1 ? 1 : 2) | extra);
}

// Modes not listed, including unknown numbers, need no target. The answer decides both the start
// key's interface and the end key's data.
bool SortKey::BlendModeNeedsTarget(uint32_t mode) {
    switch (mode) {
    case 2:
    case 5:
    case 6:
    case 7:
    case 13:
    case 14:
        return true;
    default:
        return false;
    }
}

// Mode 5 gets the never-merged interface and mode 1 the ordinary one; both keep the mode as data.
SortKey SortKey::BlendStart(uint32_t mode) {
    return SortKey(BlendModeNeedsTarget(mode) ? &gSortKeyBlendStartTarget : &gSortKeyBlendStart, mode);
}

// Needs the mode of the matching start, so that both ends agree on the target: start mode 5 gives
// 21 and start mode 1 gives 20.
SortKey SortKey::BlendEnd(uint32_t startMode) {
    return SortKey(&gSortKeyBlendEnd, BlendModeNeedsTarget(startMode) ? 21 : 20);
}

SortKey SortKey::FilterStart(FilterSet* filters) {
    return SortKey(&gSortKeyFilterStart, reinterpret_cast<uintptr_t>(filters));
}

SortKey SortKey::FilterEnd() {
    return SortKey(&gSortKeyFilterEnd, 0);
}

// The untyped source is later read as a ViewMatrixState, so it must point to one or be null. Null
// leaves the new bundle's matrix unset.
SortKey SortKey::ViewMatrixStart(const void* source) {
    return SortKey(&gSortKeyViewStart, reinterpret_cast<uintptr_t>(source));
}

SortKey SortKey::ViewMatrixEnd() {
    return SortKey(&gSortKeyViewEnd, 0);
}

// The source is read as a ProjectionMatrixState and is not kept alive by the key.
SortKey SortKey::ProjectionStart(const void* source) {
    return SortKey(&gSortKeyProjectionStart, reinterpret_cast<uintptr_t>(source));
}

SortKey SortKey::ProjectionEnd() {
    return SortKey(&gSortKeyProjectionEnd, 0);
}

// The key holds its own reference to the data, so the caller may release its reference afterwards.
SortKey SortKey::UserDataStart(RendererUserData* data) {
    return SortKey(&gSortKeyUserDataStart, reinterpret_cast<uintptr_t>(data));
}

SortKey SortKey::UserDataEnd() {
    return SortKey(&gSortKeyUserDataEnd, 0);
}

// Compares addresses, so two objects with equal content do not batch. No user data on either side
// does.
bool SortKey::CanBatchUserData(const RendererUserData* a, const RendererUserData* b) {
    if (a != b)
        return false;
    if (!a)
        return true;
    // batchingDisabled counts only when members has kHasBatchingFlag; without that bit its value
    // is ignored and batching is allowed.
    return !((a->members & RendererUserData::kHasBatchingFlag) && a->batchingDisabled);
}

} // namespace Render
} // namespace Rediduduv
