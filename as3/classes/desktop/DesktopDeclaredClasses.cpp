// The tables of the declared-only desktop classes. HTMLLoader is made by Sprite's own factory so
// that its instances are real sprites.
#include "as3/classes/desktop/DesktopDeclaredClasses.h"

#include "as3/classes/MovieRootServices.h"
#include "as3/classes/display/DisplayClasses.h"
#include "as3/vm/machine/VM.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Describes a set of desktop classes to the VM as constant tables of constants, methods and slots,
// and wraps each declaration in a record at the bottom. Methods are entered through a stub macro,
// so they have no bodies here. Most declarations are pure data with Object as parent; the two
// object samples derive from Sample instead, and PrintJob uses the event dispatcher kind.
// HTMLLoader alone runs code: its declaration names a factory, the factory selects special
// instance traits, and their constructor sees to it that a script-made loader gets a player
// sprite.
#define RD_S RD_DECLARED_STUB

// A class with plain slots (or none) and Object as its parent.
#define RD_PLAIN(decl, name, package, flags, constants, nconst, cmethods, ncm, methods, nm, slots, nslots)   \
    const DeclaredClassDecl decl = {name,      package, flags,    DeclaredKind::kSlots,                      \
                                    constants, nconst,  cmethods, ncm,                                       \
                                    methods,   nm,      slots,    nslots}

// Sizes and positions start as NaN, which keeps "not given" apart from a real 0. NaN compares
// unequal even to itself, so such a field has to be tested with isNaN. Of the flags only
// scrollBarsVisible starts true.
const DeclaredSlot kWindowOptionsSlots[] = {
    {"fullscreen", kBindBoolean, SlotDefault::kZero, false},
    {"height", kBindNumber, SlotDefault::kNaN, false},
    {"locationBarVisible", kBindBoolean, SlotDefault::kZero, false},
    {"menuBarVisible", kBindBoolean, SlotDefault::kZero, false},
    {"resizable", kBindBoolean, SlotDefault::kZero, false},
    {"scrollBarsVisible", kBindBoolean, SlotDefault::kTrue, false},
    {"statusBarVisible", kBindBoolean, SlotDefault::kZero, false},
    {"toolBarVisible", kBindBoolean, SlotDefault::kZero, false},
    {"width", kBindNumber, SlotDefault::kNaN, false},
    {"x", kBindNumber, SlotDefault::kNaN, false},
    {"y", kBindNumber, SlotDefault::kNaN, false},
};
// After the flags the macro takes four pointer and count pairs: constants, class methods, instance
// methods, slots. An unused pair is nullptr, 0; here only the last pair is filled.
RD_PLAIN(kWindowOptionsDecl, "HTMLWindowCreateOptions", "flash.html", 0, nullptr, 0, nullptr, 0, nullptr, 0,
         kWindowOptionsSlots, RD_COUNT_OF(kWindowOptionsSlots));

// Listed by name, not by value: 0 is the success status and 3201 to 3204 are the errors.
const ClassConstant kPDFConstants[] = {
    IntConstant("ERROR_CANNOT_LOAD_READER", 3204),
    IntConstant("ERROR_INSTALLED_READER_NOT_FOUND", 3201),
    IntConstant("ERROR_INSTALLED_READER_TOO_OLD", 3202),
    IntConstant("ERROR_PREFERRED_READER_TOO_OLD", 3203),
    IntConstant("STATUS_OK", 0),
};
RD_PLAIN(kPDFDecl, "HTMLPDFCapability", "flash.html", NativeTypeDesc::kFlagFinal, kPDFConstants,
         RD_COUNT_OF(kPDFConstants), nullptr, 0, nullptr, 0, nullptr, 0);

// A readable and writable property takes two entries under one name, as windowRect does: a getter
// with no arguments and a setter with exactly one.
const NativeMethodDesc kHTMLHostMethods[] = {
    RD_S("htmlLoader", kGetter, 0, 0),     RD_S("windowRect", kGetter, 0, 0),
    RD_S("windowRect", kSetter, 1, 1),     RD_S("createWindow", kMethod, 1, 1),
    RD_S("updateLocation", kMethod, 1, 1), RD_S("updateStatus", kMethod, 1, 1),
    RD_S("updateTitle", kMethod, 1, 1),    RD_S("windowBlur", kMethod, 0, 0),
    RD_S("windowClose", kMethod, 0, 0),    RD_S("windowFocus", kMethod, 0, 0),
};
// The table goes in the instance pair. In the pair before it, the same entries would be declared
// on the class instead of on its objects.
RD_PLAIN(kHTMLHostDecl, "HTMLHost", "flash.html", 0, nullptr, 0, nullptr, 0, kHTMLHostMethods,
         RD_COUNT_OF(kHTMLHostMethods), nullptr, 0);

// Getters with no matching setters, so the four properties are declared read-only.
const NativeMethodDesc kHistoryItemMethods[] = {
    RD_S("isPost", kGetter, 0, 0),
    RD_S("originalUrl", kGetter, 0, 0),
    RD_S("title", kGetter, 0, 0),
    RD_S("url", kGetter, 0, 0),
};
RD_PLAIN(kHistoryItemDecl, "HTMLHistoryItem", "flash.html", 0, nullptr, 0, nullptr, 0, kHistoryItemMethods,
         RD_COUNT_OF(kHistoryItemMethods), nullptr, 0);

// Expands to two array entries, not one: RD_GS("height") gives a height getter with 0 arguments
// and a height setter with 1. It serves only the table below and is undefined after it.
#define RD_GS(name) RD_S(name, kGetter, 0, 0), RD_S(name, kSetter, 1, 1)
// The count must come from RD_COUNT_OF, not from the lines: 17 RD_GS pairs and 15 single entries
// fill 32 lines but make 49 entries. The table also declares height and width, which display
// objects already have, on HTMLLoader itself.
const NativeMethodDesc kHTMLLoaderMethods[] = {
    RD_GS("authenticate"),
    RD_GS("cacheResponse"),
    RD_GS("manageCookies"),
    RD_GS("navigateInSystemBrowser"),
    RD_GS("paintsDefaultBackground"),
    RD_GS("placeLoadStringContentInApplicationSandbox"),
    RD_GS("useCache"),
    RD_S("contentHeight", kGetter, 0, 0),
    RD_S("contentWidth", kGetter, 0, 0),
    RD_S("hasFocusableContent", kGetter, 0, 0),
    RD_S("loaded", kGetter, 0, 0),
    RD_GS("height"),
    RD_GS("width"),
    RD_GS("scrollH"),
    RD_GS("scrollV"),
    RD_S("historyLength", kGetter, 0, 0),
    RD_GS("historyPosition"),
    RD_GS("htmlHost"),
    RD_S("location", kGetter, 0, 0),
    RD_GS("runtimeApplicationDomain"),
    RD_GS("textEncodingFallback"),
    RD_GS("textEncodingOverride"),
    RD_GS("userAgent"),
    RD_S("window", kGetter, 0, 0),
    RD_S("cancelLoad", kMethod, 0, 0),
    RD_S("getHistoryAt", kMethod, 1, 1),
    RD_S("historyBack", kMethod, 0, 0),
    RD_S("historyForward", kMethod, 0, 0),
    RD_S("historyGo", kMethod, 1, 1),
    RD_S("load", kMethod, 1, 1),
    RD_S("loadString", kMethod, 1, 1),
    RD_S("reload", kMethod, 0, 0),
};
#undef RD_GS
// HTMLLoader instances are sprites: the display traits make them, and a loader made by script
// gets its player sprite as a script-made Sprite does.
class HTMLLoaderTraits : public DisplayObjectInstanceTraits {
public:
    HTMLLoaderTraits(VM& vm, const NativeClassDesc& desc) : DisplayObjectInstanceTraits(vm, desc) {}
    // Runs the ordinary display construction, then asks the movie root for a sprite if the object
    // still has none. Any failed condition on the way simply leaves the object without one.
    void RunConstructor(AS3Object* object, uint32_t argc, AS3Value* argv) override {
        // Has to come first: the checks below look at the exception it may have raised and at the
        // display object it may have left in place.
        DisplayObjectInstanceTraits::RunConstructor(object, argc, argv);
        VM& vm = GetVM();
        RIr::MovieImpl* movie = vm.GetScriptMovie();
        // After a constructor that raised, no sprite is made for the object. The version test also
        // guards the static_cast further down, which has no run-time check of its own: only a root
        // reporting version 2 is treated as MovieRootServices.
        if (vm.IsExceptionPending() || !movie || !movie->GetScriptRoot() ||
            movie->GetScriptRoot()->GetAVMVersion() != 2)
            return;
        auto* display = DisplayObjectInstance::FromObject(object);
        // An object that already has a display object keeps it; making another would give one
        // script object two sprites.
        if (display && !display->GetDisplayObject())
            static_cast<MovieRootServices*>(movie->GetScriptRoot())->MakeScriptSprite(object, false);
    }
};

// Called through the last field of kHTMLLoaderDecl. Only the instance traits are special; the
// class object itself is a plain NativeClass.
ClassTraits* MakeHTMLLoaderClass(VM& vm, const NativeClassDesc& desc) {
    // Loaded first so that the parent class exists by the time this class is built on it.
    LoadParentClass(vm, desc.type->parent);
    // Sprite's traits type code: script and the player treat the instances as sprites.
    constexpr uint32_t kSpriteTypeCode = 32;
    return MakeNativeClassOf<NativeClass, HTMLLoaderTraits>(vm, desc, kSpriteTypeCode);
}

// kOwnFactory goes together with the factory in the last field. The parent is the native Sprite
// class, so it is given by its class description, and the two fields that the sample classes use
// for a declared parent stay null.
const DeclaredClassDecl kHTMLLoaderDecl = {"HTMLLoader",
                                           "flash.html",
                                           0,
                                           DeclaredKind::kOwnFactory,
                                           nullptr,
                                           0,
                                           nullptr,
                                           0,
                                           kHTMLLoaderMethods,
                                           RD_COUNT_OF(kHTMLLoaderMethods),
                                           nullptr,
                                           0,
                                           nullptr,
                                           nullptr,
                                           &kSpriteClassDesc,
                                           MakeHTMLLoaderClass};

// Sits in a table of its own because it is called on the class, not on an instance; all three
// arguments are required.
const NativeMethodDesc kRequestDefaultsClassMethods[] = {RD_S("setLoginCredentialsForHost", kMethod, 3, 3)};
const NativeMethodDesc kRequestDefaultsMethods[] = {
    RD_S("authenticate", kSetter, 1, 1),    RD_S("cacheResponse", kSetter, 1, 1),
    RD_S("followRedirects", kSetter, 1, 1), RD_S("manageCookies", kSetter, 1, 1),
    RD_S("useCache", kSetter, 1, 1),        RD_S("userAgent", kSetter, 1, 1),
};
// Fills both method pairs: the class methods come first, then the instance methods. Swapping them
// would still compile, as both tables have the same type.
RD_PLAIN(kRequestDefaultsDecl, "URLRequestDefaults", "flash.net", 0, nullptr, 0, kRequestDefaultsClassMethods,
         RD_COUNT_OF(kRequestDefaultsClassMethods), kRequestDefaultsMethods,
         RD_COUNT_OF(kRequestDefaultsMethods), nullptr, 0);

// Most entries take no arguments; addPage needs one and accepts up to four.
const NativeMethodDesc kPrintJobMethods[] = {
    RD_S("orientation", kGetter, 0, 0), RD_S("pageHeight", kGetter, 0, 0), RD_S("pageWidth", kGetter, 0, 0),
    RD_S("paperHeight", kGetter, 0, 0), RD_S("paperWidth", kGetter, 0, 0), RD_S("addPage", kMethod, 1, 4),
    RD_S("send", kMethod, 0, 0),        RD_S("start", kMethod, 0, 0),
};
// Written out in full because RD_PLAIN fixes the kind to kSlots, and this class needs the event
// dispatcher kind.
const DeclaredClassDecl kPrintJobDecl = {"PrintJob",
                                         "flash.printing",
                                         0,
                                         DeclaredKind::kEventDispatcher,
                                         nullptr,
                                         0,
                                         nullptr,
                                         0,
                                         kPrintJobMethods,
                                         RD_COUNT_OF(kPrintJobMethods),
                                         nullptr,
                                         0};

const DeclaredSlot kPrintJobOptionsSlots[] = {{"printAsBitmap", kBindBoolean, SlotDefault::kZero, false}};
RD_PLAIN(kPrintJobOptionsDecl, "PrintJobOptions", "flash.printing", 0, nullptr, 0, nullptr, 0, nullptr, 0,
         kPrintJobOptionsSlots, RD_COUNT_OF(kPrintJobOptionsSlots));

const ClassConstant kOrientationConstants[] = {StringConstant("LANDSCAPE", "landscape"),
                                               StringConstant("PORTRAIT", "portrait")};
// Nothing but constants, so the method and slot pairs are empty and the class is marked final.
RD_PLAIN(kOrientationDecl, "PrintJobOrientation", "flash.printing", NativeTypeDesc::kFlagFinal,
         kOrientationConstants, RD_COUNT_OF(kOrientationConstants), nullptr, 0, nullptr, 0, nullptr, 0);

// The two texts start as the empty string.
const DeclaredSlot kStackFrameSlots[] = {
    {"file", kBindString, SlotDefault::kEmptyString, true},
    {"line", kBindUInt, SlotDefault::kZero, true},
    {"name", kBindString, SlotDefault::kEmptyString, true},
};
const NativeMethodDesc kStackFrameMethods[] = {RD_S("toString", kMethod, 0, 0)};
// Combines stored slots with a method: file, line and name are plain values, while toString is a
// call.
RD_PLAIN(kStackFrameDecl, "StackFrame", "flash.sampler", NativeTypeDesc::kFlagFinal, nullptr, 0, nullptr, 0,
         kStackFrameMethods, RD_COUNT_OF(kStackFrameMethods), kStackFrameSlots,
         RD_COUNT_OF(kStackFrameSlots));

// The zero default serves both types: a null reference for stack and the number 0 for time.
const DeclaredSlot kSampleSlots[] = {
    {"stack", kBindObject, SlotDefault::kZero, true},
    {"time", kBindNumber, SlotDefault::kZero, true},
};
// Not marked final, unlike the other sampler classes here, because the two object samples below
// derive from it. It has to stay above them, since they take its address.
RD_PLAIN(kSampleDecl, "Sample", "flash.sampler", 0, nullptr, 0, nullptr, 0, nullptr, 0, kSampleSlots,
         RD_COUNT_OF(kSampleSlots));
// Describes Sample as a parent type, by name, package and instance size. The two strings must stay
// equal to those in kSampleDecl, as the derived classes pass both descriptions side by side.
const NativeTypeDesc kSampleParent = {NativeTypeDesc::kFlagPresent,
                                      uint16_t(sizeof(DeclaredInstance)),
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      "Sample",
                                      "flash.sampler",
                                      nullptr,
                                      nullptr};

// Only the slots this class adds; stack and time come from Sample, so an instance has four in all
// and they must not be repeated here.
const DeclaredSlot kDeleteSampleSlots[] = {
    {"id", kBindNumber, SlotDefault::kZero, true},
    {"size", kBindNumber, SlotDefault::kZero, true},
};
// Spelled out because RD_PLAIN has no place for a parent. The last two fields are the parent's
// type and the parent's declaration, and both must describe the same class.
const DeclaredClassDecl kDeleteSampleDecl = {"DeleteObjectSample",
                                             "flash.sampler",
                                             NativeTypeDesc::kFlagFinal,
                                             DeclaredKind::kSlots,
                                             nullptr,
                                             0,
                                             nullptr,
                                             0,
                                             nullptr,
                                             0,
                                             kDeleteSampleSlots,
                                             RD_COUNT_OF(kDeleteSampleSlots),
                                             &kSampleParent,
                                             &kSampleDecl};

// The type slot is declared as a general object, so its default is null, not an empty name.
const DeclaredSlot kNewSampleSlots[] = {
    {"id", kBindNumber, SlotDefault::kZero, true},
    {"type", kBindObject, SlotDefault::kZero, true},
};
// A getter and not a slot: reading "object" goes through a method, while id and type are stored
// values.
const NativeMethodDesc kNewSampleMethods[] = {RD_S("object", kGetter, 0, 0)};
// Same parent pair as DeleteObjectSample, but with a method table too, so both the instance method
// and slot pairs are filled.
const DeclaredClassDecl kNewSampleDecl = {"NewObjectSample",
                                          "flash.sampler",
                                          NativeTypeDesc::kFlagFinal,
                                          DeclaredKind::kSlots,
                                          nullptr,
                                          0,
                                          nullptr,
                                          0,
                                          kNewSampleMethods,
                                          RD_COUNT_OF(kNewSampleMethods),
                                          kNewSampleSlots,
                                          RD_COUNT_OF(kNewSampleSlots),
                                          &kSampleParent,
                                          &kSampleDecl};

// These are the strings that ByteArray's compress and uncompress take as their algorithm argument,
// so the spelling and lower case matter to script.
const ClassConstant kCompressionConstants[] = {StringConstant("DEFLATE", "deflate"),
                                               StringConstant("ZLIB", "zlib")};
RD_PLAIN(kCompressionDecl, "CompressionAlgorithm", "flash.utils", NativeTypeDesc::kFlagFinal,
         kCompressionConstants, RD_COUNT_OF(kCompressionConstants), nullptr, 0, nullptr, 0, nullptr, 0);

#undef RD_PLAIN
#undef RD_S

} // namespace

// One record for each declaration above. A new class needs both: a declaration in the unnamed
// namespace and a record here, placed after it.
const DeclaredClassRecord kHTMLWindowCreateOptionsClass(kWindowOptionsDecl);
const DeclaredClassRecord kHTMLPDFCapabilityClass(kPDFDecl);
const DeclaredClassRecord kHTMLHostClass(kHTMLHostDecl);
const DeclaredClassRecord kHTMLHistoryItemClass(kHistoryItemDecl);
const DeclaredClassRecord kHTMLLoaderClass(kHTMLLoaderDecl);
const DeclaredClassRecord kURLRequestDefaultsClass(kRequestDefaultsDecl);
const DeclaredClassRecord kPrintJobClass(kPrintJobDecl);
const DeclaredClassRecord kPrintJobOptionsClass(kPrintJobOptionsDecl);
const DeclaredClassRecord kPrintJobOrientationClass(kOrientationDecl);
const DeclaredClassRecord kStackFrameClass(kStackFrameDecl);
const DeclaredClassRecord kSampleClass(kSampleDecl);
// This record and the next reach Sample through the parent fields of their declarations, not
// through kSampleClass, so they do not depend on the order of the records.
const DeclaredClassRecord kDeleteObjectSampleClass(kDeleteSampleDecl);
const DeclaredClassRecord kNewObjectSampleClass(kNewSampleDecl);
const DeclaredClassRecord kCompressionAlgorithmClass(kCompressionDecl);

} // namespace AS3
} // namespace Rediduduv
