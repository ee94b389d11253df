// DrawableCommand: one change to or read of a drawable image, copied by value into the queue's
// pages. The base holds the destination image; the derived classes carry their operation's
// arguments and run it through the software kernels (and, where the HAL has one, the GPU).
#pragma once

#include <cstdint>
#include <new>

#include "render/image/drawable/DrawableSurface.h"

namespace Rediduduv {
namespace Render {

class DrawableImage;
class HAL;
class ImageBase;
struct Matrix2x4;
struct RenderInterfaces;
class Texture;

// Requirement bits of a command.
enum DrawableRequirement : uint32_t {
    kCommandCPU = 0x01,       // has a software implementation
    kCommandGPUWrites = 0x02, // on the GPU it changes the render target (read back afterwards)
    kCommandPreferGPU = 0x04, // from the queue, run on the GPU
    kCommandNoTarget = 0x08,  // a GPU command that binds no render target
    kCommandFlushNow = 0x10,  // the caller waits for a result
    kCommandReadOnly = 0x20,  // does not change the destination
};

// Built on the advance thread; executed there (under the queue lock) or on the render thread.
class DrawableCommand {
public:
    // Commands are placed in pages at this alignment.
    static constexpr uint32_t kAlign = 16;

    explicit DrawableCommand(DrawableImage* image);
    DrawableCommand(const DrawableCommand& other);
    DrawableCommand& operator=(const DrawableCommand&) = delete;
    virtual ~DrawableCommand();

    virtual int32_t GetType() const = 0;
    virtual uint32_t GetStaticRequirements() const = 0;
    // The own bits ORed with what the image's HAL adds for this command.
    uint32_t GetRequirements() const;
    // Bytes the command occupies in a page (its size rounded up to kAlign).
    virtual uint32_t GetSize() const = 0;
    // A copy placed at space (GetSize bytes, kAlign-aligned), holding its own references.
    virtual DrawableCommand* CopyTo(void* space) const = 0;
    // Images read besides the destination (0, 1 or 2), borrowed.
    virtual uint32_t GetSourceImages(ImageBase* out[2]) const {
        (void)out;
        return 0;
    }
    // Whether ExecuteGPU does the command's work; the HAL routes only such commands to the GPU.
    virtual bool HasGPUBody() const { return false; }
    // GPU implementation (render thread, target bound when the command needs one).
    virtual void ExecuteGPU(HAL* hal, const RenderInterfaces& interfaces) { (void)hal, (void)interfaces; }
    // Software implementation on the mapped destination and sources (null when absent).
    virtual void ExecuteCPU(const DrawableSurface& dest, const DrawableSurface* first,
                            const DrawableSurface* second) {
        (void)dest, (void)first, (void)second;
    }
    // A recorded command thrown away unrun.
    virtual void Discard() {}
    // Rows [*top, *bottom) of a destination `height` rows high that the software body may write
    // (only they go to the GPU after it); the whole image unless a command knows less.
    virtual void GetChangedRows(uint32_t height, uint32_t* top, uint32_t* bottom) const {
        *top = 0;
        *bottom = height;
    }

    // The shared GPU body of the commands that redraw one rectangle of the destination: the
    // rectangle, the images sampled, an optional temporary target, then DrawGPU.
    // The destination rectangle and the offset destination minus source; false when empty.
    virtual bool GetDestRect(DrawableRect* rect, DrawablePoint* offset) const {
        (void)rect, (void)offset;
        return false;
    }
    // Images to sample (borrowed, up to three) and the pixel each one's rectangle starts at.
    virtual uint32_t GetSourceTextures(ImageBase* images[3], DrawablePoint origins[3]) const {
        (void)images, (void)origins;
        return 0;
    }
    // Whether the body samples the destination itself and so draws through a temporary target.
    virtual bool NeedsTempTarget() const { return false; }
    // The HAL operation: place maps the unit square onto the rectangle in clip space; uv maps it
    // onto each texture's rectangle.
    virtual void DrawGPU(HAL* hal, Texture* const* textures, const Matrix2x4* uv, const Matrix2x4& place,
                         const DrawableRect& rect) {
        (void)hal, (void)textures, (void)uv, (void)place, (void)rect;
    }
    // Whether the GPU body draws into the image's own render target, bound by the queue.
    virtual bool DrawsIntoTarget() const { return false; }

    DrawableImage* GetImage() const { return image_; }

protected:
    // The shared body: ExecuteGPU of the classes that draw through it.
    void ExecuteTemplateGPU(HAL* hal, const RenderInterfaces& interfaces);

    DrawableImage* image_;
};

// Type number, own bits, size and copy for a concrete command class T.
template <class T, int32_t Type, uint32_t Bits> class DrawableCommandOf : public DrawableCommand {
public:
    using DrawableCommand::DrawableCommand;
    static constexpr int32_t kType = Type;
    int32_t GetType() const override { return Type; }
    uint32_t GetStaticRequirements() const override { return Bits; }
    uint32_t GetSize() const override { return (uint32_t(sizeof(T)) + kAlign - 1) & ~(kAlign - 1); }
    DrawableCommand* CopyTo(void* space) const override {
        return new (space) T(static_cast<const T&>(*this));
    }
};

} // namespace Render
} // namespace Rediduduv
