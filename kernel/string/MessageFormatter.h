// Formats texts with numbered placeholders ("File {0} does not exist!", "0x{0:x}") and typed
// arguments, and printf-style texts through the same machinery. A formatter lives on the
// caller's stack for one message and belongs to the thread that made it; the format text and
// the bound texts must outlive it.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "kernel/container/Array.h"
#include "kernel/string/MessageFormatterArgs.h"
#include "kernel/string/String.h"
#include "kernel/string/StringBuilder.h"
#include "kernel/string/StringSlice.h"

namespace Rediduduv {

class Heap;

// Where the result goes: a String (in its own heap), a StringBuilder (appended), or a byte
// buffer (cut to its size and NUL-terminated).
struct MessageSink {
    enum Kind : uint8_t { kString = 0, kBuilder = 1, kBuffer = 2 };

    Kind kind;
    void* destination;
    size_t bufferSize;

    static MessageSink ToString(String& s) { return {kString, &s, 0}; }
    static MessageSink ToBuilder(StringBuilder& b) { return {kBuilder, &b, 0}; }
    static MessageSink ToBuffer(char* buffer, size_t size) { return {kBuffer, buffer, size}; }
};

// Hands out 8-aligned blocks from a 512-byte buffer, then from the heap.
class InlineBufferAllocator {
public:
    static constexpr size_t kSize = 512;

    explicit InlineBufferAllocator(Heap* heap = nullptr) : heap_(heap) {}
    InlineBufferAllocator(const InlineBufferAllocator&) = delete;
    InlineBufferAllocator& operator=(const InlineBufferAllocator&) = delete;

    void* Alloc(size_t size);
    // Frees through the global heap unless the block lies in the buffer.
    void Free(void* block);
    bool Owns(const void* block) const {
        const char* p = static_cast<const char*>(block);
        return p >= buffer_ && p < buffer_ + kSize;
    }

private:
    Heap* heap_;
    alignas(16) char buffer_[kSize];
    char* current_ = buffer_;
    size_t left_ = kSize;
};

class MessageFormatter {
public:
    static constexpr uint16_t kUnnumbered = 0xFFFF;
    static constexpr size_t kInlineSlots = 16;

    explicit MessageFormatter(MessageSink sink) : sink_(sink) {}
    ~MessageFormatter();
    MessageFormatter(const MessageFormatter&) = delete;
    MessageFormatter& operator=(const MessageFormatter&) = delete;

    // Splits the format into literal and placeholder slots; null or "" gives none.
    void Parse(const char* format);

    // Binders: each binds the next argument number to every placeholder naming it.
    void AddIntArg(int32_t value);
    void AddUIntArg(uint32_t value);
    void AddInt64Arg(int64_t value);
    void AddUInt64Arg(uint64_t value);
    void AddDoubleArg(double value);
    void AddBoolArg(bool value);
    void BindCString(const char* text);
    void BindString(const String& text);
    void BindSlice(StringSlice text);

    // The binder for a value's type.
    template <class T> void Bind(const T& value) {
        if constexpr (std::is_same_v<T, bool>) {
            AddBoolArg(value);
        } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
            using U = std::conditional_t<std::is_enum_v<T>, std::underlying_type<T>, std::common_type<T>>;
            using I = typename U::type;
            if constexpr (std::is_signed_v<I>) {
                if constexpr (sizeof(I) <= 4)
                    AddIntArg(int32_t(value));
                else
                    AddInt64Arg(int64_t(value));
            } else {
                if constexpr (sizeof(I) <= 4)
                    AddUIntArg(uint32_t(value));
                else
                    AddUInt64Arg(uint64_t(value));
            }
        } else if constexpr (std::is_floating_point_v<T>) {
            AddDoubleArg(double(value));
        } else if constexpr (std::is_convertible_v<const T&, const char*>) {
            BindCString(value);
        } else if constexpr (std::is_base_of_v<String, T>) {
            BindString(value);
        } else {
            BindSlice(StringSlice(value));
        }
    }

    // Gives unnumbered placeholders their empty text and writes the result; returns its length.
    size_t Finish();
    void Finalize();
    size_t GetResultLength() const { return size_t(resultLength_); }

    // Used by the binders and by formatters that replace themselves ("sw", "r").
    bool FindNextArgSlot();
    void BindArgFormatter(ArgFormatter* formatter);
    void ReplaceCurrentFormatter(ArgFormatter* formatter);
    // Adds an owned formatter as the next slot (the printf path), parsing options first.
    void AddBoundSlot(ArgFormatter* formatter, StringSlice options);
    void AddLiteral(const char* text, size_t length);
    // Constructs a formatter in the inline area (or the heap) and records it for destruction.
    template <class F, class... A> F* NewFormatter(A&&... args) {
        void* block = allocator_.Alloc(sizeof(F));
        if (!block)
            return nullptr;
        F* f = new (block) F(this, static_cast<A&&>(args)...);
        f->nextOwned = owned_;
        owned_ = f;
        return f;
    }

    size_t GetSlotCount() const { return size_t(slotCount_); }
    // Copies the pieces in slot order, at most room bytes; returns the bytes copied.
    size_t CopyPieces(char* destination, size_t room);

private:
    struct Slot {
        enum Kind : uint8_t { kLiteral = 0, kPlaceholder = 1, kBound = 2 };
        union {
            const char* text;        // literal text or option text
            ArgFormatter* formatter; // bound
        };
        uint32_t length; // literal or option length, not limited to one byte
        uint16_t argNumber;
        uint8_t kind;
        uint8_t owned;
    };

    Slot* SlotAt(size_t i) { return i < kInlineSlots ? &inline_[i] : &overflow_[i - kInlineSlots]; }
    Slot* NewSlot();
    template <class F, class... A> void BindEach(A... args);

    char escape_ = '%';
    uint32_t currentArg_ = 0;
    uint32_t unnumberedCount_ = 0;
    int64_t firstUnconsumed_ = -1;
    uint64_t resultLength_ = 0;
    int64_t currentSlot_ = -1;
    MessageSink sink_;
    uint64_t slotCount_ = 0;
    Array<Slot> overflow_;
    Slot inline_[kInlineSlots];
    InlineBufferAllocator allocator_;
    ArgFormatter* owned_ = nullptr;
};

// Formats a printf-style text (%d %i %u %x %X %o %e %E %f %g %G %s %c %p, with flags, width,
// precision and the size modifiers h l ll I z j t) into the sink; returns the result length.
size_t FormatMessageInto(MessageSink sink, const char* format, ...) __attribute__((format(printf, 2, 3)));
size_t FormatMessageIntoVarg(MessageSink sink, const char* format, va_list args);

// One call: parse, bind the arguments in order, finish.
template <class... A> size_t FormatMessage(MessageSink sink, const char* format, const A&... args) {
    MessageFormatter formatter(sink);
    formatter.Parse(format);
    (formatter.Bind(args), ...);
    return formatter.Finish();
}

template <class... A> String FormatMessageToString(const char* format, const A&... args) {
    String result;
    FormatMessage(MessageSink::ToString(result), format, args...);
    return result;
}

} // namespace Rediduduv
