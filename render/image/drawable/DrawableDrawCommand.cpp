// The draw of a copied display tree into a drawable image's render target.
#include "render/image/drawable/DrawableDrawCommand.h"

#include <algorithm>
#include <atomic>

#include "kernel/log/Log.h"
#include "render/context/tree/TreeRoot.h"
#include "render/d3d11/RenderTarget.h"
#include "render/hal/HAL.h"
#include "render/image/drawable/DrawableImage.h"
#include "render/image/drawable/DrawableImageContext.h"
#include "render/image/texture/Texture.h"
#include "render/image/texture/TextureManager.h"

namespace Rediduduv {
namespace Render {

DrawCommand::DrawCommand(const DrawCommand& other) : DrawableCommandOf(other), root_(other.root_) {
    // Copies are made on the advance thread, where the root's count may change.
    if (root_)
        root_->AddRef();
}

DrawCommand::~DrawCommand() {
    DrawableImageContext* context = image_ ? image_->GetContext() : nullptr;
    if (root_ && context)
        context->AddDrawRoot(root_);
    // Without a context the root's own context is gone with it.
}

namespace {

// The image's straight pixels into the temporary target's texture, premultiplied (the tree's
// blend states composite premultiplied colour); back the other way after the draw. Both run on
// mappings of the textures, which read and write the GPU copies.
bool CopyPremultiplying(Texture* from, Texture* to, uint32_t width, uint32_t height, bool premultiply,
                        bool transparent) {
    ImageData source, dest;
    if (!from->Map(&source, 0, 1))
        return false;
    if (!to->Map(&dest, 0, 1)) {
        from->Unmap();
        return false;
    }
    const DrawableSurface in(&source, width, height, true), out(&dest, width, height, transparent);
    for (uint32_t y = 0; y < in.height && y < out.height; ++y) {
        const uint8_t* row = in.Row(y);
        uint8_t* target = out.Row(y);
        for (uint32_t x = 0; x < in.width && x < out.width; ++x) {
            const uint32_t c = in.Read(row, x);
            const uint32_t a = c >> 24;
            uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
            if (premultiply) {
                r = (r * a + 127) / 255, g = (g * a + 127) / 255, b = (b * a + 127) / 255;
            } else if (a != 0) {
                r = std::min(255u, (r * 255 + a / 2) / a), g = std::min(255u, (g * 255 + a / 2) / a);
                b = std::min(255u, (b * 255 + a / 2) / a);
            } else {
                r = g = b = 0;
            }
            out.Write(target, x, out.Fix(a << 24 | r << 16 | g << 8 | b));
        }
    }
    to->Unmap();
    from->Unmap();
    return true;
}

} // namespace

void DrawCommand::ExecuteGPU(HAL* hal, const RenderInterfaces& interfaces) {
    DrawableImageContext* context = image_->GetContext();
    Texture* texture = image_->ImageBase::GetTexture();
    TextureManager* manager = interfaces.textureManager;
    if (!hal || !context || !texture || !manager || !root_)
        return;
    // The copied tree reaches the render side through the context's own captures.
    context->ApplyCaptures(hal->GetRenderNotify());
    // The tree may show this very image: it is drawn into a temporary target, never into the
    // texture it samples, and copied back.
    const ImageSize size = texture->GetSize();
    Ptr<Texture> temp =
        AdoptRef(manager->CreateTexture(texture->GetFormat(), 1, size, DrawableImage::kTextureUse, nullptr));
    Ptr<RenderTarget> target = temp ? AdoptRef(hal->CreateRenderTarget(temp.Get(), false)) : nullptr;
    const ImageSize used = image_->GetSize();
    if (!target || !CopyPremultiplying(texture, temp.Get(), used.width, used.height, true, true)) {
        static std::atomic<bool> logged{false};
        if (!logged.exchange(true))
            Log::LogMessageById(&kLogTypeError,
                                "DrawableImage: no temporary target for a draw; nothing drawn\n");
        return;
    }
    const uint32_t status = hal->GetStatus();
    const bool inFrame = (status & HAL::kStatusInFrame) != 0;
    if (!inFrame && !hal->BeginFrame())
        return;
    const bool inDisplay = (status & HAL::kStatusInDisplay) != 0;
    // A display interrupted here goes on as it was: the rest of the tree keeps its view matrix.
    const Viewport saved = hal->GetViewport();
    const Matrix2x4 savedView = hal->GetDisplayViewMatrix();
    if (inDisplay)
        hal->EndDisplay();
    hal->FlushRenderQueue();
    if (hal->PushRenderTarget(target.Get(), HAL::kPushFrameRect | HAL::kPushNoClear,
                              RectF(0, 0, float(size.width), float(size.height)), Color())) {
        hal->applyBlendMode(1, false, true);
        hal->DrawRoot(root_);
        hal->FlushRenderQueue();
        hal->PopRenderTarget(0);
    }
    if (inDisplay)
        hal->BeginDisplay(Color(0), saved, false, savedView);
    if (!inFrame)
        hal->EndFrame();
    CopyPremultiplying(temp.Get(), texture, used.width, used.height, false, image_->IsTransparent());
}

} // namespace Render
} // namespace Rediduduv
