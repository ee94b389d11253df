// Tab-stop block copies for paragraph-format copy construction.
#include "text/ParagraphFormatCopy.h"

#include <cstring>

#include "kernel/log/Log.h"
#include "kernel/heap/Memory.h"

namespace Rediduduv {

// Gives a copied paragraph format a tab-stop block of its own, to be released separately from the
// source's.
uint32_t* ParagraphFormatCopyTabStops(const uint32_t* source) {
    if (!source)
        return nullptr;
    const uint32_t n = source[0];
    // Word 0 is the count, so 3 stops take 4 words; widening first keeps n + 1 from wrapping in 32
    // bits.
    auto* block = static_cast<uint32_t*>(Memory::Alloc((size_t(n) + 1) * sizeof(uint32_t)));
    if (!block) {
        Log::LogError(nullptr, "Paragraph format: no memory for %u tab stops", n);
        return nullptr;
    }
    std::memcpy(block, source, (size_t(n) + 1) * sizeof(uint32_t));
    return block;
}

void ParagraphFormatFreeTabStops(uint32_t* block) {
    if (block)
        Memory::Free(block);
}

} // namespace Rediduduv
