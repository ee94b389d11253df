// ImageCreatorState: the state (type 14) through which loading and binding make render images:
// from an image source, or by loading an image file named by URL (found, opened and decoded
// through the file opener and the image file handler registry of the request).
#pragma once

#include "kernel/ref/Ptr.h"
#include "render/image/RenderImageCreator.h"
#include "render/image/source/ImageSource.h"
#include "text/state/State.h"

namespace Rediduduv {

class File;
class String;

namespace RIr {

class ExporterInfo;

// An image request with the services an image-file load needs (borrowed, may be null).
struct ImageLoadParams : Render::ImageCreateParams {
    State* fileOpener = nullptr;
    State* imageFileHandlers = nullptr;
};

// Any thread: keeps no per-call data; the render image creator is fixed at construction.
class ImageCreatorState : public State {
public:
    static constexpr int32_t kStateType = kStateImageCreator;
    // Resource use whose images are made as alpha (font textures).
    static constexpr int32_t kUseFontTexture = 3;

    // What an image-file load needs beyond the common parameters (kind 2 only).
    struct FileLoadInfo {
        const ExporterInfo* exporterInfo = nullptr;
        int32_t imageFileType = 1;
        uint32_t width = 0, height = 0;
        const char* exportName = nullptr;
    };

    // renderCreator (counted, may be null) says which texture file formats are probed for
    // URLs without extension and which texture manager images are made for.
    explicit ImageCreatorState(Render::RenderImageCreator* renderCreator = nullptr)
        : State(kStateImageCreator), renderCreator_(renderCreator) {}
    ~ImageCreatorState() override = default;

    // Every result is a new image with a reference for the caller, or null.

    // Images named by "img://" URLs are the host's to supply; this creator has none.
    virtual Render::Image* LoadProtocolImage(const ImageLoadParams& params, const String& url);
    // Opens url (probing texture formats for a name without extension) and decodes it.
    virtual Render::Image* LoadImageFile(const ImageLoadParams& params, const FileLoadInfo& info,
                                         const String& url);
    // LoadImageFile, then once more with ".dds" in place of any other extension.
    virtual Render::Image* LoadImageWithDdsFallback(const ImageLoadParams& params,
                                                    const FileLoadInfo& info, const String& url);
    // The older name of LoadImageWithDdsFallback, kept for callers and creators that use it.
    virtual Render::Image* LoadImageFileTryDds(const ImageLoadParams& params,
                                               const FileLoadInfo& info, const String& url) {
        return LoadImageWithDdsFallback(params, info, url);
    }
    // The image source's image (an image that is no source is handed back with a reference).
    virtual Render::Image* CreateImage(const Render::ImageCreateParams& params, Render::Image* source);

    Render::RenderImageCreator* GetRenderImageCreator() const { return renderCreator_.Get(); }

    // The path actually opened for url: itself, or for a name without extension the first
    // existing texture file the render creator takes, else url + ".tga". Borrowed opener.
    String ResolveImagePath(const String& url, State* fileOpener) const;

private:
    // The creation arguments a decode gets from a request.
    Render::ImageCreateArgs DecodeArgsOf(const Render::ImageCreateParams& params) const;
    Render::Image* LoadImageFromFile(const ImageLoadParams& params, File* file);

    Ptr<Render::RenderImageCreator> renderCreator_;
};

} // namespace RIr
} // namespace Rediduduv
