// AS3Button: the script-3 movie's player button and its glue.
#include "as3/classes/display/glue/AS3Button.h"

#include "as3/classes/display/glue/DisplayGlue.h"
#include "rir/load/tags/sprite/ButtonDef.h"

namespace Rediduduv {
namespace AS3 {

// Joins the player button to its script glue. A mouse event first moves the button's own state
// under a translated id, then reaches the glue unchanged. Loading and unloading run the base
// class's steps together with the glue's.
AS3Button::AS3Button(const RIr::ButtonDef* def, RIr::MovieDefImpl* bindingDef,
                     RIr::InteractiveObjectMovie* movie, RIr::DisplayObjectBase* parent, int32_t id,
                     MovieRootServices* root)
    : Button(def, bindingDef, movie, parent, id), glue_(this, root, AS3DisplayObj::kKindButton) {
    SetScriptInterfaceOffset(&glue_);
}

AS3Button::~AS3Button() {
    // The glue member is destroyed before the Button base, so the pointer is cleared to keep the
    // base destructor from seeing a dead glue.
    SetScriptInterfaceOffset(nullptr);
}

bool AS3Button::OnEventLoad() {
    const bool result = Button::OnEventLoad();
    glue_.TakeStrongRef();
    return result;
}

bool AS3Button::OnUnloading() {
    // A deferred unload returns false before the leaving step and the base class run.
    if (glue_.DeferUnload())
        return false;
    glue_.OnLeavingDisplayList();
    return Button::OnUnloading();
}

bool AS3Button::OnEventUnload() {
    glue_.OnLeavingDisplayList();
    glue_.OnRemovedFromTimeline();
    return Button::OnEventUnload();
}

bool AS3Button::OnEvent(const RIr::DisplayEvent& event) {
    // The root's press and release are the button's own press and release (state and sound).
    RIr::DisplayEvent state = event;
    // Only the copy is changed; the glue gets the original event with its count and id.
    state.rollOverCount = 0;
    bool moves = true;
    switch (event.id) {
    case RIr::DisplayEvent::kMouseDown:
        state.id = RIr::DisplayEvent::kPress;
        break;
    case RIr::DisplayEvent::kMouseUp:
        state.id = RIr::DisplayEvent::kRelease;
        break;
    case RIr::DisplayEvent::kRollOver:
    case RIr::DisplayEvent::kRollOut:
    case RIr::DisplayEvent::kDragOver:
    case RIr::DisplayEvent::kDragOut:
    case RIr::DisplayEvent::kReleaseOutside:
        break;
    default:
        moves = false;
        break;
    }
    // The state change may drop the last other reference to this button, and glue_ is still used
    // afterwards.
    Ptr<RIr::DisplayObjectBase> hold(this);
    if (moves)
        Button::OnButtonEvent(state);
    return glue_.OnEvent(event);
}

// Returns false even after moving a dragged button.
bool AS3Button::PropagateMouseEvent(const RIr::DisplayEvent& event) {
    if (event.id == RIr::DisplayEvent::kMouseMove)
        DoMouseDrag(event.controllerIndex);
    return false;
}

bool AS3Button::CreateStateCharacters() {
    const bool any = BuildStateRecords();
    // A state's clip has no parent timeline to place its first frame; without it the state
    // shows nothing.
    for (int32_t i = 0; i < kRecordCount; ++i) {
        // The records exist only after BuildStateRecords; characters that are not an AS3Sprite,
        // null ones included, fail the cast and are skipped.
        const RIr::ButtonStateRecord& record = GetStateRecord(i);
        for (size_t k = 0; k < record.characters.GetSize(); ++k)
            if (auto* sprite = dynamic_cast<AS3Sprite*>(record.characters[k].object.Get()))
                sprite->InitializeOnce();
    }
    return any;
}

} // namespace AS3
} // namespace Rediduduv
