// DrawableCommands: the command classes of the drawable image, one per operation: their
// arguments, own requirement bits, images read, and the kernel each runs.
#pragma once

#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "render/image/ImageBase.h"
#include "render/image/drawable/DrawableCommand.h"
#include "render/image/drawable/DrawableNoise.h"

namespace Rediduduv {
namespace Render {

// The source commands' rectangle: the source region clipped to both images and moved by the
// destination point.
bool DrawableSourceDestRect(const DrawableImage* image, const ImageBase* source,
                            const DrawableRect& sourceRect, DrawablePoint destPoint, DrawableRect* rect,
                            DrawablePoint* offset);
// Fills images and origins in step, one origin for each image, and returns how many of the three
// slots are in use. Commands pass their NeedsTempTarget() as withDestination, so a command that
// goes through a temporary target also gets the old destination as a texture.
uint32_t DrawableSourceTextures(DrawableImage* image, ImageBase* source, bool withDestination,
                                const DrawableRect& sourceRect, DrawablePoint destPoint, ImageBase* images[3],
                                DrawablePoint origins[3]);
// Rows [*top, *bottom) of rect inside an image of `height` rows (empty: top == bottom).
void DrawableRowsOf(const DrawableRect& rect, uint32_t height, uint32_t* top, uint32_t* bottom);
// The blend mode a GPU body writes an image in: everything (16) or the colour only (15, opaque).
uint32_t DrawableWriteBlendMode(const DrawableImage* image);

// Base of the commands that read a source region (the source may be the destination).
template <class T, int32_t Type, uint32_t Bits>
class DrawableSourceCommand : public DrawableCommandOf<T, Type, Bits> {
public:
    // The raw pointer is put into a Ptr member, so the source image stays referenced for as long
    // as the command is queued. The rectangle and point are copied without clipping; that happens
    // when GetDestRect is called.
    DrawableSourceCommand(DrawableImage* image, ImageBase* source, const DrawableRect& sourceRect,
                          DrawablePoint destPoint)
        : DrawableCommandOf<T, Type, Bits>(image), source(source), sourceRect(sourceRect),
          destPoint(destPoint) {}
    // With a null source the slot is still written, as null, and the count is 0. Callers must go
    // by the count and not by the slot.
    uint32_t GetSourceImages(ImageBase* out[2]) const override {
        out[0] = source.Get();
        return source ? 1 : 0;
    }
    bool GetDestRect(DrawableRect* rect, DrawablePoint* offset) const override {
        // The this-> is required: image_ lives in a base that depends on the template arguments,
        // where an unqualified name is not looked up.
        return DrawableSourceDestRect(this->image_, source.Get(), sourceRect, destPoint, rect, offset);
    }
    // The destination first when it is sampled, then the source.
    uint32_t GetSourceTextures(ImageBase* images[3], DrawablePoint origins[3]) const override {
        // NeedsTempTarget() is virtual, so the override of the concrete command decides whether
        // the destination joins the list. CopyChannelCommand and MergeCommand rely on this and add
        // no override of their own.
        return DrawableSourceTextures(this->image_, source.Get(), this->NeedsTempTarget(), sourceRect,
                                      destPoint, images, origins);
    }

    Ptr<ImageBase> source;
    DrawableRect sourceRect;
    DrawablePoint destPoint;
};

// Device work only: the requirement bits are 0 and there is no ExecuteCPU override. The second
// template argument is the command's type number, which must differ from that of every other
// command.
class CreateTextureCommand : public DrawableCommandOf<CreateTextureCommand, 2, 0> {
public:
    using DrawableCommandOf::DrawableCommandOf;
    bool HasGPUBody() const override { return true; }
    void ExecuteGPU(HAL* hal, const RenderInterfaces& interfaces) override;
};

// Has a body on both sides. It reads no image, so it derives from DrawableCommandOf directly and
// supplies its own ExecuteGPU instead of calling ExecuteTemplateGPU.
class FillCommand : public DrawableCommandOf<FillCommand, 3, kCommandCPU> {
public:
    FillCommand(DrawableImage* image, uint32_t colour) : DrawableCommandOf(image), colour(colour) {}
    bool HasGPUBody() const override { return true; }
    bool DrawsIntoTarget() const override { return true; }
    void ExecuteGPU(HAL* hal, const RenderInterfaces& interfaces) override;
    void ExecuteCPU(const DrawableSurface& dest, const DrawableSurface*, const DrawableSurface*) override;
    uint32_t colour;
};

// Like CreateTextureCommand it sets no requirement bits and runs on the device only. It leaves
// DrawsIntoTarget() to the base, unlike the commands that draw pixels.
class DisposeCommand : public DrawableCommandOf<DisposeCommand, 6, 0> {
public:
    using DrawableCommandOf::DrawableCommandOf;
    bool HasGPUBody() const override { return true; }
    void ExecuteGPU(HAL* hal, const RenderInterfaces& interfaces) override;
};

// Writes one channel of the destination from one channel of the source; the other channels have to
// survive, so the old destination pixel is an input as well.
class CopyChannelCommand : public DrawableSourceCommand<CopyChannelCommand, 7, kCommandCPU> {
public:
    CopyChannelCommand(DrawableImage* image, ImageBase* source, const DrawableRect& rect, DrawablePoint point,
                       int32_t sourceChannel, int32_t destChannel)
        : DrawableSourceCommand(image, source, rect, point), sourceChannel(sourceChannel),
          destChannel(destChannel) {}
    bool HasGPUBody() const override { return true; }
    bool DrawsIntoTarget() const override { return true; }
    // A texture cannot be sampled while it is the render target, and this command samples the
    // destination, so the draw goes to a temporary target.
    bool NeedsTempTarget() const override { return true; }
    void ExecuteGPU(HAL* hal, const RenderInterfaces& interfaces) override {
        ExecuteTemplateGPU(hal, interfaces);
    }
    void DrawGPU(HAL* hal, Texture* const* textures, const Matrix2x4* uv, const Matrix2x4& place,
                 const DrawableRect& rect) override;
    void ExecuteCPU(const DrawableSurface& dest, const DrawableSurface* src, const DrawableSurface*) override;
    // Kept exactly as passed; nothing here checks that they name a channel, so that is left to the
    // bodies that use them.
    int32_t sourceChannel, destChannel;
};

// Copies a region, optionally with alpha taken from a second image. The size limit is inclusive:
// 128 by 128 is 16384 pixels and stays in software, while 129 by 128 is 16512 and may go to the
// device if the other conditions hold.
class CopyPixelsCommand : public DrawableSourceCommand<CopyPixelsCommand, 8, kCommandCPU> {
public:
    CopyPixelsCommand(DrawableImage* image, ImageBase* source, const DrawableRect& rect, DrawablePoint point,
                      ImageBase* alphaImage, DrawablePoint alphaPoint, bool mergeAlpha)
        : DrawableSourceCommand(image, source, rect, point), alphaImage(alphaImage), alphaPoint(alphaPoint),
          mergeAlpha(mergeAlpha) {}
    // The order is fixed: source in slot 0, alpha image in slot 1, matching the src and alpha
    // surfaces of ExecuteCPU. Without an alpha image slot 1 is null and the count of 1 leaves it
    // out.
    uint32_t GetSourceImages(ImageBase* out[2]) const override {
        out[0] = source.Get();
        out[1] = alphaImage.Get();
        return alphaImage ? 2 : 1;
    }
    // Copies of at most this many pixels run in software.
    static constexpr int64_t kSoftwareCopyPixels = 128 * 128;
    // The device's copy program equals the kernel where no pixel blends: an opaque drawable
    // source without an alpha image, copying more than kSoftwareCopyPixels. Translucent and
    // small copies run in software.
    bool HasGPUBody() const override;
    bool DrawsIntoTarget() const override { return true; }
    void ExecuteGPU(HAL* hal, const RenderInterfaces& interfaces) override {
        ExecuteTemplateGPU(hal, interfaces);
    }
    void DrawGPU(HAL* hal, Texture* const* textures, const Matrix2x4* uv, const Matrix2x4& place,
                 const DrawableRect& rect) override;
    void ExecuteCPU(const DrawableSurface& dest, const DrawableSurface* src,
                    const DrawableSurface* alpha) override;
    // Narrows the changed rows to the clipped destination rectangle. For a rectangle covering rows
    // 5 to 15 of an image 10 rows high the range is [5, 10). If GetDestRect finds nothing to copy,
    // both ends become 0, which is the empty range.
    void GetChangedRows(uint32_t height, uint32_t* top, uint32_t* bottom) const override {
        DrawableRect rect;
        DrawablePoint offset;
        if (GetDestRect(&rect, &offset))
            DrawableRowsOf(rect, height, top, bottom);
        else
            *top = *bottom = 0;
    }
    // Null when the copy has no separate alpha source. Otherwise the Ptr keeps the image
    // referenced until the command is destroyed, as the base does for source.
    Ptr<ImageBase> alphaImage;
    DrawablePoint alphaPoint;
    bool mergeAlpha;
};

// Recolours a region of the image in place: the image is its own source, so the base's source and
// destination describe the same pixels.
class ColorTransformCommand : public DrawableSourceCommand<ColorTransformCommand, 9, kCommandCPU> {
public:
    // The array parameter is really a pointer, so the caller must supply eight readable floats;
    // the compiler does not check the length.
    ColorTransformCommand(DrawableImage* image, ImageBase* self, const DrawableRect& rect, const float cx[8]);
    bool HasGPUBody() const override { return true; }
    bool DrawsIntoTarget() const override { return true; }
    // Each new pixel is computed from the old one, so the old pixels must stay readable while the
    // result is drawn elsewhere.
    bool NeedsTempTarget() const override { return true; }
    // Only the destination is read.
    uint32_t GetSourceTextures(ImageBase* images[3], DrawablePoint origins[3]) const override;
    void ExecuteGPU(HAL* hal, const RenderInterfaces& interfaces) override {
        ExecuteTemplateGPU(hal, interfaces);
    }
    void DrawGPU(HAL* hal, Texture* const* textures, const Matrix2x4* uv, const Matrix2x4& place,
                 const DrawableRect& rect) override;
    void ExecuteCPU(const DrawableSurface& dest, const DrawableSurface*, const DrawableSurface*) override;
    // Held by value, so the command does not depend on the caller's array once it is queued.
    float cxform[8];
};

// Reads two images and writes the outcome of their comparison into a third, the command's own. The
// first image uses the base's source member; only the second needs a field here.
class CompareCommand : public DrawableSourceCommand<CompareCommand, 10, kCommandCPU> {
public:
    // There is no destination point to choose, so the base gets a default one.
    CompareCommand(DrawableImage* image, ImageBase* first, ImageBase* second, const DrawableRect& rect)
        : DrawableSourceCommand(image, first, rect, DrawablePoint()), second(second) {}
    uint32_t GetSourceImages(ImageBase* out[2]) const override {
        out[0] = source.Get();
        out[1] = second.Get();
        // The count is 2 without a test of either pointer, so both images must be given. Slot 0
        // arrives in ExecuteCPU as a, slot 1 as b.
        return 2;
    }
    // On the device when the three images have one size (the kernel compares their overlap).
    bool HasGPUBody() const override;
    bool DrawsIntoTarget() const override { return true; }
    bool NeedsTempTarget() const override;
    uint32_t GetSourceTextures(ImageBase* images[3], DrawablePoint origins[3]) const override;
    void ExecuteGPU(HAL* hal, const RenderInterfaces& interfaces) override {
        ExecuteTemplateGPU(hal, interfaces);
    }
    void DrawGPU(HAL* hal, Texture* const* textures, const Matrix2x4* uv, const Matrix2x4& place,
                 const DrawableRect& rect) override;
    void ExecuteCPU(const DrawableSurface& dest, const DrawableSurface* a, const DrawableSurface* b) override;
    Ptr<ImageBase> second;
};

// The rectangle is stored as the caller gave it and may reach past the image, so code that uses it
// has to clip.
class FillRectCommand : public DrawableCommandOf<FillRectCommand, 11, kCommandCPU> {
public:
    FillRectCommand(DrawableImage* image, const DrawableRect& rect, uint32_t colour)
        : DrawableCommandOf(image), rect(rect), colour(colour) {}
    bool HasGPUBody() const override { return true; }
    bool DrawsIntoTarget() const override { return true; }
    void ExecuteGPU(HAL* hal, const RenderInterfaces& interfaces) override;
    void ExecuteCPU(const DrawableSurface& dest, const DrawableSurface*, const DrawableSurface*) override;
    // Only rows are tracked, not columns. A rectangle over rows 90 to 110 of an image 100 rows
    // high reports [90, 100).
    void GetChangedRows(uint32_t height, uint32_t* top, uint32_t* bottom) const override {
        DrawableRowsOf(rect, height, top, bottom);
    }
    DrawableRect rect;
    uint32_t colour;
};

// Software only, since HasGPUBody() is not overridden. How far the fill spreads depends on the
// pixels it meets, so no row range is worked out beforehand and the base's answer stands.
class FloodFillCommand : public DrawableCommandOf<FloodFillCommand, 12, kCommandCPU> {
public:
    FloodFillCommand(DrawableImage* image, int32_t x, int32_t y, uint32_t colour)
        : DrawableCommandOf(image), x(x), y(y), colour(colour) {}
    void ExecuteCPU(const DrawableSurface& dest, const DrawableSurface*, const DrawableSurface*) override;
    int32_t x, y;
    uint32_t colour;
};

// For commands that answer a question and leave the pixels alone. Their answer goes through a raw
// pointer into the caller's storage, so they must run while that storage still exists, hence the
// flush bit. Commands below that store such a pointer but also write pixels take kCommandFlushNow
// without kCommandReadOnly; a new one needs the flush bit too.
constexpr uint32_t kDrawableReadBits = kCommandCPU | kCommandFlushNow | kCommandReadOnly;

class GetColorBoundsRectCommand : public DrawableCommandOf<GetColorBoundsRectCommand, 13, kDrawableReadBits> {
public:
    GetColorBoundsRectCommand(DrawableImage* image, uint32_t mask, uint32_t colour, bool findColour,
                              DrawableRect* result)
        : DrawableCommandOf(image), mask(mask), colour(colour), findColour(findColour), result(result) {}
    void ExecuteCPU(const DrawableSurface& dest, const DrawableSurface*, const DrawableSurface*) override;
    uint32_t mask, colour;
    bool findColour;
    // Caller's storage, not owned. It must stay valid until ExecuteCPU has run.
    DrawableRect* result;
};

// Even a single pixel goes through the queue, so the value read includes the effect of commands
// recorded before it.
class GetPixelCommand : public DrawableCommandOf<GetPixelCommand, 14, kDrawableReadBits> {
public:
    GetPixelCommand(DrawableImage* image, int32_t x, int32_t y, uint32_t* result)
        : DrawableCommandOf(image), x(x), y(y), result(result) {}
    void ExecuteCPU(const DrawableSurface& dest, const DrawableSurface*, const DrawableSurface*) override;
    int32_t x, y;
    uint32_t* result;
};

class GetPixelsCommand : public DrawableCommandOf<GetPixelsCommand, 15, kDrawableReadBits> {
public:
    GetPixelsCommand(DrawableImage* image, const DrawableRect& rect, DrawablePixelOutput* out)
        : DrawableCommandOf(image), rect(rect), out(out) {}
    void ExecuteCPU(const DrawableSurface& dest, const DrawableSurface*, const DrawableSurface*) override;
    DrawableRect rect;
    // The receiver of the pixels belongs to the caller; the command neither copies nor frees it.
    DrawablePixelOutput* out;
};

class HistogramCommand : public DrawableCommandOf<HistogramCommand, 16, kDrawableReadBits> {
public:
    HistogramCommand(DrawableImage* image, const DrawableRect& rect, uint32_t* counts)
        : DrawableCommandOf(image), rect(rect), counts(counts) {}
    void ExecuteCPU(const DrawableSurface& dest, const DrawableSurface*, const DrawableSurface*) override;
    DrawableRect rect;
    // A bare pointer without a length: the caller must provide room for all the counters the
    // kernel fills.
    uint32_t* counts;
};

// Tests the command's own image, which arrives as dest, against a second one. Nothing is written,
// so it does not use DrawableSourceCommand, whose destination rectangle and textures serve
// drawing.
class HitTestCommand : public DrawableCommandOf<HitTestCommand, 17, kDrawableReadBits> {
public:
    HitTestCommand(DrawableImage* image, ImageBase* second, const DrawableRect& rect,
                   DrawablePoint firstPoint, DrawablePoint secondPoint, uint32_t firstAlpha,
                   uint32_t secondAlpha, bool* result)
        : DrawableCommandOf(image), second(second), rect(rect), firstPoint(firstPoint),
          secondPoint(secondPoint), firstAlpha(firstAlpha), secondAlpha(secondAlpha), result(result) {}
    // The second image is optional here: when it is null the count is 0 and only the command's own
    // image takes part.
    uint32_t GetSourceImages(ImageBase* out[2]) const override {
        out[0] = second.Get();
        return second ? 1 : 0;
    }
    void ExecuteCPU(const DrawableSurface& dest, const DrawableSurface* other,
                    const DrawableSurface*) override;
    Ptr<ImageBase> second;
    DrawableRect rect;
    DrawablePoint firstPoint, secondPoint;
    uint32_t firstAlpha, secondAlpha;
    bool* result;
};

// Mixes source and destination by four multipliers, so both are inputs and the destination is
// sampled along with the source.
class MergeCommand : public DrawableSourceCommand<MergeCommand, 18, kCommandCPU> {
public:
    // The multipliers are copied one by one because m is only a pointer here and an array member
    // cannot be initialised from it. The caller's array may go away afterwards.
    MergeCommand(DrawableImage* image, ImageBase* source, const DrawableRect& rect, DrawablePoint point,
                 const uint32_t m[4])
        : DrawableSourceCommand(image, source, rect, point), multipliers{m[0], m[1], m[2], m[3]} {}
    bool HasGPUBody() const override { return true; }
    bool DrawsIntoTarget() const override { return true; }
    bool NeedsTempTarget() const override { return true; }
    void ExecuteGPU(HAL* hal, const RenderInterfaces& interfaces) override {
        ExecuteTemplateGPU(hal, interfaces);
    }
    void DrawGPU(HAL* hal, Texture* const* textures, const Matrix2x4* uv, const Matrix2x4& place,
                 const DrawableRect& rect) override;
    void ExecuteCPU(const DrawableSurface& dest, const DrawableSurface* src, const DrawableSurface*) override;
    uint32_t multipliers[4];
};

// Generates pixels from its parameters alone and reads no other image. It runs in software only,
// so there is no device version whose output would have to match.
class NoiseCommand : public DrawableCommandOf<NoiseCommand, 19, kCommandCPU> {
public:
    // The values are stored unchecked; in particular nothing here puts low and high in order.
    NoiseCommand(DrawableImage* image, int32_t seed, uint32_t low, uint32_t high, uint32_t options, bool grey)
        : DrawableCommandOf(image), seed(seed), low(low), high(high), channelOptions(options),
          grayScale(grey) {}
    void ExecuteCPU(const DrawableSurface& dest, const DrawableSurface*, const DrawableSurface*) override;
    int32_t seed;
    uint32_t low, high, channelOptions;
    bool grayScale;
};

// Owns a heap block with its lookup tables, which makes it the one command here that needs its own
// copy constructor and destructor. The block is four tables of 256 entries of 4 bytes, 4096 bytes
// in all.
class PaletteMapCommand : public DrawableSourceCommand<PaletteMapCommand, 20, kCommandCPU> {
public:
    // tables: four arrays of 256 entries (red, green, blue, alpha), each may be null.
    PaletteMapCommand(DrawableImage* image, ImageBase* source, const DrawableRect& rect, DrawablePoint point,
                      const uint32_t* const tables[4]);
    // A memberwise copy would share the tables pointer and both commands would free the same
    // block, so copying needs code of its own. Any further owned member must be handled here and
    // in the destructor.
    PaletteMapCommand(const PaletteMapCommand& other);
    ~PaletteMapCommand() override;
    bool HasGPUBody() const override { return true; }
    bool DrawsIntoTarget() const override { return true; }
    // Also for an opaque destination, whose alpha the copy back keeps.
    bool NeedsTempTarget() const override;
    // Only the source is read.
    uint32_t GetSourceTextures(ImageBase* images[3], DrawablePoint origins[3]) const override;
    void ExecuteGPU(HAL* hal, const RenderInterfaces& interfaces) override {
        ExecuteTemplateGPU(hal, interfaces);
    }
    void DrawGPU(HAL* hal, Texture* const* textures, const Matrix2x4* uv, const Matrix2x4& place,
                 const DrawableRect& rect) override;
    void ExecuteCPU(const DrawableSurface& dest, const DrawableSurface* src, const DrawableSurface*) override;
    // 4096 bytes owned by the command (null when memory ran out: the command changes nothing).
    uint32_t (*tables)[256] = nullptr;
    uint32_t tableFlags = 0;
};

// Software only. The parameters are kept as a copy, so changes the caller makes after recording
// have no effect on the queued command.
class PerlinNoiseCommand : public DrawableCommandOf<PerlinNoiseCommand, 21, kCommandCPU> {
public:
    PerlinNoiseCommand(DrawableImage* image, const PerlinNoiseParams& params)
        : DrawableCommandOf(image), params(params) {}
    void ExecuteCPU(const DrawableSurface& dest, const DrawableSurface*, const DrawableSurface*) override;
    PerlinNoiseParams params;
};

// Changes pixels and also reports a number, so it flushes at once but is not marked read-only. It
// keeps its own source, rectangle and point instead of using DrawableSourceCommand, so that base's
// GetDestRect does not apply to it.
class PixelDissolveCommand
    : public DrawableCommandOf<PixelDissolveCommand, 22, kCommandCPU | kCommandFlushNow> {
public:
    PixelDissolveCommand(DrawableImage* image, ImageBase* source, const DrawableRect& rect,
                         DrawablePoint point, int32_t seed, int32_t numPixels, uint32_t fillColour,
                         int32_t* result)
        : DrawableCommandOf(image), source(source), rect(rect), destPoint(point), seed(seed),
          numPixels(numPixels), fillColour(fillColour), result(result) {}
    // Follows the same rule as DrawableSourceCommand: a null source gives a count of 0.
    uint32_t GetSourceImages(ImageBase* out[2]) const override {
        out[0] = source.Get();
        return source ? 1 : 0;
    }
    void ExecuteCPU(const DrawableSurface& dest, const DrawableSurface* src, const DrawableSurface*) override;
    Ptr<ImageBase> source;
    DrawableRect rect;
    DrawablePoint destPoint;
    int32_t seed, numPixels;
    uint32_t fillColour;
    // Written when the command runs; the flush bit is what lets it point into the caller's frame.
    int32_t* result;
};

class SetPixelCommand : public DrawableCommandOf<SetPixelCommand, 23, kCommandCPU> {
public:
    SetPixelCommand(DrawableImage* image, int32_t x, int32_t y, uint32_t colour, bool useAlpha)
        : DrawableCommandOf(image), x(x), y(y), colour(colour), useAlpha(useAlpha) {}
    void ExecuteCPU(const DrawableSurface& dest, const DrawableSurface*, const DrawableSurface*) override;
    // Describes the pixel as a half-open rectangle one pixel wide and high. For y = 7 the range is
    // [7, 8); for y = -1 the rectangle ends at row 0, so no row of the image is covered and the
    // range is empty.
    void GetChangedRows(uint32_t height, uint32_t* top, uint32_t* bottom) const override {
        DrawableRowsOf(DrawableRect{x, y, x + 1, y + 1}, height, top, bottom);
    }
    int32_t x, y;
    uint32_t colour;
    bool useAlpha;
};

// Both the input and the result flag belong to the caller, so the command is flushed at once while
// they are still valid.
class SetPixelsCommand : public DrawableCommandOf<SetPixelsCommand, 24, kCommandCPU | kCommandFlushNow> {
public:
    SetPixelsCommand(DrawableImage* image, const DrawableRect& rect, DrawablePixelInput* in, bool* result)
        : DrawableCommandOf(image), rect(rect), in(in), result(result) {}
    void ExecuteCPU(const DrawableSurface& dest, const DrawableSurface*, const DrawableSurface*) override;
    // Covers the whole requested rectangle inside the image, however much of it the input goes on
    // to supply.
    void GetChangedRows(uint32_t height, uint32_t* top, uint32_t* bottom) const override {
        DrawableRowsOf(rect, height, top, bottom);
    }
    DrawableRect rect;
    DrawablePixelInput* in;
    bool* result;
};

// Moves a region within one image: the image is passed as its own source and the distance (dx, dy)
// takes the place of the destination point, so the base's GetDestRect yields the region after the
// move.
class ScrollCommand : public DrawableSourceCommand<ScrollCommand, 25, kCommandCPU> {
public:
    ScrollCommand(DrawableImage* image, ImageBase* self, const DrawableRect& rect, int32_t dx, int32_t dy)
        : DrawableSourceCommand(image, self, rect, DrawablePoint{dx, dy}) {}
    bool HasGPUBody() const override { return true; }
    bool DrawsIntoTarget() const override { return true; }
    // Old and new positions usually overlap, so drawing straight into the sampled texture would
    // read pixels that had already been replaced.
    bool NeedsTempTarget() const override { return true; }
    // The base version would ask for the destination as well as the source, and here these are the
    // same image.
    uint32_t GetSourceTextures(ImageBase* images[3], DrawablePoint origins[3]) const override;
    void ExecuteGPU(HAL* hal, const RenderInterfaces& interfaces) override {
        ExecuteTemplateGPU(hal, interfaces);
    }
    void DrawGPU(HAL* hal, Texture* const* textures, const Matrix2x4* uv, const Matrix2x4& place,
                 const DrawableRect& rect) override;
    // The source surface is ignored: the kernel moves pixels inside dest, so the order in which it
    // walks them matters where the two regions overlap.
    void ExecuteCPU(const DrawableSurface& dest, const DrawableSurface*, const DrawableSurface*) override;
};

// The one command built on DrawableSourceCommand in this header without a device body. It writes
// pixels and returns a value through result, hence the flush bit without the read-only bit.
class ThresholdCommand : public DrawableSourceCommand<ThresholdCommand, 26, kCommandCPU | kCommandFlushNow> {
public:
    ThresholdCommand(DrawableImage* image, ImageBase* source, const DrawableRect& rect, DrawablePoint point,
                     int32_t operation, uint32_t threshold, uint32_t colour, uint32_t mask, bool copySource,
                     uint32_t* result)
        : DrawableSourceCommand(image, source, rect, point), operation(operation), threshold(threshold),
          colour(colour), mask(mask), copySource(copySource), result(result) {}
    void ExecuteCPU(const DrawableSurface& dest, const DrawableSurface* src, const DrawableSurface*) override;
    int32_t operation;
    uint32_t threshold, colour, mask;
    bool copySource;
    uint32_t* result;
};

} // namespace Render
} // namespace Rediduduv
