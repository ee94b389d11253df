// The counted texture object fills and render targets refer to; the texture manager of the
// device half derives its textures from it. Shared between threads.
#pragma once

#include "kernel/RefCount.h"
#include "kernel/Stat.h"

namespace Rediduduv {
namespace Render {

class Texture : public RefCountBase<Texture, kStatRendererTextureManager> {
public:
    ~Texture() override = default;

    // The image this texture was made for is detaching it or going away: the texture must
    // forget its link to the image. Textures that keep no such link need not override.
    virtual void ImageLost() {}
};

} // namespace Render
} // namespace Rediduduv
