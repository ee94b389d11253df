// The base of reference-counted objects whose cycles the cycle collector finds: a count word
// that also carries the collector's marks, and the children visit every such object provides.
// One thread: the objects and their collector belong to one player thread.
#pragma once

#include <cstdint>

namespace Rediduduv {

class CycleCollector;

// What VisitChildren does with each collectable child.
enum CollectableVisit : int {
    kCollectableDrop = 0, // the object dies: release every child (ReleaseCollectable)
    kCollectableMark = 1, // the collector's marking visit
    kCollectableScan = 2, // the collector's rescanning visit
};

class Collectable {
public:
    static constexpr uint32_t kCountMask = 0x3FFFFFF;
    static constexpr uint32_t kReleasePending = 0x4000000;
    static constexpr uint32_t kInWorkList = 0x8000000;
    static constexpr uint32_t kColorMask = 0x70000000;
    static constexpr uint32_t kColorShift = 28;
    static constexpr uint32_t kBuffered = 0x80000000;
    static constexpr uint32_t kNoRoot = 0xFFFFFFFF;

    enum Color : uint32_t { kBlack = 0, kGrey = 1, kWhite = 2, kPurple = 3 };

    // Starts black with one reference, the creator's. Allocate through the kernel heaps: the
    // collector frees dead objects with Memory::Free.
    explicit Collectable(CycleCollector* collector) {
        link_.collector = collector;
        place_.rootIndex = kNoRoot;
    }
    Collectable(const Collectable&) = delete;
    Collectable& operator=(const Collectable&) = delete;

    // Modes 1 and 2 pass each collectable child to CycleCollector::VisitChild; mode 0 releases
    // each child and forgets it. Visiting order is free.
    virtual void VisitChildren(CycleCollector* collector, CollectableVisit mode) = 0;
    // Destroys the object's own members. Collectable children must not be released here: a
    // collected object's references were already accounted for by the collection.
    virtual ~Collectable() = default;

    uint32_t GetRefCount() const { return countWord_ & kCountMask; }
    Color GetColor() const { return Color((countWord_ & kColorMask) >> kColorShift); }
    bool IsBuffered() const { return (countWord_ & kBuffered) != 0; }
    bool IsInWorkList() const { return (countWord_ & kInWorkList) != 0; }
    // Meaningful while buffered and not in the work list.
    uint32_t GetRootIndex() const { return IsInWorkList() ? kNoRoot : place_.rootIndex; }
    uint32_t GetCountWord() const { return countWord_; }

private:
    friend class CycleCollector;
    friend void AddRefCollectable(Collectable* object);
    friend void ReleaseCollectable(Collectable* object);
    // The release path after the count was lowered.
    static void CountLowered(Collectable* object);

    // The owning collector, or the next object while in the collector's work list.
    union {
        CycleCollector* collector;
        Collectable* next;
    } link_;
    // The root-buffer index, or the previous object while in the work list.
    union {
        uint32_t rootIndex;
        Collectable* previous;
    } place_;
    uint32_t countWord_ = 1;
};

// A referenced object is black. The count saturates rather than spill into the mark bits.
inline void AddRefCollectable(Collectable* object) {
    uint32_t word = object->countWord_;
    if ((word & Collectable::kCountMask) != Collectable::kCountMask)
        ++word;
    object->countWord_ = word & ~Collectable::kColorMask;
}

inline void ReleaseCollectable(Collectable* object) {
    if (object->countWord_ & Collectable::kCountMask) {
        --object->countWord_;
        Collectable::CountLowered(object);
    }
}

} // namespace Rediduduv
