// TextField: the display object of dynamic and input text. It owns the document view holding
// the field's text, creates the editor kit when the field can be edited or selected, listens to
// the view, draws through a text node of the render tree and forwards focus, key, character,
// mouse and wheel events to the kit.
#pragma once

#include <cstdint>
#include <memory>

#include "kernel/ref/Ptr.h"
#include "kernel/ref/WeakRef.h"
#include "kernel/string/String.h"
#include "rir/display/InteractiveObject.h"
#include "rir/load/tags/text/EditTextDef.h"
#include "text/engine/HtmlImageTagInfo.h"

namespace Rediduduv {
namespace RIr {
struct LoadedDefEntry;
class SpriteMovie;
} // namespace RIr

class CompositionString;
class DocView;
class EditorKit;
class ImageDesc;
class ImageSubstitutionIds;
class ImageSubstitutor;
class ParagraphFormat;
class StyleSheet;
class TextAllocator;
class TextFieldScriptPart;
class TextFieldStyleSheetData;
class TextFormat;

// Game thread only. The render thread reads the text through render-node snapshots.
class TextField : public RIr::InteractiveObject {
public:
    static constexpr int32_t kObjectType = 4;

    enum FieldFlags : uint32_t {
        kHtml = 0x00000002,
        kPassword = 0x00000004,
        kNoTranslate = 0x00000008,
        kCondenseWhite = 0x00000010,
        kOverLink = 0x00000020,
        kFrameRan = 0x00000040,
        kMouseWheel = 0x00000080,
        kRichClipboard = 0x00000100,
        kAlwaysShowSelection = 0x00000200,
        kNoSelectAllOnFocus = 0x00000400,
        kNoIme = 0x00000800,
        kStoredAsHtml = 0x00001000,
        kGeometryChanged = 0x00002000,
        kKitNeedsAdvance = 0x00004000,
        kPerFrameUpdate = 0x00008000,
        kTextChanged = 0x00010000
    };
    // Cursor types the movie shows over the field.
    enum Cursor : int32_t { kCursorArrow = 0, kCursorHand = 1, kCursorText = 2 };

    TextField(RIr::EditTextDef* def, RIr::MovieDefImpl* bindDef, RIr::InteractiveObjectMovie* movie,
              RIr::DisplayObjectBase* parent, int32_t id);
    ~TextField() override;

    // ---- display object
    Render::TreeNode* CreateRenderNode(Render::Context* context) override;
    Render::TreeContainer* GetChildrenRenderContainer() override { return nullptr; }
    Render::RectF GetBounds(const Render::Matrix2x4& m) const override;
    Render::RectF GetRectBounds(const Render::Matrix2x4& m) const override { return GetBounds(m); }
    bool PointTestLocal(const Render::PointF& point, uint8_t flags) const override;
    int32_t GetTopMostMouseEntity(const Render::PointF& point, RIr::TopMostResult* result) override;
    RIr::CharacterDef* GetCharacterDef() const override { return def_.Get(); }
    void AdvanceFrame(bool nextFrame, float framePosition) override;
    bool OnEventLoad() override;
    bool OnEventUnload() override;
    void SetFontChangeFlags(uint32_t flags) override;
    int32_t GetObjectType() const override { return kObjectType; }
    void SetWidth(double pixels) override;
    void SetHeight(double pixels) override;
    // The position names the text rectangle's corner, not the field's origin.
    void SetX(double pixels) override;
    void SetY(double pixels) override;
    double GetX() const override;
    double GetY() const override;
    // The origin (pixels) the base position setters need so that the rectangle's corner lands on
    // x and y (the host's display-info record goes through SetX and SetY, which use it); an axis
    // not given keeps the current origin, an infinite one counts as 0.
    void GetDisplayInfoPosition(bool hasX, double x, bool hasY, double y, double* originX,
                                double* originY) const;
    void SetXScale(double percent) override;
    void SetYScale(double percent) override;
    void SetRotation(double degrees) override;
    // Blur, glow and drop shadow become the view's text filter; the set stays on the render node
    // too, which is what the renderer draws.
    void SetFilters(const Render::FilterSet* filters) override;
    // The set last given, else one made from the text filter (null without any).
    const Render::FilterSet* GetFilters() override;

    // ---- interactive object
    bool IsFocusAllowed(RIr::InteractiveObjectMovie* movie, uint32_t controller) override;
    bool IsTabable(uint32_t how) const override;
    int32_t OnFocus(bool gained, RIr::InteractiveObject* other, uint32_t controller, uint32_t how) override;
    bool OnKeyEvent(const RIr::DisplayEvent& event, uint8_t* handledFlags) override;
    bool OnCharEvent(uint32_t wideChar, uint32_t controller) override;
    bool OnMouseWheel(int32_t delta) override;
    bool OnEvent(const RIr::DisplayEvent& event) override;
    bool PropagateMouseEvent(const RIr::DisplayEvent& event) override;
    int32_t CheckAdvanceStatus(bool inList) override;
    int32_t GetCursorType() const override;

    // ---- text
    // Returns whether anything changed; the same text twice changes nothing unless a format
    // change came in between.
    bool SetTextValue(const char* utf8, bool html, bool notify = true);
    bool SetText(const char16_t* wide, bool html);
    // Plain text, or with html the HTML form (see the field's rules).
    String GetText(bool html) const;
    String GetHtmlText() const;
    const String& GetStoredText() const { return text_; }
    void ReplaceText(const char16_t* text, size_t length, size_t start, size_t end);

    // ---- selection, editing options
    void SetSelection(int64_t start, int64_t end);
    int64_t GetBeginIndex() const;
    int64_t GetEndIndex() const;
    int64_t GetCaretIndex() const;
    bool IsReadOnly() const;
    bool IsSelectable() const;
    void SetSelectable(bool on);
    void SetOverwriteMode(bool on);
    bool SetRestrict(const String& pattern);
    void ClearRestrict();
    const String* GetRestrict() const;
    void ShowCursor(bool on);

    // ---- colours and extent
    void SetBackground(bool on);
    void SetBackgroundColor(uint32_t rgb);
    void SetBorder(bool on);
    void SetBorderColor(uint32_t rgb);
    void SetTextColor(uint32_t rgb);
    uint32_t GetTextColor() const;
    double GetTextWidth() const;
    double GetTextHeight() const;

    // Every change ends here: the render side re-reads the text at the next capture.
    void MarkTextChanged();

    // ---- formats from the definition
    void InitDefaultFormats();
    void MakeFormatsFromDefinition(TextFormat* textFormat, ParagraphFormat* paragraphFormat) const;
    // No input-method manager exists here, so there is no candidate list to give a font to.
    void SetIMECandidateListFont(void* candidateList) { (void)candidateList; }
    // The IME movie's root, which shows this field's candidate list (held weakly: the IME movie
    // may go first); null when none was given or it is gone.
    void SetCandidateListOwner(RIr::DisplayObjectBase* owner) { candidateListOwner_ = owner; }
    Ptr<RIr::DisplayObjectBase> GetCandidateListOwner() { return candidateListOwner_.Lock(); }

    // The input method's composition for this field (UTF-8; null or empty ends it), caret offset in
    // characters. False when the field is not focused and editable.
    bool OnComposition(const char* utf8, int32_t caretOffset);
    CompositionString* GetCompositionString() const { return composition_.Get(); }

    // ---- image substitutions registered by id (the view's substitutor draws them)
    // An id already present takes the new image.
    bool AddImageSubstitution(const String& id, ImageDesc* image);
    void RemoveImageSubstitution(const String& id);
    // Forgets every id (the view's table is the caller's to clear).
    void ClearImageSubstitutions();
    bool HasImageSubstitutionIds() const { return substitutionIds_ != nullptr; }
    // Null when no id or not that one (ids match exactly).
    ImageDesc* FindImageSubstitution(const String& id) const;
    // The view's table; null until a substitution was made.
    ImageSubstitutor* GetImageSubstitutionTable() const;

    // Gives the descriptors of a parsed HTML text their images from the field's movie.
    void ProcessImageTags(const HtmlImageTagList& tags);

    // ---- links under a style sheet
    enum LinkStateKind : uint32_t { kLinkPress = 0, kLinkRelease = 1, kLinkRollOver = 2, kLinkRollOut = 3 };
    // Takes the record (a previous one is deleted).
    void SetStyleSheetData(std::unique_ptr<TextFieldStyleSheetData> data);
    TextFieldStyleSheetData* GetStyleSheetData() const { return styleSheetData_.get(); }
    // Reads the links of the document into the table (made when missing); mouse states start anew.
    void BuildLinkTable();
    // Gives every link the "a" and "a:link" look and keeps that text as the link's own.
    void ApplyLinkStyles();
    // A mouse presses, releases, rolls over or out of the link overlapping the hit range;
    // returns whether the text changed. Nothing happens without a style sheet.
    bool ChangeLinkState(uint32_t kind, uint32_t mouse, uint64_t hitStart, uint64_t hitLength);
    // The URL of the link under the mouse, for a click on an HTML field with links and without
    // a selection; false when there is none.
    bool GetClickedLinkUrl(uint32_t mouse, String* url) const;
    // The URL of the text at position; false when the text there links nowhere.
    bool GetLinkUrlAt(uint64_t position, String* url) const;

    // The kit, made when missing (one reference for the caller).
    Ptr<EditorKit> CreateEditorKit();
    EditorKit* GetEditorKit() const;
    DocView* GetDocView() const { return view_.Get(); }
    RIr::EditTextDef* GetEditTextDef() const { return def_.Get(); }
    uint32_t GetFieldFlags() const { return flags_; }
    void SetFieldFlags(uint32_t set, uint32_t clear = 0) { flags_ = (flags_ & ~clear) | set; }
    int32_t GetFocusedController() const { return focusedController_; }
    TextFieldScriptPart* GetScriptPart() const { return scriptPart_; }
    // The script classes' field installs itself; the part outlives the field's use of it.
    void SetScriptPart(TextFieldScriptPart* part) { scriptPart_ = part; }

private:
    class Listener;
    friend class Listener;

    bool IsEditable() const;
    void OnDocumentTextChanged();
    void UpdateAdvanceStatus();
    Render::PointF LocalMouse(uint32_t mouse) const;
    void EndComposition();
    void PlaceTextInput();
    const StyleSheet* GetLinkStyleSheet() const;
    // Restores the link's own text, then puts on the named state style (null: the plain look).
    bool ApplyLinkState(uint32_t index, const char* state);
    // The link part of a mouse event; returns whether the text changed.
    bool OnLinkMouseEvent(const RIr::DisplayEvent& event, uint32_t mouse);
    // The field's own answer to the mouse: links, caret and selection.
    void OnFieldMouse(const RIr::DisplayEvent& event);
    // The text rectangle's corner under the field's matrix, in twips (the axis conventions of
    // GetDisplayInfoPosition).
    double CornerX() const;
    double CornerY() const;
    // The value script last gave (twips) while the corner stayed where that put it; else the
    // corner itself, truncated to whole twips.
    static double PlacedPosition(const double* placed, double corner);

    Ptr<RIr::EditTextDef> def_;
    // The loaded-definition entry whose fonts a field made without a parent uses (held while the
    // field lives), and the movie that made it; null for a field that took its parent's fonts.
    RIr::LoadedDefEntry* ownFontsEntry_ = nullptr;
    RIr::SpriteMovie* fontsMovie_ = nullptr;
    Ptr<TextAllocator> allocator_;
    Ptr<DocView> view_;
    Ptr<Render::FilterSet> filters_;
    Ptr<Listener> listener_;
    Ptr<CompositionString> composition_;
    WeakRef<RIr::DisplayObjectBase> candidateListOwner_;
    // Made by the first id.
    std::unique_ptr<ImageSubstitutionIds> substitutionIds_;
    // Made by the first text with links set under a style sheet.
    std::unique_ptr<TextFieldStyleSheetData> styleSheetData_;
    TextFieldScriptPart* scriptPart_ = nullptr; // none for fields outside script-3 movies
    uint32_t flags_ = 0;
    String text_;
    int32_t focusedController_ = -1;
    uint32_t pendingChanges_ = 0;
    double kitTime_ = 0.0; // seconds of advanced frames, the kit's clock
    // The x and y script set (twips, rounded) and the corner they put the rectangle at: reading
    // follows the corner when auto-size, scaling or the timeline moves it later.
    bool xPlaced_ = false;
    bool yPlaced_ = false;
    double placedX_[2] = {0.0, 0.0}; // requested, corner then
    double placedY_[2] = {0.0, 0.0};
};

} // namespace Rediduduv
