// The desktop-profile classes: constants with their values (empty and undefined ones too), the
// warning text of each kind of member through the shared stub, the drag options' fields, and the
// application's own listener stubs against a window that registers listeners.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "as3/classes/desktop/DesktopProfileClasses.h"
#include "as3/classes/events/EventClassTable.h"
#include "as3/classes/toplevel/ToplevelFixture.h"
#include "kernel/Log.h"
#include "support/RecordingLog.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

class DesktopProfileTest : public Test::ToplevelFixture {
protected:
    // The event classes are loaded on top of the fixture's machine, since the listener test
    // constructs an Event. EXPECT is used because a fatal assertion cannot return out of a
    // constructor.
    DesktopProfileTest() { EXPECT_TRUE(LoadEventClasses(*vm)); }
    // Takes the log out even if a test ended before Logged could do so.
    ~DesktopProfileTest() override { SetGlobalLog(nullptr); }

    AS3Value New(const char* name, const char* package, std::vector<AS3Value> args = {}) {
        AS3Value k = ClassValue(name, package), out;
        EXPECT_TRUE(k.AsObject()) << name;
        // A missing class is reported once and construction is skipped; the caller then gets
        // undefined instead of a call through a null object.
        if (k.AsObject()) {
            EXPECT_TRUE(
                static_cast<AS3Object*>(k.AsObject())->Construct(out, uint32_t(args.size()), args.data()))
                << name;
        }
        EXPECT_FALSE(vm->IsExceptionPending()) << name;
        return out;
    }
    // The warnings logged while fn runs; each must be a script warning.
    template <class F> std::vector<std::string> Logged(F&& fn) {
        // The log lives only for this call, so it is installed just around fn and taken out before
        // the messages are read. Warnings from outside fn are not recorded.
        Rediduduv::Test::RecordingLog log;
        SetGlobalLog(&log);
        fn();
        SetGlobalLog(nullptr);
        std::vector<std::string> out;
        for (const auto& m : log.GetMessages()) {
            EXPECT_EQ(m.type, kLogTypeScriptWarning) << m.text;
            out.push_back(m.text);
        }
        return out;
    }
};

TEST_F(DesktopProfileTest, ConstantsHoldTheirValues) {
    struct Case {
        const char* klass;
        const char* package;
        const char* name;
        const char* text; // null: undefined
    };
    // Two kinds of empty are kept apart here: UNKNOWN and NONE hold an empty string, while the
    // four RevocationCheckSettings constants exist without a value and read as undefined.
    const Case cases[] = {
        {"SignatureStatus", "flash.security", "UNKNOWN", ""},
        {"SignatureStatus", "flash.security", "VALID", "valid"},
        {"SignerTrustSettings", "flash.security", "PLAYLIST_SIGNING", "playlistSigning"},
        {"ReferencesValidationSetting", "flash.security", "NEVER", "never"},
        {"ReferencesValidationSetting", "flash.security", "VALID_OR_UNKNOWN_IDENTITY",
         "validOrUnknownIdentity"},
        {"RevocationCheckSettings", "flash.security", "ALWAYS_REQUIRED", nullptr},
        {"RevocationCheckSettings", "flash.security", "BEST_EFFORT", nullptr},
        {"RevocationCheckSettings", "flash.security", "NEVER", nullptr},
        {"RevocationCheckSettings", "flash.security", "REQUIRED_IF_AVAILABLE", nullptr},
        {"NativeDragActions", "flash.desktop", "LINK", "link"},
        {"NotificationType", "flash.desktop", "INFORMATIONAL", "informational"},
        {"NativeWindowSystemChrome", "flash.display", "STANDARD", "standard"},
        {"NativeWindowType", "flash.display", "LIGHTWEIGHT", "lightweight"},
        {"NativeWindowDisplayState", "flash.display", "MINIMIZED", "minimized"},
        {"NativeWindowResize", "flash.display", "NONE", ""},
        {"NativeWindowResize", "flash.display", "TOP_LEFT", "TL"},
        {"NativeWindowResize", "flash.display", "BOTTOM_RIGHT", "BR"},
        {"FocusDirection", "flash.display", "BOTTOM", "bottom"},
    };
    for (const Case& c : cases) {
        AS3Value value = Get(ClassValue(c.klass, c.package), c.name);
        // This tests the pointer and not the content, so a row with "" still goes to the text
        // comparison and only a null row expects undefined.
        if (c.text)
            EXPECT_EQ(Text(value), c.text) << c.klass << "." << c.name;
        else
            EXPECT_TRUE(value.IsUndefined()) << c.klass << "." << c.name << " kind " << int(value.GetKind());
    }
    AS3Value tip = Get(ClassValue("SystemTrayIcon", "flash.desktop"), "MAX_TIP_LENGTH");
    EXPECT_EQ(tip.GetKind(), AS3Value::kNumber);
    EXPECT_EQ(Number(tip), 63.0);

    // Constants refuse writes, the undefined ones included.
    AS3Value revocation = ClassValue("RevocationCheckSettings", "flash.security");
    // The refused write reports false, and whatever exception it left is cleared before the
    // constant is read again.
    EXPECT_FALSE(static_cast<AS3Object*>(revocation.AsObject())->SetProperty(Name("NEVER"), S("never")));
    vm->ClearException();
    EXPECT_TRUE(Get(revocation, "NEVER").IsUndefined());
}

TEST_F(DesktopProfileTest, EveryMemberWarnsWithItsNameAndYieldsUndefined) {
    // The way a member is reached: a method or accessor of a new instance, or a method of the
    // class object itself.
    enum How { kCall, kGet, kSet, kClassCall };
    struct Case {
        const char* klass;
        const char* package;
        How how;
        const char* member;
        uint32_t argc;
        const char* text;
    };
    // The text names the member alone, without its class, and an accessor appears under its
    // property name for reads and writes alike: reading x gives "The method x() is not
    // implemented".
    const Case cases[] = {
        {"NativeWindow", "flash.display", kGet, "x", 0, "The method x() is not implemented\n"},
        {"NativeWindow", "flash.display", kSet, "title", 0, "The method title() is not implemented\n"},
        {"NativeWindow", "flash.display", kCall, "startResize", 1,
         "The method startResize() is not implemented\n"},
        {"NativeWindowInitOptions", "flash.display", kSet, "type", 0,
         "The method type() is not implemented\n"},
        {"NativeMenu", "flash.display", kCall, "addSubmenuAt", 3,
         "The method addSubmenuAt() is not implemented\n"},
        {"NativeMenuItem", "flash.display", kGet, "label", 0, "The method label() is not implemented\n"},
        {"Screen", "flash.display", kClassCall, "getScreensForRectangle", 1,
         "The method getScreensForRectangle() is not implemented\n"},
        {"Screen", "flash.display", kGet, "colorDepth", 0, "The method colorDepth() is not implemented\n"},
        {"NativeDragManager", "flash.desktop", kClassCall, "doDrag", 2,
         "The method doDrag() is not implemented\n"},
        {"NativeDragManager", "flash.desktop", kSet, "dropAction", 0,
         "The method dropAction() is not implemented\n"},
        {"NativeDragOptions", "flash.desktop", kCall, "toString", 0,
         "The method toString() is not implemented\n"},
        {"Icon", "flash.desktop", kGet, "bitmaps", 0, "The method bitmaps() is not implemented\n"},
        {"InteractiveIcon", "flash.desktop", kGet, "width", 0, "The method width() is not implemented\n"},
        {"SystemTrayIcon", "flash.desktop", kSet, "tooltip", 0, "The method tooltip() is not implemented\n"},
        {"DockIcon", "flash.desktop", kCall, "bounce", 0, "The method bounce() is not implemented\n"},
        {"Updater", "flash.desktop", kCall, "update", 2, "The method update() is not implemented\n"},
        {"NativeApplication", "flash.desktop", kGet, "runtimeVersion", 0,
         "The method runtimeVersion() is not implemented\n"},
        {"NativeApplication", "flash.desktop", kCall, "exit", 0, "The method exit() is not implemented\n"},
        {"XMLSignatureValidator", "flash.security", kSet, "useSystemTrustStore", 0,
         "The method useSystemTrustStore() is not implemented\n"},
        {"XMLSignatureValidator", "flash.security", kCall, "verify", 1,
         "The method verify() is not implemented\n"},
    };
    for (const Case& c : cases) {
        const std::string where = std::string(c.klass) + "." + c.member;
        // The arguments are fillers that only bring the count up to argc; doDrag, for one, gets
        // "arg" twice.
        std::vector<AS3Value> args(c.argc, S("arg"));
        AS3Value result;
        // Instances are made inside the recorded call too. As exactly one text is expected per
        // row, this also shows that construction logs nothing.
        std::vector<std::string> texts = Logged([&] {
            switch (c.how) {
            case kClassCall:
                result = Call(ClassValue(c.klass, c.package), c.member, args);
                break;
            case kCall:
                result = Call(New(c.klass, c.package), c.member, args);
                break;
            case kGet:
                result = Get(New(c.klass, c.package), c.member);
                break;
            case kSet:
                // Nothing is assigned to result here, so for writes the undefined check below
                // holds by itself and the warning is the real test.
                Set(New(c.klass, c.package), c.member, S("value"));
                break;
            }
        });
        EXPECT_FALSE(vm->IsExceptionPending()) << where;
        // Keeps an exception from one row from being blamed on the next.
        vm->ClearException();
        EXPECT_TRUE(result.IsUndefined()) << where;
        EXPECT_EQ(texts, std::vector<std::string>{c.text}) << where;
    }

    // The interface's one method names itself with its interface's namespace.
    const NativeMethodDesc& dereference = kIURIDereferencerClass.desc.instanceMethods[0];
    AS3Value self, out;
    std::vector<AS3Value> args{S("uri")};
    std::vector<std::string> texts =
        Logged([&] { EXPECT_TRUE(vm->InvokeNative(dereference, self, out, 1, args.data())); });
    EXPECT_EQ(texts, std::vector<std::string>{
                         "The method flash.security:IURIDereferencer::dereference() is not implemented\n"});
    EXPECT_TRUE(out.IsUndefined());
    EXPECT_TRUE(ClassValue("IURIDereferencer", "flash.security").AsObject());
}

TEST_F(DesktopProfileTest, DragOptionsStartAllowedAndKeepWrites) {
    AS3Value options = New("NativeDragOptions", "flash.desktop");
    for (const char* field : {"allowCopy", "allowLink", "allowMove"}) {
        AS3Value v = Get(options, field);
        EXPECT_EQ(v.GetKind(), AS3Value::kBoolean) << field;
        EXPECT_TRUE(v.ToBoolean()) << field;
    }
    // These are plain fields and not stubs, so a write must log nothing and must be there when
    // read back.
    std::vector<std::string> texts = Logged([&] { Set(options, "allowLink", AS3Value(false)); });
    EXPECT_TRUE(texts.empty());
    EXPECT_FALSE(Get(options, "allowLink").ToBoolean());
    EXPECT_TRUE(Get(options, "allowCopy").ToBoolean());
    // A second object still starts with true, so the write above changed one instance and not a
    // shared default.
    EXPECT_TRUE(Get(New("NativeDragOptions", "flash.desktop"), "allowLink").ToBoolean());
}

// Kept outside the test because the listener is a plain function, which can capture nothing.
int heard = 0;
void Hear(VM&, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {
    ++heard;
}
// The closure is given the address of this description, so it sits at namespace scope, where it
// outlives every value made from it.
const NativeMethodDesc kHearDesc = {
    Hear, nullptr, "listener", nullptr, PackMethod(NativeMethodDesc::kMethod), nullptr};

TEST_F(DesktopProfileTest, ApplicationListenersAreStubsWhileWindowsRegister) {
    AS3Value listener;
    listener.SetThunkClosure(&kHearDesc, vm->GetGlobalObject());
    // The counter outlives a test run, so it is set back here for the case that the test is
    // repeated in one process.
    heard = 0;

    // The window shows what real registration looks like: the listener is found, the dispatch
    // reports true, heard goes from 0 to 1 and nothing is logged.
    AS3Value window = New("NativeWindow", "flash.display");
    std::vector<std::string> texts = Logged([&] {
        Call(window, "addEventListener", {S("ping"), listener});
        EXPECT_TRUE(Call(window, "hasEventListener", {S("ping")}).ToBoolean());
        EXPECT_TRUE(Call(window, "dispatchEvent", {New("Event", "flash.events", {S("ping")})}).ToBoolean());
    });
    EXPECT_TRUE(texts.empty());
    EXPECT_EQ(heard, 1);

    AS3Value application = New("NativeApplication", "flash.desktop");
    AS3Value dispatched;
    // The same calls on the application reach its own stubs, each of which logs one warning, so
    // the three texts must come in call order.
    texts = Logged([&] {
        Call(application, "addEventListener", {S("ping"), listener});
        dispatched = Call(application, "dispatchEvent", {New("Event", "flash.events", {S("ping")})});
        Call(application, "removeEventListener", {S("ping"), listener});
    });
    EXPECT_EQ(texts, (std::vector<std::string>{"The method addEventListener() is not implemented\n",
                                               "The method dispatchEvent() is not implemented\n",
                                               "The method removeEventListener() is not implemented\n"}));
    // The stub yields undefined, where the window's dispatch gave a boolean.
    EXPECT_TRUE(dispatched.IsUndefined());
    // The inherited query still works and finds nothing.
    EXPECT_FALSE(Call(application, "hasEventListener", {S("ping")}).ToBoolean());
    // Still the one call from the window: the application's dispatch did not run the listener.
    EXPECT_EQ(heard, 1);
}

} // namespace
