// The image a text field draws for a bitmap resource that script substitutes into its text
// (defined with the field's substitutions).
#pragma once

#include "kernel/ref/Ptr.h"

namespace Rediduduv {
namespace Render {
class Image;
}
namespace RIr {
class ImageResource;
}
class TextField;

// The resource's own image when it can be drawn, else one the image creator of the field's movie
// makes. Null (with the caller's name in the log when the creator is missing) when none results.
Ptr<Render::Image> DrawableImageOf(TextField* field, RIr::ImageResource* resource, const char* caller);

} // namespace Rediduduv
