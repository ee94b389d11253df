// Font map entries and the case-insensitive look-up by name.
#include "text/FontMap.h"

#include <cstring>

#include "kernel/log/Log.h"
#include "kernel/string/StringHash.h"

namespace Rediduduv {

// Keeps a table that maps requested font names to replacement fonts, matching names without regard
// to case. MapFont creates the table's set on the first mapping and the destructor deletes it;
// FindMapping hashes the plain C string, then walks one chain through FindIndex. Hash and
// comparison must ignore case alike, or names that compare equal could start in different chains.
uint64_t FontMapNameHash::operator()(const String& name) const {
    return StringHashNoCase(name.ToCStr(), name.GetSize(), kStringHashSeed);
}

uint64_t FontMapNameHash::operator()(const char* name) const {
    return StringHashNoCase(name, std::strlen(name), kStringHashSeed);
}

bool FontMapNameEqual::operator()(const String& key, const String& name) const {
    return CompareNoCase(key.ToCStr(), name.ToCStr()) == 0;
}

bool FontMapNameEqual::operator()(const String& key, const char* name) const {
    return CompareNoCase(key.ToCStr(), name) == 0;
}

FontMap::~FontMap() {
    delete set_;
}

bool FontMap::MapFont(const char* name, const char* mappedName, float scale, uint32_t flags, float offset) {
    if (!name || !mappedName) {
        Log::LogMessageById(&kLogTypeError, "FontMap: a mapping needs a name and a mapped name");
        return false;
    }
    if (!set_) {
        set_ = new (RdNear, this) FontMapSet();
        if (!set_) {
            Log::LogMessageById(&kLogTypeError, "FontMap: out of memory for the mapping set");
            return false;
        }
    }
    FontMapping mapping;
    mapping.name = String(mappedName);
    mapping.scale = scale;
    mapping.flags = flags;
    mapping.offset = offset;
    // The table gets its own String key, so later look-ups compare against that and not the
    // caller's pointer.
    if (!set_->table.Set(String(name), mapping)) {
        Log::LogMessageById(&kLogTypeError, "FontMap: out of memory mapping font '%s'", name);
        return false;
    }
    return true;
}

void FontMap::ClearMappings() {
    if (set_)
        set_->table.Clear();
}

int64_t FontMap::FindIndex(const FontMapTable& table, const char* name, uint64_t naturalIndex) {
    size_t capacity = table.GetCapacity();
    // With capacity 0 every index is out of range, so an empty table also ends here.
    if (naturalIndex >= capacity)
        return -1;
    // The kernel walk checks the head slot's natural index and every entry's, as wanted here.
    return table.FindIndexWithHash(name, naturalIndex);
}

bool FontMap::FindMapping(const FontMap* map, FontMapping* out, const char* name) {
    if (!map || !map->set_ || !out)
        return false;
    const FontMapTable& table = map->set_->table;
    if (table.GetCapacity() == 0)
        return false;
    if (!name)
        name = "";
    // Hashing the bytes directly gives the same index as a temporary String would.
    uint64_t hash = StringHashNoCase(name, std::strlen(name), kStringHashSeed);
    // The mask relies on a power-of-two capacity: with 16 slots, hash 0x35 & 15 starts the walk at
    // slot 5.
    int64_t i = FindIndex(table, name, hash & (table.GetCapacity() - 1));
    if (i < 0)
        return false;
    const FontMapping& found = table.EntryAt(i).payload.value;
    // The output is written only after a hit, so a caller's defaults survive a miss.
    out->name = found.name;
    out->scale = found.scale;
    out->flags = found.flags;
    out->offset = found.offset;
    return true;
}

} // namespace Rediduduv
