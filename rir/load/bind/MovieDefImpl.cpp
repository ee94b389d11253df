// MovieDefImpl: construction and destruction (listeners, detaching the bind data), header facts
// and the look-ups through the binding and the imports.
#include "rir/load/bind/MovieDefImpl.h"

#include <cmath>
#include <cstring>

#include "kernel/heap/Memory.h"
#include "kernel/log/Log.h"
#include "kernel/string/StringHash.h"
#include "render/resource/ResourceHandle.h"
#include "render/resource/ResourceWeakLib.h"
#include "rir/load/LoadStates.h"
#include "rir/load/LoaderCreateMovie.h"
#include "rir/load/LoaderImpl.h"
#include "rir/load/bind/BoundMovieKey.h"
#include "rir/load/data/MovieDataDef.h"
#include "rir/load/data/MovieDefVisitor.h"
#include "rir/movie/MovieImpl.h"
#include "rir/movie/ViewStats.h"
#include "rir/script/ScriptSupport.h"

namespace Rediduduv {
namespace RIr {

namespace {

// FileAttributes bit of movies whose script is ActionScript 3.
constexpr uint32_t kMovieDefAS3Attribute = 0x08;

} // namespace

// Members are initialized in the order the header declares them, so bindData_ is made here in the
// body once movieData_, bindStates_ and loader_ are already set. The bind data is handed a plain
// pointer to this definition, which the destructor has to withdraw with DetachOwner.
MovieDefImpl::MovieDefImpl(MovieDataDef* movieData, BindStates* bindStates, LoaderImpl* loader,
                           uint32_t loadFlags, StateSetImpl* parentBag, Heap* heap, bool bindInPlace,
                           size_t arena)
    : loader_(loader), bindStates_(bindStates), movieData_(movieData) {
    (void)arena; // only a heap made here would use it
    if (!heap)
        heap = GetGlobalHeap();
    bindData_ = AdoptRef(new (heap) MovieBindData(heap, movieData, this, loadFlags, bindInPlace));
    stateBag_ = AdoptRef(new StateSetImpl(parentBag));
}

// Teardown runs in a fixed order: listeners are told while every member is still intact, then the
// bind data is cut loose from this object, then the references are dropped. movieData_ is not
// cleared here; it goes with the implicit member destruction afterwards.
MovieDefImpl::~MovieDefImpl() {
    {
        ScopedLock lock(&listenerLock_);
        // The set is being walked with listenerLock_ held, so a listener must not call
        // AddDestructionListener or RemoveUser from its callback: both take the same lock and
        // would change the set under this loop.
        for (MovieDefDestructionListener* listener : listeners_)
            listener->OnMovieDefDestroyed(this);
        listeners_.Clear();
    }
    // The bind data is reference counted, and a MovieBindProcess holds its own reference, so it
    // can outlive this definition. Detaching has to come before the release below; afterwards
    // there would be no pointer left to detach through, and a survivor would keep a dangling
    // owner.
    if (bindData_)
        bindData_->DetachOwner();
    bindData_.Clear();
    bindStates_.Clear();
    loader_.Clear();
    stateBag_.Clear();
}

// The key is built from the movie data and the bind states only; load flags, heap and parent bag
// play no part in it.
ResourceKey MovieDefImpl::GetResourceKey() const {
    return BoundMovieKey::Create(movieData_.Get(), bindStates_.Get());
}

int32_t MovieDefImpl::GetVersion() const {
    return movieData_->GetVersion();
}

// The header rectangle is in twentieths of a pixel, and a partial pixel counts as a whole one: a
// width of 11010 units is 550.5 pixels and gives 551.
uint32_t MovieDefImpl::GetWidth() const {
    const Render::RectF& r = movieData_->GetHeader().frameRect;
    float w = std::ceil((r.x2 - r.x1) * 0.05f);
    // An empty or inverted rectangle, or a NaN, fails the comparison and gives 0; converting a
    // negative float to an unsigned integer would be undefined.
    return w > 0.0f ? uint32_t(w) : 0;
}

uint32_t MovieDefImpl::GetHeight() const {
    const Render::RectF& r = movieData_->GetHeader().frameRect;
    float h = std::ceil((r.y2 - r.y1) * 0.05f);
    return h > 0.0f ? uint32_t(h) : 0;
}

uint32_t MovieDefImpl::GetFrameCount() const {
    return movieData_->GetFrameCount();
}

float MovieDefImpl::GetFrameRate() const {
    return movieData_->GetHeader().frameRate;
}

// Scaled to pixels like GetWidth and GetHeight but not rounded, so an edge at 11010 units comes
// back as 550.5.
Render::RectF MovieDefImpl::GetFrameRect() const {
    const Render::RectF& r = movieData_->GetHeader().frameRect;
    return Render::RectF(r.x1 * 0.05f, r.y1 * 0.05f, r.x2 * 0.05f, r.y2 * 0.05f);
}

// On failure *frame is left as it was, because the look-up writes to a local first.
bool MovieDefImpl::GetLabeledFrame(const char* label, uint32_t* frame) const {
    uint32_t found = 0;
    if (!frame || !movieData_->FindLabeledFrame(label, &found, false))
        return false;
    *frame = found;
    return true;
}

bool MovieDefImpl::GetExportedResource(Ptr<Resource>* out, const char* name) const {
    if (!out)
        return false;
    ResourceBindData data;
    if (!GetExportedResource(&data, name, nullptr))
        return false;
    *out = Ptr<Resource>(data.resource.Get());
    return true;
}

bool MovieDefImpl::ImportsMovie(const MovieDef* other) const {
    const MovieDefImpl* def = dynamic_cast<const MovieDefImpl*>(other);
    // A null pointer or another kind of MovieDef fails the cast and counts as not imported.
    return def && bindData_->HasImport(def);
}

StateSetImpl* MovieDefImpl::GetLoaderStateSet() const {
    return loader_ ? loader_->GetStateBag() : nullptr;
}

ResourceWeakLib* MovieDefImpl::GetLoaderWeakLib() const {
    return loader_ ? loader_->GetWeakLib() : nullptr;
}

uint32_t MovieDefImpl::GetSwfFlags() const {
    return movieData_->GetSwfFlags();
}

const char* MovieDefImpl::GetFileURL() const {
    return movieData_->GetURL().ToCStr();
}

uint32_t MovieDefImpl::GetFileAttributes() const {
    return movieData_->GetFileAttributes();
}

// The copy is cut to the buffer and gets no terminator: with 10 bytes of metadata, a size of 4
// copies and returns 4, while a null buffer returns 10. Callers therefore ask for the length first
// and then pass a buffer of that size.
uint32_t MovieDefImpl::GetMetadata(char* buffer, uint32_t size) const {
    uint32_t length = 0;
    const uint8_t* bytes = movieData_->GetContent()->GetMetadata(&length);
    if (!buffer)
        return length;
    uint32_t n = size < length ? size : length;
    // With nothing to copy, bytes may be null, and memcpy must not be given a null pointer even
    // for zero bytes.
    if (n)
        std::memcpy(buffer, bytes, n);
    return n;
}

Heap* MovieDefImpl::GetLoadDataHeap() const {
    return movieData_->GetHeap();
}

Heap* MovieDefImpl::GetImageHeap() const {
    return movieData_->GetImagesHeap();
}

// An imageFormat of 0 marks the information as absent. The pointer leads into the movie data's
// header, so it is good only while the movie data lives.
const ExporterInfo* MovieDefImpl::GetExporterInfo() const {
    const ExporterInfo& info = movieData_->GetHeader().exporterInfo;
    return info.imageFormat != 0 ? &info : nullptr;
}

// Cancelling only asks the load to stop; the call still blocks until the load has ended, and then
// until the binding has.
void MovieDefImpl::WaitForLoadFinish(bool cancel) const {
    MovieLoadData* content = movieData_->GetContent();
    int32_t state = content->GetLoadState();
    if (cancel && state <= MovieLoadData::kLoading)
        content->RequestCancel();
    // The state is read again because the load may have ended since the first read. Without a sync
    // object there is nothing to wait on, and the code goes straight to the binding.
    if (content->GetSyncObject() && content->GetLoadState() <= MovieLoadData::kLoading)
        content->WaitForLoadFinish();
    bindData_->WaitForBindFinish();
}

// This waits for loading, not binding: when it returns, GetLoadingFrame, which counts bound
// frames, may still be behind frame.
void MovieDefImpl::WaitForFrame(uint32_t frame) const {
    movieData_->GetContent()->WaitForFrame(frame);
}

Ptr<ScriptSupport> MovieDefImpl::GetScriptSupport() const {
    const int32_t type = (GetFileAttributes() & kMovieDefAS3Attribute) ? kStateAS3Support : kStateAS2Support;
    // GetState hands over a counted reference, which AdoptRef takes without adding another. The
    // result holds its own reference before this one is dropped, and it is null when the state is
    // missing or is not a ScriptSupport.
    Ptr<State> state = AdoptRef(stateBag_->GetState(type));
    return Ptr<ScriptSupport>(dynamic_cast<ScriptSupport*>(state.Get()));
}

Heap* MovieDefImpl::CreateMovieViewHeap(const char* name, const MemoryParams& params, bool debugHeap) {
    Ptr<ScriptSupport> support = GetScriptSupport();
    return support ? support->CreateMovieViewHeap(name, params, debugHeap) : nullptr;
}

// The steps depend on their order: the action control is installed before the root movie is set,
// so it is in place for anything that runs from then on, and the first advance comes last, on a
// complete movie. A failure after the movie exists must release it here, since the caller only
// gets null.
MovieImpl* MovieDefImpl::CreateInstanceInHeap(Heap* heap, const MemoryParams& params, bool advanceFirstFrame,
                                              State* actionControl, void* renderThreadObject) {
    Ptr<ScriptSupport> support = GetScriptSupport();
    if (!support) {
        Log::LogError(stateBag_->GetLog(),
                      "Can't create a movie instance of \"%s\": no support for its script", GetFileURL());
        return nullptr;
    }
    MovieImpl* movie = support->CreateMovie(heap, params, renderThreadObject);
    if (!movie) {
        Log::LogError(stateBag_->GetLog(), "Can't create a movie instance of \"%s\"", GetFileURL());
        return nullptr;
    }
    if (actionControl)
        movie->SetState(kStateActionControl, actionControl);
    MovieRoot* root = movie->GetScriptRoot();
    if (!root || !root->SetRootMovie(this)) {
        Log::LogError(stateBag_->GetLog(), "Can't set the root movie of \"%s\"", GetFileURL());
        movie->Release();
        return nullptr;
    }
    if (ViewStats* stats = movie->GetViewStats())
        stats->SetMovieName(GetFileURL());
    if (advanceFirstFrame)
        movie->Advance(0.0f, 0, true);
    return movie;
}

MovieImpl* MovieDefImpl::CreateInstance(const MemoryParams& params, bool advanceFirstFrame,
                                        State* actionControl, void* renderThreadObject) {
    String name("MovieView \"");
    const char* url = GetFileURL();
    name += FindFileNameStart(url ? url : "");
    name += "\"";
    const bool debugHeap = (bindData_->GetLoadFlags() & kLoadDebugHeap) != 0;
    Heap* heap = CreateMovieViewHeap(name.ToCStr(), params, debugHeap);
    if (!heap) {
        // The heap is null for two different reasons, so the script support is asked for again
        // just to choose the right message.
        if (!GetScriptSupport())
            Log::LogError(stateBag_->GetLog(),
                          "Can't create a movie instance of \"%s\": no support for its script", GetFileURL());
        else
            Log::LogError(stateBag_->GetLog(), "Can't create the movie heap of \"%s\"", GetFileURL());
        return nullptr;
    }
    MovieImpl* movie =
        CreateInstanceInHeap(heap, params, advanceFirstFrame, actionControl, renderThreadObject);
    // Drops the creation reference whether or not a movie was made. On success the movie keeps the
    // heap alive; on failure this lets go of the heap made above.
    heap->Release();
    return movie;
}

// An indexed handle goes through the bind data's table, which supplies both the resource and its
// binding; for an imported symbol that binding can belong to another definition. Other handles
// carry their resource directly and pair it with this definition's own binding.
void MovieDefImpl::ResolveHandle(const ResourceHandle& handle, ResourceBindData* out) const {
    if (handle.IsIndexed()) {
        bindData_->GetResourceData(out, handle.GetBindIndex());
        return;
    }
    out->resource = handle.GetResourcePtr();
    out->binding = &bindData_->GetBinding();
}

// An unknown id or an unresolved resource gives an all-null result. A resource that is not a
// character, such as a sound, fills in only the resource field, so callers must check characterDef
// before using it.
CharacterCreateInfo MovieDefImpl::GetCharacterCreateInfo(int32_t characterId) const {
    CharacterCreateInfo info;
    ResourceHandle handle;
    if (!movieData_->GetResourceHandle(characterId, &handle))
        return info;
    ResourceBindData data;
    ResolveHandle(handle, &data);
    if (!data.resource)
        return info;
    // Borrowed: the binding or the movie data's table keeps it.
    info.resource = data.resource.Get();
    if (CharacterDef::IsCharacterTypeCode(info.resource->GetResourceTypeCode())) {
        info.characterDef = static_cast<CharacterDef*>(info.resource);
        // The owner is taken from the resolved binding rather than assumed to be this, so that an
        // imported character resolves its own ids in the definition it came from.
        info.bindDef = data.binding ? static_cast<MovieDefImpl*>(data.binding->GetOwnerDef()) : nullptr;
    }
    return info;
}

// Searches depth first: this movie's export table, then each import with its own imports. A name
// listed in the table settles the answer here, even if its resource is null. skip applies to the
// direct imports only, since the recursive calls pass null.
bool MovieDefImpl::GetExportedResource(ResourceBindData* out, const char* name,
                                       const MovieDefImpl* skip) const {
    ResourceHandle handle;
    if (name && movieData_->GetExportedResourceHandle(name, &handle)) {
        ResourceBindData found;
        ResolveHandle(handle, &found);
        *out = found;
        return out->resource.Get() != nullptr;
    }
    if (!name)
        return false;
    // Ask the imports outside the lock: they may be asking theirs.
    Array<Ptr<MovieDefImpl>> imports;
    // The copied array holds counted references, so the imports stay alive during the search.
    bindData_->CopyImportedMovies(&imports, skip);
    for (const Ptr<MovieDefImpl>& def : imports) {
        if (def->GetExportedResource(out, name, nullptr))
            return true;
    }
    return false;
}

Resource* MovieDefImpl::GetResource(const char* exportName) const {
    ResourceHandle handle;
    if (!exportName || !movieData_->GetExportedResourceHandle(exportName, &handle))
        return nullptr;
    return handle.GetResource(&bindData_->GetBinding());
}

bool MovieDefImpl::GetExportNameById(int32_t characterId, String* out) const {
    return movieData_->GetContent()->GetExportName(characterId, out);
}

// Walks the import records in file order and reports each URL at most once, ignoring case: records
// for "Ui.swf", "ui.swf" and "b.swf" give at most two visits.
void MovieDefImpl::VisitImportedMovies(MovieDefImportVisitor* visitor) {
    if (!visitor)
        return;
    Array<String> visited;
    for (ImportRecord* record = movieData_->GetContent()->GetFirstImport(); record; record = record->next) {
        bool inRange = false;
        Ptr<MovieDefImpl> imported = bindData_->GetImportedMovie(uint32_t(record->importIndex), &inRange);
        if (!inRange)
            break; // not bound yet
        bool seen = false;
        for (const String& url : visited) {
            if (url.GetSize() == record->url.GetSize() &&
                CompareNoCase(url.ToCStr(), record->url.ToCStr()) == 0) {
                seen = true;
                break;
            }
        }
        if (seen)
            continue;
        // Imports of font libraries have a null entry in the imported movies, so there is no
        // definition to show; the URL is still remembered below.
        if (imported)
            visitor->Visit(this, imported.Get(), record->url.ToCStr());
        visited.PushBack(record->url);
    }
}

namespace {

// The type code holds a kind and, for images, a usage: usage 1 answers to the bitmap bit and usage
// 2 to the gradient bit. Images of other usages, and kinds not listed here, are never selected.
bool MovieDefImplVisitSelects(uint32_t typeCode, uint32_t mask) {
    switch (typeCode & kResourceTypeKindMask) {
    case kResourceTypeImage: {
        uint32_t usage = typeCode & kResourceTypeUsageMask;
        return (usage == 1 && (mask & MovieDefResourceVisitor::kVisitBitmaps)) ||
               (usage == 2 && (mask & MovieDefResourceVisitor::kVisitGradients));
    }
    case kResourceTypeFont:
        return (mask & MovieDefResourceVisitor::kVisitFonts) != 0;
    case kResourceTypeSound:
        return (mask & MovieDefResourceVisitor::kVisitSounds) != 0;
    case kResourceTypeEditTextDef:
        return (mask & MovieDefResourceVisitor::kVisitEditTexts) != 0;
    case kResourceTypeSpriteDef:
        return (mask & MovieDefResourceVisitor::kVisitSprites) != 0;
    default:
        return false;
    }
}

} // namespace

// Reports this movie's resources, then recurses into its imports with the same mask. No record of
// visited definitions is kept: if two imports both import a third, its resources are reported
// twice.
void MovieDefImpl::VisitResources(MovieDefResourceVisitor* visitor, uint32_t visitMask) {
    if (!visitor)
        return;
    if (visitMask & (MovieDefResourceVisitor::kVisitAllLocal | MovieDefResourceVisitor::kVisitImports)) {
        MovieLoadData* content = movieData_->GetContent();
        content->VisitResourceHandles([&](int32_t id, const ResourceHandle& handle) {
            ResourceBindData data;
            ResolveHandle(handle, &data);
            if (!data.resource || !MovieDefImplVisitSelects(data.resource->GetResourceTypeCode(), visitMask))
                return;
            String name;
            bool exported = content->GetExportName(id, &name);
            // The name and the resource reference are locals of this callback, so a visitor that
            // needs either after Visit returns must copy the name or take its own reference.
            visitor->Visit(this, data.resource.Get(), id, exported ? name.ToCStr() : nullptr);
        });
    }
    if (visitMask & MovieDefResourceVisitor::kVisitImports) {
        Array<Ptr<MovieDefImpl>> imports;
        bindData_->CopyImportedMovies(&imports);
        for (const Ptr<MovieDefImpl>& def : imports)
            def->VisitResources(visitor, visitMask);
    }
}

// The set holds plain pointers and owns nothing, so a listener that dies before the definition
// must call RemoveUser first. Adding the same listener twice leaves one entry, which one
// RemoveUser clears.
void MovieDefImpl::AddDestructionListener(MovieDefDestructionListener* listener) {
    if (!listener)
        return;
    ScopedLock lock(&listenerLock_);
    if (!listeners_.Find(listener))
        listeners_.Add(listener);
}

void MovieDefImpl::RemoveUser(MovieDefDestructionListener* listener) {
    ScopedLock lock(&listenerLock_);
    listeners_.Remove(listener);
}

size_t MovieDefImpl::GetDestructionListenerCount() const {
    ScopedLock lock(&listenerLock_);
    return listeners_.GetSize();
}

} // namespace RIr
} // namespace Rediduduv
