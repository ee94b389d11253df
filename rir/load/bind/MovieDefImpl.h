// MovieDefImpl: a movie data bound for use under one set of binding states: the movie data plus
// its bind data (imports, fonts and resources made at binding), a state set of its own, and the
// look-ups playing movies, script code and the host use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/container/HashFunctions.h"
#include "kernel/container/HashSet.h"
#include "kernel/ref/Ptr.h"
#include "kernel/string/String.h"
#include "kernel/thread/Lock.h"
#include "render/math/Types2D.h"
#include "render/resource/Resource.h"
#include "rir/MemoryParams.h"
#include "rir/load/bind/MovieBindData.h"
#include "rir/load/bind/MovieDefDestructionListener.h"
#include "rir/load/data/MovieDef.h"
#include "rir/state/StateSet.h"
#include "rir/state/StateSetImpl.h"

namespace Rediduduv {

class Heap;

namespace RIr {

class BindStates;
class CharacterDef;
class ExporterInfo;
class FontResource;
struct FontSearchInfo;
class LoaderImpl;
class MovieDataDef;
class MovieDefImportVisitor;
class MovieDefResourceVisitor;
class MovieImpl;
class ScriptSupport;
class State;

// What a character id names in a bound definition; nothing is counted (the tables keep it).
struct CharacterCreateInfo {
    CharacterDef* characterDef = nullptr;
    MovieDefImpl* bindDef = nullptr; // the definition whose binding holds it
    Resource* resource = nullptr;
    // Made by a script call (attachMovie, createEmptyMovieClip...): the script decides how deep
    // it nests a character in itself, so only the depth limit applies, not the ancestor check.
    bool byScript = false;
};

// Any thread: the fields are fixed after construction; the bind data and the state bag guard
// themselves, listenerLock_ guards the listener set.
class MovieDefImpl : public MovieDef, public StateSet {
public:
    // heap null: a "MovieDef" child heap is not made here, the global heap is used.
    MovieDefImpl(MovieDataDef* movieData, BindStates* bindStates, LoaderImpl* loader, uint32_t loadFlags,
                 StateSetImpl* parentBag, Heap* heap, bool bindInPlace, size_t arena);
    ~MovieDefImpl() override;

    // Resource.
    ResourceKey GetResourceKey() const override;
    uint32_t GetResourceTypeCode() const override { return kResourceTypeMovieDef; }

    // StateSet: the definition's own bag, which falls back to the loader's.
    StateSetImpl* GetImpl() const override { return stateBag_.Get(); }

    // MovieDef: what a playing movie asks.
    float GetFrameRate() const override;
    uint32_t GetWidth() const override;
    uint32_t GetHeight() const override;
    uint32_t GetFrameCount() const override;
    const char* GetFileURL() const override;
    uint32_t GetLoadingFrame() const override { return bindData_->GetBoundFrames(); }
    uint32_t GetBytesLoaded() const override { return bindData_->GetBytesBound(); }
    // Names only: a playing movie's label look-up does not take frame numbers.
    bool GetLabeledFrame(const char* label, uint32_t* frame) const override;
    bool GetExportedResource(Ptr<Resource>* out, const char* name) const override;
    bool ImportsMovie(const MovieDef* other) const override;
    StateSetImpl* GetLoaderStateSet() const override;
    ResourceWeakLib* GetLoaderWeakLib() const override;

    // Header facts.
    int32_t GetVersion() const;
    // Pixels.
    Render::RectF GetFrameRect() const;
    uint32_t GetSwfFlags() const;
    uint32_t GetFileAttributes() const;
    // Without a buffer the metadata length; else the count copied (at most size).
    uint32_t GetMetadata(char* buffer, uint32_t size) const;
    Heap* GetLoadDataHeap() const;
    Heap* GetBindDataHeap() const { return bindData_->GetHeap(); }
    Heap* GetImageHeap() const;
    MovieDataDef* GetDataDef() const { return movieData_.Get(); }
    // The header's exporter information when present, else null.
    const ExporterInfo* GetExporterInfo() const;
    MovieBindData* GetBindData() const { return bindData_.Get(); }
    BindStates* GetBindStates() const { return bindStates_.Get(); }
    LoaderImpl* GetLoaderImpl() const { return loader_.Get(); }

    // Blocks until the load (asked to stop first with cancel) and the binding have ended.
    void WaitForLoadFinish(bool cancel) const;
    // Blocks until frame is loaded or the load has ended.
    void WaitForFrame(uint32_t frame) const;

    // A playing movie of this definition (one reference for the caller), made by the script support
    // of the movie's language (type 40 for ActionScript 3 movies, else 39) in a new movie-view heap:
    // actionControl (may be null) becomes the movie's state 3, renderThreadObject goes to the movie,
    // and with advanceFirstFrame the movie advances once by 0 seconds. Null (logged) without that
    // support or when the root movie cannot be set.
    MovieImpl* CreateInstance(const MemoryParams& params, bool advanceFirstFrame, State* actionControl,
                              void* renderThreadObject);
    MovieImpl* CreateInstance(bool advanceFirstFrame) {
        return CreateInstance(MemoryParams(), advanceFirstFrame, nullptr, nullptr);
    }
    // As CreateInstance, in a heap the caller made (it stays alive as long as the movie needs it).
    MovieImpl* CreateInstanceInHeap(Heap* heap, const MemoryParams& params, bool advanceFirstFrame,
                                    State* actionControl, void* renderThreadObject);
    // The movie-view heap (one reference for the caller) from the language's script support.
    Heap* CreateMovieViewHeap(const char* name, const MemoryParams& params, bool debugHeap);

    // Look-ups.
    CharacterCreateInfo GetCharacterCreateInfo(int32_t characterId) const;
    // The resource exported under name here or (when not here) in an import other than skip.
    bool GetExportedResource(ResourceBindData* out, const char* name,
                             const MovieDefImpl* skip = nullptr) const;
    // Borrowed; this movie's own exports only.
    Resource* GetResource(const char* exportName) const;
    bool GetExportNameById(int32_t characterId, String* out) const;
    // The font resource (one reference for the caller) named name whose style matches flags:
    // the definition's own fonts, then the fonts its imports bring, then its exports, then the
    // definitions it imports from. With info, how it was found (FontSearchInfo::Status) and the
    // import files searched.
    FontResource* GetFontResource(const char* name, uint32_t flags, FontSearchInfo* info) const;
    bool HasImport(const MovieDefImpl* def) const { return bindData_->HasImport(def); }

    void VisitImportedMovies(MovieDefImportVisitor* visitor);
    void VisitResources(MovieDefResourceVisitor* visitor, uint32_t visitMask);

    // Registered listeners hear OnMovieDefDestroyed when the definition dies (once each);
    // RemoveUser unregisters. Both take the listener lock.
    void AddDestructionListener(MovieDefDestructionListener* listener);
    void RemoveUser(MovieDefDestructionListener* listener);
    size_t GetDestructionListenerCount() const;

private:
    struct ListenerHash {
        uint64_t operator()(const MovieDefDestructionListener* p) const {
            return HashInt64Key(uint64_t(uintptr_t(p)));
        }
    };

    // The support of this movie's script language, or null.
    Ptr<ScriptSupport> GetScriptSupport() const;
    FontResource* FindFontResource(const char* name, uint32_t flags, FontSearchInfo* info, int depth) const;
    // The resource a handle of the movie data names, through this binding.
    void ResolveHandle(const class ResourceHandle& handle, ResourceBindData* out) const;

    Ptr<StateSetImpl> stateBag_;
    Ptr<LoaderImpl> loader_;
    Ptr<BindStates> bindStates_;
    Ptr<MovieDataDef> movieData_;
    HashSet<MovieDefDestructionListener*, ListenerHash> listeners_;
    mutable Lock listenerLock_;
    Ptr<MovieBindData> bindData_;
};

} // namespace RIr
} // namespace Rediduduv
