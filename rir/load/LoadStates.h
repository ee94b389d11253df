// LoadStates: the snapshot of a loader's states taken when a load starts, so that states
// changed later do not affect a load in progress; BindStates: the states binding depends on,
// compared as a whole when bound definitions are shared.
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/log/Stat.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "kernel/string/String.h"
#include "render/resource/Resource.h"
#include "render/resource/ResourceWeakLib.h"
#include "rir/load/LoadProgressHandler.h"
#include "rir/state/LogState.h"
#include "rir/state/TaskManagerState.h"
#include "text/state/State.h"

namespace Rediduduv {
namespace RIr {

class LoaderImpl;
class LoaderTask;
class MovieDataDef;
class ResourceWeakLib;
class StateSet;
struct LocationInfo;

// Immutable once made; shared across threads.
class BindStates : public RefCountBase<BindStates, kStatMemoryGeneral> {
public:
    // The state types, in slot order.
    static constexpr int32_t kStateTypes[] = {12, 13, 14, 18, 19, 30, 31};
    static constexpr uint32_t kSlotCount = 7;
    enum Slot : uint32_t {
        kFileOpener = 0,
        kURLBuilder = 1,
        kImageCreator = 2,
        kImportVisitor = 3,
        kGlyphPacking = 4,
        kFontCompactor = 5,
        kBindingPacking = 6
    };

    BindStates() = default;
    // Takes the seven states from set in one request (null set: all empty).
    explicit BindStates(const StateSet* set);
    BindStates(const BindStates& other);

    State* Get(uint32_t slot) const { return slot < kSlotCount ? states_[slot].Get() : nullptr; }
    bool SameStates(const BindStates& other) const;

private:
    Ptr<State> states_[kSlotCount];
};

// Shared by the load process, bind process and tasks of one load; any thread reads it. Only
// the relative path and the imported movies change, on the loading thread.
class LoadStates : public RefCountBase<LoadStates, kStatMemoryGeneral> {
public:
    // The states are taken from stateBag (each with a reference); the bind states are a copy of
    // bindStates, or taken from the bag. weakLib is the loader's resource library (may be null);
    // the loader that owns it is found through it and kept alive by the snapshot, so the tasks
    // of a load can always unregister from it.
    LoadStates(const StateSet* stateBag, const BindStates* bindStates, ResourceWeakLib* weakLib);
    // The loader's own state bag (stateBag null) or another bag, with the loader's library.
    LoadStates(LoaderImpl* loader, const StateSet* stateBag, const BindStates* bindStates);
    ~LoadStates() override;

    // A fresh snapshot for an imported movie: the same states, a copy of the bind states, no
    // relative path, mark or imported movies.
    Ptr<LoadStates> CloneForImport() const;

    BindStates* GetBindStates() const { return bindStates_.Get(); }
    LogState* GetLogState() const { return logState_.Get(); }
    // The log state's log, else the process-wide log; may be null.
    Log* GetLog() const;
    State* GetParseControlState() const { return parseControl_.Get(); }
    LoadProgressHandler* GetProgressHandler() const { return progressHandler_.Get(); }
    TaskManagerState* GetTaskManager() const { return taskManager_.Get(); }
    State* GetImageFileHandlerRegistry() const { return imageFileHandlers_.Get(); }
    State* GetZlibSupportState() const { return zlibSupport_.Get(); }
    State* GetVideoState() const { return video_.Get(); }
    State* GetAudioState() const { return audio_.Get(); }
    State* GetAS2Support() const { return as2Support_.Get(); }
    State* GetAS3Support() const { return as3Support_.Get(); }
    ResourceWeakLib* GetWeakLib() const { return weakLib_.Get(); }
    LoaderImpl* GetLoaderImpl() const { return loader_.Get(); }

    const String& GetRelativePath() const { return relativePath_; }
    // The directory of the movie data's URL (empty without a separator).
    void SetRelativePath(const MovieDataDef* movieData);
    void SetRelativePath(const String& url);
    bool GetMark() const { return mark_; }
    void SetMark(bool mark) { mark_ = mark; }
    Array<Ptr<Resource>>& GetImportedMovies() { return importedMovies_; }

    // Hands task to the task manager; false without one or when no worker took it.
    bool SubmitTask(LoaderTask* task) const;
    // The image creator that goes into a movie data key: none with load flag 0x80.
    State* GetKeyImageCreator(uint32_t loadFlags) const;
    // The URL builder of the bind states, else the default joining.
    void BuildURL(String* out, const LocationInfo& location) const;

private:
    LoadStates() = default;
    void TakeStates(const StateSet* stateBag, const BindStates* bindStates);

    Ptr<BindStates> bindStates_;
    Ptr<LogState> logState_;
    Ptr<State> parseControl_;
    Ptr<LoadProgressHandler> progressHandler_;
    Ptr<TaskManagerState> taskManager_;
    Ptr<State> imageFileHandlers_;
    Ptr<State> zlibSupport_;
    Ptr<State> video_;
    Ptr<State> audio_;
    Ptr<State> as2Support_;
    Ptr<State> as3Support_;
    Ptr<ResourceWeakLib> weakLib_;
    Ptr<LoaderImpl> loader_;
    String relativePath_;
    bool mark_ = false;
    Array<Ptr<Resource>> importedMovies_;
};

} // namespace RIr
} // namespace Rediduduv
