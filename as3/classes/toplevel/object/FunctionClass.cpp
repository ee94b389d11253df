/*
 * Implements the Function class and the callable objects behind it: plain functions, byte-code
 * closures, native thunks and thunks that check their receiver. FunctionClass builds the objects
 * from traits kept per method or per kind, and each object's Call either runs a native method or
 * goes through one installed byte-code caller. Closures of one method share a captured scope
 * chain, and with it the call entry, when their scopes hold the same objects. Callable values that
 * are not objects get their call, apply and length from separate traits, which MakeFunctionClass
 * registers with the VM. Construct ties new objects to the function's current prototype.
 */
#include "as3/classes/toplevel/object/FunctionClass.h"

#include <cstdio>
#include <cstring>

#include "as3/classes/toplevel/object/ObjectClass.h"
#include "as3/vm/abc/AbcCursor.h"
#include "as3/vm/interp/ChunkedValueStack.h"
#include "as3/vm/interp/ScriptEntry.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "as3/vm/machine/VMHash.h"
#include "as3/vm/machine/VMStats.h"
#include "as3/vm/object/NativeArgCount.h"
#include "as3/vm/object/NativeArgTypes.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// One hook for the whole process, installed through ByteCodeFunction::SetCaller. Until it is set,
// calling a byte-code function throws VerifyError 1001.
ByteCodeCaller FngByteCodeCaller = nullptr;

// One size for every function object, so all kinds come from their traits' free lists.
constexpr size_t FnkFunctionObjectSize = std::max(
    {sizeof(FunctionObject), sizeof(ByteCodeFunction), sizeof(ThunkFunction), sizeof(GuardedThunkFunction)});
// The type records below cast the size to uint16_t, so a larger object would be silently cut to a
// wrong size without this check.
static_assert(FnkFunctionObjectSize <= 0xFFFF, "instance sizes are 16-bit");
static_assert(sizeof(Instance) == 64, "function fields follow the 64-byte object");

// With prefix "[object ", number 12 and suffix "]" the text is "[object Function-12]". The longest
// text built here has 8 + 9 + 10 + 1 = 28 characters, which fits the buffer with its terminator.
// The string is copied because the buffer dies on return.
RIr::ASString FnFunctionNumberText(VM& vm, const char* prefix, uint32_t number, const char* suffix) {
    char text[48];
    snprintf(text, sizeof text, "%sFunction-%u%s", prefix, number, suffix);
    return vm.GetStringManager().CreateCopyFromCString(text);
}

// Reads the arguments of apply from an Array: its length, then elements 0 to length - 1.
bool FnReadArrayArguments(VM& vm, const AS3Value& args, Array<AS3Value>& out) {
    // Null and undefined stand for an empty list, so out stays empty and the call goes ahead
    // without arguments.
    if (args.IsNullOrUndefined())
        return true;
    AS3Object* array = args.IsObject() ? static_cast<AS3Object*>(args.AsObject()) : nullptr;
    // Class objects are turned away before the type code is looked at, because class traits can
    // carry the same code as their instances, as Function's do.
    if (!array || array->IsClassObject() || array->GetTraits()->GetTypeCode() != kTypeArray) {
        vm.ThrowError(ErrorClass::kTypeError, 1116);
        return false;
    }
    AS3Value length;
    RIr::ASString lengthName = vm.GetStringManager().GetBuiltin(kBuiltinLength);
    // A lookup that fails without an exception is not an error here: length then keeps its initial
    // value and goes through the conversion below.
    if (!array->GetProperty(Multiname::FromValue(vm.GetPublicNamespace(), AS3Value(lengthName)), length) &&
        vm.IsExceptionPending())
        return false;
    uint32_t n = 0;
    if (!length.ToUInt32(n))
        return false;
    // All slots are made before any element is read, so a huge length fails here with MemoryError
    // 1000 and not halfway through the reads.
    if (!out.Resize(n)) {
        vm.ThrowError(ErrorClass::kMemoryError, 1000);
        return false;
    }
    for (uint32_t i = 0; i < n; ++i) {
        AS3Value index;
        index.SetUInt(i);
        // An element that is not found leaves its slot at the default value and still counts as an
        // argument. Only an exception raised by the read stops the loop.
        if (!array->GetProperty(Multiname::FromValue(vm.GetPublicNamespace(), index), out[i]) &&
            vm.IsExceptionPending())
            return false;
    }
    return true;
}

// call and apply of every callable form (self is the function).
void FnThunkCall(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    AS3Value thisArg;
    if (argc > 0)
        thisArg = argv[0];
    AS3Value out;
    // The receiver is taken off the front: call(o, 1, 2) arrives with argc 3 and passes on o,
    // count 2 and argv + 1. With no arguments the receiver is a default value and the count stays
    // 0 instead of wrapping below it. The result is written only when the call succeeds.
    if (CallValue(vm, self, thisArg, out, argc > 0 ? argc - 1 : 0, argc > 1 ? argv + 1 : nullptr))
        result = std::move(out);
}

// Does the same job as FnThunkCall with the arguments taken from an array. When that array cannot
// be read, an exception is already pending or the conversion has failed, so it returns without
// calling the function or touching the result.
void FnThunkApply(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    AS3Value thisArg;
    if (argc > 0)
        thisArg = argv[0];
    Array<AS3Value> args;
    if (argc > 1 && !FnReadArrayArguments(vm, argv[1], args))
        return;
    AS3Value out;
    // An empty list passes a null pointer, since there is no element 0 to take the address of.
    if (CallValue(vm, self, thisArg, out, uint32_t(args.GetSize()), args.IsEmpty() ? nullptr : &args[0]))
        result = std::move(out);
}

// Only a bare thunk value shows its number. Function objects, thunk closures and the index kinds
// all give the same fixed text.
void FnThunkToString(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (self.GetKind() == AS3Value::kThunk)
        result.SetString(FnFunctionNumberText(vm, "[object ", NativeMethodNumber(self.AsThunk()), "]"));
    else
        result.SetString(vm.GetStringManager().CreateFromCString("function Function() {}"));
}

// The length of each form: its own entry per traits.
void FnThunkFunctionObjectLength(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (FunctionObject* f = AsFunctionObject(self))
        result.SetUInt(f->GetLength());
}

// The cast also accepts guarded thunks, which derive from ThunkFunction, and a null from
// AsFunctionObject simply stays null. For anything else the result is left as it came in.
void FnThunkThunkFunctionLength(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    FunctionObject* f = AsFunctionObject(self);
    if (auto* thunk = dynamic_cast<ThunkFunction*>(f))
        result.SetUInt(NativeMethodLength(*thunk->GetMethod()));
}

void FnThunkThunkValueLength(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (self.GetKind() == AS3Value::kThunk || self.GetKind() == AS3Value::kThunkClosure)
        result.SetUInt(NativeMethodLength(*self.AsThunk()));
}

// The parameter count of a method in the byte-code file of traits; false when they have none.
bool FnParamCountIn(Traits* traits, uint32_t methodIndex, uint32_t& count) {
    // The count is written only on success, so a caller must test the answer before using it.
    auto* file = traits ? static_cast<VMAbcFile*>(traits->GetAbcFile()) : nullptr;
    if (!file || !file->GetAbcFile())
        return false;
    count = file->GetAbcFile()->GetMethodParamCount(methodIndex);
    return true;
}

void FnThunkMethodIndexValueLength(VM&, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {
    // A method-index value carries no traits, so there is no file to read the signature from:
    // nothing is stored.
}

// The bound object supplies the traits, its vtable turns the index into a method, and the
// byte-code file gives the parameter count. If index 5 holds method index 40, the length is the
// parameter count of method 40. A bare vtable index has no object to start from, and an entry that
// is not a method index has no signature in the file; both leave the result alone.
void FnThunkVTableIndexValueLength(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (self.GetKind() != AS3Value::kVTableIndexClosure || !self.GetClosureObject())
        return;
    Traits* traits = static_cast<AS3Object*>(self.GetClosureObject())->GetTraits();
    VTable* vt = traits->GetVTable();
    int32_t index = self.AsVTableIndex();
    if (!vt || index < 0 || size_t(index) >= vt->GetSize())
        return;
    const AS3Value& entry = (*vt)[size_t(index)];
    uint32_t count = 0;
    if (entry.GetKind() == AS3Value::kMethodIndex && FnParamCountIn(traits, entry.AsMethodIndex(), count))
        result.SetUInt(count);
}

void FnThunkGetPrototype(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    FunctionObject* f = AsFunctionObject(self);
    if (!f)
        return;
    // The constructor property is added on the first read, so it must happen before the object is
    // handed to a script.
    f->CompleteFreshPrototype();
    // Three states are told apart: an object, a prototype set to undefined, and none at all, which
    // reads as null.
    if (AS3Object* p = f->GetPrototypeObject())
        result.SetObject(p);
    else if (f->IsPrototypeUndefined())
        result.SetUndefined();
    else
        result.SetNull();
}

void FnThunkSetPrototype(VM&, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    FunctionObject* f = AsFunctionObject(self);
    if (!f || argc == 0)
        return;
    const AS3Value& v = argv[0];
    // Undefined is recorded as its own state so that the getter can give it back. Other values
    // that are not objects, such as the number 5, are stored as a null prototype.
    if (v.IsUndefined())
        f->SetPrototypeUndefined();
    else
        f->SetPrototypeObject(v.IsObject() ? static_cast<AS3Object*>(v.AsObject()) : nullptr);
}

// FnThunkApply tests argc before it reads argv[0] and argv[1], which is what allows the receiver
// and the array both to be left out.
constexpr uint32_t FnkApplyPacked = PackMethod(NativeMethodDesc::kMethod, 0, 2);
// call's length is 1 (the receiver it names), though it takes any count from none on.
constexpr uint32_t FnkCallPacked = PackMethod(NativeMethodDesc::kMethod, 0, 1) | kNativeRestList;
constexpr uint32_t FnkGetterPacked = PackMethod(NativeMethodDesc::kGetter, 0, 0);
constexpr uint32_t FnkSetterPacked = PackMethod(NativeMethodDesc::kSetter, 1, 1);

const NativeArgType* const FnkSigAny[] = {nullptr};
const NativeArgType* const FnkSigVoidOfAny[] = {nullptr, nullptr};

// Here apply and call are bound under kBuiltinUri. FnkPrototypeMethods lists them again without a
// namespace, as properties of Function.prototype.
const NativeMethodDesc FnkFunctionInstanceMethods[] = {
    {FnThunkGetPrototype, FnkSigAny, "prototype", nullptr, FnkGetterPacked, nullptr},
    {FnThunkSetPrototype, FnkSigVoidOfAny, "prototype", nullptr, FnkSetterPacked, nullptr},
    {FnThunkApply, nullptr, "apply", VM::kBuiltinUri, FnkApplyPacked, nullptr},
    {FnThunkCall, nullptr, "call", VM::kBuiltinUri, FnkCallPacked, nullptr},
    {FnThunkFunctionObjectLength, kSigUInt, "length", nullptr, FnkGetterPacked, nullptr},
};
// The three value tables have no prototype accessors, because a value has no FunctionObject to
// keep a prototype in. They differ only in how length is found.
const NativeMethodDesc FnkThunkValueMethods[] = {
    {FnThunkApply, nullptr, "apply", VM::kBuiltinUri, FnkApplyPacked, nullptr},
    {FnThunkCall, nullptr, "call", VM::kBuiltinUri, FnkCallPacked, nullptr},
    {FnThunkThunkValueLength, kSigUInt, "length", nullptr, FnkGetterPacked, nullptr},
};
const NativeMethodDesc FnkMethodIndexValueMethods[] = {
    {FnThunkApply, nullptr, "apply", VM::kBuiltinUri, FnkApplyPacked, nullptr},
    {FnThunkCall, nullptr, "call", VM::kBuiltinUri, FnkCallPacked, nullptr},
    {FnThunkMethodIndexValueLength, kSigUInt, "length", nullptr, FnkGetterPacked, nullptr},
};
const NativeMethodDesc FnkVTableIndexValueMethods[] = {
    {FnThunkApply, nullptr, "apply", VM::kBuiltinUri, FnkApplyPacked, nullptr},
    {FnThunkCall, nullptr, "call", VM::kBuiltinUri, FnkCallPacked, nullptr},
    {FnThunkVTableIndexValueLength, kSigUInt, "length", nullptr, FnkGetterPacked, nullptr},
};
const NativeMethodDesc FnkThunkFunctionMethods[] = {
    {FnThunkThunkFunctionLength, kSigUInt, "length", nullptr, FnkGetterPacked, nullptr},
};
// Function.prototype's functions.
const NativeMethodDesc FnkPrototypeMethods[] = {
    {FnThunkToString, nullptr, "toString", nullptr, PackMethod(NativeMethodDesc::kMethod, 0), nullptr},
    {FnThunkToString, nullptr, "toLocaleString", nullptr, PackMethod(NativeMethodDesc::kMethod, 0), nullptr},
    {FnThunkApply, nullptr, "apply", nullptr, FnkApplyPacked, nullptr},
    {FnThunkCall, nullptr, "call", nullptr, FnkCallPacked, nullptr},
};

const NativeTypeDesc* const FnkNoInterfaces[] = {nullptr};
constexpr uint32_t FnkDynamic = NativeTypeDesc::kFlagPresent | NativeTypeDesc::kFlagDynamic;

// The 5 here, the 3 and the 1 in the next two records equal the number of entries in the instance
// method tables these types are paired with. Keep them in step when a method is added or removed.
const NativeTypeDesc FnkFunctionType = {
    FnkDynamic,     uint16_t(FnkFunctionObjectSize), 0, 0, 5, 0, 0, "Function", "", &kObjectClassType,
    FnkNoInterfaces};
// Shared by all three value forms. It lacks the dynamic flag that the two object types have, and
// its size is that of a plain Instance since no function fields are needed.
const NativeTypeDesc FnkFunctionValueType = {
    NativeTypeDesc::kFlagPresent, 64, 0, 0, 3, 0, 0, "Function", "", &kObjectClassType, FnkNoInterfaces};
const NativeTypeDesc FnkThunkFunctionType = {
    FnkDynamic,     uint16_t(FnkFunctionObjectSize), 0, 0, 1, 0, 0, "Function", "", &kObjectClassType,
    FnkNoInterfaces};

// These records and the thunk function's have no factory: MakeFunctionClass builds instance traits
// from them directly, and they do not become classes of their own.
const NativeClassDesc FnkThunkValueDesc = {&FnkFunctionValueType, nullptr, nullptr, nullptr,
                                           FnkThunkValueMethods,  nullptr};
const NativeClassDesc FnkMethodIndexValueDesc = {&FnkFunctionValueType,      nullptr, nullptr, nullptr,
                                                 FnkMethodIndexValueMethods, nullptr};
const NativeClassDesc FnkVTableIndexValueDesc = {&FnkFunctionValueType,      nullptr, nullptr, nullptr,
                                                 FnkVTableIndexValueMethods, nullptr};
const NativeClassDesc FnkThunkFunctionDesc = {&FnkThunkFunctionType,   nullptr, nullptr, nullptr,
                                              FnkThunkFunctionMethods, nullptr};

// The class of objects made by new on a function: its prototype is the function's prototype
// object (set once, when the class is made); nothing is added to it.
class FnConstructedObjectClass : public Class {
public:
    explicit FnConstructedObjectClass(ClassTraits* traits) : Class(traits) {}
    // The caller receives a reference of its own, as with FunctionClass::MakePrototype, while
    // pending_ itself is only borrowed.
    AS3Object* MakePrototype() override {
        if (pending_)
            pending_->AddRef();
        return pending_;
    }
    void InitPrototype(AS3Object*) override {}

    // Set just for the GetPrototype call in GetConstructTraits and cleared straight after. Outside
    // that moment it is null and owns nothing.
    AS3Object* pending_ = nullptr;
};

} // namespace

const NativeClassDesc kFunctionClassDesc = {&FnkFunctionType, MakeFunctionClass,          nullptr,
                                            nullptr,          FnkFunctionInstanceMethods, nullptr};

// Drops the low three address bits and folds the upper half into the lower. Address 0x7F0000001000
// shifts to 0xFE000000200, and 0x200 ^ 0xFE0 gives 0xDE0, so the number is 3552. Folding can map
// two records to one number, so use it as a label and not as a key.
uint32_t NativeMethodNumber(const NativeMethodDesc* method) {
    // Method records are static data: their address names them for the run.
    uintptr_t a = reinterpret_cast<uintptr_t>(method) >> 3;
    return uint32_t(a ^ (a >> 32));
}

// Gives a borrowed pointer, or null for everything that is not a function object, including thunk
// and index values. The class object Function must be excluded by hand, since MakeFunctionClass
// gives its traits the same type code as the instances.
FunctionObject* AsFunctionObject(const AS3Value& value) {
    if (!value.IsObject() || !value.AsObject())
        return nullptr;
    auto* o = static_cast<AS3Object*>(value.AsObject());
    if (o->IsClassObject() || o->GetTraits()->GetTypeCode() != kTypeFunction)
        return nullptr;
    return dynamic_cast<FunctionObject*>(o);
}

// FunctionObject -------------------------------------------------------------------------------

FunctionObject::FunctionObject(InstanceTraits* traits) : Instance(traits) {}

// The flag is set before the object is made, so a failed allocation leaves the prototype marked as
// set but empty. The local value gives up its reference on return, and prototype_ keeps the object
// alive.
void FunctionObject::MakeFreshPrototype() {
    prototypeSet_ = true;
    if (InstanceTraits* objectTraits = GetVM().GetObjectInstanceTraits()) {
        AS3Value p;
        if (objectTraits->MakeInstance(p))
            prototype_ = p.AsObject();
    }
}

FunctionObject::~FunctionObject() {
    constructTraits_.Reset();
    prototype_.Reset();
}

// constructPrototype_ is not reported: it serves only as the cache key that GetConstructTraits
// compares.
void FunctionObject::VisitChildren(GCCollector* collector, GCVisitor visitor) {
    Instance::VisitChildren(collector, visitor);
    prototype_.Visit(collector, visitor);
    constructTraits_.Visit(collector, visitor);
}

// The body of a function made by new Function(): it ignores its arguments and succeeds with
// undefined. The callable subclasses replace it.
bool FunctionObject::Call(const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    result.SetUndefined();
    return true;
}

RIr::ASString FunctionObject::GetTraitsName() const {
    return FnFunctionNumberText(GetVM(), "", 0, "");
}

InstanceTraits* FunctionObject::GetOriginTraits() const {
    return GetVM().GetObjectInstanceTraits();
}

// Makes, or finds again, the class that objects built by new belong to. The cache holds for one
// prototype object: after a script assigns another, the pointers differ and the next call builds a
// new class, while older objects keep theirs. A null answer means no prototype object or a failed
// allocation.
ClassTraits* FunctionObject::GetConstructTraits() {
    GCObject* proto = GetPrototypeObject();
    if (!proto)
        return nullptr;
    if (constructTraits_ && constructPrototype_ == proto)
        return constructTraits_.Get();
    VM& vm = GetVM();
    ClassTraits* objectClass = vm.GetBuiltinClassTraits(VM::kClassObject);
    InstanceTraits* objectTraits = vm.GetObjectInstanceTraits();
    if (!objectClass || !objectTraits)
        return nullptr;
    GCPtr<ClassTraits> ct;
    ct.Adopt(new ClassTraits(vm, objectClass));
    if (!ct)
        return nullptr;
    // The new traits take Object's name and have Object as parent, so constructed objects go by
    // that name and inherit its members.
    auto* it =
        new InstanceTraits(vm, objectTraits->GetName(), vm.GetPublicNamespace(), objectTraits, true, false);
    if (!it)
        return nullptr;
    ct->SetInstanceTraits(it);
    auto* klass = CreateNativeClassObject<FnConstructedObjectClass>(ct.Get());
    if (!klass)
        return nullptr;
    // The prototype is handed over through pending_ because GetPrototype takes no argument. It has
    // to be in place before the call, which fixes the class's prototype for good.
    klass->pending_ = static_cast<AS3Object*>(proto);
    klass->GetPrototype();
    klass->pending_ = nullptr;
    // Both cache fields are written only after everything has succeeded, so an early return leaves
    // the previous pair matching.
    constructTraits_ = ct.Get();
    constructPrototype_ = proto;
    return constructTraits_.Get();
}

// Runs once, on the first read of the prototype or the first new. Until then the function and its
// prototype do not refer to each other, so a function that is merely called does not form that
// cycle. Clearing the flag first keeps a nested call from doing the work again.
void FunctionObject::CompleteFreshPrototype() {
    if (!prototypeFresh_)
        return;
    prototypeFresh_ = false;
    if (AS3Object* p = GetPrototypeObject())
        p->SetDynamicProperty(GetVM().GetStringManager().CreateFromCString("constructor"), AS3Value(this),
                              AS3Object::kAttributeNotEnumerable);
}

bool FunctionObject::Construct(AS3Value& result, uint32_t argc, AS3Value* argv) {
    VM& vm = GetVM();
    // The called code may drop the last outside reference to this function, so it is held until
    // the end.
    GCPtr<> keep(this);
    CompleteFreshPrototype();
    ClassTraits* ct = GetConstructTraits();
    // Without traits for a prototype the new object is a plain Object.
    InstanceTraits* it = ct ? ct->GetInstanceTraits() : vm.GetObjectInstanceTraits();
    AS3Value object;
    if (!it || !it->MakeInstance(object)) {
        vm.ThrowError(ErrorClass::kMemoryError, 1000);
        return false;
    }
    // An object the function returns is the result; any other value leaves the new object.
    AS3Value answer;
    if (!Call(object, answer, argc, argv) || vm.IsExceptionPending())
        return false;
    // A returned object reference that is null does not count, and the new object is kept in that
    // case too.
    if (answer.IsObject() && answer.AsObject())
        result = std::move(answer);
    else
        result = std::move(object);
    return true;
}

// ByteCodeFunction -----------------------------------------------------------------------------

CapturedScope::CapturedScope(VM& vm, FunctionInstanceTraits* owner, AS3Value* values, uint32_t count)
    : GCObject(&vm.GetCollector()), owner_(owner), values_(values), count_(count) {}

// Header and values share one block, with the values starting right after the header. Saved scopes
// come first and the current ones follow: with 2 saved and 1 current, the current one lands in
// values[2]. Index 0 is therefore the outermost scope, which GetCallEntry and
// ByteCodeFunction::Call rely on.
CapturedScope* CapturedScope::Make(VM& vm, FunctionInstanceTraits* owner, const AS3Value* saved,
                                   uint32_t savedCount, const AS3Value* scope, uint32_t scopeCount) {
    const uint32_t count = savedCount + scopeCount;
    void* block = Memory::Alloc(sizeof(CapturedScope) + sizeof(AS3Value) * count, kVMStatVM);
    if (!block)
        return nullptr;
    auto* values = reinterpret_cast<AS3Value*>(static_cast<char*>(block) + sizeof(CapturedScope));
    for (uint32_t i = 0; i < savedCount; ++i)
        new (&values[i]) AS3Value(saved[i]);
    for (uint32_t i = 0; i < scopeCount; ++i)
        new (&values[savedCount + i]) AS3Value(scope[i]);
    return ::new (block) CapturedScope(vm, owner, values, count);
}

CapturedScope::~CapturedScope() {
    // The owner remembers its latest chain without keeping it alive, so the chain must take itself
    // out or the owner would be left with a dangling pointer.
    if (owner_ && owner_->GetLastScope() == this)
        owner_->SetLastScope(nullptr);
    // The entry points to the view and the view reads the values, so they are taken down in that
    // order.
    delete entry_;
    delete view_;
    DestroyAS3ValueArray(values_, count_);
    owner_.Reset();
}

// The entry needs no visit of its own: its global is the object in values_[0], which is covered by
// the loop.
void CapturedScope::VisitChildren(GCCollector* collector, GCVisitor visitor) {
    owner_.Visit(collector, visitor);
    for (uint32_t i = 0; i < count_; ++i)
        values_[i].VisitReferents(collector, visitor);
}

// Compares by identity and only for objects. A scope slot that holds a number makes the answer
// false even if both numbers are equal. That costs a new chain but cannot join two different
// scopes.
bool CapturedScope::Holds(const AS3Value* saved, uint32_t savedCount, const AS3Value* scope,
                          uint32_t scopeCount) const {
    if (savedCount + scopeCount != count_)
        return false;
    auto same = [](const AS3Value& a, const AS3Value& b) {
        return a.GetFlags() == b.GetFlags() && a.GetKind() == AS3Value::kObject &&
               a.AsObject() == b.AsObject();
    };
    for (uint32_t i = 0; i < savedCount; ++i) {
        if (!same(values_[i], saved[i]))
            return false;
    }
    for (uint32_t i = 0; i < scopeCount; ++i) {
        if (!same(values_[savedCount + i], scope[i]))
            return false;
    }
    return true;
}

// The entry is made once per chain, and later calls ignore the arguments. That works because a
// chain belongs to the traits of a single method in a single file. A failure is not recorded, so
// the next call tries again.
ScriptEntry* CapturedScope::GetCallEntry(GCObject* fileObject, uint32_t methodIndex) {
    if (entryMade_)
        return entry_;
    auto* file = static_cast<VMAbcFile*>(fileObject);
    AbcFile* abc = file ? file->GetAbcFile() : nullptr;
    const int32_t body = abc ? abc->GetMethodBody(methodIndex) : -1;
    if (body < 0)
        return nullptr;
    auto* entry = new ScriptEntry;
    // An empty chain has no view, so a null view means a failed allocation only when there are
    // values to show.
    auto* view = count_ == 0 ? nullptr : new FixedValueStack(values_, count_);
    if (!entry || (!view && count_ != 0)) {
        delete entry;
        delete view;
        return nullptr;
    }
    entry->file = file;
    entry->bodyIndex = uint32_t(body);
    entry->params = abc->GetMethodParamCount(methodIndex);
    entry->scope = view;
    // The outermost scope acts as the global object; an empty chain or a first value that is not
    // an object gives null.
    entry->global = count_ != 0 && values_[0].IsObject() ? values_[0].AsObject() : nullptr;
    entry->function = true;
    entry_ = entry;
    view_ = view;
    entryMade_ = true;
    return entry_;
}

uint64_t ByteCodeFunction::entryLookups_ = 0;

ByteCodeFunction::ByteCodeFunction(InstanceTraits* traits, GCObject* file, uint32_t methodIndex)
    : FunctionObject(traits), file_(file), methodIndex_(methodIndex) {
    objectMarks_ |= kMarkByteCodeFunction;
}

ByteCodeFunction::~ByteCodeFunction() {
    scope_.Reset();
    file_.Reset();
}

void ByteCodeFunction::VisitChildren(GCCollector* collector, GCVisitor visitor) {
    FunctionObject::VisitChildren(collector, visitor);
    file_.Visit(collector, visitor);
    scope_.Visit(collector, visitor);
}

// Both paths add one to entryLookups_, so the counter grows by one for each request whether or not
// the entry was already cached.
ScriptEntry* ByteCodeFunction::GetCallEntry() {
    return entry_ ? (++entryLookups_, entry_) : MakeCallEntry();
}

ScriptEntry* ByteCodeFunction::MakeCallEntry() {
    // Functions of one method share a chain only with each other: the entry is the method's.
    ++entryLookups_;
    // Without a captured scope there is no entry and the answer is null, so SetCapturedScope has
    // to come before the first request. The pointer is borrowed from the chain, which scope_ keeps
    // alive.
    if (!entry_ && scope_)
        entry_ = scope_->GetCallEntry(file_.Get(), methodIndex_);
    return entry_;
}

void ByteCodeFunction::SetCaller(ByteCodeCaller caller) {
    FngByteCodeCaller = caller;
}

bool ByteCodeFunction::Call(const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    VM& vm = GetVM();
    // No byte code is started while an earlier exception is still waiting to be handled.
    if (vm.IsExceptionPending())
        return false;
    const bool noReceiver = self.IsNullOrUndefined() || (self.IsObject() && !self.AsObject());
    const CapturedScope* chain = scope_.Get();
    // A call without a receiver, as in f(), gets the outermost scope value as its receiver. If
    // there is no chain or it is empty, the null or undefined receiver is passed on as it is.
    const AS3Value& receiver = noReceiver && chain && chain->GetCount() != 0 ? chain->GetValues()[0] : self;
    if (!FngByteCodeCaller) {
        vm.ThrowError(ErrorClass::kVerifyError, 1001);
        return false;
    }
    // Besides the function itself this protects the receiver, which may be a reference into the
    // chain that scope_ holds.
    GCPtr<> keep(this);
    return FngByteCodeCaller(vm, *this, receiver, result, argc, argv);
}

uint32_t ByteCodeFunction::GetLength() const {
    auto* file = static_cast<VMAbcFile*>(file_.Get());
    return file && file->GetAbcFile() ? file->GetAbcFile()->GetMethodParamCount(methodIndex_) : 0;
}

// Null has two meanings: no declared type that can be read, or a type whose class was not found.
// Only the second raises ReferenceError 1014, so a caller has to look for a pending exception to
// tell them apart.
InstanceTraits* ByteCodeFunction::GetResultTraits() {
    auto* file = static_cast<VMAbcFile*>(file_.Get());
    AbcFile* abc = file ? file->GetAbcFile() : nullptr;
    if (!abc || methodIndex_ >= abc->GetMethodCount())
        return nullptr;
    // A method record opens with the parameter count and then the result type, both of variable
    // length. Bytes 02 05 mean two parameters and the type at multiname 5; index 0 means that any
    // type may be returned.
    AbcCursor c = abc->CursorAt(abc->methodInfos[methodIndex_]);
    c.ReadU30(); // parameter count
    uint32_t type = c.ReadU30();
    if (c.HasFailed() || type == 0 || type >= abc->constPool.multinames.GetSize())
        return nullptr;
    VM& vm = GetVM();
    Multiname mn = Multiname::FromAbcMultiname(*file, abc->constPool.multinames[type]);
    ClassTraits* ct = vm.GetClassTraits(mn, file->GetAppDomain());
    if (!ct || !ct->GetInstanceTraits()) {
        vm.ThrowError(ErrorClass::kReferenceError, 1014);
        return nullptr;
    }
    return ct->GetInstanceTraits();
}

RIr::ASString ByteCodeFunction::GetTraitsName() const {
    return FnFunctionNumberText(GetVM(), "", methodIndex_, "");
}

// ThunkFunction --------------------------------------------------------------------------------

ThunkFunction::ThunkFunction(InstanceTraits* traits, const NativeMethodDesc* method, InstanceTraits* origin)
    : FunctionObject(traits), method_(method), origin_(origin) {}

ThunkFunction::~ThunkFunction() {
    origin_.Reset();
}

void ThunkFunction::VisitChildren(GCCollector* collector, GCVisitor visitor) {
    FunctionObject::VisitChildren(collector, visitor);
    origin_.Visit(collector, visitor);
}

bool ThunkFunction::Call(const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    // The answer is collected in a fresh value, so a failing method leaves the caller's result
    // unchanged.
    AS3Value fresh;
    if (!CallNativeMethod(GetVM(), *method_, self, fresh, argc, argv))
        return false;
    result = std::move(fresh);
    return true;
}

RIr::ASString ThunkFunction::GetTraitsName() const {
    return FnFunctionNumberText(GetVM(), "", NativeMethodNumber(method_), "");
}

// Checks the receiver before running the native method, so that a method taken from one class's
// prototype cannot run on an object of an unrelated class. A mismatch throws TypeError 1034.
bool GuardedThunkFunction::Call(const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    VM& vm = GetVM();
    InstanceTraits* receiver =
        receiverClass_ ? receiverClass_->GetClassTraits()->GetInstanceTraits() : nullptr;
    InstanceTraits* objectTraits = vm.GetObjectInstanceTraits();
    // A null or undefined receiver is treated as an Object, so it passes only where the guarding
    // class is Object itself.
    Traits* t = self.IsNullOrUndefined() || (self.IsObject() && !self.AsObject())
                    ? objectTraits
                    : vm.GetValueInstanceTraits(self);
    // Object accepts everything, and other classes accept themselves and their descendants.
    // Functions need the type code test because their traits are made separately per method and
    // per form and do not descend from one another. Class traits are kept out since Function's
    // share that code.
    bool accepted = receiver && t &&
                    (receiver == objectTraits || t->IsParentOrSame(receiver) ||
                     (t->GetTypeCode() == kTypeFunction && receiver->GetTypeCode() == kTypeFunction &&
                      !t->IsClassTraits()));
    if (!accepted) {
        vm.ThrowError(ErrorClass::kTypeError, 1034);
        return false;
    }
    return ThunkFunction::Call(self, result, argc, argv);
}

// Traits ---------------------------------------------------------------------------------------

FunctionInstanceTraits::FunctionInstanceTraits(VM& vm, const NativeClassDesc& desc)
    : InstanceTraits(vm, desc) {
    SetTypeCode(kTypeFunction);
    SetInstanceSize(uint32_t(FnkFunctionObjectSize));
}

// Traits for a single byte-code method. They hold the file, which keeps it alive as long as
// closures can be made from them.
FunctionInstanceTraits::FunctionInstanceTraits(VM& vm, const NativeClassDesc& desc, GCObject* file,
                                               int32_t methodIndex)
    : InstanceTraits(vm, desc), methodIndex_(methodIndex), file_(file) {
    SetTypeCode(kTypeFunction);
    SetInstanceSize(uint32_t(FnkFunctionObjectSize));
}

FunctionInstanceTraits::~FunctionInstanceTraits() {
    file_.Reset();
}

void FunctionInstanceTraits::VisitChildren(GCCollector* collector, GCVisitor visitor) {
    InstanceTraits::VisitChildren(collector, visitor);
    file_.Visit(collector, visitor);
}

// Makes the plain function that does nothing when called, even on traits of a byte-code method.
// Byte-code and thunk functions are placed into AllocInstance blocks by FunctionClass instead. The
// new object's first reference passes to out, hence no AddRef.
bool FunctionInstanceTraits::MakeInstance(AS3Value& out) {
    void* block = AllocInstance();
    if (!block)
        return false;
    out.SetObjectNoAddRef(::new (block) FunctionObject(this));
    return true;
}

FunctionClassTraits::~FunctionClassTraits() {
    vtableIndexValue_.Reset();
    methodIndexValue_.Reset();
    thunkFunction_.Reset();
    thunkValue_.Reset();
}

void FunctionClassTraits::VisitChildren(GCCollector* collector, GCVisitor visitor) {
    ClassTraits::VisitChildren(collector, visitor);
    thunkValue_.Visit(collector, visitor);
    thunkFunction_.Visit(collector, visitor);
    methodIndexValue_.Visit(collector, visitor);
    vtableIndexValue_.Visit(collector, visitor);
}

// Function objects are recognised by type code because their traits differ from method to method.
// Callable values pass unchanged. Null, undefined, class objects and everything else are left to
// the general rule.
bool FunctionClassTraits::Coerce(const AS3Value& value, AS3Value& out) const {
    switch (value.GetKind()) {
    case AS3Value::kThunk:
    case AS3Value::kThunkClosure:
    case AS3Value::kMethodIndex:
    case AS3Value::kVTableIndex:
    case AS3Value::kVTableIndexClosure:
        out = value;
        return true;
    case AS3Value::kObject:
        if (value.AsObject()) {
            Traits* t = static_cast<AS3Object*>(value.AsObject())->GetTraits();
            if (t->GetTypeCode() == kTypeFunction && !t->IsClassTraits()) {
                out = value;
                return true;
            }
        }
        break;
    default:
        break;
    }
    return ClassTraits::Coerce(value, out);
}

// FunctionClass --------------------------------------------------------------------------------

FunctionClass* FunctionClass::Get(VM& vm) {
    // The class object is reached through the constructor stored in the instance traits. The
    // answer is null as long as those traits or the class do not exist.
    auto* ct = dynamic_cast<FunctionClassTraits*>(vm.GetBuiltinClassTraits(VM::kClassFunction));
    InstanceTraits* it = ct ? ct->GetInstanceTraits() : nullptr;
    return it ? static_cast<FunctionClass*>(it->GetConstructor()) : nullptr;
}

FunctionClass::~FunctionClass() {
    methodTraits_.Clear();
}

// The table owns the traits of every method used so far, and they refer back to this class as
// their constructor. The collector needs these edges to see that cycle.
void FunctionClass::VisitChildren(GCCollector* collector, GCVisitor visitor) {
    ConstructingClass::VisitChildren(collector, visitor);
    for (auto it = methodTraits_.begin(); it != methodTraits_.end(); ++it)
        it->value.Visit(collector, visitor);
}

bool FunctionClass::Construct(AS3Value& result, uint32_t argc, AS3Value*) {
    VM& vm = GetVM();
    // Source text is not compiled at run time: any argument, even an empty string, throws
    // EvalError 1066.
    if (argc > 0) {
        vm.ThrowError(ErrorClass::kEvalError, 1066);
        return false;
    }
    InstanceTraits* it = GetClassTraits()->GetInstanceTraits();
    if (!it || !it->MakeInstance(result)) {
        vm.ThrowError(ErrorClass::kMemoryError, 1000);
        return false;
    }
    return true;
}

// Function.prototype is itself a function object, so the instance traits must be set before it is
// made. MakeFunctionClass sets them before it creates the class object.
AS3Object* FunctionClass::MakePrototype() {
    InstanceTraits* it = GetClassTraits()->GetInstanceTraits();
    AS3Value v;
    if (!it || !it->MakeInstance(v))
        return nullptr;
    auto* o = static_cast<AS3Object*>(v.AsObject());
    o->AddRef(); // v's reference goes with v
    return o;
}

void FunctionClass::InitPrototype(AS3Object* prototype) {
    InitParentPrototype(prototype);
    for (const NativeMethodDesc& m : FnkPrototypeMethods)
        AddPrototypeFunction(prototype, m);
    SetPrototypeConstructor(prototype);
}

FunctionInstanceTraits* FunctionClass::GetMethodTraits(GCObject* file, uint32_t methodIndex) {
    // The key is cleared first because the method index ends at byte 12 and the last four bytes
    // would otherwise be random. On a 64-bit build the file pointer fills bytes 0 to 7. The stored
    // traits hold the file, so its address cannot be reused by another file while the entry
    // exists.
    Key16 key = {};
    memcpy(key.bytes, &file, sizeof file);
    memcpy(key.bytes + 8, &methodIndex, sizeof methodIndex);
    if (GCPtr<FunctionInstanceTraits>* found = methodTraits_.Get(key))
        return found->Get();
    GCPtr<FunctionInstanceTraits> traits;
    traits.Adopt(new FunctionInstanceTraits(GetVM(), kFunctionClassDesc, file, int32_t(methodIndex)));
    if (!traits)
        return nullptr;
    traits->SetConstructor(this);
    // Once added, the table keeps the traits alive and the caller gets a borrowed pointer. If
    // adding fails, they are released on return.
    if (!methodTraits_.Add(key, traits))
        return nullptr;
    return traits.Get();
}

// Returns a closure with one reference for the caller, or null when an allocation fails. Closures
// made one after another in the same scopes share a chain and its call entry.
ByteCodeFunction* FunctionClass::MakeByteCodeFunction(GCObject* file, uint32_t methodIndex,
                                                      const AS3Value* saved, uint32_t savedCount,
                                                      const AS3Value* scope, uint32_t scopeCount) {
    FunctionInstanceTraits* traits = GetMethodTraits(file, methodIndex);
    if (!traits)
        return nullptr;
    GCPtr<CapturedScope> chain(traits->GetLastScope());
    // Only the latest chain is remembered: closures made in scopes A, B and then A again get three
    // chains.
    if (!chain || !chain->Holds(saved, savedCount, scope, scopeCount)) {
        chain.Adopt(CapturedScope::Make(GetVM(), traits, saved, savedCount, scope, scopeCount));
        if (!chain)
            return nullptr;
        traits->SetLastScope(chain.Get());
    }
    void* block = traits->AllocInstance();
    if (!block)
        return nullptr;
    auto* f = ::new (block) ByteCodeFunction(traits, file, methodIndex);
    f->SetCapturedScope(chain.Get());
    return f;
}

ThunkFunction* FunctionClass::MakeThunkFunction(const NativeMethodDesc* method, InstanceTraits* origin) {
    InstanceTraits* traits = GetFunctionClassTraits()->GetThunkFunctionTraits();
    void* block = traits && method ? traits->AllocInstance() : nullptr;
    return block ? ::new (block) ThunkFunction(traits, method, origin) : nullptr;
}

// Copies the native methods of a class onto its prototype as function objects. Accessors and
// methods whose vtable entry is not a thunk are passed over, and a function that cannot be
// allocated is left out without an error.
void FunctionClass::AddThunkMethods(Class& k, AS3Object* prototype, bool guarded) {
    InstanceTraits* it = k.GetClassTraits()->GetInstanceTraits();
    VTable* vt = it ? it->GetVTable() : nullptr;
    if (!vt)
        return;
    SlotTable& slots = it->GetSlots();
    for (int64_t i = 0; i < slots.GetEnd(); ++i) {
        SlotEntry& e = slots.GetEntry(i);
        // The slot's index is checked against the vtable before it is used, since a slot may have
        // no entry there.
        if (e.info.GetBindingKind() != kBindMethod || e.info.valueIndex < 0 ||
            size_t(e.info.valueIndex) >= vt->GetSize())
            continue;
        const AS3Value& entry = (*vt)[size_t(e.info.valueIndex)];
        if (entry.GetKind() != AS3Value::kThunk)
            continue;
        GCPtr<> fn;
        if (guarded)
            fn.Adopt(MakeGuardedThunkFunction(&k, entry.AsThunk(), it));
        else
            fn.Adopt(MakeThunkFunction(entry.AsThunk(), it));
        if (fn)
            prototype->SetDynamicProperty(e.name, AS3Value(fn.Get()), AS3Object::kAttributeNotEnumerable);
    }
}

// The class given here is the one that Call later tests receivers against. Traits and size are the
// same as for an unguarded thunk.
GuardedThunkFunction* FunctionClass::MakeGuardedThunkFunction(Class* receiverClass,
                                                              const NativeMethodDesc* method,
                                                              InstanceTraits* origin) {
    InstanceTraits* traits = GetFunctionClassTraits()->GetThunkFunctionTraits();
    void* block = traits && method ? traits->AllocInstance() : nullptr;
    return block ? ::new (block) GuardedThunkFunction(traits, receiverClass, method, origin) : nullptr;
}

// The factory ----------------------------------------------------------------------------------

ClassTraits* MakeFunctionClass(VM& vm, const NativeClassDesc& desc) {
    GCPtr<FunctionClassTraits> ct;
    ct.Adopt(new FunctionClassTraits(vm, desc));
    if (!ct)
        return nullptr;
    // From SetInstanceTraits on, the class traits are responsible for these, so the early returns
    // below need no cleanup of their own.
    auto* it = new FunctionInstanceTraits(vm, desc);
    if (!it)
        return nullptr;
    ct->SetTypeCode(kTypeFunction);
    ct->SetInstanceTraits(it);
    FunctionClass* klass = CreateNativeClassObject<FunctionClass>(ct.Get());
    if (!klass)
        return nullptr;
    // Each slot is a field of ct, so when a later step fails, dropping ct releases the ones
    // already made. The type code is what makes objects with these traits count as functions.
    auto makeTraits = [&](GCPtr<InstanceTraits>& slot, const NativeClassDesc& record) {
        slot.Adopt(new InstanceTraits(vm, record));
        if (!slot)
            return false;
        slot->SetTypeCode(kTypeFunction);
        slot->SetInstanceSize(uint32_t(FnkFunctionObjectSize));
        slot->SetConstructor(klass);
        return true;
    };
    if (!makeTraits(ct->thunkValue_, FnkThunkValueDesc) ||
        !makeTraits(ct->thunkFunction_, FnkThunkFunctionDesc) ||
        !makeTraits(ct->methodIndexValue_, FnkMethodIndexValueDesc) ||
        !makeTraits(ct->vtableIndexValue_, FnkVTableIndexValueDesc) || vm.IsExceptionPending())
        return nullptr;
    // Values carry no traits pointer, so the VM must know which traits serve each kind. The thunk
    // function traits are not registered here, because thunk objects receive theirs when
    // FunctionClass makes them.
    vm.SetFunctionValueTraits(ct->thunkValue_.Get(), ct->methodIndexValue_.Get(),
                              ct->vtableIndexValue_.Get());
    ct->AddRef(); // the caller's reference
    return ct.Get();
}

} // namespace AS3
} // namespace Rediduduv
