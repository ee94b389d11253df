// MovieDef: what a playing movie needs of a loaded movie definition (stage size, frame rate, load
// progress, labels, exports, the loader's states). The bound definition implements it.
#pragma once

#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "render/resource/Resource.h"

namespace Rediduduv {
namespace RIr {

class ResourceWeakLib;
class StateSetImpl;

// Any thread; the answers about load progress change while the definition loads.
class MovieDef : public Resource {
public:
    ~MovieDef() override = default;

    // Frames per second as the file gives it (may be 0 or anything a file holds).
    virtual float GetFrameRate() const = 0;
    // Stage size in pixels.
    virtual uint32_t GetWidth() const = 0;
    virtual uint32_t GetHeight() const = 0;
    virtual uint32_t GetFrameCount() const = 0;
    virtual const char* GetFileURL() const = 0;
    // Frames bound so far (0 while no frame can be played) and bytes loaded.
    virtual uint32_t GetLoadingFrame() const = 0;
    virtual uint32_t GetBytesLoaded() const = 0;
    // Zero-based frame of label; false for an unknown label.
    virtual bool GetLabeledFrame(const char* label, uint32_t* frame) const = 0;
    // The resource exported under name by this definition (or its imports), with a reference.
    virtual bool GetExportedResource(Ptr<Resource>* out, const char* name) const = 0;
    virtual bool ImportsMovie(const MovieDef* other) const = 0;
    // The state set of the loader that made the definition (the fallback set of its movies) and
    // the loader's resource library; either may be null.
    virtual StateSetImpl* GetLoaderStateSet() const = 0;
    virtual ResourceWeakLib* GetLoaderWeakLib() const = 0;
};

} // namespace RIr
} // namespace Rediduduv
