// MovieBindProcess: frame-by-frame binding: imports (loaded, or placeholder fonts for the font
// library), resources made from loaded data, the final freeze, and waking every waiter on every
// way out.
#include "rir/load/bind/MovieBindProcess.h"

#include <cstring>

#include "kernel/log/Log.h"
#include "kernel/string/StringHash.h"
#include "kernel/thread/Mutex.h"
#include "rir/font/FontGlyphPacker.h"
#include "rir/font/FontLib.h"
#include "rir/font/FontLibBindingState.h"
#include "rir/load/LoadStates.h"
#include "rir/load/LoaderCreateMovie.h"
#include "rir/load/bind/FontLibImport.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/data/MovieDataDef.h"
#include "rir/load/http/LocationInfo.h"
#include "rir/load/queue/MovieLoadTask.h"
#include "rir/load/stream/HeaderStream.h"
#include "text/fonts/texture/FontPackParams.h"

namespace Rediduduv {
namespace RIr {

namespace {

// Binds a movie frame by frame on the thread that calls Execute, possibly while the movie is still
// loading. BindFrame takes the next frame record, waiting if there is none yet, resolves the
// frame's imports, makes its deferred resources, packs its fonts and then publishes the new frame
// count. Execute repeats this while the state is kBinding. An ending bind freezes the binding,
// sets a final state and marks itself finished, because other threads may be blocked on these. End
// also gives up bindData_, so code after it must not use that member.
constexpr const char* kBindFontLibFileName = "rirfontlib.swf";
constexpr const char* kBindImeFontSymbol = "$IMECandidateListFont";

bool BindProcessIsSeparator(char c) {
    return c == '/' || c == '\\';
}

char BindProcessFold(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

} // namespace

// A null def is accepted: bindData_ stays null and BindFrame then reports kBindCancelled.
// extendedFormat_ reads movieData_, so movieData_ has to be declared before it in the class.
MovieBindProcess::MovieBindProcess(LoadStates* loadStates, MovieDefImpl* def, ImportStack* importChain)
    : FrameBindProcess(loadStates), bindData_(def ? def->GetBindData() : nullptr),
      movieData_(def ? def->GetDataDef() : nullptr),
      extendedFormat_(movieData_ && (movieData_->GetSwfFlags() & MovieHeaderInfo::kExtended) != 0),
      importChain_(importChain) {}

MovieBindProcess::~MovieBindProcess() {
    // bindData_ is still set only if End did not run. A state that is already final is kept; an
    // earlier one becomes cancelled, so that WaitForBindFlags returns.
    if (bindData_) {
        if ((bindData_->GetBindState() & MovieBindData::kBindStateMask) <= MovieBindData::kBinding)
            bindData_->SetBindStateLow(MovieBindData::kBindCancelled);
        bindData_->GetBinding().SetFrozen(true);
        bindData_->SetBindFinished();
        bindData_.Clear();
    }
}

void MovieBindProcess::Execute() {
    int32_t expected = kIdle;
    // Execute and OnAbandon compete for the step out of kIdle and only one wins, so an abandoned
    // or already started process returns here without binding.
    if (!runState_.compare_exchange_strong(expected, kRunning))
        return;
    int32_t state;
    do {
        state = BindFrame();
    } while (state == MovieBindData::kBinding);
}

void MovieBindProcess::OnAbandon(bool running) {
    int32_t expected = kIdle;
    if (!running && runState_.compare_exchange_strong(expected, kAbandoned)) {
        // Never to run: waiters must not wait for it.
        CancelBinding();
        return;
    }
    // A bind that has started only gets the request; BindFrame and CreateResources test it between
    // steps and end the bind on their own thread.
    if (bindData_)
        bindData_->RequestCancel();
}

void MovieBindProcess::CancelBinding() {
    MovieBindData* bindData = bindData_.Get();
    if (!bindData)
        return;
    bindData->RequestCancel();
    uint32_t low = bindData->GetBindState() & MovieBindData::kBindStateMask;
    // A bind that is already done or failed keeps that result.
    if (low <= MovieBindData::kBinding)
        bindData->SetBindStateLow(MovieBindData::kBindCancelled);
    // The process may be held on (by a load process); the waiters must not be.
    bindData->GetBinding().SetFrozen(true);
    bindData->SetBindFinished();
}

// FinishImagePacking comes first because it needs bindData_. The final state is set before the
// finish mark, so a thread woken from WaitForBindFinish already reads it. Moving bindData_ out
// drops this process's reference on return and leaves the destructor nothing to do.
int32_t MovieBindProcess::End(uint32_t low) {
    FinishImagePacking();
    if (bindData_) {
        bindData_->SetBindStateLow(low);
        Ptr<MovieBindData> bindData = std::move(bindData_);
        bindData->SetBindFinished();
    }
    result_.store(int32_t(low));
    return int32_t(low);
}

int32_t MovieBindProcess::BindFrame() {
    if (!bindData_)
        return MovieBindData::kBindCancelled;
    // The state can be final before the first frame, for instance after CancelBinding; End then
    // repeats that state instead of starting the bind.
    uint32_t low = bindData_->GetBindState() & MovieBindData::kBindStateMask;
    if (low == MovieBindData::kBindNotStarted)
        bindData_->SetBindStateLow(MovieBindData::kBinding);
    else if (low != MovieBindData::kBinding)
        return End(low);

    MovieLoadData* content = movieData_->GetContent();
    // The link is read afresh on each call, because the loader may append a record between two
    // calls.
    auto nextRecord = [&]() {
        return currentFrame_ ? currentFrame_->next : content->GetFirstFrameBindData();
    };
    const FrameBindData* frame = nextRecord();
    if (!frame) {
        ResourceSyncObject* sync = content->GetSyncObject();
        // The look-up is repeated under the mutex, since a frame may arrive between the first look
        // and the lock. Sleeping makes sense only while the movie is still loading and nobody has
        // asked for a stop.
        MutexLocker locker(sync ? sync->GetMutex() : nullptr);
        while (sync && !(frame = nextRecord()) && content->GetLoadState() == MovieLoadData::kLoading &&
               !bindData_->IsCancelRequested())
            sync->Wait();
        // One more look catches a last frame committed just before the load state changed, and
        // serves the case without a sync object, where the loop does not run.
        frame = nextRecord();
        if (content->GetLoadState() == MovieLoadData::kLoadCancelled)
            bindData_->RequestCancel();
    }
    // Having no record and no cancel request means that loading ended before the movie's frame
    // count was reached, which counts as failure.
    if (!frame)
        return End(bindData_->IsCancelRequested() ? MovieBindData::kBindCancelled
                                                  : MovieBindData::kBindFailed);
    if (bindData_->IsCancelRequested())
        return End(MovieBindData::kBindCancelled);
    // The cursor moves before the work is done; the next call goes on from this record's next
    // link.
    currentFrame_ = frame;

    if (frame->importCount && !(bindData_->GetLoadFlags() & kLoadSkipImports)) {
        if (!BindImports(frame))
            return End(MovieBindData::kBindFailed);
    }
    bool cancelled = false;
    CreateResources(frame, &cancelled);
    if (cancelled)
        return End(MovieBindData::kBindCancelled);
    PackFrameFonts(frame);

    // The counters rise only after the frame's entries are in the binding, so a thread that reads
    // the new frame count can rely on those entries having been handled.
    bindData_->SetBytesBound(frame->bytesLoaded);
    uint32_t bound = bindData_->GetBoundFrames() + 1;
    bindData_->SetBoundFrames(bound);
    if (bound == 1)
        bindData_->AddBindFlags(MovieBindData::kFirstFrameBound);
    // With a frame count of 3, the third record brings bound to 3 and ends the bind. The freeze
    // precedes kLastFrameBound, so whoever waits for that flag finds the binding frozen.
    if (bound >= movieData_->GetFrameCount()) {
        bindData_->SetBytesBound(movieData_->GetHeader().fileLength);
        FinishImagePacking();
        bindData_->AddBindFlags(MovieBindData::kLastFrameBound);
        return End(MovieBindData::kBindDone);
    }
    return int32_t(bindData_->GetBindState() & MovieBindData::kBindStateMask);
}

// The IME font symbol counts only as the first symbol and needs no FontLib state. Otherwise the
// file name decides, and only if the owner has a FontLib.
bool MovieBindProcess::IsFontLibImport(const ImportRecord* record, MovieDefImpl* owner) const {
    if (record->symbols.GetSize() != 0 && record->symbols[0].name == kBindImeFontSymbol)
        return true;
    if (!owner)
        return false;
    Ptr<FontLib> fontLib = owner->GetStateAs<FontLib>();
    if (!fontLib)
        return false;
    Ptr<FontLibBindingState> nameState = owner->GetStateAs<FontLibBindingState>();
    const char* libName = nameState ? nameState->GetFontLibName().ToCStr() : kBindFontLibFileName;
    return FileNameMatches(record->url.ToCStr(), libName);
}

Ptr<MovieDefImpl> MovieBindProcess::LoadImport(const ImportRecord* record, MovieDefImpl* owner) {
    LoadStates* states = GetLoadStates();
    Ptr<LoadStates> snapshot = states->CloneForImport();
    if (!snapshot)
        return nullptr;
    // The chain is extended in place for the duration of the load (same thread).
    ImportStack node{owner, nullptr};
    // The owner's node goes at the tail: a chain A, B becomes A, B, owner for this load. Without a
    // chain the node itself is the head.
    ImportStack* tail = importChain_;
    while (tail && tail->next)
        tail = tail->next;
    ImportStack* head = importChain_ ? importChain_ : &node;
    if (tail)
        tail->next = &node;
    // The wait flag is added whatever the bind's own flags are; ResolveImport reads the import's
    // exports and fonts straight after the load.
    uint32_t flags = bindData_->GetLoadFlags() | kLoadWaitCompletion;
    const String& parent = states->GetRelativePath();
    Ptr<MovieDefImpl> imported;
    // A movie in the extended format tries the converted name first and falls back to the recorded
    // URL. An empty converted name skips the first try.
    String twin = extendedFormat_ ? SwfToRirName(record->url) : String();
    if (twin.GetSize() != 0)
        imported = CreateMovieDefinition(snapshot.Get(), LocationInfo(LocationInfo::kUseImport, twin, parent),
                                         flags | kLoadQuietOpen, head);
    if (!imported)
        imported = CreateMovieDefinition(
            snapshot.Get(), LocationInfo(LocationInfo::kUseImport, record->url, parent), flags, head);
    // The node lives on this stack frame, so it has to be unlinked before returning or the chain
    // would point at dead memory.
    if (tail)
        tail->next = nullptr;
    return imported;
}

bool MovieBindProcess::BindImports(const FrameBindData* frame) {
    LoadStates* states = GetLoadStates();
    Log* log = states ? states->GetLog() : nullptr;
    Ptr<MovieDefImpl> owner = bindData_->GetOwner();
    const ImportRecord* record = frame->firstImport;
    // The count marks where this frame's share of the linked records ends.
    for (uint32_t i = 0; i < frame->importCount && record; ++i, record = record->next) {
        if (IsFontLibImport(record, owner.Get())) {
            ResolveFontLibImport(bindData_.Get(), record);
            continue;
        }
        Ptr<MovieDefImpl> imported = LoadImport(record, owner.Get());
        // An import that does not load fails the whole bind, whereas a single missing symbol is
        // only logged in ResolveImport.
        if (!imported)
            return false;
        bool as3 = (imported->GetFileAttributes() & HeaderStream::kFileAttributeAS3) != 0;
        if (as3 != ((movieData_->GetFileAttributes() & HeaderStream::kFileAttributeAS3) != 0)) {
            imported.Clear();
            Log::LogError(log, "ActionScript version mismatched between main and import '%s' files",
                          record->url.ToCStr());
            return false;
        }
        // Sharing the same bind data means the import came back as the movie being bound.
        // ResolveImport then stores null, since a counted entry would make the bind data hold its
        // own owner.
        bool selfRecursive = imported->GetBindData() == bindData_.Get();
        if (selfRecursive) {
            uint32_t type = kLogTypeWarning;
            Log::LogMessage(log, &type, "Self recursive import detected in '%s'", record->url.ToCStr());
        }
        ResolveImport(bindData_.Get(), record, imported.Get(), states, selfRecursive);
    }
    return true;
}

bool MovieBindProcess::ResolveImport(MovieBindData* bindData, const ImportRecord* record,
                                     MovieDefImpl* importedDef, LoadStates* loadStates, bool selfRecursive) {
    Log* log = loadStates ? loadStates->GetLog() : nullptr;
    for (const ImportSymbol& symbol : record->symbols) {
        ResourceBindData found;
        // A symbol that is not exported leaves its entry unset, and the remaining symbols are
        // still resolved.
        if (!importedDef->GetExportedResource(&found, symbol.name.ToCStr())) {
            Log::LogError(log, "Import failed - resource '%s' is not exported from movie '%s'",
                          symbol.name.ToCStr(), record->url.ToCStr());
            continue;
        }
        // The index the import tag reserved: a later tag may have given the id a direct handle,
        // whose index would name another resource's entry.
        bindData->GetBinding().SetResourceData(uint32_t(symbol.bindIndex), found);
    }
    // A null entry keeps the later imports at their indices.
    bindData->AppendImportedMovie(selfRecursive ? nullptr : importedDef);
    // A movie that imports itself has no other font list to borrow from.
    if (selfRecursive)
        return true;
    // The URL is lowered first and the mark may stand anywhere in it, so "Fonts_GLYPHS.swf"
    // matches too.
    if (loadStates && record->url.ToLower().ToCStr() &&
        std::strstr(record->url.ToLower().ToCStr(), "_glyphs"))
        loadStates->GetImportedMovies().PushBack(Ptr<Resource>(importedDef));

    // Fonts without glyphs take a glyph-bearing font of the same name and style from the import.
    const FontLibImportServices& services = GetFontLibImportServices();
    if (!services.getGlyphCount)
        return true;
    bool glyphImport =
        record->url.ToLower().GetSize() && std::strstr(record->url.ToLower().ToCStr(), "_glyphs");
    MovieDataDef* own = bindData->GetMovieData();
    MovieDataDef* other = importedDef->GetDataDef();
    for (FontRecord* f = own->GetContent()->GetFirstFont(); f; f = f->next) {
        // An ordinary import serves only fonts without glyphs; a "_glyphs" import may also replace
        // fonts that have their own.
        if (!f->font || (!glyphImport && services.getGlyphCount(f->font.Get()) != 0))
            continue;
        for (FontRecord* g = other->GetContent()->GetFirstFont(); g; g = g->next) {
            if (!g->font || services.getGlyphCount(g->font.Get()) == 0)
                continue;
            const char* fn = f->font->GetName();
            const char* gn = g->font->GetName();
            if (!fn || !gn || CompareNoCase(fn, gn) != 0)
                continue;
            uint32_t gFlags = g->font->GetFontFlags();
            // Without a code-page flag on g, only the low two bits of f count: if g is 0x001, f at
            // 0x201 matches, as 0x201 & 0x003 = 0x001.
            uint32_t mask = (gFlags & (kFontCodePageAnsi | kFontCodePageShiftJis)) ? 0x303u : 0x003u;
            if ((f->font->GetFontFlags() & mask) != (gFlags & 0x303u))
                continue;
            // The first font that matches ends the search, even if its entry in the import is
            // empty; f then keeps its own entry.
            ResourceBindData data;
            importedDef->GetBindData()->GetResourceData(&data, g->bindIndex);
            if (data.resource)
                bindData->GetBinding().SetResourceData(f->bindIndex, data);
            break;
        }
    }
    return true;
}

bool MovieBindProcess::ResolveFontLibImport(MovieBindData* bindData, const ImportRecord* record) {
    const FontLibImportServices& services = GetFontLibImportServices();
    for (const ImportSymbol& symbol : record->symbols) {
        if (!services.createPlaceholderFont)
            break;
        // The service returns a new reference, so it is adopted rather than counted again.
        Ptr<Resource> font = AdoptRef(
            services.createPlaceholderFont(symbol.name, &bindData->GetBinding(), bindData->GetHeap()));
        if (!font)
            continue;
        ResourceBindData data;
        data.resource = font;
        data.binding = &bindData->GetBinding();
        bindData->GetBinding().SetResourceData(uint32_t(symbol.bindIndex), data);
    }
    // The null entry is added even when no placeholder could be made, so later imports keep their
    // positions.
    bindData->AppendImportedMovie(nullptr);
    return true;
}

void MovieBindProcess::CreateResources(const FrameBindData* frame, bool* cancelled) {
    const ResourceDataEntry* entry = frame->firstResourceData;
    for (uint32_t i = 0; i < frame->resourceDataCount && entry; ++i, entry = entry->next) {
        const ResourceDataCreator* creator = entry->resourceData.creator;
        if (!creator)
            continue;
        // Testing before each resource lets a cancelled bind stop without working through the rest
        // of the frame.
        if (bindData_->IsCancelRequested()) {
            *cancelled = true;
            return;
        }
        ResourceBindData data;
        data.binding = &bindData_->GetBinding();
        if (!creator->CreateResource(entry->resourceData.data, &data, GetLoadStates(),
                                     bindData_->GetHeap())) {
            // A failure during a cancel ends the bind without writing the entry. Any other failure
            // writes an entry with the binding but no resource, and binding goes on.
            if (bindData_->IsCancelRequested()) {
                *cancelled = true;
                return;
            }
            data.resource.Clear();
        }
        bindData_->GetBinding().SetResourceData(entry->bindIndex, data);
    }
}

void MovieBindProcess::PackFrameFonts(const FrameBindData* frame) {
    BindStates* states = GetLoadStates() ? GetLoadStates()->GetBindStates() : nullptr;
    State* params = states ? states->Get(BindStates::kGlyphPacking) : nullptr;
    State* imageCreator = states ? states->Get(BindStates::kImageCreator) : nullptr;
    // Packing needs both states, and the type test has to come before the static_cast below.
    if (!params || !imageCreator || frame->fontCount == 0 ||
        params->GetStateType() != FontPackParams::kStateType)
        return;
    Array<Font*> fonts;
    // The list runs on into later frames' fonts: only this frame's count is taken.
    FontRecord* record = frame->firstFont;
    for (uint32_t i = 0; i < frame->fontCount && record; ++i, record = record->next) {
        if (record->font && !fonts.PushBack(record->font.Get()))
            return;
    }
    // fontTextureIds_ is a member, so each frame's call works on the same one.
    FontGlyphPacker::Pack(static_cast<FontPackParams*>(params), fonts.GetData(), uint32_t(fonts.GetSize()),
                          imageCreator, GetLoadStates()->GetLog(), &fontTextureIds_, bindData_->GetHeap());
}

// A normal end comes through here twice, from BindFrame and then from End, so anything done here
// must bear repeating.
void MovieBindProcess::FinishImagePacking() {
    // No image packer in this player yet: only the freeze.
    if (bindData_)
        bindData_->GetBinding().SetFrozen(true);
}

// Compares file names from the end backwards, folding only A to Z. "lib/RirFontLib.swf" matches
// "rirfontlib.swf": the shorter name runs out just after a '/'. "xrirfontlib.swf" does not,
// because an 'x' is left there.
bool MovieBindProcess::FileNameMatches(const char* a, const char* b) {
    if (!a || !b)
        return false;
    size_t i = std::strlen(a);
    size_t j = std::strlen(b);
    // An empty name matches only another empty name; past this point both have a last character.
    if (i == 0 || j == 0)
        return i == j;
    while (i > 0 && j > 0) {
        char ca = a[i - 1];
        char cb = b[j - 1];
        // Reaching a separator in both at once means the file names agree, so differing folders
        // are ignored: "a/x.swf" matches "b\x.swf".
        if (BindProcessIsSeparator(ca) && BindProcessIsSeparator(cb))
            return true;
        if (BindProcessFold(ca) != BindProcessFold(cb))
            return false;
        --i;
        --j;
    }
    if (i == 0 && j == 0)
        return true;
    // Just one string has characters left here, and its next one must be a separator for the match
    // to cover a whole file name.
    return i == 0 ? BindProcessIsSeparator(b[j - 1]) : BindProcessIsSeparator(a[i - 1]);
}

} // namespace RIr
} // namespace Rediduduv
