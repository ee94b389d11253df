// MovieDataDef: creation in its own heap, the built-in empty definitions and the frame commit.
#include "rir/load/data/MovieDataDef.h"

#include "kernel/heap/Heap.h"
#include "kernel/log/Log.h"
#include "kernel/heap/Memory.h"
#include "rir/load/LoadProcess.h"
#include "rir/load/http/URLBuilder.h"

namespace Rediduduv {
namespace RIr {

namespace {

// Builds movie data from the inside out: heap, content record, definition, then the built-in empty
// definitions. The creators of those definitions sit in one table shared by all movie data,
// indexed by id minus kEmptySpriteId, so 0x10003 uses slot 2. A creator has to be registered
// before Create runs, because a movie made earlier does not gain the definition later.
constexpr int32_t kMovieDataBuiltinFirst = MovieDataDef::kEmptySpriteId;
constexpr int32_t kMovieDataBuiltinCount = 5;

MovieDataDef::EmptyDefCreator MovieDataEmptyDefCreators[kMovieDataBuiltinCount] = {};

// The text after the last '/' or '\'.
const char* MovieDataFileNamePart(const String& url) {
    const char* text = url.ToCStr();
    // Starting at the whole text makes a URL without a separator its own name. "a/b\c.swf" gives
    // "c.swf", and "a/" gives an empty name.
    const char* name = text;
    for (const char* p = text; *p; ++p) {
        if (*p == '/' || *p == '\\')
            name = p + 1;
    }
    return name;
}

} // namespace

MovieDataDef::MovieDataDef(const ResourceKey& key, int32_t dataKind, MovieLoadData* content)
    : key_(key), dataKind_(dataKind), content_(content) {}

// A heap passed in stays the caller's and is not released on failure; only a heap made here is.
MovieDataDef* MovieDataDef::Create(const ResourceKey& key, int32_t dataKind, const String& url, Heap* heap,
                                   bool heapOption, size_t arena) {
    bool ownHeap = heap == nullptr;
    if (ownHeap) {
        String name("MovieData \"");
        name += MovieDataFileNamePart(url);
        name += "\"";
        HeapDesc desc;
        desc.flags = uint32_t(HeapDesc::kFixedGranularity) |
                     (heapOption ? uint32_t(HeapDesc::kExcludeFromTotals) : 0u);
        desc.minAlign = 16;
        desc.granularity = 0x2000;
        desc.reserve = 0;
        desc.threshold = ~size_t(0);
        desc.limit = 0;
        desc.heapId = 4;
        desc.arena = arena;
        heap = GetGlobalHeap()->CreateHeap(name.ToCStr(), desc);
        if (!heap) {
            Log::LogError(GetGlobalLog(), "MovieDataDef: cannot create the heap for \"%s\"", url.ToCStr());
            return nullptr;
        }
    }
    // False only for image-kind data whose URL uses the image protocol; all other content is
    // created with sync.
    bool withSync = !(dataKind == kDataImage && IsImageProtocolUrl(url.ToCStr(), nullptr, nullptr));
    MovieLoadData* content = new (heap) MovieLoadData(heap, url, withSync);
    if (!content) {
        // The heap is tied to the content only further down, so without content it must be
        // released by hand.
        if (ownHeap)
            heap->Release();
        return nullptr;
    }
    // The content takes over the heap's creation reference: the heap goes with it.
    if (ownHeap)
        heap->ReleaseOnFree(content);
    auto* def = new MovieDataDef(key, dataKind, content);
    // The definition holds its own reference by now, so the creation reference is dropped. If the
    // definition could not be made, this lets the content go, and a heap made here with it.
    content->Release();
    if (!def)
        return nullptr;
    def->AddBuiltinResources();
    return def;
}

// Content that is past kLoading is not cancelled. Whoever else holds a reference to the content
// keeps it alive after this.
MovieDataDef::~MovieDataDef() {
    // A load still running holds the content: tell it nobody wants the movie any more.
    if (content_ && content_->GetLoadState() <= MovieLoadData::kLoading)
        content_->RequestCancel();
}

bool MovieDataDef::SetEmptyDefCreator(int32_t characterId, EmptyDefCreator creator) {
    int32_t index = characterId - kMovieDataBuiltinFirst;
    if (index < 0 || index >= kMovieDataBuiltinCount)
        return false;
    MovieDataEmptyDefCreators[index] = creator;
    return true;
}

// Null covers both an id outside the five built-in ones and a slot with no creator, so callers
// need only one test.
CharacterDef* MovieDataDef::CreateEmptyDef(int32_t characterId, Heap* heap) {
    int32_t index = characterId - kMovieDataBuiltinFirst;
    if (index < 0 || index >= kMovieDataBuiltinCount || !MovieDataEmptyDefCreators[index])
        return nullptr;
    return MovieDataEmptyDefCreators[index](heap);
}

void MovieDataDef::AddBuiltinResources() {
    for (int32_t id = kMovieDataBuiltinFirst; id < kMovieDataBuiltinFirst + kMovieDataBuiltinCount; ++id) {
        CharacterDef* def = CreateEmptyDef(id, content_->GetHeap());
        // An id without a creator is skipped and the remaining ids are still added.
        if (!def)
            continue;
        content_->AddResource(id, def);
        // The content's table keeps the definition from here on, so the reference received from
        // the creator is given back.
        def->Release();
    }
}

String MovieDataDef::GetReportName() const {
    return String(MovieDataFileNamePart(content_->GetURL()));
}

// The content check comes first and short-circuits, so a process that loads other content returns
// false without committing anything.
bool MovieDataDef::CommitFrameBindData(LoadProcess* process, bool lastFrame) {
    // The process commits into this movie data's content, which it holds.
    return process->GetContent() == content_.Get() && process->CommitFrame(lastFrame);
}

} // namespace RIr
} // namespace Rediduduv
