// The classes Catch (the scope objects of catch blocks) and void (the type of undefined, which has
// no instances). Game thread only.
#pragma once

#include "as3/vm/script/NativeClass.h"

namespace Rediduduv {
namespace AS3 {

// Instance traits of Catch (type code 21). The class's own have no slot; those of one exception
// handler have exactly one, the handler's variable, right after the object's common part.
class CatchInstanceTraits : public InstanceTraits {
public:
    CatchInstanceTraits(VM& vm, const NativeClassDesc& desc);
    // The traits of a handler: its variable's name and namespace (the empty name in the public
    // namespace when the handler names none) and its declared type (null: untyped).
    CatchInstanceTraits(VM& vm, const NativeClassDesc& desc, const RIr::ASString& name, Namespace* ns,
                        ClassTraits* type);

    // The traits of one handler on the machine's Catch record; one reference for the caller,
    // null when memory ran out.
    static CatchInstanceTraits* MakeForHandler(VM& vm, const RIr::ASString* name, Namespace* ns,
                                               ClassTraits* type);
};

// Constructing void raises TypeError 1115: there are no instances of void.
class VoidClass : public NativeClass {
public:
    explicit VoidClass(ClassTraits* traits) : NativeClass(traits) {}
    bool Construct(AS3Value& result, uint32_t argc, AS3Value* argv) override;
};

extern const NativeClassDesc kCatchClassDesc;
extern const NativeClassDesc kVoidClassDesc;
ClassTraits* MakeCatchClass(VM& vm, const NativeClassDesc& desc);
ClassTraits* MakeVoidClass(VM& vm, const NativeClassDesc& desc);

} // namespace AS3
} // namespace Rediduduv
