// AvmButton: the script side of a button of a script-2 movie (object type 3, the Button
// prototype), and AS2Button, the player button that embeds it. Game thread only.
#pragma once

#include <cstdint>

#include "as2/root/AvmCharacter.h"
#include "rir/display/Button.h"

namespace Rediduduv {
namespace AS2 {

class AvmButton final : public AvmCharacter {
public:
    explicit AvmButton(RIr::Button* owner) : AvmCharacter(owner, ObjectType::kDisplayObject) {}
};

class AS2Button final : public RIr::Button, public DisplayGlueOwner {
public:
    // def is not counted: the movie definition keeps it.
    AS2Button(const RIr::ButtonDef* def, RIr::MovieDefImpl* bindingDef, RIr::InteractiveObjectMovie* movie,
              RIr::DisplayObjectBase* parent, int32_t id);
    ~AS2Button() override;

    DisplayGlue* GetDisplayGlue() override { return &glue_; }

private:
    AvmButton glue_;
    AvmScriptInterface script_;
};

} // namespace AS2
} // namespace Rediduduv
