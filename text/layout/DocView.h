// DocView: the formatted view of one styled-text document: it owns the document, formats it into
// the lines of a LineBuffer inside a view rectangle (reusing the lines of unchanged paragraphs),
// keeps the scroll positions, the selection, the highlighter, the image substitutions and the
// text filter, answers the hit tests and metric queries of text fields, and writes TextLayouts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "kernel/log/Stat.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "kernel/string/String.h"
#include "render/context/tree/TreeTextSource.h"
#include "render/glyph/TextLayout.h"
#include "render/math/Types2D.h"
#include "text/engine/StyledText.h"
#include "text/layout/DocumentListener.h"
#include "text/layout/EditorKitInterface.h"
#include "text/layout/Highlighter.h"
#include "text/layout/ImageSubstitutor.h"
#include "text/layout/LineBuffer.h"
#include "text/layout/TextFilter.h"

namespace Rediduduv {

class Log;
class StyleSheet;
class FontResolveCache;
namespace RIr {
class FontFinder;
class FontHandle;
} // namespace RIr

// The metrics of one line (GetLineMetrics).
struct LineMetrics {
    int32_t width;
    int32_t height; // height + leading
    int32_t ascent; // the baseline
    int32_t descent;
    int32_t x;
    int32_t leading;
};

// Game (advance) thread only; counted across threads because layouts and nodes hold it.
class DocView : public Render::TreeTextSource {
public:
    enum Options : uint8_t {
        kAutoSizeX = 0x01,
        kAutoSizeY = 0x02,
        kMultiline = 0x04,
        kWordWrap = 0x08,
        kPassword = 0x10,
        kDeviceFonts = 0x20,
        kAdvancedAntiAlias = 0x40,
        kGridFit = 0x80,
    };
    enum AlignOptions : uint8_t {
        kAnchorMask = 0x03,       // 0 left, 1 right, 2 centre
        kVAlignMask = 0x0C,       // 0 none, 1 top, 2 bottom, 3 centre
        kTextAutoSizeMask = 0x30, // 0 none, 1 shrink, 2 fit
    };
    enum VAlign : uint8_t { kVAlignNone = 0, kVAlignTop = 1, kVAlignBottom = 2, kVAlignCenter = 3 };
    enum TextAutoSize : uint8_t { kTextAutoSizeNone = 0, kTextAutoSizeShrink = 1, kTextAutoSizeFit = 2 };
    enum RenderOptions : uint8_t {
        kFauxBold = 0x01,
        kFauxItalic = 0x02,
        kBidirectional = 0x04,
        kForceVector = 0x08
    };
    enum StateFlags : uint8_t {
        kReformat = 0x01,
        kReformatAll = 0x02,
        kUseFontScale = 0x04,
        kMissingReported = 0x10,
        kSmallTextFont = 0x20,
        kReordered = 0x40,
    };
    enum ReformatRequest : uint32_t { kRequestAll = 0x100 };
    static constexpr uint32_t kGutter = 40;

    // The document the view makes for itself: its change hooks reach the view.
    class DocumentText : public StyledText {
    public:
        DocumentText(TextAllocator* allocator, DocView* view) : StyledText(allocator), view_(view) {}
        void Detach() { view_ = nullptr; }

    protected:
        void OnInsertingText(size_t position, size_t length, const char* utf8) override;
        void OnInsertingWideText(size_t position, size_t length, const char16_t* wide) override;
        void OnRemovingText(size_t position, size_t length) override;
        void OnRemovingParagraph(Paragraph* paragraph) override;

    private:
        DocView* view_;
    };

    // The allocator interns the document's formats; manager and log are counted (log may be null).
    DocView(TextAllocator* allocator, RIr::FontFinder* fontManager, Log* log);
    ~DocView() override;
    DocView(const DocView&) = delete;
    DocView& operator=(const DocView&) = delete;

    // Releases the document, listener and editor kit and removes every line.
    void Close();

    // ---- the view object
    DocumentText* GetDocument() const { return document_.Get(); }
    RIr::FontFinder* GetFontManager() const { return fontManager_.Get(); }
    void SetFontManager(RIr::FontFinder* manager);
    DocumentListener* GetListener() const { return listener_.Get(); }
    void SetListener(DocumentListener* listener) { listener_ = listener; }
    EditorKitInterface* GetEditorKit() const { return editorKit_.Get(); }
    void SetEditorKit(EditorKitInterface* kit) { editorKit_ = kit; }
    Log* GetLog() const { return log_.Get(); }
    LineBuffer& GetLineBuffer() { return lines_; }
    const LineBuffer& GetLineBuffer() const { return lines_; }
    TextFilter& GetTextFilter() { return filter_; }
    const TextFilter& GetTextFilter() const { return filter_; }

    uint8_t GetOptions() const { return options_; }
    uint8_t GetAlignOptions() const { return alignOptions_; }
    uint8_t GetRenderOptions() const { return renderOptions_; }
    uint8_t GetStateFlags() const { return state_; }
    bool IsMultiline() const { return (options_ & kMultiline) != 0; }
    bool IsWordWrap() const { return (options_ & kWordWrap) != 0; }
    bool IsPassword() const { return (options_ & kPassword) != 0; }
    bool IsAutoSizeX() const { return (options_ & kAutoSizeX) != 0; }
    bool IsAutoSizeY() const { return (options_ & kAutoSizeY) != 0; }
    uint8_t GetAutoSizeAnchor() const { return alignOptions_ & kAnchorMask; }
    uint8_t GetVAlign() const { return uint8_t((alignOptions_ & kVAlignMask) >> 2); }
    uint8_t GetTextAutoSize() const { return uint8_t((alignOptions_ & kTextAutoSizeMask) >> 4); }
    bool HasEditableKit() const;

    // Layout-affecting setters: they change their bit and request a full reformat.
    void SetAutoSizeX(bool on) { SetOptionBit(kAutoSizeX, on); }
    void SetAutoSizeY(bool on) { SetOptionBit(kAutoSizeY, on); }
    void SetWordWrap() { SetOptionBit(kWordWrap, true); }
    void ClearWordWrap() { SetOptionBit(kWordWrap, false); }
    void SetMultiline(bool on) { SetOptionBit(kMultiline, on); }
    void SetPassword(bool on) { SetOptionBit(kPassword, on); }
    void SetDeviceFonts(bool on) { SetOptionBit(kDeviceFonts, on); }
    void SetAdvancedAntiAlias(bool on) { SetOptionBit(kAdvancedAntiAlias, on); }
    void SetAutoSizeAnchor(uint8_t anchor) { SetAlignBits(kAnchorMask, anchor); }
    void SetVAlign(uint8_t v) { SetAlignBits(kVAlignMask, uint8_t(v << 2)); }
    void SetTextAutoSize(uint8_t mode) { SetAlignBits(kTextAutoSizeMask, uint8_t(mode << 4)); }
    void SetRenderOptions(uint8_t options);
    // Twentieths (20 = 1.0); applies while state flag kUseFontScale is set.
    void SetFontScaleFactor(uint16_t twentieths, bool use);
    uint16_t GetFontScaleFactor() const { return fontScale_; }
    void SetOutlineWidth(float w) { outlineWidth_ = w; }
    float GetOutlineWidth() const { return outlineWidth_; }
    void SetBorderColor(uint32_t c) { borderColor_ = c; }
    void SetBackgroundColor(uint32_t c) { backgroundColor_ = c; }
    uint32_t GetBorderColor() const { return borderColor_; }
    uint32_t GetBackgroundColor() const { return backgroundColor_; }
    void SetMaxLength(uint32_t n) { maxLength_ = n; }
    uint32_t GetMaxLength() const { return maxLength_; }
    uint16_t GetFormatCount() const { return formatCount_; }

    // ---- formatting
    // 0x100: reformat everything (state kReformatAll), else changed paragraphs (kReformat).
    virtual void RequestReformat(uint32_t flags);
    // Marks the lines of a paragraph being removed so the next format drops them.
    virtual void OnParagraphRemoving(const StyledText::Paragraph& paragraph);
    bool IsReformatPending() const { return (state_ & (kReformat | kReformatAll)) != 0; }
    void ReformatIfNeeded() {
        if (IsReformatPending())
            Format();
    }
    void Format();

    // A counted handle (the caller's reference) or null.
    RIr::FontHandle* ResolveFont(FontResolveCache& cache, const TextFormat* format, bool noReport);

    // ---- scrolling and metrics (they reformat first)
    uint32_t GetVScroll() {
        ReformatIfNeeded();
        return lines_.GetFirstVisibleLine();
    }
    bool SetVScroll(uint32_t line);
    bool SetBottomVScroll(uint32_t line);
    uint32_t GetBottomVScroll();
    uint32_t GetHScroll() {
        ReformatIfNeeded();
        return lines_.GetHScroll();
    }
    bool SetHScroll(uint32_t twips);
    uint32_t GetMaxHScroll();
    uint32_t GetMaxVScroll();
    uint32_t GetTextWidth();
    uint32_t GetTextHeight();
    const Render::RectF& GetViewRect();
    size_t GetLinesCount();

    // ---- hit tests and queries
    ptrdiff_t GetCharIndexAtPoint(float x, float y);
    ptrdiff_t GetNearestCharIndexAtPoint(float x, float y);
    ptrdiff_t GetCharIndexOnLine(size_t line, float x);
    ptrdiff_t GetLineIndexAtPoint(float y);
    // range (optional) receives the link's start and length.
    bool IsUrlAtPoint(float x, float y, uint64_t* rangeStart = nullptr, uint64_t* rangeLength = nullptr);
    ptrdiff_t GetLineOfPos(uint64_t position);
    // The line holding the character at index; -1 at or past the text's end (no character there).
    ptrdiff_t GetLineIndexOfChar(uint64_t index);
    ptrdiff_t GetLineOffset(size_t line);
    ptrdiff_t GetLineLength(size_t line, bool* endsWithNewline = nullptr);
    const char16_t* GetLineText(size_t line, size_t* length);
    bool GetLineMetrics(size_t line, LineMetrics* out);
    bool GetCharBoundaries(uint64_t position, Render::RectF* out);
    bool GetExactCharBoundaries(uint64_t position, Render::RectF* out);
    ptrdiff_t GetFirstCharInParagraph(uint64_t position);
    ptrdiff_t GetParagraphLength(uint64_t position);

    // ---- text
    String GetText() const;
    String GetHtml() const;
    void SetText(const char* utf8, ptrdiff_t length = -1);
    void SetText(const char16_t* wide, ptrdiff_t length = -1);
    bool ParseHtml(const char* utf8, ptrdiff_t length = -1, const StyleSheet* styleSheet = nullptr,
                   bool condenseWhite = false, HtmlImageTagList* images = nullptr);
    bool ParseHtml(const char16_t* wide, ptrdiff_t length = -1, const StyleSheet* styleSheet = nullptr,
                   bool condenseWhite = false, HtmlImageTagList* images = nullptr);
    size_t AppendText(const char16_t* wide, ptrdiff_t length = -1);
    bool AppendHtml(const char16_t* wide, ptrdiff_t length = -1, const StyleSheet* styleSheet = nullptr,
                    bool condenseWhite = false, HtmlImageTagList* images = nullptr);
    // Removes [start, end) (nothing when end < start) and inserts length units of text at start.
    void ReplaceText(const char16_t* text, size_t start, size_t end, ptrdiff_t length = -1);
    void SetDefaultFormatsFromPos(uint64_t position);

    // ---- formats
    void SetTextFormat(const TextFormat& format, size_t start, size_t end);
    void SetParagraphFormat(const ParagraphFormat& format, size_t start, size_t end);

    // ---- edit commands; each returns the characters inserted or removed as listed
    enum EditKind : uint32_t {
        kEditInsertChar = 0,
        kEditInsertText = 1,
        kEditInsertStyled = 2,
        kEditRemoveChar = 3,
        kEditRemoveRange = 4,
        kEditReplaceWithChar = 5,
        kEditReplaceWithText = 6,
        kEditReplaceWithStyled = 7,
        kEditBackspace = 8,
    };
    struct EditArgs {
        uint64_t position = 0; // the position, or the first end of a range
        uint64_t end = 0;      // the second end of a range
        char16_t character = 0;
        const char16_t* text = nullptr;
        size_t count = 0;
        const StyledText* styled = nullptr;
    };
    size_t EditCommand(EditKind kind, const EditArgs& args);

    // ---- selection and highlight
    void SetSelection(int64_t start, int64_t end, bool highlight = true);
    int64_t GetSelectionStart() const { return selectionStart_; }
    int64_t GetSelectionEnd() const { return selectionEnd_; }
    void SetSelectionBackgroundColor(uint32_t color);
    void SetSelectionTextColor(uint32_t color);
    Highlighter* GetHighlighter();
    Highlighter* GetExistingHighlighter() const { return highlighter_.get(); }
    HighlightDesc* GetSelectionHighlight();
    void UpdateHighlight();

    // ---- image substitutions
    ImageSubstitutor* GetImageSubstitutor();
    ImageSubstitutor* GetExistingImageSubstitutor() const { return substitutor_.get(); }
    void ChangedImageSubstitutions() { RequestReformat(kRequestAll); }

    // ---- view rectangle
    enum ViewRectMode : uint32_t { kViewRectStore = 0, kViewRectUpdate = 1 };
    void SetViewRect(const Render::RectF& rect, uint32_t mode = kViewRectUpdate);

    // ---- layout
    // Writes what the view shows into builder (bounds: the view rectangle).
    void CreateLayout(TextLayout::Builder& builder);
    // The text node's side: the same format and layout, and the filter's descriptions.
    void FormatForNode() override { ReformatIfNeeded(); }
    void WriteNodeLayout(TextLayout::Builder& builder) override { CreateLayout(builder); }
    size_t GetNodeFilters(TextRenderFilterDesc* out, size_t capacity) const override {
        return filter_.GetRenderFilters(out, capacity);
    }
    // The line-buffer walk shared with static text.
    static void WriteLines(const LineBuffer& lines, TextLayout::Builder& builder,
                           const Highlighter* highlighter, Highlighter* refreshHighlighter = nullptr);
    // The text parameter block of this view's options and filter.
    void MakeTextParams(TextParams& params) const;

private:
    friend class ParagraphFormatter;
    // Steps 3 to 9 of Format: the lines, auto-size, text auto-size, the vertical limit and alignment.
    void FormatLines();
    uint32_t GetBottomVScrollNoFormat() const;
    void SetOptionBit(uint8_t bit, bool on);
    // The selection's background or text colour, with the flag that turns it on.
    void SetSelectionColor(uint32_t HighlightDesc::*field, uint8_t flag, uint32_t color);
    void SetAlignBits(uint8_t mask, uint8_t value);
    void UpdateVisibleRect();
    uint64_t CompositionShift(uint64_t position) const;
    const TextComposition* GetActiveComposition() const;
    void PlaceAligned(LineBuffer::Line* line, bool* changed) const;
    ptrdiff_t GlyphWalkCount(const LineBuffer::Line* line, float p, bool nearest) const;
    bool FindGlyphAt(uint64_t position, size_t* lineIndex, int32_t* glyphX,
                     const LineBuffer::GlyphEntry** entry, Ptr<RIr::FontHandle>* handle,
                     Ptr<ImageDesc>* image);
    size_t InsertForEdit(uint64_t position, const char16_t* text, size_t count, NewlineMode mode);
    void ReportMissingFont(const TextFormat* format);

    Ptr<DocumentText> document_;
    Ptr<RIr::FontFinder> fontManager_;
    Ptr<DocumentListener> listener_;
    std::unique_ptr<Highlighter> highlighter_;
    std::unique_ptr<ImageSubstitutor> substitutor_;
    int64_t selectionStart_ = -1;
    int64_t selectionEnd_ = -1;
    LineBuffer lines_;
    Render::RectF viewRect_;
    uint32_t textWidth_ = 0;
    uint32_t textHeight_ = 0;
    uint32_t maxLength_ = 0;
    uint32_t cachedMaxVScroll_ = 0;
    uint16_t maxVScrollFormatCount_ = 0;
    Ptr<EditorKitInterface> editorKit_;
    TextFilter filter_;
    Ptr<Log> log_;
    uint32_t borderColor_ = 0;
    uint32_t backgroundColor_ = 0;
    uint16_t formatCount_ = 1;
    uint16_t fontScale_ = 20;
    float outlineWidth_ = 0.0f;
    uint8_t options_ = kGridFit;
    uint8_t alignOptions_ = 0;
    uint8_t renderOptions_ = 0;
    uint8_t state_ = 0;
    // Set by the paragraph formatter: right or centred lines to place again after auto-size.
    bool realignAfterAutoSize_ = false;
    bool maxVScrollValid_ = false;
    // The first visible line was moved to the new maximum during this format.
    bool maxVMoved_ = false;
};

} // namespace Rediduduv
