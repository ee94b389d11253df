// LoaderContext keeps a copy of the handle it was given, so script changing its own handle later
// does not change where the load goes. SecurityDomain.currentDomain only warns.
#include "as3/classes/system/LoaderContext.h"

#include <cstddef>

#include "as3/classes/events/EventThunks.h"
#include "as3/classes/geom/GeomClass.h"
#include "as3/classes/system/DeclaredClass.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/classes/toplevel/object/ApplicationDomain.h"
#include "as3/vm/machine/VM.h"
#include "kernel/log/Log.h"

namespace Rediduduv {
namespace AS3 {

// Implements the loading options script passes with a load, and the native descriptions of
// LoaderContext, JPEGLoaderContext and SecurityDomain. Construct fills the fields from the
// constructor arguments, and the member tables then let script read and write those same fields
// directly. Because script can store other things there, the application domain is read back
// through a checking getter. The two object fields are raw pointers that own a reference each, so
// every replacement and this destructor must release them.
LoaderContext::~LoaderContext() {
    ReleaseDeclaredObject(securityDomain);
    ReleaseDeclaredObject(applicationDomain);
}

// Null for a non-object, a null object or an object of another class. A JPEGLoaderContext also
// passes, since it derives from LoaderContext.
LoaderContext* LoaderContext::FromValue(const AS3Value& v) {
    if (!v.IsObject() || !v.AsObject())
        return nullptr;
    return dynamic_cast<LoaderContext*>(static_cast<AS3Object*>(v.AsObject()));
}

ApplicationDomain* LoaderContext::GetApplicationDomain() const {
    // Looks at the pointer as a number first, because bit 1 marks a namespace. A word ending in
    // binary 10 gives word & 2 == 2 and is turned away before the cast below could treat it as an
    // object.
    auto word = reinterpret_cast<uintptr_t>(applicationDomain);
    if (!word || (word & 2))
        return nullptr; // empty, or a namespace script stored there
    // Script can store any object in this slot, so one that is not an ApplicationDomain gives null
    // here.
    return dynamic_cast<ApplicationDomain*>(static_cast<AS3Object*>(applicationDomain));
}

void LoaderContext::Construct(uint32_t argc, AS3Value* argv) {
    // Only a real Boolean is taken, with no conversion: passing 1 or a string leaves
    // checkPolicyFile at its initial value.
    if (argc > 0 && argv[0].GetKind() == AS3Value::kBoolean)
        checkPolicyFile = argv[0].AsBool();
    // A missing argument, null or an object of another class leaves the slot as it is and raises
    // no error.
    ApplicationDomain* given = argc > 1 ? ApplicationDomain::FromValue(argv[1]) : nullptr;
    if (!given)
        return;
    // The copy is made through the given handle's own traits, so it is an instance of the same
    // class.
    auto* it = static_cast<InstanceTraits*>(given->GetTraits());
    AS3Value copy;
    ApplicationDomain* handle = it && it->MakeInstance(copy) ? ApplicationDomain::FromValue(copy) : nullptr;
    if (!handle) {
        // When no copy can be made, the error is raised and the slot keeps its former content.
        GetVM().ThrowError(ErrorClass::kMemoryError, 1000);
        return;
    }
    // Only the handle is duplicated. Both handles refer to the same domain, so definitions loaded
    // there are visible through either.
    handle->SetDomain(given->GetDomain());
    // The local value drops its own reference on return, so the slot needs one of its own. The old
    // content is released only after the new handle is ready.
    handle->AddRef();
    ReleaseDeclaredObject(applicationDomain);
    applicationDomain = handle;
}

void JPEGLoaderContext::Construct(uint32_t argc, AS3Value* argv) {
    // An undefined first argument keeps the filter's initial value. Any other value is converted
    // straight into the field, and a failed conversion ends construction before the base fields
    // are touched.
    if (argc > 0 && !argv[0].IsUndefined() && !argv[0].ToNumber(deblockingFilter))
        return; // the conversion raised
    // Shifts the arguments by one for the base class: for (0.5, true, domain) it gets argc 2 with
    // true first and domain second. The guard matters because argc is unsigned, and 0 - 1 would
    // wrap to 4294967295.
    if (argc > 0)
        LoaderContext::Construct(argc - 1, argv + 1);
}

namespace {

// A single-inheritance record laid out at fixed offsets.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
const NativeMemberDesc kLoaderContextMembers[] = {
    {"allowLoadBytesCodeExecution", nullptr,
     PackMember(uint32_t(offsetof(LoaderContext, allowLoadBytesCodeExecution)), kBindBoolean)},
    {"applicationDomain", nullptr,
     PackMember(uint32_t(offsetof(LoaderContext, applicationDomain)), kBindObject)},
    {"checkPolicyFile", nullptr,
     PackMember(uint32_t(offsetof(LoaderContext, checkPolicyFile)), kBindBoolean)},
    {"securityDomain", nullptr, PackMember(uint32_t(offsetof(LoaderContext, securityDomain)), kBindObject)},
};
// Packs the field's offset and its kind, so script access goes straight to the C++ field. The kind
// must match the field's declared type, or script would misread its bytes.
const NativeMemberDesc kJPEGLoaderContextMembers[] = {
    {"deblockingFilter", nullptr,
     PackMember(uint32_t(offsetof(JPEGLoaderContext, deblockingFilter)), kBindNumber)},
};
#pragma GCC diagnostic pop

const NativeTypeDesc kLoaderContextType = {
    NativeTypeDesc::kFlagPresent,
    uint16_t(sizeof(LoaderContext)),
    0,
    0,
    0,
    uint16_t(sizeof kLoaderContextMembers / sizeof kLoaderContextMembers[0]),
    0,
    "LoaderContext",
    "flash.system",
    &kObjectClassType,
    kToplevelNoInterfaces};

// Lists only the one member this class adds; the other four come from the parent type,
// kLoaderContextType.
const NativeTypeDesc kJPEGLoaderContextType = {
    NativeTypeDesc::kFlagPresent,
    uint16_t(sizeof(JPEGLoaderContext)),
    0,
    0,
    0,
    uint16_t(sizeof kJPEGLoaderContextMembers / sizeof kJPEGLoaderContextMembers[0]),
    0,
    "JPEGLoaderContext",
    "flash.system",
    &kLoaderContextType,
    kToplevelNoInterfaces};

// LoaderContext is made on demand too: it must exist before these traits look their parent up.
ClassTraits* MakeJPEGLoaderContextClass(VM& vm, const NativeClassDesc& desc) {
    LoadParentClass(vm, desc.type->parent);
    return MakeGeomClass<JPEGLoaderContext>(vm, desc);
}

// Script reading currentDomain gets null and carries on; the warning goes to the log and no error
// is raised.
void SecurityDomainCurrent(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    Log::LogMessageById(&kLogTypeScriptWarning,
                        "The method class_::SecurityDomain::currentDomainGet() is not implemented\n");
    result.SetNull();
}

const NativeMethodDesc kSecurityDomainClassMethods[] = {
    {SecurityDomainCurrent, nullptr, "currentDomain", nullptr, PackMethod(NativeMethodDesc::kGetter, 0, 0),
     nullptr},
};

// The 1 is the number of rows in kSecurityDomainClassMethods. It is written by hand, so it must
// change with that table.
const NativeTypeDesc kSecurityDomainType = {NativeTypeDesc::kFlagPresent,
                                            uint16_t(sizeof(Instance)),
                                            1,
                                            0,
                                            0,
                                            0,
                                            0,
                                            "SecurityDomain",
                                            "flash.system",
                                            &kObjectClassType,
                                            kToplevelNoInterfaces};

ClassTraits* MakeSecurityDomainClass(VM& vm, const NativeClassDesc& desc) {
    return MakeNativeClassOf<NativeClass>(vm, desc);
}

} // namespace

// The member table goes in the last place, matching the count in the type description. These
// classes have no native methods, so the method tables are null.
const NativeClassDesc kLoaderContextClassDesc = {
    &kLoaderContextType, MakeGeomClass<LoaderContext>, nullptr, nullptr, nullptr, kLoaderContextMembers};
const NativeClassDesc kJPEGLoaderContextClassDesc = {&kJPEGLoaderContextType,
                                                     MakeJPEGLoaderContextClass,
                                                     nullptr,
                                                     nullptr,
                                                     nullptr,
                                                     kJPEGLoaderContextMembers};
const NativeClassDesc kSecurityDomainClassDesc = {
    &kSecurityDomainType, MakeSecurityDomainClass, kSecurityDomainClassMethods, nullptr, nullptr, nullptr};

} // namespace AS3
} // namespace Rediduduv
