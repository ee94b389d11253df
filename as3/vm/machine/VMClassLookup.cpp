// Classes found by name for the class library and the host: through a domain's chain, with
// "Vector.<T>" names, the class object made (its script initialised) on the way.
#include <cstring>

#include "as3/classes/vec/VectorClass.h"
#include "as3/vm/abc/AbcFile.h"
#include "as3/vm/machine/RunningDomain.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "kernel/container/Array.h"

namespace Rediduduv {
namespace AS3 {

ClassTraits* VM::FindClassTraitsInDomain(const Multiname& mn, VMAppDomain* domain) const {
    if (mn.IsAnyName())
        return builtins_[kClassClass].Get();
    return GetClassTraits(mn, domain);
}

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
    for (size_t i = chain.GetSize(); cls && i-- > 0;) {
        // The base is the type name's own name without its argument: only Vector takes one.
        AbcMultiname base = names[chain[i]];
        base.typeParameter = -1;
        if (!vector || GetClassTraits(Multiname::FromAbcMultiname(file, base), domain) != vector)
            return nullptr;
        cls = VectorClassOfElement(*this, cls);
    }
    return cls;
}

Class* VM::GetClassObject(ClassTraits* traits) {
    InstanceTraits* it = traits ? traits->GetInstanceTraits() : nullptr;
    if (!it)
        return nullptr;
    // A script class's object is made by its script's initialiser, which runs here if it has
    // not started.
    if (!it->GetConstructor())
        traits->MakeClass();
    TakeInterpreterException();
    return exceptionPending_ ? nullptr : it->GetConstructor();
}

Class* VM::FindClassByName(const char* text, size_t length, VMAppDomain* domain) {
    if (!text || length == 0)
        return nullptr;
    static constexpr char kVectorPrefix[] = "Vector.<";
    constexpr size_t kPrefixLength = sizeof(kVectorPrefix) - 1;
    if (length > kPrefixLength && memcmp(text, kVectorPrefix, kPrefixLength) == 0) {
        // The last '>' closes the outer name, so nested element names keep theirs.
        const char* close = static_cast<const char*>(memrchr(text, '>', length));
        if (!close || close <= text + kPrefixLength)
            return nullptr;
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
    if (!exceptionPending_)
        ThrowError(ErrorClass::kReferenceError, 1065);
    return false;
}

bool VM::ConstructInstance(GCPtr<AS3Object>& result, Class* klass, uint32_t argc, AS3Value* argv) {
    AS3Value made;
    if (klass && Construct(AS3Value(static_cast<GCObject*>(klass)), made, argc, argv) && made.IsObject() &&
        made.AsObject()) {
        result = static_cast<AS3Object*>(made.AsObject());
        return true;
    }
    // Native callers see only the failure: the construction's error is not theirs to handle.
    result.Reset();
    ClearException();
    return false;
}

bool VM::ConstructByClassName(GCPtr<AS3Object>& result, const char* name, uint32_t argc, AS3Value* argv) {
    Class* klass = name ? FindClassByName(name, strlen(name), systemDomain_.Get()) : nullptr;
    return ConstructInstance(result, klass, argc, argv);
}

Class* VM::GetBuiltinClass(BuiltinClass which) {
    return GetClassObject(builtins_[which].Get());
}

} // namespace AS3
} // namespace Rediduduv
