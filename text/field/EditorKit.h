// EditorKit: the editing half of an input text field: caret and selection rules, blink, keyboard
// and mouse editing, the player clipboard, the restrict pattern and the input-method composition.
// It edits one DocView and reports through the view's listener.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "kernel/ref/Ptr.h"
#include "render/math/Types2D.h"
#include "text/field/CharRangeSet.h"
#include "text/layout/EditorKitInterface.h"

namespace Rediduduv {

class CompositionString;
class DocView;
class TextClipboard;
class TextKeyMap;

// Game thread only; not locked. The count is atomic like every editor kit's.
class EditorKit : public EditorKitInterface {
public:
    static constexpr uint64_t kNoCaret = ~uint64_t(0);
    // Two presses at one point this close (milliseconds) make a double click.
    static constexpr uint32_t kDoubleClickMs = 300;
    static constexpr double kBlinkSeconds = 0.5;
    static constexpr float kScrollMargin = 1200.0f;
    static constexpr float kCaretWidth = 20.0f;
    static constexpr int32_t kWideCaretId = 0x7FFFFFFE;

    enum Flags : uint16_t {
        kReadOnly = 0x0001,
        kSelectable = 0x0002,
        kRichClipboard = 0x0004,
        kCaretVisible = 0x0008,
        kSkipBlink = 0x0010,
        kDragging = 0x0020,
        kShiftMode = 0x0040,
        kOverwrite = 0x0080,
        kWideCaret = 0x0100,
        kDoubleClicked = 0x0200,
        kFocused = 0x0400
    };
    enum MouseButton : uint32_t { kLeftButton = 0x1 };

    // Installs itself as view's editor kit. clipboard and keyMap may be null.
    EditorKit(DocView* view, TextClipboard* clipboard, TextKeyMap* keyMap);
    ~EditorKit() override;

    // EditorKitInterface.
    bool IsReadOnly() const override { return (flags_ & kReadOnly) != 0; }
    const TextComposition* GetComposition() const override;
    void DrawCursor(DocView* view, TextLayout::Builder& builder) override;

    DocView* GetDocView() const { return view_; }
    // The clipboard and key map states (either may be null).
    void SetStates(TextClipboard* clipboard, TextKeyMap* keyMap);
    uint16_t GetFlags() const { return flags_; }
    void SetReadOnly(bool on) { SetFlag(kReadOnly, on); }
    void SetSelectable(bool on) { SetFlag(kSelectable, on); }
    bool IsSelectable() const { return (flags_ & kSelectable) != 0; }
    void SetRichClipboard(bool on) { SetFlag(kRichClipboard, on); }
    void SetOverwriteMode(bool on) { SetFlag(kOverwrite, on); }
    bool IsOverwriteMode() const { return (flags_ & kOverwrite) != 0; }
    void SetWideCaret(bool on) { SetFlag(kWideCaret, on); }
    bool IsCaretVisible() const { return (flags_ & kCaretVisible) != 0; }
    bool IsFocused() const { return (flags_ & kFocused) != 0; }
    bool IsDragging() const { return (flags_ & kDragging) != 0; }
    bool IsShiftMode() const { return (flags_ & kShiftMode) != 0; }

    // ---- composition (input method)
    bool IsCompositionActive() const;
    CompositionString* GetCompositionString() const { return composition_.Get(); }
    void SetCompositionString(CompositionString* composition);
    uint64_t TextPosToCompositionPos(uint64_t position) const;
    uint64_t TextPosToCompositionPosInclusive(uint64_t position) const;
    uint64_t CompositionPosToTextPos(uint64_t position) const;

    // A change mask of the document: 0x0100 or 0x0002 (new text) put the caret at 0.
    void OnDocumentChanged(uint32_t mask);

    // ---- caret and selection
    void SetCursorPos(uint64_t position, bool extend);
    uint64_t GetCursorPos() const { return caret_; }
    void SetSelection(uint64_t start, uint64_t end);
    // The caret's character box in view coordinates; false without a caret or lines.
    bool GetCaretBox(Render::RectF* out);

    // ---- events; positions in the field's local twips, times from the movie
    bool OnKeyDown(int32_t keyCode, uint8_t modifiers);
    void OnKeyUp(int32_t keyCode, uint8_t modifiers);
    bool OnChar(char32_t c);
    void OnMouseDown(float x, float y, uint32_t buttons, uint32_t timeMs);
    void OnMouseMove(float x, float y);
    void OnMouseUp(uint32_t buttons);
    void Advance(double seconds);

    // ---- focus and caret phase
    void OnSetFocus();
    void OnKillFocus();
    void ShowCursor(bool show, bool skipNextBlink);
    void ApplySelectionColors();
    void SetSelectionColors(uint32_t activeBackground, uint32_t activeText, uint32_t inactiveBackground,
                            uint32_t inactiveText);
    uint32_t GetActiveSelectionBackground() const { return activeSelectionBackground_; }
    uint32_t GetActiveSelectionText() const { return activeSelectionText_; }
    uint32_t GetInactiveSelectionBackground() const { return inactiveSelectionBackground_; }
    uint32_t GetInactiveSelectionText() const { return inactiveSelectionText_; }

    // ---- clipboard; ranges in either order
    void CopyToClipboard(uint64_t start, uint64_t end, bool rich);
    void CutToClipboard(uint64_t start, uint64_t end, bool rich);
    // The new caret position, or -1 when nothing was pasted.
    int64_t PasteFromClipboard(uint64_t start, uint64_t end, bool rich);

    // ---- restriction; false when no range set was made
    bool SetRestrict(const String& pattern);
    void ClearRestrict() { restriction_.reset(); }
    const CharRangeSet* GetRestrict() const { return restriction_.get(); }

private:
    void SetFlag(uint16_t bit, bool on) { flags_ = on ? uint16_t(flags_ | bit) : uint16_t(flags_ & ~bit); }
    uint64_t GetTextLength() const;
    void GetOrderedSelection(uint64_t* lo, uint64_t* hi) const;
    void ScrollToCursor();
    float GetCaretX();
    ptrdiff_t GetCaretLine();
    ptrdiff_t CharOnLineAtX(ptrdiff_t line, float x);
    void NotifyTextChanged();
    void NotifyCursorMoved();
    // The characters it removed before position.
    size_t ApplyRestrictToText(uint64_t before);
    void SelectWordAt(uint64_t position);
    void SelectParagraphAt(uint64_t position);
    void UpdateWideCaret();

    Ptr<DocView> view_;
    Ptr<TextClipboard> clipboard_;
    Ptr<TextKeyMap> keyMap_;
    Ptr<CompositionString> composition_;
    std::unique_ptr<CharRangeSet> restriction_;
    uint64_t caret_ = kNoCaret;
    uint32_t caretColor_ = 0xFF000000;
    double blinkAccumulator_ = 0.0;
    double lastAdvanceTime_ = -1.0;
    float rememberedX_ = -1.0f;
    float lastClickX_ = 0.0f;
    float lastClickY_ = 0.0f;
    uint32_t lastClickTime_ = 0;
    bool hasClicked_ = false;
    uint32_t activeSelectionBackground_ = 0xFF000000;
    uint32_t activeSelectionText_ = 0xFFFFFFFF;
    uint32_t inactiveSelectionBackground_ = 0xFF808080;
    uint32_t inactiveSelectionText_ = 0xFFFFFFFF;
    uint16_t flags_ = 0;
};

} // namespace Rediduduv
