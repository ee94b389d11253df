// Button: state records, the mouse-state machine with its sounds and script notices, keys on a
// focused button, hit testing through the hit-test record and the advance-state bookkeeping.

#include "rir/display/Button.h"

#include <algorithm>
#include <vector>

#include "kernel/log/Log.h"
#include "render/context/RenderContext.h"
#include "rir/display/ButtonMovie.h"
#include "rir/display/DisplayNesting.h"
#include "rir/display/DisplayObjContainer.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/tags/sprite/ButtonDef.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace RIr {

namespace {

constexpr uint32_t kButtonLogErrorType = 0x31000;
constexpr uint32_t kButtonFocusRollOptionShift = 28;
constexpr uint32_t kButtonFocusReasonKeyboard = 2;
constexpr uint32_t kButtonKeyTab = 9;
constexpr uint32_t kButtonKeyEnter = 13;
constexpr uint32_t kButtonKeySpace = 32;

// Records in the order the state bits of a button record name them.
constexpr struct {
    uint8_t bit;
    int32_t record;
} kButtonStateBits[] = {{ButtonRecord::kUp, Button::kRecordUp},
                        {ButtonRecord::kOver, Button::kRecordOver},
                        {ButtonRecord::kDown, Button::kRecordDown},
                        {ButtonRecord::kHitTest, Button::kRecordHitTest}};

bool ButtonRectIsPointLike(const Render::RectF& r) {
    return r.Width() == 0.0f && r.Height() == 0.0f;
}

// Removes node from container when it is one of its children.
void ButtonDetachNode(Render::TreeContainer* container, Render::TreeNode* node) {
    if (!container || !node)
        return;
    for (size_t i = 0; i < container->GetChildCount(); ++i) {
        if (container->GetChild(i) == node) {
            container->Remove(i, 1);
            return;
        }
    }
}

char ButtonCharForKeyCode(uint32_t keyCode) {
    // Letter keys report upper-case codes; the digits and space map to themselves.
    if (keyCode >= 'A' && keyCode <= 'Z')
        return char(keyCode - 'A' + 'a');
    if (keyCode < 128)
        return char(keyCode);
    return 0;
}

} // namespace

Button::Button(const ButtonDef* def, MovieDefImpl* resourceDef, InteractiveObjectMovie* movie,
               DisplayObjectBase* parent, int32_t id)
    : InteractiveObject(resourceDef, movie, parent, id), def_(const_cast<ButtonDef*>(def)) {
    if (def_)
        def_->AddHolder();
    buttonMovie_ = dynamic_cast<ButtonMovie*>(movie);
    const Render::RectF* grid = def ? def->GetScale9Grid() : nullptr;
    Button::SetScale9Grid(grid ? *grid : Render::RectF());
    if (def && def->IsTrackAsMenu())
        SetInteractiveFlags(kTrackAsMenu);
    else
        SetInteractiveFlags(0, kTrackAsMenu);
}

Button::~Button() {
    if (def_)
        def_->DropHolder();
    // A state object whose last reference is here (a button in a button's state, and so on)
    // would go within this destructor, a call per level: the outermost release lets go of it.
    DisplayNesting::Release release;
    for (ButtonStateRecord& record : records_) {
        for (size_t i = 0; i < record.characters.GetSize(); ++i)
            release.Hold(record.characters[i].object.Get());
        ReleaseRecord(record, false);
    }
}

namespace {

// A state object whose unload waits for the outermost button's unload under way.
struct ButtonPendingUnload {
    Ptr<Button> button;
    Ptr<DisplayObjectBase> object;
};

// The outermost button unload's list (null when none is under way on this thread).
thread_local std::vector<ButtonPendingUnload>* buttonPendingUnloads = nullptr;

} // namespace

void Button::ReleaseRecord(ButtonStateRecord& record, bool unload, bool defer) {
    for (size_t i = 0; i < record.characters.GetSize(); ++i) {
        DisplayObjectBase* object = record.characters[i].object.Get();
        if (!object)
            continue;
        if (unload && object->IsInteractive()) {
            // Within another button's unload (a button in a state object's tree), the state
            // objects unload after it, on its list, rather than a few calls deeper per level.
            if (defer) {
                buttonPendingUnloads->push_back(
                    ButtonPendingUnload{Ptr<Button>(this), Ptr<DisplayObjectBase>(object)});
                continue;
            }
            if (object->OnUnloading())
                object->OnEventUnload();
        }
        // Someone else may still hold the character: it must not point at us any longer.
        if (object->GetParent() == this)
            object->SetParent(nullptr);
    }
    record.characters.Clear();
}

// ---- Records ----

int32_t Button::MapStateToRecord(int32_t mouseState) {
    switch (mouseState) {
    case kMouseDown:
        return kRecordDown;
    case kMouseOver:
        return kRecordOver;
    default:
        return kRecordUp;
    }
}

int32_t Button::GetShownRecord() const {
    Render::TreeNode* node = PeekRenderNode();
    if (!node)
        return -1;
    Render::TreeContainer* self = static_cast<Render::TreeContainer*>(node);
    if (self->GetChildCount() == 0)
        return -1;
    Render::TreeNode* first = self->GetChild(0);
    for (int32_t i = 0; i < kRecordHitTest; ++i) {
        if (records_[i].container && records_[i].container.Get() == first)
            return i;
    }
    return -1;
}

Render::TreeContainer* Button::CreateStateContainer(int32_t index) {
    if (index < 0 || index >= kRecordCount)
        return nullptr;
    Render::Context* context = GetRenderContext();
    if (!context)
        return nullptr;
    Ptr<Render::TreeContainer> fresh = AdoptRef(context->CreateContainerNode());
    if (!fresh)
        return nullptr;
    ButtonStateRecord& record = records_[index];
    const bool attached = record.container && GetShownRecord() == index;
    if (attached) {
        Render::TreeContainer* self = GetChildrenRenderContainer();
        self->Remove(0, 1);
        self->Insert(0, fresh.Get());
    }
    record.container = fresh;
    return record.container.Get();
}

bool Button::AddStateCharacter(int32_t index, DisplayObjectBase* object, const ButtonRecord* record) {
    if (index < 0 || index >= kRecordCount || !object)
        return false;
    ButtonStateRecord& state = records_[index];
    if (!state.container && !CreateStateContainer(index))
        return false;
    if (record) {
        object->SetCxform(record->cxform);
        object->SetMatrix(record->matrix);
        object->SetBlendMode(record->blendMode);
        if (record->filters)
            object->SetFilters(record->filters.Get());
    }
    if (!state.characters.PushBack(ButtonStateCharacter{Ptr<DisplayObjectBase>(object), record}))
        return false;
    object->SetParent(this);
    if (Render::TreeNode* node = object->GetRenderNode())
        state.container->AddChild(node);
    return true;
}

bool Button::SetStateObject(int32_t index, DisplayObjectBase* object) {
    if (index < 0 || index >= kRecordCount)
        return false;
    Ptr<DisplayObjectBase> hold(object);
    ReleaseRecord(records_[index], false);
    // A fresh container takes the shown one's place in the button's node.
    if (!CreateStateContainer(index))
        return false;
    const bool added = !object || AddStateCharacter(index, object, nullptr);
    // The first state a button gets may be the one it is in: show it.
    if (index == MapStateToRecord(mouseState_))
        ShowStateRecord(index);
    return added;
}

bool Button::DetachStateObject(DisplayObjectBase* object) {
    if (!object)
        return false;
    Ptr<DisplayObjectBase> keep(object);
    bool found = false;
    for (ButtonStateRecord& record : records_) {
        for (size_t i = record.characters.GetSize(); i-- > 0;) {
            if (record.characters[i].object.Get() != object)
                continue;
            ButtonDetachNode(record.container.Get(), object->PeekRenderNode());
            record.characters.RemoveAt(i);
            found = true;
        }
    }
    if (found && object->GetParent() == this)
        object->SetParent(nullptr);
    return found;
}

bool Button::BuildStateRecords() {
    // A state that is a button makes its own states as it is made, and so on down a chain of
    // buttons: the making runs as a frame does, on a side stack once this one runs short.
    DisplayNesting::FrameRun run;
    bool any = false;
    auto build = [this, &any] { any = BuildStateRecordsHere(); };
    if (!DisplayNesting::RunFrame(build)) {
        Log::LogMessage(GetLog(), &kButtonLogErrorType,
                        "Button::BuildStateRecords() - states not made: %u runs inside each other and no "
                        "stack could be had for more",
                        unsigned(DisplayNesting::GetFramesRunning()));
        return false;
    }
    return any;
}

bool Button::BuildStateRecordsHere() {
    InteractiveObjectMovie* movie = GetInteractiveMovie();
    if (!def_ || !movie)
        return false;
    MovieDefImpl* resourceDef = GetResourceMovieDef();
    bool any = false;
    for (uint32_t i = 0; i < def_->GetRecordCount(); ++i) {
        const ButtonRecord& record = def_->GetRecord(i);
        for (const auto& state : kButtonStateBits) {
            if (!(record.states & state.bit))
                continue;
            CharacterCreateInfo info;
            if (resourceDef) {
                info = resourceDef->GetCharacterCreateInfo(int32_t(record.characterId));
                if (!info.characterDef) {
                    Log::LogMessage(GetLog(), &kButtonLogErrorType,
                                    "Button::BuildStateRecords() - unknown cid = %d",
                                    int(record.characterId & 0xFFFF));
                    continue;
                }
            }
            // State characters are made without a parent; the button stands in for it.
            if (info.characterDef && CheckNesting(this, info.characterDef) != kNestingFine) {
                Log::LogMessage(GetLog(), &kButtonLogErrorType,
                                "Button::BuildStateRecords() - cid = %d would hold itself or nest too deep; "
                                "refused",
                                int(record.characterId & 0xFFFF));
                continue;
            }
            Ptr<DisplayObjectBase> object =
                AdoptRef(movie->CreateCharacterInstance(info, nullptr, int32_t(record.characterId)));
            if (!object)
                continue;
            object->SetDepth(record.depth);
            if (AddStateCharacter(state.record, object.Get(), &record))
                any = true;
        }
    }
    PropagateScale9Flag();
    ShowStateRecord(MapStateToRecord(mouseState_));
    return any;
}

void Button::ShowStateRecord(int32_t index) {
    if (index < 0 || index >= kRecordHitTest)
        return;
    const int32_t shown = GetShownRecord();
    if (shown == index)
        return;
    Render::TreeContainer* self = GetChildrenRenderContainer();
    if (!self)
        return;
    if (shown >= 0)
        self->Remove(0, 1);
    if (records_[index].container)
        self->Insert(0, records_[index].container.Get());
}

Render::RectF Button::GetRecordBounds(int32_t index, const Render::Matrix2x4& m, bool rectOnly) const {
    return DisplayObjContainer::TreeBounds(this, index, m, rectOnly);
}

// ---- Base operations ----

void Button::SetScale9Grid(const Render::RectF& grid) {
    SetScale9GridAndPropagate(grid);
}

void Button::PropagateScale9Flag() {
    DisplayObjContainer::PropagateTreeScale9Flag(this);
}

void Button::SetVisible(bool visible) {
    InteractiveObject::SetVisible(visible);
    InteractiveObjectMovie* movie = GetInteractiveMovie();
    if (!movie)
        return;
    const bool noAdvance = !visible && (movie->GetFlags() & MovieImpl::kFlagNoInvisibleAdvance);
    if (noAdvance == HasInteractiveFlag(kNoAdvanceInherited))
        return;
    SetInteractiveFlags(noAdvance ? uint32_t(kNoAdvanceInherited) : 0u,
                        noAdvance ? 0u : uint32_t(kNoAdvanceInherited));
    RefreshAdvanceState();
    DisplayObjectBase* parent = GetParent();
    if (parent && parent->IsInteractive() &&
        !static_cast<InteractiveObject*>(parent)->HasInteractiveFlag(kNoAdvanceInherited))
        PropagateNoAdvance(kNoAdvanceInherited);
}

Render::RectF Button::GetBounds(const Render::Matrix2x4& m) const {
    return ClipToScrollRect(GetRecordBounds(MapStateToRecord(mouseState_), m), m);
}

Render::RectF Button::GetRectBounds(const Render::Matrix2x4& m) const {
    return GetRecordBounds(MapStateToRecord(mouseState_), m, true);
}

bool Button::PointTestLocal(const Render::PointF& point, uint8_t flags) const {
    return DisplayObjContainer::PointTestTree(this, point, flags);
}

int32_t Button::PointTestEnter(const Render::PointF& point, uint8_t flags) const {
    if (HasInteractiveFlag(kHitTestDisabled))
        return kPointTestMiss;
    if ((flags & 2) && !GetVisible())
        return kPointTestMiss;
    if (HasFlag(kFlagScale9))
        return kPointTestStates;
    if (!(flags & 1))
        return GetBounds(Render::Matrix2x4::Identity).Contains(point) ? kPointTestHit : kPointTestMiss;
    // A shape test through the same characters as the shown record's, without a scroll
    // rectangle: a character takes the point only inside its own bounds, so inside theirs, and
    // the bounds (a walk of the whole state tree, at every button of a chain) tell nothing more.
    // A character whose bounds are a single point is left out of theirs; it holds nothing with
    // an area to take the point, unless its matrix flattens it, which the bounds then decide.
    if (!GetScrollRect() && SameStateCharacters(MapStateToRecord(mouseState_), kRecordHitTest))
        return kPointTestStates;
    return GetBounds(Render::Matrix2x4::Identity).Contains(point) ? kPointTestStates : kPointTestMiss;
}

bool Button::SameStateCharacters(int32_t a, int32_t b) const {
    const auto& x = records_[a].characters;
    const auto& y = records_[b].characters;
    if (x.GetSize() != y.GetSize())
        return false;
    for (size_t i = 0; i < x.GetSize(); ++i) {
        const DisplayObjectBase* object = x[i].object.Get();
        if (object != y[i].object.Get())
            return false;
        // A flattened character's bounds are a point the shown record's bounds leave out.
        if (object) {
            const Render::Matrix2x4& m = object->GetMatrix();
            if (!m.IsFinite() || !(m.GetDeterminant() != 0.0f))
                return false;
        }
    }
    return true;
}

int32_t Button::GetTopMostMouseEntity(const Render::PointF& point, TopMostResult* result) {
    if (!result)
        return kTopMostNone;
    result->object = nullptr;
    Render::PointF local;
    if (!GetVisible() || HasInteractiveFlag(kHitTestDisabled) || result->skip == this ||
        !IsFocusAllowed(GetInteractiveMovie(), result->controller) ||
        !TransformPointToLocalWithScrollRect(&local, point, 1, nullptr))
        return kTopMostNone;
    const ButtonStateRecord& hit = records_[kRecordHitTest];
    for (size_t i = 0; i < hit.characters.GetSize(); ++i) {
        const DisplayObjectBase* object = hit.characters[i].object.Get();
        if (object && object->PointTestLocal(object->GetMatrix().TransformByInverse(local), 1)) {
            result->object = this;
            result->localPoint = local;
            return kTopMostFound;
        }
    }
    result->localPoint = local;
    return kTopMostNoChild;
}

CharacterDef* Button::GetCharacterDef() const {
    return def_.Get();
}

void Button::Restart() {
    // A button restarts, then each of its state objects in turn; a state object that is a button
    // is taken as a frame of this walk rather than a call per level, in the same order. A state
    // object's own restart (a sprite's first frame) may restart buttons inside this one: the
    // stack is shared, each walk working above its own start.
    struct Frame {
        Ptr<Button> button;
        int32_t record;
        size_t index;
    };
    static thread_local std::vector<Frame> stack;
    const size_t base = stack.size();
    stack.push_back(Frame{Ptr<Button>(this), 0, 0});
    RestartOwnState();
    while (stack.size() > base) {
        Frame& frame = stack.back();
        Button* button = frame.button.Get();
        DisplayObjectBase* object = nullptr;
        while (!object && frame.record < kRecordCount) {
            const auto& characters = button->records_[frame.record].characters;
            if (frame.index < characters.GetSize()) {
                object = characters[frame.index++].object.Get();
            } else {
                ++frame.record;
                frame.index = 0;
            }
        }
        if (!object) {
            stack.pop_back();
            continue;
        }
        if (object->GetObjectType() == kTypeButton) {
            auto* inner = static_cast<Button*>(object);
            stack.push_back(Frame{Ptr<Button>(inner), 0, 0});
            inner->RestartOwnState();
        } else {
            object->Restart();
        }
    }
}

void Button::RestartOwnState() {
    stateWord_ = 0;
    mouseState_ = kMouseUp;
    SetRollOverCount(0);
}

void Button::AdvanceFrame(bool nextFrame, float framePosition) {
    (void)framePosition;
    DisplayObjectScriptInterface* script = GetScriptInterface();
    if (!nextFrame || !script)
        return;
    DisplayEvent event;
    event.id = DisplayEvent::kEnterFrame;
    script->OnEvent(event);
}

bool Button::OnEventLoad() {
    const bool result = InteractiveObject::OnEventLoad();
    if (DisplayObjectScriptInterface* script = GetScriptInterface())
        script->OnButtonLoaded();
    return result;
}

bool Button::OnEventUnload() {
    SetFlags(kFlagUnloaded);
    Render::TreeContainer* self = static_cast<Render::TreeContainer*>(PeekRenderNode());
    const int32_t shown = GetShownRecord();
    // The outermost button unload unloads its state objects at once; a button reached through
    // them leaves its own on this list, and they unload here one after another when it is done.
    std::vector<ButtonPendingUnload> pending;
    const bool outermost = !buttonPendingUnloads;
    if (outermost)
        buttonPendingUnloads = &pending;
    for (int32_t i = 0; i < kRecordCount; ++i) {
        ButtonStateRecord& record = records_[i];
        ReleaseRecord(record, true, !outermost);
        if (!record.container)
            continue;
        if (record.container->GetChildCount())
            record.container->Remove(0, record.container->GetChildCount());
        if (i == shown && self)
            self->Remove(0, 1);
    }
    const bool result = InteractiveObject::OnEventUnload();
    if (!outermost)
        return result;
    for (size_t k = 0; k < pending.size(); ++k) {
        // The list grows while an entry unloads: take the entry out first.
        ButtonPendingUnload entry = std::move(pending[k]);
        if (entry.object->OnUnloading())
            entry.object->OnEventUnload();
        if (entry.object->GetParent() == entry.button.Get())
            entry.object->SetParent(nullptr);
    }
    buttonPendingUnloads = nullptr;
    return result;
}

void Button::SetFontChangeFlags(uint32_t flags) {
    DisplayObjContainer::SetTreeFontChangeFlags(this, flags);
}

// ---- Focus and keys ----

void Button::OnFocusGained(uint32_t controller, uint32_t how) {
    if (how != kButtonFocusReasonKeyboard)
        return;
    DisplayEvent event;
    event.id = DisplayEvent::kRollOver;
    event.keyCode = kButtonKeyTab;
    event.controllerIndex = uint8_t(controller);
    OnButtonEvent(event);
}

bool Button::OnFocusLost(InteractiveObject* other, uint32_t controller, uint32_t how) {
    (void)how; // a shown focus rectangle decides for buttons
    (void)other;
    ButtonMovie* movie = GetButtonMovie();
    if (movie && controller < InteractiveObjectMovie::kMaxControllers &&
        movie->IsFocusRectShown(controller)) {
        DisplayEvent event;
        event.id = DisplayEvent::kRollOut;
        event.keyCode = kButtonKeyTab;
        event.controllerIndex = uint8_t(controller);
        OnButtonEvent(event);
    }
    return true;
}

Render::RectF Button::GetFocusRect() const {
    static constexpr int32_t kOrder[] = {kRecordHitTest, kRecordDown, kRecordOver, kRecordUp};
    for (int32_t index : kOrder) {
        Render::RectF bounds = GetRecordBounds(index, Render::Matrix2x4::Identity);
        if (!ButtonRectIsPointLike(bounds))
            return bounds;
    }
    return GetBounds(Render::Matrix2x4::Identity);
}

bool Button::OnKeyEvent(const DisplayEvent& event, uint8_t* handledFlags) {
    if (DisplayObjectScriptInterface* script = GetScriptInterface())
        script->OnKeyEvent(event, handledFlags);
    if (event.id != DisplayEvent::kKeyDown)
        return true;
    if (!handledFlags || !(*handledFlags & kKeyCharHandled)) {
        uint32_t ch = event.asciiCode;
        if (ch == 0) {
            if (event.wcharCode >= 32 && event.wcharCode <= 127)
                ch = event.wcharCode;
            else if (event.keyCode >= 32)
                ch = uint8_t(ButtonCharForKeyCode(event.keyCode));
        }
        DisplayEvent press;
        press.id = DisplayEvent::kKeyPress;
        press.keyCode = event.keyCode;
        press.asciiCode = uint8_t(ch);
        press.wcharCode = ch;
        press.controllerIndex = event.controllerIndex;
        if (OnButtonEvent(press) && handledFlags)
            *handledFlags |= kKeyCharHandled;
    }
    const uint32_t controller = event.controllerIndex;
    ButtonMovie* movie = GetButtonMovie();
    if (!movie || controller >= InteractiveObjectMovie::kMaxControllers)
        return true;
    if ((event.keyCode != kButtonKeyEnter && event.keyCode != kButtonKeySpace) ||
        movie->GetFocusedObject(controller) != this || !movie->IsFocusRectShown(controller))
        return true;
    if (!IsFocusRectEnabled())
        return true;
    // The advance may run script that removes us.
    Ptr<Button> self(this);
    DisplayEvent press;
    press.id = DisplayEvent::kPress;
    press.keyCode = kButtonKeyEnter;
    press.controllerIndex = event.controllerIndex;
    OnButtonEvent(press);
    movie->AdvanceByZero();
    DisplayEvent release = press;
    release.id = DisplayEvent::kRelease;
    OnButtonEvent(release);
    return true;
}

// ---- Mouse and the state machine ----

bool Button::PropagateMouseEvent(const DisplayEvent& event) {
    if (event.id == DisplayEvent::kMouseMove)
        DoMouseDrag(event.controllerIndex);
    return OnEvent(event);
}

bool Button::IsRemovedOrUnloaded() const {
    return HasFlag(kFlagUnloaded) || GetDepth() < -1 || HasFlag(kFlagUnloadDelivered);
}

bool Button::ComputeMouseState(const DisplayEvent& event, int32_t* state) const {
    uint32_t current = 0;
    uint32_t previous = 0;
    // Key-driven events may name no mouse: there is no button state to read then.
    if (ButtonMovie* movie = GetButtonMovie()) {
        if (event.controllerIndex >= InteractiveObjectMovie::kMaxControllers ||
            !movie->GetMouseButtons(event.controllerIndex, &current, &previous)) {
            current = 0;
            previous = 0;
        }
    }
    const bool menu = HasInteractiveFlag(kTrackAsMenu);
    switch (event.id) {
    case DisplayEvent::kMouseDown:
    case DisplayEvent::kPress:
    case DisplayEvent::kDragOver:
        *state = kMouseDown;
        break;
    case DisplayEvent::kReleaseOutside:
    case DisplayEvent::kRollOut:
        *state = kMouseUp;
        break;
    case DisplayEvent::kRollOver:
        if (menu && (previous & ButtonMovie::kMouseButton1))
            *state = kMouseDown;
        else if (current & ButtonMovie::kMouseButton1)
            return false;
        else
            *state = kMouseOver;
        break;
    case DisplayEvent::kMouseUp:
    case DisplayEvent::kRelease:
        *state = kMouseOver;
        break;
    case DisplayEvent::kDragOut:
        *state = menu ? kMouseUp : kMouseOver;
        break;
    default:
        break;
    }
    return true;
}

void Button::PlayTransitionSound(uint32_t eventId) {
    ButtonSoundDef* sound = def_ ? def_->GetSoundDef() : nullptr;
    ButtonMovie* movie = GetButtonMovie();
    if (!sound || !movie)
        return;
    int32_t transition = -1;
    switch (eventId) {
    case DisplayEvent::kPress:
        transition = 2;
        break;
    case DisplayEvent::kRelease:
        transition = 3;
        break;
    case DisplayEvent::kRollOver:
        transition = 1;
        break;
    case DisplayEvent::kRollOut:
        transition = 0;
        break;
    default:
        return;
    }
    movie->PlayButtonSound(sound, this, transition);
}

bool Button::OnButtonEvent(const DisplayEvent& event) {
    if (IsRemovedOrUnloaded())
        return false;
    if (event.rollOverCount == 0) {
        int32_t state = mouseState_;
        if (!ComputeMouseState(event, &state))
            return false;
        mouseState_ = state;
        PlayTransitionSound(event.id);
        NotifyStateChange();
    }
    const DisplayObjectMovie* movie = GetMovieImpl();
    const uint32_t focusOption = movie ? (movie->GetFlags() >> kButtonFocusRollOptionShift) & 3 : 3;
    if (focusOption == 1 && event.keyCode != 0 &&
        (event.id == DisplayEvent::kRollOver || event.id == DisplayEvent::kRollOut))
        return false;
    DisplayObjectScriptInterface* script = GetScriptInterface();
    return script ? script->OnButtonEvent(event) : false;
}

void Button::NotifyStateChange() {
    if (!HasInteractiveFlag(kEnabled))
        return;
    // The button keeps its node in step itself; the script side may also react to the change.
    ShowStateRecord(MapStateToRecord(mouseState_));
    if (DisplayObjectScriptInterface* script = GetScriptInterface())
        script->OnMouseStateChange(uint32_t(mouseState_));
}

void Button::ForwardStateSetup(uint32_t value) {
    if (DisplayObjectScriptInterface* script = GetScriptInterface())
        script->SetupState(value);
}

// ---- Advance state ----

int32_t Button::CheckAdvanceStatus(bool inList) {
    const bool stop =
        HasInteractiveFlag(kNoAdvanceLocal | kNoAdvanceInherited) || HasFlag(kFlagMarkedForRemoval);
    if (stop)
        return inList ? -1 : 0;
    return inList ? 0 : 1;
}

void Button::RefreshAdvanceState() {
    const bool stop =
        HasInteractiveFlag(kNoAdvanceLocal | kNoAdvanceInherited) || HasFlag(kFlagMarkedForRemoval);
    const bool inList = HasInteractiveFlag(kInOptimizedList);
    if (stop) {
        if (inList && !HasInteractiveFlag(kLeaveOptimizedList))
            SetInteractiveFlags(kLeaveOptimizedList);
        return;
    }
    if (inList && !HasInteractiveFlag(kLeaveOptimizedList))
        return;
    AddToOptimizedPlayList();
}

size_t Button::NoAdvanceChildCount() const {
    size_t n = 0;
    for (const ButtonStateRecord& record : records_)
        n += record.characters.GetSize();
    return n;
}

DisplayObjectBase* Button::NoAdvanceChild(size_t index) const {
    for (const ButtonStateRecord& record : records_) {
        if (index < record.characters.GetSize())
            return record.characters[index].object.Get();
        index -= record.characters.GetSize();
    }
    return nullptr;
}

int32_t Button::RemoveDisplayObject(DisplayObjectBase* child) {
    if (!child || !child->IsInteractive())
        return -1;
    int32_t found = -1;
    // Holds the child across its unload while entries drop their references.
    Ptr<DisplayObjectBase> keep(child);
    for (ButtonStateRecord& record : records_) {
        for (size_t i = 0; i < record.characters.GetSize(); ++i) {
            ButtonStateCharacter& entry = record.characters[i];
            if (entry.object.Get() != child)
                continue;
            if (found < 0) {
                found = int32_t(i);
                child->OnEventUnload();
            }
            // A removed character must stop drawing as well.
            ButtonDetachNode(record.container.Get(), child->PeekRenderNode());
            entry.object = nullptr;
        }
    }
    if (found >= 0 && child->GetParent() == this)
        child->SetParent(nullptr);
    return found;
}

} // namespace RIr
} // namespace Rediduduv
