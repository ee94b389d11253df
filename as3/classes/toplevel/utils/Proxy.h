// Proxy (flash.utils): the property operations that an instance's declared members do not answer
// go to the flash_proxy methods its script class overrides. Game thread only.
#pragma once

#include <cstdint>

#include "as3/vm/object/AS3Object.h"
#include "as3/vm/object/NativeDesc.h"

namespace Rediduduv {
namespace AS3 {

extern const NativeClassDesc kProxyClassDesc;

class Proxy : public Instance {
public:
    // The flash_proxy methods, in the order of their cached look-ups.
    enum Method : uint32_t {
        kCallProperty,
        kDeleteProperty,
        kGetDescendants,
        kGetProperty,
        kHasProperty,
        kIsAttribute,
        kNextName,
        kNextNameIndex,
        kNextValue,
        kSetProperty,
        kMethodCount
    };

    explicit Proxy(InstanceTraits* traits) : Instance(traits) {}

    bool SetProperty(const Multiname& mn, const AS3Value& value) override;
    bool GetProperty(const Multiname& mn, AS3Value& out) override;
    bool HasProperty(const Multiname& mn, bool withPrototypes) override;
    bool DeleteProperty(const Multiname& mn) override;
    bool CallProperty(const Multiname& mn, AS3Value& result, uint32_t argc, AS3Value* argv) override;
    uint32_t GetNextPropertyIndex(uint32_t index) override;
    void GetNextPropertyName(AS3Value& out, uint32_t index) override;
    void GetNextPropertyValue(AS3Value& out, uint32_t index) override;

    // The `..` operator: getDescendants with the name, its result made an XMLList; VerifyError
    // 1001 while no XMLList class exists. False with an exception pending.
    bool GetDescendants(const Multiname& mn, AS3Value& out);

    // The value of a proxy, or null.
    static Proxy* FromValue(const AS3Value& value);

private:
    // A member of the instance's traits answers mn.
    bool IsDeclared(const Multiname& mn);
    // The name a flash_proxy method receives: a run-time name as it stands, else a QName of the
    // name's namespace and its text. False with an exception pending.
    bool NameArgument(const Multiname& mn, AS3Value& out);
    // Calls the flash_proxy method with this as receiver; false with an exception pending.
    bool CallMethod(Method which, AS3Value& result, uint32_t argc, AS3Value* argv);

    // The method's binding in the flash_proxy namespace: its slot index plus one, 0 before the
    // first look-up.
    int64_t methodSlots_[kMethodCount] = {};
};

} // namespace AS3
} // namespace Rediduduv
