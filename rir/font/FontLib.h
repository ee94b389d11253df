// FontLib: the font library state (type 20), the movie definitions registered as sources of
// fonts for every movie, and the lists of their fonts by name and by font object.
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/container/HashSet.h"
#include "kernel/container/HashTable.h"
#include "kernel/ref/Ptr.h"
#include "kernel/string/String.h"
#include "kernel/thread/Lock.h"
#include "render/font/FontHandle.h"
#include "render/resource/Resource.h"
#include "text/state/State.h"

namespace Rediduduv {
namespace RIr {

class StateSet;

// A movie definition registered in the font library: binds its fonts on request and lists them.
class FontLibSource : public Resource {
public:
    // Binds the definition's fonts unless that has happened already.
    virtual void BindFonts() = 0;
    virtual uint32_t GetFontCount() const = 0;
    // No reference added; null past the end.
    virtual Font* GetFontAt(uint32_t index) const = 0;
};

// Name set keys hash by the case-folded name but compare byte for byte.
struct FontLibNameHash {
    uint64_t operator()(const String& name) const;
    uint64_t operator()(const char* name) const;
};
struct FontLibNameEqual {
    bool operator()(const String& a, const String& b) const { return a == b; }
    bool operator()(const String& a, const char* b) const { return a == b; }
};
using FontLibNameSet = HashTable<String, String, FontLibNameHash, FontLibNameEqual>;

// Font set keys hash by the pointer's eight bytes, most significant first.
struct FontLibFontHash {
    uint64_t operator()(const Ptr<Font>& font) const { return HashInt64Key(uint64_t(uintptr_t(font.Get()))); }
    uint64_t operator()(const Font* font) const { return HashInt64Key(uint64_t(uintptr_t(font))); }
};
struct FontLibFontEqual {
    bool operator()(const Ptr<Font>& a, const Ptr<Font>& b) const { return a.Get() == b.Get(); }
    bool operator()(const Ptr<Font>& a, const Font* b) const { return a.Get() == b; }
};
using FontLibFontSet = HashSet<Ptr<Font>, FontLibFontHash, FontLibFontEqual>;

// What FontLib::FindFont answers: the font and the source (a movie definition) that defined it.
struct FontLibResult {
    Ptr<Resource> owner;
    Ptr<Font> font;
};

// Any thread: the source list has its own lock, held only to change or copy the list; sources
// bind their fonts outside it.
class FontLib : public State {
public:
    static constexpr int32_t kStateType = kStateFontLib;

    FontLib() : State(kStateFontLib) {}
    ~FontLib() override = default;

    // Registers a source after the others; false when it is null, registered already or the
    // list cannot grow.
    bool AddFontsFrom(FontLibSource* source);
    bool RemoveFontsFrom(FontLibSource* source);
    uint32_t GetSourceCount() const;

    // For every source in registration order, after binding its fonts: every font's name as key
    // and value (one entry per exact name).
    void CollectFontNames(FontLibNameSet* out) const;
    // The same fonts, each once per font object, counted.
    void CollectFonts(FontLibFontSet* out) const;

    // The first font, in source order after binding each source's fonts, whose name and style
    // match the request (Font::MatchesRequest) and that has glyphs of its own. movieDef and
    // states are the asking movie's (not used by this library's look-up).
    virtual bool FindFont(FontLibResult* out, const char* name, uint32_t flags, Resource* movieDef,
                          const StateSet* states) const;

    // The font library file name the installed type-21 state gives; empty when there is none.
    static String GetFontLibName(const StateSet* states);

private:
    // A counted copy of the list, taken under the lock.
    Array<Ptr<FontLibSource>> CopySources() const;

    mutable Lock lock_;
    Array<Ptr<FontLibSource>> sources_;
};

} // namespace RIr
} // namespace Rediduduv
