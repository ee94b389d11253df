// Shapes and static text of script-2 movies.
#include "as2/root/OtherCharacters.h"

#include "render/context/tree/TreeShape.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/tags/shape/ShapeBaseCharacterDef.h"
#include "rir/load/tags/sprite/CharacterDef.h"

namespace Rediduduv {
namespace AS2 {

// Gives shapes and static text their script side, while the drawing and hit testing of shapes is
// left to the character definition. Each constructor builds a glue, puts a script interface over
// it and registers that interface with the display object. Each destructor clears the registration
// before anything else, because the interface is a member about to be destroyed and the base
// object outlives it.
AS2Shape::AS2Shape(RIr::CharacterDef* def, RIr::MovieDefImpl* bindingDef, RIr::DisplayObjectMovie* movie,
                   RIr::DisplayObjectBase* parent, int32_t id)
    : DisplayObject(movie, parent, id), def_(def), bindingDef_(bindingDef),
      glue_(this, AS2::ObjectType::kOtherDisplayObject), script_(&glue_) {
    SetScriptInterfaceOffset(&script_);
}

AS2Shape::~AS2Shape() {
    SetScriptInterfaceOffset(nullptr);
}

Render::RectF AS2Shape::GetBounds(const Render::Matrix2x4& m) const {
    // The definition's rectangle is transformed as a whole, so under a rotation the result
    // encloses the turned rectangle, not the outline.
    return m.EncloseTransform(def_->GetBounds());
}

bool AS2Shape::PointTestLocal(const Render::PointF& point, uint8_t flags) const {
    // Only bit 0 of flags reaches the definition: 1 and 3 pass true, 2 passes false.
    return def_->DefPointTestLocal(point, (flags & 1) != 0);
}

Render::TreeNode* AS2Shape::CreateRenderNode(Render::Context* context) {
    return RIr::ShapeBaseCharacterDef::CreateRenderNode(def_.Get(), context, bindingDef_.Get());
}

AS2StaticText::AS2StaticText(RIr::StaticTextDef* def, RIr::MovieDefImpl* bindingDef,
                             RIr::DisplayObjectMovie* movie, RIr::DisplayObjectBase* parent, int32_t id)
    : StaticTextCharacter(def, bindingDef, movie, parent, id),
      glue_(this, AS2::ObjectType::kOtherDisplayObject), script_(&glue_) {
    SetScriptInterfaceOffset(&script_);
}

AS2StaticText::~AS2StaticText() {
    SetScriptInterfaceOffset(nullptr);
}

} // namespace AS2
} // namespace Rediduduv
