/*
 * Keeps script work waiting in linked lists and runs it later against the display object it was
 * queued for. A caller gets an entry that is already linked but still empty, and fills it before
 * its list is drained. Finished entries go to a free list that later insertions draw on first. A
 * running entry may queue more work or drain a list itself, so the draining loop checks modCount_
 * before it trusts its remembered successor.
 */
#include "as3/classes/display/glue/ActionQueue.h"

#include "as3/vm/machine/VM.h"
#include "kernel/log/Log.h"

namespace Rediduduv {
namespace AS3 {

void ActionEntry::SetScriptObject(GCObject* object, bool counted) {
    // The new object gains its reference before the old one loses its own, so setting the same
    // counted object again cannot drop its last reference in between.
    if (object && counted)
        object->AddRef();
    if (scriptObject && scriptObjectCounted)
        scriptObject->Release();
    scriptObject = object;
    scriptObjectCounted = counted;
}

void ActionEntry::Clear() {
    kind = kEmpty;
    target.Clear();
    SetScriptObject(nullptr, false);
    event = RIr::DisplayEvent();
    function.SetUndefined();
    callback = nullptr;
    held.Clear();
}

void ActionEntry::CopyFrom(const ActionEntry& other) {
    kind = other.kind;
    target = other.target;
    SetScriptObject(other.scriptObject, other.scriptObjectCounted);
    event = other.event;
    function = other.function;
    callback = other.callback;
    held = other.held;
}

ActionQueue::ActionQueue(VM* vm, ActionQueueHost* host, void* movieRoot)
    : vm_(vm), host_(host), movieRoot_(movieRoot) {}

ActionQueue::~ActionQueue() {
    // Has to come first: it parks queued entries on the free list, which the loop below then
    // deletes.
    Clear();
    while (free_) {
        ActionEntry* next = free_->next;
        delete free_;
        free_ = next;
    }
    freeCount_ = 0;
}

ActionEntry* ActionQueue::TakeEntry() {
    if (ActionEntry* entry = free_) {
        free_ = entry->next;
        entry->next = nullptr;
        --freeCount_;
        return entry;
    }
    return new (std::nothrow) ActionEntry;
}

void ActionQueue::ReleaseEntry(ActionEntry* entry) {
    entry->Clear();
    if (freeCount_ < kMaxFreeEntries) {
        entry->next = free_;
        free_ = entry;
        ++freeCount_;
    } else {
        delete entry;
    }
}

void ActionQueue::LinkIntoList(uint32_t list, ActionEntry* entry) {
    List& l = lists_[list];
    // Without a cursor the entry goes to the head, otherwise right behind the cursor, which then
    // moves onto it. A then B into an empty list gives A, B with the cursor on B.
    if (l.cursor) {
        entry->next = l.cursor->next;
        l.cursor->next = entry;
    } else {
        entry->next = l.head;
        l.head = entry;
    }
    l.cursor = entry;
    if (!entry->next)
        l.last = entry;
    ++modCount_;
}

ActionEntry* ActionQueue::InsertActionIntoList(uint32_t list) {
    if (list >= kListCount)
        return nullptr;
    ActionEntry* entry = TakeEntry();
    if (!entry) {
        Log::LogError(GetDefaultLog(), "Action queue: out of memory; an action of list %u is lost", list);
        return nullptr;
    }
    LinkIntoList(list, entry);
    return entry;
}

void ActionQueue::ExecuteAction(ActionEntry* entry) {
    // A target dropped by ClearPendingReferences, or one whose unload went out while the entry
    // waited, turns the entry into a no-op.
    RIr::DisplayObjectBase* target = entry->target.Get();
    if (!target || target->HasFlag(RIr::DisplayObjectBase::kFlagUnloadDelivered))
        return;
    switch (entry->kind) {
    case ActionEntry::kEvent:
        if (host_)
            host_->DispatchEvent(target, entry->event);
        break;
    case ActionEntry::kFunctionCall: {
        if (!vm_ || !host_)
            break;
        AS3Value self;
        host_->GetScriptObject(target, self);
        AS3Value result;
        vm_->CallFunction(entry->function, self, result, 0, nullptr);
        if (vm_->IsExceptionPending())
            host_->ReportScriptError(target);
        break;
    }
    case ActionEntry::kNativeCallback:
        if (entry->callback)
            entry->callback(entry, movieRoot_, target);
        break;
    default:
        break;
    }
}

void ActionQueue::ExecuteActionLevel(uint32_t level) {
    if (level >= kListCount)
        return;
    struct Running {
        uint32_t& depth;
        explicit Running(uint32_t& d) : depth(d) { ++depth; }
        ~Running() { --depth; }
    } running(executing_);
    List& l = lists_[level];
    uint32_t seen = modCount_;
    ActionEntry* next = l.head;
    ActionEntry* previous = nullptr;
    for (;;) {
        // A changed count means that an entry was linked or that a nested run took entries off, so
        // the remembered successor may be stale and the head is read again.
        if (modCount_ != seen) {
            seen = modCount_;
            next = l.head;
        }
        ActionEntry* entry = next;
        if (!entry)
            break;
        // Entries are always taken from the head: anything the last one queued in front of
        // the old successor runs first.
        if (l.cursor == entry)
            l.cursor = entry->next;
        l.head = entry->next;
        next = entry->next;
        entry->next = nullptr;
        if (!l.head) {
            l.cursor = nullptr;
            l.last = nullptr;
        }
        // The entry that ran is released one round late, which keeps it off the free list while
        // its own callback still uses it. The count moves so that an outer run of the same list
        // reads its head again.
        if (previous) {
            ReleaseEntry(previous);
            ++modCount_;
            seen = modCount_;
        }
        previous = entry;
        ExecuteAction(entry);
    }
    if (previous) {
        ReleaseEntry(previous);
        ++modCount_;
    }
}

void ActionQueue::ExecuteActionQueue() {
    // A single pass: work that level 3 queues into level 2 waits until level 2 is run again.
    for (uint32_t level = 0; level < kLevelCount; ++level)
        ExecuteActionLevel(level);
}

void ActionQueue::MoveDeferredActions(uint32_t from, uint32_t to) {
    if (from >= kListCount || to >= kListCount || from == to)
        return;
    List& source = lists_[from];
    while (ActionEntry* entry = source.head) {
        source.head = entry->next;
        entry->next = nullptr;
        // The copy takes its own references before the original is cleared, so what the entry
        // holds survives the move.
        if (ActionEntry* copy = TakeEntry()) {
            LinkIntoList(to, copy);
            copy->CopyFrom(*entry);
        } else {
            Log::LogError(GetDefaultLog(), "Action queue: out of memory; a deferred action is lost");
        }
        ReleaseEntry(entry);
    }
    source.cursor = nullptr;
    source.last = nullptr;
}

void ActionQueue::ClearPendingReferences(uint32_t list, RIr::DisplayObjectBase* object) {
    if (list >= kListCount || !object)
        return;
    // The entries stay linked, so a draining loop further up the call stack keeps valid pointers.
    for (ActionEntry* entry = lists_[list].head; entry; entry = entry->next) {
        if (entry->target.Get() == object)
            entry->target.Clear();
    }
}

void ActionQueue::Clear() {
    for (List& l : lists_) {
        while (ActionEntry* entry = l.head) {
            l.head = entry->next;
            entry->next = nullptr;
            ReleaseEntry(entry);
        }
        l.cursor = nullptr;
        l.last = nullptr;
    }
}

} // namespace AS3
} // namespace Rediduduv
