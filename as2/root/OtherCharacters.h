// The display objects of script-2 movies that are no script characters: shapes (with morphs
// and image shapes) and static text. Their glue gives a script object of type 5 for member
// reads, and paths never stop at them. Game thread only.
#pragma once

#include <cstdint>

#include "as2/root/AvmCharacter.h"
#include "kernel/ref/Ptr.h"
#include "rir/display/DisplayObject.h"
#include "rir/text/StaticTextCharacter.h"

namespace Rediduduv {
namespace AS2 {

class AS2Shape final : public RIr::DisplayObject, public DisplayGlueOwner {
public:
    AS2Shape(RIr::CharacterDef* def, RIr::MovieDefImpl* bindingDef, RIr::DisplayObjectMovie* movie,
             RIr::DisplayObjectBase* parent, int32_t id);
    ~AS2Shape() override;

    DisplayGlue* GetDisplayGlue() override { return &glue_; }
    RIr::CharacterDef* GetCharacterDef() const override { return def_.Get(); }
    RIr::MovieDefImpl* GetResourceMovieDef() const override { return bindingDef_.Get(); }
    Render::RectF GetBounds(const Render::Matrix2x4& m) const override;
    bool PointTestLocal(const Render::PointF& point, uint8_t flags) const override;
    Render::TreeNode* CreateRenderNode(Render::Context* context) override;

private:
    Ptr<RIr::CharacterDef> def_;
    Ptr<RIr::MovieDefImpl> bindingDef_;
    AvmCharacter glue_;
    AvmScriptInterface script_;
};

class AS2StaticText final : public RIr::StaticTextCharacter, public DisplayGlueOwner {
public:
    AS2StaticText(RIr::StaticTextDef* def, RIr::MovieDefImpl* bindingDef, RIr::DisplayObjectMovie* movie,
                  RIr::DisplayObjectBase* parent, int32_t id);
    ~AS2StaticText() override;

    DisplayGlue* GetDisplayGlue() override { return &glue_; }

private:
    AvmCharacter glue_;
    AvmScriptInterface script_;
};

} // namespace AS2
} // namespace Rediduduv
