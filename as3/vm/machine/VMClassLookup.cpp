// Classes found by name for the class library and the host: through a domain's chain, with
// "Vector.<T>" names, the class object made (its script initialised) on the way.
#include <cmath>
#include <cstring>

#include "as3/classes/toplevel/object/FunctionClass.h"
#include "as3/classes/vec/VectorClass.h"
#include "as3/vm/abc/AbcFile.h"
#include "as3/vm/interp/CallFrame.h"
#include "as3/vm/interp/Interpreter.h"
#include "as3/vm/machine/RunningDomain.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "as3/vm/script/ScriptCalls.h"
#include "kernel/container/Array.h"

namespace Rediduduv {
namespace AS3 {

// The any name stands for the Class builtin here; every other name goes through the ordinary
// look-up, starting at the given domain.
ClassTraits* VM::FindClassTraitsInDomain(const Multiname& mn, VMAppDomain* domain) const {
    if (mn.IsAnyName())
        return builtins_[kClassClass].Get();
    return GetClassTraits(mn, domain);
}

// Null covers several cases: index 0, an index out of range, a name that finds no class, and a
// vector whose element or base cannot be resolved. Callers that must tell an untyped name from a
// failed one test it with IsUntypedAbcName first.
ClassTraits* VM::GetClassTraitsOfAbcName(VMAbcFile& file, uint32_t index) {
    const AbcFile* abc = file.GetAbcFile();
    if (!abc || index == 0 || index >= abc->constPool.multinames.GetSize())
        return nullptr;
    const auto& names = abc->constPool.multinames;
    VMAppDomain* domain = file.GetAppDomain();
    if (names[index].typeParameter < 0)
        return GetClassTraits(Multiname::FromAbcMultiname(file, names[index]), domain);
    // The type names from the outermost in; the reader refused chains that close on themselves.
    Array<uint32_t> chain;
    uint32_t at = index;
    // For Vector.<Vector.<int>>, let entry 9 have type parameter 7, entry 7 have 4, and entry 4 be
    // int with -1. The walk pushes 9 and 7 and stops with at = 4. The size check limits the walk
    // to as many steps as the pool has names.
    while (names[at].typeParameter >= 0) {
        if (chain.GetSize() >= names.GetSize() || !chain.PushBack(at))
            return nullptr;
        at = uint32_t(names[at].typeParameter);
    }
    // Vector.<*> takes every vector of object elements, which this machine's classes do not
    // share as a parent: it names no class, so its parameters and fields stay unchecked.
    Multiname innermost = Multiname::FromAbcMultiname(file, names[at]);
    if (innermost.IsAnyName())
        return nullptr;
    ClassTraits* cls = GetClassTraits(innermost, domain);
    ClassTraits* vector = builtins_[kClassVector].Get();
    // Runs backwards, from the innermost vector out: with the chain 9, 7 and cls = int, entry 7
    // makes Vector.<int> and entry 9 then makes the vector of that. A null cls ends the loop and
    // is returned as the failure.
    for (size_t i = chain.GetSize(); cls && i-- > 0;) {
        // The base is the type name's own name without its argument: only Vector takes one.
        AbcMultiname base = names[chain[i]];
        // base is a copy, so clearing its type parameter leaves the pool's entry as it was.
        base.typeParameter = -1;
        if (!vector || GetClassTraits(Multiname::FromAbcMultiname(file, base), domain) != vector)
            return nullptr;
        cls = VectorClassOfElement(*this, cls);
    }
    return cls;
}

VMAppDomain* VM::GetCurrentAppDomain() const {
    // Unless several domains are in use, the answer is the default domain and the frame stack is
    // not looked at. With several, the domain is that of the file whose code is in the top frame;
    // an empty stack or a frame without a file falls back to the default.
    if (severalDomains_ && interpreter_) {
        FrameStack& frames = interpreter_->GetFrames();
        if (!frames.IsEmpty()) {
            MethodCodeTable* code = frames.Top().GetFile();
            if (code && code->abcFile && code->abcFile->GetAppDomain())
                return code->abcFile->GetAppDomain();
        }
    }
    return defaultDomain_.Get();
}

bool VM::RemoveAppDomain(VMAppDomain* domain) {
    // The system and default domains cannot be removed, and nothing is removed while LoadAbcFile
    // has loadingAbc_ set, since the load still works with its domain. The test for a missing
    // system domain must come before the search below, which starts from it.
    if (loadingAbc_ || !domain || domain == systemDomain_.Get() || domain == defaultDomain_.Get() ||
        !systemDomain_)
        return false;
    VMAppDomain* parent = systemDomain_->FindParentOf(domain);
    // A domain that is not found below the system domain has no parent here, and the call returns
    // false.
    return parent && parent->RemoveChild(domain);
}

namespace {

// The untyped name: no namespace, name or kind.
bool IsUntypedAbcName(const AbcFile& abc, uint32_t index) {
    if (index == 0)
        return true;
    // An index out of range is not untyped: it goes on to GetClassTraitsOfAbcName, which gives
    // null for it.
    if (index >= abc.constPool.multinames.GetSize())
        return false;
    const AbcMultiname& m = abc.constPool.multinames[index];
    // Both 0 and 0xFFFFFFFF count as no namespace.
    return m.kind == 0 && m.nameIndex == 0 && (m.namespaceIndex == 0 || m.namespaceIndex == 0xFFFFFFFF);
}

} // namespace

ClassTraits* VM::GetTraitsOfAbcMultiname(VMAbcFile& file, uint32_t index) {
    const AbcFile* abc = file.GetAbcFile();
    if (!abc)
        return nullptr;
    // An untyped name gives the Class builtin, which keeps it apart from a name that resolves to
    // nothing and gives null.
    if (IsUntypedAbcName(*abc, index))
        return builtins_[kClassClass].Get();
    return GetClassTraitsOfAbcName(file, index);
}

ClassTraits* VM::ResolveClassOfMultiname(VMAbcFile& file, uint32_t index) {
    const AbcFile* abc = file.GetAbcFile();
    if (abc && index > 0 && index < abc->constPool.multinames.GetSize()) {
        // Only a plain entry, of kind 0 and without a type parameter, may take the short cut. The
        // namespace is compared as well as the text, so an Object in another namespace still takes
        // the full look-up.
        const AbcMultiname& m = abc->constPool.multinames[index];
        // The commonest declared type needs no look-up; the public Object is the only class of
        // that name a file can reach.
        if (m.kind == 0 && m.typeParameter < 0 && abc->constPool.GetString(m.nameIndex).View() == "Object" &&
            file.GetNamespace(m.namespaceIndex) == GetPublicNamespace())
            return builtins_[kClassObject].Get();
    }
    return GetTraitsOfAbcMultiname(file, index);
}

// Writes the value a variable of the declared type starts with: false for Boolean, 0 for int and
// uint, NaN for Number and null for other classes. An untyped name, a name that finds no class and
// Class itself keep the undefined set at the start.
void VM::GetDefaultValueOfAbcType(VMAbcFile& file, uint32_t index, AS3Value& out) {
    out.SetUndefined();
    const AbcFile* abc = file.GetAbcFile();
    if (!abc || IsUntypedAbcName(*abc, index))
        return;
    ClassTraits* cls = GetClassTraitsOfAbcName(file, index);
    if (!cls || cls == builtins_[kClassClass].Get())
        return;
    InstanceTraits* it = cls->GetInstanceTraits();
    if (cls == builtins_[kClassBoolean].Get())
        out.SetBool(false);
    else if (cls == builtins_[kClassInt].Get())
        out.SetInt(0);
    else if (cls == builtins_[kClassUInt].Get())
        out.SetUInt(0);
    else if (cls == builtins_[kClassNumber].Get() || (it && it->GetTypeCode() == kTypeNumber))
        out.SetNumber(std::nan(""));
    else
        out.SetNull();
}

// For a class this gives the traits of the instances it makes, not those of the class object;
// GetValueClassTraits is the counterpart that gives the class traits. Null counts as an Object.
Traits* VM::GetValueTypeTraits(const AS3Value& value) const {
    if (value.IsNull())
        return GetBuiltinInstanceTraits(kClassObject);
    if (value.GetKind() == AS3Value::kClassTraitsKind) {
        InstanceTraits* it = value.AsClassTraits() ? value.AsClassTraits()->GetInstanceTraits() : nullptr;
        // Class traits that are null or have no instance traits are reported as void, so this
        // branch does not pass on a missing pointer of its own.
        return it ? it : GetBuiltinInstanceTraits(kClassVoid);
    }
    if (value.IsObject()) {
        Traits* t = static_cast<AS3Object*>(value.AsObject())->GetTraits();
        // A class can arrive as bare class traits, handled above, or as a class object. Stepping
        // from its class traits to the instance traits gives both forms the same answer.
        if (t->IsClassTraits() && static_cast<ClassTraits*>(t)->GetInstanceTraits())
            return static_cast<ClassTraits*>(t)->GetInstanceTraits();
        return t;
    }
    return GetValueInstanceTraits(value);
}

// Sorts a declared type into a small code: 2 for any, 3 for an object, and 5 to 9 for Boolean,
// int, uint, Number and String. Untyped names, names that find no class, Object and Function all
// count as any.
uint32_t VM::GetClassKindOfMultiname(VMAbcFile& file, uint32_t index) {
    constexpr uint32_t kAny = 2, kObject = 3;
    const AbcFile* abc = file.GetAbcFile();
    if (!abc || IsUntypedAbcName(*abc, index))
        return kAny;
    ClassTraits* cls = GetClassTraitsOfAbcName(file, index);
    if (!cls || cls == builtins_[kClassObject].Get())
        return kAny;
    InstanceTraits* it = cls->GetInstanceTraits();
    // A class without instance traits is switched on as 0 rather than read through a null pointer.
    switch (it ? it->GetTypeCode() : 0) {
    case kTypeBoolean:
        return 5;
    case kTypeInt:
        return 6;
    case kTypeUInt:
        return 7;
    case kTypeNumber:
        return 8;
    case kTypeString:
        return 9;
    case kTypeFunction:
        return kAny;
    default:
        return kObject;
    }
}

// A class value gives its own class traits, while an instance gives the class that made it. Null,
// undefined and kinds without a case of their own are reported as Object.
ClassTraits* VM::GetValueClassTraits(const AS3Value& value) {
    switch (value.GetKind()) {
    case AS3Value::kBoolean:
        return builtins_[kClassBoolean].Get();
    case AS3Value::kInt:
        return builtins_[kClassInt].Get();
    case AS3Value::kUInt:
        return builtins_[kClassUInt].Get();
    case AS3Value::kNumber:
        return builtins_[kClassNumber].Get();
    case AS3Value::kThunk:
    case AS3Value::kMethodIndex:
    case AS3Value::kVTableIndex:
    case AS3Value::kThunkClosure:
    case AS3Value::kVTableIndexClosure:
        return builtins_[kClassFunction].Get();
    case AS3Value::kClassTraitsKind:
        return value.AsClassTraits();
    case AS3Value::kString:
        // A string value can itself be null; it is then reported as Object, as a null object
        // reference is.
        return value.IsNull() ? builtins_[kClassObject].Get() : builtins_[kClassString].Get();
    case AS3Value::kNamespace:
        return builtins_[kClassNamespace].Get();
    case AS3Value::kObject: {
        auto* o = static_cast<AS3Object*>(value.AsObject());
        if (!o)
            return builtins_[kClassObject].Get();
        Traits* t = o->GetTraits();
        if (t->IsClassTraits())
            return static_cast<ClassTraits*>(t);
        // The class is reached through the constructor held by the object's traits; traits without
        // one fall back to Object.
        Class* klass = t->GetConstructor();
        return klass ? klass->GetClassTraits() : builtins_[kClassObject].Get();
    }
    default:
        return builtins_[kClassObject].Get();
    }
}

// Null and undefined belong to no type, not even Object, so they are refused before the test that
// accepts everything else for Object.
bool VM::IsOfType(const AS3Value& value, ClassTraits* type) const {
    if (value.IsNullOrUndefined() || !type)
        return false;
    if (type == builtins_[kClassObject].Get())
        return true;
    // Numbers belong to each numeric class whose range holds them.
    if (value.IsNumeric()) {
        // A double holds every int and uint exactly, so one range test serves all numeric kinds. 5
        // passes as int, uint and Number, -1 fails as uint, 4294967295 fails as int, and 3.5
        // passes only as Number. NaN fails both integer ranges because its comparisons are false.
        double d = value.GetKind() == AS3Value::kInt    ? double(value.AsInt())
                   : value.GetKind() == AS3Value::kUInt ? double(value.AsUInt())
                                                        : value.AsNumber();
        if (type == builtins_[kClassNumber].Get())
            return true;
        if (type == builtins_[kClassInt].Get())
            return d >= -2147483648.0 && d <= 2147483647.0 && d == std::trunc(d);
        if (type == builtins_[kClassUInt].Get())
            return d >= 0.0 && d <= 4294967295.0 && d == std::trunc(d);
    }
    Traits* traits = GetValueInstanceTraits(value);
    // A class object carries its class traits; as a value it is an instance of Class.
    if (traits && traits->IsClassTraits()) {
        ClassTraits* classClass = builtins_[kClassClass].Get();
        traits = classClass ? classClass->GetInstanceTraits() : nullptr;
    }
    Traits* wanted = type->GetInstanceTraits();
    return traits && wanted && traits->IsParentOrSame(wanted);
}

// A name that finds no class gives false, and this method raises no error of its own for it. Only
// the traits are looked up; the class object is not requested. A null domain means the one of the
// running code.
bool VM::IsOfClassName(const AS3Value& value, const char* name, VMAppDomain* domain) {
    if (!name || !*name)
        return false;
    Multiname mn = Multiname::FromQualifiedName(*this, strings_->CreateFromCString(name));
    ClassTraits* cls = GetClassTraits(mn, domain ? domain : GetCurrentAppDomain());
    return cls && IsOfType(value, cls);
}

// Null means either that the method declares no result type ("*" included) or that its type finds
// no class.
InstanceTraits* VM::GetResultTraitsOfThunk(const NativeMethodDesc& method) {
    const NativeArgType* type = method.GetResultType();
    if (!type || !type->name || strcmp(type->name, "*") == 0)
        return nullptr;
    ClassTraits* cls = GetClassTraitsOfArgType(type);
    return cls ? cls->GetInstanceTraits() : nullptr;
}

// Finds the declared result type of whatever form a callable takes, without calling it. Null means
// that the type is unknown or undeclared, or that the value is not callable.
InstanceTraits* VM::GetResultTraitsOfCallable(const AS3Value& value) {
    auto ofMethod = [&](Traits* traits, uint32_t method) -> InstanceTraits* {
        auto* file = traits ? static_cast<VMAbcFile*>(traits->GetAbcFile()) : nullptr;
        ClassTraits* cls = nullptr;
        // An untyped result succeeds with a null class, so cls is tested apart from the return
        // value.
        if (!file || !file->GetMethodReturnType(method, cls) || !cls)
            return nullptr;
        return cls->GetInstanceTraits();
    };
    auto ofEntry = [&](Traits* traits, int32_t index) -> InstanceTraits* {
        VTable* vt = traits ? traits->GetVTable() : nullptr;
        if (!vt || index < 0 || size_t(index) >= vt->GetSize())
            return nullptr;
        const AS3Value& entry = (*vt)[size_t(index)];
        // A table entry is either a native thunk, which carries its own result type, or a script
        // method. A method index has meaning only within its own file, so the owning traits are
        // found first and ofMethod reads the type from their file.
        if (entry.GetKind() == AS3Value::kThunk)
            return GetResultTraitsOfThunk(*entry.AsThunk());
        uint32_t method = 0;
        Traits* owner = FindScriptMethodOwner(traits, index, method);
        return owner ? ofMethod(owner, method) : nullptr;
    };
    switch (value.GetKind()) {
    case AS3Value::kThunk:
    case AS3Value::kThunkClosure:
        return GetResultTraitsOfThunk(*value.AsThunk());
    case AS3Value::kMethodIndex:
        return ofMethod(static_cast<Traits*>(value.GetMethodTraits()), value.AsMethodIndex());
    case AS3Value::kVTableIndex:
        return ofEntry(static_cast<Traits*>(value.GetMethodTraits()), value.AsVTableIndex());
    case AS3Value::kVTableIndexClosure: {
        auto* bound = static_cast<AS3Object*>(value.GetClosureObject());
        Traits* traits = bound ? bound->GetTraits() : nullptr;
        // The closure's index applies to the table of an ancestor, the given number of steps up.
        // With C extending B extending A, an object of C and a depth of 2 end at A. Using C's own
        // table could pick an override with another result type. The climb stops at the root if
        // the depth is greater.
        for (uint32_t up = value.GetClosureBaseDepth(); traits && up > 0 && traits->GetParent(); --up)
            traits = traits->GetParent();
        return ofEntry(traits, value.AsVTableIndex());
    }
    case AS3Value::kObject: {
        auto* o = static_cast<AS3Object*>(value.AsObject());
        if (!o)
            return nullptr;
        // For a class object the result is taken to be an instance of that class.
        if (o->IsClassObject())
            return static_cast<Class*>(o)->GetClassTraits()->GetInstanceTraits();
        if (auto* fn = dynamic_cast<FunctionObject*>(o))
            return fn->GetResultTraits();
        return GetObjectInstanceTraits();
    }
    default:
        return nullptr;
    }
}

Class* VM::GetClassObject(ClassTraits* traits) {
    // An instance traits' constructor field tells whether the class object exists yet, so a class
    // already made is returned without running script.
    InstanceTraits* it = traits ? traits->GetInstanceTraits() : nullptr;
    if (!it)
        return nullptr;
    // A script class's object is made by its script's initialiser, which runs here if it has
    // not started.
    if (!it->GetConstructor())
        traits->MakeClass();
    // An error raised by the script initialiser may still sit in the interpreter; it must be moved
    // to the machine before the next line tests for it. An exception that was already pending also
    // makes the result null.
    TakeInterpreterException();
    return exceptionPending_ ? nullptr : it->GetConstructor();
}

// Takes a length throughout, so the text needs no terminator; the recursive call relies on this,
// as it passes a slice of the same text. A null domain is passed down unchanged and replaced only
// when a plain name is looked up.
Class* VM::FindClassByName(const char* text, size_t length, VMAppDomain* domain) {
    if (!text || length == 0)
        return nullptr;
    static constexpr char kVectorPrefix[] = "Vector.<";
    constexpr size_t kPrefixLength = sizeof(kVectorPrefix) - 1;
    if (length > kPrefixLength && memcmp(text, kVectorPrefix, kPrefixLength) == 0) {
        // The last '>' closes the outer name, so nested element names keep theirs.
        const char* close = static_cast<const char*>(memrchr(text, '>', length));
        // Refuses a missing '>' and an empty element: in "Vector.<>" the '>' is at offset 8, right
        // after the prefix.
        if (!close || close <= text + kPrefixLength)
            return nullptr;
        // "Vector.<Vector.<int>>" has 21 characters and its last '>' at offset 20, so 20 - 8 = 12
        // characters go down, "Vector.<int>". The next level finds '>' at 11 and passes the 3
        // characters of "int".
        Class* element = FindClassByName(text + kPrefixLength, size_t(close - text) - kPrefixLength, domain);
        if (!element)
            return nullptr;
        AS3Value arg(static_cast<GCObject*>(element));
        return GetClassObject(ApplyVectorTypeArgument(*this, 1, &arg));
    }
    Multiname mn = Multiname::FromQualifiedName(*this, strings_->CreateFromChars(text, length));
    return GetClassObject(GetClassTraits(mn, domain ? domain : RunningCodeDomain(*this)));
}

bool VM::GetClassByName(const RIr::ASString& name, VMAppDomain* domain, AS3Value& out) {
    if (Class* found = FindClassByName(name.ToCStr(), name.GetSize(), domain)) {
        out.SetObject(found);
        return true;
    }
    // An error from the class's own script initialiser is kept; 1065 is raised only when the
    // search failed without one.
    if (!exceptionPending_)
        ThrowError(ErrorClass::kReferenceError, 1065, {name});
    return false;
}

// A null class is accepted and counts as a failure, which lets callers pass on a look-up result
// untested. A constructor that yields anything but a non-null object fails as well.
bool VM::ConstructInstance(GCPtr<AS3Object>& result, Class* klass, uint32_t argc, AS3Value* argv) {
    AS3Value made;
    if (klass && Construct(AS3Value(static_cast<GCObject*>(klass)), made, argc, argv) && made.IsObject() &&
        made.AsObject()) {
        result = static_cast<AS3Object*>(made.AsObject());
        return true;
    }
    // Native callers see only the failure: the construction's error is not theirs to handle.
    result.Reset();
    // Also clears an error left by the look-up in ConstructByClassName, because a failed look-up
    // arrives here as a null class.
    ClearException();
    return false;
}

bool VM::ConstructByClassName(GCPtr<AS3Object>& result, const char* name, uint32_t argc, AS3Value* argv) {
    Class* klass = name ? FindClassByName(name, strlen(name), systemDomain_.Get()) : nullptr;
    return ConstructInstance(result, klass, argc, argv);
}

Class* VM::GetTextFormatClass() {
    // Only the class traits are kept, and the class object is asked for through them each time. A
    // failed search stores nothing, so the next call searches again.
    if (textFormatTraits_)
        return GetClassObject(textFormatTraits_.Get());
    static constexpr char kName[] = "flash.text.TextFormat";
    Class* found = systemDomain_ ? FindClassByName(kName, sizeof(kName) - 1, systemDomain_.Get()) : nullptr;
    if (found)
        textFormatTraits_ = found->GetClassTraits();
    return found;
}

// May run script, as GetClassObject does, and gives null when the class cannot be made.
Class* VM::GetBuiltinClass(BuiltinClass which) {
    return GetClassObject(builtins_[which].Get());
}

} // namespace AS3
} // namespace Rediduduv
