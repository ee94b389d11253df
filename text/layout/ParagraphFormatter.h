// ParagraphFormatter: turns one paragraph of a document view's text into line records: glyphs
// and advances with kerning and letter spacing, tabs, bullets, inline and substituted images,
// word wrap at break opportunities, line metrics, alignment and justification, and the
// listener's custom line breaking and paragraph reordering. Lives for one DocView::Format run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/container/HashTable.h"
#include "kernel/ref/Ptr.h"
#include "render/font/FontHandle.h"
#include "text/engine/StyledText.h"
#include "text/layout/LineBuffer.h"

namespace Rediduduv {

class DocView;
class ImageDesc;
class TextFormat;

// The font handles one format run resolved to, by format identity, and the last resolution.
class FontResolveCache {
public:
    HashTable<const TextFormat*, Ptr<RIr::FontHandle>> table;
    const TextFormat* lastFormat = nullptr;
    Ptr<RIr::FontHandle> held;
};

// Game thread, inside DocView::Format.
class ParagraphFormatter {
public:
    // Lines beyond this many glyphs are cut: the line record's size field has 27 bits.
    static constexpr uint32_t kMaxLineGlyphs = (LineBuffer::Line::kMaxBlockSize - 48) / 16;

    explicit ParagraphFormatter(DocView* view);
    ~ParagraphFormatter();
    ParagraphFormatter(const ParagraphFormatter&) = delete;
    ParagraphFormatter& operator=(const ParagraphFormatter&) = delete;

    // Inserts the paragraph's lines at *lineIndex (moved past them), starting at runningY.
    void FormatParagraph(const StyledText::Paragraph& paragraph, int32_t runningY, size_t* lineIndex);

    FontResolveCache& GetFontCache() { return fontCache_; }
    int32_t GetRunningY() const { return runningY_; }
    int32_t GetWidestLine() const { return widest_; }
    int32_t GetLastBottom() const { return lastBottom_; }
    // Test hook: a smaller glyph limit per line (0 restores kMaxLineGlyphs).
    void SetMaxLineGlyphs(uint32_t n) { maxLineGlyphs_ = n ? n : kMaxLineGlyphs; }

private:
    struct State {
        size_t iter = 0; // index in the paragraph with the composition spliced in
        size_t glyphCount = 0;
        size_t slotCount = 0;
        int32_t penX = 0;
        int32_t visibleWidth = 0;
        uint32_t charsInLine = 0;
        float maxAscent = 0.0f;
        float maxDescent = 0.0f;
        float maxLeading = 0.0f;
        uint32_t spaces = 0;
        uint32_t trailingSpaces = 0;
        char16_t prevChar = 0;
        bool hasPrevGlyph = false;
        bool prevKerning = false;
        bool prevWasImage = false;
        float prevAdvance = 0.0f;    // with letter spacing
        float prevAdvanceRaw = 0.0f; // without
        RIr::FontHandle* lineFont = nullptr;
        uint32_t lineColor = 0;
        bool lineColorSet = false;
        uint32_t tabIndex = 0;
        int32_t firstLineIndent = 0;
        uint64_t lineTextPos = 0;
        bool valid = false;
    };

    // One step of the character iterator.
    char16_t CharAt(size_t i, const TextFormat** format, bool* composition) const;
    size_t TextLength() const { return length_; }
    uint64_t PositionOf(size_t i) const { return paragraphStart_ + i; }
    bool AddGlyph(const LineBuffer::GlyphEntry& entry);
    bool AddSlot(uint64_t value);
    void StartLine(uint64_t textPos);
    void FinishLine();
    void ReportMissingGlyph(const TextFormat* format, RIr::Font* font, char16_t c);
    bool AskCustomLineBreak(State* restart);
    void ReorderParagraph(const StyledText::Paragraph& paragraph);
    void ReverseLine();

    DocView* view_;
    const StyledText::Paragraph* paragraph_ = nullptr;
    const ParagraphFormat* paragraphFormat_ = nullptr;
    FontResolveCache fontCache_;
    Array<LineBuffer::GlyphEntry> glyphs_;
    Array<uint64_t> slots_;
    Array<Ptr<TextFormat>> compositionFormats_;
    State state_;
    State lastBreak_;
    State lineStartState_;
    State halfWidthState_;
    // Composition splice for the paragraph being formatted.
    size_t compositionOffset_ = 0;
    size_t compositionLength_ = 0;
    const char16_t* compositionText_ = nullptr;
    const TextFormat* compositionFormat_ = nullptr;
    size_t length_ = 0;
    uint64_t paragraphStart_ = 0;
    size_t* lineIndex_ = nullptr;
    int32_t runningY_ = 0;
    int32_t widest_ = 0;
    int32_t lastBottom_ = 0;
    int32_t leftIndent_ = 0;
    int32_t rightMargin_ = 0;
    float viewWidth_ = 0.0f;
    float fontScale_ = 1.0f;
    uint32_t mode_ = 1;
    size_t forcedCount_ = 0;
    bool forcedHyphen_ = false;
    bool endedByNewline_ = false;
    bool reordered_ = false;
    bool allocationFailed_ = false;
    uint32_t maxLineGlyphs_ = kMaxLineGlyphs;
    // Reordered paragraphs: the listener's order.
    Array<char16_t> reorderChars_;
    Array<uint32_t> reorderPositions_;
    Array<uint8_t> reorderBytes_;
    // Custom line break: the paragraph text (composition spliced in) and the x array.
    Array<char16_t> textBuffer_;
    Array<float> charX_;
};

} // namespace Rediduduv
