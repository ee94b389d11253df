// The new operator as natives use it: objects made by class constructor or class name, and the
// wrapper objects of primitives.
#include <new>

#include "as2/call/Environment.h"
#include "as2/call/FnCall.h"
#include "as2/context/GlobalContext.h"
#include "as2/object/FunctionObject.h"
#include "as2/object/Object.h"
#include "rir/string/ASString.h"
#include "rir/string/ASStringEntry.h"

namespace Rediduduv {
namespace AS2 {

namespace {

// The class whose object wraps a primitive of the value's kind; -1 for other kinds.
int32_t WrapperClassOf(const Value& value) {
    switch (value.GetKind()) {
    case Value::kBoolean:
        return BuiltinNames::kBoolean;
    case Value::kString:
        return BuiltinNames::kString;
    // Both numeric kinds share one wrapper class.
    case Value::kNumber:
    case Value::kInteger:
        return BuiltinNames::kNumber;
    default:
        return -1;
    }
}

} // namespace

// Records on the object which function constructed it, under the hidden constructor name. The
// flags keep the member out of enumeration and protect it from deletion.
bool Object::SetConstructorMember(const StringContext& st, const FunctionRef& ctor) {
    Value fn;
    fn.SetFunction(ctor);
    RIr::ASString name(st.global->GetBuiltinName(BuiltinNames::kConstructorHidden));
    return SetMemberRaw(st, name, fn, Value::kDontEnum | Value::kDontDelete);
}

// Allocates an instance, links its prototype, then runs ctor on it with argCount arguments read in
// place from the stack. The caller owns one reference to the result and must release it. Null
// means that ctor is not a function object or that no instance could be made.
Object* Environment::ConstructObject(const FunctionRef& ctor, int32_t argCount, int32_t firstArgIndex) {
    FunctionObject* ctorFunction = FunctionObject::Of(ctor.function);
    if (!ctorFunction)
        return nullptr;
    GlobalContext* global = GetGlobalContext();
    // A negative index means the first argument is on top of the stack.
    uint32_t first = firstArgIndex < 0 ? stack_.GetTopIndex() : uint32_t(firstArgIndex);

    // new Object(x): a primitive is wrapped, an object answered itself.
    if (argCount == 1) {
        FunctionRef objectCtor = global->ResolveClass(global->GetBuiltinName(BuiltinNames::kObject));
        const Value* arg = stack_.At(first);
        if (arg && objectCtor.function == ctor.function) {
            Value special;
            bool applies = true;
            switch (arg->GetKind()) {
            case Value::kBoolean:
            case Value::kNumber:
            case Value::kInteger:
            case Value::kString:
                // Comes back into ConstructObject with the wrapper class as ctor, such as the
                // Number class for 5. That is a different function from the Object constructor, so
                // this branch is not entered again.
                PrimitiveValueToObject(&special, *arg);
                break;
            case Value::kObject:
            case Value::kDisplayObject:
                special = *arg;
                break;
            default:
                applies = false;
                break;
            }
            // When wrapping failed or the kind is not listed, as with undefined, construction goes
            // on below as for an ordinary class.
            if (applies && !special.IsUndefined() && special.GetKind() != Value::kUnset) {
                Object* object = special.ToObject(this);
                // special drops its own reference when it goes out of scope, so the caller needs
                // one of its own, just as with a newly made instance.
                if (object)
                    AddRefObject(object);
                return object;
            }
        }
    }

    const StringContext& st = st_;
    Value prototypeValue;
    RIr::ASString prototypeName(global->GetBuiltinName(BuiltinNames::kPrototype));
    // A constructor without a prototype member falls back to the built-in Object prototype.
    if (!ctorFunction->GetMemberRaw(st, prototypeName, &prototypeValue))
        prototypeValue.SetObject(global->GetPrototype(BuiltinNames::kObject));
    Object* prototype = prototypeValue.ToObject(this);

    // Two functions can take part: creating allocates the instance and ctor initialises it. The
    // constructor found through the prototype is preferred for allocation, so an instance gets the
    // native type that constructor makes even when ctor is another function. If that member does
    // not lead to a function object, ctor does both.
    FunctionRef creating = ctor;
    if (prototype) {
        Value member;
        RIr::ASString constructorName(global->GetBuiltinName(BuiltinNames::kConstructor));
        if (prototype->GetMemberRaw(st, constructorName, &member) &&
            (member.GetKind() == Value::kFunction || member.GetKind() == Value::kUnresolvedClass)) {
            FunctionRef fn = member.ToFunction(this);
            if (FunctionObject::Of(fn.function))
                creating = fn;
        }
    }
    // Not null: ctor was checked on entry, and fn replaces it only after the same check.
    FunctionObject* creator = FunctionObject::Of(creating.function);
    Object* instance = creator->CreateNewObject(this);
    // A plain function that makes no object of its own gets a generic Object. A class constructor
    // that returns null has failed, and is reported below.
    if (!instance && !creator->IsClassConstructor())
        instance = new (global->GetHeap()) Object(global->GetCollector());
    if (!instance) {
        RIr::ASString creatorName = global->FindClassName(this, creator);
        RIr::ASString ctorName = global->FindClassName(this, ctorFunction);
        LogScriptError("%s::CreateNewObject returned NULL during creation of %s class instance.",
                       creatorName.GetEntry()->ToCStr(), ctorName.GetEntry()->ToCStr());
        return nullptr;
    }
    // The prototype and constructor link are set before the call, so the constructor's body can
    // already use inherited members.
    instance->SetPrototype(st, prototype);
    instance->SetConstructorMember(st, ctor);
    Value result;
    FnCall call(&result, instance->GetInterface(), this, argCount, first);
    call.construct = true;
    // The constructor's answer is not the new object's: it is dropped.
    ctorFunction->Call(call, ctor.localFrame, nullptr);
    return instance;
}

// Looks the constructor up as a member of scope and passes the arguments on untouched. The result
// is null when the name is missing or is not a function, and otherwise carries the same owned
// reference as ConstructObject.
Object* Environment::ConstructObjectByName(Object* scope, const RIr::ASString& name, int32_t argCount,
                                           int32_t firstArgIndex) {
    if (!scope)
        return nullptr;
    Value member;
    if (!scope->GetMember(this, name, &member))
        return nullptr;
    // An unresolved class is accepted too, since ToFunction below is what turns it into a
    // function; an empty result is caught after that.
    if (member.GetKind() != Value::kFunction && member.GetKind() != Value::kUnresolvedClass)
        return nullptr;
    FunctionRef ctor = member.ToFunction(this);
    if (ctor.IsEmpty())
        return nullptr;
    return ConstructObject(ctor, argCount, firstArgIndex);
}

// Wraps the primitive lying depth entries below the top of the stack, 0 being the top itself. The
// stack is left as it was, and out becomes undefined for other kinds.
void Environment::PrimitiveToObject(Value* out, uint32_t depth) {
    uint32_t top = stack_.GetTopIndex();
    // The comparison comes first because the subtraction is unsigned and would wrap. With top 5
    // and depth 2 the value is at index 3.
    const Value* value = depth <= top ? stack_.At(top - depth) : nullptr;
    int32_t classId = value ? WrapperClassOf(*value) : -1;
    GlobalContext* global = GetGlobalContext();
    if (classId < 0 || !global->GetGlobalObject()) {
        out->SetUndefined();
        return;
    }
    RIr::ASString className(global->GetBuiltinName(size_t(classId)));
    // The primitive's own stack slot serves as the single argument, so nothing has to be pushed.
    Object* object = ConstructObjectByName(global->GetGlobalObject(), className, 1, int32_t(top - depth));
    // out receives the object before the reference owned from ConstructObjectByName is released;
    // the other order could destroy the object first.
    out->SetObject(object);
    if (object)
        ReleaseObject(object);
}

// Does the same for a value that need not be on the stack, by pushing a copy, wrapping it at depth
// 0 and dropping it again.
void Environment::PrimitiveValueToObject(Value* out, const Value& value) {
    if (WrapperClassOf(value) < 0) {
        out->SetUndefined();
        return;
    }
    Value held(value); // the stack may be where value lives
    if (!stack_.Push(held)) {
        out->SetUndefined();
        return;
    }
    Value made;
    PrimitiveToObject(&made, 0);
    stack_.Drop(1);
    out->Assign(made);
}

} // namespace AS2
} // namespace Rediduduv
