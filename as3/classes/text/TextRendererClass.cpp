// TextRenderer: the anti-aliasing table and the display settings are not built; each member logs
// that it is not implemented and answers nothing.
#include "as3/classes/text/TextRendererClass.h"

#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/classes/toplevel/object/ObjectClass.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/script/NativeClass.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// The class table makes this a static member, and the equal bounds ask for exactly four arguments.
const NativeMethodDesc kTextRendererClassMethods[] = {
    {VM::NotImplementedStub, nullptr, "setAdvancedAntiAliasingTable", nullptr,
     PackMethod(NativeMethodDesc::kMethod, 4, 4), nullptr},
};
// Both instance members are setters taking one value; no getter is listed for either. A real
// implementation would replace the stub pointer in its row and leave the counts below alone, since
// they are computed from the arrays.
const NativeMethodDesc kTextRendererMethods[] = {
    {VM::NotImplementedStub, nullptr, "displayMode", nullptr, PackMethod(NativeMethodDesc::kSetter, 1, 1), nullptr},
    {VM::NotImplementedStub, nullptr, "maxLevel", nullptr, PackMethod(NativeMethodDesc::kSetter, 1, 1), nullptr},
};

// Instances hold no native state, so the size is that of the plain Instance base. A dedicated
// instance class would need its own sizeof here and its own traits in the factory below.
const NativeTypeDesc kTextRendererType = {
    NativeTypeDesc::kFlagPresent,
    uint16_t(sizeof(Instance)),
    uint16_t(sizeof kTextRendererClassMethods / sizeof kTextRendererClassMethods[0]),
    0,
    uint16_t(sizeof kTextRendererMethods / sizeof kTextRendererMethods[0]),
    0,
    0,
    "TextRenderer",
    "flash.text",
    &kObjectClassType,
    kToplevelNoInterfaces};

ClassTraits* MakeTextRendererClass(VM& vm, const NativeClassDesc& desc) {
    return MakeNativeClassOf<NativeClass>(vm, desc);
}

} // namespace

const NativeClassDesc kTextRendererClassDesc = {&kTextRendererType,        MakeTextRendererClass, kTextRendererClassMethods,
                                                nullptr,                   kTextRendererMethods,  nullptr};

} // namespace AS3
} // namespace Rediduduv
