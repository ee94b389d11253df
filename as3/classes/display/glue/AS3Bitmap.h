// The player bitmap of a script-3 movie: a display object showing an image resource (a
// BitmapData's drawable image, or a bitmap symbol's image) as a rectangle of its pixel size.
// Game thread only.
#pragma once

#include "as3/classes/display/glue/DisplayGlue.h"
#include "kernel/ref/Ptr.h"
#include "rir/display/DisplayObject.h"

namespace Rediduduv {
namespace Render {
class TreeShape;
} // namespace Render
namespace RIr {
class ImageResource;
class ImageShapeCharacterDef;
} // namespace RIr

namespace AS3 {

class AS3Bitmap final : public RIr::DisplayObject, public AS3GlueOwner {
public:
    // Character id of bitmaps made by script or for a bitmap symbol.
    static constexpr int32_t kBitmapCharacterId = 0x40000;

    // image: what is shown first (null: nothing until SetImage).
    AS3Bitmap(RIr::ImageResource* image, RIr::MovieDefImpl* bindingDef, RIr::DisplayObjectMovie* movie,
              RIr::DisplayObjectBase* parent, int32_t id, MovieRootServices* root);
    ~AS3Bitmap() override;

    AS3DisplayObj* GetGlue() override { return &glue_; }
    // The shown image (counted); null allowed. The screen follows at RebuildRenderNode.
    void SetImage(RIr::ImageResource* image);
    RIr::ImageResource* GetImage() const { return image_.Get(); }
    // Rebuilds the drawn rectangle from the image and smoothing. The bitmap keeps its render node,
    // so its place among its siblings and its node states stay.
    void RebuildRenderNode();
    void SetSmoothing(bool smoothing) { smoothing_ = smoothing; }
    // A bitmap the player made (a timeline's bitmap symbol): once its script object exists and has
    // no bitmap data, a new one of the image's size, of the class exported for the image (else
    // BitmapData), bound to the image, becomes its bitmap data.
    void GiveScriptBitmapData();

    bool OnEventLoad() override;
    bool OnUnloading() override;
    bool OnEventUnload() override;
    // No character definition of its own: the rectangle is made from the image.
    RIr::CharacterDef* GetCharacterDef() const override { return nullptr; }
    RIr::MovieDefImpl* GetResourceMovieDef() const override { return bindingDef_.Get(); }
    // The image's rectangle (twips); empty without an image.
    Render::RectF GetBounds(const Render::Matrix2x4& m) const override;
    Render::RectF GetRectBounds(const Render::Matrix2x4& m) const override { return GetBounds(m); }
    bool PointTestLocal(const Render::PointF& point, uint8_t flags) const override;
    // As a shape: a hit names the nearest sprite ancestor that takes the mouse.
    int32_t GetTopMostMouseEntity(const Render::PointF& point, RIr::TopMostResult* result) override;
    Render::TreeNode* CreateRenderNode(Render::Context* context) override;

private:
    // The rectangle definition of the current image (null without a usable image).
    void RebuildShape();

    Ptr<RIr::ImageResource> image_;
    // The bitmap symbol the player bitmap was made for (null for script-made ones).
    Ptr<RIr::ImageResource> symbol_;
    Ptr<RIr::ImageShapeCharacterDef> shape_;
    Ptr<RIr::MovieDefImpl> bindingDef_;
    // The node this bitmap made: the one whose shape changes on rebuild.
    Ptr<Render::TreeShape> node_;
    AS3DisplayObj glue_;
    bool smoothing_ = false;
};

} // namespace AS3
} // namespace Rediduduv
