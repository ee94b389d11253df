// TextField: construction from the edit-text definition, the text operations, focus and input
// forwarding to the editor kit, the advance, and the render node bound to the document view.
#include "rir/text/TextField.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "kernel/log/Log.h"
#include "render/context/filter/FilterSet.h"
#include "render/context/tree/TreeText.h"
#include "render/font/Font.h"
#include "rir/display/ButtonMovie.h"
#include "rir/display/SpriteMovie.h"
#include "rir/font/FontManager.h"
#include "rir/font/FontResource.h"
#include "rir/load/bind/MovieBindData.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/movie/FocusGroup.h"
#include "rir/movie/MovieImpl.h"
#include "rir/text/ImageSubstitutionIds.h"
#include "rir/text/TextFieldScriptPart.h"
#include "rir/text/TextFieldStyleSheetData.h"
#include "rir/text/TextInputHost.h"
#include "text/WideStringBuffer.h"
#include "text/engine/ParagraphFormat.h"
#include "text/engine/StyledText.h"
#include "text/engine/TextAllocator.h"
#include "text/engine/TextFormat.h"
#include "text/field/CompositionString.h"
#include "text/field/EditorKit.h"
#include "text/field/TextClipboard.h"
#include "text/field/TextKeyMap.h"
#include "text/layout/DocView.h"
#include "text/layout/DocumentListener.h"

namespace Rediduduv {

namespace {

constexpr float kTwipsPerPixel = 20.0f;
constexpr int32_t kKeyInsert = 45;
constexpr uint8_t kModShift = 0x01;
constexpr uint8_t kModControl = 0x02;
constexpr uint32_t kKeyDownEvent = 0x40;
constexpr uint32_t kKeyUpEvent = 0x80;
// Mouse indices from here up are ignored by OnFieldMouse, and a key event from such a controller
// is counted under focus group 0.
constexpr uint32_t kMaxMice = 6;
constexpr uint32_t kFocusByMouseMode = 1;  // the movie's focus modes: a click
constexpr uint32_t kFocusByScriptMode = 3; // and script's request

// Values other than 1, 2 and 3, including 0, mean left alignment.
ParagraphFormat::Align AlignmentFromDefinition(int32_t value) {
    switch (value) {
    case 1:
        return ParagraphFormat::kAlignRight;
    case 2:
        return ParagraphFormat::kAlignCenter;
    case 3:
        return ParagraphFormat::kAlignJustify;
    default:
        return ParagraphFormat::kAlignLeft;
    }
}

} // namespace

// The view's listener: reports text, caret and blink changes to the field.
class TextField::Listener : public DocumentListener {
public:
    // The field is held as a plain pointer, so the listener does not keep it alive. In return the
    // field must call Detach before it goes away.
    explicit Listener(TextField* field)
        : DocumentListener(kMaxScrollNotifications | kViewChangedNotifications | 0x02), field_(field) {}
    // After this the callbacks find no field and do nothing, and the two permission queries answer
    // yes.
    void Detach() { field_ = nullptr; }

    void OnHScrollChanged(DocView*, uint32_t) override { Scrolled(); }
    void OnVScrollChanged(DocView*, uint32_t) override { Scrolled(); }
    void OnMaxScrollChanged(DocView*) override { Scrolled(); }
    void OnViewChanged(DocView*) override { Mark(); }
    void OnTextChanged(DocView*) override {
        if (field_)
            field_->OnDocumentTextChanged();
    }
    void OnCursorMoved(DocView*) override { Mark(); }
    void OnCursorBlink(DocView*, bool) override { Mark(); }
    // Script can refuse an insertion; without a field or a script part it is allowed.
    bool MayInsert(DocView*, uint64_t, size_t length, const char16_t* text) override {
        TextFieldScriptPart* script = field_ ? field_->scriptPart_ : nullptr;
        return !script || script->OnTextInput(text, length);
    }
    bool MayDelete(DocView*, uint64_t position, size_t length) override {
        TextFieldScriptPart* script = field_ ? field_->scriptPart_ : nullptr;
        return !script || script->MayDelete(position, length);
    }
    // The returned pointer refers to name_, so it stays valid until the next call overwrites that
    // string.
    const char* GetNameForMessages() const override {
        if (!field_)
            return "";
        field_->GetAbsolutePath(&name_);
        return name_.ToCStr();
    }

private:
    void Scrolled() {
        if (field_ && field_->scriptPart_)
            field_->scriptPart_->OnScroll();
    }
    // View changes, caret moves and blinks end here: the render node is told to lay out again,
    // while text_ and the script part are left alone.
    void Mark() {
        if (field_)
            field_->MarkTextChanged();
    }

    TextField* field_;
    mutable String name_;
};

// The view and its listener are made before the test for a definition, so view_ is set even for a
// field without one. The methods below rely on this: they test def_ but use view_ directly.
TextField::TextField(RIr::EditTextDef* def, RIr::MovieDefImpl* bindDef, RIr::InteractiveObjectMovie* movie,
                     RIr::DisplayObjectBase* parent, int32_t id)
    : InteractiveObject(bindDef, movie, parent, id), def_(def) {
    // Wheel scrolling is on from the start, whatever the definition says.
    flags_ = kMouseWheel;
    if (def_ && def_->IsPassword())
        flags_ |= kPassword;
    if (def_ && def_->IsHtml())
        flags_ |= kHtml;
    allocator_ = AdoptRef(new TextAllocator(movie ? movie->GetHeap() : nullptr));
    RIr::FontManager* fontManager = GetFontManager();
    // A field made without a parent (by script) searches the fonts of its own definition's movie,
    // as a field of that movie's timeline does; it keeps them wherever it is added later.
    if (!fontManager && bindDef) {
        // The movie is remembered together with the entry because the destructor has to give the
        // entry back to that same movie. If the movie is not a SpriteMovie, no entry is made and
        // the view gets no font manager.
        fontsMovie_ = dynamic_cast<RIr::SpriteMovie*>(movie);
        ownFontsEntry_ = fontsMovie_ ? fontsMovie_->BindLoadedMovieDef(bindDef, false) : nullptr;
        fontManager = ownFontsEntry_ ? ownFontsEntry_->fontManager : nullptr;
    }
    view_ = AdoptRef(new DocView(allocator_.Get(), fontManager, movie ? movie->GetLog() : nullptr));
    listener_ = AdoptRef(new Listener(this));
    view_->SetListener(listener_.Get());
    view_->GetDocument()->SetNewlineIsCr(true);
    if (!def_)
        return;
    if (def_->HasBorder()) {
        view_->SetBackgroundColor(0xFFFFFFFF);
        view_->SetBorderColor(0xFF000000);
    }
    // The defaults have to be in the document before OnEventLoad sets the initial text, which is
    // built on them.
    InitDefaultFormats();
    // A length of 0 or less sets no limit.
    if (def_->GetMaxLength() > 0)
        view_->SetMaxLength(uint32_t(def_->GetMaxLength()));
    view_->SetViewRect(def_->GetTextRect(), DocView::kViewRectStore);
    if (def_->DoesUseDeviceFont()) {
        view_->SetDeviceFonts(true);
        view_->SetAdvancedAntiAlias(true);
    }
    view_->SetMultiline(def_->IsMultiline());
    if (def_->IsAutoSize()) {
        // Wrapping several lines needs a fixed width, so such a field grows in height only. Other
        // auto-sized fields grow in both directions.
        view_->SetAutoSizeX(!(def_->IsWordWrap() && def_->IsMultiline()));
        view_->SetAutoSizeY(true);
    }
    if (def_->IsWordWrap())
        view_->SetWordWrap();
    view_->SetPassword(def_->IsPassword());
    if (def_->HasCsmSettings())
        view_->SetAdvancedAntiAlias(true);
    // A read-only field that cannot be selected gets no kit, which is why the methods below test
    // GetEditorKit for null.
    if (!def_->IsReadOnly() || def_->IsSelectable())
        CreateEditorKit();
    // Makes the first SetTextValue run even when the initial text is empty and so equals text_.
    flags_ |= kTextChanged;
}

// The listener is detached first, so nothing the view reports while closing can reach a field that
// is being destroyed. The font entry goes back last, after the view is closed.
TextField::~TextField() {
    if (listener_)
        listener_->Detach();
    if (view_)
        view_->Close(); // drops the kit, which holds the view
    // The view keeps its own count on the entry's font manager.
    if (ownFontsEntry_)
        fontsMovie_->ReleaseLoadedMovieDef(ownFontsEntry_);
}

// ---- formats

void TextField::MakeFormatsFromDefinition(TextFormat* tf, ParagraphFormat* pf) const {
    // Both formats start from the defaults, so a field without a definition, or a definition
    // without layout data, still ends up with complete values.
    tf->SetDefaults();
    pf->SetDefaults();
    const RIr::EditTextDef* def = def_.Get();
    if (!def)
        return;
    RIr::Resource* resource = nullptr;
    // Owns the reference for a font found by class name. resource points at the same object
    // without owning it, so this must live until the font has been read.
    Ptr<RIr::Resource> exported;
    RIr::MovieDefImpl* bindDef = GetResourceMovieDef();
    // A font id takes precedence; the class name is looked at only when the id is 0.
    const bool byClass = def->GetFontId() == 0 && def->GetFontClass().GetSize() > 0;
    if (def->GetFontId() != 0) {
        const RIr::ResourceBinding* binding = bindDef ? &bindDef->GetBindData()->GetBinding() : nullptr;
        resource = def->GetFontHandle().GetResource(binding);
    } else if (byClass) {
        if (bindDef)
            exported = AdoptRef(bindDef->GetResource(def->GetFontClass().ToCStr()));
        resource = exported.Get();
        // A class name that resolves to no resource is used as a font name instead.
        if (!resource)
            tf->SetFontList(def->GetFontClass());
    }
    if (resource) {
        if ((resource->GetResourceTypeCode() & RIr::kResourceTypeKindMask) == RIr::kResourceTypeFont) {
            RIr::Font* font = static_cast<RIr::FontResource*>(resource)->GetFont();
            if (font) {
                tf->SetFontList(String(font->GetName()));
                // An HTML field with a font id keeps the default bold and italic, whatever the
                // font's own flags are. Plain fields and fonts found by class name take them from
                // the font.
                if (!def->IsHtml() || byClass) {
                    tf->SetBold((font->GetFontFlags() & RIr::Font::kBold) != 0);
                    tf->SetItalic((font->GetFontFlags() & RIr::Font::kItalic) != 0);
                }
            }
        } else {
            Log::LogMessage(
                GetLog(), &kLogTypeError,
                "Font id = %d is referring to non-font resource in text field id = %d, def text = '%s'",
                int(def->GetFontId()), def->GetId(), def->GetInitialText().ToCStr());
        }
    } else if (def->GetFontId() != 0) {
        Log::LogMessage(GetLog(), &kLogTypeError,
                        "Resource for font id = %d is not found in text field id = %d, def text = '%s'",
                        int(def->GetFontId()), def->GetId(), def->GetInitialText().ToCStr());
    }
    // The height is in twips: 240 gives a size of 12.
    tf->SetFontSize(float(uint16_t(def->GetTextHeight())) / kTwipsPerPixel);
    tf->SetColor(def->GetColor().ToARGB());
    tf->SetAlpha(def->GetColor().GetAlpha());
    pf->SetAlignment(AlignmentFromDefinition(def->GetAlignment()));
    if (def->HasLayout()) {
        // The conversion to whole pixels drops the fraction, so a margin of 50 twips becomes 2.
        pf->SetLeftMargin(uint16_t(def->GetLeftMargin() / kTwipsPerPixel));
        pf->SetRightMargin(uint16_t(def->GetRightMargin() / kTwipsPerPixel));
        pf->SetIndent(int16_t(def->GetIndent() / kTwipsPerPixel));
        pf->SetLeading(int16_t(def->GetLeading() / kTwipsPerPixel));
    }
}

// Merge lets its argument win. For a script-made field the document's formats are the argument and
// override the engine defaults; for others the definition's formats are the argument and override
// the document's.
void TextField::InitDefaultFormats() {
    StyledText* document = view_->GetDocument();
    TextFormat tf;
    ParagraphFormat pf;
    ParagraphFormat empty;
    const TextFormat* currentText = document->GetDefaultTextFormat();
    const ParagraphFormat* currentParagraph = document->GetDefaultParagraphFormat();
    Ptr<TextFormat> mergedText;
    Ptr<ParagraphFormat> mergedParagraph;
    if (def_ && def_->IsDefaultDef()) {
        // Script-made fields: what the document has wins over the engine defaults.
        tf.SetDefaults();
        pf.SetDefaults();
        mergedText = AdoptRef(currentText ? tf.Merge(*currentText) : new TextFormat(tf));
        mergedParagraph = AdoptRef(currentParagraph ? pf.Merge(*currentParagraph) : empty.Merge(pf));
    } else {
        MakeFormatsFromDefinition(&tf, &pf);
        mergedText = AdoptRef(currentText ? currentText->Merge(tf) : new TextFormat(tf));
        mergedParagraph = AdoptRef(currentParagraph ? currentParagraph->Merge(pf) : empty.Merge(pf));
    }
    if (mergedText)
        document->SetDefaultTextFormat(*mergedText);
    if (mergedParagraph)
        document->SetDefaultParagraphFormat(*mergedParagraph);
    // The formats changed under the current text, so the next SetTextValue must not be skipped,
    // even with the same string.
    flags_ |= kTextChanged;
}

// ---- kit

Ptr<EditorKit> TextField::CreateEditorKit() {
    // An existing kit is returned unchanged, so callers can use this freely without resetting what
    // script has set on it. The field stores no kit pointer of its own; GetEditorKit asks the view
    // each time.
    if (EditorKitInterface* existing = view_->GetEditorKit())
        return Ptr<EditorKit>(static_cast<EditorKit*>(existing));
    Ptr<TextClipboard> clipboard;
    Ptr<TextKeyMap> keyMap;
    if (RIr::MovieDefImpl* bindDef = GetResourceMovieDef()) {
        // The clipboard and key map come from the states of the field's movie definition. Without
        // a definition the kit is given null for both.
        clipboard = bindDef->GetStateAs<TextClipboard>();
        keyMap = bindDef->GetStateAs<TextKeyMap>();
    }
    Ptr<EditorKit> kit = AdoptRef(new EditorKit(view_.Get(), clipboard.Get(), keyMap.Get()));
    // A field without a definition gets an editable, selectable kit.
    kit->SetReadOnly(def_ ? def_->IsReadOnly() : false);
    kit->SetSelectable(def_ ? def_->IsSelectable() : true);
    kit->SetRichClipboard((flags_ & kRichClipboard) != 0);
    return kit;
}

EditorKit* TextField::GetEditorKit() const {
    return static_cast<EditorKit*>(view_->GetEditorKit());
}

bool TextField::IsEditable() const {
    EditorKit* kit = GetEditorKit();
    return kit && !kit->IsReadOnly();
}

// The kit's setting wins over the definition's, since it can change after construction.
bool TextField::IsReadOnly() const {
    if (EditorKit* kit = GetEditorKit())
        return kit->IsReadOnly();
    return def_ ? def_->IsReadOnly() : true;
}

bool TextField::IsSelectable() const {
    if (EditorKit* kit = GetEditorKit())
        return kit->IsSelectable();
    return def_ ? def_->IsSelectable() : false;
}

void TextField::SetSelectable(bool on) {
    if (on) {
        // Turning selection on may need a new kit. Turning it off does not: the constructor makes
        // a kit for a selectable definition, so a field without one is already not selectable.
        CreateEditorKit()->SetSelectable(true);
    } else if (EditorKit* kit = GetEditorKit()) {
        kit->SetSelectable(false);
    }
}

void TextField::SetOverwriteMode(bool on) {
    if (EditorKit* kit = GetEditorKit())
        kit->SetOverwriteMode(on);
}

// A restriction lives in the kit, so one is created if needed. ClearRestrict needs none, as
// without a kit there is no restriction to remove.
bool TextField::SetRestrict(const String& pattern) {
    return CreateEditorKit()->SetRestrict(pattern);
}

void TextField::ClearRestrict() {
    if (EditorKit* kit = GetEditorKit())
        kit->ClearRestrict();
}

// Null means that no restriction is set. The returned string belongs to the kit's set and must not
// be kept past a change of it.
const String* TextField::GetRestrict() const {
    EditorKit* kit = GetEditorKit();
    const CharRangeSet* set = kit ? kit->GetRestrict() : nullptr;
    return set ? &set->GetPattern() : nullptr;
}

void TextField::ShowCursor(bool on) {
    if (!IsEditable())
        return;
    GetEditorKit()->ShowCursor(on, true);
    MarkTextChanged();
}

// ---- text

bool TextField::SetTextValue(const char* utf8, bool html, bool notify) {
    if (!utf8)
        utf8 = "";
    // Setting the same string again is skipped, unless kTextChanged says that formats, colours or
    // contents were changed since text_ was stored.
    if (!(flags_ & kTextChanged) && text_ == String(utf8))
        return false;
    flags_ &= ~kTextChanged;
    // With a style sheet the string is parsed as HTML even if the caller asked for plain text.
    // kHtml is set as well, because the link handling tests that flag.
    if (scriptPart_ && scriptPart_->HasStyleSheet()) {
        html = true;
        flags_ |= kHtml;
    }
    // Stores the string as given, markup included. After an edit in the view,
    // OnDocumentTextChanged replaces it with the plain text.
    text_ = String(utf8);
    flags_ = html ? (flags_ | kStoredAsHtml) : (flags_ & ~kStoredAsHtml);
    // No translator state exists here: the text is shown as set.
    if (html) {
        // The parser only collects the image tags; they are processed once the whole document
        // exists.
        HtmlImageTagList images;
        view_->ParseHtml(utf8, -1, scriptPart_ ? scriptPart_->GetStyleSheet() : nullptr,
                         (flags_ & kCondenseWhite) != 0, &images);
        if (!images.IsEmpty())
            ProcessImageTags(images);
    } else {
        view_->SetText(utf8, -1);
    }
    // New text keeps the caret and selection where they still fit: a caret beyond the new end goes
    // back to the end (also a selectable field's: no kit position may lie past the text), and a
    // selection is cut at the end.
    // A kit without a caret or selection yet starts at 0.
    const int64_t textLength = int64_t(view_->GetDocument()->GetLength());
    if (EditorKit* kit = GetEditorKit()) {
        if (kit->GetCursorPos() == EditorKit::kNoCaret || view_->GetSelectionStart() < 0)
            kit->OnDocumentChanged(0x0002);
        else if (kit->GetCursorPos() > uint64_t(textLength))
            kit->OnDocumentChanged(0); // pulls the caret back to the end
    }
    // Both ends are cut at the new length: with 5 characters a selection of 3 to 9 becomes 3 to 5.
    if (view_->GetSelectionStart() > textLength || view_->GetSelectionEnd() > textLength)
        view_->SetSelection(std::min(view_->GetSelectionStart(), textLength),
                            std::min(view_->GetSelectionEnd(), textLength), true);
    // Link ranges refer to positions in the old text, so they are rebuilt for the new one, or
    // cleared if it has no styled links.
    if (GetLinkStyleSheet() && (view_->GetDocument()->GetFlags() & StyledText::kHasLink))
        BuildLinkTable();
    else if (styleSheetData_)
        styleSheetData_->Clear();
    // OnEventLoad passes notify as false, so the initial text does not reach script as an update.
    if (notify && scriptPart_)
        scriptPart_->OnTextUpdated();
    flags_ |= kGeometryChanged;
    MarkTextChanged();
    return true;
}

// Converts UTF-16 to UTF-8 and records in kHtml how the field is to treat its text from now on. A
// null pointer sets an empty text.
bool TextField::SetText(const char16_t* wide, bool html) {
    flags_ = html ? (flags_ | kHtml) : (flags_ & ~kHtml);
    std::u16string text(wide ? wide : u"");
    std::string utf8;
    // Three bytes per unit are enough: a single unit needs at most three, and a surrogate pair
    // needs four for its two units.
    utf8.reserve(text.size() * 3 + 1);
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            // Joins a surrogate pair: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600. The
            // extra step of i skips the second half, which would otherwise be encoded again.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            utf8 += char(c);
        } else if (c < 0x800) {
            // Two-byte form, for example 0xE9 becomes C3 A9.
            utf8 += char(0xC0 | (c >> 6));
            utf8 += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            utf8 += char(0xE0 | (c >> 12));
            utf8 += char(0x80 | ((c >> 6) & 0x3F));
            utf8 += char(0x80 | (c & 0x3F));
        } else {
            utf8 += char(0xF0 | (c >> 18));
            utf8 += char(0x80 | ((c >> 12) & 0x3F));
            utf8 += char(0x80 | ((c >> 6) & 0x3F));
            utf8 += char(0x80 | (c & 0x3F));
        }
    }
    return SetTextValue(utf8.c_str(), html, true);
}

// With a style sheet the HTML is the stored string, not markup generated from the styled document.
// For a field that is not HTML, the plain text is returned even when html is true.
String TextField::GetText(bool html) const {
    if (!html)
        return view_->GetText();
    if (scriptPart_ && scriptPart_->HasStyleSheet())
        return text_;
    if (flags_ & kHtml)
        return view_->GetHtml();
    return view_->GetText();
}

String TextField::GetHtmlText() const {
    return view_->GetHtml();
}

void TextField::ReplaceText(const char16_t* text, size_t length, size_t start, size_t end) {
    // A null text is a deletion: nothing is inserted, whatever length says.
    view_->ReplaceText(text ? text : u"", start, end, text ? ptrdiff_t(length) : 0);
    if (EditorKit* kit = GetEditorKit()) {
        const uint64_t total = view_->GetDocument()->GetLength();
        // A shorter text can leave the caret beyond its end, so it is pulled back to the last
        // position.
        if (kit->GetCursorPos() != EditorKit::kNoCaret && kit->GetCursorPos() > total)
            kit->SetCursorPos(total, false);
    }
    if (scriptPart_)
        scriptPart_->OnTextUpdated();
    // text_ is not updated here. The flag is therefore set before OnChanged, so that a handler
    // that sets the text is not turned away by the comparison in SetTextValue.
    flags_ |= kTextChanged;
    if (scriptPart_)
        scriptPart_->OnChanged();
    MarkTextChanged();
}

// Reached through the listener and from OnComposition. text_ is refreshed before script is told,
// so a handler sees the new contents, and a SetTextValue call compares against them.
void TextField::OnDocumentTextChanged() {
    text_ = view_->GetText();
    if (scriptPart_) {
        scriptPart_->OnTextUpdated();
        scriptPart_->OnChanged();
    }
    MarkTextChanged();
}

// ---- selection

void TextField::SetSelection(int64_t start, int64_t end) {
    // Selecting from code works on any field, because a missing kit is created here.
    Ptr<EditorKit> kit = CreateEditorKit();
    const int64_t length = int64_t(view_->GetDocument()->GetLength());
    // Both ends are clamped to the text: with 10 characters, -3 and 50 select 0 to 10. The clamp
    // comes before the unsigned conversion, which would turn -3 into a huge position.
    kit->SetSelection(uint64_t(std::clamp<int64_t>(start, 0, length)),
                      uint64_t(std::clamp<int64_t>(end, 0, length)));
    MarkTextChanged();
}

int64_t TextField::GetBeginIndex() const {
    if (!GetEditorKit())
        return 0;
    // A selection can run backwards from its start, so the smaller end is the beginning;
    // GetEndIndex takes the larger.
    return std::min(view_->GetSelectionStart(), view_->GetSelectionEnd());
}

int64_t TextField::GetEndIndex() const {
    if (!GetEditorKit())
        return 0;
    return std::max(view_->GetSelectionStart(), view_->GetSelectionEnd());
}

// Returns -1 for a field that can have no caret, and 0 for one whose caret has not been placed
// yet.
int64_t TextField::GetCaretIndex() const {
    EditorKit* kit = GetEditorKit();
    if (!kit || (kit->IsReadOnly() && !kit->IsSelectable()))
        return -1;
    return kit->GetCursorPos() == EditorKit::kNoCaret ? 0 : int64_t(kit->GetCursorPos());
}

// ---- colours and extent

void TextField::SetBackground(bool on) {
    // Only the alpha byte changes, so the colour survives being switched off and on: 0xFFCC8800
    // becomes 0x00CC8800 and back.
    view_->SetBackgroundColor((view_->GetBackgroundColor() & 0x00FFFFFF) | (on ? 0xFF000000u : 0u));
    MarkTextChanged();
}

void TextField::SetBackgroundColor(uint32_t rgb) {
    // The reverse of SetBackground: the alpha byte is kept, so choosing a colour does not make a
    // hidden background appear.
    view_->SetBackgroundColor((view_->GetBackgroundColor() & 0xFF000000u) | (rgb & 0x00FFFFFF));
    MarkTextChanged();
}

void TextField::SetBorder(bool on) {
    view_->SetBorderColor((view_->GetBorderColor() & 0x00FFFFFF) | (on ? 0xFF000000u : 0u));
    MarkTextChanged();
}

void TextField::SetBorderColor(uint32_t rgb) {
    view_->SetBorderColor((view_->GetBorderColor() & 0xFF000000u) | (rgb & 0x00FFFFFF));
    MarkTextChanged();
}

// Changes the colour in two places: the existing text becomes opaque in the new colour, and the
// default format, which GetTextColor reads, takes the colour but keeps its own alpha.
void TextField::SetTextColor(uint32_t rgb) {
    TextFormat color;
    color.SetColor(rgb & 0x00FFFFFF);
    color.SetAlpha(0xFF);
    view_->SetTextFormat(color, 0, view_->GetDocument()->GetLength());
    StyledText* document = view_->GetDocument();
    // Works on a copy because the document hands out a const format; without a default, an empty
    // format is the starting point.
    TextFormat defaults =
        document->GetDefaultTextFormat() ? TextFormat(*document->GetDefaultTextFormat()) : TextFormat();
    const uint8_t alpha = uint8_t(defaults.color >> 24);
    defaults.SetColor(rgb & 0x00FFFFFF);
    defaults.SetAlpha(alpha);
    document->SetDefaultTextFormat(defaults);
    flags_ |= kTextChanged;
    MarkTextChanged();
}

uint32_t TextField::GetTextColor() const {
    const TextFormat* format = view_->GetDocument()->GetDefaultTextFormat();
    return format ? (format->color & 0x00FFFFFF) : 0;
}

double TextField::GetTextWidth() const {
    return double(view_->GetTextWidth()) / kTwipsPerPixel;
}

double TextField::GetTextHeight() const {
    return double(view_->GetTextHeight()) / kTwipsPerPixel;
}

// Moves the right edge and keeps the left: 120 pixels put x2 at x1 + 2400. NaN is ignored and
// infinity counts as 0. SetHeight does the same with the bottom edge.
void TextField::SetWidth(double pixels) {
    if (std::isnan(pixels))
        return;
    Render::RectF rect = view_->GetViewRect();
    rect.x2 = rect.x1 + float(std::isinf(pixels) ? 0.0 : pixels) * kTwipsPerPixel;
    view_->SetViewRect(rect);
    flags_ |= kGeometryChanged;
    MarkTextChanged();
}

void TextField::SetHeight(double pixels) {
    if (std::isnan(pixels))
        return;
    Render::RectF rect = view_->GetViewRect();
    rect.y2 = rect.y1 + float(std::isinf(pixels) ? 0.0 : pixels) * kTwipsPerPixel;
    view_->SetViewRect(rect);
    flags_ |= kGeometryChanged;
    MarkTextChanged();
}

namespace {

// Twips of a pixel value, rounded half away from zero and kept in range.
int32_t RoundedTwips(double pixels) {
    // 10.026 pixels are 200.52 twips and give 201; -0.125 gives -2.5 and so -3. The limits are
    // tested before the cast, since converting an out-of-range double is undefined. Callers must
    // filter out NaN first.
    double twips = std::round(pixels * 20.0);
    if (twips >= 2147483647.0)
        return 2147483647;
    if (twips <= -2147483648.0)
        return int32_t(-2147483647 - 1);
    return int32_t(twips);
}

} // namespace

void TextField::GetDisplayInfoPosition(bool hasX, double x, bool hasY, double y, double* originX,
                                       double* originY) const {
    // The rectangle's edges under the field's scale and rotation; an axis not given keeps the
    // current origin.
    const Render::Matrix2x4 m = GetMatrix();
    const Render::RectF& r = view_->GetViewRect();
    *originX = double(m.M[0][3]) / 20.0;
    *originY = double(m.M[1][3]) / 20.0;
    // Solves for the origin that puts the rectangle's left edge at x. With r.x1 at -40 twips,
    // scale 1 and x = 10, the origin is 10 + 2 = 12.
    if (hasX)
        *originX = (std::isinf(x) ? 0.0 : x) - double(m.M[0][0]) * double(r.x1) * 0.05;
    if (hasY)
        *originY = (std::isinf(y) ? 0.0 : y) - double(m.M[1][1]) * double(r.y1) * 0.05;
}

// Positions the visible left edge, not the origin, then remembers the request, so that GetX can
// return it without the rounding of the matrix.
void TextField::SetX(double pixels) {
    if (std::isnan(pixels))
        return;
    if (std::isinf(pixels))
        pixels = 0.0;
    double originX, originY;
    GetDisplayInfoPosition(true, pixels, false, 0.0, &originX, &originY);
    InteractiveObject::SetX(originX);
    const int32_t twips = RoundedTwips(pixels);
    if (RIr::GeomData* g = GetOrCreateGeomData())
        g->x = twips;
    // The pair holds the requested twips and the corner that came out of the matrix. The corner
    // must be read after the base class has moved the field, because PlacedPosition measures later
    // movement from it.
    placedX_[0] = double(twips);
    placedX_[1] = CornerX();
    xPlaced_ = true;
}

void TextField::SetY(double pixels) {
    if (std::isnan(pixels))
        return;
    if (std::isinf(pixels))
        pixels = 0.0;
    double originX, originY;
    GetDisplayInfoPosition(false, 0.0, true, pixels, &originX, &originY);
    InteractiveObject::SetY(originY);
    const int32_t twips = RoundedTwips(pixels);
    if (RIr::GeomData* g = GetOrCreateGeomData())
        g->y = twips;
    placedY_[0] = double(twips);
    placedY_[1] = CornerY();
    yPlaced_ = true;
}

// The left edge in twips, from the translation and the horizontal scale alone. CornerY does the
// same for the top edge.
double TextField::CornerX() const {
    const Render::Matrix2x4 m = GetMatrix();
    return double(m.M[0][3]) + double(m.M[0][0]) * double(view_->GetViewRect().x1);
}

double TextField::CornerY() const {
    const Render::Matrix2x4 m = GetMatrix();
    return double(m.M[1][3]) + double(m.M[1][1]) * double(view_->GetViewRect().y1);
}

double TextField::PlacedPosition(const double* placed, double corner) {
    // A set value keeps its rounding while the corner has not moved; a move since (auto-size from
    // the centre or the right, a new matrix) is added to it.
    if (placed)
        return corner == placed[1] ? placed[0] : std::trunc(placed[0] + (corner - placed[1]));
    // Without a set position the corner is cut toward zero, so -3.7 reads as -3.
    return std::trunc(corner);
}

// The corner of the rectangle under the field's matrix. Twips are divided by 20, not multiplied
// by 0.05: 3187 twips read 159.35, not 159.35000000000002.
double TextField::GetX() const {
    return PlacedPosition(xPlaced_ ? placedX_ : nullptr, CornerX()) / 20.0;
}

double TextField::GetY() const {
    return PlacedPosition(yPlaced_ ? placedY_ : nullptr, CornerY()) / 20.0;
}

void TextField::SetXScale(double percent) {
    flags_ |= kGeometryChanged;
    MarkTextChanged();
    InteractiveObject::SetXScale(percent);
}

void TextField::SetYScale(double percent) {
    flags_ |= kGeometryChanged;
    MarkTextChanged();
    InteractiveObject::SetYScale(percent);
}

void TextField::SetRotation(double degrees) {
    flags_ |= kGeometryChanged;
    MarkTextChanged();
    InteractiveObject::SetRotation(degrees);
}

// ---- render

Render::TreeNode* TextField::CreateRenderNode(Render::Context* context) {
    if (!context)
        return nullptr;
    Render::TreeText* node = Render::TreeText::Create(context);
    if (node) {
        // The node draws from the field's own view, so later edits need no copying, just a
        // notification that the layout changed.
        node->SetDocView(view_.Get());
        node->NotifyLayoutChanged();
    }
    return node;
}

// Only tells the render node; it does not set kTextChanged. Without a node nothing is lost, since
// CreateRenderNode sends the same notification for a new one.
void TextField::MarkTextChanged() {
    if (auto* node = static_cast<Render::TreeText*>(GetRenderNode()))
        node->NotifyLayoutChanged();
}

Render::RectF TextField::GetBounds(const Render::Matrix2x4& m) const {
    return m.EncloseTransform(view_->GetViewRect());
}

bool TextField::PointTestLocal(const Render::PointF& point, uint8_t flags) const {
    // With bit 2 in flags an invisible field is not hit; without that bit visibility is ignored.
    // Points on the edges of the rectangle count as inside.
    if (HasInteractiveFlag(kHitTestDisabled) || ((flags & 2) && !GetVisible()))
        return false;
    const Render::RectF& r = view_->GetViewRect();
    return point.x >= r.x1 && point.x <= r.x2 && point.y >= r.y1 && point.y <= r.y2;
}

int32_t TextField::GetTopMostMouseEntity(const Render::PointF& point, RIr::TopMostResult* result) {
    if (!result)
        return kTopMostNone;
    // Cleared first, so that no return path leaves an object from an earlier search in the result.
    result->object = nullptr;
    if ((def_ && def_->WasStatic()) || !GetVisible() || HasInteractiveFlag(kHitTestDisabled) ||
        result->skip == this)
        return kTopMostNone;
    Render::PointF local;
    if (!TransformPointToLocalWithScrollRect(&local, point, 1, nullptr))
        return kTopMostNone;
    result->localPoint = local;
    if (!PointTestLocal(local, 0))
        return kTopMostNoChild;
    // A link takes the mouse even in a field that cannot be selected.
    if (IsSelectable() || ((flags_ & kHtml) && (view_->GetDocument()->GetFlags() & StyledText::kHasLink) &&
                           view_->IsUrlAtPoint(local.x, local.y))) {
        result->object = this;
        return kTopMostFound;
    }
    // A field that does not take the mouse itself passes the hit to its nearest sprite ancestor
    // that accepts it, so clicks on a label reach the button or clip around it.
    for (DisplayObjectBase* o = GetParent(); o; o = o->GetParent()) {
        if (o->IsSprite() && o != result->skip) {
            auto* sprite = static_cast<InteractiveObject*>(o);
            if (!sprite->HasInteractiveFlag(kMouseDisabled)) {
                result->object = sprite;
                return kTopMostFound;
            }
        }
    }
    return kTopMostNoChild;
}

// ---- advance

bool TextField::OnEventLoad() {
    const char* initial = def_ ? def_->GetInitialText().ToCStr() : "";
    SetTextValue(initial, (flags_ & kHtml) != 0, false);
    // Lays the text out before the base class handles the load event, so sizes read from there on
    // belong to the initial text.
    view_->ReformatIfNeeded();
    return InteractiveObject::OnEventLoad();
}

bool TextField::OnEventUnload() {
    SetFlags(kFlagUnloaded);
    MarkTextChanged();
    return InteractiveObject::OnEventUnload();
}

void TextField::SetFontChangeFlags(uint32_t flags) {
    // Bit 0x10 makes the value nonzero even when flags is 0, so AdvanceFrame is sure to see a
    // pending change.
    pendingChanges_ = (flags & 0xF) | 0x10;
    // Set before the status update, because CheckAdvanceStatus reads it to keep the field in the
    // play list until the next AdvanceFrame.
    flags_ |= kKitNeedsAdvance;
    AddToPlayList();
    UpdateAdvanceStatus();
}

void TextField::UpdateAdvanceStatus() {
    UpdateOptimizedPlayList();
}

void TextField::AdvanceFrame(bool nextFrame, float framePosition) {
    (void)framePosition;
    if (pendingChanges_) {
        // The individual bits make no difference here: any pending change requests a full
        // reformat.
        view_->RequestReformat(DocView::kRequestAll);
        flags_ |= kTextChanged;
    }
    pendingChanges_ = 0;
    if (flags_ & kKitNeedsAdvance) {
        // Cleared before the status update; otherwise CheckAdvanceStatus would still see the flag
        // and keep the field in the list.
        flags_ &= ~kKitNeedsAdvance;
        UpdateAdvanceStatus();
    }
    flags_ = nextFrame ? (flags_ | kFrameRan) : (flags_ & ~kFrameRan);
    if (nextFrame) {
        // The kit's clock counts played frames, so blinking follows the movie, not the wall.
        RIr::MovieDefImpl* bindDef = GetResourceMovieDef();
        const float rate = bindDef ? bindDef->GetFrameRate() : 0.0f;
        // At 24 frames per second each played frame adds 1/24 second; without a usable rate 12 is
        // assumed.
        kitTime_ += rate > 0.0f ? 1.0 / double(rate) : 1.0 / 12.0;
    }
    if (EditorKit* kit = GetEditorKit()) {
        // Without focus or a drag the kit is not advanced, though its clock above goes on
        // counting.
        if (focusedController_ >= 0 || kit->IsDragging())
            kit->Advance(kitTime_);
    }
    if (flags_ & kTextChanged)
        MarkTextChanged();
}

// Returns 1 to join the play list, -1 to leave it and 0 for no change. A field needs frames while
// a flag asks for them, while it is visible, editable and focused, or during a drag.
int32_t TextField::CheckAdvanceStatus(bool inList) {
    bool needed = false;
    if (!(def_ && def_->WasStatic())) {
        EditorKit* kit = GetEditorKit();
        needed = (flags_ & (kKitNeedsAdvance | kPerFrameUpdate)) != 0 ||
                 (GetVisible() && kit && !kit->IsReadOnly() && focusedController_ >= 0) ||
                 (kit && kit->IsDragging());
    }
    if (needed && !inList)
        return 1;
    if (!needed && inList)
        return -1;
    return 0;
}

// ---- input method

void TextField::EndComposition() {
    // The string is emptied and taken from the kit before the field drops its reference, so the
    // kit is not left showing it.
    if (!composition_)
        return;
    composition_->Clear();
    if (EditorKit* kit = GetEditorKit())
        kit->SetCompositionString(nullptr);
    composition_ = nullptr;
    MarkTextChanged();
}

bool TextField::OnComposition(const char* utf8, int32_t caretOffset) {
    EditorKit* kit = GetEditorKit();
    // A composition needs an editable kit, the focus and an input method that is not disabled.
    // False tells the caller that the field did not take it.
    if (!kit || kit->IsReadOnly() || focusedController_ < 0 || (flags_ & kNoIme))
        return false;
    // An empty string is how a composition ends, and it counts as handled.
    if (!utf8 || !*utf8) {
        EndComposition();
        return true;
    }
    WideStringBuffer wide;
    if (!wide.SetUtf8(utf8, -1))
        return false;
    // Runs on the first update only; later ones replace the composed string and leave the document
    // alone.
    if (!composition_) {
        composition_ = AdoptRef(new CompositionString);
        // A selection is replaced by what the composition commits, so it goes now.
        uint64_t lo = uint64_t(GetBeginIndex());
        uint64_t hi = uint64_t(GetEndIndex());
        if (lo != hi) {
            DocView::EditArgs args;
            args.position = lo;
            args.end = hi;
            // This removal goes straight to the view, so the caret is moved to the gap and script
            // is told by the two calls that follow.
            view_->EditCommand(DocView::kEditRemoveRange, args);
            kit->SetCursorPos(lo, false);
            OnDocumentTextChanged();
        }
    }
    // Without a caret the composition is placed at the end of the text.
    const uint64_t caret =
        kit->GetCursorPos() == EditorKit::kNoCaret ? view_->GetDocument()->GetLength() : kit->GetCursorPos();
    composition_->Set(caret, wide.GetData(), wide.GetLength(), size_t(std::max(0, caretOffset)));
    kit->SetCompositionString(composition_.Get());
    kit->ShowCursor(true, true);
    // Comes after the string and cursor are set, since the input rectangle is taken from the kit's
    // caret box.
    PlaceTextInput();
    MarkTextChanged();
    return true;
}

// Carries the caret box from the field to the stage and then to the view, so the host knows where
// typing happens. If there is no caret box, the last rectangle stays in force.
void TextField::PlaceTextInput() {
    TextInputHost* host = TextInputHost::Get();
    EditorKit* kit = GetEditorKit();
    RIr::InteractiveObjectMovie* movie = GetInteractiveMovie();
    if (!host || !kit || !movie)
        return;
    Render::RectF box;
    if (!kit->GetCaretBox(&box))
        return;
    Render::Matrix2x4 world;
    GetWorldMatrix(&world);
    const Render::RectF stage = world.EncloseTransform(box);
    Render::PointF scale;
    Render::PointF offset;
    movie->GetViewTransform(&scale, &offset);
    // Twips become pixels before the view transform applies: 400 twips with scale 1.5 and offset
    // 10 give 20 * 1.5 + 10 = 40. The size below is kept to at least 1, since a thin caret can
    // round down to 0.
    const float x = stage.x1 / kTwipsPerPixel * scale.x + offset.x;
    const float y = stage.y1 / kTwipsPerPixel * scale.y + offset.y;
    host->SetTextInputRect(int32_t(x), int32_t(y),
                           std::max(1, int32_t(stage.Width() / kTwipsPerPixel * scale.x)),
                           std::max(1, int32_t(stage.Height() / kTwipsPerPixel * scale.y)));
}

// ---- focus and input

bool TextField::IsFocusAllowed(RIr::InteractiveObjectMovie* movie, uint32_t controller) {
    if (def_ && def_->WasStatic())
        return false;
    // One controller holds the focus at a time, with -1 for none. Another controller is refused
    // until the field loses it.
    if (focusedController_ >= 0 && uint32_t(focusedController_) != controller)
        return false;
    return InteractiveObject::IsFocusAllowed(movie, controller);
}

// The tests run from strongest to weakest: static text refuses, script's request wins, then
// visibility and read-only state decide. After that an explicit tab setting counts before the
// script part's default.
bool TextField::IsTabable(uint32_t how) const {
    if (def_ && def_->WasStatic())
        return false;
    // Script gives the focus to any field; the keyboard only to fields it could type into.
    if (how == kFocusByScriptMode)
        return true;
    if (!GetVisible())
        return false;
    // A click focuses a field that can at least be selected.
    if (IsReadOnly())
        return how == kFocusByMouseMode && IsSelectable();
    if (HasInteractiveFlag(kTabEnabledSet))
        return HasInteractiveFlag(kTabEnabledValue);
    return !scriptPart_ || scriptPart_->IsTabEnabled();
}

int32_t TextField::OnFocus(bool gained, RIr::InteractiveObject* other, uint32_t controller, uint32_t how) {
    EditorKit* kit = GetEditorKit();
    if (gained) {
        // Focus by keyboard selects the whole text; a click does not, so the caret can go where
        // the mouse was pressed.
        if (IsSelectable() && !(flags_ & kNoSelectAllOnFocus) && how == RIr::kFocusByKeyboard)
            SetSelection(0, int64_t(view_->GetDocument()->GetLength()));
        // Must be set before text input starts, because OnComposition refuses a field without a
        // focused controller.
        focusedController_ = int32_t(controller);
        if (kit)
            kit->OnSetFocus();
        if (IsEditable() && !(flags_ & kNoIme)) {
            if (TextInputHost* host = TextInputHost::Get())
                host->StartTextInput();
            PlaceTextInput();
        }
    } else {
        focusedController_ = -1;
        // The composition is dropped before the host stops text input, while the kit still has its
        // state.
        EndComposition();
        if (IsEditable()) {
            if (TextInputHost* host = TextInputHost::Get())
                host->StopTextInput();
        }
        if (IsSelectable() && !(flags_ & kAlwaysShowSelection) && kit) {
            const int64_t caret =
                int64_t(kit->GetCursorPos() == EditorKit::kNoCaret ? 0 : kit->GetCursorPos());
            // Collapses the selection to the caret, so an unfocused field shows none unless
            // kAlwaysShowSelection is set.
            view_->SetSelection(caret, caret, true);
        }
        if (kit)
            kit->OnKillFocus();
    }
    int32_t result = 0;
    // A field that can be neither edited nor selected has no caret to show. It passes just the
    // loss of focus to the base class and returns 0 for the gain.
    if (IsReadOnly() && !IsSelectable()) {
        if (!gained)
            result = InteractiveObject::OnFocus(gained, other, controller, how);
        MarkTextChanged();
        return result;
    }
    if (kit)
        kit->ShowCursor(gained, false);
    result = InteractiveObject::OnFocus(gained, other, controller, how);
    if (IsEditable()) {
        // Joins the play list so that the caret can blink. AdvanceFrame clears the flag and checks
        // again, which lets the field leave the list once the focus is gone.
        flags_ |= kKitNeedsAdvance;
        AddToPlayList();
        UpdateAdvanceStatus();
    }
    MarkTextChanged();
    return result;
}

bool TextField::OnKeyEvent(const RIr::DisplayEvent& event, uint8_t* handledFlags) {
    if (def_ && def_->WasStatic())
        return false;
    const uint32_t controller = event.controllerIndex;
    if (focusedController_ < 0 || uint32_t(focusedController_) != controller)
        return false;
    RIr::InteractiveObjectMovie* movie = GetInteractiveMovie();
    // One bit per focus group, so a key event passed to several objects is handled once for a
    // group: group 2 uses 0x04. The mask with 7 keeps the shift within the byte.
    const uint8_t bit =
        uint8_t(1u << ((movie && controller < kMaxMice ? movie->GetFocusGroupIndex(controller) : 0) & 7));
    if (handledFlags) {
        if (*handledFlags & bit)
            return false;
        *handledFlags = uint8_t(*handledFlags | bit);
    }
    InteractiveObject::OnKeyEvent(event, handledFlags);
    EditorKit* kit = GetEditorKit();
    if (!kit || (kit->IsReadOnly() && !kit->IsSelectable()))
        return true;
    const uint8_t modifiers = uint8_t(event.modifiers | 0x80);
    if (event.id == kKeyDownEvent) {
        // The kit handles the key before the overwrite toggle below, so Insert with Control or
        // Shift is left to it entirely.
        kit->OnKeyDown(int32_t(event.keyCode), modifiers);
        // Insert alone toggles overwrite: with Control it copies, with Shift it pastes.
        if (event.keyCode == uint32_t(kKeyInsert) && !(modifiers & (kModShift | kModControl)))
            kit->SetOverwriteMode(!kit->IsOverwriteMode());
    } else if (event.id == kKeyUpEvent) {
        kit->OnKeyUp(int32_t(event.keyCode), modifiers);
    }
    MarkTextChanged();
    return true;
}

bool TextField::OnCharEvent(uint32_t wideChar, uint32_t controller) {
    if (def_ && def_->WasStatic())
        return false;
    if (!GetInteractiveMovie())
        return true;
    EditorKit* kit = GetEditorKit();
    if (!kit || (kit->IsReadOnly() && !kit->IsSelectable()))
        return false;
    if (focusedController_ < 0 || uint32_t(focusedController_) != controller)
        return false;
    // Script sees the character before the kit does; if it refuses, the text stays as it is and
    // the event counts as not handled.
    if (scriptPart_) {
        const char16_t unit = char16_t(wideChar);
        if (!scriptPart_->OnTextInput(&unit, 1))
            return false;
    }
    kit->OnChar(char32_t(wideChar));
    MarkTextChanged();
    return true;
}

bool TextField::OnMouseWheel(int32_t delta) {
    if (!(flags_ & kMouseWheel))
        return false;
    const int64_t scroll = std::max<int64_t>(0, int64_t(view_->GetVScroll()) - delta);
    view_->SetVScroll(uint32_t(std::min<int64_t>(scroll, int64_t(view_->GetMaxVScroll()))));
    MarkTextChanged();
    return true;
}

Render::PointF TextField::LocalMouse(uint32_t mouse) const {
    RIr::InteractiveObjectMovie* movie = GetInteractiveMovie();
    if (!movie)
        return Render::PointF();
    Render::Matrix2x4 world;
    GetWorldMatrix(&world);
    // The mouse position is inverted through the world matrix, so the result can be compared
    // directly with the view rectangle, which is in the field's own space.
    return world.TransformByInverse(movie->GetMousePosition(mouse));
}

bool TextField::OnEvent(const RIr::DisplayEvent& event) {
    // The field's links and selection react first, so handlers run by the base class find them up
    // to date.
    OnFieldMouse(event);
    return InteractiveObject::OnEvent(event);
}

bool TextField::PropagateMouseEvent(const RIr::DisplayEvent& event) {
    // Every field hears the broadcast for its links and selection; a script-3 movie's listeners
    // hear the mouse only from the object under it (the movie root sends that one).
    const RIr::DisplayObjectMovie* movie = GetMovieImpl();
    if (movie && movie->GetAVMVersion() == 2) {
        // Link handling can run script that removes the field, and this reference keeps it alive
        // until the call returns.
        Ptr<TextField> keep(this);
        OnFieldMouse(event);
        return false;
    }
    return OnEvent(event);
}

// Links are handled first, for any event kind that OnLinkMouseEvent accepts. Then presses, moves
// and releases go to the kit, as long as the pointer is inside the field or a drag that began
// there is still running.
void TextField::OnFieldMouse(const RIr::DisplayEvent& event) {
    const uint32_t mouse = event.controllerIndex;
    EditorKit* kit = GetEditorKit();
    const bool mouseEvent =
        event.id == RIr::DisplayEvent::kMouseDown || event.id == RIr::DisplayEvent::kMouseUp ||
        event.id == RIr::DisplayEvent::kMouseMove || event.id == RIr::DisplayEvent::kReleaseOutside;
    if (mouse < kMaxMice && OnLinkMouseEvent(event, mouse)) {
        if (scriptPart_)
            scriptPart_->OnChanged();
        MarkTextChanged();
    }
    if (mouseEvent && kit && mouse < kMaxMice && GetVisible()) {
        const Render::PointF local = LocalMouse(mouse);
        uint32_t buttons = 0;
        uint32_t previous = 0;
        // A movie that is not a ButtonMovie leaves both button masks at 0.
        if (auto* buttonMovie = dynamic_cast<RIr::ButtonMovie*>(GetInteractiveMovie()))
            buttonMovie->GetMouseButtons(mouse, &buttons, &previous);
        // The field is under the mouse when the point is inside its rectangle.
        if (PointTestLocal(local, 2) || kit->IsDragging()) {
            if (event.id == RIr::DisplayEvent::kMouseDown) {
                // The left button is added because the press itself implies it, whatever the movie
                // reports. The time is the kit's clock in milliseconds, so 1.5 seconds are passed
                // as 1500.
                kit->OnMouseDown(local.x, local.y, buttons | EditorKit::kLeftButton,
                                 uint32_t(std::llround(kitTime_ * 1000.0)));
            } else if (event.id == RIr::DisplayEvent::kMouseMove) {
                kit->OnMouseMove(local.x, local.y);
            } else {
                // Handles a release inside and outside alike, with the left button taken out of
                // the mask in case the movie still reports it as down.
                kit->OnMouseUp(buttons & ~uint32_t(EditorKit::kLeftButton));
            }
            if (event.id != RIr::DisplayEvent::kMouseMove) {
                // A press or release can start or end a drag, and CheckAdvanceStatus counts a drag
                // as a reason to be in the play list.
                AddToPlayList();
                UpdateAdvanceStatus();
            }
            MarkTextChanged();
        }
    }
}

// Returns whether a link's state changed, which the caller uses to notify script and redraw. It
// tracks links only for HTML text that has links and a style sheet for them; otherwise it just
// maintains the hand cursor.
bool TextField::OnLinkMouseEvent(const RIr::DisplayEvent& event, uint32_t mouse) {
    const uint32_t id = event.id;
    const bool move = id == RIr::DisplayEvent::kMouseMove;
    const bool down = id == RIr::DisplayEvent::kMouseDown;
    const bool up = id == RIr::DisplayEvent::kMouseUp || id == RIr::DisplayEvent::kReleaseOutside;
    const bool rollOut = id == RIr::DisplayEvent::kRollOut;
    if (!move && !down && !up && !rollOut)
        return false;
    // The link states tell script, whose listeners may take the field off the display list.
    Ptr<TextField> keep(this);
    const Render::PointF local = LocalMouse(mouse);
    const bool inside = GetVisible() && PointTestLocal(local, 2);
    uint64_t start = 0, length = 0;
    // start and length are filled in only when the point is over a link, so they are used only
    // under onLink.
    const bool onLink = !rollOut && (flags_ & kHtml) && inside && view_->IsUrlAtPoint(local.x, local.y, &start, &length);
    const bool sheetLinks = styleSheetData_ && styleSheetData_->GetLinkCount() > 0 && GetLinkStyleSheet() &&
                            (flags_ & kHtml) && (view_->GetDocument()->GetFlags() & StyledText::kHasLink);
    if (!sheetLinks) {
        // Without a style sheet links only change the cursor: the hand while over one.
        if (move)
            flags_ = onLink ? (flags_ | kOverLink) : (flags_ & ~kOverLink);
        return false;
    }
    bool changed = false;
    // Ends a press first and then the hover. The |= form runs both calls even when the first
    // already reported a change, which || would not do.
    auto leave = [&]() {
        changed |= ChangeLinkState(kLinkRelease, mouse, 0, 0);
        changed |= ChangeLinkState(kLinkRollOut, mouse, 0, 0);
    };
    if (!inside || rollOut) {
        leave();
        flags_ &= ~kOverLink;
        return changed;
    }
    uint32_t buttons = 0, previous = 0;
    if (auto* buttonMovie = dynamic_cast<RIr::ButtonMovie*>(GetInteractiveMovie()))
        buttonMovie->GetMouseButtons(mouse, &buttons, &previous);
    const bool leftDown = (buttons & EditorKit::kLeftButton) != 0;
    if (move) {
        if (onLink) {
            const TextFieldMouseLinkState* m = styleSheetData_->GetMouse(mouse);
            // Moving straight from one link to its neighbour gives no move event between them, so
            // the old link is left here before the new one is entered.
            if (m && m->link && m->link != styleSheetData_->FindLink(start, length))
                leave();
            // Entering a link with the button held shows it pressed, otherwise merely rolled over.
            changed |= ChangeLinkState(leftDown ? kLinkPress : kLinkRollOver, mouse, start, length);
            flags_ |= kOverLink;
        } else {
            leave();
            flags_ &= ~kOverLink;
        }
    } else if (down && onLink) {
        changed |= ChangeLinkState(kLinkPress, mouse, start, length);
    } else if (up && onLink && !leftDown) {
        changed |= ChangeLinkState(kLinkRelease, mouse, start, length);
        // Ends a press left on another link.
        changed |= ChangeLinkState(kLinkRelease, mouse, 0, 0);
    }
    return changed;
}

int32_t TextField::GetCursorType() const {
    // The hand comes first, so a link shows it even in a selectable field, where the text cursor
    // would otherwise apply.
    if (flags_ & kOverLink)
        return kCursorHand;
    if (IsSelectable())
        return kCursorText;
    return scriptPart_ ? scriptPart_->GetCursorType() : kCursorArrow;
}

} // namespace Rediduduv
