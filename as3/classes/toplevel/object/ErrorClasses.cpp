/*
 * Defines the script error classes as constant records and implements the behaviour they share.
 * Objects are filled at fixed offsets: MakeInstance or MakeSubclassInstance allocates and calls
 * InitFields, then RunConstructor resets the fields and applies the arguments. The same offsets
 * serve the script-visible members, the native getters and the thunks, so layout and tables must
 * change together. Errors are recognised by an ErrorInstanceTraits somewhere in their chain of
 * traits. Error's class object puts toString on its prototype, while the subclasses add only a
 * name to theirs.
 */
#include "as3/classes/toplevel/object/ErrorClasses.h"

#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/classes/toplevel/object/FlashErrorClasses.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/StringManager.h"

namespace Rediduduv {
namespace AS3 {

namespace {

constexpr int32_t kErrorNotImplemented = 1001;
constexpr int32_t kErrorWrongReceiver = 1034;

// Raises TypeError 1034 and returns null for anything that is not an error instance, so a thunk
// just does nothing further on null.
AS3Object* ErrorReceiver(VM& vm, const AS3Value& self) {
    AS3Object* o = self.IsObject() ? static_cast<AS3Object*>(self.AsObject()) : nullptr;
    if (o && IsErrorInstance(o))
        return o;
    vm.ThrowError(ErrorClass::kTypeError, kErrorWrongReceiver);
    return nullptr;
}

void SetStringField(AS3Object* object, uint32_t offset, const RIr::ASString& text) {
    RIr::ASStringEntry* entry = text.GetEntry();
    // The new entry is counted before the old one is released because both may be the same. An
    // entry with a count of 1 goes to 2 and back to 1; releasing first would drop it to 0 while it
    // is still needed.
    entry->AddRef();
    RIr::ASStringEntry*& slot = object->SlotAt<RIr::ASStringEntry*>(int32_t(offset));
    RIr::ASString::ReleaseEntry(slot);
    slot = entry;
}

RIr::ASString GetStringField(AS3Object* object, uint32_t offset) {
    RIr::ASStringEntry* entry = object->SlotAt<RIr::ASStringEntry*>(int32_t(offset));
    // A slot can hold a null pointer, which reads as the empty string, so callers get a usable
    // string in either case.
    return entry ? RIr::ASString(entry) : object->GetVM().GetStringManager().GetEmptyString();
}

void ThunkErrorId(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (AS3Object* o = ErrorReceiver(vm, self))
        result.SetInt(GetErrorId(o));
}

void ThunkGetStackTrace(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (ErrorReceiver(vm, self))
        result.SetString(vm.GetStringManager().GetBuiltin(kBuiltinNull));
}

// The class name of the receiver's traits (not the name member), then ": " and a non-empty
// message. A receiver that is not an error (a subclass's plain prototype) gives its class name.
void ThunkErrorToString(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    AS3Object* o = self.IsObject() ? static_cast<AS3Object*>(self.AsObject()) : nullptr;
    if (!o) {
        vm.ThrowError(ErrorClass::kTypeError, kErrorWrongReceiver);
        return;
    }
    RIr::ASString text = o->GetTraitsName();
    if (IsErrorInstance(o)) {
        // A RangeError with the message "bad" gives "RangeError: bad"; with an empty message it
        // gives just "RangeError", without the colon.
        RIr::ASString message = GetErrorMessage(o);
        if (!message.IsEmpty())
            text = text.ConcatCString(": ").Concat(message);
    }
    result.SetString(text);
}

// These names are arrays and not literals in the table because a string literal can't be a
// template argument, while a constant with static storage can.
constexpr char kGetErrorMessageName[] = "Error$/getErrorMessage()";
constexpr char kThrowErrorName[] = "Error$/throwError()";

// A thunk has a fixed signature with no room for extra data, so the name is built into the
// function: each name yields its own thunk, which raises Error 1001 with it.
template <const char* name>
void ThunkRaiseNotImplemented(VM& vm, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {
    vm.ThrowError(ErrorClass::kError, kErrorNotImplemented, {name});
}

// Dynamic and, unlike Domain, not final: scripts may add properties to errors and derive classes
// from them.
constexpr uint32_t kErrorDynamicClass = NativeTypeDesc::kFlagPresent | NativeTypeDesc::kFlagDynamic;

const NativeMethodDesc kErrorClassMethods[] = {
    {ThunkRaiseNotImplemented<kGetErrorMessageName>, nullptr, "getErrorMessage", nullptr,
     PackMethod(NativeMethodDesc::kMethod, 1, 1), nullptr},
    {ThunkRaiseNotImplemented<kThrowErrorName>, nullptr, "throwError", nullptr,
     PackMethod(NativeMethodDesc::kMethod), nullptr},
};
const NativeMethodDesc kErrorInstanceMethods[] = {
    {ThunkErrorId, nullptr, "errorID", nullptr, PackMethod(NativeMethodDesc::kGetter, 0, 0), nullptr},
    {ThunkGetStackTrace, nullptr, "getStackTrace", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 0),
     nullptr},
};
// Binds message and name straight to the offsets that SetStringField writes, so script and native
// code share the same storage. The id has no entry here; scripts reach it through the errorID
// getter.
const NativeMemberDesc kErrorInstanceMembers[] = {
    {"message", nullptr, PackMember(ErrorInstanceLayout::kMessage, kBindString)},
    {"name", nullptr, PackMember(ErrorInstanceLayout::kName, kBindString)},
};
// Kept out of the instance method table because InitPrototype installs it as a dynamic property of
// the prototype.
const NativeMethodDesc kErrorToString = {
    ThunkErrorToString, nullptr, "toString", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 0), nullptr};

// The counts 2, 0, 2, 2 stand for class methods, class members, instance methods and instance
// members, and must match the tables in kErrorDesc.
const NativeTypeDesc kErrorType = {kErrorDynamicClass, ErrorInstanceLayout::kSize, 2, 0, 2, 2, 0, "Error", "",
                                   &kObjectClassType,  kToplevelNoInterfaces};

// A subclass type has zero counts and the same size as Error: it adds no storage and inherits
// message, name and the id from its parent type.
#define RD_ERROR_TYPE(var, name)                                                                             \
    const NativeTypeDesc var = {kErrorDynamicClass, ErrorInstanceLayout::kSize, 0, 0, 0, 0, 0, name, "",     \
                                &kErrorType,        kToplevelNoInterfaces}
RD_ERROR_TYPE(kArgumentErrorType, "ArgumentError");
RD_ERROR_TYPE(kDefinitionErrorType, "DefinitionError");
RD_ERROR_TYPE(kEvalErrorType, "EvalError");
RD_ERROR_TYPE(kRangeErrorType, "RangeError");
RD_ERROR_TYPE(kReferenceErrorType, "ReferenceError");
RD_ERROR_TYPE(kSecurityErrorType, "SecurityError");
RD_ERROR_TYPE(kSyntaxErrorType, "SyntaxError");
RD_ERROR_TYPE(kTypeErrorType, "TypeError");
RD_ERROR_TYPE(kURIErrorType, "URIError");
RD_ERROR_TYPE(kUninitializedErrorType, "UninitializedError");
RD_ERROR_TYPE(kVerifyErrorType, "VerifyError");
#undef RD_ERROR_TYPE

// The subclass records share one maker function, which tells them from Error by the address of the
// type.
#define RD_ERROR_CLASS(type)                                                                                 \
    { &type, MakeErrorClass, nullptr, nullptr, nullptr, nullptr }
const NativeClassDesc kErrorDesc = {&kErrorType, MakeErrorClass,        kErrorClassMethods,
                                    nullptr,     kErrorInstanceMethods, kErrorInstanceMembers};
const NativeClassDesc kArgumentErrorDesc = RD_ERROR_CLASS(kArgumentErrorType);
const NativeClassDesc kDefinitionErrorDesc = RD_ERROR_CLASS(kDefinitionErrorType);
const NativeClassDesc kEvalErrorDesc = RD_ERROR_CLASS(kEvalErrorType);
const NativeClassDesc kRangeErrorDesc = RD_ERROR_CLASS(kRangeErrorType);
const NativeClassDesc kReferenceErrorDesc = RD_ERROR_CLASS(kReferenceErrorType);
const NativeClassDesc kSecurityErrorDesc = RD_ERROR_CLASS(kSecurityErrorType);
const NativeClassDesc kSyntaxErrorDesc = RD_ERROR_CLASS(kSyntaxErrorType);
const NativeClassDesc kTypeErrorDesc = RD_ERROR_CLASS(kTypeErrorType);
const NativeClassDesc kURIErrorDesc = RD_ERROR_CLASS(kURIErrorType);
const NativeClassDesc kUninitializedErrorDesc = RD_ERROR_CLASS(kUninitializedErrorType);
const NativeClassDesc kVerifyErrorDesc = RD_ERROR_CLASS(kVerifyErrorType);
#undef RD_ERROR_CLASS

// In the order of ErrorClass.
const NativeClassDesc* const kErrorDescs[kErrorClassCount] = {
    &kErrorDesc,
    &kArgumentErrorDesc,
    &kEvalErrorDesc,
    &kRangeErrorDesc,
    &kReferenceErrorDesc,
    &kSecurityErrorDesc,
    &kTypeErrorDesc,
    &kURIErrorDesc,
    &kVerifyErrorDesc,
    &kMemoryErrorClassDesc,
    &kDefinitionErrorDesc,
    &kSyntaxErrorDesc,
    &kUninitializedErrorDesc,
    &kScriptTimeoutErrorClassDesc,
};

} // namespace

const NativeClassDesc* GetErrorClassDesc(ErrorClass cls) {
    // The unsigned comparison also catches a negative value, which turns into a very large one, so
    // such a value gives null instead of an index before the table.
    return uint32_t(cls) < kErrorClassCount ? kErrorDescs[uint32_t(cls)] : nullptr;
}

bool IsErrorInstance(const AS3Object* object) {
    if (!object || object->IsClassObject())
        return false;
    // The object's own traits needn't be ErrorInstanceTraits: for a script class derived from
    // RangeError the match can come one or more steps up. Class objects are turned away before the
    // walk.
    for (Traits* t = object->GetTraits(); t; t = t->GetParent()) {
        if (dynamic_cast<ErrorInstanceTraits*>(t))
            return true;
    }
    return false;
}

int32_t GetErrorId(AS3Object* object) {
    // Nothing is checked here. On an object that is not an error, offset 80 would be read from
    // unrelated memory, so call IsErrorInstance first when in doubt.
    return object->SlotAt<int32_t>(int32_t(ErrorInstanceLayout::kId));
}

RIr::ASString GetErrorMessage(AS3Object* object) {
    return GetStringField(object, ErrorInstanceLayout::kMessage);
}

RIr::ASString GetErrorName(AS3Object* object) {
    return GetStringField(object, ErrorInstanceLayout::kName);
}

// ErrorInstanceTraits -------------------------------------------------------------------------

void ErrorInstanceTraits::InitFields(AS3Object* object) {
    SetStringField(object, ErrorInstanceLayout::kMessage,
                   object->GetVM().GetStringManager().GetEmptyString());
    // Taken from the object's own traits, so an instance of a script class MyError is named
    // "MyError" and not after its native base.
    SetStringField(object, ErrorInstanceLayout::kName, object->GetTraitsName());
    object->SlotAt<int32_t>(int32_t(ErrorInstanceLayout::kId)) = 0;
}

bool ErrorInstanceTraits::MakeInstance(AS3Value& out) {
    if (!InstanceTraits::MakeInstance(out))
        return false;
    InitFields(static_cast<AS3Object*>(out.AsObject()));
    return true;
}

bool ErrorInstanceTraits::MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) {
    // The qualified call skips virtual dispatch and runs the plain allocation on the subclass's
    // traits. The object thus gets the subclass's size and type, and the error fields are filled
    // in afterwards.
    if (!layout->InstanceTraits::MakeInstance(out))
        return false;
    InitFields(static_cast<AS3Object*>(out.AsObject()));
    return true;
}

void ErrorInstanceTraits::RunConstructor(AS3Object* object, uint32_t argc, AS3Value* argv) {
    VM& vm = object->GetVM();
    StringManager& strings = vm.GetStringManager();
    // Starts from the defaults, so arguments left out keep them: ("disk", 7) gives message "disk"
    // and id 7, while ("disk") alone leaves id 0. Repeating the set-up after MakeInstance is
    // harmless, since SetStringField releases what it replaces.
    InitFields(object);
    if (argc >= 1) {
        // Only null is singled out; undefined takes the conversion path below like any other
        // value.
        if (argv[0].IsNull()) {
            SetStringField(object, ErrorInstanceLayout::kMessage, strings.GetNullString());
        } else {
            RIr::ASString text = strings.GetEmptyString();
            if (!argv[0].ToString(text))
                return;
            SetStringField(object, ErrorInstanceLayout::kMessage, text);
        }
    }
    if (argc >= 2) {
        int32_t id = 0;
        // When the conversion fails, the id stays 0.
        if (argv[1].ToInt32(id))
            object->SlotAt<int32_t>(int32_t(ErrorInstanceLayout::kId)) = id;
    }
}

// Class objects -------------------------------------------------------------------------------

bool ErrorClassObject::Call(const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    // The receiver is ignored, so calling the class as a function gives a new error, just as new
    // does.
    return Construct(result, argc, argv);
}

AS3Object* ErrorClassObject::MakePrototype() {
    InstanceTraits* it = GetClassTraits()->GetInstanceTraits();
    AS3Value v;
    // Going through MakeInstance fills the fields, so Error's prototype passes IsErrorInstance and
    // its getters and toString work on it. Null when allocation fails.
    if (!it || !it->MakeInstance(v))
        return nullptr;
    auto* o = static_cast<AS3Object*>(v.AsObject());
    o->AddRef(); // v keeps its own reference until it goes
    return o;
}

void ErrorClassObject::InitPrototype(AS3Object* prototype) {
    // The parent's set-up has to come first, so that the toString set below replaces one the
    // parent may have put there.
    if (Class* parent = GetParentClass())
        parent->InitPrototype(prototype);
    AS3Value toString;
    toString.SetThunk(&kErrorToString);
    prototype->SetDynamicProperty(GetVM().GetStringManager().GetBuiltin(kBuiltinToString), toString,
                                  kAttributeNotEnumerable);
    SetPrototypeConstructor(prototype);
}

bool ErrorSubclassObject::Call(const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    return Construct(result, argc, argv);
}

void ErrorSubclassObject::InitPrototype(AS3Object* prototype) {
    // toString is not set again for a subclass; only the name differs. It is a dynamic property
    // because this default prototype is a plain object without the error slots.
    Class::InitPrototype(prototype);
    InstanceTraits* it = GetClassTraits()->GetInstanceTraits();
    if (!it)
        return;
    prototype->SetDynamicProperty(GetVM().GetStringManager().CreateFromCString("name"),
                                  AS3Value(it->GetName()), kAttributeNotEnumerable);
}

ClassTraits* MakeErrorClass(VM& vm, const NativeClassDesc& desc) {
    // Compares the address of the type record, not its name. Both branches use
    // ErrorInstanceTraits, which IsErrorInstance looks for; with other traits the errors would no
    // longer be recognised.
    if (desc.type == &kErrorType)
        return MakeNativeClassOf<ErrorClassObject, ErrorInstanceTraits>(vm, desc);
    return MakeNativeClassOf<ErrorSubclassObject, ErrorInstanceTraits>(vm, desc);
}

} // namespace AS3
} // namespace Rediduduv
