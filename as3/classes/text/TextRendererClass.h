// flash.text.TextRenderer: its members are not built and log so.
#pragma once

#include "as3/vm/object/NativeDesc.h"

namespace Rediduduv {
namespace AS3 {

extern const NativeClassDesc kTextRendererClassDesc;

} // namespace AS3
} // namespace Rediduduv
