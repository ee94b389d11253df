/*
 * Describes the script class Date to the machine as a dynamic, final class under Object, with no
 * native methods or members of its own and the shared MakeNativeClass as its factory.
 */
#include "as3/classes/toplevel/DateClass.h"

#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/vm/machine/VM.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// The 64 fills the field where other records give the sizeof their instance type.
const NativeTypeDesc kDateType = {NativeTypeDesc::kFlagPresent | NativeTypeDesc::kFlagDynamic |
                                      NativeTypeDesc::kFlagFinal,
                                  64,
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  "Date",
                                  "",
                                  &kObjectClassType,
                                  kToplevelNoInterfaces};

} // namespace

const NativeClassDesc kDateClassDesc = {&kDateType, MakeNativeClass, nullptr, nullptr, nullptr, nullptr};

} // namespace AS3
} // namespace Rediduduv
