// Loader: what the host turns movie file names into bound movie definitions with, and asks for
// header facts; it holds the loader's states and the resource library loads share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "kernel/log/Stat.h"
#include "rir/state/StateSet.h"

namespace Rediduduv {
namespace RIr {

class LoaderImpl;
class MovieDefImpl;
class ResourceLib;

// Header facts of a movie file.
struct MovieInfo {
    int32_t version = 0;
    uint32_t headerFlags = 0; // bit 0 compressed, bit 4 extended format
    int32_t width = 0;        // pixels
    int32_t height = 0;
    float frameRate = 0.0f;
    int32_t frameCount = 0;
    int32_t tagCount = 0; // only when counted
    uint16_t exporterVersion = 0;
    uint32_t exporterFlags = 0;
};

// Any thread: loads may be asked for from several threads at once.
class Loader : public RefCountBase<Loader, kStatMemoryGeneral>, public StateSet {
public:
    // fileOpener (type 12) and zlibSupport (type 29) are installed when given.
    Loader(State* fileOpener, State* zlibSupport, uint32_t defaultLoadFlags = 0);
    ~Loader() override;
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;

    StateSetImpl* GetImpl() const override;

    // Null for a null or empty URL.
    Ptr<MovieDefImpl> CreateMovie(const char* url, uint32_t loadFlags = 0, size_t arena = 0);
    bool GetMovieInfo(const char* url, MovieInfo* info, bool countTags = false, uint32_t loadFlags = 0);
    bool HasTagLoader(int32_t tagCode) const;

    LoaderImpl* GetLoaderImpl() const { return impl_.Get(); }
    ResourceLib* GetResourceLib() const { return resourceLib_.Get(); }
    uint32_t GetDefaultLoadFlags() const { return defaultLoadFlags_; }

private:
    Ptr<LoaderImpl> impl_;
    Ptr<ResourceLib> resourceLib_;
    uint32_t defaultLoadFlags_;
};

} // namespace RIr
} // namespace Rediduduv
