// String: descriptor building, the heap choice of copies and assignments, queries, derived
// strings and path operations.
#include "kernel/string/String.h"

#include <cstring>

#include "kernel/string/CaseMap.h"
#include "kernel/log/Log.h"
#include "kernel/string/StringBuilder.h"
#include "kernel/string/Utf8.h"

namespace Rediduduv {

// Implements strings as one tagged word: a pointer to a counted descriptor, with low bits that say
// which heap the string uses. Changing a string builds a new descriptor in that heap and then
// swaps it in through Replace, so descriptors can be shared and the old text can be read while the
// new one is built. Strings of the same heap share a descriptor, others copy the bytes. Empty
// texts and failed allocations lead to this one static descriptor, which may be in use everywhere,
// so code must compare against it before writing text.
StringData StringEmptyData = {StringData::kAsciiFlag, 1, {0, 0, 0, 0}};

namespace {

constexpr uint32_t kStringStatId = 5; // "String"

// Falls back to the global heap when no heap is found for the address.
Heap* StringNearHeapOf(const void* address) {
    Heap* heap = Memory::HeapOfAddress(address);
    return heap ? heap : GetGlobalHeap();
}

// Takes a reference for the caller, so the result can be handed on just like a new descriptor with
// count 1.
StringData* StringEmptyRef() {
    StringEmptyData.AddRef();
    return &StringEmptyData;
}

// A new descriptor of n bytes (content unset, NUL written, count 1) in heap; the shared empty
// one for 0 bytes and, after a log line, when the heap has no room.
StringData* StringAllocData(Heap* heap, size_t n, bool ascii) {
    if (n == 0)
        return StringEmptyRef();
    size_t bytes = StringData::kTextOffset + n + 1;
    // The size shares its word with the ASCII flag, so it must fit the mask; the second test
    // catches a sum that wrapped around.
    if (n > StringData::kSizeMask || bytes < n) {
        LogKernelError("String: length %zu too large\n", n);
        return StringEmptyRef();
    }
    auto* data = static_cast<StringData*>(Memory::AllocInHeap(heap, bytes, kStringStatId));
    if (!data) {
        LogKernelError("String: out of memory for %zu bytes\n", n);
        return StringEmptyRef();
    }
    data->sizeWord = uint64_t(n) | (ascii ? StringData::kAsciiFlag : 0);
    data->refCount = 1;
    data->text[n] = 0;
    return data;
}

StringData* StringBuildData(Heap* heap, const char* bytes, size_t n, bool ascii) {
    StringData* data = StringAllocData(heap, n, ascii);
    // Skips the copy when the shared empty descriptor came back, which protects it and also allows
    // bytes to be null when n is 0.
    if (data != &StringEmptyData)
        memcpy(data->text, bytes, n);
    return data;
}

// Offset of the last '/' or '\\' (-1 when none), and of the last '.' after it (-1 when none).
ptrdiff_t StringLastSeparator(const char* text, size_t size) {
    for (size_t i = size; i > 0; --i) {
        char c = text[i - 1];
        if (c == '/' || c == '\\')
            return ptrdiff_t(i - 1);
    }
    return -1;
}

// Stops at the first separator from the end, so "a.b/c" has no extension, while in "dir/.cfg" the
// dot at offset 4 counts. Scanning bytes works for UTF-8, since these characters do not occur
// inside longer sequences.
ptrdiff_t StringExtensionDot(const char* text, size_t size) {
    for (size_t i = size; i > 0; --i) {
        char c = text[i - 1];
        if (c == '.')
            return ptrdiff_t(i - 1);
        if (c == '/' || c == '\\')
            return -1;
    }
    return -1;
}

// Maps every character through a case table; characters above U+FFFF pass unchanged.
String StringMapCase(const String& source, const CaseTable& table) {
    const char* p = source.ToCStr();
    const char* end = p + source.GetSize();
    char local[512];
    size_t used = 0;
    StringBuilder builder; // allocates only for text longer than the local buffer
    while (p < end) {
        uint32_t c = Utf8DecodeNextBounded(p, end);
        // The table is indexed by 16 bits; the mapped character is encoded anew because its byte
        // count may differ from the source's.
        if (c <= 0xFFFF)
            c = CaseMapLookup(table, uint16_t(c));
        Utf8Encode(local, sizeof(local) - used, used, c);
        // Flushing at 504 leaves at least 9 free bytes before each encode, more than the 4 a UTF-8
        // character needs.
        if (used >= 504) {
            builder.AppendBuffer(local, ptrdiff_t(used));
            used = 0;
        }
    }
    // Nothing was flushed, so the result is built straight from the local buffer in one step.
    if (builder.GetData() == nullptr)
        return String(local, used);
    builder.AppendBuffer(local, ptrdiff_t(used));
    return String::FromBuilder(builder);
}

} // namespace

// --- construction ---

String::String(const char* text) {
    size_t n = text ? strlen(text) : 0;
    // The ASCII flag starts off because the bytes are not examined; GetLength sets it later if it
    // proves true.
    tagged_ = reinterpret_cast<uintptr_t>(StringBuildData(GetGlobalHeap(), text, n, false));
}

String::String(const char* bytes, size_t length) {
    if (!bytes)
        length = 0;
    tagged_ = reinterpret_cast<uintptr_t>(StringBuildData(GetGlobalHeap(), bytes, length, false));
}

// Near strings store only a tag. The heap is looked up from the object's own address, here and
// again in GetHeap.
String::String(NearHeapTag, const char* text) {
    size_t n = text ? strlen(text) : 0;
    tagged_ = reinterpret_cast<uintptr_t>(StringBuildData(StringNearHeapOf(this), text, n, false)) | kTagNear;
}

String::String(const String& other) {
    StringData* data = other.Data();
    // The new string is a global one, so it may share a descriptor only if that is static or lives
    // in the global heap. Otherwise it could outlast the heap that holds the text, and the bytes
    // are copied.
    if (data == &StringEmptyData || (other.tagged_ & kTagMask) == kTagGlobal ||
        other.GetHeap() == GetGlobalHeap()) {
        data->AddRef();
        tagged_ = reinterpret_cast<uintptr_t>(data);
    } else {
        tagged_ = reinterpret_cast<uintptr_t>(
            StringBuildData(GetGlobalHeap(), data->text, data->GetSize(), data->IsAscii()));
    }
}

String::String(String&& other) noexcept {
    StringData* data = other.Data();
    if (data == &StringEmptyData || (other.tagged_ & kTagMask) == kTagGlobal ||
        other.GetHeap() == GetGlobalHeap()) {
        // The reference changes hands without touching the count, and the source becomes empty but
        // keeps its heap tag. In the copying branch below the source keeps its text.
        tagged_ = reinterpret_cast<uintptr_t>(data);
        other.tagged_ = EmptyWord(other.tagged_ & kTagMask);
    } else {
        tagged_ = reinterpret_cast<uintptr_t>(
            StringBuildData(GetGlobalHeap(), data->text, data->GetSize(), data->IsAscii()));
    }
}

String::String(NearHeapTag, const String& other) {
    // Assign needs a valid old word to replace and reads the tag to choose the heap, so both are
    // set first.
    tagged_ = EmptyWord(kTagNear);
    Assign(other);
}

StringInHeap::StringInHeap(const String& other, Heap* heap) : String(TagOnly{kTagExplicit}), heap_(heap) {
    // Must be settled before Assign, which asks GetHeap and so reads heap_. A null heap means the
    // heap of the source string.
    if (!heap_)
        heap_ = other.GetHeap();
    Assign(other);
}

String String::FromWide(const char16_t* wide) {
    String result;
    result.AssignWide(wide);
    return result;
}

String String::FromThreeCStrings(const char* a, const char* b, const char* c) {
    a = a ? a : "";
    b = b ? b : "";
    c = c ? c : "";
    size_t na = a ? strlen(a) : 0;
    size_t nb = b ? strlen(b) : 0;
    size_t nc = c ? strlen(c) : 0;
    String result;
    // One allocation for all three parts; if it fails the result is empty, not a partial text.
    StringData* data = StringAllocData(GetGlobalHeap(), na + nb + nc, false);
    if (data != &StringEmptyData) {
        memcpy(data->text, a, na);
        memcpy(data->text + na, b, nb);
        memcpy(data->text + na + nb, c, nc);
    }
    result.Replace(data);
    return result;
}

String String::CreateFilled(StringProducer& producer, size_t length) {
    String result;
    result.AssignFilled(producer, length);
    return result;
}

String String::FromBuilder(const StringBuilder& builder) {
    return String(builder.GetData() ? builder.GetData() : "", builder.GetSize());
}

// --- heaps ---

Heap* String::GetHeap() const {
    switch (tagged_ & kTagMask) {
    case kTagNear:
        return StringNearHeapOf(this);
    case kTagExplicit: {
        // The cast holds only if the explicit tag is set on StringInHeap objects alone, since it
        // reads a member of that class.
        Heap* heap = static_cast<const StringInHeap*>(this)->heap_;
        return heap ? heap : GetGlobalHeap();
    }
    default:
        return GetGlobalHeap();
    }
}

bool String::SharesHeapWith(const String& other) const {
    // Both tags are global, which needs no lookup. Otherwise the heaps themselves are compared, so
    // a near string placed in the global heap also shares with a global one.
    if (((tagged_ | other.tagged_) & kTagMask) == kTagGlobal)
        return true;
    return GetHeap() == other.GetHeap();
}

StringData* String::NewData(size_t n, bool ascii) const {
    return StringAllocData(GetHeap(), n, ascii);
}

void String::CopyFrom(const String& other) {
    StringData* src = other.Data();
    Replace(StringBuildData(GetHeap(), src->text, src->GetSize(), src->IsAscii()));
}

// Both parts may point into this string's own text, as they do in RemoveChars and StripExtension,
// because they are copied before Replace lets go of it. If the allocation fails the string becomes
// empty.
void String::AssignTwo(const char* a, size_t na, const char* b, size_t nb, bool ascii) {
    StringData* data = NewData(na + nb, ascii);
    if (data != &StringEmptyData) {
        memcpy(data->text, a, na);
        memcpy(data->text + na, b, nb);
    }
    Replace(data);
}

// --- assignment ---

void String::Assign(const String& other) {
    StringData* src = other.Data();
    // Covers self-assignment and strings that already share the text.
    if (src == Data())
        return;
    // The empty descriptor is static and belongs to no heap, so it is shared whatever the heaps
    // are.
    if (src == &StringEmptyData || SharesHeapWith(other)) {
        src->AddRef();
        Replace(src);
    } else {
        CopyFrom(other);
    }
}

String& String::operator=(String&& other) noexcept {
    // Without this test a self-move would empty the string before its text is taken over.
    if (&other == this)
        return *this;
    StringData* src = other.Data();
    if (src == &StringEmptyData || SharesHeapWith(other)) {
        // The source gives up its word first, so its reference passes to this string with no count
        // change. With different heaps the text is copied and the source keeps it.
        other.tagged_ = EmptyWord(other.tagged_ & kTagMask);
        Replace(src);
    } else {
        CopyFrom(other);
    }
    return *this;
}

void String::AssignCString(const char* text) {
    size_t n = text ? strlen(text) : 0;
    Replace(StringBuildData(GetHeap(), text, n, false));
}

void String::AssignBuffer(const char* bytes, size_t length) {
    if (!bytes)
        length = 0;
    Replace(StringBuildData(GetHeap(), bytes, length, false));
}

void String::AssignWide(const char16_t* wide) {
    size_t units = WideLength(wide);
    // Measures first, then encodes into exactly n bytes. Each call gets the room still left and
    // moves position on.
    size_t n = Utf8LengthOfWide(wide, ptrdiff_t(units));
    StringData* data = NewData(n, false);
    if (data != &StringEmptyData) {
        size_t position = 0;
        for (size_t i = 0; i < units; ++i)
            Utf8Encode(data->text, n - position, position, wide[i]);
    }
    Replace(data);
}

void String::AssignBuilder(const StringBuilder& builder) {
    AssignBuffer(builder.GetData(), builder.GetData() ? builder.GetSize() : 0);
}

// The producer writes straight into the new descriptor, whose bytes start unset, so it has to fill
// all length bytes. It is not called for length 0 or after a failed allocation.
void String::AssignFilled(StringProducer& producer, size_t length) {
    StringData* data = NewData(length, false);
    if (data != &StringEmptyData)
        producer.Fill(data->text, length);
    Replace(data);
}

void String::Clear() {
    if (Data() != &StringEmptyData)
        Replace(StringEmptyRef());
}

// --- appending ---

void String::AppendString(const String& other) {
    StringData* src = other.Data();
    size_t n = src->GetSize();
    if (n == 0)
        return;
    StringData* data = Data();
    // Appending to an empty string can share the other's descriptor instead of building a new one.
    if (data->GetSize() == 0) {
        Assign(other);
        return;
    }
    // Appending a string to itself works, as both parts are read before the swap: "ab" becomes
    // "abab". Each append copies the whole text again, so long texts are better built in a
    // StringBuilder.
    AssignTwo(data->text, data->GetSize(), src->text, n, data->IsAscii() && src->IsAscii());
}

void String::AppendBuffer(const char* bytes, ptrdiff_t length) {
    if (!bytes || length == 0)
        return;
    // A negative length means the bytes end at a NUL; ConcatCString relies on this.
    size_t n = length < 0 ? strlen(bytes) : size_t(length);
    if (n == 0)
        return;
    StringData* data = Data();
    AssignTwo(data->text, data->GetSize(), bytes, n, false);
}

void String::AppendChar(uint32_t c) {
    char buffer[8];
    size_t n = 0;
    // A character that cannot be encoded leaves the string unchanged.
    if (Utf8Encode(buffer, sizeof(buffer), n, c))
        AppendBuffer(buffer, ptrdiff_t(n));
}

void String::AppendWide(const char16_t* wide, ptrdiff_t count) {
    if (!wide)
        return;
    size_t units = count < 0 ? WideLength(wide) : size_t(count);
    size_t n = Utf8LengthOfWide(wide, ptrdiff_t(units));
    if (n == 0)
        return;
    StringData* old = Data();
    size_t oldSize = old->GetSize();
    StringData* data = NewData(oldSize + n, false);
    if (data != &StringEmptyData) {
        memcpy(data->text, old->text, oldSize);
        // Encoding continues right behind the old text, with oldSize + n as the limit.
        size_t position = oldSize;
        for (size_t i = 0; i < units; ++i)
            Utf8Encode(data->text, oldSize + n - position, position, wide[i]);
    }
    Replace(data);
}

String String::Concat(const String& other) const {
    String result(*this);
    result.AppendString(other);
    return result;
}

String String::ConcatCString(const char* text) const {
    String result(*this);
    result.AppendBuffer(text, -1);
    return result;
}

// --- queries ---

size_t String::GetLength() const {
    StringData* data = Data();
    size_t size = data->GetSize();
    if (data->IsAscii())
        return size;
    size_t count = Utf8CharCount(data->text, ptrdiff_t(size));
    // As many characters as bytes means each takes one byte. The flag is stored in the descriptor,
    // so later calls, also from strings sharing it, skip the count.
    if (count == size)
        data->SetAscii();
    return count;
}

uint32_t String::GetCharAt(size_t index) const {
    StringData* data = Data();
    size_t size = data->GetSize();
    // The cast keeps the byte from being sign-extended. An index past the end gives 0.
    if (data->IsAscii())
        return index < size ? uint8_t(data->text[index]) : 0;
    return Utf8CharAt(ptrdiff_t(index), data->text, ptrdiff_t(size));
}

// Walks from the start, so the cost grows with index. In "abc" index 1 returns 'b' and sets
// bytePosition to 2, the offset behind the character; it is left alone when the text ends there.
// An index past the end returns the last character, and empty text returns 0.
uint32_t String::DecodeCharAt(size_t index, size_t* bytePosition) const {
    StringData* data = Data();
    const char* text = data->text;
    const char* p = text;
    const char* end = text + data->GetSize();
    uint32_t c = 0;
    for (size_t i = 0; p < end; ++i) {
        c = Utf8DecodeNextBounded(p, end);
        if (i == index) {
            if (p < end && bytePosition)
                *bytePosition = size_t(p - text);
            return c;
        }
    }
    return c;
}

String String::Substring(size_t start, size_t end) const {
    // Positions count characters and end is exclusive. Calling GetLength first may also set the
    // ASCII flag, which opens the direct path below.
    size_t length = GetLength();
    if (!(start < length && start < end))
        return String();
    if (end > length)
        end = length;
    StringData* data = Data();
    if (data->IsAscii())
        return String(data->text + start, end - start);
    ptrdiff_t size = ptrdiff_t(data->GetSize());
    // Character positions become byte offsets: if the first character takes two bytes and the
    // second one, Substring(1, 2) covers bytes 2 to 3.
    size_t first = Utf8CharIndexToByteOffset(ptrdiff_t(start), data->text, size);
    size_t last = Utf8CharIndexToByteOffset(ptrdiff_t(end), data->text, size);
    return String(data->text + first, last - first);
}

void String::RemoveChars(size_t start, size_t count) {
    size_t length = GetLength();
    if (start >= length || count == 0)
        return;
    // Compared this way round because start + count could overflow for a huge count.
    if (count > length - start)
        count = length - start;
    StringData* data = Data();
    size_t size = data->GetSize();
    size_t first = start;
    size_t last = start + count;
    if (!data->IsAscii()) {
        first = Utf8CharIndexToByteOffset(ptrdiff_t(start), data->text, ptrdiff_t(size));
        last = Utf8CharIndexToByteOffset(ptrdiff_t(start + count), data->text, ptrdiff_t(size));
    }
    // Joins what lies before and behind the gap: removing 3 characters at 2 from "abcdef" joins
    // "ab" and "f". Removal cannot add non-ASCII bytes, so the flag carries over.
    AssignTwo(data->text, first, data->text + last, size - last, data->IsAscii());
}

String String::ToLower() const {
    return StringMapCase(*this, kCaseMapLowerTable);
}

String String::ToUpper() const {
    return StringMapCase(*this, kCaseMapUpperTable);
}

// --- paths ---

String String::GetExtension() const {
    const char* text = ToCStr();
    size_t size = GetSize();
    ptrdiff_t dot = StringExtensionDot(text, size);
    // The dot is part of the result: "a/b.txt" gives ".txt".
    return dot < 0 ? String() : String(text + dot, size - size_t(dot));
}

String String::GetFileName() const {
    const char* text = ToCStr();
    size_t size = GetSize();
    ptrdiff_t separator = StringLastSeparator(text, size);
    // With no separator the whole text is the name, and the copy can share the descriptor.
    if (separator < 0)
        return String(*this);
    return String(text + separator + 1, size - size_t(separator) - 1);
}

String String::GetPath() const {
    const char* text = ToCStr();
    ptrdiff_t separator = StringLastSeparator(text, GetSize());
    // Keeps the separator, so path and file name join to the original: "a/b.txt" gives "a/" and
    // "b.txt".
    return separator < 0 ? String() : String(text, size_t(separator) + 1);
}

void String::StripExtension() {
    const char* text = ToCStr();
    ptrdiff_t dot = StringExtensionDot(text, GetSize());
    // The second part is empty but still gets a valid pointer, since it goes to memcpy.
    if (dot >= 0)
        AssignTwo(text, size_t(dot), text, 0, IsAscii());
}

String String::GetScheme() const {
    const char* text = ToCStr();
    const char* p = text;
    const char* end = text + GetSize();
    while (p < end) {
        if (Utf8DecodeNextBounded(p, end) != ':')
            continue;
        uint32_t first = p < end ? Utf8DecodeNextBounded(p, end) : 0;
        uint32_t second = p < end ? Utf8DecodeNextBounded(p, end) : 0;
        if (first == '/' && second == '/')
            return String(text, size_t(p - text));
    }
    return String();
}

// --- comparison ---

int String::Compare(const String& other) const {
    StringData* a = Data();
    StringData* b = other.Data();
    if (a == b)
        return 0;
    size_t na = a->GetSize();
    size_t nb = b->GetSize();
    // Bytes compare as unsigned values, which for UTF-8 is also code point order. If the common
    // part is equal the shorter text comes first, so "ab" is less than "abc". Callers may use only
    // the sign of the result.
    int r = memcmp(a->text, b->text, na < nb ? na : nb);
    if (r != 0)
        return r;
    return na < nb ? -1 : (na > nb ? 1 : 0);
}

int String::Compare(const char* text) const {
    // Null compares like an empty text.
    if (!text)
        text = "";
    StringData* a = Data();
    size_t na = a->GetSize();
    size_t nb = strlen(text);
    int r = memcmp(a->text, text, na < nb ? na : nb);
    if (r != 0)
        return r;
    return na < nb ? -1 : (na > nb ? 1 : 0);
}

bool String::operator==(const String& other) const {
    StringData* a = Data();
    StringData* b = other.Data();
    if (a == b)
        return true;
    size_t n = a->GetSize();
    // Sizes are compared first, so memcmp stays inside both texts. The ASCII flag is left out, as
    // equal texts can differ in whether it has been found yet.
    return n == b->GetSize() && memcmp(a->text, b->text, n) == 0;
}

uint64_t HashOf<String>::operator()(const char* text) const {
    return StringHash(text, text ? strlen(text) : 0, kStringHashSeed);
}

// Returns a pointer into path, not a copy. A path ending in a separator gives the empty text at
// its end, and null gives null.
const char* FindFileNameStart(const char* path) {
    if (!path)
        return path;
    const char* start = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '/' || *p == '\\')
            start = p + 1;
    }
    return start;
}

// Null has no extension; a dot at the very end, as in "name.", counts as one.
bool HasExtension(const char* path) {
    return path && StringExtensionDot(path, strlen(path)) >= 0;
}

} // namespace Rediduduv
