// The GPU bodies of the drawable commands: the shared body that redraws one rectangle of the
// destination (through a temporary target when the destination is also sampled) and each
// command's HAL operation.

#include <algorithm>
#include <atomic>

#include "kernel/log/Log.h"
#include "render/d3d11/RenderTarget.h"
#include "render/hal/HAL.h"
#include "render/image/drawable/DrawableCommands.h"
#include "render/image/drawable/DrawableImage.h"
#include "render/image/drawable/DrawableImageContext.h"
#include "render/image/drawable/DrawableKernels.h"
#include "render/image/texture/Texture.h"
#include "render/image/texture/TextureManager.h"
#include "render/math/Matrix2x4.h"

namespace Rediduduv {
namespace Render {

namespace {

// The unit square onto rect of a viewport, in clip space.
Matrix2x4 DrawableClipMatrix(const DrawableRect& rect, float left, float top, float width, float height,
                             float yDirection) {
    // With a viewport 200 wide at 0 and a rectangle from 100 to 150, the x scale is 0.5 and the
    // offset 0, so the unit square covers clip 0 to 0.5. Rows grow downwards while clip y grows
    // upwards, hence the negative y scale; yDirection flips it for devices with the other
    // convention.
    const float w = float(rect.x2 - rect.x1), h = float(rect.y2 - rect.y1);
    return Matrix2x4(2.0f * w / width, 0, 0, 2.0f * (float(rect.x1) - left) / width - 1.0f, 0,
                     -2.0f * h / height * yDirection, 0,
                     (1.0f - 2.0f * (float(rect.y1) - top) / height) * yDirection);
}

// A plain copy of straight-alpha texels (the copy-back program takes its texels as
// premultiplied, which would clamp each colour to its alpha).
void DrawableStraightCopy(HAL* hal, Texture* texture, const Matrix2x4& uv, const Matrix2x4& place) {
    // Only the first texture is used. The two flags at the end are the ones CopyPixelsCommand
    // fills from mergeAlpha and from the image's transparency.
    Texture* textures[3] = {texture, nullptr, nullptr};
    const Matrix2x4 uvs[3] = {uv, uv, uv};
    hal->DrawableCopyPixels(textures, uvs, place, false, true);
}

} // namespace

// Looks up both sizes and leaves the clipping to DrawableKernels::GetDestRect. On false the
// outputs must not be used; the callers here return at once.
bool DrawableSourceDestRect(const DrawableImage* image, const ImageBase* source,
                            const DrawableRect& sourceRect, DrawablePoint destPoint, DrawableRect* rect,
                            DrawablePoint* offset) {
    if (!image || !source)
        return false;
    const ImageSize s = source->GetSize(), d = image->GetSize();
    return DrawableKernels::GetDestRect(s.width, s.height, d.width, d.height, sourceRect, destPoint, rect,
                                        offset);
}

// Fills the textures in the order the draws expect, destination first when it is wanted, and
// returns how many there are. Zero means the clipped copy is empty or a source is missing.
uint32_t DrawableSourceTextures(DrawableImage* image, ImageBase* source, bool withDestination,
                                const DrawableRect& sourceRect, DrawablePoint destPoint, ImageBase* images[3],
                                DrawablePoint origins[3]) {
    DrawableRect rect;
    DrawablePoint offset;
    if (!DrawableSourceDestRect(image, source, sourceRect, destPoint, &rect, &offset))
        return 0;
    uint32_t n = 0;
    if (withDestination) {
        images[n] = image;
        origins[n++] = DrawablePoint{rect.x1, rect.y1};
    }
    images[n] = source;
    // The offset is destination minus source, so subtracting it leads back to the source corner:
    // rect.x1 = 30 with offset.x = 20 starts at source column 10.
    origins[n++] = DrawablePoint{rect.x1 - offset.x, rect.y1 - offset.y};
    return n;
}

// Clamps the rows to the image as a half-open range. With a height of 100, rows -5..20 give 0..20,
// and 120..150 give the empty range 100..100. An inverted rectangle also gives an empty range,
// never a bottom above the top.
void DrawableRowsOf(const DrawableRect& rect, uint32_t height, uint32_t* top, uint32_t* bottom) {
    int64_t y1 = std::clamp<int64_t>(rect.y1, 0, height), y2 = std::clamp<int64_t>(rect.y2, 0, height);
    *top = uint32_t(y1);
    *bottom = uint32_t(y2 > y1 ? y2 : y1);
}

// One choice of blend mode for the copy-back and for the draws that write pixels directly, so both
// routes treat an opaque image alike.
uint32_t DrawableWriteBlendMode(const DrawableImage* image) {
    return image->IsTransparent() ? 16u : 15u;
}

// Runs one command: find the rectangle, gather the source textures with their coordinates, then
// call the command's DrawGPU either straight into the image or into a temporary target that is
// copied back. The image's render target must already be current, since the placement comes from
// the current viewport.
void DrawableCommand::ExecuteTemplateGPU(HAL* hal, const RenderInterfaces& interfaces) {
    if (!hal || !image_)
        return;
    TextureManager* manager =
        interfaces.textureManager ? interfaces.textureManager : hal->GetTextureManager();
    DrawableRect rect;
    DrawablePoint offset;
    if (!GetDestRect(&rect, &offset) || rect.x2 <= rect.x1 || rect.y2 <= rect.y1)
        return;
    const float w = float(rect.x2 - rect.x1), h = float(rect.y2 - rect.y1);
    ImageBase* images[3] = {nullptr, nullptr, nullptr};
    DrawablePoint origins[3];
    const uint32_t count = GetSourceTextures(images, origins);
    Texture* textures[3] = {nullptr, nullptr, nullptr};
    Matrix2x4 uv[3] = {Matrix2x4::Identity, Matrix2x4::Identity, Matrix2x4::Identity};
    // An empty slot keeps its null texture and identity matrix, so the later slots do not move.
    for (uint32_t i = 0; i < count && i < 3; ++i) {
        if (!images[i])
            continue;
        Texture* texture = images[i]->GetTexture(manager);
        // A disposed or lost source changes nothing, as in software.
        if (!texture)
            return;
        const ImageSize size = texture->GetSize();
        const float tw = float(size.width), th = float(size.height);
        // Maps the unit square onto the texels to read. For w = 50 on a texture 200 wide from
        // column 30, u runs from 0.15 to 0.40. The size is the texture's own, because the
        // coordinates are fractions of it.
        uv[i] = Matrix2x4(w / tw, 0, 0, float(origins[i].x) / tw, 0, h / th, 0, float(origins[i].y) / th);
        textures[i] = texture;
    }
    const float yDirection = hal->GetClipSpaceYDirection();
    // Read before any temporary target is pushed, because intoImage is also used after the pop,
    // when the image's target is current again.
    const Viewport vp = hal->GetViewport();
    const Matrix2x4 intoImage = DrawableClipMatrix(rect, float(vp.Left), float(vp.Top), float(vp.Width),
                                                   float(vp.Height), yDirection);
    if (!NeedsTempTarget()) {
        DrawGPU(hal, textures, uv, intoImage, rect);
        return;
    }
    // The destination is read while drawn: draw the rectangle apart, then copy it back.
    Ptr<RenderTarget> temp = AdoptRef(hal->CreateTempRenderTarget(int32_t(w), int32_t(h), false));
    // Reached with a null target or after a failed push. In both cases nothing has been drawn and
    // nothing may be popped.
    if (!temp || !hal->PushRenderTarget(temp.Get(), HAL::kPushFrameRect | HAL::kPushNoClear,
                                        RectF(0, 0, w, h), Color())) {
        // Hands the target back for reuse; this path never reaches the release at the end.
        if (temp)
            temp->SetStatus(RenderTarget::kAvailable);
        // Logged once per process, as a lasting shortage would otherwise repeat the message for
        // each command. The atomic exchange lets only one thread win.
        static std::atomic<bool> logged{false};
        if (!logged.exchange(true))
            Log::LogMessageById(&kLogTypeError,
                                "DrawableImage: no temporary target for command %d; image unchanged\n",
                                GetType());
        return;
    }
    // The same mapping as DrawableClipMatrix for a rectangle that fills the viewport: x runs from
    // -1 to 1, and y from yDirection to -yDirection.
    const Matrix2x4 full(2.0f, 0, 0, -1.0f, 0, -2.0f * yDirection, 0, yDirection);
    DrawGPU(hal, textures, uv, full, rect);
    // The pop must come before the copy-back: it makes the image's target current again and stops
    // the temporary one from being drawn to while it is sampled.
    hal->PopRenderTarget(0);
    hal->applyBlendMode(DrawableWriteBlendMode(image_), false, true);
    const HALRect& used = temp->GetRect();
    // The target may be larger than requested, so only the used part is sampled. A used width of
    // 300 in a texture 600 wide scales u by 0.5.
    const Matrix2x4 usedPart = Matrix2x4::Scaling(float(used.x2 - used.x1) / float(temp->GetWidth()),
                                                  float(used.y2 - used.y1) / float(temp->GetHeight()));
    DrawableStraightCopy(hal, temp->GetTexture(), usedPart, intoImage);
    // Released only after the copy that samples it has been issued; earlier, another request could
    // take the target and overwrite it.
    temp->SetStatus(RenderTarget::kAvailable);
}

// Needs neither sources nor the shared body. The rectangle reaches one pixel past each side of the
// image. An opaque image gets its alpha forced to full: 0x00336699 is cleared as 0xFF336699.
void FillCommand::ExecuteGPU(HAL* hal, const RenderInterfaces&) {
    if (!hal)
        return;
    const ImageSize size = image_->GetSize();
    hal->applyBlendMode(16, false, true);
    hal->ClearSolidRectangle(HALRect{-1, -1, int32_t(size.width) + 1, int32_t(size.height) + 1},
                             Color(image_->IsTransparent() ? colour : colour | 0xFF000000u), false);
}

void FillRectCommand::ExecuteGPU(HAL* hal, const RenderInterfaces&) {
    if (!hal)
        return;
    const ImageSize size = image_->GetSize();
    // The right and bottom edges are compared in 64 bits because the size is unsigned and the
    // rectangle signed. For an image 100 wide, columns -10..150 become 0..100.
    const HALRect clipped{rect.x1 < 0 ? 0 : rect.x1, rect.y1 < 0 ? 0 : rect.y1,
                          int64_t(rect.x2) > int64_t(size.width) ? int32_t(size.width) : rect.x2,
                          int64_t(rect.y2) > int64_t(size.height) ? int32_t(size.height) : rect.y2};
    // Returns before the blend mode is touched, so an empty fill leaves the device state alone.
    if (clipped.x2 <= clipped.x1 || clipped.y2 <= clipped.y1)
        return;
    hal->applyBlendMode(16, false, true);
    hal->ClearSolidRectangle(clipped, Color(image_->IsTransparent() ? colour : colour | 0xFF000000u), false);
}

void CopyChannelCommand::DrawGPU(HAL* hal, Texture* const* textures, const Matrix2x4* uv, const Matrix2x4&,
                                 const DrawableRect&) {
    // Channel codes 1, 2, 4, 8 are rows red, green, blue, alpha; others change nothing.
    auto row = [](int32_t code) {
        return code == 1 ? 0 : code == 2 ? 1 : code == 4 ? 2 : code == 8 ? 3 : -1;
    };
    const int32_t from = row(sourceChannel), to = row(destChannel);
    if (from < 0 || to < 0)
        return;
    // Two 4 by 4 matrices by rows, where a row is an output channel and a column an input channel.
    // keep starts as the identity and loses the replaced channel; take supplies just that one. Red
    // into alpha (from = 0, to = 3) clears keep[15] and sets take[12].
    float keep[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float take[16] = {};
    keep[to * 5] = 0;
    take[to * 4 + from] = 1;
    hal->applyBlendMode(16, false, true);
    hal->DrawableMergeChannels(textures, uv, keep, take);
}

// Decides between the draw and the software copy. An alpha image, a missing source, a copy within
// the same image or a source of another image type goes to software. The type test must stay ahead
// of the cast below.
bool CopyPixelsCommand::HasGPUBody() const {
    if (alphaImage || !source || source.Get() == image_ ||
        source->GetImageType() != DrawableImage::kImageType)
        return false;
    if (static_cast<const DrawableImage*>(source.Get())->IsTransparent())
        return false;
    // A small copy costs the device a draw of its own (on a software device the shading of every
    // pixel, on any device a target bind), more than the row copy; runs of sprite copies thus pay
    // one read-back and one upload of the image instead of a draw each.
    DrawableRect rect;
    DrawablePoint offset;
    if (!GetDestRect(&rect, &offset))
        return false;
    // The product is taken in 64 bits. A copy of exactly kSoftwareCopyPixels still goes to
    // software.
    return int64_t(rect.x2 - rect.x1) * int64_t(rect.y2 - rect.y1) > kSoftwareCopyPixels;
}

void CopyPixelsCommand::DrawGPU(HAL* hal, Texture* const* textures, const Matrix2x4* uv,
                                const Matrix2x4& place, const DrawableRect&) {
    hal->applyBlendMode(DrawableWriteBlendMode(image_), false, true);
    // Passes on the first texture alone, with the other slots explicitly null.
    Texture* copy[3] = {textures[0], nullptr, nullptr};
    hal->DrawableCopyPixels(copy, uv, place, mergeAlpha, image_->IsTransparent());
}

// The image is its own source, read at the rectangle it is written to, so no offset is applied.
uint32_t ColorTransformCommand::GetSourceTextures(ImageBase* images[3], DrawablePoint origins[3]) const {
    DrawableRect rect;
    DrawablePoint offset;
    if (!GetDestRect(&rect, &offset))
        return 0;
    images[0] = image_;
    origins[0] = DrawablePoint{rect.x1, rect.y1};
    return 1;
}

void ColorTransformCommand::DrawGPU(HAL* hal, Texture* const* textures, const Matrix2x4* uv, const Matrix2x4&,
                                    const DrawableRect&) {
    // A local copy, because folding rewrites the values for an opaque image and the command's own
    // transform must stay as recorded.
    float cx[8];
    for (int i = 0; i < 8; ++i)
        cx[i] = cxform[i];
    if (!image_->IsTransparent())
        DrawableKernels::FoldOpaqueCxform(cx);
    Cxform c = Cxform::Identity;
    // The first four values are the multipliers and the last four the added terms, each in the
    // same channel order.
    for (int i = 0; i < 4; ++i) {
        c.M[Cxform::kMul][i] = cx[i];
        c.M[Cxform::kAdd][i] = cx[4 + i];
    }
    hal->applyBlendMode(16, false, true);
    hal->DrawableCxform(textures, uv, c);
}

// The draw uses the same coordinates for all three images, so it requires equal sizes; any other
// combination is left to software.
bool CompareCommand::HasGPUBody() const {
    if (!source || !second)
        return false;
    const ImageSize r = image_->GetSize(), a = source->GetSize(), b = second->GetSize();
    return r.width == a.width && r.width == b.width && r.height == a.height && r.height == b.height;
}

// Either operand may be the destination, and a target cannot be sampled while it is drawn to.
bool CompareCommand::NeedsTempTarget() const {
    return source.Get() == image_ || second.Get() == image_;
}

uint32_t CompareCommand::GetSourceTextures(ImageBase* images[3], DrawablePoint origins[3]) const {
    images[0] = source.Get();
    images[1] = second.Get();
    // Both images are read from their corner, which matches the equal sizes that HasGPUBody
    // demands.
    origins[0] = origins[1] = DrawablePoint{0, 0};
    return 2;
}

void CompareCommand::DrawGPU(HAL* hal, Texture* const* textures, const Matrix2x4* uv, const Matrix2x4& place,
                             const DrawableRect&) {
    (void)place;
    hal->applyBlendMode(DrawableWriteBlendMode(image_), false, true);
    hal->DrawableCompare(textures, uv);
}

void MergeCommand::DrawGPU(HAL* hal, Texture* const* textures, const Matrix2x4* uv, const Matrix2x4&,
                           const DrawableRect&) {
    // Two diagonal 4 by 4 matrices, the first weighting by 1 - m and the second by m, so each
    // channel's weights add up to 1. A multiplier of 64 gives 0.75 and 0.25; 300 is cut to 256 and
    // gives 0 and 1.
    float weights[32] = {};
    for (int k = 0; k < 4; ++k) {
        const float m = float(multipliers[k] < 256 ? multipliers[k] : 256) / 256.0f;
        weights[k * 5] = 1.0f - m;
        weights[16 + k * 5] = m;
    }
    hal->applyBlendMode(16, false, true);
    hal->DrawableMerge(textures, uv, weights);
}

// An opaque image also takes the detour, because DrawGPU below sets no blend mode itself; the
// copy-back then writes with the mode meant for opaque images.
bool PaletteMapCommand::NeedsTempTarget() const {
    return source.Get() == image_ || !image_->IsTransparent();
}

uint32_t PaletteMapCommand::GetSourceTextures(ImageBase* images[3], DrawablePoint origins[3]) const {
    DrawableRect rect;
    DrawablePoint offset;
    if (!GetDestRect(&rect, &offset))
        return 0;
    images[0] = source.Get();
    origins[0] = DrawablePoint{rect.x1 - offset.x, rect.y1 - offset.y};
    return 1;
}

void PaletteMapCommand::DrawGPU(HAL* hal, Texture* const* textures, const Matrix2x4* uv,
                                const Matrix2x4& place, const DrawableRect&) {
    // Without tables nothing is drawn. The tables are passed as one contiguous array from their
    // first entry, along with the flags.
    if (tables)
        hal->DrawablePaletteMap(textures, uv, place, tableFlags, &tables[0][0]);
}

// The image is both source and destination, read at the rectangle moved back by the offset. With
// rect.x1 = 5 and offset.x = 5 the reading starts at column 0.
uint32_t ScrollCommand::GetSourceTextures(ImageBase* images[3], DrawablePoint origins[3]) const {
    DrawableRect rect;
    DrawablePoint offset;
    if (!GetDestRect(&rect, &offset))
        return 0;
    images[0] = image_;
    origins[0] = DrawablePoint{rect.x1 - offset.x, rect.y1 - offset.y};
    return 1;
}

void ScrollCommand::DrawGPU(HAL* hal, Texture* const* textures, const Matrix2x4* uv, const Matrix2x4& place,
                            const DrawableRect&) {
    hal->applyBlendMode(16, false, true);
    // Uses the straight copy so that moved pixels keep their colours even where a colour value
    // exceeds the alpha.
    DrawableStraightCopy(hal, textures[0], uv[0], place);
}

} // namespace Render
} // namespace Rediduduv
