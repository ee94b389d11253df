// The matrix pool: handle pages of slots, data pages of packed blocks, block re-layout when a
// setter needs an element the block lacks, and the compaction passes that reclaim dead blocks.
#include "render/math/MatrixPool.h"

#include <cstring>

#include "kernel/heap/Memory.h"

namespace Rediduduv {
namespace Render {

// Stores matrices with optional extras (colour transform, texture matrices, user data) in packed
// blocks that can be moved to reclaim space. A handle points to a slot in a handle page, and the
// slot points to the block, so a move rewrites one slot and the handles sharing it stay valid.
// Setters that need an element the block lacks go through Relayout, which builds a new block and
// counts the old one as garbage. Allocation cuts blocks from the current data page; when that is
// full, MakeRoom tries the newest page, then compaction, then a new page. Both page structs start
// with their link, because list entries are cast straight to pages.
struct MatrixPool::HandlePage {
    ListLink link;
    // Slots handed out; ReleaseSlot frees the page when this drops to 0.
    int32_t used;
    // Head of a free list threaded through the unused slots themselves. Null means the page is
    // full and sits in fullHandlePages_.
    MatrixPoolBlock** firstFree;
    MatrixPool* owner;
    MatrixPoolBlock* slots[kSlotsPerHandlePage];
};

struct MatrixPool::DataPage {
    ListLink link;
    // Lets a handle reach its pool from nothing but the block address, through PageOf.
    MatrixPool* owner;
    uint16_t free;    // bytes still free at the end of the page
    uint16_t garbage; // bytes of dead blocks inside the page
    uint8_t pad[4];
};

namespace {

// The matrix follows the 16-byte header directly, where Element(4) looks for it when the flags are
// 0, so getters work on a null handle without a special case.
struct alignas(16) MatrixPoolNullStorage {
    MatrixPoolBlock header;
    Matrix2x4 main;
};

// The block behind every null handle: a 2D identity with count 0, never freed or written.
MatrixPoolNullStorage gMatrixPoolNullBlock = {{nullptr, 0, 0, 3, 0}, Matrix2x4()};
MatrixPoolBlock* gMatrixPoolNullSlot = &gMatrixPoolNullBlock.header;

// Compaction passes over a page whose garbage and free bytes together do not exceed this.
constexpr uint32_t kMatrixPoolSkipReclaimable = 203;
// Compaction stops early once a page it has packed ends with at least this many free bytes.
constexpr uint32_t kMatrixPoolEnoughFree = 1016;

inline uint8_t* MatrixPoolAreaOf(void* page) {
    return static_cast<uint8_t*>(page) + MatrixPool::kDataPageHeader;
}

inline uint8_t* MatrixPoolEndOf(void* page) {
    return static_cast<uint8_t*>(page) + MatrixPool::kDataPageSize;
}

} // namespace

// Indexed by the low four flag bits, then by element: 0 colour transform, 1 and 2 texture
// matrices, 3 user data, 4 main matrix. Offsets count 16-byte units after the header. Flags 9
// (colour transform and user data) give user data at 2 and main at 6. Main comes last, so its 2D
// or 3D size shifts nothing else. An absent element reads 0, which is no valid position, so test
// its flag first.
const uint8_t MatrixPool::kElementOffsets[16][5] = {
    {0, 0, 0, 0, 0}, {0, 0, 0, 0, 2}, {0, 0, 0, 0, 2}, {0, 2, 0, 0, 4},  {0, 0, 0, 0, 2}, {0, 0, 2, 0, 4},
    {0, 0, 2, 0, 4}, {0, 2, 4, 0, 6}, {0, 0, 0, 0, 4}, {0, 0, 0, 2, 6},  {0, 0, 0, 2, 6}, {0, 2, 0, 4, 8},
    {0, 0, 0, 2, 6}, {0, 0, 2, 4, 8}, {0, 0, 2, 4, 8}, {0, 2, 4, 6, 10},
};

// ---------------------------------------------------------------------------------------------
// MatrixHandle

MatrixHandle::MatrixHandle() : slot_(&gMatrixPoolNullSlot) {}

MatrixHandle::MatrixHandle(const MatrixHandle& other) : slot_(other.slot_) {
    if (!IsNull())
        ++Block()->RefCount;
}

// Null is one shared slot compared by address, not a null pointer, so Block() can still be
// dereferenced.
bool MatrixHandle::IsNull() const {
    return slot_ == &gMatrixPoolNullSlot;
}

void MatrixHandle::Assign(const MatrixHandle& other) {
    if (!other.IsNull())
        ++other.Block()->RefCount;
    Release();
    slot_ = other.slot_;
}

// The last release counts the block as garbage and returns the slot to its page. The block's bytes
// stay where they are, with a count of 0, until a compaction walks over them.
void MatrixHandle::Release() {
    if (IsNull())
        return;
    MatrixPoolBlock* block = Block();
    MatrixPoolBlock** slot = slot_;
    slot_ = &gMatrixPoolNullSlot;
    if (--block->RefCount > 0)
        return;
    MatrixPool* pool = MatrixPool::PageOf(block)->owner;
    pool->KillBlock(block);
    block->Slot = nullptr;
    pool->ReleaseSlot(slot);
}

// Needs a non-null handle: the null block lies in no data page, so PageOf has no owner to find
// there. The setters test IsNull first for this reason.
MatrixPool* MatrixHandle::Pool() const {
    return MatrixPool::PageOf(Block())->owner;
}

// The added 1 skips the header. With flags 9, user data is at (2 + 1) * 16 = byte 48 and main at
// (6 + 1) * 16 = byte 112.
uint8_t* MatrixHandle::Element(unsigned k) const {
    MatrixPoolBlock* b = Block();
    return reinterpret_cast<uint8_t*>(b) + (MatrixPool::kElementOffsets[b->Flags & 15][k] + 1) * 16;
}

uint8_t* MatrixHandle::Main() const {
    return Element(4);
}

// The reference points into the block, so it holds only until the pool next allocates or re-lays
// out a block, since either may move or replace this one.
const Matrix2x4& MatrixHandle::GetMatrix() const {
    return *reinterpret_cast<const Matrix2x4*>(Main());
}

// A 2D handle yields the identity here, not its 2D matrix promoted.
const Matrix3x4& MatrixHandle::GetMatrix3D() const {
    return Has3D() ? *reinterpret_cast<const Matrix3x4*>(Main()) : Matrix3x4::Identity;
}

const Cxform& MatrixHandle::GetCxform() const {
    return (GetFlags() & kHasCxform) ? *reinterpret_cast<const Cxform*>(Element(0)) : Cxform::Identity;
}

// Element i has flag bit i + 1, so 0 tests the value 2 and 1 tests the value 4. An absent element
// or an index above 1 reads as the identity.
const Matrix2x4& MatrixHandle::GetElement(unsigned i) const {
    if (i > 1 || !(GetFlags() & (1u << (i + 1))))
        return Matrix2x4::Identity;
    return *reinterpret_cast<const Matrix2x4*>(Element(i + 1));
}

const uint8_t* MatrixHandle::GetUserData() const {
    return (GetFlags() & kHasUserData) ? Element(3) : nullptr;
}

bool MatrixHandle::SetMatrix(const Matrix2x4& m) {
    if (IsNull())
        return false;
    if (Has3D()) {
        Matrix3x4 m3(m);
        // The comparison is bytewise, so a matrix holding -0 does not count as the identity.
        if (std::memcmp(&m3, &Matrix3x4::Identity, sizeof(m3)) == 0)
            return true; // the 3D matrix stays
        if (!Pool()->Relayout(slot_, uint8_t(GetFlags() & ~kHas3D)))
            return false;
    }
    // Main() is worked out again here because Relayout may have put the matrix in a new block at
    // another offset.
    std::memcpy(Main(), &m, sizeof(Matrix2x4));
    return true;
}

bool MatrixHandle::SetMatrix3D(const Matrix3x4& m) {
    if (IsNull())
        return false;
    if (!Has3D()) {
        if (std::memcmp(&m, &Matrix3x4::Identity, sizeof(m)) == 0)
            return true; // the 2D matrix stays
        if (!Pool()->Relayout(slot_, uint8_t(GetFlags() | kHas3D)))
            return false;
    }
    std::memcpy(Main(), &m, sizeof(Matrix3x4));
    return true;
}

bool MatrixHandle::SetCxform(const Cxform& cx) {
    if (IsNull())
        return false;
    if (!(GetFlags() & kHasCxform)) {
        // An absent element already reads as the identity, so storing one would only enlarge the
        // block.
        if (cx == Cxform::Identity)
            return true;
        if (!Pool()->Relayout(slot_, uint8_t(GetFlags() | kHasCxform)))
            return false;
    }
    std::memcpy(Element(0), &cx, sizeof(Cxform));
    return true;
}

bool MatrixHandle::SetElement(const Matrix2x4& m, unsigned i) {
    if (IsNull() || i > 1)
        return false;
    uint8_t flag = uint8_t(1u << (i + 1));
    if (!(GetFlags() & flag)) {
        if (std::memcmp(&m, &Matrix2x4::Identity, sizeof(m)) == 0)
            return true;
        if (!Pool()->Relayout(slot_, uint8_t(GetFlags() | flag)))
            return false;
    }
    std::memcpy(Element(i + 1), &m, sizeof(Matrix2x4));
    return true;
}

// Null data clears the first length bytes of an existing element but does not create one. Bytes
// past length keep their values; in a newly created element they are 0 from Relayout.
bool MatrixHandle::SetUserData(const void* data, size_t length) {
    if (IsNull())
        return false;
    if (length > kUserDataSize)
        length = kUserDataSize; // the element holds 64 bytes, whatever the caller says
    if (!(GetFlags() & kHasUserData)) {
        if (!data)
            return true;
        if (!Pool()->Relayout(slot_, uint8_t(GetFlags() | kHasUserData)))
            return false;
    }
    if (data)
        std::memcpy(Element(3), data, length);
    else
        std::memset(Element(3), 0, length);
    return true;
}

// ---------------------------------------------------------------------------------------------
// MatrixPool

MatrixPool::MatrixPool(Heap* heap) : heap_(heap ? heap : GetGlobalHeap()) {}

MatrixPool::~MatrixPool() {
    for (ListLink* p = dataPages_.first; p;) {
        // The link lives inside the page being freed, so next is read first.
        ListLink* next = p->next;
        Memory::Free(p);
        p = next;
    }
    // The spare page was unlinked when it was emptied, so the loop above does not reach it.
    Memory::Free(spare_);
}

size_t MatrixPool::GetHandlePageCount() const {
    size_t n = 0;
    for (ListLink* p = fullHandlePages_.first; p; p = p->next)
        ++n;
    for (ListLink* p = openHandlePages_.first; p; p = p->next)
        ++n;
    return n;
}

void MatrixPool::LinkFront(ListHead& list, ListLink* e) {
    e->prev = nullptr;
    e->next = list.first;
    if (list.first)
        list.first->prev = e;
    else
        list.last = e;
    list.first = e;
}

void MatrixPool::LinkBack(ListHead& list, ListLink* e) {
    e->next = nullptr;
    e->prev = list.last;
    if (list.last)
        list.last->next = e;
    else
        list.first = e;
    list.last = e;
}

// The list must be the one holding e, because removing an end element rewrites that list's first
// or last.
void MatrixPool::Unlink(ListHead& list, ListLink* e) {
    if (e->prev)
        e->prev->next = e->next;
    else
        list.first = e->next;
    if (e->next)
        e->next->prev = e->prev;
    else
        list.last = e->prev;
    e->next = e->prev = nullptr;
}

// PageOffset is the negative distance from the block back to its page start, so it must be
// rewritten whenever the block moves.
MatrixPool::DataPage* MatrixPool::PageOf(MatrixPoolBlock* block) {
    return reinterpret_cast<DataPage*>(reinterpret_cast<uint8_t*>(block) + block->PageOffset);
}

MatrixPoolBlock** MatrixPool::AllocSlot() {
    if (!openHandlePages_.first) {
        void* mem =
            Memory::AllocAlignedInHeap(heap_, kHandlePageSize, kHandlePageAlign, kStatRendererMatrixPool);
        if (!mem)
            return nullptr;
        HandlePage* page = static_cast<HandlePage*>(mem);
        page->used = 0;
        page->owner = this;
        // Each free slot holds the address of the next one, and the last holds null.
        for (size_t i = 0; i + 1 < kSlotsPerHandlePage; ++i)
            page->slots[i] = reinterpret_cast<MatrixPoolBlock*>(&page->slots[i + 1]);
        page->slots[kSlotsPerHandlePage - 1] = nullptr;
        page->firstFree = &page->slots[0];
        LinkFront(openHandlePages_, &page->link);
    }
    // ReleaseSlot puts a page that stops being full at the back, so such pages are refilled first.
    HandlePage* page = reinterpret_cast<HandlePage*>(openHandlePages_.last);
    MatrixPoolBlock** slot = page->firstFree;
    page->firstFree = reinterpret_cast<MatrixPoolBlock**>(*slot);
    ++page->used;
    if (!page->firstFree) {
        Unlink(openHandlePages_, &page->link);
        LinkFront(fullHandlePages_, &page->link);
    }
    *slot = nullptr;
    return slot;
}

void MatrixPool::ReleaseSlot(MatrixPoolBlock** slot) {
    // Handle pages start on a 2048-byte boundary, so clearing the low 11 bits gives the page: a
    // slot at 0x12a38 belongs to the page at 0x12800.
    HandlePage* page = reinterpret_cast<HandlePage*>(reinterpret_cast<uintptr_t>(slot) & ~uintptr_t(2047));
    // Must be tested before the slot is pushed, since afterwards firstFree is no longer null and
    // the page would stay in the full list.
    if (!page->firstFree) {
        Unlink(fullHandlePages_, &page->link);
        LinkBack(openHandlePages_, &page->link);
    }
    *slot = reinterpret_cast<MatrixPoolBlock*>(page->firstFree);
    page->firstFree = slot;
    if (--page->used == 0) {
        Unlink(openHandlePages_, &page->link);
        Memory::Free(page);
    }
}

// Returns a block with count 1 and flags 0. The caller must set the flags and store the block in
// the slot. A plain 2D matrix has 32 element bytes, needs 48 and gets Size 3.
MatrixPoolBlock* MatrixPool::AllocBlock(MatrixPoolBlock** slot, uint32_t elementBytes) {
    uint32_t needed = elementBytes + 16;
    if (!current_ || current_->free < needed) {
        if (!MakeRoom(needed))
            return nullptr;
    }
    // Free space is one run at the page end, so the next block starts that many bytes before it.
    uint8_t* at = MatrixPoolEndOf(current_) - current_->free;
    MatrixPoolBlock* block = reinterpret_cast<MatrixPoolBlock*>(at);
    block->Slot = slot;
    block->RefCount = 1;
    block->PageOffset = int16_t(reinterpret_cast<uint8_t*>(current_) - at);
    block->Size = uint8_t(elementBytes / 16 + 1);
    block->Flags = 0;
    current_->free = uint16_t(current_->free - needed);
    return block;
}

bool MatrixPool::MakeRoom(uint32_t needed) {
    DataPage* first = reinterpret_cast<DataPage*>(dataPages_.first);
    if (first && current_ != first) {
        current_ = first;
        if (current_->free >= needed)
            return true;
    }
    // Compaction is tried once garbage reaches 3/32 of the capacity: with 6400 bytes of capacity,
    // from 600 bytes on.
    if (pageCount_ != 0 && garbage_ >= ((capacity_ * 3) >> 5)) {
        bool ok = false;
        // Resumes where the last pass ended; if that gains nothing, a second pass starts at the
        // oldest page.
        if (cursor_)
            ok = CompactFrom(cursor_);
        if (!ok && dataPages_.last)
            CompactFrom(reinterpret_cast<DataPage*>(dataPages_.last));
    }
    if (current_ && current_->free >= needed)
        return true;
    return AddPage() != nullptr;
}

MatrixPool::DataPage* MatrixPool::AddPage() {
    DataPage* page = spare_;
    spare_ = nullptr;
    if (!page) {
        page = static_cast<DataPage*>(
            Memory::AllocAlignedInHeap(heap_, kDataPageSize, 16, kStatRendererMatrixPool));
        if (!page)
            return nullptr;
    }
    // A reused spare page still has its old counters, so they are set afresh. The page goes to the
    // front, which keeps the list ordered from newest to oldest.
    page->owner = this;
    page->free = uint16_t(kBlockArea);
    page->garbage = 0;
    LinkFront(dataPages_, &page->link);
    capacity_ += kBlockArea;
    ++pageCount_;
    current_ = page;
    return page;
}

// Walks from start towards newer pages, packing live blocks into the oldest page with room;
// stops at the first page it empties or fills to plenty of free space.
bool MatrixPool::CompactFrom(DataPage* start) {
    current_ = nullptr;
    cursor_ = nullptr;
    DataPage* dest = nullptr;
    uint8_t* write = nullptr;
    bool success = false;
    DataPage* stopped = nullptr;

    for (DataPage* p = start; p;) {
        DataPage* newer = reinterpret_cast<DataPage*>(p->link.prev);
        if (uint32_t(p->garbage) + p->free <= kMatrixPoolSkipReclaimable) {
            p = newer;
            continue;
        }
        uint8_t* area = MatrixPoolAreaOf(p);
        // Read before the walk, because p may become the destination and have its free count
        // rewritten.
        uint8_t* usedEnd = MatrixPoolEndOf(p) - p->free;
        bool hadGarbage = p->garbage != 0;
        bool walk = true;
        if (!dest) {
            dest = p;
            write = area;
            // Without garbage the page is already packed, so writing continues after its last
            // block and nothing in it needs to move.
            if (!hadGarbage) {
                write = usedEnd;
                walk = false;
            }
        }
        for (uint8_t* b = area; walk && b < usedEnd;) {
            MatrixPoolBlock* block = reinterpret_cast<MatrixPoolBlock*>(b);
            // Dead blocks are stepped over by Size too, so their headers must stay intact after
            // they are killed.
            uint32_t size = uint32_t(block->Size) * 16;
            if (block->RefCount != 0) {
                // The destination cannot take this block. Its free count is settled and packing
                // goes on at the start of p, whose earlier blocks have already been moved out or
                // skipped, so writing never overtakes reading.
                if (write + size > MatrixPoolEndOf(dest)) {
                    dest->free = uint16_t(MatrixPoolEndOf(dest) - write);
                    dest = p;
                    write = area;
                }
                if (write != b) {
                    // Within one page the source and target may overlap, hence memmove. The moved
                    // header then needs its page distance and its slot updated, or PageOf and the
                    // handles would follow stale addresses.
                    std::memmove(write, b, size);
                    MatrixPoolBlock* moved = reinterpret_cast<MatrixPoolBlock*>(write);
                    moved->PageOffset = int16_t(reinterpret_cast<uint8_t*>(dest) - write);
                    *moved->Slot = moved;
                }
                write += size;
            }
            b += size;
        }
        garbage_ -= p->garbage;
        p->garbage = 0;

        // Live blocks remain in p. Unless enough room was gained, p stays the destination and
        // newer pages are packed into it.
        if (dest == p && write > area) {
            if (hadGarbage && uint32_t(MatrixPoolEndOf(p) - write) >= kMatrixPoolEnoughFree) {
                success = true;
                stopped = p;
                break;
            }
            p = newer;
            continue;
        }
        // Nothing of p is left: it waits as the spare page.
        if (dest == p)
            dest = nullptr;
        Unlink(dataPages_, &p->link);
        capacity_ -= kBlockArea;
        --pageCount_;
        // At most one spare is kept, so an earlier one is freed.
        Memory::Free(spare_);
        spare_ = p;
        success = true;
        stopped = newer; // p itself is no longer a data page
        break;
    }

    if (dest) {
        // The destination's free count is stale while packing runs, so it is settled here before
        // allocation continues in that page.
        dest->free = uint16_t(MatrixPoolEndOf(dest) - write);
        current_ = dest;
        cursor_ = dest;
    } else {
        cursor_ = stopped;
    }
    return success;
}

// Only does the accounting. The caller must also bring RefCount to 0, as compaction tells dead
// blocks by that and not by these totals.
void MatrixPool::KillBlock(MatrixPoolBlock* block) {
    uint32_t bytes = uint32_t(block->Size) * 16;
    DataPage* page = PageOf(block);
    page->garbage = uint16_t(page->garbage + bytes);
    garbage_ += bytes;
}

// Moves the contents to a new block with the layout of newFlags and repoints the slot, so handles
// sharing it see the change. Going from flags 0 to 1 shifts a 2D main matrix from byte 16 to byte
// 48 and leaves the old 48 bytes as garbage. If allocation fails, the slot and its contents are
// unchanged.
bool MatrixPool::Relayout(MatrixPoolBlock** slot, uint8_t newFlags) {
    MatrixPoolBlock* fresh = AllocBlock(slot, (BlockUnits(newFlags) - 1) * 16);
    if (!fresh)
        return false;
    MatrixPoolBlock* old = *slot; // a compaction while allocating may have moved it
    fresh->Flags = newFlags;
    fresh->RefCount = old->RefCount;
    uint8_t* base = reinterpret_cast<uint8_t*>(fresh);
    const uint8_t* oldBase = reinterpret_cast<const uint8_t*>(old);
    const uint8_t* oldMain = oldBase + (kElementOffsets[old->Flags & 15][4] + 1) * 16;
    uint8_t* main = base + (kElementOffsets[newFlags & 15][4] + 1) * 16;
    if (newFlags & MatrixHandle::kHas3D) {
        Matrix3x4 m3 = (old->Flags & MatrixHandle::kHas3D)
                           ? *reinterpret_cast<const Matrix3x4*>(oldMain)
                           : Matrix3x4(*reinterpret_cast<const Matrix2x4*>(oldMain));
        std::memcpy(main, &m3, sizeof(m3));
    } else {
        // When the old matrix is 3D, these 32 bytes are its first two rows, z column included.
        std::memcpy(main, oldMain, sizeof(Matrix2x4));
    }
    // An element present in both layouts is copied; a newly added one gets its neutral value, so
    // reading it gives the same as while it was absent, except that user data now reads as zeros.
    for (unsigned k = 0; k < 4; ++k) {
        if (!(newFlags & (1u << k)))
            continue;
        uint8_t* dst = base + (kElementOffsets[newFlags & 15][k] + 1) * 16;
        if (old->Flags & (1u << k)) {
            std::memcpy(dst, oldBase + (kElementOffsets[old->Flags & 15][k] + 1) * 16, k == 3 ? 64 : 32);
        } else if (k == 0) {
            std::memcpy(dst, &Cxform::Identity, sizeof(Cxform));
        } else if (k == 3) {
            std::memset(dst, 0, MatrixHandle::kUserDataSize);
        } else {
            std::memcpy(dst, &Matrix2x4::Identity, sizeof(Matrix2x4));
        }
    }
    KillBlock(old);
    old->Slot = nullptr;
    old->RefCount = 0;
    *slot = fresh;
    return true;
}

MatrixHandle MatrixPool::Create(const void* main, bool is3D, const Cxform* cx, uint8_t flags) {
    // The 3D bit follows the type of main, whatever the caller passed, because getters and
    // Relayout use it to decide how many bytes main has.
    flags = is3D ? uint8_t(flags | MatrixHandle::kHas3D) : uint8_t(flags & ~MatrixHandle::kHas3D);
    MatrixPoolBlock** slot = AllocSlot();
    if (!slot)
        return MatrixHandle();
    MatrixPoolBlock* block = AllocBlock(slot, (BlockUnits(flags) - 1) * 16);
    if (!block) {
        // Without a block the slot would never be handed back, so it is returned before the null
        // handle is.
        ReleaseSlot(slot);
        return MatrixHandle();
    }
    block->Flags = flags;
    *slot = block;
    uint8_t* base = reinterpret_cast<uint8_t*>(block);
    const uint8_t* offsets = kElementOffsets[flags & 15];
    std::memcpy(base + (offsets[4] + 1) * 16, main, is3D ? sizeof(Matrix3x4) : sizeof(Matrix2x4));
    // The flag decides: a colour transform passed without kHasCxform is not stored, and the flag
    // without one stores the identity.
    if (flags & MatrixHandle::kHasCxform)
        std::memcpy(base + (offsets[0] + 1) * 16, cx ? cx : &Cxform::Identity, sizeof(Cxform));
    if (flags & MatrixHandle::kHasTexture0)
        std::memcpy(base + (offsets[1] + 1) * 16, &Matrix2x4::Identity, sizeof(Matrix2x4));
    if (flags & MatrixHandle::kHasTexture1)
        std::memcpy(base + (offsets[2] + 1) * 16, &Matrix2x4::Identity, sizeof(Matrix2x4));
    if (flags & MatrixHandle::kHasUserData)
        std::memset(base + (offsets[3] + 1) * 16, 0, MatrixHandle::kUserDataSize);
    return MatrixHandle(slot);
}

MatrixHandle MatrixPool::CreateMatrix(const Matrix2x4& m, const Cxform& cx, uint8_t flags) {
    return Create(&m, false, &cx, flags);
}

MatrixHandle MatrixPool::CreateMatrix(const Matrix2x4& m, uint8_t flags) {
    return Create(&m, false, nullptr, flags);
}

MatrixHandle MatrixPool::CreateMatrix3D(const Matrix3x4& m, const Cxform& cx, uint8_t flags) {
    return Create(&m, true, &cx, flags);
}

MatrixHandle MatrixPool::CreateMatrix3D(const Matrix3x4& m, uint8_t flags) {
    return Create(&m, true, nullptr, flags);
}

// The result is 2D even if flags contains kHas3D, since Create clears that bit.
MatrixHandle MatrixPool::CreateIdentity(uint8_t flags) {
    return Create(&Matrix2x4::Identity, false, nullptr, flags);
}

} // namespace Render
} // namespace Rediduduv
