// The styled-text document: plain-text input with its newline modes, removal across
// paragraphs, format changes over ranges and text output.
#include "text/engine/StyledText.h"

#include <cstring>

#include "kernel/log/Log.h"
#include "kernel/heap/Memory.h"

namespace Rediduduv {

namespace {

// Stores a document as an array of separately allocated paragraphs, each with UTF-16 units, format
// runs that may leave gaps, and a paragraph format. A finished edit leaves a newline character at
// the end of each paragraph but the last, which ends in a NUL that carries formatting but is not
// counted as text. Edits find their place through the paragraphs' start offsets, change
// paragraphs, then restore starts and terminator. Formats are shared through the allocator and
// counted by reference, so code that obtains one must release it.
bool IsParagraphBreak(char16_t c) {
    return c == u'\r' || c == u'\n';
}

size_t ParagraphCapacityRound(size_t n) {
    // Rounds up to a multiple of four: 5 becomes 8, and 8 stays 8.
    return (n + 3) & ~size_t(3);
}

size_t StyledWideLength(const char16_t* wide, ptrdiff_t length) {
    if (length >= 0)
        return size_t(length);
    size_t n = 0;
    while (wide[n])
        ++n;
    return n;
}

// Interned through allocator: the same object when it is already one of the allocator's.
TextFormat* InternText(TextAllocator* allocator, const TextFormat& format) {
    // A format that already belongs to this allocator only gains a reference; one with an image
    // goes through the allocator each time. Either way the caller must release the result.
    if (format.allocator == allocator && !(format.presence & TextFormat::kImage)) {
        const_cast<TextFormat&>(format).AddRef();
        return const_cast<TextFormat*>(&format);
    }
    return allocator->AllocateTextFormat(format);
}

ParagraphFormat* InternParagraph(TextAllocator* allocator, const ParagraphFormat& format) {
    if (format.allocator == allocator) {
        const_cast<ParagraphFormat&>(format).AddRef();
        return const_cast<ParagraphFormat*>(&format);
    }
    return allocator->AllocateParagraphFormat(format);
}

} // namespace

// ---- Paragraph

StyledText::Paragraph::~Paragraph() {
    Memory::Free(text);
    if (format)
        format->Release();
}

// Grows to exactly newSize and never shrinks the buffer. On failure text and size are unchanged.
// Added units are not initialized and the runs are not adjusted; both are left to the caller.
bool StyledText::Paragraph::Resize(size_t newSize) {
    if (newSize > capacity) {
        auto* fresh = static_cast<char16_t*>(Memory::Realloc(text, newSize * sizeof(char16_t)));
        if (!fresh) {
            LogKernelError("text: no memory for a paragraph of %zu units", newSize);
            return false;
        }
        text = fresh;
        capacity = newSize;
    }
    size = newSize;
    return true;
}

void StyledText::Paragraph::ExtendRunOverTerminator() {
    if (!HasTerminator() || runs.IsEmpty())
        return;
    int64_t nul = int64_t(size - 1);
    if (runs.FindRunAt(nul))
        return;
    FormatRun& last = runs[runs.GetCount() - 1];
    // Lets the last run cover the NUL when it ends right before it. For "abc" plus NUL, a run over
    // 0 to 3 grows to 0 to 4; a run that ends earlier is left alone.
    if (last.End() == nul)
        ++last.length;
}

// units must not point into this paragraph's own text, because Resize may move the buffer before
// the units are copied. CopyFrom makes its own copy for that reason.
void StyledText::Paragraph::InsertString(TextAllocator* allocator, const char16_t* units, size_t offset, size_t count,
                                         TextFormat* runFormat) {
    if (count == 0)
        return;
    // An offset equal to size lies behind the NUL if there is one, so AppendWide takes the
    // terminator off before it appends.
    if (offset > size)
        offset = size;
    size_t oldSize = size;
    if (!Resize(size + count))
        return;
    std::memmove(text + offset + count, text + offset, (oldSize - offset) * sizeof(char16_t));
    std::memcpy(text + offset, units, count * sizeof(char16_t));
    // Room is made in the runs first, so that SetRun then addresses the new units at their final
    // positions.
    runs.ExpandRun(int64_t(offset), int64_t(count));
    if (runFormat)
        runs.SetRun(int64_t(offset), int64_t(count), runFormat);
    (void)allocator;
    ExtendRunOverTerminator();
    ++modCount;
}

void StyledText::Paragraph::Remove(size_t offset, ptrdiff_t end) {
    // A negative end means up to the end of the paragraph, NUL or break included. Callers use this
    // to cut off a tail or just the terminator.
    size_t stop = end < 0 || size_t(end) > size ? size : size_t(end);
    if (offset >= stop)
        return;
    std::memmove(text + offset, text + stop, (size - stop) * sizeof(char16_t));
    size -= stop - offset;
    runs.RemoveRange(int64_t(offset), int64_t(stop - offset));
    ExtendRunOverTerminator();
    ++modCount;
}

void StyledText::Paragraph::CopyFrom(TextAllocator* allocator, const Paragraph& source, size_t sourceOffset,
                                     size_t offset, size_t count) {
    if (sourceOffset >= source.size || count == 0)
        return;
    if (count > source.size - sourceOffset)
        count = source.size - sourceOffset;
    if (offset > size)
        offset = size;
    // The source may be this paragraph: copy the units first.
    char16_t small[64];
    char16_t* units = count <= 64 ? small : static_cast<char16_t*>(Memory::Alloc(count * sizeof(char16_t)));
    // Without memory for the units nothing changes. If the run list further down cannot be
    // allocated, the text is still inserted but the source's formats are not applied.
    if (!units)
        return;
    std::memcpy(units, source.text + sourceOffset, count * sizeof(char16_t));
    size_t oldSize = size;
    if (!Resize(size + count)) {
        if (units != small)
            Memory::Free(units);
        return;
    }
    std::memmove(text + offset + count, text + offset, (oldSize - offset) * sizeof(char16_t));
    std::memcpy(text + offset, units, count * sizeof(char16_t));
    if (units != small)
        Memory::Free(units);
    runs.ExpandRun(int64_t(offset), int64_t(count));
    int64_t from = int64_t(sourceOffset), to = int64_t(sourceOffset + count);
    // Collect first: the source's runs may be ours.
    struct Piece {
        int64_t start, length;
        TextFormat* format;
    };
    size_t n = source.runs.GetCount();
    Piece stack[16];
    Piece* pieces = n <= 16 ? stack : static_cast<Piece*>(Memory::Alloc(n * sizeof(Piece)));
    size_t used = 0;
    if (pieces) {
        for (size_t i = 0; i < n; ++i) {
            const FormatRun& run = source.runs[i];
            // Clips the run to the copied part and moves it to the target. Copying 6 units from
            // offset 4 to offset 10, a source run over 2 to 7 is cut to 4 to 7 and becomes a piece
            // at 10 of length 3.
            int64_t s = run.start > from ? run.start : from;
            int64_t e = run.End() < to ? run.End() : to;
            // Formats are taken from this paragraph's allocator, since the source may belong to
            // another document. The reference gained here is released after SetRun.
            if (s < e)
                pieces[used++] = Piece{s - from + int64_t(offset), e - s, InternText(allocator, *run.format)};
        }
        for (size_t i = 0; i < used; ++i) {
            if (pieces[i].format) {
                runs.SetRun(pieces[i].start, pieces[i].length, pieces[i].format);
                pieces[i].format->Release();
            }
        }
        if (pieces != stack)
            Memory::Free(pieces);
    }
    ExtendRunOverTerminator();
    ++modCount;
}

void StyledText::Paragraph::SetFormat(TextAllocator* allocator, const ParagraphFormat& merged) {
    ParagraphFormat* result;
    if (format) {
        ParagraphFormat* combined = format->Merge(merged);
        if (!combined)
            return;
        // The merged format is only a temporary: the allocator returns the shared one to keep, and
        // the temporary is released. Settings absent from the given format keep their old values.
        result = allocator->AllocateParagraphFormat(*combined);
        combined->Release();
    } else {
        result = InternParagraph(allocator, merged);
    }
    if (!result)
        return;
    // The old format goes only after the new one is in hand, so a failure leaves the paragraph as
    // it was.
    if (format)
        format->Release();
    format = result;
    ++modCount;
}

// Walks the range piece by piece: a part covered by a run gets that run's format merged with the
// given one, and a gap gets the given format itself. With size 10 and one run over 2 to 5, the
// full range is handled as 0 to 2, 2 to 5 and 5 to 10.
void StyledText::Paragraph::SetTextFormat(TextAllocator* allocator, const TextFormat& given, size_t start,
                                          ptrdiff_t end) {
    int64_t stop = end < 0 || size_t(end) > size ? int64_t(size) : int64_t(end);
    int64_t pos = int64_t(start);
    while (pos < stop) {
        // Looked up again on each pass, because SetRun changes the run array and old pointers into
        // it can no longer be trusted to fit.
        size_t i = runs.FindRunIndex(pos);
        const FormatRun* run = runs.IsEmpty() ? nullptr : &runs[i];
        // The index may name a run that ends before pos; then only the next run can matter, and
        // pos lies in a gap.
        if (run && run->End() <= pos) {
            run = i + 1 < runs.GetCount() ? &runs[i + 1] : nullptr;
        }
        int64_t segEnd;
        TextFormat* merged;
        if (run && run->start <= pos) {
            segEnd = run->End() < stop ? run->End() : stop;
            TextFormat* combined = run->format->Merge(given);
            merged = combined ? allocator->AllocateTextFormat(*combined) : nullptr;
            if (combined)
                combined->Release();
        } else {
            segEnd = run && run->start < stop ? run->start : stop;
            merged = InternText(allocator, given);
        }
        // If no format could be made, this piece keeps what it had and the walk goes on.
        if (merged) {
            runs.SetRun(pos, segEnd - pos, merged);
            merged->Release();
        }
        pos = segEnd;
    }
    ++modCount;
}

// Returns a new format that the caller releases, holding the settings shared by the runs that
// touch the range. Gaps between runs do not count against a setting, and with no run at all the
// result is empty.
TextFormat* StyledText::Paragraph::GetTextFormat(size_t start, ptrdiff_t end) const {
    int64_t stop = end < 0 ? int64_t(size) : int64_t(end);
    if (stop < int64_t(start))
        stop = int64_t(start);
    TextFormat* result = nullptr;
    for (size_t i = 0; i < runs.GetCount(); ++i) {
        const FormatRun& run = runs[i];
        if (run.End() <= int64_t(start) || run.start >= stop)
            continue;
        if (!result) {
            result = new TextFormat(*run.format);
            // The copy is private and will be changed by no allocator lookup, so it must not pass
            // for a shared format of the original's allocator.
            if (result)
                result->allocator = nullptr;
        } else {
            TextFormat* both = result->Intersect(*run.format);
            result->Release();
            result = both;
        }
        if (!result)
            break;
    }
    return result ? result : new TextFormat(nullptr);
}

TextFormat* StyledText::Paragraph::GetTextFormatAt(size_t offset) const {
    // The pointer is borrowed, with no reference added, so it should not be held across an edit.
    const FormatRun* run = runs.FindRunAt(int64_t(offset));
    return run ? run->format : nullptr;
}

void StyledText::Paragraph::EnsureTerminator(TextAllocator* allocator, const TextFormat* runFormat) {
    if (HasTerminator())
        return;
    size_t oldSize = size;
    if (!Resize(size + 1))
        return;
    text[oldSize] = 0;
    // Existing runs are stretched over the NUL. A paragraph without runs, such as an empty one,
    // gives the NUL a run of its own, so it still carries a text format.
    if (!runs.IsEmpty()) {
        runs.ExpandRun(int64_t(oldSize), 1);
    } else if (runFormat) {
        if (TextFormat* interned = InternText(allocator, *runFormat)) {
            runs.SetRun(int64_t(oldSize), 1, interned);
            interned->Release();
        }
    }
}

StyledText::Paragraph::RunCursor::RunCursor(const Paragraph& paragraph, size_t offset)
    : paragraph_(paragraph), start_(offset) {
    Locate();
}

// Finds the stretch of equal format that begins at start_. With size 8 and one run over 3 to 6,
// the cursor yields 0 to 3 without a format, 3 to 6 with the run's format, and 6 to 8 without one.
void StyledText::Paragraph::RunCursor::Locate() {
    format_ = nullptr;
    end_ = paragraph_.size;
    if (start_ >= paragraph_.size || paragraph_.runs.IsEmpty())
        return;
    const FormatRunArray& runs = paragraph_.runs;
    size_t i = runs.FindRunIndex(int64_t(start_));
    const FormatRun* run = &runs[i];
    if (run->End() <= int64_t(start_))
        run = i + 1 < runs.GetCount() ? &runs[i + 1] : nullptr;
    if (run && run->start <= int64_t(start_)) {
        format_ = run->format;
        // A run may reach past the text, so the stretch is cut at the paragraph's size.
        end_ = size_t(run->End()) < paragraph_.size ? size_t(run->End()) : paragraph_.size;
    } else if (run && size_t(run->start) < paragraph_.size) {
        end_ = size_t(run->start);
    }
}

void StyledText::Paragraph::RunCursor::Next() {
    // At the end of the paragraph both ends equal its size, and further calls stay there.
    start_ = end_;
    Locate();
}

// ---- StyledText

StyledText::StyledText(TextAllocator* allocator) : allocator_(allocator) {
    // Documents may share an allocator; one that is given none makes its own.
    if (!allocator_)
        allocator_ = AdoptRef(new TextAllocator);
    ParagraphFormat fresh;
    defaultParagraphFormat_ = allocator_->AllocateParagraphFormat(fresh);
    defaultTextFormat_ = allocator_->AllocateTextFormat(allocator_->GetDefaultTextFormat());
}

StyledText::~StyledText() {
    // Formats are released in this body, before the allocator_ member is destroyed, because a
    // format reports to its allocator when it dies.
    Clear();
    if (defaultTextFormat_)
        defaultTextFormat_->Release();
    if (defaultParagraphFormat_)
        defaultParagraphFormat_->Release();
    Memory::Free(paragraphs_);
}

TextAllocator* StyledText::GetAllocator() {
    return allocator_.Get();
}

void StyledText::SetDefaultTextFormat(const TextFormat& format) {
    TextFormat* interned;
    // The image is dropped from a copy; otherwise text inserted later with the default format
    // would carry the image too.
    if (format.presence & TextFormat::kImage) {
        TextFormat copy(format);
        copy.SetImageDesc(nullptr);
        interned = allocator_->AllocateTextFormat(copy);
    } else {
        interned = InternText(allocator_.Get(), format);
    }
    if (!interned)
        return;
    // The new default is already held at this point, so passing in the current default does not
    // free it halfway.
    if (defaultTextFormat_)
        defaultTextFormat_->Release();
    defaultTextFormat_ = interned;
}

void StyledText::SetDefaultParagraphFormat(const ParagraphFormat& format) {
    ParagraphFormat* interned = InternParagraph(allocator_.Get(), format);
    if (!interned)
        return;
    if (defaultParagraphFormat_)
        defaultParagraphFormat_->Release();
    defaultParagraphFormat_ = interned;
}

// Hooks for derived classes, empty here. The insert and remove hooks run before the text in
// question goes in or out, and OnRemovingParagraph runs while the paragraph still exists.
void StyledText::OnInsertingText(size_t, size_t, const char*) {}
void StyledText::OnInsertingWideText(size_t, size_t, const char16_t*) {}
void StyledText::OnRemovingText(size_t, size_t) {}
void StyledText::OnReserved1() {}
void StyledText::OnRemovingParagraph(Paragraph*) {}
void StyledText::OnReserved2() {}

bool StyledText::ReserveParagraphs(size_t n) {
    if (n <= capacity_)
        return true;
    // Adds a quarter as spare room so that repeated appends do not reallocate each time: 9 asks
    // for 11 and gets 12. On failure the old array stays valid.
    size_t capacity = ParagraphCapacityRound(n + n / 4);
    auto* fresh = static_cast<Paragraph**>(Memory::Realloc(paragraphs_, capacity * sizeof(Paragraph*)));
    if (!fresh)
        return false;
    paragraphs_ = fresh;
    capacity_ = capacity;
    return true;
}

StyledText::Paragraph* StyledText::NewParagraph(const ParagraphFormat* format) {
    // Built in place in memory from Memory::Alloc, so deleting takes an explicit destructor call
    // followed by Memory::Free, never delete.
    auto* paragraph = new (Memory::Alloc(sizeof(Paragraph))) Paragraph;
    if (!paragraph)
        return nullptr;
    paragraph->id = allocator_->AllocateParagraphId();
    const ParagraphFormat* pf = format ? format : defaultParagraphFormat_;
    if (pf)
        paragraph->format = InternParagraph(allocator_.Get(), *pf);
    return paragraph;
}

StyledText::Paragraph* StyledText::InsertNewParagraph(size_t index, const ParagraphFormat* format) {
    // Room is reserved before the paragraph is made, so either failure leaves the array and count
    // as they were.
    if (!ReserveParagraphs(count_ + 1))
        return nullptr;
    Paragraph* paragraph = NewParagraph(format);
    if (!paragraph)
        return nullptr;
    std::memmove(paragraphs_ + index + 1, paragraphs_ + index, (count_ - index) * sizeof(Paragraph*));
    paragraphs_[index] = paragraph;
    ++count_;
    // Only the new paragraph's start is set. Those behind it stay right while it is empty; once
    // text goes in, the caller must run RecomputeStarts.
    paragraph->start = index > 0 ? paragraphs_[index - 1]->start + int64_t(paragraphs_[index - 1]->size) : 0;
    return paragraph;
}

StyledText::Paragraph* StyledText::AppendNewParagraph(const ParagraphFormat* format) {
    return InsertNewParagraph(count_, format);
}

// Leaves the starts of later paragraphs stale until RecomputeStarts runs. The hook is the caller's
// job as well.
void StyledText::DeleteParagraph(size_t index) {
    Paragraph* paragraph = paragraphs_[index];
    paragraph->~Paragraph();
    Memory::Free(paragraph);
    std::memmove(paragraphs_ + index, paragraphs_ + index + 1, (count_ - index - 1) * sizeof(Paragraph*));
    --count_;
}

void StyledText::RecomputeStarts(size_t from) {
    // Continues from the paragraph before, which must already be right. Sizes 4, 6 and 1 give
    // starts 0, 4 and 10.
    int64_t start = from > 0 && from <= count_ ? paragraphs_[from - 1]->start + int64_t(paragraphs_[from - 1]->size) : 0;
    for (size_t i = from; i < count_; ++i) {
        paragraphs_[i]->start = start;
        start += int64_t(paragraphs_[i]->size);
    }
}

// The last step of an edit: it makes sure that there is a paragraph and that the last one ends in
// the NUL. Position lookups rely on that NUL to find the end of the text.
void StyledText::EnsureLastTerminator() {
    if (count_ == 0 && !AppendNewParagraph(nullptr))
        return;
    Paragraph* last = paragraphs_[count_ - 1];
    if (last->size > 0 && last->text[last->size - 1] == GetNewlineChar()) {
        // A final break always opens an empty last paragraph.
        Paragraph* empty = AppendNewParagraph(last->format);
        if (!empty)
            return;
        last = empty;
    }
    last->EnsureTerminator(allocator_.Get(), defaultTextFormat_);
}

void StyledText::Clear() {
    for (size_t i = 0; i < count_; ++i) {
        paragraphs_[i]->~Paragraph();
        Memory::Free(paragraphs_[i]);
    }
    // The pointer array and the default formats are kept for reuse. No paragraph is left, so a
    // document can be without any until text is added.
    count_ = 0;
    // The link flag is reset only with the whole text; Remove leaves it set even when the last
    // link goes.
    flags_ &= uint8_t(~kHasLink);
}

void StyledText::SetText(const char* utf8, ptrdiff_t length) {
    // For an empty string AppendString returns early, so the document then has no paragraph at
    // all. InsertString copes with that by adding one.
    Clear();
    AppendString(utf8, length, NewlineMode::EachBreak, nullptr, nullptr);
}

void StyledText::SetText(const char16_t* wide, ptrdiff_t length) {
    Clear();
    AppendString(wide, length, NewlineMode::EachBreak, nullptr, nullptr);
}

size_t StyledText::AppendString(const char* utf8, ptrdiff_t length, NewlineMode mode, const TextFormat* textFormat,
                                const ParagraphFormat* paragraphFormat) {
    size_t bytes = length < 0 ? std::strlen(utf8) : size_t(length);
    // The hook gets the start of the last paragraph and the length in bytes, before any cut at a
    // NUL.
    OnInsertingText(count_ ? size_t(paragraphs_[count_ - 1]->start) : 0, bytes, utf8);
    if (bytes == 0)
        return 0;
    // A NUL ends the input.
    const void* nul = std::memchr(utf8, 0, bytes);
    if (nul)
        bytes = size_t(static_cast<const char*>(nul) - utf8);
    char16_t small[256];
    // Each byte gives at most one unit, so bytes units always suffice, and short text needs no
    // allocation.
    char16_t* wide = bytes <= 256 ? small : static_cast<char16_t*>(Memory::Alloc(bytes * sizeof(char16_t)));
    if (!wide)
        return 0;
    size_t units = TextUtf8ToWide(wide, bytes, utf8, bytes);
    size_t appended = AppendWide(wide, units, mode, textFormat, paragraphFormat);
    if (wide != small)
        Memory::Free(wide);
    return appended;
}

size_t StyledText::AppendString(const char16_t* wide, ptrdiff_t length, NewlineMode mode,
                                const TextFormat* textFormat, const ParagraphFormat* paragraphFormat) {
    size_t n = StyledWideLength(wide, length);
    OnInsertingWideText(count_ ? size_t(paragraphs_[count_ - 1]->start) : 0, n, wide);
    for (size_t i = 0; i < n; ++i) {
        if (wide[i] == 0) {
            n = i;
            break;
        }
    }
    return AppendWide(wide, n, mode, textFormat, paragraphFormat);
}

size_t StyledText::AppendWide(const char16_t* wide, size_t n, NewlineMode mode, const TextFormat* textFormat,
                              const ParagraphFormat* paragraphFormat) {
    if (n == 0)
        return 0;
    const TextFormat* tf = textFormat ? textFormat : defaultTextFormat_;
    const ParagraphFormat* pf = paragraphFormat ? paragraphFormat : defaultParagraphFormat_;
    TextAllocator* allocator = allocator_.Get();
    const char16_t newline = GetNewlineChar();
    Paragraph* current = GetLastParagraph();
    if (current) {
        // The NUL comes off so that new text joins the old directly; it is put back at the end.
        if (current->HasTerminator())
            current->Remove(current->size - 1, -1);
        // A last paragraph that already has text keeps its format; only an empty one takes the
        // format given by the caller.
        if (current->size == 0 && paragraphFormat)
            current->SetFormat(allocator, *paragraphFormat);
    } else {
        current = AppendNewParagraph(pf);
        if (!current)
            return 0;
    }
    size_t appended = 0;
    size_t pos = 0;
    bool afterCr = false;
    bool first = true;
    char16_t lastAppended = 0;
    while (pos < n) {
        // Skips the LF of a CR LF pair whose CR has already ended a paragraph. So "a", CR, LF, "b"
        // gives two paragraphs in this mode, while with EachBreak it gives three, the middle one
        // holding only a break.
        if (mode == NewlineMode::CollapseCrLf && afterCr && wide[pos] == u'\n') {
            afterCr = false;
            if (++pos >= n)
                break;
        }
        // The first piece continues the existing last paragraph; each later piece opens its own.
        // Because the one before is already filled, the new start comes out right without
        // RecomputeStarts.
        if (!first) {
            current = AppendNewParagraph(pf);
            if (!current)
                break;
        }
        first = false;
        size_t stop = pos;
        while (stop < n && !IsParagraphBreak(wide[stop]))
            ++stop;
        bool hasBreak = stop < n;
        // The break belongs to the paragraph it ends, so it is counted in the piece.
        size_t pieceLength = stop - pos + (hasBreak ? 1 : 0);
        size_t oldEnd = current->size;
        current->InsertString(allocator, wide + pos, oldEnd, pieceLength);
        if (hasBreak) {
            afterCr = wide[stop] == u'\r';
            // CR and LF are both stored as the document's newline character. afterCr was read from
            // the input because this loses the difference.
            current->text[current->size - 1] = newline;
        }
        // Covers only the units just added. The format is merged into what the runs hold there,
        // not put in its place.
        if (tf)
            current->SetTextFormat(allocator, *tf, oldEnd, ptrdiff_t(current->size));
        appended += pieceLength;
        lastAppended = current->text[current->size - 1];
        pos += pieceLength;
    }
    // Text that ends in a break opens an empty last paragraph, which then receives the NUL: "a"
    // plus a break makes two paragraphs.
    if (lastAppended == newline)
        AppendNewParagraph(pf);
    if (Paragraph* last = GetLastParagraph())
        last->EnsureTerminator(allocator, tf);
    if (tf && tf->HasUrl())
        flags_ |= kHasLink;
    return appended;
}


size_t StyledText::InsertString(const char16_t* wide, size_t position, ptrdiff_t length, NewlineMode mode) {
    size_t total = GetLength();
    if (position > total)
        position = total;
    size_t n = StyledWideLength(wide, length);
    OnInsertingWideText(position, n, wide);
    if (n == 0)
        return 0;
    TextAllocator* allocator = allocator_.Get();
    const char16_t newline = GetNewlineChar();
    size_t offset = 0;
    // Position total is valid: it falls on the NUL of the last paragraph. The result is negative
    // when the document has no paragraphs.
    ptrdiff_t index = GetParagraphAt(position, &offset);
    if (index < 0) {
        if (!AppendNewParagraph(nullptr))
            return 0;
        index = ptrdiff_t(count_ - 1);
        offset = 0;
    }
    size_t firstTouched = size_t(index);
    size_t inserted = 0;
    size_t pos = 0;
    bool afterCr = false;
    while (pos < n && wide[pos] != 0) {
        // In this mode breaks are skipped and the pieces between them join in one paragraph, so
        // "a", LF, "b" goes in as "ab".
        if (mode == NewlineMode::StripBreaks) {
            while (pos < n && IsParagraphBreak(wide[pos]))
                ++pos;
            if (pos >= n || wide[pos] == 0)
                break;
        }
        Paragraph* current = paragraphs_[index];
        // An empty paragraph takes on the default paragraph format before it receives text.
        if (current->GetLength() == 0 && defaultParagraphFormat_)
            current->SetFormat(allocator, *defaultParagraphFormat_);
        if (mode == NewlineMode::CollapseCrLf && afterCr && wide[pos] == u'\n') {
            afterCr = false;
            if (++pos >= n || wide[pos] == 0)
                break;
        }
        size_t stop = pos;
        while (stop < n && wide[stop] != 0 && !IsParagraphBreak(wide[stop]))
            ++stop;
        bool hasBreak = stop < n && IsParagraphBreak(wide[stop]);
        TextFormat* tf = defaultTextFormat_;
        // No split is needed here. Without a further break this was the last piece; otherwise the
        // loop goes on to skip the break.
        if (mode == NewlineMode::StripBreaks || !hasBreak) {
            current->InsertString(allocator, wide + pos, offset, stop - pos, tf);
            offset += stop - pos;
            inserted += stop - pos;
            pos = stop;
            if (!hasBreak)
                break;
            continue;
        }
        // The break splits the paragraph: the tail moves to a new paragraph after it.
        Paragraph* next = InsertNewParagraph(size_t(index) + 1, current->format);
        if (!next)
            break;
        size_t tailLength = current->size - offset;
        // The tail goes along with its break or NUL, and must be copied before the insert moves
        // it. Inserting "x", CR, "y" at 2 in "abcd" leaves "abx" with its break in the first
        // paragraph and "cd" in the next, where "y" then goes in front.
        next->CopyFrom(allocator, *current, offset, 0, tailLength);
        size_t pieceLength = stop - pos + 1;
        current->InsertString(allocator, wide + pos, offset, pieceLength, tf);
        current->text[offset + pieceLength - 1] = newline;
        // Cuts off the old tail, which now lives in the next paragraph.
        current->Remove(offset + pieceLength, -1);
        afterCr = wide[stop] == u'\r';
        inserted += pieceLength;
        pos = stop + 1;
        ++index;
        offset = 0;
    }
    // Starts were stale during the loop, which goes by index alone. Leaving the loop early for
    // lack of memory also passes through here, so starts and terminator are restored.
    RecomputeStarts(firstTouched);
    EnsureLastTerminator();
    return inserted;
}

void StyledText::Remove(size_t position, ptrdiff_t length) {
    size_t total = GetLength();
    if (position > total)
        position = total;
    // Comparing with total - position instead of adding avoids overflow for a very large length.
    // The NUL is not part of total, so it cannot be removed here.
    size_t n = length < 0 || size_t(length) > total - position ? total - position : size_t(length);
    OnRemovingText(position, length < 0 ? total - position : size_t(length));
    if (n == 0)
        return;
    size_t d = 0;
    ptrdiff_t index = GetParagraphAt(position, &d);
    if (index < 0)
        return;
    TextAllocator* allocator = allocator_.Get();
    Paragraph* p = paragraphs_[index];
    size_t fromP = n < p->size - d ? n : p->size - d;
    // If the paragraph loses its end it also loses its break, and what follows has to join it.
    bool lostEnd = d + fromP == p->size;
    p->Remove(d, ptrdiff_t(d + fromP));
    size_t r = n - fromP;
    while (size_t(index) + 1 < count_ && (lostEnd || r > 0)) {
        Paragraph* q = paragraphs_[index + 1];
        // The removal ends inside q, so the rest of q moves to p, which keeps its own paragraph
        // format. In "ab", "cd", "ef", each but the last with a break, removing 4 units at 1
        // leaves "a" in p and r = 2; q then hands over only its break.
        if (r < q->size) {
            if (lostEnd)
                p->CopyFrom(allocator, *q, r, p->size, q->size - r);
            OnRemovingParagraph(q);
            DeleteParagraph(size_t(index) + 1);
            break;
        }
        // All of q is removed, its break too, so the joining goes on with the paragraph after it.
        r -= q->size;
        OnRemovingParagraph(q);
        DeleteParagraph(size_t(index) + 1);
    }
    RecomputeStarts(size_t(index));
    EnsureLastTerminator();
}

void StyledText::SetTextFormat(const TextFormat& format, size_t start, size_t end) {
    if (end < start)
        end = start;
    size_t offset = 0;
    ptrdiff_t index = GetParagraphAt(start, &offset);
    if (index < 0)
        return;
    TextAllocator* allocator = allocator_.Get();
    size_t remaining = end - start;
    for (size_t i = size_t(index); i < count_; ++i) {
        Paragraph* p = paragraphs_[i];
        size_t local = i == size_t(index) ? offset : 0;
        size_t length = p->GetLength();
        if (local > length)
            local = length;
        // Written as a comparison with what is left, so a huge end cannot overflow local +
        // remaining.
        size_t localEnd = remaining < length - local ? local + remaining : length;
        size_t taken = localEnd - local;
        // When the range reaches the end of the last paragraph's text, the NUL gets the format
        // too, so it stays in line with the text before it.
        size_t applyEnd = localEnd == length && p->HasTerminator() ? p->size : localEnd;
        p->SetTextFormat(allocator, format, local, ptrdiff_t(applyEnd));
        remaining -= taken;
    }
    if (format.HasUrl())
        flags_ |= kHasLink;
}

void StyledText::SetParagraphFormat(const ParagraphFormat& format, size_t start, size_t end) {
    if (end < start)
        end = start;
    size_t offset = 0;
    ptrdiff_t index = GetParagraphAt(start, &offset);
    if (index < 0)
        return;
    size_t remaining = end - start;
    for (size_t i = size_t(index); i < count_; ++i) {
        Paragraph* p = paragraphs_[i];
        size_t local = i == size_t(index) ? offset : 0;
        // Only a paragraph whose first unit lies in the range is changed; a range that begins in
        // the middle of one skips it. An empty range at a paragraph's beginning still formats that
        // paragraph, since remaining is tested afterwards.
        if (local == 0)
            p->SetFormat(allocator_.Get(), format);
        size_t length = p->GetLength();
        size_t inside = length > local ? length - local : 0;
        if (inside > remaining)
            inside = remaining;
        remaining -= inside;
        if (remaining == 0)
            break;
    }
}

// Returns false when no paragraph holds the position, but still fills the outputs with the
// defaults. The pointers are borrowed and must not be released.
bool StyledText::GetTextAndParagraphFormat(size_t position, const TextFormat** textFormat,
                                           const ParagraphFormat** paragraphFormat) const {
    size_t offset = 0;
    ptrdiff_t index = GetParagraphAt(position, &offset);
    const TextFormat* tf = nullptr;
    const ParagraphFormat* pf = nullptr;
    if (index >= 0) {
        tf = paragraphs_[index]->GetTextFormatAt(offset);
        pf = paragraphs_[index]->format;
    }
    if (textFormat)
        *textFormat = tf ? tf : defaultTextFormat_;
    if (paragraphFormat)
        *paragraphFormat = pf ? pf : defaultParagraphFormat_;
    return index >= 0;
}

// Counts breaks but not the final NUL. The sum is made anew on each call, so the cost grows with
// the number of paragraphs.
size_t StyledText::GetLength() const {
    size_t length = 0;
    for (size_t i = 0; i < count_; ++i)
        length += paragraphs_[i]->GetLength();
    return length;
}

String StyledText::GetText() const {
    String out;
    for (size_t i = 0; i < count_; ++i)
        TextAppendWide(out, paragraphs_[i]->text, paragraphs_[i]->GetLength());
    return out;
}

void StyledText::CopyUnits(char16_t* out, size_t start, size_t stop) const {
    size_t offset = 0;
    ptrdiff_t index = GetParagraphAt(start, &offset);
    if (index < 0)
        return;
    // start must not be greater than stop, or this wraps. The buffer needs stop - start units, and
    // no NUL is added.
    size_t left = stop - start;
    for (size_t i = size_t(index); i < count_ && left > 0; ++i) {
        const Paragraph* p = paragraphs_[i];
        size_t local = i == size_t(index) ? offset : 0;
        size_t length = p->GetLength();
        size_t take = length > local ? length - local : 0;
        if (take > left)
            take = left;
        std::memcpy(out, p->text + local, take * sizeof(char16_t));
        out += take;
        left -= take;
    }
}

// Needs up-to-date starts. The search finds the last paragraph that starts at or before position:
// with starts 0, 4 and 7, position 5 gives paragraph 1 and offset 1.
ptrdiff_t StyledText::GetParagraphAt(size_t position, size_t* offset) const {
    size_t lo = 0, hi = count_;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (paragraphs_[mid]->start <= int64_t(position))
            lo = mid + 1;
        else
            hi = mid;
    }
    // Empty paragraphs share a start with their successor: take the first that holds position.
    if (lo == 0)
        return -1;
    size_t i = lo - 1;
    while (i > 0 && paragraphs_[i - 1]->start == paragraphs_[i]->start)
        --i;
    for (; i < count_ && paragraphs_[i]->start <= int64_t(position); ++i) {
        const Paragraph* p = paragraphs_[i];
        size_t local = position - size_t(p->start);
        // The NUL counts as a place, so the end of the text is found in the last paragraph;
        // anything beyond it gives -1.
        if (local < p->size || (p->size == 0 && local == 0)) {
            if (offset)
                *offset = local;
            return ptrdiff_t(i);
        }
    }
    return -1;
}

void StyledText::GetRangeTextAndParagraphFormat(TextFormat* textFormat, ParagraphFormat* paragraphFormat,
                                                 size_t start, size_t end) const {
    TextFormat* text = nullptr;
    ParagraphFormat* paragraph = nullptr;
    size_t offset = 0;
    // An empty range visits no paragraph, so both outputs become empty formats.
    ptrdiff_t index = end > start ? GetParagraphAt(start, &offset) : -1;
    size_t remaining = end > start ? end - start : 0;
    for (size_t i = index < 0 ? count_ : size_t(index); i < count_ && remaining > 0; ++i) {
        const Paragraph* p = paragraphs_[i];
        size_t local = i == size_t(index) ? offset : 0;
        size_t length = p->GetLength();
        size_t take = length > local ? length - local : 0;
        if (take > remaining)
            take = remaining;
        for (size_t r = 0; r < p->runs.GetCount(); ++r) {
            const FormatRun& run = p->runs[r];
            if (run.End() <= int64_t(local) || run.start >= int64_t(local + take))
                continue;
            // The first run is copied and each later one narrows the result to the settings they
            // share.
            TextFormat* next = text ? text->Intersect(*run.format) : new TextFormat(*run.format);
            if (text)
                text->Release();
            text = next;
            if (text)
                text->allocator = nullptr;
        }
        // Follows the rule of SetParagraphFormat: a paragraph counts only if the range includes
        // its beginning. A range inside one paragraph therefore reports no paragraph settings.
        if (local == 0 && p->format) {
            ParagraphFormat* next = paragraph ? paragraph->Intersect(*p->format) : nullptr;
            if (!paragraph && (next = new ParagraphFormat))
                next->Assign(*p->format);
            if (paragraph)
                paragraph->Release();
            paragraph = next;
        }
        remaining -= take;
    }
    if (textFormat) {
        TextFormat empty(textFormat->GetHeap());
        textFormat->Assign(text ? *text : empty);
    }
    if (paragraphFormat) {
        ParagraphFormat empty;
        paragraphFormat->Assign(paragraph ? *paragraph : empty);
    }
    if (text)
        text->Release();
    if (paragraph)
        paragraph->Release();
}

void StyledText::CopyStyledText(StyledText& destination, size_t start, ptrdiff_t end) const {
    // The destination is cleared first, so copying onto itself would lose the text.
    if (&destination == this)
        return;
    destination.Clear();
    size_t length = GetLength();
    size_t stop = end < 0 || size_t(end) > length ? length : size_t(end);
    if (start > stop)
        start = stop;
    destination.OnInsertingText(start, stop - start, "");
    size_t offset = 0;
    ptrdiff_t index = stop > start ? GetParagraphAt(start, &offset) : -1;
    size_t remaining = stop - start;
    TextAllocator* allocator = destination.allocator_.Get();
    for (size_t i = index < 0 ? count_ : size_t(index); i < count_ && remaining > 0; ++i) {
        const Paragraph* p = paragraphs_[i];
        size_t local = i == size_t(index) ? offset : 0;
        // Leaves out the source's NUL; the destination gets its own at the end.
        size_t take = p->GetLength() > local ? p->GetLength() - local : 0;
        if (take > remaining)
            take = remaining;
        Paragraph* copy = destination.AppendNewParagraph(p->format);
        if (!copy)
            break;
        copy->CopyFrom(allocator, *p, local, 0, take);
        remaining -= take;
    }
    destination.RecomputeStarts(0);
    destination.EnsureLastTerminator();
    // Taken from the whole source, so the flag may be set although the copied range holds no link.
    destination.flags_ |= flags_ & kHasLink;
}

size_t StyledText::InsertStyledText(const StyledText& other, size_t position, ptrdiff_t length) {
    // Inserting reads other while this paragraph array changes, so a document is inserted into
    // itself by way of a temporary copy.
    if (&other == this) {
        Ptr<StyledText> copy = AdoptRef(new StyledText(allocator_.Get()));
        if (!copy)
            return 0;
        CopyStyledText(*copy, 0, -1);
        return InsertStyledText(*copy, position, length);
    }
    size_t otherLength = other.GetLength();
    size_t n = length < 0 || size_t(length) > otherLength ? otherLength : size_t(length);
    if (n == 0 || other.count_ == 0)
        return 0;
    size_t total = GetLength();
    if (position > total)
        position = total;
    OnInsertingText(position, n, "");
    TextAllocator* allocator = allocator_.Get();
    size_t a = 0;
    ptrdiff_t found = GetParagraphAt(position, &a);
    if (found < 0) {
        if (!AppendNewParagraph(nullptr))
            return 0;
        found = ptrdiff_t(count_ - 1);
        a = 0;
    }
    size_t index = size_t(found);
    Paragraph* p = paragraphs_[index];
    const Paragraph* first = other.paragraphs_[0];
    if (other.count_ == 1) {
        p->CopyFrom(allocator, *first, 0, a, n);
        // Inserted at the beginning of a paragraph, the text brings its paragraph format along;
        // further in, the existing format stays.
        if (a == 0 && first->format)
            p->SetFormat(allocator, *first->format);
    } else {
        Paragraph* tail = InsertNewParagraph(index + 1, p->format);
        if (!tail)
            return 0;
        // Splits p at the insert point. The tail receives the rest with its break or NUL, and p
        // stays valid because the array holds only pointers to paragraphs.
        tail->CopyFrom(allocator, *p, a, 0, p->size - a);
        p->Remove(a, -1);
        size_t take = first->GetLength() < n ? first->GetLength() : n;
        p->CopyFrom(allocator, *first, 0, a, take);
        if (a == 0 && first->format)
            p->SetFormat(allocator, *first->format);
        size_t rest = n - take;
        size_t at = index + 1;
        size_t k = 1;
        for (; k < other.count_ && rest > 0; ++k) {
            const Paragraph* q = other.paragraphs_[k];
            size_t qLength = q->GetLength();
            bool endsWithBreak = qLength > 0 && q->text[qLength - 1] == other.GetNewlineChar();
            // A paragraph is copied as a whole if more text follows it, or if it fits exactly and
            // ends in a break. Otherwise its part belongs in front of the tail.
            if (!(rest > qLength || (rest == qLength && endsWithBreak)))
                break;
            Paragraph* whole = InsertNewParagraph(at, q->format);
            if (!whole)
                break;
            whole->CopyFrom(allocator, *q, 0, 0, qLength);
            ++at;
            rest -= qLength;
        }
        if (rest > 0 && k < other.count_) {
            // Inserting "ab", "cd", "ef" at 1 in "XY" makes "Xab", then "cd" as a whole paragraph,
            // and puts "ef" in front of the tail's "Y", giving "efY".
            tail->CopyFrom(allocator, *other.paragraphs_[k], 0, 0, rest);
            if (other.paragraphs_[k]->format)
                tail->SetFormat(allocator, *other.paragraphs_[k]->format);
        }
        // Breaks copied from other are stored as this document's newline character.
        for (size_t i = index; i < at; ++i) {
            Paragraph* q = paragraphs_[i];
            size_t len = q->GetLength();
            if (len > 0 && IsParagraphBreak(q->text[len - 1]))
                q->text[len - 1] = GetNewlineChar();
        }
        // A paragraph left without its break (the copy stopped inside other's first paragraph)
        // takes the tail back, so no paragraph but the last ends without a break.
        Paragraph* before = paragraphs_[at - 1];
        size_t beforeLength = before->GetLength();
        if (beforeLength == 0 || before->text[beforeLength - 1] != GetNewlineChar()) {
            before->CopyFrom(allocator, *tail, 0, before->size, tail->size);
            OnRemovingParagraph(tail);
            // The tail is at index at, because the whole paragraphs were all inserted before it.
            DeleteParagraph(at);
        }
    }
    RecomputeStarts(index);
    EnsureLastTerminator();
    flags_ |= other.flags_ & kHasLink;
    return n;
}

} // namespace Rediduduv
