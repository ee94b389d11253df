// Interns the text and paragraph formats of the documents of one movie, so that equal formats
// are one object, and hands out paragraph ids. The sets hold plain pointers: an interned format
// leaves its set when it dies.
#pragma once

#include <cstdint>

#include "kernel/container/HashSet.h"
#include "kernel/heap/Memory.h"
#include "kernel/ref/RefCount.h"
#include "kernel/log/Stat.h"
#include "text/engine/ParagraphFormat.h"
#include "text/engine/TextFormat.h"

namespace Rediduduv {

class Heap;

// Looks an interned format up by its own identity rather than by equality.
template <class F> struct FormatIdentity {
    const F* format;
};

template <class F> struct InternedFormatHash {
    uint64_t operator()(const F* f) const { return f->GetHash(); }
    uint64_t operator()(FormatIdentity<F> key) const { return key.format->GetHash(); }
};

template <class F> struct InternedFormatEqual {
    bool operator()(const F* stored, const F* key) const { return stored->Equals(*key); }
    bool operator()(const F* stored, FormatIdentity<F> key) const { return stored == key.format; }
};

class TextAllocator : public RefCountBaseNTS<TextAllocator, kStatMemoryGeneral> {
public:
    // Flag bit 0: interned text formats carry no cached font handle.
    enum : uint32_t { kNoFontHandles = 0x1 };

    using TextFormatSet = HashSet<TextFormat*, InternedFormatHash<TextFormat>, InternedFormatEqual<TextFormat>>;
    using ParagraphFormatSet =
        HashSet<ParagraphFormat*, InternedFormatHash<ParagraphFormat>, InternedFormatEqual<ParagraphFormat>>;

    explicit TextAllocator(Heap* heap = nullptr, uint32_t flags = 0);
    // Leaves the interned formats alone; they only lose their way back here.
    ~TextAllocator() override;

    // New references to interned formats; null only when memory runs out.
    TextFormat* AllocateTextFormat(const TextFormat& format);
    ParagraphFormat* AllocateParagraphFormat(const ParagraphFormat& format);

    const TextFormat& GetDefaultTextFormat() const { return *defaultTextFormat_; }
    uint32_t AllocateParagraphId() { return nextParagraphId_++; }

    void CheckTextFormatThreshold(bool keepTable);
    void CheckParagraphFormatThreshold(bool keepTable);

    // Keeps the interned text formats for which keep(format) answers true; the others leave the
    // set untouched (they stay alive for their holders but are no longer shared).
    template <class Visitor> void VisitTextFormats(Visitor&& keep) {
        for (auto it = textFormats_.begin(); it != textFormats_.end(); ++it) {
            TextFormat* format = *it;
            if (!format || !keep(format)) {
                if (format)
                    format->allocator = nullptr;
                it.RemoveCurrent();
            }
        }
    }

    // Called by the destructors of interned formats.
    void ForgetTextFormat(TextFormat* format);
    void ForgetParagraphFormat(ParagraphFormat* format);

    size_t GetTextFormatCount() const { return textFormats_.GetSize(); }
    size_t GetParagraphFormatCount() const { return paragraphFormats_.GetSize(); }
    uint32_t GetTextFormatThreshold() const { return textFormatThreshold_; }
    uint32_t GetParagraphFormatThreshold() const { return paragraphFormatThreshold_; }
    Heap* GetHeap() const { return heap_; }
    uint32_t GetFlags() const { return flags_; }

private:
    template <class Set> static void CheckThreshold(Set& set, uint32_t& threshold, bool keepTable);

    TextFormatSet textFormats_;
    ParagraphFormatSet paragraphFormats_;
    uint32_t textFormatThreshold_ = 100;
    uint32_t paragraphFormatThreshold_ = 100;
    uint32_t nextParagraphId_ = 1;
    Heap* heap_;
    TextFormat* defaultTextFormat_;
    uint32_t flags_;
};

} // namespace Rediduduv
