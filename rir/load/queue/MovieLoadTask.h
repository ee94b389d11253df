// MovieLoadTask: a movie load that a script loader starts in the background (trying the ".rir"
// twin of a ".swf" name first when asked), polled by the game thread until done.
#pragma once

#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "kernel/string/String.h"
#include "rir/load/LoaderCreateMovie.h"
#include "rir/load/queue/LoaderTask.h"

namespace Rediduduv {
namespace RIr {

class MovieDefImpl;
class MovieImpl;

// Why a script movie load builds its URL (the URL builder sees it).
inline constexpr int32_t kLocationUseMovieLoad = 3;

// "name.swf" (extension in any case, with something before it) becomes "name.rir"; any other
// URL (a query after the extension, the extension alone) gives an empty string.
String SwfToRirName(const String& url);

class MovieDef;
// Whether movie loads started from def's movie try the ".rir" twin first: only a movie in the
// extended format asks for it (null and any other kind of definition: no).
bool AsksForRirTwin(const MovieDef* def);

// Made and polled on the game thread; Execute runs once on a worker. The loaded definition is
// read only after IsDone answered true (the flag is stored after it, and read before it).
class MovieLoadTask : public LoaderTask {
public:
    // The load states come from the movie's loader and state set; quiet opens files without
    // logging; loaderLoadFlags are the movie's loader settings (the wait bits are dropped: the
    // worker takes the definition as soon as it exists).
    MovieLoadTask(MovieImpl* movie, const String& url, bool tryRirTwin, bool quiet,
                  uint32_t loaderLoadFlags = 0);
    ~MovieLoadTask() override;

    void Execute() override;

    bool IsDone() const;
    // Null until done, and when no definition could be made.
    MovieDefImpl* GetLoadedDef() const { return IsDone() ? loadedDef_.Get() : nullptr; }
    uint32_t GetLoadFlags() const { return loadFlags_; }
    const String& GetURL() const { return url_; }
    const String& GetAlternativeURL() const { return alternativeUrl_; }
    const String& GetParentPath() const { return parentPath_; }
    // While the task fetches over HTTP: the body's bytes so far and the length its header states.
    uint32_t GetFetchedBytes() const { return progress_.received.load(std::memory_order_relaxed); }
    uint32_t GetDeclaredBytes() const { return progress_.declared.load(std::memory_order_relaxed); }

private:
    uint32_t loadFlags_;
    String parentPath_;
    String url_;
    String alternativeUrl_;
    Ptr<MovieDefImpl> loadedDef_;
    FetchProgress progress_;
    volatile int32_t done_ = 0;
};

} // namespace RIr
} // namespace Rediduduv
