// MovieLoadTask and SwfToRirName: a script's background movie load through the loader, the
// ".rir" twin before the ".swf" name when the loading movie is in the extended format.
#include "rir/load/queue/MovieLoadTask.h"

#include "kernel/string/StringHash.h"
#include "kernel/thread/Atomic.h"
#include "rir/load/LoadStates.h"
#include "rir/load/LoaderCreateMovie.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/data/MovieDataDef.h"
#include "rir/load/http/LocationInfo.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace RIr {

// Loads a movie definition in the background for a script. The constructor works out all that
// Execute needs: load states, flags, the movie's directory and, when asked, the twin name. Execute
// then tries the twin, falls back to the given URL, and stores done_ last, so GetLoadedDef hands
// out the definition to a polling thread without a lock.
String SwfToRirName(const String& url) {
    size_t size = url.GetSize();
    if (size <= 4 || CompareNoCaseN(url.ToCStr() + size - 4, 4, ".swf") != 0)
        return String();
    String twin(url.ToCStr(), size - 4);
    twin += ".rir";
    return twin;
}

bool AsksForRirTwin(const MovieDef* def) {
    auto* impl = dynamic_cast<const MovieDefImpl*>(def);
    const MovieDataDef* data = impl ? impl->GetDataDef() : nullptr;
    return data && data->GetHeader().IsExtended();
}

namespace {

// Returned as a Ptr so that the states stay counted until the base constructor, which gets the raw
// pointer, holds its own reference.
Ptr<LoadStates> MovieLoadTaskStates(MovieImpl* movie) {
    return movie ? movie->MakeLoadStates() : nullptr;
}

} // namespace

MovieLoadTask::MovieLoadTask(MovieImpl* movie, const String& url, bool tryRirTwin, bool quiet,
                             uint32_t loaderLoadFlags)
    : LoaderTask(kTaskLoadProcess, MovieLoadTaskStates(movie).Get(), false), url_(url) {
    loadFlags_ = (loaderLoadFlags & ~uint32_t(kLoadWaitCompletion | kLoadWaitFrame1)) | kLoadImageFiles;
    if (quiet)
        loadFlags_ |= kLoadQuietOpen;
    if (movie)
        movie->GetMovieDirectory(&parentPath_);
    if (tryRirTwin)
        alternativeUrl_ = SwfToRirName(url);
}

MovieLoadTask::~MovieLoadTask() = default;

void MovieLoadTask::Execute() {
    // A repeated run must not touch loadedDef_, which the poller may already be reading.
    if (AtomicLoad(&done_))
        return;
    LoadStates* states = GetLoadStates();
    if (states) {
        // The fetch code finds the counters through a per-thread pointer to this task's member, so
        // it has to be cleared again below: the worker thread may outlive the task.
        SetThreadFetchProgress(&progress_);
        if (!alternativeUrl_.IsEmpty())
            loadedDef_ = CreateMovieDefinition(
                states, LocationInfo(kLocationUseMovieLoad, alternativeUrl_, parentPath_), loadFlags_);
        // Reached with no definition either because there was no twin name or because the twin
        // could not be loaded.
        if (!loadedDef_) {
            // The twin's answer (an error page) is not this file's progress.
            progress_.received.store(0, std::memory_order_relaxed);
            progress_.declared.store(0, std::memory_order_relaxed);
            loadedDef_ = CreateMovieDefinition(states, LocationInfo(kLocationUseMovieLoad, url_, parentPath_),
                                               loadFlags_);
        }
        SetThreadFetchProgress(nullptr);
    }
    // Set even when there were no load states, so a poller sees an end with a null definition.
    AtomicStore(&done_, 1);
}

bool MovieLoadTask::IsDone() const {
    return AtomicLoad(&done_) == 1;
}

} // namespace RIr
} // namespace Rediduduv
