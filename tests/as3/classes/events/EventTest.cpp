// The Event class and the declared classes of flash.events: construction from script arguments,
// the flag members, clone, toString and formatToString, and the class table with its constants.
#include <gtest/gtest.h>

#include "kernel/log/Log.h"
#include "support/script/EventFixture.h"
#include "support/RecordingLog.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using Rediduduv::Test::EventFixture;

namespace {

// These tests build events through the script class objects, then check them from both sides:
// property reads and method calls as a script makes them, and flags, targets and traits on the
// native object that Ev returns. Failed calls return false and leave an error number, which
// TakeError fetches before the next check. The class table test walks the native declarations and
// compares them with the loaded classes. The last test swaps in a recording log and must put the
// global one back before that log goes out of scope.
class EventClass : public EventFixture {};

} // namespace

// The type is the one required argument: with none, Construct returns false and error 1063 is
// left. The others are optional and are coerced to the parameter's type, not rejected.
TEST_F(EventClass, ConstructorConvertsItsArguments) {
    AS3Value out;
    EXPECT_FALSE(ClassObject("Event")->Construct(out, 0, nullptr));
    EXPECT_EQ(TakeError(), 1063);

    struct Case {
        std::vector<AS3Value> args;
        const char* type;
        bool bubbles, cancelable;
    };
    AS3Value null;
    null.SetNull();
    // Each row lists the arguments, then the expected type, bubbles and cancelable. In the fourth
    // row the number 5.0 becomes the text "5", 1.0 becomes true and the empty string becomes
    // false. Null and undefined turn into the words "null" and "undefined". The last row passes a
    // fourth argument, which is accepted without an error.
    const Case cases[] = {
        {{AS3Value(Str("change"))}, "change", false, false},
        {{null}, "null", false, false},
        {{AS3Value()}, "undefined", false, false},
        {{AS3Value(5.0), AS3Value(1.0), AS3Value(Str(""))}, "5", true, false},
        {{AS3Value(Str("x")), AS3Value(false), AS3Value(true), AS3Value(true)}, "x", false, true},
    };
    for (const Case& c : cases) {
        // The case table is const, so this copy gives Construct a pointer to non-const values.
        std::vector<AS3Value> args = c.args;
        ASSERT_TRUE(ClassObject("Event")->Construct(out, uint32_t(args.size()), args.data()));
        Event* e = Ev(out);
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->GetType().ToCStr(), c.type);
        EXPECT_EQ(Get(out, "bubbles").AsBool(), c.bubbles) << c.type;
        EXPECT_EQ(Get(out, "cancelable").AsBool(), c.cancelable) << c.type;
        // An event that was never dispatched already reports phase 2, as a uint, and its targets
        // read as null, not undefined.
        AS3Value phase = Get(out, "eventPhase");
        EXPECT_EQ(phase.GetKind(), AS3Value::kUInt);
        EXPECT_EQ(phase.AsUInt(), 2u);
        EXPECT_TRUE(Get(out, "target").IsNull());
        EXPECT_TRUE(Get(out, "currentTarget").IsNull());
    }
}

// Calling preventDefault on an event that is not cancelable succeeds but changes nothing, so the
// call's result can't tell a script whether it took effect; isDefaultPrevented can.
TEST_F(EventClass, PreventDefaultNeedsCancelableAndStopFlagsStaySeparate) {
    AS3Value plain = NewEvent("a");
    AS3Value cancelable = NewEvent("b", false, true);
    AS3Value r;
    ASSERT_TRUE(Invoke(plain, "preventDefault", {}, r));
    ASSERT_TRUE(Invoke(cancelable, "preventDefault", {}, r));
    ASSERT_TRUE(Invoke(plain, "isDefaultPrevented", {}, r));
    EXPECT_FALSE(r.AsBool());
    ASSERT_TRUE(Invoke(cancelable, "isDefaultPrevented", {}, r));
    EXPECT_TRUE(r.AsBool());

    // stopImmediatePropagation sets its own bit and leaves kStopPropagation clear. Code that must
    // notice either kind of stop has to ask IsStopped, because testing the one flag would miss
    // this case.
    ASSERT_TRUE(Invoke(plain, "stopImmediatePropagation", {}, r));
    EXPECT_TRUE(Ev(plain)->HasFlag(Event::kStopImmediatePropagation));
    EXPECT_FALSE(Ev(plain)->HasFlag(Event::kStopPropagation));
    EXPECT_TRUE(Ev(plain)->IsStopped());
    ASSERT_TRUE(Invoke(cancelable, "stopPropagation", {}, r));
    EXPECT_TRUE(Ev(cancelable)->HasFlag(Event::kStopPropagation));
}

TEST_F(EventClass, CloneCopiesTargetsPhaseAndFlagsButNotTheDispatchedBit) {
    AS3Value original = NewEvent("change", true, true);
    AS3Value target;
    NewDispatcher(target);
    Event* e = Ev(original);
    // The state is set natively to values that differ from a new event's, such as phase 3 where a
    // new event has 2, so a clone that merely rebuilt the event from its type would fail the
    // checks below.
    e->PreventDefault();
    e->SetFlag(Event::kStopPropagation, true);
    e->SetFlag(Event::kDispatched, true);
    e->SetTarget(target.AsObject());
    e->SetCurrentTarget(target.AsObject());
    e->SetEventPhase(Event::kBubblingPhase);

    AS3Value copyValue;
    ASSERT_TRUE(Invoke(original, "clone", {}, copyValue));
    Event* copy = Ev(copyValue);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, e);
    EXPECT_STREQ(copy->GetType().ToCStr(), "change");
    EXPECT_TRUE(copy->HasFlag(Event::kBubbles));
    EXPECT_TRUE(copy->HasFlag(Event::kCancelable));
    EXPECT_TRUE(copy->HasFlag(Event::kDefaultPrevented));
    EXPECT_TRUE(copy->HasFlag(Event::kStopPropagation));
    // The dispatched bit describes the original object's own history, so the copy starts without
    // it while the other flags carry over.
    EXPECT_FALSE(copy->HasFlag(Event::kDispatched));
    // The copy refers to the same target object; targets are shared, not duplicated.
    EXPECT_EQ(copy->GetTarget(), target.AsObject());
    EXPECT_EQ(copy->GetCurrentTarget(), target.AsObject());
    EXPECT_EQ(copy->GetEventPhase(), 3u);
}

// The fourth argument of NewEvent picks the class. The event carries FullScreenEvent traits, yet
// its native clone comes back with plain Event traits: type and flags survive, the script class
// does not.
TEST_F(EventClass, CloneOfAClassSharingTheEventRecordIsAnEvent) {
    AS3Value full = NewEvent("fullScreen", true, false, "FullScreenEvent");
    EXPECT_EQ(Ev(full)->GetTraits(), Cls("FullScreenEvent")->GetInstanceTraits());
    // The native copy a second dispatch makes; the script clone of this class is not built.
    AS3Value copy;
    // Clone hands its reference to the caller, and the NoAddRef setter takes it over. A setter
    // that added a reference would leave one too many and keep the copy alive.
    copy.SetObjectNoAddRef(Ev(full)->Clone());
    ASSERT_NE(Ev(copy), nullptr);
    EXPECT_EQ(Ev(copy)->GetTraits(), Cls("Event")->GetInstanceTraits());
    EXPECT_STREQ(Ev(copy)->GetType().ToCStr(), "fullScreen");
    EXPECT_TRUE(Ev(copy)->HasFlag(Event::kBubbles));
    EXPECT_FALSE(Ev(copy)->HasFlag(Event::kCancelable));
}

TEST_F(EventClass, TextFormsQuoteOnlyStrings) {
    AS3Value e = NewEvent("change");
    AS3Value r;
    ASSERT_TRUE(Invoke(e, "toString", {}, r));
    EXPECT_EQ(Text(r), "[Event type=\"change\" bubbles=false cancelable=false eventPhase=2]");
    // The first argument is the name to print, and each later one names a property that is read
    // from the event and printed in the order given.
    ASSERT_TRUE(Invoke(e, "formatToString",
                       {AS3Value(Str("Custom")), AS3Value(Str("type")), AS3Value(Str("bubbles"))}, r));
    EXPECT_EQ(Text(r), "[Custom type=\"change\" bubbles=false]");
    ASSERT_TRUE(Invoke(e, "formatToString", {AS3Value(Str("X"))}, r));
    EXPECT_EQ(Text(r), "[X]");

    EXPECT_FALSE(Invoke(e, "formatToString", {}, r));
    EXPECT_EQ(TakeError(), 1063);
    // A name the event does not have makes the whole call fail with 1069, where a missing class
    // name gives 1063.
    EXPECT_FALSE(Invoke(e, "formatToString", {AS3Value(Str("X")), AS3Value(Str("missing"))}, r));
    EXPECT_EQ(TakeError(), 1069);

    // Each formatted piece is cut to 1023 bytes.
    std::string longName(3000, 'n');
    ASSERT_TRUE(Invoke(e, "formatToString", {AS3Value(Str(longName.c_str()))}, r));
    // The opening bracket counts towards the cut piece: 1 bracket and 1022 letters make 1023
    // bytes. The closing bracket is a separate piece, so it still appears.
    EXPECT_EQ(Text(r), "[" + std::string(1022, 'n') + "]");
}

TEST_F(EventClass, PackageDeclaresEveryClassWithItsBaseAndConstants) {
    uint32_t count = 0;
    const EventClassDecl* decls = GetEventClassDecls(count);
    // The exact count makes this test fail when a class is added to or dropped from the table, so
    // the number has to change with it.
    ASSERT_EQ(count, 45u);
    for (uint32_t i = 0; i < count; ++i) {
        ClassTraits* ct = Cls(decls[i].name);
        ASSERT_NE(ct, nullptr) << decls[i].name;
        InstanceTraits* it = ct->GetInstanceTraits();
        EXPECT_EQ(it->IsFinal(), decls[i].final) << decls[i].name;
        Traits* parent = it->GetParent();
        // Entries with no base name skip the parent check.
        if (decls[i].base) {
            EXPECT_EQ(parent, Cls(decls[i].base)->GetInstanceTraits()) << decls[i].name;
        }
        // Every constant reads back as declared from the class object.
        AS3Value klass(static_cast<GCObject*>(it->GetConstructor()));
        for (uint32_t c = 0; c < decls[i].constantCount; ++c) {
            const EventConstant& k = decls[i].constants[c];
            AS3Value v = Get(klass, k.name);
            // A constant is text, a uint, or of a kind that must read back as undefined.
            if (k.kind == kConstText)
                EXPECT_EQ(Text(v), k.text) << decls[i].name << "." << k.name;
            else if (k.kind == kConstUInt)
                EXPECT_EQ(v.AsUInt(), k.number) << k.name;
            else
                EXPECT_TRUE(v.IsUndefined()) << k.name;
        }
    }
    // This relies on table order: the first entry must remain the one with 38 constants.
    EXPECT_EQ(decls[0].constantCount, 38u);
    EXPECT_TRUE(Cls("IEventDispatcher")->GetInstanceTraits()->IsInterface());
    EXPECT_TRUE(Cls("EventDispatcher")
                    ->GetInstanceTraits()
                    ->IsParentOrSame(Cls("IEventDispatcher")->GetInstanceTraits()));

    // The phase constants are uints, and constants cannot be written.
    AS3Value phase(static_cast<GCObject*>(ClassObject("EventPhase")));
    AS3Value capturing = Get(phase, "CAPTURING_PHASE");
    EXPECT_EQ(capturing.GetKind(), AS3Value::kUInt);
    EXPECT_EQ(capturing.AsUInt(), 1u);
    // Writing a constant fails with 1074, and the read that follows shows the old value is still
    // there.
    EXPECT_FALSE(ClassObject("Event")->SetProperty(Name("CHANGE"), AS3Value(Str("other"))));
    EXPECT_EQ(TakeError(), 1074);
    AS3Value change(static_cast<GCObject*>(ClassObject("Event")));
    EXPECT_EQ(Text(Get(change, "CHANGE")), "change");
}

// Both calls succeed and return undefined; the only sign that they do nothing is one script
// warning for each.
TEST_F(EventClass, SyncEventDeclaresCloneAndToStringWithoutBehaviour) {
    AS3Value sync = NewEvent("sync", true, false, "SyncEvent");
    EXPECT_TRUE(Ev(sync)->HasFlag(Event::kBubbles));
    Rediduduv::Test::RecordingLog log;
    SetGlobalLog(&log);
    AS3Value r;
    EXPECT_TRUE(Invoke(sync, "clone", {}, r));
    EXPECT_TRUE(r.IsUndefined());
    EXPECT_TRUE(Invoke(sync, "toString", {}, r));
    EXPECT_TRUE(r.IsUndefined());
    // The global log points at a local object, so it is cleared before the test can return. The
    // checks above are EXPECTs, which do not leave the function early, so this line is reached
    // even when they fail.
    SetGlobalLog(nullptr);
    auto messages = log.GetMessages();
    // The count is asserted first because the lines below index into the list, in call order.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, "The method clone() is not implemented\n");
    EXPECT_EQ(messages[1].text, "The method toString() is not implemented\n");
    EXPECT_EQ(messages[0].type, kLogTypeScriptWarning);
}
