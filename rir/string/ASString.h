// A handle holding one reference to a script string (interned, or a loose result). Never none:
// the empty string is the pool's empty entry. Operations that make new strings intern them in the
// handle's own pool. Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rir/string/ASStringEntry.h"

namespace Rediduduv {
namespace RIr {

class ASStringPool;

class ASString {
public:
    explicit ASString(ASStringEntry* entry) : entry_(entry) { entry_->AddRef(); }
    ASString(const ASString& other) : entry_(other.entry_) { entry_->AddRef(); }
    ~ASString() { entry_->Release(); }
    ASString& operator=(const ASString& other) {
        Assign(other);
        return *this;
    }

    // The handle destructor's form for a bare entry pointer; null does nothing.
    static void ReleaseEntry(ASStringEntry* entry) {
        if (entry)
            entry->Release();
    }

    // The new entry is counted before the old one is dropped, so self-assignment is safe.
    void Assign(const ASString& other) { AssignEntry(other.entry_); }
    void AssignEntry(ASStringEntry* entry);
    void AssignCString(const char* text);
    void SetEmpty();
    // When this handle is the entry's only holder, long strings grow in place (amortised constant
    // time per byte); otherwise the handle moves to a new interned entry.
    void Append(const ASString& other);
    void AppendChars(const char* bytes, size_t length);
    ASString Concat(const ASString& other) const;
    ASString ConcatCString(const char* text) const;
    // This string followed by the character; not counted for the caller.
    ASStringEntry* ConcatChar(uint32_t c) const;

    // Script relational order: bytes compared over the shorter size, then the shorter is less.
    static bool LessThan(const ASString& a, const ASString& b);

    // Characters; counted once and cached (which marks all-ASCII strings).
    size_t GetLength() const;
    // The character at index (0 at or past the end). Sequential reads cost one decoding step.
    uint32_t GetCharAt(size_t index) const;
    // Decodes index + 1 characters; *bytePosition gets the offset after the last one, unless the
    // end of the string came first (then it is left alone).
    uint32_t CharAtWithPosition(size_t index, size_t* bytePosition) const;
    // The character at cursor, which advances; it stays on the terminating NUL.
    uint32_t NextChar(const char*& cursor) const;

    // The lower-case twin, computed once and cached in the entry; not counted for the caller.
    ASStringEntry* GetLowerCase() const;
    ASString ToUpperCase() const;
    // Without leading and trailing white space; the same entry when nothing was trimmed.
    ASStringEntry* TrimWhitespace() const;
    // Characters [start, end), end clamped; empty unless start < end.
    ASString Substring(size_t start, size_t end) const;
    // Collation against other text (length -1: up to the NUL): negative, 0 or positive.
    int32_t LocaleCompare(const char* bytes, ptrdiff_t length, bool caseSensitive) const;

    const char* ToCStr() const { return entry_->chars; }
    size_t GetSize() const { return entry_->size; }
    uint32_t GetHash() const { return entry_->GetHash(); }
    bool IsEmpty() const { return entry_->size == 0; }
    ASStringEntry* GetEntry() const { return entry_; }
    ASStringPool* GetPool() const { return entry_->pool; }
    // Interned strings of one pool are equal as one entry; a loose one compares its bytes.
    bool operator==(const ASString& other) const { return ASStringEntry::SameText(entry_, other.entry_); }
    bool operator!=(const ASString& other) const { return !(*this == other); }

private:
    ASStringEntry* entry_;
};

} // namespace RIr
} // namespace Rediduduv
