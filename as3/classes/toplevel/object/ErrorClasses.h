// Error and its eleven top-level subclasses. One instance layout serves all twelve and the
// script classes that derive from them: message and name (script-visible String slots), then
// the error id (int). The machine raises them through VM::ThrowError.
#pragma once

#include <cstdint>

#include "as3/vm/object/AS3Object.h"
#include "as3/vm/object/ErrorClass.h"
#include "as3/vm/object/NativeDesc.h"
#include "as3/vm/object/Traits.h"

namespace Rediduduv {
namespace AS3 {

struct ErrorInstanceLayout {
    static constexpr uint32_t kMessage = 64;
    static constexpr uint32_t kName = 72;
    static constexpr uint32_t kId = 80;
    static constexpr uint32_t kSize = 88;
};

// The record of an error class (MemoryError's is the one of flash.errors).
const NativeClassDesc* GetErrorClassDesc(ErrorClass cls);

// Instances of the twelve classes and of script classes derived from them.
bool IsErrorInstance(const AS3Object* object);
// Only for error instances.
int32_t GetErrorId(AS3Object* object);
RIr::ASString GetErrorMessage(AS3Object* object);
RIr::ASString GetErrorName(AS3Object* object);

class ErrorInstanceTraits : public InstanceTraits {
public:
    ErrorInstanceTraits(VM& vm, const NativeClassDesc& desc) : InstanceTraits(vm, desc) {}

    // An instance with the empty message, its class's name and id 0.
    bool MakeInstance(AS3Value& out) override;
    bool MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) override;
    // (message, id): null keeps the null string as message; a raising conversion stops with the
    // fields set so far.
    void RunConstructor(AS3Object* object, uint32_t argc, AS3Value* argv) override;

    // Empty message, the name of the object's class, id 0.
    static void InitFields(AS3Object* object);
};

// The class object of Error: calling it constructs; its prototype is an error instance that
// gets toString.
class ErrorClassObject : public Class {
public:
    explicit ErrorClassObject(ClassTraits* traits) : Class(traits) {}

    bool Call(const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) override;
    AS3Object* MakePrototype() override;
    void InitPrototype(AS3Object* prototype) override;
};

// The class objects of the subclasses: calling constructs; the default prototype set-up.
class ErrorSubclassObject : public Class {
public:
    explicit ErrorSubclassObject(ClassTraits* traits) : Class(traits) {}

    bool Call(const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) override;
    // The default set-up, and "name": the class's name.
    void InitPrototype(AS3Object* prototype) override;
};

ClassTraits* MakeErrorClass(VM& vm, const NativeClassDesc& desc);

} // namespace AS3
} // namespace Rediduduv
