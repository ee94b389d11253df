// flash.display.BitmapData: a script-drawable bitmap whose pixels live in a drawable image made on
// first use, its binding to a bitmap the movie exports, and the image and image resource that
// bitmaps, bitmap fills and filters draw. Game thread only.
#pragma once

#include <cstdint>

#include "as3/vm/object/AS3Object.h"
#include "as3/vm/object/NativeDesc.h"
#include "kernel/ref/Ptr.h"

namespace Rediduduv {
namespace Render {
class DrawableImage;
class Image;
} // namespace Render
namespace RIr {
class ImageResource;
class Resource;
} // namespace RIr
namespace AS3 {

class BitmapDataInstance : public Instance {
public:
    // Limits of a new image; tested when the image is made, not by the constructor.
    static constexpr int32_t kMaxSide = 8191;
    static constexpr uint32_t kMaxPixels = 0xFFFFFF;

    explicit BitmapDataInstance(InstanceTraits* traits);
    ~BitmapDataInstance() override;

    static BitmapDataInstance* FromValue(const AS3Value& value);

    // The script constructor: width, height, transparent = true, fill colour = 0xFFFFFFFF.
    void Construct(uint32_t argc, AS3Value* argv);

    // The drawable image, made first when missing (from the bound bitmap, else blank at the stored
    // size); null when none can be had: disposed, over the limits, or no drawable-image context.
    Render::DrawableImage* GetImage();
    // The image resource Bitmaps, bitmap fills and hit tests draw from, made over the image on
    // first request (for a bound bitmap: its resource until its pixels are copied into a
    // drawable image, then one over that copy); null when there is no image.
    RIr::ImageResource* GetImageResource();
    // Binds to an exported bitmap (resource given: the movie root's bitmap symbols), or looks the
    // instance's own script class up among the movie's exports (resource null). True when an
    // image is held afterwards.
    bool BindToResource(RIr::Resource* resource, RIr::Resource* ownerMovie);
    // After the instance is made: one made by script binds to the movie's bitmap of its class.
    void OnCreated(bool createdByPlayer);

    // The size the getters answer: the image's when it exists, else the stored one (0 after
    // dispose).
    int32_t GetWidth() const;
    int32_t GetHeight() const;
    bool IsTransparent() const { return transparent_; }
    bool IsDisposed() const { return disposed_; }
    // Drops the image for good: every later pixel method raises ArgumentError 2015.
    void Dispose();
    // Size, transparency and fill colour of other (a clone before its pixels are copied).
    void CopySettingsFrom(const BitmapDataInstance& other);

private:
    Ptr<RIr::Resource> imageResource_;
    // Over the drawable copy of a bound bitmap's pixels: what a Bitmap shows once they exist.
    Ptr<RIr::Resource> shownResource_;
    Ptr<Render::Image> image_;
    Ptr<RIr::Resource> ownerMovie_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    bool transparent_ = true;
    bool disposed_ = false;
    uint32_t fillColour_ = 0;
};

extern const NativeClassDesc kBitmapDataClassDesc;

} // namespace AS3
} // namespace Rediduduv
