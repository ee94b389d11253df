// FontHandleCache: the font manager's set of the handles it made, so that a second request
// for the same name and style gets the same handle. Holds plain pointers: a handle leaves the
// cache when it dies.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/container/HashSet.h"
#include "render/font/FontHandle.h"

namespace Rediduduv {
namespace RIr {

// A request: a name and request flags.
struct FontHandleCacheKey {
    const char* name;
    uint32_t flags;
};

// Looks a handle up by identity.
struct FontHandleCachePointerKey {
    const FontHandle* handle;
};

struct FontHandleCacheHash {
    uint64_t operator()(const FontHandle* handle) const;
    uint64_t operator()(const FontHandleCacheKey& key) const;
};

struct FontHandleCacheEqual {
    // The same handle, or the same style bits within 0x313 and names equal ignoring ASCII case.
    bool operator()(const FontHandle* stored, const FontHandle* other) const;
    // The request's match rule: style bits (code-page and device bits only when requested)
    // and names equal ignoring ASCII case.
    bool operator()(const FontHandle* stored, const FontHandleCacheKey& key) const;
    bool operator()(const FontHandle* stored, const FontHandleCachePointerKey& key) const {
        return stored == key.handle;
    }
};

// Game thread only.
class FontHandleCache {
public:
    using Table = HashSet<FontHandle*, FontHandleCacheHash, FontHandleCacheEqual>;
    using Iterator = Table::Iterator;

    // The case-folded name hash (seed 5381, last byte first) XOR (combined flags AND 3).
    static uint64_t HashOfHandle(const FontHandle* handle);
    static uint64_t HashOfKey(const char* name, uint32_t flags);

    // Inserts at hash without looking for an equal entry (the caller has looked). False when
    // the table cannot grow.
    bool Add(FontHandle* handle, uint64_t hash);
    bool Add(FontHandle* handle) { return Add(handle, HashOfHandle(handle)); }
    // Removes exactly this handle; false when it is not in the cache.
    bool Remove(FontHandle* handle);
    // For removal while iterating: false when the handle is absent; true without removing when
    // it sits at another index than the iterator's; otherwise removes it, leaving the iterator
    // so that its next step visits every entry not seen yet.
    bool RemoveAtIterator(FontHandle* handle, Iterator& iterator);

    // Index of the handle or of an equal one, or -1.
    int64_t FindIndex(const FontHandle* handle) const;
    // Index of the handle matching a request, or -1.
    int64_t FindByKey(const char* name, uint32_t flags) const;
    FontHandle* GetAt(int64_t index) const;
    // The matching handle (no reference added), or null.
    FontHandle* Find(const char* name, uint32_t flags) const;

    size_t GetSize() const { return table_.GetSize(); }
    size_t GetCapacity() const { return table_.GetCapacity(); }
    Iterator begin() { return table_.begin(); }
    Iterator end() { return table_.end(); }
    // Forgets every handle (the handles live on with their holders).
    void Clear() { table_.Clear(); }

private:
    Table table_;
};

} // namespace RIr
} // namespace Rediduduv
