// FontManager: turns a font request (face name, style flags) into a FontHandle for one loaded
// movie definition of a running movie: the movie's resources and imports, the fonts script
// registered, the font map, the font library and the font provider are searched in a fixed
// order, faux bold and italic are made from a regular face, and untraced results are cached.
#pragma once

#include <cstdint>

#include "kernel/container/HashSet.h"
#include "kernel/log/Stat.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "render/font/FontHandle.h"
#include "rir/font/FontHandleCache.h"
#include "text/FontMap.h"
#include "text/fonts/FontFinder.h"

namespace Rediduduv {
namespace RIr {

class FontResource;
class FontSearchLog;
class FontStateSet;
class MovieDef;
class MovieDefImpl;
class MovieImpl;
struct FontSearchInfo;

// Game thread only, no locks. Cached handles do not keep the manager alive: the manager clears
// their manager pointers when it empties its cache or is destroyed.
class FontManager : public FontFinder, public FontHandleManager {
public:
    // movie, movieDef and states are not counted (the movie owns them); any may be null.
    FontManager(MovieImpl* movie, MovieDefImpl* movieDef, FontStateSet* states);
    ~FontManager() override;
    FontManager(const FontManager&) = delete;
    FontManager& operator=(const FontManager&) = delete;

    // A handle (one reference for the caller) or null. With isList, name is a comma-separated
    // list tried in order (names are not trimmed). log may be null.
    FontHandle* FindFont(const char* name, uint32_t flags, bool isList, FontSearchLog* log) override;
    // The empty font's handle with a new reference.
    FontHandle* GetEmptyFont() override;
    // Forgets every cached handle (their manager pointers become null).
    virtual void CleanCache();

    FontHandle* FindOrCreateFont(const char* name, uint32_t flags, FontSearchLog* log);
    // fauxSource (may be null) receives a glyph-less font found for a styled request.
    FontHandle* SearchFontSources(const char* name, uint32_t flags, Ptr<Font>* fauxSource,
                                  FontSearchLog* log);
    void SetIMECandidateFont(FontHandle* handle);
    FontHandle* GetIMECandidateFont() const { return imeFont_.Get(); }
    // Drops the cached handles whose owner is def.
    void CleanCacheFor(const Resource* def);
    void RemoveFontHandle(FontHandle* handle) override;

    MovieDefImpl* GetMovieDef() const { return movieDef_; }
    size_t GetCacheSize() const { return cache_.GetSize(); }
    bool IsCached(const FontHandle* handle) const { return cache_.FindIndex(handle) >= 0; }

private:
    // Removes a cached handle and clears its manager pointer.
    void DropFromCache(FontHandle* handle);
    void AddToCache(FontHandle* handle);
    FontHandle* MakeHandle(Font* font, const char* name, uint32_t flags, bool tracing);
    void TraceMovieStep(FontSearchLog* log, const char* name, uint32_t flags, const FontSearchInfo& info,
                        bool hasFontLib) const;

    FontHandleCache cache_;
    // Cached handles whose device fallback was accepted (a Device font for a request without).
    HashSet<const FontHandle*> deviceFallback_;
    MovieDefImpl* movieDef_;
    FontStateSet* states_;
    Ptr<FontHandle> emptyFont_;
    Ptr<Resource> emptyResource_;
    FontMapping mapping_; // scratch copy of the last font-map entry
    MovieImpl* movie_;
    Ptr<FontHandle> imeFont_;
};

} // namespace RIr
} // namespace Rediduduv
