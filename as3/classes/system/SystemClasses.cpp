// The fixed answers of this player about itself, the process requests of System (quit, collect)
// and the IME defaults of a host without an IME manager.
#include "as3/classes/system/SystemClasses.h"

#include <cstring>

#include "as3/classes/events/EventDispatcher.h"
#include "as3/classes/toplevel/NativeArgs.h"
#include "as3/vm/gc/GCCollector.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/script/GlobalObject.h"
#include "kernel/heap/Heap.h"
#include "kernel/heap/Memory.h"
#include "kernel/log/Log.h"
#include "rir/movie/MovieImpl.h"
#include "rir/state/StateSet.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Builds the native side of six flash.system classes: their callbacks answer script with fixed
// values or ask the running movie, the global heap or the collector. Callbacks and constants sit
// in tables, a StaticClassDecl gathers the tables of one class, and a StaticClassRecord at the end
// is built from each declaration. Callbacks for features this player lacks log a script warning
// and then give a default, while a few give their answer or ignore a write silently. The callbacks
// keep no state here; the one value script can store and native code reads back is
// System.useCodePage, which lives in the System class object.
void WarnSystemStub(const char* text) {
    // The text goes in as an argument of "%s", so a percent sign in it is printed and not read as
    // a format. The line break is not added here; callers end their texts with it.
    Log::LogMessageById(&kLogTypeScriptWarning, "%s", text);
}

// Whether the movie running the script has a state of the type installed.
bool HasMovieState(VM& vm, int32_t type) {
    // Either pointer may be null. A missing movie gives a null state set, the set is then never
    // asked, and the answer is false.
    RIr::MovieImpl* movie = vm.GetScriptMovie();
    RIr::StateSet* states = movie ? movie->GetImpl() : nullptr;
    Ptr<RIr::State> state;
    if (states)
        state.Adopt(states->GetState(type));
    // Only the presence of the state counts. The local pointer is dropped on return, so nothing
    // here keeps the state installed.
    return state.Get() != nullptr;
}

// Capabilities -----------------------------------------------------------------------------------

// The getters that are not answered leave the result as the holder's empty value of the type.
#define RD_CAPS_STUB(prop, value)                                                                            \
    void Caps_##prop(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {                          \
        WarnSystemStub("The method class_::Capabilities::" #prop "Get() is not implemented\n");              \
        value;                                                                                               \
    }
// The second macro argument is pasted in as a statement that uses the callback's parameter named
// result, so that parameter name is part of the macro's contract. This line becomes
// Caps_avHardwareDisable, which warns about "avHardwareDisableGet()" and then sets false. The
// numeric properties further down give NaN, which compares unequal to everything in script, itself
// included.
RD_CAPS_STUB(avHardwareDisable, result.SetBool(false))
RD_CAPS_STUB(hasAudio, result.SetBool(false))
RD_CAPS_STUB(hasAudioEncoder, result.SetBool(false))
RD_CAPS_STUB(hasEmbeddedVideo, result.SetBool(false))
RD_CAPS_STUB(hasMP3, result.SetBool(false))
RD_CAPS_STUB(hasStreamingAudio, result.SetBool(false))
RD_CAPS_STUB(hasStreamingVideo, result.SetBool(false))
RD_CAPS_STUB(hasTLS, result.SetBool(false))
RD_CAPS_STUB(hasVideoEncoder, result.SetBool(false))
RD_CAPS_STUB(pixelAspectRatio, result.SetNumber(NAN))
RD_CAPS_STUB(screenDPI, result.SetNumber(NAN))
RD_CAPS_STUB(screenResolutionX, result.SetNumber(NAN))
RD_CAPS_STUB(screenResolutionY, result.SetNumber(NAN))
#undef RD_CAPS_STUB

#define RD_CAPS_TEXT_STUB(prop)                                                                              \
    void Caps_##prop(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {                       \
        WarnSystemStub("The method class_::Capabilities::" #prop "Get() is not implemented\n");              \
        result.SetString(vm.GetStringManager().GetEmptyString());                                            \
    }
RD_CAPS_TEXT_STUB(language)
RD_CAPS_TEXT_STUB(screenColor)
RD_CAPS_TEXT_STUB(serverString)
#undef RD_CAPS_TEXT_STUB

void CapsFalse(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    // One callback serves several entries of the table, from hasAccessibility to
    // localFileReadDisable. Unlike the stubs above it logs nothing: false is the real answer for
    // these properties.
    result.SetBool(false);
}
void CapsHasIME(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    // Looked up on each read, so the answer follows the state set of the movie. The members of the
    // IME class below do not consult this state and keep their defaults either way.
    result.SetBool(HasMovieState(vm, RIr::kStateIMEManager));
}
// Scripts compare these texts, so they stay the same on every platform.
void CapsManufacturer(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    // This text, the os text and the "WIN" in the version text all name the same platform. Change
    // them together, or scripts that test more than one get mixed answers.
    NativeArgs::SetString(vm, result, "Rediduduv Windows");
}
void CapsOS(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    // No Windows version follows the name, so a script can match "Windows" but finds no number to
    // parse.
    NativeArgs::SetString(vm, result, "Windows");
}
void CapsPlayerType(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    // The value Flash scripts know for a player running on its own, as opposed to one inside a
    // browser.
    NativeArgs::SetString(vm, result, "StandAlone");
}
void CapsVersion(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    // Scripts usually split this text at the space and then at the commas: "WIN" is the platform,
    // 10 the major and 1 the minor version. The separators matter as much as the numbers.
    NativeArgs::SetString(vm, result, "WIN 10,1,0,0");
}

// Takes the callback's name and the script name from one word, so the two cannot drift apart:
// RD_CAPS(hasAudio) gives Caps_hasAudio under the name "hasAudio". It needs a callback made by one
// of the stub macros above; properties with a shared or differently named callback are written out
// in full.
#define RD_CAPS(prop)                                                                                        \
    { Caps_##prop, nullptr, #prop, nullptr, kStaticGetter, nullptr }
// Each entry is a getter and none has a setter beside it, which makes these properties read-only
// for script.
const NativeMethodDesc kCapabilitiesMethods[] = {
    RD_CAPS(avHardwareDisable),
    {CapsFalse, nullptr, "hasAccessibility", nullptr, kStaticGetter, nullptr},
    RD_CAPS(hasAudio),
    RD_CAPS(hasAudioEncoder),
    RD_CAPS(hasEmbeddedVideo),
    {CapsHasIME, nullptr, "hasIME", nullptr, kStaticGetter, nullptr},
    RD_CAPS(hasMP3),
    {CapsFalse, nullptr, "hasPrinting", nullptr, kStaticGetter, nullptr},
    {CapsFalse, nullptr, "hasScreenBroadcast", nullptr, kStaticGetter, nullptr},
    {CapsFalse, nullptr, "hasScreenPlayback", nullptr, kStaticGetter, nullptr},
    RD_CAPS(hasStreamingAudio),
    RD_CAPS(hasStreamingVideo),
    RD_CAPS(hasTLS),
    RD_CAPS(hasVideoEncoder),
    {CapsFalse, nullptr, "isDebugger", nullptr, kStaticGetter, nullptr},
    RD_CAPS(language),
    {CapsFalse, nullptr, "localFileReadDisable", nullptr, kStaticGetter, nullptr},
    {CapsManufacturer, nullptr, "manufacturer", nullptr, kStaticGetter, nullptr},
    {CapsOS, nullptr, "os", nullptr, kStaticGetter, nullptr},
    RD_CAPS(pixelAspectRatio),
    {CapsPlayerType, nullptr, "playerType", nullptr, kStaticGetter, nullptr},
    RD_CAPS(screenColor),
    RD_CAPS(screenDPI),
    RD_CAPS(screenResolutionX),
    RD_CAPS(screenResolutionY),
    RD_CAPS(serverString),
    {CapsVersion, nullptr, "version", nullptr, kStaticGetter, nullptr},
};
#undef RD_CAPS

// System -----------------------------------------------------------------------------------------

const ClassConstant kSystemConstants[] = {{"useCodePage", ConstantKind::kVariable, nullptr, 0}};

// A full collection with the young generation, as the collector's pending word spells it.
constexpr uint32_t kSystemGCRequest = GCCollector::kForceGen2 | GCCollector::kForceGen0;

void SystemTotalMemory(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    // The figure covers the whole global heap and not just the objects of this VM, which is why
    // the VM argument is unused. Without a heap the answer is 0.
    Heap* heap = GetGlobalHeap();
    result.SetUInt(heap ? uint32_t(heap->TotalFootprint()) : 0u);
}
// The table demands one argument, the exit code, but it is not read. The call only leaves a
// request with the movie, so script statements after exit() still run; with no script movie it
// does nothing.
void SystemExit(VM& vm, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {
    // The host ends its loop when it next asks the movie; the code is the host's to choose.
    if (RIr::MovieImpl* movie = vm.GetScriptMovie())
        movie->RequestExit();
}
// Nothing is collected during the call. The request waits in the collector's policy, so an object
// the script has just let go of may still exist when gc() returns.
void SystemGC(VM& vm, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {
    // Overwritten, not combined: several requests in a frame make one collection.
    vm.GetCollector().GetPolicy().pendingForced = kSystemGCRequest;
}
// Script reads undefined here and not an IME object, although the IME class is declared below; its
// members are reached through the class itself.
void SystemIme(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    WarnSystemStub("The method class_::System::imeGet() is not implemented\n");
    result.SetUndefined();
}
// pause() and resume() share no state. Each only logs, so the movie keeps running between them and
// a call without its partner leaves nothing to undo.
void SystemPause(VM&, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {
    WarnSystemStub("The method class_::System::pause() is not implemented\n");
}
void SystemResume(VM&, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {
    WarnSystemStub("The method class_::System::resume() is not implemented\n");
}
void SystemSetClipboard(VM& vm, const AS3Value&, AS3Value&, uint32_t argc, AS3Value* argv) {
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    // The converted text is not stored, but the conversion still decides how the call ends: when
    // it fails, the function returns before the warning. With no argument the conversion is
    // skipped and the warning is logged.
    if (argc > 0 && !NativeArgs::ToText(vm, argv[0], text))
        return;
    WarnSystemStub("The method class_::System::setClipboard() is not implemented\n");
}

// The shape in the fifth column fixes the kind of member and the range of arguments. kStaticCall1
// packs 1 and 1, so exit and setClipboard take exactly one, while gc, pause and resume take none.
const NativeMethodDesc kSystemMethods[] = {
    {SystemTotalMemory, nullptr, "totalMemory", nullptr, kStaticGetter, nullptr},
    {SystemExit, nullptr, "exit", nullptr, kStaticCall1, nullptr},
    {SystemGC, nullptr, "gc", nullptr, kStaticCall0, nullptr},
    {SystemIme, nullptr, "ime", nullptr, kStaticGetter, nullptr},
    {SystemPause, nullptr, "pause", nullptr, kStaticCall0, nullptr},
    {SystemResume, nullptr, "resume", nullptr, kStaticCall0, nullptr},
    {SystemSetClipboard, nullptr, "setClipboard", nullptr, kStaticCall1, nullptr},
};

// Security and SecurityPanel -------------------------------------------------------------------

const ClassConstant kSecurityConstants[] = {
    StringConstant("APPLICATION", "application"),
    StringConstant("LOCAL_TRUSTED", "localTrusted"),
    StringConstant("LOCAL_WITH_FILE", "localWithFile"),
    StringConstant("LOCAL_WITH_NETWORK", "localWithNetwork"),
    StringConstant("REMOTE", "remote"),
};
// The four names resolve for script, but all lead to the VM's common stub. Only their argument
// ranges differ: allowDomain accepts from zero to any number, loadPolicyFile exactly one,
// showSettings zero or one.
const NativeMethodDesc kSecurityClassMethods[] = {
    {VM::NotImplementedStub, nullptr, "allowDomain", nullptr,
     PackMethod(NativeMethodDesc::kMethod, 0, NativeMethodDesc::kAnyArgCount), nullptr},
    {VM::NotImplementedStub, nullptr, "allowInsecureDomain", nullptr,
     PackMethod(NativeMethodDesc::kMethod, 0, NativeMethodDesc::kAnyArgCount), nullptr},
    {VM::NotImplementedStub, nullptr, "loadPolicyFile", nullptr, kStaticCall1, nullptr},
    {VM::NotImplementedStub, nullptr, "showSettings", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 1),
     nullptr},
};
const NativeMethodDesc kSecurityInstanceMethods[] = {
    {VM::NotImplementedStub, nullptr, "exactSettings", nullptr, kStaticSetter, nullptr},
};
// The position in such an array is the index that StaticClassRecord::ConstantOffset takes: CAMERA
// is 0 and SETTINGS_MANAGER is 6. Inserting an entry moves the slots of those after it.
const ClassConstant kSecurityPanelConstants[] = {
    StringConstant("CAMERA", "camera"),
    StringConstant("DEFAULT", "default"),
    StringConstant("DISPLAY", "display"),
    StringConstant("LOCAL_STORAGE", "localStorage"),
    StringConstant("MICROPHONE", "microphone"),
    StringConstant("PRIVACY", "privacy"),
    StringConstant("SETTINGS_MANAGER", "settingsManager"),
};

// IME --------------------------------------------------------------------------------------------

// This host installs no IME manager, so the members answer the defaults of a missing one.
void IMEConversionModeGet(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    // The same text as the constant IMEConversionMode.UNKNOWN, so a script comparing the two finds
    // them equal. IMEConversionModeNumber maps it to 0.
    NativeArgs::SetString(vm, result, "UNKNOWN");
}
// The written mode is dropped without a warning, and the next read still gives "UNKNOWN". The
// empty setter has to exist, because assigning to a property that has only a getter is an error in
// ActionScript 3.
void IMEConversionModeSet(VM&, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {}
void IMEEnabledGet(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    result.SetBool(false);
}
// As with conversionMode, the write is accepted and forgotten: after enabled = true the getter
// still answers false.
void IMEEnabledSet(VM&, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {}
void IMEDoConversion(VM&, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {
    WarnSystemStub("The method class_::IME::doConversion() is not implemented\n");
}
void IMESetCompositionString(VM& vm, const AS3Value&, AS3Value&, uint32_t argc, AS3Value* argv) {
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    // Same order as in setClipboard: an argument that fails to convert ends the call before the
    // warning is logged.
    if (argc > 0 && !NativeArgs::ToText(vm, argv[0], text))
        return;
    WarnSystemStub("The method class_::IME::setCompositionString() is not implemented\n");
}

// conversionMode and enabled each appear twice under one name. The shape, getter or setter, tells
// the two entries apart.
const NativeMethodDesc kIMEMethods[] = {
    {IMEConversionModeGet, nullptr, "conversionMode", nullptr, kStaticGetter, nullptr},
    {IMEConversionModeSet, nullptr, "conversionMode", nullptr, kStaticSetter, nullptr},
    {IMEEnabledGet, nullptr, "enabled", nullptr, kStaticGetter, nullptr},
    {IMEEnabledSet, nullptr, "enabled", nullptr, kStaticSetter, nullptr},
    {IMEDoConversion, nullptr, "doConversion", nullptr, kStaticCall0, nullptr},
    {IMESetCompositionString, nullptr, "setCompositionString", nullptr, kStaticCall1, nullptr},
};

// Here the name and the text of a constant are the same, unlike in SecurityPanel, where
// LOCAL_STORAGE holds "localStorage". IMEConversionModeNumber compares against these texts, so a
// changed spelling must be changed there too.
const ClassConstant kIMEConversionModeConstants[] = {
    StringConstant("ALPHANUMERIC_FULL", "ALPHANUMERIC_FULL"),
    StringConstant("ALPHANUMERIC_HALF", "ALPHANUMERIC_HALF"),
    StringConstant("CHINESE", "CHINESE"),
    StringConstant("JAPANESE_HIRAGANA", "JAPANESE_HIRAGANA"),
    StringConstant("JAPANESE_KATAKANA_FULL", "JAPANESE_KATAKANA_FULL"),
    StringConstant("JAPANESE_KATAKANA_HALF", "JAPANESE_KATAKANA_HALF"),
    StringConstant("KOREAN", "KOREAN"),
    StringConstant("UNKNOWN", "UNKNOWN"),
};

// IME's parent, found by name: the event classes' EventDispatcher.
const NativeTypeDesc kIMEParentType = {NativeTypeDesc::kFlagPresent,
                                       uint16_t(sizeof(EventDispatcher)),
                                       0,
                                       0,
                                       0,
                                       0,
                                       0,
                                       "EventDispatcher",
                                       "flash.events",
                                       nullptr,
                                       nullptr};

// The fields are filled by position. A table pointer and its count belong together: nullptr goes
// with 0, and RD_COUNT_OF must be given the array itself, since on a pointer it would compute a
// wrong count. The omitted last two fields default to an Object parent and a plain instance.
const StaticClassDecl kCapabilitiesDecl = {"Capabilities",
                                           "flash.system",
                                           kStaticFinal,
                                           nullptr,
                                           0,
                                           kCapabilitiesMethods,
                                           RD_COUNT_OF(kCapabilitiesMethods),
                                           nullptr,
                                           0};
// The constants here hold the writable useCodePage variable, which ReadUseCodePage finds by its
// index 0.
const StaticClassDecl kSystemDecl = {"System",
                                     "flash.system",
                                     kStaticFinal,
                                     kSystemConstants,
                                     RD_COUNT_OF(kSystemConstants),
                                     kSystemMethods,
                                     RD_COUNT_OF(kSystemMethods),
                                     nullptr,
                                     0};
// The only declaration here with an instance-method table; the other five pass nullptr and 0 in
// that place.
const StaticClassDecl kSecurityDecl = {"Security",
                                       "flash.system",
                                       kStaticFinal,
                                       kSecurityConstants,
                                       RD_COUNT_OF(kSecurityConstants),
                                       kSecurityClassMethods,
                                       RD_COUNT_OF(kSecurityClassMethods),
                                       kSecurityInstanceMethods,
                                       RD_COUNT_OF(kSecurityInstanceMethods)};
const StaticClassDecl kSecurityPanelDecl = {"SecurityPanel",
                                            "flash.system",
                                            kStaticFinal,
                                            kSecurityPanelConstants,
                                            RD_COUNT_OF(kSecurityPanelConstants),
                                            nullptr,
                                            0,
                                            nullptr,
                                            0};
// The only declaration here with a native parent. The instance size equals the parent's because
// IME adds no fields of its own, and both places use sizeof(EventDispatcher), so they follow a
// change of that class together.
const StaticClassDecl kIMEDecl = {"IME",
                                  "flash.system",
                                  kStaticFinal,
                                  nullptr,
                                  0,
                                  kIMEMethods,
                                  RD_COUNT_OF(kIMEMethods),
                                  nullptr,
                                  0,
                                  &kIMEParentType,
                                  uint16_t(sizeof(EventDispatcher))};
const StaticClassDecl kIMEConversionModeDecl = {"IMEConversionMode",
                                                "flash.system",
                                                kStaticFinal,
                                                kIMEConversionModeConstants,
                                                RD_COUNT_OF(kIMEConversionModeConstants),
                                                nullptr,
                                                0,
                                                nullptr,
                                                0};

} // namespace

// The records stand outside the unnamed namespace because other files link to them. A
// namespace-scope const is local to its file by default; the extern declarations in
// SystemClasses.h give these six external linkage. They come after the declarations they are built
// from, as objects of one file are initialized from top to bottom.
const StaticClassRecord kCapabilitiesClass(kCapabilitiesDecl);
const StaticClassRecord kSystemClass(kSystemDecl);
const StaticClassRecord kSecurityClass(kSecurityDecl);
const StaticClassRecord kSecurityPanelClass(kSecurityPanelDecl);
const StaticClassRecord kIMEClass(kIMEDecl);
const StaticClassRecord kIMEConversionModeClass(kIMEConversionModeDecl);

bool ReadUseCodePage(VM& vm) {
    // The lookup makes the class object when it does not exist yet, so this read can create the
    // System class. When the class is absent the result is false.
    Class* klass = FindSystemClassObject(vm, "flash.system.System");
    // Index 0 is useCodePage, the first entry of kSystemConstants; an entry placed before it would
    // make this line read another slot. The Boolean is read as one byte, and any nonzero value
    // counts as true.
    return klass && klass->SlotAt<uint8_t>(StaticClassRecord::ConstantOffset(0)) != 0;
}

// Four of the eight IMEConversionMode names have a number. ALPHANUMERIC_FULL, CHINESE, KOREAN and
// UNKNOWN match no row and give 0, so the caller cannot tell them from a misspelled name.
uint32_t IMEConversionModeNumber(const char* name) {
    static const struct {
        const char* name;
        uint32_t number;
    } kModes[] = {{"ALPHANUMERIC_HALF", 1},
                  {"JAPANESE_HIRAGANA", 4},
                  {"JAPANESE_KATAKANA_FULL", 8},
                  {"JAPANESE_KATAKANA_HALF", 22}};
    for (const auto& m : kModes) {
        // The null test comes before strcmp, which must not be given a null pointer; a null name
        // therefore falls through to 0. Case matters: "JAPANESE_HIRAGANA" gives 4,
        // "japanese_hiragana" gives 0.
        if (name && strcmp(name, m.name) == 0)
            return m.number;
    }
    return 0;
}

} // namespace AS3
} // namespace Rediduduv
