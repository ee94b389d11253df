// ImageCreatorState: the state (type 14) through which loading and binding make render images:
// from an image source, or by loading an image file named by URL. The images subsystem derives
// the working creator; this base, installed when there is none, makes nothing.
#pragma once

#include "render/ImageSource.h"
#include "rir/State.h"

namespace Rediduduv {

class String;

namespace RIr {

class ExporterInfo;

// Any thread: implementations keep no per-call data.
class ImageCreatorState : public State {
public:
    static constexpr int32_t kStateType = kStateImageCreator;

    // What an image-file load needs beyond the common parameters (kind 2 only).
    struct FileLoadInfo {
        const ExporterInfo* exporterInfo = nullptr;
        int32_t imageFileType = 1;
        uint32_t width = 0, height = 0;
        const char* exportName = nullptr;
    };

    ImageCreatorState() : State(kStateImageCreator) {}
    ~ImageCreatorState() override = default;

    // Every result is a new image with a reference for the caller, or null.
    virtual Render::Image* CreateImage(const Render::ImageCreateParams& params, Render::Image* source) {
        (void)params;
        (void)source;
        return nullptr;
    }
    virtual Render::Image* LoadImageFile(const Render::ImageCreateParams& params, const FileLoadInfo& info,
                                         const String& url) {
        (void)params;
        (void)info;
        (void)url;
        return nullptr;
    }
    // As LoadImageFile, then with ".dds" in place of a different extension.
    virtual Render::Image* LoadImageFileTryDds(const Render::ImageCreateParams& params,
                                               const FileLoadInfo& info, const String& url) {
        return LoadImageFile(params, info, url);
    }
};

} // namespace RIr
} // namespace Rediduduv
