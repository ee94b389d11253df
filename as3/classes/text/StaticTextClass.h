// flash.text.StaticText: the display-object class of static text characters; text answers the
// character's whole text.
#pragma once

#include "as3/vm/object/NativeDesc.h"

namespace Rediduduv {
namespace AS3 {

extern const NativeClassDesc kStaticTextClassDesc;

} // namespace AS3
} // namespace Rediduduv
