// FontManager: the search order, faux styles, the cache with its device fallback, and the trace
// lines of a traced search.
#include "rir/font/FontManager.h"

#include <cstring>

#include "kernel/container/Array.h"
#include "kernel/string/StringHash.h"
#include "rir/font/FontLib.h"
#include "rir/font/FontResource.h"
#include "rir/font/FontStateSet.h"
#include "rir/load/bind/FontSearchInfo.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/movie/MovieImpl.h"
#include "text/fonts/FontProvider.h"
#include "text/fonts/FontSearchLog.h"
#include "text/fonts/outline/SwfFont.h"

namespace Rediduduv {
namespace RIr {

namespace {

// Trace texts.
constexpr const char* kT1 = "Searching for font: \"";
// Closes a quoted name and leaves a space before the style text; kT3 closes one without the space.
constexpr const char* kT2 = "\" ";
constexpr const char* kT3 = "\"";
constexpr const char* kT4 = "Font \"";
constexpr const char* kT5 = " will be generated from \"";
constexpr const char* kT6 = "Empty font: \"";
constexpr const char* kT7 = "\" is created";
constexpr const char* kT8 = "Font not found.";
constexpr const char* kT9 = "Registered fonts: \"";
constexpr const char* kT10 = " not found.";
constexpr const char* kT11 = " found.";
constexpr const char* kT12 = "Applying FontMap: \"";
constexpr const char* kT13 = "\"  mapped to \"";
constexpr const char* kT14 = "Searching FontLib: \"";
constexpr const char* kT15 = "FontLib not installed.";
constexpr const char* kT16 = "Searching FontProvider: \"";
constexpr const char* kT17 = "FontProvider not installed.";
constexpr const char* kT18 = "Searching FontLib without [Device] flag: \"";
constexpr const char* kT19 = "Searching again without [Device] flag:";

// A name before a comma fits a 128-byte buffer with its terminator and one spare byte.
constexpr size_t kFontListNameMax = 126;

const char* FontManagerStyle(uint32_t flags) {
    return FontSearchLog::StyleText(flags);
}

} // namespace

FontManager::FontManager(MovieImpl* movie, MovieDefImpl* movieDef, FontStateSet* states)
    : movieDef_(movieDef), states_(states), movie_(movie) {
    // One new font object backs both the empty resource and the empty handle. The handle gets no
    // manager because it is not kept in the cache.
    Ptr<Font> empty = AdoptRef<Font>(new SwfFont);
    emptyResource_ = AdoptRef<Resource>(new FontResource(empty.Get(), nullptr));
    emptyFont_ = AdoptRef(new FontHandle(nullptr, empty.Get()));
}

FontManager::~FontManager() {
    CleanCache();
}

// Handles can outlive the manager through their holders. Each loses its manager pointer before the
// sets are cleared, so that a handle dying later does not call back into a manager that may be
// gone.
void FontManager::CleanCache() {
    for (FontHandle* handle : cache_)
        handle->SetManager(nullptr);
    cache_.Clear();
    deviceFallback_.Clear();
}

void FontManager::CleanCacheFor(const Resource* def) {
    // The matches are gathered first and dropped afterwards, because removing entries during the
    // walk would change the table under the iterator.
    Array<FontHandle*> dropped;
    for (FontHandle* handle : cache_)
        if (handle->GetOwner() == def)
            dropped.PushBack(handle);
    for (FontHandle* handle : dropped)
        DropFromCache(handle);
}

void FontManager::RemoveFontHandle(FontHandle* handle) {
    if (handle == emptyFont_.Get())
        return;
    // Both sets hold plain pointers, so both must forget the handle. An address left in
    // deviceFallback_ could later belong to a new handle, which would then pass for an accepted
    // fallback.
    cache_.Remove(handle);
    deviceFallback_.Remove(handle);
}

// For a handle that is still alive: its holders keep using it, but it no longer answers requests
// and has no manager to report to.
void FontManager::DropFromCache(FontHandle* handle) {
    cache_.Remove(handle);
    deviceFallback_.Remove(handle);
    handle->SetManager(nullptr);
}

void FontManager::AddToCache(FontHandle* handle) {
    if (!cache_.Add(handle))
        handle->SetManager(nullptr); // not cached: it must not try to leave the cache
}

// The caller owns the new handle's first reference. A traced search gets a handle without a
// manager, since its results stay out of the cache.
FontHandle* FontManager::MakeHandle(Font* font, const char* name, uint32_t flags, bool tracing) {
    return new FontHandle(tracing ? nullptr : this, font, name, flags);
}

FontHandle* FontManager::GetEmptyFont() {
    // The caller receives a reference of its own and must release it, as with a handle from
    // FindFont.
    emptyFont_->AddRef();
    return emptyFont_.Get();
}

void FontManager::SetIMECandidateFont(FontHandle* handle) {
    imeFont_ = handle;
}

// Tries a comma-separated list from left to right and returns the first font found, with a
// reference for the caller. For "Foo,Bar" it copies "Foo" into the buffer, then searches "Bar"
// straight from the input. The last name needs no copy, so the length limit does not apply to it.
FontHandle* FontManager::FindFont(const char* name, uint32_t flags, bool isList, FontSearchLog* log) {
    if (!name)
        return nullptr;
    if (!isList)
        return FindOrCreateFont(name, flags, log);
    const char* p = name;
    for (;;) {
        const char* comma = std::strchr(p, ',');
        if (!comma)
            return FindOrCreateFont(p, flags, log);
        const size_t n = size_t(comma - p);
        // A longer name cannot be found; the rest of the list still is.
        if (n <= kFontListNameMax) {
            char buffer[128];
            std::memcpy(buffer, p, n);
            buffer[n] = 0;
            if (FontHandle* found = FindOrCreateFont(buffer, flags, log))
                return found;
        }
        p = comma + 1;
    }
}

// Makes up to three attempts: the requested style, then the plain face with the style added, then
// a handle on a font that matched but has no glyphs. The trace indentation is put back before the
// outcome is reported.
FontHandle* FontManager::FindOrCreateFont(const char* name, uint32_t flags, FontSearchLog* log) {
    const int32_t indent = log ? log->GetIndent() : 0;
    if (log)
        log->AddLine({kT1, name, kT2, FontManagerStyle(flags)});
    Ptr<Font> fauxSource;
    FontHandle* result = SearchFontSources(name, flags, &fauxSource, log);
    if (!result && (flags & kFontStyleMask)) {
        const uint32_t plain = flags & ~uint32_t(kFontStyleMask);
        if (log) {
            log->Indent(1);
            log->AddLine({kT1, name, kT2, FontManagerStyle(plain)});
        }
        // Passing null for the faux source keeps the font noted by the first search, which is
        // still needed if this one fails as well.
        if (FontHandle* regular = SearchFontSources(name, plain, nullptr, log)) {
            // Faux style: the regular face, drawn with the requested bits added.
            result = new FontHandle(*regular);
            // A request with style 2 searches with style 0, and the copy then gets 0 | 2 = 2. The
            // regular handle is left untouched because others may share it. The bits are set
            // before caching because the cache hashes the style.
            result->SetFlags(regular->GetFlags() | (flags & kFontStyleMask));
            if (log)
                log->AddLine(
                    {kT4, name, kT2, FontManagerStyle(flags), kT5, name, kT3, FontManagerStyle(plain)});
            // A handle without a manager could not take itself out of the cache when it dies, so
            // it is not added.
            if (!log && result->GetManager())
                AddToCache(result);
            regular->Release();
        }
    }
    if (log)
        log->SetIndent(indent);
    if (result)
        return result;
    // Reached when a font matched the requested style without having glyphs and the plain face was
    // not found either. The caller then gets a handle on that font instead of null.
    if (fauxSource) {
        if (log)
            log->AddLine({kT6, name, kT7});
        FontHandle* handle = MakeHandle(fauxSource.Get(), name, 0, log != nullptr);
        if (!log)
            AddToCache(handle);
        return handle;
    }
    if (log)
        log->AddLine({kT8});
    return nullptr;
}

// Reports what the movie definition's look-up left in info. A status settled in the movie or its
// imports returns at once; the others fall through to the lines for a miss in both, followed by
// the result for exports.
void FontManager::TraceMovieStep(FontSearchLog* log, const char* name, uint32_t flags,
                                 const FontSearchInfo& info, bool hasFontLib) const {
    const char* style = FontManagerStyle(flags);
    switch (info.status) {
    case FontSearchInfo::kFound:
        log->AddFormattedLine("Movie resource: \"{0}\" {1} found.", name, style);
        return;
    case FontSearchInfo::kFoundRequiresFaux:
        log->AddFormattedLine("Movie resource: \"{0}\" {1} found, requires faux", name, style);
        return;
    case FontSearchInfo::kFoundPlaceholder:
        log->AddFormattedLine("Movie resource: \"{0}\" {1} ref found, requires FontLib/Map/Provider.", name,
                              style);
        return;
    case FontSearchInfo::kFoundInImport:
    case FontSearchInfo::kFoundInFontLibImport:
        log->AddFormattedLine("Movie resource: \"{0}\" {1} not found.", name, style);
        // Delegation is reported only if a font library is installed; otherwise the line names the
        // import file.
        if (info.status == FontSearchInfo::kFoundInFontLibImport && hasFontLib)
            log->AddFormattedLine("Imports       : \"{0}\" {1} import delegates to font library.", name,
                                  style);
        else
            log->AddFormattedLine("Imports       : \"{0}\" {1} found in \"{2}\".", name, style,
                                  info.importFile.ToCStr());
        return;
    default:
        break;
    }
    log->AddFormattedLine("Movie resource: \"{0}\" {1} not found.", name, style);
    log->AddFormattedLine("Imports       : \"{0}\" {1} not found.", name, style);
    if (!info.importsSearched.IsEmpty()) {
        // Builds a quoted list such as "a.swf", "b.swf". The pieces are appended by length without
        // terminators, so the closing zero has to be added before the array is used as a C string.
        Array<char> files;
        for (size_t i = 0; i < info.importsSearched.GetSize(); ++i) {
            const char* file = info.importsSearched[i].ToCStr();
            if (i)
                files.Append(", ", 2);
            files.PushBack('"');
            files.Append(file, std::strlen(file));
            files.PushBack('"');
        }
        files.PushBack(0);
        log->AddFormattedLine("              : {0}.", files.GetData());
    }
    if (info.status == FontSearchInfo::kFoundInExports)
        log->AddFormattedLine("Exported      : \"{0}\" {1} found.", name, style);
    else
        log->AddFormattedLine("Exported      : \"{0}\" {1} not found.", name, style);
}

// Asks the IME font, the cache, the movie's resources, registered fonts, the font map, the font
// library, the provider and at last the library without Device. A request with Device may get a
// second, reduced pass without it. A result carries a reference for the caller; null means that
// nothing suitable was found.
FontHandle* FontManager::SearchFontSources(const char* name, uint32_t flags, Ptr<Font>* fauxSource,
                                           FontSearchLog* log) {
    // The candidate font answers to its name whatever style is asked, ahead of the cache.
    if (imeFont_ && CompareNoCase(imeFont_->GetName(), name) == 0) {
        imeFont_->AddRef();
        return imeFont_.Get();
    }
    // The common case, a cached answer, costs one probe and touches no state.
    if (!log) {
        const int64_t index = cache_.FindByKey(name, flags);
        if (index >= 0) {
            FontHandle* hit = cache_.GetAt(index);
            // A request without Device also matches a cached Device handle. Such a hit is accepted
            // here only if an earlier search found nothing better and put it in deviceFallback_;
            // otherwise the full search below decides.
            if ((flags & kFontDevice) || !(hit->GetCombinedFlags() & kFontDevice) ||
                deviceFallback_.Contains(hit)) {
                hit->AddRef();
                return hit;
            }
        }
    }
    const bool tracing = log != nullptr;
    // The references are held for the whole search, so the raw pointers taken from these states
    // below stay valid.
    Ptr<State> fontLibState = states_ ? AdoptRef(states_->GetState(kStateFontLib)) : Ptr<State>();
    Ptr<State> fontMapState = states_ ? AdoptRef(states_->GetState(kStateFontMap)) : Ptr<State>();
    Ptr<State> providerState = states_ ? AdoptRef(states_->GetState(kStateFontProvider)) : Ptr<State>();
    FontLib* fontLib = static_cast<FontLib*>(fontLibState.Get());
    const FontMap* fontMap = static_cast<const FontMap*>(fontMapState.Get());
    FontProvider* provider = static_cast<FontProvider*>(providerState.Get());

    const int32_t indent = log ? log->GetIndent() : 0;
    // Restores the indentation on leaving. The returns that bypass it are in branches that run
    // without a log.
    auto finish = [log, indent](FontHandle* result) {
        if (log)
            log->SetIndent(indent);
        return result;
    };
    uint32_t f = flags;
    for (int pass = 0; pass < 2; ++pass) {
        FontSearchInfo info;
        FontHandle* pending = nullptr;
        if (log) {
            log->Indent(1);
        } else {
            // Probes again because f loses Device in the second pass. A Device handle not yet
            // accepted is remembered as pending while better fonts are sought.
            const int64_t index = cache_.FindByKey(name, f);
            if (index >= 0) {
                FontHandle* hit = cache_.GetAt(index);
                if ((f & kFontDevice) || !(hit->GetCombinedFlags() & kFontDevice) ||
                    deviceFallback_.Contains(hit)) {
                    hit->AddRef();
                    return hit;
                }
                pending = hit;
            }
        }

        // Movie resources, then the fonts script registered.
        Ptr<Font> font;
        Ptr<Resource> owner;
        if (movieDef_) {
            Ptr<FontResource> resource = AdoptRef(movieDef_->GetFontResource(name, f, log ? &info : nullptr));
            if (resource)
                font = resource->GetFont();
            if (log)
                TraceMovieStep(log, name, f, info, fontLib != nullptr);
        }
        // A placeholder from the movie definition also counts as a font here, so registered fonts
        // are asked only when the definition gave nothing at all.
        if (!font && movie_) {
            MovieDef* def = nullptr;
            if (Font* registered = movie_->FindRegisteredFont(name, f, &def)) {
                font = registered;
                owner = def;
            } else if (log) {
                log->AddLine({kT9, name, kT3, FontManagerStyle(f), kT10});
            }
        }
        Ptr<FontHandle> made;
        // A placeholder makes no handle, which leaves the request open for the map, library and
        // provider.
        if (font && !font->IsPlaceholder()) {
            // A styled font without glyphs ends the search before those sources. The null result
            // sends FindOrCreateFont on to the plain style, with this font kept as its last
            // resort.
            if ((f & kFontStyleMask) && !font->HasGlyphs()) {
                if (fauxSource)
                    *fauxSource = font;
                if (pending)
                    DropFromCache(pending);
                return finish(nullptr);
            }
            made = AdoptRef(MakeHandle(font.Get(), name, 0, tracing));
            made->SetOwner(owner.Get());
        }

        // A pending Device handle can be replaced by a movie or registered font, but not by the
        // map, library or provider, which are not consulted for it.
        if (pending) {
            if (!made) {
                // Nothing better: the device fallback is accepted from now on.
                deviceFallback_.Add(pending);
                pending->AddRef();
                return finish(pending);
            }
            // Goes first so that the look-up for an equal handle cannot return the one being
            // replaced.
            DropFromCache(pending);
            const int64_t index = cache_.FindIndex(made.Get());
            if (index >= 0) {
                FontHandle* hit = cache_.GetAt(index);
                // The new handle was not cached and dies on return, so it must not try to leave
                // the cache.
                made->SetManager(nullptr);
                hit->AddRef();
                return finish(hit);
            }
        }

        // Font map.
        const char* searchName = name;
        uint32_t searchFlags = f;
        uint32_t faux = 0;
        float scale = 1.0f, offset = 0.0f;
        if (!made && fontMap && FontMap::FindMapping(fontMap, &mapping_, name)) {
            const uint32_t h = mapping_.flags;
            scale = mapping_.scale;
            offset = mapping_.offset;
            searchName = mapping_.name.ToCStr();
            // The map's style replaces the requested one, while the request's other bits are kept.
            // With h = 8 and f = 1, the search uses style 0 and faux becomes (8 >> 2) & 3 = 2: a
            // plain face is sought and drawn with style 2. With h = 16 the request's flags pass
            // unchanged and faux is 0.
            searchFlags = h == 16 ? f : ((h & ~0x000Cu) | (f & ~uint32_t(kFontStyleMask)));
            faux = ((h >> 2) & 3) | (h & 0x0020);
            if (log) {
                log->AddLine({kT12, name, kT13, searchName, kT3, FontManagerStyle(searchFlags)});
            } else {
                // Handles are cached under the requested name, so that name is tried when the
                // mapped one has no entry.
                FontHandle* hit = cache_.Find(searchName, searchFlags);
                if (!hit)
                    hit = cache_.Find(name, searchFlags);
                if (hit) {
                    // A handle carries one scale and offset. If they differ from the mapping's,
                    // the font is shared through a new handle rather than changing one already in
                    // use.
                    if (hit->GetScale() == scale && hit->GetOffset() == offset) {
                        hit->AddRef();
                        return hit;
                    }
                    made = AdoptRef(MakeHandle(hit->GetFont(), name, f, false));
                    made->SetOwner(hit->GetOwner());
                    made->SetScaleOffset(scale, offset);
                }
            }
        }

        // Font library.
        if (!made && fontLib) {
            FontLibResult found;
            if (fontLib->FindFont(&found, searchName, searchFlags, movieDef_, states_)) {
                if (faux) {
                    // The font is sought by its mapped name but cached under the requested name
                    // with the faux bits, so an earlier result is found under that pair.
                    if (FontHandle* hit = cache_.Find(name, faux)) {
                        hit->AddRef();
                        return finish(hit);
                    }
                    made = AdoptRef(MakeHandle(found.font.Get(), name, faux, tracing));
                    if (log)
                        log->AddLine({kT14, name, kT2, FontManagerStyle(faux), kT11});
                } else {
                    made = AdoptRef(MakeHandle(found.font.Get(), name, 0, tracing));
                    if (log)
                        log->AddLine({kT14, searchName, kT2, FontManagerStyle(searchFlags), kT11});
                }
                // Recording the defining source lets CleanCacheFor drop the handle when that
                // definition goes.
                made->SetOwner(found.owner.Get());
                made->SetScaleOffset(scale, offset);
            } else if (log) {
                log->AddLine({kT14, searchName, kT2, FontManagerStyle(searchFlags), kT10});
            }
        }
        // Limited to the first pass because fontLib is set to null for the second, where the test
        // would report an installed library as absent.
        if (log && pass == 0 && !made && !fontLib && info.status == FontSearchInfo::kFoundPlaceholder)
            log->AddLine({kT15});

        // Font provider.
        if (!made && provider && movieDef_) {
            // The provider gets the mapped name and flags. The resulting handle is given no owner,
            // as its font comes from no movie definition.
            Ptr<FontResource> resource = AdoptRef(
                CreateProviderFontResource(searchName, searchFlags, provider, movieDef_->GetLoaderWeakLib()));
            if (log)
                log->AddLine({kT16, searchName, kT2, FontManagerStyle(searchFlags), resource ? kT11 : kT10});
            if (resource && resource->GetFont()) {
                made = AdoptRef(MakeHandle(resource->GetFont(), name, 0, tracing));
                made->SetScaleOffset(scale, offset);
            }
        }
        if (log && pass == 0 && !made && !provider && info.status == FontSearchInfo::kFoundPlaceholder)
            log->AddLine({kT17});

        // Font library without Device.
        if (!made && fontLib && (searchFlags & kFontDevice)) {
            const uint32_t plain = searchFlags & ~uint32_t(kFontDevice);
            FontLibResult found;
            const bool ok = fontLib->FindFont(&found, searchName, plain, movieDef_, states_);
            if (log)
                log->AddLine({kT18, searchName, kT2, FontManagerStyle(plain), ok ? kT11 : kT10});
            if (ok) {
                // The handle is marked Device although the font was found without it. Later Device
                // requests then hit the cache, while requests without Device treat it as
                // provisional.
                made = AdoptRef(MakeHandle(found.font.Get(), name, kFontDevice, tracing));
                made->SetOwner(found.owner.Get());
                made->SetScaleOffset(scale, offset);
            }
        }

        if (made) {
            if (!log)
                AddToCache(made.Get());
            // Hands the reference to the caller; the cache itself holds none.
            return finish(made.Detach());
        }
        // Without Device a second pass would repeat the same search, so the result is final.
        if (!(f & kFontDevice))
            return finish(nullptr);
        if (log)
            log->AddLine({kT19});
        f &= ~uint32_t(kFontDevice);
        // The second pass asks neither the font library nor the provider.
        fontLib = nullptr;
        provider = nullptr;
    }
    return finish(nullptr);
}

} // namespace RIr
} // namespace Rediduduv
