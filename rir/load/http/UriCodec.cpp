// URI and escape codecs: character classes as 128-bit sets over ASCII, a small buffered writer
// in front of the caller's builder, and bounds-checked escape readers.
#include "rir/load/http/UriCodec.h"

#include <cstring>

#include "kernel/string/String.h"
#include "kernel/string/StringBuilder.h"
#include "kernel/string/Utf8.h"
#include "rir/string/NumberUtil.h"

namespace Rediduduv {
namespace RIr {

namespace {

// A set of ASCII characters.
struct UriCodecSet {
    // Character c is bit c & 63 of word c >> 6; 'A' (65) is bit 1 of words[1].
    uint64_t words[2] = {0, 0};

    constexpr UriCodecSet(const char* extra, bool alnum) {
        if (alnum) {
            for (int c = '0'; c <= '9'; ++c)
                Add(c);
            for (int c = 'A'; c <= 'Z'; ++c)
                Add(c);
            for (int c = 'a'; c <= 'z'; ++c)
                Add(c);
        }
        for (const char* p = extra; *p; ++p)
            Add(*p);
    }
    // c must be below 128, or the index leaves the two words; the extra characters given to the
    // constructor therefore have to be ASCII.
    constexpr void Add(int c) { words[c >> 6] |= uint64_t(1) << (c & 63); }
    // The range test guards the index, so any decoded code point may be passed and non-ASCII ones
    // are simply not members.
    constexpr bool Has(uint32_t c) const { return c < 128 && (words[c >> 6] >> (c & 63)) & 1; }
};

constexpr UriCodecSet kUriUnreserved("!'()*-._~", true);
constexpr UriCodecSet kUriReserved("#$&+,/:;=?@", false);
constexpr UriCodecSet kUriEscapeSet("*+-./@_", true);
constexpr UriCodecSet kUriUrlValueSet("@_", true);
constexpr UriCodecSet kUriByteEscapeSet("", true);

const char kUriHexUpper[] = "0123456789ABCDEF";

// Folds every value of 16 or more into -1, so callers need only test for a negative result.
int UriHexValue(char c) {
    int v = HexDigitValue(c);
    return v < 16 ? v : -1;
}

// Output gathered in a small buffer and handed to the builder in pieces.
class UriCodecWriter {
public:
    explicit UriCodecWriter(StringBuilder& out) : out_(out) {}
    // The last bytes reach the builder only here. An early return still delivers what was written
    // before it, and code that reads the builder must first let the writer go out of scope.
    ~UriCodecWriter() { Flush(); }

    void Byte(char c) {
        if (n_ == sizeof(buffer_))
            Flush();
        buffer_[n_++] = c;
    }
    void Bytes(const char* bytes, size_t length) {
        // A piece that does not fit goes straight to the builder. The flush before it keeps the
        // output in order, and long runs of any length need no splitting.
        if (length > sizeof(buffer_) - n_) {
            Flush();
            out_.AppendBuffer(bytes, ptrdiff_t(length));
            return;
        }
        memcpy(buffer_ + n_, bytes, length);
        n_ += length;
    }
    void Char(uint32_t c) {
        // Room for eight bytes is secured first, so an encoded character is never split or cut
        // short at the end of the buffer.
        if (sizeof(buffer_) - n_ < 8)
            Flush();
        Utf8Encode(buffer_, sizeof(buffer_) - n_, n_, c);
    }
    void Escape(uint8_t b) {
        if (sizeof(buffer_) - n_ < 3)
            Flush();
        buffer_[n_++] = '%';
        buffer_[n_++] = kUriHexUpper[b >> 4];
        buffer_[n_++] = kUriHexUpper[b & 15];
    }
    void Hex4(uint32_t value) {
        if (sizeof(buffer_) - n_ < 4)
            Flush();
        // Takes the four digits from the top down and ignores bits above the low 16: 0xE9 is
        // written as "00E9".
        for (int shift = 12; shift >= 0; shift -= 4)
            buffer_[n_++] = kUriHexUpper[(value >> shift) & 15];
    }
    void Flush() {
        if (n_ > 0)
            out_.AppendBuffer(buffer_, ptrdiff_t(n_));
        n_ = 0;
    }

private:
    StringBuilder& out_;
    size_t n_ = 0;
    char buffer_[254];
};

// The value of "%XX" at p (p[0] is '%'), or -1 when two hexadecimal digits do not follow
// before end.
int UriEscapeAt(const char* p, const char* end) {
    // The length test precedes any look at the digits, so a '%' within the last two bytes gives -1
    // and nothing at or past end is read.
    if (end - p < 3)
        return -1;
    int hi = UriHexValue(p[1]);
    int lo = UriHexValue(p[2]);
    if (hi < 0 || lo < 0)
        return -1;
    return hi * 16 + lo;
}

// Bytes a UTF-8 lead byte announces (2 to 4), 0 for anything else.
int UriLeadLength(uint8_t b) {
    // Continuation bytes (0x80 to 0xBF) and bytes from 0xF8 up fall through to 0. Only the bit
    // pattern is judged here; whether the sequence is valid is left to UriDecodeSequence.
    if (b >= 0xC0 && b < 0xE0)
        return 2;
    if (b >= 0xE0 && b < 0xF0)
        return 3;
    if (b >= 0xF0 && b < 0xF8)
        return 4;
    return 0;
}

// Decodes a complete sequence of n bytes; -1 when it is malformed (overlong, for instance).
int64_t UriDecodeSequence(const uint8_t* bytes, int n) {
    const char* p = reinterpret_cast<const char*>(bytes);
    uint32_t c = Utf8DecodeNextBounded(p, p + n);
    // The decoder must have consumed exactly the announced bytes; stopping elsewhere means the
    // sequence was broken.
    if (p != reinterpret_cast<const char*>(bytes) + n)
        return -1;
    // The decoder reports malformed input as U+FFFD; a real U+FFFD is EF BF BD.
    if (c == kUtf8Replacement && !(n == 3 && bytes[0] == 0xEF && bytes[1] == 0xBF && bytes[2] == 0xBD))
        return -1;
    return c;
}

void UriAppendUtf16(UriCodecWriter& w, uint32_t c) {
    // Splits a character above 16 bits into surrogates, each written as a character of its own:
    // 0x1F600 less 0x10000 is 0xF600, which gives 0xD83D and 0xDE00.
    if (c > 0xFFFF) {
        c -= 0x10000;
        w.Char(0xD800 + (c >> 10));
        w.Char(0xDC00 + (c & 0x3FF));
    } else {
        w.Char(c);
    }
}

void UriEscapeWithSet(const char* bytes, size_t length, StringBuilder& out, bool utf8Bytes,
                      const UriCodecSet& set) {
    if (!bytes)
        return;
    UriCodecWriter w(out);
    const char* p = bytes;
    const char* end = bytes + length;
    while (p < end) {
        // Decoding also moves p past the character, which is what advances the loop.
        uint32_t c = Utf8DecodeNextBounded(p, end);
        if (set.Has(c)) {
            w.Byte(char(c));
        } else if (c < 128 || (c < 256 && !utf8Bytes)) {
            // ASCII outside the set takes this form in both modes, Latin-1 only without utf8Bytes:
            // U+00E9 becomes "%E9" here but "%C3%A9" in the branch below.
            w.Escape(uint8_t(c));
        } else if (utf8Bytes) {
            // Every non-ASCII character as its UTF-8 bytes: a Latin-1 byte would not decode.
            char encoded[8];
            size_t n = 0;
            Utf8Encode(encoded, sizeof(encoded), n, c);
            for (size_t i = 0; i < n; ++i)
                w.Escape(uint8_t(encoded[i]));
        } else if (c > 0xFFFF) {
            // Beyond 16 bits: the character's two surrogates, as the script sees it.
            uint32_t v = c - 0x10000;
            // U+1F600 comes out as "%uD83D%uDE00", two escapes that UnescapeString reads back as
            // two separate characters.
            w.Bytes("%u", 2);
            w.Hex4(0xD800 + (v >> 10));
            w.Bytes("%u", 2);
            w.Hex4(0xDC00 + (v & 0x3FF));
        } else {
            w.Bytes("%u", 2);
            w.Hex4(c);
        }
    }
}

} // namespace

bool EncodeURI(const char* bytes, size_t length, StringBuilder& out, bool component) {
    if (!bytes)
        return true;
    UriCodecWriter w(out);
    const char* p = bytes;
    const char* end = bytes + length;
    while (p < end) {
        uint32_t c = Utf8DecodeNextBounded(p, end);
        // Reserved characters pass only in the whole-URI form: '/' stays as it is there, but
        // becomes "%2F" when component is true.
        if (c < 128 && (kUriUnreserved.Has(c) || (!component && kUriReserved.Has(c)))) {
            w.Byte(char(c));
            continue;
        }
        // A low surrogate is legal only right after a high one, and the branch below consumes it
        // there, so one met here stands alone.
        if (c >= 0xDC00 && c <= 0xDFFF)
            return false;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (p >= end)
                return false;
            uint32_t low = Utf8DecodeNextBounded(p, end);
            if (low < 0xDC00 || low > 0xDFFF)
                return false;
            // Joins the pair into one code point before encoding, so 0xD83D and 0xDE00 become
            // 0x1F600 and are written as "%F0%9F%98%80", not as two encoded surrogates.
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        }
        char encoded[8];
        size_t n = 0;
        Utf8Encode(encoded, sizeof(encoded), n, c);
        for (size_t i = 0; i < n; ++i)
            w.Escape(uint8_t(encoded[i]));
    }
    return true;
}

bool DecodeURI(const char* bytes, size_t length, StringBuilder& out, bool component) {
    if (!bytes)
        return true;
    UriCodecWriter w(out);
    const char* p = bytes;
    const char* end = bytes + length;
    while (p < end) {
        if (*p != '%') {
            const char* run = p;
            while (p < end && *p != '%')
                ++p;
            w.Bytes(run, size_t(p - run));
            continue;
        }
        int b = UriEscapeAt(p, end);
        if (b < 0)
            return false;
        if (b < 0x80) {
            // A reserved character stays escaped, copied with its original three bytes, so
            // decoding a whole URI adds no new delimiters: "%2F" remains "%2F" unless component is
            // true.
            if (!component && kUriReserved.Has(uint32_t(b)))
                w.Bytes(p, 3);
            else
                w.Char(uint32_t(b));
            p += 3;
            continue;
        }
        int n = UriLeadLength(uint8_t(b));
        // Each byte of the sequence takes three characters, so this check also keeps the reads of
        // *q in the loop below before end.
        if (n == 0 || end - p < 3 * n)
            return false;
        uint8_t sequence[4] = {uint8_t(b), 0, 0, 0};
        for (int i = 1; i < n; ++i) {
            const char* q = p + 3 * i;
            int v = *q == '%' ? UriEscapeAt(q, end) : -1;
            // Every following byte must be an escape of the form 10xxxxxx; a raw byte in the
            // middle of a sequence is an error.
            if (v < 0 || (v & 0xC0) != 0x80)
                return false;
            sequence[i] = uint8_t(v);
        }
        int64_t c = UriDecodeSequence(sequence, n);
        // Encoded surrogates are refused along with values past the Unicode range; UnescapeString
        // makes no such surrogate test.
        if (c < 0 || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))
            return false;
        UriAppendUtf16(w, uint32_t(c));
        p += 3 * n;
    }
    return true;
}

void EscapeString(const char* bytes, size_t length, StringBuilder& out, bool utf8Bytes) {
    UriEscapeWithSet(bytes, length, out, utf8Bytes, kUriEscapeSet);
}

void EscapeURLName(const char* bytes, size_t length, StringBuilder& out, bool utf8Bytes) {
    UriEscapeWithSet(bytes, length, out, utf8Bytes, kUriUnreserved);
}

void EscapeURLValue(const char* bytes, size_t length, StringBuilder& out, bool utf8Bytes) {
    UriEscapeWithSet(bytes, length, out, utf8Bytes, kUriUrlValueSet);
}

void EscapeWithTable(const char* bytes, size_t length, String& out) {
    if (!bytes || length == 0)
        return;
    StringBuilder gathered;
    {
        // The writer lives in a block of its own so that its destructor flushes into gathered
        // before the contents are copied to out.
        UriCodecWriter w(gathered);
        for (size_t i = 0; i < length; ++i) {
            // The unsigned byte keeps values from 0x80 up in the range 128 to 255, where they miss
            // the set and are escaped one by one.
            uint8_t b = uint8_t(bytes[i]);
            if (kUriByteEscapeSet.Has(b))
                w.Byte(char(b));
            else
                w.Escape(b);
        }
    }
    out.AppendBuffer(gathered.GetData(), ptrdiff_t(gathered.GetSize()));
}

bool UnescapeString(const char* bytes, size_t length, StringBuilder& out, bool byteEscapes) {
    if (!bytes)
        return true;
    UriCodecWriter w(out);
    const char* p = bytes;
    const char* end = bytes + length;
    while (p < end) {
        if (*p != '%') {
            const char* run = p;
            while (p < end && *p != '%')
                ++p;
            w.Bytes(run, size_t(p - run));
            continue;
        }
        // The lower-case 'u' form has to be tried first: 'u' is no hexadecimal digit, so the
        // two-digit reader would reject it.
        if (end - p >= 2 && p[1] == 'u') {
            const char* q = p + 2;
            int32_t v = ParseHexDigits(q, end, 4);
            if (v < 0)
                return false;
            // The value is written as it is, surrogates included; a pair of %u escapes is not
            // joined into one character.
            w.Char(uint32_t(v));
            p = q;
            continue;
        }
        int b = UriEscapeAt(p, end);
        if (b < 0)
            return false;
        // Without byteEscapes the value is the character itself, so "%C3%A9" gives the two
        // characters U+00C3 and U+00E9.
        if (b < 0x80 || !byteEscapes) {
            w.Char(uint32_t(b));
            p += 3;
            continue;
        }
        // A byte escape: keep a whole UTF-8 sequence of escapes together.
        int n = UriLeadLength(uint8_t(b));
        // Stays -1 unless a complete, well-formed sequence is found, which sends all other cases
        // to the single-byte branch below.
        int64_t c = -1;
        if (n > 0 && end - p >= 3 * n) {
            uint8_t sequence[4] = {uint8_t(b), 0, 0, 0};
            bool whole = true;
            for (int i = 1; i < n && whole; ++i) {
                const char* q = p + 3 * i;
                int v = *q == '%' ? UriEscapeAt(q, end) : -1;
                whole = v >= 0 && (v & 0xC0) == 0x80;
                // A failed escape stores a meaningless byte here, but whole is then false and the
                // sequence is not decoded.
                sequence[i] = uint8_t(v);
            }
            if (whole)
                c = UriDecodeSequence(sequence, n);
        }
        // With byteEscapes "%C3%A9" gives U+00E9 from six characters. A lone "%E9" announces three
        // bytes, finds too few, and also gives U+00E9, from its own three.
        if (c >= 0 && c <= 0x10FFFF) {
            UriAppendUtf16(w, uint32_t(c));
            p += 3 * n;
        } else {
            // Only the first escape is consumed, so the ones after it are examined afresh and may
            // start a sequence themselves.
            w.Char(uint32_t(b));
            p += 3;
        }
    }
    return true;
}

void UnescapeUrl(const char* bytes, size_t length, String& out) {
    if (!bytes || length == 0)
        return;
    StringBuilder gathered;
    {
        UriCodecWriter w(gathered);
        const char* p = bytes;
        const char* end = bytes + length;
        while (p < end) {
            if (*p != '%' || end - p < 3) {
                w.Byte(*p++);
                continue;
            }
            int hi = UriHexValue(p[1]);
            int lo = UriHexValue(p[2]);
            // Results are raw bytes, not characters, so "%C3%A9" becomes the two bytes of one
            // UTF-8 character.
            if (hi >= 0 && lo >= 0)
                w.Byte(char(hi * 16 + lo));
            p += 3;
        }
    }
    out.AppendBuffer(gathered.GetData(), ptrdiff_t(gathered.GetSize()));
}

void AppendHex4(StringBuilder& builder, uint32_t value) {
    char digits[4];
    for (int i = 0; i < 4; ++i)
        digits[i] = kUriHexUpper[(value >> (12 - 4 * i)) & 15];
    builder.AppendBuffer(digits, 4);
}

int32_t ParseHexDigits(const char*& cursor, const char* end, int count) {
    // Seven digits reach at most 0x0FFFFFFF, which stays positive in an int32_t and leaves -1 free
    // to mean failure.
    if (count < 1 || count > 7 || !cursor || end - cursor < count)
        return -1;
    int32_t value = 0;
    for (int i = 0; i < count; ++i) {
        int d = UriHexValue(cursor[i]);
        if (d < 0)
            return -1;
        value = value * 16 + d;
    }
    // The cursor moves only after every digit has been accepted, so a caller can try another
    // reading from the same place after -1.
    cursor += count;
    return value;
}

} // namespace RIr
} // namespace Rediduduv
