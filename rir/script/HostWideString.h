// HostWideString: the counted holder behind a managed wide-string host value, shared by both
// script machines: the string entry it was made from (counted) and the text as 16-bit units with
// a terminating zero, laid out right after the holder, so the host value's payload (the
// characters) leads back to both.
// The count is atomic (the host may keep the value on another thread); the rest is game thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/ref/RefCount.h"
#include "rir/string/ASStringEntry.h"

namespace Rediduduv {
class Heap;

namespace RIr {

class HostWideString final : public RefCountImpl {
public:
    // The text of entry decoded from UTF-8 (characters above U+FFFF as surrogate pairs), in a
    // block of heap; count 1 for the caller. Null when the heap has no room.
    static HostWideString* Create(Heap* heap, ASStringEntry* entry);
    // The holder whose characters these are.
    static HostWideString* FromChars(const char16_t* chars) {
        return reinterpret_cast<HostWideString*>(const_cast<char16_t*>(chars)) - 1;
    }

    const char16_t* GetChars() const { return reinterpret_cast<const char16_t*>(this + 1); }
    size_t GetLength() const { return length_; }
    ASStringEntry* GetEntry() const { return entry_; }

    static void operator delete(void* block);

private:
    HostWideString(ASStringEntry* entry, size_t length);
    ~HostWideString() override;

    ASStringEntry* entry_;
    size_t length_;
};

// The 16-bit units the UTF-8 text needs (a character above U+FFFF takes two).
size_t Utf8ToUtf16Length(const char* text, size_t size);
// Writes them (without the terminating zero); out has room for Utf8ToUtf16Length units.
void Utf8ToUtf16(const char* text, size_t size, char16_t* out);

} // namespace RIr
} // namespace Rediduduv
