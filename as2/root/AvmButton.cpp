// Buttons of script-2 movies.
#include "as2/root/AvmButton.h"

#include "rir/load/tags/sprite/ButtonDef.h"

namespace Rediduduv {
namespace AS2 {

AS2Button::AS2Button(const RIr::ButtonDef* def, RIr::MovieDefImpl* bindingDef,
                     RIr::InteractiveObjectMovie* movie, RIr::DisplayObjectBase* parent, int32_t id)
    : Button(def, bindingDef, movie, parent, id), glue_(this), script_(&glue_) {
    // The Button base is built before glue_ and script_, so the interface is registered here, once
    // both exist.
    SetScriptInterfaceOffset(&script_);
}

AS2Button::~AS2Button() {
    // The base destructor runs after script_ is gone.
    SetScriptInterfaceOffset(nullptr);
}

} // namespace AS2
} // namespace Rediduduv
