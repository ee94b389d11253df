// Script string handle operations: concatenation, character access through the entry's read
// cache, case twins, trimming, substrings and collation.
#include "rir/string/ASString.h"

#include <cstring>
#include <cwchar>

#include "kernel/heap/Memory.h"
#include "kernel/log/Stat.h"
#include "kernel/string/CaseMap.h"
#include "kernel/string/String.h"
#include "kernel/string/StringSlice.h"
#include "kernel/string/Utf8.h"
#include "rir/string/ASStringPool.h"

namespace Rediduduv {
namespace RIr {

namespace {

// Collation works on 16-bit text; converted texts up to this many characters stay on the stack.
constexpr size_t kASStringCollateLocal = 256;
// Character count from which the heap is used: 249 characters still go into the 256-unit local
// buffer, 250 get a block of 251 units.
constexpr size_t kASStringCollateLocalCount = 250;

// The UTF-16 form of UTF-8 text.
class ASStringUtf16Text {
public:
    // count is the character count of the text and only picks the buffer; the conversion itself is
    // bounded by capacity, and count_ keeps what it reports.
    ASStringUtf16Text(const char* bytes, size_t length, size_t count) {
        size_t capacity = kASStringCollateLocal;
        if (count >= kASStringCollateLocalCount) {
            capacity = count + 1;
            data_ = static_cast<char16_t*>(Memory::Alloc(count * 2 + 2, kStatString));
            if (!data_) {
                data_ = local_;
                capacity = 1; // out of memory: compares as empty
            }
        }
        count_ = Utf8ToWide(data_, capacity, bytes, ptrdiff_t(length));
    }
    ~ASStringUtf16Text() {
        // After a failed allocation data_ is local_ again, so only a real heap block is freed.
        if (data_ != local_)
            Memory::Free(data_);
    }
    // data_ may point into the object's own local_, so a member-wise copy would point into the
    // other object or free its block twice.
    ASStringUtf16Text(const ASStringUtf16Text&) = delete;
    ASStringUtf16Text& operator=(const ASStringUtf16Text&) = delete;

    const char16_t* Data() const { return data_; }
    size_t Count() const { return count_; }

private:
    char16_t local_[kASStringCollateLocal];
    char16_t* data_ = local_;
    size_t count_ = 0;
};

// The runtime's wide collation wants wchar_t, which is 32 bits here: surrogate pairs become one
// character, and case-insensitive comparison folds each unit to lower case first.
class ASStringCollateText {
public:
    ASStringCollateText(const char16_t* units, size_t count, bool fold) {
        // One slot is kept for the terminator: 255 units stay local, 256 go to the heap.
        if (count + 1 > kASStringCollateLocal) {
            data_ = static_cast<wchar_t*>(Memory::Alloc((count + 1) * sizeof(wchar_t), kStatString));
            if (!data_) {
                // Without memory the text is cut to nothing and compares as empty.
                data_ = local_;
                count = 0;
            }
        }
        size_t n = 0;
        for (size_t i = 0; i < count; ++i) {
            uint32_t c = units[i];
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 &&
                units[i + 1] <= 0xDFFF) {
                // Joins a pair into its code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
                // 0x1F600. The extra step of i skips the low half, and joined pairs are not
                // folded.
                c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
                ++i;
            } else if (fold) {
                c = UnicodeToLower(uint16_t(c));
            }
            // n never passes i, because a pair yields one character, so the buffer sized from
            // count is large enough.
            data_[n++] = wchar_t(c);
        }
        data_[n] = 0;
    }
    ~ASStringCollateText() {
        if (data_ != local_)
            Memory::Free(data_);
    }
    ASStringCollateText(const ASStringCollateText&) = delete;
    ASStringCollateText& operator=(const ASStringCollateText&) = delete;

    const wchar_t* Data() const { return data_; }

private:
    wchar_t local_[kASStringCollateLocal];
    wchar_t* data_ = local_;
};

// Both texts are folded or neither is. The order is that of the C library's current collation
// locale, and wcscoll stops at the first NUL, so text after an embedded one does not count.
int32_t ASStringCollateUtf16(const char16_t* a, size_t countA, const char16_t* b, size_t countB,
                             bool caseSensitive) {
    ASStringCollateText wa(a, countA, !caseSensitive);
    ASStringCollateText wb(b, countB, !caseSensitive);
    return int32_t(std::wcscoll(wa.Data(), wb.Data()));
}

// The character count of an entry, cached; marks the entry ASCII when every character is a byte.
size_t ASStringCountChars(ASStringEntry* entry) {
    if (entry->IsAscii())
        return entry->size;
    if (entry->charCount >= 0)
        return size_t(entry->charCount);
    size_t count = Utf8CharCount(entry->chars, ptrdiff_t(entry->size));
    entry->charCount = int32_t(count);
    // As many characters as bytes means one byte each, so later calls can use size and index the
    // bytes directly. A two-byte character such as U+00E9 counts 1 against size 2 and leaves the
    // flag off.
    if (count == entry->size)
        entry->hashFlags |= ASStringEntry::kFlagAscii;
    return count;
}

} // namespace

// entry must not be null. The handle already points at the new entry when the old one is released,
// which may free it.
void ASString::AssignEntry(ASStringEntry* entry) {
    entry->AddRef();
    ASStringEntry* old = entry_;
    entry_ = entry;
    old->Release();
}

void ASString::AssignCString(const char* text) {
    AssignEntry(entry_->pool->CreateStringFromCString(text));
}

void ASString::SetEmpty() {
    AssignEntry(entry_->pool->GetEmptyEntry());
}

void ASString::Append(const ASString& other) {
    AppendChars(other.entry_->chars, other.entry_->size);
}

void ASString::AppendChars(const char* bytes, size_t length) {
    // The only holder may have its own characters grown instead of copied into a new entry.
    if (entry_->refCount == 1 && entry_->pool->AppendInPlace(entry_, bytes, length))
        return;
    // The old entry stays held until the joined one exists, so its characters are still valid
    // while they are copied.
    AssignEntry(entry_->pool->CreateConcat(entry_->chars, entry_->size, bytes, length));
}

ASString ASString::Concat(const ASString& other) const {
    return ASString(
        entry_->pool->CreateConcat(entry_->chars, entry_->size, other.entry_->chars, other.entry_->size));
}

ASString ASString::ConcatCString(const char* text) const {
    // Null text is joined as zero bytes.
    return ASString(entry_->pool->CreateConcat(entry_->chars, entry_->size, text, text ? strlen(text) : 0));
}

ASStringEntry* ASString::ConcatChar(uint32_t c) const {
    char encoded[8];
    size_t n = 0;
    Utf8Encode(encoded, sizeof(encoded), n, c);
    ASStringEntry* result = entry_->pool->CreateConcat(entry_->chars, entry_->size, encoded, n);
    // An ASCII string plus a character below 128 is still ASCII, so the result is marked without
    // counting it. A missing mark on this entry may just mean it was not counted yet; the result
    // is then left for its own first count.
    if (entry_->IsAscii() && c < 128)
        result->hashFlags |= ASStringEntry::kFlagAscii;
    return result;
}

bool ASString::LessThan(const ASString& a, const ASString& b) {
    if (a.entry_ == b.entry_)
        return false;
    size_t sizeA = a.entry_->size;
    size_t sizeB = b.entry_->size;
    size_t shorter = sizeA < sizeB ? sizeA : sizeB;
    // memcmp compares unsigned bytes, which for UTF-8 is code point order. For "ab" and "abc" the
    // two shared bytes tie, and the sizes 2 and 3 decide.
    int order = shorter ? memcmp(a.entry_->chars, b.entry_->chars, shorter) : 0;
    if (order != 0)
        return order < 0;
    return sizeA < sizeB;
}

size_t ASString::GetLength() const {
    return ASStringCountChars(entry_);
}

uint32_t ASString::GetCharAt(size_t index) const {
    ASStringEntry* e = entry_;
    if (e->IsAscii())
        return index < e->size ? uint8_t(e->chars[index]) : 0;
    const char* end = e->chars + e->size;
    const char* p;
    size_t i;
    // Decoding only runs forward, so an index before the cached one starts again at the first
    // byte. With index 5 cached, reading 7 takes two steps from there, while reading 4 takes four
    // from the start.
    if (e->readIndex < 0 || index < size_t(e->readIndex)) {
        p = e->chars;
        i = 0;
    } else {
        p = e->readPosition;
        i = size_t(e->readIndex);
    }
    for (; i < index && p < end; ++i)
        Utf8DecodeNextBounded(p, end);
    // Leaves before the cache is written, so it keeps naming a character that exists.
    if (p >= end)
        return 0;
    e->readIndex = int32_t(index);
    e->readPosition = p;
    // Decoding moves its pointer, so a copy is used and readPosition stays on the character's
    // first byte.
    const char* q = p;
    return Utf8DecodeNextBounded(q, end);
}

uint32_t ASString::CharAtWithPosition(size_t index, size_t* bytePosition) const {
    const char* begin = entry_->chars;
    const char* end = begin + entry_->size;
    const char* p = begin;
    uint32_t c = 0;
    // Past the end the result is the last character decoded, or 0 for an empty string, unlike
    // GetCharAt. In "abc" index 1 gives 'b' and position 2; index 5 gives 'c' and leaves the
    // position alone.
    for (size_t i = 0; i <= index; ++i) {
        if (p >= end)
            return c;
        c = Utf8DecodeNextBounded(p, end);
    }
    if (bytePosition)
        *bytePosition = size_t(p - begin);
    return c;
}

// cursor must stand on a character boundary inside this string. There is no end check: the
// terminating NUL stops it, and in ASCII text so does an embedded NUL.
uint32_t ASString::NextChar(const char*& cursor) const {
    if (entry_->IsAscii()) {
        uint8_t c = uint8_t(*cursor);
        if (c != 0)
            ++cursor;
        return c;
    }
    return Utf8DecodeNextSticky(cursor);
}

ASStringEntry* ASString::GetLowerCase() const {
    ASStringEntry* e = entry_;
    if (e->lowerCase)
        return e->lowerCase;
    ASStringPool* pool = e->pool;
    String lower = String(e->chars, e->size).ToLower();
    // Lower-casing non-empty text cannot properly give nothing, so an empty result is taken as a
    // failed allocation and is not cached.
    if (lower.GetSize() == 0 && e->size != 0) {
        pool->NoteFailure(e->size); // the copy could not be made
        return pool->GetEmptyEntry();
    }
    ASStringEntry* result = pool->CreateString(lower.ToCStr(), lower.GetSize());
    if (result == e) {
        e->lowerCase = e; // itself: no reference, or the entry would never die
    } else if (result->size != 0) {
        // The cache owns this reference, which keeps the twin alive as long as this entry.
        result->AddRef();
        e->lowerCase = result;
    } else {
        // An empty result is not stored, so the next call tries again.
        return pool->GetEmptyEntry();
    }
    return e->lowerCase;
}

ASString ASString::ToUpperCase() const {
    String upper = String(entry_->chars, entry_->size).ToUpper();
    // The same failure test as in GetLowerCase; the upper-case form has no cache and is built on
    // each call.
    if (upper.GetSize() == 0 && entry_->size != 0) {
        entry_->pool->NoteFailure(entry_->size);
        return ASString(entry_->pool->GetEmptyEntry());
    }
    return ASString(entry_->pool->CreateString(upper.ToCStr(), upper.GetSize()));
}

ASStringEntry* ASString::TrimWhitespace() const {
    StringSlice all(entry_->chars, entry_->size);
    StringSlice trimmed = all.TrimWhitespace();
    // trimmed is a view into this entry's characters, so equal start and size mean nothing was
    // cut. Either result comes back uncounted, and the caller must take a reference to keep it.
    if (trimmed.data == all.data && trimmed.size == all.size)
        return entry_;
    return entry_->pool->CreateString(trimmed.data, trimmed.size);
}

ASString ASString::Substring(size_t start, size_t end) const {
    ASStringPool* pool = entry_->pool;
    if (start >= end)
        return ASString(pool->GetEmptyEntry());
    size_t from;
    size_t to;
    // In ASCII text character indexes are byte offsets: [1, 9) of "hello" clamps to [1, 5) and
    // gives "ello".
    if (entry_->IsAscii()) {
        from = start < entry_->size ? start : entry_->size;
        to = end < entry_->size ? end : entry_->size;
    } else {
        ptrdiff_t limit = ptrdiff_t(entry_->size); // character indexes never exceed the byte size
        // Characters must be turned into byte offsets here: in U+00E9 followed by "a", three bytes
        // in all, character 1 starts at byte 2.
        from = Utf8CharIndexToByteOffset(ptrdiff_t(start) < limit ? ptrdiff_t(start) : limit, entry_->chars,
                                         limit);
        to = Utf8CharIndexToByteOffset(ptrdiff_t(end) < limit ? ptrdiff_t(end) : limit, entry_->chars, limit);
    }
    // A range wholly past the end clamps to the same offset twice: [5, 9) of "abc" becomes [3, 3),
    // which is empty.
    if (from >= to)
        return ASString(pool->GetEmptyEntry());
    return ASString(pool->CreateString(entry_->chars + from, to - from));
}

// Null bytes compare as an empty string, and any negative length means the text ends at its NUL.
// This string's count comes from the entry's cache after the first call, while the other text is
// counted each time.
int32_t ASString::LocaleCompare(const char* bytes, ptrdiff_t length, bool caseSensitive) const {
    size_t otherSize = 0;
    if (bytes)
        otherSize = length < 0 ? strlen(bytes) : size_t(length);
    size_t ownCount = ASStringCountChars(entry_);
    size_t otherCount = bytes ? Utf8CharCount(bytes, ptrdiff_t(otherSize)) : 0;
    ASStringUtf16Text own(entry_->chars, entry_->size, ownCount);
    ASStringUtf16Text other(bytes ? bytes : "", otherSize, otherCount);
    return ASStringCollateUtf16(own.Data(), own.Count(), other.Data(), other.Count(), caseSensitive);
}

} // namespace RIr
} // namespace Rediduduv
