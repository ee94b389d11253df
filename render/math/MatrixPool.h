// Pooled transforms of the render thread: a MatrixHandle is one pointer to a slot, the slot points
// at a packed block (main matrix plus only the elements asked for) cut from 4 KB data pages, which
// the pool compacts when dead blocks leave holes. Render thread only; nothing is locked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/ref/RefCount.h"
#include "kernel/log/Stat.h"
#include "render/math/Cxform.h"
#include "render/math/Matrix2x4.h"
#include "render/math/Matrix3x4.h"

namespace Rediduduv {

class Heap;

namespace Render {

class MatrixPool;

// Header of the storage behind one handle; elements follow in 16-byte units.
struct MatrixPoolBlock {
    MatrixPoolBlock** Slot; // null once the block is dead
    int32_t RefCount;       // 0: dead
    int16_t PageOffset;     // page start minus block address
    uint8_t Size;           // in 16-byte units, header included
    uint8_t Flags;          // MatrixHandle::Element flags
};
static_assert(sizeof(MatrixPoolBlock) == 16, "the block header is one unit");

class MatrixHandle {
public:
    enum ElementFlags : uint8_t {
        kHasCxform = 0x01,
        kHasTexture0 = 0x02,
        kHasTexture1 = 0x04,
        kHasUserData = 0x08,
        kHas3D = 0x10,
        kElementMask = 0x0F,
    };
    static constexpr size_t kUserDataSize = 64;

    // The shared null handle: a 2D identity without elements, never counted or written.
    MatrixHandle();
    MatrixHandle(const MatrixHandle& other);
    MatrixHandle& operator=(const MatrixHandle& other) {
        Assign(other);
        return *this;
    }
    ~MatrixHandle() { Release(); }

    void Assign(const MatrixHandle& other);
    // Drops this handle's reference; the handle becomes the null handle.
    void Release();

    bool IsNull() const;
    bool operator==(const MatrixHandle& o) const { return slot_ == o.slot_; }
    uint8_t GetFlags() const { return Block()->Flags; }
    uint32_t GetBlockBytes() const { return uint32_t(Block()->Size) * 16; }
    int32_t GetRefCount() const { return Block()->RefCount; }

    bool Has3D() const { return (Block()->Flags & kHas3D) != 0; }
    // The main matrix as 2D (a 3D block's first two rows).
    const Matrix2x4& GetMatrix() const;
    // The main 3D matrix, or the 3D identity for a 2D block.
    const Matrix3x4& GetMatrix3D() const;
    const Cxform& GetCxform() const;
    // Texture matrix i (0 or 1); the identity when absent.
    const Matrix2x4& GetElement(unsigned i) const;
    // The 64 user-data bytes, or null when the block has none.
    const uint8_t* GetUserData() const;

    // Setters re-lay the block out when they need an element it lacks; when that fails for lack
    // of memory the handle keeps its old value and the setter answers false.
    bool SetMatrix(const Matrix2x4& m);
    bool SetMatrix3D(const Matrix3x4& m);
    bool SetCxform(const Cxform& cx);
    bool SetElement(const Matrix2x4& m, unsigned i);
    // Copies length bytes (at most 64) or zero-fills them when data is null.
    bool SetUserData(const void* data, size_t length);

private:
    friend class MatrixPool;
    explicit MatrixHandle(MatrixPoolBlock** slot) : slot_(slot) {}
    MatrixPoolBlock* Block() const { return *slot_; }
    uint8_t* Element(unsigned k) const;
    uint8_t* Main() const;
    MatrixPool* Pool() const;

    MatrixPoolBlock** slot_;
};

class MatrixPool : public RefCountBaseNTS<MatrixPool, kStatRendererMatrixPool> {
public:
    static constexpr size_t kDataPageSize = 4096;
    static constexpr size_t kDataPageHeader = 32;
    static constexpr size_t kBlockArea = kDataPageSize - kDataPageHeader; // 4064
    static constexpr size_t kHandlePageSize = 2032;
    static constexpr size_t kHandlePageAlign = 2048;
    static constexpr size_t kSlotsPerHandlePage = 249;

    explicit MatrixPool(Heap* heap);
    MatrixPool(const MatrixPool&) = delete;
    MatrixPool& operator=(const MatrixPool&) = delete;
    // Every handle must be gone by now: handle pages are freed by their last slot.
    ~MatrixPool() override;

    // New handles with one reference; the null handle when memory runs out. Pass kHasCxform only
    // for a colour transform other than the identity.
    MatrixHandle CreateMatrix(const Matrix2x4& m, const Cxform& cx, uint8_t flags);
    MatrixHandle CreateMatrix(const Matrix2x4& m, uint8_t flags = 0);
    MatrixHandle CreateMatrix3D(const Matrix3x4& m, const Cxform& cx, uint8_t flags);
    MatrixHandle CreateMatrix3D(const Matrix3x4& m, uint8_t flags = MatrixHandle::kHas3D);
    MatrixHandle CreateIdentity(uint8_t flags = 0);

    uint64_t GetCapacity() const { return capacity_; }
    uint64_t GetPageCount() const { return pageCount_; }
    uint64_t GetGarbage() const { return garbage_; }
    size_t GetHandlePageCount() const;
    bool HasSparePage() const { return spare_ != nullptr; }

    // Element offsets in units after the header, by flags & 15; column 4 is the main matrix.
    static const uint8_t kElementOffsets[16][5];
    static uint32_t BlockUnits(uint8_t flags) {
        return 1 + kElementOffsets[flags & 15][4] + ((flags & MatrixHandle::kHas3D) ? 3 : 2);
    }

private:
    friend class MatrixHandle;
    struct ListLink {
        ListLink* next;
        ListLink* prev;
    };
    struct ListHead {
        ListLink* first = nullptr;
        ListLink* last = nullptr;
    };
    struct HandlePage;
    struct DataPage;

    MatrixHandle Create(const void* main, bool is3D, const Cxform* cx, uint8_t flags);
    MatrixPoolBlock** AllocSlot();
    void ReleaseSlot(MatrixPoolBlock** slot);
    MatrixPoolBlock* AllocBlock(MatrixPoolBlock** slot, uint32_t elementBytes);
    bool MakeRoom(uint32_t needed);
    DataPage* AddPage();
    bool CompactFrom(DataPage* start);
    void KillBlock(MatrixPoolBlock* block);
    bool Relayout(MatrixPoolBlock** slot, uint8_t newFlags);
    static DataPage* PageOf(MatrixPoolBlock* block);

    static void LinkFront(ListHead& list, ListLink* e);
    static void LinkBack(ListHead& list, ListLink* e);
    static void Unlink(ListHead& list, ListLink* e);

    Heap* heap_;
    uint64_t capacity_ = 0;
    uint64_t pageCount_ = 0;
    uint64_t garbage_ = 0;
    ListHead fullHandlePages_;
    ListHead openHandlePages_;
    ListHead dataPages_;
    DataPage* current_ = nullptr;
    DataPage* cursor_ = nullptr;
    DataPage* spare_ = nullptr;
};

} // namespace Render
} // namespace Rediduduv
