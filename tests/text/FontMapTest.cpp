// The font map's case-insensitive look-up: hits, misses, empty maps and shared chains.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "kernel/ref/Ptr.h"
#include "kernel/string/StringHash.h"
#include "text/FontMap.h"

using namespace Rediduduv;

namespace {

Ptr<FontMap> NewMap() {
    return AdoptRef(new FontMap());
}

// Gives the slot where a name's chain starts. The mask keeps the low bits of the hash, so with a
// capacity of 8 it yields 0 to 7. Call it only after a successful MapFont: it dereferences the
// mapping set, and the result holds only as long as the capacity stays the same.
uint64_t NaturalIndex(const FontMap& map, const char* name) {
    const FontMapTable& table = map.GetMappingSet()->table;
    return StringHashNoCase(name, std::strlen(name), kStringHashSeed) & (table.GetCapacity() - 1);
}

} // namespace

// The second mapping makes sure a look-up picks the right entry and not just the only one. The
// scales and offsets are exact in binary, so comparing floats for equality is sound here.
TEST(FontMap, FindsNamesIgnoringAsciiCase) {
    Ptr<FontMap> map = NewMap();
    ASSERT_TRUE(map->MapFont("Arial", "Liberation Sans", 1.25f, 0x24, -3.5f));
    ASSERT_TRUE(map->MapFont("Times", "Serif", 0.5f, 0, 0.0f));

    for (const char* asked : {"Arial", "ARIAL", "arial", "aRiAl"}) {
        FontMapping out;
        ASSERT_TRUE(FontMap::FindMapping(map, &out, asked)) << asked;
        EXPECT_TRUE(out.name == "Liberation Sans");
        EXPECT_EQ(out.scale, 1.25f);
        EXPECT_EQ(out.flags, 0x24u);
        EXPECT_EQ(out.offset, -3.5f);
    }
    // Asks through the member function, which must ignore case just as the static look-up does.
    FontMapping times;
    EXPECT_TRUE(map->GetFontMapping(&times, "TIMES"));
    EXPECT_TRUE(times.name == "Serif");
}

TEST(FontMap, MissesLeaveTheOutRecordAlone) {
    Ptr<FontMap> map = NewMap();
    ASSERT_TRUE(map->MapFont("Caf\xC3\xA9", "Cafe Sans"));
    const char* misses[] = {
        "CAF\xC3\x89", // differs only in the case of a non-ASCII letter
        "Cafe",
        "",
        nullptr,
    };
    // The record is filled with marker values first, so that any write made on a miss shows up.
    for (const char* name : misses) {
        FontMapping out;
        out.name = "untouched";
        out.scale = 7.0f;
        out.flags = 9;
        // NaN compares unequal even to itself, which is why the check below uses isnan rather than
        // equality.
        out.offset = std::nanf("");
        EXPECT_FALSE(FontMap::FindMapping(map, &out, name)) << (name ? name : "(null)");
        EXPECT_TRUE(out.name == "untouched");
        EXPECT_EQ(out.scale, 7.0f);
        EXPECT_EQ(out.flags, 9u);
        EXPECT_TRUE(std::isnan(out.offset));
    }
    // Only the ASCII letter C differs in case here; the two bytes of the accented letter are
    // identical, so the name is found.
    FontMapping hit;
    EXPECT_TRUE(FontMap::FindMapping(map, &hit, "caf\xC3\xA9"));
}

// Covers three separate empty states: no map at all, a map that has no mapping set yet, and a set
// whose table has no capacity.
TEST(FontMap, MapsWithoutSetOrTableMapNothing) {
    FontMapping out;
    EXPECT_FALSE(FontMap::FindMapping(nullptr, &out, "Arial"));

    Ptr<FontMap> noSet = NewMap();
    EXPECT_EQ(noSet->GetMappingSet(), nullptr);
    EXPECT_FALSE(FontMap::FindMapping(noSet, &out, "Arial"));

    // Clearing keeps the set but takes the table's capacity down to 0, so this look-up gets past
    // the null set check that the previous case stops at.
    Ptr<FontMap> noTable = NewMap();
    ASSERT_TRUE(noTable->MapFont("Arial", "Sans"));
    noTable->ClearMappings();
    ASSERT_NE(noTable->GetMappingSet(), nullptr);
    EXPECT_EQ(noTable->GetMappingSet()->table.GetCapacity(), 0u);
    EXPECT_FALSE(FontMap::FindMapping(noTable, &out, "Arial"));

    // Either name being null makes MapFont refuse the mapping.
    EXPECT_FALSE(noSet->MapFont(nullptr, "Sans"));
    EXPECT_FALSE(noSet->MapFont("Sans", nullptr));
}

// Keys that differ only in ASCII case count as the same key, so the second call must overwrite the
// name and scale and leave the size at 1.
TEST(FontMap, RemappingANameReplacesItsEntry) {
    Ptr<FontMap> map = NewMap();
    ASSERT_TRUE(map->MapFont("Verdana", "A"));
    ASSERT_TRUE(map->MapFont("VERDANA", "B", 2.0f));
    EXPECT_EQ(map->GetMappingSet()->table.GetSize(), 1u);
    FontMapping out;
    ASSERT_TRUE(FontMap::FindMapping(map, &out, "verdana"));
    EXPECT_TRUE(out.name == "B");
    EXPECT_EQ(out.scale, 2.0f);
}

TEST(FontMap, WalksChainsOfSharedNaturalIndex) {
    Ptr<FontMap> map = NewMap();
    ASSERT_TRUE(map->MapFont("Font0", "Mapped0"));
    // Find a second name whose natural index equals the first one's in the same table.
    std::string partner;
    // Stops at the first match, since partner is then no longer empty. Starting at 1 keeps Font0
    // from being paired with itself.
    for (int i = 1; i < 1000 && partner.empty(); ++i) {
        std::string candidate = "Font" + std::to_string(i);
        if (NaturalIndex(*map, candidate.c_str()) == NaturalIndex(*map, "Font0"))
            partner = candidate;
    }
    ASSERT_FALSE(partner.empty());
    ASSERT_TRUE(map->MapFont(partner.c_str(), "MappedPartner"));
    ASSERT_EQ(map->GetMappingSet()->table.GetCapacity(), 8u); // no growth moved the chain apart

    FontMapping out;
    ASSERT_TRUE(FontMap::FindMapping(map, &out, "FONT0"));
    EXPECT_TRUE(out.name == "Mapped0");
    ASSERT_TRUE(FontMap::FindMapping(map, &out, partner.c_str()));
    EXPECT_TRUE(out.name == "MappedPartner");

    const FontMapTable& table = map->GetMappingSet()->table;
    const uint64_t home = NaturalIndex(*map, "Font0");
    // FindIndex takes the starting slot from the caller. Both names start at the same slot, yet
    // each entry needs a slot of its own, so at least one is reached by following the chain.
    const int64_t a = FontMap::FindIndex(table, "font0", home);
    const int64_t b = FontMap::FindIndex(table, partner.c_str(), home);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_NE(a, b);
    // Asked under another natural index, a key is never matched.
    EXPECT_EQ(FontMap::FindIndex(table, "Font0", (home + 1) & 7), -1);
    // Slot 99 lies outside the table of 8 and must give -1 like any other miss.
    EXPECT_EQ(FontMap::FindIndex(table, "Font0", 99), -1);
}
