// Sprite hit testing and input: the hit-area sprite, bounds and point tests with the drawing,
// the top-most mouse search, focus roll events, keys and the bubbling of button events.

#include "rir/display/DisplayObject.h"
#include "rir/display/Sprite.h"
#include "rir/display/SpriteMovie.h"

namespace Rediduduv {
namespace RIr {

namespace {

// Decides whether a point lies on a sprite, which object the mouse hits, and how keyboard focus
// and keys become button events. The point test checks bounds and visibility on entry, and the
// sprite's own drawing on leave. The mouse search runs the container's search first and turns to
// the drawing when no child answered. A hit area links two sprites: the owner holds a counted
// handle, the hit area a plain pointer back, and SetHitArea updates both. Roll events made from
// focus changes go through OnButtonEvent, which climbs the parents.
constexpr uint32_t kSpriteFocusReasonKeyboard = 2;
constexpr uint32_t kSpriteKeyEnter = 13;
constexpr uint32_t kSpriteKeySpace = 32;

} // namespace

// ---- Hit area ----

Sprite* Sprite::GetHitAreaSprite() const {
    if (!hitArea_)
        return nullptr;
    // The handle is resolved anew on each call, so no sprite pointer is cached; an object that is
    // not a sprite counts as no hit area.
    DisplayObjectBase* object = hitArea_->ResolveObject(GetMovieImpl());
    return object && object->IsSprite() ? static_cast<Sprite*>(object) : nullptr;
}

DisplayObjContainer* Sprite::GetHitArea() const {
    return GetHitAreaSprite();
}

void Sprite::SetHitArea(Sprite* hitArea) {
    // The old hit area is found through the handle, so its back pointer must be cleared before the
    // handle is released. It is cleared only while it still names this sprite: if A and then B
    // chose H, H points to B, and A letting go must not undo that.
    if (Sprite* current = GetHitAreaSprite()) {
        if (current->hitAreaOwner_ == this)
            current->hitAreaOwner_ = nullptr;
    }
    if (hitArea_) {
        hitArea_->Release();
        hitArea_ = nullptr;
    }
    // Null and the sprite itself both end with no hit area. The reference added here is the one
    // released above on the next call.
    if (hitArea && hitArea != this) {
        if (DisplayObjectHandle* handle = hitArea->GetHandle()) {
            handle->AddRef();
            hitArea_ = handle;
            hitArea->hitAreaOwner_ = this;
        }
    }
    if (script_)
        script_->OnHitAreaChanged(GetHitAreaSprite());
}

// ---- Bounds and point tests ----

Render::RectF Sprite::FinishBounds(const Render::RectF& children, const Render::Matrix2x4& m,
                                   bool rectOnly) const {
    // The children's rectangle is already in the target space of m; the drawing's bounds are
    // local, so they go through m before the union.
    Render::RectF r = children;
    Render::RectF drawn;
    if (drawing_ &&
        (rectOnly ? drawing_->GetDrawingRectBounds(&drawn) : drawing_->GetDrawingBounds(&drawn)) &&
        !drawn.IsEmpty())
        r.Union(m.EncloseTransform(drawn));
    return ClipToScrollRect(r, m);
}

// Cheap rejections come first, before the container's own test. Bounds are skipped for a sprite
// flagged scale-9, and bit 1 of flags makes an invisible sprite miss.
bool Sprite::PointTestEnter(const Render::PointF& point, uint8_t flags) const {
    if (HasInteractiveFlag(kHitTestDisabled))
        return false;
    // Inside an ancestor's bounds only a scroll rectangle still clips.
    if ((!(flags & kPointTestInsideBounds) || GetScrollRect()) && !HasFlag(kFlagScale9) &&
        !GetBounds(Render::Matrix2x4::Identity).Contains(point))
        return false;
    if ((flags & 2) && !GetVisible())
        return false;
    // The added flag spares this sprite's descendants the bounds test, unless they have a scroll
    // rectangle.
    return DisplayObjContainer::PointTestEnter(point, uint8_t(flags | kPointTestInsideBounds));
}

bool Sprite::PointTestLeave(const Render::PointF& point, uint8_t flags) const {
    // Bit 0 of flags becomes testShape, so flags of 3 asks for both the shape test and the
    // visibility check made on entry.
    return drawing_ && drawing_->HitTestDrawing(point, (flags & 1) != 0, const_cast<Sprite*>(this));
}

bool Sprite::DrawingIsMouseTarget(const TopMostResult* result) const {
    (void)result;
    // The search of a script-3 movie tests drawings; elsewhere only button-like sprites do.
    const DisplayObjectMovie* movie = GetMovieImpl();
    const bool script3 = movie && movie->GetAVMVersion() == 2;
    if (script3 || ScriptActsAsButton())
        return true;
    // A hit area need not act as a button itself; it is enough that its owner does.
    return hitAreaOwner_ && hitAreaOwner_->ScriptActsAsButton();
}

int32_t Sprite::GetTopMostMouseEntity(const Render::PointF& point, TopMostResult* result) {
    return TopMostLeave(point, result, DisplayObjContainer::GetTopMostMouseEntity(point, result));
}

// Passes code through unchanged unless the children's search ended with kTopMostNoChild, so a
// child's answer wins over the drawing behind it.
int32_t Sprite::TopMostLeave(const Render::PointF& point, TopMostResult* result, int32_t code) {
    if (code != kTopMostNoChild || !drawing_ || !result)
        return code;
    if (!DrawingIsMouseTarget(result))
        return code;
    Render::PointF local;
    if (!TransformPointToLocalWithScrollRect(&local, point, 1, nullptr))
        return code;
    if (!drawing_->HitTestDrawing(local, true, this))
        return code;
    if (hitAreaOwner_) {
        // An owner excluded from hit tests is not found through its hit area either.
        if (hitAreaOwner_->HasInteractiveFlag(kHitTestDisabled))
            return code;
        const DisplayObjectMovie* movie = GetMovieImpl();
        const bool script3 = movie && movie->GetAVMVersion() == 2;
        if (script3 || hitAreaOwner_->ScriptActsAsButton()) {
            // The owner is reported in place of the sprite that was hit, which is how a hit area
            // stands in for it.
            result->object = hitAreaOwner_;
            result->localPoint = local;
            return kTopMostFound;
        }
    }
    // A sprite with a hit area of its own is hit through that hit area only: its drawing alone
    // does not make it a target.
    if (GetHitAreaSprite()) {
        // In a script-3 movie, another interactive object already in the result keeps the incoming
        // code; otherwise the answer becomes kTopMostNone.
        const DisplayObjectMovie* movie = GetMovieImpl();
        if (movie && movie->GetAVMVersion() == 2 && result->object && result->object != this &&
            result->object->IsInteractive())
            return code;
        return kTopMostNone;
    }
    result->object = this;
    result->localPoint = local;
    return kTopMostFound;
}

Render::RectF Sprite::GetFocusRect() const {
    // This recurses, so a hit area with its own hit area uses that one's rectangle; each step maps
    // the rectangle through the matrix of the hit area it came from.
    if (Sprite* hitArea = GetHitAreaSprite())
        return hitArea->GetMatrix().EncloseTransform(hitArea->GetFocusRect());
    return GetBounds(Render::Matrix2x4::Identity);
}

// One step of a climb to the root: true means the climb ends with root set, possibly to null, and
// false leaves root untouched so the caller goes on. A sprite already told of its unload answers
// with the movie's main root instead of its parents.
bool Sprite::RootMovieSpriteStep(DisplayObjContainer*& root) const {
    if (!GetParent()) {
        root = const_cast<Sprite*>(this);
        return true;
    }
    if (!HasFlag(kFlagUnloadDelivered))
        return false;
    root = spriteMovie_ ? spriteMovie_->GetMainRootSprite() : nullptr;
    return true;
}

// ---- Focus and keys ----

uint8_t Sprite::GetFocusRollOption() const {
    const DisplayObjectMovie* movie = GetMovieImpl();
    // Two bits of the movie's flags hold the option, giving 0 to 3; without a movie it is 3. Only
    // the value 1 silences the roll events below.
    return movie ? uint8_t((movie->GetFlags() >> kFocusRollOptionShift) & 3) : 3;
}

bool Sprite::IsFocusedBy(const InteractiveObject* object, uint32_t controller) const {
    return spriteMovie_ && object && spriteMovie_->GetFocusedObject(controller) == object;
}

bool Sprite::IsTabable(uint32_t how) const {
    // Script may give the focus to any sprite, as a click may; only the keyboard asks more.
    if (how != kSpriteFocusReasonKeyboard)
        return DisplayObjContainer::IsTabable(how);
    return script_ && script_->IsTabEnabled();
}

void Sprite::OnFocusGained(uint32_t controller, uint32_t how) {
    if (how != kSpriteFocusReasonKeyboard || !ScriptActsAsButton() || GetFocusRollOption() == 1)
        return;
    DisplayEvent event;
    event.id = DisplayEvent::kRollOver;
    event.controllerIndex = uint8_t(controller);
    OnButtonEvent(event);
}

bool Sprite::OnFocusLost(InteractiveObject* other, uint32_t controller, uint32_t how) {
    (void)other;
    // Unlike the roll-over on gaining focus, the roll-out also needs the focus rectangle to be
    // showing.
    if (how == kSpriteFocusReasonKeyboard && ScriptActsAsButton() && spriteMovie_ &&
        spriteMovie_->IsFocusRectShown(controller) && GetFocusRollOption() != 1) {
        DisplayEvent event;
        event.id = DisplayEvent::kRollOut;
        event.controllerIndex = uint8_t(controller);
        OnButtonEvent(event);
    }
    return true;
}

bool Sprite::OnKeyEvent(const DisplayEvent& event, uint8_t* handledFlags) {
    if (!script_)
        return false;
    if (event.id != DisplayEvent::kKeyDown)
        return script_->OnKeyEvent(event, handledFlags);
    bool handled = script_->OnKeyEvent(event, handledFlags);
    // The key-down handler may mark the character as handled through handledFlags, which is why
    // this is read after that call; the key-press event is then left out.
    const bool charHandled = handledFlags && (*handledFlags & kKeyCharHandled);
    if (!charHandled && event.wcharCode != 0) {
        DisplayEvent charEvent = event;
        charEvent.id = DisplayEvent::kKeyPress;
        handled = script_->OnKeyEvent(charEvent, handledFlags);
        if (handled && handledFlags)
            *handledFlags |= kKeyCharHandled;
    }
    const uint32_t controller = event.controllerIndex;
    // IsFocusedBy must stay ahead of the next test: it fails without spriteMovie_, which is then
    // dereferenced.
    if ((event.keyCode == kSpriteKeyEnter || event.keyCode == kSpriteKeySpace) &&
        IsFocusedBy(this, controller) && spriteMovie_->IsFocusRectShown(controller) && IsFocusRectEnabled()) {
        DisplayEvent press = event;
        press.id = DisplayEvent::kPress;
        script_->OnEvent(press);
        DisplayEvent release = event;
        release.id = DisplayEvent::kRelease;
        script_->OnEvent(release);
    }
    return handled;
}

bool Sprite::OnButtonEvent(const DisplayEvent& event) {
    // The climb stops at the first sprite whose script takes button events or answers true to this
    // one; a sprite without a script passes the event on.
    if (script_ && (script_->TakesButtonEvents() || script_->OnEvent(event)))
        return false;
    DisplayObjectBase* parent = GetParent();
    if (!parent || !parent->IsInteractive())
        return false;
    return static_cast<InteractiveObject*>(parent)->OnButtonEvent(event);
}

} // namespace RIr
} // namespace Rediduduv
