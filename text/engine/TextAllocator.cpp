// Interning of text and paragraph formats and the thresholds that keep the sets compact.
#include "text/engine/TextAllocator.h"

#include "kernel/log/Log.h"
#include "text/ParagraphFormatCopy.h"

namespace Rediduduv {

// Keeps one shared object per distinct format: a request is looked up by hash and equality, and
// either the stored object gains a reference or a copy is made and stored. The sets hold no
// references, so an interned format points back here through its allocator field and is removed
// when it is destroyed. A null allocator field marks a format that is in no set. Before an
// insertion a full set is checked against its threshold, which trims the table and moves the
// limit.
TextAllocator::TextAllocator(Heap* heap, uint32_t flags)
    : heap_(heap), defaultTextFormat_(heap ? new (heap) TextFormat(heap) : new TextFormat(nullptr)), flags_(flags) {}

TextAllocator::~TextAllocator() {
    // Formats that outlive the allocator must not reach back into it.
    for (TextFormat* format : textFormats_)
        format->allocator = nullptr;
    for (ParagraphFormat* format : paragraphFormats_)
        format->allocator = nullptr;
    // This is the one reference the allocator itself holds; the set entries belong to their
    // holders and are not released.
    if (defaultTextFormat_)
        defaultTextFormat_->Release();
}

TextFormat* TextAllocator::AllocateTextFormat(const TextFormat& format) {
    // A format with the image bit set skips the lookup because it is not added to the set below;
    // each request gets its own copy.
    if (!(format.presence & TextFormat::kImage)) {
        int64_t i = textFormats_.FindIndexWithHash(&format, format.GetHash());
        if (i >= 0) {
            TextFormat* found = textFormats_.PayloadAt(i);
            found->AddRef();
            return found;
        }
        if (textFormats_.GetSize() >= textFormatThreshold_)
            CheckTextFormatThreshold(false);
    }
    TextFormat* copy = heap_ ? new (heap_) TextFormat(format, this) : new TextFormat(format, this);
    if (!copy) {
        LogKernelError("text: no memory for a text format");
        return nullptr;
    }
    if ((flags_ & kNoFontHandles) && (copy->presence & TextFormat::kFontHandle))
        copy->ClearFontHandle();
    if (!(copy->presence & TextFormat::kImage)) {
        // Dropping the handle does not change the hash, which only notes that a handle is held.
        if (!textFormats_.AddWithHash(static_cast<TextFormat*>(copy), copy->GetHash()))
            copy->allocator = nullptr; // still usable, only not shared
    } else {
        copy->allocator = nullptr;
    }
    return copy;
}

// The hash is computed once for both lookup and insertion, so the copy must hash the same as its
// source.
ParagraphFormat* TextAllocator::AllocateParagraphFormat(const ParagraphFormat& format) {
    uint64_t hash = format.GetHash();
    int64_t i = paragraphFormats_.FindIndexWithHash(&format, hash);
    if (i >= 0) {
        ParagraphFormat* found = paragraphFormats_.PayloadAt(i);
        found->AddRef();
        return found;
    }
    if (paragraphFormats_.GetSize() >= paragraphFormatThreshold_)
        CheckParagraphFormatThreshold(false);
    ParagraphFormat* copy = heap_ ? new (heap_) ParagraphFormat : new ParagraphFormat;
    if (!copy) {
        LogKernelError("text: no memory for a paragraph format");
        return nullptr;
    }
    ParagraphFormatCopyConstruct(copy, format, this);
    if (!paragraphFormats_.AddWithHash(static_cast<ParagraphFormat*>(copy), hash))
        copy->allocator = nullptr;
    return copy;
}

// With 100 entries and a threshold of 100, a capacity of 125 is requested and the threshold
// becomes 110, so insertions trigger the next resize only ten formats later. A count below the
// threshold and no higher than 100 brings the threshold back to 100.
template <class Set> void TextAllocator::CheckThreshold(Set& set, uint32_t& threshold, bool keepTable) {
    size_t count = set.GetSize();
    if (!keepTable && count >= 4)
        set.SetCapacity(count * 5 / 4);
    if (count >= threshold)
        threshold = uint32_t(count + 10);
    else if (count <= 100 || set.GetCapacity() == 0)
        threshold = 100;
}

void TextAllocator::CheckTextFormatThreshold(bool keepTable) {
    CheckThreshold(textFormats_, textFormatThreshold_, keepTable);
}

void TextAllocator::CheckParagraphFormatThreshold(bool keepTable) {
    CheckThreshold(paragraphFormats_, paragraphFormatThreshold_, keepTable);
}

// The search uses the format's current hash, then pointer identity, so the hash must still be the
// one it was stored under.
void TextAllocator::ForgetTextFormat(TextFormat* format) {
    int64_t i = textFormats_.FindIndex(FormatIdentity<TextFormat>{format});
    if (i >= 0)
        textFormats_.RemoveIndex(i);
}

void TextAllocator::ForgetParagraphFormat(ParagraphFormat* format) {
    int64_t i = paragraphFormats_.FindIndex(FormatIdentity<ParagraphFormat>{format});
    if (i >= 0)
        paragraphFormats_.RemoveIndex(i);
}

} // namespace Rediduduv
