// FakeMovieDef: a movie definition with a frame rate, stage size, frame labels, exports, imports
// and load progress that tests set directly.
#pragma once

#include <map>
#include <set>
#include <string>

#include "rir/state/StateSetImpl.h"
#include "rir/load/data/MovieDef.h"

namespace Rediduduv {
namespace Test {

// Answers a movie's questions about its definition straight from public fields, so a test can
// change progress, labels or exports between two calls. Lookups go through ordinary maps and
// report a miss by returning false.
class FakeMovieDef : public RIr::MovieDef {
public:
    explicit FakeMovieDef(float frameRate = 8.0f, uint32_t width = 640, uint32_t height = 480,
                          const char* url = "dir/sub/movie.swf")
        : frameRate(frameRate), width(width), height(height), url(url) {}

    float GetFrameRate() const override { return frameRate; }
    uint32_t GetWidth() const override { return width; }
    uint32_t GetHeight() const override { return height; }
    uint32_t GetFrameCount() const override { return frameCount; }
    // The pointer belongs to url and goes stale when a test assigns a new one.
    const char* GetFileURL() const override { return url.c_str(); }
    uint32_t GetLoadingFrame() const override { return loadingFrame; }
    uint32_t GetBytesLoaded() const override { return bytesLoaded; }
    bool GetLabeledFrame(const char* label, uint32_t* frame) const override {
        // The label must not be null, because a std::string key is built from it. On a miss, frame
        // is not written.
        auto it = labels.find(label);
        if (it == labels.end())
            return false;
        *frame = it->second;
        return true;
    }
    bool GetExportedResource(Ptr<RIr::Resource>* out, const char* name) const override {
        auto it = exports.find(name);
        if (it == exports.end())
            return false;
        *out = it->second;
        return true;
    }
    bool ImportsMovie(const RIr::MovieDef* other) const override { return imports.count(other) != 0; }
    RIr::StateSetImpl* GetLoaderStateSet() const override { return loaderStates.Get(); }
    RIr::ResourceWeakLib* GetLoaderWeakLib() const override { return nullptr; }

    float frameRate;
    uint32_t width;
    uint32_t height;
    std::string url;
    uint32_t frameCount = 10;
    // Equal to frameCount by default; lower it to imitate a partly loaded file.
    uint32_t loadingFrame = 10;
    uint32_t bytesLoaded = 1000;
    std::map<std::string, uint32_t> labels;
    std::map<std::string, Ptr<RIr::Resource>> exports;
    std::set<const RIr::MovieDef*> imports;
    Ptr<RIr::StateSetImpl> loaderStates = MakePtr<RIr::StateSetImpl>();
};

} // namespace Test
} // namespace Rediduduv
