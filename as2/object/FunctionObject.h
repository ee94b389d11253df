// Function objects (object type 23): the function operations every callable object answers, and
// the native function object that runs a C++ native. Values fold function objects into function
// references. Script thread only.
#pragma once

#include <cstdint>

#include "as2/call/FnCall.h"
#include "as2/object/Object.h"

namespace Rediduduv {
namespace AS2 {

class Environment;

class FunctionObject : public Object {
public:
    explicit FunctionObject(CycleCollector* collector) : Object(collector) {}

    ObjectType GetObjectType() const override { return ObjectType::kFunction; }
    FunctionRef AsFunctionRef() override { return FunctionRef(this); }

    // The function operations.
    virtual Environment* GetEnvironment(const FnCall& call) { return call.env; }
    virtual void Invoke(const FnCall& call, Object* localFrame, const char* methodName) = 0;
    virtual bool IsNull() const = 0;
    virtual bool IsEqual(const FunctionObject* other) const = 0;
    virtual bool IsNativeFunction() const = 0;
    virtual bool IsScriptFunction() const = 0;
    // A new instance for the new operator; null for plain functions.
    virtual Object* CreateNewObject(Environment* env) {
        (void)env;
        return nullptr;
    }
    virtual int32_t GetParamCount() const { return -1; }
    // Class constructors make their instances natively: a null CreateNewObject is a failure.
    // Other functions construct plain objects.
    virtual bool IsClassConstructor() const { return false; }

    // Runs Invoke unless the environment's call depth is exhausted (then a script error is
    // logged and the result stays as it was). False when the call was not made.
    bool Call(const FnCall& call, Object* localFrame, const char* methodName);

    // The function object of a function reference, null when empty or not a function object.
    static FunctionObject* Of(Object* object) {
        return object && object->GetObjectType() == ObjectType::kFunction
                   ? static_cast<FunctionObject*>(object)
                   : nullptr;
    }
};

class NativeFunctionObject : public FunctionObject {
public:
    NativeFunctionObject(CycleCollector* collector, NativeFunction function)
        : FunctionObject(collector), function_(function) {}

    NativeFunction GetNative() const { return function_; }

    void Invoke(const FnCall& call, Object* localFrame, const char* methodName) override;
    bool IsNull() const override { return function_ == nullptr; }
    bool IsEqual(const FunctionObject* other) const override;
    bool IsNativeFunction() const override { return true; }
    bool IsScriptFunction() const override { return false; }

private:
    NativeFunction function_;
};

// Makes a new instance of a class for the new operator (count 1), null when it cannot.
using CreateInstanceFunction = Object* (*)(Environment* env);

// A class's constructor function: its native initialises the instance CreateNewObject made.
class CtorFunction : public NativeFunctionObject {
public:
    CtorFunction(CycleCollector* collector, NativeFunction constructor, CreateInstanceFunction create)
        : NativeFunctionObject(collector, constructor), create_(create) {}
    Object* CreateNewObject(Environment* env) override { return create_ ? create_(env) : nullptr; }
    bool IsClassConstructor() const override { return create_ != nullptr; }

private:
    CreateInstanceFunction create_;
};

// Calls the function with the arguments: pushed last to first, a record on this stack, the
// function's Invoke with its local frame, then the pushed values dropped. False, result left as
// it was, when fn is empty, an argument cannot be pushed or the call depth is exhausted.
bool CallFunction(Environment* env, const FunctionRef& fn, ObjectInterface* thisObject, const Value* args,
                  int32_t argCount, Value* result, const char* methodName = nullptr);

} // namespace AS2
} // namespace Rediduduv
