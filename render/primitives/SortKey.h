// Sort keys of the tree cache's draw entries: a static interface per key kind plus one data word.
// Entries with equal keys in a row share a bundle; range keys (mask, blend, filter, 3D, user
// data) open and close the ranges they cover. Render thread only.
#pragma once

#include <cstdint>

namespace Rediduduv {
namespace Render {

class FilterSet;
class HAL;
class MeshProvider;
class PrimitiveFill;
class RendererUserData;
struct BundleEntry;

class SortKey;

// One static object per key kind; keys compare by interface pointer and data.
class SortKeyInterface {
public:
    enum Type : uint32_t {
        kTypeNone = 0,
        kTypeFill = 1,
        kTypeComplexMesh = 2,
        kTypeText = 3,
        kTypeMaskStart = 4,
        kTypeMaskEnd = 5,
        kTypeBlendStart = 6,
        kTypeBlendEnd = 7,
        kTypeFilterStart = 8,
        kTypeFilterEnd = 9,
        kTypeViewMatrixStart = 10,
        kTypeViewMatrixEnd = 11,
        kTypeProjectionStart = 12,
        kTypeProjectionEnd = 13,
        kTypeUserDataStart = 14,
        kTypeUserDataEnd = 15,
    };
    enum Flags : uint32_t {
        kFlagOpensRange = 0x1000,
        kFlagMergeable = 0x2000,
        kFlagFill = 0x4000,
        kFlagNeverMerged = 0x8000,
    };

    constexpr SortKeyInterface(uint32_t type, uint32_t flags) : Type_(type), Flags_(flags) {}
    virtual ~SortKeyInterface() = default;
    virtual void AddRef(uint64_t data) const { (void)data; }
    virtual void Release(uint64_t data) const { (void)data; }
    // 0: the other entry leaves an open range of this key as it is; 2: it closes the range;
    // another value: it is the range's partner.
    virtual uint32_t GetTransition(const SortKey& self, const BundleEntry* other) const;
    // Gives entry a bundle of this kind when it has none; answers whether it has one now.
    // allocOwner: the bundle goes into the heap that owns it (the global heap when null).
    virtual bool CreateBundle(HAL* hal, uint64_t data, BundleEntry* entry, const void* allocOwner) const;
    virtual void Draw(HAL* hal, uint64_t data, BundleEntry* entry) const;

    uint32_t GetType() const { return Type_; }
    uint32_t GetFlags() const { return Flags_; }

private:
    uint32_t Type_;
    uint32_t Flags_;
};

// A key: counted on its data for the kinds whose data is an object.
class SortKey {
public:
    SortKey();
    SortKey(const SortKeyInterface* impl, uint64_t data);
    SortKey(const SortKey& other) : SortKey(other.impl_, other.data_) {}
    SortKey(SortKey&& other) noexcept;
    SortKey& operator=(const SortKey& other);
    SortKey& operator=(SortKey&& other) noexcept;
    ~SortKey() { impl_->Release(data_); }

    bool operator==(const SortKey& o) const { return impl_ == o.impl_ && data_ == o.data_; }
    bool operator!=(const SortKey& o) const { return !(*this == o); }

    const SortKeyInterface* GetInterface() const { return impl_; }
    uint64_t GetData() const { return data_; }
    uint32_t GetType() const { return impl_->GetType(); }
    uint32_t GetFlags() const { return impl_->GetFlags(); }
    bool IsEmpty() const { return impl_->GetType() == SortKeyInterface::kTypeNone; }

    uint32_t GetTransition(const BundleEntry* other) const { return impl_->GetTransition(*this, other); }
    bool CreateBundle(HAL* hal, BundleEntry* entry, const void* allocOwner) const {
        return impl_->CreateBundle(hal, data_, entry, allocOwner);
    }
    void Draw(HAL* hal, BundleEntry* entry) const { impl_->Draw(hal, data_, entry); }

    // Key constructors. The flag of fill and complex-mesh keys keeps two kinds of each apart.
    static SortKey Fill(PrimitiveFill* fill, bool flag = false);
    static SortKey ComplexMesh(MeshProvider* provider, bool flag = false);
    // index 0: mask start; 1: end of the mask submission; 2: pop the mask. flag adds 0x80; a
    // start's layer bits (MaskPrimitive::kLayer*) ask for a mask drawn into a layer.
    static SortKey Mask(uint32_t index, bool flag = false, uint32_t layer = 0);
    static SortKey BlendStart(uint32_t mode);
    // The end of a blend range: 21 after a mode that needs a render target, else 20.
    static SortKey BlendEnd(uint32_t startMode);
    static SortKey FilterStart(FilterSet* filters);
    static SortKey FilterEnd();
    // source: the node's ViewMatrixState (ProjectionMatrixState below), whose matrix the range
    // applies; null applies none.
    static SortKey ViewMatrixStart(const void* source);
    static SortKey ViewMatrixEnd();
    static SortKey ProjectionStart(const void* source);
    static SortKey ProjectionEnd();
    static SortKey UserDataStart(RendererUserData* data);
    static SortKey UserDataEnd();

    // Blend modes whose blend state needs a render target (drawn through a layer).
    static bool BlendModeNeedsTarget(uint32_t mode);
    // True when a and b are the same user data (or both null) that does not disable batching.
    static bool CanBatchUserData(const RendererUserData* a, const RendererUserData* b);

    static const SortKeyInterface& EmptyInterface();

private:
    const SortKeyInterface* impl_;
    uint64_t data_;
};

} // namespace Render
} // namespace Rediduduv
