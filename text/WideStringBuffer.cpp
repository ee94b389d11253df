// WideStringBuffer: inline storage first, the global heap once the text outgrows it.
#include "text/WideStringBuffer.h"

#include <cstring>

#include "kernel/heap/Memory.h"
#include "kernel/string/Utf8.h"

namespace Rediduduv {

// Keeps UTF-16 text in the owner's storage or in a heap block. Both setters measure their input,
// call Resize for the room and then write the characters, so a failed allocation leaves the old
// text in place. The destructor and Resize free data_ when it is not inline_.
WideStringBuffer::~WideStringBuffer() {
    if (data_ && data_ != inline_)
        Memory::Free(data_);
}

bool WideStringBuffer::Resize(size_t n) {
    // A heap block is never smaller than the inline storage, so both stay in bounds here.
    if (length_ >= n || n < inlineCapacity_) {
        length_ = n;
        if (data_)
            data_[n] = 0;
        return true;
    }
    // The block holds exactly n + 1 characters with no spare room. After growth the characters
    // from the old terminator's successor up to n are unset until the caller writes them.
    auto* block = static_cast<char16_t*>(Memory::Alloc((n + 1) * sizeof(char16_t)));
    if (!block)
        return false;
    if (data_)
        memcpy(block, data_, (length_ + 1) * sizeof(char16_t));
    else
        block[0] = 0;
    block[n] = 0;
    if (data_ && data_ != inline_)
        Memory::Free(data_);
    data_ = block;
    length_ = n;
    return true;
}

bool WideStringBuffer::SetUtf8(const char* bytes, ptrdiff_t length) {
    if (!bytes)
        return Resize(0);
    size_t count = Utf8CharCount(bytes, length);
    if (!Resize(count))
        return false;
    if (count > 0)
        Utf8ToWide(data_, count + 1, bytes, length);
    return true;
}

bool WideStringBuffer::SetWide(const char16_t* chars, ptrdiff_t length) {
    size_t n = 0;
    if (chars)
        n = length < 0 ? WideLength(chars) : size_t(length);
    if (!Resize(n))
        return false;
    if (n > 0)
        memmove(data_, chars, n * sizeof(char16_t));
    if (data_)
        data_[n] = 0;
    return true;
}

void WideStringBuffer::StripTrailingNewlines() {
    if (!data_ || length_ == 0)
        return;
    size_t end = length_;
    // One NUL counted in the length is dropped first, or it would hide the line breaks before it:
    // a, CR, LF, NUL goes from length 4 to 1.
    if (data_[end - 1] == 0)
        --end;
    while (end > 0 && (data_[end - 1] == 10 || data_[end - 1] == 13)) {
        data_[end - 1] = 0;
        --end;
    }
    if (end < length_)
        length_ = end;
}

} // namespace Rediduduv
