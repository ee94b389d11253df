// ApplicationDomain's members. Look-ups read the domains' class tables only: a built-in class is
// found once the machine has looked it up by name (it then sits in the system domain).
#include "as3/classes/toplevel/object/ApplicationDomain.h"

#include <new>

#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/vm/machine/RunningDomain.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/Multiname.h"

namespace Rediduduv {
namespace AS3 {

ApplicationDomain::~ApplicationDomain() {
    domain_.Reset();
}

// The domain is reported besides the base class's children, so the collector also sees the
// reference this handle holds.
void ApplicationDomain::VisitChildren(GCCollector* collector, GCVisitor visitor) {
    Instance::VisitChildren(collector, visitor);
    domain_.Visit(collector, visitor);
}

// The temporary takes its reference before the old one is released, so passing the domain already
// held does not let go of it in between.
void ApplicationDomain::SetDomain(VMAppDomain* domain) {
    domain_ = GCPtr<VMAppDomain>(domain);
}

// Gives null for anything but a live ApplicationDomain object, so callers can pass script values
// unchecked.
ApplicationDomain* ApplicationDomain::FromValue(const AS3Value& v) {
    if (!v.IsObject() || !v.AsObject())
        return nullptr;
    return dynamic_cast<ApplicationDomain*>(static_cast<AS3Object*>(v.AsObject()));
}

bool ApplicationDomain::MakeHandle(VM& vm, VMAppDomain* domain, AS3Value& out) {
    ClassTraits* ct = vm.GetBuiltinClassTraits(VM::kClassApplicationDomain);
    InstanceTraits* it = ct ? ct->GetInstanceTraits() : nullptr;
    AS3Value made;
    // The new instance first wraps the running code's domain, as MakeInstance sets it; SetDomain
    // below then swaps in the requested one. Working in a local value keeps out unchanged on each
    // failure path.
    if (!it || !it->MakeInstance(made))
        return false;
    ApplicationDomain* handle = FromValue(made);
    if (!handle)
        return false;
    handle->SetDomain(domain);
    out = std::move(made);
    return true;
}

bool ApplicationDomainTraits::MakeInstance(AS3Value& out) {
    void* block = AllocInstance();
    if (!block)
        return false;
    auto* handle = ::new (block) ApplicationDomain(this);
    // The new object is handed to out without a further count, so out is its owner from here on;
    // the domain is set afterwards through the raw pointer.
    out.SetObjectNoAddRef(handle);
    handle->SetDomain(RunningCodeDomain(GetVM()));
    return true;
}

// Runs on a handle that MakeInstance has already pointed at the running code's domain, and
// replaces that domain with a newly made child. If no child can be made, the handle keeps its
// earlier domain and a MemoryError is thrown.
void ApplicationDomainTraits::RunConstructor(AS3Object* object, uint32_t argc, AS3Value* argv) {
    auto* handle = dynamic_cast<ApplicationDomain*>(object);
    if (!handle)
        return;
    VM& vm = GetVM();
    // An argument of another type counts as missing rather than being read as a handle.
    ApplicationDomain* parentHandle = argc > 0 ? ApplicationDomain::FromValue(argv[0]) : nullptr;
    VMAppDomain* parent = parentHandle ? parentHandle->GetDomain() : RunningCodeDomain(vm);
    GCPtr<VMAppDomain> child;
    // Adopt takes over the reference that comes with the new child. SetDomain adds the handle's
    // own, and the local one is dropped when this function returns.
    child.Adopt(parent ? vm.MakeChildAppDomain(parent) : nullptr);
    if (!child) {
        vm.ThrowError(ErrorClass::kMemoryError, 1000);
        return;
    }
    handle->SetDomain(child.Get());
}

namespace {

void AppDomainCurrent(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    if (!ApplicationDomain::MakeHandle(vm, vm.GetDefaultDomain(), result))
        vm.ThrowError(ErrorClass::kMemoryError, 1000);
}

void AppDomainParent(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    ApplicationDomain* handle = ApplicationDomain::FromValue(self);
    VMAppDomain* parent = handle && handle->GetDomain() ? handle->GetDomain()->GetParent() : nullptr;
    // A domain without a parent reads as null in script; only failing to make the handle is an
    // error.
    if (!parent)
        result.SetNull();
    else if (!ApplicationDomain::MakeHandle(vm, parent, result))
        vm.ThrowError(ErrorClass::kMemoryError, 1000);
}

// The class traits the name stands for as seen from the handle's domain, or null.
ClassTraits* FindDefinition(VM& vm, const AS3Value& self, uint32_t argc, AS3Value* argv) {
    ApplicationDomain* handle = ApplicationDomain::FromValue(self);
    if (!handle || !handle->GetDomain() || argc == 0 || argv[0].IsNullOrUndefined())
        return nullptr;
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    if (!argv[0].ToString(text) || text.GetSize() == 0)
        return nullptr;
    Multiname mn = Multiname::FromQualifiedName(vm, text);
    return handle->GetDomain()->FindClassTraits(mn);
}

// Looks up the traits first and then asks the machine for the class object, a step that can itself
// fail. A name that is not found yields null rather than an error; with an exception pending,
// result is left alone.
void AppDomainGetDefinition(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    ClassTraits* ct = FindDefinition(vm, self, argc, argv);
    Class* klass = ct ? vm.GetClassObject(ct) : nullptr;
    if (klass)
        result.SetObject(klass);
    else if (!vm.IsExceptionPending())
        result.SetNull();
}

void AppDomainHasDefinition(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    // Only the traits are looked up, so asking whether a definition exists does not request its
    // class object as getDefinition does.
    const bool found = FindDefinition(vm, self, argc, argv) != nullptr;
    if (!vm.IsExceptionPending())
        result.SetBool(found);
}

// Static members, reached through the class itself; the table after this one holds those that need
// a handle as self.
const NativeMethodDesc kAppDomainClassMethods[] = {
    {AppDomainCurrent, nullptr, "currentDomain", nullptr, PackMethod(NativeMethodDesc::kGetter, 0, 0),
     nullptr},
};

const NativeMethodDesc kAppDomainMethods[] = {
    {AppDomainParent, nullptr, "parentDomain", nullptr, PackMethod(NativeMethodDesc::kGetter, 0, 0), nullptr},
    {AppDomainGetDefinition, nullptr, "getDefinition", nullptr, PackMethod(NativeMethodDesc::kMethod, 1, 1),
     nullptr},
    {AppDomainHasDefinition, nullptr, "hasDefinition", nullptr, PackMethod(NativeMethodDesc::kMethod, 1, 1),
     nullptr},
};

// The method counts are computed from the two tables above, so an entry added there is counted
// without a change here. The class is final and sits in flash.system.
const NativeTypeDesc kAppDomainType = {
    NativeTypeDesc::kFlagPresent | NativeTypeDesc::kFlagFinal,
    uint16_t(sizeof(ApplicationDomain)),
    uint16_t(sizeof kAppDomainClassMethods / sizeof kAppDomainClassMethods[0]),
    0,
    uint16_t(sizeof kAppDomainMethods / sizeof kAppDomainMethods[0]),
    0,
    0,
    "ApplicationDomain",
    "flash.system",
    &kObjectClassType,
    kToplevelNoInterfaces};

// Ties the class to ApplicationDomainTraits, so that creating an instance from script goes through
// the MakeInstance and RunConstructor overrides above.
ClassTraits* MakeAppDomainClass(VM& vm, const NativeClassDesc& desc) {
    return MakeNativeClassOf<NativeClass, ApplicationDomainTraits>(vm, desc);
}

} // namespace

// Class methods and instance methods go in separate slots; swapping the two tables would put
// currentDomain on handles and the look-ups on the class.
const NativeClassDesc kApplicationDomainClassDesc = {
    &kAppDomainType, MakeAppDomainClass, kAppDomainClassMethods, nullptr, kAppDomainMethods, nullptr};

} // namespace AS3
} // namespace Rediduduv
