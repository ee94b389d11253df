// The members of flash.display.Stage: the movie's alignment and scale mode in the host's view,
// the visible frame size, the frame rate, keyboard focus of controller 0 and render requests.
// A stage without a player object (new Stage()) answers its type's default and changes nothing.
#include <cmath>
#include <strings.h>

#include "as3/classes/MovieRootServices.h"
#include "as3/classes/display/DisplayClasses.h"
#include "as3/classes/display/DisplayObjectMembers.h"
#include "as3/classes/display/glue/DisplayGlue.h"
#include "as3/classes/toplevel/NativeArgs.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/NativeArgTypes.h"
#include "as3/vm/object/StringManager.h"
#include "as3/vm/script/NativeClass.h"
#include "kernel/log/Log.h"
#include "rir/load/data/MovieDef.h"
#include "rir/movie/MovieImpl.h"
#include "rir/movie/Viewport.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Implements the native getters, setters and methods behind the script class Stage. Most working
// members resolve the script value in steps, from display object to movie root to movie, and a
// null at one step becomes null for the caller, which then answers a fixed value or returns. State
// lives in the movie, its definition or the stage sprite; nothing is cached here. Unimplemented
// members share this log id and touch no player state. The tables at the end tie the functions to
// their script names, signatures and argument counts.
const uint32_t kStageLogTypeScriptWarning = 0x24000;

// The IsObject test comes before AsObject, and IsInteractive before the static_cast, which has no
// check of its own. The test accepts an interactive object of whatever kind, not a stage in
// particular; StageSpriteOf narrows the result where AS3Stage itself is needed.
RIr::InteractiveObject* StageStageOf(const AS3Value& self) {
    auto* object = self.IsObject() ? DisplayObjectInstance::FromObject(self.AsObject()) : nullptr;
    RIr::DisplayObjectBase* d = object ? object->GetDisplayObject() : nullptr;
    return d && d->IsInteractive() ? static_cast<RIr::InteractiveObject*>(d) : nullptr;
}

// The StageStageOf call serves as a guard only: once it succeeds, self is known to hold an object
// with an interactive display object, so AsObject and the cast below are valid. The glue and its
// root can still be null, and callers must expect that.
MovieRootServices* StageRootOf(const AS3Value& self) {
    if (!StageStageOf(self))
        return nullptr;
    AS3DisplayObj* glue = AS3DisplayObj::FromScriptObject(static_cast<AS3Object*>(self.AsObject()));
    return glue ? glue->GetMovieRoot() : nullptr;
}

// Folds a missing display object, glue, root or movie into one null, so the members below need a
// single check.
RIr::MovieImpl* StageMovieOf(const AS3Value& self) {
    MovieRootServices* root = StageRootOf(self);
    return root ? root->GetMovie() : nullptr;
}

// Builds the string through the VM's string manager, which is why the text getters need the VM
// while the numeric ones leave that parameter unnamed.
void StageSetText(VM& vm, AS3Value& result, const char* text) {
    result.SetString(vm.GetStringManager().CreateCopyFromCString(text));
}

// Alignment codes 0-8: centred, T, B, L, R, LT, TR, LB, RB.
const char* const kStageAlignNames[] = {"", "T", "B", "L", "R", "LT", "TR", "LB", "RB"};

// The bound 9 is the number of entries in kStageAlignNames and must change with it. Code 6 reads
// as "TR"; a code of 9 or more reads as the empty string, the same answer as centred or no movie.
void GetAlign(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    RIr::MovieImpl* movie = StageMovieOf(self);
    const uint32_t code = movie ? movie->GetViewAlignment() : 0;
    StageSetText(vm, result, code < 9 ? kStageAlignNames[code] : "");
}

// The first two letters decide, in either order; anything else centres.
uint32_t StageParseAlign(const char* text) {
    // The uint8_t cast is needed because toupper is undefined for negative values other than EOF,
    // which a signed char above 127 would give.
    const char c1 = char(toupper(uint8_t(text[0])));
    // The second character is read only when the first is not the terminator, so an empty string
    // is never read past its end.
    const char c2 = c1 ? char(toupper(uint8_t(text[1]))) : 0;
    // The results are indexes into kStageAlignNames, so both must change together. "br" gives 'B'
    // then 'R', code 8, and reads back as "RB"; "TL" gives 5 and reads back as "LT". An unmatched
    // second letter is ignored: "top" gives 1, plain "T".
    switch (c1) {
    case 'T':
        return c2 == 'L' ? 5 : c2 == 'R' ? 6 : 1;
    case 'L':
        return c2 == 'T' ? 5 : c2 == 'B' ? 7 : 3;
    case 'R':
        return c2 == 'T' ? 6 : c2 == 'B' ? 8 : 4;
    case 'B':
        return c2 == 'L' ? 7 : c2 == 'R' ? 8 : 2;
    default:
        return 0;
    }
}

// The argument is converted before the movie is looked up, so the conversion runs even for a stage
// without a movie. When ToText returns false the alignment stays as it was.
void SetAlign(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    if (argc == 0 || !NativeArgs::ToText(vm, argv[0], text))
        return;
    if (RIr::MovieImpl* movie = StageMovieOf(self))
        movie->SetViewAlignment(StageParseAlign(text.ToCStr()));
}

// Only three codes are tested by name; kViewScaleShowAll and unknown codes alike read as
// "showAll", which is also the answer without a movie.
void GetScaleMode(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    RIr::MovieImpl* movie = StageMovieOf(self);
    const uint32_t code = movie ? movie->GetViewScaleMode() : RIr::kViewScaleShowAll;
    StageSetText(vm, result,
                 code == RIr::kViewScaleNoScale    ? "noScale"
                 : code == RIr::kViewScaleExactFit ? "exactFit"
                 : code == RIr::kViewScaleNoBorder ? "noBorder"
                                                   : "showAll");
}

void SetScaleMode(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    if (argc == 0 || !NativeArgs::ToText(vm, argv[0], text))
        return;
    RIr::MovieImpl* movie = StageMovieOf(self);
    if (!movie)
        return;
    const char* s = text.ToCStr();
    // Case is ignored but the whole word must match: "NOSCALE" selects kViewScaleNoScale, while
    // "noScale " with a trailing space does not. An unknown word is not ignored: it switches the
    // movie to kViewScaleShowAll.
    movie->SetViewScaleMode(strcasecmp(s, "noScale") == 0    ? RIr::kViewScaleNoScale
                            : strcasecmp(s, "exactFit") == 0 ? RIr::kViewScaleExactFit
                            : strcasecmp(s, "noBorder") == 0 ? RIr::kViewScaleNoBorder
                                                             : RIr::kViewScaleShowAll);
}

// The fraction is cut off toward zero, not rounded, before the cast to int: a visible width of
// 549.95 reads as 549. The frame is measured on each read, so the value follows changes of the
// host's view.
void GetStageWidth(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    RIr::MovieImpl* movie = StageMovieOf(self);
    result.SetInt(movie ? int32_t(std::trunc(movie->GetVisibleFrameRect().Width())) : 0);
}

void GetStageHeight(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    RIr::MovieImpl* movie = StageMovieOf(self);
    result.SetInt(movie ? int32_t(std::trunc(movie->GetVisibleFrameRect().Height())) : 0);
}

// The rate comes from the movie's definition, not from the running movie, so a missing movie and a
// missing definition both read as 0.
void GetFrameRate(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    RIr::MovieImpl* movie = StageMovieOf(self);
    RIr::MovieDef* def = movie ? movie->GetMovieDef() : nullptr;
    result.SetNumber(def ? double(def->GetFrameRate()) : 0.0);
}

// Controller 0's focused object when its script object exists already.
void GetFocus(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    // Null is stored first, so each way of finding nothing below (no movie, no focus, no glue, no
    // script object) needs no code of its own.
    result.SetNull();
    RIr::MovieImpl* movie = StageMovieOf(self);
    // The counted pointer keeps the focused object alive while its glue and script object are
    // read.
    Ptr<RIr::InteractiveObject> focused = movie ? movie->GetFocusedObject(0) : nullptr;
    AS3DisplayObj* glue = focused ? AS3DisplayObj::FromDisplayObject(focused.Get()) : nullptr;
    if (AS3Object* script = glue ? glue->GetScriptObject() : nullptr)
        result.SetObject(script);
}

// An argument that is null, not an object or not an interactive display object leaves target null,
// and that null is then passed on as the new focus. Only a missing movie or a missing argument
// makes the setter do nothing at all.
void SetFocus(VM&, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    RIr::MovieImpl* movie = StageMovieOf(self);
    if (!movie || argc == 0)
        return;
    RIr::InteractiveObject* target = nullptr;
    auto* object = argv[0].IsObject() ? DisplayObjectInstance::FromObject(argv[0].AsObject()) : nullptr;
    RIr::DisplayObjectBase* d = object ? object->GetDisplayObject() : nullptr;
    if (d && d->IsInteractive())
        target = static_cast<RIr::InteractiveObject*>(d);
    // Assigning the object that already has the focus makes no call, so a script may repeat the
    // assignment without starting another focus change. The same holds for null when nothing is
    // focused.
    if (movie->GetFocusedObject(0).Get() != target)
        movie->SetFocusTo(target, 0, 3);
}

// Needs the root alone, so it works through StageRootOf and does not ask for a movie. The call
// only files the request; no drawing is done here.
void Invalidate(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    result.SetUndefined();
    if (MovieRootServices* root = StageRootOf(self))
        root->RequestRender();
}

// Asks the display object itself, not the movie, so it needs neither glue nor root.
void GetStageFocusRect(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    RIr::InteractiveObject* stage = StageStageOf(self);
    result.SetBool(stage && stage->IsFocusRectEnabled());
}

void SetStageFocusRect(VM&, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    RIr::InteractiveObject* stage = StageStageOf(self);
    if (!stage)
        return;
    // The choice takes two flags: kFocusRectSet goes in the first argument in both branches,
    // recording that a choice was made, and kFocusRectValue carries the choice. For true it joins
    // the first argument; for false it moves to the second. A call without an argument counts as
    // false.
    if (argc > 0 && argv[0].ToBoolean())
        stage->SetInteractiveFlags(RIr::InteractiveObject::kFocusRectValue |
                                   RIr::InteractiveObject::kFocusRectSet);
    else
        stage->SetInteractiveFlags(RIr::InteractiveObject::kFocusRectSet,
                                   RIr::InteractiveObject::kFocusRectValue);
}

// Reads one bit of the movie's flags. The method table registers a getter only, so script cannot
// assign this property.
void GetAutoOrients(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    RIr::MovieImpl* movie = StageMovieOf(self);
    result.SetBool(movie && (movie->GetFlags() & RIr::MovieImpl::kFlagAutoOrients));
}

// Members left not implemented: a warning with the member's text, the default result.
#define RD_STAGE_NOT_IMPLEMENTED(Fn, text)                                                                   \
    void Fn(VM&, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {                                          \
        Log::LogMessageById(&kStageLogTypeScriptWarning, text);                                              \
    }
// These setters ignore self and their argument, so an assignment succeeds from the script's side
// and leaves only a log line. The macro covers setters alone because the getters below must also
// store a result.
RD_STAGE_NOT_IMPLEMENTED(SetFrameRate, "The method Stage::frameRateSet() is not implemented\n")
RD_STAGE_NOT_IMPLEMENTED(SetStageWidth, "The method Stage::stageWidthSet() is not implemented\n")
RD_STAGE_NOT_IMPLEMENTED(SetStageHeight, "The method Stage::stageHeightSet() is not implemented\n")
RD_STAGE_NOT_IMPLEMENTED(SetQuality, "The method Stage::qualitySet() is not implemented\n")
RD_STAGE_NOT_IMPLEMENTED(SetShowMenu, "The method Stage::showDefaultContextMenuSet() is not implemented\n")
RD_STAGE_NOT_IMPLEMENTED(SetColor, "The method instance::Stage::colorSet() is not implemented\n")
RD_STAGE_NOT_IMPLEMENTED(SetDisplayState, "The method Stage::displayStateSet() is not implemented\n")
#undef RD_STAGE_NOT_IMPLEMENTED

void GetQuality(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    Log::LogMessageById(&kStageLogTypeScriptWarning, "The method Stage::qualityGet() is not implemented\n");
    // The signature names a String, but script reads null here and not an empty string, so a
    // script that calls a string method on the value must test it first.
    result.SetNull();
}
void GetShowMenu(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    Log::LogMessageById(&kStageLogTypeScriptWarning,
                        "The method Stage::showDefaultContextMenuGet() is not implemented\n");
    result.SetBool(false);
}
void GetColor(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    Log::LogMessageById(&kStageLogTypeScriptWarning,
                        "The method instance::Stage::colorGet() is not implemented\n");
    // Zero is a fixed answer: SetColor stores nothing, so a colour written by script does not read
    // back.
    result.SetUInt(0);
}
void GetDisplayState(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    Log::LogMessageById(&kStageLogTypeScriptWarning,
                        "The method Stage::displayStateGet() is not implemented\n");
    // As with quality, the answer is null rather than a display state's name.
    result.SetNull();
}

// A dynamic_cast of null is null, so a self without a display object needs no separate test. An
// interactive object that is not an AS3Stage also gives null.
AS3Stage* StageSpriteOf(const AS3Value& self) {
    return dynamic_cast<AS3Stage*>(StageStageOf(self));
}

void StageGetOrientation(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    AS3Stage* stage = StageSpriteOf(self);
    StageSetText(vm, result, stage ? stage->GetOrientation().ToCStr() : "");
}
// The tests run left to right, so unlike SetAlign the text is not converted when there is no
// stage. The word is not compared with known orientations here; it goes to AS3Stage as converted.
void StageSetOrientation(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    AS3Stage* stage = StageSpriteOf(self);
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    if (!stage || argc == 0 || !NativeArgs::ToText(vm, argv[0], text))
        return;
    stage->SetOrientation(text.ToCStr());
}
// The player reports no device rotation: the device is upright ("default").
void StageGetDeviceOrientation(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    StageSetText(vm, result, "default");
}
// The stage sprite's bounds under its own matrix, in pixels.
void StageGetStageBoundsSize(const AS3Value& self, double* width, double* height) {
    *width = 0.0;
    *height = 0.0;
    // Both outputs are already zero at this point, so callers may pass uninitialised variables.
    if (RIr::InteractiveObject* stage = StageStageOf(self)) {
        // Passing the stage's own matrix makes its scale and rotation count in the size.
        const Render::RectF r = stage->GetBounds(stage->GetMatrix());
        // Both extents must be positive, or both results stay 0: a box 11000 wide and 0 high
        // reports 0 by 0. Coordinates are twips, 20 to a pixel, hence the factor 0.05: 11000 twips
        // become 550 pixels.
        if (r.x2 > r.x1 && r.y2 > r.y1) {
            *width = double(r.x2 - r.x1) * 0.05;
            *height = double(r.y2 - r.y1) * 0.05;
        }
    }
}
// Differs from stageWidth: this is the extent of the stage's bounds, as a Number with its
// fraction, while stageWidth is the visible frame cut to an int.
void StageGetWidth(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    double w, h;
    StageGetStageBoundsSize(self, &w, &h);
    result.SetNumber(w);
}
void StageGetHeight(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    double w, h;
    StageGetStageBoundsSize(self, &w, &h);
    result.SetNumber(h);
}
// The stage's matrix is not touched, so width reads the same after the assignment.
void StageSetWidth(VM&, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {
    Log::LogMessageById(&kStageLogTypeScriptWarning, "The method Stage::widthSet() is not implemented\n");
}
void StageSetHeight(VM&, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {
    Log::LogMessageById(&kStageLogTypeScriptWarning, "The method Stage::heightSet() is not implemented\n");
}
// The fixed 0 is stored as an unsigned value to agree with the kSigUInt signature in the table.
void StageGetFullScreenWidth(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    Log::LogMessageById(&kStageLogTypeScriptWarning, "The method Stage::fullScreenWidthGet() is not implemented\n");
    result.SetUInt(0);
}
void StageGetFullScreenHeight(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    Log::LogMessageById(&kStageLogTypeScriptWarning, "The method Stage::fullScreenHeightGet() is not implemented\n");
    result.SetUInt(0);
}
void StageGetFullScreenSourceRect(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    Log::LogMessageById(&kStageLogTypeScriptWarning,
                        "The method Stage::fullScreenSourceRectGet() is not implemented\n");
    // Script gets null and no Rectangle object is made.
    result.SetNull();
}
void StageSetFullScreenSourceRect(VM&, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {
    Log::LogMessageById(&kStageLogTypeScriptWarning,
                        "The method Stage::fullScreenSourceRectSet() is not implemented\n");
}
// Leaves the focus where it is; the focus property's setter is the member that moves it.
void StageAssignFocus(VM&, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {
    Log::LogMessageById(&kStageLogTypeScriptWarning, "The method Stage::assignFocus() is not implemented\n");
}
// Answers false without looking at the focused object, and logs on each call.
void StageIsFocusInaccessible(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    Log::LogMessageById(&kStageLogTypeScriptWarning, "The method Stage::isFocusInaccessible() is not implemented\n");
    result.SetBool(false);
}
// A fixed answer given without a warning. It sits in the class table below, so script reads it on
// the class and not on an instance.
void StageGetSupportsOrientationChange(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    result.SetBool(false);
}

// The two numbers follow the argument count of the member: 0 for a getter, 1 for a setter, 2 for
// assignFocus in the table.
constexpr uint32_t kStageGet = PackMethod(NativeMethodDesc::kGetter, 0, 0);
constexpr uint32_t kStageSet = PackMethod(NativeMethodDesc::kSetter, 1, 1);

// In a signature array the first entry is the return type, null for void, and the parameters
// follow in order. The focus getter therefore has one entry, its setter has null and one type, and
// assignFocus has null and two types.
const NativeArgType kInteractiveArgType = {"InteractiveObject", "flash.display"};
const NativeArgType* const kStageSigFocus[] = {&kInteractiveArgType};
const NativeArgType* const kStageSigVoidOfFocus[] = {nullptr, &kInteractiveArgType};
const NativeArgType* const kStageSigRect[] = {&kArgTypeRectangle};
const NativeArgType* const kStageSigVoidOfRect[] = {nullptr, &kArgTypeRectangle};
const NativeArgType* const kStageSigAssignFocus[] = {nullptr, &kInteractiveArgType, &kArgTypeString};

} // namespace

// A getter and its setter are two rows with the same name, told apart by kStageGet and kStageSet.
// The array size is a named constant: surplus rows do not compile, but missing rows leave zeroed
// entries at the end without an error, so change the constant along with the rows.
const NativeMethodDesc kStageMethodTable[kStageMethodCount] = {
    {GetAlign, kSigString, "align", nullptr, kStageGet, nullptr},
    {SetAlign, kSigVoidOfString, "align", nullptr, kStageSet, nullptr},
    {GetScaleMode, kSigString, "scaleMode", nullptr, kStageGet, nullptr},
    {SetScaleMode, kSigVoidOfString, "scaleMode", nullptr, kStageSet, nullptr},
    {GetStageWidth, kSigInt, "stageWidth", nullptr, kStageGet, nullptr},
    {SetStageWidth, kSigVoidOfInt, "stageWidth", nullptr, kStageSet, nullptr},
    {GetStageHeight, kSigInt, "stageHeight", nullptr, kStageGet, nullptr},
    {SetStageHeight, kSigVoidOfInt, "stageHeight", nullptr, kStageSet, nullptr},
    {GetFrameRate, kSigNumber, "frameRate", nullptr, kStageGet, nullptr},
    {SetFrameRate, kSigVoidOfNumber, "frameRate", nullptr, kStageSet, nullptr},
    {GetFocus, kStageSigFocus, "focus", nullptr, kStageGet, nullptr},
    {SetFocus, kStageSigVoidOfFocus, "focus", nullptr, kStageSet, nullptr},
    {Invalidate, kSigVoid, "invalidate", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 0), nullptr},
    {GetStageFocusRect, kSigBoolean, "stageFocusRect", nullptr, kStageGet, nullptr},
    {SetStageFocusRect, kSigVoidOfBoolean, "stageFocusRect", nullptr, kStageSet, nullptr},
    {GetAutoOrients, kSigBoolean, "autoOrients", nullptr, kStageGet, nullptr},
    {GetQuality, kSigString, "quality", nullptr, kStageGet, nullptr},
    {SetQuality, kSigVoidOfString, "quality", nullptr, kStageSet, nullptr},
    {GetShowMenu, kSigBoolean, "showDefaultContextMenu", nullptr, kStageGet, nullptr},
    {SetShowMenu, kSigVoidOfBoolean, "showDefaultContextMenu", nullptr, kStageSet, nullptr},
    {GetColor, kSigUInt, "color", nullptr, kStageGet, nullptr},
    {SetColor, kSigVoidOfUInt, "color", nullptr, kStageSet, nullptr},
    {GetDisplayState, kSigString, "displayState", nullptr, kStageGet, nullptr},
    {SetDisplayState, kSigVoidOfString, "displayState", nullptr, kStageSet, nullptr},
    {StageGetOrientation, kSigString, "orientation", nullptr, kStageGet, nullptr},
    {StageSetOrientation, kSigVoidOfString, "setOrientation", nullptr, PackMethod(NativeMethodDesc::kMethod, 1, 1), nullptr},
    {StageGetDeviceOrientation, kSigString, "deviceOrientation", nullptr, kStageGet, nullptr},
    {StageGetWidth, kSigNumber, "width", nullptr, kStageGet, nullptr},
    {StageSetWidth, kSigVoidOfNumber, "width", nullptr, kStageSet, nullptr},
    {StageGetHeight, kSigNumber, "height", nullptr, kStageGet, nullptr},
    {StageSetHeight, kSigVoidOfNumber, "height", nullptr, kStageSet, nullptr},
    {StageGetFullScreenWidth, kSigUInt, "fullScreenWidth", nullptr, kStageGet, nullptr},
    {StageGetFullScreenHeight, kSigUInt, "fullScreenHeight", nullptr, kStageGet, nullptr},
    {StageGetFullScreenSourceRect, kStageSigRect, "fullScreenSourceRect", nullptr, kStageGet, nullptr},
    {StageSetFullScreenSourceRect, kStageSigVoidOfRect, "fullScreenSourceRect", nullptr, kStageSet, nullptr},
    {StageAssignFocus, kStageSigAssignFocus, "assignFocus", nullptr, PackMethod(NativeMethodDesc::kMethod, 2, 2), nullptr},
    {StageIsFocusInaccessible, kSigBoolean, "isFocusInaccessible", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 0),
     nullptr},
};

// Holds the members reached through the class itself, with its own count constant that must match
// its rows.
const NativeMethodDesc kStageClassMethodTable[kStageClassMethodCount] = {
    {StageGetSupportsOrientationChange, kSigBoolean, "supportsOrientationChange", nullptr, kStageGet, nullptr},
};

} // namespace AS3
} // namespace Rediduduv
