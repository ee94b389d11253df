// Text fields of script-2 movies.
#include "as2/root/AvmTextField.h"

namespace Rediduduv {
namespace AS2 {

AS2TextField::AS2TextField(RIr::EditTextDef* def, RIr::MovieDefImpl* bindDef,
                           RIr::InteractiveObjectMovie* movie, RIr::DisplayObjectBase* parent, int32_t id)
    : TextField(def, bindDef, movie, parent, id), glue_(this), script_(&glue_) {
    SetScriptInterfaceOffset(&script_);
}

AS2TextField::~AS2TextField() {
    SetScriptInterfaceOffset(nullptr);
}

} // namespace AS2
} // namespace Rediduduv
