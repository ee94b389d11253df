// MessageFormatter: parsing formats into slots, binding arguments, writing the result into
// its sink, and the printf-style entry point over the same slots.
#include "kernel/string/MessageFormatter.h"

#include <cstring>

#include "kernel/heap/Heap.h"
#include "kernel/heap/Memory.h"

namespace Rediduduv {

namespace {

inline bool MessageFormatterIsDigit(char c) {
    return c >= '0' && c <= '9';
}
inline bool MessageFormatterIsSpace(char c) {
    // The range from tab to carriage return covers codes 9 to 13: tab, line feed, vertical tab,
    // form feed and carriage return.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Writes the pieces of a formatter straight into a new String descriptor.
class MessageFormatterPieces : public StringProducer {
public:
    explicit MessageFormatterPieces(MessageFormatter* formatter) : formatter_(formatter) {}
    void Fill(char* destination, size_t length) override {
        size_t n = formatter_->CopyPieces(destination, length);
        // If the pieces come out shorter than the requested length, the rest is zeroed so the
        // string holds no uninitialised bytes.
        if (n < length)
            memset(destination + n, 0, length - n);
    }

private:
    MessageFormatter* formatter_;
};

// The printf conversion %c: one byte, as printf writes it.
class MessageFormatterCharArg : public ArgFormatter {
public:
    MessageFormatterCharArg(MessageFormatter* owner, char c) : ArgFormatter(owner), byte_(c) {}
    // The byte is fixed at construction, so there is nothing to compute before GetResult.
    void Convert() override { converted_ = true; }
    // The slice points into this object and is valid only while it lives. Its length is 1 even for
    // a zero byte, which is therefore written like any other.
    StringSlice GetResult() const override { return StringSlice(&byte_, 1); }

private:
    char byte_;
};

} // namespace

// --- InlineBufferAllocator ---

void* InlineBufferAllocator::Alloc(size_t size) {
    // A request that does not fit goes to the heap and leaves current_ and left_ alone, so a
    // smaller one may still be served from the buffer later.
    if (left_ < size)
        return heap_ ? heap_->AllocAligned(size, 8) : Memory::AllocAligned(size, 8);
    char* block = current_;
    // Rounds the next free offset up to a multiple of 8: a block of 13 bytes at offset 8 ends at
    // 21, and the next one starts at 24.
    size_t used = (size_t(current_ - buffer_) + size + 7) & ~size_t(7);
    // Rounding can carry the offset to the end of the buffer or beyond, so the position is clamped
    // there and left_ cannot wrap below zero.
    if (used >= kSize) {
        current_ = buffer_ + kSize;
        left_ = 0;
    } else {
        current_ = buffer_ + used;
        left_ = kSize - used;
    }
    return block;
}

void InlineBufferAllocator::Free(void* block) {
    // Blocks inside the buffer are not reclaimed one by one; their space goes away with the
    // allocator.
    if (block && !Owns(block))
        Memory::Free(block);
}

// --- MessageFormatter ---

MessageFormatter::~MessageFormatter() {
    ArgFormatter* f = owned_;
    while (f) {
        // The link lives inside the formatter, so it is read before the destructor runs and the
        // memory is released.
        ArgFormatter* next = f->nextOwned;
        f->~ArgFormatter();
        allocator_.Free(f);
        f = next;
    }
}

MessageFormatter::Slot* MessageFormatter::NewSlot() {
    Slot* slot;
    if (slotCount_ < kInlineSlots) {
        slot = &inline_[slotCount_];
    } else {
        // A failed PushBack leaves slotCount_ unchanged, so the count covers only slots that exist
        // and callers just lose this piece.
        if (!overflow_.PushBack(Slot{}))
            return nullptr;
        slot = &overflow_[overflow_.GetSize() - 1];
    }
    ++slotCount_;
    memset(static_cast<void*>(slot), 0, sizeof(Slot));
    return slot;
}

// The slot points at the text without copying it, so the text must stay valid until the pieces
// have been written. A zero length adds no slot.
void MessageFormatter::AddLiteral(const char* text, size_t length) {
    // Lengths are 32-bit: longer pieces take several slots rather than being cut.
    while (length > 0) {
        size_t n = length > 0xFFFFFFFFu ? 0xFFFFFFFFu : length;
        Slot* slot = NewSlot();
        if (!slot)
            return;
        slot->kind = Slot::kLiteral;
        slot->text = text;
        slot->length = uint32_t(n);
        text += n;
        length -= n;
    }
}

void MessageFormatter::Parse(const char* format) {
    if (!format)
        return;
    const char* p = format;
    const char* literal = p;
    while (*p) {
        char c = *p;
        // An escape as the last byte of the format has nothing to escape and stays ordinary text.
        // Otherwise p moves two bytes, so an escaped '{' is not taken for a placeholder.
        if (c == escape_ && p[1] != 0) {
            // The escaped byte starts the next literal piece.
            AddLiteral(literal, size_t(p - literal));
            literal = p + 1;
            p += 2;
            continue;
        }
        if (c != '{') {
            ++p;
            continue;
        }
        AddLiteral(literal, size_t(p - literal));
        const char* open = p + 1;
        const char* close = open;
        while (*close && *close != '}')
            ++close;
        if (!*close) {
            // An open placeholder at the end is dropped.
            literal = p = close;
            break;
        }
        literal = p = close + 1;
        // "{}" makes no slot and takes no argument; it simply vanishes from the output.
        if (open == close)
            continue;
        const char* q = open;
        while (q < close && MessageFormatterIsSpace(*q))
            ++q;
        Slot* slot = NewSlot();
        if (!slot)
            continue;
        slot->kind = Slot::kPlaceholder;
        const char* options = q;
        // A leading number selects the argument: "{1:x}" gives argNumber 1 with options "x", and
        // "{1}" gives empty options. Without a number, as in "{name}", the whole text becomes the
        // options and the slot waits for Finish.
        if (q < close && MessageFormatterIsDigit(*q)) {
            uint32_t n = 0;
            while (q < close && MessageFormatterIsDigit(*q)) {
                n = n * 10 + uint32_t(*q - '0');
                // Clamping at every digit also keeps n * 10 inside 32 bits however many digits
                // follow, and leaves kUnnumbered itself to placeholders without a number.
                if (n >= kUnnumbered)
                    n = kUnnumbered - 1; // never bound rather than wrapped onto a small number
                ++q;
            }
            slot->argNumber = uint16_t(n);
            // The search is limited to the placeholder, so a colon later in the format is not
            // picked up. Text between the number and the colon is ignored.
            const char* colon = static_cast<const char*>(memchr(q, ':', size_t(close - q)));
            options = colon ? colon + 1 : close;
        } else {
            slot->argNumber = kUnnumbered;
            ++unnumberedCount_;
        }
        slot->text = options;
        slot->length = uint32_t(close - options);
        // Set at the first placeholder only; later searches move it forward. NewSlot has already
        // counted the slot, hence the minus one.
        if (firstUnconsumed_ < 0)
            firstUnconsumed_ = int64_t(slotCount_ - 1);
    }
    AddLiteral(literal, size_t(p - literal));
}

// Finds the next slot waiting for currentArg_ and records it in currentSlot_. On the way,
// firstUnconsumed_ moves past the leading run of literal and bound slots. For "{0} {1}", once {0}
// is bound, the search that ends argument 0 moves it from slot 0 to slot 2, where argument 1
// starts.
bool MessageFormatter::FindNextArgSlot() {
    if (firstUnconsumed_ < 0)
        return false;
    bool advancing = true;
    for (uint64_t i = uint64_t(firstUnconsumed_); i < slotCount_; ++i) {
        Slot* slot = SlotAt(size_t(i));
        if (slot->kind == Slot::kPlaceholder) {
            if (slot->argNumber == currentArg_) {
                currentSlot_ = int64_t(i);
                return true;
            }
            // This placeholder still waits for another argument, so firstUnconsumed_ must not pass
            // it. In "{1} {0}", argument 0 is bound first and the start stays at {1}.
            advancing = false;
        } else if (advancing) {
            firstUnconsumed_ = int64_t(i + 1);
        }
    }
    return false;
}

void MessageFormatter::BindArgFormatter(ArgFormatter* formatter) {
    if (currentSlot_ < 0)
        return;
    Slot* slot = SlotAt(size_t(currentSlot_));
    StringSlice options(slot->text, slot->length);
    // The slot is bound before ParseOptions runs, so a ReplaceCurrentFormatter call made from
    // there would find a bound current slot.
    slot->kind = Slot::kBound;
    slot->formatter = formatter;
    slot->owned = 1;
    if (formatter && options.size > 0)
        formatter->ParseOptions(options);
}

// Swaps the formatter of the slot bound last. Options are not parsed again for the new one, and
// the displaced one is not destroyed here.
void MessageFormatter::ReplaceCurrentFormatter(ArgFormatter* formatter) {
    if (currentSlot_ < 0)
        return;
    Slot* slot = SlotAt(size_t(currentSlot_));
    if (slot->kind == Slot::kBound)
        slot->formatter = formatter;
}

// Appends a slot that is bound from the start, for printf, where arguments arrive in output order
// and no placeholder waits for them. A null formatter still takes a slot but writes nothing.
void MessageFormatter::AddBoundSlot(ArgFormatter* formatter, StringSlice options) {
    Slot* slot = NewSlot();
    if (!slot)
        return;
    slot->kind = Slot::kBound;
    slot->formatter = formatter;
    slot->owned = 1;
    currentSlot_ = int64_t(slotCount_ - 1);
    if (formatter && options.size > 0)
        formatter->ParseOptions(options);
}

template <class F, class... A> void MessageFormatter::BindEach(A... args) {
    // One argument may fill several placeholders: "{0} {0}" gets two formatters, each with its own
    // options. Binding changes the slot's kind, which is what ends the loop.
    while (FindNextArgSlot()) {
        // A failed allocation still binds the slot (to nothing), so the search moves on.
        BindArgFormatter(NewFormatter<F>(args...));
    }
    // Counts the argument even when no placeholder used it, so later arguments keep their numbers.
    ++currentArg_;
}

void MessageFormatter::AddIntArg(int32_t value) {
    // Going through int64_t extends the sign: -1 becomes 64 set bits, which the signed flag lets
    // the formatter read back as -1.
    BindEach<IntegerArgFormatter>(uint64_t(int64_t(value)), true, false);
}
void MessageFormatter::AddUIntArg(uint32_t value) {
    BindEach<IntegerArgFormatter>(uint64_t(value), false, false);
}
void MessageFormatter::AddInt64Arg(int64_t value) {
    BindEach<IntegerArgFormatter>(uint64_t(value), true, true);
}
void MessageFormatter::AddUInt64Arg(uint64_t value) {
    BindEach<IntegerArgFormatter>(value, false, true);
}
void MessageFormatter::AddDoubleArg(double value) {
    BindEach<FloatArgFormatter>(value);
}
void MessageFormatter::AddBoolArg(bool value) {
    BindEach<BoolArgFormatter>(value);
}
void MessageFormatter::BindCString(const char* text) {
    BindEach<TextArgFormatter>(text);
}
void MessageFormatter::BindString(const String& text) {
    BindEach<TextArgFormatter>(text.ToCStr(), text.GetSize());
}
void MessageFormatter::BindSlice(StringSlice text) {
    // A null slice is bound as empty text, and its size is dropped so that nothing is read through
    // the null pointer.
    BindEach<TextArgFormatter>(text.data ? text.data : "", text.data ? text.size : 0);
}

size_t MessageFormatter::Finish() {
    if (unnumberedCount_ > 0) {
        // Placeholders without a number carry kUnnumbered as their argNumber, so the ordinary
        // search finds them once currentArg_ has that value. This must come after the real
        // arguments, since it overwrites their counter. A numbered placeholder that got no
        // argument stays unbound and writes nothing.
        currentArg_ = kUnnumbered;
        while (FindNextArgSlot())
            BindArgFormatter(NewFormatter<DefaultArgFormatter>());
    }
    Finalize();
    return size_t(resultLength_);
}

// Writes the pieces in slot order, cutting the last one at room, and returns the bytes written
// without adding a terminator. The formatters must have been converted already, which Finalize
// does.
size_t MessageFormatter::CopyPieces(char* destination, size_t room) {
    size_t written = 0;
    for (uint64_t i = 0; i < slotCount_ && written < room; ++i) {
        Slot* slot = SlotAt(size_t(i));
        StringSlice piece;
        if (slot->kind == Slot::kLiteral)
            piece = StringSlice(slot->text, slot->length);
        else if (slot->kind == Slot::kBound && slot->formatter)
            piece = slot->formatter->GetResult();
        size_t n = piece.size < room - written ? piece.size : room - written;
        // An empty piece may have a null data pointer, which must not be handed to memcpy.
        if (n > 0)
            memcpy(destination + written, piece.data, n);
        written += n;
    }
    return written;
}

// Works in two passes: the first converts each bound argument and sums the lengths, the second
// copies into a sink whose size is then known. With no destination, only the length is computed.
void MessageFormatter::Finalize() {
    uint64_t total = 0;
    for (uint64_t i = 0; i < slotCount_; ++i) {
        Slot* slot = SlotAt(size_t(i));
        if (slot->kind == Slot::kLiteral) {
            total += slot->length;
        } else if (slot->kind == Slot::kBound && slot->formatter) {
            slot->formatter->Convert();
            total += slot->formatter->GetResult().size;
        }
    }
    resultLength_ = total;
    if (!sink_.destination)
        return;
    switch (sink_.kind) {
    case MessageSink::kString: {
        MessageFormatterPieces pieces(this);
        static_cast<String*>(sink_.destination)->AssignFilled(pieces, size_t(total));
        break;
    }
    case MessageSink::kBuilder: {
        auto* builder = static_cast<StringBuilder*>(sink_.destination);
        size_t old = builder->GetSize();
        // The data pointer is fetched after Resize, which may move the storage. If Resize fails,
        // nothing is copied, though resultLength_ still reports the full length.
        if (builder->Resize(old + size_t(total)))
            CopyPieces(builder->GetData() + old, size_t(total));
        break;
    }
    case MessageSink::kBuffer: {
        if (sink_.bufferSize == 0)
            break;
        char* buffer = static_cast<char*>(sink_.destination);
        // One byte is kept for the terminator: a 4-byte buffer receives "hel" and a zero for
        // "hello", while resultLength_ stays 5. A buffer of size zero has no room even for the
        // terminator and is left alone.
        size_t n = CopyPieces(buffer, sink_.bufferSize - 1);
        buffer[n] = 0;
        break;
    }
    }
}

// --- printf ---

size_t FormatMessageIntoVarg(MessageSink sink, const char* format, va_list args) {
    MessageFormatter formatter(sink);
    if (format) {
        const char* p = format;
        const char* literal = p;
        while (*p) {
            if (*p != '%' || p[1] == 0) {
                ++p;
                continue;
            }
            // The next literal starts at the second percent sign: "50%% off" gives the pieces "50"
            // and "% off".
            if (p[1] == '%') {
                formatter.AddLiteral(literal, size_t(p - literal));
                literal = p + 1;
                p += 2;
                continue;
            }
            const char* field = p + 1;
            // Collects flags, width and precision as the options text. The test of *q comes first
            // because strchr also finds the terminating zero.
            const char* q = field;
            while (*q && (MessageFormatterIsDigit(*q) || strchr(" #+-.*", *q)))
                ++q;
            StringSlice options(field, size_t(q - field));
            bool is64 = false;
            while (*q && strchr("hlIzjtqL", *q)) {
                // I64 and I32 are matched whole before the single-letter step, otherwise their
                // digits would be taken for the conversion.
                if (*q == 'I' && q[1] == '6' && q[2] == '4') {
                    is64 = true;
                    q += 3;
                    continue;
                }
                if (*q == 'I' && q[1] == '3' && q[2] == '2') {
                    q += 3;
                    continue;
                }
                // An h leaves the width at int, because short and char arguments are promoted to
                // int when passed through an ellipsis.
                if (*q != 'h' && *q != 'I')
                    is64 = true;
                ++q;
            }
            char conversion = *q;
            if (!conversion)
                break; // an unfinished conversion stays literal text
            if (!strchr("diuxXoeEfgGscpn", conversion)) {
                p = q + 1; // unknown: kept as it is, consuming no argument
                continue;
            }
            // The text before the conversion must get its slot first, since slots are written in
            // the order they are added.
            formatter.AddLiteral(literal, size_t(p - literal));
            // '*' takes its value from the arguments; it is consumed and ignored.
            for (const char* s = field; s < options.data + options.size; ++s) {
                // Each star is read before the value, the order in which the caller passed them:
                // "%*d" takes two ints, and skipping the first would shift all later arguments.
                if (*s == '*')
                    (void)va_arg(args, int);
            }
            ArgFormatter* arg = nullptr;
            switch (conversion) {
            case 'd':
            case 'i': {
                int64_t v = is64 ? int64_t(va_arg(args, long long)) : int64_t(va_arg(args, int));
                arg = formatter.NewFormatter<IntegerArgFormatter>(uint64_t(v), true, is64);
                break;
            }
            case 'u':
            case 'x':
            case 'X':
            case 'o': {
                // Reading 32-bit values as unsigned avoids sign extension: -1 with %x gives eight
                // hex digits, not sixteen.
                uint64_t v =
                    is64 ? uint64_t(va_arg(args, unsigned long long)) : uint64_t(va_arg(args, unsigned));
                auto* f = formatter.NewFormatter<IntegerArgFormatter>(v, false, is64);
                if (f && conversion != 'u') {
                    // Octal uses 8, both hex forms 16; %u keeps the formatter's own radix.
                    f->SetRadix(conversion == 'o' ? 8 : 16);
                    f->Flags().upper = conversion == 'X';
                }
                arg = f;
                break;
            }
            case 'p': {
                uint64_t v = uint64_t(reinterpret_cast<uintptr_t>(va_arg(args, void*)));
                // The prefix is a literal slot of its own, added before the number's slot so that
                // it comes out in front.
                formatter.AddLiteral("0x", 2);
                auto* f = formatter.NewFormatter<IntegerArgFormatter>(v, false, true);
                if (f) {
                    f->SetRadix(16);
                    f->Flags().upper = false;
                }
                arg = f;
                break;
            }
            case 'e':
            case 'E':
            case 'f':
            case 'g':
            case 'G': {
                auto* f = formatter.NewFormatter<FloatArgFormatter>(va_arg(args, double));
                if (f)
                    f->SetMode(conversion);
                arg = f;
                break;
            }
            case 's':
                arg = formatter.NewFormatter<TextArgFormatter>(va_arg(args, const char*));
                break;
            case 'c':
                // A char passed through an ellipsis arrives as an int and is narrowed back to one
                // byte.
                arg = formatter.NewFormatter<MessageFormatterCharArg>(char(va_arg(args, int)));
                break;
            case 'n':
                (void)va_arg(args, void*); // never written through
                break;
            }
            // %n has taken its pointer, which keeps later arguments in step, but gets no slot and
            // so prints nothing.
            if (conversion != 'n')
                formatter.AddBoundSlot(arg, options);
            literal = p = q + 1;
        }
        formatter.AddLiteral(literal, size_t(p - literal));
    }
    // Finalize is enough here: Parse is not used, so there are no placeholders for Finish to fill,
    // and braces in the format are plain text.
    formatter.Finalize();
    return formatter.GetResultLength();
}

size_t FormatMessageInto(MessageSink sink, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The callee reads from args, which leaves its value indeterminate afterwards, so va_end is
    // the only thing done with it.
    size_t n = FormatMessageIntoVarg(sink, format, args);
    va_end(args);
    return n;
}

} // namespace Rediduduv
