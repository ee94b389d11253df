// The font map: renames the fonts movies ask for to other fonts, with a scale, style flags and
// an offset the font search applies. Names match ignoring ASCII case. Look-ups take no lock:
// the map must not change while a font search reads it.
#pragma once

#include <cstdint>

#include "kernel/container/HashTable.h"
#include "kernel/log/Stat.h"
#include "kernel/ref/RefCount.h"
#include "kernel/string/String.h"
#include "text/state/State.h"

namespace Rediduduv {

// What a font name maps to. The three values are copied bit for bit by the look-up.
struct FontMapping {
    String name;        // the font used instead
    float scale = 1.0f; // size factor
    uint32_t flags = 0; // style flags of the mapped font
    float offset = 0.0f;
};

// Keys hash with StringHashNoCase (seed 5381) and compare with CompareNoCase.
struct FontMapNameHash {
    uint64_t operator()(const String& name) const;
    uint64_t operator()(const char* name) const;
};
struct FontMapNameEqual {
    bool operator()(const String& key, const String& name) const;
    bool operator()(const String& key, const char* name) const;
};

using FontMapTable = HashTable<String, FontMapping, FontMapNameHash, FontMapNameEqual>;

// The map's set of mappings; its first word is the table's block (null while it has none).
struct FontMapSet {
    RD_HEAP_NEW_DELETE(kStatRendererFont)
    FontMapTable table;
};

// The font map state (state type 23). Counted; always heap-allocated.
class FontMap : public RIr::State {
public:
    RD_HEAP_NEW_DELETE(kStatRendererFont)
    static constexpr int32_t kStateType = RIr::kStateFontMap;

    FontMap() : RIr::State(RIr::kStateFontMap) {}
    ~FontMap() override;
    FontMap(const FontMap&) = delete;
    FontMap& operator=(const FontMap&) = delete;

    // Adds name -> mapping, replacing an entry whose name differs only in ASCII case. False
    // (logged, map unchanged) when memory runs out or a name is null.
    bool MapFont(const char* name, const char* mappedName, float scale = 1.0f, uint32_t flags = 0,
                 float offset = 0.0f);
    // Empties the table (the set stays).
    void ClearMappings();

    // True with *out filled when the name is mapped; false leaves *out as it was. A null map,
    // a map without a set or a set without a table maps nothing.
    static bool FindMapping(const FontMap* map, FontMapping* out, const char* name);
    bool GetFontMapping(FontMapping* out, const char* name) const { return FindMapping(this, out, name); }

    // Index of the entry holding name in the chain whose head sits at naturalIndex, or -1: an
    // entry belongs to the chain only when its natural index is naturalIndex.
    static int64_t FindIndex(const FontMapTable& table, const char* name, uint64_t naturalIndex);

    const FontMapSet* GetMappingSet() const { return set_; }

private:
    FontMapSet* set_ = nullptr;
};

} // namespace Rediduduv
