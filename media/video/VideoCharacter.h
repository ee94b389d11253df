// VideoCharacter: the display object that shows a stream's picture, a rectangle of its bounds
// filled with the stream bridge's video texture image. It decodes nothing: it holds the image,
// rebuilds its drawing when the image changes, and keeps the script's video settings. Its node
// is a container whose one child is the shape, so a rebuild replaces the child and the object's
// place, transform and visibility stay as they were.
//
// Main thread only; the picture inside the image is filled on the render thread.
#pragma once

#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "kernel/ref/WeakRef.h"
#include "media/video/NetStreamBridge.h"
#include "render/math/Types2D.h"
#include "rir/display/InteractiveObject.h"

namespace Rediduduv {

namespace RIr {
class ShapePathBuilder;
}

namespace Render {
class Image;
}

namespace Media {

class VideoStreamDef;
class VideoTextureImage;

// The script glue's video settings.
struct VideoSettings {
    int32_t pictureWidth = 0; // pixels
    int32_t pictureHeight = 0;
    int32_t deblocking = 0;
    bool smoothing = true;
};

class VideoCharacter : public RIr::InteractiveObject, public NetStreamVideo {
public:
    // The image fill's flags: clamped, and smoothed when smoothing is on.
    static constexpr uint16_t kFillFlags = 1;
    static constexpr uint16_t kFillFlagsSmoothed = 257;

    // Bounds (0, 0, definition width x 20, definition height x 20) twips; an empty rectangle
    // without a definition.
    VideoCharacter(RIr::MovieDefImpl* resourceDef, RIr::InteractiveObjectMovie* movie,
                   RIr::DisplayObjectBase* parent, int32_t id, VideoStreamDef* definition);
    ~VideoCharacter() override;

    RIr::CharacterDef* GetCharacterDef() const override;
    Render::RectF GetBounds(const Render::Matrix2x4& m) const override;
    Render::TreeNode* CreateRenderNode(Render::Context* context) override;

    // Shows the stream of bridge (null: none). A new bridge drops the picture at once; the same
    // one keeps it.
    void attachProvider(NetStreamBridge* bridge);
    // Fetches the bridge's picture again (when the bridge is alive and active), then rebuilds.
    void refreshImage() override;
    // Shows nothing again.
    void clear();
    void rebuildRenderNode();
    // A script-made Video's size in pixels: bounds (0, 0, width x 20, height x 20) twips.
    void setSize(double width, double height);

    const Render::RectF& bounds() const { return bounds_; }
    VideoSettings& settings() { return settings_; }
    const VideoSettings& settings() const { return settings_; }
    VideoTextureImage* image() const { return image_.Get(); }
    // The shape the last node was made of (null before the first).
    RIr::ShapePathBuilder* shape() const { return shape_.Get(); }

    // The shape of a rectangle of bounds filled with image (the picture's size in pixels), or,
    // without an image or with an empty rectangle, a path without fill. Null when memory runs out.
    static Ptr<RIr::ShapePathBuilder> BuildShape(Heap* heap, const Render::RectF& bounds,
                                                 Render::Image* image, int32_t pictureWidth,
                                                 int32_t pictureHeight, bool smoothing);

private:
    Render::TreeNode* CreateShapeNode(Render::Context* context);

    Render::RectF bounds_;
    Ptr<VideoStreamDef> definition_;
    WeakRef<RIr::MediaObject> bridge_;
    Ptr<VideoTextureImage> image_;
    Ptr<RIr::ShapePathBuilder> shape_;
    VideoSettings settings_;
};

} // namespace Media
} // namespace Rediduduv
