// Proxy dispatch: declared members first, then the flash_proxy method of the instance's class,
// found once per instance and called through its cached slot; the unoverridden natives raise.
#include "as3/classes/toplevel/utils/Proxy.h"

#include <cmath>
#include <string>
#include <vector>

#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/ErrorInfo.h"
#include "as3/vm/object/Multiname.h"
#include "as3/vm/object/Namespace.h"
#include "as3/vm/script/NativeClass.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Lets script code answer property access on an object. An operation on a name the class does not
// declare is turned into a call: NameArgument makes the name a script value, and CallMethod finds
// the matching method, remembers its slot in methodSlots_ and calls it with the object as this.
// Subclasses override these methods; the natives in the table below stand in for those they leave
// out. Enumeration goes straight to CallMethod, and HasProperty does so for declared names too
// when prototypes are included.
constexpr int32_t kErrorVerify = 1001;

// CallMethod indexes this array with a Method value, so the order here must match that
// enumeration.
const char* const kMethodNames[Proxy::kMethodCount] = {
    "callProperty", "deleteProperty", "getDescendants", "getProperty", "hasProperty",
    "isAttribute",  "nextName",       "nextNameIndex",  "nextValue",   "setProperty"};

class ProxyInstanceTraits : public InstanceTraits {
public:
    ProxyInstanceTraits(VM& vm, const NativeClassDesc& desc) : InstanceTraits(vm, desc) {}

    bool MakeInstance(AS3Value& out) override {
        void* block = AllocInstance();
        if (!block)
            return false;
        out.SetObjectNoAddRef(::new (block) Proxy(this));
        return true;
    }
    bool MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) override {
        return MakeNativeSubclassInstance<Proxy>(layout, out);
    }
};

ClassTraits* MakeProxyClass(VM& vm, const NativeClassDesc& desc) {
    return MakeNativeClassOf<NativeClass, ProxyInstanceTraits>(vm, desc, kTypeProxy);
}

// The natives a subclass did not override.
template <int32_t kNumber>
void ProxyThunkUnimplemented(VM& vm, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {
    vm.ThrowError(ErrorClass::kError, kNumber);
}
// Unlike the other natives this one raises nothing: it logs and gives undefined.
void ProxyThunkIsAttribute(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    LogNotImplemented("instance::Proxy", "flash_proxyisAttribute");
    result.SetUndefined();
}

#define RD_M(thunk, name, minArgs, maxArgs)                                                                  \
    { thunk, nullptr, name, VM::kProxyUri, PackMethod(NativeMethodDesc::kMethod, minArgs, maxArgs), nullptr }
// The argument limits follow the calls made below: callProperty takes the name and any number of
// arguments, setProperty the name and the value, the others a single argument.
const NativeMethodDesc kProxyMethods[] = {
    RD_M(ProxyThunkUnimplemented<2090>, "callProperty", 1, NativeMethodDesc::kAnyArgCount),
    RD_M(ProxyThunkUnimplemented<2092>, "deleteProperty", 1, 1),
    RD_M(ProxyThunkUnimplemented<2093>, "getDescendants", 1, 1),
    RD_M(ProxyThunkUnimplemented<2088>, "getProperty", 1, 1),
    RD_M(ProxyThunkUnimplemented<2091>, "hasProperty", 1, 1),
    RD_M(ProxyThunkIsAttribute, "isAttribute", 1, 1),
    RD_M(ProxyThunkUnimplemented<2106>, "nextName", 1, 1),
    RD_M(ProxyThunkUnimplemented<2105>, "nextNameIndex", 1, 1),
    RD_M(ProxyThunkUnimplemented<2107>, "nextValue", 1, 1),
    RD_M(ProxyThunkUnimplemented<2089>, "setProperty", 2, 2),
};
#undef RD_M

const NativeTypeDesc kProxyType = {NativeTypeDesc::kFlagPresent,
                                   uint16_t(sizeof(Proxy)),
                                   0,
                                   0,
                                   uint16_t(sizeof kProxyMethods / sizeof kProxyMethods[0]),
                                   0,
                                   0,
                                   "Proxy",
                                   "flash.utils",
                                   &kObjectClassType,
                                   kToplevelNoInterfaces};

} // namespace

const NativeClassDesc kProxyClassDesc = {&kProxyType, MakeProxyClass, nullptr,
                                         nullptr,     kProxyMethods,  nullptr};

// Gives null for anything but an instance with the Proxy type code. Class objects are ruled out
// before the type code is read.
Proxy* Proxy::FromValue(const AS3Value& value) {
    if (!value.IsObject() || !value.AsObject())
        return nullptr;
    auto* o = static_cast<AS3Object*>(value.AsObject());
    if (o->IsClassObject() || o->GetTraits()->GetTypeCode() != kTypeProxy)
        return nullptr;
    return static_cast<Proxy*>(o);
}

// Only whether the name resolves matters; the index found is dropped.
bool Proxy::IsDeclared(const Multiname& mn) {
    int64_t index = -1;
    return GetVM().ResolveMultiname(traits_.Get(), mn, index, this) != nullptr;
}

// Builds the name argument handed to the script method. A name from brackets passes as the value
// it is, so an object stays an object; a name written in the code becomes a QName of namespace and
// local name. On false the caller must give up the operation.
bool Proxy::NameArgument(const Multiname& mn, AS3Value& out) {
    VM& vm = GetVM();
    // Bit 2 of the kind word marks a name taken from the stack (brackets and an expression).
    if (mn.GetKindWord() & 4) {
        out = mn.GetName();
        return true;
    }
    AS3Value args[2];
    // A set offers several namespaces and no single one to report, so the public one stands for
    // it.
    Namespace* ns = mn.GetNamespaceSet() ? vm.GetPublicNamespace() : mn.GetNamespace();
    if (ns)
        args[0].SetNamespace(ns);
    else
        args[0].SetNull();
    args[1] = mn.GetName();
    if (!args[1].ConvertToStringInPlace(vm.GetStringManager()))
        return false;
    GCPtr<AS3Object> qname;
    if (!vm.ConstructInstance(qname, vm.GetQNameClass(), 2, args)) {
        // A construction that failed without raising gets an error here, so that the script sees
        // the failure.
        if (!vm.IsExceptionPending())
            vm.ThrowError(ErrorClass::kError, kErrorVerify);
        return false;
    }
    out.SetObject(qname.Get());
    return true;
}

bool Proxy::CallMethod(Method which, AS3Value& result, uint32_t argc, AS3Value* argv) {
    VM& vm = GetVM();
    SlotTable& slots = traits_->GetSlots();
    // Holds the slot index plus one, so that 0 can mean not looked up yet: slot 0 is kept as 1 and
    // read back as 0.
    int64_t& cached = methodSlots_[which];
    if (cached == 0) {
        Multiname mn =
            Multiname::FromValue(vm.GetStandardNamespace(VM::kNsProxy),
                                 AS3Value(vm.GetStringManager().CreateFromCString(kMethodNames[which])));
        int64_t index = -1;
        if (!vm.ResolveMultiname(traits_.Get(), mn, index, this) || index < 0) {
            // Proxy's own natives are always bound: only a broken class gets here.
            vm.ThrowError(ErrorClass::kVerifyError, kErrorVerify);
            return false;
        }
        cached = index + 1;
    }
    PropRef ref;
    AS3Value self(this);
    // The method is read directly from its slot with this object as holder, so no second search by
    // name is needed.
    ref.SetSlot(&slots.GetSlotInfo(cached - 1), cached - 1, self);
    AS3Value fn;
    if (!ref.GetValue(vm, fn, true))
        return false;
    // Clears what the caller's variable held before, so an old value cannot pass for the method's
    // result.
    result.SetUndefined();
    // A pending exception counts as failure even when the call itself reports success.
    return CallValue(vm, fn, self, result, argc, argv) && !vm.IsExceptionPending();
}

// Declared members win, so getProperty is asked only for names that do not resolve.
bool Proxy::GetProperty(const Multiname& mn, AS3Value& out) {
    if (IsDeclared(mn))
        return Instance::GetProperty(mn, out);
    AS3Value name;
    if (!NameArgument(mn, name))
        return false;
    return CallMethod(kGetProperty, out, 1, &name);
}

bool Proxy::SetProperty(const Multiname& mn, const AS3Value& value) {
    if (IsDeclared(mn))
        return Instance::SetProperty(mn, value);
    AS3Value args[2];
    if (!NameArgument(mn, args[0]))
        return false;
    args[1] = value;
    // The assignment has no use for what setProperty returns, but CallMethod needs a place for it.
    AS3Value ignored;
    return CallMethod(kSetProperty, ignored, 2, args);
}

bool Proxy::CallProperty(const Multiname& mn, AS3Value& result, uint32_t argc, AS3Value* argv) {
    if (IsDeclared(mn))
        return Instance::CallProperty(mn, result, argc, argv);
    // The name, then the call's arguments: an override declared (name, ...rest) finds them in
    // its rest array.
    AS3Value small[8];
    std::vector<AS3Value> large;
    AS3Value* args = small;
    // The local array holds the name and up to seven arguments. With eight arguments nine places
    // are needed and the vector takes over.
    if (argc + 1 > 8) {
        large.resize(size_t(argc) + 1);
        args = large.data();
    }
    if (!NameArgument(mn, args[0]))
        return false;
    for (uint32_t i = 0; i < argc; ++i)
        args[i + 1] = argv[i];
    return CallMethod(kCallProperty, result, argc + 1, args);
}

bool Proxy::HasProperty(const Multiname& mn, bool withPrototypes) {
    // An own-property test sees the declared members only.
    if (!withPrototypes)
        return Instance::HasProperty(mn, false);
    // The `in` operator asks hasProperty even for declared names, with the name as text
    // ("uri::name" outside the public namespace).
    VM& vm = GetVM();
    RIr::ASString local = vm.GetStringManager().GetEmptyString();
    if (!mn.GetName().ToString(local))
        return false;
    AS3Value name(local.GetEntry());
    // A namespace set adds no prefix. With a single namespace whose URI is "ns", the name "a" is
    // asked for as "ns::a".
    Namespace* ns = mn.GetNamespaceSet() ? nullptr : mn.GetNamespace();
    if (ns && ns->GetUri().GetSize() > 0) {
        std::string text(ns->GetUri().ToCStr(), ns->GetUri().GetSize());
        text += "::";
        text.append(local.ToCStr(), local.GetSize());
        name.SetString(vm.GetStringManager().CreateFromChars(text.data(), text.size()));
    }
    AS3Value result;
    if (!CallMethod(kHasProperty, result, 1, &name))
        return false;
    return result.ToBoolean();
}

// Declared members cannot be deleted. An instance of a dynamic class first tries its own dynamic
// properties, and deleteProperty is asked only when that removes nothing.
bool Proxy::DeleteProperty(const Multiname& mn) {
    if (IsDeclared(mn))
        return false;
    if (traits_->IsDynamic() && DeleteDynamicProperty(mn))
        return true;
    AS3Value name;
    if (!NameArgument(mn, name))
        return false;
    AS3Value result;
    if (!CallMethod(kDeleteProperty, result, 1, &name))
        return false;
    return result.ToBoolean();
}

// The method receives the last index and returns the next one, with 0 as the end. A failed call or
// a result that does not convert also gives 0 and so ends the enumeration.
uint32_t Proxy::GetNextPropertyIndex(uint32_t index) {
    AS3Value arg;
    arg.SetUInt(index);
    AS3Value result;
    uint32_t next = 0;
    if (!CallMethod(kNextNameIndex, result, 1, &arg) || !result.ToUInt32(next))
        return 0;
    return next;
}

void Proxy::GetNextPropertyName(AS3Value& out, uint32_t index) {
    AS3Value arg;
    arg.SetUInt(index);
    CallMethod(kNextName, out, 1, &arg);
}

void Proxy::GetNextPropertyValue(AS3Value& out, uint32_t index) {
    AS3Value arg;
    arg.SetUInt(index);
    CallMethod(kNextValue, out, 1, &arg);
}

bool Proxy::GetDescendants(const Multiname& mn, AS3Value& out) {
    VM& vm = GetVM();
    // The class is looked up before the script method runs, so without it the method is never
    // called. The 7 is the length of the name.
    Class* xmlList = vm.FindClassByName("XMLList", 7, nullptr);
    if (!xmlList) {
        if (!vm.IsExceptionPending())
            vm.ThrowVerifyError(ErrorInfo(kErrorVerify, vm.GetStringManager()));
        return false;
    }
    AS3Value name;
    AS3Value found;
    if (!NameArgument(mn, name) || !CallMethod(kGetDescendants, found, 1, &name))
        return false;
    GCPtr<AS3Object> list;
    // What the method returned becomes the argument of the XMLList constructor, so the caller
    // receives a list whatever type came back.
    if (!vm.ConstructInstance(list, xmlList, 1, &found))
        return false;
    out.SetObject(list.Get());
    return true;
}

} // namespace AS3
} // namespace Rediduduv
