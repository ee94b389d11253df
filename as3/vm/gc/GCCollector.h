// The script machine's synchronous cycle collector: releases that leave an object alive buffer
// it as a possible root in its generation's list; a collection finds garbage cycles by trial
// deletion over a work list, runs finalizers once, clears weak proxies of the dead, and a
// per-frame policy decides when to collect. Game thread only; no locks.
#pragma once

#include <cstdint>

#include "as3/vm/gc/GCObject.h"
#include "as3/vm/machine/VMHash.h"
#include "kernel/ref/RefCount.h"

namespace Rediduduv {
namespace AS3 {

// Told the figures of a collection: roots processed, then objects collected.
class VMInterface;

class GCListener : public RefCountNTSImpl {
public:
    virtual void RootsProcessed(uint32_t roots) = 0;
    virtual void ObjectsCollected(uint32_t objects) = 0;
};

struct GCStats {
    GCListener* listener = nullptr;
    uint32_t rootsProcessed = 0;
    uint32_t objectsCollected = 0; // the smaller of roots processed and objects freed
    uint32_t nodesScanned = 0;
    uint32_t objectsFreed = 0;
    uint32_t generations = 0;
};

// A counted object whose release waits for the end of the running collection.
class GCDeferredRelease : public RefCountNTSImpl {
public:
    GCDeferredRelease* deferredNext = nullptr;
};

class GCCollector : public RefCountNTSImpl {
public:
    RD_HEAP_NEW_DELETE(kVMStatVM)

    static constexpr uint32_t kGenerations = 3;
    // Young possible roots past this many collect generation 0 before the next object is made,
    // whatever the per-frame policy says: script that never ends its frame (a loop of caught
    // errors that refer to themselves) still gives its garbage cycles back.
    static constexpr uint32_t kYoungRootsBound = 65536;

    enum Flags : uint8_t {
        kFlagPassRunning = 1,
        kFlagCollecting = 4,
        kFlagScanningRoots = 8,
        kFlagDeferredRan = 16,
        kFlagFullRequested = 32,
    };

    // Forced-collection flags (ForceCollect and the pending flags).
    enum ForceFlags : uint32_t {
        kForceFull1 = 1,
        kForceFull2 = 2,
        kForceGen0 = 8,
        kForceGen1 = 0x10,
        kForceGen2 = 0x20,
    };

    struct Policy {
        uint32_t framesSinceCollection = 0;
        uint32_t threshold = 1000;
        uint32_t peak = 0;
        uint32_t lastRootCount = 0;
        uint32_t lastCollected = 0;
        uint32_t peakAtLastCollection = 0;
        uint32_t checkCounter = 0;
        uint32_t lastCollectionId = 0;
        uint32_t baseThreshold = 1000;
        uint32_t frameBudget = 0;
        uint32_t collectionCounter = 0;
        uint32_t promotionPeriod = 5;
        uint32_t middlePeriod = 5;
        uint32_t fullPeriod = 10;
        uint32_t pendingForced = 0;
        uint8_t suspend = 0;
    };

    GCCollector();
    // Collects everything once more, releases the deferred chain and the weak table.
    ~GCCollector() override;

    // One collection of generations 0 to highest; false when one was already running.
    bool Collect(uint32_t highest, bool promote, GCStats* stats);
    // The per-frame policy; frameCounter and collectionId belong to the caller.
    void AdvanceFrame(uint32_t* frameCounter, uint32_t* collectionId, GCListener* listener);
    void ForceCollect(GCListener* listener, uint32_t flags);
    // -1 in any parameter gives its default (0, 1000, 5, 5, 10).
    void SetParams(int32_t frameBudget, int32_t rootsThreshold, int32_t promotionPeriod, int32_t middlePeriod,
                   int32_t fullPeriod);
    // Nested: each suspension needs its resumption. A resumption without one is ignored.
    void Suspend(bool suspend) {
        if (suspend)
            ++policy_.suspend;
        else if (policy_.suspend > 0)
            --policy_.suspend;
    }
    void RequestFullCollection() { flags_ |= kFlagFullRequested; }
    // A test switch: a full collection before every object this collector's objects are made
    // (none while one runs or while suspended). One collector of the process at a time.
    void SetCollectOnEveryAllocation(bool on);
    // The same switch for every collector made from now on (the latest one made collects).
    static void SetCollectOnEveryAllocationOfNewCollectors(bool on) { stressNewCollectors_ = on; }

    // Roots buffered in generations 0 to generation.
    uint32_t GetRootCount(uint32_t generation) const;
    uint32_t GetRootListCount(uint32_t generation) const { return roots_[generation].count; }
    uint32_t GetFinalizationCount() const { return finalization_.count; }
    uint8_t GetFlags() const { return flags_; }
    Policy& GetPolicy() { return policy_; }
    const Policy& GetPolicy() const { return policy_; }
    // The generation a collection number chooses, and whether it promotes.
    void ChooseGeneration(uint32_t n, uint32_t* generation, bool* promote) const;

    // Only for a buffered object outside the work list.
    void RemoveRoot(GCObject* object);
    // Clears an object's weak proxy: target null, the table's count dropped, entry removed.
    void ClearWeakProxy(GCObject* object);
    WeakProxy* GetWeakProxy(GCObject* object);
    size_t GetWeakProxyCount() const { return weakTable_.GetSize(); }
    // The machine whose objects this collector holds (not counted).
    void SetVM(VMInterface* vm) { vm_ = vm; }
    VMInterface* GetVM() const { return vm_; }

    // Takes a reference, dropped after the running collection (at once when none runs).
    void DeferRelease(GCDeferredRelease* item);

    // The collector's visitors (also for tests of children visits).
    static void MarkGrayChild(GCCollector* collector, GCObject** slot);
    static void ScanBlackChild(GCCollector* collector, GCObject** slot);
    static void KeepAliveChild(GCCollector* collector, GCObject** slot);
    static void TagChild(GCCollector* collector, GCObject** slot);
    static void ReleaseChild(GCCollector* collector, GCObject** slot);
    void AddToWorkList(GCObject* object);

private:
    friend class GCObject;

    struct RootList {
        GCObject* head = nullptr;
        uint32_t count = 0;
    };

    class Sentinel final : public GCObject {
    public:
        explicit Sentinel(GCCollector* collector) : GCObject(collector) {}
        void VisitChildren(GCCollector*, GCVisitor) override {}
    };

    void PushRoot(GCObject* object);
    void PushList(RootList& list, GCObject* object);
    GCObject* PopList(RootList& list);
    void InsertAfterCursor(GCObject* object);
    void UnlinkWork(GCObject* object);
    void MoveAfterCursor(GCObject* object);
    void DestroyGarbage(GCObject* object);
    void ResetWorkList();
    // One pass; false when it popped no root.
    bool RunPass(uint32_t highest, bool promote, uint32_t* roots, uint32_t* scanned, uint32_t* freed);
    void ReleaseDeferredChain();

    RootList roots_[kGenerations];
    RootList finalization_;
    Sentinel sentinel_;
    GCObject* cursor_;
    WeakProxyTable weakTable_;
    uint32_t highest_ = 2;
    uint8_t flags_ = 0;
    GCDeferredRelease* deferred_ = nullptr;
    Policy policy_;
    GCObject* freeQueue_ = nullptr;
    VMInterface* vm_ = nullptr;
    bool freeing_ = false;
    bool stress_ = false; // collects before every allocation
    static inline bool stressNewCollectors_ = false;
};

} // namespace AS3
} // namespace Rediduduv
