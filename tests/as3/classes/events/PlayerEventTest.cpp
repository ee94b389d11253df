// The player's event entry point over a chain of stand-in display nodes (every code of its table
// with the phases it reaches, related objects, unknown codes, raising listeners) and the creators
// with records of each kind.
#include <gtest/gtest.h>

#include "as3/classes/events/DeviceEvent.h"
#include "as3/classes/events/ErrorEvent.h"
#include "as3/classes/events/EventCreators.h"
#include "as3/classes/events/MouseEvent.h"
#include "as3/classes/events/ProgressEvent.h"
#include "as3/classes/events/StatusEvent.h"
#include "as3/classes/rir/ExtensionEvents.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "support/script/EventFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using Rediduduv::Test::EventFixture;
using Rediduduv::Test::FakeEventDisplayNode;

namespace {

// A node that also answers the movie root's per-mouse record.
class PlayerEvents : public EventFixture {
public:
    // A is the outermost node and T the innermost, so a full walk runs A, B, T and then back
    // through B and A.
    PlayerEvents() { MakeChain({"A", "B", "T"}); }

    // With a record given, its own eventCode decides and the code argument is ignored, which is
    // why such callers pass 0. The default record lives outside the if so that the pointer to it
    // stays valid during the dispatch.
    bool Send(uint32_t code, const PlayerEventRecord* record = nullptr) {
        PlayerEventRecord r;
        if (!record) {
            r.eventCode = code;
            record = &r;
        }
        return EventDispatcher::DispatchPlayerEvent(D("T"), *record, NodeOf("T"));
    }
    // Capture, target and bubble listeners of type on the chain, each named object.phase.
    void ListenEverywhere(const char* type, std::function<void(Event*)> atTarget = nullptr) {
        // T gets a single listener without capture, and it is the only one that runs the given
        // callback. A and B just leave their names in calls, which is enough to prove the order.
        for (const char* n : {"A", "B"}) {
            Add(D(n), type, std::string(n) + ".cap", true);
            Add(D(n), type, std::string(n) + ".bub", false);
        }
        D("T")->AddEventListener(Str(type), Listener("T", std::move(atTarget)), false, 0, false);
    }
    // Reads the shared call list, which grows across dispatches, so a test with several dispatches
    // clears calls before each one it wants to check.
    std::vector<std::string> Order() const {
        std::vector<std::string> out;
        for (const Call& c : calls)
            out.push_back(c.listener);
        return out;
    }
};

using Names = std::vector<std::string>;

// The two flags are independent: rollOver and rollOut run the capture phase on the ancestors and
// yet do not bubble.
struct Row {
    uint32_t code;
    const char* type;
    const char* className; // what the listener receives
    bool phases;           // three phases; else target only
    bool bubbles;
};

} // namespace

TEST_F(PlayerEvents, EveryCodeOfTheTableReachesItsPhasesAsItsClass) {
    const Row rows[] = {
        {2, "enterFrame", "flash.events::Event", false, false},
        {8, "mouseMove", "flash.events::MouseEvent", true, true},
        {16, "mouseDown", "flash.events::MouseEvent", true, true},
        {32, "mouseUp", "flash.events::MouseEvent", true, true},
        {64, "keyDown", "flash.events::KeyboardEvent", true, true},
        {128, "keyUp", "flash.events::KeyboardEvent", true, true},
        {0x2000, "rollOver", "flash.events::MouseEvent", true, false},
        {0x4000, "rollOut", "flash.events::MouseEvent", true, false},
        {0x100000a, "mouseOver", "flash.events::MouseEvent", true, true},
        {0x100000b, "mouseOut", "flash.events::MouseEvent", true, true},
        {0x100000c, "click", "flash.events::MouseEvent", true, true},
        {0x100000d, "doubleClick", "flash.events::MouseEvent", true, true},
        {0x100000e, "mouseWheel", "flash.events::MouseEvent", true, true},
        {0x1000011, "activate", "flash.events::Event", false, false},
        {0x1000012, "deactivate", "flash.events::Event", false, false},
        {0x1000013, "render", "flash.events::Event", false, false},
        {0x1000014, "resize", "flash.events::Event", false, false},
    };
    for (const Row& row : rows) {
        std::string seenClass;
        // The start values are ones the checks below reject, so a listener that never ran fails
        // the row and cannot pass by accident.
        bool cancelable = true;
        AS3Object* target = nullptr;
        ListenEverywhere(row.type, [&](Event* e) {
            seenClass = e->GetTraitsQualifiedName(false).ToCStr();
            cancelable = e->HasFlag(Event::kCancelable);
            target = e->GetTarget();
            e->PreventDefault(); // not cancelable: no effect
        });
        // Drops the calls of the previous row; each row adds listeners to the same chain.
        calls.clear();
        // The answer stays true although the listener called PreventDefault, because none of these
        // events is cancelable.
        EXPECT_TRUE(Send(row.code)) << row.type;
        // Built from the two flags: enterFrame gives just T, rollOver gives A.cap, B.cap, T, and
        // click adds B.bub and A.bub after that.
        Names expected;
        if (row.phases)
            expected = {"A.cap", "B.cap"};
        expected.push_back("T");
        if (row.bubbles)
            expected.insert(expected.end(), {"B.bub", "A.bub"});
        EXPECT_EQ(Order(), expected) << row.type;
        EXPECT_EQ(seenClass, row.className) << row.type;
        EXPECT_FALSE(cancelable) << row.type;
        EXPECT_EQ(target, D("T")) << row.type;
    }
}

TEST_F(PlayerEvents, AnUnknownCodeBuildsNothingAndAnswersTrue) {
    // Besides small unused numbers the list takes the neighbours of known codes, such as 0x100000f
    // right after mouseWheel and 0x1000015 right after resize, so a range check that is one too
    // wide would show. True means the event was not cancelled, not that something was sent.
    for (uint32_t code : {0u, 1u, 4u, 0x100000fu, 0x1000015u, 0x1000016u, 0xffffffffu}) {
        calls.clear();
        EXPECT_TRUE(Send(code)) << code;
        EXPECT_TRUE(calls.empty());
    }
}

TEST_F(PlayerEvents, MouseOverTakesTheRelatedObjectOfItsMouseAndMouseOutDropsTheTarget) {
    // Answers for mouse 2 alone, so a dispatcher that ignores the record's controller index would
    // return an object where null is expected.
    struct RelatedNode : FakeEventDisplayNode {
        AS3Object* GetMouseRelatedObject(uint32_t mouse) const override {
            return mouse == 2 ? related : nullptr;
        }
        AS3Object* related = nullptr;
    };
    // The target's node answers the per-mouse record; the chain stays A, B.
    RelatedNode node;
    // The local node is linked by hand to B as its parent and to T as its script object, so the
    // event still has T as target while this node answers for the mouse.
    node.parent = NodeOf("B");
    node.script = D("T");
    // The address 1 is a marker that is compared and never followed. Null will not do as the start
    // value, because null is a valid result in some rows.
    AS3Object* seen = reinterpret_cast<AS3Object*>(1);
    Add(D("T"), "mouseOver", "over");
    Add(D("T"), "mouseOut", "out");
    Listener("over", [&](Event* e) {
        seen = static_cast<AS3Object*>(static_cast<MouseEvent*>(e)->relatedObject.Get());
    });
    Listener("out", [&](Event* e) {
        seen = static_cast<AS3Object*>(static_cast<MouseEvent*>(e)->relatedObject.Get());
    });

    struct Case {
        uint32_t code;
        uint8_t mouse;
        const char* related;
        const char* expected;
    };
    const Case cases[] = {
        {0x100000a, 2, "B", "B"},     {0x100000b, 2, "B", "B"}, {0x100000a, 2, "T", "T"},
        {0x100000b, 2, "T", nullptr}, // the target itself is no related object of mouseOut
        {0x100000a, 1, "B", nullptr}, // another mouse's record holds nothing
        {0x100000a, 7, "B", nullptr}, // past the six records
    };
    for (const Case& c : cases) {
        node.related = D(c.related);
        PlayerEventRecord r;
        r.eventCode = c.code;
        r.controllerIdx = c.mouse;
        // Set back for each row, so a listener that was not called leaves the marker, which
        // matches neither an object nor null.
        seen = reinterpret_cast<AS3Object*>(1);
        EXPECT_TRUE(EventDispatcher::DispatchPlayerEvent(D("T"), r, &node));
        EXPECT_EQ(seen, c.expected ? static_cast<AS3Object*>(D(c.expected)) : nullptr)
            << c.code << " mouse " << int(c.mouse) << " related " << c.related;
    }
}

TEST_F(PlayerEvents, TheMouseStateOfTheNodeGivesTheButtons) {
    struct StateNode : FakeEventDisplayNode {
        // For another mouse the answer is false and out is not written, so the caller has to rely
        // on the return value before using the state.
        bool GetPlayerMouseState(uint32_t mouse, PlayerMouseState* out) const override {
            if (mouse != 3)
                return false;
            *out = state;
            return true;
        }
        PlayerMouseState state;
    };
    StateNode node;
    node.script = D("T");
    // Current and previous buttons differ, which makes visible which of the two each event type
    // reads.
    node.state.buttons = 1;
    node.state.prevButtons = 0;
    MouseEvent* seen = nullptr;
    AS3Value hold;
    Add(D("T"), "mouseDown", "down");
    Add(D("T"), "rollOver", "over");
    // The event is also stored in hold, which keeps it alive after the dispatch returns; seen
    // alone would be a bare pointer.
    auto keep = [&](Event* e) {
        seen = static_cast<MouseEvent*>(e);
        hold.SetObject(e);
    };
    Listener("down", keep);
    Listener("over", keep);
    PlayerEventRecord r;
    r.eventCode = 16;
    // Selects the one mouse the node has a state for. With another index the buttons could not
    // come from the state set above.
    r.controllerIdx = 3;
    r.modifiers = PlayerEventRecord::kShift;
    EXPECT_TRUE(EventDispatcher::DispatchPlayerEvent(D("T"), r, &node));
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->buttons, 1u);
    EXPECT_TRUE(seen->shiftKey);
    r.eventCode = 0x2000; // rollOver reads the previous buttons
    // Cleared so that the second dispatch has to deliver a new event and the first one is not
    // checked again.
    seen = nullptr;
    EXPECT_TRUE(EventDispatcher::DispatchPlayerEvent(D("T"), r, &node));
    ASSERT_NE(seen, nullptr);
    // The previous buttons are 0 while the current ones are still 1, so reading the wrong field
    // would fail here.
    EXPECT_EQ(seen->buttons, 0u);
}

TEST_F(PlayerEvents, AListenerThatRaisesAbortsTheNode) {
    // Target only: the node passed in is marked.
    Add(D("T"), "enterFrame", "boom");
    // The listener leaves an exception pending on the VM. The dispatcher has to turn it into the
    // node's aborted mark and clear it, as the checks below require.
    Listener("boom", [&](Event*) { vm->ThrowError(ErrorClass::kTypeError, 1009); });
    // The dispatch still answers true: a raising listener is not the same as a cancelled event.
    EXPECT_TRUE(Send(2));
    EXPECT_TRUE(NodeOf("T")->aborted);
    EXPECT_FALSE(vm->IsExceptionPending());

    // Target only without a node: nothing to mark, still no pending exception.
    NodeOf("T")->aborted = false;
    PlayerEventRecord r;
    r.eventCode = 2;
    EXPECT_TRUE(EventDispatcher::DispatchPlayerEvent(D("T"), r, nullptr));
    // T's own node stays unmarked. The mark goes to the node passed as an argument, and here there
    // was none, so the dispatcher must not look one up from the target.
    EXPECT_FALSE(NodeOf("T")->aborted);
    EXPECT_FALSE(vm->IsExceptionPending());

    // Three phases: the node of the raising object is marked, the walk stops.
    Add(D("B"), "mouseUp", "capture.boom", true);
    // This listener would run after the capture phase. Its absence from the order shows that the
    // walk ended at B.
    Add(D("T"), "mouseUp", "never");
    Listener("capture.boom", [&](Event*) { vm->ThrowError(ErrorClass::kTypeError, 1009); });
    calls.clear();
    EXPECT_TRUE(Send(32));
    EXPECT_EQ(Order(), (Names{"capture.boom"}));
    // The error was raised on B while T's node was the one passed in, so the mark follows the
    // object whose listener raised.
    EXPECT_TRUE(NodeOf("B")->aborted);
}

TEST_F(PlayerEvents, WithoutANodeThreePhaseRowsReachOnlyTheTarget) {
    ListenEverywhere("click");
    PlayerEventRecord r;
    r.eventCode = 0x100000c;
    EXPECT_TRUE(EventDispatcher::DispatchPlayerEvent(D("T"), r, nullptr));
    // A and B do have listeners, and T has a node of its own in the chain. The ancestors are found
    // through the node argument alone, so passing null cuts the event down to the target.
    EXPECT_EQ(Order(), (Names{"T"}));
}

TEST_F(PlayerEvents, SensorAndStatusRowsCopyTheirRecordsAndRunThreePhases) {
    Event* seen = nullptr;
    AS3Value hold;
    // Keeps the last event both as a pointer for the checks and in hold, so it outlives the
    // dispatch that created it.
    auto keep = [&](Event* e) {
        seen = e;
        hold.SetObject(e);
    };
    ListenEverywhere("update", keep);

    // The longer record is passed as a PlayerEventRecord, and the eventCode stored in it picks the
    // row, so the code must fit the record type that is sent.
    AccelerometerRecord acc;
    acc.eventCode = 0x1000024;
    acc.sensorId = 4;
    acc.timestamp = 12.0;
    acc.accelerationX = 0.5;
    acc.accelerationY = -1.0;
    acc.accelerationZ = 9.81;
    EXPECT_TRUE(Send(0, &acc));
    EXPECT_EQ(Order(), (Names{"A.cap", "B.cap", "T", "B.bub", "A.bub"}));
    // Accelerometer and geolocation events share the type "update", so one set of listeners serves
    // both and the cast has to tell the classes apart.
    auto* a = dynamic_cast<AccelerometerEvent*>(seen);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->timestamp, 12.0);
    EXPECT_EQ(a->accelerationX, 0.5);
    EXPECT_EQ(a->accelerationY, -1.0);
    EXPECT_EQ(a->accelerationZ, 9.81);
    EXPECT_TRUE(a->HasFlag(Event::kBubbles));
    EXPECT_FALSE(a->HasFlag(Event::kCancelable));

    GeolocationRecord geo;
    geo.eventCode = 0x1000025;
    // Eight different values, so two fields exchanged on the way from record to event cannot go
    // unnoticed.
    const double values[8] = {51.5, -0.1, 30.0, 5.0, 6.0, 1.5, 270.0, 99.0};
    // The order here must match the order of got below, because the two arrays are compared by
    // index.
    double* fields[8] = {&geo.latitude,         &geo.longitude, &geo.altitude, &geo.horizontalAccuracy,
                         &geo.verticalAccuracy, &geo.speed,     &geo.heading,  &geo.timestamp};
    for (int i = 0; i < 8; ++i)
        *fields[i] = values[i];
    calls.clear();
    EXPECT_TRUE(Send(0, &geo));
    EXPECT_EQ(Order(), (Names{"A.cap", "B.cap", "T", "B.bub", "A.bub"}));
    // Had the listener not run again, seen would still hold the accelerometer event and this cast
    // would give null.
    auto* g = dynamic_cast<GeolocationEvent*>(seen);
    ASSERT_NE(g, nullptr);
    const double got[8] = {g->latitude,         g->longitude, g->altitude, g->horizontalAccuracy,
                           g->verticalAccuracy, g->speed,     g->heading,  g->timestamp};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(got[i], values[i]) << i;

    ListenEverywhere("status", keep);
    StatusRecord status;
    status.eventCode = 0x1000026;
    status.code = String("Extension.Ready");
    status.level = String("status");
    calls.clear();
    EXPECT_TRUE(Send(0, &status));
    EXPECT_EQ(Order(), (Names{"A.cap", "B.cap", "T", "B.bub", "A.bub"}));
    auto* s = dynamic_cast<StatusEvent*>(seen);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->code.ToCStr(), "Extension.Ready");
    EXPECT_STREQ(s->level.ToCStr(), "status");
    EXPECT_STREQ(s->GetType().ToCStr(), "status");
    EXPECT_EQ(s->GetTarget(), D("T"));

    // A pad's stick: the extension package's event with the record's code, controller (a byte,
    // sign-extended) and values; bubbling, not cancelable.
    ListenEverywhere("gamePadAnalogChange", keep);
    GamePadAnalogRecord pad;
    pad.eventCode = 0x1000023;
    pad.keyCode = 0xFF1C;
    // 255 read as a signed byte is -1, and widening that to 32 bits without sign gives the
    // 0xFFFFFFFF expected below.
    pad.controllerIdx = 255;
    // 0.5 and -1 are exact in float, so the comparison with doubles further down needs no
    // tolerance.
    pad.x = 0.5f;
    pad.y = -1.0f;
    calls.clear();
    EXPECT_TRUE(Send(0, &pad));
    EXPECT_EQ(Order(), (Names{"A.cap", "B.cap", "T", "B.bub", "A.bub"}));
    auto* p = dynamic_cast<GamePadAnalogEvent*>(seen);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->GetType().ToCStr(), "gamePadAnalogChange");
    EXPECT_EQ(p->code, 0xFF1Cu);
    EXPECT_EQ(p->controllerIdx, 0xFFFFFFFFu);
    EXPECT_EQ(p->xvalue, 0.5);
    EXPECT_EQ(p->yvalue, -1.0);
    EXPECT_TRUE(p->HasFlag(Event::kBubbles));
    EXPECT_FALSE(p->HasFlag(Event::kCancelable));
    EXPECT_EQ(p->GetTarget(), D("T"));
    EXPECT_FALSE(vm->IsExceptionPending());
}

TEST_F(PlayerEvents, CreatorsMakeTheirClassesWithTheirArguments) {
    GCPtr<AS3Object> out;
    ASSERT_TRUE(CreateIOErrorEventObject(out, *vm, "x"));
    // The raw pointer is good only while out holds the event. Since the next creator replaces the
    // content of out, all checks on io come before that call.
    auto* io = dynamic_cast<IOErrorEvent*>(out.Get());
    ASSERT_NE(io, nullptr);
    EXPECT_STREQ(io->GetType().ToCStr(), "ioError");
    EXPECT_FALSE(io->HasFlag(Event::kBubbles));
    EXPECT_FALSE(io->HasFlag(Event::kCancelable));
    EXPECT_STREQ(io->errorText.ToCStr(), "x");
    EXPECT_STREQ(io->text.ToCStr(), "x");
    EXPECT_EQ(io->errorID, 0);
    // A null message is accepted and becomes an empty text. The cast gives the null pointer the C
    // string type.
    ASSERT_TRUE(D("T")->CreateIOErrorEvent(out, static_cast<const char*>(nullptr)));
    EXPECT_STREQ(dynamic_cast<IOErrorEvent*>(out.Get())->errorText.ToCStr(), "");

    ASSERT_TRUE(D("T")->CreateNetStatusEvent(out, Str("NetStream.Play.Start"), Str("status")));
    auto* net = dynamic_cast<NetStatusEvent*>(out.Get());
    ASSERT_NE(net, nullptr);
    EXPECT_STREQ(net->GetType().ToCStr(), "netStatus");
    EXPECT_STREQ(net->code.ToCStr(), "NetStream.Play.Start");
    EXPECT_STREQ(net->level.ToCStr(), "status");

    ASSERT_TRUE(D("T")->CreateProgressEvent(out, Str("socketData")));
    auto* progress = dynamic_cast<ProgressEvent*>(out.Get());
    ASSERT_NE(progress, nullptr);
    EXPECT_STREQ(progress->GetType().ToCStr(), "socketData");
    // Only the type was given, so the byte count starts at 0.
    EXPECT_EQ(progress->bytesLoaded, 0u);

    ASSERT_TRUE(D("T")->CreateEvent(out, Str("complete"), true, true));
    Event* plain = dynamic_cast<Event*>(out.Get());
    ASSERT_NE(plain, nullptr);
    // Comparing the traits proves the object is exactly an Event, which the cast alone would not,
    // as it also accepts subclasses.
    EXPECT_EQ(plain->GetTraits(), Cls("Event")->GetInstanceTraits());
    EXPECT_TRUE(plain->HasFlag(Event::kBubbles));
    EXPECT_TRUE(plain->HasFlag(Event::kCancelable));

    // The cursor event: "mouseCursorChange", not bubbling, cancelable, with its two fields.
    ASSERT_TRUE(CreateMouseCursorEventObject(out, *vm, Str("hand"), 2));
    auto* cursor = dynamic_cast<MouseCursorEvent*>(out.Get());
    ASSERT_NE(cursor, nullptr);
    EXPECT_STREQ(cursor->GetType().ToCStr(), "mouseCursorChange");
    EXPECT_FALSE(cursor->HasFlag(Event::kBubbles));
    EXPECT_TRUE(cursor->HasFlag(Event::kCancelable));
    EXPECT_STREQ(cursor->cursor.ToCStr(), "hand");
    EXPECT_EQ(cursor->mouseIdx, 2u);
    EXPECT_FALSE(vm->IsExceptionPending());
}

TEST_F(PlayerEvents, TargetOnlyRaiseBuildsNothingWithoutAListener) {
    int built = 0;
    // A factory that counts its calls, which lets the test see whether the event was built at all.
    // It answers false when the creator fails, before touching the object.
    auto make = [&](GCPtr<AS3Object>& out) {
        ++built;
        if (!CreateProgressEventObject(out, *vm, Str("progress")))
            return false;
        auto* e = static_cast<ProgressEvent*>(out.Get());
        // 5000000000 does not fit in 32 bits and would come back as 705032704 if either field or a
        // copy were narrower.
        e->bytesLoaded = e->bytesTotal = 5000000000ull;
        return true;
    };
    // With no listener on the target the factory is not called, which saves building the event,
    // and the raise still counts as successful.
    EXPECT_TRUE(RaiseToTargetOnly(D("T"), Str("progress"), make));
    EXPECT_EQ(built, 0);

    ProgressEvent* seen = nullptr;
    AS3Value hold;
    // Listeners are placed on the ancestors as well, so the order check below can show that they
    // were passed over.
    ListenEverywhere("progress", [&](Event* e) {
        // The last part of the test sends a plain Event under the same type name. The cast then
        // gives null, and seen and hold keep the earlier event.
        if (auto* p = dynamic_cast<ProgressEvent*>(e)) {
            seen = p;
            hold.SetObject(e);
        }
    });
    EXPECT_TRUE(RaiseToTargetOnly(D("T"), Str("progress"), make));
    EXPECT_EQ(built, 1);
    EXPECT_EQ(Order(), (Names{"T"})); // no capture, no bubbling
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->GetTarget(), D("T"));
    EXPECT_EQ(seen->bytesTotal, 5000000000ull);
    // A target-only raise sets the target but leaves the dispatched flag clear.
    EXPECT_FALSE(seen->HasFlag(Event::kDispatched));

    // Full dispatch through the dispatcher's own node.
    calls.clear();
    GCPtr<AS3Object> out;
    ASSERT_TRUE(CreateEventObject(out, *vm, Str("progress"), true, false));
    // Unlike DispatchPlayerEvent, this call takes no node. It starts from T's own, and the order
    // shows that all three phases run.
    EXPECT_TRUE(D("T")->DispatchThroughDisplay(static_cast<Event*>(out.Get())));
    EXPECT_EQ(Order(), (Names{"A.cap", "B.cap", "T", "B.bub", "A.bub"}));
}

namespace {

// A stand-in for an extension event class found by name: an Event subclass whose constructor
// raises when asked to, with the two public fields of the cursor event as dynamic properties.
bool gThrowInConstructor = false;

class ThrowingEventTraits : public EventInstanceTraits {
public:
    ThrowingEventTraits(VM& vm, const NativeClassDesc& desc) : EventInstanceTraits(vm, desc) {}
    // The base constructor runs first, so the object is already a complete Event when the error is
    // raised. ThrowError leaves the exception pending on the VM and this function returns
    // normally; the caller must ask for it.
    void RunConstructor(AS3Object* object, uint32_t argc, AS3Value* argv) override {
        EventInstanceTraits::RunConstructor(object, argc, argv);
        if (gThrowInConstructor)
            GetVM().ThrowError(ErrorClass::kArgumentError, 1063);
    }
};

// Called through the class description below when the class is loaded. The instance traits are
// attached before Class::Create, so the class object is made from complete traits.
ClassTraits* MakeCursorClass(VM& vm, const NativeClassDesc& desc) {
    auto* ct = new ClassTraits(vm, desc);
    ct->SetInstanceTraits(new ThrowingEventTraits(vm, desc));
    Class::Create(ct);
    return ct;
}

// Not const, because the parent is filled in by the test at run time, before the class is loaded.
// The instance size is that of a plain Event, as no native fields are added, and the dynamic flag
// allows cursor and mouseIdx to be stored by name.
NativeTypeDesc gCursorType = {NativeTypeDesc::kFlagPresent | NativeTypeDesc::kFlagDynamic,
                              uint16_t(sizeof(Event)),
                              0,
                              0,
                              0,
                              0,
                              0,
                              "MouseCursorEvent",
                              "rediduduv.rir",
                              nullptr,
                              kToplevelNoInterfaces};
// Holds the address of gCursorType and not a copy, so the parent assigned later is seen through
// this description.
const NativeClassDesc kCursorClass = {&gCursorType, MakeCursorClass, nullptr, nullptr, nullptr, nullptr};

} // namespace

TEST_F(PlayerEvents, ACreatorWhoseConstructorRaisesAnswersNullWithNothingPending) {
    // Must come before Load, since the description is read there and this class needs Event as its
    // base.
    gCursorType.parent = FindEventClassDesc("Event")->type;
    ASSERT_NE(Load(kCursorClass), nullptr);

    GCPtr<AS3Object> out;
    ASSERT_TRUE(CreateMouseCursorEventObject(out, *vm, Str("hand"), 3));
    // The creator now yields the class loaded above and not the native MouseCursorEvent of the
    // earlier test, so the object is examined as an Event.
    auto* e = dynamic_cast<Event*>(out.Get());
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->GetType().ToCStr(), "mouseCursorChange");
    EXPECT_FALSE(e->HasFlag(Event::kBubbles));
    EXPECT_TRUE(e->HasFlag(Event::kCancelable));
    // Wraps the event so its fields can be read by property name; they exist only as dynamic
    // properties here. The value also keeps the event alive once out is replaced further down.
    AS3Value holder(static_cast<GCObject*>(e));
    EXPECT_EQ(Get(holder, "mouseIdx").AsUInt(), 3u);
    EXPECT_EQ(Text(Get(holder, "cursor")), "hand");

    // A cancelling listener makes the full dispatch answer false to the movie root.
    Add(D("T"), "mouseCursorChange", "cancel");
    Listener("cancel", [](Event* ev) { ev->PreventDefault(); });
    EXPECT_FALSE(D("T")->DispatchThroughDisplay(e));

    // The switch is a global, so it goes back to false right after the call. The check in between
    // is an EXPECT, which does not leave the function, so the reset is reached even when it fails.
    gThrowInConstructor = true;
    EXPECT_FALSE(CreateMouseCursorEventObject(out, *vm, Str("hand"), 3));
    gThrowInConstructor = false;
    // out still held the event from the first call, so null here means the creator cleared it on
    // failure and left no stale object behind.
    EXPECT_EQ(out.Get(), nullptr);
    EXPECT_FALSE(vm->IsExceptionPending());
}
