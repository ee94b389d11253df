// A growable, always NUL-terminated byte buffer for building text piece by piece, growing in
// steps of 512 bytes. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Rediduduv {

class Heap;
class String;

class StringBuilder {
public:
    static constexpr size_t kGrowthStep = 512;

    // heap: where the first block comes from (null: the global heap).
    explicit StringBuilder(Heap* heap = nullptr) : heap_(heap) {}
    StringBuilder(const char* text, Heap* heap);
    StringBuilder(const char* bytes, size_t length, Heap* heap);
    ~StringBuilder();
    StringBuilder(const StringBuilder&) = delete;
    StringBuilder& operator=(const StringBuilder&) = delete;

    static StringBuilder InitFromCString(const char* text, Heap* heap) { return StringBuilder(text, heap); }
    static StringBuilder InitFromBuffer(const char* bytes, size_t length, Heap* heap) {
        return StringBuilder(bytes, length, heap);
    }

    // Size becomes n (content beyond the old size is unset), the capacity grows to the next
    // multiple of the step above n when needed. False, with nothing changed, when the heap has
    // no room.
    bool Resize(size_t n);
    // Grows the capacity above n without changing the content.
    bool Reserve(size_t n);
    void Clear() { Resize(0); }
    void AssignCString(const char* text);
    // kUtf8ToNul (-1) appends up to the NUL; null or 0 bytes do nothing.
    void AppendBuffer(const char* bytes, ptrdiff_t length);
    void AppendChar(uint32_t c);
    void AppendWide(const char16_t* wide, ptrdiff_t count);
    void AppendString(const String& text);

    // Characters; remembers when every character is one byte.
    size_t GetLength();
    size_t GetSize() const { return size_; }
    size_t GetCapacity() const { return capacity_; }
    bool IsEmpty() const { return size_ == 0; }
    // Null until the first allocation.
    const char* GetData() const { return data_; }
    char* GetData() { return data_; }
    const char* ToCStr() const { return data_ ? data_ : ""; }

private:
    bool Grow(size_t n);

    char* data_ = nullptr;
    uint64_t size_ = 0;
    uint64_t capacity_ = 0;
    uint64_t growthStep_ = kGrowthStep;
    uint8_t asciiLength_ = 0;
    Heap* heap_ = nullptr;
};

} // namespace Rediduduv
