// CSS style sheets of text fields: a small subset of CSS (tag and class selectors with a fixed
// set of text properties) read into named TextStyles that the HTML reader looks up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/container/HashSet.h"
#include "kernel/heap/Memory.h"
#include "kernel/log/Stat.h"
#include "kernel/string/String.h"
#include "kernel/string/StringHash.h"
#include "text/engine/TextStyle.h"

namespace Rediduduv {

class StyleSheet {
public:
    enum Kind : uint32_t { kTag = 0, kClass = 1 };

    StyleSheet() = default;
    virtual ~StyleSheet();
    StyleSheet(const StyleSheet&) = delete;
    StyleSheet& operator=(const StyleSheet&) = delete;

    RD_HEAP_NEW_DELETE(kStatMemoryGeneral)

    // False on a syntax error; styles defined before it keep what they received.
    bool ParseCSS(const char* utf8, size_t length);
    bool ParseCSS(const char16_t* wide, size_t length);

    // Length -1: up to the NUL. Null when absent. Names are case-sensitive.
    virtual const TextStyle* GetStyle(uint32_t kind, const char16_t* name, ptrdiff_t length) const;
    virtual const TextStyle* GetStyle(uint32_t kind, const char* name, ptrdiff_t length) const;
    virtual const TextStyle* GetStyle(uint32_t kind, const String& name) const;

    void RemoveStyle(uint32_t kind, const char* name, ptrdiff_t length);
    void ClearStyles();
    size_t GetStyleCount() const { return styles_.GetSize(); }
    // Calls visit(kind, name, style) for every style, in hash order.
    template <class Visit> void ForEachStyle(Visit&& visit) const {
        for (const Entry& e : styles_)
            visit(e.kind, e.name, e.style);
    }

private:
    struct Key {
        uint32_t kind;
        const char* name;
        size_t length;
    };
    struct Entry {
        uint32_t kind;
        String name;
        TextStyle* style;
    };
    struct EntryHash {
        uint64_t operator()(const Entry& e) const {
            return StringHash(e.name.ToCStr(), e.name.GetSize(), kStringHashSeed) + e.kind;
        }
        uint64_t operator()(const Key& k) const { return StringHash(k.name, k.length, kStringHashSeed) + k.kind; }
    };
    struct EntryEqual {
        bool operator()(const Entry& a, const Entry& b) const { return a.kind == b.kind && a.name == b.name; }
        bool operator()(const Entry& a, const Key& k) const;
    };

    TextStyle* FindOrReset(uint32_t kind, const char* name, size_t length);

    HashSet<Entry, EntryHash, EntryEqual> styles_;
};

} // namespace Rediduduv
