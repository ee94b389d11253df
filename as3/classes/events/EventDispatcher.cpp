// flash.events.EventDispatcher: registration and removal of listeners, the questions the player
// asks of the registry, forwarding to a target dispatcher, the collector's visit, and the
// three-phase dispatch with its treatment of listener exceptions.
#include "as3/classes/events/EventDispatcher.h"

#include <cstring>
#include <new>

#include "as3/classes/MovieRootServices.h"
#include "as3/classes/events/Event.h"
#include "as3/classes/events/EventClassTable.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/NativeArgTypes.h"
#include "as3/vm/script/NativeClass.h"
#include "as3/vm/value/AS3ValueCompare.h"
#include "kernel/log/Log.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Ties an event type sent to many dispatchers at once to its bit in broadcastFlags and to the code
// under which a display node registers for it. leavesListOnRemove tells whether losing the last
// listener takes the node off that list again.
struct BroadcastType {
    const char* name;
    uint16_t bit;
    uint32_t code;
    bool leavesListOnRemove;
};

// Searched by name from the front, so the order of the rows carries no meaning. Adding and
// removing listeners read the same row, which keeps the code used to register and to unregister
// the same.
const BroadcastType kBroadcastTypes[] = {
    {"enterFrame", EventListenerTables::kEnterFrame, EventDispatcher::kCodeEnterFrame, true},
    {"activate", EventListenerTables::kActivate, EventDispatcher::kCodeActivate, true},
    {"deactivate", EventListenerTables::kDeactivate, EventDispatcher::kCodeDeactivate, true},
    {"render", EventListenerTables::kRender, EventDispatcher::kCodeRender, true},
    // A resize registration stays: the player's resize event reaches an object without
    // listeners harmlessly.
    {"resize", EventListenerTables::kResize, EventDispatcher::kCodeResize, false},
    {"frameConstructed", EventListenerTables::kFrameConstructed, EventDispatcher::kCodeFrameConstructed,
     true},
    {"exitFrame", EventListenerTables::kExitFrame, EventDispatcher::kCodeExitFrame, true},
};

// The script root of the movie the machine plays, if any: it lists dispatchers off the display
// list for the events sent to every dispatcher.
MovieRootServices* PlayingRootOf(VM& vm) {
    // Null when no movie plays, and also when the movie's script root does not offer
    // MovieRootServices; callers must test the answer.
    RIr::MovieImpl* movie = vm.GetScriptMovie();
    return movie ? dynamic_cast<MovieRootServices*>(movie->GetScriptRoot()) : nullptr;
}

// Null means the type is not broadcast. A found row points into the constant table, so the caller
// may keep the pointer.
const BroadcastType* FindBroadcastType(const RIr::ASString& type) {
    for (const BroadcastType& b : kBroadcastTypes) {
        if (std::strcmp(type.ToCStr(), b.name) == 0)
            return &b;
    }
    return nullptr;
}

// Mouse move and wheel are asked for too often to be worth a counter.
bool IsCountedMouseType(const RIr::ASString& type) {
    // Both the adding and the removing path ask this list, so a type counted up on registration is
    // also counted down on removal.
    static const char* const kTypes[] = {"mouseDown", "mouseUp",  "click",    "doubleClick",
                                         "mouseOver", "mouseOut", "rollOver", "rollOut"};
    for (const char* t : kTypes) {
        if (std::strcmp(type.ToCStr(), t) == 0)
            return true;
    }
    return false;
}

// A null list is accepted, because a type nobody registered has none. An emptied list stays in its
// table, so the records are tested too. A record whose weak listener has died still counts here
// until it is pruned.
bool ListenerListHasRecords(const EventListenerList* list) {
    return list && !list->records.IsEmpty();
}

// Writes the pending exception to the log as a script error and clears it.
void ReportListenerException(VM& vm) {
    // The value is copied out before the clear, and the clear comes before the logging, so the log
    // call runs with no exception pending.
    AS3Value exception = vm.GetPendingException();
    vm.ClearException();
    vm.LogExceptionWithStackTrace(exception);
}

// Calls one listener with the event (arg: a value of e, which a native listener may have
// converted in place); false when it raised. A strong listener is called as its record holds it:
// the array the dispatch reads outlives the call.
bool CallEventListener(VM& vm, const AS3Value& listener, AS3Value& arg, Event* e) {
    // Points at the value to call: the record's own for a strong listener, the promoted copy below
    // for a weak one.
    const AS3Value* function = &listener;
    AS3Value strong;
    // The strong copy holds the listener for the whole call, so the function cannot be collected
    // while it runs.
    if (listener.IsWeak()) {
        strong.CopyConstructStrong(listener);
        if (strong.IsUndefined())
            return true; // its weak target died meanwhile
        function = &strong;
    }
    // One argument value serves the whole list of listeners. If the previous listener left
    // something else in it, it is pointed back at the event before the next call.
    if (arg.GetFlags() != AS3Value::kObject || arg.AsObject() != static_cast<GCObject*>(e))
        arg.SetObject(e);
    // What the listener returns is dropped; success is judged only by whether an exception is
    // pending. The machine must therefore have none pending on entry, or an older one would be
    // taken for this listener's.
    AS3Value result;
    vm.CallFunction(*function, AS3Value::GetUndefined(), result, 1, &arg);
    return !vm.IsExceptionPending();
}

// The script objects of a dispatch's display ancestors, parent first, each held; 32 fit without
// touching the heap. With a list-change event's bits (need) only the ancestors whose tables hold
// one of them, found from hearing ancestor to hearing ancestor.
class AncestorPath {
public:
    // With need zero every display ancestor that has a script object is taken. Otherwise the walk
    // goes only through ancestors that GetListChangeAncestor stops at. Nodes without a script
    // object add nothing to the path.
    AncestorPath(EventDisplayNode* node, uint8_t need) {
        uint64_t steps = 0;
        if (need) {
            for (EventDisplayNode* q = node ? node->GetListChangeAncestor() : nullptr; q;
                 q = q->GetListChangeAncestor(), ++steps) {
                AS3Object* object = q->GetScriptObject();
                // GetListChangeAncestor stops at an ancestor hearing any list-change event from
                // below, which may be another type than the one sent. Testing need again keeps
                // out, for example, an ancestor that listens only to "removed" while "added" is
                // dispatched.
                EventDispatcher* d = EventDispatcher::FromObject(object);
                EventListenerTables* tables = d ? d->GetListenerTables() : nullptr;
                if (tables && (tables->listChangeBits & need))
                    Add(object);
            }
        } else {
            for (EventDisplayNode* q = node ? node->GetDisplayParent() : nullptr; q;
                 q = q->GetDisplayParent(), ++steps) {
                if (AS3Object* object = q->GetScriptObject())
                    Add(object);
            }
        }
        // The levels are added up locally and reported in one call, not one call per level.
        if (steps)
            EventDisplayNode::CountWalkSteps(steps);
    }
    // Only the inline entries were counted by hand and need a release here; those in more_ are
    // released by their GCPtr.
    ~AncestorPath() {
        for (size_t i = 0; i < count_; ++i)
            inline_[i]->Release();
    }
    // inline_ holds counted raw pointers, so a member-wise copy would release each of them twice.
    AncestorPath(const AncestorPath&) = delete;
    AncestorPath& operator=(const AncestorPath&) = delete;

    size_t GetSize() const { return count_ + more_.GetSize(); }
    // Index 0 is the nearest ancestor taken and the last index the topmost. With 34 ancestors
    // count_ stays at 32, so index 33 reads more_[1].
    AS3Object* operator[](size_t i) const {
        return i < count_ ? inline_[i] : static_cast<AS3Object*>(more_[i - count_].Get());
    }

private:
    void Add(AS3Object* object) {
        // The object is held before its slot counts as filled. Once count_ has reached 32 it never
        // moves again, which is what lets the index operator split the two stores.
        if (count_ < kInline) {
            object->AddRef();
            inline_[count_++] = object;
        } else {
            more_.PushBack(GCPtr<>(object));
        }
    }

    static constexpr size_t kInline = 32;
    // Left uninitialised on purpose of cost: only the first count_ entries may be read.
    AS3Object* inline_[kInline];
    size_t count_ = 0;
    Array<GCPtr<>> more_;
};

// Marks the display node whose listener raised. Objects that are not dispatchers, and dispatchers
// without a display node, are passed over.
void AbortDisplayNodeOf(AS3Object* object) {
    EventDispatcher* d = EventDispatcher::FromObject(object);
    if (EventDisplayNode* node = d ? d->GetDisplayNode() : nullptr)
        node->SetScriptAborted();
}

} // namespace

// ---- Tables -----------------------------------------------------------------------------------

bool EventListenerList::Unshare() {
    // Room first: a failed push must not take the array dispatches read.
    Array<EventListener> copy;
    // The checks run in this order: room in the retired store, then the copy, and only then the
    // move of the old array. If either of the first two fails, records is untouched and the caller
    // gives up its change.
    if (!retired_.Reserve(retired_.GetSize() + 1) || !copy.Append(records.GetData(), records.GetSize()) ||
        !retired_.PushBack(std::move(records)))
        return false;
    // The member itself stays in place and the copy has the same order, so a reference to records
    // and an index into it, taken before the call, remain usable afterwards.
    records = std::move(copy);
    shared_ = false;
    return true;
}

// The tables own their lists through plain pointers, in the capture and the bubble table alike.
EventListenerTables::~EventListenerTables() {
    for (Table* table : {&capture_, &bubble_}) {
        for (auto& node : *table)
            delete node.value;
    }
}

// ---- Dispatcher -------------------------------------------------------------------------------

EventDispatcher::EventDispatcher(InstanceTraits* traits) : Instance(traits) {}

// Each counts the living dispatchers that have registered a list-change listener for its phase,
// one per dispatcher however many types it has. AddEventListener raises them and the destructor
// lowers them. DispatchThroughPhases compares them with the dispatcher's own share to skip the
// walk up the display list.
std::atomic<uint32_t> EventDispatcher::listChangeCapture_{0};
std::atomic<uint32_t> EventDispatcher::listChangeBubble_{0};

// An ancestor hears all four types in the capturing phase, but only "added" (0) and "removed" (1)
// by bubbling. The assertion ties the header's mask to the order of the names in ListChangeIndex.
static_assert(EventDispatcher::kListChangeHeardFromBelow ==
              (EventDispatcher::kListChangeCaptureBits | EventDispatcher::ListChangeBit(0, false) |
               EventDispatcher::ListChangeBit(1, false)));

// The position in the array is the bit index, so reordering the names changes the meaning of every
// stored listChangeBits. The bubbling types must remain 0 and 1. Other types give -1.
int32_t EventDispatcher::ListChangeIndex(const RIr::ASString& type) {
    static const char* const kTypes[] = {"added", "removed", "addedToStage", "removedFromStage"};
    for (int32_t i = 0; i < 4; ++i) {
        if (std::strcmp(type.ToCStr(), kTypes[i]) == 0)
            return i;
    }
    return -1;
}

// Null objects and objects that are no dispatchers answer false, so callers can pass a node's
// script object as it is.
bool EventDispatcher::HearsListChangeFromBelow(AS3Object* object) {
    EventDispatcher* d = FromObject(object);
    return d && d->listeners_ && (d->listeners_->listChangeBits & kListChangeHeardFromBelow);
}

// Returns the nearest ancestor with a list-change listener reachable from below, or null at the
// top. If the parent hears nothing and the grandparent does, steps is 2 and the grandparent is
// returned.
EventDisplayNode* EventDisplayNode::GetListChangeAncestor() const {
    uint64_t steps = 1;
    EventDisplayNode* q = GetDisplayParent();
    for (; q && !EventDispatcher::HearsListChangeFromBelow(q->GetScriptObject()); q = q->GetDisplayParent())
        ++steps;
    CountWalkSteps(steps);
    return q;
}

// Takes back this dispatcher's share of the two counters, at most one each, matching the single
// increment per phase in AddEventListener. The bits have to be read before the tables are deleted.
EventDispatcher::~EventDispatcher() {
    if (listeners_ && (listeners_->listChangeBits & kListChangeCaptureBits))
        listChangeCapture_.fetch_sub(1, std::memory_order_relaxed);
    if (listeners_ && (listeners_->listChangeBits & ~kListChangeCaptureBits))
        listChangeBubble_.fetch_sub(1, std::memory_order_relaxed);
    delete listeners_;
    listeners_ = nullptr;
    forwardTarget_.Reset();
}

// The static cast trusts the caller that the object is an AS3Object; the dynamic cast then yields
// null for one that is not a dispatcher.
EventDispatcher* EventDispatcher::FromObject(GCObject* object) {
    return object ? dynamic_cast<EventDispatcher*>(static_cast<AS3Object*>(object)) : nullptr;
}

void EventDispatcher::VisitChildren(GCCollector* collector, GCVisitor visitor) {
    Instance::VisitChildren(collector, visitor);
    forwardTarget_.Visit(collector, visitor);
    if (!listeners_)
        return;
    // Dead weak listeners are dropped only while the machine runs: at its end (or after it, when
    // the collector goes) the machine is not asked.
    VMInterface* vm = collector ? collector->GetVM() : nullptr;
    // With remove false, dead records are stepped over and stay in the list, but live ones are
    // still visited, so the collector sees the same references either way.
    bool remove = vm && !static_cast<VM*>(vm)->IsInDestruction();
    PruneTable(true, remove, collector, visitor);
    PruneTable(false, remove, collector, visitor);
}

// Without a visitor PruneTable only removes; no references are reported.
void EventDispatcher::PruneDeadListeners() {
    if (!listeners_)
        return;
    PruneTable(true, true, nullptr, nullptr);
    PruneTable(false, true, nullptr, nullptr);
}

GCObject* EventDispatcher::CodeFileOf(VM& vm, const AS3Value& function) {
    // A closure's code belongs to the class of the object it is bound to.
    GCObject* bound =
        function.GetKind() == AS3Value::kThunkClosure || function.GetKind() == AS3Value::kVTableIndexClosure
            ? function.GetClosureObject()
            : nullptr;
    // Three cases: the class of the bound object for the two closure kinds, none for an undefined
    // value, and otherwise the traits the machine gives for the function. An undefined value
    // therefore has no file and matches no movie.
    Traits* traits = bound                    ? static_cast<AS3Object*>(bound)->GetTraits()
                     : function.IsUndefined() ? nullptr
                                              : vm.GetValueInstanceTraits(function);
    return traits ? traits->GetAbcFile() : nullptr;
}

// Looks through both phases and stops at the first live listener whose code comes from a file the
// callback accepts. Nothing is changed.
bool EventDispatcher::HasListenersOfMovie(FileOfMovie isFileOfMovie, void* context) const {
    if (!listeners_ || !isFileOfMovie)
        return false;
    VM& vm = GetVM();
    for (bool capture : {true, false})
        for (auto& node : listeners_->Get(capture))
            for (const EventListener& record : node.value->records) {
                if (!record.IsLive())
                    continue;
                // CodeFileOf is handed a strong value, made here because the record may hold its
                // listener weakly.
                AS3Value strong;
                strong.CopyConstructStrong(record.listener);
                GCObject* file = CodeFileOf(vm, strong);
                if (file && isFileOfMovie(file, context))
                    return true;
            }
    return false;
}

// Removes, in both phases, the listeners whose code file the callback claims, whatever their type
// or priority.
void EventDispatcher::PruneListenersOfMovie(FileOfMovie isFileOfMovie, void* context) {
    if (!listeners_ || !isFileOfMovie)
        return;
    VM& vm = GetVM();
    for (bool capture : {true, false}) {
        for (auto& node : listeners_->Get(capture)) {
            Array<EventListener>& records = node.value->records;
            for (size_t i = 0; i < records.GetSize();) {
                // Stays undefined for a dead record, which then has no code file and is left in
                // place for the ordinary pruning.
                AS3Value strong;
                if (records[i].IsLive())
                    strong.CopyConstructStrong(records[i].listener);
                GCObject* file = CodeFileOf(vm, strong);
                if (file && isFileOfMovie(file, context)) {
                    // A running dispatch must keep the array it reads, so the list is prepared
                    // before the removal. If that fails, the whole pass ends and the remaining
                    // listeners stay registered.
                    if (!node.value->PrepareChange())
                        return;
                    records.RemoveAt(i); // the record now at i is looked at next
                    if (records.IsEmpty())
                        records.Clear();
                    continue;
                }
                ++i;
            }
        }
    }
}

// Serves two callers: the collector, which passes a visitor to report the live listeners, and
// PruneDeadListeners, which passes none. The index advances only past records that stay, since
// RemoveAt moves the next one into the freed place.
void EventDispatcher::PruneTable(bool capture, bool remove, GCCollector* collector, GCVisitor visitor) {
    for (auto& node : listeners_->Get(capture)) {
        Array<EventListener>& records = node.value->records;
        for (size_t i = 0; i < records.GetSize();) {
            if (records[i].IsLive()) {
                if (visitor)
                    records[i].listener.VisitReferents(collector, visitor);
                ++i;
                continue;
            }
            if (!remove) {
                ++i;
                continue;
            }
            // A dispatch reading the list (the collector ran inside a listener) keeps the dead
            // record: it is skipped there and removed by a later visit.
            if (node.value->IsShared()) {
                ++i;
                continue;
            }
            // No PrepareChange is needed: the list is known to be unshared at this point, so no
            // copy is made in the middle of a collection.
            records.RemoveAt(i);
            if (records.IsEmpty())
                records.Clear();
            // Reports the count left after the removal, so that a weak listener's death updates
            // counters and broadcast lists just as an explicit removal does.
            OnListenerRemoved(node.key, capture, records.GetSize());
        }
    }
}

// Sets the forwarding target only when the first argument is an instance whose class implements
// IEventDispatcher. With no argument, null, a class object or anything else, forwardTarget_ is not
// set and the dispatcher works with its own registry.
void EventDispatcher::AS3Constructor(uint32_t argc, AS3Value* argv) {
    if (argc < 1 || !argv[0].IsObject() || !argv[0].AsObject())
        return;
    auto* object = static_cast<AS3Object*>(argv[0].AsObject());
    if (object->IsClassObject())
        return;
    ClassTraits* iface = FindEventClass(GetVM(), "IEventDispatcher");
    InstanceTraits* it = iface ? iface->GetInstanceTraits() : nullptr;
    if (it && object->GetTraits()->IsParentOrSame(it))
        forwardTarget_ = object;
}

// True means the target has taken the call, even if it raised, so callers must look for a pending
// exception. False means nothing was called and the dispatcher's own registry has to answer.
bool EventDispatcher::CallTargetMethod(ForwardedMethod which, AS3Value& result, uint32_t argc,
                                       AS3Value* argv) {
    // Indexed by the ForwardedMethod value, so the names must follow the order of that
    // enumeration.
    static const char* const kNames[5] = {"addEventListener", "dispatchEvent", "hasEventListener",
                                          "removeEventListener", "willTrigger"};
    if (!forwardTarget_)
        return false;
    VM& vm = GetVM();
    auto* target = static_cast<AS3Object*>(forwardTarget_.Get());
    Traits* traits = target->GetTraits();
    // The method's index is looked up by name once and kept per method; a negative value means not
    // found yet.
    int32_t& index = targetMethodIndex_[which];
    if (index < 0) {
        RIr::ASString name = vm.GetStringManager().CreateFromCString(kNames[which]);
        int64_t slot = traits->GetSlots().FindByNamespace(name.GetEntry(), vm.GetPublicNamespace());
        if (slot >= 0) {
            SlotInfo& info = traits->GetSlots().GetSlotInfo(slot);
            // Only a slot bound as a plain method is accepted; a variable or accessor of the same
            // name leaves the index negative.
            if (info.GetBindingKind() == kBindMethod)
                index = info.valueIndex;
        }
        if (index < 0)
            return false; // looked up again on the next call
    }
    VTable* vt = traits->GetVTable();
    // Guards the method table access, since a missing table or an index beyond its end makes the
    // call fall back to the own registry.
    if (!vt || size_t(index) >= vt->GetSize())
        return false;
    AS3Value function;
    vt->GetMethodValue(function, index);
    // The target runs without forwarding, so that a call back into this dispatcher reaches its
    // own registry instead of going round again.
    AS3Value self;
    // self now holds the target, which keeps it alive while forwardTarget_ is empty.
    self.SetObject(forwardTarget_.Get());
    forwardTarget_.Reset();
    vm.CallFunction(function, self, result, argc, argv);
    // Put back even when the call raised: the exception is only pending in the machine, so control
    // always comes through this line.
    forwardTarget_ = self.AsObject();
    return true;
}

void EventDispatcher::AddEventListener(const RIr::ASString& type, const AS3Value& listener, bool useCapture,
                                       int32_t priority, bool useWeakReference) {
    // The tables are made on the first registration, so a dispatcher without listeners costs one
    // null pointer, and the other methods test for it.
    if (!listeners_) {
        listeners_ = new EventListenerTables;
        if (!listeners_)
            return;
    }
    EventListenerTables::Table& table = listeners_->Get(useCapture);
    EventListenerList* list = listeners_->Find(useCapture, type);
    if (!list) {
        list = new EventListenerList;
        // A list that could not be entered in the table has no owner and is deleted here.
        if (!list || !table.Add(type, list)) {
            delete list;
            return;
        }
    }
    Array<EventListener>& records = list->records;
    // The new record goes before the first one of lower priority, or at the end. With priorities
    // 10, 5, 5, 0 a new 5 gets index 3: listeners of equal priority run in the order they were
    // added. The loop goes on after the place is found, because a duplicate may stand further
    // down.
    size_t insert = records.GetSize();
    bool placed = false;
    for (size_t i = 0; i < records.GetSize(); ++i) {
        if (records[i].IsLive() && StrictEquals(records[i].listener, listener))
            return; // registered already: neither priority nor weakness change
        if (!placed && priority > records[i].priority) {
            insert = i;
            placed = true;
        }
    }
    // Comes before any flag, counter or broadcast list is touched, so a failure here leaves that
    // bookkeeping unchanged.
    if (!list->PrepareChange())
        return;
    // Read before the insertion: only the first listener of this type and phase puts the
    // dispatcher on a broadcast list.
    bool wasEmpty = records.IsEmpty();
    EventDisplayNode* node = GetDisplayNode();
    if (const BroadcastType* b = FindBroadcastType(type)) {
        listeners_->broadcastFlags |= b->bit;
        // Done for each added enterFrame listener, not only the first, in contrast to the
        // registration below.
        if (b->bit == EventListenerTables::kEnterFrame && node)
            node->InvalidatePlayList();
        // A dispatcher on the display list registers through its node. One without a node can be
        // reached only for activate and deactivate, through the movie root; for the other
        // broadcast types only the flag is set.
        if (wasEmpty && node)
            node->RegisterForBroadcast(b->code);
        else if (wasEmpty && !node && (b->code == kCodeActivate || b->code == kCodeDeactivate))
            if (MovieRootServices* root = PlayingRootOf(GetVM()))
                root->AddBroadcastDispatcher(this);
    }
    if (IsCountedMouseType(type)) {
        // Counts listeners over all the counted mouse types together, one counter per phase. It
        // stops at 255 instead of wrapping to 0, which would look like no listeners.
        uint8_t& count = useCapture ? listeners_->captureMouseCount : listeners_->bubbleMouseCount;
        if (count != 255)
            ++count;
    }
    if (const int32_t index = ListChangeIndex(type); index >= 0) {
        const uint8_t bits = listeners_->listChangeBits;
        // Selects the bits of the phase being registered. If none of them is set yet, this is the
        // dispatcher's first list-change listener there and the global counter goes up; "added"
        // followed by "removed", both without capture, counts once.
        const uint8_t phase = useCapture ? kListChangeCaptureBits : uint8_t(~kListChangeCaptureBits);
        if (!(bits & phase))
            (useCapture ? listChangeCapture_ : listChangeBubble_).fetch_add(1, std::memory_order_relaxed);
        listeners_->listChangeBits = uint8_t(bits | ListChangeBit(index, useCapture));
        // The node is told only when the dispatcher passes from hearing nothing from below to
        // hearing something. A non-capture "addedToStage" listener does not cause this, as that
        // event does not reach ancestors by bubbling.
        if (!(bits & kListChangeHeardFromBelow) && (listeners_->listChangeBits & kListChangeHeardFromBelow) &&
            node)
            node->OnHearsListChange();
    }
    if (!records.InsertAt(insert, EventListener{priority, listener}))
        return;
    // The record is stored with a strong listener and weakened in place. Liveness is therefore
    // tested wherever a record's listener is used.
    if (useWeakReference)
        records[insert].listener.MakeWeak();
}

// Type, phase and listener must all match. Registration refuses duplicates, so the search can end
// at the first hit; an unknown listener is ignored.
void EventDispatcher::RemoveEventListener(const RIr::ASString& type, const AS3Value& listener,
                                          bool useCapture) {
    EventListenerList* list = listeners_ ? listeners_->Find(useCapture, type) : nullptr;
    if (!list)
        return;
    Array<EventListener>& records = list->records;
    for (size_t i = 0; i < records.GetSize(); ++i) {
        if (records[i].IsLive() && StrictEquals(records[i].listener, listener)) {
            // Keeps the array that a running dispatch reads; on failure the listener simply stays
            // registered.
            if (!list->PrepareChange())
                return;
            records.RemoveAt(i);
            if (records.IsEmpty())
                records.Clear();
            OnListenerRemoved(type, useCapture, records.GetSize());
            return;
        }
    }
}

// Bookkeeping after a record has gone; remaining is the count left for this type and phase. The
// list-change bits are deliberately not cleared here: they stay set until the destructor, which
// lowers the global counters by them. A stale bit costs a needless walk but never hides a
// listener.
void EventDispatcher::OnListenerRemoved(const RIr::ASString& type, bool capture, size_t remaining) {
    EventDisplayNode* node = GetDisplayNode();
    if (const BroadcastType* b = FindBroadcastType(type)) {
        if (b->bit == EventListenerTables::kEnterFrame && node)
            node->InvalidatePlayList();
        // Only the last removal unregisters the node, and not for resize, whose row keeps the
        // registration.
        if (remaining == 0 && node && b->leavesListOnRemove)
            node->RemoveFromBroadcast(b->code);
        return;
    }
    if (IsCountedMouseType(type)) {
        uint8_t& count = capture ? listeners_->captureMouseCount : listeners_->bubbleMouseCount;
        // A counter that saturated no longer knows the true number.
        if (count != 255 && count != 0)
            --count;
    }
}

// Asks for one phase only: capture true reads the capture table, false the one used at the target
// and while bubbling.
bool EventDispatcher::HasListenersOfType(const RIr::ASString& type, bool capture) const {
    return listeners_ && ListenerListHasRecords(listeners_->Find(capture, type));
}

bool EventDispatcher::HasEventListener(const RIr::ASString& type) const {
    return HasListenersOfType(type, false) || HasListenersOfType(type, true);
}

// Checks this dispatcher and all its display ancestors, in either phase. Whether an event of the
// type would bubble is not considered, since only the type is known.
bool EventDispatcher::WillTrigger(const RIr::ASString& type) const {
    if (HasEventListener(type))
        return true;
    for (EventDisplayNode* q = GetDisplayNode() ? GetDisplayNode()->GetDisplayParent() : nullptr; q;
         q = q->GetDisplayParent()) {
        EventDispatcher* d = FromObject(q->GetScriptObject());
        if (d && d->HasEventListener(type))
            return true;
    }
    return false;
}

// Like WillTrigger, but for one phase, so a capture listener does not count when bubbling ones are
// asked for.
bool EventDispatcher::HasListenersOnPath(const RIr::ASString& type, bool capture) const {
    if (HasListenersOfType(type, capture))
        return true;
    for (EventDisplayNode* q = GetDisplayNode() ? GetDisplayNode()->GetDisplayParent() : nullptr; q;
         q = q->GetDisplayParent()) {
        EventDispatcher* d = FromObject(q->GetScriptObject());
        if (d && d->HasListenersOfType(type, capture))
            return true;
    }
    return false;
}

// ---- Dispatch ---------------------------------------------------------------------------------

bool EventDispatcher::NeedsCopyForDispatch(Event* e) {
    // The flag is set by DispatchThroughPhases, so sending the same event object a second time
    // works on a copy and leaves the first dispatch's target alone.
    if (e->HasFlag(Event::kDispatched))
        return true;
    // An event of a native class that has not been dispatched yet is sent as it is. Only classes
    // defined in script go on to the check of their target property.
    if (!(e->GetTraits()->GetFlags() & Traits::kFlagAbc))
        return false;
    VM& vm = e->GetVM();
    AS3Value target;
    Multiname mn = Multiname::FromValue(vm.GetPublicNamespace(),
                                        AS3Value(vm.GetStringManager().CreateFromCString("target")));
    // Read as a property so that a script class's own target getter is used. If the read fails or
    // raises, the exception is swallowed and the event is sent uncopied.
    if (!e->GetProperty(mn, target) || vm.IsExceptionPending()) {
        vm.ClearException();
        return false;
    }
    // A copy is needed when the script's target is not the object held natively. Null on both
    // sides counts as equal.
    return target.IsObject() && target.AsObject() != static_cast<GCObject*>(e->GetTarget());
}

bool EventDispatcher::DispatchEvent(const AS3Value& value) {
    VM& vm = GetVM();
    // Null and values that are no events raise different TypeErrors and are never dispatched.
    if (value.IsNullOrUndefined()) {
        vm.ThrowError(ErrorClass::kTypeError, 1009);
        return false;
    }
    Event* e = Event::FromValue(value);
    if (!e) {
        vm.ThrowError(ErrorClass::kTypeError, 1034);
        return false;
    }
    // Ends up holding either the event passed in or its copy; everything below works on this one,
    // so flags set by listeners are read from the object they actually saw.
    GCPtr<Event> event;
    if (!NeedsCopyForDispatch(e)) {
        event = e;
    } else if (e->GetTraits()->GetFlags() & Traits::kFlagAbc) {
        // A script subclass copies itself through its own clone.
        PropRef ref;
        Multiname mn = Multiname::FromValue(vm.GetPublicNamespace(),
                                            AS3Value(vm.GetStringManager().CreateFromCString("clone")));
        // Looked up by name on the value, so a clone overridden in script is the one that runs.
        vm.FindPropertyBinding(value, mn, AS3Object::kModeGet, ref);
        AS3Value function;
        if (ref.IsFound() && ref.GetValue(vm, function, false)) {
            AS3Value copy;
            if (!vm.CallFunction(function, value, copy, 0, nullptr))
                return false;
            // Null if clone returned something that is no event; the test below turns that into an
            // error.
            event = Event::FromValue(copy);
        }
        if (vm.IsExceptionPending())
            return false;
    } else {
        // Takes over the reference that Clone returns, without adding another.
        event.Adopt(e->Clone());
    }
    if (!event) {
        vm.ThrowError(ErrorClass::kTypeError, 2007);
        return false;
    }
    event->SetTarget(this);
    DispatchThroughPhases(this, event.Get(), GetDisplayNode());
    // False means a listener prevented the default action. Exceptions raised by listeners were
    // already logged and cleared in InvokeListeners, so they do not show in this answer.
    return !event->HasFlag(Event::kDefaultPrevented);
}

// For an event that already exists natively: it is sent as it is, with no copy and no type check,
// and the node is chosen by the caller.
bool EventDispatcher::DispatchEventObject(EventDispatcher* d, Event* e, EventDisplayNode* node) {
    e->SetTarget(d);
    DispatchThroughPhases(d, e, node);
    return !e->HasFlag(Event::kDefaultPrevented);
}

// Parent first, each held by a reference, so later changes to the display list do not affect the
// collected path.
void EventDispatcher::CollectAncestors(EventDisplayNode* node, Array<GCPtr<>>& out) {
    for (EventDisplayNode* q = node ? node->GetDisplayParent() : nullptr; q; q = q->GetDisplayParent()) {
        if (AS3Object* object = q->GetScriptObject())
            out.PushBack(GCPtr<>(object));
    }
}

void EventDispatcher::DispatchThroughPhases(EventDispatcher* d, Event* e, EventDisplayNode* node) {
    // Set before any listener runs, so a listener that sends the same event again gets a copy.
    e->SetFlag(Event::kDispatched, true);
    // Without a display node there are no ancestors: only the non-capture listeners of d run, and
    // the event's phase is not set here.
    if (!node) {
        InvokeListeners(d, e, false);
        return;
    }
    // References keep the dispatcher and the path alive while listeners change the display list.
    GCPtr<> keepDispatcher(d);
    GCPtr<> keepEvent(e);
    const int32_t listChange = ListChangeIndex(e->GetType());
    const bool bubbles = e->HasFlag(Event::kBubbles);
    const uint8_t ownBits = d->listeners_ ? d->listeners_->listChangeBits : 0;
    // True when no other dispatcher can hear this list-change event, so no path needs building. If
    // d has a capture bit and the global capture counter is 1, that one is d itself; a counter of
    // 2 means somebody else listens. The bubble counter matters only when the event bubbles.
    const bool alone = listChange >= 0 &&
                       listChangeCapture_.load(std::memory_order_relaxed) ==
                           ((ownBits & kListChangeCaptureBits) ? 1u : 0u) &&
                       (!bubbles || listChangeBubble_.load(std::memory_order_relaxed) ==
                                        ((ownBits & ~kListChangeCaptureBits) ? 1u : 0u));
    // The ancestors that may hear a list-change event are found without the levels between them,
    // unless a script sends one that bubbles where the player's does not.
    uint8_t need = 0;
    if (listChange >= 0) {
        // Collects the bits an ancestor would need: capture for this type, and the non-capture bit
        // if the event bubbles.
        need = uint8_t(ListChangeBit(listChange, true) | (bubbles ? ListChangeBit(listChange, false) : 0));
        // A bubbling "addedToStage", for example, needs a bit that GetListChangeAncestor does not
        // look for, so such an ancestor would be passed over. Zero makes AncestorPath take every
        // level instead.
        if (need & ~kListChangeHeardFromBelow)
            need = 0;
    }
    // Fixed before the first listener runs: reparenting by a listener does not change who hears
    // this event.
    AncestorPath path(alone ? nullptr : node, need);
    const size_t n = path.GetSize();

    e->SetEventPhase(Event::kCapturingPhase);
    // The path is stored parent first, so it is read backwards to go from the top down. With two
    // ancestors, path[1] hears the event before path[0].
    for (size_t i = n; i > 0; --i) {
        AS3Object* object = path[i - 1];
        // A raised exception ends the whole dispatch, later phases included, and marks the node of
        // the object where it happened.
        if (!InvokeListeners(object, e, true)) {
            AbortDisplayNodeOf(object);
            return;
        }
        if (e->IsStopped())
            return;
    }
    e->SetEventPhase(Event::kAtTarget);
    // The target's capture listeners are not run; this phase uses the non-capture table only.
    if (!InvokeListeners(d, e, false)) {
        node->SetScriptAborted();
        return;
    }
    if (e->IsStopped() || !e->HasFlag(Event::kBubbles))
        return;
    e->SetEventPhase(Event::kBubblingPhase);
    // The same path forwards, from the parent up to the top.
    for (size_t j = 0; j < n; ++j) {
        AS3Object* object = path[j];
        if (!InvokeListeners(object, e, false)) {
            AbortDisplayNodeOf(object);
            return;
        }
        if (e->IsStopped())
            return;
    }
}

// Runs one object's listeners for one phase. False is returned only when a listener raised; it has
// then been logged and the listeners after it are skipped. Having nothing to run counts as
// success.
bool EventDispatcher::InvokeListeners(AS3Object* target, Event* e, bool capture) {
    EventDispatcher* d = FromObject(target);
    if (!d || !d->listeners_)
        return true;
    EventListenerList* list = d->listeners_->Find(capture, e->GetType());
    if (!list || list->records.IsEmpty())
        return true;
    // The list lives in target: a listener may drop the last other hold of it.
    GCPtr<> keep(target);
    // Set only when there are records to run, so objects without listeners do not change the
    // event.
    e->SetCurrentTarget(target);
    VM& vm = d->GetVM();
    // Listeners added or removed by a listener change the next dispatch, not this one: the
    // array read here stays as it is until the read ends. Nothing is copied or counted per
    // listener; the event goes to every one in one value.
    EventListenerList::Read records(*list);
    AS3Value arg(static_cast<GCObject*>(e));
    for (size_t i = 0; i < records.GetSize(); ++i) {
        // A weak listener can die during the dispatch itself, so this is tested just before each
        // call.
        if (!records[i].IsLive())
            continue;
        if (!CallEventListener(vm, records[i].listener, arg, e)) {
            ReportListenerException(vm);
            return false;
        }
        // Ends this object's list but is no failure. Whether further objects are visited is
        // decided by the caller, which looks at the event's stopped state.
        if (e->HasFlag(Event::kStopImmediatePropagation))
            break;
    }
    return true;
}

// Builds a plain Event that neither bubbles nor can be cancelled and runs the listeners of d
// alone, in the one phase asked for. target may differ from d. The answer is true also when
// nothing was sent or a listener raised.
bool EventDispatcher::DispatchEventOfType(EventDispatcher* d, const RIr::ASString& type, GCObject* target,
                                          bool capture, EventDisplayNode* node) {
    // Checked first, so that no event object is constructed for a dispatcher that never had a
    // listener.
    if (!d->listeners_)
        return true;
    VM& vm = d->GetVM();
    // CallEventListener judges by the pending exception, so an old one would be blamed on the
    // first listener. The event is logged and dropped, and the exception stays for its owner.
    if (vm.IsExceptionPending()) {
        static const uint32_t kType = kLogTypeScriptError;
        Log::LogMessageById(&kType, "Can't dispatch '%s' - exception is not cleared", type.ToCStr());
        return true;
    }
    ClassTraits* ct = GetEventClassTraits(vm);
    Class* klass = ct && ct->GetInstanceTraits() ? ct->GetInstanceTraits()->GetConstructor() : nullptr;
    AS3Value args[3];
    args[0].SetString(type);
    args[1].SetBool(false);
    args[2].SetBool(false);
    AS3Value made;
    // If the class or its instance cannot be had, the event is skipped and the exception cleared,
    // so the caller can carry on.
    if (!klass || !klass->Construct(made, 3, args)) {
        vm.ClearException();
        return true;
    }
    Event* e = Event::FromValue(made);
    if (!e)
        return true;
    e->SetTarget(target);
    e->SetCurrentTarget(target);
    // InvokeListeners makes d the current target when it has listeners to run. node is optional
    // and used only to mark the failure.
    if (!InvokeListeners(d, e, capture) && node)
        node->SetScriptAborted();
    return !e->HasFlag(Event::kDefaultPrevented);
}

// ---- Instance traits --------------------------------------------------------------------------

bool EventDispatcherInstanceTraits::MakeInstance(AS3Value& out) {
    // The block must be large enough for the native object constructed in it.
    if (GetInstanceSize() < sizeof(EventDispatcher))
        SetInstanceSize(sizeof(EventDispatcher));
    void* block = AllocInstance();
    if (!block)
        return false;
    // Constructs in the allocated block and hands its first reference to out, hence no added one.
    out.SetObjectNoAddRef(::new (block) EventDispatcher(this));
    return true;
}

bool EventDispatcherInstanceTraits::MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) {
    return MakeNativeSubclassInstance<EventDispatcher>(layout, out);
}

// Kept apart from MakeInstance, since the script arguments reach the object only here; an object
// that is no dispatcher is ignored.
void EventDispatcherInstanceTraits::RunConstructor(AS3Object* object, uint32_t argc, AS3Value* argv) {
    if (EventDispatcher* d = EventDispatcher::FromObject(object))
        d->AS3Constructor(argc, argv);
}

// ---- Member thunks ------------------------------------------------------------------------------

namespace {

// Null means an error has been raised, and the calling thunk must return at once.
EventDispatcher* SelfDispatcher(VM& vm, const AS3Value& self) {
    EventDispatcher* d = self.IsObject() ? EventDispatcher::FromObject(self.AsObject()) : nullptr;
    if (!d)
        vm.ThrowError(ErrorClass::kTypeError, 1034);
    return d;
}

// A String parameter: null arrives as the null string.
bool EventTypeArgument(VM& vm, uint32_t argc, AS3Value* argv, RIr::ASString& out) {
    // False only when the conversion to a string failed; the thunks then return without touching
    // the registry.
    StringManager& sm = vm.GetStringManager();
    if (argc < 1 || (argv[0].IsObject() && !argv[0].AsObject())) {
        out = sm.GetNullString();
        return true;
    }
    out = sm.GetEmptyString();
    return argv[0].ToString(out);
}

void AddEventListenerThunk(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    EventDispatcher* d = SelfDispatcher(vm, self);
    if (!d)
        return;
    RIr::ASString type = vm.GetStringManager().GetEmptyString();
    if (!EventTypeArgument(vm, argc, argv, type))
        return;
    bool useCapture = argc > 2 && argv[2].ToBoolean();
    int32_t priority = 0;
    // The conversion may run script and fail, in which case nothing is registered.
    if (argc > 3 && !argv[3].ToInt32(priority))
        return;
    bool weak = argc > 4 && argv[4].ToBoolean();
    // The converted arguments, with defaults filled in, are laid out as a full call, so the
    // forwarding target receives all five however many the script passed.
    AS3Value args[5];
    args[0].SetString(type);
    if (argc > 1)
        args[1] = argv[1];
    args[2].SetBool(useCapture);
    args[3].SetInt(priority);
    args[4].SetBool(weak);
    AS3Value ignored;
    // A dispatcher built around a target registers there and leaves its own tables alone.
    if (d->CallTargetMethod(EventDispatcher::kForwardAdd, ignored, 5, args))
        return;
    d->AddEventListener(type, args[1], useCapture, priority, weak);
    (void)result;
}

void RemoveEventListenerThunk(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    EventDispatcher* d = SelfDispatcher(vm, self);
    if (!d)
        return;
    RIr::ASString type = vm.GetStringManager().GetEmptyString();
    if (!EventTypeArgument(vm, argc, argv, type))
        return;
    bool useCapture = argc > 2 && argv[2].ToBoolean();
    // Follows the pattern of adding: all three arguments are passed on, and the own registry is
    // used only if there was no forwarding.
    AS3Value args[3];
    args[0].SetString(type);
    if (argc > 1)
        args[1] = argv[1];
    args[2].SetBool(useCapture);
    AS3Value ignored;
    if (d->CallTargetMethod(EventDispatcher::kForwardRemove, ignored, 3, args))
        return;
    d->RemoveEventListener(type, args[1], useCapture);
}

void DispatchEventThunk(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    EventDispatcher* d = SelfDispatcher(vm, self);
    if (!d)
        return;
    AS3Value event = argc > 0 ? argv[0] : AS3Value();
    AS3Value answer;
    if (d->CallTargetMethod(EventDispatcher::kForwardDispatch, answer, 1, &event)) {
        // The result is set only when nothing was raised, so a failed call does not look like an
        // answer.
        if (!vm.IsExceptionPending())
            result.SetBool(answer.ToBoolean());
        return;
    }
    bool ok = d->DispatchEvent(event);
    if (!vm.IsExceptionPending())
        result.SetBool(ok);
}

// One body for hasEventListener and willTrigger; the parameter selects both the method to forward
// to and the local query.
template <EventDispatcher::ForwardedMethod kWhich>
void TypeQueryThunk(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    EventDispatcher* d = SelfDispatcher(vm, self);
    if (!d)
        return;
    RIr::ASString type = vm.GetStringManager().GetEmptyString();
    if (!EventTypeArgument(vm, argc, argv, type))
        return;
    AS3Value arg(type);
    AS3Value answer;
    if (d->CallTargetMethod(kWhich, answer, 1, &arg)) {
        if (!vm.IsExceptionPending())
            result.SetBool(answer.ToBoolean());
        return;
    }
    result.SetBool(kWhich == EventDispatcher::kForwardHas ? d->HasEventListener(type) : d->WillTrigger(type));
}

// The listener is untyped on the class and a Function on the interface; the flags and the
// priority take their types' empty values when left out.
const NativeArgType* const kEDSigAdd[] = {nullptr,          &kArgTypeString, nullptr,
                                          &kArgTypeBoolean, &kArgTypeInt,    &kArgTypeBoolean};
// The first entry is the return type and the parameters follow, a null standing for no declared
// type. Three parameters therefore take four entries.
const NativeArgType* const kEDSigRemove[] = {nullptr, &kArgTypeString, nullptr, &kArgTypeBoolean};
const NativeArgType* const kEDSigAddTyped[] = {nullptr,          &kArgTypeString, &kArgTypeFunction,
                                               &kArgTypeBoolean, &kArgTypeInt,    &kArgTypeBoolean};
const NativeArgType* const kEDSigRemoveTyped[] = {nullptr, &kArgTypeString, &kArgTypeFunction,
                                                  &kArgTypeBoolean};
const NativeArgType* const kEDSigDispatch[] = {&kArgTypeBoolean, &kArgTypeEvent};
const NativeArgType* const kEDSigQuery[] = {&kArgTypeBoolean, &kArgTypeString};
// These belong to the trailing parameters: capture false, priority 0, weak false. The thunks use
// the same values when fewer arguments arrive.
const NativeArgDefault kEDAddDefaults[] = {kDefaultFalse, kDefaultInt0, kDefaultFalse};
const NativeArgDefault kEDRemoveDefaults[] = {kDefaultFalse};

// The numbers packed for each method must agree with its signature: 2, 5, 3 means two required and
// five possible arguments, the last three with defaults, against a signature of six entries with
// the return type.
const NativeMethodDesc kDispatcherMethods[] = {
    {AddEventListenerThunk, kEDSigAdd, "addEventListener", nullptr,
     PackMethod(NativeMethodDesc::kMethod, 2, 5, 3), kEDAddDefaults},
    {DispatchEventThunk, kEDSigDispatch, "dispatchEvent", nullptr,
     PackMethod(NativeMethodDesc::kMethod, 1, 1), nullptr},
    {TypeQueryThunk<EventDispatcher::kForwardHas>, kEDSigQuery, "hasEventListener", nullptr,
     PackMethod(NativeMethodDesc::kMethod, 1, 1), nullptr},
    {RemoveEventListenerThunk, kEDSigRemove, "removeEventListener", nullptr,
     PackMethod(NativeMethodDesc::kMethod, 2, 3, 1), kEDRemoveDefaults},
    {TypeQueryThunk<EventDispatcher::kForwardWillTrigger>, kEDSigQuery, "willTrigger", nullptr,
     PackMethod(NativeMethodDesc::kMethod, 1, 1), nullptr},
};

// The interface's own entries: calls on implementing objects reach the class's methods.
const char* const kEventDispatcherInterfaceUri = "flash.events:IEventDispatcher";

// Argument counts and defaults repeat those of the class's table, so a call typed by the interface
// accepts the same arguments; change both together.
const NativeMethodDesc kInterfaceMethods[] = {
    {VM::NotImplementedStub, kEDSigAddTyped, "addEventListener", kEventDispatcherInterfaceUri,
     PackMethod(NativeMethodDesc::kMethod, 2, 5, 3), kEDAddDefaults},
    {VM::NotImplementedStub, kEDSigDispatch, "dispatchEvent", kEventDispatcherInterfaceUri,
     PackMethod(NativeMethodDesc::kMethod, 1, 1), nullptr},
    {VM::NotImplementedStub, kEDSigQuery, "hasEventListener", kEventDispatcherInterfaceUri,
     PackMethod(NativeMethodDesc::kMethod, 1, 1), nullptr},
    {VM::NotImplementedStub, kEDSigRemoveTyped, "removeEventListener", kEventDispatcherInterfaceUri,
     PackMethod(NativeMethodDesc::kMethod, 2, 3, 1), kEDRemoveDefaults},
    {VM::NotImplementedStub, kEDSigQuery, "willTrigger", kEventDispatcherInterfaceUri,
     PackMethod(NativeMethodDesc::kMethod, 1, 1), nullptr},
};

} // namespace

// The count is computed from the table, so a new row needs no change here.
const NativeMethodDesc* GetEventDispatcherInstanceMethods(uint16_t& count) {
    count = uint16_t(sizeof kDispatcherMethods / sizeof kDispatcherMethods[0]);
    return kDispatcherMethods;
}

const NativeMethodDesc* GetEventDispatcherInterfaceMethods(uint16_t& count) {
    count = uint16_t(sizeof kInterfaceMethods / sizeof kInterfaceMethods[0]);
    return kInterfaceMethods;
}

} // namespace AS3
} // namespace Rediduduv
