// MovieImpl loading: the load queues started from the advance, the loaded-definitions list,
// exported resources across definitions, fonts registered by script and the file readers.
#include <cstring>

#include "kernel/file/File.h"
#include "kernel/log/Log.h"
#include "kernel/string/StringBuilder.h"
#include "kernel/string/Utf8.h"
#include "rir/font/FontManager.h"
#include "rir/load/LoadStates.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/http/UriCodec.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace RIr {

namespace {

// A null name on either side is no match, so two nulls do not compare equal either.
bool MovieLoadSameNameNoCase(const char* a, const char* b) {
    if (!a || !b)
        return false;
    String la = String(a).ToLower();
    String lb = String(b).ToLower();
    return std::strcmp(la.ToCStr(), lb.ToCStr()) == 0;
}

} // namespace

// Returns null while the movie has no state set. The weak library comes from the main definition
// and is null until there is one.
Ptr<LoadStates> MovieImpl::MakeLoadStates() const {
    if (!stateSet_)
        return nullptr;
    ResourceWeakLib* weakLib = mainDef_ ? mainDef_->GetLoaderWeakLib() : nullptr;
    return AdoptRef(new LoadStates(stateSet_.Get(), nullptr, weakLib));
}

// The states are passed on even when MakeLoadStates gave null. The local reference ends with this
// call, so a callee that keeps the states must take its own.
void MovieImpl::ProcessLoadRequest(LoadQueueEntry* request) {
    Ptr<LoadStates> states = MakeLoadStates();
    if (scriptRoot_)
        scriptRoot_->ProcessLoadRequest(request, states.Get());
}

void MovieImpl::ProcessLoadQueue() {
    loadQueue_.Process(this);
}

// An entry is keyed by definition and flag together, so one definition added under two flags gets
// two entries, each with its own font manager. Adding the same pair twice gives one entry with
// useCount 2, which then takes two calls of ReleaseLoadedMovieDef to go.
LoadedDefEntry* MovieImpl::AddLoadedMovieDef(MovieDef* def, uint8_t flag) {
    if (!def)
        return nullptr;
    for (LoadedDefEntry* entry = GetFirstLoadedDef(); entry; entry = GetNextLoadedDef(entry))
        if (entry->def == def && entry->flag == flag) {
            ++entry->useCount;
            return entry;
        }
    LoadedDefEntry* entry = new (heap_) LoadedDefEntry();
    if (!entry)
        return nullptr;
    entry->def = def;
    entry->flag = flag;
    entry->useCount = 1;
    entry->framesLoaded = def->GetLoadingFrame();
    entry->bytesLoaded = def->GetBytesLoaded();
    // The entry owns this reference until DestroyLoadedDefEntry releases it. The cast hands the
    // manager null for a definition that is not a MovieDefImpl.
    entry->fontManager = new FontManager(this, dynamic_cast<MovieDefImpl*>(def), fontStates_.Get());
    // Newest first.
    entry->prev = &loadedDefs_;
    entry->next = loadedDefs_.next;
    // The old first entry is reached through loadedDefs_.next, so its back link must be set before
    // that pointer is overwritten.
    loadedDefs_.next->prev = entry;
    loadedDefs_.next = entry;
    return entry;
}

// The list head is refused because it is a member of the movie, not a heap entry. Only the call
// that brings useCount to zero goes on to unlink and destroy.
void MovieImpl::ReleaseLoadedMovieDef(LoadedDefEntry* entry) {
    if (!entry || entry == &loadedDefs_ || --entry->useCount > 0)
        return;
    // Unlinked before it is destroyed, so the walk below cannot come across the dead entry.
    entry->prev->next = entry->next;
    entry->next->prev = entry->prev;
    MovieDef* def = entry->def.Get();
    DestroyLoadedDefEntry(entry);
    // Handles of the other managers must not keep answering with the definition's fonts.
    for (LoadedDefEntry* other = GetFirstLoadedDef(); other; other = GetNextLoadedDef(other))
        if (other->fontManager && other->def != def)
            other->fontManager->CleanCacheFor(def);
}

// Expects an entry that is already out of the list. The cache is emptied before the release
// because a manager still referenced elsewhere would outlive its entry.
void MovieImpl::DestroyLoadedDefEntry(LoadedDefEntry* entry) {
    if (entry->fontManager) {
        entry->fontManager->CleanCache();
        entry->fontManager->Release();
        entry->fontManager = nullptr;
    }
    delete entry;
}

// A null definition matches the first entry, which is the newest one. The manager is returned
// without a reference added for the caller.
FontManager* MovieImpl::FindFontManager(const MovieDef* def) const {
    for (LoadedDefEntry* entry = GetFirstLoadedDef(); entry; entry = GetNextLoadedDef(entry))
        if (!def || entry->def == def)
            return entry->fontManager;
    return nullptr;
}

// Asks the definition itself first, then climbs through its importers. If B imports def and lacks
// the name, the search goes on with the importers of B. The list is walked once, newest to oldest,
// and is not restarted after a step up.
bool MovieImpl::FindExportedResource(MovieDef* def, const char* exportName, Ptr<Resource>* out) const {
    if (!def || !exportName || !out)
        return false;
    if (def->GetExportedResource(out, exportName))
        return true;
    // Follow the definitions that import the one tried last.
    MovieDef* tried = def;
    for (LoadedDefEntry* entry = GetFirstLoadedDef(); entry; entry = GetNextLoadedDef(entry)) {
        MovieDef* other = entry->def.Get();
        if (!other || other == tried || !other->ImportsMovie(tried))
            continue;
        if (other->GetExportedResource(out, exportName))
            return true;
        tried = other;
    }
    return false;
}

// The result keeps its trailing separator: "a/b/m.swf" has its last one at index 3, so 4
// characters are copied and give "a/b/". A URL without a separator clears the output and returns
// false.
bool MovieImpl::GetMovieDirectory(String* out) const {
    if (!out)
        return false;
    const char* url = (rootMovie_ && mainDef_) ? mainDef_->GetFileURL() : nullptr;
    if (!url) {
        out->Clear();
        return false;
    }
    const char* cut = nullptr;
    for (const char* p = url; *p; ++p)
        if (*p == '/' || *p == '\\')
            cut = p;
    if (!cut) {
        out->Clear();
        return false;
    }
    out->AssignBuffer(url, size_t(cut - url) + 1);
    return true;
}

// Returns false for a pair that is already registered, so the fonts-changed flag goes up only when
// the list really grows.
bool MovieImpl::RegisterFont(MovieDef* def, Font* font) {
    if (!font)
        return false;
    for (const RegisteredFont& f : registeredFonts_)
        if (f.def == def && f.font == font)
            return false;
    if (!registeredFonts_.PushBack(RegisteredFont{Ptr<MovieDef>(def), Ptr<Font>(font)}))
        return false;
    flags2_ |= kFlag2FontsChanged;
    return true;
}

void MovieImpl::UnregisterFonts(MovieDef* def) {
    for (LoadedDefEntry* entry = GetFirstLoadedDef(); entry; entry = GetNextLoadedDef(entry))
        if (entry->fontManager)
            entry->fontManager->CleanCacheFor(def);
    // Compacts in place and keeps the order, which decides the match in FindRegisteredFont. With
    // owners A, B, A, C and A removed, B and C move to slots 0 and 1, and two pops drop the rest.
    size_t kept = 0;
    for (size_t i = 0; i < registeredFonts_.GetSize(); ++i) {
        if (registeredFonts_[i].def == def)
            continue;
        if (kept != i)
            registeredFonts_[kept] = registeredFonts_[i];
        ++kept;
    }
    while (registeredFonts_.GetSize() > kept)
        registeredFonts_.PopBack();
    flags2_ |= kFlag2FontsChanged;
}

Font* MovieImpl::FindRegisteredFont(const char* name, uint32_t fontFlags, MovieDef** outDef) const {
    // The low two bits of the font are compared in every case, 0x300 only if the request has
    // either of its bits, and 0x10 only if the request sets it. A request of 0x11 gives mask 0x13,
    // and 0x101 gives 0x303.
    uint32_t mask = ((fontFlags & 0x300) ? 0x303u : 3u) | (fontFlags & 0x10);
    for (const RegisteredFont& f : registeredFonts_) {
        if (!MovieLoadSameNameNoCase(f.font->GetName(), name))
            continue;
        if ((f.font->GetFontFlags() & mask) != (fontFlags & kFontMatchMask))
            continue;
        // Written only on a match; the caller's value stays as it was when no font is found.
        if (outDef)
            *outDef = f.def.Get();
        return f.font.Get();
    }
    return nullptr;
}

// The length is reported even when the read fails. An empty file counts as a failure, and so does
// a short read, which leaves the array at full size.
bool MovieImpl::ReadWholeFile(Array<uint8_t>* bytes, File* file, int32_t* length) {
    int32_t size = file ? file->Length() : 0;
    if (length)
        *length = size > 0 ? size : 0;
    if (size <= 0 || !bytes)
        return false;
    if (!bytes->Resize(size_t(size)))
        return false;
    int32_t got = file->ReadBytes(bytes->GetData(), size);
    return got == size;
}

void MovieImpl::DecodeText(String* out, const uint8_t* data, size_t size, bool urlDecode) {
    StringBuilder text;
    // A byte order mark selects UTF-16 and its byte order. Without one the bytes are taken as
    // UTF-8.
    if (size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF))) {
        const bool bigEndian = data[0] == 0xFE;
        // Whole 16-bit units only: an odd last byte is dropped.
        size_t units = (size - 2) / 2;
        for (size_t i = 0; i < units; ++i) {
            const uint8_t* p = data + 2 + i * 2;
            uint32_t c = bigEndian ? (uint32_t(p[0]) << 8 | p[1]) : (uint32_t(p[1]) << 8 | p[0]);
            // Surrogate pairs join into one character.
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < units) {
                const uint8_t* q = p + 2;
                uint32_t low = bigEndian ? (uint32_t(q[0]) << 8 | q[1]) : (uint32_t(q[1]) << 8 | q[0]);
                if (low >= 0xDC00 && low < 0xE000) {
                    // Example: 0xD83D followed by 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                    // The extra step of i then skips the low half.
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
            // A zero unit ends the text in this branch; the UTF-8 branch copies by size and has no
            // such stop.
            if (c == 0)
                break;
            text.AppendChar(c);
        }
    } else {
        size_t start = (size > 2 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) ? 3 : 0;
        text.AppendBuffer(reinterpret_cast<const char*>(data) + start, size - start);
    }
    String decoded = String::FromBuilder(text);
    // Escapes are resolved after the conversion, so UnescapeUrl gets UTF-8 whatever the file's
    // encoding was.
    if (urlDecode)
        UnescapeUrl(decoded.ToCStr(), decoded.GetSize(), *out);
    else
        *out = decoded;
}

// The length is the file's size in bytes, not that of the decoded text, and is set even if out is
// null. An empty file clears the text and returns false, as ReadWholeFile reports it as failed.
bool MovieImpl::ReadTextFile(String* out, File* file, int32_t* length, bool urlDecode) {
    Array<uint8_t> bytes;
    int32_t size = 0;
    bool ok = ReadWholeFile(&bytes, file, &size);
    if (length)
        *length = size;
    if (!out)
        return false;
    if (!ok) {
        out->Clear();
        return false;
    }
    DecodeText(out, bytes.GetData(), bytes.GetSize(), urlDecode);
    return true;
}

} // namespace RIr
} // namespace Rediduduv
