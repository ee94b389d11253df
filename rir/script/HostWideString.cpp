// HostWideString: made in the movie's heap from an interned string; its last release drops the
// string entry and frees the block.
#include "rir/script/HostWideString.h"

#include <new>

#include "kernel/heap/Memory.h"
#include "kernel/string/Utf8.h"

namespace Rediduduv {
namespace RIr {

// Turns an interned UTF-8 string into zero-terminated UTF-16 stored in the same block as its
// counted holder. Creation decodes twice, first to count units and size the block, then to write
// them, so both passes must step through the text identically. The holder keeps a reference on the
// string entry until it is destroyed.
size_t Utf8ToUtf16Length(const char* text, size_t size) {
    const char* cursor = text;
    const char* end = text + size;
    size_t units = 0;
    while (cursor < end) {
        uint32_t c = Utf8DecodeNextBounded(cursor, end);
        units += c > 0xFFFF ? 2 : 1;
    }
    return units;
}

void Utf8ToUtf16(const char* text, size_t size, char16_t* out) {
    const char* cursor = text;
    const char* end = text + size;
    while (cursor < end) {
        uint32_t c = Utf8DecodeNextBounded(cursor, end);
        if (c > 0xFFFF) {
            // U+1F600 becomes 0xF600 here, giving the pair D83D DE00.
            c -= 0x10000;
            *out++ = char16_t(0xD800 + (c >> 10));
            *out++ = char16_t(0xDC00 + (c & 0x3FF));
        } else {
            *out++ = char16_t(c);
        }
    }
}

HostWideString::HostWideString(ASStringEntry* entry, size_t length) : entry_(entry), length_(length) {
    entry_->AddRef();
}

HostWideString::~HostWideString() {
    entry_->Release();
}

// The block comes from Memory and not from global new, so it must go back there.
void HostWideString::operator delete(void* block) {
    Memory::Free(block);
}

HostWideString* HostWideString::Create(Heap* heap, ASStringEntry* entry) {
    if (!entry)
        return nullptr;
    // An entry without characters is treated as empty text, leaving just the terminator.
    const char* text = entry->chars ? entry->chars : "";
    const size_t size = entry->chars ? entry->size : 0;
    const size_t length = Utf8ToUtf16Length(text, size);
    const size_t bytes = sizeof(HostWideString) + (length + 1) * sizeof(char16_t);
    void* block = heap ? Memory::AllocInHeap(heap, bytes) : Memory::Alloc(bytes);
    if (!block)
        return nullptr;
    auto* holder = new (block) HostWideString(entry, length);
    // The text starts right behind the holder, which is what lets FromChars step back to it.
    auto* chars = reinterpret_cast<char16_t*>(holder + 1);
    Utf8ToUtf16(text, size, chars);
    chars[length] = 0;
    return holder;
}

} // namespace RIr
} // namespace Rediduduv
