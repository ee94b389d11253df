// DrawableCommand: the destination reference every command holds, and its requirements.

#include "render/image/drawable/DrawableCommand.h"

#include "render/hal/HAL.h"
#include "render/image/drawable/DrawableImage.h"
#include "render/image/drawable/DrawableImageContext.h"

namespace Rediduduv {
namespace Render {

// Keeps the destination image alive for as long as a command or a copy of it exists, and combines
// the command's fixed requirement bits with those of the HAL.
DrawableCommand::DrawableCommand(DrawableImage* image) : image_(image) {
    if (image_)
        image_->AddRef();
}

// The copy takes its own reference, so original and copy can be destroyed in either order.
DrawableCommand::DrawableCommand(const DrawableCommand& other) : image_(other.image_) {
    if (image_)
        image_->AddRef();
}

DrawableCommand::~DrawableCommand() {
    if (image_)
        image_->Release();
}

uint32_t DrawableCommand::GetRequirements() const {
    uint32_t bits = GetStaticRequirements();
    DrawableImageContext* context = image_ ? image_->GetContext() : nullptr;
    // Without an image, context or HAL, the static bits alone are returned.
    if (context) {
        RenderInterfaces interfaces;
        context->GetRenderInterfaces(&interfaces);
        if (interfaces.hal)
            bits |= interfaces.hal->ClassifyDrawableCommand(this);
    }
    return bits;
}

} // namespace Render
} // namespace Rediduduv
