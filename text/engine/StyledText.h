// The styled-text document of text fields and the clipboard: paragraphs of UTF-16 text, each
// with an interned paragraph format and format runs. Views derive from it and hear of every
// change through the hooks, which are called before the change.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "kernel/log/Stat.h"
#include "kernel/string/String.h"
#include "text/engine/FormatRunArray.h"
#include "text/engine/HtmlImageTagInfo.h"
#include "text/engine/ParagraphFormat.h"
#include "text/engine/TextAllocator.h"
#include "text/engine/TextConvert.h"
#include "text/engine/TextFormat.h"

namespace Rediduduv {

class StyleSheet;

enum class NewlineMode : uint8_t {
    CollapseCrLf = 0, // CR LF is one break
    EachBreak = 1,    // every CR and every LF is a break
    StripBreaks = 2,  // InsertString only: breaks are dropped
};

class StyledText : public RefCountBaseNTS<StyledText, kStatMemoryGeneral> {
public:
    enum Flags : uint8_t { kHasLink = 0x01, kNewlineIsCr = 0x02 };

    class Paragraph {
    public:
        Paragraph() = default;
        ~Paragraph();
        Paragraph(const Paragraph&) = delete;
        Paragraph& operator=(const Paragraph&) = delete;

        // Units without the NUL terminator.
        size_t GetLength() const { return size > 0 && text[size - 1] == 0 ? size - 1 : size; }
        bool HasTerminator() const { return size > 0 && text[size - 1] == 0; }
        // Inserts count units at offset; format (interned) covers them when given.
        void InsertString(TextAllocator* allocator, const char16_t* units, size_t offset, size_t count,
                          TextFormat* format = nullptr);
        // Removes [offset, end), end -1 meaning the end.
        void Remove(size_t offset, ptrdiff_t end);
        // Copies count units of source from sourceOffset to offset, with their formats.
        void CopyFrom(TextAllocator* allocator, const Paragraph& source, size_t sourceOffset, size_t offset,
                      size_t count);
        // Merges format into the paragraph's own (or takes it) and interns the result.
        void SetFormat(TextAllocator* allocator, const ParagraphFormat& format);
        // Merges format into every character of [start, end), end -1 meaning the end.
        void SetTextFormat(TextAllocator* allocator, const TextFormat& format, size_t start, ptrdiff_t end);
        // The intersection of the formats over [start, end): a new free-standing format.
        TextFormat* GetTextFormat(size_t start, ptrdiff_t end) const;
        TextFormat* GetTextFormatAt(size_t offset) const;
        void EnsureTerminator(TextAllocator* allocator, const TextFormat* format);

        // Segments covering the paragraph in order: a run, a gap up to the next run (no format),
        // or the rest of the paragraph when no run remains.
        class RunCursor {
        public:
            RunCursor(const Paragraph& paragraph, size_t offset);
            bool IsFinished() const { return start_ >= paragraph_.size; }
            const char16_t* GetText() const { return paragraph_.text + start_; }
            size_t GetStart() const { return start_; }
            size_t GetLength() const { return end_ - start_; }
            const TextFormat* GetFormat() const { return format_; }
            void Next();

        private:
            void Locate();
            const Paragraph& paragraph_;
            size_t start_;
            size_t end_ = 0;
            const TextFormat* format_ = nullptr;
        };

        // One character at a time with its run's format (null in a gap); 0 past the end.
        class CharCursor {
        public:
            CharCursor(const Paragraph& paragraph, size_t offset) : paragraph_(paragraph), offset_(offset) {}
            char16_t GetChar() const { return offset_ < paragraph_.size ? paragraph_.text[offset_] : 0; }
            const TextFormat* GetFormat() const { return paragraph_.GetTextFormatAt(offset_); }
            const char16_t* GetRest() const { return paragraph_.text + (offset_ < paragraph_.size ? offset_ : paragraph_.size); }
            size_t GetOffset() const { return offset_; }
            void Next() { ++offset_; }

        private:
            const Paragraph& paragraph_;
            size_t offset_;
        };

        char16_t* text = nullptr;
        size_t size = 0;
        size_t capacity = 0;
        ParagraphFormat* format = nullptr; // one reference
        FormatRunArray runs;
        int64_t start = 0;
        uint32_t id = 0;
        uint16_t modCount = 0;

    private:
        bool Resize(size_t newSize);
        void ExtendRunOverTerminator();
    };

    explicit StyledText(TextAllocator* allocator);
    ~StyledText() override;

    TextAllocator* GetAllocator();
    void SetDefaultTextFormat(const TextFormat& format);
    void SetDefaultParagraphFormat(const ParagraphFormat& format);
    const TextFormat* GetDefaultTextFormat() const { return defaultTextFormat_; }
    const ParagraphFormat* GetDefaultParagraphFormat() const { return defaultParagraphFormat_; }
    uint8_t GetFlags() const { return flags_; }
    void SetNewlineIsCr(bool cr) { flags_ = cr ? uint8_t(flags_ | kNewlineIsCr) : uint8_t(flags_ & ~kNewlineIsCr); }
    char16_t GetNewlineChar() const { return (flags_ & kNewlineIsCr) ? u'\r' : u'\n'; }

    void SetText(const char* utf8, ptrdiff_t length);
    void SetText(const char16_t* wide, ptrdiff_t length);
    // The number of characters appended, breaks included. Null formats: the defaults.
    size_t AppendString(const char* utf8, ptrdiff_t length, NewlineMode mode, const TextFormat* textFormat = nullptr,
                        const ParagraphFormat* paragraphFormat = nullptr);
    size_t AppendString(const char16_t* wide, ptrdiff_t length, NewlineMode mode,
                        const TextFormat* textFormat = nullptr, const ParagraphFormat* paragraphFormat = nullptr);
    size_t InsertString(const char16_t* wide, size_t position, ptrdiff_t length, NewlineMode mode);
    // Inserts the first length characters of other (-1: all) with their formats; returns the count.
    size_t InsertStyledText(const StyledText& other, size_t position, ptrdiff_t length);
    void Remove(size_t position, ptrdiff_t length);
    void Clear();

    void SetTextFormat(const TextFormat& format, size_t start, size_t end);
    void SetParagraphFormat(const ParagraphFormat& format, size_t start, size_t end);
    // Borrowed formats at position, the defaults where none; false when no paragraph holds it.
    bool GetTextAndParagraphFormat(size_t position, const TextFormat** textFormat,
                                   const ParagraphFormat** paragraphFormat) const;

    // Copies into the outputs the intersection of the character formats of [start, end) and of
    // the formats of the paragraphs that begin inside it (the first only from its first character).
    void GetRangeTextAndParagraphFormat(TextFormat* textFormat, ParagraphFormat* paragraphFormat, size_t start,
                                        size_t end) const;
    // Replaces destination's content by a copy of [start, end) (end -1: the end), formats re-interned
    // through destination's allocator.
    void CopyStyledText(StyledText& destination, size_t start, ptrdiff_t end) const;

    size_t GetLength() const;
    // The length while text is only appended (the paragraphs' starts are then current), in
    // constant time: a parser that asks at every tag stays linear in the document.
    size_t GetAppendedLength() const {
        return count_ ? size_t(paragraphs_[count_ - 1]->start) + paragraphs_[count_ - 1]->GetLength() : 0;
    }
    String GetText() const;
    // [start, end) as UTF-16 into any buffer with resize(n) and data(); end -1: the end.
    template <class Buffer> void GetText(Buffer& out, size_t start = 0, ptrdiff_t end = -1) const {
        size_t length = GetLength();
        size_t stop = end < 0 || size_t(end) > length ? length : size_t(end);
        if (start > stop)
            start = stop;
        out.resize(stop - start);
        CopyUnits(out.data(), start, stop);
    }

    // The document as the HTML subset of text fields (HtmlWriter).
    String GetHtml() const;
    // Appends the HTML subset (see HtmlParser.cpp) to the document; IMG elements are recorded in
    // images when given. False only for empty input.
    bool ParseHtml(const char16_t* html, ptrdiff_t length, HtmlImageTagList* images, bool multiline,
                   bool condenseWhite, const StyleSheet* styleSheet = nullptr, const TextFormat* textFormat = nullptr,
                   const ParagraphFormat* paragraphFormat = nullptr);
    bool ParseHtml(const char* utf8, ptrdiff_t length, HtmlImageTagList* images, bool multiline, bool condenseWhite,
                   const StyleSheet* styleSheet = nullptr, const TextFormat* textFormat = nullptr,
                   const ParagraphFormat* paragraphFormat = nullptr);

    // Index of the paragraph holding position (-1 when none) and the offset in it.
    ptrdiff_t GetParagraphAt(size_t position, size_t* offset) const;
    size_t GetParagraphCount() const { return count_; }
    Paragraph* GetParagraph(size_t index) const { return paragraphs_[index]; }
    Paragraph* GetLastParagraph() const { return count_ ? paragraphs_[count_ - 1] : nullptr; }

protected:
    virtual void OnInsertingText(size_t position, size_t length, const char* utf8);
    virtual void OnInsertingWideText(size_t position, size_t length, const char16_t* wide);
    virtual void OnRemovingText(size_t position, size_t length);
    virtual void OnReserved1();
    virtual void OnRemovingParagraph(Paragraph* paragraph);
    virtual void OnReserved2();

private:
    friend class HtmlParser;
    size_t AppendWide(const char16_t* wide, size_t length, NewlineMode mode, const TextFormat* textFormat,
                      const ParagraphFormat* paragraphFormat);
    Paragraph* NewParagraph(const ParagraphFormat* format);
    Paragraph* AppendNewParagraph(const ParagraphFormat* format);
    Paragraph* InsertNewParagraph(size_t index, const ParagraphFormat* format);
    void DeleteParagraph(size_t index);
    void RecomputeStarts(size_t from);
    void EnsureLastTerminator();
    void CopyUnits(char16_t* out, size_t start, size_t stop) const;
    bool ReserveParagraphs(size_t n);

    Ptr<TextAllocator> allocator_;
    Paragraph** paragraphs_ = nullptr;
    size_t count_ = 0;
    size_t capacity_ = 0;
    ParagraphFormat* defaultParagraphFormat_ = nullptr;
    TextFormat* defaultTextFormat_ = nullptr;
    uint8_t flags_ = 0;
};

} // namespace Rediduduv
