// MovieDefImpl: the font look-up by name and style over the definition's own fonts, its imports,
// its exports and the definitions it imports from.
#include <cstring>

#include "kernel/string/StringHash.h"
#include "rir/font/FontResource.h"
#include "rir/load/bind/FontSearchInfo.h"
#include "rir/load/bind/FrameBindData.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/data/MovieDataDef.h"
#include "rir/load/data/MovieLoadData.h"

namespace Rediduduv {
namespace RIr {

namespace {

// Answers a font request by trying four places in turn: the movie's own fonts, the fonts its
// import records bind, an export under the requested name, and last, by recursion, the definitions
// it imports from. The first hit ends the search and carries a reference that the caller must
// release. The optional info record is shared by the whole recursion, so a nested search writes
// its status there and the outer levels then adjust it.
constexpr int kMovieDefFontImportDepth = 8;
constexpr const char* kMovieDefFontLibFile = "rirfontlib.swf";

// Compares only the tail of the URL, ignoring case, so "fonts/RirFontLib.swf" matches. The length
// test comes first because n - m is unsigned and would wrap for a shorter URL.
bool MovieDefFontLibFile(const String& url) {
    const size_t n = url.GetSize();
    const size_t m = std::strlen(kMovieDefFontLibFile);
    return n >= m && CompareNoCase(url.ToCStr() + (n - m), kMovieDefFontLibFile) == 0;
}

// The local bind record lets go of its resource on return, so a reference is added for the caller.
// Each caller has to hand that reference on or release it.
FontResource* MovieDefFontAt(const MovieBindData* bindData, uint32_t bindIndex) {
    ResourceBindData data;
    bindData->GetResourceData(&data, bindIndex);
    if (!FontResource::IsFontResource(data.resource.Get()))
        return nullptr;
    FontResource* resource = static_cast<FontResource*>(data.resource.Get());
    resource->AddRef();
    return resource;
}

} // namespace

// The status is reset here and not in the recursive part, so a nested search starts from what the
// outer one left. A null name yields null with kNotFound.
FontResource* MovieDefImpl::GetFontResource(const char* name, uint32_t flags, FontSearchInfo* info) const {
    if (info)
        info->status = FontSearchInfo::kNotFound;
    return name ? FindFontResource(name, flags, info, 0) : nullptr;
}

FontResource* MovieDefImpl::FindFontResource(const char* name, uint32_t flags, FontSearchInfo* info,
                                             int depth) const {
    const MovieLoadData* content = movieData_->GetContent();
    // Own fonts.
    for (const FontRecord* f = content->GetFirstFont(); f; f = f->next) {
        FontResource* resource = MovieDefFontAt(bindData_.Get(), f->bindIndex);
        if (!resource)
            continue;
        const Font* font = resource->GetFont();
        if (font && font->MatchesRequest(name, flags)) {
            if (info) {
                // A placeholder is reported before anything else. Next, a request with style bits
                // that hits a font without glyphs reports kFoundRequiresFaux; the same font asked
                // for without style bits reports kFound.
                info->status = font->IsPlaceholder() ? FontSearchInfo::kFoundPlaceholder
                               : ((flags & kFontStyleMask) && !font->HasGlyphs())
                                   ? FontSearchInfo::kFoundRequiresFaux
                                   : FontSearchInfo::kFound;
            }
            return resource;
        }
        resource->Release();
    }
    // Fonts the imports bring, by export name or by font name.
    for (const ImportRecord* r = content->GetFirstImport(); r; r = r->next) {
        // Noted before the symbols are tried, so after a failed look-up the list still shows which
        // imports were searched.
        if (info)
            info->AddSearchedImport(r->url);
        for (const ImportSymbol& symbol : r->symbols) {
            FontResource* resource = MovieDefFontAt(bindData_.Get(), uint32_t(symbol.bindIndex));
            if (!resource)
                continue;
            const Font* font = resource->GetFont();
            const bool named = CompareNoCase(symbol.name.ToCStr(), name) == 0 ||
                               (font && font->GetName() && CompareNoCase(font->GetName(), name) == 0);
            // The name was settled just above, by symbol or by font name, so the request's name is
            // passed in both name positions. A symbol whose export name differs from the font's
            // own name can match this way.
            if (font && named && Font::MatchesRequest(font->GetFontFlags(), name, name, flags)) {
                if (info) {
                    info->status = MovieDefFontLibFile(r->url) ? FontSearchInfo::kFoundInFontLibImport
                                                               : FontSearchInfo::kFoundInImport;
                    info->importFile = r->url;
                }
                return resource;
            }
            resource->Release();
        }
    }
    // Exports under the name.
    ResourceHandle handle;
    // The name alone decides here, as the style flags are not compared. An export that is not a
    // font falls through to the imported definitions.
    if (movieData_->GetExportedResourceHandle(name, &handle)) {
        ResourceBindData found;
        ResolveHandle(handle, &found);
        if (FontResource::IsFontResource(found.resource.Get())) {
            FontResource* resource = static_cast<FontResource*>(found.resource.Get());
            if (info)
                info->status = FontSearchInfo::kFoundInExports;
            resource->AddRef();
            return resource;
        }
    }
    // The definitions imported from.
    if (depth >= kMovieDefFontImportDepth)
        return nullptr;
    // The depth limit above also ends import cycles: the first call has depth 0, and a definition
    // at depth 8 searches itself but goes no deeper. The array holds references that keep the
    // definitions alive during the recursion.
    Array<Ptr<MovieDefImpl>> imports;
    bindData_->CopyImportedMovies(&imports, this);
    for (const Ptr<MovieDefImpl>& def : imports) {
        if (!def)
            continue;
        if (FontResource* resource = def->FindFontResource(name, flags, info, depth + 1)) {
            // Only a plain kFound is turned into kFoundInImport; a placeholder or faux status
            // passes up unchanged.
            if (info && info->status == FontSearchInfo::kFound)
                info->status = FontSearchInfo::kFoundInImport;
            // An importFile already set is kept. If A imports B, B imports C and C owns the font,
            // B's level stores C's URL and A's level leaves it.
            if (info && info->status == FontSearchInfo::kFoundInImport && info->importFile.IsEmpty())
                info->importFile = def->GetFileURL();
            return resource;
        }
    }
    return nullptr;
}

} // namespace RIr
} // namespace Rediduduv
