// flash.text.CSMSettings: a record of three Numbers (font size and the two cutoffs).
#pragma once

#include "as3/vm/object/AS3Object.h"
#include "as3/vm/object/NativeDesc.h"

namespace Rediduduv {
namespace AS3 {

class CSMSettingsInstance final : public Instance {
public:
    explicit CSMSettingsInstance(InstanceTraits* traits) : Instance(traits) {}

    // Declared slots, in storage order.
    double fontSize = 0;
    double insideCutoff = 0;
    double outsideCutoff = 0;
};

extern const NativeClassDesc kCSMSettingsClassDesc;

} // namespace AS3
} // namespace Rediduduv
