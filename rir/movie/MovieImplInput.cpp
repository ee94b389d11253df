// MovieImpl input: host events into the input queue and key tables, the per-advance processing
// of queued records (hit tests, button and key propagation, cursors, drags, focus by mouse) and
// the mouse, drag and focus-state entry points of the movie's public interface.
#include <cmath>

#include "rir/display/DisplayObjContainer.h"
#include "rir/movie/KeyboardInput.h"
#include "rir/movie/MovieImpl.h"
#include "rir/text/TextField.h"

namespace Rediduduv {
namespace RIr {

namespace {

// Turns host events into movie behaviour in two stages. HandleEvent and NotifyMouseState convert
// mouse points to stage twips and put records in inputQueue_; ProcessInput later drains them, hit
// tests, and passes the results to the levels, the script root and the focused objects. Key tables
// change at once in HandleEvent, while a mouse button press or release changes MouseState only
// when its record is processed. Focus moves collect in one FocusMoveRequest per pass. Loops over
// levels_ and topmostObjects_ run from the last entry down and check the index again, because the
// objects they call may shrink the array.
constexpr uint32_t kMovieInputMaxIndex = InteractiveObjectMovie::kMaxControllers;
// A script that queues input while input is processed cannot keep one call going forever.
constexpr uint32_t kMovieInputMaxRecordsPerCall = 2 * InputEventQueue::kCapacity + InputEventQueue::kMaxMice;

// A two-bit focus option of the movie flags: 0, 1, 2, or -1 for 3.
int32_t MovieInputFocusOption(uint32_t flags, uint32_t shift) {
    uint32_t v = (flags >> shift) & 3u;
    return v == 3 ? -1 : int32_t(v);
}

// Lets through Enter (13) and printable codes. Other control codes, such as Backspace (8), Tab (9)
// and Delete (127), reach the movie as key records only.
bool MovieInputWantsCharRecord(uint32_t charCode) {
    return charCode == 13 || (charCode >= 32 && charCode != 127);
}

// The interactive object a hit reports: itself, else its nearest interactive ancestor.
InteractiveObject* MovieInputInteractiveOf(DisplayObjectBase* object) {
    for (DisplayObjectBase* o = object; o; o = o->GetParent())
        if (o->IsInteractive())
            return static_cast<InteractiveObject*>(o);
    return nullptr;
}

// Words 2 and 3 carry pointers to char arrays that must come from new[]; a zero word is harmless,
// as delete[] ignores null. Words 0 and 1 are not touched.
void MovieInputFreeExtensionWords(const uint64_t words[4]) {
    delete[] reinterpret_cast<char*>(uintptr_t(words[2]));
    delete[] reinterpret_cast<char*>(uintptr_t(words[3]));
}

} // namespace

// Null when there is no script root or it does not implement MovieInputRoot, so callers test the
// result and carry on without it.
MovieInputRoot* MovieImpl::GetInputRoot() const {
    return dynamic_cast<MovieInputRoot*>(scriptRoot_.Get());
}

Render::PointF MovieImpl::WindowToStageTwips(float x, float y) const {
    return view_.ScreenToStage(x, y);
}

// Maps the visible frame to -1..1 on both axes, with y pointing up. With a left edge of 0 and a
// width of 200, x = 150 gives 150 / 200 * 2 - 1 = 0.5. An empty frame gives 0 instead of dividing
// by zero.
void MovieImpl::StoreNormalizedViewPoint(const Render::PointF& twips) {
    Render::RectF visible = view_.GetVisibleFrameRect();
    float w = visible.Width(), h = visible.Height();
    normalizedViewPoint_.x = w != 0.0f ? (twips.x - visible.x1) / w * 2.0f - 1.0f : 0.0f;
    normalizedViewPoint_.y = h != 0.0f ? 1.0f - (twips.y - visible.y1) / h * 2.0f : 0.0f;
}

// The clamp keeps mouseCount_ within the per-mouse arrays, which are indexed after a check against
// this count alone. The return value is the count in force, which may be lower than asked.
uint32_t MovieImpl::SetMouseCursorCount(uint32_t count) {
    mouseCount_ = count > kMovieInputMaxIndex ? kMovieInputMaxIndex : count;
    return mouseCount_;
}

uint32_t MovieImpl::SetControllerCount(uint32_t count) {
    controllerCount_ = count > kMovieInputMaxIndex ? kMovieInputMaxIndex : count;
    return controllerCount_;
}

// ---- Host events ---------------------------------------------------------------------------

uint32_t MovieImpl::HandleEvent(const MovieHostEvent& event) {
    // Without focus only kSetFocus gets through. In the returns below, 3 goes with events handed
    // to the queue, 1 with a focus gain or a composition the field took, and 0 with the rest.
    if (!IsMovieFocused() && event.type != MovieHostEvent::kSetFocus) {
        // The movie owns an extension event's buffers once handed in, taken or not.
        if (event.type == MovieHostEvent::kExtensionContext)
            MovieInputFreeExtensionWords(event.words);
        return 0;
    }
    const bool isKey = event.type == MovieHostEvent::kKeyDown || event.type == MovieHostEvent::kKeyUp;
    // Zero modifiers leave the toggle keys as they were instead of switching them off.
    if (isKey && event.controller < kMovieInputMaxIndex && event.modifiers != 0)
        KeyboardInput::SetTogglesFromModifiers(keyboardStates_[event.controller], event.modifiers);

    switch (event.type) {
    case MovieHostEvent::kMouseMove:
    case MovieHostEvent::kMouseDown:
    case MovieHostEvent::kMouseUp:
    case MovieHostEvent::kMouseWheel: {
        if (event.mouse >= mouseCount_)
            return 0;
        Render::PointF p = WindowToStageTwips(event.x, event.y);
        if (event.type == MovieHostEvent::kMouseMove) {
            inputQueue_.QueueMouseMove(event.mouse, p);
        } else if (event.type == MovieHostEvent::kMouseWheel) {
            inputQueue_.QueueMouseWheel(event.mouse, p, event.wheelDelta);
        } else {
            // Button 2 becomes mask 1 << 2 = 4. A button number of 16 or more gives mask 0, so its
            // record moves the mouse but changes no button.
            uint16_t mask = event.button < 16 ? uint16_t(1u << event.button) : 0;
            uint8_t flags = event.type == MovieHostEvent::kMouseUp ? InputEventRecord::kMouseRelease : 0;
            inputQueue_.QueueMouseButton(event.mouse, p, mask, flags);
        }
        return 3;
    }
    case MovieHostEvent::kKeyDown:
    case MovieHostEvent::kKeyUp: {
        const bool down = event.type == MovieHostEvent::kKeyDown;
        // A controller outside the tables has no key state to update, yet its key is still queued
        // below; ProcessKeyRecord checks the index again.
        if (event.controller < kMovieInputMaxIndex) {
            KeyboardState& keys = keyboardStates_[event.controller];
            auto set = down ? &KeyboardInput::SetKeyDown : &KeyboardInput::SetKeyUp;
            set(keys, event.keyCode, event.ascii, event.modifiers, true);
            if (event.keyCode >= 16 && event.keyCode <= 18) {
                // Left and right variants of shift, control and alt.
                uint32_t sided =
                    160 + (event.keyCode - 16) * 2 + ((event.modifiers & MovieHostEvent::kRightHand) ? 1 : 0);
                set(keys, sided, event.ascii, event.modifiers, false);
            }
        }
        inputQueue_.QueueKey(event.keyCode, event.ascii, 0, down, event.modifiers, event.controller);
        // The character goes in as a second record after its key. Its key code of 0 is what makes
        // ProcessKeyRecord treat it as text.
        if (down && MovieInputWantsCharRecord(event.charCode))
            inputQueue_.QueueKey(0, 0, event.charCode, true, InputEventRecord::kCharRecordModifier,
                                 event.controller);
        return 3;
    }
    case MovieHostEvent::kSetFocus:
        // A zero lock byte means no change for that controller. Setting toggles before the focus
        // is harmless, because SetMovieFocused resets the key tables only when focus is lost.
        for (uint32_t c = 0; c < kMovieInputMaxIndex; ++c)
            if (event.lockBytes[c] != 0)
                KeyboardInput::SetTogglesFromModifiers(keyboardStates_[c], event.lockBytes[c]);
        SetMovieFocused(true);
        return 1;
    case MovieHostEvent::kKillFocus:
        SetMovieFocused(false);
        return 0;
    case MovieHostEvent::kControllerEvent:
        inputQueue_.QueueControllerEvent(event.code, event.x, event.y, event.controller);
        return 3;
    case MovieHostEvent::kAccelerometer:
        inputQueue_.QueueAccelerometer(event.listenerId, event.values);
        return 3;
    case MovieHostEvent::kGeolocation:
        inputQueue_.QueueGeolocation(event.listenerId, event.values);
        return 3;
    case MovieHostEvent::kExtensionContext:
        // The buffers behind the words now travel with the record, and ProcessInput releases them
        // after dispatch.
        inputQueue_.QueueExtensionEvent(event.words);
        return 3;
    case MovieHostEvent::kChar:
        // Characters sent by the host directly skip the MovieInputWantsCharRecord filter.
        inputQueue_.QueueKey(0, 0, event.charCode, true, InputEventRecord::kCharRecordModifier,
                             event.controller);
        return 3;
    case MovieHostEvent::kIME:
        // Shown at once by the focused text field; committed text comes as characters.
        if (event.controller < kMovieInputMaxIndex) {
            Ptr<InteractiveObject> focused = GetFocusedObject(event.controller);
            if (auto* field = dynamic_cast<TextField*>(focused.Get()))
                return field->OnComposition(event.text, int32_t(event.code)) ? 1 : 0;
        }
        return 0;
    default:
        return 0;
    }
}

// Losing focus resets keys and mice, because HandleEvent drops the releases that happen while the
// movie is unfocused and a held key would otherwise stay down. The script root hears of the change
// after the flag is set.
void MovieImpl::SetMovieFocused(bool focused) {
    if (focused) {
        flags_ |= kFlagMovieFocused;
    } else {
        for (uint32_t i = 0; i < kMovieInputMaxIndex; ++i) {
            KeyboardInput::Reset(keyboardStates_[i]);
            mouseStates_[i].Reset();
        }
        flags_ &= ~kFlagMovieFocused;
    }
    if (scriptRoot_)
        scriptRoot_->OnMovieFocus(focused);
}

// Turns a polled button mask into records. The move is queued first so that presses follow the
// pointer's arrival.
void MovieImpl::NotifyMouseState(float x, float y, uint32_t buttons, uint32_t mouse) {
    if (mouse >= mouseCount_)
        return;
    Render::PointF p = WindowToStageTwips(x, y);
    inputQueue_.QueueMouseMove(mouse, p);
    // The comparison is with the buttons as of the last processed record, not with records still
    // waiting. With held = 1 and buttons = 2, bit 0 queues a release and bit 1 a press.
    const uint32_t held = mouseStates_[mouse].buttons;
    for (uint32_t bit = 0; bit < 16; ++bit) {
        uint32_t b = 1u << bit;
        if ((buttons & b) && !(held & b))
            inputQueue_.QueueMouseButton(mouse, p, uint16_t(b), 0);
        else if (!(buttons & b) && (held & b))
            inputQueue_.QueueMouseButton(mouse, p, uint16_t(b), InputEventRecord::kMouseRelease);
    }
}

// Reverses the view transform: 2000 twips * 0.05 = 100 pixels, and with an offset of 20 and a
// scale of 2 the result is 40. A zero scale gives 0. For a mouse index out of range the outputs
// are left unwritten, so callers should set them beforehand.
void MovieImpl::GetMouseState(uint32_t mouse, float* x, float* y, uint32_t* buttons) const {
    if (mouse >= mouseCount_)
        return;
    const MouseState& ms = mouseStates_[mouse];
    const StageTransform& t = view_.GetTransform();
    if (x)
        *x = t.viewScaleX != 0.0f ? (ms.x * 0.05f - t.viewOffsetX) / t.viewScaleX : 0.0f;
    if (y)
        *y = t.viewScaleY != 0.0f ? (ms.y * 0.05f - t.viewOffsetY) / t.viewScaleY : 0.0f;
    if (buttons)
        *buttons = ms.buttons;
}

// ---- Hit testing ---------------------------------------------------------------------------

bool MovieImpl::HitTest(float x, float y, int32_t kind, uint32_t controller) {
    Render::PointF p = WindowToStageTwips(x, y);
    StoreNormalizedViewPoint(p);
    // Kind 2 asks for a mouse target; 0, 1 and 3 test the point against the level with differing
    // flags. The normalized point has been stored even when the kind is refused.
    if (kind < 0 || kind > 3)
        return false;
    for (size_t i = levels_.GetSize(); i-- > 0;) {
        if (i >= levels_.GetSize())
            continue;
        Ptr<DisplayObjContainer> level = levels_[i].sprite;
        Render::Matrix2x4 m = level->GetMatrix();
        // The flat bounds reject a level cheaply, but they do not decide for a 3D level, which
        // goes on to the full test.
        if (!level->GetBounds(m).Contains(p) && !level->Is3D())
            continue;
        if (kind == 2) {
            TopMostResult result;
            result.controller = controller;
            int32_t code = level->GetTopMostMouseEntity(p, &result);
            // For version 2 the returned code is ignored: the hit counts if the object or one of
            // its ancestors is interactive and not mouse-disabled.
            if (GetAVMVersion() == 2) {
                for (DisplayObjectBase* o = result.object; o; o = o->GetParent()) {
                    if (o->IsInteractive() && !static_cast<InteractiveObject*>(o)->HasInteractiveFlag(
                                                  InteractiveObject::kMouseDisabled))
                        return true;
                }
            } else if (code == DisplayObjectBase::kTopMostFound) {
                return true;
            }
            continue;
        }
        // Indexed by kind. The entry for kind 2 is never read, as that kind has been dealt with
        // above.
        static const uint8_t kPointTestFlags[4] = {0, 1, 0, 3};
        if (level->PointTestLocal(m.TransformByInverse(p), kPointTestFlags[kind]))
            return true;
    }
    return false;
}

Ptr<InteractiveObject> MovieImpl::GetTopMostEntity(const Render::PointF& point, uint32_t mouse, bool script3,
                                                   const DisplayObjectBase* ignore) {
    (void)script3;
    // Hit tests of 3D content can depend on the stored point, so it must match the point being
    // tested before the searches start.
    StoreNormalizedViewPoint(point);
    for (size_t i = topmostObjects_.GetSize(); i-- > 0;) {
        if (i >= topmostObjects_.GetSize())
            continue;
        Ptr<DisplayObjectBase> object = topmostObjects_[i];
        Render::PointF local = point;
        // A topmost object is tested in its parent's space, so the stage point goes through the
        // inverse of the parent's world matrix. An object without a parent takes the stage point
        // as it is.
        if (DisplayObjectBase* parent = object->GetParent()) {
            Render::Matrix2x4 world;
            parent->GetWorldMatrix(&world);
            local = world.TransformByInverse(point);
        }
        TopMostResult result;
        result.skip = ignore;
        result.controller = mouse;
        if (object->GetTopMostMouseEntity(local, &result) == DisplayObjectBase::kTopMostFound) {
            if (result.object)
                return MovieInputInteractiveOf(result.object);
            // A hit that names no object ends the topmost search and leaves the answer to the
            // levels.
            break;
        }
    }
    for (size_t i = levels_.GetSize(); i-- > 0;) {
        if (i >= levels_.GetSize())
            continue;
        Ptr<DisplayObjContainer> level = levels_[i].sprite;
        TopMostResult result;
        result.skip = ignore;
        result.controller = mouse;
        // The first level that reports a hit decides. If nothing interactive is found above the
        // hit object the result is null, and lower levels are not searched.
        if (level->GetTopMostMouseEntity(point, &result) == DisplayObjectBase::kTopMostFound)
            return MovieInputInteractiveOf(result.object);
    }
    return nullptr;
}

// ---- Processing ----------------------------------------------------------------------------

void MovieImpl::ProcessInput() {
    // Records stay queued while there is no root movie.
    if (!rootMovie_)
        return;
    const bool script3 = GetAVMVersion() == 2;
    // Mouse and key records fill this request, and what is still pending is applied once after the
    // loop. Navigation keys apply theirs earlier, in ProcessKeyRecord.
    FocusMoveRequest request;
    uint32_t miceWithRecord = 0;
    MovieInputRoot* inputRoot = GetInputRoot();

    for (uint32_t n = 0; n < kMovieInputMaxRecordsPerCall && !inputQueue_.IsIdle(); ++n) {
        InputEventRecord* next = inputQueue_.Next();
        if (!next)
            break;
        // A copy: what the record triggers may queue new input into the same ring.
        InputEventRecord record = *next;
        switch (record.kind) {
        case InputEventRecord::kMouse:
            if (record.mouse.mouse < kMovieInputMaxIndex) {
                miceWithRecord |= 1u << record.mouse.mouse;
                ProcessMouseRecord(record, script3, &request);
            }
            break;
        case InputEventRecord::kKey:
            ProcessKeyRecord(record, &request);
            break;
        case InputEventRecord::kController:
            if (inputRoot)
                inputRoot->DispatchControllerEvent(MovieInputRoot::kControllerEventId, record);
            break;
        case InputEventRecord::kAccelerometer:
            if (inputRoot)
                inputRoot->DispatchAccelerometer(MovieInputRoot::kAccelerometerEventId, 0xFF00, record);
            break;
        case InputEventRecord::kGeolocation:
            if (inputRoot)
                inputRoot->DispatchGeolocation(MovieInputRoot::kGeolocationEventId, 0xFF00, record);
            break;
        case InputEventRecord::kExtension:
            if (inputRoot)
                inputRoot->DispatchExtensionEvent(MovieInputRoot::kExtensionEventId, 0xFF00, record);
            // Done whether or not a script root took the event, since the record owns the buffers
            // either way.
            record.ReleaseBuffers();
            break;
        default:
            break;
        }
        if (!rootMovie_)
            break; // the script unloaded the movie's content
    }

    // Objects that appeared or vanished under a resting mouse still get their roll events.
    const uint32_t allMice = (1u << mouseCount_) - 1;
    // With two mice allMice is 3. If only mouse 0 had a record, the mask is 1 and mouse 1 is
    // looked at below. With no mice both sides are 0 and the step is skipped.
    if ((flags_ & kFlagDisplayChanged) && (miceWithRecord & allMice) != allMice) {
        for (uint32_t i = 0; i < mouseCount_; ++i) {
            MouseState& ms = mouseStates_[i];
            // ProcessMouseRecord sets kActive, so a mouse without it has no reported position to
            // test.
            if ((miceWithRecord & (1u << i)) || !(ms.flags & MouseState::kActive))
                continue;
            // Equal previous and current buttons keep ProcessMouse from seeing an old press or
            // release again.
            ms.prevButtons = ms.buttons;
            Ptr<InteractiveObject> top = GetTopMostEntity(Render::PointF(ms.x, ms.y), i, script3);
            // The new topmost object must be stored before UpdateMouseCursor, which compares it
            // with the previous one.
            ms.SetTopMost(top.Get());
            UpdateMouseCursor(i, top.Get());
            if (inputRoot)
                inputRoot->ProcessMouse(i);
        }
    }
    ApplyFocusMove(&request);
    flags_ &= ~kFlagDisplayChanged;
    // Tab lists live within one pass; nothing keeps objects alive through them afterwards.
    for (FocusGroup& group : focusGroups_)
        group.ClearTabList();
}

// Updates the mouse state first, then finds the object under the pointer, moves a drag, tells the
// levels and the script root, and settles focus last. Later steps read the state stored by earlier
// ones, so the order matters.
void MovieImpl::ProcessMouseRecord(const InputEventRecord& record, bool script3, FocusMoveRequest* request) {
    const InputEventRecord::Mouse& r = record.mouse;
    const uint32_t m = r.mouse;
    MouseState& ms = mouseStates_[m];
    ms.flags |= MouseState::kActive;
    ms.prevButtons = ms.buttons;
    if (r.buttons) {
        // Held buttons 3 with a release of mask 1 leave 2. A record carrying the move flag does
        // not clear buttons, even if it also has the release flag.
        if ((r.flags & InputEventRecord::kMouseRelease) && !(r.flags & InputEventRecord::kMouseMove))
            ms.buttons &= ~uint32_t(r.buttons);
        else
            ms.buttons |= r.buttons;
    }
    // Cleared for other records, so one wheel turn is not seen twice.
    ms.wheelDelta = (r.flags & InputEventRecord::kMouseWheel) ? r.wheelDelta : 0;
    // Must be worked out before ms.x and ms.y are overwritten.
    const bool moved = r.x != ms.x || r.y != ms.y;
    ms.flags = uint8_t(moved ? (ms.flags | MouseState::kMoved) : (ms.flags & ~MouseState::kMoved));
    ms.x = r.x;
    ms.y = r.y;
    // The object link's view of the mouse (sprites, buttons and dragging read it).
    mousePositions_[m] = Render::PointF(r.x, r.y);
    previousMouseButtons_[m] = ms.prevButtons;
    mouseButtons_[m] = ms.buttons;

    Ptr<InteractiveObject> top = GetTopMostEntity(Render::PointF(r.x, r.y), m, script3);
    ms.SetTopMost(top.Get());

    // Runs after mousePositions_ is updated, so the dragged object follows the new position. The
    // Ptr keeps it alive if the drag handler removes it.
    if (DisplayObjectBase* target = drags_[m].target) {
        if (target->IsInteractive()) {
            Ptr<InteractiveObject> dragged(static_cast<InteractiveObject*>(target));
            dragged->DoMouseDrag(m);
        }
    }

    // Only bit 0 counts as a press here. Mask 2 still updates the state and reaches the script
    // root, but it sends no down event to the levels and requests no focus.
    const bool press =
        (r.buttons & 1) && !(r.flags & (InputEventRecord::kMouseMove | InputEventRecord::kMouseRelease));
    uint32_t buttonEvent = 0;
    if (press)
        buttonEvent = DisplayEvent::kMouseDown;
    else if ((r.buttons & 1) && (r.flags & (InputEventRecord::kMouseMove | InputEventRecord::kMouseRelease)))
        buttonEvent = DisplayEvent::kMouseUp;
    for (size_t i = levels_.GetSize(); i-- > 0;) {
        if (i >= levels_.GetSize())
            continue;
        Ptr<DisplayObjContainer> level = levels_[i].sprite;
        DisplayEvent event;
        event.controllerIndex = uint8_t(m);
        // One record can send two events to a level: the button event, then a move if the position
        // changed.
        if (buttonEvent) {
            event.id = buttonEvent;
            level->PropagateMouseEvent(event);
        }
        if (ms.flags & MouseState::kMoved) {
            event.id = DisplayEvent::kMouseMove;
            level->PropagateMouseEvent(event);
        }
    }

    // A button record hides the focus rectangle regardless of the option. Plain movement hides it
    // too, unless the option at bit 22 is 1.
    if (r.buttons != 0 || (MovieInputFocusOption(flags_, 22) != 1 && (ms.flags & MouseState::kMoved)))
        HideFocusRect(m);
    if ((r.flags & InputEventRecord::kMouseWheel) && top)
        top->OnMouseWheel(r.wheelDelta);
    MovieInputRoot* inputRoot = GetInputRoot();
    if (inputRoot)
        inputRoot->OnMouseRecord(record, ms, m);
    UpdateMouseCursor(m, top.Get());
    if (press) {
        Ptr<InteractiveObject> focused = GetFocusedObject(m);
        // A press on the object that already has focus skips the extra pass and the request. A
        // press over nothing passes a null top as the new focus.
        if (top != focused) {
            // The pointer's arrival (roll and over events) comes before the focus it gives;
            // the press itself after.
            if (inputRoot) {
                // For a first press prevButtons is 0 and buttons is 1. This call sees 0 and 0, so
                // only roll events can result; the restored value lets the final ProcessMouse see
                // the change from 0 to 1.
                const uint32_t buttons = ms.buttons;
                ms.buttons = ms.prevButtons;
                inputRoot->ProcessMouse(m);
                ms.buttons = buttons;
            }
            RequestFocusChange(top.Get(), top.Get(), m, kFocusByMouse, request);
        }
    }
    // Fetched again because the handlers called above may have replaced the script root.
    if ((inputRoot = GetInputRoot()) != nullptr)
        inputRoot->ProcessMouse(m);
}

// Relies on SetTopMost having been called for this mouse. While the pointer stays on the same
// living object nothing is done, so a cursor chosen through SetMouseCursor lasts until the pointer
// moves to another object.
void MovieImpl::UpdateMouseCursor(uint32_t mouse, InteractiveObject* object) {
    MouseState& ms = mouseStates_[mouse];
    Ptr<InteractiveObject> current = ms.topMost.Lock();
    Ptr<InteractiveObject> previous = ms.prevTopMost.Lock();
    // A reference whose object died reads as null without its is-none flag: that is a change.
    const bool currentDead = !current && !(ms.flags & MouseState::kTopMostNone);
    const bool previousDead = !previous && !(ms.flags & MouseState::kPrevTopMostNone);
    if (current == previous && !currentDead && !previousDead)
        return;
    // Over nothing, the type falls back to 0.
    const int32_t type = object ? object->GetCursorType() : 0;
    if (type != ms.cursor) {
        if (MovieInputRoot* inputRoot = GetInputRoot())
            inputRoot->OnMouseCursorChanged(mouse, type);
    }
    // A forced cursor wins over the object's type, and -1 means none is forced. The script root
    // above is told the object's type, not the forced one.
    ms.cursor = ms.forcedCursor != -1 ? ms.forcedCursor : type;
}

void MovieImpl::ProcessKeyRecord(const InputEventRecord& record, FocusMoveRequest* request) {
    const InputEventRecord::Key& r = record.key;
    // A non-zero key code marks a key press or release; character records carry 0 and take the
    // branch at the end.
    if (r.keyCode != 0) {
        DisplayEvent event;
        event.id = r.down ? KeyboardInput::kEventIdDown : KeyboardInput::kEventIdUp;
        event.wcharCode = r.charCode;
        event.keyCode = r.keyCode;
        // The host's ascii value is preferred; it is worked out from the key code and modifiers
        // only when it is 0.
        event.asciiCode = r.ascii ? r.ascii : KeyboardInput::AsciiFromKeyCode(r.keyCode, r.modifiers);
        event.controllerIndex = r.controller;
        event.modifiers = uint8_t(r.modifiers | 0x80);
        // Shared by the listeners and then each level in turn, so what one step notes about the
        // key is there for the next.
        uint8_t keyInfo = 0;
        // Script's listeners see the key first: a field edits its text after its keyDown.
        if (r.controller < kMovieInputMaxIndex)
            KeyboardInput::NotifyKeyListener(keyboardStates_[r.controller], r.controller, rootMovie_, event,
                                             &keyInfo);
        for (size_t i = levels_.GetSize(); i-- > 0;) {
            if (i >= levels_.GetSize())
                continue;
            Ptr<DisplayObjContainer> level = levels_[i].sprite;
            level->PropagateKeyEvent(event, &keyInfo);
        }
        // Option 1 at bit 30 turns off focus navigation by key; the listeners and levels above
        // have still received the event.
        if (MovieInputFocusOption(flags_, 30) != 1) {
            NavigateFocus(event, event.modifiers, request);
            // Each navigation key moves the focus before the next key is read: several Tabs
            // queued in one pass walk the list instead of landing once, and the next key's
            // listeners see the focus the previous key left.
            if (request && request->prepared) {
                ApplyFocusMove(request);
                // The next key's listeners may rebuild the display: its walk starts afresh.
                if (request->group)
                    request->group->ClearTabList();
                *request = FocusMoveRequest();
            }
        }
    } else if (r.charCode != 0) {
        // Text goes only to the object this controller has focused, and is dropped when there is
        // none.
        if (Ptr<InteractiveObject> focused = GetFocusedObject(r.controller))
            focused->OnCharEvent(r.charCode, r.controller);
    }
}

// Sets the cursor on request, without the topmost check of UpdateMouseCursor. A forced cursor
// still takes precedence in the stored value.
void MovieImpl::SetMouseCursor(uint32_t mouse, int32_t type) {
    if (mouse >= kMovieInputMaxIndex)
        return;
    MouseState& ms = mouseStates_[mouse];
    if (type != ms.cursor) {
        if (MovieInputRoot* inputRoot = GetInputRoot())
            inputRoot->OnMouseCursorChanged(mouse, type);
    }
    ms.cursor = ms.forcedCursor != -1 ? ms.forcedCursor : type;
}

// ---- Drags and resets ----------------------------------------------------------------------

void MovieImpl::SetDragState(const MouseDragState& state) {
    // A negative index is refused, so a state without a mouse cannot end a drag; StopDrag does
    // that.
    if (state.mouseIndex < 0 || uint32_t(state.mouseIndex) >= kMovieInputMaxIndex)
        return;
    // The full and the short record are written together. ProcessMouseRecord and IsDragging read
    // only the short one.
    dragStates_[state.mouseIndex] = state;
    drags_[state.mouseIndex] = state.ToDragInfo();
}

// True means the index and out were valid, not that a drag is on. Callers must check the target,
// which is null when nothing is dragged.
bool MovieImpl::GetDragState(uint32_t mouse, MouseDragState* out) const {
    if (mouse >= kMovieInputMaxIndex || !out)
        return false;
    *out = dragStates_[mouse];
    // The object link clears the short record when the dragged object dies: it decides.
    out->target = drags_[mouse].target;
    if (!out->target) {
        out->handle = nullptr;
        out->mouseIndex = -1;
    }
    return true;
}

bool MovieImpl::IsDragging(uint32_t mouse) const {
    return mouse < kMovieInputMaxIndex && drags_[mouse].target != nullptr;
}

// Clears both records, since GetDragState takes its target from the short one and the rest from
// the full one.
void MovieImpl::StopDrag(uint32_t mouse) {
    if (mouse >= kMovieInputMaxIndex)
        return;
    dragStates_[mouse] = MouseDragState();
    drags_[mouse] = InteractiveDragInfo();
}

void MovieImpl::ResetInputStates() {
    for (uint32_t i = 0; i < kMovieInputMaxIndex; ++i) {
        mouseStates_[i].Reset();
        KeyboardInput::Reset(keyboardStates_[i]);
    }
    // Clears the two-bit options at 22, 24, 28 and 30 and leaves bits 26 and 27 alone.
    // MovieInputFocusOption then reads 0, so movement hides the focus rectangle and keys navigate
    // again.
    flags_ &= ~((3u << 22) | (3u << 24) | (3u << 28) | (3u << 30));
    ResetFocusGroups();
    focusRectsDirty_ = true;
}

} // namespace RIr
} // namespace Rediduduv
