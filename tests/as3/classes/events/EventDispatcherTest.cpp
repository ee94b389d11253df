// The listener registry and the dispatch: phase order over a chain of display dispatchers with
// priorities, stop flags in each phase, listeners changed during a dispatch, listener exceptions,
// weak listeners and the collector, duplicate registrations, the player's questions, forwarding.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kernel/heap/HeapImpl.h"
#include "kernel/log/Log.h"
#include "support/RecordingLog.h"
#include "support/script/EventFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using Rediduduv::Test::EventFixture;
using Rediduduv::Test::RecordingLog;

namespace {

class Dispatch : public EventFixture {
public:
    Dispatch() { MakeChain({"A", "B", "C", "D", "T"}); }

    // dispatchEvent as script calls it; the Boolean it answered.
    bool Send(const std::string& from, const AS3Value& event) {
        AS3Value self(static_cast<GCObject*>(D(from)));
        AS3Value r;
        EXPECT_TRUE(Invoke(self, "dispatchEvent", {event}, r));
        return r.AsBool();
    }
    std::vector<std::string> Order() const {
        std::vector<std::string> out;
        for (const Call& c : calls)
            out.push_back(c.listener);
        return out;
    }
};

using Names = std::vector<std::string>;

} // namespace

TEST_F(Dispatch, CaptureTargetAndBubbleRunInOrderWithPriorities) {
    for (const char* n : {"A", "B", "C", "D"}) {
        Add(D(n), "ping", std::string(n) + ".cap", true);
        Add(D(n), "ping", std::string(n) + ".bub", false);
    }
    // Equal priorities keep registration order; higher ones go first.
    Add(D("T"), "ping", "T.0", false, 0);
    Add(D("T"), "ping", "T.5a", false, 5);
    Add(D("T"), "ping", "T.5b", false, 5);
    Add(D("T"), "ping", "T.-1", false, -1);
    Add(D("T"), "ping", "T.cap", true); // capture on the target itself never runs

    AS3Value event = NewEvent("ping", true);
    EXPECT_TRUE(Send("T", event));
    EXPECT_EQ(Order(), (Names{"A.cap", "B.cap", "C.cap", "D.cap", "T.5a", "T.5b", "T.0", "T.-1", "D.bub",
                              "C.bub", "B.bub", "A.bub"}));
    const std::vector<std::pair<std::string, uint32_t>> seen = {{"A", 1}, {"B", 1}, {"C", 1}, {"D", 1},
                                                                {"T", 2}, {"T", 2}, {"T", 2}, {"T", 2},
                                                                {"D", 3}, {"C", 3}, {"B", 3}, {"A", 3}};
    ASSERT_EQ(calls.size(), seen.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(calls[i].currentTarget, seen[i].first) << i;
        EXPECT_EQ(calls[i].phase, seen[i].second) << i;
    }
    // The event keeps what the dispatch left in it.
    Event* e = Ev(event);
    EXPECT_EQ(e->GetTarget(), D("T"));
    EXPECT_EQ(e->GetCurrentTarget(), D("A"));
    EXPECT_EQ(e->GetEventPhase(), 3u);
    EXPECT_TRUE(e->HasFlag(Event::kDispatched));

    // Without bubbles the walk ends at the target.
    calls.clear();
    EXPECT_TRUE(Send("T", NewEvent("ping", false)));
    EXPECT_EQ(Order(), (Names{"A.cap", "B.cap", "C.cap", "D.cap", "T.5a", "T.5b", "T.0", "T.-1"}));
}

TEST_F(Dispatch, StopFlagsEndTheWalkInEachPhase) {
    struct Case {
        const char* where; // object whose first listener stops
        bool capture;
        bool immediate;
        Names expected;
    };
    const Case cases[] = {
        {"C", true, false, {"A.1", "C.1", "C.2"}},
        {"C", true, true, {"A.1", "C.1"}},
        {"T", false, false, {"A.1", "C.1", "C.2", "T.1", "T.2"}},
        {"T", false, true, {"A.1", "C.1", "C.2", "T.1"}},
        {"C", false, false, {"A.1", "C.1", "C.2", "T.1", "T.2", "C.b1", "C.b2"}},
        {"C", false, true, {"A.1", "C.1", "C.2", "T.1", "T.2", "C.b1"}},
    };
    int round = 0;
    for (const Case& c : cases) {
        // Each case has its own type and its own listener functions on the one chain.
        const std::string type = "ping" + std::to_string(++round);
        const std::string tag = "#" + std::to_string(round);
        std::function<void(Event*)> stop = [&c](Event* e) {
            e->SetFlag(c.immediate ? Event::kStopImmediatePropagation : Event::kStopPropagation, true);
        };
        auto add = [&](const char* object, const char* name, bool capture, bool stops) {
            D(object)->AddEventListener(Str(type.c_str()), Listener(name + tag, stops ? stop : nullptr),
                                        capture, 0, false);
        };
        const std::string where = c.where;
        add("A", "A.1", true, false);
        add("A", "A.b", false, false);
        add("C", "C.1", true, where == "C" && c.capture);
        add("C", "C.2", true, false);
        add("T", "T.1", false, where == "T");
        add("T", "T.2", false, false);
        add("C", "C.b1", false, where == "C" && !c.capture);
        add("C", "C.b2", false, false);
        calls.clear();
        EXPECT_TRUE(Send("T", NewEvent(type.c_str(), true)));
        Names order;
        for (const std::string& name : Order())
            order.push_back(name.substr(0, name.find('#')));
        EXPECT_EQ(order, c.expected) << c.where << (c.capture ? " capture" : " bubble")
                                     << (c.immediate ? " immediate" : "");
    }
}

TEST_F(Dispatch, ListenersChangedDuringADispatchAffectOnlyTheNextOne) {
    EventDispatcher* t = D("T");
    // The first adds a listener and removes a later one; both changes wait for the next dispatch.
    t->AddEventListener(Str("ping"),
                        Listener("first",
                                 [this, t](Event*) {
                                     t->AddEventListener(Str("ping"), Listener("added"), false, 9, false);
                                     t->RemoveEventListener(Str("ping"), Listener("doomed"), false);
                                 }),
                        false, 1, false);
    Add(t, "ping", "doomed");
    EXPECT_TRUE(Send("T", NewEvent("ping")));
    EXPECT_EQ(Order(), (Names{"first", "doomed"}));
    calls.clear();
    EXPECT_TRUE(Send("T", NewEvent("ping")));
    // "first" ran again and added nothing new (a duplicate), "doomed" is gone.
    EXPECT_EQ(Order(), (Names{"added", "first"}));

    // A lone listener that removes itself still finishes; the object then has none.
    EventDispatcher* c = D("C");
    c->AddEventListener(
        Str("solo"),
        Listener("solo", [this, c](Event*) { c->RemoveEventListener(Str("solo"), Listener("solo"), false); }),
        false, 0, false);
    calls.clear();
    EXPECT_TRUE(Send("C", NewEvent("solo")));
    EXPECT_EQ(Order(), (Names{"solo"}));
    EXPECT_FALSE(c->HasEventListener(Str("solo")));
}

// Twelve listeners (more than any inline buffer): while each runs, the next one's function is held
// only as it was before the dispatch and no block was taken, so the dispatch copied no list and
// counted no listener; a change during a dispatch copies once and the copy's hold ends with it.
TEST_F(Dispatch, ListenersRunFromTheRegistryWithoutCopiesOrCounts) {
    EventDispatcher* t = D("T");
    constexpr int kCount = 12;
    std::vector<std::string> names;
    for (int i = 0; i < kCount; ++i)
        names.push_back("L" + std::to_string(i));
    auto tagOf = [&](int i) { return Listener(names[size_t(i % kCount)]).GetClosureObject(); };
    for (int i = 0; i < kCount; ++i)
        Add(t, "ping", names[size_t(i)]);
    std::vector<uint32_t> outside;
    for (int i = 0; i < kCount; ++i)
        outside.push_back(tagOf(i)->GetRefCount());
    auto blocks = [] { return int64_t(static_cast<HeapImpl*>(GetGlobalHeap())->AllocCount()); };
    std::vector<uint32_t> nextInside(kCount);
    std::vector<int64_t> blocksInside(kCount);
    for (int i = 0; i < kCount; ++i)
        Listener(names[size_t(i)], [&, i](Event*) {
            nextInside[size_t(i)] = tagOf(i + 1)->GetRefCount();
            blocksInside[size_t(i)] = blocks();
        });
    AS3Value event = NewEvent("ping");
    calls.reserve(4 * kCount); // the record of calls takes no block during the dispatch
    const int64_t blocksBefore = blocks();
    EXPECT_TRUE(t->DispatchEvent(event));
    ASSERT_EQ(calls.size(), size_t(kCount));
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(nextInside[size_t(i)], outside[size_t((i + 1) % kCount)]) << i;
        EXPECT_EQ(blocksInside[size_t(i)], blocksBefore) << i;
    }

    // L3 removes L5 and adds "late": L5 still runs in this dispatch, "late" in the next one only.
    Listener("L3", [&, t](Event*) {
        t->RemoveEventListener(Str("ping"), Listener("L5"), false);
        t->AddEventListener(Str("ping"), Listener("late"), false, 0, false);
    });
    calls.clear();
    EXPECT_TRUE(Send("T", NewEvent("ping")));
    EXPECT_EQ(calls.size(), size_t(kCount));
    EXPECT_EQ(calls[5].listener, "L5");
    // The array the dispatch read is gone with it: L5 lost its registration's hold and no more.
    EXPECT_EQ(tagOf(5)->GetRefCount(), outside[5] - 1);
    calls.clear();
    Listener("L3", [](Event*) {});
    EXPECT_TRUE(Send("T", NewEvent("ping")));
    Names order = Order();
    EXPECT_EQ(order.size(), size_t(kCount));
    EXPECT_EQ(std::count(order.begin(), order.end(), "L5"), 0);
    EXPECT_EQ(order.back(), "late");
}

TEST_F(Dispatch, AListenerThatThrowsIsLoggedAndEndsTheWalk) {
    std::vector<std::pair<uint32_t, std::string>> output;
    vm->SetOutputSink(
        [](void* context, uint32_t kind, const char* text, size_t length) {
            static_cast<std::vector<std::pair<uint32_t, std::string>>*>(context)->emplace_back(
                kind, std::string(text, length));
        },
        &output);
    D("T")->AddEventListener(
        Str("ping"), Listener("thrower", [this](Event*) { vm->ThrowError(ErrorClass::kError, 2025); }), false,
        5, false);
    Add(D("T"), "ping", "after");
    Add(D("C"), "ping", "C.bub");
    AS3Value event = NewEvent("ping", true, true);
    Ev(event)->PreventDefault();
    // The default was prevented before the exception: dispatchEvent still answers normally.
    EXPECT_FALSE(Send("T", event));
    EXPECT_FALSE(vm->IsExceptionPending());
    EXPECT_EQ(Order(), (Names{"thrower"}));
    EXPECT_TRUE(NodeOf("T")->aborted);
    EXPECT_FALSE(NodeOf("C")->aborted);
    ASSERT_EQ(output.size(), 1u);
    EXPECT_EQ(output[0].first, VM::kOutputUncaughtError);
    EXPECT_EQ(output[0].second,
              "Error: Error #2025: The supplied DisplayObject must be a child of the caller.");

    // Thrown from a capture listener of an ancestor: that ancestor's node is the one stopped.
    calls.clear();
    D("B")->AddEventListener(
        Str("pong"), Listener("capThrower", [this](Event*) { vm->ThrowError(ErrorClass::kError, 2025); }),
        true, 0, false);
    Add(D("T"), "pong", "never");
    EXPECT_TRUE(Send("T", NewEvent("pong")));
    EXPECT_EQ(Order(), (Names{"capThrower"}));
    EXPECT_TRUE(NodeOf("B")->aborted);
    EXPECT_EQ(output.size(), 2u);
    vm->SetOutputSink(nullptr, nullptr);
}

TEST_F(Dispatch, DuplicateRegistrationsKeepTheFirstAndPhasesAreSeparate) {
    EventDispatcher* t = D("T");
    Add(t, "ping", "x", false, 1);
    Add(t, "ping", "y", false, 3);
    Add(t, "ping", "x", false, 10); // ignored: x keeps priority 1
    Add(D("C"), "ping", "x", true);
    Add(D("C"), "ping", "x", false);
    EXPECT_EQ(t->GetListenerTables()->Find(false, Str("ping"))->records.GetSize(), 2u);
    EXPECT_TRUE(Send("T", NewEvent("ping", true)));
    EXPECT_EQ(Order(), (Names{"x", "y", "x", "x"}));

    t->RemoveEventListener(Str("ping"), Listener("never-added"), false);
    t->RemoveEventListener(Str("ping"), Listener("x"), true); // wrong phase: nothing
    EXPECT_EQ(t->GetListenerTables()->Find(false, Str("ping"))->records.GetSize(), 2u);
}

TEST_F(Dispatch, RegistryAnswersThePlayersQuestions) {
    Add(D("C"), "capOnly", "l", true);
    EXPECT_TRUE(D("C")->HasEventListener(Str("capOnly")));
    EXPECT_FALSE(D("C")->HasListenersOfType(Str("capOnly"), false));
    Add(D("B"), "up", "l");
    EXPECT_TRUE(D("T")->WillTrigger(Str("up")));
    EXPECT_FALSE(D("T")->HasEventListener(Str("up")));
    EXPECT_TRUE(D("T")->HasListenersOnPath(Str("up"), false));
    EXPECT_FALSE(D("T")->HasListenersOnPath(Str("up"), true));
    EXPECT_FALSE(D("A")->WillTrigger(Str("up")));
    AS3Value plain;
    EventDispatcher* p = NewDispatcher(plain);
    EXPECT_FALSE(p->WillTrigger(Str("up")));

    // Frame broadcasts: entered with the first listener, left with the last; resize stays.
    Add(D("T"), "enterFrame", "f1");
    Add(D("T"), "enterFrame", "f2");
    Add(D("T"), "resize", "r");
    EXPECT_EQ(NodeOf("T")->broadcast,
              (std::set<uint32_t>{EventDispatcher::kCodeEnterFrame, EventDispatcher::kCodeResize}));
    EXPECT_TRUE(D("T")->HasBroadcastListener(EventListenerTables::kEnterFrame));
    D("T")->RemoveEventListener(Str("enterFrame"), Listener("f1"), false);
    EXPECT_TRUE(NodeOf("T")->broadcast.count(EventDispatcher::kCodeEnterFrame));
    D("T")->RemoveEventListener(Str("enterFrame"), Listener("f2"), false);
    D("T")->RemoveEventListener(Str("resize"), Listener("r"), false);
    EXPECT_EQ(NodeOf("T")->broadcast, (std::set<uint32_t>{EventDispatcher::kCodeResize}));
    EXPECT_TRUE(D("T")->HasBroadcastListener(EventListenerTables::kEnterFrame)); // flags never clear
    EXPECT_EQ(NodeOf("T")->playListInvalidations, 4);

    // Mouse counters: exact up and down, stuck once saturated.
    const char* mouse[] = {"mouseDown", "mouseUp",  "click",    "doubleClick",
                           "mouseOver", "mouseOut", "rollOver", "rollOut"};
    for (const char* type : mouse)
        Add(D("D"), type, "m", true);
    Add(D("D"), "mouseMove", "m");
    EXPECT_EQ(D("D")->GetListenerTables()->captureMouseCount, 8u);
    EXPECT_EQ(D("D")->GetListenerTables()->bubbleMouseCount, 0u);
    for (const char* type : mouse)
        D("D")->RemoveEventListener(Str(type), Listener("m"), true);
    EXPECT_FALSE(D("D")->HasMouseListeners());
    for (int i = 0; i < 300; ++i)
        Add(D("A"), "click", "m" + std::to_string(i));
    for (int i = 0; i < 300; ++i)
        D("A")->RemoveEventListener(Str("click"), Listener("m" + std::to_string(i)), false);
    EXPECT_EQ(D("A")->GetListenerTables()->bubbleMouseCount, 255u);
}

TEST_F(Dispatch, WeakListenersAreSkippedOnceDeadAndRemovedByTheCollector) {
    EventDispatcher* t = D("T");
    Add(t, "ping", "strong");
    Add(t, "ping", "weak", false, 1, true);
    EXPECT_TRUE(Send("T", NewEvent("ping")));
    EXPECT_EQ(Order(), (Names{"weak", "strong"}));

    Forget("weak"); // the registration holds it weakly only: it dies now
    calls.clear();
    EXPECT_TRUE(t->HasEventListener(Str("ping")));
    EXPECT_TRUE(Send("T", NewEvent("ping")));
    EXPECT_EQ(Order(), (Names{"strong"}));
    EXPECT_EQ(t->GetListenerTables()->Find(false, Str("ping"))->records.GetSize(), 2u);

    // The collector's visit of the dispatcher drops the dead record.
    t->AddRef();
    t->Release();
    collector->Collect(2, false, nullptr);
    EXPECT_EQ(t->GetListenerTables()->Find(false, Str("ping"))->records.GetSize(), 1u);

    // A dead weak listener alone keeps the type listed until the collector has been.
    EventDispatcher* c = D("C");
    Add(c, "lonely", "w", false, 0, true);
    Forget("w");
    EXPECT_TRUE(c->HasEventListener(Str("lonely")));
    c->AddRef();
    c->Release();
    collector->Collect(2, false, nullptr);
    EXPECT_FALSE(c->HasEventListener(Str("lonely")));

    // A live weak listener is found for removal like a strong one.
    Add(c, "lonely", "alive", false, 0, true);
    c->RemoveEventListener(Str("lonely"), Listener("alive"), false);
    EXPECT_FALSE(c->HasEventListener(Str("lonely")));
}

TEST_F(Dispatch, DispatchEventCopiesADispatchedEventAndRefusesNull) {
    Add(D("T"), "ping", "l");
    AS3Value event = NewEvent("ping");
    EXPECT_TRUE(Send("T", event));
    EXPECT_TRUE(Send("C", event)); // dispatched already: a copy goes
    EXPECT_EQ(Ev(event)->GetTarget(), D("T"));
    EXPECT_EQ(Order(), (Names{"l"}));

    AS3Value self(static_cast<GCObject*>(D("T")));
    AS3Value null, r;
    null.SetNull();
    EXPECT_FALSE(Invoke(self, "dispatchEvent", {null}, r));
    EXPECT_EQ(TakeError(), 1009);

    // A dispatcher that is no display object runs its bubble listeners only, phase untouched.
    AS3Value plainValue;
    EventDispatcher* plain = NewDispatcher(plainValue);
    SetName(plainValue, "plain");
    Add(plain, "ping", "cap", true);
    Add(plain, "ping", "bub");
    calls.clear();
    AS3Value bubbling = NewEvent("ping", true);
    EXPECT_TRUE(Invoke(plainValue, "dispatchEvent", {bubbling}, r));
    EXPECT_EQ(Order(), (Names{"bub"}));
    EXPECT_EQ(calls[0].phase, 2u);
    EXPECT_EQ(calls[0].currentTarget, "plain");
}

TEST_F(Dispatch, FrameBroadcastNeedsAClearedException) {
    Add(D("T"), "enterFrame", "f");
    RecordingLog log;
    SetGlobalLog(&log);
    vm->ThrowError(ErrorClass::kError, 1);
    EXPECT_TRUE(EventDispatcher::DispatchEventOfType(D("T"), Str("enterFrame"), D("T"), false, NodeOf("T")));
    EXPECT_TRUE(calls.empty());
    vm->ClearException();
    EXPECT_TRUE(EventDispatcher::DispatchEventOfType(D("T"), Str("enterFrame"), D("T"), false, NodeOf("T")));
    SetGlobalLog(nullptr);
    EXPECT_EQ(Order(), (Names{"f"}));
    ASSERT_EQ(log.GetMessageCount(), 1u);
    EXPECT_EQ(log.GetMessages()[0].text, "Can't dispatch 'enterFrame' - exception is not cleared");
}

TEST_F(Dispatch, AForwardingDispatcherUsesItsTarget) {
    AS3Value targetValue;
    EventDispatcher* target = NewDispatcher(targetValue);
    SetName(targetValue, "target");
    AS3Value front;
    EventDispatcher* forwarder = NewDispatcher(front, 1, &targetValue);
    ASSERT_EQ(forwarder->GetForwardTarget(), target);
    AS3Value r;
    ASSERT_TRUE(Invoke(front, "addEventListener", {AS3Value(Str("ping")), Listener("l")}, r));
    EXPECT_TRUE(target->HasEventListener(Str("ping")));
    EXPECT_EQ(forwarder->GetListenerTables(), nullptr);
    ASSERT_TRUE(Invoke(front, "hasEventListener", {AS3Value(Str("ping"))}, r));
    EXPECT_TRUE(r.AsBool());
    ASSERT_TRUE(Invoke(front, "dispatchEvent", {NewEvent("ping")}, r));
    EXPECT_EQ(Order(), (Names{"l"}));
    EXPECT_EQ(calls[0].currentTarget, "target");
    ASSERT_TRUE(Invoke(front, "removeEventListener", {AS3Value(Str("ping")), Listener("l")}, r));
    EXPECT_FALSE(target->HasEventListener(Str("ping")));
    EXPECT_EQ(forwarder->GetForwardTarget(), target);

    // Class objects and plain objects are not targets.
    AS3Value klass(static_cast<GCObject*>(ClassObject("EventDispatcher")));
    AS3Value object;
    ASSERT_TRUE(vm->GetBuiltinInstanceTraits(VM::kClassObject)->MakeInstance(object));
    for (AS3Value* arg : {&klass, &object}) {
        AS3Value d;
        EXPECT_EQ(NewDispatcher(d, 1, arg)->GetForwardTarget(), nullptr);
    }
}

TEST_F(Dispatch, APathLongerThanTheInlineBufferKeepsItsOrder) {
    std::vector<std::string> deeper;
    for (int i = 0; i < 40; ++i)
        deeper.push_back("N" + std::to_string(i));
    MakeChain(deeper); // hangs below T: 45 levels
    Add(D("A"), "ping", "A.cap", true);
    Add(D("N0"), "ping", "N0.cap", true);
    Add(D("N38"), "ping", "N38.bub");
    Add(D("N39"), "ping", "target");
    Add(D("B"), "ping", "B.bub");
    EXPECT_TRUE(Send("N39", NewEvent("ping", true)));
    EXPECT_EQ(Order(), (Names{"A.cap", "N0.cap", "target", "N38.bub", "B.bub"}));
}

namespace {

// Traits whose code comes from a given byte-code file.
class FileTraits : public InstanceTraits {
public:
    FileTraits(VM& vm, const char* name, GCObject* file)
        : InstanceTraits(vm, vm.GetStringManager().CreateFromCString(name), vm.GetPublicNamespace(),
                         vm.GetObjectInstanceTraits(), false, false),
          file_(file) {}
    GCObject* GetAbcFile() const override { return file_; }

private:
    GCObject* file_; // held by the test
};

bool IsFile(GCObject* file, void* context) {
    return file == context;
}

} // namespace

TEST_F(Dispatch, UnloadingAMovieRemovesTheListenersOfItsCode) {
    AS3Value unloaded, kept;
    ASSERT_TRUE(vm->GetObjectInstanceTraits()->MakeInstance(unloaded));
    ASSERT_TRUE(vm->GetObjectInstanceTraits()->MakeInstance(kept));
    GCPtr<FileTraits> gone, stays;
    gone.Adopt(new FileTraits(*vm, "Gone", unloaded.AsObject()));
    stays.Adopt(new FileTraits(*vm, "Stays", kept.AsObject()));
    AS3Value a, b, c;
    ASSERT_TRUE(gone->MakeInstance(a));
    ASSERT_TRUE(stays->MakeInstance(b));
    ASSERT_TRUE(gone->MakeInstance(c));
    AS3Value method;
    method.SetThunkClosure(AS3::FindEventClassDesc("Event")->instanceMethods, c.AsObject());
    EventDispatcher* t = D("T");
    t->AddEventListener(Str("enterFrame"), a, false, 0, false);
    t->AddEventListener(Str("enterFrame"), b, false, 0, false);
    t->AddEventListener(Str("click"), method, true, 0, false);
    Add(t, "enterFrame", "native"); // a native thunk belongs to no movie
    t->PruneListenersOfMovie(IsFile, unloaded.AsObject());
    auto* list = t->GetListenerTables()->Find(false, Str("enterFrame"));
    ASSERT_EQ(list->records.GetSize(), 2u);
    EXPECT_TRUE(StrictEquals(list->records[0].listener, b));
    EXPECT_FALSE(t->HasEventListener(Str("click")));
    // No removal hook: the broadcast entry and the mouse counter stay as they were.
    EXPECT_TRUE(NodeOf("T")->broadcast.count(EventDispatcher::kCodeEnterFrame));
    EXPECT_EQ(t->GetListenerTables()->captureMouseCount, 1u);
}
