// The registration of the core classes, and the natives of Object and Function.
#include "as2/classes/CoreClasses.h"

#include <cmath>
#include <new>

#include "as2/call/Environment.h"
#include "as2/classes/ClassSupport.h"
#include "as2/context/ClassBuilder.h"
#include "as2/object/ArrayObject.h"
#include "as2/object/FunctionObject.h"
#include "as2/object/Prototype.h"
#include "rir/display/DisplayObject.h"
#include "rir/display/DisplayObjectBase.h"
#include "rir/string/ASStringEntry.h"

namespace Rediduduv {
namespace AS2 {

namespace {

bool IsDisplayObjectType(ObjectType type) {
    // Rests on the order of the enum: display object types must lie between kMovieClip and
    // kOtherDisplayObject, with no other type among them. A type added outside that range would be
    // treated as an ordinary object by the natives below.
    return type >= ObjectType::kMovieClip && type <= ObjectType::kOtherDisplayObject;
}

// --- Object.prototype ---

void ObjectAddProperty(const FnCall& call) {
    // The answer is set to false first, so each early return below reports a failure without
    // further code.
    call.result->SetBoolean(false);
    if (call.argCount < 2 || !call.thisObject)
        return;
    Environment* env = call.env;
    RIr::ASString name = call.Arg(0)->ToString(env);
    FunctionRef getter = call.Arg(1)->ToFunction(env);
    if (getter.IsEmpty())
        return;
    FunctionRef setter;
    // The setter is optional. When it is missing, or is neither a function nor an unresolved
    // class, it stays empty and the property is still added with its getter alone.
    if (const Value* s = call.Arg(2)) {
        if (s->GetKind() == Value::kFunction || s->GetKind() == Value::kUnresolvedClass)
            setter = s->ToFunction(env);
    }
    GlobalContext* global = env->GetGlobalContext();
    auto* property = new (global->GetHeap()) Property(global->GetCollector());
    if (!property)
        return;
    property->getter = getter;
    property->setter = setter;
    Value value;
    value.SetProperty(property);
    // The value has taken its own count on the property, so the creation count can go. The order
    // matters: released before SetProperty, the property would have no owner left.
    ReleaseCollectable(property);
    call.result->SetBoolean(call.thisObject->SetMemberRaw(env->GetStringContext(), name, value, 0));
}

void ObjectHasOwnProperty(const FnCall& call) {
    if (!call.thisObject)
        return;
    // A call without arguments is not refused: it asks for the member named by the text of
    // undefined.
    RIr::ASString name = call.ArgOrUndefined(0).ToString(call.env);
    call.result->SetBoolean(call.thisObject->HasMember(call.env->GetStringContext(), name, false));
}

void ObjectIsPropertyEnumerable(const FnCall& call) {
    call.result->SetBoolean(false);
    if (call.argCount < 1 || !call.thisObject)
        return;
    const StringContext& st = call.env->GetStringContext();
    RIr::ASString name = call.Arg(0)->ToString(call.env);
    bool present = call.thisObject->HasMember(st, name, false);
    Value member;
    // A member that is present counts as enumerable unless it carries the don't-enumerate flag. If
    // FindMember does not find it, there are no flags to read and the answer of HasMember stands.
    if (present && call.thisObject->FindMember(st, name, &member) &&
        (member.GetMemberFlags() & Value::kDontEnum))
        present = false;
    call.result->SetBoolean(present);
}

void ObjectIsPrototypeOf(const FnCall& call) {
    call.result->SetBoolean(false);
    if (call.argCount < 1 || !call.thisObject || IsDisplayObjectType(call.thisObject->GetObjectType()))
        return;
    ObjectInterface* other = call.Arg(0)->ToObjectInterface(call.env);
    // The question is turned round: the argument is asked whether it is an instance of this
    // object. So A.prototype.isPrototypeOf(a) tests a, not A.prototype. An argument that is no
    // object leaves the answer at false.
    if (other)
        call.result->SetBoolean(other->InstanceOf(call.env, Object::FromInterface(call.thisObject), false));
}

void ObjectWatch(const FnCall& call) {
    call.result->SetBoolean(false);
    if (call.argCount < 2 || !call.thisObject)
        return;
    FunctionRef callback = call.Arg(1)->ToFunction(call.env);
    // Without a callable callback nothing is watched, and the name argument is not converted at
    // all.
    if (callback.IsEmpty())
        return;
    // The optional third argument is kept with the watch for the callback; left out, it stays
    // undefined.
    Value userData;
    if (call.argCount > 2)
        userData = *call.Arg(2);
    RIr::ASString name = call.Arg(0)->ToString(call.env);
    call.result->SetBoolean(call.thisObject->Watch(call.env->GetStringContext(), name, callback, userData));
}

void ObjectUnwatch(const FnCall& call) {
    call.result->SetBoolean(false);
    if (call.argCount < 1 || !call.thisObject)
        return;
    RIr::ASString name = call.Arg(0)->ToString(call.env);
    call.result->SetBoolean(call.thisObject->Unwatch(call.env->GetStringContext(), name));
}

void ObjectToString(const FnCall& call) {
    GlobalContext* global = call.env->GetGlobalContext();
    // A missing this gets the type kNone, which matches neither special case and ends at the
    // general object text.
    ObjectType type = call.thisObject ? call.thisObject->GetObjectType() : ObjectType::kNone;
    if (type == ObjectType::kFunction) {
        call.result->SetString(global->GetBuiltinName(BuiltinNames::kTypeFunction));
        return;
    }
    if (IsDisplayObjectType(type)) {
        // The path while the display object lives in this movie, else "".
        Value character;
        // The bound object is wrapped in a character value because the test for being alive
        // belongs to Value: ToDisplayObject answers null once the character can no longer be
        // reached, and the path is read only after that test.
        character.SetCharacter(Object::FromInterface(call.thisObject)->GetBoundDisplayObject());
        if (character.ToDisplayObject(call.env))
            call.result->SetString(character.GetDisplayObject()->GetPath().GetEntry());
        else
            call.result->SetString(global->GetBuiltinName(BuiltinNames::kEmpty));
        return;
    }
    call.result->SetString(global->GetBuiltinName(BuiltinNames::kObjectObject));
}

void ObjectValueOf(const FnCall& call) {
    // For the script object of a display object the answer is the display object itself as a
    // character value, not the script object bound to it. Other objects answer themselves.
    if (call.thisObject && IsDisplayObjectType(call.thisObject->GetObjectType())) {
        call.result->SetCharacter(Object::FromInterface(call.thisObject)->GetBoundDisplayObject());
        return;
    }
    call.result->SetObjectInterface(call.thisObject);
}

const MethodEntry kObjectMethods[] = {
    {"addProperty", ObjectAddProperty},
    {"hasOwnProperty", ObjectHasOwnProperty},
    {"watch", ObjectWatch},
    {"unwatch", ObjectUnwatch},
    {"isPropertyEnumerable", ObjectIsPropertyEnumerable},
    {"isPrototypeOf", ObjectIsPrototypeOf},
    {"toString", ObjectToString},
    {"valueOf", ObjectValueOf},
    {nullptr, nullptr},
};

// --- Object constructor ---

void ObjectRegisterClass(const FnCall& call) {
    call.result->SetBoolean(false);
    Environment* env = call.env;
    if (call.argCount < 2) {
        env->LogScriptError("Error: Too few parameters for Object.registerClass (%d)", int(call.argCount));
        return;
    }
    RIr::ASString name = call.Arg(0)->ToString(env);
    const Value* ctor = call.Arg(1);
    GlobalContext* global = env->GetGlobalContext();
    // The kind of the second argument chooses the action: a function or an unresolved class
    // registers the name, and null removes its registration. Anything else, undefined included, is
    // logged and leaves the result false, so forgetting a class by mistake does not unregister it.
    switch (ctor->GetKind()) {
    case Value::kFunction:
    case Value::kUnresolvedClass: {
        FunctionRef fn = ctor->ToFunction(env);
        call.result->SetBoolean(global->RegisterClass(env->GetStringContext(), name, fn));
        return;
    }
    case Value::kNull:
        call.result->SetBoolean(global->UnregisterClass(env->GetStringContext(), name));
        return;
    default: {
        RIr::ASString given = ctor->ToString(env);
        env->LogScriptError("Second parameter of Object.registerClass(%s, %s) should be function or null",
                            name.ToCStr(), given.ToCStr());
        return;
    }
    }
}

const MethodEntry kObjectStatics[] = {
    {"registerClass", ObjectRegisterClass},
    {nullptr, nullptr},
};

// new Object() is a plain object; Object(x) called as a function answers x's object: the
// wrapper of a primitive, an object itself, else a new plain object.
void ObjectConstructor(const FnCall& call) {
    // With new, the instance is already there as this, and nothing has to be added to it.
    if (call.construct)
        return;
    Environment* env = call.env;
    if (const Value* arg = call.Arg(0)) {
        switch (arg->GetKind()) {
        case Value::kBoolean:
        case Value::kNumber:
        case Value::kInteger:
        case Value::kString:
            env->PrimitiveValueToObject(call.result, *arg);
            return;
        case Value::kObject:
        case Value::kDisplayObject:
        case Value::kFunction:
            // A value of kind kObject can hold a null pointer. It then counts as no object and
            // falls through to the new plain object below, as null and undefined do.
            if (arg->GetKind() != Value::kObject || arg->GetObject()) {
                *call.result = *arg;
                return;
            }
            break;
        default:
            break;
        }
    }
    GlobalContext* global = env->GetGlobalContext();
    Object* object = new (global->GetHeap()) Object(env);
    // When the heap has no room, object is null and the result is set to a null object; only a
    // real object has a creation count to give back.
    call.result->SetObject(object);
    if (object)
        ReleaseObject(object);
}

// --- Function.prototype ---

// apply and call: the arguments pushed last to first, the function run with the given this,
// the pushed values dropped whatever it did.
void CallWithArguments(const FnCall& call, bool fromArray) {
    call.result->SetUndefined();
    Environment* env = call.env;
    ObjectInterface* thisObject = call.argCount >= 1 ? call.Arg(0)->ToObjectInterface(env) : nullptr;
    // The conversion may have produced an object that nothing else keeps, and the function called
    // below may drop the last other reference. The hold lasts until this native returns.
    ObjectHold holdThis(thisObject ? Object::FromInterface(thisObject) : nullptr);

    // The callee is preferred because it is a full function reference with its local frame, which
    // the call below passes on. The fallback wraps the bare this object and serves when the callee
    // is empty.
    FunctionRef target = call.callee;
    if (target.IsEmpty() && call.thisObject)
        target = FunctionRef(Object::FromInterface(call.thisObject));
    FunctionObject* function = FunctionObject::Of(target.function);

    ValueStack& stack = env->GetStack();
    uint32_t pushed = 0;
    bool complete = true;
    if (fromArray) {
        Object* source = call.argCount >= 2 ? call.Arg(1)->ToObject(env) : nullptr;
        if (source && source->GetObjectType() == ObjectType::kArray) {
            auto* array = static_cast<ArrayObject*>(source);
            // The array is held because dropping it during the loop would leave the element
            // pointers hanging.
            ObjectHold holdArray(array);
            // Going from the last element down puts element 0 on top of the stack, where the call
            // expects its first argument. The increment also runs after a failed push, so pushed
            // is then one too high.
            for (int32_t i = array->GetLength(); i-- > 0 && complete; ++pushed) {
                const Value* element = array->GetElement(i);
                Value copy;
                // A hole in the array has no element, and an undefined value is pushed for it.
                // Skipping it would move the later arguments one place forward.
                if (element)
                    copy = *element;
                complete = stack.Push(copy);
            }
        }
    } else {
        // Argument 0 is the this object and is left out. For f.call(o, a, b) the loop pushes b and
        // then a, and pushed ends at 2. With no arguments at all, i starts at -1 and nothing is
        // pushed.
        for (int32_t i = call.argCount - 1; i >= 1 && complete; --i, ++pushed) {
            // Arguments are addressed by a stack index, so call.Arg(i) may point into the very
            // stack that is about to grow. The local copy keeps the push independent of that.
            Value copy(*call.Arg(i));
            complete = stack.Push(copy);
        }
    }
    if (!complete) {
        --pushed; // the failed push added nothing
        stack.Drop(pushed);
        env->LogScriptError("Error: out of memory for the arguments of a call.\n");
        return;
    }
    if (function) {
        Value result;
        // The arguments are found from the stack's top index downwards, so nothing may be pushed
        // between the loops above and this line. Without arguments there is no top entry of ours,
        // and 0 is passed.
        FnCall inner(&result, thisObject, env, int32_t(pushed), pushed ? stack.GetTopIndex() : 0);
        function->Call(inner, target.localFrame, nullptr);
        stack.Drop(pushed);
        // The result is collected in a local value and handed over after the stack is back at its
        // old height. Until then the caller's result is the undefined set at the start.
        call.result->Assign(result);
        return;
    }
    // Reached when the target is not a function: the arguments must still come off the stack, and
    // the result stays undefined.
    stack.Drop(pushed);
}

void FunctionApply(const FnCall& call) {
    CallWithArguments(call, true);
}

void FunctionCall(const FnCall& call) {
    CallWithArguments(call, false);
}

void FunctionToString(const FnCall& call) {
    call.result->SetString(call.env->GetGlobalContext()->GetBuiltinName(BuiltinNames::kTypeFunction));
}

void FunctionValueOf(const FnCall& call) {
    call.result->SetObject(call.thisObject ? Object::FromInterface(call.thisObject) : nullptr);
}

const MethodEntry kFunctionMethods[] = {
    {"apply", FunctionApply},     {"call", FunctionCall}, {"toString", FunctionToString},
    {"valueOf", FunctionValueOf}, {nullptr, nullptr},
};

// Object and Function need each other's prototypes: whichever is built first gets the links
// the other could not give yet once both exist.
void LinkFunctionObjects(GlobalContext* global, Object* object, Object* functionPrototype) {
    const StringContext& st = global->GetBuildContext();
    // Only missing prototypes are filled in, here and in the loop below, so running this twice
    // does no harm and a prototype set by other code is kept.
    if (object->GetObjectType() == ObjectType::kFunction && !object->GetPrototype())
        object->SetPrototype(st, functionPrototype);
    const MemberTable& members = object->GetMembers();
    // The table is walked by slot, not by entry, so the limit is its capacity and unused slots are
    // skipped.
    for (size_t i = 0; i < members.GetCapacity(); ++i) {
        if (!members.IsUsed(int64_t(i)))
            continue;
        const Value& value = members.At(int64_t(i)).value;
        Object* fn = value.GetKind() == Value::kFunction ? value.GetFunction().function : nullptr;
        // The function prototype is left out because it would otherwise become its own prototype,
        // and a member search along the chain would not end.
        if (fn && fn != functionPrototype && !fn->GetPrototype())
            fn->SetPrototype(st, functionPrototype);
    }
}

void LinkCoreClasses(GlobalContext* global) {
    Object* objectPrototype = global->FindPrototype(BuiltinNames::kObject);
    Object* functionPrototype = global->FindPrototype(BuiltinNames::kFunctionClass);
    // Both registrations call this as their last step. The one that runs first finds the other
    // prototype missing and leaves; the second finds both and links them, so the order in which
    // scripts use the classes does not matter.
    if (!objectPrototype || !functionPrototype)
        return;
    const StringContext& st = global->GetBuildContext();
    // The prototype of Function gets its place under the prototype of Object, which is how
    // functions come to have hasOwnProperty and the other object methods.
    if (!functionPrototype->GetPrototype())
        functionPrototype->SetPrototype(st, objectPrototype);
    for (Object* prototype : {objectPrototype, functionPrototype}) {
        LinkFunctionObjects(global, prototype, functionPrototype);
        Value ctor;
        RIr::ASString name(global->GetBuiltinName(BuiltinNames::kConstructor));
        // The constructor is reached through its prototype's constructor member. Passing it on
        // links the constructor itself as well as the statics stored on it, such as registerClass.
        if (prototype->GetMemberRaw(st, name, &ctor) && ctor.GetKind() == Value::kFunction)
            LinkFunctionObjects(global, ctor.GetFunction().function, functionPrototype);
    }
}

} // namespace

// --- shared support ---

int32_t IntegerArg(const FnCall& call, int32_t i) {
    double n = call.ArgOrUndefined(i).ToNumber(call.env);
    // The limits leave room for fractions that truncate into range: -2147483648.5 becomes
    // -2147483648, and 2147483647.9 becomes 2147483647. The test comes before the cast, which
    // would be undefined for a value outside the range.
    if (std::isnan(n) || n <= -2147483649.0 || n >= 2147483648.0)
        return INT32_MIN;
    return int32_t(n);
}

FunctionRef BuildClassWithStatics(GlobalContext* global, FunctionRef built, const MethodEntry* statics) {
    // An empty constructor, from a class that could not be built, is passed through untouched, so
    // callers can return the answer directly.
    if (!built.IsEmpty() && statics)
        global->InstallMethods(built.function, statics, Value::kDontEnum);
    return built;
}

// --- registration ---

FunctionRef RegisterObjectClass(GlobalContext* global) {
    FunctionRef ctor = BuildBuiltinClass<Prototype>(
        global, {BuiltinNames::kObject, ObjectConstructor, nullptr, kObjectMethods});
    // The statics must be installed before the linking step, which gives function members their
    // prototype. Added afterwards, registerClass would be passed over and stay without one.
    BuildClassWithStatics(global, ctor, kObjectStatics);
    LinkCoreClasses(global);
    return ctor;
}

FunctionRef RegisterFunctionClass(GlobalContext* global) {
    FunctionRef ctor = BuildBuiltinClass<Prototype>(
        global, {BuiltinNames::kFunctionClass, nullptr, nullptr, kFunctionMethods});
    LinkCoreClasses(global);
    return ctor;
}

bool RegisterCoreClasses(GlobalContext* global) {
    static const struct {
        const char* name;
        ClassRegistration registration;
    } kClasses[] = {
        {"Object", RegisterObjectClass},   {"Function", RegisterFunctionClass},
        {"Boolean", RegisterBooleanClass}, {"Number", RegisterNumberClass},
        {"Math", RegisterMathObject},      {"String", RegisterStringClass},
        {"Array", RegisterArrayClass},
    };
    bool all = true;
    // As the registration is the left operand of &&, it runs for each class even after one has
    // failed; the answer is true only when none did.
    for (const auto& c : kClasses)
        all = global->RegisterBuiltinClass(global->CreateConstString(c.name), c.registration) && all;
    return all;
}

} // namespace AS2
} // namespace Rediduduv
