// The movie root's action queue: every piece of script work the player starts for a movie
// (event listeners, frame scripts, loaded-content notices) waits in one of seven lists and
// runs at fixed points of the frame in level order. Lists 0-5 are levels; list 6 is deferred
// and moved into level 3 once per frame. Game thread only; reentrant (a running entry may
// queue entries and run other levels).
#pragma once

#include <cstdint>

#include "as3/vm/value/AS3Value.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "rir/display/DisplayObjectBase.h"

namespace Rediduduv {
namespace AS3 {

class AS3Object;
class ActionQueue;
class VM;

struct ActionEntry {
    enum Kind : uint32_t { kEmpty = 0, kEvent = 1, kFunctionCall = 2, kNativeCallback = 3 };
    using Callback = void (*)(ActionEntry* entry, void* movieRoot, RIr::DisplayObjectBase* target);

    ActionEntry() { event.controllerIndex = RIr::DisplayEvent::kNoController; }
    ~ActionEntry() { Clear(); }

    // Holds object counted, or (uncounted) only while its owner keeps it alive.
    void SetScriptObject(GCObject* object, bool counted);
    GCObject* GetScriptObject() const { return scriptObject; }
    void SetEvent(const RIr::DisplayEvent& e) {
        kind = kEvent;
        event = e;
    }
    void SetFunction(const AS3Value& f) {
        kind = kFunctionCall;
        function = f;
    }
    void SetCallback(Callback c) {
        kind = kNativeCallback;
        callback = c;
    }
    void Clear();
    // Every field of other, with references of its own.
    void CopyFrom(const ActionEntry& other);

    ActionEntry* next = nullptr;
    Kind kind = kEmpty;
    Ptr<RIr::DisplayObjectBase> target;
    GCObject* scriptObject = nullptr;
    bool scriptObjectCounted = false;
    RIr::DisplayEvent event;
    AS3Value function;
    Callback callback = nullptr;
    Ptr<RefCountImpl> held;
};

// What running an entry needs of the movie root and the display glue.
class ActionQueueHost {
public:
    virtual ~ActionQueueHost() = default;
    // Hands an event to the target's script dispatcher.
    virtual void DispatchEvent(RIr::DisplayObjectBase* target, const RIr::DisplayEvent& event) = 0;
    // The target's script object (the value frame scripts run with as this); undefined when none.
    virtual void GetScriptObject(RIr::DisplayObjectBase* target, AS3Value& out) = 0;
    // A frame script of target raised: log the exception once, clear it, mark the target.
    virtual void ReportScriptError(RIr::DisplayObjectBase* target) = 0;
};

class ActionQueue {
public:
    static constexpr uint32_t kListCount = 7;
    static constexpr uint32_t kLevelCount = 6;
    static constexpr uint32_t kDeferredList = 6;
    static constexpr uint32_t kMaxFreeEntries = 50;

    ActionQueue(VM* vm, ActionQueueHost* host, void* movieRoot);
    ~ActionQueue();
    ActionQueue(const ActionQueue&) = delete;
    ActionQueue& operator=(const ActionQueue&) = delete;

    // A cleared entry linked after the list's insertion cursor, for the caller to fill; null
    // only when memory ran out (logged).
    ActionEntry* InsertAction(uint32_t level) {
        return level < kLevelCount ? InsertActionIntoList(level) : nullptr;
    }
    ActionEntry* InsertActionIntoList(uint32_t list);

    void ExecuteAction(ActionEntry* entry);
    // Runs one list until it is empty, entries queued meanwhile into it included.
    void ExecuteActionLevel(uint32_t level);
    // Levels 0 to 5, each drained before the next.
    void ExecuteActionQueue();
    // Every entry of from, in order, after the entries already inserted into to.
    void MoveDeferredActions(uint32_t from, uint32_t to);
    // Entries of list that target object drop it, so they are skipped when their turn comes.
    void ClearPendingReferences(uint32_t list, RIr::DisplayObjectBase* object);
    // Releases every queued entry without running it.
    void Clear();

    bool IsListEmpty(uint32_t list) const { return list >= kListCount || !lists_[list].head; }
    uint32_t GetFreeCount() const { return freeCount_; }
    uint32_t GetModificationCount() const { return modCount_; }
    // Whether a level is being run (a script calling back into the queue runs inside it).
    bool IsExecuting() const { return executing_ != 0; }

private:
    struct List {
        ActionEntry* head = nullptr;
        ActionEntry* cursor = nullptr;
        ActionEntry* last = nullptr;
    };

    ActionEntry* TakeEntry();
    void ReleaseEntry(ActionEntry* entry);
    void LinkIntoList(uint32_t list, ActionEntry* entry);

    VM* vm_;
    ActionQueueHost* host_;
    void* movieRoot_;
    List lists_[kListCount];
    uint32_t modCount_ = 1;
    ActionEntry* free_ = nullptr;
    uint32_t freeCount_ = 0;
    uint32_t executing_ = 0;
};

} // namespace AS3
} // namespace Rediduduv
