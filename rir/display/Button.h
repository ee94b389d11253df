// Button: the display object of a button character. It shows one of its up, over and down state
// records, hit-tests through the hit-test record, and moves between mouse states on button events.
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/ref/Ptr.h"
#include "render/context/tree/TreeContainer.h"
#include "rir/display/InteractiveObject.h"

namespace Rediduduv {
namespace RIr {

class ButtonDef;
class ButtonMovie;
struct ButtonRecord;

// One character of a state record and the definition's record it came from.
struct ButtonStateCharacter {
    Ptr<DisplayObjectBase> object; // null once removed
    const ButtonRecord* record = nullptr;
};

// The characters of one state and the render container that holds their nodes.
struct ButtonStateRecord {
    Ptr<Render::TreeContainer> container;
    Array<ButtonStateCharacter> characters;
};

// Game thread only; no locks.
class Button : public InteractiveObject {
public:
    enum MouseState : int32_t { kMouseUp = 0, kMouseDown = 1, kMouseOver = 2 };
    enum RecordIndex : int32_t { kRecordUp = 0, kRecordOver = 1, kRecordDown = 2, kRecordHitTest = 3 };
    static constexpr int32_t kRecordCount = 4;
    // Bit of the handled-flags byte: the key's character event was taken.
    static constexpr uint8_t kKeyCharHandled = 0x01;

    // The button holds def for its whole life: a script-made button's definition has no other owner.
    Button(const ButtonDef* def, MovieDefImpl* resourceDef, InteractiveObjectMovie* movie,
           DisplayObjectBase* parent, int32_t id);
    ~Button() override;

    // Base operations overridden.
    void SetScale9Grid(const Render::RectF& grid) override;
    void PropagateScale9Flag() override;
    void SetVisible(bool visible) override;
    Render::RectF GetBounds(const Render::Matrix2x4& m) const override;
    Render::RectF GetRectBounds(const Render::Matrix2x4& m) const override;
    bool PointTestLocal(const Render::PointF& point, uint8_t flags) const override;
    int32_t GetTopMostMouseEntity(const Render::PointF& point, TopMostResult* result) override;
    CharacterDef* GetCharacterDef() const override;
    void Restart() override;
    void AdvanceFrame(bool nextFrame, float framePosition) override;
    bool OnEventLoad() override;
    bool OnEventUnload() override;
    void SetFontChangeFlags(uint32_t flags) override;
    int32_t GetObjectType() const override { return kTypeButton; }

    // Interactive operations overridden.
    void OnFocusGained(uint32_t controller, uint32_t how) override;
    bool OnFocusLost(InteractiveObject* other, uint32_t controller, uint32_t how) override;
    Render::RectF GetFocusRect() const override;
    bool OnKeyEvent(const DisplayEvent& event, uint8_t* handledFlags) override;
    bool PropagateMouseEvent(const DisplayEvent& event) override;
    bool OnButtonEvent(const DisplayEvent& event) override;
    int32_t CheckAdvanceStatus(bool inList) override;
    size_t NoAdvanceChildCount() const override;
    DisplayObjectBase* NoAdvanceChild(size_t index) const override;
    int32_t RemoveDisplayObject(DisplayObjectBase* child) override;

    // The record shown for a mouse state (any unknown state shows the up record).
    static int32_t MapStateToRecord(int32_t mouseState);
    // A new container for the record; the old one is released (and replaced where attached).
    Render::TreeContainer* CreateStateContainer(int32_t index);
    void RefreshAdvanceState();
    // Shows the record of the current state and tells the script side, when enabled.
    void NotifyStateChange();
    // rectOnly: the children's rectangle bounds (GetRectBounds) instead of their full bounds.
    Render::RectF GetRecordBounds(int32_t index, const Render::Matrix2x4& m, bool rectOnly = false) const;

    // The point test's own part (point in the button's space, flags as given to PointTestLocal):
    // a miss, a hit without further tests, or whether the hit-test record's characters take the
    // point. Walks no state tree where the shown record's bounds cannot tell more than the
    // characters' own tests (see PointTestEnter).
    enum PointTestStep : int32_t { kPointTestMiss = 0, kPointTestHit = 1, kPointTestStates = 2 };
    int32_t PointTestEnter(const Render::PointF& point, uint8_t flags) const;
    void ForwardStateSetup(uint32_t value);

    // Builds the four records from the definition's button records through the movie's character
    // factory and attaches the current state's container; false when nothing could be made.
    bool BuildStateRecords();
    bool BuildStateRecordsHere();
    // Places object in the record as a character of record (its node joins the record's container).
    bool AddStateCharacter(int32_t index, DisplayObjectBase* object, const ButtonRecord* record);
    // Script's state object: the record shows object alone (null: nothing); a shown record is
    // refreshed at once. False when the record's container could not be made.
    bool SetStateObject(int32_t index, DisplayObjectBase* object);
    // Takes object out of every state without unloading it (it moves elsewhere); false when no
    // state shows it.
    bool DetachStateObject(DisplayObjectBase* object);
    // Makes the record's container the button node's first child (a shown record is replaced).
    void ShowStateRecord(int32_t index);

    const ButtonDef* GetButtonDef() const { return def_.Get(); }
    int32_t GetMouseState() const { return mouseState_; }
    const ButtonStateRecord& GetStateRecord(int32_t index) const { return records_[index]; }
    // The record whose container is attached to the button's node; -1 when none.
    int32_t GetShownRecord() const;
    uint64_t GetStateWord() const { return stateWord_; }

private:
    ButtonMovie* GetButtonMovie() const { return buttonMovie_; }
    // unload: the state objects unload first; defer: on the outermost button unload's list.
    void ReleaseRecord(ButtonStateRecord& record, bool unload, bool defer = false);
    // A restart's own part: the mouse state, the state word and the roll-over count.
    void RestartOwnState();
    // The mouse state for an event; false when the event is to be ignored entirely.
    bool ComputeMouseState(const DisplayEvent& event, int32_t* state) const;
    void PlayTransitionSound(uint32_t eventId);
    bool IsRemovedOrUnloaded() const;
    // Whether records a and b hold the same characters in the same order, none of them flattened
    // (a singular matrix) or off the plane (a matrix that is not finite).
    bool SameStateCharacters(int32_t a, int32_t b) const;

    Ptr<ButtonDef> def_;
    ButtonMovie* buttonMovie_ = nullptr;
    ButtonStateRecord records_[kRecordCount];
    uint64_t stateWord_ = 0;
    int32_t mouseState_ = kMouseUp;
};

} // namespace RIr
} // namespace Rediduduv
