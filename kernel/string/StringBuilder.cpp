// StringBuilder: the first block from the builder's heap, later ones reallocated in that
// block's own heap.
#include "kernel/string/StringBuilder.h"

#include <cstring>

#include "kernel/log/Log.h"
#include "kernel/heap/Memory.h"
#include "kernel/string/String.h"
#include "kernel/string/Utf8.h"

namespace Rediduduv {

namespace {
// Text is gathered in one block that the builder owns. Appends work out their byte count, have
// Resize make room, then write behind the old end. Resize relies on Grow for memory, and when that
// fails the append returns with the old text intact and only a log line to show for it.
constexpr uint32_t kStringBuilderStatId = 5; // "String"
}

StringBuilder::StringBuilder(const char* text, Heap* heap) : heap_(heap) {
    AssignCString(text);
}

StringBuilder::StringBuilder(const char* bytes, size_t length, Heap* heap) : heap_(heap) {
    if (!bytes)
        length = 0;
    if (Resize(length) && length > 0)
        memcpy(data_, bytes, length);
}

StringBuilder::~StringBuilder() {
    Memory::Free(data_);
}

bool StringBuilder::Grow(size_t n) {
    if (n < capacity_)
        return true;
    // The mask works only while the step is a power of two. With 512, n = 511 gives 512 and n =
    // 512 gives 1024, so a byte for the NUL is left over.
    size_t step = size_t(growthStep_);
    size_t capacity = (n + step) & ~(step - 1);
    // A sum that wraps past the top of size_t comes out at or below n.
    if (capacity <= n) {
        LogKernelError("StringBuilder: size %zu too large\n", n);
        return false;
    }
    void* block = data_ ? Memory::Realloc(data_, capacity, kStringBuilderStatId)
                        : (heap_ ? Memory::AllocInHeap(heap_, capacity, kStringBuilderStatId)
                                 : Memory::Alloc(capacity, kStringBuilderStatId));
    if (!block) {
        LogKernelError("StringBuilder: out of memory for %zu bytes\n", capacity);
        return false;
    }
    // Stored only after the null check, so a failed reallocation keeps the old block and capacity.
    data_ = static_cast<char*>(block);
    capacity_ = capacity;
    return true;
}

bool StringBuilder::Resize(size_t n) {
    if (!Grow(n))
        return false;
    size_ = n;
    // New bytes may not be ASCII, so GetLength must count again.
    asciiLength_ = 0;
    data_[n] = 0;
    return true;
}

bool StringBuilder::Reserve(size_t n) {
    if (n < capacity_)
        return true;
    bool first = data_ == nullptr;
    if (!Grow(n))
        return false;
    // A fresh block has unset bytes; a reallocated one already holds its NUL.
    if (first)
        data_[0] = 0;
    return true;
}

void StringBuilder::AssignCString(const char* text) {
    size_t n = text ? strlen(text) : 0;
    if (Resize(n) && n > 0)
        memmove(data_, text, n);
}

void StringBuilder::AppendBuffer(const char* bytes, ptrdiff_t length) {
    if (!bytes || length == 0)
        return;
    // Measured before Resize, which moves the NUL when the text is the builder's own.
    size_t n = length < 0 ? strlen(bytes) : size_t(length);
    if (n == 0)
        return;
    size_t old = size_t(size_);
    // The bytes may lie inside this builder: keep their offset across a reallocation.
    bool inside = data_ && bytes >= data_ && bytes < data_ + capacity_;
    size_t offset = inside ? size_t(bytes - data_) : 0;
    if (!Resize(old + n))
        return;
    memmove(data_ + old, inside ? data_ + offset : bytes, n);
}

void StringBuilder::AppendChar(uint32_t c) {
    char buffer[8];
    size_t n = 0;
    if (Utf8Encode(buffer, sizeof(buffer), n, c))
        AppendBuffer(buffer, ptrdiff_t(n));
}

void StringBuilder::AppendWide(const char16_t* wide, ptrdiff_t count) {
    if (!wide)
        return;
    size_t units = count < 0 ? WideLength(wide) : size_t(count);
    // Measuring first means a single growth; the loop then passes Utf8Encode the room still left.
    size_t bytes = Utf8LengthOfWide(wide, ptrdiff_t(units));
    size_t old = size_t(size_);
    if (!Resize(old + bytes))
        return;
    size_t position = old;
    for (size_t i = 0; i < units; ++i)
        Utf8Encode(data_, bytes + old - position, position, wide[i]);
    data_[position] = 0;
}

void StringBuilder::AppendString(const String& text) {
    AppendBuffer(text.ToCStr(), ptrdiff_t(text.GetSize()));
}

size_t StringBuilder::GetLength() {
    if (asciiLength_)
        return size_t(size_);
    size_t count = Utf8CharCount(data_, ptrdiff_t(size_));
    // Equal counts mean one byte per character, so later calls return the size without a scan.
    if (count == size_)
        asciiLength_ = 1;
    return count;
}

} // namespace Rediduduv
