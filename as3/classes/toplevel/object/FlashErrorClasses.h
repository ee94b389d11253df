// The classes of flash.errors: Error subclasses that add nothing but their names, so that catch
// clauses and type tests tell them apart. EOFError derives from IOError, the rest from Error.
#pragma once

#include "as3/vm/object/NativeDesc.h"

namespace Rediduduv {
namespace AS3 {

class VM;

extern const NativeClassDesc kEOFErrorClassDesc;
extern const NativeClassDesc kIOErrorClassDesc;
extern const NativeClassDesc kIllegalOperationErrorClassDesc;
extern const NativeClassDesc kInvalidSWFErrorClassDesc;
extern const NativeClassDesc kMemoryErrorClassDesc;
extern const NativeClassDesc kScriptTimeoutErrorClassDesc;
extern const NativeClassDesc kStackOverflowErrorClassDesc;

// Loads the seven classes not yet loaded, bases first, into the system domain; false when one
// failed.
bool LoadFlashErrorClasses(VM& vm);

} // namespace AS3
} // namespace Rediduduv
