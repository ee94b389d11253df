// The kernel's text type: UTF-8 bytes in a shared, immutable, reference-counted descriptor
// held through one tagged pointer whose two low bits say which heap new descriptors go to.
// A String object is used by one thread at a time; descriptors may be shared by any threads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/thread/Atomic.h"
#include "kernel/container/HashFunctions.h"
#include "kernel/heap/Memory.h"
#include "kernel/string/StringHash.h"

namespace Rediduduv {

class Heap;
class StringBuilder;
class StringInHeap;

// One block: size word (top bit: every character is one byte), count, bytes, NUL.
struct StringData {
    static constexpr uint64_t kAsciiFlag = uint64_t(1) << 63;
    static constexpr uint64_t kSizeMask = kAsciiFlag - 1;
    static constexpr size_t kTextOffset = 12;

    uint64_t sizeWord;
    volatile int32_t refCount;
    char text[4]; // the block holds size bytes and the NUL from here

    // The flag may be set later by any thread that counted the same answer, so the word is
    // read and set atomically (relaxed: every thread would write the same bit).
    size_t GetSize() const { return size_t(__atomic_load_n(&sizeWord, __ATOMIC_RELAXED) & kSizeMask); }
    bool IsAscii() const { return (__atomic_load_n(&sizeWord, __ATOMIC_RELAXED) & kAsciiFlag) != 0; }
    void SetAscii() { __atomic_fetch_or(&sizeWord, kAsciiFlag, __ATOMIC_RELAXED); }
    void AddRef() { AtomicExchangeAdd(&refCount, 1); }
    void Release() {
        if (AtomicExchangeAdd(&refCount, -1) == 1)
            Memory::Free(this);
    }
};

// The descriptor every empty String shares; its count starts at 1 so it is never freed.
extern StringData StringEmptyData;

// Writes the bytes of a String built by String::CreateFilled or String::AssignFilled.
class StringProducer {
public:
    virtual ~StringProducer() = default;
    virtual void Fill(char* destination, size_t length) = 0;
};

class String {
public:
    // Heap tags: the global heap, the heap that owns this object's address, an explicit heap
    // held in the word after the pointer (StringInHeap).
    enum : uintptr_t { kTagGlobal = 0, kTagNear = 1, kTagExplicit = 2, kTagMask = 3 };
    struct NearHeapTag {};
    static constexpr NearHeapTag kNearHeap{};

    String() noexcept : tagged_(EmptyWord(kTagGlobal)) {}
    String(const char* text); // NOLINT: implicit on purpose, names are passed as literals
    String(const char* bytes, size_t length);
    String(const String& other);
    String(String&& other) noexcept;
    // Tag 1: descriptors live in the heap that owns this object's address.
    explicit String(NearHeapTag) noexcept : tagged_(EmptyWord(kTagNear)) {}
    String(NearHeapTag, const char* text);
    String(NearHeapTag, const String& other);
    ~String() { Data()->Release(); }

    // Named constructors. The near-heap forms must initialise their destination directly
    // (String s = String::FromCStringNearHeap(...)), since the tag refers to its address.
    static String InitEmpty() { return String(); }
    static String InitEmptyNearHeap() { return String(kNearHeap); }
    static StringInHeap InitEmptyInHeap(Heap* heap);
    static String FromCString(const char* text) { return String(text); }
    static String FromBuffer(const char* bytes, size_t length) { return String(bytes, length); }
    static String FromCStringNearHeap(const char* text) { return String(kNearHeap, text); }
    static String FromWide(const char16_t* wide);
    static String FromThreeCStrings(const char* a, const char* b, const char* c);
    static String CreateFilled(StringProducer& producer, size_t length);
    static String FromBuilder(const StringBuilder& builder);
    static String CopyConstruct(const String& other) { return String(other); }
    static String CopyNearHeap(const String& other) { return String(kNearHeap, other); }
    // Heap null: the other's heap.
    static StringInHeap CopyInHeap(const String& other, Heap* heap);

    // Assignments keep this String's tag and allocate in its heap.
    String& operator=(const String& other) {
        Assign(other);
        return *this;
    }
    String& operator=(String&& other) noexcept;
    String& operator=(const char* text) {
        AssignCString(text);
        return *this;
    }
    void Assign(const String& other);
    void AssignCString(const char* text);
    void AssignBuffer(const char* bytes, size_t length);
    void AssignWide(const char16_t* wide);
    void AssignBuilder(const StringBuilder& builder);
    void AssignFilled(StringProducer& producer, size_t length);
    void Clear();

    // Appends build a new descriptor in this String's heap.
    void AppendString(const String& other);
    // kUtf8ToNul (-1) appends up to the NUL; null or 0 bytes do nothing.
    void AppendBuffer(const char* bytes, ptrdiff_t length);
    void AppendChar(uint32_t c);
    void AppendWide(const char16_t* wide, ptrdiff_t count);
    String Concat(const String& other) const;
    String ConcatCString(const char* text) const;
    String& operator+=(const String& other) {
        AppendString(other);
        return *this;
    }
    String& operator+=(const char* text) {
        AppendBuffer(text, -1);
        return *this;
    }

    // Bytes, without the NUL.
    size_t GetSize() const { return Data()->GetSize(); }
    bool IsEmpty() const { return GetSize() == 0; }
    const char* ToCStr() const { return Data()->text; }
    const char* begin() const { return Data()->text; }
    const char* end() const { return Data()->text + GetSize(); }
    // Characters; sets the descriptor's all-ASCII flag when every character is one byte.
    size_t GetLength() const;
    bool IsAscii() const { return Data()->IsAscii(); }
    // Index must be below GetLength().
    uint32_t GetCharAt(size_t index) const;
    // Decodes up to character index; *bytePosition gets the position after it only while that
    // lies before the end of the text.
    uint32_t DecodeCharAt(size_t index, size_t* bytePosition) const;
    // Characters [start, end), end clamped; empty unless start < length and start < end.
    String Substring(size_t start, size_t end) const;
    void RemoveChars(size_t start, size_t count);
    String ToLower() const;
    String ToUpper() const;

    // Paths: '/' and '\\' both separate.
    String GetExtension() const;
    String GetFileName() const;
    String GetPath() const;
    void StripExtension();
    String GetScheme() const;

    uint64_t GetHash() const { return StringHash(ToCStr(), GetSize(), kStringHashSeed); }
    int Compare(const String& other) const;
    int Compare(const char* text) const;
    bool operator==(const String& other) const;
    bool operator==(const char* text) const { return Compare(text) == 0; }
    bool operator<(const String& other) const { return Compare(other) < 0; }

    // The heap that owns new descriptors of this String.
    Heap* GetHeap() const;
    int GetHeapTag() const { return int(tagged_ & kTagMask); }
    const StringData* GetDescriptor() const { return Data(); }

protected:
    struct TagOnly {
        uintptr_t tag;
    };
    explicit String(TagOnly t) noexcept : tagged_(EmptyWord(t.tag)) {}

    StringData* Data() const { return reinterpret_cast<StringData*>(tagged_ & ~uintptr_t(kTagMask)); }
    static uintptr_t EmptyWord(uintptr_t tag) {
        StringEmptyData.AddRef();
        return reinterpret_cast<uintptr_t>(&StringEmptyData) | tag;
    }
    // Stores the new descriptor (which carries the reference this String takes), then releases
    // the old one, so assigning a String to itself is safe.
    void Replace(StringData* data) {
        StringData* old = Data();
        tagged_ = reinterpret_cast<uintptr_t>(data) | (tagged_ & kTagMask);
        old->Release();
    }
    bool SharesHeapWith(const String& other) const;
    // A descriptor of n bytes in this String's heap, bytes unset, count 1; the empty one for 0.
    StringData* NewData(size_t n, bool ascii) const;
    void AssignTwo(const char* a, size_t na, const char* b, size_t nb, bool ascii);
    void CopyFrom(const String& other);

    uintptr_t tagged_;
};

// Tag 2: a String that keeps its descriptors in a heap named at construction (null: the
// global heap). The heap must outlive the String.
class StringInHeap : public String {
public:
    explicit StringInHeap(Heap* heap) noexcept : String(TagOnly{kTagExplicit}), heap_(heap) {}
    StringInHeap(const String& other, Heap* heap);
    StringInHeap(const StringInHeap& other) : StringInHeap(other, other.heap_) {}
    StringInHeap& operator=(const StringInHeap& other) {
        Assign(other);
        return *this;
    }
    using String::operator=;

private:
    friend class String;
    Heap* heap_;
};

inline StringInHeap String::InitEmptyInHeap(Heap* heap) {
    return StringInHeap(heap);
}
inline StringInHeap String::CopyInHeap(const String& other, Heap* heap) {
    return StringInHeap(other, heap);
}

inline String operator+(const String& a, const String& b) {
    return a.Concat(b);
}
inline String operator+(const String& a, const char* b) {
    return a.ConcatCString(b);
}

// The part after the last '/' or '\\' of a NUL-terminated path (the path when there is none).
const char* FindFileNameStart(const char* path);
// True when a '.' follows the last separator of the NUL-terminated path.
bool HasExtension(const char* path);

// Moving a String's bytes moves the reference with it (a tag-1 String keeps descriptors of
// its old heap, which any heap frees), so arrays grow by reallocation.
template <> struct ArrayRelocatable<String> : std::true_type {};

// Hash-table keys: Strings and plain texts hash alike, so look-ups by text need no String.
template <> struct HashOf<String> {
    uint64_t operator()(const String& s) const { return s.GetHash(); }
    uint64_t operator()(const char* text) const;
};

} // namespace Rediduduv
