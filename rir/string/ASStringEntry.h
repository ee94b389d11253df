// One interned script string of a movie's string pool, with the answers scripts ask of it
// again and again cached beside the characters. Game thread only: the count is a plain integer.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace Rediduduv {
namespace RIr {

class ASStringPool;

struct ASStringEntry {
    enum : uint32_t {
        kHashMask = 0x00FFFFFF,
        // Made outside the pool's set (a result string): another entry may hold the same text,
        // so it compares by its bytes. Hashed when first asked (kFlagHashPending), interned when
        // first used as a name (ASStringPool::Intern).
        kFlagLoose = 0x01000000,
        // The script-2 variable lookup's cache: the name holds no path delimiter / was searched
        // for one. Set once, kept for the entry's life; an entry reused from the free list
        // starts without them (Insert writes the whole word).
        kFlagPlainName = 0x02000000,
        kFlagPathScanned = 0x04000000,
        kFlagAscii = 0x08000000, // every character is one byte
        // Grown in place by appends: the characters sit in a heap block of GrowCapacity(size)
        // bytes.
        kFlagGrowable = 0x10000000,
        // Appended to in place and not yet hashed: out of the pool's set, on its short list of
        // such entries; GetHash settles it.
        kFlagHashPending = 0x20000000,
        kFlagStaticChars = 0x40000000, // the characters belong to the caller
        kFlagBuiltin = 0x80000000,     // interned from a static name table
    };

    const char* chars; // NUL-terminated UTF-8; null while the entry is free
    ASStringPool* pool;
    ASStringEntry* lowerCase; // may be this entry; the free-list link while free
    int32_t refCount;
    uint32_t hashFlags;       // bits 0-23 the hash, 24-31 flags
    uint32_t size;            // bytes without the NUL
    uint8_t wideOrigin;       // made from wide characters
    int32_t charCount;        // -1 until counted
    int32_t readIndex;        // character index of the last read by index, -1 for none
    const char* readPosition; // that character's first byte

    void AddRef() { ++refCount; }
    void Release() {
        if (--refCount == 0)
            ReleaseNode();
    }
    // Frees the entry (and drops its lower-case twin); the pool's empty entries never go.
    void ReleaseNode();

    static_assert(((kFlagPlainName | kFlagPathScanned) &
                   (kHashMask | kFlagLoose | kFlagAscii | kFlagStaticChars | kFlagBuiltin | kFlagGrowable |
                    kFlagHashPending)) == 0,
                  "the lookup cache bits share the flag byte with the pool's own");

    bool IsLoose() const { return (hashFlags & kFlagLoose) != 0; }
    // The interned entry of this text: this one (interned now when it was loose and no other
    // holds the text) or the other. Not counted for the caller.
    ASStringEntry* Interned() const { return IsLoose() ? InternLoose() : const_cast<ASStringEntry*>(this); }
    ASStringEntry* InternLoose() const;
    // Equal texts: interned entries are equal only as one entry; a loose one compares bytes.
    static bool SameText(const ASStringEntry* a, const ASStringEntry* b) {
        return a == b || (((a->hashFlags | b->hashFlags) & kFlagLoose) && SameBytes(a, b));
    }
    static bool SameBytes(const ASStringEntry* a, const ASStringEntry* b);

    uint32_t GetHash() const {
        if (hashFlags & kFlagHashPending)
            return SettleHash();
        return hashFlags & kHashMask;
    }
    // Hashes a loose entry, or one grown in place and puts it back into the pool's set.
    uint32_t SettleHash() const;
    // Bytes of the character block of a growable entry of size bytes: the power of two above size.
    static size_t GrowCapacity(size_t size) { return size < 32 ? 32 : std::bit_ceil(size + 1); }
    bool IsAscii() const { return (hashFlags & kFlagAscii) != 0; }
    const char* ToCStr() const { return chars; }
    uint32_t GetSize() const { return size; }
};

} // namespace RIr
} // namespace Rediduduv
