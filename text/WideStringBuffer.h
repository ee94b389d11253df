// A growable UTF-16 buffer that starts in storage its owner supplies (often a stack array) and
// moves to the global heap only when the text outgrows it; always NUL-terminated.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Rediduduv {

// Single thread; not copyable.
class WideStringBuffer {
public:
    WideStringBuffer() = default;
    // inlineStorage holds inlineCapacity characters; the buffer never frees it.
    WideStringBuffer(char16_t* inlineStorage, size_t inlineCapacity)
        : data_(inlineStorage), inline_(inlineStorage), inlineCapacity_(inlineStorage ? inlineCapacity : 0) {
        if (data_ && inlineCapacity_)
            data_[0] = 0;
    }
    ~WideStringBuffer();
    WideStringBuffer(const WideStringBuffer&) = delete;
    WideStringBuffer& operator=(const WideStringBuffer&) = delete;

    // False when a heap block cannot be had; nothing changes then.
    bool Resize(size_t n);
    // Length -1: up to the NUL. Characters at or above U+FFFF become U+FFFD.
    bool SetUtf8(const char* bytes, ptrdiff_t length);
    bool SetWide(const char16_t* chars, ptrdiff_t length);
    // Drops trailing CR and LF characters.
    void StripTrailingNewlines();

    char16_t* GetData() const { return data_; }
    size_t GetLength() const { return length_; }
    bool IsInline() const { return data_ == inline_; }

private:
    char16_t* data_ = nullptr;
    size_t length_ = 0;
    char16_t* inline_ = nullptr;
    size_t inlineCapacity_ = 0;
};

} // namespace Rediduduv
