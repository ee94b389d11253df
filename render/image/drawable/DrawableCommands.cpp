// DrawableCommands: each command's software body over the kernels, and the GPU bodies of the
// commands that manage the image's texture.

#include "render/image/drawable/DrawableCommands.h"

#include <cstring>

#include "kernel/heap/Memory.h"
#include "render/hal/HAL.h"
#include "render/image/drawable/DrawableImage.h"
#include "render/image/drawable/DrawableKernels.h"
#include "render/image/texture/Texture.h"
#include "render/image/texture/TextureManager.h"

namespace Rediduduv {
namespace Render {

// Runs recorded drawable commands by passing their stored arguments to the pixel kernels.
// ExecuteCPU receives the mapped destination and up to two source surfaces, which may be null;
// commands that cannot work without a source then skip the kernel. Commands that answer a question
// write through a pointer they carry, so its target must live until they have run. The two GPU
// bodies here create and drop the image's texture, and the palette command owns a heap block that
// every copy duplicates.
void CreateTextureCommand::ExecuteGPU(HAL* hal, const RenderInterfaces& interfaces) {
    // An existing texture is kept, so running the command again changes nothing.
    if (image_->GetTexture() == nullptr)
        image_->CreateTextureAndTarget(hal, interfaces.textureManager);
}

void FillCommand::ExecuteCPU(const DrawableSurface& dest, const DrawableSurface*, const DrawableSurface*) {
    DrawableKernels::Fill(dest, colour);
}

void DisposeCommand::ExecuteGPU(HAL* hal, const RenderInterfaces& interfaces) {
    image_->DisposeTexture(interfaces.textureManager);
    // Told after the texture is disposed of; the disposal itself goes ahead without a HAL.
    if (hal)
        hal->NotifyTexturesChanged(0);
}

void CopyChannelCommand::ExecuteCPU(const DrawableSurface& dest, const DrawableSurface* src,
                                    const DrawableSurface*) {
    // Without a mapped source the destination stays as it was.
    if (src)
        DrawableKernels::CopyChannel(dest, *src, sourceRect, destPoint, sourceChannel, destChannel);
}

void CopyPixelsCommand::ExecuteCPU(const DrawableSurface& dest, const DrawableSurface* src,
                                   const DrawableSurface* alpha) {
    // The second surface is passed on only if the command was recorded with an alpha image;
    // otherwise the kernel gets null and alphaPoint has no surface to refer to.
    if (src)
        DrawableKernels::CopyPixels(dest, *src, sourceRect, destPoint, alphaImage ? alpha : nullptr,
                                    alphaPoint, mergeAlpha);
}

// The image is its own source here, and the destination point is the rectangle's own top-left, so
// the pixels stay where they are.
ColorTransformCommand::ColorTransformCommand(DrawableImage* image, ImageBase* self, const DrawableRect& rect,
                                             const float cx[8])
    : DrawableSourceCommand(image, self, rect, DrawablePoint{rect.x1, rect.y1}) {
    // Copied, because the command may run after the caller's array is gone.
    std::memcpy(cxform, cx, sizeof(cxform));
}

void ColorTransformCommand::ExecuteCPU(const DrawableSurface& dest, const DrawableSurface*,
                                       const DrawableSurface*) {
    // Works in place on the destination; the source surface is not looked at.
    DrawableKernels::ColorTransform(dest, sourceRect, cxform);
}

void CompareCommand::ExecuteCPU(const DrawableSurface& dest, const DrawableSurface* a,
                                const DrawableSurface* b) {
    // Both inputs are needed; with either one absent, dest is not written.
    if (a && b)
        DrawableKernels::Compare(dest, *a, *b);
}

void FillRectCommand::ExecuteCPU(const DrawableSurface& dest, const DrawableSurface*,
                                 const DrawableSurface*) {
    DrawableKernels::FillRect(dest, rect, colour);
}

void FloodFillCommand::ExecuteCPU(const DrawableSurface& dest, const DrawableSurface*,
                                  const DrawableSurface*) {
    DrawableKernels::FloodFill(dest, x, y, colour);
}

void GetColorBoundsRectCommand::ExecuteCPU(const DrawableSurface& dest, const DrawableSurface*,
                                           const DrawableSurface*) {
    *result = DrawableKernels::GetColorBoundsRect(dest, mask, colour, findColour);
}

void GetPixelCommand::ExecuteCPU(const DrawableSurface& dest, const DrawableSurface*,
                                 const DrawableSurface*) {
    *result = DrawableKernels::GetPixel(dest, x, y);
}

void GetPixelsCommand::ExecuteCPU(const DrawableSurface& dest, const DrawableSurface*,
                                  const DrawableSurface*) {
    // The pixels go to the out pointer held by the command, not to a surface.
    DrawableKernels::GetPixels(dest, rect, out);
}

void HistogramCommand::ExecuteCPU(const DrawableSurface& dest, const DrawableSurface*,
                                  const DrawableSurface*) {
    DrawableKernels::Histogram(dest, rect, counts);
}

void HitTestCommand::ExecuteCPU(const DrawableSurface& dest, const DrawableSurface* other,
                                const DrawableSurface*) {
    // The recorded second image selects the kind of test: image against image, or image against
    // rect. If one was recorded but its surface is absent, the answer is false and the kernel is
    // not called.
    if (second)
        *result = other && DrawableKernels::HitTestImage(dest, firstPoint, *other, secondPoint, firstAlpha,
                                                         secondAlpha);
    else
        *result = DrawableKernels::HitTestRect(dest, firstPoint, rect, firstAlpha);
}

void MergeCommand::ExecuteCPU(const DrawableSurface& dest, const DrawableSurface* src,
                              const DrawableSurface*) {
    if (src)
        DrawableKernels::Merge(dest, *src, sourceRect, destPoint, multipliers);
}

void NoiseCommand::ExecuteCPU(const DrawableSurface& dest, const DrawableSurface*, const DrawableSurface*) {
    DrawableNoise::Noise(dest, seed, low, high, channelOptions, grayScale);
}

PaletteMapCommand::PaletteMapCommand(DrawableImage* image, ImageBase* source, const DrawableRect& rect,
                                     DrawablePoint point, const uint32_t* const given[4])
    : DrawableSourceCommand(image, source, rect, point) {
    // One block of 4 * 256 entries, 4096 bytes, holds the four tables. If it cannot be had, tables
    // stays null and ExecuteCPU later does nothing.
    tables = static_cast<uint32_t(*)[256]>(Memory::Alloc(sizeof(uint32_t) * 1024));
    if (!tables)
        return;
    for (uint32_t i = 0; i < 4; ++i) {
        // Copies the caller's tables, so they need not outlive this call. A missing table is
        // zeroed and its bit in tableFlags left clear, which lets the kernel tell it from a given
        // table of zeros. Tables 0 and 2 alone give flags 1 | 4 = 5.
        if (given && given[i]) {
            std::memcpy(tables[i], given[i], sizeof(uint32_t) * 256);
            tableFlags |= 1u << i;
        } else {
            std::memset(tables[i], 0, sizeof(uint32_t) * 256);
        }
    }
}

PaletteMapCommand::PaletteMapCommand(const PaletteMapCommand& other)
    : DrawableSourceCommand(other), tableFlags(other.tableFlags) {
    if (!other.tables)
        return;
    // A deep copy: commands are copied into the queue's pages, and each one frees its own block in
    // the destructor. Sharing the pointer would free it twice.
    tables = static_cast<uint32_t(*)[256]>(Memory::Alloc(sizeof(uint32_t) * 1024));
    if (tables)
        std::memcpy(tables, other.tables, sizeof(uint32_t) * 1024);
}

PaletteMapCommand::~PaletteMapCommand() {
    Memory::Free(tables);
}

void PaletteMapCommand::ExecuteCPU(const DrawableSurface& dest, const DrawableSurface* src,
                                   const DrawableSurface*) {
    // tables is tested as well as src, since either constructor's allocation can fail while the
    // command itself still exists.
    if (src && tables)
        DrawableKernels::PaletteMap(dest, *src, sourceRect, destPoint, tables, tableFlags);
}

void PerlinNoiseCommand::ExecuteCPU(const DrawableSurface& dest, const DrawableSurface*,
                                    const DrawableSurface*) {
    DrawableNoise::PerlinNoise(dest, params);
}

void PixelDissolveCommand::ExecuteCPU(const DrawableSurface& dest, const DrawableSurface* src,
                                      const DrawableSurface*) {
    // A missing source means the destination dissolves from itself, so dest is passed in its
    // place. The flag is also set when src is the same surface as dest.
    bool same = !src || src->SameAs(dest);
    *result = DrawableKernels::PixelDissolve(dest, src ? *src : dest, same, rect, destPoint, seed, numPixels,
                                             fillColour);
}

void SetPixelCommand::ExecuteCPU(const DrawableSurface& dest, const DrawableSurface*,
                                 const DrawableSurface*) {
    DrawableKernels::SetPixel(dest, x, y, colour, useAlpha);
}

void SetPixelsCommand::ExecuteCPU(const DrawableSurface& dest, const DrawableSurface*,
                                  const DrawableSurface*) {
    *result = DrawableKernels::SetPixels(dest, rect, in);
}

void ScrollCommand::ExecuteCPU(const DrawableSurface& dest, const DrawableSurface*, const DrawableSurface*) {
    // destPoint holds the scroll distance here, not a position.
    DrawableKernels::Scroll(dest, destPoint.x, destPoint.y);
}

void ThresholdCommand::ExecuteCPU(const DrawableSurface& dest, const DrawableSurface* src,
                                  const DrawableSurface*) {
    // Without a source *result is not written either, so the caller must set it beforehand.
    if (src)
        *result = DrawableKernels::Threshold(dest, *src, sourceRect, destPoint, operation, threshold, colour,
                                             mask, copySource);
}

} // namespace Render
} // namespace Rediduduv
