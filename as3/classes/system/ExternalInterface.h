// flash.external.ExternalInterface: the class-side members by which script calls the host's
// external-interface handler synchronously and registers functions the host may call.
#pragma once

#include "as3/vm/object/NativeDesc.h"

namespace Rediduduv {
namespace AS3 {

class ClassTraits;
class VM;

const NativeClassDesc& GetExternalInterfaceClassDesc();
// Loads the class into the system domain (once); null when that failed.
ClassTraits* LoadExternalInterfaceClass(VM& vm);

} // namespace AS3
} // namespace Rediduduv
