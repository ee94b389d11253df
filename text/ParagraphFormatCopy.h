// The copy construction of a paragraph format as the text allocator interns it: owner set,
// count 1, the five values and the flag word copied, and a tab-stop block of the copy's own.
// Written over the format's field names so the text engine's ParagraphFormat uses it as it is.
#pragma once

#include <cstdint>

namespace Rediduduv {

// A counted tab-stop block {n; n positions} copied into a new global-heap block of n + 1 words;
// null for a null source or when memory runs out (logged).
uint32_t* ParagraphFormatCopyTabStops(const uint32_t* source);
// Frees a block made by ParagraphFormatCopyTabStops.
void ParagraphFormatFreeTabStops(uint32_t* block);

// Format has allocator, refCount, tabStops, blockIndent, indent, leading, leftMargin, rightMargin
// and flags. The caller allocated format and inserts it in the allocator's interning set.
template <class Format, class Allocator>
Format* ParagraphFormatCopyConstruct(Format* format, const Format& source, Allocator* owner) {
    format->allocator = owner;
    format->refCount = 1;
    format->tabStops = nullptr;
    format->blockIndent = source.blockIndent;
    format->indent = source.indent;
    format->leading = source.leading;
    format->leftMargin = source.leftMargin;
    format->rightMargin = source.rightMargin;
    format->flags = source.flags;
    format->tabStops = ParagraphFormatCopyTabStops(source.tabStops);
    return format;
}

} // namespace Rediduduv
