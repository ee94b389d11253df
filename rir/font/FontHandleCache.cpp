// FontHandleCache: hashing and matching of handles and requests by name and style bits.
#include "rir/font/FontHandleCache.h"

#include <cstring>
#include <utility>

#include "kernel/string/StringHash.h"

namespace Rediduduv {
namespace RIr {

namespace {

// Turns a font name and style into a table hash and decides when a stored handle answers a
// request. Handles and request keys are hashed alike, from the case-folded name and the style
// bits, so a key reaches the handles it may match. Device and code-page bits stay out of the hash
// because a request may leave them open; the equality functions test them afterwards. A look-up
// goes from hash to index to GetAt, while removal compares pointers so that an equal handle is
// left alone.
uint64_t FontHandleCacheNameHash(const char* name) {
    if (!name)
        name = "";
    return StringHashNoCase(name, std::strlen(name), kStringHashSeed);
}

} // namespace

uint64_t FontHandleCache::HashOfHandle(const FontHandle* handle) {
    return FontHandleCacheNameHash(handle->GetName()) ^ (handle->GetCombinedFlags() & kFontStyleMask);
}

uint64_t FontHandleCache::HashOfKey(const char* name, uint32_t flags) {
    return FontHandleCacheNameHash(name) ^ (flags & kFontStyleMask);
}

uint64_t FontHandleCacheHash::operator()(const FontHandle* handle) const {
    return FontHandleCache::HashOfHandle(handle);
}

uint64_t FontHandleCacheHash::operator()(const FontHandleCacheKey& key) const {
    return FontHandleCache::HashOfKey(key.name, key.flags);
}

bool FontHandleCacheEqual::operator()(const FontHandle* stored, const FontHandle* other) const {
    if (stored == other)
        return true;
    if (((stored->GetCombinedFlags() ^ other->GetCombinedFlags()) & kFontMatchMask) != 0)
        return false;
    return CompareNoCase(stored->GetName(), other->GetName()) == 0;
}

bool FontHandleCacheEqual::operator()(const FontHandle* stored, const FontHandleCacheKey& key) const {
    // Bits the request leaves open are dropped from the stored side. A request for style 1 has
    // mask 3 and so accepts a style 1 handle with or without Device; a request for style 1 with
    // Device adds that bit to the mask and rejects a handle lacking it.
    uint32_t mask = ((key.flags & (kFontCodePageAnsi | kFontCodePageShiftJis)) ? 0x303u : 0x3u) |
                    (key.flags & kFontDevice);
    if ((stored->GetCombinedFlags() & mask) != (key.flags & kFontMatchMask))
        return false;
    return CompareNoCase(stored->GetName(), key.name) == 0;
}

bool FontHandleCache::Add(FontHandle* handle, uint64_t hash) {
    if (!handle)
        return false;
    return table_.AddWithHash(std::move(handle), hash);
}

bool FontHandleCache::Remove(FontHandle* handle) {
    if (!handle)
        return false;
    // The entry is sought under the handle's present hash, so its name and style bits must not
    // change while it is cached.
    int64_t index = table_.FindIndexWithHash(FontHandleCachePointerKey{handle}, HashOfHandle(handle));
    if (index < 0)
        return false;
    table_.RemoveIndex(index);
    return true;
}

bool FontHandleCache::RemoveAtIterator(FontHandle* handle, Iterator& iterator) {
    if (!handle)
        return false;
    int64_t index = table_.FindIndexWithHash(FontHandleCachePointerKey{handle}, HashOfHandle(handle));
    if (index < 0)
        return false;
    if (index != iterator.GetIndex())
        return true;
    iterator.RemoveCurrent();
    return true;
}

int64_t FontHandleCache::FindIndex(const FontHandle* handle) const {
    return handle ? table_.FindIndexWithHash(handle, HashOfHandle(handle)) : -1;
}

int64_t FontHandleCache::FindByKey(const char* name, uint32_t flags) const {
    FontHandleCacheKey key{name ? name : "", flags};
    return table_.FindIndexWithHash(key, HashOfKey(key.name, flags));
}

FontHandle* FontHandleCache::GetAt(int64_t index) const {
    // Takes the -1 of a failed look-up too, which lets Find pass FindByKey's answer straight on.
    if (index < 0 || uint64_t(index) >= table_.GetCapacity())
        return nullptr;
    const Table::Entry& entry = table_.EntryAt(index);
    return entry.next == Table::kEmpty ? nullptr : entry.payload;
}

FontHandle* FontHandleCache::Find(const char* name, uint32_t flags) const {
    return GetAt(FindByKey(name, flags));
}

} // namespace RIr
} // namespace Rediduduv
