// DrawCommand: the draw of a display object's tree into a drawable image. The tree is a copy in
// the image context's own render context, under a root that carries the placement, the clip and
// the image's size; the render thread draws that root into the image's render target.
#pragma once

#include <cstdint>

#include "render/image/drawable/DrawableCommand.h"

namespace Rediduduv {
namespace Render {

class TreeRoot;

// Runs on the GPU only (no software body): recorded always, executed by the queue.
class DrawCommand : public DrawableCommandOf<DrawCommand, 5, 0> {
public:
    // Takes over the caller's reference to root.
    DrawCommand(DrawableImage* image, TreeRoot* root) : DrawableCommandOf(image), root_(root) {}
    DrawCommand(const DrawCommand& other);
    // Hands the root to the image's context, which releases it at the next capture: nodes of
    // the context are released on the advance thread only.
    ~DrawCommand() override;
    bool HasGPUBody() const override { return true; }
    void ExecuteGPU(HAL* hal, const RenderInterfaces& interfaces) override;

    TreeRoot* GetRoot() const { return root_; }

private:
    TreeRoot* root_;
};

} // namespace Render
} // namespace Rediduduv
