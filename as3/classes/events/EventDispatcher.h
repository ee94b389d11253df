// flash.events.EventDispatcher: the listener registry (capture and bubble tables of
// priority-ordered lists, weak listeners, forwarding to a target dispatcher) and the dispatch of
// events through the capture, target and bubble phases over a parent chain. Game thread only;
// listeners may change the registry while a dispatch of the same object runs.
#pragma once

#include <atomic>

#include <cstdint>

#include "as3/vm/machine/VMHash.h"
#include "as3/vm/object/AS3Object.h"
#include "as3/vm/object/NativeDesc.h"
#include "kernel/container/Array.h"
#include "kernel/container/HashTable.h"
#include "kernel/heap/Memory.h"
#include "rir/string/ASString.h"

namespace Rediduduv {
namespace Render {
class Matrix2x4;
}
namespace AS3 {

class Event;
class VM;
struct PlayerEventRecord;
struct PlayerMouseState;

// What the dispatcher needs of the player display object a display dispatcher wraps: its parent
// chain, the script object of each node, the abort flag and the movie's broadcast lists.
class EventDisplayNode {
public:
    virtual EventDisplayNode* GetDisplayParent() const = 0;
    // Null for a node without a script object (skipped on the path).
    virtual AS3Object* GetScriptObject() const = 0;
    // A listener of this node's script object raised: the node stops advancing its frames.
    virtual void SetScriptAborted() = 0;
    // The movie's broadcast list of a player event code; entering twice keeps one entry.
    virtual void RegisterForBroadcast(uint32_t eventCode) = 0;
    virtual void RemoveFromBroadcast(uint32_t eventCode) = 0;
    // Objects with frame listeners changed: the play list is rebuilt.
    virtual void InvalidatePlayList() = 0;
    // The node's world matrix into out; false for a node that has none.
    virtual bool GetWorldMatrix(Render::Matrix2x4* out) const {
        (void)out;
        return false;
    }
    // The movie's state of a mouse (stage twips, buttons) for the mouse events of player
    // records; false when the node cannot tell (the playing movie's record is read then).
    virtual bool GetPlayerMouseState(uint32_t mouse, PlayerMouseState* out) const {
        (void)mouse, (void)out;
        return false;
    }
    // The script object of the display object the movie root recorded as related for a mouse
    // (the partner of "mouseOver" and "mouseOut"); null when there is none.
    virtual AS3Object* GetMouseRelatedObject(uint32_t mouse) const {
        (void)mouse;
        return nullptr;
    }
    // The nearest ancestor whose script object hears the display list's change events from below
    // (EventDispatcher::HearsListChangeFromBelow); null when none. This one walks the chain; a
    // node that remembers the answer gives it without a walk per level.
    virtual EventDisplayNode* GetListChangeAncestor() const;
    // This node's script object began to hear them: answers nodes below remember are forgotten.
    virtual void OnHearsListChange() {}

    // Nodes looked at by the walks of display chains that dispatches and the glue's questions
    // take: a test reads it to prove the work of staging a tree. Counted once a walk.
    static uint64_t GetWalkSteps() { return walkSteps_.load(std::memory_order_relaxed); }
    static void CountWalkSteps(uint64_t steps) { walkSteps_.fetch_add(steps, std::memory_order_relaxed); }

protected:
    ~EventDisplayNode() = default;

private:
    static inline std::atomic<uint64_t> walkSteps_{0};
};

struct EventListener {
    int32_t priority;
    AS3Value listener;

    // Strong, or weak with its target alive.
    bool IsLive() const { return !listener.IsWeak() || listener.IsWeakTargetAlive(); }
};

// Descending priority; equal priorities in registration order. A dispatch reads the records in
// place; a change made while one reads them (a listener adding or removing one) goes to a copy,
// and the array read stays as it was until the last dispatch reading the list ends.
class EventListenerList {
public:
    RD_HEAP_NEW_DELETE(kVMStatVM)

    // Call before any change of records: false (change nothing then) when memory ran out.
    bool PrepareChange() { return !shared_ || Unshare(); }
    // Whether a dispatch reads the records now (a change then copies them first).
    bool IsShared() const { return shared_; }

    // The array a dispatch reads, from Begin to End.
    class Read {
    public:
        explicit Read(EventListenerList& list)
            : list_(list), data_(list.records.GetData()), count_(list.records.GetSize()) {
            ++list.readers_;
            list.shared_ = true;
        }
        ~Read() {
            if (--list_.readers_ == 0) {
                list_.retired_.Clear();
                list_.shared_ = false;
            }
        }
        Read(const Read&) = delete;
        Read& operator=(const Read&) = delete;

        size_t GetSize() const { return count_; }
        const EventListener& operator[](size_t i) const { return data_[i]; }

    private:
        EventListenerList& list_;
        const EventListener* data_;
        size_t count_;
    };

    Array<EventListener> records;

private:
    bool Unshare();

    uint32_t readers_ = 0;
    bool shared_ = false; // a running dispatch reads records' current array
    // Arrays dispatches still read, kept until the last one ends.
    Array<Array<EventListener>> retired_;
};

class EventListenerTables {
public:
    RD_HEAP_NEW_DELETE(kVMStatVM)
    using Table = HashTable<RIr::ASString, EventListenerList*, ASStringKeyHash, ASStringKeyEqual>;

    enum BroadcastBit : uint16_t {
        kEnterFrame = 0x01,
        kActivate = 0x02,
        kDeactivate = 0x04,
        kRender = 0x08,
        kResize = 0x10,
        kFrameConstructed = 0x20,
        kExitFrame = 0x40,
    };

    EventListenerTables() = default;
    ~EventListenerTables();
    EventListenerTables(const EventListenerTables&) = delete;
    EventListenerTables& operator=(const EventListenerTables&) = delete;

    Table& Get(bool capture) { return capture ? capture_ : bubble_; }
    EventListenerList* Find(bool capture, const RIr::ASString& type) {
        EventListenerList** list = Get(capture).Get(type);
        return list ? *list : nullptr;
    }

    uint16_t broadcastFlags = 0;
    uint8_t captureMouseCount = 0;
    uint8_t bubbleMouseCount = 0;
    // A bit per list-change type and phase (EventDispatcher::ListChangeBit), set for good once a
    // listener of it was added; the dispatchers with any are counted in EventDispatcher.
    uint8_t listChangeBits = 0;

private:
    Table capture_;
    Table bubble_;
};

class EventDispatcher : public Instance {
public:
    // Player event codes of the broadcast types.
    static constexpr uint32_t kCodeEnterFrame = 2;
    static constexpr uint32_t kCodeActivate = 0x1000011;
    static constexpr uint32_t kCodeDeactivate = 0x1000012;
    static constexpr uint32_t kCodeRender = 0x1000013;
    static constexpr uint32_t kCodeResize = 0x1000014;
    static constexpr uint32_t kCodeFrameConstructed = 0x1000015;
    static constexpr uint32_t kCodeExitFrame = 0x1000016;

    explicit EventDispatcher(InstanceTraits* traits);
    ~EventDispatcher() override;

    // Reports forwardTarget and the strong listeners; removes the records of dead weak
    // listeners (not while the machine is being torn down).
    void VisitChildren(GCCollector* collector, GCVisitor visitor) override;

    // The script constructor: a target that implements IEventDispatcher receives the five calls.
    virtual void AS3Constructor(uint32_t argc, AS3Value* argv);
    // The player display object of a display dispatcher; null for every other dispatcher.
    virtual EventDisplayNode* GetDisplayNode() const { return nullptr; }

    static EventDispatcher* FromObject(GCObject* object);

    // Registry (after forwarding) ---------------------------------------------------------------
    void AddEventListener(const RIr::ASString& type, const AS3Value& listener, bool useCapture,
                          int32_t priority, bool useWeakReference);
    void RemoveEventListener(const RIr::ASString& type, const AS3Value& listener, bool useCapture);
    bool HasEventListener(const RIr::ASString& type) const;
    bool WillTrigger(const RIr::ASString& type) const;
    bool HasListenersOfType(const RIr::ASString& type, bool capture) const;
    bool HasListenersOnPath(const RIr::ASString& type, bool capture) const;
    bool HasMouseListeners() const {
        return listeners_ && (listeners_->captureMouseCount || listeners_->bubbleMouseCount);
    }
    bool HasBroadcastListener(uint16_t bit) const { return listeners_ && (listeners_->broadcastFlags & bit); }
    EventListenerTables* GetListenerTables() const { return listeners_; }
    AS3Object* GetForwardTarget() const { return static_cast<AS3Object*>(forwardTarget_.Get()); }
    // Removes the records of dead weak listeners now; the collector's visit does the same.
    void PruneDeadListeners();
    // Answers whether a byte-code file belongs to the movie being unloaded.
    using FileOfMovie = bool (*)(GCObject* abcFile, void* context);
    // Removes (without the removal hook) every live listener whose code comes from a file the
    // predicate accepts, so that nothing keeps running code of an unloaded movie.
    void PruneListenersOfMovie(FileOfMovie isFileOfMovie, void* context);
    // Whether a live listener's code comes from a file the predicate accepts.
    bool HasListenersOfMovie(FileOfMovie isFileOfMovie, void* context) const;
    // The byte-code file a function value's code comes from (a bound method's: its object's
    // class); null for undefined or a value without one.
    static GCObject* CodeFileOf(VM& vm, const AS3Value& function);

    // Dispatch -----------------------------------------------------------------------------------
    // The script dispatchEvent after forwarding: false when the default was prevented; raises
    // TypeError 1009 (null) or 2007 (no copy could be made).
    bool DispatchEvent(const AS3Value& event);
    // Dispatches e itself from d (no copy); node is d's display object or null.
    static bool DispatchEventObject(EventDispatcher* d, Event* e, EventDisplayNode* node);
    static void DispatchThroughPhases(EventDispatcher* d, Event* e, EventDisplayNode* node);
    // The listeners of one object for one phase: false when a listener raised.
    static bool InvokeListeners(AS3Object* target, Event* e, bool capture);
    // The script objects of node's ancestors, parent first, each held.
    static void CollectAncestors(EventDisplayNode* node, Array<GCPtr<>>& out);
    // A fresh non-bubbling event of type with target and currentTarget set, to d's listeners of
    // one table only (the frame broadcasts).
    static bool DispatchEventOfType(EventDispatcher* d, const RIr::ASString& type, GCObject* target,
                                    bool capture, EventDisplayNode* node);
    static bool NeedsCopyForDispatch(Event* e);

    // Player events -----------------------------------------------------------------------------
    // Turns a player event into its typed script event from d and delivers it (to d's target
    // phase only, or through the three phases over node). False only when the default was
    // prevented; codes that make no script event answer true.
    static bool DispatchPlayerEvent(EventDispatcher* d, const PlayerEventRecord& record,
                                    EventDisplayNode* node);
    // Target-only delivery of an event made by a creator: target d, d's non-capture listeners.
    // False when a listener raised.
    static bool DeliverToTarget(EventDispatcher* d, Event* e);
    // Full dispatch through d's own display node (none for other dispatchers).
    bool DispatchThroughDisplay(Event* e) { return DispatchEventObject(this, e, GetDisplayNode()); }

    // The creators on this dispatcher's machine (EventCreators.h).
    bool CreateEvent(GCPtr<AS3Object>& out, const RIr::ASString& type, bool bubbles, bool cancelable);
    bool CreateProgressEvent(GCPtr<AS3Object>& out, const RIr::ASString& type);
    bool CreateIOErrorEvent(GCPtr<AS3Object>& out, const RIr::ASString& text);
    bool CreateIOErrorEvent(GCPtr<AS3Object>& out, const char* text);
    bool CreateNetStatusEvent(GCPtr<AS3Object>& out, const RIr::ASString& code, const RIr::ASString& level);

    // Forwarding --------------------------------------------------------------------------------
    enum ForwardedMethod : uint32_t {
        kForwardAdd,
        kForwardDispatch,
        kForwardHas,
        kForwardRemove,
        kForwardWillTrigger
    };
    // Calls the target's method when forwarding is on and the target has it; false otherwise (the
    // caller then uses its own registry). handled tells which.
    bool CallTargetMethod(ForwardedMethod which, AS3Value& result, uint32_t argc, AS3Value* argv);

    // Whether type is one of the events the player sends to every object a display list change
    // reaches ("added", "removed", "addedToStage", "removedFromStage").
    static bool IsListChangeType(const RIr::ASString& type) { return ListChangeIndex(type) >= 0; }
    // Its place in that list; -1 for any other type.
    static int32_t ListChangeIndex(const RIr::ASString& type);
    // The bit of a list-change type (its index) and phase in EventListenerTables::listChangeBits.
    static constexpr uint8_t ListChangeBit(int32_t index, bool capture) {
        return uint8_t(1u << (capture ? index : 4 + index));
    }
    static constexpr uint8_t kListChangeCaptureBits = 0x0F;
    // What an ancestor may hear of a list-change event sent below it as the player sends them:
    // capture listeners of any, bubble listeners of the two that bubble ("added", "removed").
    static constexpr uint8_t kListChangeHeardFromBelow = kListChangeCaptureBits | 0x10 | 0x20;
    // Whether object's listener tables ever held a listener that hears list-change events from
    // below (a display ancestor's that a dispatch's path must visit).
    static bool HearsListChangeFromBelow(AS3Object* object);

private:
    // Dispatchers in the process whose tables ever held a capture (or a bubble) listener of a
    // list-change type. While none but the target does, such an event needs no ancestor path
    // (one that does not bubble asks only of capture listeners). Otherwise its path holds only the
    // ancestors that hear it, found through each node's nearest hearing ancestor
    // (EventDisplayNode::GetListChangeAncestor): staging and removing a tree takes no walk per
    // level, whatever listens above it. A node that begins to hear during a dispatch hears from
    // the next event on.
    static std::atomic<uint32_t> listChangeCapture_;
    static std::atomic<uint32_t> listChangeBubble_;

    void OnListenerRemoved(const RIr::ASString& type, bool capture, size_t remaining);
    void PruneTable(bool capture, bool remove, GCCollector* collector, GCVisitor visitor);

    EventListenerTables* listeners_ = nullptr;
    bool flag_ = true;
    GCPtr<> forwardTarget_;
    int32_t targetMethodIndex_[5] = {-1, -1, -1, -1, -1};
};

class EventDispatcherInstanceTraits : public InstanceTraits {
public:
    EventDispatcherInstanceTraits(VM& vm, const NativeClassDesc& desc) : InstanceTraits(vm, desc) {}
    bool MakeInstance(AS3Value& out) override;
    bool MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) override;
    void RunConstructor(AS3Object* object, uint32_t argc, AS3Value* argv) override;
};

} // namespace AS3
} // namespace Rediduduv
