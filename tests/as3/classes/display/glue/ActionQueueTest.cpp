// The action queue: level order, insertion while a list runs, the deferred list, skipped
// targets, the entry pool, and function-call entries that raise.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "as3/classes/display/glue/ActionQueue.h"
#include "as3/vm/object/NativeDesc.h"
#include "rir/display/DisplayObjContainer.h"
#include "support/fakes/FakeInteractiveMovie.h"
#include "support/script/VMFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using Rediduduv::Test::FakeInteractiveMovie;

namespace {

// Entries queued by a test run through plain native callbacks or through the host, and both add a
// line to one shared list in the recorder: "cb <number>" for a callback, "event <id>" for a
// dispatched event. The callbacks have no object of their own, so they find the recorder through a
// global that the fixture sets in its constructor and resets in its destructor. A test queues
// entries, runs one level or the whole queue, and compares the list with the order it expects.
struct Recorder;
Recorder* gRecorder = nullptr;

struct Recorder : ActionQueueHost {
    std::vector<std::string> ran;
    AS3Value self;
    int errors = 0;
    VM* vm = nullptr;

    void DispatchEvent(RIr::DisplayObjectBase*, const RIr::DisplayEvent& event) override {
        ran.push_back("event " + std::to_string(event.id));
    }
    void GetScriptObject(RIr::DisplayObjectBase*, AS3Value& out) override { out = self; }
    // Clears the exception as well as counting it, so the entries after a raising one start with
    // nothing pending.
    void ReportScriptError(RIr::DisplayObjectBase*) override {
        ++errors;
        vm->ClearException();
    }
};

// Native callbacks name themselves by the event id field they were given.
void Note(ActionEntry* entry, void*, RIr::DisplayObjectBase*) {
    gRecorder->ran.push_back("cb " + std::to_string(entry->event.keyCode));
}

class ActionQueueTest : public Rediduduv::Test::VMFixture {
public:
    ActionQueueTest() : queue(vm, &recorder, nullptr) {
        gRecorder = &recorder;
        recorder.vm = vm;
        target = AdoptRef(new RIr::DisplayObjContainer(nullptr, &movie, nullptr, 1));
    }
    ~ActionQueueTest() override {
        // Entries hold references to their targets, so they are dropped here, before the members
        // are destroyed.
        queue.Clear();
        gRecorder = nullptr;
    }

    // Queues an entry that reports its number: the id travels in event.keyCode, where Note reads
    // it back. The entry is returned so that a test can give it another target before it runs.
    ActionEntry* Callback(uint32_t list, uint32_t id, ActionEntry::Callback cb = Note) {
        ActionEntry* entry = queue.InsertActionIntoList(list);
        entry->target = target;
        entry->SetCallback(cb);
        entry->event.keyCode = id;
        return entry;
    }

    FakeInteractiveMovie movie;
    Recorder recorder;
    ActionQueue queue;
    Ptr<RIr::DisplayObjContainer> target;
};

// QueueFollower is a plain function too; the test that uses it points these at its queue and
// target first.
ActionQueue* gQueue = nullptr;
Ptr<RIr::DisplayObjContainer>* gTarget = nullptr;

void QueueFollower(ActionEntry* entry, void*, RIr::DisplayObjectBase*) {
    gRecorder->ran.push_back("cb " + std::to_string(entry->event.keyCode));
    ActionEntry* follower = gQueue->InsertAction(2);
    follower->target = *gTarget;
    follower->SetCallback(Note);
    follower->event.keyCode = 99;
}

// Counts the calls that arrive in CountQueuedCall; ThrowFromAction leaves it alone.
int gActionThrows = 0;
void CountQueuedCall(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    ++gActionThrows;
    EXPECT_TRUE(self.IsObject() || self.IsUndefined());
    result.SetUndefined();
}
void ThrowFromAction(VM& vm, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {
    vm.ThrowError(ErrorClass::kError, 1502);
}

const NativeMethodDesc kCountDesc = {
    CountQueuedCall, nullptr, "count", nullptr, PackMethod(NativeMethodDesc::kMethod), nullptr};
const NativeMethodDesc kActionThrowDesc = {
    ThrowFromAction, nullptr, "throw", nullptr, PackMethod(NativeMethodDesc::kMethod), nullptr};

} // namespace

// The level number decides before the time of queueing: 30 goes in first but runs after 20, which
// is queued fifth at level 2.
TEST_F(ActionQueueTest, LevelsRunInOrderAndEachInInsertionOrder) {
    Callback(3, 30);
    Callback(0, 1);
    Callback(0, 2);
    Callback(0, 3);
    Callback(2, 20);
    Callback(5, 50);
    queue.ExecuteActionQueue();
    EXPECT_EQ(recorder.ran, (std::vector<std::string>{"cb 1", "cb 2", "cb 3", "cb 20", "cb 30", "cb 50"}));
    for (uint32_t i = 0; i < ActionQueue::kListCount; ++i)
        EXPECT_TRUE(queue.IsListEmpty(i));
}

TEST_F(ActionQueueTest, AnEntryQueuedIntoTheRunningLevelRunsInTheSamePassAfterTheWaitingOnes) {
    gQueue = &queue;
    gTarget = &target;
    Callback(2, 1, QueueFollower);
    Callback(2, 2);
    Callback(2, 3);
    queue.ExecuteActionLevel(2);
    // The follower goes in after the insertion cursor (the last entry queued, 3).
    EXPECT_EQ(recorder.ran, (std::vector<std::string>{"cb 1", "cb 2", "cb 3", "cb 99"}));
    EXPECT_TRUE(queue.IsListEmpty(2));
}

TEST_F(ActionQueueTest, DeferredEntriesWaitForTheMoveAndFollowTheLevelThreeEntries) {
    Callback(6, 60);
    Callback(6, 61);
    // List 6 is not run by the queue's normal pass, so both entries are still waiting afterwards.
    queue.ExecuteActionQueue();
    EXPECT_TRUE(recorder.ran.empty());
    Callback(3, 30);
    // List 3 already holds 30; the moved entries go behind it and keep their own order.
    queue.MoveDeferredActions(6, 3);
    EXPECT_TRUE(queue.IsListEmpty(6));
    queue.ExecuteActionLevel(3);
    EXPECT_EQ(recorder.ran, (std::vector<std::string>{"cb 30", "cb 60", "cb 61"}));
}

TEST_F(ActionQueueTest, RemovedOrClearedTargetsAreSkipped) {
    Ptr<RIr::DisplayObjContainer> other = AdoptRef(new RIr::DisplayObjContainer(nullptr, &movie, nullptr, 2));
    Callback(3, 1);
    ActionEntry* cleared = Callback(3, 2);
    cleared->target = other;
    ActionEntry* removed = Callback(2, 3);
    Ptr<RIr::DisplayObjContainer> gone = AdoptRef(new RIr::DisplayObjContainer(nullptr, &movie, nullptr, 3));
    removed->target = gone;
    // Set after the entry was queued, so the target's state has to be looked at when the entry's
    // turn comes.
    gone->SetFlags(RIr::DisplayObjectBase::kFlagUnloadDelivered);
    queue.ClearPendingReferences(3, other);
    // One reference is the local pointer itself: the queued entry has let go before the queue even
    // runs.
    EXPECT_EQ(other->GetRefCount(), 1);
    queue.ExecuteActionQueue();
    EXPECT_EQ(recorder.ran, (std::vector<std::string>{"cb 1"}));
    // A skipped entry gives up its target as a run one does.
    EXPECT_EQ(gone->GetRefCount(), 1);
}

TEST_F(ActionQueueTest, ThePoolKeepsFiftyClearedEntries) {
    for (uint32_t i = 0; i < 60; ++i)
        Callback(4, i);
    queue.ExecuteActionLevel(4);
    EXPECT_EQ(recorder.ran.size(), 60u);
    // Of the 60 entries that ran, 50 stay for reuse and 10 are not kept.
    EXPECT_EQ(queue.GetFreeCount(), 50u);
    // Taken from the pool again: no entry is left holding the target.
    EXPECT_EQ(target->GetRefCount(), 1);
    Callback(4, 0);
    EXPECT_EQ(queue.GetFreeCount(), 49u);
}

// The raising call is queued first on purpose: the counting call and the event behind it at the
// same level must still run.
TEST_F(ActionQueueTest, FunctionCallsRunWithTheScriptObjectAndARaisingOneIsReportedOnce) {
    gActionThrows = 0;
    AS3Value count, thrower;
    count.SetThunk(&kCountDesc);
    thrower.SetThunk(&kActionThrowDesc);
    ActionEntry* a = queue.InsertAction(3);
    a->target = target;
    a->SetFunction(thrower);
    ActionEntry* b = queue.InsertAction(3);
    b->target = target;
    b->SetFunction(count);
    ActionEntry* e = queue.InsertAction(3);
    e->target = target;
    RIr::DisplayEvent event;
    event.id = RIr::DisplayEvent::kEnterFrame;
    e->SetEvent(event);
    queue.ExecuteActionLevel(3);
    EXPECT_EQ(recorder.errors, 1);
    EXPECT_EQ(gActionThrows, 1);
    EXPECT_EQ(recorder.ran, (std::vector<std::string>{"event 2"}));
    EXPECT_FALSE(vm->IsExceptionPending());
}
