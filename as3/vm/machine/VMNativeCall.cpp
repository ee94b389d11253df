// Calls of native methods: the count check, the coercion of arguments to their declared types,
// the completion of missing ones; the arguments-ready calls of statically bound code; native
// code's construction of script objects by class name or native type record; the memory errors
// of native code entered from script, and the value operations that enter it.
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "as3/vm/interp/NativeCallEntry.h"
#include "as3/vm/machine/ArgumentList.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/NativeArgCount.h"
#include "as3/vm/script/GlobalObject.h"
#include "as3/vm/script/NativeClass.h"
#include "as3/vm/script/ScriptCalls.h"
#include "kernel/log/Log.h"

namespace Rediduduv {
namespace AS3 {

ClassTraits* VM::FindClassTraitsByNameInDomain(const RIr::ASString& name, const Namespace* ns,
                                               VMAppDomain* domain) const {
    VMAppDomain* d = domain ? domain : defaultDomain_.Get();
    return d && ns ? d->FindClassTraitsByName(name.GetEntry(), ns) : nullptr;
}

ClassTraits* VM::FindOrCreateClass(const RIr::ASString& name, const Namespace* ns, VMAppDomain* domain) {
    if (ClassTraits* found = FindClassTraitsByNameInDomain(name, ns, domain))
        return found;
    // The native classes enter the system domain when they are made.
    auto* global = static_cast<GlobalObject*>(globalObject_.Get());
    return global && ns ? global->GetClassTraitsByName(name.GetEntry(), ns) : nullptr;
}

ClassTraits* VM::FindClassOfNativeName(const char* name, const char* package, VMAppDomain* domain) {
    if (!name)
        return nullptr;
    GCPtr<Namespace> ns;
    ns.Adopt(MakeInternedNamespace(kNamespacePublic, strings_->CreateFromCString(package ? package : "")));
    return ns ? FindOrCreateClass(strings_->CreateFromCString(name), ns.Get(), domain) : nullptr;
}

ClassTraits* VM::GetClassTraitsOfNativeType(const NativeTypeDesc* type) {
    return type ? FindClassOfNativeName(type->name, type->package, systemDomain_.Get()) : nullptr;
}

ClassTraits* VM::GetClassTraitsOfArgType(const NativeArgType* type) {
    if (!type)
        return nullptr;
    // Argument types are static records: each is resolved once.
    if (ClassTraits* const* cached = argTypeClasses_.Get(type))
        return *cached;
    // Held by the system domain, which keeps native classes as long as the machine lives.
    ClassTraits* found = FindClassOfNativeName(type->name, type->package, systemDomain_.Get());
    if (found)
        argTypeClasses_.Set(type, found);
    return found;
}

void VM::GetEmptyValueOfArgType(const NativeArgType* type, AS3Value& out) {
    out.SetUndefined();
    if (!type || !type->name)
        return;
    if (type->package && *type->package) {
        out.SetNull();
        return;
    }
    const char* n = type->name;
    if (strcmp(n, "Boolean") == 0)
        out.SetBool(false);
    else if (strcmp(n, "int") == 0)
        out.SetInt(0);
    else if (strcmp(n, "uint") == 0)
        out.SetUInt(0);
    else if (strcmp(n, "Number") == 0)
        out.SetNumber(std::nan(""));
    else if (strcmp(n, "String") == 0)
        out.SetString(strings_->GetEmptyString());
    else if (strcmp(n, "*") != 0)
        out.SetNull();
}

void VM::GetNativeDefaultValue(const NativeArgDefault& record, AS3Value& out) {
    switch (record.kind) {
    case 1:
        out.SetString(strings_->CreateFromCString(record.text ? record.text : ""));
        break;
    case 3:
        out.SetInt(int32_t(record.integer));
        break;
    case 4:
        out.SetUInt(uint32_t(record.integer));
        break;
    case 6:
        out.SetNumber(record.number);
        break;
    case 10:
        out.SetBool(false);
        break;
    case 11:
        out.SetBool(true);
        break;
    case 12:
        out.SetNull();
        break;
    default:
        out.SetUndefined();
        break;
    }
}

namespace {

// An argument for a parameter of a primitive class that the coercion would give back as it is
// (a Number for Number, a String that is not null for String ...), or a number for a number
// class, converted in place as the coercion converts it. False: the class's coercion decides.
bool NativeCallCoerceInPlace(AS3Value& v, const ClassTraits& cls) {
    const Traits* it = cls.GetInstanceTraits();
    if (!it)
        return false;
    const AS3Value::Kind kind = v.GetKind();
    const bool number = kind == AS3Value::kInt || kind == AS3Value::kUInt || kind == AS3Value::kNumber;
    switch (it->GetTypeCode()) {
    case kTypeNumber:
        if (kind == AS3Value::kInt)
            v.SetNumber(double(v.AsInt()));
        else if (kind == AS3Value::kUInt)
            v.SetNumber(double(v.AsUInt()));
        return number;
    case kTypeInt: {
        int32_t i = 0;
        if (!number || !v.ToInt32(i))
            return false;
        v.SetInt(i);
        return true;
    }
    case kTypeUInt: {
        uint32_t u = 0;
        if (!number || !v.ToUInt32(u))
            return false;
        v.SetUInt(u);
        return true;
    }
    case kTypeBoolean:
        return kind == AS3Value::kBoolean;
    case kTypeString:
        return kind == AS3Value::kString && !v.IsNull();
    default:
        return false;
    }
}

} // namespace

namespace {

// Declared parameters of a native method up to this many are completed in a local array.
constexpr uint32_t kCompletedInPlace = 8;

// As CompleteNativeArguments, into out (room for the method's declared count).
void CompleteInPlace(VM& vm, const NativeMethodDesc& method, uint32_t argc, const AS3Value* argv,
                     AS3Value* out) {
    const uint32_t max = method.GetMaxArgs();
    for (uint32_t i = 0; i < argc; ++i)
        out[i] = argv[i];
    const uint32_t defaults = method.GetDefaultCount() < max ? method.GetDefaultCount() : max;
    const uint32_t firstDefault = max - defaults;
    for (uint32_t i = argc; i < max; ++i) {
        if (i < firstDefault || !method.defaults)
            vm.GetEmptyValueOfArgType(method.GetArgType(i), out[i]);
        else
            vm.GetNativeDefaultValue(method.defaults[i - firstDefault], out[i]);
    }
}

// The method called with its missing arguments completed in a local array; kept out of the
// caller so that the calls with nothing to complete do not carry the array.
[[gnu::noinline]] void CallCompletedInPlace(VM& vm, const NativeMethodDesc& method, const AS3Value& self,
                                            AS3Value& result, uint32_t argc, const AS3Value* argv) {
    AS3Value filled[kCompletedInPlace];
    CompleteInPlace(vm, method, argc, argv, filled);
    method.thunk(vm, self, result, method.GetMaxArgs(), filled);
}

} // namespace

const NativeCallEntry* VM::GetNativeCallEntry(const NativeMethodDesc& method) {
    if (NativeCallEntry* const* made = nativeCallEntries_.Get(&method))
        return *made;
    const uint32_t max = method.GetMaxArgs();
    const bool open = max == NativeMethodDesc::kAnyArgCount || (method.packed & kNativeRestList);
    // What CallNativeEntry does with the declaration: coercion and completion apply to methods of
    // a closed count that declare types (or defaults), up to that count.
    if (method.thunk == &VM::NotImplementedStub || (!open && max > NativeCallEntry::kParams))
        return nullptr;
    auto* entry = new NativeCallEntry;
    if (!entry || !ownedNativeCallEntries_.PushBack(entry)) {
        delete entry;
        return nullptr;
    }
    entry->method = &method;
    entry->vm = this;
    entry->lowest = method.GetMinArgs();
    entry->highest = open ? UINT32_MAX : max;
    entry->typed = method.argTypes && !open;
    if (entry->typed) {
        for (uint32_t i = 0; i < max; ++i) {
            const NativeArgType* type = method.GetArgType(i);
            ClassTraits* cls = type ? GetClassTraitsOfArgType(type) : nullptr;
            const Traits* it = cls ? cls->GetInstanceTraits() : nullptr;
            // "*" names no class: the general path takes such an argument as it is.
            const bool any = !type || (type->name && strcmp(type->name, "*") == 0 && !cls);
            uint8_t kind = any ? NativeCallEntry::kAny : NativeCallEntry::kOther;
            switch (it ? it->GetTypeCode() : kTypeOther) {
            case kTypeNumber:
                kind = NativeCallEntry::kNumber;
                break;
            case kTypeInt:
                kind = NativeCallEntry::kInt;
                break;
            case kTypeUInt:
                kind = NativeCallEntry::kUInt;
                break;
            case kTypeBoolean:
                kind = NativeCallEntry::kBoolean;
                break;
            case kTypeString:
                kind = NativeCallEntry::kString;
                break;
            default:
                break;
            }
            entry->kinds[i] = kind;
        }
    }
    if ((method.argTypes || method.defaults) && !open && max > 0) {
        // The values CompleteInPlace gives; a count that would need a counted one (a String)
        // takes the general path.
        AS3Value all[NativeCallEntry::kParams];
        CompleteInPlace(*this, method, 0, nullptr, all);
        uint32_t first = max;
        while (first > 0 && !all[first - 1].IsString() &&
               !(all[first - 1].IsObject() && all[first - 1].AsObject()))
            --first;
        for (uint32_t i = first; i < max; ++i)
            entry->fill[i] = all[i];
        entry->filled = max;
        if (entry->lowest < first)
            entry->lowest = first;
    }
    if (!nativeCallEntries_.Set(&method, entry))
        return nullptr;
    return entry;
}

bool VM::CoerceNativeArguments(const NativeMethodDesc& method, uint32_t argc, AS3Value* argv) {
    if (!method.argTypes || argc == 0 || (method.packed & kNativeRestList) ||
        method.GetMaxArgs() == NativeMethodDesc::kAnyArgCount)
        return true;
    const uint32_t typed = argc < method.GetMaxArgs() ? argc : method.GetMaxArgs();
    for (uint32_t i = 0; i < typed; ++i) {
        const NativeArgType* type = method.GetArgType(i);
        if (!type)
            continue;
        ClassTraits* cls = GetClassTraitsOfArgType(type);
        if (!cls) {
            // A record naming no class is the table's fault, not the caller's.
            Log::LogError(nullptr, "Native method %s: argument %u names no class %s",
                          method.name ? method.name : "?", i + 1, type->name ? type->name : "?");
            continue;
        }
        if (NativeCallCoerceInPlace(argv[i], *cls))
            continue;
        AS3Value coerced;
        if (!cls->Coerce(argv[i], coerced)) {
            if (!exceptionPending_)
                ThrowError(ErrorClass::kTypeError, 1034,
                           {ErrorValueText(argv[i]), ErrorTypeText(cls->GetInstanceTraits())});
            return false;
        }
        if (exceptionPending_)
            return false;
        argv[i] = std::move(coerced);
    }
    return true;
}

bool VM::CompleteNativeArguments(const NativeMethodDesc& method, uint32_t argc, const AS3Value* argv,
                                 ArgumentList& out) {
    const uint32_t max = method.GetMaxArgs();
    if (!out.Resize(max > argc ? max : argc)) {
        ThrowError(ErrorClass::kMemoryError, 1000);
        return false;
    }
    CompleteInPlace(*this, method, argc, argv, out.GetData());
    return true;
}

bool VM::InvokeNative(const NativeMethodDesc& method, const AS3Value& self, AS3Value& result, uint32_t argc,
                      AS3Value* argv) {
    if (ReportIfNotImplemented(method))
        return true;
    return CallNativeEntry(method, self, result, argc, argv);
}

bool VM::CallNativeEntry(const NativeMethodDesc& method, const AS3Value& self, AS3Value& result,
                         uint32_t argc, AS3Value* argv) {
    if (!NativeAcceptsArgCount(method, argc)) {
        const uint32_t expected = argc < method.GetMinArgs() ? method.GetMinArgs() : method.GetMaxArgs();
        ThrowError(ErrorClass::kArgumentError, 1063,
                   {ErrorNativeMethodText(method, self), ErrorArg::Number(expected), ErrorArg::Number(argc)});
        return false;
    }
    if (!CoerceNativeArguments(method, argc, argv))
        return false;
    const uint32_t failures = Memory::ThreadFailureCount();
    // A native operation that cannot get its memory (a huge split, a huge join) fails with
    // MemoryError 1000 to script rather than ending the process.
    try {
        // The entry may write its result before it has read this.
        AS3Value movedSelf;
        const AS3Value* receiver = &self;
        if (&self == &result) {
            movedSelf = std::move(result);
            receiver = &movedSelf;
        }
        // Methods that declare their types or defaults see every declared argument; the others
        // still tell a missing argument from an undefined one by the count.
        const uint32_t max = method.GetMaxArgs();
        if ((method.argTypes || method.defaults) && !(method.packed & kNativeRestList) &&
            max != NativeMethodDesc::kAnyArgCount && argc < max) {
            if (max <= kCompletedInPlace) {
                // The usual short lists are completed in place, without an argument list.
                CallCompletedInPlace(*this, method, *receiver, result, argc, argv);
            } else {
                ArgumentList filled;
                if (!CompleteNativeArguments(method, argc, argv, filled))
                    return false;
                method.thunk(*this, *receiver, result, filled.GetCount(), filled.GetData());
            }
        } else {
            method.thunk(*this, *receiver, result, argc, argv);
        }
    } catch (const std::bad_alloc&) {
        RaiseOutOfMemory(method.name, &result);
    }
    CheckAllocationFailures(failures, &result);
    return !exceptionPending_;
}

void VM::RaiseOutOfMemory(const char* where, AS3Value* result) {
    try {
        Log::LogError(nullptr, "Out of memory in %s", where ? where : "a native method");
    } catch (const std::bad_alloc&) {
        // A log that cannot store the line loses it; the error still reaches script.
    }
    if (result)
        result->SetUndefined();
    // The work stopped half-way: what it raised before is not its outcome.
    ThrowError(ErrorClass::kMemoryError, 1000);
}

void VM::RaiseAllocationFailures(uint32_t before, AS3Value* result) {
    // A string the pool could not make came back as the empty string, an object the heap could
    // not hold as null: a result may be built on it, so the work fails, and an error it raised
    // on the way (a size it took for wrong, a null it met) is the failure's, not its own. Only
    // the end of script (a time-out, a quit) goes on as it is.
    if (!Memory::HasUnreportedFailuresSince(before))
        return;
    if (result)
        result->SetUndefined();
    if (!exceptionPending_ ||
        (pendingClass_ != ErrorClass::kMemoryError && pendingClass_ != ErrorClass::kScriptTimeoutError))
        ThrowError(ErrorClass::kMemoryError, 1000);
    Memory::MarkThreadFailuresReported();
}

int VM::XmlEquals(const AS3Value& x, const AS3Value& y, bool& ok) {
    ok = true;
    if (!e4x_.equals)
        return 0;
    const uint32_t failures = Memory::ThreadFailureCount();
    int decided = 0;
    try {
        decided = e4x_.equals(*this, x, y, ok);
    } catch (const std::bad_alloc&) {
        RaiseOutOfMemory("XML equality");
    }
    CheckAllocationFailures(failures);
    if (exceptionPending_) {
        ok = false;
        return 2;
    }
    return decided;
}

bool VM::XmlAdd(AS3Value& result, const AS3Value& x, const AS3Value& y) {
    if (!e4x_.add)
        return false;
    const uint32_t failures = Memory::ThreadFailureCount();
    bool added = false;
    try {
        added = e4x_.add(*this, result, x, y);
    } catch (const std::bad_alloc&) {
        RaiseOutOfMemory("XML addition", &result);
    }
    CheckAllocationFailures(failures, &result);
    return added || exceptionPending_;
}

bool VM::ToPrimitiveOfObject(GCObject* object, AS3Value& out, int hint) {
    const uint32_t failures = Memory::ThreadFailureCount();
    bool made = false;
    try {
        made = DefaultValueOfObject(object, out, hint);
    } catch (const std::bad_alloc&) {
        RaiseOutOfMemory("a conversion to a primitive", &out);
    }
    CheckAllocationFailures(failures, &out);
    return made && !exceptionPending_;
}

bool VM::InvokeNativeChecked(NativeThunk thunk, ArgumentList& args) {
    AS3Value* slot = args.GetResultSlot();
    if (!thunk || !slot)
        return false;
    AS3Value receiver(std::move(*slot));
    const uint32_t failures = Memory::ThreadFailureCount();
    try {
        thunk(*this, receiver, *slot, args.GetCount(), args.GetData());
    } catch (const std::bad_alloc&) {
        RaiseOutOfMemory(nullptr, slot);
    }
    CheckAllocationFailures(failures, slot);
    return !exceptionPending_;
}

bool VM::CallByMethodIndex(int32_t index, Traits* traits, ArgumentList& args, uint32_t given) {
    (void)given; // an arguments object of a bound call counts what the call passed
    VTable* vt = traits ? traits->GetVTable() : nullptr;
    AS3Value* slot = args.GetResultSlot();
    if (!vt || !slot || index < 0 || size_t(index) >= vt->GetSize()) {
        ThrowError(ErrorClass::kTypeError, 1006, {"value"});
        return false;
    }
    const AS3Value& entry = (*vt)[size_t(index)];
    if (entry.GetKind() == AS3Value::kMethodIndex) {
        // The frame is pushed, not run: the caller's loop runs it.
        AS3Value receiver(*slot);
        return PushScriptMethod(*this, traits, index, receiver, slot, args.GetCount(), args.GetData());
    }
    if (entry.GetKind() == AS3Value::kThunk)
        return InvokeNativeChecked(entry.AsThunk()->thunk, args);
    ThrowError(ErrorClass::kTypeError, 1006, {"value"});
    return false;
}

void VM::ThrowIfNullOrUndefined(const AS3Value& value) {
    if (value.IsUndefined())
        ThrowError(ErrorClass::kTypeError, 1010);
    else if (value.IsNull())
        ThrowError(ErrorClass::kTypeError, 1009);
}

bool VM::ConstructByName(const char* name, VMAppDomain* domain, AS3Value& out, uint32_t argc,
                         AS3Value* argv) {
    Class* klass = name ? FindClassByName(name, strlen(name), domain) : nullptr;
    if (!klass) {
        if (!exceptionPending_)
            ThrowError(ErrorClass::kReferenceError, 1065, {name ? name : ""});
        return false;
    }
    return Construct(AS3Value(static_cast<GCObject*>(klass)), out, argc, argv);
}

void VM::ConstructValueByName(bool& success, AS3Value& out, const char* name, uint32_t argc, AS3Value* argv) {
    ConstructByName(name, defaultDomain_.Get(), out, argc, argv);
    success = !exceptionPending_ && !out.IsNullOrUndefined();
}

void VM::ConstructNativeByType(bool& success, AS3Value& out, const NativeTypeDesc* type, uint32_t argc,
                               AS3Value* argv) {
    success = false;
    ClassTraits* cls =
        type ? FindClassOfNativeName(type->name, type->package, defaultDomain_.Get()) : nullptr;
    InstanceTraits* it = cls ? cls->GetInstanceTraits() : nullptr;
    if (!it || !it->MakeInstance(out))
        return;
    if (out.IsObject() && out.AsObject())
        it->RunConstructor(static_cast<AS3Object*>(out.AsObject()), argc, argv);
    success = !exceptionPending_;
}

} // namespace AS3
} // namespace Rediduduv
