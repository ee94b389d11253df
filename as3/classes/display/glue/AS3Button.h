// AS3Button: a button of a script-3 movie: the player button with the glue of its SimpleButton
// object. Mouse events move its state (the player button's up, over and down records, its
// sounds) before they reach script; script sets its state objects. Game thread only.
#pragma once

#include "as3/classes/display/glue/DisplayGlue.h"
#include "rir/display/Button.h"

namespace Rediduduv {
namespace AS3 {

class AS3Button final : public RIr::Button, public AS3GlueOwner {
public:
    AS3Button(const RIr::ButtonDef* def, RIr::MovieDefImpl* bindingDef, RIr::InteractiveObjectMovie* movie,
              RIr::DisplayObjectBase* parent, int32_t id, MovieRootServices* root);
    ~AS3Button() override;

    AS3DisplayObj* GetGlue() override { return &glue_; }
    bool OnEventLoad() override;
    bool OnUnloading() override;
    bool OnEventUnload() override;
    // Mouse events change the shown state first, then go to script.
    bool OnEvent(const RIr::DisplayEvent& event) override;
    // The core's mouse broadcast to every object moves a dragged button only: script hears
    // input through the movie root's own events.
    bool PropagateMouseEvent(const RIr::DisplayEvent& event) override;

    // The definition's state characters, each with its script object where it has glue.
    bool CreateStateCharacters();

private:
    AS3DisplayObj glue_;
};

} // namespace AS3
} // namespace Rediduduv
