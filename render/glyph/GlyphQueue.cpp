// Slot packing of the glyph cache: bands, slots, guillotine trees, the open list and reclaiming.
#include "render/glyph/GlyphQueue.h"

#include <cstring>
#include <new>

#include "kernel/heap/Memory.h"
#include "kernel/log/Stat.h"
#include "render/context/RenderSync.h"

namespace Rediduduv {
namespace Render {

uint32_t GlyphRect::GetTextureIndex() const {
    return slot ? slot->textureIndex : 0;
}

// ---- Pools ----

template <class T> T* GlyphQueue::Pool<T>::Alloc() {
    // Reuses a freed entry if there is one, otherwise takes the next unused entry of the newest
    // page. A null return leaves the pool as it was.
    void* place;
    if (freeList_) {
        place = freeList_;
        T* next;
        // A free entry stores the link to the next one in its own first bytes; memcpy reads it
        // without treating the entry as a live object.
        std::memcpy(&next, place, sizeof next);
        freeList_ = next;
    } else {
        // The count covers the newest page alone. FreeAll sets it to full, which makes the next
        // call open a page.
        if (used_ >= kPoolPageEntries) {
            auto* page = static_cast<Page*>(Memory::Alloc(sizeof(Page), kStatFontCacheGlyphCache));
            if (!page)
                return nullptr;
            page->next = pages_;
            pages_ = page;
            used_ = 0;
        }
        place = &pages_->entries[used_++];
    }
    return new (place) T();
}

template <class T> void GlyphQueue::Pool<T>::Free(T* entry) {
    // The destructor runs before the link is written, because the link overwrites the entry's
    // bytes.
    entry->~T();
    std::memcpy(static_cast<void*>(entry), &freeList_, sizeof freeList_);
    freeList_ = entry;
}

// Releases the pages without running destructors, so references held by live entries must be given
// up first, as Clear does with the slot fences.
template <class T> void GlyphQueue::Pool<T>::FreeAll() {
    while (pages_) {
        Page* next = pages_->next;
        Memory::Free(pages_);
        pages_ = next;
    }
    used_ = kPoolPageEntries;
    freeList_ = nullptr;
}

// ---- Lists ----

void GlyphQueue::LruRemove(GlyphSlot* s) {
    (s->lruPrev ? s->lruPrev->lruNext : lruHead_) = s->lruNext;
    (s->lruNext ? s->lruNext->lruPrev : lruTail_) = s->lruPrev;
    // The head is the least recently used end and the tail the most recent; a removed slot keeps
    // no links into the list.
    s->lruPrev = s->lruNext = nullptr;
}

// Puts a slot where reclaiming looks first, which suits slots that have just been emptied.
void GlyphQueue::LruPushHead(GlyphSlot* s) {
    s->lruPrev = nullptr;
    s->lruNext = lruHead_;
    (lruHead_ ? lruHead_->lruPrev : lruTail_) = s;
    lruHead_ = s;
}

// Marks a slot as just used, so it is the last to be considered for reclaiming.
void GlyphQueue::LruPushTail(GlyphSlot* s) {
    s->lruNext = nullptr;
    s->lruPrev = lruTail_;
    (lruTail_ ? lruTail_->lruNext : lruHead_) = s;
    lruTail_ = s;
}

// The closed flag tells whether the slot is in the open list, so removing it twice does no harm.
void GlyphQueue::OpenRemove(GlyphSlot* s) {
    if (s->closed)
        return;
    (s->openPrev ? s->openPrev->openNext : openHead_) = s->openNext;
    if (s->openNext)
        s->openNext->openPrev = s->openPrev;
    s->openPrev = s->openNext = nullptr;
    s->closed = true;
}

// The slot must not already be in the list; Reopen checks the closed flag before calling this.
void GlyphQueue::OpenPushFront(GlyphSlot* s) {
    s->openPrev = nullptr;
    s->openNext = openHead_;
    if (openHead_)
        openHead_->openPrev = s;
    openHead_ = s;
    s->closed = false;
}

// Forgets past failures, since the slot has just gained room, and lists it again if it had been
// closed.
void GlyphQueue::Reopen(GlyphSlot* s) {
    s->failures = 0;
    if (s->closed)
        OpenPushFront(s);
}

// Band lists run left to right in texture order, which lets merging treat list neighbours as
// touching areas. A null predecessor inserts at the front.
void GlyphQueue::BandInsertAfter(GlyphBand* band, GlyphSlot* after, GlyphSlot* s) {
    s->band = band;
    s->bandPrev = after;
    s->bandNext = after ? after->bandNext : band->firstSlot;
    (s->bandNext ? s->bandNext->bandPrev : band->lastSlot) = s;
    (after ? after->bandNext : band->firstSlot) = s;
}

void GlyphQueue::BandRemove(GlyphSlot* s) {
    GlyphBand* band = s->band;
    (s->bandPrev ? s->bandPrev->bandNext : band->firstSlot) = s->bandNext;
    (s->bandNext ? s->bandNext->bandPrev : band->lastSlot) = s->bandPrev;
    s->bandPrev = s->bandNext = nullptr;
}

// ---- Life cycle ----

GlyphQueue::GlyphQueue() = default;

GlyphQueue::~GlyphQueue() {
    // Slots that still have users cause calls to the notifier here, so it must outlive the queue.
    Clear();
}

void GlyphQueue::Init(GlyphQueueNotifier* notifier, uint32_t firstTexture, uint32_t textureCount,
                      uint32_t textureWidth, uint32_t textureHeight, uint32_t bandHeight,
                      bool waitForFences) {
    // Runs while the old notifier is still set, so meshes using the old slots are released through
    // it.
    Clear();
    firstTexture_ = firstTexture;
    textureCount_ = textureCount;
    // Slots and rectangles hold their coordinates in 16 bits, so larger sizes are cut down.
    textureWidth_ = textureWidth > 0xFFFF ? 0xFFFF : textureWidth;
    textureHeight_ = textureHeight > 0xFFFF ? 0xFFFF : textureHeight;
    bandHeight_ = bandHeight;
    // Rounds down: height 1024 with bands of 100 gives 10 bands, and OpenBand gives the last one
    // 124 rows. A zero band height gives no bands, so each allocation returns null.
    bandsPerTexture_ = bandHeight ? textureHeight_ / bandHeight : 0;
    waitForFences_ = waitForFences;
    bands_.Clear();
    if (!bands_.Resize(size_t(textureCount) * bandsPerTexture_))
        bands_.Clear();
    notifier_ = notifier;
}

void GlyphQueue::Clear() {
    // Text meshes drawing from any slot are rebuilt; they drop their user records as they go.
    for (GlyphSlot* s = lruHead_; s; s = s->lruNext) {
        while (GlyphSlotUser* user = s->firstUser) {
            if (notifier_)
                notifier_->ReleaseTextMesh(user->textMesh);
            // The notifier may already have removed this record. If it is still first, it is
            // removed here, otherwise the loop would never end.
            if (s->firstUser == user)
                RemoveSlotUser(user);
        }
    }
    // Fences are counted references and the pools run no destructors, so they are released while
    // the slots can still be walked.
    for (GlyphSlot* s = lruHead_; s; s = s->lruNext)
        FenceHandle::Release(s->fence);
    hash_.Clear();
    users_.FreeAll();
    rects_.FreeAll();
    slots_.FreeAll();
    lruHead_ = lruTail_ = openHead_ = nullptr;
    slotCount_ = 0;
    // The opened bands are reset but the array keeps its size, so the queue can be filled again
    // without Init.
    for (uint32_t i = 0; i < bandCount_; ++i)
        bands_[i] = GlyphBand();
    bandCount_ = 0;
}

// ---- Lookup and users ----

GlyphRect* GlyphQueue::Find(const RasterGlyphKey& key) {
    GlyphRect** found = hash_.Get(key);
    if (!found)
        return nullptr;
    GlyphRect* rect = *found;
    // A hit refreshes the whole slot, not just the glyph, because slots are what gets reclaimed.
    LruRemove(rect->slot);
    LruPushTail(rect->slot);
    return rect;
}

GlyphSlotUser* GlyphQueue::AddSlotUser(GlyphRect* rect, TextMeshBuilder* textMesh) {
    GlyphSlot* slot = rect->slot;
    // Only the last user is compared, so a run of glyphs from one mesh shares a record, while a
    // mesh that returns after another gets a second one. Null therefore means either already
    // recorded or out of memory.
    if (slot->lastUser && slot->lastUser->textMesh == textMesh)
        return nullptr;
    GlyphSlotUser* user = users_.Alloc();
    if (!user)
        return nullptr;
    user->textMesh = textMesh;
    user->slot = slot;
    user->prev = slot->lastUser;
    (slot->lastUser ? slot->lastUser->next : slot->firstUser) = user;
    slot->lastUser = user;
    return user;
}

// The record goes back to the pool, so the pointer must not be used afterwards.
void GlyphQueue::RemoveSlotUser(GlyphSlotUser* user) {
    GlyphSlot* slot = user->slot;
    (user->prev ? user->prev->next : slot->firstUser) = user->next;
    (user->next ? user->next->prev : slot->lastUser) = user->prev;
    users_.Free(user);
}

// ---- Fences ----

void GlyphQueue::SetSlotFence(GlyphSlot* slot, FenceHandle* fence) {
    Fence* given = fence ? fence->GetFence() : nullptr;
    // A fence that has already passed protects nothing and is not stored. Of two pending ones the
    // newer stays, since it covers the later draw.
    if (given && given->IsPending(RenderSync::kFenceAfterDraw)) {
        Fence* own = slot->fence ? slot->fence->GetFence() : nullptr;
        if (!own || given->IsNewerThan(*own)) {
            // The new reference is taken before the old one is released, so the handle survives
            // even if both are the same.
            fence->AddRef();
            FenceHandle::Release(slot->fence);
            slot->fence = fence;
        }
    }
    // Each call also gives back one use. The test stops the count wrapping below zero after
    // RetireFences has reset it.
    if (slot->useCount > 0)
        --slot->useCount;
}

void GlyphQueue::WaitAndDropFence(GlyphSlot* slot) {
    if (!slot->fence)
        return;
    Fence* f = slot->fence->GetFence();
    // The fence stays on the slot if the wait failed and it is still pending; a handle with no
    // fence behind it is dropped.
    if (!f || f->Wait(RenderSync::kFenceAfterDraw) || !f->IsPending(RenderSync::kFenceAfterDraw)) {
        FenceHandle::Release(slot->fence);
        slot->fence = nullptr;
    }
}

// Declares every slot out of use and waits on its fence; one that could not be waited out stays
// and still guards its slot.
void GlyphQueue::RetireFences() {
    for (GlyphSlot* s = lruHead_; s; s = s->lruNext) {
        s->useCount = 0;
        WaitAndDropFence(s);
    }
}

// Tells whether the slot's pixels may be overwritten. It waits if the queue was set up to,
// otherwise it just polls, and it drops a finished fence as a side effect.
bool GlyphQueue::PassesFenceCheck(GlyphSlot* slot) {
    if (slot->useCount > 0)
        return false;
    if (slot->fence) {
        if (Fence* f = slot->fence->GetFence()) {
            const bool done = waitForFences_ && f->Wait(RenderSync::kFenceAfterDraw);
            if (!done && f->IsPending(RenderSync::kFenceAfterDraw))
                return false;
        }
        FenceHandle::Release(slot->fence);
        slot->fence = nullptr;
    }
    return true;
}

// ---- Allocation ----

GlyphRect* GlyphQueue::AllocGlyph(const RasterGlyphKey& key, uint32_t width, uint32_t height) {
    // An empty glyph still gets a cell of one pixel, so the tree never holds a zero-sized
    // rectangle.
    if (width == 0)
        width = 1;
    if (height == 0)
        height = 1;
    // min_ tracks the smallest side requested so far; InsertRect uses it to decide which leftovers
    // are worth keeping.
    if (width < min_)
        min_ = width;
    if (height < min_)
        min_ = height;
    // Tried in order of cost: room in open slots, then unopened width, and last evicting glyphs
    // that are already cached.
    GlyphRect* rect = AllocInOpenSlots(width, height);
    if (!rect)
        rect = AllocInNewSlot(width, height);
    if (!rect)
        rect = AllocWithReclaim(width, height);
    if (!rect)
        return nullptr;
    rect->key = key;
    rect->originX = rect->originY = 0;
    rect->scale = 1.0f;
    LruRemove(rect->slot);
    LruPushTail(rect->slot);
    // If the key is already present, the table keeps pointing at the older rectangle and this one
    // is returned without being listed. DropKey allows for that.
    if (!hash_.Get(key) && !hash_.Add(key, rect)) {
        FreeRect(rect);
        return nullptr;
    }
    return rect;
}

GlyphRect* GlyphQueue::AllocInOpenSlots(uint32_t a, uint32_t b) {
    for (GlyphSlot* s = openHead_; s;) {
        GlyphSlot* next = s->openNext; // a failing slot may leave the list
        if (GlyphRect* r = AllocInSlot(a, b, s))
            return r;
        s = next;
    }
    return nullptr;
}

bool GlyphQueue::OpenBand() {
    if (bandCount_ >= bands_.GetSize())
        return false;
    // Bands open in order, filling one texture before the next. With 4 bands per texture, n = 6 is
    // band 2 of the second texture.
    const uint32_t n = bandCount_++;
    GlyphBand& band = bands_[n];
    band = GlyphBand();
    const uint32_t inTexture = n % bandsPerTexture_;
    band.textureIndex = uint16_t(firstTexture_ + n / bandsPerTexture_);
    band.y = uint16_t(inTexture * bandHeight_);
    // The last band of a texture takes what is left below it.
    band.height = uint16_t(inTexture + 1 == bandsPerTexture_ ? textureHeight_ - band.y : bandHeight_);
    band.freeWidth = uint16_t(textureWidth_);
    return true;
}

// Builds a slot whose root spans the full band height, but links it into no list. The caller must
// add it to the band, LRU and open lists and correct the widths it was cut from.
GlyphSlot* GlyphQueue::NewSlot(GlyphBand* band, uint32_t x, uint32_t w) {
    GlyphSlot* s = slots_.Alloc();
    if (!s)
        return nullptr;
    GlyphRect* root = rects_.Alloc();
    if (!root) {
        slots_.Free(s);
        return nullptr;
    }
    s->band = band;
    s->textureIndex = band->textureIndex;
    s->x = uint16_t(x);
    s->w = uint16_t(w);
    s->root = root;
    root->slot = s;
    root->x = uint16_t(x);
    root->y = band->y;
    root->w = uint16_t(w);
    root->h = band->height;
    ++slotCount_;
    return s;
}

GlyphRect* GlyphQueue::AllocInNewSlot(uint32_t a, uint32_t b) {
    // New slots come from the newest band alone. Width left in an earlier band is picked up later,
    // when that band's last slot is cleared or merged.
    if ((bandCount_ == 0 || bands_[bandCount_ - 1].freeWidth < a) && bandCount_ < bands_.GetSize())
        OpenBand();
    if (bandCount_ == 0)
        return nullptr;
    GlyphBand* band = &bands_[bandCount_ - 1];
    const uint32_t freeWidth = band->freeWidth;
    if (freeWidth < a)
        return nullptr;
    // A remainder narrower than the glyph joins the slot instead of being left over: with 100 free
    // and a = 60 the slot takes all 100, with 200 free it takes 60.
    const uint32_t w = freeWidth - a < a ? freeWidth : a;
    GlyphSlot* s = NewSlot(band, textureWidth_ - freeWidth, w);
    if (!s)
        return nullptr;
    band->freeWidth = uint16_t(freeWidth - w);
    LruPushTail(s);
    BandInsertAfter(band, band->lastSlot, s);
    OpenPushFront(s);
    return AllocInSlot(a, b, s);
}

// Trims a free, full-height root lying at one side of its slot down to width a and turns the rest
// into a slot of its own. The part kept is the one next to the used area, so both slots stay
// contiguous.
void GlyphQueue::SplitSlotAtEdge(GlyphSlot* slot, uint32_t a) {
    GlyphRect* root = slot->root;
    // For a slot at 0 of width 100 with a free root at 0 of width 60 and a = 20, cut is 40: the
    // new slot covers 0 to 40, the old one 40 to 100, and its root starts at 40.
    const uint32_t cut = root->w - a;
    GlyphSlot* s;
    if (root->x == slot->x) {
        s = NewSlot(slot->band, root->x, cut);
        // Nothing has changed yet, so on failure the glyph is simply placed in the unsplit slot.
        if (!s)
            return;
        BandInsertAfter(slot->band, slot->bandPrev, s);
        slot->x = uint16_t(slot->x + cut);
        root->x = uint16_t(root->x + cut);
    } else {
        s = NewSlot(slot->band, root->x + a, cut);
        if (!s)
            return;
        BandInsertAfter(slot->band, slot, s);
    }
    slot->w = uint16_t(slot->w - cut);
    root->w = uint16_t(a);
    // The new slot is empty, so it goes to the end that is reclaimed first.
    LruPushHead(s);
    OpenPushFront(s);
}

// The slot keeps its left a columns and the rest becomes an empty slot to its right.
void GlyphQueue::SplitEmptySlot(GlyphSlot* slot, uint32_t a) {
    GlyphSlot* s = NewSlot(slot->band, slot->x + a, slot->w - a);
    if (!s)
        return;
    BandInsertAfter(slot->band, slot, s);
    slot->w = uint16_t(a);
    slot->root->w = uint16_t(a);
    LruPushHead(s);
    OpenPushFront(s);
}

GlyphRect* GlyphQueue::AllocInSlot(uint32_t a, uint32_t b, GlyphSlot* slot) {
    GlyphRect* root = slot->root;
    // Splits only when more than the glyph's own width would remain, so that a narrow glyph
    // doesn't tie up a wide slot.
    if (root->IsFree() && 2 * a < slot->w) {
        // This is the shape MergeWithNeighbour leaves: a free full-height strip as root with the
        // neighbour's older tree below it.
        if (root->first && !root->second && root->h == slot->band->height && a < root->w) {
            const bool left = root->x == slot->x;
            const bool right = root->x + root->w == slot->x + slot->w;
            // Exactly one side must touch the slot's edge. A strip touching neither lies between
            // used areas and can't be cut off as a slot.
            if (left != right)
                SplitSlotAtEdge(slot, a);
        } else if (!root->first && !root->second) {
            SplitEmptySlot(slot, a);
        }
    }
    GlyphRect* r = InsertRect(a, b, slot->root);
    if (!r) {
        // After too many failures the slot leaves the open list, so later glyphs stop searching
        // it. A success takes one failure back, and Reopen clears them all.
        if (++slot->failures > kMaxSlotFailures)
            OpenRemove(slot);
    } else if (slot->failures) {
        --slot->failures;
    }
    return r;
}

// Searches the tree for a free cell that fits, puts the glyph in its top left corner and cuts the
// rest into at most two cells. The node itself becomes the glyph's cell.
GlyphRect* GlyphQueue::InsertRect(uint32_t a, uint32_t b, GlyphRect* node) {
    if (!node->IsFree()) {
        GlyphRect* r = node->first ? InsertRect(a, b, node->first) : nullptr;
        if (!r && node->second)
            r = InsertRect(a, b, node->second);
        return r;
    }
    if (node->w < a || node->h < b)
        return nullptr;
    const uint32_t dw = node->w - a;
    const uint32_t dh = node->h - b;
    // If both leftovers are thinner than min_, no cells are made for them and that space is unused
    // until the slot is cleared.
    if (dw >= min_ || dh >= min_) {
        GlyphRect* first = rects_.Alloc();
        if (!first)
            return nullptr;
        GlyphRect* second = nullptr;
        // The larger leftover takes the full side. A 100x40 node with a 30x20 glyph has dw 70 and
        // dh 20: first becomes 70x40 on the right, second 30x20 under the glyph. The second is
        // made only if it is at least min_ thick.
        const bool wantSecond = dh < dw ? dh >= min_ : dw >= min_;
        if (wantSecond && !(second = rects_.Alloc())) {
            // Both cells are obtained before the node is touched, so running out of memory leaves
            // the tree intact.
            rects_.Free(first);
            return nullptr;
        }
        // The first copy keeps the node's older subtrees; the second starts empty.
        *first = *node;
        if (dh < dw) {
            first->x = uint16_t(node->x + a);
            first->w = uint16_t(dw);
            if (second) {
                *second = *node;
                second->first = second->second = nullptr;
                second->y = uint16_t(node->y + b);
                second->h = uint16_t(dh);
                second->w = uint16_t(a);
            }
        } else {
            first->y = uint16_t(node->y + b);
            first->h = uint16_t(dh);
            if (second) {
                *second = *node;
                second->first = second->second = nullptr;
                second->x = uint16_t(node->x + a);
                second->w = uint16_t(dw);
                second->h = uint16_t(b);
            }
        }
        // Older subtrees now hang below first, so they remain reachable from this node.
        node->first = first;
        node->second = second;
    }
    node->w = uint16_t(a);
    node->h = uint16_t(b);
    return node;
}

// ---- Reclaiming ----

GlyphRect* GlyphQueue::AllocWithReclaim(uint32_t a, uint32_t b) {
    // Two rounds: the first, with meshes in use pinned, looks mainly at the older half of the
    // slots; the second, after unpinning, considers them all.
    if (notifier_)
        notifier_->PinUsedTextMeshes();
    GlyphRect* r = AllocSlot(a, b, false);
    if (!r) {
        if (notifier_)
            notifier_->UnpinRetiredTextMeshes();
        r = AllocSlot(a, b, true);
    }
    return r;
}

GlyphRect* GlyphQueue::AllocSlot(uint32_t a, uint32_t b, bool second) {
    // Pass 1: the least recently used slots, cleared whole or merged into a neighbour.
    uint32_t limit = second ? slotCount_ + 1 : slotCount_ / 2 + 1;
    // Slots that are skipped also use up the limit, so it bounds the number examined, not the
    // number cleared.
    for (GlyphSlot* s = lruHead_; s && limit > 0; --limit) {
        // Read in advance, because merging may free s.
        GlyphSlot* next = s->lruNext;
        if (!PassesFenceCheck(s)) {
            s = next;
            continue;
        }
        // Wide enough alone: all its glyphs go at once and the new one starts an empty tree.
        if (s->w >= a) {
            ClearSlot(s);
            return AllocInSlot(a, b, s);
        }
        GlyphSlot* merged = MergeWithNeighbour(s);
        if (!merged) {
            s = next;
            continue;
        }
        // The merge made room, but not enough for this glyph. Pass 2 takes over, as it can join
        // more than two slots.
        if (merged->root->w < a)
            break;
        return AllocInSlot(a, b, merged);
    }

    // Pass 2: runs of neighbouring slots in a band, old enough and unused, merged into one.
    uint32_t rank = 0;
    // Numbers the slots by age, 0 being the least recently used, so the scan along a band can
    // judge a neighbour's age at once.
    for (GlyphSlot* s = lruHead_; s; s = s->lruNext)
        s->lruRank = rank++;
    const uint32_t olderHalf = slotCount_ / 2;
    for (GlyphSlot* q = lruHead_; q; q = q->lruNext) {
        if (!PassesFenceCheck(q))
            continue;
        if (q->w >= a) {
            ClearSlot(q);
            return AllocInSlot(a, b, q);
        }
        uint32_t total = q->w;
        GlyphSlot* last = q;
        bool found = false;
        for (GlyphSlot* s = q->bandNext;; s = s->bandNext) {
            if (!s) {
                GlyphBand* band = q->band;
                // At the band's end its unopened width counts too. Slots of 20 and 30 with 20
                // unopened make 70, enough for a = 64.
                if (band->freeWidth > 0 && total + band->freeWidth >= a) {
                    total += band->freeWidth;
                    found = true;
                }
                break;
            }
            // A run has to be contiguous, so the first neighbour that is busy, or too recent in
            // the first round, ends it.
            if (!PassesFenceCheck(s) || (!second && s->lruRank >= olderHalf))
                break;
            total += s->w;
            last = s;
            if (total >= a) {
                found = true;
                break;
            }
        }
        if (found) {
            // Nothing is cleared until a run is known to be wide enough, so failed searches evict
            // no glyphs.
            MergeRun(q, last);
            return AllocInSlot(a, b, q);
        }
    }
    return nullptr;
}

GlyphSlot* GlyphQueue::MergeWithNeighbour(GlyphSlot* slot) {
    // Prefers the right neighbour and uses the left one only for the last slot of a band.
    GlyphSlot* n = slot->bandNext ? slot->bandNext : slot->bandPrev;
    // A slot narrower than its neighbour is left alone. The neighbour keeps its glyphs where they
    // are; just this slot's are lost.
    if (!n || slot->w < n->w)
        return nullptr;
    ClearSlot(slot);
    // Read after ClearSlot, which may have widened the slot with the band's unopened width.
    const uint32_t x = slot->x;
    const uint32_t w = slot->w;
    GlyphRect* freedRoot = slot->root;
    // The root outlives its slot: it is either freed below or becomes the neighbour's new root.
    slot->root = nullptr;
    LruRemove(slot);
    OpenRemove(slot);
    BandRemove(slot);
    slots_.Free(slot);
    --slotCount_;

    GlyphRect* root = n->root;
    const bool touches = root->x == x + w || root->x + root->w == x;
    // If the neighbour's root is itself a free full-height strip touching the gap, it is simply
    // widened. Otherwise the cleared root goes on top with the old tree as its first child.
    if (root->IsFree() && !root->second && root->h == n->band->height && touches) {
        if (root->x > x)
            root->x = uint16_t(x);
        root->w = uint16_t(root->w + w);
        rects_.Free(freedRoot);
    } else {
        freedRoot->slot = n;
        freedRoot->first = root;
        freedRoot->second = nullptr;
        n->root = freedRoot;
    }
    // A slot merged from the left moves the start: 0 to 40 joining 40 to 70 gives x = 0 and width
    // 70.
    if (x < n->x)
        n->x = uint16_t(x);
    n->w = uint16_t(n->w + w);
    Reopen(n);
    return n;
}

void GlyphQueue::MergeRun(GlyphSlot* q, GlyphSlot* last) {
    ClearSlot(q);
    if (q != last) {
        for (GlyphSlot* s = q->bandNext;;) {
            GlyphSlot* next = s->bandNext;
            const bool end = s == last;
            // Clearing comes before the width is added, since it can widen the band's last slot.
            // It also sets freeWidth to zero, so that width isn't counted again below.
            ClearSlot(s);
            q->w = uint16_t(q->w + s->w);
            FreeSlot(s);
            if (end)
                break;
            s = next;
        }
    }
    // The band's unopened width joins a run that reaches its end.
    GlyphBand* band = q->band;
    if (!q->bandNext && band->freeWidth > 0) {
        q->w = uint16_t(q->w + band->freeWidth);
        band->freeWidth = 0;
    }
    // ClearSlot sized the root for q alone, so it has to be stretched over the whole run.
    q->root->x = q->x;
    q->root->w = q->w;
    LruRemove(q);
    LruPushHead(q);
}

// Takes the slot out of all its lists and frees its tree. User records are not touched, so callers
// run ClearSlot first.
void GlyphQueue::FreeSlot(GlyphSlot* slot) {
    FreeTree(slot->root);
    LruRemove(slot);
    OpenRemove(slot);
    BandRemove(slot);
    FenceHandle::Release(slot->fence);
    slots_.Free(slot);
    --slotCount_;
}

void GlyphQueue::DropKey(GlyphRect* rect) {
    if (rect->IsFree())
        return;
    GlyphRect** found = hash_.Get(rect->key);
    // The table may point to another rectangle with the same key, and that entry must stay.
    if (found && *found == rect)
        hash_.Remove(rect->key);
}

void GlyphQueue::FreeTree(GlyphRect* node) {
    if (!node)
        return;
    FreeTree(node->first);
    FreeTree(node->second);
    // The key is needed to find the table entry, so this comes before the node is destroyed.
    DropKey(node);
    rects_.Free(node);
}

// The cell stays in the tree at the size it was cut to; it merely loses its key.
void GlyphQueue::FreeRect(GlyphRect* rect) {
    DropKey(rect);
    rect->key = RasterGlyphKey();
}

// Evicts everything in the slot and leaves one free root over its full area. It does not check
// whether the slot is in use, so callers that care test that first.
void GlyphQueue::ClearSlot(GlyphSlot* slot) {
    if (slot->useCount == 0 && slot->fence)
        WaitAndDropFence(slot);
    GlyphRect* root = slot->root;
    FreeTree(root->first);
    FreeTree(root->second);
    // Cleared before the notifier runs, so the tree holds no freed nodes during its calls.
    root->first = root->second = nullptr;
    while (GlyphSlotUser* user = slot->firstUser) {
        if (notifier_)
            notifier_->ReleaseTextMesh(user->textMesh);
        if (slot->firstUser == user)
            RemoveSlotUser(user);
    }
    DropKey(root);
    GlyphBand* band = slot->band;
    // The last slot of a band takes over the unopened width, and the band then has none left for
    // new slots.
    if (!slot->bandNext && band->freeWidth > 0) {
        slot->w = uint16_t(slot->w + band->freeWidth);
        band->freeWidth = 0;
    }
    *root = GlyphRect();
    // The assignment above wiped the root, so its link and area are set again from the slot,
    // including any width just gained.
    root->slot = slot;
    root->x = slot->x;
    root->y = band->y;
    root->w = slot->w;
    root->h = band->height;
    FenceHandle::Release(slot->fence);
    slot->fence = nullptr;
    Reopen(slot);
}

bool GlyphQueue::TreeHoldsFont(const GlyphRect* node, const FontLink* font) const {
    // Recurses into first and loops along second, testing each node's own key on the way.
    for (; node; node = node->second) {
        if (node->key.font == font)
            return true;
        if (TreeHoldsFont(node->first, font))
            return true;
    }
    return false;
}

void GlyphQueue::CleanUpTexture(uint32_t textureIndex) {
    for (GlyphSlot* s = lruHead_; s;) {
        // The cleared slot moves to the head, so following its link afterwards would walk the list
        // again from the start.
        GlyphSlot* next = s->lruNext;
        if (s->textureIndex == textureIndex) {
            ClearSlot(s);
            LruRemove(s);
            LruPushHead(s);
        }
        s = next;
    }
    // Covers the bands of all textures, not just the one cleaned.
    MergeEmptySlots();
}

void GlyphQueue::CleanUpFont(const FontLink* font) {
    if (!font)
        return;
    for (GlyphSlot* s = lruHead_; s;) {
        GlyphSlot* next = s->lruNext;
        // One glyph of the font is enough to clear the whole slot, including glyphs of other
        // fonts, since meshes are tracked per slot.
        if (TreeHoldsFont(s->root, font)) {
            ClearSlot(s);
            LruRemove(s);
            LruPushHead(s);
        }
        s = next;
    }
}

void GlyphQueue::MergeEmptySlots() {
    for (uint32_t i = 0; i < bandCount_; ++i) {
        GlyphSlot* s = bands_[i].firstSlot;
        while (s && s->bandNext) {
            GlyphSlot* n = s->bandNext;
            // This tests for subtrees alone. A root may still hold one glyph, which is dropped by
            // the clearing below.
            const bool empty = !s->root->first && !s->root->second && !n->root->first && !n->root->second;
            // A slot a text mesh still draws from keeps its glyph.
            if (!empty || s->useCount > 0 || n->useCount > 0) {
                s = n;
                continue;
            }
            ClearSlot(s);
            ClearSlot(n);
            // Added after both clears, because n may just have gained the band's unopened width.
            s->w = uint16_t(s->w + n->w);
            FreeSlot(n);
            // The loop stays on s, so it goes on absorbing: empty slots of 20, 30 and 50 end up as
            // one of 100.
            s->root->w = s->w;
            LruRemove(s);
            LruPushHead(s);
        }
    }
}

} // namespace Render
} // namespace Rediduduv
