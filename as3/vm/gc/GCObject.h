// The base of every collected object of the script machine: a reference word that carries the
// count and the cycle collector's marks, intrusive list links, and the children visit. GCPtr is
// the counted pointer to such an object. Game thread only: counts are plain integers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "as3/vm/machine/VMStats.h"
#include "kernel/heap/Memory.h"

namespace Rediduduv {
namespace AS3 {

class GCCollector;
class GCObject;

// Called by VisitChildren with the address of each reference slot (a GCPtr word or a value's
// object word) that holds a non-null object.
using GCVisitor = void (*)(GCCollector* collector, GCObject** slot);

// The one weak handle of an object: weak values count the proxy, not the object. The collector
// clears target when the object is destroyed; readers go through Get().
struct WeakProxy {
    uint32_t count;
    GCObject* target;

    void AddRef() { ++count; }
    void Release() {
        if (--count == 0)
            Memory::Free(this);
    }
    // The target while it lives, else null. An object is dead from the moment its count reached
    // zero and it was given up (kFreeDeferred), though its destruction may wait in the free queue
    // behind the destructor that released it: no reference may be taken on it then. (A count of
    // zero alone is not death: an object not yet owned has one.)
    inline GCObject* Get() const;
};

class GCObject {
public:
    RD_HEAP_NEW_DELETE(kVMStatVM)

    static constexpr uint32_t kCountMask = 0x003FFFFF;
    static constexpr uint32_t kFinalizePending = 1u << 22;
    // The count reached zero and the object is given up: its destruction runs, waits in the free
    // queue, or (on a collection's work list) waits for the pass. It survives a count raised and
    // dropped again meanwhile, and no such count frees it twice.
    static constexpr uint32_t kFreeDeferred = 1u << 23;
    static constexpr uint32_t kOnWorkList = 1u << 24;
    static constexpr uint32_t kHasFinalizer = 1u << 25;
    static constexpr uint32_t kHasWeakProxy = 1u << 26;
    static constexpr uint32_t kDestroyLast = 1u << 27;
    static constexpr uint32_t kColorShift = 28;
    static constexpr uint32_t kColorMask = 7u << kColorShift;
    static constexpr uint32_t kBuffered = 1u << 31;
    // Clears the colour (black) and the pending finalization.
    static constexpr uint32_t kAddRefMask = 0x8FBFFFFF;

    enum Color : uint32_t { kBlack = 0, kGray = 1, kWhite = 2, kPurple = 3, kKeptAlive = 5 };

    // Count 1 (the creator's), black, generation 0.
    explicit GCObject(GCCollector* collector) : collectorWord_(reinterpret_cast<uintptr_t>(collector)) {
        if (collector && collector == allocationCollector_)
            CollectForAllocation(collector);
    }
    GCObject(const GCObject&) = delete;
    GCObject& operator=(const GCObject&) = delete;

    virtual void VisitChildren(GCCollector* collector, GCVisitor visitor) = 0;
    // Clears the weak proxy when one was handed out.
    virtual ~GCObject();
    virtual void Finalize() {}
    virtual void DeleteThis() { delete this; }

    // A count that reaches the top of its 22 bits stays there: the object is pinned and no
    // longer freed by counting.
    void AddRef() {
        uint32_t word = refWord_;
        if ((word & kCountMask) != kCountMask)
            ++word;
        refWord_ = word & kAddRefMask;
    }
    // Release with its usual case at the caller (a hot site where the compiler would call it):
    // an object still held and already buffered as a possible cycle root loses the count and
    // turns purple, as Release does.
    [[gnu::always_inline]] void ReleaseInline() {
        const uint32_t word = refWord_;
        if ((word & kCountMask) - 2u < kCountMask - 2u && (word & (kBuffered | kOnWorkList))) [[likely]] {
            refWord_ = ((word - 1) & ~kColorMask) | (uint32_t(kPurple) << kColorShift);
            return;
        }
        Release();
    }
    void Release() {
        uint32_t count = refWord_ & kCountMask;
        if (count == 0 || count == kCountMask)
            return;
        const uint32_t word = refWord_ - 1;
        if (count != 1) {
            // Still held: a possible cycle root already buffered only turns purple, without the
            // call (the common case of a value dropped after a copy).
            if ((word & kColorMask) == (uint32_t(kPurple) << kColorShift)) {
                refWord_ = word;
                return;
            }
            if (word & (kBuffered | kOnWorkList)) {
                refWord_ = (word & ~kColorMask) | (uint32_t(kPurple) << kColorShift);
                return;
            }
        }
        refWord_ = word;
        ReleaseInternal(this);
    }
    // Lowers a count raised for the length of a call on an object not yet owned (count 0 then).
    void LowerCountWithoutRelease() {
        if (GetRefCount() != 0 && !IsPinned())
            --refWord_;
    }
    // The release path after the count was lowered.
    static void ReleaseInternal(GCObject* object);
    static void Free(GCObject* object);

    // The object's weak proxy with one count added for the caller; null when it cannot be made.
    WeakProxy* GetWeakProxy();

    uint32_t GetRefCount() const { return refWord_ & kCountMask; }
    bool IsPinned() const { return GetRefCount() == kCountMask; }
    uint32_t GetRefWord() const { return refWord_; }
    Color GetColor() const { return Color((refWord_ & kColorMask) >> kColorShift); }
    uint32_t GetGeneration() const { return uint32_t(collectorWord_ & 3); }
    GCCollector* GetCollector() const {
        return reinterpret_cast<GCCollector*>(collectorWord_ & ~uintptr_t(3));
    }
    bool IsBuffered() const { return (refWord_ & kBuffered) != 0; }

    // Objects that need it set these at construction.
    void SetHasFinalizer() { refWord_ |= kHasFinalizer; }
    void SetDestroyLast() { refWord_ |= kDestroyLast; }

protected:
    // Only for the collector's embedded list head.
    void SetRefWordRaw(uint32_t word) { refWord_ = word; }

private:
    friend class GCCollector;

    // The collector that collects before the next object it makes: before every one (a test
    // switch, GCCollector::SetCollectOnEveryAllocation: any object a path holds without a count
    // dies at once), or once when its young possible roots passed their bound while no frame
    // ended (GCCollector::kYoungRootsBound).
    static inline GCCollector* allocationCollector_ = nullptr;
    static void CollectForAllocation(GCCollector* collector);

    void SetColor(Color color) { refWord_ = (refWord_ & ~kColorMask) | (uint32_t(color) << kColorShift); }
    void SetGeneration(uint32_t generation) {
        collectorWord_ = (collectorWord_ & ~uintptr_t(3)) | generation;
    }

    uintptr_t collectorWord_;
    GCObject* next_ = nullptr;
    GCObject* prev_ = nullptr;
    uint32_t refWord_ = 1;
};

GCObject* WeakProxy::Get() const {
    return target && !(target->GetRefWord() & GCObject::kFreeDeferred) ? target : nullptr;
}

// Tag bit of a reference word: held, not counted (set on the slots of garbage being destroyed).
inline constexpr uintptr_t kGCPtrTag = 1;

inline bool IsTaggedGCPointer(const GCObject* p) {
    return (reinterpret_cast<uintptr_t>(p) & kGCPtrTag) != 0;
}
inline GCObject* UntagGCPointer(GCObject* p) {
    return reinterpret_cast<GCObject*>(reinterpret_cast<uintptr_t>(p) & ~kGCPtrTag);
}

// Drops the reference a slot word holds: a tagged word is only untagged in place.
inline void ReleaseGCSlot(GCObject*& word) {
    if (!word)
        return;
    if (IsTaggedGCPointer(word)) {
        word = UntagGCPointer(word);
        return;
    }
    word->Release();
}

// A counted pointer to a collected object, one word. T derives from GCObject.
template <class T = GCObject> class GCPtr {
public:
    GCPtr() = default;
    // Adds a reference.
    GCPtr(T* object) : word_(object) {
        if (object)
            object->AddRef();
    }
    GCPtr(const GCPtr& other) : GCPtr(other.Get()) {}
    GCPtr(GCPtr&& other) noexcept : word_(other.word_) { other.word_ = nullptr; }
    ~GCPtr() { ReleaseGCSlot(word_); }

    GCPtr& operator=(T* object) {
        Assign(object);
        return *this;
    }
    GCPtr& operator=(const GCPtr& other) {
        if (this != &other)
            Assign(other.Get());
        return *this;
    }
    GCPtr& operator=(GCPtr&& other) noexcept {
        if (this != &other) {
            ReleaseGCSlot(word_);
            word_ = other.word_;
            other.word_ = nullptr;
        }
        return *this;
    }

    // Stores without adding a reference: ownership passes in.
    void Adopt(T* object) {
        ReleaseGCSlot(word_);
        word_ = object;
    }
    void Assign(T* object) {
        if (static_cast<GCObject*>(object) == word_)
            return;
        if (object)
            object->AddRef();
        ReleaseGCSlot(word_);
        word_ = object;
    }
    void Reset() { Assign(nullptr); }

    T* Get() const { return static_cast<T*>(UntagGCPointer(word_)); }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return word_ != nullptr; }
    bool IsTagged() const { return IsTaggedGCPointer(word_); }
    // The slot handed to collector visitors.
    GCObject** GetSlot() { return &word_; }

    void Visit(GCCollector* collector, GCVisitor visitor) {
        if (word_)
            visitor(collector, &word_);
    }

private:
    GCObject* word_ = nullptr;
};

// Holds a counted object and a raw pointer beside it.
template <class T = GCObject> struct ObjectHolder {
    GCPtr<T> counted;
    void* raw = nullptr;

    // Keeps pointer as the raw member and drops the counted one.
    void ResetWith(void* pointer) {
        raw = pointer;
        counted.Reset();
    }
};

} // namespace AS3
} // namespace Rediduduv
