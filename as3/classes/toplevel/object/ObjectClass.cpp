/*
 * Implements what scripts get from plain objects: own-property, enumerability and prototype tests,
 * default text, and construction from a value. The thunks are free functions that take the
 * receiver as a value, so primitives can reach them as well as objects; small helpers first sort
 * out null receivers and turn a name argument into text. Two tables publish the thunks: one is
 * bound into the class description, the other is walked by InitPrototype to fill the prototype. A
 * thunk that fails leaves an exception pending in the VM and returns without setting its result.
 */
#include "as3/classes/toplevel/object/ObjectClass.h"

#include <cstdio>
#include <cstring>

#include "as3/classes/toplevel/object/FunctionClass.h"
#include "as3/classes/toplevel/utils/Dictionary.h"
#include "as3/vm/object/NativeArgTypes.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// An object-kind value can still hold a null pointer, so testing for the null and undefined kinds
// alone would let it through to a dereference.
bool ObjIsNullish(const AS3Value& v) {
    return v.IsNullOrUndefined() || (v.IsObject() && !v.AsObject());
}

// Null both for primitives and for an object-kind value holding null. Callers that must tell these
// apart test ObjIsNullish first.
AS3Object* ObjObjectOf(const AS3Value& v) {
    return v.IsObject() ? static_cast<AS3Object*>(v.AsObject()) : nullptr;
}

// A string's node is taken over directly; other kinds go through ToString, which can fail. On
// false the callers return at once and leave their result unset.
bool ObjNameText(const AS3Value& name, RIr::ASString& out) {
    if (name.IsString()) {
        out.AssignEntry(name.AsStringNode());
        return true;
    }
    return name.ToString(out);
}

// Digits only, no leading zero, below 2^32 - 1.
bool ObjIsArrayIndexText(const RIr::ASString& text) {
    size_t n = text.GetSize();
    const char* s = text.ToCStr();
    // Ten digits are enough for the largest index, and a longer text is refused before the loop.
    // "0" passes but "01" does not, because an index has just one spelling.
    if (n == 0 || n > 10 || (n > 1 && s[0] == '0'))
        return false;
    // 64 bits hold the largest ten-digit text, 9999999999, without wrapping, so the range test can
    // wait until the end: "4294967294" is an index, "4294967295" is an ordinary name.
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        v = v * 10 + uint64_t(s[i] - '0');
    }
    return v < 0xFFFFFFFFull;
}

// The checks shared by the methods that need a receiver and one argument.
bool ObjCheckSelfAndArgument(VM& vm, const AS3Value& self, uint32_t argc) {
    // The receiver is tested before the argument count, so a null receiver called with no argument
    // raises 1009, not 1063.
    if (ObjIsNullish(self)) {
        vm.ThrowError(ErrorClass::kTypeError, 1009);
        return false;
    }
    if (argc == 0) {
        vm.ThrowError(ErrorClass::kArgumentError, 1063);
        return false;
    }
    return true;
}

void ObjThunkHasOwnProperty(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    if (!ObjCheckSelfAndArgument(vm, self, argc))
        return;
    bool found = false;
    // The name is the argument's text: a Dictionary answers for the key that text names (never
    // for an object key by identity), a Proxy's hasProperty receives the text.
    RIr::ASString name = vm.GetStringManager().GetEmptyString();
    if (!ObjNameText(argv[0], name))
        return;
    // Objects answer through their own HasProperty; what is left for the other branch is
    // primitives, since null receivers were refused above.
    if (AS3Object* o = ObjObjectOf(self)) {
        found = o->HasProperty(Multiname::FromValue(vm.GetPublicNamespace(), AS3Value(name)), false);
    } else {
        // A primitive's methods belong to its class's prototype, not to the value: only its
        // fields and accessors (a String's length) are its own.
        int64_t index = -1;
        const SlotInfo* s = vm.ResolveMultiname(vm.GetValueInstanceTraits(self),
                                                Multiname::FromValue(vm.GetPublicNamespace(), AS3Value(name)),
                                                index, nullptr);
        found = s && s->GetBindingKind() != kBindMethod;
    }
    // The lookup itself can raise. The result is then left alone so that the pending exception is
    // what the caller sees.
    if (!vm.IsExceptionPending())
        result.SetBool(found);
}

// Climbs the argument's traits and compares the prototype of the class at each level with the
// receiver. Because the traits come from the value, a primitive argument works too. A primitive
// receiver is no prototype and gives false.
void ObjThunkIsPrototypeOf(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    if (!ObjCheckSelfAndArgument(vm, self, argc))
        return;
    AS3Object* o = ObjObjectOf(self);
    bool is = false;
    // An object is not its own prototype: without the identity test, a prototype whose traits lead
    // back to its own class would answer true for itself.
    if (o && !ObjIsNullish(argv[0]) && ObjObjectOf(argv[0]) != o) {
        for (Traits* t = vm.GetValueInstanceTraits(argv[0]); t && !is; t = t->GetParent()) {
            Class* k = GetClassOf(t);
            is = k && k->GetPrototype() == o;
        }
    }
    result.SetBool(is);
}

// Unlike hasOwnProperty, this raises nothing for a null receiver: no branch below applies to it
// and the answer is false.
void ObjThunkPropertyIsEnumerable(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc,
                                  AS3Value* argv) {
    if (argc == 0) {
        vm.ThrowError(ErrorClass::kArgumentError, 1063);
        return;
    }
    AS3Object* o = ObjObjectOf(self);
    const AS3Value& nameValue = argv[0];
    const uint32_t kind = nameValue.GetKind();
    // An array's elements are enumerable own properties; a hole or an index past the length is no
    // property at all.
    if (o && !o->IsClassObject() && o->GetTraits()->GetTypeCode() == kTypeArray &&
        (kind == AS3Value::kInt || kind == AS3Value::kUInt || kind == AS3Value::kNumber)) {
        result.SetBool(o->HasProperty(Multiname::FromValue(vm.GetPublicNamespace(), nameValue), false));
        return;
    }
    RIr::ASString name = vm.GetStringManager().GetEmptyString();
    if (!ObjNameText(nameValue, name))
        return;
    bool enumerable = false;
    if (o) {
        int64_t index = -1;
        // The order of these branches decides the answer: array index texts first, then declared
        // members, then Dictionary entries, then the dynamic table. "3" on an array is therefore
        // asked of its elements, while "03" falls through as a plain name.
        if (!o->IsClassObject() && o->GetTraits()->GetTypeCode() == kTypeArray && ObjIsArrayIndexText(name)) {
            enumerable = o->HasProperty(Multiname::FromValue(vm.GetPublicNamespace(), AS3Value(name)), false);
        } else if (SlotInfo* s = vm.ResolveMultiname(
                       o->GetTraits(), Multiname::FromValue(vm.GetPublicNamespace(), AS3Value(name)), index,
                       o)) {
            // A declared member counts as enumerable when it is bound to data; a method, for
            // example, does not.
            enumerable = IsDataBinding(s->GetBindingKind());
        } else if (auto* dictionary = dynamic_cast<Dictionary*>(o)) {
            // A Dictionary keeps its entries apart from the dynamic table, each enumerable; the
            // text names the entry, as for hasOwnProperty.
            enumerable = dictionary->Find(AS3Value(name)) != nullptr;
        } else {
            DynAttrHash* dyn = o->GetDynamicTable();
            int32_t pos = dyn->Find(name.GetEntry());
            // Dynamic properties are enumerable unless flagged otherwise, so the stored bit is the
            // negative one. The position is tested first because Find gives a negative number for
            // a missing name.
            enumerable = pos >= 0 && !(dyn->GetKey(uint32_t(pos)).flags & DynAttrHash::kNotEnumerable);
        }
    } else if (self.GetKind() == AS3Value::kNamespace) {
        // A Namespace is not an object-kind value, so it has no table to ask. The two names match
        // those its for-in loop visits.
        enumerable = strcmp(name.ToCStr(), "prefix") == 0 || strcmp(name.ToCStr(), "uri") == 0;
    }
    if (!vm.IsExceptionPending())
        result.SetBool(enumerable);
}

// Works on the dynamic table alone: a declared member is not found there and raises ReferenceError
// 1056, as a missing name does.
void ObjThunkSetPropertyIsEnumerable(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc,
                                     AS3Value* argv) {
    if (argc == 0) {
        vm.ThrowError(ErrorClass::kArgumentError, 1063);
        return;
    }
    AS3Object* o = ObjObjectOf(self);
    if (!o) {
        vm.ThrowError(ErrorClass::kTypeError, 1009);
        return;
    }
    RIr::ASString name = vm.GetStringManager().GetEmptyString();
    if (!ObjNameText(argv[0], name))
        return;
    // Leaving out the second argument means true, making the property enumerable again.
    const bool enumerable = argc < 2 || argv[1].ToBoolean();
    DynAttrHash* dyn = o->GetDynamicTable();
    int32_t pos = dyn->Find(name.GetEntry());
    if (pos < 0) {
        vm.ThrowError(ErrorClass::kReferenceError, 1056, {name, vm.ErrorHolderText(self)});
        return;
    }
    // The bit is cleared first and set again only for false, which keeps the entry's other flags
    // and makes repeated calls harmless.
    uint32_t flags = dyn->GetKey(uint32_t(pos)).flags & ~DynAttrHash::kNotEnumerable;
    dyn->SetFlags(uint32_t(pos), enumerable ? flags : flags | DynAttrHash::kNotEnumerable);
    result.SetUndefined();
}

void ObjThunkToString(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    result.SetString(ObjectToStringText(vm, self));
}

// toLocaleString: Object's text, but a class object names itself as a class ("[class C]"), as
// its own toString does. Nothing of the receiver's is called.
void ObjThunkToLocaleString(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    AS3Object* o = ObjObjectOf(self);
    if (o && o->IsClassObject())
        result.SetString(
            vm.GetStringManager().CreateFromCString("[class ").Concat(o->GetTraitsName()).ConcatCString("]"));
    else
        result.SetString(ObjectToStringText(vm, self));
}

void ObjThunkValueOf(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    result = self;
}

constexpr uint32_t ObjkOneArg = PackMethod(NativeMethodDesc::kMethod, 1, 1);
constexpr uint32_t ObjkAnyArgs = PackMethod(NativeMethodDesc::kMethod, 0);
constexpr uint32_t ObjkNoArgs = PackMethod(NativeMethodDesc::kMethod, 0, 0);

// The names and values these take are untyped: each method reads them as it finds them.
const NativeArgType* const ObjkSigBooleanOfAny[] = {&kArgTypeBoolean, nullptr};
const NativeArgType* const ObjkSigAny[] = {nullptr};

// These are bound as members in the built-in namespace. The remaining functions, such as toString
// and valueOf, are reached through the prototype table.
const NativeMethodDesc ObjkObjectInstanceMethods[] = {
    {ObjThunkHasOwnProperty, ObjkSigBooleanOfAny, "hasOwnProperty", VM::kBuiltinUri, ObjkOneArg, nullptr},
    {ObjThunkIsPrototypeOf, ObjkSigBooleanOfAny, "isPrototypeOf", VM::kBuiltinUri, ObjkOneArg, nullptr},
    {ObjThunkPropertyIsEnumerable, nullptr, "propertyIsEnumerable", VM::kBuiltinUri, ObjkAnyArgs, nullptr},
};
// Object.prototype's functions, in their order.
const NativeMethodDesc ObjkObjectPrototypeMethods[] = {
    {ObjThunkHasOwnProperty, ObjkSigBooleanOfAny, "hasOwnProperty", nullptr, ObjkOneArg, nullptr},
    {ObjThunkPropertyIsEnumerable, nullptr, "propertyIsEnumerable", nullptr, ObjkAnyArgs, nullptr},
    {ObjThunkSetPropertyIsEnumerable, nullptr, "setPropertyIsEnumerable", nullptr,
     PackMethod(NativeMethodDesc::kMethod, 1, 2), nullptr},
    {ObjThunkIsPrototypeOf, ObjkSigBooleanOfAny, "isPrototypeOf", nullptr, ObjkOneArg, nullptr},
    {ObjThunkToString, kSigString, "toString", nullptr, ObjkNoArgs, nullptr},
    {ObjThunkToLocaleString, kSigString, "toLocaleString", nullptr, ObjkNoArgs, nullptr},
    {ObjThunkValueOf, ObjkSigAny, "valueOf", nullptr, ObjkNoArgs, nullptr},
};

const NativeTypeDesc* const ObjkNoInterfaces[] = {nullptr};

} // namespace

// The 3 is the number of entries in ObjkObjectInstanceMethods and must change together with that
// table. The null before the interface list is the parent type: Object has none.
const NativeTypeDesc kObjectClassType = {NativeTypeDesc::kFlagPresent | NativeTypeDesc::kFlagDynamic,
                                         64,
                                         0,
                                         0,
                                         3,
                                         0,
                                         0,
                                         "Object",
                                         "",
                                         nullptr,
                                         ObjkNoInterfaces};
const NativeClassDesc kObjectClassDesc = {&kObjectClassType, MakeObjectClass,           nullptr,
                                          nullptr,           ObjkObjectInstanceMethods, nullptr};

ClassTraits* MakeObjectClass(VM& vm, const NativeClassDesc& desc) {
    return MakeNativeClassOf<ObjectClass>(vm, desc);
}

// Function values have no class name to show, so their number stands in for it: method index 12
// gives "[object Function-12]". The buffer has room for the prefix, a sign and ten digits.
RIr::ASString ObjectToStringText(VM& vm, const AS3Value& value) {
    StringManager& sm = vm.GetStringManager();
    char number[32];
    RIr::ASString name = sm.GetEmptyString();
    switch (value.GetKind()) {
    case AS3Value::kThunk:
    case AS3Value::kThunkClosure:
        snprintf(number, sizeof number, "Function-%u", NativeMethodNumber(value.AsThunk()));
        // The number sits in a local buffer, so the string has to be a copy of it.
        name = sm.CreateCopyFromCString(number);
        break;
    case AS3Value::kMethodIndex:
        snprintf(number, sizeof number, "Function-%u", value.AsMethodIndex());
        name = sm.CreateCopyFromCString(number);
        break;
    case AS3Value::kVTableIndex:
    case AS3Value::kVTableIndexClosure:
        snprintf(number, sizeof number, "Function-%d", value.AsVTableIndex());
        name = sm.CreateCopyFromCString(number);
        break;
    default:
        if (AS3Object* o = ObjObjectOf(value)) {
            name = o->GetTraitsName();
        } else if (Traits* t = vm.GetValueInstanceTraits(value)) {
            name = t->GetName();
        }
        break;
    }
    return sm.CreateFromCString("[object ").Concat(name).ConcatCString("]");
}

bool ObjectClass::Construct(AS3Value& result, uint32_t argc, AS3Value* argv) {
    VM& vm = GetVM();
    // A non-null argument is handed back, not copied: the result is the same object or primitive.
    if (argc > 0 && !ObjIsNullish(argv[0])) {
        if (argv[0].GetKind() == AS3Value::kThunk) {
            FunctionClass* functions = FunctionClass::Get(vm);
            GCPtr<> f;
            // Adopt takes the reference the new function came with, and f drops it on return,
            // after the result has been set. A missing Function class ends in the same memory
            // error as a failed allocation.
            if (functions)
                f.Adopt(functions->MakeThunkFunction(argv[0].AsThunk(), vm.GetObjectInstanceTraits()));
            if (!f) {
                vm.ThrowError(ErrorClass::kMemoryError, 1000);
                return false;
            }
            result.SetObject(f.Get());
            return true;
        }
        result = argv[0];
        return true;
    }
    InstanceTraits* it = GetClassTraits()->GetInstanceTraits();
    if (!it || !it->MakeInstance(result)) {
        vm.ThrowError(ErrorClass::kMemoryError, 1000);
        return false;
    }
    return true;
}

void ObjectClass::InitPrototype(AS3Object* prototype) {
    // Table order is the order in which the functions are added to the prototype.
    for (const NativeMethodDesc& m : ObjkObjectPrototypeMethods)
        AddPrototypeFunction(prototype, m);
    SetPrototypeConstructor(prototype);
}

} // namespace AS3
} // namespace Rediduduv
