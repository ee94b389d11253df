// UTF-8 codec of the kernel. Decoding never reads past a NUL (NUL-terminated forms) or past
// the end of a counted range (bounded forms); malformed input becomes U+FFFD.
#include "kernel/string/Utf8.h"

namespace Rediduduv {

namespace {

// Continuation bytes announced by a lead byte (0 for ASCII, -1 for bytes that start nothing),
// the bits the lead contributes, and the smallest value of each form.
struct Utf8LeadInfo {
    int8_t extra;
    uint8_t mask;
};

// The tests go upwards, so each one only needs the upper bound of its range. The two ranges that
// start nothing are 0x80..0xBF, the continuation bytes, and 0xFE..0xFF.
inline Utf8LeadInfo Utf8Lead(uint8_t b) {
    if (b < 0x80)
        return {0, 0x7F};
    if (b < 0xC0)
        return {-1, 0};
    if (b < 0xE0)
        return {1, 0x1F};
    if (b < 0xF0)
        return {2, 0x0F};
    if (b < 0xF8)
        return {3, 0x07};
    if (b < 0xFC)
        return {4, 0x03};
    if (b < 0xFE)
        return {5, 0x01};
    return {-1, 0};
}

// Indexed by the number of continuation bytes. C0 80 decodes to 0, which is below the 0x80 of the
// two-byte form, so it is overlong and becomes U+FFFD.
constexpr uint32_t kUtf8FormMinimum[6] = {0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};

inline bool Utf8IsContinuation(uint8_t b) {
    return (b & 0xC0) == 0x80;
}

} // namespace

// Every path moves the cursor by at least one byte, so a loop over malformed text still advances.
// The cursor must not be null.
uint32_t Utf8DecodeNext(const char*& cursor) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(cursor);
    uint8_t b = *p++;
    if (b < 0x80) {
        cursor = reinterpret_cast<const char*>(p);
        return b;
    }
    Utf8LeadInfo lead = Utf8Lead(b);
    if (lead.extra < 0) {
        cursor = reinterpret_cast<const char*>(p);
        return kUtf8Replacement;
    }
    uint32_t value = b & lead.mask;
    for (int i = 0; i < lead.extra; ++i) {
        uint8_t next = *p;
        // The NUL is tested before the continuation check and left unread, so a sequence cut by
        // the terminator ends the text instead of giving U+FFFD, and the next call still finds the
        // NUL.
        if (next == 0) {
            cursor = reinterpret_cast<const char*>(p);
            return 0;
        }
        // The breaking byte is not consumed, because it may start a character of its own: C3 41
        // gives U+FFFD, then 'A'.
        if (!Utf8IsContinuation(next)) {
            cursor = reinterpret_cast<const char*>(p);
            return kUtf8Replacement;
        }
        // Each continuation byte adds six low bits. For E2 82 AC the value goes from 2 to 0x82 to
        // 0x20AC. The six-byte form fills 31 bits, so the shift cannot overflow.
        value = (value << 6) | (next & 0x3F);
        ++p;
    }
    cursor = reinterpret_cast<const char*>(p);
    // Only the minimum of the form is checked here; surrogate values and values above 0x10FFFF are
    // returned as decoded.
    return value < kUtf8FormMinimum[lead.extra] ? kUtf8Replacement : value;
}

uint32_t Utf8DecodeNextSticky(const char*& cursor) {
    uint32_t c = Utf8DecodeNext(cursor);
    // A zero result has two forms. After a NUL that was read, cursor[-1] is that NUL and the
    // cursor steps back; after a cut sequence the cursor is already on the NUL and cursor[-1] is a
    // nonzero byte of the sequence.
    if (c == 0 && cursor[-1] == 0)
        --cursor;
    return c;
}

uint32_t Utf8DecodeNextBounded(const char*& cursor, const char* end) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(cursor);
    const uint8_t* e = reinterpret_cast<const uint8_t*>(end);
    uint8_t b = *p++;
    if (b < 0x80) {
        cursor = reinterpret_cast<const char*>(p);
        return b;
    }
    Utf8LeadInfo lead = Utf8Lead(b);
    if (lead.extra < 0) {
        cursor = reinterpret_cast<const char*>(p);
        return kUtf8Replacement;
    }
    uint32_t value = b & lead.mask;
    for (int i = 0; i < lead.extra; ++i) {
        // The end is tested before the byte is read. A NUL needs no case of its own: it is not a
        // continuation byte, so it breaks the sequence like any other.
        if (p >= e || !Utf8IsContinuation(*p)) {
            cursor = reinterpret_cast<const char*>(p);
            return kUtf8Replacement;
        }
        value = (value << 6) | (*p & 0x3F);
        ++p;
    }
    cursor = reinterpret_cast<const char*>(p);
    return value < kUtf8FormMinimum[lead.extra] ? kUtf8Replacement : value;
}

size_t Utf8CharCount(const char* bytes, ptrdiff_t length) {
    if (!bytes)
        return 0;
    size_t count = 0;
    // A sequence cut by the NUL is not counted here, since its decode returns 0, while the counted
    // form below counts it as one. The bytes 'A', C3 before a NUL give 1 here, but 2 with length
    // 2.
    if (length == kUtf8ToNul) {
        const char* p = bytes;
        while (Utf8DecodeNext(p) != 0)
            ++count;
        return count;
    }
    if (length <= 0)
        return 0;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes);
    const uint8_t* e = p + length;
    while (p < e) {
        uint8_t b = *p++;
        ++count;
        if (b < 0x80)
            continue;
        int extra = Utf8Lead(b).extra;
        // This takes the same steps as Utf8DecodeNextBounded without building the value, and the
        // two must agree for counts to match character indexes. A stray byte has extra -1, so it
        // counts as one character by itself.
        while (extra-- > 0 && p < e && Utf8IsContinuation(*p))
            ++p;
    }
    return count;
}

size_t Utf8CharIndexToByteOffset(ptrdiff_t index, const char* bytes, ptrdiff_t length) {
    if (index <= 0 || !bytes)
        return 0;
    const char* p = bytes;
    if (length == kUtf8ToNul) {
        for (ptrdiff_t i = 0; i < index; ++i) {
            const char* before = p;
            // If a sequence was cut by the NUL, p already stands on it and is not moved back, so
            // the offset includes the bytes of the cut sequence.
            if (Utf8DecodeNext(p) == 0) {
                // Stop on the NUL rather than past it: the offset stays inside the text.
                if (p > before && p[-1] == 0)
                    --p;
                break;
            }
        }
        return size_t(p - bytes);
    }
    if (length <= 0)
        return 0;
    const char* end = bytes + length;
    // An index past the last character gives length, because the decoder never moves p beyond end.
    for (ptrdiff_t i = 0; i < index && p < end; ++i)
        Utf8DecodeNextBounded(p, end);
    return size_t(p - bytes);
}

uint32_t Utf8CharAt(ptrdiff_t index, const char* bytes, ptrdiff_t length) {
    if (!bytes)
        return 0;
    // A negative index reads the first character, as an index of 0 does.
    if (index < 0)
        index = 0;
    const char* p = bytes;
    if (length == kUtf8ToNul) {
        for (ptrdiff_t i = 0;; ++i) {
            uint32_t c = Utf8DecodeNext(p);
            if (c == 0 || i == index)
                return c;
        }
    }
    if (length <= 0)
        return 0;
    const char* end = bytes + length;
    uint32_t c = 0;
    for (ptrdiff_t i = 0; p < end; ++i) {
        c = Utf8DecodeNextBounded(p, end);
        if (i == index)
            break;
    }
    return c;
}

bool Utf8Encode(char* buffer, size_t room, size_t& position, uint32_t c) {
    unsigned n = Utf8CharLength(c);
    // The whole encoding is checked against room before the first write, so a refusal leaves both
    // the buffer and position unchanged. Room is counted from position, not from the start of the
    // buffer.
    if (n == 0 || room < n)
        return false;
    uint8_t* out = reinterpret_cast<uint8_t*>(buffer) + position;
    if (n == 1) {
        out[0] = uint8_t(c);
    } else {
        // Indexed by the total length of the encoding; entries 0 and 1 are not used here.
        static constexpr uint8_t kLeadMark[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
        // The bytes are filled from the last to the first, so what is left in c fits the lead
        // byte. U+20AC writes AC, then 82, and the remaining 2 joins 0xE0 as E2.
        for (unsigned i = n - 1; i > 0; --i) {
            out[i] = uint8_t(0x80 | (c & 0x3F));
            c >>= 6;
        }
        out[0] = uint8_t(kLeadMark[n] | c);
    }
    position += n;
    return true;
}

size_t WideLength(const char16_t* wide) {
    if (!wide)
        return 0;
    const char16_t* p = wide;
    while (*p)
        ++p;
    return size_t(p - wide);
}

size_t Utf8LengthOfWide(const char16_t* wide, ptrdiff_t count) {
    if (!wide)
        return 0;
    size_t n = count == kUtf8ToNul ? WideLength(wide) : (count > 0 ? size_t(count) : 0);
    size_t bytes = 0;
    for (size_t i = 0; i < n; ++i) {
        char16_t u = wide[i];
        // Units are measured one by one, as WideToUtf8 encodes them, so a surrogate pair takes 3 +
        // 3 bytes, not 4. The sum leaves out the terminating NUL.
        bytes += u < 0x80 ? 1 : (u < 0x800 ? 2 : 3);
    }
    return bytes;
}

size_t Utf8ToWide(char16_t* destination, size_t capacity, const char* bytes, ptrdiff_t length) {
    if (capacity == 0 || !destination)
        return 0;
    size_t n = 0;
    // One unit is held back so that the final NUL has room; a capacity of 1 writes nothing else.
    size_t limit = capacity - 1;
    if (bytes && length == kUtf8ToNul) {
        const char* p = bytes;
        while (n < limit) {
            uint32_t c = Utf8DecodeNext(p);
            if (c == 0)
                break;
            // A character fills exactly one unit and is never split into a surrogate pair: U+1F600
            // becomes a single U+FFFD.
            destination[n++] = c >= 0xFFFF ? char16_t(kUtf8Replacement) : char16_t(c);
        }
    } else if (bytes && length > 0) {
        const char* p = bytes;
        const char* end = bytes + length;
        while (n < limit && p < end) {
            uint32_t c = Utf8DecodeNextBounded(p, end);
            // A NUL within the range is copied as a unit, so the returned count can be larger than
            // WideLength of the result.
            destination[n++] = c >= 0xFFFF ? char16_t(kUtf8Replacement) : char16_t(c);
        }
    }
    destination[n] = 0;
    return n;
}

size_t WideToUtf8(char* destination, size_t size, const char16_t* wide, ptrdiff_t count) {
    if (size == 0 || !destination)
        return 0;
    size_t n = 0;
    if (wide) {
        size_t units = count == kUtf8ToNul ? WideLength(wide) : (count > 0 ? size_t(count) : 0);
        size_t limit = size - 1;
        // The result of Utf8Encode is ignored on purpose of the loop: a refused unit leaves n as
        // it was, and a shorter one may still fit. With size 3, U+20AC is skipped and a following
        // 'A' is written.
        for (size_t i = 0; i < units && n < limit; ++i)
            Utf8Encode(destination, limit - n, n, wide[i]);
    }
    destination[n] = 0;
    return n;
}

} // namespace Rediduduv
