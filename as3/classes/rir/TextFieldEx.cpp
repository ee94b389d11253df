// TextFieldEx: class-side members over a script TextField's player field, its document view's
// option bits and its editor kit's selection colours.
#include "as3/classes/rir/TextFieldEx.h"

#include <cstring>

#include "as3/classes/display/DisplayClasses.h"
#include "as3/classes/rir/DisplayObjectEx.h"
#include "as3/classes/rir/Extensions.h"
#include "as3/classes/rir/TextFieldExMembers.h"
#include "as3/classes/text/AS3TextField.h"
#include "as3/classes/toplevel/NativeArgs.h"
#include "as3/vm/machine/VM.h"
#include "text/field/EditorKit.h"
#include "text/layout/DocView.h"
#include "text/layout/DocumentListener.h"

namespace Rediduduv {
namespace AS3 {

namespace TextFieldEx {

// Implements the native members that script calls on TextFieldEx, with the target text field as
// argument 0. FieldArg turns that argument into the player's field or leaves an exception pending,
// so a member that gets null back simply returns. Setters then convert argument 1, write to the
// field's flags, its document view or its editor kit, and mark the text as changed. Several
// members also do their work only while ExtensionsEnabled holds for the VM. The tables at the end
// bind these functions, and the two substitution members from their own file, to their script
// names.
AS3TextField* FieldArg(VM& vm, uint32_t argc, AS3Value* argv) {
    const AS3Value& value = NativeArgs::Get(argc, argv, 0);
    if (value.IsNullOrUndefined()) {
        vm.ThrowError(ErrorClass::kArgumentError, 1507);
        return nullptr;
    }
    // A primitive such as a number becomes null here, as does an object that is no display object,
    // so both end in the same TypeError as a display object that is no text field.
    auto* object = value.IsObject() ? DisplayObjectInstance::FromObject(value.AsObject()) : nullptr;
    AS3TextField* field = object ? AS3TextField::FromDisplayObject(object->GetDisplayObject()) : nullptr;
    if (!field)
        vm.ThrowError(ErrorClass::kTypeError, 1034);
    return field;
}

} // namespace TextFieldEx

namespace {

using TextFieldEx::FieldArg;

// Indexed by the option bits' values.
const char* const kVAlignNames[] = {"none", "top", "bottom", "center"};
// Three names for a two-bit option: the stored value 3 has no entry here, so a reader must check
// the value before indexing.
const char* const kTextAutoSizeNames[] = {"none", "shrink", "fit"};

// The index of argument i's text among names; -1 for another text, null or a failed conversion.
template <size_t N>
int32_t OptionArg(VM& vm, uint32_t argc, AS3Value* argv, uint32_t i, const char* const (&names)[N]) {
    // Get is given argc as well as the index, so the bounds of argv are its concern and not that
    // of the callers here.
    const AS3Value& value = NativeArgs::Get(argc, argv, i);
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    // Null and undefined are answered before any conversion. A conversion that raises also gives
    // -1, so callers must look for a pending exception to tell it from an unknown name.
    if (value.IsNullOrUndefined() || !NativeArgs::ToText(vm, value, text))
        return -1;
    // The comparison is exact and case-sensitive: among the alignment names "bottom" gives 2,
    // while "Bottom" matches nothing and gives -1.
    for (size_t n = 0; n < N; ++n)
        if (strcmp(text.ToCStr(), names[n]) == 0)
            return int32_t(n);
    return -1;
}

// Reads the option byte, changes one bit and writes it back, so the other switches keep their
// state. The casts are needed because | and ~ work on int: options 5 with bit 4 cleared is 5 & ~4
// = 1, narrowed to a byte again.
void SetRenderOption(DocView* view, uint8_t bit, bool on) {
    view->SetRenderOptions(on ? uint8_t(view->GetRenderOptions() | bit)
                              : uint8_t(view->GetRenderOptions() & ~bit));
}

// The signature that the method table expects. The receiver is left unnamed because these members
// work on the field in argument 0, not on a this object.
#define RD_TFX(name) void name(VM& vm, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv)

// ---- vertical alignment and auto-size (bits 2-3 of the align options)

// A gated setter of an option named by argument 1: a known name is stored by setter and asks for
// a reformat; the field is marked changed whatever the name.
template <size_t N>
void SetNamedOption(VM& vm, uint32_t argc, AS3Value* argv, const char* const (&names)[N],
                    void (DocView::*setter)(uint8_t)) {
    // The field is resolved before the gate, so a bad argument 0 raises its error even when
    // extensions are off; a good one is then ignored silently.
    AS3TextField* f = FieldArg(vm, argc, argv);
    if (!f || !ExtensionsEnabled(vm))
        return;
    const int32_t v = OptionArg(vm, argc, argv, 1, names);
    // Converting the argument can raise. Leaving here keeps the view and the field untouched while
    // the exception is on its way to script.
    if (vm.IsExceptionPending())
        return;
    // An unknown name skips the store, so the option keeps its former value and no reformat is
    // requested.
    if (v >= 0) {
        (f->GetDocView()->*setter)(uint8_t(v));
        f->GetDocView()->RequestReformat(0);
    }
    f->MarkTextChanged();
}

RD_TFX(SetVerticalAlign) {
    (void)result;
    // N is deduced from the table passed, here 4, which ties the search to the same names that
    // getVerticalAlign reads back.
    SetNamedOption(vm, argc, argv, kVAlignNames, &DocView::SetVAlign);
}

RD_TFX(GetVerticalAlign) {
    if (AS3TextField* f = FieldArg(vm, argc, argv))
        NativeArgs::SetString(vm, result, kVAlignNames[f->GetDocView()->GetVAlign()]);
}

// Auto-size and alignment are separate settings of the view, and this member drives both: "none"
// turns auto-size off and resets the alignment, while "top", "bottom" or "center" turns it on and
// stores that side. It therefore overwrites what setVerticalAlign stored.
RD_TFX(SetVerticalAutoSize) {
    (void)result;
    AS3TextField* f = FieldArg(vm, argc, argv);
    if (!f || !ExtensionsEnabled(vm))
        return;
    const int32_t v = OptionArg(vm, argc, argv, 1, kVAlignNames);
    // This test must come before the branches: a failed conversion gives -1, which would otherwise
    // take the else branch and turn auto-size on.
    if (vm.IsExceptionPending())
        return;
    DocView* view = f->GetDocView();
    if (v == DocView::kVAlignNone) {
        view->SetAutoSizeY(false);
        view->SetVAlign(DocView::kVAlignNone);
        view->RequestReformat(0);
    } else {
        // Any other text turns vertical auto-size on, even one naming no side.
        view->SetAutoSizeY(true);
        // Only a named side is stored. With -1 the former alignment stays and no reformat is
        // requested here; for "center" v is 3, which becomes the new alignment.
        if (v > 0) {
            view->SetVAlign(uint8_t(v));
            view->RequestReformat(0);
        }
    }
    f->MarkTextChanged();
}

RD_TFX(GetVerticalAutoSize) {
    if (AS3TextField* f = FieldArg(vm, argc, argv)) {
        DocView* view = f->GetDocView();
        // The side is read from the alignment setting shared with setVerticalAlign. With auto-size
        // off the answer is "none" even if an alignment is set, and index 0 is that name.
        NativeArgs::SetString(vm, result, kVAlignNames[view->IsAutoSizeY() ? view->GetVAlign() : 0]);
    }
}

// ---- text auto-size (bits 4-5 of the align options)

RD_TFX(SetTextAutoSize) {
    (void)result;
    SetNamedOption(vm, argc, argv, kTextAutoSizeNames, &DocView::SetTextAutoSize);
}

RD_TFX(GetTextAutoSize) {
    if (AS3TextField* f = FieldArg(vm, argc, argv)) {
        const uint8_t v = f->GetDocView()->GetTextAutoSize();
        // Guards the table's end: 0 to 2 are named, and a stored 3 reads as "none".
        NativeArgs::SetString(vm, result, kTextAutoSizeNames[v < 3 ? v : 0]);
    }
}

// ---- switches of the field and the view

void SetFieldFlag(AS3TextField* f, uint32_t bit, bool on) {
    // The first argument holds the bits to set and the second the bits to clear. One of them is 0
    // in each call, so other flags are not disturbed.
    f->SetFieldFlags(on ? bit : 0, on ? 0 : bit);
    f->MarkTextChanged();
}

RD_TFX(SetIMEEnabled) {
    (void)result;
    // The flag means the opposite of the script argument: true clears kNoIme and false sets it. A
    // missing or undefined argument converts to false under script's rules.
    if (AS3TextField* f = FieldArg(vm, argc, argv))
        SetFieldFlag(f, TextField::kNoIme, !NativeArgs::Get(argc, argv, 1).ToBoolean());
}

RD_TFX(SetNoTranslate) {
    (void)result;
    if (AS3TextField* f = FieldArg(vm, argc, argv))
        SetFieldFlag(f, TextField::kNoTranslate, NativeArgs::Get(argc, argv, 1).ToBoolean());
}

RD_TFX(GetNoTranslate) {
    if (AS3TextField* f = FieldArg(vm, argc, argv))
        result.SetBool((f->GetFieldFlags() & TextField::kNoTranslate) != 0);
}

// An ungated render-option switch: argument 1 sets or clears bit, and the field is redrawn.
void SetRenderSwitch(VM& vm, uint32_t argc, AS3Value* argv, uint8_t bit) {
    if (AS3TextField* f = FieldArg(vm, argc, argv)) {
        // ToBoolean has no failure to check, unlike the text and number conversions in the gated
        // setters, so the option can be written at once.
        SetRenderOption(f->GetDocView(), bit, NativeArgs::Get(argc, argv, 1).ToBoolean());
        f->MarkTextChanged();
    }
}

RD_TFX(SetBidirectionalTextEnabled) {
    (void)result;
    SetRenderSwitch(vm, argc, argv, DocView::kBidirectional);
}

// The option counts only when the field's listener can reorder paragraphs.
RD_TFX(GetBidirectionalTextEnabled) {
    if (AS3TextField* f = FieldArg(vm, argc, argv)) {
        DocView* view = f->GetDocView();
        DocumentListener* listener = view->GetListener();
        // What was set may not read back: after a true, the answer is still false if the view has
        // no listener or the listener lacks kProcessParagraph.
        result.SetBool((view->GetRenderOptions() & DocView::kBidirectional) && listener &&
                       (listener->GetFlags() & DocumentListener::kProcessParagraph));
    }
}

RD_TFX(SetForceVector) {
    (void)result;
    SetRenderSwitch(vm, argc, argv, DocView::kForceVector);
}

// A uint, as declared, not a Boolean.
RD_TFX(GetForceVector) {
    if (AS3TextField* f = FieldArg(vm, argc, argv))
        result.SetUInt((f->GetDocView()->GetRenderOptions() & DocView::kForceVector) ? 1u : 0u);
}

// ---- selection colours of the editor kit

enum SelectionColor { kActiveBackground, kActiveText, kInactiveBackground, kInactiveText };

// The kit's four colours, indexed by SelectionColor.
void ReadSelectionColors(const EditorKit& kit, uint32_t (&colors)[4]) {
    // The order must match the parameters of SetSelectionColors, because SetSelectionColor passes
    // the array back by position.
    colors[kActiveBackground] = kit.GetActiveSelectionBackground();
    colors[kActiveText] = kit.GetActiveSelectionText();
    colors[kInactiveBackground] = kit.GetInactiveSelectionBackground();
    colors[kInactiveText] = kit.GetInactiveSelectionText();
}

// The kit takes its four colours in one call, so the current ones are read first, a single entry
// is replaced, and the whole set is written back.
void SetSelectionColor(VM& vm, uint32_t argc, AS3Value* argv, SelectionColor which) {
    AS3TextField* f = FieldArg(vm, argc, argv);
    if (!f || !ExtensionsEnabled(vm))
        return;
    uint32_t color = 0;
    // A failed conversion returns before the kit is touched, so no colour changes.
    if (!NativeArgs::Get(argc, argv, 1).ToUInt32(color))
        return;
    EditorKit* kit = f->GetEditorKit();
    if (!kit)
        return;
    uint32_t colors[4];
    ReadSelectionColors(*kit, colors);
    colors[which] = color;
    kit->SetSelectionColors(colors[0], colors[1], colors[2], colors[3]);
    f->MarkTextChanged();
}

void GetSelectionColor(VM& vm, uint32_t argc, AS3Value* argv, AS3Value& result, SelectionColor which) {
    AS3TextField* f = FieldArg(vm, argc, argv);
    if (!f)
        return;
    // With extensions off, or without an editor kit, the getter answers 0 rather than raising.
    // Script cannot tell that from a colour whose value is 0.
    EditorKit* kit = ExtensionsEnabled(vm) ? f->GetEditorKit() : nullptr;
    uint32_t color = 0;
    if (kit) {
        uint32_t colors[4];
        ReadSelectionColors(*kit, colors);
        color = colors[which];
    }
    result.SetUInt(color);
}

// Makes a setter and getter pair for one colour. The suffix becomes part of the function names
// listed in the method table, so renaming it means changing the table too.
#define RD_TFX_COLOR(suffix, which)                                                                          \
    RD_TFX(Set##suffix) {                                                                                    \
        (void)result;                                                                                        \
        SetSelectionColor(vm, argc, argv, which);                                                            \
    }                                                                                                        \
    RD_TFX(Get##suffix) {                                                                                    \
        GetSelectionColor(vm, argc, argv, result, which);                                                    \
    }

RD_TFX_COLOR(SelectionBkgColor, kActiveBackground)
RD_TFX_COLOR(SelectionTextColor, kActiveText)
RD_TFX_COLOR(InactiveSelectionBkgColor, kInactiveBackground)
RD_TFX_COLOR(InactiveSelectionTextColor, kInactiveText)
#undef RD_TFX_COLOR

// ---- HTML

RD_TFX(AppendHtml) {
    (void)result;
    AS3TextField* f = FieldArg(vm, argc, argv);
    // A field with a style sheet object is left alone: nothing is appended and no error is raised.
    if (!f || !ExtensionsEnabled(vm) || f->GetStyleSheetObject())
        return;
    Utf16Text html;
    const AS3Value& value = NativeArgs::Get(argc, argv, 1);
    // Null and undefined skip the conversion and append an empty text. Only a failed conversion of
    // another value stops the call.
    if (!value.IsNullOrUndefined() && !NativeArgs::ToUtf16(vm, value, html))
        return;
    // The view asks for its reformat itself.
    HtmlImageTagList images;
    // The view fills the list with the image tags it meets while parsing; the field handles them
    // afterwards, once the text is in place.
    f->GetDocView()->AppendHtml(html.c_str(), ptrdiff_t(html.size()), nullptr, false, &images);
    if (!images.IsEmpty())
        f->ProcessImageTags(images);
    f->SetFieldFlags(TextField::kTextChanged);
    f->MarkTextChanged();
}

#undef RD_TFX

// These texts must stay equal to the entries of kVAlignNames and kTextAutoSizeNames, since the
// setters compare by content. The VALIGN and VAUTOSIZE groups share the first table.
const ClassConstant kTextFieldExConstants[] = {
    StringConstant("VALIGN_NONE", "none"),        StringConstant("VALIGN_TOP", "top"),
    StringConstant("VALIGN_CENTER", "center"),    StringConstant("VALIGN_BOTTOM", "bottom"),
    StringConstant("TEXTAUTOSZ_NONE", "none"),    StringConstant("TEXTAUTOSZ_SHRINK", "shrink"),
    StringConstant("TEXTAUTOSZ_FIT", "fit"),      StringConstant("VAUTOSIZE_NONE", "none"),
    StringConstant("VAUTOSIZE_TOP", "top"),       StringConstant("VAUTOSIZE_CENTER", "center"),
    StringConstant("VAUTOSIZE_BOTTOM", "bottom"),
};

// The numbers follow the arguments the members read: the field alone for getters, the field and a
// value for setters and appendHtml, and a third for updateImageSubstitution.
constexpr uint32_t kCall1 = PackMethod(NativeMethodDesc::kMethod, 1, 1);
constexpr uint32_t kCall2 = PackMethod(NativeMethodDesc::kMethod, 2, 2);
constexpr uint32_t kCall3 = PackMethod(NativeMethodDesc::kMethod, 3, 3);

const NativeMethodDesc kTextFieldExMethods[] = {
    {AppendHtml, nullptr, "appendHtml", nullptr, kCall2, nullptr},
    {SetVerticalAlign, nullptr, "setVerticalAlign", nullptr, kCall2, nullptr},
    {GetVerticalAlign, nullptr, "getVerticalAlign", nullptr, kCall1, nullptr},
    {SetVerticalAutoSize, nullptr, "setVerticalAutoSize", nullptr, kCall2, nullptr},
    {GetVerticalAutoSize, nullptr, "getVerticalAutoSize", nullptr, kCall1, nullptr},
    {SetTextAutoSize, nullptr, "setTextAutoSize", nullptr, kCall2, nullptr},
    {GetTextAutoSize, nullptr, "getTextAutoSize", nullptr, kCall1, nullptr},
    {SetIMEEnabled, nullptr, "setIMEEnabled", nullptr, kCall2, nullptr},
    {TextFieldEx::SetImageSubstitutions, nullptr, "setImageSubstitutions", nullptr, kCall2, nullptr},
    {TextFieldEx::UpdateImageSubstitution, nullptr, "updateImageSubstitution", nullptr, kCall3, nullptr},
    {SetNoTranslate, nullptr, "setNoTranslate", nullptr, kCall2, nullptr},
    {GetNoTranslate, nullptr, "getNoTranslate", nullptr, kCall1, nullptr},
    {SetBidirectionalTextEnabled, nullptr, "setBidirectionalTextEnabled", nullptr, kCall2, nullptr},
    {GetBidirectionalTextEnabled, nullptr, "getBidirectionalTextEnabled", nullptr, kCall1, nullptr},
    {SetSelectionTextColor, nullptr, "setSelectionTextColor", nullptr, kCall2, nullptr},
    {GetSelectionTextColor, nullptr, "getSelectionTextColor", nullptr, kCall1, nullptr},
    {SetSelectionBkgColor, nullptr, "setSelectionBkgColor", nullptr, kCall2, nullptr},
    {GetSelectionBkgColor, nullptr, "getSelectionBkgColor", nullptr, kCall1, nullptr},
    {SetInactiveSelectionTextColor, nullptr, "setInactiveSelectionTextColor", nullptr, kCall2, nullptr},
    {GetInactiveSelectionTextColor, nullptr, "getInactiveSelectionTextColor", nullptr, kCall1, nullptr},
    {SetInactiveSelectionBkgColor, nullptr, "setInactiveSelectionBkgColor", nullptr, kCall2, nullptr},
    {GetInactiveSelectionBkgColor, nullptr, "getInactiveSelectionBkgColor", nullptr, kCall1, nullptr},
    {SetForceVector, nullptr, "setForceVector", nullptr, kCall2, nullptr},
    {GetForceVector, nullptr, "getForceVector", nullptr, kCall1, nullptr},
};

// Ties the constants and methods to the class name and package. The counts are taken from the
// arrays, so a new entry needs no other change here, and the last entry names the parent class's
// type.
const StaticClassDecl kTextFieldExDecl = {"TextFieldEx",
                                          "rediduduv.rir",
                                          kStaticFinal,
                                          kTextFieldExConstants,
                                          RD_COUNT_OF(kTextFieldExConstants),
                                          kTextFieldExMethods,
                                          RD_COUNT_OF(kTextFieldExMethods),
                                          nullptr,
                                          0,
                                          &kInteractiveObjectExClass.type};

} // namespace

// The extern declaration in the header gives this const object external linkage; without it, a
// const at namespace scope would be visible in this file only.
const StaticClassRecord kTextFieldExClass(kTextFieldExDecl);

} // namespace AS3
} // namespace Rediduduv
