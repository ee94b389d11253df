// FontLib: registration of font sources and the name and font lists over all of them.
#include "rir/font/FontLib.h"

#include <cstring>

#include "kernel/log/Log.h"
#include "kernel/string/StringHash.h"
#include "rir/font/FontLibBindingState.h"
#include "rir/state/StateSet.h"

namespace Rediduduv {
namespace RIr {

// Keeps the registered font sources in order and answers name, font and look-up requests over
// them. Each request takes a counted copy of the list under the lock, then binds a source before
// reading its font count, since binding is what fills the list of fonts. Working on the copy lets
// other threads register or remove sources meanwhile, and the copied references keep a removed
// source alive until the request ends.
uint64_t FontLibNameHash::operator()(const String& name) const {
    return StringHashNoCase(name.ToCStr(), name.GetSize(), kStringHashSeed);
}

uint64_t FontLibNameHash::operator()(const char* name) const {
    return name ? StringHashNoCase(name, std::strlen(name), kStringHashSeed) : kStringHashSeed;
}

bool FontLib::AddFontsFrom(FontLibSource* source) {
    if (!source)
        return false;
    ScopedLock guard(&lock_);
    // Sources are told apart by pointer. Refusing a second registration here is what allows
    // RemoveFontsFrom to stop at its first match.
    for (const Ptr<FontLibSource>& held : sources_) {
        if (held.Get() == source)
            return false;
    }
    if (!sources_.PushBack(Ptr<FontLibSource>(source))) {
        LogKernelError("FontLib: out of memory registering a font source");
        return false;
    }
    return true;
}

bool FontLib::RemoveFontsFrom(FontLibSource* source) {
    Ptr<FontLibSource> removed; // released outside the lock
    {
        ScopedLock guard(&lock_);
        for (size_t i = 0; i < sources_.GetSize(); ++i) {
            if (sources_[i].Get() == source) {
                // Takes a second reference before the list drops its own, so the source cannot be
                // destroyed while the lock is held.
                removed = sources_[i];
                sources_.RemoveAt(i);
                break;
            }
        }
    }
    return removed.Get() != nullptr;
}

uint32_t FontLib::GetSourceCount() const {
    ScopedLock guard(&lock_);
    return uint32_t(sources_.GetSize());
}

Array<Ptr<FontLibSource>> FontLib::CopySources() const {
    ScopedLock guard(&lock_);
    return sources_;
}

void FontLib::CollectFontNames(FontLibNameSet* out) const {
    if (!out)
        return;
    Array<Ptr<FontLibSource>> sources = CopySources();
    for (const Ptr<FontLibSource>& source : sources) {
        source->BindFonts();
        uint32_t count = source->GetFontCount();
        for (uint32_t i = 0; i < count; ++i) {
            Font* font = source->GetFontAt(i);
            const char* name = font ? font->GetName() : nullptr;
            if (!name)
                continue;
            String text(name);
            // The key is compared by exact bytes, so a name met again in a later source adds no
            // entry, while "Arial" and "ARIAL" are listed separately.
            if (!out->Set(text, text))
                LogKernelError("FontLib: out of memory listing font names");
        }
    }
}

void FontLib::CollectFonts(FontLibFontSet* out) const {
    if (!out)
        return;
    Array<Ptr<FontLibSource>> sources = CopySources();
    for (const Ptr<FontLibSource>& source : sources) {
        source->BindFonts();
        uint32_t count = source->GetFontCount();
        for (uint32_t i = 0; i < count; ++i) {
            Font* font = source->GetFontAt(i);
            if (font && !out->Set(Ptr<Font>(font)))
                LogKernelError("FontLib: out of memory listing fonts");
        }
    }
}

bool FontLib::FindFont(FontLibResult* out, const char* name, uint32_t flags, Resource*,
                       const StateSet*) const {
    if (!out || !name)
        return false;
    Array<Ptr<FontLibSource>> sources = CopySources();
    for (const Ptr<FontLibSource>& source : sources) {
        source->BindFonts();
        uint32_t count = source->GetFontCount();
        for (uint32_t i = 0; i < count; ++i) {
            Font* font = source->GetFontAt(i);
            // A placeholder is passed over rather than ending the search, so a later source that
            // has the real font can still answer.
            if (!font || font->IsPlaceholder() || !font->MatchesRequest(name, flags))
                continue;
            // Both references are taken before the copied list goes away, so the result stays
            // valid even if the source is removed from the library meanwhile.
            out->owner = Ptr<Resource>(source.Get());
            out->font = Ptr<Font>(font);
            return true;
        }
    }
    return false;
}

String FontLib::GetFontLibName(const StateSet* states) {
    if (!states)
        return String();
    Ptr<FontLibBindingState> state = states->GetStateAs<FontLibBindingState>();
    return state ? state->GetFontLibName() : String();
}

} // namespace RIr
} // namespace Rediduduv
