// Interning, entry pages, character slots and the leak report of the script string pool.
#include "rir/string/ASStringPool.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "kernel/heap/Memory.h"
#include "kernel/log/Log.h"
#include "kernel/string/StringBuilder.h"
#include "kernel/string/StringHash.h"
#include "kernel/string/Utf8.h"
#include "rir/string/ASString.h"

namespace Rediduduv {
namespace RIr {

namespace {
// Caps the quoted texts in the leak report, not the count: with 20 strings live, the log says 20
// and quotes the first 16 met.
constexpr size_t kASStringLeakListed = 16;
// Gives the embedded entries a terminated text of their own, so their chars is not null, the mark
// of a free entry in a page.
char ASStringPoolEmptyText[1] = {0};
} // namespace

// A free entry has null chars and uses lowerCase as its link in the free list, so lowerCase means
// a lower-case form only while chars is set.
struct ASStringPool::Page {
    Page* next;
    ASStringEntry entries[kEntriesPerPage];
};

// While a slot is free, its first bytes hold the pointer to the next free slot. A slot therefore
// has no header, and its old text is gone once it is freed.
struct ASStringPool::SlotBlock {
    SlotBlock* previous;
    void* padding; // keeps the slots 16-byte aligned
    char slots[kSlotsPerBlock][kSlotSize];
};

// The stored hash and the length are compared first because they are cheap. The bytes must still
// decide: the hash folds ASCII case, so "abc" and "ABC" agree in both hash and length.
bool ASStringSetEqual::operator()(const ASStringEntry* entry, const ASStringKey& key) const {
    return entry->GetHash() == key.hash && entry->size == key.length &&
           (key.length == 0 || memcmp(entry->chars, key.bytes, key.length) == 0);
}

// Compares the text without asking for a hash, so a pending hash stays pending. Needed where
// different pointers prove nothing, as with two loose entries holding the same text.
bool ASStringEntry::SameBytes(const ASStringEntry* a, const ASStringEntry* b) {
    return a->size == b->size && (a->size == 0 || memcmp(a->chars, b->chars, a->size) == 0);
}

ASStringEntry* ASStringEntry::InternLoose() const {
    return pool->Intern(const_cast<ASStringEntry*>(this));
}

// Takes an entry apart in a fixed order: the lower-case form is let go, the entry leaves the set
// or the pending list, and then its characters and the entry itself are freed.
void ASStringEntry::ReleaseNode() {
    ASStringPool* owner = pool;
    if (owner->IsEmbeddedEntry(this)) {
        refCount = 1; // the empty entries live as long as the pool
        return;
    }
    ASStringEntry* lower = lowerCase;
    lowerCase = nullptr;
    // An entry that is its own lower case holds no counted reference to itself, so releasing it
    // here would enter this method again.
    if (lower && lower != this)
        lower->Release();
    // Must come before FreeEntry: Remove still needs the entry's size and hash flags, and the set
    // must not keep a pointer to an entry that is back on the free list.
    owner->Remove(this);
    owner->FreeEntry(this);
}

uint32_t ASStringEntry::SettleHash() const {
    return pool->SettleHash(const_cast<ASStringEntry*>(this));
}

// The mask keeps the result inside the hash bits of hashFlags, so callers can OR it in beside the
// flags.
uint32_t ASStringPool::HashBytes(const char* bytes, size_t length) {
    return uint32_t(StringHashNoCase(bytes, length, kStringHashSeed)) & ASStringEntry::kHashMask;
}

// Both embedded entries refer to themselves as lower case without counting it. They carry the
// static-characters flag, so their shared text is not handed to FreeChars and AppendInPlace
// refuses them.
void ASStringPool::InitEmbedded(ASStringEntry& entry, ASStringPool* pool) {
    entry.chars = ASStringPoolEmptyText;
    entry.pool = pool;
    entry.lowerCase = &entry;
    entry.refCount = 1;
    entry.hashFlags = ASStringEntry::kFlagBuiltin | ASStringEntry::kFlagStaticChars |
                      ASStringEntry::kFlagAscii | HashBytes("", 0);
    entry.size = 0;
    entry.wideOrigin = 0;
    entry.charCount = 0;
    entry.readIndex = -1;
    entry.readPosition = nullptr;
}

ASStringPool::ASStringPool(Heap* heap)
    : heap_(heap), set_(ExplicitHeapAlloc<kStatString>(heap)),
      sizeCounts_(ExplicitHeapAlloc<kStatString>(heap)) {
    InitEmbedded(empty_, this);
    InitEmbedded(null_, this);
    // Look-ups of "" answer the empty entry before reaching the set, so a failure here only
    // costs the entry's place in the set.
    if (!set_.AddWithHash(static_cast<ASStringEntry*>(&empty_), empty_.GetHash()))
        LogKernelError("ASStringPool: no memory for the string table");
}

// Any page entry that still has characters counts as leaked. The texts are copied into the builder
// while walking, since the pages and slot blocks are gone by the time the report is logged.
ASStringPool::~ASStringPool() {
    StringBuilder listed(heap_);
    int live = 0;
    for (Page* page = pages_; page;) {
        for (ASStringEntry& entry : page->entries) {
            if (!entry.chars)
                continue;
            if (size_t(live) < kASStringLeakListed) {
                listed.AppendBuffer(live == 0 ? "'" : ", '", -1);
                listed.AppendBuffer(entry.chars, ptrdiff_t(entry.size));
                listed.AppendBuffer("'", 1);
            }
            ++live;
            // Characters below kSlotSize lie in slot blocks, which are freed whole further down,
            // and static characters belong to whoever passed them in. Only longer, owned
            // characters need a free of their own.
            if (!(entry.hashFlags & ASStringEntry::kFlagStaticChars) && entry.size >= kSlotSize)
                Memory::Free(const_cast<char*>(entry.chars));
            entry.chars = nullptr;
        }
        Page* next = page->next;
        Memory::Free(page);
        page = next;
    }
    pages_ = nullptr;
    for (SlotBlock* block = slotBlocks_; block;) {
        SlotBlock* previous = block->previous;
        Memory::Free(block);
        block = previous;
    }
    slotBlocks_ = nullptr;
    if (live > 0 && leakLog_) {
        Log::LogMessage(leakLog_, &kLogTypeWarning,
                        "ActionScript Memory leaks in movie '%s', including %d string nodes",
                        movieName_.ToCStr(), live);
        Log::LogMessage(leakLog_, &kLogTypeWarning, "Leaked string content: %s\n", listed.ToCStr());
    }
}

void ASStringPool::SetLeakReport(Log* log, const String& movieName) {
    leakLog_ = log;
    movieName_ = movieName;
}

// The set does not hold entries whose hash is pending, so a miss there is not final. AppendInPlace
// makes no result shorter than kGrowMinSize, which lets shorter keys skip the pending list.
ASStringEntry* ASStringPool::Find(const ASStringKey& key) {
    ++lookups_;
    int64_t index = set_.FindIndexWithHash(key, key.hash);
    if (index >= 0)
        return set_.PayloadAt(index);
    if (pendingCount_ > 0 && key.length >= kGrowMinSize)
        return FindPending(key);
    return nullptr;
}

// Compares bytes, since a pending entry has no valid hash to compare. Without this search a second
// entry with the same text could be interned, and equal names would no longer be equal pointers.
ASStringEntry* ASStringPool::FindPending(const ASStringKey& key) {
    for (size_t i = 0; i < pendingCount_; ++i) {
        ASStringEntry* entry = pending_[i];
        if (entry->size != key.length || memcmp(entry->chars, key.bytes, key.length) != 0)
            continue;
        // The key's hash is the entry's: it goes back into the set now.
        if (set_.AddWithHash(static_cast<ASStringEntry*>(entry), key.hash)) {
            entry->hashFlags =
                (entry->hashFlags & ~(ASStringEntry::kHashMask | ASStringEntry::kFlagHashPending)) | key.hash;
            // The last pending entry fills the gap. The loop returns right after, so the moved
            // entry need not be looked at again.
            pending_[i] = pending_[--pendingCount_];
        }
        // If the set had no room the entry stays pending, but it is still the right answer.
        return entry;
    }
    return nullptr;
}

// Computes a hash put off earlier. A loose entry just stores it. An interned one keeps this rule:
// with kFlagHashPending set it is in pending_, with the flag clear it is in the set.
uint32_t ASStringPool::SettleHash(ASStringEntry* entry) {
    uint32_t hash = HashBytes(entry->chars, entry->size);
    if (entry->hashFlags & ASStringEntry::kFlagLoose) {
        entry->hashFlags =
            (entry->hashFlags & ~(ASStringEntry::kHashMask | ASStringEntry::kFlagHashPending)) | hash;
        return hash;
    }
    if (!set_.AddWithHash(static_cast<ASStringEntry*>(entry), hash)) {
        // Still found through the pending list; the next question tries again.
        LogKernelError("ASStringPool: no memory for the string table");
        return hash;
    }
    // The flag is cleared only after the set took the entry. Were it cleared first and the add
    // then failed, Remove would look in the set and leave a stale pointer in pending_.
    entry->hashFlags =
        (entry->hashFlags & ~(ASStringEntry::kHashMask | ASStringEntry::kFlagHashPending)) | hash;
    for (size_t i = 0; i < pendingCount_; ++i) {
        if (pending_[i] == entry) {
            pending_[i] = pending_[--pendingCount_];
            break;
        }
    }
    return hash;
}

// Undoes what Insert, Intern or AppendInPlace recorded. The entry's size must still be the one it
// was counted with, or the counts of two sizes go wrong.
void ASStringPool::Remove(ASStringEntry* entry) {
    if (entry->hashFlags & ASStringEntry::kFlagLoose)
        return; // never in the set nor counted
    CountSize(entry->size, -1);
    if (!(entry->hashFlags & ASStringEntry::kFlagHashPending)) {
        set_.Remove(entry);
        return;
    }
    for (size_t i = 0; i < pendingCount_; ++i) {
        if (pending_[i] == entry) {
            pending_[i] = pending_[--pendingCount_];
            return;
        }
    }
}

// Keeps how many interned entries have each size from kGrowMinSize on. AppendInPlace reads this to
// learn, without hashing, that no interned entry can equal its result.
void ASStringPool::CountSize(size_t size, int delta) {
    if (size < kGrowMinSize)
        return;
    uint32_t key = uint32_t(size);
    uint32_t* count = sizeCounts_.Get(key);
    if (delta > 0) {
        if (count)
            ++*count;
        else if (!sizeCounts_.Add(key, 1u))
            sizeCountsLost_ = true;
        return;
    }
    // A count that reaches zero must leave the table, because AppendInPlace tests for the key's
    // presence and not for its value. A missing count is ignored, as happens after one could not
    // be stored.
    if (count && --*count == 0)
        sizeCounts_.Remove(key);
}

// Works in three stages: checks that may refuse, then getting room, then changing the entry. Each
// return of false comes before the entry's own fields are touched, so the caller can still
// concatenate from the old text.
bool ASStringPool::AppendInPlace(ASStringEntry* entry, const char* bytes, size_t length) {
    if (length == 0)
        return true;
    const uint32_t flags = entry->hashFlags;
    if (!bytes || sizeCountsLost_ || IsEmbeddedEntry(entry) ||
        (flags & (ASStringEntry::kFlagStaticChars | ASStringEntry::kFlagBuiltin)))
        return false;
    const size_t size = entry->size;
    // Subtracting from kMaxSize avoids an overflowing sum. A 100-byte entry with 27 bytes more
    // makes 127 and is refused; with 28 it reaches 128 and may grow.
    if (length > kMaxSize - size || size + length < kGrowMinSize)
        return false;
    const size_t total = size + length;
    const bool growable = (flags & ASStringEntry::kFlagGrowable) != 0;
    // The capacity is not stored but worked out again from the size, so GrowCapacity must give,
    // for any size reached without reallocating, the capacity the block was allocated with.
    const size_t capacity = growable ? ASStringEntry::GrowCapacity(size) : size + 1;
    const uintptr_t from = reinterpret_cast<uintptr_t>(bytes);
    const uintptr_t own = reinterpret_cast<uintptr_t>(entry->chars);
    // Tests whether the two half-open ranges overlap. An entry appended to itself is such a case:
    // the block may be freed or moved before the bytes are copied.
    if (from + length > own && from < own + capacity)
        return false; // the bytes would move or be overwritten under us
    const bool loose = (flags & ASStringEntry::kFlagLoose) != 0;
    // An interned entry of the result's size may hold the same text; only a hash would tell. A
    // loose entry may share its text with others.
    if (!loose && sizeCounts_.Get(uint32_t(total)))
        return false;
    // Only an interned entry that is not pending yet needs a new place in pending_. When all 8 are
    // taken, pending_[0] is settled into the set to make one; if it stays pending, nothing can be
    // freed and the append is refused.
    if (!loose && !(flags & ASStringEntry::kFlagHashPending) && pendingCount_ == kPendingMax) {
        ASStringEntry* oldest = pending_[0];
        SettleHash(oldest);
        if (oldest->hashFlags & ASStringEntry::kFlagHashPending)
            return false;
    }

    char* chars = const_cast<char*>(entry->chars);
    // The comparison is >= because of the terminator: a capacity of 256 holds 255 bytes and the
    // zero, so a total of 256 needs a larger block.
    if (!growable || total >= capacity) {
        const size_t grown = ASStringEntry::GrowCapacity(total);
        char* block = growable ? static_cast<char*>(Memory::Realloc(chars, grown, kStatString))
                               : static_cast<char*>(Memory::AllocInHeap(heap_, grown, kStatString));
        if (!block)
            return false;
        // Characters that were not growable may sit in a slot, which cannot be reallocated. They
        // are copied out and then given back by their old size, which tells FreeChars where they
        // came from.
        if (!growable) {
            memcpy(block, chars, size);
            FreeChars(chars, size);
        }
        copiedBytes_ += size;
        chars = block;
    }
    if (!loose) {
        if (!(flags & ASStringEntry::kFlagHashPending)) {
            // Done while the entry still carries its old hash, by which the set finds it, and
            // after the allocation, so a failure there leaves the entry interned. The set matches
            // two entries by pointer, not by characters.
            set_.Remove(entry);
            pending_[pendingCount_++] = entry;
        }
        // Moves the entry from its old size to the new one at once, though its hash is still
        // unknown, so a later append that would reach the same total is refused.
        CountSize(size, -1);
        CountSize(total, 1);
    }

    memcpy(chars + size, bytes, length);
    chars[total] = 0;
    copiedBytes_ += length;
    // The result is ASCII only if the old text was known to be and each new byte is below 0x80, so
    // just the appended bytes are scanned.
    bool ascii = (flags & ASStringEntry::kFlagAscii) != 0;
    for (size_t i = 0; ascii && i < length; ++i)
        ascii = static_cast<unsigned char>(bytes[i]) < 0x80;

    // The lower-case form belongs to the old text. The field is cleared before the release so the
    // entry does not point at a string that may be freed.
    ASStringEntry* lower = entry->lowerCase;
    entry->lowerCase = nullptr;
    if (lower && lower != entry)
        lower->Release();
    entry->chars = chars;
    entry->size = uint32_t(total);
    // Flags that describe the whole text are dropped since the text changed. The old hash bits
    // stay in place but are stale; the pending flag marks them so until SettleHash writes new
    // ones.
    entry->hashFlags = (flags & ~(ASStringEntry::kFlagAscii | ASStringEntry::kFlagPlainName |
                                  ASStringEntry::kFlagPathScanned)) |
                       ASStringEntry::kFlagGrowable | ASStringEntry::kFlagHashPending |
                       (ascii ? ASStringEntry::kFlagAscii : 0u);
    // These go back to the values a fresh entry has, because what was recorded about the old text,
    // such as a read position inside a block that may have moved, no longer holds.
    entry->wideOrigin = 0;
    entry->charCount = -1;
    entry->readIndex = -1;
    entry->readPosition = nullptr;
    return true;
}

// Hands out an entry whose chars is still null. Until the caller fills it, it looks free to
// TrimPages, so Trim must not run in between.
ASStringEntry* ASStringPool::TakeFreeEntry() {
    if (!freeEntries_) {
        Page* page = static_cast<Page*>(Memory::AllocInHeap(heap_, sizeof(Page), kStatString));
        if (!page)
            return nullptr;
        page->next = pages_;
        pages_ = page;
        entryCapacity_ += kEntriesPerPage;
        freeEntryCount_ += kEntriesPerPage;
        // Thread the page's entries so the first one is taken first.
        for (size_t i = kEntriesPerPage; i-- > 0;) {
            ASStringEntry& entry = page->entries[i];
            entry.chars = nullptr;
            entry.pool = this;
            entry.refCount = 0;
            entry.hashFlags = 0;
            entry.size = 0;
            entry.wideOrigin = 0;
            entry.charCount = -1;
            entry.readIndex = -1;
            entry.readPosition = nullptr;
            entry.lowerCase = freeEntries_;
            freeEntries_ = &entry;
        }
    }
    ASStringEntry* entry = freeEntries_;
    // lowerCase was the free-list link; it is cleared so the link cannot be taken for a lower-case
    // form.
    freeEntries_ = entry->lowerCase;
    entry->lowerCase = nullptr;
    --freeEntryCount_;
    return entry;
}

void ASStringPool::PutBackEntry(ASStringEntry* entry) {
    entry->chars = nullptr;
    entry->lowerCase = freeEntries_;
    freeEntries_ = entry;
    ++freeEntryCount_;
}

// The fields are filled before the add because the set asks the entry for its hash. The caller
// must have made sure with Find that no equal entry exists.
bool ASStringPool::Insert(ASStringEntry* entry, const char* chars, size_t length, uint32_t hashFlags) {
    entry->chars = chars;
    entry->pool = this;
    entry->lowerCase = nullptr;
    entry->refCount = 0;
    entry->hashFlags = hashFlags;
    entry->size = uint32_t(length);
    entry->wideOrigin = 0;
    entry->charCount = -1;
    entry->readIndex = -1;
    entry->readPosition = nullptr;
    if (!set_.AddWithHash(static_cast<ASStringEntry*>(entry), entry->GetHash())) {
        // Only the entry goes back; the caller knows whether the characters are the pool's to free
        // or borrowed.
        PutBackEntry(entry);
        return false;
    }
    CountSize(length, 1);
    return true;
}

bool ASStringPool::RefuseOversize(size_t length) {
    if (length <= kMaxSize)
        return true;
    LogKernelError("ASStringPool: string of %zu bytes refused", length);
    CountFailure();
    return false;
}

// The first test keeps the subtraction from wrapping. With lengthA at 0x7FFFFFFF the room left is
// 0, so even one byte in b is refused. The lengths are passed by pointer so a null part becomes 0
// for the caller too.
bool ASStringPool::ConcatLengths(const char* a, size_t* lengthA, const char* b, size_t* lengthB) {
    if (!a)
        *lengthA = 0;
    if (!b)
        *lengthB = 0;
    if (*lengthA <= kMaxSize && *lengthB <= kMaxSize - *lengthA)
        return true;
    LogKernelError("ASStringPool: concatenation of %zu and %zu bytes refused", *lengthA, *lengthB);
    CountFailure();
    return false;
}

// Gives both the entry and its characters or neither: if the copy fails, the entry taken first is
// put back.
ASStringEntry* ASStringPool::TakeEntryWithCopy(const char* bytes, size_t length, char** chars) {
    ASStringEntry* entry = TakeFreeEntry();
    *chars = entry ? AllocChars(bytes, length) : nullptr;
    if (!*chars) {
        if (entry)
            PutBackEntry(entry);
        NoteFailure(length);
        return nullptr;
    }
    return entry;
}

// Hashes and searches first, so text that is already interned costs no allocation. A new entry is
// made only after a miss.
ASStringEntry* ASStringPool::CreateString(const char* bytes, size_t length) {
    if (!bytes || length == 0 || !RefuseOversize(length))
        return &empty_;
    ASStringKey key{bytes, length, HashBytes(bytes, length)};
    if (ASStringEntry* found = Find(key))
        return found;
    char* chars = nullptr;
    ASStringEntry* entry = TakeEntryWithCopy(bytes, length, &chars);
    if (!entry)
        return &empty_;
    // By now Insert has put the entry back, so just the copied characters remain to be freed.
    if (!Insert(entry, chars, length, key.hash)) {
        FreeChars(chars, length);
        NoteFailure(length);
        return &empty_;
    }
    return entry;
}

void ASStringPool::NoteFailure(size_t length) {
    LogKernelError("ASStringPool: no memory for a string of %zu bytes", length);
    CountFailure();
}

// Counts without logging, for callers that wrote their own log line; NoteFailure is the variant
// that logs as well.
void ASStringPool::CountFailure() {
    ++failureCount_;
    Memory::NoteThreadFailure();
}

// The pending flag here does not mean a place in pending_: a loose entry is in neither the set nor
// the list. SettleHash sees the loose flag and just stores the hash.
void ASStringPool::FillLoose(ASStringEntry* entry, char* chars, size_t length) {
    entry->chars = chars;
    entry->pool = this;
    entry->lowerCase = nullptr;
    entry->refCount = 0;
    entry->hashFlags = ASStringEntry::kFlagLoose | ASStringEntry::kFlagHashPending;
    entry->size = uint32_t(length);
    entry->wideOrigin = 0;
    entry->charCount = -1;
    entry->readIndex = -1;
    entry->readPosition = nullptr;
}

ASStringEntry* ASStringPool::CreateLoose(const char* bytes, size_t length) {
    if (!bytes || length == 0 || !RefuseOversize(length))
        return &empty_;
    char* chars = nullptr;
    ASStringEntry* entry = TakeEntryWithCopy(bytes, length, &chars);
    if (!entry)
        return &empty_;
    FillLoose(entry, chars, length);
    return entry;
}

// Unlike CreateConcat it neither hashes nor searches, so joining costs just the copy. Two calls
// with the same parts give two entries with equal bytes.
ASStringEntry* ASStringPool::CreateLooseConcat(const char* a, size_t lengthA, const char* b, size_t lengthB) {
    if (!ConcatLengths(a, &lengthA, b, &lengthB))
        return &empty_;
    const size_t total = lengthA + lengthB;
    if (total == 0)
        return &empty_;
    ASStringEntry* entry = TakeFreeEntry();
    char* buffer = entry ? AllocCharBlock(total) : nullptr;
    if (!buffer) {
        if (entry)
            PutBackEntry(entry);
        NoteFailure(total);
        return &empty_;
    }
    if (lengthA)
        memcpy(buffer, a, lengthA);
    if (lengthB)
        memcpy(buffer + lengthA, b, lengthB);
    buffer[total] = 0;
    copiedBytes_ += total;
    FillLoose(entry, buffer, total);
    return entry;
}

ASStringEntry* ASStringPool::Intern(ASStringEntry* entry) {
    if (!(entry->hashFlags & ASStringEntry::kFlagLoose))
        return entry;
    // Asking for the hash also settles it, so once the loose flag is cleared below the entry has a
    // valid hash, as a member of the set must.
    ASStringKey key{entry->chars, entry->size, entry->GetHash()};
    // The loose entry is left as it was and remains the caller's to release; the caller goes on
    // with the interned one.
    if (ASStringEntry* found = Find(key))
        return found;
    if (!set_.AddWithHash(static_cast<ASStringEntry*>(entry), key.hash)) {
        LogKernelError("ASStringPool: no memory for the string table");
        return entry; // still compared by its bytes
    }
    // Cleared only after the add succeeded. Remove skips loose entries, so from here on the entry
    // must be in the set and in the size counts.
    entry->hashFlags &= ~ASStringEntry::kFlagLoose;
    CountSize(entry->size, 1);
    return entry;
}

// The length ends at the first zero byte. Text with zeros inside has to go through a variant that
// takes a length.
ASStringEntry* ASStringPool::CreateStringFromCString(const char* text) {
    return text ? CreateString(text, strlen(text)) : &empty_;
}

ASString ASStringPool::CreateStringFromChars(const char* bytes, size_t length) {
    return ASString(CreateString(bytes, length));
}

ASString ASStringPool::CreateStringRef(const char* text) {
    return ASString(CreateStringFromCString(text));
}

ASString ASStringPool::CreateFromString(const String& text) {
    return ASString(CreateString(text.ToCStr(), text.GetSize()));
}

ASStringEntry* ASStringPool::CreateConstString(const char* bytes, size_t length, uint32_t flags) {
    if (!bytes || length == 0)
        return &empty_;
    if (length > kMaxSize) {
        CountFailure();
        return &empty_;
    }
    // A caller's flags must not disturb the hash bits or claim a state the entry is not in: it is
    // about to be interned with its hash known.
    flags &= ~(ASStringEntry::kHashMask | ASStringEntry::kFlagLoose | ASStringEntry::kFlagHashPending);
    ASStringKey key{bytes, length, HashBytes(bytes, length)};
    if (ASStringEntry* found = Find(key)) {
        found->hashFlags |= flags;
        return found;
    }
    ASStringEntry* entry = TakeFreeEntry();
    // The static-characters flag makes FreeEntry and the destructor leave the borrowed bytes
    // alone.
    uint32_t hashFlags = flags | ASStringEntry::kFlagStaticChars | key.hash;
    if (!entry || !Insert(entry, bytes, length, hashFlags)) {
        NoteFailure(length);
        return &empty_;
    }
    return entry;
}

ASString ASStringPool::CreateConstStringRef(const char* bytes, size_t length, uint32_t flags) {
    return ASString(CreateConstString(bytes, length, flags));
}

// Converts to UTF-8 in a temporary buffer and interns from there, so the buffer can go right
// after. 255 bytes and the terminator fit the local array; from 256 bytes on it comes from the
// heap.
ASStringEntry* ASStringPool::CreateFromWide(const char16_t* wide, size_t count) {
    if (!wide || count == 0)
        return &empty_;
    size_t bytes = Utf8LengthOfWide(wide, ptrdiff_t(count));
    char local[256];
    char* buffer = bytes < sizeof(local)
                       ? local
                       : static_cast<char*>(Memory::AllocInHeap(heap_, bytes + 1, kStatString));
    if (!buffer) {
        NoteFailure(bytes);
        return &empty_;
    }
    size_t written = WideToUtf8(buffer, bytes + 1, wide, ptrdiff_t(count));
    ASStringEntry* entry = CreateString(buffer, written);
    if (buffer != local)
        Memory::Free(buffer);
    // The empty entry is shared by every empty or failed result, so it must not be marked as
    // coming from wide text.
    if (entry != &empty_)
        entry->wideOrigin = 1;
    return entry;
}

ASStringEntry* ASStringPool::CreateConcat(const char* a, size_t lengthA, const char* b, size_t lengthB) {
    if (!ConcatLengths(a, &lengthA, b, &lengthB))
        return &empty_;
    size_t total = lengthA + lengthB;
    if (total == 0)
        return &empty_;
    if (lengthB == 0)
        return CreateString(a, lengthA);
    if (lengthA == 0)
        return CreateString(b, lengthB);
    // The hash and the search need the joined bytes in one piece. The buffer is allocated like an
    // entry's characters, so on a miss the new entry takes it over without a second copy.
    char* buffer = AllocCharBlock(total);
    if (!buffer) {
        NoteFailure(total);
        return &empty_;
    }
    memcpy(buffer, a, lengthA);
    memcpy(buffer + lengthA, b, lengthB);
    buffer[total] = 0;
    copiedBytes_ += total;
    ASStringKey key{buffer, total, HashBytes(buffer, total)};
    if (ASStringEntry* found = Find(key)) {
        FreeChars(buffer, total);
        return found;
    }
    ASStringEntry* entry = TakeFreeEntry();
    if (!entry || !Insert(entry, buffer, total, key.hash)) { // Insert puts a taken entry back
        FreeChars(buffer, total);
        NoteFailure(total);
        return &empty_;
    }
    return entry;
}

// A null name, or one that could not be interned, yields the empty entry, so each element of out
// is set and holds a reference for ReleaseStrings to drop.
void ASStringPool::CreateBuiltinStrings(ASStringEntry** out, const char* const* names, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const char* name = names[i];
        ASStringEntry* entry = CreateConstString(name, name ? strlen(name) : 0, ASStringEntry::kFlagBuiltin);
        entry->AddRef(); // the array's reference, taken before anything can drop the entry
        out[i] = entry;
        ASString(entry).GetLowerCase();
    }
}

void ASStringPool::ReleaseStrings(ASStringEntry** array, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (array[i]) {
            ASStringEntry* entry = array[i];
            // The element is cleared before the release, so the array does not show an entry that
            // may be going away, and a second call finds nothing to release.
            array[i] = nullptr;
            entry->Release();
        }
    }
}

// The length leaves out the terminator: 15 bytes fill a 16-byte slot, 16 go to the heap. The block
// is returned without a terminator, which the caller must write.
char* ASStringPool::AllocCharBlock(size_t length) {
    if (length < kSlotSize) {
        if (!freeSlots_) {
            SlotBlock* block = static_cast<SlotBlock*>(
                Memory::AllocAlignedInHeap(heap_, sizeof(SlotBlock), 16, kStatString));
            if (!block)
                return nullptr;
            block->previous = slotBlocks_;
            block->padding = nullptr;
            slotBlocks_ = block;
            // Threading from the last slot down puts slot 0 at the head, so a new block is filled
            // from its start.
            for (size_t i = kSlotsPerBlock; i-- > 0;) {
                void* slot = block->slots[i];
                *static_cast<void**>(slot) = freeSlots_;
                freeSlots_ = slot;
            }
            ++slotBlockCount_;
            slotCapacity_ += kSlotsPerBlock;
            freeSlotCount_ += kSlotsPerBlock;
        }
        void* slot = freeSlots_;
        freeSlots_ = *static_cast<void**>(slot);
        --freeSlotCount_;
        return static_cast<char*>(slot);
    }
    return static_cast<char*>(Memory::AllocInHeap(heap_, length + 1, kStatString));
}

char* ASStringPool::AllocChars(const char* bytes, size_t length) {
    char* chars = AllocCharBlock(length);
    if (!chars)
        return nullptr;
    if (length)
        memcpy(chars, bytes, length);
    chars[length] = 0;
    copiedBytes_ += length;
    return chars;
}

// The size decides where the characters go back, so it must be on the same side of kSlotSize as at
// allocation. A wrong size would put a heap block on the slot list or free a slot as a heap block.
void ASStringPool::FreeChars(const char* chars, size_t size) {
    if (!chars)
        return;
    if (size < kSlotSize) {
        void* slot = const_cast<char*>(chars);
        *static_cast<void**>(slot) = freeSlots_;
        freeSlots_ = slot;
        ++freeSlotCount_;
    } else {
        Memory::Free(const_cast<char*>(chars));
    }
}

// The entry must already be out of the set. Null chars is what marks it free for TrimPages and the
// destructor.
void ASStringPool::FreeEntry(ASStringEntry* entry) {
    if (!(entry->hashFlags & ASStringEntry::kFlagStaticChars))
        FreeChars(entry->chars, entry->size);
    entry->chars = nullptr;
    entry->charCount = -1;
    entry->readIndex = -1;
    entry->readPosition = nullptr;
    entry->lowerCase = freeEntries_;
    freeEntries_ = entry;
    ++freeEntryCount_;
}

bool ASStringPool::Trim() {
    const size_t free = freeEntryCount_ + freeSlotCount_;
    // The mark follows the free count down. If a walk left 1000 free and strings then took 800 of
    // them, the mark drops to 200 and the next walk needs 4296 free, besides half of the total.
    if (free < trimmedFree_)
        trimmedFree_ = free;
    if (free * 2 < entryCapacity_ + slotCapacity_ || free < trimmedFree_ + kTrimStep)
        return false;
    TrimPages();
    // A block table that cannot be had leaves the blocks for the next walk.
    TrimSlotBlocks();
    // The set shrinks too, to twice what it holds (a set that cannot be rebuilt stays as it is).
    if (set_.GetCapacity() > kTrimStep && set_.GetCapacity() / 4 > set_.GetSize())
        set_.SetCapacity(set_.GetSize() * 2);
    trimmedFree_ = freeEntryCount_ + freeSlotCount_;
    return true;
}

void ASStringPool::TrimPages() {
    // A free entry is one without characters. The free list is made again from the pages that
    // stay, the oldest first, so new strings fill the old pages before a new one is taken.
    ASStringEntry* freeList = nullptr;
    size_t freeCount = 0;
    // link points at the pointer that leads to the current page, so a page is unlinked the same
    // way at the head as in the middle, and link stays put after a removal.
    for (Page** link = &pages_; Page* page = *link;) {
        size_t freeHere = 0;
        for (const ASStringEntry& entry : page->entries)
            freeHere += entry.chars == nullptr;
        if (freeHere == kEntriesPerPage) {
            *link = page->next;
            // The old free list may still run through this page. That does no harm because the
            // list is not followed again before it is replaced below.
            Memory::Free(page);
            entryCapacity_ -= kEntriesPerPage;
            continue;
        }
        for (size_t i = kEntriesPerPage; i-- > 0;) {
            ASStringEntry& entry = page->entries[i];
            if (!entry.chars) {
                entry.lowerCase = freeList;
                freeList = &entry;
                ++freeCount;
            }
        }
        link = &page->next;
    }
    freeEntries_ = freeList;
    freeEntryCount_ = freeCount;
}

// Slots do not record whether they are in use, so usage is found from the live entries. The table
// is allocated before anything changes; without it the method returns with blocks and free list as
// they were.
bool ASStringPool::TrimSlotBlocks() {
    if (slotBlockCount_ == 0)
        return true;
    // The blocks by address, each with a bit per slot a live entry's characters take.
    struct BlockUse {
        SlotBlock* block;
        // One bit per slot, rounded up to whole words: 126 slots take (126 + 63) / 64 = 2 words.
        uint64_t used[(kSlotsPerBlock + 63) / 64];
    };
    auto* blocks =
        static_cast<BlockUse*>(Memory::AllocInHeap(heap_, sizeof(BlockUse) * slotBlockCount_, kStatString));
    if (!blocks)
        return false;
    size_t count = 0;
    for (SlotBlock* block = slotBlocks_; block && count < slotBlockCount_; block = block->previous)
        blocks[count++] = BlockUse{block, {}};
    std::sort(blocks, blocks + count, [](const BlockUse& a, const BlockUse& b) {
        return reinterpret_cast<uintptr_t>(a.block) < reinterpret_cast<uintptr_t>(b.block);
    });
    // Only characters attached to an entry count as used. A slot obtained from AllocChars and not
    // yet given to an entry would be listed as free here, so Trim must not run between those
    // steps.
    for (Page* page = pages_; page; page = page->next) {
        for (const ASStringEntry& entry : page->entries) {
            if (!entry.chars || entry.size >= kSlotSize ||
                (entry.hashFlags & ASStringEntry::kFlagStaticChars))
                continue;
            const uintptr_t at = reinterpret_cast<uintptr_t>(entry.chars);
            // Finds the first block that starts above the address; the one before it is the only
            // block that can contain it. If there is none before, the characters are in no block.
            BlockUse* use = std::upper_bound(blocks, blocks + count, at, [](uintptr_t a, const BlockUse& b) {
                return a < reinterpret_cast<uintptr_t>(b.block);
            });
            if (use == blocks)
                continue;
            --use;
            const uintptr_t first = reinterpret_cast<uintptr_t>(use->block->slots[0]);
            // The subtraction wraps for an address below the first slot, so the result counts only
            // together with the test at >= first. Slot 70, for example, is bit 6 of word 1.
            const size_t slot = (at - first) / kSlotSize;
            if (at >= first && slot < kSlotsPerBlock)
                use->used[slot / 64] |= uint64_t(1) << (slot % 64);
        }
    }
    // Blocks in use stay; their unused slots make the free list again, the lowest first.
    SlotBlock* kept = nullptr;
    void* freeList = nullptr;
    size_t freeCount = 0;
    // Going from the highest address down and pushing at the head leaves both the block list and
    // the free slots in ascending order.
    for (size_t i = count; i-- > 0;) {
        BlockUse& use = blocks[i];
        bool empty = true;
        for (uint64_t word : use.used)
            empty = empty && word == 0;
        if (empty) {
            Memory::Free(use.block);
            --slotBlockCount_;
            slotCapacity_ -= kSlotsPerBlock;
            continue;
        }
        use.block->previous = kept;
        kept = use.block;
        for (size_t slot = kSlotsPerBlock; slot-- > 0;) {
            if (use.used[slot / 64] & (uint64_t(1) << (slot % 64)))
                continue;
            void* free = use.block->slots[slot];
            *static_cast<void**>(free) = freeList;
            freeList = free;
            ++freeCount;
        }
    }
    slotBlocks_ = kept;
    freeSlots_ = freeList;
    freeSlotCount_ = freeCount;
    Memory::Free(blocks);
    return true;
}

// The string refers to an entry inside the pool object itself, so it must not outlive the pool.
ASString ASStringPool::GetEmptyString() {
    return ASString(&empty_);
}

} // namespace RIr
} // namespace Rediduduv
