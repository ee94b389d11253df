// Where raster glyph images live in the glyph cache's textures: each texture is cut into bands,
// each band into slots opened left to right, each slot into a guillotine tree of rectangles,
// one glyph per used rectangle. Space is reclaimed by whole slots, least recently used first,
// never from a slot a text mesh still holds or whose GPU fence is pending. Render thread only.
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/container/HashTable.h"

namespace Rediduduv {
namespace Render {

class FenceHandle;
class TextMeshBuilder;
struct FontLink;
struct GlyphSlot;

// The identity of one cached glyph image. flags: 0x1 size snapping, 0x2 grid fitting,
// 0x4 horizontal oversampling, 0x20 knockout; the rest belong to the text mesh builder.
struct RasterGlyphKey {
    const FontLink* font = nullptr;
    uint16_t glyph = 0;
    uint16_t size = 0; // 1/16 pixel
    uint16_t flags = 0;
    uint16_t blurX = 0; // 1/16 pixel
    uint16_t blurY = 0;
    uint16_t strength = 16; // 1/16

    bool operator==(const RasterGlyphKey& o) const {
        return font == o.font && glyph == o.glyph && size == o.size && flags == o.flags && blurX == o.blurX &&
               blurY == o.blurY && strength == o.strength;
    }
    bool HasEffect() const { return blurX != 0 || blurY != 0; }
    uint64_t Hash() const {
        const uint64_t f = uint64_t(reinterpret_cast<uintptr_t>(font));
        return (uint64_t(blurY) * 2) ^ strength ^ blurX ^ flags ^ size ^ glyph ^ (f >> 6) ^ f;
    }
};

struct RasterGlyphKeyHash {
    uint64_t operator()(const RasterGlyphKey& k) const { return k.Hash(); }
};

// A rectangle of a slot's tree; a null key font marks it free.
struct GlyphRect {
    RasterGlyphKey key;
    GlyphSlot* slot = nullptr;
    GlyphRect* first = nullptr;
    GlyphRect* second = nullptr;
    uint16_t x = 0, y = 0, w = 0, h = 0;
    int16_t originX = 0, originY = 0; // top-left texel from the glyph origin, 1/16 pixel
    float scale = 1.0f;               // > 1 when the image was made smaller than its nominal size

    bool IsFree() const { return key.font == nullptr; }
    uint32_t GetTextureIndex() const;
};

struct GlyphSlotUser {
    GlyphSlotUser* prev = nullptr;
    GlyphSlotUser* next = nullptr;
    TextMeshBuilder* textMesh = nullptr;
    GlyphSlot* slot = nullptr;
};

struct GlyphBand;

struct GlyphSlot {
    GlyphSlot* lruPrev = nullptr;
    GlyphSlot* lruNext = nullptr;
    GlyphSlot* bandPrev = nullptr;
    GlyphSlot* bandNext = nullptr;
    GlyphSlot* openPrev = nullptr;
    GlyphSlot* openNext = nullptr;
    GlyphRect* root = nullptr;
    GlyphBand* band = nullptr;
    uint16_t textureIndex = 0;
    bool closed = false; // out of the open list
    uint16_t x = 0, w = 0;
    uint16_t failures = 0;
    uint32_t useCount = 0; // above 0: never reclaimed
    GlyphSlotUser* firstUser = nullptr;
    GlyphSlotUser* lastUser = nullptr;
    FenceHandle* fence = nullptr; // one reference; the last frame that drew from the slot
    uint32_t lruRank = 0;         // scratch of the second reclaim pass
};

struct GlyphBand {
    uint16_t textureIndex = 0;
    uint16_t y = 0;
    uint16_t height = 0;
    uint16_t freeWidth = 0; // unopened width at the right end
    GlyphSlot* firstSlot = nullptr;
    GlyphSlot* lastSlot = nullptr;
};

// What the queue asks of the glyph cache while it reclaims slots.
class GlyphQueueNotifier {
public:
    virtual ~GlyphQueueNotifier() = default;
    // The text mesh drops its meshes and its slot user records (RemoveSlotUser) to be rebuilt.
    virtual void ReleaseTextMesh(TextMeshBuilder* textMesh) = 0;
    virtual void PinUsedTextMeshes() = 0;
    // True when any text mesh was unpinned.
    virtual bool UnpinRetiredTextMeshes() = 0;
};

class GlyphQueue {
public:
    static constexpr uint32_t kPoolPageEntries = 127;
    static constexpr uint16_t kMaxSlotFailures = 16;

    GlyphQueue();
    ~GlyphQueue();
    GlyphQueue(const GlyphQueue&) = delete;
    GlyphQueue& operator=(const GlyphQueue&) = delete;

    void Init(GlyphQueueNotifier* notifier, uint32_t firstTexture, uint32_t textureCount,
              uint32_t textureWidth, uint32_t textureHeight, uint32_t bandHeight, bool waitForFences);
    void Clear();

    GlyphRect* Find(const RasterGlyphKey& key);
    // A rectangle of at least width x height holding key, or null when no room can be made.
    GlyphRect* AllocGlyph(const RasterGlyphKey& key, uint32_t width, uint32_t height);
    // Null when the slot's latest user record already belongs to textMesh.
    GlyphSlotUser* AddSlotUser(GlyphRect* rect, TextMeshBuilder* textMesh);
    void RemoveSlotUser(GlyphSlotUser* user);
    // The slot keeps fence when it is pending and newer than its own; the use count drops.
    void SetSlotFence(GlyphSlot* slot, FenceHandle* fence);
    void RetireFences();
    void CleanUpTexture(uint32_t textureIndex);
    void CleanUpFont(const FontLink* font);
    void MergeEmptySlots();
    // Takes a failed rectangle back: its key leaves the hash and it holds nothing.
    void FreeRect(GlyphRect* rect);

    uint32_t GetMin() const { return min_; }
    uint32_t GetBandCount() const { return bandCount_; }
    uint32_t GetBandCapacity() const { return bands_.GetSize(); }
    const GlyphBand* GetBand(uint32_t i) const { return i < bandCount_ ? &bands_[i] : nullptr; }
    uint32_t GetSlotCount() const { return slotCount_; }
    GlyphSlot* GetLruHead() const { return lruHead_; }
    GlyphSlot* GetOpenHead() const { return openHead_; }
    size_t GetGlyphCount() const { return hash_.GetSize(); }
    bool GetWaitForFences() const { return waitForFences_; }

private:
    template <class T> class Pool {
    public:
        ~Pool() { FreeAll(); }
        T* Alloc();
        void Free(T* entry);
        void FreeAll();

    private:
        struct Page {
            T entries[kPoolPageEntries];
            Page* next;
        };
        Page* pages_ = nullptr;
        uint32_t used_ = kPoolPageEntries;
        T* freeList_ = nullptr;
    };

    GlyphRect* AllocInOpenSlots(uint32_t a, uint32_t b);
    GlyphRect* AllocInNewSlot(uint32_t a, uint32_t b);
    GlyphRect* AllocWithReclaim(uint32_t a, uint32_t b);
    GlyphRect* AllocSlot(uint32_t a, uint32_t b, bool second);
    GlyphRect* AllocInSlot(uint32_t a, uint32_t b, GlyphSlot* slot);
    GlyphRect* InsertRect(uint32_t a, uint32_t b, GlyphRect* node);
    bool OpenBand();
    GlyphSlot* NewSlot(GlyphBand* band, uint32_t x, uint32_t w);
    void SplitSlotAtEdge(GlyphSlot* slot, uint32_t a);
    void SplitEmptySlot(GlyphSlot* slot, uint32_t a);
    GlyphSlot* MergeWithNeighbour(GlyphSlot* slot);
    void MergeRun(GlyphSlot* q, GlyphSlot* last);
    void ClearSlot(GlyphSlot* slot);
    void FreeSlot(GlyphSlot* slot);
    void FreeTree(GlyphRect* node);
    void DropKey(GlyphRect* rect);
    bool TreeHoldsFont(const GlyphRect* node, const FontLink* font) const;
    bool PassesFenceCheck(GlyphSlot* slot);
    void WaitAndDropFence(GlyphSlot* slot);

    void LruRemove(GlyphSlot* s);
    void LruPushHead(GlyphSlot* s);
    void LruPushTail(GlyphSlot* s);
    void OpenRemove(GlyphSlot* s);
    void OpenPushFront(GlyphSlot* s);
    void BandInsertAfter(GlyphBand* band, GlyphSlot* after, GlyphSlot* s);
    void BandRemove(GlyphSlot* s);
    void Reopen(GlyphSlot* s);

    uint32_t min_ = 10;
    uint32_t firstTexture_ = 0;
    uint32_t textureCount_ = 0;
    uint32_t textureWidth_ = 0;
    uint32_t textureHeight_ = 0;
    uint32_t bandHeight_ = 0;
    uint32_t bandsPerTexture_ = 0;
    bool waitForFences_ = true;
    Array<GlyphBand> bands_;
    uint32_t bandCount_ = 0;
    GlyphSlot* lruHead_ = nullptr;
    GlyphSlot* lruTail_ = nullptr;
    uint32_t slotCount_ = 0;
    GlyphSlot* openHead_ = nullptr;
    HashTable<RasterGlyphKey, GlyphRect*, RasterGlyphKeyHash> hash_;
    Pool<GlyphSlot> slots_;
    Pool<GlyphRect> rects_;
    Pool<GlyphSlotUser> users_;
    GlyphQueueNotifier* notifier_ = nullptr;
};

} // namespace Render
} // namespace Rediduduv
