// The string pool of one movie memory context: every distinct byte sequence used as a name or
// constant is interned once, so equal interned strings are equal pointers. Result strings may be
// loose (outside the set, compared by bytes) until first used as a name. Entries come from pages of 127 and
// short characters from 16-byte slots; Trim gives back the pages and slot blocks left empty.
// Game thread only; no locks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/container/HashSet.h"
#include "kernel/container/HashTable.h"
#include "kernel/log/Stat.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "kernel/string/String.h"
#include "rir/string/ASStringEntry.h"

namespace Rediduduv {
class Heap;
class Log;

namespace RIr {

class ASString;

// Look-up key of the pool's hash set: bytes, length and their 24-bit hash.
struct ASStringKey {
    const char* bytes;
    size_t length;
    uint32_t hash;
};

struct ASStringSetHash {
    uint64_t operator()(const ASStringEntry* entry) const { return entry->GetHash(); }
    uint64_t operator()(const ASStringKey& key) const { return key.hash; }
};

struct ASStringSetEqual {
    bool operator()(const ASStringEntry* entry, const ASStringKey& key) const;
    bool operator()(const ASStringEntry* a, const ASStringEntry* b) const { return a == b; }
};

class ASStringPool : public RefCountBase<ASStringPool, kStatString> {
public:
    static constexpr size_t kEntriesPerPage = 127;
    static constexpr size_t kSlotsPerBlock = 126;
    static constexpr size_t kSlotSize = 16;
    static constexpr size_t kMaxSize = 0x7FFFFFFF;
    // Strings from this size on may grow in place; the pool counts its entries of each such size.
    static constexpr size_t kGrowMinSize = 128;
    // Entries grown in place and not yet hashed; one more settles the oldest.
    static constexpr size_t kPendingMax = 8;

    // The 24-bit hash of bytes: ASCII case-folded, so "abc" and "ABC" share a chain.
    static uint32_t HashBytes(const char* bytes, size_t length);

    // heap: where entries, characters and the hash set live; it must outlive the pool.
    explicit ASStringPool(Heap* heap);
    // Reports the strings still referenced (through the leak-report log, when one is set).
    ~ASStringPool() override;
    ASStringPool(const ASStringPool&) = delete;
    ASStringPool& operator=(const ASStringPool&) = delete;

    // The create operations answer an entry without a reference of the caller (count 0 when
    // new). A failure (no memory, or past kMaxSize) answers the empty entry and counts one
    // failure, so a caller that must not pass a silent empty string on can tell.
    ASStringEntry* CreateString(const char* bytes, size_t length);
    ASStringEntry* CreateStringFromCString(const char* text);
    ASString CreateStringFromChars(const char* bytes, size_t length);
    ASString CreateStringRef(const char* text);
    ASString CreateFromString(const String& text);
    // Interns without copying: bytes must outlive the pool. An existing equal entry keeps its
    // characters and gets the flags ORed in.
    ASStringEntry* CreateConstString(const char* bytes, size_t length, uint32_t flags);
    ASString CreateConstStringRef(const char* bytes, size_t length, uint32_t flags);
    ASStringEntry* CreateFromWide(const char16_t* wide, size_t count);
    ASStringEntry* CreateConcat(const char* a, size_t lengthA, const char* b, size_t lengthB);
    // A result string made without a look-up in the set: a loose entry of its own (count 0), which
    // compares by its bytes until Intern makes it (or finds) the interned one. Failures as above.
    ASStringEntry* CreateLoose(const char* bytes, size_t length);
    ASStringEntry* CreateLooseConcat(const char* a, size_t lengthA, const char* b, size_t lengthB);
    // The interned entry of entry's text: entry itself (an interned one, or a loose one put into
    // the set when no entry holds its text) or the entry that does. Not counted for the caller;
    // a loose entry stays loose when the set has no room.
    ASStringEntry* Intern(ASStringEntry* entry);

    // Appends bytes to entry's own characters, in amortised constant time per byte, when that is
    // safe: the caller guarantees no holder but its own can read the entry before it has taken
    // the result. False (nothing changed) for short results, built-in or borrowed characters,
    // bytes inside the entry, or when another entry may already hold the result: the caller then
    // concatenates into a new entry. The entry's hash is computed when first asked for.
    bool AppendInPlace(ASStringEntry* entry, const char* bytes, size_t length);

    // Interns each static name as built-in, computes its lower case and stores one counted
    // entry per name in out. ReleaseStrings drops those references and clears the array.
    void CreateBuiltinStrings(ASStringEntry** out, const char* const* names, size_t count);
    void ReleaseStrings(ASStringEntry** array, size_t count);

    // Characters: up to 15 bytes in a 16-byte slot, longer ones from the heap; null on failure.
    char* AllocChars(const char* bytes, size_t length);
    void FreeEntry(ASStringEntry* entry);

    // Gives the heap back every entry page and slot block none of whose entries or slots is in
    // use, and the part of the set's table beyond twice what it holds. Walks everything the pool
    // holds, so it runs only once at least half of that is free and the free part grew by
    // kTrimStep units (entries and slots) since the last walk; true when it walked. The script
    // machine asks after each collection.
    static constexpr size_t kTrimStep = 4096;
    bool Trim();
    // Entries and slots held in pages and blocks, and how many of them are free (tests, reports).
    size_t GetEntryCapacity() const { return entryCapacity_; }
    size_t GetFreeEntryCount() const { return freeEntryCount_; }
    size_t GetSlotCapacity() const { return slotCapacity_; }
    size_t GetFreeSlotCount() const { return freeSlotCount_; }

    ASString GetEmptyString();
    ASStringEntry* GetEmptyEntry() { return &empty_; }
    // The second empty entry, outside the hash set (the script-3 string manager's null string).
    ASStringEntry* GetNullEntry() { return &null_; }
    bool IsEmbeddedEntry(const ASStringEntry* entry) const { return entry == &empty_ || entry == &null_; }

    // Where the destructor reports strings still referenced. The pool keeps a reference to log.
    void SetLeakReport(Log* log, const String& movieName);

    // Failures of the create operations so far; each is also counted for the thread
    // (Memory::ThreadFailureCount), which the script machine reads around its native calls. A
    // caller that reads the count around its own work puts it back once it reported the failure.
    uint32_t GetFailureCount() const { return failureCount_; }
    void RewindFailureCount(uint32_t count) { failureCount_ = count; }
    // For makers of strings outside the pool (case maps, trims) whose own buffer failed.
    void NoteFailure(size_t length);

    Heap* GetHeap() const { return heap_; }
    // Interned entries, the empty one included.
    size_t GetInternedCount() const { return set_.GetSize() + pendingCount_; }
    // Character bytes copied since the pool was made (a measure for tests).
    uint64_t GetCopiedBytes() const { return copiedBytes_; }
    // Searches of the set so far (a measure for tests).
    uint64_t GetLookupCount() const { return lookups_; }

private:
    friend struct ASStringEntry;
    struct Page;
    using SizeCounts = HashTableInHeap<uint32_t, uint32_t, HashOf<uint32_t>, std::equal_to<>, kStatString>;
    struct SlotBlock;
    using EntrySet =
        HashSet<ASStringEntry*, ASStringSetHash, ASStringSetEqual, ExplicitHeapAlloc<kStatString>>;

    ASStringEntry* Find(const ASStringKey& key);
    ASStringEntry* TakeFreeEntry();
    void CountFailure();
    // False, with a log line and a failure counted, for a string longer than kMaxSize.
    bool RefuseOversize(size_t length);
    // A concatenation's part lengths (0 for a null part); false, as RefuseOversize, past kMaxSize.
    bool ConcatLengths(const char* a, size_t* lengthA, const char* b, size_t* lengthB);
    // A free entry and a copy of bytes for it; null, with the failure noted, when either fails.
    ASStringEntry* TakeEntryWithCopy(const char* bytes, size_t length, char** chars);
    // Fills a taken entry with characters the pool owns, as a loose entry.
    void FillLoose(ASStringEntry* entry, char* chars, size_t length);
    // Fills a free entry and interns it; on failure the entry goes back (characters not freed).
    bool Insert(ASStringEntry* entry, const char* chars, size_t length, uint32_t hashFlags);
    void PutBackEntry(ASStringEntry* entry);
    char* AllocCharBlock(size_t length);
    // Trim's two halves: pages whose entries are all free, then blocks no live entry's
    // characters use. The free lists are made again from what stays.
    void TrimPages();
    bool TrimSlotBlocks();
    void FreeChars(const char* chars, size_t size);
    // Takes the entry out of the set (or off the pending list) and out of the size counts.
    void Remove(ASStringEntry* entry);
    ASStringEntry* FindPending(const ASStringKey& key);
    uint32_t SettleHash(ASStringEntry* entry);
    void CountSize(size_t size, int delta);
    static void InitEmbedded(ASStringEntry& entry, ASStringPool* pool);

    Heap* heap_;
    EntrySet set_;
    SizeCounts sizeCounts_;
    ASStringEntry* pending_[kPendingMax] = {};
    size_t pendingCount_ = 0;
    // A size count could not be stored: in-place appends can no longer rule out duplicates.
    bool sizeCountsLost_ = false;
    uint64_t copiedBytes_ = 0;
    uint64_t lookups_ = 0;
    uint32_t failureCount_ = 0;
    ASStringEntry* freeEntries_ = nullptr;
    Page* pages_ = nullptr;
    void* freeSlots_ = nullptr;
    SlotBlock* slotBlocks_ = nullptr;
    size_t entryCapacity_ = 0;
    size_t freeEntryCount_ = 0;
    size_t slotCapacity_ = 0;
    size_t freeSlotCount_ = 0;
    size_t slotBlockCount_ = 0;
    // Free entries and slots the last walk left; the next waits for kTrimStep more.
    size_t trimmedFree_ = 0;
    ASStringEntry empty_;
    ASStringEntry null_;
    Ptr<Log> leakLog_;
    String movieName_;
};

} // namespace RIr
} // namespace Rediduduv
