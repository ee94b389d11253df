// flash.system.ApplicationDomain: a script handle on one of the machine's application domains.
// Many handles may wrap the same domain; every getter makes a new handle. Game thread only.
#pragma once

#include "as3/vm/script/NativeClass.h"

namespace Rediduduv {
namespace AS3 {

class ApplicationDomain : public Instance {
public:
    explicit ApplicationDomain(InstanceTraits* traits) : Instance(traits) {}
    ~ApplicationDomain() override;

    void VisitChildren(GCCollector* collector, GCVisitor visitor) override;

    VMAppDomain* GetDomain() const { return domain_.Get(); }
    // Wraps domain instead (counted here); the old one is released.
    void SetDomain(VMAppDomain* domain);

    static ApplicationDomain* FromValue(const AS3Value& v);
    // A new handle on domain into out; false (out untouched) when none could be made.
    static bool MakeHandle(VM& vm, VMAppDomain* domain, AS3Value& out);

private:
    GCPtr<VMAppDomain> domain_;
};

class ApplicationDomainTraits : public InstanceTraits {
public:
    ApplicationDomainTraits(VM& vm, const NativeClassDesc& desc) : InstanceTraits(vm, desc) {}

    // A handle on the running code's domain.
    bool MakeInstance(AS3Value& out) override;
    // A child of the argument's domain, or of the running code's domain when the argument is
    // missing or of another type.
    void RunConstructor(AS3Object* object, uint32_t argc, AS3Value* argv) override;
};

extern const NativeClassDesc kApplicationDomainClassDesc;

} // namespace AS3
} // namespace Rediduduv
