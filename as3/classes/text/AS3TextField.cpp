// AS3TextField: the player text field of a script-3 movie with its glue and script part.
#include "as3/classes/text/AS3TextField.h"

#include <cstring>

#include "as3/classes/MovieRootServices.h"
#include "as3/classes/display/DisplayClasses.h"
#include "as3/classes/events/Event.h"
#include "as3/classes/events/EventClassTable.h"
#include "as3/classes/events/TextEvent.h"
#include "as3/classes/rir/ExtensionEvents.h"
#include "as3/classes/text/StyleSheetInstance.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/StringManager.h"
#include "rir/text/TextFieldStyleSheetData.h"
#include "text/engine/StyledText.h"
#include "text/field/EditorKit.h"
#include "text/layout/DocView.h"

namespace Rediduduv {
namespace AS3 {

// Ties a player text field to its script object: life-cycle calls are passed to the glue, a new
// style sheet restyles the links, and input, edits, scrolling and link actions become script
// events. The dispatching methods share one path: they take the VM from the movie root and the
// script object from the glue, give up if either is missing or an exception is pending, then build
// the event and dispatch it. Only textInput feeds a decision back to the field; the other events
// just report. An error thrown by a listener is reported and cleared before the field goes on.
AS3TextField::AS3TextField(RIr::EditTextDef* def, RIr::MovieDefImpl* bindDef,
                           RIr::InteractiveObjectMovie* movie, RIr::DisplayObjectBase* parent, int32_t id,
                           MovieRootServices* root)
    : TextField(def, bindDef, movie, parent, id), glue_(this, root, AS3DisplayObj::kKindTextField) {
    // Done in the body because the base class and glue_ are both complete by then.
    SetScriptInterfaceOffset(&glue_);
    SetScriptPart(this);
}

AS3TextField::~AS3TextField() {
    // Runs before glue_ and the base class are destroyed, so the base no longer points at a script
    // part while it is torn down.
    SetScriptPart(nullptr);
}

bool AS3TextField::OnEventLoad() {
    const bool result = TextField::OnEventLoad();
    // The reference is taken after the base has loaded and whatever it returned; the base's result
    // is only passed on.
    glue_.TakeStrongRef();
    return result;
}

bool AS3TextField::OnUnloading() {
    // When the glue defers, neither it nor the base has been told of the unloading yet, and false
    // reports that it did not go through.
    if (glue_.DeferUnload())
        return false;
    glue_.OnLeavingDisplayList();
    return TextField::OnUnloading();
}

bool AS3TextField::OnEventUnload() {
    // OnUnloading makes the same call, so a field that passes through both methods tells the glue
    // twice.
    glue_.OnLeavingDisplayList();
    glue_.OnRemovedFromTimeline();
    return TextField::OnEventUnload();
}

void AS3TextField::SetStyleSheetObject(AS3Object* sheet) {
    // Stored first, so that GetStyleSheet already answers with the new sheet while the links are
    // restyled below.
    styleSheet_ = sheet;
    if (sheet) {
        if (EditorKit* kit = GetEditorKit())
            kit->SetReadOnly(true);
        MarkTextChanged();
    }
    // The text is not parsed again: its links take the new sheet's "a" and "a:link" looks.
    if (GetDocView()->GetDocument()->GetFlags() & StyledText::kHasLink)
        BuildLinkTable();
    else if (TextFieldStyleSheetData* data = GetStyleSheetData())
        data->Clear();
    // Needed on both paths, after the link table has been rebuilt or the old style data emptied.
    ApplyLinkStyles();
    SetFieldFlags(kTextChanged);
}

const StyleSheet* AS3TextField::GetStyleSheet() const {
    if (!styleSheet_)
        return nullptr;
    AS3Value value;
    value.SetObject(static_cast<AS3Object*>(styleSheet_.Get()));
    StyleSheetInstance* sheet = StyleSheetInstance::FromValue(value);
    // The pointer leads into the sheet object that styleSheet_ refers to, so it should not be kept
    // across a change of sheet. An object that is not a style sheet gives null.
    return sheet ? &sheet->GetStyleSheet() : nullptr;
}

void AS3TextField::OnScroll() {
    DispatchOwnEvent("scroll", false);
}

void AS3TextField::OnChanged() {
    // Edits made while scriptEdits_ is nonzero are not announced, in line with Flash, where change
    // reports the user's edits and not the script's.
    if (scriptEdits_ == 0)
        DispatchOwnEvent("change", true);
}

// True lets the text in, false drops it. A lone Escape (0x1B) is dropped and "A" (0x41) goes on.
// Where nobody can object, for lack of a VM, script object or listener, the answer is true.
bool AS3TextField::OnTextInput(const char16_t* text, size_t length) {
    // Control characters (Escape, Backspace, Delete as typed characters) are keys, not text:
    // they are neither announced nor inserted. Line breaks are text.
    if (length == 1 && text && ((text[0] < 0x20 && text[0] != u'\r' && text[0] != u'\n') || text[0] == 0x7F))
        return false;
    // A line break is text only where a field has lines to break.
    if (length == 1 && text && (text[0] == u'\r' || text[0] == u'\n') &&
        !(GetDocView() && GetDocView()->IsMultiline()))
        return false;
    MovieRootServices* root = glue_.GetMovieRoot();
    VM* vm = root ? root->GetVM() : nullptr;
    auto* target = DisplayObjectInstance::FromObject(glue_.GetScriptObject());
    if (!vm || !target || vm->IsExceptionPending())
        return true;
    const RIr::ASString type = vm->GetStringManager().CreateFromCString("textInput");
    if (!target->WillTrigger(type))
        return true;
    GCPtr<AS3Object> made;
    if (!CreateTextEventObject(made, *vm, type, true, true,
                               vm->GetStringManager().CreateFromWideChars(text, text ? length : 0),
                               root->GetExtensionsEnabled()))
        return true;
    auto* e = dynamic_cast<TextEvent*>(made.Get());
    if (!e)
        return true;
    // A listener may take the field off the display list: it lives until the input is decided.
    Ptr<RIr::DisplayObjectBase> keep(this);
    // keep covers only the display object; the script object that receives the event needs a hold
    // of its own.
    GCPtr<> hold(target);
    // The event is created cancelable, so a listener can refuse the text. The answer is stored
    // before the exception check, so reporting an error does not change it.
    const bool allowed = EventDispatcher::DispatchEventObject(target, e, target->GetDisplayNode());
    if (vm->IsExceptionPending())
        root->ReportAndClearException();
    return allowed;
}

// Deletions are not announced to script and are always allowed.
bool AS3TextField::MayDelete(uint64_t, size_t) {
    return true;
}

void AS3TextField::OnClick(uint32_t mouse) {
    String url;
    if (!GetClickedLinkUrl(mouse, &url))
        return;
    static const char kEventScheme[] = "event:";
    // The terminating zero is left out, so n is 6. For "event:open" the listener receives "open";
    // the comparison is case-sensitive.
    const size_t n = sizeof kEventScheme - 1;
    if (url.GetSize() < n || std::strncmp(url.ToCStr(), kEventScheme, n) != 0)
        return; // no URL navigator to hand other links to
    DispatchLink(url.ToCStr() + n, mouse);
}

void AS3TextField::DispatchLink(const char* text, uint32_t mouse) {
    DispatchTextEventFor("link", text, mouse, false);
}

void AS3TextField::OnLinkRollOver(uint64_t linkStart, uint32_t mouse) {
    DispatchLinkMouse("linkMouseOver", linkStart, mouse);
}

void AS3TextField::OnLinkRollOut(uint64_t linkStart, uint32_t mouse) {
    DispatchLinkMouse("linkMouseOut", linkStart, mouse);
}

void AS3TextField::DispatchLinkMouse(const char* type, uint64_t linkStart, uint32_t mouse) {
    MovieRootServices* root = glue_.GetMovieRoot();
    if (!root || !root->GetExtensionsEnabled())
        return;
    String url;
    // Roll events carry the whole link address, including any "event:" prefix, which OnClick
    // strips. A position without a link sends nothing.
    if (GetLinkUrlAt(linkStart, &url))
        DispatchTextEventFor(type, url.ToCStr(), mouse, true);
}

void AS3TextField::DispatchTextEventFor(const char* type, const char* text, uint32_t mouse, bool extendedOnly) {
    MovieRootServices* root = glue_.GetMovieRoot();
    VM* vm = root ? root->GetVM() : nullptr;
    auto* target = DisplayObjectInstance::FromObject(glue_.GetScriptObject());
    if (!vm || !target || vm->IsExceptionPending())
        return;
    StringManager& sm = vm->GetStringManager();
    const RIr::ASString eventType = sm.CreateFromCString(type);
    // Asked before the event is built, so a field without listeners does not pay for creating one.
    if (!target->WillTrigger(eventType))
        return;
    GCPtr<AS3Object> made;
    // The left button: links follow clicks.
    if (!CreateTextEventObject(made, *vm, eventType, true, false, sm.CreateCopyFromCString(text ? text : ""),
                               root->GetExtensionsEnabled(), mouse, 0))
        return;
    // The mouse events of links exist only as the extension class.
    if (extendedOnly && !dynamic_cast<TextEventEx*>(made.Get()))
        return;
    Ptr<RIr::DisplayObjectBase> keep(this);
    GCPtr<> hold(target);
    if (auto* e = dynamic_cast<Event*>(made.Get()))
        EventDispatcher::DispatchEventObject(target, e, target->GetDisplayNode());
    if (vm->IsExceptionPending())
        root->ReportAndClearException();
}

void AS3TextField::DispatchOwnEvent(const char* type, bool bubbles, const String* text) {
    MovieRootServices* root = glue_.GetMovieRoot();
    VM* vm = root ? root->GetVM() : nullptr;
    auto* target = DisplayObjectInstance::FromObject(glue_.GetScriptObject());
    if (!vm || !target || vm->IsExceptionPending())
        return;
    // Passing text selects TextEvent and adds a fourth constructor argument; without it a plain
    // Event gets three: type, bubbles and cancelable, the last always false.
    ClassTraits* ct = FindEventClass(*vm, text ? "TextEvent" : "Event");
    Class* klass = ct && ct->GetInstanceTraits() ? ct->GetInstanceTraits()->GetConstructor() : nullptr;
    if (!klass)
        return;
    AS3Value args[4];
    args[0].SetString(vm->GetStringManager().CreateFromCString(type));
    args[1].SetBool(bubbles);
    args[2].SetBool(false);
    if (text)
        args[3].SetString(vm->GetStringManager().CreateCopyFromCString(text->ToCStr()));
    AS3Value made;
    // A failed construction drops the event, and its exception is cleared without being reported,
    // unlike an error from a listener.
    if (!klass->Construct(made, text ? 4 : 3, args)) {
        vm->ClearException();
        return;
    }
    GCPtr<> hold(target);
    if (Event* e = Event::FromValue(made))
        EventDispatcher::DispatchEventObject(target, e, target->GetDisplayNode());
    // A listener's error is the listener's: the field's own work goes on.
    if (vm->IsExceptionPending())
        root->ReportAndClearException();
}

} // namespace AS3
} // namespace Rediduduv
