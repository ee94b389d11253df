// The traits of the activation objects of one method body: its declared slots after the fields
// of a plain object, no parent, dynamic and final. Game thread only.
#pragma once

#include <cstdint>

#include "as3/vm/object/Traits.h"

namespace Rediduduv {
namespace AS3 {

class VMAbcFile;

class ActivationTraits : public InstanceTraits {
public:
    // The slots of body's traits list of file; a bad list leaves the slots read so far.
    ActivationTraits(VM& vm, VMAbcFile& file, uint32_t body);

    // Activation objects are made by the machine (MakeActivation), never as class instances.
    bool MakeInstance(AS3Value&) override { return false; }
    // A plain object with the declared slots' initial values; false with an error pending.
    bool MakeActivation(VMAbcFile& file, AS3Value& out);

    uint32_t GetBody() const { return body_; }

private:
    uint32_t body_;
};

} // namespace AS3
} // namespace Rediduduv
