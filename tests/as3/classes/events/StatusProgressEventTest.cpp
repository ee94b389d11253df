// The error, status, progress, timer, orientation, device and desktop event classes as script
// sees them: constructors with each argument count, members, clones (class and fields), the text
// forms written out in full, the byte-count conversion, and the warnings of members not built.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "as3/classes/events/DesktopEvents.h"
#include "as3/classes/events/DeviceEvent.h"
#include "as3/classes/events/ErrorEvent.h"
#include "as3/classes/events/ProgressEvent.h"
#include "as3/classes/events/StatusEvent.h"
#include "as3/classes/events/TimerEvent.h"
#include "kernel/log/Log.h"
#include "support/script/EventFixture.h"
#include "support/RecordingLog.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using Rediduduv::Test::EventFixture;
using Rediduduv::Test::RecordingLog;

namespace {

// Runs the event classes as script would, by constructing them through their class objects and
// reading, writing and calling members by name, then compares the results with literal values and
// strings. The short helpers build argument values of a chosen number kind and turn results back
// into C++ text and numbers. A failed construction comes back as undefined, so a test can check
// the failure itself and then take the pending error. Where script cannot see a difference, the
// tests go to the native object behind the value. Tests of unbuilt members replace the global log
// for the length of the access and put it back before they look at the messages.
class EventClasses : public EventFixture {
public:
    // new cls(args...) as script constructs it; undefined when the constructor raised.
    AS3Value New(const char* cls, std::vector<AS3Value> args) {
        // An empty vector is passed as a null pointer with a count of zero, so the constructor's
        // own argument check decides what happens.
        AS3Value out;
        if (!ClassObject(cls)->Construct(out, uint32_t(args.size()), args.empty() ? nullptr : args.data()))
            out.SetUndefined();
        return out;
    }
    AS3Value S(const char* text) { return AS3Value(Str(text)); }
    // The four number and boolean helpers differ only in the C++ type that picks the AS3Value
    // constructor. That choice matters: I(5) and N(5.0) hold the same quantity but are different
    // kinds of value, and some constructors below treat the kinds differently.
    static AS3Value N(double n) { return AS3Value(n); }
    static AS3Value I(int32_t n) { return AS3Value(n); }
    static AS3Value U(uint32_t n) { return AS3Value(n); }
    static AS3Value B(bool b) { return AS3Value(b); }
    // Gives an explicit script null, which counts as a passed argument, unlike leaving the
    // argument out.
    static AS3Value Null() {
        AS3Value v;
        v.SetNull();
        return v;
    }
    // Calls a method without arguments and returns its result as text. A failed call is recorded
    // with EXPECT because ASSERT cannot be used in a function that returns a value, so the caller
    // goes on and compares whatever text came back.
    std::string Call(const AS3Value& self, const char* name) {
        AS3Value r;
        EXPECT_TRUE(Invoke(self, name, {}, r)) << name;
        return Text(r);
    }
    // Clones through the script method, so it suits only classes whose script clone is built;
    // AsyncErrorEvent, for one, has to be cloned natively.
    AS3Value Clone(const AS3Value& self) {
        AS3Value r;
        EXPECT_TRUE(Invoke(self, "clone", {}, r));
        return r;
    }
    // The value must hold an object, as it is cast to AS3Object without a check. The write goes by
    // name, so it takes the same route as an assignment in script.
    void Set(const AS3Value& self, const char* name, const AS3Value& v) {
        EXPECT_TRUE(static_cast<AS3Object*>(self.AsObject())->SetProperty(Name(name), v)) << name;
    }
    double Num(const AS3Value& self, const char* name) {
        // Starting from NaN makes a failed conversion visible: NaN equals nothing, so the caller's
        // comparison fails as well.
        double n = NAN;
        EXPECT_TRUE(Get(self, name).ToNumber(n));
        return n;
    }
    // Names the class script sees, package included, as in "flash.events::ErrorEvent". The clone
    // tests use it to show that a copy kept its subclass and did not fall back to a base event.
    std::string ClassOf(const AS3Value& v) {
        return static_cast<AS3Object*>(v.AsObject())->GetTraitsQualifiedName(false).ToCStr();
    }
};

} // namespace

// Only int and uint values become the id; a Number, a String or null gives 0 without an error,
// even where the text would read as a number.
TEST_F(EventClasses, ErrorEventTakesItsIdOnlyFromIntegers) {
    struct Case {
        AS3Value id;
        int32_t expected;
    };
    // The uint row keeps its 32 bits and is read back as signed: 3000000000 - 4294967296 =
    // -1294967296. The Number 2.5 is not truncated to 2, and "5" is not parsed; both give 0.
    const Case cases[] = {
        {I(5), 5},   {U(3000000000u), int32_t(3000000000u - 4294967296ull)}, {N(2.5), 0}, {S("5"), 0},
        {Null(), 0},
    };
    for (const Case& c : cases) {
        AS3Value e = New("ErrorEvent", {S("error"), B(false), B(false), S("disk full"), c.id});
        EXPECT_EQ(Get(e, "errorID").AsInt(), c.expected);
        EXPECT_EQ(Text(Get(e, "text")), "disk full");
    }
    // Leaving the id out gives the same 0 as passing a value of the wrong kind.
    AS3Value four = New("ErrorEvent", {S("error"), B(false), B(false), S("disk full")});
    EXPECT_EQ(Get(four, "errorID").AsInt(), 0);
    // An event that was never dispatched already prints eventPhase=2, and the missing text prints
    // as an empty quoted string, not as null.
    AS3Value fresh = New("ErrorEvent", {S("error")});
    EXPECT_EQ(Call(fresh, "toString"),
              "[ErrorEvent type=\"error\" bubbles=false cancelable=false eventPhase=2 text=\"\" errorID=0]");
    // The type argument is required. The failed construction leaves its error pending, and it is
    // taken here so that it does not carry over into the steps that follow.
    EXPECT_TRUE(New("ErrorEvent", {}).IsUndefined());
    EXPECT_EQ(TakeError(), 1063);

    // Each argument differs from its default where the clone is checked (bubbles true, text "t",
    // id 7), so a field the clone forgot would show up.
    AS3Value e = New("ErrorEvent", {S("error"), B(true), B(false), S("t"), I(7)});
    AS3Value copy = Clone(e);
    EXPECT_EQ(ClassOf(copy), "flash.events::ErrorEvent");
    EXPECT_EQ(Get(copy, "errorID").AsInt(), 7);
    EXPECT_EQ(Text(Get(copy, "text")), "t");
    EXPECT_TRUE(Get(copy, "bubbles").AsBool());
    // The native name: Event.toString of a subclass prints "Event".
    EXPECT_STREQ(ErrorEvent::FromValue(e)->GetClassName(), "Event");
}

// Script's text property and the inherited native field are separate storage. Both start from the
// constructor's text, but a later assignment reaches only the first, and toString and clone read
// that one.
TEST_F(EventClasses, IOErrorEventShowsItsOwnText) {
    AS3Value e = New("IOErrorEvent", {S("ioError"), B(false), B(false), S("first"), I(3)});
    EXPECT_EQ(Text(Get(e, "text")), "first");
    Set(e, "text", S("x"));
    EXPECT_EQ(Call(e, "toString"), "[IOErrorEvent type=\"ioError\" bubbles=false text=\"x\"]");
    // The inherited field keeps the constructor's text; script never reaches it.
    EXPECT_STREQ(IOErrorEvent::FromValue(e)->text.ToCStr(), "first");
    // The clone takes the assigned "x" and not the constructor's "first", while errorID still
    // comes along from the base class.
    AS3Value copy = Clone(e);
    EXPECT_EQ(ClassOf(copy), "flash.events::IOErrorEvent");
    EXPECT_EQ(Text(Get(copy, "text")), "x");
    EXPECT_EQ(Get(copy, "errorID").AsInt(), 3);
}

// The error slot starts as null, accepts any object, and is left out of the native clone although
// the id is copied.
TEST_F(EventClasses, AsyncErrorEventHasADeclaredErrorSlotThatClonesDoNotCarry) {
    AS3Value e = New("AsyncErrorEvent", {S("asyncError"), B(false), B(false), S("t"), I(2)});
    EXPECT_TRUE(Get(e, "error").IsNull());
    AS3Value payload;
    ASSERT_TRUE(vm->GetObjectInstanceTraits()->MakeInstance(payload));
    Set(e, "error", payload);
    EXPECT_EQ(Get(e, "error").AsObject(), payload.AsObject());
    // The native Clone is called directly because the script method of this class only warns and
    // answers undefined. Its result carries a reference that now belongs to the caller; the value
    // takes it over without adding another, which would otherwise keep the copy alive for good.
    Event* copy = Ev(e)->Clone();
    AS3Value held;
    held.SetObjectNoAddRef(copy);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(ClassOf(held), "flash.events::AsyncErrorEvent");
    EXPECT_EQ(Get(held, "errorID").AsInt(), 2);
    EXPECT_TRUE(Get(held, "error").IsNull());
    // The collector reaches the slot: the payload survives a collection held only there.
    payload.SetUndefined();
    collector->Collect(2, false, nullptr);
    EXPECT_TRUE(Get(e, "error").IsObject());
    EXPECT_NE(Get(e, "error").AsObject(), nullptr);
}

TEST_F(EventClasses, StatusAndNetStatusEvents) {
    AS3Value s = New("StatusEvent", {S("status"), B(false), B(false), S("c"), S("l")});
    EXPECT_EQ(
        Call(s, "toString"),
        "[StatusEvent type=\"status\" bubbles=false cancelable=false eventPhase=2 code=\"c\" level=\"l\"]");
    AS3Value sc = Clone(s);
    EXPECT_EQ(ClassOf(sc), "flash.events::StatusEvent");
    EXPECT_EQ(Text(Get(sc, "code")), "c");
    EXPECT_EQ(Text(Get(sc, "level")), "l");

    // The two texts are the code and the level; script reads them back only through the info
    // object.
    AS3Value n =
        New("NetStatusEvent", {S("netStatus"), B(false), B(false), S("NetStream.Play.Start"), S("status")});
    AS3Value a = Get(n, "info");
    AS3Value b = Get(n, "info");
    ASSERT_TRUE(a.IsObject() && b.IsObject());
    // Each read of info builds a new object. Both are still held while their addresses are
    // compared, so the difference cannot come from one block being used twice.
    EXPECT_NE(a.AsObject(), b.AsObject());
    EXPECT_EQ(Text(Get(a, "code")), "NetStream.Play.Start");
    EXPECT_EQ(Text(Get(b, "level")), "status");
    // Changing the info object leaves the event.
    Set(a, "code", S("changed"));
    EXPECT_EQ(Text(Get(Get(n, "info"), "code")), "NetStream.Play.Start");
    // Setting info with only a code changes the code and keeps the level.
    AS3Value only;
    // This object has a code and no level, which shows that the setter takes over the properties
    // it finds and does not replace the pair as a whole.
    ASSERT_TRUE(vm->GetObjectInstanceTraits()->MakeInstance(only));
    Set(only, "code", S("NetStream.Play.Stop"));
    Set(n, "info", only);
    EXPECT_EQ(Text(Get(Get(n, "info"), "code")), "NetStream.Play.Stop");
    EXPECT_EQ(Text(Get(Get(n, "info"), "level")), "status");
    Set(n, "info", Null()); // no change
    EXPECT_EQ(Text(Get(Get(n, "info"), "code")), "NetStream.Play.Stop");
    // The info object prints in its default object form, so neither code nor level appears in the
    // text.
    EXPECT_EQ(Call(n, "toString"), "[NetStatusEvent type=\"netStatus\" bubbles=false cancelable=false "
                                   "info=[object Object] target=null]");
    // The clone is made after the setter ran, so its level is the one that survived the partial
    // assignment.
    AS3Value nc = Clone(n);
    EXPECT_EQ(ClassOf(nc), "flash.events::NetStatusEvent");
    EXPECT_EQ(Text(Get(Get(nc, "info"), "level")), "status");
    // A plain object as the fourth argument is a text.
    AS3Value objectArg = New("NetStatusEvent", {S("netStatus"), B(false), B(false), only});
    EXPECT_EQ(Text(Get(Get(objectArg, "info"), "code")), "[object Object]");
    // The object's own code property is ignored here, unlike in the setter. The level was not
    // passed, so it is empty.
    EXPECT_EQ(Text(Get(Get(objectArg, "info"), "level")), "");
}

// Both routes into the fields, constructor and setter, must give the same count for each input,
// for both classes.
TEST_F(EventClasses, ByteCountsKeepSixtyFourBitsInConstructorsAndSetters) {
    // Expected values worked by hand: truncation toward zero, two's complement wrap for negatives,
    // 2^63 for what has no 64-bit count.
    struct Case {
        double in;
        double out;
    };
    // For -1 the count is 2^64 - 1, which a double cannot hold, so the literal and the value read
    // back both round to 2^64. An input of 2^64 itself has no 64-bit count and gives 2^63. The
    // input -2^63 gives 2^63 by wrapping alone, so that row cannot tell the wrap from the
    // fallback. The fraction -0.5 truncates to 0 before any wrap.
    const Case cases[] = {
        {10.9, 10.0},
        {3000000000.0, 3000000000.0},
        {4294967296.0, 4294967296.0},
        {5000000000.0, 5000000000.0},
        {-1.0, 18446744073709551615.0},
        {-0.5, 0.0},
        {NAN, 9223372036854775808.0},
        {18446744073709551616.0, 9223372036854775808.0},
        {-9223372036854775808.0, 9223372036854775808.0},
        {-1e300, 9223372036854775808.0},
    };
    for (const Case& c : cases) {
        for (const char* cls : {"ProgressEvent", "OutputProgressEvent"}) {
            // The two classes share bytesTotal but name their first count differently. The
            // comparison goes through std::string because comparing the pointers would not compare
            // the text.
            const char* first = std::string(cls) == "ProgressEvent" ? "bytesLoaded" : "bytesPending";
            AS3Value made = New(cls, {S("progress"), B(false), B(false), N(c.in), N(c.in)});
            EXPECT_EQ(Num(made, first), c.out) << cls << " constructed with " << c.in;
            EXPECT_EQ(Num(made, "bytesTotal"), c.out) << cls << " constructed with " << c.in;
            // A second event made with the type alone starts at 0, so the values read after the
            // setters cannot come from the constructor.
            AS3Value set = New(cls, {S("progress")});
            EXPECT_EQ(Num(set, first), 0.0);
            Set(set, first, N(c.in));
            Set(set, "bytesTotal", N(c.in));
            EXPECT_EQ(Num(set, first), c.out) << cls << " set to " << c.in;
            EXPECT_EQ(Num(set, "bytesTotal"), c.out) << cls << " set to " << c.in;
        }
    }
    // Checked on the integer itself, since a double cannot tell 2^64 - 1 from 2^64 and the table
    // above would accept either.
    EXPECT_EQ(ByteCountFromNumber(-1.0), ~uint64_t(0));
    EXPECT_EQ(ByteCountFromNumber(5000000000.0), 5000000000ull);

    // 4294967296 is 2^32, which would read as 0 if a step kept only 32 bits. The total is passed
    // as an int to show that integers are taken too.
    AS3Value p = New("ProgressEvent", {S("progress"), B(false), B(false), N(4294967296.0), I(7)});
    EXPECT_EQ(Call(p, "toString"),
              "[ProgressEvent type=\"progress\" bubbles=false cancelable=false eventPhase=2 "
              "bytesLoaded=4294967296 bytesTotal=7]");
    AS3Value pc = Clone(p);
    EXPECT_EQ(ClassOf(pc), "flash.events::ProgressEvent");
    EXPECT_EQ(Num(pc, "bytesLoaded"), 4294967296.0);
    EXPECT_EQ(Num(pc, "bytesTotal"), 7.0);

    // The total changes from 20 to 5000000000 before the clone, so the copy must read the current
    // field and not the constructor's argument.
    AS3Value o = New("OutputProgressEvent", {S("outputProgress"), B(false), B(false), I(10), I(20)});
    Set(o, "bytesTotal", N(5000000000.0));
    AS3Value oc = Clone(o);
    EXPECT_EQ(ClassOf(oc), "flash.events::OutputProgressEvent");
    EXPECT_EQ(Num(oc, "bytesPending"), 10.0);
    EXPECT_EQ(Num(oc, "bytesTotal"), 5000000000.0);
    EXPECT_EQ(Call(o, "toString"),
              "[OutputProgressEvent type=\"outputProgress\" bubbles=false cancelable=false "
              "eventPhase=2 bytesPending=10 bytesTotal=5000000000]");
}

TEST_F(EventClasses, TimerAndOrientationEvents) {
    AS3Value t = New("TimerEvent", {S("timer")});
    EXPECT_EQ(Call(t, "toString"), "[TimerEvent type=\"timer\" bubbles=false cancelable=false eventPhase=2]");
    EXPECT_EQ(ClassOf(Clone(t)), "flash.events::TimerEvent");
    // The log lives on the stack and the global pointer refers to it, so the pointer has to be
    // cleared before the test leaves this scope. Clearing it right after the calls also keeps
    // later messages out of the count.
    RecordingLog log;
    SetGlobalLog(&log);
    AS3Value r;
    EXPECT_TRUE(Invoke(t, "updateAfterEvent", {}, r));
    EXPECT_TRUE(Invoke(t, "updateAfterEvent", {}, r));
    SetGlobalLog(nullptr);
    auto messages = log.GetMessages();
    // Two calls give two messages: the warning is repeated for each call and not given just once.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, "The method TimerEvent::updateAfterEvent() is not implemented\n");
    EXPECT_EQ(messages[0].type, kLogTypeScriptWarning);

    struct Case {
        std::vector<AS3Value> args;
        const char* before; // null for null
        const char* after;
    };
    // The fourth argument is the orientation before and the fifth the one after. A missing
    // argument and an explicit null both read back as null, while the int 3 is turned into the
    // text "3".
    const Case cases[] = {
        {{S("orientationChange")}, nullptr, nullptr},
        {{S("orientationChange"), B(false), B(false), Null(), S("rotatedLeft")}, nullptr, "rotatedLeft"},
        {{S("orientationChange"), B(false), B(false), I(3)}, "3", nullptr},
    };
    for (const Case& c : cases) {
        AS3Value e = New("StageOrientationEvent", c.args);
        AS3Value copy = Clone(e);
        // The event and its clone go through the same checks, so null has to stay null in the copy
        // and not become an empty string or the text "null".
        for (const AS3Value& v : {e, copy}) {
            AS3Value before = Get(v, "beforeOrientation");
            AS3Value after = Get(v, "afterOrientation");
            if (c.before)
                EXPECT_EQ(Text(before), c.before);
            else
                EXPECT_TRUE(before.IsNull());
            if (c.after)
                EXPECT_EQ(Text(after), c.after);
            else
                EXPECT_TRUE(after.IsNull());
        }
    }
    // Null orientations print as a bare null without quotes, and this class leaves eventPhase out
    // of its text.
    AS3Value plain = New("StageOrientationEvent", {S("orientationChange")});
    EXPECT_EQ(Call(plain, "toString"), "[StageOrientationEvent type=\"orientationChange\" bubbles=false "
                                       "cancelable=false beforeOrientation=null afterOrientation=null]");
}

TEST_F(EventClasses, DeviceEvents) {
    // The timestamp comes before the three accelerations. Only the first of those is passed, so
    // the other two show the default of 0.
    AS3Value a = New("AccelerometerEvent", {S("update"), B(false), B(false), I(12), N(0.5)});
    EXPECT_EQ(Num(a, "timestamp"), 12.0);
    EXPECT_EQ(Num(a, "accelerationX"), 0.5);
    EXPECT_EQ(Num(a, "accelerationY"), 0.0);
    EXPECT_EQ(Num(a, "accelerationZ"), 0.0);
    AS3Value ac = Clone(a);
    EXPECT_EQ(ClassOf(ac), "flash.events::AccelerometerEvent");
    // Writing to the copy must leave the original at 0.5, which shows that the two events do not
    // share storage.
    Set(ac, "accelerationX", N(9.0));
    EXPECT_EQ(Num(ac, "accelerationX"), 9.0);
    EXPECT_EQ(Num(a, "accelerationX"), 0.5);
    EXPECT_EQ(Num(ac, "timestamp"), 12.0);
    EXPECT_EQ(Call(a, "toString"), "[AccelerometerEvent type=\"update\" bubbles=false cancelable=false "
                                   "timestamp=12 accelerationX=0.5 accelerationY=0 accelerationZ=0]");

    // A single number after the three common arguments is the timestamp, although toString prints
    // that field last.
    AS3Value g1 = New("GeolocationEvent", {S("update"), B(false), B(false), I(100)});
    EXPECT_EQ(Num(g1, "timestamp"), 100.0);
    EXPECT_EQ(Num(g1, "latitude"), 0.0);
    // Arguments 3 to 10 fill the fields in the reverse of their order.
    AS3Value g = New("GeolocationEvent",
                     {S("update"), B(false), B(false), I(1), I(2), I(3), I(4), I(5), I(6), I(7), N(51.5)});
    // Each field has a different value, so two swapped fields cannot pass: argument 3, counted
    // from 0, is the timestamp 1, and argument 10 is the latitude 51.5.
    const std::pair<const char*, double> expected[] = {
        {"timestamp", 1},          {"heading", 2},  {"speed", 3},     {"verticalAccuracy", 4},
        {"horizontalAccuracy", 5}, {"altitude", 6}, {"longitude", 7}, {"latitude", 51.5}};
    AS3Value gc = Clone(g);
    EXPECT_EQ(ClassOf(gc), "flash.events::GeolocationEvent");
    for (const auto& [name, value] : expected) {
        EXPECT_EQ(Num(g, name), value) << name;
        EXPECT_EQ(Num(gc, name), value) << name;
    }
    // The text runs from latitude to timestamp, the opposite of the argument order.
    EXPECT_EQ(Call(g, "toString"),
              "[GeolocationEvent type=\"update\" bubbles=false cancelable=false latitude=51.5 longitude=7 "
              "altitude=6 horizontalAccuracy=5 verticalAccuracy=4 speed=3 heading=2 timestamp=1]");

    AS3Value plain = New("AppLifecycleEvent", {S("onPause")});
    EXPECT_TRUE(Get(plain, "status").IsNull());
    EXPECT_EQ(Call(plain, "toString"),
              "[AppLifecycleEvent type=\"onPause\" bubbles=false cancelable=false status=null]");
    // The status script passed can be read back, printed and cloned.
    AS3Value s = New("AppLifecycleEvent", {S("onPause"), B(false), B(false), S("background")});
    EXPECT_EQ(Text(Get(s, "status")), "background");
    EXPECT_EQ(Text(Get(Clone(s), "status")), "background");
    EXPECT_EQ(Call(s, "toString"),
              "[AppLifecycleEvent type=\"onPause\" bubbles=false cancelable=false status=\"background\"]");
}

// An unbuilt member must not raise an error: it answers undefined and logs one script warning that
// names it, whether it is a method or a property.
TEST_F(EventClasses, MembersNotBuiltWarnAndAnswerUndefined) {
    struct Case {
        const char* cls;
        std::vector<AS3Value> args;
        const char* member;
        bool call;
    };
    // The last field chooses between calling the member and reading it. The events get just the
    // arguments they need, apart from one DataEvent that receives "abc" to show that its data
    // property stays undefined even when there is something to return.
    const Case cases[] = {
        {"SecurityErrorEvent", {S("securityError")}, "clone", true},
        {"SecurityErrorEvent", {S("securityError")}, "toString", true},
        {"AsyncErrorEvent", {S("asyncError")}, "clone", true},
        {"HTTPStatusEvent", {S("httpStatus")}, "status", false},
        {"HTTPStatusEvent", {S("httpStatus")}, "responseURL", false},
        {"DataEvent", {S("data"), B(false), B(false), S("abc")}, "data", false},
        {"DataEvent", {S("data")}, "clone", true},
        {"ActivityEvent", {S("activity")}, "activating", false},
        {"FullScreenEvent", {S("fullScreen")}, "fullScreen", false},
        {"DRMErrorEvent", {S("drmError")}, "subErrorID", false},
        {"InvokeEvent", {S("invoke")}, "arguments", false},
        {"DRMStatusEvent", {S("drmStatus")}, "voucherEndDate", false},
        {"NativeWindowBoundsEvent", {S("move")}, "afterBounds", false},
        {"BrowserInvokeEvent", {S("browserInvoke")}, "isHTTPS", false},
        {"NativeWindowDisplayStateEvent", {S("displayStateChange")}, "beforeDisplayState", false},
        {"ScreenMouseEvent", {S("click")}, "screenX", false},
        {"NativeDragEvent", {S("nativeDragDrop")}, "clone", true},
        {"HTMLUncaughtScriptExceptionEvent", {S("x")}, "clone", true},
    };
    for (const Case& c : cases) {
        // The event is made before the log is installed, so a message from the constructor cannot
        // be counted with the member's single warning.
        AS3Value e = New(c.cls, c.args);
        ASSERT_FALSE(e.IsUndefined()) << c.cls;
        RecordingLog log;
        SetGlobalLog(&log);
        AS3Value r;
        if (c.call)
            EXPECT_TRUE(Invoke(e, c.member, {}, r)) << c.cls << "." << c.member;
        else
            r = Get(e, c.member);
        // This has to come before the assertions below: a failing ASSERT leaves the test at once,
        // and the global pointer would then refer to a destroyed log.
        SetGlobalLog(nullptr);
        EXPECT_TRUE(r.IsUndefined()) << c.cls << "." << c.member;
        auto messages = log.GetMessages();
        ASSERT_EQ(messages.size(), 1u) << c.cls << "." << c.member;
        // Property reads are reported in the same form as calls, with "()" after the name, so one
        // search serves both kinds.
        EXPECT_NE(messages[0].text.find(std::string(c.member) + "() is not implemented"), std::string::npos)
            << messages[0].text;
        EXPECT_EQ(messages[0].type, kLogTypeScriptWarning);
    }
    // The inherited text of a DataEvent works.
    AS3Value d = New("DataEvent", {S("data"), B(false), B(false), S("abc")});
    EXPECT_EQ(Text(Get(d, "text")), "abc");
}

// Declared variables differ in their starting value: clipboard and allowedActions are null,
// dropAction is an empty string, and exceptionValue further down is undefined.
TEST_F(EventClasses, DesktopEventsKeepTheirDeclaredVariables) {
    AS3Value drag = New("NativeDragEvent", {S("nativeDragDrop")});
    EXPECT_TRUE(Get(drag, "clipboard").IsNull());
    EXPECT_TRUE(Get(drag, "allowedActions").IsNull());
    EXPECT_EQ(Text(Get(drag, "dropAction")), "");
    EXPECT_TRUE(Get(drag, "bubbles").AsBool()); // MouseEvent's constructor
    AS3Value board;
    ASSERT_TRUE(vm->GetObjectInstanceTraits()->MakeInstance(board));
    Set(drag, "clipboard", board);
    Set(drag, "dropAction", S("copy"));
    EXPECT_EQ(Get(drag, "clipboard").AsObject(), board.AsObject());
    EXPECT_EQ(Text(Get(drag, "dropAction")), "copy");
    // Null is stored as null and does not turn back into the empty string the variable started
    // with.
    Set(drag, "dropAction", Null());
    EXPECT_TRUE(Get(drag, "dropAction").IsNull());

    // Bubbles and cancelable are both set to true here so that the clone's flags can be told from
    // defaults. The clone is a plain Event that keeps the type and these two flags, but not the
    // subclass.
    AS3Value files = New("FileListEvent", {S("selectMultiple"), B(true), B(true)});
    Set(files, "files", board);
    AS3Value copy = Clone(files);
    EXPECT_EQ(ClassOf(copy), "flash.events::Event");
    EXPECT_STREQ(Ev(copy)->GetType().ToCStr(), "selectMultiple");
    EXPECT_TRUE(Ev(copy)->HasFlag(Event::kBubbles));
    EXPECT_TRUE(Ev(copy)->HasFlag(Event::kCancelable));

    AS3Value html = New("HTMLUncaughtScriptExceptionEvent", {S("x")});
    EXPECT_TRUE(Get(html, "exceptionValue").IsUndefined());
    EXPECT_TRUE(Get(html, "stackTrace").IsNull());
    Set(html, "exceptionValue", S("boom"));
    EXPECT_EQ(Text(Get(html, "exceptionValue")), "boom");
    // The read goes to the class object and not to an instance, and the constant answers
    // undefined.
    AS3Value klass(static_cast<GCObject*>(ClassObject("HTMLUncaughtScriptExceptionEvent")));
    EXPECT_TRUE(Get(klass, "UNCAUGHT_SCRIPT_EXCEPTION").IsUndefined());
    // Once the local value is cleared, the object lives on only through the events' own variables,
    // so the collection shows that the collector follows them.
    board.SetUndefined();
    collector->Collect(2, false, nullptr);
    EXPECT_NE(Get(drag, "clipboard").AsObject(), nullptr);
}
