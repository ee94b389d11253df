// Resolving the images that the IMG elements of an HTML text name: export names of the movie or
// image-protocol URLs, placed at the tag's size on the text baseline.
#pragma once

#include "kernel/ref/Ptr.h"
#include "kernel/string/String.h"
#include "text/engine/HtmlImageTagInfo.h"

namespace Rediduduv {

class Log;
namespace Render {
class Image;
}
namespace RIr {
class ImageCreatorState;
class Resource;
} // namespace RIr

// What image tags need of the movie that shows the field. Game thread.
class ImageTagSource {
public:
    virtual ~ImageTagSource() = default;

    // False when the movie exports nothing under name; *found may then be any kind of resource.
    virtual bool FindExport(const char* name, Ptr<RIr::Resource>* found) = 0;
    // The image resource of an export name (one reference for the caller), or null.
    virtual RIr::Resource* GetImageResource(const char* name) = 0;
    // Borrowed; null when the movie has no image creator.
    virtual RIr::ImageCreatorState* GetImageCreator() = 0;
    // New images with a reference for the caller, or null.
    virtual Render::Image* LoadProtocolImage(RIr::ImageCreatorState* creator, const String& url) = 0;
    virtual Render::Image* CreateImage(RIr::ImageCreatorState* creator, Render::Image* source) = 0;
};

// Gives every tag's descriptor its image, size, baseline and matrix; a tag whose image cannot be
// had keeps none (logged to log). Returns whether any descriptor got an image.
bool ProcessImageTags(const HtmlImageTagList& tags, ImageTagSource* source, Log* log);

} // namespace Rediduduv
