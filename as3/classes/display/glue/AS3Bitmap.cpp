// AS3Bitmap: the image rectangle, its render node and the glue's display-list steps.
#include "as3/classes/display/glue/AS3Bitmap.h"

#include "as3/classes/MovieRootServices.h"
#include "as3/classes/display/Bitmap.h"
#include "as3/classes/display/BitmapData.h"
#include "as3/vm/machine/VM.h"
#include "render/context/RenderContext.h"
#include "render/context/tree/TreeShape.h"
#include "render/image/Image.h"
#include "render/tess/mesh/ShapeMeshProvider.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/image/ImageResource.h"
#include "rir/load/tags/shape/ImageShapeCharacterDef.h"
#include "rir/movie/MovieImpl.h"
#include "rir/state/ImageCreatorState.h"

namespace Rediduduv {
namespace AS3 {

// Shows an image by wrapping it in a shape definition, which supplies the bounds, the hit tests
// and the mesh provider for the render node. Setting the image or the smoothing only stores the
// value; RebuildRenderNode then makes a new shape and hands it to the node that CreateRenderNode
// remembered. The load and unload steps pair the base class's work with the glue's.
AS3Bitmap::AS3Bitmap(RIr::ImageResource* image, RIr::MovieDefImpl* bindingDef, RIr::DisplayObjectMovie* movie,
                     RIr::DisplayObjectBase* parent, int32_t id, MovieRootServices* root)
    : DisplayObject(movie, parent, id), image_(image), symbol_(image), bindingDef_(bindingDef),
      glue_(this, root, AS3DisplayObj::kKindBitmap) {
    SetScriptInterfaceOffset(&glue_);
    // Runs in the body because it reads glue_ and smoothing_, which are initialised by then; the
    // first shape is therefore unsmoothed.
    RebuildShape();
}

AS3Bitmap::~AS3Bitmap() = default;

// Only image_ changes: symbol_ keeps the constructor's image, and bounds and hit tests use the old
// shape until the rebuild.
void AS3Bitmap::SetImage(RIr::ImageResource* image) {
    image_ = image;
}

void AS3Bitmap::RebuildShape() {
    // Cleared first, so a null or unusable image leaves no shape instead of the previous one.
    shape_.Clear();
    if (!image_)
        return;
    MovieRootServices* root = glue_.GetMovieRoot();
    RIr::MovieImpl* movie = root ? root->GetMovie() : nullptr;
    Ptr<RIr::ImageCreatorState> creator;
    if (movie)
        creator = movie->GetStateAs<RIr::ImageCreatorState>();
    Ptr<RIr::ImageShapeCharacterDef> shape =
        AdoptRef(new RIr::ImageShapeCharacterDef(image_.Get(), creator.Get(), smoothing_));
    // A definition without a provider had no usable image (logged); nothing is shown then.
    if (shape && shape->GetProvider())
        shape_ = shape;
}

void AS3Bitmap::RebuildRenderNode() {
    RebuildShape();
    // Before CreateRenderNode has run there is no node to update; the new shape waits in shape_
    // and is picked up there. A null provider takes the old picture off an existing node.
    if (node_)
        node_->SetShape(shape_ ? shape_->GetProvider() : nullptr);
}

void AS3Bitmap::GiveScriptBitmapData() {
    BitmapInstance* bitmap = dynamic_cast<BitmapInstance*>(glue_.GetScriptObject());
    MovieRootServices* root = glue_.GetMovieRoot();
    Render::Image* image = symbol_ ? symbol_->GetImage() : nullptr;
    // Existing bitmap data ends the call here, so repeated calls do not replace it.
    if (!bitmap || bitmap->GetBitmapData() || !image || !root || !root->GetVM())
        return;
    StringManager& strings = root->GetContext()->GetStrings();
    ClassTraits* ct = nullptr;
    String exported;
    if (bindingDef_ && bindingDef_->GetExportNameById(GetId(), &exported) && !exported.IsEmpty())
        ct = root->FindClassByName(strings.CreateCopyFromCString(exported.ToCStr()), glue_.GetAppDomain());
    VM& vm = *root->GetVM();
    if (!ct) {
        // A failed class lookup may leave an exception pending; it is cleared so that the fallback
        // class is found and constructed without it.
        vm.ClearException();
        ct = vm.GetClassTraitsOfNativeType(kBitmapDataClassDesc.type);
    }
    Class* klass = ct && ct->GetInstanceTraits() ? ct->GetInstanceTraits()->GetConstructor() : nullptr;
    if (!klass)
        return;
    // The constructor receives width and height: a rectangle from (0, 0) to (64, 32) passes 64 and
    // 32.
    const Render::ImageRect r = image->GetRect();
    AS3Value args[2];
    args[0].SetInt(int32_t(r.x2 - r.x1));
    args[1].SetInt(int32_t(r.y2 - r.y1));
    AS3Value made;
    if (!klass->Construct(made, 2, args)) {
        root->ReportAndClearException();
        return;
    }
    BitmapDataInstance* data = BitmapDataInstance::FromValue(made);
    // The data is attached only after binding succeeds; otherwise the bitmap stays without bitmap
    // data.
    if (data && data->BindToResource(symbol_.Get(), bindingDef_.Get()))
        bitmap->SetBitmapData(data);
}

bool AS3Bitmap::OnEventLoad() {
    const bool result = DisplayObject::OnEventLoad();
    glue_.TakeStrongRef();
    return result;
}

bool AS3Bitmap::OnUnloading() {
    // When the glue defers, false is returned before the leaving step and the base class's
    // unloading.
    if (glue_.DeferUnload())
        return false;
    glue_.OnLeavingDisplayList();
    return DisplayObject::OnUnloading();
}

bool AS3Bitmap::OnEventUnload() {
    // OnUnloading makes this call too, so a bitmap that passes through both steps makes it twice.
    glue_.OnLeavingDisplayList();
    glue_.OnRemovedFromTimeline();
    return DisplayObject::OnEventUnload();
}

Render::RectF AS3Bitmap::GetBounds(const Render::Matrix2x4& m) const {
    if (!shape_)
        return Render::RectF();
    return m.EncloseTransform(shape_->GetBounds());
}

bool AS3Bitmap::PointTestLocal(const Render::PointF& point, uint8_t flags) const {
    return shape_ && shape_->DefPointTestLocal(point, (flags & 1) != 0);
}

// A miss leaves the result untouched. On a hit the object is the ancestor, but localPoint is in
// the bitmap's own space, through the inverse of its matrix.
int32_t AS3Bitmap::GetTopMostMouseEntity(const Render::PointF& point, RIr::TopMostResult* result) {
    if (!result || !GetVisible() || !shape_)
        return kTopMostNone;
    RIr::InteractiveObject* ancestor = HitTestFindSpriteAncestor(shape_.Get(), point, true, result->skip);
    if (!ancestor)
        return kTopMostNone;
    result->object = ancestor;
    result->localPoint = GetMatrix().TransformByInverse(point);
    return kTopMostNoChild;
}

Render::TreeNode* AS3Bitmap::CreateRenderNode(Render::Context* context) {
    if (!context)
        return nullptr;
    Render::TreeShape* node = context->CreateShapeNode();
    if (!node)
        return nullptr;
    if (shape_)
        node->SetShape(shape_->GetProvider());
    // A later call replaces this pointer, so rebuilds reach only the newest node.
    node_ = node;
    return node;
}

} // namespace AS3
} // namespace Rediduduv
