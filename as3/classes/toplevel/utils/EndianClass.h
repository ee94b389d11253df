// Endian (the two byte-order names) and IExternalizable, the custom-serialisation interface of
// flash.utils.
#pragma once

#include "as3/vm/object/NativeDesc.h"

namespace Rediduduv {
namespace AS3 {

extern const NativeClassDesc kEndianClassDesc;
extern const NativeClassDesc kIExternalizableClassDesc;

} // namespace AS3
} // namespace Rediduduv
