// The class-side classes of flash.system and flash.ui (Keyboard, KeyLocation, MouseCursor,
// Multitouch, Capabilities, System, Security, IME), ApplicationDomain and LoaderContext, and the
// useCodePage branch of the multi-byte escape functions.
#include <cmath>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "as3/classes/system/Accelerometer.h"
#include "as3/classes/system/FlashUIClasses.h"
#include "as3/classes/system/LoaderContext.h"
#include "as3/classes/system/SystemClasses.h"
#include "as3/classes/toplevel/ToplevelFixture.h"
#include "as3/classes/toplevel/object/ApplicationDomain.h"
#include "as3/vm/gc/GCCollector.h"
#include "as3/vm/script/GlobalObject.h"
#include "kernel/log/Log.h"
#include "support/RecordingLog.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

// Adds shortcuts for the flash.system and flash.ui classes to the toplevel fixture. The tests read
// class-side properties through script access, so they check the kind and text a script would see,
// and compare whole lists of log messages where a call should warn.
class SystemClassesTest : public Test::ToplevelFixture {
protected:
    AS3Value Klass(const char* name, const char* package) { return ClassValue(name, package); }
    // Copies the text of every message, whatever its level. Comparing the full list then also
    // catches an extra, repeated or reordered warning.
    std::vector<std::string> Warnings(const Rediduduv::Test::RecordingLog& log) {
        std::vector<std::string> out;
        for (const auto& m : log.GetMessages())
            out.push_back(m.text);
        return out;
    }
    // Each read makes a new handle object, so compare the domains behind two handles and not the
    // handles themselves.
    AS3Value CurrentDomain() { return Get(Klass("ApplicationDomain", "flash.system"), "currentDomain"); }
    // The result of Construct is not looked at here. If it fails, `out` stays undefined, and the
    // caller's own checks on the value have to show it.
    AS3Value New(const char* name, std::vector<AS3Value> args) {
        AS3Value k = Klass(name, "flash.system"), out;
        static_cast<AS3Object*>(k.AsObject())->Construct(out, uint32_t(args.size()), args.data());
        return out;
    }
    static ApplicationDomain* Handle(const AS3Value& v) { return ApplicationDomain::FromValue(v); }
};

TEST_F(SystemClassesTest, KeyboardCodesNamesAndPrivateUseStrings) {
    AS3Value keyboard = Klass("Keyboard", "flash.ui");
    // The sample takes both ends of the runs, A to Z as 65 to 90 and F1 to F15 as 112 to 126, with
    // single keys from elsewhere.
    const struct {
        const char* name;
        uint32_t code;
    } codes[] = {{"A", 65},     {"Z", 90},          {"NUMBER_0", 48},      {"F1", 112},
                 {"F15", 126},  {"NUMPAD_9", 105},  {"NUMPAD", 21},        {"COMMAND", 15},
                 {"ENTER", 13}, {"BACKQUOTE", 192}, {"NUMPAD_ENTER", 108}, {"PAGE_UP", 33},
                 {"TAB", 9}};
    for (const auto& c : codes) {
        AS3Value v = Get(keyboard, c.name);
        // Checked apart from the number, because a signed 65 would be equal in value but a
        // different type to a script.
        EXPECT_EQ(v.GetKind(), AS3Value::kUInt) << c.name;
        EXPECT_EQ(v.AsUInt(), c.code) << c.name;
    }
    // U+F700 + position in the listed order, as UTF-8.
    const struct {
        const char* suffix;
        const char* name;
        uint32_t codePoint;
    } keys[] = {{"UPARROW", "Up", 0xF700},    {"F1", "F1", 0xF704},
                {"INSERT", "Insert", 0xF727}, {"PAUSE", "Pause", 0xF730},
                {"SYSTEM", "Sys", 0xF737},    {"PREV", "Prev", 0xF73F},
                {"NEXT", "Next", 0xF740},     {"MODESWITCH", "ModeSw", 0xF747}};
    for (const auto& k : keys) {
        EXPECT_EQ(Text(Get(keyboard, (std::string("KEYNAME_") + k.suffix).c_str())), k.name);
        // Builds the three-byte UTF-8 form, which fits every code point in this table. For 0xF704
        // the top four bits give 0xEF, the middle six 0x9C and the low six 0x84.
        const std::string utf8 = {char(0xE0 | (k.codePoint >> 12)), char(0x80 | ((k.codePoint >> 6) & 0x3F)),
                                  char(0x80 | (k.codePoint & 0x3F))};
        EXPECT_EQ(Text(Get(keyboard, (std::string("STRING_") + k.suffix).c_str())), utf8) << k.suffix;
    }
    EXPECT_TRUE(Get(keyboard, "CharCodeStrings").IsNull());
    // No movie: no lock keys down.
    EXPECT_FALSE(Get(keyboard, "capsLock").AsBool());
    // The kind is checked too, so that an undefined result can't pass as false.
    AS3Value accessible = Call(keyboard, "isAccessible");
    EXPECT_EQ(accessible.GetKind(), AS3Value::kBoolean);
    EXPECT_FALSE(accessible.AsBool());
    // Constants are read-only.
    EXPECT_FALSE(static_cast<AS3Object*>(keyboard.AsObject())->SetProperty(Name("A"), I(1)));
    // The refused write leaves an error behind; it is taken here so that the reads below start
    // without one.
    TakeError();

    AS3Value location = Klass("KeyLocation", "flash.ui");
    EXPECT_EQ(Get(location, "STANDARD").AsUInt(), 0u);
    EXPECT_EQ(Get(location, "NUM_PAD").AsUInt(), 3u);
    AS3Value cursor = Klass("MouseCursor", "flash.ui");
    EXPECT_EQ(Text(Get(cursor, "HAND")), "hand");
    EXPECT_EQ(Text(Get(cursor, "AUTO")), "auto");
}

// The match is on the exact, case-sensitive name, so "Hand" fails where "hand" gives 1. "auto" is
// a valid MouseCursor value but has no type of its own, so it gets -1 like an unknown or empty
// name.
TEST_F(SystemClassesTest, CursorNamesMapToTypes) {
    const struct {
        const char* name;
        int32_t type;
    } cases[] = {{"arrow", 0}, {"hand", 1},  {"ibeam", 2}, {"button", 3},
                 {"auto", -1}, {"Hand", -1}, {"", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(ParseCursorName(c.name), c.type) << c.name;
}

TEST_F(SystemClassesTest, MouseShowWithoutAHandlerWarns) {
    Rediduduv::Test::RecordingLog log;
    // The log is a local variable, so it must be taken out of the global slot before the test
    // returns.
    SetGlobalLog(&log);
    Call(Klass("Mouse", "flash.ui"), "show");
    Call(Klass("Mouse", "flash.ui"), "hide");
    SetGlobalLog(nullptr);
    // These texts end without a line break, unlike the "not implemented" ones in the other tests.
    EXPECT_EQ(Warnings(log),
              (std::vector<std::string>{"No user event handler interface is installed; Mouse.show failed.",
                                        "No user event handler interface is installed; Mouse.hide failed."}));
}

TEST_F(SystemClassesTest, MultitouchWithoutAnInterfaceAnswersNone) {
    AS3Value touch = Klass("Multitouch", "flash.ui");
    EXPECT_EQ(Text(Get(touch, "inputMode")), "none");
    // The assignment is accepted without an error but has no effect, so the next read still gives
    // "none".
    Set(touch, "inputMode", S("gesture"));
    EXPECT_EQ(Text(Get(touch, "inputMode")), "none");
    EXPECT_EQ(Get(touch, "maxTouchPoints").AsInt(), 0);
    EXPECT_FALSE(Get(touch, "supportsGestureEvents").AsBool());
    EXPECT_FALSE(Get(touch, "supportsTouchEvents").AsBool());
    AS3Value gestures = Get(touch, "supportedGestures");
    ASSERT_TRUE(gestures.IsObject() && gestures.AsObject());
    EXPECT_EQ(Get(gestures, "length").AsUInt(), 0u);
    // Each read returns a new empty array, so a script that changes one doesn't affect the next.
    // `gestures` is still held here, so the two addresses can't match through reuse.
    EXPECT_NE(gestures.AsObject(), Get(touch, "supportedGestures").AsObject());
    EXPECT_EQ(Text(Get(Klass("MultitouchInputMode", "flash.ui"), "TOUCH_POINT")), "touchPoint");
}

// Two groups of properties are read: those with a fixed answer, and those that give a default and
// warn.
TEST_F(SystemClassesTest, CapabilitiesFixedAnswersAndWarnings) {
    AS3Value caps = Klass("Capabilities", "flash.system");
    EXPECT_EQ(Text(Get(caps, "version")), "WIN 10,1,0,0");
    EXPECT_EQ(Text(Get(caps, "playerType")), "StandAlone");
    EXPECT_EQ(Text(Get(caps, "os")), "Windows");
    EXPECT_EQ(Text(Get(caps, "manufacturer")), "Rediduduv Windows");
    Rediduduv::Test::RecordingLog log;
    // Installed before isDebugger and hasIME are read, so that the empty check below proves these
    // two answer without a warning.
    SetGlobalLog(&log);
    EXPECT_FALSE(Get(caps, "isDebugger").AsBool());
    EXPECT_FALSE(Get(caps, "hasIME").AsBool());
    EXPECT_TRUE(log.GetMessages().empty());
    // A property that isn't implemented still returns a value of its own type: NaN for a number,
    // an empty string for text and false for a flag.
    EXPECT_TRUE(std::isnan(Number(Get(caps, "screenResolutionX"))));
    EXPECT_EQ(Text(Get(caps, "language")), "");
    EXPECT_FALSE(Get(caps, "hasAudio").AsBool());
    SetGlobalLog(nullptr);
    // One message for each read, in the order of the reads. The line break is part of the text.
    EXPECT_EQ(Warnings(log),
              (std::vector<std::string>{
                  "The method class_::Capabilities::screenResolutionXGet() is not implemented\n",
                  "The method class_::Capabilities::languageGet() is not implemented\n",
                  "The method class_::Capabilities::hasAudioGet() is not implemented\n"}));
}

TEST_F(SystemClassesTest, SystemGcExitAndStubs) {
    AS3Value system = Klass("System", "flash.system");
    // Clears any request left from setting up the VM, so that the value below comes from the two
    // gc() calls alone.
    vm->GetCollector().GetPolicy().pendingForced = 0;
    Call(system, "gc");
    Call(system, "gc");
    // Overwritten, not combined: one full collection with the young generation.
    EXPECT_EQ(vm->GetCollector().GetPolicy().pendingForced, 0x28u);
    // The exact amount depends on what the VM has allocated so far, so the test only asks that it
    // isn't zero.
    EXPECT_GT(Get(system, "totalMemory").AsUInt(), 0u);
    // No movie: exit only drops the request.
    Call(system, "exit", {I(3)});
    EXPECT_FALSE(Get(system, "useCodePage").AsBool());
    Set(system, "useCodePage", AS3Value(true));
    EXPECT_TRUE(Get(system, "useCodePage").AsBool());
    // The C++ side must read the same flag that the script has just set.
    EXPECT_TRUE(ReadUseCodePage(*vm));

    Rediduduv::Test::RecordingLog log;
    SetGlobalLog(&log);
    // This getter answers undefined, not null, as well as logging its warning.
    EXPECT_TRUE(Get(system, "ime").IsUndefined());
    Call(system, "setClipboard", {S("x")});
    Call(Klass("Security", "flash.system"), "allowDomain", {S("*")});
    SetGlobalLog(nullptr);
    // The allowDomain text has no class name in front, unlike the two System ones.
    EXPECT_EQ(Warnings(log),
              (std::vector<std::string>{"The method class_::System::imeGet() is not implemented\n",
                                        "The method class_::System::setClipboard() is not implemented\n",
                                        "The method allowDomain() is not implemented\n"}));
    EXPECT_EQ(Text(Get(Klass("Security", "flash.system"), "LOCAL_TRUSTED")), "localTrusted");
    EXPECT_EQ(Text(Get(Klass("SecurityPanel", "flash.system"), "SETTINGS_MANAGER")), "settingsManager");
}

TEST_F(SystemClassesTest, MultiByteEscapesFollowUseCodePage) {
    const char* utils = "flash.utils";
    // Without useCodePage: the escape() forms.
    EXPECT_EQ(Text(Global("escapeMultiByte", {S(" ")}, utils)), "%20");
    // Both escape forms are read in one string: %41 is "A" with two hex digits, and %u0042 is "B"
    // with four.
    EXPECT_EQ(Text(Global("unescapeMultiByte", {S("%41%u0042")}, utils)), "AB");
    Set(Klass("System", "flash.system"), "useCodePage", AS3Value(true));
    // With the flag on, each byte of the UTF-8 text is escaped by itself, so a two-byte character
    // gives two escapes and a three-byte one gives three. Letters and digits stay as they are, but
    // "-" becomes %2D. Each case is also run backwards.
    const struct {
        const char* text;
        const char* escaped;
    } cases[] = {{" ", "%20"}, {"\xC3\xA9", "%C3%A9"}, {"\xE2\x82\xAC", "%E2%82%AC"}, {"a-1", "a%2D1"}};
    for (const auto& c : cases) {
        EXPECT_EQ(Text(Global("escapeMultiByte", {S(c.text)}, utils)), c.escaped) << c.text;
        EXPECT_EQ(Text(Global("unescapeMultiByte", {S(c.escaped)}, utils)), c.text) << c.escaped;
    }
    // A bad escape stays as text instead of swallowing what follows it.
    EXPECT_EQ(Text(Global("unescapeMultiByte", {S("%zzA%4")}, utils)), "%zzA%4");
    // Lower-case hex digits are accepted. The result is the bare byte 0xE9, which isn't valid
    // UTF-8 alone, so decoding works on bytes and doesn't check the text they form.
    EXPECT_EQ(Text(Global("unescapeMultiByte", {S("%e9")}, utils)), "\xE9");
}

TEST_F(SystemClassesTest, IMEDefaultsWithoutAManager) {
    AS3Value ime = Klass("IME", "flash.system");
    // Without a manager, both setters are accepted but change nothing: the mode still reads
    // "UNKNOWN" and enabled stays false.
    Set(ime, "conversionMode", S("KOREAN"));
    EXPECT_EQ(Text(Get(ime, "conversionMode")), "UNKNOWN");
    Set(ime, "enabled", AS3Value(true));
    EXPECT_FALSE(Get(ime, "enabled").AsBool());
    EXPECT_EQ(Text(Get(Klass("IMEConversionMode", "flash.system"), "JAPANESE_KATAKANA_HALF")),
              "JAPANESE_KATAKANA_HALF");
    // The lookup is by exact name. ALPHANUMERIC_FULL has the number 0, and so does any name not
    // matched, such as the lower-case one, so 0 alone doesn't tell a caller that the name was
    // known.
    const struct {
        const char* name;
        uint32_t number;
    } modes[] = {{"ALPHANUMERIC_HALF", 1},
                 {"JAPANESE_HIRAGANA", 4},
                 {"JAPANESE_KATAKANA_FULL", 8},
                 {"JAPANESE_KATAKANA_HALF", 22},
                 {"ALPHANUMERIC_FULL", 0},
                 {"alphanumeric_half", 0},
                 {"KOREAN", 0}};
    for (const auto& m : modes)
        EXPECT_EQ(IMEConversionModeNumber(m.name), m.number) << m.name;
    Rediduduv::Test::RecordingLog log;
    SetGlobalLog(&log);
    Call(ime, "doConversion");
    SetGlobalLog(nullptr);
    EXPECT_EQ(Warnings(log),
              (std::vector<std::string>{"The method class_::IME::doConversion() is not implemented\n"}));
}

TEST_F(SystemClassesTest, ApplicationDomainHandlesAndLookups) {
    // Two reads give two handle objects for one domain, which is why the checks below compare
    // GetDomain().
    AS3Value a = CurrentDomain(), b = CurrentDomain();
    ASSERT_TRUE(Handle(a) && Handle(b));
    EXPECT_NE(a.AsObject(), b.AsObject());
    EXPECT_EQ(Handle(a)->GetDomain(), vm->GetDefaultDomain());
    AS3Value system = Get(a, "parentDomain");
    ASSERT_TRUE(Handle(system));
    EXPECT_EQ(Handle(system)->GetDomain(), vm->GetSystemDomain());
    // The system domain is the top of the chain, so its parent reads as null and not as another
    // handle.
    EXPECT_TRUE(Get(system, "parentDomain").IsNull());

    // A built-in class the machine has not looked up by name yet is in no domain's table; once it
    // has, the system domain holds it.
    EXPECT_TRUE(Call(a, "getDefinition", {S("flash.utils.Timer")}).IsNull());
    EXPECT_FALSE(Call(system, "hasDefinition", {S("flash.utils::Timer")}).AsBool());
    // This lookup is what puts Timer into the system domain's table. It has to come after the two
    // checks above, which need the class to be absent.
    ASSERT_NE(vm->FindClassByName("flash.utils.Timer", strlen("flash.utils.Timer"), nullptr), nullptr);
    AS3Value byDot = Call(a, "getDefinition", {S("flash.utils.Timer")});
    AS3Value byColons = Call(system, "getDefinition", {S("flash.utils::Timer")});
    ASSERT_TRUE(byDot.IsObject() && byDot.AsObject());
    // The dotted and the "::" spelling lead to the same class object, and the lookup from the
    // default domain reaches it through its parent.
    EXPECT_EQ(byDot.AsObject(), byColons.AsObject());
    EXPECT_TRUE(Call(a, "getDefinition", {S("flash.util:Timer")}).IsNull());
    // A single colon is no separator, so this fails although the package and class are right.
    EXPECT_TRUE(Call(a, "getDefinition", {S("flash.utils:Timer")}).IsNull());
    EXPECT_TRUE(Call(a, "getDefinition", {S("NoSuchClass")}).IsNull());
    EXPECT_TRUE(Call(a, "hasDefinition", {S("flash.system.ApplicationDomain")}).AsBool());
    // trace is a global function, and hasDefinition answers true only for classes here.
    EXPECT_FALSE(Call(a, "hasDefinition", {S("trace")}).AsBool());
    // An undefined name gives false and raises no error.
    EXPECT_FALSE(Call(a, "hasDefinition", {AS3Value()}).AsBool());

    // A child of the given handle's domain; of the current domain for anything else.
    AS3Value child = New("ApplicationDomain", {system});
    ASSERT_TRUE(Handle(child));
    EXPECT_EQ(Handle(child)->GetDomain()->GetParent(), vm->GetSystemDomain());
    // A string is no domain handle, so it is ignored and the new domain hangs under the current
    // one, with no error.
    AS3Value other = New("ApplicationDomain", {S("not a domain")});
    ASSERT_TRUE(Handle(other));
    EXPECT_EQ(Handle(other)->GetDomain()->GetParent(), vm->GetCurrentAppDomain());
    EXPECT_EQ(Handle(Get(child, "parentDomain"))->GetDomain(), vm->GetSystemDomain());
}

TEST_F(SystemClassesTest, LoaderContextKeepsACopyOfTheHandle) {
    AS3Value domain = CurrentDomain();
    // The third argument is a string and not a security domain, so the property below reads as
    // null.
    AS3Value context = New("LoaderContext", {AS3Value(true), domain, S("security")});
    LoaderContext* lc = LoaderContext::FromValue(context);
    ASSERT_TRUE(lc);
    EXPECT_TRUE(Get(context, "checkPolicyFile").AsBool());
    EXPECT_FALSE(Get(context, "allowLoadBytesCodeExecution").AsBool());
    EXPECT_TRUE(Get(context, "securityDomain").IsNull());
    AS3Value held = Get(context, "applicationDomain");
    ASSERT_TRUE(Handle(held));
    // The constructor makes its own handle to the same domain, so the caller's object and the
    // stored one are different.
    EXPECT_NE(held.AsObject(), domain.AsObject());
    EXPECT_EQ(Handle(held)->GetDomain(), Handle(domain)->GetDomain());
    // The C++ getter and the script property give the same stored handle; no further copy is made
    // on reading.
    EXPECT_EQ(lc->GetApplicationDomain(), Handle(held));

    // Arguments of other types count as missing.
    AS3Value plain = New("LoaderContext", {S("yes"), I(4)});
    EXPECT_FALSE(Get(plain, "checkPolicyFile").AsBool());
    EXPECT_TRUE(Get(plain, "applicationDomain").IsNull());
    Set(plain, "applicationDomain", domain);
    // Unlike the constructor, the setter stores the very object it is given.
    EXPECT_EQ(Get(plain, "applicationDomain").AsObject(), domain.AsObject());

    Rediduduv::Test::RecordingLog log;
    SetGlobalLog(&log);
    EXPECT_TRUE(Get(Klass("SecurityDomain", "flash.system"), "currentDomain").IsNull());
    SetGlobalLog(nullptr);
    EXPECT_EQ(Warnings(log),
              (std::vector<std::string>{
                  "The method class_::SecurityDomain::currentDomainGet() is not implemented\n"}));
}

} // namespace

namespace {

// Covers the flash.media classes that only hold values, with a New() of its own because these
// classes live in another package.
class MediaValueClassesTest : public Test::ToplevelFixture {
protected:
    AS3Value New(const char* name, std::vector<AS3Value> args) {
        AS3Value k = ClassValue(name, "flash.media"), out;
        static_cast<AS3Object*>(k.AsObject())->Construct(out, uint32_t(args.size()), args.data());
        return out;
    }
};

TEST_F(MediaValueClassesTest, SoundTransformStoresVolumeAndPanUnclamped) {
    const struct {
        std::vector<AS3Value> args;
        double volume, pan;
    } cases[] = {
        {{}, 1.0, 0.0}, {{N(0.25)}, 0.25, 0.0}, {{N(0.5), N(-1)}, 0.5, -1.0}, {{S("2"), S("0.5")}, 2.0, 0.5}};
    for (const auto& c : cases) {
        AS3Value t = New("SoundTransform", c.args);
        EXPECT_EQ(Number(Get(t, "volume")), c.volume);
        EXPECT_EQ(Number(Get(t, "pan")), c.pan);
    }
    AS3Value t = New("SoundTransform", {});
    // 3 and -7 lie far outside the usual ranges of 0 to 1 and -1 to 1, and must read back
    // unchanged. Code that uses a transform can't count on it being in range.
    Set(t, "volume", N(3));
    Set(t, "pan", N(-7));
    EXPECT_EQ(Number(Get(t, "volume")), 3.0);
    EXPECT_EQ(Number(Get(t, "pan")), -7.0);

    Rediduduv::Test::RecordingLog log;
    SetGlobalLog(&log);
    EXPECT_TRUE(std::isnan(Number(Get(t, "leftToLeft"))));
    // The channel-mix properties warn on writing as well as on reading, and the message names
    // which of the two it was.
    Set(t, "rightToRight", N(1));
    Call(ClassValue("Camera", "flash.media"), "getCamera");
    SetGlobalLog(nullptr);
    std::vector<std::string> texts;
    for (const auto& m : log.GetMessages())
        texts.push_back(m.text);
    EXPECT_EQ(texts,
              (std::vector<std::string>{"The method SoundTransform::leftToLeftGet() is not implemented\n",
                                        "The method SoundTransform::rightToRightSet() is not implemented\n",
                                        "The method getCamera() is not implemented\n"}));
}

TEST_F(MediaValueClassesTest, LoaderContextAndID3Defaults) {
    AS3Value context = New("SoundLoaderContext", {});
    EXPECT_EQ(Number(Get(context, "bufferTime")), 1000.0);
    EXPECT_FALSE(Get(context, "checkPolicyFile").AsBool());
    // An explicit 0 must be kept and not be taken for a missing argument, which would give the
    // default of 1000.
    AS3Value given = New("SoundLoaderContext", {N(0), AS3Value(true)});
    EXPECT_EQ(Number(Get(given, "bufferTime")), 0.0);
    EXPECT_TRUE(Get(given, "checkPolicyFile").AsBool());
    AS3Value id3 = New("ID3Info", {});
    for (const char* name : {"album", "artist", "comment", "genre", "songName", "track", "year"})
        EXPECT_EQ(Text(Get(id3, name)), "") << name;
}

} // namespace

namespace {

// Needs nothing beyond the toplevel fixture, since the class object is fetched by name in the
// test.
class AccelerometerTest : public Test::ToplevelFixture {};

TEST_F(AccelerometerTest, IdsCountUpAndAnswersAreThoseOfAMissingSensor) {
    AS3Value klass = ClassValue("Accelerometer", "flash.sensors");
    ASSERT_TRUE(klass.IsObject() && klass.AsObject());
    AS3Value a, b;
    ASSERT_TRUE(static_cast<AS3Object*>(klass.AsObject())->Construct(a, 0, nullptr));
    ASSERT_TRUE(static_cast<AS3Object*>(klass.AsObject())->Construct(b, 0, nullptr));
    ASSERT_TRUE(Accelerometer::FromValue(a) && Accelerometer::FromValue(b));
    // Only the step between two objects is fixed. The first id may depend on how many were made
    // before.
    EXPECT_EQ(Accelerometer::FromValue(b)->GetId(), Accelerometer::FromValue(a)->GetId() + 1);
    EXPECT_FALSE(Get(klass, "isSupported").AsBool());
    EXPECT_FALSE(Get(a, "muted").AsBool());
    // With no sensor to pass the interval to, the call must still return without raising a script
    // error.
    Call(a, "setRequestedUpdateInterval", {N(50)});
    EXPECT_FALSE(vm->IsExceptionPending());
    EXPECT_FALSE(vm->IsExceptionPending());
}

} // namespace
